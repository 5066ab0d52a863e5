#include "DialogFixture.h"

#include <wince.h>

#include <algorithm>

namespace dialog_fixture {

namespace {

// Returns null both when AygshellModule gives no module and when the export is absent. Each caller
// decides whether that is fatal.
FARPROC ShellExport(const char* name) {
    HMODULE module = AygshellModule();
    return module ? ::GetProcAddress(module, name) : nullptr;
}

bool IsDocumentHook(const HookCall& call) { return call.hook == "document"; }

}  // namespace

void ShellReset() {
    auto reset = reinterpret_cast<PFN_AygTestReset>(ShellExport("AygTestReset"));
    // A fatal gtest assertion returns only from this helper, so a test calling ShellReset goes on
    // unless it checks for the failure.
    ASSERT_NE(reset, nullptr) << "aygshell.dll with its test exports beside the test";
    reset();
}

std::vector<ShellCall> ShellJournal() { return ShellJournalSince(0); }

// Reads entries from index `from` up to the current count. Example: with 5 entries and `from` 3,
// entries 3 and 4 are read. A `from` past the end gives an empty list, and so do missing exports.
std::vector<ShellCall> ShellJournalSince(size_t from) {
    std::vector<ShellCall> calls;
    auto count = reinterpret_cast<PFN_AygTestJournalCount>(ShellExport("AygTestJournalCount"));
    auto entry = reinterpret_cast<PFN_AygTestJournalEntry>(ShellExport("AygTestJournalEntry"));
    if (!count || !entry) return calls;
    const UINT n = count();
    for (UINT i = static_cast<UINT>(from); i < n; ++i) {
        AYG_JOURNAL_ENTRY record = {};
        if (entry(i, &record)) calls.push_back({record.function, record.hwnd, record.flags, record.result});
    }
    return calls;
}

void ShellFailNextCall(const wchar_t* function, DWORD error) {
    auto fail = reinterpret_cast<PFN_AygTestFailNextCall>(ShellExport("AygTestFailNextCall"));
    ASSERT_NE(fail, nullptr);
    fail(function, error);
}

bool SipIsUp() {
    SIPINFO info = {};
    info.cbSize = sizeof(info);
    // Reports false when SHSipInfo itself fails, as well as when the panel is down.
    return SHSipInfo(SPI_GETSIPINFO, 0, &info, 0) && (info.fdwFlags & SIPF_ON) != 0;
}

void SetSip(bool up) {
    // The shell tells every top-level window of the process; the windows of
    // a test are told through a guard the test holds meanwhile.
    SIPINFO info = {};
    info.cbSize = sizeof(info);
    // Reads the current state first, so that every field other than the flags is written back
    // unchanged.
    SHSipInfo(SPI_GETSIPINFO, 0, &info, 0);
    // Raising the panel ORs SIPF_ON into the existing flags, while lowering it clears every flag,
    // not only SIPF_ON.
    info.fdwFlags = up ? (info.fdwFlags | SIPF_ON) : 0;
    SHSipInfo(SPI_SETSIPINFO, 0, &info, 0);
}

DialogTemplate::DialogTemplate(DWORD style, short cx, short cy) {
    // Zeroing leaves the control count, the position and the menu, class and title words at zero,
    // so the template has no controls, no menu and an empty title.
    m_data = {};
    m_data.header.style = style;
    m_data.header.cx = cx;
    m_data.header.cy = cy;
}

std::wstring ClassOf(HWND window) {
    wchar_t name[256] = {};
    ::GetClassNameW(window, name, 256);
    return name;
}

RECT WindowRect(HWND window) {
    RECT rect = {};
    ::GetWindowRect(window, &rect);
    return rect;
}

std::vector<HWND> ThreadWindowsOfClass(const wchar_t* className) {
    struct Search {
        const wchar_t* className;
        std::vector<HWND> found;
    } search{className, {}};
    // Both callbacks capture nothing, so they convert to plain enumeration procedures, and the
    // Search record travels through LPARAM instead.
    auto visitTop = [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        // Class names are compared without regard to case. EnumChildWindows walks all descendants
        // of each top-level window, not only its direct children.
        if (_wcsicmp(ClassOf(window).c_str(), s->className) == 0) s->found.push_back(window);
        ::EnumChildWindows(window,
                           [](HWND child, LPARAM d) -> BOOL {
                               auto* inner = reinterpret_cast<Search*>(d);
                               if (_wcsicmp(ClassOf(child).c_str(), inner->className) == 0)
                                   inner->found.push_back(child);
                               return TRUE;
                           },
                           data);
        return TRUE;
    };
    ::EnumThreadWindows(::GetCurrentThreadId(), visitTop, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// ---------------------------------------------------------------------------
// RecordingDialog

BEGIN_MESSAGE_MAP(RecordingDialog, CDHtmlDialog)
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BEGIN_EVENTSINK_MAP(RecordingDialog, CDHtmlDialog)
    ON_EVENT(RecordingDialog, HtmlViewControlId, kDispidNavigateError, OnNavigateError,
             VTS_DISPATCH VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PBOOL)
END_EVENTSINK_MAP()

size_t RecordingDialog::CountHooks(const char* hook) const {
    size_t n = 0;
    for (const HookCall& call : hooks)
        if (call.hook == hook) ++n;
    return n;
}

BOOL RecordingDialog::OnInitDialog() {
    // Without a view, only the plain dialog initialisation runs, and the test then creates the
    // view itself.
    if (!createView) return CDialog::OnInitDialog();
    return CDHtmlDialog::OnInitDialog();
}

void RecordingDialog::HandleBeforeNavigate(IDispatch* browser, LPCWSTR address) {
    // A null address is recorded as "<null>". browserIsDialogs is true only for a non-null pointer
    // equal to the dialog's browser.
    hooks.push_back({"before", address ? address : L"<null>", browser && browser == m_browser.p});
    if (callBaseHooks) CDHtmlDialog::HandleBeforeNavigate(browser, address);
}

void RecordingDialog::HandleNavigateComplete(IDispatch* browser, LPCWSTR address) {
    hooks.push_back({"navigate", address ? address : L"<null>", browser && browser == m_browser.p});
    if (callBaseHooks) CDHtmlDialog::HandleNavigateComplete(browser, address);
}

void RecordingDialog::HandleDocumentComplete(IDispatch* browser, LPCWSTR address) {
    hooks.push_back({"document", address ? address : L"<null>", browser && browser == m_browser.p});
    if (callBaseHooks) CDHtmlDialog::HandleDocumentComplete(browser, address);
    // Ends the dialog only after the base hook has run, so CDHtmlDialog handles the completed
    // document first.
    if (endModalAtDocumentComplete) EndDialog(IDOK);
}

HRESULT RecordingDialog::ShowContextMenu(DWORD menuId, POINT* point, IUnknown*, IDispatch*) {
    contextMenus.push_back(menuId);
    // A null point is recorded as {-1, -1}. The answer returned is whatever the test put in
    // contextMenuAnswer.
    contextMenuPoints.push_back(point ? *point : POINT{-1, -1});
    return contextMenuAnswer;
}

HRESULT RecordingDialog::GetHostInfo(DOCHOSTUIINFO* info) {
    // A failing result is returned before the base class runs, so the host information is never
    // filled in.
    if (FAILED(hostInfoResult)) return hostInfoResult;
    return CDHtmlDialog::GetHostInfo(info);
}

BOOL RecordingDialog::OnNavigateError(IDispatch* browser, VARIANT* url, VARIANT* frame, VARIANT* status,
                                      VARIANT_BOOL* cancel) {
    NavigateErrorCall call = {};
    call.url = url && V_VT(url) == VT_BSTR && V_BSTR(url) ? V_BSTR(url) : L"<none>";
    call.frame = frame && V_VT(frame) == VT_BSTR && V_BSTR(frame) ? V_BSTR(frame) : L"<none>";
    // A null status is recorded with type VT_ILLEGAL, and its value is kept only for VT_UI4.
    call.statusType = status ? V_VT(status) : VT_ILLEGAL;
    call.status = status && V_VT(status) == VT_UI4 ? static_cast<LONG>(V_UI4(status)) : 0;
    // A null cancel pointer is recorded as a marker value that tests can tell apart from either
    // VARIANT_BOOL answer.
    call.cancel = cancel ? *cancel : static_cast<VARIANT_BOOL>(0x1234);
    call.browserIsDialogs = browser && browser == m_browser.p;
    errors.push_back(call);
    return TRUE;
}

BOOL RecordingDialog::OnEraseBkgnd(CDC*) {
    // Counts the erase and claims it as done without painting. The view tests read `erases` to see
    // which window erased.
    ++erases;
    return TRUE;
}

// ---------------------------------------------------------------------------
// DialogTest

void DialogTest::SetUp() {
    m_locksAtStart = testing_support::Module().GetLockCount();
    m_liveAtStart = HtmlViewLiveObjects();
    // A negative count means the control's test exports were not found.
    ASSERT_GE(m_liveAtStart, 0) << "htmlview.dll with its test exports beside the test";
    ShellReset();
}

void DialogTest::TearDown() {
    // URL checks that were cancelled still end on the message loop.
    testing_support::PumpUntil(
        [this] { return testing_support::Module().GetLockCount() == m_locksAtStart; }, 10000);
    EXPECT_EQ(HtmlViewLiveObjects(), m_liveAtStart) << "control objects left alive";
    EXPECT_TRUE(ThreadWindowsOfClass(L"DISPLAYCLASS").empty()) << "a view window was left behind";
    ShellReset();
    CeResetDeviceProfile();
}

bool DialogTest::Open(RecordingDialog& dialog, CWnd* owner, DWORD style) {
    m_template = DialogTemplate(style);
    // The result of CreateIndirect is not checked. Success is judged only by the window existing,
    // so an initialisation that destroys the dialog makes Open return false.
    dialog.CreateIndirect(m_template.Get(), owner);
    return dialog.m_hWnd && ::IsWindow(dialog.m_hWnd);
}

bool DialogTest::WaitForDocuments(RecordingDialog& dialog, size_t count, DWORD timeoutMs) {
    // Counts every "document" hook recorded since the dialog was made. Example: with `count` 2 and
    // one already recorded, it waits for one more.
    return testing_support::PumpUntil(
        [&] { return static_cast<size_t>(std::count_if(dialog.hooks.begin(), dialog.hooks.end(), IsDocumentHook)) >= count; },
        timeoutMs);
}

void DialogTest::Pump(DWORD ms) {
    // The deadline is taken from the tick count. The timeout of ms + 1000 leaves a margin, so the
    // deadline, not the timeout, ends the pump.
    const ULONGLONG until = ::GetTickCount64() + ms;
    testing_support::PumpUntil([until] { return ::GetTickCount64() >= until; }, ms + 1000);
}

}  // namespace dialog_fixture
