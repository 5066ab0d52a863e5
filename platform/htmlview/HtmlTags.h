// What the parser and the serialiser know of a tag: whether it has content,
// whether its content is raw text, whether it belongs in the head, whether its
// start tag closes an open paragraph. Shared by HtmlParser.cpp (which builds
// the tree) and HtmlTree.cpp (which prints it back), so that what one reads
// the other writes.
#pragma once

#include <string>
#include <unordered_map>

namespace htmlview {

enum TagClass : unsigned {
    kVoid = 1,             // has no end tag and no content
    kRawText = 2,          // its content runs to its end tag, whatever it holds
    kHead = 4,             // belongs in the head
    kClosesParagraph = 8,  // its start tag closes an open paragraph
};

// The classes of a lower-case tag name, looked up once per tag: every start
// tag of a page passes here.
inline unsigned ClassOf(const std::wstring& tag) {
    static const std::unordered_map<std::wstring, unsigned> classes = [] {
        std::unordered_map<std::wstring, unsigned> table;
        for (const wchar_t* t : {L"area", L"base", L"br", L"col", L"embed", L"hr", L"img", L"input", L"link",
                                 L"meta", L"param", L"source", L"track", L"wbr"})
            table[t] |= kVoid;
        for (const wchar_t* t : {L"script", L"style", L"textarea", L"title", L"xmp"}) table[t] |= kRawText;
        for (const wchar_t* t : {L"title", L"meta", L"link", L"style", L"script", L"base"}) table[t] |= kHead;
        for (const wchar_t* t : {L"p", L"div", L"ul", L"ol", L"dl", L"table", L"h1", L"h2", L"h3", L"h4", L"h5",
                                 L"h6", L"pre", L"form", L"blockquote", L"hr"})
            table[t] |= kClosesParagraph;
        return table;
    }();
    auto found = classes.find(tag);
    return found == classes.end() ? 0 : found->second;
}

inline bool IsVoidTag(const std::wstring& tag) { return (ClassOf(tag) & kVoid) != 0; }

}  // namespace htmlview
