// Element events and element access in a running CDHtmlDialog: the dialog
// window exists and its own hooks connect and disconnect the sinks; the page
// is one of the control stand-in, loaded in the fixture's view, whose
// document the dialog holds. The browser the dialog holds is a double, so
// closing it leaves the test's view (and its page) alive, and the test can
// still fire events after the dialog has gone.
#include "HtmlEventsPage.h"

#include "DesktopDoubles.h"
#include "FreedMemoryTrap.h"
#include "dhtml/DHtmlDialog.h"
#include "domadapters/WrapFunctions.h"
#include "platform/htmlview/HtmlViewControl.h"

#include <memory>
#include <string>
#include <vector>

using namespace html_events_page;
using testing_support::MessageBoxes;

namespace {

const wchar_t* const kIds[] = {L"a", L"b", L"dup"};

// An in-memory dialog template without controls.
struct alignas(4) DialogTemplate {
    DLGTEMPLATE header = {WS_POPUP | WS_CAPTION, 0, 0, 0, 0, 100, 80};
    WORD menu = 0, windowClass = 0, title = 0, padding = 0;
};

// An element of the dialog's page as FindElement gives it (a new adapter).
CComPtr<IUnknown> ElementOf(CDHtmlDialog* dialog, const wchar_t* id) {
    CComPtr<IDispatch> element;
    dialog->FindElement(id, &element);
    return CComPtr<IUnknown>(element.p);
}

class FakeBrowser : public desktop_doubles::DesktopDouble<CWebBrowser2Stubs, IWebBrowser2> {};

// Records its hook with the current event read through the dialog itself.
class EventsDialog : public CDHtmlDialog {
public:
    std::vector<HookCall> hookCalls;

    // The page comes from the test's view: no view of its own.
    BOOL OnInitDialog() override { return CDialog::OnInitDialog(); }

    BOOL HandleDocumentEvent(HRESULT*, DISPID dispid, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        HookCall call = {dispid, false, L""};
        CComPtr<IHTMLEventObj> event;
        if (SUCCEEDED(GetCurrentEvent(&event)) && event) {
            call.eventCurrent = true;
            CComPtr<IHTMLElement> source;
            event->get_srcElement(&source);
            call.sourceId = IdOf(source.p);
        }
        hookCalls.push_back(call);
        return FALSE;
    }

    DECLARE_HTML_EVENT_MAP()
};

BEGIN_HTML_EVENT_MAP(EventsDialog)
END_HTML_EVENT_MAP()

// Destroys its own window from inside the hook of a click, as a page's close
// element does.
class ClosingDialog : public EventsDialog {
public:
    BOOL HandleDocumentEvent(HRESULT* eventResult, DISPID dispid, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* excepInfo, UINT* argError) override {
        const BOOL answer = EventsDialog::HandleDocumentEvent(eventResult, dispid, params, result, excepInfo, argError);
        if (dispid == DISPID_CLICK) DestroyWindow();
        return answer;
    }
};

// A dialog without event map, as the plain CDHtmlDialog.
class NoMapDialog : public EventsDialog {
public:
    const HtmlEventMapEntry* GetHtmlEventMap() override { return CDHtmlDialog::GetHtmlEventMap(); }
};

class HtmlEventsInDialog : public loaded_page::LoadedPageTest {
protected:
    template <class TDialog = EventsDialog>
    std::unique_ptr<TDialog> OpenOnPage() {
        auto dialog = std::make_unique<TDialog>();
        EXPECT_TRUE(dialog->CreateIndirect(&m_template.header, nullptr));
        EXPECT_TRUE(::IsWindow(dialog->m_hWnd));
        dialog->m_browser = &m_browserDouble;
        CComPtr<IDispatch> control = ControlDocument();
        EXPECT_NE(control, nullptr);
        EXPECT_EQ(S_OK, WrapDocument(control, &dialog->m_document));
        return dialog;
    }
    // The dialog's document-complete notification, as the view sends it.
    static void NotifyDocumentComplete(CDHtmlDialog& dialog) {
        HtmlViewNotify record = {};
        record.hdr.hwndFrom = nullptr;
        record.hdr.idFrom = HtmlViewControlId;
        record.hdr.code = HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE;
        record.target = "http://127.0.0.1/page";
        ::SendMessageW(dialog.m_hWnd, WM_NOTIFY, HtmlViewControlId, reinterpret_cast<LPARAM>(&record));
    }
    void ExpectNoSinkAdvised(const char* when) {
        for (const wchar_t* id : kIds) EXPECT_EQ(S_FALSE, FireEvent(id, 337)) << when << ", element " << testing_support::Narrow(id);
    }

    void TearDown() override {
        LoadedPageTest::TearDown();
        EXPECT_EQ(1, m_browserDouble.refs) << "the dialog released its browser";
    }

    DialogTemplate m_template;
    FakeBrowser m_browserDouble;
};

TEST_F(HtmlEventsInDialog, EventsReachTheHookDuringTheCallOnly) {
    Load(kPage);
    auto dialog = OpenOnPage();
    dialog->HandleDocumentComplete(dialog->m_browser, L"http://127.0.0.1/page");
    EXPECT_EQ(static_cast<size_t>(kPageElements), dialog->m_allElementSinks.GetCount());
    EXPECT_TRUE(dialog->IsElementSinked(ElementOf(dialog.get(), L"a")));
    EXPECT_FALSE(dialog->IsMapElementSinked(ElementOf(dialog.get(), L"a")));
    EXPECT_FALSE(dialog->IsControlSinked(L"a"));

    const struct {
        const wchar_t* id;
        LONG fired;
        DISPID seen;
    } rows[] = {{L"a", 337, DISPID_CLICK}, {L"b", 338, kDispidElementFocus}, {L"b", 354, kDispidElementBlur},
                {L"a", 77, 77}};
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        dialog->hookCalls.clear();
        EXPECT_EQ(S_OK, FireEvent(rows[i].id, rows[i].fired)) << "row " << i;
        ASSERT_EQ(1u, dialog->hookCalls.size()) << "row " << i;
        EXPECT_EQ(rows[i].seen, dialog->hookCalls[0].dispid) << "row " << i;
        EXPECT_TRUE(dialog->hookCalls[0].eventCurrent) << "row " << i;
        EXPECT_EQ(std::wstring(rows[i].id), dialog->hookCalls[0].sourceId) << "row " << i;
        IHTMLEventObj* event = DEADBEEF_PTR(IHTMLEventObj*);
        EXPECT_EQ(S_FALSE, dialog->GetCurrentEvent(&event)) << "row " << i;
        EXPECT_EQ(nullptr, event) << "no current event after row " << i;
    }
    dialog->DestroyWindow();
}

TEST_F(HtmlEventsInDialog, RepeatedDocumentCompleteConnectsOneSetOfSinks) {
    Load(kPage);
    auto dialog = OpenOnPage();
    dialog->HandleDocumentComplete(dialog->m_browser, L"http://127.0.0.1/page");
    // The same document completes again, once through the view's own
    // notification (as for a sub-frame) and once through the hook.
    NotifyDocumentComplete(*dialog);
    dialog->HandleDocumentComplete(dialog->m_browser, L"http://127.0.0.1/page");
    EXPECT_EQ(static_cast<size_t>(kPageElements), dialog->m_allElementSinks.GetCount());
    for (const wchar_t* id : kIds) {
        dialog->hookCalls.clear();
        EXPECT_EQ(S_OK, FireEvent(id, 337));
        EXPECT_EQ(1u, dialog->hookCalls.size()) << "one hook call for one click on " << testing_support::Narrow(id);
    }
    dialog->DestroyWindow();
}

TEST_F(HtmlEventsInDialog, BeforeNavigateEmptiesTheLists) {
    Load(kPage);
    auto dialog = OpenOnPage();
    dialog->HandleDocumentComplete(dialog->m_browser, L"http://127.0.0.1/page");
    ASSERT_FALSE(dialog->m_allElementSinks.IsEmpty());
    dialog->HandleBeforeNavigate(dialog->m_browser, L"http://127.0.0.1/next");
    EXPECT_TRUE(dialog->m_allElementSinks.IsEmpty());
    EXPECT_TRUE(dialog->m_elementSinks.IsEmpty());
    EXPECT_TRUE(dialog->m_controlSinks.IsEmpty());
    EXPECT_EQ(nullptr, dialog->m_document);
    ExpectNoSinkAdvised("after before-navigate");
    EXPECT_TRUE(dialog->hookCalls.empty());
    dialog->DestroyWindow();
}

TEST_F(HtmlEventsInDialog, DialogWithoutMapConnectsNothing) {
    Load(kPage);
    auto dialog = OpenOnPage<NoMapDialog>();
    dialog->HandleDocumentComplete(dialog->m_browser, L"http://127.0.0.1/page");
    EXPECT_TRUE(dialog->m_allElementSinks.IsEmpty());
    ExpectNoSinkAdvised("without map");
    EXPECT_TRUE(dialog->hookCalls.empty());
    EXPECT_EQ(E_NOINTERFACE, dialog->ConnectDocumentEvents(dialog->m_document));
    dialog->DestroyWindow();
}

TEST_F(HtmlEventsInDialog, DestroyedWindowLeavesNoSinkAdvised) {
    Load(kPage);
    auto dialog = OpenOnPage();
    dialog->HandleDocumentComplete(dialog->m_browser, L"http://127.0.0.1/page");
    ASSERT_EQ(S_OK, FireEvent(L"a", 337));
    dialog->DestroyWindow();
    EXPECT_TRUE(dialog->m_allElementSinks.IsEmpty());
    ExpectNoSinkAdvised("after the window was destroyed");
}

// The sink that delivers the click is let go by the hook (the window's end
// empties the sink lists): it is freed once the control has let go of it
// too, after its delivery, and nothing reads it or reaches the dialog
// through it once it is freed.
TEST_F(HtmlEventsInDialog, WindowDestroyedInsideAClickFreesTheSinkAfterItsDelivery) {
    Load(kPage);
    auto dialog = OpenOnPage<ClosingDialog>();
    dialog->HandleDocumentComplete(dialog->m_browser, L"http://127.0.0.1/page");
    ASSERT_EQ(static_cast<size_t>(kPageElements), dialog->m_allElementSinks.GetCount());
    {
        freed_memory_trap::FreedMemoryTrap trap(sizeof(CElementEventSink));
        EXPECT_EQ(S_OK, FireEvent(L"b", 337));
        EXPECT_EQ(0, trap.Calls()) << "a freed sink was read or released";
        EXPECT_GE(trap.BlocksKept(), static_cast<size_t>(kPageElements)) << "every sink freed, the delivering one too";
    }
    EXPECT_EQ(nullptr, dialog->m_hWnd);
    ASSERT_EQ(1u, dialog->hookCalls.size());
    EXPECT_EQ(std::wstring(L"b"), dialog->hookCalls[0].sourceId);
    EXPECT_TRUE(dialog->m_allElementSinks.IsEmpty());
    ExpectNoSinkAdvised("after the window was destroyed inside a click");
}

TEST_F(HtmlEventsInDialog, DeletedDialogLeavesNoSinkAdvised) {
    Load(kPage);
    auto dialog = OpenOnPage();
    dialog->HandleDocumentComplete(dialog->m_browser, L"http://127.0.0.1/page");
    ASSERT_EQ(S_OK, FireEvent(L"b", 337));
    ASSERT_TRUE(::IsWindow(dialog->m_hWnd));
    // Deleted while its window exists: by then the map it answers is the
    // base class's (none), and the sinks still go.
    dialog.reset();
    ExpectNoSinkAdvised("after the dialog was deleted");
}

// Element access through the dialog.
TEST_F(HtmlEventsInDialog, FindElementAndDataExchange) {
    Load(kPage);
    auto dialog = OpenOnPage();
    const struct {
        const wchar_t* id;
        HRESULT hr;
        BOOL collection;
    } rows[] = {{L"a", S_OK, FALSE}, {L"dup", S_OK, TRUE}, {L"missing", E_NOINTERFACE, FALSE}};
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        CComPtr<IDispatch> element;
        BOOL collection = 7;
        EXPECT_EQ(rows[i].hr, dialog->FindElement(rows[i].id, &element, &collection)) << "row " << i;
        EXPECT_EQ(SUCCEEDED(rows[i].hr), element != nullptr) << "row " << i;
        EXPECT_EQ(rows[i].collection, collection) << "row " << i;
    }
    CComPtr<IHTMLElement> a;
    EXPECT_EQ(S_OK, dialog->GetElementInterface(L"a", &a));
    ASSERT_NE(a, nullptr);
    CComPtr<IHTMLAnchorElement> anchor;
    EXPECT_EQ(E_NOINTERFACE, dialog->GetElementInterface(L"a", &anchor));

    // Saving a number from "A" fails the exchange with the integer prompt.
    const DISPID innerText = DispidOf(a, L"innerText");
    ASSERT_NE(DISPID_UNKNOWN, innerText);
    MessageBoxes().clear();
    CDataExchange save(dialog.get(), TRUE);
    int value = 5;
    bool failed = false;
    try {
        dialog->ExchangeElementValue(&save, L"a", innerText, value);
    } catch (CException* e) {
        failed = e->IsKindOf(RUNTIME_CLASS(CUserException)) != FALSE;
        e->Delete();
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(5, value);
    ASSERT_EQ(1u, MessageBoxes().size());
    EXPECT_EQ(std::wstring(L"Please enter an integer."), MessageBoxes()[0].text);
    // Loading writes the number into the page.
    CDataExchange load(dialog.get(), FALSE);
    dialog->ExchangeElementValue(&load, L"a", innerText, value);
    CComBSTR text;
    text.Attach(dialog->GetElementText(L"a"));
    EXPECT_EQ(std::wstring(L"5"), text.m_str ? text.m_str : L"<null>");
    dialog->DestroyWindow();
}

}  // namespace
