// Layout of the page: see Layout.h. Fonts and text measuring are Fonts.cpp.
//
// One iterative walk over the tree computes each element's style from its
// parent's, flows blocks down the page and inline content into lines, and
// appends what is to be painted in painting order. Each element records the
// range of items its subtree made (contiguous, since the walk is in document
// order), and a block its box: BoundsOf and ElementAt read only those.
//
// Contract: a layout costs time linear in the page (elements of the same
// kind share one cascade: StyleSharing), whatever its depth; every position
// stays within kMaxCoordinate.
//
// Traps:
// - Enter and Leave come in pairs for every element Enter returned true for;
//   the containing block's box, alignment and the pending margin are saved
//   in the block's frame and restored by its Leave, nowhere else.
// - A line's items keep their height in rect.bottom until FlushLine places
//   the line; nothing may read an item's box before then.
// - The styles a second Build reads (PageLayout::Build's `styles`) are in
//   the order Enter computed them: any path that skips StyleOf for an
//   element must skip it in both builds alike.
#include "Layout.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace htmlview {
namespace {

// Huge text is bounded: at most this many characters of the page's text are
// laid out; text past it is not shown (it stays in the tree for scripts).
constexpr size_t kMaxLaidOutChars = 4 * 1024 * 1024;
// A text node is measured in pieces of at most this many characters.
constexpr size_t kMeasureChunk = 4096;

// Every position and running sum of the layout (the block cursor, the line's
// x, a block's edges, a margin waiting to collapse) saturates at this
// magnitude: lengths are clamped when parsed (kMaxLength), so a position plus
// a box's few lengths stays far from the range of an int, and a page of many
// huge margins ends at the bound instead of wrapping round.
constexpr int kMaxCoordinate = 1 << 29;
// A replaced box (an image, a form field) is at most this wide and high,
// whatever size it asks for or an image's aspect derives.
constexpr LONG kMaxReplacedSide = 10000;

int Saturate(long long value) {
    return static_cast<int>(std::max<long long>(-kMaxCoordinate, std::min<long long>(value, kMaxCoordinate)));
}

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

}  // namespace

// The state of one Build: the walk's frames, the current line and the block
// cursor.
struct PageLayout::Builder {
    PageLayout& out;
    const StyleSheets& sheets;
    ReplacedSizes& replaced;
    HDC dc;

    // One open node of the walk. The items and boxes point at the tree's
    // nodes as its owners hold them (the view hands them on to scripts and
    // events, which may change them): `node` is taken from the children's
    // owners, never from a const reference.
    struct Frame {
        Node* node = nullptr;  // nullptr: the document, whose children are `children`
        const std::vector<std::shared_ptr<Node>>* children = nullptr;
        size_t next = 0;  // the next child to visit
        ComputedStyle style;
        StyleSharing::Id styleId = 0;
        size_t element = SIZE_MAX;  // index in out.m_elements
        bool block = false;
        // Blocks: the box and what to restore at the end.
        size_t fillItem = SIZE_MAX;
        size_t imageItem = SIZE_MAX;
        int left = 0, right = 0;  // border box
        int top = 0;
        int paddingBottom = 0, marginBottom = 0;
        int outerLeft = 0, outerRight = 0;  // the containing block's content box
        TextAlign outerAlign = TextAlign::Left;
        // Inline elements: what to add at their end.
        int endSpace = 0;
        bool inAncestors = false;  // pushed on `ancestors`
    };
    std::vector<Frame> frames;

    // The containing block's content box and alignment.
    int contentLeft = 0, contentRight = 0;
    TextAlign align = TextAlign::Left;
    int y = 0;
    int pendingMargin = 0;  // the last block's bottom margin, not yet added

    // The line being filled: its items from lineStart, each with its ascent
    // (distance from its top to the baseline) and its offset from its box top.
    size_t lineStart = 0;
    struct LineItem {
        int ascent;
        int offset;
    };
    std::vector<LineItem> lineItems;
    int lineX = 0;
    int lineAscent = 0, lineDescent = 0;
    bool lineHasContent = false;
    int trailingSpace = 0;  // the width of the space after the line's last word
    bool lastWasSpace = true;  // white space at the start of a line is dropped
    size_t openRun = SIZE_MAX;  // the Text item that the next word of the same node extends
    const Node* openRunNode = nullptr;
    size_t charsLeft = kMaxLaidOutChars;
    std::vector<int> extents;  // of the piece of text being measured; kept for the next
    // The elements of `frames`, when the sheets have descendant selectors.
    std::unique_ptr<AncestorFilter> ancestors;
    // The styles computed in this walk, shared between elements bound to the
    // same one.
    StyleSharing sharing;
    // Every element's style in the order entered: filled, or read from
    // nextStyle on when it came filled (see PageLayout::Build).
    LayoutStyles* styles = nullptr;
    bool reuseStyles = false;
    size_t nextStyle = 0;
    size_t inlineStyleLeft = kMaxStyleText;  // of the page's style attributes

    Builder(PageLayout& layout, const StyleSheets& s, ReplacedSizes& r, HDC d)
        : out(layout), sheets(s), replaced(r), dc(d), sharing(s) {}

    int Available() const { return std::max(contentRight - contentLeft, 1); }

    void ResolveMargin() {
        y = Saturate(static_cast<long long>(y) + pendingMargin);
        pendingMargin = 0;
    }

    // Ends the current line: places its items vertically and aligns them.
    // `forced` (a line break) ends even an empty line, with the height of the
    // font in `font`.
    void FlushLine(bool forced, size_t font) {
        openRun = SIZE_MAX;
        openRunNode = nullptr;
        if (!lineHasContent && !forced) return;
        ResolveMargin();
        if (!lineHasContent) {
            lineAscent = out.m_fonts.Ascent(font);
            lineDescent = out.m_fonts.Descent(font);
        }
        // A space that ends the line takes no room (nor a part in its alignment).
        if (trailingSpace > 0 && out.m_items.size() > lineStart) {
            PaintItem& last = out.m_items.back();
            if (last.kind == PaintItem::Kind::Text && !last.text.empty() && last.text.back() == L' ') {
                last.text.pop_back();
                last.rect.right -= trailingSpace;
                lineX -= trailingSpace;
            }
        }
        trailingSpace = 0;
        int shift = 0;
        int room = contentRight - contentLeft - lineX;
        if (room > 0 && align == TextAlign::Center) shift = room / 2;
        else if (room > 0 && align == TextAlign::Right) shift = room;
        for (size_t i = lineStart; i < out.m_items.size(); ++i) {
            PaintItem& item = out.m_items[i];
            const LineItem& line = lineItems[i - lineStart];
            int height = item.rect.bottom;  // kept there until the line is placed
            item.rect.left += shift;
            item.rect.right += shift;
            item.rect.top = y + lineAscent - line.ascent + line.offset;
            item.rect.bottom = item.rect.top + height;
        }
        y = Saturate(static_cast<long long>(y) + lineAscent + lineDescent);
        lineStart = out.m_items.size();
        lineItems.clear();
        lineX = 0;
        lineAscent = lineDescent = 0;
        lineHasContent = false;
        lastWasSpace = true;
    }

    // Adds an item of the given width to the line, wrapping first when it
    // does not fit; its rect's bottom holds its height until the line is placed.
    PaintItem& AddToLine(PaintItem item, int width, int height, int ascent, int descent, int offset, int before = 0) {
        if (lineHasContent && lineX + before + width > Available()) FlushLine(false, 0);
        lineX = Saturate(static_cast<long long>(lineX) + before);
        item.rect.left = contentLeft + lineX;
        item.rect.right = item.rect.left + width;
        item.rect.top = 0;
        item.rect.bottom = height;
        lineX = Saturate(static_cast<long long>(lineX) + width);
        trailingSpace = 0;
        lineAscent = std::max(lineAscent, ascent);
        lineDescent = std::max(lineDescent, descent);
        lineHasContent = true;
        lineItems.push_back(LineItem{ascent, offset});
        out.m_items.push_back(std::move(item));
        return out.m_items.back();
    }

    void AddText(const Node& textNode, Node& owner, const ComputedStyle& style) {
        if (charsLeft == 0) return;
        // The text with white space collapsed, bounded.
        std::wstring text;
        text.reserve(std::min(textNode.text.size(), charsLeft));
        bool space = lastWasSpace;
        for (wchar_t c : textNode.text) {
            if (text.size() >= charsLeft) break;
            if (IsHtmlSpace(c)) {
                if (!space) text += L' ';
                space = true;
            } else {
                text += c == 0xA0 ? L' ' : c;
                space = false;
            }
        }
        if (text.empty()) return;
        charsLeft -= text.size();
        lastWasSpace = space;

        size_t font = out.m_fonts.Index(dc, style.fontSize, style.bold, style.underline);
        int ascent = out.m_fonts.Ascent(font);
        int height = ascent + out.m_fonts.Descent(font);
        size_t start = 0;
        while (start < text.size()) {
            // A piece ends after a space where it can, so that no word is cut.
            size_t end = std::min(text.size(), start + kMeasureChunk);
            // The search stays within the piece, so that a text without
            // spaces costs its length, not its length times its pieces.
            if (end < text.size()) {
                size_t cut = end - 1;
                while (cut > start && text[cut] != L' ') --cut;
                if (cut > start) end = cut + 1;
            }
            extents.resize(end - start);
            out.m_fonts.Extents(dc, font, text.c_str() + start, end - start, extents.data());
            auto at = [&](size_t i) { return i == start ? 0 : extents[i - start - 1]; };  // width of [start, i)
            size_t word = start;
            while (word < end) {
                if (text[word] == L' ' && lineX == 0 && !lineHasContent) {
                    ++word;  // no space at the start of a line
                    continue;
                }
                size_t wordEnd = word;
                while (wordEnd < end && text[wordEnd] != L' ') ++wordEnd;
                size_t withSpace = wordEnd < end ? wordEnd + 1 : wordEnd;
                int wordWidth = at(wordEnd) - at(word);
                int fullWidth = at(withSpace) - at(word);
                if (lineHasContent && lineX + wordWidth > Available()) FlushLine(false, font);
                if (openRun != SIZE_MAX && openRunNode == &textNode && openRun == out.m_items.size() - 1) {
                    PaintItem& run = out.m_items[openRun];
                    run.text.append(text, word, withSpace - word);
                    run.rect.right += fullWidth;
                    lineX = Saturate(static_cast<long long>(lineX) + fullWidth);
                } else {
                    PaintItem item{PaintItem::Kind::Text, RECT{}, &owner, style.color, font};
                    item.text.assign(text, word, withSpace - word);
                    AddToLine(std::move(item), fullWidth, height, ascent, height - ascent, 0);
                    openRun = out.m_items.size() - 1;
                    openRunNode = &textNode;
                }
                trailingSpace = fullWidth - wordWidth;
                word = withSpace;
            }
            start = end;
        }
    }

    // The element's margins and padding in pixels, resolved against the
    // containing block's width.
    struct Sides {
        int margin[4];
        int padding[4];
    };
    Sides ResolveSides(const ComputedStyle& style) const {
        const int width = contentRight - contentLeft;
        Sides sides;
        for (int i = 0; i < 4; ++i) {
            sides.margin[i] = style.margin[i].Resolve(width);
            sides.padding[i] = style.padding[i].Resolve(width);
        }
        return sides;
    }

    // The element's computed style: read from the first layout's when it
    // came filled, else computed (and shared with the elements before it
    // that are bound to the same one).
    void StyleOf(Frame& frame, const Frame& parent) {
        if (reuseStyles && nextStyle < styles->ofElement.size()) {
            frame.style = styles->distinct[styles->ofElement[nextStyle++]];
            return;
        }
        frame.styleId = sharing.Compute(*frame.node, parent.styleId, &inlineStyleLeft, ancestors.get());
        frame.style = sharing.Style(frame.styleId);
        if (styles && !reuseStyles) styles->ofElement.push_back(frame.styleId);
    }

    // An image or form control, placed whole in the line (on a line of its
    // own when it is a block).
    void PlaceReplaced(Frame& frame, SIZE size, const Sides& sides, size_t font) {
        Node& node = *frame.node;
        const bool block = frame.style.display == Display::Block;
        if (block) FlushLine(false, font);
        PaintItem item{node.tag == L"img" ? PaintItem::Kind::Image : PaintItem::Kind::Replaced, RECT{}, &node};
        if (node.tag == L"img")
            if (const std::wstring* src = node.Attribute(L"src")) item.text = *src;
        const int cx = std::max(0L, std::min(size.cx, kMaxReplacedSide));
        const int cy = std::max(0L, std::min(size.cy, kMaxReplacedSide));
        const int outerHeight = sides.margin[0] + sides.padding[0] + cy + sides.padding[2] + sides.margin[2];
        AddToLine(std::move(item), cx, cy, std::max(outerHeight, 0), 0, sides.margin[0] + sides.padding[0],
                  sides.margin[3] + sides.padding[3]);
        lineX = Saturate(static_cast<long long>(lineX) + sides.padding[1] + sides.margin[1]);
        lastWasSpace = false;
        if (block) FlushLine(false, font);
    }

    // An image that could not come: its alt text in its place.
    void PlaceAltText(Frame& frame) {
        const std::wstring* alt = frame.node->Attribute(L"alt");
        if (!alt) return;
        Node text(Node::Kind::Text);
        text.text = *alt;
        AddText(text, *frame.node, frame.style);
        openRun = SIZE_MAX;  // the run is this temporary node's
    }

    // The items under a block's content: its background colour and image
    // (the canvas source's are the page's, painted over the whole view).
    // Their boxes are known when the block ends (Leave).
    void AddBackgrounds(Frame& frame) {
        Node& node = *frame.node;
        const ComputedStyle& style = frame.style;
        if (IsCanvasSource(node)) return;
        if (style.background != kNoColor) {
            frame.fillItem = out.m_items.size();
            out.m_items.push_back(PaintItem{PaintItem::Kind::Fill, RECT{}, &node, style.background});
        }
        if (!style.backgroundImage.empty()) {
            frame.imageItem = out.m_items.size();
            PaintItem item{PaintItem::Kind::BackgroundImage, RECT{}, &node};
            item.repeat = style.backgroundRepeat;
            item.text = style.backgroundImage;
            out.m_items.push_back(std::move(item));
        }
    }

    // Opens a block: ends the line, collapses its top margin with the one
    // pending, and makes its content box the containing block.
    void EnterBlock(Frame& frame, const Sides& sides, size_t font) {
        FlushLine(false, font);
        frame.block = true;
        lastWasSpace = true;
        const int marginTop = sides.margin[0];
        if (pendingMargin >= 0 && marginTop >= 0) pendingMargin = std::max(pendingMargin, marginTop);
        else pendingMargin = Saturate(static_cast<long long>(pendingMargin) + marginTop);
        ResolveMargin();
        frame.outerLeft = contentLeft;
        frame.outerRight = contentRight;
        frame.outerAlign = align;
        frame.left = Saturate(static_cast<long long>(contentLeft) + sides.margin[3]);
        frame.right = std::max(frame.left, Saturate(static_cast<long long>(contentRight) - sides.margin[1]));
        frame.top = y;
        frame.paddingBottom = sides.padding[2];
        frame.marginBottom = sides.margin[2];
        AddBackgrounds(frame);
        lineStart = out.m_items.size();
        contentLeft = Saturate(static_cast<long long>(frame.left) + sides.padding[3]);
        contentRight = std::max(contentLeft, Saturate(static_cast<long long>(frame.right) - sides.padding[1]));
        align = frame.style.align;
        y = Saturate(static_cast<long long>(y) + sides.padding[0]);
        if (frame.node->tag == L"hr") {
            // The rule itself: a grey line across the content box.
            out.m_items.push_back(PaintItem{PaintItem::Kind::Fill, RECT{contentLeft, y, contentRight, y + 2},
                                            frame.node, RGB(160, 160, 160)});
            lineStart = out.m_items.size();
            y = Saturate(static_cast<long long>(y) + 2);
        }
    }

    // Starts an element: false when its subtree is not visited (display
    // none, a line break, or a replaced box or alt text placed whole).
    bool Enter(Frame& frame, const Frame& parent) {
        StyleOf(frame, parent);
        if (frame.style.display == Display::None) return false;
        Node& node = *frame.node;
        frame.element = out.m_elements.size();
        out.m_elements.push_back(ElementBoxes{&node, RECT{}, false, out.m_items.size(), out.m_items.size()});
        const Sides sides = ResolveSides(frame.style);
        const size_t font = out.m_fonts.Index(dc, frame.style.fontSize, frame.style.bold, frame.style.underline);

        if (node.tag == L"br") {
            FlushLine(true, font);
            return false;
        }
        SIZE size = {};
        if (replaced.SizeOf(node, &size)) {
            PlaceReplaced(frame, size, sides, font);
            return false;
        }
        if (node.tag == L"img") {
            PlaceAltText(frame);
            return false;
        }
        if (frame.style.display == Display::Inline) {
            lineX = Saturate(static_cast<long long>(lineX) + sides.margin[3] + sides.padding[3]);
            frame.endSpace = sides.padding[1] + sides.margin[1];
            return true;
        }
        EnterBlock(frame, sides, font);
        return true;
    }

    void Leave(Frame& frame) {
        if (frame.element == SIZE_MAX) return;
        if (!frame.block) {
            lineX = Saturate(static_cast<long long>(lineX) + frame.endSpace);
        } else {
            FlushLine(false, 0);
            ResolveMargin();
            y = Saturate(static_cast<long long>(y) + frame.paddingBottom);
            RECT box{frame.left, frame.top, frame.right, std::max(y, frame.top)};
            out.m_elements[frame.element].block = box;
            out.m_elements[frame.element].hasBlock = true;
            lastWasSpace = true;
            if (frame.fillItem != SIZE_MAX) out.m_items[frame.fillItem].rect = box;
            if (frame.imageItem != SIZE_MAX) out.m_items[frame.imageItem].rect = box;
            pendingMargin = frame.marginBottom;
            contentLeft = frame.outerLeft;
            contentRight = frame.outerRight;
            align = frame.outerAlign;
            lineStart = out.m_items.size();
        }
        out.m_elements[frame.element].endItem = out.m_items.size();
    }

    // The element whose background is the page's own (painted over the whole
    // view rather than as a block): the body, or the root when the body has none.
    const Node* canvasSource = nullptr;
    bool IsCanvasSource(const Node& node) const { return &node == canvasSource; }

    // Room for what the walk is bound to add, asked for once: a list that
    // doubles as it fills is fresh memory twice over, and under Wine each
    // fresh page is a fault. Room not filled costs no page.
    void Reserve(const Node& document) {
        size_t elements = 0, texts = 0;
        std::vector<const Node*> stack{&document};
        while (!stack.empty()) {
            const Node* node = stack.back();
            stack.pop_back();
            for (const auto& child : node->children) {
                if (child->kind == Node::Kind::Text) ++texts;
                if (!child->IsElement()) continue;
                ++elements;
                stack.push_back(child.get());
            }
        }
        out.m_elements.reserve(elements);
        out.m_items.reserve(elements + texts);  // at least; long text wraps into more
        if (styles && !reuseStyles) styles->ofElement.reserve(elements);
    }

    void Run(const Node& document, int width) {
        if (sheets.LooksAtAncestors() && !reuseStyles) ancestors = std::make_unique<AncestorFilter>();
        Reserve(document);
        ComputedStyle initial;
        FindCanvas(document, initial);
        contentLeft = 0;
        contentRight = std::max(std::min(width, kMaxCoordinate), 1);
        Frame root;
        root.children = &document.children;
        root.style = initial;
        root.styleId = sharing.Intern(initial);
        frames.push_back(std::move(root));
        while (!frames.empty()) {
            Frame& top = frames.back();
            if (top.next >= top.children->size()) {
                Leave(top);
                if (top.inAncestors) ancestors->Pop(*top.node);
                frames.pop_back();
                continue;
            }
            Node& child = *(*top.children)[top.next++];
            if (child.kind == Node::Kind::Text) {
                if (top.node) AddText(child, *top.node, top.style);
                continue;
            }
            if (child.kind != Node::Kind::Element) continue;
            Frame next;
            next.node = &child;
            next.children = &child.children;
            if (Enter(next, frames.back())) {
                if (ancestors) {
                    ancestors->Push(child);
                    next.inAncestors = true;
                }
                frames.push_back(std::move(next));
            } else if (next.element != SIZE_MAX) {
                out.m_elements[next.element].endItem = out.m_items.size();
            }
        }
        FlushLine(false, 0);
        ResolveMargin();
        out.m_height = std::max(y, 0);
        if (styles && !reuseStyles) styles->distinct = sharing.Styles();
    }

    // The page's background: the body's when it has one, else the root's.
    void FindCanvas(const Node& document, const ComputedStyle& initial) {
        const Node* html = nullptr;
        for (const auto& child : document.children)
            if (child->IsElement() && child->tag == L"html") html = child.get();
        if (!html) return;
        const Node* body = nullptr;
        for (const auto& child : html->children)
            if (child->IsElement() && child->tag == L"body") body = child.get();
        ComputedStyle htmlStyle = sheets.Compute(*html, initial);
        const Node* source = html;
        ComputedStyle sourceStyle = htmlStyle;
        if (htmlStyle.background == kNoColor && htmlStyle.backgroundImage.empty() && body) {
            source = body;
            sourceStyle = sheets.Compute(*body, htmlStyle);
        }
        if (sourceStyle.display == Display::None) return;
        canvasSource = source;
        out.m_pageBackground = sourceStyle.background;
        out.m_pageBackgroundImage = sourceStyle.backgroundImage;
        out.m_pageBackgroundRepeat = sourceStyle.backgroundRepeat;
    }
};

PageLayout::PageLayout() = default;
PageLayout::~PageLayout() = default;

void PageLayout::Clear() { Reset(true); }

void PageLayout::Reset(bool release) {
    ++m_generation;
    m_items.clear();
    m_elements.clear();
    m_elementSlots.clear();
    if (release) {
        m_items.shrink_to_fit();
        m_elements.shrink_to_fit();
        m_elementSlots.shrink_to_fit();
    }
    m_elementsIndexed = 0;
    m_height = 0;
    m_pageBackground = kNoColor;
    m_pageBackgroundImage.clear();
    m_pageBackgroundRepeat = BackgroundRepeat::Repeat;
}

void PageLayout::Build(const Node& document, const StyleSheets& sheets, int width, ReplacedSizes& replaced,
                       LayoutStyles* styles) {
    // The lists keep their memory for this build: a page laid out again
    // (narrower, for the scroll bar) fills the same amount, and under Wine
    // fresh memory costs a fault per page.
    Reset(false);
    m_width = width;
    UniqueMemoryDC dc(CreateCompatibleDC(nullptr));
    if (!dc) return;
    Builder builder(*this, sheets, replaced, dc.Get());
    builder.styles = styles;
    builder.reuseStyles = styles && !styles->ofElement.empty();
    builder.Run(document, width);
    ++m_generation;  // again: whoever looked during the build saw a layout in the making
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
