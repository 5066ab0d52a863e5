// The HTML view's control site and its host UI handler. The site makes the
// view control for the HTML view's class and hands the view's inner window
// to itself; the handler's IUnknown is the site's, every other call goes to
// the owner dialog, and a handler without a dialog answers E_UNEXPECTED.
#include "dhtml/HtmlViewControlSite.h"

#include "dhtml/DHtmlDialog.h"
#include "base/HResult.h"

#include <olectl.h>

namespace {

// The HIMETRIC units of an object's extent (hundredths of a millimetre) in
// pixels of the screen.
SIZE HimetricToPixels(const SIZEL& extent) {
    // Asks the screen's device context for its logical pixels per inch. If no context can be had
    // (m_hDC null), 96 is used on both axes.
    CClientDC screen(nullptr);
    const int dpiX = screen.m_hDC ? screen.GetDeviceCaps(LOGPIXELSX) : 96;
    const int dpiY = screen.m_hDC ? screen.GetDeviceCaps(LOGPIXELSY) : 96;
    constexpr int kHimetricPerInch = 2540;
    // MulDiv keeps extent times dpi in 64 bits and rounds the quotient. For example, 2540 HIMETRIC
    // (one inch) at 96 dpi gives 96 pixels, and 5000 at 120 dpi gives 600000 / 2540 = 236.2, which
    // becomes 236.
    return SIZE{::MulDiv(extent.cx, dpiX, kHimetricPerInch), ::MulDiv(extent.cy, dpiY, kHimetricPerInch)};
}

}  // namespace

// ---------------------------------------------------------------------------
// CHtmlViewControlSite

CHtmlViewControlSite::CHtmlViewControlSite(COleControlContainer* container, CDHtmlDialog* owner)
    : COleControlSite(container) {
    // The handler is a member of the site, so the owner pointer and the back-pointer are in place
    // before the container can call it. A null owner makes every handler method except the three
    // IUnknown ones answer E_UNEXPECTED.
    m_xDocHostUIHandler.m_ownerDialog = owner;
    m_xDocHostUIHandler.m_pSite = this;
}

CHtmlViewControlSite::~CHtmlViewControlSite() = default;

// Answers only IDocHostUIHandler, with the embedded handler. Any other interface, or a null piid,
// gives null, which leaves the answer to the site's other lookups.
LPUNKNOWN CHtmlViewControlSite::GetInterfaceHook(const void* piid) {
    if (!piid) return nullptr;
    if (*static_cast<const IID*>(piid) == IID_IDocHostUIHandler) return &m_xDocHostUIHandler;
    return nullptr;
}

// For the HTML view's class, the site makes the view control before the base runs.
// CreateHtmlViewControl fills m_hWnd and m_pWndCtrl, and any failure returns before the base is
// reached.
HRESULT CHtmlViewControlSite::CreateOrLoad(REFCLSID clsid, CFile* persist, BOOL storage, BSTR licenseKey) {
    if (clsid == HtmlViewClassId) {
        // The view's inner window becomes the site's window; the view window
        // itself goes to the control's wrapper.
        CComPtr<IUnknown> view;
        RETURN_IF_FAILED(CreateHtmlViewControl(m_xDocHostUIHandler.m_ownerDialog, m_pWndCtrl, &m_hWnd, &view));
        CComPtr<IOleObject> object;
        RETURN_IF_FAILED(view->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)));
        // Releases any object the site already held, so the site keeps one reference, on the view
        // just made, when the base continues.
        if (m_pObject) m_pObject->Release();
        m_pObject = object.Detach();
    }
    // For the view class, the base works with the object set above. For any other class, the base
    // creates or loads the control itself.
    HRESULT hr = COleControlSite::CreateOrLoad(clsid, persist, storage, licenseKey);
    if (FAILED(hr) || !m_pObject) return hr;
    // When the control does not need its client site before loading, the site is attached
    // afterwards. It is attached only if the object does not already report this site, and hr then
    // becomes SetClientSite's result.
    if (!(m_dwMiscStatus & OLEMISC_SETCLIENTSITEFIRST)) {
        CComPtr<IOleClientSite> current;
        // The result is not checked: a failed call leaves current null, which differs from the
        // site and leads to SetClientSite.
        m_pObject->GetClientSite(&current);
        if (current != static_cast<IOleClientSite*>(&m_xOleClientSite))
            hr = m_pObject->SetClientSite(&m_xOleClientSite);
    }
    return hr;
}

// The site itself always goes to the origin with the requested width and height. The given x and y
// go to the control's own window, which is sized from the object's extent rather than from width
// and height: an extent of 2540 by 1270 at 96 dpi gives 96 by 48 pixels, moved without repainting.
void CHtmlViewControlSite::MoveWindow(int x, int y, int width, int height) {
    COleControlSite::MoveWindow(0, 0, width, height);
    HWND control = m_pWndCtrl ? m_pWndCtrl->m_hWnd : nullptr;
    // Nothing more happens without a separate control window (none, or the same as the site's) or
    // without an object. A failed GetExtent leaves only the base move done.
    if (!control || control == m_hWnd || !m_pObject) return;
    SIZEL extent = {};
    if (FAILED(m_pObject->GetExtent(DVASPECT_CONTENT, &extent))) return;
    const SIZE pixels = HimetricToPixels(extent);
    ::MoveWindow(control, x, y, pixels.cx, pixels.cy, FALSE);
}

// When the control has a window of its own apart from the site's, the position goes straight to
// that window; otherwise the base site positions itself. A null insertAfter becomes a null HWND
// through GetSafeHwnd.
BOOL CHtmlViewControlSite::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
    HWND control = m_pWndCtrl ? m_pWndCtrl->m_hWnd : nullptr;
    if (!control || control == m_hWnd) return COleControlSite::SetWindowPos(insertAfter, x, y, cx, cy, flags);
    return ::SetWindowPos(control, insertAfter->GetSafeHwnd(), x, y, cx, cy, flags);
}

// Shows or hides the control's own window when it is separate from the site's, as SetWindowPos
// does.
BOOL CHtmlViewControlSite::ShowWindow(int command) {
    HWND control = m_pWndCtrl ? m_pWndCtrl->m_hWnd : nullptr;
    if (!control || control == m_hWnd) return COleControlSite::ShowWindow(command);
    return ::ShowWindow(control, command);
}

// ---------------------------------------------------------------------------
// CHtmlViewControlSite::XDocHostUIHandler: IUnknown is the site's; the rest
// is the owner dialog's.

#define OWNER_OR_UNEXPECTED()                                   \
    CDHtmlDialog* const owner = m_ownerDialog;                  \
    if (!owner) return E_UNEXPECTED

// The handler's IUnknown is the site's external one, so it shares the site's reference count and
// identity. A query for IDocHostUIHandler comes back through GetInterfaceHook.
STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::QueryInterface(REFIID iid, void** out) {
    return static_cast<HRESULT>(m_pSite->ExternalQueryInterface(&iid, out));
}

STDMETHODIMP_(ULONG) CHtmlViewControlSite::XDocHostUIHandler::AddRef() { return m_pSite->ExternalAddRef(); }

STDMETHODIMP_(ULONG) CHtmlViewControlSite::XDocHostUIHandler::Release() { return m_pSite->ExternalRelease(); }

// Each method from here on reads the owner once into a local through the macro, passes its
// arguments on unchanged and returns the dialog's result.
STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::ShowContextMenu(DWORD menuId, POINT* point,
                                                                      IUnknown* commandTarget, IDispatch* reserved) {
    OWNER_OR_UNEXPECTED();
    return owner->ShowContextMenu(menuId, point, commandTarget, reserved);
}

STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::GetHostInfo(DOCHOSTUIINFO* info) {
    OWNER_OR_UNEXPECTED();
    return owner->GetHostInfo(info);
}

STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::ShowUI(DWORD kind, IOleInPlaceActiveObject* activeObject,
                                                             IOleCommandTarget* commandTarget,
                                                             IOleInPlaceFrame* frame,
                                                             IOleInPlaceUIWindow* documentWindow) {
    OWNER_OR_UNEXPECTED();
    return owner->ShowUI(kind, activeObject, commandTarget, frame, documentWindow);
}

STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::HideUI() {
    OWNER_OR_UNEXPECTED();
    return owner->HideUI();
}

STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::UpdateUI() {
    OWNER_OR_UNEXPECTED();
    return owner->UpdateUI();
}

STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::EnableModeless(BOOL enable) {
    OWNER_OR_UNEXPECTED();
    return owner->EnableModeless(enable);
}

STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::OnDocWindowActivate(BOOL activate) {
    OWNER_OR_UNEXPECTED();
    return owner->OnDocWindowActivate(activate);
}

STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::OnFrameWindowActivate(BOOL activate) {
    OWNER_OR_UNEXPECTED();
    return owner->OnFrameWindowActivate(activate);
}

STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* frame,
                                                                   BOOL frameWindow) {
    OWNER_OR_UNEXPECTED();
    return owner->ResizeBorder(border, frame, frameWindow);
}

STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::TranslateAccelerator(LPMSG message, const GUID* commandGroup,
                                                                           DWORD commandId) {
    OWNER_OR_UNEXPECTED();
    return owner->TranslateAccelerator(message, commandGroup, commandId);
}

STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::GetOptionKeyPath(LPOLESTR* key, DWORD reserved) {
    OWNER_OR_UNEXPECTED();
    return owner->GetOptionKeyPath(key, reserved);
}

STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::GetDropTarget(IDropTarget* dropTarget,
                                                                    IDropTarget** replacement) {
    OWNER_OR_UNEXPECTED();
    return owner->GetDropTarget(dropTarget, replacement);
}

STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::GetExternal(IDispatch** external) {
    OWNER_OR_UNEXPECTED();
    return owner->GetExternal(external);
}

STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::TranslateUrl(DWORD reserved, LPWSTR address,
                                                                   LPWSTR* translated) {
    OWNER_OR_UNEXPECTED();
    return owner->TranslateUrl(reserved, address, translated);
}

STDMETHODIMP CHtmlViewControlSite::XDocHostUIHandler::FilterDataObject(IDataObject* object,
                                                                       IDataObject** replacement) {
    OWNER_OR_UNEXPECTED();
    return owner->FilterDataObject(object, replacement);
}

#undef OWNER_OR_UNEXPECTED
