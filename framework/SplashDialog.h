// The splash dialog: a framework dialog that covers the wait for its parent
// host dialog's first page, and behaves as a window that stands in for that
// one while both exist:
// - minimising or restoring the splash minimises or restores the parent;
// - the parent's other visible owned windows (a message box, say) are kept
//   right below the splash in the window order;
// - while one of them is visible, mouse clicks and moves on the splash are
//   swallowed, so the page behind cannot be worked past the message box;
// - its page's close element closes the parent as well.
//
// Ownership: the host dialog owns the splash object and destroys its window
// before deleting it. The parent is referred to, never owned; its window
// does not exist yet when the splash is created, so the splash window is
// unowned. The list of owned windows is a snapshot refilled on each position
// change of the visible splash.
//
// Threads: user-interface thread only.
#pragma once

#include "framework/TuloDialogBase.h"

#include <vector>

// The top-level windows of process `processId` (0: this process), in the
// system's enumeration order; with an `owner`, only those it owns, its menu
// bar excepted. On failure the list is empty and the answer is the
// enumeration's last error as an HRESULT.
HRESULT FindOwnedWindows(std::vector<HWND>& windows, DWORD processId, HWND owner);

class CTuloSplashBase : public CTuloDialogBase {
    DECLARE_DYNAMIC(CTuloSplashBase)
public:
    // Dynamic creation: a splash made by the constructor without arguments.
    static CObject* CreateObject();

    CTuloSplashBase();
    // The splash page as an HTML resource id (0: none; an address is given
    // with SetUrl), or by its resource name.
    CTuloSplashBase(UINT htmlResourceId, CWnd* parent);
    CTuloSplashBase(LPCWSTR htmlResourceName, CWnd* parent);
    ~CTuloSplashBase() override;

    // TRUE when no window of the last list is visible (the list is not
    // refreshed here).
    BOOL AllOwnedWindowsHidden() const;
    const std::vector<HWND>& OwnedWindows() const noexcept { return m_ownedWindows; }

    // Closes the listed visible windows (WM_CLOSE, waiting for each), then
    // ends the loop. Runs only for a splash run modally, which the program
    // never does.
    void EndModalLoop(int result) override;
    // Ends the splash, then closes the parent dialog when it is a framework
    // dialog; 0.
    int CloseDialog() override;
    // Mouse clicks and moves on the page are swallowed (handled, nothing
    // done) while an owned window of the parent is visible; every other
    // event as the framework dialog handles it.
    BOOL HandleDocumentEvent(HRESULT* eventResult, DISPID dispid, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* excepInfo, UINT* argError) override;

protected:
    // The minimise, restore and window-order rules, then the framework
    // dialog's handling (hidden until the page is loaded).
    afx_msg void OnWindowPosChanged(WINDOWPOS* position);
    // Swallowed while an owned window of the parent is visible.
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT flags, CPoint point);

    DECLARE_MESSAGE_MAP()

private:
    std::vector<HWND> m_ownedWindows;
};
