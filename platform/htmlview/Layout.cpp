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

}  // namespace

PageLayout::PageLayout() = default;
PageLayout::~PageLayout() = default;

void PageLayout::Clear() {
    ++m_generation;
    m_items.clear();
    m_items.shrink_to_fit();
    m_elements.clear();
    m_elements.shrink_to_fit();
    m_elementIndex.clear();
    m_height = 0;
    m_pageBackground = kNoColor;
    m_pageBackgroundImage.clear();
    m_pageBackgroundRepeat = BackgroundRepeat::Repeat;
}

void PageLayout::Build(const Node& document, const StyleSheets& sheets, int width, ReplacedSizes& replaced,
                       std::vector<ComputedStyle>* styles) {
    Lay(document, sheets, width, replaced, styles, INT_MAX);
}

bool PageLayout::BuildWithin(const Node& document, const StyleSheets& sheets, int width, ReplacedSizes& replaced,
                             int height, std::vector<ComputedStyle>* styles) {
    return Lay(document, sheets, width, replaced, styles, height) && m_height <= height;
}

bool PageLayout::Lay(const Node& document, const StyleSheets& sheets, int width, ReplacedSizes& replaced,
                     std::vector<ComputedStyle>* styles, int stopBelow) {
    Clear();
    m_width = width;
    UniqueMemoryDC dc(CreateCompatibleDC(nullptr));
    if (!dc) return true;
    Builder builder(*this, sheets, replaced, dc.Get());
    builder.styles = styles;
    builder.reuseStyles = styles && !styles->empty();
    const bool whole = builder.Run(document, width, stopBelow);
    ++m_generation;  // again: whoever looked during the build saw a layout in the making
    // A part of the styles cannot be read by a second build: it would take
    // the rest's parents from where the part ended.
    if (!whole && styles) styles->clear();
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

bool PageLayout::BoundsOf(const Node* element, RECT* pageRect) const {
    auto found = element ? m_elementIndex.find(element) : m_elementIndex.end();
    if (found == m_elementIndex.end()) return false;
    const ElementBoxes& boxes = m_elements[found->second];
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
