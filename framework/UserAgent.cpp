#include "framework/UserAgent.h"

#include <urlmon.h>

#include <new>
#include <vector>

#include "bridges/ComHelpers.h"
#include "base/HResult.h"
#include "base/Owners.h"
#include "wince.h"

namespace {

// The system user agent as read from the session (terminating NUL included),
// shared by every host; touched only under a host's lock.
std::string g_defaultUserAgent;

constexpr DWORD kUserAgentOption = URLMON_OPTION_USERAGENT;
constexpr int kModulePathChars = MAX_PATH;
constexpr wchar_t kVersionsKey[] = L"SYSTEM\\Versions";
constexpr wchar_t kAkuValue[] = L"Aku";
constexpr DWORD kAkuChars = 10;  // terminator included

// A key of the device's registry, closed as the device closes its keys.
struct CeRegKeyFree {
    void operator()(HKEY key) const noexcept { CeRegCloseKey(key); }
};
using UniqueCeRegKey = UniqueHandle<HKEY, CeRegKeyFree>;

HMODULE UrlMonModule() noexcept {
    HMODULE module = ::GetModuleHandleW(L"urlmon.dll");
    return module ? module : ::LoadLibraryW(L"urlmon.dll");  // never unloaded
}

typedef HRESULT(WINAPI* GetSessionOptionFn)(DWORD, LPVOID, DWORD, DWORD*, DWORD);
typedef HRESULT(WINAPI* SetSessionOptionFn)(DWORD, LPVOID, DWORD, DWORD);

// Characters that must never reach a request header: C0 controls (CR, LF,
// TAB and NUL among them), DEL and the C1 controls.
bool IsControl(wchar_t ch) noexcept { return ch < 0x20 || (ch >= 0x7F && ch <= 0x9F); }

bool HasControl(const wchar_t* text, UINT length) noexcept {
    for (UINT i = 0; i < length; ++i)
        if (IsControl(text[i])) return true;
    return false;
}

bool HasControlByte(const std::string& text) noexcept {
    for (unsigned char ch : text)
        if (ch < 0x20 || ch == 0x7F) return true;
    return false;
}

// The BSTR as 8-bit text in the system code page.
std::string ToNarrow(BSTR value) {
    const int length = static_cast<int>(::SysStringLen(value));
    if (length == 0) return std::string();
    const int bytes = ::WideCharToMultiByte(CP_ACP, 0, value, length, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) ThrowLastError();
    std::string text = WithMemoryException([&] { return std::string(static_cast<size_t>(bytes), '\0'); });
    if (::WideCharToMultiByte(CP_ACP, 0, value, length, &text[0], bytes, nullptr, nullptr) != bytes)
        ThrowLastError();
    return text;
}

// The 8-bit text as a new BSTR (NULL for no text); E_OUTOFMEMORY when it
// cannot be made.
HRESULT ToBstr(const char* text, int length, BSTR* out) noexcept {
    *out = nullptr;
    if (length <= 0) return S_OK;
    const int chars = ::MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    if (chars <= 0) return HResultFromLastError();
    BSTR result = ::SysAllocStringLen(nullptr, static_cast<UINT>(chars));
    RETURN_IF_NULL_ALLOC(result);
    ::MultiByteToWideChar(CP_ACP, 0, text, length, result, chars);
    *out = result;
    return S_OK;
}

// Reads the session user agent into the process-wide default. The filling
// read is given exactly the room it reports; should the agent grow between
// the two reads, the size is asked again rather than the text read past its
// buffer.
void ReadDefaultUserAgent() {
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD size = 0;
        HRESULT hr = GetUserAgent(0, nullptr, &size);
        ThrowIfFailed(hr);
        if (size == 0) ThrowComError(E_FAIL);
        std::vector<char> buffer = WithMemoryException([&] { return std::vector<char>(size, '\0'); });
        DWORD filled = size;
        hr = GetUserAgent(0, buffer.data(), &filled);
        ThrowIfFailed(hr);
        if (filled > size) continue;  // grew meanwhile: the buffer holds nothing whole
        // Up to its first NUL, then one NUL that belongs to the length.
        size_t length = 0;
        while (length < filled && buffer[length]) ++length;
        WithMemoryException([&] {
            g_defaultUserAgent.assign(buffer.data(), length);
            g_defaultUserAgent.push_back('\0');
        });
        return;
    }
    ThrowComError(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
}

// Reads "Aku" as the device stores it: a string of at most kAkuChars
// characters with its terminator, of an even byte count. Anything else is
// not read.
bool ReadAku(wchar_t (&aku)[kAkuChars]) noexcept {
    UniqueCeRegKey key;
    if (CeRegOpenKeyEx(HKEY_LOCAL_MACHINE, kVersionsKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return false;
    DWORD type = REG_NONE;
    DWORD bytes = sizeof(aku);
    const LONG status =
        CeRegQueryValueEx(key.Get(), kAkuValue, nullptr, &type, reinterpret_cast<BYTE*>(aku), &bytes);
    key.Reset();
    if (status != ERROR_SUCCESS) return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    if (bytes < sizeof(wchar_t) || bytes > sizeof(aku) || bytes % sizeof(wchar_t) != 0) return false;
    return aku[bytes / sizeof(wchar_t) - 1] == L'\0';
}

}  // namespace

// ---------------------------------------------------------------------------

HRESULT GetUserAgent(DWORD option, char* buffer, DWORD* size) noexcept {
    RETURN_HR_IF(E_INVALIDARG, !size);
    const HMODULE urlmon = UrlMonModule();
    if (!urlmon) return HResultFromLastError();
    HRESULT hr;
    auto get = reinterpret_cast<GetSessionOptionFn>(::GetProcAddress(urlmon, "UrlMkGetSessionOption"));
    if (get) {
        hr = get(kUserAgentOption, buffer, *size, size, 0);
    } else if (buffer) {
        hr = ::ObtainUserAgentString(option, buffer, size);
    } else {
        char dummy[1] = {};
        if (*size > sizeof(dummy)) *size = sizeof(dummy);
        hr = ::ObtainUserAgentString(option, dummy, size);
    }
    return hr == E_OUTOFMEMORY ? S_OK : hr;
}

HRESULT SetUserAgent(DWORD option, const char* text, DWORD length) noexcept {
    (void)option;
    const HMODULE urlmon = UrlMonModule();
    if (!urlmon) return HResultFromLastError();
    auto set = reinterpret_cast<SetSessionOptionFn>(::GetProcAddress(urlmon, "UrlMkSetSessionOption"));
    if (!set) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return set(kUserAgentOption, const_cast<char*>(text), length, 0);
}

// ---------------------------------------------------------------------------

UserAgentOsVersion ReadUserAgentOsVersion() noexcept {
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    CeGetVersionEx(&info);  // a failed read leaves zeros
    UserAgentOsVersion version;
    version.major = info.dwMajorVersion;
    version.minor = info.dwMinorVersion;
    version.build = info.dwBuildNumber;
    if (version.major != 5 || version.minor != 2) return version;

    wchar_t aku[kAkuChars] = {};
    if (!ReadAku(aku)) return version;
    const wchar_t digit = aku[0] == L'.' ? aku[1] : aku[0];
    version.major = 6;
    version.minor = digit >= L'0' && digit <= L'9' ? static_cast<DWORD>(digit - L'0') : 0;
    return version;
}

wchar_t ReadUserAgentPlatformLetter() noexcept {
    wchar_t type[MAX_PATH] = {};
    CeSystemParametersInfo(SPI_GETPLATFORMTYPE, MAX_PATH, type, 0);  // a failed read leaves it empty
    type[MAX_PATH - 1] = L'\0';
    return _wcsicmp(type, L"pocketpc") == 0 ? L'p' : L's';
}

CString FormatUserAgentProperties(const VS_FIXEDFILEINFO& file, const UserAgentOsVersion& os, wchar_t platform) {
    CString text;
    text.Format(L"Orvi %01.1d.%01.1d.%01.1d.%01.1d; tuloPV %d.%d.%d.%c",
                static_cast<int>(HIWORD(file.dwFileVersionMS)), static_cast<int>(LOWORD(file.dwFileVersionMS)),
                static_cast<int>(HIWORD(file.dwFileVersionLS)), static_cast<int>(LOWORD(file.dwFileVersionLS)),
                static_cast<int>(os.major), static_cast<int>(os.minor), static_cast<int>(os.build),
                static_cast<int>(platform));
    return text;
}

CString ComposeUserAgentProperties() {
    // The module path, in a buffer doubled while the path fills it.
    std::vector<wchar_t> path;
    for (DWORD chars = kModulePathChars;; chars *= 2) {
        WithMemoryException([&] { path.assign(chars, L'\0'); });
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), chars);
        if (length == 0) ThrowLastError();
        if (length < chars) break;
    }

    DWORD handle = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.data(), &handle);
    if (size == 0) ThrowLastError();
    std::vector<BYTE> block = WithMemoryException([&] { return std::vector<BYTE>(size); });
    if (!::GetFileVersionInfoW(path.data(), 0, size, block.data())) ThrowLastError();
    VS_FIXEDFILEINFO* file = nullptr;
    UINT fileBytes = 0;
    if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&file), &fileBytes) || !file ||
        fileBytes < sizeof(VS_FIXEDFILEINFO))
        ThrowLastError();

    return FormatUserAgentProperties(*file, ReadUserAgentOsVersion(), ReadUserAgentPlatformLetter());
}

// ---------------------------------------------------------------------------

HRESULT UserAgentProperties::Get(BSTR* value) noexcept {
    RETURN_HR_IF(E_INVALIDARG, !value);
    *value = nullptr;
    // The inserted text stands after the default's last character but one
    // (its ")" turned ";") and is followed by the default's rest. Nothing is
    // composed while the default is empty: no index before the text's start
    // is ever read.
    const size_t defaultLength = g_defaultUserAgent.size();
    const size_t storedLength = m_stored.size();
    if (defaultLength == 0 || storedLength <= defaultLength) return S_OK;
    const size_t start = defaultLength - 1;
    size_t length = 0;
    const size_t most = storedLength - defaultLength - 1;
    while (length < most && m_stored[start + length] != '\0') ++length;
    return ToBstr(m_stored.data() + start, static_cast<int>(length), value);
}

HRESULT UserAgentProperties::Put(BSTR value) noexcept {
    const UINT length = ::SysStringLen(value);
    if (length == 0) {
        if (m_stored.empty()) return S_OK;
        // The system's agent goes back at once: what get answers (nothing)
        // and what the requests that follow carry agree.
        m_stored = "-";  // fits the small-string buffer: cannot throw
        try {
            Apply();
        } catch (CException* e) {
            e->ReportError();
            e->Delete();
            return E_FAIL;
        }
        return S_OK;
    }
    // What a page hands over goes into every request's header: it must not
    // be able to end the header or add one.
    RETURN_HR_IF(E_INVALIDARG, HasControl(value, length));
    try {
        const std::string text = ToNarrow(value);
        if (HasControlByte(text)) return E_INVALIDARG;
        if (m_stored.find(text) == std::string::npos) WithMemoryException([&] { m_stored = "+" + text; });
        Apply();
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
        return E_FAIL;
    }
    return S_OK;
}

void UserAgentProperties::Apply() {
    if (m_stored.empty()) return;
    if (g_defaultUserAgent.empty() && m_stored[0] == '-') {
        m_stored.clear();
        return;
    }
    if (g_defaultUserAgent.empty()) ReadDefaultUserAgent();

    bool restore = false;
    std::string composed;
    WithMemoryException([&] {
        if (m_stored[0] == '-') {
            composed = g_defaultUserAgent;
            restore = true;
        } else if (m_stored[0] == '+') {
            const std::string properties = " " + m_stored.substr(1);
            const size_t close = g_defaultUserAgent.find(')');
            if (close == std::string::npos) {
                // "%s (%s)": the default up to its NUL, the properties without
                // their leading blank.
                composed = std::string(g_defaultUserAgent.c_str()) + " (" + properties.substr(1) + ")";
            } else {
                composed = g_defaultUserAgent;
                composed[close] = ';';
                composed.insert(close + 1, properties + ")");
            }
        } else {
            composed = m_stored;
        }
    });
    m_stored.swap(composed);

    SetUserAgent(0, m_stored.data(), static_cast<DWORD>(m_stored.size()));  // its answer changes nothing

    if (restore) {
        m_stored.clear();
        g_defaultUserAgent.clear();
    }
}

const std::string& DefaultUserAgentForTests() noexcept { return g_defaultUserAgent; }
void ResetDefaultUserAgentForTests() noexcept { g_defaultUserAgent.clear(); }
