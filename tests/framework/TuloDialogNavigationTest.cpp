// The framework dialog's pages: settings blocks of page heads applied to the
// live window, the default text of a page without settings, faulty blocks,
// the report of failed navigations, the wait cursor over a series of loads
// and the view's size after each page.
#include "TuloDialogFixture.h"

#include <cstdio>

using namespace tulo_dialog_test;

namespace {

using Pages = std::map<std::string, std::string>;
using testing_support::MessageBoxes;
using testing_support::Narrow;

// Both helpers read the window's style words through GetWindowLongW and cast them to DWORD, so
// they compare directly with the unsigned WS_ and WS_EX_ constants and the row masks below.
DWORD Style(HWND window) { return static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE)); }
DWORD ExStyle(HWND window) { return static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE)); }

// Asks the system for its message text for the status, in a buffer that
// FORMAT_MESSAGE_ALLOCATE_BUFFER has FormatMessageW allocate into `text`. When the system has no
// text for the code, `text` stays null and the result is empty.
// BaseReportShowsTheSystemTextOrTheStatus takes an empty result as the cue to expect the
// spelled-out hexadecimal form instead.
std::wstring SystemText(LONG status) {
    LPWSTR text = nullptr;
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                     nullptr, static_cast<DWORD>(status), LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&text), 0,
                     nullptr);
    // The text is copied into the result before LocalFree, because the allocated buffer belongs to
    // the caller and must be released with LocalFree.
    std::wstring result = text ? text : L"";
    if (text) ::LocalFree(text);
    return result;
}

// Binds the title to #bar, with its close and minimize buttons on #close and #min. kTitleBody
// carries exactly these ids, so a page with both the binding and the body binds without a failure.
const char kTitleBinding[] =
    "<title cssSelector=\"#bar\"><buttonClose cssSelector=\"#close\"/><buttonMinimize cssSelector=\"#min\"/>"
    "</title>";
const char kTitleBody[] =
    "<div id=\"bar\">Title<span id=\"close\">x</span><span id=\"min\">_</span></div><p id=\"text\">body</p>";

}  // namespace

using SettingsTest = TuloDialogTest;

// Each page's settings block shapes the live window.
TEST_F(SettingsTest, PageSettingsShapeTheLiveWindow) {
    // Each row gives the style and extended-style bits that must be set (On) and that must be
    // clear (Off), plus the expected title binding, client size, device full-screen flag and
    // screen coverage; a field of -1 is skipped.
    struct Row {
        const char* name;
        std::string page;
        DWORD styleOn, styleOff, exOn, exOff;
        bool titleBound;
        int clientWidth, clientHeight;  // -1: not checked
        bool fullScreenFlag;            // the device full-screen flag of the dialog
        int coversScreen;               // 1 yes, 0 no, -1 not checked
        // Loaded as the dialog's second page, after a normal one.
        bool secondPage = false;
    };
    // Both caption boxes, used as a mask for rows whose window must have neither of them.
    const DWORD anyBox = WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    // The page without settings and the width-without-height row both expect the device
    // full-screen flag and check neither client size nor coverage. Only rows with both dimensions
    // compare the client size. The screen and full-screen-flag rows expect the window to cover the
    // screen exactly.
    const Row rows[] = {
        {"no settings: custom application window without boxes", Page(""), WS_POPUP,
         WS_CAPTION | WS_THICKFRAME | anyBox, WS_EX_APPWINDOW, WS_EX_TOPMOST, false, -1, -1, true, -1},
        {"normal, fixed", Page(SettingsBlock("type=\"normal\" clientWidth=\"150px\" clientHeight=\"100px\"")),
         WS_CAPTION | DS_MODALFRAME, WS_THICKFRAME | anyBox, 0, 0, false, 150, 100, false, 0},
        {"normal, resizable, boxes",
         Page(SettingsBlock("type=\"normal\" isResizable=\"true\" isMinimizedBox=\"true\" isMaximizedBox=\"true\" "
                            "clientWidth=\"140px\" clientHeight=\"110px\"")),
         WS_CAPTION | WS_THICKFRAME | anyBox, DS_MODALFRAME, 0, 0, false, 140, 110, false, 0},
        {"custom, resizable", Page(SettingsBlock("type=\"custom\" isResizable=\"true\" clientWidth=\"100px\" clientHeight=\"80px\"")),
         WS_THICKFRAME, WS_CAPTION | WS_MAXIMIZEBOX, 0, 0, false, 100, 80, false, 0},
        {"screen", Page(SettingsBlock("type=\"screen\" isFullScreen=\"true\" clientWidth=\"100px\" clientHeight=\"80px\"")),
         WS_POPUP, WS_CAPTION | WS_THICKFRAME, 0, 0, false, -1, -1, false, 1},
        {"full screen flag", Page(SettingsBlock("type=\"custom\" isFullScreen=\"true\" clientWidth=\"90px\" clientHeight=\"90px\"")),
         WS_POPUP, WS_CAPTION, 0, 0, false, -1, -1, false, 1},
        {"top-most, no task-bar button",
         Page(SettingsBlock("type=\"normal\" isAlwaysOnTop=\"true\" isApplicationWindow=\"false\" clientWidth=\"120px\" "
                            "clientHeight=\"100px\"")),
         WS_CAPTION, 0, WS_EX_TOPMOST, WS_EX_APPWINDOW, false, 120, 100, false, 0, true},
        {"width without height", Page(SettingsBlock("type=\"normal\" clientWidth=\"200px\"")), WS_CAPTION, 0, 0, 0,
         false, -1, -1, true, -1},
        {"bound title", Page(SettingsBlock("type=\"custom\" clientWidth=\"160px\" clientHeight=\"120px\"", kTitleBinding), kTitleBody),
         WS_POPUP, WS_CAPTION, 0, 0, true, 160, 120, false, 0},
        {"optional title the page lacks",
         Page(SettingsBlock("type=\"custom\" clientWidth=\"160px\" clientHeight=\"120px\"",
                            "<title cssSelector=\"#nothere\" optional=\"true\"/>")),
         WS_POPUP, WS_CAPTION, 0, 0, false, 160, 120, false, 0},
    };
    // Each row's page is served under its index, for example row 2 at /p2.htm. /start.htm is the
    // normal first page for rows marked secondPage.
    std::map<std::string, std::string> pages;
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) pages["/p" + std::to_string(i) + ".htm"] = rows[i].page;
    pages["/start.htm"] = Page(SettingsBlock("type=\"normal\" clientWidth=\"110px\" clientHeight=\"90px\""));
    LoopbackServer server(pages);
    ASSERT_TRUE(server.Started());

    // A fresh dialog per row, so no row's shape carries into the next; only a secondPage row
    // builds on an earlier page, and that page is its own /start.htm.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + rows[i].name);
        const Row& row = rows[i];
        const std::wstring address = server.Url(("/p" + std::to_string(i) + ".htm").c_str());
        TestDialog dialog;
        // Only the top-most row sets secondPage. Its settings are applied to a window that has
        // already shown a normal page, and the menu bar made for that first page must still exist
        // then.
        if (row.secondPage) {
            ASSERT_TRUE(OpenOn(dialog, server.Url("/start.htm")));
            ASSERT_TRUE(::IsWindow(dialog.m_menuBar.m_hWnd)) << "the dialog keeps its menu bar";
            dialog.SetUrl(address.c_str());
            // Two completions are needed here: the start page and then this row's page.
            ASSERT_TRUE(dialog.WaitForDocuments(2));
        } else {
            ASSERT_TRUE(OpenOn(dialog, address));
        }
        // Every styleOn bit must be present and no styleOff bit may be; on failure the whole style
        // word is printed in hex.
        const DWORD style = Style(dialog.m_hWnd), ex = ExStyle(dialog.m_hWnd);
        EXPECT_EQ(style & row.styleOn, row.styleOn) << std::hex << style;
        EXPECT_EQ(style & row.styleOff, 0u) << std::hex << style;
        EXPECT_EQ(ex & row.exOn, row.exOn) << std::hex << ex;
        EXPECT_EQ(ex & row.exOff, 0u) << std::hex << ex;
        // m_titleBound and m_titleElement must both match the row. The optional title whose
        // #nothere is absent leaves both unset, and the page still opens without a message box.
        EXPECT_EQ(dialog.m_titleBound != FALSE, row.titleBound);
        EXPECT_EQ(dialog.m_titleElement != nullptr, row.titleBound);
        EXPECT_EQ(dialog.m_bFullScreen != FALSE, row.fullScreenFlag);
        CRect client, window;
        dialog.GetClientRect(&client);
        dialog.GetWindowRect(&window);
        if (row.clientWidth >= 0) {
            EXPECT_EQ(client.Width(), row.clientWidth);
            EXPECT_EQ(client.Height(), row.clientHeight);
        }
        // The window covers the screen only when its rectangle equals the primary screen: origin
        // 0,0 and the SM_CXSCREEN by SM_CYSCREEN size. Rows with coversScreen -1 do not check
        // this.
        const bool covers = window.left == 0 && window.top == 0 &&
                            window.Width() == ::GetSystemMetrics(SM_CXSCREEN) &&
                            window.Height() == ::GetSystemMetrics(SM_CYSCREEN);
        if (row.coversScreen >= 0) {
            EXPECT_EQ(covers, row.coversScreen != 0);
        }
        EXPECT_TRUE(::IsWindowVisible(dialog.m_hWnd));
        // No row may raise a message box. Clearing the list afterwards keeps one row's box from
        // failing every row after it.
        EXPECT_TRUE(MessageBoxes().empty());
        MessageBoxes().clear();
    }
}

namespace {

// Position changes of the dialog while the next test's pages load: moves or
// resizes, and showings, counted in front of the dialog's own procedure.
struct Placements {
    // moves counts position changes that move or resize the window; shows counts those that carry
    // SWP_SHOWWINDOW.
    int moves = 0;
    int shows = 0;
};
// Kept in globals because the window procedure is a plain function with no context of its own; the
// test resets them before each page.
Placements g_placements;
WNDPROC g_placementsNext = nullptr;

// Counts at WM_WINDOWPOSCHANGING, before the dialog's own procedure sees the change. A change
// counts as a move unless it has both SWP_NOMOVE and SWP_NOSIZE. For example, flags of SWP_NOMOVE
// alone still count, because the size may change.
LRESULT CALLBACK CountPlacements(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_WINDOWPOSCHANGING) {
        const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        if ((position->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) ++g_placements.moves;
        if (position->flags & SWP_SHOWWINDOW) ++g_placements.shows;
    }
    // Every message, counted or not, goes on to the procedure that was in place when the counter
    // was installed.
    return ::CallWindowProcW(g_placementsNext, window, message, wParam, lParam);
}

}  // namespace

// Each page puts the window at the work area's corner with the page's client
// size, in one move; a page shaped like the one before it moves nothing and
// shows nothing again.
TEST_F(SettingsTest, APageLikeTheLastPlacesTheWindowNowhere) {
    // Pages a, b and c share one shape; d asks for a different client size, so it must move once.
    const std::string sized = Page(SettingsBlock("type=\"normal\" clientWidth=\"150px\" clientHeight=\"100px\""));
    LoopbackServer server(Pages{{"/a.htm", sized},
                                {"/b.htm", sized},
                                {"/c.htm", sized},
                                {"/d.htm", Page(SettingsBlock("type=\"normal\" clientWidth=\"170px\" clientHeight=\"120px\""))}});
    ASSERT_TRUE(server.Started());
    TestDialog dialog;
    ASSERT_TRUE(OpenOn(dialog, server.Url("/a.htm")));
    RECT area = {};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
    // Subclasses the dialog only after its first page, so the first centring is not counted. The
    // previous procedure is kept so it can be put back after the rows.
    g_placementsNext = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(dialog.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountPlacements)));
    // Each row gives the moves expected for its page and the client size it must have at the
    // corner.
    const struct {
        const char* path;
        int moves;
        int width, height;
    } rows[] = {
        {"/b.htm", 1, 150, 100},  // from where the first page centred it
        {"/c.htm", 0, 150, 100},
        {"/d.htm", 1, 170, 120},
    };
    // The first page has already completed, so row i waits for i + 2 completions; for example, row
    // 0 (/b.htm) waits for the second.
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].path);
        // Reset before each navigation, so each row's counts cover its own page only.
        g_placements = Placements();
        dialog.SetUrl(server.Url(rows[i].path).c_str());
        ASSERT_TRUE(dialog.WaitForDocuments(i + 2));
        EXPECT_EQ(rows[i].moves, g_placements.moves);
        // The window stays visible from the first page, so a later page must never show it again.
        EXPECT_EQ(0, g_placements.shows);
        ExpectShownAtCorner(dialog, area, rows[i].width, rows[i].height);
    }
    ::SetWindowLongPtrW(dialog.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_placementsNext));
    EXPECT_TRUE(MessageBoxes().empty());
}

namespace {

// The system's work area for a scope, put back when it ends.
class WorkAreaScope {
public:
    // Saves the current work area before replacing it. The destructor restores it only if both the
    // save and the set succeeded, so a failed set leaves the system as it found it.
    explicit WorkAreaScope(const RECT& area) {
        m_saved = ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &m_previous, 0) != FALSE;
        RECT wanted = area;
        m_set = ::SystemParametersInfoW(SPI_SETWORKAREA, 0, &wanted, 0) != FALSE;
    }
    ~WorkAreaScope() {
        if (m_set && m_saved) ::SystemParametersInfoW(SPI_SETWORKAREA, 0, &m_previous, 0);
    }
    // A copy would restore the saved area a second time, so copying is refused.
    WorkAreaScope(const WorkAreaScope&) = delete;
    WorkAreaScope& operator=(const WorkAreaScope&) = delete;
    // The test asserts this so that a refused SPI_SETWORKAREA stops the test, rather than running
    // its rows on the wrong work area.
    bool IsSet() const { return m_set && m_saved; }

private:
    RECT m_previous = {};
    bool m_saved = false;
    bool m_set = false;
};

}  // namespace

// A page that asks for a custom, resizable window gets one whatever shape the
// window had before its settings: as the first page where the work area is
// the whole screen (the template's window covers it then), and after a page
// that covered the screen. Only a page that itself asks for a resizable
// screen window is refused.
TEST_F(SettingsTest, ResizablePagesAreJudgedByTheirOwnSettings) {
    // A screen page that asks to be resizable; it is kept in a named constant for the refusal
    // rows.
    const std::string resizableScreen = Page(SettingsBlock("type=\"screen\" isResizable=\"true\""));
    LoopbackServer server(Pages{
        {"/custom.htm",
         Page(SettingsBlock("type=\"custom\" isResizable=\"true\" clientWidth=\"100px\" clientHeight=\"80px\""))},
        {"/screen.htm", Page(SettingsBlock("type=\"screen\" isFullScreen=\"true\""))},
        {"/flag.htm", Page(SettingsBlock("type=\"custom\" isFullScreen=\"true\""))},
        {"/normal.htm", Page(SettingsBlock("type=\"normal\" clientWidth=\"110px\" clientHeight=\"90px\""))},
        {"/screen-resizable.htm", resizableScreen},
        {"/screen-resizable-full.htm", Page(SettingsBlock("type=\"screen\" isResizable=\"true\" isFullScreen=\"true\""))},
    });
    ASSERT_TRUE(server.Started());
    // The whole primary screen; it becomes the work area, so the template's window covers the
    // screen before the first page's settings arrive.
    const RECT screen = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    WorkAreaScope wholeScreen(screen);
    ASSERT_TRUE(wholeScreen.IsSet());

    // The one message that ends the refusal rows. It must match the box text exactly.
    const wchar_t* const kRefusal = L"Type of wtScreen can't be resizable.";
    // Each row pairs a first page with an optional second page. A null `then` means the first page
    // alone; a null `refusal` means the run must end with IDOK.
    const struct {
        const char* name;
        const char* first;
        const char* then;        // null: the first page alone
        const wchar_t* refusal;  // the message that ends the dialog, or null
    } rows[] = {
        {"custom resizable first page", "/custom.htm", nullptr, nullptr},
        {"custom resizable after a screen page", "/screen.htm", "/custom.htm", nullptr},
        {"custom resizable after a full-screen custom page", "/flag.htm", "/custom.htm", nullptr},
        {"custom resizable after a normal page", "/normal.htm", "/custom.htm", nullptr},
        {"resizable screen first page", "/screen-resizable.htm", nullptr, kRefusal},
        {"resizable screen after a normal page", "/normal.htm", "/screen-resizable.htm", kRefusal},
        {"resizable full screen after a screen page", "/screen.htm", "/screen-resizable-full.htm", kRefusal},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + rows[i].name);
        // Cleared per row, because the callback and the checks read the box list of this row only.
        MessageBoxes().clear();
        TestDialog dialog;
        // The number of completions the row needs: 2 when a second page follows, else 1.
        const size_t pages = rows[i].then ? 2 : 1;
        DWORD style = 0;
        CRect window, client;
        // Drives the run from inside DoModal. After each completion short of `pages` it navigates
        // to the second page. After the last completion it records the style and rectangles, then
        // ends with IDOK, while the window still exists for the reads.
        dialog.afterDocumentComplete = [&](TestDialog& d) {
            // A refusal's box means the dialog is ending on its own, so the callback neither
            // navigates nor ends the run itself.
            if (!MessageBoxes().empty()) return;  // refused: the dialog is ending already
            // With a second page, the first completion makes documentCompletes 1, which is below
            // 2, so the callback navigates; the second completion records and ends.
            if (d.documentCompletes < pages) {
                d.Navigate(server.Url(rows[i].then).c_str());
                return;
            }
            style = Style(d.m_hWnd);
            d.GetWindowRect(&window);
            d.GetClientRect(&client);
            d.EndDialog(IDOK);
        };
        // The first page is set before the run, so DoModal opens on it.
        dialog.SetUrl(server.Url(rows[i].first).c_str());
        // The fixture's timer ends a stuck run with kTimedOut, which then fails both result checks
        // below.
        const INT_PTR result = RunModal(dialog);
        // Refused rows also complete every page they load: for example, the resizable screen page
        // after a normal page gives 2 completions.
        EXPECT_EQ(pages, dialog.documentCompletes);
        if (rows[i].refusal) {
            // A refusal ends the run with kDialogResultAbort and exactly one box carrying
            // kRefusal.
            EXPECT_EQ(kDialogResultAbort, result);
            ASSERT_EQ(1u, MessageBoxes().size());
            EXPECT_EQ(Narrow(rows[i].refusal), Narrow(MessageBoxes()[0].text));
            continue;
        }
        EXPECT_EQ(IDOK, result);
        // Any box in an accepted row fails the test and prints its text.
        for (const auto& box : MessageBoxes()) ADD_FAILURE() << "message: " << Narrow(box.text);
        // Masking both bits must leave WS_THICKFRAME alone: the window is resizable and has no
        // caption.
        EXPECT_EQ(static_cast<DWORD>(WS_THICKFRAME), style & (WS_THICKFRAME | WS_CAPTION)) << std::hex << style;
        // The client size is the 100 by 80 that /custom.htm asks for, whatever the page before it
        // was.
        EXPECT_EQ(100, client.Width());
        EXPECT_EQ(80, client.Height());
        // A first page is centred; a later one goes to the work area's corner.
        if (rows[i].then) {
            // Only a second page is checked at the work area's corner, which is 0,0 here because
            // the work area is the whole screen.
            EXPECT_EQ(CPoint(0, 0), window.TopLeft()) << "at the work area's corner";
        }
        // Not the screen's size, so no earlier full-screen shape is left on the window.
        EXPECT_NE(CSize(screen.right, screen.bottom), window.Size()) << "out of full screen";
    }
    // Leaves no boxes behind for the tests that follow.
    MessageBoxes().clear();
}

// A page with no settings block takes the text given by SetDialogSettingsDefault, including its
// title binding.
TEST_F(SettingsTest, PageWithoutSettingsTakesTheDefaultText) {
    // The body carries the ids that kTitleBinding names, so the default's binding can succeed.
    LoopbackServer server(Pages{{"/plain.htm", Page("", kTitleBody)}});
    ASSERT_TRUE(server.Started());
    TestDialog dialog;
    const std::string markup =
        SettingsBlock("type=\"normal\" isResizable=\"true\" clientWidth=\"130px\" clientHeight=\"100px\"", kTitleBinding);
    // A char-by-char widening, which is exact here only because the markup is plain ASCII.
    const std::wstring wide(markup.begin(), markup.end());
    // Set before the page opens, so the first load already finds the default.
    dialog.SetDialogSettingsDefault(wide.c_str());
    ASSERT_TRUE(OpenOn(dialog, server.Url("/plain.htm")));
    const DWORD style = Style(dialog.m_hWnd);
    // A normal, resizable window keeps both its caption and its sizing frame.
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME), static_cast<DWORD>(WS_CAPTION | WS_THICKFRAME)) << std::hex << style;
    CRect client;
    dialog.GetClientRect(&client);
    EXPECT_EQ(client.Width(), 130);
    EXPECT_EQ(client.Height(), 100);
    // Bound through the default's kTitleBinding, since the page has no block of its own.
    EXPECT_TRUE(dialog.m_titleBound);
}

// A block the dialog cannot apply ends a modal run with 3 after its message.
TEST_F(SettingsTest, FaultySettingsEndTheDialogWithItsMessage) {
    // Each row is a page whose block cannot be applied. `text` is the exact expected message; null
    // accepts any text that is not empty.
    const struct {
        const char* name;
        std::string page;
        const wchar_t* text;  // the message box text, or null when any text will do
    } rows[] = {
        {"malformed block", Page(std::string("<ui:window xmlns:ui=\"") + kSettingsNamespace + "\" type=\"custom\">"),
         nullptr},
        {"utility type", Page(SettingsBlock("type=\"utility\"")), L"Type of wtUtility is unsupported in current version."},
        {"resizable screen", Page(SettingsBlock("type=\"screen\" isResizable=\"true\"")),
         L"Type of wtScreen can't be resizable."},
        {"title without #", Page(SettingsBlock("", "<title cssSelector=\"bar\"/>"), kTitleBody), nullptr},
        {"title the page lacks", Page(SettingsBlock("", "<title cssSelector=\"#nothere\"/>")), nullptr},
        {"close button the page lacks",
         Page(SettingsBlock("", "<title cssSelector=\"#bar\"><buttonClose cssSelector=\"#gone\"/></title>"), kTitleBody),
         nullptr},
    };
    std::map<std::string, std::string> pages;
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) pages["/f" + std::to_string(i) + ".htm"] = rows[i].page;
    LoopbackServer server(pages);
    ASSERT_TRUE(server.Started());

    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + rows[i].name);
        MessageBoxes().clear();
        TestDialog dialog;
        dialog.SetUrl(server.Url(("/f" + std::to_string(i) + ".htm").c_str()).c_str());
        // Every faulty block ends the run with kDialogResultAbort rather than IDOK or kTimedOut.
        EXPECT_EQ(RunModal(dialog), kDialogResultAbort);
        // Exactly one box per faulty page: its message, and no second one.
        ASSERT_EQ(MessageBoxes().size(), 1u);
        EXPECT_FALSE(MessageBoxes()[0].text.empty());
        if (rows[i].text) {
            EXPECT_EQ(Narrow(MessageBoxes()[0].text), Narrow(rows[i].text));
        }
        // m_firstLoadTick stays 0 because the window is never shown for the faulty page.
        EXPECT_EQ(dialog.m_firstLoadTick, 0u) << "never shown";
    }
}

using NavigationErrorTest = TuloDialogTest;

// OnNavigateError is called directly on a dialog that has no window. Its box goes through the
// recorder, so the text, caption and type can be checked.
TEST_F(NavigationErrorTest, BaseReportShowsTheSystemTextOrTheStatus) {
    // HTTP codes and HRESULTs, some of which may have no system text; the expectation comes from
    // SystemText for each, not from a table.
    const LONG statuses[] = {404, 500, static_cast<LONG>(0x800C0005), E_FAIL, E_ACCESSDENIED,
                             static_cast<LONG>(0x12345678), static_cast<LONG>(0xA0B0C0D0)};
    TestDialog dialog;
    // The caption set here must come back as the caption of every box.
    dialog.m_windowProperties.SetCaption(L"Dialog caption");
    for (size_t i = 0; i < sizeof(statuses) / sizeof(statuses[0]); ++i) {
        MessageBoxes().clear();
        // The base handler returns FALSE for every status.
        EXPECT_FALSE(dialog.OnNavigateError(nullptr, L"http://127.0.0.1/x", nullptr, statuses[i])) << "row " << i;
        ASSERT_EQ(MessageBoxes().size(), 1u) << "row " << i;
        // The box shows the system's text for the status. Without one, it shows "Navigate error:
        // 0x" and eight hex digits; for example, 500 without system text would read "Navigate
        // error: 0x000001F4".
        std::wstring expected = SystemText(statuses[i]);
        if (expected.empty()) {
            wchar_t text[64];
            swprintf(text, 64, L"Navigate error: 0x%08lX", static_cast<unsigned long>(statuses[i]));
            expected = text;
        }
        EXPECT_EQ(Narrow(MessageBoxes()[0].text), Narrow(expected)) << "row " << i;
        EXPECT_EQ(Narrow(MessageBoxes()[0].caption), "Dialog caption") << "row " << i;
        // Every report uses MB_ICONEXCLAMATION as its type.
        EXPECT_EQ(MessageBoxes()[0].type, static_cast<UINT>(MB_ICONEXCLAMATION)) << "row " << i;
    }
    // A status without system text, spelled out.
    MessageBoxes().clear();
    // An empty address and a null frame still give a report. The exact fallback text is checked
    // only where the system has no text for that status.
    dialog.OnNavigateError(nullptr, L"", nullptr, static_cast<LONG>(0x12345678));
    if (SystemText(0x12345678).empty()) {
        ASSERT_EQ(MessageBoxes().size(), 1u);
        EXPECT_EQ(Narrow(MessageBoxes()[0].text), "Navigate error: 0x12345678");
    }
}

// FireNavigateError stands for the browser's failure event on a live dialog; the status must
// arrive unchanged in OnNavigateError.
TEST_F(NavigationErrorTest, FailedRequestStatusReachesTheHandlerUnchanged) {
    LoopbackServer server(Pages{{"/page.htm", Page("")}});
    ASSERT_TRUE(server.Started());
    TestDialog dialog;
    // With the base report off, the override only records, so no box interrupts the run.
    dialog.callBaseNavigateError = false;
    ASSERT_TRUE(OpenOn(dialog, server.Url("/page.htm")));

    const LONG statuses[] = {404, 500, static_cast<LONG>(0x800C0005), static_cast<LONG>(0x800C0007), E_FAIL,
                             static_cast<LONG>(0x80070005)};
    for (size_t i = 0; i < sizeof(statuses) / sizeof(statuses[0]); ++i) {
        dialog.navigateErrors.clear();
        // Set before each firing so the check below sees the failure itself clear m_htmlResourceId
        // to 0.
        dialog.m_htmlResourceId = 7;
        EXPECT_EQ(dialog.FireNavigateError(statuses[i], L"http://127.0.0.1/failed.htm"), S_OK) << "row " << i;
        ASSERT_EQ(dialog.navigateErrors.size(), 1u) << "row " << i;
        EXPECT_EQ(dialog.navigateErrors[0].status, statuses[i]) << "row " << i << ": the status itself";
        EXPECT_EQ(Narrow(dialog.navigateErrors[0].address), "http://127.0.0.1/failed.htm") << "row " << i;
        EXPECT_EQ(Narrow(dialog.navigateErrors[0].frame), "") << "row " << i;
        // Besides the handler's record, the dialog keeps the status and takes the failed address
        // as its URL.
        EXPECT_EQ(dialog.GetNavigateStatus(), statuses[i]) << "row " << i << ": recorded";
        EXPECT_EQ(Narrow(dialog.GetUrl().GetString()), "http://127.0.0.1/failed.htm") << "row " << i;
        EXPECT_EQ(dialog.m_htmlResourceId, 0u) << "row " << i;
    }

    // The event handler called directly: the arguments' forms and the
    // cancel flag.
    struct Row {
        // The status variant in one of its forms, and the LONG the handler must record for it.
        CComVariant status;
        LONG expected;
    };
    // A VT_UI4 holding the status's bits, which must come back as the same bits read as LONG.
    CComVariant unsignedStatus;
    unsignedStatus.vt = VT_UI4;
    unsignedStatus.ulVal = 0x800C0005u;
    // The forms covered are VT_I4, VT_UI4, a BSTR of digits and VT_I2; each converts to the LONG
    // given beside it.
    Row rows[] = {
        {CComVariant(404L), 404},
        {unsignedStatus, static_cast<LONG>(0x800C0005)},
        {CComVariant(L"500"), 500},
        {CComVariant(static_cast<short>(302)), 302},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        dialog.navigateErrors.clear();
        // The frame is a VT_I4 rather than text, so the handler records it as "NULL".
        CComVariant address(L"http://127.0.0.1/a.htm"), frame(7L);
        // Starts at a value that is neither VARIANT_TRUE nor VARIANT_FALSE, so the check shows the
        // handler itself wrote VARIANT_FALSE.
        VARIANT_BOOL cancel = 0x5a5a;
        EXPECT_TRUE(dialog.OnNavigateErrorEvent(nullptr, &address, &frame, &rows[i].status, &cancel)) << "row " << i;
        ASSERT_EQ(dialog.navigateErrors.size(), 1u) << "row " << i;
        EXPECT_EQ(dialog.navigateErrors[0].status, rows[i].expected) << "row " << i;
        EXPECT_EQ(Narrow(dialog.navigateErrors[0].frame), "NULL") << "row " << i << ": a frame that is no text";
        EXPECT_EQ(cancel, VARIANT_FALSE) << "row " << i;
        // The handler must leave the argument variants as they came: the address stays VT_BSTR and
        // the frame stays VT_I4.
        EXPECT_EQ(address.vt, VT_BSTR) << "row " << i << ": handed back unchanged";
        EXPECT_EQ(frame.vt, VT_I4) << "row " << i;
    }
}

// Calls HandleDocumentComplete directly on an open dialog, once with no address and once after a
// failure status is set.
TEST_F(NavigationErrorTest, DocumentCompletionWithAFailureOrNoAddressReportsInsteadOfShowing) {
    LoopbackServer server(Pages{{"/page.htm", Page("")}});
    ASSERT_TRUE(server.Started());
    TestDialog dialog;
    dialog.callBaseNavigateError = false;
    ASSERT_TRUE(OpenOn(dialog, server.Url("/page.htm")));
    // The number of showings so far, so that any later showing stands out.
    const size_t shows = dialog.shownFlags.size();

    // An empty address reports E_FAIL against the dialog's current address, but does not record
    // the status.
    dialog.HandleDocumentComplete(dialog.m_browser, L"");
    ASSERT_EQ(dialog.navigateErrors.size(), 1u);
    EXPECT_EQ(dialog.navigateErrors[0].status, E_FAIL);
    EXPECT_EQ(Narrow(dialog.navigateErrors[0].address), Narrow(server.Url("/page.htm")));
    EXPECT_EQ(dialog.GetNavigateStatus(), 0) << "the empty address's failure is not recorded";

    // A recorded failure turns the next completion into a report of that status instead of a page.
    dialog.SetNavigateStatus(404);
    dialog.HandleDocumentComplete(dialog.m_browser, server.Url("/page.htm").c_str());
    ASSERT_EQ(dialog.navigateErrors.size(), 2u);
    EXPECT_EQ(dialog.navigateErrors[1].status, 404);
    // Neither completion applies settings, so the window is shown no more times than before.
    EXPECT_EQ(dialog.shownFlags.size(), shows) << "no settings applied, no show";
}

// Real failed loads: a 404 page from the server and a connection to a refused port.
TEST_F(NavigationErrorTest, FailedPagesReachOnNavigateErrorWithTheirStatus) {
    LoopbackRoute missing;
    missing.status = 404;
    missing.body = Page("", "<p>not found</p>");
    LoopbackServer server(std::map<std::string, LoopbackRoute>{
        {"/page.htm", LoopbackRoute{200, Page(""), {}, 0}}, {"/missing.htm", missing}});
    ASSERT_TRUE(server.Started());
    TestDialog dialog;
    dialog.callBaseNavigateError = false;
    ASSERT_TRUE(OpenOn(dialog, server.Url("/page.htm")));

    dialog.SetUrl(server.Url("/missing.htm").c_str());
    // Pumps messages until the first report arrives; the report carries the HTTP status itself.
    ASSERT_TRUE(testing_support::PumpUntil([&] { return !dialog.navigateErrors.empty(); }));
    EXPECT_EQ(dialog.navigateErrors[0].status, 404);
    EXPECT_EQ(Narrow(dialog.navigateErrors[0].address), Narrow(server.Url("/missing.htm")));

    // Nothing answers on this port, so the load fails without any HTTP status.
    const RefusedLoopbackPort refusedPort;
    const std::wstring refused = refusedPort.Url("/gone.htm");
    dialog.navigateErrors.clear();
    dialog.SetUrl(refused.c_str());
    ASSERT_TRUE(testing_support::PumpUntil([&] { return !dialog.navigateErrors.empty(); }));
    EXPECT_LT(dialog.navigateErrors[0].status, 0) << "a failed request reports its failure code";
    // A negative code that is also not DISP_E_OVERFLOW, the code VariantChangeType gives when a
    // value does not fit.
    EXPECT_NE(dialog.navigateErrors[0].status, static_cast<LONG>(DISP_E_OVERFLOW));
}

using LoadCycleTest = TuloDialogTest;

// The wait cursor of each load ends exactly once, whatever ends the load; and
// the view fills the client area again after each page.
TEST_F(LoadCycleTest, WaitCursorIsBalancedAndTheViewGetsItsSizeBack) {
    // A 404 route, and a slow route whose page keeps its load under way for 400 ms.
    LoopbackRoute missing;
    missing.status = 404;
    missing.body = Page("", "<p>not found</p>");
    LoopbackRoute slow;
    slow.body = Page(SettingsBlock("type=\"normal\" clientWidth=\"150px\" clientHeight=\"120px\""));
    slow.delayMs = 400;
    const std::string sized = Page(SettingsBlock("type=\"normal\" clientWidth=\"150px\" clientHeight=\"120px\""));
    LoopbackServer server(std::map<std::string, LoopbackRoute>{{"/a.htm", LoopbackRoute{200, sized, {}, 0}},
                                                               {"/b.htm", LoopbackRoute{200, sized, {}, 0}},
                                                               {"/slow.htm", slow},
                                                               {"/missing.htm", missing}});
    ASSERT_TRUE(server.Started());
    // Measured against the count before the dialog exists, so wait cursors held elsewhere do not
    // matter.
    const int start = AfxGetWaitCursorCount();

    TestDialog dialog;
    dialog.callBaseNavigateError = false;
    ASSERT_TRUE(OpenOn(dialog, server.Url("/a.htm")));
    EXPECT_EQ(AfxGetWaitCursorCount(), start) << "the first page";

    const RefusedLoopbackPort refusedPort;
    const std::wstring refused = refusedPort.Url("/gone.htm");
    // The loads cover a normal page, a 404, a refused connection, a slow page and a return to the
    // first page.
    const std::wstring steps[] = {server.Url("/b.htm"), server.Url("/missing.htm"), refused, server.Url("/slow.htm"),
                                  server.Url("/a.htm")};
    // Each step notes the counts before it starts, so its waits look only at its own load.
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        const size_t documents = dialog.documentCompletes;
        const size_t errors = dialog.navigateErrors.size();
        const size_t befores = dialog.beforeNavigates;
        dialog.SetUrl(steps[i].c_str());
        // The load has started once before-navigate arrives, or an error arrives, whichever comes
        // first.
        ASSERT_TRUE(testing_support::PumpUntil(
            [&] { return dialog.beforeNavigates > befores || dialog.navigateErrors.size() > errors; }))
            << "step " << i;
        // At most one wait cursor is held beyond the start count while a load runs.
        EXPECT_LE(AfxGetWaitCursorCount(), start + 1) << "step " << i << ": one wait cursor per load";
        // The load has ended once it completes or reports an error.
        ASSERT_TRUE(testing_support::PumpUntil(
            [&] { return dialog.documentCompletes > documents || dialog.navigateErrors.size() > errors; }))
            << "step " << i;
        // The 300 ms pump lets a late report or completion of the same load arrive, so a second
        // ending of the wait cursor would show in the check that follows.
        Pump(300);  // a late failure report or completion of the same load
        EXPECT_EQ(AfxGetWaitCursorCount(), start) << "step " << i << ": the load's wait cursor ended";
        // Only a load without a report shows a page, so only then must the view match the client
        // area.
        if (dialog.navigateErrors.size() == errors) {
            CRect client, view;
            dialog.GetClientRect(&client);
            ::GetClientRect(dialog.m_viewHost.m_hWnd, &view);
            EXPECT_EQ(view.Width(), client.Width()) << "step " << i << ": the view fills the dialog again";
            EXPECT_EQ(view.Height(), client.Height()) << "step " << i;
            EXPECT_GT(view.Width(), 0) << "step " << i;
        }
    }

    // A load under way when the window ends gives its wait cursor back.
    const size_t befores = dialog.beforeNavigates;
    // Destroying the window while the slow page is still held back must give that load's wait
    // cursor back.
    dialog.SetUrl(server.Url("/slow.htm").c_str());
    ASSERT_TRUE(dialog.WaitForBeforeNavigates(befores + 1));
    EXPECT_EQ(AfxGetWaitCursorCount(), start + 1);
    dialog.DestroyWindow();
    EXPECT_EQ(AfxGetWaitCursorCount(), start);
}

TEST_F(LoadCycleTest, LaterPageShowsThroughItsSnapshotAndWaitCursorWhileItLoads) {
    LoopbackRoute slow;
    slow.body = Page("");
    // An 800 ms delay keeps the page loading long enough for the cursor checks.
    slow.delayMs = 800;
    LoopbackServer server(
        std::map<std::string, LoopbackRoute>{{"/a.htm", LoopbackRoute{200, Page(""), {}, 0}}, {"/slow.htm", slow}});
    ASSERT_TRUE(server.Started());
    TestDialog dialog;
    ASSERT_TRUE(OpenOn(dialog, server.Url("/a.htm")));
    // Counted after the first page, so the slow load's single wait cursor shows as start + 1.
    const int start = AfxGetWaitCursorCount();
    // A cursor that neither the wait cursor nor the dialog's own would set.
    const HCURSOR cross = ::LoadCursorW(nullptr, IDC_CROSS);
    // The three standard cursors the checks compare against. They must all load, and be distinct
    // where a check relies on it.
    const HCURSOR wait = ::LoadCursorW(nullptr, IDC_WAIT);
    const HCURSOR arrow = ::LoadCursorW(nullptr, IDC_ARROW);
    const HCURSOR beam = ::LoadCursorW(nullptr, IDC_IBEAM);
    ASSERT_TRUE(cross && wait && arrow && beam && cross != wait && beam != wait && beam != arrow);
    // Sends WM_SETCURSOR as if the mouse were over the client area. A nonzero answer means the
    // dialog set the cursor itself.
    const auto setCursor = [&] {
        return dialog.SendMessage(WM_SETCURSOR, reinterpret_cast<WPARAM>(dialog.m_hWnd),
                                  MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    };

    dialog.SetUrl(server.Url("/slow.htm").c_str());
    ASSERT_TRUE(dialog.WaitForBeforeNavigates(2));
    EXPECT_EQ(AfxGetWaitCursorCount(), start + 1);
    // Before-navigate drops the old page's script window and title element, and resets the
    // navigate status to 0.
    EXPECT_FALSE(dialog.HasScriptWindow()) << "dropped at before-navigate";
    EXPECT_EQ(dialog.m_titleElement, nullptr);
    EXPECT_EQ(dialog.GetNavigateStatus(), 0);
    // While the browser is busy, the dialog answers the cursor itself: the
    // wait cursor again, over whatever was set meanwhile.
    ASSERT_FALSE(dialog.IsLoaded()) << "the page is held back by the server";
    ::SetCursor(cross);
    // The cross set just before is replaced with the wait cursor, and the dialog reports the
    // message as handled.
    EXPECT_TRUE(setCursor());
    EXPECT_EQ(wait, ::GetCursor()) << "the wait cursor while the page loads";
    ASSERT_TRUE(dialog.WaitForDocuments(2));
    // The slow page's completion returns the count to where it started.
    EXPECT_EQ(AfxGetWaitCursorCount(), start);
    // A loaded page leaves the cursor to the window's own class (the arrow;
    // for the check, one that nothing else would set).
    const HCURSOR classCursor = reinterpret_cast<HCURSOR>(::GetClassLongPtrW(dialog.m_hWnd, GCLP_HCURSOR));
    // The class's cursor is the arrow, and it is swapped for the I-beam only for the check. It is
    // put back before the assertion, so a failure cannot leave the class changed.
    EXPECT_EQ(arrow, classCursor);
    ::SetClassLongPtrW(dialog.m_hWnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(beam));
    ::SetCursor(cross);
    // The return value is not checked, because only the cursor that results matters.
    setCursor();
    const HCURSOR loaded = ::GetCursor();
    ::SetClassLongPtrW(dialog.m_hWnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(classCursor));
    EXPECT_EQ(beam, loaded) << "the class's cursor, no wait cursor once the page is there";
    EXPECT_TRUE(::IsWindowVisible(dialog.m_hWnd));
    EXPECT_TRUE(dialog.HasScriptWindow()) << "the new page's script window";
}

// A page whose window keeps its place and size (a full-screen page after
// another) brings no size change that would move the view: the dialog gives
// the view its client area back itself when the page completes.
TEST_F(LoadCycleTest, ViewFillsTheDialogAgainWhenTheWindowKeepsItsSize) {
    // Three full-screen pages of the same shape, so no page changes the window's place or size.
    const std::string fullScreen = Page(SettingsBlock("type=\"custom\" isFullScreen=\"true\""));
    LoopbackServer server(Pages{{"/one.htm", fullScreen}, {"/two.htm", fullScreen}, {"/three.htm", fullScreen}});
    ASSERT_TRUE(server.Started());
    TestDialog dialog;
    ASSERT_TRUE(OpenOn(dialog, server.Url("/one.htm")));
    const char* const next[] = {"/two.htm", "/three.htm"};
    for (size_t i = 0; i < 2; ++i) {
        dialog.SetUrl(server.Url(next[i]).c_str());
        // At before-navigate the view is shrunk to zero width until the page completes.
        ASSERT_TRUE(dialog.WaitForBeforeNavigates(i + 2)) << "row " << i;
        CRect shrunk;
        ::GetClientRect(dialog.m_viewHost.m_hWnd, &shrunk);
        EXPECT_EQ(shrunk.Width(), 0) << "row " << i << ": shrunk while the page loads";
        // With no size change to move it, the view must still fill the client area once the page
        // completes.
        ASSERT_TRUE(dialog.WaitForDocuments(i + 2)) << "row " << i;
        CRect client, view;
        dialog.GetClientRect(&client);
        ::GetClientRect(dialog.m_viewHost.m_hWnd, &view);
        EXPECT_GT(client.Width(), 0) << "row " << i;
        EXPECT_EQ(view.Width(), client.Width()) << "row " << i;
        EXPECT_EQ(view.Height(), client.Height()) << "row " << i;
    }
}

// The elements that bindings name: "#id" only, found on the page or not,
// the optional flag, and the class that is never applied.
TEST_F(SettingsTest, BindingsNameTheirElementsByIdOnly) {
    // One open page with the title body's ids, so the bindings can find #bar and #close.
    LoopbackServer server(Pages{{"/page.htm", Page("", kTitleBody)}});
    ASSERT_TRUE(server.Started());
    TestDialog dialog;
    ASSERT_TRUE(OpenOn(dialog, server.Url("/page.htm")));
    // The settings object is needed for createElement, which makes each binding below.
    ASSERT_NE(dialog.m_dialogSettings, nullptr);

    // For each selector and optional flag: whether an element is found, the failure code expected
    // when it is not (0 accepts any failure), and whether binding throws.
    const struct {
        const wchar_t* selector;
        bool optional;
        bool found;           // GetSettingHtmlElement finds an element
        HRESULT notFound;     // its failure otherwise (0: any failure)
        bool bindThrows;      // BindSettingElement throws
    } rows[] = {
        {L"#bar", false, true, S_OK, false},
        {L"#close", true, true, S_OK, false},
        {L"#missing", false, false, 0, true},
        {L"#missing", true, false, 0, false},
        {L"bar", false, false, E_NOINTERFACE, true},       // no "#"
        {L"bar", true, false, E_NOINTERFACE, false},
        {L"#", false, false, E_NOINTERFACE, true},         // "#" alone
        {L"#Bar", false, false, 0, true},                  // ids are compared exactly
        {L".bar", false, false, E_NOINTERFACE, true},      // no other selector form
    };
    // A new binding per row, so no earlier selector or flag carries over.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        CComPtr<ITuloElementSettings> binding;
        ASSERT_EQ(S_OK, dialog.m_dialogSettings->createElement(&binding)) << "row " << i;
        binding->put_cssSelector(CComBSTR(rows[i].selector));
        binding->put_optional(rows[i].optional ? VARIANT_TRUE : VARIANT_FALSE);

        // Starts at a non-null value, so the failure check shows GetSettingHtmlElement wrote null
        // itself.
        IHTMLElement* element = DEADBEEF_PTR(IHTMLElement*);
        const HRESULT hr = dialog.GetSettingHtmlElement(binding, &element);
        if (rows[i].found) {
            EXPECT_EQ(hr, S_OK) << "row " << i;
            ASSERT_NE(element, nullptr) << "row " << i;
            element->Release();
        } else {
            EXPECT_TRUE(FAILED(hr)) << "row " << i << ": " << std::hex << hr;
            if (rows[i].notFound) {
                EXPECT_EQ(hr, rows[i].notFound) << "row " << i;
            }
            // Every failed lookup leaves a null element, whatever the failure code.
            EXPECT_EQ(element, nullptr) << "row " << i << ": no element on failure";
        }
        // IsOptionalSetting reports the flag exactly as put_optional set it.
        EXPECT_EQ(dialog.IsOptionalSetting(binding) != FALSE, rows[i].optional) << "row " << i;

        // A required element that is not found makes BindSettingElement throw a CException*. It is
        // deleted with Delete(), as MFC exceptions must be.
        bool thrown = false;
        BOOL bound = FALSE;
        try {
            bound = dialog.BindSettingElement(binding);
        } catch (CException* e) {
            thrown = true;
            e->Delete();
        }
        EXPECT_EQ(thrown, rows[i].bindThrows) << "row " << i;
        // The binding has no class, so a found element counts as bound, and a missing optional one
        // does not.
        EXPECT_EQ(bound != FALSE, rows[i].found) << "row " << i << ": no class, so a found element counts as bound";
    }

    // A class is never put on the element.
    CComPtr<ITuloElementSettings> binding;
    // A binding on #bar that names a class, to check the class is never put on the element.
    ASSERT_EQ(S_OK, dialog.m_dialogSettings->createElement(&binding));
    binding->put_cssSelector(CComBSTR(L"#bar"));
    binding->put_cssClass(CComBSTR(L"e_title"));
    CComPtr<IHTMLElement> bar;
    ASSERT_EQ(S_OK, dialog.GetSettingHtmlElement(binding, &bar));
    // ApplyElementClass returns FALSE, and the element's className does not become the binding's
    // class.
    EXPECT_FALSE(dialog.ApplyElementClass(bar, binding));
    CComBSTR className;
    bar->get_className(&className);
    EXPECT_NE(Narrow(className.m_str ? className.m_str : L""), "e_title");
    // ShouldApplyElementClass refuses the class name too.
    EXPECT_FALSE(dialog.ShouldApplyElementClass(L"e_title"));
    CComPtr<IHTMLElement> none;
    // A null binding fails with E_INVALIDARG and leaves the output null.
    EXPECT_EQ(dialog.GetSettingHtmlElement(static_cast<ITuloElementSettings*>(nullptr), &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
}
