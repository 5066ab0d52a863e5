// End-to-end: a page that asks for a custom, resizable window gets it in the
// real program, whatever shape the window had before: as the start page on
// this display (whose work area covers the whole screen), and after a page
// that covered the screen.
//
// The server first (through the support): it brings winsock2.h, which must
// precede windows.h.
#include "E2ESupport.h"

#include "TestSupport.h"

#include <map>
#include <string>

namespace {

using namespace e2e;

// A page of settings alone: no title block.
std::string PageWith(const std::string& attributes) {
    return "<html><head><title>page</title>" + SettingsBlock(attributes) + "</head><body><p>page</p></body></html>";
}

std::string Boxes(const ProgramRun& run) { return Describe(run.TraceOf(L"box")); }

TEST(E2ESettings, CustomResizablePageWhateverTheWindowWasBefore) {
    LoopbackServer server(
        std::map<std::string, std::string>{
            {"/custom.html", PageWith("type=\"custom\" isResizable=\"true\" clientWidth=\"150px\" clientHeight=\"110px\"")},
            {"/screen.html", PageWith("type=\"screen\" isFullScreen=\"true\"")},
        },
        kServerLifetimeMs);
    ASSERT_TRUE(server.Started());
    const std::wstring custom = server.Url("/custom.html");
    const struct {
        const char* name;
        const char* start;
        bool thenCustom;  // a link to the custom page from the start page
    } rows[] = {
        {"custom page first", "/custom.html", false},
        {"custom page after a screen page", "/screen.html", true},
    };
    // One row a run; a row that fails ends there, the next still runs.
    auto check = [&](size_t i) {
        ProgramRun run(L"60");
        ASSERT_TRUE(run.Prepared());
        const std::wstring start = server.Url(rows[i].start);
        ASSERT_EQ(S_OK, run.WriteSatellite(start.c_str(), L"Custom"));
        ASSERT_TRUE(run.Start());
        TopWindow window;
        ASSERT_TRUE(WaitUntil([&] { return (run.Completed(start) && FindHostDialog(run, L"Custom", window) &&
                                            run.Splashes().empty()) ||
                                           !run.Running(); },
                              kStartMs))
            << Boxes(run);
        ASSERT_TRUE(run.Running()) << "the program ended on its start page\n" << Boxes(run);
        if (rows[i].thenCustom) {
            ASSERT_TRUE(run.Navigate(window.hwnd, custom));
            ASSERT_TRUE(WaitUntil([&] { return run.Completed(custom) || !run.Running(); }, kStepMs)) << Boxes(run);
        }
        // The settings are applied once the page is complete.
        const bool shaped = WaitUntil(
            [&] {
                return FindHostDialog(run, L"Custom", window) &&
                       (window.style & (WS_THICKFRAME | WS_CAPTION)) == WS_THICKFRAME &&
                       window.client.right - window.client.left == 150 &&
                       window.client.bottom - window.client.top == 110;
            },
            5000);
        EXPECT_TRUE(shaped) << std::hex << "style " << window.style << "\n" << Boxes(run);
        EXPECT_TRUE(run.TraceOf(L"box").empty()) << Boxes(run);
        ASSERT_TRUE(run.Running()) << Boxes(run);
        CloseAndExpectCleanExit(run, window.hwnd);
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + rows[i].name);
        check(i);
    }
}

}  // namespace
