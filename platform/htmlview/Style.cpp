// Style sheets and computed styles: see Style.h.
#include "Style.h"
#include "Address.h"

#include <algorithm>
#include <cmath>
#include <cwctype>

namespace htmlview {
namespace {

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f'; }

std::wstring Trim(const std::wstring& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// The value's words, split at white space outside parentheses.
std::vector<std::wstring> Words(const std::wstring& value) {
    std::vector<std::wstring> words;
    std::wstring word;
    int depth = 0;
    for (wchar_t c : value) {
        if (c == L'(') ++depth;
        if (c == L')' && depth > 0) --depth;
        if (IsSpace(c) && depth == 0) {
            if (!word.empty()) words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

std::wstring StripComments(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'/' && i + 1 < text.size() && text[i + 1] == L'*') {
            size_t end = text.find(L"*/", i + 2);
            if (end == std::wstring::npos) break;
            i = end + 1;
            out += L' ';
            continue;
        }
        out += text[i];
    }
    return out;
}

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
    std::wstring inner = Trim(word.substr(4, word.size() - 5));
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

// The user agent's sheet: what a page gets before its own rules.
const wchar_t kUserAgentSheet[] =
    L"html, body, div, p, h1, h2, h3, h4, h5, h6, ul, ol, li, dl, dt, dd, form, table, caption, thead, tbody, "
    L"tfoot, tr, td, th, center, pre, blockquote, address, fieldset, hr, noscript {display: block}"
    L"head, script, style, title, meta, link, base, noscript, template {display: none}"
    L"body {margin: 8px}"
    L"p, ul, ol, dl, blockquote, pre {margin-top: 12px; margin-bottom: 12px}"
    L"ul, ol {padding-left: 40px}"
    L"dd {margin-left: 40px}"
    L"blockquote {margin-left: 40px; margin-right: 40px}"
    L"h1 {font-size: 2em; margin-top: 10px; margin-bottom: 10px}"
    L"h2 {font-size: 1.5em; margin-top: 10px; margin-bottom: 10px}"
    L"h3 {font-size: 1.17em; margin-top: 12px; margin-bottom: 12px}"
    L"h4 {margin-top: 14px; margin-bottom: 14px}"
    L"h5 {font-size: 0.83em; margin-top: 16px; margin-bottom: 16px}"
    L"h6 {font-size: 0.67em; margin-top: 20px; margin-bottom: 20px}"
    L"h1, h2, h3, h4, h5, h6, b, strong, th, dt {font-weight: bold}"
    L"center, th {text-align: center}"
    L"hr {margin-top: 6px; margin-bottom: 6px}"
    L"td, th {padding: 1px}";

const StyleSheets& UserAgentSheets() {
    static const StyleSheets* sheets = [] {
        auto* made = new StyleSheets();
        made->Add(kUserAgentSheet);
        return made;
    }();
    return *sheets;
}

// What the markup's own attributes say (bgcolor, align), applied below
// every sheet's rule.
void ApplyPresentation(const Node& element, ComputedStyle& style) {
    if (const std::wstring* bgcolor = element.Attribute(L"bgcolor")) {
        COLORREF color;
        if (ParseColor(*bgcolor, &color)) style.background = color;
    }
    if (element.tag != L"img" && element.tag != L"input") {
        if (const std::wstring* align = element.Attribute(L"align")) {
            std::wstring lower = ToLower(Trim(*align));
            if (lower == L"center" || lower == L"middle") style.align = TextAlign::Center;
            else if (lower == L"right") style.align = TextAlign::Right;
            else if (lower == L"left") style.align = TextAlign::Left;
        }
    }
    if (element.tag == L"font") {
        if (const std::wstring* color = element.Attribute(L"color")) ParseColor(*color, &style.color);
    }
}

// An attribute by its lower-case name, without making a string for the name:
// matching asks this of many elements for many rules.
const std::wstring* OwnAttribute(const Node& element, const wchar_t* name) {
    for (const auto& a : element.attributes)
        if (a.first == name) return &a.second;
    return nullptr;
}

// True when the white-space separated list `list` holds `word`; no copy.
bool ListHas(const std::wstring& list, const std::wstring& word) {
    const size_t n = list.size();
    size_t i = 0;
    while (i < n) {
        while (i < n && IsSpace(list[i])) ++i;
        size_t end = i;
        while (end < n && !IsSpace(list[end])) ++end;
        if (end - i == word.size() && list.compare(i, end - i, word) == 0) return true;
        i = end;
    }
    return false;
}

// A descendant selector looks at most this many ancestors of an element (all
// its compounds together): "a b" costs a bounded number of steps per element
// and rule, not the depth of the page. An ancestor further up is not seen.
constexpr size_t kMaxAncestorSteps = 128;

// Links: the link colour and an underline, below the page's rules.
constexpr COLORREF kLinkColor = RGB(0, 0, 238);

}  // namespace

bool ParseColor(const std::wstring& raw, COLORREF* color) {
    std::wstring value = ToLower(Trim(raw));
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
        std::wstring property = ToLower(Trim(part.substr(0, colon)));
        std::wstring value = Trim(part.substr(colon + 1));
        size_t important = ToLower(value).find(L"!important");
        if (important != std::wstring::npos) value = Trim(value.substr(0, important));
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

AncestorFilter::AncestorFilter() : m_counts(size_t{1} << kSlotBits, 0) {}

unsigned AncestorFilter::KeyHash(wchar_t kind, const wchar_t* name, size_t length) {
    // FNV-1a over the kind and the name.
    unsigned hash = 2166136261u;
    hash = (hash ^ kind) * 16777619u;
    for (size_t i = 0; i < length; ++i) hash = (hash ^ name[i]) * 16777619u;
    return hash;
}

void AncestorFilter::CountKey(unsigned hash, int delta) {
    m_counts[hash & kMask] += static_cast<unsigned>(delta);
    m_counts[(hash >> kSlotBits) & kMask] += static_cast<unsigned>(delta);
}

void AncestorFilter::Count(const Node& element, int delta) {
    CountKey(KeyHash(L't', element.tag.data(), element.tag.size()), delta);
    for (const auto& a : element.attributes) {
        if (a.first == L"id") {
            CountKey(KeyHash(L'#', a.second.data(), a.second.size()), delta);
        } else if (a.first == L"class") {
            // Each word of the list, read in place; a repeated one counts
            // twice and goes twice.
            const std::wstring& list = a.second;
            for (size_t i = 0; i < list.size();) {
                while (i < list.size() && IsSpace(list[i])) ++i;
                size_t end = i;
                while (end < list.size() && !IsSpace(list[end])) ++end;
                if (end > i) CountKey(KeyHash(L'.', list.data() + i, end - i), delta);
                i = end;
            }
        }
    }
}

void AncestorFilter::Push(const Node& element) { Count(element, 1); }
void AncestorFilter::Pop(const Node& element) { Count(element, -1); }

namespace {

// A sheet's declaration longer than this is skipped: its rule applies it to
// every element it matches, and reading the value costs its length each time.
constexpr size_t kMaxSheetValue = 4096;

bool SameLength(const Length& a, const Length& b) { return a.value == b.value && a.percent == b.percent; }

bool SameStyle(const ComputedStyle& a, const ComputedStyle& b) {
    for (int i = 0; i < 4; ++i)
        if (!SameLength(a.margin[i], b.margin[i]) || !SameLength(a.padding[i], b.padding[i])) return false;
    return a.display == b.display && a.background == b.background && a.backgroundImage == b.backgroundImage &&
           a.backgroundRepeat == b.backgroundRepeat && a.color == b.color && a.align == b.align &&
           a.fontSize == b.fontSize && a.bold == b.bold && a.underline == b.underline;
}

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

}  // namespace

void StyleSheets::Clear() {
    m_texts.clear();
    m_rules.clear();
    m_index.clear();
    m_textLeft = kMaxStyleText;
    m_looksAtAncestors = false;
}

void StyleSheets::AddRule(Rule rule) {
    const Compound& last = rule.chain.back();
    std::wstring key = !last.id.empty() ? L"#" + last.id
                       : !last.classes.empty() ? L"." + last.classes.front()
                       : !last.tag.empty() ? last.tag
                                           : std::wstring(L"*");
    std::vector<size_t>& selectors = m_index[key];
    if (selectors.size() >= kMaxSelectorsPerKey) return;
    for (size_t i = 0; i + 1 < rule.chain.size(); ++i) {
        const Compound& compound = rule.chain[i];
        if (!compound.tag.empty())
            rule.ancestorKeys.push_back(AncestorFilter::KeyHash(L't', compound.tag.data(), compound.tag.size()));
        if (!compound.id.empty())
            rule.ancestorKeys.push_back(AncestorFilter::KeyHash(L'#', compound.id.data(), compound.id.size()));
        for (const std::wstring& name : compound.classes)
            rule.ancestorKeys.push_back(AncestorFilter::KeyHash(L'.', name.data(), name.size()));
    }
    if (rule.chain.size() > 1) m_looksAtAncestors = true;
    rule.order = static_cast<unsigned>(m_rules.size());
    selectors.push_back(m_rules.size());
    m_rules.push_back(std::move(rule));
}

void StyleSheets::Add(const std::wstring& raw) {
    m_texts.push_back(raw);
    // Past the page's budget of style text the rest is ignored.
    const size_t taken = std::min(raw.size(), m_textLeft);
    m_textLeft -= taken;
    std::wstring text = StripComments(taken == raw.size() ? raw : raw.substr(0, taken));
    size_t pos = 0;
    while (pos < text.size()) {
        size_t open = text.find(L'{', pos);
        if (open == std::wstring::npos) break;
        std::wstring selectorText = Trim(text.substr(pos, open - pos));
        // The block ends at its matching brace (an at-rule's block holds others).
        size_t close = open + 1;
        int depth = 1;
        for (; close < text.size() && depth > 0; ++close) {
            if (text[close] == L'{') ++depth;
            else if (text[close] == L'}') --depth;
        }
        std::wstring body = text.substr(open + 1, (depth == 0 ? close - 1 : close) - open - 1);
        pos = close;
        // A statement before the selector (an @import; ...) or a stray
        // closing brace is not part of it.
        size_t semicolon = selectorText.find_last_of(L";}");
        if (semicolon != std::wstring::npos) selectorText = Trim(selectorText.substr(semicolon + 1));
        if (selectorText.empty() || selectorText[0] == L'@') continue;  // at-rules are skipped whole
        auto declarations =
            std::make_shared<const std::vector<Declaration>>(EffectiveDeclarations(ParseDeclarations(body)));
        if (declarations->empty()) continue;

        size_t start = 0;
        while (start <= selectorText.size()) {
            size_t comma = selectorText.find(L',', start);
            if (comma == std::wstring::npos) comma = selectorText.size();
            std::wstring selector = Trim(selectorText.substr(start, comma - start));
            start = comma + 1;
            // Combinators, attributes and pseudo-classes are not known: the
            // selector is skipped, its neighbours in the list are not.
            if (selector.empty() || selector.find_first_of(L">+~[]:()\"'") != std::wstring::npos) continue;
            Rule rule;
            bool ok = true;
            unsigned ids = 0, classes = 0, tags = 0;
            for (const std::wstring& word : Words(selector)) {
                Compound compound;
                size_t i = 0;
                while (i < word.size() && ok) {
                    wchar_t kind = word[i];
                    size_t begin = (kind == L'#' || kind == L'.') ? i + 1 : i;
                    size_t end = begin;
                    while (end < word.size() && word[end] != L'#' && word[end] != L'.') ++end;
                    std::wstring name = word.substr(begin, end - begin);
                    if (name.empty()) { ok = false; break; }
                    if (kind == L'#') {
                        compound.id = name;
                        ++ids;
                    } else if (kind == L'.') {
                        compound.classes.push_back(name);
                        ++classes;
                    } else if (name != L"*") {
                        compound.tag = ToLower(name);
                        ++tags;
                    }
                    i = end;
                }
                if (!ok) break;
                rule.chain.push_back(std::move(compound));
            }
            if (!ok || rule.chain.empty()) continue;
            rule.specificity = std::min(ids, 255u) << 16 | std::min(classes, 255u) << 8 | std::min(tags, 255u);
            rule.declarations = declarations;
            AddRule(std::move(rule));
        }
    }
}

bool StyleSheets::Matches(const Compound& compound, const Node& element, const std::vector<std::wstring>& classes) {
    if (!compound.tag.empty() && compound.tag != element.tag) return false;
    if (!compound.id.empty()) {
        const std::wstring* id = OwnAttribute(element, L"id");
        if (!id || *id != compound.id) return false;
    }
    for (const std::wstring& wanted : compound.classes)
        if (!std::binary_search(classes.begin(), classes.end(), wanted)) return false;
    return true;
}

namespace {

// An ancestor's fit to a compound, its class attribute read in place.
bool AncestorMatches(const std::wstring& tag, const std::wstring& id, const std::vector<std::wstring>& classes,
                     const Node& element) {
    if (!tag.empty() && tag != element.tag) return false;
    if (!id.empty()) {
        const std::wstring* own = OwnAttribute(element, L"id");
        if (!own || *own != id) return false;
    }
    if (classes.empty()) return true;
    const std::wstring* classAttribute = OwnAttribute(element, L"class");
    if (!classAttribute) return false;
    for (const std::wstring& wanted : classes)
        if (!ListHas(*classAttribute, wanted)) return false;
    return true;
}

// The element's class names, sorted, each once.
std::vector<std::wstring> ClassesOf(const Node& element) {
    std::vector<std::wstring> classes;
    if (const std::wstring* classAttribute = OwnAttribute(element, L"class")) classes = Words(*classAttribute);
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    return classes;
}

}  // namespace

bool StyleSheets::MatchesChain(const Rule& rule, const Node& element, const std::vector<std::wstring>& classes,
                               const AncestorFilter* ancestors) {
    const std::vector<Compound>& chain = rule.chain;
    if (!Matches(chain.back(), element, classes)) return false;
    if (ancestors)
        for (unsigned key : rule.ancestorKeys)
            if (!ancestors->MayHold(key)) return false;  // no ancestor has it: no walk can succeed
    // Descendant combinators only: matching each compound at the nearest
    // ancestor that fits is as good as any other choice. At most
    // kMaxAncestorSteps ancestors are looked at, whatever the chain.
    const Node* ancestor = element.parent.lock().get();  // the tree holds every ancestor while the element is styled
    size_t steps = 0;
    for (size_t i = chain.size() - 1; i-- > 0;) {
        const Compound& wanted = chain[i];
        while (ancestor && !(ancestor->IsElement() && AncestorMatches(wanted.tag, wanted.id, wanted.classes, *ancestor))) {
            if (++steps > kMaxAncestorSteps) return false;
            ancestor = ancestor->parent.lock().get();
        }
        if (!ancestor || ++steps > kMaxAncestorSteps) return false;
        ancestor = ancestor->parent.lock().get();
    }
    return true;
}

ComputedStyle StyleSheets::Compute(const Node& element, const ComputedStyle& parent, size_t* inlineStyleLeft,
                                   const AncestorFilter* ancestors) const {
    ComputedStyle style;
    style.color = parent.color;
    style.align = parent.align;
    style.fontSize = parent.fontSize;
    style.bold = parent.bold;
    style.underline = parent.underline;
    if (element.tag == L"a" && OwnAttribute(element, L"href")) {
        style.color = kLinkColor;
        style.underline = true;
    }

    const std::vector<std::wstring> classes = ClassesOf(element);
    const std::wstring* id = OwnAttribute(element, L"id");
    auto applyMatching = [&](const StyleSheets& sheets) {
        // Each rule sits in the one bucket of its last compound's key, and
        // the keys asked for below are distinct: no rule is met twice, so no
        // search of what was matched before is needed.
        std::vector<const Rule*> matched;
        auto collect = [&](const std::wstring& key) {
            auto found = sheets.m_index.find(key);
            if (found == sheets.m_index.end()) return;
            for (size_t index : found->second) {
                const Rule& rule = sheets.m_rules[index];
                if (MatchesChain(rule, element, classes, ancestors)) matched.push_back(&rule);
            }
        };
        if (id) collect(L"#" + *id);
        for (const std::wstring& name : classes) collect(L"." + name);
        if (element.tag != L"*") collect(element.tag);
        collect(L"*");
        // One sort of what matched, by specificity and then by order.
        std::sort(matched.begin(), matched.end(), [](const Rule* a, const Rule* b) {
            return a->specificity != b->specificity ? a->specificity < b->specificity : a->order < b->order;
        });
        for (const Rule* rule : matched)
            for (const Declaration& declaration : *rule->declarations) ApplyDeclaration(declaration, parent, style);
    };
    if (this != &UserAgentSheets()) {
        applyMatching(UserAgentSheets());
        ApplyPresentation(element, style);
    }
    applyMatching(*this);
    if (const std::wstring* inline_ = OwnAttribute(element, L"style")) {
        const bool within = !inlineStyleLeft || inline_->size() <= *inlineStyleLeft;
        if (inlineStyleLeft && within) *inlineStyleLeft -= inline_->size();
        if (within)
            for (const Declaration& declaration : ParseDeclarations(*inline_)) ApplyDeclaration(declaration, parent, style);
    }
    return style;
}

std::vector<std::wstring> LinkedSheets(const std::shared_ptr<Node>& root, const std::wstring& base) {
    std::vector<std::wstring> addresses;
    std::vector<const Node*> stack{root.get()};
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        if (IsStyleSheetLink(*node))
            if (const std::wstring* href = node->Attribute(L"href")) addresses.push_back(ResolveUrl(base, *href));
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            if ((*child)->kind == Node::Kind::Element) stack.push_back(child->get());
    }
    return addresses;
}

bool IsStyleSheetLink(const Node& node) {
    if (node.tag != L"link") return false;
    const std::wstring* rel = node.Attribute(L"rel");
    return rel && ToLower(Trim(*rel)) == L"stylesheet";
}

void CollectSheets(const Node& root, const std::wstring& base, const std::map<std::wstring, std::wstring>& fetched,
                   StyleSheets& sheets) {
    std::vector<std::wstring> texts;
    std::vector<const Node*> stack{&root};
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        if (node->tag == L"style") {
            std::wstring text;
            for (const auto& child : node->children)
                if (child->kind == Node::Kind::Text) text += child->text;
            texts.push_back(std::move(text));
            continue;
        }
        if (IsStyleSheetLink(*node)) {
            const std::wstring* href = node->Attribute(L"href");
            auto found = href ? fetched.find(ResolveUrl(base, *href)) : fetched.end();
            if (found != fetched.end()) texts.push_back(found->second);  // a sheet that did not come is skipped
            continue;
        }
        for (auto child = node->children.rbegin(); child != node->children.rend(); ++child)
            if ((*child)->kind == Node::Kind::Element) stack.push_back(child->get());
    }
    // Every layout collects the sheets again; a page whose style text is as
    // it was keeps the rules already read (a megabyte of them costs more to
    // read than a layout of the page).
    if (texts == sheets.Texts()) return;
    sheets.Clear();
    for (const std::wstring& text : texts) sheets.Add(text);
}

}  // namespace htmlview
