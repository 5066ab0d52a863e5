// The boundary of a COM method or callback: no exception leaves it. Every
// place where the system's code is called by a COM client (a method of one of
// its objects, an event handler reached through Invoke, a callback of the
// platform) runs its body through one of these, so that an exception of the
// class library, a standard allocation failure or any other exception ends
// as the result the method's contract asks for.
//
// The body returns an HRESULT (answered as it is when nothing is thrown) or
// nothing (then S_OK). A thrown CException* is deleted here.
#pragma once

#include <afx.h>

#include <new>
#include <type_traits>
#include <utility>

#include "base/ComHelpers.h"

namespace com_boundary_detail {
template <class F>
HRESULT Run(F& body) {
    if constexpr (std::is_void<decltype(body())>::value) {
        body();
        return S_OK;
    } else {
        return ::hresult_detail::Checked(body());
    }
}
}  // namespace com_boundary_detail

// Runs `body`; an exception becomes a failed result with error information
// for `iid` installed for the thread (ExceptionToHResult): an exception of
// the class library its own result, a standard allocation failure
// E_OUTOFMEMORY, any other exception `otherwise` (without error information).
template <class F>
HRESULT ComBoundary(REFIID iid, F&& body, HRESULT otherwise = E_FAIL) noexcept {
    try {
        return com_boundary_detail::Run(body);
    } catch (CException* e) {
        const HRESULT hr = ExceptionToHResult(e, iid);
        e->Delete();
        return hr;
    } catch (const std::bad_alloc&) {
        CMemoryException memory;
        return ExceptionToHResult(&memory, iid);
    } catch (...) {
        return otherwise;
    }
}

// Runs `body`; any exception becomes `failure`, with no error information.
// For callers whose contract has one answer for every failure (an event
// handler's DISP_E_EXCEPTION, a string builder's E_OUTOFMEMORY).
template <class F>
HRESULT ComBoundaryAs(HRESULT failure, F&& body) noexcept {
    try {
        return com_boundary_detail::Run(body);
    } catch (CException* e) {
        e->Delete();
        return failure;
    } catch (...) {
        return failure;
    }
}
