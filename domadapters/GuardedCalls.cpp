#include "domadapters/GuardedCalls.h"

#include <atlbase.h>

#include <cwchar>

namespace {

// The guard. A guarded call pushes a frame on a per-thread chain and runs
// the call from a jump point. C++ exceptions of this runtime are caught by an
// ordinary catch, which unwinds the called object's frames. Hardware faults
// are taken first-chance by a vectored handler, and any other exception that
// no frame of the called object handles by the unhandled-exception filter;
// both jump straight back to the innermost guard frame (the called object's
// frames are abandoned, not unwound).
//
// Trap: a hardware fault that the called object would handle itself through
// its own frame-based handler is taken by the guard first.
struct GuardFrame {
    void* jump[5];  // __builtin_setjmp buffer
    GuardFrame* outer;
    DWORD code;
};

DWORD GuardSlot() noexcept {
    static const DWORD slot = ::TlsAlloc();
    return slot;
}

GuardFrame* InnermostFrame() noexcept {
    return static_cast<GuardFrame*>(::TlsGetValue(GuardSlot()));
}

bool IsHardwareFault(DWORD code) noexcept {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
        return true;
    default:
        return false;
    }
}

// C++ exceptions of this runtime (throw, unwind, forced unwind) belong to
// the ordinary catch of the guard and to the runtime's own top-level handling.
bool IsCxxRuntimeCode(DWORD code) noexcept {
    return code == 0x20474343 || code == 0x21474343 || code == 0x22474343;
}

// Jumps to the innermost guard frame when the fault happened inside its call.
void JumpToGuard(EXCEPTION_POINTERS* info) noexcept {
    GuardFrame* frame = InnermostFrame();
    if (!frame) return;
    // A frame above the faulting stack pointer is still live; anything else
    // is a stale entry and must not be jumped to.
    if (reinterpret_cast<ULONG_PTR>(frame) <= info->ContextRecord->Rsp) return;
    frame->code = info->ExceptionRecord->ExceptionCode;
    __builtin_longjmp(frame->jump, 1);
}

LONG CALLBACK VectoredGuard(EXCEPTION_POINTERS* info) {
    if (IsHardwareFault(info->ExceptionRecord->ExceptionCode)) JumpToGuard(info);
    return EXCEPTION_CONTINUE_SEARCH;
}

LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

LONG WINAPI UnhandledGuard(EXCEPTION_POINTERS* info) {
    if (!IsCxxRuntimeCode(info->ExceptionRecord->ExceptionCode)) JumpToGuard(info);
    return g_previousFilter ? g_previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
}

void InstallGuardHandlers() noexcept {
    static const bool installed = [] {
        ::AddVectoredExceptionHandler(1, VectoredGuard);
        g_previousFilter = ::SetUnhandledExceptionFilter(UnhandledGuard);
        return true;
    }();
    (void)installed;
}

// Pops the frame on every way out of the guarded call, unwinding included.
struct FrameScope {
    GuardFrame* frame;
    ~FrameScope() { ::TlsSetValue(GuardSlot(), frame->outer); }
};

__attribute__((noinline)) HRESULT RunCall(HRESULT (*call)(void*), void* context, GuardFrame* frame) {
    FrameScope scope{frame};
    try {
        return call(context);
    } catch (...) {
        frame->code = kGuardedCxxExceptionCode;
        return DISP_E_EXCEPTION;
    }
}

// Runs call(context) inside the guard. On a caught exception returns
// DISP_E_EXCEPTION and stores the exception's code in *code; else the call's
// result (and *code 0).
__attribute__((noinline)) HRESULT RunGuarded(HRESULT (*call)(void*), void* context, DWORD* code) noexcept {
    InstallGuardHandlers();
    GuardFrame frame;
    frame.outer = InnermostFrame();
    frame.code = 0;
    volatile HRESULT hr = DISP_E_EXCEPTION;
    if (__builtin_setjmp(frame.jump) == 0) {
        ::TlsSetValue(GuardSlot(), &frame);
        hr = RunCall(call, context, &frame);
    } else {
        // Back from a jump: the call's frames were abandoned, pop by hand.
        ::TlsSetValue(GuardSlot(), frame.outer);
        hr = DISP_E_EXCEPTION;
    }
    *code = frame.code;
    return frame.code ? DISP_E_EXCEPTION : hr;
}

template <class F>
HRESULT Guarded(F& call, DWORD* code) noexcept {
    return RunGuarded([](void* context) -> HRESULT { return (*static_cast<F*>(context))(); }, &call, code);
}

constexpr LCID kUserDefaultLocale = 0x0400;
constexpr LCID kSystemDefaultLocale = 0x0800;

}  // namespace

HRESULT GuardedGetDispID(IDispatchEx* object, BSTR name, DWORD flags, DISPID* id) noexcept {
    if (!object) return E_POINTER;
    auto call = [&] { return object->GetDispID(name, flags, id); };
    DWORD code = 0;
    return Guarded(call, &code);
}

HRESULT GuardedInvoke(IDispatch* object, DISPID member, REFIID iid, LCID lcid, WORD flags,
                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) noexcept {
    if (!object) return E_POINTER;
    auto call = [&] { return object->Invoke(member, iid, lcid, flags, params, result, excepInfo, argErr); };
    DWORD code = 0;
    HRESULT hr = Guarded(call, &code);
    if (code && excepInfo) {
        ZeroMemory(excepInfo, sizeof(*excepInfo));
        excepInfo->scode = static_cast<SCODE>(code);
    }
    return hr;
}

HRESULT GuardedGetIDsOfNames(IDispatch* object, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) noexcept {
    if (!object) return E_POINTER;
    auto call = [&] { return object->GetIDsOfNames(IID_NULL, names, count, lcid, ids); };
    DWORD code = 0;
    return Guarded(call, &code);
}

HRESULT GetPropertyById(IDispatch* object, DISPID member, VARIANT* result) noexcept {
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    return GuardedInvoke(object, member, IID_NULL, kUserDefaultLocale, DISPATCH_PROPERTYGET, &none, result,
                         nullptr, nullptr);
}

HRESULT GetPropertyByName(IDispatch* object, const wchar_t* name, VARIANT* result) noexcept {
    if (!object) return E_POINTER;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = GuardedGetIDsOfNames(object, names, 1, kSystemDefaultLocale, &id);
    if (FAILED(hr)) return hr;
    return GetPropertyById(object, id, result);
}

HRESULT PutPropertyById(IDispatch* object, DISPID member, VARIANT value) noexcept {
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&value, &named, 1, 1};
    return GuardedInvoke(object, member, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr);
}

HRESULT PutPropertyByName(IDispatch* object, const wchar_t* name, VARIANT value) noexcept {
    if (!object) return E_POINTER;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = GuardedGetIDsOfNames(object, names, 1, kSystemDefaultLocale, &id);
    if (FAILED(hr)) return hr;
    return PutPropertyById(object, id, value);
}

HRESULT CallWithThis(IDispatch* function, VARIANT* result, DISPPARAMS* params,
                     EXCEPINFO* excepInfo, UINT* argErr) noexcept {
    if (!function) return E_POINTER;
    UINT localArgErr = 0xFFFFFFFF;
    if (!argErr) argErr = &localArgErr;

    EXCEPINFO localExcepInfo = {};
    const bool ownExcepInfo = !excepInfo;
    if (ownExcepInfo) excepInfo = &localExcepInfo;

    CComVariant self(function);  // holds a reference for the call
    DISPID thisName = DISPID_THIS;
    DISPPARAMS localParams = {&self, &thisName, 1, 1};
    if (!params) params = &localParams;

    CComVariant localResult;
    if (!result) result = &localResult;

    HRESULT hr = GuardedInvoke(function, DISPID_VALUE, IID_NULL, kUserDefaultLocale, DISPATCH_METHOD, params,
                               result, excepInfo, argErr);
    if (ownExcepInfo) {
        // The error record is ours: free what the function put in it.
        ::SysFreeString(localExcepInfo.bstrSource);
        ::SysFreeString(localExcepInfo.bstrDescription);
        ::SysFreeString(localExcepInfo.bstrHelpFile);
    }
    return hr;
}

HRESULT FindDispIdByEnumeration(IDispatchEx* object, const wchar_t* name, DWORD flags, DISPID* id) noexcept {
    if (!object || !name || !id) return E_INVALIDARG;
    CComBSTR memberName;
    auto walk = [&]() -> HRESULT {
        *id = DISPID_UNKNOWN;
        DISPID current = DISPID_STARTENUM;
        for (;;) {
            memberName.Empty();
            if (object->GetNextDispID(fdexEnumAll, current, &current) != S_OK) break;
            if (FAILED(object->GetMemberName(current, &memberName)) || !memberName) continue;
            bool match;
            if (flags & fdexNameCaseInsensitive) {
                match = _wcsicmp(memberName, name) == 0;
            } else if (flags & fdexNameCaseSensitive) {
                match = wcscmp(memberName, name) == 0;
            } else {
                memberName.Empty();
                return E_NOTIMPL;
            }
            if (match) {
                *id = current;
                break;
            }
        }
        memberName.Empty();
        return *id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
    };
    DWORD code = 0;
    return Guarded(walk, &code);
}

void WalkDispatchExMembers(IDispatchEx* object, DISPID id) noexcept {
    if (!object) return;
    CComBSTR name;
    if (id != DISPID_STARTENUM) {
        object->GetMemberName(id, &name);
        return;
    }
    object->GetMemberName(DISPID_VALUE, &name);
    DISPID current = DISPID_STARTENUM;
    while (object->GetNextDispID(fdexEnumAll, current, &current) == S_OK) object->GetMemberName(current, &name);
}

void WalkDispatchMembers(IDispatch* object, DISPID id) noexcept {
    if (!object) return;
    CComQIPtr<IDispatchEx> ex(static_cast<IUnknown*>(object));
    if (ex) {
        WalkDispatchExMembers(ex, id);
        return;
    }
    UINT first = static_cast<UINT>(id), count = 1;
    if (id == DISPID_STARTENUM) {
        first = 0;
        if (FAILED(object->GetTypeInfoCount(&count))) return;
    }
    for (UINT index = first; index < first + count; ++index) {
        CComPtr<ITypeInfo> info;
        if (FAILED(object->GetTypeInfo(index, kSystemDefaultLocale, &info))) return;
    }
}
