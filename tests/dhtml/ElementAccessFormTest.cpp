// Data exchange with form elements, over doubles found by id in a document
// double: checkbox bits (checked, indeterminate), select value, select text
// and select index.
#include "HtmlEventsPage.h"

#include "DesktopDoubles.h"
#include "StackDoubles.h"

#include <map>
#include <string>
#include <vector>

using html_events_page::PageDispatcher;

namespace {

// A double of interface Itf: counted, not deleted, and strict in its
// IDispatch operations (none is expected).
template <class Itf>
using FormDouble = testing_support::StackDispatch<Itf>;
using testing_support::UnexpectedCall;

// Each read returns its field together with a configurable answer. put_checked stores the value
// only when its answer succeeds, and every indeterminate write is counted. All other members are
// reported as unexpected calls.
class FakeCheckbox : public FormDouble<IHTMLOptionButtonElement> {
public:
    VARIANT_BOOL checked = VARIANT_FALSE, indeterminate = VARIANT_FALSE;
    HRESULT checkedAnswer = S_OK, indeterminateAnswer = S_OK, putCheckedAnswer = S_OK;
    int indeterminatePuts = 0;

    STDMETHOD(put_checked)(VARIANT_BOOL v) override {
        if (SUCCEEDED(putCheckedAnswer)) checked = v;
        return putCheckedAnswer;
    }
    STDMETHOD(get_checked)(VARIANT_BOOL* p) override {
        *p = checked;
        return checkedAnswer;
    }
    STDMETHOD(put_indeterminate)(VARIANT_BOOL v) override {
        ++indeterminatePuts;
        indeterminate = v;
        return S_OK;
    }
    STDMETHOD(get_indeterminate)(VARIANT_BOOL* p) override {
        *p = indeterminate;
        return indeterminateAnswer;
    }
    STDMETHOD(put_value)(BSTR) override { return UnexpectedCall("IHTMLOptionButtonElement::put_value"); }
    STDMETHOD(get_value)(BSTR*) override { return UnexpectedCall("IHTMLOptionButtonElement::get_value"); }
    STDMETHOD(get_type)(BSTR*) override { return UnexpectedCall("IHTMLOptionButtonElement::get_type"); }
    STDMETHOD(put_name)(BSTR) override { return UnexpectedCall("IHTMLOptionButtonElement::put_name"); }
    STDMETHOD(get_name)(BSTR*) override { return UnexpectedCall("IHTMLOptionButtonElement::get_name"); }
    STDMETHOD(put_defaultChecked)(VARIANT_BOOL) override { return UnexpectedCall("IHTMLOptionButtonElement::put_defaultChecked"); }
    STDMETHOD(get_defaultChecked)(VARIANT_BOOL*) override { return UnexpectedCall("IHTMLOptionButtonElement::get_defaultChecked"); }
    STDMETHOD(put_onchange)(VARIANT) override { return UnexpectedCall("IHTMLOptionButtonElement::put_onchange"); }
    STDMETHOD(get_onchange)(VARIANT*) override { return UnexpectedCall("IHTMLOptionButtonElement::get_onchange"); }
    STDMETHOD(put_disabled)(VARIANT_BOOL) override { return UnexpectedCall("IHTMLOptionButtonElement::put_disabled"); }
    STDMETHOD(get_disabled)(VARIANT_BOOL*) override { return UnexpectedCall("IHTMLOptionButtonElement::get_disabled"); }
    STDMETHOD(put_status)(VARIANT_BOOL) override { return UnexpectedCall("IHTMLOptionButtonElement::put_status"); }
    STDMETHOD(get_status)(VARIANT_BOOL*) override { return UnexpectedCall("IHTMLOptionButtonElement::get_status"); }
    STDMETHOD(get_form)(IHTMLFormElement**) override { return UnexpectedCall("IHTMLOptionButtonElement::get_form"); }
};

// Only get_text is expected. It hands out a newly allocated BSTR for the caller to free.
class FakeOption : public FormDouble<IHTMLOptionElement> {
public:
    explicit FakeOption(const wchar_t* text) : text(text) {}
    std::wstring text;
    STDMETHOD(get_text)(BSTR* p) override {
        *p = ::SysAllocString(text.c_str());
        return S_OK;
    }
    STDMETHOD(put_selected)(VARIANT_BOOL) override { return UnexpectedCall("IHTMLOptionElement::put_selected"); }
    STDMETHOD(get_selected)(VARIANT_BOOL*) override { return UnexpectedCall("IHTMLOptionElement::get_selected"); }
    STDMETHOD(put_value)(BSTR) override { return UnexpectedCall("IHTMLOptionElement::put_value"); }
    STDMETHOD(get_value)(BSTR*) override { return UnexpectedCall("IHTMLOptionElement::get_value"); }
    STDMETHOD(put_defaultSelected)(VARIANT_BOOL) override { return UnexpectedCall("IHTMLOptionElement::put_defaultSelected"); }
    STDMETHOD(get_defaultSelected)(VARIANT_BOOL*) override { return UnexpectedCall("IHTMLOptionElement::get_defaultSelected"); }
    STDMETHOD(put_index)(LONG) override { return UnexpectedCall("IHTMLOptionElement::put_index"); }
    STDMETHOD(get_index)(LONG*) override { return UnexpectedCall("IHTMLOptionElement::get_index"); }
    STDMETHOD(put_text)(BSTR) override { return UnexpectedCall("IHTMLOptionElement::put_text"); }
    STDMETHOD(get_form)(IHTMLFormElement**) override { return UnexpectedCall("IHTMLOptionElement::get_form"); }
};

class FakeSelect : public FormDouble<IHTMLSelectElement> {
public:
    // selected -1 means no option is selected. valueNull makes get_value give a null BSTR with
    // S_OK. lengthAnswer lets get_length fail while it still writes the count. selectedPuts
    // records every index written.
    std::vector<FakeOption*> options;  // not owned
    LONG selected = -1;
    std::wstring value;
    bool valueNull = false;
    HRESULT lengthAnswer = S_OK;
    std::vector<LONG> selectedPuts;

    STDMETHOD(put_selectedIndex)(LONG v) override {
        selectedPuts.push_back(v);
        selected = v;
        return S_OK;
    }
    STDMETHOD(get_selectedIndex)(LONG* p) override {
        *p = selected;
        return S_OK;
    }
    STDMETHOD(put_value)(BSTR v) override {
        // A null BSTR is stored as an empty string.
        value = v ? v : L"";
        return S_OK;
    }
    STDMETHOD(get_value)(BSTR* p) override {
        *p = valueNull ? nullptr : ::SysAllocString(value.c_str());
        return S_OK;
    }
    STDMETHOD(get_length)(LONG* p) override {
        *p = static_cast<LONG>(options.size());
        return lengthAnswer;
    }
    // The option at the position given as the name (VT_I4), the index empty.
    STDMETHOD(item)(VARIANT name, VARIANT index, IDispatch** out) override {
        *out = nullptr;
        // Accepts only a VT_I4 position in range, with an empty index. Example: with three
        // options, position 3 or -1 gives E_INVALIDARG and a null result.
        if (index.vt != VT_EMPTY || name.vt != VT_I4 || name.lVal < 0 ||
            name.lVal >= static_cast<LONG>(options.size()))
            return E_INVALIDARG;
        *out = options[name.lVal];
        (*out)->AddRef();
        return S_OK;
    }
    STDMETHOD(put_size)(LONG) override { return UnexpectedCall("IHTMLSelectElement::put_size"); }
    STDMETHOD(get_size)(LONG*) override { return UnexpectedCall("IHTMLSelectElement::get_size"); }
    STDMETHOD(put_multiple)(VARIANT_BOOL) override { return UnexpectedCall("IHTMLSelectElement::put_multiple"); }
    STDMETHOD(get_multiple)(VARIANT_BOOL*) override { return UnexpectedCall("IHTMLSelectElement::get_multiple"); }
    STDMETHOD(put_name)(BSTR) override { return UnexpectedCall("IHTMLSelectElement::put_name"); }
    STDMETHOD(get_name)(BSTR*) override { return UnexpectedCall("IHTMLSelectElement::get_name"); }
    STDMETHOD(get_options)(IDispatch**) override { return UnexpectedCall("IHTMLSelectElement::get_options"); }
    STDMETHOD(put_onchange)(VARIANT) override { return UnexpectedCall("IHTMLSelectElement::put_onchange"); }
    STDMETHOD(get_onchange)(VARIANT*) override { return UnexpectedCall("IHTMLSelectElement::get_onchange"); }
    STDMETHOD(get_type)(BSTR*) override { return UnexpectedCall("IHTMLSelectElement::get_type"); }
    STDMETHOD(put_disabled)(VARIANT_BOOL) override { return UnexpectedCall("IHTMLSelectElement::put_disabled"); }
    STDMETHOD(get_disabled)(VARIANT_BOOL*) override { return UnexpectedCall("IHTMLSelectElement::get_disabled"); }
    STDMETHOD(get_form)(IHTMLFormElement**) override { return UnexpectedCall("IHTMLSelectElement::get_form"); }
    STDMETHOD(add)(IHTMLElement*, VARIANT) override { return UnexpectedCall("IHTMLSelectElement::add"); }
    STDMETHOD(remove)(LONG) override { return UnexpectedCall("IHTMLSelectElement::remove"); }
    STDMETHOD(put_length)(LONG) override { return UnexpectedCall("IHTMLSelectElement::put_length"); }
    STDMETHOD(get__newEnum)(IUnknown**) override { return UnexpectedCall("IHTMLSelectElement::get__newEnum"); }
    STDMETHOD(tags)(VARIANT, IDispatch**) override { return UnexpectedCall("IHTMLSelectElement::tags"); }
};

// The document's `all` collection: objects by id.
class FakeAll : public desktop_doubles::DesktopDouble<CHtmlElementCollectionStubs, IHTMLElementCollection> {
public:
    std::map<std::wstring, IDispatch*> byId;  // not owned
    // A name that is not a BSTR, or is a null BSTR, is refused. An unknown id gives S_OK with a
    // null result, so callers must test the pointer and not only the HRESULT.
    STDMETHOD(item)(VARIANT name, VARIANT, IDispatch** out) override {
        *out = nullptr;
        if (name.vt != VT_BSTR || !name.bstrVal) return E_INVALIDARG;
        auto found = byId.find(name.bstrVal);
        if (found == byId.end()) return S_OK;
        *out = found->second;
        (*out)->AddRef();
        return S_OK;
    }
};

// SetUp wires the dispatcher to the document, the document to its `all` collection, and the
// collection to the checkbox and the select under the ids "box" and "list". The three options are
// handed to the select in order. The casts pick the interface base that the code under test reads
// as IDispatch.
class FormExchange : public ::testing::Test {
protected:
    void SetUp() override {
        m_all.byId[L"box"] = static_cast<IHTMLOptionButtonElement*>(&m_box);
        m_all.byId[L"list"] = static_cast<IHTMLSelectElement*>(&m_select);
        m_document.all = &m_all;
        m_dispatcher.document = static_cast<IHTMLDocument2*>(&m_document);
        for (FakeOption& option : m_options) m_select.options.push_back(&option);
    }
    void TearDown() override {
        // The dispatcher's document reference is released first. Each double is then expected back
        // at a count of one, so every reference handed out during a test must have been released.
        m_dispatcher.document.Release();
        EXPECT_EQ(1, m_box.refs);
        EXPECT_EQ(1, m_select.refs);
        for (FakeOption& option : m_options) EXPECT_EQ(1, option.refs);
        EXPECT_EQ(1, m_all.refs);
    }

    FakeCheckbox m_box;
    FakeSelect m_select;
    // "Three" is capitalised so the case-sensitive lookup can be checked against "three".
    FakeOption m_options[3] = {FakeOption(L"one"), FakeOption(L"two"), FakeOption(L"Three")};
    FakeAll m_all;
    desktop_doubles::FakeHtmlDocument m_document;
    PageDispatcher m_dispatcher;
};

TEST_F(FormExchange, CheckboxBits) {
    const CHtmlElementAccess access = m_dispatcher.Access();
    const struct {
        VARIANT_BOOL checked, indeterminate;
        HRESULT indeterminateAnswer;
        int expected;
    } rows[] = {
        {VARIANT_FALSE, VARIANT_FALSE, S_OK, 0},
        {VARIANT_TRUE, VARIANT_FALSE, S_OK, 1},
        {VARIANT_FALSE, VARIANT_TRUE, S_OK, 2},
        {VARIANT_TRUE, VARIANT_TRUE, S_OK, 3},
        {VARIANT_TRUE, VARIANT_FALSE, E_NOTIMPL, 0x55},  // indeterminate unreadable: unchanged
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        m_box.checked = rows[i].checked;
        m_box.indeterminate = rows[i].indeterminate;
        m_box.indeterminateAnswer = rows[i].indeterminateAnswer;
        int value = 0x55;
        access.ExchangeCheckboxValue(TRUE, L"box", value);
        EXPECT_EQ(rows[i].expected, value) << "row " << i;
    }
    // Load: bit 0 checked, bit 1 indeterminate, the latter only after the former.
    int value = 2;
    // Loading 2 writes checked FALSE and indeterminate TRUE. This is the one indeterminate write
    // counted below.
    access.ExchangeCheckboxValue(FALSE, L"box", value);
    EXPECT_EQ(VARIANT_FALSE, m_box.checked);
    EXPECT_EQ(VARIANT_TRUE, m_box.indeterminate);
    m_box.putCheckedAnswer = E_ACCESSDENIED;
    value = 1;
    access.ExchangeCheckboxValue(FALSE, L"box", value);
    // After the checked write fails, the indeterminate write is skipped, so the count stays at the
    // one from the earlier load.
    EXPECT_EQ(1, m_box.indeterminatePuts) << "no indeterminate write after a failed checked write";
    // A missing element or another kind of element: nothing.
    value = 9;
    access.ExchangeCheckboxValue(TRUE, L"nothing", value);
    // "list" is a select, not a checkbox. Like the missing id, it leaves the value at 9.
    access.ExchangeCheckboxValue(TRUE, L"list", value);
    EXPECT_EQ(9, value);
}

TEST_F(FormExchange, SelectValueTextAndIndex) {
    const CHtmlElementAccess access = m_dispatcher.Access();
    m_select.value = L"v2";
    CString text(L"old");
    access.ExchangeSelectValue(TRUE, L"list", text);
    EXPECT_EQ(std::wstring(L"v2"), text.GetString());
    m_select.valueNull = true;
    // A null value from the select leaves the string as it was.
    access.ExchangeSelectValue(TRUE, L"list", text);
    EXPECT_EQ(std::wstring(L"v2"), text.GetString()) << "a null value leaves the string";
    text = L"v3";
    access.ExchangeSelectValue(FALSE, L"list", text);
    EXPECT_EQ(L"v3", m_select.value);

    // Text of the selected option; nothing selected gives an empty string.
    m_select.selected = 1;
    // The text comes from the option at the selected index, here 1, which is "two".
    access.ExchangeSelectText(TRUE, L"list", text);
    EXPECT_EQ(std::wstring(L"two"), text.GetString());
    m_select.selected = -1;
    access.ExchangeSelectText(TRUE, L"list", text);
    EXPECT_EQ(std::wstring(L""), text.GetString());
    // Loading selects the option of that text (case-sensitive), or nothing.
    const struct {
        const wchar_t* text;
        LONG index;
    } rows[] = {{L"Three", 2}, {L"one", 0}, {L"three", -1}, {L"", -1}};
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        text = rows[i].text;
        access.ExchangeSelectText(FALSE, L"list", text);
        EXPECT_EQ(rows[i].index, m_select.selected) << "row " << i;
    }
    m_select.lengthAnswer = E_FAIL;
    // When get_length fails, FindOptionByText gives -1, even though the length was written.
    EXPECT_EQ(-1, CHtmlElementAccess::FindOptionByText(&m_select, L"one"));

    int index = 7;
    m_select.selected = 2;
    // Saving overwrites 7 with the selected index, 2.
    access.ExchangeSelectIndex(TRUE, L"list", index);
    EXPECT_EQ(2, index);
    index = 0;
    access.ExchangeSelectIndex(FALSE, L"list", index);
    EXPECT_EQ(0, m_select.selected);
}

}  // namespace
