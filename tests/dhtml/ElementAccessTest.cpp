// Element access and data exchange: the number parsers (tables for signed,
// unsigned, 16-bit and real texts), the lookup by id and the accessors on
// pages of the control stand-in, and the data exchange with element
// properties, its failure path (prompt, CUserException, variable unchanged)
// and its formatting.
#include "HtmlEventsPage.h"

#include "DesktopDoubles.h"

#include <cfloat>
#include <climits>
#include <string>

using namespace html_events_page;
using testing_support::MessageBoxes;
using testing_support::Narrow;

namespace {

// Each integer parse starts with the variable holding this value, so a failed row can be told
// apart from one that wrote 0. Rows expecting FALSE require the variable to still hold it
// afterwards.
constexpr LONG kMarker = 0x5A5A5A5A;

// ---------------------------------------------------------------------------
// Number parsers.

struct IntegerRow {
    const wchar_t* text;
    // The BOOL ParseIntegerText must return for the text. Rows with FALSE put 0 in value, and that
    // 0 is never compared.
    BOOL ok;
    LONG value;  // the 32-bit result when ok
};

// Runs every row with the given format, each time on a fresh variable seeded with kMarker. If a
// parse writes before it finds an error, the second check catches it. Failure messages carry the
// format, row index and text.
void CheckIntegerRows(const wchar_t* format, const IntegerRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        LONG variable = kMarker;
        EXPECT_EQ(rows[i].ok, ParseIntegerText(rows[i].text, format, &variable))
            << Narrow(format) << " row " << i << " \"" << Narrow(rows[i].text) << "\"";
        // A successful row expects its value. A failed row expects the variable untouched.
        EXPECT_EQ(rows[i].ok ? rows[i].value : kMarker, variable)
            << Narrow(format) << " row " << i << " \"" << Narrow(rows[i].text) << "\"";
    }
}

// Spaces and tabs around the number, one leading sign and leading zeros are accepted. Empty or
// blank text, trailing letters, "-0", a hex prefix, inner spaces and a space after the sign are
// rejected. Out-of-range texts are clamped, not rejected: "2147483648" yields TRUE and LONG_MAX,
// and even 23 digits give LONG_MAX.
TEST(ParseIntegerText, Signed) {
    const IntegerRow rows[] = {
        {L"42", TRUE, 42},
        {L" 42 ", TRUE, 42},
        {L"\t-7\t", TRUE, -7},
        {L"+5", TRUE, 5},
        {L"0", TRUE, 0},
        {L" 0 ", TRUE, 0},
        {L"00", TRUE, 0},
        {L"007", TRUE, 7},
        {L"", FALSE, 0},
        {L"   ", FALSE, 0},
        {L"abc", FALSE, 0},
        {L"4x", FALSE, 0},
        {L"-0", FALSE, 0},
        {L"0x10", FALSE, 0},
        {L"1 2", FALSE, 0},
        {L"- 1", FALSE, 0},
        {L"2147483647", TRUE, LONG_MAX},
        {L"-2147483648", TRUE, LONG_MIN},
        {L"2147483648", TRUE, LONG_MAX},
        {L"99999999999", TRUE, LONG_MAX},
        {L"-99999999999", TRUE, LONG_MIN},
        {L"99999999999999999999999", TRUE, LONG_MAX},
    };
    // The same table runs under "%d" and "%ld", so both formats must behave identically for a LONG
    // target.
    CheckIntegerRows(L"%d", rows, sizeof(rows) / sizeof(rows[0]));
    CheckIntegerRows(L"%ld", rows, sizeof(rows) / sizeof(rows[0]));
}

// Results are stored as bit patterns in a LONG. "2147483648" is in range for "%lu" and lands as
// 0x80000000, while "4294967296" and anything larger clamp to 0xFFFFFFFF. Any minus sign fails,
// including "-0" and " -1".
TEST(ParseIntegerText, Unsigned) {
    const IntegerRow rows[] = {
        {L"4294967295", TRUE, static_cast<LONG>(0xFFFFFFFFu)},
        {L"4294967296", TRUE, static_cast<LONG>(0xFFFFFFFFu)},
        {L"99999999999", TRUE, static_cast<LONG>(0xFFFFFFFFu)},
        {L"2147483648", TRUE, static_cast<LONG>(0x80000000u)},
        {L" 17 ", TRUE, 17},
        {L"+7", TRUE, 7},
        {L"0", TRUE, 0},
        {L"-1", FALSE, 0},
        {L" -1", FALSE, 0},
        {L"-0", FALSE, 0},
        {L"", FALSE, 0},
        {L"x1", FALSE, 0},
        {L"12x", FALSE, 0},
    };
    CheckIntegerRows(L"%lu", rows, sizeof(rows) / sizeof(rows[0]));
}

// For the "%sd" 16-bit target, out-of-range text is rejected rather than clamped. "32768",
// "-32769" and even "99999999999" return FALSE.
TEST(ParseIntegerText, SixteenBitTarget) {
    const struct {
        const wchar_t* text;
        BOOL ok;
        SHORT value;
    } rows[] = {
        {L"32767", TRUE, 32767}, {L"-32768", TRUE, -32768}, {L" 12 ", TRUE, 12},     {L"0", TRUE, 0},
        {L"32768", FALSE, 0},    {L"-32769", FALSE, 0},     {L"99999999999", FALSE, 0}, {L"abc", FALSE, 0},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // The two SHORTs sit in declaration order, so a write wider than 16 bits into value would
        // change guard.
        struct {
            SHORT value;
            SHORT guard;
        } variable = {0x5A5A, 0x3C3C};
        EXPECT_EQ(rows[i].ok, ParseIntegerText(rows[i].text, L"%sd", &variable.value)) << "row " << i;
        // A failed row must leave the 0x5A5A seed in place.
        EXPECT_EQ(rows[i].ok ? rows[i].value : 0x5A5A, variable.value) << "row " << i;
        EXPECT_EQ(0x3C3C, variable.guard) << "only 16 bits are written, row " << i;
    }
}

// A null text or null format returns FALSE and leaves the variable untouched.
TEST(ParseIntegerText, NullArguments) {
    LONG variable = kMarker;
    EXPECT_FALSE(ParseIntegerText(nullptr, L"%d", &variable));
    EXPECT_FALSE(ParseIntegerText(L"1", nullptr, &variable));
    EXPECT_EQ(kMarker, variable);
}

// Exponent forms, a sign and surrounding whitespace are accepted. ".0" (no digit before the
// point), "-0" as in the integer parser, and trailing or inner junk fail. A failure leaves the
// 12345.0 seed.
TEST(ParseFloatText, Table) {
    const struct {
        const wchar_t* text;
        BOOL ok;
        double value;
    } rows[] = {
        {L"1.5e3", TRUE, 1500.0}, {L"0.0", TRUE, 0.0},   {L"0", TRUE, 0.0},      {L" 2.5 ", TRUE, 2.5},
        {L"-1.25", TRUE, -1.25},  {L"+3", TRUE, 3.0},    {L"\t7\t", TRUE, 7.0},  {L"1e-3", TRUE, 0.001},
        {L".0", FALSE, 0},        {L"", FALSE, 0},       {L"  ", FALSE, 0},      {L"abc", FALSE, 0},
        {L"3x", FALSE, 0},        {L"1.5 2", FALSE, 0},  {L"-0", FALSE, 0},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        double value = 12345.0;
        EXPECT_EQ(rows[i].ok, ParseFloatText(rows[i].text, &value)) << "row " << i << " " << Narrow(rows[i].text);
        EXPECT_DOUBLE_EQ(rows[i].ok ? rows[i].value : 12345.0, value) << "row " << i;
    }
    // With both pointers null, the parser reports FALSE instead of writing through the output.
    EXPECT_FALSE(ParseFloatText(nullptr, nullptr));
}

// ---------------------------------------------------------------------------
// Lookup and accessors on pages of the control stand-in.

class ElementAccessOnPage : public EventsPageTest {};

// The lookup is case-sensitive: "A" does not find "a". The "dup" row reports collection TRUE. A
// missing id gives E_NOINTERFACE with a null element, and a null id gives E_INVALIDARG.
TEST_F(ElementAccessOnPage, FindElement) {
    LoadPage(kPage);
    const CHtmlElementAccess access = m_dispatcher->Access();
    const struct {
        const wchar_t* id;
        HRESULT hr;
        bool found;
        BOOL collection;
    } rows[] = {
        {L"a", S_OK, true, FALSE},
        {L"b", S_OK, true, FALSE},
        {L"dup", S_OK, true, TRUE},
        {L"missing", E_NOINTERFACE, false, FALSE},
        {L"A", E_NOINTERFACE, false, FALSE},
        {nullptr, E_INVALIDARG, false, FALSE},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // Non-null garbage in element and 7 in collection prove that FindElement writes both
        // outputs on every path, including the failing ones.
        IDispatch* element = DEADBEEF_PTR(IDispatch*);
        BOOL collection = 7;
        EXPECT_EQ(rows[i].hr, access.FindElement(rows[i].id, &element, &collection)) << "row " << i;
        EXPECT_EQ(rows[i].found, element != nullptr) << "row " << i;
        EXPECT_EQ(rows[i].collection, collection) << "row " << i;
        // Only a single element is checked for its id, since a collection is not compared against
        // one.
        if (element && !rows[i].collection) {
            EXPECT_EQ(std::wstring(rows[i].id), IdOf(static_cast<IUnknown*>(element))) << "row " << i;
        }
        // A found element comes back with a reference the caller must release.
        if (element) element->Release();
        // Without the collection test.
        CComPtr<IDispatch> again;
        // The two-argument overload must give the same HRESULT as the one with the collection
        // output.
        EXPECT_EQ(rows[i].hr, access.FindElement(rows[i].id, &again)) << "row " << i;
    }
    // A null output pointer is refused with E_INVALIDARG.
    EXPECT_EQ(E_INVALIDARG, access.FindElement(L"a", nullptr));
}

TEST_F(ElementAccessOnPage, QueryElementInterfaceAndText) {
    LoadPage(kPage);
    const CHtmlElementAccess access = m_dispatcher->Access();
    IHTMLElement* element = DEADBEEF_PTR(IHTMLElement*);
    EXPECT_EQ(S_OK, access.GetElement(L"a", &element));
    ASSERT_NE(nullptr, element);
    element->Release();
    void* out = DEADBEEF_PTR(void*);
    // An unknown id and an interface the element lacks both yield E_NOINTERFACE, and the output is
    // cleared to null.
    EXPECT_EQ(E_NOINTERFACE, access.QueryElementInterface(L"missing", IID_IHTMLElement, &out));
    EXPECT_EQ(nullptr, out);
    out = DEADBEEF_PTR(void*);
    EXPECT_EQ(E_NOINTERFACE, access.QueryElementInterface(L"a", IID_IHTMLSelectElement, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_INVALIDARG, access.QueryElementInterface(L"a", IID_IHTMLElement, nullptr));

    CComBSTR text;
    // Attach takes ownership of the returned BSTR and frees whatever the CComBSTR held before, so
    // reusing text across calls does not leak.
    text.Attach(access.GetElementText(L"a"));
    EXPECT_EQ(std::wstring(L"A"), text.m_str ? text.m_str : L"<null>");
    CComBSTR replacement(L"changed");
    access.SetElementText(L"a", replacement);
    text.Attach(access.GetElementText(L"a"));
    EXPECT_EQ(std::wstring(L"changed"), text.m_str ? text.m_str : L"<null>");
    CComBSTR markup(L"<b>bold</b>");
    // Markup set as HTML reads back as its text only: "<b>bold</b>" gives "bold".
    access.SetElementHtml(L"b", markup);
    text.Attach(access.GetElementText(L"b"));
    EXPECT_EQ(std::wstring(L"bold"), text.m_str ? text.m_str : L"<null>");
    // A missing element yields a null BSTR, not an empty string.
    text.Attach(access.GetElementText(L"missing"));
    EXPECT_EQ(nullptr, text.m_str);

    bool threw = false;
    try {
        // The static overload given a null element throws an MFC CInvalidArgException. It is
        // caught by pointer and freed with Delete().
        CHtmlElementAccess::SetElementText(static_cast<IUnknown*>(nullptr), replacement);
    } catch (CException* e) {
        threw = e->IsKindOf(RUNTIME_CLASS(CInvalidArgException)) != FALSE;
        e->Delete();
    }
    EXPECT_TRUE(threw);
    threw = false;
    try {
        // A null output here throws rather than returning an HRESULT, unlike FindElement's
        // E_INVALIDARG.
        access.GetCurrentEvent(nullptr);
    } catch (CException* e) {
        threw = e->IsKindOf(RUNTIME_CLASS(CInvalidArgException)) != FALSE;
        e->Delete();
    }
    EXPECT_TRUE(threw);
    IHTMLEventObj* event = DEADBEEF_PTR(IHTMLEventObj*);
    // Outside event handling, the result is S_FALSE and the output is cleared to null.
    EXPECT_EQ(S_FALSE, access.GetCurrentEvent(&event)) << "no event between events";
    EXPECT_EQ(nullptr, event);
}

TEST_F(ElementAccessOnPage, ElementProperty) {
    LoadPage(kPage);
    const CHtmlElementAccess access = m_dispatcher->Access();
    CComPtr<IDispatch> a;
    ASSERT_EQ(S_OK, access.FindElement(L"a", &a));
    // DISPIDs are looked up on a real element first, because the property accessors take a DISPID
    // rather than a name.
    const DISPID innerText = DispidOf(a, L"innerText");
    ASSERT_NE(DISPID_UNKNOWN, innerText);
    CComVariant value = access.GetElementProperty(L"a", innerText);
    ASSERT_EQ(VT_BSTR, value.vt);
    EXPECT_EQ(std::wstring(L"A"), value.bstrVal);
    CComVariant written(L"new");
    access.SetElementProperty(L"a", innerText, &written);
    value = access.GetElementProperty(L"a", innerText);
    ASSERT_EQ(VT_BSTR, value.vt);
    EXPECT_EQ(std::wstring(L"new"), value.bstrVal);
    // A missing element or a null dispatch reads as VT_EMPTY instead of failing.
    EXPECT_EQ(VT_EMPTY, access.GetElementProperty(L"missing", innerText).vt);
    EXPECT_EQ(VT_EMPTY, CHtmlElementAccess::GetDispatchProperty(nullptr, innerText).vt);
    IDispatch* control = DEADBEEF_PTR(IDispatch*);
    // An element that is not an object element has no control dispatch, and the output is still
    // cleared.
    EXPECT_TRUE(FAILED(access.GetControlDispatch(L"a", &control))) << "no object element";
    EXPECT_EQ(nullptr, control);
}

TEST(ElementAccessOverDoubles, NoDocumentAndNoAllCollection) {
    PageDispatcher dispatcher;
    const CHtmlElementAccess access = dispatcher.Access();
    IDispatch* element = DEADBEEF_PTR(IDispatch*);
    // A dispatcher with no document at all reports E_NOINTERFACE.
    EXPECT_EQ(E_NOINTERFACE, access.FindElement(L"a", &element)) << "no document";
    EXPECT_EQ(nullptr, element);

    // A document without an `all` collection has no element: not found,
    // never success with a null element.
    desktop_doubles::FakeHtmlDocument document;
    // document is a CComPtr on the dispatcher, so this assignment adds a reference to the fake.
    dispatcher.document = static_cast<IHTMLDocument2*>(&document);
    element = DEADBEEF_PTR(IDispatch*);
    BOOL collection = 7;
    EXPECT_EQ(E_NOINTERFACE, access.FindElement(L"a", &element, &collection));
    EXPECT_EQ(nullptr, element);
    EXPECT_EQ(FALSE, collection);
    void* out = DEADBEEF_PTR(void*);
    EXPECT_EQ(E_NOINTERFACE, access.QueryElementInterface(L"a", IID_IHTMLElement, &out));
    EXPECT_EQ(nullptr, out);
    // When reading the all collection fails, FindElement passes that HRESULT through rather than
    // mapping it to E_NOINTERFACE.
    document.allAnswer = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, access.FindElement(L"a", &element)) << "the read's own failure";
    EXPECT_EQ(nullptr, element);
    dispatcher.document.Release();
    // Once the dispatcher lets go, the fake's count is back to 1, so none of the lookups above
    // left a reference behind.
    EXPECT_EQ(1, document.refs);
}

// ---------------------------------------------------------------------------
// Data exchange.

// Runs an exchange; true when it failed with CUserException.
template <class TCall>
bool ExchangeFails(TCall&& call) {
    // Every caught CException is deleted. Any kind still counts as a failed exchange, but a kind
    // other than CUserException also fails the test.
    try {
        call();
    } catch (CException* e) {
        const bool user = e->IsKindOf(RUNTIME_CLASS(CUserException)) != FALSE;
        e->Delete();
        EXPECT_TRUE(user) << "only CUserException ends an exchange";
        return true;
    }
    return false;
}

// Maps prompt ids to the texts recorded by the message box double. An unknown id gives an empty
// string, so it can never match a recorded prompt.
std::wstring PromptOf(UINT prompt) {
    switch (prompt) {
    case kPromptInteger: return L"Please enter an integer.";
    case kPromptReal: return L"Please enter a number.";
    case kPromptUnsigned: return L"Please enter a positive integer.";
    default: return L"";
    }
}

class DataExchangeOnPage : public EventsPageTest {
protected:
    // Each page holds a single div with id "v" around the given text. Its innerText DISPID is
    // fetched again per page, and recorded message boxes are cleared so later checks count only
    // the exchange's own prompts.
    void LoadValue(const wchar_t* text) {
        std::wstring markup = L"<html><body><div id=\"v\">";
        markup += text;
        markup += L"</div></body></html>";
        LoadPage(markup.c_str());
        CComPtr<IDispatch> v;
        ASSERT_EQ(S_OK, m_dispatcher->Access().FindElement(L"v", &v));
        m_innerText = DispidOf(v, L"innerText");
        ASSERT_NE(DISPID_UNKNOWN, m_innerText);
        MessageBoxes().clear();
    }
    // A null BSTR becomes "<null>", so comparisons never build a std::wstring from a null pointer.
    std::wstring Text() {
        CComBSTR text;
        text.Attach(m_dispatcher->Access().GetElementText(L"v"));
        return text.m_str ? text.m_str : L"<null>";
    }
    DISPID m_innerText = DISPID_UNKNOWN;
};

// Integer targets prompt kPromptInteger, even "1.5" into long. An unsigned target given "-1"
// prompts kPromptUnsigned, and float or double prompt kPromptReal. Each failure shows exactly one
// MB_OK box and changes no variable.
TEST_F(DataExchangeOnPage, SaveFailuresShowTheirPromptAndKeepTheVariable) {
    const struct {
        const wchar_t* text;
        int kind;  // 0 int, 1 short, 2 long, 3 unsigned long, 4 float, 5 double
        UINT prompt;
    } rows[] = {
        {L"", 0, kPromptInteger},        {L"abc", 0, kPromptInteger},     {L"4x", 0, kPromptInteger},
        {L"-0", 0, kPromptInteger},      {L"0x10", 0, kPromptInteger},    {L"32768", 1, kPromptInteger},
        {L"1.5", 2, kPromptInteger},     {L"-1", 3, kPromptUnsigned},     {L".0", 5, kPromptReal},
        {L"x", 4, kPromptReal},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        LoadValue(rows[i].text);
        const CHtmlElementAccess access = m_dispatcher->Access();
        int i32 = 77;
        short i16 = 77;
        long l32 = 77;
        unsigned long u32 = 77;
        float f = 77.0f;
        double d = 77.0;
        const bool failed = ExchangeFails([&] {
            switch (rows[i].kind) {
            case 0: access.ExchangeElementValue(TRUE, L"v", m_innerText, i32); break;
            case 1: access.ExchangeElementValue(TRUE, L"v", m_innerText, i16); break;
            case 2: access.ExchangeElementValue(TRUE, L"v", m_innerText, l32); break;
            case 3: access.ExchangeElementValue(TRUE, L"v", m_innerText, u32); break;
            case 4: access.ExchangeElementValue(TRUE, L"v", m_innerText, f); break;
            default: access.ExchangeElementValue(TRUE, L"v", m_innerText, d); break;
            }
        });
        EXPECT_TRUE(failed) << "row " << i;
        ASSERT_EQ(1u, MessageBoxes().size()) << "row " << i;
        EXPECT_EQ(PromptOf(rows[i].prompt), MessageBoxes()[0].text) << "row " << i;
        // Masking with 0xF keeps only the button bits of the box type, so icon flags do not affect
        // the check.
        EXPECT_EQ(static_cast<UINT>(MB_OK), MessageBoxes()[0].type & 0xF) << "row " << i;
        EXPECT_TRUE(i32 == 77 && i16 == 77 && l32 == 77 && u32 == 77 && f == 77.0f && d == 77.0) << "row " << i;
    }
}

// Saving (TRUE) parses the element text into the variable with the same rules as ParseIntegerText:
// " 42 " gives 42, and "99999999999" into long clamps to LONG_MAX.
TEST_F(DataExchangeOnPage, SaveReadsNumbers) {
    LoadValue(L" 42 ");
    const CHtmlElementAccess access = m_dispatcher->Access();
    int i32 = 0;
    access.ExchangeElementValue(TRUE, L"v", m_innerText, i32);
    EXPECT_EQ(42, i32);
    LoadValue(L"-32768");
    short i16 = 0;
    m_dispatcher->Access().ExchangeElementValue(TRUE, L"v", m_innerText, i16);
    EXPECT_EQ(-32768, i16);
    LoadValue(L"4294967295");
    unsigned long u32 = 0;
    m_dispatcher->Access().ExchangeElementValue(TRUE, L"v", m_innerText, u32);
    EXPECT_EQ(4294967295ul, u32);
    LoadValue(L"99999999999");
    long l32 = 0;
    m_dispatcher->Access().ExchangeElementValue(TRUE, L"v", m_innerText, l32);
    EXPECT_EQ(LONG_MAX, l32);
    LoadValue(L"1.5e3");
    double d = 0;
    m_dispatcher->Access().ExchangeElementValue(TRUE, L"v", m_innerText, d);
    EXPECT_DOUBLE_EQ(1500.0, d);
    LoadValue(L"0");
    // The seed of 5 shows that "0" is really written as 0, not skipped.
    i32 = 5;
    m_dispatcher->Access().ExchangeElementValue(TRUE, L"v", m_innerText, i32);
    EXPECT_EQ(0, i32);
    CString text(L"old");
    // A CString receives the element text unparsed.
    m_dispatcher->Access().ExchangeElementValue(TRUE, L"v", m_innerText, text);
    EXPECT_EQ(std::wstring(L"0"), text.GetString());
    EXPECT_TRUE(MessageBoxes().empty());
}

// Loading (FALSE) formats the variable into the element. Double 0.1 gives "0.1", and float 1/3
// gives "0.333333" (six significant digits). Unsigned and LONG extremes appear in full, and none
// of it raises a prompt.
TEST_F(DataExchangeOnPage, LoadFormatsNumbers) {
    LoadValue(L"start");
    const CHtmlElementAccess access = m_dispatcher->Access();
    double d = 0.1;
    access.ExchangeElementValue(FALSE, L"v", m_innerText, d);
    EXPECT_EQ(L"0.1", Text());
    float f = 1.0f / 3.0f;
    access.ExchangeElementValue(FALSE, L"v", m_innerText, f);
    EXPECT_EQ(L"0.333333", Text());
    short i16 = -5;
    access.ExchangeElementValue(FALSE, L"v", m_innerText, i16);
    EXPECT_EQ(L"-5", Text());
    unsigned long u32 = 4294967295ul;
    access.ExchangeElementValue(FALSE, L"v", m_innerText, u32);
    EXPECT_EQ(L"4294967295", Text());
    long l32 = LONG_MIN;
    access.ExchangeElementValue(FALSE, L"v", m_innerText, l32);
    EXPECT_EQ(L"-2147483648", Text());
    int i32 = 12;
    access.ExchangeElementValue(FALSE, L"v", m_innerText, i32);
    EXPECT_EQ(L"12", Text());
    CString text(L"plain text");
    access.ExchangeElementValue(FALSE, L"v", m_innerText, text);
    EXPECT_EQ(L"plain text", Text());
    EXPECT_TRUE(MessageBoxes().empty());
}

// Saving from a missing id, or after the document is released, fails with the integer prompt and
// keeps the variable at 9. Loading without a document is silently skipped.
TEST_F(DataExchangeOnPage, SaveWithoutElementOrDocumentShowsThePrompt) {
    LoadValue(L"1");
    int i32 = 9;
    EXPECT_TRUE(ExchangeFails([&] { m_dispatcher->Access().ExchangeElementValue(TRUE, L"nothing", m_innerText, i32); }));
    // Drops the dispatcher's document, so the next lookup has nothing to search.
    m_dispatcher->document.Release();
    EXPECT_TRUE(ExchangeFails([&] { m_dispatcher->Access().ExchangeElementValue(TRUE, L"v", m_innerText, i32); }));
    EXPECT_EQ(9, i32);
    ASSERT_EQ(2u, MessageBoxes().size());
    EXPECT_EQ(PromptOf(kPromptInteger), MessageBoxes()[1].text);
    // Loading without a document writes nothing and shows nothing.
    m_dispatcher->Access().ExchangeElementValue(FALSE, L"v", m_innerText, i32);
    EXPECT_EQ(2u, MessageBoxes().size());
}

}  // namespace
