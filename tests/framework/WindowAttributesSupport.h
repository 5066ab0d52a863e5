// Support for the tests of window attributes, dialog templates and the hidden
// owner window: the result of a throwing call, an owned test window, the
// count of the thread's windows, and a counting double of the platform's
// task-bar list object.
#pragma once

#include "TestSupport.h"

#include <shobjidl.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/WindowAttributes.h"

namespace window_testing {

// Runs `action`; S_OK when it returns, else the HRESULT carried by the
// class-library exception it threw (COleException: its code; invalid
// argument, not supported, memory: their codes; anything else E_FAIL).
inline HRESULT Thrown(const std::function<void()>& action) {
    try {
        action();
    } catch (CException* e) {
        HRESULT hr = E_FAIL;
        if (e->IsKindOf(RUNTIME_CLASS(COleException))) hr = static_cast<COleException*>(e)->m_sc;
        else if (e->IsKindOf(RUNTIME_CLASS(CInvalidArgException))) hr = E_INVALIDARG;
        else if (e->IsKindOf(RUNTIME_CLASS(CNotSupportedException))) hr = E_NOTIMPL;
        else if (e->IsKindOf(RUNTIME_CLASS(CMemoryException))) hr = E_OUTOFMEMORY;
        e->Delete();
        return hr;
    }
    return S_OK;
}

// The windows of the calling thread (visible or not).
inline int ThreadWindowCount() {
    int count = 0;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND, LPARAM param) -> BOOL {
            ++*reinterpret_cast<int*>(param);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

// A plain top-level window of a class of the test's own, destroyed with the
// owner.
class TestWindow {
public:
    TestWindow(DWORD style, DWORD exStyle, int x, int y, int width, int height);
    ~TestWindow() { Destroy(); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    HWND Get() const { return m_window; }
    // The handle member a WindowProperties reads.
    const HWND& Handle() const { return m_window; }
    void Destroy() {
        if (m_window) ::DestroyWindow(m_window);
        m_window = nullptr;
    }
    DWORD Style() const { return static_cast<DWORD>(::GetWindowLongW(m_window, GWL_STYLE)); }
    DWORD ExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_window, GWL_EXSTYLE)); }
    RECT WindowRect() const {
        RECT r = {};
        ::GetWindowRect(m_window, &r);
        return r;
    }
    // The client area in screen coordinates.
    RECT ClientOnScreen() const {
        RECT r = {};
        ::GetClientRect(m_window, &r);
        ::MapWindowPoints(m_window, nullptr, reinterpret_cast<POINT*>(&r), 2);
        return r;
    }
private:
    HWND m_window = nullptr;
};

std::string Describe(const RECT& r);

// A counting double of the task-bar list object, registered for its class
// identifier in the calling thread's apartment for the life of the scope.
// Every call is journalled; HrInit, AddTab and DeleteTab answer what the test
// sets; ActivateTab and SetActiveAlt are unexpected.
class TaskbarDouble {
public:
    struct Call {
        std::string name;
        HWND window;
    };
    TaskbarDouble();
    ~TaskbarDouble();
    TaskbarDouble(const TaskbarDouble&) = delete;
    TaskbarDouble& operator=(const TaskbarDouble&) = delete;

    bool Registered() const { return m_cookie != 0; }
    std::vector<Call> calls;
    int created = 0;
    HRESULT hrInitAnswer = S_OK;
    HRESULT tabAnswer = S_OK;
    // References the objects hold right now (0 once every user released them).
    LONG liveReferences = 0;

private:
    class Object;
    class Factory;
    Factory* m_factory = nullptr;
    DWORD m_cookie = 0;
};

}  // namespace window_testing
