// CDHtmlDialog: construction, the view's creation, navigation, the default
// answers of the dialog's virtual operations, and the members no caller of
// the program uses (current address, stop, the posted destroy request).
#include "dhtml/DHtmlDialog.h"

#include "base/TargetPlatform.h"
#include "base/HResult.h"
#include "base/Owners.h"

#include <aygshell.h>
#include <wince.h>

#include <cstring>
#include <cwchar>

// {5D1A6C2E-8F43-4B7A-9E60-3C2B7D41A5F9}
const CLSID HtmlViewClassId = {0x5D1A6C2E, 0x8F43, 0x4B7A, {0x9E, 0x60, 0x3C, 0x2B, 0x7D, 0x41, 0xA5, 0xF9}};
// {8856F961-340A-11D0-A96B-00C04FD705A2}
const CLSID HtmlViewSmartphoneClassId = {0x8856F961, 0x340A, 0x11D0, {0xA9, 0x6B, 0x00, 0xC0, 0x4F, 0xD7, 0x05, 0xA2}};

namespace {

// A VARIANT that carries a BSTR which may be NULL (CComVariant would make an
// empty string of it).
class BstrArgument {
public:
    explicit BstrArgument(LPCWSTR text) noexcept {
        ::VariantInit(&m_value);
        m_value.vt = VT_BSTR;
        m_value.bstrVal = text ? ::SysAllocString(text) : nullptr;
        m_failed = text && !m_value.bstrVal;
    }
    ~BstrArgument() { ::VariantClear(&m_value); }
    BstrArgument(const BstrArgument&) = delete;
    BstrArgument& operator=(const BstrArgument&) = delete;
    bool Failed() const noexcept { return m_failed; }
    VARIANT* Get() noexcept { return &m_value; }

private:
    VARIANT m_value;
    bool m_failed = false;
};

// The post data as a byte array (empty without post data). A length of 0
// takes the whole NUL-terminated wide text, in bytes.
HRESULT MakePostData(const void* postData, DWORD length, CComVariant& out) noexcept {
    out.Clear();
    if (!postData) return S_OK;
    const size_t bytes = length ? length : std::wcslen(static_cast<const wchar_t*>(postData)) * sizeof(wchar_t);
    if (bytes > 0x7FFFFFFF) return E_INVALIDARG;
    UniqueSafeArray array(::SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes)));
    RETURN_IF_NULL_ALLOC(array);
    void* data = nullptr;
    RETURN_IF_FAILED(::SafeArrayAccessData(array.Get(), &data));
    std::memcpy(data, postData, bytes);
    ::SafeArrayUnaccessData(array.Get());
    out.vt = VT_ARRAY | VT_UI1;
    out.parray = array.Release();  // the owner gives the array up: the VARIANT owns it now
    return S_OK;
}

}  // namespace

IMPLEMENT_DYNAMIC(CDHtmlDialog, CDialog)

BEGIN_MESSAGE_MAP(CDHtmlDialog, CDialog)
    ON_WM_SIZE()
    ON_WM_DESTROY()
    ON_WM_ACTIVATE()
    ON_WM_SETTINGCHANGE()
    ON_WM_WINDOWPOSCHANGED()
    ON_REGISTERED_MESSAGE(g_destroyRequestMessage, &CDHtmlDialog::OnDestroyRequest)
END_MESSAGE_MAP()

BEGIN_EVENTSINK_MAP(CDHtmlDialog, CDialog)
    ON_EVENT(CDHtmlDialog, HtmlViewControlId, kDispidNavigateComplete2, OnBrowserNavigateComplete,
             VTS_DISPATCH VTS_PVARIANT)
    ON_EVENT(CDHtmlDialog, HtmlViewControlId, kDispidBeforeNavigate2, OnBrowserBeforeNavigate,
             VTS_DISPATCH VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PBOOL)
    ON_EVENT(CDHtmlDialog, HtmlViewControlId, kDispidDocumentComplete, OnBrowserDocumentComplete,
             VTS_DISPATCH VTS_PVARIANT)
END_EVENTSINK_MAP()

// ---------------------------------------------------------------------------
// Construction and destruction

CDHtmlDialog::CDHtmlDialog() : CDialog() { CommonConstruct(); }

CDHtmlDialog::CDHtmlDialog(UINT templateId, UINT htmlResourceId, CWnd* parent) : CDialog(templateId, parent) {
    CommonConstruct();
    m_htmlResourceId = htmlResourceId;
}

CDHtmlDialog::CDHtmlDialog(LPCWSTR templateName, LPCWSTR htmlResourceName, CWnd* parent)
    : CDialog(templateName, parent) {
    CommonConstruct();
    // The caller's texts may be gone by the time the window is created.
    if (templateName && !IS_INTRESOURCE(templateName)) {
        m_templateName = templateName;
        m_lpszTemplateName = m_templateName;
    }
    if (htmlResourceName) {
        if (IS_INTRESOURCE(htmlResourceName))
            m_htmlResourceId = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(htmlResourceName));
        else
            m_htmlResourceName = htmlResourceName;
    }
}

void CDHtmlDialog::CommonConstruct() noexcept {
    m_hostFlags = kDefaultHostFlags;
    m_bFullScreen = FALSE;
    m_htmlResourceId = 0;
    m_htmlResourceName.Empty();
    m_viewAttached = FALSE;
    m_useTitleAsCaption = FALSE;
    m_sipLayoutEnabled = TRUE;
}

CDHtmlDialog::~CDHtmlDialog() {
    // The derived parts are gone: WM_DESTROY reaches this class's handlers.
    DestroyDialogWindows();
    // A request still under way must not report to a dialog that is gone.
    ResetUrlCheck();
}

LONG_PTR CDHtmlDialog::DispatcherOffset() const noexcept {
    const CHtmlEventDispatcher* dispatcher = this;
    return reinterpret_cast<const BYTE*>(dispatcher) - reinterpret_cast<const BYTE*>(this);
}

// ---------------------------------------------------------------------------
// Initialisation and the view

BOOL CDHtmlDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    CreateBrowserView();
    return TRUE;
}

HRESULT CDHtmlDialog::CreateBrowserView() {
    if (m_viewHost.m_hWnd) return S_OK;
    AfxEnableControlContainer();

    const HRESULT hr = [this]() -> HRESULT {
        if (!m_bFullScreen) {
            SetForegroundWindow();
            SHINITDLGINFO init = {};
            init.dwMask = SHIDIM_FLAGS;
            init.hDlg = m_hWnd;
            init.dwFlags = SHIDIF_SIZEDLGFULLSCREEN | (CeIsPocketPC() ? SHIDIF_DONEBUTTON : 0);
            if (!SHInitDialog(&init)) return HResultFromLastError();
        }
        RETURN_IF_FAILED(CreateMenuBar(this));

        CRect client;
        GetClientRect(&client);
        if (!m_lpszTemplateName) SetWindowText(m_windowCaption);
        m_viewHost.m_ownerDialog = this;

        // A template may carry the view as a control of its own.
        CWnd* control = GetDlgItem(HtmlViewControlId);
        if (control && control->m_pCtrlSite && control->m_pCtrlSite->m_pObject) {
            CComPtr<IWebBrowser2> existing;
            if (SUCCEEDED(control->m_pCtrlSite->m_pObject->QueryInterface(
                    IID_IWebBrowser2, reinterpret_cast<void**>(&existing)))) {
                m_browser = existing;
                m_viewHost.Attach(control->m_hWnd);
                m_viewAttached = TRUE;
            }
        }

        if (!m_browser) {
            const CLSID& classId =
                TargetPlatform::kSmartphoneViewClassId ? HtmlViewSmartphoneClassId : HtmlViewClassId;
            m_viewHost.CreateView(classId, nullptr, WS_CHILD | WS_VISIBLE, client, this, HtmlViewControlId);
            if (!m_viewHost.m_viewObject) return E_NOINTERFACE;
            RETURN_IF_FAILED(
                m_viewHost.m_viewObject->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&m_browser)));
        }

        if (CWnd* parent = GetParent()) {
            parent->ModifyStyleEx(0, WS_EX_CAPTIONOKBTN);
            parent->EnableDoneButton();
        }
        EnableDoneButton();

        if (m_htmlResourceId) LoadHtmlResource(m_htmlResourceId);
        else if (!m_htmlResourceName.IsEmpty()) LoadHtmlResource(m_htmlResourceName);
        else Navigate(m_currentUrl);
        UpdateSipLayout(kSipFollowPanel);
        return S_OK;
    }();

    if (FAILED(hr)) DestroyDialogWindows();
    return hr;
}

HRESULT CDHtmlDialog::DestroyDialogWindows() {
    if (m_viewHost.m_hWnd) m_viewHost.DestroyWindow();
    if (m_hWnd) DestroyWindow();
    return DestroyMenuBar();
}

void CDHtmlDialog::OnDestroy() {
    CloseBrowser();
    DestroyMenuBar();
    // No probe result may reach the dialog once its window is gone.
    ResetUrlCheck();
    CDialog::OnDestroy();
}

void CDHtmlDialog::CloseBrowser() {
    DisconnectEventsIfLoaded();
    m_document.Release();  // the template library's Release: lets the document go
    if (m_browser) {
        CComPtr<IOleObject> object;
        if (SUCCEEDED(m_browser->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object))))
            object->Close(OLECLOSE_NOSAVE);
    }
    m_browser.Release();
}

// ---------------------------------------------------------------------------
// Navigation

HRESULT CDHtmlDialog::Navigate(LPCWSTR address, DWORD flags, LPCWSTR targetFrame, LPCWSTR headers,
                               const void* postData, DWORD postDataLength) {
    if (!address) return E_INVALIDARG;
    // Without the view there is nothing to navigate, and a probe of the
    // address would report on a navigation that never happens.
    if (!m_browser) return E_UNEXPECTED;

    CComBSTR url(address);
    RETURN_IF_NULL_ALLOC(url.m_str);
    CComVariant flagValue(static_cast<long>(flags));
    BstrArgument frame(targetFrame);
    BstrArgument headerText(headers);
    if (frame.Failed() || headerText.Failed()) return E_OUTOFMEMORY;
    CComVariant post;
    RETURN_IF_FAILED(MakePostData(postData, postDataLength, post));

    ResetUrlCheck();
    m_lastNavigateUrl = address;
    // A check that fails at once reports after the navigation has started:
    // the error page it leads to must not be overtaken by this page.
    HoldUrlCheckReports();
    StartUrlCheck(address, 1, nullptr);
    const HRESULT hr = m_browser->Navigate(url, &flagValue, frame.Get(), &post, headerText.Get());
    // The owner may navigate again, or go, from inside a report.
    DeliverUrlCheckReports();
    return hr;
}

BOOL CDHtmlDialog::LoadHtmlResource(LPCWSTR resourceName) { return NavigateToResource(resourceName, 0); }

BOOL CDHtmlDialog::LoadHtmlResource(UINT resourceId) { return NavigateToResource(nullptr, resourceId); }

BOOL CDHtmlDialog::NavigateToResource(LPCWSTR resourceName, UINT resourceId) {
    HINSTANCE module = AfxGetResourceHandle();
    if (!module) return FALSE;
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return FALSE;
    CString address;
    if (resourceName) address.Format(L"res://%s/%s", path, resourceName);
    else address.Format(L"res://%s/%u", path, resourceId);
    return SUCCEEDED(Navigate(address)) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// The dispatcher's part

const HtmlEventMapEntry* CDHtmlDialog::GetHtmlEventMap() { return nullptr; }

HRESULT CDHtmlDialog::GetHtmlDocument(IHTMLDocument2** document) {
    if (!document) return E_POINTER;
    *document = nullptr;
    if (!m_document) return E_NOINTERFACE;
    return m_document.CopyTo(document);
}

// ---------------------------------------------------------------------------
// Default answers of the dialog's virtual operations

BOOL CDHtmlDialog::IsExternalObjectSafe() { return FALSE; }

HRESULT CDHtmlDialog::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) { return S_FALSE; }

HRESULT CDHtmlDialog::ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                             IOleInPlaceUIWindow*) {
    return S_FALSE;
}

HRESULT CDHtmlDialog::HideUI() { return E_NOTIMPL; }
HRESULT CDHtmlDialog::UpdateUI() { return E_NOTIMPL; }
HRESULT CDHtmlDialog::EnableModeless(BOOL) { return E_NOTIMPL; }
HRESULT CDHtmlDialog::OnDocWindowActivate(BOOL) { return E_NOTIMPL; }
HRESULT CDHtmlDialog::OnFrameWindowActivate(BOOL) { return E_NOTIMPL; }
HRESULT CDHtmlDialog::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return E_NOTIMPL; }
HRESULT CDHtmlDialog::TranslateAccelerator(LPMSG, const GUID*, DWORD) { return S_FALSE; }
HRESULT CDHtmlDialog::GetOptionKeyPath(LPOLESTR*, DWORD) { return E_NOTIMPL; }
HRESULT CDHtmlDialog::GetDropTarget(IDropTarget*, IDropTarget**) { return E_NOTIMPL; }

HRESULT CDHtmlDialog::TranslateUrl(DWORD, LPWSTR, LPWSTR* translated) {
    if (!translated) return E_POINTER;
    *translated = nullptr;
    return S_FALSE;
}

HRESULT CDHtmlDialog::FilterDataObject(IDataObject*, IDataObject** replacement) {
    if (!replacement) return E_POINTER;
    *replacement = nullptr;
    return S_FALSE;
}

// ---------------------------------------------------------------------------
// Members without a caller in the program: the current address, stopping a
// navigation, the posted destroy request.

// Registered at the first PostDestroyRequest of the process; until then the
// dialog's message map entry matches nothing.
UINT g_destroyRequestMessage = 0;

void CDHtmlDialog::GetCurrentUrl(CString& url) const { url = m_currentUrl; }

HRESULT CDHtmlDialog::StopNavigation() {
    if (!m_browser) return S_OK;
    return m_browser->Stop();
}

BOOL CDHtmlDialog::PostDestroyRequest() {
    if (!g_destroyRequestMessage) g_destroyRequestMessage = ::RegisterWindowMessageW(L"DHtmlDialogDestroy");
    return PostMessage(g_destroyRequestMessage, 0, 0);
}

LRESULT CDHtmlDialog::OnDestroyRequest(WPARAM, LPARAM) {
    DestroyWindow();
    return 0;
}
