// The program's own type library (resource TYPELIB 1 of the running module):
// the descriptions of the interfaces that page scripts reach. Generated
// declarations of those interfaces are in "resources/OrviView.h".
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "resources/OrviView.h"

// Loads the library from the running module's file; nothing is registered.
// *library receives a new reference (null on failure). A module path that
// fills the 260-character buffer gives E_FAIL; an unreadable path, the last
// error; otherwise the loader's answer (for instance TYPE_E_CANTLOADLIBRARY
// when the module carries no library).
HRESULT LoadOwnTypeLibrary(ITypeLib** library) noexcept;

// The description of one type of the own library by its identifier
// (IID_ITuloHost, IID_ITuloUISettings, IID_ITuloWindow, DIID_Export, or the
// identifier of TuloWindowTypes). *info receives a new reference (null on
// failure); TYPE_E_ELEMENTNOTFOUND for an identifier the library does not
// describe.
HRESULT GetOwnTypeInfo(REFGUID guid, ITypeInfo** info) noexcept;
