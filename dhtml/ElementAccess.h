// Element access of the HTML dialog: elements of the current page found by
// id, their text, markup and properties, the embedded controls, and the
// data exchange between dialog variables and element properties. The
// dialog's own operations of the same names forward here; everything works
// on the document that the dispatcher hands out.
#pragma once

#include "dhtml/HtmlEvents.h"

#include <afx.h>

// Prompt string ids of the class library for text that is not a number.
constexpr UINT kPromptInteger = 0xF110;   // short, int and long
constexpr UINT kPromptReal = 0xF111;      // float and double
constexpr UINT kPromptUnsigned = 0xF117;  // unsigned long

// Reads `text` as a number in the way of `format` ("%d", "%ld", "%lu", or
// "%sd" for a 16-bit target) into `variable`: 32 bits, or 16 for "%sd".
// Blanks (space, tab) around the number are allowed, nothing else. The
// conversion follows the C runtime's wide-text rules (it stops at the first
// character that is not part of the number) with 32-bit results: a signed
// value beyond the range saturates to -2147483648 or 2147483647, an
// unsigned one to 4294967295. A 0 counts only when the text starts with
// "0"; an unsigned text that starts with "-" fails. FALSE leaves the
// variable as it was.
BOOL ParseIntegerText(const wchar_t* text, const wchar_t* format, void* variable) noexcept;
// The same for a real number ("%.*g" texts); 0 counts only when the text
// starts with "0".
BOOL ParseFloatText(const wchar_t* text, double* value) noexcept;

class CHtmlElementAccess {
public:
    explicit CHtmlElementAccess(CHtmlEventDispatcher* dispatcher) noexcept : m_dispatcher(dispatcher) {}

    // The element (wrapped by an adapter where possible), or the collection
    // of the elements that share the id (*isCollection TRUE). A page that
    // has no such element answers E_NOINTERFACE with *element null.
    HRESULT FindElement(const wchar_t* id, IDispatch** element, BOOL* isCollection = nullptr) const;
    HRESULT GetElement(const wchar_t* id, IHTMLElement** element) const;
    HRESULT QueryElementInterface(const wchar_t* id, REFIID iid, void** out) const;

    // Owned by the caller; null when there is no element.
    BSTR GetElementText(const wchar_t* id) const;
    BSTR GetElementHtml(const wchar_t* id) const;
    void SetElementText(const wchar_t* id, BSTR text) const;
    void SetElementHtml(const wchar_t* id, BSTR markup) const;
    // A null element throws CInvalidArgException*.
    static void SetElementText(IUnknown* element, BSTR text);
    static void SetElementHtml(IUnknown* element, BSTR markup);

    CComVariant GetElementProperty(const wchar_t* id, DISPID dispid) const;
    void SetElementProperty(const wchar_t* id, DISPID dispid, VARIANT* value) const;
    HRESULT GetControlDispatch(const wchar_t* id, IDispatch** control) const;
    CComVariant GetControlProperty(const wchar_t* id, DISPID dispid) const;
    CComVariant GetControlProperty(const wchar_t* id, const wchar_t* name) const;
    void SetControlProperty(const wchar_t* id, DISPID dispid, VARIANT* value) const;
    void SetControlProperty(const wchar_t* id, const wchar_t* name, VARIANT* value) const;
    static CComVariant GetDispatchProperty(IDispatch* object, DISPID dispid);
    static void PutDispatchProperty(IDispatch* object, DISPID dispid, VARIANT* value);
    // A null out pointer throws CInvalidArgException*.
    HRESULT GetCurrentEvent(IHTMLEventObj** event) const;

    // Data exchange: `save` TRUE moves the page's value into the variable,
    // FALSE the variable into the page. A numeric text that cannot be read
    // shows its prompt, focuses the element, cancels the bubbling of the
    // current event and throws CUserException*.
    void ExchangeElementValue(BOOL save, const wchar_t* id, DISPID dispid, CString& value) const;
    void ExchangeElementValue(BOOL save, const wchar_t* id, DISPID dispid, short& value) const;
    void ExchangeElementValue(BOOL save, const wchar_t* id, DISPID dispid, int& value) const;
    void ExchangeElementValue(BOOL save, const wchar_t* id, DISPID dispid, long& value) const;
    void ExchangeElementValue(BOOL save, const wchar_t* id, DISPID dispid, unsigned long& value) const;
    void ExchangeElementValue(BOOL save, const wchar_t* id, DISPID dispid, float& value) const;
    void ExchangeElementValue(BOOL save, const wchar_t* id, DISPID dispid, double& value) const;
    // Bit 0 checked, bit 1 indeterminate.
    void ExchangeCheckboxValue(BOOL save, const wchar_t* id, int& value) const;
    // Position of the checked option of the group that shares the id, -1 for none.
    void ExchangeRadioValue(BOOL save, const wchar_t* id, int& value) const;
    void ExchangeSelectValue(BOOL save, const wchar_t* id, CString& value) const;
    void ExchangeSelectText(BOOL save, const wchar_t* id, CString& value) const;
    void ExchangeSelectIndex(BOOL save, const wchar_t* id, int& value) const;
    void ExchangeControlValue(BOOL save, const wchar_t* id, DISPID dispid, VARIANT& value) const;
    void ExchangeControlValue(BOOL save, const wchar_t* id, const wchar_t* name, VARIANT& value) const;

    void ExchangeElementText(const wchar_t* id, DISPID dispid, CString& text, BOOL save) const;
    [[noreturn]] void FailDataExchange(const wchar_t* id, UINT prompt) const;
    void FocusElement(const wchar_t* id) const;
    static LONG FindOptionByText(IHTMLSelectElement* select, const wchar_t* text);

private:
    // Save: the element's text read as `format` into `value`; load: `text`.
    void ExchangeIntegerValue(BOOL save, const wchar_t* id, DISPID dispid, void* value, const wchar_t* format,
                              const CString& text, UINT prompt) const;
    void ExchangeFloatValue(BOOL save, const wchar_t* id, DISPID dispid, double* value, int precision) const;
    bool HasDocument() const;

    CHtmlEventDispatcher* m_dispatcher;  // not counted: the dialog itself
};
