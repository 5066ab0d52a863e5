// The style words: reading and writing GWL_STYLE and GWL_EXSTYLE with their
// failures told apart from a word that is 0, and keeping the client area in
// place when the frame changes.
// Traps: the system answers 0 both for a failure and for a word of 0, so the
// last error is cleared before each call; the maximise box joins the style
// word only after the frame has been recomputed; a failed write of the
// extended word puts the style word back.
#include "framework/WindowAttributesInternal.h"

#include "base/TargetPlatform.h"

using namespace window_attributes_detail;

namespace {

// One style word, read with the last error cleared first: a 0 is a failure
// only when the system says so.
DWORD ReadStyleWord(HWND window, int index) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD value = static_cast<DWORD>(::GetWindowLongW(window, index));
    if (value == 0 && ::GetLastError() != ERROR_SUCCESS) ThrowLastError();
    return value;
}

// Writes one style word and returns the previous one. The write answers 0
// both on failure and for a previous word of 0: it failed when the system
// set a last error, or when the word read just before it was not 0 (then
// E_FAIL when no error was left).
DWORD WriteStyleWord(HWND window, int index, DWORD value) {
    const DWORD known = ReadStyleWord(window, index);
    ::SetLastError(ERROR_SUCCESS);
    const DWORD previous = static_cast<DWORD>(::SetWindowLongW(window, index, static_cast<LONG>(value)));
    if (previous == 0 && (::GetLastError() != ERROR_SUCCESS || known != 0)) ThrowLastError();
    return previous;
}

// Writes the words asked for; the rest of SetWindowStyles. The client area
// is kept against the words as they were before any write (the system
// adjusts the extended word when the style changes).
void WriteStyles(HWND window, DWORD style, bool writeStyle, DWORD exStyle, bool writeEx, bool keepClientArea) {
    if (!writeStyle && !writeEx) return;

    DWORD previousStyle = 0, previousEx = 0;
    GetWindowStyles(window, previousStyle, previousEx);

    DWORD replacedStyle = 0;
    if (writeStyle) replacedStyle = WriteStyleWord(window, GWL_STYLE, style & ~WS_MAXIMIZEBOX);
    if (writeEx) {
        try {
            WriteStyleWord(window, GWL_EXSTYLE, exStyle);
        } catch (CException*) {
            if (writeStyle) ::SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(replacedStyle));
            throw;
        }
    }

    // The frame is recomputed only on a position change.
    if (!::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                        SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOOWNERZORDER)) {
        ThrowLastError();
    }
    if (writeStyle && (style & WS_MAXIMIZEBOX)) WriteStyleWord(window, GWL_STYLE, style);

    if (keepClientArea) {
        KeepClientArea(window, previousStyle, writeStyle ? style : previousStyle, previousEx,
                       writeEx ? exStyle : previousEx);
    }
}

}  // namespace

void GetWindowStyles(HWND window, DWORD& style, DWORD& exStyle) {
    ::SetLastError(ERROR_SUCCESS);
    style = static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE));
    if (::GetLastError() != ERROR_SUCCESS) {
        style = static_cast<DWORD>(-1);
        ThrowLastError();
    }
    ::SetLastError(ERROR_SUCCESS);
    exStyle = static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE));
    if (::GetLastError() != ERROR_SUCCESS) {
        exStyle = static_cast<DWORD>(-1);
        ThrowLastError();
    }
}

void SetWindowStyles(HWND window, DWORD style, DWORD exStyle, bool keepClientArea) {
    WriteStyles(window, style, style != 0, exStyle, exStyle != 0, keepClientArea);
}

void ModifyWindowStyles(HWND window, DWORD add, DWORD remove, DWORD addEx, DWORD removeEx) {
    const DWORD oldStyle = ReadStyleWord(window, GWL_STYLE);
    const DWORD newStyle = add | (oldStyle & ~remove);
    const DWORD oldEx = ReadStyleWord(window, GWL_EXSTYLE);
    const DWORD newEx = addEx | (oldEx & ~removeEx);
    if (newStyle == oldStyle && newEx == oldEx) return;

    // A word that becomes 0 is written as well; only a word that is and stays
    // 0 is left alone.
    WriteStyles(window, newStyle, newStyle != 0 || oldStyle != 0, newEx, newEx != 0 || oldEx != 0, false);
    KeepClientArea(window, oldStyle, newStyle, oldEx, newEx);

    if (TargetPlatform::kTaskbarButtonFollowsAppWindow && ((addEx | removeEx) & WS_EX_APPWINDOW)) {
        ChangeTaskbarButton(window, (addEx & WS_EX_APPWINDOW) != 0);
    }
}

void KeepClientArea(HWND window, DWORD oldStyle, DWORD newStyle, DWORD oldExStyle, DWORD newExStyle) {
    RECT rect = WindowRect(window);
    if (IsFullScreenRect(rect)) return;

    RECT oldFrame = {0, 0, 0, 0};
    RECT newFrame = {0, 0, 0, 0};
    if (!::AdjustWindowRectEx(&oldFrame, oldStyle, FALSE, oldExStyle)) ThrowLastError();
    if (!::AdjustWindowRectEx(&newFrame, newStyle, FALSE, newExStyle)) ThrowLastError();
    rect.left += newFrame.left - oldFrame.left;
    rect.top += newFrame.top - oldFrame.top;
    rect.right += newFrame.right - oldFrame.right;
    rect.bottom += newFrame.bottom - oldFrame.bottom;
    if (rect.top < 0) {
        rect.bottom -= rect.top;
        rect.top = 0;
    }
    if (rect.left < 0) {
        rect.right -= rect.left;
        rect.left = 0;
    }
    MoveAndPaint(window, rect);
    ::UpdateWindow(window);
}
