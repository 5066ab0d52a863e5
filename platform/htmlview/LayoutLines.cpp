// The inline flow of the layout: words, line breaks and replaced boxes
// filled into lines, each line placed and aligned when it ends (see
// LayoutBuilder.h for the state it shares with the walk of LayoutBlocks.cpp;
// fonts and text measuring are Fonts.cpp).
//
// Contract: a text costs its length: it is measured in pieces of at most
// kMeasureChunk characters, each cut after a space where it can, and at most
// kMaxLaidOutChars characters of a page's text are laid out. White space is
// collapsed across text nodes (lastWasSpace) and dropped at the start of a
// line; a space that ends a line takes no room.
//
// Traps:
// - A line's items keep their height in rect.bottom until FlushLine places
//   the line; nothing may read an item's box before then.
// - A word extends the open run only when that run is the last item and of
//   the same text node; anything else put in the line must close the run
//   (FlushLine does, and PlaceAltText, whose text node is a temporary).
// - A replaced box is clamped to kMaxReplacedSide a side, whatever it asks.
#include "LayoutBuilder.h"

namespace htmlview {

void PageLayout::Builder::FlushLine(bool forced, size_t font) {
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
        const std::wstring_view chars = out.TextOf(last);
        if (last.kind == PaintItem::Kind::Text && !chars.empty() && chars.back() == L' ') {
            --last.textLength;  // the space stays behind in the layout's text, unread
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

PaintItem& PageLayout::Builder::AddToLine(PaintItem item, int width, int height, int ascent, int descent, int offset,
                                          int before) {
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

void PageLayout::Builder::AddText(const Node& textNode, Node& owner, const ComputedStyle& style) {
    if (charsLeft == 0) return;
    // The text with white space collapsed, bounded, in the builder's buffer:
    // a page is many text nodes, and a string of its own for each was a
    // heap block to get and give back.
    // (Written in place: at most one character out for each in.)
    std::wstring& text = collapsed;
    const std::wstring& chars = textNode.Text();
    const size_t limit = std::min(chars.size(), charsLeft);
    text.resize(limit);
    wchar_t* const first = &text[0];
    wchar_t* written = first;
    bool space = lastWasSpace;
    for (const wchar_t c : chars) {
        if (static_cast<size_t>(written - first) >= limit) break;
        if (IsHtmlSpace(c)) {
            if (!space) *written++ = L' ';
            space = true;
        } else {
            *written++ = c == 0xA0 ? L' ' : c;
            space = false;
        }
    }
    text.resize(static_cast<size_t>(written - first));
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
            if (openRun != SIZE_MAX && openRunNode == &textNode && openRun == out.m_items.size() - 1 &&
                EndsText(out.m_items[openRun])) {
                PaintItem& run = out.m_items[openRun];
                AppendText(run, std::wstring_view(text).substr(word, withSpace - word));
                run.rect.right += fullWidth;
                lineX = Saturate(static_cast<long long>(lineX) + fullWidth);
            } else {
                PaintItem item{PaintItem::Kind::Text, RECT{}, &owner, style.color, font};
                SetText(item, std::wstring_view(text).substr(word, withSpace - word));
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

void PageLayout::Builder::PlaceReplaced(Frame& frame, SIZE size, const Sides& sides, size_t font) {
    Node& node = *frame.node;
    const bool block = frame.style->display == Display::Block;
    if (block) FlushLine(false, font);
    const bool image = kImgTag.Is(node.tag);
    PaintItem item{image ? PaintItem::Kind::Image : PaintItem::Kind::Replaced, RECT{}, &node};
    if (image)
        if (const std::wstring* src = node.Attribute(L"src")) SetText(item, *src);
    const int cx = std::max(0L, std::min(size.cx, kMaxReplacedSide));
    const int cy = std::max(0L, std::min(size.cy, kMaxReplacedSide));
    const int outerHeight = sides.margin[0] + sides.padding[0] + cy + sides.padding[2] + sides.margin[2];
    AddToLine(std::move(item), cx, cy, std::max(outerHeight, 0), 0, sides.margin[0] + sides.padding[0],
              sides.margin[3] + sides.padding[3]);
    lineX = Saturate(static_cast<long long>(lineX) + sides.padding[1] + sides.margin[1]);
    lastWasSpace = false;
    if (block) FlushLine(false, font);
}

void PageLayout::Builder::PlaceAltText(Frame& frame) {
    const std::wstring* alt = frame.node->Attribute(L"alt");
    if (!alt) return;
    Node text(Node::Kind::Text);
    text.SetText(*alt);
    AddText(text, *frame.node, *frame.style);
    openRun = SIZE_MAX;  // the run is this temporary node's
}

}  // namespace htmlview
