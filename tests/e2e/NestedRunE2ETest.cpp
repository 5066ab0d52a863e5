// End to end: a page's script waits in window.tulo.host.run while the main
// window goes on to another page; when the nested dialog closes, the script
// returns into a page that has gone. The real Velmora60 under Wine against a
// loopback server, observed from outside.
// The server first: it brings winsock2.h, which must precede windows.h.
#include "LoopbackServer.h"

#include "TestSupport.h"

#include "ProgramRun.h"

#include <map>
#include <string>

namespace {

using e2e::ProgramRun;
using e2e::TraceLine;
using e2e::WaitUntil;

constexpr DWORD kStartMs = 60000;
constexpr DWORD kStepMs = 30000;
constexpr DWORD kExitMs = 30000;
constexpr DWORD kServerLifetimeMs = 240000;

std::string Narrow(const std::wstring& text) { return testing_support::Narrow(text); }

// A page whose title block carries the elements that the default settings
// bind (#e_window_title with #e_close_btn and #e_minimize_btn).
std::string Page(const std::string& body, const std::string& script = std::string()) {
    std::string page = "<html><head><title>page</title>";
    if (!script.empty()) page += "<script type=\"text/javascript\">" + script + "</script>";
    page += "</head><body><div id=\"e_window_title\"><span id=\"e_minimize_btn\">_</span>"
            "<span id=\"e_close_btn\">X</span></div>" +
            body + "</body></html>";
    return page;
}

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

HWND HostDialogTitled(const ProgramRun& run, const std::wstring& title) {
    for (const auto& w : run.HostDialogs())
        if (w.title == title) return w.hwnd;
    return nullptr;
}

bool Requested(LoopbackServer& server, const std::string& path) {
    for (const auto& r : server.Requests())
        if (r.path == path) return true;
    return false;
}

std::string Describe(const std::vector<TraceLine>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += Narrow(line.kind);
        for (const auto& f : line.fields) text += " | " + Narrow(f);
        text += "\n";
    }
    return text;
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
    ASSERT_TRUE(::PostMessageW(main, WM_CLOSE, 0, 0));
    DWORD code = 0xFFFFFFFF;
    ASSERT_TRUE(run.WaitForExit(0, kExitMs, &code)) << "the program did not end after WM_CLOSE";
    EXPECT_EQ(0u, code);
}

}  // namespace
