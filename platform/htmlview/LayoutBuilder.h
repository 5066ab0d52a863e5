// The state of one layout build (PageLayout::Build), shared by its two
// halves: the walk over the tree with its blocks (LayoutBlocks.cpp) and the
// inline flow, lines of words and replaced boxes (LayoutLines.cpp). Private
// to the layout: nothing outside Layout*.cpp includes it.
//
// Ownership: a builder lives for one build and writes into the PageLayout
// it was given; the DC it measures in is lent by that build; the nodes its
// frames and items point at are the tree's, which outlives the layout.
//
// Traps:
// - Every position and running sum saturates at kMaxCoordinate (Saturate):
//   a page of many huge lengths ends at the bound instead of wrapping round.
// - FlushLine places every item from lineStart on as part of the line. An
//   item that is no part of a line (a block's background, a rule) is pushed
//   only after the line was ended, and lineStart moved past it.
// - A line's items keep their height in rect.bottom until FlushLine places
//   the line; nothing may read an item's box before then.
#pragma once

#include "Layout.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <memory>
#include <string_view>
#include <vector>

namespace htmlview {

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

// The tags the walk treats apart, asked of every element it enters.
inline const KnownTag kBrTag(L"br");
inline const KnownTag kImgTag(L"img");
inline const KnownTag kHrTag(L"hr");

inline int Saturate(long long value) {
    return static_cast<int>(std::max<long long>(-kMaxCoordinate, std::min<long long>(value, kMaxCoordinate)));
}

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
    // (Its fields are in an order that leaves no gaps: a page nested
    // thousands deep has a frame per level.)
    // (Indexes are 32 bits, as ElementBoxes keeps its items': a page's lists
    // end long before. kNone: no such element or item.)
    static constexpr unsigned kNone = UINT_MAX;
    struct Frame {
        Node* node = nullptr;  // nullptr: the document, whose children are `documentChildren`
        // The element's style, kept by the build (keptStyles, or the first
        // build's when they are read again): a frame per open element, on a
        // page nested thousands deep, carries no style of its own.
        const ComputedStyle* style = nullptr;
        unsigned next = 0;  // the next child to visit
        unsigned element = kNone;  // index in out.m_elements
        // Blocks: the box and what to restore at the end.
        unsigned fillItem = kNone;
        unsigned imageItem = kNone;
        StyleSharing::Id styleId = 0;
        int left = 0, right = 0;  // border box
        int top = 0;
        int paddingBottom = 0, marginBottom = 0;
        int outerLeft = 0, outerRight = 0;  // the containing block's content box
        // Inline elements: what to add at their end.
        int endSpace = 0;
        TextAlign outerAlign = TextAlign::Left;
        bool block = false;
        bool inAncestors = false;  // pushed on `ancestors`
    };
    static_assert(sizeof(Frame) <= 72, "a layout frame grew");
    std::vector<Frame> frames;
    const std::vector<std::shared_ptr<Node>>* documentChildren = nullptr;
    // The children of the frame's node (of the document for the first frame).
    const std::vector<std::shared_ptr<Node>>& ChildrenOf(const Frame& frame) const {
        return frame.node ? frame.node->children : *documentChildren;
    }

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
    size_t lastImageStart = 0, lastImageLength = 0;  // the last background image's address in the layout's text
    std::vector<int> extents;  // of the piece of text being measured; kept for the next
    std::wstring collapsed;    // the text node being laid out, white space collapsed; kept for the next
    // The elements of `frames`, when the sheets have descendant selectors.
    std::unique_ptr<AncestorFilter> ancestors;
    // The styles computed in this walk, shared between elements bound to the
    // same one.
    StyleSharing sharing;
    // Each of sharing's styles met so far, by Id, where it stays put while
    // the build lasts (sharing's own list moves as it grows).
    std::deque<ComputedStyle> keptStyles;
    const ComputedStyle* Kept(StyleSharing::Id id) {
        while (keptStyles.size() <= id) keptStyles.push_back(sharing.Style(static_cast<StyleSharing::Id>(keptStyles.size())));
        return &keptStyles[id];
    }
    // Every element's style in the order entered: filled, or read from
    // nextStyle on when it came filled (see PageLayout::Build).
    LayoutStyles* styles = nullptr;
    bool reuseStyles = false;
    size_t nextStyle = 0;
    size_t inlineStyleLeft = kMaxStyleText;  // of the page's style attributes
    // The element whose background is the page's own (painted over the whole
    // view rather than as a block): the body, or the root when the body has none.
    const Node* canvasSource = nullptr;

    Builder(PageLayout& layout, const StyleSheets& s, ReplacedSizes& r, HDC d)
        : out(layout), sheets(s), replaced(r), dc(d), sharing(s) {}

    int Available() const { return std::max(contentRight - contentLeft, 1); }
    // The items so far, as an element's range of items counts them (fewer
    // than 2^31: memory ends long before).
    unsigned ItemCount() const { return static_cast<unsigned>(out.m_items.size()); }

    // The item's characters, added at the end of the layout's text.
    // The text's positions are 32 bits: what would pass them is left out
    // (no page's text and addresses come near it, and memory would not).
    void SetText(PaintItem& item, std::wstring_view chars) {
        if (chars.size() > UINT_MAX - out.m_text.size()) return;
        item.textStart = static_cast<unsigned>(out.m_text.size());
        item.textLength = static_cast<unsigned>(chars.size());
        out.m_text.append(chars);
    }
    // True when the item's characters end the layout's text, so that it may grow.
    bool EndsText(const PaintItem& item) const {
        return static_cast<size_t>(item.textStart) + item.textLength == out.m_text.size();
    }
    void AppendText(PaintItem& item, std::wstring_view chars) {
        if (chars.size() > UINT_MAX - out.m_text.size()) return;
        item.textLength += static_cast<unsigned>(chars.size());
        out.m_text.append(chars);
    }
    // A background image's address: many blocks of one style share it, and
    // its characters are kept once for a run of them rather than once each
    // (an address may be long, and a page may have many such blocks).
    void SetBackgroundImage(PaintItem& item, const std::wstring& address) {
        const std::wstring_view last(out.m_text.data() + lastImageStart, lastImageLength);
        if (lastImageStart + lastImageLength <= out.m_text.size() && !address.empty() && last == address) {
            item.textStart = static_cast<unsigned>(lastImageStart);
            item.textLength = static_cast<unsigned>(lastImageLength);
            return;
        }
        SetText(item, address);
        lastImageStart = item.textStart;
        lastImageLength = item.textLength;
    }
    bool IsCanvasSource(const Node& node) const { return &node == canvasSource; }
    void ResolveMargin() {
        y = Saturate(static_cast<long long>(y) + pendingMargin);
        pendingMargin = 0;
    }

    // The walk and its blocks (LayoutBlocks.cpp).

    // Lays the page out; false when it stopped once the block cursor passed
    // `stopBelow`, the layout unfinished.
    bool Run(const Node& document, int width, int stopBelow);
    // What Reserve makes room for.
    struct Counts {
        size_t elements = 0, texts = 0, chars = 0, deepest = 0;
    };
    // Room for what the walk is bound to add, asked for once: from `known`
    // when given, else counted in a walk over the tree. The counts used.
    Counts Reserve(const Node& document, const Counts* known);
    static Counts Count(const Node& document);
    // The counts Reserve used, and those it may take instead of walking.
    Counts counted;
    const Counts* knownCounts = nullptr;
    // The page's background: the body's when it has one, else the root's.
    void FindCanvas(const Node& document, const ComputedStyle& initial);
    // Starts an element: false when its subtree is not visited (display
    // none, a line break, or a replaced box or alt text placed whole).
    bool Enter(Frame& frame, const Frame& parent);
    void Leave(Frame& frame);
    // The element's computed style: read from the first layout's when it
    // came filled, else computed (and shared with the elements before it
    // that are bound to the same one).
    void StyleOf(Frame& frame, const Frame& parent);
    // The element's margins and padding in pixels, resolved against the
    // containing block's width.
    struct Sides {
        int margin[4];
        int padding[4];
    };
    Sides ResolveSides(const ComputedStyle& style) const;
    // Opens a block: ends the line, collapses its top margin with the one
    // pending, and makes its content box the containing block.
    void EnterBlock(Frame& frame, const Sides& sides, size_t font);
    // The items under a block's content: its background colour and image
    // (the canvas source's are the page's, painted over the whole view).
    // Their boxes are known when the block ends (Leave).
    void AddBackgrounds(Frame& frame);

    // The inline flow (LayoutLines.cpp).

    // Ends the current line: places its items vertically and aligns them.
    // `forced` (a line break) ends even an empty line, with the height of the
    // font in `font`.
    void FlushLine(bool forced, size_t font);
    // Adds an item of the given width to the line, wrapping first when it
    // does not fit; its rect's bottom holds its height until the line is placed.
    PaintItem& AddToLine(PaintItem item, int width, int height, int ascent, int descent, int offset, int before = 0);
    // The words of a text node, white space collapsed, into the line and
    // the lines after it, in `owner`'s name.
    void AddText(const Node& textNode, Node& owner, const ComputedStyle& style);
    // An image or form control, placed whole in the line (on a line of its
    // own when it is a block).
    void PlaceReplaced(Frame& frame, SIZE size, const Sides& sides, size_t font);
    // An image that could not come: its alt text in its place.
    void PlaceAltText(Frame& frame);
};

// What a build that stopped (BuildWithin) leaves to the build that follows
// it: the frames' room, which on a page nested thousands deep is fresh
// memory to fault in again otherwise. A build that ends gives it back.
struct PageLayout::Spare {
    std::vector<Builder::Frame> frames;
    // What Reserve counted of the tree that build stopped in: the build of
    // the same document that follows reads it rather than walking the whole
    // tree again (a hint only: the tree may have changed, and the lists
    // grow as they must).
    const Node* document = nullptr;
    Builder::Counts counts;
};

}  // namespace htmlview
