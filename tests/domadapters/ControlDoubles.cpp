/*
 * Implements one COM double whose QueryInterface answers chosen identifiers with itself and counts
 * every query per identifier. Its late-bound methods record their arguments into public fields and
 * serve members from the names and values maps. On demand they raise an access violation, a C++
 * exception or a software exception mid-call. AddRef and Release only move refs and never delete,
 * so a double can live on the test's stack and tests catch leaks by comparing refs with 1.
 * Identity supplies the IUnknown pointer used to compare COM identities.
 */
#include "ControlDoubles.h"

#include <ocidl.h>

namespace control_doubles {

// RaiseFault increments this when the probe in its C++ exception case is destroyed during
// unwinding.
int UnwindProbe::destroyed = 0;

namespace {
// A bytewise order gives the GUID-keyed set and map a consistent comparison for lookup.
bool GuidLess(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) < 0; }
}  // namespace

// Fault::None returns at once. Each other case leaves through the fault it raises, inside the
// caller's frame.
void RaiseFault(Fault fault) {
    switch (fault) {
    case Fault::None:
        return;
    case Fault::AccessViolation: {
        // volatile keeps the compiler from dropping the write through null.
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        return;
    }
    case Fault::CxxException: {
        // probe lives in this frame, so destroyed grows only if the exception actually unwinds
        // through here.
        UnwindProbe probe;
        throw std::runtime_error("fault inside the called object");
    }
    case Fault::SoftwareException:
        ::RaiseException(kSoftwareFaultCode, 0, 0, nullptr);
        return;
    }
}

// The two interface parts hold owner, so their queries and reference counts go through this
// object.
FakeControlObject::FakeControlObject() : answers(GuidLess), queries(GuidLess) {
    m_oleWindow.owner = this;
    m_quickActivate.owner = this;
}

// Adding an id twice lists it twice in enumeration, while the maps keep only the last entry.
void FakeControlObject::AddMember(const wchar_t* name, DISPID id, const VARIANT& value) {
    names[name] = id;
    values[id] = value;
    enumeration.push_back(id);
    memberNames[id] = name;
}

HRESULT FakeControlObject::QueryInterface(REFIID iid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Every query is counted, refused ones included, before the answer is chosen.
    ++queries[iid];
    if (iid == IID_IUnknown) {
        *ppv = Unknown();
    } else if (iid == IID_IDispatch) {
        // When a delegate is set, the delegate answers and counts the reference, and
        // answersDispatch is ignored.
        if (dispatchDelegate) return dispatchDelegate->QueryInterface(iid, ppv);
        if (answersDispatch) *ppv = static_cast<IDispatch*>(this);
    } else if (iid == __uuidof(IDispatchEx)) {
        if (dispatchExDelegate) return dispatchExDelegate->QueryInterface(iid, ppv);
        if (answersDispatchEx) *ppv = static_cast<IDispatchEx*>(this);
    } else if (iid == IID_IOleWindow) {
        if (answersOleWindow) *ppv = &m_oleWindow;
    } else if (iid == IID_IQuickActivate) {
        if (answersQuickActivate) *ppv = &m_quickActivate;
    } else if (answers.count(iid)) {
        *ppv = static_cast<IDispatchEx*>(this);
    }
    // A single AddRef covers every answer the object gives itself, including the parts, which
    // share refs through owner.
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// The count is always 7, while GetTypeInfo never returns an actual type info.
HRESULT FakeControlObject::GetTypeInfoCount(UINT* count) {
    ++typeInfoCountCalls;
    *count = 7;
    return S_OK;
}

HRESULT FakeControlObject::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
    ++typeInfoCalls;
    typeInfoIndexes.push_back(index);
    typeInfoLcids.push_back(lcid);
    if (info) *info = nullptr;
    // For example, index 3 gives TYPE_E_ELEMENTNOTFOUND, while index 7 gives DISP_E_BADINDEX.
    return index < 7 ? TYPE_E_ELEMENTNOTFOUND : DISP_E_BADINDEX;
}

HRESULT FakeControlObject::GetIDsOfNames(REFIID, LPOLESTR* requested, UINT count, LCID lcid, DISPID* ids) {
    ++namesCalls;
    lastLcid = lcid;
    // The call is counted and lcid recorded before the fault, so a test can still see that the
    // call arrived.
    RaiseFault(namesFault);
    HRESULT hr = S_OK;
    // Every name is resolved. A single miss makes the whole call DISP_E_UNKNOWNNAME, while the ids
    // that were found are still filled in.
    for (UINT i = 0; i < count; ++i) {
        auto found = names.find(requested[i]);
        ids[i] = found == names.end() ? DISPID_UNKNOWN : found->second;
        if (found == names.end()) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT FakeControlObject::Invoke(DISPID member, REFIID, LCID lcid, WORD flags, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) {
    ++invokeCalls;
    lastMember = member;
    lastLcid = lcid;
    lastFlags = flags;
    lastResult = result;
    lastExcepInfo = excepInfo;
    lastArgErr = argErr;
    // argErr and the error record are captured on entry, showing whether the caller initialized
    // them.
    argErrAtCall = argErr ? *argErr : 0;
    if (excepInfo) {
        EXCEPINFO zero = {};
        excepInfoZeroAtCall = memcmp(excepInfo, &zero, sizeof(zero)) == 0;
    }
    lastArgCount = params ? params->cArgs : 0;
    lastNamedCount = params ? params->cNamedArgs : 0;
    lastNamed = (params && params->cNamedArgs) ? params->rgdispidNamedArgs[0] : 0;
    lastArg.Clear();
    // Only rgvarg[0] is kept; in IDispatch order this slot holds the last positional argument.
    if (params && params->cArgs) lastArg = params->rgvarg[0];
    // The value is written before any fault, so tests can see whether a partial result reaches the
    // caller.
    if (writeResultBeforeFault && result) {
        result->vt = VT_I4;
        result->lVal = 41;
    }
    RaiseFault(invokeFault);
    // The allocated strings are also kept in the filled fields, so tests can compare them with
    // what the caller ends up with.
    if (fillErrorRecord && excepInfo) {
        excepInfo->bstrSource = filledSource = ::SysAllocString(L"source");
        excepInfo->bstrDescription = filledDescription = ::SysAllocString(L"description");
        excepInfo->bstrHelpFile = filledHelpFile = ::SysAllocString(L"help");
        excepInfo->scode = E_FAIL;
        return DISP_E_EXCEPTION;
    }
    // A put stores its single argument, a get copies the stored value, and a plain call succeeds
    // without touching result.
    if (flags & DISPATCH_PROPERTYPUT) {
        if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        values[member] = params->rgvarg[0];
        return S_OK;
    }
    auto found = values.find(member);
    if (flags & DISPATCH_PROPERTYGET) {
        if (found == values.end()) return DISP_E_MEMBERNOTFOUND;
        return result ? ::VariantCopy(result, &found->second) : S_OK;
    }
    return S_OK;
}

HRESULT FakeControlObject::GetDispID(BSTR name, DWORD, DISPID* id) {
    ++dispIdCalls;
    RaiseFault(namesFault);
    // A null BSTR is looked up as the empty name.
    auto found = names.find(name ? name : L"");
    *id = found == names.end() ? DISPID_UNKNOWN : found->second;
    return found == names.end() ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT FakeControlObject::InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                    EXCEPINFO* excepInfo, IServiceProvider*) {
    ++invokeExCalls;
    // InvokeEx forwards to Invoke, so invokeCalls also counts InvokeEx calls and lastArgErr ends
    // up null.
    return Invoke(id, IID_NULL, lcid, flags, params, result, excepInfo, nullptr);
}

HRESULT FakeControlObject::GetMemberName(DISPID id, BSTR* name) {
    ++memberNameCalls;
    namedMembers.push_back(id);
    auto found = memberNames.find(id);
    if (found == memberNames.end()) return DISP_E_UNKNOWNNAME;
    *name = ::SysAllocString(found->second.c_str());
    return S_OK;
}

// With enumeration {10, 20}: DISPID_STARTENUM gives 10, 10 gives 20, and 20 gives S_FALSE with
// DISPID_UNKNOWN. An id not in the list also runs off the end.
HRESULT FakeControlObject::GetNextDispID(DWORD, DISPID id, DISPID* next) {
    ++nextDispIdCalls;
    RaiseFault(enumerationFault);
    size_t position = 0;
    if (id != DISPID_STARTENUM) {
        while (position < enumeration.size() && enumeration[position] != id) ++position;
        ++position;
    }
    if (position >= enumeration.size()) {
        *next = DISPID_UNKNOWN;
        return S_FALSE;
    }
    *next = enumeration[position];
    return S_OK;
}

HRESULT FakeControlObject::GetNameSpaceParent(IUnknown** parent) {
    if (parent) *parent = nullptr;
    return nameSpaceParentAnswer;
}

// The reference from the query is released at once, so the pointer stays valid only while the
// caller keeps the object alive.
IUnknown* Identity(IUnknown* object) {
    if (!object) return nullptr;
    IUnknown* identity = nullptr;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)))) return nullptr;
    identity->Release();
    return identity;
}

}  // namespace control_doubles
