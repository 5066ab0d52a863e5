// Bridges between HRESULT results and the class library's exceptions (the
// throwing side of the failure helpers in base/HResult.h), and copy helpers
// between CString, BSTR and VARIANT.
#pragma once

#include <afx.h>
#include <atlbase.h>

#include <new>

#include "base/HResult.h"

// Throws a failed result as an exception and never returns. With a source
// that supports error information for the interface recorded in the
// thread's error information, and a non-empty description there, the
// exception is a COleDispatchException (code word: the low 16 bits of `hr`);
// otherwise a COleException carrying `hr`. The thread's error information is
// taken (cleared) whenever a source is given.
[[noreturn]] void ThrowComError(HRESULT hr, IUnknown* source = nullptr);

// The throwing twin of RETURN_IF_FAILED: throws a failed `hr` as
// ThrowComError(hr, source) does and returns otherwise. Only an HRESULT is
// accepted. `source` is read whether or not `hr` failed.
template <class T>
void ThrowIfFailed(T hr, IUnknown* source = nullptr) {
    if (FAILED(::hresult_detail::Checked(hr))) ThrowComError(hr, source);
}

// Runs `f` and answers what it answers; a standard allocation failure in it
// is thrown on as the class library's CMemoryException*, so that callers
// that catch the class library's exceptions see it too.
template <class F>
auto WithMemoryException(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        AfxThrowMemoryException();
    }
}

// Throws the thread's last error after a call that failed, converted by
// HResultFromLastError (never S_OK), as ThrowComError without a source does.
[[noreturn]] void ThrowLastError();

// The code word of the program's own refusals that carry a text, thrown as
// automation exceptions (AfxThrowOleDispatchException).
constexpr WORD kRefusalCode = 1001;

// Turns a caught exception into the HRESULT for a COM caller and installs
// error information (description: the exception's message, cut to 255
// characters; identifier: `iid`) for the thread. No exception gives E_FAIL.
// The exception is not deleted.
HRESULT ExceptionToHResult(const CException* e, REFIID iid) noexcept;

// Installs error information for the thread with `description` and the
// identifier `iid`; when it cannot be made, the thread's error information is
// left as it was.
void InstallErrorInfo(const wchar_t* description, REFIID iid) noexcept;

// The copies between CString and BSTR keep the whole length, NUL characters
// inside the text included.
// Copies the BSTR (NULL: empty) into `out`. S_OK or E_OUTOFMEMORY.
HRESULT BstrToString(CString& out, BSTR text) noexcept;
// Copies the zero-terminated text (NULL: empty) into `out`.
HRESULT TextToString(CString& out, const wchar_t* text) noexcept;
// BstrToString when `text` is not NULL, else TextToString with `fallback`.
HRESULT BstrOrTextToString(CString& out, BSTR text, const wchar_t* fallback) noexcept;
// A new BSTR (owned by the caller) with the string's characters, stored in
// *out also when allocation fails (then NULL, E_OUTOFMEMORY).
HRESULT StringToBstr(const CString& text, BSTR* out) noexcept;
// Replaces the holder's BSTR with a copy of `text`; on allocation failure the
// holder keeps its old BSTR.
HRESULT SetBstrText(CComBSTR& holder, const wchar_t* text) noexcept;
// Clears `value`, then makes it a VT_BSTR copy of `text`; on allocation
// failure it stays VT_EMPTY.
HRESULT SetVariantText(VARIANT& value, const wchar_t* text) noexcept;
// The text `value` holds, lent from it: its BSTR, directly or by reference (a
// null BSTR is the empty text). Anything else - no VARIANT, a null
// reference, another type - gives `noText`. With `followVariantRef` a
// VARIANT held by reference is read in its place.
const wchar_t* TextInVariant(const VARIANT* value, const wchar_t* noText, bool followVariantRef = false) noexcept;
