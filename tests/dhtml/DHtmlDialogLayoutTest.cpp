// The input panel, menu bar and task bar decisions over the shell stand-in's
// journal; the view following the dialog's size; the inner window's scroll
// bars and edit-focus rule; centring on the 240x320 test display.
#include "DialogFixture.h"

#include <wince.h>

using namespace dialog_fixture;
using testing_support::ScopedImportHook;

namespace {

// Marks "no such call" in LastCall's result and acts as its "any action" wildcard; rows also use
// it to expect that no full-screen call is made.
constexpr DWORD kNoCall = 0xFFFFFFFF;

// Reads the menu bar's own WS_VISIBLE bit rather than asking whether it is visible on screen, so
// the answer holds even while the dialog itself is hidden.
bool MenuBarShown(const RecordingDialog& dialog) {
    return (::GetWindowLongW(dialog.m_menuBar.m_hWnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

// The flags of the last call of `function` with the given action (any when
// `action` is kNoCall), or kNoCall when there was none.
DWORD LastCall(const std::vector<ShellCall>& calls, const wchar_t* function, DWORD action = kNoCall) {
    // Later matches overwrite earlier ones, so the last matching call wins.
    DWORD flags = kNoCall;
    for (const ShellCall& call : calls)
        if (call.function == function && (action == kNoCall || call.flags == action)) flags = call.flags;
    return flags;
}

// For SHSipInfo the journal records the action, get or set, in the flags, which is what this
// compares against.
bool Called(const std::vector<ShellCall>& calls, const wchar_t* function, DWORD action) {
    return LastCall(calls, function, action) != kNoCall;
}

// The fixed rectangles below only mean what the rows say on this display: 240x320 is full screen,
// and 200x100 at (10,20) is smaller than the screen.
class LayoutTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_EQ(::GetSystemMetrics(SM_CXSCREEN), 240) << "the test display is 240x320";
        ASSERT_EQ(::GetSystemMetrics(SM_CYSCREEN), 320) << "the test display is 240x320";
    }

    // Waiting for the documents makes sure the view and its inner window exist before any row
    // runs.
    void OpenLoaded(RecordingDialog& dialog) {
        dialog.m_currentUrl = L"about:blank";
        ASSERT_TRUE(Open(dialog));
        ASSERT_TRUE(WaitForDocuments(dialog));
    }

    // Places the dialog, shows or hides it and sets the panel and the menu
    // bar, with the layout held off meanwhile. The journal's length after.
    static size_t Arrange(RecordingDialog& dialog, bool visible, bool fullScreen, bool panelUp, bool menuShown) {
        // With the guard cleared, the moves, shows and panel change below do not run the layout
        // themselves. The journal length returned afterwards therefore marks where the call under
        // test begins.
        dialog.m_sipLayoutEnabled = FALSE;
        if (fullScreen)
            ::SetWindowPos(dialog.m_hWnd, nullptr, 0, 0, 240, 320, SWP_NOZORDER | SWP_NOACTIVATE);
        else
            ::SetWindowPos(dialog.m_hWnd, nullptr, 10, 20, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
        ::ShowWindow(dialog.m_hWnd, visible ? SW_SHOWNA : SW_HIDE);
        SetSip(panelUp);
        ::ShowWindow(dialog.m_menuBar.m_hWnd, menuShown ? SW_SHOWNA : SW_HIDE);
        // Lets the messages caused by these changes be handled before the guard is turned back on.
        Pump(30);
        dialog.m_sipLayoutEnabled = TRUE;
        return ShellJournal().size();
    }
};

}  // namespace

// In these rows a hint of -1 follows the panel's current state, 5 stands for edit focus and 0 for
// focus elsewhere. A smaller dialog keeps its menu bar and makes no full-screen call. A
// full-screen dialog shows the menu bar only with the panel up, pairing 0x26 with panel up and
// 0x2A with panel down. A hidden dialog makes no full-screen call, and with an edit-focus hint it
// reads nothing and changes nothing.
TEST_F(LayoutTest, InputPanelMenuBarAndTaskBarFollowTheWindowAndTheWantedPanel) {
    const struct {
        const char* name;
        bool visible, fullScreen, panelUp, menuShown;
        int hint;
        bool menuAfter;
        DWORD fullScreenFlags;  // kNoCall: no full-screen call
        bool sets;              // the panel state is handed back to the shell
        bool panelAfter;
        bool reads;             // the panel state is read
    } rows[] = {
        {"smaller, panel down, follow", true, false, false, false, -1, true, kNoCall, false, false, true},
        {"full, edit focus", true, true, false, false, 5, true, 0x26, true, true, true},
        {"full, focus elsewhere", true, true, true, true, 0, false, 0x2A, true, false, true},
        {"full, follow, panel up", true, true, true, false, -1, true, 0x26, false, true, true},
        {"full, follow, panel down", true, true, false, true, -1, false, 0x2A, false, false, true},
        {"smaller, focus elsewhere, panel up", true, false, true, false, 0, true, kNoCall, true, false, true},
        {"smaller, edit focus, panel down", true, false, false, false, 5, true, kNoCall, true, true, true},
        {"invisible, edit focus", false, true, false, false, 5, false, kNoCall, false, false, false},
        {"invisible, follow, panel up", false, true, true, false, -1, true, kNoCall, false, true, true},
        {"invisible, follow, panel down", false, true, false, true, -1, false, kNoCall, false, false, true},
    };
    RecordingDialog dialog;
    OpenLoaded(dialog);
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row << ": " << rows[row].name);
        // Only the calls made after arranging, that is by UpdateSipLayout itself, are checked.
        const size_t from =
            Arrange(dialog, rows[row].visible, rows[row].fullScreen, rows[row].panelUp, rows[row].menuShown);
        EXPECT_EQ(S_OK, dialog.UpdateSipLayout(rows[row].hint));
        const std::vector<ShellCall> calls = ShellJournalSince(from);
        EXPECT_EQ(MenuBarShown(dialog), rows[row].menuAfter);
        EXPECT_EQ(LastCall(calls, L"SHFullScreen"), rows[row].fullScreenFlags);
        EXPECT_EQ(Called(calls, L"SHSipInfo", SPI_SETSIPINFO), rows[row].sets);
        EXPECT_EQ(Called(calls, L"SHSipInfo", SPI_GETSIPINFO), rows[row].reads);
        EXPECT_EQ(SipIsUp(), rows[row].panelAfter);
        // The layout clears the guard while it runs and must restore it even when it decides
        // nothing.
        EXPECT_TRUE(dialog.m_sipLayoutEnabled) << "the guard is set again";
    }
}

TEST_F(LayoutTest, LayoutDoesNothingWhileHeldOffOrWithoutMenuBarAndReportsShellFailures) {
    RecordingDialog dialog;
    OpenLoaded(dialog);
    size_t from = Arrange(dialog, true, true, false, false);

    // A cleared guard stands for a layout already running; the call returns S_FALSE, leaves the
    // guard as it found it and makes no shell call.
    dialog.m_sipLayoutEnabled = FALSE;
    EXPECT_EQ(S_FALSE, dialog.UpdateSipLayout(5)) << "a call while another runs";
    EXPECT_FALSE(dialog.m_sipLayoutEnabled);
    dialog.m_sipLayoutEnabled = TRUE;
    EXPECT_TRUE(ShellJournalSince(from).empty());

    // A failed read of the panel's state comes back as the Win32 error in an HRESULT. The guard is
    // restored, and the menu bar that Arrange hid stays hidden.
    ShellFailNextCall(L"SHSipInfo:get", ERROR_ACCESS_DENIED);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), dialog.UpdateSipLayout(5));
    EXPECT_TRUE(dialog.m_sipLayoutEnabled);
    EXPECT_FALSE(MenuBarShown(dialog)) << "nothing decided without the panel's state";

    // Without a menu bar the layout has nothing to show or hide, so it returns S_FALSE before
    // calling the shell.
    ASSERT_EQ(S_OK, dialog.DestroyMenuBar());
    from = ShellJournal().size();
    EXPECT_EQ(S_FALSE, dialog.UpdateSipLayout(5)) << "no menu bar";
    EXPECT_TRUE(ShellJournalSince(from).empty());
}

// Only an input-panel setting change outside device full-screen mode, and any position change, are
// expected to run the layout. A run shows as a panel read and, for this smaller-than-screen
// dialog, as the menu bar Arrange hid being shown again.
TEST_F(LayoutTest, SettingAndPositionChangesRunTheLayout) {
    RecordingDialog dialog;
    OpenLoaded(dialog);
    const struct {
        const char* name;
        UINT message;
        WPARAM wParam;
        BOOL deviceFullScreen;
        bool runs;
    } rows[] = {
        {"input panel setting", WM_SETTINGCHANGE, SPI_SETSIPINFO, FALSE, true},
        {"other setting", WM_SETTINGCHANGE, SPI_SETWORKAREA, FALSE, false},
        {"input panel setting, device full screen", WM_SETTINGCHANGE, SPI_SETSIPINFO, TRUE, false},
        {"position", WM_WINDOWPOSCHANGED, 0, FALSE, true},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row << ": " << rows[row].name);
        const size_t from = Arrange(dialog, true, false, false, false);
        // Set only around the message and reset right after, so that Arrange and the later rows
        // see the default.
        dialog.m_bFullScreen = rows[row].deviceFullScreen;
        WINDOWPOS position = {};
        position.hwnd = dialog.m_hWnd;
        // A position change that neither moves nor resizes still counts as a position change.
        position.flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
        LPARAM lParam = rows[row].message == WM_WINDOWPOSCHANGED ? reinterpret_cast<LPARAM>(&position) : 0;
        ::SendMessageW(dialog.m_hWnd, rows[row].message, rows[row].wParam, lParam);
        dialog.m_bFullScreen = FALSE;
        const std::vector<ShellCall> calls = ShellJournalSince(from);
        EXPECT_EQ(Called(calls, L"SHSipInfo", SPI_GETSIPINFO), rows[row].runs);
        EXPECT_EQ(MenuBarShown(dialog), rows[row].runs) << "a dialog smaller than the screen shows its menu bar";
    }
}

TEST_F(LayoutTest, TheViewFollowsTheDialogsSize) {
    RecordingDialog dialog;
    OpenLoaded(dialog);
    HWND view = dialog.m_viewHost.m_hWnd;
    // Maps the view's screen rectangle into the dialog's client coordinates, so it can be compared
    // with GetClientRect.
    auto viewRect = [&] {
        RECT rect = WindowRect(view);
        ::MapWindowPoints(nullptr, dialog.m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    };

    // For each size, including full screen, the view must fill the dialog's client area exactly.
    const SIZE sizes[] = {{200, 150}, {120, 90}, {240, 320}};
    for (size_t row = 0; row < sizeof(sizes) / sizeof(sizes[0]); ++row) {
        ::SetWindowPos(dialog.m_hWnd, nullptr, 0, 0, sizes[row].cx, sizes[row].cy,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT client = {};
        ::GetClientRect(dialog.m_hWnd, &client);
        RECT placed = viewRect();
        EXPECT_TRUE(::EqualRect(&client, &placed)) << "row " << row;
    }

    // A size change that finds a vertical scroll bar on the dialog only
    // removes it.
    const RECT before = viewRect();
    ::SetWindowLongW(dialog.m_hWnd, GWL_STYLE, ::GetWindowLongW(dialog.m_hWnd, GWL_STYLE) | WS_VSCROLL);
    ::SendMessageW(dialog.m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(50, 60));
    EXPECT_FALSE(::GetWindowLongW(dialog.m_hWnd, GWL_STYLE) & WS_VSCROLL);
    RECT after = viewRect();
    EXPECT_TRUE(::EqualRect(&before, &after)) << "the view did not take the reported size";

    // A view taken from the template keeps its own place.
    dialog.m_viewAttached = TRUE;
    ::SendMessageW(dialog.m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(50, 60));
    // Reset so that the last WM_SIZE, with no scroll bar and no attached view, moves the view to
    // the reported size.
    dialog.m_viewAttached = FALSE;
    after = viewRect();
    EXPECT_TRUE(::EqualRect(&before, &after));

    ::SendMessageW(dialog.m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(50, 60));
    after = viewRect();
    // The view takes the size given in the message, 50x60, even though the dialog's real client
    // area differs.
    EXPECT_EQ(after.right - after.left, 50);
    EXPECT_EQ(after.bottom - after.top, 60);
}

namespace {
// Hooked in for GetScrollInfo below. It fails but writes a maximum of 1, the value that otherwise
// removes a bar, to show that failure is checked before the record is used.
BOOL WINAPI GetScrollInfoFails(HWND, int, LPSCROLLINFO info) {
    // A failed read that leaves a range maximum of 1 behind.
    if (info) info->nMax = 1;
    ::SetLastError(ERROR_NO_SCROLLBARS);
    return FALSE;
}
}  // namespace

// A bar whose range maximum is 1 is expected to be removed, while 0 and 2 keep it. The other bar,
// given a maximum of 5, must stay in every row.
TEST_F(LayoutTest, ScrollBarsWithNothingToScrollAreRemoved) {
    const struct {
        int bar;
        int maximum;
        bool removed;
    } rows[] = {
        {SB_VERT, 1, true}, {SB_VERT, 0, false}, {SB_VERT, 2, false},
        {SB_HORZ, 1, true}, {SB_HORZ, 0, false}, {SB_HORZ, 2, false},
    };
    RecordingDialog dialog;
    OpenLoaded(dialog);
    HWND inner = dialog.m_viewHost.m_innerWindow.m_hWnd;
    ASSERT_NE(inner, nullptr);
    auto setRange = [inner](int bar, int maximum) {
        SCROLLINFO info = {};
        info.cbSize = sizeof(info);
        // SIF_DISABLENOSCROLL makes SetScrollInfo disable rather than hide a bar it finds
        // unnecessary, so any removal comes from the inner window's own handling.
        info.fMask = SIF_RANGE | SIF_DISABLENOSCROLL;
        info.nMin = 0;
        info.nMax = maximum;
        ::SetScrollInfo(inner, bar, &info, FALSE);
    };
    // SWP_FRAMECHANGED forces a frame recalculation without moving or resizing, which gives the
    // inner window its chance to check its bars.
    auto touch = [inner] {
        ::SetWindowPos(inner, nullptr, 0, 0, 0, 0,
                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        const int other = rows[row].bar == SB_VERT ? SB_HORZ : SB_VERT;
        const DWORD style = rows[row].bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
        const DWORD otherStyle = rows[row].bar == SB_VERT ? WS_HSCROLL : WS_VSCROLL;
        ::SetWindowLongW(inner, GWL_STYLE, ::GetWindowLongW(inner, GWL_STYLE) | WS_VSCROLL | WS_HSCROLL);
        // The other bar gets a range that keeps it, so its survival shows that only the bar under
        // test is judged.
        setRange(other, 5);
        setRange(rows[row].bar, rows[row].maximum);
        touch();
        const DWORD now = static_cast<DWORD>(::GetWindowLongW(inner, GWL_STYLE));
        EXPECT_EQ((now & style) == 0, rows[row].removed) << "row " << row;
        EXPECT_NE(now & otherStyle, 0u) << "row " << row << ": the other bar stays";
    }

    // A read that fails removes nothing, whatever it left in the record.
    ::SetWindowLongW(inner, GWL_STYLE, ::GetWindowLongW(inner, GWL_STYLE) | WS_VSCROLL | WS_HSCROLL);
    setRange(SB_VERT, 5);
    setRange(SB_HORZ, 5);
    {
        ScopedImportHook hook("user32.dll", "GetScrollInfo", reinterpret_cast<void*>(&GetScrollInfoFails));
        ASSERT_TRUE(hook.Installed());
        touch();
    }
    // After the failed reads both bars must still be there.
    EXPECT_EQ(::GetWindowLongW(inner, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL), WS_VSCROLL | WS_HSCROLL);
}

namespace {
LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

TEST_F(LayoutTest, FocusInAnEditFieldOfThePageRaisesTheInputPanel) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    // The class name holds EDIT in another letter case inside a longer name, and the row below
    // expects it to count as an edit field.
    wc.lpszClassName = L"VelmoraRichEDITBox";
    ::RegisterClassW(&wc);

    RecordingDialog dialog;
    OpenLoaded(dialog);
    HWND inner = dialog.m_viewHost.m_innerWindow.m_hWnd;
    ASSERT_NE(inner, nullptr);
    const struct {
        const char* name;
        bool insideView;     // else a child of the dialog beside the view
        const wchar_t* className;  // null: no focus at all
        DWORD fullScreenFlags;     // kNoCall: the panel is left alone
        bool panelAfter;
    } rows[] = {
        {"edit field in the page", true, L"Edit", 0x26, true},
        {"EDIT in another letter case", true, L"VelmoraRichEDITBox", 0x26, true},
        {"other window in the page", true, L"Static", 0x2A, false},
        {"edit field outside the view", false, L"Edit", 0x2A, false},
        {"no focus", true, nullptr, kNoCall, false},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row << ": " << rows[row].name);
        dialog.m_sipLayoutEnabled = FALSE;
        Arrange(dialog, true, true, false, false);
        // Arrange turns the guard back on, so it is cleared again while focus is moved and the
        // panel is closed, keeping those changes from running the layout early.
        dialog.m_sipLayoutEnabled = FALSE;
        HWND focus = nullptr;
        if (rows[row].className) {
            focus = ::CreateWindowExW(0, rows[row].className, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 40, 20,
                                      rows[row].insideView ? inner : dialog.m_hWnd, nullptr,
                                      ::GetModuleHandleW(nullptr), nullptr);
            ASSERT_NE(focus, nullptr);
        }
        ::SetFocus(focus);
        ASSERT_EQ(::GetFocus(), focus);
        SetSip(false);
        Pump(30);
        dialog.m_sipLayoutEnabled = TRUE;
        const size_t from = ShellJournal().size();

        ::SendMessageW(inner, WM_IME_SETCONTEXT, TRUE, 0);
        const std::vector<ShellCall> calls = ShellJournalSince(from);
        // Focus in an edit field inside the view raises the panel with 0x26. Any other focus,
        // including an edit field beside the view, lowers it with 0x2A. No focus makes no shell
        // call at all.
        EXPECT_EQ(LastCall(calls, L"SHFullScreen"), rows[row].fullScreenFlags);
        EXPECT_EQ(SipIsUp(), rows[row].panelAfter);
        if (!rows[row].className) {
            EXPECT_TRUE(calls.empty()) << "no focus leaves everything alone";
        }
        if (focus) ::DestroyWindow(focus);
    }
}

namespace {
// The window the owner names when asked where to centre; null means the owner names none. It is
// set before each dialog opens and cleared after.
HWND g_centreAnswer = nullptr;
LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == 0x036B /* WM_QUERYCENTERWND */) return reinterpret_cast<LRESULT>(g_centreAnswer);
    return ::DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

TEST_F(LayoutTest, CentringOnOwnerOrScreenKeepsTheWindowInsideTheArea) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = OwnerProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VelmoraCentreOwner";
    ::RegisterClassW(&wc);
    auto makeWindow = [](RECT rect, bool visible) {
        HWND window = ::CreateWindowExW(0, L"VelmoraCentreOwner", L"", WS_POPUP, rect.left, rect.top,
                                        rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                        ::GetModuleHandleW(nullptr), nullptr);
        if (visible) ::ShowWindow(window, SW_SHOWNA);
        return window;
    };

    // On the 240x320 screen a 200x100 dialog centred goes to ((240-200)/2, (320-100)/2) = (20,
    // 110). The owner in the far corner centres at (190, 270), giving (90, 220), then is pulled
    // left to 40 so the right edge stays at 240. The small corner owner gives (-50, 0), clamped to
    // (0, 0). An invisible owner is passed over for the screen.
    const RECT kScreen = {0, 0, 240, 320};
    const RECT kCorner = {0, 0, 100, 100};
    const struct {
        const char* name;
        bool owner;
        RECT ownerRect;
        bool ownerVisible;
        bool answersOther;   // the owner names another window to centre on
        bool alternate;      // an alternate owner (kCorner, visible) is given
        SIZE size;
        POINT start;
        BOOL deviceFullScreen;
        const wchar_t* platformType;  // null: the build's device
        POINT expected;
    } rows[] = {
        {"visible owner covering the screen", true, kScreen, true, false, false, {200, 100}, {3, 4}, FALSE, nullptr, {20, 110}},
        {"no owner", false, {}, false, false, false, {200, 100}, {3, 4}, FALSE, nullptr, {20, 110}},
        {"wider than the screen", false, {}, false, false, false, {300, 100}, {3, 4}, FALSE, nullptr, {0, 110}},
        {"taller than the screen", false, {}, false, false, false, {200, 400}, {3, 4}, FALSE, nullptr, {20, 0}},
        {"invisible owner", true, kCorner, false, false, false, {200, 100}, {3, 4}, FALSE, nullptr, {20, 110}},
        {"small owner in the corner", true, kCorner, true, false, false, {200, 100}, {3, 4}, FALSE, nullptr, {0, 0}},
        {"owner in the far corner", true, {140, 220, 240, 320}, true, false, false, {200, 100}, {3, 4}, FALSE, nullptr, {40, 220}},
        {"owner names another window", true, kScreen, true, true, false, {200, 100}, {3, 4}, FALSE, nullptr, {40, 100}},
        {"alternate owner", true, kScreen, true, false, true, {200, 100}, {3, 4}, FALSE, nullptr, {0, 0}},
        {"device full screen keeps the top", false, {}, false, false, false, {200, 100}, {5, 33}, TRUE, nullptr, {20, 33}},
        {"device full screen, tall", false, {}, false, false, false, {200, 400}, {0, -10}, TRUE, nullptr, {20, -10}},
        {"device full screen off the device", false, {}, false, false, false, {200, 100}, {5, 33}, TRUE, L"Desktop", {20, 110}},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row << ": " << rows[row].name);
        // Changing the emulated device's platform type stops the device full-screen rule from
        // applying; the profile is reset at the end of every row.
        if (rows[row].platformType) {
            CeDeviceProfile profile = CeDefaultDeviceProfile();
            profile.platformType = rows[row].platformType;
            CeSetDeviceProfile(profile);
        }
        HWND owner = rows[row].owner ? makeWindow(rows[row].ownerRect, rows[row].ownerVisible) : nullptr;
        HWND other = rows[row].answersOther ? makeWindow({100, 100, 200, 200}, true) : nullptr;
        HWND alternate = rows[row].alternate ? makeWindow(kCorner, true) : nullptr;
        g_centreAnswer = other;

        RecordingDialog dialog;
        // Placement needs no view, so none is created.
        dialog.createView = false;
        ASSERT_TRUE(Open(dialog, CWnd::FromHandle(owner)));
        ASSERT_EQ(::GetWindow(dialog.m_hWnd, GW_OWNER), owner);
        ::SetWindowPos(dialog.m_hWnd, nullptr, rows[row].start.x, rows[row].start.y, rows[row].size.cx,
                       rows[row].size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        // In device full-screen mode only the horizontal position is centred, and the top is kept
        // even when it is negative.
        dialog.m_bFullScreen = rows[row].deviceFullScreen;
        dialog.CenterOnOwner(alternate ? CWnd::FromHandle(alternate) : nullptr);

        const RECT placed = WindowRect(dialog.m_hWnd);
        EXPECT_EQ(placed.left, rows[row].expected.x);
        EXPECT_EQ(placed.top, rows[row].expected.y);
        EXPECT_EQ(placed.right - placed.left, rows[row].size.cx) << "the size is kept";
        EXPECT_EQ(placed.bottom - placed.top, rows[row].size.cy) << "the size is kept";

        dialog.DestroyWindow();
        g_centreAnswer = nullptr;
        // Every helper window is destroyed, and the device profile reset, so that rows do not
        // affect each other.
        for (HWND window : {owner, other, alternate})
            if (window) ::DestroyWindow(window);
        CeResetDeviceProfile();
    }
}

// A child dialog is centred in its parent's client area; a dimension larger than the parent is
// placed at 0 on that axis.
TEST_F(LayoutTest, AChildDialogIsCentredInItsParentsClientArea) {
    HWND parent = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    RECT client = {};
    ::GetClientRect(parent, &client);
    const struct {
        SIZE size;
        POINT expected;
    } rows[] = {
        {{100, 50}, {(client.right - 100) / 2, (client.bottom - 50) / 2}},
        {{300, 50}, {0, (client.bottom - 50) / 2}},   // wider than the parent
        {{100, 400}, {(client.right - 100) / 2, 0}},  // taller than the parent
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        RecordingDialog dialog;
        dialog.createView = false;
        // With WS_CHILD the window passed in becomes the dialog's parent rather than its owner.
        ASSERT_TRUE(Open(dialog, CWnd::FromHandle(parent), WS_CHILD)) << "row " << row;
        ::SetWindowPos(dialog.m_hWnd, nullptr, 7, 9, rows[row].size.cx, rows[row].size.cy,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        dialog.CenterOnOwner(nullptr);
        RECT placed = WindowRect(dialog.m_hWnd);
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&placed), 2);
        EXPECT_EQ(placed.left, rows[row].expected.x) << "row " << row;
        EXPECT_EQ(placed.top, rows[row].expected.y) << "row " << row;
        dialog.DestroyWindow();
    }
    ::DestroyWindow(parent);
}
