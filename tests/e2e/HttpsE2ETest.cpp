// End-to-end tests over HTTPS: the real program under Wine against a loopback
// TLS front (TlsRelay) whose certificate authority the test trusts in the
// Wine prefix for the test's duration, addressed as localhost. Behind the
// front a plain LoopbackServer serves the pages and records the requests, so
// a request it saw came through a completed handshake (or, for the trusted
// port, as plain HTTP, which the front reports apart).
//
// A page reports whether it has window.tulo by opening a "seen" page with
// window.tulo.host.run, which only a page that has the host can do: the
// server's record of that address is the page's answer. A page without it
// requests nothing, so "absent" is read after the page is complete and its
// script had time to run, next to a page of the same run that does report.
// The server first (through the support): it brings winsock2.h, which must
// precede windows.h.
#include "E2ESupport.h"

#include "TestSupport.h"

#include "TlsRelay.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

using namespace e2e;
using testing_support::Narrow;

// The servers outlive the longest test: a run on a stalled start page and
// the runs of every row.
constexpr DWORD kSiteLifetimeMs = 300000;
// How long a page without window.tulo is given to show that it has none.
constexpr DWORD kQuietMs = 3000;
// A start page whose server never answers the handshake: the URL check gives
// up after a few tens of seconds; Wine's start-up and a loaded machine add
// some more. Past this the program is taken to hang.
constexpr DWORD kStalledStartMs = 75000;

// A page that opens `reportTo` in a nested dialog captioned "Seen" once it
// has settled, when it has window.tulo.
std::string ReportingPage(const std::string& body, const std::wstring& reportTo) {
    return Page(body, RunLater(reportTo, "Seen"));
}

using e2e::Describe;  // beside the overload for the front's events

std::string Describe(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line.substr(0, 160) + "\n";
    return text;
}

// Closes the nested "Seen" dialog that a reporting page opened, so that the
// main window is free again.
void CloseSeenDialog(ProgramRun& run) { CloseNestedDialog(run, L"Seen"); }

size_t Completions(const ProgramRun& run) {
    size_t n = 0;
    for (const auto& line : run.TraceOf(L"nav"))
        if (!line.fields.empty() && line.fields[0] == L"complete") ++n;
    return n;
}

// The plain server behind the front. Its pages name the front's addresses,
// which exist only once both run: routes are set after start, before the
// program starts, and answered from the request's own thread.
class Backend {
public:
    Backend()
        : m_server([this](SOCKET client, const LoopbackRequest& request, const volatile bool&) { Answer(client, request); },
                   kSiteLifetimeMs) {}

    bool Started() const { return m_server.Started(); }
    unsigned short Port() const { return m_server.Port(); }
    void Serve(const std::string& path, const std::string& body) {
        LoopbackRoute route;
        route.body = body;
        Route(path, route);
    }
    void Redirect(const std::string& path, const std::wstring& to) {
        LoopbackRoute route;
        route.status = 302;
        route.body = "<html><body>moved</body></html>";
        route.headers.push_back("Location: " + Narrow(to));
        Route(path, route);
    }
    std::vector<LoopbackRequest> Requests() { return m_server.Requests(); }
    size_t Count(const char* verb, const std::string& path) { return CountRequests(m_server, verb, path); }
    bool Requested(const std::string& path) { return e2e::Requested(m_server, path); }

private:
    void Route(const std::string& path, const LoopbackRoute& route) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_routes[path] = route;
    }

    void Answer(SOCKET client, const LoopbackRequest& request) {
        LoopbackRoute route;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            route = LoopbackRouteFor(m_routes, request.path);
        }
        SendLoopbackAnswer(client, route);
    }

    std::mutex m_lock;
    std::map<std::string, LoopbackRoute> m_routes;
    LoopbackServer m_server;  // last: its threads use the routes
};

// A backend, its TLS front and the front's authority trusted in the prefix.
struct HttpsSite {
    Backend backend;
    std::unique_ptr<TlsRelay> relay;
    std::unique_ptr<TrustedAuthority> trust;

    HttpsSite() {
        if (!backend.Started()) return;
        relay.reset(new TlsRelay(backend.Port(), kSiteLifetimeMs));
        if (relay->Started()) trust.reset(new TrustedAuthority(relay->Authority()));
    }
    bool Ready() const { return relay && relay->Started() && trust && trust->Added(); }
    std::string Why() const {
        if (!backend.Started()) return "the backend did not start";
        if (!relay->Started()) return "the TLS front did not start: " + relay->Error();
        return "the authority could not be added to the Root store";
    }
    std::wstring Https(const char* path) const { return relay->Url(TlsRelay::kTrusted, path); }
    // The same host and port under plain HTTP.
    std::wstring Http(const char* path) const {
        wchar_t text[160];
        wsprintfW(text, L"http://localhost:%u%S", static_cast<unsigned>(relay->Port(TlsRelay::kTrusted)), path);
        return text;
    }
};

// ---------------------------------------------------------------------------
// The trusted path: an https start page.

TEST(HttpsE2E, HttpsStartPageLoadsOverTlsAndItsOriginAloneGetsTheScriptObject) {
    std::vector<BYTE> authority;
    {
        HttpsSite site;
        ASSERT_TRUE(site.Ready()) << site.Why();
        authority = site.relay->Authority();
        EXPECT_TRUE(TrustedAuthority::InRootStore(authority));
        site.backend.Serve("/start.html", ReportingPage("<p>secure start</p>", site.Https("/seen-https.html")));
        site.backend.Serve("/seen-https.html", Page("<p>seen</p>"));
        site.backend.Serve("/plain.html", ReportingPage("<p>plain</p>", site.Http("/seen-http.html")));
        site.backend.Serve("/seen-http.html", Page("<p>seen</p>"));

        const std::wstring start = site.Https("/start.html");
        ProgramRun run(L"60");
        HWND main = StartAndWaitForMainWindow(run, start, L"Secure");
        ASSERT_NE(nullptr, main) << Describe(run.Trace()) << Describe(site.relay->Events());
        ASSERT_TRUE(WaitUntil([&] { return run.Completed(start); }, kStepMs)) << Describe(run.Trace());

        // The URL check and the page, each over a completed handshake.
        EXPECT_EQ(1u, site.backend.Count("POST", "/start.html")) << Describe(site.backend.Requests());
        EXPECT_EQ(1u, site.backend.Count("GET", "/start.html")) << Describe(site.backend.Requests());
        // The https page has window.tulo.
        EXPECT_TRUE(WaitUntil([&] { return site.backend.Requested("/seen-https.html"); }, kStepMs))
            << "the https start page did not get window.tulo\n" << Describe(run.Trace());
        CloseSeenDialog(run);
        EXPECT_EQ(0u, site.relay->Count("plain")) << Describe(site.relay->Events());
        const auto handshakes = site.relay->Count("handshake trusted");
        EXPECT_GE(handshakes, site.backend.Requests().size())
            << "a request did not come through a handshake of its own\n" << Describe(site.relay->Events());
        for (const auto& e : site.relay->Events()) {
            if (e.compare(0, 10, "handshake ") != 0) continue;
            EXPECT_TRUE(e == "handshake trusted TLSv1.2" || e == "handshake trusted TLSv1.3") << e;
        }

        // http on the same host and port is another origin: no window.tulo.
        const std::wstring plain = site.Http("/plain.html");
        ASSERT_TRUE(run.Navigate(main, plain));
        ASSERT_TRUE(WaitUntil([&] { return run.Completed(plain); }, kStepMs)) << Describe(run.Trace());
        ::Sleep(kQuietMs);
        EXPECT_GE(site.relay->Count("plain trusted"), 1u) << Describe(site.relay->Events());
        EXPECT_FALSE(site.backend.Requested("/seen-http.html"))
            << "the http page of the https start page's host and port reached window.tulo.host";

        // The user agent, with the program's properties, on every request.
        const auto requests = site.backend.Requests();
        const std::string properties = e2e::ExpectedUserAgentProperties(L"60");
        for (size_t i = 0; i < requests.size(); ++i)
            ExpectAgentCarriesProperties(requests[i].userAgent, properties,
                                         "request " + std::to_string(i) + " " + requests[i].verb + " " + requests[i].path);
        EXPECT_TRUE(run.TraceOf(L"box").empty()) << Describe(run.TraceOf(L"box"));
        CloseAndExpectCleanExit(run, main);
    }
    // The prefix trusts the test's authority no longer.
    EXPECT_FALSE(TrustedAuthority::InRootStore(authority));
}

// ---------------------------------------------------------------------------
// Certificates that are refused: not one request reaches the server.

TEST(HttpsE2E, UntrustedCertificatesAreRefusedBeforeAnyRequestAndTheErrorPageShows) {
    HttpsSite site;
    ASSERT_TRUE(site.Ready()) << site.Why();
    site.backend.Serve("/start.html", Page("<p>must not show</p>"));
    struct Row {
        TlsRelay::Kind kind;
        const char* name;
    };
    const Row rows[] = {{TlsRelay::kSelfSigned, "selfsigned"}, {TlsRelay::kExpired, "expired"},
                        {TlsRelay::kWrongHost, "wronghost"}};
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const std::string where = "row " + std::to_string(i) + " (" + rows[i].name + ")";
        const std::wstring start = site.relay->Url(rows[i].kind, "/start.html");
        ProgramRun run(L"60");
        HWND main = StartAndWaitForMainWindow(run, start, L"Refused");
        ASSERT_NE(nullptr, main) << where << "\n" << Describe(run.Trace()) << Describe(site.relay->Events());
        EXPECT_TRUE(WaitUntil([&] {
            const std::wstring errorPage = run.ResourceAddress(L"CONNECTIONERROR.HTM");
            return !errorPage.empty() && run.Completed(errorPage);
        }, kStepMs)) << where << "\n" << Describe(run.Trace());
        // The error page is what stays: nothing completes after it.
        const auto navigations = run.TraceOf(L"nav");
        ASSERT_FALSE(navigations.empty()) << where;
        EXPECT_EQ(run.ResourceAddress(L"CONNECTIONERROR.HTM"), navigations.back().fields.back())
            << where << "\n" << Describe(run.Trace());
        // The program did reach the front: the refusal was the certificate's.
        const std::string kind = rows[i].name;
        EXPECT_GE(site.relay->Count("refused " + kind) + site.relay->Count("handshake " + kind), 1u)
            << where << "\n" << Describe(site.relay->Events());
        EXPECT_TRUE(site.backend.Requests().empty()) << where << "\n" << Describe(site.backend.Requests());
        EXPECT_TRUE(run.TraceOf(L"box").empty()) << where << "\n" << Describe(run.TraceOf(L"box"));
        CloseAndExpectCleanExit(run, main);
    }
}

// ---------------------------------------------------------------------------
// A same-origin link that redirects to the other scheme: the page shown is of
// another origin and gets no window.tulo; a page of the start origin still does.

TEST(HttpsE2E, LinkRedirectedToTheOtherSchemeLandsOnAPageWithoutTheScriptObject) {
    HttpsSite site;
    ASSERT_TRUE(site.Ready()) << site.Why();
    struct Row {
        bool httpsStart;  // https start page redirected to http, or the reverse
        const char* name;
    };
    const Row rows[] = {{true, "https to http"}, {false, "http to https"}};
    for (size_t i = 0; i < 2; ++i) {
        const std::string where = "row " + std::to_string(i) + " (" + rows[i].name + ")";
        const std::string tag = "/" + std::to_string(i);
        auto own = [&](const std::string& path) {
            return rows[i].httpsStart ? site.Https((tag + path).c_str()) : site.Http((tag + path).c_str());
        };
        auto other = [&](const std::string& path) {
            return rows[i].httpsStart ? site.Http((tag + path).c_str()) : site.Https((tag + path).c_str());
        };
        site.backend.Serve(tag + "/start.html", Page("<p>start</p>"));
        site.backend.Redirect(tag + "/jump.html", other("/landing.html"));
        site.backend.Serve(tag + "/landing.html", ReportingPage("<p>landing</p>", other("/seen-landing.html")));
        site.backend.Serve(tag + "/seen-landing.html", Page("<p>seen</p>"));
        site.backend.Serve(tag + "/second.html", ReportingPage("<p>second</p>", own("/seen-second.html")));
        site.backend.Serve(tag + "/seen-second.html", Page("<p>seen</p>"));

        ProgramRun run(L"60");
        HWND main = StartAndWaitForMainWindow(run, own("/start.html"), L"Redirects");
        ASSERT_NE(nullptr, main) << where << "\n" << Describe(run.Trace()) << Describe(site.relay->Events());
        ASSERT_TRUE(WaitUntil([&] { return run.Completed(own("/start.html")); }, kStepMs)) << where;

        const std::wstring jump = own("/jump.html");
        // Whatever address the program gives the page it lands on, the page
        // after the redirect completes once the link was followed.
        const size_t completedBefore = Completions(run);
        ASSERT_TRUE(run.Navigate(main, jump)) << where;
        ASSERT_TRUE(WaitUntil([&] { return site.backend.Requested(tag + "/landing.html") &&
                                           Completions(run) > completedBefore; }, kStepMs))
            << where << "\n" << Describe(run.Trace()) << Describe(site.backend.Requests())
            << Describe(site.relay->Events());
        ::Sleep(kQuietMs);
        EXPECT_FALSE(site.backend.Requested(tag + "/seen-landing.html"))
            << where << ": the page reached through the redirect got window.tulo.host\n" << Describe(run.Trace());
        // The redirect did cross the scheme.
        EXPECT_GE(site.relay->Count(rows[i].httpsStart ? "plain trusted" : "handshake trusted"), 1u) << where;

        const std::wstring second = own("/second.html");
        ASSERT_TRUE(run.Navigate(main, second)) << where;
        ASSERT_TRUE(WaitUntil([&] { return run.Completed(second); }, kStepMs)) << where << "\n" << Describe(run.Trace());
        EXPECT_TRUE(WaitUntil([&] { return site.backend.Requested(tag + "/seen-second.html"); }, kStepMs))
            << where << ": a page of the start origin did not get window.tulo\n" << Describe(run.Trace());
        CloseSeenDialog(run);
        EXPECT_TRUE(run.TraceOf(L"box").empty()) << where << "\n" << Describe(run.TraceOf(L"box"));
        CloseAndExpectCleanExit(run, main);
    }
}

// ---------------------------------------------------------------------------
// A server that accepts the connection and never answers the handshake.

TEST(HttpsE2E, StartPageWhoseServerNeverAnswersTheHandshakeShowsTheErrorPageInBoundedTime) {
    HttpsSite site;
    ASSERT_TRUE(site.Ready()) << site.Why();
    const std::wstring start = site.relay->Url(TlsRelay::kStall, "/start.html");
    ProgramRun run(L"60");
    const ULONGLONG started = ::GetTickCount64();
    HWND main = StartAndWaitForMainWindow(run, start, L"Stalled", kStalledStartMs);
    ASSERT_NE(nullptr, main) << "no main window within " << kStalledStartMs << " ms (still on the splash: "
                             << !run.Splashes().empty() << ")\n" << Describe(run.Trace()) << Describe(site.relay->Events());
    EXPECT_TRUE(WaitUntil([&] {
        const std::wstring errorPage = run.ResourceAddress(L"CONNECTIONERROR.HTM");
        return !errorPage.empty() && run.Completed(errorPage);
    }, kStepMs)) << Describe(run.Trace());
    EXPECT_LT(::GetTickCount64() - started, static_cast<ULONGLONG>(kStalledStartMs)) << Describe(run.Trace());
    EXPECT_GE(site.relay->Count("accepted stall"), 1u) << Describe(site.relay->Events());
    EXPECT_TRUE(site.backend.Requests().empty()) << Describe(site.backend.Requests());
    EXPECT_TRUE(run.TraceOf(L"box").empty()) << Describe(run.TraceOf(L"box"));
    CloseAndExpectCleanExit(run, main);
}

}  // namespace
