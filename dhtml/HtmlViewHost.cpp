// The HTML view control's creation and its two window wrappers.
// Traps: the view window belongs to nobody until its set-up has succeeded, so
// a failure before that destroys it here (through its owner); the library
// stays loaded for the life of the process once loaded.
#include "dhtml/HtmlViewHost.h"

#include "dhtml/DHtmlDialog.h"
#include "domadapters/WrapFunctions.h"
#include "base/HResult.h"
#include "base/Owners.h"

#include <aygshell.h>

#include <cwchar>
#include <cwctype>

namespace {

const wchar_t kHtmlViewLibrary[] = L"htmlview.dll";
const wchar_t kHtmlViewWindowClass[] = L"DISPLAYCLASS";

// Kept for the life of the process once loaded; never freed.
HMODULE g_htmlViewLibrary = nullptr;

HRESULT LoadHtmlViewLibrary(HMODULE* module) noexcept {
    if (!g_htmlViewLibrary) {
        HMODULE loaded = ::LoadLibraryW(kHtmlViewLibrary);
        if (!loaded) return HResultFromLastError();
        g_htmlViewLibrary = loaded;
    }
    *module = g_htmlViewLibrary;
    return S_OK;
}

// The control's initialisation for this program's instance (ordinal 1).
HRESULT InitializeHtmlViewControl(HMODULE module) noexcept {
    typedef BOOL(WINAPI * InitFunction)(HINSTANCE);
    auto init = reinterpret_cast<InitFunction>(::GetProcAddress(module, MAKEINTRESOURCEA(1)));
    if (!init) return HResultFromLastError();
    ::SetLastError(ERROR_SUCCESS);
    if (!init(AfxGetInstanceHandle())) return HResultFromLastError();
    return S_OK;
}

DWORD ViewStyleForHostFlags(DWORD hostFlags) noexcept {
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    if (hostFlags & DOCHOSTUIFLAG_SCROLL_NO) style |= kHtmlViewStyleNoScroll;
    if (hostFlags & DOCHOSTUIFLAG_DIALOG) style |= kHtmlViewStyleDialog;
    return style;
}

// The view's browser object as the browser adapter's IOleObject.
HRESULT TakeBrowserObject(HWND view, IUnknown** object) noexcept {
    CComPtr<IDispatch> control;
    ::SendMessageW(view, kHtmlViewGetBrowser, 0, reinterpret_cast<LPARAM>(&control.p));
    if (!control) return E_NOINTERFACE;
    CComPtr<IWebBrowser2> browser;
    RETURN_IF_FAILED(WrapBrowser(control, &browser));
    return browser->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(object));
}

// The steps after the view window is subclassed into its wrapper.
HRESULT SetUpView(HWND view, HWND* innerWindow, IUnknown** object) noexcept {
    ::SendMessageW(view, kHtmlViewEnableScripting, 0, 1);
    ::SendMessageW(view, kHtmlViewEnableShrink, 0, 1);
    ::SetWindowLongPtrW(view, GWLP_ID, static_cast<LONG_PTR>(HtmlViewControlId));
    HWND inner = ::GetWindow(view, GW_CHILD);
    if (!inner) return E_FAIL;
    if (innerWindow) *innerWindow = inner;
    if (object) return TakeBrowserObject(view, object);
    return S_OK;
}

}  // namespace

HRESULT CreateHtmlViewControl(CDHtmlDialog* dialog, CWnd* wrapper, HWND* innerWindow, IUnknown** object) {
    if (innerWindow) *innerWindow = nullptr;
    if (object) *object = nullptr;
    if (!dialog || !wrapper) return E_INVALIDARG;

    HMODULE library = nullptr;
    RETURN_IF_FAILED(LoadHtmlViewLibrary(&library));
    RETURN_IF_FAILED(InitializeHtmlViewControl(library));

    DOCHOSTUIINFO info = {};
    info.cbSize = sizeof(info);
    RETURN_IF_FAILED(dialog->GetHostInfo(&info));

    RECT client = {};
    ::GetClientRect(dialog->m_hWnd, &client);
    // Until the set-up has succeeded, the owner destroys the view on every
    // way out; the wrapper keeps it afterwards.
    UniqueWindow view(::CreateWindowExW(0, kHtmlViewWindowClass, nullptr, ViewStyleForHostFlags(info.dwFlags),
                                        client.left, client.top, client.right, client.bottom, dialog->m_hWnd,
                                        nullptr, library, nullptr));
    if (!view) return HResultFromLastError();
    if (!wrapper->SubclassWindow(view.Get())) return HResultFromLastError();

    HWND inner = nullptr;
    CComPtr<IUnknown> browserObject;
    const HRESULT hr = SetUpView(view.Get(), &inner, object ? &browserObject : nullptr);
    if (FAILED(hr)) {
        // The browser object goes before the view is handed back and destroyed.
        browserObject.Release();  // the template library's Release: lets the object go
        wrapper->UnsubclassWindow();
        return hr;
    }
    if (innerWindow) *innerWindow = inner;
    if (object) *object = browserObject.Detach();
    view.Release();  // the wrapper's now
    return hr;
}

// ---------------------------------------------------------------------------
// CHtmlViewChildWindow

CHtmlViewChildWindow::~CHtmlViewChildWindow() = default;

LRESULT CHtmlViewChildWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_IME_SETCONTEXT) UpdateSipForFocus();
    else if (message == WM_WINDOWPOSCHANGED) RemoveUnusedScrollBars();
    return CWnd::WindowProc(message, wParam, lParam);
}

void CHtmlViewChildWindow::UpdateSipForFocus() {
    HWND focus = ::GetFocus();
    if (!focus) return;
    int hint = kSipDown;
    if (m_hWnd && ::IsChild(m_hWnd, focus)) {
        wchar_t className[MAX_PATH + 1] = {};
        if (::GetClassNameW(focus, className, MAX_PATH + 1) > 0) {
            for (wchar_t* c = className; *c; ++c) *c = static_cast<wchar_t>(std::towlower(*c));
            if (std::wcsstr(className, L"edit")) hint = kSipUp;
        }
    }
    CDHtmlDialog* dialog = m_ownerHost ? m_ownerHost->m_ownerDialog : nullptr;
    if (dialog) dialog->UpdateSipLayout(hint);
}

void CHtmlViewChildWindow::RemoveUnusedScrollBars() {
    if (!m_hWnd) return;
    DWORD unused = 0;
    const struct {
        int bar;
        DWORD style;
    } bars[] = {{SB_HORZ, WS_HSCROLL}, {SB_VERT, WS_VSCROLL}};
    for (const auto& bar : bars) {
        SCROLLINFO info = {};
        info.cbSize = sizeof(info);
        info.fMask = SIF_ALL;
        if (::GetScrollInfo(m_hWnd, bar.bar, &info) && info.nMax == 1) unused |= bar.style;
    }
    if (unused) ModifyStyle(unused, 0, SWP_FRAMECHANGED);
}

// ---------------------------------------------------------------------------
// CHtmlViewHostWindow

CHtmlViewHostWindow::~CHtmlViewHostWindow() { m_viewObject.Release(); }

BOOL CHtmlViewHostWindow::CreateView(REFCLSID, LPCWSTR, DWORD, const RECT&, CWnd*, UINT) {
    return SUCCEEDED(CreateHtmlViewControl(m_ownerDialog, this, nullptr, &m_viewObject)) ? TRUE : FALSE;
}

void CHtmlViewHostWindow::PreSubclassWindow() {
    CWnd::PreSubclassWindow();
    HWND child = m_hWnd ? ::GetWindow(m_hWnd, GW_CHILD) : nullptr;
    if (!child) return;
    m_innerWindow.m_ownerHost = this;
    m_innerWindow.SubclassWindow(child);
}

LRESULT CHtmlViewHostWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ERASEBKGND && m_ownerDialog) {
        IWebBrowser2* browser = m_ownerDialog->m_browser;
        READYSTATE state = READYSTATE_UNINITIALIZED;
        if (browser) browser->get_ReadyState(&state);
        if (!browser || state != READYSTATE_COMPLETE || !m_ownerDialog->m_document)
            return ::SendMessageW(m_ownerDialog->m_hWnd, WM_ERASEBKGND, wParam, lParam);
    }
    return CWnd::WindowProc(message, wParam, lParam);
}
