// Adapters of the HTML view control's document: the document adapter
// (IHTMLDocument, IHTMLDocument2) and its partner, the document-3 adapter
// (IHTMLDocument3).
#pragma once

#include "base/HResult.h"
#include "domadapters/DomAdapter.h"
#include "domadapters/HtmlViewPositions.h"
#include "domadapters/WrapFunctions.h"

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

    HRESULT SetInner(IUnknown* source) noexcept override;

    // IHTMLDocument2: the element collection, body, frames and parent window
    // are wrapped anew at every call (the window once, then cached); the
    // other operations below go to the control's document unchanged.
    STDMETHOD(get_all)(IHTMLElementCollection** all) override;
    STDMETHOD(get_body)(IHTMLElement** body) override;
    STDMETHOD(get_title)(BSTR* title) override;
    STDMETHOD(get_frames)(IHTMLFramesCollection2** frames) override;
    STDMETHOD(put_alinkColor)(VARIANT color) override;
    STDMETHOD(get_alinkColor)(VARIANT* color) override;
    STDMETHOD(put_bgColor)(VARIANT color) override;
    STDMETHOD(get_bgColor)(VARIANT* color) override;
    STDMETHOD(put_fgColor)(VARIANT color) override;
    STDMETHOD(get_fgColor)(VARIANT* color) override;
    STDMETHOD(put_linkColor)(VARIANT color) override;
    STDMETHOD(get_linkColor)(VARIANT* color) override;
    STDMETHOD(put_vlinkColor)(VARIANT color) override;
    STDMETHOD(get_vlinkColor)(VARIANT* color) override;
    STDMETHOD(get_referrer)(BSTR* referrer) override;
    STDMETHOD(get_lastModified)(BSTR* lastModified) override;
    STDMETHOD(get_URL)(BSTR* url) override;
    STDMETHOD(put_domain)(BSTR domain) override;
    STDMETHOD(get_domain)(BSTR* domain) override;
    STDMETHOD(put_cookie)(BSTR cookie) override;
    STDMETHOD(get_cookie)(BSTR* cookie) override;
    STDMETHOD(write)(SAFEARRAY* texts) override;
    STDMETHOD(writeln)(SAFEARRAY* texts) override;
    STDMETHOD(close)() override;
    STDMETHOD(clear)() override;
    STDMETHOD(get_parentWindow)(IHTMLWindow2** window) override;

    // Reads a named property of the control's document into `value` (pass
    // an empty one).
    HRESULT GetInnerProperty(const wchar_t* name, VARIANT* value) noexcept;

    // Keeps a reference on `browser`, releasing the one held before. S_OK
    // when a browser is held afterwards, E_NOINTERFACE when none is.
    HRESULT AttachBrowser(IWebBrowser2* browser) noexcept;
    IWebBrowser2* AttachedBrowser() const noexcept { return m_browser; }

    // The document adapter behind `document` (no new reference), or null when
    // `document` is not the IHTMLDocument2 of an adapter made by
    // WrapDocument. Safe for any interface pointer: it compares the
    // interface's table with the one of the adapters made so far.
    static CDocumentAdapter* FromDocument(IHTMLDocument2* document) noexcept;

protected:
    // idle: the dialog's browser, stored by the dialog host.
    CComPtr<IWebBrowser2> m_browser;
    // The cached window adapter.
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

// Hands the dialog's browser to a document adapter that the caller made with
// WrapDocument (`document` is the interface it received). E_NOINTERFACE when
// `browser` is null (the adapter then holds none), E_INVALIDARG when
// `document` is not such an adapter.
HRESULT AttachBrowserToDocument(IHTMLDocument2* document, IWebBrowser2* browser) noexcept;

// Makes the IHTMLElement of a collection item (the control's object).
typedef HRESULT (*ElementWrapFunction)(IUnknown* object, IHTMLElement** element);

// Walks `collection` in index order and hands `visit` the wrapped
// IHTMLElement of each item. Each item is asked for with a VT_I4 index given
// as both name and index; items without an object, or that `wrap` cannot
// wrap, are passed over. A failure of get_length or item ends the walk with
// that failure; `visit` answers S_FALSE to go on, anything else ends the walk
// with that answer. S_FALSE when the walk went through.
template <class Visit>
HRESULT VisitWrappedElements(IHTMLElementCollection* collection, ElementWrapFunction wrap, Visit&& visit) noexcept {
    LONG length = 0;
    RETURN_IF_FAILED(collection->get_length(&length));
    for (LONG index = 0; index < length; ++index) {
        VARIANT key;
        key.vt = VT_I4;
        key.lVal = index;
        CComPtr<IDispatch> object;
        RETURN_IF_FAILED(collection->item(key, key, &object));
        if (!object) continue;
        CComPtr<IHTMLElement> element;
        if (FAILED(wrap(object, &element)) || !element) continue;
        const HRESULT hr = visit(element);
        if (hr != S_FALSE) return hr;
    }
    return S_FALSE;
}

// What a failed get_tagName does to a search by tag name.
enum class TagNameFailure { EndsSearch, PassesOver };

// Searches `all` in index order for the first element whose tag name equals
// `tagName` without regard to case. Each item is asked for with a VT_I4
// index given as both name and index; items without an object, or that
// `wrap` cannot wrap, are passed over. A failure of get_length or item ends
// the search with that failure, and so does a failure of get_tagName when
// `onTagNameFailure` says so. S_OK with `found` holding the element's
// wrapped IHTMLElement, S_FALSE when nothing matched.
HRESULT FindElementByTagName(IHTMLElementCollection* all, const wchar_t* tagName, TagNameFailure onTagNameFailure,
                             CComPtr<IHTMLElement>& found, ElementWrapFunction wrap = WrapElement) noexcept;
