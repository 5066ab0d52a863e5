// The script bridge on pages of the control stand-in: the script window
// taken from the dialog's document, script text run in it, values assigned
// to dotted script paths (existing members, members and objects made on the
// way, separators, inner parts that are no objects, no window), and the
// bootstrap script on a fresh page, on a page with its own window.tulo, and
// run twice.
#include "TuloWindowTestSupport.h"

#include "StrictDesktopStubs.h"
#include "domadapters/WrapFunctions.h"

using namespace tulo_testing;
using testing_support::MessageBoxes;
using testing_support::Narrow;

namespace {

// A framework dialog that records the script-window hook.
class HookDialog : public OwnerDialog {
public:
    struct Ready {
        IHTMLWindow2* window;
        std::wstring address;
    };
    std::vector<Ready> ready;
    void OnScriptWindowReady(IHTMLWindow2* window, LPCWSTR address) override {
        ready.push_back({window, address ? address : L"(null)"});
    }
};

class ScriptBridge : public ScriptPageTest {
protected:
    void Give(OwnerDialog& dialog) { dialog.m_scriptWindow = ScriptWindow(); }
    // Gives `dialog` the page's script window and runs the bootstrap script
    // there, on a page where it defines the namespace; true when no alert
    // (an error) came of it.
    bool GiveBootstrapped(OwnerDialog& dialog) {
        Give(dialog);
        const bool quiet = Run(dialog, TuloBootstrapScript).empty();
        return quiet;
    }

    // Runs `code` in the dialog's script window and answers the page's
    // alerts, cleared afterwards.
    std::vector<std::wstring> Run(OwnerDialog& dialog, const wchar_t* code, HRESULT expected = S_OK) {
        ClearRecords();
        EXPECT_EQ(expected, dialog.ExecScript(code)) << Narrow(code);
        std::vector<std::wstring> alerts = Alerts();
        ClearRecords();
        return alerts;
    }
    std::wstring Ask(OwnerDialog& dialog, const std::wstring& expression) {
        // Converted by the script: the control's alert shows a boolean as a number.
        const std::vector<std::wstring> alerts = Run(dialog, (L"alert('' + (" + expression + L"));").c_str());
        return alerts.size() == 1 ? alerts[0] : L"(" + std::to_wstring(alerts.size()) + L" alerts)";
    }

    // An expression asked of the page and the text it must answer.
    struct Answer {
        const wchar_t* expression;
        const wchar_t* expected;
    };
    template <size_t N>
    void ExpectAnswers(OwnerDialog& dialog, const Answer (&rows)[N]) {
        for (size_t i = 0; i < N; ++i) {
            EXPECT_EQ(std::wstring(rows[i].expected), Ask(dialog, rows[i].expression)) << "row " << i;
        }
    }
};

const wchar_t kPlainPage[] = L"<html><head></head><body><p id=a>a</p></body></html>";

// ---------------------------------------------------------------------------
// The bootstrap script

TEST_F(ScriptBridge, BootstrapDefinesTheNamespaceOnAFreshPage) {
    Load(kPlainPage);
    OwnerDialog dialog;
    EXPECT_TRUE(GiveBootstrapped(dialog)) << "no error alert";

    const Answer rows[] = {
        {L"typeof window.tulo", L"object"},
        {L"window.tulo.host === null", L"true"},
        {L"window.tulo._nw === null", L"true"},
        {L"[window.tulo.windowTypes.normal, window.tulo.windowTypes.utility, window.tulo.windowTypes.custom, "
         L"window.tulo.windowTypes.screen].join()",
         L"1,2,3,4"},
        {L"('auto' in window.tulo.windowTypes) + ',' + ('unknown' in window.tulo.windowTypes)", L"false,false"},
        {L"typeof window.tulo.windowAttributes", L"function"},
        {L"typeof window.getAttributes", L"function"},
        {L"(function(){var n = [];for (var k in window.tulo.windowAttributes.prototype) n.push(k);"
         L"return n.join();})()",
         L"setType,getType,setApplicationWindow,getApplicationWindow,setMinimizedBox,getMinimizedBox,"
         L"setMaximizedBox,getMaximizedBox,setResizable,getResizable,setAlwaysOnTop,getAlwaysOnTop,"
         L"setFullScreen,getFullScreen"},
        // Each setter writes its property of `w`, each getter reads it.
        {L"(function(){var w = {};var a = new window.tulo.windowAttributes(w);a.setType(3);a.setApplicationWindow(1);"
         L"a.setMinimizedBox(2);a.setMaximizedBox(3);a.setResizable(4);a.setAlwaysOnTop(5);a.setFullScreen(6);"
         L"return [w.type, w.isApplicationWindow, w.isMinimizedBox, w.isMaximizedBox, w.isResizable, "
         L"w.isAlwaysOnTop, w.isFullScreen, a.getType(), a.getApplicationWindow(), a.getMinimizedBox(), "
         L"a.getMaximizedBox(), a.getResizable(), a.getAlwaysOnTop(), a.getFullScreen(), a.w === w].join();})()",
         L"3,1,2,3,4,5,6,3,1,2,3,4,5,6,true"},
        // getAttributes wraps whatever window.tulo._nw holds at the call.
        {L"(function(){window.tulo._nw = {isFullScreen: 'full'};var a = getAttributes();window.tulo._nw = null;"
         L"return a.getFullScreen() + ',' + (a instanceof window.tulo.windowAttributes) + ',' + "
         L"(getAttributes() !== a);})()",
         L"full,true,true"},
    };
    ExpectAnswers(dialog, rows);
}

// The web application's page scripts rely on every name and shape in the
// bootstrap: its text is fixed, compared whole.
TEST_F(ScriptBridge, BootstrapTextIsFixed) {
    const wchar_t expected[] =
        L"try{(function() {var wnd = window;for(var obj in wnd) {if(obj == 'tulo' && wnd.tulo)return;}var rt;var o;"
        L"rt = wnd.tulo = {host: null,_nw: null,windowTypes: { normal: 1, utility: 2, custom: 3, screen: 4 }};"
        L"o = rt.windowAttributes = function(oWindow) {this.w = oWindow;};"
        L"o.prototype = {setType: function(v) {this.w.type = v;},getType: function() {return this.w.type;},"
        L"setApplicationWindow: function(v) {this.w.isApplicationWindow = v;},"
        L"getApplicationWindow: function() {return this.w.isApplicationWindow;},"
        L"setMinimizedBox: function(v) {this.w.isMinimizedBox = v;},"
        L"getMinimizedBox: function() {return this.w.isMinimizedBox;},"
        L"setMaximizedBox: function(v) {this.w.isMaximizedBox = v;},"
        L"getMaximizedBox: function() {return this.w.isMaximizedBox;},"
        L"setResizable: function(v) {this.w.isResizable = v;},getResizable: function() {return this.w.isResizable;},"
        L"setAlwaysOnTop: function(v) {this.w.isAlwaysOnTop = v;},"
        L"getAlwaysOnTop: function() {return this.w.isAlwaysOnTop;},"
        L"setFullScreen: function(v) {this.w.isFullScreen = v;},getFullScreen: function() {return this.w.isFullScreen;}};"
        L"wnd.getAttributes = function() {return new tulo.windowAttributes(window.tulo._nw);};})(); }"
        L"catch(e){alert('Error(ExtInitScript): ' + e.description);}";
    EXPECT_EQ(std::wstring(expected), std::wstring(TuloBootstrapScript));
}

// A failure inside the bootstrap is shown by its own alert, the error's
// description after its prefix, and never reaches the caller; nothing of the
// namespace is left half made.
TEST_F(ScriptBridge, BootstrapShowsItsOwnErrorInAnAlert) {
    // A global function of the page named "window", then emptied, hides the
    // window object from the bootstrap: it has nothing to put the namespace
    // on.
    Load(L"<html><head><script>function window() {} window = null;</script></head><body></body></html>");
    OwnerDialog dialog;
    Give(dialog);
    const std::vector<std::wstring> alerts = Run(dialog, TuloBootstrapScript, S_OK);
    ASSERT_EQ(1u, alerts.size()) << "exactly the bootstrap's own alert";
    const std::wstring prefix = L"Error(ExtInitScript): ";
    ASSERT_GT(alerts[0].size(), prefix.size()) << Narrow(alerts[0]);
    EXPECT_EQ(prefix, alerts[0].substr(0, prefix.size())) << Narrow(alerts[0]);
    EXPECT_NE(L"undefined", alerts[0].substr(prefix.size())) << "the error's description";
    EXPECT_EQ(L"undefined,undefined", Ask(dialog, L"typeof tulo + ',' + typeof getAttributes"));
    EXPECT_TRUE(Alerts().empty());
}

TEST_F(ScriptBridge, BootstrapKeepsAPagesOwnTruthyNamespace) {
    const struct {
        const wchar_t* page;
        bool kept;  // the page's own object stays; nothing else is defined
    } rows[] = {
        {L"<html><head><script>window.tulo = {mine: 1};</script></head><body></body></html>", true},
        {L"<html><head><script>window.tulo = [];</script></head><body></body></html>", true},
        {L"<html><head><script>window.tulo = 'text';</script></head><body></body></html>", true},
        // A global variable of the page is no member that the control's
        // window enumeration lists: the bootstrap does not see it and
        // defines the namespace over it.
        {L"<html><head><script>var tulo = {mine: 1};</script></head><body></body></html>", false},
        // Falsy: the bootstrap defines its own.
        {L"<html><head><script>window.tulo = 0;</script></head><body></body></html>", false},
        {L"<html><head><script>window.tulo = null;</script></head><body></body></html>", false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        Load(rows[i].page);
        OwnerDialog dialog;
        Give(dialog);
        const std::wstring before = Ask(dialog, L"typeof window.tulo + ':' + window.tulo");
        EXPECT_TRUE(Run(dialog, TuloBootstrapScript).empty()) << "row " << i;
        const std::wstring after = Ask(dialog, L"typeof window.tulo + ':' + window.tulo");
        const std::wstring defined = Ask(dialog, L"typeof window.getAttributes + ',' + typeof window.tulo.windowTypes");
        if (rows[i].kept) {
            EXPECT_EQ(before, after) << "row " << i;
            EXPECT_EQ(L"undefined,undefined", defined) << "row " << i;
        } else {
            EXPECT_EQ(L"object:[object Object]", after) << "row " << i;
            EXPECT_EQ(L"function,object", defined) << "row " << i;
        }
    }

    // The host dialog's values then go into the page's own object.
    Load(rows[0].page);
    OwnerDialog dialog;
    Give(dialog);
    EXPECT_TRUE(Run(dialog, TuloBootstrapScript).empty());
    CComPtr<ITuloWindow> stored = CreateWindowObject(nullptr);
    CComVariant value(static_cast<IDispatch*>(stored.p));
    EXPECT_EQ(S_OK, dialog.SetScriptValue(L"window.tulo._nw", &value));
    EXPECT_EQ(L"1,object", Ask(dialog, L"window.tulo.mine + ',' + typeof window.tulo._nw"));
}

TEST_F(ScriptBridge, BootstrapRunTwiceDoesNothingTheSecondTime) {
    Load(kPlainPage);
    OwnerDialog dialog;
    EXPECT_TRUE(GiveBootstrapped(dialog));
    EXPECT_TRUE(Run(dialog, L"window.saved = window.tulo.windowAttributes; window.tulo.host = 'set';"
                            L"window.savedGet = window.getAttributes;")
                    .empty());
    EXPECT_TRUE(Run(dialog, TuloBootstrapScript).empty());
    EXPECT_EQ(L"true,set,true",
              Ask(dialog, L"(window.saved === window.tulo.windowAttributes) + ',' + window.tulo.host + ',' + "
                          L"(window.savedGet === window.getAttributes)"));
}

// ---------------------------------------------------------------------------
// ExecScript

TEST_F(ScriptBridge, ExecScriptNeedsAWindowAndZeroesItsOutValue) {
    Load(kPlainPage);
    OwnerDialog dialog;
    SHORT out = 0x5A5A;
    EXPECT_EQ(E_ACCESSDENIED, dialog.ExecScript(L"alert('never')", &out));
    EXPECT_EQ(0x5A5A, out) << "not written without a window";
    EXPECT_TRUE(Alerts().empty());

    Give(dialog);
    const struct {
        const wchar_t* code;
        bool runs;  // S_OK and one alert
    } rows[] = {
        {L"alert(this === window)", true},
        {L"alert(", false},
        {L"throw new Error('x')", false},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        out = 0x5A5A;
        ClearRecords();
        const HRESULT hr = dialog.ExecScript(rows[i].code, &out);
        EXPECT_EQ(rows[i].runs, hr == S_OK) << "row " << i << " " << std::hex << hr;
        EXPECT_TRUE(FAILED(hr) || hr == S_OK) << "row " << i;
        EXPECT_EQ(0, out) << "row " << i << ": the out value is 0 whatever the call gave";
        EXPECT_EQ(rows[i].runs ? 1u : 0u, Alerts().size()) << "row " << i;
    }
    ClearRecords();
}

// ---------------------------------------------------------------------------
// SetScriptValue

TEST_F(ScriptBridge, AssignsAnExistingPathByReference) {
    Load(kPlainPage);
    OwnerDialog dialog;
    ASSERT_TRUE(GiveBootstrapped(dialog));

    CComPtr<ITuloWindow> host = CreateWindowObject(nullptr);
    CComVariant value(static_cast<IDispatch*>(host.p));
    CComVariant old(L"held before");
    EXPECT_EQ(S_OK, dialog.SetScriptValue(L"window.tulo.host", &value, &old));
    EXPECT_EQ(VT_NULL, old.vt) << "the null the script stored";
    EXPECT_EQ(VT_DISPATCH, value.vt) << "the caller's value is left as it was";

    // The very object, not a copy.
    CComPtr<IDispatch> tulo = ControlProperty(ControlWindow(), L"tulo");
    ASSERT_NE(nullptr, tulo);
    CComVariant stored = Get(tulo, L"host");
    ASSERT_EQ(VT_DISPATCH, stored.vt);
    CComPtr<IUnknown> storedIdentity, hostIdentity;
    stored.pdispVal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&storedIdentity));
    host->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&hostIdentity));
    EXPECT_EQ(hostIdentity.p, storedIdentity.p);
    stored.Clear();
    tulo.Release();

    // Replaced again: the old value is the object stored before.
    CComVariant text(L"next");
    old = 5;
    EXPECT_EQ(S_OK, dialog.SetScriptValue(L"window.tulo.host", &text, &old));
    ASSERT_EQ(VT_DISPATCH, old.vt);
    EXPECT_EQ(L"string:next", Ask(dialog, L"typeof window.tulo.host + ':' + window.tulo.host"));
    old.Clear();

    // No value: the member is emptied.
    EXPECT_EQ(S_OK, dialog.SetScriptValue(L"window.tulo.host", nullptr));
    EXPECT_EQ(L"undefined", Ask(dialog, L"typeof window.tulo.host"));
}

TEST_F(ScriptBridge, MakesTheMissingPartsOnTheWay) {
    Load(kPlainPage);
    OwnerDialog dialog;
    Give(dialog);

    CComVariant value(42);
    CComVariant old(L"held before");
    EXPECT_EQ(S_OK, dialog.SetScriptValue(L"window.made.inner.value", &value, &old));
    EXPECT_EQ(VT_EMPTY, old.vt) << "a member made just now has no old value";
    const Answer rows[] = {
        {L"typeof window.made + ',' + typeof window.made.inner", L"object,object"},
        {L"window.made.constructor === Object && window.made.inner.constructor === Object", L"true"},
        {L"window.made.inner.value", L"42"},
        {L"(function(){var n = [];for (var k in window.made) n.push(k);for (var k in window.made.inner) n.push(k);"
         L"return n.join();})()",
         L"inner,value"},
    };
    ExpectAnswers(dialog, rows);

    // A second value into the same path finds every part.
    CComVariant second(L"again");
    EXPECT_EQ(S_OK, dialog.SetScriptValue(L"window.made.inner.value", &second, &old));
    EXPECT_EQ(VT_I4, old.vt);
    EXPECT_EQ(42, old.lVal);
    EXPECT_EQ(L"again", Ask(dialog, L"window.made.inner.value"));
}

TEST_F(ScriptBridge, EmptyPartsChangeNothing) {
    Load(kPlainPage);
    OwnerDialog dialog;
    ASSERT_TRUE(GiveBootstrapped(dialog));
    const wchar_t* paths[] = {L"window.tulo.host", L".window.tulo.host", L"window.tulo.host.",
                              L"window..tulo...host", L"..window.tulo..host.."};
    for (size_t i = 0; i < std::size(paths); ++i) {
        CComVariant value(static_cast<LONG>(i + 1));
        CComVariant old;
        EXPECT_EQ(S_OK, dialog.SetScriptValue(paths[i], &value, &old)) << "row " << i;
        if (i == 0) {
            EXPECT_EQ(VT_NULL, old.vt) << "row " << i;
        } else {
            EXPECT_EQ(VT_I4, old.vt) << "row " << i;
            EXPECT_EQ(static_cast<LONG>(i), old.lVal) << "row " << i << ": the same member as before";
        }
        EXPECT_EQ(std::to_wstring(i + 1), Ask(dialog, L"window.tulo.host")) << "row " << i;
    }
    EXPECT_EQ(L"undefined", Ask(dialog, L"typeof window[''] + ''")) << "no member with an empty name";
}

// An inner part that holds no object ends the walk with its failure and
// assigns nothing; a value taken on the way is released.
TEST_F(ScriptBridge, InnerPartsThatAreNoObjectsFail) {
    Load(L"<html><head><script>window.num = 5; window.str = 'abc'; window.nothing = null;</script></head>"
         L"<body></body></html>");
    OwnerDialog dialog;
    ASSERT_TRUE(GiveBootstrapped(dialog));
    CComPtr<ITuloWindow> held = CreateWindowObject(nullptr);
    CComVariant object(static_cast<IDispatch*>(held.p));
    ASSERT_EQ(S_OK, dialog.SetScriptValue(L"window.tulo._nw", &object));

    const struct {
        const wchar_t* path;
        HRESULT expected;
        const wchar_t* check;  // an expression that must still give "undefined"
    } rows[] = {
        {L"window.num.x", DISP_E_TYPEMISMATCH, L"typeof window.num.x"},
        {L"window.str.x", DISP_E_TYPEMISMATCH, L"typeof window.str.x"},
        {L"window.nothing.x", DISP_E_TYPEMISMATCH, L"typeof window.undefinedMember"},
        {L"window.tulo.host.x", DISP_E_TYPEMISMATCH, L"typeof window.undefinedMember"},
        // An object without IDispatchEx: the walk cannot go on through it.
        {L"window.tulo._nw.x.y", E_NOINTERFACE, L"typeof window.undefinedMember"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        CComVariant value(L"never");
        CComVariant old(7);
        EXPECT_EQ(rows[i].expected, dialog.SetScriptValue(rows[i].path, &value, &old)) << "row " << i;
        EXPECT_EQ(VT_I4, old.vt) << "row " << i << ": the old value is not touched on failure";
        EXPECT_EQ(L"undefined", Ask(dialog, rows[i].check)) << "row " << i;
    }
    EXPECT_EQ(L"5,abc,true", Ask(dialog, L"window.num + ',' + window.str + ',' + (window.nothing === null)"));
}

TEST_F(ScriptBridge, WithoutAScriptWindowNothingIsAssigned) {
    Load(kPlainPage);
    OwnerDialog dialog;
    CComVariant value(1);
    CComVariant old(L"kept");
    EXPECT_EQ(E_ACCESSDENIED, dialog.SetScriptValue(L"window.tulo.host", &value, &old));
    EXPECT_EQ(VT_BSTR, old.vt);
    EXPECT_TRUE(MessageBoxes().empty());
}

// ---------------------------------------------------------------------------
// AttachScriptWindow

class FakeDocument : public testing_support::StrictDispatchOf<testing_support::StrictHtmlDocument2Stubs>,
                     public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(FakeDocument)
        COM_INTERFACE_ENTRY(IHTMLDocument2)
        COM_INTERFACE_ENTRY2(IDispatch, IHTMLDocument2)
    END_COM_MAP()
    HRESULT parentWindowAnswer = E_NOTIMPL;
    CComPtr<IHTMLWindow2> parentWindow;  // given with the answer when set
    STDMETHOD(get_parentWindow)(IHTMLWindow2** window) override {
        *window = parentWindow;
        if (*window) (*window)->AddRef();
        return parentWindowAnswer;
    }
};

// A page's window that journals the timers set on it: the script text, the
// delay, and the language as given.
class TimerWindow : public testing_support::StrictDispatchOf<testing_support::StrictHtmlWindow2Stubs>,
                    public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(TimerWindow)
        COM_INTERFACE_ENTRY(IHTMLWindow2)
        COM_INTERFACE_ENTRY2(IDispatch, IHTMLWindow2)
    END_COM_MAP()
    struct Timer {
        std::wstring script;
        LONG delay;
        VARTYPE languageType;  // VT_ILLEGAL when no language was given
        std::wstring language;
    };
    std::vector<Timer> timers;
    STDMETHOD(setTimeout)(BSTR script, LONG delay, VARIANT* language, LONG* timer) override {
        Timer record{script ? script : L"(null)", delay, VT_ILLEGAL, L""};
        if (language) {
            record.languageType = V_VT(language);
            if (V_VT(language) == VT_BSTR && V_BSTR(language)) record.language = V_BSTR(language);
        }
        timers.push_back(record);
        if (timer) *timer = static_cast<LONG>(timers.size());
        return S_OK;
    }
};

TEST_F(ScriptBridge, AttachTakesTheDocumentsWindowAndCallsTheHook) {
    Load(L"<html><head><script>var ran = 0;</script></head><body></body></html>");
    HookDialog dialog;
    CComPtr<IHTMLDocument2> document;
    ASSERT_EQ(S_OK, WrapDocument(ControlDocument(), &document));
    dialog.m_document = document;

    dialog.AttachScriptWindow(L"http://127.0.0.1/page");
    ASSERT_EQ(1u, dialog.ready.size());
    EXPECT_TRUE(dialog.HasScriptWindow());
    EXPECT_EQ(dialog.m_scriptWindow.p, dialog.ready[0].window);
    EXPECT_EQ(L"http://127.0.0.1/page", dialog.ready[0].address);
    // It is the page's window: the page's own globals are there.
    EXPECT_EQ(L"number", Ask(dialog, L"typeof window.ran"));
    // The empty script it scheduled runs without a trace.
    testing_support::PumpUntil([] { return false; }, 100);
    EXPECT_TRUE(Alerts().empty());

    // A second attach takes the document's window again.
    dialog.AttachScriptWindow(L"second");
    ASSERT_EQ(2u, dialog.ready.size());
    EXPECT_EQ(dialog.m_scriptWindow.p, dialog.ready[1].window);
    EXPECT_EQ(L"second", dialog.ready[1].address);

    // Without a document: the window is dropped and no hook is called.
    dialog.m_document.Release();
    dialog.AttachScriptWindow(L"third");
    EXPECT_EQ(2u, dialog.ready.size());
    EXPECT_FALSE(dialog.HasScriptWindow());

    // A document that gives no window: the same.
    dialog.m_scriptWindow = ScriptWindow();
    CComObject<FakeDocument>* fake = nullptr;
    ASSERT_EQ(S_OK, CComObject<FakeDocument>::CreateInstance(&fake));
    dialog.m_document = fake;
    const HRESULT answers[] = {E_NOTIMPL, S_OK};  // S_OK with no window counts as none
    for (size_t i = 0; i < std::size(answers); ++i) {
        fake->parentWindowAnswer = answers[i];
        dialog.AttachScriptWindow(L"fourth");
        EXPECT_EQ(2u, dialog.ready.size()) << "row " << i;
        EXPECT_FALSE(dialog.HasScriptWindow()) << "row " << i;
        EXPECT_EQ(E_ACCESSDENIED, dialog.ExecScript(L"alert(1)")) << "row " << i;
    }

    // A window that journals its timers: every attach sets exactly one on
    // the page's own window, the empty script in JavaScript with no delay.
    CComObject<TimerWindow>* timers = nullptr;
    ASSERT_EQ(S_OK, CComObject<TimerWindow>::CreateInstance(&timers));
    CComPtr<IHTMLWindow2> timerWindow(timers);
    fake->parentWindow = timerWindow;
    fake->parentWindowAnswer = S_OK;
    for (size_t i = 0; i < 2; ++i) {
        dialog.AttachScriptWindow(L"fifth");
        ASSERT_EQ(3 + i, dialog.ready.size()) << "row " << i;
        EXPECT_EQ(timerWindow.p, dialog.ready[2 + i].window) << "row " << i;
        ASSERT_EQ(i + 1, timers->timers.size()) << "row " << i << ": one timer per attach";
        const TimerWindow::Timer& timer = timers->timers[i];
        EXPECT_EQ(L"try{}catch(e){}", timer.script) << "row " << i;
        EXPECT_EQ(0, timer.delay) << "row " << i;
        EXPECT_EQ(VT_BSTR, timer.languageType) << "row " << i;
        EXPECT_EQ(L"JavaScript", timer.language) << "row " << i;
    }
    dialog.m_scriptWindow.Release();
    fake->parentWindow.Release();
    dialog.m_document.Release();
}

}  // namespace
