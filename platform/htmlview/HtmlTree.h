// The page as a tree of nodes, and the tolerant parser (HtmlParser.cpp) and
// serialiser (HtmlTree.cpp) that build and print it. Elements own their children; a child refers to its
// parent weakly, so a subtree cut out of the page stays usable on its own.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Decode.h"  // the text helpers (ToLower, EqualsNoCase, ...) the tree's users share
#include "HtmlTags.h"

namespace htmlview {

class ElementObject;

// An element's attributes, names lower-case, in the order written, and a
// text's or a comment's characters: one pointer for both (a node is one or
// the other, and each byte of a node is fresh memory), a list only for an
// element that has any attributes. Node keeps the text in it (Node::Text);
// for the rest of the program it is the attributes.
class Attributes {
public:
    using List = std::vector<std::pair<std::wstring, std::wstring>>;

    Attributes() = default;
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    ~Attributes();
    // Takes over `list`.
    Attributes& operator=(List list);

    bool empty() const { return Read().empty(); }
    size_t size() const { return Read().size(); }
    List::const_iterator begin() const { return Read().begin(); }
    List::const_iterator end() const { return Read().end(); }
    // The list to change, made when there is none.
    List& Edit();

private:
    friend struct Node;
    friend class NodeMaker;
    // A text with its markup, and room for attributes beside them (should a
    // node have both).
    struct Texts {
        std::wstring text;
        std::wstring raw;  // empty: the text is its own markup
        List list;
    };
    static constexpr uintptr_t kTexts = 1;   // m_bits points at Texts, else at a List (or nothing)
    static constexpr uintptr_t kPooled = 2;  // ... in a slot of the parser's pool, else on the heap
    static constexpr uintptr_t kFlags = kTexts | kPooled;
    const List& Read() const;
    const Texts* TextsOf() const { return m_bits & kTexts ? reinterpret_cast<const Texts*>(m_bits & ~kFlags) : nullptr; }
    List* ListOf() const { return m_bits & kTexts ? nullptr : reinterpret_cast<List*>(m_bits & ~kFlags); }
    // The texts, made (taking over the list) when there are none.
    Texts& EditTexts();
    // Frees what `bits` points at, from wherever it came.
    static void Drop(uintptr_t bits);
    uintptr_t m_bits = 0;
};

struct Node : std::enable_shared_from_this<Node> {
    enum class Kind { Document, Element, Text, Comment };

    explicit Node(Kind k) : kind(k) {}
    ~Node();

    // (What every walk over the tree reads of a node comes first, so that a
    // walk over a page of many elements reads as few cache lines of each as
    // it can.)
    Kind kind;
    TagName tag;  // element: lower-case tag name
    std::vector<std::shared_ptr<Node>> children;
    Attributes attributes;
    std::weak_ptr<Node> parent;

    // The scripting object of this element while one lives (not owned: the
    // object clears it when it goes).
    ElementObject* object = nullptr;

    // Text: the decoded text; comment: what lies between the markers; empty
    // for the other kinds (kept in `attributes`' pointer, which a text has
    // no other use for). The reference lasts until the next SetText.
    const std::wstring& Text() const;
    // Text: the markup as written (inner markup prints it), which is the
    // text itself unless it was set apart.
    const std::wstring& Raw() const;
    // Copies nothing: takes over the text, and the markup it was read from
    // when that differs (entities decoded); `raw` empty means the text is
    // its own markup.
    void SetText(std::wstring text, std::wstring raw = std::wstring());

    bool IsElement() const { return kind == Kind::Element; }
    const std::wstring* Attribute(const std::wstring& name) const;
    void SetAttribute(const std::wstring& name, const std::wstring& value);
    void RemoveAttribute(const std::wstring& name);
    std::shared_ptr<Node> Parent() const { return parent.lock(); }

    // Takes the owner given (a copy of the caller's, or the caller's own when moved).
    void AppendChild(std::shared_ptr<Node> child);
    // Detaches every child and puts the given ones in their place.
    void ReplaceChildren(std::vector<std::shared_ptr<Node>> nodes);

    std::wstring InnerMarkup() const;
    std::wstring OuterMarkup() const;
    std::wstring InnerText() const;
};

class NodePool;

// Makes the nodes of one tree in the making (the parser's): they, and the
// texts and attribute lists it gives them, come from one pool of larger
// blocks rather than each from the heap, since a page is a great many small
// nodes and under Wine each heap block of its own costs microseconds to get
// and more to give back. A node is a node like any
// other: it may outlive the maker and the tree, and be freed on any thread.
// The pool's memory goes when the maker and the last of its nodes have gone
// (to be used again by the next pools, up to a bound), so a node kept alone
// keeps its page's nodes' memory (a slot freed is used again by the same
// pool's next thing of its kind).
class NodeMaker {
public:
    NodeMaker();
    ~NodeMaker();
    NodeMaker(const NodeMaker&) = delete;
    NodeMaker& operator=(const NodeMaker&) = delete;

    std::shared_ptr<Node> Make(Node::Kind kind);
    // A text node holding `text`, and `raw` as its markup when that differs
    // (as Node::SetText takes them); its texts share the nodes' pool.
    std::shared_ptr<Node> MakeText(std::wstring text, std::wstring raw);
    // An element of the tag and attributes given (taken over); its list of
    // attributes shares the nodes' pool.
    std::shared_ptr<Node> MakeElement(TagName tag, Attributes::List attributes);

private:
    NodePool* m_pool;  // one reference of the pool's count
};

// Parses a whole page: the result is a document node with one html element
// holding a head and a body. Never fails; anything unexpected is kept as text.
std::shared_ptr<Node> ParseDocument(const std::wstring& markup);
// Parses a fragment (inner markup) into a list of nodes, without a document
// structure around it.
std::vector<std::shared_ptr<Node>> ParseFragment(const std::wstring& markup);

// Calls `visit` with each element below `root` in document order (root
// itself excluded), as the tree holds it; `visit` answers whether to go on
// into that element's children. No owner is copied for each element, which a
// page of many elements pays for in count traffic and memory. The tree must
// not change during the walk.
template <class Visit>
void WalkElements(const Node& root, Visit&& visit) {
    // An explicit stack, whatever the depth: the child being visited at each
    // open level (a pointer into its parent's children, which do not change
    // during the walk). It grows with the depth only, not with the siblings
    // still to come: a page of many siblings would otherwise make each walk
    // a list as long as the page, which under Wine is fresh memory.
    if (root.children.empty()) return;
    std::vector<const std::shared_ptr<Node>*> at{root.children.data()};
    while (!at.empty()) {
        const Node& parent = at.size() == 1 ? root : **at[at.size() - 2];
        if (at.back() == parent.children.data() + parent.children.size()) {
            at.pop_back();
            if (!at.empty()) ++at.back();
            continue;
        }
        const std::shared_ptr<Node>& n = *at.back();
        if (n->IsElement() && visit(n) && !n->children.empty()) {
            at.push_back(n->children.data());
            continue;
        }
        ++at.back();
    }
}

// Calls `visit` with each element below `root` in document order (root
// itself excluded), as WalkElements does, into every element.
template <class Visit>
void ForEachElement(const std::shared_ptr<Node>& root, Visit&& visit) {
    WalkElements(*root, [&visit](const std::shared_ptr<Node>& element) {
        visit(element);
        return true;
    });
}

// Every element below `root` in document order (root itself excluded).
void CollectElements(const std::shared_ptr<Node>& root, std::vector<std::shared_ptr<Node>>& out);

std::wstring EscapeText(const std::wstring& text);
std::wstring DecodeEntities(const std::wstring& text);

}  // namespace htmlview
