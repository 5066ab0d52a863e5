// Full screen, the input panel's work area, the client size and the position.
// Traps: leaving full screen returns to the input panel's work area (with the
// client size asked for, in one move, when one is given); a shell that
// cannot answer leaves the work area as the system gave it; the shell is told
// even when the window is already in place.
#include "framework/WindowAttributesInternal.h"

#include <aygshell.h>
#include <wince.h>

using namespace window_attributes_detail;

namespace window_attributes_detail {

RECT WindowRect(HWND window) {
    RECT rect;
    if (!::GetWindowRect(window, &rect)) ThrowLastError();
    return rect;
}

// A window already at the rectangle is left alone: a move to where it is
// changes nothing on screen but costs a round trip to the window system.
void MoveAndPaint(HWND window, const RECT& rect) {
    const RECT current = WindowRect(window);
    if (::EqualRect(&current, &rect)) return;
    if (!::MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE))
        ThrowLastError();
}

}  // namespace window_attributes_detail

void GetSipWorkArea(HWND, RECT& area) {
    if (!::CeSystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0)) ThrowLastError();
    // A shell that cannot answer leaves the work area as the system gave it.
    SIPINFO panel = {};
    panel.cbSize = sizeof(panel);
    if (::SHSipInfo(SPI_GETSIPINFO, 0, &panel, 0)) area.bottom = panel.rcSipRect.bottom;
}

BOOL SetFullScreen(HWND window, bool on, const SIZE* clientSize) {
    RECT target;
    if (on) {
        target = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    } else {
        GetSipWorkArea(window, target);
    }
    const RECT current = WindowRect(window);
    if (!on && clientSize) {
        RECT client;
        if (!::GetClientRect(window, &client)) ThrowLastError();
        target.right = target.left + (current.right - current.left) - (client.right - client.left) + clientSize->cx;
        target.bottom = target.top + (current.bottom - current.top) - (client.bottom - client.top) + clientSize->cy;
    }
    if (!::EqualRect(&current, &target)) {
        if (!::SetWindowPos(window, nullptr, target.left, target.top, target.right - target.left,
                            target.bottom - target.top, SWP_NOZORDER | SWP_NOOWNERZORDER)) {
            ThrowLastError();
        }
    }
    return ::SHFullScreen(window, on ? SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON
                                     : SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON);
}

bool IsFullScreenRect(const RECT& rect) noexcept {
    return rect.left == 0 && rect.top == 0 && rect.right - rect.left == ::GetSystemMetrics(SM_CXSCREEN) &&
           rect.bottom - rect.top == ::GetSystemMetrics(SM_CYSCREEN);
}

bool IsFullScreen(HWND window) { return IsFullScreenRect(WindowRect(window)); }

void ResizeClientArea(HWND window, SIZE size) {
    RECT rect = WindowRect(window);
    RECT client;
    if (!::GetClientRect(window, &client)) ThrowLastError();
    rect.right += size.cx - (client.right - client.left);
    rect.bottom += size.cy - (client.bottom - client.top);
    MoveAndPaint(window, rect);
}

void MoveWindowTo(HWND window, POINT point) {
    RECT rect = WindowRect(window);
    ::OffsetRect(&rect, point.x - rect.left, point.y - rect.top);
    MoveAndPaint(window, rect);
}
