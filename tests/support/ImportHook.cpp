// The import hook of the test programs: a patch of the program's own import
// address table for a scope.
#include "TestSupport.h"

#include <atomic>
#include <cstring>

namespace testing_support {

// Walks the module's headers in memory: the DOS header's e_lfanew leads to the NT headers, and
// those to the import directory. For each descriptor of `dll` it steps through the name table and
// the address table in step. At the first entry named `function` it saves the current pointer and
// writes `replacement` in its place. When nothing matches, m_slot stays null and nothing is
// changed.
ScopedImportHook::ScopedImportHook(const char* dll, const char* function, void* replacement, HMODULE module) {
    auto* base = reinterpret_cast<BYTE*>(module ? module : ::GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // A module with no import directory is left unhooked.
    if (!dir.VirtualAddress) return;
    // The descriptor array ends with an entry whose Name is 0. The DLL name is compared without
    // regard to case, the function name with regard to it.
    for (auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); desc->Name; ++desc) {
        if (_stricmp(reinterpret_cast<const char*>(base + desc->Name), dll) != 0) continue;
        // OriginalFirstThunk keeps the names after the loader has filled FirstThunk with
        // addresses. When it is 0, the names are read from FirstThunk itself.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + (desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk));
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // Entries imported by ordinal carry no name to compare. They are skipped, but both
            // tables still advance so the entries stay paired.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
            void** slot = reinterpret_cast<void**>(&slots->u1.Function);
            DWORD old;
            // The address table may be read-only, so one pointer's worth is made writable. If that
            // fails, the constructor returns with nothing patched.
            if (!::VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &old)) return;
            // The original pointer is saved before it is overwritten, so the destructor can put it
            // back.
            m_original = *slot;
            *slot = replacement;
            ::VirtualProtect(slot, sizeof(void*), old, &old);
            // Set only once the patch is in; the destructor takes a null m_slot to mean there is
            // nothing to restore.
            m_slot = slot;
            return;
        }
    }
}

// Restores the saved pointer, making the slot writable for the write and then resetting its
// protection.
ScopedImportHook::~ScopedImportHook() {
    if (!m_slot) return;
    DWORD old;
    ::VirtualProtect(m_slot, sizeof(void*), PAGE_READWRITE, &old);
    *m_slot = m_original;
    ::VirtualProtect(m_slot, sizeof(void*), old, &old);
}

namespace {

// One count shared by both hooks and by every ThreadStartCount.
std::atomic<int> g_threadsStarted{0};
decltype(&CreateThread) g_createThread = nullptr;
using BeginThreadEx = uintptr_t(__cdecl*)(void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned, unsigned*);
BeginThreadEx g_beginThreadEx = nullptr;

HANDLE WINAPI CountingCreateThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                                   LPVOID parameter, DWORD flags, LPDWORD id) {
    // Counted before the real call, so an attempt whose creation fails is counted too.
    ++g_threadsStarted;
    return g_createThread(security, stack, start, parameter, flags, id);
}

uintptr_t __cdecl CountingBeginThreadEx(void* security, unsigned stack, unsigned(__stdcall* start)(void*),
                                        void* parameter, unsigned flags, unsigned* id) {
    ++g_threadsStarted;
    return g_beginThreadEx(security, stack, start, parameter, flags, id);
}

// The originals are known before the hooks are in place: a thread of the
// module may call through them at any time.
void* CountingCreateThreadReady() {
    // The real CreateThread is read from kernel32's exports before the hook is built, so a call
    // through the hook never finds a null original. The count is also reset here.
    g_createThread = reinterpret_cast<decltype(&CreateThread)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CreateThread")));
    g_threadsStarted = 0;
    return reinterpret_cast<void*>(&CountingCreateThread);
}

void* CountingBeginThreadExReady() {
    // The original is looked up only when msvcrt.dll is already loaded; otherwise it stays null.
    HMODULE runtime = GetModuleHandleW(L"msvcrt.dll");
    g_beginThreadEx = runtime ? reinterpret_cast<BeginThreadEx>(
                                    reinterpret_cast<void*>(GetProcAddress(runtime, "_beginthreadex")))
                              : nullptr;
    return reinterpret_cast<void*>(&CountingBeginThreadEx);
}

}  // namespace

// Each Ready function runs as its hook's constructor argument, so the original is stored before
// that hook patches the table.
ThreadStartCount::ThreadStartCount(HMODULE module)
    : m_hook("kernel32.dll", "CreateThread", CountingCreateThreadReady(), module),
      m_runtimeHook("msvcrt.dll", "_beginthreadex", CountingBeginThreadExReady(), module) {}

// Either patch is enough, since a module may start threads through only one of the two calls.
bool ThreadStartCount::Installed() const { return m_hook.Installed() || m_runtimeHook.Installed(); }

int ThreadStartCount::Started() const { return g_threadsStarted; }

// Zeroes the shared count that both hooks add to.
void ThreadStartCount::Restart() { g_threadsStarted = 0; }

}  // namespace testing_support
