/*
 * Registers the module object and answers QueryInterface from interface maps. Each CAtlModule
 * becomes _pAtlModule when built. AtlInternalQueryInterface walks the table in order until the
 * terminator that has neither iid nor func: an own entry answers with the interface at its byte
 * offset in the object, and a function entry's answer ends the walk. The partner and blind
 * functions forward the question to an interface pointer stored at the entry's offset.
 */
#include "atlcom.h"

CAtlModule* _pAtlModule = nullptr;

CAtlModule::CAtlModule() noexcept {
    m_csStaticDataInitAndTypeInfo.Init();
    _pAtlModule = this;
}

CAtlModule::~CAtlModule() {
    // The pointer is cleared only while it still names this object, so a newer module that is
    // still alive stays registered.
    if (_pAtlModule == this) _pAtlModule = nullptr;
    m_csStaticDataInitAndTypeInfo.Term();
}

HRESULT AtlInternalQueryInterface(void* object, const AtlInterfaceEntry* entries,
                                  REFIID iid, void** ppv) noexcept {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    BYTE* base = static_cast<BYTE*>(object);
    if (InlineIsEqualGUID(iid, IID_IUnknown)) {
        IUnknown* unk = reinterpret_cast<IUnknown*>(base + entries[0].data);
        unk->AddRef();
        *ppv = unk;
        return S_OK;
    }
    for (const AtlInterfaceEntry* entry = entries; entry->iid || entry->func; ++entry) {
        if (entry->iid && !InlineIsEqualGUID(iid, *entry->iid)) continue;
        if (!entry->func) {
            IUnknown* unk = reinterpret_cast<IUnknown*>(base + entry->data);
            unk->AddRef();
            *ppv = unk;
            return S_OK;
        }
        return entry->func(object, iid, ppv, entry->data);
    }
    return E_NOINTERFACE;
}

HRESULT WINAPI AtlPartnerQueryInterface(void* object, REFIID iid, void** ppv, DWORD_PTR data) noexcept {
    IUnknown* partner = *reinterpret_cast<IUnknown**>(static_cast<BYTE*>(object) + data);
    if (!partner) return E_NOINTERFACE;
    return partner->QueryInterface(iid, ppv);
}

HRESULT WINAPI AtlBlindQueryInterface(void* object, REFIID iid, void** ppv, DWORD_PTR data) noexcept {
    IUnknown* inner = *reinterpret_cast<IUnknown**>(static_cast<BYTE*>(object) + data);
    if (!inner) return E_NOINTERFACE;
    HRESULT hr = inner->QueryInterface(iid, ppv);
    if (FAILED(hr)) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    return hr;
}
