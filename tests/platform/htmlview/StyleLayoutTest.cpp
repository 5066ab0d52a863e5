// Tests of the control stand-in's style and layout on their own: the
// cascade and the selectors, and the boxes of block and inline flow, with
// images and form controls sized by a fake.
#include "Layout.h"
#include "Style.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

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

}  // namespace
