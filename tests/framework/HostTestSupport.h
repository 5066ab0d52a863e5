// Support of the host object, host dialog and splash tests (besides what
// every dialog test shares): the session's user agent put back after a test,
// the host dialogs of this thread, script values read back from a page, a
// driver of modal runs whose every step is taken by a timer of the test
// (bounded in time), and a fixture that also leaves the host's open runs and
// the session's agent as it found them.
#pragma once

// winsock2 before windows.h.
#include "LoopbackServer.h"

#include "DialogTestSupport.h"
#include "SessionAgent.h"

#include "framework/HostDialog.h"
#include "framework/TuloHost.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace host_test {

using namespace dialog_test_support;

// ---------------------------------------------------------------------------
// Windows

// The host dialogs of this thread that have a window, in the order of their
// windows' creation as far as the caller has seen them (see DialogOrder).
std::vector<CHostDialog*> HostDialogs();

// The process's module path in a res:// address of a built-in page.
std::wstring ResourcePageAddress(const wchar_t* name);

// ---------------------------------------------------------------------------
// Script values of a dialog's current page.

// Runs `expression` in the page and gives its value back (VT_EMPTY when the
// page has no script window or the expression failed).
CComVariant Evaluate(CTuloDialogBase& dialog, const wchar_t* expression);
// The value as text ("(empty)" and "(error)" for what is no text).
std::wstring EvaluateText(CTuloDialogBase& dialog, const wchar_t* expression);
// The same object (COM identity).
bool SameObject(IUnknown* a, IUnknown* b);

// ---------------------------------------------------------------------------
// The session's user agent, put back when the guard goes.

using testing_support::SessionAgent;
void SetSessionAgent(const std::string& agent);

class SessionAgentGuard {
public:
    SessionAgentGuard();
    ~SessionAgentGuard();
    SessionAgentGuard(const SessionAgentGuard&) = delete;
    SessionAgentGuard& operator=(const SessionAgentGuard&) = delete;
    const std::string& Original() const noexcept { return m_original; }

private:
    std::string m_original;
};

// ---------------------------------------------------------------------------
// A host dialog that records what reaches it

struct ErrorRecord {
    std::wstring address;
    LONG status;
};

class TestHostDialog : public CHostDialog {
public:
    TestHostDialog(ITuloHost* host) : CHostDialog(host, nullptr, 0u) {}

    std::vector<std::wstring> beforeNavigates;
    std::vector<std::wstring> completes;  // the dialog's address after each completion
    std::vector<ErrorRecord> errors;
    size_t shows = 0;                   // position changes that really showed the window
    int splashVisibleAtFirstShow = -1;  // -1: never shown; else whether the splash was up just before
    int splashOpenAfterFirstShow = -1;
    std::function<void(TestHostDialog&)> afterDocumentComplete;

    void HandleBeforeNavigate(IDispatch* browser, LPCWSTR address) override;
    void HandleDocumentComplete(IDispatch* browser, LPCWSTR address) override;
    BOOL OnNavigateError(IDispatch* browser, LPCWSTR address, LPCWSTR frame, LONG status) override;

    // Waits (pumping) until the dialog has seen `count` completions.
    bool WaitForDocuments(size_t count, DWORD timeoutMs = 15000);

protected:
    afx_msg void OnWindowPosChanged(WINDOWPOS* position);
    DECLARE_MESSAGE_MAP()
};

// ---------------------------------------------------------------------------
// Modal runs driven by the test

// Calls `start` (which runs something modally) while a timer of the test
// calls `step` every `periodMs`; `step` answers false once it wants no more
// calls. After `limitMs` every host dialog of the thread is ended with
// kTimedOut and a failure is recorded. The steps may themselves run nested
// modal loops: a step is never entered again while it runs.
constexpr int kTimedOut = 0x7E57;
void DriveModal(const std::function<void()>& start, const std::function<bool()>& step, DWORD limitMs = 25000,
                UINT periodMs = 20);

// Ends every host dialog of the thread with `result`, innermost first.
void EndAllHostDialogs(int result);

// ---------------------------------------------------------------------------
// The fixture

class HostTest : public DialogTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new host with the UI settings given (null: left as made).
    void SetUiSettings(const wchar_t* splash, const wchar_t* error, const wchar_t* markup);

    CComPtr<ITuloHost> m_host;
    CComPtr<ITuloUISettings> m_ui;

private:
    std::string m_agentAtStart;
};

}  // namespace host_test
