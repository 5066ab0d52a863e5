// The framework dialog's event hook: the bound close and minimise elements
// clicked on pages of the control stand-in, the two cancelled events, the
// drag by the title through page events (over desktop doubles) and through
// the dialog's own mouse messages, and the id-selector match.
#include "TuloDialogFixture.h"

using namespace tulo_dialog_test;

namespace {

using Pages = std::map<std::string, std::string>;
using testing_support::MessageBoxes;

// Dispatch id for the page's mouse-move event; the drag test calls the base hook directly with it
// rather than firing it through the page.
constexpr DISPID kMouseMove = -606;

// Page body shared by the title tests: the close span wraps a child b element with its own id, and
// the paragraph "text" lies outside the title bar, so a click can land on the bound element,
// inside it, or elsewhere.
const char kButtonsBody[] =
    "<div id=\"bar\">Title<span id=\"close\"><b id=\"inner\">x</b></span><span id=\"min\">_</span></div>"
    "<p id=\"text\">body</p>";

// Builds a page whose settings bind the title to #bar and add a close or minimise binding only for
// a non-empty selector, so TitleSettings("", "#min") has no close binding at all; every binding is
// optional and the client area is fixed at 160 by 120 pixels.
std::string TitleSettings(const std::string& close, const std::string& minimize) {
    std::string inner = "<title cssSelector=\"#bar\" optional=\"true\">";
    if (!close.empty()) inner += "<buttonClose cssSelector=\"" + close + "\" optional=\"true\"/>";
    if (!minimize.empty()) inner += "<buttonMinimize cssSelector=\"" + minimize + "\" optional=\"true\"/>";
    inner += "</title>";
    return Page(SettingsBlock("type=\"custom\" clientWidth=\"160px\" clientHeight=\"120px\"", inner), kButtonsBody);
}

// EXPECT_EQ records a failure without stopping, so when createElement yields no object the setter
// is skipped and a null binding is returned to the caller.
CComPtr<ITuloElementSettings> Binding(ITuloDialogSettings* settings, const wchar_t* selector) {
    CComPtr<ITuloElementSettings> binding;
    EXPECT_EQ(S_OK, settings->createElement(&binding));
    if (binding) {
        EXPECT_EQ(S_OK, binding->put_cssSelector(CComBSTR(selector)));
    }
    return binding;
}

}  // namespace

using EventHookTest = TuloDialogTest;

// Each row gets its own page on one loopback server and a fresh dialog, so bindings never carry
// over between rows; closes and minimizes count calls to CloseDialog and MinimizeDialog, and
// answer is the hook's return for the click.
TEST_F(EventHookTest, ClicksOnTheBoundElementsCloseOrMinimise) {
    const struct {
        const char* name;
        std::string page;
        const wchar_t* clicked;
        size_t closes, minimizes;
        BOOL answer;
    } rows[] = {
        {"close element", TitleSettings("#close", "#min"), L"close", 1, 0, TRUE},
        {"child inside the close element", TitleSettings("#close", "#min"), L"inner", 0, 0, FALSE},
        {"minimise element without a close binding", TitleSettings("", "#min"), L"min", 0, 1, TRUE},
        {"both bindings on one element: close first", TitleSettings("#close", "#close"), L"close", 1, 0, TRUE},
        {"selector of '#' alone", TitleSettings("#", ""), L"close", 0, 0, FALSE},
        {"selector without '#'", TitleSettings("close", ""), L"close", 0, 0, FALSE},
        {"other element", TitleSettings("#close", "#min"), L"text", 0, 0, FALSE},
    };
    std::map<std::string, std::string> pages;
    // Pages are named by row index, /e0.htm, /e1.htm and so on, so the second loop finds row i's
    // page under the same name.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) pages["/e" + std::to_string(i) + ".htm"] = rows[i].page;
    LoopbackServer server(pages);
    ASSERT_TRUE(server.Started());

    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + rows[i].name);
        TestDialog dialog;
        ASSERT_TRUE(OpenOn(dialog, server.Url(("/e" + std::to_string(i) + ".htm").c_str())));
        // Events seen while the page loaded are dropped, so entry 0 is the click fired next.
        dialog.eventHooks.clear();
        EXPECT_EQ(S_OK, FireElementEvent(dialog.m_viewHost.m_hWnd, rows[i].clicked, DISPID_CLICK));
        // ASSERT rather than EXPECT, because indexing entry 0 of an empty record would be
        // undefined.
        ASSERT_FALSE(dialog.eventHooks.empty()) << "the hook saw the click";
        EXPECT_EQ(dialog.eventHooks[0].dispid, DISPID_CLICK);
        EXPECT_EQ(dialog.eventHooks[0].answer, rows[i].answer);
        EXPECT_EQ(dialog.closeCommands, rows[i].closes);
        EXPECT_EQ(dialog.minimizeCommands, rows[i].minimizes);
        // Visibility is checked only on rows that close; the rows with a child element, a bare
        // '#', a selector without '#' or an outside element must neither close nor minimise.
        if (rows[i].closes) {
            EXPECT_FALSE(::IsWindowVisible(dialog.m_hWnd)) << "the modeless dialog ended (hidden)";
        }
        if (rows[i].minimizes) {
            EXPECT_TRUE(::IsIconic(dialog.m_hWnd));
        }
        // No row may raise a message box, not even those with a malformed selector.
        EXPECT_TRUE(MessageBoxes().empty());
    }
}

// DoModal blocks until the dialog ends, so the click is fired from afterDocumentComplete, which
// TestDialog runs after the base has handled the completed page; RunModal would end a stuck run
// with kTimedOut, so kDialogResultClose shows the click ended it.
TEST_F(EventHookTest, ModalDialogEndsWithCloseWhenItsCloseElementIsClicked) {
    LoopbackServer server(Pages{{"/page.htm", TitleSettings("#close", "#min")}});
    ASSERT_TRUE(server.Started());
    TestDialog dialog;
    dialog.SetUrl(server.Url("/page.htm").c_str());
    dialog.afterDocumentComplete = [](TestDialog& d) { FireElementEvent(d.m_viewHost.m_hWnd, L"close", DISPID_CLICK); };
    EXPECT_EQ(RunModal(dialog), kDialogResultClose);
    EXPECT_EQ(dialog.closeCommands, 1u);
}

// Both drag-start ids get FALSE from the base in all three calls; only the call that comes through
// the page, with an event object present, writes VARIANT_FALSE into the result.
TEST_F(EventHookTest, CancelledEventsAnswerFalseOnlyWithAnEventObject) {
    LoopbackServer server(Pages{{"/page.htm", TitleSettings("#close", "#min")}});
    ASSERT_TRUE(server.Started());
    TestDialog dialog;
    ASSERT_TRUE(OpenOn(dialog, server.Url("/page.htm")));

    const DISPID cancelled[] = {kDispidDragStartEvent, kDispidDragStartProperty};
    // Two passes, one for each entry of cancelled.
    for (size_t i = 0; i < 2; ++i) {
        // Through the page: the sink hands the hook a result variant.
        dialog.eventHooks.clear();
        FireElementEvent(dialog.m_viewHost.m_hWnd, L"text", cancelled[i]);
        ASSERT_EQ(dialog.eventHooks.size(), 1u) << "row " << i;
        EXPECT_EQ(dialog.eventHooks[0].answer, FALSE) << "row " << i << ": the base's answer";
        EXPECT_EQ(dialog.eventHooks[0].resultType, VT_BOOL) << "row " << i;
        EXPECT_EQ(dialog.eventHooks[0].resultBool, VARIANT_FALSE) << "row " << i;

        // Without a result variant nothing is written.
        HRESULT hookResult = S_OK;
        // Calling the base's hook directly bypasses TestDialog's recording override, so eventHooks
        // does not grow and null result, params and error pointers must all be tolerated.
        EXPECT_FALSE(dialog.CTuloDialogBase::HandleDocumentEvent(&hookResult, cancelled[i], nullptr, nullptr, nullptr,
                                                                 nullptr))
            << "row " << i;

        // Between events the window has no event object: left untouched.
        CComVariant result(0x1234L);
        EXPECT_FALSE(dialog.CTuloDialogBase::HandleDocumentEvent(&hookResult, cancelled[i], nullptr, &result, nullptr,
                                                                 nullptr))
            << "row " << i;
        EXPECT_EQ(result.vt, VT_I4) << "row " << i;
        EXPECT_EQ(result.lVal, 0x1234) << "row " << i;
    }
}

// The drag through page events: only with a bound title, the left button and
// no title element held (the state between leaving a page with a bound title
// and applying the next page's settings).
TEST_F(EventHookTest, MouseMovesFromThePageStartAndContinueADragWithTheLeftButtonOnly) {
    // Rows vary one condition each from the dragging case: bound title, no title element held,
    // button 1, and both the button and the screen position readable.
    LoopbackServer server(Pages{{"/page.htm", TitleSettings("#close", "#min")}});
    ASSERT_TRUE(server.Started());

    struct Row {
        const char* name;
        BOOL titleBound;
        bool holdTitleElement;
        LONG button;
        HRESULT buttonResult, screenResult;
        BOOL answer;
        bool drags;
    };
    const Row rows[] = {
        {"left button", TRUE, false, 1, S_OK, S_OK, TRUE, true},
        {"right button", TRUE, false, 2, S_OK, S_OK, FALSE, false},
        {"no button", TRUE, false, 0, S_OK, S_OK, FALSE, false},
        {"button unreadable", TRUE, false, 1, E_NOTIMPL, S_OK, FALSE, false},
        {"position unreadable", TRUE, false, 1, S_OK, E_NOTIMPL, FALSE, false},
        {"no bound title", FALSE, false, 1, S_OK, S_OK, FALSE, false},
        {"title element held", TRUE, true, 1, S_OK, S_OK, FALSE, false},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + rows[i].name);
        TestDialog dialog;
        ASSERT_TRUE(OpenOn(dialog, server.Url("/page.htm")));
        // Confirms the page did bind a title element before a row clears it.
        CComPtr<IHTMLElement> title = dialog.m_titleElement;
        ASSERT_NE(title, nullptr);

        // The hook reaches the event through GetHtmlDocument, then parentWindow, then event;
        // CComPtr::Attach adds no reference, so each new double is handed straight to its holder.
        auto* event = new EventDouble;
        event->button = rows[i].button;
        event->buttonResult = rows[i].buttonResult;
        event->screenResult = rows[i].screenResult;
        CRect before;
        dialog.GetWindowRect(&before);
        // The event sits 20 pixels right of and 10 below the window's corner, so the expected
        // anchor is that point in client coordinates.
        event->screen = {before.left + 20, before.top + 10};
        auto* window = new WindowDouble;
        window->event.Attach(event);
        auto* document = new DocumentDouble;
        document->window.Attach(window);
        dialog.documentDouble.Attach(document);

        dialog.m_titleBound = rows[i].titleBound;
        // Clearing m_titleElement gives the state between pages that the drag needs; only the
        // "title element held" row keeps it, and that row must not drag.
        if (!rows[i].holdTitleElement) dialog.m_titleElement.Release();
        HRESULT hookResult = S_OK;
        EXPECT_EQ(dialog.CTuloDialogBase::HandleDocumentEvent(&hookResult, kMouseMove, nullptr, nullptr, nullptr,
                                                              nullptr),
                  rows[i].answer);
        // m_dragging is a BOOL, so it is compared against FALSE before matching the row's bool.
        EXPECT_EQ(dialog.m_dragging != FALSE, rows[i].drags);
        EXPECT_EQ(::GetCapture() == dialog.m_hWnd, rows[i].drags) << "the drag holds the capture";
        if (rows[i].drags) {
            POINT anchor = event->screen;
            ::ScreenToClient(dialog.m_hWnd, &anchor);
            EXPECT_EQ(dialog.m_dragAnchor.x, anchor.x);
            EXPECT_EQ(dialog.m_dragAnchor.y, anchor.y);
            // The next move carries the window along.
            event->screen.x += 7;
            event->screen.y += 5;
            EXPECT_TRUE(dialog.CTuloDialogBase::HandleDocumentEvent(&hookResult, kMouseMove, nullptr, nullptr, nullptr,
                                                                    nullptr));
            CRect after;
            dialog.GetWindowRect(&after);
            EXPECT_EQ(after.left - before.left, 7);
            EXPECT_EQ(after.top - before.top, 5);
            EXPECT_EQ(after.Size(), before.Size());
            // The button's release ends it.
            dialog.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(anchor.x, anchor.y));
            EXPECT_FALSE(dialog.m_dragging);
            EXPECT_EQ(::GetCapture(), nullptr);
        }
        // Dropping the chain makes GetHtmlDocument fall back to the base's document.
        dialog.documentDouble.Release();
    }
}

// The drag through the dialog's own mouse messages, and each way it ends.
TEST_F(EventHookTest, DragByMouseMessagesEndsOnEveryWayOut) {
    // The drag here starts from WM_MOUSEMOVE with MK_LBUTTON on the dialog itself; each row then
    // ends it a different way and checks the capture is released.
    LoopbackServer server(Pages{{"/page.htm", TitleSettings("#close", "#min")}});
    ASSERT_TRUE(server.Started());
    enum End { kButtonUp, kMoveWithoutButton, kCaptureTaken, kWindowDestroyed };
    const struct {
        const char* name;
        End end;
    } rows[] = {
        {"button up", kButtonUp},
        {"move without the button", kMoveWithoutButton},
        {"capture taken by another window", kCaptureTaken},
        {"window destroyed", kWindowDestroyed},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        SCOPED_TRACE(std::string("row ") + std::to_string(i) + ": " + rows[i].name);
        TestDialog dialog;
        ASSERT_TRUE(OpenOn(dialog, server.Url("/page.htm")));
        ASSERT_TRUE(dialog.m_titleBound);
        CRect before;
        dialog.GetWindowRect(&before);

        // The first move sets the anchor at (30, 12); the second at (34, 9) moves the window by
        // the difference, 4 right and 3 up.
        dialog.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(30, 12));
        ASSERT_TRUE(dialog.m_dragging);
        EXPECT_EQ(::GetCapture(), dialog.m_hWnd);
        dialog.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(34, 9));
        CRect moved;
        dialog.GetWindowRect(&moved);
        EXPECT_EQ(moved.left - before.left, 4);
        EXPECT_EQ(moved.top - before.top, -3);
        EXPECT_EQ(dialog.m_dragAnchor, CPoint(30, 12)) << "the anchor stays";

        switch (rows[i].end) {
        case kButtonUp:
            dialog.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(30, 12));
            break;
        case kMoveWithoutButton:
            dialog.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(30, 12));
            break;
        // Another window taking the capture must end the drag at once, before that window releases
        // it again.
        case kCaptureTaken: {
            CWnd other;
            ASSERT_TRUE(other.CreateEx(0, L"STATIC", L"other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
            other.SetCapture();
            EXPECT_FALSE(dialog.m_dragging);
            ::ReleaseCapture();
            other.DestroyWindow();
            break;
        }
        case kWindowDestroyed:
            dialog.DestroyWindow();
            break;
        }
        EXPECT_FALSE(dialog.m_dragging);
        EXPECT_EQ(::GetCapture(), nullptr) << "the capture is given back";
        // MFC clears m_hWnd once the window is destroyed, so the destroyed row skips the restart
        // check.
        if (dialog.m_hWnd) {
            // A later move with the button starts a new drag; without a bound
            // title none starts.
            dialog.m_titleBound = FALSE;
            dialog.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(30, 12));
            EXPECT_FALSE(dialog.m_dragging);
            EXPECT_EQ(::GetCapture(), nullptr);
        }
    }
}

// A binding matches only a selector of '#' followed by exactly the element's id, compared
// case-sensitively and without trimming; a mismatch gives S_FALSE and a failing get_id passes its
// HRESULT through.
TEST_F(EventHookTest, IdSelectorMatchesOnlyTheElementCarryingTheId) {
    CComObject<CTuloDialogSettings>* created = nullptr;
    ASSERT_EQ(S_OK, CTuloDialogSettings::CreateInstance(&created));
    CComPtr<ITuloDialogSettings> settings(created);
    const struct {
        const wchar_t* selector;
        const wchar_t* id;
        HRESULT idResult;
        HRESULT expected;
    } rows[] = {
        {L"#close", L"close", S_OK, S_OK},
        {L"#close", L"Close", S_OK, S_FALSE},      // case-sensitive
        {L"#close", L"close ", S_OK, S_FALSE},     // no trimming
        {L"#close", L"clos", S_OK, S_FALSE},
        {L"#c", L"c", S_OK, S_OK},
        {L"#", L"", S_OK, S_FALSE},                // "#" alone
        {L"close", L"close", S_OK, S_FALSE},       // no "#"
        {L"", L"", S_OK, S_FALSE},
        {L"#close", L"close", E_ACCESSDENIED, E_ACCESSDENIED},
    };
    TestDialog dialog;
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        CComPtr<ITuloElementSettings> binding = Binding(settings, rows[i].selector);
        CComPtr<IHTMLElement> element;
        // The element's get_id yields the row's id or the row's failure.
        element.Attach(new ElementDouble(rows[i].id, rows[i].idResult));
        EXPECT_EQ(dialog.MatchesIdSelector(binding, element), rows[i].expected) << "row " << i;
    }
    CComPtr<ITuloElementSettings> binding = Binding(settings, L"#close");
    // A null element or binding must not count as a match, and a null element contains no point.
    EXPECT_NE(dialog.MatchesIdSelector(binding, nullptr), S_OK) << "no element: no match";
    EXPECT_NE(dialog.MatchesIdSelector(nullptr, nullptr), S_OK);
    EXPECT_FALSE(dialog.IsPointInElement(nullptr, POINT{0, 0}));
}
