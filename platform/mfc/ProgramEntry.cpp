// The program entry: the single-instance check and the satellite resource
// library.
//
// Contract: a second instance brings the first one's window (its last active
// popup) to the front and ends; the first instance keeps its named mutex for
// the life of the process. The satellite library is the first existing
// "<program><language>.dll" for the user's and the system's languages (each
// also without its sub-language), then "<program>LOC.dll".
// Trap: the instance window is searched by the image path of the process that
// owns it; a window of another program with the same class name is no match.
#include "WindowInternals.h"

#include <string>
#include <vector>

using namespace afx_internal;

namespace {

std::wstring ModulePath(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool SameTextNoCase(const wchar_t* a, const wchar_t* b) {
    return ::CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// The image path of the process that created a window, or empty.
std::wstring ProcessPathOf(HWND hWnd) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(hWnd, &process);
    if (!process) return std::wstring();
    if (process == ::GetCurrentProcessId()) return ModulePath(nullptr);
    HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (!handle) return std::wstring();
    std::wstring path(1024, L'\0');
    DWORD size = static_cast<DWORD>(path.size());
    const BOOL ok = ::QueryFullProcessImageNameW(handle, 0, &path[0], &size);
    ::CloseHandle(handle);
    if (!ok) return std::wstring();
    path.resize(size);
    return path;
}

struct InstanceSearch {
    LPCWSTR modulePath;
    HWND found;
};

BOOL CALLBACK FindInstanceWindowProc(HWND hWnd, LPARAM param) {
    auto* search = reinterpret_cast<InstanceSearch*>(param);
    if (!AfxIsInstanceWindowCandidate(hWnd, search->modulePath)) return TRUE;
    search->found = hWnd;
    return FALSE;
}

// The three-letter abbreviation of a language, or empty.
std::wstring LanguageAbbreviation(LANGID language) {
    wchar_t text[16] = {};
    if (!::GetLocaleInfoW(MAKELCID(language, SORT_DEFAULT), LOCALE_SABBREVLANGNAME, text, 16)) return std::wstring();
    return text;
}

}  // namespace

BOOL AfxIsInstanceWindowCandidate(HWND hWnd, LPCWSTR modulePath) {
    if (!hWnd || !modulePath || !::IsWindowVisible(hWnd)) return FALSE;
    // An owned window is no candidate, unless its owner is an invisible
    // window of the same process: a program's dialogs are often owned by a
    // hidden window of their own.
    if (HWND owner = ::GetWindow(hWnd, GW_OWNER)) {
        DWORD ownerProcess = 0, process = 0;
        ::GetWindowThreadProcessId(owner, &ownerProcess);
        ::GetWindowThreadProcessId(hWnd, &process);
        if (::IsWindowVisible(owner) || ownerProcess != process) return FALSE;
    }
    if (::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD) return FALSE;
    if (::GetWindowLongW(hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) return FALSE;
    wchar_t className[256] = {};
    if (!::GetClassNameW(hWnd, className, 256)) return FALSE;
    for (const wchar_t* excluded : {L"shfind", L"static", L"CursorWindow"})
        if (SameTextNoCase(className, excluded)) return FALSE;
    const std::wstring path = ProcessPathOf(hWnd);
    return !path.empty() && SameTextNoCase(path.c_str(), modulePath);
}

HWND AfxFindInstanceWindow(LPCWSTR modulePath) {
    InstanceSearch search = {modulePath, nullptr};
    ::EnumWindows(FindInstanceWindowProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL AfxCheckSingleInstance(LPCWSTR modulePath, int attempts, DWORD intervalMs) {
    if (!modulePath || !*modulePath) return TRUE;
    std::wstring name = modulePath;
    for (wchar_t& c : name) c = c == L'\\' ? L'/' : c;
    ::CharLowerBuffW(&name[0], static_cast<DWORD>(name.size()));
    // Kept for the life of the process: it marks this instance as running.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex || ::GetLastError() != ERROR_ALREADY_EXISTS) return TRUE;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt) ::Sleep(intervalMs);
        HWND found = AfxFindInstanceWindow(modulePath);
        if (!found) continue;
        HWND popup = ::GetLastActivePopup(found);
        ::SetForegroundWindow(popup ? popup : found);
        return FALSE;
    }
    return TRUE;
}

std::vector<std::wstring> AfxLangResourceCandidates(LPCWSTR modulePath, const LANGID (&languages)[4]) {
    std::vector<std::wstring> candidates;
    if (!modulePath || !*modulePath) return candidates;
    std::wstring base = modulePath;
    const size_t slash = base.find_last_of(L"\\/");
    const size_t dot = base.find_last_of(L'.');
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) base.resize(dot);
    std::vector<std::wstring> seen;
    for (LANGID language : languages) {
        const std::wstring abbreviation = LanguageAbbreviation(language);
        if (abbreviation.empty()) continue;
        bool repeated = false;
        for (const auto& s : seen) repeated = repeated || SameTextNoCase(s.c_str(), abbreviation.c_str());
        if (repeated) continue;
        seen.push_back(abbreviation);
        candidates.push_back(base + abbreviation + L".dll");
    }
    candidates.push_back(base + L"LOC.dll");
    return candidates;
}

HINSTANCE AfxLoadLangResourceDLL(LPCWSTR modulePath) {
    const std::wstring own = modulePath ? std::wstring(modulePath) : ModulePath(nullptr);
    const LANGID user = ::GetUserDefaultUILanguage();
    const LANGID system = ::GetSystemDefaultUILanguage();
    const LANGID languages[4] = {user, MAKELANGID(PRIMARYLANGID(user), SUBLANG_NEUTRAL), system,
                                 MAKELANGID(PRIMARYLANGID(system), SUBLANG_NEUTRAL)};
    for (const std::wstring& candidate : AfxLangResourceCandidates(own.c_str(), languages)) {
        if (::GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        if (HINSTANCE module = ::LoadLibraryW(candidate.c_str())) return module;
    }
    return nullptr;
}

int AfxWinMainWithDevice(HINSTANCE hInstance, HINSTANCE, LPTSTR lpCmdLine, int nCmdShow, BOOL bSingleInstance) {
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    if (bSingleInstance) {
        const std::wstring path = ModulePath(hInstance);
        if (!AfxCheckSingleInstance(path.c_str())) return 0;
    }
    app->m_hInstance = hInstance ? hInstance : ::GetModuleHandleW(nullptr);
    app->m_lpCmdLine = lpCmdLine;
    app->m_nCmdShow = nCmdShow;
    int result = 0;
    try {
        if (!app->InitInstance()) {
            if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
            result = app->ExitInstance();
        } else {
            result = app->Run();
        }
    } catch (CException* e) {
        e->ReportError(MB_ICONEXCLAMATION);
        e->Delete();
        result = -1;
    } catch (...) {
        ReportUnexpected();
        result = -1;
    }
    return result;
}
