// CDHtmlDialog: the input panel, the menu bar and the task bar in step with
// the window; the view following the dialog's size; centring.
#include "dhtml/DHtmlDialog.h"

#include "base/HResult.h"
#include "base/WindowStyles.h"

#include <aygshell.h>
#include <wince.h>

#ifndef WM_QUERYCENTERWND
// Defined here only when the headers lack it. The centring window is asked with it whether another
// window should be centred on instead.
#define WM_QUERYCENTERWND 0x036B
#endif

namespace {

// Clears an enabling flag for a scope and sets it again on every way out,
// so that a call that leads back into the scope's owner is refused.
class DisabledForScope {
public:
    // The flag is cleared as soon as the guard is built, so a nested call sees it off.
    explicit DisabledForScope(BOOL& enabled) noexcept : m_enabled(enabled) { m_enabled = FALSE; }
    // The destructor writes TRUE rather than the earlier value. UpdateSipLayout builds the guard
    // only after finding the flag set, so the two agree there.
    ~DisabledForScope() { m_enabled = TRUE; }
    DisabledForScope(const DisabledForScope&) = delete;
    DisabledForScope& operator=(const DisabledForScope&) = delete;

private:
    BOOL& m_enabled;
};

}  // namespace

// kSipFollowPanel takes the wanted state from the input panel; other hints request a state. The
// result is S_FALSE when layout is disabled, there is no menu bar, or the window has no style.
HRESULT CDHtmlDialog::UpdateSipLayout(int showHint) {
    if (!m_sipLayoutEnabled || !m_menuBar.m_hWnd) return S_FALSE;
    const DWORD style = m_hWnd ? static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)) : 0;
    if (!style) return S_FALSE;

    // The shell calls below move windows and broadcast setting changes, which
    // would bring us back here.
    DisabledForScope reentry(m_sipLayoutEnabled);
    const bool visible = (style & WS_VISIBLE) != 0;
    // A hidden window with an explicit hint stops here, before the panel is touched.
    if (showHint != kSipFollowPanel && !visible) return S_OK;

    SIPINFO sip = {};
    sip.cbSize = sizeof(sip);
    if (!SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0)) return HResultFromLastError();

    RECT window = {};
    if (!::GetWindowRect(m_hWnd, &window)) return S_FALSE;
    // Full screen means the window rectangle equals the screen exactly, for example 0,0,240,320 on
    // a 240 by 320 screen.
    const bool fullScreen = window.left == 0 && window.top == 0 && window.right == ::GetSystemMetrics(SM_CXSCREEN) &&
                            window.bottom == ::GetSystemMetrics(SM_CYSCREEN);

    const bool panelUp = (sip.fdwFlags & SIPF_ON) != 0;
    bool wanted;
    // Traced: when not full screen, the hint always becomes kSipUp, so the menu bar shows. When
    // full screen and the panel is not wanted, it becomes kSipDown.
    if (showHint == kSipFollowPanel) {
        showHint = panelUp ? kSipUp : kSipDown;
        wanted = panelUp;
    } else {
        wanted = showHint != kSipDown;
    }
    if (!fullScreen) showHint = kSipUp;
    else if (!wanted) showHint = kSipDown;

    // The menu bar is shown or hidden only when its visibility differs, and the hint goes straight
    // on as the show command.
    if (HasStyle(m_menuBar.m_hWnd, WS_VISIBLE) != (showHint != kSipDown)) m_menuBar.ShowWindow(showHint);

    if (!visible) return S_OK;
    if (fullScreen)
        SHFullScreen(m_hWnd, SHFS_HIDETASKBAR | SHFS_HIDESTARTICON | (wanted ? SHFS_SHOWSIPBUTTON : SHFS_HIDESIPBUTTON));
    // The panel is set only when its state differs from the wanted one. Turning it off writes 0,
    // which clears all of its flags.
    if (panelUp != wanted) {
        sip.fdwFlags = (wanted && showHint != kSipDown) ? (sip.fdwFlags | SIPF_ON) : 0;
        if (!SHSipInfo(SPI_SETSIPINFO, 0, &sip, 0)) return HResultFromLastError();
    }
    return S_OK;
}

void CDHtmlDialog::OnSize(UINT type, int cx, int cy) {
    // ModifyStyle answers nonzero only when it removed the scroll style. This call then returns
    // without resizing and leaves the sizing to a later size message.
    if (ModifyStyle(WS_VSCROLL, 0, SWP_FRAMECHANGED)) return;
    CDialog::OnSize(type, cx, cy);
    // The view host follows the client size only while the view is not attached.
    if (!m_viewAttached && m_viewHost.m_hWnd) m_viewHost.MoveWindow(0, 0, cx, cy, TRUE);
}

void CDHtmlDialog::OnWindowPosChanged(WINDOWPOS* position) {
    CDialog::OnWindowPosChanged(position);
    // Every move or resize re-evaluates the panel and the menu bar.
    UpdateSipLayout(kSipFollowPanel);
}

void CDHtmlDialog::OnSettingChange(UINT flags, LPCTSTR section) {
    // Full-screen dialogs get CDialog's handling. Others skip CDialog, and only a panel change
    // leads to a new layout.
    if (m_bFullScreen) {
        CDialog::OnSettingChange(flags, section);
        return;
    }
    CWnd::OnSettingChange(flags, section);
    if (flags == SPI_SETSIPINFO) UpdateSipLayout(kSipFollowPanel);
}

void CDHtmlDialog::OnActivate(UINT state, CWnd* other, BOOL minimized) {
    if (m_bFullScreen) CDialog::OnActivate(state, other, minimized);
    else CWnd::OnActivate(state, other, minimized);
}

// The dialog is centred on alternateOwner if given, else on the parent (for a child) or the owner,
// which may name another window through WM_QUERYCENTERWND.
void CDHtmlDialog::CenterOnOwner(CWnd* alternateOwner) {
    const DWORD style = GetStyle();
    const bool child = (style & WS_CHILD) != 0;
    HWND parent = child ? ::GetParent(m_hWnd) : nullptr;

    HWND centre = alternateOwner ? alternateOwner->GetSafeHwnd() : nullptr;
    if (!alternateOwner) {
        centre = child ? parent : ::GetWindow(m_hWnd, GW_OWNER);
        if (centre) {
            HWND answer = reinterpret_cast<HWND>(::SendMessageW(centre, WM_QUERYCENTERWND, 0, 0));
            if (answer) centre = answer;
        }
    }

    RECT dialog = {};
    GetWindowRect(&dialog);
    RECT area = {};
    RECT centreRect = {};
    // For a child, the dialog, the area and the centre rectangle are all mapped into the parent's
    // client coordinates.
    if (child) {
        // Everything in the parent's client coordinates.
        ::GetClientRect(parent, &area);
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&dialog), 2);
        centreRect = area;
        if (centre && ::GetClientRect(centre, &centreRect))
            ::MapWindowPoints(centre, parent, reinterpret_cast<POINT*>(&centreRect), 2);
    } else {
        // An invisible owner is ignored, and the whole screen is used as both area and centre.
        if (centre && !HasStyle(centre, WS_VISIBLE)) centre = nullptr;
        ::SetRect(&area, 0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
        centreRect = area;
        if (centre && !::GetWindowRect(centre, &centreRect)) centreRect = area;
    }

    const int width = dialog.right - dialog.left;
    const int height = dialog.bottom - dialog.top;
    // Worked example: centre rectangle 0 to 240 and width 200 give left = 120 - 100 = 20. The
    // results are then clamped into the area.
    int left = (centreRect.left + centreRect.right) / 2 - width / 2;
    int top = (centreRect.top + centreRect.bottom) / 2 - height / 2;
    if (left + width > area.right) left = area.right - width;
    if (left < area.left) left = area.left;
    if (top + height > area.bottom) top = area.bottom - height;
    // A full-screen dialog on Pocket PC or Smartphone keeps its current top; elsewhere the top is
    // clamped.
    if ((CeIsPocketPC() || CeIsSmartphone()) && m_bFullScreen) top = dialog.top;
    else if (top < area.top) top = area.top;
    // SWP_NOSIZE makes the -1 sizes ignored.
    SetWindowPos(nullptr, left, top, -1, -1, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---------------------------------------------------------------------------
// The dialog's menu bar: empty and hidden; the dialog's wrapper owns it.

HRESULT CDHtmlDialog::CreateMenuBar(CWnd* parent) {
    // Any earlier bar is destroyed first, so the wrapper holds at most one.
    DestroyMenuBar();
    SHMENUBARINFO info = {};
    info.cbSize = sizeof(info);
    info.hwndParent = parent->GetSafeHwnd();
    info.dwFlags = SHCMBF_EMPTYBAR | SHCMBF_HIDDEN;
    if (!SHCreateMenuBar(&info)) return HResultFromLastError();
    // A menu bar that the wrapper could not take would be left to nobody.
    if (!m_menuBar.SubclassWindow(info.hwndMB)) {
        const HRESULT hr = HResultFromLastError();
        if (info.hwndMB) ::DestroyWindow(info.hwndMB);
        return hr;
    }
    return S_OK;
}

HRESULT CDHtmlDialog::DestroyMenuBar() {
    if (!m_menuBar.m_hWnd) return S_FALSE;
    // The window is unsubclassed before it is destroyed, so the wrapper holds no handle
    // afterwards.
    HWND menuBar = m_menuBar.UnsubclassWindow();
    if (!::DestroyWindow(menuBar)) return HResultFromLastError();
    return S_OK;
}
