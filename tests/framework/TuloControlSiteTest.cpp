// The framework's control site through the interfaces it offers: its
// interface map, the script-error command (expected calls on a document,
// window and event double), the service provider, the URL-action security
// manager with and without a default manager, and the framework dialog's
// answers (the script-error message box, the URL-action policy of each
// build, never an ActiveX script-safety override).
#include "TestSupport.h"
#include "ComDoubles.h"

#include "base/TargetPlatform.h"
#include "domadapters/DesktopInterfaceStubs.h"
#include "framework/TuloControlSite.h"
#include "framework/TuloDialogBase.h"

#include <mshtmhst.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using testing_support::StackDispatch;

// {F38BC242-B950-11D1-8918-00C04FC2C836}
constexpr GUID kDocHostCommandGroup = {0xF38BC242, 0xB950, 0x11D1, {0x89, 0x18, 0x00, 0xC0, 0x4F, 0xC2, 0xC8, 0x36}};
// The locale the site must pass on every name lookup and property read of the event; the event
// double checks each call against this value.
constexpr LCID kSystemLocale = 0x800;

// Lets EXPECT_EQ compare and print captured wide texts as std::string; it only delegates to the
// shared test support.
std::string Narrow(const std::wstring& text) { return testing_support::Narrow(text); }

// A framework dialog used only as the site's owner and callback (no window).
class SiteDialog : public CTuloDialogBase {
public:
    // Zeros and a null parent keep any resource or window out of the test; the tests below cast
    // the same object both to CDHtmlDialog and to ITuloSiteCallback, so it serves as the site's
    // owner and its callback at once.
    SiteDialog() : CTuloDialogBase(0u, 0u, nullptr, 0u) {}
};

// A callback that records its calls and answers what the test says.
class RecordingCallback : public ITuloSiteCallback {
public:
    // One recorded OnScriptError call; a null text is stored as "<null>" so that a null can be
    // told apart from an empty string.
    struct ScriptError {
        std::wstring address, message;
        LONG line, code, character;
    };
    std::vector<ScriptError> scriptErrors;
    // Returned from every OnScriptError call; the site turns it into the command's VT_BOOL output,
    // so TRUE becomes VARIANT_TRUE and FALSE becomes VARIANT_FALSE.
    BOOL scriptErrorAnswer = TRUE;
    // kUrlPolicyNone is the "no opinion" answer: the tests expect the site then to answer
    // INET_E_DEFAULT_ACTION, or to ask the default manager if one is set.
    DWORD policyAnswer = kUrlPolicyNone;
    // Every action the site asked about, in order; an empty list proves that a request was refused
    // before the callback was reached.
    std::vector<DWORD> actions;

    // Records the call and answers with scriptErrorAnswer, whatever the texts are.
    BOOL OnScriptError(LPCWSTR address, LPCWSTR message, LONG line, LONG code, LONG character) override {
        scriptErrors.push_back({address ? address : L"<null>", message ? message : L"<null>", line, code, character});
        return scriptErrorAnswer;
    }
    // Ignores the address and flags, so a row's answer depends only on policyAnswer, while the
    // action is kept for checking.
    DWORD GetUrlActionPolicy(LPCWSTR, DWORD action, DWORD) override {
        actions.push_back(action);
        return policyAnswer;
    }
};

// The defaults of the callback's own base.
class DefaultCallback : public ITuloSiteCallback {};

// A site made and released by the test (the class library's part).
class SiteHolder {
public:
    // m_container is declared before m_site, so it is fully built before the site is handed its
    // address; reordering the members would give the site an unbuilt container.
    SiteHolder(CDHtmlDialog* owner, ITuloSiteCallback* callback)
        : m_container(nullptr), m_site(new CTuloControlSite(&m_container, owner, callback)) {}
    // The site starts with one reference (the interface-map test sees AddRef return 2);
    // ExternalRelease drops it and destroys the site, which in turn releases any default manager
    // it holds.
    ~SiteHolder() {
        if (m_site) m_site->ExternalRelease();
    }
    CTuloControlSite* operator->() const { return m_site; }
    CTuloControlSite* Get() const { return m_site; }
    // The IOleClientSite member answers for IUnknown in the interface map, so its address is the
    // site's identity for reference counting.
    IUnknown* Unknown() const { return &m_site->m_xOleClientSite; }

private:
    // Constructed first and destroyed last, so the container outlives the site, which is released
    // in the destructor's body.
    COleControlContainer m_container;
    CTuloControlSite* m_site;
};

// ---------------------------------------------------------------------------
// Doubles of the script-error path: document -> parent window -> event.

// The event object: properties by name, each a VARIANT; a property may fail
// its read. Every call is checked for the arguments the site must pass.
class ErrorEvent : public StackDispatch<CHtmlEventObjStubs, IHTMLEventObj> {
public:
    // A std::map is ordered by name, and each DISPID is an entry's position counted from 1. With
    // all five properties, errorCharacter=1, errorCode=2, errorLine=3, errorMessage=4 and
    // errorUrl=5. GetIDsOfNames and Invoke walk the map the same way, so the IDs agree as long as
    // the map is not changed between the two calls.
    std::map<std::wstring, CComVariant> properties;
    // A name listed here is still found by GetIDsOfNames, but Invoke returns the stored HRESULT
    // instead of a value.
    std::map<std::wstring, HRESULT> readFailures;
    // Each name the site asked for, in order, including unknown ones; the tests use its length to
    // see where the site stopped.
    std::vector<std::wstring> asked;

    // Accepts only one name per call with IID_NULL and the system locale. An unknown name sets
    // DISPID_UNKNOWN and returns DISP_E_UNKNOWNNAME.
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
        EXPECT_TRUE(iid == IID_NULL);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(locale, kSystemLocale);
        asked.push_back(names[0]);
        DISPID id = 1;
        for (const auto& p : properties) {
            if (p.first == names[0]) {
                ids[0] = id;
                return S_OK;
            }
            ++id;
        }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    // Allows only a property get with no arguments. VariantCopy clears the destination first, so
    // the site must hand in an initialized VARIANT.
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO*, UINT*) override {
        EXPECT_TRUE(iid == IID_NULL);
        EXPECT_EQ(locale, kSystemLocale);
        EXPECT_EQ(flags, DISPATCH_PROPERTYGET);
        EXPECT_TRUE(params && params->cArgs == 0 && params->cNamedArgs == 0);
        DISPID k = 1;
        for (const auto& p : properties) {
            // The counter moves on every entry, so the match is by position, the same numbering
            // GetIDsOfNames gave.
            if (k++ != id) continue;
            auto failure = readFailures.find(p.first);
            if (failure != readFailures.end()) return failure->second;
            // VariantCopy takes a non-const source; the stored value is only read.
            return ::VariantCopy(result, const_cast<VARIANT*>(static_cast<const VARIANT*>(&p.second)));
        }
        // An ID beyond the map's size, for example after a property was erased between lookup and
        // read.
        return DISP_E_MEMBERNOTFOUND;
    }
};

// The next object of the path: `answer` when it is a failure, else `next`
// (null or not) with a reference for the caller.
template <class TNext, class TItf>
HRESULT HandOutNext(HRESULT answer, TNext* next, TItf** out) {
    // A failure passes through with out left as it was. Success with a null next gives S_OK and a
    // null pointer, and the tests expect the site to turn that into E_FAIL.
    if (FAILED(answer)) return answer;
    *out = next;
    // The caller receives an owned reference; refs back at 1 after a command shows the site
    // released it.
    if (next) next->AddRef();
    return S_OK;
}

// The parent-window step of the path: it hands out the event object, or eventAnswer when that is a
// failure.
class EventWindow : public StackDispatch<CHtmlWindow2Stubs, IHTMLWindow2> {
public:
    // Set by ErrorPath; a test sets it to null to model a window without a current event.
    ErrorEvent* event = nullptr;  // not owned
    HRESULT eventAnswer = S_OK;
    // The site reaches the current event through this getter only.
    STDMETHODIMP get_event(IHTMLEventObj** out) override { return HandOutNext(eventAnswer, event, out); }
};

// The first step of the path: the site gets this document from the command's input and asks it for
// its parent window.
class ErrorDocument : public StackDispatch<CHtmlDocument2Stubs, IHTMLDocument2> {
public:
    // Linked by ErrorPath; null models a document without a parent window.
    EventWindow* window = nullptr;  // not owned
    HRESULT windowAnswer = S_OK;
    STDMETHODIMP get_parentWindow(IHTMLWindow2** out) override { return HandOutNext(windowAnswer, window, out); }
};

// The event of a script error with all five properties.
void FillErrorEvent(ErrorEvent& event) {
    // The values are chosen to test conversion: the line is the string "12", which the site must
    // turn into the number 12, and the character is a short 5, which must arrive as LONG 5.
    event.properties[L"errorUrl"] = L"http://127.0.0.1:8080/page.htm";
    event.properties[L"errorMessage"] = L"'x' is undefined";
    // Because this value is a string, a site that took it without converting it to a number would
    // fail the errorLine check.
    event.properties[L"errorLine"] = CComVariant(L"12");  // converted to a number
    // Stored as a long, so the callback must receive the same bit pattern as a LONG.
    event.properties[L"errorCode"] = CComVariant(static_cast<long>(0x800A1391));
    event.properties[L"errorCharacter"] = CComVariant(static_cast<short>(5));
}

// A VT_I4 with a recognizable value; finding it unchanged after a command proves the site never
// wrote the output.
VARIANT MarkerVariant() {
    VARIANT v;
    ::VariantInit(&v);
    V_VT(&v) = VT_I4;
    V_I4(&v) = static_cast<LONG>(0xdeadbeef);
    return v;
}

// The whole path of a script error, document -> parent window -> event
// with all five properties, and the command's input that names the
// document. A test may cut or fail the path before it runs the command.
struct ErrorPath {
    // Declared before window and document, so it exists when the constructor links the chain event
    // <- window <- document.
    ErrorEvent event;
    EventWindow window;
    ErrorDocument document;
    // Holds the document as VT_UNKNOWN without an added reference, so the path must outlive every
    // command run with it.
    VARIANT in;

    // Builds the complete, successful path; each test then cuts or changes one step before it
    // calls Show.
    ErrorPath() {
        FillErrorEvent(event);
        window.event = &event;
        document.window = &window;
        V_VT(&in) = VT_UNKNOWN;
        V_UNKNOWN(&in) = static_cast<IHTMLDocument2*>(&document);
    }
    // The window and document hold raw pointers to their siblings, so a copy would still point
    // into the original.
    ErrorPath(const ErrorPath&) = delete;
    ErrorPath& operator=(const ErrorPath&) = delete;

    // The script-error command through `site` with output `out`.
    HRESULT Show(CTuloControlSite* site, VARIANT* out) {
        // Calls Exec directly on the nested command target, with the doc-host group, the
        // script-error command and option 0, as a host would.
        return site->m_xOleCommandTarget.Exec(&kDocHostCommandGroup, OLECMDID_SHOWSCRIPTERROR, 0, &in, out);
    }
};

// ---------------------------------------------------------------------------
// A default security manager that expects its calls.

DEFINE_EXPECT(SetSecuritySite);
// Each flag pair is checked by CHECK_EXPECT in the double, so a call that the test did not
// announce fails, and CHECK_CALLED or the called_ flags show whether it happened.
DEFINE_EXPECT(GetSecuritySite);
DEFINE_EXPECT(MapUrlToZone);
DEFINE_EXPECT(GetSecurityId);
DEFINE_EXPECT(ProcessUrlAction);
DEFINE_EXPECT(QueryCustomPolicy);
DEFINE_EXPECT(SetZoneMapping);
DEFINE_EXPECT(GetZoneMappings);

// Every method of the double returns this code, so a test can see that the manager's own answer
// came back unchanged.
constexpr HRESULT kManagerAnswer = static_cast<HRESULT>(0x80041234);
const wchar_t kAddress[] = L"http://127.0.0.1:8080/";

// refs starts at 1 for the test's own stack object, and Release never deletes, so refs counts
// exactly the references the site holds.
class DefaultManager : public IInternetSecurityManager {
public:
    LONG refs = 1;
    // The forwarded arguments of the last ProcessUrlAction call, kept so the tests can check the
    // site passed the caller's values on unchanged.
    DWORD lastAction = 0;
    BYTE* lastPolicy = nullptr;
    DWORD lastPolicySize = 0, lastFlags = 0;
    // Answers only IUnknown and IInternetSecurityManager; each answer adds a reference, as COM
    // requires.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IInternetSecurityManager) return E_NOINTERFACE;
        *out = this;
        ++refs;
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    // Expects the exact marker pointer the test passed, proving the site forwards it rather than
    // substituting its own site.
    STDMETHODIMP SetSecuritySite(IInternetSecurityMgrSite* site) override {
        CHECK_EXPECT(SetSecuritySite);
        EXPECT_EQ(site, DEADBEEF_PTR(IInternetSecurityMgrSite*));
        return kManagerAnswer;
    }
    STDMETHODIMP GetSecuritySite(IInternetSecurityMgrSite** site) override {
        CHECK_EXPECT(GetSecuritySite);
        EXPECT_NE(site, nullptr);
        return kManagerAnswer;
    }
    // The flags value 7 is only the value the test passes; checking it shows the flags are
    // forwarded as given.
    STDMETHODIMP MapUrlToZone(LPCWSTR url, DWORD* zone, DWORD flags) override {
        CHECK_EXPECT(MapUrlToZone);
        EXPECT_STREQ(url, kAddress);
        EXPECT_NE(zone, nullptr);
        EXPECT_EQ(flags, 7u);
        return kManagerAnswer;
    }
    // The reserved value 9 is likewise only a forwarded value to check.
    STDMETHODIMP GetSecurityId(LPCWSTR url, BYTE* id, DWORD* size, DWORD_PTR reserved) override {
        CHECK_EXPECT(GetSecurityId);
        EXPECT_STREQ(url, kAddress);
        EXPECT_NE(id, nullptr);
        EXPECT_NE(size, nullptr);
        EXPECT_EQ(reserved, 9u);
        return kManagerAnswer;
    }
    // Checks the context pointer and size the test passes, and records the rest for the test to
    // compare.
    STDMETHODIMP ProcessUrlAction(LPCWSTR url, DWORD action, BYTE* policy, DWORD policySize, BYTE* context,
                                  DWORD contextSize, DWORD flags, DWORD reserved) override {
        CHECK_EXPECT(ProcessUrlAction);
        EXPECT_STREQ(url, kAddress);
        EXPECT_EQ(context, DEADBEEF_PTR(BYTE*));
        EXPECT_EQ(contextSize, 3u);
        EXPECT_EQ(reserved, 0u);
        lastAction = action;
        lastPolicy = policy;
        lastPolicySize = policySize;
        lastFlags = flags;
        return kManagerAnswer;
    }
    // The test passes a null context, size 0 and IID_IUnknown as the key; each is checked here to
    // show the site changes nothing.
    STDMETHODIMP QueryCustomPolicy(LPCWSTR url, REFGUID key, BYTE** policy, DWORD* size, BYTE* context,
                                   DWORD contextSize, DWORD reserved) override {
        CHECK_EXPECT(QueryCustomPolicy);
        EXPECT_STREQ(url, kAddress);
        EXPECT_TRUE(key == IID_IUnknown);
        EXPECT_NE(policy, nullptr);
        EXPECT_NE(size, nullptr);
        EXPECT_EQ(context, nullptr);
        EXPECT_EQ(contextSize, 0u);
        EXPECT_EQ(reserved, 0u);
        return kManagerAnswer;
    }
    // Zone 2, the pattern and flag 1 are the test's arguments, checked to prove they were
    // forwarded unchanged.
    STDMETHODIMP SetZoneMapping(DWORD zone, LPCWSTR pattern, DWORD flags) override {
        CHECK_EXPECT(SetZoneMapping);
        EXPECT_EQ(zone, 2u);
        EXPECT_STREQ(pattern, L"*.test");
        EXPECT_EQ(flags, 1u);
        return kManagerAnswer;
    }
    STDMETHODIMP GetZoneMappings(DWORD zone, IEnumString** patterns, DWORD flags) override {
        CHECK_EXPECT(GetZoneMappings);
        EXPECT_EQ(zone, 2u);
        EXPECT_NE(patterns, nullptr);
        EXPECT_EQ(flags, 0u);
        return kManagerAnswer;
    }
};

// ---------------------------------------------------------------------------
// The interface map

TEST(TuloControlSiteTest, TheFrameworkDialogMakesTheFrameworkSite) {
    // Needs no window: CreateControlSite only builds the site object.
    SiteDialog dialog;
    COleControlContainer container(nullptr);
    // A null output pointer is refused with FALSE before any site is made.
    EXPECT_FALSE(dialog.CreateControlSite(&container, nullptr, 102, CLSID_NULL));
    // Prefilled with a marker so the test can see the output is overwritten with a real site.
    COleControlSite* site = DEADBEEF_PTR(COleControlSite*);
    ASSERT_TRUE(dialog.CreateControlSite(&container, &site, 102, CLSID_NULL));
    ASSERT_NE(site, nullptr);
    // The check must go through dynamic_cast, because the function returns the plain site type.
    auto* tuloSite = dynamic_cast<CTuloControlSite*>(site);
    ASSERT_NE(tuloSite, nullptr) << "the framework's own site, not the plain one";
    EXPECT_EQ(tuloSite->m_pCtrlCont, &container);
    // The dialog is wired in twice, as owner of the UI handler and as the site's callback.
    EXPECT_EQ(tuloSite->m_xDocHostUIHandler.m_ownerDialog, static_cast<CDHtmlDialog*>(&dialog));
    EXPECT_EQ(tuloSite->m_callback, static_cast<ITuloSiteCallback*>(&dialog));
    // Zero shows the new site holds exactly one reference and nothing else keeps it alive.
    EXPECT_EQ(site->ExternalRelease(), 0u);
}

// Uses a bare site with no owner and no callback; the interface map does not depend on them.
TEST(TuloControlSiteTest, EveryNestedInterfaceIsOneObjectWithTheSite) {
    SiteHolder site(nullptr, nullptr);
    struct Row {
        const IID* iid;
        const char* name;
        IUnknown* expected;
    };
    // Rows with a null expected interface must be refused; the remaining rows must resolve to the
    // same nested object, whichever interface they are asked from.
    const Row rows[] = {
        {&IID_IOleCommandTarget, "IOleCommandTarget", &site->m_xOleCommandTarget},
        {&IID_IServiceProvider, "IServiceProvider", &site->m_xServiceProvider},
        {&IID_IInternetSecurityManager, "IInternetSecurityManager", &site->m_xInternetSecurityManager},
        {&IID_IDocHostUIHandler, "IDocHostUIHandler", &site->m_xDocHostUIHandler},
        {&IID_IOleClientSite, "IOleClientSite", &site->m_xOleClientSite},
        {&IID_IUnknown, "IUnknown", &site->m_xOleClientSite},
        {&IID_IDispatch, "IDispatch", nullptr},
        {&IID_IInternetHostSecurityManager, "IInternetHostSecurityManager", nullptr},
    };
    // The four nested interfaces plus the site's IUnknown; every one must answer the whole table
    // identically.
    IUnknown* const from[] = {&site->m_xOleCommandTarget, &site->m_xServiceProvider,
                              &site->m_xInternetSecurityManager, &site->m_xDocHostUIHandler, site.Unknown()};
    for (size_t f = 0; f < sizeof(from) / sizeof(from[0]); ++f) {
        for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
            // On refusal the site must null the output, so the marker shows whether it did.
            void* out = DEADBEEF_PTR(void*);
            const HRESULT hr = from[f]->QueryInterface(*rows[row].iid, &out);
            if (rows[row].expected) {
                EXPECT_EQ(hr, S_OK) << "from " << f << ", row " << row << " (" << rows[row].name << ")";
                EXPECT_EQ(out, static_cast<void*>(rows[row].expected)) << "from " << f << ", row " << row;
                // 1 after Release shows the query took exactly one reference on the shared count
                // and that nothing leaked.
                EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u) << "from " << f << ", row " << row;
            } else {
                EXPECT_EQ(hr, E_NOINTERFACE) << "from " << f << ", row " << row << " (" << rows[row].name << ")";
                EXPECT_EQ(out, nullptr) << "from " << f << ", row " << row;
            }
        }
        // AddRef and Release are the site's count.
        EXPECT_EQ(from[f]->AddRef(), 2u) << "from " << f;
        // After AddRef on a nested interface gave 2, AddRef on IUnknown gives 3, which proves the
        // two interfaces share one count.
        EXPECT_EQ(site.Unknown()->AddRef(), 3u) << "from " << f;
        EXPECT_EQ(from[f]->Release(), 2u) << "from " << f;
        EXPECT_EQ(site.Unknown()->Release(), 1u) << "from " << f;
    }
    // A non-null hook would answer before the map, so this keeps the security manager coming from
    // the map.
    EXPECT_EQ(site->GetInterfaceHook(&IID_IInternetSecurityManager), nullptr)
        << "the security manager comes from the map, not the hook";
}

// The manager lives on the stack outside the site's scope, so its count can be read after the site
// is gone.
TEST(TuloControlSiteTest, TheSiteReleasesItsDefaultManagerWhenItGoes) {
    DefaultManager manager;
    {
        SiteHolder site(nullptr, nullptr);
        // A null output pointer is refused before anything else.
        EXPECT_EQ(E_POINTER, site->m_xInternetSecurityManager.GetDefaultManager(nullptr));
        IInternetSecurityManager* out = DEADBEEF_PTR(IInternetSecurityManager*);
        // With no default manager set, the getter succeeds and writes null.
        EXPECT_EQ(S_OK, site->m_xInternetSecurityManager.GetDefaultManager(&out));
        EXPECT_EQ(out, nullptr);
        // Setting the manager adds one reference: 1 becomes 2.
        EXPECT_EQ(S_OK, site->m_xInternetSecurityManager.SetDefaultManager(&manager));
        EXPECT_EQ(manager.refs, 2);
        // The getter hands out its own reference: 2 becomes 3.
        EXPECT_EQ(S_OK, site->m_xInternetSecurityManager.GetDefaultManager(&out));
        EXPECT_EQ(out, static_cast<IInternetSecurityManager*>(&manager));
        EXPECT_EQ(manager.refs, 3);
        out->Release();
        // A held reference keeps the site; the last release destroys it.
        site.Unknown()->AddRef();
        // The site survives this pair of calls, so the manager keeps its count of 2 until the
        // holder goes.
        site.Unknown()->Release();
        EXPECT_EQ(manager.refs, 2);
    }
    // The holder's destructor drops the last reference; the site then releases the manager, which
    // falls back to 1.
    EXPECT_EQ(manager.refs, 1) << "destruction releases the default manager";
}

// ---------------------------------------------------------------------------
// Script errors

TEST(TuloControlSiteTest, CommandTargetRefusesOtherGroupsCommandsAndInputs) {
    // The callback is only recorded here, to prove no row ever reaches it.
    RecordingCallback callback;
    SiteHolder site(nullptr, &callback);
    IOleCommandTarget* target = &site->m_xOleCommandTarget;
    // QueryStatus is refused for the doc-host group and for a null group alike.
    EXPECT_EQ(OLECMDERR_E_NOTSUPPORTED, target->QueryStatus(&kDocHostCommandGroup, 0, nullptr, nullptr));
    EXPECT_EQ(OLECMDERR_E_NOTSUPPORTED, target->QueryStatus(nullptr, 0, nullptr, nullptr));

    ErrorDocument document;
    // A VT_I4 input is refused as a document, like every input that is not a non-null VT_UNKNOWN.
    VARIANT number = MarkerVariant();
    VARIANT nullUnknown;
    V_VT(&nullUnknown) = VT_UNKNOWN;
    V_UNKNOWN(&nullUnknown) = nullptr;
    VARIANT documentInput;
    V_VT(&documentInput) = VT_UNKNOWN;
    V_UNKNOWN(&documentInput) = static_cast<IHTMLDocument2*>(&document);
    // Refused even though it points at the same document, because only VT_UNKNOWN inputs are
    // accepted.
    VARIANT dispatchInput;
    V_VT(&dispatchInput) = VT_DISPATCH;
    V_DISPATCH(&dispatchInput) = static_cast<IHTMLDocument2*>(&document);
    const GUID otherGroup = IID_IUnknown;

    struct Row {
        const GUID* group;
        DWORD command;
        VARIANT* in;
        HRESULT expected;
    };
    // Groups are checked first (a null group counts as unknown), then the command (the neighbours
    // on both sides), then the input.
    const Row rows[] = {
        {nullptr, OLECMDID_SHOWSCRIPTERROR, &documentInput, OLECMDERR_E_UNKNOWNGROUP},
        {&otherGroup, OLECMDID_SHOWSCRIPTERROR, &documentInput, OLECMDERR_E_UNKNOWNGROUP},
        {&kDocHostCommandGroup, OLECMDID_SHOWSCRIPTERROR - 1, &documentInput, OLECMDERR_E_NOTSUPPORTED},
        {&kDocHostCommandGroup, OLECMDID_SHOWSCRIPTERROR + 1, &documentInput, OLECMDERR_E_NOTSUPPORTED},
        {&kDocHostCommandGroup, OLECMDID_SHOWSCRIPTERROR, nullptr, E_INVALIDARG},
        {&kDocHostCommandGroup, OLECMDID_SHOWSCRIPTERROR, &number, E_INVALIDARG},
        {&kDocHostCommandGroup, OLECMDID_SHOWSCRIPTERROR, &dispatchInput, E_INVALIDARG},
        {&kDocHostCommandGroup, OLECMDID_SHOWSCRIPTERROR, &nullUnknown, E_INVALIDARG},
    };
    // A fresh marker each row, so a write by any row is caught in that row.
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        VARIANT out = MarkerVariant();
        EXPECT_EQ(target->Exec(rows[row].group, rows[row].command, 0, rows[row].in, &out), rows[row].expected)
            << "row " << row;
        EXPECT_EQ(V_VT(&out), VT_I4) << "row " << row << ": output untouched";
        EXPECT_EQ(V_I4(&out), static_cast<LONG>(0xdeadbeef)) << "row " << row;
    }
    EXPECT_TRUE(callback.scriptErrors.empty());
    // Still 1 after all rows: no rejected input left a reference on the document.
    EXPECT_EQ(document.refs, 1);
}

// Each failure along document -> window -> event must come back as the command's result before any
// property is read.
TEST(TuloControlSiteTest, AFailureBeforeTheEventLeavesTheOutputUntouched) {
    RecordingCallback callback;
    SiteHolder site(nullptr, &callback);
    struct Row {
        const char* name;
        bool documentAnswers;
        HRESULT windowAnswer;
        bool windowGiven;
        HRESULT eventAnswer;
        bool eventGiven;
        HRESULT expected;
    };
    // A failing step passes its code through unchanged, while a step that succeeds but yields null
    // becomes E_FAIL.
    const Row rows[] = {
        {"no IHTMLDocument2", false, S_OK, true, S_OK, true, E_NOINTERFACE},
        {"parent window fails", true, E_ACCESSDENIED, true, S_OK, true, E_ACCESSDENIED},
        {"no parent window", true, S_OK, false, S_OK, true, E_FAIL},
        {"event fails", true, S_OK, true, DISP_E_EXCEPTION, true, DISP_E_EXCEPTION},
        {"no current event", true, S_OK, true, S_OK, false, E_FAIL},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        // A fresh path per row, so changes made for one row cannot reach the next.
        ErrorPath path;
        if (!rows[row].eventGiven) path.window.event = nullptr;
        path.window.eventAnswer = rows[row].eventAnswer;
        // Row 0 sets this to false and expects E_NOINTERFACE, the document then failing the site's
        // request for IHTMLDocument2.
        path.document.answersItself = rows[row].documentAnswers;
        if (!rows[row].windowGiven) path.document.window = nullptr;
        path.document.windowAnswer = rows[row].windowAnswer;
        VARIANT out = MarkerVariant();
        // The output keeps its VT_I4 marker, since the site writes it only once the event is in
        // hand.
        EXPECT_EQ(path.Show(site.Get(), &out), rows[row].expected) << "row " << row << " (" << rows[row].name << ")";
        EXPECT_EQ(V_VT(&out), VT_I4) << "row " << row << " (" << rows[row].name << ")";
        // Empty means not a single property name was looked up.
        EXPECT_TRUE(path.event.asked.empty()) << "row " << row;
        // Back at 1 on every object, so each reference the path handed out was released, even on
        // failure.
        EXPECT_EQ(path.document.refs, 1) << "row " << row;
        EXPECT_EQ(path.window.refs, 1) << "row " << row;
        EXPECT_EQ(path.event.refs, 1) << "row " << row;
    }
    EXPECT_TRUE(callback.scriptErrors.empty());
}

// Two rows, so the output follows the callback's answer rather than a fixed value.
TEST(TuloControlSiteTest, AScriptErrorReachesTheCallbackWhoseAnswerBecomesTheOutput) {
    const BOOL answers[] = {TRUE, FALSE};
    for (size_t row = 0; row < 2; ++row) {
        RecordingCallback callback;
        callback.scriptErrorAnswer = answers[row];
        SiteHolder site(nullptr, &callback);
        ErrorPath path;
        VARIANT out = MarkerVariant();
        EXPECT_EQ(S_OK, path.Show(site.Get(), &out)) << "row " << row;
        // The site must ask for the properties in exactly this order, one name per lookup.
        const std::vector<std::wstring> order = {L"errorUrl", L"errorMessage", L"errorLine", L"errorCode",
                                                 L"errorCharacter"};
        EXPECT_EQ(path.event.asked, order) << "row " << row;
        ASSERT_EQ(callback.scriptErrors.size(), 1u) << "row " << row;
        const auto& error = callback.scriptErrors[0];
        EXPECT_EQ(Narrow(error.address), "http://127.0.0.1:8080/page.htm") << "row " << row;
        EXPECT_EQ(Narrow(error.message), "'x' is undefined") << "row " << row;
        // 12 comes from the string "12", so this checks the conversion.
        EXPECT_EQ(error.line, 12) << "row " << row;
        EXPECT_EQ(error.code, static_cast<LONG>(0x800A1391)) << "row " << row;
        EXPECT_EQ(error.character, 5) << "row " << row;
        // The callback's BOOL answer becomes a VT_BOOL: TRUE gives VARIANT_TRUE and FALSE gives
        // VARIANT_FALSE.
        EXPECT_EQ(V_VT(&out), VT_BOOL) << "row " << row;
        EXPECT_EQ(V_BOOL(&out), answers[row] ? VARIANT_TRUE : VARIANT_FALSE) << "row " << row;
        // Without an output the command still runs.
        EXPECT_EQ(S_OK, path.Show(site.Get(), nullptr)) << "row " << row;
        // The second run reaches the callback as well, so a null output only skips the write.
        EXPECT_EQ(callback.scriptErrors.size(), 2u) << "row " << row;
        // After two runs every count is back at 1.
        EXPECT_EQ(path.document.refs, 1) << "row " << row;
        EXPECT_EQ(path.window.refs, 1) << "row " << row;
        EXPECT_EQ(path.event.refs, 1) << "row " << row;
    }
}

// Reading stops at the first property that fails, the failure becomes the result, and the callback
// is not called.
TEST(TuloControlSiteTest, AnEventPropertyThatCannotBeReadEndsTheCommandButScriptsGoOn) {
    struct Row {
        const char* name;
        void (*change)(ErrorEvent&);
        HRESULT expected;
        size_t asked;
    };
    // asked is the position where reading stopped. A missing errorCharacter is found out at the
    // fifth lookup and errorUrl at the first. errorLine fails on its read at the third, and "many"
    // cannot become a number at the fourth, giving DISP_E_TYPEMISMATCH.
    const Row rows[] = {
        {"no errorCharacter", [](ErrorEvent& e) { e.properties.erase(L"errorCharacter"); }, DISP_E_UNKNOWNNAME, 5},
        {"no errorUrl", [](ErrorEvent& e) { e.properties.erase(L"errorUrl"); }, DISP_E_UNKNOWNNAME, 1},
        {"errorLine read fails", [](ErrorEvent& e) { e.readFailures[L"errorLine"] = E_ACCESSDENIED; }, E_ACCESSDENIED,
         3},
        {"errorCode not a number", [](ErrorEvent& e) { e.properties[L"errorCode"] = L"many"; }, DISP_E_TYPEMISMATCH,
         4},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        RecordingCallback callback;
        // FALSE here means the VARIANT_TRUE output below comes from the site itself, not from the
        // callback.
        callback.scriptErrorAnswer = FALSE;
        SiteHolder site(nullptr, &callback);
        ErrorPath path;
        // Applied before Show; erasing an entry renumbers the remaining DISPIDs, which both double
        // methods handle in the same way.
        rows[row].change(path.event);
        VARIANT out = MarkerVariant();
        EXPECT_EQ(path.Show(site.Get(), &out), rows[row].expected) << "row " << row << " (" << rows[row].name << ")";
        // The count shows where reading stopped, so a reordered read sequence fails here.
        EXPECT_EQ(path.event.asked.size(), rows[row].asked) << "row " << row << " (" << rows[row].name << ")";
        EXPECT_TRUE(callback.scriptErrors.empty()) << "row " << row << " (" << rows[row].name << ")";
        EXPECT_EQ(V_VT(&out), VT_BOOL) << "row " << row;
        EXPECT_EQ(V_BOOL(&out), VARIANT_TRUE) << "row " << row << ": scripts go on";
        EXPECT_EQ(path.event.refs, 1) << "row " << row;
    }
}

TEST(TuloControlSiteTest, TheFrameworkDialogShowsTheScriptErrorAndLetsScriptsGoOn) {
    SiteDialog dialog;
    SiteHolder site(&dialog, &dialog);
    ErrorPath path;
    VARIANT out = MarkerVariant();
    // Even when the message box is cancelled, the dialog lets scripts go on.
    testing_support::SetMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(S_OK, path.Show(site.Get(), &out));
    EXPECT_EQ(V_BOOL(&out), VARIANT_TRUE);
    ASSERT_EQ(testing_support::MessageBoxes().size(), 1u);
    const auto& box = testing_support::MessageBoxes()[0];
    // One "label:\tvalue" line per property, joined by "\n"; the code prints as a signed decimal,
    // so 0x800A1391 as a LONG shows as -2146823279.
    EXPECT_EQ(Narrow(box.text),
              "Uri:\thttp://127.0.0.1:8080/page.htm\nError:\t'x' is undefined\nLine:\t12\nCode:\t-2146823279\nChar:\t5");
    EXPECT_EQ(Narrow(box.caption), "Script error");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_ICONEXCLAMATION));

    // Texts that are not there are shown empty.
    testing_support::MessageBoxes().clear();
    // Null texts leave their lines empty, the numbers print as given, and the answer is still
    // TRUE.
    EXPECT_TRUE(dialog.OnScriptError(nullptr, nullptr, 1, 2, 3));
    ASSERT_EQ(testing_support::MessageBoxes().size(), 1u);
    EXPECT_EQ(Narrow(testing_support::MessageBoxes()[0].text), "Uri:\t\nError:\t\nLine:\t1\nCode:\t2\nChar:\t3");
}

// Calls through the base reference so that the interface's own default bodies are tested.
TEST(TuloControlSiteTest, TheCallbacksOwnDefaultsGoOnAndHaveNoOpinion) {
    DefaultCallback callback;
    ITuloSiteCallback& base = callback;
    EXPECT_TRUE(base.OnScriptError(L"a", L"b", 1, 2, 3));
    // Both known actions and 0 get the "no opinion" answer.
    const DWORD actions[] = {URLACTION_SCRIPT_RUN, URLACTION_ACTIVEX_RUN, URLACTION_COOKIES, 0};
    for (size_t row = 0; row < sizeof(actions) / sizeof(actions[0]); ++row)
        EXPECT_EQ(base.GetUrlActionPolicy(kAddress, actions[row], 0), kUrlPolicyNone) << "row " << row;
}

// ---------------------------------------------------------------------------
// The service provider

TEST(TuloControlSiteTest, ServiceProviderHandsOutTheCommandTargetAndTheSecurityManager) {
    // A bare site: the provider's answers do not depend on owner or callback.
    SiteHolder site(nullptr, nullptr);
    IServiceProvider* provider = &site->m_xServiceProvider;
    // A null output pointer is refused with E_POINTER.
    EXPECT_EQ(E_POINTER, provider->QueryService(IID_IUnknown, IID_IOleCommandTarget, nullptr));
    struct Row {
        const GUID* service;
        const IID* iid;
        HRESULT expected;
        IUnknown* object;
    };
    // An arbitrary GUID that stands for any service the site does not know.
    const GUID anyService = {0x12345678, 0x1, 0x2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // IOleCommandTarget is handed out for any service, even GUID_NULL. The security manager is
    // handed out only when both service and interface are IInternetSecurityManager, and every
    // other pair is refused.
    const Row rows[] = {
        {&anyService, &IID_IOleCommandTarget, S_OK, &site->m_xOleCommandTarget},
        {&IID_IInternetSecurityManager, &IID_IOleCommandTarget, S_OK, &site->m_xOleCommandTarget},
        {&GUID_NULL, &IID_IOleCommandTarget, S_OK, &site->m_xOleCommandTarget},
        {&IID_IInternetSecurityManager, &IID_IInternetSecurityManager, S_OK, &site->m_xInternetSecurityManager},
        {&anyService, &IID_IInternetSecurityManager, E_NOINTERFACE, nullptr},
        {&IID_IInternetSecurityManager, &IID_IUnknown, E_NOINTERFACE, nullptr},
        {&IID_IDocHostUIHandler, &IID_IDocHostUIHandler, E_NOINTERFACE, nullptr},
        {&IID_IServiceProvider, &IID_IServiceProvider, E_NOINTERFACE, nullptr},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        void* out = DEADBEEF_PTR(void*);
        EXPECT_EQ(provider->QueryService(*rows[row].service, *rows[row].iid, &out), rows[row].expected)
            << "row " << row;
        // On refusal the marker must be replaced by null.
        EXPECT_EQ(out, static_cast<void*>(rows[row].object)) << "row " << row;
        if (out) {
            // 1 after Release shows the handed-out reference was the only one added.
            EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u) << "row " << row;
        }
    }
}

// ---------------------------------------------------------------------------
// URL actions

constexpr DWORD kPolicyMarker = 0xdeadbeef;

// The dialog is owner and callback, so its own policy is tested through the site's security
// manager.
TEST(TuloControlSiteTest, ProcessUrlActionWritesTheDialogsPolicy) {
    SiteDialog dialog;
    SiteHolder site(&dialog, &dialog);
    IInternetSecurityManager* manager = &site->m_xInternetSecurityManager;
    // The cookie-like actions follow the build flag: allowed in one build, left at the default
    // action in the other.
    const HRESULT cookies = TargetPlatform::kControlSiteAllowsCookies ? S_OK : INET_E_DEFAULT_ACTION;
    struct Row {
        DWORD action;
        HRESULT expected;
    };
    // The allowed actions get URLPOLICY_ALLOW. Everything else, including the ActiveX safety
    // overrides, action 0 and an unlisted action number, gets no opinion and hence
    // INET_E_DEFAULT_ACTION.
    const Row rows[] = {
        {URLACTION_ACTIVEX_RUN, S_OK},
        {URLACTION_SCRIPT_RUN, S_OK},
        {URLACTION_HTML_SUBMIT_FORMS_FROM, S_OK},
        {URLACTION_HTML_SUBMIT_FORMS_TO, S_OK},
        {URLACTION_COOKIES, cookies},
        {URLACTION_COOKIES_SESSION, cookies},
        {URLACTION_CLIENT_CERT_PROMPT, cookies},
        {URLACTION_COOKIES_THIRD_PARTY, cookies},
        {URLACTION_COOKIES_SESSION_THIRD_PARTY, cookies},
        {URLACTION_COOKIES_ENABLED, cookies},
        // No opinion: the default action.
        {URLACTION_ACTIVEX_OVERRIDE_OBJECT_SAFETY, INET_E_DEFAULT_ACTION},  // 0x1201
        {URLACTION_ACTIVEX_OVERRIDE_SCRIPT_SAFETY, INET_E_DEFAULT_ACTION},  // 0x1203: never allowed
        {URLACTION_ACTIVEX_CONFIRM_NOOBJECTSAFETY, INET_E_DEFAULT_ACTION},
        {URLACTION_SCRIPT_JAVA_USE, INET_E_DEFAULT_ACTION},
        {URLACTION_SCRIPT_SAFE_ACTIVEX, INET_E_DEFAULT_ACTION},
        {URLACTION_CROSS_DOMAIN_DATA, INET_E_DEFAULT_ACTION},
        {URLACTION_COOKIES_SESSION + 0x20, INET_E_DEFAULT_ACTION},
        {0, INET_E_DEFAULT_ACTION},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        // The buffer starts as a marker, so a write on a non-S_OK row would be caught.
        DWORD policy = kPolicyMarker;
        EXPECT_EQ(manager->ProcessUrlAction(kAddress, rows[row].action, reinterpret_cast<BYTE*>(&policy),
                                            sizeof(policy), nullptr, 0, 0, 0),
                  rows[row].expected)
            << "row " << row << " (action 0x" << std::hex << rows[row].action << ")";
        // The site writes only when it answers S_OK, and it then writes URLPOLICY_ALLOW.
        EXPECT_EQ(policy, rows[row].expected == S_OK ? static_cast<DWORD>(URLPOLICY_ALLOW) : kPolicyMarker)
            << "row " << row << " (action 0x" << std::hex << rows[row].action << ")";
    }
}

// The address does not change the answer: the override is never allowed, not even for an empty or
// null address.
TEST(TuloControlSiteTest, AScriptSafetyOverrideIsNeverAllowedWhateverTheAddress) {
    SiteDialog dialog;
    SiteHolder site(&dialog, &dialog);
    // Includes an empty and a null address, which must not change the answer.
    const wchar_t* const addresses[] = {kAddress, L"https://127.0.0.1/", L"about:blank", L"res://app.exe/page.htm",
                                        L"file:///c:/page.htm", L"", nullptr};
    for (size_t row = 0; row < sizeof(addresses) / sizeof(addresses[0]); ++row) {
        // The dialog has no opinion for this action, whatever the address.
        EXPECT_EQ(dialog.GetUrlActionPolicy(addresses[row], URLACTION_ACTIVEX_OVERRIDE_SCRIPT_SAFETY, 0),
                  kUrlPolicyNone)
            << "row " << row;
        DWORD policy = kPolicyMarker;
        EXPECT_EQ(site->m_xInternetSecurityManager.ProcessUrlAction(addresses[row],
                                                                    URLACTION_ACTIVEX_OVERRIDE_SCRIPT_SAFETY,
                                                                    reinterpret_cast<BYTE*>(&policy), sizeof(policy),
                                                                    nullptr, 0, 0, 0),
                  INET_E_DEFAULT_ACTION)
            << "row " << row;
        // With no opinion, the policy buffer is left untouched.
        EXPECT_EQ(policy, kPolicyMarker) << "row " << row;
    }
    // With a default manager, that manager decides.
    DefaultManager defaults;
    // From here on a default manager is set, and the site forwards the action to it.
    site->m_xInternetSecurityManager.SetDefaultManager(&defaults);
    DWORD policy = kPolicyMarker;
    // Announces the one call the double may accept.
    SET_EXPECT(ProcessUrlAction);
    // The manager's answer comes back unchanged, and the context pointer and size 3 are forwarded
    // as given.
    EXPECT_EQ(kManagerAnswer, site->m_xInternetSecurityManager.ProcessUrlAction(
                                  kAddress, URLACTION_ACTIVEX_OVERRIDE_SCRIPT_SAFETY, reinterpret_cast<BYTE*>(&policy),
                                  sizeof(policy), DEADBEEF_PTR(BYTE*), 3, 0, 0));
    CHECK_CALLED(ProcessUrlAction);
    // The forwarded action is the same one, not replaced by a refusal.
    EXPECT_EQ(defaults.lastAction, static_cast<DWORD>(URLACTION_ACTIVEX_OVERRIDE_SCRIPT_SAFETY));
    // Clearing the manager releases the site's reference, taking the count back to 1.
    site->m_xInternetSecurityManager.SetDefaultManager(nullptr);
    EXPECT_EQ(defaults.refs, 1);
}

// The callback only records calls, so the size checks can be seen to happen before it is asked.
TEST(TuloControlSiteTest, ProcessUrlActionRefusesASmallBufferAndFollowsTheCallback) {
    RecordingCallback callback;
    SiteHolder site(nullptr, &callback);
    IInternetSecurityManager* manager = &site->m_xInternetSecurityManager;
    BYTE small[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // Sizes 2 and 3 are below sizeof(DWORD), and a null buffer is refused even with a size of 4.
    EXPECT_EQ(E_INVALIDARG, manager->ProcessUrlAction(kAddress, URLACTION_SCRIPT_RUN, small, 2, nullptr, 0, 0, 0));
    EXPECT_EQ(E_INVALIDARG, manager->ProcessUrlAction(kAddress, URLACTION_SCRIPT_RUN, small, 3, nullptr, 0, 0, 0));
    EXPECT_EQ(E_INVALIDARG, manager->ProcessUrlAction(kAddress, URLACTION_SCRIPT_RUN, nullptr, 4, nullptr, 0, 0, 0));
    // A refusal leaves the buffer untouched.
    EXPECT_EQ(small[0], 0xAA);
    EXPECT_TRUE(callback.actions.empty()) << "refused before the callback is asked";

    struct Row {
        DWORD answer;
        HRESULT expected;
    };
    // ALLOW gives S_OK, while QUERY and DISALLOW give S_FALSE; each of these is written. No
    // opinion gives the default action and writes nothing.
    const Row rows[] = {
        {URLPOLICY_ALLOW, S_OK},
        {URLPOLICY_QUERY, S_FALSE},
        {URLPOLICY_DISALLOW, S_FALSE},
        {kUrlPolicyNone, INET_E_DEFAULT_ACTION},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        callback.policyAnswer = rows[row].answer;
        // A larger buffer, not aligned: only its first four bytes are written.
        BYTE buffer[9];
        // 0xEE fill marks every byte, so stray writes on either side of the four policy bytes
        // show.
        std::memset(buffer, 0xEE, sizeof(buffer));
        // A distinct action number per row, 0x1A00 to 0x1A03, checked below to have reached the
        // callback unchanged.
        EXPECT_EQ(manager->ProcessUrlAction(kAddress, 0x1A00 + static_cast<DWORD>(row), buffer + 1, 8, nullptr, 0, 0,
                                            0),
                  rows[row].expected)
            << "row " << row;
        // memcpy reads the four unaligned bytes without a misaligned DWORD access.
        DWORD written = 0;
        std::memcpy(&written, buffer + 1, sizeof(written));
        EXPECT_EQ(written, rows[row].answer == kUrlPolicyNone ? 0xEEEEEEEEu : rows[row].answer) << "row " << row;
        // Bytes 0 and 5 lie just before and just after the four bytes at offsets 1 to 4 that may
        // be written.
        EXPECT_EQ(buffer[0], 0xEE) << "row " << row;
        EXPECT_EQ(buffer[5], 0xEE) << "row " << row;
        ASSERT_FALSE(callback.actions.empty()) << "row " << row;
        // Each row's own action must be the last one the callback saw.
        EXPECT_EQ(callback.actions.back(), 0x1A00 + static_cast<DWORD>(row)) << "row " << row;
    }

    // No callback: the default action.
    SiteHolder bare(nullptr, nullptr);
    // With no callback and no default manager, the answer is the default action and nothing is
    // written.
    DWORD policy = kPolicyMarker;
    EXPECT_EQ(INET_E_DEFAULT_ACTION,
              bare->m_xInternetSecurityManager.ProcessUrlAction(kAddress, URLACTION_SCRIPT_RUN,
                                                                reinterpret_cast<BYTE*>(&policy), 4, nullptr, 0, 0, 0));
    EXPECT_EQ(policy, kPolicyMarker);
}

// Every security-manager method goes to the default manager when one is set; otherwise each
// answers INET_E_DEFAULT_ACTION.
TEST(TuloControlSiteTest, SecurityManagerOperationsGoToTheDefaultManagerOrAnswerTheDefaultAction) {
    RecordingCallback callback;
    SiteHolder site(nullptr, &callback);
    IInternetSecurityManager* manager = &site->m_xInternetSecurityManager;
    // Output places for the calls below; none of them are read afterwards.
    DWORD zone = 0;
    BYTE id[16];
    DWORD size = sizeof(id);
    BYTE* custom = nullptr;
    DWORD customSize = 0;
    IEnumString* patterns = nullptr;
    IInternetSecurityMgrSite* securitySite = nullptr;
    DWORD policy = kPolicyMarker;

    // For each call, sets the expect flag to withManager and clears the called flag, runs the
    // call, checks that the double was reached exactly when a manager is set, then resets both
    // flags.
    auto runAll = [&](HRESULT expected, bool withManager) {
        struct Call {
            const char* name;
            bool* expect;
            bool* called;
            std::function<HRESULT()> call;
        };
        const Call calls[] = {
            {"SetSecuritySite", &expect_SetSecuritySite, &called_SetSecuritySite,
             [&] { return manager->SetSecuritySite(DEADBEEF_PTR(IInternetSecurityMgrSite*)); }},
            {"GetSecuritySite", &expect_GetSecuritySite, &called_GetSecuritySite,
             [&] { return manager->GetSecuritySite(&securitySite); }},
            {"MapUrlToZone", &expect_MapUrlToZone, &called_MapUrlToZone,
             [&] { return manager->MapUrlToZone(kAddress, &zone, 7); }},
            {"GetSecurityId", &expect_GetSecurityId, &called_GetSecurityId,
             [&] { return manager->GetSecurityId(kAddress, id, &size, 9); }},
            {"ProcessUrlAction", &expect_ProcessUrlAction, &called_ProcessUrlAction,
             [&] {
                 // Passes a marker context and flags 0x40, which the default manager must receive
                 // unchanged.
                 return manager->ProcessUrlAction(kAddress, URLACTION_SCRIPT_RUN, reinterpret_cast<BYTE*>(&policy), 4,
                                                  DEADBEEF_PTR(BYTE*), 3, 0x40, 0);
             }},
            {"QueryCustomPolicy", &expect_QueryCustomPolicy, &called_QueryCustomPolicy,
             [&] { return manager->QueryCustomPolicy(kAddress, IID_IUnknown, &custom, &customSize, nullptr, 0, 0); }},
            {"SetZoneMapping", &expect_SetZoneMapping, &called_SetZoneMapping,
             [&] { return manager->SetZoneMapping(2, L"*.test", 1); }},
            {"GetZoneMappings", &expect_GetZoneMappings, &called_GetZoneMappings,
             [&] { return manager->GetZoneMappings(2, &patterns, 0); }},
        };
        // The flags are reset after each row, so a later unexpected call still fails CHECK_EXPECT.
        for (size_t row = 0; row < sizeof(calls) / sizeof(calls[0]); ++row) {
            *calls[row].expect = withManager;
            *calls[row].called = false;
            EXPECT_EQ(calls[row].call(), expected) << "row " << row << " (" << calls[row].name << ")";
            EXPECT_EQ(*calls[row].called, withManager) << "row " << row << " (" << calls[row].name << ")";
            *calls[row].expect = *calls[row].called = false;
        }
    };

    // The callback has no opinion on the action: without a default manager
    // everything is the default action.
    runAll(INET_E_DEFAULT_ACTION, false);
    // The manager is set only after the run without it, so that run sees no manager.
    DefaultManager defaults;
    ASSERT_EQ(S_OK, site->m_xInternetSecurityManager.SetDefaultManager(&defaults));
    // With the manager set, all eight operations return its answer.
    runAll(kManagerAnswer, true);
    // The ProcessUrlAction call reached the manager with the caller's own action, buffer, size and
    // flags.
    EXPECT_EQ(defaults.lastAction, static_cast<DWORD>(URLACTION_SCRIPT_RUN));
    EXPECT_EQ(defaults.lastPolicy, reinterpret_cast<BYTE*>(&policy));
    EXPECT_EQ(defaults.lastPolicySize, 4u);
    EXPECT_EQ(defaults.lastFlags, 0x40u);
    // Neither the double nor the site wrote the policy, so the marker remains.
    EXPECT_EQ(policy, kPolicyMarker);
    // An opinion of the callback wins over the default manager.
    callback.policyAnswer = URLPOLICY_ALLOW;
    // The expect flags are false here, so a forwarded call would fail CHECK_EXPECT; the callback's
    // ALLOW alone decides, giving S_OK and a written policy.
    EXPECT_EQ(S_OK, manager->ProcessUrlAction(kAddress, URLACTION_SCRIPT_RUN, reinterpret_cast<BYTE*>(&policy), 4,
                                              nullptr, 0, 0, 0));
    EXPECT_EQ(policy, static_cast<DWORD>(URLPOLICY_ALLOW));
    site->m_xInternetSecurityManager.SetDefaultManager(nullptr);
    // Clearing the manager gives back the site's reference, taking the count back to 1.
    EXPECT_EQ(defaults.refs, 1);
}

}  // namespace
