// The host dialog on the control stand-in: its construction and the splash
// it opens, the splash closing when the main window is first shown (and on
// WM_CLOSE before that), window.tulo with the host and the window object on
// the trusted origins and the built-in pages only, and the user agent
// applied again before each navigation.
#include "HostTestSupport.h"

#include "framework/TuloBootstrapScript.h"

#include <urlmon.h>

#include <memory>
#include <string>
#include <vector>

using namespace host_test;
using testing_support::MessageBoxes;
using testing_support::Narrow;

namespace {

using Pages = std::map<std::string, std::string>;

std::wstring Text(const CString& text) { return text.GetString(); }

}  // namespace

using HostDialogTest = HostTest;

// ---------------------------------------------------------------------------
// Construction

TEST_F(HostDialogTest, ConstructionWithoutAHostFails) {
    bool thrown = false;
    try {
        CHostDialog dialog(nullptr, nullptr, 0u);
    } catch (COleException* e) {
        thrown = true;
        EXPECT_EQ(E_FAIL, e->m_sc) << "the splash step cannot read the settings";
        e->Delete();
    }
    EXPECT_TRUE(thrown);
}

TEST_F(HostDialogTest, ConstructionOpensTheSplashOnTheSettingsPage) {
    LoopbackServer server(Pages{{"/splash.htm", Page("")}});
    ASSERT_TRUE(server.Started());
    const std::wstring splashAddress = server.Url("/splash.htm");
    const struct {
        const wchar_t* splash;
        bool opened;
        const wchar_t* resource;  // the splash's HTML resource name
        const wchar_t* address;   // the splash's stored address
    } rows[] = {
        {L"", false, L"", L""},
        {L"STARTUPSPLASH.HTM", true, L"STARTUPSPLASH.HTM", L""},
        {splashAddress.c_str(), true, L"", splashAddress.c_str()},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SetUiSettings(rows[i].splash, L"ERRORPAGE.HTM", L"<markup/>");
        TestHostDialog dialog(m_host);
        EXPECT_EQ(5u, dialog.m_hostFlags) << "row " << i << ": dialog flag on, scroll bars allowed";
        CTuloSplashBase* splash = dialog.GetSplash();
        ASSERT_EQ(rows[i].opened, splash != nullptr) << "row " << i;
        CString value;
        EXPECT_EQ(S_OK, dialog.GetUiSettingsUri(kUiSettingsErrorPage, value)) << "row " << i;
        EXPECT_EQ(L"ERRORPAGE.HTM", Text(value)) << "row " << i;
        EXPECT_EQ(S_OK, dialog.GetUiSettingsUri(kUiSettingsSplashPage, value)) << "row " << i;
        EXPECT_EQ(std::wstring(rows[i].splash), Text(value)) << "row " << i;
        value = L"stale";
        EXPECT_EQ(E_NOTIMPL, dialog.GetUiSettingsUri(2, value)) << "row " << i;
        EXPECT_TRUE(value.IsEmpty()) << "row " << i;
        if (!splash) continue;

        EXPECT_EQ(std::wstring(rows[i].resource), Text(splash->m_htmlResourceName)) << "row " << i;
        EXPECT_EQ(std::wstring(rows[i].address), Text(splash->GetUrl())) << "row " << i;
        // Made while the host dialog had no window: unowned, hidden until
        // its page is complete, yet it knows the host dialog as its parent.
        ASSERT_TRUE(::IsWindow(splash->m_hWnd)) << "row " << i;
        EXPECT_EQ(nullptr, ::GetWindow(splash->m_hWnd, GW_OWNER)) << "row " << i;
        EXPECT_EQ(&dialog, splash->GetParentDialog()) << "row " << i;
        // The host dialog had no caption, default markup or key path yet.
        EXPECT_TRUE(splash->m_windowProperties.GetCaption().IsEmpty()) << "row " << i;
        EXPECT_TRUE(splash->GetDialogSettingsDefault().IsEmpty()) << "row " << i;
        EXPECT_EQ(L"default", Text(splash->GetOptionKeyPathString())) << "row " << i;

        const HWND splashWindow = splash->m_hWnd;
        dialog.CloseSplash();
        EXPECT_EQ(nullptr, dialog.GetSplash()) << "row " << i;
        EXPECT_FALSE(::IsWindow(splashWindow)) << "row " << i;
        dialog.CloseSplash();  // nothing to close
    }
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(HostDialogTest, RefusedSplashAddressFailsTheConstruction) {
    SetUiSettings(L"http:/x", nullptr, nullptr);
    bool thrown = false;
    try {
        TestHostDialog dialog(m_host);
    } catch (COleException* e) {
        thrown = true;
        EXPECT_EQ(static_cast<HRESULT>(0x800704D9), e->m_sc);
        e->Delete();
    }
    EXPECT_TRUE(thrown);
    EXPECT_TRUE(MessageBoxes().empty()) << "the caller reports it";
}

TEST_F(HostDialogTest, TrustedPagesAreTheStartOriginAndTheProgramsOwnPages) {
    SetUiSettings(L"", nullptr, nullptr);
    TestHostDialog dialog(m_host);
    EXPECT_FALSE(dialog.IsTrustedPage(L"http://127.0.0.1:8080/start.htm")) << "no start address yet";
    dialog.SetUrl(L"http://127.0.0.1:8080/start.htm");
    // Only the first address is the start address.
    dialog.SetUrl(L"http://127.0.0.1:9090/other.htm");

    const std::wstring own = ResourcePageAddress(L"CONNECTIONERROR.HTM");
    const std::wstring ownUpper = ResourcePageAddress(L"STARTUPSPLASH.HTM");
    const struct {
        std::wstring address;
        bool trusted;
    } rows[] = {
        {L"http://127.0.0.1:8080/start.htm", true},
        {L"http://127.0.0.1:8080/deeper/page.htm?x=1#y", true},
        {L"HTTP://127.0.0.1:8080/other.htm", true},   // scheme and host without regard to case
        {L"http://127.0.0.1:9090/other.htm", false},  // another port
        {L"https://127.0.0.1:8080/start.htm", false}, // another scheme
        {L"http://localhost:8080/start.htm", false},  // another host name
        {L"http://127.0.0.1/start.htm", false},       // the default port is another port
        {L"http://127.0.0.1:8080@127.0.0.2/x.htm", false},  // user and password before another host
        {L"http://127.0.0.2:8080/x.htm", false},
        {own, true},
        {ownUpper, true},
        {own + L"#part", true},
        {L"res://C:\\windows\\system32\\shell32.dll/PAGE.HTM", false},  // another module
        {ResourcePageAddress(L"..\\other.dll/PAGE.HTM"), false},
        {ResourcePageAddress(L"SUB/PAGE.HTM"), false},
        {ResourcePageAddress(L""), false},
        {L"about:blank", false},
        {L"javascript:alert(1)", false},
        {L"", false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(rows[i].trusted, dialog.IsTrustedPage(rows[i].address.c_str()) != FALSE)
            << "row " << i << ": " << Narrow(rows[i].address);
    }
    EXPECT_FALSE(dialog.IsTrustedPage(nullptr));
}

// Dialogs that share their trusted origins (the host's dialogs) trust the
// first dialog's start address, never a later dialog's own, and the origin
// where the start address's first load landed once that is known.
TEST_F(HostDialogTest, SharedTrustedOriginsAreTheFirstStartAddressAndItsLanding) {
    SetUiSettings(L"", nullptr, nullptr);
    auto origins = std::make_shared<CTrustedOrigins>();
    TestHostDialog main(m_host), nested(m_host);
    main.ShareTrustedOrigins(origins);
    nested.ShareTrustedOrigins(origins);
    main.SetUrl(L"http://127.0.0.1:8080/start.htm");
    nested.SetUrl(L"http://127.0.0.1:9090/nested.htm");
    EXPECT_TRUE(origins->IsStartAddress(L"HTTP://127.0.0.1:8080/start.htm"));
    EXPECT_TRUE(origins->AwaitsLanding());
    // Only the first landing counts, and only once it is known.
    const std::wstring landing = L"https://127.0.0.2:8443/app/";
    EXPECT_FALSE(main.IsTrustedPage(landing.c_str()));
    origins->SetLanding(landing.c_str());
    origins->SetLanding(L"http://127.0.0.1:9090/later.htm");
    EXPECT_FALSE(origins->AwaitsLanding());

    const struct {
        const wchar_t* address;
        bool trusted;
    } rows[] = {
        {L"http://127.0.0.1:8080/other.htm", true},    // the start origin
        {L"https://127.0.0.2:8443/elsewhere.htm", true},  // the landing origin
        {L"http://127.0.0.2:8443/app/", false},        // the landing's host and port, another scheme
        {L"http://127.0.0.1:9090/nested.htm", false},  // the nested dialog's own start
        {L"https://127.0.0.1:8080/start.htm", false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(rows[i].trusted, main.IsTrustedPage(rows[i].address) != FALSE) << "row " << i;
        EXPECT_EQ(rows[i].trusted, nested.IsTrustedPage(rows[i].address) != FALSE) << "row " << i;
    }
}

TEST_F(HostDialogTest, MuteRequestsActOnlyOnTheirCodesAndReportWhatFails) {
    SetUiSettings(L"", nullptr, nullptr);
    TestHostDialog dialog(m_host);
    // Without a page there is no document to look through: each mute or
    // unmute request reports that in its message box; other codes do
    // nothing at all.
    const struct {
        int code;
        bool acts;
    } rows[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, true}, {5, false}, {-1, false}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        MessageBoxes().clear();
        dialog.OnMuteRequest(rows[i].code);
        EXPECT_EQ(rows[i].acts ? 1u : 0u, MessageBoxes().size()) << "row " << i;
    }
    MessageBoxes().clear();
    bool thrown = false;
    try {
        CMediaMuter(m_host, &dialog).MuteMediaObjects(true);
    } catch (COleException* e) {
        thrown = true;
        EXPECT_EQ(E_NOINTERFACE, e->m_sc);
        e->Delete();
    }
    EXPECT_TRUE(thrown);
}

// ---------------------------------------------------------------------------
// The splash and the first showing

TEST_F(HostDialogTest, SplashShowsUntilTheMainWindowIsFirstShown) {
    LoopbackRoute slow;
    slow.body = Page("");
    slow.delayMs = 3000;  // the splash page is complete long before
    LoopbackServer server(std::map<std::string, LoopbackRoute>{{"/start.htm", slow}});
    ASSERT_TRUE(server.Started());
    SetUiSettings(L"STARTUPSPLASH.HTM", L"CONNECTIONERROR.HTM", L"");

    TestHostDialog dialog(m_host);
    dialog.SetUrl(server.Url("/start.htm").c_str());
    dialog.m_windowProperties.SetCaption(L"Main");
    ASSERT_NE(nullptr, dialog.GetSplash());
    const HWND splash = dialog.GetSplash()->m_hWnd;
    bool splashSeenAlone = false;  // the splash up while the main window exists and is hidden
    bool splashOwnedByNobody = true;
    INT_PTR result = 0;
    DriveModal([&] { result = dialog.DoModal(); },
               [&] {
                   if (dialog.m_hWnd && ::IsWindow(splash) && ::IsWindowVisible(splash) &&
                       !::IsWindowVisible(dialog.m_hWnd)) {
                       splashSeenAlone = true;
                       splashOwnedByNobody = splashOwnedByNobody && ::GetWindow(splash, GW_OWNER) == nullptr;
                   }
                   if (!dialog.m_firstLoadTick) return true;
                   dialog.EndDialog(IDOK);
                   return false;
               });
    EXPECT_EQ(IDOK, result);
    EXPECT_TRUE(splashSeenAlone) << "the splash covered the wait";
    EXPECT_TRUE(splashOwnedByNobody);
    EXPECT_EQ(1, dialog.splashVisibleAtFirstShow) << "still up when the main window showed";
    EXPECT_EQ(0, dialog.splashOpenAfterFirstShow) << "closed by that showing";
    EXPECT_FALSE(::IsWindow(splash));
    EXPECT_EQ(nullptr, dialog.GetSplash());
    EXPECT_TRUE(MessageBoxes().empty());
}

// The URL check of a page the dialog opens goes out beside the page's own
// request: both are at the server before either is answered, so a slow
// server costs the first page one round trip, not two.
TEST_F(HostDialogTest, TheUrlCheckAndThePageAreInFlightTogether) {
    LoopbackRoute slow;
    slow.body = Page("");
    slow.delayMs = 1500;
    LoopbackServer server(std::map<std::string, LoopbackRoute>{{"/start.htm", slow}});
    ASSERT_TRUE(server.Started());
    SetUiSettings(L"", L"CONNECTIONERROR.HTM", L"");

    TestHostDialog dialog(m_host);
    dialog.SetUrl(server.Url("/start.htm").c_str());
    bool both = false;
    size_t answeredWhenBoth = 0;
    INT_PTR result = 0;
    DriveModal([&] { result = dialog.DoModal(); },
               [&] {
                   if (!both) {
                       bool check = false, page = false;
                       for (const LoopbackRequest& request : server.Requests()) {
                           if (request.path != "/start.htm") continue;
                           check = check || request.verb == "POST";
                           page = page || request.verb == "GET";
                       }
                       if (!check || !page) return true;
                       both = true;
                       answeredWhenBoth = server.Answered();
                   }
                   if (!dialog.m_firstLoadTick) return true;
                   dialog.EndDialog(IDOK);
                   return false;
               });
    EXPECT_EQ(IDOK, result);
    EXPECT_TRUE(both) << "the check (POST) and the page (GET) both reached the server";
    EXPECT_EQ(0u, answeredWhenBoth) << "neither was answered before the other arrived";
    EXPECT_EQ(1u, dialog.completes.size());
    EXPECT_TRUE(dialog.errors.empty());
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(HostDialogTest, CloseBeforeTheFirstPageClosesTheSplashAndEndsTheDialog) {
    LoopbackRoute silent;
    silent.body = Page("");
    silent.delayMs = 4000;
    LoopbackServer server(std::map<std::string, LoopbackRoute>{{"/start.htm", silent}});
    ASSERT_TRUE(server.Started());
    SetUiSettings(L"STARTUPSPLASH.HTM", L"CONNECTIONERROR.HTM", L"");

    TestHostDialog dialog(m_host);
    dialog.SetUrl(server.Url("/start.htm").c_str());
    const HWND splash = dialog.GetSplash()->m_hWnd;
    bool posted = false;
    INT_PTR result = 0;
    DriveModal([&] { result = dialog.DoModal(); },
               [&] {
                   if (!dialog.m_hWnd || !::IsWindowVisible(splash)) return true;
                   dialog.PostMessage(WM_CLOSE);
                   posted = true;
                   return false;
               });
    EXPECT_TRUE(posted);
    EXPECT_EQ(8, result) << "IDCLOSE";
    EXPECT_FALSE(::IsWindow(splash));
    EXPECT_EQ(0u, dialog.shows) << "the main window never showed";
    EXPECT_EQ(0u, dialog.completes.size());
    EXPECT_TRUE(MessageBoxes().empty());
}

// ---------------------------------------------------------------------------
// window.tulo

TEST_F(HostDialogTest, WindowTuloOnlyOnTheStartOriginAndTheBuiltInPages) {
    const std::string probe = "<p id=\"text\">page</p>";
    LoopbackServer start(Pages{{"/start.htm", Page("", probe)}, {"/other.htm", Page("", probe)}});
    LoopbackServer foreign(Pages{{"/foreign.htm", Page("", probe)}});
    ASSERT_TRUE(start.Started());
    ASSERT_TRUE(foreign.Started());
    SetUiSettings(L"", L"CONNECTIONERROR.HTM", L"");

    TestHostDialog dialog(m_host);
    dialog.SetUrl(start.Url("/start.htm").c_str());
    struct Seen {
        std::wstring address;
        std::wstring tulo;      // typeof window.tulo, getAttributes
        bool hostIsHost;
        bool nwIsWindowObject;
        std::wstring emulation;  // the host called from the page
    };
    std::vector<Seen> seen;
    auto look = [&](TestHostDialog& d) {
        Seen s;
        s.address = d.GetUrl().GetString();
        s.tulo = EvaluateText(d, L"typeof window.tulo + ',' + typeof window.getAttributes");
        CComVariant host = Evaluate(d, L"window.tulo.host");
        s.hostIsHost = host.vt == VT_DISPATCH && SameObject(host.pdispVal, m_host);
        CComVariant nw = Evaluate(d, L"window.tulo._nw");
        s.nwIsWindowObject = nw.vt == VT_DISPATCH && SameObject(nw.pdispVal, d.GetWindowObject());
        s.emulation = EvaluateText(d, L"String(window.tulo.host.isEmulation)");
        seen.push_back(s);
    };
    dialog.afterDocumentComplete = look;

    const std::wstring steps[] = {
        foreign.Url("/foreign.htm"),                   // a link to another origin
        start.Url("/other.htm"),                       // back on the start origin
        ResourcePageAddress(L"CONNECTIONERROR.HTM"),   // a built-in page
    };
    size_t next = 0;
    DriveModal([&] { dialog.DoModal(); },
               [&] {
                   if (dialog.completes.size() <= next) return true;
                   if (next == std::size(steps)) {
                       dialog.EndDialog(IDOK);
                       return false;
                   }
                   dialog.Navigate(steps[next++].c_str());
                   return true;
               });

    const struct {
        const wchar_t* tulo;
        bool host;
    } expected[] = {
        {L"object,function", true},
        {L"undefined,undefined", false},
        {L"object,function", true},
        {L"object,function", true},
    };
    ASSERT_EQ(std::size(expected), seen.size());
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(std::wstring(expected[i].tulo), seen[i].tulo) << "page " << i << ": " << Narrow(seen[i].address);
        EXPECT_EQ(expected[i].host, seen[i].hostIsHost) << "page " << i;
        EXPECT_EQ(expected[i].host, seen[i].nwIsWindowObject) << "page " << i;
        if (expected[i].host) {
            EXPECT_EQ(L"false", seen[i].emulation) << "page " << i;
        } else {
            EXPECT_EQ(0u, seen[i].emulation.find(L"error")) << "page " << i << ": no host to call";
        }
    }
    EXPECT_TRUE(MessageBoxes().empty());
}

// ---------------------------------------------------------------------------
// The user agent before each navigation

TEST_F(HostDialogTest, UserAgentIsAppliedAgainBeforeEachNavigation) {
    LoopbackServer server(Pages{{"/start.htm", Page("")}, {"/second.htm", Page("")}, {"/third.htm", Page("")}});
    ASSERT_TRUE(server.Started());
    SetUiSettings(L"", L"CONNECTIONERROR.HTM", L"");
    SetSessionAgent("System/1.0 (Device)");
    ASSERT_EQ(S_OK, m_host->put_userAgentProperties(CComBSTR(L"Velmora Props")));
    const std::string composed = "System/1.0 (Device; Velmora Props)";
    ASSERT_EQ(composed, SessionAgent());

    TestHostDialog dialog(m_host);
    dialog.SetUrl(server.Url("/start.htm").c_str());
    std::string agentAfterSecond;
    size_t requestsBeforeThird = 0;
    DriveModal([&] { dialog.DoModal(); },
               [&] {
                   switch (dialog.completes.size()) {
                   case 1:
                       if (dialog.beforeNavigates.size() == 1) {
                           // Someone else changes the session's agent meanwhile.
                           UrlMkSetSessionOption(URLMON_OPTION_USERAGENT, const_cast<char*>("Intruder/6.6"), 12, 0);
                           dialog.Navigate(server.Url("/second.htm").c_str());
                       }
                       return true;
                   case 2:
                       if (dialog.beforeNavigates.size() == 2) {
                           agentAfterSecond = SessionAgent();
                           requestsBeforeThird = server.UserAgents().size();
                           dialog.Navigate(server.Url("/third.htm").c_str());
                       }
                       return true;
                   case 3:
                       dialog.EndDialog(IDOK);
                       return false;
                   default:
                       return true;
                   }
               });
    EXPECT_EQ(composed, agentAfterSecond) << "put back by the second page's before-navigate";
    const std::vector<std::string> agents = server.UserAgents();
    ASSERT_LT(requestsBeforeThird, agents.size());
    for (size_t i = requestsBeforeThird; i < agents.size(); ++i) EXPECT_EQ(composed, agents[i]) << "request " << i;
    CComBSTR properties;
    ASSERT_EQ(S_OK, m_host->get_userAgentProperties(&properties));
    EXPECT_EQ(L"Velmora Props", std::wstring(properties.m_str));
}

// A page that empties the properties: what it reads back and what the server
// sees from then on agree, the system's own agent on every later request.
TEST_F(HostDialogTest, EmptyPropertiesFromAPageGiveTheSystemsAgentBack) {
    LoopbackServer server(Pages{{"/start.htm", Page("")}, {"/second.htm", Page("")}});
    ASSERT_TRUE(server.Started());
    SetUiSettings(L"", L"CONNECTIONERROR.HTM", L"");
    const std::string system = "System/1.0 (Device)";
    SetSessionAgent(system);
    ASSERT_EQ(S_OK, m_host->put_userAgentProperties(CComBSTR(L"Velmora Props")));
    const std::string composed = "System/1.0 (Device; Velmora Props)";
    ASSERT_EQ(composed, SessionAgent());

    TestHostDialog dialog(m_host);
    dialog.SetUrl(server.Url("/start.htm").c_str());
    std::wstring readBack;
    size_t requestsBeforeEmptying = 0;
    DriveModal([&] { dialog.DoModal(); },
               [&] {
                   switch (dialog.completes.size()) {
                   case 1:
                       if (dialog.beforeNavigates.size() == 1) {
                           requestsBeforeEmptying = server.UserAgents().size();
                           readBack = EvaluateText(dialog, L"window.tulo.host.userAgentProperties = '', "
                                                           L"typeof window.tulo.host.userAgentProperties + ':' + "
                                                           L"(window.tulo.host.userAgentProperties || 'nothing')");
                           dialog.Navigate(server.Url("/second.htm").c_str());
                       }
                       return true;
                   case 2:
                       dialog.EndDialog(IDOK);
                       return false;
                   default:
                       return true;
                   }
               });
    EXPECT_EQ(L"string:nothing", readBack) << "the page reads nothing back";
    const std::vector<std::string> agents = server.UserAgents();
    ASSERT_GT(requestsBeforeEmptying, 0u);
    ASSERT_LT(requestsBeforeEmptying, agents.size()) << "the second page was requested";
    for (size_t i = 0; i < requestsBeforeEmptying; ++i) EXPECT_EQ(composed, agents[i]) << "request " << i;
    for (size_t i = requestsBeforeEmptying; i < agents.size(); ++i) EXPECT_EQ(system, agents[i]) << "request " << i;
    EXPECT_EQ(system, SessionAgent());
    BSTR properties = DEADBEEF_PTR(BSTR);
    ASSERT_EQ(S_OK, m_host->get_userAgentProperties(&properties));
    EXPECT_EQ(nullptr, properties);
    EXPECT_TRUE(MessageBoxes().empty());
}
