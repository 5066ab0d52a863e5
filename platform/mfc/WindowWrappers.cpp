// Thin wrappers of user32 calls on the wrapper's window, the control-container
// hooks and the Done button. A wrapper without a window passes a null handle
// on, as the platform call would get it; nothing here owns anything.
#include "WindowInternals.h"

#include <aygshell.h>

#include <string>

// Returns FALSE for every property, so no ambient value is supplied from here.
BOOL CWnd::OnAmbientProperty(COleControlSite*, DISPID, VARIANT*) { return FALSE; }

// Creates no site; the out pointer is cleared first, so a caller that reads it after FALSE sees
// null rather than an old value.
BOOL CWnd::CreateControlSite(COleControlContainer*, COleControlSite** ppSite, UINT, REFCLSID) {
    if (ppSite) *ppSite = nullptr;
    return FALSE;
}

// With no control site the answer is null; otherwise the site's object pointer is handed out by a
// cast, with no AddRef call made here.
LPUNKNOWN CWnd::GetControlUnknown() {
    return m_pCtrlSite ? reinterpret_cast<LPUNKNOWN>(m_pCtrlSite->m_pObject) : nullptr;
}

// m_bDoneButton is set only when both bEnable and bPocketPC hold. The shell call is made only for
// bPocketPC and only once a window exists, so a call before creation just records the flag.
void CWnd::ApplyDoneButton(BOOL bEnable, BOOL bPocketPC) {
    m_bDoneButton = bEnable && bPocketPC;
    if (bPocketPC && m_hWnd) SHDoneButton(m_hWnd, bEnable ? SHDB_SHOW : SHDB_HIDE);
}

// Without a window the null handle makes GetWindowLongW fail and return 0, so the style reads as
// no bits set.
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }

namespace {
// Shared by ModifyStyle and ModifyStyleEx. It clears `remove` before adding `add`, so a bit in
// both ends up set. Example: style 0x0F, remove 0x03, add 0x01 gives (0x0F & ~0x03) | 0x01 = 0x0D.
BOOL ModifyLong(HWND hWnd, int index, DWORD remove, DWORD add, UINT flags) {
    if (!hWnd) return FALSE;
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(hWnd, index));
    const DWORD changed = (style & ~remove) | add;
    // An unchanged value returns FALSE without writing or repositioning, so FALSE also means there
    // was nothing to change.
    if (style == changed) return FALSE;
    ::SetWindowLongW(hWnd, index, static_cast<LONG>(changed));
    // The fixed flags keep size, position, Z order and activation, so the call applies only what
    // `flags` adds, such as SWP_FRAMECHANGED. Zero skips the call.
    if (flags)
        ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}
}  // namespace

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    return ModifyLong(m_hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    return ModifyLong(m_hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
}

// Each result goes through FromHandle, so a window with no permanent wrapper comes back as a
// temporary wrapper, which is kept until the process ends.
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

// Climbs parents while WS_CHILD is set, and the first window without it is the answer. A window
// that is not a child returns its own wrapper.
CWnd* CWnd::GetTopLevelParent() const {
    HWND hWnd = m_hWnd;
    while (hWnd && (::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD)) hWnd = ::GetParent(hWnd);
    return FromHandle(hWnd);
}

BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    return ::SetWindowPos(m_hWnd, pWndInsertAfter->GetSafeHwnd(), x, y, cx, cy, nFlags);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

// Turns edges into a size: left 10 and right 110 give a width of 100.
void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
}

void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
void CWnd::ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
// A RECT is laid out as two POINTs, so mapping two points converts both corners in one call.
void CWnd::ScreenToClient(LPRECT lpRect) const { ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(lpRect), 2); }
void CWnd::ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
void CWnd::ClientToScreen(LPRECT lpRect) const { ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(lpRect), 2); }

// Centres on the alternate owner when one is given, otherwise on the parent of a child or the
// owner of a top-level window.
void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    const DWORD style = GetStyle();
    HWND center = pAlternateOwner->GetSafeHwnd();
    if (!center) center = (style & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
    CRect window;
    GetWindowRect(&window);
    CRect area;
    CRect centerRect;
    // A child is kept inside its parent's client area and centred on the centre window's client
    // rectangle mapped into parent coordinates. A top-level window is kept inside the work area.
    if (style & WS_CHILD) {
        HWND parent = ::GetParent(m_hWnd);
        ::GetClientRect(parent, &area);
        ::GetClientRect(center, &centerRect);
        ::MapWindowPoints(center, parent, reinterpret_cast<LPPOINT>(&centerRect), 2);
    } else {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        // A missing, hidden or minimised centre window falls back to the work area itself.
        if (center && ::IsWindowVisible(center) && !::IsIconic(center))
            ::GetWindowRect(center, &centerRect);
        else
            centerRect = area;
    }
    // Example: a centre rectangle spanning 0 to 800 and a window 300 wide give left = 400 - 150 =
    // 250.
    int left = (centerRect.left + centerRect.right) / 2 - window.Width() / 2;
    int top = (centerRect.top + centerRect.bottom) / 2 - window.Height() / 2;
    // Right and bottom are clamped before left and top, so a window larger than the area ends
    // flush with the area's left or top edge. Example: area 0 to 200 and width 300 give -100,
    // which becomes 0.
    if (left + window.Width() > area.right) left = area.right - window.Width();
    if (left < area.left) left = area.left;
    if (top + window.Height() > area.bottom) top = area.bottom - window.Height();
    if (top < area.top) top = area.top;
    ::SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
void CWnd::SetWindowText(LPCTSTR lpszString) { ::SetWindowTextW(m_hWnd, lpszString); }

// Reads the length first and sizes the buffer one larger for the terminator. The string is then
// cut to the count actually copied, because the reported length may exceed the text. A read of 0
// or less gives an empty string.
void CWnd::GetWindowText(CString& rString) const {
    const int length = ::GetWindowTextLengthW(m_hWnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(m_hWnd, &text[0], length + 1);
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    rString = text.c_str();
}

int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }

// Returns the icon previously set for that size, as WM_SETICON answers, or null.
HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        ::SendMessageW(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

// Returns the wrapper of the window that had the focus before this call.
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
void CWnd::BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate, HRGN hrgnUpdate, UINT flags) {
    return ::RedrawWindow(m_hWnd, lpRectUpdate, hrgnUpdate, flags);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }

// A null caption is replaced by the application name. The box goes through AfxShowMessageBox, so
// an installed handler sees it instead of the system.
int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType) {
    return AfxShowMessageBox(m_hWnd, lpszText, lpszCaption ? lpszCaption : AfxGetAppName(), nType);
}
