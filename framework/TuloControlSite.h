// The control site the framework's dialogs would make for an HTML view hosted
// as a control: the HTML view's site plus script-error reports
// (IOleCommandTarget, OLECMDID_SHOWSCRIPTERROR), a service provider that
// hands those interfaces out, and a security manager through which the dialog
// decides URL actions. The dialog answers through ITuloSiteCallback.
//
// No site is made while the program runs: the view is always created
// directly, never as a control of a dialog template.
//
// Ownership: the class library owns the site (deleted when its count falls
// to 0). The nested interfaces' IUnknown is the site's own. The site holds
// the callback and the dialog without references (both outlive it) and
// holds a counted reference to the default security manager, if one was set.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <docobj.h>
#include <servprov.h>
#include <urlmon.h>

#include <atlbase.h>

#include "dhtml/HtmlViewControlSite.h"
#include "framework/TuloSiteCallback.h"

class CTuloControlSite : public CHtmlViewControlSite {
public:
    // The HTML view's site for `container` and `owner`, answering script
    // errors and URL actions through `callback` (may be null: the defaults).
    CTuloControlSite(COleControlContainer* container, CDHtmlDialog* owner, ITuloSiteCallback* callback);
    // Releases the default security manager.
    ~CTuloControlSite() override;

    // IOleCommandTarget and IServiceProvider; else the HTML view site's
    // answer (IDocHostUIHandler). No reference added.
    LPUNKNOWN GetInterfaceHook(const void* piid) override;
    // IServiceProvider, IOleCommandTarget, IInternetSecurityManager, then the
    // base's (IUnknown, IOleClientSite). No reference added.
    LPUNKNOWN GetInterfaceFromMap(const void* piid) override;

    struct XOleCommandTarget : public IOleCommandTarget {
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        // Always OLECMDERR_E_NOTSUPPORTED.
        STDMETHODIMP QueryStatus(const GUID* group, ULONG count, OLECMD commands[], OLECMDTEXT* text) override;
        // CGID_DocHostCommandHandler / OLECMDID_SHOWSCRIPTERROR with the
        // document as VT_UNKNOWN input: reads the current event's error
        // properties and asks the callback whether scripts go on. The output
        // (when given) becomes VT_BOOL: go on running scripts.
        STDMETHODIMP Exec(const GUID* group, DWORD command, DWORD options, VARIANT* in, VARIANT* out) override;
        CTuloControlSite* m_pSite = nullptr;
    } m_xOleCommandTarget;

    struct XServiceProvider : public IServiceProvider {
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        // IOleCommandTarget for any service; IInternetSecurityManager as the
        // service of the same name; E_NOINTERFACE (*out null) otherwise.
        STDMETHODIMP QueryService(REFGUID service, REFIID iid, void** out) override;
        CTuloControlSite* m_pSite = nullptr;
    } m_xServiceProvider;

    struct XInternetSecurityManager : public IInternetSecurityManager {
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        // These go to the default manager when one is held, else answer
        // INET_E_DEFAULT_ACTION.
        STDMETHODIMP SetSecuritySite(IInternetSecurityMgrSite* site) override;
        STDMETHODIMP GetSecuritySite(IInternetSecurityMgrSite** site) override;
        STDMETHODIMP MapUrlToZone(LPCWSTR url, DWORD* zone, DWORD flags) override;
        STDMETHODIMP GetSecurityId(LPCWSTR url, BYTE* securityId, DWORD* size, DWORD_PTR reserved) override;
        // The callback's policy when it has one (written into the buffer; S_OK
        // for URLPOLICY_ALLOW, else S_FALSE); otherwise the default manager,
        // or INET_E_DEFAULT_ACTION. E_INVALIDARG for a buffer under 4 bytes.
        STDMETHODIMP ProcessUrlAction(LPCWSTR url, DWORD action, BYTE* policy, DWORD policySize, BYTE* context,
                                      DWORD contextSize, DWORD flags, DWORD reserved) override;
        STDMETHODIMP QueryCustomPolicy(LPCWSTR url, REFGUID key, BYTE** policy, DWORD* policySize, BYTE* context,
                                       DWORD contextSize, DWORD reserved) override;
        STDMETHODIMP SetZoneMapping(DWORD zone, LPCWSTR pattern, DWORD flags) override;
        STDMETHODIMP GetZoneMappings(DWORD zone, IEnumString** patterns, DWORD flags) override;

        // Replaces the default manager (counted; null clears it). S_OK.
        HRESULT SetDefaultManager(IInternetSecurityManager* manager);
        // The default manager with a reference for the caller (null when
        // none); E_POINTER without an out pointer.
        HRESULT GetDefaultManager(IInternetSecurityManager** manager);

        CTuloControlSite* m_pSite = nullptr;
        CComPtr<IInternetSecurityManager> m_defaultManager;
    } m_xInternetSecurityManager;

    ITuloSiteCallback* m_callback = nullptr;  // not owned
};
