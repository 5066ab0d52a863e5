// What a framework dialog may be pointed at: the address check and the test
// that tells the name of a built-in page from an address. None of them keeps
// state; the dialog base forwards its own static operations here.
#pragma once

#include <windows.h>

// Checks an address before a dialog accepts it. Never throws.
// E_INVALIDARG: no text. S_FALSE: the first ":" is followed by fewer than
// three characters, or the canonical form holds "./" or ".\". A failed
// canonicalisation or a urlmon that cannot be loaded gives its last error as
// an HRESULT (E_FAIL when the system left none). Otherwise the answer of
// urlmon's "IsValidURL" for the text as given (not the canonical form), or
// E_NOTIMPL when urlmon has no such export.
HRESULT IsValidUrl(const wchar_t* address) noexcept;

// TRUE when IsValidUrl answers S_OK or E_NOTIMPL; FALSE for every other
// answer, S_FALSE included.
BOOL IsUrlAcceptable(const wchar_t* address) noexcept;

// Tells a built-in page's resource name from an address.
// With RT_HTML: the name must be upper-case letters (by the system's
// character classes), optionally followed by exactly ".HTM" (case
// sensitive); the empty name passes, an integer resource id does not.
// With any other non-zero type: TRUE when `module` has a resource of that
// name and type. No name or no type: FALSE. `module` is read only for
// types other than RT_HTML.
BOOL IsHtmlResourceName(HMODULE module, const wchar_t* name, const wchar_t* type) noexcept;
