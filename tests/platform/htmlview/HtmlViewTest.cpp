// Tests of the HTML view control stand-in, driven the way the dialog host and
// the adapters drive it: window messages, notifications, and calls through
// table positions by number.
#include "LoopbackServer.h"  // first: its socket header goes before the system's
#include "LinearScaling.h"
#include "PrintedClient.h"

#include "TestSupport.h"
#include "ControlHost.h"
#include "GdiObjects.h"
#include "StackDoubles.h"
#include "HtmlViewExports.h"
#include "HtmlViewControl.h"
#include "base/Owners.h"
#include "base/TargetPlatform.h"

#include <dispex.h>
#include <olectl.h>
#include <urlmon.h>
#include <uxtheme.h>
#include <vssym32.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A folder of this process's own under the temporary folder, with the files
// a test writes into it; all of them go with it.
class TempFolder {
public:
    explicit TempFolder(const wchar_t* prefix) {
        wchar_t directory[MAX_PATH];
        GetTempPathW(MAX_PATH, directory);
        m_path = std::wstring(directory) + prefix + std::to_wstring(GetCurrentProcessId());
        m_made = CreateDirectoryW(m_path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
    }
    ~TempFolder() {
        for (const auto& f : m_files) DeleteFileW(f.c_str());
        RemoveDirectoryW(m_path.c_str());
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool Made() const { return m_made; }
    // Writes `bytes` as the file `name` in the folder.
    bool Write(const std::wstring& name, const std::string& bytes) {
        m_files.push_back(Path(name));
        HANDLE file = CreateFileW(m_files.back().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                        written == bytes.size();
        CloseHandle(file);
        return ok;
    }
    // Copies the file `from` into the folder as `name`.
    bool Copy(const std::wstring& from, const std::wstring& name) {
        m_files.push_back(Path(name));
        return CopyFileW(from.c_str(), m_files.back().c_str(), FALSE) != FALSE;
    }
    // The path of `name` in the folder (which need not exist).
    std::wstring Path(const std::wstring& name) const { return m_path + L"\\" + name; }
    // The file address of `name` in the folder (which need not exist).
    std::wstring Url(const wchar_t* name) const {
        std::wstring url = L"file:///" + m_path + L"/" + name;
        for (auto& c : url)
            if (c == L'\\') c = L'/';
        return url;
    }

private:
    std::wstring m_path;
    bool m_made = false;
    std::vector<std::wstring> m_files;
};

using Pages = std::map<std::string, std::string>;

constexpr bool kOlder = TargetPlatform::kLegacyControlLayout;

// Positions as the adapters call them.
constexpr int kBrowserNavigate = 7, kBrowserStop = 9, kBrowserBusy = 10, kBrowserDocument = 41;
constexpr int kDocTitle = 23, kDocUrl = 24, kDocPutBgColor = 25, kDocGetBgColor = 26, kDocPutCookie = 35,
              kDocGetCookie = 36, kDocWrite = 42;
constexpr int kWindowLength = 26, kWindowClearTimeout = 30, kWindowSetTimeout = kOlder ? 42 : 48;
constexpr int kElementPutInnerHtml = kOlder ? 16 : 18, kElementGetInnerHtml = kOlder ? 17 : 19,
              kElementPutInnerText = kOlder ? 18 : 20, kElementGetInnerText = kOlder ? 19 : 21;
constexpr int kCollectionLength = kOlder ? 7 : 15, kCollectionItem = kOlder ? 8 : 16;

using testing_support::CallSlot;
using testing_support::Get;

struct Notification {
    UINT code;
    std::string target;
    LONG busy;
    bool hasDocument;
    std::wstring documentUrl;
};

// The control's test exports, loaded once per process.
const testing_support::HtmlViewExports& Lib() { return testing_support::HtmlView(); }

std::vector<std::wstring> Alerts() {
    std::vector<std::wstring> out;
    for (LONG k = 0; k < Lib().alertCount(); ++k) {
        CComBSTR text;
        Lib().getAlert(k, &text);
        out.push_back(text.m_str ? text.m_str : L"");
    }
    return out;
}

// The host window: records every notification with what the browser
// reported at that moment.
class HostWindow {
public:
    HostWindow()
        : m_window(testing_support::CreateHostWindow(L"HtmlViewTestHost", L"host", Proc, this,
                                                     testing_support::HostPlacement::Hidden)) {}
    ~HostWindow() {
        if (IsWindow(m_window)) DestroyWindow(m_window);
    }
    HWND Window() const { return m_window; }
    IDispatch* browser = nullptr;  // borrowed from the test, for the records
    std::vector<Notification> notifications;
    // Runs inside the notification, after it was recorded.
    std::function<void(const Notification&)> onNotify;
    // Runs when the window handles a posted kHostPing or a timer.
    std::function<void(UINT)> onMessage;
    static constexpr UINT kHostPing = WM_APP + 1;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<HostWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_NOTIFY && self) {
            auto* record = reinterpret_cast<const HtmlViewNotify*>(lParam);
            Notification n = {record->hdr.code, record->target ? record->target : "(null)", -1, false, L""};
            if (self->browser) {
                CallSlot(self->browser, kBrowserBusy, &n.busy);
                CComPtr<IDispatch> document;
                if (SUCCEEDED(CallSlot(self->browser, kBrowserDocument, &document.p)) && document) {
                    n.hasDocument = true;
                    CComBSTR url;
                    CComQIPtr<IHtmlViewDocument> doc(document);
                    if (doc && SUCCEEDED(CallSlot(doc.p, kDocUrl, &url)) && url.m_str) n.documentUrl = url.m_str;
                }
            }
            self->notifications.push_back(n);
            if (self->onNotify) self->onNotify(n);
            return 0;
        }
        if ((message == kHostPing || message == WM_TIMER) && self) {
            if (message == WM_TIMER) KillTimer(window, wParam);
            if (self->onMessage) self->onMessage(message);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    HWND m_window = nullptr;
};

using testing_support::PumpUntil;

class HtmlViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Lib().module, nullptr) << "htmlview.dll beside the test program";
        auto init = Lib().init;
        ASSERT_NE(init, nullptr);
        ASSERT_TRUE(init(GetModuleHandleW(nullptr)));
        Lib().clearRecords();
        m_liveAtStart = Lib().liveObjects();
        m_gdi.reset(new testing_support::GdiObjectCount(Lib().module));
        ASSERT_TRUE(m_gdi->Installed()) << "the control's GDI calls are counted";
        ASSERT_TRUE(IsWindow(m_host.Window()));
        m_view = testing_support::CreateControlView(m_host.Window(),
                                                    WS_VISIBLE | WS_CLIPSIBLINGS | HTMLVIEW_STYLE_NO_SCROLL, m_browser);
        ASSERT_TRUE(IsWindow(m_view));
        ASSERT_NE(GetWindow(m_view, GW_CHILD), nullptr) << "the inner window exists at once";
        ASSERT_NE(m_browser, nullptr);
        m_host.browser = m_browser;
    }
    void TearDown() override {
        m_host.browser = nullptr;
        m_browser.Release();
        if (IsWindow(m_view)) DestroyWindow(m_view);
        // Views a test made of its own in the host go with it.
        if (IsWindow(m_host.Window())) DestroyWindow(m_host.Window());
        EXPECT_EQ(Lib().liveObjects(), m_liveAtStart) << "control objects left alive";
        if (m_gdi) {
            // Images are freed on their fetch threads: the count comes down
            // when the last of them ends.
            EXPECT_EQ(m_gdi->LiveSettles(0), 0u)
                << "GDI objects the control made and did not give back: " << m_gdi->DescribeLive();
            m_gdi.reset();
        }
    }

    bool WaitComplete(size_t count = 1) {
        return PumpUntil([&] {
            size_t done = 0;
            for (const auto& n : m_host.notifications) done += n.code == HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE;
            return done >= count;
        });
    }
    bool WaitCompleteWithin(size_t count, DWORD milliseconds) {
        return PumpUntil(
            [&] {
                size_t done = 0;
                for (const auto& n : m_host.notifications) done += n.code == HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE;
                return done >= count;
            },
            milliseconds);
    }
    HRESULT Navigate(const std::wstring& url) {
        CComBSTR address(url.c_str());
        return CallSlot(m_browser.p, kBrowserNavigate, static_cast<BSTR>(address), 0L, static_cast<BSTR>(nullptr),
                        static_cast<BSTR>(nullptr));
    }
    void Load(const wchar_t* markup, const wchar_t* url = L"http://example.invalid/page") {
        m_host.notifications.clear();
        ASSERT_EQ(Lib().loadMarkup(m_view, url, markup), S_OK);
        ASSERT_TRUE(WaitComplete());
    }
    CComPtr<IHtmlViewDocument> Document() {
        CComPtr<IDispatch> document;
        EXPECT_EQ(CallSlot(m_browser.p, kBrowserDocument, &document.p), S_OK);
        return CComQIPtr<IHtmlViewDocument>(document);
    }
    CComPtr<IDispatch> ElementById(const wchar_t* id) {
        CComVariant all = Get(Document(), L"all");
        CComPtr<IDispatch> element;
        if (all.vt != VT_DISPATCH) return element;
        CComVariant name(id), index;
        CallSlot(all.pdispVal, kCollectionItem, VARIANT(name), VARIANT(index), &element.p);
        return element;
    }
    CComPtr<IDispatchEx> ScriptWindow() {
        CComVariant window = Get(Document(), L"parentWindow");
        return CComQIPtr<IDispatchEx>(window.vt == VT_DISPATCH ? window.pdispVal : nullptr);
    }
    // Runs code the way the system's execScript does: "Function" constructed
    // on the window, then called with the window as `this`.
    HRESULT RunScript(const wchar_t* code) { return RunScriptOn(ScriptWindow(), code); }
    static HRESULT RunScriptOn(IDispatchEx* window, const wchar_t* code) {
        if (!window) return E_FAIL;
        DISPID id = 0;
        CComBSTR name(L"Function");
        HRESULT hr = window->GetDispID(name, fdexNameCaseSensitive, &id);
        if (FAILED(hr)) return hr;
        CComVariant source(code), function;
        DISPPARAMS args = {&source, nullptr, 1, 0};
        hr = window->InvokeEx(id, 0x400, DISPATCH_CONSTRUCT, &args, &function, nullptr, nullptr);
        if (FAILED(hr)) return hr;
        if (function.vt != VT_DISPATCH || !function.pdispVal) return E_UNEXPECTED;
        CComVariant self(static_cast<IDispatch*>(window)), result;
        DISPID thisId = DISPID_THIS;
        DISPPARAMS call = {&self, &thisId, 1, 1};
        return function.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0x400, DISPATCH_METHOD, &call, &result, nullptr,
                                         nullptr);
    }

    HostWindow m_host;
    HWND m_view = nullptr;
    CComPtr<IDispatch> m_browser;
    LONG m_liveAtStart = 0;
    // The GDI objects the control makes during the test: all given back by
    // the time its views are gone.
    std::unique_ptr<testing_support::GdiObjectCount> m_gdi;
};

std::string Narrow(const std::wstring& text) { return testing_support::Narrow(text); }

// ---------------------------------------------------------------------------

TEST_F(HtmlViewTest, PageOverHttpReportsBeforeNavigateThenNavigateCompleteThenDocumentComplete) {
    LoopbackServer server(Pages{{"/page.htm", "<html><head><title>Loop</title></head><body>Hello</body></html>"}});
    ASSERT_TRUE(server.Started());
    const std::wstring url = server.Url("/page.htm");
    ASSERT_EQ(Navigate(url), S_OK);
    EXPECT_TRUE(m_host.notifications.empty()) << "navigation returns before loading";
    LONG busy = 0;
    EXPECT_EQ(CallSlot(m_browser.p, kBrowserBusy, &busy), S_OK);
    EXPECT_NE(busy, 0) << "busy from the start of the navigation";
    ASSERT_TRUE(WaitComplete());

    struct Expected { UINT code; LONG busy; bool hasDocument; bool newDocument; };
    const Expected expected[] = {
        {HTMLVIEW_NOTIFY_BEFORE_NAVIGATE, 1, false, false},
        {HTMLVIEW_NOTIFY_NAVIGATE_COMPLETE, 1, true, true},
        {HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE, 0, true, true},
    };
    ASSERT_EQ(m_host.notifications.size(), 3u);
    const std::string target = Narrow(url);
    for (size_t i = 0; i < 3; ++i) {
        const Notification& n = m_host.notifications[i];
        EXPECT_EQ(n.code, expected[i].code) << "row " << i;
        EXPECT_EQ(n.target, target) << "row " << i;
        EXPECT_EQ(n.busy != 0, expected[i].busy != 0) << "row " << i;
        EXPECT_EQ(n.hasDocument, expected[i].hasDocument) << "row " << i;
        if (expected[i].newDocument) {
            EXPECT_EQ(n.documentUrl, url) << "row " << i;
        }
    }
    CComBSTR title;
    EXPECT_EQ(CallSlot(Document().p, kDocTitle, &title), S_OK);
    EXPECT_STREQ(title.m_str, L"Loop");
}

TEST_F(HtmlViewTest, SessionUserAgentReachesTheServer) {
    LoopbackServer server(Pages{{"/a.htm", "<html><body>a</body></html>"}, {"/b.htm", "<html><body>b</body></html>"}});
    ASSERT_TRUE(server.Started());
    char original[1024] = {};
    DWORD length = 0;
    UrlMkGetSessionOption(URLMON_OPTION_USERAGENT, original, sizeof(original) - 1, &length, 0);
    if (!original[0]) {
        DWORD size = sizeof(original) - 1;
        ObtainUserAgentString(0, original, &size);
    }
    // The session's agent is the process's: it is put back on every way out.
    struct RestoreAgent {
        const char* agent;
        ~RestoreAgent() {
            if (agent[0]) UrlMkSetSessionOption(URLMON_OPTION_USERAGENT, const_cast<char*>(agent),
                                                static_cast<DWORD>(strlen(agent)), 0);
        }
    } restore{original};

    ASSERT_EQ(Navigate(server.Url("/a.htm")), S_OK);
    ASSERT_TRUE(WaitComplete(1));
    const char agent[] = "VelmoraTestAgent/1.0 (loopback)";
    ASSERT_EQ(UrlMkSetSessionOption(URLMON_OPTION_USERAGENT, const_cast<char*>(agent), sizeof(agent) - 1, 0), S_OK);
    ASSERT_EQ(Navigate(server.Url("/b.htm")), S_OK);
    ASSERT_TRUE(WaitComplete(2));

    auto agents = server.UserAgents();
    auto paths = server.Paths();
    ASSERT_EQ(agents.size(), 2u);
    EXPECT_EQ(paths[0], "/a.htm");
    EXPECT_EQ(agents[0], std::string(original)) << "the session's agent before the change";
    EXPECT_EQ(paths[1], "/b.htm");
    EXPECT_EQ(agents[1], agent);
}

TEST_F(HtmlViewTest, FailedFetchStillCompletesWithTheCannotDisplayPage) {
    const RefusedLoopbackPort refused;
    ASSERT_NE(refused.Port(), 0);
    const std::wstring url = refused.Url("/nothing.htm");
    ASSERT_EQ(Navigate(url), S_OK);
    ASSERT_TRUE(WaitComplete());
    const UINT codes[] = {HTMLVIEW_NOTIFY_BEFORE_NAVIGATE, HTMLVIEW_NOTIFY_NAVIGATE_COMPLETE,
                          HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE};
    ASSERT_EQ(m_host.notifications.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m_host.notifications[i].code, codes[i]) << "row " << i;
        EXPECT_EQ(m_host.notifications[i].target, Narrow(url)) << "row " << i;
    }
    CComBSTR docUrl, title;
    EXPECT_EQ(CallSlot(Document().p, kDocUrl, &docUrl), S_OK);
    EXPECT_STREQ(docUrl.m_str, url.c_str()) << "the address stays the one navigated to";
    EXPECT_EQ(CallSlot(Document().p, kDocTitle, &title), S_OK);
    EXPECT_STREQ(title.m_str, L"Cannot display the page");
}

// A redirect to another origin: the page is known by where it came from. The
// before-navigate names the address asked for; navigate-complete,
// document-complete, the document's URL and the page's own script see the
// final one, and a relative script comes from the final page's folder.
TEST_F(HtmlViewTest, ARedirectedPageIsKnownByItsFinalAddress) {
    LoopbackServer target(Pages{
        {"/dir/final.htm", "<html><head><script src=\"s.js\"></script></head><body>"
                           "<script>alert('url ' + document.URL)</script>final</body></html>"},
        {"/dir/s.js", "alert('script of the final site');"}});
    ASSERT_TRUE(target.Started());
    const std::wstring final = target.Url("/dir/final.htm");
    LoopbackRoute moved;
    moved.status = 302;
    moved.headers.push_back("Location: " + Narrow(final));
    LoopbackServer origin(std::map<std::string, LoopbackRoute>{
        {"/start.htm", moved}, {"/s.js", {200, "alert('script of the first site');", {}, 0}}});
    ASSERT_TRUE(origin.Started());
    const std::wstring asked = origin.Url("/start.htm");

    ASSERT_EQ(Navigate(asked), S_OK);
    ASSERT_TRUE(WaitComplete());
    const struct {
        UINT code;
        std::wstring target;
    } rows[] = {
        {HTMLVIEW_NOTIFY_BEFORE_NAVIGATE, asked},
        {HTMLVIEW_NOTIFY_NAVIGATE_COMPLETE, final},
        {HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE, final},
    };
    ASSERT_EQ(m_host.notifications.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Notification& n = m_host.notifications[i];
        EXPECT_EQ(n.code, rows[i].code) << "row " << i;
        EXPECT_EQ(n.target, Narrow(rows[i].target)) << "row " << i;
        if (n.hasDocument) {
            EXPECT_EQ(n.documentUrl, final) << "row " << i;
        }
    }
    CComBSTR url;
    EXPECT_EQ(CallSlot(Document().p, kDocUrl, &url), S_OK);
    EXPECT_STREQ(url.m_str, final.c_str());
    const auto alerts = Alerts();
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts[0], L"script of the final site");
    EXPECT_EQ(alerts[1], L"url " + final);
    EXPECT_EQ(origin.Paths(), std::vector<std::string>{"/start.htm"});
}

// A server that accepts and stays silent, over plain http and under a TLS
// handshake: the page fails at the fetch limit and shows the cannot-display
// page, never an empty page as a success.
TEST_F(HtmlViewTest, AFetchFromASilentServerEndsAsAFailureAtTheFetchLimit) {
    ASSERT_NE(Lib().setFetchLimit, nullptr);
    constexpr DWORD kLimitMs = 3000;
    struct ResetLimit {
        ~ResetLimit() { Lib().setFetchLimit(0); }
    } reset;
    Lib().setFetchLimit(kLimitMs);
    const wchar_t* const schemes[] = {L"http", L"https"};
    for (size_t i = 0; i < std::size(schemes); ++i) {
        SilentListener server;
        ASSERT_TRUE(server.Started()) << "row " << i;
        const std::wstring address = server.Url(schemes[i], "/page.htm");
        const wchar_t* const url = address.c_str();
        m_host.notifications.clear();
        const ULONGLONG start = GetTickCount64();
        ASSERT_EQ(Navigate(url), S_OK) << "row " << i;
        // Well past the limit, well short of what wininet alone takes.
        const bool ended = PumpUntil(
            [&] {
                for (const auto& n : m_host.notifications)
                    if (n.code == HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE) return true;
                return false;
            },
            kLimitMs + 7000);
        if (!ended) {
            ADD_FAILURE() << "row " << i << ": the fetch did not end";
            continue;
        }
        const ULONGLONG elapsed = GetTickCount64() - start;
        EXPECT_GE(elapsed, kLimitMs - 100) << "row " << i << ": ended before the limit, not by it";
        CComBSTR title, docUrl;
        EXPECT_EQ(CallSlot(Document().p, kDocTitle, &title), S_OK) << "row " << i;
        EXPECT_STREQ(title.m_str, L"Cannot display the page") << "row " << i;
        EXPECT_EQ(CallSlot(Document().p, kDocUrl, &docUrl), S_OK) << "row " << i;
        EXPECT_STREQ(docUrl.m_str, url) << "row " << i;
    }
}

TEST_F(HtmlViewTest, TwoNavigationsInARowEndWithTheSecondPage) {
    LoopbackServer server(Pages{{"/one.htm", "<html><body>one</body></html>"}, {"/two.htm", "<html><body>two</body></html>"}});
    ASSERT_TRUE(server.Started());
    const std::wstring one = server.Url("/one.htm"), two = server.Url("/two.htm");
    ASSERT_EQ(Navigate(one), S_OK);
    ASSERT_EQ(Navigate(two), S_OK);
    ASSERT_TRUE(WaitComplete());
    // Let anything still queued arrive.
    PumpUntil([] { return false; }, 300);

    const auto& ns = m_host.notifications;
    ASSERT_GE(ns.size(), 3u);
    // Every page reports its three notifications in order, with one address.
    for (size_t i = 0; i + 2 < ns.size() + 2 && i < ns.size(); i += 3) {
        ASSERT_LE(i + 3, ns.size()) << "incomplete triple at " << i;
        EXPECT_EQ(ns[i].code, static_cast<UINT>(HTMLVIEW_NOTIFY_BEFORE_NAVIGATE)) << "row " << i;
        EXPECT_EQ(ns[i + 1].code, static_cast<UINT>(HTMLVIEW_NOTIFY_NAVIGATE_COMPLETE)) << "row " << i + 1;
        EXPECT_EQ(ns[i + 2].code, static_cast<UINT>(HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE)) << "row " << i + 2;
        EXPECT_EQ(ns[i].target, ns[i + 2].target) << "row " << i;
    }
    EXPECT_EQ(ns.back().target, Narrow(two));
    CComBSTR url;
    EXPECT_EQ(CallSlot(Document().p, kDocUrl, &url), S_OK);
    EXPECT_STREQ(url.m_str, two.c_str());
    LONG busy = 1;
    EXPECT_EQ(CallSlot(m_browser.p, kBrowserBusy, &busy), S_OK);
    EXPECT_EQ(busy, 0);
}

TEST_F(HtmlViewTest, ResourcePagesByNameAndNumberWithRelativeScript) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    struct Case { std::wstring name; const wchar_t* title; };
    const Case cases[] = {
        {L"page.htm", L"Resource page"},  // names match without regard to case
        {L"PAGE.HTM", L"Resource page"},
        {L"201", L"Numbered"},
        {L"#201", L"Numbered"},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        Lib().clearRecords();
        m_host.notifications.clear();
        std::wstring url = std::wstring(L"res://") + path + L"/" + cases[i].name;
        ASSERT_EQ(Navigate(url), S_OK) << "row " << i;
        ASSERT_TRUE(WaitComplete()) << "row " << i;
        CComBSTR title;
        EXPECT_EQ(CallSlot(Document().p, kDocTitle, &title), S_OK) << "row " << i;
        EXPECT_STREQ(title.m_str, cases[i].title) << "row " << i;
        if (i < 2) {
            auto alerts = Alerts();
            ASSERT_EQ(alerts.size(), 1u) << "row " << i << ": the page's ./helper.js from the same module";
            EXPECT_EQ(alerts[0], L"helper loaded") << "row " << i;
        }
    }
}

TEST_F(HtmlViewTest, FilePagesLoad) {
    wchar_t directory[MAX_PATH], file[MAX_PATH];
    GetTempPathW(MAX_PATH, directory);
    GetTempFileNameW(directory, L"hv", 0, file);
    const char markup[] = "<html><head><title>From a file</title></head><body>f</body></html>";
    HANDLE handle = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(handle, markup, sizeof(markup) - 1, &written, nullptr);
    CloseHandle(handle);
    std::wstring url = std::wstring(L"file:///") + file;
    for (auto& c : url) if (c == L'\\') c = L'/';
    ASSERT_EQ(Navigate(url), S_OK);
    ASSERT_TRUE(WaitComplete());
    DeleteFileW(file);
    CComBSTR title;
    EXPECT_EQ(CallSlot(Document().p, kDocTitle, &title), S_OK);
    EXPECT_STREQ(title.m_str, L"From a file");
}

TEST_F(HtmlViewTest, PositionTablesOfThisLayout) {
    Load(L"<html><head><title>T</title></head><body><div id=box>a<b>b</b></div><p id=x>1</p><p id=x>2</p></body></html>",
         L"http://example.invalid/t");
    CComPtr<IHtmlViewDocument> document = Document();
    ASSERT_NE(document, nullptr);

    // Document positions (the same in every layout).
    CComBSTR text;
    EXPECT_EQ(CallSlot(document.p, kDocTitle, &text), S_OK);
    EXPECT_STREQ(text.m_str, L"T");
    EXPECT_EQ(CallSlot(document.p, kDocUrl, &text), S_OK);
    EXPECT_STREQ(text.m_str, L"http://example.invalid/t");
    CComVariant red(L"red"), color;
    EXPECT_EQ(CallSlot(document.p, kDocPutBgColor, VARIANT(red)), S_OK);
    EXPECT_EQ(CallSlot(document.p, kDocGetBgColor, static_cast<VARIANT*>(&color)), S_OK);
    ASSERT_EQ(color.vt, VT_BSTR);
    EXPECT_STREQ(color.bstrVal, L"red");
    CComBSTR cookie(L"k=v");
    EXPECT_EQ(CallSlot(document.p, kDocPutCookie, static_cast<BSTR>(cookie)), S_OK);
    EXPECT_EQ(CallSlot(document.p, kDocGetCookie, &text), S_OK);
    EXPECT_STREQ(text.m_str, L"k=v");
    SAFEARRAY* lines = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    LONG zero = 0;
    CComVariant written(L"<span id=w>written</span>");
    SafeArrayPutElement(lines, &zero, &written);
    EXPECT_EQ(CallSlot(document.p, kDocWrite, lines), S_OK);
    SafeArrayDestroy(lines);
    EXPECT_NE(ElementById(L"w"), nullptr) << "write adds to the page";

    // Unlisted positions answer E_NOTIMPL.
    struct Unlisted { IUnknown* object; int slot; };
    CComPtr<IDispatch> box = ElementById(L"box");
    ASSERT_NE(box, nullptr);
    CComQIPtr<IHtmlViewElement> element(box);
    CComPtr<IDispatchEx> window = ScriptWindow();
    CComQIPtr<IHtmlViewWindow> viewWindow(window);
    ASSERT_NE(element, nullptr);
    ASSERT_NE(viewWindow, nullptr);
    const Unlisted unlisted[] = {{m_browser.p, 8}, {m_browser.p, 40}, {document.p, 22}, {document.p, 39},
                                 {element.p, 7}, {viewWindow.p, 27}, {viewWindow.p, 41}};
    for (size_t i = 0; i < sizeof(unlisted) / sizeof(unlisted[0]); ++i)
        EXPECT_EQ(CallSlot(unlisted[i].object, unlisted[i].slot), E_NOTIMPL) << "row " << i;

    // Element positions.
    EXPECT_EQ(CallSlot(element.p, kElementGetInnerHtml, &text), S_OK);
    EXPECT_STREQ(text.m_str, L"a<b>b</b>");
    EXPECT_EQ(CallSlot(element.p, kElementGetInnerText, &text), S_OK);
    EXPECT_STREQ(text.m_str, L"ab");
    CComBSTR markup(L"<i id=inner>new</i> tail");
    EXPECT_EQ(CallSlot(element.p, kElementPutInnerHtml, static_cast<BSTR>(markup)), S_OK);
    EXPECT_NE(ElementById(L"inner"), nullptr);
    CComBSTR plain(L"1 < 2");
    EXPECT_EQ(CallSlot(element.p, kElementPutInnerText, static_cast<BSTR>(plain)), S_OK);
    EXPECT_EQ(CallSlot(element.p, kElementGetInnerHtml, &text), S_OK);
    EXPECT_STREQ(text.m_str, L"1 &lt; 2");
    EXPECT_EQ(ElementById(L"inner"), nullptr);

    // Window positions.
    LONG frames = -1;
    EXPECT_EQ(CallSlot(viewWindow.p, kWindowLength, &frames), S_OK);
    EXPECT_EQ(frames, 0);
    CComVariant code(L"alert('timer ran')"), language(L"JavaScript");
    LONG timer = 0, cancelled = 0;
    EXPECT_EQ(CallSlot(viewWindow.p, kWindowSetTimeout, static_cast<VARIANT*>(&code), 0L,
                       static_cast<VARIANT*>(&language), &timer), S_OK);
    CComVariant never(L"alert('cancelled timer ran')");
    EXPECT_EQ(CallSlot(viewWindow.p, kWindowSetTimeout, static_cast<VARIANT*>(&never), 0L,
                       static_cast<VARIANT*>(&language), &cancelled), S_OK);
    EXPECT_NE(timer, 0);
    EXPECT_NE(cancelled, timer);
    EXPECT_EQ(CallSlot(viewWindow.p, kWindowClearTimeout, cancelled), S_OK);
    EXPECT_TRUE(PumpUntil([] { return Lib().alertCount() > 0; }, 5000));
    PumpUntil([] { return false; }, 200);
    auto alerts = Alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], L"timer ran");

    // Collection positions.
    CComVariant all = Get(document, L"all");
    ASSERT_EQ(all.vt, VT_DISPATCH);
    LONG count = 0;
    EXPECT_EQ(CallSlot(all.pdispVal, kCollectionLength, &count), S_OK);
    EXPECT_EQ(count, 8) << "html head title body div p p span";

    // Browser positions: stop ends a pending navigation.
    EXPECT_EQ(Navigate(L"http://127.0.0.1:1/never"), S_OK);
    EXPECT_EQ(CallSlot(m_browser.p, kBrowserStop), S_OK);
    LONG busy = 1;
    EXPECT_EQ(CallSlot(m_browser.p, kBrowserBusy, &busy), S_OK);
    EXPECT_EQ(busy, 0);
}

TEST_F(HtmlViewTest, CollectionItemsByIndexIdAndName) {
    Load(L"<html><head><title>c</title></head><body><p id=one>1</p><input name=pick value=a><input name=pick value=b>"
         L"<div id=solo name=other>s</div></body></html>");
    CComVariant all = Get(Document(), L"all");
    ASSERT_EQ(all.vt, VT_DISPATCH);
    struct Case { CComVariant name; CComVariant index; const wchar_t* tag; LONG collectionLength; };
    const Case cases[] = {
        {CComVariant(0), CComVariant(0), L"HTML", 0},
        {CComVariant(3), CComVariant(3), L"BODY", 0},
        {CComVariant(L"one"), CComVariant(), L"P", 0},
        {CComVariant(L"other"), CComVariant(), L"DIV", 0},
        {CComVariant(L"pick"), CComVariant(), nullptr, 2},   // several matches: a collection
        {CComVariant(L"pick"), CComVariant(1), L"INPUT", 0},  // the second match
        {CComVariant(L"missing"), CComVariant(), nullptr, -1},
        {CComVariant(99), CComVariant(99), nullptr, -1},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        IDispatch* item = DEADBEEF_PTR(IDispatch*);
        HRESULT hr = CallSlot(all.pdispVal, kCollectionItem, VARIANT(cases[i].name), VARIANT(cases[i].index), &item);
        EXPECT_EQ(hr, S_OK) << "row " << i;
        CComPtr<IDispatch> owned;
        owned.Attach(item == DEADBEEF_PTR(IDispatch*) ? nullptr : item);
        if (cases[i].collectionLength < 0) {
            EXPECT_EQ(item, nullptr) << "row " << i;
            continue;
        }
        ASSERT_NE(owned, nullptr) << "row " << i;
        if (cases[i].tag) {
            CComVariant tag = Get(owned, L"tagName");
            ASSERT_EQ(tag.vt, VT_BSTR) << "row " << i;
            EXPECT_STREQ(tag.bstrVal, cases[i].tag) << "row " << i;
        } else {
            CComQIPtr<IHtmlViewCollection> collection(owned);
            ASSERT_NE(collection, nullptr) << "row " << i;
            LONG length = 0;
            EXPECT_EQ(CallSlot(collection.p, kCollectionLength, &length), S_OK) << "row " << i;
            EXPECT_EQ(length, cases[i].collectionLength) << "row " << i;
        }
    }
    // The same element is one object however it is reached.
    CComPtr<IDispatch> first = ElementById(L"one"), second = ElementById(L"one");
    EXPECT_TRUE(first.IsEqualObject(second));
}

TEST_F(HtmlViewTest, InnerAndOuterMarkupAndTheTreeOfThePage) {
    Load(L"<!doctype html><html><head><title>m</title><style><!-- <ui:window xmlns:ui=\"x\"/> --></style></head>"
         L"<body><ul id=list><li>one<li>two</ul><p id=p1>a &amp; b<br>c</body></html>");
    CComPtr<IDispatch> list = ElementById(L"list");
    ASSERT_NE(list, nullptr);
    CComVariant outer = Get(list, L"outerHTML");
    ASSERT_EQ(outer.vt, VT_BSTR);
    EXPECT_STREQ(outer.bstrVal, L"<ul id=\"list\"><li>one</li><li>two</li></ul>");
    CComVariant children = Get(list, L"children");
    ASSERT_EQ(children.vt, VT_DISPATCH);
    LONG count = 0;
    EXPECT_EQ(CallSlot(children.pdispVal, kCollectionLength, &count), S_OK);
    EXPECT_EQ(count, 2);
    CComPtr<IDispatch> p = ElementById(L"p1");
    CComBSTR text;
    CComQIPtr<IHtmlViewElement> pe(p);
    ASSERT_NE(pe, nullptr);
    EXPECT_EQ(CallSlot(pe.p, kElementGetInnerHtml, &text), S_OK);
    EXPECT_STREQ(text.m_str, L"a &amp; b<br>c");
    EXPECT_EQ(CallSlot(pe.p, kElementGetInnerText, &text), S_OK);
    EXPECT_STREQ(text.m_str, L"a & b\r\nc");
    CComVariant parent = Get(p, L"parentElement");
    ASSERT_EQ(parent.vt, VT_DISPATCH);
    CComVariant parentTag = Get(parent.pdispVal, L"tagName");
    EXPECT_STREQ(parentTag.bstrVal, L"BODY");

    // The head keeps its children with their comments; the html element has no parent.
    CComVariant all = Get(Document(), L"all");
    CComPtr<IDispatch> html, head;
    CComVariant zero(0), one(1);
    CallSlot(all.pdispVal, kCollectionItem, VARIANT(zero), VARIANT(zero), &html.p);
    CallSlot(all.pdispVal, kCollectionItem, VARIANT(one), VARIANT(one), &head.p);
    CComVariant root = Get(html, L"parentElement");
    EXPECT_TRUE(root.vt == VT_DISPATCH && root.pdispVal == nullptr);
    CComVariant headChildren = Get(head, L"children");
    ASSERT_EQ(headChildren.vt, VT_DISPATCH);
    CComPtr<IDispatch> style;
    CallSlot(headChildren.pdispVal, kCollectionItem, VARIANT(one), VARIANT(one), &style.p);
    CComQIPtr<IHtmlViewElement> styleElement(style);
    ASSERT_NE(styleElement, nullptr);
    EXPECT_EQ(CallSlot(styleElement.p, kElementGetInnerHtml, &text), S_OK);
    EXPECT_STREQ(text.m_str, L"<!-- <ui:window xmlns:ui=\"x\"/> -->");
}

// A host object for scripts: counts its references (StackDispatch: strict,
// only names, calls and the question below are expected) and records its calls.
class HostObject : public testing_support::StackDispatch<IDispatch> {
public:
    std::vector<std::wstring> calls;
    // A closing page asks each outside object it stored for its type
    // information, to reach what that object holds: this one has none.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        if (wcscmp(names[0], L"report") == 0) { ids[0] = 1; return S_OK; }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO*, UINT*) override {
        if (id != 1 || !(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        CComVariant text;
        if (params->cArgs - params->cNamedArgs >= 1)
            text.ChangeType(VT_BSTR, &params->rgvarg[params->cArgs - 1]);
        calls.push_back(text.vt == VT_BSTR && text.bstrVal ? text.bstrVal : L"");
        if (result) { VariantInit(result); result->vt = VT_I4; result->lVal = static_cast<LONG>(calls.size()); }
        return S_OK;
    }
};

TEST_F(HtmlViewTest, ScriptsBuildObjectsEnumerateTheWindowAndCallTheHost) {
    Load(L"<html><head><title>s</title><script>var fromPage = 'page';</script></head>"
         L"<body><div id=out>x</div><script>document.all.out.innerText = fromPage + '!';</script></body></html>");
    EXPECT_EQ(Lib().errorCount(), 0);
    CComPtr<IDispatch> out = ElementById(L"out");
    CComVariant text = Get(out, L"innerText");
    EXPECT_STREQ(text.bstrVal, L"page!") << "inline scripts ran in order before document complete";

    HostObject host;
    {
        CComPtr<IDispatchEx> window = ScriptWindow();
        ASSERT_NE(window, nullptr);
        // The host's put: a member created by name, then a put by reference.
        DISPID id = 0;
        CComBSTR name(L"host");
        ASSERT_EQ(window->GetDispID(name, fdexNameEnsure | fdexNameCaseSensitive, &id), S_OK);
        CComVariant value(static_cast<IDispatch*>(&host));
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS args = {&value, &put, 1, 1};
        ASSERT_EQ(window->InvokeEx(id, 0x400, DISPATCH_PROPERTYPUTREF, &args, nullptr, nullptr, nullptr), S_OK);
        // "Object" constructs through the window.
        DISPID objectId = 0;
        CComBSTR objectName(L"Object");
        ASSERT_EQ(window->GetDispID(objectName, fdexNameCaseSensitive, &objectId), S_OK);
        DISPPARAMS none = {};
        CComVariant made;
        ASSERT_EQ(window->InvokeEx(objectId, 0x400, DISPATCH_CONSTRUCT, &none, &made, nullptr, nullptr), S_OK);
        EXPECT_EQ(made.vt, VT_DISPATCH);
    }
    HRESULT hr = RunScript(
        L"var wnd = window; var seen = '';"
        L"for (var name in wnd) { if (name == 'host') seen = name; }"
        L"wnd.made = { count: 2, list: [1, 2, 3] };"
        L"wnd.made.count += wnd.made.list.length;"
        L"this.host.report(seen + ':' + made.count);"
        L"host.report(typeof fromPage);");
    EXPECT_EQ(hr, S_OK);
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0], L"host:5");
    EXPECT_EQ(host.calls[1], L"string");
    EXPECT_EQ(Lib().errorCount(), 0);

    DestroyWindow(m_view);
    EXPECT_EQ(host.refs, 1) << "the page let go of the host object";
}

TEST_F(HtmlViewTest, ScriptErrorsAreRecordedAndThePageGoesOn) {
    Load(L"<html><body><script>notDefinedAnywhere();</script><script>alert('after ' + 1)</script>"
         L"<script type=\"text/vbscript\">this is not run</script></body></html>");
    EXPECT_EQ(Lib().errorCount(), 1);
    auto alerts = Alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], L"after 1");
    EXPECT_EQ(m_host.notifications.back().code, static_cast<UINT>(HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE));
}

// An event sink that records the event numbers it receives (counted and
// strict: only Invoke is expected).
class EventSink : public testing_support::StackDispatch<IDispatch> {
public:
    std::vector<DISPID> events;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        events.push_back(id);
        return DISP_E_MEMBERNOTFOUND;
    }
};

// Script engines the control makes, counted at its import of
// CoCreateInstance by the engine's class (image threads call it too).
std::atomic<int> g_enginesMade{0};
CLSID g_engineClass = {};
decltype(&CoCreateInstance) g_coCreateInstance = nullptr;

HRESULT WINAPI CountingCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid, LPVOID* out) {
    if (IsEqualCLSID(clsid, g_engineClass)) ++g_enginesMade;
    return g_coCreateInstance(clsid, outer, context, iid, out);
}

// A page gets its script engine when it first needs one: a page that runs no
// script never makes one, neither while it loads, paints and takes events nor
// when it closes; one whose script runs, or whose window a caller asks for a
// script name, makes one, and that engine works as one made at once would.
TEST_F(HtmlViewTest, APageMakesItsScriptEngineOnlyWhenItFirstNeedsOne) {
    ASSERT_EQ(CLSIDFromProgID(L"JScript", &g_engineClass), S_OK);
    g_coCreateInstance = reinterpret_cast<decltype(&CoCreateInstance)>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ole32.dll"), "CoCreateInstance")));
    ASSERT_NE(g_coCreateInstance, nullptr);
    testing_support::ScopedImportHook hook("ole32.dll", "CoCreateInstance",
                                           reinterpret_cast<void*>(&CountingCoCreateInstance), Lib().module);
    ASSERT_TRUE(hook.Installed()) << "the control's engines are counted";
    enum class Then { Nothing, EventWithoutHandler, HostRunsScript };
    struct Case {
        const wchar_t* markup;
        Then then;
        int engines;  // made over the load, what follows it, and the close
        const wchar_t* text;  // of the element `out` at the end, when given
    };
    const Case cases[] = {
        {L"<html><body><p id=out>plain</p><a id=link href=#>go</a></body></html>", Then::EventWithoutHandler, 0,
         L"plain"},
        {L"<html><body><p id=out>x</p><script type=\"text/vbscript\">not run</script></body></html>", Then::Nothing,
         0, L"x"},
        {L"<html><body><p id=out>x</p><script>document.all.out.innerText = 'ran';</script></body></html>",
         Then::Nothing, 1, L"ran"},
        {L"<html><body><p id=out>x</p></body></html>", Then::HostRunsScript, 1, L"host"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        g_enginesMade = 0;
        Load(c.markup);
        UpdateWindow(m_view);
        RedrawWindow(GetWindow(m_view, GW_CHILD), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        if (c.then == Then::EventWithoutHandler) {
            EventSink sink;
            CComPtr<IDispatch> link = ElementById(L"link");
            CComQIPtr<IConnectionPointContainer> container(link);
            ASSERT_NE(container, nullptr) << "row " << i;
            CComPtr<IConnectionPoint> point;
            ASSERT_EQ(container->FindConnectionPoint(IID_IDispatch, &point), S_OK) << "row " << i;
            DWORD cookie = 0;
            ASSERT_EQ(point->Advise(&sink, &cookie), S_OK) << "row " << i;
            EXPECT_EQ(Lib().fireEvent(m_view, L"link", 337), S_OK) << "row " << i;
            EXPECT_EQ(sink.events.size(), 1u) << "row " << i;
            EXPECT_EQ(point->Unadvise(cookie), S_OK) << "row " << i;
        } else if (c.then == Then::HostRunsScript) {
            EXPECT_EQ(RunScript(L"document.all.out.innerText = 'host';"), S_OK) << "row " << i;
        }
        CComVariant text = Get(ElementById(L"out"), L"innerText");
        ASSERT_EQ(text.vt, VT_BSTR) << "row " << i;
        EXPECT_STREQ(text.bstrVal, c.text) << "row " << i;
        Load(L"<html><body></body></html>");  // closes the page
        EXPECT_EQ(g_enginesMade, c.engines) << "row " << i;
        EXPECT_EQ(Lib().errorCount(), 0) << "row " << i;
    }
}

TEST_F(HtmlViewTest, ElementEventsReachAdvisedSinksUntilUnadvise) {
    Load(L"<html><body><a id=link href=#>go</a><p id=plain>p</p></body></html>");
    CComPtr<IDispatch> link = ElementById(L"link");
    CComQIPtr<IConnectionPointContainer> container(link);
    ASSERT_NE(container, nullptr);
    CComPtr<IEnumConnectionPoints> points;
    ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
    CComPtr<IConnectionPoint> first;
    ULONG fetched = 0;
    ASSERT_EQ(points->Next(1, &first.p, &fetched), S_OK);
    IID iid = IID_NULL;
    EXPECT_EQ(first->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(iid == IID_IDispatch);
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IDispatch, &point), S_OK);
    EXPECT_EQ(point.p, first.p);

    EventSink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    const LONG numbers[] = {337, 353, 370, 1234};
    for (LONG n : numbers) EXPECT_EQ(Lib().fireEvent(m_view, L"link", n), S_OK) << n;
    EXPECT_EQ(Lib().fireEvent(m_view, L"plain", 337), S_FALSE) << "no sink on the other element";
    ASSERT_EQ(sink.events.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(sink.events[i], numbers[i]) << "row " << i;

    ASSERT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(Lib().fireEvent(m_view, L"link", 337), S_FALSE);
    EXPECT_EQ(sink.events.size(), 4u);
    EXPECT_EQ(sink.refs, 1) << "the connection point let go of the sink";
}

TEST_F(HtmlViewTest, ObjectsAreReleasedWhenTheViewIsDestroyed) {
    Load(L"<html><body><p id=a>a</p><script>window.keep = document.all.a; setTimeout('alert(1)', 100000);</script>"
         L"</body></html>");
    CComPtr<IDispatch> element = ElementById(L"a");
    EventSink sink;
    DWORD cookie = 0;
    CComQIPtr<IConnectionPointContainer> container(element);
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(IID_IDispatch, &point), S_OK);
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    point.Release();
    container.Release();
    EXPECT_GT(Lib().liveObjects(), m_liveAtStart);

    // The document a caller keeps after the view is gone still answers.
    CComPtr<IHtmlViewDocument> document = Document();
    m_host.browser = nullptr;
    m_browser.Release();
    DestroyWindow(m_view);
    EXPECT_EQ(sink.refs, 1) << "sinks are let go with the page";
    CComBSTR title;
    EXPECT_EQ(CallSlot(document.p, kDocUrl, &title), S_OK);
    document.Release();
    element.Release();
    EXPECT_EQ(Lib().liveObjects(), m_liveAtStart);
}

// The guard the system puts around late-bound calls, reduced to what the
// test needs: a vectored handler that jumps back to the guarded frame.
thread_local void* g_guardFrame[5];
thread_local bool g_guardArmed = false;
thread_local DWORD g_caughtCode = 0;

LONG CALLBACK JumpBack(EXCEPTION_POINTERS* info) {
    if (!g_guardArmed) return EXCEPTION_CONTINUE_SEARCH;
    g_guardArmed = false;
    g_caughtCode = info->ExceptionRecord->ExceptionCode;
    __builtin_longjmp(g_guardFrame, 1);
}

__attribute__((noinline)) HRESULT GuardedGetDispID(IDispatchEx* object, const wchar_t* name, DISPID* id) {
    if (__builtin_setjmp(g_guardFrame)) return DISP_E_EXCEPTION;
    g_guardArmed = true;
    CComBSTR n(name);
    HRESULT hr = object->GetDispID(n, fdexNameCaseSensitive, id);
    g_guardArmed = false;
    return hr;
}

TEST_F(HtmlViewTest, AChosenObjectFaultsInsideItsNextCall) {
    Load(L"<html><body><p id=a>a</p></body></html>");
    CComPtr<IDispatch> element = ElementById(L"a");
    CComQIPtr<IDispatchEx> ex(element);
    ASSERT_NE(ex, nullptr);
    HostObject stranger;
    EXPECT_EQ(Lib().faultOnNextCall(&stranger), E_INVALIDARG) << "not an object of the control";
    ASSERT_EQ(Lib().faultOnNextCall(element), S_OK);

    PVOID handler = AddVectoredExceptionHandler(1, JumpBack);
    DISPID id = 0;
    g_caughtCode = 0;
    HRESULT faulted = GuardedGetDispID(ex, L"id", &id);
    HRESULT after = GuardedGetDispID(ex, L"id", &id);
    RemoveVectoredExceptionHandler(handler);
    EXPECT_EQ(faulted, DISP_E_EXCEPTION);
    EXPECT_EQ(g_caughtCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_EQ(after, S_OK) << "only the next call faults";
}

TEST_F(HtmlViewTest, DocumentAnswersWithTheViewWindowAndThePageIsPainted) {
    Load(L"<html><body><p>Painted text</p></body></html>");
    CComQIPtr<IOleWindow> oleWindow(Document());
    ASSERT_NE(oleWindow, nullptr);
    HWND window = nullptr;
    EXPECT_EQ(oleWindow->GetWindow(&window), S_OK);
    EXPECT_EQ(window, m_view);
    CComQIPtr<IOleWindow> browserWindow(m_browser);
    ASSERT_NE(browserWindow, nullptr);
    EXPECT_EQ(browserWindow->GetWindow(&window), S_OK);
    EXPECT_EQ(window, m_view);

    // The inner window shows something other than its background.
    HWND inner = GetWindow(m_view, GW_CHILD);
    ShowWindow(m_host.Window(), SW_SHOW);
    UpdateWindow(m_host.Window());
    RedrawWindow(inner, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    HDC dc = GetDC(inner);
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 200, 40);
    HGDIOBJ old = SelectObject(memory, bitmap);
    PrintWindow(inner, memory, PW_CLIENTONLY);
    BitBlt(memory, 0, 0, 200, 40, dc, 0, 0, SRCCOPY);
    COLORREF background = GetPixel(memory, 199, 39);
    int different = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) different += GetPixel(memory, x, y) != background;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(inner, dc);
    EXPECT_GT(different, 20) << "text drawn on the page";
}


TEST_F(HtmlViewTest, CurrentDocumentMessageAndStyleBits) {
    IDispatch* none = DEADBEEF_PTR(IDispatch*);
    EXPECT_EQ(SendMessageW(m_view, WM_USER + 123, 0, reinterpret_cast<LPARAM>(&none)), FALSE);
    EXPECT_EQ(none, nullptr) << "no document before the first page";
    Load(L"<html><body>d</body></html>");
    CComPtr<IDispatch> fromMessage;
    EXPECT_NE(SendMessageW(m_view, WM_USER + 123, 0, reinterpret_cast<LPARAM>(&fromMessage.p)), FALSE);
    EXPECT_TRUE(fromMessage.IsEqualObject(Document()));

    // 0x20: no scroll bar on the inner window; 0x200: the dialog's colour behind the page.
    struct Case { DWORD bits; bool scrollBar; int background; };
    const Case cases[] = {{0, true, COLOR_WINDOW}, {0x20, false, COLOR_WINDOW}, {0x200, true, COLOR_3DFACE},
                          {0x220, false, COLOR_3DFACE}};
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        HWND view = CreateWindowExW(0, L"DISPLAYCLASS", nullptr, 0x54000000 | cases[i].bits, 0, 0, 100, 60,
                                    m_host.Window(), nullptr, Lib().module, nullptr);
        ASSERT_TRUE(IsWindow(view)) << "row " << i;
        HWND inner = GetWindow(view, GW_CHILD);
        ASSERT_NE(inner, nullptr) << "row " << i;
        EXPECT_EQ((GetWindowLongW(inner, GWL_STYLE) & WS_VSCROLL) != 0, cases[i].scrollBar) << "row " << i;
        HDC dc = GetDC(inner);
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, 10, 10);
        HGDIOBJ old = SelectObject(memory, bitmap);
        SendMessageW(inner, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
        EXPECT_EQ(GetPixel(memory, 1, 1), GetSysColor(cases[i].background)) << "row " << i;
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(inner, dc);
        DestroyWindow(view);
    }
}

// The script that the framework runs on every page to define its namespace.
const wchar_t kBootstrap[] =
    L"try{(function() {var wnd = window;for(var obj in wnd) {if(obj == 'tulo' && wnd.tulo)return;}var rt;var o;"
    L"rt = wnd.tulo = {host: null,_nw: null,windowTypes: { normal: 1, utility: 2, custom: 3, screen: 4 }};"
    L"o = rt.windowAttributes = function(oWindow) {this.w = oWindow;};"
    L"o.prototype = {setType: function(v) {this.w.type = v;},getType: function() {return this.w.type;}};"
    L"wnd.getAttributes = function() {return new tulo.windowAttributes(window.tulo._nw);};})(); }"
    L"catch(e){alert('Error(Bootstrap): ' + e.description);}";

TEST_F(HtmlViewTest, FrameworkBootstrapAndTimersWithFunctions) {
    Load(L"<html><body><p id=a>a</p></body></html>");
    HostObject host;
    ASSERT_EQ(RunScript(kBootstrap), S_OK);
    ASSERT_EQ(RunScript(L"window.tulo.marker = 1;"), S_OK);
    ASSERT_EQ(RunScript(kBootstrap), S_OK);  // finds window.tulo and leaves it alone
    {
        CComPtr<IDispatchEx> window = ScriptWindow();
        // window.tulo.host := the host, by reference, as the framework stores it.
        CComVariant tulo = Get(window, L"tulo");
        ASSERT_EQ(tulo.vt, VT_DISPATCH);
        CComQIPtr<IDispatchEx> tuloEx(tulo.pdispVal);
        ASSERT_NE(tuloEx, nullptr);
        DISPID id = 0;
        CComBSTR name(L"host");
        ASSERT_EQ(tuloEx->GetDispID(name, fdexNameEnsure | fdexNameCaseSensitive, &id), S_OK);
        CComVariant value(static_cast<IDispatch*>(&host));
        DISPID put = DISPID_PROPERTYPUT;
        DISPPARAMS args = {&value, &put, 1, 1};
        ASSERT_EQ(tuloEx->Invoke(id, IID_NULL, 0x400, DISPATCH_PROPERTYPUTREF, &args, nullptr, nullptr, nullptr), S_OK);
    }
    EXPECT_EQ(RunScript(L"window.tulo._nw = { type: 3 };"
                        L"var a = getAttributes(); a.setType(a.getType() + 1);"
                        L"tulo.host.report(tulo.marker + ':' + window.tulo._nw.type + ':' + tulo.windowTypes.screen);"
                        L"setTimeout(function() { tulo.host.report('later'); }, 0, 'JavaScript');"),
              S_OK);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0], L"1:4:4");
    EXPECT_TRUE(PumpUntil([&] { return host.calls.size() == 2; }, 5000));
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[1], L"later");
    EXPECT_EQ(Lib().alertCount(), 0);
    EXPECT_EQ(Lib().errorCount(), 0);
    m_host.browser = nullptr;
    m_browser.Release();
    const LONG live = Lib().liveObjects();
    DestroyWindow(m_view);
    EXPECT_EQ(host.refs, 1) << "the page's script objects let go of the host";
    EXPECT_LT(Lib().liveObjects(), live);
    // The bootstrap's closure holds `window` in a cycle that this script
    // engine never collects: what stays in it is the window's proxy, cut
    // loose when the page closed, not the window (the fixture checks that no
    // control object is left).
}


// What scripts get as `window` (and as its window and self) is one proxy of
// the page's window: it passes calls on while the page is open and answers
// nothing once the page has closed, holding no control object any more.
TEST_F(HtmlViewTest, ScriptsSeeTheWindowThroughAProxyCutLooseWhenThePageCloses) {
    Load(L"<html><body><p id=a>a</p></body></html>");
    ASSERT_EQ(RunScript(L"window.seen = window; window.same = window === self && window === window.window;"), S_OK);
    CComPtr<IDispatch> proxy;
    {
        CComPtr<IDispatchEx> window = ScriptWindow();
        ASSERT_NE(window, nullptr);
        CComVariant seen = Get(window, L"seen");
        ASSERT_EQ(seen.vt, VT_DISPATCH);
        proxy = seen.pdispVal;
        CComVariant same = Get(window, L"same");
        EXPECT_EQ(same.vt, VT_BOOL);
        EXPECT_EQ(same.boolVal, VARIANT_TRUE) << "window, self and window.window are one object";
        CComPtr<IUnknown> proxyIdentity, windowIdentity;
        proxy->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&proxyIdentity));
        window->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&windowIdentity));
        EXPECT_NE(proxyIdentity, windowIdentity) << "native callers keep the window itself";
        EXPECT_EQ(CComQIPtr<IHtmlViewWindow>(proxy), nullptr) << "the proxy is no window of the control's tables";
        CComVariant document = Get(proxy, L"document");
        EXPECT_EQ(document.vt, VT_DISPATCH) << "calls pass on while the page is open";
        CComVariant marker = Get(proxy, L"same");
        EXPECT_EQ(marker.vt, VT_BOOL) << "and reach what scripts stored on the window";
    }
    ASSERT_EQ(RunScript(L"window.seen = null;"), S_OK);
    m_host.browser = nullptr;
    m_browser.Release();
    DestroyWindow(m_view);
    EXPECT_EQ(Lib().liveObjects(), m_liveAtStart) << "the proxy held on to no control object";
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"document")};
    DISPID id = 0;
    EXPECT_EQ(proxy->GetIDsOfNames(IID_NULL, names, 1, 0x400, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    DISPPARAMS none = {};
    CComVariant value;
    EXPECT_EQ(proxy->Invoke(DISPID_VALUE, IID_NULL, 0x400, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr),
              E_FAIL);
}

TEST_F(HtmlViewTest, NavigationFromInsideANotificationAndAViewDestroyedWhileLoading) {
    // A navigation started by the document-complete handler runs after it.
    const std::wstring second = L"http://example.invalid/second";
    bool navigated = false;
    m_host.onNotify = [&](const Notification& n) {
        if (n.code == HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE && !navigated) {
            navigated = true;
            EXPECT_EQ(Lib().loadMarkup(m_view, second.c_str(), L"<html><body>2</body></html>"), S_OK);
        }
    };
    ASSERT_EQ(Lib().loadMarkup(m_view, L"http://example.invalid/first", L"<html><body>1</body></html>"), S_OK);
    ASSERT_TRUE(WaitComplete(2));
    m_host.onNotify = nullptr;
    ASSERT_EQ(m_host.notifications.size(), 6u);
    EXPECT_EQ(m_host.notifications[5].target, Narrow(second));

    // The parent destroys the view when the new document arrives: the load
    // stops there and leaves nothing behind.
    m_host.notifications.clear();
    m_host.onNotify = [&](const Notification& n) {
        if (n.code == HTMLVIEW_NOTIFY_NAVIGATE_COMPLETE) DestroyWindow(m_view);
    };
    ASSERT_EQ(Lib().loadMarkup(m_view, L"http://example.invalid/third",
                               L"<html><body><script>alert('must not run')</script></body></html>"), S_OK);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(m_view); }, 5000));
    PumpUntil([] { return false; }, 100);
    m_host.onNotify = nullptr;
    ASSERT_EQ(m_host.notifications.size(), 2u);
    EXPECT_EQ(m_host.notifications[1].code, static_cast<UINT>(HTMLVIEW_NOTIFY_NAVIGATE_COMPLETE));
    EXPECT_EQ(Lib().alertCount(), 0);
    LONG busy = 1;
    EXPECT_EQ(CallSlot(m_browser.p, kBrowserBusy, &busy), S_OK);
    EXPECT_EQ(busy, 0);
    CComBSTR url(L"http://example.invalid/");
    EXPECT_EQ(CallSlot(m_browser.p, kBrowserNavigate, static_cast<BSTR>(url), 0L, static_cast<BSTR>(nullptr),
                       static_cast<BSTR>(nullptr)), E_FAIL) << "a browser without its view";
}

TEST_F(HtmlViewTest, TolerantParsing) {
    struct Case { const wchar_t* markup; const wchar_t* body; const wchar_t* head; };
    const Case cases[] = {
        // no html, head or body written: the frame is made up
        {L"<title>t</title><p>x", L"<p>x</p>", L"<title>t</title>"},
        // upper-case tags, unquoted and valueless attributes
        {L"<HTML><BODY><DIV ID=a Class='c' hidden>y</DIV></BODY></HTML>", L"<div id=\"a\" class=\"c\" hidden=\"\">y</div>", L""},
        // stray end tags are dropped, open ones closed at the end
        {L"<body></span><b><i>z</b>", L"<b><i>z</i></b>", L""},
        // paragraphs and list items close themselves
        {L"<body><p>1<p>2<ul><li>a<li>b</ul>", L"<p>1</p><p>2</p><ul><li>a</li><li>b</li></ul>", L""},
        // comments before the body stay in the head; raw text is kept as written
        {L"<!-- s --><head><script>if (a < b) x = '</p>';</script></head><body>&lt;&amp;</body>",
         L"&lt;&amp;", L"<!-- s --><script>if (a < b) x = '</p>';</script>"},
        // a lone '<' is text, void elements have no end tag
        {L"<body>a < b<br/><img src=x.gif>", L"a &lt; b<br><img src=\"x.gif\">", L""},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        Load(cases[i].markup);
        CComVariant all = Get(Document(), L"all");
        ASSERT_EQ(all.vt, VT_DISPATCH) << "row " << i;
        CComPtr<IDispatch> head, body;
        CComVariant headName(L"head"), bodyName(L"body"), none;
        CComVariant heads, bodies;
        {
            CComQIPtr<IDispatchEx> ex(all.pdispVal);
            DISPID id = 0;
            CComBSTR tags(L"tags");
            ASSERT_EQ(ex->GetDispID(tags, fdexNameCaseSensitive, &id), S_OK);
            DISPPARAMS arg = {&headName, nullptr, 1, 0};
            ASSERT_EQ(ex->InvokeEx(id, 0x400, DISPATCH_METHOD, &arg, &heads, nullptr, nullptr), S_OK);
            arg.rgvarg = &bodyName;
            ASSERT_EQ(ex->InvokeEx(id, 0x400, DISPATCH_METHOD, &arg, &bodies, nullptr, nullptr), S_OK);
        }
        CComVariant zero(0);
        LONG count = 0;
        ASSERT_EQ(CallSlot(heads.pdispVal, kCollectionLength, &count), S_OK);
        EXPECT_EQ(count, 1) << "row " << i << ": one head";
        ASSERT_EQ(CallSlot(bodies.pdispVal, kCollectionLength, &count), S_OK);
        EXPECT_EQ(count, 1) << "row " << i << ": one body";
        CallSlot(heads.pdispVal, kCollectionItem, VARIANT(zero), VARIANT(zero), &head.p);
        CallSlot(bodies.pdispVal, kCollectionItem, VARIANT(zero), VARIANT(zero), &body.p);
        CComQIPtr<IHtmlViewElement> headElement(head), bodyElement(body);
        ASSERT_TRUE(headElement && bodyElement) << "row " << i;
        CComBSTR text;
        EXPECT_EQ(CallSlot(bodyElement.p, kElementGetInnerHtml, &text), S_OK);
        EXPECT_STREQ(text.m_str ? text.m_str : L"", cases[i].body) << "row " << i;
        EXPECT_EQ(CallSlot(headElement.p, kElementGetInnerHtml, &text), S_OK);
        EXPECT_STREQ(text.m_str ? text.m_str : L"", cases[i].head) << "row " << i;
    }
}


// ---------------------------------------------------------------------------
// Loading off the window's thread

TEST_F(HtmlViewTest, ASlowServerLeavesTheWindowHandlingMessages) {
    const DWORD kSlowMs = 1500;
    std::map<std::string, LoopbackRoute> routes;
    routes["/slow.htm"] = LoopbackRoute{200, "<html><head><title>Slow</title></head><body>s</body></html>", {}, kSlowMs};
    routes["/fast.htm"] =
        LoopbackRoute{200, "<html><head><title>Fast</title><script src=\"/slow.js\"></script></head><body>f</body></html>",
                      {}, 0};
    routes["/slow.js"] = LoopbackRoute{200, "alert('slow script ran');", {}, kSlowMs};
    LoopbackServer server(routes, 60000);
    ASSERT_TRUE(server.Started());
    struct Row {
        const char* path;
        const char* slowPath;  // the request the server holds back
        const wchar_t* title;
        size_t alerts;
    };
    const Row rows[] = {
        {"/slow.htm", "/slow.htm", L"Slow", 0},
        {"/fast.htm", "/slow.js", L"Fast", 1},  // the page's script is the slow part
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(testing::Message() << "row " << i << " (" << row.path << ")");
        Lib().clearRecords();
        m_host.notifications.clear();
        ASSERT_EQ(Navigate(server.Url(row.path)), S_OK);
        auto slowRequested = [&] {
            for (const auto& p : server.Paths())
                if (p == row.slowPath) return true;
            return false;
        };
        ASSERT_TRUE(PumpUntil(slowRequested, 5000));
        // While the server holds the answer back, the window goes on
        // handling what is posted to it and its timers.
        struct Seen {
            bool handled = false;
            bool slowAnswered = true;
            size_t notifications = 0;
            LONG busy = 0;
        };
        Seen ping, timer;
        m_host.onMessage = [&](UINT message) {
            Seen& seen = message == WM_TIMER ? timer : ping;
            seen.handled = true;
            seen.slowAnswered = server.AnsweredPath(row.slowPath);
            seen.notifications = m_host.notifications.size();
            CallSlot(m_browser.p, kBrowserBusy, &seen.busy);
        };
        ASSERT_TRUE(PostMessageW(m_host.Window(), HostWindow::kHostPing, 0, 0));
        ASSERT_NE(SetTimer(m_host.Window(), 7, 50, nullptr), 0u);
        ASSERT_TRUE(PumpUntil([&] { return ping.handled && timer.handled; }, 5000));
        m_host.onMessage = nullptr;
        for (const Seen* seen : {&ping, &timer}) {
            const char* what = seen == &ping ? "posted message" : "timer";
            EXPECT_FALSE(seen->slowAnswered) << what << ": handled before the server answered";
            EXPECT_EQ(seen->notifications, 1u) << what << ": only before-navigate so far";
            EXPECT_NE(seen->busy, 0) << what;
        }
        ASSERT_TRUE(WaitComplete());
        const UINT codes[] = {HTMLVIEW_NOTIFY_BEFORE_NAVIGATE, HTMLVIEW_NOTIFY_NAVIGATE_COMPLETE,
                              HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE};
        ASSERT_EQ(m_host.notifications.size(), 3u);
        for (size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(m_host.notifications[k].code, codes[k]) << "notification " << k;
            EXPECT_EQ(m_host.notifications[k].target, Narrow(server.Url(row.path))) << "notification " << k;
        }
        CComBSTR title;
        EXPECT_EQ(CallSlot(Document().p, kDocTitle, &title), S_OK);
        EXPECT_STREQ(title.m_str, row.title);
        EXPECT_EQ(static_cast<size_t>(Lib().alertCount()), row.alerts) << "the slow script ran once it came";
    }
}

TEST_F(HtmlViewTest, ANavigationDuringASlowLoadDropsTheSlowPage) {
    std::map<std::string, LoopbackRoute> routes;
    routes["/slow.htm"] = LoopbackRoute{
        200, "<html><head><title>Slow</title></head><body><script>alert('slow page ran')</script></body></html>", {},
        1000};
    routes["/quick.htm"] = LoopbackRoute{200, "<html><head><title>Quick</title></head><body>q</body></html>", {}, 0};
    LoopbackServer server(routes, 60000);
    ASSERT_TRUE(server.Started());
    const std::wstring slow = server.Url("/slow.htm"), quick = server.Url("/quick.htm");
    ASSERT_EQ(Navigate(slow), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return !server.Paths().empty(); }, 5000));
    ASSERT_EQ(Navigate(quick), S_OK);
    ASSERT_TRUE(WaitComplete());
    // The slow page's answer comes, and goes nowhere.
    ASSERT_TRUE(PumpUntil([&] { return server.Answered() == 2; }, 5000));
    PumpUntil([] { return false; }, 300);

    const struct {
        UINT code;
        std::wstring target;
    } expected[] = {
        {HTMLVIEW_NOTIFY_BEFORE_NAVIGATE, slow},
        {HTMLVIEW_NOTIFY_BEFORE_NAVIGATE, quick},
        {HTMLVIEW_NOTIFY_NAVIGATE_COMPLETE, quick},
        {HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE, quick},
    };
    ASSERT_EQ(m_host.notifications.size(), 4u);
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(m_host.notifications[k].code, expected[k].code) << "row " << k;
        EXPECT_EQ(m_host.notifications[k].target, Narrow(expected[k].target)) << "row " << k;
    }
    CComBSTR url;
    EXPECT_EQ(CallSlot(Document().p, kDocUrl, &url), S_OK);
    EXPECT_STREQ(url.m_str, quick.c_str());
    EXPECT_EQ(Lib().alertCount(), 0) << "nothing of the slow page ran";
    LONG busy = 1;
    EXPECT_EQ(CallSlot(m_browser.p, kBrowserBusy, &busy), S_OK);
    EXPECT_EQ(busy, 0);
}

// ---------------------------------------------------------------------------
// What a closing page leaves to others

// A host object that keeps what it is given and shows it as "kept"
// (counted and strict: what a script does with it is declared below).
class KeepingHost : public testing_support::StackDispatch<IDispatchEx> {
public:
    CComVariant kept;
    // Asked by a closing page, as of every outside object it stored: none.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        ids[0] = IdOf(names[0]);
        return ids[0] == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* ei, UINT*) override {
        return InvokeEx(id, lcid, flags, params, result, ei, nullptr);
    }
    HRESULT STDMETHODCALLTYPE GetDispID(BSTR name, DWORD, DISPID* id) override {
        *id = IdOf(name);
        return *id == DISPID_UNKNOWN ? DISP_E_UNKNOWNNAME : S_OK;
    }
    HRESULT STDMETHODCALLTYPE InvokeEx(DISPID id, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                       IServiceProvider*) override {
        if (id == kKeep && (flags & DISPATCH_METHOD) && params && params->cArgs >= 1) {
            kept = params->rgvarg[params->cArgs - 1];
            return kept.vt == VT_ERROR ? E_OUTOFMEMORY : S_OK;
        }
        if (id == kKept && (flags & DISPATCH_PROPERTYGET)) return result ? VariantCopy(result, &kept) : S_OK;
        return DISP_E_MEMBERNOTFOUND;
    }
    HRESULT STDMETHODCALLTYPE DeleteMemberByName(BSTR, DWORD) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE DeleteMemberByDispID(DISPID) override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE GetMemberProperties(DISPID, DWORD, DWORD*) override {
        return testing_support::UnexpectedCall("IDispatchEx::GetMemberProperties");
    }
    HRESULT STDMETHODCALLTYPE GetMemberName(DISPID id, BSTR* name) override {
        *name = SysAllocString(id == kKeep ? L"keep" : id == kKept ? L"kept" : L"");
        return id == kKeep || id == kKept ? S_OK : DISP_E_UNKNOWNNAME;
    }
    HRESULT STDMETHODCALLTYPE GetNextDispID(DWORD, DISPID id, DISPID* next) override {
        // Only what it keeps is enumerated.
        *next = id == DISPID_STARTENUM ? kKept : DISPID_UNKNOWN;
        return id == DISPID_STARTENUM ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE GetNameSpaceParent(IUnknown**) override {
        return testing_support::UnexpectedCall("IDispatchEx::GetNameSpaceParent");
    }

private:
    static constexpr DISPID kKeep = 1, kKept = 2;
    static DISPID IdOf(const wchar_t* name) {
        if (wcscmp(name, L"keep") == 0) return kKeep;
        if (wcscmp(name, L"kept") == 0) return kKept;
        return DISPID_UNKNOWN;
    }
};

// Stores `value` on a script window by reference, as the framework stores its objects.
HRESULT PutByReference(IDispatchEx* window, const wchar_t* name, IDispatch* value) {
    DISPID id = 0;
    CComBSTR text(name);
    HRESULT hr = window->GetDispID(text, fdexNameEnsure | fdexNameCaseSensitive, &id);
    if (FAILED(hr)) return hr;
    CComVariant argument(value);
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS args = {&argument, &put, 1, 1};
    return window->InvokeEx(id, 0x400, DISPATCH_PROPERTYPUTREF, &args, nullptr, nullptr, nullptr);
}

TEST_F(HtmlViewTest, AScriptObjectKeptByTheHostOutlivesItsPageIntact) {
    Load(L"<html><body><p id=a>a</p></body></html>");
    KeepingHost holder;
    {
        CComPtr<IDispatchEx> window = ScriptWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(PutByReference(window, L"holder", &holder), S_OK);
    }
    ASSERT_EQ(RunScript(L"var data = { value: 42, list: [1, 2, 3], nested: { text: 'n' } };"
                        L"data.self = data; window.box = { data: data };"
                        L"holder.keep(data);"
                        // A closure cycle of the page's own that holds the host.
                        L"(function() { var scope = { h: holder, el: document.all.a };"
                        L"  scope.again = function() { return scope; }; window.cycle = scope; })();"),
              S_OK);
    EXPECT_EQ(Lib().errorCount(), 0);
    ASSERT_EQ(holder.kept.vt, VT_DISPATCH);

    m_host.browser = nullptr;
    m_browser.Release();
    DestroyWindow(m_view);
    EXPECT_EQ(holder.refs, 1) << "the page's cycle let go of the host";

    // What the host keeps reads as the page left it.
    CComPtr<IDispatch> data(holder.kept.pdispVal);
    CComVariant value = Get(data, L"value");
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 42);
    CComVariant list = Get(data, L"list");
    ASSERT_EQ(list.vt, VT_DISPATCH);
    CComVariant length = Get(list.pdispVal, L"length");
    EXPECT_EQ(length.lVal, 3);
    CComVariant nested = Get(data, L"nested");
    ASSERT_EQ(nested.vt, VT_DISPATCH);
    CComVariant text = Get(nested.pdispVal, L"text");
    ASSERT_EQ(text.vt, VT_BSTR);
    EXPECT_STREQ(text.bstrVal, L"n");
    CComVariant self = Get(data, L"self");
    ASSERT_EQ(self.vt, VT_DISPATCH);
    EXPECT_TRUE(CComPtr<IDispatch>(self.pdispVal).IsEqualObject(data));
    self.Clear();
    data.Release();
    holder.kept.Clear();
}

TEST_F(HtmlViewTest, AnotherPagesObjectOutlivesAPageThatClosesIntact) {
    Load(L"<html><body><script>var shared = { value: 7, inner: { x: 'kept' } };</script></body></html>");
    HostObject host;
    CComPtr<IDispatchEx> firstWindow = ScriptWindow();
    ASSERT_NE(firstWindow, nullptr);
    ASSERT_EQ(PutByReference(firstWindow, L"host", &host), S_OK);
    CComVariant shared = Get(firstWindow, L"shared");
    ASSERT_EQ(shared.vt, VT_DISPATCH);

    // A second page gets the first page's object and ties it into its own objects.
    HWND second = CreateWindowExW(0, L"DISPLAYCLASS", nullptr, 0x54000000, 0, 0, 100, 100, m_host.Window(), nullptr,
                                  Lib().module, nullptr);
    ASSERT_TRUE(IsWindow(second));
    m_host.notifications.clear();
    ASSERT_EQ(Lib().loadMarkup(second, L"http://127.0.0.1/second", L"<html><body>2</body></html>"), S_OK);
    ASSERT_TRUE(WaitComplete());
    {
        CComPtr<IDispatch> browser;
        SendMessageW(second, WM_USER + 124, 0, reinterpret_cast<LPARAM>(&browser.p));
        ASSERT_NE(browser, nullptr);
        CComPtr<IDispatch> document;
        ASSERT_EQ(CallSlot(browser.p, kBrowserDocument, &document.p), S_OK);
        CComVariant window = Get(document, L"parentWindow");
        CComQIPtr<IDispatchEx> secondWindow(window.vt == VT_DISPATCH ? window.pdispVal : nullptr);
        ASSERT_NE(secondWindow, nullptr);
        ASSERT_EQ(PutByReference(secondWindow, L"fromFirst", shared.pdispVal), S_OK);
        ASSERT_EQ(RunScriptOn(secondWindow, L"var mine = window.fromFirst;"
                                            L"var box = { a: fromFirst, b: { c: fromFirst } };"
                                            L"(function() { var s = { f: fromFirst }; s.me = function() { return s; };"
                                            L"  window.cycle = s; })();"),
                  S_OK);
    }
    DestroyWindow(second);
    EXPECT_EQ(Lib().errorCount(), 0);

    ASSERT_EQ(RunScript(L"host.report(shared.value + ':' + shared.inner.x);"), S_OK);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0], L"7:kept");
    shared.Clear();
    firstWindow.Release();
    m_host.browser = nullptr;
    m_browser.Release();
    DestroyWindow(m_view);
    EXPECT_EQ(host.refs, 1);
}


// A host object whose `replace` shows another page in the view and pumps
// messages until it is complete, as a script call that opens a modal dialog
// lets the page change underneath it.
class ReplacingHost : public HostObject {
public:
    std::function<void()> replace;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        if (wcscmp(names[0], L"replace") == 0) { ids[0] = 2; return S_OK; }
        return HostObject::GetIDsOfNames(iid, names, count, lcid, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* ei, UINT* argError) override {
        if (id != 2) return HostObject::Invoke(id, iid, lcid, flags, params, result, ei, argError);
        calls.push_back(L"replace");
        if (replace) replace();
        return S_OK;
    }
};

// The page's script engine outlives its page while a call into it is on the
// stack: the script goes on after the page has been replaced under it, and
// the engine closes (letting go of what the page's script held) once the
// outermost call has returned.
TEST_F(HtmlViewTest, APageReplacedWhileItsScriptPumpsMessagesClosesItsEngineWhenTheCallReturns) {
    const wchar_t kSteps[] = L"keep.report('before'); keep.replace(); keep.report('after');";
    struct Case {
        const wchar_t* entry;
        std::wstring script;  // run from outside on the first page, whose global `keep` holds the host
    };
    const Case cases[] = {
        {L"a timer with code text", std::wstring(L"keep = host; setTimeout(\"") + kSteps + L"\", 0);"},
        {L"a timer with a function", std::wstring(L"keep = host; setTimeout(function() {") + kSteps + L"}, 0);"},
        {L"a call from outside the control", std::wstring(L"keep = host;") + kSteps},
    };
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        const Case& c = cases[row];
        const std::wstring where = L"row " + std::to_wstring(row) + L" (" + c.entry + L")";
        Load(L"<html><body><script>var keep = null;</script></body></html>", L"http://example.invalid/first");
        ReplacingHost host;
        host.replace = [&] {
            m_host.notifications.clear();
            EXPECT_EQ(Lib().loadMarkup(m_view, L"http://example.invalid/second", L"<html><body>2</body></html>"),
                      S_OK) << Narrow(where);
            EXPECT_TRUE(WaitComplete()) << Narrow(where);
        };
        {
            CComPtr<IDispatchEx> window = ScriptWindow();
            ASSERT_NE(window, nullptr) << Narrow(where);
            ASSERT_EQ(PutByReference(window, L"host", &host), S_OK) << Narrow(where);
        }
        EXPECT_EQ(RunScript(c.script.c_str()), S_OK) << Narrow(where);
        EXPECT_TRUE(PumpUntil([&] { return host.calls.size() >= 3; }, 5000)) << Narrow(where);
        const std::vector<std::wstring> expected = {L"before", L"replace", L"after"};
        EXPECT_EQ(host.calls, expected) << Narrow(where) << ": the script went on after the page was replaced";
        CComBSTR url;
        EXPECT_EQ(CallSlot(Document().p, kDocUrl, &url), S_OK) << Narrow(where);
        EXPECT_STREQ(url.m_str, L"http://example.invalid/second") << Narrow(where);
        EXPECT_TRUE(PumpUntil([&] { return host.refs == 1; }, 5000))
            << Narrow(where) << ": the first page's engine let go of the host, " << host.refs << " references";
        EXPECT_EQ(Lib().errorCount(), 0) << Narrow(where);
        host.replace = nullptr;
    }
}

// The control's asks for a drive's type and for a path's attributes (its
// imports of GetDriveTypeW and GetFileAttributesW), counted from any thread
// while it lives. One at a time in a process.
class LocalLookups {
public:
    LocalLookups()
        : m_drive("kernel32.dll", "GetDriveTypeW", Ready(&DriveType), Lib().module),
          m_path("kernel32.dll", "GetFileAttributesW", reinterpret_cast<void*>(&Attributes), Lib().module) {}
    bool Installed() const { return m_drive.Installed() && m_path.Installed(); }
    int DriveAsks() const { return s_driveAsks; }
    int PathAsks() const { return s_pathAsks; }
    void Restart() { s_driveAsks = s_pathAsks = 0; }

private:
    // The originals are known before the hooks are in place.
    static void* Ready(UINT(WINAPI* replacement)(LPCWSTR)) {
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        s_driveType = reinterpret_cast<decltype(s_driveType)>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetDriveTypeW")));
        s_attributes = reinterpret_cast<decltype(s_attributes)>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "GetFileAttributesW")));
        s_driveAsks = s_pathAsks = 0;
        return reinterpret_cast<void*>(replacement);
    }
    static UINT WINAPI DriveType(LPCWSTR root) {
        ++s_driveAsks;
        return s_driveType(root);
    }
    static DWORD WINAPI Attributes(LPCWSTR path) {
        ++s_pathAsks;
        return s_attributes(path);
    }
    static inline std::atomic<int> s_driveAsks{0}, s_pathAsks{0};
    static inline UINT(WINAPI* s_driveType)(LPCWSTR) = nullptr;
    static inline DWORD(WINAPI* s_attributes)(LPCWSTR) = nullptr;
    testing_support::ScopedImportHook m_drive;
    testing_support::ScopedImportHook m_path;
};

// What the view paints and where its layout puts an element.
class HtmlViewRenderTest : public HtmlViewTest {
protected:
    // The page as the view paints it: its inner window's client area, printed
    // into a 32-bit bitmap.
    using Painted = testing_support::PrintedClient;
    static Painted Paint(HWND view) { return testing_support::PrintClient(GetWindow(view, GW_CHILD)); }
    // The element's boxes in page coordinates, as the view lays it out now.
    static HRESULT Bounds(HWND view, const wchar_t* id, RECT* bounds, LONG* height = nullptr) {
        using Fn = HRESULT(WINAPI*)(HWND, LPCWSTR, RECT*, LONG*);
        auto fn = reinterpret_cast<Fn>(GetProcAddress(Lib().module, "HtmlViewTest_ElementBounds"));
        if (!fn) return E_NOTIMPL;
        LONG ignored = 0;
        return fn(view, id, bounds, height ? height : &ignored);
    }
    RECT BoundsOf(const wchar_t* id) {
        RECT rect = {-1, -1, -1, -1};
        EXPECT_EQ(Bounds(m_view, id, &rect), S_OK) << Narrow(id);
        return rect;
    }
    static std::string Hex(COLORREF color) {
        char text[16];
        snprintf(text, sizeof(text), "#%02x%02x%02x", GetRValue(color), GetGValue(color), GetBValue(color));
        return text;
    }
};

TEST_F(HtmlViewRenderTest, StyleSheetsFromTheServerAndFromResourcesPaintThePageWhereTheLayoutSays) {
    std::map<std::string, LoopbackRoute> routes;
    routes["/styled.htm"] = LoopbackRoute{
        200,
        "<html><head><link rel=stylesheet href='good.css'><link rel=stylesheet href='missing.css'>"
        "<link rel=stylesheet href='broken.css'><style>#after {padding: 5px}</style></head>"
        "<body><div id=box>box</div><p id=after>after</p></body></html>"};
    routes["/good.css"] = LoopbackRoute{
        200, "body {background-color: #00ff00; margin: 0} #box {background-color: #ff0000; margin-top: 40px; padding: 20px}"};
    routes["/missing.css"] = LoopbackRoute{404, "body {background-color: #ffffff}"};
    routes["/broken.css"] =
        LoopbackRoute{200, "this is no sheet; #after {background-color: #0000ff} ##x {color: ;} #box {margin-top"};
    LoopbackServer server(routes);
    ASSERT_TRUE(server.Started());
    m_host.notifications.clear();
    ASSERT_EQ(Navigate(server.Url("/styled.htm")), S_OK);
    ASSERT_TRUE(WaitComplete());
    EXPECT_TRUE(server.AnsweredPath("/good.css") && server.AnsweredPath("/missing.css") &&
                server.AnsweredPath("/broken.css"));

    RECT box = BoundsOf(L"box"), after = BoundsOf(L"after");
    EXPECT_EQ(box.top, 40) << "the linked sheet's margin";
    EXPECT_GE(box.bottom - box.top, 40) << "its padding";
    Painted page = Paint(m_view);
    ASSERT_GT(page.width, 0);
    struct Probe { int x, y; COLORREF color; const char* what; };
    const Probe probes[] = {
        {2, 2, RGB(0, 255, 0), "the body's background (the 404 answer is no sheet)"},
        {2, box.top - 2, RGB(0, 255, 0), "above the box: its margin"},
        {box.left + 2, box.top + 2, RGB(255, 0, 0), "the box's background"},
        {box.right - 3, box.bottom - 3, RGB(255, 0, 0), "the box's other corner"},
        {after.left + 2, after.top + 2, RGB(0, 0, 255), "the broken sheet's readable rule"},
    };
    for (size_t i = 0; i < sizeof(probes) / sizeof(probes[0]); ++i)
        EXPECT_EQ(Hex(page.At(probes[i].x, probes[i].y)), Hex(probes[i].color)) << "probe " << i << ": " << probes[i].what;

    // From the resources: a res: page and the sheet beside it.
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    m_host.notifications.clear();
    ASSERT_EQ(Navigate(std::wstring(L"res://") + path + L"/styled.htm"), S_OK);
    ASSERT_TRUE(WaitComplete());
    box = BoundsOf(L"box");
    EXPECT_EQ(box.top, 30);
    page = Paint(m_view);
    EXPECT_EQ(Hex(page.At(2, 2)), Hex(RGB(0, 0, 255))) << "the res: sheet's body";
    EXPECT_EQ(Hex(page.At(box.left + 2, box.top + 2)), Hex(RGB(255, 0, 0))) << "the res: sheet's box";
}

TEST_F(HtmlViewRenderTest, ThePageIsLaidOutAgainWhenScriptChangesItAndWhenTheViewIsResized) {
    Load(L"<html><head><style>body {margin: 0} p {margin: 0} .tall {padding-top: 50px}</style></head><body>"
         L"<div id=a>one line</div><p id=b>some words that wrap in a narrow view</p></body></html>");
    const LONG line = BoundsOf(L"a").bottom;
    ASSERT_GT(line, 0);
    struct Step { const wchar_t* script; int bTop; const char* what; };
    const Step steps[] = {
        {L"document.all.a.innerHTML = 'x<br>y<br>z';", 3, "inner markup: three lines above b"},
        {L"document.all.a.innerText = 'one';", 1, "inner text: one line"},
        {L"document.all.a.className = 'tall';", -50, "class: the padding of .tall"},
        {L"document.all.a.setAttribute('style', 'display: none');", 0, "style attribute: a hidden"},
        {L"document.all.a.removeAttribute('style'); document.all.a.className = '';", 1, "both removed"},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        ASSERT_EQ(RunScript(steps[i].script), S_OK) << "step " << i;
        const LONG expected = steps[i].bTop >= 0 ? steps[i].bTop * line : line - steps[i].bTop;
        EXPECT_EQ(BoundsOf(L"b").top, expected) << "step " << i << ": " << steps[i].what;
    }
    SAFEARRAY* lines = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    LONG zero = 0;
    CComVariant written(L"<div id=c>written</div>");
    SafeArrayPutElement(lines, &zero, &written);
    EXPECT_EQ(CallSlot(Document().p, kDocWrite, lines), S_OK);
    SafeArrayDestroy(lines);
    EXPECT_EQ(BoundsOf(L"c").top, BoundsOf(L"b").bottom) << "written markup goes after b";

    const RECT wide = BoundsOf(L"b");
    RECT viewRect;
    GetWindowRect(m_view, &viewRect);
    MoveWindow(m_view, 0, 0, 60, viewRect.bottom - viewRect.top, TRUE);
    const RECT narrow = BoundsOf(L"b");
    EXPECT_LE(narrow.right, 60);
    EXPECT_GT(narrow.bottom - narrow.top, 2 * (wide.bottom - wide.top)) << "the words wrap in the new width";
}

TEST_F(HtmlViewRenderTest, ATallPageGetsAScrollRangeAndScrollsByBarAndWheel) {
    HWND view = CreateWindowExW(0, L"DISPLAYCLASS", nullptr, 0x54000000, 0, 0, 200, 100, m_host.Window(), nullptr,
                                Lib().module, nullptr);
    ASSERT_TRUE(IsWindow(view));
    HWND inner = GetWindow(view, GW_CHILD);
    auto load = [&](const std::wstring& markup) {
        m_host.notifications.clear();
        EXPECT_EQ(Lib().loadMarkup(view, L"http://example.invalid/scroll", markup.c_str()), S_OK);
        EXPECT_TRUE(WaitComplete());
    };
    std::wstring tall = L"<html><body style='margin: 0; background-color: #ffffff'>";
    for (int i = 0; i < 40; ++i) tall += L"<p>paragraph " + std::to_wstring(i) + L"</p>";
    tall += L"<div id=end style='background-color: #ff0000'>end</div></body></html>";
    load(tall);
    RECT end = {};
    LONG height = 0;
    ASSERT_EQ(Bounds(view, L"end", &end, &height), S_OK);
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(inner, SB_VERT, &info));
    RECT client;
    GetClientRect(inner, &client);
    EXPECT_EQ(info.nMax + 1, height);
    EXPECT_EQ(static_cast<LONG>(info.nPage), client.bottom);
    EXPECT_TRUE(GetWindowLongW(inner, GWL_STYLE) & WS_VSCROLL);
    EXPECT_GT(height, 400);
    EXPECT_EQ(end.bottom, height);

    SendMessageW(inner, WM_VSCROLL, SB_LINEDOWN, 0);
    const int afterLine = GetScrollPos(inner, SB_VERT);
    EXPECT_GT(afterLine, 0);
    SendMessageW(inner, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), 0);
    EXPECT_GT(GetScrollPos(inner, SB_VERT), afterLine) << "the wheel scrolls down";
    SendMessageW(inner, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(GetScrollPos(inner, SB_VERT), height - client.bottom);
    Painted page = Paint(view);
    EXPECT_EQ(Hex(page.At(2, client.bottom - 2)), Hex(RGB(255, 0, 0))) << "the last block at the bottom of the view";
    EXPECT_EQ(Hex(page.At(2, 2)), Hex(RGB(255, 255, 255)));

    load(L"<html><body>short</body></html>");
    ASSERT_TRUE(GetScrollInfo(inner, SB_VERT, &info));
    EXPECT_EQ(info.nMax, 1) << "a page that fits keeps the range the view started with";
    EXPECT_EQ(GetScrollPos(inner, SB_VERT), 0);
    EXPECT_FALSE(GetWindowLongW(inner, GWL_STYLE) & WS_VSCROLL);
    DestroyWindow(view);
}

// A page that fits in the view's full width shows no scroll bar, whatever
// the page before it needed: here two images that stand side by side in the
// full width but one under the other in the width a bar leaves, where they
// would not fit in the view's height. Shown in a new view, loaded after a
// tall page that showed the bar, or written over such a page by script. The
// tall page itself gets the bar and is laid out in the width the bar leaves.
TEST_F(HtmlViewRenderTest, APageThatFitsInTheFullWidthShowsNoBarWhateverThePageBeforeIt) {
    // The fixture's view, with a scroll bar this time.
    DestroyWindow(m_view);
    m_view = testing_support::CreateControlView(m_host.Window(), WS_VISIBLE | WS_CLIPSIBLINGS, m_browser);
    ASSERT_TRUE(IsWindow(m_view));
    ASSERT_NE(m_browser, nullptr);
    m_host.browser = m_browser;
    HWND inner = GetWindow(m_view, GW_CHILD);
    auto barShown = [&] { return (GetWindowLongW(inner, GWL_STYLE) & WS_VSCROLL) != 0; };
    RECT client;
    GetClientRect(inner, &client);
    const LONG barWidth = GetSystemMetrics(SM_CXVSCROLL);
    ASSERT_GT(barWidth, 1);
    // The view starts with a bar until its first layout says otherwise.
    const LONG fullWidth = client.right + (barShown() ? barWidth : 0), viewHeight = client.bottom;
    // Side by side: within the full width, past the width the bar leaves.
    const LONG side = (fullWidth - barWidth / 2) / 2;
    // One of them fits in the view's height, two one under the other do not.
    const LONG tall = viewHeight * 2 / 3;
    ASSERT_LE(2 * side, fullWidth);
    ASSERT_GT(2 * side, fullWidth - barWidth);
    ASSERT_GT(2 * tall, viewHeight);

    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring base = std::wstring(L"res://") + path + L"/";
    const std::wstring pageUrl = base + L"page.htm";
    std::wstring pair;
    for (const wchar_t* id : {L"one", L"two"})
        pair += std::wstring(L"<img id=") + id + L" src='quad.gif' width=" + std::to_wstring(side) + L" height=" +
                std::to_wstring(tall) + L">";
    const std::wstring pairPage = L"<html><body style='margin: 0'><div id=content>" + pair + L"</div></body></html>";
    std::wstring tallPage = L"<html><body style='margin: 0'><div id=content>";
    for (int i = 0; i < 60; ++i) tallPage += L"<p>paragraph " + std::to_wstring(i) + L"</p>";
    tallPage += L"</div></body></html>";

    enum class Before { NewView, TallPageLoaded, TallPageWritten };
    const struct {
        Before before;
        const char* what;
    } rows[] = {
        {Before::NewView, "shown in a new view"},
        {Before::TallPageLoaded, "loaded after a tall page"},
        {Before::TallPageWritten, "written by script over a tall page"},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        if (rows[row].before != Before::NewView) {
            Load(tallPage.c_str(), pageUrl.c_str());
            const RECT content = BoundsOf(L"content");
            ASSERT_TRUE(barShown()) << "row " << row << ": the tall page's bar";
            EXPECT_LE(content.right, fullWidth - barWidth) << "row " << row << ": laid out beside the bar";
        }
        if (rows[row].before == Before::TallPageWritten) {
            ASSERT_EQ(RunScript((L"document.all.content.innerHTML = \"" + pair + L"\";").c_str()), S_OK)
                << "row " << row;
        } else {
            Load(pairPage.c_str(), pageUrl.c_str());
        }
        const RECT one = BoundsOf(L"one"), two = BoundsOf(L"two");
        EXPECT_FALSE(barShown()) << "row " << row << " (" << rows[row].what << ")";
        EXPECT_EQ(two.top, one.top) << "row " << row << " (" << rows[row].what << "): side by side";
        EXPECT_EQ(two.right, 2 * side) << "row " << row << " (" << rows[row].what << ")";
        SCROLLINFO info = {};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE | SIF_POS;
        ASSERT_TRUE(GetScrollInfo(inner, SB_VERT, &info)) << "row " << row;
        EXPECT_EQ(info.nMax, 1) << "row " << row << ": the range the view started with";
        EXPECT_EQ(info.nPos, 0) << "row " << row;
    }
}

// The new page is the view's from its navigate-complete on: a parent that
// stops the load there (the page's scripts then never run and no
// document-complete comes) still gets the page laid out, though nothing
// paints a hidden view, so that its scroll range follows.
TEST_F(HtmlViewRenderTest, ALoadStoppedAtItsNavigateCompleteIsStillLaidOut) {
    CComPtr<IDispatch> browser;
    HWND view = testing_support::CreateControlView(m_host.Window(), WS_VISIBLE | WS_CLIPSIBLINGS, browser);
    ASSERT_TRUE(IsWindow(view));
    ASSERT_NE(browser, nullptr);
    HWND inner = GetWindow(view, GW_CHILD);
    auto barShown = [&] { return (GetWindowLongW(inner, GWL_STYLE) & WS_VSCROLL) != 0; };
    // A page that fits first, laid out by the view on its own: no bar.
    m_host.notifications.clear();
    ASSERT_EQ(Lib().loadMarkup(view, L"http://example.invalid/short", L"<html><body>short</body></html>"), S_OK);
    ASSERT_TRUE(WaitComplete());
    ASSERT_TRUE(PumpUntil([&] { return !barShown(); })) << "the short page shows a bar";
    std::wstring tall = L"<html><body>";
    for (int i = 0; i < 60; ++i) tall += L"<p>paragraph " + std::to_wstring(i) + L"</p>";
    tall += L"<script>alert('must not run')</script></body></html>";
    m_host.notifications.clear();
    m_host.onNotify = [&](const Notification& n) {
        if (n.code == HTMLVIEW_NOTIFY_NAVIGATE_COMPLETE) {
            EXPECT_EQ(CallSlot(browser.p, kBrowserStop), S_OK);
        }
    };
    ASSERT_EQ(Lib().loadMarkup(view, L"http://example.invalid/stopped", tall.c_str()), S_OK);
    EXPECT_TRUE(PumpUntil(barShown)) << "the stopped page was not laid out: no scroll bar for it";
    m_host.onNotify = nullptr;
    ASSERT_EQ(m_host.notifications.size(), 2u);
    EXPECT_EQ(m_host.notifications[1].code, static_cast<UINT>(HTMLVIEW_NOTIFY_NAVIGATE_COMPLETE));
    EXPECT_EQ(Lib().alertCount(), 0);
    browser.Release();
    DestroyWindow(view);
}

namespace {

// What the control asked of its inner window's scroll bar while recorded:
// each range set and each position set, with whether the call drew the bar.
struct ScrollBarCall {
    bool range;   // SetScrollInfo (else SetScrollPos)
    int max;      // SetScrollInfo: the range's maximum
    BOOL redraw;
};
std::vector<ScrollBarCall>* g_scrollBarCalls = nullptr;
void* g_setScrollInfo = nullptr;
void* g_setScrollPos = nullptr;

int WINAPI RecordSetScrollInfo(HWND window, int bar, LPCSCROLLINFO info, BOOL redraw) {
    if (g_scrollBarCalls) g_scrollBarCalls->push_back({true, info ? info->nMax : -1, redraw});
    return reinterpret_cast<int(WINAPI*)(HWND, int, LPCSCROLLINFO, BOOL)>(g_setScrollInfo)(window, bar, info, redraw);
}
int WINAPI RecordSetScrollPos(HWND window, int bar, int position, BOOL redraw) {
    if (g_scrollBarCalls) g_scrollBarCalls->push_back({false, -1, redraw});
    return reinterpret_cast<int(WINAPI*)(HWND, int, int, BOOL)>(g_setScrollPos)(window, bar, position, redraw);
}

}  // namespace

TEST_F(HtmlViewRenderTest, ALayoutSetsTheScrollRangeOnlyWhenItChangesAndNothingDrawsTheBarAtOnce) {
    HWND view = CreateWindowExW(0, L"DISPLAYCLASS", nullptr, 0x54000000, 0, 0, 200, 100, m_host.Window(), nullptr,
                                Lib().module, nullptr);
    ASSERT_TRUE(IsWindow(view));
    HWND inner = GetWindow(view, GW_CHILD);
    auto tallPage = [](int paragraphs) {
        std::wstring page = L"<html><body style='margin: 0'>";
        for (int i = 0; i < paragraphs; ++i) page += L"<p>paragraph " + std::to_wstring(i) + L"</p>";
        return page + L"<div id=end>end</div></body></html>";
    };
    auto load = [&](const std::wstring& markup) {
        m_host.notifications.clear();
        EXPECT_EQ(Lib().loadMarkup(view, L"http://example.invalid/scroll", markup.c_str()), S_OK);
        EXPECT_TRUE(WaitComplete());
    };
    load(tallPage(40));
    RECT end = {};
    LONG height = 0;
    ASSERT_EQ(Bounds(view, L"end", &end, &height), S_OK);
    ASSERT_TRUE(GetWindowLongW(inner, GWL_STYLE) & WS_VSCROLL);

    std::vector<ScrollBarCall> calls;
    testing_support::ScopedImportHook rangeHook("user32.dll", "SetScrollInfo",
                                                reinterpret_cast<void*>(&RecordSetScrollInfo), Lib().module);
    testing_support::ScopedImportHook positionHook("user32.dll", "SetScrollPos",
                                                   reinterpret_cast<void*>(&RecordSetScrollPos), Lib().module);
    ASSERT_TRUE(rangeHook.Installed());
    ASSERT_TRUE(positionHook.Installed());
    g_setScrollInfo = rangeHook.Original();
    g_setScrollPos = positionHook.Original();
    g_scrollBarCalls = &calls;

    // Each change, then a layout asked for: how many ranges and positions
    // were set (none drawn at once: the bar is painted with the page).
    const struct {
        const char* change;
        std::function<void()> act;
        size_t ranges;
        size_t positions;
    } rows[] = {
        {"the inner window's size told again: laid out again, the same range",
         [&] {
             RECT client;
             GetClientRect(inner, &client);
             SendMessageW(inner, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
         },
         0, 0},
        {"a taller page", [&] { load(tallPage(60)); }, 1, 0},
        {"a line down", [&] { SendMessageW(inner, WM_VSCROLL, SB_LINEDOWN, 0); }, 0, 1},
        {"the same page again, from its top", [&] { load(tallPage(60)); }, 1, 0},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        calls.clear();
        rows[row].act();
        ASSERT_EQ(Bounds(view, L"end", &end, &height), S_OK) << "row " << row;
        size_t ranges = 0, positions = 0;
        for (const ScrollBarCall& call : calls) {
            (call.range ? ranges : positions) += 1;
            EXPECT_FALSE(call.redraw) << "row " << row << " (" << rows[row].change << ")";
            if (call.range) {
                EXPECT_EQ(call.max + 1, height) << "row " << row << " (" << rows[row].change << ")";
            }
        }
        EXPECT_EQ(ranges, rows[row].ranges) << "row " << row << " (" << rows[row].change << ")";
        EXPECT_EQ(positions, rows[row].positions) << "row " << row << " (" << rows[row].change << ")";
        SCROLLINFO info = {};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE;
        ASSERT_TRUE(GetScrollInfo(inner, SB_VERT, &info)) << "row " << row;
        EXPECT_EQ(info.nMax + 1, height) << "row " << row << ": the bar follows the page";
    }
    g_scrollBarCalls = nullptr;
    DestroyWindow(view);
}

namespace {

// The scroll-bar parts the control drew itself from the theme, while
// recorded, in order.
std::vector<int>* g_themeParts = nullptr;
void* g_drawThemeBackground = nullptr;

HRESULT WINAPI RecordDrawThemeBackground(HTHEME theme, HDC dc, int part, int state, const RECT* rect,
                                         const RECT* clip) {
    if (g_themeParts) g_themeParts->push_back(part);
    using Fn = HRESULT(WINAPI*)(HTHEME, HDC, int, int, const RECT*, const RECT*);
    return reinterpret_cast<Fn>(g_drawThemeBackground)(theme, dc, part, state, rect, clip);
}

// What `window` shows now, its frame included, read back from the window.
std::vector<DWORD> WindowPixels(HWND window) {
    RECT rect = {};
    GetWindowRect(window, &rect);
    const LONG width = rect.right - rect.left, height = rect.bottom - rect.top;
    std::vector<DWORD> pixels;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(nullptr);
    HDC source = GetWindowDC(window);
    if (dib && memory && source && bits) {
        HGDIOBJ old = SelectObject(memory, dib);
        BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
        GdiFlush();
        const DWORD* first = static_cast<const DWORD*>(bits);
        pixels.assign(first, first + static_cast<size_t>(width) * height);
        SelectObject(memory, old);
    }
    if (source) ReleaseDC(window, source);
    if (memory) DeleteDC(memory);
    if (dib) DeleteObject(dib);
    return pixels;
}

}  // namespace

// The system's paint of a themed bar draws both arrows anew from the theme,
// which costs milliseconds for each paint of the frame here; the view paints
// the bar at rest itself, its arrows drawn once. What a person sees stays the
// system's: for pages of any length, scrolled anywhere, the frame holds the
// same pixels after the view's paint as after the system's own.
TEST_F(HtmlViewRenderTest, TheBarAtRestIsPaintedAsTheSystemPaintsItWithItsArrowsDrawnOnce) {
    // Shown on the screen in a window of its own, so that the frame's pixels
    // can be read back, and placed where the bar is not under the pointer (a
    // part under it may be drawn hot, which the view leaves to the system).
    POINT pointer = {};
    GetCursorPos(&pointer);
    UniqueWindow shown(CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, L"STATIC", L"",
                                                        WS_POPUP | WS_VISIBLE, 0, pointer.y < 160 ? 170 : 0, 240,
                                                        140, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(shown);
    HWND view = CreateWindowExW(0, L"DISPLAYCLASS", nullptr, 0x54000000, 0, 0, 200, 100, shown.Get(), nullptr,
                                Lib().module, nullptr);
    ASSERT_TRUE(IsWindow(view));
    HWND inner = GetWindow(view, GW_CHILD);
    // Without a theme the system paints the bar, the same pixels all the same.
    const HTHEME theme = OpenThemeData(inner, L"Scrollbar");
    const size_t viewPaints = theme ? 1 : 0;
    if (theme) CloseThemeData(theme);
    std::vector<int> parts;
    testing_support::ScopedImportHook hook("uxtheme.dll", "DrawThemeBackground",
                                           reinterpret_cast<void*>(&RecordDrawThemeBackground), Lib().module);
    ASSERT_TRUE(hook.Installed()) << "the control draws the bar's parts from the theme";
    g_drawThemeBackground = hook.Original();
    g_themeParts = &parts;
    auto tallPage = [](int paragraphs) {
        std::wstring page = L"<html><body style='margin: 0'>";
        for (int i = 0; i < paragraphs; ++i) page += L"<p>paragraph " + std::to_wstring(i) + L"</p>";
        return page + L"</body></html>";
    };
    auto count = [&](int part) { return static_cast<size_t>(std::count(parts.begin(), parts.end(), part)); };
    auto range = [&] {
        SCROLLINFO info = {};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE;
        return GetScrollInfo(inner, SB_VERT, &info) ? info.nMax : -1;
    };

    const struct {
        int paragraphs;
        WORD scroll;
        const char* what;
    } rows[] = {
        {6, SB_TOP, "a page a little taller than the view, at its top: the longest thumb"},
        {6, SB_BOTTOM, "the same page at its bottom"},
        {20, SB_TOP, "a page a few views long"},
        {20, SB_PAGEDOWN, "a page down"},
        {20, SB_BOTTOM, "at its bottom"},
        {300, SB_TOP, "a long page: the shortest thumb"},
        {300, SB_PAGEDOWN, "a page down"},
        {300, SB_BOTTOM, "at its bottom"},
    };
    int loaded = 0;
    for (size_t row = 0; row < std::size(rows); ++row) {
        if (rows[row].paragraphs != loaded) {
            // Its parent hears no notification: the page is in once its
            // range has come.
            const int before = range();
            ASSERT_EQ(Lib().loadMarkup(view, L"http://example.invalid/bar", tallPage(rows[row].paragraphs).c_str()),
                      S_OK);
            ASSERT_TRUE(PumpUntil([&] { return range() != before && range() > 1; })) << "row " << row;
            loaded = rows[row].paragraphs;
        }
        SendMessageW(inner, WM_VSCROLL, rows[row].scroll, 0);
        UpdateWindow(inner);
        ASSERT_TRUE(GetWindowLongW(inner, GWL_STYLE) & WS_VSCROLL) << "row " << row << ": the page shows a bar";
        parts.clear();
        RedrawWindow(inner, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW);
        const std::vector<DWORD> viewPaint = WindowPixels(inner);
        EXPECT_EQ(count(SBP_THUMBBTNVERT), viewPaints) << "row " << row << " (" << rows[row].what << "): the view painted the bar";
        EXPECT_EQ(count(SBP_ARROWBTN), 0u) << "row " << row << " (" << rows[row].what << "): the arrows are kept";
        DefWindowProcW(inner, WM_NCPAINT, 1, 0);
        const std::vector<DWORD> systemPaint = WindowPixels(inner);
        ASSERT_FALSE(viewPaint.empty()) << "row " << row;
        ASSERT_EQ(viewPaint.size(), systemPaint.size()) << "row " << row;
        size_t differ = 0, first = 0;
        for (size_t k = viewPaint.size(); k-- > 0;)
            if ((viewPaint[k] & 0xFFFFFF) != (systemPaint[k] & 0xFFFFFF)) {
                ++differ;
                first = k;
            }
        RECT window = {};
        GetWindowRect(inner, &window);
        const LONG width = window.right - window.left;
        EXPECT_EQ(differ, 0u) << "row " << row << " (" << rows[row].what << "): pixels not as the system paints them, "
                              << "the first at " << first % width << ", " << first / width;
    }
    g_themeParts = nullptr;
}

namespace {

// The frame paints the inner window asked for while counted.
size_t g_framePaints = 0;
WNDPROC g_innerProc = nullptr;

LRESULT CALLBACK CountFramePaints(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCPAINT) ++g_framePaints;
    return CallWindowProcW(g_innerProc, window, message, wParam, lParam);
}

}  // namespace

// The frame (the bar) is painted again only when the bar changed: a layout
// that leaves the page's height and position alone repaints the page, not
// the frame.
TEST_F(HtmlViewRenderTest, ALayoutThatLeavesTheBarAloneDoesNotPaintTheFrame) {
    // Shown, or nothing paints.
    UniqueWindow shown(CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0,
                                       170, 240, 140, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(shown);
    HWND view = CreateWindowExW(0, L"DISPLAYCLASS", nullptr, 0x54000000, 0, 0, 200, 100, shown.Get(), nullptr,
                                Lib().module, nullptr);
    ASSERT_TRUE(IsWindow(view));
    HWND inner = GetWindow(view, GW_CHILD);
    auto range = [&] {
        SCROLLINFO info = {};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE;
        return GetScrollInfo(inner, SB_VERT, &info) ? info.nMax : -1;
    };
    auto load = [&](int paragraphs) {
        std::wstring page = L"<html><body style='margin: 0'>";
        for (int i = 0; i < paragraphs; ++i) page += L"<p>paragraph " + std::to_wstring(i) + L"</p>";
        page += L"<div id=end>end</div></body></html>";
        const int before = range();
        EXPECT_EQ(Lib().loadMarkup(view, L"http://example.invalid/frame", page.c_str()), S_OK);
        EXPECT_TRUE(PumpUntil([&] { return range() != before && range() > 1; })) << "the page's range";
    };
    load(40);
    UpdateWindow(inner);
    g_innerProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(inner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountFramePaints)));
    ASSERT_NE(g_innerProc, nullptr);

    const struct {
        const char* change;
        std::function<void()> act;
        size_t framePaints;
    } rows[] = {
        {"the inner window's size told again: laid out again, the same bar",
         [&] {
             RECT client;
             GetClientRect(inner, &client);
             SendMessageW(inner, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
         },
         0},
        {"a line down: the thumb moves", [&] { SendMessageW(inner, WM_VSCROLL, SB_LINEDOWN, 0); }, 1},
        {"laid out again where it is", [&] { SendMessageW(inner, WM_SIZE, SIZE_RESTORED, MAKELPARAM(183, 100)); }, 0},
        {"to the top", [&] { SendMessageW(inner, WM_VSCROLL, SB_TOP, 0); }, 1},
        {"to the top again: nothing moves", [&] { SendMessageW(inner, WM_VSCROLL, SB_TOP, 0); }, 0},
        {"a taller page", [&] { load(60); }, 1},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        g_framePaints = 0;
        rows[row].act();
        RECT end = {};
        LONG height = 0;
        ASSERT_EQ(Bounds(view, L"end", &end, &height), S_OK) << "row " << row;  // laid out now
        UpdateWindow(inner);
        EXPECT_EQ(g_framePaints, rows[row].framePaints) << "row " << row << " (" << rows[row].change << ")";
    }
    SetWindowLongPtrW(inner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_innerProc));
}

// A page change leaves the window showing the new page and its bar, and
// nothing else: not the fields' windows of the page before (they go without
// an erase of their own), not an erase (the page's paint covers it), not the
// view's own colour (the view only validates its paint), not a frame where
// the bar was. Read back from the screen after the view's own paints, and
// again after a repaint of the view and all it holds.
TEST_F(HtmlViewRenderTest, APageChangeLeavesTheWindowShowingThePageAndItsBarOnly) {
    POINT pointer = {};
    GetCursorPos(&pointer);
    UniqueWindow shown(CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0,
                                       pointer.y < 160 ? 170 : 0, 240, 140, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(shown);
    HWND view = CreateWindowExW(0, L"DISPLAYCLASS", nullptr, 0x54000000, 0, 0, 200, 100, shown.Get(), nullptr,
                                Lib().module, nullptr);
    ASSERT_TRUE(IsWindow(view));
    HWND inner = GetWindow(view, GW_CHILD);
    const struct {
        int paragraphs;  // a view is four or five high
        bool fields;
        const char* what;
    } rows[] = {
        {1, true, "a short page with fields"},
        {30, false, "a tall page after it: the bar shows where fields were"},
        {1, false, "a short page: the bar goes"},
        {30, true, "a tall page with fields"},
        {2, false, "a short page after it"},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        const std::wstring end = L"end" + std::to_wstring(row);
        std::wstring page = L"<html><body style='margin: 0; background-color: #ffff80'>";
        for (int i = 0; i < rows[row].paragraphs; ++i) {
            page += L"<p style='background-color: #80c0ff'>line " + std::to_wstring(i);
            if (rows[row].fields)
                page += L" <input id=t" + std::to_wstring(i) + L" size=3> <button id=b" + std::to_wstring(i) + L">b</button>";
            page += L"</p>";
        }
        page += L"<div id=" + end + L">end</div></body></html>";
        ASSERT_EQ(Lib().loadMarkup(view, L"http://example.invalid/change", page.c_str()), S_OK) << "row " << row;
        RECT box = {};
        ASSERT_TRUE(PumpUntil([&] { return Bounds(view, end.c_str(), &box) == S_OK; })) << "row " << row;
        // Every field used, so that each has its window (the next page's
        // change takes them all away).
        for (int i = 0; rows[row].fields && i < rows[row].paragraphs; ++i)
            for (const wchar_t* prefix : {L"t", L"b"}) {
                HWND field = nullptr;
                ASSERT_EQ(Lib().fieldWindow(view, (prefix + std::to_wstring(i)).c_str(), &field), S_OK) << "row " << row;
            }
        const bool bar = (GetWindowLongW(inner, GWL_STYLE) & WS_VSCROLL) != 0;
        EXPECT_EQ(bar, rows[row].paragraphs > 5) << "row " << row << " (" << rows[row].what << ")";
        RECT window = {}, client = {};
        GetWindowRect(inner, &window);
        GetClientRect(inner, &client);
        const LONG width = window.right - window.left;
        // Where the page's fields have their windows, in the inner window.
        std::vector<RECT> fields;
        for (HWND child = GetWindow(inner, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            RECT placed = {};
            if (!IsWindowVisible(child) || !GetWindowRect(child, &placed)) continue;
            MapWindowPoints(nullptr, inner, reinterpret_cast<POINT*>(&placed), 2);
            fields.push_back(placed);
        }
        EXPECT_EQ(!fields.empty(), rows[row].fields) << "row " << row << " (" << rows[row].what << ")";
        for (const char* when : {"its own paints", "a repaint of all"}) {
            if (when[0] == 'a') RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
            UpdateWindow(view);
            UpdateWindow(inner);
            const std::vector<DWORD> onScreen = WindowPixels(inner);
            ASSERT_EQ(onScreen.size(), static_cast<size_t>(width) * (window.bottom - window.top)) << "row " << row;
            EXPECT_EQ(WindowPixels(view), onScreen) << "row " << row << " (" << rows[row].what << ", " << when
                                                    << "): the view shows its inner window and nothing else";
            // The client area: the page's own pixels, but where a field's window is.
            const Painted painted = Paint(view);
            ASSERT_EQ(painted.width, client.right) << "row " << row;
            size_t differ = 0;
            POINT first = {-1, -1};
            for (LONG y = 0; y < client.bottom; ++y)
                for (LONG x = 0; x < client.right; ++x) {
                    const POINT at = {x, y};
                    if (std::any_of(fields.begin(), fields.end(), [&](const RECT& f) { return PtInRect(&f, at); }))
                        continue;
                    const DWORD pixel = onScreen[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
                    const COLORREF expected = painted.At(x, y);
                    const DWORD want = (static_cast<DWORD>(GetRValue(expected)) << 16) |
                                       (static_cast<DWORD>(GetGValue(expected)) << 8) | GetBValue(expected);
                    if (pixel != want && differ++ == 0) first = at;
                }
            EXPECT_EQ(differ, 0u) << "row " << row << " (" << rows[row].what << ", " << when
                                  << "): the page's pixels, the first differing at " << first.x << ", " << first.y;
            // The frame: the bar as the system paints it, or nothing at all.
            if (bar) {
                DefWindowProcW(inner, WM_NCPAINT, 1, 0);
                const std::vector<DWORD> system = WindowPixels(inner);
                size_t frameDiffer = 0;
                for (size_t k = 0; k < system.size() && k < onScreen.size(); ++k)
                    frameDiffer += (system[k] & 0xFFFFFF) != (onScreen[k] & 0xFFFFFF);
                EXPECT_EQ(frameDiffer, 0u) << "row " << row << " (" << rows[row].what << ", " << when
                                           << "): the bar as the system paints it";
            } else {
                EXPECT_EQ(client.right, width) << "row " << row << " (" << rows[row].what << "): no frame";
            }
        }
    }
}

namespace {

// The control's calls, while recorded, that take the screen's DC or move,
// size or show one of its inner window's children (the form fields).
struct FieldWindowCalls {
    HWND inner = nullptr;
    size_t screenDCs = 0;   // GetDC(nullptr)
    size_t fieldSteps = 0;  // SetWindowPos, MoveWindow or ShowWindow on a field
};
FieldWindowCalls* g_fieldWindowCalls = nullptr;
void* g_getDC = nullptr;
void* g_setWindowPos = nullptr;
void* g_moveWindow = nullptr;
void* g_showWindow = nullptr;

void CountFieldStep(HWND window) {
    if (g_fieldWindowCalls && GetParent(window) == g_fieldWindowCalls->inner) ++g_fieldWindowCalls->fieldSteps;
}
HDC WINAPI RecordGetDC(HWND window) {
    if (g_fieldWindowCalls && !window) ++g_fieldWindowCalls->screenDCs;
    return reinterpret_cast<HDC(WINAPI*)(HWND)>(g_getDC)(window);
}
BOOL WINAPI RecordSetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags) {
    CountFieldStep(window);
    return reinterpret_cast<BOOL(WINAPI*)(HWND, HWND, int, int, int, int, UINT)>(g_setWindowPos)(window, after, x, y,
                                                                                               cx, cy, flags);
}
BOOL WINAPI RecordMoveWindow(HWND window, int x, int y, int cx, int cy, BOOL repaint) {
    CountFieldStep(window);
    return reinterpret_cast<BOOL(WINAPI*)(HWND, int, int, int, int, BOOL)>(g_moveWindow)(window, x, y, cx, cy, repaint);
}
BOOL WINAPI RecordShowWindow(HWND window, int command) {
    CountFieldStep(window);
    return reinterpret_cast<BOOL(WINAPI*)(HWND, int)>(g_showWindow)(window, command);
}

// Records into `calls`, for its scope, the control's screen DCs and the steps
// of its field windows: the hooks in place and their originals known first.
class FieldWindowRecording {
public:
    explicit FieldWindowRecording(FieldWindowCalls& calls)
        : m_dc("user32.dll", "GetDC", reinterpret_cast<void*>(&RecordGetDC), Lib().module),
          m_position("user32.dll", "SetWindowPos", reinterpret_cast<void*>(&RecordSetWindowPos), Lib().module),
          m_move("user32.dll", "MoveWindow", reinterpret_cast<void*>(&RecordMoveWindow), Lib().module),
          m_show("user32.dll", "ShowWindow", reinterpret_cast<void*>(&RecordShowWindow), Lib().module) {
        g_getDC = m_dc.Original();
        g_setWindowPos = m_position.Original();
        g_moveWindow = m_move.Original();
        g_showWindow = m_show.Original();
        if (Installed()) g_fieldWindowCalls = &calls;
    }
    ~FieldWindowRecording() { g_fieldWindowCalls = nullptr; }
    FieldWindowRecording(const FieldWindowRecording&) = delete;
    FieldWindowRecording& operator=(const FieldWindowRecording&) = delete;
    bool Installed() const {
        return m_dc.Installed() && m_position.Installed() && m_move.Installed() && m_show.Installed();
    }

private:
    testing_support::ScopedImportHook m_dc, m_position, m_move, m_show;
};

size_t ChildWindows(HWND parent) {
    size_t count = 0;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) ++count;
    return count;
}

}  // namespace

// Under Wine every window operation and every screen DC is a round trip to
// the server or the display: a page of many fields pays them per field.
TEST_F(HtmlViewRenderTest, FieldsAreMeasuredOnOneScreenDCALayoutAndEachPlacedAndShownInOneStep) {
    HWND view = CreateWindowExW(0, L"DISPLAYCLASS", nullptr, 0x54000000, 0, 0, 200, 100, m_host.Window(), nullptr,
                                Lib().module, nullptr);
    ASSERT_TRUE(IsWindow(view));
    HWND inner = GetWindow(view, GW_CHILD);
    ShowWindow(m_host.Window(), SW_SHOWNA);  // painted, so that its fields follow the page
    auto page = [](bool fields) {
        std::wstring markup = L"<html><body style='margin: 0'>";
        for (int i = 0; i < 8; ++i) {
            const std::wstring n = std::to_wstring(i);
            markup += fields ? L"<p id=p" + n + L"><input id=t" + n + L" size=4> <input id=c" + n +
                                   L" type=checkbox> <button id=b" + n + L">go " + n + L"</button> <select id=s" + n +
                                   L"><option>one<option>three</select></p>"
                             : L"<p id=p" + n + L">no field " + n + L"</p>";
        }
        return markup + L"</body></html>";
    };

    FieldWindowCalls calls;
    calls.inner = inner;
    FieldWindowRecording recording(calls);
    ASSERT_TRUE(recording.Installed());

    const struct {
        bool fields;
        size_t screenDCs;  // taken by one layout of the page
    } rows[] = {{true, 1}, {false, 0}};
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        // Loaded and shown: no field has a window before it is used. Each
        // field's window, made in the page's order, is shown in its place as
        // it is made (last in the order, where a new window lands): no
        // window step after it.
        calls = FieldWindowCalls{inner};
        m_host.notifications.clear();
        EXPECT_EQ(Lib().loadMarkup(view, L"http://example.invalid/fields", page(rows[row].fields).c_str()), S_OK);
        ASSERT_TRUE(WaitComplete()) << "row " << row;
        RedrawWindow(inner, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        ASSERT_EQ(ChildWindows(inner), 0u) << "row " << row;
        for (int i = 0; rows[row].fields && i < 8; ++i) {
            for (const wchar_t* prefix : {L"t", L"c", L"b", L"s"}) {
                HWND field = nullptr;
                ASSERT_EQ(Lib().fieldWindow(view, (prefix + std::to_wstring(i)).c_str(), &field), S_OK) << "row " << row;
            }
        }
        ASSERT_EQ(ChildWindows(inner), rows[row].fields ? 32u : 0u) << "row " << row;
        EXPECT_EQ(calls.fieldSteps, 0u) << "row " << row;
        for (HWND child = GetWindow(inner, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            EXPECT_TRUE(IsWindowVisible(child)) << "row " << row << ": a field's window shown";
        RECT box = {};
        LONG height = 0;
        ASSERT_EQ(Bounds(view, L"p7", &box, &height), S_OK) << "row " << row;
        ASSERT_GT(height, 100) << "row " << row << ": the page is laid out twice, full width and beside the bar";

        // Shown again unchanged: nothing moves.
        calls = FieldWindowCalls{inner};
        RedrawWindow(inner, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        EXPECT_EQ(calls.fieldSteps, 0u) << "row " << row;

        // Laid out again (the view a pixel narrower): the fields measured on
        // one screen DC for both of the layout's passes.
        RECT client = {};
        GetClientRect(view, &client);
        SetWindowPos(view, nullptr, 0, 0, client.right - 1 - static_cast<LONG>(row), client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        calls = FieldWindowCalls{inner};
        ASSERT_EQ(Bounds(view, L"p7", &box, &height), S_OK) << "row " << row;
        EXPECT_EQ(calls.screenDCs, rows[row].screenDCs) << "row " << row;
    }
    g_fieldWindowCalls = nullptr;
    DestroyWindow(view);
}

// A scroll makes no field window, and moves only the windows in sight before
// or after it: a page whose person scrolled through it does not pay for all
// its windows at every step.
TEST_F(HtmlViewRenderTest, AScrollMakesNoFieldWindowAndMovesOnlyThoseInSight) {
    HWND view = CreateWindowExW(0, L"DISPLAYCLASS", nullptr, 0x54000000, 0, 0, 200, 100, m_host.Window(), nullptr,
                                Lib().module, nullptr);
    ASSERT_TRUE(IsWindow(view));
    HWND inner = GetWindow(view, GW_CHILD);
    ShowWindow(m_host.Window(), SW_SHOWNA);
    constexpr int kFields = 40;
    std::wstring markup = L"<html><body style='margin: 0'>";
    for (int i = 0; i < kFields; ++i) markup += L"<p><input id=t" + std::to_wstring(i) + L" size=4></p>";
    markup += L"</body></html>";
    EXPECT_EQ(Lib().loadMarkup(view, L"http://example.invalid/fields", markup.c_str()), S_OK);
    ASSERT_TRUE(WaitComplete());
    RedrawWindow(inner, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT client = {};
    GetClientRect(inner, &client);
    const LONG screen = client.bottom;
    ASSERT_GT(screen, 0);
    std::vector<RECT> boxes(kFields);
    for (int i = 0; i < kFields; ++i)
        ASSERT_EQ(Bounds(view, (L"t" + std::to_wstring(i)).c_str(), &boxes[i]), S_OK) << "field " << i;
    ASSERT_GT(boxes.back().top, 4 * screen) << "the page reaches far below the view";
    SendMessageW(inner, WM_VSCROLL, SB_BOTTOM, 0);
    SendMessageW(inner, WM_VSCROLL, SB_TOP, 0);
    RedrawWindow(inner, nullptr, nullptr, RDW_UPDATENOW);
    EXPECT_EQ(ChildWindows(inner), 0u) << "a scroll makes no window";
    // Every field used once: each has its window, where its box is.
    for (int i = 0; i < kFields; ++i) {
        HWND field = nullptr;
        ASSERT_EQ(Lib().fieldWindow(view, (L"t" + std::to_wstring(i)).c_str(), &field), S_OK) << "field " << i;
    }
    ASSERT_EQ(ChildWindows(inner), static_cast<size_t>(kFields));

    FieldWindowCalls calls;
    calls.inner = inner;
    FieldWindowRecording recording(calls);
    ASSERT_TRUE(recording.Installed());

    // Each row scrolls from where the last left: its moves follow from where
    // the page stood before and after.
    const int requests[] = {SB_BOTTOM, SB_LINEUP, SB_PAGEUP, SB_TOP};
    LONG before = GetScrollPos(inner, SB_VERT);
    ASSERT_EQ(before, 0);
    // Where each field's window stands in the inner window.
    std::vector<LONG> placedAt(kFields);
    for (int i = 0; i < kFields; ++i) placedAt[i] = boxes[i].top;
    for (size_t row = 0; row < ARRAYSIZE(requests); ++row) {
        calls = FieldWindowCalls{inner};
        SendMessageW(inner, WM_VSCROLL, requests[row], 0);
        RedrawWindow(inner, nullptr, nullptr, RDW_UPDATENOW);
        const LONG after = GetScrollPos(inner, SB_VERT);
        ASSERT_NE(after, before) << "row " << row << ": the page scrolled";
        size_t steps = 0;
        for (int i = 0; i < kFields; ++i) {
            const RECT& box = boxes[i];
            const bool shownBefore = box.bottom > before && box.top < before + screen;
            const bool shownAfter = box.bottom > after && box.top < after + screen;
            const LONG target = box.top - after;
            if ((shownBefore || shownAfter) && placedAt[i] != target) {
                ++steps;
                placedAt[i] = target;
            }
        }
        EXPECT_EQ(ChildWindows(inner), static_cast<size_t>(kFields)) << "row " << row;
        EXPECT_EQ(calls.fieldSteps, steps) << "row " << row;
        // Every window in sight stands where its field is.
        for (HWND child = GetWindow(inner, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            RECT placed = {};
            GetWindowRect(child, &placed);
            MapWindowPoints(nullptr, inner, reinterpret_cast<POINT*>(&placed), 2);
            if (placed.bottom <= 0 || placed.top >= screen) continue;
            const auto field = std::find_if(boxes.begin(), boxes.end(), [&](const RECT& box) {
                return box.top - after == placed.top && box.left == placed.left;
            });
            EXPECT_NE(field, boxes.end()) << "row " << row << ": a window in sight at " << placed.top;
        }
        before = after;
    }
    g_fieldWindowCalls = nullptr;
    DestroyWindow(view);
}

TEST_F(HtmlViewRenderTest, ImagesTakeTheirSizeWhenTheyComeAndAFailedOneShowsItsAltText) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring base = std::wstring(L"res://") + path + L"/";
    // A page of the program's own resources: its images come from there.
    Load((L"<html><body style='margin: 0'><img id=pic src='" + base + L"quad.gif'><br>"
          L"<img id=wide src='" + base + L"quad.gif' width=16><br>"
          L"<img id=gone src='" + base + L"nothere.gif' alt='no picture here'></body></html>").c_str(),
         (base + L"page.htm").c_str());
    ASSERT_TRUE(PumpUntil([&] {
        RECT rect = {};
        return Bounds(m_view, L"pic", &rect) == S_OK && rect.right - rect.left == 8 &&
               Bounds(m_view, L"gone", &rect) == S_OK && rect.right - rect.left > 40;
    })) << "the image's natural size, and the alt text in the failed one's place";
    RECT pic = BoundsOf(L"pic"), wide = BoundsOf(L"wide");
    EXPECT_EQ(pic.bottom - pic.top, 6);
    EXPECT_EQ(wide.right - wide.left, 16);
    EXPECT_EQ(wide.bottom - wide.top, 12) << "one given side keeps the proportions";
    Painted page = Paint(m_view);
    EXPECT_EQ(Hex(page.At(pic.left + 1, pic.top + 1)), Hex(RGB(255, 0, 0))) << "the image's own pixel";
}

// A navigation to a page with linked scripts and sheets and many images: every
// fetch (the page, each linked file, each image, with their helpers and
// workers) runs as a job on the process's thread pool, and the control starts
// no thread of its own; once the view is gone none of its jobs still runs.
TEST_F(HtmlViewRenderTest, ANavigationWithLinkedFilesAndManyImagesStartsNoThreadOfItsOwn) {
    constexpr int kScripts = 3, kSheets = 2, kImages = 12;
    HRSRC found = FindResourceW(nullptr, L"QUAD.GIF", MAKEINTRESOURCEW(23));
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    ASSERT_NE(loaded, nullptr) << "the test program's own image";
    const std::string gif(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found));
    std::map<std::string, LoopbackRoute> routes;
    std::string page = "<html><head>";
    for (int k = 0; k < kSheets; ++k) {
        page += "<link rel=stylesheet href='s" + std::to_string(k) + ".css'>";
        routes["/s" + std::to_string(k) + ".css"] = LoopbackRoute{200, "#p" + std::to_string(k) + " {margin-top: 3px}"};
    }
    page += "</head><body style='margin: 0'>";
    for (int k = 0; k < kScripts; ++k) {
        page += "<script src='j" + std::to_string(k) + ".js'></script>";
        routes["/j" + std::to_string(k) + ".js"] = LoopbackRoute{200, "window.count = (window.count || 0) + 1;"};
    }
    for (int k = 0; k < kImages; ++k) {
        page += "<p id=p" + std::to_string(k) + "><img id=i" + std::to_string(k) + " src='i" + std::to_string(k) +
                ".gif'></p>";
        routes["/i" + std::to_string(k) + ".gif"] = LoopbackRoute{200, gif};
    }
    page += "<script>alert('count ' + window.count)</script></body></html>";
    routes["/page.htm"] = LoopbackRoute{200, page};
    LoopbackServer server(routes);
    ASSERT_TRUE(server.Started());

    testing_support::ThreadStartCount threads(Lib().module);
    ASSERT_TRUE(threads.Installed()) << "the control's thread starts are counted";
    testing_support::WorkCount work;
    ASSERT_TRUE(work.Available()) << "the control's jobs are counted";
    const LONG runningAtStart = work.Running();
    Lib().clearRecords();
    m_host.notifications.clear();
    ASSERT_EQ(Navigate(server.Url("/page.htm")), S_OK);
    ASSERT_TRUE(WaitComplete());
    const auto alerts = Alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], L"count " + std::to_wstring(kScripts)) << "every linked script ran";
    EXPECT_TRUE(PumpUntil([&] {
        for (int k = 0; k < kImages; ++k) {
            RECT rect = {};
            const std::wstring id = L"i" + std::to_wstring(k);
            if (Bounds(m_view, id.c_str(), &rect) != S_OK || rect.right - rect.left != 8) return false;
        }
        return true;
    })) << "every image came";
    EXPECT_EQ(threads.Started(), 0) << "threads the control started of its own";
    EXPECT_GE(work.Started(), 1 + kScripts + kSheets + kImages) << "a job for each fetch at least";
    DestroyWindow(m_view);
    EXPECT_TRUE(PumpUntil([&] { return work.Running() <= runningAtStart; }, 5000))
        << work.Running() << " jobs running, " << runningAtStart << " at the start";
}

// A local page's images: the drive they are on is asked its type once for
// all of them (the page's image workers share the answer), and each image is
// looked up once; those that are there come, the missing ones show their alt
// text.
TEST_F(HtmlViewRenderTest, ALocalPagesImagesAskTheirDriveOnce) {
    constexpr int kPresent = 2, kMissing = 6;
    HRSRC found = FindResourceW(nullptr, L"QUAD.GIF", MAKEINTRESOURCEW(23));
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    ASSERT_NE(loaded, nullptr) << "the test program's own image";
    TempFolder folder(L"velmora-images-");
    ASSERT_TRUE(folder.Made());
    for (int k = 0; k < kPresent; ++k)
        ASSERT_TRUE(folder.Write(L"p" + std::to_wstring(k) + L".gif",
                                 std::string(static_cast<const char*>(LockResource(loaded)), SizeofResource(nullptr, found))));
    const std::wstring base = folder.Url(L"page.htm");
    std::wstring markup = L"<html><body style='margin: 0'>";
    for (int k = 0; k < kPresent; ++k)
        markup += L"<p><img id=p" + std::to_wstring(k) + L" src='p" + std::to_wstring(k) + L".gif'></p>";
    for (int k = 0; k < kMissing; ++k)
        markup += L"<p><img id=m" + std::to_wstring(k) + L" src='m" + std::to_wstring(k) +
                  L".gif' alt='no picture here'></p>";
    markup += L"</body></html>";
    LocalLookups lookups;
    ASSERT_TRUE(lookups.Installed()) << "the control's look-ups are counted";
    Load(markup.c_str(), base.c_str());
    EXPECT_TRUE(PumpUntil([&] {
        RECT rect = {};
        for (int k = 0; k < kPresent; ++k) {
            const std::wstring id = L"p" + std::to_wstring(k);
            if (Bounds(m_view, id.c_str(), &rect) != S_OK || rect.right - rect.left != 8) return false;
        }
        for (int k = 0; k < kMissing; ++k) {
            const std::wstring id = L"m" + std::to_wstring(k);
            if (Bounds(m_view, id.c_str(), &rect) != S_OK || rect.right - rect.left <= 40) return false;
        }
        return true;
    })) << "the images there came, the missing ones show their alt text";
    EXPECT_EQ(lookups.DriveAsks(), 1) << "the drive's type asked for " << kPresent + kMissing << " images";
    EXPECT_EQ(lookups.PathAsks(), kPresent + kMissing) << "each image looked up once";
}

// Every font, brush, bitmap, DIB section and DC the control makes is given
// back: a step done again leaves as many of its objects alive as it did the
// first time (what a page keeps, such as its fonts and images, is replaced,
// not piled up), and nothing is left once the view is closed.
TEST_F(HtmlViewRenderTest, TheControlGivesBackItsGdiObjectsOverALoadARelayoutAnImageArrivalAndAClose) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring base = std::wstring(L"res://") + path + L"/";
    HWND inner = GetWindow(m_view, GW_CHILD);
    ASSERT_NE(inner, nullptr);
    // Painted both ways: into a DC of the test's, and through the view's own
    // paint with its off-screen bitmap.
    auto paint = [&] {
        EXPECT_GT(Paint(m_view).width, 0);
        SendMessageW(inner, WM_PAINT, 0, 0);
    };
    auto show = [&](const wchar_t* image, LONG width) {
        Load((L"<html><body style='background-color: #eeeeee'><p style='font-size: 20px; color: #ff0000'>"
              L"<b>bold</b> <u>underlined</u> plain</p><p style='background-color: #00ff00'>"
              L"<img id=pic src='" + base + image + L"'></p></body></html>").c_str(),
             (base + L"page.htm").c_str());
        EXPECT_TRUE(PumpUntil([&] {
            RECT rect = {};
            return Bounds(m_view, L"pic", &rect) == S_OK && rect.right - rect.left == width;
        })) << "the image arrives";
        paint();
    };
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"load", [&] { show(L"quad.gif", 8); }},
        {"relayout", [&] {
             SetWindowPos(m_view, nullptr, 0, 0, 160, 200, SWP_NOZORDER | SWP_NOACTIVATE);
             paint();
             SetWindowPos(m_view, nullptr, 0, 0, 240, 300, SWP_NOZORDER | SWP_NOACTIVATE);
             paint();
         }},
        {"image arrival", [&] { show(L"blocks.bmp", 5); }},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].run();
        const size_t once = m_gdi->Live();
        steps[i].run();
        EXPECT_LE(m_gdi->LiveSettles(once), once)
            << "row " << i << " (" << steps[i].name << "): " << once << " objects alive after it ran once, then "
            << m_gdi->DescribeLive();
    }
    EXPECT_GT(m_gdi->Made(), 0u) << "the control's objects were counted";
    DestroyWindow(m_view);
    EXPECT_EQ(m_gdi->LiveSettles(0), 0u) << "after the close: " << m_gdi->DescribeLive();
}

TEST_F(HtmlViewRenderTest, ADeeplyNestedPageLaysOutAndPaints) {
    const int depth = 20000;
    std::wstring markup = L"<html><body>";
    for (int i = 0; i < depth; ++i) markup += (i % 2) ? L"<div>" : L"<span>";
    markup += L"<b id=deep>deep</b>";
    for (int i = depth; i-- > 0;) markup += (i % 2) ? L"</div>" : L"</span>";
    Load((markup + L"</body></html>").c_str());
    RECT deep = BoundsOf(L"deep");
    EXPECT_GT(deep.right, deep.left);
    Painted page = Paint(m_view);
    EXPECT_GT(page.width, 0);
    Load(L"<html><body>next</body></html>");
}

// The same image from a web page: a page from http reaches no res: address,
// so the image is refused and its alt text shows in its place.
TEST_F(HtmlViewRenderTest, AWebPageGetsNoImageFromTheProgramsResources) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring image = std::wstring(L"res://") + path + L"/quad.gif";
    Load((L"<html><body style='margin: 0'><img id=pic src='" + image + L"' alt='refused picture here'><br>"
          L"<img id=file src='file:///C:/windows/win.ini' alt='refused file here'></body></html>").c_str());
    const wchar_t* const ids[] = {L"pic", L"file"};
    for (size_t i = 0; i < std::size(ids); ++i) {
        EXPECT_TRUE(PumpUntil([&] {
            RECT rect = {};
            return Bounds(m_view, ids[i], &rect) == S_OK && rect.right - rect.left > 40;
        })) << "row " << i << ": the alt text in the refused image's place";
    }
}

// A style sheet answered with a server error is not the page's style.
TEST_F(HtmlViewRenderTest, AStyleSheetAnsweredWithAnErrorIsNotApplied) {
    std::map<std::string, LoopbackRoute> routes;
    routes["/page.htm"] = LoopbackRoute{
        200, "<html><head><link rel=stylesheet href='failed.css'><link rel=stylesheet href='good.css'></head>"
             "<body style='margin: 0'><div id=box>box</div><div id=other>other</div></body></html>"};
    routes["/failed.css"] = LoopbackRoute{500, "#box {margin-top: 40px}"};
    routes["/good.css"] = LoopbackRoute{200, "#other {margin-top: 30px}"};
    LoopbackServer server(routes);
    ASSERT_TRUE(server.Started());
    m_host.notifications.clear();
    ASSERT_EQ(Navigate(server.Url("/page.htm")), S_OK);
    ASSERT_TRUE(WaitComplete());
    ASSERT_TRUE(server.AnsweredPath("/failed.css"));
    const RECT box = BoundsOf(L"box"), other = BoundsOf(L"other");
    EXPECT_EQ(box.top, 0) << "the 500 answer's rule";
    EXPECT_EQ(other.top - box.bottom, 30) << "the good sheet's rule";
}

// What a page may fetch depends on where it came from: a web page reaches
// http and https only; a file: page its files too; a res: page the modules
// loaded in the process, never a module named by a path that is not loaded
// or by a share. A refused or failed script is skipped and the page goes on.
TEST_F(HtmlViewTest, APageRunsOnlyTheScriptsItsOriginMayFetch) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    TempFolder folder(L"velmora-scripts-");
    ASSERT_TRUE(folder.Made());
    ASSERT_TRUE(folder.Write(L"local.js", "alert('local file ran');"));
    // The test program's copy: the same resources, in a module no one loaded.
    ASSERT_TRUE(folder.Copy(exe, L"copy.exe"));

    std::map<std::string, LoopbackRoute> routes;
    routes["/ok.js"] = LoopbackRoute{200, "alert('web script ran');"};
    routes["/missing.js"] = LoopbackRoute{404, "alert('404 answer ran');"};
    routes["/failed.js"] = LoopbackRoute{500, "alert('500 answer ran');"};
    LoopbackServer server(routes);
    ASSERT_TRUE(server.Started());
    const std::wstring web = server.Url("/page.htm");
    const std::wstring res = std::wstring(L"res://") + exe + L"/page.htm";
    const std::wstring file = folder.Url(L"page.htm");

    struct Row { std::wstring page, script; const wchar_t* ran; };
    const Row rows[] = {
        {web, server.Url("/ok.js"), L"web script ran"},
        {web, server.Url("/missing.js"), nullptr},
        {web, server.Url("/failed.js"), nullptr},
        {web, folder.Url(L"local.js"), nullptr},
        {web, std::wstring(L"res://") + exe + L"/helper.js", nullptr},
        {web, L"res://\\\\127.0.0.1\\share\\copy.exe/helper.js", nullptr},
        {res, std::wstring(L"res://") + exe + L"/helper.js", L"helper loaded"},
        {res, L"res://" + folder.Path(L"copy.exe") + L"/helper.js", nullptr},
        {res, L"res://\\\\127.0.0.1\\share\\copy.exe/helper.js", nullptr},
        {res, folder.Url(L"local.js"), nullptr},
        {file, folder.Url(L"local.js"), L"local file ran"},
        {file, std::wstring(L"res://") + exe + L"/helper.js", nullptr},
        {file, server.Url("/ok.js"), L"web script ran"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        Lib().clearRecords();
        const std::wstring markup = L"<html><body><script src=\"" + rows[i].script +
                                    L"\"></script><script>alert('after')</script></body></html>";
        ASSERT_NO_FATAL_FAILURE(Load(markup.c_str(), rows[i].page.c_str())) << "row " << i;
        std::vector<std::wstring> expected;
        if (rows[i].ran) expected.push_back(rows[i].ran);
        expected.push_back(L"after");
        const auto alerts = Alerts();
        if (alerts.size() != expected.size()) {
            ADD_FAILURE() << "row " << i << ": " << alerts.size() << " alerts, first '"
                          << Narrow(alerts.empty() ? L"" : alerts[0]) << "'";
            continue;
        }
        for (size_t k = 0; k < alerts.size(); ++k) EXPECT_EQ(alerts[k], expected[k]) << "row " << i << ", alert " << k;
    }
}

// A local file that never ends (a device that always has more to read, or
// a file far past the size of any script) holds up no page: the fetch is
// refused or cut off, and the page shows within the fetch limit.
TEST_F(HtmlViewTest, AScriptFromALocalFileThatNeverEndsHoldsUpNoPage) {
    ASSERT_NE(Lib().setFetchLimit, nullptr);
    constexpr DWORD kLimitMs = 3000;
    struct ResetLimit {
        ~ResetLimit() { Lib().setFetchLimit(0); }
    } reset;
    Lib().setFetchLimit(kLimitMs);
    wchar_t directory[MAX_PATH], huge[MAX_PATH];
    GetTempPathW(MAX_PATH, directory);
    GetTempFileNameW(directory, L"hv", 0, huge);
    struct RemoveFile {
        const wchar_t* path;
        ~RemoveFile() { DeleteFileW(path); }
    } remove{huge};
    {
        // 3 GB, of which nothing is written.
        HANDLE file = CreateFileW(huge, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER end;
        end.QuadPart = 3LL << 30;
        EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file));
        CloseHandle(file);
    }
    std::wstring hugeUrl = std::wstring(L"file:///") + huge;
    for (auto& c : hugeUrl)
        if (c == L'\\') c = L'/';
    const std::wstring addresses[] = {L"file:///Z:/dev/zero", L"file:///Z:/dev/urandom", hugeUrl};
    for (size_t i = 0; i < std::size(addresses); ++i) {
        Lib().clearRecords();
        m_host.notifications.clear();
        const std::wstring markup = L"<html><body><script src=\"" + addresses[i] +
                                    L"\"></script><script>alert('after')</script></body></html>";
        ASSERT_EQ(Lib().loadMarkup(m_view, L"file:///C:/page.htm", markup.c_str()), S_OK) << "row " << i;
        ASSERT_TRUE(WaitCompleteWithin(1, kLimitMs + 7000)) << "row " << i << ": the page never showed";
        const auto alerts = Alerts();
        ASSERT_EQ(alerts.size(), 1u) << "row " << i;
        EXPECT_EQ(alerts[0], L"after") << "row " << i;
    }
}

// A local page's linked files: those that are there are read (each by a
// reading job of its own, bounded in time), and those that are not fail at
// once on the page's fetch, so that a page of missing links costs no job per
// link. The drive is asked its type once for the page, not once per link
// (under Wine each ask takes milliseconds), and no fetch starts a thread.
TEST_F(HtmlViewTest, ALocalPagesMissingLinkedFilesFailWithoutAReadingJobEach) {
    testing_support::ThreadStartCount threads(Lib().module);
    ASSERT_TRUE(threads.Installed()) << "the control's threads are counted";
    testing_support::WorkCount work;
    ASSERT_TRUE(work.Available()) << "the control's jobs are counted";
    LocalLookups lookups;
    ASSERT_TRUE(lookups.Installed()) << "the control's look-ups are counted";
    TempFolder folder(L"velmora-linked-");
    ASSERT_TRUE(folder.Made());
    constexpr int kLinks = 4;
    for (int k = 0; k < kLinks; ++k)
        ASSERT_TRUE(folder.Write(L"s" + std::to_wstring(k) + L".js", "window.count = (window.count || 0) + 1;"));
    const std::wstring base = folder.Url(L"page.htm");
    struct Case {
        const wchar_t* name;  // the linked files' names
        int scriptsRun;
    };
    const Case cases[] = {{L"s", kLinks}, {L"absent", 0}};
    LONG started[std::size(cases)] = {};
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::wstring markup = L"<html><body>";
        for (int k = 0; k < kLinks; ++k)
            markup += L"<script src=\"" + std::wstring(cases[i].name) + std::to_wstring(k) + L".js\"></script>";
        markup += L"<script>alert('count ' + (window.count || 0))</script></body></html>";
        Lib().clearRecords();
        m_host.notifications.clear();
        threads.Restart();
        work.Restart();
        lookups.Restart();
        ASSERT_EQ(Lib().loadMarkup(m_view, base.c_str(), markup.c_str()), S_OK) << "row " << i;
        ASSERT_TRUE(WaitCompleteWithin(1, 30000)) << "row " << i;
        started[i] = work.Started();
        EXPECT_EQ(threads.Started(), 0) << "row " << i << ": threads the control started of its own";
        EXPECT_EQ(lookups.DriveAsks(), 1) << "row " << i << ": the drive's type asked for " << kLinks << " linked files";
        EXPECT_EQ(lookups.PathAsks(), kLinks) << "row " << i << ": each linked file looked up once";
        const auto alerts = Alerts();
        ASSERT_EQ(alerts.size(), 1u) << "row " << i;
        EXPECT_EQ(alerts[0], L"count " + std::to_wstring(cases[i].scriptsRun)) << "row " << i;
    }
    // A reading job for each file that is there; for files that are not,
    // only the page's own fetch, with no helper and no reading job.
    EXPECT_GT(started[0], kLinks) << "with the files there";
    EXPECT_EQ(started[1], 1) << "without the files";
}

// A page that links many scripts: the number fetched is bounded, and those
// from a server that never answers share one deadline, after which the page
// shows without them.
TEST_F(HtmlViewTest, ManyLinkedScriptsAreBoundedInNumberAndShareOneDeadline) {
    ASSERT_NE(Lib().setFetchLimit, nullptr);
    constexpr DWORD kLimitMs = 2000;
    struct ResetLimit {
        ~ResetLimit() { Lib().setFetchLimit(0); }
    } reset;
    constexpr size_t kLinked = 100, kFetched = 64;
    std::map<std::string, LoopbackRoute> routes;
    std::string many = "<html><body>";
    for (size_t k = 0; k < kLinked; ++k) {
        const std::string name = "/s" + std::to_string(k) + ".js";
        routes[name] = LoopbackRoute{200, "window.count = (window.count || 0) + 1;"};
        many += "<script src='" + name + "'></script>";
    }
    routes["/many.htm"] = LoopbackRoute{200, many + "<script>alert('count ' + window.count)</script></body></html>"};
    LoopbackServer server(routes);
    ASSERT_TRUE(server.Started());
    Lib().clearRecords();
    ASSERT_EQ(Navigate(server.Url("/many.htm")), S_OK);
    ASSERT_TRUE(WaitCompleteWithin(1, 60000));
    EXPECT_EQ(server.Requests().size(), 1 + kFetched) << "the page and the scripts within the bound";
    auto alerts = Alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], L"count " + std::to_wstring(kFetched));

    // Scripts from a server that never answers: one deadline for all of them.
    Lib().setFetchLimit(kLimitMs);
    SilentListener silent;
    ASSERT_TRUE(silent.Started());
    std::wstring stalled = L"<html><body>";
    for (size_t k = 0; k < 20; ++k)
        stalled += L"<script src='" + silent.Url(L"http", ("/s" + std::to_string(k) + ".js").c_str()) + L"'></script>";
    stalled += L"<script>alert('shown')</script></body></html>";
    Lib().clearRecords();
    m_host.notifications.clear();
    const ULONGLONG start = GetTickCount64();
    ASSERT_EQ(Lib().loadMarkup(m_view, server.Url("/stalled.htm").c_str(), stalled.c_str()), S_OK);
    ASSERT_TRUE(WaitCompleteWithin(1, 3 * kLimitMs + 5000)) << "the page waited for each script in turn";
    EXPECT_LT(GetTickCount64() - start, 3 * kLimitMs + 5000);
    alerts = Alerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], L"shown");
}

// ---------------------------------------------------------------------------
// Pages written to be awkward, through the whole view.

double SecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::wstring Repeat(const std::wstring& piece, size_t count) {
    std::wstring out;
    out.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) out += piece;
    return out;
}

TEST_F(HtmlViewRenderTest, DeepNestingLaysOutPaintsAnswersScriptAndFrees) {
    // Far deeper than the thread's stack (2 MB here) held of the recursive
    // walks the view made on every paint and every script read.
    const size_t depth = 200000;
    Load((L"<html><body>" + Repeat(L"<div>", depth) + L"<b id=deep>deep</b>" + Repeat(L"</div>", depth) +
          L"</body></html>").c_str());
    RECT deep = BoundsOf(L"deep");
    EXPECT_GT(deep.right, deep.left);
    Painted page = Paint(m_view);
    EXPECT_GT(page.width, 0);
    ASSERT_EQ(RunScript(L"var b = document.body;"
                        L"window.markupLength = b.innerHTML.length;"
                        L"window.textLength = b.innerText.length;"
                        L"window.divs = document.getElementsByTagName('div').length;"
                        L"window.all = document.all.length;"
                        L"window.outerLength = document.getElementById('deep').parentElement.outerHTML.length;"),
              S_OK);
    CComPtr<IDispatchEx> window = ScriptWindow();
    const struct {
        const wchar_t* name;
        LONG expected;
    } rows[] = {
        {L"markupLength", static_cast<LONG>(11 * depth + std::wstring(L"<b id=\"deep\">deep</b>").size())},
        {L"textLength", 4},
        {L"divs", static_cast<LONG>(depth)},
        {L"all", static_cast<LONG>(depth + 4)},
        {L"outerLength", static_cast<LONG>(11 + std::wstring(L"<b id=\"deep\">deep</b>").size())},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        CComVariant value = Get(window, rows[i].name);
        EXPECT_EQ(value.ChangeType(VT_I4), S_OK) << "row " << i;
        EXPECT_EQ(value.lVal, rows[i].expected) << "row " << i;
    }
    window.Release();
    Load(L"<html><body>next</body></html>");  // the deep page goes
}

TEST_F(HtmlViewRenderTest, ABackgroundFarOffTheViewCostsWhatShows) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring image = std::wstring(L"res://") + path + L"/quad.gif";
    auto page = [&](const wchar_t* margins) {
        return L"<html><body style='margin: 0'><img id=probe src='" + image + L"'><div id=bg style='" + margins +
               L"; padding-top: 400px; background: url(" + image + L")'>x</div></body></html>";
    };
    auto paintSeconds = [&](const wchar_t* margins) {
        // A page of the program's own resources: its images come from there.
        Load(page(margins).c_str(), (std::wstring(L"res://") + path + L"/page.htm").c_str());
        EXPECT_TRUE(PumpUntil([&] {
            RECT rect = {};
            return Bounds(m_view, L"probe", &rect) == S_OK && rect.right - rect.left == 8;
        })) << "the image came";
        Paint(m_view);  // the layout and the fields first
        // The quickest of three paints: the suite runs beside other programs.
        double quickest = 1e30;
        for (int run = 0; run < 3; ++run) quickest = std::min(quickest, SecondsOf([&] { Paint(m_view); }));
        return quickest;
    };
    const double plain = paintSeconds(L"margin: 0");
    // 2,000,000 pixels of tiles across (the most a length may say), nearly
    // all of them left and right of the view.
    const double wide = paintSeconds(L"margin-left: -1000000px; margin-right: -1000000px");
    EXPECT_LT(wide, 4 * std::max(plain, 0.05)) << "plain " << plain << " s, wide " << wide << " s";
    // The tiles that show are where they were: counted from the box's far
    // left edge (a multiple of the image's 8 pixels away), the image's red
    // corner at the view's left edge, ten rows of 6 pixels down.
    Painted painted = Paint(m_view);
    const RECT bg = BoundsOf(L"bg");
    EXPECT_EQ(bg.left, -1000000);
    EXPECT_EQ(Hex(painted.At(1, bg.top + 60 + 1)), Hex(RGB(255, 0, 0)));
    EXPECT_NE(Hex(painted.At(5, bg.top + 60 + 1)), Hex(RGB(255, 0, 0))) << "the next quarter of the tile";
}

TEST_F(HtmlViewRenderTest, ADerivedImageSideIsClampedLikeAGivenOne) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring image = std::wstring(L"res://") + path + L"/quad.gif";  // 8 by 6
    Load((L"<html><body style='margin: 0'><img id=wide src='" + image + L"' height=9000><br>"
          L"<img id=tall src='" + image + L"' width=20000></body></html>").c_str(),
         (std::wstring(L"res://") + path + L"/page.htm").c_str());
    ASSERT_TRUE(PumpUntil([&] {
        RECT rect = {};
        return Bounds(m_view, L"wide", &rect) == S_OK && rect.right - rect.left > 16;
    })) << "the image came";
    RECT wide = BoundsOf(L"wide"), tall = BoundsOf(L"tall");
    EXPECT_EQ(wide.bottom - wide.top, 9000);
    EXPECT_EQ(wide.right - wide.left, 10000) << "12,000 derived from the height";
    EXPECT_EQ(tall.right - tall.left, 10000);
    EXPECT_EQ(tall.bottom - tall.top, 7500) << "derived from the clamped width";
}

// A select shows, before anyone chooses, the last option its markup marks
// selected, and scripts read that choice and submit its value, whether the
// select has a window of its own or is one of the fields past the bound
// (whose choice lives in the markup).
TEST_F(HtmlViewTest, ASelectsFirstChoiceIsTheLastOptionMarkedSelectedWithAWindowOrWithout) {
    const std::wstring select = L"<option value=a>A<option value=b selected>B<option value=c selected>C</select>";
    Load((L"<html><body><form id=f><select id=shown name=s>" + select + Repeat(L"<input>", 1000) +
          L"<select id=past name=s>" + select + L"</form></body></html>")
             .c_str());
    ASSERT_EQ(RunScript(L"var d = document;"
                        L"window.shown = d.getElementById('shown').selectedIndex + d.getElementById('shown').value;"
                        L"window.past = d.getElementById('past').selectedIndex + d.getElementById('past').value;"),
              S_OK);
    const wchar_t* ids[] = {L"shown", L"past"};
    for (size_t row = 0; row < ARRAYSIZE(ids); ++row) {
        CComVariant read = Get(ScriptWindow(), ids[row]);
        EXPECT_STREQ(read.vt == VT_BSTR ? read.bstrVal : L"(none)", L"2c") << "row " << row;
    }
}

// The windows of the page's fields: EDIT windows below the inner window.
size_t EditWindows(HWND view) {
    size_t count = 0;
    EnumChildWindows(
        GetWindow(view, GW_CHILD),
        [](HWND window, LPARAM counter) {
            wchar_t name[16] = {};
            GetClassNameW(window, name, 16);
            if (lstrcmpiW(name, L"Edit") == 0) ++*reinterpret_cast<size_t*>(counter);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&count));
    return count;
}

TEST_F(HtmlViewTest, FieldsFollowTheLayoutOncePerLayoutAndTheirWindowsAreBounded) {
    const wchar_t* readAll =
        L"var all = document.getElementsByTagName('input'), total = 0;"
        L"for (var k = 0; k < all.length; ++k) total += all[k].value.length;"
        L"window.total = total;";
    // Reading every field's value: each read brought every field in step
    // with the page, a walk of the page and a move of every window. The two
    // sizes are loaded and read in turns (the quickest of three reads a
    // turn), sixteen times apart: linear work costs about 16 times as much,
    // that walk for each read 256 times.
    auto readTicksAt = [&](size_t fields) {
        return [&, fields]() -> LONGLONG {
            Load((L"<html><body>" + Repeat(L"<input value=ab>", fields) + L"</body></html>").c_str());
            EXPECT_EQ(RunScript(L"window.total = document.getElementsByTagName('input')[0].value.length;"), S_OK);
            const LONGLONG ticks =
                linear_scaling::ShortestRun([&] { EXPECT_EQ(RunScript(readAll), S_OK); }, 3);
            CComVariant total = Get(ScriptWindow(), L"total");
            EXPECT_EQ(total.ChangeType(VT_I4), S_OK);
            EXPECT_EQ(total.lVal, static_cast<LONG>(2 * fields));
            return ticks;
        };
    };
    EXPECT_TRUE(linear_scaling::GrowsLinearlyInTurns(readTicksAt(50), readTicksAt(800), 16, 3, 4))
        << "reading every field's value";

    // Past the bound a field gets no window, used or not; its value still
    // reads and writes.
    std::wstring many = L"<html><body>";
    for (int k = 0; k < 1100; ++k) many += L"<input id=f" + std::to_wstring(k) + L" value=ab>";
    Load((many + L"<input id=last value=cd></body></html>").c_str());
    EXPECT_EQ(EditWindows(m_view), 0u) << "no window before a field is used";
    for (int k = 0; k < 1100; ++k) {
        HWND field = nullptr;
        const HRESULT made = Lib().fieldWindow(m_view, (L"f" + std::to_wstring(k)).c_str(), &field);
        ASSERT_EQ(made, k < 1000 ? S_OK : S_FALSE) << "field " << k;
    }
    HWND last = nullptr;
    EXPECT_EQ(Lib().fieldWindow(m_view, L"last", &last), S_FALSE);
    ASSERT_EQ(RunScript(L"var last = document.getElementById('last'); window.before = last.value;"
                        L"last.value = 'xyz'; window.after = last.value;"),
              S_OK);
    EXPECT_EQ(EditWindows(m_view), 1000u);
    CComVariant before = Get(ScriptWindow(), L"before"), after = Get(ScriptWindow(), L"after");
    EXPECT_STREQ(before.vt == VT_BSTR ? before.bstrVal : L"(none)", L"cd");
    EXPECT_STREQ(after.vt == VT_BSTR ? after.bstrVal : L"(none)", L"xyz");
    Load(L"<html><body><input id=only></body></html>");
    ASSERT_EQ(RunScript(L"window.before = document.getElementById('only').value;"), S_OK);
    EXPECT_EQ(EditWindows(m_view), 0u) << "the windows go with their page";
}

}  // namespace
