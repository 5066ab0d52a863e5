// The browser adapter: navigation arguments, busy flag and ready state, the
// document, the view's size, the window handle, the OLE pass-through with
// its client-site rule and IQuickActivate; then navigation through the
// adapter on the control stand-in with pages served on 127.0.0.1.
#include "LoopbackServer.h"

#include "ControlDoubles.h"
#include "StackDoubles.h"
#include "domadapters/BrowserAdapter.h"
#include "domadapters/DocumentAdapters.h"
#include "domadapters/WrapFunctions.h"

#include <functional>
#include <string>

using namespace control_doubles;
using testing_support::ScopedImportHook;

namespace {

// Tests the adapter that WrapBrowser builds around a view control's browser object, which answers
// as IWebBrowser2 and forwards the control's IOleObject and IQuickActivate. The first group drives
// the adapter against FakeControlBrowser: tests set its public fields to script each answer, and
// it records each argument it receives. The DEFINE_EXPECT flags check which client-site calls
// happen, and in what order. CountingSite and the document's reference count show whether the
// references the adapter takes in these cases are given back. The second group loads htmlview.dll,
// creates its display window inside a host window and takes the control's IDispatch from that
// window, then navigates to pages that LoopbackServer serves, polling the ready state between
// steps.
DEFINE_EXPECT(SetClientSite_null);
DEFINE_EXPECT(SetClientSite_site);
DEFINE_EXPECT(SetClientSite_old);
DEFINE_EXPECT(GetClientSite);
DEFINE_EXPECT(QuickActivate);

// The control's browser object: IDispatch with navigate (7), stop (9), busy
// (10) and document (41) among placeholders, and its OLE interfaces. Its
// IDispatch operations are unexpected calls.
class FakeControlBrowserTable : public testing_support::StrictDispatchOf<IDispatch> {
public:
    // Slot numbers count vtable entries. IUnknown's three methods and IDispatch's four fill
    // entries 0 to 6, so the first virtual declared here is entry 7. Slot8, the SLOT run and the
    // order of these declarations keep Stop at 9, Busy at 10 and Document at 41. Reordering or
    // dropping a line would shift every later entry, and the entries reached through the
    // IHtmlViewBrowser pointer would no longer line up.
    virtual HRESULT STDMETHODCALLTYPE Navigate(BSTR url, LONG flags, BSTR frame, BSTR post) = 0;  // 7
    // Placeholder entries answer E_UNEXPECTED, so a call that lands on the wrong slot shows up as
    // a failure.
    virtual HRESULT STDMETHODCALLTYPE Slot8() { return E_UNEXPECTED; }
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;                // 9
    virtual HRESULT STDMETHODCALLTYPE Busy(LONG* busy) = 0;      // 10
#define SLOT(n) \
    virtual HRESULT STDMETHODCALLTYPE Slot##n() { return E_UNEXPECTED; }
    // Thirty placeholders, 11 through 40, so that Document lands on entry 41.
    SLOT(11) SLOT(12) SLOT(13) SLOT(14) SLOT(15) SLOT(16) SLOT(17) SLOT(18) SLOT(19) SLOT(20) SLOT(21) SLOT(22)
    SLOT(23) SLOT(24) SLOT(25) SLOT(26) SLOT(27) SLOT(28) SLOT(29) SLOT(30) SLOT(31) SLOT(32) SLOT(33) SLOT(34)
    SLOT(35) SLOT(36) SLOT(37) SLOT(38) SLOT(39) SLOT(40)
#undef SLOT
    virtual HRESULT STDMETHODCALLTYPE Document(IDispatch** document) = 0;  // 41
};

// Plays the control's browser object. One object answers the browser table, IOleObject,
// IQuickActivate and IOleInPlaceObject. It records the arguments it is given and returns the
// answers that tests set in its public fields beforehand.
class FakeControlBrowser : public FakeControlBrowserTable,
                           public IOleObject,
                           public IQuickActivate,
                           public IOleInPlaceObject {
public:
    // Release never frees the object, which lives as a member of WrappedBrowser.
    LONG refs = 1;
    HWND window = nullptr;
    // Tests flip these to withdraw or offer an interface; QueryInterface reads them at query time,
    // even after the adapter has handed out its own pointers.
    bool answersQuickActivate = false, answersOleObject = true;
    // Navigate
    int navigateCalls = 0;
    // Kept as the raw pointer, so a test compares it with the caller's BSTR by identity, not by
    // text.
    BSTR navigateUrl = nullptr;
    // Starts at -1, so a flags value of 0 can only come from a call.
    LONG navigateFlags = -1;
    // Kept apart from frame and post, which store empty text for a null string, so a test can tell
    // a null BSTR from an empty one.
    bool frameNull = false, postNull = false;
    std::wstring frame, post;
    HRESULT navigateAnswer = S_OK;
    // Busy, stop, document
    LONG busyFlag = 0;
    // Stop's default answer is a success code other than S_OK, so a test can see whether the
    // adapter passes it through.
    HRESULT busyAnswer = S_OK, stopAnswer = MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_ITF, 9);
    int stopCalls = 0;
    IDispatch* document = nullptr;  // not owned
    HRESULT documentAnswer = S_OK;
    // OLE
    IOleClientSite* site = nullptr;  // held
    // SetClientSite refuses this site with E_ACCESSDENIED. restoreSite is matched next, so the
    // call that sets the old site again is counted under SetClientSite_old.
    IOleClientSite* refusedSite = nullptr;
    IOleClientSite* restoreSite = nullptr;  // the site expected to be set again
    // Each SetObjectRects call adds two entries: the position, then the clip.
    std::vector<RECT> objectRects;
    HRESULT objectRectsAnswer = S_OK;
    // A copy of the QACONTAINER as the control received it, so a test can check which site the
    // adapter let through.
    QACONTAINER seenContainer = {};
    HRESULT quickActivateAnswer = S_OK;
    // The aspect of the last SetExtent or GetExtent call, used to check that the argument is
    // forwarded.
    DWORD lastAspect = 0;

    // Drops the one reference that SetClientSite took on the site still held, if there is one.
    ~FakeControlBrowser() {
        if (site) site->Release();
    }
    // The table's base is the object's IUnknown identity; QueryInterface returns this same pointer
    // for IUnknown.
    IUnknown* Unknown() { return static_cast<FakeControlBrowserTable*>(this); }

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
        *ppv = nullptr;
        // IOleWindow and IOleInPlaceObject share one pointer. IOleObject and IQuickActivate answer
        // E_NOINTERFACE while their flags are cleared.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IHtmlViewBrowser)) {
            *ppv = static_cast<FakeControlBrowserTable*>(this);
        } else if (iid == IID_IOleObject && answersOleObject) {
            *ppv = static_cast<IOleObject*>(this);
        } else if (iid == IID_IQuickActivate && answersQuickActivate) {
            *ppv = static_cast<IQuickActivate*>(this);
        } else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject) {
            *ppv = static_cast<IOleInPlaceObject*>(this);
        } else {
            return E_NOINTERFACE;
        }
        // A reference is added only on a successful query.
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    // The control's table
    HRESULT STDMETHODCALLTYPE Navigate(BSTR url, LONG flags, BSTR targetFrame, BSTR postData) override {
        ++navigateCalls;
        navigateUrl = url;
        navigateFlags = flags;
        frameNull = targetFrame == nullptr;
        postNull = postData == nullptr;
        frame = targetFrame ? targetFrame : L"";
        post = postData ? postData : L"";
        return navigateAnswer;
    }
    HRESULT STDMETHODCALLTYPE Stop() override {
        ++stopCalls;
        return stopAnswer;
    }
    HRESULT STDMETHODCALLTYPE Busy(LONG* busy) override {
        // On failure the out value is left as the caller set it, so tests can check how the
        // adapter handles untouched output.
        if (FAILED(busyAnswer)) return busyAnswer;
        *busy = busyFlag;
        return busyAnswer;
    }
    HRESULT STDMETHODCALLTYPE Document(IDispatch** out) override {
        if (FAILED(documentAnswer)) return documentAnswer;
        *out = document;
        if (document) document->AddRef();
        return documentAnswer;
    }
    // IOleObject
    STDMETHOD(SetClientSite)(IOleClientSite* newSite) override {
        // Each path checks one expectation flag: null first, then the refused site, then the site
        // to restore; any other site counts as SetClientSite_site. Because refusedSite is tested
        // before restoreSite, a site set in both fields counts as refused.
        if (!newSite) CHECK_EXPECT(SetClientSite_null);
        else if (newSite == refusedSite) CHECK_EXPECT(SetClientSite_site);
        else if (newSite == restoreSite) CHECK_EXPECT(SetClientSite_old);
        else CHECK_EXPECT(SetClientSite_site);
        // The refusal comes before any reference is taken, so a refused site keeps its count.
        if (newSite && newSite == refusedSite) return E_ACCESSDENIED;
        // AddRef comes before Release, which keeps the count right when the same site is set
        // again.
        if (newSite) newSite->AddRef();
        if (site) site->Release();
        site = newSite;
        return S_OK;
    }
    STDMETHOD(GetClientSite)(IOleClientSite** out) override {
        CHECK_EXPECT(GetClientSite);
        *out = site;
        if (site) site->AddRef();
        return S_OK;
    }
    // Codes 3 through 21 follow the order of IOleObject's methods here, so the pass-through test
    // can expect Code(i + 3) for row i.
    STDMETHOD(SetHostNames)(LPCOLESTR, LPCOLESTR) override { return Code(3); }
    STDMETHOD(Close)(DWORD) override { return Code(4); }
    STDMETHOD(SetMoniker)(DWORD, IMoniker*) override { return Code(5); }
    STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker**) override { return Code(6); }
    STDMETHOD(InitFromData)(IDataObject*, WINBOOL, DWORD) override { return Code(7); }
    STDMETHOD(GetClipboardData)(DWORD, IDataObject**) override { return Code(8); }
    STDMETHOD(DoVerb)(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override { return Code(9); }
    STDMETHOD(EnumVerbs)(IEnumOLEVERB**) override { return Code(10); }
    STDMETHOD(Update)() override { return Code(11); }
    STDMETHOD(IsUpToDate)() override { return Code(12); }
    STDMETHOD(GetUserClassID)(CLSID*) override { return Code(13); }
    STDMETHOD(GetUserType)(DWORD, LPOLESTR*) override { return Code(14); }
    STDMETHOD(SetExtent)(DWORD aspect, SIZEL*) override { lastAspect = aspect; return Code(15); }
    STDMETHOD(GetExtent)(DWORD aspect, SIZEL*) override { lastAspect = aspect; return Code(16); }
    STDMETHOD(Advise)(IAdviseSink*, DWORD*) override { return Code(17); }
    STDMETHOD(Unadvise)(DWORD) override { return Code(18); }
    STDMETHOD(EnumAdvise)(IEnumSTATDATA**) override { return Code(19); }
    STDMETHOD(GetMiscStatus)(DWORD, DWORD*) override { return Code(20); }
    STDMETHOD(SetColorScheme)(LOGPALETTE*) override { return Code(21); }
    // IQuickActivate
    STDMETHOD(QuickActivate)(QACONTAINER* container, QACONTROL*) override {
        CHECK_EXPECT(QuickActivate);
        // The record is copied at call time, so later changes the adapter makes to the caller's
        // record do not show here.
        if (container) seenContainer = *container;
        return quickActivateAnswer;
    }
    // Codes 30 and 31 mark the two IQuickActivate extent methods.
    STDMETHOD(SetContentExtent)(LPSIZEL) override { return Code(30); }
    STDMETHOD(GetContentExtent)(LPSIZEL) override { return Code(31); }
    // IOleWindow, IOleInPlaceObject
    STDMETHOD(GetWindow)(HWND* out) override {
        *out = window;
        return S_OK;
    }
    STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(InPlaceDeactivate)() override { return E_NOTIMPL; }
    STDMETHOD(UIDeactivate)() override { return E_NOTIMPL; }
    // Records both rectangles without moving any window, so sizes read back afterwards still come
    // from the window's original size.
    STDMETHOD(SetObjectRects)(LPCRECT position, LPCRECT clip) override {
        objectRects.push_back(*position);
        objectRects.push_back(*clip);
        return objectRectsAnswer;
    }
    STDMETHOD(ReactivateAndUndo)() override { return E_NOTIMPL; }

    // A success code per operation, so that pass-through can be told apart.
    static HRESULT Code(int n) { return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_ITF, 0x100 + n); }
};

// A client site that counts its references (nothing else is called).
class CountingSite : public IOleClientSite {
public:
    // Starts at 1 for the stack object; a test that ends at 1 has seen each AddRef matched by a
    // Release.
    LONG refs = 1;
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
        *ppv = nullptr;
        // Only IUnknown and IOleClientSite are answered.
        if (iid != IID_IUnknown && iid != IID_IOleClientSite) return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(SaveObject)() override { return E_NOTIMPL; }
    STDMETHOD(GetMoniker)(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
    STDMETHOD(GetContainer)(IOleContainer**) override { return E_NOTIMPL; }
    STDMETHOD(ShowObject)() override { return E_NOTIMPL; }
    STDMETHOD(OnShowWindow)(BOOL) override { return E_NOTIMPL; }
    STDMETHOD(RequestNewObjectLayout)() override { return E_NOTIMPL; }
};

// A parent window with a child that stands for the view window.
class ViewWindows {
public:
    // The parent is at (10, 20), 200 by 300. The view child is at (5, 7) in the parent's client
    // area, 120 by 80. The put_Width and put_Height expectations are worked from these numbers.
    ViewWindows() {
        parent = CreateWindowExW(0, L"STATIC", L"parent", WS_POPUP, 10, 20, 200, 300, nullptr, nullptr, nullptr,
                                 nullptr);
        view = CreateWindowExW(0, L"STATIC", L"view", WS_CHILD, 5, 7, 120, 80, parent, nullptr, nullptr, nullptr);
    }
    ~ViewWindows() {
        // Destroying the parent also destroys the view. IsWindow covers the case where a test has
        // already destroyed the parent.
        if (IsWindow(parent)) DestroyWindow(parent);
    }
    HWND parent = nullptr, view = nullptr;
};

// Wraps a fresh FakeControlBrowser through WrapBrowser. The control is declared before browser,
// and members are destroyed in reverse order, so the adapter goes first while the control it
// refers to still exists.
struct WrappedBrowser {
    FakeControlBrowser control;
    CComPtr<IWebBrowser2> browser;
    // Sets the window the control reports before wrapping; tests that never measure leave it null.
    explicit WrappedBrowser(HWND window = nullptr) {
        control.window = window;
        EXPECT_EQ(S_OK, WrapBrowser(control.Unknown(), &browser));
    }
};

// ---------------------------------------------------------------------------

TEST(BrowserAdapter, NavigateArguments) {
    // The same address is passed in each row, so the rows vary only the optional VARIANT
    // arguments.
    CComBSTR url(L"http://127.0.0.1/x");
    // Absent gives a null VARIANT pointer and Empty gives VT_EMPTY. EmptyText is a zero-length
    // BSTR and NullText a null BSTR. I4 holds 0x40, and Bad is a null VT_DISPATCH.
    enum Input { Absent, Empty, EmptyText, Text, NullText, I4, Bad };
    // VariantInit leaves a VARIANT that VariantClear accepts, even in Absent rows whose pointer is
    // never passed.
    auto make = [](Input input, VARIANT& v, const wchar_t* text) -> VARIANT* {
        ::VariantInit(&v);
        switch (input) {
        case Absent: return nullptr;
        case Empty: v.vt = VT_EMPTY; v.llVal = 0; break;
        case EmptyText: v.vt = VT_BSTR; v.bstrVal = ::SysAllocString(L""); break;
        case Text: v.vt = VT_BSTR; v.bstrVal = ::SysAllocString(text); break;
        case NullText: v.vt = VT_BSTR; v.bstrVal = nullptr; break;
        case I4: v.vt = VT_I4; v.lVal = 0x40; break;
        case Bad: v.vt = VT_DISPATCH; v.pdispVal = nullptr; break;
        }
        return &v;
    };
    // Expectations for each row: the HRESULT, whether the control's Navigate runs, and what it
    // receives. A null frameSeen or postSeen means the control must receive a null BSTR, not an
    // empty one.
    struct Row {
        Input flags, frame, post, headers;
        HRESULT expected;
        bool navigates;
        LONG flagsSeen;
        const wchar_t* frameSeen;  // null: a null string
        const wchar_t* postSeen;
    };
    // Rows count from 0. Row 1 passes flags as I4 0x40, which reaches the control as 0x40. Rows 2
    // and 10 fail to convert flags and do not navigate. Rows 3 to 5 show that VT_EMPTY, an empty
    // BSTR and a null BSTR all arrive as a null string. Row 6 refuses VT_EMPTY headers with
    // E_NOTIMPL. Rows 7 to 9 accept headers, which the control's Navigate has no argument for. Row
    // 11 turns post I4 0x40 into the text 64, its decimal form.
    const Row rows[] = {
        {Absent, Absent, Absent, Absent, S_OK, true, 0, nullptr, nullptr},
        {I4, Text, Text, Absent, S_OK, true, 0x40, L"frame", L"post"},
        {Text, Absent, Absent, Absent, DISP_E_TYPEMISMATCH, false, 0, nullptr, nullptr},
        {Empty, Empty, Empty, Absent, S_OK, true, 0, nullptr, nullptr},
        {Absent, EmptyText, EmptyText, Absent, S_OK, true, 0, nullptr, nullptr},
        {Absent, NullText, NullText, Absent, S_OK, true, 0, nullptr, nullptr},
        {Absent, Absent, Absent, Empty, E_NOTIMPL, false, 0, nullptr, nullptr},
        {Absent, Absent, Absent, Text, S_OK, true, 0, nullptr, nullptr},
        {Absent, Absent, Absent, NullText, S_OK, true, 0, nullptr, nullptr},
        {Absent, Absent, Absent, I4, S_OK, true, 0, nullptr, nullptr},
        {Bad, Absent, Absent, Absent, DISP_E_TYPEMISMATCH, false, 0, nullptr, nullptr},
        {Absent, Absent, I4, Absent, S_OK, true, 0, nullptr, L"64"},
    };
    // A fresh WrappedBrowser for each row keeps navigateCalls and the recorded arguments from
    // carrying over between rows.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& row = rows[i];
        WrappedBrowser w;
        VARIANT flags, frame, post, headers;
        VARIANT* f = make(row.flags, flags, L"not a number");
        VARIANT* t = make(row.frame, frame, L"frame");
        VARIANT* p = make(row.post, post, L"post");
        VARIANT* h = make(row.headers, headers, L"X-Header: 1");
        const HRESULT hr = w.browser->Navigate(url, f, t, p, h);
        // For conversion failures only the failure is checked, not its exact code.
        if (row.expected == DISP_E_TYPEMISMATCH) {
            EXPECT_TRUE(FAILED(hr)) << "row " << i << ": conversion failure";
        } else {
            EXPECT_EQ(row.expected, hr) << "row " << i;
        }
        EXPECT_EQ(row.navigates ? 1 : 0, w.control.navigateCalls) << "row " << i;
        if (row.navigates) {
            // Compared by pointer: the control receives the caller's own BSTR.
            EXPECT_EQ(static_cast<BSTR>(url), w.control.navigateUrl) << "row " << i << ": the caller's address";
            EXPECT_EQ(row.flagsSeen, w.control.navigateFlags) << "row " << i;
            EXPECT_EQ(row.frameSeen == nullptr, w.control.frameNull) << "row " << i;
            if (row.frameSeen) {
                EXPECT_EQ(std::wstring(row.frameSeen), w.control.frame) << "row " << i;
            }
            EXPECT_EQ(row.postSeen == nullptr, w.control.postNull) << "row " << i;
            if (row.postSeen) {
                EXPECT_EQ(std::wstring(row.postSeen), w.control.post) << "row " << i;
            }
        }
        ::VariantClear(&flags);
        ::VariantClear(&frame);
        ::VariantClear(&post);
        ::VariantClear(&headers);
    }
}

// A null address still reaches the control. Both the failure from Navigate and Stop's non-S_OK
// success code come back unchanged.
TEST(BrowserAdapter, NavigateReturnsTheControlsAnswer) {
    WrappedBrowser w;
    w.control.navigateAnswer = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, w.browser->Navigate(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(nullptr, w.control.navigateUrl) << "the address is passed unchecked";
    EXPECT_EQ(w.control.stopAnswer, w.browser->Stop());
    EXPECT_EQ(1, w.control.stopCalls);
}

TEST(BrowserAdapter, BusyAndReadyState) {
    struct Row {
        LONG flag;
        HRESULT answer;
        HRESULT expected;
        VARIANT_BOOL busy;  // expected when the call succeeds
        READYSTATE state;   // expected, also after a failure
    };
    // A success code other than S_OK, to show that the adapter returns the control's code rather
    // than S_OK.
    const HRESULT kOther = MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_ITF, 5);
    // Any nonzero flag counts as busy: 1, -1 and 0x100 all give VARIANT_TRUE and
    // READYSTATE_LOADING, while 0 gives VARIANT_FALSE and READYSTATE_COMPLETE. On failure the busy
    // output keeps its 0x5a5a fill, but the ready state is still written, as
    // READYSTATE_UNINITIALIZED.
    const Row rows[] = {
        {0, S_OK, S_OK, VARIANT_FALSE, READYSTATE_COMPLETE},
        {1, S_OK, S_OK, VARIANT_TRUE, READYSTATE_LOADING},
        {-1, S_OK, S_OK, VARIANT_TRUE, READYSTATE_LOADING},
        {0x100, kOther, kOther, VARIANT_TRUE, READYSTATE_LOADING},
        {1, E_ACCESSDENIED, E_ACCESSDENIED, 0x5a5a, READYSTATE_UNINITIALIZED},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        WrappedBrowser w;
        w.control.busyFlag = rows[i].flag;
        w.control.busyAnswer = rows[i].answer;
        // Filled with a value that is neither VARIANT_TRUE nor VARIANT_FALSE, so an untouched
        // output can be told from a written one.
        VARIANT_BOOL busy = 0x5a5a;
        EXPECT_EQ(rows[i].expected, w.browser->get_Busy(&busy)) << "row " << i;
        EXPECT_EQ(rows[i].busy, busy) << "row " << i;
        READYSTATE state = static_cast<READYSTATE>(0x5a5a);
        EXPECT_EQ(rows[i].expected, w.browser->get_ReadyState(&state)) << "row " << i;
        EXPECT_EQ(rows[i].state, state) << "row " << i;
    }
    WrappedBrowser w;
    // A null out pointer is refused with E_INVALIDARG, not E_POINTER.
    EXPECT_EQ(E_INVALIDARG, w.browser->get_Busy(nullptr));
    EXPECT_EQ(E_INVALIDARG, w.browser->get_ReadyState(nullptr));
}

TEST(BrowserAdapter, DocumentIsWrappedAnewEachTime) {
    // The document answers IHtmlViewDocument, IHtmlViewDocument3 and IControlOnly; the last lets
    // the test see queries that the adapter passes through.
    FakeControlObject document;
    document.answers = {__uuidof(IHtmlViewDocument), __uuidof(IHtmlViewDocument3), __uuidof(IControlOnly)};
    {
        WrappedBrowser w;
        w.control.document = &document;
        CComPtr<IDispatch> first, second;
        ASSERT_EQ(S_OK, w.browser->get_Document(&first));
        ASSERT_EQ(S_OK, w.browser->get_Document(&second));
        EXPECT_NE(Identity(first), Identity(second)) << "two different document adapters";
        CComQIPtr<IHTMLDocument2> html(first);
        EXPECT_NE(nullptr, html.p);
        EXPECT_NE(nullptr, CDocumentAdapter::FromDocument(html)) << "the out pointer is the adapter's IHTMLDocument2";
        CComPtr<IUnknown> a, b;
        // A query the adapter does not answer itself reaches the control's document, and both
        // adapters lead to the same object.
        first->QueryInterface(__uuidof(IControlOnly), reinterpret_cast<void**>(&a));
        second->QueryInterface(__uuidof(IControlOnly), reinterpret_cast<void**>(&b));
        EXPECT_EQ(document.Unknown(), Identity(a));
        EXPECT_EQ(document.Unknown(), Identity(b));

        // Sentinel: each refused call below must leave the out pointer unchanged.
        IDispatch* out = DEADBEEF_PTR(IDispatch*);
        w.control.document = nullptr;
        // A null document with S_OK from the control is turned into E_POINTER.
        EXPECT_EQ(E_POINTER, w.browser->get_Document(&out)) << "no document";
        EXPECT_EQ(DEADBEEF_PTR(IDispatch*), out);
        w.control.document = &document;
        w.control.documentAnswer = E_ACCESSDENIED;
        EXPECT_EQ(E_ACCESSDENIED, w.browser->get_Document(&out));
        EXPECT_EQ(DEADBEEF_PTR(IDispatch*), out);
        w.control.documentAnswer = S_OK;
        EXPECT_EQ(E_POINTER, w.browser->get_Document(nullptr));
    }
    // Once both adapters and the browser are gone, the document's count is back at its start, so
    // every reference taken on it was released.
    EXPECT_EQ(1, document.refs);
}

TEST(BrowserAdapter, WindowHandleAndSize) {
    ViewWindows windows;
    ASSERT_TRUE(IsWindow(windows.view));
    WrappedBrowser w(windows.view);
    SHANDLE_PTR handle = 0;
    EXPECT_EQ(S_OK, w.browser->get_HWND(&handle));
    EXPECT_EQ(reinterpret_cast<SHANDLE_PTR>(windows.view), handle);
    EXPECT_EQ(E_POINTER, w.browser->get_HWND(nullptr));

    LONG width = -1, height = -1;
    // Width and height are the view's client size, 120 by 80 as ViewWindows created it.
    EXPECT_EQ(S_OK, w.browser->get_Width(&width));
    EXPECT_EQ(S_OK, w.browser->get_Height(&height));
    EXPECT_EQ(120, width);
    EXPECT_EQ(80, height);
    // Null out pointers give E_INVALIDARG here but E_POINTER for get_HWND.
    EXPECT_EQ(E_INVALIDARG, w.browser->get_Width(nullptr));
    EXPECT_EQ(E_INVALIDARG, w.browser->get_Height(nullptr));

    // The rectangle in the parent's client coordinates, one edge moved; the
    // control places its window itself.
    EXPECT_EQ(S_OK, w.browser->put_Width(0));
    EXPECT_EQ(S_OK, w.browser->put_Height(33));
    ASSERT_EQ(4u, w.control.objectRects.size());
    // Worked from the view at (5, 7), 120 by 80. put_Width(0) keeps the left, top and height, so
    // right = 5 + 0 = 5 and bottom = 7 + 80 = 87. put_Height(33) still sees a width of 120,
    // because the control never moved the window, so right = 125 and bottom = 7 + 33 = 40.
    const RECT widthRect = {5, 7, 5, 87}, heightRect = {5, 7, 125, 40};
    EXPECT_TRUE(EqualRect(&widthRect, &w.control.objectRects[0]));
    EXPECT_TRUE(EqualRect(&widthRect, &w.control.objectRects[1])) << "clip as position";
    EXPECT_TRUE(EqualRect(&heightRect, &w.control.objectRects[2]));
    EXPECT_TRUE(EqualRect(&heightRect, &w.control.objectRects[3]));
    // The control's refusal comes back as the result of put_Width.
    w.control.objectRectsAnswer = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, w.browser->put_Width(10));
}

// The window system refuses with no last error.
BOOL WINAPI RefuseWithoutError(HWND, LPRECT) {
    ::SetLastError(0);
    // Clearing the last error before returning FALSE checks that the adapter still reports a
    // failure, since HRESULT_FROM_WIN32 of a zero error is S_OK.
    return FALSE;
}

TEST(BrowserAdapter, SizeFailuresAreFailuresEvenWithoutALastError) {
    ViewWindows windows;
    WrappedBrowser w(windows.view);
    {
        // Both rectangle calls are redirected to RefuseWithoutError while these hooks live, which
        // ends with the inner scope before the window is destroyed.
        ScopedImportHook client("user32.dll", "GetClientRect", reinterpret_cast<void*>(RefuseWithoutError));
        ScopedImportHook window("user32.dll", "GetWindowRect", reinterpret_cast<void*>(RefuseWithoutError));
        ASSERT_TRUE(client.Installed());
        ASSERT_TRUE(window.Installed());
        LONG width = 0x5a5a, height = 0x5a5a;
        EXPECT_TRUE(FAILED(w.browser->get_Width(&width)));
        EXPECT_TRUE(FAILED(w.browser->get_Height(&height)));
        // The outputs keep their fill, and no rectangle reaches the control when measuring fails.
        EXPECT_EQ(0x5a5a, width);
        EXPECT_EQ(0x5a5a, height);
        EXPECT_TRUE(FAILED(w.browser->put_Width(1)));
        EXPECT_TRUE(FAILED(w.browser->put_Height(1)));
        EXPECT_TRUE(w.control.objectRects.empty());
    }
    // A window that is gone: the system's own error.
    DestroyWindow(windows.parent);
    LONG width = 0x5a5a;
    // Destroying the parent took the view with it, so the window calls fail with the system's own
    // error, which comes back as HRESULT_FROM_WIN32 of it.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), w.browser->get_Width(&width));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), w.browser->put_Height(1));
}

TEST(BrowserAdapter, OleObjectPassesThrough) {
    WrappedBrowser w;
    CComPtr<IOleObject> ole;
    // The adapter hands out an IOleObject that forwards to the control's.
    ASSERT_EQ(S_OK, w.browser->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)));
    SIZEL size = {};
    CLSID clsid;
    DWORD status = 0;
    // Row i calls the IOleObject method whose answer is Code(i + 3). Null arguments are harmless
    // because FakeControlBrowser answers these methods without reading them.
    const std::function<HRESULT(IOleObject*)> calls[] = {
        [&](IOleObject* o) { return o->SetHostNames(L"a", L"b"); },
        [&](IOleObject* o) { return o->Close(OLECLOSE_NOSAVE); },
        [&](IOleObject* o) { return o->SetMoniker(0, nullptr); },
        [&](IOleObject* o) { return o->GetMoniker(0, 0, nullptr); },
        [&](IOleObject* o) { return o->InitFromData(nullptr, FALSE, 0); },
        [&](IOleObject* o) { return o->GetClipboardData(0, nullptr); },
        [&](IOleObject* o) { return o->DoVerb(0, nullptr, nullptr, 0, nullptr, nullptr); },
        [&](IOleObject* o) { return o->EnumVerbs(nullptr); },
        [&](IOleObject* o) { return o->Update(); },
        [&](IOleObject* o) { return o->IsUpToDate(); },
        [&](IOleObject* o) { return o->GetUserClassID(&clsid); },
        [&](IOleObject* o) { return o->GetUserType(0, nullptr); },
        [&](IOleObject* o) { return o->SetExtent(DVASPECT_CONTENT, &size); },
        [&](IOleObject* o) { return o->GetExtent(DVASPECT_CONTENT, &size); },
        [&](IOleObject* o) { return o->Advise(nullptr, nullptr); },
        [&](IOleObject* o) { return o->Unadvise(0); },
        [&](IOleObject* o) { return o->EnumAdvise(nullptr); },
        [&](IOleObject* o) { return o->GetMiscStatus(DVASPECT_CONTENT, &status); },
        [&](IOleObject* o) { return o->SetColorScheme(nullptr); },
    };
    for (size_t i = 0; i < sizeof(calls) / sizeof(calls[0]); ++i) {
        EXPECT_EQ(FakeControlBrowser::Code(static_cast<int>(i) + 3), calls[i](ole)) << "row " << i;
    }
    // The last aspect seen came from GetExtent, showing that the aspect argument reaches the
    // control.
    EXPECT_EQ(static_cast<DWORD>(DVASPECT_CONTENT), w.control.lastAspect);
    // Without the control's IOleObject nothing is called.
    w.control.answersOleObject = false;
    for (size_t i = 0; i < sizeof(calls) / sizeof(calls[0]); ++i) {
        EXPECT_EQ(E_NOINTERFACE, calls[i](ole)) << "row " << i;
    }
    EXPECT_EQ(E_NOINTERFACE, ole->SetClientSite(nullptr));
    CHECK_NOT_CALLED(SetClientSite_null);
}

TEST(BrowserAdapter, ClientSiteRule) {
    // Declared outside the scope so their counts can be checked after the adapter and the control
    // are gone.
    CountingSite oldSite, newSite;
    {
        WrappedBrowser w;
        CComPtr<IOleObject> ole;
        ASSERT_EQ(S_OK, w.browser->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)));

        // Accepted: the old site is dropped first, then the new one set.
        SET_EXPECT(GetClientSite);
        SET_EXPECT(SetClientSite_null);
        SET_EXPECT(SetClientSite_site);
        EXPECT_EQ(S_OK, ole->SetClientSite(&oldSite));
        CHECK_CALLED(GetClientSite);
        CHECK_CALLED(SetClientSite_null);
        CHECK_CALLED(SetClientSite_site);
        EXPECT_EQ(static_cast<IOleClientSite*>(&oldSite), w.control.site);

        // Refused: the old site is set again and the refusal returned.
        w.control.refusedSite = &newSite;
        w.control.restoreSite = &oldSite;
        SET_EXPECT(GetClientSite);
        SET_EXPECT(SetClientSite_null);
        SET_EXPECT(SetClientSite_site);
        SET_EXPECT(SetClientSite_old);
        EXPECT_EQ(E_ACCESSDENIED, ole->SetClientSite(&newSite));
        CHECK_CALLED(GetClientSite);
        CHECK_CALLED(SetClientSite_null);
        CHECK_CALLED(SetClientSite_site);
        CHECK_CALLED(SetClientSite_old);
        EXPECT_EQ(static_cast<IOleClientSite*>(&oldSite), w.control.site);

        // No site: only cleared.
        SET_EXPECT(GetClientSite);
        SET_EXPECT(SetClientSite_null);
        // With a null site there is no second set and nothing to restore.
        EXPECT_EQ(S_OK, ole->SetClientSite(nullptr));
        CHECK_CALLED(GetClientSite);
        CHECK_CALLED(SetClientSite_null);
        EXPECT_EQ(nullptr, w.control.site);
    }
    // Counts back at 1 show that the adapter released the site it got from GetClientSite.
    EXPECT_EQ(1, oldSite.refs);
    EXPECT_EQ(1, newSite.refs);
}

TEST(BrowserAdapter, QuickActivateTakesTheSiteOutOfTheRecord) {
    CountingSite site;
    {
        WrappedBrowser w;
        // Without the control's IQuickActivate, the adapter does not offer one either.
        IQuickActivate* none = DEADBEEF_PTR(IQuickActivate*);
        EXPECT_EQ(E_NOINTERFACE, w.browser->QueryInterface(IID_IQuickActivate, reinterpret_cast<void**>(&none)));

        w.control.answersQuickActivate = true;
        CComPtr<IQuickActivate> quick;
        ASSERT_EQ(S_OK, w.browser->QueryInterface(IID_IQuickActivate, reinterpret_cast<void**>(&quick)));
        EXPECT_NE(static_cast<IUnknown*>(static_cast<IQuickActivate*>(&w.control)), Identity(quick))
            << "the adapter's own interface";

        // cbSize is set as QACONTAINER and QACONTROL callers must set it.
        QACONTAINER container = {};
        container.cbSize = sizeof(container);
        container.pClientSite = &site;
        QACONTROL control = {};
        control.cbSize = sizeof(control);
        // Expected order: the control's QuickActivate runs and sees no site. Only on success does
        // the adapter set container.pClientSite, using the same get, clear and set sequence as
        // SetClientSite.
        SET_EXPECT(QuickActivate);
        SET_EXPECT(GetClientSite);
        SET_EXPECT(SetClientSite_null);
        SET_EXPECT(SetClientSite_site);
        EXPECT_EQ(S_OK, quick->QuickActivate(&container, &control));
        CHECK_CALLED(QuickActivate);
        CHECK_CALLED(GetClientSite);
        CHECK_CALLED(SetClientSite_null);
        CHECK_CALLED(SetClientSite_site);
        EXPECT_EQ(nullptr, w.control.seenContainer.pClientSite) << "the control sees no site in the record";
        EXPECT_EQ(nullptr, container.pClientSite) << "the caller's record keeps a null site";
        EXPECT_EQ(static_cast<IOleClientSite*>(&site), w.control.site);

        // A refused activation sets no site.
        container.pClientSite = &site;
        w.control.quickActivateAnswer = E_FAIL;
        SET_EXPECT(QuickActivate);
        // The control's failure is returned and no client-site call follows, but the record's site
        // is still cleared.
        EXPECT_EQ(E_FAIL, quick->QuickActivate(&container, &control));
        CHECK_CALLED(QuickActivate);
        CHECK_NOT_CALLED(SetClientSite_null);
        EXPECT_EQ(nullptr, container.pClientSite);

        SIZEL size = {};
        // The extent methods pass through unchanged.
        EXPECT_EQ(FakeControlBrowser::Code(30), quick->SetContentExtent(&size));
        EXPECT_EQ(FakeControlBrowser::Code(31), quick->GetContentExtent(&size));
        // The control lost the interface after the query.
        w.control.answersQuickActivate = false;
        // The control is queried again on each call, so after the withdrawal both the extent call
        // and QuickActivate fail with E_NOINTERFACE.
        EXPECT_EQ(E_NOINTERFACE, quick->GetContentExtent(&size));
        container.pClientSite = &site;
        EXPECT_EQ(E_NOINTERFACE, quick->QuickActivate(&container, &control));
        // Releasing and clearing together keep the control's destructor from releasing the site a
        // second time.
        w.control.site->Release();
        w.control.site = nullptr;
    }
    EXPECT_EQ(1, site.refs);
}

TEST(BrowserAdapter, RefusedOperationsTouchNothing) {
    WrappedBrowser w;
    // Sentinels: none of the refused operations may write its out argument.
    IDispatch* dispatch = DEADBEEF_PTR(IDispatch*);
    BSTR text = DEADBEEF_PTR(BSTR);
    LONG value = 0x5a5a;
    VARIANT_BOOL flag = 0x5a5a;
    // Each of these members answers E_NOTIMPL without reaching the control.
    const std::function<HRESULT()> calls[] = {
        [&] { return w.browser->GoBack(); },
        [&] { return w.browser->GoForward(); },
        [&] { return w.browser->GoHome(); },
        [&] { return w.browser->Refresh(); },
        [&] { return w.browser->Refresh2(nullptr); },
        [&] { return w.browser->get_Application(&dispatch); },
        [&] { return w.browser->get_Parent(&dispatch); },
        [&] { return w.browser->get_Left(&value); },
        [&] { return w.browser->put_Left(1); },
        [&] { return w.browser->get_Top(&value); },
        [&] { return w.browser->put_Top(1); },
        [&] { return w.browser->get_LocationName(&text); },
        [&] { return w.browser->get_LocationURL(&text); },
        [&] { return w.browser->Quit(); },
        [&] { return w.browser->get_Visible(&flag); },
        [&] { return w.browser->put_Visible(VARIANT_TRUE); },
        [&] { return w.browser->Navigate2(nullptr, nullptr, nullptr, nullptr, nullptr); },
        [&] { return w.browser->QueryStatusWB(OLECMDID_OPEN, nullptr); },
        [&] { return w.browser->ExecWB(OLECMDID_OPEN, OLECMDEXECOPT_DODEFAULT, nullptr, nullptr); },
    };
    for (size_t i = 0; i < sizeof(calls) / sizeof(calls[0]); ++i) EXPECT_EQ(E_NOTIMPL, calls[i]()) << "row " << i;
    EXPECT_EQ(DEADBEEF_PTR(IDispatch*), dispatch);
    EXPECT_EQ(DEADBEEF_PTR(BSTR), text);
    EXPECT_EQ(0x5a5a, value);
    EXPECT_EQ(0x5a5a, flag);
    // Navigate2 in particular does not fall back to the control's Navigate.
    EXPECT_EQ(0, w.control.navigateCalls);
}

// ---------------------------------------------------------------------------
// Against the control stand-in.

using testing_support::PumpUntil;

class StandInBrowser : public ::testing::Test {
protected:
    // Each ASSERT stops SetUp at the step that failed, and gtest then skips the test body.
    void SetUp() override {
        m_module = LoadLibraryW(L"htmlview.dll");
        ASSERT_NE(nullptr, m_module) << "htmlview.dll beside the test program";
        // The export with ordinal 1 is called with the test program's instance and must return
        // TRUE before the view window is created.
        auto init = reinterpret_cast<BOOL(WINAPI*)(HINSTANCE)>(GetProcAddress(m_module, MAKEINTRESOURCEA(1)));
        ASSERT_NE(nullptr, init);
        ASSERT_TRUE(init(GetModuleHandleW(nullptr)));
        m_host = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(IsWindow(m_host));
        // The view is created under htmlview.dll's instance at (0, 10) in the host, 240 by 300,
        // with control id 102; ViewWindowAndSize checks its place against these numbers.
        m_view = CreateWindowExW(0, L"DISPLAYCLASS", nullptr, 0x54000000, 0, 10, 240, 300, m_host,
                                 reinterpret_cast<HMENU>(102), m_module, nullptr);
        ASSERT_TRUE(IsWindow(m_view));
        SendMessageW(m_view, WM_USER + 115, 0, 1);  // scripting on
        SendMessageW(m_view, WM_USER + 107, 0, 1);  // shrinking on
        CComPtr<IDispatch> control;
        // The view writes its control's IDispatch through the pointer in lParam; the CComPtr
        // releases what it holds when SetUp returns, after WrapBrowser has run.
        SendMessageW(m_view, WM_USER + 124, 0, reinterpret_cast<LPARAM>(&control.p));
        ASSERT_NE(nullptr, control.p);
        ASSERT_EQ(S_OK, WrapBrowser(control, &m_browser));
    }
    void TearDown() override {
        // The adapter is released while the view window still exists; destroying the host then
        // destroys the view as its child.
        m_browser.Release();
        if (IsWindow(m_host)) DestroyWindow(m_host);
    }
    bool WaitUntilComplete() {
        // A failed get_ReadyState counts as not complete, so the wait continues.
        return PumpUntil([&] {
            READYSTATE state = READYSTATE_UNINITIALIZED;
            return SUCCEEDED(m_browser->get_ReadyState(&state)) && state == READYSTATE_COMPLETE;
        });
    }

    HMODULE m_module = nullptr;
    HWND m_host = nullptr, m_view = nullptr;
    CComPtr<IWebBrowser2> m_browser;
};

TEST_F(StandInBrowser, NavigationOnLoopback) {
    LoopbackServer server({{"/first.htm", "<html><head><title>First</title></head><body>one</body></html>"},
                           {"/second.htm", "<html><head><title>Second</title></head><body>two</body></html>"}});
    ASSERT_TRUE(server.Started());
    const std::wstring pages[] = {server.Url("/first.htm"), server.Url("/second.htm")};
    const wchar_t* titles[] = {L"First", L"Second"};
    // For each page: navigate, see LOADING at once, wait for COMPLETE, then read the title and
    // address through the wrapped document.
    for (size_t i = 0; i < 2; ++i) {
        CComBSTR url(pages[i].c_str());
        // Flags are VT_I4 0, frame and post are VT_EMPTY, and headers are absent.
        CComVariant flags(0L), empty;
        ASSERT_EQ(S_OK, m_browser->Navigate(url, &flags, &empty, &empty, nullptr)) << "page " << i;
        READYSTATE state = READYSTATE_UNINITIALIZED;
        EXPECT_EQ(S_OK, m_browser->get_ReadyState(&state)) << "page " << i;
        EXPECT_EQ(READYSTATE_LOADING, state) << "page " << i << ": busy from the start";
        ASSERT_TRUE(WaitUntilComplete()) << "page " << i;

        CComPtr<IDispatch> document;
        ASSERT_EQ(S_OK, m_browser->get_Document(&document)) << "page " << i;
        CComQIPtr<IHTMLDocument2> html(document);
        ASSERT_NE(nullptr, html.p) << "page " << i;
        CComBSTR title, address;
        EXPECT_EQ(S_OK, html->get_title(&title)) << "page " << i;
        EXPECT_STREQ(titles[i], title.m_str) << "page " << i;
        EXPECT_EQ(S_OK, html->get_URL(&address)) << "page " << i;
        EXPECT_STREQ(pages[i].c_str(), address.m_str) << "page " << i;

        CComPtr<IHTMLWindow2> window, again;
        EXPECT_EQ(S_OK, html->get_parentWindow(&window)) << "page " << i;
        EXPECT_EQ(S_OK, html->get_parentWindow(&again)) << "page " << i;
        // Two reads of parentWindow give the same object.
        EXPECT_EQ(window.p, again.p) << "page " << i;
        CComPtr<IHTMLElementCollection> all;
        EXPECT_EQ(S_OK, html->get_all(&all)) << "page " << i;
    }
    // The server saw exactly the two requests, in navigation order.
    const auto paths = server.Paths();
    ASSERT_EQ(2u, paths.size());
    EXPECT_EQ("/first.htm", paths[0]);
    EXPECT_EQ("/second.htm", paths[1]);

    // Headers that hold nothing refuse the navigation.
    VARIANT headers;
    headers.vt = VT_EMPTY;
    headers.llVal = 0;
    CComBSTR url(pages[0].c_str());
    EXPECT_EQ(E_NOTIMPL, m_browser->Navigate(url, nullptr, nullptr, nullptr, &headers));
    // The refusal starts no load, so the view still reports not busy.
    VARIANT_BOOL busy = VARIANT_TRUE;
    EXPECT_EQ(S_OK, m_browser->get_Busy(&busy));
    EXPECT_EQ(VARIANT_FALSE, busy);
}

TEST_F(StandInBrowser, DocumentOperationsOnALoadedPage) {
    LoopbackServer server(std::map<std::string, std::string>{
        {"/page.htm", "<html><head><title>Colours</title></head><body>text</body></html>"}});
    ASSERT_TRUE(server.Started());
    CComBSTR url(server.Url("/page.htm").c_str());
    // All optional arguments are absent; the ready state is polled until COMPLETE before the
    // document is taken.
    ASSERT_EQ(S_OK, m_browser->Navigate(url, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(WaitUntilComplete());
    CComPtr<IDispatch> document;
    ASSERT_EQ(S_OK, m_browser->get_Document(&document));
    CComQIPtr<IHTMLDocument2> html(document);
    ASSERT_NE(nullptr, html.p);

    // Each put reaches the operation that its get reads back.
    typedef HRESULT (STDMETHODCALLTYPE IHTMLDocument2::*PutColor)(VARIANT);
    typedef HRESULT (STDMETHODCALLTYPE IHTMLDocument2::*GetColor)(VARIANT*);
    struct Row {
        PutColor put;
        GetColor get;
        const wchar_t* value;
    };
    const Row rows[] = {
        {&IHTMLDocument2::put_bgColor, &IHTMLDocument2::get_bgColor, L"#010101"},
        {&IHTMLDocument2::put_fgColor, &IHTMLDocument2::get_fgColor, L"#020202"},
        {&IHTMLDocument2::put_linkColor, &IHTMLDocument2::get_linkColor, L"#030303"},
        {&IHTMLDocument2::put_alinkColor, &IHTMLDocument2::get_alinkColor, L"#040404"},
        {&IHTMLDocument2::put_vlinkColor, &IHTMLDocument2::get_vlinkColor, L"#050505"},
    };
    // All five puts run before any get, and each colour is distinct, so a get that read another
    // property's value would not match its row.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        CComVariant color(rows[i].value);
        EXPECT_EQ(S_OK, (html.p->*rows[i].put)(color)) << "row " << i;
    }
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        CComVariant color;
        EXPECT_EQ(S_OK, (html.p->*rows[i].get)(&color)) << "row " << i;
        ASSERT_EQ(VT_BSTR, color.vt) << "row " << i;
        EXPECT_STREQ(rows[i].value, color.bstrVal) << "row " << i;
    }
    // The cookie and domain are set, then read back exactly as given.
    CComBSTR cookie(L"a=1"), domain(L"127.0.0.1"), readCookie, readDomain;
    EXPECT_EQ(S_OK, html->put_cookie(cookie));
    EXPECT_EQ(S_OK, html->put_domain(domain));
    EXPECT_EQ(S_OK, html->get_cookie(&readCookie));
    EXPECT_EQ(S_OK, html->get_domain(&readDomain));
    EXPECT_STREQ(L"a=1", readCookie.m_str);
    EXPECT_STREQ(L"127.0.0.1", readDomain.m_str);
    CComBSTR title;
    EXPECT_EQ(S_OK, html->get_title(&title));
    EXPECT_STREQ(L"Colours", title.m_str);
    // The title can be read, but put_title answers E_NOTIMPL.
    EXPECT_EQ(E_NOTIMPL, html->put_title(title));
}

TEST_F(StandInBrowser, ViewWindowAndSize) {
    SHANDLE_PTR handle = 0;
    // The reported handle is the view window created in SetUp.
    EXPECT_EQ(S_OK, m_browser->get_HWND(&handle));
    EXPECT_EQ(reinterpret_cast<SHANDLE_PTR>(m_view), handle);
    LONG width = 0, height = 0;
    EXPECT_EQ(S_OK, m_browser->get_Width(&width));
    EXPECT_EQ(S_OK, m_browser->get_Height(&height));
    RECT client;
    // Width and height match the view's client rectangle.
    GetClientRect(m_view, &client);
    EXPECT_EQ(client.right, width);
    EXPECT_EQ(client.bottom, height);

    // Width 0, then height 0: the view stays at its place.
    EXPECT_EQ(S_OK, m_browser->put_Width(0));
    EXPECT_EQ(S_OK, m_browser->put_Height(0));
    RECT rect;
    GetWindowRect(m_view, &rect);
    // The view's screen rectangle is mapped into host client coordinates; the two points are its
    // two corners.
    MapWindowPoints(nullptr, m_host, reinterpret_cast<POINT*>(&rect), 2);
    // The view stays at its creation place (0, 10), and both sizes are now 0.
    EXPECT_EQ(0, rect.left);
    EXPECT_EQ(10, rect.top);
    EXPECT_EQ(0, rect.right - rect.left);
    EXPECT_EQ(0, rect.bottom - rect.top);
    EXPECT_EQ(S_OK, m_browser->get_Width(&width));
    EXPECT_EQ(0, width);

    // The control's IOleObject through the adapter; it has no IQuickActivate.
    CComPtr<IOleObject> ole;
    ASSERT_EQ(S_OK, m_browser->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole)));
    CountingSite site;
    // The control's own IOleObject accepts the site through the adapter and hands the same pointer
    // back.
    EXPECT_EQ(S_OK, ole->SetClientSite(&site));
    CComPtr<IOleClientSite> held;
    EXPECT_EQ(S_OK, ole->GetClientSite(&held));
    EXPECT_EQ(static_cast<IOleClientSite*>(&site), held.p);
    held.Release();
    EXPECT_EQ(S_OK, ole->SetClientSite(nullptr));
    // Clearing the site and releasing the held pointer bring the count back to 1.
    EXPECT_EQ(1, site.refs);
    IQuickActivate* quick = DEADBEEF_PTR(IQuickActivate*);
    // This control has no IQuickActivate, and the adapter offers none.
    EXPECT_EQ(E_NOINTERFACE, m_browser->QueryInterface(IID_IQuickActivate, reinterpret_cast<void**>(&quick)));
}

}  // namespace
