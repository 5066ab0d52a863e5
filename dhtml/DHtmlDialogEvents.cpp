// The element events of CDHtmlDialog: the sinks of the current document are
// connected at each document complete and disconnected when the document is
// dropped or the browser closes.
#include "dhtml/DHtmlDialog.h"

#include <cwchar>

HRESULT CDHtmlDialog::ConnectDocumentEvents(IHTMLDocument2*) { return E_NOINTERFACE; }

HRESULT CDHtmlDialog::ConnectElementEvents(LONG_PTR dialogOffset) {
    return ConnectHtmlElementEvents(this, dialogOffset, {m_controlSinks, m_elementSinks, m_allElementSinks});
}

// The lists are emptied whatever the event map answers now: a sink left
// advised would be called by the control after the dialog is gone.
void CDHtmlDialog::DisconnectElementEvents() {
    DisconnectHtmlElementEvents({m_controlSinks, m_elementSinks, m_allElementSinks});
}

void CDHtmlDialog::DisconnectEventsIfLoaded() {
    CComPtr<IHTMLDocument2> document;
    const bool loaded = SUCCEEDED(GetHtmlDocument(&document)) && document;
    if (loaded || !m_controlSinks.IsEmpty() || !m_elementSinks.IsEmpty() || !m_allElementSinks.IsEmpty())
        DisconnectElementEvents();
}

BOOL CDHtmlDialog::IsElementSinked(IUnknown* element) const { return IsElementInSinkList(m_allElementSinks, element); }

BOOL CDHtmlDialog::IsMapElementSinked(IUnknown* element) const { return IsElementInSinkList(m_elementSinks, element); }

BOOL CDHtmlDialog::IsControlSinked(LPCWSTR controlId) const { return IsControlInSinkList(m_controlSinks, controlId); }

// The ready-state event map, a member without a caller in the program: the
// sinks follow the document's ready state.
const HtmlEventMapEntry* CDHtmlDialog::DialogReadyStateEventMap() {
    static const HtmlEventMapEntry map[] = {
        {ekById, DISPID_READYSTATECHANGE, nullptr,
         static_cast<HtmlEventHandler>(&CDHtmlDialog::OnDocumentReadyStateChange)},
        {ekEnd, 0, nullptr, nullptr},
    };
    return map;
}

HRESULT CDHtmlDialog::OnDocumentReadyStateChange(IHTMLElement*) {
    CComPtr<IHTMLDocument2> document;
    if (FAILED(GetHtmlDocument(&document)) || !document) return 0;
    CComBSTR state;
    if (FAILED(document->get_readyState(&state)) || !state.m_str) return 0;
    if (std::wcscmp(state, L"complete") == 0) ConnectElementEvents(DispatcherOffset());
    else if (std::wcscmp(state, L"loading") == 0) DisconnectElementEvents();
    return 0;
}
