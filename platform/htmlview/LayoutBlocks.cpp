// The layout's walk over the tree and its blocks (see Layout.h for what a
// layout is, LayoutBuilder.h for the state the walk shares with the inline
// flow of LayoutLines.cpp).
//
// One iterative walk in document order computes each element's style from
// its parent's, opens and closes blocks (their margins collapsing, their
// backgrounds painted under their content) and hands text, line breaks and
// replaced boxes to the inline flow. Each element records the range of items
// its subtree made (contiguous, since the walk is in document order), and a
// block its box.
//
// Contract: the walk costs time linear in the page (elements of the same
// kind share one cascade: StyleSharing), whatever its depth: it never
// recurses. Between two steps it may stop once the block cursor is past the
// height it was given (BuildWithin).
//
// Traps:
// - Enter and Leave come in pairs for every element Enter returned true for;
//   the containing block's box, alignment and the pending margin are saved
//   in the block's frame and restored by its Leave, nowhere else.
// - The styles a second Build reads (PageLayout::Build's `styles`) are in
//   the order Enter computed them: any path that skips StyleOf for an
//   element must skip it in both builds alike.
// - `frames` grows while a frame is being entered: a reference into it is
//   not kept across a push.
#include "LayoutBuilder.h"

namespace htmlview {

bool PageLayout::Builder::Run(const Node& document, int width, int stopBelow) {
    if (sheets.LooksAtAncestors() && !reuseStyles) ancestors = std::make_unique<AncestorFilter>();
    counted = Reserve(document, knownCounts);
    ComputedStyle initial;
    FindCanvas(document, initial);
    contentLeft = 0;
    contentRight = std::max(std::min(width, kMaxCoordinate), 1);
    Frame root;
    documentChildren = &document.children;
    root.styleId = sharing.Intern(initial);
    root.style = Kept(root.styleId);
    frames.push_back(std::move(root));
    while (!frames.empty()) {
        if (y > stopBelow) return false;
        Frame& top = frames.back();
        const std::vector<std::shared_ptr<Node>>& children = ChildrenOf(top);
        if (top.next >= children.size()) {
            Leave(top);
            if (top.inAncestors) ancestors->Pop(*top.node);
            frames.pop_back();
            continue;
        }
        Node& child = *children[top.next++];
        if (child.kind == Node::Kind::Text) {
            if (top.node) AddText(child, *top.node, *top.style);
            continue;
        }
        if (child.kind != Node::Kind::Element) continue;
        Frame next;
        next.node = &child;
        if (Enter(next, frames.back())) {
            if (ancestors) {
                ancestors->Push(child);
                next.inAncestors = true;
            }
            frames.push_back(std::move(next));
        } else if (next.element != kNone) {
            out.m_elements[next.element].endItem = ItemCount();
        }
    }
    FlushLine(false, 0);
    ResolveMargin();
    out.m_height = std::max(y, 0);
    if (styles && !reuseStyles) styles->distinct = sharing.Styles();
    return true;
}

// A list that doubles as it fills is fresh memory twice over, and under Wine
// each fresh page is a fault. Room not filled costs no page.
PageLayout::Builder::Counts PageLayout::Builder::Reserve(const Node& document, const Counts* known) {
    Counts counts = known ? *known : Counts{};
    if (!known) counts = Count(document);
    out.m_elements.reserve(counts.elements);
    out.m_items.reserve(counts.elements + counts.texts);  // at least; long text wraps into more
    out.m_text.reserve(std::min(counts.chars, kMaxLaidOutChars));
    frames.reserve(counts.deepest + 1);  // and the document's
    if (styles && !reuseStyles) styles->ofElement.reserve(counts.elements);
    return counts;
}

PageLayout::Builder::Counts PageLayout::Builder::Count(const Node& document) {
    size_t elements = 0, texts = 0, chars = 0, deepest = 0;
    // As WalkElements (HtmlTree.h) walks, with the depth in sight: the
    // child being visited at each open level.
    std::vector<const std::shared_ptr<Node>*> at;
    if (!document.children.empty()) at.push_back(document.children.data());
    while (!at.empty()) {
        const Node& parent = at.size() == 1 ? document : **at[at.size() - 2];
        if (at.back() == parent.children.data() + parent.children.size()) {
            at.pop_back();
            if (!at.empty()) ++at.back();
            continue;
        }
        const Node& child = **at.back();
        if (child.kind == Node::Kind::Text) {
            ++texts;
            chars += child.Text().size();
        }
        if (child.IsElement()) {
            ++elements;
            deepest = std::max(deepest, at.size());
            if (!child.children.empty()) {
                at.push_back(child.children.data());
                continue;
            }
        }
        ++at.back();
    }
    return Counts{elements, texts, chars, deepest};
}

void PageLayout::Builder::FindCanvas(const Node& document, const ComputedStyle& initial) {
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

bool PageLayout::Builder::Enter(Frame& frame, const Frame& parent) {
    StyleOf(frame, parent);
    if (frame.style->display == Display::None) return false;
    Node& node = *frame.node;
    frame.element = static_cast<unsigned>(out.m_elements.size());
    out.m_elements.push_back(ElementBoxes{&node, RECT{}, ItemCount(), ItemCount(), false});
    const Sides sides = ResolveSides(*frame.style);
    const size_t font = out.m_fonts.Index(dc, frame.style->fontSize, frame.style->bold, frame.style->underline);

    if (kBrTag.Is(node.tag)) {
        FlushLine(true, font);
        return false;
    }
    SIZE size = {};
    if (replaced.SizeOf(node, &size)) {
        PlaceReplaced(frame, size, sides, font);
        return false;
    }
    if (kImgTag.Is(node.tag)) {
        PlaceAltText(frame);
        return false;
    }
    if (frame.style->display == Display::Inline) {
        lineX = Saturate(static_cast<long long>(lineX) + sides.margin[3] + sides.padding[3]);
        frame.endSpace = sides.padding[1] + sides.margin[1];
        return true;
    }
    EnterBlock(frame, sides, font);
    return true;
}

void PageLayout::Builder::Leave(Frame& frame) {
    if (frame.element == kNone) return;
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
        if (frame.fillItem != kNone) out.m_items[frame.fillItem].rect = box;
        if (frame.imageItem != kNone) out.m_items[frame.imageItem].rect = box;
        pendingMargin = frame.marginBottom;
        contentLeft = frame.outerLeft;
        contentRight = frame.outerRight;
        align = frame.outerAlign;
        lineStart = out.m_items.size();
    }
    out.m_elements[frame.element].endItem = ItemCount();
}

void PageLayout::Builder::StyleOf(Frame& frame, const Frame& parent) {
    if (reuseStyles && nextStyle < styles->ofElement.size()) {
        frame.style = &styles->distinct[styles->ofElement[nextStyle++]];
        return;
    }
    frame.styleId = sharing.Compute(*frame.node, parent.styleId, &inlineStyleLeft, ancestors.get());
    frame.style = Kept(frame.styleId);
    if (styles && !reuseStyles) styles->ofElement.push_back(frame.styleId);
}

PageLayout::Builder::Sides PageLayout::Builder::ResolveSides(const ComputedStyle& style) const {
    const int width = contentRight - contentLeft;
    Sides sides;
    for (int i = 0; i < 4; ++i) {
        sides.margin[i] = style.margin[i].Resolve(width);
        sides.padding[i] = style.padding[i].Resolve(width);
    }
    return sides;
}

void PageLayout::Builder::EnterBlock(Frame& frame, const Sides& sides, size_t font) {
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
    align = frame.style->align;
    y = Saturate(static_cast<long long>(y) + sides.padding[0]);
    if (kHrTag.Is(frame.node->tag)) {
        // The rule itself: a grey line across the content box.
        out.m_items.push_back(PaintItem{PaintItem::Kind::Fill, RECT{contentLeft, y, contentRight, y + 2},
                                        frame.node, RGB(160, 160, 160)});
        lineStart = out.m_items.size();
        y = Saturate(static_cast<long long>(y) + 2);
    }
}

void PageLayout::Builder::AddBackgrounds(Frame& frame) {
    Node& node = *frame.node;
    const ComputedStyle& style = *frame.style;
    if (IsCanvasSource(node)) return;
    if (style.background != kNoColor) {
        frame.fillItem = ItemCount();
        out.m_items.push_back(PaintItem{PaintItem::Kind::Fill, RECT{}, &node, style.background});
    }
    if (!style.backgroundImage.empty()) {
        frame.imageItem = ItemCount();
        PaintItem item{PaintItem::Kind::BackgroundImage, RECT{}, &node};
        item.repeat = style.backgroundRepeat;
        SetBackgroundImage(item, style.backgroundImage);
        out.m_items.push_back(std::move(item));
    }
}

}  // namespace htmlview
