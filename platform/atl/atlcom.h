// Velmora platform layer: COM object implementation (object roots, CComObject
// creation and ordered interface maps).
//
// An interface map is an ordered table of entries; QueryInterface walks it:
//  - own entry: answers with that interface of the object (new reference);
//  - partner entry: passes the question to an interface pointer member and
//    ends the search with its answer, failure included (null member:
//    E_NOINTERFACE);
//  - function entry: asks a static function, whose answer ends the search;
//  - blind entry (any identifier): passes the question to a member or a
//    function; a refusal or a null member becomes E_NOINTERFACE.
// IUnknown is answered by the first entry, which must be an own entry.
#pragma once

#include "atlbase.h"

typedef HRESULT(WINAPI* AtlInterfaceFunc)(void* object, REFIID iid, void** ppv, DWORD_PTR data);

struct AtlInterfaceEntry {
    const IID* iid;          // null: a blind entry (with func) or the end (without)
    DWORD_PTR data;          // own entries: offset of the interface in the object
    AtlInterfaceFunc func;   // null: an own entry
};

// Marks an own entry: data is the interface's offset.
#define ATL_OWN_ENTRY_FUNC (static_cast<AtlInterfaceFunc>(nullptr))

// Walks an interface map for `object` (the class that declared the map).
HRESULT AtlInternalQueryInterface(void* object, const AtlInterfaceEntry* entries,
                                  REFIID iid, void** ppv) noexcept;

// Passes a question to the interface pointer stored at `data` bytes into
// the object; a null pointer answers E_NOINTERFACE, anything else is the
// pointer's own answer.
HRESULT WINAPI AtlPartnerQueryInterface(void* object, REFIID iid, void** ppv, DWORD_PTR data) noexcept;
// The same, but any failure becomes E_NOINTERFACE (blind entries).
HRESULT WINAPI AtlBlindQueryInterface(void* object, REFIID iid, void** ppv, DWORD_PTR data) noexcept;

#define ATL_PACK_OFFSET 8
#define ATL_BASE_OFFSET(cls, itf) \
    (reinterpret_cast<DWORD_PTR>(static_cast<itf*>(reinterpret_cast<cls*>(ATL_PACK_OFFSET))) - ATL_PACK_OFFSET)
#define ATL_MEMBER_OFFSET(cls, member) \
    (reinterpret_cast<DWORD_PTR>(std::addressof(reinterpret_cast<cls*>(ATL_PACK_OFFSET)->member)) - ATL_PACK_OFFSET)

#define BEGIN_COM_MAP(cls)                                                        \
public:                                                                          \
    typedef cls _ComMapClass;                                                    \
    HRESULT _InternalQueryInterface(REFIID iid, void** ppv) noexcept {           \
        return AtlInternalQueryInterface(this, _GetEntries(), iid, ppv);         \
    }                                                                            \
    IUnknown* GetUnknown() noexcept {                                            \
        return reinterpret_cast<IUnknown*>(reinterpret_cast<BYTE*>(this) +        \
                                           _GetEntries()->data);                 \
    }                                                                            \
    static const AtlInterfaceEntry* _GetEntries() noexcept {                     \
        static const AtlInterfaceEntry _entries[] = {

// Own entry for interface itf (identifier __uuidof(itf)).
#define COM_INTERFACE_ENTRY(itf) \
    {&__uuidof(itf), ATL_BASE_OFFSET(_ComMapClass, itf), ATL_OWN_ENTRY_FUNC},
// Own entry for identifier iid answered with base interface itf.
#define COM_INTERFACE_ENTRY_IID(iid, itf) \
    {&iid, ATL_BASE_OFFSET(_ComMapClass, itf), ATL_OWN_ENTRY_FUNC},
// Own entry for itf reached through base itf2 (itf inherited more than once).
#define COM_INTERFACE_ENTRY2(itf, itf2)                                              \
    {&__uuidof(itf),                                                                 \
     reinterpret_cast<DWORD_PTR>(static_cast<itf*>(static_cast<itf2*>(                \
         reinterpret_cast<_ComMapClass*>(ATL_PACK_OFFSET)))) - ATL_PACK_OFFSET,      \
     ATL_OWN_ENTRY_FUNC},
// Partner entry: the question goes to the interface pointer member.
#define COM_INTERFACE_ENTRY_PARTNER(iid, member) \
    {&iid, ATL_MEMBER_OFFSET(_ComMapClass, member), AtlPartnerQueryInterface},
// Function entry: func(object, iid, ppv, data) answers.
#define COM_INTERFACE_ENTRY_FUNC(iid, data, func) \
    {&iid, static_cast<DWORD_PTR>(data), func},
// Blind entry to a member: any identifier not matched before.
#define COM_INTERFACE_ENTRY_BLIND_MEMBER(member) \
    {nullptr, ATL_MEMBER_OFFSET(_ComMapClass, member), AtlBlindQueryInterface},
// Blind entry to a function.
#define COM_INTERFACE_ENTRY_FUNC_BLIND(data, func) \
    {nullptr, static_cast<DWORD_PTR>(data), func},

#define END_COM_MAP()                                                            \
            {nullptr, 0, nullptr}};                                              \
        return _entries;                                                         \
    }                                                                            \
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;                                \
    virtual ULONG STDMETHODCALLTYPE Release() = 0;                               \
    STDMETHOD(QueryInterface)(REFIID, void**) = 0;

// ---------------------------------------------------------------------------
// Object root: reference count (atomic) and a re-entrant critical section.
template <class ThreadModel>
class CComObjectRootEx {
public:
    CComObjectRootEx() noexcept : m_dwRef(0) {}
    ~CComObjectRootEx() = default;

    ULONG InternalAddRef() noexcept { return ThreadModel::Increment(&m_dwRef); }
    ULONG InternalRelease() noexcept { return ThreadModel::Decrement(&m_dwRef); }
    void Lock() noexcept { m_critsec.Lock(); }
    void Unlock() noexcept { m_critsec.Unlock(); }

    // Hooks of the creation and destruction sequence.
    HRESULT FinalConstruct() noexcept { return S_OK; }
    void FinalRelease() noexcept {}

    LONG m_dwRef;
    typename ThreadModel::AutoCriticalSection m_critsec;
};

typedef CComObjectRootEx<CComMultiThreadModel> CComObjectRoot;

// A lock held for a scope on an object root (or anything with Lock/Unlock).
template <class T>
class CObjectLock {
public:
    explicit CObjectLock(T* object) noexcept : m_object(object) { m_object->Lock(); }
    ~CObjectLock() { m_object->Unlock(); }
    CObjectLock(const CObjectLock&) = delete;
    CObjectLock& operator=(const CObjectLock&) = delete;
private:
    T* m_object;
};

// The concrete, self-deleting COM object over Base. While it lives it holds
// one lock on the module object.
template <class Base>
class CComObject : public Base {
public:
    CComObject() noexcept { AtlModuleLock(); }
    virtual ~CComObject() {
        this->m_dwRef = -(LONG_MAX / 2);  // guards against re-entrant destruction
        this->FinalRelease();
        AtlModuleUnlock();
    }

    STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
    STDMETHOD_(ULONG, Release)() override {
        ULONG count = this->InternalRelease();
        if (count == 0) delete this;
        return count;
    }
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
        return this->_InternalQueryInterface(iid, ppv);
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) noexcept { return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp)); }

    // Allocates, constructs and final-constructs an object. The new object's
    // count is 0: the caller takes the first reference. *pp is set to null on
    // failure (E_OUTOFMEMORY when allocation fails, else FinalConstruct's result).
    static HRESULT WINAPI CreateInstance(CComObject<Base>** pp) noexcept {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        CComObject<Base>* object = new (std::nothrow) CComObject<Base>();
        if (!object) return E_OUTOFMEMORY;
        object->InternalAddRef();  // keeps FinalConstruct from destroying it
        HRESULT hr = object->FinalConstruct();
        object->InternalRelease();
        if (FAILED(hr)) { delete object; return hr; }
        *pp = object;
        return S_OK;
    }
};

