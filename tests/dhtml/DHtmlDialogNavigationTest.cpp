// Construction, navigation, the three hooks on real pages (loopback HTTP and
// the program's own HTML resources), the document the dialog takes, and what
// the window's destruction leaves.
// winsock2 before windows.h.
#include "LoopbackServer.h"

#include "DialogFixture.h"

#include <wince.h>

#include <cstring>
#include <map>

using namespace dialog_fixture;

namespace {

constexpr UINT kPageResourceId = 128;
const wchar_t kPageResourceName[] = L"DHtmlDialogPage.htm";

std::wstring ModulePath() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(AfxGetResourceHandle(), path, MAX_PATH);
    return path;
}

// Each address check converts both sides through this one function, so wide text taken from the
// dialog and wide text built here are compared in the same narrow form.
std::string Narrow(const std::wstring& text) { return testing_support::Narrow(text); }

// Maps each path on the loopback server to the HTML body that the server returns for it.
typedef std::map<std::string, std::string> Pages;

// The hooks of one page load, in order, all with the dialog's browser.
void ExpectOnePageLoad(const RecordingDialog& dialog, const std::wstring& address, size_t first = 0) {
    // A complete load runs the before-navigate hook, then the navigate-complete hook, then the
    // document-complete hook. The record is checked against this fixed sequence.
    const char* const order[] = {"before", "navigate", "document"};
    // The first argument is the index in the record where this load's hooks begin. A second load
    // that follows one complete page begins at 3.
    ASSERT_GE(dialog.hooks.size(), first + 3);
    for (size_t k = 0; k < 3; ++k) {
        const HookCall& call = dialog.hooks[first + k];
        EXPECT_EQ(call.hook, order[k]) << "hook " << k;
        EXPECT_EQ(Narrow(call.address), Narrow(address)) << "hook " << k;
        // Each of the three calls must have received the dialog's own browser.
        EXPECT_TRUE(call.browserIsDialogs) << "hook " << k;
    }
}

}  // namespace

using NavigationTest = DialogTest;

TEST_F(NavigationTest, HooksRunInOrderForAnHttpPage) {
    // The title is read back later to prove that the dialog took the served document, not some
    // other one.
    LoopbackServer server(Pages{{"/page.htm", "<html><head><title>Served</title></head><body><p id=\"p\">Hello</p></body></html>"}});
    ASSERT_TRUE(server.Started());
    const std::wstring address = server.Url("/page.htm");

    RecordingDialog dialog;
    // The address is set before Open, so initialisation of the dialog navigates to it.
    dialog.m_currentUrl = address.c_str();
    ASSERT_TRUE(Open(dialog));
    ASSERT_TRUE(WaitForDocuments(dialog));
    ExpectOnePageLoad(dialog, address);
    // Exactly three hooks run, so no second load and no extra event took place.
    EXPECT_EQ(dialog.hooks.size(), 3u);

    // The navigate-complete handling stores the finished address in m_currentUrl.
    EXPECT_EQ(Narrow(dialog.m_currentUrl.GetString()), Narrow(address)) << "navigate complete keeps the address";
    EXPECT_EQ(Narrow(dialog.m_lastNavigateUrl.GetString()), Narrow(address));
    ASSERT_NE(dialog.m_document, nullptr);
    CComBSTR title;
    EXPECT_EQ(S_OK, dialog.m_document->get_title(&title));
    EXPECT_STREQ(title.m_str, L"Served") << "the document is the served page";

    CComPtr<IHTMLDocument2> document;
    EXPECT_EQ(S_OK, dialog.GetHtmlDocument(&document));
    // GetHtmlDocument hands out the same interface pointer that the dialog holds.
    EXPECT_EQ(document, dialog.m_document);
}

// The three rows give an id only, a name only, and both together. When both are given, the address
// still ends in /128.
TEST_F(NavigationTest, HooksRunInOrderForAResourcePageOfTheProgram) {
    const struct {
        UINT id;
        const wchar_t* name;
        std::wstring address;
    } rows[] = {
        {kPageResourceId, nullptr, L"res://" + ModulePath() + L"/128"},
        {0, kPageResourceName, L"res://" + ModulePath() + L"/" + kPageResourceName},
        {kPageResourceId, kPageResourceName, L"res://" + ModulePath() + L"/128"},  // the id wins
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row);
        // The cast picks the constructor that takes names, not the one that takes numbers. With a
        // null template name, the resource fields alone decide the address.
        RecordingDialog dialog(static_cast<LPCWSTR>(nullptr), rows[row].name);
        // The id is set after construction. A non-zero id outweighs the name, which is why the
        // third row expects /128.
        dialog.m_htmlResourceId = rows[row].id;
        ASSERT_TRUE(Open(dialog));
        ASSERT_TRUE(WaitForDocuments(dialog));
        ExpectOnePageLoad(dialog, rows[row].address);
        ASSERT_NE(dialog.m_document, nullptr);
        CComBSTR title;
        dialog.m_document->get_title(&title);
        EXPECT_STREQ(title.m_str, L"Dialog resource page") << "the program's own page is shown";
    }
}

TEST_F(NavigationTest, ModalRunEndedByTheTestShowsItsFirstPage) {
    // The numeric constructor takes template 0 and page resource 128.
    RecordingDialog dialog(0u, kPageResourceId);
    // The recording dialog ends itself with IDOK at its first document complete.
    dialog.endModalAtDocumentComplete = true;
    ASSERT_TRUE(dialog.InitModalIndirect(m_template.Get()));
    // A bound on the loop, whatever happens to the page.
    static RecordingDialog* s_running = nullptr;
    s_running = &dialog;
    // A thread timer with no window fires after 20 seconds and cancels the dialog. A page that
    // never completes therefore still ends DoModal, with IDCANCEL, and the result check fails.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, 20000, [](HWND, UINT, UINT_PTR, DWORD) {
        if (s_running && s_running->m_hWnd) s_running->EndDialog(IDCANCEL);
    });
    const INT_PTR result = dialog.DoModal();
    ::KillTimer(nullptr, timer);
    // The static is cleared so that it keeps no pointer to a dialog that is about to go out of
    // scope.
    s_running = nullptr;
    EXPECT_EQ(result, IDOK) << "ended at the first document complete";
    ExpectOnePageLoad(dialog, L"res://" + ModulePath() + L"/128");
    EXPECT_EQ(dialog.m_hWnd, nullptr) << "DoModal destroys the window";
    EXPECT_EQ(dialog.m_browser, nullptr) << "the browser is closed with the window";
    EXPECT_EQ(dialog.m_document, nullptr);
}

TEST_F(NavigationTest, NavigateRefusesNoAddressAndNoBrowserWithoutChangingAnything) {
    RecordingDialog dialog;
    dialog.m_lastNavigateUrl = L"unchanged";
    // Without a view there is no browser to navigate, so the call returns E_UNEXPECTED.
    EXPECT_EQ(E_UNEXPECTED, dialog.Navigate(L"http://127.0.0.1:1/page.htm")) << "no view yet";
    // LoadHtmlResource and NavigateToResource report the failed navigation underneath them as
    // false.
    EXPECT_FALSE(dialog.LoadHtmlResource(kPageResourceId)) << "a resource load reports the failed navigation";
    EXPECT_FALSE(dialog.NavigateToResource(kPageResourceName, 0));
    EXPECT_STREQ(dialog.m_lastNavigateUrl.GetString(), L"unchanged");
    // The URL check is only started for a navigation that actually proceeds.
    EXPECT_FALSE(dialog.HasUrlCheck()) << "no probe for a navigation that does not happen";

    dialog.m_currentUrl = L"about:blank";
    ASSERT_TRUE(Open(dialog));
    ASSERT_TRUE(WaitForDocuments(dialog));
    dialog.m_lastNavigateUrl = L"unchanged";
    // Once the view exists, a null address is refused with E_INVALIDARG and m_lastNavigateUrl is
    // left as it was.
    EXPECT_EQ(E_INVALIDARG, dialog.Navigate(nullptr));
    EXPECT_STREQ(dialog.m_lastNavigateUrl.GetString(), L"unchanged");
}

TEST_F(NavigationTest, SecondNavigationRunsTheHooksAgainForItsAddress) {
    LoopbackServer server(Pages{{"/a.htm", "<html><body>A</body></html>"}, {"/b.htm", "<html><body>B</body></html>"}});
    ASSERT_TRUE(server.Started());
    RecordingDialog dialog;
    dialog.m_currentUrl = server.Url("/a.htm").c_str();
    ASSERT_TRUE(Open(dialog));
    ASSERT_TRUE(WaitForDocuments(dialog));

    const std::wstring second = server.Url("/b.htm");
    // Navigate records the new address at once, before the page completes.
    ASSERT_EQ(S_OK, dialog.Navigate(second.c_str()));
    EXPECT_EQ(Narrow(dialog.m_lastNavigateUrl.GetString()), Narrow(second));
    // The second argument waits for the second document complete.
    ASSERT_TRUE(WaitForDocuments(dialog, 2));
    // The second load's hooks begin at index 3, after the three hooks of the first load.
    ExpectOnePageLoad(dialog, second, 3);
    EXPECT_EQ(Narrow(dialog.m_currentUrl.GetString()), Narrow(second));
}

TEST_F(NavigationTest, AnEmptyFirstAddressIsNavigatedToAtInitialisation) {
    RecordingDialog dialog;
    ASSERT_TRUE(Open(dialog));
    ASSERT_TRUE(WaitForDocuments(dialog));
    ASSERT_GE(dialog.hooks.size(), 1u);
    // Even an empty first address produces a navigation, and its hooks carry the empty address.
    EXPECT_EQ(Narrow(dialog.hooks[0].address), "");
    EXPECT_TRUE(dialog.m_lastNavigateUrl.IsEmpty());
}

TEST_F(NavigationTest, ConstructorsKeepTheirOwnCopiesOfTheNames) {
    wchar_t templateName[] = L"TEMPLATE";
    wchar_t pageName[] = L"PAGE.HTM";
    RecordingDialog dialog(templateName, pageName);
    // Wiping the caller's buffers after construction proves that the dialog copied both names
    // instead of keeping the pointers.
    std::memset(templateName, 0, sizeof(templateName));
    std::memset(pageName, 0, sizeof(pageName));
    ASSERT_NE(dialog.m_lpszTemplateName, nullptr);
    EXPECT_NE(static_cast<const void*>(dialog.m_lpszTemplateName), static_cast<const void*>(templateName));
    EXPECT_STREQ(dialog.m_lpszTemplateName, L"TEMPLATE");
    EXPECT_STREQ(dialog.m_htmlResourceName.GetString(), L"PAGE.HTM");
    EXPECT_EQ(dialog.m_htmlResourceId, 0u);

    // A MAKEINTRESOURCEW template value is kept as it is. A MAKEINTRESOURCEW page value is stored
    // as the numeric id 130, leaving the name empty.
    RecordingDialog numbered(MAKEINTRESOURCEW(7), MAKEINTRESOURCEW(130));
    EXPECT_EQ(numbered.m_lpszTemplateName, MAKEINTRESOURCEW(7));
    EXPECT_EQ(numbered.m_htmlResourceId, 130u) << "a numbered name is the resource id";
    EXPECT_TRUE(numbered.m_htmlResourceName.IsEmpty());

    RecordingDialog plain;
    // These are the values that a default-constructed dialog starts with.
    EXPECT_EQ(plain.m_hostFlags, 12u);
    EXPECT_FALSE(plain.m_bFullScreen) << "the dialog clears the device full-screen flag";
    EXPECT_TRUE(plain.m_sipLayoutEnabled);
    EXPECT_FALSE(plain.m_viewAttached);
    EXPECT_FALSE(plain.m_useTitleAsCaption);
    EXPECT_EQ(plain.m_htmlResourceId, 0u);
}

TEST_F(NavigationTest, DestroyingTheWindowClosesTheBrowserAndDetachesTheUrlCheck) {
    LoopbackServer server(Pages{{"/page.htm", "<html><body>page</body></html>"}});
    ASSERT_TRUE(server.Started());
    RecordingDialog dialog;
    dialog.m_currentUrl = server.Url("/page.htm").c_str();
    ASSERT_TRUE(Open(dialog));
    ASSERT_TRUE(WaitForDocuments(dialog));
    // A fresh check is under way when the window goes.
    ASSERT_EQ(S_OK, dialog.Navigate(server.Url("/page.htm").c_str()));
    EXPECT_TRUE(dialog.HasUrlCheck());
    // The handle is kept so that, after destruction, the test can check that the menu bar window
    // itself is gone and not only the member.
    HWND menuBar = dialog.m_menuBar.m_hWnd;

    ASSERT_TRUE(dialog.DestroyWindow());
    EXPECT_EQ(dialog.m_browser, nullptr);
    EXPECT_EQ(dialog.m_document, nullptr);
    EXPECT_EQ(dialog.m_menuBar.m_hWnd, nullptr);
    EXPECT_FALSE(::IsWindow(menuBar));
    EXPECT_FALSE(dialog.HasUrlCheck());

    // Whatever the probe still reports reaches no dialog without a window.
    const size_t hooksBefore = dialog.hooks.size();
    // Pumping lets any queued reply of the detached check arrive. The two status calls after it
    // imitate what a late probe would report.
    Pump(500);
    dialog.OnUrlCheckStatus(UrlCheckStatusResponse, 404, L"");
    dialog.OnUrlCheckStatus(UrlCheckStatusStopped, static_cast<LONG>(INET_E_CONNECTION_TIMEOUT), L"");
    EXPECT_TRUE(dialog.errors.empty());
    EXPECT_EQ(dialog.hooks.size(), hooksBefore);
}

TEST_F(NavigationTest, DocumentIsHandedOutCountedOrRefused) {
    RecordingDialog dialog;
    // Without a view, a null out pointer gives E_POINTER and any other out pointer gives
    // E_NOINTERFACE.
    EXPECT_EQ(E_POINTER, dialog.GetHtmlDocument(nullptr));
    // The out pointer starts non-null, so the test proves that the refusal writes null into it.
    IHTMLDocument2* document = DEADBEEF_PTR(IHTMLDocument2*);
    EXPECT_EQ(E_NOINTERFACE, dialog.GetHtmlDocument(&document));
    EXPECT_EQ(document, nullptr);
    EXPECT_EQ(dialog.GetHtmlEventMap(), nullptr) << "a plain dialog has no event map";
}

TEST_F(NavigationTest, NavigateCompleteWithoutAnyDocumentLeavesTheAddressEmpty) {
    RecordingDialog dialog;
    dialog.m_currentUrl = L"about:blank";
    ASSERT_TRUE(Open(dialog));
    // The first page has not been delivered yet: neither the browser nor the
    // view has a document.
    dialog.m_currentUrl = L"stale";
    // The call is qualified with CDHtmlDialog:: to bypass the recording override and reach the
    // base handling directly.
    dialog.CDHtmlDialog::HandleNavigateComplete(dialog.m_browser, L"http://127.0.0.1:1/x.htm");
    EXPECT_EQ(dialog.m_document, nullptr);
    EXPECT_STREQ(dialog.m_currentUrl.GetString(), L"stale") << "nothing to take, nothing recorded";
    // A browser that is not the dialog's changes nothing either.
    dialog.CDHtmlDialog::HandleNavigateComplete(nullptr, L"http://127.0.0.1:1/x.htm");
    dialog.CDHtmlDialog::HandleBeforeNavigate(nullptr, L"x");
    EXPECT_STREQ(dialog.m_currentUrl.GetString(), L"stale");
    // The real first page is still delivered afterwards.
    ASSERT_TRUE(WaitForDocuments(dialog));
}

TEST_F(NavigationTest, DefaultAnswersOfTheHostUiOperations) {
    RecordingDialog dialog;
    DOCHOSTUIINFO info = {};
    // cbSize is preset and must come back unchanged. dwFlags is overwritten with m_hostFlags,
    // which holds 12 by default.
    info.cbSize = 20;
    info.dwFlags = 0x40;
    EXPECT_EQ(S_OK, dialog.CDHtmlDialog::GetHostInfo(&info));
    EXPECT_EQ(info.cbSize, 20u);
    EXPECT_EQ(info.dwFlags, 12u);
    // SetHostFlags changes what later GetHostInfo answers return.
    dialog.SetHostFlags(5);
    EXPECT_EQ(S_OK, dialog.CDHtmlDialog::GetHostInfo(&info));
    EXPECT_EQ(info.dwFlags, 5u);

    EXPECT_EQ(E_POINTER, dialog.GetExternal(nullptr));
    IDispatch* external = DEADBEEF_PTR(IDispatch*);
    // E_NOTIMPL also writes null into the out pointer, as the next check shows.
    EXPECT_EQ(E_NOTIMPL, dialog.GetExternal(&external));
    EXPECT_EQ(external, nullptr);
    EXPECT_FALSE(dialog.IsExternalAccessAllowed());
    EXPECT_FALSE(dialog.IsExternalObjectSafe());

    EXPECT_EQ(E_POINTER, dialog.TranslateUrl(0, const_cast<LPWSTR>(L"x"), nullptr));
    LPWSTR translated = DEADBEEF_PTR(LPWSTR);
    // S_FALSE with a null output means the address is left untranslated.
    EXPECT_EQ(S_FALSE, dialog.TranslateUrl(0, const_cast<LPWSTR>(L"x"), &translated));
    EXPECT_EQ(translated, nullptr);
    EXPECT_EQ(E_POINTER, dialog.FilterDataObject(nullptr, nullptr));
    IDataObject* filtered = DEADBEEF_PTR(IDataObject*);
    EXPECT_EQ(S_FALSE, dialog.FilterDataObject(nullptr, &filtered));
    EXPECT_EQ(filtered, nullptr);

    EXPECT_EQ(S_FALSE, dialog.CDHtmlDialog::ShowContextMenu(1, nullptr, nullptr, nullptr));
    EXPECT_EQ(S_FALSE, dialog.ShowUI(0, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(S_FALSE, dialog.TranslateAccelerator(nullptr, nullptr, 0));
    // The array evaluates every call when it is built. The loop then checks that each result is
    // E_NOTIMPL.
    const HRESULT notImplemented[] = {
        dialog.HideUI(), dialog.UpdateUI(), dialog.EnableModeless(TRUE), dialog.OnDocWindowActivate(TRUE),
        dialog.OnFrameWindowActivate(TRUE), dialog.ResizeBorder(nullptr, nullptr, TRUE),
        dialog.GetOptionKeyPath(nullptr, 0), dialog.GetDropTarget(nullptr, nullptr),
    };
    for (size_t k = 0; k < sizeof(notImplemented) / sizeof(notImplemented[0]); ++k)
        EXPECT_EQ(notImplemented[k], E_NOTIMPL) << "operation " << k;
}

TEST_F(NavigationTest, ADestroyRequestDestroysTheWindowOnTheMessageLoop) {
    RecordingDialog dialog;
    // With no view, Open creates only the dialog window and starts no page load.
    dialog.createView = false;
    ASSERT_TRUE(Open(dialog));
    HWND window = dialog.m_hWnd;
    // The request is posted, so the window stays alive until its message is handled.
    ASSERT_TRUE(dialog.PostDestroyRequest());
    EXPECT_TRUE(::IsWindow(window)) << "posted, not yet handled";
    // The loop pumps messages until the window is gone, for at most 5 seconds.
    EXPECT_TRUE(testing_support::PumpUntil([window] { return !::IsWindow(window); }, 5000));
    EXPECT_EQ(dialog.m_hWnd, nullptr);
}

TEST_F(NavigationTest, AnOwnedDialogGivesItsOwnerTheDoneButtonStyle) {
    HWND owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    {
        RecordingDialog dialog;
        dialog.m_currentUrl = L"about:blank";
        // The plain STATIC popup serves as the owner. The inner scope destroys the dialog before
        // the owner window.
        ASSERT_TRUE(Open(dialog, CWnd::FromHandle(owner)));
        // Opening an owned dialog sets WS_EX_CAPTIONOKBTN on the owner's extended style.
        EXPECT_NE(static_cast<DWORD>(::GetWindowLongW(owner, GWL_EXSTYLE)) & WS_EX_CAPTIONOKBTN, 0u);
        ASSERT_TRUE(WaitForDocuments(dialog));
    }
    ::DestroyWindow(owner);
}
