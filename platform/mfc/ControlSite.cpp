// The control container switch and the control site: the site owns one
// reference on the control's IOleObject and clears the control's client site
// before releasing it. Its IOleClientSite is nested in the site and counts on
// the site's own reference count.
#include "WindowInternals.h"

namespace {
// Set by AfxEnableControlContainer and never cleared here; AfxIsControlContainerEnabled only reads
// it.
BOOL g_controlContainerEnabled = FALSE;
}  // namespace

// The COccManager argument is ignored, so any call, including one with null, turns the switch on.
void AfxEnableControlContainer(COccManager*) { g_controlContainerEnabled = TRUE; }
BOOL AfxIsControlContainerEnabled() noexcept { return g_controlContainerEnabled; }

COleControlSite::COleControlSite(COleControlContainer* pCtrlCont) : m_pCtrlCont(pCtrlCont) {
    // The nested client site keeps this back pointer so that its AddRef, Release and
    // QueryInterface all go to the site's own reference count and interface map.
    m_xOleClientSite.m_pSite = this;
}

COleControlSite::~COleControlSite() {
    if (m_pObject) {
        // The client site is cleared before the release so that the control keeps no pointer into
        // a site that is being destroyed.
        m_pObject->SetClientSite(nullptr);
        m_pObject->Release();
        m_pObject = nullptr;
    }
}

// Only the class id is used. When an object already exists, creation is skipped and only the misc
// status is read again.
HRESULT COleControlSite::CreateOrLoad(REFCLSID clsid, CFile*, BOOL, BSTR) {
    if (!m_pObject) {
        // Only in-process servers or handlers are accepted; the single IOleObject reference taken
        // here is the one the destructor releases.
        HRESULT hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IOleObject,
                                        reinterpret_cast<void**>(&m_pObject));
        if (FAILED(hr)) {
            // Kept null on failure so that the destructor releases nothing.
            m_pObject = nullptr;
            return hr;
        }
    }
    // Reset first so that a failing GetMiscStatus leaves 0, and then no client site is set.
    m_dwMiscStatus = 0;
    m_pObject->GetMiscStatus(DVASPECT_CONTENT, &m_dwMiscStatus);
    // Only controls that ask for OLEMISC_SETCLIENTSITEFIRST get the client site here, and that
    // call's HRESULT is the answer; every other control gets S_OK with no client site set.
    if (m_dwMiscStatus & OLEMISC_SETCLIENTSITEFIRST) return m_pObject->SetClientSite(&m_xOleClientSite);
    return S_OK;
}

void COleControlSite::MoveWindow(int x, int y, int nWidth, int nHeight) {
    // The rectangle is kept even without a window, with right and bottom taken from the size: (10,
    // 20, 100, 50) gives 10, 20, 110, 70.
    m_rect.SetRect(x, y, x + nWidth, y + nHeight);
    if (m_hWnd) ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, TRUE);
}

BOOL COleControlSite::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    if (!m_hWnd) return FALSE;
    return ::SetWindowPos(m_hWnd, pWndInsertAfter->GetSafeHwnd(), x, y, cx, cy, nFlags);
}

BOOL COleControlSite::ShowWindow(int nCmdShow) { return m_hWnd ? ::ShowWindow(m_hWnd, nCmdShow) : FALSE; }

LPUNKNOWN COleControlSite::GetInterfaceFromMap(const void* piid) {
    const IID& iid = *static_cast<const IID*>(piid);
    // Both IIDs map to the nested client site; any other IID answers null.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) return &m_xOleClientSite;
    return nullptr;
}

STDMETHODIMP COleControlSite::XOleClientSite::QueryInterface(REFIID riid, void** ppv) {
    return static_cast<HRESULT>(m_pSite->ExternalQueryInterface(&riid, ppv));
}

STDMETHODIMP_(ULONG) COleControlSite::XOleClientSite::AddRef() { return m_pSite->ExternalAddRef(); }
STDMETHODIMP_(ULONG) COleControlSite::XOleClientSite::Release() { return m_pSite->ExternalRelease(); }
