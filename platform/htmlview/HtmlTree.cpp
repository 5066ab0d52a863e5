// The node tree: its nodes, the walks that collect its elements, its text
// and its markup (see HtmlTree.h). The parser is HtmlParser.cpp.
//
// Traps: no walk recurses (a page may nest as deep as it likes; the thread's
// stack may not), and neither does freeing a deep tree (~Node). Markup
// printed here must read back as the same elements (HtmlTags.h is what both
// sides know of a tag).
#include "HtmlTree.h"
#include "FaultIn.h"
#include "HtmlTags.h"

#include <windows.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <iterator>
#include <new>
#include <thread>
#include <unordered_map>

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

Attributes::~Attributes() { Drop(m_bits); }

Attributes& Attributes::operator=(List list) {
    if (m_bits & kTexts) {
        EditTexts().list = std::move(list);
        return *this;
    }
    Drop(m_bits);
    m_bits = 0;
    if (!list.empty()) m_bits = reinterpret_cast<uintptr_t>(new List(std::move(list)));
    return *this;
}

const Attributes::List& Attributes::Read() const {
    static const List none;
    if (const Texts* texts = TextsOf()) return texts->list;
    const List* list = ListOf();
    return list ? *list : none;
}

Attributes::List& Attributes::Edit() {
    if (m_bits & kTexts) return EditTexts().list;
    if (!m_bits) m_bits = reinterpret_cast<uintptr_t>(new List());
    return *ListOf();
}

Attributes::Texts& Attributes::EditTexts() {
    if (!(m_bits & kTexts)) {
        auto texts = std::make_unique<Texts>();
        if (List* list = ListOf()) texts->list = std::move(*list);
        Drop(m_bits);
        m_bits = reinterpret_cast<uintptr_t>(texts.release()) | kTexts;
    }
    return *reinterpret_cast<Texts*>(m_bits & ~kFlags);
}

const std::wstring& Node::Text() const {
    static const std::wstring none;
    const Attributes::Texts* texts = attributes.TextsOf();
    return texts ? texts->text : none;
}

const std::wstring& Node::Raw() const {
    const Attributes::Texts* texts = attributes.TextsOf();
    if (!texts) return Text();
    return texts->raw.empty() ? texts->text : texts->raw;
}

void Node::SetText(std::wstring text, std::wstring raw) {
    Attributes::Texts& texts = attributes.EditTexts();
    texts.text = std::move(text);
    if (raw == texts.text) raw.clear();
    texts.raw = std::move(raw);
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
    Attributes::List& list = attributes.Edit();
    for (auto& a : list)
        if (a.first == key) { a.second = value; return; }
    list.emplace_back(key, value);
}

void Node::RemoveAttribute(const std::wstring& name) {
    std::wstring key = ToLower(name);
    if (attributes.empty()) return;
    Attributes::List& list = attributes.Edit();
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& a) { return a.first == key; }), list.end());
}

// ---------------------------------------------------------------------------
// Tag names

namespace {

// The names the control knows, each once with its classes. Made on first use
// and never freed: a node may be freed as the process ends, after statics
// are gone, and only reads its name's pointer then.
struct TagTable {
    std::vector<TagName::Entry> entries;  // never resized once made: nodes point into it
    std::unordered_map<std::wstring, const TagName::Entry*> byName;

    TagTable() {
        static const wchar_t* const kNames[] = {
            L"", L"a", L"abbr", L"address", L"area", L"article", L"aside", L"audio", L"b", L"base", L"bdi", L"bdo",
            L"big", L"blockquote", L"body", L"br", L"button", L"canvas", L"caption", L"center", L"cite", L"code",
            L"col", L"colgroup", L"data", L"datalist", L"dd", L"del", L"details", L"dfn", L"dialog", L"div", L"dl",
            L"dt", L"em", L"embed", L"fieldset", L"figcaption", L"figure", L"font", L"footer", L"form", L"frame",
            L"frameset", L"h1", L"h2", L"h3", L"h4", L"h5", L"h6", L"head", L"header", L"hr", L"html", L"i",
            L"iframe", L"img", L"input", L"ins", L"kbd", L"label", L"legend", L"li", L"link", L"main", L"map",
            L"mark", L"menu", L"meta", L"meter", L"nav", L"nobr", L"noscript", L"object", L"ol", L"optgroup",
            L"option", L"output", L"p", L"param", L"picture", L"pre", L"progress", L"q", L"rp", L"rt", L"ruby", L"s",
            L"samp", L"script", L"section", L"select", L"small", L"source", L"span", L"strike", L"strong", L"style",
            L"sub", L"summary", L"sup", L"svg", L"table", L"tbody", L"td", L"template", L"textarea", L"tfoot",
            L"th", L"thead", L"time", L"title", L"tr", L"track", L"tt", L"u", L"ul", L"var", L"video", L"wbr",
            L"xmp"};
        std::unordered_map<std::wstring, unsigned> classes;
        for (const wchar_t* t : {L"area", L"base", L"br", L"col", L"embed", L"hr", L"img", L"input", L"link",
                                 L"meta", L"param", L"source", L"track", L"wbr"})
            classes[t] |= kVoid;
        for (const wchar_t* t : {L"script", L"style", L"textarea", L"title", L"xmp"}) classes[t] |= kRawText;
        for (const wchar_t* t : {L"title", L"meta", L"link", L"style", L"script", L"base"}) classes[t] |= kHead;
        for (const wchar_t* t : {L"p", L"div", L"ul", L"ol", L"dl", L"table", L"h1", L"h2", L"h3", L"h4", L"h5",
                                 L"h6", L"pre", L"form", L"blockquote", L"hr"})
            classes[t] |= kClosesParagraph;
        entries.reserve(std::size(kNames));
        for (const wchar_t* name : kNames) entries.push_back(TagName::Entry{name, classes[name]});
        for (const TagName::Entry& entry : entries) byName.emplace(entry.name, &entry);
    }
};

const TagTable& Tags() {
    static const TagTable* const table = new TagTable();
    return *table;
}

}  // namespace

const TagName::Entry* TagName::Known(const std::wstring& name) {
    const TagTable& table = Tags();
    auto found = table.byName.find(name);
    return found == table.byName.end() ? nullptr : found->second;
}

uintptr_t TagName::EmptyBits() noexcept {
    // The table's first entry; made here at the latest, and a failure to
    // make it (no memory for a few kilobytes at the first node) ends the
    // process as an exception out of a noexcept function does.
    return reinterpret_cast<uintptr_t>(&Tags().entries.front());
}

TagName::TagName() noexcept : m_bits(EmptyBits()) {}

TagName::TagName(const std::wstring& name) {
    const Entry* known = Known(name);
    m_bits = known ? reinterpret_cast<uintptr_t>(known) : reinterpret_cast<uintptr_t>(new Entry{name, 0}) | kOwned;
}

TagName::TagName(const TagName& other)
    : m_bits(other.m_bits & kOwned ? reinterpret_cast<uintptr_t>(new Entry(*other.EntryOf())) | kOwned
                                   : other.m_bits) {}

TagName& TagName::operator=(const TagName& other) {
    if (this != &other) *this = TagName(other);
    return *this;
}

TagName& TagName::operator=(TagName&& other) noexcept {
    if (this != &other) {
        Drop();
        m_bits = other.m_bits;
        other.m_bits = EmptyBits();
    }
    return *this;
}

// ---------------------------------------------------------------------------
// The nodes' pool

namespace {

// Held for a few instructions; a second thread here is rare.
class SpinLock {
public:
    explicit SpinLock(std::atomic_flag& flag) : m_flag(flag) {
        while (m_flag.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    }
    ~SpinLock() { m_flag.clear(std::memory_order_release); }
    SpinLock(const SpinLock&) = delete;
    SpinLock& operator=(const SpinLock&) = delete;

private:
    std::atomic_flag& m_flag;
};

// Where the pools get their blocks (page-aligned, of 1, 2, 4, ... or
// kMostPages pages), and where the blocks of pools that have gone wait for
// the next pools, up to kKeptPages in all: the next page parsed reuses the
// memory of the last one freed: a page's tree is hundreds of pages of
// nodes, and fresh memory costs a fault per page (FaultIn.h). A block of
// the largest size made anew is faulted in at once; smaller ones fault in
// as they are touched.
// Process-wide, never freed (a pool may go as the process ends); thread-safe.
class BlockStore {
public:
    static constexpr size_t kPageBytes = 4096;
    static constexpr size_t kMostPages = 64;

    static BlockStore& Instance() {
        static BlockStore* const store = new BlockStore();
        return *store;
    }

    // A block of `pages` pages (a power of two up to kMostPages): one kept,
    // else a new one. Throws std::bad_alloc.
    unsigned char* Take(size_t pages) {
        const size_t size = SizeOf(pages);
        {
            SpinLock lock(m_lock);
            if (Kept* kept = m_kept[size]) {
                m_kept[size] = kept->next;
                m_keptPages -= pages;
                return reinterpret_cast<unsigned char*>(kept);
            }
        }
        auto* block = static_cast<unsigned char*>(_aligned_malloc(pages * kPageBytes, kPageBytes));
        if (!block) throw std::bad_alloc();
        if (pages == kMostPages) FaultIn(block, pages * kPageBytes);
        return block;
    }
    // Takes back a block that Take gave, keeping it while there is room.
    void Give(unsigned char* block, size_t pages) {
        {
            SpinLock lock(m_lock);
            if (m_keptPages + pages <= kKeptPages) {
                const size_t size = SizeOf(pages);
                m_kept[size] = new (block) Kept{m_kept[size]};
                m_keptPages += pages;
                return;
            }
        }
        _aligned_free(block);
    }

private:
    // 8 MB: the trees of a few ordinary pages, far less than a large one.
    static constexpr size_t kKeptPages = 2048;
    static constexpr size_t kSizes = 7;  // 1 to kMostPages pages
    struct Kept {
        Kept* next;
    };
    static size_t SizeOf(size_t pages) {
        size_t size = 0;
        while ((size_t{1} << size) < pages) ++size;
        return size;
    }

    std::atomic_flag m_lock = ATOMIC_FLAG_INIT;
    Kept* m_kept[kSizes] = {};
    size_t m_keptPages = 0;
};

}  // namespace

// Slots of a few sizes, one for each kind of thing the parser makes many of
// (the node with its counts, as std::allocate_shared asks for them; a text's
// texts; an element's list of attributes), cut from blocks that grow with
// the tree, and for each kind a list of slots given back. Counted: the maker
// holds one reference and every slot taken one more; the pool deletes itself
// when the count reaches zero.
// Thread-safe: the last reference to a node may go on another thread (a
// fetch job dropped while a worker still holds it).
//
// A slot finds its pool and its kind from its own address: every page of a
// block starts with the pool that made it and the kind of its slots, and no
// slot crosses a page. So the allocator that std::allocate_shared keeps
// beside each node's counts is empty, and a node carries no pointer to its
// pool (8 bytes of fresh memory per node).
class NodePool {
public:
    enum Kind : unsigned { kNodes, kTexts, kLists, kKinds };

    NodePool() = default;
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    // A slot of `size` bytes for a thing of `kind`. Each kind has one size:
    // a size other than its kind's first, or one that does not fit a page,
    // is refused with std::bad_alloc.
    void* Take(Kind kind, size_t size) {
        const size_t rounded = RoundUp(size);
        SpinLock lock(m_lock);
        Slots& slots = m_slots[kind];
        if (!slots.size && rounded <= kPageBytes - kHeaderBytes) slots.size = rounded;
        if (rounded != slots.size) throw std::bad_alloc();
        void* slot = slots.free;
        if (slot) {
            slots.free = slots.free->next;
        } else {
            if (static_cast<size_t>(slots.pageEnd - slots.next) < slots.size) NextPage(kind);  // may throw: nothing taken
            slot = slots.next;
            slots.next += slots.size;
        }
        ++m_count;
        return slot;
    }
    // Gives back a slot that a pool's Take gave; that pool may go with it.
    static void Give(void* slot) {
        const auto page = reinterpret_cast<uintptr_t>(slot) & ~static_cast<uintptr_t>(kPageBytes - 1);
        const PageHeader& header = *reinterpret_cast<const PageHeader*>(page);
        header.pool->GiveBack(header.kind, slot);
    }
    void AddRef() {
        SpinLock lock(m_lock);
        ++m_count;
    }
    void Release() {
        bool last = false;
        {
            SpinLock lock(m_lock);
            last = --m_count == 0;
        }
        if (last) delete this;
    }

    // The pool that NodeMaker::Make lends to the allocator on this thread
    // while it makes a node; nullptr outside.
    static NodePool*& Making() {
        thread_local NodePool* making = nullptr;
        return making;
    }

private:
    static constexpr size_t kPageBytes = BlockStore::kPageBytes;
    struct PageHeader {
        NodePool* pool;
        Kind kind;
    };
    static constexpr size_t kHeaderBytes = (sizeof(PageHeader) + alignof(std::max_align_t) - 1) /
                                           alignof(std::max_align_t) * alignof(std::max_align_t);
    struct FreeSlot {
        FreeSlot* next;
    };
    // One kind's slots: their size, those given back, and the page begun.
    struct Slots {
        size_t size = 0;
        FreeSlot* free = nullptr;
        unsigned char* next = nullptr;  // the next slot of the page begun
        unsigned char* pageEnd = nullptr;
    };
    // A block and its size; given back to the store when the pool goes.
    struct Block {
        unsigned char* start;
        size_t pages;
    };

    ~NodePool() {  // only Release deletes
        for (const Block& block : m_blocks) BlockStore::Instance().Give(block.start, block.pages);
    }
    void GiveBack(Kind kind, void* slot) {
        bool last = false;
        {
            SpinLock lock(m_lock);
            Slots& slots = m_slots[kind];
            slots.free = new (slot) FreeSlot{slots.free};
            last = --m_count == 0;
        }
        if (last) delete this;
    }
    // Slots lie one after the other at this alignment, the most a node with
    // its counts asks for (PoolAllocator checks it): 104 bytes take 104.
    static constexpr size_t kSlotAlign = alignof(void*);
    static size_t RoundUp(size_t size) {
        size = std::max(size, sizeof(FreeSlot));
        return (size + kSlotAlign - 1) / kSlotAlign * kSlotAlign;
    }
    // The next page of the block, or of a new block twice the last (from
    // one page up to 64), for `kind`'s slots, so that a fragment of a few
    // nodes takes little and a page of many few blocks. Its header is
    // written as it is reached.
    void NextPage(Kind kind) {
        if (m_page == m_blockEnd) {
            const size_t pages = m_blocks.empty() ? 1 : std::min<size_t>(m_lastPages * 2, BlockStore::kMostPages);
            m_blocks.reserve(m_blocks.size() + 1);
            unsigned char* block = BlockStore::Instance().Take(pages);  // may throw: nothing taken
            m_blocks.push_back(Block{block, pages});
            m_lastPages = pages;
            m_page = block;
            m_blockEnd = block + pages * kPageBytes;
        }
        Slots& slots = m_slots[kind];
        new (m_page) PageHeader{this, kind};
        slots.next = m_page + kHeaderBytes;
        slots.pageEnd = slots.next + (kPageBytes - kHeaderBytes) / slots.size * slots.size;
        m_page += kPageBytes;
    }

    std::atomic_flag m_lock = ATOMIC_FLAG_INIT;
    size_t m_count = 1;  // the maker's
    Slots m_slots[kKinds];
    size_t m_lastPages = 0;
    std::vector<Block> m_blocks;
    unsigned char* m_page = nullptr;      // the block's next page not yet begun
    unsigned char* m_blockEnd = nullptr;
};

void Attributes::Drop(uintptr_t bits) {
    void* held = reinterpret_cast<void*>(bits & ~kFlags);
    if (!held) return;
    if (bits & kTexts) {
        auto* texts = static_cast<Texts*>(held);
        if (!(bits & kPooled)) { delete texts; return; }
        texts->~Texts();
    } else {
        auto* list = static_cast<List*>(held);
        if (!(bits & kPooled)) { delete list; return; }
        list->~List();
    }
    NodePool::Give(held);
}

namespace {

// What std::allocate_shared takes a node's block from: the pool lent by
// NodeMaker::Make on this thread, which a node's counts keep alive through
// the slot they hold. Empty, so that it takes no room beside the counts.
template <class T>
struct PoolAllocator {
    using value_type = T;
    PoolAllocator() = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) {}
    static_assert(alignof(T) <= alignof(void*), "the pool's slots are aligned for pointers only");
    T* allocate(size_t n) {
        NodePool* pool = NodePool::Making();
        if (!pool) throw std::bad_alloc();
        return static_cast<T*>(pool->Take(NodePool::kNodes, n * sizeof(T)));
    }
    void deallocate(T* p, size_t) { NodePool::Give(p); }
    template <class U>
    bool operator==(const PoolAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const PoolAllocator<U>&) const { return false; }
};

// A page is mostly elements, and each byte of a node is fresh memory: a node
// with its counts fills 104 bytes of a pool's slot.
static_assert(sizeof(Node) <= 88, "a node grew");

}  // namespace

NodeMaker::NodeMaker() : m_pool(new NodePool()) {}

NodeMaker::~NodeMaker() { m_pool->Release(); }

std::shared_ptr<Node> NodeMaker::Make(Node::Kind kind) {
    struct Lend {
        NodePool*& slot;
        ~Lend() { slot = nullptr; }
    } lend{NodePool::Making()};
    lend.slot = m_pool;
    return std::allocate_shared<Node>(PoolAllocator<Node>(), kind);
}

std::shared_ptr<Node> NodeMaker::MakeText(std::wstring text, std::wstring raw) {
    std::shared_ptr<Node> node = Make(Node::Kind::Text);
    if (raw == text) raw.clear();
    void* slot = m_pool->Take(NodePool::kTexts, sizeof(Attributes::Texts));
    auto* texts = new (slot) Attributes::Texts{std::move(text), std::move(raw), {}};
    node->attributes.m_bits = reinterpret_cast<uintptr_t>(texts) | Attributes::kTexts | Attributes::kPooled;
    return node;
}

std::shared_ptr<Node> NodeMaker::MakeElement(TagName tag, Attributes::List attributes) {
    std::shared_ptr<Node> node = Make(Node::Kind::Element);
    node->tag = std::move(tag);
    if (attributes.empty()) return node;
    void* slot = m_pool->Take(NodePool::kLists, sizeof(Attributes::List));
    auto* list = new (slot) Attributes::List(std::move(attributes));
    node->attributes.m_bits = reinterpret_cast<uintptr_t>(list) | Attributes::kPooled;
    return node;
}

// ---------------------------------------------------------------------------

void Node::AppendChild(std::shared_ptr<Node> child) {
    child->parent = weak_from_this();
    children.push_back(std::move(child));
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
