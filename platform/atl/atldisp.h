// Velmora platform layer: the type-library-based late-bound implementation
// (IDispatch served from the type information of one interface, loaded from
// the program's own type library).
#pragma once

#include "atlbase.h"

// Type information of one interface, looked up in the type library that the
// program's own module carries. The first successful look-up is kept for the
// life of the process; a failed one is tried again at the next use, so every
// call fails with the type library's own error until it can be loaded.
class CComTypeInfoHolder {
public:
    // `iid` and `libid` must outlive the holder (they are usually the
    // interface's and library's static identifiers). A null `libid` accepts
    // whatever library the module carries.
    explicit CComTypeInfoHolder(const IID* iid, const GUID* libid = nullptr) noexcept
        : m_iid(iid), m_libid(libid) {}
    CComTypeInfoHolder(const CComTypeInfoHolder&) = delete;
    CComTypeInfoHolder& operator=(const CComTypeInfoHolder&) = delete;

    // A new reference to the interface's type information in *info (null on
    // failure): the library's load error, or its answer to the look-up.
    HRESULT GetTI(LCID lcid, ITypeInfo** info) noexcept;

    // The four IDispatch operations for the object `self` (the interface
    // described by the type information).
    HRESULT GetTypeInfoCount(UINT* count) noexcept;
    HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) noexcept;
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) noexcept;
    HRESULT Invoke(IDispatch* self, DISPID member, REFIID riid, LCID lcid, WORD flags,
                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) noexcept;

private:
    const IID* m_iid;
    const GUID* m_libid;
    CComAutoCriticalSection m_lock;
    CComPtr<ITypeInfo> m_info;
};

// Loads the type library carried by the module that contains this code (the
// program's own, resource TYPELIB 1), without registering it. The module path
// is read into MAX_PATH characters: a path that fills them gives E_FAIL, an
// unreadable one the last error.
HRESULT AtlLoadOwnTypeLib(ITypeLib** lib) noexcept;

// The identifier an IDispatchImpl serves: the one given, else T's own.
template <class T, const IID* piid>
struct DispatchImplIid { static const IID* Get() noexcept { return piid; } };
template <class T>
struct DispatchImplIid<T, nullptr> { static const IID* Get() noexcept { return &__uuidof(T); } };

// IDispatch of interface `T` (or of a class deriving from it) served from
// the type information of *piid (by default T's own identifier) in the
// program's own type library.
template <class T, const IID* piid = nullptr, const GUID* plibid = nullptr>
class IDispatchImpl : public T {
public:
    STDMETHOD(GetTypeInfoCount)(UINT* count) override { return TypeInfo().GetTypeInfoCount(count); }
    STDMETHOD(GetTypeInfo)(UINT index, LCID lcid, ITypeInfo** info) override {
        return TypeInfo().GetTypeInfo(index, lcid, info);
    }
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        return TypeInfo().GetIDsOfNames(riid, names, count, lcid, ids);
    }
    STDMETHOD(Invoke)(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override {
        return TypeInfo().Invoke(static_cast<IDispatch*>(static_cast<T*>(this)), member, riid, lcid, flags,
                                 params, result, excepInfo, argErr);
    }
    // One holder per interface for the whole process.
    static CComTypeInfoHolder& TypeInfo() noexcept {
        static CComTypeInfoHolder holder(DispatchImplIid<T, piid>::Get(), plibid);
        return holder;
    }
};
