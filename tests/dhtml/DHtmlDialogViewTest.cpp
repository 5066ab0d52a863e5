// The view's creation and its window wrappers, the menu bar, and what the
// dialog's initialisation leaves when a step of it fails.
#include "DialogFixture.h"

#include "HtmlViewControl.h"

#include <wince.h>

#include <cstddef>

using namespace dialog_fixture;
using testing_support::ScopedImportHook;

// The dialog reads the view's notifications with the record the control sends.
static_assert(offsetof(HtmlViewAddressNotify, target) == offsetof(HtmlViewNotify, target), "address record");
static_assert(offsetof(HtmlViewAddressNotify, cookie) == offsetof(HtmlViewNotify, cookie), "address record");
static_assert(sizeof(HtmlViewAddressNotify) == sizeof(HtmlViewNotify), "address record");

namespace {

// ---------------------------------------------------------------------------
// Import hooks forcing the platform's failures, one per case.

ScopedImportHook* g_hook = nullptr;

// Casts the saved address of the hooked import to the function type, so that each replacement can
// forward the calls it does not fail. It reads g_hook, so it works only while a ScopedFailure
// holds an installed hook.
template <class Function>
Function Original() {
    return reinterpret_cast<Function>(g_hook->Original());
}

// A view window is recognised only by its class name DISPLAYCLASS. A null handle is rejected
// before its class is asked for.
bool IsViewWindow(HWND window) { return window && ClassOf(window) == L"DISPLAYCLASS"; }
// Compares with the handle of the already loaded htmlview.dll. The check on `module` keeps a null
// module from matching when GetModuleHandleW also gives null.
bool IsHtmlViewModule(HMODULE module) { return module && module == ::GetModuleHandleW(L"htmlview.dll"); }

// Replaces the export with a function that reports ERROR_DLL_INIT_FAILED as the last error and
// returns FALSE. The row using it expects creation to return HRESULT_FROM_WIN32 of that same code.
BOOL WINAPI FailingInit(HINSTANCE) {
    ::SetLastError(ERROR_DLL_INIT_FAILED);
    return FALSE;
}

// Redirects only an ordinal lookup (IS_INTRESOURCE) of ordinal 1 in htmlview.dll. Named lookups
// and other modules go on to the real GetProcAddress, so the rest of the process keeps resolving
// imports while the hook is in.
FARPROC WINAPI GetProcAddressInitFails(HMODULE module, LPCSTR name) {
    if (IS_INTRESOURCE(name) && LOWORD(reinterpret_cast<ULONG_PTR>(name)) == 1 && IsHtmlViewModule(module))
        return reinterpret_cast<FARPROC>(&FailingInit);
    return Original<decltype(&::GetProcAddress)>()(module, name);
}

// Uses the same filter as the failing-initialisation hook, but answers as if the export were
// absent: null with ERROR_PROC_NOT_FOUND.
FARPROC WINAPI GetProcAddressInitMissing(HMODULE module, LPCSTR name) {
    if (IS_INTRESOURCE(name) && LOWORD(reinterpret_cast<ULONG_PTR>(name)) == 1 && IsHtmlViewModule(module)) {
        ::SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return Original<decltype(&::GetProcAddress)>()(module, name);
}

// Refuses only a window-procedure replacement on a view window. It returns 0 with
// ERROR_ACCESS_DENIED, which is how SetWindowLongPtr reports failure. Other indexes and other
// windows pass through.
LONG_PTR WINAPI SetWindowLongPtrViewRefused(HWND window, int index, LONG_PTR value) {
    if (index == GWLP_WNDPROC && IsViewWindow(window)) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return Original<decltype(&::SetWindowLongPtrW)>()(window, index, value);
}

// Hides the view's first child, so creation finds no inner window to take. The row using it
// expects E_FAIL.
HWND WINAPI GetWindowNoInner(HWND window, UINT command) {
    if (command == GW_CHILD && IsViewWindow(window)) return nullptr;
    return Original<decltype(&::GetWindow)>()(window, command);
}

// Answers kHtmlViewGetBrowser to the view with 0, so creation gets no browser object. The row
// using it expects E_NOINTERFACE.
LRESULT WINAPI SendMessageNoBrowser(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kHtmlViewGetBrowser && IsViewWindow(window)) return 0;
    return Original<decltype(&::SendMessageW)>()(window, message, wParam, lParam);
}

// Installs one import hook for its own lifetime and publishes it through g_hook for Original. With
// a null function it installs nothing, so rows that fail by other means run through the same code.
// The destructor removes the hook before clearing g_hook. Because g_hook is a single global, only
// one ScopedFailure may be live at a time.
class ScopedFailure {
public:
    ScopedFailure(const char* dll, const char* function, void* replacement) {
        if (function) {
            m_hook.reset(new ScopedImportHook(dll, function, replacement));
            g_hook = m_hook.get();
        }
    }
    ~ScopedFailure() {
        m_hook.reset();
        g_hook = nullptr;
    }
    // Reports true when no hook was asked for, so callers can assert it in every row.
    bool Installed() const { return !m_hook || m_hook->Installed(); }

private:
    std::unique_ptr<ScopedImportHook> m_hook;
};

class ViewTest : public DialogTest {
protected:
    // A dialog window without view; the test creates the view itself.
    void OpenBare(RecordingDialog& dialog) {
        // With createView false, RecordingDialog::OnInitDialog calls CDialog::OnInitDialog instead
        // of CDHtmlDialog's, so the dialog opens with no view, browser or menu bar.
        dialog.createView = false;
        ASSERT_TRUE(Open(dialog));
    }
};

}  // namespace

TEST_F(ViewTest, CreatesTheViewAsAChildCoveringTheDialogWithItsInnerWindowTaken) {
    RecordingDialog dialog;
    OpenBare(dialog);
    CHtmlViewHostWindow host;
    host.m_ownerDialog = &dialog;
    // Starts as a non-null sentinel, so the check below proves that creation wrote the real inner
    // window.
    HWND inner = DEADBEEF_PTR(HWND);
    CComPtr<IUnknown> object;

    ASSERT_EQ(S_OK, CreateHtmlViewControl(&dialog, &host, &inner, &object));
    HWND view = host.m_hWnd;
    ASSERT_TRUE(IsViewWindow(view));
    EXPECT_EQ(::GetParent(view), dialog.m_hWnd);
    EXPECT_EQ(::GetDlgCtrlID(view), static_cast<int>(HtmlViewControlId));
    EXPECT_EQ(::GetWindowTextLengthW(view), 0);
    RECT client = {}, placed = WindowRect(view);
    ::GetClientRect(dialog.m_hWnd, &client);
    ::MapWindowPoints(nullptr, dialog.m_hWnd, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_TRUE(::EqualRect(&client, &placed)) << "the view covers the client area";

    EXPECT_EQ(inner, ::GetWindow(view, GW_CHILD));
    EXPECT_EQ(host.m_innerWindow.m_hWnd, inner) << "the inner window is subclassed with the view";
    EXPECT_EQ(host.m_innerWindow.m_ownerHost, &host);
    EXPECT_TRUE(host.HasInnerWindow());

    ASSERT_NE(object, nullptr);
    CComPtr<IOleObject> oleObject;
    EXPECT_EQ(S_OK, object->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&oleObject)));
    CComPtr<IWebBrowser2> browser;
    EXPECT_EQ(S_OK, object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&browser)))
        << "the object is the browser adapter";

    // Releases every COM reference before the window is destroyed. TearDown then checks that no
    // control object stays alive.
    browser.Release();
    oleObject.Release();
    object.Release();
    EXPECT_TRUE(host.DestroyWindow());
    EXPECT_EQ(host.m_hWnd, nullptr);
    EXPECT_EQ(host.m_innerWindow.m_hWnd, nullptr) << "the inner wrapper lets its window go with the view";
}

TEST_F(ViewTest, CreateViewTakesStyleFromTheHostFlagsAndAlwaysTheViewIdentifier) {
    // Each row pairs a host-flag value with the exact style the view must get. Flags 0 and 4 both
    // give the same style, and 12 gives the style the initialisation test expects for the default
    // host flags.
    const struct {
        DWORD hostFlags;
        DWORD style;
    } rows[] = {
        {12, 0x54000020},
        {5, 0x54000200},
        {9, 0x54000220},
        {0, 0x54000000},
        {4, 0x54000000},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        RecordingDialog dialog;
        OpenBare(dialog);
        dialog.SetHostFlags(rows[row].hostFlags);
        CHtmlViewHostWindow host;
        host.m_ownerDialog = &dialog;
        // Every argument of CreateView is ignored.
        const RECT elsewhere = {3, 4, 50, 60};
        // Passes a popup style, a rectangle, a name and id 7. None of them shows up below: the
        // style follows the host flags, the id is 102, the parent is the dialog and the text is
        // empty.
        ASSERT_TRUE(host.CreateView(CLSID_NULL, L"named", WS_POPUP | WS_BORDER, elsewhere, nullptr, 7)) << "row " << row;
        EXPECT_EQ(static_cast<DWORD>(::GetWindowLongW(host.m_hWnd, GWL_STYLE)), rows[row].style) << "row " << row;
        EXPECT_EQ(::GetDlgCtrlID(host.m_hWnd), 102) << "row " << row;
        EXPECT_EQ(::GetParent(host.m_hWnd), dialog.m_hWnd) << "row " << row;
        EXPECT_EQ(::GetWindowTextLengthW(host.m_hWnd), 0) << "row " << row;
        EXPECT_NE(host.GetControlUnknown(), nullptr) << "row " << row;
    }
}

TEST_F(ViewTest, RefusesAMissingDialogOrWrapper) {
    RecordingDialog dialog;
    OpenBare(dialog);
    CHtmlViewHostWindow host;
    HWND inner = DEADBEEF_PTR(HWND);
    IUnknown* object = DEADBEEF_PTR(IUnknown*);
    // With a null dialog, both out parameters are still set to null before E_INVALIDARG is
    // returned.
    EXPECT_EQ(E_INVALIDARG, CreateHtmlViewControl(nullptr, &host, &inner, &object));
    EXPECT_EQ(inner, nullptr);
    EXPECT_EQ(object, nullptr);
    object = DEADBEEF_PTR(IUnknown*);
    // A null host is refused the same way. The inner-window out parameter may be null, while the
    // object out parameter is still cleared.
    EXPECT_EQ(E_INVALIDARG, CreateHtmlViewControl(&dialog, nullptr, nullptr, &object));
    EXPECT_EQ(object, nullptr);
    EXPECT_TRUE(ThreadWindowsOfClass(L"DISPLAYCLASS").empty());
}

TEST_F(ViewTest, AFailedCreationLeavesNothingBehindAndTheNextOneWorks) {
    const struct {
        const char* name;
        const char* dll;
        const char* function;
        void* replacement;
        HRESULT hostInfo;
        HRESULT expected;
    } rows[] = {
        {"initialisation fails", "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&GetProcAddressInitFails),
         S_OK, HRESULT_FROM_WIN32(ERROR_DLL_INIT_FAILED)},
        {"no initialisation export", "kernel32.dll", "GetProcAddress",
         reinterpret_cast<void*>(&GetProcAddressInitMissing), S_OK, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND)},
        {"host information fails", nullptr, nullptr, nullptr, E_ACCESSDENIED, E_ACCESSDENIED},
        {"subclassing refused", "user32.dll", "SetWindowLongPtrW",
         reinterpret_cast<void*>(&SetWindowLongPtrViewRefused), S_OK, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {"no inner window", "user32.dll", "GetWindow", reinterpret_cast<void*>(&GetWindowNoInner), S_OK, E_FAIL},
        {"no browser object", "user32.dll", "SendMessageW", reinterpret_cast<void*>(&SendMessageNoBrowser), S_OK,
         E_NOINTERFACE},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row << ": " << rows[row].name);
        RecordingDialog dialog;
        OpenBare(dialog);
        dialog.hostInfoResult = rows[row].hostInfo;
        CHtmlViewHostWindow host;
        host.m_ownerDialog = &dialog;
        HWND inner = DEADBEEF_PTR(HWND);
        IUnknown* object = DEADBEEF_PTR(IUnknown*);
        HRESULT hr;
        {
            // The hook lives only around the creation call, so the checks and the second creation
            // below use the real functions.
            ScopedFailure failure(rows[row].dll, rows[row].function, rows[row].replacement);
            ASSERT_TRUE(failure.Installed());
            hr = CreateHtmlViewControl(&dialog, &host, &inner, &object);
        }
        EXPECT_EQ(hr, rows[row].expected);
        // Every failure must undo the view window, the inner wrapper and both out parameters,
        // whichever step failed.
        EXPECT_EQ(host.m_hWnd, nullptr);
        EXPECT_EQ(host.m_innerWindow.m_hWnd, nullptr);
        EXPECT_EQ(inner, nullptr);
        EXPECT_EQ(object, nullptr);
        EXPECT_TRUE(ThreadWindowsOfClass(L"DISPLAYCLASS").empty()) << "no view window left";
        EXPECT_EQ(::GetWindow(dialog.m_hWnd, GW_CHILD), nullptr) << "the dialog has no child left";

        // hostInfoResult is not tied to the hook scope, so it must be reset by hand, or the next
        // creation would fail again.
        dialog.hostInfoResult = S_OK;
        CComPtr<IUnknown> again;
        // Proves that the same host wrapper can be reused after a failure, this time with no
        // inner-window out parameter.
        EXPECT_EQ(S_OK, CreateHtmlViewControl(&dialog, &host, nullptr, &again)) << "the next creation works";
        again.Release();
        host.DestroyWindow();
    }
}

TEST_F(ViewTest, InitialisationCreatesMenuBarViewAndBrowserAndStartsTheFirstPage) {
    RecordingDialog dialog;
    dialog.m_windowCaption = L"Caption of the page";
    dialog.m_currentUrl = L"about:blank";
    ASSERT_TRUE(Open(dialog));

    EXPECT_TRUE(IsViewWindow(dialog.m_viewHost.m_hWnd));
    EXPECT_EQ(dialog.m_viewHost.m_ownerDialog, &dialog);
    EXPECT_EQ(::GetDlgCtrlID(dialog.m_viewHost.m_hWnd), 102);
    // 12 is the dialog's default host-flag value. The style matches the value that the
    // table-driven style test lists for it.
    EXPECT_EQ(static_cast<DWORD>(::GetWindowLongW(dialog.m_viewHost.m_hWnd, GWL_STYLE)), 0x54000020u)
        << "default host flags 12";
    EXPECT_NE(dialog.m_browser, nullptr);
    EXPECT_FALSE(dialog.m_viewAttached);
    ASSERT_NE(dialog.m_menuBar.m_hWnd, nullptr);
    EXPECT_EQ(SHFindMenuBar(dialog.m_hWnd), dialog.m_menuBar.m_hWnd);
    // Holds when the menu bar is hidden or the dialog is shown. Open creates the dialog without
    // WS_VISIBLE.
    EXPECT_FALSE(::IsWindowVisible(dialog.m_menuBar.m_hWnd) && !::IsWindowVisible(dialog.m_hWnd))
        << "the menu bar only shows with its dialog";
    CString text;
    dialog.GetWindowText(text);
    EXPECT_STREQ(text.GetString(), L"Caption of the page") << "a dialog without template name takes its caption";
    EXPECT_STREQ(dialog.m_lastNavigateUrl.GetString(), L"about:blank");
    // The done button depends on the device profile the test runs under. TearDown resets that
    // profile.
    EXPECT_EQ(dialog.IsDoneButtonEnabled(), CeIsPocketPC() ? TRUE : FALSE);

    // Full-screen sizing is always requested. The done-button flag is requested only on a Pocket
    // PC profile.
    const DWORD expectedFlags = SHIDIF_SIZEDLGFULLSCREEN | (CeIsPocketPC() ? SHIDIF_DONEBUTTON : 0);
    bool initialised = false, menuBar = false;
    // Scans the whole shell journal. The flags are checked on every SHInitDialog and
    // SHCreateMenuBar entry found, and the booleans prove each call happened at least once.
    for (const ShellCall& call : ShellJournal()) {
        if (call.function == L"SHInitDialog") {
            initialised = true;
            EXPECT_EQ(call.hwnd, dialog.m_hWnd);
            EXPECT_EQ(call.flags, expectedFlags);
        }
        if (call.function == L"SHCreateMenuBar") {
            menuBar = true;
            EXPECT_EQ(call.flags, static_cast<DWORD>(SHCMBF_EMPTYBAR | SHCMBF_HIDDEN));
        }
    }
    EXPECT_TRUE(initialised);
    EXPECT_TRUE(menuBar);
    ASSERT_TRUE(WaitForDocuments(dialog));
    // A second CreateBrowserView must return S_OK without starting a new navigation. The count of
    // exactly one "before" hook shows this.
    EXPECT_EQ(S_OK, dialog.CreateBrowserView()) << "a second call finds the view and does nothing";
    EXPECT_EQ(dialog.CountHooks("before"), 1u);
}

TEST_F(ViewTest, DeviceFullScreenDialogSkipsTheShellsDialogInitialisation) {
    const struct {
        BOOL deviceFullScreen;
        size_t initialisations;
    } rows[] = {{FALSE, 1}, {TRUE, 0}};
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        RecordingDialog dialog;
        dialog.m_currentUrl = L"about:blank";
        OpenBare(dialog);
        // Set after OpenBare and before CreateBrowserView is called by hand, because the bare
        // dialog skipped the normal initialisation.
        dialog.m_bFullScreen = rows[row].deviceFullScreen;
        // Only the journal entries made by this row's CreateBrowserView are counted. Example: with
        // 7 entries before the call, only entries from index 7 on are scanned.
        const size_t from = ShellJournal().size();
        EXPECT_EQ(S_OK, dialog.CreateBrowserView()) << "row " << row;
        size_t initialisations = 0;
        for (const ShellCall& call : ShellJournalSince(from))
            if (call.function == L"SHInitDialog") ++initialisations;
        // SHInitDialog runs once when m_bFullScreen is FALSE and never when it is TRUE. The
        // browser and the menu bar are created either way.
        EXPECT_EQ(initialisations, rows[row].initialisations) << "row " << row;
        EXPECT_NE(dialog.m_browser, nullptr) << "row " << row;
        EXPECT_NE(dialog.m_menuBar.m_hWnd, nullptr) << "row " << row;
        ASSERT_TRUE(WaitForDocuments(dialog)) << "row " << row;
    }
}

TEST_F(ViewTest, AFailureDuringInitialisationDestroysTheDialogItsViewAndItsMenuBar) {
    const struct {
        const char* name;
        const wchar_t* shellFailure;  // the shell call that fails, or null
        const char* dll;
        const char* function;
        void* replacement;
    } rows[] = {
        {"shell's dialog initialisation", L"SHInitDialog", nullptr, nullptr, nullptr},
        {"menu bar", L"SHCreateMenuBar", nullptr, nullptr, nullptr},
        {"view", nullptr, "kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(&GetProcAddressInitFails)},
        {"subclassing of the view", nullptr, "user32.dll", "SetWindowLongPtrW",
         reinterpret_cast<void*>(&SetWindowLongPtrViewRefused)},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row << ": " << rows[row].name);
        ShellReset();
        RecordingDialog dialog;
        dialog.m_currentUrl = L"about:blank";
        if (rows[row].shellFailure) ShellFailNextCall(rows[row].shellFailure, ERROR_ACCESS_DENIED);
        bool open;
        {
            ScopedFailure failure(rows[row].dll, rows[row].function, rows[row].replacement);
            ASSERT_TRUE(failure.Installed());
            open = Open(dialog);
        }
        // Open reports false because the failed initialisation leaves no dialog window.
        EXPECT_FALSE(open) << "the dialog window is destroyed";
        EXPECT_EQ(dialog.m_viewHost.m_hWnd, nullptr);
        EXPECT_EQ(dialog.m_menuBar.m_hWnd, nullptr);
        EXPECT_EQ(dialog.m_browser, nullptr);
        EXPECT_TRUE(dialog.hooks.empty());
        EXPECT_TRUE(ThreadWindowsOfClass(L"DISPLAYCLASS").empty());
        // No navigation ran, so no hook was recorded and no URL check is pending.
        EXPECT_FALSE(dialog.HasUrlCheck()) << "no page was started";
    }
}

TEST_F(ViewTest, MenuBarIsCreatedEmptyAndHiddenReplacedByASecondOneAndDestroyed) {
    RecordingDialog dialog;
    OpenBare(dialog);
    // S_FALSE means there was no menu bar to destroy. It is not an error.
    EXPECT_EQ(S_FALSE, dialog.DestroyMenuBar()) << "no menu bar yet";

    ASSERT_EQ(S_OK, dialog.CreateMenuBar(&dialog));
    HWND first = dialog.m_menuBar.m_hWnd;
    ASSERT_TRUE(::IsWindow(first));
    EXPECT_FALSE(::GetWindowLongW(first, GWL_STYLE) & WS_VISIBLE) << "created hidden";
    EXPECT_EQ(SHFindMenuBar(dialog.m_hWnd), first);

    ASSERT_EQ(S_OK, dialog.CreateMenuBar(&dialog));
    // A second CreateMenuBar destroys the first bar before it stores the new one.
    EXPECT_FALSE(::IsWindow(first)) << "the second menu bar replaces the first";
    HWND second = dialog.m_menuBar.m_hWnd;
    EXPECT_TRUE(::IsWindow(second));

    EXPECT_EQ(S_OK, dialog.DestroyMenuBar());
    EXPECT_FALSE(::IsWindow(second));
    EXPECT_EQ(dialog.m_menuBar.m_hWnd, nullptr);
    // After a destroy, the handle is null, so a repeated destroy reports S_FALSE again.
    EXPECT_EQ(S_FALSE, dialog.DestroyMenuBar());

    ShellFailNextCall(L"SHCreateMenuBar", ERROR_NOT_ENOUGH_MEMORY);
    // The shell's error comes back as HRESULT_FROM_WIN32, and no menu bar handle is kept.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), dialog.CreateMenuBar(&dialog));
    EXPECT_EQ(dialog.m_menuBar.m_hWnd, nullptr);
}

TEST_F(ViewTest, ViewBackgroundGoesToTheDialogUntilThePageIsComplete) {
    RecordingDialog dialog;
    dialog.m_currentUrl = L"about:blank";
    ASSERT_TRUE(Open(dialog));
    HWND view = dialog.m_viewHost.m_hWnd;
    HDC dc = ::GetDC(view);
    ASSERT_NE(dc, nullptr);

    // The page is still loading: no document yet.
    const int before = dialog.erases;
    ::SendMessageW(view, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    EXPECT_EQ(dialog.erases, before + 1) << "the loading view's erase reaches the dialog";

    ASSERT_TRUE(WaitForDocuments(dialog));
    ASSERT_NE(dialog.m_document, nullptr);
    const int after = dialog.erases;
    ::SendMessageW(view, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    EXPECT_EQ(dialog.erases, after) << "a complete page erases itself";

    // Without a document the dialog paints again.
    dialog.m_document.Release();
    ::SendMessageW(view, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    EXPECT_EQ(dialog.erases, after + 1);
    ::ReleaseDC(view, dc);
}
