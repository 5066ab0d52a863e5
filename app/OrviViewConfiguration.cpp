/*
 * Reads the start address and window title from the current resource module's string table; a
 * missing address throws the last error, a missing title falls back to a built-in name.
 */
#include "app/OrviViewConfiguration.h"

#include "base/HResult.h"
#include "bridges/ComHelpers.h"
#include "framework/UserAgent.h"
#include "resources/resource.h"

namespace {
constexpr wchar_t kDefaultWindowTitle[] = L"Orvi View";
}  // namespace

IMPLEMENT_DYNAMIC(OrviViewConfiguration, CObject)

BOOL LoadConfigurationString(HINSTANCE module, UINT id, CString& text) {
    text.Empty();
    if (!module) {
        ::SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return FALSE;
    }
    // With a length of 0 the pointer points into the resource itself; the
    // counted entry holds its own terminating zero, so the text ends there.
    const wchar_t* entry = nullptr;
    ::SetLastError(ERROR_SUCCESS);
    const int length = ::LoadStringW(module, id, reinterpret_cast<LPWSTR>(&entry), 0);
    if (length <= 0 || !entry) {
        // A failed load that set no error gets one, so callers that raise the last error never
        // report success.
        if (::GetLastError() == ERROR_SUCCESS) ::SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return FALSE;
    }
    int used = 0;
    while (used < length && entry[used] != L'\0') ++used;
    text = CString(entry, used);
    text.TrimRight();
    return TRUE;
}

CString OrviViewConfiguration::GetStartUrl() const {
    CString url;
    if (!LoadConfigurationString(AfxGetResourceHandle(), IDS_START_URL, url)) ThrowLastError();
    return url;
}

CString OrviViewConfiguration::GetWindowTitle() const {
    CString title;
    // A missing title is no failure here, unlike a missing start address.
    if (!LoadConfigurationString(AfxGetResourceHandle(), IDS_WINDOW_TITLE, title)) return CString(kDefaultWindowTitle);
    return title;
}

CString OrviViewConfiguration::GetUserAgentProperties() const { return ComposeUserAgentProperties(); }
