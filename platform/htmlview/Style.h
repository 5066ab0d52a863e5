// Style: the page's style sheets (its <style> elements and the sheets its
// <link rel="stylesheet"> elements brought), the few selectors and
// properties the stand-in knows, and the computed style of one element.
// Selectors are StyleSelectors.*, values StyleValues.*, the sheets, the
// cascade and the sharing of computed styles Style.cpp.
//
// Style reads the tree and never changes it. Selectors: type, class, id and
// their compounds, descendant chains, lists. Properties: display (none, block,
// inline), color, background-color, background-image with its repeat,
// text-align, font-size, font-weight, text-decoration (underline or none),
// margin and padding in px and %. Everything else is skipped.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "HtmlTree.h"
#include "StyleSelectors.h"

namespace htmlview {

// Every length and percentage a page writes is clamped to this magnitude
// when parsed, so that sums of a few of them (a box's margins, padding and
// content) stay far from the range of an int.
constexpr int kMaxLength = 1000000;

// A length in pixels or a percentage of the containing block's width.
struct Length {
    int value = 0;  // within [-kMaxLength, kMaxLength]
    bool percent = false;
    // In pixels, within [-kMaxLength, kMaxLength].
    int Resolve(int width) const {
        if (!percent) return value;
        const long long pixels = static_cast<long long>(width) * value / 100;
        return static_cast<int>(pixels < -kMaxLength ? -kMaxLength : pixels > kMaxLength ? kMaxLength : pixels);
    }
};

// The style text one page hands to the cascade: its <style> elements and
// linked sheets together at most this much (text past it is ignored, the
// page shows with the rules read before), and its style attributes together
// at most this much again in one layout.
constexpr size_t kMaxStyleText = 1024 * 1024;

enum class Display : unsigned char { Inline, Block, None };
enum class TextAlign : unsigned char { Left, Center, Right };
enum class BackgroundRepeat : unsigned char { Repeat, RepeatX, NoRepeat };

constexpr COLORREF kNoColor = 0xFFFFFFFFu;

struct ComputedStyle {
    // Not inherited.
    Display display = Display::Inline;
    COLORREF background = kNoColor;
    std::wstring backgroundImage;  // as written in url(...); empty: none
    BackgroundRepeat backgroundRepeat = BackgroundRepeat::Repeat;
    Length margin[4];   // top, right, bottom, left
    Length padding[4];  // top, right, bottom, left
    // Inherited.
    COLORREF color = RGB(0, 0, 0);
    TextAlign align = TextAlign::Left;
    int fontSize = 13;  // pixels
    bool bold = false;
    bool underline = false;
};

// One declaration block's settings, in the order written.
struct Declaration {
    std::wstring property;  // lower case
    std::wstring value;
};

class StyleSheets {
public:
    // Adds one sheet's text after those added before (later rules win over
    // earlier ones of the same specificity). Anything it cannot read is skipped.
    void Add(const std::wstring& text);
    void Clear();
    // The texts added since the last Clear, in order.
    const std::vector<std::wstring>& Texts() const { return m_texts; }
    size_t RuleCount() const { return m_rules.size(); }

    // The computed style of `element`, whose parent's computed style is
    // `parent`: the user agent's defaults, the markup's presentational
    // attributes, these sheets' rules by specificity and then by order, and
    // the element's style attribute last. `inlineStyleLeft`, when given, is
    // what is left of the style attribute text that one layout reads (see
    // kMaxStyleText): an attribute longer than what is left is skipped, and
    // what is read is counted off.
    // `ancestors`, when given, holds every element above `element` (see
    // AncestorFilter), so that descendant selectors that cannot match are
    // passed over; the style is the same with or without it.
    ComputedStyle Compute(const Node& element, const ComputedStyle& parent, size_t* inlineStyleLeft = nullptr,
                          const AncestorFilter* ancestors = nullptr) const;
    // True when a rule has a descendant selector: only then does an
    // AncestorFilter save anything.
    bool LooksAtAncestors() const { return m_looksAtAncestors; }
    // What is left of the style text the sheets may still take.
    size_t TextLeft() const { return m_textLeft; }
    // Whether a selector of these sheets (or of the user agent's) names the
    // id, or one of the classes of a class attribute's list: an element
    // whose id or classes none names matches as one without them does.
    bool NamesId(std::wstring_view id) const;
    bool NamesAnyClass(std::wstring_view list) const;

private:
    struct Rule {
        Selector selector;
        unsigned order = 0;
        // Shared by every selector of the rule's selector list: a list of a
        // thousand selectors holds one block, not a thousand copies.
        std::shared_ptr<const std::vector<Declaration>> declarations;
    };
    void AddRule(Rule rule);

    // Every element is tried against each selector that ends in one of its
    // keys, so a sheet of many selectors ending alike ("... span") cost each
    // such element all of them: past this many selectors of one key the rest
    // are ignored, and an element's selectors stay a fixed number.
    static constexpr size_t kMaxSelectorsPerKey = 128;

    std::vector<std::wstring> m_texts;
    std::vector<Rule> m_rules;
    size_t m_textLeft = kMaxStyleText;
    bool m_looksAtAncestors = false;
    // The ids and classes the rules' selectors name, in any of their compounds.
    std::set<std::wstring, std::less<>> m_namedIds, m_namedClasses;
    // Rules by the key of their last compound: "#id", ".class", "tag" or "*".
    std::unordered_map<std::wstring, std::vector<size_t>> m_index;
};

// Computed styles shared between elements bound to get the same one, as a
// browser shares them: a page of a hundred thousand sibling rules or cells
// pays one cascade per kind of element, not one per element. Two elements
// get the same style from the same sheets when they have the same tag, the
// same attributes the cascade reads (an id or class list that a selector
// names, whether there is an href, bgcolor, align, color), no style
// attribute, parents of the same computed style and, when a rule of the
// sheets looks at ancestors, the same parent. Each distinct
// style is kept once and named by an Id, so the children of elements that
// got the same style share in turn (a run of nested elements too).
// For one walk over one tree with one set of sheets: neither may change
// while it lives. Its memory grows with the distinct kinds of element met.
class StyleSharing {
public:
    using Id = unsigned;
    explicit StyleSharing(const StyleSheets& sheets);
    StyleSharing(const StyleSharing&) = delete;
    StyleSharing& operator=(const StyleSharing&) = delete;

    // The Id of a style given whole (the root's initial style).
    Id Intern(const ComputedStyle& style);
    // As StyleSheets::Compute, with the parent's style named by its Id; the
    // element's style Id, shared with an element before it when they are
    // bound to the same style.
    Id Compute(const Node& element, Id parent, size_t* inlineStyleLeft = nullptr,
               const AncestorFilter* ancestors = nullptr);
    // The style of an Id; valid until the next Intern or Compute.
    const ComputedStyle& Style(Id id) const { return m_styles[id]; }
    // Every style kept so far, by Id.
    const std::vector<ComputedStyle>& Styles() const { return m_styles; }
    // How many Compute calls were answered with an earlier element's style.
    size_t SharedCount() const { return m_shared; }

private:
    // Compute's answer from the whole key: the parent's style, `parentNode`
    // (the parent when a rule looks at ancestors, else 0), the tag and
    // m_attributesKey.
    Id Keyed(const Node& element, Id parent, uintptr_t parentNode, size_t* inlineStyleLeft,
             const AncestorFilter* ancestors);

    const StyleSheets& m_sheets;
    std::vector<ComputedStyle> m_styles;          // by Id
    std::unordered_multimap<size_t, Id> m_byHash;  // the styles by their hash, to find one already kept
    std::unordered_map<std::wstring, Id> m_byKey;  // what a style is made of (see Compute) -> its Id
    std::wstring m_key;                            // the key being made, kept for its memory
    std::wstring m_attributesKey;                  // its part made of the attributes, likewise
    // The last answers for elements of no attribute the cascade reads, by
    // their tag's name (the table's copy), parent node and parent's style;
    // a slot is overwritten by the next element that falls on it.
    struct Recent {
        const std::wstring* tag;
        uintptr_t parentNode;
        Id parent;
        Id style;
    };
    static constexpr size_t kRecentSlots = 1024;
    std::vector<Recent> m_recent;                  // made at the first such element
    size_t m_shared = 0;
};

// Whether two computed styles are the same in every field.
bool SameStyle(const ComputedStyle& a, const ComputedStyle& b);

// Parses a colour value (#rgb, #rrggbb, rgb(r,g,b) or a few names); false
// when it is none of those.
bool ParseColor(const std::wstring& value, COLORREF* color);
// Parses a declaration block ("a: b; c: d") into its declarations.
std::vector<Declaration> ParseDeclarations(const std::wstring& text);
// Applies one declaration to a style; unknown ones are skipped.
void ApplyDeclaration(const Declaration& declaration, const ComputedStyle& parent, ComputedStyle& style);

// A <link rel="stylesheet"> element.
bool IsStyleSheetLink(const Node& node);
// The addresses of the sheets a page links, resolved against its address.
std::vector<std::wstring> LinkedSheets(const std::shared_ptr<Node>& root, const std::wstring& base);
// The page's sheets in document order: each <style> element's text and each
// linked sheet that was fetched (by resolved address; one that was not is
// skipped). Replaces what `sheets` held; when that was read from the same
// texts, it is kept as it is rather than read again.
void CollectSheets(const Node& root, const std::wstring& base, const std::map<std::wstring, std::wstring>& fetched,
                   StyleSheets& sheets);

}  // namespace htmlview
