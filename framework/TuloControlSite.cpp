// CTuloControlSite: script-error reports, the service provider and the
// URL-action security manager of the framework's control site; and the
// framework dialog's answers to it (OnScriptError, GetUrlActionPolicy) with
// the CreateControlSite that would make it.
#include "framework/TuloControlSite.h"

#include "base/TargetPlatform.h"
#include "bridges/ComBoundary.h"
#include "bridges/ComHelpers.h"
#include "base/HResult.h"
#include "framework/TuloDialogBase.h"

#include <mshtml.h>
#include <mshtmhst.h>

#include <cstring>
#include <new>

namespace {

// The command group of the document host's commands (script errors among
// them). {F38BC242-B950-11D1-8918-00C04FC2C836}
constexpr GUID kCgidDocHostCommandHandler = {
    0xF38BC242, 0xB950, 0x11D1, {0x89, 0x18, 0x00, 0xC0, 0x4F, 0xC2, 0xC8, 0x36}};

// The locale every property of the error event is read in.
constexpr LCID kErrorEventLocale = LOCALE_SYSTEM_DEFAULT;  // 0x800

// The properties of a script-error event, in the order they are read, with
// the type each is converted to.
struct ErrorEventProperty {
    // Script name of the event property, looked up by GetIDsOfNames on each read.
    const wchar_t* name;
    // Exec reads the VT_BSTR entries with V_BSTR and the VT_I4 entries with V_I4, by index.
    VARTYPE type;
};
// Exec passes values[0] to values[4] to OnScriptError as address, message, line, code and
// character, so any reordering here must be matched there.
constexpr ErrorEventProperty kErrorEventProperties[] = {
    {L"errorUrl", VT_BSTR},     {L"errorMessage", VT_BSTR},   {L"errorLine", VT_I4},
    {L"errorCode", VT_I4},      {L"errorCharacter", VT_I4},
};
constexpr size_t kErrorEventPropertyCount = sizeof(kErrorEventProperties) / sizeof(kErrorEventProperties[0]);

// Reads one property of `object` into `value`, converted to `type`.
HRESULT ReadConvertedProperty(IDispatch* object, const ErrorEventProperty& property, CComVariant& value) {
    DISPID dispid = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(property.name);
    RETURN_IF_FAILED(object->GetIDsOfNames(IID_NULL, &name, 1, kErrorEventLocale, &dispid));
    DISPPARAMS noArguments = {};
    // Frees any earlier content before Invoke writes the new value into it.
    value.Clear();
    RETURN_IF_FAILED(
        object->Invoke(dispid, IID_NULL, kErrorEventLocale, DISPATCH_PROPERTYGET, &noArguments, &value, nullptr, nullptr));
    // A value that cannot be converted, such as a non-numeric errorLine, fails here, and Exec then
    // skips the callback.
    return value.ChangeType(property.type);
}

// The window's current event of the document given as a command's input.
HRESULT CurrentEventOfDocument(IUnknown* input, IHTMLEventObj** event) {
    *event = nullptr;
    CComPtr<IHTMLDocument2> document;
    RETURN_IF_FAILED(input->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&document)));
    // Each null check turns a success with an empty answer into a failure, so a caller never gets
    // S_OK with a null event.
    RETURN_HR_IF(E_NOINTERFACE, !document);
    CComPtr<IHTMLWindow2> window;
    RETURN_IF_FAILED(document->get_parentWindow(&window));
    RETURN_HR_IF(E_FAIL, !window);
    CComPtr<IHTMLEventObj> current;
    RETURN_IF_FAILED(window->get_event(&current));
    RETURN_HR_IF(E_FAIL, !current);
    *event = current.Detach();
    return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------
// CTuloControlSite

CTuloControlSite::CTuloControlSite(COleControlContainer* container, CDHtmlDialog* owner,
                                   ITuloSiteCallback* callback)
    : CHtmlViewControlSite(container, owner), m_callback(callback) {
    // Each nested interface keeps a back pointer to the site; their QueryInterface, AddRef and
    // Release all forward to it, so one reference count covers all three.
    m_xOleCommandTarget.m_pSite = this;
    m_xServiceProvider.m_pSite = this;
    m_xInternetSecurityManager.m_pSite = this;
}

// SetDefaultManager is the only place the default manager is set; it is released here.
CTuloControlSite::~CTuloControlSite() { m_xInternetSecurityManager.m_defaultManager.Release(); }

// The hook answers the command target and service provider before the base class; the security
// manager is reached through GetInterfaceFromMap or QueryService.
LPUNKNOWN CTuloControlSite::GetInterfaceHook(const void* piid) {
    if (!piid) return nullptr;
    const IID& iid = *static_cast<const IID*>(piid);
    if (iid == IID_IOleCommandTarget) return &m_xOleCommandTarget;
    if (iid == IID_IServiceProvider) return &m_xServiceProvider;
    return CHtmlViewControlSite::GetInterfaceHook(piid);
}

LPUNKNOWN CTuloControlSite::GetInterfaceFromMap(const void* piid) {
    if (!piid) return nullptr;
    const IID& iid = *static_cast<const IID*>(piid);
    if (iid == IID_IServiceProvider) return &m_xServiceProvider;
    if (iid == IID_IOleCommandTarget) return &m_xOleCommandTarget;
    if (iid == IID_IInternetSecurityManager) return &m_xInternetSecurityManager;
    return CHtmlViewControlSite::GetInterfaceFromMap(piid);
}

// ---------------------------------------------------------------------------
// XOleCommandTarget

STDMETHODIMP CTuloControlSite::XOleCommandTarget::QueryInterface(REFIID iid, void** out) {
    return static_cast<HRESULT>(m_pSite->ExternalQueryInterface(&iid, out));
}
STDMETHODIMP_(ULONG) CTuloControlSite::XOleCommandTarget::AddRef() { return m_pSite->ExternalAddRef(); }
STDMETHODIMP_(ULONG) CTuloControlSite::XOleCommandTarget::Release() { return m_pSite->ExternalRelease(); }

// Every query is answered as not supported; only Exec does work.
STDMETHODIMP CTuloControlSite::XOleCommandTarget::QueryStatus(const GUID*, ULONG, OLECMD[], OLECMDTEXT*) {
    return OLECMDERR_E_NOTSUPPORTED;
}

STDMETHODIMP CTuloControlSite::XOleCommandTarget::Exec(const GUID* group, DWORD command, DWORD, VARIANT* in,
                                                       VARIANT* out) {
    // Only the document host group's show-script-error command is handled; other groups and
    // commands get the OLE command errors.
    if (!group || *group != kCgidDocHostCommandHandler) return OLECMDERR_E_UNKNOWNGROUP;
    if (command != OLECMDID_SHOWSCRIPTERROR) return OLECMDERR_E_NOTSUPPORTED;
    if (!in || V_VT(in) != VT_UNKNOWN || !V_UNKNOWN(in)) return E_INVALIDARG;

    // Up to the event, a failure leaves the output as it was.
    CComPtr<IHTMLEventObj> event;
    RETURN_IF_FAILED(CurrentEventOfDocument(V_UNKNOWN(in), &event));

    // Reads stop at the first failure, and read then counts the properties obtained; the callback
    // runs only when all five were read. hr keeps that failure and becomes the answer, while out
    // still gets TRUE.
    CComVariant values[kErrorEventPropertyCount];
    HRESULT hr = S_OK;
    size_t read = 0;
    for (; read < kErrorEventPropertyCount; ++read) {
        hr = ReadConvertedProperty(event, kErrorEventProperties[read], values[read]);
        if (FAILED(hr)) break;
    }

    // TRUE by default: with no callback, a failed read or a callback that throws before assigning,
    // the output asks to keep running scripts.
    BOOL goOn = TRUE;
    ITuloSiteCallback* callback = m_pSite->m_callback;
    if (read == kErrorEventPropertyCount && callback) {
        hr = ComBoundary(
            IID_IOleCommandTarget,
            [&] {
                goOn = callback->OnScriptError(V_BSTR(&values[0]), V_BSTR(&values[1]), V_I4(&values[2]),
                                               V_I4(&values[3]), V_I4(&values[4]));
            },
            E_UNEXPECTED);
    }

    if (out) {
        ::VariantClear(out);
        V_VT(out) = VT_BOOL;
        V_BOOL(out) = goOn ? VARIANT_TRUE : VARIANT_FALSE;
    }
    // Any success code is returned as S_OK.
    return FAILED(hr) ? hr : S_OK;
}

// ---------------------------------------------------------------------------
// XServiceProvider

STDMETHODIMP CTuloControlSite::XServiceProvider::QueryInterface(REFIID iid, void** out) {
    return static_cast<HRESULT>(m_pSite->ExternalQueryInterface(&iid, out));
}
STDMETHODIMP_(ULONG) CTuloControlSite::XServiceProvider::AddRef() { return m_pSite->ExternalAddRef(); }
STDMETHODIMP_(ULONG) CTuloControlSite::XServiceProvider::Release() { return m_pSite->ExternalRelease(); }

STDMETHODIMP CTuloControlSite::XServiceProvider::QueryService(REFGUID service, REFIID iid, void** out) {
    // *out is cleared first so every refusal leaves null.
    if (!out) return E_POINTER;
    *out = nullptr;
    // A request for IOleCommandTarget is answered whatever the service id; the security manager is
    // handed out only when both the service and the interface id name it.
    if (iid == IID_IOleCommandTarget) return m_pSite->m_xOleCommandTarget.QueryInterface(iid, out);
    if (service == IID_IInternetSecurityManager && iid == IID_IInternetSecurityManager)
        return m_pSite->m_xInternetSecurityManager.QueryInterface(iid, out);
    return E_NOINTERFACE;
}

// ---------------------------------------------------------------------------
// XInternetSecurityManager

STDMETHODIMP CTuloControlSite::XInternetSecurityManager::QueryInterface(REFIID iid, void** out) {
    return static_cast<HRESULT>(m_pSite->ExternalQueryInterface(&iid, out));
}
STDMETHODIMP_(ULONG) CTuloControlSite::XInternetSecurityManager::AddRef() { return m_pSite->ExternalAddRef(); }
STDMETHODIMP_(ULONG) CTuloControlSite::XInternetSecurityManager::Release() { return m_pSite->ExternalRelease(); }

STDMETHODIMP CTuloControlSite::XInternetSecurityManager::SetSecuritySite(IInternetSecurityMgrSite* site) {
    // Without a default manager, these forwarding methods answer INET_E_DEFAULT_ACTION, so the
    // caller uses its own default behaviour.
    if (!m_defaultManager) return INET_E_DEFAULT_ACTION;
    return m_defaultManager->SetSecuritySite(site);
}

STDMETHODIMP CTuloControlSite::XInternetSecurityManager::GetSecuritySite(IInternetSecurityMgrSite** site) {
    if (!m_defaultManager) return INET_E_DEFAULT_ACTION;
    return m_defaultManager->GetSecuritySite(site);
}

STDMETHODIMP CTuloControlSite::XInternetSecurityManager::MapUrlToZone(LPCWSTR url, DWORD* zone, DWORD flags) {
    if (!m_defaultManager) return INET_E_DEFAULT_ACTION;
    return m_defaultManager->MapUrlToZone(url, zone, flags);
}

STDMETHODIMP CTuloControlSite::XInternetSecurityManager::GetSecurityId(LPCWSTR url, BYTE* securityId, DWORD* size,
                                                                       DWORD_PTR reserved) {
    if (!m_defaultManager) return INET_E_DEFAULT_ACTION;
    return m_defaultManager->GetSecurityId(url, securityId, size, reserved);
}

STDMETHODIMP CTuloControlSite::XInternetSecurityManager::ProcessUrlAction(LPCWSTR url, DWORD action, BYTE* policy,
                                                                          DWORD policySize, BYTE* context,
                                                                          DWORD contextSize, DWORD flags,
                                                                          DWORD reserved) {
    // Checked before the callback, so a buffer under four bytes is refused even when the callback
    // would decide.
    if (!policy || policySize < sizeof(DWORD)) return E_INVALIDARG;
    if (ITuloSiteCallback* callback = m_pSite->m_callback) {
        // The callback's answer wins unless it is kUrlPolicyNone. For example,
        // URLACTION_SCRIPT_RUN gives URLPOLICY_ALLOW, which is written into policy and answered
        // with S_OK; any other written policy answers S_FALSE.
        const DWORD answer = callback->GetUrlActionPolicy(url, action, flags);
        if (answer != kUrlPolicyNone) {
            // The buffer need not be aligned.
            std::memcpy(policy, &answer, sizeof(answer));
            return answer == URLPOLICY_ALLOW ? S_OK : S_FALSE;
        }
    }
    // kUrlPolicyNone, or no callback, hands the action to the default manager.
    if (!m_defaultManager) return INET_E_DEFAULT_ACTION;
    return m_defaultManager->ProcessUrlAction(url, action, policy, policySize, context, contextSize, flags, reserved);
}

STDMETHODIMP CTuloControlSite::XInternetSecurityManager::QueryCustomPolicy(LPCWSTR url, REFGUID key, BYTE** policy,
                                                                           DWORD* policySize, BYTE* context,
                                                                           DWORD contextSize, DWORD reserved) {
    if (!m_defaultManager) return INET_E_DEFAULT_ACTION;
    return m_defaultManager->QueryCustomPolicy(url, key, policy, policySize, context, contextSize, reserved);
}

STDMETHODIMP CTuloControlSite::XInternetSecurityManager::SetZoneMapping(DWORD zone, LPCWSTR pattern, DWORD flags) {
    if (!m_defaultManager) return INET_E_DEFAULT_ACTION;
    return m_defaultManager->SetZoneMapping(zone, pattern, flags);
}

STDMETHODIMP CTuloControlSite::XInternetSecurityManager::GetZoneMappings(DWORD zone, IEnumString** patterns,
                                                                         DWORD flags) {
    if (!m_defaultManager) return INET_E_DEFAULT_ACTION;
    return m_defaultManager->GetZoneMappings(zone, patterns, flags);
}

HRESULT CTuloControlSite::XInternetSecurityManager::SetDefaultManager(IInternetSecurityManager* manager) {
    // A null manager clears it, and the forwarding methods answer INET_E_DEFAULT_ACTION again;
    // ProcessUrlAction still asks the callback first.
    m_defaultManager = manager;
    return S_OK;
}

HRESULT CTuloControlSite::XInternetSecurityManager::GetDefaultManager(IInternetSecurityManager** manager) {
    if (!manager) return E_POINTER;
    *manager = nullptr;
    // With no manager the answer is S_OK with a null pointer.
    if (m_defaultManager) m_defaultManager.CopyTo(manager);
    return S_OK;
}

// ---------------------------------------------------------------------------
// CTuloDialogBase: the site it would make and its answers to it

BOOL CTuloDialogBase::CreateControlSite(COleControlContainer* container, COleControlSite** site, UINT, REFCLSID) {
    if (!site) return FALSE;
    *site = new (std::nothrow) CTuloControlSite(container, this, static_cast<ITuloSiteCallback*>(this));
    return *site ? TRUE : FALSE;
}

BOOL CTuloDialogBase::OnScriptError(LPCWSTR address, LPCWSTR message, LONG line, LONG code, LONG character) {
    // The report never stops the page's scripts, whatever happens to the
    // message box.
    ComBoundaryAs(E_FAIL, [&] {
        CString text;
        text.Format(L"Uri:\t%ls\nError:\t%ls\nLine:\t%d\nCode:\t%d\nChar:\t%d", address ? address : L"",
                    message ? message : L"", static_cast<int>(line), static_cast<int>(code),
                    static_cast<int>(character));
        ShowMessage(text, L"Script error", MB_ICONEXCLAMATION);
    });
    // Always TRUE, so Exec's output always asks to go on running the page's scripts.
    return TRUE;
}

DWORD CTuloDialogBase::GetUrlActionPolicy(LPCWSTR, DWORD action, DWORD) {
    switch (action) {
    case URLACTION_ACTIVEX_RUN:
    case URLACTION_SCRIPT_RUN:
    case URLACTION_HTML_SUBMIT_FORMS_FROM:
    case URLACTION_HTML_SUBMIT_FORMS_TO:
        // These four actions are allowed for every address, whatever the zone would decide.
        return URLPOLICY_ALLOW;
    case URLACTION_COOKIES:
    case URLACTION_COOKIES_SESSION:
    case URLACTION_CLIENT_CERT_PROMPT:
    case URLACTION_COOKIES_THIRD_PARTY:
    case URLACTION_COOKIES_SESSION_THIRD_PARTY:
    case URLACTION_COOKIES_ENABLED:
        // Cookie and client-certificate actions are allowed when
        // TargetPlatform::kControlSiteAllowsCookies is true, otherwise left to the default
        // manager.
        return TargetPlatform::kControlSiteAllowsCookies ? URLPOLICY_ALLOW : kUrlPolicyNone;
    case URLACTION_ACTIVEX_OVERRIDE_SCRIPT_SAFETY:
        // Overriding a control's script safety is never allowed for whatever
        // address a page comes from: the zone's own (safe) default decides.
    default:
        // kUrlPolicyNone is not a policy: ProcessUrlAction then asks the default manager, or
        // answers INET_E_DEFAULT_ACTION without one.
        return kUrlPolicyNone;
    }
}
