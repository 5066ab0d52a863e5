#include "framework/TypeLibrary.h"

#include <atldisp.h>

#include "base/HResult.h"

// The identifiers of the library's interfaces, defined once for the program.
#include "resources/OrviView_i.c"

HRESULT LoadOwnTypeLibrary(ITypeLib** library) noexcept { return AtlLoadOwnTypeLib(library); }

HRESULT GetOwnTypeInfo(REFGUID guid, ITypeInfo** info) noexcept {
    RETURN_HR_IF(E_POINTER, !info);
    *info = nullptr;
    CComPtr<ITypeLib> library;
    RETURN_IF_FAILED(LoadOwnTypeLibrary(&library));
    return library->GetTypeInfoOfGuid(guid, info);
}
