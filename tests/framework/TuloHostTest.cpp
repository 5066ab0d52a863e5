// The host object and its UI settings as COM objects: creation, the
// properties called directly and by their script names (served from the
// program's own type library), out parameters, copies that cannot be made,
// the interfaces they refuse, and the user-agent property over controlled
// system agents (what was put is what get gives; a text that only occurs
// inside the composed string is still inserted).
#include "HostTestSupport.h"

#include "ComDoubles.h"

#include "framework/TuloUISettings.h"

#include <oleauto.h>

#include <string>
#include <vector>

using namespace host_test;
using testing_support::MessageBoxes;
using testing_support::Narrow;
using testing_support::ScopedImportHook;

namespace {

std::wstring Text(BSTR text) { return text ? std::wstring(text, ::SysStringLen(text)) : L"(null)"; }

// An IDispatch that counts its references.
using CountingDispatch = testing_support::StackDispatch<IDispatch>;

// Allocation failures of the next string copies, counted down.
int g_failAllocations = 0;
BSTR (WINAPI* g_realSysAllocString)(const OLECHAR*) = nullptr;
BSTR (WINAPI* g_realSysAllocStringLen)(const OLECHAR*, UINT) = nullptr;
BSTR WINAPI FailingSysAllocString(const OLECHAR* text) {
    if (g_failAllocations > 0) {
        --g_failAllocations;
        return nullptr;
    }
    return g_realSysAllocString(text);
}
BSTR WINAPI FailingSysAllocStringLen(const OLECHAR* text, UINT length) {
    if (g_failAllocations > 0) {
        --g_failAllocations;
        return nullptr;
    }
    return g_realSysAllocStringLen(text, length);
}

// A late-bound call by name; a failure the method returned is given back
// as the method's own result, whichever way the dispatch reports it.
HRESULT CallByName(IDispatch* object, const wchar_t* name, WORD flags, std::vector<CComVariant> arguments,
                   VARIANT* result, DISPID* idOut = nullptr) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id);
    if (idOut) *idOut = id;
    if (FAILED(hr)) return hr;
    // Arguments go in reverse order.
    std::vector<VARIANT> reversed(arguments.rbegin(), arguments.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {reversed.empty() ? nullptr : reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    EXCEPINFO excep = {};
    UINT argError = 0;
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &excep, &argError);
    if (hr == DISP_E_EXCEPTION) {
        const HRESULT inner = excep.scode;
        ::SysFreeString(excep.bstrSource);
        ::SysFreeString(excep.bstrDescription);
        ::SysFreeString(excep.bstrHelpFile);
        return inner;
    }
    return hr;
}

class HostObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_locks = testing_support::Module().GetLockCount();
        ASSERT_EQ(S_OK, CreateTuloHost(&m_host));
        ASSERT_EQ(S_OK, m_host->get_uiSettings(&m_ui));
    }
    void TearDown() override {
        m_ui.Release();
        m_host.Release();
        EXPECT_EQ(m_locks, testing_support::Module().GetLockCount()) << "objects left alive";
    }
    CComPtr<ITuloHost> m_host;
    CComPtr<ITuloUISettings> m_ui;
    LONG m_locks = 0;
};

}  // namespace

// ---------------------------------------------------------------------------
// Creation and interfaces

TEST_F(HostObjectTest, CreationMakesOneHostWithItsOwnUiSettings) {
    EXPECT_EQ(E_POINTER, CreateTuloHost(nullptr));
    // The host and its settings: two objects, each holding one module lock.
    const LONG withHost = testing_support::Module().GetLockCount();
    EXPECT_EQ(m_locks + 2, withHost);

    CComPtr<ITuloUISettings> again;
    ASSERT_EQ(S_OK, m_host->get_uiSettings(&again));
    EXPECT_TRUE(SameObject(m_ui, again)) << "the same settings object every time";
    EXPECT_EQ(E_POINTER, m_host->get_uiSettings(nullptr));

    // A second host has settings of its own.
    CComPtr<ITuloHost> other;
    ASSERT_EQ(S_OK, CreateTuloHost(&other));
    CComPtr<ITuloUISettings> otherUi;
    ASSERT_EQ(S_OK, other->get_uiSettings(&otherUi));
    EXPECT_FALSE(SameObject(m_ui, otherUi));
    otherUi.Release();
    other.Release();
    EXPECT_EQ(withHost, testing_support::Module().GetLockCount()) << "the second host and its settings are gone";

    // The settings outlive the host while a script keeps them.
    again.Release();
    m_host.Release();
    EXPECT_EQ(m_locks + 1, testing_support::Module().GetLockCount());
    CComBSTR splash;
    EXPECT_EQ(S_OK, m_ui->get_splashScreenURI(&splash));
}

TEST_F(HostObjectTest, InterfacesAnsweredAndRefused) {
    const struct {
        IUnknown* object;
        const IID* iid;
        HRESULT expected;
    } rows[] = {
        {m_host, &IID_IUnknown, S_OK},          {m_host, &IID_IDispatch, S_OK},
        {m_host, &IID_ITuloHost, S_OK},         {m_host, &IID_ISupportErrorInfo, E_NOINTERFACE},
        {m_host, &IID_ITuloUISettings, E_NOINTERFACE}, {m_host, &IID_ITuloWindow, E_NOINTERFACE},
        {m_ui, &IID_IUnknown, S_OK},            {m_ui, &IID_IDispatch, S_OK},
        {m_ui, &IID_ITuloUISettings, S_OK},     {m_ui, &IID_ISupportErrorInfo, E_NOINTERFACE},
        {m_ui, &IID_ITuloHost, E_NOINTERFACE},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        void* out = DEADBEEF_PTR(void*);
        EXPECT_EQ(rows[i].expected, rows[i].object->QueryInterface(*rows[i].iid, &out)) << "row " << i;
        if (SUCCEEDED(rows[i].expected)) {
            ASSERT_NE(nullptr, out) << "row " << i;
            static_cast<IUnknown*>(out)->Release();
        } else {
            EXPECT_EQ(nullptr, out) << "row " << i;
        }
    }

    // The error-information answers that no interface map offers.
    auto* host = static_cast<CTuloHost*>(static_cast<ITuloHost*>(m_host.p));
    auto* ui = static_cast<CTuloUISettings*>(static_cast<ITuloUISettings*>(m_ui.p));
    EXPECT_EQ(S_OK, host->InterfaceSupportsErrorInfo(IID_ITuloHost));
    EXPECT_EQ(S_FALSE, host->InterfaceSupportsErrorInfo(IID_IDispatch));
    EXPECT_EQ(S_FALSE, host->InterfaceSupportsErrorInfo(IID_ITuloUISettings));
    EXPECT_EQ(S_OK, ui->InterfaceSupportsErrorInfo(IID_ITuloUISettings));
    EXPECT_EQ(S_FALSE, ui->InterfaceSupportsErrorInfo(IID_ITuloHost));
}

// ---------------------------------------------------------------------------
// The host's properties, directly

TEST_F(HostObjectTest, ApplicationIsStoredCountedAndGivenBack) {
    CountingDispatch first, second;
    IDispatch* out = DEADBEEF_PTR(IDispatch*);
    ASSERT_EQ(S_OK, m_host->get_application(&out));
    EXPECT_EQ(nullptr, out) << "none at construction";
    EXPECT_EQ(E_POINTER, m_host->get_application(nullptr));

    ASSERT_EQ(S_OK, m_host->put_application(&first));
    EXPECT_EQ(2, first.refs) << "the host holds one reference";
    ASSERT_EQ(S_OK, m_host->get_application(&out));
    EXPECT_EQ(&first, out);
    EXPECT_EQ(3, first.refs) << "get hands out a reference";
    out->Release();

    ASSERT_EQ(S_OK, m_host->put_application(&second));
    EXPECT_EQ(1, first.refs) << "the old one is released";
    EXPECT_EQ(2, second.refs);
    ASSERT_EQ(S_OK, m_host->put_application(nullptr));
    EXPECT_EQ(1, second.refs);
    ASSERT_EQ(S_OK, m_host->get_application(&out));
    EXPECT_EQ(nullptr, out);

    // The host releases what it holds when it goes.
    ASSERT_EQ(S_OK, m_host->put_application(&first));
    m_ui.Release();
    m_host.Release();
    EXPECT_EQ(1, first.refs);
}

TEST_F(HostObjectTest, IsEmulationIsAlwaysFalse) {
    VARIANT_BOOL value = 0x5a5a;
    EXPECT_EQ(S_OK, m_host->get_isEmulation(&value));
    EXPECT_EQ(VARIANT_FALSE, value);
    EXPECT_EQ(E_INVALIDARG, m_host->get_isEmulation(nullptr));
}

// ---------------------------------------------------------------------------
// The UI settings, directly

TEST_F(HostObjectTest, UiSettingsStartEmptyAndKeepCopies) {
    using Get = HRESULT (STDMETHODCALLTYPE ITuloUISettings::*)(BSTR*);
    using Put = HRESULT (STDMETHODCALLTYPE ITuloUISettings::*)(BSTR);
    const struct {
        const char* name;
        Get get;
        Put put;
    } properties[] = {
        {"splashScreenURI", &ITuloUISettings::get_splashScreenURI, &ITuloUISettings::put_splashScreenURI},
        {"errorDialogURI", &ITuloUISettings::get_errorDialogURI, &ITuloUISettings::put_errorDialogURI},
        {"dialogSettingsDefault", &ITuloUISettings::get_dialogSettingsDefault,
         &ITuloUISettings::put_dialogSettingsDefault},
    };
    ITuloUISettings* ui = m_ui;
    for (size_t i = 0; i < std::size(properties); ++i) {
        const auto& p = properties[i];
        BSTR value = DEADBEEF_PTR(BSTR);
        ASSERT_EQ(S_OK, (ui->*p.get)(&value)) << p.name;
        ASSERT_NE(nullptr, value) << p.name << ": an empty string, not NULL";
        EXPECT_EQ(0u, ::SysStringLen(value)) << p.name;
        ::SysFreeString(value);
        EXPECT_EQ(E_POINTER, (ui->*p.get)(nullptr)) << p.name;

        // A copy is stored: the caller's string may go.
        BSTR given = ::SysAllocString(L"PAGE.HTM");
        ASSERT_EQ(S_OK, (ui->*p.put)(given)) << p.name;
        ::SysFreeString(given);
        CComBSTR read;
        ASSERT_EQ(S_OK, (ui->*p.get)(&read)) << p.name;
        EXPECT_EQ(L"PAGE.HTM", Text(read)) << p.name;

        // Each get is a new copy the caller owns.
        CComBSTR again;
        ASSERT_EQ(S_OK, (ui->*p.get)(&again)) << p.name;
        EXPECT_NE(read.m_str, again.m_str) << p.name;

        // Up to the first NUL character.
        BSTR embedded = ::SysAllocStringLen(L"AB\0CD", 5);
        ASSERT_EQ(S_OK, (ui->*p.put)(embedded)) << p.name;
        ::SysFreeString(embedded);
        CComBSTR cut;
        ASSERT_EQ(S_OK, (ui->*p.get)(&cut)) << p.name;
        EXPECT_EQ(L"AB", Text(cut)) << p.name;

        // NULL stores NULL.
        ASSERT_EQ(S_OK, (ui->*p.put)(nullptr)) << p.name;
        value = DEADBEEF_PTR(BSTR);
        ASSERT_EQ(S_OK, (ui->*p.get)(&value)) << p.name;
        EXPECT_EQ(nullptr, value) << p.name;

        // A value that does not fit any rule is stored all the same.
        ASSERT_EQ(S_OK, (ui->*p.put)(CComBSTR(L"http:/x"))) << p.name;
        CComBSTR unchecked;
        ASSERT_EQ(S_OK, (ui->*p.get)(&unchecked)) << p.name;
        EXPECT_EQ(L"http:/x", Text(unchecked)) << p.name;
    }

    // The properties are apart from each other.
    ASSERT_EQ(S_OK, m_ui->put_splashScreenURI(CComBSTR(L"S.HTM")));
    ASSERT_EQ(S_OK, m_ui->put_errorDialogURI(CComBSTR(L"E.HTM")));
    CComBSTR splash, error;
    ASSERT_EQ(S_OK, m_ui->get_splashScreenURI(&splash));
    ASSERT_EQ(S_OK, m_ui->get_errorDialogURI(&error));
    EXPECT_EQ(L"S.HTM", Text(splash));
    EXPECT_EQ(L"E.HTM", Text(error));
}

TEST_F(HostObjectTest, UiSettingsCopiesThatCannotBeMadeGiveOutOfMemory) {
    ScopedImportHook allocString("oleaut32.dll", "SysAllocString", reinterpret_cast<void*>(FailingSysAllocString));
    ScopedImportHook allocStringLen("oleaut32.dll", "SysAllocStringLen",
                                    reinterpret_cast<void*>(FailingSysAllocStringLen));
    ASSERT_TRUE(allocString.Installed());
    ASSERT_TRUE(allocStringLen.Installed());
    g_realSysAllocString = reinterpret_cast<decltype(g_realSysAllocString)>(allocString.Original());
    g_realSysAllocStringLen = reinterpret_cast<decltype(g_realSysAllocStringLen)>(allocStringLen.Original());

    ASSERT_EQ(S_OK, m_ui->put_splashScreenURI(CComBSTR(L"S.HTM")));
    // get: nothing handed out.
    g_failAllocations = 1;
    BSTR value = DEADBEEF_PTR(BSTR);
    EXPECT_EQ(E_OUTOFMEMORY, m_ui->get_splashScreenURI(&value));
    EXPECT_EQ(nullptr, value);
    // put: the property is NULL afterwards.
    BSTR given = g_realSysAllocString(L"NEW.HTM");
    g_failAllocations = 1;
    EXPECT_EQ(E_OUTOFMEMORY, m_ui->put_splashScreenURI(given));
    ::SysFreeString(given);
    g_failAllocations = 0;
    value = DEADBEEF_PTR(BSTR);
    EXPECT_EQ(S_OK, m_ui->get_splashScreenURI(&value));
    EXPECT_EQ(nullptr, value);

    // A NULL value needs no copy.
    g_failAllocations = 1;
    value = DEADBEEF_PTR(BSTR);
    EXPECT_EQ(S_OK, m_ui->get_splashScreenURI(&value));
    EXPECT_EQ(nullptr, value);
    g_failAllocations = 0;

    // A new settings object whose empty strings cannot be made is not made.
    g_failAllocations = 1;
    CComObject<CTuloUISettings>* settings = DEADBEEF_PTR(CComObject<CTuloUISettings>*);
    EXPECT_EQ(E_OUTOFMEMORY, CComObject<CTuloUISettings>::CreateInstance(&settings));
    EXPECT_EQ(nullptr, settings);
    // Nor is a host, whose creation makes its settings.
    g_failAllocations = 1;
    ITuloHost* host = DEADBEEF_PTR(ITuloHost*);
    EXPECT_EQ(E_OUTOFMEMORY, CreateTuloHost(&host));
    EXPECT_EQ(nullptr, host);
    g_failAllocations = 0;
}

// ---------------------------------------------------------------------------
// By script name

TEST_F(HostObjectTest, HostPropertiesByScriptName) {
    // Names and member ids as a script finds them.
    const struct {
        const wchar_t* name;
        DISPID id;
    } ids[] = {{L"application", 1}, {L"isEmulation", 2}, {L"uiSettings", 3},
               {L"userAgentProperties", 4}, {L"run", 0x60020006}};
    for (size_t i = 0; i < std::size(ids); ++i) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(ids[i].name)};
        DISPID id = 0;
        EXPECT_EQ(S_OK, m_host->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id)) << "row " << i;
        EXPECT_EQ(ids[i].id, id) << "row " << i;
    }
    UINT count = 0;
    EXPECT_EQ(S_OK, m_host->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);

    CComVariant emulation;
    ASSERT_EQ(S_OK, CallByName(m_host, L"isEmulation", DISPATCH_PROPERTYGET, {}, &emulation));
    EXPECT_EQ(VT_BOOL, emulation.vt);
    EXPECT_EQ(VARIANT_FALSE, emulation.boolVal);

    CComVariant settings;
    ASSERT_EQ(S_OK, CallByName(m_host, L"uiSettings", DISPATCH_PROPERTYGET, {}, &settings));
    ASSERT_EQ(VT_DISPATCH, settings.vt);
    EXPECT_TRUE(SameObject(settings.pdispVal, m_ui));

    CountingDispatch application;
    ASSERT_EQ(S_OK, CallByName(m_host, L"application", DISPATCH_PROPERTYPUT,
                               {CComVariant(static_cast<IDispatch*>(&application))}, nullptr));
    CComVariant read;
    ASSERT_EQ(S_OK, CallByName(m_host, L"application", DISPATCH_PROPERTYGET, {}, &read));
    ASSERT_EQ(VT_DISPATCH, read.vt);
    EXPECT_EQ(&application, read.pdispVal);
    read.Clear();
    ASSERT_EQ(S_OK, CallByName(m_host, L"application", DISPATCH_PROPERTYPUT,
                               {CComVariant(static_cast<IDispatch*>(nullptr))}, nullptr));
    EXPECT_EQ(1, application.refs);

    // run is reached by name; an empty address is its own refusal.
    EXPECT_EQ(E_INVALIDARG, CallByName(m_host, L"run", DISPATCH_METHOD, {CComVariant(L""), CComVariant(L"c")},
                                       nullptr));
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(HostObjectTest, UiSettingsByScriptName) {
    const struct {
        const wchar_t* name;
        DISPID id;
    } rows[] = {{L"splashScreenURI", 1}, {L"errorDialogURI", 2}, {L"dialogSettingsDefault", 3}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        DISPID id = 0;
        const std::wstring value = std::wstring(L"VALUE") + std::to_wstring(i);
        ASSERT_EQ(S_OK, CallByName(m_ui, rows[i].name, DISPATCH_PROPERTYPUT, {CComVariant(value.c_str())}, nullptr,
                                   &id))
            << "row " << i;
        EXPECT_EQ(rows[i].id, id) << "row " << i;
        CComVariant read;
        ASSERT_EQ(S_OK, CallByName(m_ui, rows[i].name, DISPATCH_PROPERTYGET, {}, &read)) << "row " << i;
        ASSERT_EQ(VT_BSTR, read.vt) << "row " << i;
        EXPECT_EQ(value, Text(read.bstrVal)) << "row " << i;
    }
}

// ---------------------------------------------------------------------------
// userAgentProperties

class HostUserAgentTest : public HostObjectTest {
protected:
    SessionAgentGuard m_agent;
};

TEST_F(HostUserAgentTest, GetGivesWhatWasPutOverAnySystemAgent) {
    const struct {
        const char* system;
        const wchar_t* put;
        const char* composed;
    } rows[] = {
        {"Agent/1.0 (Test)", L"Orvi 1.1.10.0; tuloPV 5.2.1.p", "Agent/1.0 (Test; Orvi 1.1.10.0; tuloPV 5.2.1.p)"},
        {"Agent/1.0", L"Props 1", "Agent/1.0 (Props 1)"},
        // The comment is not the agent's end: a slice by length would give
        // the wrong text here.
        {"Agent/1.0 (A) Tail/2.0 (B)", L"Props 2", "Agent/1.0 (A; Props 2) Tail/2.0 (B)"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        CComPtr<ITuloHost> host;
        ASSERT_EQ(S_OK, CreateTuloHost(&host)) << "row " << i;
        SetSessionAgent(rows[i].system);
        BSTR value = DEADBEEF_PTR(BSTR);
        ASSERT_EQ(S_OK, host->get_userAgentProperties(&value)) << "row " << i;
        EXPECT_EQ(nullptr, value) << "row " << i << ": nothing before a put";
        EXPECT_EQ(E_INVALIDARG, host->get_userAgentProperties(nullptr)) << "row " << i;

        ASSERT_EQ(S_OK, host->put_userAgentProperties(CComBSTR(rows[i].put))) << "row " << i;
        EXPECT_EQ(rows[i].composed, SessionAgent()) << "row " << i;
        CComBSTR read;
        ASSERT_EQ(S_OK, host->get_userAgentProperties(&read)) << "row " << i;
        EXPECT_EQ(std::wstring(rows[i].put), Text(read)) << "row " << i;

        // The round trip before each navigation changes nothing and installs
        // the same string again.
        SetSessionAgent("Someone/9.9");
        ASSERT_EQ(S_OK, host->put_userAgentProperties(read)) << "row " << i;
        EXPECT_EQ(rows[i].composed, SessionAgent()) << "row " << i;
        CComBSTR again;
        ASSERT_EQ(S_OK, host->get_userAgentProperties(&again)) << "row " << i;
        EXPECT_EQ(std::wstring(rows[i].put), Text(again)) << "row " << i;
        SetSessionAgent(m_agent.Original());
    }
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(HostUserAgentTest, TextInsideTheComposedAgentIsStillInserted) {
    SetSessionAgent("Agent/1.0 (Test)");
    ASSERT_EQ(S_OK, m_host->put_userAgentProperties(CComBSTR(L"Props 1")));
    ASSERT_EQ("Agent/1.0 (Test; Props 1)", SessionAgent());

    const struct {
        const wchar_t* put;
        const char* composed;
    } rows[] = {
        {L"Test", "Agent/1.0 (Test; Test)"},        // a word of the system's own agent
        {L"Props", "Agent/1.0 (Test; Props)"},      // a part of the earlier properties
        {L"Props 1", "Agent/1.0 (Test; Props 1)"},  // back to the first
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        ASSERT_EQ(S_OK, m_host->put_userAgentProperties(CComBSTR(rows[i].put))) << "row " << i;
        EXPECT_EQ(rows[i].composed, SessionAgent()) << "row " << i;
        CComBSTR read;
        ASSERT_EQ(S_OK, m_host->get_userAgentProperties(&read)) << "row " << i;
        EXPECT_EQ(std::wstring(rows[i].put), Text(read)) << "row " << i;
    }
}

TEST_F(HostUserAgentTest, EmptyAndRefusedPuts) {
    SetSessionAgent("Agent/1.0 (Test)");
    // Empty while nothing is stored: nothing changes.
    EXPECT_EQ(S_OK, m_host->put_userAgentProperties(nullptr));
    EXPECT_EQ("Agent/1.0 (Test)", SessionAgent());

    ASSERT_EQ(S_OK, m_host->put_userAgentProperties(CComBSTR(L"Props 1")));
    // A value that would end the header is refused and changes nothing.
    EXPECT_EQ(E_INVALIDARG, m_host->put_userAgentProperties(CComBSTR(L"Evil\r\nX-Injected: 1")));
    EXPECT_EQ("Agent/1.0 (Test; Props 1)", SessionAgent());
    CComBSTR read;
    ASSERT_EQ(S_OK, m_host->get_userAgentProperties(&read));
    EXPECT_EQ(L"Props 1", Text(read));

    // An empty put gives the system's agent back at once: get has nothing
    // to give, and the next put starts from the system's agent again.
    EXPECT_EQ(S_OK, m_host->put_userAgentProperties(CComBSTR(L"")));
    EXPECT_EQ("Agent/1.0 (Test)", SessionAgent());
    BSTR value = DEADBEEF_PTR(BSTR);
    ASSERT_EQ(S_OK, m_host->get_userAgentProperties(&value));
    EXPECT_EQ(nullptr, value);
    ASSERT_EQ(S_OK, m_host->put_userAgentProperties(CComBSTR(L"Props 2")));
    EXPECT_EQ("Agent/1.0 (Test; Props 2)", SessionAgent());
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(HostUserAgentTest, ByScriptName) {
    SetSessionAgent("Agent/1.0 (Test)");
    DISPID id = 0;
    ASSERT_EQ(S_OK, CallByName(m_host, L"userAgentProperties", DISPATCH_PROPERTYPUT, {CComVariant(L"Script 1")},
                               nullptr, &id));
    EXPECT_EQ(4, id);
    EXPECT_EQ("Agent/1.0 (Test; Script 1)", SessionAgent());
    CComVariant read;
    ASSERT_EQ(S_OK, CallByName(m_host, L"userAgentProperties", DISPATCH_PROPERTYGET, {}, &read));
    ASSERT_EQ(VT_BSTR, read.vt);
    EXPECT_EQ(L"Script 1", Text(read.bstrVal));
}
