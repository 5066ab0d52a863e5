// Adapters of the HTML view control's document: the document adapter
// (IHTMLDocument, IHTMLDocument2) and its partner, the document-3 adapter
// (IHTMLDocument3).
#pragma once

#include "domadapters/DomAdapter.h"

class CDocument3Adapter;

// The document-3 adapter's inner object: the control document's second
// interface where the control has it, else the document adapter itself.
typedef std::conditional_t<TargetPlatform::kControlHasDocument3AndElement2, IHtmlViewDocument3, IDispatch>
    Document3InnerInterface;

class CDocumentAdapter
    : public CPairedDomAdapter<CDocumentAdapter, IHTMLDocument2, CHtmlDocument2Stubs, IHtmlViewDocument,
                               IHTMLDocument3, CDocument3Adapter> {
public:
    BEGIN_COM_MAP(CDocumentAdapter)
        COM_INTERFACE_ENTRY(IDispatchEx)
        COM_INTERFACE_ENTRY2(IDispatch, IHTMLDocument2)
        COM_INTERFACE_ENTRY(IHTMLDocument)
        COM_INTERFACE_ENTRY(IHTMLDocument2)
        COM_INTERFACE_ENTRY_PARTNER(IID_IHTMLDocument3, m_partner)
        COM_INTERFACE_ENTRY_BLIND_MEMBER(m_inner)
    END_COM_MAP()

protected:
    // The dialog's browser (stored by the dialog host; never read here) and
    // the cached window adapter.
    CComPtr<IWebBrowser2> m_browser;
    CComPtr<IHTMLWindow2> m_window;
};

class CDocument3Adapter
    : public CPairedDomAdapter<CDocument3Adapter, IHTMLDocument3, CHtmlDocument3Stubs, Document3InnerInterface,
                               IHTMLDocument2, CDocumentAdapter> {
public:
    BEGIN_COM_MAP(CDocument3Adapter)
        COM_INTERFACE_ENTRY(IDispatchEx)
        COM_INTERFACE_ENTRY2(IDispatch, IHTMLDocument3)
        COM_INTERFACE_ENTRY_PARTNER(IID_IHTMLDocument, m_partner)
        COM_INTERFACE_ENTRY_PARTNER(IID_IHTMLDocument2, m_partner)
        COM_INTERFACE_ENTRY(IHTMLDocument3)
        COM_INTERFACE_ENTRY_BLIND_MEMBER(m_inner)
    END_COM_MAP()
};
