// The page's layout as PageLayout keeps it (see Layout.h): a build, and the
// two questions painting and input ask of it, where an element is and which
// element is at a point. The build itself is LayoutBlocks.cpp (the walk and
// its blocks) and LayoutLines.cpp (the inline flow), over the state in
// LayoutBuilder.h; fonts and text measuring are Fonts.cpp.
//
// Contract: BoundsOf and ElementAt read only what a build recorded: each
// element's range of items (contiguous, in document order) and a block's
// box. Every position stays within kMaxCoordinate.
//
// Traps:
// - A build that stops (BuildWithin) leaves an unfinished layout: the view
//   builds it again before anything reads it.
// - Generation() changes at the start and at the end of every build, so
//   that whoever looked during one sees a layout in the making.
#include "LayoutBuilder.h"

#include <cstdint>

namespace htmlview {
namespace {

RECT Union(const RECT& a, const RECT& b) {
    if (a.left >= a.right && a.top >= a.bottom) return b;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

bool Contains(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

// A node's first slot in PageLayout's element index (`mask`: its size less
// one). Nodes lie apart by their size at least: the address is mixed so that
// neighbours spread.
size_t SlotOf(const Node* node, size_t mask) {
    unsigned long long key = reinterpret_cast<uintptr_t>(node);
    key ^= key >> 31;
    key *= 0x9E3779B97F4A7C15ull;
    key ^= key >> 29;
    return static_cast<size_t>(key) & mask;
}

// A list a page commonly fills keeps its memory from one page to the next:
// under Wine a heap block of more than a few dozen pages goes back to the
// system when freed, and the next page's list faults it in again page by
// page (some 15 us a page here, more than laying the page out costs per
// byte). A list past this size gives its memory back.
constexpr size_t kKeptListBytes = 2 * 1024 * 1024;

template <class List>
void EmptyKeepingMemory(List& list) {
    if (list.capacity() * sizeof(list[0]) > kKeptListBytes) {
        List none;
        list.swap(none);
    } else {
        list.clear();
    }
}

}  // namespace

PageLayout::PageLayout() = default;
PageLayout::~PageLayout() = default;

void PageLayout::Clear() { Reset(true); }

void PageLayout::Reset(bool release) {
    ++m_generation;
    m_items.clear();
    m_text.clear();
    m_elements.clear();
    m_elementSlots.clear();
    if (release) {
        m_spare.reset();
        EmptyKeepingMemory(m_items);
        EmptyKeepingMemory(m_text);
        EmptyKeepingMemory(m_elements);
        EmptyKeepingMemory(m_elementSlots);
    }
    m_elementsIndexed = 0;
    m_height = 0;
    m_pageBackground = kNoColor;
    m_pageBackgroundImage.clear();
    m_pageBackgroundRepeat = BackgroundRepeat::Repeat;
}

void PageLayout::Build(const Node& document, const StyleSheets& sheets, int width, ReplacedSizes& replaced,
                       LayoutStyles* styles) {
    Lay(document, sheets, width, replaced, styles, INT_MAX);
}

bool PageLayout::BuildWithin(const Node& document, const StyleSheets& sheets, int width, ReplacedSizes& replaced,
                             int height, LayoutStyles* styles) {
    return Lay(document, sheets, width, replaced, styles, height) && m_height <= height;
}

bool PageLayout::Lay(const Node& document, const StyleSheets& sheets, int width, ReplacedSizes& replaced,
                     LayoutStyles* styles, int stopBelow) {
    // The lists keep their memory for this build: a page laid out again
    // (narrower, for the scroll bar) fills the same amount, and under Wine
    // fresh memory costs a fault per page.
    Reset(false);
    m_width = width;
    UniqueMemoryDC dc(CreateCompatibleDC(nullptr));
    if (!dc) return true;
    Builder builder(*this, sheets, replaced, dc.Get());
    builder.styles = styles;
    builder.reuseStyles = styles && !styles->ofElement.empty();
    if (m_spare) {
        builder.frames.swap(m_spare->frames);
        if (m_spare->document == &document) builder.knownCounts = &m_spare->counts;
    }
    const bool whole = builder.Run(document, width, stopBelow);
    if (whole) {
        m_spare.reset();
    } else {
        if (!m_spare) m_spare = std::make_unique<Spare>();
        builder.frames.clear();
        m_spare->frames.swap(builder.frames);
        m_spare->document = &document;
        m_spare->counts = builder.counted;
    }
    ++m_generation;  // again: whoever looked during the build saw a layout in the making
    // A part of the styles cannot be read by a second build: it would take
    // the rest's parents from where the part ended.
    if (!whole && styles) {
        styles->ofElement.clear();
        styles->distinct.clear();
    }
    return whole;
}

int PageLayout::ContentHeight() const { return m_height; }

Node* PageLayout::ElementAt(POINT point) const {
    // Content first: the element that holds the text or box under the point
    // is the deepest there.
    for (size_t i = m_items.size(); i-- > 0;) {
        const PaintItem& item = m_items[i];
        if (item.kind == PaintItem::Kind::Fill || item.kind == PaintItem::Kind::BackgroundImage) continue;
        if (Contains(item.rect, point)) return item.node;
    }
    // Else the last block in document order that holds the point: nested
    // blocks come after the blocks around them.
    for (size_t i = m_elements.size(); i-- > 0;)
        if (m_elements[i].hasBlock && Contains(m_elements[i].block, point)) return m_elements[i].node;
    return nullptr;
}

const PageLayout::ElementBoxes* PageLayout::BoxesOf(const Node* element) const {
    if (!element || m_elements.empty()) return nullptr;
    if (m_elementsIndexed != m_elements.size()) {
        // (Again when asked during a build.) At most half the slots taken.
        // Filled from the last element back, so that a node met twice
        // answers with its last boxes.
        m_elementsIndexed = m_elements.size();
        size_t size = 2;
        while (size < 2 * m_elements.size()) size *= 2;
        m_elementSlots.assign(size, 0);
        for (size_t i = m_elements.size(); i-- > 0;) {
            size_t slot = SlotOf(m_elements[i].node, size - 1);
            while (m_elementSlots[slot]) slot = (slot + 1) & (size - 1);
            m_elementSlots[slot] = static_cast<unsigned>(i + 1);
        }
    }
    const size_t mask = m_elementSlots.size() - 1;
    for (size_t slot = SlotOf(element, mask); m_elementSlots[slot]; slot = (slot + 1) & mask) {
        const ElementBoxes& boxes = m_elements[m_elementSlots[slot] - 1];
        if (boxes.node == element) return &boxes;
    }
    return nullptr;
}

bool PageLayout::BoundsOf(const Node* element, RECT* pageRect) const {
    const ElementBoxes* found = BoxesOf(element);
    if (!found) return false;
    const ElementBoxes& boxes = *found;
    RECT bounds = boxes.block;
    bool any = boxes.hasBlock;
    for (size_t i = boxes.firstItem; i < boxes.endItem; ++i) {
        const PaintItem& item = m_items[i];
        bounds = any ? Union(bounds, item.rect) : item.rect;
        any = true;
    }
    if (!any) return false;
    if (pageRect) *pageRect = bounds;
    return true;
}

}  // namespace htmlview
