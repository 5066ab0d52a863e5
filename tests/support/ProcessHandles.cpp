// Counting the process's kernel handles, for the tests that check nothing
// is left open after a round of work.
#include "TestSupport.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace testing_support {

namespace {

// The process's entries of the system's handle table (the process's own
// handle count answers 0 under Wine); empty with `ok` false when it cannot
// be read.
std::vector<ProcessHandle> ReadProcessHandles(bool* ok) {
    *ok = false;
    typedef LONG(NTAPI * QueryFunction)(ULONG, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<QueryFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
    if (!query) return {};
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
        if (status != 0) return {};
        const auto* table = reinterpret_cast<const Table*>(buffer.data());
        std::vector<ProcessHandle> mine;
        for (ULONG_PTR k = 0; k < table->count; ++k)
            if (table->entries[k].processId == ::GetCurrentProcessId())
                mine.push_back(ProcessHandle{table->entries[k].handle, table->entries[k].type});
        *ok = true;
        return mine;
    }
    return {};
}

// The name of a handle's object type ("Event", "Thread", "File", ...), or
// its type number when the system does not say.
std::string TypeNameOf(const ProcessHandle& entry) {
    typedef LONG(NTAPI * QueryFunction)(HANDLE, ULONG, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<QueryFunction>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryObject")));
    constexpr ULONG kObjectTypeInformation = 2;
    struct TypeName {
        USHORT length;
        USHORT maximumLength;
        PWSTR buffer;
    };
    alignas(8) BYTE buffer[1024] = {};
    ULONG needed = 0;
    if (query && query(reinterpret_cast<HANDLE>(entry.handle), kObjectTypeInformation, buffer, sizeof(buffer),
                       &needed) == 0) {
        const auto* name = reinterpret_cast<const TypeName*>(buffer);
        if (name->buffer && name->length) return Narrow(std::wstring(name->buffer, name->length / sizeof(wchar_t)));
    }
    return "type " + std::to_string(entry.type);
}

}  // namespace

LONG ProcessHandles() {
    bool ok = false;
    const std::vector<ProcessHandle> handles = ReadProcessHandles(&ok);
    return ok ? static_cast<LONG>(handles.size()) : -1;
}

std::vector<ProcessHandle> ProcessHandleList() {
    bool ok = false;
    return ReadProcessHandles(&ok);
}

std::string DescribeHandlesBeyond(const std::vector<ProcessHandle>& before) {
    bool ok = false;
    const std::vector<ProcessHandle> now = ReadProcessHandles(&ok);
    if (!ok) return "the handle table cannot be read";
    std::string text;
    size_t count = 0;
    for (const ProcessHandle& entry : now) {
        bool old = false;
        for (const ProcessHandle& b : before) old = old || (b.handle == entry.handle && b.type == entry.type);
        if (old) continue;
        if (count++ < 16) text += (text.empty() ? "" : ", ") + TypeNameOf(entry);
    }
    if (!count) return "no handle opened since";
    return std::to_string(count) + " opened since: " + text + (count > 16 ? ", ..." : "");
}

}  // namespace testing_support
