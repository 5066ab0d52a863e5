// The top-most band: putting a window (with the windows it owns) into it or
// out of it, and listing the top-level windows.
// Trap: some window systems leave a window behind its owned windows, outside
// the band, or keep an owned window above its owner; the placement is then
// finished window by window (see FinishTopMostPlacement).
#include "framework/WindowAttributesInternal.h"
#include "bridges/ComBoundary.h"

#include <new>
#include <utility>
#include <vector>

using namespace window_attributes_detail;

namespace {

struct EnumeratedWindows {
    std::vector<HWND> windows;
    bool outOfMemory = false;
};

// No exception may cross the system's enumeration: a list that cannot grow
// ends it.
BOOL CALLBACK CollectWindow(HWND window, LPARAM data) {
    auto* collected = reinterpret_cast<EnumeratedWindows*>(data);
    if (SUCCEEDED(ComBoundaryAs(E_OUTOFMEMORY, [&] { collected->windows.push_back(window); }))) return TRUE;
    collected->outOfMemory = true;
    return FALSE;
}

}  // namespace

HRESULT ListTopLevelWindows(std::vector<HWND>& windows) {
    windows.clear();
    EnumeratedWindows all;
    if (!::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all)))
        return all.outOfMemory ? E_OUTOFMEMORY : HResultFromLastError();
    windows = std::move(all.windows);
    return S_OK;
}

namespace {
bool InTopMostBand(HWND window, BOOL on) {
    return ((::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0) == (on != FALSE);
}

// The top-level windows `window` owns; false when they cannot be listed.
bool ListOwnedWindows(HWND window, std::vector<HWND>& owned) {
    owned.clear();
    std::vector<HWND> all;
    if (FAILED(ListTopLevelWindows(all))) return false;
    return SUCCEEDED(ComBoundaryAs(E_OUTOFMEMORY, [&] {
        for (HWND w : all)
            if (::GetWindow(w, GW_OWNER) == window) owned.push_back(w);
    }));
}

// The window and the windows it owns are all in the asked band.
bool AllInTopMostBand(HWND window, const std::vector<HWND>& owned, BOOL on) {
    if (!InTopMostBand(window, on)) return false;
    for (HWND w : owned)
        if (!InTopMostBand(w, on)) return false;
    return true;
}

// The window and every window it owns are outside the top-most band.
bool IsOutsideTopMostBand(HWND window) {
    if (!InTopMostBand(window, FALSE)) return false;
    std::vector<HWND> owned;
    return ListOwnedWindows(window, owned) && AllInTopMostBand(window, owned, FALSE);
}

// Some window systems move a window's owned windows into the asked band
// first and then leave the window itself behind them, outside it (a dialog
// that owns its menu bar never becomes top-most), and keep a window that has
// an owner of its own right above that owner, so that it cannot leave the
// band while it sits between the two. The owned windows and the window's own
// owner are let go for the moment, each window is placed on its own, and the
// owners are given back; nothing changes where the first placement did its
// job.
void FinishTopMostPlacement(HWND window, BOOL on) {
    std::vector<HWND> owned;
    if (!ListOwnedWindows(window, owned)) return;
    if (AllInTopMostBand(window, owned, on)) return;
    HWND after = on ? HWND_TOPMOST : HWND_NOTOPMOST;
    const UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
    HWND owner = ::GetWindow(window, GW_OWNER);
    for (HWND w : owned) ::SetWindowLongPtrW(w, GWLP_HWNDPARENT, 0);
    if (owner) ::SetWindowLongPtrW(window, GWLP_HWNDPARENT, 0);
    ::SetWindowPos(window, after, 0, 0, 0, 0, flags);
    if (owner) ::SetWindowLongPtrW(window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    for (HWND w : owned) ::SetWindowPos(w, after, 0, 0, 0, 0, flags);
    for (HWND w : owned) ::SetWindowLongPtrW(w, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(window));
}
}  // namespace

void WindowProperties::SetIsAlwaysOnTop(BOOL on) {
    if (IsWindowCreated()) {
        // Leaving the band is nothing for a window outside it (and its owned
        // windows); entering it also raises the window inside the band.
        if (!on && IsOutsideTopMostBand(m_window)) return;
        if (!::SetWindowPos(m_window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE))
            ThrowLastError();
        FinishTopMostPlacement(m_window, on);
        return;
    }
    GetPendingAttributes().SetIsAlwaysOnTop(on);
}

LONG WindowProperties::GetIsAlwaysOnTop() {
    return IsWindowCreated() ? LiveStyleBits(m_window, 0, WS_EX_TOPMOST) : GetPendingAttributes().GetIsAlwaysOnTop();
}
