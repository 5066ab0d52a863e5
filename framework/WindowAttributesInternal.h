// What the files of the window functions share and nobody else sees.
// Every helper here throws the class library's exceptions, as the public
// functions of framework/WindowAttributes.h do (a failed system call through
// ThrowLastError of bridges/ComHelpers.h).
#pragma once

#include "framework/WindowAttributes.h"

#include "bridges/ComHelpers.h"
#include "base/HResult.h"

namespace window_attributes_detail {

// The window's rectangle on the screen.
RECT WindowRect(HWND window);

// Moves and repaints the window, unless it is already at `rect`.
void MoveAndPaint(HWND window, const RECT& rect);

// The bits of the two masks that are set in the window's style words.
LONG LiveStyleBits(HWND window, DWORD styleMask, DWORD exMask);

// Adds (or deletes) the window's task-bar button; COM is set up for the
// thread on first use.
void ChangeTaskbarButton(HWND window, bool add);

}  // namespace window_attributes_detail
