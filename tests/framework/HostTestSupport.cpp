/*
 * Keeps track of this thread's host dialogs, reads script values back from a dialog's page, puts
 * the session user agent back, and drives modal runs from thread timers. DriveModal points g_drive
 * at a Drive on its own stack and starts two timers. StepTimer calls the step until it answers
 * false. LimitTimer records a failure and ends every dialog found by HostDialogs with kTimedOut,
 * which lets the modal start return. The first-seen dialog list is cleared at each DriveModal, so
 * EndAllHostDialogs can end the last-seen dialog first. HostTest saves the agent and makes the
 * host in SetUp, and TearDown checks that locks, control objects and open runs are back.
 */
#include "HostTestSupport.h"

#include <urlmon.h>
#include <wince.h>

#include "framework/DialogTemplate.h"

#include <algorithm>

namespace host_test {

namespace {

// The host dialogs seen so far, in the order they were first seen.
std::vector<HWND>& SeenDialogs() {
    // Built on first use and kept for the process; destroyed windows stay in it and are skipped by
    // HostDialogs.
    static std::vector<HWND> seen;
    return seen;
}

// The modal run being driven.
struct Drive {
    std::function<bool()> step;
    bool stepping = false;
    // Zero once stepping has stopped; StepTimer returns at once while it is zero.
    UINT_PTR stepTimer = 0;
    // Zero once the limit has fired, so DriveModal does not kill it a second time.
    UINT_PTR limitTimer = 0;
};
// Points at the Drive of the innermost DriveModal call and is null outside one; a nested call
// restores the outer pointer when it returns.
Drive* g_drive = nullptr;

// Zeroing the id as well as killing the timer makes any later StepTimer call return without
// stepping.
void StopStepping() {
    if (g_drive && g_drive->stepTimer) {
        ::KillTimer(nullptr, g_drive->stepTimer);
        g_drive->stepTimer = 0;
    }
}

void CALLBACK StepTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (!g_drive || !g_drive->stepTimer) return;
    // A step running a nested modal loop is called again from that loop.
    const std::function<bool()> step = g_drive->step;
    // A false answer stops only the step timer; the limit timer still runs until DriveModal
    // returns.
    if (!step()) StopStepping();
}

// The timer is killed first so it fires once, and an id that is not the current drive's limit
// timer is ignored.
void CALLBACK LimitTimer(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    if (!g_drive || g_drive->limitTimer != id) return;
    g_drive->limitTimer = 0;
    StopStepping();
    ADD_FAILURE() << "a modal run was ended by its time-out";
    // Ending the dialogs lets the modal loop inside `start` return, which ends DriveModal.
    EndAllHostDialogs(kTimedOut);
}

}  // namespace

// Two passes: first, this thread's top-level windows with a permanent CHostDialog wrapper that are
// not yet listed are appended to the seen list; second, the seen list is filtered to windows that
// still exist and still map to a CHostDialog.
std::vector<CHostDialog*> HostDialogs() {
    std::vector<HWND>& seen = SeenDialogs();
    std::vector<HWND> windows;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            // The lambda captures nothing, so it converts to the callback type; the vector comes
            // in through the LPARAM.
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    // A new dialog joins the list when it is first seen; the runs driven
    // here open one dialog at a time, so the list is in the order of opening.
    for (HWND window : windows) {
        // Only windows with a permanent MFC map entry qualify; no temporary wrapper is made for
        // other windows.
        CWnd* wrapper = CWnd::FromHandlePermanent(window);
        if (!wrapper || !wrapper->IsKindOf(RUNTIME_CLASS(CHostDialog))) continue;
        if (std::find(seen.begin(), seen.end(), window) == seen.end()) seen.push_back(window);
    }
    std::vector<CHostDialog*> dialogs;
    for (HWND window : seen) {
        if (!::IsWindow(window)) continue;
        CWnd* wrapper = CWnd::FromHandlePermanent(window);
        if (wrapper && wrapper->IsKindOf(RUNTIME_CLASS(CHostDialog))) dialogs.push_back(static_cast<CHostDialog*>(wrapper));
    }
    return dialogs;
}

std::wstring ResourcePageAddress(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(AfxGetResourceHandle(), path, MAX_PATH);
    return std::wstring(L"res://") + path + L"/" + name;
}

// ---------------------------------------------------------------------------

CComVariant Evaluate(CTuloDialogBase& dialog, const wchar_t* expression) {
    CComVariant value;
    // The try/catch stores a thrown error as the text "error: " plus its description, so a
    // throwing expression still yields a string value rather than failing ExecScript.
    const std::wstring script = std::wstring(L"try { window.__hostTestValue = (") + expression +
                                L"); } catch (e) { window.__hostTestValue = 'error: ' + e.description; }";
    if (FAILED(dialog.ExecScript(script.c_str()))) return value;
    CComQIPtr<IDispatch> window(dialog.m_scriptWindow);
    if (!window) return value;
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"__hostTestValue")};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(window->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id))) return value;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // The Invoke result is not checked; if it fails, `value` stays VT_EMPTY.
    window->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    return value;
}

std::wstring EvaluateText(CTuloDialogBase& dialog, const wchar_t* expression) {
    const CComVariant value = Evaluate(dialog, expression);
    if (value.vt == VT_EMPTY) return L"(empty)";
    CComVariant text;
    // Any other variant is converted to text; for example, a number 3 becomes "3". A failed
    // conversion or a null BSTR gives "(error)".
    if (FAILED(text.ChangeType(VT_BSTR, &value)) || !text.bstrVal) return L"(error)";
    // The length comes from SysStringLen, so embedded nulls are kept.
    return std::wstring(text.bstrVal, ::SysStringLen(text.bstrVal));
}

bool SameObject(IUnknown* a, IUnknown* b) {
    // Two nulls count as the same object; a null and a non-null never do.
    if (!a || !b) return a == b;
    CComPtr<IUnknown> ua, ub;
    a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
    b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
    // Compares the IUnknown pointers from QueryInterface (the COM identity rule); if a's query
    // fails, the answer is false.
    return ua && ua == ub;
}

// ---------------------------------------------------------------------------

void SetSessionAgent(const std::string& agent) {
    // The string's size is passed as the length, without a terminating null.
    UrlMkSetSessionOption(URLMON_OPTION_USERAGENT, const_cast<char*>(agent.c_str()), static_cast<DWORD>(agent.size()),
                          0);
    ResetDefaultUserAgentForTests();
}

// Records the agent at construction; the destructor sets it back and expects that reading it again
// gives the same string.
SessionAgentGuard::SessionAgentGuard() : m_original(SessionAgent()) { ResetDefaultUserAgentForTests(); }

SessionAgentGuard::~SessionAgentGuard() {
    SetSessionAgent(m_original);
    EXPECT_EQ(m_original, SessionAgent()) << "the session's agent is back";
}

// ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(TestHostDialog, CHostDialog)
    ON_WM_WINDOWPOSCHANGED()
END_MESSAGE_MAP()

void TestHostDialog::HandleBeforeNavigate(IDispatch* browser, LPCWSTR address) {
    // A null address is recorded as an empty string, before the base class handles the navigation.
    beforeNavigates.push_back(address ? address : L"");
    CHostDialog::HandleBeforeNavigate(browser, address);
}

void TestHostDialog::HandleDocumentComplete(IDispatch* browser, LPCWSTR address) {
    // The base class runs first, so `completes` records GetUrl as it stands after the completion
    // has been handled; the test hook runs last.
    CHostDialog::HandleDocumentComplete(browser, address);
    completes.push_back(GetUrl().GetString());
    if (afterDocumentComplete) afterDocumentComplete(*this);
}

BOOL TestHostDialog::OnNavigateError(IDispatch* browser, LPCWSTR address, LPCWSTR frame, LONG status) {
    errors.push_back({address ? address : L"", status});
    return CHostDialog::OnNavigateError(browser, address, frame, status);
}

void TestHostDialog::OnWindowPosChanged(WINDOWPOS* position) {
    // Sampled before the base handler runs, so it reflects the splash as it was just before this
    // position change.
    const bool splashUp = GetSplash() && GetSplash()->m_hWnd && ::IsWindowVisible(GetSplash()->m_hWnd);
    CHostDialog::OnWindowPosChanged(position);
    // Only changes carrying SWP_SHOWWINDOW count as shows.
    if (!position || !(position->flags & SWP_SHOWWINDOW)) return;
    // Both splash fields are set on the first show only and stay fixed afterwards.
    if (shows++ == 0) {
        splashVisibleAtFirstShow = splashUp ? 1 : 0;
        splashOpenAfterFirstShow = GetSplash() ? 1 : 0;
    }
}

bool TestHostDialog::WaitForDocuments(size_t count, DWORD timeoutMs) {
    // `count` is a total that includes completions already seen, not a number of further ones.
    return testing_support::PumpUntil([&] { return completes.size() >= count; }, timeoutMs);
}

// ---------------------------------------------------------------------------

void DriveModal(const std::function<void()>& start, const std::function<bool()>& step, DWORD limitMs,
                UINT periodMs) {
    Drive drive;
    drive.step = step;
    Drive* previous = g_drive;
    g_drive = &drive;
    // Clearing makes dialog order per run, so end order only concerns this run's dialogs.
    SeenDialogs().clear();
    // Timers without a window are served by this thread's message loop, so steps run only while
    // `start` pumps messages.
    drive.stepTimer = ::SetTimer(nullptr, 0, periodMs, StepTimer);
    drive.limitTimer = ::SetTimer(nullptr, 0, limitMs, LimitTimer);
    EXPECT_NE(0u, drive.stepTimer);
    start();
    // After `start` returns, stepping stops and the limit timer is killed unless it has already
    // fired.
    StopStepping();
    if (drive.limitTimer) ::KillTimer(nullptr, drive.limitTimer);
    g_drive = previous;
}

void EndAllHostDialogs(int result) {
    std::vector<CHostDialog*> dialogs = HostDialogs();
    // Walks the list backwards, so the most recently seen dialog ends first.
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it) (*it)->EndDialog(result);
}

// ---------------------------------------------------------------------------

void HostTest::SetUp() {
    DialogTest::SetUp();
    // A fatal failure in the base setup skips the rest, leaving m_host null.
    if (HasFatalFailure()) return;
    m_agentAtStart = SessionAgent();
    ResetDefaultUserAgentForTests();
    // The ASSERT returns from SetUp only, and the test body still runs.
    ASSERT_EQ(S_OK, CreateTuloHost(&m_host));
    ASSERT_EQ(S_OK, m_host->get_uiSettings(&m_ui));
}

// Each non-null argument is put in order; if one put fails, the ASSERT returns and the later
// settings are left unset.
void HostTest::SetUiSettings(const wchar_t* splash, const wchar_t* error, const wchar_t* markup) {
    if (splash) {
        ASSERT_EQ(S_OK, m_ui->put_splashScreenURI(CComBSTR(splash)));
    }
    if (error) {
        ASSERT_EQ(S_OK, m_ui->put_errorDialogURI(CComBSTR(error)));
    }
    if (markup) {
        ASSERT_EQ(S_OK, m_ui->put_dialogSettingsDefault(CComBSTR(markup)));
    }
}

void HostTest::TearDown() {
    // Both references are released before the module-lock check, since they would otherwise still
    // count.
    m_ui.Release();
    m_host.Release();
    ExpectModuleLocksBack();
    // Pages on which the bootstrap script ran included: what its closures
    // keep is the window's proxy, not the window.
    EXPECT_EQ(ControlObjectsGained(), 0) << "control objects left alive";
    EXPECT_EQ(0, CTuloHost::OpenRuns());
    // The agent is restored before ExpectNothingLeft runs its checks.
    SetSessionAgent(m_agentAtStart);
    ExpectNothingLeft();
}

}  // namespace host_test
