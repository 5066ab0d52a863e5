/*
 * Presents the control's browser object through an adapter that keeps it as m_inner and exposes
 * IWebBrowser2, IOleObject and IQuickActivate over it. SetInner must run first: it stores the
 * inner object and the view window that the size and window members read. Navigation, stop,
 * document and busy calls go to the inner object through CallAtPosition, with their arguments
 * first converted to plain integers and strings. Sizes are read from the view window's client area
 * and written through the inner object's IOleInPlaceObject. The site reaches the control only
 * through SetClientSite, including the site that QuickActivate carries, and the other IOleObject
 * calls pass straight through.
 */
#include "domadapters/BrowserAdapter.h"

#include "domadapters/HtmlViewPositions.h"
#include "domadapters/WrapFunctions.h"
#include "base/HResult.h"

namespace pos = HtmlViewPositions;

HRESULT CBrowserAdapter::SetInner(IUnknown* source) noexcept {
    RETURN_IF_FAILED(TakeInner(source, m_inner));
    return OnSetInner(source);
}

// The window handle is read once here and kept in m_viewWindow; an inner object without IOleWindow
// makes SetInner fail, so a ready adapter always has a window that the control gave.
HRESULT CBrowserAdapter::OnSetInner(IUnknown*) noexcept {
    CComPtr<IOleWindow> window;
    RETURN_IF_FAILED(m_inner->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window)));
    // Covers a QueryInterface that reports success yet gives no pointer.
    if (!window) return E_NOINTERFACE;
    return window->GetWindow(&m_viewWindow);
}

HRESULT CBrowserAdapter::SetObjectRects(LPCRECT position, LPCRECT clip) noexcept {
    CComPtr<IOleInPlaceObject> inPlace;
    RETURN_IF_FAILED(m_inner->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)));
    if (!inPlace) return E_NOINTERFACE;
    return inPlace->SetObjectRects(position, clip);
}

HRESULT WINAPI CBrowserAdapter::QueryQuickActivate(void* object, REFIID, void** ppv, DWORD_PTR) noexcept {
    auto* self = static_cast<CBrowserAdapter*>(object);
    // Answers the interface-map lookup for IQuickActivate with the adapter's own interface, and
    // only when the inner object has one, so a container that quick-activates goes through
    // QuickActivate below and its site handling; the reference taken is on the adapter.
    if (!self->InnerAs<IQuickActivate>()) return E_NOINTERFACE;
    IQuickActivate* own = self;
    own->AddRef();
    *ppv = own;
    return S_OK;
}

// ---------------------------------------------------------------------------
// IWebBrowser2

HRESULT CBrowserAdapter::Navigate(BSTR url, VARIANT* flags, VARIANT* targetFrameName, VARIANT* postData,
                                  VARIANT* headers) {
    // Headers that are no string and hold nothing are refused; any other
    // headers are accepted and never passed on.
    if (headers && headers->vt != VT_BSTR && headers->lVal == 0) return E_NOTIMPL;

    // Flags default to 0; any other variant must convert to VT_I4 (a VT_BSTR "2" gives 2), and a
    // failed conversion ends the call with its error before anything reaches the control.
    CComVariant flagValue(0L);
    if (flags) RETURN_IF_FAILED(::VariantChangeType(&flagValue, flags, 0, VT_I4));

    // Post data and target frame: text, an empty text given as a null string.
    auto toText = [](VARIANT* in, CComVariant& out) -> HRESULT {
        out.Clear();
        out.vt = VT_BSTR;
        out.bstrVal = nullptr;
        if (!in) return S_OK;
        // Any convertible variant becomes text, for example a VT_I4 5 gives "5"; the length check
        // then turns "" into the same null string as a missing argument.
        RETURN_IF_FAILED(::VariantChangeType(&out, in, 0, VT_BSTR));
        if (::SysStringLen(out.bstrVal) == 0) {
            out.Clear();
            out.vt = VT_BSTR;
            out.bstrVal = nullptr;
        }
        return S_OK;
    };
    CComVariant postText, frameText;
    RETURN_IF_FAILED(toText(postData, postText));
    RETURN_IF_FAILED(toText(targetFrameName, frameText));

    return CallAtPosition(m_inner.p, pos::kBrowserNavigate, url, flagValue.lVal, frameText.bstrVal,
                          postText.bstrVal);
}

HRESULT CBrowserAdapter::Stop() {
    return CallAtPosition(m_inner.p, pos::kBrowserStop);
}

HRESULT CBrowserAdapter::get_Document(IDispatch** document) {
    CComPtr<IDispatch> controlDocument;
    RETURN_IF_FAILED(CallAtPosition(m_inner.p, pos::kBrowserDocument, &controlDocument.p));
    // The control's document is handed out through WrapDocument rather than as the control gave
    // it.
    return WrapDocument(controlDocument, reinterpret_cast<IHTMLDocument2**>(document));
}

HRESULT CBrowserAdapter::ReadClientSize(LONG* width, LONG* height) noexcept {
    RECT client;
    // A refusal that leaves no last error still reports a failure.
    if (!::GetClientRect(m_viewWindow, &client)) return HResultFromLastError();
    // Client coordinates start at 0,0, so right and bottom are the size; either out pointer may be
    // null, and get_Width and get_Height each pass only one.
    if (width) *width = client.right - client.left;
    if (height) *height = client.bottom - client.top;
    return S_OK;
}

HRESULT CBrowserAdapter::get_Width(LONG* width) {
    if (!width) return E_INVALIDARG;
    return ReadClientSize(width, nullptr);
}

HRESULT CBrowserAdapter::get_Height(LONG* height) {
    if (!height) return E_INVALIDARG;
    return ReadClientSize(nullptr, height);
}

HRESULT CBrowserAdapter::ResizeView(const LONG* width, const LONG* height) noexcept {
    // The view's rectangle in its parent's client coordinates; the control
    // places its window itself.
    RECT rect;
    if (!::GetWindowRect(m_viewWindow, &rect)) return HResultFromLastError();
    ::SetLastError(0);
    // MapWindowPoints may return 0 for a zero offset, so the last error, cleared just before,
    // tells a real failure apart from that case.
    if (!::MapWindowPoints(nullptr, ::GetParent(m_viewWindow), reinterpret_cast<POINT*>(&rect), 2) &&
        ::GetLastError() != 0) {
        return HResultFromLastError();
    }
    // Only the given edge moves while left and top stay: a view at (10,20)-(310,220) given width
    // 500 gets right 510 and keeps its height; the one rectangle serves as both position and clip.
    if (width) rect.right = rect.left + *width;
    if (height) rect.bottom = rect.top + *height;
    return SetObjectRects(&rect, &rect);
}

HRESULT CBrowserAdapter::put_Width(LONG width) {
    return ResizeView(&width, nullptr);
}

HRESULT CBrowserAdapter::put_Height(LONG height) {
    return ResizeView(nullptr, &height);
}

HRESULT CBrowserAdapter::get_Busy(VARIANT_BOOL* busy) {
    if (!busy) return E_INVALIDARG;
    LONG flag = 0;
    // Any nonzero flag counts as busy, and the call's own success code, S_FALSE included, is
    // returned as it is.
    const HRESULT hr = CallAtPosition(m_inner.p, pos::kBrowserBusy, &flag);
    RETURN_IF_FAILED(hr);
    *busy = flag ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

HRESULT CBrowserAdapter::get_HWND(SHANDLE_PTR* window) {
    if (!window) return E_POINTER;
    *window = reinterpret_cast<SHANDLE_PTR>(m_viewWindow);
    return S_OK;
}

HRESULT CBrowserAdapter::get_ReadyState(READYSTATE* state) {
    if (!state) return E_INVALIDARG;
    *state = READYSTATE_UNINITIALIZED;
    VARIANT_BOOL busy = VARIANT_FALSE;
    // On a failed busy query the state stays READYSTATE_UNINITIALIZED; otherwise busy maps to
    // loading and idle to complete, with no state in between.
    const HRESULT hr = get_Busy(&busy);
    RETURN_IF_FAILED(hr);
    *state = busy == VARIANT_TRUE ? READYSTATE_LOADING : READYSTATE_COMPLETE;
    return hr;
}

// ---------------------------------------------------------------------------
// IOleObject

HRESULT CBrowserAdapter::SetClientSite(IOleClientSite* site) {
    CComPtr<IOleObject> object = InnerAs<IOleObject>();
    if (!object) return E_NOINTERFACE;
    CComPtr<IOleClientSite> previous;
    object->GetClientSite(&previous);
    // The old site is cleared first, so the control never holds two sites; a new site that is
    // refused is replaced by the previous one, whose restore result is ignored, and the refusal is
    // returned. A null site only clears. GetClientSite's result is not checked: previous stays
    // null when it gives nothing.
    HRESULT hr = object->SetClientSite(nullptr);
    RETURN_IF_FAILED(hr);
    if (site) {
        hr = object->SetClientSite(site);
        if (FAILED(hr) && previous) object->SetClientSite(previous);
    }
    return hr;
}

// The other operations go to the control's IOleObject as they are.
#define PASS_TO_INNER_OLE_OBJECT(call)                              \
    do {                                                            \
        CComPtr<IOleObject> innerObject = InnerAs<IOleObject>();    \
        if (!innerObject) return E_NOINTERFACE;                     \
        return innerObject->call;                                   \
    } while (0)

// Each pass-through looks the inner IOleObject up at every call and fails with E_NOINTERFACE
// without one; results and out values are the control's own.
HRESULT CBrowserAdapter::GetClientSite(IOleClientSite** site) { PASS_TO_INNER_OLE_OBJECT(GetClientSite(site)); }
HRESULT CBrowserAdapter::SetHostNames(LPCOLESTR app, LPCOLESTR object) {
    PASS_TO_INNER_OLE_OBJECT(SetHostNames(app, object));
}
HRESULT CBrowserAdapter::Close(DWORD saveOption) { PASS_TO_INNER_OLE_OBJECT(Close(saveOption)); }
HRESULT CBrowserAdapter::SetMoniker(DWORD which, IMoniker* moniker) {
    PASS_TO_INNER_OLE_OBJECT(SetMoniker(which, moniker));
}
HRESULT CBrowserAdapter::GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) {
    PASS_TO_INNER_OLE_OBJECT(GetMoniker(assign, which, moniker));
}
HRESULT CBrowserAdapter::InitFromData(IDataObject* data, WINBOOL creation, DWORD reserved) {
    PASS_TO_INNER_OLE_OBJECT(InitFromData(data, creation, reserved));
}
HRESULT CBrowserAdapter::GetClipboardData(DWORD reserved, IDataObject** data) {
    PASS_TO_INNER_OLE_OBJECT(GetClipboardData(reserved, data));
}
HRESULT CBrowserAdapter::DoVerb(LONG verb, LPMSG msg, IOleClientSite* site, LONG index, HWND parent, LPCRECT rect) {
    PASS_TO_INNER_OLE_OBJECT(DoVerb(verb, msg, site, index, parent, rect));
}
HRESULT CBrowserAdapter::EnumVerbs(IEnumOLEVERB** verbs) { PASS_TO_INNER_OLE_OBJECT(EnumVerbs(verbs)); }
HRESULT CBrowserAdapter::Update() { PASS_TO_INNER_OLE_OBJECT(Update()); }
HRESULT CBrowserAdapter::IsUpToDate() { PASS_TO_INNER_OLE_OBJECT(IsUpToDate()); }
HRESULT CBrowserAdapter::GetUserClassID(CLSID* clsid) { PASS_TO_INNER_OLE_OBJECT(GetUserClassID(clsid)); }
HRESULT CBrowserAdapter::GetUserType(DWORD form, LPOLESTR* userType) {
    PASS_TO_INNER_OLE_OBJECT(GetUserType(form, userType));
}
HRESULT CBrowserAdapter::SetExtent(DWORD aspect, SIZEL* size) { PASS_TO_INNER_OLE_OBJECT(SetExtent(aspect, size)); }
HRESULT CBrowserAdapter::GetExtent(DWORD aspect, SIZEL* size) { PASS_TO_INNER_OLE_OBJECT(GetExtent(aspect, size)); }
HRESULT CBrowserAdapter::Advise(IAdviseSink* sink, DWORD* connection) {
    PASS_TO_INNER_OLE_OBJECT(Advise(sink, connection));
}
HRESULT CBrowserAdapter::Unadvise(DWORD connection) { PASS_TO_INNER_OLE_OBJECT(Unadvise(connection)); }
HRESULT CBrowserAdapter::EnumAdvise(IEnumSTATDATA** advise) { PASS_TO_INNER_OLE_OBJECT(EnumAdvise(advise)); }
HRESULT CBrowserAdapter::GetMiscStatus(DWORD aspect, DWORD* status) {
    PASS_TO_INNER_OLE_OBJECT(GetMiscStatus(aspect, status));
}
HRESULT CBrowserAdapter::SetColorScheme(LOGPALETTE* palette) { PASS_TO_INNER_OLE_OBJECT(SetColorScheme(palette)); }

#undef PASS_TO_INNER_OLE_OBJECT

// ---------------------------------------------------------------------------
// IQuickActivate

HRESULT CBrowserAdapter::QuickActivate(QACONTAINER* container, QACONTROL* control) {
    // The site is the caller's: no reference is taken on it here.
    IOleClientSite* site = nullptr;
    // The site is taken out of the caller's QACONTAINER, which keeps the null afterwards, so the
    // control quick-activates without a site; after success the site is given through
    // SetClientSite, and that result becomes the return value.
    if (container) {
        site = container->pClientSite;
        container->pClientSite = nullptr;
    }
    CComPtr<IQuickActivate> quick = InnerAs<IQuickActivate>();
    if (!quick) return E_NOINTERFACE;
    const HRESULT hr = quick->QuickActivate(container, control);
    if (SUCCEEDED(hr) && site) return SetClientSite(site);
    return hr;
}

HRESULT CBrowserAdapter::SetContentExtent(LPSIZEL size) {
    CComPtr<IQuickActivate> quick = InnerAs<IQuickActivate>();
    if (!quick) return E_NOINTERFACE;
    return quick->SetContentExtent(size);
}

HRESULT CBrowserAdapter::GetContentExtent(LPSIZEL size) {
    CComPtr<IQuickActivate> quick = InnerAs<IQuickActivate>();
    if (!quick) return E_NOINTERFACE;
    return quick->GetContentExtent(size);
}

// Creates a browser adapter over `object` and hands back its IWebBrowser2 in *out.
HRESULT WrapBrowser(IUnknown* object, IWebBrowser2** out) noexcept {
    return CreateDomAdapter<CBrowserAdapter>(object, out);
}
