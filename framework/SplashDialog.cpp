/*
 * Implements the splash dialog that stands in for its parent host dialog. FindOwnedWindows
 * collects a process's top-level windows, optionally only those a given window owns. Each position
 * change of the visible, non-minimised splash refills m_ownedWindows with the parent's owned
 * windows, drops the splash itself and places the visible ones right below it.
 * AllOwnedWindowsHidden then checks that snapshot to swallow page mouse events and left-button
 * clicks, and EndModalLoop closes the windows in it. The parent's minimised state follows the
 * splash's, and CloseDialog closes the parent dialog after the splash.
 */
#include "framework/SplashDialog.h"

#include "base/HResult.h"
#include "base/WindowStyles.h"
#include "bridges/ComBoundary.h"

#include <aygshell.h>
#include <olectl.h>

#include <algorithm>
#include <new>

HRESULT FindOwnedWindows(std::vector<HWND>& windows, DWORD processId, HWND owner) {
    windows.clear();
    std::vector<HWND> all;
    RETURN_IF_FAILED(ListTopLevelWindows(all));

    // Without an owner no menu bar is looked up, and only the process test filters.
    const HWND menuBar = owner ? SHFindMenuBar(owner) : nullptr;
    const DWORD process = processId ? processId : ::GetCurrentProcessId();
    // The loop runs inside ComBoundaryAs with E_OUTOFMEMORY as its failure answer, since push_back
    // may throw; on any failure the partial list is cleared below.
    const HRESULT hr = ComBoundaryAs(E_OUTOFMEMORY, [&] {
        for (HWND window : all) {
            DWORD windowProcess = 0;
            ::GetWindowThreadProcessId(window, &windowProcess);
            if (windowProcess != process) continue;
            if (menuBar && window == menuBar) continue;
            // GW_OWNER gives the direct owner only, so a window owned by an owned window is not
            // listed.
            if (owner && ::GetWindow(window, GW_OWNER) != owner) continue;
            windows.push_back(window);
        }
    });
    if (FAILED(hr)) windows.clear();
    return hr;
}

// ---------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CTuloSplashBase, CTuloDialogBase)

CObject* CTuloSplashBase::CreateObject() { return new CTuloSplashBase(); }

BEGIN_MESSAGE_MAP(CTuloSplashBase, CTuloDialogBase)
    ON_WM_WINDOWPOSCHANGED()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONDBLCLK()
END_MESSAGE_MAP()

CTuloSplashBase::CTuloSplashBase() : CTuloDialogBase() {}

CTuloSplashBase::CTuloSplashBase(UINT htmlResourceId, CWnd* parent)
    : CTuloDialogBase(0u, htmlResourceId, parent, 0u) {}

CTuloSplashBase::CTuloSplashBase(LPCWSTR htmlResourceName, CWnd* parent)
    : CTuloDialogBase(nullptr, htmlResourceName, parent, 0u) {}

CTuloSplashBase::~CTuloSplashBase() = default;

BOOL CTuloSplashBase::AllOwnedWindowsHidden() const {
    return std::none_of(m_ownedWindows.begin(), m_ownedWindows.end(),
                        [](HWND window) { return ::IsWindowVisible(window) != FALSE; });
}

void CTuloSplashBase::OnWindowPosChanged(WINDOWPOS* position) {
    const HWND parent = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : nullptr;
    if (parent && m_hWnd) {
        // Minimising the splash minimises a parent that is not minimised, and a restored splash
        // restores a minimised parent; when both already agree nothing is sent.
        const bool splashMinimized = HasStyle(m_hWnd, WS_MINIMIZE);
        const bool parentMinimized = HasStyle(parent, WS_MINIMIZE);
        if (splashMinimized && !parentMinimized) ::ShowWindow(parent, SW_MINIMIZE);
        else if (!splashMinimized && parentMinimized) ::ShowWindow(parent, SW_RESTORE);

        // The parent is the owner and 0 selects this process. A failed lookup leaves the list
        // empty, so AllOwnedWindowsHidden then reports TRUE and mouse input passes.
        if (!splashMinimized && HasStyle(m_hWnd, WS_VISIBLE) &&
            SUCCEEDED(FindOwnedWindows(m_ownedWindows, 0, parent))) {
            // The splash is taken out of the list so it is never placed after itself.
            m_ownedWindows.erase(std::remove(m_ownedWindows.begin(), m_ownedWindows.end(), m_hWnd),
                                 m_ownedWindows.end());
            // Not activated: an activated window goes to the top instead.
            for (HWND window : m_ownedWindows) {
                // Using m_hWnd as the insert-after window puts each visible owned window directly
                // below the splash in the window order.
                if (HasStyle(window, WS_VISIBLE))
                    ::SetWindowPos(window, m_hWnd, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
            }
        }
    }
    CTuloDialogBase::OnWindowPosChanged(position);
}

BOOL CTuloSplashBase::HandleDocumentEvent(HRESULT* eventResult, DISPID dispid, DISPPARAMS* params, VARIANT* result,
                                          EXCEPINFO* excepInfo, UINT* argError) {
    const bool mouse = dispid == DISPID_CLICK || dispid == DISPID_DBLCLICK || dispid == DISPID_MOUSEMOVE;
    // Returning TRUE marks the event handled without calling the base, so the page never sees it.
    if (mouse && !AllOwnedWindowsHidden()) return TRUE;
    return CTuloDialogBase::HandleDocumentEvent(eventResult, dispid, params, result, excepInfo, argError);
}

void CTuloSplashBase::OnLButtonDown(UINT flags, CPoint point) {
    if (!AllOwnedWindowsHidden()) return;
    CTuloDialogBase::OnLButtonDown(flags, point);
}

void CTuloSplashBase::OnLButtonDblClk(UINT flags, CPoint point) {
    if (!AllOwnedWindowsHidden()) return;
    CTuloDialogBase::OnLButtonDblClk(flags, point);
}

int CTuloSplashBase::CloseDialog() {
    // The answer is the splash's own. GetParentDialog gives null for a parent that is not a
    // framework dialog, and that parent is left open.
    const int answer = CTuloDialogBase::CloseDialog();
    if (CTuloDialogBase* parent = GetParentDialog()) parent->CloseDialog();
    return answer;
}

void CTuloSplashBase::EndModalLoop(int result) {
    // Uses the last snapshot, not a fresh list; IsWindow skips windows destroyed since.
    // SendMessageW waits for each window to handle WM_CLOSE before the next.
    for (HWND window : m_ownedWindows) {
        if (::IsWindow(window) && ::IsWindowVisible(window)) ::SendMessageW(window, WM_CLOSE, 0, 0);
    }
    CTuloDialogBase::EndModalLoop(result);
}
