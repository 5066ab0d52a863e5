// Tests of the class library's windows over the real user32: subclassing and
// the permanent map, message-map order and registered messages, the exception
// boundary of the window procedure, dialogs from in-memory templates (modal
// and modeless), the ways a modal run ends, nested modal runs, event-sink maps
// and the wait cursor. Every modal run is ended by the test itself and guarded
// by a watchdog.
#include "TestSupport.h"

#include <afxwin.h>

#include <cstring>
#include <string>
#include <vector>

using testing_support::MessageBoxes;
using testing_support::ScopedImportHook;

namespace {

// ---------------------------------------------------------------------------
// Helpers.

// An in-memory dialog template without items (DLGTEMPLATE, no font).
class InMemoryTemplate {
public:
    // The header is copied into the WORD vector, followed by a zero menu word, a zero class word
    // and the title with its terminator. With no DS_SETFONT there are no font fields, and with
    // cdit 0 there are no items. For example, the 18-byte DLGTEMPLATE is 9 words, plus 2 words, 11
    // title words and 1 terminator, for 23 words in all.
    explicit InMemoryTemplate(DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                              const wchar_t* title = L"Test dialog", short cx = 120, short cy = 80) {
        DLGTEMPLATE header = {};
        header.style = style;
        header.cx = cx;
        header.cy = cy;
        m_words.resize(sizeof(DLGTEMPLATE) / sizeof(WORD));
        std::memcpy(m_words.data(), &header, sizeof(DLGTEMPLATE));
        m_words.push_back(0);  // no menu
        m_words.push_back(0);  // the dialog class
        for (const wchar_t* c = title; *c; ++c) m_words.push_back(static_cast<WORD>(*c));
        m_words.push_back(0);
    }
    // The pointer stays valid only while this object lives and m_words is unchanged; a WORD vector
    // gives the 2-byte alignment a dialog template needs.
    LPCDLGTEMPLATE Get() const { return reinterpret_cast<LPCDLGTEMPLATE>(m_words.data()); }
private:
    std::vector<WORD> m_words;
};

// Ends a runaway modal loop: after `ms` it posts WM_QUIT to the test thread
// (the loop then returns -1, which no test expects). The destructor removes
// a quit message that the watchdog posted.
class ModalWatchdog {
public:
    // The thread id and timeout are stored before the worker starts, because the worker reads
    // both. The event is manual-reset and starts unsignalled.
    explicit ModalWatchdog(DWORD ms = 10000) : m_thread(::GetCurrentThreadId()), m_ms(ms) {
        m_done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_worker = ::CreateThread(nullptr, 0, &ModalWatchdog::Run, this, 0, nullptr);
    }
    // The order matters. The event is signalled first, then the worker is joined so it can no
    // longer touch this object, and only then are any WM_QUIT messages drained, so a quit posted
    // just before the join is removed too.
    ~ModalWatchdog() {
        ::SetEvent(m_done);
        ::WaitForSingleObject(m_worker, INFINITE);
        ::CloseHandle(m_worker);
        ::CloseHandle(m_done);
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    // m_fired is written only by the worker, through InterlockedExchange.
    bool Fired() const { return m_fired != 0; }
private:
    // If m_done is signalled within m_ms, the wait ends quietly. Only a timeout marks the dog as
    // fired and posts WM_QUIT to the test thread.
    static DWORD WINAPI Run(void* self) {
        auto* dog = static_cast<ModalWatchdog*>(self);
        if (::WaitForSingleObject(dog->m_done, dog->m_ms) == WAIT_TIMEOUT) {
            ::InterlockedExchange(&dog->m_fired, 1);
            ::PostThreadMessageW(dog->m_thread, WM_QUIT, 0, 0);
        }
        return 0;
    }
    DWORD m_thread;
    DWORD m_ms;
    HANDLE m_done = nullptr;
    HANDLE m_worker = nullptr;
    // This is a LONG so that InterlockedExchange can set it.
    LONG m_fired = 0;
};

// A plain top-level window of a class of the test (its own procedure is
// OriginalProc, which counts what it receives).
int g_originalProcCalls = 0;
// Tests tell that the former procedure was reached by the answer 77 and by the count.
LRESULT CALLBACK OriginalProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 7) {
        ++g_originalProcCalls;
        return 77;
    }
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

// The class is registered once, through a function-local static; callers get the class name, not
// the atom.
const wchar_t* TestWindowClass() {
    static ATOM atom = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = OriginalProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VelmoraMfcWindowTest";
        return ::RegisterClassW(&wc);
    }();
    (void)atom;
    return L"VelmoraMfcWindowTest";
}

// The window is WS_POPUP without WS_VISIBLE, so it is never shown.
HWND CreatePlainWindow() {
    return ::CreateWindowExW(0, TestWindowClass(), L"plain", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr,
                             ::GetModuleHandleW(nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Window classes with maps.
std::vector<std::string> g_trace;

class TracingBase : public CWnd {
public:
    int presubclassCalls = 0;
    int postNcDestroyCalls = 0;
    HWND handleSeenAtCreate = nullptr;
    // The call is counted, then forwarded so CWnd's own handling still runs.
    void PreSubclassWindow() override {
        ++presubclassCalls;
        CWnd::PreSubclassWindow();
    }
    // Only counts the call: the wrappers in these tests live on the stack, and nothing here
    // deletes them.
    void PostNcDestroy() override { ++postNcDestroyCalls; }
protected:
    // Captures m_hWnd during WM_CREATE, so a test can check that the handle was set before the
    // first messages arrived.
    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        handleSeenAtCreate = m_hWnd;
        return CWnd::OnCreate(cs);
    }
    afx_msg void OnSize(UINT type, int cx, int cy) {
        g_trace.push_back("base OnSize " + std::to_string(cx) + "x" + std::to_string(cy));
        CWnd::OnSize(type, cx, cy);
    }
    afx_msg void OnMove(int x, int y) {
        g_trace.push_back("base OnMove");
        CWnd::OnMove(x, y);
    }
    afx_msg LRESULT OnBaseOnly(WPARAM wParam, LPARAM) {
        g_trace.push_back("base OnBaseOnly " + std::to_string(wParam));
        return 11;
    }
    afx_msg LRESULT OnShared(WPARAM, LPARAM) {
        g_trace.push_back("base OnShared");
        return 1;
    }
    DECLARE_MESSAGE_MAP()
};

// WM_USER+1 is mapped only here. WM_USER+2 is mapped here and again in TracingDerived, where the
// derived entry must win.
BEGIN_MESSAGE_MAP(TracingBase, CWnd)
    ON_WM_CREATE()
    ON_WM_SIZE()
    ON_WM_MOVE()
    ON_MESSAGE(WM_USER + 1, &TracingBase::OnBaseOnly)
    ON_MESSAGE(WM_USER + 2, &TracingBase::OnShared)
END_MESSAGE_MAP()

UINT g_registeredId = 0;

class TracingDerived : public TracingBase {
public:
    bool throwOle = false;
    bool throwUser = false;
protected:
    afx_msg void OnSize(UINT type, int cx, int cy) {
        g_trace.push_back("derived OnSize");
        TracingBase::OnSize(type, cx, cy);
    }
    afx_msg LRESULT OnShared(WPARAM, LPARAM) {
        g_trace.push_back("derived OnShared");
        return 2;
    }
    // The registered entry reads g_registeredId when a message is dispatched, not when the map is
    // built, as the registered-message test shows.
    afx_msg LRESULT OnRegistered(WPARAM wParam, LPARAM) {
        g_trace.push_back("derived OnRegistered " + std::to_string(wParam));
        return 33;
    }
    // There are three ways out: an OLE CException*, a CUserException, or a plain int that is no
    // class-library exception.
    afx_msg LRESULT OnThrowing(WPARAM, LPARAM) {
        if (throwOle) AfxThrowOleException(E_ACCESSDENIED);
        if (throwUser) AfxThrowUserException();
        throw 5;  // neither: must not leave the window procedure either
    }
    // The command handler is reached through ON_COMMAND for id 5 only.
    afx_msg void OnCommandFive() { g_trace.push_back("derived OnCommandFive"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TracingDerived, TracingBase)
    ON_WM_SIZE()
    ON_MESSAGE(WM_USER + 2, &TracingDerived::OnShared)
    ON_REGISTERED_MESSAGE(g_registeredId, &TracingDerived::OnRegistered)
    ON_MESSAGE(WM_USER + 3, &TracingDerived::OnThrowing)
    ON_COMMAND(5, &TracingDerived::OnCommandFive)
END_MESSAGE_MAP()

class MfcWindowTest : public ::testing::Test {
protected:
    // Every test starts with an empty trace, a zero count, and a registered entry whose id is
    // still 0.
    void SetUp() override {
        g_trace.clear();
        g_originalProcCalls = 0;
        g_registeredId = 0;
    }
};

// ---------------------------------------------------------------------------
// Subclassing, the permanent map, creation.

TEST_F(MfcWindowTest, SubclassRoutesMessagesAndUnsubclassRestoresTheProcedure) {
    HWND hWnd = CreatePlainWindow();
    ASSERT_NE(nullptr, hWnd);
    // The original procedure is kept, to check both the replacement and the restore.
    const LONG_PTR original = ::GetWindowLongPtrW(hWnd, GWLP_WNDPROC);
    {
        TracingDerived wnd;
        EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hWnd));
        ASSERT_TRUE(wnd.SubclassWindow(hWnd));
        EXPECT_EQ(1, wnd.presubclassCalls);
        EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(hWnd));
        EXPECT_EQ(&wnd, CWnd::FromHandle(hWnd));
        EXPECT_NE(original, ::GetWindowLongPtrW(hWnd, GWLP_WNDPROC));

        // A second wrapper cannot take the same window.
        TracingBase other;
        // The second wrapper is refused both ways and never reaches PreSubclassWindow.
        EXPECT_FALSE(other.SubclassWindow(hWnd));
        EXPECT_FALSE(other.Attach(hWnd));
        EXPECT_EQ(0, other.presubclassCalls);

        // Mapped message reaches the map; others reach the former procedure.
        EXPECT_EQ(11, ::SendMessageW(hWnd, WM_USER + 1, 4, 0));
        // WM_USER+7 has no map entry, so it reaches OriginalProc, which answers 77.
        EXPECT_EQ(77, ::SendMessageW(hWnd, WM_USER + 7, 0, 0));
        EXPECT_EQ(1, g_originalProcCalls);

        // UnsubclassWindow gives the handle back, clears m_hWnd, restores the procedure and
        // removes the handle from the permanent map.
        EXPECT_EQ(hWnd, wnd.UnsubclassWindow());
        EXPECT_EQ(nullptr, wnd.m_hWnd);
        EXPECT_EQ(original, ::GetWindowLongPtrW(hWnd, GWLP_WNDPROC));
        EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hWnd));
        // After the unsubclass nothing reaches the wrapper.
        EXPECT_EQ(0, ::SendMessageW(hWnd, WM_USER + 1, 4, 0));
    }
    // The wrapper's destructor ran after the unsubclass and left the window alone.
    EXPECT_TRUE(::IsWindow(hWnd)) << "an unsubclassed window belongs to its creator";
    // Only the send made while subclassed left a trace; the send made later went through
    // OriginalProc to the default procedure.
    EXPECT_EQ((std::vector<std::string>{"base OnBaseOnly 4"}), g_trace);
    ::DestroyWindow(hWnd);
}

TEST_F(MfcWindowTest, TemporaryWrapperDoesNotSubclass) {
    HWND hWnd = CreatePlainWindow();
    ASSERT_NE(nullptr, hWnd);
    const LONG_PTR original = ::GetWindowLongPtrW(hWnd, GWLP_WNDPROC);
    CWnd* temp = CWnd::FromHandle(hWnd);
    ASSERT_NE(nullptr, temp);
    EXPECT_EQ(hWnd, temp->GetSafeHwnd());
    // Asking again for the same handle yields the same temporary wrapper.
    EXPECT_EQ(temp, CWnd::FromHandle(hWnd)) << "one temporary wrapper per handle";
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hWnd));
    EXPECT_EQ(original, ::GetWindowLongPtrW(hWnd, GWLP_WNDPROC));
    HWND another = CreatePlainWindow();
    EXPECT_FALSE(temp->Attach(another)) << "a temporary wrapper never takes another window";
    ::DestroyWindow(another);
    // A permanent wrapper takes precedence once there is one.
    TracingBase wnd;
    ASSERT_TRUE(wnd.SubclassWindow(hWnd));
    // While a permanent wrapper exists FromHandle returns it, and once it is gone the same
    // temporary wrapper comes back.
    EXPECT_EQ(&wnd, CWnd::FromHandle(hWnd));
    wnd.UnsubclassWindow();
    EXPECT_EQ(temp, CWnd::FromHandle(hWnd));
    // Destroying through the temporary wrapper destroys the window.
    EXPECT_TRUE(temp->DestroyWindow());
    EXPECT_FALSE(::IsWindow(hWnd));
    CWnd* none = nullptr;
    EXPECT_EQ(nullptr, none->GetSafeHwnd());
    EXPECT_EQ(nullptr, CWnd::FromHandle(nullptr));
}

TEST_F(MfcWindowTest, CreateExWrapsTheWindowBeforeItsFirstMessageAndLetsGoAtTheEnd) {
    TracingDerived wnd;
    ASSERT_TRUE(wnd.CreateEx(0, TestWindowClass(), L"created", WS_POPUP, 10, 10, 60, 40, nullptr, nullptr));
    const HWND hWnd = wnd.m_hWnd;
    // The wrapper must hold its handle when WM_CREATE arrives, so handlers can use m_hWnd from the
    // first message on.
    EXPECT_EQ(hWnd, wnd.handleSeenAtCreate) << "WM_CREATE must reach the wrapper with its handle set";
    EXPECT_EQ(0, wnd.presubclassCalls) << "creation does not run PreSubclassWindow";
    EXPECT_EQ(&wnd, CWnd::FromHandlePermanent(hWnd));
    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_FALSE(::IsWindow(hWnd));
    EXPECT_EQ(nullptr, wnd.m_hWnd);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hWnd));
    // Destruction runs PostNcDestroy exactly once, after the handle and the map entry are cleared.
    EXPECT_EQ(1, wnd.postNcDestroyCalls);
}

// A wrapper still holding a live window destroys it and drops the map entry when the wrapper goes
// out of scope.
TEST_F(MfcWindowTest, WrapperDestructorDestroysItsWindow) {
    HWND hWnd = nullptr;
    {
        CWnd wnd;
        ASSERT_TRUE(wnd.CreateEx(0, L"STATIC", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr));
        hWnd = wnd.m_hWnd;
    }
    EXPECT_FALSE(::IsWindow(hWnd));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hWnd));
}

// ---------------------------------------------------------------------------
// Message maps.

TEST_F(MfcWindowTest, MessageMapsRunFromTheMostDerivedClassToTheBase) {
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT result;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        // Both maps have it: the derived entry runs (and calls the base handler itself).
        {WM_SIZE, SIZE_RESTORED, MAKELPARAM(30, 20), 0, {"derived OnSize", "base OnSize 30x20"}},
        // Only the base map has it.
        {WM_MOVE, 0, MAKELPARAM(1, 2), 0, {"base OnMove"}},
        {WM_USER + 1, 9, 0, 11, {"base OnBaseOnly 9"}},
        // The derived entry hides the base's.
        {WM_USER + 2, 0, 0, 2, {"derived OnShared"}},
        // A command by id.
        {WM_COMMAND, MAKEWPARAM(5, 0), 0, 0, {"derived OnCommandFive"}},
        // Another command, another code for the same id, an unmapped message: no handler.
        {WM_COMMAND, MAKEWPARAM(6, 0), 0, 0, {}},
        {WM_USER + 9, 0, 0, 0, {}},
    };
    TracingDerived wnd;
    ASSERT_TRUE(wnd.CreateEx(0, TestWindowClass(), nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        const Case& c = cases[row];
        // The trace is cleared for each row, so creation's own WM_SIZE and WM_MOVE and the earlier
        // rows do not show.
        g_trace.clear();
        EXPECT_EQ(c.result, ::SendMessageW(wnd.m_hWnd, c.message, c.wParam, c.lParam)) << "row " << row;
        EXPECT_EQ(c.trace, g_trace) << "row " << row;
    }
    // A button's notification code other than a click is not the command.
    g_trace.clear();
    ::SendMessageW(wnd.m_hWnd, WM_COMMAND, MAKEWPARAM(5, BN_SETFOCUS), reinterpret_cast<LPARAM>(wnd.m_hWnd));
    // ON_COMMAND matches only notification code 0, so BN_SETFOCUS for id 5 reaches no handler.
    EXPECT_TRUE(g_trace.empty());
    wnd.DestroyWindow();
}

TEST_F(MfcWindowTest, RegisteredMessageEntryMatchesOnlyOnceTheIdIsRegistered) {
    TracingDerived wnd;
    ASSERT_TRUE(wnd.CreateEx(0, TestWindowClass(), nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    const UINT id = ::RegisterWindowMessageW(L"VelmoraMfcWindowTestRegistered");
    ASSERT_NE(0u, id);
    g_trace.clear();  // creation's own size and move
    // Still 0: neither message 0 nor the registered id reaches the handler.
    EXPECT_EQ(0, ::SendMessageW(wnd.m_hWnd, 0, 1, 0));
    EXPECT_EQ(0, ::SendMessageW(wnd.m_hWnd, id, 2, 0));
    EXPECT_TRUE(g_trace.empty());
    g_registeredId = id;
    // Once the variable holds the id, the same entry matches it and answers 33.
    EXPECT_EQ(33, ::SendMessageW(wnd.m_hWnd, id, 3, 0));
    EXPECT_EQ(0, ::SendMessageW(wnd.m_hWnd, 0, 4, 0)) << "message 0 never matches a registered entry";
    EXPECT_EQ((std::vector<std::string>{"derived OnRegistered 3"}), g_trace);
    wnd.DestroyWindow();
}

class Forwarding : public CWnd {
public:
    LRESULT seen = 0;
protected:
    afx_msg LRESULT OnSeven(WPARAM, LPARAM) {
        // Default passes the message being handled to the former procedure; OriginalProc answers
        // 77, and the handler adds 1.
        seen = Default();
        return seen + 1;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Forwarding, CWnd)
    ON_MESSAGE(WM_USER + 7, &Forwarding::OnSeven)
END_MESSAGE_MAP()

TEST_F(MfcWindowTest, DefaultGivesTheCurrentMessageToTheFormerProcedure) {
    HWND hWnd = CreatePlainWindow();
    ASSERT_NE(nullptr, hWnd);
    Forwarding wnd;
    ASSERT_TRUE(wnd.SubclassWindow(hWnd));
    EXPECT_EQ(78, ::SendMessageW(hWnd, WM_USER + 7, 0, 0));
    EXPECT_EQ(77, wnd.seen);
    EXPECT_EQ(1, g_originalProcCalls);
    // DestroyWindow on the wrapper destroys the subclassed window itself.
    wnd.DestroyWindow();
    EXPECT_FALSE(::IsWindow(hWnd));
}

TEST_F(MfcWindowTest, NoExceptionLeavesTheWindowProcedure) {
    struct Case {
        bool ole;
        bool user;
        size_t boxes;
    };
    // In every row the send answers 0 and the window survives; the rows differ only in how many
    // message boxes report the throw.
    const Case cases[] = {
        {true, false, 1},   // a CException* is reported through its message box and deleted
        {false, true, 0},   // a CUserException is silent
        {false, false, 1},  // anything else is reported as unexpected
    };
    TracingDerived wnd;
    ASSERT_TRUE(wnd.CreateEx(0, TestWindowClass(), nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        // The recorded boxes are cleared per row, so each row counts only its own report.
        MessageBoxes().clear();
        wnd.throwOle = cases[row].ole;
        wnd.throwUser = cases[row].user;
        EXPECT_EQ(0, ::SendMessageW(wnd.m_hWnd, WM_USER + 3, 0, 0)) << "row " << row;
        EXPECT_EQ(cases[row].boxes, MessageBoxes().size()) << "row " << row;
        EXPECT_TRUE(::IsWindow(wnd.m_hWnd)) << "row " << row;
    }
    wnd.DestroyWindow();
}

// A message box that fails as it shows: the class library's exception or
// anything else, counted.
int g_failingBoxes = 0;
// Both handlers count their call and then throw, one a class-library exception and one a plain
// int, to test a report that fails.
int ThrowingClassLibraryBox(HWND, const wchar_t*, const wchar_t*, UINT) {
    ++g_failingBoxes;
    AfxThrowMemoryException();
}
int ThrowingOtherBox(HWND, const wchar_t*, const wchar_t*, UINT) {
    ++g_failingBoxes;
    throw 9;
}

TEST_F(MfcWindowTest, NoExceptionLeavesTheWindowProcedureWhenItsReportFails) {
    struct Case {
        bool ole;
        AfxMessageBoxHandler box;
    };
    const Case cases[] = {
        {true, &ThrowingClassLibraryBox},   // the report of a CException* throws another
        {true, &ThrowingOtherBox},
        {false, &ThrowingClassLibraryBox},  // the report of the unexpected throws
        {false, &ThrowingOtherBox},
    };
    TracingDerived wnd;
    ASSERT_TRUE(wnd.CreateEx(0, TestWindowClass(), nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        g_failingBoxes = 0;
        wnd.throwOle = cases[row].ole;
        wnd.throwUser = false;
        // The handler is swapped in only around the send, so later rows and tests see the previous
        // one.
        const AfxMessageBoxHandler previous = AfxSetMessageBoxHandler(cases[row].box);
        const LRESULT result = ::SendMessageW(wnd.m_hWnd, WM_USER + 3, 0, 0);
        AfxSetMessageBoxHandler(previous);
        EXPECT_EQ(0, result) << "row " << row;
        // A count of 1 shows the failed report is not retried.
        EXPECT_EQ(1, g_failingBoxes) << "row " << row << ": the report was tried once";
        EXPECT_TRUE(::IsWindow(wnd.m_hWnd)) << "row " << row;
    }
    wnd.DestroyWindow();
}

// ---------------------------------------------------------------------------
// Dialogs.

const UINT WM_TEST_END = WM_APP + 1;      // wParam: result for EndDialog
// The test messages sit in the WM_APP range, away from the dialog manager's own WM_USER-based
// messages.
const UINT WM_TEST_DESTROY = WM_APP + 2;  // destroys the dialog window
const UINT WM_TEST_NESTED = WM_APP + 3;   // runs a nested modal dialog

// How a test dialog ends itself, set up inside OnInitDialog.
enum class Ending {
    None,
    PostOk,
    PostCancel,
    PostClose,
    PostEndDialog,
    PostDestroy,
    DestroyInInit,
    // EndInInit ends the run with IDABORT before the modal loop has begun.
    EndInInit,
    // Nested runs an inner modal dialog from a handler of this one.
    Nested,
};

class TestDialog : public CDialog {
public:
    // The parent is set directly on m_pParentWnd; the nested run passes the outer dialog here.
    explicit TestDialog(Ending ending, CWnd* parent = nullptr) : m_ending(ending) { m_pParentWnd = parent; }

    int initCalls = 0;
    int okCalls = 0;
    int cancelCalls = 0;
    int exchanges = 0;
    bool loopRunningAtEnd = false;
    bool parentEnabledDuringRun = true;
    INT_PTR nestedResult = 0;
    UINT flagsInInit = 0;

    BOOL OnInitDialog() override {
        ++initCalls;
        CDialog::OnInitDialog();
        // The flags are captured after the base OnInitDialog, in the state the run is in during
        // WM_INITDIALOG.
        flagsInInit = m_nFlags;
        // The run disables its parent before init, so this records whether the parent was still
        // enabled while the dialog was up.
        if (m_pParentWnd && m_pParentWnd->m_hWnd) parentEnabledDuringRun = ::IsWindowEnabled(m_pParentWnd->m_hWnd) != FALSE;
        switch (m_ending) {
        // The endings are posted, not sent, so they arrive through the modal loop after
        // OnInitDialog returns.
        case Ending::PostOk: PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0); break;
        case Ending::PostCancel: PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0); break;
        case Ending::PostClose: PostMessage(WM_CLOSE); break;
        case Ending::PostEndDialog: PostMessage(WM_TEST_END, 42); break;
        case Ending::PostDestroy: PostMessage(WM_TEST_DESTROY); break;
        // Returns FALSE because the window is already gone, so no focus is to be set.
        case Ending::DestroyInInit: DestroyWindow(); return FALSE;
        case Ending::EndInInit: EndDialog(IDABORT); return FALSE;
        case Ending::Nested: PostMessage(WM_TEST_NESTED); break;
        case Ending::None: break;
        }
        return TRUE;
    }
    void OnOK() override {
        ++okCalls;
        CDialog::OnOK();
    }
    void OnCancel() override {
        ++cancelCalls;
        CDialog::OnCancel();
    }
    void DoDataExchange(CDataExchange* dx) override {
        ++exchanges;
        // The exchange object must point back at this dialog.
        EXPECT_EQ(this, dx->m_pDlgWnd);
    }
    void EndModalLoop(int nResult) override {
        // Records whether the loop flag was still set when the run was asked to end.
        loopRunningAtEnd = (m_nFlags & WF_MODALLOOP) != 0;
        CDialog::EndModalLoop(nResult);
    }

protected:
    afx_msg LRESULT OnTestEnd(WPARAM wParam, LPARAM) {
        EndDialog(static_cast<int>(wParam));
        return 0;
    }
    afx_msg LRESULT OnTestDestroy(WPARAM, LPARAM) {
        DestroyWindow();
        return 0;
    }
    afx_msg LRESULT OnTestNested(WPARAM, LPARAM) {
        // The inner dialog reuses the outer one's template pointer and names the outer dialog as
        // its parent.
        TestDialog inner(Ending::PostEndDialog, this);
        EXPECT_TRUE(inner.InitModalIndirect(m_lpDialogTemplate, this));
        nestedResult = inner.DoModal();
        EXPECT_FALSE(inner.parentEnabledDuringRun) << "the outer dialog is disabled while the inner one runs";
        EXPECT_TRUE(::IsWindowEnabled(m_hWnd)) << "and enabled again after it";
        // The outer run ends with the inner result plus 100, so 42 gives 142.
        EndDialog(static_cast<int>(nestedResult) + 100);
        return 0;
    }
    DECLARE_MESSAGE_MAP()

private:
    Ending m_ending;
};

BEGIN_MESSAGE_MAP(TestDialog, CDialog)
    ON_MESSAGE(WM_TEST_END, &TestDialog::OnTestEnd)
    ON_MESSAGE(WM_TEST_DESTROY, &TestDialog::OnTestDestroy)
    ON_MESSAGE(WM_TEST_NESTED, &TestDialog::OnTestNested)
END_MESSAGE_MAP()

TEST_F(MfcWindowTest, ModalRunFromAnInMemoryTemplateEndsAsTheDialogSays) {
    struct Case {
        Ending ending;
        INT_PTR result;
        int okCalls;
        int cancelCalls;
        bool loopRunningAtEnd;
    };
    const Case cases[] = {
        {Ending::PostOk, IDOK, 1, 0, true},
        {Ending::PostCancel, IDCANCEL, 0, 1, true},
        {Ending::PostClose, IDCANCEL, 0, 1, true},  // WM_CLOSE becomes Cancel
        {Ending::PostEndDialog, 42, 0, 0, true},
        {Ending::PostDestroy, IDABORT, 0, 0, false},  // destroyed while its loop runs
        {Ending::EndInInit, IDABORT, 0, 0, false},    // ended before its loop began
        {Ending::DestroyInInit, IDABORT, 0, 0, false},
    };
    InMemoryTemplate tmpl;
    CWnd owner;
    // A hidden STATIC popup is the owner; the run disables it, and every row checks that it is
    // enabled again.
    ASSERT_TRUE(owner.CreateEx(0, L"STATIC", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr));
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        const Case& c = cases[row];
        // A new watchdog guards each row, so a hanging row is ended after 10 s and its quit
        // message is drained before the next row.
        ModalWatchdog watchdog;
        TestDialog dialog(c.ending);
        ASSERT_TRUE(dialog.InitModalIndirect(tmpl.Get(), &owner)) << "row " << row;
        const ULONGLONG start = ::GetTickCount64();
        EXPECT_EQ(c.result, dialog.DoModal()) << "row " << row;
        // The 5 s bound is well under the watchdog's 10 s, so a slow row fails here before the
        // watchdog steps in.
        EXPECT_LT(::GetTickCount64() - start, 5000u) << "row " << row;
        EXPECT_FALSE(watchdog.Fired()) << "row " << row;
        EXPECT_EQ(1, dialog.initCalls) << "row " << row;
        EXPECT_EQ(c.okCalls, dialog.okCalls) << "row " << row;
        EXPECT_EQ(c.cancelCalls, dialog.cancelCalls) << "row " << row;
        // Rows that destroy the window are not checked here; the test makes no claim about whether
        // EndModalLoop runs for them.
        if (c.ending == Ending::EndInInit || c.ending == Ending::PostOk || c.ending == Ending::PostEndDialog ||
            c.ending == Ending::PostCancel || c.ending == Ending::PostClose) {
            EXPECT_EQ(c.loopRunningAtEnd, dialog.loopRunningAtEnd) << "row " << row;
        }
        EXPECT_EQ(nullptr, dialog.m_hWnd) << "row " << row;
        // After DoModal returns, neither run flag may remain set.
        EXPECT_EQ(0u, dialog.m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL)) << "row " << row;
        EXPECT_EQ(WF_CONTINUEMODAL, dialog.flagsInInit & (WF_MODALLOOP | WF_CONTINUEMODAL))
            << "row " << row << ": during WM_INITDIALOG the run is on but its loop has not begun";
        EXPECT_TRUE(owner.IsWindowEnabled()) << "row " << row << ": the parent is enabled again";
        // No message box means no exception reached the window procedure's boundary.
        EXPECT_TRUE(MessageBoxes().empty()) << "row " << row;
    }
    owner.DestroyWindow();
}

// The loop's first wait for a message: whether the dialog was visible then.
// It then asks the dialog to end, so the test needs no timer (a timer due
// before the loop first looks keeps the queue from ever being idle, which a
// busy machine brings about).
struct FirstWait {
    // The members are static because Hook is a plain function with no context pointer.
    static HWND dialog;
    static int waits;
    static bool visibleAtFirstWait;
    static void* original;
    // Only the first wait records the dialog's visibility and posts the end. Every call, the first
    // included, is forwarded to the original function.
    static DWORD WINAPI Hook(DWORD count, const HANDLE* handles, DWORD timeout, DWORD mask, DWORD flags) {
        if (waits++ == 0) {
            // The dialog handle is still null if the loop waits before OnInitDialog has run.
            visibleAtFirstWait = dialog && ::IsWindowVisible(dialog);
            ::PostMessageW(dialog, WM_TEST_END, IDOK, 0);
        }
        // The saved original is cast back to the wait function's own type.
        typedef DWORD(WINAPI * Wait)(DWORD, const HANDLE*, DWORD, DWORD, DWORD);
        return reinterpret_cast<Wait>(original)(count, handles, timeout, mask, flags);
    }
};
HWND FirstWait::dialog = nullptr;
int FirstWait::waits = 0;
bool FirstWait::visibleAtFirstWait = false;
void* FirstWait::original = nullptr;

class FirstWaitDialog : public TestDialog {
public:
    FirstWaitDialog() : TestDialog(Ending::None) {}
    BOOL OnInitDialog() override {
        FirstWait::dialog = m_hWnd;
        return TestDialog::OnInitDialog();
    }
};

TEST_F(MfcWindowTest, ModalDialogIsShownWhenItsQueueFirstGoesIdle) {
    InMemoryTemplate tmpl;  // no WS_VISIBLE
    ModalWatchdog watchdog;
    FirstWait::dialog = nullptr;
    FirstWait::waits = 0;
    FirstWait::visibleAtFirstWait = false;
    // While hook lives, calls to MsgWaitForMultipleObjectsEx go through FirstWait::Hook.
    ScopedImportHook hook("user32.dll", "MsgWaitForMultipleObjectsEx", reinterpret_cast<void*>(&FirstWait::Hook));
    ASSERT_TRUE(hook.Installed());
    // The original must be stored before DoModal, because the first wait calls through it.
    FirstWait::original = hook.Original();
    FirstWaitDialog dialog;
    ASSERT_TRUE(dialog.InitModalIndirect(tmpl.Get()));
    EXPECT_EQ(IDOK, dialog.DoModal());
    ASSERT_GE(FirstWait::waits, 1) << "the loop never waited";
    EXPECT_TRUE(FirstWait::visibleAtFirstWait) << "shown before the loop first waits";
    EXPECT_EQ(1, dialog.exchanges) << "OnInitDialog exchanges data once; EndDialog does not";
}

TEST_F(MfcWindowTest, NestedModalRunsEndInnerFirst) {
    InMemoryTemplate tmpl;
    ModalWatchdog watchdog;
    TestDialog outer(Ending::Nested);
    ASSERT_TRUE(outer.InitModalIndirect(tmpl.Get()));
    // The inner dialog runs from a handler of the outer one, on the same template.
    EXPECT_EQ(142, outer.DoModal());
    // The inner run answered 42, which the outer run turned into 142.
    EXPECT_EQ(42, outer.nestedResult);
    EXPECT_FALSE(watchdog.Fired());
}

TEST_F(MfcWindowTest, ModelessDialogFromAnInMemoryTemplate) {
    // The template carries WS_VISIBLE, so CreateIndirect shows the dialog without a separate show
    // call.
    InMemoryTemplate tmpl(WS_POPUP | WS_CAPTION | WS_VISIBLE);
    TestDialog dialog(Ending::None);
    ASSERT_TRUE(dialog.CreateIndirect(tmpl.Get(), nullptr));
    ASSERT_NE(nullptr, dialog.m_hWnd);
    EXPECT_EQ(1, dialog.initCalls);
    EXPECT_TRUE(dialog.IsWindowVisible());
    EXPECT_EQ(&dialog, CWnd::FromHandlePermanent(dialog.m_hWnd));
    // OK on a modeless dialog hides it; nothing ends a loop.
    ::SendMessageW(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // OK on a modeless dialog runs OnOK but leaves the window alive.
    EXPECT_EQ(1, dialog.okCalls);
    EXPECT_TRUE(::IsWindow(dialog.m_hWnd));
    const HWND hWnd = dialog.m_hWnd;
    EXPECT_TRUE(dialog.DestroyWindow());
    EXPECT_FALSE(::IsWindow(hWnd));
    EXPECT_EQ(nullptr, dialog.m_hWnd);
}

TEST_F(MfcWindowTest, DialogWithoutTemplateDoesNotRun) {
    TestDialog dialog(Ending::None);
    // A null template is refused, and DoModal then answers -1 without ever creating a window.
    EXPECT_FALSE(dialog.InitModalIndirect(static_cast<LPCDLGTEMPLATE>(nullptr)));
    EXPECT_EQ(-1, dialog.DoModal());
    EXPECT_EQ(0, dialog.initCalls);
}

TEST_F(MfcWindowTest, DestroyedMainWindowIsForgotten) {
    CWinApp app;
    ASSERT_EQ(&app, AfxGetApp());
    InMemoryTemplate tmpl;
    ModalWatchdog watchdog;
    TestDialog dialog(Ending::PostOk);
    // The main-window pointer is set before the dialog has a window; its destruction must clear
    // both this member and AfxGetMainWnd.
    app.m_pMainWnd = &dialog;
    ASSERT_TRUE(dialog.InitModalIndirect(tmpl.Get()));
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_EQ(nullptr, app.m_pMainWnd);
    EXPECT_EQ(nullptr, AfxGetMainWnd());
}

TEST_F(MfcWindowTest, DeviceFullScreenFlagFollowsTheDevice) {
    struct Case {
        const wchar_t* platformType;
        BOOL fullScreen;
    };
    const Case cases[] = {{L"PocketPC", TRUE}, {L"SmartPhone", TRUE}, {L"Desktop", FALSE}};
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        CeDeviceProfile profile = CeGetDeviceProfile();
        profile.platformType = cases[row].platformType;
        // The changed profile applies for the lifetime of scope, which covers all three
        // constructions in this iteration.
        CeDeviceProfileScope scope(profile);
        // The unsigned literal selects the constructor taking a resource id, stored as
        // MAKEINTRESOURCEW(100).
        CDialog byId(100u);
        CDialog byName(L"NAME");
        CDialog plain;
        EXPECT_EQ(cases[row].fullScreen, byId.m_bFullScreen) << "row " << row;
        EXPECT_EQ(cases[row].fullScreen, byName.m_bFullScreen) << "row " << row;
        EXPECT_EQ(cases[row].fullScreen, plain.m_bFullScreen) << "row " << row;
        EXPECT_EQ(MAKEINTRESOURCEW(100), byId.m_lpszTemplateName) << "row " << row;
        EXPECT_EQ(nullptr, plain.m_lpszTemplateName) << "row " << row;
    }
}

// ---------------------------------------------------------------------------
// Event-sink maps.

class SinkBase : public CCmdTarget {
public:
    std::vector<std::string> calls;
protected:
    void OnNumbers(long a, short b, BOOL c, double d) {
        // Multiplying by 10 and casting to int prints 2.0 as "20", avoiding to_string's decimal
        // places.
        calls.push_back("base numbers " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) +
                        " " + std::to_string(static_cast<int>(d * 10)));
    }
    BOOL OnDeclinable() {
        calls.push_back("base declinable");
        return TRUE;
    }
    void OnOverridden() { calls.push_back("base overridden"); }
    DECLARE_EVENTSINK_MAP()
};

// Entries are keyed by control id 7 and a dispid; the derived map adds to them and overrides some.
BEGIN_EVENTSINK_MAP(SinkBase, CCmdTarget)
    ON_EVENT(SinkBase, 7, 1, OnNumbers, VTS_I4 VTS_I2 VTS_BOOL VTS_R8)
    ON_EVENT(SinkBase, 7, 3, OnDeclinable, VTS_NONE)
    ON_EVENT(SinkBase, 7, 4, OnOverridden, VTS_NONE)
END_EVENTSINK_MAP()

class SinkDerived : public SinkBase {
public:
    IDispatch* seenDispatch = nullptr;
    std::wstring seenUrl;
    unsigned long seenStatus = 0;
protected:
    BOOL OnNavigateError(IDispatch* browser, VARIANT* url, VARIANT* frame, VARIANT* status, VARIANT_BOOL* cancel) {
        seenDispatch = browser;
        seenUrl = V_VT(url) == VT_BSTR ? V_BSTR(url) : L"?";
        seenStatus = V_VT(status) == VT_UI4 ? V_UI4(status) : 0;
        EXPECT_EQ(VT_BSTR, V_VT(frame));
        *cancel = VARIANT_TRUE;
        calls.push_back("derived navigate error");
        return TRUE;
    }
    void OnText(BSTR text, LPCOLESTR same) {
        calls.push_back("derived text " + testing_support::Narrow(text) + "/" + testing_support::Narrow(same));
    }
    BOOL OnDeclinable() {
        calls.push_back("derived declinable");
        return FALSE;  // not handled: the base's entry runs
    }
    void OnOverridden() { calls.push_back("derived overridden"); }
    void OnThrowsDispatch() { AfxThrowOleDispatchException(0, L"refused by the handler"); }
    void OnThrowsOle() { AfxThrowOleException(E_ACCESSDENIED); }
    DECLARE_EVENTSINK_MAP()
};

BEGIN_EVENTSINK_MAP(SinkDerived, SinkBase)
    ON_EVENT(SinkDerived, 102, 271, OnNavigateError, VTS_DISPATCH VTS_PVARIANT VTS_PVARIANT VTS_PVARIANT VTS_PBOOL)
    ON_EVENT(SinkDerived, 7, 2, OnText, VTS_BSTR VTS_BSTR)
    ON_EVENT(SinkDerived, 7, 3, SinkDerived::OnDeclinable, VTS_NONE)
    ON_EVENT(SinkDerived, 7, 4, OnOverridden, VTS_NONE)
    ON_EVENT(SinkDerived, 7, 5, OnThrowsDispatch, VTS_NONE)
    ON_EVENT(SinkDerived, 7, 6, OnThrowsOle, VTS_NONE)
END_EVENTSINK_MAP()

// Arguments in DISPPARAMS order (last parameter first), owned by the test.
class EventArgs {
public:
    // The VARIANTs are owned here, and the destructor clears each one, freeing the BSTRs that Str
    // allocated.
    explicit EventArgs(std::vector<VARIANT> args) : m_args(std::move(args)) {}
    ~EventArgs() {
        for (auto& v : m_args) ::VariantClear(&v);
    }
    DISPPARAMS* Params() {
        // With no arguments, rgvarg is null and cArgs is 0.
        m_params.rgvarg = m_args.empty() ? nullptr : m_args.data();
        m_params.cArgs = static_cast<UINT>(m_args.size());
        return &m_params;
    }
private:
    std::vector<VARIANT> m_args;
    DISPPARAMS m_params = {nullptr, nullptr, 0, 0};
};

VARIANT I4(LONG v) {
    VARIANT r;
    ::VariantInit(&r);
    V_VT(&r) = VT_I4;
    V_I4(&r) = v;
    return r;
}

VARIANT Str(const wchar_t* text) {
    VARIANT r;
    ::VariantInit(&r);
    V_VT(&r) = VT_BSTR;
    V_BSTR(&r) = ::SysAllocString(text);
    return r;
}

TEST_F(MfcWindowTest, EventSinkMapDispatchesByControlAndDispidWithTypedParameters) {
    struct Case {
        UINT id;
        DISPID dispid;
        std::vector<VARIANT> args;  // DISPPARAMS order
        HRESULT hr;
        std::vector<std::string> calls;
    };
    Case cases[] = {
        // Converted by value: "12" to long, 3 to short, -1 to BOOL, 2 to double.
        {7, 1, {I4(2), I4(-1), I4(3), Str(L"12")}, S_OK, {"base numbers 12 3 1 20"}},
        {7, 2, {Str(L"b"), Str(L"a")}, S_OK, {"derived text a/b"}},
        // A BOOL handler answering FALSE hands the event to the base's entry.
        {7, 3, {}, S_OK, {"derived declinable", "base declinable"}},
        // The derived entry wins; the base's does not run.
        {7, 4, {}, S_OK, {"derived overridden"}},
        // Throwing handlers.
        {7, 5, {}, DISP_E_EXCEPTION, {}},
        {7, 6, {}, DISP_E_EXCEPTION, {}},
        // No entry for this control or this event.
        {8, 1, {}, S_FALSE, {}},
        {7, 99, {}, S_FALSE, {}},
        // Arguments that do not fit.
        {7, 1, {I4(1)}, DISP_E_BADPARAMCOUNT, {}},
        {7, 1, {I4(2), I4(-1), I4(3), Str(L"not a number")}, DISP_E_TYPEMISMATCH, {}},
    };
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        SinkDerived sink;
        EventArgs args(cases[row].args);
        EXCEPINFO info;
        // Filling the EXCEPINFO with 0xcc means a check cannot pass on zeros left there by chance.
        std::memset(&info, 0xcc, sizeof(info));
        UINT argError = 0xdeadbeef;
        EXPECT_EQ(cases[row].hr, sink.FireSinkMapEvent(cases[row].id, cases[row].dispid, args.Params(), &info, &argError))
            << "row " << row;
        EXPECT_EQ(cases[row].calls, sink.calls) << "row " << row;
        if (cases[row].hr == DISP_E_EXCEPTION) {
            // The dispatch exception (dispid 5) must fill in its description, and the OLE
            // exception (dispid 6) its scode.
            if (cases[row].dispid == 5) {
                EXPECT_STREQ(L"refused by the handler", info.bstrDescription) << "row " << row;
            } else {
                EXPECT_EQ(E_ACCESSDENIED, info.scode) << "row " << row;
            }
            ::SysFreeString(info.bstrDescription);
            ::SysFreeString(info.bstrSource);
            ::SysFreeString(info.bstrHelpFile);
        }
        if (cases[row].hr == DISP_E_TYPEMISMATCH) {
            // argError uses rgvarg's index; the bad string sits at index 3, the first parameter.
            EXPECT_EQ(3u, argError) << "row " << row;
        }
    }
}

TEST_F(MfcWindowTest, EventSinkMapPassesReferencesThrough) {
    // The NavigateError shape: dispatch, three VARIANTs by reference, VARIANT_BOOL by reference.
    SinkDerived sink;
    IDispatch* browser = reinterpret_cast<IDispatch*>(static_cast<uintptr_t>(0x1234));  // never called
    VARIANT url = Str(L"http://127.0.0.1/x");
    VARIANT frame = Str(L"");
    VARIANT status;
    ::VariantInit(&status);
    V_VT(&status) = VT_UI4;
    V_UI4(&status) = 404;
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VARIANT args[5];
    for (auto& a : args) ::VariantInit(&a);
    // The arguments run in reverse: the cancel flag at index 0, status at 1, frame at 2, url at 3
    // and the dispatch at 4.
    V_VT(&args[0]) = VT_BOOL | VT_BYREF;
    V_BOOLREF(&args[0]) = &cancel;
    V_VT(&args[1]) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&args[1]) = &status;
    V_VT(&args[2]) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&args[2]) = &frame;
    V_VT(&args[3]) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&args[3]) = &url;
    V_VT(&args[4]) = VT_DISPATCH;
    V_DISPATCH(&args[4]) = nullptr;  // a null dispatch passes as null
    DISPPARAMS params = {args, nullptr, 5, 0};
    EXPECT_EQ(S_OK, sink.FireSinkMapEvent(102, 271, &params));
    EXPECT_EQ(nullptr, sink.seenDispatch);
    EXPECT_EQ(L"http://127.0.0.1/x", sink.seenUrl);
    EXPECT_EQ(404u, sink.seenStatus);
    EXPECT_EQ(VARIANT_TRUE, cancel) << "the handler wrote through the reference";
    // A by-reference parameter given by value does not fit.
    VARIANT wrong[5];
    for (auto& a : wrong) ::VariantInit(&a);
    // Only rgvarg[0], the VARIANT_BOOL parameter, is given by value; argError names that index, 0.
    for (int i = 1; i < 4; ++i) V_VT(&wrong[i]) = VT_EMPTY;
    V_VT(&wrong[0]) = VT_BOOL;
    V_BOOL(&wrong[0]) = VARIANT_FALSE;
    V_VT(&wrong[4]) = VT_DISPATCH;
    V_DISPATCH(&wrong[4]) = nullptr;
    DISPPARAMS wrongParams = {wrong, nullptr, 5, 0};
    UINT argError = 99;
    EXPECT_EQ(DISP_E_TYPEMISMATCH, sink.FireSinkMapEvent(102, 271, &wrongParams, nullptr, &argError));
    EXPECT_EQ(0u, argError);
    (void)browser;
    ::VariantClear(&url);
    ::VariantClear(&frame);
}

// ---------------------------------------------------------------------------
// Wait cursor.

TEST_F(MfcWindowTest, WaitCursorIsACount) {
    CCmdTarget target;
    const HCURSOR wait = ::LoadCursorW(nullptr, IDC_WAIT);
    ASSERT_EQ(0, AfxGetWaitCursorCount());
    target.BeginWaitCursor();
    // Two Begin calls raise the count to 2.
    target.BeginWaitCursor();
    EXPECT_EQ(2, AfxGetWaitCursorCount());
    EXPECT_EQ(wait, ::GetCursor());
    ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
    target.RestoreWaitCursor();
    EXPECT_EQ(wait, ::GetCursor()) << "restore shows the wait cursor again while the count is up";
    target.EndWaitCursor();
    EXPECT_EQ(1, AfxGetWaitCursorCount());
    EXPECT_EQ(wait, ::GetCursor());
    target.EndWaitCursor();
    EXPECT_EQ(0, AfxGetWaitCursorCount());
    // At a count of 0 the wait cursor is taken away.
    EXPECT_NE(wait, ::GetCursor());
    // An extra End call at 0 is absorbed rather than going negative.
    target.EndWaitCursor();
    EXPECT_EQ(0, AfxGetWaitCursorCount()) << "the count never goes below 0";
}

// ---------------------------------------------------------------------------
// Small pieces.

TEST_F(MfcWindowTest, StyleChangesAnswerWhetherAnythingChanged) {
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, L"STATIC", nullptr, WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    // The nonzero flags ask for the frame to be recomputed after the style changes.
    EXPECT_TRUE(wnd.ModifyStyle(0, WS_VSCROLL, SWP_FRAMECHANGED));
    EXPECT_TRUE(wnd.GetStyle() & WS_VSCROLL);
    // The bit is already set, so nothing changes and ModifyStyle answers FALSE.
    EXPECT_FALSE(wnd.ModifyStyle(0, WS_VSCROLL));
    EXPECT_TRUE(wnd.ModifyStyle(WS_VSCROLL, 0));
    EXPECT_TRUE(wnd.ModifyStyleEx(0, WS_EX_TOOLWINDOW));
    EXPECT_TRUE(wnd.GetExStyle() & WS_EX_TOOLWINDOW);
    wnd.DestroyWindow();
}

TEST_F(MfcWindowTest, ControlSiteAnswersItsClientSiteAndDelegatesItsCount) {
    COleControlContainer container(nullptr);
    // The site starts with one reference from its creation, and the query adds a second.
    COleControlSite* site = new COleControlSite(&container);
    IOleClientSite* clientSite = nullptr;
    ASSERT_EQ(S_OK, static_cast<HRESULT>(site->ExternalQueryInterface(&IID_IOleClientSite,
                                                                      reinterpret_cast<void**>(&clientSite))));
    EXPECT_EQ(&site->m_xOleClientSite, clientSite);
    // A marker pointer shows that a failed QueryInterface nulls its output.
    IUnknown* unknown = reinterpret_cast<IUnknown*>(static_cast<uintptr_t>(0xdeadbeef));
    EXPECT_EQ(E_NOINTERFACE, clientSite->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(nullptr, unknown);
    // Counts: 2 after the query, 3 after AddRef, then 2 and 1 on release. ExternalRelease then
    // takes it to 0, which frees the site.
    EXPECT_EQ(3u, clientSite->AddRef());
    EXPECT_EQ(2u, clientSite->Release());
    EXPECT_EQ(1u, clientSite->Release());  // the query's reference
    site->ExternalRelease();               // the creation's reference: deletes the site
}

TEST_F(MfcWindowTest, CommandLineArgumentsReachTheParser) {
    class Recorder : public CCommandLineInfo {
    public:
        std::vector<std::wstring> seen;
        void ParseParam(const wchar_t* param, BOOL flag, BOOL last) override {
            // Records each parameter with "-" for a flag and "!" for the last one.
            seen.push_back(std::wstring(flag ? L"-" : L"") + param + (last ? L"!" : L""));
            CCommandLineInfo::ParseParam(param, flag, last);
        }
    };
    CWinApp app;
    wchar_t line[] = L"/x \"two words\" file";
    app.m_lpCmdLine = line;
    Recorder info;
    app.ParseCommandLine(info);
    // The slash of "/x" is stripped and the flag set, the quoted words arrive as one unquoted
    // parameter, and only "file" is marked last.
    EXPECT_EQ((std::vector<std::wstring>{L"-x", L"two words", L"file!"}), info.seen);
    // The first plain parameter becomes the file name; the later "file" does not replace it.
    EXPECT_EQ(L"two words", info.m_strFileName);
}

}  // namespace
