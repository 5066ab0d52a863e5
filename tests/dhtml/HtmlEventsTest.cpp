// Element events: the event-number translation, sinks on every element of
// pages loaded in the control stand-in (the hook sees the translated number
// and the source element during the call and no current event after it),
// the map's element rows and the dispatcher's id, class and tag rows, and
// the connection rules over doubles (first connection interface, elements
// without connection points, a window whose event cannot be read).
#include "HtmlEventsPage.h"

#include "LinearScaling.h"

#include "DesktopDoubles.h"
#include "domadapters/WindowAdapter.h"
#include "domadapters/WrapFunctions.h"

#include <string>
#include <vector>

using namespace html_events_page;
using testing_support::Narrow;

namespace {

// The connection interface of doubles that refuse IID_IDispatch.
const IID kOwnEventsIid = {0x6C1A0F3E, 0x2B4D, 0x4E8A, {0x9F, 0x31, 0x70, 0x5C, 0xD2, 0x18, 0xA4, 0x66}};

// ---------------------------------------------------------------------------
// Event-number translation.

TEST(RemapEventDispid, Table) {
    // Each row pairs the number the control sends with the number expected after translation: 304
    // and 337 become DISPID_CLICK, 338, 353 and 369 become the focus number, and 339, 354 and 370
    // become the blur number. The remaining rows pass through unchanged, including the neighbours
    // 303, 340 and 371 and the focus number itself.
    const struct {
        DISPID control;
        DISPID desktop;
    } rows[] = {
        {304, DISPID_CLICK},           {337, DISPID_CLICK},           {338, kDispidElementFocus},
        {353, kDispidElementFocus},    {369, kDispidElementFocus},    {339, kDispidElementBlur},
        {354, kDispidElementBlur},     {370, kDispidElementBlur},     {0, 0},
        {DISPID_CLICK, DISPID_CLICK},  {303, 303},                    {340, 340},
        {-609, -609},                  {371, 371},                    {static_cast<DISPID>(0x80010001), static_cast<DISPID>(0x80010001)},
    };
    // Pins the two desktop numbers to fixed values, so the table checks real numbers and not only
    // whatever the constants hold.
    EXPECT_EQ(kDispidElementFocus, static_cast<DISPID>(0x80010001u));
    EXPECT_EQ(kDispidElementBlur, static_cast<DISPID>(0x80010000u));
    // RemapEventDispid rewrites its argument in place, so each row copies the control number,
    // translates the copy and compares it with the desktop column.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        DISPID dispid = rows[i].control;
        RemapEventDispid(dispid);
        EXPECT_EQ(rows[i].desktop, dispid) << "row " << i;
    }
}

// ---------------------------------------------------------------------------
// Maps of the tests.

const HtmlEventMapEntry kEndOnlyMap[] = {{ekEnd, 0, nullptr, nullptr}};

// Two click rows for single elements. The row naming "a" gets its own sink on element a when
// Connect runs. The nameless row names no element, so no sink is made for it.
const HtmlEventMapEntry kElementRowsMap[] = {
    {ekElement, DISPID_CLICK, L"a", static_cast<HtmlEventHandler>(&PageDispatcher::OnClickA)},
    {ekElement, DISPID_CLICK, nullptr, static_cast<HtmlEventHandler>(&PageDispatcher::OnNoName)},
    {ekEnd, 0, nullptr, nullptr},
};

// Row positions matter: FindEventMapEntry answers an index into this table. The indexes are 0 id
// "a", 1 class "c", 2 tag "p", 3 nameless class row, 4 element row for "b", 5 blur by id "a", 6
// nameless focus by id.
const HtmlEventMapEntry kDispatcherMap[] = {
    {ekById, DISPID_CLICK, L"a", static_cast<HtmlEventHandler>(&PageDispatcher::OnClickA)},
    {ekByClass, DISPID_CLICK, L"c", static_cast<HtmlEventHandler>(&PageDispatcher::OnClassC)},
    {ekByTag, DISPID_CLICK, L"p", static_cast<HtmlEventHandler>(&PageDispatcher::OnTagP)},
    {ekByClass, DISPID_CLICK, nullptr, static_cast<HtmlEventHandler>(&PageDispatcher::OnNoName)},
    {ekElement, kDispidElementFocus, L"b", static_cast<HtmlEventHandler>(&PageDispatcher::OnNoName)},
    {ekById, kDispidElementBlur, L"a", static_cast<HtmlEventHandler>(&PageDispatcher::OnClickA)},
    {ekById, kDispidElementFocus, nullptr, static_cast<HtmlEventHandler>(&PageDispatcher::OnNoName)},
    {ekEnd, 0, nullptr, nullptr},
};

// ---------------------------------------------------------------------------
// Sinks on pages of the control stand-in.

class HtmlEventsOnPage : public EventsPageTest {};

// With a map that has only its end row, Connect still puts one sink on every element of the page,
// and it fills neither the element-row list nor the control list.
TEST_F(HtmlEventsOnPage, EventsOfSeveralElementsReachTheHookTranslated) {
    LoadPage(kPage);
    m_dispatcher->map = kEndOnlyMap;
    ASSERT_EQ(S_OK, m_dispatcher->Connect());
    EXPECT_EQ(static_cast<size_t>(kPageElements), m_dispatcher->allElementSinks.GetCount());
    EXPECT_TRUE(m_dispatcher->elementSinks.IsEmpty());
    EXPECT_TRUE(m_dispatcher->controlSinks.IsEmpty());

    // Each row fires a control number at the element with the given id and names the number the
    // hook must see. 1234 is in no translation row, so it arrives unchanged.
    const struct {
        const wchar_t* id;
        LONG fired;
        DISPID seen;
    } rows[] = {
        {L"a", 337, DISPID_CLICK}, {L"b", 353, kDispidElementFocus}, {L"b", 370, kDispidElementBlur},
        {L"a", 1234, 1234},        {L"b", 304, DISPID_CLICK},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // Cleared on each turn so that the size check counts only this row's firing.
        m_dispatcher->hookCalls.clear();
        EXPECT_EQ(S_OK, FireEvent(rows[i].id, rows[i].fired)) << "row " << i;
        ASSERT_EQ(1u, m_dispatcher->hookCalls.size()) << "row " << i;
        const HookCall& call = m_dispatcher->hookCalls[0];
        EXPECT_EQ(rows[i].seen, call.dispid) << "row " << i;
        // The hook ran while the window's current event was set. The check below shows the event
        // is gone once the call returns.
        EXPECT_TRUE(call.eventCurrent) << "row " << i;
        EXPECT_EQ(std::wstring(rows[i].id), call.sourceId) << "row " << i;
        EXPECT_EQ(nullptr, CurrentEventOf(m_dispatcher->document)) << "no current event after row " << i;
    }
    // The end-only map has no rows to run, so only the hook hears the events.
    EXPECT_TRUE(m_dispatcher->handlerCalls.empty());
}

// Each element of a page is checked against the sinks already made, and each
// goes again when the page is left: a page ten times as large takes about
// ten times as long to connect and disconnect, not a hundred times.
TEST_F(HtmlEventsOnPage, ConnectingAndDisconnectingGrowWithThePageLinearly) {
    // Builds a page with the given number of paragraphs, ids p0, p1 and so on. Connect also sinks
    // html, head, title and body, so 1000 paragraphs give 1000 + 4 = 1004 sinks.
    const auto page = [](int elements) {
        std::wstring markup = L"<html><head><title>t</title></head><body>";
        for (int i = 0; i < elements; ++i) markup += L"<p id=p" + std::to_wstring(i) + L">" + std::to_wstring(i) + L"</p>";
        return markup + L"</body></html>";
    };
    m_dispatcher->map = kEndOnlyMap;
    // Returns a closure that connects, checks the sink count and disconnects again. This makes
    // each timed run cover both directions and leaves the lists empty for the next run.
    const auto connectAndDisconnect = [&](size_t expected) {
        return [this, expected] {
            EXPECT_EQ(S_OK, m_dispatcher->Connect());
            EXPECT_EQ(expected, m_dispatcher->allElementSinks.GetCount());
            m_dispatcher->Disconnect();
        };
    };
    // Each size is loaded and timed in turn (the shortest of three per
    // turn), so that a busy machine slows both alike rather than one.
    constexpr int kRuns = 3;
    // The page is loaded before ShortestRun is handed the connect-and-disconnect closure, so
    // building the page is not part of what ShortestRun is given.
    const auto timeAt = [&](int elements) {
        return [&, elements] {
            LoadPage(page(elements).c_str());
            return linear_scaling::ShortestRun(connectAndDisconnect(elements + 4), kRuns);
        };
    };
    // Three times the linear prediction: a walk of the sink list for each
    // element costs little beside the rest at a thousand elements, about
    // three times the rest at ten thousand and six times at twenty thousand,
    // seven times the prediction; a busy machine stretched the linear work
    // past twice it at ten times the elements.
    EXPECT_TRUE(linear_scaling::GrowsLinearlyInTurns(timeAt(1000), timeAt(20000), 20, 3, 8));
}

// A null map is not an error: Connect returns S_OK but advises nothing. Firing then answers
// S_FALSE and the hook stays silent.
TEST_F(HtmlEventsOnPage, NoMapConnectsNothing) {
    LoadPage(kPage);
    m_dispatcher->map = nullptr;
    EXPECT_EQ(S_OK, m_dispatcher->Connect());
    EXPECT_TRUE(m_dispatcher->allElementSinks.IsEmpty());
    EXPECT_EQ(S_FALSE, FireEvent(L"a", 337)) << "no sink advised";
    EXPECT_TRUE(m_dispatcher->hookCalls.empty());
}

// Two more Connect calls on an already connected page must not add sinks for elements that already
// have one. The count stays at kPageElements, and a single firing reaches the hook once rather
// than three times.
TEST_F(HtmlEventsOnPage, RepeatedConnectLeavesOneHookCallPerEvent) {
    LoadPage(kPage);
    m_dispatcher->map = kEndOnlyMap;
    ASSERT_EQ(S_OK, m_dispatcher->Connect());
    // A second document complete of the same document (or a sub-frame's).
    m_dispatcher->Connect();
    m_dispatcher->Connect();
    EXPECT_EQ(static_cast<size_t>(kPageElements), m_dispatcher->allElementSinks.GetCount());
    EXPECT_EQ(S_OK, FireEvent(L"a", 337));
    EXPECT_EQ(1u, m_dispatcher->hookCalls.size());
}

// Disconnect is checked with the map cleared first. Emptying the all-element, element-row and
// control lists, and unadvising so later firings find no sink, therefore cannot depend on what the
// map says.
TEST_F(HtmlEventsOnPage, DisconnectEmptiesTheListsAndUnadvises) {
    LoadPage(kPage);
    m_dispatcher->map = kElementRowsMap;
    ASSERT_EQ(S_OK, m_dispatcher->Connect());
    ASSERT_FALSE(m_dispatcher->allElementSinks.IsEmpty());
    ASSERT_FALSE(m_dispatcher->elementSinks.IsEmpty());
    m_dispatcher->map = nullptr;  // whatever the map answers now
    m_dispatcher->Disconnect();
    EXPECT_TRUE(m_dispatcher->allElementSinks.IsEmpty());
    EXPECT_TRUE(m_dispatcher->elementSinks.IsEmpty());
    EXPECT_TRUE(m_dispatcher->controlSinks.IsEmpty());
    EXPECT_EQ(S_FALSE, FireEvent(L"a", 337));
    EXPECT_EQ(S_FALSE, FireEvent(L"b", 337));
    EXPECT_TRUE(m_dispatcher->hookCalls.empty());
}

// Destroying the dispatcher without Disconnect must still unadvise: the sink lists going away with
// it leave no sink on the page.
TEST_F(HtmlEventsOnPage, SinkListsGoingAwayUnadviseTheirSinks) {
    LoadPage(kPage);
    m_dispatcher->map = kElementRowsMap;
    ASSERT_EQ(S_OK, m_dispatcher->Connect());
    // Holds a reference to the document past the dispatcher's destruction.
    CComPtr<IHTMLDocument2> keep = m_dispatcher->document;
    m_dispatcher.reset();  // no disconnect called
    EXPECT_EQ(S_FALSE, FireEvent(L"a", 337)) << "no sink left advised";
    // The duplicated id is checked as well, so no sink survives on either kind of element.
    EXPECT_EQ(S_FALSE, FireEvent(L"dup", 337));
}

// Element rows run their handler through the element-row sinks, on top of the sink every element
// gets.
TEST_F(HtmlEventsOnPage, ElementRowsRunTheirHandler) {
    LoadPage(kPage);
    m_dispatcher->map = kElementRowsMap;
    ASSERT_EQ(S_OK, m_dispatcher->Connect());
    // The row with a name gets its sink; the row without one names nothing.
    ASSERT_EQ(1u, m_dispatcher->elementSinks.GetCount());
    // The element-row sink is left with IID_NULL as its connection interface, unlike the
    // all-element sinks, which take one from the element.
    EXPECT_EQ(IID_NULL, m_dispatcher->elementSinks[0]->m_connectionIid);

    // 337 is translated to a click, which matches the row naming "a".
    EXPECT_EQ(S_OK, FireEvent(L"a", 337));
    // One hook call (the sink on every element); each of the element's two
    // sinks runs the row.
    ASSERT_EQ(1u, m_dispatcher->hookCalls.size());
    // Handlers record "name:id", so each entry is the clickA handler run on element a.
    EXPECT_EQ(std::vector<std::wstring>({L"clickA:a", L"clickA:a"}), m_dispatcher->handlerCalls);

    m_dispatcher->handlerCalls.clear();
    EXPECT_EQ(S_OK, FireEvent(L"b", 337));
    // The all-element sink on b still calls the hook, but no row names b.
    EXPECT_TRUE(m_dispatcher->handlerCalls.empty()) << "no row names b";
}

// A sink made and advised by hand on element a, with no Connect, runs the map's row for a. It does
// not reach the dispatcher's hook.
TEST_F(HtmlEventsOnPage, MapSinkAloneCallsHandlerNotHook) {
    LoadPage(kPage);
    m_dispatcher->map = kElementRowsMap;
    CComPtr<IHTMLElement> a = ElementById(L"a");
    ASSERT_NE(a, nullptr);
    CElementEventSink sink(m_dispatcher.get(), a);
    // Advising under IID_IDispatch hands back a non-zero cookie. The sink's connection interface
    // stays IID_NULL, which is why no hook call follows.
    ASSERT_EQ(S_OK, sink.Advise(a, IID_IDispatch));
    EXPECT_NE(0u, sink.m_cookie);
    // 304 is another control click number, translated the same way as 337.
    EXPECT_EQ(S_OK, FireEvent(L"a", 304));
    EXPECT_TRUE(m_dispatcher->hookCalls.empty()) << "a sink without connection interface calls no hook";
    EXPECT_EQ(std::vector<std::wstring>({L"clickA:a"}), m_dispatcher->handlerCalls);

    // Called directly: the handler's answer becomes the event's result value.
    CComVariant result;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // In these tests the clickA handler's S_OK comes back as VARIANT_TRUE. In the dispatcher test
    // below, the tag handler's S_FALSE comes back as VARIANT_FALSE.
    EXPECT_EQ(S_OK, sink.Invoke(337, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
    EXPECT_EQ(VT_BOOL, result.vt);
    EXPECT_EQ(VARIANT_TRUE, result.boolVal);
    // Disconnect unadvises and resets the cookie to zero, so the next firing finds no sink and
    // answers S_FALSE.
    EXPECT_EQ(S_OK, sink.Disconnect());
    EXPECT_EQ(0u, sink.m_cookie);
    EXPECT_EQ(S_FALSE, FireEvent(L"a", 304));
}

// Element p has an empty id, so neither the row naming "a" nor the nameless row matches it. Invoke
// answers DISP_E_MEMBERNOTFOUND and no handler runs.
TEST_F(HtmlEventsOnPage, ElementWithoutIdMatchesNoElementRow) {
    LoadPage(kPage);
    m_dispatcher->map = kElementRowsMap;
    CComPtr<IHTMLElement> p = AllItem(kIndexOfP);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(L"", IdOf(p.p));
    CElementEventSink sink(m_dispatcher.get(), p);
    // Giving the sink a connection interface is what makes it call the hook. The hook still hears
    // the translated click, and the current event is cleared afterwards.
    sink.m_connectionIid = IID_IDispatch;
    CComVariant result;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, sink.Invoke(337, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
    EXPECT_TRUE(m_dispatcher->handlerCalls.empty());
    ASSERT_EQ(1u, m_dispatcher->hookCalls.size());
    EXPECT_EQ(DISPID_CLICK, m_dispatcher->hookCalls[0].dispid);
    EXPECT_EQ(nullptr, CurrentEventOf(m_dispatcher->document));
}

// QueryInterface answers kOwnEventsIid only once m_connectionIid names it, and a refusal nulls the
// out pointer. IUnknown is always answered, and a null out pointer gives E_POINTER.
TEST_F(HtmlEventsOnPage, SinkAnswersItsConnectionInterfaceOnly) {
    LoadPage(kPage);
    CComPtr<IHTMLElement> a = ElementById(L"a");
    CElementEventSink sink(m_dispatcher.get(), a);
    void* out = DEADBEEF_PTR(void*);
    EXPECT_EQ(E_NOINTERFACE, sink.QueryInterface(kOwnEventsIid, &out));
    EXPECT_EQ(nullptr, out);
    sink.m_connectionIid = kOwnEventsIid;
    EXPECT_EQ(S_OK, sink.QueryInterface(kOwnEventsIid, &out));
    EXPECT_EQ(static_cast<IDispatch*>(&sink), out);
    EXPECT_EQ(S_OK, sink.QueryInterface(IID_IUnknown, &out));
    EXPECT_EQ(E_POINTER, sink.QueryInterface(IID_IUnknown, nullptr));
    // Each interface handed out came with a reference: the maker's first one
    // and the two above.
    EXPECT_EQ(4u, sink.AddRef());
    EXPECT_EQ(3u, sink.Release());
    EXPECT_EQ(2u, sink.Release());
    EXPECT_EQ(1u, sink.Release());
}

// The dispatcher's own path: rows by id, class and tag of the current
// event's source element.
TEST_F(HtmlEventsOnPage, FindEventMapEntryPicksByIdClassAndTag) {
    LoadPage(kPage);
    CComPtr<IHTMLWindow2> window = Window();
    // The slot lets the test set the current event's source element directly, without firing
    // anything.
    CComQIPtr<IWindowEventSlot> slot(window);
    ASSERT_NE(slot, nullptr);
    const struct {
        LONG item;  // of the all collection
        DISPID dispid;
        LONG index;
    } rows[] = {
        {4, DISPID_CLICK, 0},               // div#a by id
        {5, DISPID_CLICK, 1},               // span#b.c by class
        {kIndexOfP, DISPID_CLICK, 2},       // p by tag, any case
        {7, DISPID_CLICK, -1},              // div#dup: nothing
        {5, kDispidElementFocus, -1},       // element rows never match here; no id for the nameless row
        {4, kDispidElementBlur, 5},         // id row of another number
        {4, 999, -1},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        CComPtr<IHTMLElement> element = AllItem(rows[i].item);
        ASSERT_NE(element, nullptr) << "row " << i;
        ASSERT_EQ(S_OK, slot->SetCurrentEvent(element)) << "row " << i;
        // Filled with a marker value so the test can see FindEventMapEntry write the out pointer
        // on a miss too, where it must become null.
        IHTMLElement* source = DEADBEEF_PTR(IHTMLElement*);
        EXPECT_EQ(rows[i].index, FindEventMapEntry(m_dispatcher.get(), kDispatcherMap, rows[i].dispid, &source))
            << "row " << i;
        if (rows[i].index >= 0) {
            // On a match the source handed back is the event's source element, compared by id. It
            // carries a reference, released just below.
            EXPECT_EQ(IdOf(element.p), IdOf(source)) << "row " << i;
        } else {
            EXPECT_EQ(nullptr, source) << "row " << i;
        }
        if (source) source->Release();
        // Cleared so that the next row, and the no-event check after the loop, start with no
        // current event.
        slot->ClearCurrentEvent();
    }
    IHTMLElement* source = DEADBEEF_PTR(IHTMLElement*);
    // With no current event nothing can match, and with no map nothing is searched. Both answer -1
    // with a null source.
    EXPECT_EQ(-1, FindEventMapEntry(m_dispatcher.get(), kDispatcherMap, DISPID_CLICK, &source)) << "no event";
    EXPECT_EQ(nullptr, source);
    EXPECT_EQ(-1, FindEventMapEntry(m_dispatcher.get(), nullptr, DISPID_CLICK, &source)) << "no map";
    // A null out pointer makes the answer E_POINTER cast to LONG rather than an index, so callers
    // must test for more than -1.
    EXPECT_EQ(static_cast<LONG>(E_POINTER), FindEventMapEntry(m_dispatcher.get(), kDispatcherMap, DISPID_CLICK, nullptr));
}

// Invoke on the dispatcher translates the number, calls the hook, then runs the matching row
// unless the hook claims the event.
TEST_F(HtmlEventsOnPage, DispatcherInvokeRunsTheRowOrTheClaimingHook) {
    LoadPage(kPage);
    m_dispatcher->map = kDispatcherMap;
    CComQIPtr<IWindowEventSlot> slot(Window());
    ASSERT_NE(slot, nullptr);
    CComPtr<IHTMLElement> p = AllItem(kIndexOfP);
    // p has no id or class c, so the tag row 2 is the one that matches.
    ASSERT_EQ(S_OK, slot->SetCurrentEvent(p));
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    CComVariant result;
    IDispatch* dispatch = m_dispatcher.get();
    // 337 is translated to a click; the tag row's handler answers S_FALSE.
    EXPECT_EQ(S_FALSE, dispatch->Invoke(337, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
    EXPECT_EQ(VT_BOOL, result.vt);
    EXPECT_EQ(VARIANT_FALSE, result.boolVal);
    // The empty text after the colon is p's empty id.
    EXPECT_EQ(std::vector<std::wstring>({L"tagP:"}), m_dispatcher->handlerCalls);
    ASSERT_EQ(1u, m_dispatcher->hookCalls.size());
    EXPECT_EQ(DISPID_CLICK, m_dispatcher->hookCalls[0].dispid);

    // Nothing answers a number no row has.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, dispatch->Invoke(4321, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));

    // A claiming hook's result stands and no row runs.
    m_dispatcher->handlerCalls.clear();
    // With claim set, the hook's claimResult is returned as Invoke's result and the tag row is
    // skipped.
    m_dispatcher->claim = TRUE;
    m_dispatcher->claimResult = S_FALSE;
    EXPECT_EQ(S_FALSE, dispatch->Invoke(DISPID_CLICK, IID_NULL, 0, DISPATCH_METHOD, &none, &result, nullptr, nullptr));
    EXPECT_TRUE(m_dispatcher->handlerCalls.empty());
    slot->ClearCurrentEvent();
}

// The dispatcher answers IDispatch and refuses other interfaces such as IConnectionPointContainer.
// AddRef and Release both answer 1, so this stack object's lifetime is not governed by references.
TEST(HtmlEventDispatcher, UnknownAndDispatchOnly) {
    PageDispatcher dispatcher;
    void* out = DEADBEEF_PTR(void*);
    EXPECT_EQ(S_OK, dispatcher.QueryInterface(IID_IDispatch, &out));
    EXPECT_EQ(static_cast<IDispatch*>(&dispatcher), out);
    out = DEADBEEF_PTR(void*);
    EXPECT_EQ(E_NOINTERFACE, dispatcher.QueryInterface(IID_IConnectionPointContainer, &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(E_POINTER, dispatcher.QueryInterface(IID_IUnknown, nullptr));
    EXPECT_EQ(1u, dispatcher.AddRef());
    EXPECT_EQ(1u, dispatcher.Release());
    UINT count = 7;
    // No type information is offered. The count is still written, as zero, and the out pointer is
    // nulled.
    EXPECT_EQ(E_NOTIMPL, dispatcher.GetTypeInfoCount(&count));
    EXPECT_EQ(0u, count);
    ITypeInfo* info = DEADBEEF_PTR(ITypeInfo*);
    EXPECT_EQ(E_NOTIMPL, dispatcher.GetTypeInfo(0, 0, &info));
    EXPECT_EQ(nullptr, info);
    // The base dispatcher has no map, no document and a hook that claims nothing.
    struct Bare : CHtmlEventDispatcher {} bare;
    EXPECT_EQ(nullptr, bare.GetHtmlEventMap());
    IHTMLDocument2* document = DEADBEEF_PTR(IHTMLDocument2*);
    // The base answers E_NOINTERFACE with a nulled out pointer, and E_POINTER when there is
    // nowhere to write.
    EXPECT_EQ(E_NOINTERFACE, bare.GetHtmlDocument(&document));
    EXPECT_EQ(nullptr, document);
    EXPECT_EQ(E_POINTER, bare.GetHtmlDocument(nullptr));
    HRESULT hr = 0x12345678;
    // The base hook returns false and leaves the result it was handed untouched.
    EXPECT_FALSE(bare.HandleDocumentEvent(&hr, DISPID_CLICK, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(0x12345678, hr);
}

// ---------------------------------------------------------------------------
// Over doubles: connection rules and unusual windows.

using desktop_doubles::DesktopDouble;
using desktop_doubles::FakeElementCollection;
using desktop_doubles::FakeHtmlDocument;

// A connection point of one interface: records advises and unadvises.
class FakePoint : public IConnectionPoint {
public:
    // AddRef and Release return fixed values because points live on the test's stack.
    explicit FakePoint(REFIID iid) : iid(iid) {}
    IID iid;
    HRESULT adviseAnswer = S_OK;
    // Each entry holds the reference the sink's QueryInterface added, until Unadvise releases it
    // and nulls the entry.
    std::vector<IUnknown*> advised;  // what each Advise asked the sink for (counted until unadvised)
    std::vector<DWORD> unadvised;
    STDMETHOD(QueryInterface)(REFIID riid, void** out) override {
        *out = nullptr;
        if (riid != IID_IUnknown && riid != IID_IConnectionPoint) return E_NOINTERFACE;
        *out = this;
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return 2; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD(GetConnectionInterface)(IID* out) override {
        *out = iid;
        return S_OK;
    }
    STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer**) override { return E_NOTIMPL; }
    // Advise zeroes the cookie first and fails with adviseAnswer when a test sets one. A sink that
    // does not answer the point's interface gets CONNECT_E_CANNOTCONNECT. Cookies are the position
    // in advised plus 40, so the first is 41.
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) override {
        *cookie = 0;
        if (FAILED(adviseAnswer)) return adviseAnswer;
        void* asked = nullptr;
        if (FAILED(sink->QueryInterface(iid, &asked)) || !asked) return CONNECT_E_CANNOTCONNECT;
        advised.push_back(static_cast<IUnknown*>(asked));
        *cookie = static_cast<DWORD>(advised.size()) + 40;
        return S_OK;
    }
    STDMETHOD(Unadvise)(DWORD cookie) override {
        unadvised.push_back(cookie);
        // Maps a cookie back to its entry: 41 gives index 0. A cookie of 0 wraps to a huge index
        // and fails the bounds check. A cookie already unadvised finds a null entry, so it is
        // recorded but releases nothing.
        const size_t index = cookie - 41;
        if (index < advised.size() && advised[index]) {
            advised[index]->Release();
            advised[index] = nullptr;
        }
        return S_OK;
    }
    STDMETHOD(EnumConnections)(IEnumConnections**) override { return E_NOTIMPL; }
};

// A heap enumerator that deletes itself when its count reaches zero. It starts at one reference,
// which goes to the caller of EnumConnectionPoints.
class FakeEnumPoints final : public IEnumConnectionPoints {
public:
    explicit FakeEnumPoints(IConnectionPoint* point) : point(point) {}
    IConnectionPoint* point;
    LONG refs = 1;
    bool given = false;
    STDMETHOD(QueryInterface)(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override {
        const LONG left = --refs;
        if (left == 0) delete this;
        return left;
    }
    // Hands out the point once with an added reference, then answers S_FALSE. A null point answers
    // S_FALSE at once, so an element without a point enumerates nothing.
    STDMETHOD(Next)(ULONG, IConnectionPoint** out, ULONG* fetched) override {
        *out = nullptr;
        if (fetched) *fetched = 0;
        if (given || !point) return S_FALSE;
        given = true;
        *out = point;
        point->AddRef();
        if (fetched) *fetched = 1;
        return S_OK;
    }
    STDMETHOD(Skip)(ULONG) override { return E_NOTIMPL; }
    STDMETHOD(Reset)() override { return E_NOTIMPL; }
    STDMETHOD(Clone)(IEnumConnectionPoints**) override { return E_NOTIMPL; }
};

// An element with a container of at most one connection point, which may
// refuse IID_IDispatch and answer only its own interface.
class FakeEventElement : public desktop_doubles::FakeElement, public IConnectionPointContainer {
public:
    // The element answers IConnectionPointContainer itself, with a reference on the element.
    // Everything else goes to FakeElement.
    FakeEventElement(const wchar_t* elementId, IConnectionPoint* point) : elementId(elementId), point(point) {}
    std::wstring elementId;
    IConnectionPoint* point;  // null: no connection point; not owned
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (iid == IID_IConnectionPointContainer) {
            *out = static_cast<IConnectionPointContainer*>(this);
            AddRef();
            return S_OK;
        }
        return FakeElement::QueryInterface(iid, out);
    }
    STDMETHOD_(ULONG, AddRef)() override { return FakeElement::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return FakeElement::Release(); }
    STDMETHOD(get_id)(BSTR* id) override {
        *id = ::SysAllocString(elementId.c_str());
        return S_OK;
    }
    STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** out) override {
        *out = new FakeEnumPoints(point);
        return S_OK;
    }
    // Answers only the interface its point reports, so asking a kOwnEventsIid point for
    // IID_IDispatch gets CONNECT_E_NOCONNECTION.
    STDMETHOD(FindConnectionPoint)(REFIID iid, IConnectionPoint** out) override {
        *out = nullptr;
        if (!point) return CONNECT_E_NOCONNECTION;
        IID pointIid = IID_NULL;
        point->GetConnectionInterface(&pointIid);
        if (iid != pointIid) return CONNECT_E_NOCONNECTION;
        *out = point;
        return S_OK;
    }
};

class FakeEventObject : public DesktopDouble<CHtmlEventObjStubs, IHTMLEventObj> {
public:
    IHTMLElement* source = nullptr;  // not owned
    HRESULT sourceAnswer = S_OK;
    // The source is handed out with a reference even when sourceAnswer is a failure, so a test can
    // make the source read fail on its own.
    STDMETHOD(get_srcElement)(IHTMLElement** out) override {
        *out = source;
        if (source) source->AddRef();
        return sourceAnswer;
    }
};

// A window with an event slot whose event read answers as the test says.
class FakeWindow : public DesktopDouble<CHtmlWindow2Stubs, IHTMLWindow2>, public IWindowEventSlot {
public:
    // sets and clears count the slot calls, so tests can check that every set is matched by a
    // clear.
    IHTMLEventObj* event = nullptr;  // not owned; handed out while "set"
    HRESULT eventAnswer = S_OK;
    bool hasSlot = true;
    int sets = 0, clears = 0;
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        // With hasSlot false the window answers no IWindowEventSlot, as a window without the slot
        // would.
        if (hasSlot && iid == __uuidof(IWindowEventSlot)) {
            *out = static_cast<IWindowEventSlot*>(this);
            AddRef();
            return S_OK;
        }
        return DesktopDouble::QueryInterface(iid, out);
    }
    STDMETHOD_(ULONG, AddRef)() override { return DesktopDouble::AddRef(); }
    STDMETHOD_(ULONG, Release)() override { return DesktopDouble::Release(); }
    // Returns eventAnswer whatever the object, which allows success with no event object.
    STDMETHOD(get_event)(IHTMLEventObj** out) override {
        *out = event;
        if (event) event->AddRef();
        return eventAnswer;
    }
    STDMETHOD(SetCurrentEvent)(IHTMLElement*) override {
        ++sets;
        return S_OK;
    }
    STDMETHOD(ClearCurrentEvent)() override {
        ++clears;
        return S_OK;
    }
};

class FakeWindowDocument : public FakeHtmlDocument {
public:
    IHTMLWindow2* window = nullptr;  // not owned
    // Answers S_OK even when no window is set.
    STDMETHOD(get_parentWindow)(IHTMLWindow2** out) override {
        *out = window;
        if (window) window->AddRef();
        return S_OK;
    }
};

// Wires the fake document, window and all collection into the dispatcher's document, with the
// end-only map.
struct DoublesDispatcher : PageDispatcher {
    FakeWindowDocument fakeDocument;
    FakeWindow fakeWindow;
    FakeElementCollection all;
    DoublesDispatcher() {
        fakeDocument.window = &fakeWindow;
        fakeDocument.all = &all;
        document = &fakeDocument;
        map = kEndOnlyMap;
    }
    // The destructor body runs before the fake members are destroyed. Sinks are therefore
    // unadvised and the document reference dropped while the fakes they point into still exist.
    ~DoublesDispatcher() {
        DisconnectHtmlElementEvents(Lists());
        document.Release();
    }
    // The handlers' recording reads the current event through the fakes.
};

// The collection holds plain, a null item, own, none and after. Connect skips the null item and
// the element without a point, giving three sinks. Each sink takes the first interface its
// element's enumerator yields.
TEST(HtmlEventsOverDoubles, FirstConnectionInterfaceAndElementsWithoutPoints) {
    FakePoint dispatchPoint(IID_IDispatch), ownPoint(kOwnEventsIid);
    FakeEventElement plain(L"plain", &dispatchPoint), own(L"own", &ownPoint), none(L"none", nullptr),
        after(L"after", &dispatchPoint);
    DoublesDispatcher dispatcher;
    dispatcher.all.Add(plain.Dispatch());
    dispatcher.all.Add(nullptr);  // no object at this index
    dispatcher.all.Add(own.Dispatch());
    dispatcher.all.Add(none.Dispatch());
    dispatcher.all.Add(after.Dispatch());

    dispatcher.Connect();
    ASSERT_EQ(3u, dispatcher.allElementSinks.GetCount()) << "the element without points gets no sink";
    EXPECT_EQ(IID_IDispatch, dispatcher.allElementSinks[0]->m_connectionIid);
    EXPECT_EQ(kOwnEventsIid, dispatcher.allElementSinks[1]->m_connectionIid);
    EXPECT_EQ(IID_IDispatch, dispatcher.allElementSinks[2]->m_connectionIid);
    ASSERT_EQ(1u, ownPoint.advised.size());
    EXPECT_EQ(static_cast<IUnknown*>(static_cast<IDispatch*>(dispatcher.allElementSinks[1])), ownPoint.advised[0])
        << "advised under the element's own interface, which the sink answers";
    EXPECT_EQ(2u, dispatchPoint.advised.size());
    // Every one of the five indexes is read once, the null item included, as a VT_I4 equal to its
    // position.
    EXPECT_EQ(5u, dispatcher.all.indexes.size());
    for (size_t i = 0; i < dispatcher.all.indexes.size(); ++i) {
        EXPECT_EQ(VT_I4, dispatcher.all.names[i].vt) << "item " << i;
        EXPECT_EQ(static_cast<LONG>(i), dispatcher.all.indexes[i].lVal) << "item " << i;
    }

    // Read before Disconnect, which drops the sinks.
    const DWORD ownCookie = dispatcher.allElementSinks[1]->m_cookie;
    dispatcher.Disconnect();
    EXPECT_EQ(std::vector<DWORD>({ownCookie}), ownPoint.unadvised);
    EXPECT_EQ(2u, dispatchPoint.unadvised.size());
    // Back to the single reference each element started with, so the sinks released what they held
    // on their elements.
    EXPECT_EQ(1, plain.refs);
    EXPECT_EQ(1, own.refs);
    EXPECT_EQ(1, none.refs);
}

// A document without an all collection connects successfully and makes no sinks.
TEST(HtmlEventsOverDoubles, DocumentWithoutAllCollection) {
    DoublesDispatcher dispatcher;
    dispatcher.fakeDocument.all = nullptr;
    EXPECT_EQ(S_OK, dispatcher.Connect());
    EXPECT_TRUE(dispatcher.allElementSinks.IsEmpty());
}

// A failure reading the collection's length is returned from Connect as it is.
TEST(HtmlEventsOverDoubles, LengthFailureIsReturned) {
    DoublesDispatcher dispatcher;
    dispatcher.all.lengthAnswer = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, dispatcher.Connect());
}

// The window's event names element as its source. Fields are destroyed in reverse order, so
// dispatcher goes first and unadvises while the point and element still exist.
class SinkOverDoubles : public ::testing::Test {
protected:
    FakePoint point{IID_IDispatch};
    FakeEventElement element{L"e", &point};
    FakeEventObject event;
    DoublesDispatcher dispatcher;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};

    void SetUp() override {
        event.source = &element;
        dispatcher.fakeWindow.event = &event;
    }
    // Fires control number 337, which is translated to a click.
    HRESULT Fire(CElementEventSink& sink, VARIANT* result) {
        return sink.Invoke(337, IID_NULL, 0, DISPATCH_METHOD, &none, result, nullptr, nullptr);
    }
};

// Each row makes one read fail: the window's event read, or the event's source read. The failure
// is returned, the hook is skipped, and the slot is set once and still cleared once.
TEST_F(SinkOverDoubles, EventThatCannotBeReadSkipsTheHookAndClearsTheSlot) {
    const struct {
        HRESULT eventAnswer;
        HRESULT sourceAnswer;
    } rows[] = {{E_ACCESSDENIED, S_OK}, {S_OK, E_UNEXPECTED}};
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        dispatcher.fakeWindow.eventAnswer = rows[i].eventAnswer;
        event.sourceAnswer = rows[i].sourceAnswer;
        dispatcher.fakeWindow.sets = dispatcher.fakeWindow.clears = 0;
        dispatcher.hookCalls.clear();
        CElementEventSink sink(&dispatcher, element.Dispatch());
        sink.m_connectionIid = IID_IDispatch;
        VARIANT result;
        // Starts as VT_I4 so the test can see Invoke empty the result on failure.
        result.vt = VT_I4;
        // Row 0 expects E_ACCESSDENIED from the event read. In row 1 the event read succeeds, so
        // the source read's E_UNEXPECTED is expected.
        const HRESULT failure = FAILED(rows[i].eventAnswer) ? rows[i].eventAnswer : rows[i].sourceAnswer;
        EXPECT_EQ(failure, Fire(sink, &result)) << "row " << i;
        EXPECT_EQ(VT_EMPTY, result.vt) << "row " << i;
        EXPECT_TRUE(dispatcher.hookCalls.empty()) << "row " << i;
        EXPECT_EQ(1, dispatcher.fakeWindow.sets) << "row " << i;
        EXPECT_EQ(1, dispatcher.fakeWindow.clears) << "row " << i;
    }
}

TEST_F(SinkOverDoubles, EventReadWithoutObjectIsNoEvent) {
    // A window without slot may answer its event read with success and no
    // object: nothing is read through it, and the hook still hears the event.
    dispatcher.fakeWindow.hasSlot = false;
    dispatcher.fakeWindow.event = nullptr;
    dispatcher.fakeWindow.eventAnswer = S_FALSE;
    CElementEventSink sink(&dispatcher, element.Dispatch());
    sink.m_connectionIid = IID_IDispatch;
    CComVariant result;
    // The end-only map has no row, so the answer is DISP_E_MEMBERNOTFOUND even though the hook
    // ran.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Fire(sink, &result));
    ASSERT_EQ(1u, dispatcher.hookCalls.size());
    EXPECT_EQ(DISPID_CLICK, dispatcher.hookCalls[0].dispid);
    // The hook ran with no current event, and the absent slot was never set.
    EXPECT_FALSE(dispatcher.hookCalls[0].eventCurrent);
    EXPECT_EQ(0, dispatcher.fakeWindow.sets);
}

// A missing document or an element that does not answer IHTMLElement fails with E_NOINTERFACE,
// before the slot is set or the hook is called.
TEST_F(SinkOverDoubles, FailuresBeforeTheSlotAreReturnedWithoutHook) {
    CElementEventSink sink(&dispatcher, element.Dispatch());
    sink.m_connectionIid = IID_IDispatch;
    // No document.
    CComPtr<IHTMLDocument2> held = dispatcher.document;
    dispatcher.document.Release();
    EXPECT_EQ(E_NOINTERFACE, Fire(sink, nullptr));
    dispatcher.document = held;
    // An element without IHTMLElement.
    element.answersPrimary = false;
    EXPECT_EQ(E_NOINTERFACE, Fire(sink, nullptr));
    element.answersPrimary = true;
    EXPECT_TRUE(dispatcher.hookCalls.empty());
    EXPECT_EQ(0, dispatcher.fakeWindow.sets);
    // With everything there the hook runs once, inside set and clear.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Fire(sink, nullptr));
    EXPECT_EQ(1u, dispatcher.hookCalls.size());
    EXPECT_EQ(1, dispatcher.fakeWindow.sets);
    EXPECT_EQ(1, dispatcher.fakeWindow.clears);
}

// IsElementInSinkList finds a sink by its element, and a null element makes it throw
// CInvalidArgException. MFC throws that by pointer, so the test must Delete it.
TEST_F(SinkOverDoubles, IdentityTests) {
    CElementEventSinkList list;
    FakeEventElement other(L"o", &point);
    CElementEventSink* sink = new CElementEventSink(&dispatcher, element.Dispatch());
    ASSERT_EQ(S_OK, list.Add(sink));
    EXPECT_TRUE(IsElementInSinkList(list, element.Dispatch()));
    EXPECT_FALSE(IsElementInSinkList(list, other.Dispatch()));
    bool threw = false;
    try {
        IsElementInSinkList(list, nullptr);
    } catch (CException* e) {
        threw = e->IsKindOf(RUNTIME_CLASS(CInvalidArgException)) != FALSE;
        e->Delete();
    }
    EXPECT_TRUE(threw) << "a null element is refused";

    CControlEventSinkList controls;
    // An empty control list answers false for a null id without throwing. The throw below comes
    // only once the list holds a sink.
    EXPECT_FALSE(IsControlInSinkList(controls, nullptr)) << "an empty list answers a null id";
    CControlEventSink* control = new CControlEventSink();
    control->m_controlName = L"ctl";
    ASSERT_EQ(S_OK, controls.Add(control));
    EXPECT_TRUE(IsControlInSinkList(controls, L"ctl"));
    // Control names are compared case-sensitively.
    EXPECT_FALSE(IsControlInSinkList(controls, L"CTL"));
    threw = false;
    try {
        IsControlInSinkList(controls, nullptr);
    } catch (CException* e) {
        threw = e->IsKindOf(RUNTIME_CLASS(CInvalidArgException)) != FALSE;
        e->Delete();
    }
    EXPECT_TRUE(threw) << "a null id with control sinks is refused";
}

}  // namespace
