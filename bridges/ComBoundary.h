// The boundary of the system's COM methods and callbacks: base/Boundary.h
// with the class library's exceptions. Every place where the system's code
// is called by a COM client (a method of one of its objects, an event handler
// reached through Invoke, a callback of the platform) runs its body through
// ComBoundary or ComBoundaryAs, so that an exception of the class library, a
// standard allocation failure or any other exception ends as the result the
// method's contract asks for.
//
// The body returns an HRESULT (answered as it is when nothing is thrown) or
// nothing (then S_OK). A thrown CException* is deleted here.
#pragma once

#include <afx.h>

#include <new>
#include <utility>

#include "base/Boundary.h"
#include "bridges/ComHelpers.h"

// The exceptions of the system's code (base/Boundary.h): the class
// library's, thrown as CException*, and the standard library's allocation
// failure.
struct ClassLibraryExceptions {
    // An exception of the class library is its own result
    // (ExceptionToHResult), a standard allocation failure E_OUTOFMEMORY, both
    // with error information for `iid` installed for the thread; anything
    // else is `otherwise`, without error information.
    static HRESULT ComResult(REFIID iid, HRESULT otherwise) noexcept {
        try {
            throw;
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
    // Deletes a class library's exception in flight.
    static void Discard() noexcept {
        try {
            throw;
        } catch (CException* e) {
            e->Delete();
        } catch (...) {
        }
    }
};

// Runs `body`; an exception becomes a failed result with error information
// for `iid` installed for the thread: an exception of the class library its
// own result, a standard allocation failure E_OUTOFMEMORY, any other
// exception `otherwise` (without error information).
template <class F>
HRESULT ComBoundary(REFIID iid, F&& body, HRESULT otherwise = E_FAIL) noexcept {
    return ComBoundaryOf<ClassLibraryExceptions>(iid, std::forward<F>(body), otherwise);
}

// Runs `body`; any exception becomes `failure`, with no error information.
// For callers whose contract has one answer for every failure (an event
// handler's DISP_E_EXCEPTION, a string builder's E_OUTOFMEMORY).
template <class F>
HRESULT ComBoundaryAs(HRESULT failure, F&& body) noexcept {
    return ComBoundaryAsOf<ClassLibraryExceptions>(failure, std::forward<F>(body));
}
