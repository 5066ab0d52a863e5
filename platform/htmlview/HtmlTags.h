// What the parser and the serialiser know of a tag: whether it has content,
// whether its content is raw text, whether it belongs in the head, whether its
// start tag closes an open paragraph. Shared by HtmlParser.cpp (which builds
// the tree) and HtmlTree.cpp (which prints it back), so that what one reads
// the other writes. And an element's tag name as a node keeps it (TagName).
#pragma once

#include <cstdint>
#include <string>

namespace htmlview {

enum TagClass : unsigned {
    kVoid = 1,             // has no end tag and no content
    kRawText = 2,          // its content runs to its end tag, whatever it holds
    kHead = 4,             // belongs in the head
    kClosesParagraph = 8,  // its start tag closes an open paragraph
};

// An element's lower-case tag name, as a node holds it: one pointer. A name
// the control knows (the elements of HTML) points at the one copy of it in a
// table that lives as long as the process, with its classes beside it; any
// other name is a copy of its own, owned here, so that a page of made-up
// names holds nothing past its nodes. A page is mostly elements, and under
// Wine each byte of a node is fresh memory to fault in: a string of its own
// per element was a quarter of the node.
// The reference Name() answers lives as long as this TagName and its value.
class TagName {
public:
    struct Entry {
        std::wstring name;
        unsigned classes;  // TagClass bits
    };

    // The empty name (documents, text and comments have no tag).
    TagName() noexcept;
    // Copies `name`, or shares the table's copy when it is a known name.
    explicit TagName(const std::wstring& name);
    explicit TagName(const wchar_t* name) : TagName(std::wstring(name)) {}
    TagName(const TagName& other);
    TagName(TagName&& other) noexcept : m_bits(other.m_bits) { other.m_bits = EmptyBits(); }
    TagName& operator=(const TagName& other);
    TagName& operator=(TagName&& other) noexcept;
    TagName& operator=(const std::wstring& name) { return *this = TagName(name); }
    ~TagName() { Drop(); }

    const std::wstring& Name() const { return EntryOf()->name; }
    operator const std::wstring&() const { return Name(); }
    // The TagClass bits; 0 for a name the control does not know.
    unsigned Classes() const { return EntryOf()->classes; }

    // As the name's own.
    bool empty() const { return Name().empty(); }
    size_t size() const { return Name().size(); }
    const wchar_t* data() const { return Name().data(); }
    const wchar_t* c_str() const { return Name().c_str(); }
    std::wstring::const_iterator begin() const { return Name().begin(); }
    std::wstring::const_iterator end() const { return Name().end(); }

    // The table's entry for a known name, nullptr for any other.
    static const Entry* Known(const std::wstring& name);
    // Whether this is the known name whose entry is `known` (from Known):
    // one comparison, no character read (KnownTag asks it).
    bool Is(const Entry* known) const { return EntryOf() == known; }

private:
    static constexpr uintptr_t kOwned = 1;  // the entry is this name's own
    static uintptr_t EmptyBits() noexcept;
    const Entry* EntryOf() const { return reinterpret_cast<const Entry*>(m_bits & ~kOwned); }
    void Drop() {
        if (m_bits & kOwned) delete EntryOf();
    }
    uintptr_t m_bits;
};

inline bool operator==(const TagName& a, const TagName& b) { return a.Name() == b.Name(); }
inline bool operator==(const TagName& a, const std::wstring& b) { return a.Name() == b; }
inline bool operator==(const std::wstring& a, const TagName& b) { return a == b.Name(); }
// Compared as it is read, without measuring `b` first: most names differ in
// their first character, and every walk over the elements compares each.
inline bool operator==(const TagName& a, const wchar_t* b) {
    const std::wstring& name = a.Name();
    for (size_t i = 0; i < name.size(); ++i)
        if (b[i] == L'\0' || b[i] != name[i]) return false;
    return b[name.size()] == L'\0';
}
inline bool operator==(const wchar_t* a, const TagName& b) { return b == a; }
inline bool operator!=(const TagName& a, const TagName& b) { return !(a == b); }
inline bool operator!=(const TagName& a, const std::wstring& b) { return !(a == b); }
inline bool operator!=(const std::wstring& a, const TagName& b) { return !(a == b); }
inline bool operator!=(const TagName& a, const wchar_t* b) { return !(a == b); }
inline bool operator!=(const wchar_t* a, const TagName& b) { return !(b == a); }
inline std::wstring operator+(const TagName& a, const wchar_t* b) { return a.Name() + b; }
inline std::wstring operator+(const wchar_t* a, const TagName& b) { return a + b.Name(); }
inline std::wstring operator+(const TagName& a, const std::wstring& b) { return a.Name() + b; }
inline std::wstring operator+(const std::wstring& a, const TagName& b) { return a + b.Name(); }

// A tag name of the control's table (TagName::Known), asked of many elements:
// an element's tag is this one when it points at the same table entry, a
// test of one pointer rather than of the characters. Trap: a name the table
// does not know is compared by its characters (such a tag holds a copy of
// its own).
class KnownTag {
public:
    explicit KnownTag(const wchar_t* name) : m_name(name), m_entry(TagName::Known(m_name)) {}
    bool Is(const TagName& tag) const { return m_entry ? tag.Is(m_entry) : tag.Name() == m_name; }

private:
    std::wstring m_name;
    const TagName::Entry* m_entry;  // the table's, which lives as long as the process; null: not known
};

// The classes of a lower-case tag name: every start tag of a page passes here.
inline unsigned ClassOf(const std::wstring& tag) {
    const TagName::Entry* known = TagName::Known(tag);
    return known ? known->classes : 0;
}
inline unsigned ClassOf(const TagName& tag) { return tag.Classes(); }

inline bool IsVoidTag(const TagName& tag) { return (tag.Classes() & kVoid) != 0; }
inline bool IsVoidTag(const std::wstring& tag) { return (ClassOf(tag) & kVoid) != 0; }

}  // namespace htmlview
