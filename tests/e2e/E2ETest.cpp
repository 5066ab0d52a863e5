// End-to-end tests: the real programs under Wine against pages served on
// 127.0.0.1, observed from outside (windows, the server's requests, the
// program's trace of message boxes and navigations, the exit code).
// The server first (through the support): it brings winsock2.h, which must
// precede windows.h.
#include "E2ESupport.h"

#include "TestSupport.h"

#include "AgentProtocol.h"
#include "HtmlViewExports.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

namespace {

using namespace e2e;
using testing_support::Narrow;

std::wstring HandleText(HWND window) {
    wchar_t text[32];
    wsprintfW(text, L"%IX", reinterpret_cast<ULONG_PTR>(window));
    return text;
}

// The position in the trace of the first line of `kind` whose fields start
// with `fields`, or -1.
int TraceIndex(const std::vector<TraceLine>& trace, const wchar_t* kind, const std::vector<std::wstring>& fields) {
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].kind != kind || trace[i].fields.size() < fields.size()) continue;
        bool match = true;
        for (size_t f = 0; f < fields.size() && match; ++f) match = trace[i].fields[f] == fields[f];
        if (match) return static_cast<int>(i);
    }
    return -1;
}

int LastTraceIndex(const std::vector<TraceLine>& trace, const wchar_t* kind, const std::vector<std::wstring>& fields) {
    std::vector<TraceLine> reversed(trace.rbegin(), trace.rend());
    const int found = TraceIndex(reversed, kind, fields);
    return found < 0 ? -1 : static_cast<int>(trace.size()) - 1 - found;
}

std::string DescribeWindows(const ProgramRun& run, size_t process = 0) {
    std::string text;
    char line[160];
    for (const auto& w : run.Windows(process)) {
        wsprintfA(line, "window %p class %s style %08lx ex %08lx owner %p visible %d rect %ld,%ld-%ld,%ld title ",
                  w.hwnd, Narrow(w.className).c_str(), w.style, w.exStyle, w.owner, w.visible ? 1 : 0, w.rect.left,
                  w.rect.top, w.rect.right, w.rect.bottom);
        text += line + Narrow(w.title) + "\n";
    }
    return text;
}

// Whether the run's first process still runs, or how it ended.
std::string DescribeEnd(ProgramRun& run) {
    if (!run.Prepared()) return "the run's folder was not laid out";
    if (run.Processes() == 0) return "the program was not started";
    DWORD code = 0;
    if (!run.WaitForExit(0, 0, &code)) return "the program still runs";
    char text[64];
    wsprintfA(text, "the program ended with exit code 0x%08lX", code);
    return text;
}

// Whether `upper` lies above `lower` in the system's order of top-level
// windows.
bool Above(HWND upper, HWND lower) {
    if (!upper || !lower || upper == lower) return false;
    for (HWND w = ::GetWindow(upper, GW_HWNDNEXT); w; w = ::GetWindow(w, GW_HWNDNEXT))
        if (w == lower) return true;
    return false;
}

// A top-level window of the test process laid over `rect`, made the
// foreground window. It lives on a thread of its own with a message loop,
// so that what the program's processes send it on activation is answered
// while the test waits.
class CoverWindow {
public:
    CoverWindow(const RECT& rect, bool topMost) {
        m_thread = std::thread([this, rect, topMost] { Run(rect, topMost); });
        WaitUntil([&] { return m_ready.load(); }, 10000);
    }
    ~CoverWindow() {
        if (m_threadId) ::PostThreadMessageW(m_threadId, WM_QUIT, 0, 0);
        if (m_thread.joinable()) m_thread.join();
    }
    CoverWindow(const CoverWindow&) = delete;
    CoverWindow& operator=(const CoverWindow&) = delete;
    HWND Handle() const { return m_window; }

private:
    void Run(RECT rect, bool topMost) {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = ::DefWindowProcW;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
        windowClass.lpszClassName = L"VelmoraE2ECover";
        ::RegisterClassW(&windowClass);  // already registered by an earlier row: fine
        HWND window = ::CreateWindowExW(topMost ? WS_EX_TOPMOST : 0, windowClass.lpszClassName, L"Cover",
                                        WS_POPUP | WS_VISIBLE, rect.left, rect.top, rect.right - rect.left,
                                        rect.bottom - rect.top, nullptr, nullptr, windowClass.hInstance, nullptr);
        if (window) {
            ::SetWindowPos(window, topMost ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            ::SetForegroundWindow(window);
        }
        m_window = window;
        m_threadId = ::GetCurrentThreadId();
        m_ready = true;
        MSG message;
        while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        if (window) ::DestroyWindow(window);
    }

    std::thread m_thread;
    std::atomic<bool> m_ready{false};
    std::atomic<DWORD> m_threadId{0};
    std::atomic<HWND> m_window{nullptr};
};

// ---------------------------------------------------------------------------
// Start: the splash, then the main window with the first page.

TEST(E2EStart, SplashShowsUntilTheFirstPageThenTheMainWindowWithTheUserAgent) {
    LoopbackRoute start;
    start.body = Page("<p>first page</p>");
    start.delayMs = 2500;  // long enough to see the splash
    LoopbackServer server(std::map<std::string, LoopbackRoute>{{"/mobile/start.html", start}}, kServerLifetimeMs);
    ASSERT_TRUE(server.Started());
    const std::wstring url = server.Url("/mobile/start.html");

    ProgramRun run(L"60");
    ASSERT_TRUE(run.Prepared());
    ASSERT_EQ(S_OK, run.WriteSatellite(url.c_str(), L"Velmora Start"));
    ASSERT_TRUE(run.Start());

    // Watch the windows from outside until the main window shows its
    // complete first page and the splash has gone.
    HWND splash = nullptr, main = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        const auto splashes = run.Splashes();
        if (!splash && !splashes.empty()) splash = splashes[0].hwnd;
        main = HostDialogTitled(run, L"Velmora Start");
        return (main && run.Completed(url) && splashes.empty()) || !run.Running();
    }, kStartMs, 10)) << "no main window with its page, or the splash stayed\n" << DescribeWindows(run);
    ASSERT_NE(nullptr, main) << Describe(run.Trace());
    EXPECT_NE(nullptr, splash) << "no splash was seen before the main window";
    // The splash is destroyed right after it hides.
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(splash); }, 5000)) << "the splash window still exists";

    // In the program's own order of events: the splash shows, the first page
    // completes, the main window shows, and the splash hides with it.
    const auto trace = run.Trace();
    const int splashShown = TraceIndex(trace, L"window", {L"show", HandleText(splash)});
    const int pageComplete = TraceIndex(trace, L"nav", {L"complete", HandleText(main), url});
    const int mainShown = LastTraceIndex(trace, L"window", {L"show", HandleText(main)});
    const int splashHidden = LastTraceIndex(trace, L"window", {L"hide", HandleText(splash)});
    EXPECT_LE(0, splashShown) << Describe(trace);
    EXPECT_LT(splashShown, pageComplete) << Describe(trace);
    EXPECT_LT(pageComplete, mainShown) << Describe(trace);
    EXPECT_LT(mainShown, splashHidden) << Describe(trace);
    // Never before: not even for a moment while the modal loop starts.
    EXPECT_LT(pageComplete, TraceIndex(trace, L"window", {L"show", HandleText(main)}))
        << "the main window was asked to show before its first page was complete\n" << Describe(trace);
    EXPECT_NE(L"", run.ResourceAddress(L"STARTUPSPLASH.HTM")) << "the splash did not load its built-in page";

    // The probe and the page load both reached the server, each with the
    // program's properties inserted into the system's user agent.
    EXPECT_GE(CountRequests(server, "POST", "/mobile/start.html"), 1u);
    EXPECT_GE(CountRequests(server, "GET", "/mobile/start.html"), 1u);
    const std::string properties = e2e::ExpectedUserAgentProperties(L"60");
    const auto requests = server.Requests();
    for (size_t i = 0; i < requests.size(); ++i)
        ExpectAgentCarriesProperties(requests[i].userAgent, properties, "request " + std::to_string(i) + " " + requests[i].verb);

    EXPECT_TRUE(run.TraceOf(L"box").empty()) << Describe(run.TraceOf(L"box"));
    CloseAndExpectCleanExit(run, main);
}

// ---------------------------------------------------------------------------
// Settings: a page's own block shapes the window; the next page without one
// gets the default settings.

TEST(E2ESettings, PageBlockShapesTheWindowAndTheNextPageGetsTheDefaults) {
    const std::string shaped = Page(
        "<p>shaped</p>", "",
        SettingsBlock("type=\"custom\" isMinimizedBox=\"true\" isAlwaysOnTop=\"true\" clientWidth=\"180px\" "
                      "clientHeight=\"120px\""));
    LoopbackServer server(std::map<std::string, std::string>{{"/shaped.html", shaped},
                                                             {"/plain.html", Page("<p>plain</p>")}},
                          kServerLifetimeMs);
    ASSERT_TRUE(server.Started());
    ProgramRun run(L"60");
    const std::wstring shapedUrl = server.Url("/shaped.html");
    HWND main = StartAndWaitForMainWindow(run, shapedUrl, L"Shaped");
    ASSERT_NE(nullptr, main) << Describe(run.Trace());
    ASSERT_TRUE(WaitUntil([&] { return run.Completed(shapedUrl) && run.Splashes().empty(); }, kStepMs))
        << Describe(run.Trace());

    auto find = [&](TopWindow& out) {
        for (const auto& w : run.Windows())
            if (w.hwnd == main) { out = w; return true; }
        return false;
    };
    TopWindow window;
    ASSERT_TRUE(find(window));
    EXPECT_TRUE(window.exStyle & WS_EX_TOPMOST) << "not on top\n" << DescribeWindows(run);
    EXPECT_TRUE(window.style & WS_MINIMIZEBOX) << "no minimise box\n" << DescribeWindows(run);
    EXPECT_EQ(180, window.client.right - window.client.left);
    EXPECT_EQ(120, window.client.bottom - window.client.top);

    // A link to a page of the same site without a settings block.
    const std::wstring plain = server.Url("/plain.html");
    ASSERT_TRUE(run.Navigate(main, plain));
    ASSERT_TRUE(WaitUntil([&] { return run.Completed(plain); }, kStepMs)) << Describe(run.Trace());
    // Settings are applied once the page is complete: give the window a moment.
    EXPECT_TRUE(WaitUntil(
        [&] { return find(window) && !(window.exStyle & WS_EX_TOPMOST) && !(window.style & WS_MINIMIZEBOX); }, 5000))
        << std::hex << window.exStyle << " " << window.style << "\n" << DescribeWindows(run);
    EXPECT_TRUE(run.TraceOf(L"box").empty()) << Describe(run.TraceOf(L"box"));
    CloseAndExpectCleanExit(run, main);
}

// ---------------------------------------------------------------------------
// Errors: the built-in connection-error page; an unreachable error page.

TEST(E2EErrors, StartPageThatFailsShowsTheBuiltInConnectionErrorPage) {
    LoopbackRoute missing;
    missing.status = 404;
    missing.body = "<html><body>missing</body></html>";
    LoopbackServer server(std::map<std::string, LoopbackRoute>{{"/gone.html", missing}}, kServerLifetimeMs);
    ASSERT_TRUE(server.Started());
    const RefusedLoopbackPort refused;
    const std::wstring rows[] = {server.Url("/gone.html"), refused.Url("/start.html")};
    for (size_t i = 0; i < 2; ++i) {
        ProgramRun run(L"60");
        HWND main = StartAndWaitForMainWindow(run, rows[i], L"Offline");
        ASSERT_NE(nullptr, main) << "row " << i << "\n" << Describe(run.Trace());
        // The error page's address is known once its navigation has begun,
        // which may be after the main window shows.
        std::wstring errorPage;
        EXPECT_TRUE(WaitUntil([&] {
            errorPage = run.ResourceAddress(L"CONNECTIONERROR.HTM");
            return !errorPage.empty() && run.Completed(errorPage);
        }, kStepMs))
            << "row " << i << "\n" << Describe(run.Trace());
        EXPECT_TRUE(run.TraceOf(L"box").empty()) << "row " << i << "\n" << Describe(run.TraceOf(L"box"));
        CloseAndExpectCleanExit(run, main);
    }
    EXPECT_GE(CountRequests(server, "POST", "/gone.html"), 1u);
}

TEST(E2EErrors, UnreachableErrorPageEndsInOneMessageBoxWithoutALoop) {
    // The error page cannot be reached: nothing listens at its address, or
    // its server takes each request and drops the connection unanswered
    // (which lets the requests be counted). A nested dialog opens a page
    // there too; its failure asks for the error page, whose own failure must
    // end in one message box, not in another round.
    LoopbackServer dropping(
        [](SOCKET client, const LoopbackRequest&, const volatile bool&) {
            const LINGER reset = {1, 0};
            setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof(reset));
        },
        kServerLifetimeMs);
    ASSERT_TRUE(dropping.Started());
    const RefusedLoopbackPort refused;
    const std::wstring dead = refused.Url("");
    struct Row {
        std::wstring base;
        LoopbackServer* counter;  // the server at `base`, or null
    };
    const Row rows[] = {{dead, nullptr}, {dropping.Url(""), &dropping}};
    // The failed download has no text of the system's own: the box gives
    // its status.
    const std::wstring text = L"Navigate error: 0x800C0008";
    for (size_t i = 0; i < 2; ++i) {
        const std::string base = Narrow(rows[i].base);
        const std::string script =
            "function breakErrorPage(){ window.tulo.host.uiSettings.errorDialogURI = '" + base + "/error.html'; "
            "window.tulo.host.run('" + base + "/missing.html', 'Broken'); }"
            " setTimeout('breakErrorPage()', 300);";
        LoopbackServer server(std::map<std::string, std::string>{{"/start.html", Page("<p>start</p>", script)}},
                              kServerLifetimeMs);
        ASSERT_TRUE(server.Started()) << "row " << i;
        ProgramRun run(L"60");
        HWND main = StartAndWaitForMainWindow(run, server.Url("/start.html"), L"Start");
        ASSERT_NE(nullptr, main) << "row " << i << ": " << DescribeEnd(run) << "\n" << Describe(run.Trace());

        ASSERT_TRUE(WaitUntil([&] { return !run.TraceOf(L"box").empty(); }, kStepMs))
            << "row " << i << ": no message box for the unreachable error page\n" << Describe(run.Trace());
        // Give a loop time to show itself.
        ::Sleep(4000);
        const auto boxes = run.TraceOf(L"box");
        ASSERT_EQ(1u, boxes.size()) << "row " << i << "\n" << Describe(run.Trace());
        ASSERT_EQ(3u, boxes[0].fields.size()) << "row " << i << "\n" << Describe(boxes);
        EXPECT_EQ(L"30", boxes[0].fields[0]) << "row " << i << ": not an exclamation box with OK";
        EXPECT_EQ(L"Broken", boxes[0].fields[1]) << "row " << i << ": not the nested dialog's caption";
        EXPECT_EQ(text, boxes[0].fields[2]) << "row " << i;

        // The error page was asked for once, the box came after it, and its
        // failure asked for nothing more.
        const auto trace = run.Trace();
        const std::wstring errorPage = rows[i].base + L"/error.html";
        size_t errorNavigations = 0;
        int errorNavigation = -1, box = -1;
        for (size_t n = 0; n < trace.size(); ++n) {
            const auto& line = trace[n];
            if (line.kind == L"box" && box < 0) box = static_cast<int>(n);
            if (line.kind != L"nav" || line.fields.size() < 3 || line.fields[0] != L"before" || line.fields[2] != errorPage)
                continue;
            ++errorNavigations;
            if (errorNavigation < 0) errorNavigation = static_cast<int>(n);
        }
        EXPECT_EQ(1u, errorNavigations) << "row " << i << "\n" << Describe(trace);
        EXPECT_LT(errorNavigation, box) << "row " << i << ": the box came before the error page was tried\n"
                                        << Describe(trace);
        if (rows[i].counter) {
            // Each page is asked for by the view's GET and by the dialog's
            // check, a POST that a failure status confirms with a GET. Whether
            // a dropped POST counts as such a status (urlmon may report it as
            // status 0) is up to urlmon's timing: at most one POST and two
            // GETs per page, where another round would add a second POST.
            const std::pair<const char*, size_t> bounds[] = {{"POST", 1u}, {"GET", 2u}};
            for (const auto& bound : bounds) {
                EXPECT_LE(CountRequests(*rows[i].counter, bound.first, "/error.html"), bound.second)
                    << "row " << i << " " << bound.first << "\n" << DescribeRequests(*rows[i].counter);
                EXPECT_LE(CountRequests(*rows[i].counter, bound.first, "/missing.html"), bound.second)
                    << "row " << i << " " << bound.first << "\n" << DescribeRequests(*rows[i].counter);
            }
            EXPECT_LE(1u, CountRequests(*rows[i].counter, "GET", "/error.html") +
                              CountRequests(*rows[i].counter, "POST", "/error.html"))
                << "row " << i << ": the error page was never asked for";
        }
        EXPECT_TRUE(run.Running()) << "row " << i;
        EXPECT_TRUE(::IsWindowVisible(main)) << "row " << i;
    }
}

// ---------------------------------------------------------------------------
// Pages working through script and their close element; a second start.

TEST(E2EScript, NestedDialogFromAPageShowsAndClosesWhileTheMainWindowStays) {
    // The nested page's address is known only once the server runs: a second
    // server serves the start page that names it.
    LoopbackServer nested(std::map<std::string, std::string>{{"/nested.html", Page("<p>nested</p>")}},
                          kServerLifetimeMs);
    ASSERT_TRUE(nested.Started());
    const std::wstring nestedUrl = nested.Url("/nested.html");
    LoopbackServer server(
        std::map<std::string, std::string>{{"/start.html", Page("<p>start</p>", RunLater(nestedUrl, "Nested Dialog"))}},
        kServerLifetimeMs);
    ASSERT_TRUE(server.Started());
    ProgramRun run(L"60");
    HWND main = StartAndWaitForMainWindow(run, server.Url("/start.html"), L"Outer");
    ASSERT_NE(nullptr, main) << Describe(run.Trace());

    HWND inner = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (inner = HostDialogTitled(run, L"Nested Dialog")) != nullptr; }, kStepMs))
        << Describe(run.Trace());
    EXPECT_TRUE(run.Completed(nestedUrl));
    // The nested page's close element ends the nested dialog only.
    ASSERT_TRUE(run.Click(inner, L"e_close_btn"));
    EXPECT_TRUE(WaitUntil([&] { return !::IsWindow(inner); }, kStepMs)) << Describe(run.Trace());
    EXPECT_TRUE(::IsWindowVisible(main));
    EXPECT_TRUE(run.Running());
    EXPECT_TRUE(run.TraceOf(L"box").empty()) << Describe(run.TraceOf(L"box"));
    CloseAndExpectCleanExit(run, main);
}

TEST(E2EScript, APagesAlertShowsAMessageBoxWithItsTextOwnedByTheMainWindowAndTheProgramGoesOn) {
    // Once the page has settled, it alerts and then changes its own text:
    // the box is answered before the script goes on.
    LoopbackServer server(
        std::map<std::string, std::string>{
            {"/start.html", Page("<p id=after>waiting</p>",
                                 "setTimeout(function () { alert('A word from the page: 1 < 2');"
                                 " document.getElementById('after').innerText = 'went on'; }, 300);")}},
        kServerLifetimeMs);
    ASSERT_TRUE(server.Started());
    ProgramRun run(L"60");
    HWND main = StartAndWaitForMainWindow(run, server.Url("/start.html"), L"Alerting");
    ASSERT_NE(nullptr, main) << Describe(run.Trace());
    ASSERT_TRUE(WaitUntil([&] { return !run.TraceOf(L"sysbox").empty(); }, kStepMs))
        << "no box for the page's alert\n" << Describe(run.Trace());
    const auto boxes = run.TraceOf(L"sysbox");
    ASSERT_EQ(1u, boxes.size()) << Describe(boxes);
    ASSERT_EQ(3u, boxes[0].fields.size()) << Describe(boxes);
    EXPECT_EQ(HandleText(main), boxes[0].fields[0]) << "not owned by the window that shows the page";
    EXPECT_EQ(L"A word from the page: 1 < 2", boxes[0].fields[2]);
    // The program goes on: no class-library box, and the window closes cleanly.
    EXPECT_TRUE(::IsWindowVisible(main));
    EXPECT_TRUE(run.Running());
    EXPECT_TRUE(run.TraceOf(L"box").empty()) << Describe(run.TraceOf(L"box"));
    CloseAndExpectCleanExit(run, main);
}

TEST(E2EScript, CloseElementOfThePageEndsTheProgramCleanly) {
    LoopbackServer server(std::map<std::string, std::string>{{"/start.html", Page("<p>start</p>")}},
                          kServerLifetimeMs);
    ASSERT_TRUE(server.Started());
    ProgramRun run(L"60");
    HWND main = StartAndWaitForMainWindow(run, server.Url("/start.html"), L"Closing");
    ASSERT_NE(nullptr, main) << Describe(run.Trace());
    ASSERT_TRUE(run.Click(main, L"e_close_btn"));
    DWORD code = 0xFFFFFFFF;
    ASSERT_TRUE(run.WaitForExit(0, kExitMs, &code)) << Describe(run.Trace());
    EXPECT_EQ(0u, code);
    EXPECT_TRUE(run.TraceOf(L"box").empty()) << Describe(run.TraceOf(L"box"));
}

// Front: the test reads the foreground window, which any other program that
// shows a window meanwhile takes.
TEST(E2EStartFront, SecondStartBringsTheRunningWindowForward) {
    LoopbackRoute slow;
    slow.body = Page("<p>slow</p>");
    slow.delayMs = 8000;
    LoopbackServer server(std::map<std::string, LoopbackRoute>{{"/slow.html", slow}, {"/fast.html", {200, Page("<p>fast</p>"), {}, 0}}},
                          kServerLifetimeMs);
    ASSERT_TRUE(server.Started());
    struct Row {
        const char* path;
        bool whileSplash;
    };
    const Row rows[] = {{"/slow.html", true}, {"/fast.html", false}};
    for (size_t i = 0; i < 2; ++i) {
        ProgramRun run(L"60");
        ASSERT_TRUE(run.Prepared());
        ASSERT_EQ(S_OK, run.WriteSatellite(server.Url(rows[i].path).c_str(), L"Single"));
        ASSERT_TRUE(run.Start());
        HWND running = nullptr;
        if (rows[i].whileSplash) {
            ASSERT_TRUE(WaitUntil([&] {
                const auto s = run.Splashes();
                if (!s.empty()) running = s[0].hwnd;
                return running != nullptr;
            }, kStartMs)) << "row " << i;
        } else {
            ASSERT_TRUE(WaitUntil([&] {
                running = HostDialogTitled(run, L"Single");
                return running != nullptr && run.Splashes().empty();
            }, kStartMs)) << "row " << i;
        }
        // Another program's window comes over the running one and takes the
        // foreground, in the running window's own band.
        RECT rect = {};
        ASSERT_TRUE(::GetWindowRect(running, &rect)) << "row " << i;
        const bool topMost = (::GetWindowLongW(running, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        CoverWindow cover(rect, topMost);
        ASSERT_NE(nullptr, cover.Handle()) << "row " << i;
        ASSERT_TRUE(WaitUntil([&] { return ::GetForegroundWindow() == cover.Handle() && Above(cover.Handle(), running); },
                              5000))
            << "row " << i << ": the covering window did not come over the running one\n" << DescribeWindows(run);

        ASSERT_TRUE(run.Start()) << "row " << i;
        DWORD code = 0xFFFFFFFF;
        // The second process finds the running window and ends at once; it
        // never shows a window of its own.
        bool ownWindow = false;
        const bool ended = WaitUntil([&] {
            for (const auto& w : run.Windows(1)) ownWindow = ownWindow || w.visible;
            return !run.Running(1);
        }, 8000);
        EXPECT_TRUE(ended) << "row " << i << ": the second start did not end";
        if (ended) {
            run.WaitForExit(1, 0, &code);
            EXPECT_EQ(0u, code) << "row " << i;
        }
        EXPECT_FALSE(ownWindow) << "row " << i;
        EXPECT_TRUE(run.Running(0)) << "row " << i;
        // The running window itself (the splash while it shows) is now the
        // foreground window, above the one that covered it.
        EXPECT_TRUE(WaitUntil([&] { return ::GetForegroundWindow() == running && Above(running, cover.Handle()); }, 5000))
            << "row " << i << ": foreground " << ::GetForegroundWindow() << ", running " << running << ", cover "
            << cover.Handle() << " still above: " << Above(cover.Handle(), running) << "\n" << DescribeWindows(run);
        EXPECT_TRUE(::IsWindowVisible(running)) << "row " << i;
    }
}

// ---------------------------------------------------------------------------
// A page of another origin reached by a link gets no window.tulo.

TEST(E2EScript, PageOfAnotherOriginGetsNoTuloObjects) {
    // Each page reports window.tulo by opening a signal page of the program's
    // own site through window.tulo.host.run, which only a page that has the
    // host can do.
    LoopbackServer signals(std::map<std::string, std::string>{{"/signal-same.html", Page("same")},
                                                              {"/signal-foreign.html", Page("foreign")}},
                           kServerLifetimeMs);
    ASSERT_TRUE(signals.Started());
    LoopbackServer foreign(
        std::map<std::string, std::string>{
            {"/foreign.html", Page("<p>foreign</p>", RunLater(signals.Url("/signal-foreign.html"), "Foreign Signal", 500))}},
        kServerLifetimeMs);
    ASSERT_TRUE(foreign.Started());
    // The program's site serves the start page and a second page of its own.
    LoopbackServer site(
        std::map<std::string, std::string>{
            {"/start.html", Page("<p>start</p>")},
            {"/second.html", Page("<p>second</p>", RunLater(signals.Url("/signal-same.html"), "Same Signal", 500))}},
        kServerLifetimeMs);
    ASSERT_TRUE(site.Started());
    ProgramRun run(L"60");
    HWND main = StartAndWaitForMainWindow(run, site.Url("/start.html"), L"Origins");
    ASSERT_NE(nullptr, main) << Describe(run.Trace());

    const std::wstring foreignUrl = foreign.Url("/foreign.html");
    ASSERT_TRUE(run.Navigate(main, foreignUrl));
    ASSERT_TRUE(WaitUntil([&] { return run.Completed(foreignUrl); }, kStepMs)) << Describe(run.Trace());
    ::Sleep(3000);
    EXPECT_FALSE(Requested(signals, "/signal-foreign.html")) << "the foreign page reached window.tulo.host";

    // The same mechanism works on a page of the program's own site.
    const std::wstring second = site.Url("/second.html");
    ASSERT_TRUE(run.Navigate(main, second));
    ASSERT_TRUE(WaitUntil([&] { return run.Completed(second); }, kStepMs)) << Describe(run.Trace());
    EXPECT_TRUE(WaitUntil([&] { return Requested(signals, "/signal-same.html"); }, kStepMs))
        << "a page of the program's own site did not reach window.tulo.host\n" << Describe(run.Trace());
}

// ---------------------------------------------------------------------------
// All three builds start and show their first page.

TEST(E2EBuilds, EveryBuildStartsAndShowsItsFirstPage) {
    LoopbackServer server(std::map<std::string, std::string>{{"/start.html", Page("<p>start</p>")}},
                          kServerLifetimeMs);
    ASSERT_TRUE(server.Started());
    const std::wstring url = server.Url("/start.html");
    const wchar_t* builds[] = {L"60", L"50s", L"40s"};
    for (size_t i = 0; i < 3; ++i) {
        const size_t before = server.Requests().size();
        ProgramRun run(builds[i]);
        ASSERT_TRUE(run.Prepared()) << "row " << i;
        HWND main = StartAndWaitForMainWindow(run, url, L"Every Build");
        ASSERT_NE(nullptr, main) << "row " << i << "\n" << Describe(run.Trace());
        EXPECT_TRUE(WaitUntil([&] { return run.Completed(url); }, kStepMs)) << "row " << i;
        const auto requests = server.Requests();
        bool sawGet = false;
        for (size_t r = before; r < requests.size(); ++r) {
            if (requests[r].verb != "GET") continue;
            sawGet = true;
            ExpectAgentCarriesProperties(requests[r].userAgent, e2e::ExpectedUserAgentProperties(builds[i]),
                                         "row " + std::to_string(i));
        }
        EXPECT_TRUE(sawGet) << "row " << i;
        EXPECT_TRUE(run.TraceOf(L"box").empty()) << "row " << i << "\n" << Describe(run.TraceOf(L"box"));
        CloseAndExpectCleanExit(run, main);
    }
}

// ---------------------------------------------------------------------------
// The configuration: the satellite's strings.

TEST(E2EConfiguration, MissingStartAddressShowsOneMessageBoxAndNoWindow) {
    ProgramRun run(L"60");
    ASSERT_TRUE(run.Prepared());
    ASSERT_EQ(S_OK, run.WriteSatellite(nullptr, L"No Address"));
    ASSERT_TRUE(run.Start());
    bool window = false;
    DWORD code = 0xFFFFFFFF;
    ASSERT_TRUE(WaitUntil([&] {
        for (const auto& w : run.Windows()) window = window || (w.visible && w.dialog);
        return !run.Running();
    }, kStartMs)) << Describe(run.Trace());
    run.WaitForExit(0, 0, &code);
    EXPECT_EQ(0u, code);
    EXPECT_FALSE(window);
    EXPECT_EQ(1u, run.TraceOf(L"box").size()) << Describe(run.Trace());
    EXPECT_TRUE(run.TraceOf(L"nav").empty()) << "the splash opened without a start address";
}

TEST(E2EConfiguration, TitleFromTheSatelliteLosesTrailingBlanksAndDefaultsWhenMissing) {
    LoopbackServer server(std::map<std::string, std::string>{{"/start.html", Page("<p>start</p>")}},
                          kServerLifetimeMs);
    ASSERT_TRUE(server.Started());
    // The start address carries trailing blanks too.
    const std::wstring url = server.Url("/start.html");
    struct Row {
        const wchar_t* title;
        const wchar_t* caption;
    };
    const Row rows[] = {{L"  Spaced Title \t ", L"  Spaced Title"}, {nullptr, L"Orvi View"}};
    for (size_t i = 0; i < 2; ++i) {
        ProgramRun run(L"60");
        ASSERT_TRUE(run.Prepared()) << "row " << i;
        ASSERT_EQ(S_OK, run.WriteSatellite((url + L"  ").c_str(), rows[i].title)) << "row " << i;
        ASSERT_TRUE(run.Start()) << "row " << i;
        HWND main = nullptr;
        EXPECT_TRUE(WaitUntil([&] { return (main = HostDialogTitled(run, rows[i].caption)) != nullptr; }, kStartMs))
            << "row " << i << "\n" << Describe(run.Trace());
        EXPECT_TRUE(WaitUntil([&] { return run.Completed(url); }, kStepMs)) << "row " << i << "\n" << Describe(run.Trace());
        if (main) CloseAndExpectCleanExit(run, main);
    }
}

// ---------------------------------------------------------------------------
// The deliverables carry nothing of the tests: none of the agent's names is
// found in a build's program or DLLs, while the tests' copy of that program,
// searched the same way, shows them.

std::string FileBytes(const std::wstring& path) {
    std::string bytes;
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char chunk[65536];
    DWORD read = 0;
    while (::ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read) bytes.append(chunk, read);
    ::CloseHandle(file);
    return bytes;
}

// `name` as the bytes it takes in a module: UTF-16 (little-endian) or 8-bit.
std::string Encoded(const std::wstring& name, bool wide) {
    std::string bytes;
    for (wchar_t c : name) {
        bytes += static_cast<char>(c & 0xFF);
        if (wide) bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// Whether a PE image kept its symbol table (a build that was not stripped).
bool KeepsSymbolTable(const std::string& image) {
    if (image.size() < sizeof(IMAGE_DOS_HEADER)) return false;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
        image.size() < static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64))
        return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + dos->e_lfanew);
    return nt->Signature == IMAGE_NT_SIGNATURE && nt->FileHeader.PointerToSymbolTable != 0 &&
           nt->FileHeader.NumberOfSymbols != 0;
}

TEST(E2EDeliverables, ShippedProgramsCarryNoneOfTheAgentsNamesWhileTheTestsCopiesDo) {
    // Where the tests' copy of a program shows the name (the agent holds
    // its variable's name as UTF-16 text only: that row's 8-bit form is
    // looked for in the deliverables alone).
    enum class InCopy { Always, WithSymbols, NotLookedFor };
    struct Row {
        std::wstring name;
        bool wide;
        InCopy inCopy;
        bool programOnly;  // the control stand-in exports it itself: looked for in the program only
    };
    const Row rows[] = {
        // The variable that wakes the agent and the messages it answers.
        {e2e_agent::kTraceVariable, true, InCopy::Always, false},
        {e2e_agent::kNavigateRequest, true, InCopy::Always, false},
        {e2e_agent::kClickRequest, true, InCopy::Always, false},
        {e2e_agent::kBoundsRequest, true, InCopy::Always, false},
        // The stand-in's test exports through which the agent taps elements
        // and learns where they are.
        {L"HtmlViewTest_FireEvent", false, InCopy::Always, false},
        {L"HtmlViewTest_ElementScreenBounds", false, InCopy::Always, false},
        // The agent's own type, in 8-bit symbols of a copy that kept them.
        {L"VelmoraTestAgent", false, InCopy::WithSymbols, false},
        {e2e_agent::kTraceVariable, false, InCopy::NotLookedFor, false},
    };
    const wchar_t* builds[] = {L"60", L"50s", L"40s"};
    size_t shownInCopies = 0;
    for (const wchar_t* build : builds) {
        const std::wstring folder = e2e::DeliverableFolder(build);
        const std::wstring program = std::wstring(L"Velmora") + build + L".exe";
        std::vector<std::pair<std::wstring, std::string>> shipped;
        for (const std::wstring& file : {program, std::wstring(L"htmlview.dll"), std::wstring(L"aygshell.dll")}) {
            shipped.emplace_back(file, FileBytes(folder + file));
            ASSERT_FALSE(shipped.back().second.empty()) << Narrow(folder + file) << " is missing";
        }
        const std::string copy = FileBytes(e2e::AgentProgramPath(build));
        ASSERT_FALSE(copy.empty()) << Narrow(e2e::AgentProgramPath(build)) << " is missing";
        const bool symbols = KeepsSymbolTable(copy);
        for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
            const std::string needle = Encoded(rows[i].name, rows[i].wide);
            for (const auto& file : shipped) {
                if (rows[i].programOnly && file.first != program) continue;
                EXPECT_TRUE(file.second.find(needle) == std::string::npos)
                    << "row " << i << ": " << Narrow(folder + file.first) << " carries " << Narrow(rows[i].name);
            }
            if (rows[i].inCopy == InCopy::NotLookedFor || (rows[i].inCopy == InCopy::WithSymbols && !symbols)) continue;
            EXPECT_TRUE(copy.find(needle) != std::string::npos)
                << "row " << i << ": the tests' copy of " << Narrow(program) << " lacks " << Narrow(rows[i].name);
            ++shownInCopies;
        }
    }
    // Each build's copy showed every name looked for in it.
    EXPECT_LE(3u * 3u, shownInCopies);
}

// ---------------------------------------------------------------------------
// The shipped control exports what the programs need and nothing else; the
// tests' copy of it, built from the same sources, adds the test exports.

// A PE image's exports as read from its file: each name, and the ordinals.
struct ExportTable {
    bool read = false;
    std::vector<std::string> names;
    std::vector<DWORD> ordinals;  // of every exported address (the base added)
};

ExportTable ExportsOf(const std::string& image) {
    ExportTable table;
    if (image.size() < sizeof(IMAGE_DOS_HEADER)) return table;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || dos->e_lfanew < 0 ||
        image.size() < static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64))
        return table;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image.data() + dos->e_lfanew);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return table;
    const auto* sections = IMAGE_FIRST_SECTION(nt);
    const size_t sectionEnd = reinterpret_cast<const char*>(sections + nt->FileHeader.NumberOfSections) - image.data();
    if (sectionEnd > image.size()) return table;
    // A relative address as an offset into the file; npos outside every section.
    auto offset = [&](DWORD rva, size_t length) -> size_t {
        for (WORD k = 0; k < nt->FileHeader.NumberOfSections; ++k) {
            const auto& section = sections[k];
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.SizeOfRawData) {
                const size_t at = section.PointerToRawData + (rva - section.VirtualAddress);
                return at + length <= image.size() ? at : std::string::npos;
            }
        }
        return std::string::npos;
    };
    const auto& entry = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    table.read = true;
    if (!entry.VirtualAddress || !entry.Size) return table;
    const size_t at = offset(entry.VirtualAddress, sizeof(IMAGE_EXPORT_DIRECTORY));
    if (at == std::string::npos) return (table.read = false, table);
    IMAGE_EXPORT_DIRECTORY directory;
    std::memcpy(&directory, image.data() + at, sizeof(directory));
    for (DWORD k = 0; k < directory.NumberOfFunctions; ++k) table.ordinals.push_back(directory.Base + k);
    const size_t names = offset(directory.AddressOfNames, directory.NumberOfNames * sizeof(DWORD));
    if (directory.NumberOfNames && names == std::string::npos) return (table.read = false, table);
    for (DWORD k = 0; k < directory.NumberOfNames; ++k) {
        DWORD nameRva = 0;
        std::memcpy(&nameRva, image.data() + names + k * sizeof(DWORD), sizeof(DWORD));
        const size_t name = offset(nameRva, 1);
        if (name == std::string::npos) return (table.read = false, table);
        table.names.emplace_back(image.c_str() + name);
    }
    return table;
}

TEST(E2EDeliverables, ShippedControlExportsOrdinalOneOnlyWhileTheTestsCopyAddsTheTestExports) {
    // What the tests and the agent look up by name in the tests' copy.
    const char* const testExports[] = {
        "HtmlViewTest_LoadMarkup", "HtmlViewTest_FireEvent", "HtmlViewTest_AlertCount", "HtmlViewTest_GetAlert",
        "HtmlViewTest_ScriptErrorCount", "HtmlViewTest_GetScriptError", "HtmlViewTest_ClearRecords",
        "HtmlViewTest_RecordAlertsOnly", "HtmlViewTest_FailNext", "HtmlViewTest_FaultOnNextCall",
        "HtmlViewTest_LiveObjects", "HtmlViewTest_SetFetchLimit", "HtmlViewTest_ElementScreenBounds",
        "HtmlViewTest_ElementBounds",
    };
    const wchar_t* builds[] = {L"60", L"50s", L"40s"};
    for (size_t i = 0; i < ARRAYSIZE(builds); ++i) {
        const std::wstring shippedPath = e2e::DeliverableFolder(builds[i]) + L"htmlview.dll";
        const std::string shippedImage = FileBytes(shippedPath);
        ASSERT_FALSE(shippedImage.empty()) << "row " << i << ": " << Narrow(shippedPath) << " is missing";
        const ExportTable shipped = ExportsOf(shippedImage);
        ASSERT_TRUE(shipped.read) << "row " << i << ": " << Narrow(shippedPath);
        EXPECT_EQ(shipped.ordinals, std::vector<DWORD>{1}) << "row " << i << ": one export, ordinal 1";
        for (const std::string& name : shipped.names)
            EXPECT_EQ(name, "InitHTMLControl") << "row " << i << ": " << Narrow(shippedPath) << " exports " << name;
        EXPECT_EQ(shippedImage.find("HtmlViewTest_"), std::string::npos)
            << "row " << i << ": " << Narrow(shippedPath) << " carries a test export's name";

        const std::wstring copyPath = testing_support::HtmlViewTestCopyFolder(builds[i]) + L"htmlview.dll";
        const ExportTable copy = ExportsOf(FileBytes(copyPath));
        ASSERT_TRUE(copy.read) << "row " << i << ": " << Narrow(copyPath);
        EXPECT_NE(std::find(copy.ordinals.begin(), copy.ordinals.end(), 1u), copy.ordinals.end()) << "row " << i;
        for (const char* name : testExports) {
            EXPECT_NE(std::find(copy.names.begin(), copy.names.end(), name), copy.names.end())
                << "row " << i << ": " << Narrow(copyPath) << " lacks " << name;
        }
    }
}

}  // namespace
