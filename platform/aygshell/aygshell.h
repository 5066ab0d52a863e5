// Velmora platform layer: the device shell library (aygshell.dll).
//
// The records and constants of the shell calls the system makes, and the
// calls themselves. In the system the calls reach the library through the
// loader compiled into the class library (platform/mfc/AygshellImports.cpp):
// "aygshell.dll" is loaded by name once per process, the functions the device
// imports by ordinal are taken by ordinal (4 SHSipInfo, 9 SHInitExtraControls,
// 65 SHFullScreen, 188 SHFindMenuBar), the others by name. A call whose
// library or function is missing fails: FALSE / NULL / E_FAIL with the last
// error of the failed load, or ERROR_PROC_NOT_FOUND.
//
// The library itself (platform/aygshell/*.cpp) keeps one shell state per
// process: the input panel, the full-screen flags and Done button of each
// window (kept on the window), the menu bars (owned windows of their parent).
// Tests read and steer it through the test-only exports at the end.
#pragma once

#include <windows.h>

// ---------------------------------------------------------------------------
// Dialog initialisation.
struct SHINITDLGINFO {
    DWORD dwMask;   // SHIDIM_FLAGS: dwFlags is valid
    HWND hDlg;
    DWORD dwFlags;  // SHIDIF_*
};
typedef SHINITDLGINFO* PSHINITDLGINFO;

#define SHIDIM_FLAGS              0x0001
#define SHIDIF_DONEBUTTON         0x0001  // the Done button (OK in the caption)
#define SHIDIF_SIZEDLG            0x0002  // the dialog is sized to the area above the input panel
#define SHIDIF_SIZEDLGFULLSCREEN  0x0004  // the dialog is sized to the work area

// ---------------------------------------------------------------------------
// Menu bar.
struct SHMENUBARINFO {
    DWORD cbSize;        // sizeof(SHMENUBARINFO)
    HWND hwndParent;
    DWORD dwFlags;       // SHCMBF_*
    UINT nToolBarId;
    HINSTANCE hInstRes;
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;         // out: the menu bar's window
    COLORREF clrBk;
};
typedef SHMENUBARINFO* PSHMENUBARINFO;

#define SHCMBF_EMPTYBAR  0x0001  // no menu, no buttons
#define SHCMBF_HIDDEN    0x0002  // created hidden

// ---------------------------------------------------------------------------
// Input panel.
struct SIPINFO {
    DWORD cbSize;            // sizeof(SIPINFO)
    DWORD fdwFlags;          // SIPF_*
    RECT rcVisibleDesktop;   // the desktop part the panel leaves visible
    RECT rcSipRect;          // the panel's rectangle
    DWORD dwImDataSize;
    void* pvImData;
};
typedef SIPINFO* PSIPINFO;

#define SIPF_OFF     0x0000
#define SIPF_ON      0x0001
#ifndef SPI_SETSIPINFO
#define SPI_SETSIPINFO 224
#endif
#ifndef SPI_GETSIPINFO
#define SPI_GETSIPINFO 225
#endif

enum SIPSTATE { SIP_UP = 0, SIP_DOWN, SIP_FORCEDOWN, SIP_UNCHANGED, SIP_INPUTDIALOG };

// ---------------------------------------------------------------------------
// Full screen.
#define SHFS_SHOWTASKBAR    0x0001
#define SHFS_HIDETASKBAR    0x0002
#define SHFS_SHOWSIPBUTTON  0x0004
#define SHFS_HIDESIPBUTTON  0x0008
#define SHFS_SHOWSTARTICON  0x0010
#define SHFS_HIDESTARTICON  0x0020

// Done button.
#define SHDB_SHOW  0x0001
#define SHDB_HIDE  0x0002

// ---------------------------------------------------------------------------
// The calls.
extern "C" {
// Ordinal 9: start-up initialisation of the shell's controls.
BOOL WINAPI SHInitExtraControls(void);
// Ordinal 4: SPI_GETSIPINFO fills a SIPINFO whose cbSize is sizeof(SIPINFO);
// SPI_SETSIPINFO stores its fdwFlags (one state per process) and sends
// WM_SETTINGCHANGE with wParam SPI_SETSIPINFO to the process's top-level
// windows. Other actions: FALSE, ERROR_INVALID_PARAMETER.
BOOL WINAPI SHSipInfo(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
// Ordinal 65: the full-screen state of a window (SHFS_*); the last flags are
// kept per window.
BOOL WINAPI SHFullScreen(HWND hwnd, DWORD dwState);
// Ordinal 188: the menu bar created for `hwnd`, or NULL.
HWND WINAPI SHFindMenuBar(HWND hwnd);
// By name.
BOOL WINAPI SHInitDialog(PSHINITDLGINFO pshidi);
BOOL WINAPI SHCreateMenuBar(PSHMENUBARINFO pmbi);
BOOL WINAPI SHDoneButton(HWND hwndRequester, DWORD dwState);
BOOL WINAPI SHSipPreference(HWND hwnd, SIPSTATE st);
}

// The loaded library (loading it when needed); NULL when it cannot be loaded.
HMODULE AygshellModule();
// Tests: forget the loaded library (it is not freed) and load `libraryName`
// (NULL: "aygshell.dll") at the next call, so that a missing library can be
// tried.
void AygshellImportsReset(const wchar_t* libraryName);

// ---------------------------------------------------------------------------
// Test-only exports of the library (by name, through GetProcAddress on
// AygshellModule()).
struct AYG_JOURNAL_ENTRY {
    wchar_t function[32];  // "SHFullScreen", "SHSipInfo", ...
    HWND hwnd;             // the window the call was about, or NULL
    DWORD flags;           // the call's flags, state or action
    BOOL result;
};

// UINT AygTestJournalCount(void)
typedef UINT(WINAPI* PFN_AygTestJournalCount)(void);
// BOOL AygTestJournalEntry(UINT index, AYG_JOURNAL_ENTRY* entry)
typedef BOOL(WINAPI* PFN_AygTestJournalEntry)(UINT, AYG_JOURNAL_ENTRY*);
// void AygTestReset(void): journal empty, input panel down, fault switches off.
typedef void(WINAPI* PFN_AygTestReset)(void);
// void AygTestFailNextCall(LPCWSTR function, DWORD error): the next call of
// `function` fails with `error` ("SHSipInfo:get" for an SPI_GETSIPINFO only).
typedef void(WINAPI* PFN_AygTestFailNextCall)(LPCWSTR, DWORD);
// BOOL AygTestGetFullScreen(HWND, DWORD* flags): the last SHFullScreen flags.
typedef BOOL(WINAPI* PFN_AygTestGetFullScreen)(HWND, DWORD*);
// BOOL AygTestIsDoneButtonShown(HWND)
typedef BOOL(WINAPI* PFN_AygTestIsDoneButtonShown)(HWND);
// BOOL AygTestPressDoneButton(HWND): sends WM_COMMAND IDOK to a window whose
// Done button is shown; FALSE otherwise.
typedef BOOL(WINAPI* PFN_AygTestPressDoneButton)(HWND);
