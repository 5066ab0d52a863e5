// Late-bound forwarding of the adapters to the control's objects, the
// adapters' own type information, and the shared lifetime of the pairs.
#include "ControlDoubles.h"
#include "domadapters/CollectionAdapters.h"
#include "domadapters/DocumentAdapters.h"
#include "domadapters/ElementAdapters.h"
#include "domadapters/WindowAdapter.h"
#include "domadapters/WrapFunctions.h"

#include <atldisp.h>

using namespace control_doubles;
using testing_support::Module;

namespace {

// A collection double whose IDispatchEx, when it has one, is a second
// object, so that each call shows which of the two it reached.
struct SplitCollection {
    FakeControlObject collection;
    FakeControlObject dispatchEx;
    explicit SplitCollection(bool withDispatchEx) {
        // Only the collection interface is in the answer list, so wrapping as an element
        // collection succeeds while IDispatch and IDispatchEx stay governed by the flags and
        // delegates below.
        collection.answers = {__uuidof(IHtmlViewCollection)};
        if (withDispatchEx) {
            // Queries for IDispatchEx on the collection are handed to the second object, so any
            // call that lands on `dispatchEx` shows that the adapter went through IDispatchEx.
            collection.dispatchExDelegate = dispatchEx.Unknown();
        } else {
            // With no delegate the collection refuses IDispatchEx, which leaves only its own
            // IDispatch for the adapter to use.
            collection.answersDispatchEx = false;
        }
    }
};

// Makes every IDispatch operation on `adapter` once.
void CallDispatchOperations(IDispatch* adapter, HRESULT results[4]) {
    // `results` is filled in a fixed order: index 0 is GetTypeInfoCount, 1 is GetTypeInfo, 2 is
    // GetIDsOfNames and 3 is Invoke, and the tests read it by those indexes.
    UINT count = 0;
    results[0] = adapter->GetTypeInfoCount(&count);
    CComPtr<ITypeInfo> info;
    // The doubles record each requested type-info index, so asking for index 0 lets a test check
    // that the index passed through unchanged.
    results[1] = adapter->GetTypeInfo(0, 0x0409, &info);
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"length")};
    DISPID id = 0;
    results[2] = adapter->GetIDsOfNames(IID_NULL, names, 1, 0x0409, &id);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    CComVariant result;
    // DISPID 15 is the id the tests register for "length" with AddMember, so this property get
    // reaches a known member.
    results[3] = adapter->Invoke(15, IID_NULL, 0x0409, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr);
}

TEST(AdapterForwarding, DispatchGoesToTheInnerDispatchExElseDispatch) {
    // Runs once with no inner IDispatchEx (withEx 0) and once with the delegate object (withEx 1).
    for (int withEx = 0; withEx < 2; ++withEx) {
        SplitCollection control(withEx != 0);
        // Both objects register "length" under DISPID 15, with values 3 and 4, so the call
        // counters are what show which object answered.
        control.collection.AddMember(L"length", 15, CComVariant(3));
        control.dispatchEx.AddMember(L"length", 15, CComVariant(4));
        {
            CComPtr<IHTMLElementCollection> adapter;
            ASSERT_EQ(S_OK, WrapElementCollection(control.collection.Unknown(), &adapter));
            HRESULT results[4];
            CallDispatchOperations(adapter, results);
            FakeControlObject& reached = withEx ? control.dispatchEx : control.collection;
            FakeControlObject& other = withEx ? control.collection : control.dispatchEx;
            EXPECT_EQ(S_OK, results[0]) << "withEx " << withEx;
            EXPECT_EQ(1, reached.typeInfoCountCalls) << "withEx " << withEx;
            // TYPE_E_ELEMENTNOTFOUND is the double's own answer, so this checks that the failure
            // comes back unchanged rather than being replaced.
            EXPECT_EQ(TYPE_E_ELEMENTNOTFOUND, results[1]) << "withEx " << withEx;
            EXPECT_EQ((std::vector<UINT>{0}), reached.typeInfoIndexes) << "withEx " << withEx;
            EXPECT_EQ(S_OK, results[2]) << "withEx " << withEx;
            EXPECT_EQ(1, reached.namesCalls) << "withEx " << withEx;
            EXPECT_EQ(S_OK, results[3]) << "withEx " << withEx;
            EXPECT_EQ(1, reached.invokeCalls) << "withEx " << withEx;
            // The locale given by the caller must reach the inner object unchanged.
            EXPECT_EQ(0x0409u, reached.lastLcid) << "withEx " << withEx;
            // A zero sum means the object that was not chosen saw no operation at all, so the
            // adapter never split the calls across both objects.
            EXPECT_EQ(0, other.typeInfoCountCalls + other.typeInfoCalls + other.namesCalls + other.invokeCalls)
                << "withEx " << withEx;

            // The inner IDispatchEx is asked for once when it exists, at
            // every use when it does not.
            const int asked = control.collection.queries[__uuidof(IDispatchEx)];
            // A second round of the same calls is what shows whether the adapter caches the inner
            // interface.
            CallDispatchOperations(adapter, results);
            const int askedAgain = control.collection.queries[__uuidof(IDispatchEx)];
            // With an inner IDispatchEx the query count stays at 1 over both rounds, so it is
            // cached; without one, each use queries again and the count grows.
            if (withEx) {
                EXPECT_EQ(1, asked);
                EXPECT_EQ(1, askedAgain);
            } else {
                EXPECT_GT(askedAgain, asked);
            }
        }
        // Once the adapter goes out of scope, both doubles are back to the test's single
        // reference, so the adapter released whatever it had cached.
        EXPECT_EQ(1, control.collection.refs);
        EXPECT_EQ(1, control.dispatchEx.refs);
    }
}

TEST(AdapterForwarding, NoInnerLateBoundInterfaceGivesPointerError) {
    FakeControlObject collection;
    collection.answers = {__uuidof(IHtmlViewCollection)};
    // Neither late-bound interface is answered, so the adapter has nothing to forward to.
    collection.answersDispatch = false;
    collection.answersDispatchEx = false;
    CComPtr<IHTMLElementCollection> adapter;
    ASSERT_EQ(S_OK, WrapElementCollection(collection.Unknown(), &adapter));
    HRESULT results[4];
    CallDispatchOperations(adapter, results);
    // Every operation returns E_POINTER instead of reaching the double.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(E_POINTER, results[i]) << "operation " << i;
    CComQIPtr<IDispatchEx> ex(static_cast<IUnknown*>(adapter));
    ASSERT_TRUE(ex) << "IDispatchEx is answered even without an inner one";
    CComBSTR name(L"length");
    // `id` starts at 5 so that the later check shows a failed GetNextDispID leaves the output
    // untouched.
    DISPID id = 5;
    EXPECT_EQ(E_POINTER, ex->GetDispID(name, 0, &id));
    EXPECT_EQ(E_POINTER, ex->InvokeEx(0, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(E_POINTER, ex->GetNextDispID(fdexEnumAll, DISPID_STARTENUM, &id));
    EXPECT_EQ(5, id);
    EXPECT_EQ(0, collection.invokeCalls + collection.namesCalls + collection.typeInfoCalls);
}

TEST(AdapterForwarding, DispatchExOperationsGoToTheInnerDispatchEx) {
    SplitCollection control(true);
    control.dispatchEx.AddMember(L"item", 16, CComVariant(2));
    CComPtr<IHTMLElementCollection> adapter;
    ASSERT_EQ(S_OK, WrapElementCollection(control.collection.Unknown(), &adapter));
    CComQIPtr<IDispatchEx> ex(static_cast<IUnknown*>(adapter));
    ASSERT_TRUE(ex);
    CComBSTR name(L"item");
    DISPID id = 0;
    // DISPID 16 is the id registered by AddMember on the delegate, which proves the name look-up
    // reached it.
    EXPECT_EQ(S_OK, ex->GetDispID(name, fdexNameCaseSensitive, &id));
    EXPECT_EQ(16, id);
    EXPECT_EQ(1, control.dispatchEx.dispIdCalls);
    CComVariant result;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(S_OK, ex->InvokeEx(16, 0x0409, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
    EXPECT_EQ(1, control.dispatchEx.invokeExCalls);
    EXPECT_EQ(2, result.lVal);
    CComBSTR member;
    EXPECT_EQ(S_OK, ex->GetMemberName(16, &member));
    EXPECT_STREQ(L"item", member);
    DISPID next = 0;
    EXPECT_EQ(S_OK, ex->GetNextDispID(fdexEnumAll, DISPID_STARTENUM, &next));
    EXPECT_EQ(16, next);
    // `properties` starts at 9 and is expected to come back as 0, so the call really writes
    // through to the output.
    DWORD properties = 9;
    EXPECT_EQ(S_OK, ex->GetMemberProperties(16, 0, &properties));
    EXPECT_EQ(0u, properties);
    // S_FALSE from both delete calls is the double's answer passed back unchanged.
    EXPECT_EQ(S_FALSE, ex->DeleteMemberByName(name, 0));
    EXPECT_EQ(S_FALSE, ex->DeleteMemberByDispID(16));

    // A parent reported as success without an object is no interface; a
    // failure passes unchanged.
    IUnknown* parent = DEADBEEF_PTR(IUnknown*);
    EXPECT_EQ(E_NOINTERFACE, ex->GetNameSpaceParent(&parent));
    // Setting the double's answer to E_FAIL checks that a real failure is passed through rather
    // than turned into E_NOINTERFACE.
    control.dispatchEx.nameSpaceParentAnswer = E_FAIL;
    EXPECT_EQ(E_FAIL, ex->GetNameSpaceParent(&parent));

    // The look-up runs inside the guard.
    control.dispatchEx.namesFault = Fault::AccessViolation;
    // The fault raised inside the double's name look-up is caught and reported as DISP_E_EXCEPTION
    // rather than escaping the adapter.
    EXPECT_EQ(DISP_E_EXCEPTION, ex->GetDispID(name, 0, &id));
    control.dispatchEx.namesFault = Fault::None;
    // Clearing the fault shows the adapter still forwards normally after catching one.
    EXPECT_EQ(S_OK, ex->GetDispID(name, 0, &id));
    // The collection itself saw no IDispatchEx traffic; all of it went to the delegate.
    EXPECT_EQ(0, control.collection.dispIdCalls + control.collection.invokeExCalls);
}

// The adapter is its own inner object: its inner object answers IDispatchEx
// (or IDispatch) with the adapter itself.
TEST(AdapterForwarding, OwnInnerObjectAnswersFromTheProgramsTypeLibrary) {
    CComPtr<ITypeLib> lib;
    // The expected error of every type-library operation below is whatever loading the program's
    // own library returns; the assertion requires that load to fail.
    const HRESULT libraryError = AtlLoadOwnTypeLib(&lib);
    ASSERT_TRUE(FAILED(libraryError)) << "the test program carries no type library";
    // The module lock count taken here is compared after each round to show that the adapter
    // ended.
    const LONG start = Module().GetLockCount();
    for (int viaDispatch = 0; viaDispatch < 2; ++viaDispatch) {
        FakeControlObject collection;
        collection.answers = {__uuidof(IHtmlViewCollection)};
        {
            CComPtr<IHTMLElementCollection> adapter;
            ASSERT_EQ(S_OK, WrapElementCollection(collection.Unknown(), &adapter));
            CComPtr<IUnknown> identity;
            ASSERT_EQ(S_OK, adapter.QueryInterface(&identity));
            // `identity` is the adapter's own IUnknown, so when the double delegates IDispatch or
            // IDispatchEx to it, the adapter's inner object resolves to the adapter itself.
            if (viaDispatch) {
                collection.answersDispatchEx = false;
                collection.dispatchDelegate = identity;
            } else {
                collection.dispatchExDelegate = identity;
            }
            UINT count = 0;
            EXPECT_EQ(S_OK, adapter->GetTypeInfoCount(&count)) << "viaDispatch " << viaDispatch;
            // The count is 1 even though the library cannot be loaded; it is not taken from the
            // inner object.
            EXPECT_EQ(1u, count) << "viaDispatch " << viaDispatch;
            HRESULT results[4];
            CallDispatchOperations(adapter, results);
            // Operations 1 to 3 fail with the library-load error, which shows they were answered
            // from the program's type library instead of being forwarded back into the adapter.
            for (int i = 1; i < 4; ++i) EXPECT_EQ(libraryError, results[i]) << "viaDispatch " << viaDispatch << " operation " << i;
            EXPECT_EQ(0, collection.typeInfoCalls + collection.namesCalls + collection.invokeCalls);
            if (!viaDispatch) {
                CComQIPtr<IDispatchEx> ex(static_cast<IUnknown*>(adapter));
                CComBSTR name(L"x");
                DISPID id = 0;
                // IDispatchEx operations have no type library to fall back on, so with the adapter
                // as its own inner object they give E_NOTIMPL.
                EXPECT_EQ(E_NOTIMPL, ex->GetDispID(name, 0, &id));
                EXPECT_EQ(E_NOTIMPL, ex->InvokeEx(0, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr));
                EXPECT_EQ(E_NOTIMPL, ex->GetNameSpaceParent(nullptr));
            }
            // Clearing the delegates drops the double's references to the adapter; the adapter
            // also holds the double, so without this neither would ever be released.
            collection.dispatchDelegate = collection.dispatchExDelegate = nullptr;
        }
        EXPECT_EQ(start, Module().GetLockCount()) << "viaDispatch " << viaDispatch << ": the adapter kept itself alive";
        EXPECT_EQ(1, collection.refs);
    }
}

TEST(AdapterForwarding, EventObjectDispatchFromTheProgramsTypeLibrary) {
    CComPtr<ITypeLib> lib;
    // Unlike the previous test, this one does not assert that the load fails; it only uses the
    // load's result as the expected error.
    const HRESULT libraryError = AtlLoadOwnTypeLib(&lib);
    FakeControlObject element;
    element.answers = {__uuidof(IHtmlViewElement), __uuidof(IHtmlViewElement2)};
    CComPtr<IHTMLElement> source;
    ASSERT_EQ(S_OK, WrapElement(element.Unknown(), &source));
    CComPtr<IHTMLEventObj> event;
    // The event object is built over an element adapter, not over the control's object.
    ASSERT_EQ(S_OK, WrapEventObject(source, &event));
    HRESULT results[4];
    CallDispatchOperations(event, results);
    EXPECT_EQ(S_OK, results[0]);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(libraryError, results[i]) << "operation " << i;
    ITypeInfo* info = DEADBEEF_PTR(ITypeInfo*);
    // Index 1 is out of range because the count is 1, and the output is set to null even though it
    // went in non-null.
    EXPECT_EQ(DISP_E_BADINDEX, event->GetTypeInfo(1, 0, &info));
    EXPECT_EQ(nullptr, info);
    // The element double saw no late-bound call, so the event object answers type information from
    // the program's library.
    EXPECT_EQ(0, element.invokeCalls + element.namesCalls + element.typeInfoCalls);
}

// Lifetime of the pairs: each partner stays valid while either is held
// from outside, and both, with their inner objects, go once neither is.
enum class Release { FirstThenPartner, PartnerThenFirst, FirstOnly, ControlInterfaceOutlives };

// `document` selects the document pair or the element pair, `order` selects the release sequence,
// and `fillCaches` makes late-bound calls through both partners before any release.
struct PairCase {
    bool document;
    Release order;
    bool fillCaches;
};

// Queries the partner interface from the first adapter and ignores the HRESULT, so a failed query
// returns an empty pointer; a test that needs the partner asserts it is non-null.
CComPtr<IDispatch> PartnerOf(IDispatch* first, bool document) {
    CComPtr<IDispatch> partner;
    first->QueryInterface(document ? IID_IHTMLDocument3 : IID_IHTMLElement2, reinterpret_cast<void**>(&partner));
    return partner;
}

TEST(AdapterPairs, SharedLifetime) {
    // The table holds ten chosen rows, not every combination of the three fields.
    const PairCase cases[] = {
        {false, Release::FirstThenPartner, false}, {false, Release::PartnerThenFirst, false},
        {false, Release::FirstOnly, false},        {false, Release::ControlInterfaceOutlives, false},
        {false, Release::FirstThenPartner, true},  {false, Release::PartnerThenFirst, true},
        {true, Release::FirstThenPartner, false},  {true, Release::PartnerThenFirst, true},
        {true, Release::FirstOnly, true},          {true, Release::ControlInterfaceOutlives, true},
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        const PairCase& c = cases[row];
        const LONG start = Module().GetLockCount();
        FakeControlObject control;
        if (c.document) {
            // IControlOnly is an interface that only the control's object has, used to check that
            // the adapter hands it out.
            control.answers = {__uuidof(IHtmlViewDocument), __uuidof(IHtmlViewDocument3), __uuidof(IControlOnly)};
        } else {
            control.answers = {__uuidof(IHtmlViewElement), __uuidof(IHtmlViewElement2), __uuidof(IControlOnly)};
        }
        control.AddMember(L"id", 5, CComVariant(L"a"));
        CComPtr<IDispatch> first;
        HRESULT hr = c.document ? WrapDocument(control.Unknown(), reinterpret_cast<IHTMLDocument2**>(&first))
                                : WrapElement(control.Unknown(), reinterpret_cast<IHTMLElement**>(&first));
        ASSERT_EQ(S_OK, hr) << "row " << row;
        // The lock count rises by two, so wrapping one object already makes both adapters of the
        // pair.
        EXPECT_EQ(start + 2, Module().GetLockCount()) << "row " << row;

        if (c.fillCaches) {
            // Late-bound calls through both partners fill their caches (the
            // second one's point at the first outside Velmora60).
            CComPtr<IDispatch> partner = PartnerOf(first, c.document);
            // Both partners are queried so that each fills its own cache before the release
            // sequence runs.
            for (IDispatch* target : {first.p, partner.p}) {
                CComVariant value;
                EXPECT_EQ(S_OK, GetPropertyByName(target, L"id", &value)) << "row " << row;
                CComQIPtr<IDispatchEx> ex(static_cast<IUnknown*>(target));
                CComBSTR name(L"id");
                DISPID id = 0;
                EXPECT_EQ(S_OK, ex->GetDispID(name, 0, &id)) << "row " << row;
            }
        }

        switch (c.order) {
        case Release::FirstThenPartner: {
            CComPtr<IDispatch> partner = PartnerOf(first, c.document);
            ASSERT_TRUE(partner) << "row " << row;
            // Releasing the first adapter while the partner is held must keep both adapters, and
            // so both module locks, alive.
            first.Release();
            EXPECT_EQ(start + 2, Module().GetLockCount()) << "row " << row << ": a held partner lost its pair";
            // The first adapter is still there, reached through its partner.
            CComPtr<IDispatch> back;
            // Querying the first interface back from the partner has to reach the same, still
            // working adapter.
            ASSERT_EQ(S_OK, partner->QueryInterface(c.document ? IID_IHTMLDocument2 : IID_IHTMLElement,
                                                    reinterpret_cast<void**>(&back)))
                << "row " << row;
            CComVariant value;
            EXPECT_EQ(S_OK, GetPropertyByName(back, L"id", &value)) << "row " << row;
            back.Release();
            partner.Release();
            break;
        }
        case Release::PartnerThenFirst: {
            CComPtr<IDispatch> partner = PartnerOf(first, c.document);
            // Two queries give the same partner pointer, so the partner is made once and then
            // reused.
            CComPtr<IDispatch> again = PartnerOf(first, c.document);
            EXPECT_EQ(partner.p, again.p) << "row " << row;
            partner.Release();
            again.Release();
            // With both partner references gone, the first adapter alone keeps the whole pair
            // alive.
            EXPECT_EQ(start + 2, Module().GetLockCount()) << "row " << row;
            CComVariant value;
            // The temporary partner from PartnerOf is released at the end of the statement, before
            // `first` is released.
            EXPECT_EQ(S_OK, GetPropertyByName(PartnerOf(first, c.document), L"id", &value)) << "row " << row;
            first.Release();
            break;
        }
        case Release::FirstOnly:
            // Nothing outside holds the partner here, so releasing the first adapter alone must
            // end both.
            first.Release();
            break;
        case Release::ControlInterfaceOutlives: {
            CComPtr<IUnknown> controlOnly;
            // The interface returned is the control's own object, not an adapter, so holding it
            // keeps no adapter alive.
            ASSERT_EQ(S_OK, first->QueryInterface(__uuidof(IControlOnly), reinterpret_cast<void**>(&controlOnly)));
            first.Release();
            // The lock count is back at the start while `controlOnly` is still held, so both
            // adapters are already gone.
            EXPECT_EQ(start, Module().GetLockCount()) << "row " << row;
            // Two references remain: the test's own and `controlOnly`.
            EXPECT_EQ(2, control.refs) << "row " << row << ": only the test's interface is left";
            break;
        }
        }
        // Each row must return to the starting lock count and to one reference on the control's
        // object, whatever order it used.
        EXPECT_EQ(start, Module().GetLockCount()) << "row " << row << ": the pair leaked";
        EXPECT_EQ(1, control.refs) << "row " << row << ": the control's object was not released";
    }
}

// A partner adapter created on its own over a source without its partner
// interface makes the other adapter over itself; that pair, too, ends.
TEST(AdapterPairs, SecondAdapterMadeFirst) {
    const LONG start = Module().GetLockCount();
    FakeControlObject element;
    element.answers = {__uuidof(IHtmlViewElement), __uuidof(IHtmlViewElement2)};
    {
        CComPtr<IHTMLElement2> second;
        // Only the second adapter is wrapped directly; the first comes from querying it.
        ASSERT_EQ(S_OK, WrapElement2(element.Unknown(), &second));
        CComPtr<IHTMLElement> first;
        ASSERT_EQ(S_OK, second.QueryInterface(&first));
        // The two adapters are distinct COM objects even though each hands out the other.
        EXPECT_NE(Identity(first), Identity(second));
        EXPECT_EQ(start + 2, Module().GetLockCount());
    }
    // Leaving the scope releases both and the one control reference the pair held.
    EXPECT_EQ(start, Module().GetLockCount());
    EXPECT_EQ(1, element.refs);
}

}  // namespace
