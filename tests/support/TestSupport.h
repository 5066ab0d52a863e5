// Shared test support: message-box recording, the module lock check, an
// import hook for forcing platform failures, and expected-call helpers in the
// style of Wine's conformance tests.
#pragma once

#include <gtest/gtest.h>
#include <atlcom.h>
#include <afx.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// Every message box shown through the class library while a test runs.
struct RecordedMessageBox {
    HWND owner;
    std::wstring text;
    std::wstring caption;
    UINT type;
};
std::vector<RecordedMessageBox>& MessageBoxes();
// The answer the recorder gives (IDOK unless a test sets another).
void SetMessageBoxAnswer(int answer);

// The process's module object; its lock count is checked after every test.
CAtlModule& Module();

// Replaces an imported function of the test program for a scope (patches the
// program's import address table). Works for calls made from code linked
// into the test program; with `module`, for the calls that module (a DLL the
// program loaded, such as the control's) makes through its own imports.
class ScopedImportHook {
public:
    ScopedImportHook(const char* dll, const char* function, void* replacement, HMODULE module = nullptr);
    ~ScopedImportHook();
    ScopedImportHook(const ScopedImportHook&) = delete;
    ScopedImportHook& operator=(const ScopedImportHook&) = delete;
    bool Installed() const { return m_slot != nullptr; }
    void* Original() const { return m_original; }
private:
    void** m_slot = nullptr;
    void* m_original = nullptr;
};

// The threads `module` starts through its imports (CreateThread, and the C
// runtime's _beginthreadex, which the threads library linked into a module
// uses), counted from any thread while the counter lives. Installed() is
// false when no hook could be put in place (the module imports neither).
// One counter at a time in a process.
class ThreadStartCount {
public:
    explicit ThreadStartCount(HMODULE module);
    ThreadStartCount(const ThreadStartCount&) = delete;
    ThreadStartCount& operator=(const ThreadStartCount&) = delete;
    bool Installed() const;
    int Started() const;
    void Restart();  // counts from zero again
private:
    ScopedImportHook m_hook;
    ScopedImportHook m_runtimeHook;
};

// Pumps the thread's messages until `done()` holds or `timeoutMs` runs out;
// false on time-out.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 15000);

// The process's kernel handles, counted by asking each handle value whether
// it is open (the process's own handle count answers 0 under Wine); -1 when
// they cannot be read.
LONG ProcessHandles();

// One of the process's kernel handles: its value and the name of its object
// type ("Event", "Thread", ...).
struct ProcessHandle {
    ULONG_PTR handle;
    std::string type;
};
// The process's kernel handles now; empty when they cannot be read.
std::vector<ProcessHandle> ProcessHandleList();
// For a failure's message: the handles open now that were not in `before`,
// by the name of their object type ("2 opened since: Event, Thread").
std::string DescribeHandlesBeyond(const std::vector<ProcessHandle>& before);

std::string Narrow(const wchar_t* text);
inline std::string Narrow(const std::wstring& text) { return Narrow(text.c_str()); }

}  // namespace testing_support

// Expected calls, Wine style: declare before the action, check after.
#define DEFINE_EXPECT(func) static bool expect_##func = false, called_##func = false
#define SET_EXPECT(func) (expect_##func = true, called_##func = false)
#define CHECK_EXPECT(func)                                          \
    do {                                                            \
        EXPECT_TRUE(expect_##func) << "unexpected call " #func;     \
        expect_##func = false;                                      \
        called_##func = true;                                       \
    } while (0)
#define CHECK_CALLED(func)                                          \
    do {                                                            \
        EXPECT_TRUE(called_##func) << "expected " #func;            \
        expect_##func = called_##func = false;                      \
    } while (0)
#define CHECK_NOT_CALLED(func)                                      \
    do {                                                            \
        EXPECT_FALSE(called_##func) << "unexpected " #func;         \
        expect_##func = called_##func = false;                      \
    } while (0)

// Marker for out parameters that must be written (or left) by a call.
#define DEADBEEF_PTR(type) reinterpret_cast<type>(static_cast<uintptr_t>(0xdeadbeef))
