// What the files of the windowing part share and nobody else sees: the handle
// maps with their lock, the window-procedure boundary, the wait-cursor count
// and the pre-translation walk used by both message loops.
//
// Traps: the maps are created on first use and never destroyed, because static
// wrappers (the special insert-after windows, an application object) are
// destroyed after any ordinary static; every lookup and change of a map holds
// its lock, and no user code runs while it is held (a handler may create or
// destroy windows, which takes the lock again).
#pragma once

#include "afxwin.h"

#include "base/Boundary.h"
#include "base/Locks.h"

#include <unordered_map>
#include <utility>

namespace afx_internal {

// The permanent map (one wrapper per window, for the process) and the
// temporary wrappers of FromHandle (kept until the process ends: a caller may
// hold one for as long as it likes, and a handle has at most one).
struct HandleMaps {
    SRWLOCK lock = SRWLOCK_INIT;
    std::unordered_map<HWND, CWnd*> permanent;
    std::unordered_map<HWND, CWnd*> temporary;
    std::unordered_map<HDC, CDC*> temporaryDCs;
};

HandleMaps& Maps();

// The map lock's scopes.
using ::ExclusiveLock;
using ::SharedLock;

// HWND_TOP, HWND_BOTTOM, HWND_TOPMOST and HWND_NOTOPMOST: values, not windows.
inline bool IsSpecialInsertAfter(HWND h) {
    return h == HWND_TOP || h == HWND_BOTTOM || h == HWND_TOPMOST || h == HWND_NOTOPMOST;
}

// Reports an exception that reached a window procedure (a CUserException
// silently); a failed WM_PAINT validates the window, so that the paint is not
// asked for again at once. Does not delete `e`.
void ProcessWndProcException(CException* e, HWND hWnd, UINT message);

// The message box of an exception that is no class-library exception.
void ReportUnexpected();

// The exceptions of the class library's window procedures, for
// base/Boundary.h: a class-library exception is reported (ProcessWndProcException)
// and deleted, bad_alloc is reported as a memory exception, anything else as
// unexpected.
struct WindowProcedureExceptions {
    static void OnWindowProcedureFailure(HWND hWnd, UINT message) noexcept;
};

// Runs `f` at the boundary of a window procedure: no exception leaves it;
// the message then answers its failure result (FailedMessageResult: -1 for
// WM_CREATE, else 0).
template <class F>
LRESULT CallAtWndProcBoundary(HWND hWnd, UINT message, F&& f) noexcept {
    return WindowProcedureBoundaryOf<WindowProcedureExceptions>(hWnd, message, std::forward<F>(f));
}

// The wait cursor without an application object (also CWinApp's default).
void DefaultDoWaitCursor(int nCode);

// Gives the message to PreTranslateMessage of the wrappers from its window up
// to `top`; TRUE when one of them took it. Runs user code: may throw.
BOOL PreTranslateUpTo(HWND top, MSG* msg);

}  // namespace afx_internal
