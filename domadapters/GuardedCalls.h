// Late-bound calls into objects the program does not own (the HTML view
// control's objects, script functions), with any fault raised inside the
// called object contained: such a call ends with DISP_E_EXCEPTION and the
// program goes on. The guard stands where a structured-exception frame around
// the call would: a fault that the called object handles itself (through its
// own frames, or the platform's pointer probes it calls) stays its own, and
// its call goes on.
//
// None of the functions takes ownership of an argument: the caller keeps and
// releases what it passes. They keep no state and take no lock.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <dispex.h>

// The exception code recorded for a C++ exception of this program's runtime
// thrown through a guarded call.
constexpr DWORD kGuardedCxxExceptionCode = 0x20474343;

// IDispatchEx::GetDispID inside the guard. Null object: E_POINTER.
HRESULT GuardedGetDispID(IDispatchEx* object, BSTR name, DWORD flags, DISPID* id) noexcept;

// IDispatch::Invoke inside the guard. Null object: E_POINTER. When a fault is
// caught, the error record (when given) is zeroed and its scode set to the
// exception's code; nothing the object wrote before the fault is undone.
HRESULT GuardedInvoke(IDispatch* object, DISPID member, REFIID iid, LCID lcid, WORD flags,
                      DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) noexcept;

// IDispatch::GetIDsOfNames (with IID_NULL) inside the guard. Null object: E_POINTER.
HRESULT GuardedGetIDsOfNames(IDispatch* object, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) noexcept;

// Reads a property into `result`, which is not cleared first: pass an empty one.
HRESULT GetPropertyById(IDispatch* object, DISPID member, VARIANT* result) noexcept;
// Looks the name up, then reads the property. A failed look-up is returned
// and no property call is made; a null object leaves `result` untouched.
HRESULT GetPropertyByName(IDispatch* object, const wchar_t* name, VARIANT* result) noexcept;

// Writes a property. `value` is a bitwise copy: the caller still owns what it
// holds (a string, an object reference) and clears it itself.
HRESULT PutPropertyById(IDispatch* object, DISPID member, VARIANT value) noexcept;
// Looks the name up, then writes the property (ownership as PutPropertyById).
HRESULT PutPropertyByName(IDispatch* object, const wchar_t* name, VARIANT value) noexcept;

// Calls the function object's DISPID_VALUE as a method. Every other argument
// may be null: without a parameter block the function is its own `this`
// (one argument named DISPID_THIS); without a result the result is
// discarded; without an error record a local one is used and whatever it
// received is freed.
HRESULT CallWithThis(IDispatch* function, VARIANT* result, DISPPARAMS* params,
                     EXCEPINFO* excepInfo, UINT* argErr) noexcept;

// Finds a member's identifier by walking the members instead of asking
// GetDispID; the whole walk runs inside the guard. `flags` must hold
// fdexNameCaseInsensitive or fdexNameCaseSensitive (else E_NOTIMPL at the
// first member). Nothing found: DISP_E_UNKNOWNNAME with *id == -1.
HRESULT FindDispIdByEnumeration(IDispatchEx* object, const wchar_t* name, DWORD flags, DISPID* id) noexcept;

// Visit members and discard what they learn. `id` -1 visits every member.
void WalkDispatchExMembers(IDispatchEx* object, DISPID id) noexcept;
// As above; for objects without IDispatchEx `id` is a type-information index.
void WalkDispatchMembers(IDispatch* object, DISPID id) noexcept;
