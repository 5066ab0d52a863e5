// Tests of the class library's program entry: the satellite resource library
// lookup, the single-instance window search and the entry's order of calls.
#include "TestSupport.h"

#include <afxwin.h>

#include <string>
#include <vector>

namespace {

std::wstring OwnPath() {
    wchar_t path[MAX_PATH];
    DWORD n = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, n);
}

std::wstring WithoutExtension(const std::wstring& path) {
    const size_t dot = path.find_last_of(L'.');
    return dot == std::wstring::npos ? path : path.substr(0, dot);
}

std::wstring Upper(std::wstring text) {
    ::CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

LRESULT CALLBACK PlainProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

void RegisterClassNamed(const wchar_t* name) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = name;
    ::RegisterClassW(&wc);  // a second registration of the same name fails harmlessly
}

// ---------------------------------------------------------------------------
// Satellite resource library.

TEST(MfcEntryTest, SatelliteCandidatesFollowTheLanguagesThenLoc) {
    struct Case {
        const wchar_t* module;
        LANGID languages[4];
        std::vector<std::wstring> expected;
    };
    const Case cases[] = {
        {L"C:\\Apps\\Viewer.exe",
         {0x0407, 0x0807, 0x0409, 0x0809},
         {L"C:\\Apps\\ViewerDEU.dll", L"C:\\Apps\\ViewerDES.dll", L"C:\\Apps\\ViewerENU.dll",
          L"C:\\Apps\\ViewerENG.dll", L"C:\\Apps\\ViewerLOC.dll"}},
        // Each abbreviation is tried once.
        {L"C:\\Apps\\Viewer.exe",
         {0x0409, 0x0409, 0x040C, 0x0409},
         {L"C:\\Apps\\ViewerENU.dll", L"C:\\Apps\\ViewerFRA.dll", L"C:\\Apps\\ViewerLOC.dll"}},
        // Only the file's extension goes, not a dot of a folder.
        {L"C:\\v1.2\\Viewer", {0x0409, 0x0409, 0x0409, 0x0409}, {L"C:\\v1.2\\ViewerENU.dll", L"C:\\v1.2\\ViewerLOC.dll"}},
    };
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        EXPECT_EQ(cases[row].expected, AfxLangResourceCandidates(cases[row].module, cases[row].languages))
            << "row " << row;
    }
    const LANGID any[4] = {0x0409, 0x0409, 0x0409, 0x0409};
    EXPECT_TRUE(AfxLangResourceCandidates(L"", any).empty());
}

TEST(MfcEntryTest, SatelliteBesideTheProgramBecomesTheResourceModule) {
    const std::wstring own = OwnPath();
    // The user's own language must not have a satellite here; LOC is the last resort.
    const std::wstring satellite = WithoutExtension(own) + L"LOC.dll";
    wchar_t folder[MAX_PATH];
    lstrcpynW(folder, own.c_str(), MAX_PATH);
    *wcsrchr(folder, L'\\') = 0;
    const std::wstring shell = std::wstring(folder) + L"\\aygshell.dll";  // any loadable library will do
    ::DeleteFileW(satellite.c_str());  // left behind by an interrupted run
    ASSERT_EQ(nullptr, AfxLoadLangResourceDLL()) << "no satellite before the test puts one";
    ASSERT_TRUE(::CopyFileW(shell.c_str(), satellite.c_str(), FALSE));
    {
        CWinApp app;
        const HINSTANCE before = AfxGetResourceHandle();
        ASSERT_TRUE(app.InitInstance());
        ASSERT_NE(nullptr, app.m_hLangResourceDLL);
        EXPECT_EQ(app.m_hLangResourceDLL, AfxGetResourceHandle());
        wchar_t loaded[MAX_PATH];
        ASSERT_NE(0u, ::GetModuleFileNameW(app.m_hLangResourceDLL, loaded, MAX_PATH));
        EXPECT_TRUE(::CompareStringOrdinal(loaded, -1, satellite.c_str(), -1, TRUE) == CSTR_EQUAL)
            << testing_support::Narrow(loaded);
        EXPECT_NE(before, AfxGetResourceHandle());
    }
    // The application object let the library go, and the program is the resource module again.
    EXPECT_EQ(::GetModuleHandleW(nullptr), AfxGetResourceHandle());
    EXPECT_TRUE(::DeleteFileW(satellite.c_str()));
}

// ---------------------------------------------------------------------------
// Single instance.

struct Window {
    HWND hWnd = nullptr;
    ~Window() {
        if (hWnd) ::DestroyWindow(hWnd);
    }
};

// A window whose style says visible without it being shown on the display
// (showing a top-level window under the test display costs seconds).
HWND CreateMarkedWindow(DWORD exStyle, const wchar_t* cls, DWORD style, HWND parent) {
    HWND hWnd = ::CreateWindowExW(exStyle, cls, L"candidate", style & ~WS_VISIBLE, 0, 0, 20, 20, parent, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
    if (hWnd && (style & WS_VISIBLE)) ::SetWindowLongW(hWnd, GWL_STYLE, static_cast<LONG>(style));
    return hWnd;
}

TEST(MfcEntryTest, InstanceWindowCandidates) {
    RegisterClassNamed(L"VelmoraEntryTest");
    RegisterClassNamed(L"SHFIND");
    RegisterClassNamed(L"cursorwindow");
    const std::wstring own = OwnPath();
    Window owner, hiddenOwner;
    owner.hWnd = CreateMarkedWindow(0, L"VelmoraEntryTest", WS_POPUP | WS_VISIBLE, nullptr);
    ASSERT_NE(nullptr, owner.hWnd);
    hiddenOwner.hWnd = CreateMarkedWindow(0, L"Static", WS_POPUP, nullptr);
    ASSERT_NE(nullptr, hiddenOwner.hWnd);
    struct Case {
        const wchar_t* cls;
        DWORD style;
        DWORD exStyle;
        bool owned;  // by a visible window
        bool child;
        std::wstring path;
        bool candidate;
    };
    const Case cases[] = {
        {L"VelmoraEntryTest", WS_POPUP | WS_VISIBLE, 0, false, false, own, true},
        {L"VelmoraEntryTest", WS_POPUP | WS_VISIBLE, 0, false, false, Upper(own), true},  // path without case
        {L"VelmoraEntryTest", WS_POPUP | WS_VISIBLE, 0, false, false, own + L"x", false},  // another program
        {L"VelmoraEntryTest", WS_POPUP, 0, false, false, own, false},                     // not visible
        {L"VelmoraEntryTest", WS_POPUP | WS_VISIBLE, 0, true, false, own, false},         // owned
        {L"VelmoraEntryTest", WS_CHILD | WS_VISIBLE, 0, false, true, own, false},         // child
        {L"VelmoraEntryTest", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, false, false, own, false},
        {L"Static", WS_POPUP | WS_VISIBLE, 0, false, false, own, false},
        {L"SHFIND", WS_POPUP | WS_VISIBLE, 0, false, false, own, false},
        {L"cursorwindow", WS_POPUP | WS_VISIBLE, 0, false, false, own, false},
    };
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        const Case& c = cases[row];
        Window w;
        HWND parent = (c.owned || c.child) ? owner.hWnd : nullptr;
        w.hWnd = CreateMarkedWindow(c.exStyle, c.cls, c.style, parent);
        ASSERT_NE(nullptr, w.hWnd) << "row " << row;
        EXPECT_EQ(c.candidate, AfxIsInstanceWindowCandidate(w.hWnd, c.path.c_str()) != FALSE) << "row " << row;
    }
    // A dialog owned by its program's hidden owner window is found; once that
    // owner is shown it is an ordinary owned window again.
    Window ownedByHidden;
    ownedByHidden.hWnd = CreateMarkedWindow(0, L"VelmoraEntryTest", WS_POPUP | WS_VISIBLE, hiddenOwner.hWnd);
    ASSERT_NE(nullptr, ownedByHidden.hWnd);
    EXPECT_TRUE(AfxIsInstanceWindowCandidate(ownedByHidden.hWnd, own.c_str()));
    ::SetWindowLongW(hiddenOwner.hWnd, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    EXPECT_FALSE(AfxIsInstanceWindowCandidate(ownedByHidden.hWnd, own.c_str()));
    EXPECT_FALSE(AfxIsInstanceWindowCandidate(nullptr, own.c_str()));
}

TEST(MfcEntryTest, SecondInstanceFindsTheFirstOnesWindowAndEnds) {
    RegisterClassNamed(L"VelmoraEntryTest");
    // A path of its own: the mutex is new the first time and exists afterwards.
    const std::wstring own = OwnPath();
    ASSERT_TRUE(AfxCheckSingleInstance(own.c_str(), 2, 10)) << "first instance: goes on starting";

    // No window of this program: the search gives up after its attempts and starting goes on.
    const ULONGLONG start = ::GetTickCount64();
    EXPECT_TRUE(AfxCheckSingleInstance(own.c_str(), 3, 20));
    EXPECT_GE(::GetTickCount64() - start, 30u) << "it waited between the attempts";
    EXPECT_EQ(nullptr, AfxFindInstanceWindow(own.c_str()));

    Window first;
    first.hWnd = CreateMarkedWindow(0, L"VelmoraEntryTest", WS_POPUP | WS_VISIBLE, nullptr);
    ASSERT_NE(nullptr, first.hWnd);
    EXPECT_EQ(first.hWnd, AfxFindInstanceWindow(Upper(own).c_str()));
    EXPECT_FALSE(AfxCheckSingleInstance(own.c_str(), 2, 10)) << "another instance's window: end";

    // The whole entry: it ends before the application's initialisation.
    class App : public CWinApp {
    public:
        int inits = 0;
        BOOL InitInstance() override {
            ++inits;
            return FALSE;
        }
    } app;
    EXPECT_EQ(0, AfxWinMainWithDevice(::GetModuleHandleW(nullptr), nullptr, nullptr, SW_SHOW, TRUE));
    EXPECT_EQ(0, app.inits);
}

TEST(MfcEntryTest, EntryRunsInitInstanceThenExitOrRun) {
    class App : public CWinApp {
    public:
        std::vector<std::string> calls;
        BOOL initResult = FALSE;
        BOOL InitInstance() override {
            calls.push_back("init " + testing_support::Narrow(m_lpCmdLine ? m_lpCmdLine : L"") + " " +
                            std::to_string(m_nCmdShow));
            return initResult;
        }
        int ExitInstance() override {
            calls.push_back("exit");
            return 7;
        }
    };
    wchar_t line[] = L"-x";
    {
        App app;
        EXPECT_EQ(7, AfxWinMainWithDevice(::GetModuleHandleW(nullptr), nullptr, line, SW_HIDE, FALSE));
        EXPECT_EQ((std::vector<std::string>{"init -x 0", "exit"}), app.calls);
        EXPECT_EQ(::GetModuleHandleW(nullptr), app.m_hInstance);
    }
    {
        // Initialised without a main window: Run has no loop to run and exits at once.
        App app;
        app.initResult = TRUE;
        EXPECT_EQ(7, AfxWinMainWithDevice(::GetModuleHandleW(nullptr), nullptr, line, SW_SHOW, FALSE));
        EXPECT_EQ((std::vector<std::string>{"init -x 5", "exit"}), app.calls);
    }
    EXPECT_EQ(-1, AfxWinMainWithDevice(::GetModuleHandleW(nullptr), nullptr, line, SW_SHOW, FALSE))
        << "no application object";
}

}  // namespace
