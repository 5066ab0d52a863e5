// Element access and data exchange of CDHtmlDialog, on the current document.
#include "dhtml/DHtmlDialog.h"
#include "dhtml/ElementAccess.h"

// Each wrapper builds a temporary CHtmlElementAccess on this dialog and forwards the call to it,
// so every lookup goes to whatever document the dialog holds at that moment. isCollection comes
// back TRUE when the id names a group of elements rather than one.
HRESULT CDHtmlDialog::FindElement(LPCWSTR id, IDispatch** element, BOOL* isCollection) {
    return CHtmlElementAccess(this).FindElement(id, element, isCollection);
}

HRESULT CDHtmlDialog::GetElement(LPCWSTR id, IHTMLElement** element) {
    return CHtmlElementAccess(this).GetElement(id, element);
}

// When no element is found, FindElement's result comes back; otherwise the result is the element's
// own QueryInterface answer for iid.
HRESULT CDHtmlDialog::QueryElementInterface(LPCWSTR id, REFIID iid, void** out) {
    return CHtmlElementAccess(this).QueryElementInterface(id, iid, out);
}

// The three overloads pick the IID that matches the out pointer's type, which is what makes the
// reinterpret_cast to void** sound.
HRESULT CDHtmlDialog::GetElementInterface(LPCWSTR id, IHTMLControlElement** out) {
    return QueryElementInterface(id, IID_IHTMLControlElement, reinterpret_cast<void**>(out));
}

HRESULT CDHtmlDialog::GetElementInterface(LPCWSTR id, IHTMLAnchorElement** out) {
    return QueryElementInterface(id, IID_IHTMLAnchorElement, reinterpret_cast<void**>(out));
}

HRESULT CDHtmlDialog::GetElementInterface(LPCWSTR id, IHTMLElement** out) {
    return QueryElementInterface(id, IID_IHTMLElement, reinterpret_cast<void**>(out));
}

// The caller owns the returned BSTR. It is null when the element is missing or its text could not
// be read.
BSTR CDHtmlDialog::GetElementText(LPCWSTR id) { return CHtmlElementAccess(this).GetElementText(id); }

void CDHtmlDialog::SetElementText(LPCWSTR id, BSTR text) { CHtmlElementAccess(this).SetElementText(id, text); }

// A null element throws an invalid-argument exception. An object that is no IHTMLElement is passed
// over without an error.
void CDHtmlDialog::SetElementText(IUnknown* element, BSTR text) { CHtmlElementAccess::SetElementText(element, text); }

BSTR CDHtmlDialog::GetElementHtml(LPCWSTR id) { return CHtmlElementAccess(this).GetElementHtml(id); }

void CDHtmlDialog::SetElementHtml(LPCWSTR id, BSTR markup) { CHtmlElementAccess(this).SetElementHtml(id, markup); }

void CDHtmlDialog::SetElementHtml(IUnknown* element, BSTR markup) {
    CHtmlElementAccess::SetElementHtml(element, markup);
}

// Any failure, from lookup to property get, yields an empty variant.
CComVariant CDHtmlDialog::GetElementProperty(LPCWSTR id, DISPID dispid) {
    return CHtmlElementAccess(this).GetElementProperty(id, dispid);
}

void CDHtmlDialog::SetElementProperty(LPCWSTR id, DISPID dispid, VARIANT* value) {
    CHtmlElementAccess(this).SetElementProperty(id, dispid, value);
}

// The control is the object hosted by an object element with that id, not the element itself.
HRESULT CDHtmlDialog::GetControlDispatch(LPCWSTR id, IDispatch** control) {
    return CHtmlElementAccess(this).GetControlDispatch(id, control);
}

CComVariant CDHtmlDialog::GetControlProperty(LPCWSTR id, DISPID dispid) {
    return CHtmlElementAccess(this).GetControlProperty(id, dispid);
}

// The name is resolved to a DISPID through GetIDsOfNames on every call.
CComVariant CDHtmlDialog::GetControlProperty(LPCWSTR id, LPCWSTR name) {
    return CHtmlElementAccess(this).GetControlProperty(id, name);
}

void CDHtmlDialog::SetControlProperty(LPCWSTR id, DISPID dispid, VARIANT* value) {
    CHtmlElementAccess(this).SetControlProperty(id, dispid, value);
}

void CDHtmlDialog::SetControlProperty(LPCWSTR id, LPCWSTR name, VARIANT* value) {
    CHtmlElementAccess(this).SetControlProperty(id, name, value);
}

CComVariant CDHtmlDialog::GetDispatchProperty(IDispatch* object, DISPID dispid) {
    return CHtmlElementAccess::GetDispatchProperty(object, dispid);
}

void CDHtmlDialog::PutDispatchProperty(IDispatch* object, DISPID dispid, VARIANT* value) {
    CHtmlElementAccess::PutDispatchProperty(object, dispid, value);
}

// The event comes from the document's parent window. A null out pointer throws rather than
// returning an error code.
HRESULT CDHtmlDialog::GetCurrentEvent(IHTMLEventObj** event) { return CHtmlElementAccess(this).GetCurrentEvent(event); }

// dx->m_bSaveAndValidate chooses the direction: TRUE reads the page into value, FALSE writes value
// into the page.
void CDHtmlDialog::ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, CString& value) {
    CHtmlElementAccess(this).ExchangeElementValue(dx->m_bSaveAndValidate, id, dispid, value);
}

// The numeric overloads read the element's text and parse it. Text that does not parse leaves
// value unchanged, shows a prompt, focuses the element and throws a user exception.
void CDHtmlDialog::ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, short& value) {
    CHtmlElementAccess(this).ExchangeElementValue(dx->m_bSaveAndValidate, id, dispid, value);
}

void CDHtmlDialog::ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, int& value) {
    CHtmlElementAccess(this).ExchangeElementValue(dx->m_bSaveAndValidate, id, dispid, value);
}

void CDHtmlDialog::ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, long& value) {
    CHtmlElementAccess(this).ExchangeElementValue(dx->m_bSaveAndValidate, id, dispid, value);
}

void CDHtmlDialog::ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, unsigned long& value) {
    CHtmlElementAccess(this).ExchangeElementValue(dx->m_bSaveAndValidate, id, dispid, value);
}

void CDHtmlDialog::ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, float& value) {
    CHtmlElementAccess(this).ExchangeElementValue(dx->m_bSaveAndValidate, id, dispid, value);
}

void CDHtmlDialog::ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, double& value) {
    CHtmlElementAccess(this).ExchangeElementValue(dx->m_bSaveAndValidate, id, dispid, value);
}

// The VARIANT overloads go through the hosted control's properties, not the element's.
void CDHtmlDialog::ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, VARIANT& value) {
    CHtmlElementAccess(this).ExchangeControlValue(dx->m_bSaveAndValidate, id, dispid, value);
}

void CDHtmlDialog::ExchangeElementValue(CDataExchange* dx, LPCWSTR id, LPCWSTR name, VARIANT& value) {
    CHtmlElementAccess(this).ExchangeControlValue(dx->m_bSaveAndValidate, id, name, value);
}

// value packs two states: bit 1 is checked and bit 2 is indeterminate.
void CDHtmlDialog::ExchangeCheckboxValue(CDataExchange* dx, LPCWSTR id, int& value) {
    CHtmlElementAccess(this).ExchangeCheckboxValue(dx->m_bSaveAndValidate, id, value);
}

// value is the index within the group sharing the id, or -1 when none is checked.
void CDHtmlDialog::ExchangeRadioValue(CDataExchange* dx, LPCWSTR id, int& value) {
    CHtmlElementAccess(this).ExchangeRadioValue(dx->m_bSaveAndValidate, id, value);
}

void CDHtmlDialog::ExchangeSelectValue(CDataExchange* dx, LPCWSTR id, CString& value) {
    CHtmlElementAccess(this).ExchangeSelectValue(dx->m_bSaveAndValidate, id, value);
}

// On loading, text that matches no option selects index -1.
void CDHtmlDialog::ExchangeSelectText(CDataExchange* dx, LPCWSTR id, CString& value) {
    CHtmlElementAccess(this).ExchangeSelectText(dx->m_bSaveAndValidate, id, value);
}

void CDHtmlDialog::ExchangeSelectIndex(CDataExchange* dx, LPCWSTR id, int& value) {
    CHtmlElementAccess(this).ExchangeSelectIndex(dx->m_bSaveAndValidate, id, value);
}

// save comes last here, unlike the exchange methods, where it comes first.
void CDHtmlDialog::ExchangeElementText(LPCWSTR id, DISPID dispid, CString& text, BOOL save) {
    CHtmlElementAccess(this).ExchangeElementText(id, dispid, text, save);
}

// This never returns; it ends by throwing a user exception.
void CDHtmlDialog::FailDataExchange(LPCWSTR id, UINT prompt) { CHtmlElementAccess(this).FailDataExchange(id, prompt); }

void CDHtmlDialog::FocusElement(LPCWSTR id) { CHtmlElementAccess(this).FocusElement(id); }

LONG CDHtmlDialog::FindOptionByText(IHTMLSelectElement* select, LPCWSTR text) {
    return CHtmlElementAccess::FindOptionByText(select, text);
}

// format takes forms such as "%d", "%lu" or "%sd"; variable must point to the type the format
// names.
BOOL CDHtmlDialog::ParseIntegerText(LPCWSTR text, LPCWSTR format, void* variable) {
    return ::ParseIntegerText(text, format, variable);
}

BOOL CDHtmlDialog::ParseFloatText(LPCWSTR text, double* value) { return ::ParseFloatText(text, value); }
