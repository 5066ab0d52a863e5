// The window procedure and message dispatch.
//
// Contract: AfxWndProc runs every message at the window-procedure boundary (no
// exception leaves it) and keeps the message being handled per thread for
// Default. WindowProc -> OnWndMsg (WM_COMMAND to OnCommand, WM_NOTIFY to
// OnNotify, then the message maps from the most derived class up) ->
// DefWindowProc (the window's former procedure).
// Trap: a handler of WM_DESTROY or WM_NCDESTROY may delete its wrapper, so the
// wrapper is looked up again afterwards; after WM_NCDESTROY the main window is
// forgotten, a running modal loop ends with IDABORT and the former procedure
// is put back.
#include "WindowInternals.h"

using namespace afx_internal;

namespace {

// Per thread: the message being handled (Default).
thread_local MSG t_currentMsg{};

// What the class library does after a wrapped window's last message: the
// main window is forgotten, a modal loop that still runs ends with IDABORT,
// the former procedure is put back and the wrapper lets the window go.
void FinishNcDestroy(CWnd* wnd, HWND hWnd) {
    if (CWinApp* app = AfxGetApp())
        if (app->m_pMainWnd == wnd) app->m_pMainWnd = nullptr;
    if (wnd->m_nFlags & WF_CONTINUEMODAL) {
        if (wnd->m_nModalResult == -1) wnd->m_nModalResult = IDABORT;
        wnd->m_nFlags &= ~WF_CONTINUEMODAL;
    }
    if (wnd->m_pfnSuper &&
        ::GetWindowLongPtrW(hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc))
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(wnd->m_pfnSuper));
    wnd->m_pfnSuper = nullptr;
    wnd->Detach();
    wnd->PostNcDestroy();
}

}  // namespace

LRESULT CALLBACK CWnd::AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = FromHandlePermanent(hWnd);
    if (!wnd) return ::DefWindowProcW(hWnd, message, wParam, lParam);
    const MSG saved = t_currentMsg;
    t_currentMsg.hwnd = hWnd;
    t_currentMsg.message = message;
    t_currentMsg.wParam = wParam;
    t_currentMsg.lParam = lParam;
    LRESULT result = CallAtWndProcBoundary(hWnd, message, [&]() { return wnd->WindowProc(message, wParam, lParam); });
    if (message == WM_DESTROY || message == WM_NCDESTROY) {
        // The handlers may have deleted the wrapper: look it up again.
        CWnd* still = FromHandlePermanent(hWnd);
        if (still) {
            if (message == WM_DESTROY) still->m_bDoneButton = FALSE;
            if (message == WM_NCDESTROY) FinishNcDestroy(still, hWnd);
        }
    }
    t_currentMsg = saved;
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT result = 0;
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        if (pResult) *pResult = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        if (!lParam || !OnNotify(wParam, lParam, &result)) return FALSE;
        if (pResult) *pResult = result;
        return TRUE;
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry && entry->pfn; ++entry) {
            if (entry->pRegisteredMessage) {
                const UINT registered = *entry->pRegisteredMessage;
                if (registered == 0 || registered != message) continue;
            } else if (entry->nMessage != message || message == WM_COMMAND) {
                continue;
            }
            if (entry->pfn(this, wParam, lParam, &result)) {
                if (pResult) *pResult = result;
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    // Menus and accelerators count as plain commands.
    const UINT code = lParam ? HIWORD(wParam) : 0;
    LRESULT result = 0;
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry && entry->pfn; ++entry) {
            if (entry->nMessage != WM_COMMAND || entry->pRegisteredMessage) continue;
            if (id < entry->nID || id > entry->nLastID || code != entry->nCode) continue;
            if (entry->pfn(this, wParam, lParam, &result)) return TRUE;
        }
    }
    return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    const MSG& msg = t_currentMsg;
    return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

const MSG* CWnd::GetCurrentMessage() { return &t_currentMsg; }

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// Default handlers.
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnSettingChange(UINT, LPCTSTR) { Default(); }
void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
void CWnd::OnWindowPosChanging(WINDOWPOS*) { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnClose() { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()
