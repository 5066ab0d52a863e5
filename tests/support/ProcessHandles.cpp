// Counting the process's kernel handles, for the tests that check nothing
// is left open after a round of work.
#include "TestSupport.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace testing_support {

namespace {

// The name of a handle's object type ("Event", "Thread", "File", ...), or
// "unknown type" when the system does not say.
std::string TypeNameOf(HANDLE handle) {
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
    if (query && query(handle, kObjectTypeInformation, buffer, sizeof(buffer), &needed) == 0) {
        const auto* name = reinterpret_cast<const TypeName*>(buffer);
        if (name->buffer && name->length) return Narrow(std::wstring(name->buffer, name->length / sizeof(wchar_t)));
    }
    return "unknown type";
}

// The process's handles, found by asking each handle value in turn
// whether it is open (the process's own handle count answers 0 under Wine).
// The system's handle table would list them in one call, but reading it
// walks every process's handles in the wineserver, and Wine 8.0's server
// crashes doing so while other programs start and end beside the test (the
// test programs run in parallel): every later program then meets a fresh
// server without the prefix's registrations.
//
// Handle values are multiples of four, and a new handle takes the lowest
// free value, so the open ones lie near the bottom: the walk ends after a
// long run of values that are not open. Empty with `ok` false when not even
// the process's first handles can be read.
std::vector<ProcessHandle> ReadProcessHandles(bool* ok, bool withTypes) {
    *ok = false;
    constexpr ULONG_PTR kStep = 4;
    constexpr ULONG_PTR kLongestGap = 4096;  // values, past the last open one
    std::vector<ProcessHandle> mine;
    ULONG_PTR sinceLastOpen = 0;
    for (ULONG_PTR value = kStep; sinceLastOpen < kLongestGap; value += kStep) {
        DWORD flags = 0;
        if (!::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++sinceLastOpen;
            continue;
        }
        sinceLastOpen = 0;
        mine.push_back(ProcessHandle{value, withTypes ? TypeNameOf(reinterpret_cast<HANDLE>(value)) : std::string()});
    }
    // A process always has some handle open (its window station, desktop,
    // the current folder); none at all means the question failed.
    *ok = !mine.empty();
    return mine;
}

}  // namespace

LONG ProcessHandles() {
    bool ok = false;
    const std::vector<ProcessHandle> handles = ReadProcessHandles(&ok, false);
    return ok ? static_cast<LONG>(handles.size()) : -1;
}

std::vector<ProcessHandle> ProcessHandleList() {
    bool ok = false;
    return ReadProcessHandles(&ok, true);
}

std::string DescribeHandlesBeyond(const std::vector<ProcessHandle>& before) {
    bool ok = false;
    const std::vector<ProcessHandle> now = ReadProcessHandles(&ok, true);
    if (!ok) return "the handle table cannot be read";
    std::string text;
    size_t count = 0;
    for (const ProcessHandle& entry : now) {
        bool old = false;
        for (const ProcessHandle& b : before) old = old || (b.handle == entry.handle && b.type == entry.type);
        if (old) continue;
        if (count++ < 16) text += (text.empty() ? "" : ", ") + entry.type;
    }
    if (!count) return "no handle opened since";
    return std::to_string(count) + " opened since: " + text + (count > 16 ? ", ..." : "");
}

}  // namespace testing_support
