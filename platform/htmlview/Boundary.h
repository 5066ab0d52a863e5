// The control's two boundaries: where a COM client calls one of its objects,
// and where the system calls one of its window procedures. No exception
// leaves either; each turns one into the answer its contract asks for.
//
// The same contract as base's ComBoundary family and the class library's
// window-procedure boundary, without the class library: the control sees
// only Win32 and COM. Error information is not set (the control's callers
// read only the result).
#pragma once

#include "base/HResult.h"

#include <windows.h>

#include <new>
#include <type_traits>

namespace htmlview {

// Runs a COM method's body. It returns an HRESULT (answered as it is; a BOOL
// or DWORD does not compile) or nothing (S_OK). A failed allocation becomes
// E_OUTOFMEMORY, any other exception `otherwise`.
template <class Body>
HRESULT ComBoundary(Body&& body, HRESULT otherwise = E_FAIL) noexcept {
    try {
        if constexpr (std::is_void<decltype(body())>::value) {
            body();
            return S_OK;
        } else {
            return ::hresult_detail::Checked(body());
        }
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return otherwise;
    }
}

// What a message answers when its handling failed: WM_NCCREATE FALSE and
// WM_CREATE -1 (the window is destroyed and CreateWindow fails); WM_PAINT
// validates the window first, else the paint would come again at once,
// forever; any other message 0 (it did nothing: FALSE, null, 0).
inline LRESULT FailedMessageAnswer(HWND window, UINT message) noexcept {
    switch (message) {
    case WM_NCCREATE:
        return FALSE;
    case WM_CREATE:
        return -1;
    case WM_PAINT:
        ValidateRect(window, nullptr);
        return 0;
    default:
        return 0;
    }
}

// Runs a window procedure's handling of one message; an exception answers
// FailedMessageAnswer.
template <class Body>
LRESULT WindowProcBoundary(HWND window, UINT message, Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return FailedMessageAnswer(window, message);
    }
}

}  // namespace htmlview
