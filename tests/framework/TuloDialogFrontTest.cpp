// The window after each page of the framework dialog: where the page asked,
// in the band it asked for, at the top of that band and the foreground
// window. The foreground and the order of windows are shared by every
// program on the test display, so these tests run alone.
#include "TuloDialogFixture.h"

using namespace tulo_dialog_test;

namespace {

using Pages = std::map<std::string, std::string>;
using testing_support::MessageBoxes;

DWORD ExStyle(HWND window) { return static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE)); }

// Raises of the dialog to the top of its band (a position change to the top
// of the z-order), counted in front of the dialog's own procedure.
int g_raises = 0;
WNDPROC g_raisesNext = nullptr;

LRESULT CALLBACK CountRaises(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WINDOWPOSCHANGING) {
        const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!(position->flags & SWP_NOZORDER) && position->hwndInsertAfter == HWND_TOP) ++g_raises;
    }
    return ::CallWindowProcW(g_raisesNext, window, message, wParam, lParam);
}

// The first visible window above `window` in its band that it does not own
// itself; null when it is at the top of its band.
HWND VisibleAboveInBand(HWND window) {
    const bool topMost = (ExStyle(window) & WS_EX_TOPMOST) != 0;
    for (HWND above = ::GetWindow(window, GW_HWNDPREV); above; above = ::GetWindow(above, GW_HWNDPREV)) {
        if (!::IsWindowVisible(above) || ::GetWindow(above, GW_OWNER) == window) continue;
        if (!topMost && (ExStyle(above) & WS_EX_TOPMOST)) continue;
        return above;
    }
    return nullptr;
}

}  // namespace

using FrontTest = TuloDialogTest;

// After each page the window is where the page asked, in the band it asked
// for, at the top of that band and the foreground window: a page of the same
// shape as the last finds it there already and raises nothing; another
// window that took the foreground, or that was put over the dialog without
// taking it, is left behind again. The dialog keeps its menu bar.
TEST_F(FrontTest, EachPageLeavesTheWindowInFrontInItsBand) {
    const std::string plain = Page(SettingsBlock("type=\"normal\" clientWidth=\"150px\" clientHeight=\"100px\""));
    const std::string top =
        Page(SettingsBlock("type=\"normal\" isAlwaysOnTop=\"true\" clientWidth=\"130px\" clientHeight=\"90px\""));
    LoopbackServer server(Pages{{"/plain.htm", plain}, {"/top.htm", top}});
    ASSERT_TRUE(server.Started());
    RECT area = {};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));

    // Another window of the same thread that the test puts in front.
    struct OtherWindow {
        HWND handle = ::CreateWindowExW(0, L"STATIC", L"other", WS_POPUP, 40, 40, 60, 60, nullptr, nullptr, nullptr,
                                        nullptr);
        ~OtherWindow() {
            if (handle) ::DestroyWindow(handle);
        }
    } owned;
    const HWND other = owned.handle;
    ASSERT_NE(nullptr, other);

    enum Before { kNothing, kOtherActive, kOtherAboveInactive, kOtherTopMostActive };
    const struct {
        const char* name;
        const char* path;
        Before before;
        bool topMost;
        int width, height;
        int raises;  // raises to the top of the band; -1 not checked
    } rows[] = {
        {"a plain page after the first", "/plain.htm", kNothing, false, 150, 100, -1},
        {"the same shape, already active at the top", "/plain.htm", kNothing, false, 150, 100, 0},
        {"into the top-most band", "/top.htm", kNothing, true, 130, 90, -1},
        {"the same shape, already active at the top of the top-most band", "/top.htm", kNothing, true, 130, 90, 0},
        {"top-most while a top-most window is active", "/top.htm", kOtherTopMostActive, true, 130, 90, -1},
        {"out of the band again", "/plain.htm", kNothing, false, 150, 100, -1},
        {"not the active window", "/plain.htm", kOtherActive, false, 150, 100, -1},
        {"active, but a window put over it", "/plain.htm", kOtherAboveInactive, false, 150, 100, 1},
        {"into the band while not the active window", "/top.htm", kOtherActive, true, 130, 90, -1},
    };

    TestDialog dialog;
    ASSERT_TRUE(OpenOn(dialog, server.Url("/plain.htm")));
    ASSERT_TRUE(::IsWindow(dialog.m_menuBar.m_hWnd)) << "the dialog has its menu bar";
    g_raisesNext = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(dialog.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountRaises)));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + rows[i].name);
        switch (rows[i].before) {
        case kNothing:
            ::ShowWindow(other, SW_HIDE);
            break;
        case kOtherActive:
        case kOtherTopMostActive:
            ::SetWindowPos(other, rows[i].before == kOtherTopMostActive ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
            ::SetForegroundWindow(other);
            ASSERT_EQ(other, ::GetForegroundWindow()) << "the other window took the foreground";
            break;
        case kOtherAboveInactive:
            ::SetWindowPos(other, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
            ASSERT_EQ(dialog.m_hWnd, ::GetForegroundWindow()) << "the dialog is still the active window";
            ASSERT_EQ(other, VisibleAboveInBand(dialog.m_hWnd)) << "the other window lies over the dialog";
            break;
        }
        g_raises = 0;
        dialog.SetUrl(server.Url(rows[i].path).c_str());
        ASSERT_TRUE(dialog.WaitForDocuments(i + 2));

        EXPECT_EQ(dialog.m_hWnd, ::GetForegroundWindow());
        EXPECT_EQ(dialog.m_hWnd, ::GetActiveWindow());
        EXPECT_EQ(rows[i].topMost ? WS_EX_TOPMOST : 0u, ExStyle(dialog.m_hWnd) & WS_EX_TOPMOST);
        EXPECT_EQ(nullptr, VisibleAboveInBand(dialog.m_hWnd)) << "at the top of its band";
        if (::IsWindow(dialog.m_menuBar.m_hWnd)) {
            EXPECT_EQ(rows[i].topMost ? WS_EX_TOPMOST : 0u, ExStyle(dialog.m_menuBar.m_hWnd) & WS_EX_TOPMOST)
                << "the menu bar goes with its dialog";
        }
        if (rows[i].raises >= 0) {
            EXPECT_EQ(rows[i].raises, g_raises);
        }
        ExpectShownAtCorner(dialog, area, rows[i].width, rows[i].height);
    }
    ::SetWindowLongPtrW(dialog.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_raisesNext));
    EXPECT_TRUE(MessageBoxes().empty());
}
