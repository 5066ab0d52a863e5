// Selectors: parsing, matching and the ancestors' filter (see StyleSelectors.h).
#include "StyleSelectors.h"
#include "StyleValues.h"

#include <algorithm>

namespace htmlview {
namespace {

// True when the white-space separated list `list` holds `word`; no copy.
bool ListHas(const std::wstring& list, const std::wstring& word) {
    const size_t n = list.size();
    size_t i = 0;
    while (i < n) {
        while (i < n && IsHtmlSpace(list[i])) ++i;
        size_t end = i;
        while (end < n && !IsHtmlSpace(list[end])) ++end;
        if (end - i == word.size() && list.compare(i, end - i, word) == 0) return true;
        i = end;
    }
    return false;
}

// A descendant selector looks at most this many ancestors of an element (all
// its compounds together): "a b" costs a bounded number of steps per element
// and rule, not the depth of the page. An ancestor further up is not seen.
constexpr size_t kMaxAncestorSteps = 128;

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

// The element fits the compound; `classes` are its class names (ClassesOf).
bool CompoundMatches(const Compound& compound, const Node& element, const std::vector<std::wstring>& classes) {
    if (!compound.tag.empty() && compound.tag != element.tag) return false;
    if (!compound.id.empty()) {
        const std::wstring* id = OwnAttribute(element, L"id");
        if (!id || *id != compound.id) return false;
    }
    for (const std::wstring& wanted : compound.classes)
        if (!std::binary_search(classes.begin(), classes.end(), wanted)) return false;
    return true;
}

}  // namespace

// An attribute by its lower-case name, without making a string for the name:
// matching asks this of many elements for many rules.
const std::wstring* OwnAttribute(const Node& element, const wchar_t* name) {
    for (const auto& a : element.attributes)
        if (a.first == name) return &a.second;
    return nullptr;
}

// The element's class names, sorted, each once.
std::vector<std::wstring> ClassesOf(const Node& element) {
    std::vector<std::wstring> classes;
    if (const std::wstring* classAttribute = OwnAttribute(element, L"class")) classes = Words(*classAttribute);
    std::sort(classes.begin(), classes.end());
    classes.erase(std::unique(classes.begin(), classes.end()), classes.end());
    return classes;
}

std::wstring Selector::Key() const {
    const Compound& last = chain.back();
    return !last.id.empty() ? L"#" + last.id
           : !last.classes.empty() ? L"." + last.classes.front()
           : !last.tag.empty() ? last.tag
                               : std::wstring(L"*");
}

bool ParseSelector(const std::wstring& text, Selector* selector) {
    // Combinators, attributes and pseudo-classes are not known.
    if (text.empty() || text.find_first_of(L">+~[]:()\"'") != std::wstring::npos) return false;
    Selector parsed;
    unsigned ids = 0, classes = 0, tags = 0;
    for (const std::wstring& word : Words(text)) {
        Compound compound;
        size_t i = 0;
        while (i < word.size()) {
            const wchar_t kind = word[i];
            const size_t begin = (kind == L'#' || kind == L'.') ? i + 1 : i;
            size_t end = begin;
            while (end < word.size() && word[end] != L'#' && word[end] != L'.') ++end;
            std::wstring name = word.substr(begin, end - begin);
            if (name.empty()) return false;
            if (kind == L'#') {
                compound.id = std::move(name);
                ++ids;
            } else if (kind == L'.') {
                compound.classes.push_back(std::move(name));
                ++classes;
            } else if (name != L"*") {
                compound.tag = ToLower(name);
                ++tags;
            }
            i = end;
        }
        parsed.chain.push_back(std::move(compound));
    }
    if (parsed.chain.empty()) return false;
    parsed.specificity = std::min(ids, 255u) << 16 | std::min(classes, 255u) << 8 | std::min(tags, 255u);
    for (size_t i = 0; i + 1 < parsed.chain.size(); ++i) {
        const Compound& compound = parsed.chain[i];
        if (!compound.tag.empty())
            parsed.ancestorKeys.push_back(AncestorFilter::KeyHash(L't', compound.tag.data(), compound.tag.size()));
        if (!compound.id.empty())
            parsed.ancestorKeys.push_back(AncestorFilter::KeyHash(L'#', compound.id.data(), compound.id.size()));
        for (const std::wstring& name : compound.classes)
            parsed.ancestorKeys.push_back(AncestorFilter::KeyHash(L'.', name.data(), name.size()));
    }
    *selector = std::move(parsed);
    return true;
}

bool SelectorMatches(const Selector& selector, const Node& element, const std::vector<std::wstring>& classes,
                     const AncestorFilter* ancestors) {
    const std::vector<Compound>& chain = selector.chain;
    if (!CompoundMatches(chain.back(), element, classes)) return false;
    if (ancestors)
        for (unsigned key : selector.ancestorKeys)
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
                while (i < list.size() && IsHtmlSpace(list[i])) ++i;
                size_t end = i;
                while (end < list.size() && !IsHtmlSpace(list[end])) ++end;
                if (end > i) CountKey(KeyHash(L'.', list.data() + i, end - i), delta);
                i = end;
            }
        }
    }
}

void AncestorFilter::Push(const Node& element) { Count(element, 1); }
void AncestorFilter::Pop(const Node& element) { Count(element, -1); }

}  // namespace htmlview
