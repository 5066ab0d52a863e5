// CDHtmlDialog as the view's host: the host information it gives the view,
// the external object and who may reach it, and the control site it makes.
// Trap: the external object goes only to a page that may have it (an object
// declared safe, else the document's security manager answering a plain
// S_OK); every other caller gets E_NOTIMPL, as if there were none.
#include "dhtml/DHtmlDialog.h"

#include "dhtml/HtmlViewControlSite.h"

#include <urlmon.h>

#include <new>

HRESULT CDHtmlDialog::GetHostInfo(DOCHOSTUIINFO* info) {
    if (!info) return E_POINTER;
    // The caller's size, double-click and style-sheet fields stay as they are.
    info->dwFlags = m_hostFlags;
    return S_OK;
}

BOOL CDHtmlDialog::IsExternalAccessAllowed() {
    if (IsExternalObjectSafe()) return TRUE;
    if (!m_document) return FALSE;
    CComPtr<IInternetHostSecurityManager> manager;
    if (FAILED(m_document->QueryInterface(IID_IInternetHostSecurityManager, reinterpret_cast<void**>(&manager))) ||
        !manager)
        return FALSE;
    // Only a plain S_OK allows; S_FALSE ("query") and failures do not.
    return manager->ProcessUrlAction(URLACTION_ACTIVEX_OVERRIDE_OBJECT_SAFETY, nullptr, 0, nullptr, 0, 0, 0) == S_OK
               ? TRUE
               : FALSE;
}

HRESULT CDHtmlDialog::GetExternal(IDispatch** external) {
    if (!external) return E_POINTER;
    *external = nullptr;
    if (m_externalDispatch && IsExternalAccessAllowed()) return m_externalDispatch.CopyTo(external);
    return E_NOTIMPL;
}

void CDHtmlDialog::SetExternalDispatch(IDispatch* object) { m_externalDispatch = object; }

BOOL CDHtmlDialog::CreateControlSite(COleControlContainer* container, COleControlSite** site, UINT, REFCLSID) {
    if (!site) return FALSE;
    *site = new (std::nothrow) CHtmlViewControlSite(container, this);
    return *site ? TRUE : FALSE;
}
