// The task-bar button of a window, through the system's task-bar list object.
// Trap: COM is initialised on the thread only for this, on the first change,
// and balanced when the thread ends (a fiber-local slot whose callback the
// system runs then); a thread already in another apartment keeps it.
#include "framework/WindowAttributesInternal.h"

#include <objbase.h>
#include <shobjidl.h>

#include <atlbase.h>

using namespace window_attributes_detail;

namespace {

// COM for the task-bar work: initialised once per thread, on the first
// change of a task-bar button, and uninitialised when the thread ends (a
// fiber-local slot whose callback the system runs at the thread's end). A
// thread already in another apartment keeps it and owes nothing.
void* const kComReady = reinterpret_cast<void*>(1);
void* const kComOwed = reinterpret_cast<void*>(2);

void WINAPI BalanceTaskbarCom(void* state) {
    if (state == kComOwed) ::CoUninitialize();
}

// The slot lives as long as the process: freeing it would run the callback
// for every thread at once.
DWORD TaskbarComSlot() {
    static const DWORD slot = ::FlsAlloc(BalanceTaskbarCom);
    return slot;
}

// Throws a failure other than RPC_E_CHANGED_MODE; a later call tries again.
void EnsureTaskbarCom() {
    const DWORD slot = TaskbarComSlot();
    if (slot == FLS_OUT_OF_INDEXES) ThrowComError(E_OUTOFMEMORY);
    if (::FlsGetValue(slot)) return;
    const HRESULT hr = ::CoInitializeEx(nullptr, 0);
    if (hr != RPC_E_CHANGED_MODE) ThrowIfFailed(hr);
    if (!::FlsSetValue(slot, SUCCEEDED(hr) ? kComOwed : kComReady)) {
        if (SUCCEEDED(hr)) ::CoUninitialize();
        ThrowLastError();
    }
}

}  // namespace

namespace window_attributes_detail {

void ChangeTaskbarButton(HWND window, bool add) {
    EnsureTaskbarCom();

    CComPtr<ITaskbarList> taskbar;
    ThrowIfFailed(taskbar.CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER));
    if (!taskbar) ThrowComError(E_NOINTERFACE);
    ThrowIfFailed(taskbar->HrInit());
    ThrowIfFailed(add ? taskbar->AddTab(window) : taskbar->DeleteTab(window));
}

}  // namespace window_attributes_detail
