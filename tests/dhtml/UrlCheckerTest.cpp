// Tests of the URL check: probes through Wine's urlmon against a loopback
// server and against the control stand-in's res: protocol, and the
// callback's answers to urlmon, call by call.
#include "LoopbackServer.h"

#include "dhtml/UrlChecker.h"
#include "TestSupport.h"

#include <urlmon.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testing_support::Module;
using testing_support::Narrow;
using testing_support::PumpUntil;

struct Status {
    ULONG code;
    LONG value;
    std::wstring text;
};

// A checker that records what reaches its owner.
class RecordingChecker : public CUrlChecker {
public:
    std::vector<Status> statuses;
    // Runs inside the report, after it was recorded.
    std::function<void(const Status&)> onStatus;

    void OnUrlCheckStatus(ULONG code, LONG value, LPCWSTR text) override {
        if (GetCurrentThreadId() != m_thread) ++otherThreadReports;
        statuses.push_back({code, value, text ? text : L""});
        if (onStatus) onStatus(statuses.back());
    }
    std::vector<LONG> Values(ULONG code) const {
        std::vector<LONG> values;
        for (const auto& s : statuses)
            if (s.code == code) values.push_back(s.value);
        return values;
    }
    // Reports the dialog turns into a NavigateError.
    size_t Failures() const {
        size_t count = 0;
        for (const auto& s : statuses) {
            const ULONG value = static_cast<ULONG>(s.value);
            if (s.code == UrlCheckStatusStopped && s.value < 0) ++count;
            if (s.code == UrlCheckStatusResponse && (value < 200 || value > 399)) ++count;
        }
        return count;
    }
    bool Stopped() const { return !Values(UrlCheckStatusStopped).empty(); }
    // The checker's current request, for the tests of its references.
    IBindStatusCallback* Callback() const { return m_callback; }
    // Reports that arrived on another thread than the checker's.
    size_t otherThreadReports = 0;

private:
    const DWORD m_thread = GetCurrentThreadId();
};

// Sets the session's user agent for a scope and puts the previous one back on
// every path out of it.
class ScopedSessionUserAgent {
public:
    explicit ScopedSessionUserAgent(const char* agent) {
        DWORD length = 0;
        if (FAILED(UrlMkGetSessionOption(URLMON_OPTION_USERAGENT, m_original, sizeof(m_original) - 1, &length, 0)))
            m_original[0] = '\0';
        m_set = SUCCEEDED(UrlMkSetSessionOption(URLMON_OPTION_USERAGENT, const_cast<char*>(agent),
                                                static_cast<DWORD>(strlen(agent)), 0));
    }
    ~ScopedSessionUserAgent() {
        if (m_set && m_original[0])
            UrlMkSetSessionOption(URLMON_OPTION_USERAGENT, m_original, static_cast<DWORD>(strlen(m_original)), 0);
    }
    bool Set() const { return m_set; }

private:
    char m_original[1024] = {};
    bool m_set = false;
};

// The control stand-in, loaded and initialised once: its res: protocol
// serves the test program's own pages.
bool LoadControl() {
    static HMODULE control = nullptr;
    if (!control) {
        control = LoadLibraryW(L"htmlview.dll");
        if (!control) return false;
        auto init = reinterpret_cast<BOOL(WINAPI*)(HINSTANCE)>(GetProcAddress(control, MAKEINTRESOURCEA(1)));
        if (!init || !init(GetModuleHandleW(nullptr))) return false;
    }
    return true;
}

std::wstring ResourceUrl(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(L"res://") + path + L"/" + name;
}

std::string Dump(const std::vector<Status>& statuses) {
    std::string out;
    for (const auto& s : statuses) {
        char line[64];
        snprintf(line, sizeof(line), "\n  %lu 0x%08lx ", static_cast<unsigned long>(s.code),
                 static_cast<unsigned long>(s.value));
        out += line + Narrow(s.text.substr(0, 60));
    }
    return out;
}

const char kAgent[] = "VelmoraUrlCheck/1.0 (loopback probe)";
constexpr DWORD kSlowMs = 1500;

class UrlCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadControl()) << "htmlview.dll beside the test program";
        m_locksAtStart = Module().GetLockCount();
    }
    // Every callback of a probe is gone once urlmon lets go of it.
    ::testing::AssertionResult LocksBackAtStart() {
        if (PumpUntil([&] { return Module().GetLockCount() == m_locksAtStart; }, 5000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "module lock count " << Module().GetLockCount() << ", at start " << m_locksAtStart;
    }
    LONG m_locksAtStart = 0;
};

// ---------------------------------------------------------------------------

TEST_F(UrlCheckerTest, ProbeOutcomes) {
    ScopedSessionUserAgent agent(kAgent);
    ASSERT_TRUE(agent.Set());
    std::map<std::string, LoopbackRoute> routes;
    routes["/good.htm"] = LoopbackRoute{200, "<html><body>good</body></html>", {}, 0};
    routes["/missing.htm"] = LoopbackRoute{404, "<html><body>missing</body></html>", {}, 0};
    routes["/broken.htm"] = LoopbackRoute{500, "<html><body>broken</body></html>", {}, 0};
    routes["/nopost.htm"] = LoopbackRoute{405, "<html><body>no post</body></html>", {}, 0};
    routes["/timeout.htm"] = LoopbackRoute{408, "<html><body>timeout</body></html>", {}, 0};
    routes["/slow404.htm"] = LoopbackRoute{404, "<html><body>slow</body></html>", {}, kSlowMs};
    routes["/moved.htm"] = LoopbackRoute{302, "<html><body>moved</body></html>", {"Location: /good.htm"}, 0};
    LoopbackServer server(routes, 120000);
    ASSERT_TRUE(server.Started());
    const RefusedLoopbackPort refused;
    ASSERT_NE(refused.Port(), 0);
    const std::wstring refusedUrl = refused.Url("/nothing.htm");
    std::wstring missingResource = ResourceUrl(L"NOSUCHPAGE.HTM");

    enum class Kind {
        Plain,              // one probe to its end
        Superseded,         // a second probe for `next` started at once
        ResetWhileRunning,  // the check reset once the server has the request
        RestartFromOwner,   // the owner starts a probe for `next` from inside the HTTP answer for `address`
    };
    struct Row {
        const char* name;
        Kind kind;
        std::wstring address;
        std::wstring next;
        std::vector<LONG> responses;  // HTTP statuses reported, in order
        std::vector<bool> stops;      // ends reported, true for a failing one
        size_t failures;              // reports the dialog turns into an error
        std::vector<std::string> requests;  // "VERB path" the server received
    };
    const std::wstring good = server.Url("/good.htm");
    const std::vector<Row> rows = {
        {"200", Kind::Plain, good, L"", {200}, {false}, 0, {"POST /good.htm"}},
        // A refused POST is asked again with a GET, whose answer alone is reported.
        {"404", Kind::Plain, server.Url("/missing.htm"), L"", {404}, {false}, 1,
         {"POST /missing.htm", "GET /missing.htm"}},
        {"500", Kind::Plain, server.Url("/broken.htm"), L"", {500}, {false}, 1, {"POST /broken.htm", "GET /broken.htm"}},
        {"405", Kind::Plain, server.Url("/nopost.htm"), L"", {405}, {false}, 1, {"POST /nopost.htm"}},
        {"408", Kind::Plain, server.Url("/timeout.htm"), L"", {408}, {false}, 1, {"POST /timeout.htm"}},
        {"302 to a good page", Kind::Plain, server.Url("/moved.htm"), L"", {200}, {false}, 0,
         {"POST /moved.htm", "GET /good.htm"}},
        {"refused", Kind::Plain, refusedUrl, L"", {}, {true}, 1, {}},
        {"slow 404 superseded by a good page", Kind::Superseded, server.Url("/slow404.htm"), good, {200}, {false}, 0,
         {"POST /slow404.htm", "POST /good.htm"}},
        {"reset while a slow probe runs", Kind::ResetWhileRunning, server.Url("/slow404.htm"), L"", {}, {}, 0,
         {"POST /slow404.htm"}},
        {"404 whose owner restarts the check", Kind::RestartFromOwner, server.Url("/missing.htm"), good, {404, 200},
         {false}, 1, {"POST /missing.htm", "GET /missing.htm", "POST /good.htm"}},
        {"res: of an existing page", Kind::Plain, ResourceUrl(L"check.htm"), L"", {}, {false}, 0, {}},
        {"res: of a missing page", Kind::Plain, missingResource, L"", {}, {true}, 1, {}},
    };

    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << " (" << row.name << ")");
        const size_t requestsBefore = server.Requests().size();
        const size_t answeredBefore = server.Answered();
        {
            RecordingChecker checker;
            bool restarted = false;
            if (row.kind == Kind::RestartFromOwner) {
                checker.onStatus = [&](const Status& status) {
                    if (restarted || status.code != UrlCheckStatusResponse) return;
                    restarted = true;
                    EXPECT_EQ(checker.StartUrlCheck(row.next.c_str(), 1, nullptr), S_OK);
                };
            }
            ASSERT_EQ(checker.StartUrlCheck(row.address.c_str(), 1, nullptr), S_OK);
            ASSERT_NE(checker.Callback(), nullptr);
            EXPECT_EQ(checker.Failures(), 0u) << "a failure arrives later, through the request's end";
            if (row.kind == Kind::Superseded) {
                // The old request is under way at the server before the new one starts.
                ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() > requestsBefore; }, 5000));
                const size_t reportsOfOld = checker.statuses.size();
                ASSERT_EQ(checker.StartUrlCheck(row.next.c_str(), 1, nullptr), S_OK);
                checker.statuses.erase(checker.statuses.begin(), checker.statuses.begin() + reportsOfOld);
            }
            if (row.kind == Kind::ResetWhileRunning) {
                ASSERT_TRUE(PumpUntil([&] { return server.Requests().size() > requestsBefore; }, 5000));
                checker.statuses.clear();
                EXPECT_EQ(checker.ResetUrlCheck(), S_OK);
                EXPECT_EQ(checker.Callback(), nullptr);
            }
            if (row.kind == Kind::ResetWhileRunning) {
                // Past the server's answer, with time for anything late to arrive.
                ASSERT_TRUE(PumpUntil([&] { return server.Answered() > answeredBefore; }, kSlowMs + 5000));
                PumpUntil([] { return false; }, 500);
            } else {
                ASSERT_TRUE(PumpUntil([&] { return checker.Stopped(); }, 15000));
                if (row.kind == Kind::Superseded) {
                    // The old request's answer comes after the new page's end.
                    ASSERT_TRUE(PumpUntil([&] { return server.Answered() >= answeredBefore + 2; }, kSlowMs + 5000));
                }
                PumpUntil([] { return false; }, 300);
            }
            if (row.kind != Kind::ResetWhileRunning) {
                // The request freed itself at its end: its bind context is
                // gone, and nothing but the checker holds its callback.
                IBindStatusCallback* callback = checker.Callback();
                ASSERT_NE(callback, nullptr);
                auto holders = [callback] {
                    callback->AddRef();
                    return callback->Release();
                };
                EXPECT_TRUE(PumpUntil([&] { return holders() == 1; }, 5000)) << "held " << holders() << " times";
                CComPtr<IBindCtx> bindContext;
                EXPECT_EQ(static_cast<CUrlCheckCallback*>(callback)->GetBindContext(&bindContext), E_NOINTERFACE)
                    << "the bind context is let go at the end";
            }
            EXPECT_EQ(checker.Values(UrlCheckStatusResponse), row.responses) << Dump(checker.statuses);
            const std::vector<LONG> stops = checker.Values(UrlCheckStatusStopped);
            EXPECT_EQ(stops.size(), row.stops.size()) << Dump(checker.statuses);
            for (size_t k = 0; k < stops.size() && k < row.stops.size(); ++k)
                EXPECT_EQ(stops[k] < 0, row.stops[k]) << "end " << k << ": 0x" << std::hex << stops[k];
            EXPECT_EQ(checker.Failures(), row.failures);
            EXPECT_EQ(checker.otherThreadReports, 0u) << "reports arrive on the thread that started the check";
            for (const auto& s : checker.statuses) {
                EXPECT_TRUE(s.code >= 1 && (s.code <= BINDSTATUS_ACCEPTRANGES || s.code == UrlCheckStatusStopped ||
                                            s.code == UrlCheckStatusResponse))
                    << "code " << s.code;
                if (s.code < UrlCheckStatusStopped) {
                    EXPECT_EQ(s.value, 0) << "progress " << s.code;
                }
            }
        }
        // What the server saw: every probe is a POST without a body and
        // without a Content-Type, under the session's user agent; a redirect
        // is followed with a GET, and a refused POST is asked again with one.
        const std::vector<LoopbackRequest> all = server.Requests();
        std::vector<std::string> seen;
        for (size_t k = requestsBefore; k < all.size(); ++k) {
            const LoopbackRequest& r = all[k];
            seen.push_back(r.verb + " " + r.path);
            EXPECT_EQ(r.userAgent, kAgent) << "request " << k;
            EXPECT_EQ(r.bodyLength, 0u) << "request " << k;
            EXPECT_FALSE(r.hasContentType) << "request " << k << ": " << r.contentType;
        }
        EXPECT_EQ(seen, row.requests);
        EXPECT_TRUE(LocksBackAtStart());
    }
}

}  // namespace

TEST_F(UrlCheckerTest, AStartThatFailsLeavesTheCheckerEmpty) {
    const wchar_t* const addresses[] = {L"", L"no scheme at all", L"unknownscheme://127.0.0.1/x"};
    for (size_t i = 0; i < sizeof(addresses) / sizeof(addresses[0]); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        RecordingChecker checker;
        const HRESULT hr = checker.StartUrlCheck(addresses[i], 1, nullptr);
        if (SUCCEEDED(hr)) {
            // urlmon takes the address and fails it later: one failing end.
            ASSERT_TRUE(PumpUntil([&] { return checker.Stopped(); }, 5000));
            EXPECT_EQ(checker.Failures(), 1u) << Dump(checker.statuses);
        } else {
            EXPECT_EQ(checker.Callback(), nullptr);
            PumpUntil([] { return false; }, 200);
            EXPECT_TRUE(checker.statuses.empty()) << Dump(checker.statuses);
        }
    }
    EXPECT_TRUE(LocksBackAtStart());
}

// ---------------------------------------------------------------------------
// The callback's answers to urlmon, called directly.

class UrlCheckCallbackTest : public UrlCheckerTest {
protected:
    CComPtr<IBindStatusCallback> Create(int mode, LPCWSTR postData) {
        CComPtr<IBindStatusCallback> callback;
        EXPECT_EQ(m_checker.CreateCallback(postData, mode, &callback), S_OK);
        return callback;
    }
    static CComQIPtr<IHttpNegotiate> Negotiate(IBindStatusCallback* callback) {
        return CComQIPtr<IHttpNegotiate>(callback);
    }
    RecordingChecker m_checker;
};

TEST_F(UrlCheckCallbackTest, CreationAndIdentity) {
    EXPECT_EQ(m_checker.CreateCallback(nullptr, 1, nullptr), E_POINTER);
    CComPtr<IBindStatusCallback> callback = Create(1, nullptr);
    ASSERT_NE(callback, nullptr);
    EXPECT_EQ(Module().GetLockCount(), m_locksAtStart + 1) << "one COM object, one lock";
    CComPtr<IUnknown> identity, fromNegotiate;
    ASSERT_EQ(callback->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    CComQIPtr<IHttpNegotiate> negotiate(callback);
    ASSERT_NE(negotiate, nullptr);
    EXPECT_EQ(static_cast<IUnknown*>(negotiate.p), identity.p) << "IHttpNegotiate is the identity";
    CComPtr<IHttpNegotiate2> second;
    EXPECT_EQ(callback->QueryInterface(IID_IHttpNegotiate2, reinterpret_cast<void**>(&second)), E_NOINTERFACE);
    LONG priority = 0;
    EXPECT_EQ(callback->GetPriority(&priority), E_NOTIMPL);
    EXPECT_EQ(callback->OnLowResource(0), E_NOTIMPL);
    EXPECT_EQ(callback->OnObjectAvailable(IID_IUnknown, nullptr), E_NOTIMPL);

    // A callback created alone reports to nobody.
    CComPtr<IBindStatusCallback> alone;
    ASSERT_EQ(CUrlCheckCallback::CreateInstance(0, nullptr, &alone), S_OK);
    EXPECT_EQ(alone->OnProgress(0, 0, BINDSTATUS_CONNECTING, L"x"), S_OK);
    EXPECT_EQ(alone->OnStopBinding(E_FAIL, nullptr), S_OK);
    EXPECT_TRUE(m_checker.statuses.empty());

    // A callback released by everyone leaves the checker safe to reset.
    callback.Release();
    negotiate.Release();
    identity.Release();
    alone.Release();
    EXPECT_EQ(m_checker.ResetUrlCheck(), S_OK);
    EXPECT_EQ(Module().GetLockCount(), m_locksAtStart);
}

TEST_F(UrlCheckCallbackTest, BindInfoAndHeaders) {
    struct Row {
        int mode;
        LPCWSTR postData;
        bool redirectFirst;
        DWORD verb;               // asked for in GetBindInfo
        DWORD postBytes;          // 0: no post data handed over
        bool contentType;         // BeginningTransaction adds the form type
    };
    const Row rows[] = {
        {1, nullptr, false, BINDVERB_POST, 0, false},   // the dialog's probe
        {1, L"", false, BINDVERB_POST, 0, false},
        {1, L"a=1&b=2", false, BINDVERB_POST, 14, true},
        {1, L"a=1&b=2", true, BINDVERB_GET, 0, false},  // a redirect turns the post into a get
        {0, nullptr, false, BINDVERB_GET, 0, false},
        {0, L"a=1", false, BINDVERB_GET, 0, false},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i);
        CComPtr<IBindStatusCallback> callback = Create(row.mode, row.postData);
        ASSERT_NE(callback, nullptr);
        if (row.redirectFirst) {
            EXPECT_EQ(callback->OnProgress(0, 0, BINDSTATUS_REDIRECTING, L"http://127.0.0.1/next"), S_OK);
        }
        DWORD flags = 0xdeadbeef;
        BINDINFO info;
        memset(&info, 0xcc, sizeof(info));
        info.cbSize = sizeof(info);
        info.dwOptions = 0x1234;  // left as the caller prepared it
        ASSERT_EQ(callback->GetBindInfo(&flags, &info), S_OK);
        EXPECT_EQ(flags, static_cast<DWORD>(BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE | BINDF_GETNEWESTVERSION |
                                            BINDF_NOWRITECACHE | BINDF_PULLDATA));
        EXPECT_EQ(info.cbSize, sizeof(BINDINFO));
        EXPECT_EQ(info.szExtraInfo, nullptr);
        EXPECT_EQ(info.grfBindInfoF, 0u);
        EXPECT_EQ(info.dwBindVerb, row.verb);
        EXPECT_EQ(info.szCustomVerb, nullptr);
        EXPECT_EQ(info.dwOptions, 0x1234u);
        if (row.postBytes) {
            EXPECT_EQ(info.stgmedData.tymed, static_cast<DWORD>(TYMED_HGLOBAL));
            EXPECT_EQ(info.cbstgmedData, row.postBytes);
            ASSERT_NE(info.stgmedData.hGlobal, nullptr);
            EXPECT_EQ(memcmp(info.stgmedData.hGlobal, row.postData, row.postBytes + sizeof(wchar_t)), 0);
            CComPtr<IUnknown> identity;
            callback->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
            EXPECT_TRUE(CComPtr<IUnknown>(info.stgmedData.pUnkForRelease).IsEqualObject(identity));
            const LONG locks = Module().GetLockCount();
            ReleaseStgMedium(&info.stgmedData);  // gives back the callback's reference, not the memory
            EXPECT_EQ(Module().GetLockCount(), locks);
        } else {
            EXPECT_EQ(info.stgmedData.tymed, static_cast<DWORD>(TYMED_NULL));
            EXPECT_EQ(info.stgmedData.hGlobal, nullptr);
            EXPECT_EQ(info.stgmedData.pUnkForRelease, nullptr);
        }
        CComQIPtr<IHttpNegotiate> negotiate = Negotiate(callback);
        ASSERT_NE(negotiate, nullptr);
        EXPECT_EQ(negotiate->BeginningTransaction(L"http://127.0.0.1/", L"", 0, nullptr), E_POINTER);
        LPWSTR headers = DEADBEEF_PTR(LPWSTR);
        EXPECT_EQ(negotiate->BeginningTransaction(L"http://127.0.0.1/", L"", 0, &headers), S_OK);
        if (row.contentType) {
            ASSERT_NE(headers, nullptr);
            EXPECT_STREQ(headers, L"Content-Type: application/x-www-form-urlencoded\r\n");
        } else {
            EXPECT_EQ(headers, nullptr);
        }
        CoTaskMemFree(headers);
        LPWSTR more = DEADBEEF_PTR(LPWSTR);
        EXPECT_EQ(negotiate->OnResponse(200, L"HTTP/1.1 200 OK\r\n", nullptr, nullptr), E_POINTER);
        EXPECT_EQ(negotiate->OnResponse(200, L"HTTP/1.1 200 OK\r\n", nullptr, &more), S_OK);
        EXPECT_EQ(more, nullptr);
    }
    m_checker.ResetUrlCheck();
    EXPECT_TRUE(LocksBackAtStart());
}

// What reaches the owner from a sequence of urlmon's calls: a failed request
// is one failure, an end is reported once, and nothing arrives after a reset.
TEST_F(UrlCheckCallbackTest, ReportsOfOneRequest) {
    enum Step { Response, Stop, Progress, Reset };
    struct Call {
        Step step;
        LONG value;  // HTTP status, end result or status code
    };
    struct Row {
        std::vector<Call> calls;
        std::vector<std::pair<ULONG, LONG>> reports;
    };
    const LONG kFailure = static_cast<LONG>(INET_E_DOWNLOAD_FAILURE);
    const LONG kSecurity = static_cast<LONG>(INET_E_SECURITY_PROBLEM);
    std::vector<Row> rows = {
        {{{Response, 200}, {Stop, S_OK}}, {{127, 200}, {126, S_OK}}},
        {{{Response, 404}, {Stop, kFailure}}, {{127, 404}}},
        {{{Response, 404}, {Stop, S_OK}}, {{127, 404}, {126, S_OK}}},
        {{{Response, 405}, {Stop, kFailure}}, {{127, 405}}},
        {{{Response, 200}, {Stop, kFailure}}, {{127, 200}, {126, kFailure}}},
        {{{Response, 302}, {Progress, BINDSTATUS_REDIRECTING}, {Response, 200}, {Stop, S_OK}},
         {{127, 302}, {3, 0}, {127, 200}, {126, S_OK}}},
        {{{Stop, kSecurity}, {Stop, kFailure}}, {{126, kSecurity}}},
        {{{Progress, BINDSTATUS_CONNECTING}, {Reset, 0}, {Response, 404}, {Stop, kFailure}},
         {{BINDSTATUS_CONNECTING, 0}}},
    };
    // Redirects without end: one more than the bound ends the request as a
    // failure, reported once; urlmon's own end of it is not reported again.
    Row loop;
    for (ULONG k = 0; k <= kMaxUrlCheckRedirects; ++k) {
        loop.calls.push_back({Progress, BINDSTATUS_REDIRECTING});
        loop.reports.emplace_back(BINDSTATUS_REDIRECTING, 0);
    }
    loop.calls.push_back({Stop, E_ABORT});
    loop.reports.emplace_back(126, static_cast<LONG>(INET_E_REDIRECT_FAILED));
    rows.push_back(loop);
    // Just within the bound, the request goes on.
    loop.calls.erase(loop.calls.begin());
    loop.reports.erase(loop.reports.begin());
    loop.calls.back() = {Stop, S_OK};
    loop.reports.back() = {126, S_OK};
    rows.push_back(loop);
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i);
        m_checker.statuses.clear();
        CComPtr<IBindStatusCallback> callback = Create(1, nullptr);
        ASSERT_NE(callback, nullptr);
        CComQIPtr<IHttpNegotiate> negotiate = Negotiate(callback);
        for (const Call& call : rows[i].calls) {
            LPWSTR more = nullptr;
            switch (call.step) {
            case Response:
                EXPECT_EQ(negotiate->OnResponse(static_cast<DWORD>(call.value), L"headers", nullptr, &more), S_OK);
                break;
            case Stop:
                EXPECT_EQ(callback->OnStopBinding(call.value, L"error text"), S_OK);
                break;
            case Progress:
                EXPECT_EQ(callback->OnProgress(0, 0, static_cast<ULONG>(call.value), L"status text"), S_OK);
                break;
            case Reset:
                EXPECT_EQ(m_checker.ResetUrlCheck(), S_OK);
                break;
            }
        }
        std::vector<std::pair<ULONG, LONG>> reports;
        for (const auto& s : m_checker.statuses) reports.emplace_back(s.code, s.value);
        EXPECT_EQ(reports, rows[i].reports) << Dump(m_checker.statuses);
        for (const auto& s : m_checker.statuses) {
            const wchar_t* expected = s.code == 127 ? L"headers" : s.code == 126 ? L"error text" : L"status text";
            if (s.code == 126 && s.value == static_cast<LONG>(INET_E_REDIRECT_FAILED)) expected = L"";  // the check's own end
            EXPECT_EQ(s.text, expected) << "code " << s.code;
        }
    }
    m_checker.ResetUrlCheck();
    EXPECT_TRUE(LocksBackAtStart());
}
