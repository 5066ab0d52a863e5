// Tests of the shell library stand-in (aygshell.dll) as the system reaches it
// (through the class library's loader: ordinals 4, 9, 65, 188 and the calls
// by name), and of the class library's own use of it (device dialog
// initialisation, the Done button). Each test starts with an empty journal,
// the input panel down and no fault switched on.
#include "TestSupport.h"

#include <afxwin.h>
#include <aygshell.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The library's test-only exports.
struct TestExports {
    // Null until Load fills them; TearDown checks reset before calling it because Load may have
    // failed.
    PFN_AygTestJournalCount journalCount = nullptr;
    PFN_AygTestJournalEntry journalEntry = nullptr;
    PFN_AygTestReset reset = nullptr;
    PFN_AygTestFailNextCall failNextCall = nullptr;
    PFN_AygTestGetFullScreen getFullScreen = nullptr;
    PFN_AygTestIsDoneButtonShown isDoneButtonShown = nullptr;
    PFN_AygTestPressDoneButton pressDoneButton = nullptr;

    // Looks up each test export by name and succeeds only if all seven are found.
    bool Load() {
        HMODULE module = AygshellModule();
        if (!module) return false;
        journalCount = reinterpret_cast<PFN_AygTestJournalCount>(::GetProcAddress(module, "AygTestJournalCount"));
        journalEntry = reinterpret_cast<PFN_AygTestJournalEntry>(::GetProcAddress(module, "AygTestJournalEntry"));
        reset = reinterpret_cast<PFN_AygTestReset>(::GetProcAddress(module, "AygTestReset"));
        failNextCall = reinterpret_cast<PFN_AygTestFailNextCall>(::GetProcAddress(module, "AygTestFailNextCall"));
        getFullScreen = reinterpret_cast<PFN_AygTestGetFullScreen>(::GetProcAddress(module, "AygTestGetFullScreen"));
        isDoneButtonShown =
            reinterpret_cast<PFN_AygTestIsDoneButtonShown>(::GetProcAddress(module, "AygTestIsDoneButtonShown"));
        pressDoneButton =
            reinterpret_cast<PFN_AygTestPressDoneButton>(::GetProcAddress(module, "AygTestPressDoneButton"));
        return journalCount && journalEntry && reset && failNextCall && getFullScreen && isDoneButtonShown &&
               pressDoneButton;
    }
};

// A journal entry in a form that EXPECT_EQ can compare as a vector; equality needs all four fields
// to match.
struct Call {
    std::wstring function;
    HWND hwnd;
    DWORD flags;
    BOOL result;
    bool operator==(const Call& o) const {
        return function == o.function && hwnd == o.hwnd && flags == o.flags && result == o.result;
    }
};

// Lets gtest print calls in failure messages; the flags are shown in hex, and std::dec restores
// decimal for the result.
std::ostream& operator<<(std::ostream& out, const Call& c) {
    return out << testing_support::Narrow(c.function) << "(" << c.hwnd << ", 0x" << std::hex << c.flags << std::dec
               << ") -> " << c.result;
}

// Counts WM_SETTINGCHANGE messages that reach it.
int g_settingChanges = 0;
// Kept so a test can check which action the broadcast named.
WPARAM g_lastSettingWParam = 0;
// Every window from CreateTopLevel uses this procedure, so each one counts the WM_SETTINGCHANGE
// messages that reach it.
LRESULT CALLBACK ListenerProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTINGCHANGE) {
        ++g_settingChanges;
        g_lastSettingWParam = wParam;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

// The class is registered once, by the static initialiser on the first call. Windows are 100 by 60
// at (10, 10); the dialog test relies on that width of 100.
HWND CreateTopLevel(const wchar_t* title = L"shell test", DWORD style = WS_POPUP) {
    static ATOM atom = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = ListenerProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelmoraAygshellTest";
        return ::RegisterClassW(&wc);
    }();
    (void)atom;
    return ::CreateWindowExW(0, L"VelmoraAygshellTest", title, style, 10, 10, 100, 60, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

// cbSize is set because SHSipInfo refuses a record of any other size.
SIPINFO EmptySipInfo() {
    SIPINFO info = {};
    info.cbSize = sizeof(SIPINFO);
    return info;
}

class AygshellTest : public ::testing::Test {
protected:
    // Points the loader back at the real library, then clears the journal, state and faults kept
    // in the library, and the message counters.
    void SetUp() override {
        AygshellImportsReset(nullptr);
        ASSERT_TRUE(m_shell.Load()) << "aygshell.dll beside the test program with its test exports";
        m_shell.reset();
        g_settingChanges = 0;
        g_lastSettingWParam = 0;
    }
    // Undoes any redirection a test made; reset is called only if Load found it.
    void TearDown() override {
        AygshellImportsReset(nullptr);
        if (m_shell.reset) m_shell.reset();
    }
    // Copies the library's journal entry by entry; an entry that cannot be read fails the test but
    // is still added, zeroed.
    std::vector<Call> Journal() const {
        std::vector<Call> calls;
        const UINT count = m_shell.journalCount();
        for (UINT i = 0; i < count; ++i) {
            AYG_JOURNAL_ENTRY entry = {};
            EXPECT_TRUE(m_shell.journalEntry(i, &entry));
            calls.push_back({entry.function, entry.hwnd, entry.flags, entry.result});
        }
        return calls;
    }
    TestExports m_shell;
};

// ---------------------------------------------------------------------------
// The loader.

TEST_F(AygshellTest, OrdinalsLeadToTheirFunctions) {
    struct Case {
        WORD ordinal;
        const char* name;
    };
    const Case cases[] = {
        {4, "SHSipInfo"}, {9, "SHInitExtraControls"}, {65, "SHFullScreen"}, {188, "SHFindMenuBar"}};
    HMODULE module = AygshellModule();
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        // MAKEINTRESOURCEA passes the ordinal in place of a name, so the two lookups must give the
        // same address.
        FARPROC byOrdinal = ::GetProcAddress(module, MAKEINTRESOURCEA(cases[row].ordinal));
        ASSERT_NE(nullptr, byOrdinal) << "row " << row;
        EXPECT_EQ(::GetProcAddress(module, cases[row].name), byOrdinal) << "row " << row;
    }
    // Called through the class library's loader, it must reach the library exactly once.
    EXPECT_TRUE(SHInitExtraControls());
    EXPECT_EQ((std::vector<Call>{{L"SHInitExtraControls", nullptr, 0, TRUE}}), Journal());
}

TEST_F(AygshellTest, MissingLibraryOrFunctionFailsEachCall) {
    HWND hWnd = CreateTopLevel();
    ASSERT_NE(nullptr, hWnd);
    // The test program itself loads, but exports nothing.
    wchar_t self[MAX_PATH];
    ASSERT_NE(0u, ::GetModuleFileNameW(nullptr, self, MAX_PATH));
    struct Case {
        const wchar_t* library;
        DWORD error;
    };
    // A library that does not exist fails with ERROR_MOD_NOT_FOUND; the test program loads but has
    // no such exports, so it fails with ERROR_PROC_NOT_FOUND.
    const Case cases[] = {
        {L"velmora_no_such_shell.dll", ERROR_MOD_NOT_FOUND},
        {self, ERROR_PROC_NOT_FOUND},
    };
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        AygshellImportsReset(cases[row].library);
        ::SetLastError(0);
        EXPECT_FALSE(SHFullScreen(hWnd, SHFS_HIDETASKBAR)) << "row " << row;
        EXPECT_EQ(cases[row].error, ::GetLastError()) << "row " << row;
        ::SetLastError(0);
        EXPECT_EQ(nullptr, SHFindMenuBar(hWnd)) << "row " << row;
        EXPECT_EQ(cases[row].error, ::GetLastError()) << "row " << row;
        SIPINFO info = EmptySipInfo();
        EXPECT_FALSE(SHSipInfo(SPI_GETSIPINFO, 0, &info, 0)) << "row " << row;
        SHINITDLGINFO init = {SHIDIM_FLAGS, hWnd, SHIDIF_SIZEDLGFULLSCREEN};
        ::SetLastError(0);
        EXPECT_FALSE(SHInitDialog(&init)) << "row " << row;
        EXPECT_EQ(cases[row].error, ::GetLastError()) << "row " << row;
    }
    // Back to the real library: it is loaded again, and nothing reached it meanwhile.
    AygshellImportsReset(nullptr);
    EXPECT_TRUE(SHFullScreen(hWnd, SHFS_HIDETASKBAR));
    // The journal holds only this call, so none of the redirected calls reached the library.
    EXPECT_EQ((std::vector<Call>{{L"SHFullScreen", hWnd, SHFS_HIDETASKBAR, TRUE}}), Journal());
    ::DestroyWindow(hWnd);
}

// ---------------------------------------------------------------------------
// Dialog initialisation, menu bar, full screen, Done button.

TEST_F(AygshellTest, InitDialogSizesToTheWorkAreaAndShowsTheDoneButton) {
    RECT work;
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    struct Case {
        DWORD mask;
        DWORD flags;
        bool sized;
        bool done;
    };
    // A row gives the mask and flags passed, whether the window must fill the work area, and
    // whether the Done button must show.
    const Case cases[] = {
        {SHIDIM_FLAGS, SHIDIF_SIZEDLGFULLSCREEN, true, false},
        {SHIDIM_FLAGS, SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_DONEBUTTON, true, true},
        {SHIDIM_FLAGS, SHIDIF_DONEBUTTON, false, true},
        {0, SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_DONEBUTTON, false, false},  // flags not valid without the mask
    };
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        HWND dialog = CreateTopLevel();
        ASSERT_NE(nullptr, dialog) << "row " << row;
        SHINITDLGINFO info = {cases[row].mask, dialog, cases[row].flags};
        EXPECT_TRUE(SHInitDialog(&info)) << "row " << row;
        RECT rect;
        ::GetWindowRect(dialog, &rect);
        // A sized window must equal the work area; an unsized one keeps the width of 100 from
        // CreateTopLevel.
        if (cases[row].sized) {
            EXPECT_TRUE(::EqualRect(&rect, &work)) << "row " << row;
        } else {
            EXPECT_EQ(100, rect.right - rect.left) << "row " << row;
        }
        EXPECT_EQ(cases[row].done, m_shell.isDoneButtonShown(dialog) != FALSE) << "row " << row;
        ::DestroyWindow(dialog);
    }
    // A null record is refused with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(SHInitDialog(nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), ::GetLastError());
}

TEST_F(AygshellTest, MenuBarIsAHiddenOwnedWindowFoundByItsParent) {
    HWND parent = CreateTopLevel();
    HWND other = CreateTopLevel();
    ASSERT_NE(nullptr, parent);
    SHMENUBARINFO info = {};
    info.cbSize = sizeof(info);
    info.hwndParent = parent;
    info.dwFlags = SHCMBF_EMPTYBAR | SHCMBF_HIDDEN;
    ASSERT_TRUE(SHCreateMenuBar(&info));
    HWND bar = info.hwndMB;
    ASSERT_TRUE(::IsWindow(bar));
    EXPECT_FALSE(::IsWindowVisible(bar));
    EXPECT_EQ(parent, ::GetWindow(bar, GW_OWNER));
    // The bar is found only through its own parent; another window and a null handle find nothing.
    EXPECT_EQ(bar, SHFindMenuBar(parent));
    EXPECT_EQ(nullptr, SHFindMenuBar(other));
    EXPECT_EQ(nullptr, SHFindMenuBar(nullptr));

    // Showing the bar leaves the activation where it was.
    ::ShowWindow(parent, SW_SHOW);
    ::SetActiveWindow(parent);
    HWND active = ::GetActiveWindow();
    ::ShowWindow(bar, SW_SHOW);
    EXPECT_TRUE(::IsWindowVisible(bar));
    EXPECT_EQ(active, ::GetActiveWindow());

    // The bar ends with its parent.
    ::DestroyWindow(parent);
    EXPECT_FALSE(::IsWindow(bar));
    // Once the parent is destroyed, its handle no longer finds a bar.
    EXPECT_EQ(nullptr, SHFindMenuBar(parent));

    // Each SHFindMenuBar call is journalled with its result. IsWindow, ShowWindow and activation
    // go to the system, not the library, so they are absent.
    const std::vector<Call> expected = {
        {L"SHCreateMenuBar", parent, SHCMBF_EMPTYBAR | SHCMBF_HIDDEN, TRUE},
        {L"SHFindMenuBar", parent, 0, TRUE},
        {L"SHFindMenuBar", other, 0, FALSE},
        {L"SHFindMenuBar", nullptr, 0, FALSE},
        {L"SHFindMenuBar", parent, 0, FALSE},
    };
    EXPECT_EQ(expected, Journal());
    ::DestroyWindow(other);
}

TEST_F(AygshellTest, MenuBarRefusesWhatItCannotCreate) {
    HWND parent = CreateTopLevel();
    struct Case {
        DWORD cbSize;
        HWND parent;
        DWORD flags;
        UINT toolbar;
        DWORD error;
    };
    // A short cbSize and a null parent are invalid parameters; a toolbar id is not supported.
    const Case cases[] = {
        {sizeof(SHMENUBARINFO) - 4, parent, SHCMBF_EMPTYBAR, 0, ERROR_INVALID_PARAMETER},
        {sizeof(SHMENUBARINFO), nullptr, SHCMBF_EMPTYBAR, 0, ERROR_INVALID_PARAMETER},
        {sizeof(SHMENUBARINFO), parent, 0, 100, ERROR_NOT_SUPPORTED},
    };
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        SHMENUBARINFO info = {};
        info.cbSize = cases[row].cbSize;
        info.hwndParent = cases[row].parent;
        info.dwFlags = cases[row].flags;
        info.nToolBarId = cases[row].toolbar;
        // Poisoned; only the not-supported row must find it cleared.
        info.hwndMB = DEADBEEF_PTR(HWND);
        EXPECT_FALSE(SHCreateMenuBar(&info)) << "row " << row;
        EXPECT_EQ(cases[row].error, ::GetLastError()) << "row " << row;
        if (cases[row].error == ERROR_NOT_SUPPORTED) {
            EXPECT_EQ(nullptr, info.hwndMB) << "row " << row;
        }
    }
    // None of the refused calls left a bar behind for the parent.
    EXPECT_EQ(nullptr, SHFindMenuBar(parent));
    ::DestroyWindow(parent);
}

TEST_F(AygshellTest, FullScreenKeepsTheLastFlagsPerWindow) {
    HWND first = CreateTopLevel();
    HWND second = CreateTopLevel();
    // Poisoned: for a window never passed to SHFullScreen, the query fails and leaves flags
    // untouched.
    DWORD flags = 0xdeadbeef;
    EXPECT_FALSE(m_shell.getFullScreen(first, &flags));
    EXPECT_EQ(0xdeadbeefu, flags);
    // Each call replaces the stored flags, including the final 0, which must be kept rather than
    // taken as no state.
    const DWORD sequence[] = {0x26, 0x2A, 0x15, 0};
    for (size_t row = 0; row < sizeof(sequence) / sizeof(sequence[0]); ++row) {
        EXPECT_TRUE(SHFullScreen(first, sequence[row])) << "row " << row;
        ASSERT_TRUE(m_shell.getFullScreen(first, &flags)) << "row " << row;
        EXPECT_EQ(sequence[row], flags) << "row " << row;
    }
    EXPECT_FALSE(m_shell.getFullScreen(second, &flags)) << "other windows keep their own state";
    // Setting the second window must leave the first window's stored 0 unchanged.
    EXPECT_TRUE(SHFullScreen(second, 0x2A));
    ASSERT_TRUE(m_shell.getFullScreen(first, &flags));
    EXPECT_EQ(0u, flags);
    ::DestroyWindow(first);
    // A destroyed window is refused with ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(SHFullScreen(first, 0x26));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE), ::GetLastError());
    ::DestroyWindow(second);
}

TEST_F(AygshellTest, DoneButtonShowsHidesAndSendsOk) {
    HWND hWnd = CreateTopLevel();
    // Pressing fails while no Done button is shown.
    EXPECT_FALSE(m_shell.pressDoneButton(hWnd)) << "no Done button yet";
    EXPECT_TRUE(SHDoneButton(hWnd, SHDB_SHOW));
    EXPECT_TRUE(m_shell.isDoneButtonShown(hWnd));
    EXPECT_TRUE(SHDoneButton(hWnd, SHDB_HIDE));
    EXPECT_FALSE(m_shell.isDoneButtonShown(hWnd));
    // A flag value other than SHDB_SHOW or SHDB_HIDE is refused with ERROR_INVALID_PARAMETER.
    EXPECT_FALSE(SHDoneButton(hWnd, 0x40));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), ::GetLastError());
    ::DestroyWindow(hWnd);
}

// ---------------------------------------------------------------------------
// The input panel.

TEST_F(AygshellTest, InputPanelStateIsStoredAndAnnouncedToTopLevelWindows) {
    HWND listener = CreateTopLevel();
    ASSERT_NE(nullptr, listener);
    SIPINFO info = EmptySipInfo();
    // The panel starts down (SetUp resets it); the visible desktop is kept so the raised state can
    // be compared with it.
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &info, 0));
    EXPECT_EQ(static_cast<DWORD>(SIPF_OFF), info.fdwFlags);
    const RECT downVisible = info.rcVisibleDesktop;
    EXPECT_GT(info.rcSipRect.bottom, info.rcSipRect.top);

    SIPINFO up = info;
    // Setting the on flag stores it and sends one WM_SETTINGCHANGE, with wParam SPI_SETSIPINFO, to
    // the top-level listener.
    up.fdwFlags |= SIPF_ON;
    ASSERT_TRUE(SHSipInfo(SPI_SETSIPINFO, 0, &up, 0));
    EXPECT_EQ(1, g_settingChanges);
    EXPECT_EQ(static_cast<WPARAM>(SPI_SETSIPINFO), g_lastSettingWParam);

    SIPINFO again = EmptySipInfo();
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &again, 0));
    EXPECT_EQ(static_cast<DWORD>(SIPF_ON), again.fdwFlags);
    // With the panel up, the visible desktop ends where the panel starts, so it is shorter than
    // when the panel was down.
    EXPECT_EQ(again.rcSipRect.top, again.rcVisibleDesktop.bottom) << "the panel covers the bottom of the desktop";
    EXPECT_LT(again.rcVisibleDesktop.bottom, downVisible.bottom);

    // The preference call lowers the panel and broadcasts a second time.
    EXPECT_TRUE(SHSipPreference(listener, SIP_DOWN));
    EXPECT_EQ(2, g_settingChanges);
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &again, 0));
    EXPECT_EQ(static_cast<DWORD>(SIPF_OFF), again.fdwFlags);

    // SHSipInfo has no window, so it is journalled with a null handle and with its action in the
    // flags field.
    const std::vector<Call> expected = {
        {L"SHSipInfo", nullptr, SPI_GETSIPINFO, TRUE},
        {L"SHSipInfo", nullptr, SPI_SETSIPINFO, TRUE},
        {L"SHSipInfo", nullptr, SPI_GETSIPINFO, TRUE},
        {L"SHSipPreference", listener, SIP_DOWN, TRUE},
        {L"SHSipInfo", nullptr, SPI_GETSIPINFO, TRUE},
    };
    EXPECT_EQ(expected, Journal());
    ::DestroyWindow(listener);
}

TEST_F(AygshellTest, InputPanelReadFailsOnceWhenSwitched) {
    struct Case {
        const wchar_t* fault;
        DWORD error;
        UINT action;
    };
    // A fault named "SHSipInfo:get" hits only reads; one named "SHSipInfo" hits the next call of
    // either action.
    const Case cases[] = {
        {L"SHSipInfo:get", ERROR_ACCESS_DENIED, SPI_GETSIPINFO},
        {L"SHSipInfo", ERROR_NOT_READY, SPI_GETSIPINFO},
        {L"SHSipInfo", ERROR_BUSY, SPI_SETSIPINFO},
    };
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        m_shell.reset();
        m_shell.failNextCall(cases[row].fault, cases[row].error);
        SIPINFO info = EmptySipInfo();
        // Poisoned, so a failed call that wrote the record anyway is caught.
        info.fdwFlags = 0xdeadbeef;
        ::SetLastError(0);
        EXPECT_FALSE(SHSipInfo(cases[row].action, 0, &info, 0)) << "row " << row;
        EXPECT_EQ(cases[row].error, ::GetLastError()) << "row " << row;
        EXPECT_EQ(0xdeadbeefu, info.fdwFlags) << "row " << row << ": a failed call writes nothing";
        info.fdwFlags = 0;
        // The same call repeated succeeds, showing that the fault was used up by one call.
        EXPECT_TRUE(SHSipInfo(cases[row].action, 0, &info, 0)) << "row " << row << ": the fault fires once";
    }
    // A set never consumes the switch of a get.
    m_shell.reset();
    m_shell.failNextCall(L"SHSipInfo:get", ERROR_ACCESS_DENIED);
    SIPINFO info = EmptySipInfo();
    EXPECT_TRUE(SHSipInfo(SPI_SETSIPINFO, 0, &info, 0));
    EXPECT_FALSE(SHSipInfo(SPI_GETSIPINFO, 0, &info, 0));
}

TEST_F(AygshellTest, InputPanelRefusesARecordOfAnotherSize) {
    SIPINFO info = EmptySipInfo();
    info.cbSize = 48;  // the device's 32-bit size, not this platform's
    ASSERT_NE(sizeof(SIPINFO), static_cast<size_t>(info.cbSize));
    EXPECT_FALSE(SHSipInfo(SPI_GETSIPINFO, 0, &info, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), ::GetLastError());
    // A null record and an action other than get or set are refused as well.
    EXPECT_FALSE(SHSipInfo(SPI_GETSIPINFO, 0, nullptr, 0));
    EXPECT_FALSE(SHSipInfo(SPI_GETWORKAREA, 0, &info, 0));
}

// ---------------------------------------------------------------------------
// The class library's use of the shell.

class DoneDialog : public CDialog {
public:
    // Counts OnOK calls and then runs the default, so the test sees whether the Done button
    // reached OK.
    int okCalls = 0;
    void OnOK() override {
        ++okCalls;
        CDialog::OnOK();
    }
};

// Builds an in-memory dialog template: the header (no controls, since cdit is zero) followed by
// three zero words for menu, class and title.
std::vector<WORD> DialogTemplate() {
    DLGTEMPLATE header = {};
    header.style = WS_POPUP | WS_CAPTION;
    header.cx = 100;
    header.cy = 50;
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD));
    std::memcpy(words.data(), &header, sizeof(header));
    words.insert(words.end(), {0, 0, 0});  // no menu, dialog class, empty title
    return words;
}

// Copies the current device profile and changes only its platform type.
CeDeviceProfile ProfileOf(const wchar_t* platformType) {
    CeDeviceProfile profile = CeGetDeviceProfile();
    profile.platformType = platformType;
    return profile;
}

TEST_F(AygshellTest, DialogOwnDeviceInitialisationFollowsTheDevice) {
    RECT work;
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    struct Case {
        const wchar_t* platformType;
        bool clearFlag;
        bool initialised;
        DWORD flags;
    };
    // PocketPC dialogs get full-screen sizing and the Done button, SmartPhone dialogs sizing only,
    // and a dialog with m_bFullScreen cleared makes no shell call.
    const Case cases[] = {
        {L"PocketPC", false, true, SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_DONEBUTTON},
        {L"SmartPhone", false, true, SHIDIF_SIZEDLGFULLSCREEN},
        {L"PocketPC", true, false, 0},
    };
    const std::vector<WORD> tmpl = DialogTemplate();
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        CeDeviceProfileScope scope(ProfileOf(cases[row].platformType));
        // Reset inside the row's profile, so the journal holds only the dialog's own calls.
        m_shell.reset();
        DoneDialog dialog;
        if (cases[row].clearFlag) dialog.m_bFullScreen = FALSE;
        ASSERT_TRUE(dialog.CreateIndirect(reinterpret_cast<LPCDLGTEMPLATE>(tmpl.data()), nullptr)) << "row " << row;
        const std::vector<Call> calls = Journal();
        if (cases[row].initialised) {
            EXPECT_EQ((std::vector<Call>{{L"SHInitDialog", dialog.m_hWnd, cases[row].flags, TRUE}}), calls)
                << "row " << row;
            RECT rect;
            dialog.GetWindowRect(&rect);
            EXPECT_TRUE(::EqualRect(&rect, &work)) << "row " << row;
        } else {
            EXPECT_TRUE(calls.empty()) << "row " << row;
        }
        dialog.DestroyWindow();
    }
}

TEST_F(AygshellTest, DoneButtonSwitchActsOnPocketPcOnly) {
    const std::vector<WORD> tmpl = DialogTemplate();
    struct Case {
        const wchar_t* platformType;
        bool acts;
    };
    const Case cases[] = {{L"PocketPC", true}, {L"SmartPhone", false}};
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        CeDeviceProfileScope scope(ProfileOf(cases[row].platformType));
        DoneDialog dialog;
        dialog.m_bFullScreen = FALSE;  // no device initialisation: only the switch speaks to the shell
        ASSERT_TRUE(dialog.CreateIndirect(reinterpret_cast<LPCDLGTEMPLATE>(tmpl.data()), nullptr)) << "row " << row;
        // Reset after creation, so the journal holds only what the switch sends.
        m_shell.reset();
        dialog.EnableDoneButton();
        EXPECT_EQ(cases[row].acts, dialog.IsDoneButtonEnabled() != FALSE) << "row " << row;
        EXPECT_EQ(cases[row].acts, m_shell.isDoneButtonShown(dialog.m_hWnd) != FALSE) << "row " << row;
        // The Done button sends OK.
        EXPECT_EQ(cases[row].acts, m_shell.pressDoneButton(dialog.m_hWnd) != FALSE) << "row " << row;
        // On SmartPhone the switch does nothing, so the press fails and OnOK is never called.
        EXPECT_EQ(cases[row].acts ? 1 : 0, dialog.okCalls) << "row " << row;
        if (cases[row].acts) {
            EXPECT_EQ((std::vector<Call>{{L"SHDoneButton", dialog.m_hWnd, SHDB_SHOW, TRUE}}), Journal())
                << "row " << row;
        } else {
            EXPECT_TRUE(Journal().empty()) << "row " << row;
        }
        dialog.DestroyWindow();
        EXPECT_FALSE(dialog.IsDoneButtonEnabled()) << "row " << row << ": the switch ends with the window";
    }
}

}  // namespace
