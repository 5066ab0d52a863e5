/*
 * Provides the shared helpers and fixture checks for dialog tests. SetUp records the module lock
 * count, the live control objects, the wait-cursor count and the thread's top-level windows.
 * TearDown compares each of these with its state after the test, in a fixed order. Page and
 * SettingsBlock build HTML text that carries a settings block inside a head comment. Pump and
 * ThreadTopLevelWindows run and observe the thread's message loop.
 */
#include "DialogTestSupport.h"

#include <afxwin.h>
#include <wince.h>

#include "framework/DialogTemplate.h"

#include <algorithm>

namespace dialog_test_support {

HRESULT FireElementEvent(HWND view, const wchar_t* id, LONG dispid) {
    // The fire-event export may be absent from the view library, and then the pointer is null; the
    // call reports E_NOTIMPL instead of calling through it.
    const auto fire = testing_support::HtmlView().fireEvent;
    return fire ? fire(view, id, dispid) : E_NOTIMPL;
}

std::vector<HWND> ThreadTopLevelWindows() {
    std::vector<HWND> windows;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            // The system makes the thread's input-method windows when it
            // chooses (e.g. when the focus moves on a busy display): they are
            // none of ours.
            wchar_t className[32] = {};
            ::GetClassNameW(window, className, 32);
            if (_wcsicmp(className, L"IME") == 0 || _wcsicmp(className, L"MSCTFIME UI") == 0) return TRUE;
            reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    // Sorting makes the list comparable to m_windowsAtStart with one equality check, whatever
    // order the enumeration returned.
    std::sort(windows.begin(), windows.end());
    return windows;
}

void Pump(DWORD ms) {
    // The deadline is fixed before pumping starts. The limit given to PumpUntil is one second
    // above ms, so a ms of 500 pumps until the deadline under a limit of 1500.
    const ULONGLONG until = ::GetTickCount64() + ms;
    testing_support::PumpUntil([until] { return ::GetTickCount64() >= until; }, ms + 1000);
}

std::string SettingsBlock(const std::string& attributes, const std::string& inner) {
    std::string text = std::string("<ui:window xmlns:ui=\"") + kSettingsNamespace + "\"";
    if (!attributes.empty()) text += " " + attributes;
    // An empty inner gives a self-closed root, so SettingsBlock with only attributes ends in "/>"
    // and gets no closing tag.
    return inner.empty() ? text + "/>" : text + ">" + inner + "</ui:window>";
}

std::string Page(const std::string& settings, const std::string& body) {
    std::string head = "<title>t</title>";
    if (!settings.empty()) head += "<style><!--" + settings + "--></style>";
    return "<html><head>" + head + "</head><body>" + body + "</body></html>";
}

// ---------------------------------------------------------------------------

void DialogTest::SetUp() {
    // The process's hidden owner window lives from its first use to the end
    // of the program: made here, it counts among the windows at the start.
    GetHiddenOwnerWindow(nullptr);
    m_locksAtStart = testing_support::Module().GetLockCount();
    m_liveAtStart = HtmlViewLiveObjects();
    // A negative count means the library's test exports could not be reached. The ASSERT then ends
    // SetUp, and the later baselines are left at their defaults.
    ASSERT_GE(m_liveAtStart, 0) << "htmlview.dll with its test exports beside the test";
    m_waitCursorsAtStart = AfxGetWaitCursorCount();
    m_windowsAtStart = ThreadTopLevelWindows();
}

void DialogTest::TearDown() {
    // Module locks are checked first. Pumping until they return also lets pending work end on the
    // message loop before objects and windows are counted.
    ExpectModuleLocksBack();
    EXPECT_EQ(ControlObjectsGained(), 0) << "control objects left alive";
    ExpectNothingLeft();
}

void DialogTest::ExpectModuleLocksBack() {
    testing_support::PumpUntil(
        [this] { return testing_support::Module().GetLockCount() == m_locksAtStart; }, 10000);
    EXPECT_EQ(m_locksAtStart, testing_support::Module().GetLockCount()) << "COM objects left alive";
}

void DialogTest::ExpectNothingLeft() {
    EXPECT_EQ(AfxGetWaitCursorCount(), m_waitCursorsAtStart) << "a wait cursor was left running";
    EXPECT_EQ(::GetCapture(), nullptr) << "the mouse capture was left held";
    const std::vector<HWND> windows = ThreadTopLevelWindows();
    std::string left;
    for (HWND window : windows) {
        // Only windows that were not there at the start are named in the message. The equality
        // check below also fails when a starting window has disappeared.
        if (std::find(m_windowsAtStart.begin(), m_windowsAtStart.end(), window) != m_windowsAtStart.end()) continue;
        wchar_t className[128] = {};
        ::GetClassNameW(window, className, 128);
        left += " \"" + testing_support::Narrow(className) + "\"";
    }
    EXPECT_EQ(windows, m_windowsAtStart) << "windows were left behind:" << left;
    // Reset after every check, so the next test does not inherit this test's device profile.
    CeResetDeviceProfile();
}

}  // namespace dialog_test_support
