// The document adapters: the operations passed to the control's document at
// their positions, the element collection, frames and parent window read
// through the control, the refused operations, the browser hand-over, and
// the search of an element collection by tag name.
#include "ControlDoubles.h"
#include "DesktopDoubles.h"
#include "StackDoubles.h"
#include "domadapters/BrowserAdapter.h"
#include "domadapters/DocumentAdapters.h"
#include "domadapters/WrapFunctions.h"

#include <functional>
#include <map>

using namespace control_doubles;
using namespace desktop_doubles;

namespace {

constexpr bool kVelmora60 = TargetPlatform::kControlHasDocument3AndElement2;

// The answer of the control operation at `position`: a success code that no
// other operation gives, so that "returned unchanged" can be checked.
constexpr HRESULT AnswerOf(int position) { return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_ITF, position); }

// The control's document: IDispatch, then operations 7 to 43, each recording
// its position and its first argument (a VARIANT passed by value arrives as
// the address of the caller's copy). Late-bound properties come from a table;
// a type information request is unexpected.
class FakeControlDocument : public testing_support::StrictDispatchOf<IDispatch> {
public:
// Each slot is a virtual method declared after the IDispatch table, so its declaration order fixes
// its table position. Adding, removing or reordering a slot shifts every later position that the
// tests expect.
#define SLOT(n) \
    virtual HRESULT STDMETHODCALLTYPE Slot##n(uintptr_t argument) { return Record(n, argument); }
    // The tests drive positions 20 to 43 through the document adapter. Positions that no test
    // calls still need a slot so that the later ones keep their numbers.
    SLOT(7) SLOT(8) SLOT(9) SLOT(10) SLOT(11) SLOT(12) SLOT(13) SLOT(14) SLOT(15) SLOT(16) SLOT(17) SLOT(18)
    SLOT(19) SLOT(20) SLOT(21) SLOT(22) SLOT(23) SLOT(24) SLOT(25) SLOT(26) SLOT(27) SLOT(28) SLOT(29)
    SLOT(30) SLOT(31) SLOT(32) SLOT(33) SLOT(34) SLOT(35) SLOT(36) SLOT(37) SLOT(38) SLOT(39) SLOT(40)
    SLOT(41) SLOT(42) SLOT(43)
#undef SLOT

    LONG refs = 1;
    // Each entry is the position of one call, in call order. It runs parallel to `arguments`, and
    // each test row clears both before it calls.
    std::vector<int> positions;
    std::vector<uintptr_t> arguments;
    // This is a bitwise copy of the caller's VARIANT. It is taken while the call is running, so
    // the recorded address still points at live data. The tests only put VT_I4 colors, and those
    // own nothing.
    VARIANT lastVariant = {};
    // Late-bound properties: name -> answer and value.
    struct Property {
        HRESULT answer;
        CComVariant value;
    };
    // The map is ordered by name, and a property's DISPID is its 1-based place in that order.
    // GetIDsOfNames and Invoke must walk the map the same way. Setting a new property can renumber
    // the later ones, so tests set everything before the adapter reads.
    std::map<std::wstring, Property> properties;
    // The count grows on every GetIDsOfNames call, so a test can tell how often the adapter asked
    // for a name, including names that fail.
    std::map<std::wstring, int> reads;  // name look-ups, known or not

    // The returned code depends only on the position. The forwarding test can therefore check that
    // the adapter passes the control's answer back untouched.
    HRESULT Record(int position, uintptr_t argument) {
        positions.push_back(position);
        arguments.push_back(argument);
        // Only the color setters receive a VARIANT. Every other recorded argument is a pointer or
        // BSTR value, and reading it as a VARIANT would misread memory.
        if (position == 25 || position == 27 || position == 29 || position == 31 || position == 33) {
            lastVariant = *reinterpret_cast<const VARIANT*>(argument);
        }
        return AnswerOf(position);
    }

    // Both control document interfaces come back as the same `this`. The fake therefore serves as
    // the inner object of the document adapter and of the document-3 adapter, and
    // `Identity(inner)` compares equal to `&control`.
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
        *ppv = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(IHtmlViewDocument) ||
            iid == __uuidof(IHtmlViewDocument3)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    // The fake lives on the stack. `refs` starts at 1 for that owner, and nothing ever deletes the
    // object.
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    int typeInfoCountCalls = 0;
    // The call is counted and refused without writing its out value. PartnerPerBuild uses this to
    // see that a late-bound call forwarded by the adapter arrives exactly once and its out value
    // stays as the caller seeded it.
    STDMETHOD(GetTypeInfoCount)(UINT*) override {
        ++typeInfoCountCalls;
        return E_NOTIMPL;
    }
    // Only the first name is looked up. For example, with "all" and "frames" set, "all" gets 1 and
    // "frames" gets 2. An unknown name gets DISPID_UNKNOWN and DISP_E_UNKNOWNNAME, which the
    // parent-window fallback relies on.
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT, LCID, DISPID* ids) override {
        ++reads[names[0]];
        DISPID id = 1;
        for (const auto& entry : properties) {
            if (entry.first == names[0]) {
                *ids = id;
                return S_OK;
            }
            ++id;
        }
        *ids = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    STDMETHOD(Invoke)(DISPID member, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                      UINT*) override {
        // Only property reads are served. A method call or a put finds no member.
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        DISPID id = 1;
        for (const auto& entry : properties) {
            // The post-increment numbers the entries exactly as GetIDsOfNames did, starting at 1.
            if (id++ != member) continue;
            // A failing answer returns before `result` is touched. This lets rows simulate reads
            // that throw or are denied.
            if (FAILED(entry.second.answer)) return entry.second.answer;
            // VariantCopy gives the caller its own reference on a VT_DISPATCH value, which the
            // adapter must later release; the refs checks rely on this. A null result gives S_OK
            // and copies nothing.
            return result ? ::VariantCopy(result, const_cast<VARIANT*>(static_cast<const VARIANT*>(&entry.second.value))) : S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

    // Without an object the value stays VT_EMPTY, which is how the "no object" rows are built.
    // With one, the value holds the object's IDispatch.
    void SetProperty(const wchar_t* name, HRESULT answer, IUnknown* object = nullptr) {
        Property property{answer, CComVariant()};
        if (object) {
            CComQIPtr<IDispatch> dispatch(object);
            property.value = static_cast<IDispatch*>(dispatch);
        }
        // Setting a name again replaces its answer and value.
        properties[name] = property;
    }
};

// `control` is declared first, so it is destroyed last. The adapter in `document` goes first and
// drops its references on the control while the control is still alive.
struct WrappedDocument {
    FakeControlDocument control;
    CComPtr<IHTMLDocument2> document;
    // A failed wrap is recorded, but the test still runs with a null document.
    WrappedDocument() { EXPECT_EQ(S_OK, WrapDocument(&control, &document)); }
};

// ---------------------------------------------------------------------------

TEST(DocumentAdapter, ForwardersReachTheirPositionsWithTheCallersArguments) {
    WrappedDocument w;
    // The BSTR is seeded with the sentinel, so the check after each row can tell that the adapter
    // wrote no out value of its own.
    BSTR text = DEADBEEF_PTR(BSTR);
    BSTR* outText = &text;
    // This is left uninitialised: only its address is compared, never its contents.
    VARIANT colorOut;
    VARIANT* outColor = &colorOut;
    CComBSTR value(L"v");
    // This is a one-element array. Only its pointer is compared, and it is destroyed after the
    // loop.
    SAFEARRAY* texts = ::SafeArrayCreateVector(VT_VARIANT, 0, 1);
    ASSERT_NE(nullptr, texts);
    VARIANT color;
    color.vt = VT_I4;
    color.lVal = 0x123456;

    // This tells the loop how to check the single recorded argument of each row.
    enum Arg { OutText, OutColor, InColor, InText, TextArray, None };
    struct Row {
        const char* name;
        int position;
        Arg arg;
        std::function<HRESULT(IHTMLDocument2*)> call;
    };
    const Row rows[] = {
        {"get_lastModified", 20, OutText, [&](IHTMLDocument2* d) { return d->get_lastModified(outText); }},
        {"get_referrer", 21, OutText, [&](IHTMLDocument2* d) { return d->get_referrer(outText); }},
        {"get_title", 23, OutText, [&](IHTMLDocument2* d) { return d->get_title(outText); }},
        {"get_URL", 24, OutText, [&](IHTMLDocument2* d) { return d->get_URL(outText); }},
        {"put_bgColor", 25, InColor, [&](IHTMLDocument2* d) { return d->put_bgColor(color); }},
        {"get_bgColor", 26, OutColor, [&](IHTMLDocument2* d) { return d->get_bgColor(outColor); }},
        {"put_fgColor", 27, InColor, [&](IHTMLDocument2* d) { return d->put_fgColor(color); }},
        {"get_fgColor", 28, OutColor, [&](IHTMLDocument2* d) { return d->get_fgColor(outColor); }},
        {"put_linkColor", 29, InColor, [&](IHTMLDocument2* d) { return d->put_linkColor(color); }},
        {"get_linkColor", 30, OutColor, [&](IHTMLDocument2* d) { return d->get_linkColor(outColor); }},
        {"put_alinkColor", 31, InColor, [&](IHTMLDocument2* d) { return d->put_alinkColor(color); }},
        {"get_alinkColor", 32, OutColor, [&](IHTMLDocument2* d) { return d->get_alinkColor(outColor); }},
        {"put_vlinkColor", 33, InColor, [&](IHTMLDocument2* d) { return d->put_vlinkColor(color); }},
        {"get_vlinkColor", 34, OutColor, [&](IHTMLDocument2* d) { return d->get_vlinkColor(outColor); }},
        {"put_cookie", 35, InText, [&](IHTMLDocument2* d) { return d->put_cookie(value); }},
        {"get_cookie", 36, OutText, [&](IHTMLDocument2* d) { return d->get_cookie(outText); }},
        {"put_domain", 37, InText, [&](IHTMLDocument2* d) { return d->put_domain(value); }},
        {"get_domain", 38, OutText, [&](IHTMLDocument2* d) { return d->get_domain(outText); }},
        {"close", 40, None, [&](IHTMLDocument2* d) { return d->close(); }},
        {"clear", 41, None, [&](IHTMLDocument2* d) { return d->clear(); }},
        {"write", 42, TextArray, [&](IHTMLDocument2* d) { return d->write(texts); }},
        {"writeln", 43, TextArray, [&](IHTMLDocument2* d) { return d->writeln(texts); }},
        // A null out pointer is passed on as it is: the adapter checks nothing.
        {"get_title(null)", 23, None, [&](IHTMLDocument2* d) { return d->get_title(nullptr); }},
    };
    // Records are cleared per row, so `positions[0]` belongs to this row's call alone.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& row = rows[i];
        w.control.positions.clear();
        w.control.arguments.clear();
        w.control.lastVariant = VARIANT{};
        // The call must return the control's distinct answer, which shows the adapter passes the
        // code through unchanged.
        EXPECT_EQ(AnswerOf(row.position), row.call(w.document)) << "row " << i << " " << row.name;
        // Each forwarded operation must reach the control exactly once.
        ASSERT_EQ(1u, w.control.positions.size()) << "row " << i << " " << row.name;
        EXPECT_EQ(row.position, w.control.positions[0]) << "row " << i << " " << row.name;
        const uintptr_t argument = w.control.arguments[0];
        // Out pointers, the BSTR and the array are compared by address, which shows the adapter
        // hands on the caller's own pointers.
        switch (row.arg) {
        case OutText: EXPECT_EQ(reinterpret_cast<uintptr_t>(outText), argument) << "row " << i; break;
        case OutColor: EXPECT_EQ(reinterpret_cast<uintptr_t>(outColor), argument) << "row " << i; break;
        case InText: EXPECT_EQ(reinterpret_cast<uintptr_t>(value.m_str), argument) << "row " << i; break;
        case TextArray: EXPECT_EQ(reinterpret_cast<uintptr_t>(texts), argument) << "row " << i; break;
        // The recorded address belongs to the by-value copy, not to `color`, so the contents are
        // checked instead.
        case InColor:
            EXPECT_EQ(VT_I4, w.control.lastVariant.vt) << "row " << i;
            EXPECT_EQ(0x123456, w.control.lastVariant.lVal) << "row " << i;
            break;
        case None: break;
        }
        // This also holds for the null out pointer row, where the control receives null and
        // nothing is written.
        EXPECT_EQ(DEADBEEF_PTR(BSTR), text) << "row " << i << ": the adapter writes no out value itself";
    }
    ::SafeArrayDestroy(texts);
}

// Each refused call must return E_NOTIMPL, call no control operation and leave every out value at
// its seed.
TEST(DocumentAdapter, RefusedOperationsTouchNothing) {
    WrappedDocument w;
    CComPtr<IHTMLDocument3> document3;
    // The document-3 adapter is reached from the document adapter, so both adapters of the pair
    // are covered.
    ASSERT_EQ(S_OK, w.document->QueryInterface(IID_IHTMLDocument3, reinterpret_cast<void**>(&document3)));
    IDispatch* dispatch = DEADBEEF_PTR(IDispatch*);
    IHTMLElement* element = DEADBEEF_PTR(IHTMLElement*);
    IHTMLElementCollection* collection = DEADBEEF_PTR(IHTMLElementCollection*);
    IHTMLLocation* location = DEADBEEF_PTR(IHTMLLocation*);
    BSTR text = DEADBEEF_PTR(BSTR);
    VARIANT_BOOL flag = 0x5a5a;
    CComBSTR name(L"x");
    // These calls share `dispatch`, `element`, `collection` and `text`. A write by any one of them
    // would show in the checks after the loop.
    const std::function<HRESULT()> calls[] = {
        [&] { return w.document->get_Script(&dispatch); },
        [&] { return w.document->put_title(name); },
        [&] { return w.document->get_activeElement(&element); },
        [&] { return w.document->get_images(&collection); },
        [&] { return w.document->get_links(&collection); },
        [&] { return w.document->get_forms(&collection); },
        [&] { return w.document->get_scripts(&collection); },
        [&] { return w.document->get_readyState(&text); },
        [&] { return w.document->get_location(&location); },
        [&] { return w.document->put_URL(name); },
        [&] { return w.document->get_charset(&text); },
        [&] { return w.document->toString(&text); },
        [&] { return document3->get_documentElement(&element); },
        [&] { return document3->attachEvent(name, nullptr, &flag); },
        [&] { return document3->getElementById(name, &element); },
        [&] { return document3->getElementsByTagName(name, &collection); },
        [&] { return document3->getElementsByName(name, &collection); },
    };
    for (size_t i = 0; i < sizeof(calls) / sizeof(calls[0]); ++i) {
        EXPECT_EQ(E_NOTIMPL, calls[i]()) << "row " << i;
    }
    // A document-3 adapter made on its own refuses the same.
    CComPtr<IHTMLDocument3> alone;
    // This is wrapped straight from the control document rather than through the document adapter.
    ASSERT_EQ(S_OK, WrapDocument3(&w.control, &alone));
    EXPECT_EQ(E_NOTIMPL, alone->getElementById(name, &element));
    EXPECT_EQ(E_NOTIMPL, alone->get_documentElement(&element));
    // Nothing recorded covers the refused calls and also the two wraps, so wrapping itself calls
    // no numbered control operation.
    EXPECT_TRUE(w.control.positions.empty());
    EXPECT_EQ(DEADBEEF_PTR(IDispatch*), dispatch);
    EXPECT_EQ(DEADBEEF_PTR(IHTMLElement*), element);
    EXPECT_EQ(DEADBEEF_PTR(IHTMLElementCollection*), collection);
    EXPECT_EQ(DEADBEEF_PTR(IHTMLLocation*), location);
    EXPECT_EQ(DEADBEEF_PTR(BSTR), text);
    EXPECT_EQ(0x5a5a, flag);
}

TEST(DocumentAdapter, CollectionsAreReadThroughTheControlAndWrapped) {
    // get_all and get_frames: the property value of the control document,
    // wrapped as a new collection adapter over the control's collection.
    enum Value { Collection, NotACollection, NoObject, ReadFails };
    struct Row {
        const wchar_t* property;
        Value value;
        HRESULT expected;
        bool written;
    };
    // Only a collection gives S_OK. For example, when the read fails with DISP_E_EXCEPTION the
    // caller gets E_NOTIMPL, so the control's failure code is not passed on.
    const Row rows[] = {
        {L"all", Collection, S_OK, true},
        {L"all", NotACollection, E_NOINTERFACE, false},
        {L"all", NoObject, E_POINTER, false},
        {L"all", ReadFails, E_NOTIMPL, false},
        {L"frames", Collection, S_OK, true},
        {L"frames", NotACollection, E_NOINTERFACE, false},
        {L"frames", NoObject, E_POINTER, false},
        {L"frames", ReadFails, E_NOTIMPL, false},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& row = rows[i];
        // The fakes outlive the inner block, so their refs can be checked after the adapters and
        // the document are gone.
        FakeControlObject collection;
        collection.answers = {__uuidof(IHtmlViewCollection), __uuidof(IControlOnly)};
        FakeControlObject other;
        {
            WrappedDocument w;
            switch (row.value) {
            case Collection: w.control.SetProperty(row.property, S_OK, collection.Unknown()); break;
            case NotACollection: w.control.SetProperty(row.property, S_OK, other.Unknown()); break;
            case NoObject: w.control.SetProperty(row.property, S_OK); break;
            case ReadFails: w.control.SetProperty(row.property, DISP_E_EXCEPTION); break;
            }
            IUnknown* out = DEADBEEF_PTR(IUnknown*);
            HRESULT hr;
            // `row.property` is a pointer, so it is compared as a string.
            if (row.property == std::wstring(L"all")) {
                hr = w.document->get_all(reinterpret_cast<IHTMLElementCollection**>(&out));
            } else {
                hr = w.document->get_frames(reinterpret_cast<IHTMLFramesCollection2**>(&out));
            }
            EXPECT_EQ(row.expected, hr) << "row " << i;
            // Exactly one name look-up per call, whatever the outcome.
            EXPECT_EQ(1, w.control.reads[row.property]) << "row " << i;
            if (!row.written) {
                EXPECT_EQ(DEADBEEF_PTR(IUnknown*), out) << "row " << i;
                continue;
            }
            CComPtr<IUnknown> adapter;
            // Attach takes over the out reference without adding one, so the CComPtr's release
            // balances it.
            adapter.Attach(out);
            CComPtr<IUnknown> control;
            // Only the control's collection answers IControlOnly, so S_OK shows that the adapter
            // passes unknown interface requests to the object it wraps.
            EXPECT_EQ(S_OK, adapter->QueryInterface(__uuidof(IControlOnly), reinterpret_cast<void**>(&control)))
                << "row " << i << ": the blind entry reaches the control's collection";
            EXPECT_EQ(collection.Unknown(), Identity(control)) << "row " << i;
            // The adapter is a separate object from the collection it wraps.
            EXPECT_NE(collection.Unknown(), Identity(adapter)) << "row " << i;
        }
        // Back at 1 means the property copy, the adapter and the document have all dropped their
        // references on the collection.
        EXPECT_EQ(1, collection.refs) << "row " << i;
        EXPECT_EQ(1, other.refs) << "row " << i;
    }
}

TEST(DocumentAdapter, ParentWindowIsWrappedOnceAndKept) {
    // "parentWindow", else "window" when the first read fails with an
    // unknown name or an exception.
    struct Row {
        HRESULT parentWindow;  // answer of the "parentWindow" read (S_OK: holds the window)
        HRESULT window;        // answer of the "window" read; 1: no such property
        HRESULT expected;
    };
    // This marker is never set as an answer. Rows holding it skip SetProperty, so that name's
    // look-up fails with DISP_E_UNKNOWNNAME.
    constexpr HRESULT kAbsent = 1;
    // Traces: in row 1, "parentWindow" is unknown and "window" holds the object, giving S_OK. In
    // row 5, "parentWindow" is unknown and "window" is denied, so E_ACCESSDENIED comes back. In
    // row 6, a denied "parentWindow" is returned without trying "window". With both names gone,
    // the answer is E_NOINTERFACE.
    const Row rows[] = {
        {S_OK, kAbsent, S_OK},
        {kAbsent, S_OK, S_OK},
        {DISP_E_EXCEPTION, S_OK, S_OK},
        {kAbsent, kAbsent, E_NOINTERFACE},
        {DISP_E_EXCEPTION, DISP_E_EXCEPTION, E_NOINTERFACE},
        {kAbsent, E_ACCESSDENIED, E_ACCESSDENIED},
        {E_ACCESSDENIED, S_OK, E_ACCESSDENIED},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& row = rows[i];
        // The window fake answers only the control's window interface.
        FakeControlObject window;
        window.answers = {__uuidof(IHtmlViewWindow)};
        {
            WrappedDocument w;
            // Failing answers carry no object; only an S_OK read holds the window.
            if (row.parentWindow != kAbsent) {
                w.control.SetProperty(L"parentWindow", row.parentWindow,
                                      row.parentWindow == S_OK ? window.Unknown() : nullptr);
            }
            if (row.window != kAbsent) {
                w.control.SetProperty(L"window", row.window, row.window == S_OK ? window.Unknown() : nullptr);
            }
            IHTMLWindow2* first = DEADBEEF_PTR(IHTMLWindow2*);
            EXPECT_EQ(row.expected, w.document->get_parentWindow(&first)) << "row " << i;
            // On failure the out value keeps its seed.
            if (FAILED(row.expected)) {
                EXPECT_EQ(DEADBEEF_PTR(IHTMLWindow2*), first) << "row " << i;
                // Nothing was cached: the next call asks the control again.
                const int readsBefore = w.control.reads[L"parentWindow"] + w.control.reads[L"window"];
                IHTMLWindow2* again = DEADBEEF_PTR(IHTMLWindow2*);
                EXPECT_EQ(row.expected, w.document->get_parentWindow(&again)) << "row " << i;
                EXPECT_GT(w.control.reads[L"parentWindow"] + w.control.reads[L"window"], readsBefore) << "row " << i;
                continue;
            }
            CComPtr<IHTMLWindow2> held;
            held.Attach(first);
            // This totals both names, so a cached answer shows as no new reads whichever name gave
            // the window.
            const int reads = w.control.reads[L"parentWindow"] + w.control.reads[L"window"];
            CComPtr<IHTMLWindow2> second;
            EXPECT_EQ(S_OK, w.document->get_parentWindow(&second)) << "row " << i;
            // The second call returns the same adapter with a new reference. `held` and `second`
            // each own one reference.
            EXPECT_EQ(held.p, second.p) << "row " << i << ": the same window adapter";
            EXPECT_EQ(reads, w.control.reads[L"parentWindow"] + w.control.reads[L"window"])
                << "row " << i << ": the control is asked once";
        }
        EXPECT_EQ(1, window.refs) << "row " << i;
    }
}

// A null out pointer is refused, but the window read before the refusal is still cached.
TEST(DocumentAdapter, ParentWindowWithoutOutPointerKeepsTheWindowForTheNextCall) {
    FakeControlObject window;
    window.answers = {__uuidof(IHtmlViewWindow)};
    {
        WrappedDocument w;
        w.control.SetProperty(L"parentWindow", S_OK, window.Unknown());
        // This call reads "parentWindow" once and refuses only the hand-back.
        EXPECT_EQ(E_POINTER, w.document->get_parentWindow(nullptr));
        CComPtr<IHTMLWindow2> out;
        EXPECT_EQ(S_OK, w.document->get_parentWindow(&out));
        EXPECT_NE(nullptr, out.p);
        // One read across both calls: the second call used the adapter kept by the first.
        EXPECT_EQ(1, w.control.reads[L"parentWindow"]);
    }
    EXPECT_EQ(1, window.refs);
}

// A browser that counts its references.
class CountingBrowser : public DesktopDouble<CWebBrowser2Stubs, IWebBrowser2> {};

// The adapter holds one reference on the attached browser. It swaps that reference when another
// browser is attached and drops it when null is passed.
TEST(DocumentAdapter, AttachBrowserKeepsOneReference) {
    CountingBrowser first, second;
    {
        WrappedDocument w;
        CDocumentAdapter* adapter = CDocumentAdapter::FromDocument(w.document);
        ASSERT_NE(nullptr, adapter);
        // Null is refused with E_NOINTERFACE while nothing is attached.
        EXPECT_EQ(E_NOINTERFACE, AttachBrowserToDocument(w.document, nullptr));
        EXPECT_EQ(nullptr, adapter->AttachedBrowser());

        // Attaching adds one reference, taking refs from 1 to 2.
        EXPECT_EQ(S_OK, AttachBrowserToDocument(w.document, &first));
        EXPECT_EQ(2, first.refs);
        EXPECT_EQ(S_OK, AttachBrowserToDocument(w.document, &first));
        EXPECT_EQ(2, first.refs) << "the same browser again changes nothing";
        EXPECT_EQ(S_OK, AttachBrowserToDocument(w.document, &second));
        // Switching browsers released `first` back to 1 and took a reference on `second`.
        EXPECT_EQ(1, first.refs);
        EXPECT_EQ(2, second.refs);
        EXPECT_EQ(static_cast<IWebBrowser2*>(&second), adapter->AttachedBrowser());
        // Null is refused again, yet the held browser is released and detached, bringing refs back
        // to 1.
        EXPECT_EQ(E_NOINTERFACE, AttachBrowserToDocument(w.document, nullptr));
        EXPECT_EQ(1, second.refs);
        EXPECT_EQ(S_OK, AttachBrowserToDocument(w.document, &second));
    }
    // Re-attaching raised refs to 2, and destroying the adapter dropped it back.
    EXPECT_EQ(1, second.refs) << "released with the adapter";
}

// Only a document adapter accepts a browser. Any other document, or null, gives E_INVALIDARG and
// takes no reference.
TEST(DocumentAdapter, AttachBrowserRefusesWhatIsNoDocumentAdapter) {
    CountingBrowser browser;
    FakeHtmlDocument notAnAdapter;
    EXPECT_EQ(E_INVALIDARG, AttachBrowserToDocument(&notAnAdapter, &browser));
    EXPECT_EQ(E_INVALIDARG, AttachBrowserToDocument(nullptr, &browser));
    EXPECT_EQ(1, browser.refs);
    // FromDocument finds no adapter behind a foreign document.
    EXPECT_EQ(nullptr, CDocumentAdapter::FromDocument(&notAnAdapter));
}

TEST(DocumentAdapter, PartnerPerBuild) {
    // Velmora60: the document-3 adapter wraps the control's second
    // interface; elsewhere it wraps the document adapter itself.
    WrappedDocument w;
    CComPtr<IHTMLDocument3> document3;
    ASSERT_EQ(S_OK, w.document->QueryInterface(IID_IHTMLDocument3, reinterpret_cast<void**>(&document3)));
    CComPtr<IUnknown> inner;
    // The control's interface is answered through the document-3 adapter in both builds, because
    // the request reaches the control either directly or through the document adapter.
    HRESULT hr = document3->QueryInterface(__uuidof(IHtmlViewDocument3), reinterpret_cast<void**>(&inner));
    EXPECT_EQ(S_OK, hr) << "blind to the control either way";
    EXPECT_EQ(static_cast<IUnknown*>(&w.control), Identity(inner));
    // The static casts must follow the adapter's exact base path, from interface to stubs to
    // adapter class.
    auto* adapter3 = static_cast<CDocument3Adapter*>(static_cast<CHtmlDocument3Stubs*>(document3.p));
    const void* innerObject = adapter3->InnerInterfacePointer();
    if (kVelmora60) {
        EXPECT_EQ(static_cast<const void*>(static_cast<IDispatch*>(&w.control)), innerObject);
    } else {
        EXPECT_EQ(static_cast<const void*>(static_cast<IDispatch*>(w.document.p)), innerObject)
            << "the document adapter itself";
    }
    // Late-bound calls reach the control either way (through the document
    // adapter where it is the inner object).
    UINT count = 0x5a5a;
    // The E_NOTIMPL here is the control's own answer, passed back through the adapter.
    EXPECT_EQ(E_NOTIMPL, document3->GetTypeInfoCount(&count));
    EXPECT_EQ(1, w.control.typeInfoCountCalls);
    EXPECT_EQ(0x5a5au, count);
}

// ---------------------------------------------------------------------------
// Search by tag name (the body search of get_body, the head search of the
// settings in a page's head).

TEST(FindElementByTagName, Cases) {
    // Kinds up to BodyUpper index `tags` by their enum value, so this order must match that array.
    // The later kinds describe entries that are broken in one way each.
    enum Kind { Html, Head, Title, Body, BodyUpper, NoObject, NotAnElement, TagFails, NullTag, ItemFails };
    struct Row {
        std::vector<Kind> items;
        TagNameFailure onTagNameFailure;
        HRESULT lengthAnswer;
        HRESULT expected;
        int foundAt;  // index of the expected element, -1 none
    };
    // Traces: the "BODY" row shows that the tag comparison ignores case. An empty list or a list
    // with no match gives S_FALSE. A tag-name failure ends the search with its code under
    // EndsSearch and is skipped under PassesOver. An item failure ends the search even under
    // PassesOver. A length failure is returned as it is. With two bodies, the first one wins.
    const Row rows[] = {
        {{Html, Head, Title, Body}, TagNameFailure::EndsSearch, S_OK, S_OK, 3},
        {{Html, BodyUpper}, TagNameFailure::EndsSearch, S_OK, S_OK, 1},
        {{Html, Head, Title}, TagNameFailure::EndsSearch, S_OK, S_FALSE, -1},
        {{}, TagNameFailure::EndsSearch, S_OK, S_FALSE, -1},
        {{Html, TagFails, Body}, TagNameFailure::EndsSearch, S_OK, E_ACCESSDENIED, -1},
        {{Html, TagFails, Body}, TagNameFailure::PassesOver, S_OK, S_OK, 2},
        {{NoObject, NotAnElement, NullTag, Body}, TagNameFailure::EndsSearch, S_OK, S_OK, 3},
        {{Html, ItemFails, Body}, TagNameFailure::PassesOver, S_OK, E_UNEXPECTED, -1},
        {{Body}, TagNameFailure::EndsSearch, E_OUTOFMEMORY, E_OUTOFMEMORY, -1},
        {{Body, Body}, TagNameFailure::EndsSearch, S_OK, S_OK, 0},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const Row& row = rows[i];
        std::vector<std::unique_ptr<FakeElement>> elements;
        FakeElementCollection all;
        all.lengthAnswer = row.lengthAnswer;
        for (Kind kind : row.items) {
            const wchar_t* tags[] = {L"html", L"head", L"title", L"body", L"BODY"};
            FakeElement* element = nullptr;
            // This relies on the enum order: Html to BodyUpper are the plain elements.
            if (kind <= BodyUpper) {
                element = new FakeElement(tags[kind]);
            } else if (kind == NotAnElement || kind == TagFails || kind == NullTag || kind == ItemFails) {
                element = new FakeElement(L"body");
                // NotAnElement is a body that does not answer the element's primary interface, and
                // it must be skipped.
                element->answersPrimary = kind != NotAnElement;
                if (kind == TagFails) element->tagNameAnswer = E_ACCESSDENIED;
                if (kind == NullTag) element->tagNameNull = true;
            }
            if (element) elements.emplace_back(element);
            // NoObject adds a null entry, and an ItemFails entry makes its item call fail with
            // E_UNEXPECTED.
            all.Add(element ? element->Dispatch() : nullptr, kind == ItemFails ? E_UNEXPECTED : S_OK);
        }
        CComPtr<IHTMLElement> found;
        // The found element is stored in `found`, and its reference is released before the refs
        // checks.
        EXPECT_EQ(row.expected, FindElementByTagName(&all, L"body", row.onTagNameFailure, found, WrapDesktopElement))
            << "row " << i;
        if (row.foundAt >= 0) {
            ASSERT_NE(nullptr, found.p) << "row " << i;
            EXPECT_EQ(static_cast<IDispatch*>(found.p), all.entries[row.foundAt].object) << "row " << i;
            // No entry after the match may have been asked for. For example, with a match at 0 and
            // one item call made, entry 1 has k = 1 > 0.
            for (size_t k = row.foundAt + 1; k < all.entries.size(); ++k) {
                EXPECT_GT(k, all.names.size() - 1) << "row " << i << ": the search stops at the match";
            }
        } else {
            EXPECT_EQ(nullptr, found.p) << "row " << i;
        }
        // Each item call passes the index twice as VT_I4, as the name and as the index. For
        // example, call 2 passes (2, 2).
        for (size_t k = 0; k < all.indexes.size(); ++k) {
            EXPECT_EQ(VT_I4, all.names[k].vt) << "row " << i;
            EXPECT_EQ(VT_I4, all.indexes[k].vt) << "row " << i;
            EXPECT_EQ(static_cast<LONG>(k), all.names[k].lVal) << "row " << i << ": the index is also the name";
            EXPECT_EQ(static_cast<LONG>(k), all.indexes[k].lVal) << "row " << i;
        }
        // The reference is released first, so each fake must be back at exactly its owner's
        // reference.
        found.Release();
        for (size_t k = 0; k < elements.size(); ++k) EXPECT_EQ(1, elements[k]->refs) << "row " << i << " item " << k;
    }
}

}  // namespace
