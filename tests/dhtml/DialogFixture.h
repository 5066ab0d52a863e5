// Fixture of the HTML dialog tests: a dialog class that records its hooks,
// its NavigateError events and its context-menu questions; in-memory
// templates; the control and shell stand-ins' test exports; and a fixture
// that leaves no window, no COM object and no control object behind.
#pragma once

#include "TestSupport.h"
#include "HtmlViewExports.h"

#include "dhtml/DHtmlDialog.h"

#include <aygshell.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dialog_fixture {

// ---------------------------------------------------------------------------
// Stand-ins

using testing_support::HtmlViewLiveObjects;

// The shell stand-in's journal and switches.
struct ShellCall {
    std::wstring function;
    HWND hwnd;
    DWORD flags;
    BOOL result;
};
void ShellReset();
std::vector<ShellCall> ShellJournal();
// The calls after the first `from` entries of the journal.
std::vector<ShellCall> ShellJournalSince(size_t from);
void ShellFailNextCall(const wchar_t* function, DWORD error);
// The input panel's state as the shell reports it.
bool SipIsUp();
// Sets the input panel's state without telling any window.
void SetSip(bool up);

// ---------------------------------------------------------------------------
// Windows

// An in-memory dialog template without controls.
class DialogTemplate {
public:
    explicit DialogTemplate(DWORD style = WS_POPUP | WS_CAPTION, short cx = 100, short cy = 80);
    LPCDLGTEMPLATE Get() const noexcept { return &m_data.header; }

private:
    struct alignas(4) Data {
        DLGTEMPLATE header;
        WORD menu;
        WORD windowClass;
        WORD title;
        WORD padding;
    } m_data;
};

// Windows of a class that this thread owns, top-level and children.
std::vector<HWND> ThreadWindowsOfClass(const wchar_t* className);
std::wstring ClassOf(HWND window);
RECT WindowRect(HWND window);

// ---------------------------------------------------------------------------
// The recording dialog

struct HookCall {
    std::string hook;      // "before", "navigate" or "document"
    std::wstring address;
    bool browserIsDialogs;  // the browser argument was the dialog's browser
};

struct NavigateErrorCall {
    std::wstring url;
    std::wstring frame;
    VARTYPE statusType;
    LONG status;
    VARIANT_BOOL cancel;
    bool browserIsDialogs;
};

class RecordingDialog : public CDHtmlDialog {
public:
    RecordingDialog() = default;
    RecordingDialog(UINT templateId, UINT htmlResourceId) : CDHtmlDialog(templateId, htmlResourceId, nullptr) {}
    RecordingDialog(LPCWSTR templateName, LPCWSTR htmlResourceName)
        : CDHtmlDialog(templateName, htmlResourceName, nullptr) {}

    // What the recording overrides do besides recording.
    bool createView = true;       // false: initialisation leaves the view to the test
    bool callBaseHooks = true;    // false: the hooks only record
    bool endModalAtDocumentComplete = false;
    HRESULT hostInfoResult = S_OK;        // a failure is answered instead of the host flags
    HRESULT contextMenuAnswer = S_FALSE;

    std::vector<HookCall> hooks;
    std::vector<NavigateErrorCall> errors;
    std::vector<DWORD> contextMenus;
    std::vector<POINT> contextMenuPoints;
    int erases = 0;

    size_t CountHooks(const char* hook) const;

    BOOL OnInitDialog() override;
    void HandleBeforeNavigate(IDispatch* browser, LPCWSTR address) override;
    void HandleNavigateComplete(IDispatch* browser, LPCWSTR address) override;
    void HandleDocumentComplete(IDispatch* browser, LPCWSTR address) override;
    HRESULT ShowContextMenu(DWORD menuId, POINT* point, IUnknown* commandTarget, IDispatch* reserved) override;
    HRESULT GetHostInfo(DOCHOSTUIINFO* info) override;

    // The URL check's state (protected in the checker).
    bool HasUrlCheck() const noexcept { return m_callback != nullptr || m_moniker != nullptr; }
    using CDHtmlDialog::DispatcherOffset;

protected:
    BOOL OnNavigateError(IDispatch* browser, VARIANT* url, VARIANT* frame, VARIANT* status, VARIANT_BOOL* cancel);
    afx_msg BOOL OnEraseBkgnd(CDC* dc);

    DECLARE_MESSAGE_MAP()
    DECLARE_EVENTSINK_MAP()
};

// ---------------------------------------------------------------------------
// The fixture

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates `dialog` modeless from an in-memory template (hidden unless the
    // style says WS_VISIBLE); true when its window exists afterwards.
    bool Open(RecordingDialog& dialog, CWnd* owner = nullptr, DWORD style = WS_POPUP | WS_CAPTION);
    // Pumps until the dialog has seen `count` document completes.
    static bool WaitForDocuments(RecordingDialog& dialog, size_t count = 1, DWORD timeoutMs = 15000);
    // Pumps for a while (lets posted work run).
    static void Pump(DWORD ms);

    DialogTemplate m_template;

private:
    LONG m_liveAtStart = 0;
    LONG m_locksAtStart = 0;
};

}  // namespace dialog_fixture
