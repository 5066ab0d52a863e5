// The host's run: its refusals (empty, relative, invalid and too deeply
// nested addresses, a splash that cannot be made) with their one message box
// and the lock given back, and modal runs on pages served on 127.0.0.1
// (caption, default markup, option key path, the user agent of the requests,
// the window object detached afterwards).
#include "HostTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace host_test;
using testing_support::MessageBoxes;
using testing_support::Narrow;
using testing_support::ScopedImportHook;

namespace {

// Windows of this thread made and destroyed while the recorder lives.
class WindowRecorder {
public:
    // Stores itself in the static pointer before hooking, because the hook procedure is static and
    // reaches the recorder only through it. The hook watches this thread only, and only one
    // recorder can be live at a time, since a second one would replace the pointer.
    WindowRecorder() {
        s_self = this;
        m_hook = ::SetWindowsHookExW(WH_CBT, Hook, nullptr, ::GetCurrentThreadId());
    }
    // Unhooks before clearing the pointer. Any hook call that still arrives finds a null pointer
    // and records nothing.
    ~WindowRecorder() {
        if (m_hook) ::UnhookWindowsHookEx(m_hook);
        s_self = nullptr;
    }
    // False when SetWindowsHookExW failed. The tests assert it, so an empty list cannot pass just
    // because no hook was installed.
    bool Installed() const { return m_hook != nullptr; }
    // Handles are kept in creation order, and createdClasses grows in step with created, so the
    // same index names the same window.
    std::vector<HWND> created, destroyed;
    std::vector<std::wstring> createdClasses;

private:
    // For HCBT_CREATEWND, wParam is the new window and lParam points at a CBT_CREATEWNDW. The
    // class may be given as an atom rather than a string, and an atom is recorded as "#" plus its
    // number. For example, the dialog atom 32770 becomes L"#32770", the text IsDialogClass
    // compares against.
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
        if (s_self) {
            const HWND window = reinterpret_cast<HWND>(wParam);
            if (code == HCBT_CREATEWND) {
                s_self->created.push_back(window);
                const auto* create = reinterpret_cast<CBT_CREATEWNDW*>(lParam);
                const LPCWSTR cls = create->lpcs->lpszClass;
                s_self->createdClasses.push_back(IS_INTRESOURCE(cls) ? L"#" + std::to_wstring(LOWORD(cls))
                                                                     : std::wstring(cls));
            } else if (code == HCBT_DESTROYWND) {
                s_self->destroyed.push_back(window);
            }
        }
        // The hook's return decides whether creation or destruction goes ahead. Handing every code
        // to the chain leaves that decision to the other hooks, so recording never stops a window.
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    // The static pointer is the hook procedure's only link to the recorder; the procedure gets no
    // context argument.
    static WindowRecorder* s_self;
    HHOOK m_hook = nullptr;
};
WindowRecorder* WindowRecorder::s_self = nullptr;

// The host's lock is free: another thread gets through a locked operation.
bool LockIsFree(ITuloHost* host) {
    // hr starts at E_FAIL, so a thread that never finished the call reads as a lock that is not
    // free.
    struct Call {
        ITuloHost* host;
        HRESULT hr = E_FAIL;
    } call{host};
    // The thread makes a call the host guards with its lock. If run still holds the lock, the call
    // blocks, and the wait below gives up after 3000 ms.
    HANDLE thread = ::CreateThread(
        nullptr, 0,
        [](void* data) -> DWORD {
            auto* c = static_cast<Call*>(data);
            CComPtr<ITuloUISettings> settings;
            c->hr = c->host->get_uiSettings(&settings);
            return 0;
        },
        &call, 0, nullptr);
    if (!thread) return false;
    const bool done = ::WaitForSingleObject(thread, 3000) == WAIT_OBJECT_0;
    // A thread that timed out is terminated, because it still points at call, which lives in this
    // stack frame and is about to go away.
    if (!done) ::TerminateThread(thread, 1);
    ::CloseHandle(thread);
    // Both conditions must hold: the thread finished within the wait, and the guarded call
    // returned S_OK.
    return done && call.hr == S_OK;
}

// A splash window that cannot be made: the dialog creation fails.
HWND WINAPI FailingCreateDialogIndirectParamW(HINSTANCE, LPCDLGTEMPLATEW, HWND, DLGPROC, LPARAM) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    // Returns null with a last error set, as a real failed creation does. The function takes
    // effect only while a ScopedImportHook puts it in place of the user32 import.
    return nullptr;
}

// Dialog windows use the atom 32770 as their class, and WindowRecorder records atoms in this "#"
// form.
bool IsDialogClass(const std::wstring& cls) { return cls == L"#32770"; }

}  // namespace

using HostRunTest = HostTest;

// ---------------------------------------------------------------------------
// The refusals as thrown

TEST(HostRefusals, RelativeAddressAndNestingCarryTheProgramsCode) {
    // In the rows, only addresses that begin with a dot are refused. A trailing dot, a dot inside
    // an absolute address, the empty string and null all pass.
    const struct {
        const wchar_t* address;
        bool refused;
    } relative[] = {{L".x", true}, {L"./page.htm", true}, {L"..", true}, {L"x.", false}, {L"", false},
                    {nullptr, false}, {L"http://127.0.0.1/.x", false}};
    for (size_t i = 0; i < std::size(relative); ++i) {
        bool thrown = false;
        try {
            // The refusal arrives as a thrown COleDispatchException pointer, and the handler must
            // call Delete on it.
            CTuloHost::ThrowIfRelativeAddress(relative[i].address);
        } catch (COleDispatchException* e) {
            thrown = true;
            // Both refusals carry the same code, 1001, and it sits in m_wCode.
            EXPECT_EQ(1001, e->m_wCode) << "row " << i;
            EXPECT_EQ(std::wstring(kRelativePathRefusal), std::wstring(e->m_strDescription.GetString())) << "row " << i;
            EXPECT_EQ(0u, e->m_dwHelpContext) << "row " << i;
            // Without Delete, every caught exception object would leak.
            e->Delete();
        }
        EXPECT_EQ(relative[i].refused, thrown) << "row " << i;
    }
    EXPECT_EQ(L"A relative path is not supported in Window Mobile.", std::wstring(kRelativePathRefusal));

    // The loop runs one past the limit so both sides of the boundary are checked. With a limit of
    // 8, depths 0 to 7 pass, and 8 and 9 throw.
    for (int depth = 0; depth <= kMaxNestedRuns + 1; ++depth) {
        bool thrown = false;
        try {
            CTuloHost::ThrowIfNestedTooDeep(depth);
        } catch (COleDispatchException* e) {
            thrown = true;
            EXPECT_EQ(1001, e->m_wCode) << "depth " << depth;
            EXPECT_EQ(std::wstring(kNestingRefusal), std::wstring(e->m_strDescription.GetString())) << "depth " << depth;
            e->Delete();
        }
        EXPECT_EQ(depth >= kMaxNestedRuns, thrown) << "depth " << depth;
    }
    // Pins the limit, so a changed constant fails here instead of quietly moving the boundary
    // tested above.
    EXPECT_EQ(8, kMaxNestedRuns);
}

// ---------------------------------------------------------------------------
// Refusals of run

TEST_F(HostRunTest, EmptyAddressIsRefusedBeforeAnything) {
    // A splash page is configured, so a refusal that came after the splash opened would show up as
    // recorded windows.
    SetUiSettings(L"STARTUPSPLASH.HTM", nullptr, nullptr);
    BSTR empty = ::SysAllocString(L"");
    // Covers both a null BSTR and an empty one. The array does not own the empty string, so it is
    // freed after the loop.
    const BSTR rows[] = {nullptr, empty};
    for (size_t i = 0; i < std::size(rows); ++i) {
        // A new recorder for each row keeps each row's windows apart.
        WindowRecorder windows;
        ASSERT_TRUE(windows.Installed());
        EXPECT_EQ(E_INVALIDARG, m_host->run(rows[i], CComBSTR(L"Caption"))) << "row " << i;
        EXPECT_TRUE(windows.created.empty()) << "row " << i << ": no splash";
        // The lock must be free again even after this early refusal.
        EXPECT_TRUE(LockIsFree(m_host)) << "row " << i;
    }
    ::SysFreeString(empty);
    // Unlike the refusals below, an empty address shows no message box.
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(HostRunTest, RefusedAddressesShowOneMessageBoxAndCloseTheSplash) {
    SetUiSettings(L"STARTUPSPLASH.HTM", nullptr, nullptr);
    const struct {
        const wchar_t* address;
        // For the null rows the exact text is not checked. The test asks only that it is not empty
        // and differs from the relative-path text.
        const wchar_t* text;  // null: the system's text of the address refusal
    } rows[] = {
        {L".x", kRelativePathRefusal},
        {L"./page.htm", kRelativePathRefusal},
        {L"http:/x", nullptr},                           // fewer than three characters after ":"
        {L"a:b", nullptr},
        {L"http:", nullptr},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        // MessageBoxes accumulates, so it is cleared for each row before counting.
        MessageBoxes().clear();
        WindowRecorder windows;
        ASSERT_TRUE(windows.Installed());
        EXPECT_EQ(E_FAIL, m_host->run(CComBSTR(rows[i].address), CComBSTR(L"Caption"))) << "row " << i;
        ASSERT_EQ(1u, MessageBoxes().size()) << "row " << i;
        if (rows[i].text) {
            EXPECT_EQ(std::wstring(rows[i].text), MessageBoxes()[0].text) << "row " << i;
        } else {
            EXPECT_FALSE(MessageBoxes()[0].text.empty()) << "row " << i;
            EXPECT_NE(std::wstring(kRelativePathRefusal), MessageBoxes()[0].text) << "row " << i;
        }
        // The splash was opened (a dialog window with its view) and closed
        // before the message box.
        const size_t dialogs = std::count_if(windows.createdClasses.begin(), windows.createdClasses.end(), IsDialogClass);
        // Exactly one dialog-class window is expected: the splash was made, and the host dialog
        // never was.
        EXPECT_EQ(1u, dialogs) << "row " << i << ": the splash only, never the main dialog";
        // Every window recorded in this row must already be destroyed by the time run returns.
        for (HWND created : windows.created) {
            EXPECT_FALSE(::IsWindow(created)) << "row " << i << ": a window left behind";
        }
        EXPECT_TRUE(LockIsFree(m_host)) << "row " << i;
        // A refused run leaves no run counted as open.
        EXPECT_EQ(0, CTuloHost::OpenRuns()) << "row " << i;
    }
}

TEST_F(HostRunTest, SplashFailuresRefuseTheRunWithOneMessageBox) {
    // A splash address that is refused: the host dialog cannot be made.
    SetUiSettings(L"http:/x", nullptr, nullptr);
    // The run address itself is fine. The failure comes from the splash address set just above.
    EXPECT_EQ(E_FAIL, m_host->run(CComBSTR(L"http://127.0.0.1:1/start.htm"), CComBSTR(L"Caption")));
    ASSERT_EQ(1u, MessageBoxes().size());
    EXPECT_TRUE(LockIsFree(m_host));

    // A splash window that cannot be made: the splash reports it, and that
    // is the only message box of the failure.
    MessageBoxes().clear();
    SetUiSettings(L"STARTUPSPLASH.HTM", nullptr, nullptr);
    {
        // The hook lasts only for this block, so the real CreateDialogIndirectParamW is back
        // before the checks that follow.
        ScopedImportHook failing("user32.dll", "CreateDialogIndirectParamW",
                                 reinterpret_cast<void*>(FailingCreateDialogIndirectParamW));
        ASSERT_TRUE(failing.Installed());
        EXPECT_EQ(E_FAIL, m_host->run(CComBSTR(L"http://127.0.0.1:1/start.htm"), CComBSTR(L"Caption")));
    }
    // The splash's own report is the only message box; the run adds none of its own.
    EXPECT_EQ(1u, MessageBoxes().size()) << "one failure, one message box";
    EXPECT_TRUE(LockIsFree(m_host));
}

// ---------------------------------------------------------------------------
// Modal runs

TEST_F(HostRunTest, RunShowsThePageWithItsCaptionAndReturnsWhenClosed) {
    LoopbackServer server(std::map<std::string, std::string>{{"/start.htm", Page("")}});
    ASSERT_TRUE(server.Started());
    // The empty third argument goes to the default markup. Each row then overwrites that markup,
    // with an empty string or with null.
    SetUiSettings(L"STARTUPSPLASH.HTM", L"CONNECTIONERROR.HTM", L"");

    const struct {
        const wchar_t* markup;  // null: a NULL dialogSettingsDefault
        const wchar_t* properties;
    } rows[] = {
        {L"", L"Velmora Test 1"},
        {nullptr, L"Velmora Test 2"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SessionAgentGuard agent;
        if (rows[i].markup) {
            ASSERT_EQ(S_OK, m_ui->put_dialogSettingsDefault(CComBSTR(rows[i].markup))) << "row " << i;
        } else {
            ASSERT_EQ(S_OK, m_ui->put_dialogSettingsDefault(nullptr)) << "row " << i;
        }
        ASSERT_EQ(S_OK, m_host->put_userAgentProperties(CComBSTR(rows[i].properties))) << "row " << i;
        // Counts the requests already recorded, so only those made during this row are checked
        // later.
        const size_t requestsBefore = server.UserAgents().size();

        std::wstring caption, keyPath, markup;
        bool lockFree = false, isMain = false;
        CComPtr<ITuloWindow> windowObject;
        HRESULT result = E_UNEXPECTED;
        // The second lambda is polled while run is modal. Returning true waits for another poll,
        // and returning false follows the EndDialog call.
        DriveModal([&] { result = m_host->run(CComBSTR(server.Url("/start.htm").c_str()), CComBSTR(L"Velmora TV")); },
                   [&] {
                       std::vector<CHostDialog*> dialogs = HostDialogs();
                       // Waits until the dialog has recorded its first page load, so the caption
                       // and visibility are read from a page that was shown.
                       if (dialogs.empty() || !dialogs[0]->m_firstLoadTick) return true;
                       CHostDialog* dialog = dialogs[0];
                       CString text;
                       dialog->GetWindowText(text);
                       caption = text.GetString();
                       keyPath = dialog->GetOptionKeyPathString().GetString();
                       markup = dialog->GetDialogSettingsDefault().GetString();
                       windowObject = dialog->GetWindowObject();
                       // Checking the lock here, inside the modal run, proves the lock is released
                       // while the dialog is open.
                       lockFree = LockIsFree(m_host);
                       isMain = ::IsWindowVisible(dialog->m_hWnd) != FALSE;
                       // Ending the dialog ends the modal loop, which lets run return.
                       dialog->EndDialog(IDOK);
                       return false;
                   });
        EXPECT_EQ(S_OK, result) << "row " << i << ": a NULL default reads as S_OK";
        EXPECT_EQ(L"Velmora TV", caption) << "row " << i;
        EXPECT_EQ(std::wstring(kHostOptionKeyPath), keyPath) << "row " << i;
        // Both an empty default and a null default read back as an empty string.
        EXPECT_EQ(L"", markup) << "row " << i;
        EXPECT_TRUE(lockFree) << "row " << i << ": the lock is given up while the dialog runs";
        EXPECT_TRUE(isMain) << "row " << i << ": the page was shown";
        EXPECT_EQ(0, CTuloHost::OpenRuns()) << "row " << i;

        // The dialog is gone: its window object is detached.
        ASSERT_TRUE(windowObject) << "row " << i;
        TuloWindowTypes type = TuloWindowTypes(0x5a);
        // Once its dialog is gone, the window object answers E_FAIL even to simple getters.
        EXPECT_EQ(E_FAIL, windowObject->get_type(&type)) << "row " << i;
        VARIANT_BOOL flag = VARIANT_TRUE;
        EXPECT_EQ(E_FAIL, windowObject->get_isFullScreen(&flag)) << "row " << i;
        // Released here, so no reference to the window object carries into the next row.
        windowObject.Release();

        // Every request of the page carried the host's user agent.
        std::vector<std::string> agents = server.UserAgents();
        // The page must have made at least one request during this row.
        ASSERT_LT(requestsBefore, agents.size()) << "row " << i;
        for (size_t a = requestsBefore; a < agents.size(); ++a) {
            // The properties are narrowed to bytes before the search, because the recorded agents
            // are byte strings.
            EXPECT_NE(std::string::npos, agents[a].find(Narrow(rows[i].properties)))
                << "row " << i << " request " << a << ": " << agents[a];
        }
        EXPECT_TRUE(MessageBoxes().empty()) << "row " << i;
        MessageBoxes().clear();
    }
}
