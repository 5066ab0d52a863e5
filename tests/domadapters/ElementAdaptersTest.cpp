// The element adapters: over pages loaded in the control stand-in, and over a
// positional double where the control's answers must be chosen.
#include "ControlDoubles.h"
#include "LoadedPage.h"
#include "SlotDouble.h"
#include "domadapters/ElementAdapters.h"
#include "domadapters/WrapFunctions.h"

#include <string>

using loaded_page::LoadedPageTest;
using slot_double::SlotCall;
using slot_double::SlotDouble;

namespace {

// Picks between the two slot layouts at compile time. In both layouts the four positions run
// put/get inner markup, then put/get inner text, with each read one past its write. The other
// layout moves all four up by two.
constexpr bool kLegacy = TargetPlatform::kLegacyControlLayout;
constexpr int kPutInnerHtml = kLegacy ? 16 : 18;
constexpr int kGetInnerHtml = kLegacy ? 17 : 19;
constexpr int kPutInnerText = kLegacy ? 18 : 20;
constexpr int kGetInnerText = kLegacy ? 19 : 21;

// Counts characters with SysStringLen, so any embedded NUL is kept. A null BSTR becomes "(null)",
// so a missing result never compares equal to an empty one.
std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : L"(null)"; }
// Any non-string variant maps to one fixed text, so a wrong type shows up as a mismatch rather
// than a bad union read.
std::wstring Text(const CComVariant& value) { return value.vt == VT_BSTR ? Text(value.bstrVal) : L"(not a string)"; }

// A double of a control element: its inner markup answers at the read
// position of this build, and its parent is another such double (or none).
struct ElementDouble : SlotDouble {
    // The markup served at the inner-markup read position. Rows of the scan tests set it per
    // element.
    std::wstring innerMarkup;
    explicit ElementDouble(const wchar_t* markup = L"") : innerMarkup(markup) {
        // Lists the interface ids the double is set up to answer, for both adapter partners.
        answers = {__uuidof(IHtmlViewElement), __uuidof(IHtmlViewElement2)};
        // Starts with a null dispatch as the parent, so an element without SetParent is taken as
        // the root.
        properties[L"parentElement"] = CComVariant(static_cast<IDispatch*>(nullptr));
        // Serves only the read position of this build. It writes a fresh copy of innerMarkup
        // through the out pointer in args[0]; every other position gets E_NOTIMPL. Tests may
        // replace this handler.
        onSlot = [this](const SlotCall& call) -> HRESULT {
            if (call.position != kGetInnerHtml) return E_NOTIMPL;
            *reinterpret_cast<BSTR*>(call.args[0]) = SysAllocString(innerMarkup.c_str());
            return S_OK;
        };
    }
    // The variant holds a reference on the parent's dispatch, so Forget must run before a test
    // checks the parent's refs.
    void SetParent(ElementDouble& parent) { properties[L"parentElement"] = CComVariant(parent.Dispatch()); }
    // Drops what the properties hold (the parent's reference).
    void Forget() { properties.clear(); }
};

// An element adapter whose outer markup is chosen by the test, for the scan
// of the tag-name fallback.
class FixedOuterElement : public CElementAdapter {
public:
    // Static and shared by every instance. Each row assigns it before creating its adapter.
    static const wchar_t* outer;  // null: success with nothing written
    // The tag-name fallback goes through this override, as the scan test relies on. With a null
    // outer it returns S_OK and leaves the caller's BSTR as it was.
    STDMETHOD(get_outerHTML)(BSTR* markup) override {
        if (outer) *markup = SysAllocString(outer);
        return S_OK;
    }
};
const wchar_t* FixedOuterElement::outer = nullptr;

}  // namespace

// ---------------------------------------------------------------------------
// On pages of the control.

class ElementAdaptersOnAPage : public LoadedPageTest {
protected:
    // Wraps the control element with the given id. If the element is missing or the wrap fails, a
    // failure is recorded and null is returned, so callers must ASSERT on the result before use.
    CComPtr<IHTMLElement> Element(const wchar_t* id) {
        CComPtr<IHTMLElement> element;
        CComPtr<IDispatch> control = ControlElement(id);
        EXPECT_NE(control, nullptr) << Text(CComBSTR(id).m_str);
        if (control) {
            EXPECT_EQ(S_OK, WrapElement(control, &element));
        }
        return element;
    }
};

TEST_F(ElementAdaptersOnAPage, TextPropertiesAndInnerMarkup) {
    Load(L"<html><head><title>T</title></head><body>"
         L"<div id=box class=\"one two\">x<b id=bold>y</b></div><p id=para>text</p></body></html>");
    CComPtr<IHTMLElement> box = Element(L"box");
    ASSERT_NE(box, nullptr);
    // Keeps the control's own element, so results can be checked against what the control itself
    // reports.
    CComPtr<IDispatch> control = ControlElement(L"box");

    CComBSTR text;
    EXPECT_EQ(S_OK, box->get_id(&text));
    EXPECT_EQ(L"box", Text(text));
    EXPECT_EQ(S_OK, box->get_className(&text));
    EXPECT_EQ(L"one two", Text(text));
    EXPECT_EQ(S_OK, box->get_tagName(&text));
    EXPECT_EQ(L"DIV", Text(text)) << "the control's answer, unchanged";
    EXPECT_EQ(S_OK, box->get_innerHTML(&text));
    // Compares with the control's own serialisation rather than a literal, so the check does not
    // depend on how the control formats markup.
    EXPECT_EQ(Text(Get(control, L"innerHTML")), Text(text));
    EXPECT_EQ(S_OK, box->get_innerText(&text));
    // The inner text joins the div's own text with that of its bold child, giving "xy".
    EXPECT_EQ(L"xy", Text(text));

    EXPECT_EQ(S_OK, box->put_className(CComBSTR(L"three")));
    EXPECT_EQ(L"three", Text(Get(control, L"className")));
    EXPECT_EQ(S_OK, box->put_innerText(CComBSTR(L"1 < 2")));
    // Writing inner text stores it as text, not markup: "<" comes back escaped as "&lt;".
    EXPECT_EQ(L"1 &lt; 2", Text(Get(control, L"innerHTML")));
    // Replacing the inner text removed the bold child, so its id no longer resolves.
    EXPECT_EQ(nullptr, ControlElement(L"bold"));
    EXPECT_EQ(S_OK, box->put_innerHTML(CComBSTR(L"<i id=fresh>n</i>")));
    // Inner markup, unlike inner text, is parsed, so the new id resolves.
    EXPECT_NE(nullptr, ControlElement(L"fresh"));

    // Each adapter has its partner, and through it the IHTMLElement2 answer.
    CComQIPtr<IHTMLElement2> second(box);
    ASSERT_NE(second, nullptr);
    // A marker value in the out pointer shows whether the unprovided call wrote anything.
    BSTR marker = DEADBEEF_PTR(BSTR);
    EXPECT_EQ(E_NOTIMPL, second->get_scopeName(&marker));
    EXPECT_EQ(DEADBEEF_PTR(BSTR), marker);
}

TEST_F(ElementAdaptersOnAPage, ParentChildrenAndOuterMarkupOfNestedElements) {
    Load(L"<html><head><title>T</title></head><body>"
         L"<div id=outer class=c><span id=inner>deep</span><span id=other>more</span></div></body></html>");
    CComPtr<IHTMLElement> inner = Element(L"inner");
    ASSERT_NE(inner, nullptr);

    // Up the tree: each read makes a new adapter; the root has no parent.
    CComPtr<IHTMLElement> outer, body, html;
    ASSERT_EQ(S_OK, inner->get_parentElement(&outer));
    CComBSTR text;
    EXPECT_EQ(S_OK, outer->get_id(&text));
    EXPECT_EQ(L"outer", Text(text));
    CComPtr<IHTMLElement> again;
    ASSERT_EQ(S_OK, inner->get_parentElement(&again));
    // Two reads of the same parent give two different adapter objects.
    EXPECT_NE(again.p, outer.p) << "nothing is cached";
    ASSERT_EQ(S_OK, outer->get_parentElement(&body));
    ASSERT_EQ(S_OK, body->get_parentElement(&html));
    EXPECT_EQ(S_OK, html->get_tagName(&text));
    EXPECT_EQ(L"HTML", Text(text));
    IHTMLElement* marker = DEADBEEF_PTR(IHTMLElement*);
    // The root reports no parent with S_FALSE and leaves the out pointer unchanged.
    EXPECT_EQ(S_FALSE, html->get_parentElement(&marker));
    EXPECT_EQ(DEADBEEF_PTR(IHTMLElement*), marker);

    // Outer markup rebuilt from the parent matches the control's own.
    struct Row {
        IHTMLElement* element;
        const wchar_t* id;
    } rows[] = {{inner, L"inner"}, {outer, L"outer"}, {body, nullptr}};
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        CComPtr<IDispatch> control = rows[i].id ? ControlElement(rows[i].id) : ControlProperty(ControlDocument(), L"body");
        EXPECT_EQ(S_OK, rows[i].element->get_outerHTML(&text)) << "row " << i;
        EXPECT_EQ(Text(Get(control, L"outerHTML")), Text(text)) << "row " << i;
    }
    // The root: its own inner markup inside <html> and </html>.
    CComBSTR rootInner;
    ASSERT_EQ(S_OK, html->get_innerHTML(&rootInner));
    EXPECT_EQ(S_OK, html->get_outerHTML(&text));
    // The root has no parent to scan, so its outer markup is its inner markup wrapped in html
    // tags.
    EXPECT_EQ(L"<html>" + Text(rootInner) + L"</html>", Text(text));

    // Children: a collection adapter over the control's collection.
    CComPtr<IDispatch> children;
    ASSERT_EQ(S_OK, outer->get_children(&children));
    CComQIPtr<IHTMLElementCollection> collection(children);
    ASSERT_NE(collection, nullptr);
    LONG count = 0;
    EXPECT_EQ(S_OK, collection->get_length(&count));
    EXPECT_EQ(2, count);
    CComPtr<IDispatch> first;
    // Item 0 with an empty second argument gives the first span. It is compared through Identity
    // rather than by raw pointer.
    EXPECT_EQ(S_OK, collection->item(CComVariant(0), CComVariant(), &first));
    EXPECT_EQ(control_doubles::Identity(first), control_doubles::Identity(ControlElement(L"inner")));
}

// Both paragraphs have the inner markup "x". The outer markup is found by searching the parent's
// inner markup, so both hit the first paragraph.
TEST_F(ElementAdaptersOnAPage, RepeatedInnerMarkupGivesTheFirstOccurrence) {
    Load(L"<html><body><p id=first>x</p><p id=second>x</p><div id=d><b>x</b></div></body></html>");
    CComPtr<IHTMLElement> first = Element(L"first"), second = Element(L"second");
    ASSERT_TRUE(first && second);
    CComBSTR one, two;
    EXPECT_EQ(S_OK, first->get_outerHTML(&one));
    EXPECT_EQ(S_OK, second->get_outerHTML(&two));
    EXPECT_EQ(Text(Get(ControlElement(L"first"), L"outerHTML")), Text(one));
    EXPECT_EQ(Text(one), Text(two)) << "the second sibling reports the first";
}

// ---------------------------------------------------------------------------
// Over a positional double.

TEST(ElementAdapterPositions, InnerMarkupAndTextReachThisBuildsPositions) {
    // The block below releases the adapter before the refs check at the end.
    ElementDouble control;
    {
        CComPtr<IHTMLElement> element;
        ASSERT_EQ(S_OK, WrapElement(control.Unknown(), &element));
        HRESULT answer = S_OK;
        BSTR passed = nullptr;
        // Replaces the double's handler. It records args[0] and returns the chosen answer, writing
        // nothing, so out keeps its marker.
        control.onSlot = [&](const SlotCall& call) {
            passed = reinterpret_cast<BSTR>(call.args[0]);
            return answer;
        };
        CComBSTR markup(L"<b>m</b>");
        BSTR out = DEADBEEF_PTR(BSTR);
        // For the writes, argument is the BSTR itself. For the reads, it is the address of out,
        // cast to BSTR only so both kinds compare the same way.
        struct Row {
            const char* name;
            std::function<HRESULT()> call;
            int position;
            BSTR argument;  // what must reach the control unchanged
        } rows[] = {
            {"put_innerHTML", [&] { return element->put_innerHTML(markup); }, kPutInnerHtml, markup},
            {"get_innerHTML", [&] { return element->get_innerHTML(&out); }, kGetInnerHtml, reinterpret_cast<BSTR>(&out)},
            {"put_innerText", [&] { return element->put_innerText(markup); }, kPutInnerText, markup},
            {"get_innerText", [&] { return element->get_innerText(&out); }, kGetInnerText, reinterpret_cast<BSTR>(&out)},
        };
        // Success, S_FALSE and an arbitrary failure code must each come back from the adapter
        // unchanged.
        const HRESULT answers[] = {S_OK, S_FALSE, static_cast<HRESULT>(0x80041234)};
        for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
            for (HRESULT a : answers) {
                // Cleared for each call, so Positions lists only the slots that call used.
                control.calls.clear();
                answer = a;
                EXPECT_EQ(a, rows[i].call()) << "row " << i << " " << rows[i].name;
                // Each call makes exactly one slot call, at the position this build defines.
                EXPECT_EQ(std::vector<int>{rows[i].position}, control.Positions()) << "row " << i;
                EXPECT_EQ(rows[i].argument, passed) << "row " << i;
            }
        }
        EXPECT_EQ(DEADBEEF_PTR(BSTR), out) << "the double wrote nothing";
    }
    // Once the adapter is gone, one reference remains on the double, so the adapter kept none
    // beyond its lifetime.
    EXPECT_EQ(1, control.refs);
}

// The rows expect the outer markup to be found as follows. The first match of own in the parent's
// inner markup is widened back to the nearest "<" (or the start) and forward through the next "</"
// and its ">". For example, "x" in "<p class="q">a<b>x</b>z</p>" gives "<b>x</b>". An empty own
// matches at 0. No match, or no closing tag, leaves the output unwritten with S_OK.
TEST(ElementAdapterScans, OuterMarkupRebuiltFromTheParent) {
    const wchar_t* const kUntouched = L"(untouched)";
    struct Row {
        const wchar_t* own;
        const wchar_t* parent;  // null: the element is the root
        const wchar_t* outer;
        const wchar_t* tag;  // through the fallback (the control has no tag name)
    } rows[] = {
        {L"x", L"<div id=a>x</div>", L"<div id=a>x</div>", L"div"},
        {L"", L"<br></p>", L"<br></p>", L"br"},
        {L"x", L"<b>x</b><i>x</i>", L"<b>x</b>", L"b"},
        {L"y", L"<b>x</b><i>y</i>", L"<i>y</i>", L"i"},
        {L"x", L"< x</i>", L"< x</i>", L"(null)"},
        {L"x", L"<p class=\"q\">a<b>x</b>z</p>", L"<b>x</b>", L"b"},
        {L"x", L"x</b>", L"x</b>", L"</b"},
        {L"x", L"<b>x", kUntouched, kUntouched},
        {L"x", L"<b>x<i>", kUntouched, kUntouched},
        {L"x", L"<b>x</b", kUntouched, kUntouched},
        {L"zz", L"<b>x</b>", kUntouched, kUntouched},
        {L"<b>x</b>", L"x", kUntouched, kUntouched},
        {L"", L"", kUntouched, kUntouched},
        {L"x", nullptr, L"<html>x</html>", L"html"},
        {L"", nullptr, L"<html></html>", L"html"},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // A root row still builds a parent double, which simply stays unlinked.
        ElementDouble parent(rows[i].parent ? rows[i].parent : L""), child(rows[i].own);
        if (rows[i].parent) child.SetParent(parent);
        {
            CComPtr<IHTMLElement> element;
            ASSERT_EQ(S_OK, WrapElement(child.Unknown(), &element)) << "row " << i;
            // Both outputs start as kUntouched, so an unwritten result can be told apart from a
            // written one.
            CComBSTR outer(kUntouched), tag(kUntouched);
            EXPECT_EQ(S_OK, element->get_outerHTML(&outer.m_str)) << "row " << i;
            EXPECT_EQ(std::wstring(rows[i].outer), Text(outer)) << "row " << i;
            EXPECT_EQ(S_OK, element->get_tagName(&tag.m_str)) << "row " << i;
            EXPECT_EQ(std::wstring(rows[i].tag), Text(tag)) << "row " << i;
        }
        // Drops the child's reference on the parent. Without it, the parent's refs would read 2.
        child.Forget();
        EXPECT_EQ(1, parent.refs) << "row " << i;
        EXPECT_EQ(1, child.refs) << "row " << i;
    }
}

// The rows expect the tag to be the characters after the first one, up to a space or ">". The
// first character is skipped whatever it is. A tab or "/" does not stop the scan, and case is
// kept. An empty run gives a null BSTR. With no stop character, or no markup, the output is left
// alone. All rows return S_OK.
TEST(ElementAdapterScans, TagNameFallbackStaysInsideTheOuterMarkup) {
    const wchar_t* const kUntouched = L"(untouched)";
    struct Row {
        const wchar_t* outer;  // null: success with no markup
        const wchar_t* tag;
    } rows[] = {
        {L"<div id=a>x</div>", L"div"}, {L"<br>", L"br"},   {L"<DiV>", L"DiV"},
        {L"< x>", L"(null)"},           {L"<>", L"(null)"}, {L"<div\tid=a>", L"div\tid=a"},
        {L"<a/b>", L"a/b"},             {L"<div\nx", kUntouched}, {L"<abc", kUntouched},
        {L"<", kUntouched},             {L"", kUntouched},  {nullptr, kUntouched},
    };
    // One double serves every row, so the final refs check covers all twelve adapters.
    ElementDouble control;
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // Must be set before the adapter is made and read, since every instance reads this one
        // static.
        FixedOuterElement::outer = rows[i].outer;
        CComPtr<IHTMLElement> element;
        ASSERT_EQ(S_OK, (CreateDomAdapter<FixedOuterElement>(control.Unknown(), &element.p))) << "row " << i;
        CComBSTR tag(kUntouched);
        EXPECT_EQ(S_OK, element->get_tagName(&tag.m_str)) << "row " << i;
        EXPECT_EQ(std::wstring(rows[i].tag), Text(tag)) << "row " << i;
    }
    EXPECT_EQ(1, control.refs);
}

TEST(ElementAdapterProperties, ControlAnswersAndFailures) {
    // Linking a parent gives the outer-markup path something to scan, so a call to it would be
    // visible.
    ElementDouble parent(L"<q>x</q>"), control(L"x");
    control.SetParent(parent);
    {
        CComPtr<IHTMLElement> element;
        ASSERT_EQ(S_OK, WrapElement(control.Unknown(), &element));
        BSTR marker = DEADBEEF_PTR(BSTR);

        // A tag name the control answers is returned as it is; the outer
        // markup is not read.
        control.properties[L"tagName"] = CComVariant(L"Q");
        control.calls.clear();
        CComBSTR text;
        EXPECT_EQ(S_OK, element->get_tagName(&text));
        EXPECT_EQ(L"Q", Text(text));
        // No slot call was made, so the inner-markup read that the outer-markup path needs never
        // ran.
        EXPECT_TRUE(control.calls.empty());
        // ... also when that answer cannot be copied out.
        control.properties[L"tagName"] = CComVariant(7);
        EXPECT_EQ(DISP_E_TYPEMISMATCH, element->get_tagName(&marker));
        EXPECT_EQ(DEADBEEF_PTR(BSTR), marker);
        // A null out pointer gives E_INVALIDARG here, whereas the text reads and parent reads
        // below give E_POINTER.
        EXPECT_EQ(E_INVALIDARG, element->get_tagName(nullptr));
        EXPECT_EQ(E_INVALIDARG, element->get_outerHTML(nullptr));

        // Text reads: a failed read is E_NOTIMPL, a number a type mismatch
        // (before the null out pointer), a null string an empty one.
        struct Row {
            const char* name;
            std::function<HRESULT(BSTR*)> read;
            const wchar_t* property;
        } rows[] = {
            {"get_className", [&](BSTR* out) { return element->get_className(out); }, L"className"},
            {"get_id", [&](BSTR* out) { return element->get_id(out); }, L"id"},
        };
        for (size_t i = 0; i < 2; ++i) {
            // A missing property and a failed read both come back as E_NOTIMPL, hiding the
            // control's own code.
            control.properties.erase(rows[i].property);
            EXPECT_EQ(E_NOTIMPL, rows[i].read(&marker)) << "row " << i << " unknown";
            control.failures[rows[i].property] = E_ACCESSDENIED;
            EXPECT_EQ(E_NOTIMPL, rows[i].read(&marker)) << "row " << i << " failed";
            control.failures.clear();
            control.properties[rows[i].property] = CComVariant(3);
            EXPECT_EQ(DISP_E_TYPEMISMATCH, rows[i].read(&marker)) << "row " << i;
            // The type is checked before the out pointer, so a number gives a mismatch even with
            // null.
            EXPECT_EQ(DISP_E_TYPEMISMATCH, rows[i].read(nullptr)) << "row " << i;
            EXPECT_EQ(DEADBEEF_PTR(BSTR), marker) << "row " << i;
            // A string variant holding a null BSTR reads as an empty string. Text gives "" and not
            // "(null)", so a real empty BSTR was returned.
            CComVariant nullString;
            nullString.vt = VT_BSTR;
            control.properties[rows[i].property] = nullString;
            EXPECT_EQ(E_POINTER, rows[i].read(nullptr)) << "row " << i;
            EXPECT_EQ(S_OK, rows[i].read(&text)) << "row " << i;
            EXPECT_EQ(L"", Text(text)) << "row " << i;
        }

        // Writing the class name: a copy up to the first NUL; an unknown
        // name is E_NOTIMPL, other failures pass.
        control.properties.erase(L"className");
        EXPECT_EQ(E_NOTIMPL, element->put_className(CComBSTR(L"a")));
        control.properties[L"className"] = CComVariant(L"old");
        // Five characters with a NUL in the middle. The control receives only "ab".
        CComBSTR embedded(5, L"ab\0cd");
        EXPECT_EQ(S_OK, element->put_className(embedded));
        EXPECT_EQ(L"ab", Text(control.properties[L"className"]));
        // A null BSTR is written as a null string and the write succeeds.
        EXPECT_EQ(S_OK, element->put_className(nullptr));
        EXPECT_TRUE(control.lastWriteNullString);
        // Write failures other than a missing property pass through unchanged, unlike read
        // failures, which become E_NOTIMPL.
        control.failures[L"className"] = E_ACCESSDENIED;
        EXPECT_EQ(E_ACCESSDENIED, element->put_className(CComBSTR(L"a")));
        control.failures.clear();

        // Parent and children that the control cannot give.
        IHTMLElement* parentMarker = DEADBEEF_PTR(IHTMLElement*);
        // A parent that is not an object counts as no parent: S_FALSE, and the out pointer is left
        // alone.
        control.properties[L"parentElement"] = CComVariant(L"not an object");
        EXPECT_EQ(S_FALSE, element->get_parentElement(&parentMarker));
        EXPECT_EQ(DEADBEEF_PTR(IHTMLElement*), parentMarker);
        // Once the parent read fails, the outer markup fails with the same code, since it is
        // rebuilt from the parent.
        control.failures[L"parentElement"] = E_FAIL;
        EXPECT_EQ(E_NOTIMPL, element->get_parentElement(&parentMarker));
        EXPECT_EQ(E_NOTIMPL, element->get_outerHTML(&marker)) << "the parent's failure is returned";
        EXPECT_EQ(DEADBEEF_PTR(BSTR), marker);
        control.failures.clear();
        // Restores the parent, so the null-pointer check below runs with a valid parent present.
        control.SetParent(parent);
        EXPECT_EQ(E_POINTER, element->get_parentElement(nullptr));

        IDispatch* childrenMarker = DEADBEEF_PTR(IDispatch*);
        EXPECT_EQ(E_NOTIMPL, element->get_children(&childrenMarker)) << "no children property";
        control.properties[L"children"] = CComVariant(static_cast<IDispatch*>(nullptr));
        // A null dispatch and a non-object both give E_POINTER, and the out pointer keeps its
        // marker.
        EXPECT_EQ(E_POINTER, element->get_children(&childrenMarker));
        control.properties[L"children"] = CComVariant(2);
        EXPECT_EQ(E_POINTER, element->get_children(&childrenMarker));
        EXPECT_EQ(DEADBEEF_PTR(IDispatch*), childrenMarker);

        // Operations not provided leave their arguments alone.
        IHTMLStyle* style = DEADBEEF_PTR(IHTMLStyle*);
        IDispatch* dispatch = DEADBEEF_PTR(IDispatch*);
        // A known variant value lets the check confirm that getAttribute left it alone.
        VARIANT value;
        value.vt = VT_I4;
        value.lVal = 9;
        EXPECT_EQ(E_NOTIMPL, element->get_style(&style));
        EXPECT_EQ(E_NOTIMPL, element->get_document(&dispatch));
        EXPECT_EQ(E_NOTIMPL, element->get_all(&dispatch));
        EXPECT_EQ(E_NOTIMPL, element->getAttribute(CComBSTR(L"id"), 0, &value));
        EXPECT_EQ(E_NOTIMPL, element->get_outerText(&marker));
        EXPECT_EQ(E_NOTIMPL, element->toString(&marker));
        EXPECT_EQ(E_NOTIMPL, element->put_id(CComBSTR(L"a")));
        EXPECT_EQ(E_NOTIMPL, element->put_outerHTML(CComBSTR(L"<a>")));
        EXPECT_EQ(E_NOTIMPL, element->click());
        EXPECT_EQ(DEADBEEF_PTR(IHTMLStyle*), style);
        EXPECT_EQ(DEADBEEF_PTR(IDispatch*), dispatch);
        EXPECT_EQ(VT_I4, value.vt);
        EXPECT_EQ(DEADBEEF_PTR(BSTR), marker);
        // The failed writes (the missing property and the denied one) are not recorded, only the
        // "ab" write and the null write.
        EXPECT_EQ(2u, control.writes.size()) << "the two writes that succeeded, of className only";
        for (const auto& name : control.writes) EXPECT_EQ(L"className", name);
    }
    // Releases the reference on the parent held in the properties, so both doubles are back to one
    // reference each.
    control.Forget();
    EXPECT_EQ(1, parent.refs);
    EXPECT_EQ(1, control.refs);
}
