// What the tests of the framework dialog and of the host dialog share: the
// control stand-in's test exports, the thread's windows, pages with settings
// blocks, and a fixture base that checks that a test left no window, COM
// object, control object, capture or wait cursor behind.
#pragma once

#include "TestSupport.h"
#include "HtmlViewExports.h"

#include <string>
#include <vector>

namespace dialog_test_support {

// ---------------------------------------------------------------------------
// Stand-ins and windows

using testing_support::HtmlViewLiveObjects;
// Raises `dispid` on the element `id` of the view's current document.
HRESULT FireElementEvent(HWND view, const wchar_t* id, LONG dispid);
// The top-level windows of this thread, sorted, the system's input-method
// windows apart.
std::vector<HWND> ThreadTopLevelWindows();
// Pumps the thread's messages for `ms` milliseconds.
void Pump(DWORD ms);

// ---------------------------------------------------------------------------
// Pages

constexpr char kSettingsNamespace[] = "urn:schemas-tulokit-mixed1.0";
// A settings block for a page head: the root with `attributes` and `inner`.
std::string SettingsBlock(const std::string& attributes, const std::string& inner = std::string());
// A page whose head carries `settings` (a block, or nothing) in a comment.
std::string Page(const std::string& settings, const std::string& body = "<p id=\"text\">page</p>");

// ---------------------------------------------------------------------------
// The fixture base

class DialogTest : public ::testing::Test {
protected:
    // Notes what the test starts with (the hidden owner window made first:
    // it lives to the program's end).
    void SetUp() override;
    // The checks below, in order, with every control object counted.
    void TearDown() override;

    // Pumps until the module lock count is back at its start (URL checks
    // that were cancelled still end on the message loop) and checks it.
    void ExpectModuleLocksBack();
    // The control stand-in's objects alive now beyond those at the start.
    LONG ControlObjectsGained() const { return HtmlViewLiveObjects() - m_liveAtStart; }
    // No wait cursor, capture or window left; the device profile reset.
    void ExpectNothingLeft();

private:
    LONG m_locksAtStart = 0;
    LONG m_liveAtStart = 0;
    int m_waitCursorsAtStart = 0;
    std::vector<HWND> m_windowsAtStart;
};

}  // namespace dialog_test_support
