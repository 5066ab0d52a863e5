// CHostDialog: the splash, the window object, the user agent before each
// navigation, window.tulo on trusted pages and the connection-error page.
//
// Traps: the error page goes through the ordinary navigation road, so its
// own failure comes back to OnNavigateError. The error-page state below
// makes that failure end in the message box rather than in a new navigation
// to the error page, and keeps a failure reported twice (by the URL check
// and again at the failed page's completion) from starting the page twice.
#include "framework/HostDialog.h"

#include "bridges/ComHelpers.h"
#include "base/HResult.h"
#include "framework/TuloBootstrapScript.h"

#include <wininet.h>

#include <cwchar>
#include <new>
#include <utility>

namespace {

// Media objects are muted through their own script object model.
constexpr wchar_t kMuteScript[] =
    L"(function(){var n =window.tulo;try{n.___vlTarget.settings.mute = n.___vlMuteValue; }catch(e){}})();";

using Origin = CTrustedOrigins::Origin;

// Scheme, host and port of an absolute address; false when it has none.
bool CrackOrigin(LPCWSTR address, Origin& origin) {
    if (!address || !*address) return false;
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    // Non-zero lengths ask for pointers into the address itself.
    parts.dwSchemeLength = 1;
    parts.dwHostNameLength = 1;
    if (!::InternetCrackUrlW(address, 0, 0, &parts)) return false;
    if (!parts.lpszScheme || parts.dwSchemeLength == 0) return false;
    origin.scheme = CString(parts.lpszScheme, static_cast<int>(parts.dwSchemeLength));
    origin.host = parts.lpszHostName ? CString(parts.lpszHostName, static_cast<int>(parts.dwHostNameLength)) : CString();
    origin.port = parts.nPort;
    return true;
}

// A built-in page of the program's resource module: "res://<module
// path>/<name>" with a plain name (nothing that could reach another module).
bool IsOwnResourcePage(LPCWSTR address) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(AfxGetResourceHandle(), path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    CString prefix;
    prefix.Format(L"res://%s/", path);
    const size_t prefixLength = static_cast<size_t>(prefix.GetLength());
    if (std::wcslen(address) <= prefixLength) return false;
    if (_wcsnicmp(address, prefix.GetString(), prefixLength) != 0) return false;
    return std::wcspbrk(address + prefixLength, L"/\\") == nullptr;
}

bool SameAddress(LPCWSTR a, LPCWSTR b) { return a && b && _wcsicmp(a, b) == 0; }

bool SameOrigin(const Origin& a, const Origin& b) {
    return _wcsicmp(a.scheme, b.scheme) == 0 && _wcsicmp(a.host, b.host) == 0 && a.port == b.port;
}

}  // namespace

// ---------------------------------------------------------------------------
// The trusted origins

void CTrustedOrigins::SetStartAddress(LPCWSTR address) {
    if (m_hasStart) return;
    Origin origin;
    if (!CrackOrigin(address, origin)) return;
    m_startAddress = address;
    m_start = origin;
    m_hasStart = true;
}

bool CTrustedOrigins::IsStartAddress(LPCWSTR address) const {
    return m_hasStart && SameAddress(address, m_startAddress);
}

void CTrustedOrigins::SetLanding(LPCWSTR address) {
    if (!AwaitsLanding()) return;
    Origin origin;
    if (!CrackOrigin(address, origin)) return;
    m_landing = origin;
    m_hasLanding = true;
}

bool CTrustedOrigins::Contains(LPCWSTR address) const {
    if (!m_hasStart) return false;
    Origin origin;
    if (!CrackOrigin(address, origin)) return false;
    return SameOrigin(origin, m_start) || (m_hasLanding && SameOrigin(origin, m_landing));
}

// ---------------------------------------------------------------------------

void SplashCloser::operator()(CTuloSplashBase* splash) const noexcept {
    if (!splash) return;
    if (splash->m_hWnd) splash->DestroyWindow();
    delete splash;
}

IMPLEMENT_DYNAMIC(CHostDialog, CTuloDialogBase)

BEGIN_MESSAGE_MAP(CHostDialog, CTuloDialogBase)
    ON_WM_CLOSE()
    ON_WM_DESTROY()
    ON_WM_WINDOWPOSCHANGED()
END_MESSAGE_MAP()

BEGIN_HTML_EVENT_MAP(CHostDialog)
END_HTML_EVENT_MAP()

CHostDialog::CHostDialog(ITuloHost* host, CWnd* parent, UINT iconId) : CTuloDialogBase(0u, 0u, parent, iconId) {
    ConstructCommon(host);
}

CHostDialog::CHostDialog(ITuloHost* host, UINT templateId, UINT htmlResourceId, CWnd* parent, UINT iconId)
    : CTuloDialogBase(templateId, htmlResourceId, parent, iconId) {
    ConstructCommon(host);
}

CHostDialog::CHostDialog(ITuloHost* host, LPCWSTR templateName, LPCWSTR htmlResourceName, CWnd* parent,
                         UINT iconId)
    : CTuloDialogBase(templateName, htmlResourceName, parent, iconId) {
    ConstructCommon(host);
}

void CHostDialog::ConstructCommon(ITuloHost* host) {
    m_host = host;
    SetHostFlags((m_hostFlags | DOCHOSTUIFLAG_DIALOG) & ~static_cast<DWORD>(DOCHOSTUIFLAG_SCROLL_NO));
    // A throw from here leaves through the constructor: the members clean
    // up after themselves (the splash owner closes what was opened).
    ShowSplash();
}

CHostDialog::~CHostDialog() {
    CloseSplash();
    if (m_windowObjectImpl) m_windowObjectImpl->SetOwner(nullptr);
    m_windowObjectImpl = nullptr;
    m_windowObject.Release();
    m_host.Release();
}

// ---------------------------------------------------------------------------
// UI settings, splash and user agent

HRESULT CHostDialog::GetUiSettingsUri(ULONG selector, CString& value) {
    value.Empty();
    if (!m_host) return E_FAIL;
    CComPtr<ITuloUISettings> settings;
    RETURN_IF_FAILED(m_host->get_uiSettings(&settings));
    RETURN_HR_IF(E_FAIL, !settings);
    CComBSTR text;
    HRESULT hr;
    switch (selector) {
    case kUiSettingsErrorPage: hr = settings->get_errorDialogURI(&text); break;
    case kUiSettingsSplashPage: hr = settings->get_splashScreenURI(&text); break;
    default: return E_NOTIMPL;
    }
    if (SUCCEEDED(hr)) RETURN_IF_FAILED(BstrToString(value, text));
    return hr;
}

void CHostDialog::ShowSplash() {
    CloseSplash();
    CString page;
    const HRESULT hr = GetUiSettingsUri(kUiSettingsSplashPage, page);
    ThrowIfFailed(hr);
    if (page.IsEmpty()) return;

    const bool resource = IsHtmlResourceName(AfxGetResourceHandle(), page, RT_HTML) != FALSE;
    SplashOwner splash(resource ? new (std::nothrow) CTuloSplashBase(page.GetString(), this)
                                : new (std::nothrow) CTuloSplashBase(0u, this));
    if (!splash) ThrowComError(E_OUTOFMEMORY);
    if (!resource) splash->SetUrl(page);
    splash->m_windowProperties.SetCaption(m_windowProperties.GetCaption());
    splash->SetDialogSettingsDefault(m_defaultSettingsMarkup);
    splash->SetOptionKeyPath(GetOptionKeyPathString());
    // The splash has shown its own message box for a window it could not
    // make: the failure leaves silently, so that one failure is one box.
    if (FAILED(splash->CreateModeless(this, nullptr)) || !splash->m_hWnd) AfxThrowUserException();
    m_splash = std::move(splash);
}

void CHostDialog::CloseSplash() noexcept { m_splash.reset(); }

void CHostDialog::ReapplyUserAgent() {
    if (!m_host) return;
    CComBSTR properties;
    HRESULT hr = m_host->get_userAgentProperties(&properties);
    ThrowIfFailed(hr);
    hr = m_host->put_userAgentProperties(properties);
    ThrowIfFailed(hr);
}

// ---------------------------------------------------------------------------
// The start address and the pages that get window.tulo

void CHostDialog::SetUrl(LPCWSTR address) {
    CTuloDialogBase::SetUrl(address);
    if (!m_trustedOrigins) m_trustedOrigins = std::make_shared<CTrustedOrigins>();
    m_trustedOrigins->SetStartAddress(address);
}

BOOL CHostDialog::IsTrustedPage(LPCWSTR address) const {
    if (!address || !*address) return FALSE;
    if (IsOwnResourcePage(address)) return TRUE;
    return m_trustedOrigins && m_trustedOrigins->Contains(address) ? TRUE : FALSE;
}

CString CHostDialog::GetDocumentAddress() {
    CComPtr<IHTMLDocument2> document;
    CComBSTR address;
    CString text;
    if (FAILED(GetHtmlDocument(&document)) || !document || FAILED(document->get_URL(&address))) return text;
    if (FAILED(BstrToString(text, address))) text.Empty();
    return text;
}

// ---------------------------------------------------------------------------
// The dialog

BOOL CHostDialog::OnInitDialog() {
    RunReported(
        [&] {
            CComObject<CTuloWindowObject>* object = nullptr;
            const HRESULT hr = CComObject<CTuloWindowObject>::CreateInstance(&object);
            ThrowIfFailed(hr);
            m_windowObject = object;  // the first reference
            m_windowObjectImpl = object;
            object->SetOwner(this);
            CTuloDialogBase::OnInitDialog();
        },
        0);
    return TRUE;
}

void CHostDialog::DoDataExchange(CDataExchange* dx) { CTuloDialogBase::DoDataExchange(dx); }

void CHostDialog::HandleBeforeNavigate(IDispatch* browser, LPCWSTR address) {
    switch (m_errorPage) {
    case ErrorPage::Requested: m_errorPage = ErrorPage::Current; break;
    case ErrorPage::Current:
    case ErrorPage::Reported: m_errorPage = ErrorPage::None; break;
    case ErrorPage::None: break;
    }
    // The landing of the start address is taken from its first load only.
    m_loadingStartAddress =
        m_trustedOrigins && m_trustedOrigins->AwaitsLanding() && m_trustedOrigins->IsStartAddress(address);
    // Not caught here: a failure leaves the view's notification handling.
    ReapplyUserAgent();
    RunReported([&] { CTuloDialogBase::HandleBeforeNavigate(browser, address); }, 0);
}

void CHostDialog::OnScriptWindowReady(IHTMLWindow2* window, LPCWSTR address) {
    CTuloDialogBase::OnScriptWindowReady(window, address);
    // The page is judged by the document it is, not by the address the
    // navigation named: a redirect may have brought it from elsewhere.
    const CString shown = GetDocumentAddress();
    if (m_loadingStartAddress) {
        m_loadingStartAddress = false;
        m_trustedOrigins->SetLanding(shown);
    }
    // A page that a link, a redirect or a nested run reached on another
    // origin shows, but reaches neither the host nor the window.
    if (!IsTrustedPage(shown)) return;
    ExecScript(TuloBootstrapScript);
    CComVariant value(static_cast<IDispatch*>(m_host.p));
    SetScriptValue(L"window.tulo.host", &value);
    if (m_windowObject) {
        value = CComVariant(static_cast<IDispatch*>(m_windowObject.p));
        SetScriptValue(L"window.tulo._nw", &value);
    }
}

BOOL CHostDialog::OnNavigateError(IDispatch* browser, LPCWSTR address, LPCWSTR frame, LONG status) {
    switch (m_errorPage) {
    case ErrorPage::Reported: return FALSE;
    case ErrorPage::Requested:
        // The failed page reporting once more: its error page is on its way.
        if (!SameAddress(address, m_errorPageAddress)) return FALSE;
        [[fallthrough]];
    case ErrorPage::Current:
        // The error page itself failed.
        m_errorPage = ErrorPage::Reported;
        CTuloDialogBase::OnNavigateError(browser, address, frame, status);
        return FALSE;
    case ErrorPage::None: break;
    }

    CString page;
    if (FAILED(GetUiSettingsUri(kUiSettingsErrorPage, page)) || !LoadErrorPage(page)) {
        m_errorPage = ErrorPage::Reported;
        CTuloDialogBase::OnNavigateError(browser, address, frame, status);
    }
    return FALSE;
}

BOOL CHostDialog::LoadErrorPage(const CString& page) {
    const bool resource = IsHtmlResourceName(AfxGetResourceHandle(), page, RT_HTML) != FALSE;
    // The error page passes the same acceptance as every other address.
    if (!resource && !IsUrlAcceptable(page)) return FALSE;
    m_errorPage = ErrorPage::Requested;
    m_errorPageAddress.Empty();
    const BOOL started = resource ? LoadHtmlResource(page) : (SUCCEEDED(Navigate(page)) ? TRUE : FALSE);
    if (!started) return FALSE;
    m_errorPageAddress = m_lastNavigateUrl;
    return TRUE;
}

void CHostDialog::OnWindowPosChanged(WINDOWPOS* position) {
    CTuloDialogBase::OnWindowPosChanged(position);
    // Really shown (the base lets a show through only once a page is loaded).
    if (position && (position->flags & SWP_SHOWWINDOW)) CloseSplash();
}

void CHostDialog::OnClose() {
    CloseSplash();
    CTuloDialogBase::OnClose();
}

void CHostDialog::OnDestroy() { CTuloDialogBase::OnDestroy(); }

// ---------------------------------------------------------------------------
// Muting the page's media objects

void CHostDialog::OnMuteRequest(int code) {
    bool mute;
    switch (code) {
    case 1:
    case 3: mute = false; break;
    case 2:
    case 4: mute = true; break;
    default: return;
    }
    RunReported([&] { CMediaMuter(m_host, this).MuteMediaObjects(mute); }, 0);
}

void CMediaMuter::MuteMediaObjects(bool mute) {
    CComPtr<IHTMLDocument2> document;
    m_dialog->GetHtmlDocument(&document);
    CComQIPtr<IHTMLDocument3> document3(document.p);
    if (!document3) ThrowComError(E_NOINTERFACE);
    CComBSTR tag(L"object");
    if (!tag) AfxThrowMemoryException();
    CComPtr<IHTMLElementCollection> objects;
    HRESULT hr = document3->getElementsByTagName(tag, &objects);
    ThrowIfFailed(hr, document3);
    if (!objects) return;
    LONG count = 0;
    hr = objects->get_length(&count);
    ThrowIfFailed(hr, objects);

    for (LONG i = 0; i < count; ++i) {
        CComVariant index(static_cast<long>(i));
        CComVariant none;
        CComPtr<IDispatch> item;
        hr = objects->item(index, none, &item);
        ThrowIfFailed(hr, objects);
        CComQIPtr<IHTMLObjectElement> element(item.p);
        if (!element) continue;  // not an object element
        CComPtr<IDispatch> object;
        hr = element->get_object(&object);
        ThrowIfFailed(hr, element);
        if (!object) continue;

        CComVariant target(object.p);
        hr = m_dialog->SetScriptValue(L"window.tulo.___vlTarget", &target);
        ThrowIfFailed(hr);
        CComVariant muteValue(mute);
        hr = m_dialog->SetScriptValue(L"window.tulo.___vlMuteValue", &muteValue);
        ThrowIfFailed(hr);
        hr = m_dialog->ExecScript(kMuteScript);
        ThrowIfFailed(hr);
    }
}
