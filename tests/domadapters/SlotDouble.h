// A double of one of the control's objects that is reached by table
// position: every position from 7 on records its number and its first four
// arguments (as the x64 calling convention passes them: a VARIANT by value
// arrives as the address of the caller's copy) and answers what the test's
// handler answers. Positions 0 to 6 are a working IUnknown and IDispatch
// with named properties, so that the adapters' late-bound reads and writes
// reach it too.
#pragma once

#include "TestSupport.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace slot_double {

constexpr int kPositions = 64;

struct SlotCall {
    int position;
    uintptr_t args[4];
};

class SlotDouble {
    const void* const* m_table;  // must stay the first member: the double's table

public:
    SlotDouble();
    SlotDouble(const SlotDouble&) = delete;
    SlotDouble& operator=(const SlotDouble&) = delete;

    // The double as an interface pointer (the table is its first member).
    IDispatch* Dispatch() { return reinterpret_cast<IDispatch*>(this); }
    IUnknown* Unknown() { return reinterpret_cast<IUnknown*>(this); }

    // Identifiers answered with the double itself, beside IUnknown and IDispatch.
    std::vector<GUID> answers;
    LONG refs = 1;  // the test's own reference

    // Late-bound properties: a name the map lacks is unknown; a read or
    // write of a name in `failures` answers that error.
    std::map<std::wstring, CComVariant> properties;
    std::map<std::wstring, HRESULT> failures;
    std::vector<std::wstring> writes;  // names written, in order
    bool lastWriteNullString = false;  // the last value written was a VT_BSTR holding null

    // What each position answers (E_NOTIMPL without a handler), and the calls.
    std::function<HRESULT(const SlotCall&)> onSlot;
    std::vector<SlotCall> calls;
    std::vector<int> Positions() const;

    static HRESULT STDMETHODCALLTYPE QueryInterface(SlotDouble* self, REFIID iid, void** out);
    static ULONG STDMETHODCALLTYPE AddRef(SlotDouble* self) { return ++self->refs; }
    static ULONG STDMETHODCALLTYPE Release(SlotDouble* self) { return --self->refs; }
    static HRESULT STDMETHODCALLTYPE GetTypeInfoCount(SlotDouble*, UINT* count);
    static HRESULT STDMETHODCALLTYPE GetTypeInfo(SlotDouble*, UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
    static HRESULT STDMETHODCALLTYPE GetIDsOfNames(SlotDouble* self, REFIID, LPOLESTR* names, UINT count, LCID,
                                                   DISPID* ids);
    static HRESULT STDMETHODCALLTYPE Invoke(SlotDouble* self, DISPID member, REFIID, LCID, WORD flags,
                                            DISPPARAMS* params, VARIANT* result, EXCEPINFO*, UINT*);

private:
    std::vector<std::wstring> m_ids;  // DISPID k + 1 is m_ids[k]
};

}  // namespace slot_double
