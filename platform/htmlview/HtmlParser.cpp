// The tolerant parser: page markup into the node tree (see HtmlTree.h).
//
// Contract: any text parses, in time linear in its length; the result of
// ParseDocument always holds one html element with a head and a body.
//
// Traps:
// - Where an end tag or an implied end (a start tag that closes an open p,
//   li, option or cell) reaches is bounded (kMaxStackScan): a page of many
//   siblings under many open elements must not pay a walk down them per tag.
//   The open elements are indexed by tag for it; ResetStack, Push and PopTo
//   are the only ways the stack changes, and each keeps the index in step.
// - Raw text (script, style, textarea, title, xmp) runs to its own end tag
//   whatever it holds; only textarea and title decode entities in it.
// - Nothing here recurses: the open elements are a vector, whatever the depth.
#include "HtmlTree.h"
#include "HtmlTags.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <unordered_map>
#include <unordered_set>

namespace htmlview {
namespace {

// How far down the stack of open elements an end tag, or a start tag that
// closes an open p, li, option or table cell, reaches for what it closes: an
// end tag whose element lies deeper is ignored, as an unmatched one is. (The
// open elements are indexed by tag, so finding it costs no walk down them.)
constexpr size_t kMaxStackScan = 256;

bool IsNameChar(wchar_t c) {
    return std::iswalnum(c) || c == L':' || c == L'_' || c == L'-' || c == L'.';
}

// Builds the tree from the token stream. In document mode it keeps the
// html/head/body frame; in fragment mode it nests what it is given.
class TreeBuilder {
public:
    explicit TreeBuilder(bool document) : m_document(document) {
        m_root = m_maker.Make(document ? Node::Kind::Document : Node::Kind::Element);
        if (!document) ResetStack({m_root});
    }

    void StartTag(TagName name, Attributes::List attrs, bool selfClosing) {
        const std::wstring& tag = name.Name();
        const unsigned tagClass = name.Classes();
        if (m_document) {
            if (tag == L"html") { EnsureHtml(); Merge(m_html, attrs); return; }
            if (tag == L"head") {
                if (!m_head && !m_body) { EnsureHead(); ResetStack({m_html, m_head}); m_inHead = true; }
                return;
            }
            if (tag == L"body") {
                if (!m_body) StartBody();
                Merge(m_body, attrs);
                return;
            }
            if (!m_body) {
                if (!m_inHead && !(tagClass & kHead)) StartBody();
                else if (!m_inHead) { EnsureHead(); ResetStack({m_html, m_head}); }
            }
        }
        if (tag == L"li") CloseUpTo(L"li", {L"ul", L"ol"});
        if (tag == L"option") CloseUpTo(L"option", {L"select"});
        if (tag == L"td" || tag == L"th") { CloseUpTo(L"td", {L"tr", L"table"}); CloseUpTo(L"th", {L"tr", L"table"}); }
        if (tag == L"tr") CloseUpTo(L"tr", {L"table"});
        if (tagClass & kClosesParagraph) CloseUpTo(L"p", {L"div", L"td", L"li", L"body"});

        auto node = m_maker.MakeElement(std::move(name), std::move(attrs));
        if (selfClosing || (tagClass & kVoid)) {
            Add(std::move(node));
            return;
        }
        Add(node);
        Push(std::move(node));
    }

    void EndTag(const std::wstring& tag) {
        if (m_document) {
            if (tag == L"head") {
                if (m_inHead) { m_inHead = false; ResetStack({m_html}); }
                return;
            }
            if (tag == L"body" || tag == L"html") return;
        }
        const size_t k = Innermost(tag);
        if (k != kNotOpen) PopTo(k);
    }

    // `decoded` empty: the text has nothing to decode (raw is never empty).
    void Text(std::wstring raw, std::wstring decoded) {
        // Text inside an open element of the head (title, script, style)
        // belongs to that element; other text before the body starts it.
        if (m_document && !m_body && (m_stack.empty() || Top() == m_html || Top() == m_head)) {
            bool blank = std::all_of(raw.begin(), raw.end(), IsHtmlSpace);
            if (blank) {
                if (m_inHead) Add(MakeText(std::move(raw), std::move(decoded)));
                return;
            }
            if (!m_inHead) StartBody();
        }
        Add(MakeText(std::move(raw), std::move(decoded)));
    }

    void Comment(const std::wstring& text) {
        auto node = m_maker.Make(Node::Kind::Comment);
        node->SetText(text);
        // Comments met before the body stay in the head, where the page's
        // settings block is looked for.
        if (m_document && !m_body && !m_inHead) { EnsureHead(); m_head->AppendChild(node); return; }
        Add(std::move(node));
    }

    std::shared_ptr<Node> Finish() {
        Settle(m_frame);
        if (m_document) {
            EnsureHead();
            if (!m_body) StartBody();
        }
        return m_root;
    }

private:
    std::shared_ptr<Node> MakeText(std::wstring raw, std::wstring decoded) {
        if (decoded.empty()) return m_maker.MakeText(std::move(raw), std::wstring());
        return m_maker.MakeText(std::move(decoded), std::move(raw));
    }
    static void Merge(const std::shared_ptr<Node>& node, const Attributes::List& attrs) {
        for (const auto& a : attrs)
            if (!node->Attribute(a.first)) node->SetAttribute(a.first, a.second);
    }
    void Add(std::shared_ptr<Node> node) {
        const std::shared_ptr<Node>& top = Top();
        if (m_stack.size() > m_frame) {
            size_t& start = m_childrenAt[m_stack.size() - 1 - m_frame];
            if (start != kDirect) {
                node->parent = top;
                m_children.push_back(std::move(node));
                if (m_children.size() - start < kManyChildren) return;
                // Many: from here on the element's own list, room made for
                // the rest as below.
                TakeChildren(*top, start);
                start = kDirect;
                return;
            }
        }
        Node& parent = *top;
        std::vector<std::shared_ptr<Node>>& children = parent.children;
        if (children.size() == children.capacity() && children.size() >= kManyChildren) {
            const size_t room = std::min(m_markupLeft / 3, m_roomLeft);
            if (room > children.size() / 8) {
                children.reserve(children.size() + room);
                m_roomLeft -= room;
            }
        }
        parent.AppendChild(std::move(node));
    }
    const std::shared_ptr<Node>& Top() {
        if (m_stack.empty()) { EnsureHtml(); ResetStack({m_html}); }
        return m_stack.back();
    }
    void EnsureHtml() {
        if (m_html) return;
        m_html = m_maker.Make(Node::Kind::Element);
        m_html->tag = TagName(L"html");
        m_root->AppendChild(m_html);
        if (m_stack.empty()) ResetStack({m_html});
    }
    void EnsureHead() {
        EnsureHtml();
        if (m_head) return;
        m_head = m_maker.Make(Node::Kind::Element);
        m_head->tag = TagName(L"head");
        m_html->children.insert(m_html->children.begin(), m_head);
        m_head->parent = m_html;
    }
    void StartBody() {
        EnsureHead();
        m_inHead = false;
        m_body = m_maker.Make(Node::Kind::Element);
        m_body->tag = TagName(L"body");
        m_html->AppendChild(m_body);
        ResetStack({m_html, m_body});
    }
    // Closes an open `tag` unless one of `scopes` is open inside it, within
    // the top kMaxStackScan open elements.
    void CloseUpTo(const wchar_t* tag, std::initializer_list<const wchar_t*> scopes) {
        const size_t k = Innermost(tag);
        if (k == kNotOpen) return;
        for (const wchar_t* s : scopes) {
            const size_t scope = Innermost(s);
            if (scope != kNotOpen && scope > k) return;
        }
        PopTo(k);
    }

    // The open elements. The page's frame (the fragment's holder, or html
    // with head or body) lies at the bottom, m_stack[0, m_frame): nothing
    // closes it, and only ResetStack puts it there.
    void ResetStack(std::initializer_list<std::shared_ptr<Node>> frame) {
        Settle(m_frame);
        m_childrenAt.clear();
        m_stack = frame;
        m_frame = m_stack.size();
        m_open.clear();
        m_openOf.clear();
    }
    void Push(std::shared_ptr<Node> node) {
        std::vector<size_t>& positions = m_open[node->tag];
        positions.push_back(m_stack.size());
        m_openOf.push_back(&positions);
        m_childrenAt.push_back(m_children.size());
        m_stack.push_back(std::move(node));
    }
    // Closes m_stack[k] and everything inside it; k is above the frame.
    void PopTo(size_t k) {
        Settle(k);
        for (size_t j = m_stack.size(); j-- > k;) m_openOf[j - m_frame]->pop_back();
        m_openOf.resize(k - m_frame);
        m_childrenAt.resize(k - m_frame);
        m_stack.resize(k);
    }
    // Gives each open element from m_stack[k] up (above the frame) the
    // children gathered for it, innermost first (each one's are then the
    // last of m_children); what they get after goes to their own lists.
    void Settle(size_t k) {
        for (size_t j = m_stack.size(); j-- > std::max(k, m_frame);) {
            size_t& start = m_childrenAt[j - m_frame];
            if (start != kDirect) TakeChildren(*m_stack[j], start);
            start = kDirect;
        }
    }
    // Moves m_children[start, end) to the end of the element's children
    // (their parent already set), in one list of just their number.
    void TakeChildren(Node& element, size_t start) {
        element.children.insert(element.children.end(), std::make_move_iterator(m_children.begin() + start),
                                std::make_move_iterator(m_children.end()));
        m_children.resize(start);
    }
    // The position of the innermost open `tag` above the frame and within
    // the top kMaxStackScan open elements; kNotOpen when there is none.
    static constexpr size_t kNotOpen = SIZE_MAX;
    size_t Innermost(const std::wstring& tag) const {
        auto found = m_open.find(tag);
        if (found == m_open.end() || found->second.empty()) return kNotOpen;
        const size_t k = found->second.back();
        const size_t last = m_stack.size() > kMaxStackScan ? m_stack.size() - kMaxStackScan : 0;
        return k >= last ? k : kNotOpen;
    }

public:
    // Room for `depth` open elements, which each start tag at least three
    // characters long bounds: the open elements' lists doubling as a page
    // nests deeper were fresh memory twice over, while room never reached
    // is never touched.
    void ReserveDepth(size_t depth) {
        m_stack.reserve(m_frame + depth);
        m_openOf.reserve(depth);
        m_childrenAt.reserve(depth);
    }
    // What is left of the markup to read: the tokenizer keeps it up to date.
    size_t m_markupLeft = 0;
    // Room still to be made ahead, in children, for the whole parse: a third
    // of the markup's length, set by the tokenizer. Without it a page of many
    // parents of just over a thousand children each would have each of them
    // make room for the rest of the page (memory the square of the page's
    // size, committed if never touched); once it is spent, lists double.
    size_t m_roomLeft = 0;

private:
    // An element of many children has room made for as many as the rest of
    // the markup can hold (each at least three characters, "<b>"), rather
    // than its list doubling as it fills: on a page of a hundred thousand
    // siblings the doublings were fresh memory twice the list's and its
    // copies, while room never filled is never touched and costs nothing.
    // (It still grows by an eighth at least when the guess falls short:
    // children of text may be shorter.)
    static constexpr size_t kManyChildren = 1024;

    NodeMaker m_maker;  // every node of the tree (nodes outlive it as they need)
    bool m_document;
    bool m_inHead = false;
    std::shared_ptr<Node> m_root, m_html, m_head, m_body;
    std::vector<std::shared_ptr<Node>> m_stack;
    size_t m_frame = 0;
    // Where each tag is open above the frame, innermost last, and for each
    // open element above the frame its tag's list (the map's values stay in
    // place): an end tag, or a start tag that closes an open p, li or cell,
    // finds what it closes without a walk down the open elements, which a
    // page of many siblings under many open elements paid for every tag.
    std::unordered_map<std::wstring, std::vector<size_t>> m_open;
    std::vector<std::vector<size_t>*> m_openOf;
    // The children of the open elements above the frame, gathered here
    // until each element closes and takes its own in one list of just their
    // number: a list doubling as it filled took a heap block per doubling
    // and left up to half of the last unused. An open element's
    // children lie together from m_childrenAt[its position - m_frame] (those
    // of the elements inside it after them), or in its own list once they
    // are many (kDirect).
    static constexpr size_t kDirect = SIZE_MAX;
    std::vector<std::shared_ptr<Node>> m_children;
    std::vector<size_t> m_childrenAt;
};

// Whether an attribute `name` is in `attrs` already (the first of a repeated
// one wins). A tag's few are looked through; past kFewAttributes their names
// are kept in `names` too, so that a tag of many costs linear time.
constexpr size_t kFewAttributes = 16;
bool Repeated(const Attributes::List& attrs, std::unordered_set<std::wstring>& names, const std::wstring& name) {
    if (attrs.size() < kFewAttributes) {
        for (const auto& a : attrs)
            if (a.first == name) return true;
        return false;
    }
    if (names.empty())
        for (const auto& a : attrs) names.insert(a.first);
    return !names.insert(name).second;
}

void Tokenize(const std::wstring& s, TreeBuilder& builder) {
    size_t i = 0;
    const size_t n = s.size();
    builder.m_roomLeft = n / 3;
    builder.ReserveDepth(n / 3);
    auto emitText = [&](size_t from, size_t to) {
        if (to > from) {
            std::wstring raw = s.substr(from, to - from);
            std::wstring decoded = raw.find(L'&') == std::wstring::npos ? std::wstring() : DecodeEntities(raw);
            builder.Text(std::move(raw), std::move(decoded));
        }
    };
    size_t textStart = 0;
    // A start tag's attributes as read, and their names once they are many;
    // kept from tag to tag, so that a tag's list is made once at its size.
    Attributes::List attrs;
    std::unordered_set<std::wstring> names;
    while (i < n) {
        i = s.find(L'<', i);
        if (i == std::wstring::npos) break;
        builder.m_markupLeft = n - i;
        if (s.compare(i, 4, L"<!--") == 0) {
            emitText(textStart, i);
            size_t end = s.find(L"-->", i + 4);
            builder.Comment(s.substr(i + 4, (end == std::wstring::npos ? n : end) - (i + 4)));
            i = end == std::wstring::npos ? n : end + 3;
            textStart = i;
            continue;
        }
        if (i + 1 < n && (s[i + 1] == L'!' || s[i + 1] == L'?')) {
            emitText(textStart, i);
            size_t end = s.find(L'>', i);
            i = end == std::wstring::npos ? n : end + 1;
            textStart = i;
            continue;
        }
        if (i + 2 < n && s[i + 1] == L'/' && std::iswalpha(s[i + 2])) {
            emitText(textStart, i);
            size_t p = i + 2;
            while (p < n && IsNameChar(s[p])) ++p;
            std::wstring tag = ToLower(s.substr(i + 2, p - (i + 2)));
            size_t end = s.find(L'>', p);
            i = end == std::wstring::npos ? n : end + 1;
            textStart = i;
            builder.EndTag(tag);
            continue;
        }
        if (i + 1 < n && std::iswalpha(s[i + 1])) {
            emitText(textStart, i);
            size_t p = i + 1;
            while (p < n && IsNameChar(s[p])) ++p;
            TagName tag(ToLower(s.substr(i + 1, p - (i + 1))));
            attrs.clear();
            if (!names.empty()) names.clear();
            bool selfClosing = false;
            while (p < n && s[p] != L'>') {
                if (IsHtmlSpace(s[p])) { ++p; continue; }
                if (s[p] == L'/') { selfClosing = p + 1 < n && s[p + 1] == L'>'; ++p; continue; }
                size_t nameStart = p;
                while (p < n && !IsHtmlSpace(s[p]) && s[p] != L'=' && s[p] != L'>' && s[p] != L'/') ++p;
                if (p == nameStart) { ++p; continue; }
                std::wstring name = ToLower(s.substr(nameStart, p - nameStart));
                while (p < n && IsHtmlSpace(s[p])) ++p;
                std::wstring value;
                if (p < n && s[p] == L'=') {
                    ++p;
                    while (p < n && IsHtmlSpace(s[p])) ++p;
                    if (p < n && (s[p] == L'"' || s[p] == L'\'')) {
                        wchar_t quote = s[p++];
                        size_t close = s.find(quote, p);
                        if (close == std::wstring::npos) close = n;
                        value = s.substr(p, close - p);
                        p = close < n ? close + 1 : n;
                    } else {
                        size_t start = p;
                        while (p < n && !IsHtmlSpace(s[p]) && s[p] != L'>') ++p;
                        value = s.substr(start, p - start);
                    }
                }
                if (Repeated(attrs, names, name)) continue;
                if (value.find(L'&') != std::wstring::npos) value = DecodeEntities(value);
                attrs.emplace_back(std::move(name), std::move(value));
            }
            i = p < n ? p + 1 : n;
            textStart = i;
            const bool raw = (tag.Classes() & kRawText) && !selfClosing;
            const std::wstring rawTag = raw ? tag.Name() : std::wstring();
            // A tag of many attributes hands its list over as it is: a copy
            // at its size would be as much fresh memory again.
            builder.StartTag(std::move(tag),
                             attrs.size() > kFewAttributes
                                 ? std::move(attrs)
                                 : Attributes::List(std::make_move_iterator(attrs.begin()),
                                                    std::make_move_iterator(attrs.end())),
                             selfClosing);
            if (raw) {
                // Raw text runs to the matching end tag, whatever it holds.
                size_t close = i;
                while (true) {
                    close = s.find(L"</", close);
                    if (close == std::wstring::npos || StartsWithNoCase(s, rawTag.c_str(), close + 2)) break;
                    close += 2;
                }
                if (close == std::wstring::npos) close = n;
                if (close > i) {
                    std::wstring content = s.substr(i, close - i);
                    bool plain = rawTag == L"script" || rawTag == L"style" || rawTag == L"xmp" ||
                                 content.find(L'&') == std::wstring::npos;
                    std::wstring decoded = plain ? std::wstring() : DecodeEntities(content);
                    builder.Text(std::move(content), std::move(decoded));
                }
                builder.EndTag(rawTag);
                size_t end = close < n ? s.find(L'>', close) : std::wstring::npos;
                i = end == std::wstring::npos ? n : end + 1;
                textStart = i;
            }
            continue;
        }
        ++i;  // a lone '<' is text
    }
    emitText(textStart, n);
}

}  // namespace

std::shared_ptr<Node> ParseDocument(const std::wstring& markup) {
    TreeBuilder builder(true);
    Tokenize(markup, builder);
    return builder.Finish();
}

std::vector<std::shared_ptr<Node>> ParseFragment(const std::wstring& markup) {
    TreeBuilder builder(false);
    Tokenize(markup, builder);
    auto holder = builder.Finish();
    std::vector<std::shared_ptr<Node>> nodes = holder->children;
    holder->ReplaceChildren({});
    return nodes;
}

std::wstring DecodeEntities(const std::wstring& text) {
    size_t i = text.find(L'&');
    if (i == std::wstring::npos) return text;
    std::wstring out;
    out.reserve(text.size());
    out.append(text, 0, i);
    for (; i < text.size(); ++i) {
        if (text[i] != L'&') {
            // Up to the next entity in one piece.
            size_t next = text.find(L'&', i);
            if (next == std::wstring::npos) next = text.size();
            out.append(text, i, next - i);
            i = next - 1;
            continue;
        }
        // A name is at most 10 characters: the search for its end stops
        // there, so a run of '&' without ';' costs linear time.
        const size_t limit = std::min(text.size(), i + 11);
        size_t semi = i + 1;
        while (semi < limit && text[semi] != L';') ++semi;
        if (semi >= limit) { out += text[i]; continue; }
        std::wstring name = text.substr(i + 1, semi - i - 1);
        wchar_t c = 0;
        if (name == L"lt") c = L'<';
        else if (name == L"gt") c = L'>';
        else if (name == L"amp") c = L'&';
        else if (name == L"quot") c = L'"';
        else if (name == L"apos") c = L'\'';
        else if (name == L"nbsp") c = 0xA0;
        else if (name.size() > 1 && name[0] == L'#') {
            bool hex = name[1] == L'x' || name[1] == L'X';
            unsigned long v = std::wcstoul(name.c_str() + (hex ? 2 : 1), nullptr, hex ? 16 : 10);
            if (v > 0 && v < 0x10000) c = static_cast<wchar_t>(v);
        }
        if (!c) { out += text[i]; continue; }
        out += c;
        i = semi;
    }
    return out;
}

}  // namespace htmlview
