// The dialog's URL check against a server that misbehaves: a reset before or
// in the middle of the answer, a body that never ends, a status line that is
// no HTTP, huge headers, a redirect to itself, silence after the request or
// in the TLS handshake, a POST refused where a GET is served. Each load ends
// within a bounded time with exactly one NavigateError where the failure is
// certain and none for an answer that began well, and leaves nothing behind:
// no COM object, no control object, no kernel handle that grows from one
// round to the next.
// winsock2 before windows.h.
#include "MisbehavingServer.h"

#include "DialogFixture.h"

#include <functional>
#include <string>
#include <vector>

using namespace dialog_fixture;

namespace {

struct Status {
    ULONG code;
    LONG value;
};

// The recording dialog, also keeping what its URL check reports.
class ProbeDialog : public RecordingDialog {
public:
    std::vector<Status> statuses;
    void OnUrlCheckStatus(ULONG code, LONG value, LPCWSTR text) override {
        statuses.push_back({code, value});
        RecordingDialog::OnUrlCheckStatus(code, value, text);
    }
    size_t Count(ULONG code) const {
        size_t count = 0;
        for (const Status& s : statuses)
            if (s.code == code) ++count;
        return count;
    }
    bool Has(ULONG code) const { return Count(code) != 0; }
    std::vector<LONG> Values(ULONG code) const {
        std::vector<LONG> values;
        for (const Status& s : statuses)
            if (s.code == code) values.push_back(s.value);
        return values;
    }
    std::string Dump() const {
        std::string out;
        for (const Status& s : statuses) {
            char line[48];
            snprintf(line, sizeof(line), " %lu:0x%lx", static_cast<unsigned long>(s.code), static_cast<unsigned long>(s.value));
            out += line;
        }
        return out;
    }
};

class ProbeFaultsTest : public DialogTest {
protected:
    // Runs `round` `rounds` times; after each, waits for the module's lock
    // count to come back to `locksAtStart`, and at the end expects the
    // kernel handles to have grown by no more than `handleSlack` after the
    // first round. A fatal failure ends the rounds. The network library's
    // worker threads end a while after the request they served, later on a
    // busy machine: the last count is waited for (a leak stays, a thread on
    // its way out does not).
    static void RepeatLeavingNothing(int rounds, LONG locksAtStart, LONG handleSlack,
                                     const std::function<void(int round)>& round) {
        LONG handlesAfterFirstRound = -1, handles = -1;
        for (int r = 0; r < rounds; ++r) {
            round(r);
            if (HasFatalFailure()) return;
            EXPECT_TRUE(testing_support::PumpUntil(
                [&] { return testing_support::Module().GetLockCount() == locksAtStart; }, 10000))
                << "round " << r << ": module lock count " << testing_support::Module().GetLockCount()
                << ", at start " << locksAtStart;
            Pump(200);
            handles = testing_support::ProcessHandles();
            if (r == 0) handlesAfterFirstRound = handles;
        }
        ASSERT_GT(handlesAfterFirstRound, 0) << "the handle table can be read";
        testing_support::PumpUntil(
            [&] { return (handles = testing_support::ProcessHandles()) <= handlesAfterFirstRound + handleSlack; },
            10000);
        EXPECT_LE(handles, handlesAfterFirstRound + handleSlack)
            << "kernel handles grew from " << handlesAfterFirstRound << " to " << handles << " over " << rounds - 1
            << " further rounds";
    }
};

TEST_F(ProbeFaultsTest, EachFaultEndsInItsNavigateErrorsAndLeavesNothing) {
    struct Row {
        const char* name;
        ServerFault fault;
        bool endless;         // the body never ends: the check is still under way when the window goes
        size_t errorsAtLeast; // NavigateError events
        size_t errorsAtMost;
        LONG status;          // not 0: the one NavigateError's status
        LONG answer;          // the HTTP status the check reports, once; 0: none
    };
    // The reset in the middle of a good answer may or may not show as the
    // check's end (the check never reads the body): at most one error. The
    // network library reads a first line that is no status line as an
    // HTTP/1.0 200 answer without headers, and takes a megabyte of headers:
    // to the check both are good answers.
    const Row rows[] = {
        {"reset before the answer", ServerFault::ResetBeforeAnswer, false, 1, 1, 0, 0},
        {"reset in the middle of the answer", ServerFault::ResetMidResponse, false, 0, 1, 0, 200},
        {"endless slow body", ServerFault::EndlessSlowBody, true, 0, 0, 0, 200},
        {"garbage status line", ServerFault::GarbageStatusLine, false, 0, 0, 0, 200},
        {"huge headers", ServerFault::HugeHeaders, false, 0, 0, 0, 200},
        {"redirect loop", ServerFault::RedirectLoop, false, 1, 1, static_cast<LONG>(INET_E_REDIRECT_FAILED), 0},
    };
    constexpr int kRounds = 3;
    constexpr DWORD kBoundMs = 20000;
    // Handles that a round may add once (caches of the network library);
    // growth beyond this from round to round is a leak.
    constexpr LONG kHandleSlack = 4;
    const LONG locksAtStart = testing_support::Module().GetLockCount();

    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << " (" << row.name << ")");
        RepeatLeavingNothing(kRounds, locksAtStart, kHandleSlack, [&](int round) {
            LoopbackServer server(MisbehavingResponder(row.fault), 60000);
            ASSERT_TRUE(server.Started());
            ProbeDialog dialog;
            ASSERT_TRUE(Open(dialog));
            const ULONGLONG started = ::GetTickCount64();
            ASSERT_EQ(S_OK, dialog.Navigate(server.Url("/page.htm").c_str()));
            const bool settled = testing_support::PumpUntil(
                [&] {
                    if (dialog.Has(UrlCheckStatusStopped)) return true;
                    // The check never reads the body, so the end of a body
                    // (or a reset within it) may never show: an answer
                    // that came, with time for a failure to follow, is
                    // the check's outcome too.
                    return dialog.Has(UrlCheckStatusResponse) && ::GetTickCount64() - started > 1500;
                },
                kBoundMs);
            EXPECT_TRUE(settled) << "round " << round << ": the check neither ended nor was answered within "
                                 << kBoundMs << " ms;" << dialog.Dump();
            Pump(300);  // reports that come late
            EXPECT_GE(dialog.errors.size(), row.errorsAtLeast) << "round " << round << ":" << dialog.Dump();
            EXPECT_LE(dialog.errors.size(), row.errorsAtMost) << "round " << round << ":" << dialog.Dump();
            if (row.status && !dialog.errors.empty()) {
                EXPECT_EQ(dialog.errors[0].status, row.status) << "round " << round;
            }
            const std::vector<LONG> answers = dialog.Values(UrlCheckStatusResponse);
            EXPECT_EQ(answers, row.answer ? std::vector<LONG>{row.answer} : std::vector<LONG>{})
                << "round " << round << ":" << dialog.Dump();
            if (row.errorsAtLeast == row.errorsAtMost && !row.endless) {
                // A certain outcome: the check ended, once, as it should.
                ASSERT_EQ(dialog.Count(UrlCheckStatusStopped), 1u) << "round " << round << ":" << dialog.Dump();
                EXPECT_EQ(dialog.Values(UrlCheckStatusStopped)[0] < 0, row.errorsAtLeast > 0 && !row.answer)
                    << "round " << round << ":" << dialog.Dump();
            }
            if (row.endless) {
                EXPECT_FALSE(dialog.Has(UrlCheckStatusStopped)) << "round " << round << ":" << dialog.Dump();
            }
            if (row.fault == ServerFault::RedirectLoop) {
                // The check's own redirects (the control's page load
                // follows its own, and is no part of the check).
                EXPECT_EQ(dialog.Count(BINDSTATUS_REDIRECTING), kMaxUrlCheckRedirects + 1) << "round " << round;
            }
            // The window goes while an endless answer still flows; the
            // server stops after it.
            dialog.DestroyWindow();
            server.Stop();
        });
        if (HasFatalFailure()) return;
    }
}


// A server that accepts and never answers, after the request (http) or in the
// TLS handshake (https): the check gives up at its time bound, not before,
// with exactly one NavigateError, and leaves nothing behind.
TEST_F(ProbeFaultsTest, ASilentServerEndsInOneNavigateErrorAtTheTimeBound) {
    const wchar_t* const schemes[] = {L"http", L"https"};
    constexpr DWORD kLimitMs = 2500;
    // Past the bound: the timer's own lateness and the report's way.
    constexpr DWORD kSlackMs = 5000;
    constexpr int kRounds = 3;
    constexpr LONG kHandleSlack = 4;
    const LONG locksAtStart = testing_support::Module().GetLockCount();
    // The control's own load of the page waits on the same silent server:
    // bounded as the check is, its fetch threads are gone before the handles
    // of a round are counted, and what is counted is the check's.
    const auto& control = testing_support::HtmlView();
    ASSERT_NE(control.setFetchLimit, nullptr);
    struct FetchLimitScope {
        explicit FetchLimitScope(const testing_support::HtmlViewExports& c, DWORD ms) : c(c) { c.setFetchLimit(ms); }
        ~FetchLimitScope() { c.setFetchLimit(0); }
        const testing_support::HtmlViewExports& c;
    } fetchLimit(control, kLimitMs);
    for (size_t i = 0; i < sizeof(schemes) / sizeof(schemes[0]); ++i) {
        SCOPED_TRACE(testing::Message() << "row " << i << " (" << testing_support::Narrow(schemes[i]) << ")");
        RepeatLeavingNothing(kRounds, locksAtStart, kHandleSlack, [&](int round) {
            SilentListener server(60000);
            ASSERT_TRUE(server.Started());
            ProbeDialog dialog;
            dialog.SetUrlCheckTimeLimit(kLimitMs);
            ASSERT_TRUE(Open(dialog));
            const std::wstring address = server.Url(schemes[i], "/page.htm");
            const ULONGLONG started = ::GetTickCount64();
            ASSERT_EQ(S_OK, dialog.Navigate(address.c_str()));
            const bool ended = testing_support::PumpUntil([&] { return !dialog.errors.empty(); },
                                                          kLimitMs + kSlackMs);
            const ULONGLONG elapsed = ::GetTickCount64() - started;
            ASSERT_TRUE(ended) << "round " << round << ": no NavigateError within " << kLimitMs + kSlackMs
                               << " ms;" << dialog.Dump();
            EXPECT_GE(elapsed + 100, kLimitMs) << "round " << round << ": the error came before the bound";
            EXPECT_GE(server.Accepted(), 1u) << "round " << round << ": the check reached the server";
            EXPECT_GE(server.Received(), 1u) << "round " << round << ": the server heard the client first";
            Pump(1000);  // nothing more of this check
            ASSERT_EQ(dialog.errors.size(), 1u) << "round " << round << ":" << dialog.Dump();
            EXPECT_EQ(dialog.errors[0].status, static_cast<LONG>(INET_E_CONNECTION_TIMEOUT)) << "round " << round;
            EXPECT_EQ(testing_support::Narrow(dialog.errors[0].url), testing_support::Narrow(address))
                << "round " << round;
            EXPECT_EQ(dialog.Count(UrlCheckStatusStopped), 1u) << "round " << round << ":" << dialog.Dump();
            EXPECT_FALSE(dialog.HasUrlCheck()) << "round " << round << ": the check let go of its request";
            dialog.DestroyWindow();
            server.Stop();
        });
        if (HasFatalFailure()) return;
    }
}

// A POST that the server refuses is asked once more with a GET, whose answer
// decides: a page served to a GET shows without an error, a page the GET
// fails too gets exactly one NavigateError. The server sees one POST, and
// one GET of the check's beside the page's own load.
TEST_F(ProbeFaultsTest, ARefusedPostIsConfirmedWithOneGet) {
    struct Row {
        int postStatus;
        int getStatus;
        size_t errors;       // NavigateError events
        size_t checkGets;    // GETs of the check (the page's own load is one more)
    };
    const Row rows[] = {
        {404, 200, 0, 1}, {403, 200, 0, 1}, {411, 200, 0, 1}, {501, 200, 0, 1},
        {404, 404, 1, 1}, {500, 500, 1, 1},
        // Nothing to confirm: a good answer, and the refused method that
        // raises nothing anyway.
        {200, 404, 0, 0}, {405, 200, 0, 0},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << " (POST " << row.postStatus << ", GET " << row.getStatus
                                        << ")");
        LoopbackServer server(VerbResponder(row.postStatus, row.getStatus), 60000);
        ASSERT_TRUE(server.Started());
        ProbeDialog dialog;
        ASSERT_TRUE(Open(dialog));
        const std::wstring address = server.Url("/page.htm");
        ASSERT_EQ(S_OK, dialog.Navigate(address.c_str()));
        // The check's end, and the page's own load.
        ASSERT_TRUE(testing_support::PumpUntil([&] { return dialog.Has(UrlCheckStatusStopped); }, 15000))
            << dialog.Dump();
        ASSERT_TRUE(WaitForDocuments(dialog)) << "row " << i;
        const size_t expectedRequests = 1 + row.checkGets + 1;
        ASSERT_TRUE(testing_support::PumpUntil([&] { return server.Answered() >= expectedRequests; }, 15000))
            << "row " << i << ": " << server.Answered() << " answered";
        Pump(500);  // nothing more of this check
        ASSERT_EQ(dialog.errors.size(), row.errors) << "row " << i << ":" << dialog.Dump();
        if (row.errors) {
            EXPECT_EQ(dialog.errors[0].status, row.getStatus) << "row " << i << ": the GET's answer decides";
            EXPECT_EQ(testing_support::Narrow(dialog.errors[0].url), testing_support::Narrow(address)) << "row " << i;
        }
        // Only the deciding answer reaches the dialog.
        const std::vector<LONG> expectedResponses = {row.checkGets ? row.getStatus : row.postStatus};
        std::vector<LONG> responses;
        for (const Status& s : dialog.statuses)
            if (s.code == UrlCheckStatusResponse) responses.push_back(s.value);
        EXPECT_EQ(responses, expectedResponses) << "row " << i << ":" << dialog.Dump();
        size_t posts = 0, gets = 0;
        const std::vector<LoopbackRequest> requests = server.Requests();
        for (const LoopbackRequest& r : requests) {
            EXPECT_EQ(r.path, "/page.htm") << "row " << i;
            if (r.verb == "POST") ++posts;
            else if (r.verb == "GET") ++gets;
            else ADD_FAILURE() << "row " << i << ": " << r.verb;
        }
        EXPECT_EQ(posts, 1u) << "row " << i;
        EXPECT_EQ(gets, row.checkGets + 1) << "row " << i;
        if (!requests.empty() && row.checkGets) {
            // The check's GET follows its POST's answer: the POST comes first
            // of the check's requests (the page's own load may come before it).
            size_t firstPost = requests.size(), lastGet = 0;
            for (size_t k = 0; k < requests.size(); ++k) {
                if (requests[k].verb == "POST" && firstPost == requests.size()) firstPost = k;
                if (requests[k].verb == "GET") lastGet = k;
            }
            EXPECT_LT(firstPost, lastGet) << "row " << i;
        }
        dialog.DestroyWindow();
        server.Stop();
    }
}


// A protocol of the test's own that fails every request inside its start:
// urlmon has the failure before the check's bind returns.
class FailAtOnceProtocol final : public IInternetProtocol, public IClassFactory {
public:
    static constexpr const wchar_t* kScheme = L"velmorafailnow";
    explicit FailAtOnceProtocol(bool factory) : m_factory(factory) {}

    // IUnknown: the protocol and its factory are separate objects of one class.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown) *out = m_factory ? static_cast<IUnknown*>(static_cast<IClassFactory*>(this))
                                                  : static_cast<IUnknown*>(static_cast<IInternetProtocol*>(this));
        else if (m_factory && iid == IID_IClassFactory) *out = static_cast<IClassFactory*>(this);
        else if (!m_factory && (iid == IID_IInternetProtocol || iid == IID_IInternetProtocolRoot))
            *out = static_cast<IInternetProtocol*>(this);
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG left = InterlockedDecrement(&m_references);
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // IClassFactory
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        FailAtOnceProtocol* protocol = new FailAtOnceProtocol(false);
        const HRESULT hr = protocol->QueryInterface(iid, out);
        protocol->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

    // IInternetProtocolRoot
    STDMETHODIMP Start(LPCWSTR, IInternetProtocolSink* sink, IInternetBindInfo*, DWORD, HANDLE_PTR) override {
        if (!sink) return E_INVALIDARG;
        sink->ReportResult(INET_E_CANNOT_CONNECT, 0, nullptr);
        return S_OK;
    }
    STDMETHODIMP Continue(PROTOCOLDATA*) override { return S_OK; }
    STDMETHODIMP Abort(HRESULT, DWORD) override { return S_OK; }
    STDMETHODIMP Terminate(DWORD) override { return S_OK; }
    STDMETHODIMP Suspend() override { return E_NOTIMPL; }
    STDMETHODIMP Resume() override { return E_NOTIMPL; }
    // IInternetProtocol
    STDMETHODIMP Read(void*, ULONG, ULONG* read) override {
        if (read) *read = 0;
        return S_FALSE;
    }
    STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    STDMETHODIMP LockRequest(DWORD) override { return S_OK; }
    STDMETHODIMP UnlockRequest() override { return S_OK; }

private:
    ~FailAtOnceProtocol() = default;
    const bool m_factory;
    LONG m_references = 1;
};

// {6B0E93D1-5C2A-4F7E-8D14-2A9C7E3B5F60}
const CLSID kFailAtOnceProtocolClass = {0x6B0E93D1, 0x5C2A, 0x4F7E, {0x8D, 0x14, 0x2A, 0x9C, 0x7E, 0x3B, 0x5F, 0x60}};

// The protocol, known to this process's urlmon for a scope.
class ScopedFailAtOnceProtocol {
public:
    ScopedFailAtOnceProtocol() {
        if (FAILED(::CoInternetGetSession(0, &m_session, 0))) return;
        m_factory = new FailAtOnceProtocol(true);
        m_registered = SUCCEEDED(m_session->RegisterNameSpace(m_factory, kFailAtOnceProtocolClass,
                                                              FailAtOnceProtocol::kScheme, 0, nullptr, 0));
    }
    ~ScopedFailAtOnceProtocol() {
        if (m_registered) m_session->UnregisterNameSpace(m_factory, FailAtOnceProtocol::kScheme);
        if (m_factory) m_factory->Release();
    }
    bool Registered() const { return m_registered; }

private:
    CComPtr<IInternetSession> m_session;
    IClassFactory* m_factory = nullptr;
    bool m_registered = false;
};

// A dialog that shows an error page of its own on NavigateError, as the
// program's dialogs do.
class ErrorPageDialog : public ProbeDialog {
public:
    std::wstring errorPage;

protected:
    BOOL OnNavigateErrorShowPage(IDispatch* browser, VARIANT* url, VARIANT* frame, VARIANT* status,
                                 VARIANT_BOOL* cancel) {
        OnNavigateError(browser, url, frame, status, cancel);
        Navigate(errorPage.c_str());
        return TRUE;
    }
    DECLARE_EVENTSINK_MAP()
};

BEGIN_EVENTSINK_MAP(ErrorPageDialog, ProbeDialog)
    ON_EVENT(ErrorPageDialog, HtmlViewControlId, kDispidNavigateError, OnNavigateErrorShowPage,
             VTS_DISPATCH VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PBOOL)
END_EVENTSINK_MAP()

// A check that fails while it starts reports after the dialog's navigation
// has begun, so the error page it leads to is the page that stays.
TEST_F(ProbeFaultsTest, ACheckThatFailsAtOnceEndsOnTheErrorPage) {
    ScopedFailAtOnceProtocol protocol;
    ASSERT_TRUE(protocol.Registered());
    LoopbackServer server(std::map<std::string, std::string>{{"/error.htm", "<html><body>error</body></html>"}},
                          60000);
    ASSERT_TRUE(server.Started());
    ErrorPageDialog dialog;
    dialog.callBaseHooks = true;
    dialog.errorPage = server.Url("/error.htm");
    ASSERT_TRUE(Open(dialog));
    const std::wstring failing = std::wstring(FailAtOnceProtocol::kScheme) + L"://127.0.0.1/page.htm";
    ASSERT_EQ(S_OK, dialog.Navigate(failing.c_str()));
    // The case at hand: the failure is known before Navigate returns (the
    // view itself loads later, from the message loop).
    ASSERT_EQ(dialog.errors.size(), 1u) << dialog.Dump();
    EXPECT_EQ(dialog.CountHooks("before"), 0u);
    // The error page loads; then time for anything that would overtake it.
    ASSERT_TRUE(testing_support::PumpUntil([&] { return server.AnsweredPath("/error.htm"); }, 15000));
    Pump(1500);
    ASSERT_EQ(dialog.errors.size(), 1u) << dialog.Dump();
    EXPECT_EQ(testing_support::Narrow(dialog.errors[0].url), testing_support::Narrow(failing));
    EXPECT_EQ(dialog.errors[0].status, static_cast<LONG>(INET_E_CANNOT_CONNECT));
    std::wstring lastBefore, lastDocument;
    for (const HookCall& call : dialog.hooks) {
        if (call.hook == "before") lastBefore = call.address;
        if (call.hook == "document") lastDocument = call.address;
    }
    EXPECT_EQ(testing_support::Narrow(lastBefore), testing_support::Narrow(dialog.errorPage))
        << "no navigation after the error page's";
    EXPECT_EQ(testing_support::Narrow(lastDocument), testing_support::Narrow(dialog.errorPage));
    EXPECT_EQ(testing_support::Narrow(dialog.m_lastNavigateUrl.GetString()), testing_support::Narrow(dialog.errorPage));
    dialog.DestroyWindow();
    server.Stop();
}

}  // namespace
