#include "domadapters/GuardedCalls.h"

#include <atlbase.h>

#include "base/HResult.h"
#include "base/Owners.h"

#include <malloc.h>

#include <cwchar>

// The guard is a structured-exception frame of its own around the call: the
// assembly routine below calls the guarded function, and its frame carries
// the guard's handler in its unwind information. An exception is offered
// first to every frame of the called object (its own handlers, the
// platform's pointer probes inside it), and reaches the guard only when none
// of them handles it; the guard then unwinds the called object's frames and
// the routine returns DISP_E_EXCEPTION, before any handler outside the call
// (the window system's around a window procedure included) sees it.
//
// C++ exceptions of this runtime pass the frame untouched: the ordinary
// catch right outside it (RunGuarded) takes them, after the called object's
// own catches had their turn.
extern "C" {
HRESULT VelmoraGuardedCallFrame(HRESULT (*call)(void*), void* context, DWORD* code);
EXCEPTION_DISPOSITION VelmoraGuardedCallHandler(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT* context,
                                                DISPATCHER_CONTEXT* dispatch);
extern char VelmoraGuardedCallResume[];
}

// VelmoraGuardedCallFrame(call, context, code): returns call(context); when
// the handler takes an exception it stores the exception's code in *code
// and the routine returns DISP_E_EXCEPTION instead. The frame keeps `code`
// at kCodeSlot bytes above its stack pointer for the handler.
//
// Trap: the instruction after the call must not begin the epilogue. The
// unwinder takes a return address that points at an epilogue for a frame
// already leaving, and would pass over the handler; hence the nop.
asm(R"(
    .text
    .p2align 4
    .globl VelmoraGuardedCallFrame
    .def VelmoraGuardedCallFrame; .scl 2; .type 32; .endef
    .seh_proc VelmoraGuardedCallFrame
VelmoraGuardedCallFrame:
    .seh_handler VelmoraGuardedCallHandler, @except
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq %r8, 32(%rsp)
    movq %rcx, %rax
    movq %rdx, %rcx
    callq *%rax
    nop
    .globl VelmoraGuardedCallResume
VelmoraGuardedCallResume:
    addq $40, %rsp
    ret
    .seh_endproc
)");

namespace {

constexpr size_t kCodeSlot = 32;

// C++ exceptions of this runtime (throw, unwind, forced unwind) belong to
// the ordinary catch of the guard and to the runtime's own top-level handling.
bool IsCxxRuntimeCode(DWORD code) noexcept {
    return code == 0x20474343 || code == 0x21474343 || code == 0x22474343;
}

}  // namespace

extern "C" EXCEPTION_DISPOSITION VelmoraGuardedCallHandler(EXCEPTION_RECORD* record, void* establisherFrame,
                                                           CONTEXT*, DISPATCHER_CONTEXT* dispatch) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    if (IsCxxRuntimeCode(record->ExceptionCode)) return ExceptionContinueSearch;
    DWORD* code = *reinterpret_cast<DWORD**>(static_cast<char*>(establisherFrame) + kCodeSlot);
    *code = record->ExceptionCode;
    // Unwinds the called object's frames (their termination handlers and
    // cleanups run) and resumes in the guard's frame with the result; it
    // does not come back here.
    ::RtlUnwindEx(establisherFrame, VelmoraGuardedCallResume, record,
                  reinterpret_cast<void*>(static_cast<ULONG_PTR>(static_cast<ULONG>(DISP_E_EXCEPTION))),
                  dispatch->ContextRecord, dispatch->HistoryTable);
    return ExceptionContinueSearch;
}

namespace {

// Stack overflow. The platform raises it when the stack reaches its guard
// page, on the little stack that is left; the exception's dispatch, the
// called object's handlers and the guard's unwind all run there. Under Wine
// a thread's stack is committed whole, with one guard page above one
// inaccessible page: an overflow then leaves about one page, too little to
// dispatch, and the thread is ended before any handler runs. A stack
// guarantee keeps kOverflowRoom free below the point where the overflow is
// raised; it takes effect once a guard page stands above that room, which
// _resetstkoflw places (it moves down with the stack as the stack grows).
// After a caught overflow the guard page is gone, and _resetstkoflw puts it
// back, so that the next overflow is raised and caught the same way.
constexpr ULONG kOverflowRoom = 64 * 1024;

void PrepareStackForOverflow() noexcept {
    ULONG current = 0;  // 0 asks for the thread's guarantee without changing it
    if (!::SetThreadStackGuarantee(&current) || current >= kOverflowRoom) return;
    // Far enough above the end of the stack only: a guard page placed inside
    // the guaranteed room would raise the overflow at once.
    MEMORY_BASIC_INFORMATION stack = {};
    if (!::VirtualQuery(&stack, &stack, sizeof(stack))) return;
    const ULONG_PTR above = reinterpret_cast<ULONG_PTR>(&stack) - reinterpret_cast<ULONG_PTR>(stack.AllocationBase);
    if (above < 4 * kOverflowRoom) return;
    ULONG wanted = kOverflowRoom;
    if (::SetThreadStackGuarantee(&wanted)) _resetstkoflw();
}

// Runs call(context) inside the guard. On a caught exception returns
// DISP_E_EXCEPTION and stores the exception's code in *code; else the call's
// result (and *code 0).
__attribute__((noinline)) HRESULT RunGuarded(HRESULT (*call)(void*), void* context, DWORD* code) noexcept {
    PrepareStackForOverflow();
    *code = 0;
    HRESULT hr;
    try {
        hr = VelmoraGuardedCallFrame(call, context, code);
    } catch (...) {
        *code = kGuardedCxxExceptionCode;
        return DISP_E_EXCEPTION;
    }
    if (*code == EXCEPTION_STACK_OVERFLOW) _resetstkoflw();
    return *code ? DISP_E_EXCEPTION : hr;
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
    RETURN_IF_FAILED(GuardedGetIDsOfNames(object, names, 1, kSystemDefaultLocale, &id));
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
    RETURN_IF_FAILED(GuardedGetIDsOfNames(object, names, 1, kSystemDefaultLocale, &id));
    return PutPropertyById(object, id, value);
}

HRESULT CallWithThis(IDispatch* function, VARIANT* result, DISPPARAMS* params,
                     EXCEPINFO* excepInfo, UINT* argErr) noexcept {
    if (!function) return E_POINTER;
    UINT localArgErr = 0xFFFFFFFF;
    if (!argErr) argErr = &localArgErr;

    // Without the caller's record the call fills one of ours, freed here.
    UniqueExcepInfo localExcepInfo;
    if (!excepInfo) excepInfo = localExcepInfo.Receive();

    CComVariant self(function);  // holds a reference for the call
    DISPID thisName = DISPID_THIS;
    DISPPARAMS localParams = {&self, &thisName, 1, 1};
    if (!params) params = &localParams;

    CComVariant localResult;
    if (!result) result = &localResult;

    return GuardedInvoke(function, DISPID_VALUE, IID_NULL, kUserDefaultLocale, DISPATCH_METHOD, params, result,
                         excepInfo, argErr);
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
