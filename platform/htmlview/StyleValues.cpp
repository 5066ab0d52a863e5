// Style values: lengths, colours, font sizes, backgrounds, and declaration
// blocks read and applied to a computed style (see Style.h).
//
// Contract: every value a page writes is read in time linear in its length
// and ends in range (lengths clamped to kMaxLength, font sizes 1 to 400
// pixels, NaN as 0); a value the stand-in does not know sets nothing.
//
// Trap: EffectiveDeclarations drops what a block's later declarations
// overwrite, judged by Sets, which probes ApplyDeclaration; a property added
// to ApplyDeclaration is judged with it, and a field added to ComputedStyle
// needs its place in SameStyle and in Sets' second probe.
#include "StyleValues.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace htmlview {

// The value's words, split at white space outside parentheses.
std::vector<std::wstring> Words(const std::wstring& value) {
    std::vector<std::wstring> words;
    std::wstring word;
    int depth = 0;
    for (wchar_t c : value) {
        if (c == L'(') ++depth;
        if (c == L')' && depth > 0) --depth;
        if (IsHtmlSpace(c) && depth == 0) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

namespace {

// A number with an optional unit; false when it is not one.
bool ParseNumber(const std::wstring& text, double* number, std::wstring* unit) {
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    double value = wcstod(text.c_str(), &end);
    if (end == text.c_str()) return false;
    *number = value;
    *unit = ToLower(std::wstring(end));
    return true;
}

// A page's number as a length, clamped to what Length holds; NaN is 0.
int ClampLength(double number) {
    if (!(number == number)) return 0;
    return static_cast<int>(std::max<double>(-kMaxLength, std::min<double>(number, kMaxLength)));
}

// A margin or padding length: px (or a bare 0) and %; false for anything else.
bool ParseLength(const std::wstring& text, Length* length) {
    if (EqualsNoCase(text, L"auto")) {
        *length = Length{};
        return true;
    }
    double number = 0;
    std::wstring unit;
    if (!ParseNumber(text, &number, &unit)) return false;
    if (unit == L"px" || (unit.empty() && number == 0)) *length = Length{ClampLength(number), false};
    else if (unit == L"%") *length = Length{ClampLength(number), true};
    else return false;
    return true;
}

// The font size in pixels for a value, relative to the parent's size.
bool ParseFontSize(const std::wstring& text, int parentSize, int* size) {
    double number = 0;
    std::wstring unit;
    if (!ParseNumber(text, &number, &unit) || !(number >= 0)) return false;
    double px;
    if (unit == L"px" || (unit.empty() && number == 0)) px = number;
    else if (unit == L"pt") px = number * 4 / 3;
    else if (unit == L"em") px = number * parentSize;
    else if (unit == L"%") px = number * parentSize / 100;
    else return false;
    // Bounded so that a page asking for an absurd size still lays out.
    *size = static_cast<int>(std::max(1.0, std::min(px + 0.5, 400.0)));  // NaN ends as 1
    return true;
}

// Applies one to four lengths to the four sides in the shorthand's order.
void ApplySides(const std::wstring& value, Length sides[4]) {
    std::vector<std::wstring> words = Words(value);
    if (words.empty() || words.size() > 4) return;
    Length parsed[4];
    for (size_t i = 0; i < words.size(); ++i)
        if (!ParseLength(words[i], &parsed[i])) return;
    switch (words.size()) {
    case 1: parsed[1] = parsed[2] = parsed[3] = parsed[0]; break;
    case 2: parsed[2] = parsed[0]; parsed[3] = parsed[1]; break;
    case 3: parsed[3] = parsed[1]; break;
    }
    for (int i = 0; i < 4; ++i) sides[i] = parsed[i];
}

int SideIndex(const std::wstring& side) {
    if (side == L"top") return 0;
    if (side == L"right") return 1;
    if (side == L"bottom") return 2;
    if (side == L"left") return 3;
    return -1;
}

// url(...) with or without quotes; false when the word is not one.
bool ParseUrl(const std::wstring& word, std::wstring* url) {
    if (word.size() < 5 || !EqualsNoCase(word.substr(0, 4), L"url(") || word.back() != L')') return false;
    std::wstring inner = TrimHtmlSpace(word.substr(4, word.size() - 5));
    if (inner.size() >= 2 && (inner[0] == L'"' || inner[0] == L'\'') && inner.back() == inner[0])
        inner = inner.substr(1, inner.size() - 2);
    *url = inner;
    return true;
}

bool ParseRepeat(const std::wstring& word, BackgroundRepeat* repeat) {
    std::wstring lower = ToLower(word);
    if (lower == L"repeat") *repeat = BackgroundRepeat::Repeat;
    else if (lower == L"repeat-x") *repeat = BackgroundRepeat::RepeatX;
    else if (lower == L"no-repeat" || lower == L"repeat-y") *repeat = BackgroundRepeat::NoRepeat;
    else return false;
    return true;
}

}  // namespace

bool ParseColor(const std::wstring& raw, COLORREF* color) {
    std::wstring value = ToLower(TrimHtmlSpace(raw));
    if (value.empty()) return false;
    if (value[0] == L'#') {
        std::wstring hex = value.substr(1);
        if (hex.size() != 3 && hex.size() != 6) return false;
        if (!std::all_of(hex.begin(), hex.end(), [](wchar_t c) { return std::iswxdigit(c) != 0; })) return false;
        unsigned long n = wcstoul(hex.c_str(), nullptr, 16);
        if (hex.size() == 3)
            *color = RGB(((n >> 8) & 0xF) * 17, ((n >> 4) & 0xF) * 17, (n & 0xF) * 17);
        else
            *color = RGB((n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
        return true;
    }
    if (value.compare(0, 4, L"rgb(") == 0 && value.back() == L')') {
        int parts[3] = {};
        int count = 0;
        const wchar_t* p = value.c_str() + 4;
        while (count < 3) {
            wchar_t* end = nullptr;
            long n = wcstol(p, &end, 10);
            if (end == p) return false;
            parts[count++] = static_cast<int>(std::max(0L, std::min(n, 255L)));
            p = end;
            while (*p == L' ' || *p == L',') ++p;
        }
        *color = RGB(parts[0], parts[1], parts[2]);
        return true;
    }
    static const struct {
        const wchar_t* name;
        COLORREF color;
    } names[] = {{L"black", RGB(0, 0, 0)},       {L"white", RGB(255, 255, 255)}, {L"red", RGB(255, 0, 0)},
                 {L"green", RGB(0, 128, 0)},     {L"blue", RGB(0, 0, 255)},      {L"gray", RGB(128, 128, 128)},
                 {L"grey", RGB(128, 128, 128)},  {L"silver", RGB(192, 192, 192)}, {L"yellow", RGB(255, 255, 0)},
                 {L"navy", RGB(0, 0, 128)},      {L"maroon", RGB(128, 0, 0)},    {L"purple", RGB(128, 0, 128)},
                 {L"teal", RGB(0, 128, 128)},    {L"olive", RGB(128, 128, 0)},   {L"lime", RGB(0, 255, 0)},
                 {L"aqua", RGB(0, 255, 255)},    {L"fuchsia", RGB(255, 0, 255)}, {L"orange", RGB(255, 165, 0)}};
    for (const auto& entry : names)
        if (value == entry.name) {
            *color = entry.color;
            return true;
        }
    return false;
}

std::vector<Declaration> ParseDeclarations(const std::wstring& text) {
    std::vector<Declaration> list;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L';', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring part = text.substr(start, end - start);
        start = end + 1;
        size_t colon = part.find(L':');
        if (colon == std::wstring::npos) continue;
        std::wstring property = ToLower(TrimHtmlSpace(part.substr(0, colon)));
        std::wstring value = TrimHtmlSpace(part.substr(colon + 1));
        size_t important = ToLower(value).find(L"!important");
        if (important != std::wstring::npos) value = TrimHtmlSpace(value.substr(0, important));
        if (property.empty() || value.empty()) continue;
        list.push_back(Declaration{std::move(property), std::move(value)});
    }
    return list;
}

void ApplyDeclaration(const Declaration& declaration, const ComputedStyle& parent, ComputedStyle& style) {
    const std::wstring& name = declaration.property;
    const std::wstring& value = declaration.value;
    std::wstring lower = ToLower(value);
    if (lower == L"inherit") {
        if (name == L"color") style.color = parent.color;
        else if (name == L"background-color") style.background = parent.background;
        else if (name == L"text-align") style.align = parent.align;
        else if (name == L"font-size") style.fontSize = parent.fontSize;
        else if (name == L"font-weight") style.bold = parent.bold;
        return;
    }
    if (name == L"display") {
        if (lower == L"none") style.display = Display::None;
        else if (lower == L"block" || lower == L"list-item" || lower.compare(0, 5, L"table") == 0)
            style.display = Display::Block;
        else if (lower == L"inline" || lower == L"inline-block")
            style.display = Display::Inline;
    } else if (name == L"color") {
        ParseColor(value, &style.color);
    } else if (name == L"background-color") {
        if (lower == L"transparent") style.background = kNoColor;
        else ParseColor(value, &style.background);
    } else if (name == L"background-image") {
        std::wstring url;
        if (lower == L"none") style.backgroundImage.clear();
        else if (ParseUrl(value, &url)) style.backgroundImage = url;
    } else if (name == L"background-repeat") {
        ParseRepeat(value, &style.backgroundRepeat);
    } else if (name == L"background") {
        // The shorthand resets what it does not name.
        COLORREF color = kNoColor;
        std::wstring image;
        BackgroundRepeat repeat = BackgroundRepeat::Repeat;
        for (const std::wstring& word : Words(value)) {
            std::wstring url;
            if (ParseUrl(word, &url)) image = url;
            else if (ParseRepeat(word, &repeat)) continue;
            else ParseColor(word, &color);
        }
        style.background = color;
        style.backgroundImage = image;
        style.backgroundRepeat = repeat;
    } else if (name == L"text-align") {
        if (lower == L"left") style.align = TextAlign::Left;
        else if (lower == L"center") style.align = TextAlign::Center;
        else if (lower == L"right") style.align = TextAlign::Right;
    } else if (name == L"font-size") {
        ParseFontSize(value, parent.fontSize, &style.fontSize);
    } else if (name == L"font-weight") {
        if (lower == L"bold" || lower == L"bolder") style.bold = true;
        else if (lower == L"normal" || lower == L"lighter") style.bold = false;
        else if (!lower.empty() && std::iswdigit(lower[0])) style.bold = _wtoi(lower.c_str()) >= 600;
    } else if (name == L"text-decoration") {
        if (lower.find(L"underline") != std::wstring::npos) style.underline = true;
        else if (lower == L"none") style.underline = false;
    } else if (name == L"margin") {
        ApplySides(value, style.margin);
    } else if (name == L"padding") {
        ApplySides(value, style.padding);
    } else if (name.compare(0, 7, L"margin-") == 0 || name.compare(0, 8, L"padding-") == 0) {
        bool margin = name[0] == L'm';
        int side = SideIndex(name.substr(margin ? 7 : 8));
        Length length;
        if (side >= 0 && ParseLength(value, &length)) (margin ? style.margin : style.padding)[side] = length;
    }
}

bool SameStyle(const ComputedStyle& a, const ComputedStyle& b) {
    auto sameLength = [](const Length& x, const Length& y) { return x.value == y.value && x.percent == y.percent; };
    for (int i = 0; i < 4; ++i)
        if (!sameLength(a.margin[i], b.margin[i]) || !sameLength(a.padding[i], b.padding[i])) return false;
    return a.display == b.display && a.background == b.background && a.backgroundImage == b.backgroundImage &&
           a.backgroundRepeat == b.backgroundRepeat && a.color == b.color && a.align == b.align &&
           a.fontSize == b.fontSize && a.bold == b.bold && a.underline == b.underline;
}

namespace {

// Whether applying the declaration sets anything. It is tried on two styles
// that differ in every field, so that whatever value it sets differs from
// the field of at least one of them; what it sets (and so whether it sets
// anything) does not depend on the parent, only the value it sets does.
bool Sets(const Declaration& declaration) {
    static const ComputedStyle first;
    static const ComputedStyle second = [] {
        ComputedStyle style;
        style.display = Display::None;
        style.background = RGB(1, 2, 3);
        style.backgroundImage = L"\x1";
        style.backgroundRepeat = BackgroundRepeat::NoRepeat;
        for (int i = 0; i < 4; ++i) style.margin[i] = style.padding[i] = Length{7, true};
        style.color = RGB(4, 5, 6);
        style.align = TextAlign::Right;
        style.fontSize = 77;
        style.bold = true;
        style.underline = true;
        return style;
    }();
    for (const ComputedStyle* probe : {&first, &second}) {
        ComputedStyle style = *probe;
        ApplyDeclaration(declaration, first, style);
        if (!SameStyle(style, *probe)) return true;
    }
    return false;
}

}  // namespace

// What a block does, in a bounded number of declarations: the last one of
// each property that sets anything, in their order. A later declaration that
// sets anything sets what an earlier one of its property sets, so the ones
// dropped could only be overwritten; applying the block to every element it
// matches no longer costs the block's length each time.
std::vector<Declaration> EffectiveDeclarations(std::vector<Declaration> list) {
    std::vector<Declaration> kept;  // one of each known property at most: a short list
    for (auto declaration = list.rbegin(); declaration != list.rend(); ++declaration) {
        if (declaration->value.size() > kMaxSheetValue) continue;
        bool later = false;
        for (const Declaration& other : kept) later = later || other.property == declaration->property;
        if (later || !Sets(*declaration)) continue;
        kept.push_back(std::move(*declaration));
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

}  // namespace htmlview
