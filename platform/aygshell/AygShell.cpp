// aygshell.dll: the device shell calls the system makes, over desktop user32.
//
// State, one per process: the input panel (its flags; its rectangle follows
// from the screen), the journal of calls and the fault switches. Per window,
// kept on the window as properties so that they end with it: the last
// full-screen flags and whether the Done button shows. Menu bars are hidden
// popup windows owned by their parent, found again by their class and owner.
#include "aygshell.h"

#include <string>
#include <vector>

namespace {

// The class name that SHFindMenuBar matches, together with the owner, to find a bar again;
// FindMenuBarOf reads class names into a 32-character buffer.
const wchar_t kMenuBarClass[] = L"menu_worker";
// The property names under which the per-window state sits on the window itself: the last
// SHFullScreen flags and whether the Done button shows.
const wchar_t kFullScreenProp[] = L"VelmoraAygFullScreen";
const wchar_t kDoneButtonProp[] = L"VelmoraAygDoneButton";
// The bar is this tall at the bottom of the screen, and the input panel sits right above it. With
// a 640-pixel-high screen, the bar covers 614..640 and the panel covers 534..614.
const int kMenuBarHeight = 26;
const int kSipHeight = 80;

// Set on process attach in DllMain; it is the hInstance of the menu bar class and of each bar
// window.
HINSTANCE g_module = nullptr;

// One pending failure set by AygTestFailNextCall. It is keyed by the exported name, or by
// "SHSipInfo:get" for a get only.
struct Fault {
    std::wstring function;
    DWORD error;
};

// All fields are read and written under `lock`. Only the SIPF_ON bit of sipFlags shapes the
// rectangles, but the other bits are kept and handed back. The journal grows in call order until
// AygTestReset.
struct ShellState {
    CRITICAL_SECTION lock;
    DWORD sipFlags = SIPF_OFF;
    std::vector<AYG_JOURNAL_ENTRY> journal;
    std::vector<Fault> faults;
    ShellState() { ::InitializeCriticalSection(&lock); }
};

ShellState& State() {
    static ShellState* state = new ShellState();  // lives as long as the process
    return *state;
}

// A scope guard: it enters the process-wide lock on construction and leaves it on destruction. It
// cannot be copied, so each guard makes exactly one enter/leave pair.
class Locked {
public:
    Locked() { ::EnterCriticalSection(&State().lock); }
    ~Locked() { ::LeaveCriticalSection(&State().lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Copies the name, cut to 31 characters plus the terminator. The lock is held only for the append.
void Journal(const wchar_t* function, HWND hwnd, DWORD flags, BOOL result) {
    AYG_JOURNAL_ENTRY entry = {};
    lstrcpynW(entry.function, function, sizeof(entry.function) / sizeof(entry.function[0]));
    entry.hwnd = hwnd;
    entry.flags = flags;
    entry.result = result;
    Locked lock;
    State().journal.push_back(entry);
}

// The fault switched on for `function` (taken: it fires once), or 0.
DWORD TakeFault(const wchar_t* function) {
    // Only the first matching switch is erased. Two switches for one function therefore fire on
    // its next two calls, in the order they were added.
    Locked lock;
    auto& faults = State().faults;
    for (auto it = faults.begin(); it != faults.end(); ++it) {
        if (it->function == function) {
            DWORD error = it->error;
            faults.erase(it);
            return error;
        }
    }
    return 0;
}

// Ends a call as failed with `error`, journalled.
BOOL Fail(const wchar_t* function, HWND hwnd, DWORD flags, DWORD error) {
    // The error is set last, after the journal entry is made, so the caller reads exactly `error`.
    Journal(function, hwnd, flags, FALSE);
    ::SetLastError(error);
    return FALSE;
}

// Starts as the whole screen, so the screen stands if SPI_GETWORKAREA fails.
RECT WorkArea() {
    RECT area = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

// The panel sits at the bottom of the screen, above the menu bar.
RECT SipRect() {
    const int cx = ::GetSystemMetrics(SM_CXSCREEN);
    const int cy = ::GetSystemMetrics(SM_CYSCREEN);
    // For a 480x640 screen: {0, 534, 480, 614}.
    RECT rect = {0, cy - kMenuBarHeight - kSipHeight, cx, cy - kMenuBarHeight};
    return rect;
}

// The desktop part the panel leaves visible.
RECT VisibleDesktop(DWORD sipFlags) {
    // Only the bottom edge moves. With the panel on, a work area ending at 640 ends at 534; with
    // it off, the work area is returned unchanged.
    RECT visible = WorkArea();
    if (sipFlags & SIPF_ON) {
        const RECT sip = SipRect();
        if (visible.bottom > sip.top) visible.bottom = sip.top;
    }
    return visible;
}

// WM_SETTINGCHANGE(SPI_SETSIPINFO) to every top-level window of the process.
BOOL CALLBACK NotifyWindow(HWND hwnd, LPARAM) {
    // EnumWindows walks top-level windows of every process, so windows of other processes are
    // skipped. Each send waits at most 2000 ms, so a hung window cannot stall the broadcast for
    // long. Its answer is ignored, and TRUE keeps the walk going.
    DWORD process = 0;
    ::GetWindowThreadProcessId(hwnd, &process);
    if (process == ::GetCurrentProcessId()) {
        DWORD_PTR answer = 0;
        ::SendMessageTimeoutW(hwnd, WM_SETTINGCHANGE, SPI_SETSIPINFO, 0, SMTO_NORMAL, 2000, &answer);
    }
    return TRUE;
}

// The lock is released before the broadcast. A window handling WM_SETTINGCHANGE on another thread
// may call SHSipInfo, which takes this lock, while this thread waits for that window's answer.
void SetSipFlags(DWORD flags) {
    {
        Locked lock;
        State().sipFlags = flags;
    }
    ::EnumWindows(NotifyWindow, 0);
}

// The menu bar: a popup that never takes activation.
LRESULT CALLBACK MenuBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Clicks never activate the bar. Any move, size or show also gets SWP_NOACTIVATE before
    // default handling.
    switch (message) {
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_WINDOWPOSCHANGING:
        reinterpret_cast<WINDOWPOS*>(lParam)->flags |= SWP_NOACTIVATE;
        break;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// Registration runs once per process, and its result is cached, failure included. A class that
// already exists counts as registered.
bool RegisterMenuBarClass() {
    static const bool registered = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = MenuBarProc;
        wc.hInstance = g_module;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kMenuBarClass;
        return ::RegisterClassW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

// Passed to FindMenuBarOf through the LPARAM; `found` stays null until a match.
struct MenuBarSearch {
    HWND owner;
    HWND found;
};

BOOL CALLBACK FindMenuBarOf(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<MenuBarSearch*>(param);
    wchar_t name[32] = {};
    ::GetClassNameW(hwnd, name, 32);
    // A bar must carry the bar class and be owned by `owner`. The parent given to CreateWindowExW
    // for a WS_POPUP becomes its owner.
    if (lstrcmpW(name, kMenuBarClass) != 0 || ::GetWindow(hwnd, GW_OWNER) != search->owner) return TRUE;
    DWORD process = 0;
    ::GetWindowThreadProcessId(hwnd, &process);
    if (process != ::GetCurrentProcessId()) return TRUE;
    search->found = hwnd;
    // FALSE stops EnumWindows at the first match.
    return FALSE;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, void*) {
    // Nothing here is per thread, so thread attach and detach notices are turned off.
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
        ::DisableThreadLibraryCalls(module);
    }
    return TRUE;
}

extern "C" {

BOOL WINAPI SHInitExtraControls(void) {
    // Every export follows the same order: its fault switch is taken first, then its arguments are
    // checked, then the call is journalled. A switched-on fault therefore fires even on a call
    // that would fail anyway.
    if (DWORD error = TakeFault(L"SHInitExtraControls")) return Fail(L"SHInitExtraControls", nullptr, 0, error);
    Journal(L"SHInitExtraControls", nullptr, 0, TRUE);
    return TRUE;
}

// uiParam and fWinIni are ignored. An unknown action fails without taking any fault switch.
BOOL WINAPI SHSipInfo(UINT uiAction, UINT, PVOID pvParam, UINT) {
    const wchar_t* name = L"SHSipInfo";
    if (uiAction == SPI_GETSIPINFO) {
        // A get takes a "SHSipInfo:get" switch before a plain "SHSipInfo" one, so a plain switch
        // fires on a get only when no get-specific switch is pending. A set takes only the plain
        // one.
        DWORD error = TakeFault(L"SHSipInfo:get");
        if (!error) error = TakeFault(name);
        if (error) return Fail(name, nullptr, uiAction, error);
        auto* info = static_cast<SIPINFO*>(pvParam);
        if (!info || info->cbSize != sizeof(SIPINFO)) return Fail(name, nullptr, uiAction, ERROR_INVALID_PARAMETER);
        DWORD flags;
        {
            Locked lock;
            // The flags are copied under the lock, and the rectangles are computed from that copy
            // outside it.
            flags = State().sipFlags;
        }
        info->fdwFlags = flags;
        info->rcVisibleDesktop = VisibleDesktop(flags);
        info->rcSipRect = SipRect();
        // No input method data is given. pvImData is left as the caller set it.
        info->dwImDataSize = 0;
        Journal(name, nullptr, uiAction, TRUE);
        return TRUE;
    }
    if (uiAction == SPI_SETSIPINFO) {
        if (DWORD error = TakeFault(name)) return Fail(name, nullptr, uiAction, error);
        auto* info = static_cast<SIPINFO*>(pvParam);
        if (!info || info->cbSize != sizeof(SIPINFO)) return Fail(name, nullptr, uiAction, ERROR_INVALID_PARAMETER);
        // The journal entry comes before the broadcast, so it precedes any entry made by windows
        // answering WM_SETTINGCHANGE.
        Journal(name, nullptr, uiAction, TRUE);
        SetSipFlags(info->fdwFlags);
        return TRUE;
    }
    return Fail(name, nullptr, uiAction, ERROR_INVALID_PARAMETER);
}

BOOL WINAPI SHFullScreen(HWND hwnd, DWORD dwState) {
    const wchar_t* name = L"SHFullScreen";
    // dwState is not checked, so any combination of SHFS_* bits, or none, is stored.
    if (DWORD error = TakeFault(name)) return Fail(name, hwnd, dwState, error);
    if (!::IsWindow(hwnd)) return Fail(name, hwnd, dwState, ERROR_INVALID_WINDOW_HANDLE);
    // The flags with a marker bit above them, so that 0 is kept too.
    const ULONG_PTR stored = static_cast<ULONG_PTR>(dwState) | (static_cast<ULONG_PTR>(1) << 32);
    // For example, dwState 0 is stored as 0x100000000, which is non-null, so GetPropW can tell
    // "set to 0" from "never set". AygTestGetFullScreen keeps only the low 32 bits.
    if (!::SetPropW(hwnd, kFullScreenProp, reinterpret_cast<HANDLE>(stored)))
        return Fail(name, hwnd, dwState, ::GetLastError());
    Journal(name, hwnd, dwState, TRUE);
    return TRUE;
}

HWND WINAPI SHFindMenuBar(HWND hwnd) {
    const wchar_t* name = L"SHFindMenuBar";
    if (DWORD error = TakeFault(name)) {
        Fail(name, hwnd, 0, error);
        return nullptr;
    }
    MenuBarSearch search = {hwnd, nullptr};
    // A null window skips the search. A bar that is not found makes no error: the entry is
    // journalled with result FALSE, and the last error is untouched.
    if (hwnd) ::EnumWindows(FindMenuBarOf, reinterpret_cast<LPARAM>(&search));
    Journal(name, hwnd, 0, search.found != nullptr);
    return search.found;
}

BOOL WINAPI SHInitDialog(PSHINITDLGINFO pshidi) {
    const wchar_t* name = L"SHInitDialog";
    HWND dialog = pshidi ? pshidi->hDlg : nullptr;
    // The flags count only when SHIDIM_FLAGS is in dwMask. They are read before the fault check so
    // that failures journal them too.
    const DWORD flags = pshidi && (pshidi->dwMask & SHIDIM_FLAGS) ? pshidi->dwFlags : 0;
    if (DWORD error = TakeFault(name)) return Fail(name, dialog, flags, error);
    if (!pshidi || !::IsWindow(dialog)) return Fail(name, dialog, flags, ERROR_INVALID_PARAMETER);
    if (flags & (SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIZEDLG)) {
        DWORD sip;
        {
            Locked lock;
            sip = State().sipFlags;
        }
        // When both sizing flags are set, the work area wins. SHIDIF_SIZEDLG leaves out the panel
        // only while it is up.
        const RECT area = (flags & SHIDIF_SIZEDLGFULLSCREEN) ? WorkArea() : VisibleDesktop(sip);
        ::SetWindowPos(dialog, nullptr, area.left, area.top, area.right - area.left, area.bottom - area.top,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The Done button flag only adds the property; a dialog initialised without the flag keeps any
    // property it already had.
    if (flags & SHIDIF_DONEBUTTON) ::SetPropW(dialog, kDoneButtonProp, reinterpret_cast<HANDLE>(1));
    Journal(name, dialog, flags, TRUE);
    return TRUE;
}

BOOL WINAPI SHCreateMenuBar(PSHMENUBARINFO pmbi) {
    const wchar_t* name = L"SHCreateMenuBar";
    HWND parent = pmbi ? pmbi->hwndParent : nullptr;
    const DWORD flags = pmbi ? pmbi->dwFlags : 0;
    if (DWORD error = TakeFault(name)) return Fail(name, parent, flags, error);
    if (!pmbi || pmbi->cbSize != sizeof(SHMENUBARINFO) || !::IsWindow(parent))
        return Fail(name, parent, flags, ERROR_INVALID_PARAMETER);
    // Cleared before the later checks, so every failure past this point leaves hwndMB null.
    pmbi->hwndMB = nullptr;
    // Only empty bars: no menu or toolbar resource is read.
    if (!(flags & SHCMBF_EMPTYBAR) && pmbi->nToolBarId != 0) return Fail(name, parent, flags, ERROR_NOT_SUPPORTED);
    if (!RegisterMenuBarClass()) return Fail(name, parent, flags, ::GetLastError());
    const int cx = ::GetSystemMetrics(SM_CXSCREEN);
    const int cy = ::GetSystemMetrics(SM_CYSCREEN);
    const DWORD style = WS_POPUP | ((flags & SHCMBF_HIDDEN) ? 0 : WS_VISIBLE);
    // A popup spanning the full screen width along the bottom edge. Passing `parent` as the parent
    // makes it the bar's owner, which is what SHFindMenuBar matches.
    HWND bar = ::CreateWindowExW(0, kMenuBarClass, L"", style, 0, cy - kMenuBarHeight, cx, kMenuBarHeight, parent,
                                 nullptr, g_module, nullptr);
    if (!bar) return Fail(name, parent, flags, ::GetLastError());
    pmbi->hwndMB = bar;
    Journal(name, parent, flags, TRUE);
    return TRUE;
}

BOOL WINAPI SHDoneButton(HWND hwndRequester, DWORD dwState) {
    const wchar_t* name = L"SHDoneButton";
    if (DWORD error = TakeFault(name)) return Fail(name, hwndRequester, dwState, error);
    if (!::IsWindow(hwndRequester)) return Fail(name, hwndRequester, dwState, ERROR_INVALID_WINDOW_HANDLE);
    // Only exactly SHDB_SHOW or SHDB_HIDE is accepted; both bits together fail. Hiding a button
    // that is not shown still succeeds.
    if (dwState == SHDB_SHOW) {
        ::SetPropW(hwndRequester, kDoneButtonProp, reinterpret_cast<HANDLE>(1));
    } else if (dwState == SHDB_HIDE) {
        ::RemovePropW(hwndRequester, kDoneButtonProp);
    } else {
        return Fail(name, hwndRequester, dwState, ERROR_INVALID_PARAMETER);
    }
    Journal(name, hwndRequester, dwState, TRUE);
    return TRUE;
}

// hwnd is not checked; it is only journalled.
BOOL WINAPI SHSipPreference(HWND hwnd, SIPSTATE st) {
    const wchar_t* name = L"SHSipPreference";
    if (DWORD error = TakeFault(name)) return Fail(name, hwnd, static_cast<DWORD>(st), error);
    DWORD flags;
    {
        Locked lock;
        flags = State().sipFlags;
    }
    switch (st) {
    case SIP_UP:
    case SIP_INPUTDIALOG:
        flags |= SIPF_ON;
        break;
    case SIP_DOWN:
    case SIP_FORCEDOWN:
        // Only the SIPF_ON bit changes; the other stored bits are kept.
        flags &= ~static_cast<DWORD>(SIPF_ON);
        break;
    case SIP_UNCHANGED:
        // No broadcast is sent, because the flags did not change.
        Journal(name, hwnd, static_cast<DWORD>(st), TRUE);
        return TRUE;
    default:
        return Fail(name, hwnd, static_cast<DWORD>(st), ERROR_INVALID_PARAMETER);
    }
    Journal(name, hwnd, static_cast<DWORD>(st), TRUE);
    SetSipFlags(flags);
    return TRUE;
}

// ---------------------------------------------------------------------------
// Test-only exports.
UINT WINAPI AygTestJournalCount(void) {
    Locked lock;
    return static_cast<UINT>(State().journal.size());
}

BOOL WINAPI AygTestJournalEntry(UINT index, AYG_JOURNAL_ENTRY* entry) {
    if (!entry) return FALSE;
    Locked lock;
    // Out-of-range indexes return FALSE and leave *entry untouched.
    if (index >= State().journal.size()) return FALSE;
    *entry = State().journal[index];
    return TRUE;
}

// Window properties and menu bar windows are not touched; they end with their windows.
void WINAPI AygTestReset(void) {
    Locked lock;
    State().journal.clear();
    State().faults.clear();
    State().sipFlags = SIPF_OFF;
}

void WINAPI AygTestFailNextCall(LPCWSTR function, DWORD error) {
    // An error of 0 would never fire, since TakeFault's 0 means "no fault", so it is dropped, as
    // is a null name.
    if (!function || !error) return;
    Locked lock;
    State().faults.push_back({function, error});
}

BOOL WINAPI AygTestGetFullScreen(HWND hwnd, DWORD* flags) {
    HANDLE stored = ::GetPropW(hwnd, kFullScreenProp);
    if (!stored) return FALSE;
    // flags may be null when only the presence of the property is asked.
    if (flags) *flags = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(stored) & 0xFFFFFFFFu);
    return TRUE;
}

BOOL WINAPI AygTestIsDoneButtonShown(HWND hwnd) { return ::GetPropW(hwnd, kDoneButtonProp) != nullptr; }

BOOL WINAPI AygTestPressDoneButton(HWND hwnd) {
    if (!AygTestIsDoneButtonShown(hwnd)) return FALSE;
    ::SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
}

}  // extern "C"
