// The application's start-up over a recording host, its configuration and
// its built-in default settings.
#include "TestSupport.h"
#include "ComDoubles.h"

#include "app/DefaultSettingsMarkup.h"
#include "app/OrviViewConfiguration.h"
#include "app/ViewerApp.h"
#include "framework/DialogSettings.h"
#include "framework/TuloHost.h"
#include "framework/UserAgent.h"

#include <string>
#include <vector>

namespace {

using testing_support::MessageBoxes;
using testing_support::Narrow;

// ---------------------------------------------------------------------------
// A host and UI settings that record every call in order and fail on demand.

struct Recorder {
    // Each double appends to `calls` in the order the code under test calls it, so one vector
    // shows the whole sequence across the host and its UI settings; the two results let a test
    // fail `get_uiSettings` or `put_userAgentProperties` on demand.
    std::vector<std::wstring> calls;
    HRESULT uiSettingsResult = S_OK;
    HRESULT userAgentResult = S_OK;
    std::wstring userAgent, dialogSettingsDefault, runUrl, runCaption;
};

// The counts of a recording double; every late-bound call is recorded as
// unexpected and refused.
template <class TItf>
class RecordingObject : public testing_support::StackObject<TItf> {
public:
    explicit RecordingObject(Recorder& r) : m_r(r) {}
    STDMETHODIMP GetTypeInfoCount(UINT*) override { return Unexpected(L"GetTypeInfoCount"); }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return Unexpected(L"GetTypeInfo"); }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return Unexpected(L"GetIDsOfNames"); }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return Unexpected(L"Invoke");
    }

protected:
    // Records the call as "unexpected <name>" and refuses it with E_NOTIMPL, so a stray call shows
    // up in the call list and breaks the exact-sequence checks.
    HRESULT Unexpected(const wchar_t* name) {
        m_r.calls.push_back(std::wstring(L"unexpected ") + name);
        return E_NOTIMPL;
    }
    Recorder& m_r;
};

class RecordingUISettings final : public RecordingObject<ITuloUISettings> {
public:
    explicit RecordingUISettings(Recorder& r) : RecordingObject(r) {}

    STDMETHODIMP get_splashScreenURI(BSTR*) override { return Unexpected(L"get_splashScreenURI"); }
    STDMETHODIMP put_splashScreenURI(BSTR v) override { return Put(L"splashScreenURI", v); }
    STDMETHODIMP get_errorDialogURI(BSTR*) override { return Unexpected(L"get_errorDialogURI"); }
    STDMETHODIMP put_errorDialogURI(BSTR v) override { return Put(L"errorDialogURI", v); }
    STDMETHODIMP get_dialogSettingsDefault(BSTR*) override { return Unexpected(L"get_dialogSettingsDefault"); }
    STDMETHODIMP put_dialogSettingsDefault(BSTR v) override {
        // A null BSTR is stored as an empty string, so the comparison with the normalised default
        // still works.
        m_r.dialogSettingsDefault = v ? v : L"";
        m_r.calls.push_back(L"put dialogSettingsDefault");
        return S_OK;
    }

private:
    HRESULT Put(const wchar_t* name, BSTR v) {
        // A null value is written as "(null)", which keeps a missing URI distinct from an empty
        // one in the recorded line.
        m_r.calls.push_back(std::wstring(L"put ") + name + L" " + (v ? v : L"(null)"));
        return S_OK;
    }
};

class RecordingHost final : public RecordingObject<ITuloHost> {
public:
    // The settings share the host's recorder, so their puts land in the same list, interleaved in
    // true call order with the host's own calls.
    explicit RecordingHost(Recorder& r) : RecordingObject(r), settings(r) {}
    RecordingUISettings settings;

    STDMETHODIMP get_application(IDispatch**) override { return Unexpected(L"get_application"); }
    STDMETHODIMP put_application(IDispatch*) override { return Unexpected(L"put_application"); }
    STDMETHODIMP get_isEmulation(VARIANT_BOOL*) override { return Unexpected(L"get_isEmulation"); }
    STDMETHODIMP get_uiSettings(ITuloUISettings** value) override {
        m_r.calls.push_back(L"get uiSettings");
        // On a forced failure, no reference is taken and `value` is left untouched; the refcount
        // checks in TearDown rely on this.
        if (FAILED(m_r.uiSettingsResult)) return m_r.uiSettingsResult;
        // The reference handed out is added here, so whoever receives `settings` must release it;
        // TearDown expects the count to be back at 1 afterwards.
        settings.AddRef();
        *value = &settings;
        return S_OK;
    }
    STDMETHODIMP get_userAgentProperties(BSTR*) override { return Unexpected(L"get_userAgentProperties"); }
    STDMETHODIMP put_userAgentProperties(BSTR value) override {
        m_r.userAgent = value ? value : L"";
        m_r.calls.push_back(L"put userAgentProperties");
        // The put is recorded before the configured result is returned, so a failing put still
        // counts; that gives 4 calls in the user agent failure row.
        return m_r.userAgentResult;
    }
    STDMETHODIMP run(BSTR url, BSTR caption) override {
        m_r.runUrl = url ? url : L"";
        m_r.runCaption = caption ? caption : L"";
        m_r.calls.push_back(L"run");
        return S_OK;
    }
};

// The application with its host creation replaced.
class TestApp : public CViewerApp {
public:
    RecordingHost* host = nullptr;  // null: creation fails
    HRESULT CreateHost(ITuloHost** out) override {
        // With no host set, creation fails with E_OUTOFMEMORY before any host call can be
        // recorded.
        if (!host) return E_OUTOFMEMORY;
        // AddRef before handing out, matching COM out-parameter rules; start-up must release it
        // for TearDown's count of 1 to hold.
        host->AddRef();
        *out = host;
        return S_OK;
    }
};

// Points the class library's resource module at `module` for a scope.
class ResourceModuleScope {
public:
    explicit ResourceModuleScope(HINSTANCE module) : m_old(AfxGetResourceHandle()) { AfxSetResourceHandle(module); }
    // Puts the previous handle back, except that when it was the executable's own module, null is
    // set instead.
    ~ResourceModuleScope() { AfxSetResourceHandle(m_old == ::GetModuleHandleW(nullptr) ? nullptr : m_old); }

private:
    HINSTANCE m_old;
};

// A module without a string table: the shell stand-in, loaded as data.
class StringlessModule {
public:
    StringlessModule() {
        wchar_t path[MAX_PATH] = {};
        ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring dll = path;
        // Keeps the directory with its trailing separator; if the path has no separator, npos + 1
        // wraps to 0 and only the bare file name remains.
        dll.resize(dll.find_last_of(L"\\/") + 1);
        dll += L"aygshell.dll";
        // Loaded as a data file, so its resources can be searched while none of its code runs; on
        // failure the handle stays null, and callers assert against that.
        m_module = ::LoadLibraryExW(dll.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    }
    ~StringlessModule() {
        if (m_module) ::FreeLibrary(m_module);
    }
    HINSTANCE Get() const { return m_module; }

private:
    HINSTANCE m_module = nullptr;
};

class AppStartup : public ::testing::Test {
protected:
    void SetUp() override {
        // The recorded message boxes are process-wide, so they are emptied before each test to
        // keep earlier tests from leaking in.
        MessageBoxes().clear();
        // The host lives on the heap for the whole test and is deleted only after TearDown has
        // checked both reference counts.
        host = new RecordingHost(recorder);
        app.host = host;
    }
    void TearDown() override {
        // Everything start-up took is given back: only the test's own reference stays.
        EXPECT_EQ(1, host->refs);
        EXPECT_EQ(1, host->settings.refs);
        delete host;
    }
    // Joins the calls one per line, for failure messages only.
    std::wstring Calls() const {
        std::wstring all;
        for (const auto& c : recorder.calls) all += c + L"\n";
        return all;
    }

    Recorder recorder;
    RecordingHost* host = nullptr;
    TestApp app;
};

// Round-trips the built-in markup through a settings object's `put_xml`/`get_xml`, which gives the
// form start-up is expected to hand the host. A null written BSTR comes back as an empty string.
std::wstring NormalisedDefault() {
    CComObject<CTuloDialogSettings>* created = nullptr;
    EXPECT_EQ(S_OK, CTuloDialogSettings::CreateInstance(&created));
    CComPtr<ITuloDialogSettings> settings(created);
    CComBSTR markup(DefaultDialogSettingsMarkup);
    EXPECT_EQ(S_OK, settings->put_xml(markup));
    CComBSTR written;
    EXPECT_EQ(S_OK, settings->get_xml(&written));
    return written ? std::wstring(written) : std::wstring();
}

TEST_F(AppStartup, RunsTheHostWithTheConfiguredAddressTitleAgentAndDefaults) {
    // Start-up answers false even when every step succeeds.
    EXPECT_FALSE(app.RunStartup());
    // The order matters: UI settings come first, the two URIs, then the user agent and the dialog
    // defaults, and the run comes last.
    const std::vector<std::wstring> expected = {
        L"get uiSettings",
        L"put errorDialogURI CONNECTIONERROR.HTM",
        L"put splashScreenURI STARTUPSPLASH.HTM",
        L"put userAgentProperties",
        L"put dialogSettingsDefault",
        L"run",
    };
    EXPECT_EQ(expected, recorder.calls) << Narrow(Calls());
    EXPECT_EQ(std::wstring(ComposeUserAgentProperties().GetString()), recorder.userAgent);
    EXPECT_EQ(L"Orvi 1.1.10.0; tuloPV 6.0.1236.p", recorder.userAgent);
    // Trailing blanks go, leading blanks stay.
    EXPECT_EQ(L"  http://127.0.0.1:9/start.html", recorder.runUrl);
    EXPECT_EQ(L"Test Title", recorder.runCaption);
    // The host gets the settings object's writing of the built-in markup.
    EXPECT_EQ(NormalisedDefault(), recorder.dialogSettingsDefault);
    // Proves the host gets the rewritten text rather than the raw markup.
    EXPECT_NE(std::wstring(DefaultDialogSettingsMarkup), recorder.dialogSettingsDefault);
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(AppStartup, InitialisationRunsStartupWhateverTheCommandLineAndAnswersFalse) {
    const wchar_t* lines[] = {nullptr, L"", L"/help page.html -x \"two words\""};
    for (size_t i = 0; i < 3; ++i) {
        recorder.calls.clear();
        std::wstring line = lines[i] ? lines[i] : L"";
        // `m_lpCmdLine` points into the writable buffer of `line`, or is null for the first row;
        // it is cleared below before `line` goes out of scope.
        app.m_lpCmdLine = lines[i] ? &line[0] : nullptr;
        EXPECT_FALSE(app.InitInstance()) << "row " << i;
        // Six calls, the same full sequence as a plain start-up, for every command line.
        EXPECT_EQ(6u, recorder.calls.size()) << "row " << i << "\n" << Narrow(Calls());
        EXPECT_EQ(L"  http://127.0.0.1:9/start.html", recorder.runUrl) << "row " << i;
        app.m_lpCmdLine = nullptr;
    }
    // The test thread's apartment is single-threaded: the program's request
    // for the multithreaded one is refused and leaves nothing to undo.
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(AppStartup, MissingStartAddressShowsOneMessageBoxAndNeverRuns) {
    StringlessModule stringless;
    ASSERT_NE(nullptr, stringless.Get());
    {
        // The resource module is swapped only inside this block and restored before the
        // assertions.
        ResourceModuleScope scope(stringless.Get());
        EXPECT_FALSE(app.RunStartup());
    }
    // Exactly one message box for the missing start address.
    EXPECT_EQ(1u, MessageBoxes().size());
    for (const auto& call : recorder.calls) EXPECT_NE(L"run", call);
}

TEST_F(AppStartup, FailuresBeforeTheRunEndStartupWithoutMoreCalls) {
    struct Row {
        HRESULT uiSettings;
        HRESULT userAgent;
        size_t calls;  // how many calls reach the host
    };
    // Row 0: only "get uiSettings" reaches the host. Row 1: get uiSettings, both URI puts and the
    // user agent put make 4, and the dialog defaults and run are never reached.
    const Row rows[] = {
        {E_FAIL, S_OK, 1},   // no UI settings: nothing else, no message
        {S_OK, E_FAIL, 4},   // the user agent's put failed (it showed its own box)
    };
    for (size_t i = 0; i < 2; ++i) {
        // The recorder's calls and results are reset each row; the refcounts must already be back
        // at 1 after every failing path.
        recorder.calls.clear();
        recorder.uiSettingsResult = rows[i].uiSettings;
        recorder.userAgentResult = rows[i].userAgent;
        EXPECT_FALSE(app.RunStartup()) << "row " << i;
        EXPECT_EQ(rows[i].calls, recorder.calls.size()) << "row " << i << "\n" << Narrow(Calls());
        EXPECT_TRUE(MessageBoxes().empty()) << "row " << i;
        EXPECT_EQ(1, host->refs) << "row " << i;
        EXPECT_EQ(1, host->settings.refs) << "row " << i;
    }
}

TEST_F(AppStartup, NoHostEndsStartupSilently) {
    // Creation fails, so nothing reaches the recorder and no box is shown.
    app.host = nullptr;
    EXPECT_FALSE(app.RunStartup());
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(AppStartup, HelpCommandIsTheApplicationsOwnAndDoesNothing) {
    // The entry sits in the application's own map, not in a base's.
    const AFX_MSGMAP* map = static_cast<const CCmdTarget&>(app).GetMessageMap();
    ASSERT_NE(nullptr, map);
    const AFX_MSGMAP_ENTRY* help = nullptr;
    // The map ends at the entry whose `pfn` is null. The range test also matches an entry that
    // covers ID_HELP within a span of IDs, and the last match wins.
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn; ++e)
        if (e->nMessage == WM_COMMAND && e->nID <= ID_HELP && ID_HELP <= e->nLastID) help = e;
    ASSERT_NE(nullptr, help);
    // Starts from a nonzero value, so the later check for 0 shows the handler wrote the result.
    LRESULT result = 0x5a5a;
    // The low word of WPARAM carries the command ID; the handler must report that it handled the
    // command while touching neither host nor message boxes.
    EXPECT_TRUE(help->pfn(&app, MAKEWPARAM(ID_HELP, 0), 0, &result));
    EXPECT_EQ(0, result);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_TRUE(MessageBoxes().empty());
}

// ---------------------------------------------------------------------------
// The configuration's strings.

TEST(AppConfiguration, StringsEndAtTheirZeroAndLoseTrailingWhiteSpace) {
    struct Row {
        UINT id;
        BOOL found;
        const wchar_t* text;
    };
    // Row 2006 comes before 2005. Row 2005 is the one that is not found, and it must still leave
    // the output empty.
    const Row rows[] = {
        {2001, TRUE, L"plain"},
        {2002, TRUE, L"  lead and trail"},
        {2003, TRUE, L"cut"},
        {2004, TRUE, L""},
        {2006, TRUE, L"no terminator"},
        {2005, FALSE, L""},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // The text starts as "marker", so rows expecting "" show that the call overwrote it,
        // including on failure.
        CString text(L"marker");
        ::SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(rows[i].found, LoadConfigurationString(::GetModuleHandleW(nullptr), rows[i].id, text)) << "row " << i;
        EXPECT_STREQ(rows[i].text, text.GetString()) << "row " << i;
        if (!rows[i].found) {
            EXPECT_NE(static_cast<DWORD>(ERROR_SUCCESS), ::GetLastError()) << "row " << i;
        }
    }
}

TEST(AppConfiguration, StartAddressAndTitleFromTheResourceModule) {
    MessageBoxes().clear();
    OrviViewConfiguration configuration;
    EXPECT_STREQ(L"  http://127.0.0.1:9/start.html", configuration.GetStartUrl().GetString());
    EXPECT_STREQ(L"Test Title", configuration.GetWindowTitle().GetString());

    StringlessModule stringless;
    ASSERT_NE(nullptr, stringless.Get());
    ResourceModuleScope scope(stringless.Get());
    // With no string table, the title falls back to a built-in name, while the start address
    // cannot fall back.
    EXPECT_STREQ(L"Orvi View", configuration.GetWindowTitle().GetString());
    HRESULT thrown = S_OK;
    try {
        configuration.GetStartUrl();
    } catch (CException* e) {
        // Converts the thrown MFC exception to an HRESULT; `Delete` then frees it, as MFC
        // exceptions are owned by their catcher.
        thrown = COleException::Process(e);
        e->Delete();
    }
    // A failure code of the system's last error, never a success.
    EXPECT_TRUE(FAILED(thrown)) << std::hex << thrown;
    // The upper 16 bits must match the form HRESULT_FROM_WIN32 gives to a Win32 error.
    EXPECT_EQ(static_cast<HRESULT>(0x80070000), thrown & static_cast<HRESULT>(0xFFFF0000)) << std::hex << thrown;
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST(AppConfiguration, RuntimeClassRecord) {
    OrviViewConfiguration configuration;
    const CRuntimeClass* cls = configuration.GetRuntimeClass();
    // The runtime class record must carry the class's own name, its real size and CObject as the
    // direct base.
    EXPECT_STREQ("OrviViewConfiguration", cls->m_lpszClassName);
    EXPECT_EQ(static_cast<int>(sizeof(OrviViewConfiguration)), cls->m_nObjectSize);
    EXPECT_EQ(RUNTIME_CLASS(CObject), cls->m_pBaseClass);
}

// ---------------------------------------------------------------------------
// The built-in default settings.

TEST(AppDefaultSettings, TextIsOneLineWithTheThreeOptionalBindings) {
    const std::wstring text = DefaultDialogSettingsMarkup;
    // The 327 characters must match the separately exported length constant.
    EXPECT_EQ(327u, text.size());
    EXPECT_EQ(327u, DefaultDialogSettingsMarkupLength);
    EXPECT_EQ(std::wstring::npos, text.find_first_of(L"\r\n"));
    // The markup must start with the dialog element and its namespace, then six tabs before the
    // title.
    EXPECT_EQ(0u, text.find(L"<ui:dialog xmlns:ui=\"urn:schemas-tulokit-mixed1.0\">\t\t\t\t\t\t<title "));
    EXPECT_EQ(3u, [&] {
        size_t n = 0;
        // Each search restarts one past the previous match, so every occurrence of the spaced
        // `optional =` spelling is counted once.
        for (size_t p = text.find(L"optional =\"true\""); p != std::wstring::npos; p = text.find(L"optional =\"true\"", p + 1)) ++n;
        return n;
    }());
    // "</ui:dialog>" is 12 characters, so it must be the very end of the text.
    EXPECT_EQ(text.size() - 12, text.find(L"</ui:dialog>"));
    // 25 = "</title>" (8) + five tabs + "</ui:dialog>" (12).
    EXPECT_EQ(L"</title>\t\t\t\t\t</ui:dialog>", text.substr(text.size() - 25));
}

TEST(AppDefaultSettings, ReaderTakesItAndBindsTitleCloseAndMinimise) {
    CComObject<CTuloDialogSettings>* created = nullptr;
    ASSERT_EQ(S_OK, CTuloDialogSettings::CreateInstance(&created));
    CComPtr<ITuloDialogSettings> settings(created);
    ASSERT_EQ(S_OK, settings->put_xml(CComBSTR(DefaultDialogSettingsMarkup)));
    CComPtr<ITuloTitleSettings> title;
    ASSERT_EQ(S_OK, settings->get_title(&title));
    ASSERT_NE(nullptr, title.p);
    CComBSTR selector;
    ASSERT_EQ(S_OK, title->get_cssSelector(&selector));
    EXPECT_STREQ(L"#e_window_title", selector);
    struct Row {
        const wchar_t* name;
        const wchar_t* selector;
        const wchar_t* cssClass;
    };
    const Row rows[] = {{L"close", L"#e_close_btn", L"e_close_btn"}, {L"minimise", L"#e_minimize_btn", L"e_minimize_btn"}};
    for (size_t i = 0; i < 2; ++i) {
        CComPtr<ITuloElementSettings> element;
        // Row 0 reads the close button and row 1 the minimise button; each must be present, with
        // its selector, class and optional flag set.
        ASSERT_EQ(S_OK, i == 0 ? title->get_buttonClose(&element) : title->get_buttonMinimize(&element)) << "row " << i;
        ASSERT_NE(nullptr, element.p) << "row " << i;
        CComBSTR s, c;
        VARIANT_BOOL optional = VARIANT_FALSE;
        EXPECT_EQ(S_OK, element->get_cssSelector(&s)) << "row " << i;
        EXPECT_EQ(S_OK, element->get_cssClass(&c)) << "row " << i;
        EXPECT_EQ(S_OK, element->get_optional(&optional)) << "row " << i;
        EXPECT_STREQ(rows[i].selector, s) << "row " << i;
        EXPECT_STREQ(rows[i].cssClass, c) << "row " << i;
        EXPECT_EQ(VARIANT_TRUE, optional) << "row " << i;
    }
}

}  // namespace
