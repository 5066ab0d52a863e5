// Style: the page's style sheets (its <style> elements and the sheets its
// <link rel="stylesheet"> elements brought), the few selectors and
// properties the stand-in knows, and the computed style of one element.
//
// Style reads the tree and never changes it. Selectors: type, class, id and
// their compounds, descendant chains, lists. Properties: display (none, block,
// inline), color, background-color, background-image with its repeat,
// text-align, font-size, font-weight, text-decoration (underline or none),
// margin and padding in px and %. Everything else is skipped.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "HtmlTree.h"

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

// The keys (tag, id, class names) of the elements around the one being
// styled, kept by the walk that styles the tree as it enters and leaves
// elements: a descendant selector that names a key none of them has fails at
// once, without a walk up the ancestors. A counting filter, two slots a key:
// it may say a key is there when it is not (the walk then decides), never
// the reverse.
class AncestorFilter {
public:
    AncestorFilter();
    // `element` is an ancestor of what is styled next.
    void Push(const Node& element);
    // `element`, the last pushed and still pushed, is no longer one; it must
    // not have changed since its Push.
    void Pop(const Node& element);
    // False when no pushed element has the key of `hash` (see KeyHash).
    bool MayHold(unsigned hash) const {
        return m_counts[hash & kMask] != 0 && m_counts[(hash >> kSlotBits) & kMask] != 0;
    }
    // The hash of a key: `kind` is 't' for a tag, '#' for an id, '.' for a class.
    static unsigned KeyHash(wchar_t kind, const wchar_t* name, size_t length);

private:
    static constexpr unsigned kSlotBits = 12;
    static constexpr unsigned kMask = (1u << kSlotBits) - 1;
    void Count(const Node& element, int delta);
    void CountKey(unsigned hash, int delta);
    std::vector<unsigned> m_counts;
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

private:
    struct Compound {
        std::wstring tag;  // empty: any
        std::wstring id;
        std::vector<std::wstring> classes;
    };
    struct Rule {
        std::vector<Compound> chain;  // outermost first; all descendant combinators
        unsigned specificity = 0;
        unsigned order = 0;
        // The keys of the compounds before the last (AncestorFilter::KeyHash):
        // an element none of whose ancestors has all of them does not match.
        std::vector<unsigned> ancestorKeys;
        // Shared by every selector of the rule's selector list: a list of a
        // thousand selectors holds one block, not a thousand copies.
        std::shared_ptr<const std::vector<Declaration>> declarations;
    };
    // `classes`: the element's own class names, sorted and without repeats.
    static bool Matches(const Compound& compound, const Node& element, const std::vector<std::wstring>& classes);
    static bool MatchesChain(const Rule& rule, const Node& element, const std::vector<std::wstring>& classes,
                             const AncestorFilter* ancestors);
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
    // Rules by the key of their last compound: "#id", ".class", "tag" or "*".
    std::unordered_map<std::wstring, std::vector<size_t>> m_index;
};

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
