/*
 * Parses text into integers and doubles, and lets a dialog reach elements of its current HTML
 * document by id. Each lookup asks m_dispatcher for the document anew, finds the id through
 * document.all, and goes through adapter wrappers where they apply. The found element, or the
 * object hosted by an object element, is then read or written through its interfaces or through
 * IDispatch property get and put. The exchange methods take a save flag: TRUE copies the page into
 * the variable, FALSE copies the variable into the page. A numeric read whose text does not parse
 * goes to FailDataExchange, which shows a prompt, focuses the element, cancels the current event's
 * bubbling and throws.
 */
#include "dhtml/ElementAccess.h"

#include "domadapters/WrapFunctions.h"
#include "base/HResult.h"

#include <climits>
#include <cwchar>
#include <cwctype>

namespace {

// The parsers skip only spaces and tabs here, before and after the number.
bool IsBlank(wchar_t c) noexcept { return c == L' ' || c == L'\t'; }

// The C runtime's wide-text conversion of a base-10 long (wcstol) or
// unsigned long (wcstoul), written out so that the results are 32-bit on
// every target: leading white space, an optional sign, then digits up to the
// first character that is not one; no digit converts nothing (*end = text).
// A signed value outside the 32-bit range saturates to LONG_MIN or LONG_MAX;
// an unsigned one whose digits exceed 4294967295 saturates to that, and a
// "-" negates it modulo 2^32, as wcstoul does.
unsigned long ConvertDecimal32(const wchar_t* text, bool isSigned, const wchar_t** end) noexcept {
    const wchar_t* p = text;
    while (std::iswspace(*p)) ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
    // The cap keeps long digit runs from overflowing 64 bits. For example, "99999999999" stays
    // pinned at 2^32, which is still outside every 32-bit range.
    constexpr unsigned long long kCap = 0x100000000ull;  // beyond every 32-bit magnitude
    unsigned long long magnitude = 0;
    const wchar_t* digits = p;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        magnitude = magnitude * 10 + static_cast<unsigned>(*p - L'0');
        if (magnitude > kCap) magnitude = kCap;
    }
    // With no digits, end points back at the start and the result is 0.
    if (p == digits) {
        *end = text;
        return 0;
    }
    *end = p;
    if (isSigned) {
        constexpr unsigned long long kMaxPositive = 0x7FFFFFFFull, kMaxNegative = 0x80000000ull;
        // Traced: "-5" gives 0 - 5 truncated to 0xFFFFFFFB, which is -5 as a LONG. "-2147483648"
        // or lower gives 0x80000000.
        if (negative) return magnitude >= kMaxNegative ? 0x80000000ul : static_cast<unsigned long>(0 - magnitude);
        // For example, "3000000000" saturates to 0x7FFFFFFF.
        return static_cast<unsigned long>(magnitude > kMaxPositive ? kMaxPositive : magnitude);
    }
    if (magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFul;
    const unsigned long value = static_cast<unsigned long>(magnitude);
    // "-1" unsigned becomes 0xFFFFFFFF.
    return negative ? static_cast<unsigned long>(0u - value) : value;
}

// The class library's prompt text, or its plain text when the library's
// resource module has none.
CString PromptText(UINT prompt) {
    CString text;
    // The resource text wins whenever it exists.
    if (text.LoadString(prompt)) return text;
    switch (prompt) {
    case kPromptInteger: return CString(L"Please enter an integer.");
    case kPromptReal: return CString(L"Please enter a number.");
    case kPromptUnsigned: return CString(L"Please enter a positive integer.");
    default: return CString();
    }
}

}  // namespace

// The format is read loosely: an optional '%', an optional 'l', an optional 's' marking a 16-bit
// target, then 'd' for signed, with anything else counted as unsigned. So "%sd" is a signed short
// and "%lu" is an unsigned 32-bit value.
BOOL ParseIntegerText(const wchar_t* text, const wchar_t* format, void* variable) noexcept {
    static_assert(sizeof(LONG) == 4 && sizeof(ULONG) == 4 && sizeof(SHORT) == 2, "32-bit and 16-bit targets");
    if (!text || !format || !variable) return FALSE;
    const wchar_t* f = format;
    if (*f == L'%') ++f;
    if (*f == L'l') ++f;
    bool shortTarget = false;
    if (*f == L's') {
        ++f;
        shortTarget = true;
    }
    const bool isSigned = *f == L'd';

    while (IsBlank(*text)) ++text;
    const wchar_t first = *text;
    // A leading minus is refused for unsigned targets before conversion.
    if (!isSigned && first == L'-') return FALSE;
    const wchar_t* end = text;
    const unsigned long bits = ConvertDecimal32(text, isSigned, &end);
    // A zero result passes only when the text starts with '0'. So "0" and "007" pass, while "abc",
    // "-0" and "+0" fail.
    if (bits == 0 && first != L'0') return FALSE;
    while (IsBlank(*end)) ++end;
    // Trailing blanks are allowed, anything else is not: "12 " passes and "12x" fails.
    if (*end) return FALSE;

    if (shortTarget) {
        const LONG value = static_cast<LONG>(bits);
        // The range check applies to the signed reading of the bits, so "40000" fails.
        if (value < SHRT_MIN || value > SHRT_MAX) return FALSE;
        *static_cast<SHORT*>(variable) = static_cast<SHORT>(value);
    } else {
        *static_cast<ULONG*>(variable) = bits;
    }
    return TRUE;
}

// The zero rule matches ParseIntegerText: "0.5" and ".5" pass, while "abc" and "-0" fail.
BOOL ParseFloatText(const wchar_t* text, double* value) noexcept {
    if (!text || !value) return FALSE;
    while (IsBlank(*text)) ++text;
    const wchar_t first = *text;
    wchar_t* end = nullptr;
    const double number = std::wcstod(text, &end);
    if (number == 0.0 && first != L'0') return FALSE;
    while (IsBlank(*end)) ++end;
    if (*end) return FALSE;
    *value = number;
    return TRUE;
}

// ---------------------------------------------------------------------------
// Lookups.

HRESULT CHtmlElementAccess::FindElement(const wchar_t* id, IDispatch** element, BOOL* isCollection) const {
    // The out pointer is checked and cleared first. A missing document is reported before a null
    // id.
    RETURN_HR_IF(E_INVALIDARG, !element);
    *element = nullptr;
    if (isCollection) *isCollection = FALSE;
    CComPtr<IHTMLDocument2> document;
    RETURN_IF_FAILED(m_dispatcher->GetHtmlDocument(&document));
    RETURN_HR_IF(E_NOINTERFACE, !document);
    RETURN_HR_IF(E_INVALIDARG, !id);

    CComPtr<IHTMLElementCollection> all;
    RETURN_IF_FAILED(document->get_all(&all));
    // A page without a collection has no element of that id either.
    RETURN_HR_IF(E_NOINTERFACE, !all);
    CComVariant name(id), index;
    CComPtr<IDispatch> item;
    // Looks up by name with an empty index. A failed or empty answer is reported as E_NOINTERFACE.
    const HRESULT itemResult = all->item(name, index, &item);
    RETURN_HR_IF(E_NOINTERFACE, FAILED(itemResult) || !item);

    CComPtr<IDispatch> found;
    CComPtr<IHTMLElement> wrapped;
    // The adapter's IDispatch is returned when wrapping works; otherwise the raw item is.
    if (SUCCEEDED(WrapElement(item, &wrapped)) && wrapped)
        wrapped->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&found));
    if (!found) found = item;
    if (isCollection) {
        CComPtr<IHTMLElementCollection> collection;
        // isCollection is TRUE only when the found object can be wrapped as a collection, such as
        // several elements sharing the id.
        if (SUCCEEDED(WrapElementCollection(found, &collection)) && collection) *isCollection = TRUE;
    }
    *element = found.Detach();
    return S_OK;
}

HRESULT CHtmlElementAccess::QueryElementInterface(const wchar_t* id, REFIID iid, void** out) const {
    RETURN_HR_IF(E_INVALIDARG, !out);
    *out = nullptr;
    CComPtr<IDispatch> element;
    const HRESULT hr = FindElement(id, &element);
    // A failed lookup passes FindElement's HRESULT on unchanged.
    if (!element) return hr;
    return element->QueryInterface(iid, out);
}

HRESULT CHtmlElementAccess::GetElement(const wchar_t* id, IHTMLElement** element) const {
    return QueryElementInterface(id, IID_IHTMLElement, reinterpret_cast<void**>(element));
}

// ---------------------------------------------------------------------------
// Accessors.

BSTR CHtmlElementAccess::GetElementText(const wchar_t* id) const {
    CComPtr<IHTMLElement> element;
    CComBSTR text;
    if (SUCCEEDED(GetElement(id, &element)) && element) element->get_innerText(&text);
    // Ownership goes to the caller. The result is null when the element is missing or the read
    // failed.
    return text.Detach();
}

BSTR CHtmlElementAccess::GetElementHtml(const wchar_t* id) const {
    CComPtr<IHTMLElement> element;
    CComBSTR markup;
    if (SUCCEEDED(GetElement(id, &element)) && element) element->get_innerHTML(&markup);
    return markup.Detach();
}

void CHtmlElementAccess::SetElementText(const wchar_t* id, BSTR text) const {
    CComPtr<IHTMLElement> element;
    if (SUCCEEDED(GetElement(id, &element)) && element) element->put_innerText(text);
}

void CHtmlElementAccess::SetElementHtml(const wchar_t* id, BSTR markup) const {
    CComPtr<IHTMLElement> element;
    if (SUCCEEDED(GetElement(id, &element)) && element) element->put_innerHTML(markup);
}

void CHtmlElementAccess::SetElementText(IUnknown* element, BSTR text) {
    // Null throws; an object that is no IHTMLElement is left alone.
    if (!element) AfxThrowInvalidArgException();
    CComQIPtr<IHTMLElement> html(element);
    if (html) html->put_innerText(text);
}

void CHtmlElementAccess::SetElementHtml(IUnknown* element, BSTR markup) {
    if (!element) AfxThrowInvalidArgException();
    CComQIPtr<IHTMLElement> html(element);
    if (html) html->put_innerHTML(markup);
}

CComVariant CHtmlElementAccess::GetDispatchProperty(IDispatch* object, DISPID dispid) {
    CComVariant value;
    if (!object) return value;
    // A property get takes no arguments. Any failure clears the value, so the result is VT_EMPTY.
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    if (FAILED(object->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr,
                              nullptr)))
        value.Clear();
    return value;
}

void CHtmlElementAccess::PutDispatchProperty(IDispatch* object, DISPID dispid, VARIANT* value) {
    if (!object || !value) return;
    DISPID named = DISPID_PROPERTYPUT;
    // A property put needs the named DISPID_PROPERTYPUT argument. Its result is not checked.
    DISPPARAMS params = {value, &named, 1, 1};
    object->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

CComVariant CHtmlElementAccess::GetElementProperty(const wchar_t* id, DISPID dispid) const {
    CComPtr<IDispatch> element;
    // Lookup errors are not returned: a missing element reaches the null check in
    // GetDispatchProperty and gives an empty variant.
    FindElement(id, &element);
    return GetDispatchProperty(element, dispid);
}

void CHtmlElementAccess::SetElementProperty(const wchar_t* id, DISPID dispid, VARIANT* value) const {
    CComPtr<IDispatch> element;
    FindElement(id, &element);
    PutDispatchProperty(element, dispid, value);
}

HRESULT CHtmlElementAccess::GetControlDispatch(const wchar_t* id, IDispatch** control) const {
    RETURN_HR_IF(E_POINTER, !control);
    *control = nullptr;
    CComPtr<IHTMLObjectElement> object;
    // The control is the object that the object element hosts.
    RETURN_IF_FAILED(QueryElementInterface(id, IID_IHTMLObjectElement, reinterpret_cast<void**>(&object)));
    RETURN_HR_IF(E_NOINTERFACE, !object);
    return object->get_object(control);
}

CComVariant CHtmlElementAccess::GetControlProperty(const wchar_t* id, DISPID dispid) const {
    CComPtr<IDispatch> control;
    GetControlDispatch(id, &control);
    return GetDispatchProperty(control, dispid);
}

CComVariant CHtmlElementAccess::GetControlProperty(const wchar_t* id, const wchar_t* name) const {
    CComPtr<IDispatch> control;
    GetControlDispatch(id, &control);
    // An unknown name, a missing control or a null name each give an empty variant.
    DISPID dispid = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (!control || !name || FAILED(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid))) {
        return CComVariant();
    }
    return GetDispatchProperty(control, dispid);
}

void CHtmlElementAccess::SetControlProperty(const wchar_t* id, DISPID dispid, VARIANT* value) const {
    CComPtr<IDispatch> control;
    GetControlDispatch(id, &control);
    PutDispatchProperty(control, dispid, value);
}

void CHtmlElementAccess::SetControlProperty(const wchar_t* id, const wchar_t* name, VARIANT* value) const {
    CComPtr<IDispatch> control;
    GetControlDispatch(id, &control);
    DISPID dispid = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (!control || !name || FAILED(control->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid))) return;
    PutDispatchProperty(control, dispid, value);
}

HRESULT CHtmlElementAccess::GetCurrentEvent(IHTMLEventObj** event) const {
    // A null out pointer throws instead of returning an error.
    if (!event) AfxThrowInvalidArgException();
    *event = nullptr;
    CComPtr<IHTMLDocument2> document;
    RETURN_IF_FAILED(m_dispatcher->GetHtmlDocument(&document));
    RETURN_HR_IF(E_NOINTERFACE, !document);
    CComPtr<IHTMLWindow2> window;
    RETURN_IF_FAILED(document->get_parentWindow(&window));
    RETURN_HR_IF(E_NOINTERFACE, !window);
    return window->get_event(event);
}

// ---------------------------------------------------------------------------
// Data exchange.

bool CHtmlElementAccess::HasDocument() const {
    CComPtr<IHTMLDocument2> document;
    return SUCCEEDED(m_dispatcher->GetHtmlDocument(&document)) && document;
}

void CHtmlElementAccess::ExchangeElementText(const wchar_t* id, DISPID dispid, CString& text, BOOL save) const {
    // Without a document, text is left as it was.
    if (!HasDocument()) return;
    if (save) {
        CComVariant value = GetElementProperty(id, dispid);
        // ChangeType turns numbers and other types into text. A value that cannot convert empties
        // text.
        if (SUCCEEDED(value.ChangeType(VT_BSTR)) && value.vt == VT_BSTR)
            text = value.bstrVal ? value.bstrVal : L"";
        else
            text.Empty();
        return;
    }
    CComVariant value(text.GetString());
    SetElementProperty(id, dispid, &value);
}

void CHtmlElementAccess::ExchangeElementValue(BOOL save, const wchar_t* id, DISPID dispid, CString& value) const {
    ExchangeElementText(id, dispid, value, save);
}

// Loading writes the text that the caller already formatted. Saving parses the read text into
// value only on success and fails the exchange otherwise.
void CHtmlElementAccess::ExchangeIntegerValue(BOOL save, const wchar_t* id, DISPID dispid, void* value,
                                              const wchar_t* format, const CString& text, UINT prompt) const {
    if (save) {
        CString read;
        ExchangeElementText(id, dispid, read, TRUE);
        if (!ParseIntegerText(read, format, value)) FailDataExchange(id, prompt);
        return;
    }
    CString written(text);
    ExchangeElementText(id, dispid, written, FALSE);
}

void CHtmlElementAccess::ExchangeElementValue(BOOL save, const wchar_t* id, DISPID dispid, short& value) const {
    CString text;
    if (!save) text.Format(L"%hd", value);
    // "%sd" makes the parser check the 16-bit range.
    ExchangeIntegerValue(save, id, dispid, &value, L"%sd", text, kPromptInteger);
}

void CHtmlElementAccess::ExchangeElementValue(BOOL save, const wchar_t* id, DISPID dispid, int& value) const {
    static_assert(sizeof(int) == 4, "32-bit int");
    CString text;
    if (!save) text.Format(L"%d", value);
    ExchangeIntegerValue(save, id, dispid, &value, L"%d", text, kPromptInteger);
}

void CHtmlElementAccess::ExchangeElementValue(BOOL save, const wchar_t* id, DISPID dispid, long& value) const {
    CString text;
    if (!save) text.Format(L"%ld", value);
    ExchangeIntegerValue(save, id, dispid, &value, L"%ld", text, kPromptInteger);
}

void CHtmlElementAccess::ExchangeElementValue(BOOL save, const wchar_t* id, DISPID dispid,
                                              unsigned long& value) const {
    CString text;
    if (!save) text.Format(L"%lu", value);
    // Unsigned values use their own prompt, and a leading minus is refused.
    ExchangeIntegerValue(save, id, dispid, &value, L"%lu", text, kPromptUnsigned);
}

void CHtmlElementAccess::ExchangeFloatValue(BOOL save, const wchar_t* id, DISPID dispid, double* value,
                                            int precision) const {
    CString text;
    if (save) {
        ExchangeElementText(id, dispid, text, TRUE);
        if (!ParseFloatText(text, value)) FailDataExchange(id, kPromptReal);
        return;
    }
    // Worked: with precision 15, 0.1 is written as "0.1" and 1e20 as "1e+20".
    text.Format(L"%.*g", precision, *value);
    ExchangeElementText(id, dispid, text, FALSE);
}

void CHtmlElementAccess::ExchangeElementValue(BOOL save, const wchar_t* id, DISPID dispid, float& value) const {
    double wide = value;
    ExchangeFloatValue(save, id, dispid, &wide, 6);
    // The float is written back only on save. A failed parse throws before this line, so value
    // keeps its old contents.
    if (save) value = static_cast<float>(wide);
}

void CHtmlElementAccess::ExchangeElementValue(BOOL save, const wchar_t* id, DISPID dispid, double& value) const {
    ExchangeFloatValue(save, id, dispid, &value, 15);
}

// The steps run in this order: message, focus, bubble cancelled, exception. The exception ends the
// caller's exchange.
[[noreturn]] void CHtmlElementAccess::FailDataExchange(const wchar_t* id, UINT prompt) const {
    AfxMessageBox(PromptText(prompt), MB_OK);
    FocusElement(id);
    CComPtr<IHTMLEventObj> event;
    if (SUCCEEDED(GetCurrentEvent(&event)) && event) event->put_cancelBubble(VARIANT_TRUE);
    AfxThrowUserException();
}

// Focus goes to a form control, else to an anchor. Any other element is only scrolled into view,
// aligned to the top.
void CHtmlElementAccess::FocusElement(const wchar_t* id) const {
    CComPtr<IHTMLControlElement> control;
    if (SUCCEEDED(QueryElementInterface(id, IID_IHTMLControlElement, reinterpret_cast<void**>(&control))) && control) {
        control->focus();
        return;
    }
    CComPtr<IHTMLAnchorElement> anchor;
    if (SUCCEEDED(QueryElementInterface(id, IID_IHTMLAnchorElement, reinterpret_cast<void**>(&anchor))) && anchor) {
        anchor->focus();
        return;
    }
    CComPtr<IHTMLElement> element;
    if (SUCCEEDED(GetElement(id, &element)) && element) {
        CComVariant top(true);
        element->scrollIntoView(top);
    }
}

void CHtmlElementAccess::ExchangeCheckboxValue(BOOL save, const wchar_t* id, int& value) const {
    if (!HasDocument()) return;
    CComPtr<IHTMLOptionButtonElement> box;
    if (FAILED(QueryElementInterface(id, IID_IHTMLOptionButtonElement, reinterpret_cast<void**>(&box))) || !box)
        return;
    if (save) {
        VARIANT_BOOL checked = VARIANT_FALSE, indeterminate = VARIANT_FALSE;
        if (FAILED(box->get_checked(&checked)) || FAILED(box->get_indeterminate(&indeterminate))) return;
        // Worked: checked and indeterminate together give 3.
        value = (checked ? 1 : 0) | (indeterminate ? 2 : 0);
        return;
    }
    // Indeterminate is set only after checked was set successfully.
    if (SUCCEEDED(box->put_checked((value & 1) ? VARIANT_TRUE : VARIANT_FALSE)))
        box->put_indeterminate((value & 2) ? VARIANT_TRUE : VARIANT_FALSE);
}

void CHtmlElementAccess::ExchangeRadioValue(BOOL save, const wchar_t* id, int& value) const {
    if (!HasDocument()) return;
    CComPtr<IDispatch> found;
    BOOL isCollection = FALSE;
    // The id must resolve to a collection; a single element is left alone.
    if (FAILED(FindElement(id, &found, &isCollection)) || !found || !isCollection) return;
    // The group may be the control's own collection: it is used through its
    // adapter. Items that are no option buttons are passed over.
    CComPtr<IHTMLElementCollection> group;
    found->QueryInterface(IID_IHTMLElementCollection, reinterpret_cast<void**>(&group));
    if (!group && (FAILED(WrapElementCollection(found, &group)) || !group)) return;
    // stop turns true when item fails, which ends the walk. Items that are no option buttons come
    // back null.
    auto optionAt = [&](LONG i, bool* stop) {
        CComPtr<IHTMLOptionButtonElement> option;
        CComVariant index(static_cast<long>(i)), empty;
        CComPtr<IDispatch> item;
        if (FAILED(group->item(index, empty, &item)) || !item) {
            *stop = true;
            return option;
        }
        if (FAILED(item->QueryInterface(IID_IHTMLOptionButtonElement, reinterpret_cast<void**>(&option))))
            option.Release();
        return option;
    };
    if (save) {
        // value is -1 when nothing is checked or a read fails.
        value = -1;
        LONG length = 0;
        if (FAILED(group->get_length(&length))) return;
        for (LONG i = 0; i < length; ++i) {
            bool stop = false;
            CComPtr<IHTMLOptionButtonElement> option = optionAt(i, &stop);
            if (stop) return;
            if (!option) continue;
            VARIANT_BOOL checked = VARIANT_FALSE;
            if (FAILED(option->get_checked(&checked))) return;
            if (checked) {
                // The index counts every item in the group. For example, a group of a label, radio
                // A and radio B with B checked gives 2.
                value = static_cast<int>(i);
                return;
            }
        }
        return;
    }
    bool stop = false;
    // An index with no option button at it changes nothing.
    CComPtr<IHTMLOptionButtonElement> option = optionAt(value, &stop);
    if (option) option->put_checked(VARIANT_TRUE);
}

void CHtmlElementAccess::ExchangeSelectValue(BOOL save, const wchar_t* id, CString& value) const {
    if (!HasDocument()) return;
    CComPtr<IHTMLSelectElement> select;
    if (FAILED(QueryElementInterface(id, IID_IHTMLSelectElement, reinterpret_cast<void**>(&select))) || !select)
        return;
    if (save) {
        CComBSTR text;
        // value is kept when the read fails.
        if (SUCCEEDED(select->get_value(&text)) && text.m_str) value = text.m_str;
        return;
    }
    CComBSTR text(value.GetString());
    select->put_value(text);
}

void CHtmlElementAccess::ExchangeSelectText(BOOL save, const wchar_t* id, CString& value) const {
    if (!HasDocument()) return;
    CComPtr<IHTMLSelectElement> select;
    if (FAILED(QueryElementInterface(id, IID_IHTMLSelectElement, reinterpret_cast<void**>(&select))) || !select)
        return;
    if (!save) {
        select->put_selectedIndex(FindOptionByText(select, value));
        return;
    }
    // value stays empty unless the selected option's text could be read.
    value.Empty();
    LONG selected = -1;
    if (FAILED(select->get_selectedIndex(&selected)) || selected < 0) return;
    CComVariant index(static_cast<long>(selected)), empty;
    CComPtr<IDispatch> item;
    if (FAILED(select->item(index, empty, &item)) || !item) return;
    CComQIPtr<IHTMLOptionElement> option(item);
    CComBSTR text;
    if (option && SUCCEEDED(option->get_text(&text)) && text.m_str) value = text.m_str;
}

void CHtmlElementAccess::ExchangeSelectIndex(BOOL save, const wchar_t* id, int& value) const {
    if (!HasDocument()) return;
    CComPtr<IHTMLSelectElement> select;
    if (FAILED(QueryElementInterface(id, IID_IHTMLSelectElement, reinterpret_cast<void**>(&select))) || !select)
        return;
    if (save) {
        LONG selected = -1;
        // -1 means nothing is selected and is passed on as is.
        if (SUCCEEDED(select->get_selectedIndex(&selected))) value = static_cast<int>(selected);
        return;
    }
    select->put_selectedIndex(value);
}

// Matching is exact and case-sensitive, and the first match wins. A null text matches an option
// with empty text; items that fail are skipped.
LONG CHtmlElementAccess::FindOptionByText(IHTMLSelectElement* select, const wchar_t* text) {
    LONG length = 0;
    if (!select || FAILED(select->get_length(&length))) return -1;
    for (LONG i = 0; i < length; ++i) {
        CComVariant index(static_cast<long>(i)), empty;
        CComPtr<IDispatch> item;
        if (FAILED(select->item(index, empty, &item)) || !item) continue;
        CComQIPtr<IHTMLOptionElement> option(item);
        CComBSTR optionText;
        if (!option || FAILED(option->get_text(&optionText))) continue;
        if (std::wcscmp(optionText.m_str ? optionText.m_str : L"", text ? text : L"") == 0) return i;
    }
    return -1;
}

void CHtmlElementAccess::ExchangeControlValue(BOOL save, const wchar_t* id, DISPID dispid, VARIANT& value) const {
    if (!HasDocument()) return;
    if (save) {
        CComVariant read = GetControlProperty(id, dispid);
        // Detach clears the caller's VARIANT and hands it ownership of the read value.
        read.Detach(&value);
        return;
    }
    SetControlProperty(id, dispid, &value);
}

void CHtmlElementAccess::ExchangeControlValue(BOOL save, const wchar_t* id, const wchar_t* name,
                                              VARIANT& value) const {
    if (!HasDocument()) return;
    if (save) {
        CComVariant read = GetControlProperty(id, name);
        read.Detach(&value);
        return;
    }
    SetControlProperty(id, name, &value);
}
