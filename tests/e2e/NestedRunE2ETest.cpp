// End to end: a page's script waits in window.tulo.host.run while the main
// window goes on to another page; when the nested dialog closes, the script
// returns into a page that has gone. The real Velmora60 under Wine against a
// loopback server, observed from outside.
// The server first (through the support): it brings winsock2.h, which must
// precede windows.h.
#include "E2ESupport.h"

#include "TestSupport.h"

#include <map>
#include <string>

namespace {

using namespace e2e;

// A script that, once the page has settled, opens the page `path` of its own
// site in a nested host dialog and, after run has returned, goes on working
// in its page.
std::string RunFromATimer(const char* path, const char* caption) {
    return std::string("function velmoraRunNested(){ var site = document.URL.replace(/^(\\w+:\\/\\/[^\\/]+).*$/, '$1');"
                       " window.tulo.host.run(site + '") + path + "', '" + caption + "');"
                       " var after = { page: document.URL, parts: [] };"
                       " while (after.parts.length != 50) after.parts.push('part' + after.parts.length);"
                       " window.velmoraAfterRun = after.parts.join(','); }"
                       " setTimeout('velmoraRunNested()', 300);";
}

TEST(E2ENestedRun, MainWindowNavigatesWhileItsScriptWaitsInRunThenTheNestedDialogCloses) {
    LoopbackServer server(
        std::map<std::string, std::string>{
            {"/start.html", Page("<p>start</p>", RunFromATimer("/nested.html", "Nested Run"))},
            {"/nested.html", Page("<p>nested</p>")},
            {"/second.html", Page("<p>second</p>")},
            // Its script shows that the main window's pages still run and
            // still reach window.tulo: it opens the marker page.
            {"/third.html", Page("<p>third</p>", RunFromATimer("/marker.html", "Marker"))},
            {"/marker.html", Page("<p>marker</p>")},
        },
        kServerLifetimeMs);
    ASSERT_TRUE(server.Started());
    const std::wstring start = server.Url("/start.html");

    ProgramRun run(L"60");
    ASSERT_TRUE(run.Prepared());
    ASSERT_EQ(S_OK, run.WriteSatellite(start.c_str(), L"Main"));
    ASSERT_TRUE(run.Start());

    // The start page's timer opens the nested dialog; its script waits in run.
    HWND main = nullptr, nested = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        main = HostDialogTitled(run, L"Main");
        nested = HostDialogTitled(run, L"Nested Run");
        return (main && nested && run.Completed(server.Url("/nested.html"))) || !run.Running();
    }, kStartMs)) << Describe(run.Trace());
    ASSERT_TRUE(run.Running()) << Describe(run.Trace());
    EXPECT_FALSE(::IsWindowEnabled(main)) << "the dialog under the nested run takes no taps";
    EXPECT_TRUE(::IsWindowEnabled(nested));

    // The main window goes on to another page meanwhile.
    ASSERT_TRUE(run.Navigate(main, server.Url("/second.html")));
    ASSERT_TRUE(WaitUntil([&] { return run.Completed(server.Url("/second.html")) || !run.Running(); }, kStepMs))
        << Describe(run.Trace());
    ASSERT_TRUE(run.Running()) << Describe(run.Trace());

    // The nested dialog closes: run returns into the script of the start
    // page, which the main window no longer shows.
    ASSERT_TRUE(run.Click(nested, L"e_close_btn"));
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(nested) || !run.Running(); }, kStepMs)) << Describe(run.Trace());
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(main) || !run.Running(); }, kStepMs))
        << "the main window is enabled again\n" << Describe(run.Trace());
    ::Sleep(500);  // the returning script's work
    DWORD ended = 0;
    ASSERT_FALSE(run.WaitForExit(0, 0, &ended))
        << "the program ended when run returned, exit code " << std::hex << ended << "\n" << Describe(run.Trace());

    // The main window still works: another page, whose script opens the
    // marker page in a nested dialog of its own.
    ASSERT_TRUE(run.Navigate(main, server.Url("/third.html")));
    HWND marker = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        marker = HostDialogTitled(run, L"Marker");
        return (marker && Requested(server, "/marker.html")) || !run.Running();
    }, kStepMs)) << Describe(run.Trace());
    ASSERT_NE(nullptr, marker) << Describe(run.Trace());
    ASSERT_TRUE(::PostMessageW(marker, WM_CLOSE, 0, 0));
    ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(marker) || !run.Running(); }, kStepMs)) << Describe(run.Trace());
    ASSERT_TRUE(WaitUntil([&] { return ::IsWindowEnabled(main) || !run.Running(); }, kStepMs));

    EXPECT_TRUE(run.TraceOf(L"box").empty()) << Describe(run.TraceOf(L"box"));
    CloseAndExpectCleanExit(run, main);
}

}  // namespace
