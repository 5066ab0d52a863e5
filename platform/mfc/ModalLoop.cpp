// The modal loop of a window.
//
// Contract: RunModalLoop shows the window the first time the queue is empty
// (MLF_SHOWONIDLE), gives each message to PreTranslateMessage of the wrappers
// from its window up to this one, and ends when EndModalLoop clears
// WF_CONTINUEMODAL; it answers the result given to EndModalLoop.
// Traps: WM_QUIT ends the loop with -1 and is posted again for the loop
// outside; an exception from pre-translation is reported and the loop goes
// on, because it runs outside any window procedure's boundary.
#include "WindowInternals.h"

using namespace afx_internal;

namespace afx_internal {

BOOL PreTranslateUpTo(HWND top, MSG* msg) {
    for (HWND hWnd = msg->hwnd; hWnd; hWnd = ::GetParent(hWnd)) {
        CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
        if (wnd && wnd->PreTranslateMessage(msg)) return TRUE;
        if (hWnd == top) return FALSE;
    }
    return FALSE;
}

}  // namespace afx_internal

BOOL CWnd::ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) != 0; }

void CWnd::EndModalLoop(int nResult) {
    m_nModalResult = nResult;
    if (m_nFlags & WF_CONTINUEMODAL) {
        m_nFlags &= ~WF_CONTINUEMODAL;
        if (m_hWnd) ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
    }
}

int CWnd::RunModalLoop(DWORD dwFlags) {
    BOOL showOnIdle = (dwFlags & MLF_SHOWONIDLE) && !(GetStyle() & WS_VISIBLE);
    const HWND hWnd = m_hWnd;
    m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
    MSG msg;
    while (ContinueModal()) {
        // Idle: show the window the first time the queue is empty, then wait.
        while (ContinueModal() && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (showOnIdle) {
                showOnIdle = FALSE;
                if (::IsWindow(hWnd)) {
                    ::ShowWindow(hWnd, SW_SHOWNORMAL);
                    ::UpdateWindow(hWnd);
                }
                continue;
            }
            ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
        if (!ContinueModal()) break;
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT: handed on to the loop outside.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
            return -1;
        }
        if (got == -1) break;
        BOOL taken = FALSE;
        try {
            taken = PreTranslateUpTo(hWnd, &msg);
        } catch (CException* e) {
            e->ReportError(MB_ICONEXCLAMATION);
            e->Delete();
        } catch (...) {
            ReportUnexpected();
        }
        if (!taken) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
    return m_nModalResult;
}
