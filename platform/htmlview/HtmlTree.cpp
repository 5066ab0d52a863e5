// The node tree: its nodes, the walks that collect its elements, its text
// and its markup (see HtmlTree.h). The parser is HtmlParser.cpp.
//
// Traps: no walk recurses (a page may nest as deep as it likes; the thread's
// stack may not), and neither does freeing a deep tree (~Node). Markup
// printed here must read back as the same elements (HtmlTags.h is what both
// sides know of a tag).
#include "HtmlTree.h"
#include "HtmlTags.h"

#include <algorithm>

namespace htmlview {
namespace {

std::wstring EscapeAttribute(const std::wstring& value) {
    std::wstring out;
    for (wchar_t c : value) {
        if (c == L'&') out += L"&amp;";
        else if (c == L'"') out += L"&quot;";
        else out += c;
    }
    return out;
}

// The walks over a subtree keep their own stacks: a page may nest as deep
// as it likes, the thread's stack may not. A markup frame is an open element
// and its next child, so that the end tag follows the children.
struct WalkFrame {
    const Node* node;
    size_t next;
};

void AppendOpenTag(const Node& node, std::wstring& out) {
    out += L'<';
    out += node.tag;
    for (const auto& a : node.attributes) {
        out += L' ';
        out += a.first;
        out += L"=\"";
        out += EscapeAttribute(a.second);
        out += L'"';
    }
    out += L'>';
}

// The markup of `node` and everything below it, appended to `out`.
void AppendMarkup(const Node& node, std::wstring& out) {
    std::vector<WalkFrame> stack;
    auto enter = [&](const Node& n) {
        switch (n.kind) {
        case Node::Kind::Text: {
            // As written, but for a lone '<': the markup around it may have
            // gone (an end tag that closed nothing), and beside the next text
            // it would start a tag. Raw text (scripts, style sheets) is kept.
            const std::shared_ptr<Node> parent = n.Parent();
            if (parent && (ClassOf(parent->tag) & kRawText)) {
                out += n.raw;
                return;
            }
            for (wchar_t c : n.raw) {
                if (c == L'<') out += L"&lt;";
                else out += c;
            }
            return;
        }
        case Node::Kind::Comment:
            out += L"<!--";
            out += n.text;
            out += L"-->";
            return;
        case Node::Kind::Element:
            AppendOpenTag(n, out);
            if (IsVoidTag(n.tag)) return;
            break;
        case Node::Kind::Document:
            break;
        }
        stack.push_back(WalkFrame{&n, 0});
    };
    enter(node);
    while (!stack.empty()) {
        WalkFrame& top = stack.back();
        if (top.next < top.node->children.size()) {
            enter(*top.node->children[top.next++]);  // may move `top`
            continue;
        }
        if (top.node->kind == Node::Kind::Element) {
            out += L"</";
            out += top.node->tag;
            out += L'>';
        }
        stack.pop_back();
    }
}

// The text of `node` and everything below it, appended to `out`: scripts
// and style sheets say nothing, a line break is a line end.
void AppendText(const Node& node, std::wstring& out) {
    std::vector<const Node*> stack{&node};
    while (!stack.empty()) {
        const Node* n = stack.back();
        stack.pop_back();
        if (n->kind == Node::Kind::Text) { out += n->text; continue; }
        if (n->kind == Node::Kind::Comment) continue;
        if (n->tag == L"script" || n->tag == L"style") continue;
        if (n->tag == L"br") { out += L"\r\n"; continue; }
        for (auto child = n->children.rbegin(); child != n->children.rend(); ++child) stack.push_back(child->get());
    }
}

}  // namespace

Node::~Node() {
    // A deep tree is taken apart here level by level: nested destructor calls
    // would exhaust the stack at a depth of some thousands. A child that
    // someone else still holds keeps its own children.
    std::vector<std::shared_ptr<Node>> pending(std::make_move_iterator(children.begin()),
                                               std::make_move_iterator(children.end()));
    children.clear();
    while (!pending.empty()) {
        std::shared_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        if (node.use_count() == 1) {
            for (auto& child : node->children) pending.push_back(std::move(child));
            node->children.clear();
        }
    }
}

const std::wstring* Node::Attribute(const std::wstring& name) const {
    // Names are kept in lower case: the one asked for is folded as it is
    // compared, without a copy (style and layout ask this of every element).
    for (const auto& a : attributes)
        if (EqualsNoCase(a.first, name)) return &a.second;
    return nullptr;
}

void Node::SetAttribute(const std::wstring& name, const std::wstring& value) {
    std::wstring key = ToLower(name);
    for (auto& a : attributes)
        if (a.first == key) { a.second = value; return; }
    attributes.emplace_back(key, value);
}

void Node::RemoveAttribute(const std::wstring& name) {
    std::wstring key = ToLower(name);
    attributes.erase(std::remove_if(attributes.begin(), attributes.end(),
                                    [&](const auto& a) { return a.first == key; }),
                     attributes.end());
}

void Node::AppendChild(const std::shared_ptr<Node>& child) {
    child->parent = weak_from_this();
    children.push_back(child);
}

void Node::ReplaceChildren(std::vector<std::shared_ptr<Node>> nodes) {
    for (auto& c : children) c->parent.reset();
    children.clear();
    for (auto& c : nodes) AppendChild(c);
}

std::wstring Node::InnerMarkup() const {
    std::wstring out;
    for (const auto& c : children) AppendMarkup(*c, out);
    return out;
}

std::wstring Node::OuterMarkup() const {
    std::wstring out;
    AppendMarkup(*this, out);
    return out;
}

std::wstring Node::InnerText() const {
    std::wstring out;
    for (const auto& c : children) AppendText(*c, out);
    return out;
}

void CollectElements(const std::shared_ptr<Node>& root, std::vector<std::shared_ptr<Node>>& out) {
    // An explicit stack (pointers into the children's vectors, which do not
    // change during the walk), whatever the depth.
    std::vector<const std::shared_ptr<Node>*> stack{&root};
    while (!stack.empty()) {
        const std::shared_ptr<Node>& n = *stack.back();
        stack.pop_back();
        if (&n != &root) out.push_back(n);
        for (auto child = n->children.rbegin(); child != n->children.rend(); ++child)
            if ((*child)->IsElement()) stack.push_back(&*child);
    }
}

std::wstring EscapeText(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'&') out += L"&amp;";
        else if (c == L'<') out += L"&lt;";
        else if (c == L'>') out += L"&gt;";
        else out += c;
    }
    return out;
}

}  // namespace htmlview
