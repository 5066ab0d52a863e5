// The loader of the device shell library: "aygshell.dll" is loaded by name at
// the first call and kept for the process; each function is taken by ordinal
// where the device imports it by ordinal, else by name. A missing library or
// function fails the call with its last error.
#include <aygshell.h>

#include <string>

namespace {

struct Loader {
    SRWLOCK lock = SRWLOCK_INIT;
    HMODULE module = nullptr;
    std::wstring name = L"aygshell.dll";
};

Loader& TheLoader() {
    static Loader* loader = new Loader();  // used until the process ends
    return *loader;
}

// The function, or null with the last error of the failed load or
// ERROR_PROC_NOT_FOUND.
FARPROC Resolve(const char* nameOrOrdinal) {
    HMODULE module = AygshellModule();
    if (!module) return nullptr;
    FARPROC proc = ::GetProcAddress(module, nameOrOrdinal);
    if (!proc) ::SetLastError(ERROR_PROC_NOT_FOUND);
    return proc;
}

template <class F>
F ResolveAs(const char* nameOrOrdinal) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(Resolve(nameOrOrdinal)));
}

inline const char* Ordinal(WORD ordinal) { return MAKEINTRESOURCEA(ordinal); }

}  // namespace

HMODULE AygshellModule() {
    Loader& loader = TheLoader();
    ::AcquireSRWLockExclusive(&loader.lock);
    if (!loader.module) loader.module = ::LoadLibraryW(loader.name.c_str());
    HMODULE module = loader.module;
    DWORD error = ::GetLastError();
    ::ReleaseSRWLockExclusive(&loader.lock);
    ::SetLastError(error);
    return module;
}

void AygshellImportsReset(const wchar_t* libraryName) {
    Loader& loader = TheLoader();
    ::AcquireSRWLockExclusive(&loader.lock);
    loader.module = nullptr;  // deliberately not freed: its state stays with the process
    loader.name = libraryName ? libraryName : L"aygshell.dll";
    ::ReleaseSRWLockExclusive(&loader.lock);
}

extern "C" {

BOOL WINAPI SHInitExtraControls(void) {
    auto f = ResolveAs<BOOL(WINAPI*)(void)>(Ordinal(9));
    return f ? f() : FALSE;
}

BOOL WINAPI SHSipInfo(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni) {
    auto f = ResolveAs<BOOL(WINAPI*)(UINT, UINT, PVOID, UINT)>(Ordinal(4));
    return f ? f(uiAction, uiParam, pvParam, fWinIni) : FALSE;
}

BOOL WINAPI SHFullScreen(HWND hwnd, DWORD dwState) {
    auto f = ResolveAs<BOOL(WINAPI*)(HWND, DWORD)>(Ordinal(65));
    return f ? f(hwnd, dwState) : FALSE;
}

HWND WINAPI SHFindMenuBar(HWND hwnd) {
    auto f = ResolveAs<HWND(WINAPI*)(HWND)>(Ordinal(188));
    return f ? f(hwnd) : nullptr;
}

BOOL WINAPI SHInitDialog(PSHINITDLGINFO pshidi) {
    auto f = ResolveAs<BOOL(WINAPI*)(PSHINITDLGINFO)>("SHInitDialog");
    return f ? f(pshidi) : FALSE;
}

BOOL WINAPI SHCreateMenuBar(PSHMENUBARINFO pmbi) {
    auto f = ResolveAs<BOOL(WINAPI*)(PSHMENUBARINFO)>("SHCreateMenuBar");
    return f ? f(pmbi) : FALSE;
}

BOOL WINAPI SHDoneButton(HWND hwndRequester, DWORD dwState) {
    auto f = ResolveAs<BOOL(WINAPI*)(HWND, DWORD)>("SHDoneButton");
    return f ? f(hwndRequester, dwState) : FALSE;
}

BOOL WINAPI SHSipPreference(HWND hwnd, SIPSTATE st) {
    auto f = ResolveAs<BOOL(WINAPI*)(HWND, SIPSTATE)>("SHSipPreference");
    return f ? f(hwnd, st) : FALSE;
}

}  // extern "C"
