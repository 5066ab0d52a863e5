// The boundaries where a caller outside our code calls into it: a method of a
// COM object (or a callback of the platform) and a window procedure. No
// exception leaves either; a catch at the boundary turns it into the result
// the contract asks for. Win32 and COM only, so that every layer can use it,
// the stand-ins under platform/ included.
//
// Which exceptions a layer throws, and what each becomes, is the layer's own
// business: the boundaries take it as a class of static functions (an
// "exceptions" class), each called inside a catch block, where it rethrows
// (`throw;`) to see what is in flight and must let nothing out again:
//   static HRESULT ComResult(REFIID iid, HRESULT otherwise) noexcept;
//       the result of a COM method for the exception in flight (with error
//       information for `iid` when the layer keeps it), `otherwise` for an
//       exception the layer does not know;
//   static void Discard() noexcept;
//       frees what the exception in flight owns (an exception thrown as a
//       pointer), for a boundary that answers one result whatever was thrown;
//   static void OnWindowProcedureFailure(HWND window, UINT message) noexcept;
//       what the layer does about the exception in flight before the window
//       procedure answers FailedMessageResult (tells the person, ...).
// A boundary calls only its own function: a class defines those of the
// boundaries its layer uses.
// StandardExceptions below is the one for code that throws nothing but the
// standard library's exceptions; the class library's is beside its bridges
// (bridges/ComBoundary.h), which also names the system's short forms.
//
// Trap: an exception thrown as a pointer is leaked by an exceptions class
// that does not know its type, so a layer uses its own class, never a lower
// layer's.
#pragma once

#include <windows.h>

#include <new>
#include <type_traits>

#include "base/HResult.h"

namespace boundary_detail {
// Runs `body`: an HRESULT it returns is answered as it is; a body that
// returns nothing answers S_OK.
template <class F>
HRESULT RunComBody(F& body) {
    if constexpr (std::is_void<decltype(body())>::value) {
        body();
        return S_OK;
    } else {
        return ::hresult_detail::Checked(body());
    }
}
}  // namespace boundary_detail

// The standard library's exceptions: an allocation failure is E_OUTOFMEMORY,
// anything else the caller's `otherwise`. No error information, no report.
struct StandardExceptions {
    static HRESULT ComResult(REFIID, HRESULT otherwise) noexcept {
        try {
            throw;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return otherwise;
        }
    }
    static void Discard() noexcept {}
    static void OnWindowProcedureFailure(HWND, UINT) noexcept {}
};

// Runs `body` (returning an HRESULT or nothing) at the boundary of a COM
// method of `iid`: an exception becomes TExceptions::ComResult(iid,
// otherwise).
template <class TExceptions, class F>
HRESULT ComBoundaryOf(REFIID iid, F&& body, HRESULT otherwise = E_FAIL) noexcept {
    try {
        return boundary_detail::RunComBody(body);
    } catch (...) {
        return TExceptions::ComResult(iid, otherwise);
    }
}

// Runs `body` (returning an HRESULT or nothing); any exception becomes
// `failure`, with no error information. For callers whose contract has one
// answer for every failure (an event handler's DISP_E_EXCEPTION, a string
// builder's E_OUTOFMEMORY).
template <class TExceptions, class F>
HRESULT ComBoundaryAsOf(HRESULT failure, F&& body) noexcept {
    try {
        return boundary_detail::RunComBody(body);
    } catch (...) {
        TExceptions::Discard();
        return ::hresult_detail::Checked(failure);
    }
}

// What a window procedure answers for a message whose handling failed:
// -1 for WM_CREATE (the window is not made), else 0.
constexpr LRESULT FailedMessageResult(UINT message) noexcept { return message == WM_CREATE ? -1 : 0; }

// Runs `body` (returning the message's LRESULT) at the boundary of a window
// procedure: after TExceptions::OnWindowProcedureFailure the message
// answers FailedMessageResult.
template <class TExceptions, class F>
LRESULT WindowProcedureBoundaryOf(HWND window, UINT message, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        TExceptions::OnWindowProcedureFailure(window, message);
        return FailedMessageResult(message);
    }
}
