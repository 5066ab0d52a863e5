// The adapter framework: wrap functions and their failures, the interface
// maps between the partners and the control, identity, the forwarding of
// late-bound calls, the per-build inner interfaces and the pairs' lifetime.
#include "ControlDoubles.h"
#include "domadapters/BrowserAdapter.h"
#include "domadapters/CollectionAdapters.h"
#include "domadapters/DocumentAdapters.h"
#include "domadapters/ElementAdapters.h"
#include "domadapters/HtmlViewInterfaces.h"
#include "domadapters/WindowAdapter.h"
#include "domadapters/WrapFunctions.h"

#include <functional>

using namespace control_doubles;
using testing_support::Module;

namespace {

// This selects which inner interfaces a document or element control object must answer, and what
// the second adapter of a pair wraps.
constexpr bool kVelmora60 = TargetPlatform::kControlHasDocument3AndElement2;

// This is one signature for every wrap function, so wraps of different interfaces can share one
// table.
typedef HRESULT (*WrapFunction)(IUnknown*, void**);

// This adapts a typed wrap function to the `void**` signature; the cast only changes the pointer's
// static type.
template <class Q, HRESULT (*Wrap)(IUnknown*, Q**)>
HRESULT WrapAny(IUnknown* object, void** out) {
    return Wrap(object, reinterpret_cast<Q**>(out));
}

struct WrapCase {
    const char* name;
    WrapFunction wrap;
    // These are the interfaces that a control object must answer for the wrap to succeed.
    // `needsOleWindow` adds the window the browser adapter reads.
    std::vector<GUID> innerIds;  // what a control object of that kind answers
    bool needsOleWindow;
};

std::vector<WrapCase> WrapCases() {
    std::vector<GUID> document = {__uuidof(IHtmlViewDocument)};
    std::vector<GUID> element = {__uuidof(IHtmlViewElement)};
    // Under kVelmora60 the document and element wraps also need the control's second interface.
    // Without it they fail, as SecondInterfaceRulePerBuild shows.
    if (kVelmora60) {
        document.push_back(__uuidof(IHtmlViewDocument3));
        element.push_back(__uuidof(IHtmlViewElement2));
    }
    return {
        {"WrapFramesCollection", WrapAny<IHTMLFramesCollection2, WrapFramesCollection>,
         {__uuidof(IHtmlViewCollection)}, false},
        {"WrapElementCollection", WrapAny<IHTMLElementCollection, WrapElementCollection>,
         {__uuidof(IHtmlViewCollection)}, false},
        {"WrapDocument", WrapAny<IHTMLDocument2, WrapDocument>, document, false},
        {"WrapDocument3", WrapAny<IHTMLDocument3, WrapDocument3>, document, false},
        {"WrapWindow", WrapAny<IHTMLWindow2, WrapWindow>, {__uuidof(IHtmlViewWindow)}, false},
        {"WrapElement", WrapAny<IHTMLElement, WrapElement>, element, false},
        {"WrapElement2", WrapAny<IHTMLElement2, WrapElement2>, element, false},
        {"WrapBrowser", WrapAny<IWebBrowser2, WrapBrowser>, {__uuidof(IHtmlViewBrowser)}, true},
    };
}

// `answers` is a set, so inserting an identifier that is already there changes nothing.
void MakeKind(FakeControlObject& object, const WrapCase& kind) {
    for (const GUID& id : kind.innerIds) object.answers.insert(id);
    object.answersOleWindow = kind.needsOleWindow;
}

TEST(DomAdapterWrap, NullWrongAndRightObjects) {
    // Every live adapter holds a module lock. A count back at `start` shows that no adapter
    // survived a failed or released wrap.
    const LONG start = Module().GetLockCount();
    const auto cases = WrapCases();
    for (size_t row = 0; row < cases.size(); ++row) {
        const WrapCase& kind = cases[row];
        void* out = DEADBEEF_PTR(void*);
        // A null object is refused with E_POINTER before anything is made, and the out value keeps
        // its seed.
        EXPECT_EQ(E_POINTER, kind.wrap(nullptr, &out)) << kind.name;
        EXPECT_EQ(DEADBEEF_PTR(void*), out) << kind.name;

        // This object answers no kind's interfaces, so every wrap must refuse it and leave it with
        // its single reference.
        FakeControlObject wrong;  // answers IDispatch and IDispatchEx only
        EXPECT_EQ(E_NOINTERFACE, kind.wrap(wrong.Unknown(), &out)) << kind.name;
        EXPECT_EQ(DEADBEEF_PTR(void*), out) << kind.name;
        EXPECT_EQ(start, Module().GetLockCount()) << kind.name << ": an adapter survived";
        EXPECT_EQ(1, wrong.refs) << kind.name;

        FakeControlObject right;
        MakeKind(right, kind);
        // With a null out pointer the wrap may not leave an adapter or a reference behind.
        EXPECT_EQ(E_POINTER, kind.wrap(right.Unknown(), nullptr)) << kind.name;
        EXPECT_EQ(start, Module().GetLockCount()) << kind.name << ": an adapter survived a null out pointer";
        EXPECT_EQ(1, right.refs) << kind.name;

        ASSERT_EQ(S_OK, kind.wrap(right.Unknown(), &out)) << kind.name;
        IUnknown* adapter = static_cast<IUnknown*>(out);
        // The wrap returns a new object, not the control object itself.
        EXPECT_NE(right.Unknown(), Identity(adapter)) << kind.name;
        EXPECT_GT(Module().GetLockCount(), start) << kind.name;
        adapter->Release();
        EXPECT_EQ(start, Module().GetLockCount()) << kind.name;
        // Releasing the adapter also released its reference on the control object.
        EXPECT_EQ(1, right.refs) << kind.name << ": the inner object was not released";
    }
}

TEST(DomAdapterWrap, BrowserNeedsTheControlsWindow) {
    FakeControlObject browser;
    browser.answers.insert(__uuidof(IHtmlViewBrowser));
    IWebBrowser2* out = DEADBEEF_PTR(IWebBrowser2*);
    // Without the control's OLE window the browser wrap fails, even though the browser interface
    // is answered.
    EXPECT_EQ(E_NOINTERFACE, WrapBrowser(browser.Unknown(), &out));
    EXPECT_EQ(DEADBEEF_PTR(IWebBrowser2*), out);
    // The handle the fake reports must come back unchanged from ViewWindow.
    browser.answersOleWindow = true;
    browser.window = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
    CComPtr<IWebBrowser2> adapter;
    ASSERT_EQ(S_OK, WrapBrowser(browser.Unknown(), &adapter));
    // The casts follow the browser adapter's base path from the returned interface.
    auto* object = static_cast<CBrowserAdapter*>(static_cast<CDomAdapter<IWebBrowser2, CWebBrowser2Stubs>*>(
        static_cast<CWebBrowser2Stubs*>(adapter.p)));
    EXPECT_EQ(browser.window, object->ViewWindow());
    adapter.Release();
    EXPECT_EQ(1, browser.refs);
}

// Velmora60 wraps the control's document-3 and element-2 interfaces; the
// other builds take the partner adapter itself.
TEST(DomAdapterWrap, SecondInterfaceRulePerBuild) {
    // Each adapter holds one module lock, so pairs show as 2 and failed wraps as 0.
    const LONG start = Module().GetLockCount();
    FakeControlObject document;
    document.answers.insert(__uuidof(IHtmlViewDocument));
    IHTMLDocument2* out = DEADBEEF_PTR(IHTMLDocument2*);
    HRESULT hr = WrapDocument(document.Unknown(), &out);
    // On kVelmora60 the missing document-3 interface makes the wrap fail with nothing left behind.
    // Elsewhere the document wrap also makes its document-3 partner, which shows as two locks.
    if (kVelmora60) {
        EXPECT_EQ(E_NOINTERFACE, hr);
        EXPECT_EQ(DEADBEEF_PTR(IHTMLDocument2*), out);
    } else {
        ASSERT_EQ(S_OK, hr);
        EXPECT_EQ(start + 2, Module().GetLockCount()) << "document and document-3 adapters";
        out->Release();
    }
    EXPECT_EQ(start, Module().GetLockCount());
    EXPECT_EQ(1, document.refs);

    FakeControlObject element;
    element.answers.insert(__uuidof(IHtmlViewElement));
    IHTMLElement* elementOut = DEADBEEF_PTR(IHTMLElement*);
    hr = WrapElement(element.Unknown(), &elementOut);
    if (kVelmora60) {
        EXPECT_EQ(E_NOINTERFACE, hr);
        EXPECT_EQ(DEADBEEF_PTR(IHTMLElement*), elementOut);
    } else {
        ASSERT_EQ(S_OK, hr);
        elementOut->Release();
    }
    EXPECT_EQ(start, Module().GetLockCount());
    EXPECT_EQ(1, element.refs);

    // The inner object of the second adapter, per build.
    element.answers.insert(__uuidof(IHtmlViewElement2));
    // The element now answers both interfaces, so the wrap succeeds in every build.
    CComPtr<IHTMLElement> first;
    ASSERT_EQ(S_OK, WrapElement(element.Unknown(), &first));
    CComPtr<IHTMLElement2> second;
    ASSERT_EQ(S_OK, first.QueryInterface(&second));
    auto* secondAdapter = static_cast<CElement2Adapter*>(
        static_cast<CDomAdapter<IHTMLElement2, CHtmlElement2Stubs>*>(static_cast<CHtmlElement2Stubs*>(second.p)));
    // On kVelmora60 the element-2 adapter wraps the control object. Elsewhere it wraps the first
    // adapter's IDispatch.
    if (kVelmora60) {
        EXPECT_EQ(element.Unknown(), Identity(secondAdapter->InnerInterfacePointer()));
    } else {
        EXPECT_EQ(static_cast<IDispatch*>(first.p), secondAdapter->InnerInterfacePointer());
    }
}

// Self is the object asked and Partner is the other adapter of the pair. Control is the wrapped
// control object, and Nobody means E_NOINTERFACE with the out value nulled.
enum class Owner { Self, Partner, Control, Nobody };

struct MapCase {
    int start;  // 0: the adapter made by the wrap function, 1: its partner
    GUID iid;
    Owner owner;
};

// Asks `objects[start]` for each identifier and checks whose interface comes back.
void CheckMap(const char* what, IUnknown* const objects[2], IUnknown* control, const std::vector<MapCase>& cases) {
    // Each answer is released after its check, so the references on the adapters and the control
    // stay balanced.
    for (size_t row = 0; row < cases.size(); ++row) {
        const MapCase& c = cases[row];
        void* answer = DEADBEEF_PTR(void*);
        HRESULT hr = objects[c.start]->QueryInterface(c.iid, &answer);
        if (c.owner == Owner::Nobody) {
            EXPECT_EQ(E_NOINTERFACE, hr) << what << " row " << row;
            EXPECT_EQ(nullptr, answer) << what << " row " << row;
            continue;
        }
        ASSERT_EQ(S_OK, hr) << what << " row " << row;
        // For a single adapter both slots hold the same object, so Partner would select the asked
        // object itself.
        IUnknown* expected = c.owner == Owner::Self      ? objects[c.start]
                             : c.owner == Owner::Partner ? objects[1 - c.start]
                                                         : control;
        // Identities are compared rather than raw pointers, because the answer may be any
        // interface of the expected object.
        EXPECT_EQ(Identity(expected), Identity(static_cast<IUnknown*>(answer))) << what << " row " << row;
        static_cast<IUnknown*>(answer)->Release();
    }
}

// Each adapter answers its own interfaces, hands the other element interface to its partner and
// passes the control's interfaces to the control. A document interface is refused.
TEST(DomAdapterMaps, ElementPair) {
    FakeControlObject element;
    element.answers = {__uuidof(IHtmlViewElement), __uuidof(IHtmlViewElement2), __uuidof(IControlOnly)};
    {
        CComPtr<IHTMLElement> first;
        ASSERT_EQ(S_OK, WrapElement(element.Unknown(), &first));
        CComPtr<IHTMLElement2> second;
        ASSERT_EQ(S_OK, first.QueryInterface(&second));
        IUnknown* objects[2] = {first, second};
        CheckMap("element", objects, element.Unknown(),
                 {
                     {0, IID_IUnknown, Owner::Self},
                     {0, __uuidof(IDispatchEx), Owner::Self},
                     {0, IID_IDispatch, Owner::Self},
                     {0, IID_IHTMLElement, Owner::Self},
                     {0, IID_IHTMLElement2, Owner::Partner},
                     {0, __uuidof(IHtmlViewElement), Owner::Control},
                     {0, __uuidof(IControlOnly), Owner::Control},
                     {0, IID_IHTMLDocument2, Owner::Nobody},
                     {1, IID_IUnknown, Owner::Self},
                     {1, __uuidof(IDispatchEx), Owner::Self},
                     {1, IID_IDispatch, Owner::Self},
                     {1, IID_IHTMLElement2, Owner::Self},
                     {1, IID_IHTMLElement, Owner::Partner},
                     {1, __uuidof(IControlOnly), Owner::Control},
                     {1, IID_IHTMLWindow2, Owner::Nobody},
                 });
        // Identity: the partners differ; going there and back gives the
        // first adapter's own interface again.
        EXPECT_NE(Identity(first), Identity(second));
        // Going to the partner and back gives the very same IHTMLElement pointer, not just the
        // same object.
        CComPtr<IHTMLElement> back;
        ASSERT_EQ(S_OK, second.QueryInterface(&back));
        EXPECT_EQ(first.p, back.p);
        // IDispatch is the IHTMLElement pointer itself, so late-bound callers reach the element's
        // own table.
        CComPtr<IDispatch> primary;
        ASSERT_EQ(S_OK, first.QueryInterface(&primary));
        EXPECT_EQ(static_cast<IDispatch*>(first.p), primary.p);
    }
    // Both partners are gone, and each released its reference on the control.
    EXPECT_EQ(1, element.refs);
}

// The document adapter answers IHTMLDocument and IHTMLDocument2 itself. The document-3 adapter
// hands both of those to its partner.
TEST(DomAdapterMaps, DocumentPair) {
    FakeControlObject document;
    document.answers = {__uuidof(IHtmlViewDocument), __uuidof(IHtmlViewDocument3), __uuidof(IControlOnly)};
    {
        CComPtr<IHTMLDocument2> first;
        ASSERT_EQ(S_OK, WrapDocument(document.Unknown(), &first));
        CComPtr<IHTMLDocument3> second;
        ASSERT_EQ(S_OK, first.QueryInterface(&second));
        IUnknown* objects[2] = {first, second};
        CheckMap("document", objects, document.Unknown(),
                 {
                     {0, IID_IUnknown, Owner::Self},
                     {0, __uuidof(IDispatchEx), Owner::Self},
                     {0, IID_IDispatch, Owner::Self},
                     {0, IID_IHTMLDocument, Owner::Self},
                     {0, IID_IHTMLDocument2, Owner::Self},
                     {0, IID_IHTMLDocument3, Owner::Partner},
                     {0, __uuidof(IControlOnly), Owner::Control},
                     {0, IID_IHTMLElement, Owner::Nobody},
                     {1, IID_IUnknown, Owner::Self},
                     {1, IID_IDispatch, Owner::Self},
                     {1, IID_IHTMLDocument3, Owner::Self},
                     {1, IID_IHTMLDocument, Owner::Partner},
                     {1, IID_IHTMLDocument2, Owner::Partner},
                     {1, __uuidof(IControlOnly), Owner::Control},
                 });
        // IHTMLDocument2 derives from IHTMLDocument, so the adapter returns the same pointer for
        // both.
        CComPtr<IHTMLDocument> plain;
        ASSERT_EQ(S_OK, first.QueryInterface(&plain));
        EXPECT_EQ(static_cast<IHTMLDocument*>(first.p), plain.p);
    }
    EXPECT_EQ(1, document.refs);
}

// One control object answers every kind, so each wrap's map is checked alone.
TEST(DomAdapterMaps, SingleAdapters) {
    FakeControlObject control;
    control.answers = {__uuidof(IHtmlViewCollection), __uuidof(IHtmlViewWindow), __uuidof(IHtmlViewBrowser),
                       __uuidof(IControlOnly)};
    control.answersOleWindow = true;
    struct Row {
        const char* what;
        WrapFunction wrap;
        std::vector<MapCase> cases;
    };
    // The window adapter answers IWindowEventSlot itself. The browser passes IOleWindow to the
    // control and refuses IQuickActivate, which this control does not answer. Each collection
    // refuses the other collection's interface.
    const Row rows[] = {
        {"frames", WrapAny<IHTMLFramesCollection2, WrapFramesCollection>,
         {{0, __uuidof(IDispatchEx), Owner::Self},
          {0, IID_IDispatch, Owner::Self},
          {0, IID_IHTMLFramesCollection2, Owner::Self},
          {0, IID_IHTMLElementCollection, Owner::Nobody},
          {0, __uuidof(IControlOnly), Owner::Control}}},
        {"elements", WrapAny<IHTMLElementCollection, WrapElementCollection>,
         {{0, __uuidof(IDispatchEx), Owner::Self},
          {0, IID_IHTMLElementCollection, Owner::Self},
          {0, IID_IHTMLFramesCollection2, Owner::Nobody},
          {0, __uuidof(IHtmlViewCollection), Owner::Control}}},
        {"window", WrapAny<IHTMLWindow2, WrapWindow>,
         {{0, __uuidof(IDispatchEx), Owner::Self},
          {0, IID_IHTMLWindow2, Owner::Self},
          {0, IID_IHTMLFramesCollection2, Owner::Nobody},
          {0, __uuidof(IWindowEventSlot), Owner::Self},
          {0, __uuidof(IControlOnly), Owner::Control}}},
        {"browser", WrapAny<IWebBrowser2, WrapBrowser>,
         {{0, __uuidof(IDispatchEx), Owner::Self},
          {0, IID_IDispatch, Owner::Self},
          {0, IID_IWebBrowser, Owner::Self},
          {0, IID_IWebBrowserApp, Owner::Self},
          {0, IID_IWebBrowser2, Owner::Self},
          {0, IID_IOleObject, Owner::Self},
          {0, IID_IQuickActivate, Owner::Nobody},
          {0, IID_IOleWindow, Owner::Control},
          {0, __uuidof(IControlOnly), Owner::Control}}},
    };
    // Each adapter is released at the end of its iteration, so the refs check after the loop
    // covers all four.
    for (const Row& row : rows) {
        CComPtr<IUnknown> adapter;
        ASSERT_EQ(S_OK, row.wrap(control.Unknown(), reinterpret_cast<void**>(&adapter))) << row.what;
        IUnknown* objects[2] = {adapter, adapter};
        CheckMap(row.what, objects, control.Unknown(), row.cases);
    }
    EXPECT_EQ(1, control.refs);
}

// The browser adapter answers IQuickActivate itself only while the control does, and it asks the
// control again on every query.
TEST(DomAdapterMaps, BrowserQuickActivateFollowsTheControl) {
    FakeControlObject browser;
    browser.answers = {__uuidof(IHtmlViewBrowser)};
    browser.answersOleWindow = true;
    CComPtr<IWebBrowser2> adapter;
    ASSERT_EQ(S_OK, WrapBrowser(browser.Unknown(), &adapter));
    IQuickActivate* quick = DEADBEEF_PTR(IQuickActivate*);
    EXPECT_EQ(E_NOINTERFACE, adapter->QueryInterface(IID_IQuickActivate, reinterpret_cast<void**>(&quick)));
    EXPECT_EQ(nullptr, quick);
    browser.answersQuickActivate = true;
    ASSERT_EQ(S_OK, adapter->QueryInterface(IID_IQuickActivate, reinterpret_cast<void**>(&quick)));
    EXPECT_EQ(Identity(adapter), Identity(quick)) << "the adapter's own IQuickActivate";
    quick->Release();
    // This counts the queries the control received for each interface.
    const LONG asked = browser.queries[IID_IQuickActivate];
    browser.answersQuickActivate = false;
    EXPECT_EQ(E_NOINTERFACE, adapter->QueryInterface(IID_IQuickActivate, reinterpret_cast<void**>(&quick)));
    EXPECT_EQ(asked + 1, browser.queries[IID_IQuickActivate]) << "asked again at every query";
    adapter.Release();
    EXPECT_EQ(1, browser.refs);
}

// When the control answers IHTMLElement2 itself, the element wrap makes no element-2 adapter and
// hands that request to the control.
TEST(DomAdapterMaps, ControlThatAnswersThePartnerItself) {
    const LONG start = Module().GetLockCount();
    FakeControlObject element;
    element.answers = {__uuidof(IHtmlViewElement), IID_IHTMLElement2};
    CComPtr<IHTMLElement> adapter;
    ASSERT_EQ(S_OK, WrapElement(element.Unknown(), &adapter));
    // One lock: only the element adapter exists.
    EXPECT_EQ(start + 1, Module().GetLockCount()) << "no element-2 adapter is made";
    CComPtr<IHTMLElement2> partner;
    ASSERT_EQ(S_OK, adapter.QueryInterface(&partner));
    EXPECT_EQ(element.Unknown(), Identity(partner));
    partner.Release();
    adapter.Release();
    EXPECT_EQ(start, Module().GetLockCount());
    EXPECT_EQ(1, element.refs);
}

TEST(DomAdapterMaps, EachWrapMakesNewAdapters) {
    FakeControlObject document;
    document.answers = {__uuidof(IHtmlViewDocument), __uuidof(IHtmlViewDocument3)};
    CComPtr<IHTMLDocument2> first, second;
    ASSERT_EQ(S_OK, WrapDocument(document.Unknown(), &first));
    ASSERT_EQ(S_OK, WrapDocument(document.Unknown(), &second));
    // Wrapping the same control object twice gives two separate adapters, each with its own
    // partner.
    EXPECT_NE(Identity(first), Identity(second));
    CComPtr<IHTMLDocument3> firstPartner, secondPartner;
    ASSERT_EQ(S_OK, first.QueryInterface(&firstPartner));
    ASSERT_EQ(S_OK, second.QueryInterface(&secondPartner));
    EXPECT_NE(Identity(firstPartner), Identity(secondPartner));
}

// The event object wraps an IHTMLElement. It answers only IUnknown, IDispatch and IHTMLEventObj,
// and passes nothing on to the element or the control.
TEST(DomAdapterMaps, EventObject) {
    const LONG start = Module().GetLockCount();
    FakeControlObject element;
    element.answers = {__uuidof(IHtmlViewElement), __uuidof(IHtmlViewElement2)};
    {
        CComPtr<IHTMLElement> source;
        ASSERT_EQ(S_OK, WrapElement(element.Unknown(), &source));
        CComPtr<IHTMLEventObj> event;
        ASSERT_EQ(S_OK, WrapEventObject(source, &event));
        IUnknown* objects[2] = {event, event};
        CheckMap("event", objects, element.Unknown(),
                 {{0, IID_IUnknown, Owner::Self},
                  {0, IID_IDispatch, Owner::Self},
                  {0, IID_IHTMLEventObj, Owner::Self},
                  {0, __uuidof(IDispatchEx), Owner::Nobody},
                  {0, IID_IHTMLElement, Owner::Nobody},
                  {0, __uuidof(IHtmlViewElement), Owner::Nobody}});
        CComPtr<IDispatch> dispatch;
        ASSERT_EQ(S_OK, event.QueryInterface(&dispatch));
        EXPECT_EQ(static_cast<IDispatch*>(event.p), dispatch.p);

        // The control's element itself is no IHTMLElement.
        IHTMLEventObj* out = DEADBEEF_PTR(IHTMLEventObj*);
        // WrapEventObject needs an IHTMLElement. The control's element answers only the control's
        // element interfaces, so it is refused.
        EXPECT_EQ(E_NOINTERFACE, WrapEventObject(element.Unknown(), &out));
        EXPECT_EQ(DEADBEEF_PTR(IHTMLEventObj*), out);
    }
    // The event and element adapters are gone, together with all their references on the control.
    EXPECT_EQ(start, Module().GetLockCount());
    EXPECT_EQ(1, element.refs);
}

}  // namespace

namespace {

// Positions count the three IUnknown and four IDispatch operations: position
// 3 is GetTypeInfoCount, position 5 GetIDsOfNames, position 6 Invoke.
TEST(HtmlViewInterfaces, CallAtPositionCountsFromTheStartOfTheTable) {
    FakeControlObject collection;
    collection.answers = {__uuidof(IHtmlViewCollection)};
    // Name "length" gets DISPID 15, which the position 5 call must return.
    collection.AddMember(L"length", 15, CComVariant(2));
    CComPtr<IHtmlViewCollection> control;
    ASSERT_EQ(S_OK, collection.QueryInterface(__uuidof(IHtmlViewCollection), reinterpret_cast<void**>(&control)));
    UINT count = 0;
    // Position 3 is GetTypeInfoCount, and the count is whatever the fake reports.
    EXPECT_EQ(S_OK, CallAtPosition(control.p, 3, &count));
    EXPECT_EQ(7u, count);
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"length")};
    DISPID id = 0;
    // The arguments follow GetIDsOfNames: interface identifier, names, name count, locale, then
    // the out DISPID array.
    EXPECT_EQ(S_OK, CallAtPosition(control.p, 5, &IID_NULL, names, 1u, static_cast<LCID>(0x0409), &id));
    EXPECT_EQ(15, id);
    // The call reached the fake's name look-up exactly once.
    EXPECT_EQ(1, collection.namesCalls);
    control.Release();
    EXPECT_EQ(1, collection.refs);
}

}  // namespace

namespace {

// The item lists hold a reference on each object added until the adapter goes.
TEST(DomAdapterItems, AddItemHoldsReferences) {
    // Both adapters wrap the same control object, which answers the collection and window
    // interfaces.
    FakeControlObject control, item;
    control.answers = {__uuidof(IHtmlViewCollection), __uuidof(IHtmlViewWindow)};
    {
        CComPtr<IHTMLElementCollection> elements;
        ASSERT_EQ(S_OK, WrapElementCollection(control.Unknown(), &elements));
        auto* collection = static_cast<CElementCollectionAdapter*>(
            static_cast<CDomAdapter<IHTMLElementCollection, CHtmlElementCollectionStubs>*>(
                static_cast<CHtmlElementCollectionStubs*>(elements.p)));
        // Null is refused and no reference is taken.
        EXPECT_EQ(E_INVALIDARG, collection->AddItem(nullptr));
        for (int i = 0; i < 12; ++i) EXPECT_EQ(S_OK, collection->AddItem(&item)) << "item " << i;

        CComPtr<IHTMLWindow2> window;
        ASSERT_EQ(S_OK, WrapWindow(control.Unknown(), &window));
        auto* windowAdapter = static_cast<CWindowAdapter*>(
            static_cast<CDomAdapter<IHTMLWindow2, CHtmlWindow2Stubs>*>(static_cast<CHtmlWindow2Stubs*>(window.p)));
        EXPECT_EQ(E_INVALIDARG, windowAdapter->AddItem(nullptr));
        EXPECT_EQ(S_OK, windowAdapter->AddItem(&item));
        // 1 owner reference plus 12 collection items plus 1 window item gives 14.
        EXPECT_EQ(14, item.refs);
    }
    // Both adapters released every item reference when they went.
    EXPECT_EQ(1, item.refs);
    EXPECT_EQ(1, control.refs);
}

}  // namespace
