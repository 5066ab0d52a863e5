// Selectors: what the stand-in reads of a selector (type, class and id
// compounds joined by descendant combinators), how an element is matched
// against one, and the filter of the ancestors' keys that lets a descendant
// selector fail without a walk up the tree.
//
// Traps:
// - A selector is matched against a tree that is not changed meanwhile: the
//   walk up reads the parents' weak references, which the tree keeps alive.
// - A descendant selector looks at most kMaxAncestorSteps ancestors up; an
//   ancestor further away is not seen (a page nested deeper than that pays a
//   bounded walk per element and rule, not its depth).
#pragma once

#include <string>
#include <vector>

#include "HtmlTree.h"

namespace htmlview {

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

// One compound of a selector: an element's tag (empty: any), id (empty: any)
// and the class names it must all have.
struct Compound {
    std::wstring tag;
    std::wstring id;
    std::vector<std::wstring> classes;
};

struct Selector {
    std::vector<Compound> chain;  // outermost first; all descendant combinators
    unsigned specificity = 0;     // ids << 16 | classes << 8 | tags, each at most 255
    // The keys of the compounds before the last (AncestorFilter::KeyHash):
    // an element none of whose ancestors has all of them does not match.
    std::vector<unsigned> ancestorKeys;
    // The key an element must have for the last compound to match it: "#id",
    // ".class" (its first class), "tag" or "*".
    std::wstring Key() const;
};

// Parses one selector of a list (trimmed, without its comma); false for one
// the stand-in does not know (other combinators, attributes, pseudo-classes,
// an empty name), which the cascade skips while keeping its neighbours.
bool ParseSelector(const std::wstring& text, Selector* selector);

// A tag name of the control's table (TagName::Known), asked of many elements:
// an element's tag is this one when it points at the same table entry, a
// test of one pointer rather than of the characters. Trap: a name the table
// does not know is compared by its characters (such a tag holds a copy of
// its own).
class KnownTag {
public:
    explicit KnownTag(const wchar_t* name) : m_name(name), m_entry(TagName::Known(m_name)) {}
    bool Is(const TagName& tag) const { return m_entry ? &tag.Name() == &m_entry->name : tag.Name() == m_name; }

private:
    std::wstring m_name;
    const TagName::Entry* m_entry;  // the table's, which lives as long as the process; null: not known
};

// An element's attribute by its lower-case name, without a string made for
// the name: matching asks this of many elements for many rules.
const std::wstring* OwnAttribute(const Node& element, const wchar_t* name);
// The element's class names, sorted, each once.
std::vector<std::wstring> ClassesOf(const Node& element);
// Whether `selector` matches `element`, whose class names are `classes`
// (ClassesOf). `ancestors`, when given, holds every element above `element`
// (see AncestorFilter); the answer is the same with or without it.
bool SelectorMatches(const Selector& selector, const Node& element, const std::vector<std::wstring>& classes,
                     const AncestorFilter* ancestors);

}  // namespace htmlview
