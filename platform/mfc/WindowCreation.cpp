// Creation and destruction of wrapped windows.
//
// Contract: CreateEx subclasses the new window before its first message (a
// thread-local creation hook hands the first window created on the thread to
// the waiting wrapper); the last error of the creation is the caller's.
// Traps: the hook is per thread and nests (a window created inside another's
// WM_CREATE); the destructor of CWnd runs after the derived parts are gone,
// so the window's last messages, WM_DESTROY included, reach only CWnd's own
// handlers - a derived class destroys its window in its own destructor.
#include "WindowInternals.h"

using namespace afx_internal;

namespace {

// Per thread: the window creation in progress (the wrapper that takes the next
// window created on the thread) and the hook that serves it.
thread_local CWnd* t_pWndInit = nullptr;
thread_local HHOOK t_hHookCbt = nullptr;
thread_local int t_hookDepth = 0;

// The window creation hook: hands the first window created on the thread to
// the waiting wrapper before the window's first message.
LRESULT CALLBACK CbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
    HHOOK hook = t_hHookCbt;
    if (code == HCBT_CREATEWND && t_pWndInit) {
        CWnd* wnd = t_pWndInit;
        t_pWndInit = nullptr;
        HWND hWnd = reinterpret_cast<HWND>(wParam);
        if (wnd->Attach(hWnd)) {
            wnd->m_pfnSuper = reinterpret_cast<WNDPROC>(
                ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc)));
        }
    }
    return ::CallNextHookEx(hook, code, wParam, lParam);
}

}  // namespace

CWnd::~CWnd() {
    if (m_bTemporary || IsSpecialInsertAfter(m_hWnd)) return;
    if (m_hWnd) {
        // The derived parts are gone: the window's last messages reach this
        // wrapper's own handlers only.
        DestroyWindow();
        if (m_hWnd) Detach();
    }
}

void CWnd::HookWindowCreate() {
    if (!t_hHookCbt)
        t_hHookCbt = ::SetWindowsHookExW(WH_CBT, CbtFilterHook, nullptr, ::GetCurrentThreadId());
    ++t_hookDepth;
    t_pWndInit = this;
}

BOOL CWnd::UnhookWindowCreate() {
    if (t_hookDepth > 0 && --t_hookDepth == 0 && t_hHookCbt) {
        ::UnhookWindowsHookEx(t_hHookCbt);
        t_hHookCbt = nullptr;
    }
    if (t_pWndInit) {
        t_pWndInit = nullptr;
        return FALSE;  // no window was created
    }
    return TRUE;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
    if (m_hWnd || m_bTemporary) return FALSE;
    CREATESTRUCTW cs = {};
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    cs.style = dwStyle;
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = lpParam;
    if (!PreCreateWindow(cs)) return FALSE;
    HookWindowCreate();
    HWND hWnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, cs.style, cs.x, cs.y, cs.cx, cs.cy,
                                  cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    DWORD error = ::GetLastError();
    UnhookWindowCreate();
    if (hWnd && !m_hWnd && ::IsWindow(hWnd)) SubclassWindow(hWnd);  // the hook did not see it
    ::SetLastError(error);
    return hWnd != nullptr && m_hWnd == hWnd;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, pParentWnd->GetSafeHwnd(),
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, void*) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, nullptr);
}

BOOL CWnd::DestroyWindow() {
    HWND hWnd = m_hWnd;
    if (!hWnd || IsSpecialInsertAfter(hWnd)) return FALSE;
    BOOL ok = ::DestroyWindow(hWnd);
    if (m_bTemporary) return ok;  // a temporary wrapper keeps its (now stale) handle
    // A window attached without subclassing never sees its WM_NCDESTROY here.
    if (m_hWnd == hWnd && !::IsWindow(hWnd)) Detach();
    return ok;
}

void CWnd::PostNcDestroy() {}
