// CTuloDialogBase: construction and destruction, opening (modal and
// modeless, from the in-memory template), the end of the modal loop, the
// address it accepts, and the small answers to the view and the container.
#include "framework/TuloDialogBase.h"

#include "framework/AddressRules.h"
#include "bridges/ComHelpers.h"
#include "base/HResult.h"

#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

// Registers the runtime class that GetParentDialog tests with IsKindOf, so only objects of this
// class or a class derived from it count as framework dialogs.
IMPLEMENT_DYNAMIC(CTuloDialogBase, CDHtmlDialog)

CObject* CTuloDialogBase::CreateObject() { return new CTuloDialogBase(); }

BEGIN_MESSAGE_MAP(CTuloDialogBase, CDHtmlDialog)
    ON_WM_PAINT()
    ON_WM_MOUSEMOVE()
    ON_WM_ERASEBKGND()
    ON_WM_CLOSE()
    ON_WM_SETCURSOR()
    ON_WM_WINDOWPOSCHANGING()
    ON_WM_WINDOWPOSCHANGED()
    // A stylus sends no move without its button: the drag also ends here.
    ON_WM_LBUTTONUP()
    ON_WM_CAPTURECHANGED()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

BEGIN_EVENTSINK_MAP(CTuloDialogBase, CDHtmlDialog)
    ON_EVENT(CTuloDialogBase, HtmlViewControlId, kDispidNavigateError, OnNavigateErrorEvent,
             VTS_DISPATCH VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PBOOL)
END_EVENTSINK_MAP()

BEGIN_HTML_EVENT_MAP(CTuloDialogBase)
END_HTML_EVENT_MAP()

// ---------------------------------------------------------------------------
// Construction and destruction

CTuloDialogBase::CTuloDialogBase() : CDHtmlDialog() { InitMembers(0); }

CTuloDialogBase::CTuloDialogBase(UINT templateId, UINT htmlResourceId, CWnd* parent, UINT iconId)
    : CDHtmlDialog(templateId, htmlResourceId, parent) {
    InitMembers(iconId);
}

CTuloDialogBase::CTuloDialogBase(LPCWSTR templateName, LPCWSTR htmlResourceName, CWnd* parent, UINT iconId)
    : CDHtmlDialog(templateName, htmlResourceName, parent) {
    InitMembers(iconId);
}

CTuloDialogBase::~CTuloDialogBase() {
    // Trap: a dialog whose window still stands is destroyed by the HTML
    // dialog's destructor, after this one, and this class's WM_DESTROY
    // handler no longer runs then. What that handler gives back (the wait
    // cursor of a load, the mouse capture of a drag) is given back here.
    EndPageWaitCursor();
    EndDrag();
    m_snapshot.Reset();
    m_dialogSettings.Release();
    // Cleared after the Release above because it is not counted: once m_dialogSettings lets go,
    // the object it pointed to may already be gone.
    m_dialogSettingsObject = nullptr;
    m_icon.Reset();
    m_dialogTemplate.Reset();
    m_scriptWindow.Release();
    m_optionKeyPath.Empty();
    m_titleElement.Release();
    m_defaultSettingsMarkup.Empty();
}

namespace {

// The program file's own icon (the shell's icon of the file), or null.
HICON LoadProgramFileIcon() noexcept {
    // The buffer grows by MAX_PATH characters per round (260, 520, 780, …) and the search gives up
    // once the capacity passes 0x10000 characters.
    DWORD capacity = MAX_PATH;
    for (;;) {
        std::unique_ptr<wchar_t[]> path(new (std::nothrow) wchar_t[capacity]);
        if (!path) return nullptr;
        ::SetLastError(0);
        ::GetModuleFileNameW(nullptr, path.get(), capacity);
        const DWORD error = ::GetLastError();
        if (error == ERROR_INSUFFICIENT_BUFFER) {
            if (capacity > 0x10000) return nullptr;
            capacity += MAX_PATH;
            continue;
        }
        if (error != 0) return nullptr;
        SHFILEINFOW info;
        std::memset(&info, 0, sizeof(info));
        // With SHGFI_ICON the shell hands out a new icon handle, which m_icon then owns through
        // InitMembers.
        if (!::SHGetFileInfoW(path.get(), FILE_ATTRIBUTE_NORMAL, &info, sizeof(info), SHGFI_ICON)) return nullptr;
        return info.hIcon;
    }
}

}  // namespace

// Called by every constructor; it resets the state to its defaults before choosing the icon, so it
// can also bring a used object back to a fresh state.
void CTuloDialogBase::InitMembers(UINT iconId) {
    m_icon.Reset();
    m_dialogSettings.Release();
    m_dialogSettingsObject = nullptr;
    m_snapshot.Reset();
    m_dragging = FALSE;
    m_titleBound = FALSE;
    m_navigateStatus = 0;
    m_firstLoadTick = 0;
    m_downloadControlFlags = kDefaultDownloadControlFlags;
    m_optionKeyPath = kDefaultOptionKeyPath;

    if (iconId) m_icon.Reset(::LoadIconW(nullptr, MAKEINTRESOURCEW(iconId)));
    else m_icon.Reset(LoadProgramFileIcon());
}

// ---------------------------------------------------------------------------
// Opening

BOOL CTuloDialogBase::OnInitDialog() {
    // Stays FALSE when the body throws, because RunReported catches the exception before `answer =
    // TRUE` is reached.
    BOOL answer = FALSE;
    const bool done = RunReported([&] {
        if (m_icon) {
            SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon.Get()));
            SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon.Get()));
        }
        // A settings object set earlier is kept; a new one is made only when none is held, and
        // only then is m_dialogSettingsObject set.
        if (!m_dialogSettings) {
            CComObject<CTuloDialogSettings>* settings = nullptr;
            const HRESULT hr = CTuloDialogSettings::CreateInstance(&settings);
            ThrowIfFailed(hr);
            m_dialogSettings = settings;
            m_dialogSettingsObject = settings;
        }
        // The caption is read before the HTML dialog's initialisation, which creates the view and
        // begins loading the first page.
        m_windowCaption = m_windowProperties.GetCaption();
        CDHtmlDialog::OnInitDialog();
        // Turned off after the view exists, because m_browser is only set by the base
        // initialisation.
        if (m_browser) m_browser->put_RegisterAsDropTarget(VARIANT_FALSE);
        answer = TRUE;
    });
    // Ending here happens before the modal loop has begun; EndModalLoop handles that case and also
    // ends a parent's loop when one is waiting.
    if (!done) {
        EndDialog(kDialogResultAbort);
        return FALSE;
    }
    return answer;
}

INT_PTR CTuloDialogBase::DoModal() {
    // Stays 3 when the template, InitModalIndirect or anything else before CDialog::DoModal
    // throws.
    INT_PTR result = kDialogResultAbort;
    CWinApp* app = AfxGetApp();
    CWnd* previousMain = nullptr;
    bool mainChanged = false;

    RunReported([&] {
        // The template is rebuilt on every open from the attributes pending at that moment.
        BuildDialogTemplate(m_windowProperties.GetPendingAttributes(), m_dialogTemplate, 1);
        if (!InitModalIndirect(m_dialogTemplate.Get(), nullptr)) ThrowLastError();
        if (app) {
            previousMain = app->m_pMainWnd;
            app->m_pMainWnd = this;
            mainChanged = true;
        }
        // Replaces any parent given to the constructor: a modal framework dialog is always owned
        // by the hidden owner window.
        m_pParentWnd = GetOwnerWindow(m_windowProperties, m_icon.Get());
        result = CDialog::DoModal();
    });

    // The main window is what it was before, also when the run failed to
    // start (no window was made, so nothing would clear it): a dialog object
    // that is about to go must not stay the application's main window.
    if (mainChanged && (previousMain || app->m_pMainWnd == this)) app->m_pMainWnd = previousMain;
    return result;
}

// S_OK unless CreateIndirect refuses; its error is both returned and thrown, so RunReported shows
// it in a message box.
HRESULT CTuloDialogBase::CreateModeless(CWnd* parent, void* initData) {
    HRESULT result = S_OK;
    RunReported([&] {
        BuildDialogTemplate(m_windowProperties.GetPendingAttributes(), m_dialogTemplate, 1);
        if (!parent) parent = GetOwnerWindow(m_windowProperties, m_icon.Get());
        if (!CreateIndirect(m_dialogTemplate.Get(), parent, initData)) {
            // A refusal that left no last error is still a failure.
            result = HResultFromLastError();
            ThrowComError(result);
        }
    });
    return result;
}

void CTuloDialogBase::EndModalLoop(int result) {
    // Stops any load in progress before the loop ends.
    if (m_browser) m_browser->Stop();

    // Ended before its own loop began (from OnInitDialog): a parent that runs
    // a modal loop for it ends with it.
    const bool beforeLoop = (m_nFlags & WF_CONTINUEMODAL) && !(m_nFlags & WF_MODALLOOP);
    // The parent's flags are copied before the parent's EndModalLoop, which clears its
    // WF_CONTINUEMODAL; the copy still tells whether the parent's own loop was running and so
    // needs ::EndDialog as well.
    if (beforeLoop && m_pParentWnd) {
        CWnd* parent = m_pParentWnd;
        const UINT parentFlags = parent->m_nFlags;
        if (parentFlags & (WF_MODALLOOP | WF_CONTINUEMODAL)) parent->EndModalLoop(result);
        if ((parentFlags & WF_MODALLOOP) && parent->m_hWnd) ::EndDialog(parent->m_hWnd, result);
    }

    // Without a live window the base call is skipped and only WF_CONTINUEMODAL is cleared, so a
    // loop that has not started yet does not run.
    if (m_hWnd && ::IsWindow(m_hWnd)) CDHtmlDialog::EndModalLoop(result);
    else m_nFlags &= ~WF_CONTINUEMODAL;
}

// ---------------------------------------------------------------------------
// The address

void CTuloDialogBase::SetUrl(LPCWSTR address) {
    // Checked before anything is touched, so a refused address leaves the view, the resources and
    // m_currentUrl as they were.
    if (!IsUrlAcceptable(address)) ThrowComError(kAddressRefused);
    if (m_browser) {
        Navigate(address, 0, nullptr, nullptr, nullptr, 0);
        return;
    }
    // Reload tries the resource id, then the resource name, then the address; clearing both
    // resources makes the stored address the one that is loaded.
    m_htmlResourceId = 0;
    m_htmlResourceName.Empty();
    m_currentUrl = address;
}

// The `::` picks the global function of the same name; without it the call would go back to this
// static method.
BOOL CTuloDialogBase::IsUrlAcceptable(LPCWSTR address) { return ::IsUrlAcceptable(address); }

BOOL CTuloDialogBase::IsHtmlResourceName(HMODULE module, LPCWSTR name, LPCWSTR type) {
    return ::IsHtmlResourceName(module, name, type);
}

// The properties are not used: every caller gets the one hidden owner window, made with `icon`
// only when it does not exist yet.
CWnd* CTuloDialogBase::GetOwnerWindow(WindowProperties&, HICON icon) { return &GetHiddenOwnerWindow(icon); }

CTuloDialogBase* CTuloDialogBase::GetParentDialog() {
    // The parent set on the object comes first; only without one is the window's real parent
    // looked up.
    CWnd* parent = m_pParentWnd;
    // Only a permanent wrapper can be a framework dialog.
    if (!parent && m_hWnd) parent = CWnd::FromHandlePermanent(::GetParent(m_hWnd));
    if (parent && parent->IsKindOf(RUNTIME_CLASS(CTuloDialogBase))) return static_cast<CTuloDialogBase*>(parent);
    return nullptr;
}

// ---------------------------------------------------------------------------
// Answers to the view and the container

void CTuloDialogBase::DoDataExchange(CDataExchange*) {}

BOOL CTuloDialogBase::OnAmbientProperty(COleControlSite* site, DISPID dispid, VARIANT* value) {
    if (dispid == kDispidAmbientDownloadControl) {
        if (!value) return FALSE;
        ::VariantClear(value);
        V_VT(value) = VT_I4;
        V_I4(value) = static_cast<LONG>(m_downloadControlFlags);
        return TRUE;
    }
    return CDHtmlDialog::OnAmbientProperty(site, dispid, value);
}

HRESULT CTuloDialogBase::ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) { return S_OK; }

HRESULT CTuloDialogBase::TranslateAccelerator(LPMSG, const GUID*, DWORD) { return S_OK; }

HRESULT CTuloDialogBase::GetOptionKeyPath(LPOLESTR* key, DWORD reserved) {
    if (!IsWritableOutPointer(key)) return E_INVALIDARG;
    *key = nullptr;
    // The path "default" means no path of the dialog's own, so the base answer is returned with
    // *key still null.
    if (std::wcscmp(m_optionKeyPath.GetString(), kDefaultOptionKeyPath) == 0)
        return CDHtmlDialog::GetOptionKeyPath(key, reserved);
    // The count includes the terminator, so memcpy copies it too; for example a 10-character path
    // needs 22 bytes.
    const size_t bytes = (static_cast<size_t>(m_optionKeyPath.GetLength()) + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPOLESTR>(::CoTaskMemAlloc(bytes));
    RETURN_IF_NULL_ALLOC(copy);
    std::memcpy(copy, m_optionKeyPath.GetString(), bytes);
    *key = copy;
    return S_OK;
}

HRESULT CTuloDialogBase::GetDocumentWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = nullptr;
    if (!m_document) return E_NOINTERFACE;
    CComPtr<IOleWindow> oleWindow;
    RETURN_IF_FAILED(m_document->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&oleWindow)));
    // Guards against a QueryInterface that succeeds but leaves the pointer null.
    RETURN_HR_IF(E_NOINTERFACE, !oleWindow);
    return oleWindow->GetWindow(window);
}

// ---------------------------------------------------------------------------
// Operations without a caller in the program

void CTuloDialogBase::Reload() {
    // A page that is still loading is stopped before the same source is loaded again; with no
    // resource and no address nothing is loaded.
    if (m_browser) m_browser->Stop();
    if (m_htmlResourceId) LoadHtmlResource(m_htmlResourceId);
    else if (!m_htmlResourceName.IsEmpty()) LoadHtmlResource(m_htmlResourceName);
    else if (!m_currentUrl.IsEmpty()) Navigate(m_currentUrl, 0, nullptr, nullptr, nullptr, 0);
}

void CTuloDialogBase::GetDocumentScrollSize(SIZE* size) {
    if (!size) AfxThrowInvalidArgException();
    CComPtr<IHTMLDocument2> document;
    HRESULT hr = GetHtmlDocument(&document);
    ThrowIfFailed(hr);
    CComPtr<IHTMLElement> body;
    hr = document->get_body(&body);
    ThrowIfFailed(hr, document);
    if (!body) ThrowComError(E_NOINTERFACE);
    CComQIPtr<IHTMLElement2> body2(body);
    if (!body2) ThrowComError(E_NOINTERFACE);
    LONG width = 0, height = 0;
    hr = body2->get_scrollWidth(&width);
    ThrowIfFailed(hr, body2);
    hr = body2->get_scrollHeight(&height);
    ThrowIfFailed(hr, body2);

    // The root element's scroll size is also measured and the larger value on each axis is kept;
    // for example a body of 800×600 under a root of 820×590 gives 820×600.
    CComQIPtr<IHTMLDocument3> document3(document);
    if (document3) {
        CComPtr<IHTMLElement> root;
        hr = document3->get_documentElement(&root);
        ThrowIfFailed(hr, document3);
        CComQIPtr<IHTMLElement2> root2(root);
        if (!root2) ThrowComError(E_NOINTERFACE);
        LONG rootWidth = 0, rootHeight = 0;
        hr = root2->get_scrollWidth(&rootWidth);
        ThrowIfFailed(hr, root2);
        hr = root2->get_scrollHeight(&rootHeight);
        ThrowIfFailed(hr, root2);
        if (rootWidth > width) width = rootWidth;
        if (rootHeight > height) height = rootHeight;
    }
    size->cx = width;
    size->cy = height;
}

void CTuloDialogBase::NotifyAmbientChange(DISPID dispid) {
    // Only the view's control is told of the change; any failure, including a missing view, is
    // thrown as a COM error.
    if (!m_browser) ThrowComError(E_NOINTERFACE);
    CComPtr<IOleControl> control;
    HRESULT hr = m_browser->QueryInterface(IID_IOleControl, reinterpret_cast<void**>(&control));
    ThrowIfFailed(hr);
    if (!control) ThrowComError(E_NOINTERFACE);
    hr = control->OnAmbientPropertyChange(dispid);
    ThrowIfFailed(hr);
}
