// Style sheets, the cascade and the sharing of computed styles: see Style.h.
//
// Contract: a page's sheets are read once per change of their text, in time
// linear in it; an element's style costs a bounded number of rules (at most
// kMaxSelectorsPerKey per key it has, each matched in at most
// kMaxAncestorSteps steps up), and elements bound to the same style share one
// cascade (StyleSharing).
//
// Traps:
// - The user agent's sheet has no descendant selector: StyleSharing keys a
//   style by its parent's style alone when the page's sheets have none either.
// - StyleSharing's key names every attribute the cascade reads of the element
//   itself (CascadeReads); a property or presentational attribute read here
//   and not named there would hand an element its sibling's style.
#include "Style.h"
#include "Address.h"
#include "StyleValues.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace htmlview {
namespace {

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

// The tags the cascade and the sheets' walk treat apart, asked of every element.
const KnownTag kATag(L"a");
const KnownTag kFontTag(L"font");
const KnownTag kImgTag(L"img");
const KnownTag kInputTag(L"input");
const KnownTag kLinkTag(L"link");
const KnownTag kStyleTag(L"style");

// What the markup's own attributes say (bgcolor, align), applied below
// every sheet's rule.
void ApplyPresentation(const Node& element, ComputedStyle& style) {
    if (const std::wstring* bgcolor = OwnAttribute(element, L"bgcolor")) {
        COLORREF color;
        if (ParseColor(*bgcolor, &color)) style.background = color;
    }
    if (!kImgTag.Is(element.tag) && !kInputTag.Is(element.tag)) {
        if (const std::wstring* align = OwnAttribute(element, L"align")) {
            std::wstring lower = ToLower(TrimHtmlSpace(*align));
            if (lower == L"center" || lower == L"middle") style.align = TextAlign::Center;
            else if (lower == L"right") style.align = TextAlign::Right;
            else if (lower == L"left") style.align = TextAlign::Left;
        }
    }
    if (kFontTag.Is(element.tag)) {
        if (const std::wstring* color = OwnAttribute(element, L"color")) ParseColor(*color, &style.color);
    }
}

// Links: the link colour and an underline, below the page's rules.
constexpr COLORREF kLinkColor = RGB(0, 0, 238);

// Calls `visit` with each element of the tree that brings a sheet (a
// <style> element or a <link rel="stylesheet">), in document order.
template <class Visit>
void ForEachSheetSource(const Node& root, Visit&& visit) {
    WalkElements(root, [&visit](const std::shared_ptr<Node>& node) {
        if (!kStyleTag.Is(node->tag) && !IsStyleSheetLink(*node)) return true;
        visit(*node);
        return false;
    });
}

}  // namespace

void StyleSheets::Clear() {
    m_texts.clear();
    m_rules.clear();
    m_index.clear();
    m_textLeft = kMaxStyleText;
    m_looksAtAncestors = false;
    m_namedIds.clear();
    m_namedClasses.clear();
}

bool StyleSheets::NamesId(std::wstring_view id) const {
    if (m_namedIds.find(id) != m_namedIds.end()) return true;
    return this != &UserAgentSheets() && UserAgentSheets().NamesId(id);
}

bool StyleSheets::NamesAnyClass(std::wstring_view list) const {
    if (m_namedClasses.empty() && (this == &UserAgentSheets() || UserAgentSheets().m_namedClasses.empty())) return false;
    // Each word of the list in place, as AncestorFilter and ClassesOf split it.
    for (size_t i = 0; i < list.size();) {
        while (i < list.size() && IsHtmlSpace(list[i])) ++i;
        size_t end = i;
        while (end < list.size() && !IsHtmlSpace(list[end])) ++end;
        const std::wstring_view word = list.substr(i, end - i);
        if (!word.empty() && m_namedClasses.find(word) != m_namedClasses.end()) return true;
        if (!word.empty() && this != &UserAgentSheets() && UserAgentSheets().NamesAnyClass(word)) return true;
        i = end;
    }
    return false;
}

void StyleSheets::AddRule(Rule rule) {
    std::vector<size_t>& selectors = m_index[rule.selector.Key()];
    if (selectors.size() >= kMaxSelectorsPerKey) return;
    if (rule.selector.chain.size() > 1) m_looksAtAncestors = true;
    for (const Compound& compound : rule.selector.chain) {
        if (!compound.id.empty()) m_namedIds.insert(compound.id);
        m_namedClasses.insert(compound.classes.begin(), compound.classes.end());
    }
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
        std::wstring selectorText = TrimHtmlSpace(text.substr(pos, open - pos));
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
        if (semicolon != std::wstring::npos) selectorText = TrimHtmlSpace(selectorText.substr(semicolon + 1));
        if (selectorText.empty() || selectorText[0] == L'@') continue;  // at-rules are skipped whole
        auto declarations =
            std::make_shared<const std::vector<Declaration>>(EffectiveDeclarations(ParseDeclarations(body)));
        if (declarations->empty()) continue;

        // Each selector of the list on its own: one the stand-in does not
        // know is skipped, its neighbours are not.
        size_t start = 0;
        while (start <= selectorText.size()) {
            size_t comma = selectorText.find(L',', start);
            if (comma == std::wstring::npos) comma = selectorText.size();
            Rule rule;
            const bool known = ParseSelector(TrimHtmlSpace(selectorText.substr(start, comma - start)), &rule.selector);
            start = comma + 1;
            if (!known) continue;
            rule.declarations = declarations;
            AddRule(std::move(rule));
        }
    }
}

ComputedStyle StyleSheets::Compute(const Node& element, const ComputedStyle& parent, size_t* inlineStyleLeft,
                                   const AncestorFilter* ancestors) const {
    ComputedStyle style;
    style.color = parent.color;
    style.align = parent.align;
    style.fontSize = parent.fontSize;
    style.bold = parent.bold;
    style.underline = parent.underline;
    if (kATag.Is(element.tag) && OwnAttribute(element, L"href")) {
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
                if (SelectorMatches(rule.selector, element, classes, ancestors)) matched.push_back(&rule);
            }
        };
        if (id) collect(L"#" + *id);
        for (const std::wstring& name : classes) collect(L"." + name);
        if (element.tag != L"*") collect(element.tag);
        collect(L"*");
        auto cascadeOrder = [](const Rule* a, const Rule* b) {
            return a->selector.specificity != b->selector.specificity ? a->selector.specificity < b->selector.specificity
                                                                      : a->order < b->order;
        };
        // A selector list is one rule: when several of its selectors match,
        // its block counts once, where the last of them stands in the
        // cascade (applying a block again only sets again what it set).
        // Without this, a list that names an element's class a hundred times
        // costs each such element a hundred blocks.
        std::sort(matched.begin(), matched.end(), [&](const Rule* a, const Rule* b) {
            return a->declarations != b->declarations ? a->declarations < b->declarations : cascadeOrder(a, b);
        });
        // Kept at the back: the last of each block's run.
        const auto kept = std::unique(matched.rbegin(), matched.rend(), [](const Rule* a, const Rule* b) {
            return a->declarations == b->declarations;
        });
        matched.erase(matched.begin(), kept.base());
        std::sort(matched.begin(), matched.end(), cascadeOrder);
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

// ---------------------------------------------------------------------------
// Sharing

namespace {

// What the cascade reads of an element's attribute, besides its tag: the
// selectors' id and class (only when a selector names them), whether a link
// has an href (not where it leads), the presentational bgcolor, align and
// color (ApplyPresentation). The style attribute is apart: an element that
// has one is never shared (its text is counted off a budget).
enum class CascadeRead { Nothing, Value, Presence, Id, Class, Style };

CascadeRead CascadeReads(const std::wstring& name) {
    // By the length first: most attributes are none of these.
    switch (name.size()) {
    case 2:
        return name.compare(L"id") == 0 ? CascadeRead::Id : CascadeRead::Nothing;
    case 4:
        return name.compare(L"href") == 0 ? CascadeRead::Presence : CascadeRead::Nothing;
    case 5:
        if (name.compare(L"class") == 0) return CascadeRead::Class;
        if (name.compare(L"style") == 0) return CascadeRead::Style;
        return name.compare(L"align") == 0 || name.compare(L"color") == 0 ? CascadeRead::Value : CascadeRead::Nothing;
    case 7:
        return name.compare(L"bgcolor") == 0 ? CascadeRead::Value : CascadeRead::Nothing;
    default:
        return CascadeRead::Nothing;
    }
}

void AppendNumber(std::wstring& key, unsigned long long number) {
    for (int shift = 0; shift < 64; shift += 16) key += static_cast<wchar_t>((number >> shift) & 0xFFFF);
}

// A string with its length first, so that no two lists of strings make the
// same key whatever they hold.
void AppendString(std::wstring& key, const std::wstring& text) {
    AppendNumber(key, text.size());
    key += text;
}

size_t HashStyle(const ComputedStyle& style) {
    unsigned long long hash = 1469598103934665603ull;
    auto mix = [&](unsigned long long value) { hash = (hash ^ value) * 1099511628211ull; };
    mix(static_cast<unsigned>(style.display));
    mix(style.background);
    for (wchar_t c : style.backgroundImage) mix(c);
    mix(static_cast<unsigned>(style.backgroundRepeat));
    for (int i = 0; i < 4; ++i) {
        mix(static_cast<unsigned>(style.margin[i].value) * 2u + style.margin[i].percent);
        mix(static_cast<unsigned>(style.padding[i].value) * 2u + style.padding[i].percent);
    }
    mix(style.color);
    mix(static_cast<unsigned>(style.align));
    mix(static_cast<unsigned>(style.fontSize));
    mix(style.bold * 2u + style.underline);
    return static_cast<size_t>(hash);
}

}  // namespace

StyleSharing::StyleSharing(const StyleSheets& sheets) : m_sheets(sheets) {}

StyleSharing::Id StyleSharing::Intern(const ComputedStyle& style) {
    const size_t hash = HashStyle(style);
    auto range = m_byHash.equal_range(hash);
    for (auto known = range.first; known != range.second; ++known)
        if (SameStyle(m_styles[known->second], style)) return known->second;
    const Id id = static_cast<Id>(m_styles.size());
    m_styles.push_back(style);
    m_byHash.emplace(hash, id);
    return id;
}

StyleSharing::Id StyleSharing::Compute(const Node& element, Id parent, size_t* inlineStyleLeft,
                                       const AncestorFilter* ancestors) {
    // What the style is made of: the parent's style, the parent itself when
    // a rule looks at ancestors (siblings have the same ones), the tag and
    // what the cascade reads of the attributes. An id or a class list that
    // no selector names matches as no id or class does, and is left out, so
    // that elements of unique ids share.
    m_attributesKey.clear();
    // The cascade reads the first id and class of an element (OwnAttribute).
    bool idSeen = false, classSeen = false;
    for (const auto& attribute : element.attributes) {
        switch (CascadeReads(attribute.first)) {
        case CascadeRead::Nothing:
            continue;
        case CascadeRead::Style:
            return Intern(m_sheets.Compute(element, m_styles[parent], inlineStyleLeft, ancestors));
        case CascadeRead::Id:
            if (std::exchange(idSeen, true) || !m_sheets.NamesId(attribute.second)) continue;
            break;
        case CascadeRead::Class:
            if (std::exchange(classSeen, true) || !m_sheets.NamesAnyClass(attribute.second)) continue;
            break;
        case CascadeRead::Presence:
            AppendString(m_attributesKey, attribute.first);
            continue;
        case CascadeRead::Value:
            break;
        }
        AppendString(m_attributesKey, attribute.first);
        AppendString(m_attributesKey, attribute.second);
    }
    const uintptr_t parentNode =
        m_sheets.LooksAtAncestors() ? reinterpret_cast<uintptr_t>(element.parent.lock().get()) : 0;
    if (!m_attributesKey.empty()) return Keyed(element, parent, parentNode, inlineStyleLeft, ancestors);
    // An element the cascade reads nothing of but its tag (most are): its
    // style is known by the parent's, the parent and the tag alone, which a
    // slot of the recent ones answers without making the whole key. Two
    // elements of one tag name the same table entry (an unknown name has an
    // entry of its own, and is then found by its whole key).
    if (m_recent.empty()) m_recent.resize(kRecentSlots);
    const std::wstring* tag = &element.tag.Name();
    unsigned long long mixed = (reinterpret_cast<uintptr_t>(tag) ^ (parentNode * 31) ^ (parent * 0x9E3779B97F4A7C15ull));
    mixed ^= mixed >> 29;
    mixed *= 0xBF58476D1CE4E5B9ull;
    mixed ^= mixed >> 32;
    Recent& slot = m_recent[mixed & (kRecentSlots - 1)];
    if (slot.tag == tag && slot.parentNode == parentNode && slot.parent == parent) {
        ++m_shared;
        return slot.style;
    }
    const Id id = Keyed(element, parent, parentNode, inlineStyleLeft, ancestors);
    slot = Recent{tag, parentNode, parent, id};
    return id;
}

StyleSharing::Id StyleSharing::Keyed(const Node& element, Id parent, uintptr_t parentNode, size_t* inlineStyleLeft,
                                     const AncestorFilter* ancestors) {
    m_key.clear();
    AppendNumber(m_key, parent);
    AppendNumber(m_key, parentNode);
    AppendString(m_key, element.tag);
    m_key += m_attributesKey;
    auto known = m_byKey.find(m_key);
    if (known != m_byKey.end()) {
        ++m_shared;
        return known->second;
    }
    const ComputedStyle style = m_sheets.Compute(element, m_styles[parent], inlineStyleLeft, ancestors);
    const Id id = Intern(style);
    m_byKey.emplace(m_key, id);
    return id;
}

// ---------------------------------------------------------------------------
// The page's sheets

bool IsStyleSheetLink(const Node& node) {
    if (!kLinkTag.Is(node.tag)) return false;
    const std::wstring* rel = node.Attribute(L"rel");
    return rel && ToLower(TrimHtmlSpace(*rel)) == L"stylesheet";
}

std::vector<std::wstring> LinkedSheets(const std::shared_ptr<Node>& root, const std::wstring& base) {
    std::vector<std::wstring> addresses;
    ForEachSheetSource(*root, [&](const Node& node) {
        if (kLinkTag.Is(node.tag))
            if (const std::wstring* href = node.Attribute(L"href")) addresses.push_back(ResolveUrl(base, *href));
    });
    return addresses;
}

void CollectSheets(const Node& root, const std::wstring& base, const std::map<std::wstring, std::wstring>& fetched,
                   StyleSheets& sheets) {
    std::vector<std::wstring> texts;
    ForEachSheetSource(root, [&](const Node& node) {
        if (kStyleTag.Is(node.tag)) {
            std::wstring text;
            for (const auto& child : node.children)
                if (child->kind == Node::Kind::Text) text += child->Text();
            texts.push_back(std::move(text));
            return;
        }
        const std::wstring* href = node.Attribute(L"href");
        auto found = href ? fetched.find(ResolveUrl(base, *href)) : fetched.end();
        if (found != fetched.end()) texts.push_back(found->second);  // a sheet that did not come is skipped
    });
    // Every layout collects the sheets again; a page whose style text is as
    // it was keeps the rules already read (a megabyte of them costs more to
    // read than a layout of the page).
    if (texts == sheets.Texts()) return;
    sheets.Clear();
    for (const std::wstring& text : texts) sheets.Add(text);
}

}  // namespace htmlview
