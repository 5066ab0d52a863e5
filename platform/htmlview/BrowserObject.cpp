// The browser object of a view.
#include "BrowserObject.h"
#include "DocumentObject.h"
#include "ViewWindow.h"
#include "base/HResult.h"

namespace htmlview {

// ---------------------------------------------------------------------------
// Browser

namespace {

// DISPIDs start at 1. InvokeMember switches on these ids, and kBrowserMembers, ended by a null
// name, maps the names to them for Members().
enum BrowserMember : DISPID { kBrDocument = 1, kBrBusy, kBrLocationUrl, kBrNavigate };
const MemberInfo kBrowserMembers[] = {
    {L"Document", kBrDocument}, {L"Busy", kBrBusy}, {L"LocationURL", kBrLocationUrl},
    {L"Navigate", kBrNavigate}, {nullptr, 0},
};

}  // namespace

// The view may be null; every member checks it and answers E_FAIL, S_FALSE, empty or false.
BrowserObject::BrowserObject(View* view) : m_view(view) {}

BrowserObject::~BrowserObject() = default;

HRESULT BrowserObject::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown and IDispatchEx share the IDispatchEx base; IDispatch goes through
    // IHtmlViewBrowser, and IOleWindow through IOleInPlaceObject. Exactly one AddRef is made, and
    // only on success.
    if (iid == IID_IUnknown || iid == IID_IDispatchEx) *out = static_cast<IDispatchEx*>(this);
    else if (iid == IID_IDispatch || iid == __uuidof(IHtmlViewBrowser)) *out = static_cast<IHtmlViewBrowser*>(this);
    else if (iid == IID_IOleObject) *out = static_cast<IOleObject*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject) *out = static_cast<IOleInPlaceObject*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT BrowserObject::Navigate(BSTR url, LONG, BSTR, BSTR) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewBrowser), [&]() -> HRESULT {
        if (!m_view) return E_FAIL;
        // A null BSTR navigates to the empty address; the flags, target and headers are ignored.
        return m_view->Navigate(url ? url : L"", nullptr);
    });
}

HRESULT BrowserObject::Stop() {
    if (!m_view) return E_FAIL;
    m_view->Stop();
    return S_OK;
}

HRESULT BrowserObject::get_Busy(LONG* busy) {
    if (!busy) return E_POINTER;
    *busy = m_view && m_view->Busy() ? 1 : 0;
    return S_OK;
}

HRESULT BrowserObject::get_Document(IDispatch** document) {
    if (!document) return E_POINTER;
    *document = nullptr;
    DocumentObject* current = m_view ? m_view->Document() : nullptr;
    // With no page loaded, the answer is S_FALSE and a null document.
    if (!current) return S_FALSE;
    *document = ComPtr<IDispatch>::Copy(current->PrimaryDispatch()).Release();
    return S_OK;
}

HRESULT BrowserObject::SetClientSite(IOleClientSite* site) {
    m_site.Set(site);
    return S_OK;
}

HRESULT BrowserObject::GetClientSite(IOleClientSite** site) { return m_site.CopyTo(site); }

HRESULT BrowserObject::SetExtent(DWORD aspect, SIZEL* size) {
    if (!size) return E_POINTER;
    // Only the content aspect has an extent; any other aspect is refused.
    if (aspect != DVASPECT_CONTENT) return E_INVALIDARG;
    m_extent = *size;
    return S_OK;
}

HRESULT BrowserObject::GetExtent(DWORD aspect, SIZEL* size) {
    if (!size) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return E_INVALIDARG;
    *size = m_extent;
    return S_OK;
}

HRESULT BrowserObject::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = m_view ? m_view->Window() : nullptr;
    // With no view, the window is null and the answer is E_FAIL.
    return m_view ? S_OK : E_FAIL;
}

HRESULT BrowserObject::SetObjectRects(LPCRECT position, LPCRECT) {
    if (!position) return E_POINTER;
    if (!m_view) return E_FAIL;
    // The clip rectangle is ignored, and the view repaints at its new place.
    if (!MoveWindow(m_view->Window(), position->left, position->top, position->right - position->left,
                    position->bottom - position->top, TRUE))
        return HResultFromLastError();
    return S_OK;
}

const MemberInfo* BrowserObject::Members() const { return kBrowserMembers; }

HRESULT BrowserObject::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    // Every member is read-only, so property puts find no member.
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
    case kBrDocument: {
        ComPtr<IDispatch> document;
        // With no document, a null dispatch is handed to ReturnDispatchVariant.
        get_Document(document.Receive());
        return ReturnDispatchVariant(std::move(document), result);
    }
    case kBrBusy:
        // A null result is allowed; the call still succeeds.
        if (result) { result->vt = VT_BOOL; result->boolVal = m_view && m_view->Busy() ? VARIANT_TRUE : VARIANT_FALSE; }
        return S_OK;
    case kBrLocationUrl:
        return ReturnStringVariant(m_view && m_view->Document() ? m_view->Document()->Url() : L"", result);
    case kBrNavigate: {
        // Navigate is callable only as a method; its first positional argument is converted to the
        // address.
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        std::wstring url;
        HRESULT hr = ArgToString(PositionalArg(params, 0), url);
        if (FAILED(hr)) return hr;
        return m_view ? m_view->Navigate(url, nullptr) : E_FAIL;
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

}  // namespace htmlview
