// Counting the process's kernel handles, for the tests that check nothing
// is left open after a round of work.
#include "TestSupport.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace testing_support {

// The process's kernel handles, counted in the system's handle table (the
// process's own handle count answers 0 under Wine).
LONG ProcessHandles() {
    typedef LONG(NTAPI * QueryFunction)(ULONG, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<QueryFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return -1;
    struct Entry {
        PVOID object;
        ULONG_PTR processId;
        ULONG_PTR handle;
        ULONG access;
        USHORT backTrace;
        USHORT type;
        ULONG attributes;
        ULONG reserved;
    };
    struct Table {
        ULONG_PTR count;
        ULONG_PTR reserved;
        Entry entries[1];
    };
    constexpr ULONG kExtendedHandleInformation = 64;
    constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
    std::vector<BYTE> buffer(1 << 20);
    for (int attempt = 0; attempt < 8; ++attempt) {
        ULONG needed = 0;
        const LONG status = query(kExtendedHandleInformation, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
        if (status == kLengthMismatch) {
            buffer.resize(std::max<size_t>(needed + 65536, buffer.size() * 2));
            continue;
        }
        if (status != 0) return -1;
        const auto* table = reinterpret_cast<const Table*>(buffer.data());
        LONG mine = 0;
        for (ULONG_PTR k = 0; k < table->count; ++k)
            if (table->entries[k].processId == ::GetCurrentProcessId()) ++mine;
        return mine;
    }
    return -1;
}

}  // namespace testing_support
