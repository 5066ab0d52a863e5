/*
 * Provides an IDispatch double whose function table is shared by all instances. The first seven
 * entries are its own IUnknown and IDispatch statics. Each later entry is a stub that records its
 * table position and four raw argument slots, then returns onSlot's answer or E_NOTIMPL.
 * Properties are kept by name: GetIDsOfNames hands out identifiers from 1 in first-lookup order.
 * Invoke reads or writes by identifier and checks the failures map first.
 */
#include "SlotDouble.h"

#include <utility>

namespace slot_double {

namespace {

// N is the table position. The stub stores self's call with the first four argument slots as raw
// integers, whatever the real method's signature.
template <int N>
HRESULT STDMETHODCALLTYPE RecordPosition(SlotDouble* self, uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
    SlotCall call = {N, {a, b, c, d}};
    self->calls.push_back(call);
    return self->onSlot ? self->onSlot(call) : E_NOTIMPL;
}

// The fold expression appends one stub per N in increasing order after the seven fixed entries, so
// the stub at index k records position k.
template <int... N>
std::vector<const void*> MakeTable(std::integer_sequence<int, N...>) {
    std::vector<const void*> table = {
        reinterpret_cast<const void*>(&SlotDouble::QueryInterface),
        reinterpret_cast<const void*>(&SlotDouble::AddRef),
        reinterpret_cast<const void*>(&SlotDouble::Release),
        reinterpret_cast<const void*>(&SlotDouble::GetTypeInfoCount),
        reinterpret_cast<const void*>(&SlotDouble::GetTypeInfo),
        reinterpret_cast<const void*>(&SlotDouble::GetIDsOfNames),
        reinterpret_cast<const void*>(&SlotDouble::Invoke),
    };
    (table.push_back(reinterpret_cast<const void*>(&RecordPosition<N + 7>)), ...);
    return table;
}

// Built once as a function-local static and never changed afterwards, so the pointer from data()
// stays valid for every instance. The table holds kPositions entries.
const void* const* Table() {
    static const std::vector<const void*> table = MakeTable(std::make_integer_sequence<int, kPositions - 7>());
    return table.data();
}

}  // namespace

SlotDouble::SlotDouble() : m_table(Table()) {}

// Returns the positions in the order the calls were made.
std::vector<int> SlotDouble::Positions() const {
    std::vector<int> positions;
    for (const auto& call : calls) positions.push_back(call.position);
    return positions;
}

// Answers IUnknown, IDispatch and any GUID listed in answers with self, after an AddRef. Anything
// else clears out and returns E_NOINTERFACE.
HRESULT SlotDouble::QueryInterface(SlotDouble* self, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    bool answered = iid == IID_IUnknown || iid == IID_IDispatch;
    for (const GUID& g : self->answers) answered = answered || g == iid;
    if (!answered) return E_NOINTERFACE;
    *out = self;
    AddRef(self);
    return S_OK;
}

HRESULT SlotDouble::GetTypeInfoCount(SlotDouble*, UINT* count) {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

// Accepts exactly one name, and only one listed in properties or failures. The identifier is the
// name's 1-based index in m_ids, so a repeated lookup gives the same id. For example, looking up
// a, then b, then a gives 1, 2, 1.
HRESULT SlotDouble::GetIDsOfNames(SlotDouble* self, REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (count != 1 || !names || !ids) return E_INVALIDARG;
    const std::wstring name = names[0];
    if (!self->properties.count(name) && !self->failures.count(name)) return DISP_E_UNKNOWNNAME;
    for (size_t k = 0; k < self->m_ids.size(); ++k) {
        if (self->m_ids[k] == name) {
            ids[0] = static_cast<DISPID>(k + 1);
            return S_OK;
        }
    }
    self->m_ids.push_back(name);
    ids[0] = static_cast<DISPID>(self->m_ids.size());
    return S_OK;
}

HRESULT SlotDouble::Invoke(SlotDouble* self, DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params,
                           VARIANT* result, EXCEPINFO*, UINT*) {
    // Only identifiers GetIDsOfNames has handed out, 1 through m_ids.size(), are valid.
    if (member < 1 || static_cast<size_t>(member) > self->m_ids.size()) return DISP_E_MEMBERNOTFOUND;
    const std::wstring name = self->m_ids[member - 1];
    auto failure = self->failures.find(name);
    // A listed failure is returned for reads and writes alike, before any property is touched.
    if (failure != self->failures.end()) return failure->second;
    if (flags & DISPATCH_PROPERTYPUT) {
        if (!params || params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
        self->properties[name] = params->rgvarg[0];
        self->writes.push_back(name);
        // Notes whether the value written was a BSTR with a null pointer.
        self->lastWriteNullString = V_VT(&params->rgvarg[0]) == VT_BSTR && !V_BSTR(&params->rgvarg[0]);
        return S_OK;
    }
    if (!result) return E_POINTER;
    // A read copies the stored value into the caller's result with VariantCopy and returns its
    // HRESULT.
    return ::VariantCopy(result, &self->properties[name]);
}

}  // namespace slot_double
