// The window adapter (timers, frame count, script execution, event slot) and
// the event object: on pages loaded in the control stand-in, and over doubles
// for the positions of each layout and the script engine's answers.
#include "ControlDoubles.h"
#include "LoadedPage.h"
#include "SlotDouble.h"
#include "StackDoubles.h"
#include "domadapters/ElementAdapters.h"
#include "domadapters/WindowAdapter.h"
#include "domadapters/WrapFunctions.h"

#include <activscp.h>

#include <string>

using control_doubles::FakeControlObject;
using control_doubles::Identity;
using loaded_page::LoadedPageTest;
using slot_double::SlotCall;
using slot_double::SlotDouble;

namespace {

// The table positions at which the window adapter is expected to call the control for the frame
// count, clearTimeout and setTimeout; only setTimeout's position depends on the layout that
// kLegacy selects.
constexpr bool kLegacy = TargetPlatform::kLegacyControlLayout;
constexpr int kLength = 26;
constexpr int kClearTimeout = 30;
constexpr int kSetTimeout = kLegacy ? 42 : 48;

// An element event sink as the dialog host makes one: around the event it
// makes the element current in the window's event slot and reads the event's
// source element back through the window. Counted and strict: only Invoke
// is expected.
class SlotEventSink : public testing_support::StackDispatch<IDispatch> {
public:
    // Both pointers are held raw, without references, so the window and the element must outlive
    // the sink; the test keeps them in CComPtrs for its whole run.
    SlotEventSink(IHTMLWindow2* window, IHTMLElement* element) : m_window(window), m_element(element) {}
    std::vector<IUnknown*> sources;  // identities seen, no reference kept
    std::vector<HRESULT> results;

    // The steps run in a fixed order: fill the slot, read the event, read its source, record the
    // source's identity, then empty the slot. Each HRESULT goes into `results` so the test can
    // check every step. A window without the slot returns E_NOINTERFACE before anything is
    // recorded, which leaves `sources` short.
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        CComQIPtr<IWindowEventSlot> slot(m_window);
        if (!slot) return E_NOINTERFACE;
        results.push_back(slot->SetCurrentEvent(m_element));
        CComPtr<IHTMLEventObj> event;
        results.push_back(m_window->get_event(&event));
        CComPtr<IHTMLElement> source;
        // Without an event object no source is read, but `source` is still recorded (as null), so
        // `sources` gets one entry per Invoke that reached this point.
        if (event) results.push_back(event->get_srcElement(&source));
        sources.push_back(Identity(source));
        results.push_back(slot->ClearCurrentEvent());
        return S_OK;
    }

private:
    IHTMLWindow2* m_window;
    IHTMLElement* m_element;
};

}  // namespace

class WindowAdapterOnAPage : public LoadedPageTest {
protected:
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
    // return void. On failure the result is null, and each caller asserts against that.
    CComPtr<IHTMLWindow2> Window() {
        CComPtr<IHTMLWindow2> window;
        CComPtr<IDispatch> control = ControlWindow();
        EXPECT_NE(control, nullptr);
        if (control) {
            EXPECT_EQ(S_OK, WrapWindow(control, &window));
        }
        return window;
    }
};

// Page script keeps `hits` across rows, so the alert suffix counts successful runs: 1, 2, 3. The
// row that does not compile adds nothing. The throwing row sets hits to 10 before it throws, but
// it raises no alert.
TEST_F(WindowAdapterOnAPage, ExecScriptRunsPageScriptWithTheWindowAsThis) {
    Load(L"<html><head><script>var hits = 0; function note(v) { hits++; alert(v + ':' + hits); }</script></head>"
         L"<body><p id=a>a</p></body></html>");
    CComPtr<IHTMLWindow2> window = Window();
    ASSERT_NE(window, nullptr);

    // The page's own script, run with the window's members reachable through
    // `this` (that `this` is the control's window itself is shown over a
    // double below: inside this engine the window and its global object
    // look alike).
    // A script error comes back as the engine gives it: the page's engine
    // reports the error to its site and answers SCRIPT_E_REPORTED, both for
    // code that does not compile and for code that throws.
    struct Row {
        const wchar_t* code;
        const wchar_t* language;
        const wchar_t* alert;  // null: none
        HRESULT expected;
    } rows[] = {
        {L"note(typeof this.length + ',' + this.length)", L"JScript", L"number,0:1", S_OK},
        {L"note(this.hits + ',' + typeof this.alert)", L"VBScript", L"1,unknown:2", S_OK},
        {L"note(this.document === document)", nullptr, L"true:3", S_OK},
        {L"note('a', ", L"JScript", nullptr, static_cast<HRESULT>(SCRIPT_E_REPORTED)},
        {L"hits = 10; throw new Error('thrown')", L"JScript", nullptr, static_cast<HRESULT>(SCRIPT_E_REPORTED)},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // The result starts as a string so the test can see execScript leave it VT_EMPTY on every
        // row, whether the row succeeds or fails.
        CComVariant result(L"held before");
        const HRESULT hr = window->execScript(CComBSTR(rows[i].code), CComBSTR(rows[i].language), &result);
        EXPECT_EQ(rows[i].expected, hr) << "row " << i;
        EXPECT_EQ(VT_EMPTY, result.vt) << "row " << i;
        // Alerts are read and then cleared after each row, so each row's count starts from zero.
        // The third row's null language still runs its code.
        auto alerts = Alerts();
        EXPECT_EQ(rows[i].alert ? 1u : 0u, alerts.size()) << "row " << i << ": runs once, or not at all";
        if (rows[i].alert && !alerts.empty()) {
            EXPECT_EQ(std::wstring(rows[i].alert), alerts[0]) << "row " << i;
        }
        ClearRecords();
    }
    // The code that did not compile ran nothing; the one that threw ran up to its throw.
    CComVariant hits = Get(ControlWindow(), L"hits");
    EXPECT_EQ(VT_I4, hits.vt);
    EXPECT_EQ(10, hits.lVal);

    // A null language and a null result give E_POINTER, and the empty alert list shows the code
    // was never run.
    EXPECT_EQ(E_POINTER, window->execScript(CComBSTR(L"note('never')"), nullptr, nullptr));
    EXPECT_TRUE(Alerts().empty());
}

// The fixture's pages resolve a relative script address against a base that
// needs no name lookup and where nothing listens: the fetch fails at once, the
// page goes on with its next script, and a load never waits on a resolver.
TEST_F(WindowAdapterOnAPage, RelativeScriptAddressFailsAtOnce) {
    // Each of the three rounds loads the page afresh and must finish under 3000 ms. Subtracting
    // GetTickCount values as unsigned DWORDs stays correct even if the counter wraps between the
    // two reads.
    for (int round = 0; round < 3; ++round) {
        const DWORD start = ::GetTickCount();
        Load(L"<html><head><script src=\"absent.js\"></script><script>var after = 7;</script></head>"
             L"<body><p id=a>a</p></body></html>");
        const DWORD took = ::GetTickCount() - start;
        EXPECT_LT(took, 3000u) << "round " << round;
        // `after` is set only by the second script, so VT_I4 holding 7 proves the load went on
        // past the failed fetch.
        CComVariant after = Get(ControlWindow(), L"after");
        EXPECT_EQ(VT_I4, after.vt) << "round " << round << ": the script after the missing one ran";
        EXPECT_EQ(7, after.lVal) << "round " << round;
    }
}

TEST_F(WindowAdapterOnAPage, TimersAndFrameCount) {
    Load(L"<html><body><p id=a>a</p></body></html>");
    CComPtr<IHTMLWindow2> window = Window();
    ASSERT_NE(window, nullptr);
    // Starting at -1 means a call that left the value untouched would fail the check against 0.
    LONG frames = -1;
    EXPECT_EQ(S_OK, window->get_length(&frames));
    EXPECT_EQ(0, frames) << "the control's count: its pages have no frames";
    EXPECT_EQ(E_POINTER, window->get_length(nullptr));

    CComVariant language(L"JScript");
    LONG kept = 0, cleared = 0;
    // Both timers have zero delay; their ids must be nonzero and distinct, and the second is
    // cleared before any message is pumped.
    EXPECT_EQ(S_OK, window->setTimeout(CComBSTR(L"alert('kept')"), 0, &language, &kept));
    EXPECT_EQ(S_OK, window->setTimeout(CComBSTR(L"alert('cleared')"), 0, &language, &cleared));
    EXPECT_NE(0, kept);
    EXPECT_NE(kept, cleared);
    EXPECT_EQ(S_OK, window->clearTimeout(cleared));
    // Pumping stops at the first alert or after 5 s. The extra 200 ms, with a predicate that never
    // holds, gives a late 'cleared' alert time to appear.
    EXPECT_TRUE(PumpUntil([this] { return !Alerts().empty(); }, 5000));
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(std::vector<std::wstring>{L"kept"}, Alerts());
}

TEST_F(WindowAdapterOnAPage, EventSlotAroundElementEvents) {
    Load(L"<html><body><p id=a>a</p><p id=b>b</p></body></html>");
    CComPtr<IHTMLWindow2> window = Window();
    ASSERT_NE(window, nullptr);
    CComPtr<IHTMLElement> a, b;
    ASSERT_EQ(S_OK, WrapElement(ControlElement(L"a"), &a));
    ASSERT_EQ(S_OK, WrapElement(ControlElement(L"b"), &b));
    CComQIPtr<IWindowEventSlot> slot(window);
    ASSERT_NE(slot, nullptr);

    // The marker is preset to a non-null value so the test can tell that get_event really writes
    // null when it answers S_FALSE.
    IHTMLEventObj* marker = DEADBEEF_PTR(IHTMLEventObj*);
    EXPECT_EQ(S_FALSE, window->get_event(&marker)) << "before any event";
    EXPECT_EQ(nullptr, marker);
    // A null out-pointer here gives E_INVALIDARG, unlike the E_POINTER that the other null checks
    // in this file expect.
    EXPECT_EQ(E_INVALIDARG, window->get_event(nullptr));
    EXPECT_EQ(S_OK, slot->ClearCurrentEvent()) << "an empty slot";

    // An event inside another keeps the outer event's object and source.
    EXPECT_EQ(S_OK, slot->SetCurrentEvent(a));
    CComPtr<IHTMLEventObj> outer;
    ASSERT_EQ(S_OK, window->get_event(&outer));
    // A second SetCurrentEvent while one is current does not replace it: get_event returns the
    // same object, whose source is still a.
    EXPECT_EQ(S_OK, slot->SetCurrentEvent(b));
    CComPtr<IHTMLEventObj> inner;
    ASSERT_EQ(S_OK, window->get_event(&inner));
    EXPECT_EQ(outer.p, inner.p);
    CComPtr<IHTMLElement> source;
    EXPECT_EQ(S_OK, inner->get_srcElement(&source));
    EXPECT_EQ(Identity(a), Identity(source));
    // Two sets need only one clear, so the slot is not a counted stack.
    EXPECT_EQ(S_OK, slot->ClearCurrentEvent());
    marker = DEADBEEF_PTR(IHTMLEventObj*);
    EXPECT_EQ(S_FALSE, window->get_event(&marker)) << "one clear empties the slot";
    EXPECT_EQ(nullptr, marker);
    // Released first because ATL's CComPtr operator& asserts that the pointer is null.
    source.Release();
    EXPECT_EQ(S_OK, outer->get_srcElement(&source)) << "a held event object keeps its source";
    EXPECT_EQ(Identity(a), Identity(source));

    // Through the control's own event of element b.
    SlotEventSink sink(window, b);
    CComQIPtr<IConnectionPointContainer> container(ControlElement(L"b"));
    ASSERT_NE(container, nullptr);
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(S_OK, container->FindConnectionPoint(IID_IDispatch, &point));
    DWORD cookie = 0;
    ASSERT_EQ(S_OK, point->Advise(&sink, &cookie));
    EXPECT_EQ(S_OK, FireEvent(L"b", -600));
    EXPECT_EQ(S_OK, FireEvent(L"b", -601));
    EXPECT_EQ(S_OK, point->Unadvise(cookie));
    EXPECT_EQ((std::vector<IUnknown*>{Identity(b), Identity(b)}), sink.sources);
    for (size_t i = 0; i < sink.results.size(); ++i) EXPECT_EQ(S_OK, sink.results[i]) << "step " << i;
    // Empty again after the events, because each Invoke cleared the slot it filled.
    EXPECT_EQ(S_FALSE, window->get_event(&marker));
    // A count back at 1 shows that Unadvise released every reference Advise took.
    EXPECT_EQ(1, sink.refs);
}

TEST_F(WindowAdapterOnAPage, EventSlotRefusesWhatIsNoElement) {
    Load(L"<html><body><p id=a>a</p></body></html>");
    CComPtr<IHTMLWindow2> window = Window();
    ASSERT_NE(window, nullptr);
    CComQIPtr<IWindowEventSlot> slot(window);
    ASSERT_NE(slot, nullptr);
    FakeControlObject notAnElement;
    // The reinterpret_cast presents an object that is not an element as an IHTMLElement pointer.
    // SetCurrentEvent must query it and refuse with E_NOINTERFACE. The slot stays empty, and refs
    // at 1 shows no reference was kept.
    EXPECT_EQ(E_NOINTERFACE, slot->SetCurrentEvent(reinterpret_cast<IHTMLElement*>(notAnElement.Unknown())));
    EXPECT_EQ(E_POINTER, slot->SetCurrentEvent(nullptr));
    IHTMLEventObj* marker = DEADBEEF_PTR(IHTMLEventObj*);
    EXPECT_EQ(S_FALSE, window->get_event(&marker));
    EXPECT_EQ(nullptr, marker);
    EXPECT_EQ(1, notAnElement.refs);
}

// ---------------------------------------------------------------------------
// Over doubles.

TEST(WindowAdapterPositions, TimersAndLengthOfThisLayout) {
    // Answering IHtmlViewWindow lets CreateDomAdapter accept the double as a window, and every
    // later call on it lands in onSlot. `frame` is the item later given to AddItem.
    SlotDouble control;
    control.answers = {__uuidof(IHtmlViewWindow)};
    FakeControlObject frame;
    {
        CComPtr<IHTMLWindow2> window;
        CWindowAdapter* adapter = nullptr;
        // The call returns both the interface and the adapter's class pointer, so AddItem can be
        // reached directly. Only `window` owns a reference, and it is released at the end of the
        // enclosing block, before the refs checks.
        ASSERT_EQ(S_OK, CreateDomAdapter<CWindowAdapter>(control.Unknown(), &window.p, &adapter));
        HRESULT answer = S_OK;
        // `expression` receives a plain struct copy of the VARIANT whose address arrives in
        // args[0]. It therefore holds the caller's BSTR pointer and is never cleared here.
        VARIANT expression;
        control.onSlot = [&](const SlotCall& call) {
            if (call.position == kSetTimeout) expression = *reinterpret_cast<VARIANT*>(call.args[0]);
            return answer;
        };
        CComBSTR code(L"tick()");
        CComVariant language(L"JScript");
        LONG timer = 0;
        // Each of S_OK, S_FALSE and a failure code must come back unchanged from all three calls,
        // so the adapter hands on the control's answer as it is.
        for (HRESULT a : {S_OK, S_FALSE, static_cast<HRESULT>(0x80041234)}) {
            answer = a;
            control.calls.clear();
            EXPECT_EQ(a, window->setTimeout(code, 250, &language, &timer)) << std::hex << a;
            EXPECT_EQ(a, window->clearTimeout(77)) << std::hex << a;
            EXPECT_EQ(a, window->get_length(&timer)) << std::hex << a;
            // ASSERT rather than EXPECT, because the indexing below needs exactly three recorded
            // calls.
            ASSERT_EQ((std::vector<int>{kSetTimeout, kClearTimeout, kLength}), control.Positions());
            const SlotCall& set = control.calls[0];
            EXPECT_EQ(VT_BSTR, expression.vt);
            // Comparing BSTR pointers shows the adapter places the caller's own string in the
            // VARIANT. args[1] to args[3] are the delay, the language VARIANT's address and the
            // timer id's address.
            EXPECT_EQ(code.m_str, expression.bstrVal) << "the caller's string, not a copy";
            EXPECT_EQ(250u, static_cast<ULONG>(set.args[1]));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(&language), set.args[2]);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(&timer), set.args[3]);
            EXPECT_EQ(77u, static_cast<ULONG>(control.calls[1].args[0]));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(&timer), control.calls[2].args[0]);
        }
        control.calls.clear();
        // The null check comes before any forwarding. After AddItem, get_length reports the
        // adapter's own list (1 item) instead of calling the control, and `calls` stays empty.
        EXPECT_EQ(E_POINTER, window->get_length(nullptr));
        EXPECT_EQ(E_INVALIDARG, adapter->AddItem(nullptr));
        EXPECT_EQ(S_OK, adapter->AddItem(&frame));
        LONG count = 0;
        EXPECT_EQ(S_OK, window->get_length(&count));
        EXPECT_EQ(1, count);
        EXPECT_TRUE(control.calls.empty()) << "the list's count, without the control";

        // Operations not provided leave their arguments alone.
        VARIANT index, result;
        // Every out-parameter is preset so the test can see that the E_NOTIMPL operations leave it
        // untouched and never reach the control.
        index.vt = VT_I4;
        index.lVal = 0;
        result.vt = VT_I4;
        result.lVal = 5;
        EXPECT_EQ(E_NOTIMPL, window->item(&index, &result));
        EXPECT_EQ(VT_I4, result.vt);
        IHTMLDocument2* document = DEADBEEF_PTR(IHTMLDocument2*);
        EXPECT_EQ(E_NOTIMPL, window->get_document(&document));
        EXPECT_EQ(DEADBEEF_PTR(IHTMLDocument2*), document);
        EXPECT_EQ(E_NOTIMPL, window->alert(CComBSTR(L"x")));
        EXPECT_TRUE(control.calls.empty());
    }
    // Once the block has ended, both counts are back at 1: the adapter released the control and
    // the frame.
    EXPECT_EQ(1, control.refs);
    EXPECT_EQ(1, frame.refs);
}

namespace {

// A control window whose "Function" constructor answers what the test says.
class ScriptWindowDouble : public FakeControlObject {
public:
    // "Function" maps to DISPID 88, and InvokeEx honours that id only with exactly
    // DISPATCH_CONSTRUCT; anything else is DISP_E_MEMBERNOTFOUND.
    ScriptWindowDouble() {
        answers = {__uuidof(IHtmlViewWindow)};
        names[L"Function"] = 88;
    }
    FakeControlObject function;
    HRESULT constructAnswer = S_OK;
    CComVariant constructed;  // what the constructor returns (when it succeeds)
    std::vector<DWORD> dispIdFlags;
    int constructs = 0;
    LCID constructLcid = 0;
    // Kept only to compare pointers. The text is copied into constructText during the call, while
    // the string is still alive.
    BSTR constructSource = nullptr;  // the string passed (no reference)
    std::wstring constructText;
    UINT constructArgs = 0, constructNamed = 0;

    STDMETHOD(GetDispID)(BSTR name, DWORD flags, DISPID* id) override {
        dispIdFlags.push_back(flags);
        return FakeControlObject::GetDispID(name, flags, id);
    }
    STDMETHOD(InvokeEx)(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                        IServiceProvider*) override {
        if (id != 88 || flags != DISPATCH_CONSTRUCT) return DISP_E_MEMBERNOTFOUND;
        ++constructs;
        constructLcid = lcid;
        constructArgs = params->cArgs;
        constructNamed = params->cNamedArgs;
        // The source is recorded only for a single BSTR argument; other shapes leave the previous
        // values in place.
        if (params->cArgs == 1 && params->rgvarg[0].vt == VT_BSTR) {
            constructSource = params->rgvarg[0].bstrVal;
            constructText = Text(constructSource);
        }
        // A failing answer returns before `result` is written. Otherwise VariantCopy hands the
        // caller its own copy of `constructed`.
        if (FAILED(constructAnswer)) return constructAnswer;
        return VariantCopy(result, &constructed);
    }

private:
    // SysStringLen keeps any embedded nulls, and a null BSTR reads as "(null)" so a missing string
    // shows in the comparison.
    static std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : L"(null)"; }
};

}  // namespace

// The expected sequence is a case-sensitive GetDispID for "Function", one construct from a copy of
// the code, a check that an object came back, and a DISPATCH_METHOD call passing the control's
// window as the DISPID_THIS named argument. Each row breaks the sequence at a different step.
TEST(WindowAdapterScript, ExecScriptSequence) {
    struct Row {
        const char* name;
        bool knowsFunction;
        HRESULT constructAnswer;
        int constructedKind;  // 0 the function, 1 a number, 2 a null object
        bool functionFails;
        HRESULT expected;
        bool calls;  // the function is called
    } rows[] = {
        {"runs", true, S_OK, 0, false, S_OK, true},
        {"no constructor", false, S_OK, 0, false, DISP_E_UNKNOWNNAME, false},
        {"does not compile", true, static_cast<HRESULT>(0x800A03EA), 0, false, static_cast<HRESULT>(0x800A03EA), false},
        {"not an object", true, S_OK, 1, false, DISP_E_TYPEMISMATCH, false},
        {"null object", true, S_OK, 2, false, DISP_E_TYPEMISMATCH, false},
        {"function fails", true, S_OK, 0, true, DISP_E_EXCEPTION, true},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        ScriptWindowDouble control;
        // With no names, GetDispID fails and execScript answers DISP_E_UNKNOWNNAME without
        // constructing or calling anything.
        if (!rows[i].knowsFunction) control.names.clear();
        control.constructAnswer = rows[i].constructAnswer;
        if (rows[i].constructedKind == 0) control.constructed = CComVariant(static_cast<IDispatch*>(&control.function));
        if (rows[i].constructedKind == 1) control.constructed = CComVariant(3);
        if (rows[i].constructedKind == 2) control.constructed = CComVariant(static_cast<IDispatch*>(nullptr));
        if (rows[i].functionFails) control.function.fillErrorRecord = true;
        {
            CComPtr<IHTMLWindow2> window;
            ASSERT_EQ(S_OK, WrapWindow(control.Unknown(), &window)) << "row " << i;
            CComBSTR code(L"alert(this)");
            CComVariant result(L"held before");
            EXPECT_EQ(rows[i].expected, window->execScript(code, CComBSTR(L"VBScript"), &result))
                << "row " << i << " " << rows[i].name;
            EXPECT_EQ(VT_EMPTY, result.vt) << "row " << i;
            // Exactly one name lookup, with fdexNameCaseSensitive, happens on every row, including
            // the row that has no constructor.
            EXPECT_EQ(std::vector<DWORD>{static_cast<DWORD>(fdexNameCaseSensitive)}, control.dispIdFlags)
                << "row " << i;
            if (rows[i].knowsFunction) {
                EXPECT_EQ(1, control.constructs) << "row " << i;
                EXPECT_EQ(0x0400u, control.constructLcid) << "row " << i;
                EXPECT_EQ(1u, control.constructArgs) << "row " << i;
                EXPECT_EQ(0u, control.constructNamed) << "row " << i;
                EXPECT_EQ(L"alert(this)", control.constructText) << "row " << i;
                // Unlike setTimeout's expression, the constructor gets a copy of the code string,
                // not the caller's BSTR.
                EXPECT_NE(code.m_str, control.constructSource) << "row " << i << ": a copy";
            }
            EXPECT_EQ(rows[i].calls ? 1 : 0, control.function.invokeCalls) << "row " << i;
            if (rows[i].calls) {
                EXPECT_EQ(DISPID_VALUE, control.function.lastMember) << "row " << i;
                EXPECT_EQ(0x0400u, control.function.lastLcid) << "row " << i;
                EXPECT_EQ(DISPATCH_METHOD, control.function.lastFlags) << "row " << i;
                EXPECT_EQ(1u, control.function.lastArgCount) << "row " << i;
                EXPECT_EQ(1u, control.function.lastNamedCount) << "row " << i;
                EXPECT_EQ(DISPID_THIS, control.function.lastNamed) << "row " << i;
                EXPECT_EQ(VT_DISPATCH, control.function.lastArg.vt) << "row " << i;
                EXPECT_EQ(Identity(control.Unknown()), Identity(control.function.lastArg.pdispVal))
                    << "row " << i << ": the control's window is `this`";
                EXPECT_NE(nullptr, control.function.lastExcepInfo) << "row " << i;
                EXPECT_NE(nullptr, control.function.lastArgErr) << "row " << i;
                // lastArg holds a reference to the control window; clearing it lets the refs check
                // below reach 1.
                control.function.lastArg.Clear();
            }
            EXPECT_EQ(E_POINTER, window->execScript(code, nullptr, nullptr)) << "row " << i;
        }
        // `constructed` may hold a reference to `function`, so it is cleared before the counts are
        // checked.
        control.constructed.Clear();
        EXPECT_EQ(1, control.refs) << "row " << i;
        EXPECT_EQ(1, control.function.refs) << "row " << i;
    }
}

TEST(EventObject, OnlyTheSourceElementIsProvided) {
    FakeControlObject control;
    control.answers = {__uuidof(IHtmlViewElement), __uuidof(IHtmlViewElement2)};
    {
        CComPtr<IHTMLElement> element;
        ASSERT_EQ(S_OK, WrapElement(control.Unknown(), &element));
        CComPtr<IHTMLEventObj> event;
        ASSERT_EQ(S_OK, WrapEventObject(element, &event));
        EXPECT_EQ(E_POINTER, event->get_srcElement(nullptr));
        CComPtr<IHTMLElement> source;
        EXPECT_EQ(S_OK, event->get_srcElement(&source));
        // The adapter returns the very element it was given, compared by interface pointer.
        EXPECT_EQ(element.p, source.p) << "the element given, not a new adapter";

        // Sampling the mouse changes nothing of what the object reports.
        EXPECT_EQ(S_OK, static_cast<CEventObjAdapter*>(event.p)->InitEvent(nullptr));
        LONG number = 12345;
        VARIANT_BOOL flag = 7;
        BSTR text = DEADBEEF_PTR(BSTR);
        IHTMLElement* other = DEADBEEF_PTR(IHTMLElement*);
        EXPECT_EQ(E_NOTIMPL, event->get_button(&number));
        EXPECT_EQ(E_NOTIMPL, event->get_x(&number));
        EXPECT_EQ(E_NOTIMPL, event->get_y(&number));
        EXPECT_EQ(E_NOTIMPL, event->get_clientX(&number));
        EXPECT_EQ(E_NOTIMPL, event->get_keyCode(&number));
        EXPECT_EQ(E_NOTIMPL, event->get_altKey(&flag));
        EXPECT_EQ(E_NOTIMPL, event->get_ctrlKey(&flag));
        EXPECT_EQ(E_NOTIMPL, event->put_cancelBubble(VARIANT_TRUE));
        EXPECT_EQ(E_NOTIMPL, event->get_type(&text));
        EXPECT_EQ(E_NOTIMPL, event->get_fromElement(&other));
        EXPECT_EQ(E_NOTIMPL, event->get_toElement(&other));
        EXPECT_EQ(12345, number);
        EXPECT_EQ(7, flag);
        EXPECT_EQ(DEADBEEF_PTR(BSTR), text);
        EXPECT_EQ(DEADBEEF_PTR(IHTMLElement*), other);
    }
    EXPECT_EQ(1, control.refs);
}
