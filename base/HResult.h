// Result helpers shared by every subsystem: early returns on a failed
// HRESULT and the one conversion of the platform's last error.
#pragma once

#include <windows.h>
#include <type_traits>

namespace hresult_detail {
// Accepts only an HRESULT: a BOOL, DWORD or int cannot pass for one.
template <class T>
constexpr HRESULT Checked(T value) noexcept {
    static_assert(std::is_same<T, HRESULT>::value, "expected an HRESULT");
    return value;
}
}  // namespace hresult_detail

// Returns the result from the enclosing function when it failed. The argument
// is evaluated once.
#define RETURN_IF_FAILED(expr)                                              \
    do {                                                                    \
        const HRESULT _hr_ = ::hresult_detail::Checked((expr));             \
        if (FAILED(_hr_)) return _hr_;                                      \
    } while (0)

// Returns `hr` when the condition holds.
#define RETURN_HR_IF(hr, condition)                                         \
    do {                                                                    \
        if (condition) return ::hresult_detail::Checked((hr));              \
    } while (0)

// Returns E_OUTOFMEMORY when the pointer is null.
#define RETURN_IF_NULL_ALLOC(ptr)                                           \
    do {                                                                    \
        if (!(ptr)) return E_OUTOFMEMORY;                                   \
    } while (0)

// A Win32 error code as an HRESULT: 0x80070000 | (code & 0xFFFF) for a
// positive code, else the code itself.
constexpr HRESULT HResultFromWin32(long code) noexcept {
    return code > 0 ? static_cast<HRESULT>(0x80070000u | (static_cast<unsigned long>(code) & 0xFFFFu))
                    : static_cast<HRESULT>(code);
}

// The thread's last error after a call that failed, as an HRESULT. A failed
// call that left no last error still reports a failure (E_FAIL), never S_OK.
inline HRESULT HResultFromLastError() noexcept {
    const DWORD code = ::GetLastError();
    return code == 0 ? E_FAIL : HResultFromWin32(static_cast<long>(code));
}
