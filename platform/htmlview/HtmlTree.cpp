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
#include <atomic>
#include <cstddef>
#include <new>
#include <thread>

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
                out += n.Raw();
                return;
            }
            for (wchar_t c : n.Raw()) {
                if (c == L'<') out += L"&lt;";
                else out += c;
            }
            return;
        }
        case Node::Kind::Comment:
            out += L"<!--";
            out += n.Text();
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
        if (n->kind == Node::Kind::Text) { out += n->Text(); continue; }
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

const std::wstring& Node::Text() const {
    static const std::wstring none;
    return m_text ? m_text->text : none;
}

const std::wstring& Node::Raw() const {
    if (!m_text) return Text();
    return m_text->raw.empty() ? m_text->text : m_text->raw;
}

void Node::SetText(std::wstring text, std::wstring raw) {
    if (!m_text) m_text = std::make_unique<TextParts>();
    m_text->text = std::move(text);
    if (raw == m_text->text) raw.clear();
    m_text->raw = std::move(raw);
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

// ---------------------------------------------------------------------------
// The nodes' pool

// Slots of one size (the node with its counts, as std::allocate_shared asks
// for them) cut from blocks that grow with the tree, and a list of slots
// given back. Counted: the maker holds one reference and every slot taken
// one more; the pool deletes itself when the count reaches zero.
// Thread-safe: the last reference to a node may go on another thread (a
// fetch job dropped while a worker still holds it).
class NodePool {
public:
    NodePool() = default;
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    // A slot of `size` bytes; a size other than the pool's first comes from
    // the heap.
    void* Take(size_t size) {
        const size_t rounded = RoundUp(size);
        {
            Lock lock(m_lock);
            if (!m_slotSize) m_slotSize = rounded;
            if (rounded == m_slotSize) {
                void* slot = m_free;
                if (slot) {
                    m_free = m_free->next;
                } else {
                    if (m_next == m_end) Grow();  // may throw: nothing taken
                    slot = m_next;
                    m_next += m_slotSize;
                }
                ++m_count;
                return slot;
            }
        }
        return ::operator new(size);
    }
    // Gives back what Take gave for the same size; the pool may go with it.
    void Give(void* slot, size_t size) {
        bool last = false;
        {
            Lock lock(m_lock);
            if (RoundUp(size) != m_slotSize) {
                ::operator delete(slot);
                return;
            }
            m_free = new (slot) FreeSlot{m_free};
            last = --m_count == 0;
        }
        if (last) delete this;
    }
    void AddRef() {
        Lock lock(m_lock);
        ++m_count;
    }
    void Release() {
        bool last = false;
        {
            Lock lock(m_lock);
            last = --m_count == 0;
        }
        if (last) delete this;
    }

private:
    struct FreeSlot {
        FreeSlot* next;
    };
    // Held for a few instructions; a second thread here is rare.
    class Lock {
    public:
        explicit Lock(std::atomic_flag& flag) : m_flag(flag) {
            while (m_flag.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
        }
        ~Lock() { m_flag.clear(std::memory_order_release); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        std::atomic_flag& m_flag;
    };
    static size_t RoundUp(size_t size) {
        const size_t align = alignof(std::max_align_t);
        size = std::max(size, sizeof(FreeSlot));
        return (size + align - 1) / align * align;
    }
    // A block twice the last (from 16 slots up to 4096), so that a fragment
    // of a few nodes takes little and a page of many few blocks.
    void Grow() {
        const size_t slots = m_blocks.empty() ? 16 : std::min<size_t>(m_lastSlots * 2, 4096);
        m_blocks.reserve(m_blocks.size() + 1);
        m_blocks.emplace_back(new unsigned char[slots * m_slotSize]);
        m_lastSlots = slots;
        m_next = m_blocks.back().get();
        m_end = m_next + slots * m_slotSize;
    }

    std::atomic_flag m_lock = ATOMIC_FLAG_INIT;
    size_t m_count = 1;  // the maker's
    size_t m_slotSize = 0;
    size_t m_lastSlots = 0;
    std::vector<std::unique_ptr<unsigned char[]>> m_blocks;
    unsigned char* m_next = nullptr;
    unsigned char* m_end = nullptr;
    FreeSlot* m_free = nullptr;
};

namespace {

// What std::allocate_shared takes a node's block from: the pool, which a
// node's counts keep alive through the slot they hold (not through this).
template <class T>
struct PoolAllocator {
    using value_type = T;
    explicit PoolAllocator(NodePool* p) : pool(p) {}
    template <class U>
    PoolAllocator(const PoolAllocator<U>& other) : pool(other.pool) {}
    T* allocate(size_t n) { return static_cast<T*>(pool->Take(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { pool->Give(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PoolAllocator<U>& other) const { return pool == other.pool; }
    template <class U>
    bool operator!=(const PoolAllocator<U>& other) const { return pool != other.pool; }
    NodePool* pool;
};

}  // namespace

NodeMaker::NodeMaker() : m_pool(new NodePool()) {}

NodeMaker::~NodeMaker() { m_pool->Release(); }

std::shared_ptr<Node> NodeMaker::Make(Node::Kind kind) {
    return std::allocate_shared<Node>(PoolAllocator<Node>(m_pool), kind);
}

// ---------------------------------------------------------------------------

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
    ForEachElement(root, [&out](const std::shared_ptr<Node>& element) { out.push_back(element); });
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
