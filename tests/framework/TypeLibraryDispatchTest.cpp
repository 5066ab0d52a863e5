// Late-bound calls through the type library: objects implementing the three
// dual interfaces with the shared type-library dispatch answer names and ids
// from the library, and a script calling by name reaches the right
// operations with the right arguments.
#include "TestSupport.h"

#include <activscp.h>
#include <atldisp.h>

#include "framework/TypeLibrary.h"

#include <string>
#include <vector>

using testing_support::Narrow;

namespace {

// SysStringLen keeps the exact length. A null BSTR prints as (null), so it is told apart from an
// empty text.
std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : L"(null)"; }

// Every operation a test reaches is recorded; nothing else is implemented.
std::vector<std::wstring> g_calls;

// A recorder, not an implementation. Each getter answers a fresh BSTR holding its own label, which
// the caller must free, and each put records its label and the text it received.
class FakeUISettings : public IDispatchImpl<ITuloUISettings>, public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(FakeUISettings)
        COM_INTERFACE_ENTRY(ITuloUISettings)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    STDMETHOD(get_splashScreenURI)(BSTR* pVal) override { return Get(L"get splash", pVal); }
    STDMETHOD(put_splashScreenURI)(BSTR v) override { return Put(L"put splash", v); }
    STDMETHOD(get_errorDialogURI)(BSTR* pVal) override { return Get(L"get error", pVal); }
    STDMETHOD(put_errorDialogURI)(BSTR v) override { return Put(L"put error", v); }
    STDMETHOD(get_dialogSettingsDefault)(BSTR* pVal) override { return Get(L"get default", pVal); }
    STDMETHOD(put_dialogSettingsDefault)(BSTR v) override { return Put(L"put default", v); }

private:
    HRESULT Get(const wchar_t* what, BSTR* pVal) {
        g_calls.push_back(what);
        *pVal = SysAllocString(what);
        return S_OK;
    }
    HRESULT Put(const wchar_t* what, BSTR v) {
        // The put's label and its argument are joined by one space, for example 'put splash
        // SPLASH.HTM'.
        g_calls.push_back(std::wstring(what) + L" " + Text(v));
        return S_OK;
    }
};

// ui is filled in by Objects. get_uiSettings hands out a new reference to it through CopyTo.
class FakeHost : public IDispatchImpl<ITuloHost>, public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(FakeHost)
        COM_INTERFACE_ENTRY(ITuloHost)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    CComPtr<ITuloUISettings> ui;

    STDMETHOD(get_application)(IDispatch** pVal) override {
        g_calls.push_back(L"get application");
        *pVal = nullptr;
        return S_OK;
    }
    STDMETHOD(put_application)(IDispatch* v) override {
        // Records only whether an object or null was passed.
        g_calls.push_back(v ? L"put application object" : L"put application null");
        return S_OK;
    }
    STDMETHOD(get_isEmulation)(VARIANT_BOOL* pVal) override {
        // Always answers false, which the script test later sees as 'Caption false'.
        g_calls.push_back(L"get isEmulation");
        *pVal = VARIANT_FALSE;
        return S_OK;
    }
    STDMETHOD(get_uiSettings)(ITuloUISettings** pVal) override {
        g_calls.push_back(L"get uiSettings");
        return ui.CopyTo(pVal);
    }
    STDMETHOD(get_userAgentProperties)(BSTR* pVal) override {
        g_calls.push_back(L"get userAgentProperties");
        *pVal = SysAllocString(L" props");
        return S_OK;
    }
    STDMETHOD(put_userAgentProperties)(BSTR v) override {
        g_calls.push_back(L"put userAgentProperties " + Text(v));
        return S_OK;
    }
    STDMETHOD(run)(BSTR startupUri, BSTR caption) override {
        // Both arguments are recorded in order, separated by ' | ', so a swapped argument order
        // would show up.
        g_calls.push_back(L"run " + Text(startupUri) + L" | " + Text(caption));
        return S_OK;
    }
};

class FakeWindow : public IDispatchImpl<ITuloWindow>, public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(FakeWindow)
        COM_INTERFACE_ENTRY(ITuloWindow)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()
    STDMETHOD(get_type)(TuloWindowTypes* pVal) override {
        g_calls.push_back(L"get type");
        *pVal = wtUtility;
        return S_OK;
    }
    STDMETHOD(put_type)(TuloWindowTypes v) override {
        g_calls.push_back(L"put type " + std::to_wstring(static_cast<int>(v)));
        return S_OK;
    }
// Each expansion gives one getter and one put. The getter always answers VARIANT_TRUE, and the put
// records the numeric value, so VARIANT_TRUE appears as -1.
#define FLAG(name, text)                                                                \
    STDMETHOD(get_##name)(VARIANT_BOOL* pVal) override {                                \
        g_calls.push_back(std::wstring(L"get ") + text);                                \
        *pVal = VARIANT_TRUE;                                                           \
        return S_OK;                                                                    \
    }                                                                                   \
    STDMETHOD(put_##name)(VARIANT_BOOL v) override {                                    \
        g_calls.push_back(std::wstring(L"put ") + text + L" " + std::to_wstring(v));     \
        return S_OK;                                                                    \
    }
    FLAG(isApplicationWindow, L"isApplicationWindow")
    FLAG(isMinimizedBox, L"isMinimizedBox")
    FLAG(isMaximizedBox, L"isMaximizedBox")
    FLAG(isResizable, L"isResizable")
    FLAG(isAlwaysOnTop, L"isAlwaysOnTop")
    FLAG(isFullScreen, L"isFullScreen")
#undef FLAG
};

template <class T>
CComPtr<IDispatch> Create(CComObject<T>** created = nullptr) {
    CComObject<T>* object = nullptr;
    // CreateInstance leaves the object without references. The returned CComPtr takes the first
    // one, and *created is valid only while that reference lives.
    EXPECT_EQ(S_OK, CComObject<T>::CreateInstance(&object));
    if (created) *created = object;
    return CComPtr<IDispatch>(static_cast<IDispatch*>(object));
}

// Builds one host, one UI-settings and one window object, with the host's uiSettings pointing at
// the UI-settings object.
struct Objects {
    CComPtr<IDispatch> host, ui, window;
    Objects() {
        CComObject<FakeHost>* fakeHost = nullptr;
        host = Create<FakeHost>(&fakeHost);
        ui = Create<FakeUISettings>();
        // The query gives the host an ITuloUISettings reference to the same object the test
        // reaches through ui.
        CComQIPtr<ITuloUISettings> uiSettings(ui);
        fakeHost->ui = uiSettings;
        window = Create<FakeWindow>();
        // Cleared last, so calls made during setup never appear in the expectations.
        g_calls.clear();
    }
};

// Returns the id on success and the failing HRESULT otherwise, so a table can hold ids and error
// codes in one column. For example, 'close' on the host gives DISP_E_UNKNOWNNAME.
DISPID IdOf(IDispatch* object, const wchar_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = 0x0badf00d;
    const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    return SUCCEEDED(hr) ? id : static_cast<DISPID>(hr);
}

// ---------------------------------------------------------------------------

TEST(TypeLibraryDispatch, EachObjectDescribesItsOwnInterface) {
    Objects objects;
    const struct {
        IDispatch* object;
        const IID* iid;
    } rows[] = {{objects.host, &IID_ITuloHost}, {objects.ui, &IID_ITuloUISettings},
                {objects.window, &IID_ITuloWindow}};
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        UINT count = 0;
        // Every object describes exactly one interface, the one named in its row.
        EXPECT_EQ(S_OK, rows[i].object->GetTypeInfoCount(&count)) << "row " << i;
        EXPECT_EQ(1u, count) << "row " << i;
        // A non-null sentinel, so the later null check proves the failing call cleared its out
        // pointer.
        ITypeInfo* info = DEADBEEF_PTR(ITypeInfo*);
        ASSERT_EQ(S_OK, rows[i].object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info)) << "row " << i;
        ASSERT_NE(nullptr, info) << "row " << i;
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(S_OK, info->GetTypeAttr(&attr)) << "row " << i;
        EXPECT_TRUE(IsEqualGUID(*rows[i].iid, attr->guid)) << "row " << i;
        info->ReleaseTypeAttr(attr);
        info->Release();
        info = DEADBEEF_PTR(ITypeInfo*);
        // Index 1 is past the single type description, so the call is refused and the out pointer
        // must come back null.
        EXPECT_EQ(DISP_E_BADINDEX, rows[i].object->GetTypeInfo(1, LOCALE_USER_DEFAULT, &info)) << "row " << i;
        EXPECT_EQ(nullptr, info) << "row " << i;
    }
}

TEST(TypeLibraryDispatch, NamesGiveTheLibrarysIds) {
    Objects objects;
    const struct {
        IDispatch* object;
        const wchar_t* name;
        DISPID id;
    } rows[] = {
        {objects.host, L"application", 1},
        {objects.host, L"isEmulation", 2},
        {objects.host, L"uiSettings", 3},
        {objects.host, L"userAgentProperties", 4},
        {objects.host, L"run", 0x60020006},
        {objects.host, L"RUN", 0x60020006},  // names are matched without regard to case
        {objects.host, L"Run", 0x60020006},
        {objects.host, L"close", DISP_E_UNKNOWNNAME},
        {objects.ui, L"splashScreenURI", 1},
        {objects.ui, L"errorDialogURI", 2},
        {objects.ui, L"dialogSettingsDefault", 3},
        {objects.ui, L"run", DISP_E_UNKNOWNNAME},
        {objects.window, L"type", 1},
        {objects.window, L"isApplicationWindow", 2},
        {objects.window, L"isMinimizedBox", 3},
        {objects.window, L"isMaximizedBox", 4},
        {objects.window, L"isResizable", 5},
        {objects.window, L"isAlwaysOnTop", 6},
        {objects.window, L"isFullScreen", 7},
        {objects.window, L"wtScreen", DISP_E_UNKNOWNNAME},
    };
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i)
        EXPECT_EQ(rows[i].id, IdOf(rows[i].object, rows[i].name)) << "row " << i << " " << Narrow(rows[i].name);
    // Looking up names must never run an operation.
    EXPECT_TRUE(g_calls.empty());
}

TEST(TypeLibraryDispatch, InvokeByNameReachesTheOperation) {
    Objects objects;
    // run(StartupURI, Caption): arguments stand in reverse order.
    {
        const DISPID id = IdOf(objects.host, L"run");
        ASSERT_EQ(0x60020006, id);
        CComVariant args[2] = {CComVariant(L"Title"), CComVariant(L"https://127.0.0.1/start")};
        DISPPARAMS params = {args, nullptr, 2, 0};
        CComVariant result;
        EXPECT_EQ(S_OK, objects.host->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                                             nullptr, nullptr));
        // run has no return value, so the result stays VT_EMPTY.
        EXPECT_EQ(VT_EMPTY, result.vt);
    }
    // isEmulation gives false.
    {
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        CComVariant result;
        // 2 is isEmulation's id from the library, and its getter answers VARIANT_FALSE.
        EXPECT_EQ(S_OK, objects.host->Invoke(2, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result,
                                             nullptr, nullptr));
        EXPECT_EQ(VT_BOOL, result.vt);
        EXPECT_EQ(VARIANT_FALSE, result.boolVal);
    }
    // The window's type put with 4 is wtScreen; a text argument is converted.
    {
        // A property put must name its single argument DISPID_PROPERTYPUT, which is why the
        // named-argument count is 1.
        DISPID named = DISPID_PROPERTYPUT;
        CComVariant value(4);
        DISPPARAMS params = {&value, &named, 1, 1};
        // Id 1 is the window's type, and the value 4 is recorded as 'put type 4'.
        EXPECT_EQ(S_OK, objects.window->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                                               nullptr, nullptr, nullptr));
        CComVariant flag(VARIANT_TRUE);
        params.rgvarg = &flag;
        // Id 7 is isFullScreen, and VARIANT_TRUE is recorded as -1.
        EXPECT_EQ(S_OK, objects.window->Invoke(7, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                                               nullptr, nullptr, nullptr));
    }
    // A UI-settings put and the host's uiSettings object.
    {
        DISPID named = DISPID_PROPERTYPUT;
        CComVariant value(L"SPLASH.HTM");
        DISPPARAMS params = {&value, &named, 1, 1};
        // Id 1 on the UI-settings object is splashScreenURI.
        EXPECT_EQ(S_OK, objects.ui->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr,
                                           nullptr, nullptr));
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        CComVariant result;
        EXPECT_EQ(S_OK, objects.host->Invoke(3, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &result,
                                             nullptr, nullptr));
        EXPECT_EQ(VT_DISPATCH, result.vt);
        // The host's uiSettings comes back as the very object the test holds, not a wrapper.
        EXPECT_EQ(objects.ui.p, result.pdispVal);
    }
    // An unknown id and a missing argument are refused before any operation runs.
    {
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        CComVariant result;
        // 99 is no id of the host.
        EXPECT_EQ(DISP_E_MEMBERNOTFOUND, objects.host->Invoke(99, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                                             &none, &result, nullptr, nullptr));
        // run needs two arguments, so calling it with none is refused before the fake records
        // anything.
        EXPECT_EQ(DISP_E_BADPARAMCOUNT,
                  objects.host->Invoke(0x60020006, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result,
                                       nullptr, nullptr));
    }
    // The refused invocations add nothing, so six calls remain, in invocation order.
    const std::vector<std::wstring> expected = {
        L"run https://127.0.0.1/start | Title", L"get isEmulation", L"put type 4", L"put isFullScreen -1",
        L"put splash SPLASH.HTM", L"get uiSettings",
    };
    ASSERT_EQ(expected.size(), g_calls.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Narrow(expected[i]), Narrow(g_calls[i])) << "call " << i;
}

TEST(TypeLibraryDispatch, DispInvokeThroughTheTypeInformation) {
    CComObject<FakeHost>* host = nullptr;
    CComPtr<IDispatch> keep = Create<FakeHost>(&host);
    g_calls.clear();
    ITypeInfo* raw = nullptr;
    // The returned reference is attached without an extra AddRef, so dispatch owns it.
    ASSERT_EQ(S_OK, GetOwnTypeInfo(IID_ITuloHost, &raw));
    CComPtr<ITypeInfo> dispatch;
    dispatch.Attach(raw);
    // DispInvoke calls through the interface's table: it takes the interface
    // part of the dual description.
    HREFTYPE ref = 0;
    CComPtr<ITypeInfo> part;
    ASSERT_EQ(S_OK, dispatch->GetRefTypeOfImplType(-1, &ref));
    ASSERT_EQ(S_OK, dispatch->GetRefTypeInfo(ref, &part));
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"run")};
    DISPID id = 0;
    // Looking the name up in the interface half gives the same id as the object's own
    // GetIDsOfNames.
    ASSERT_EQ(S_OK, DispGetIDsOfNames(part, names, 1, &id));
    EXPECT_EQ(0x60020006, id);
    CComVariant args[2] = {CComVariant(L"caption"), CComVariant(L"VIEW.HTM")};
    DISPPARAMS params = {args, nullptr, 2, 0};
    CComVariant result;
    // DispInvoke calls through this interface table, so it must be the ITuloHost view of the
    // object.
    ITuloHost* itf = host;
    EXPECT_EQ(S_OK, DispInvoke(itf, part, id, DISPATCH_METHOD, &params, &result, nullptr, nullptr));
    // g_calls was cleared after creation, so exactly the one run call is recorded.
    ASSERT_EQ(1u, g_calls.size());
    EXPECT_EQ("run VIEW.HTM | caption", Narrow(g_calls[0]));
}

// ---------------------------------------------------------------------------
// A script reaching the objects by name.

class ScriptSite : public IActiveScriptSite {
public:
    // Holds the two objects without references of its own; the test's Objects keeps them alive for
    // the engine's lifetime.
    ScriptSite(IDispatch* host, IDispatch* window) : m_host(host), m_window(window) {}
    std::vector<std::wstring> errors;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IActiveScriptSite) return E_NOINTERFACE;
        *out = static_cast<IActiveScriptSite*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return InterlockedIncrement(&m_refs); }
    // The count is tracked but the object is never deleted, since it lives on the test's stack.
    STDMETHOD_(ULONG, Release)() override { return InterlockedDecrement(&m_refs); }  // lives on the stack
    STDMETHOD(GetLCID)(LCID* lcid) override {
        *lcid = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    // Maps the named items 'host' and 'win' to the objects. Any other name gives
    // TYPE_E_ELEMENTNOTFOUND with both out pointers cleared.
    STDMETHOD(GetItemInfo)(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override {
        if (item) *item = nullptr;
        if (info) *info = nullptr;
        IDispatch* object = nullptr;
        if (name && wcscmp(name, L"host") == 0) object = m_host;
        if (name && wcscmp(name, L"win") == 0) object = m_window;
        if (!object) return TYPE_E_ELEMENTNOTFOUND;
        if (mask & SCRIPTINFO_IUNKNOWN) {
            *item = object;
            // The engine receives its own reference and releases it when it closes.
            object->AddRef();
        }
        // The engine gets the type description at index 0, the only one each object offers.
        if (mask & SCRIPTINFO_ITYPEINFO) return object->GetTypeInfo(0, LOCALE_USER_DEFAULT, info);
        return S_OK;
    }
    STDMETHOD(GetDocVersionString)(BSTR* version) override {
        *version = nullptr;
        return E_NOTIMPL;
    }
    STDMETHOD(OnScriptTerminate)(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    STDMETHOD(OnStateChange)(SCRIPTSTATE) override { return S_OK; }
    STDMETHOD(OnScriptError)(IActiveScriptError* error) override {
        EXCEPINFO ei = {};
        std::wstring text = L"script error";
        if (SUCCEEDED(error->GetExceptionInfo(&ei))) {
            // Some engines fill the exception information later, so the fill-in runs before the
            // description is read.
            if (ei.pfnDeferredFillIn) ei.pfnDeferredFillIn(&ei);
            if (ei.bstrDescription) text = ei.bstrDescription;
            SysFreeString(ei.bstrSource);
            SysFreeString(ei.bstrDescription);
            SysFreeString(ei.bstrHelpFile);
        }
        // Errors are only collected here and reported after the engine is closed.
        errors.push_back(text);
        return S_OK;
    }
    STDMETHOD(OnEnterScript)() override { return S_OK; }
    STDMETHOD(OnLeaveScript)() override { return S_OK; }

private:
    LONG m_refs = 0;
    IDispatch* m_host;
    IDispatch* m_window;
};

TEST(TypeLibraryDispatch, ScriptCallsByName) {
    Objects objects;
    ScriptSite site(objects.host, objects.window);
    CLSID jscript;
    // Needs the JScript engine to be registered on the machine running the test.
    ASSERT_EQ(S_OK, CLSIDFromProgID(L"JScript", &jscript));
    CComPtr<IActiveScript> engine;
    ASSERT_EQ(S_OK, CoCreateInstance(jscript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                     reinterpret_cast<void**>(&engine)));
    CComQIPtr<IActiveScriptParse> parse(engine);
    ASSERT_TRUE(parse);
    ASSERT_EQ(S_OK, parse->InitNew());
    ASSERT_EQ(S_OK, engine->SetScriptSite(&site));
    ASSERT_EQ(S_OK, engine->AddNamedItem(L"host", SCRIPTITEM_ISVISIBLE));
    ASSERT_EQ(S_OK, engine->AddNamedItem(L"win", SCRIPTITEM_ISVISIBLE));
    // Named items must be added before the script starts so the engine can resolve host and win.
    ASSERT_EQ(S_OK, engine->SetScriptState(SCRIPTSTATE_STARTED));

    // host.uiSettings.errorDialogURI = ... records a get of uiSettings and then the put. emulation
    // is false, so run receives 'Caption false'.
    const wchar_t code[] =
        L"var emulation = host.isEmulation;"
        L"host.userAgentProperties = 'p1';"
        L"host.uiSettings.errorDialogURI = 'ERR.HTM';"
        L"win.type = 4;"
        L"host.run('VIEW.HTM', 'Caption ' + emulation);";
    EXCEPINFO ei = {};
    EXPECT_EQ(S_OK, parse->ParseScriptText(code, nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISVISIBLE, nullptr, &ei));
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);
    // Closing ends the script and releases the named items' references while the objects are still
    // alive.
    engine->Close();
    parse.Release();
    engine.Release();

    // Any script error fails the test, with the engine's description as the message.
    for (size_t i = 0; i < site.errors.size(); ++i) ADD_FAILURE() << "script error " << Narrow(site.errors[i]);
    const std::vector<std::wstring> expected = {
        L"get isEmulation", L"put userAgentProperties p1", L"get uiSettings", L"put error ERR.HTM", L"put type 4",
        L"run VIEW.HTM | Caption false",
    };
    ASSERT_EQ(expected.size(), g_calls.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(Narrow(expected[i]), Narrow(g_calls[i])) << "call " << i;
}

}  // namespace
