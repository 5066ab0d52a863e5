// Reading a window's style word.
#pragma once

#include <windows.h>

// Whether any bit of `style` is set in the window's style word (a window that
// is gone has none).
inline bool HasStyle(HWND window, DWORD style) noexcept {
    return (static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE)) & style) != 0;
}
