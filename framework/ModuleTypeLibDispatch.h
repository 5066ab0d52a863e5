// IDispatch of a dual interface served from the program's own type library
// (the TYPELIB resource of the running program). An interface that the
// library does not describe gets GetTypeInfoCount 1, but GetTypeInfo,
// GetIDsOfNames and Invoke fail with the look-up's code: such interfaces are
// meant to be called through their methods only.
#pragma once

#include <windows.h>
#include <oaidl.h>

// The type information of `iid` in the running program's type library.
// *info is NULL on failure (the library or the interface is missing).
HRESULT GetProgramTypeInfo(REFIID iid, ITypeInfo** info) noexcept;

template <class Itf>
class CProgramTypeLibDispatch : public Itf {
public:
    STDMETHOD(GetTypeInfoCount)(UINT* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHOD(GetTypeInfo)(UINT index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return GetProgramTypeInfo(__uuidof(Itf), info);
    }
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
        ITypeInfo* info = nullptr;
        HRESULT hr = GetProgramTypeInfo(__uuidof(Itf), &info);
        if (FAILED(hr)) return hr;
        hr = ::DispGetIDsOfNames(info, names, count, ids);
        info->Release();
        return hr;
    }
    STDMETHOD(Invoke)(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excep, UINT* argErr) override {
        ITypeInfo* info = nullptr;
        HRESULT hr = GetProgramTypeInfo(__uuidof(Itf), &info);
        if (FAILED(hr)) return hr;
        hr = ::DispInvoke(static_cast<Itf*>(this), info, member, flags, params, result, excep, argErr);
        info->Release();
        return hr;
    }
};
