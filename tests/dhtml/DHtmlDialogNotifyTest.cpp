// The view's notifications as the dialog reads them, the context menu, and
// the NavigateError event raised by the URL check.
#include "DialogFixture.h"

#include <string>

using namespace dialog_fixture;

namespace {

std::string Narrow(const std::wstring& text) { return testing_support::Narrow(text); }

// The fixture adds a helper that opens a fully loaded dialog and a helper that sends notifications
// shaped like the view's own.
class NotifyTest : public DialogTest {
protected:
    // A dialog whose view exists and whose first page is complete; its hooks
    // only record from here on.
    void OpenLoaded(RecordingDialog& dialog) {
        dialog.m_currentUrl = L"about:blank";
        ASSERT_TRUE(Open(dialog));
        ASSERT_TRUE(WaitForDocuments(dialog));
        dialog.hooks.clear();
        dialog.errors.clear();
        // This switch takes effect only after the first load. One test sets it back to true when
        // it needs the base behaviour.
        dialog.callBaseHooks = false;
    }

    // Sends an address notification as the view would.
    static LRESULT SendAddress(RecordingDialog& dialog, UINT code, LPCSTR target, HWND from = nullptr,
                               UINT_PTR id = HtmlViewControlId, LRESULT* result = nullptr) {
        // The record is zeroed, so every field not set here is zero.
        HtmlViewAddressNotify record = {};
        // By default the sender is the view host window, which is the only sender the dialog acts
        // on.
        record.hdr.hwndFrom = from ? from : dialog.m_viewHost.m_hWnd;
        record.hdr.idFrom = id;
        record.hdr.code = code;
        record.target = target;
        record.cookie = 77;
        LRESULT answer = 0;
        // The return value says whether the notification was handled. The LRESULT for the view
        // goes into answer.
        BOOL handled = dialog.OnNotify(id, reinterpret_cast<LPARAM>(&record), &answer);
        // The answer is copied out only when the caller asked for it.
        if (result) *result = answer;
        return handled;
    }
};

}  // namespace

// Each row pairs a notification code with the hook it should run, or with none. Only 109, 110 and
// 111 run a hook: before-navigate, document-complete and navigate-complete respectively.
TEST_F(NotifyTest, EachNotificationCodeDoesWhatItsRowSays) {
    const struct {
        UINT code;
        const char* hook;  // the hook it calls, or null
    } rows[] = {
        {WM_USER + 101, nullptr}, {WM_USER + 102, nullptr}, {WM_USER + 103, nullptr}, {WM_USER + 106, nullptr},
        {WM_USER + 108, nullptr}, {WM_USER + 109, "before"}, {WM_USER + 110, "document"},
        {WM_USER + 111, "navigate"}, {WM_USER + 112, nullptr}, {WM_USER + 113, nullptr}, {WM_USER + 114, nullptr},
        {WM_USER + 115, nullptr}, {WM_USER + 116, nullptr}, {WM_USER + 100, nullptr}, {WM_USER + 117, nullptr},
        {static_cast<UINT>(-2) /* NM_CLICK */, nullptr},
    };
    RecordingDialog dialog;
    OpenLoaded(dialog);
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        dialog.hooks.clear();
        // The result starts non-zero, so the check below proves that OnNotify writes 0 for every
        // code.
        LRESULT result = 0x5555;
        const LRESULT handled = SendAddress(dialog, rows[row].code, "http://127.0.0.1:1/next.htm", nullptr,
                                            HtmlViewControlId, &result);
        // No address code counts as handled, not even one that runs a hook.
        EXPECT_EQ(handled, FALSE) << "row " << row;
        EXPECT_EQ(result, 0) << "row " << row << ": the result is cleared";
        if (rows[row].hook) {
            ASSERT_EQ(dialog.hooks.size(), 1u) << "row " << row;
            EXPECT_EQ(dialog.hooks[0].hook, rows[row].hook) << "row " << row;
            EXPECT_EQ(Narrow(dialog.hooks[0].address), "http://127.0.0.1:1/next.htm") << "row " << row;
            EXPECT_TRUE(dialog.hooks[0].browserIsDialogs) << "row " << row;
        } else {
            EXPECT_TRUE(dialog.hooks.empty()) << "row " << row;
        }
    }
    EXPECT_TRUE(dialog.errors.empty());
}

TEST_F(NotifyTest, NotificationsOfAnyOtherSenderAreNotActedOn) {
    RecordingDialog dialog;
    OpenLoaded(dialog);
    // A child of the dialog that claims the view's id, and the view under
    // another id.
    HWND impostor = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, dialog.m_hWnd,
                                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(HtmlViewControlId)), nullptr,
                                      nullptr);
    ASSERT_NE(impostor, nullptr);
    const struct {
        HWND from;
        UINT_PTR id;
    } senders[] = {{impostor, HtmlViewControlId}, {dialog.m_viewHost.m_hWnd, 7}, {dialog.m_hWnd, HtmlViewControlId}};
    // Code 107 carries the context menu request. Because contextMenuAnswer is S_OK, a menu that
    // was acted on would return TRUE and be recorded.
    const UINT codes[] = {WM_USER + 107, WM_USER + 109, WM_USER + 110, WM_USER + 111};
    dialog.contextMenuAnswer = S_OK;
    for (size_t row = 0; row < sizeof(senders) / sizeof(senders[0]); ++row) {
        for (UINT code : codes) {
            EXPECT_EQ(FALSE, SendAddress(dialog, code, "http://127.0.0.1:1/evil.htm", senders[row].from, senders[row].id))
                << "row " << row << " code " << code;
        }
    }
    EXPECT_TRUE(dialog.hooks.empty());
    EXPECT_TRUE(dialog.contextMenus.empty());
    EXPECT_TRUE(dialog.errors.empty());
    // A zero lParam means there is no record at all, and OnNotify returns FALSE.
    EXPECT_EQ(FALSE, dialog.OnNotify(0, 0, nullptr)) << "no record at all";
    ::DestroyWindow(impostor);
}

TEST_F(NotifyTest, ContextMenuHitKindsChooseTheMenuAndTheAnswerDecides) {
    const struct {
        UINT hitKind;
        DWORD menuId;
    } kinds[] = {{0, 1}, {1, 1}, {2, 2}, {3, 64}, {4, 2}, {5, 64}, {99, 64}};
    const struct {
        HRESULT answer;
        BOOL handled;
        LRESULT result;
    } answers[] = {{S_OK, TRUE, 1}, {S_FALSE, FALSE, 0}, {E_FAIL, FALSE, 0}};
    RecordingDialog dialog;
    OpenLoaded(dialog);
    for (size_t row = 0; row < sizeof(kinds) / sizeof(kinds[0]); ++row) {
        for (size_t a = 0; a < sizeof(answers) / sizeof(answers[0]); ++a) {
            dialog.contextMenus.clear();
            dialog.contextMenuPoints.clear();
            dialog.contextMenuAnswer = answers[a].answer;
            HtmlViewContextMenuNotify record = {};
            record.hdr.hwndFrom = dialog.m_viewHost.m_hWnd;
            record.hdr.idFrom = HtmlViewControlId;
            record.hdr.code = WM_USER + 107;
            record.point = {31, 47};
            record.hitKind = kinds[row].hitKind;
            LRESULT result = 0x5555;
            const BOOL handled = dialog.OnNotify(HtmlViewControlId, reinterpret_cast<LPARAM>(&record), &result);
            EXPECT_EQ(handled, answers[a].handled) << "row " << row << " answer " << a;
            EXPECT_EQ(result, answers[a].result) << "row " << row << " answer " << a;
            // The menu hook runs exactly once whatever it answers. The point reaches it unchanged.
            ASSERT_EQ(dialog.contextMenus.size(), 1u) << "row " << row << " answer " << a;
            EXPECT_EQ(dialog.contextMenus[0], kinds[row].menuId) << "row " << row << " answer " << a;
            EXPECT_EQ(dialog.contextMenuPoints[0].x, 31) << "row " << row;
            EXPECT_EQ(dialog.contextMenuPoints[0].y, 47) << "row " << row;
        }
    }
    // A null record is refused with false.
    EXPECT_FALSE(dialog.HandleContextMenuNotify(nullptr));
}

TEST_F(NotifyTest, TheAddressIsReadFromTheSystemCodePageWithinItsBound) {
    // A null pointer and an empty text both give an empty address.
    EXPECT_TRUE(CDHtmlDialog::ReadNotifyTarget(nullptr).IsEmpty());
    EXPECT_TRUE(CDHtmlDialog::ReadNotifyTarget("").IsEmpty());
    EXPECT_STREQ(CDHtmlDialog::ReadNotifyTarget("http://127.0.0.1/a?b=c").GetString(), L"http://127.0.0.1/a?b=c");

    // The byte above 127 is compared against the system code page's own conversion, so the check
    // holds whatever that code page is.
    const char accented[] = "res://x/caf\xe9.htm";
    wchar_t expected[64] = {};
    ASSERT_GT(::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, accented, -1, expected, 64), 0);
    EXPECT_STREQ(CDHtmlDialog::ReadNotifyTarget(accented).GetString(), expected);

    const size_t bound = CDHtmlDialog::kMaxNotifyTargetLength;
    // The text has exactly the bound's length, with the string's terminator straight after it.
    std::string longest(bound, 'a');
    EXPECT_EQ(static_cast<size_t>(CDHtmlDialog::ReadNotifyTarget(longest.c_str()).GetLength()), bound)
        << "a text of the bound's length is read whole";
    // A text that does not end within the bound is not read past it.
    std::string unterminated(bound + 64, 'b');
    // This terminator lies 63 characters past the bound. The result is an empty string, not a
    // truncated one.
    unterminated[bound + 63] = '\0';
    EXPECT_TRUE(CDHtmlDialog::ReadNotifyTarget(unterminated.c_str()).IsEmpty());
}

TEST_F(NotifyTest, DocumentCompleteWithoutADocumentIsReportedAsANavigationError) {
    RecordingDialog dialog;
    OpenLoaded(dialog);
    dialog.m_lastNavigateUrl = L"http://127.0.0.1:1/last.htm";

    // Releasing the document makes the next document-complete notification find none.
    dialog.m_document.Release();
    // Code 110 is the document-complete code. Without a document it raises NavigateError with
    // E_FAIL for the notified address instead of running the hook.
    SendAddress(dialog, WM_USER + 110, "http://127.0.0.1:1/lost.htm");
    EXPECT_TRUE(dialog.hooks.empty()) << "no hook without a document";
    ASSERT_EQ(dialog.errors.size(), 1u);
    EXPECT_EQ(dialog.errors[0].status, static_cast<LONG>(E_FAIL));
    EXPECT_EQ(Narrow(dialog.errors[0].url), "http://127.0.0.1:1/lost.htm") << "the page that has no document";

    // Without a target, the error falls back to m_lastNavigateUrl.
    SendAddress(dialog, WM_USER + 110, nullptr);
    ASSERT_EQ(dialog.errors.size(), 2u);
    EXPECT_EQ(Narrow(dialog.errors[1].url), "http://127.0.0.1:1/last.htm") << "without address: the last navigated one";
}

TEST_F(NotifyTest, UrlCheckStatusRaisesNavigateErrorForFailuresOnly) {
    const struct {
        ULONG code;
        LONG value;
        bool raises;
    } rows[] = {
        {UrlCheckStatusStopped, static_cast<LONG>(E_FAIL), true},
        {UrlCheckStatusStopped, static_cast<LONG>(0x800C0005), true},
        {UrlCheckStatusStopped, static_cast<LONG>(0x800C000E), false},
        {UrlCheckStatusStopped, S_OK, false},
        {UrlCheckStatusStopped, 1, false},
        {UrlCheckStatusResponse, 404, true},
        {UrlCheckStatusResponse, 500, true},
        {UrlCheckStatusResponse, 400, true},
        {UrlCheckStatusResponse, 199, true},
        {UrlCheckStatusResponse, 0, true},
        {UrlCheckStatusResponse, -1, true},
        {UrlCheckStatusResponse, 405, false},
        {UrlCheckStatusResponse, 408, false},
        {UrlCheckStatusResponse, 200, false},
        {UrlCheckStatusResponse, 302, false},
        {UrlCheckStatusResponse, 399, false},
        {1, 404, false},
        {3, static_cast<LONG>(E_FAIL), false},
    };
    RecordingDialog dialog;
    OpenLoaded(dialog);
    // The error's address comes from m_lastNavigateUrl, not from the text the probe passes.
    dialog.m_lastNavigateUrl = L"http://127.0.0.1:1/probed.htm";
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        dialog.errors.clear();
        dialog.OnUrlCheckStatus(rows[row].code, rows[row].value, L"text");
        if (!rows[row].raises) {
            EXPECT_TRUE(dialog.errors.empty()) << "row " << row;
            continue;
        }
        ASSERT_EQ(dialog.errors.size(), 1u) << "row " << row;
        const NavigateErrorCall& call = dialog.errors[0];
        // Every error that is raised carries the VT_UI4 type, the raw value, an empty frame,
        // cancel set to false, and the dialog's browser.
        EXPECT_EQ(call.statusType, VT_UI4) << "row " << row;
        EXPECT_EQ(call.status, rows[row].value) << "row " << row;
        EXPECT_EQ(Narrow(call.url), "http://127.0.0.1:1/probed.htm") << "row " << row;
        EXPECT_EQ(Narrow(call.frame), "") << "row " << row;
        EXPECT_EQ(call.cancel, VARIANT_FALSE) << "row " << row;
        EXPECT_TRUE(call.browserIsDialogs) << "row " << row;
    }
}

TEST_F(NotifyTest, NavigateErrorReportsTheNewestAddressAndItsResult) {
    RecordingDialog dialog;
    OpenLoaded(dialog);
    ASSERT_EQ(S_OK, dialog.Navigate(L"http://127.0.0.1:1/a.htm"));
    // The second navigation replaces m_lastNavigateUrl, so the earlier request's failure is
    // reported under the newer address.
    ASSERT_EQ(S_OK, dialog.Navigate(L"http://127.0.0.1:1/b.htm"));
    // A failure still reported for A's request names B.
    dialog.errors.clear();
    // FireNavigateError returns S_OK when the error is raised and S_FALSE when the value is passed
    // over, and records nothing in that case.
    EXPECT_EQ(S_OK, dialog.FireNavigateError(404));
    ASSERT_EQ(dialog.errors.size(), 1u);
    EXPECT_EQ(Narrow(dialog.errors[0].url), "http://127.0.0.1:1/b.htm");
    EXPECT_EQ(S_FALSE, dialog.FireNavigateError(405));
    EXPECT_EQ(S_FALSE, dialog.FireNavigateError(408));
    EXPECT_EQ(S_FALSE, dialog.FireNavigateError(static_cast<LONG>(INET_E_SECURITY_PROBLEM)));
    EXPECT_EQ(dialog.errors.size(), 1u);
}

TEST_F(NotifyTest, ADialogWithoutHandlerFiresIntoNothing) {
    // A plain dialog's map has no NavigateError row.
    class PlainDialog : public CDHtmlDialog {};
    // FireNavigateError returns S_FALSE because the dialog has no handler to reach.
    PlainDialog dialog;
    EXPECT_EQ(S_FALSE, dialog.FireNavigateError(404));
}

TEST_F(NotifyTest, RealViewNotificationsReachTheHooksWithTheAddress) {
    RecordingDialog dialog;
    OpenLoaded(dialog);
    // The base hooks run again, so the dialog takes the new document.
    dialog.callBaseHooks = true;
    ASSERT_EQ(S_OK, dialog.Navigate(L"about:blank"));
    ASSERT_TRUE(WaitForDocuments(dialog));
    ASSERT_EQ(dialog.hooks.size(), 3u);
    EXPECT_EQ(dialog.hooks[0].hook, "before");
    EXPECT_EQ(dialog.hooks[1].hook, "navigate");
    EXPECT_EQ(dialog.hooks[2].hook, "document");
    for (const HookCall& call : dialog.hooks) EXPECT_EQ(Narrow(call.address), "about:blank");
    EXPECT_NE(dialog.m_document, nullptr);
}

TEST_F(NotifyTest, BrowserEventsOfTheSinkMapReachTheHooks) {
    RecordingDialog dialog;
    OpenLoaded(dialog);
    CComVariant url(L"http://127.0.0.1:1/event.htm");
    CComVariant empty;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    // The wrapper only points at the given VARIANT, so url and empty must outlive every event
    // fired below.
    auto byRef = [](VARIANT* value) {
        VARIANT reference;
        ::VariantInit(&reference);
        reference.vt = VT_VARIANT | VT_BYREF;
        reference.pvarVal = value;
        return reference;
    };
    VARIANT browser;
    ::VariantInit(&browser);
    browser.vt = VT_DISPATCH;
    browser.pdispVal = dialog.m_browser;  // no reference: the dialog holds it

    // NavigateComplete2 and DocumentComplete: (browser, URL), last first.
    VARIANT two[2] = {byRef(&url), browser};
    // This holds two arguments in reverse order, last parameter first, and no named arguments.
    DISPPARAMS twoParams = {two, nullptr, 2, 0};
    EXPECT_EQ(S_OK, dialog.FireSinkMapEvent(HtmlViewControlId, kDispidNavigateComplete2, &twoParams));
    EXPECT_EQ(S_OK, dialog.FireSinkMapEvent(HtmlViewControlId, kDispidDocumentComplete, &twoParams));
    // BeforeNavigate2: (browser, URL, flags, frame, post data, headers, Cancel).
    VARIANT cancelArgument;
    ::VariantInit(&cancelArgument);
    cancelArgument.vt = VT_BOOL | VT_BYREF;
    // Cancel points at a local variable that a handler could set.
    cancelArgument.pboolVal = &cancel;
    VARIANT seven[7] = {cancelArgument, byRef(&empty), byRef(&empty), byRef(&empty), byRef(&empty), byRef(&url), browser};
    DISPPARAMS sevenParams = {seven, nullptr, 7, 0};
    EXPECT_EQ(S_OK, dialog.FireSinkMapEvent(HtmlViewControlId, kDispidBeforeNavigate2, &sevenParams));
    // The same events of another control reach nothing.
    EXPECT_EQ(S_FALSE, dialog.FireSinkMapEvent(7, kDispidNavigateComplete2, &twoParams));

    ASSERT_EQ(dialog.hooks.size(), 3u);
    // The hooks are recorded in firing order, which is not the order of a real page load.
    const char* const order[] = {"navigate", "document", "before"};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(dialog.hooks[k].hook, order[k]) << "event " << k;
        EXPECT_EQ(Narrow(dialog.hooks[k].address), "http://127.0.0.1:1/event.htm") << "event " << k;
        EXPECT_TRUE(dialog.hooks[k].browserIsDialogs) << "event " << k;
    }
}
