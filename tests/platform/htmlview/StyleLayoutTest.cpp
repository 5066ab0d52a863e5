// Tests of the control stand-in's style and layout on their own: the
// cascade and the selectors, and the boxes of block and inline flow, with
// images and form controls sized by a fake.
#include "Address.h"
#include "Layout.h"
#include "Style.h"

#include "GdiObjects.h"
#include "LinearScaling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

namespace {

using namespace htmlview;

const Node* FindId(const Node& root, const std::wstring& id) {
    std::vector<const Node*> stack{&root};
    while (!stack.empty()) {
        const Node* node = stack.back();
        stack.pop_back();
        const std::wstring* own = node->Attribute(L"id");
        if (own && *own == id) return node;
        for (const auto& child : node->children) stack.push_back(child.get());
    }
    return nullptr;
}

// Styles the elements under `document` by sharing, in document order and
// without recursing, as the layout does: each element's shared style is
// computed from its parent's. `visit(element, id, carried)` sees the element,
// its shared style's id and what `visit` returned for its parent (`root` for
// the document's children); what it returns is carried to the element's
// children.
template <class TCarried, class TVisit>
void WalkSharingStyles(const Node& document, StyleSharing& sharing, TCarried root, TVisit visit) {
    struct Frame {
        const Node* node;
        size_t next;
        StyleSharing::Id id;
        TCarried carried;
    };
    std::vector<Frame> frames;
    frames.push_back(Frame{&document, 0, sharing.Intern(ComputedStyle()), std::move(root)});
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.next >= top.node->children.size()) {
            frames.pop_back();
            continue;
        }
        const Node& child = *top.node->children[top.next++];
        if (!child.IsElement()) continue;
        const StyleSharing::Id id = sharing.Compute(child, top.id);
        // Computed before the push, which may move `top`.
        TCarried carried = visit(child, id, top.carried);
        frames.push_back(Frame{&child, 0, id, std::move(carried)});
    }
}
// What a walk carries when it carries nothing.
struct Nothing {};

// The computed style of `element` as the layout computes it: from the root down.
ComputedStyle StyleOf(const StyleSheets& sheets, const Node& element) {
    std::vector<const Node*> chain;
    for (const Node* node = &element; node && node->IsElement(); node = node->parent.lock().get()) chain.push_back(node);
    ComputedStyle style;
    for (auto node = chain.rbegin(); node != chain.rend(); ++node) style = sheets.Compute(**node, style);
    return style;
}

TEST(StyleTest, CascadeAndSelectors) {
    enum class Field { Color, Background, FontSize, Bold, Underline, Align, Display, MarginTop, MarginLeft, PaddingTop,
                       PaddingTopPercent, Image, Repeat };
    struct Case {
        const wchar_t* sheet;
        const wchar_t* body;
        Field field;
        long long expected;
        const wchar_t* image = nullptr;
    };
    const long long none = static_cast<long long>(kNoColor);
    const Case cases[] = {
        // 0: selectors
        {L"p {color: #ff0000}", L"<p id=t>x</p>", Field::Color, RGB(255, 0, 0)},
        {L".a {color: #00ff00}", L"<p id=t class='b a'>x</p>", Field::Color, RGB(0, 255, 0)},
        {L"#t {color: blue} .a {color: red}", L"<p id=t class=a>x</p>", Field::Color, RGB(0, 0, 255)},
        {L".a {color: #111111} .b {color: #222222}", L"<p id=t class='b a'>x</p>", Field::Color, RGB(0x22, 0x22, 0x22)},
        {L"div span {font-weight: bold}", L"<div><p><span id=t>x</span></p></div>", Field::Bold, 1},
        // 5
        {L"ul span {font-weight: bold}", L"<div><p><span id=t>x</span></p></div>", Field::Bold, 0},
        {L"div p.a#t {font-size: 20px}", L"<div><p id=t class=a>x</p></div>", Field::FontSize, 20},
        {L"div p.b#t {font-size: 20px}", L"<div><p id=t class=a>x</p></div>", Field::FontSize, 13},
        {L"h1, .x, #t {text-align: center}", L"<p id=t>x</p>", Field::Align, static_cast<long long>(TextAlign::Center)},
        {L"#t {color: #ff0000}", L"<p id=t style='color: #00ff00'>x</p>", Field::Color, RGB(0, 255, 0)},
        // 10: inheritance
        {L"div {color: #123456; font-size: 15px}", L"<div><p><span id=t>x</span></p></div>", Field::Color,
         RGB(0x12, 0x34, 0x56)},
        {L"div {color: #123456; font-size: 15px}", L"<div><p><span id=t>x</span></p></div>", Field::FontSize, 15},
        {L"div {background-color: #ff0000}", L"<div><span id=t>x</span></div>", Field::Background, none},
        {L"div {font-size: 10px} #t {font-size: 2em}", L"<div><p id=t>x</p></div>", Field::FontSize, 20},
        {L".c {text-align: right}", L"<div class=c><p><span id=t>x</span></p></div>", Field::Align,
         static_cast<long long>(TextAlign::Right)},
        // 15: lengths and backgrounds
        {L"#t {margin: 1px 2px 3px 4px}", L"<p id=t>x</p>", Field::MarginLeft, 4},
        {L"#t {margin: 1px 2px 3px 4px}", L"<p id=t>x</p>", Field::MarginTop, 1},
        {L"#t {margin: 5px; margin-top: -7px}", L"<p id=t>x</p>", Field::MarginTop, -7},
        {L"#t {padding-top: 10%}", L"<p id=t>x</p>", Field::PaddingTopPercent, 10},
        {L"#t {padding: 3em}", L"<p id=t>x</p>", Field::PaddingTop, 0},
        // 20
        {L"#t {background: #33AADC url(./a.gif) repeat-x}", L"<p id=t>x</p>", Field::Background, RGB(0x33, 0xAA, 0xDC)},
        {L"#t {background: #33AADC url(./a.gif) repeat-x}", L"<p id=t>x</p>", Field::Image, 0, L"./a.gif"},
        {L"#t {background: #33AADC url(./a.gif) repeat-x}", L"<p id=t>x</p>", Field::Repeat,
         static_cast<long long>(BackgroundRepeat::RepeatX)},
        {L"#t {background-image: url('b.png'); background-repeat: no-repeat}", L"<p id=t>x</p>", Field::Repeat,
         static_cast<long long>(BackgroundRepeat::NoRepeat)},
        {L"#t {display: none}", L"<p id=t>x</p>", Field::Display, static_cast<long long>(Display::None)},
        // 25: the user agent's defaults and the markup's attributes
        {L"", L"<div id=t>x</div>", Field::Display, static_cast<long long>(Display::Block)},
        {L"", L"<span id=t>x</span>", Field::Display, static_cast<long long>(Display::Inline)},
        {L"", L"<b id=t>x</b>", Field::Bold, 1},
        {L"", L"<a id=t href=x>x</a>", Field::Underline, 1},
        {L"a {text-decoration: none}", L"<a id=t href=x>x</a>", Field::Underline, 0},
        // 30
        {L"", L"<a id=t href=x>x</a>", Field::Color, RGB(0, 0, 238)},
        {L"", L"<div id=t bgcolor=#00ff00>x</div>", Field::Background, RGB(0, 255, 0)},
        {L"#t {background-color: #0000ff}", L"<div id=t bgcolor=#00ff00>x</div>", Field::Background, RGB(0, 0, 255)},
        {L"", L"<p id=t>x</p>", Field::MarginTop, 12},
        {L"", L"<h1 id=t>x</h1>", Field::FontSize, 26},
        // 35: what is not known is skipped, and its neighbours kept
        {L"p > span, #t {color: #ff0000}", L"<p id=t>x</p>", Field::Color, RGB(255, 0, 0)},
        {L"#t:hover {color: #00ff00} #t {font-size: 9px}", L"<p id=t>x</p>", Field::Color, RGB(0, 0, 0)},
        {L"#t {float: left; color: #ff0000; position: absolute}", L"<p id=t>x</p>", Field::Color, RGB(255, 0, 0)},
        {L"@media print { #t {color: #ff0000} } #t {font-size: 18px}", L"<p id=t>x</p>", Field::Color, RGB(0, 0, 0)},
        {L"@media print { #t {color: #ff0000} } #t {font-size: 18px}", L"<p id=t>x</p>", Field::FontSize, 18},
        // 40
        {L"/* #t {color: #ff0000} */ #t {font-weight: bold}", L"<p id=t>x</p>", Field::Bold, 1},
        {L"#t {font-size: 18px} p {color", L"<p id=t>x</p>", Field::FontSize, 18},
        {L"#t {color: nonsense; font-size: huge}", L"<p id=t>x</p>", Field::Color, RGB(0, 0, 0)},
        {L"}}} #t {font-weight: 700}", L"<p id=t>x</p>", Field::Bold, 1},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        auto document = ParseDocument(std::wstring(L"<html><body style='font-size: 13px'>") + c.body + L"</body></html>");
        const Node* element = FindId(*document, L"t");
        ASSERT_NE(element, nullptr) << "row " << i;
        StyleSheets sheets;
        sheets.Add(c.sheet);
        ComputedStyle style = StyleOf(sheets, *element);
        long long actual = 0;
        switch (c.field) {
        case Field::Color: actual = style.color; break;
        case Field::Background: actual = style.background; break;
        case Field::FontSize: actual = style.fontSize; break;
        case Field::Bold: actual = style.bold; break;
        case Field::Underline: actual = style.underline; break;
        case Field::Align: actual = static_cast<long long>(style.align); break;
        case Field::Display: actual = static_cast<long long>(style.display); break;
        case Field::MarginTop: actual = style.margin[0].percent ? -1000 : style.margin[0].value; break;
        case Field::MarginLeft: actual = style.margin[3].percent ? -1000 : style.margin[3].value; break;
        case Field::PaddingTop: actual = style.padding[0].percent ? -1000 : style.padding[0].value; break;
        case Field::PaddingTopPercent: actual = style.padding[0].percent ? style.padding[0].value : -1000; break;
        case Field::Image: EXPECT_EQ(style.backgroundImage, c.image) << "row " << i; continue;
        case Field::Repeat: actual = static_cast<long long>(style.backgroundRepeat); break;
        }
        EXPECT_EQ(actual, c.expected) << "row " << i << ": " << std::string(c.sheet, c.sheet + wcslen(c.sheet));
    }
}

// Descendant selectors checked against the ancestors' keys first: every
// element's style is the one the walk up its ancestors alone gives, for
// selectors that match, that match only some ancestors' keys, and that match
// none (a filter that said "no" for a key that is there would differ here).
TEST(StyleTest, TheAncestorFilterChangesNoStyle) {
    const struct {
        const wchar_t* sheet;
        const wchar_t* body;
    } rows[] = {
        {L"div span {color: #010203} .a .b {font-size: 20px} #x p {font-weight: bold} .q .r .s {margin-left: 3px}",
         L"<div id=x class='a\tq'><p class='b  r'>one <span class=s>two</span></p></div><span class=b>three</span>"},
        {L"ul .a {color: red} ol .a {color: blue} .z .a {color: green} li.a .a {text-align: right}",
         L"<ol><li class=a><ul><li class='a a'>x<p class=a>y</p></li></ul></li></ol><p class=a>z</p>"},
        {L"#one #two span {color: #112233} .x.y span {font-size: 9px} div.x span {text-decoration: underline}",
         L"<div id=one class='y x'><div id=two><span id=t>a</span></div></div><div class=x><span>b</span></div>"},
        {L"body div p span b {color: #445566} html b {font-size: 15px} * b {font-weight: normal} .none b {color: red}",
         L"<div><p><span><b>deep</b></span></p></div><b>shallow</b>"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        StyleSheets sheets;
        sheets.Add(rows[i].sheet);
        ASSERT_TRUE(sheets.LooksAtAncestors()) << "row " << i;
        auto document = ParseDocument(std::wstring(L"<html><body>") + rows[i].body + L"</body></html>");
        // The walk of the layout: an element's style from its parent's, its
        // ancestors pushed on the way down.
        struct Frame {
            const Node* node;
            size_t next;
            ComputedStyle style;
        };
        AncestorFilter ancestors;
        std::vector<Frame> frames{{document.get(), 0, ComputedStyle()}};
        size_t elements = 0;
        while (!frames.empty()) {
            Frame& top = frames.back();
            if (top.next >= top.node->children.size()) {
                if (top.node->IsElement()) ancestors.Pop(*top.node);
                frames.pop_back();
                continue;
            }
            const Node& child = *top.node->children[top.next++];
            if (!child.IsElement()) continue;
            const ComputedStyle filtered = sheets.Compute(child, top.style, nullptr, &ancestors);
            EXPECT_TRUE(SameStyle(filtered, sheets.Compute(child, top.style)))
                << "row " << i << ", element " << elements << " <" << std::string(child.tag.begin(), child.tag.end())
                << ">";
            ++elements;
            ancestors.Push(child);
            frames.push_back(Frame{&child, 0, filtered});
        }
        EXPECT_GT(elements, 4u) << "row " << i;
    }
    // What it holds: the keys of what was pushed, until it is popped.
    auto page = ParseDocument(L"<div id=d class='a b'>x</div>");
    const Node* div = FindId(*page, L"d");
    ASSERT_NE(div, nullptr);
    AncestorFilter filter;
    const unsigned keys[] = {AncestorFilter::KeyHash(L't', L"div", 3), AncestorFilter::KeyHash(L'#', L"d", 1),
                             AncestorFilter::KeyHash(L'.', L"a", 1), AncestorFilter::KeyHash(L'.', L"b", 1)};
    filter.Push(*div);
    for (size_t k = 0; k < std::size(keys); ++k) EXPECT_TRUE(filter.MayHold(keys[k])) << "key " << k;
    filter.Pop(*div);
    for (size_t k = 0; k < std::size(keys); ++k) EXPECT_FALSE(filter.MayHold(keys[k])) << "key " << k << " after Pop";
}

// Styles shared between elements: every element's shared style is the one
// the cascade computes for it on its own, for siblings and cousins that
// differ in each attribute the cascade reads (a key without it would hand
// one the other's style), under sheets with and without descendant
// selectors (with them, elements of equal parents' styles under different
// parents differ), with inline styles, `inherit` and `em`; and sharing
// happens where it may.
TEST(StyleTest, SharedStylesAreWhatTheCascadeComputes) {
    const struct {
        const wchar_t* sheet;
        const wchar_t* body;
        size_t minShared;  // at least this many elements styled by sharing
    } rows[] = {
        {L".a p {color: #010203} p {margin: 1em 2px}",
         L"<div class=a><p>x</p><p>y</p></div><div><p>z</p><p>w</p></div>", 2},
        {L"p {font-size: 1.5em} .x {font-weight: bold} #i {text-decoration: underline}",
         L"<p>a</p><p class=x>b</p><p>c</p><p id=i>d</p><p class=x>e</p><p align=center>f</p><p align=right>g</p>"
         L"<p align=center>h</p>", 3},
        {L"a {text-align: right}",
         L"<a>one</a><a href=x>two</a><a>three</a><a href=y>four</a><font color=red>r</font><font>n</font>"
         L"<font color=red>r</font><td bgcolor=#00ff00>c</td><td>d</td><td bgcolor=#00ff00>e</td>", 3},
        {L"b {color: inherit; font-size: 120%}",
         L"<b><b><b><b><b>deep</b></b></b></b></b><p style='color: red'>s</p><p style='color: red'>s</p><p>t</p>", 0},
        {L"", L"<ul><li>one<li>two<li>three</ul><ol><li>four<li>five</ol><hr><hr><hr>", 5},
        {L"div div {padding: 3px} span {background: #123456}",
         L"<div><div><span>a</span><span>b</span></div><div><span>c</span></div></div><div><span>d</span></div>", 2},
        // Ids and classes no selector names are left out of what is shared
        // by, those a selector names are not, whichever comes first.
        {L"#named {color: #0a0b0c} .k {font-weight: bold}",
         L"<p id=one>a</p><p id=two>b</p><p id=named>c</p><p id=three>d</p><p class='zz k'>e</p><p class='zz yy'>f</p>"
         L"<p class=yy>g</p><p class=k>h</p><p class='yy k'>i</p><p id=named class=yy>j</p>", 4},
        // A link is one by having an address, whichever it is.
        {L"a {font-weight: bold}", L"<a href=one>1</a><a href=two>2</a><a>3</a><a href=''>4</a><a>5</a>", 3},
        // Tags the control does not know: each element holds its own copy of
        // the name, and elements of one name share all the same.
        {L"x-a {font-weight: bold}", L"<x-a>1</x-a><x-b>2</x-b><x-a>3</x-a><x-b>4</x-b><x-a><x-b>5</x-b></x-a>", 2},
        // Named ids and classes of ancestors, with descendant selectors.
        {L"#top p {color: #010101} .in p {margin: 2px} .in {padding: 1px}",
         L"<div id=top><p>a</p></div><div id=other><p>b</p></div><div class='in x'><p>c</p></div>"
         L"<div class=x><p>d</p></div><div class='x in'><p>e</p></div>", 1},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        StyleSheets sheets;
        sheets.Add(rows[i].sheet);
        auto document = ParseDocument(std::wstring(L"<html><body>") + rows[i].body + L"</body></html>");
        StyleSharing sharing(sheets);
        size_t elements = 0;
        // Each element carries the style the cascade computes for it on its own.
        WalkSharingStyles(*document, sharing, ComputedStyle(),
                          [&](const Node& child, StyleSharing::Id id, const ComputedStyle& parentOwn) {
                              const ComputedStyle own = sheets.Compute(child, parentOwn);
                              EXPECT_TRUE(SameStyle(sharing.Style(id), own))
                                  << "row " << i << ", element " << elements << " <"
                                  << std::string(child.tag.begin(), child.tag.end()) << ">";
                              ++elements;
                              return own;
                          });
        EXPECT_GE(sharing.SharedCount(), rows[i].minShared) << "row " << i << " of " << elements << " elements";
    }
}

// The selector parser on its own: what it reads, what it refuses, the
// specificity and the key a rule is filed under.
TEST(StyleTest, SelectorsParseIntoCompoundsOrAreRefused) {
    const struct {
        const wchar_t* text;
        bool known;
        size_t compounds;
        unsigned specificity;
        const wchar_t* key;
        size_t ancestorKeys;
    } rows[] = {
        {L"p", true, 1, 0x000001, L"p", 0},
        {L"DIV", true, 1, 0x000001, L"div", 0},
        {L"*", true, 1, 0x000000, L"*", 0},
        {L".a.b", true, 1, 0x000200, L".a", 0},
        {L"#x", true, 1, 0x010000, L"#x", 0},
        {L"div#x.a", true, 1, 0x010101, L"#x", 0},
        {L"ul li a", true, 3, 0x000003, L"a", 2},
        {L"#m .n\tspan", true, 3, 0x010101, L"span", 2},
        {L"div.a p.b", true, 2, 0x000202, L".b", 2},
        {L"a > b", false, 0, 0, L"", 0},
        {L"a + b", false, 0, 0, L"", 0},
        {L"a ~ b", false, 0, 0, L"", 0},
        {L"a[href]", false, 0, 0, L"", 0},
        {L"a:hover", false, 0, 0, L"", 0},
        {L"p.", false, 0, 0, L"", 0},
        {L"#", false, 0, 0, L"", 0},
        {L"", false, 0, 0, L"", 0},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        Selector selector;
        selector.specificity = 0xdeadbeef;
        const bool known = ParseSelector(rows[i].text, &selector);
        EXPECT_EQ(known, rows[i].known) << "row " << i;
        if (!known) {
            EXPECT_EQ(selector.specificity, 0xdeadbeefu) << "row " << i << ": a refused selector is left as it was";
            continue;
        }
        EXPECT_EQ(selector.chain.size(), rows[i].compounds) << "row " << i;
        EXPECT_EQ(selector.specificity, rows[i].specificity) << "row " << i;
        EXPECT_TRUE(selector.Key() == rows[i].key) << "row " << i;
        EXPECT_EQ(selector.ancestorKeys.size(), rows[i].ancestorKeys) << "row " << i;
    }
}

TEST(StyleTest, PageSheetsInDocumentOrderSkipOnesThatDidNotCome) {
    auto document = ParseDocument(
        L"<html><head><style>#t {color: #ff0000; font-size: 20px}</style>"
        L"<link rel=stylesheet href='a.css'><link rel=stylesheet href='missing.css'>"
        L"<link rel=icon href='b.css'></head><body><p id=t>x</p></body></html>");
    std::map<std::wstring, std::wstring> fetched = {{L"http://h/d/a.css", L"#t {color: #00ff00}"},
                                                    {L"http://h/d/b.css", L"#t {font-size: 30px}"}};
    EXPECT_EQ(LinkedSheets(document, L"http://h/d/page.htm"),
              (std::vector<std::wstring>{L"http://h/d/a.css", L"http://h/d/missing.css"}));
    StyleSheets sheets;
    CollectSheets(*document, L"http://h/d/page.htm", fetched, sheets);
    ComputedStyle style = StyleOf(sheets, *FindId(*document, L"t"));
    EXPECT_EQ(style.color, RGB(0, 255, 0)) << "the linked sheet comes after the style element";
    EXPECT_EQ(style.fontSize, 20) << "only stylesheet links count";

    // Collected again (every layout does), the sheets follow what changed:
    // a style element's text, a sheet that came late, one that went.
    Node* styleText = document->children[0]->children[0]->children[0]->children[0].get();
    ASSERT_EQ(styleText->kind, Node::Kind::Text);
    const struct {
        const wchar_t* styleText;
        const wchar_t* sheetAddress;  // fetched as "#t {margin-left: 7px}"
        COLORREF color;
        int fontSize;
        int marginLeft;
    } rows[] = {
        {L"#t {color: #ff0000; font-size: 20px}", nullptr, RGB(0, 255, 0), 20, 0},
        {L"#t {color: #ff0000; font-size: 20px}", nullptr, RGB(0, 255, 0), 20, 0},
        {L"#t {font-size: 21px}", nullptr, RGB(0, 255, 0), 21, 0},
        {L"#t {font-size: 21px}", L"http://h/d/missing.css", RGB(0, 255, 0), 21, 7},
        {L"#t {font-size: 21px}", L"http://h/d/missing.css", RGB(0, 255, 0), 21, 7},
        {L"#t {font-size: 22px}", nullptr, RGB(0, 255, 0), 22, 0},
        {L"", nullptr, RGB(0, 255, 0), 13, 0},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        styleText->SetText(rows[i].styleText);
        std::map<std::wstring, std::wstring> now = fetched;
        if (rows[i].sheetAddress) now[rows[i].sheetAddress] = L"#t {margin-left: 7px}";
        CollectSheets(*document, L"http://h/d/page.htm", now, sheets);
        style = StyleOf(sheets, *FindId(*document, L"t"));
        EXPECT_EQ(style.color, rows[i].color) << "row " << i;
        EXPECT_EQ(style.fontSize, rows[i].fontSize) << "row " << i;
        EXPECT_EQ(style.margin[3].value, rows[i].marginLeft) << "row " << i;
    }
}

// Images and form controls: an img gets its width and height attributes
// (20 x 20 without), unless its class is "failed"; inputs are 50 x 30.
class FakeSizes : public ReplacedSizes {
public:
    bool SizeOf(const Node& element, SIZE* size) override {
        if (element.tag == L"img") {
            const std::wstring* cls = element.Attribute(L"class");
            if (cls && *cls == L"failed") return false;
            const std::wstring* w = element.Attribute(L"width");
            const std::wstring* h = element.Attribute(L"height");
            *size = SIZE{w ? _wtoi(w->c_str()) : 20, h ? _wtoi(h->c_str()) : 20};
            return true;
        }
        if (element.tag == L"input") {
            *size = SIZE{50, 30};
            return true;
        }
        return false;
    }
};

class LayoutTest : public ::testing::Test {
protected:
    void Lay(const std::wstring& body, int width, const std::wstring& sheet = L"") {
        m_document = ParseDocument(L"<html><body>" + body + L"</body></html>");
        m_sheets.Clear();
        m_sheets.Add(L"body {margin: 0} p {margin: 0} " + sheet);
        m_layout.Build(*m_document, m_sheets, width, m_sizes);
    }
    RECT Bounds(const wchar_t* id) {
        RECT rect = {-1, -1, -1, -1};
        const Node* node = FindId(*m_document, id);
        EXPECT_NE(node, nullptr) << "no element " << std::string(id, id + wcslen(id));
        EXPECT_TRUE(m_layout.BoundsOf(node, &rect)) << "no box for " << std::string(id, id + wcslen(id));
        return rect;
    }
    std::wstring IdAt(int x, int y) {
        Node* node = m_layout.ElementAt(POINT{x, y});
        if (!node) return L"(none)";
        const std::wstring* id = node->Attribute(L"id");
        return id ? *id : L"<" + node->tag + L">";
    }
    std::shared_ptr<Node> m_document;
    StyleSheets m_sheets;
    FakeSizes m_sizes;
    PageLayout m_layout;
};

TEST_F(LayoutTest, WordsWrapInANarrowWidth) {
    const wchar_t* text = L"<p id=t>alpha beta gamma delta epsilon zeta eta theta iota kappa</p>";
    Lay(text, 2000);
    RECT wide = Bounds(L"t");
    Lay(text, 60);
    RECT narrow = Bounds(L"t");
    int lineHeight = wide.bottom - wide.top;
    EXPECT_GT(lineHeight, 5);
    EXPECT_GE(narrow.bottom - narrow.top, 5 * lineHeight) << "ten words in 60 pixels take five lines or more";
    // The text's own runs stay inside the width (each word is short enough,
    // and a line's last space takes no room).
    for (const PaintItem& item : m_layout.Items()) {
        if (item.kind != PaintItem::Kind::Text) continue;
        EXPECT_LE(item.rect.right, 60) << "a run past the width";
    }
}

TEST_F(LayoutTest, DisplayNoneHasNoBoxAndTakesNoRoom) {
    Lay(L"<div id=a style='display: none'>hidden <span id=b>too</span></div><div id=c>shown</div>", 200);
    const Node* a = FindId(*m_document, L"a");
    const Node* b = FindId(*m_document, L"b");
    RECT rect = {7, 7, 7, 7};
    EXPECT_FALSE(m_layout.BoundsOf(a, &rect));
    EXPECT_FALSE(m_layout.BoundsOf(b, &rect));
    EXPECT_EQ(rect.left, 7) << "untouched when there is no box";
    EXPECT_EQ(Bounds(L"c").top, 0) << "the hidden block takes no room";
    EXPECT_FALSE(m_layout.BoundsOf(nullptr, &rect));
}

TEST_F(LayoutTest, LineBreaksStartNewLines) {
    Lay(L"<span id=one>a b</span><br><span id=two>a<br>b</span><br><br><span id=three>c</span>", 500);
    RECT one = Bounds(L"one"), two = Bounds(L"two"), three = Bounds(L"three");
    int line = one.bottom - one.top;
    EXPECT_EQ(two.top, one.bottom) << "after the first line";
    EXPECT_EQ(two.bottom - two.top, 2 * line) << "the break inside makes two lines";
    EXPECT_EQ(three.top, two.bottom + line) << "two breaks in a row leave an empty line";
}

TEST_F(LayoutTest, ATallPageIsTallerThanTheView) {
    std::wstring body;
    for (int i = 0; i < 100; ++i) body += L"<p>line " + std::to_wstring(i) + L"</p>";
    Lay(body + L"<p id=last>end</p>", 240);
    EXPECT_GT(m_layout.ContentHeight(), 100 * 10);
    EXPECT_EQ(m_layout.ContentHeight(), Bounds(L"last").bottom);
}

// Laid out within a height, a page at most that high is laid out whole, as
// Build lays it out (its styles kept for a second build); one higher is
// refused, and a tall one stops after its first screen, its styles given up.
TEST(LayoutWithinTest, APageWithinTheHeightIsWholeAndATallOneStopsAfterItsFirstScreen) {
    const wchar_t* pages[] = {
        L"<p>one</p>",
        L"<div style='padding: 10px'><p>words that wrap in a narrow width, and more of them</p>"
        L"<img width=30 height=40> <input></div><p style='margin: 20px'>after</p>",
        L"<h1>title</h1><p>a line<br>and another</p><div style='margin-top: 30px; padding-bottom: 7px'>x</div>",
    };
    FakeSizes sizes;
    for (size_t i = 0; i < std::size(pages); ++i) {
        auto document = ParseDocument(std::wstring(L"<html><body>") + pages[i] + L"</body></html>");
        StyleSheets sheets;
        PageLayout whole;
        whole.Build(*document, sheets, 120, sizes);
        const int height = whole.ContentHeight();
        ASSERT_GT(height, 0) << "page " << i;
        PageLayout within;
        LayoutStyles styles;
        EXPECT_TRUE(within.BuildWithin(*document, sheets, 120, sizes, height, &styles)) << "page " << i;
        EXPECT_EQ(within.ContentHeight(), height) << "page " << i;
        ASSERT_EQ(within.Items().size(), whole.Items().size()) << "page " << i;
        for (size_t k = 0; k < whole.Items().size(); ++k) {
            const RECT& a = whole.Items()[k].rect;
            const RECT& b = within.Items()[k].rect;
            EXPECT_TRUE(EqualRect(&a, &b)) << "page " << i << ", item " << k;
        }
        EXPECT_FALSE(styles.ofElement.empty()) << "page " << i << ": the styles of a whole layout are kept";
        EXPECT_FALSE(within.BuildWithin(*document, sheets, 120, sizes, height - 1)) << "page " << i;
    }

    std::wstring tall = L"<html><body>";
    for (int k = 0; k < 1000; ++k) tall += L"<p>paragraph " + std::to_wstring(k) + L"</p>";
    tall += L"<p id=last>last</p></body></html>";
    auto document = ParseDocument(tall);
    StyleSheets sheets;
    PageLayout layout;
    LayoutStyles styles;
    EXPECT_FALSE(layout.BuildWithin(*document, sheets, 240, sizes, 100, &styles));
    EXPECT_FALSE(layout.BoundsOf(FindId(*document, L"last"), nullptr)) << "laid out to its end";
    EXPECT_LT(layout.Items().size(), 40u) << "laid out past its first screen";
    EXPECT_TRUE(styles.ofElement.empty()) << "a part of the styles, which a second build would misread";
    layout.Build(*document, sheets, 240, sizes, &styles);
    EXPECT_TRUE(layout.BoundsOf(FindId(*document, L"last"), nullptr)) << "built again, whole";
}

// BoundsOf finds each element's own boxes, whatever the page's size, and
// nothing for a node the layout did not lay out: one of another tree, or of
// the page laid out before.
TEST_F(LayoutTest, EachElementsBoundsAreItsOwnAndOtherNodesHaveNone) {
    const size_t counts[] = {1, 2, 3, 17, 700};
    for (size_t i = 0; i < std::size(counts); ++i) {
        std::wstring body;
        for (size_t k = 0; k < counts[i]; ++k) body += L"<p id=p" + std::to_wstring(k) + L">x</p>";
        Lay(body, 240);
        const RECT first = Bounds(L"p0");
        const LONG line = first.bottom - first.top;
        ASSERT_GT(line, 0) << "row " << i;
        for (size_t k = 0; k < counts[i]; ++k) {
            const std::wstring id = L"p" + std::to_wstring(k);
            RECT rect = {-1, -1, -1, -1};
            ASSERT_TRUE(m_layout.BoundsOf(FindId(*m_document, id), &rect)) << "row " << i << ", p" << k;
            EXPECT_EQ(rect.top, static_cast<LONG>(k) * line) << "row " << i << ", p" << k;
        }
        const std::shared_ptr<Node> before = m_document;
        const std::shared_ptr<Node> other = ParseDocument(L"<p id=p0>x</p>");
        RECT rect = {7, 7, 7, 7};
        EXPECT_FALSE(m_layout.BoundsOf(FindId(*other, L"p0"), &rect)) << "row " << i << ": another tree's";
        Lay(L"<p id=p0>x</p>", 240);
        EXPECT_FALSE(m_layout.BoundsOf(FindId(*before, L"p0"), &rect)) << "row " << i << ": the page before's";
        EXPECT_EQ(rect.left, 7) << "row " << i;
        EXPECT_TRUE(m_layout.BoundsOf(FindId(*m_document, L"p0"), &rect)) << "row " << i;
    }
}

TEST_F(LayoutTest, NestedBlocksAndInlinesKeepTheirBoxesAndPointsFindTheDeepest) {
    Lay(L"<div id=outer style='padding: 10px; margin-left: 10%'><p id=p>text <a id=link href=x>link "
        L"<b id=bold>bold</b></a> tail</p><img id=img width=30 height=40><img id=gone class=failed alt='no image'>"
        L"<input id=field></div><div id=after style='margin-top: 5px'>after</div>",
        200);
    RECT outer = Bounds(L"outer"), p = Bounds(L"p"), link = Bounds(L"link"), bold = Bounds(L"bold"),
         img = Bounds(L"img"), gone = Bounds(L"gone"), field = Bounds(L"field"), after = Bounds(L"after");
    EXPECT_EQ(outer.left, 20) << "10% of 200";
    EXPECT_EQ(p.left, outer.left + 10);
    EXPECT_EQ(p.top, outer.top + 10);
    EXPECT_EQ(p.right, outer.right - 10);
    EXPECT_EQ(outer.bottom, gone.bottom + 10) << "the last line (its text the lowest) and the padding";
    EXPECT_EQ(after.top, outer.bottom + 5);
    EXPECT_TRUE(link.left <= bold.left && bold.right <= link.right && link.top <= bold.top && bold.bottom <= link.bottom);
    EXPECT_EQ(img.right - img.left, 30);
    EXPECT_EQ(img.bottom - img.top, 40);
    EXPECT_EQ(field.right - field.left, 50);
    EXPECT_GT(gone.right - gone.left, 20) << "the alt text in its place";

    struct Probe { int x, y; const wchar_t* id; };
    const Probe probes[] = {
        {(bold.left + bold.right) / 2, (bold.top + bold.bottom) / 2, L"bold"},
        {link.left + 2, (link.top + link.bottom) / 2, L"link"},
        {p.left + 2, p.top + 2, L"p"},
        {outer.left + 3, outer.top + 3, L"outer"},
        {(img.left + img.right) / 2, (img.top + img.bottom) / 2, L"img"},
        {(gone.left + gone.right) / 2, (gone.top + gone.bottom) / 2, L"gone"},
        {field.left + 1, field.bottom - 1, L"field"},
        {after.left + 1, after.top + 1, L"after"},
        {5, outer.top + 5, L"<body>"},
        {5, after.bottom + 50, L"(none)"},
    };
    for (size_t i = 0; i < sizeof(probes) / sizeof(probes[0]); ++i)
        EXPECT_EQ(IdAt(probes[i].x, probes[i].y), probes[i].id) << "probe " << i;
}

TEST_F(LayoutTest, TextAlignCentersAndRightAlignsLines) {
    const struct {
        const wchar_t* align;
        int expectedLeft;  // of a 30-pixel image in 200 pixels
    } rows[] = {{L"left", 0}, {L"center", 85}, {L"right", 170}};
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        Lay(std::wstring(L"<div style='text-align: ") + rows[i].align + L"'><img id=i width=30 height=10></div>", 200);
        EXPECT_EQ(Bounds(L"i").left, rows[i].expectedLeft) << "row " << i;
    }
}

// The layout sums each character's advance, asked of GDI once per font and
// character: the sums must be what GDI answers for the whole text, in every
// font and beyond the first 256 characters.
TEST(FontCacheTest, ExtentsAreWhatGdiMeasuresForTheWholeText) {
    UniqueMemoryDC dc(CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc);
    const HGDIOBJ fontBefore = GetCurrentObject(dc.Get(), OBJ_FONT);
    FontCache fonts;
    const struct {
        int size;
        bool bold;
        bool underline;
        const wchar_t* text;
    } rows[] = {
        {13, false, false, L"an ordinary line of text, with punctuation: (1-2) & 3!"},
        {13, true, false, L"an ordinary line of text, with punctuation: (1-2) & 3!"},
        {26, false, true, L"an ordinary line of text, with punctuation: (1-2) & 3!"},
        {1, false, false, L"Wide WWW and narrow iii"},
        {400, true, true, L"Wide WWW and narrow iii"},
        // Past the first page of characters, in pages met for the first time
        // and met again.
        {13, false, false, L"caf\x00e9 na\x00efve \x0152uvre \x20ac" L"5 \x2014 \x201cquoted\x201d"},
        {17, false, false, L"\x0416\x0443\x0440\x043d\x0430\x043b \x05e9\x05dc\x05d5\x05dd \x03b1\x03b2\x03b3"},
        {17, false, false, L"\x4e2d\x6587\x6587\x5b57 \x3042\x3044 \xac00\xac01"},
        {13, false, false, L"\xD83D\xDE00 a pair, \xD83D alone, \xFFFD\xFEFF\x0001\x00a0" L"end"},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const std::wstring text = rows[i].text;
        const size_t font = fonts.Index(dc.Get(), rows[i].size, rows[i].bold, rows[i].underline);
        std::vector<int> cached(text.size(), -1);
        fonts.Extents(dc.Get(), font, text.c_str(), text.size(), cached.data());
        EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_FONT), fontBefore) << "row " << i << ": the DC is left as it was";

        std::vector<int> measured(text.size(), -1);
        SIZE total = {};
        {
            ScopedSelectObject select(dc.Get(), fonts.Font(font));
            ASSERT_TRUE(GetTextExtentExPointW(dc.Get(), text.c_str(), static_cast<int>(text.size()), 0, nullptr,
                                              measured.data(), &total))
                << "row " << i;
        }
        EXPECT_EQ(cached, measured) << "row " << i;
        EXPECT_EQ(cached.back(), total.cx) << "row " << i;
    }
}

// The same words in different fonts, one layout after the other with one
// font cache: each run is as wide as its own font makes it.
TEST_F(LayoutTest, ARunIsMeasuredInItsOwnFont) {
    const struct {
        const wchar_t* sheet;
        int size;
        bool bold;
        bool underline;
    } rows[] = {
        {L"", 13, false, false},
        {L"#t {font-size: 26px}", 26, false, false},
        {L"#t {font-weight: bold}", 13, true, false},
        {L"#t {font-size: 26px; font-weight: bold; text-decoration: underline}", 26, true, true},
        {L"#t {font-size: 7px}", 7, false, false},
        {L"", 13, false, false},
    };
    const std::wstring word = L"Measured\x00e9\x4e2d";
    UniqueMemoryDC dc(CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc);
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        Lay(L"<p><span id=t>" + word + L"</span></p>", 2000, rows[i].sheet);
        const RECT t = Bounds(L"t");
        const size_t font = m_layout.Fonts().Index(dc.Get(), rows[i].size, rows[i].bold, rows[i].underline);
        SIZE size = {};
        {
            ScopedSelectObject select(dc.Get(), m_layout.Fonts().Font(font));
            ASSERT_TRUE(GetTextExtentPoint32W(dc.Get(), word.c_str(), static_cast<int>(word.size()), &size)) << "row " << i;
        }
        EXPECT_EQ(t.right - t.left, size.cx) << "row " << i;
    }
}

// A page laid out again narrower with the styles of its first layout (as
// the view does when it needs a scroll bar) is the page laid out narrower
// from scratch.
TEST(LayoutStylesTest, ASecondLayoutWithTheFirstsStylesIsAFreshOne) {
    const struct {
        const wchar_t* sheet;
        const wchar_t* body;
    } rows[] = {
        {L"p {margin: 5% 2px} .w {font-size: 20px; font-weight: bold} div span {color: #203040}",
         L"<div><p>some words that wrap <span class=w>in two sizes</span> and more words</p></div><p>x</p>"},
        {L"#a {display: none} .c {text-align: center; padding: 10%} div div {background: #102030}",
         L"<div id=a>gone</div><div class=c>centred <b>bold</b> text<div>inner</div></div><img width=30 height=20>"},
        {L"", L"<h1>heading</h1><ul><li>one<li>two <a href=x>link</a></ul><p style='margin-left: 40%'>styled</p>"},
    };
    FakeSizes sizes;
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto document = ParseDocument(std::wstring(L"<html><body>") + rows[i].body + L"</body></html>");
        StyleSheets sheets;
        sheets.Add(rows[i].sheet);
        LayoutStyles styles;
        PageLayout again, fresh;
        again.Build(*document, sheets, 240, sizes, &styles);
        EXPECT_FALSE(styles.ofElement.empty()) << "row " << i;
        again.Build(*document, sheets, 97, sizes, &styles);
        fresh.Build(*document, sheets, 97, sizes);
        EXPECT_EQ(again.ContentHeight(), fresh.ContentHeight()) << "row " << i;
        ASSERT_EQ(again.Items().size(), fresh.Items().size()) << "row " << i;
        for (size_t k = 0; k < again.Items().size(); ++k) {
            const PaintItem& a = again.Items()[k];
            const PaintItem& f = fresh.Items()[k];
            EXPECT_TRUE(a.kind == f.kind && EqualRect(&a.rect, &f.rect) && a.node == f.node && a.color == f.color &&
                        again.TextOf(a) == fresh.TextOf(f) && a.repeat == f.repeat &&
                        (a.kind != PaintItem::Kind::Text ||
                         (again.Fonts().Ascent(a.font) == fresh.Fonts().Ascent(f.font) &&
                          again.Fonts().Descent(a.font) == fresh.Fonts().Descent(f.font))))
                << "row " << i << ", item " << k;
        }
    }
}

TEST_F(LayoutTest, BackgroundsAreItemsUnderTheContentAndTheBodysIsThePages) {
    Lay(L"<div id=d style='background-color: #ff0000; height: 10px'>x</div>", 100,
        L"body {background: #0000ff url(bg.gif) repeat-x}");
    EXPECT_EQ(m_layout.PageBackground(), RGB(0, 0, 255));
    EXPECT_EQ(m_layout.PageBackgroundImage(), L"bg.gif");
    EXPECT_EQ(m_layout.PageBackgroundRepeat(), BackgroundRepeat::RepeatX);
    ASSERT_FALSE(m_layout.Items().empty());
    const PaintItem& first = m_layout.Items().front();
    EXPECT_EQ(first.kind, PaintItem::Kind::Fill) << "the div's background comes before its text";
    EXPECT_EQ(first.color, RGB(255, 0, 0));
    RECT d = Bounds(L"d");
    EXPECT_TRUE(EqualRect(&first.rect, &d));
}

// Every item's characters are its own: a text run's words (the space that
// ends a line dropped), an image's address; a fill or a rule has none, and
// blocks of one background image each name it.
TEST_F(LayoutTest, ItemsKeepTheirOwnCharacters) {
    using K = PaintItem::Kind;
    const struct {
        std::wstring body;
        int width;
        std::vector<std::pair<K, std::wstring>> items;
    } rows[] = {
        {L"<p>alpha beta gamma</p>", 2000, {{K::Text, L"alpha beta gamma"}}},
        {L"<p>alpha beta gamma</p>", 1, {{K::Text, L"alpha"}, {K::Text, L"beta"}, {K::Text, L"gamma"}}},
        {L"<p>one <b>two</b> three</p>", 2000, {{K::Text, L"one "}, {K::Text, L"two"}, {K::Text, L" three"}}},
        {L"<p>a</p><hr><p style='background-color: #ff0000'>b</p>", 2000,
         {{K::Text, L"a"}, {K::Fill, L""}, {K::Fill, L""}, {K::Text, L"b"}}},
        {L"<div style='background: url(a.gif)'>x</div><div style='background: url(a.gif)'>y</div>"
         L"<div style='background: url(b.gif)'>z</div><div style='background: url(a.gif)'>w</div>",
         2000,
         {{K::BackgroundImage, L"a.gif"}, {K::Text, L"x"}, {K::BackgroundImage, L"a.gif"}, {K::Text, L"y"},
          {K::BackgroundImage, L"b.gif"}, {K::Text, L"z"}, {K::BackgroundImage, L"a.gif"}, {K::Text, L"w"}}},
        // 5
        {L"<img src='i.gif' width=5 height=5> after <img class=failed src=j.gif alt='no image'>", 2000,
         {{K::Image, L"i.gif"}, {K::Text, L" after "}, {K::Text, L"no image"}}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        Lay(rows[i].body, rows[i].width);
        std::vector<std::pair<K, std::wstring>> seen;
        for (const PaintItem& item : m_layout.Items()) seen.emplace_back(item.kind, std::wstring(m_layout.TextOf(item)));
        ASSERT_EQ(seen.size(), rows[i].items.size()) << "row " << i;
        for (size_t k = 0; k < seen.size(); ++k) {
            EXPECT_EQ(static_cast<int>(seen[k].first), static_cast<int>(rows[i].items[k].first))
                << "row " << i << ", item " << k;
            EXPECT_EQ(seen[k].second, rows[i].items[k].second) << "row " << i << ", item " << k;
        }
    }
}

TEST_F(LayoutTest, DeepNestingLaysOutWithoutExhaustingTheStack) {
    const int depth = 20000;
    std::wstring markup;
    markup.reserve(depth * 25);
    for (int i = 0; i < depth; ++i) markup += (i % 2) ? L"<div>" : L"<span>";
    markup += L"<b id=deep>deep</b>";
    for (int i = depth; i-- > 0;) markup += (i % 2) ? L"</div>" : L"</span>";
    Lay(markup, 240);
    RECT deep = Bounds(L"deep");
    EXPECT_GT(deep.right, deep.left);
    EXPECT_EQ(IdAt(deep.left + 1, deep.top + 1), L"deep");
    // The tree goes too (the layout first: it points into it).
    m_layout.Clear();
    m_document.reset();
}

// ---------------------------------------------------------------------------
// Pages written to be awkward: each stage's cost grows linearly with the page.

// The work at n and at sixteen times n, timed in turns (see
// tests/support/LinearScaling.h): the larger may cost up to three times what
// linear growth predicts. Sixteen times apart, linear work costs about 16
// times as much and quadratic work 256 times: a busy machine's caches and
// allocator stretch the first by far less than the factor of five that
// separates the bound from the second.
template <class Work>
void ExpectLinear(Work&& work, size_t n, const std::string& what) {
    EXPECT_TRUE(linear_scaling::GrowsLinearlyInTurns([&] { return linear_scaling::TimeOnce([&] { work(n); }); },
                                                     [&] { return linear_scaling::TimeOnce([&] { work(16 * n); }); },
                                                     16, 3))
        << what << " at " << n << " and " << 16 * n;
}

std::wstring Repeat(const std::wstring& piece, size_t count) {
    std::wstring out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

TEST(AwkwardPageTest, ParsingCostsLinearTimeForEveryShape) {
    const struct {
        const char* shape;
        std::wstring (*page)(size_t n);
    } rows[] = {
        // Tags that close an open paragraph, each scanning the open elements.
        {"unclosed headings", [](size_t n) { return Repeat(L"<h1>x", n); }},
        {"rules under many open elements", [](size_t n) { return Repeat(L"<b>", n) + Repeat(L"<hr>", n); }},
        {"cells under many open elements", [](size_t n) { return Repeat(L"<i>", n) + Repeat(L"<td>x", n); }},
        {"end tags that close nothing", [](size_t n) { return Repeat(L"<span>", n) + Repeat(L"</div>", n); }},
        {"tables under many open elements", [](size_t n) { return Repeat(L"<em>", n) + Repeat(L"<table>", n); }},
        // Entities and attributes.
        {"ampersands without a semicolon", [](size_t n) { return L"<p>" + Repeat(L"&", 8 * n) + L";</p>"; }},
        {"one tag of many attributes",
         [](size_t n) {
             std::wstring tag = L"<p";
             for (size_t i = 0; i < n; ++i) tag += L" a" + std::to_wstring(i) + L"=1";
             return tag + L">x</p>";
         }},
    };
    constexpr size_t kSmall = 2500;
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // The pages are made before the clock starts: only parsing is timed.
        const std::wstring small = rows[i].page(kSmall), large = rows[i].page(16 * kSmall);
        ExpectLinear([&](size_t n) { ParseDocument(n == kSmall ? small : large); }, kSmall,
                     "row " + std::to_string(i) + " (" + rows[i].shape + ")");
    }
}

// A page of many elements of few kinds pays one cascade per kind, not one
// per element: runs of siblings (rules, cells) and of nested elements.
TEST(AwkwardPageTest, ManyElementsOfFewKindsShareTheirStyles) {
    const struct {
        const char* shape;
        std::wstring page;
        size_t elements;  // at least
    } rows[] = {
        {"rules under open inline elements", L"<p>" + Repeat(L"<b>", 2000) + Repeat(L"<hr>", 20000), 22000},
        {"cells under open blocks", Repeat(L"<div>", 750) + Repeat(L"<td>x", 17000), 17750},
        {"unclosed headings", Repeat(L"<h3>x", 5000), 5000},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto document = ParseDocument(rows[i].page);
        StyleSheets sheets;
        StyleSharing sharing(sheets);
        size_t elements = 0;
        WalkSharingStyles(*document, sharing, Nothing(), [&](const Node&, StyleSharing::Id, Nothing) {
            ++elements;
            return Nothing();
        });
        EXPECT_GE(elements, rows[i].elements) << "row " << i << " (" << rows[i].shape << ")";
        // Font sizes grow level by level to their bound: a few hundred kinds at most.
        EXPECT_LE(elements - sharing.SharedCount(), 400u)
            << "row " << i << " (" << rows[i].shape << "): cascades for " << elements << " elements";
    }
}

// The shapes that ran over the fuzz program's time budget, and the page of
// paragraph-closing siblings: parsed, styled and laid out (twice, as the view
// does with the first layout's styles), each costs time linear in the page.
TEST(AwkwardPageTest, LayoutCostsLinearTimeForEveryShape) {
    const struct {
        const char* shape;
        std::wstring (*page)(size_t n);
    } rows[] = {
        {"cells under open blocks", [](size_t n) { return Repeat(L"<div>", n / 20) + Repeat(L"<td>", n); }},
        {"unclosed headings", [](size_t n) { return Repeat(L"<h3>", n) + L"text at the bottom"; }},
        {"rules under open inline elements", [](size_t n) { return L"<p>" + Repeat(L"<b>", n / 7) + Repeat(L"<hr>", n); }},
        {"cells with text under open inline elements",
         [](size_t n) { return Repeat(L"<i>", n / 10) + Repeat(L"<td>cell text", n); }},
    };
    FakeSizes sizes;
    for (size_t i = 0; i < std::size(rows); ++i)
        ExpectLinear(
            [&](size_t n) {
                auto document = ParseDocument(rows[i].page(n));
                StyleSheets sheets;
                LayoutStyles styles;
                PageLayout layout;
                layout.Build(*document, sheets, 240, sizes, &styles);
                layout.Build(*document, sheets, 223, sizes, &styles);
            },
            2000, "row " + std::to_string(i) + " (" + rows[i].shape + ")");
}

// What end tags and the tags that close an open p, li, option, cell or row
// close, and what they leave open: past kMaxStackScan open elements (256)
// above it, an element is not closed.
TEST(ParserTest, ImpliedAndExplicitEndsCloseWhatTheyReach) {
    const std::wstring i255 = Repeat(L"<i>", 255), i256 = Repeat(L"<i>", 256);
    const std::wstring end255 = Repeat(L"</i>", 255), end256 = Repeat(L"</i>", 256);
    const struct {
        std::wstring page;
        std::wstring inBody;  // the body's inner markup
    } rows[] = {
        {L"<p>a<div>b</div>", L"<p>a</p><div>b</div>"},
        {L"<p>a<b>b<hr>c", L"<p>a<b>b</b></p><hr>c"},
        {L"<div><p>a<div>b", L"<div><p>a</p><div>b</div></div>"},
        {L"<p>a<div>b<h1>c", L"<p>a</p><div>b<h1>c</h1></div>"},
        {L"<ul><li>a<li>b</ul><li>c", L"<ul><li>a</li><li>b</li></ul><li>c</li>"},
        // 5
        {L"<ul><li>a<ul><li>b</ul><li>c</ul>", L"<ul><li>a<ul><li>b</li></ul></li><li>c</li></ul>"},
        {L"<select><option>a<option>b</select>", L"<select><option>a</option><option>b</option></select>"},
        {L"<table><tr><td>a<td>b<th>c<tr><td>d</table>",
         L"<table><tr><td>a</td><td>b</td><th>c</th></tr><tr><td>d</td></tr></table>"},
        {L"<table><tr><td><table><tr><td>a</table>b<td>c",
         L"<table><tr><td><table><tr><td>a</td></tr></table>b</td><td>c</td></tr></table>"},
        {L"<p>a</b>b</p>c</p>d", L"<p>ab</p>cd"},
        // 10
        {L"<div><span>a</div>b", L"<div><span>a</span></div>b"},
        {L"<b><i>a</b>b</i>c", L"<b><i>a</i></b>bc"},
        {L"<p>" + i255 + L"<hr>", L"<p>" + i255 + end255 + L"</p><hr>"},
        {L"<p>" + i256 + L"<hr>", L"<p>" + i256 + L"<hr>" + end256 + L"</p>"},
        {L"<div>" + i255 + L"</div>x", L"<div>" + i255 + end255 + L"</div>x"},
        // 15
        {L"<div>" + i256 + L"</div>x", L"<div>" + i256 + L"x" + end256 + L"</div>"},
        {L"<p>a</body>b</html>c<li>d<li>e", L"<p>abc<li>d</li><li>e</li></p>"},
        {L"<ul><li>a" + i255 + L"<li>b", L"<ul><li>a" + i255 + end255 + L"</li><li>b</li></ul>"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto document = ParseDocument(rows[i].page);
        std::vector<std::shared_ptr<Node>> elements;
        CollectElements(document, elements);
        ASSERT_EQ(elements.size() > 2 ? elements[2]->tag : std::wstring(), L"body") << "row " << i;
        EXPECT_EQ(elements[2]->InnerMarkup(), rows[i].inBody) << "row " << i;
    }
    // A fragment's own holder is never closed, whatever ends it meets.
    const std::vector<std::shared_ptr<Node>> nodes = ParseFragment(L"<p>a<div>b</div></p></body>c<li>d<li>e");
    std::wstring markup;
    for (const auto& node : nodes) markup += node->OuterMarkup();
    EXPECT_EQ(markup, L"<p>a</p><div>b</div>c<li>d</li><li>e</li>");
}

// A parsed tree's nodes share their memory, but each stays a node of its
// own: one kept outlives its tree whole, whichever thread lets it go, and
// trees made and freed on two threads at once do not mix.
TEST(ParserTest, NodesOutliveTheirTreeAndGoOnAnyThread) {
    const std::wstring page = L"<div id=a><p id=b>text <b id=c>bold</b></p></div><!--note-->";
    const struct {
        const wchar_t* kept;  // the id of the element kept, or nullptr: the last node of the body
        std::wstring markup;  // its markup once its tree has gone
        bool elsewhere;       // let go on another thread
    } rows[] = {
        {L"a", L"<div id=\"a\"><p id=\"b\">text <b id=\"c\">bold</b></p></div>", false},
        {L"b", L"<p id=\"b\">text <b id=\"c\">bold</b></p>", true},
        {L"c", L"<b id=\"c\">bold</b>", false},
        {nullptr, L"<!--note-->", true},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        std::shared_ptr<Node> document = ParseDocument(page);
        std::shared_ptr<Node> kept;
        std::vector<std::shared_ptr<Node>> elements;
        CollectElements(document, elements);
        for (const auto& element : elements) {
            const std::wstring* id = element->Attribute(L"id");
            if (rows[i].kept && id && *id == rows[i].kept) kept = element;
            if (!rows[i].kept && element->tag == L"body") kept = element->children.back();
        }
        ASSERT_TRUE(kept) << "row " << i;
        elements.clear();
        document.reset();
        EXPECT_FALSE(kept->Parent()) << "row " << i << ": the tree around it has gone";
        EXPECT_EQ(kept->OuterMarkup(), rows[i].markup) << "row " << i;
        if (rows[i].elsewhere) {
            std::thread([node = std::move(kept)]() mutable { node.reset(); }).join();
            EXPECT_FALSE(kept) << "row " << i;
        }
    }
    // Trees made on one thread and freed on another while the first makes
    // and frees more.
    std::vector<std::shared_ptr<Node>> handed;
    for (int k = 0; k < 50; ++k) handed.push_back(ParseDocument(Repeat(page, 40)));
    std::thread other([&handed] {
        for (auto& tree : handed) tree.reset();
    });
    for (int k = 0; k < 50; ++k) {
        std::shared_ptr<Node> tree = ParseDocument(Repeat(page, 40));
        std::vector<std::shared_ptr<Node>> elements;
        CollectElements(tree, elements);
        EXPECT_EQ(elements.size(), 3u + 40 * 3) << "tree " << k;
    }
    other.join();
}

// Every way an element ends (its end tag, an implied end, the head closing
// around it, the page ending) leaves its children in order under it, each
// knowing it as its parent, in a list of just their number; the page's
// frame (html, head, body) and a fragment's nodes are read the same way.
TEST(ParserTest, ChildrenLandInOrderUnderTheirParentHoweverTheirElementEnds) {
    const struct {
        std::wstring page;
        std::wstring markup;  // the document's inner markup
    } rows[] = {
        {L"<p>a<b>b<i>c</i>d</b>e</p>f", L"<html><head></head><body><p>a<b>b<i>c</i>d</b>e</p>f</body></html>"},
        {L"<head><b>x<i>y</head>z<p>w", L"<html><head><b>x<i>y</i></b></head><body>z<p>w</p></body></html>"},
        {L"<head><title>t</title><b>x</b><style>s</style></head><body>a",
         L"<html><head><title>t</title><b>x</b><style>s</style></head><body>a</body></html>"},
        {L"<ul><li>a<li>b<ul><li>c</ul><li>d</ul>",
         L"<html><head></head><body><ul><li>a</li><li>b<ul><li>c</li></ul></li><li>d</li></ul></body></html>"},
        {L"<table><tr><td>a<td>b<tr><td>c</table>after",
         L"<html><head></head><body><table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>after</body></html>"},
        // 5
        {L"<div><p>a<span>b", L"<html><head></head><body><div><p>a<span>b</span></p></div></body></html>"},
        {L"x<!--c--><p>y<!--d-->z", L"<html><head></head><body>x<!--c--><p>y<!--d-->z</p></body></html>"},
        {L"<select><option>a<option>b</select><p>q<h1>r</h1>",
         L"<html><head></head><body><select><option>a</option><option>b</option></select><p>q</p><h1>r</h1></body></html>"},
        {L"<b>1<b>2<b>3</b>4</b>5</b>6", L"<html><head></head><body><b>1<b>2<b>3</b>4</b>5</b>6</body></html>"},
        {L"<head><meta a=1><b>c<body>d<i>e", L"<html><head><meta a=\"1\"><b>c</b></head><body>d<i>e</i></body></html>"},
        // 10: many children, then more inside and after them
        {L"<div>" + Repeat(L"<br>", 1500) + L"<i>x</i>y</div>z",
         L"<html><head></head><body><div>" + Repeat(L"<br>", 1500) + L"<i>x</i>y</div>z</body></html>"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto document = ParseDocument(rows[i].page);
        EXPECT_EQ(document->InnerMarkup(), rows[i].markup) << "row " << i;
        std::vector<const Node*> pending{document.get()};
        while (!pending.empty()) {
            const Node* node = pending.back();
            pending.pop_back();
            for (const auto& child : node->children) {
                EXPECT_EQ(child->Parent().get(), node) << "row " << i << ": below <" << node->tag.Name() << ">";
                pending.push_back(child.get());
            }
            const bool frame = node->tag == L"html" || node->tag == L"head" || node->tag == L"body";
            if (!frame && node->children.size() < 1024) {
                EXPECT_EQ(node->children.capacity(), node->children.size())
                    << "row " << i << ": <" << node->tag.Name() << ">";
            }
        }
    }
    const struct {
        std::wstring markup;
        std::vector<std::wstring> nodes;  // each one's outer markup
    } fragments[] = {
        {L"<b>a</b>t<i>b<u>c", {L"<b>a</b>", L"t", L"<i>b<u>c</u></i>"}},
        {L"<p>x<p>y", {L"<p>x</p>", L"<p>y</p>"}},
        {L"", {}},
    };
    for (size_t i = 0; i < std::size(fragments); ++i) {
        std::vector<std::wstring> nodes;
        for (const auto& node : ParseFragment(fragments[i].markup)) {
            EXPECT_FALSE(node->Parent()) << "fragment " << i;
            nodes.push_back(node->OuterMarkup());
        }
        EXPECT_EQ(nodes, fragments[i].nodes) << "fragment " << i;
    }
}

// A text node keeps the markup it was read from only where it differs from
// its text; either way its text and its markup read as written. An element
// has no text of its own.
TEST(ParserTest, TextKeepsItsMarkupAndElementsHaveNone) {
    const struct {
        std::wstring body;
        std::vector<size_t> path;  // child indexes from the body to the node
        Node::Kind kind;
        std::wstring text, raw;
        std::wstring markup;  // the body's inner markup
    } rows[] = {
        {L"plain words", {0}, Node::Kind::Text, L"plain words", L"plain words", L"plain words"},
        {L"a &amp; b &lt;c&gt;", {0}, Node::Kind::Text, L"a & b <c>", L"a &amp; b &lt;c&gt;", L"a &amp; b &lt;c&gt;"},
        {L"a & b", {0}, Node::Kind::Text, L"a & b", L"a & b", L"a & b"},
        {L"<script>if (a && b < c) f('&amp;');</script>", {0, 0}, Node::Kind::Text, L"if (a && b < c) f('&amp;');",
         L"if (a && b < c) f('&amp;');", L"<script>if (a && b < c) f('&amp;');</script>"},
        {L"<textarea>x &lt; y</textarea>", {0, 0}, Node::Kind::Text, L"x < y", L"x &lt; y",
         L"<textarea>x &lt; y</textarea>"},
        // 5
        {L"<!--c &amp; d-->", {0}, Node::Kind::Comment, L"c &amp; d", L"c &amp; d", L"<!--c &amp; d-->"},
        {L"<b title=t>x</b>", {0}, Node::Kind::Element, L"", L"", L"<b title=\"t\">x</b>"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto document = ParseDocument(L"<html><body>" + rows[i].body + L"</body></html>");
        std::vector<std::shared_ptr<Node>> elements;
        CollectElements(document, elements);
        ASSERT_EQ(elements.size() > 2 ? elements[2]->tag : std::wstring(), L"body") << "row " << i;
        std::shared_ptr<Node> node = elements[2];
        for (size_t k : rows[i].path) {
            ASSERT_LT(k, node->children.size()) << "row " << i;
            node = node->children[k];
        }
        EXPECT_EQ(node->kind, rows[i].kind) << "row " << i;
        EXPECT_EQ(node->Text(), rows[i].text) << "row " << i;
        EXPECT_EQ(node->Raw(), rows[i].raw) << "row " << i;
        EXPECT_EQ(elements[2]->InnerMarkup(), rows[i].markup) << "row " << i;
        // Text set again replaces both; set without its markup, the text is its own.
        node->SetText(L"new &amp;", L"new &amp;amp;");
        EXPECT_EQ(node->Text(), L"new &amp;") << "row " << i;
        EXPECT_EQ(node->Raw(), L"new &amp;amp;") << "row " << i;
        node->SetText(L"again");
        EXPECT_EQ(node->Raw(), L"again") << "row " << i;
    }
}

// An element's tag is the name as read, lower case; a name the control
// knows is one copy for the whole process (its classes beside it), any
// other a copy of the node's own that lives and goes with it. Attributes
// read as written, and an element without any holds no list.
TEST(ParserTest, TagsReadAsWrittenAndKnownOnesShareOneCopy) {
    const struct {
        std::wstring body;
        std::wstring tag;
        bool known;
        unsigned classes;
        size_t attributes;
        std::wstring markup;  // the element's outer markup
    } rows[] = {
        {L"<HR>", L"hr", true, kVoid | kClosesParagraph, 0, L"<hr>"},
        {L"<b class=x ID=y>t</b>", L"b", true, 0, 2, L"<b class=\"x\" id=\"y\">t</b>"},
        {L"<my-widget a=1>t</my-widget>", L"my-widget", false, 0, 1, L"<my-widget a=\"1\">t</my-widget>"},
        {L"<Script>x</Script>", L"script", true, kRawText | kHead, 0, L"<script>x</script>"},
        {L"<averyveryverylongmadeupname></averyveryverylongmadeupname>", L"averyveryverylongmadeupname", false, 0,
         0, L"<averyveryverylongmadeupname></averyveryverylongmadeupname>"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto document = ParseDocument(L"<html><body>" + rows[i].body + L"</body></html>");
        std::vector<std::shared_ptr<Node>> elements;
        CollectElements(document, elements);
        ASSERT_GT(elements.size(), 3u) << "row " << i;
        const std::shared_ptr<Node> element = elements[3];
        EXPECT_EQ(element->tag, rows[i].tag) << "row " << i;
        EXPECT_EQ(element->tag.Classes(), rows[i].classes) << "row " << i;
        EXPECT_EQ(ClassOf(rows[i].tag), rows[i].classes) << "row " << i;
        EXPECT_EQ(element->attributes.size(), rows[i].attributes) << "row " << i;
        EXPECT_EQ(element->attributes.empty(), rows[i].attributes == 0) << "row " << i;
        EXPECT_EQ(element->OuterMarkup(), rows[i].markup) << "row " << i;
        // The same name read again: known names are the one copy.
        const TagName again(rows[i].tag);
        EXPECT_EQ(again, element->tag) << "row " << i;
        EXPECT_EQ(again.data() == element->tag.data(), rows[i].known) << "row " << i;
        EXPECT_EQ(TagName::Known(rows[i].tag) != nullptr, rows[i].known) << "row " << i;
        // A copy outlives its original, a moved-from name is empty.
        TagName copy(element->tag);
        TagName moved(std::move(copy));
        EXPECT_TRUE(copy.empty()) << "row " << i;
        element->tag = TagName(L"i");
        EXPECT_EQ(moved.Name(), rows[i].tag) << "row " << i;
        EXPECT_EQ(L"<" + moved + L">", L"<" + rows[i].tag + L">") << "row " << i;
        // Attributes set and removed again leave the element as it was read.
        element->SetAttribute(L"Title", L"t");
        EXPECT_EQ(element->attributes.size(), rows[i].attributes + 1) << "row " << i;
        element->RemoveAttribute(L"title");
        EXPECT_EQ(element->attributes.size(), rows[i].attributes) << "row " << i;
        EXPECT_EQ(element->Attribute(L"title"), nullptr) << "row " << i;
    }
    // Text, comments and the document have no tag.
    auto document = ParseDocument(L"<p>t<!--c--></p>");
    EXPECT_TRUE(document->tag.empty());
    EXPECT_EQ(document->tag.Classes(), 0u);
}

// The parser makes room ahead for a parent of many children; a page of many
// such parents must not make that room for each of them (the room for the
// whole page, once per parent: memory the square of the page's size).
TEST(AwkwardPageTest, ManyParentsOfManyChildrenHoldRoomLinearInThePage) {
    const struct {
        size_t parents, children;
    } rows[] = {{1, 20000}, {40, 1100}, {160, 1100}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        std::wstring body;
        for (size_t p = 0; p < rows[i].parents; ++p) {
            body += L"<div>";
            for (size_t c = 0; c < rows[i].children; ++c) body += L"<br>";
            body += L"</div>";
        }
        auto document = ParseDocument(L"<html><body>" + body + L"</body></html>");
        size_t children = 0, room = 0;
        ForEachElement(document, [&](const std::shared_ptr<Node>& element) {
            children += element->children.size();
            room += element->children.capacity();
        });
        EXPECT_GE(children, rows[i].parents * rows[i].children) << "row " << i;
        // At most the lists doubling, plus a third of the markup made ahead once.
        EXPECT_LE(room, 2 * children + 64 + body.size() / 3) << "row " << i;
    }
}

TEST(AwkwardPageTest, RepeatedAttributesKeepTheFirstAndEntitiesStillDecode) {
    auto document = ParseDocument(L"<p id=a ID=b title='x &amp; y' id=c>&lt;&#65;&#x42;&nosuch;&amp&verylongname;</p>");
    const Node* p = FindId(*document, L"a");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->attributes.size(), 2u);
    EXPECT_EQ(*p->Attribute(L"title"), L"x & y");
    EXPECT_EQ(p->InnerText(), L"<AB&nosuch;&amp&verylongname;");
}

// The first of a repeated attribute wins however many the tag has: a tag of
// a few is looked through, one of many keeps their names aside.
TEST(ParserTest, RepeatedAttributesKeepTheFirstHoweverManyTheTagHas) {
    const auto names = [](size_t from, size_t to, const std::wstring& value) {
        std::wstring out;
        for (size_t k = from; k < to; ++k) out += L" a" + std::to_wstring(k) + L"=" + value + std::to_wstring(k);
        return out;
    };
    const struct {
        std::wstring attributes;
        size_t count;
        std::vector<std::pair<std::wstring, std::wstring>> expected;  // some names and their values
    } rows[] = {
        {L" id=e" + names(0, 3, L"v") + names(0, 3, L"w"), 4, {{L"a0", L"v0"}, {L"a2", L"v2"}}},
        {L" id=e" + names(0, 15, L"v") + L" A3=late", 16, {{L"a3", L"v3"}, {L"a14", L"v14"}}},
        {L" id=e" + names(0, 15, L"v") + L" a15=x a3=late a16=y", 18, {{L"a3", L"v3"}, {L"a15", L"x"}, {L"a16", L"y"}}},
        {L" id=e" + names(0, 40, L"v") + names(20, 60, L"w") + L" ID=f", 61,
         {{L"id", L"e"}, {L"a0", L"v0"}, {L"a39", L"v39"}, {L"a40", L"w40"}, {L"a59", L"w59"}}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto document = ParseDocument(L"<p" + rows[i].attributes + L">x</p>");
        const Node* p = FindId(*document, L"e");
        ASSERT_NE(p, nullptr) << "row " << i;
        EXPECT_EQ(p->attributes.size(), rows[i].count) << "row " << i;
        for (const auto& [name, value] : rows[i].expected) {
            const std::wstring* read = p->Attribute(name);
            ASSERT_NE(read, nullptr) << "row " << i << ": " << name;
            EXPECT_EQ(*read, value) << "row " << i << ": " << name;
        }
        // In the order written.
        EXPECT_EQ(p->attributes.begin()->first, L"id") << "row " << i;
    }
}

// One layout of a page, the way the view builds it.
void LayOut(const std::wstring& body, const std::wstring& sheet, int width = 240) {
    auto document = ParseDocument(L"<html><body>" + body + L"</body></html>");
    StyleSheets sheets;
    sheets.Add(sheet);
    FakeSizes sizes;
    PageLayout layout;
    layout.Build(*document, sheets, width, sizes);
}

TEST(AwkwardPageTest, TheCascadeCostsLinearTimeForLongSelectorListsAndDeepDescendants) {
    // A sheet of rules with long selector lists that all match each element:
    // the matched rules are many, and were searched once per match.
    ExpectLinear(
        [](size_t n) {
            std::wstring sheet;
            for (int rule = 0; rule < 4; ++rule) {
                sheet += L"p";
                for (size_t k = 0; k < n; ++k) sheet += L", p, .c";
                sheet += L" {color: #102030; margin-left: 1px}\n";
            }
            LayOut(Repeat(L"<p class=c>x</p>", 20), sheet);
        },
        500, "long selector lists");
    // Descendant selectors against deep nesting: each element looked at
    // every ancestor for every rule.
    ExpectLinear(
        [](size_t n) { LayOut(Repeat(L"<span class=q>", n) + L"x", L"div .q {color: red} .z .q {color: blue}"); },
        1000, "descendant selectors in deep nesting");
    // Many classes on one element, each with a rule of two classes: the
    // element's class list was split again for every rule.
    ExpectLinear(
        [](size_t n) {
            std::wstring classes, sheet;
            for (size_t k = 0; k < n; ++k) {
                classes += L"c" + std::to_wstring(k) + L" ";
                sheet += L".c" + std::to_wstring(k) + L".q {color: red}\n";
            }
            LayOut(L"<p class='" + classes + L"q'>x</p>", sheet);
        },
        1000, "many classes");
}

TEST(AwkwardPageTest, OneDeclarationBlockServesEverySelectorOfItsList) {
    // 20,000 selectors of one rule: a copy of the block for each was 20,000
    // copies of a long block; shared, they still all apply.
    std::wstring sheet = L"#t";
    for (int k = 0; k < 20000; ++k) sheet += L", .s" + std::to_wstring(k);
    sheet += L" {color: #0a0b0c; font-size: 17px; text-align: right}";
    StyleSheets sheets;
    sheets.Add(sheet);
    EXPECT_EQ(sheets.RuleCount(), 20001u);
    auto document = ParseDocument(L"<p id=t>x</p><p id=u class='s19999'>y</p><p id=v class=s>z</p>");
    const struct {
        const wchar_t* id;
        COLORREF color;
    } rows[] = {{L"t", RGB(10, 11, 12)}, {L"u", RGB(10, 11, 12)}, {L"v", RGB(0, 0, 0)}};
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Node* node = FindId(*document, rows[i].id);
        ASSERT_NE(node, nullptr) << "row " << i;
        EXPECT_EQ(StyleOf(sheets, *node).color, rows[i].color) << "row " << i;
    }
}

TEST(AwkwardPageTest, AListWhoseSelectorsMatchAnElementManyTimesAppliesOnceAtItsBest) {
    // The list counts where its most specific matching selector stands: the
    // id beats the later class rule, the class alone does not.
    StyleSheets sheets;
    sheets.Add(L"#t, p, .c {color: #0a0b0c; margin-left: 3px} .c {color: #101010}");
    auto document = ParseDocument(L"<p id=t class=c>x</p><p id=u class=c>y</p>");
    const struct {
        const wchar_t* id;
        COLORREF color;
    } rows[] = {{L"t", RGB(10, 11, 12)}, {L"u", RGB(16, 16, 16)}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        const ComputedStyle style = StyleOf(sheets, *FindId(*document, rows[i].id));
        EXPECT_EQ(style.color, rows[i].color) << "row " << i;
        EXPECT_EQ(style.margin[3].value, 3) << "row " << i;
    }

    // Cost: an element that a hundred of the list's selectors match pays
    // the block once, about what one match of the hundred costs (the other
    // ninety-nine selectors there in the same bucket, failing). Applied once
    // per match, the block cost it a hundred times.
    const std::wstring block = L" {color: #010203; background-color: #aabbcc; margin: 1px 2px; padding: 3px 4px; "
                               L"font-size: 15px; font-weight: bold; text-align: right; text-decoration: underline}";
    std::wstring named = L".d", once = L".d";
    for (int k = 1; k < 100; ++k) {
        named += L", .d";
        once += L", .d.n" + std::to_wstring(k);
    }
    StyleSheets namedSheets, onceSheets;
    namedSheets.Add(named + block);
    onceSheets.Add(once + block);
    auto page = ParseDocument(L"<p id=e class=d>x</p>");
    const Node* element = FindId(*page, L"e");
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(SameStyle(StyleOf(namedSheets, *element), StyleOf(onceSheets, *element)));
    auto cascades = [&](const StyleSheets& sheets) {
        return linear_scaling::TimeOnce([&] {
            for (int k = 0; k < 2000; ++k) StyleOf(sheets, *element);
        });
    };
    EXPECT_TRUE(linear_scaling::GrowsLinearlyInTurns([&] { return cascades(onceSheets); },
                                                     [&] { return cascades(namedSheets); }, 1, 3))
        << "a hundred matches of one list against one";
}

TEST(AwkwardPageTest, ALongDeclarationBlockCostsItsElementsNoMoreThanAShortOne) {
    // A block that never closes swallows the rest of the sheet, and every
    // element its rule matched applied all of it: elements times the sheet.
    // Read once into what it sets, it costs each element a few declarations.
    const struct {
        const char* shape;
        std::wstring (*sheet)(size_t n);
    } rows[] = {
        {"many declarations", [](size_t n) { return L".d {" + Repeat(L"color: #010203; margin: 1px 2px; ", n) + L"}"; }},
        {"many declarations that set nothing",
         [](size_t n) { return L".d { color:" + Repeat(L".b{color:#010203} div{margin:infpx} ", n); }},
        {"one long value that sets nothing", [](size_t n) { return L"* { display: " + Repeat(L"x ", 8 * n) + L"}"; }},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
        ExpectLinear([&](size_t n) { LayOut(Repeat(L"<div class=d>x</div>", n), rows[i].sheet(n)); }, 500,
                     "row " + std::to_string(i) + " (" + rows[i].shape + ")");
}

TEST(AwkwardPageTest, ABlockAppliesAsItsLastDeclarationsThatSetSomething) {
    // Later declarations win over earlier ones of the same property only
    // when they set something; shorthand and longhand keep their order.
    const struct {
        const wchar_t* block;
        int marginTop;
        int marginLeft;
        COLORREF color;
        int fontSize;
    } rows[] = {
        {L"margin-top: 5px; margin: 1px; margin-top: 7px", 7, 1, RGB(1, 2, 3), 20},
        {L"margin: 1px; margin-top: 5px; margin: 2px", 2, 2, RGB(1, 2, 3), 20},
        {L"margin-top: 5px; margin-top: nonsense; margin: 3px 4px 5px 6px auto", 5, 0, RGB(1, 2, 3), 20},
        {L"color: #0a0b0c; color: nonsense; font-size: 20px; font-size: -1px", 0, 0, RGB(10, 11, 12), 20},
        {L"color: #0a0b0c; color: inherit; font-size: 2em; margin: inherit", 0, 0, RGB(1, 2, 3), 40},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        StyleSheets sheets;
        sheets.Add(std::wstring(L"#p {color: #010203; font-size: 20px} #t {") + rows[i].block + L"}");
        auto document = ParseDocument(L"<div id=p><span id=t>x</span></div>");
        const Node* node = FindId(*document, L"t");
        ASSERT_NE(node, nullptr) << "row " << i;
        const ComputedStyle style = StyleOf(sheets, *node);
        EXPECT_EQ(style.margin[0].value, rows[i].marginTop) << "row " << i;
        EXPECT_EQ(style.margin[3].value, rows[i].marginLeft) << "row " << i;
        EXPECT_EQ(style.color, rows[i].color) << "row " << i;
        EXPECT_EQ(style.fontSize, rows[i].fontSize) << "row " << i;
    }
}

TEST(AwkwardPageTest, SelectorsPastTheBoundOfOneKeyAreIgnoredAndOthersStillApply) {
    // 600 selectors that all end in "span": every span was tried against all
    // of them. The first 128 hold; the rest, and only they, are ignored.
    std::wstring sheet;
    for (int k = 0; k < 600; ++k) sheet += (k ? L", .k" : L".k") + std::to_wstring(k) + L" span";
    sheet += L" {color: #010101}\n.z {color: #020202}\n";
    StyleSheets sheets;
    sheets.Add(sheet);
    auto document = ParseDocument(L"<p class=k0><span id=first>a</span></p><p class=k127><span id=kept>b</span></p>"
                                  L"<p class=k128><span id=past>c</span></p><p class=k599><span id=last>d</span></p>"
                                  L"<span id=other class=z>e</span>");
    const struct {
        const wchar_t* id;
        COLORREF color;
    } rows[] = {{L"first", RGB(1, 1, 1)}, {L"kept", RGB(1, 1, 1)}, {L"past", RGB(0, 0, 0)},
                {L"last", RGB(0, 0, 0)}, {L"other", RGB(2, 2, 2)}};
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Node* node = FindId(*document, rows[i].id);
        ASSERT_NE(node, nullptr) << "row " << i;
        EXPECT_EQ(StyleOf(sheets, *node).color, rows[i].color) << "row " << i;
    }
}

TEST(AwkwardPageTest, StyleTextPastTheBoundIsIgnoredAndThePageStillShows) {
    // A sheet of the whole budget of padding, then a rule: the rule is past
    // the bound. A later small sheet is past it too.
    StyleSheets sheets;
    sheets.Add(L"#a {color: #010203}" + std::wstring(kMaxStyleText, L' ') + L"#b {color: #040506}");
    sheets.Add(L"#c {color: #070809}");
    auto document = ParseDocument(L"<p id=a>a</p><p id=b>b</p><p id=c>c</p>");
    EXPECT_EQ(StyleOf(sheets, *FindId(*document, L"a")).color, RGB(1, 2, 3)) << "within the bound";
    EXPECT_EQ(StyleOf(sheets, *FindId(*document, L"b")).color, RGB(0, 0, 0)) << "past the bound";
    EXPECT_EQ(StyleOf(sheets, *FindId(*document, L"c")).color, RGB(0, 0, 0)) << "a later sheet past the bound";
    sheets.Clear();
    sheets.Add(L"#c {color: #070809}");
    EXPECT_EQ(StyleOf(sheets, *FindId(*document, L"c")).color, RGB(7, 8, 9)) << "the budget starts again with the page";

    // Style attributes: what one layout reads of them is bounded too.
    size_t left = 10;
    ComputedStyle parent;
    auto small = ParseDocument(L"<p id=s style='color:red'>s</p><p id=l style='color: #00ff00; margin: 0'>l</p>");
    EXPECT_EQ(sheets.Compute(*FindId(*small, L"s"), parent, &left).color, RGB(255, 0, 0));
    EXPECT_EQ(left, 1u) << "counted off";
    EXPECT_EQ(sheets.Compute(*FindId(*small, L"l"), parent, &left).color, RGB(0, 0, 0)) << "past what is left";
}

TEST_F(LayoutTest, GeometryStaysInRangeWhateverLengthsAPageWrites) {
    const struct {
        const wchar_t* first;   // the style of a block before the text "a"
        const wchar_t* second;  // and of one after it
    } rows[] = {
        {L"margin-top: 2000000000px", L"margin-top: 2000000000px"},
        {L"padding-top: 2000000000px", L"padding-bottom: 2000000000px"},
        {L"margin-top: 1e300px", L"padding: 1e300px"},
        {L"margin-top: -1e300px", L"margin-top: 1e300px"},
        {L"padding-top: 1e12%", L"padding-bottom: 1e12%"},
        {L"margin-left: -1e300px; margin-right: -1e300px", L"padding-left: 1e300px"},
        {L"font-size: 1e300px", L"font-size: 1e300em"},
        {L"margin-top: nanpx", L"padding-top: nanpx"},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        std::wstring body = L"<div id=one style='" + std::wstring(rows[i].first) + L"'>a</div><p id=mid>m</p><div id=two style='" +
                            rows[i].second + L"'>b</div><p id=last>z</p>";
        Lay(body, 240);
        const RECT one = Bounds(L"one"), mid = Bounds(L"mid"), two = Bounds(L"two"), last = Bounds(L"last");
        EXPECT_GT(m_layout.ContentHeight(), 0) << "row " << i;
        EXPECT_GE(m_layout.ContentHeight(), last.bottom) << "row " << i;
        EXPECT_LE(one.bottom, mid.top) << "row " << i;
        EXPECT_LE(mid.bottom, two.top) << "row " << i;
        EXPECT_LE(two.bottom, last.top) << "row " << i;
        for (const PaintItem& item : m_layout.Items())
            EXPECT_TRUE(item.rect.left <= item.rect.right && item.rect.top <= item.rect.bottom) << "row " << i;
    }
    // Many huge margins in a row end at a bound, never wrapped round.
    Lay(Repeat(L"<p style='margin-top: 1000000px; margin-bottom: 1000000px'>x</p>", 3000) + L"<p id=end>e</p>", 240);
    EXPECT_GT(Bounds(L"end").top, 1000000);
    EXPECT_GT(m_layout.ContentHeight(), 1000000);
}

TEST_F(LayoutTest, AReplacedBoxIsClampedLikeAGivenSide) {
    // The fake answers what the attributes say, as the view answers an
    // image's derived side.
    Lay(L"<img id=tall width=5 height=2000000000><img id=wide width=2000000000 height=5>", 240);
    const RECT tall = Bounds(L"tall"), wide = Bounds(L"wide");
    EXPECT_EQ(tall.bottom - tall.top, 10000);
    EXPECT_EQ(wide.right - wide.left, 10000);
    EXPECT_GT(m_layout.ContentHeight(), 10000);
}

TEST(AwkwardPageTest, AMillionNestingLevelsParseSerialiseAndFree) {
    // Every walk of the tree keeps its own stack: the thread's (2 MB here)
    // held some ten thousand levels of the recursive ones.
    const size_t depth = 1000000;
    std::wstring markup = L"<html><body>" + Repeat(L"<div>", depth) + L"<b id=deep>deep &amp; low</b>" +
                          Repeat(L"</div>", depth) + L"</body></html>";
    auto document = ParseDocument(markup);
    markup.clear();
    markup.shrink_to_fit();
    std::vector<std::shared_ptr<Node>> all;
    CollectElements(document, all);
    ASSERT_EQ(all.size(), depth + 4) << "html, head, body, the divs and b";
    EXPECT_EQ(all.back()->tag, L"b");
    EXPECT_EQ(all[depth + 2]->children.size(), 1u) << "the deepest div holds b";
    all.clear();
    all.shrink_to_fit();
    EXPECT_EQ(document->InnerText(), L"deep & low");
    const std::wstring inner = document->InnerMarkup();
    EXPECT_EQ(inner.size(), std::wstring(L"<html><head></head><body>").size() + 11 * depth +
                                std::wstring(L"<b id=\"deep\">deep &amp; low</b></body></html>").size());
    EXPECT_NE(inner.find(L"<div><div><b id=\"deep\">deep &amp; low</b></div></div>"), std::wstring::npos);
    document.reset();  // frees level by level
}

// A lone '<' is text; printed as it was written, it could start a tag once
// the markup beside it (an end tag that closed nothing) is gone.
TEST(AwkwardPageTest, MarkupReadAgainHoldsTheSameElements) {
    struct Case {
        const wchar_t* page;
        const wchar_t* inBody;  // the body's inner markup
    };
    const Case cases[] = {
        {L"<<<</x>h1\x203E", L"&lt;&lt;&lt;h1\x203E"},
        {L"<p>a <</style>input type=reset></p>", L"<p>a &lt;input type=reset></p>"},
        {L"<p>1 < 2 &amp;&lt; 3</p>", L"<p>1 &lt; 2 &amp;&lt; 3</p>"},
        {L"<p>x</p><script>if (a<b) x = '<p>';</script>", L"<p>x</p><script>if (a<b) x = '<p>';</script>"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto document = ParseDocument(cases[i].page);
        std::vector<std::shared_ptr<Node>> elements, again;
        CollectElements(document, elements);
        ASSERT_EQ(elements.size() > 2 ? elements[2]->tag : std::wstring(), L"body") << "row " << i;
        EXPECT_EQ(elements[2]->InnerMarkup(), cases[i].inBody) << "row " << i;
        CollectElements(ParseDocument(document->InnerMarkup()), again);
        EXPECT_EQ(again.size(), elements.size()) << "row " << i;
    }
}

// The layout's fonts and its measuring DC are given back: the same page laid
// out again at other widths makes no more of them (one font per size, weight
// and underline), and they go with the layout.
TEST(LayoutGdiTest, ALayoutMakesEachFontOnceAndGivesItsObjectsBack) {
    testing_support::GdiObjectCount gdi;  // the layout is linked into this program
    ASSERT_TRUE(gdi.Installed());
    {
        std::shared_ptr<Node> document = ParseDocument(
            L"<html><body><p class=big><b>bold</b> <u>underlined</u> plain</p><p>small <b>bold</b></p>"
            L"<img src=a.gif width=10 height=10></body></html>");
        StyleSheets sheets;
        sheets.Add(L".big {font-size: 20px} b {font-weight: bold} u {text-decoration: underline}");
        FakeSizes sizes;
        PageLayout layout;
        layout.Build(*document, sheets, 240, sizes);
        const size_t once = gdi.Live();
        EXPECT_GT(gdi.Made(), 0u) << "the layout's objects were counted";
        const int widths[] = {100, 240, 40};
        for (size_t i = 0; i < std::size(widths); ++i) {
            layout.Build(*document, sheets, widths[i], sizes);
            EXPECT_EQ(gdi.Live(), once) << "row " << i << ": " << gdi.DescribeLive();
        }
        layout.Clear();
    }
    EXPECT_EQ(gdi.Live(), 0u) << "with the layout gone: " << gdi.DescribeLive();
}

}  // namespace

// A relative reference against a base that names a host and no path resolves
// against the host's root, never in place of the host.
TEST(AddressTest, ARelativeReferenceAgainstAHostWithoutAPathStaysOnThatHost) {
    struct Case {
        const wchar_t* base;
        const wchar_t* reference;
        const wchar_t* resolved;
    };
    const Case cases[] = {
        {L"http://host", L"x", L"http://host/x"},
        {L"http://host:8080", L"./a/b", L"http://host:8080/a/b"},
        {L"https://host?q=1", L"x", L"https://host/x"},
        {L"http://host#top", L"x?y", L"http://host/x?y"},
        {L"http://host", L"../../x", L"http://host/x"},
        {L"http://host", L"/x", L"http://host/x"},
        {L"http://host/", L"x", L"http://host/x"},
        {L"http://host/dir/page.html", L"../x", L"http://host/x"},
        {L"http://host/dir/page.html", L"x", L"http://host/dir/x"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(htmlview::ResolveUrl(cases[i].base, cases[i].reference), cases[i].resolved) << "row " << i;
    }
}
