// End-to-end tests of which pages get window.tulo: the real Velmora60 under
// Wine against pages served on 127.0.0.1, one server per origin (another
// port is another origin).
//
// A page tells what it sees through its script: when it has window.tulo it
// opens a marker page of its own name through window.tulo.host.run, so the
// marker server sees a request for it; a page without window.tulo cannot
// reach the host at all. Every reporting page runs the same script, and each
// test has a page that must report, so a silent page is silent for lack of
// window.tulo and not because reporting does not work.
// The server first: it brings winsock2.h, which must precede windows.h.
// The server first (through the support): it brings winsock2.h, which must
// precede windows.h.
#include "E2ESupport.h"

#include "TestSupport.h"

#include <initializer_list>
#include <map>
#include <string>

namespace {

using namespace e2e;
using testing_support::Narrow;

// How long a page is given to report after it completed: its report starts
// 300 ms after the page, a nested dialog's fetch takes a moment more.
constexpr DWORD kReportMs = 4000;

// A page whose title block carries the close element alone.
std::string ClosablePage(const std::string& body, const std::string& script = std::string()) {
    return Page(body, script, std::string(), TitleBlock::kCloseOnly);
}

// Serves the marker pages that reporting pages open, one for each name.
class Markers {
public:
    explicit Markers(std::initializer_list<const char*> names) : m_server(Routes(names), kServerLifetimeMs) {}
    bool Started() const { return m_server.Started(); }
    // The address a page named `name` opens when it has window.tulo.
    std::wstring Address(const std::string& name) const { return m_server.Url(("/seen-" + name + ".html").c_str()); }
    bool Seen(const std::string& name) { return Requested(m_server, "/seen-" + name + ".html"); }
    std::string Describe() { return "marker requests:\n" + e2e::Describe(m_server.Requests()); }

private:
    static std::map<std::string, std::string> Routes(std::initializer_list<const char*> names) {
        std::map<std::string, std::string> routes;
        for (const char* name : names) routes["/seen-" + std::string(name) + ".html"] = ClosablePage("<p>seen</p>");
        return routes;
    }
    LoopbackServer m_server;
};

// A page named `name` that opens its marker in a nested dialog captioned
// "Seen <name>" when, and only when, it has window.tulo.
std::string ReportingPage(Markers& markers, const std::string& name) {
    return ClosablePage("<p>" + name + "</p>", RunLater(markers.Address(name), "Seen " + name));
}

// A page reached by a navigation that may redirect: complete under either
// address (the one asked for or the one it came from).
bool CompletedEither(const ProgramRun& run, const std::wstring& asked, const std::wstring& final) {
    return run.Completed(asked) || run.Completed(final);
}

// Waits for the marker of `name` and closes the nested dialog that shows it,
// so that the page under it is no longer inside run; false when the marker
// never came or the dialog did not close.
bool AwaitReportAndCloseIt(ProgramRun& run, Markers& markers, const std::string& name) {
    if (!WaitUntil([&] { return markers.Seen(name); }, kStepMs)) return false;
    return CloseNestedDialog(run, L"Seen " + std::wstring(name.begin(), name.end()));
}

// ---------------------------------------------------------------------------

// A link of the program's own site that answers with a redirect to another
// origin: the page shown comes from there and gets no window.tulo. A page of
// the site itself keeps it.
TEST(E2EOrigin, ARedirectToAnotherOriginLeavesThePageWithoutTulo) {
    Markers markers({"landing", "own"});
    ASSERT_TRUE(markers.Started());
    LoopbackServer foreign(std::map<std::string, std::string>{{"/landing.html", ReportingPage(markers, "landing")}},
                           kServerLifetimeMs);
    ASSERT_TRUE(foreign.Started());
    const std::wstring landing = foreign.Url("/landing.html");
    LoopbackServer site(std::map<std::string, LoopbackRoute>{{"/start.html", {200, ClosablePage("<p>start</p>"), {}, 0}},
                                                             {"/jump.html", Redirect(landing)},
                                                             {"/own.html", {200, ReportingPage(markers, "own"), {}, 0}}},
                        kServerLifetimeMs);
    ASSERT_TRUE(site.Started());

    ProgramRun run(L"60");
    HWND main = StartAndWaitForMainWindow(run, site.Url("/start.html"), L"Redirects");
    ASSERT_NE(nullptr, main) << Describe(run.Trace());

    const std::wstring jump = site.Url("/jump.html");
    ASSERT_TRUE(run.Navigate(main, jump));
    ASSERT_TRUE(WaitUntil([&] { return CompletedEither(run, jump, landing); }, kStepMs)) << Describe(run.Trace());
    EXPECT_TRUE(run.Completed(landing)) << "the page is known by where it came from\n" << Describe(run.Trace());
    ::Sleep(kReportMs);
    EXPECT_FALSE(markers.Seen("landing")) << "the redirected page reached window.tulo\n" << markers.Describe();
    const HWND leaked = HostDialogTitled(run, L"Seen landing");
    if (leaked) {
        ASSERT_TRUE(run.Click(leaked, L"e_close_btn"));
        ASSERT_TRUE(WaitUntil([&] { return !::IsWindow(leaked); }, kStepMs));
    }

    const std::wstring own = site.Url("/own.html");
    ASSERT_TRUE(run.Navigate(main, own));
    ASSERT_TRUE(WaitUntil([&] { return run.Completed(own); }, kStepMs)) << Describe(run.Trace());
    EXPECT_TRUE(AwaitReportAndCloseIt(run, markers, "own"))
        << "a page of the program's own site lost window.tulo\n" << markers.Describe() << Describe(run.Trace());
}

// A nested dialog that run opens trusts the program's start address, not
// its own: a page of another origin in it gets no window.tulo, a page of
// the program's site does.
TEST(E2EOrigin, ANestedDialogTrustsTheProgramsStartOriginOnly) {
    Markers markers({"same", "foreign"});
    ASSERT_TRUE(markers.Started());
    LoopbackServer foreign(std::map<std::string, std::string>{{"/nested.html", ReportingPage(markers, "foreign")}},
                           kServerLifetimeMs);
    ASSERT_TRUE(foreign.Started());
    // The start page opens the nested page: its own site's, found from its
    // own address, or the other origin's.
    const struct {
        std::string nestedExpression;
        const char* name;
        bool trusted;
    } rows[] = {
        {"document.URL.replace('start.html', 'nested.html')", "same", true},
        {"'" + Narrow(foreign.Url("/nested.html")) + "'", "foreign", false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::string script = "function velmoraRun(){ window.tulo.host.run(" + rows[i].nestedExpression +
                                   ", 'Nested'); } setTimeout('velmoraRun()', 300);";
        LoopbackServer site(std::map<std::string, std::string>{{"/start.html", ClosablePage("<p>start</p>", script)},
                                                               {"/nested.html", ReportingPage(markers, "same")}},
                            kServerLifetimeMs);
        ASSERT_TRUE(site.Started()) << "row " << i;
        const std::wstring nested = rows[i].trusted ? site.Url("/nested.html") : foreign.Url("/nested.html");
        ProgramRun run(L"60");
        HWND main = StartAndWaitForMainWindow(run, site.Url("/start.html"), L"Nesting");
        ASSERT_NE(nullptr, main) << "row " << i << "\n" << Describe(run.Trace());
        ASSERT_TRUE(WaitUntil([&] { return HostDialogTitled(run, L"Nested") != nullptr && run.Completed(nested); },
                              kStepMs))
            << "row " << i << "\n" << Describe(run.Trace());
        if (rows[i].trusted) {
            EXPECT_TRUE(AwaitReportAndCloseIt(run, markers, rows[i].name))
                << "row " << i << ": a nested page of the program's site lost window.tulo\n" << markers.Describe();
        } else {
            ::Sleep(kReportMs);
            EXPECT_FALSE(markers.Seen(rows[i].name))
                << "row " << i << ": a nested page of another origin reached window.tulo\n" << markers.Describe();
        }
    }
}

// The start address redirects to another origin at its first load (a site
// moving itself to another host or port): that origin is the program's too,
// for the first page and for a later page reached by a link.
TEST(E2EOrigin, TheOriginWhereTheStartAddressLandedKeepsTulo) {
    Markers markers({"app", "later"});
    ASSERT_TRUE(markers.Started());
    LoopbackServer moved(std::map<std::string, std::string>{{"/app.html", ReportingPage(markers, "app")},
                                                            {"/later.html", ReportingPage(markers, "later")}},
                         kServerLifetimeMs);
    ASSERT_TRUE(moved.Started());
    const std::wstring app = moved.Url("/app.html");
    LoopbackServer start(std::map<std::string, LoopbackRoute>{{"/start.html", Redirect(app)}}, kServerLifetimeMs);
    ASSERT_TRUE(start.Started());

    ProgramRun run(L"60");
    HWND main = StartAndWaitForMainWindow(run, start.Url("/start.html"), L"Moved");
    ASSERT_NE(nullptr, main) << Describe(run.Trace());
    EXPECT_TRUE(AwaitReportAndCloseIt(run, markers, "app"))
        << "the landing page lost window.tulo\n" << markers.Describe() << Describe(run.Trace());

    const std::wstring later = moved.Url("/later.html");
    ASSERT_TRUE(run.Navigate(main, later));
    ASSERT_TRUE(WaitUntil([&] { return run.Completed(later); }, kStepMs)) << Describe(run.Trace());
    EXPECT_TRUE(AwaitReportAndCloseIt(run, markers, "later"))
        << "a later page of the landing origin lost window.tulo\n" << markers.Describe() << Describe(run.Trace());
}

}  // namespace
