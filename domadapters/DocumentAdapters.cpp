/*
 * Wraps a hosted control's HTML document object in adapters that present IHTMLDocument2 and
 * IHTMLDocument3. Collections and the window are fetched from the inner object by property name
 * through its dispatch interface, and each is returned inside its own adapter. Simple properties
 * and write/close calls are forwarded to the inner object by position. A bare IHTMLDocument2
 * pointer can be mapped back to its adapter by comparing its interface table with the one recorded
 * in SetInner. That mapping, and so AttachBrowserToDocument, fails until at least one adapter has
 * received its inner object.
 */
#include "domadapters/DocumentAdapters.h"

#include <atomic>
#include <cwchar>

#include "base/HResult.h"

namespace {

namespace pos = HtmlViewPositions;

// The table of the IHTMLDocument2 interface of a complete document adapter
// (the CComObject, not the class under construction), recorded by the first
// adapter that receives its inner object.
std::atomic<const void*> g_documentTable{nullptr};

// Reads the first pointer-sized word of the object, which is its interface table. Two interface
// pointers with the same table were built from the same class.
const void* TableOf(const void* interfacePointer) noexcept {
    return *static_cast<const void* const*>(interfacePointer);
}

// The object reference a property value holds, or null.
IUnknown* ObjectOf(const VARIANT& value) noexcept {
    if (value.vt == VT_DISPATCH) return value.pdispVal;
    if (value.vt == VT_UNKNOWN) return value.punkVal;
    return nullptr;
}

}  // namespace

// Records the table before handing the source to the base class, so the table is stored even when
// the base SetInner fails.
HRESULT CDocumentAdapter::SetInner(IUnknown* source) noexcept {
    g_documentTable.store(TableOf(static_cast<IHTMLDocument2*>(this)));
    return CPairedDomAdapter::SetInner(source);
}

// Returns null both for a null document and for any pointer whose table differs from the recorded
// one. This includes every document while no adapter has called SetInner yet.
CDocumentAdapter* CDocumentAdapter::FromDocument(IHTMLDocument2* document) noexcept {
    if (!document) return nullptr;
    const void* table = g_documentTable.load();
    if (!table || TableOf(document) != table) return nullptr;
    return static_cast<CDocumentAdapter*>(static_cast<CHtmlDocument2Stubs*>(document));
}

HRESULT CDocumentAdapter::GetInnerProperty(const wchar_t* name, VARIANT* value) noexcept {
    return GetPropertyByName(CachedInnerDispatch(), name, value);
}

// A null browser clears any earlier attachment and yields E_NOINTERFACE. Passing the pointer
// already held leaves the member untouched.
HRESULT CDocumentAdapter::AttachBrowser(IWebBrowser2* browser) noexcept {
    if (browser != m_browser) m_browser = browser;
    return m_browser ? S_OK : E_NOINTERFACE;
}

// Any lookup failure is reported as E_NOTIMPL. A value that holds no object reaches
// WrapElementCollection as null.
HRESULT CDocumentAdapter::get_all(IHTMLElementCollection** all) {
    CComVariant value;
    if (FAILED(GetInnerProperty(L"all", &value))) return E_NOTIMPL;
    return WrapElementCollection(ObjectOf(value), all);
}

HRESULT CDocumentAdapter::get_frames(IHTMLFramesCollection2** frames) {
    CComVariant value;
    if (FAILED(GetInnerProperty(L"frames", &value))) return E_NOTIMPL;
    return WrapFramesCollection(ObjectOf(value), frames);
}

// Takes the first element whose tag name matches "body" regardless of case. A tag-name error stops
// the search and is returned, and finding no match gives E_NOTIMPL.
HRESULT CDocumentAdapter::get_body(IHTMLElement** body) {
    CComPtr<IHTMLElementCollection> all;
    RETURN_IF_FAILED(get_all(&all));
    CComPtr<IHTMLElement> found;
    RETURN_IF_FAILED(FindElementByTagName(all, L"body", TagNameFailure::EndsSearch, found));
    if (!found) return E_NOTIMPL;
    return found.CopyTo(body);
}

HRESULT CDocumentAdapter::get_parentWindow(IHTMLWindow2** window) {
    // The wrapped window is built once and cached. After a failure the member stays empty, so the
    // next call tries again.
    if (!m_window) {
        CComVariant value;
        HRESULT hr = GetInnerProperty(L"parentWindow", &value);
        // Only an unknown name or a dispatch exception falls back to the "window" property. Any
        // other error is returned as it is.
        if (hr == DISP_E_UNKNOWNNAME || hr == DISP_E_EXCEPTION) {
            // Releases whatever the failed first lookup may have left in the value before the
            // second lookup reuses it.
            value.Clear();
            hr = GetInnerProperty(L"window", &value);
            if (hr == DISP_E_UNKNOWNNAME || hr == DISP_E_EXCEPTION) hr = E_NOINTERFACE;
        }
        RETURN_IF_FAILED(hr);
        CComPtr<IHTMLWindow2> made;
        RETURN_IF_FAILED(WrapWindow(ObjectOf(value), &made));
        m_window = std::move(made);
    }
    return m_window.CopyTo(window);
}

// Operations passed to the control's document with the caller's arguments.
HRESULT CDocumentAdapter::get_title(BSTR* title) {
    // These calls use the raw inner pointer and a slot from HtmlViewPositions, not the cached
    // dispatch that GetInnerProperty uses.
    return CallAtPosition(m_inner.p, pos::kDocumentTitle, title);
}
HRESULT CDocumentAdapter::put_alinkColor(VARIANT color) {
    return CallAtPosition(m_inner.p, pos::kDocumentPutAlinkColor, color);
}
HRESULT CDocumentAdapter::get_alinkColor(VARIANT* color) {
    return CallAtPosition(m_inner.p, pos::kDocumentGetAlinkColor, color);
}
HRESULT CDocumentAdapter::put_bgColor(VARIANT color) {
    return CallAtPosition(m_inner.p, pos::kDocumentPutBgColor, color);
}
HRESULT CDocumentAdapter::get_bgColor(VARIANT* color) {
    return CallAtPosition(m_inner.p, pos::kDocumentGetBgColor, color);
}
HRESULT CDocumentAdapter::put_fgColor(VARIANT color) {
    return CallAtPosition(m_inner.p, pos::kDocumentPutFgColor, color);
}
HRESULT CDocumentAdapter::get_fgColor(VARIANT* color) {
    return CallAtPosition(m_inner.p, pos::kDocumentGetFgColor, color);
}
HRESULT CDocumentAdapter::put_linkColor(VARIANT color) {
    return CallAtPosition(m_inner.p, pos::kDocumentPutLinkColor, color);
}
HRESULT CDocumentAdapter::get_linkColor(VARIANT* color) {
    return CallAtPosition(m_inner.p, pos::kDocumentGetLinkColor, color);
}
HRESULT CDocumentAdapter::put_vlinkColor(VARIANT color) {
    return CallAtPosition(m_inner.p, pos::kDocumentPutVlinkColor, color);
}
HRESULT CDocumentAdapter::get_vlinkColor(VARIANT* color) {
    return CallAtPosition(m_inner.p, pos::kDocumentGetVlinkColor, color);
}
HRESULT CDocumentAdapter::get_referrer(BSTR* referrer) {
    return CallAtPosition(m_inner.p, pos::kDocumentReferrer, referrer);
}
HRESULT CDocumentAdapter::get_lastModified(BSTR* lastModified) {
    return CallAtPosition(m_inner.p, pos::kDocumentLastModified, lastModified);
}
HRESULT CDocumentAdapter::get_URL(BSTR* url) {
    return CallAtPosition(m_inner.p, pos::kDocumentUrl, url);
}
HRESULT CDocumentAdapter::put_domain(BSTR domain) {
    return CallAtPosition(m_inner.p, pos::kDocumentPutDomain, domain);
}
HRESULT CDocumentAdapter::get_domain(BSTR* domain) {
    return CallAtPosition(m_inner.p, pos::kDocumentGetDomain, domain);
}
HRESULT CDocumentAdapter::put_cookie(BSTR cookie) {
    return CallAtPosition(m_inner.p, pos::kDocumentPutCookie, cookie);
}
HRESULT CDocumentAdapter::get_cookie(BSTR* cookie) {
    return CallAtPosition(m_inner.p, pos::kDocumentGetCookie, cookie);
}
HRESULT CDocumentAdapter::write(SAFEARRAY* texts) {
    return CallAtPosition(m_inner.p, pos::kDocumentWrite, texts);
}
HRESULT CDocumentAdapter::writeln(SAFEARRAY* texts) {
    return CallAtPosition(m_inner.p, pos::kDocumentWriteln, texts);
}
HRESULT CDocumentAdapter::close() {
    return CallAtPosition(m_inner.p, pos::kDocumentClose);
}
HRESULT CDocumentAdapter::clear() {
    return CallAtPosition(m_inner.p, pos::kDocumentClear);
}

// Gives E_INVALIDARG for any document that FromDocument does not recognise as an adapter.
HRESULT AttachBrowserToDocument(IHTMLDocument2* document, IWebBrowser2* browser) noexcept {
    CDocumentAdapter* adapter = CDocumentAdapter::FromDocument(document);
    if (!adapter) return E_INVALIDARG;
    return adapter->AttachBrowser(browser);
}

HRESULT FindElementByTagName(IHTMLElementCollection* all, const wchar_t* tagName, TagNameFailure onTagNameFailure,
                             CComPtr<IHTMLElement>& found, ElementWrapFunction wrap) noexcept {
    // Emptied first, so on a miss or an error the caller never sees an earlier element.
    found.Release();
    if (!all || !tagName || !wrap) return E_POINTER;
    // The callback returns S_OK only for the match, which it moves into found, and S_FALSE for
    // elements that do not match.
    return VisitWrappedElements(all, wrap, [&](CComPtr<IHTMLElement>& element) -> HRESULT {
        CComBSTR name;
        const HRESULT hr = element->get_tagName(&name);
        // Under EndsSearch, the failing element's error is returned. Any other policy treats that
        // element as a non-match.
        if (FAILED(hr)) return onTagNameFailure == TagNameFailure::EndsSearch ? hr : S_FALSE;
        // An element with no tag name never matches. For example, "BODY" compared with "body"
        // gives 0 from _wcsicmp and is taken.
        if (!name.m_str || _wcsicmp(name.m_str, tagName) != 0) return S_FALSE;
        found = std::move(element);
        return S_OK;
    });
}

// Creates a new CDocumentAdapter over the object. SetInner records the table used by FromDocument.
HRESULT WrapDocument(IUnknown* object, IHTMLDocument2** out) noexcept {
    return CreateDomAdapter<CDocumentAdapter>(object, out);
}

HRESULT WrapDocument3(IUnknown* object, IHTMLDocument3** out) noexcept {
    return CreateDomAdapter<CDocument3Adapter>(object, out);
}
