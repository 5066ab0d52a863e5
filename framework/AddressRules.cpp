#include "framework/AddressRules.h"

#include <wininet.h>
#include <objbase.h>

#include <ctype.h>
#include <wchar.h>

#include <memory>
#include <new>

#include "base/HResult.h"

namespace {

typedef HRESULT(WINAPI* IsValidUrlProc)(IBindCtx* context, LPCWSTR address, DWORD reserved);

// Canonical form of `address` through wininet, into `canonical` (owned by
// the caller on success). A call that fails is judged by its own result:
// the last error is cleared before it, so a failure that sets none is E_FAIL
// and a stale error from earlier work is never read as this call's.
HRESULT Canonicalize(const wchar_t* address, std::unique_ptr<wchar_t[]>& canonical) noexcept {
    wchar_t probe[1] = {L'\0'};
    DWORD size = 1;
    ::SetLastError(ERROR_SUCCESS);
    if (::InternetCanonicalizeUrlW(address, probe, &size, ICU_ENCODE_SPACES_ONLY)) {
        // Only the empty text fits in one character.
        canonical.reset(new (std::nothrow) wchar_t[1]);
        RETURN_IF_NULL_ALLOC(canonical);
        canonical[0] = probe[0];
        return S_OK;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER) return HResultFromLastError();

    canonical.reset(new (std::nothrow) wchar_t[size ? size : 1]);
    RETURN_IF_NULL_ALLOC(canonical);
    canonical[0] = L'\0';
    ::SetLastError(ERROR_SUCCESS);
    if (!::InternetCanonicalizeUrlW(address, canonical.get(), &size, ICU_ENCODE_SPACES_ONLY)) {
        canonical.reset();
        return HResultFromLastError();
    }
    return S_OK;
}

// urlmon, found among the loaded modules or loaded now and kept for the life
// of the process.
HRESULT FindUrlmon(HMODULE& module) noexcept {
    module = ::GetModuleHandleW(L"urlmon.dll");
    if (module) return S_OK;
    ::SetLastError(ERROR_SUCCESS);
    module = ::LoadLibraryW(L"urlmon.dll");
    if (module) return S_OK;
    return HResultFromLastError();
}

}  // namespace

HRESULT IsValidUrl(const wchar_t* address) noexcept {
    RETURN_HR_IF(E_INVALIDARG, !address);

    // A scheme-like prefix with nothing or almost nothing after it.
    const wchar_t* colon = ::wcschr(address, L':');
    if (colon && ::wcslen(colon + 1) < 3) return S_FALSE;

    std::unique_ptr<wchar_t[]> canonical;
    RETURN_IF_FAILED(Canonicalize(address, canonical));
    if (::wcsstr(canonical.get(), L"./") || ::wcsstr(canonical.get(), L".\\")) return S_FALSE;

    HMODULE urlmon = nullptr;
    RETURN_IF_FAILED(FindUrlmon(urlmon));
    auto check = reinterpret_cast<IsValidUrlProc>(
        reinterpret_cast<void*>(::GetProcAddress(urlmon, "IsValidURL")));
    if (!check) return E_NOTIMPL;
    return check(nullptr, address, 0);
}

BOOL IsUrlAcceptable(const wchar_t* address) noexcept {
    const HRESULT hr = IsValidUrl(address);
    return hr == S_OK || hr == E_NOTIMPL;
}

BOOL IsHtmlResourceName(HMODULE module, const wchar_t* name, const wchar_t* type) noexcept {
    if (!name || !type) return FALSE;
    if (type != RT_HTML) return ::FindResourceW(module, name, type) != nullptr;

    // An integer id carries no text to look at.
    if (IS_INTRESOURCE(name)) return FALSE;
    for (const wchar_t* p = name; *p; ++p) {
        if (*p == L'.') return ::wcscmp(p, L".HTM") == 0;
        if (!::iswctype(*p, _UPPER)) return FALSE;
    }
    return TRUE;
}
