/*
 * Looks up an interface's type information in the type library of the running executable, loaded
 * from the executable's own path without registering it.
 */
#include "framework/ModuleTypeLibDispatch.h"

#include <atlbase.h>

HRESULT GetProgramTypeInfo(REFIID iid, ITypeInfo** info) noexcept {
    if (!info) return E_POINTER;
    *info = nullptr;
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TYPE_E_CANTLOADLIBRARY;
    CComPtr<ITypeLib> library;
    HRESULT hr = ::LoadTypeLibEx(path, REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    return library->GetTypeInfoOfGuid(iid, info);
}
