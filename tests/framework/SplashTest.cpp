// The splash dialog's own rules on live windows: the owned-window search
// (process, owner, menu bar, enumeration order, a failed enumeration), the
// parent minimised and restored with the splash, the parent's visible owned
// windows kept right below the splash, clicks swallowed while one of them
// is visible, and the page's close element closing the parent too.
#include "HostTestSupport.h"

#include <aygshell.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace host_test;
using testing_support::MessageBoxes;
using testing_support::ScopedImportHook;

namespace {

using Pages = std::map<std::string, std::string>;

// A plain top-level window of this thread, destroyed with its owner object.
class Popup {
public:
    Popup(HWND owner, bool visible) {
        m_window = ::CreateWindowExW(0, L"STATIC", L"popup", WS_POPUP | (visible ? WS_VISIBLE : 0), 10, 10, 50, 40,
                                     owner, nullptr, nullptr, nullptr);
    }
    ~Popup() {
        if (::IsWindow(m_window)) ::DestroyWindow(m_window);
    }
    Popup(const Popup&) = delete;
    Popup& operator=(const Popup&) = delete;
    HWND Get() const { return m_window; }

private:
    HWND m_window = nullptr;
};

// Every top-level window of the process, in the system's order.
std::vector<HWND> ProcessTopLevelWindows() {
    std::vector<HWND> windows;
    ::EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            DWORD process = 0;
            ::GetWindowThreadProcessId(window, &process);
            if (process == ::GetCurrentProcessId()) reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&windows));
    return windows;
}

BOOL WINAPI FailingEnumWindows(WNDENUMPROC, LPARAM) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// The parent: a framework dialog that counts its close commands.
class ParentDialog : public CTuloDialogBase {
public:
    ParentDialog() : CTuloDialogBase(0u, 0u, nullptr, 0u) {}
    int CloseDialog() override {
        ++closes;
        return CTuloDialogBase::CloseDialog();
    }
    int closes = 0;
};

// The splash, recording what reaches the platform's default handling.
class TestSplash : public CTuloSplashBase {
public:
    TestSplash(CWnd* parent) : CTuloSplashBase(0u, parent) {}
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) defaults.push_back(message);
        return CTuloSplashBase::DefWindowProc(message, wParam, lParam);
    }
    int CloseDialog() override {
        ++closes;
        return CTuloSplashBase::CloseDialog();
    }
    std::vector<UINT> defaults;
    int closes = 0;
};

const char kSplashBody[] = "<div id=\"bar\"><span id=\"closeBtn\">x</span></div><p id=\"text\">splash</p>";

std::string SplashPage() {
    return Page(SettingsBlock("type=\"custom\" clientWidth=\"120px\" clientHeight=\"100px\"",
                              "<title cssSelector=\"#bar\" optional=\"true\">"
                              "<buttonClose cssSelector=\"#closeBtn\"/></title>"),
                kSplashBody);
}

// Moves the window by one pixel: a position change that shows nothing new.
void Nudge(HWND window) {
    RECT r = {};
    ::GetWindowRect(window, &r);
    ::SetWindowPos(window, nullptr, r.left + 1, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

using SplashTest = HostTest;

// ---------------------------------------------------------------------------
// FindOwnedWindows

TEST_F(SplashTest, FindOwnedWindowsKeepsTheOwnersWindowsOfTheProcess) {
    Popup owner(nullptr, true), other(nullptr, true);
    Popup ownedVisible(owner.Get(), true), ownedHidden(owner.Get(), false), ownedByOther(other.Get(), true);
    ASSERT_TRUE(::IsWindow(ownedVisible.Get()) && ::IsWindow(ownedHidden.Get()));
    // The owner's menu bar is an owned window of the owner as well.
    SHMENUBARINFO bar = {};
    bar.cbSize = sizeof(bar);
    bar.hwndParent = owner.Get();
    bar.dwFlags = SHCMBF_EMPTYBAR;
    ASSERT_TRUE(SHCreateMenuBar(&bar));
    ASSERT_TRUE(::IsWindow(bar.hwndMB));
    ASSERT_EQ(owner.Get(), ::GetWindow(bar.hwndMB, GW_OWNER));

    // With an owner: its windows in the system's order, the menu bar out.
    std::vector<HWND> expected;
    for (HWND window : ProcessTopLevelWindows())
        if (window != bar.hwndMB && ::GetWindow(window, GW_OWNER) == owner.Get()) expected.push_back(window);
    ASSERT_EQ(2u, expected.size());
    std::vector<HWND> found = {reinterpret_cast<HWND>(0x1234)};  // emptied first
    ASSERT_EQ(S_OK, FindOwnedWindows(found, 0, owner.Get()));
    EXPECT_EQ(expected, found);
    ASSERT_EQ(S_OK, FindOwnedWindows(found, ::GetCurrentProcessId(), owner.Get()));
    EXPECT_EQ(expected, found) << "the process named is this one";
    EXPECT_EQ(found.end(), std::find(found.begin(), found.end(), ownedByOther.Get()));

    // Without an owner: every top-level window of the process, the menu bar
    // included.
    ASSERT_EQ(S_OK, FindOwnedWindows(found, 0, nullptr));
    EXPECT_EQ(ProcessTopLevelWindows(), found);
    EXPECT_NE(found.end(), std::find(found.begin(), found.end(), bar.hwndMB));

    // Another process: nothing of this one.
    ASSERT_EQ(S_OK, FindOwnedWindows(found, ::GetCurrentProcessId() + 0x10000, nullptr));
    EXPECT_TRUE(found.empty());

    // A failed enumeration: its error, and the list empty.
    {
        ScopedImportHook failing("user32.dll", "EnumWindows", reinterpret_cast<void*>(FailingEnumWindows));
        ASSERT_TRUE(failing.Installed());
        found = {owner.Get()};
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), FindOwnedWindows(found, 0, owner.Get()));
        EXPECT_TRUE(found.empty());
    }
    ::DestroyWindow(bar.hwndMB);
}

// ---------------------------------------------------------------------------
// The splash's rules

class SplashRulesTest : public SplashTest {
protected:
    void SetUp() override {
        SplashTest::SetUp();
        m_server.reset(new LoopbackServer(Pages{{"/splash.htm", SplashPage()}, {"/parent.htm", Page("")}}));
        ASSERT_TRUE(m_server->Started());
    }
    void TearDown() override {
        m_server.reset();
        SplashTest::TearDown();
    }

    // The splash on its page, made before its parent has a window, as the
    // host dialog makes it; then the parent opened on its own page.
    ::testing::AssertionResult Open(ParentDialog& parent, TestSplash& splash) {
        splash.SetUrl(m_server->Url("/splash.htm").c_str());
        if (splash.CreateModeless(&parent, nullptr) != S_OK) return ::testing::AssertionFailure() << "splash";
        if (::GetWindow(splash.m_hWnd, GW_OWNER)) return ::testing::AssertionFailure() << "the splash is owned";
        if (!testing_support::PumpUntil([&] { return splash.m_firstLoadTick != 0; }, 15000))
            return ::testing::AssertionFailure() << "the splash page never completed";
        // Before the parent has a window no rule applies.
        splash.ShowWindow(SW_MINIMIZE);
        splash.ShowWindow(SW_RESTORE);
        if (!splash.OwnedWindows().empty()) return ::testing::AssertionFailure() << "a list without a parent";
        parent.SetUrl(m_server->Url("/parent.htm").c_str());
        if (parent.CreateModeless(nullptr, nullptr) != S_OK) return ::testing::AssertionFailure() << "parent";
        if (!testing_support::PumpUntil([&] { return parent.m_firstLoadTick != 0; }, 15000))
            return ::testing::AssertionFailure() << "the parent's page never completed";
        return ::testing::AssertionSuccess();
    }

    std::unique_ptr<LoopbackServer> m_server;
};

TEST_F(SplashRulesTest, MinimisingAndRestoringTheSplashDoTheSameToTheParent) {
    ParentDialog parent;
    TestSplash splash(&parent);
    ASSERT_TRUE(Open(parent, splash));
    ASSERT_FALSE(::IsIconic(parent.m_hWnd));

    splash.ShowWindow(SW_MINIMIZE);
    Pump(100);
    EXPECT_TRUE(::IsIconic(splash.m_hWnd));
    EXPECT_TRUE(::IsIconic(parent.m_hWnd)) << "the parent follows the splash";

    // Both minimised: a further change of the splash changes nothing.
    Nudge(splash.m_hWnd);
    EXPECT_TRUE(::IsIconic(parent.m_hWnd));

    splash.ShowWindow(SW_RESTORE);
    Pump(100);
    EXPECT_FALSE(::IsIconic(splash.m_hWnd));
    EXPECT_FALSE(::IsIconic(parent.m_hWnd)) << "restored with the splash";

    // Both restored: a change of the splash changes nothing either.
    Nudge(splash.m_hWnd);
    EXPECT_FALSE(::IsIconic(parent.m_hWnd));
    EXPECT_EQ(0, parent.closes);
    splash.DestroyWindow();
}

TEST_F(SplashRulesTest, ParentsVisibleOwnedWindowsStayRightBelowTheSplashAndSwallowClicks) {
    ParentDialog parent;
    TestSplash splash(&parent);
    ASSERT_TRUE(Open(parent, splash));
    ASSERT_TRUE(::IsWindowVisible(splash.m_hWnd));

    // A message box of the parent, say, and a hidden owned window.
    Popup box(parent.m_hWnd, true), hidden(parent.m_hWnd, false);
    const HWND menuBar = SHFindMenuBar(parent.m_hWnd);
    ::SetWindowPos(splash.m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    Nudge(splash.m_hWnd);

    const std::vector<HWND>& listed = splash.OwnedWindows();
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), box.Get()));
    EXPECT_NE(listed.end(), std::find(listed.begin(), listed.end(), hidden.Get()));
    EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), splash.m_hWnd));
    ASSERT_NE(nullptr, menuBar) << "the parent dialog has its menu bar";
    EXPECT_EQ(listed.end(), std::find(listed.begin(), listed.end(), menuBar)) << "the menu bar stays out";
    EXPECT_EQ(box.Get(), ::GetWindow(splash.m_hWnd, GW_HWNDNEXT)) << "the visible one right below the splash";
    EXPECT_FALSE(splash.AllOwnedWindowsHidden());

    // While it is visible the splash's page and window take no clicks.
    EXPECT_EQ(S_OK, FireElementEvent(splash.m_viewHost.m_hWnd, L"closeBtn", DISPID_CLICK));
    EXPECT_EQ(0, splash.closes);
    EXPECT_EQ(0, parent.closes);
    splash.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    splash.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_TRUE(splash.defaults.empty()) << "no default handling";

    // Hidden (the list is as it was): clicks reach the window again.
    ::ShowWindow(box.Get(), SW_HIDE);
    EXPECT_TRUE(splash.AllOwnedWindowsHidden());
    splash.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    splash.SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ((std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}), splash.defaults);

    // ... and the close element closes the splash and its parent.
    EXPECT_EQ(S_OK, FireElementEvent(splash.m_viewHost.m_hWnd, L"closeBtn", DISPID_CLICK));
    EXPECT_EQ(1, splash.closes);
    EXPECT_EQ(1, parent.closes);
    splash.DestroyWindow();
}

TEST_F(SplashRulesTest, CloseMessageEndsOnlyTheSplash) {
    ParentDialog parent;
    TestSplash splash(&parent);
    ASSERT_TRUE(Open(parent, splash));
    splash.SendMessage(WM_CLOSE);
    EXPECT_EQ(0, splash.closes) << "WM_CLOSE is not the close element";
    EXPECT_EQ(0, parent.closes);
    EXPECT_FALSE(::IsWindowVisible(splash.m_hWnd)) << "the modeless splash is ended (hidden)";
    EXPECT_TRUE(::IsWindowVisible(parent.m_hWnd));
    splash.DestroyWindow();
}

TEST_F(SplashTest, DynamicCreationMakesASplashWithoutParent) {
    std::unique_ptr<CObject> made(CTuloSplashBase::CreateObject());
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CTuloSplashBase)));
    EXPECT_TRUE(made->IsKindOf(RUNTIME_CLASS(CTuloDialogBase)));
    auto* splash = static_cast<CTuloSplashBase*>(made.get());
    EXPECT_EQ(nullptr, splash->GetParentDialog());
    EXPECT_TRUE(splash->AllOwnedWindowsHidden());
}
