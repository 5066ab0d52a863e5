/*
 * Gathers a snapshot of what the process holds at one moment, such as locks, live control objects,
 * windows, threads, handles, GDI objects and memory, for the bench's tables. InstallGdiCounting
 * patches this program's imports of ten GDI and USER calls so that they go through wrappers. Those
 * wrappers call the saved originals and adjust two shared atomic counters. ReadCounters reads
 * those counters next to the platform's own figures, and CounterNames and CounterValues turn one
 * reading into table cells in the same order.
 */
#include "BenchCounters.h"

#include "TestSupport.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>

namespace bench {

namespace {

// Signature of the control's test export: it returns the live object count as its result value.
typedef HRESULT(WINAPI* LiveObjectsFn)();

// Created minus successfully deleted, moved only by the wrappers below; atomic because the hooked
// calls may come from any thread.
std::atomic<long> g_gdiObjects{0};
// Device contexts taken through GetDC or GetWindowDC minus those given back through ReleaseDC.
std::atomic<long> g_dcs{0};

// The originals of the hooked calls (the hooks patch this program's own
// import table, so calling the functions by name would come back here).
struct Originals {
    // Each pointer stays null until InstallGdiCounting patches that import; a wrapper is only
    // reachable once its pointer is set.
    decltype(&::CreateCompatibleDC) createCompatibleDC = nullptr;
    decltype(&::CreateCompatibleBitmap) createCompatibleBitmap = nullptr;
    decltype(&::CreateBitmap) createBitmap = nullptr;
    decltype(&::CreateSolidBrush) createSolidBrush = nullptr;
    decltype(&::CreateFontIndirectW) createFontIndirectW = nullptr;
    decltype(&::DeleteDC) deleteDC = nullptr;
    decltype(&::DeleteObject) deleteObject = nullptr;
    decltype(&::GetDC) getDC = nullptr;
    decltype(&::GetWindowDC) getWindowDC = nullptr;
    decltype(&::ReleaseDC) releaseDC = nullptr;
} g_original;

// Counts a successful creation: a null handle (the call failed) leaves the counter alone, and the
// handle is passed back unchanged.
template <class T>
T Made(T handle) {
    if (handle) ++g_gdiObjects;
    return handle;
}

HDC WINAPI CountCreateCompatibleDC(HDC dc) { return Made(g_original.createCompatibleDC(dc)); }
HBITMAP WINAPI CountCreateCompatibleBitmap(HDC dc, int width, int height) {
    return Made(g_original.createCompatibleBitmap(dc, width, height));
}
HBITMAP WINAPI CountCreateBitmap(int width, int height, UINT planes, UINT bits, const void* data) {
    return Made(g_original.createBitmap(width, height, planes, bits, data));
}
HBRUSH WINAPI CountCreateSolidBrush(COLORREF color) { return Made(g_original.createSolidBrush(color)); }
HFONT WINAPI CountCreateFontIndirectW(const LOGFONTW* font) { return Made(g_original.createFontIndirectW(font)); }
// Only a successful delete lowers the count, so deleting a handle twice moves it once. A handle
// that was made outside the hooked calls but is deleted through them still lowers it.
BOOL WINAPI CountDeleteDC(HDC dc) {
    const BOOL done = g_original.deleteDC(dc);
    if (done) --g_gdiObjects;
    return done;
}
BOOL WINAPI CountDeleteObject(HGDIOBJ object) {
    const BOOL done = g_original.deleteObject(object);
    if (done) --g_gdiObjects;
    return done;
}
HDC WINAPI CountGetDC(HWND window) {
    HDC dc = g_original.getDC(window);
    if (dc) ++g_dcs;
    return dc;
}
HDC WINAPI CountGetWindowDC(HWND window) {
    HDC dc = g_original.getWindowDC(window);
    if (dc) ++g_dcs;
    return dc;
}
// Any DC released through the hook lowers the count, whichever call produced it; a failed release
// (0) leaves it.
int WINAPI CountReleaseDC(HWND window, HDC dc) {
    const int done = g_original.releaseDC(window, dc);
    if (done) --g_dcs;
    return done;
}

// One import to patch: the DLL and function it comes from, the wrapper to call instead, and the
// Originals slot that receives the real function.
struct Hook {
    const char* dll;
    const char* function;
    void* replacement;
    void** original;
};

// The DLL and its export are looked up once and kept in statics; -1 when either is absent, so a
// missing export shows as -1 rather than 0.
LONG ControlLiveObjects() {
    static HMODULE module = ::LoadLibraryW(L"htmlview.dll");
    static auto live = module ? reinterpret_cast<LiveObjectsFn>(::GetProcAddress(module, "HtmlViewTest_LiveObjects"))
                              : nullptr;
    return live ? static_cast<LONG>(live()) : -1;
}

// The snapshot lists the threads of every process, so only entries owned by this process are
// counted; -1 when no snapshot could be taken.
long ProcessThreads() {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    long count = 0;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    // dwSize must be set before Thread32First or the walk fails at once.
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId()) ++count;
    ::CloseHandle(snapshot);
    return count;
}

// Counts only the calling thread's top-level windows plus all their descendants; EnumChildWindows
// already walks children of children, so the inner callback does not recurse.
long ThreadWindows() {
    long count = 0;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            // Both callbacks are captureless lambdas, so they convert to plain callback pointers;
            // the counter's address travels through the LPARAM instead.
            auto* total = reinterpret_cast<long*>(data);
            ++*total;
            ::EnumChildWindows(
                window, [](HWND, LPARAM inner) -> BOOL { ++*reinterpret_cast<long*>(inner); return TRUE; }, data);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

// Walks the whole address space from address 0, region by region, summing committed private
// regions; VirtualQuery returning a short size ends the walk past the top.
SIZE_T PrivateCommitted() {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region;
    BYTE* at = nullptr;
    // With the regions environment variable set to anything, a histogram of region sizes is also
    // written to stderr.
    const bool show = ::GetEnvironmentVariableW(L"VELMORA_BENCH_REGIONS", nullptr, 0) > 0;
    std::map<SIZE_T, int> sizes;
    while (::VirtualQuery(at, &region, sizeof(region)) == sizeof(region)) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
            total += region.RegionSize;
            if (show) ++sizes[region.RegionSize];
        }
        BYTE* next = static_cast<BYTE*>(region.BaseAddress) + region.RegionSize;
        // Guards against a wrap or a zero-sized region, which would otherwise loop for ever on the
        // same address.
        if (next <= at) break;
        at = next;
    }
    if (show) {
        std::fprintf(stderr, "regions:");
        for (const auto& s : sizes)
            if (s.first >= 65536) std::fprintf(stderr, " %lluKx%d", static_cast<unsigned long long>(s.first / 1024), s.second);
        std::fprintf(stderr, "\n");
    }
    return total;
}

// Rounds to the nearest KB: 1,535 bytes gives (1535+512)/1024 = 1, while 1,536 gives 2.
std::string Kb(SIZE_T bytes) { return std::to_string((bytes + 512) / 1024); }

}  // namespace

// Hooks cover the functions this program itself imports; a DLL's own imports are not patched, so
// its GDI work is not counted.
void InstallGdiCounting() {
    static const Hook hooks[] = {
        {"gdi32.dll", "CreateCompatibleDC", reinterpret_cast<void*>(&CountCreateCompatibleDC),
         reinterpret_cast<void**>(&g_original.createCompatibleDC)},
        {"gdi32.dll", "CreateCompatibleBitmap", reinterpret_cast<void*>(&CountCreateCompatibleBitmap),
         reinterpret_cast<void**>(&g_original.createCompatibleBitmap)},
        {"gdi32.dll", "CreateBitmap", reinterpret_cast<void*>(&CountCreateBitmap),
         reinterpret_cast<void**>(&g_original.createBitmap)},
        {"gdi32.dll", "CreateSolidBrush", reinterpret_cast<void*>(&CountCreateSolidBrush),
         reinterpret_cast<void**>(&g_original.createSolidBrush)},
        {"gdi32.dll", "CreateFontIndirectW", reinterpret_cast<void*>(&CountCreateFontIndirectW),
         reinterpret_cast<void**>(&g_original.createFontIndirectW)},
        {"gdi32.dll", "DeleteDC", reinterpret_cast<void*>(&CountDeleteDC),
         reinterpret_cast<void**>(&g_original.deleteDC)},
        {"gdi32.dll", "DeleteObject", reinterpret_cast<void*>(&CountDeleteObject),
         reinterpret_cast<void**>(&g_original.deleteObject)},
        {"user32.dll", "GetDC", reinterpret_cast<void*>(&CountGetDC),
         reinterpret_cast<void**>(&g_original.getDC)},
        {"user32.dll", "GetWindowDC", reinterpret_cast<void*>(&CountGetWindowDC),
         reinterpret_cast<void**>(&g_original.getWindowDC)},
        {"user32.dll", "ReleaseDC", reinterpret_cast<void*>(&CountReleaseDC),
         reinterpret_cast<void**>(&g_original.releaseDC)},
    };
    // Kept for the life of the process: the counts only mean something when
    // every call since the start passed through them.
    static std::vector<std::unique_ptr<testing_support::ScopedImportHook>> installed;
    // A second call returns at once, but only when an earlier call installed at least one hook.
    if (!installed.empty()) return;
    for (const Hook& hook : hooks) {
        // A patch that did not install is dropped when it leaves scope at the continue, so its
        // original slot stays null.
        auto patch = std::make_unique<testing_support::ScopedImportHook>(hook.dll, hook.function, hook.replacement);
        // A function this program does not import is called by nobody here.
        if (!patch->Installed()) continue;
        *hook.original = patch->Original();
        // The patch object must outlive every hooked call; moving it into the static vector keeps
        // it until process exit.
        installed.push_back(std::move(patch));
    }
}

// Fields whose query fails keep -1 or their 0 default: module locks without an ATL module, control
// objects without the export, threads without a snapshot, and the memory figures when
// GetProcessMemoryInfo fails.
Counters ReadCounters() {
    Counters c;
    c.moduleLocks = _pAtlModule ? _pAtlModule->GetLockCount() : -1;
    c.controlObjects = ControlLiveObjects();
    c.windows = ThreadWindows();
    c.threads = ProcessThreads();
    c.kernelHandles = testing_support::ProcessHandles();
    // Each atomic is read once; the two counters are not read together, so a call on another
    // thread may fall between them.
    c.gdiObjectsCounted = g_gdiObjects;
    c.dcsHeld = g_dcs;
    c.guiGdi = static_cast<long>(::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS));
    c.guiUser = static_cast<long>(::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS));
    DWORD handles = 0;
    // GetProcessHandleCount writes into a DWORD, and a failed call reports -1.
    c.processHandles = ::GetProcessHandleCount(::GetCurrentProcess(), &handles) ? static_cast<long>(handles) : -1;
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof(memory);
    // The extended structure is passed through the base pointer type; with cb and the size set to
    // the extended size, PrivateUsage is filled too.
    if (::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                               sizeof(memory))) {
        c.privateUsage = memory.PrivateUsage;
        c.workingSet = memory.WorkingSetSize;
    }
    c.privateCommitted = PrivateCommitted();
    return c;
}

// Thirteen names, which must stay in the same order and count as CounterValues, since CounterTable
// indexes both by row.
std::vector<std::string> CounterNames() {
    return {"module locks", "control objects", "windows", "threads", "kernel handles", "GDI objects (counted)",
            "DCs held (counted)", "GetGuiResources GDI", "GetGuiResources USER", "GetProcessHandleCount",
            "PrivateUsage KB", "working set KB", "private committed KB"};
}

// The three memory sizes are shown in rounded KB through Kb; all other counters are shown as plain
// integers, -1 included.
std::vector<std::string> CounterValues(const Counters& c) {
    return {std::to_string(c.moduleLocks),    std::to_string(c.controlObjects), std::to_string(c.windows),
            std::to_string(c.threads),        std::to_string(c.kernelHandles),  std::to_string(c.gdiObjectsCounted), std::to_string(c.dcsHeld),
            std::to_string(c.guiGdi),         std::to_string(c.guiUser),        std::to_string(c.processHandles),
            Kb(c.privateUsage),               Kb(c.workingSet),                 Kb(c.privateCommitted)};
}

}  // namespace bench
