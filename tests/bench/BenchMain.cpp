// The benchmarks: what the program costs next to the bare control, measured
// in one run and written as one page of tables.
//
//  1. The bare control (the view window in a plain window, navigated
//     directly) against the full framework (the host dialog with its splash,
//     settings read and applied, element events connected and the URL
//     check): time to the first page shown and time per navigation.
//  2. The same against a server that answers every request after 200 ms,
//     with the URL check's request and the page's request timed at the server.
//  3. Pages of growing element counts: connecting the element events and
//     reading and applying the settings; the control's own layout and paint
//     of the page.
//  4. A soak of many navigations between a few pages, failing ones included,
//     with what the process holds read at its start and end.
//  5. Awkward pages (paragraph-closing siblings, long selector lists, deep
//     nesting, a huge negative margin with a tiled background) at 100 KB and
//     1 MB against an ordinary page: time until shown, each page in a child
//     process (--awkward-one SHAPE KB FILE) bounded at 60 s.
//
// Usage: velmora_bench [--smoke] [--sections 12345] [--out <file>]
// --smoke runs every section with tiny counts (the test suite's check that the
// benchmarks still work); its figures mean nothing.
//
// Every server listens on 127.0.0.1 only; every modal run is ended by the
// program itself, with a time limit; message boxes are answered at once.
#include "BenchServer.h"
#include "LoopbackServer.h"

#include "BenchCounters.h"
#include "HtmlViewExports.h"
#include "TestSupport.h"

#include "HtmlViewControl.h"
#include "app/DefaultSettingsMarkup.h"
#include "framework/DialogTemplate.h"
#include "framework/HostDialog.h"
#include "framework/TuloHost.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

using namespace bench;

// The CMake build type this program (and the control beside it) was built in.
#ifdef VELMORA_BENCH_BUILD_TYPE
constexpr char kBuildType[] = VELMORA_BENCH_BUILD_TYPE;
#else
// The fallback when the build defines no build type; Main compares this text with "Debug" to
// describe the build on the page.
constexpr char kBuildType[] = "unknown";
#endif

// Constructing a CAtlModule sets ATL's global module pointer, so ReadCounters reports this
// module's lock count instead of -1.
class BenchModule : public CAtlModule {};
BenchModule g_module;

// How many message boxes the class library asked for; Soak reports the difference over its run.
int g_messageBoxes = 0;
// Installed in main as the class library's message box handler: each box is counted and answered
// OK at once, so no modal box stalls a run.
int AnswerMessageBox(HWND, const wchar_t*, const wchar_t*, UINT) {
    ++g_messageBoxes;
    return IDOK;
}

// ---------------------------------------------------------------------------
// Options and figures

struct Options {
    // Defaults of a full run; --smoke replaces most of them with tiny counts, and --sections,
    // --sizes, --soak and --out override single ones.
    bool smoke = false;
    std::string out = "benchmarks.md";
    int firstPageRuns = 7;
    int navigations = 40;
    int slowNavigations = 8;
    // Element counts for section 3, smallest first; the growth goals compare the first entry with
    // the last.
    std::vector<int> sizes = {100, 1000, 5000};
    int sizeRepeats = 5;
    int soak = 1000;
    int soakWarmUp = 100;
    int soakSampleEvery = 100;
    DWORD slowDelayMs = 200;
    std::string sections = "12345";  // which sections run
};

// Minimum, median and maximum of a set of times, with count 0 meaning no figures.
struct Spread {
    double min = 0, median = 0, max = 0;
    size_t count = 0;
};

// Takes the vector by value so sorting leaves the caller's order alone. For {4, 1, 3, 2} the
// sorted values are 1, 2, 3, 4; n is 4, so the median is (2 + 3) / 2 = 2.5.
Spread SpreadOf(std::vector<double> values) {
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.count = values.size();
    s.min = values.front();
    s.max = values.back();
    const size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return s;
}

// Formats with a chosen number of decimals; Fixed(2.345, 1) gives "2.3".
std::string Fixed(double value, int decimals = 1) {
    char text[64];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

// "n/a" when there were no figures, otherwise "min / median / max".
std::string SpreadText(const Spread& s, int decimals = 1) {
    if (!s.count) return "n/a";
    return Fixed(s.min, decimals) + " / " + Fixed(s.median, decimals) + " / " + Fixed(s.max, decimals);
}

// Compares medians; "n/a" when either side is empty or the bare median is not positive. A
// framework median of 12 against a bare 10 gives "1.20x".
std::string Ratio(const Spread& framework, const Spread& bare) {
    if (!framework.count || !bare.count || bare.median <= 0) return "n/a";
    return Fixed(framework.median / bare.median, 2) + "x";
}

// A goal and whether this run met it.
struct Goal {
    // What the goal requires, as shown in the goals table.
    std::string what;
    std::string measured;
    // Decided by the section that adds the goal; printed as "yes" or a bold "no".
    bool met;
};

// ---------------------------------------------------------------------------
// Pages

constexpr char kSettingsNamespace[] = "urn:schemas-tulokit-mixed1.0";

// A page with a settings block (custom window, a title holding a close
// button), `elements` paragraphs and a label of its own.
std::string PageMarkup(const std::string& label, int elements) {
    // The settings block sits in an HTML comment inside the style element, where the framework
    // reads it. The close button's id e_close_btn is also the element TimedLayout asks the control
    // about.
    std::string page = "<html><head><title>" + label +
                       "</title><style><!--<ui:window xmlns:ui=\"" + kSettingsNamespace +
                       "\" type=\"custom\" clientWidth=\"200px\" clientHeight=\"260px\">"
                       "<title cssSelector=\"#e_window_title\"><buttonClose cssSelector=\"#e_close_btn\" "
                       "cssClass=\"e_close_btn\"/></title></ui:window>--></style></head><body>"
                       "<div id=\"e_window_title\">" + label + "<span id=\"e_close_btn\">x</span></div>";
    // Rough room for the paragraphs, each about 20 to 30 bytes, so that appending does not keep
    // reallocating.
    page.reserve(page.size() + static_cast<size_t>(elements) * 32);
    for (int i = 0; i < elements; ++i) page += "<p id=\"p" + std::to_string(i) + "\">item " + std::to_string(i) + "</p>";
    return page + "</body></html>";
}

// The fast server's pages: /page0.htm to /page3.htm of 20 elements each, and one /sizeN.htm per
// element count. These paths must match the URLs that the sections build.
std::map<std::string, ServedRoute> Routes(const Options& options) {
    std::map<std::string, ServedRoute> routes;
    for (int i = 0; i < 4; ++i) {
        ServedRoute route;
        route.body = PageMarkup("Page " + std::to_string(i), 20);
        routes["/page" + std::to_string(i) + ".htm"] = route;
    }
    for (int size : options.sizes) {
        ServedRoute route;
        route.body = PageMarkup("Size " + std::to_string(size), size);
        routes["/size" + std::to_string(size) + ".htm"] = route;
    }
    return routes;
}

// Compares the whole strings ignoring case; used to decide whether a leg's completion is for the
// address it asked for.
bool SameText(const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) == 0; }

// False when the text is shorter than the suffix; otherwise only the tail is compared, ignoring
// case.
bool EndsWithNoCase(const std::wstring& text, const wchar_t* suffix) {
    const size_t n = wcslen(suffix);
    return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, suffix) == 0;
}

using testing_support::PumpUntil;

// Runs the message loop for about `ms` milliseconds. PumpUntil is given one more second than that
// as its limit, so the predicate, not the limit, ends the wait.
void Pump(DWORD ms) {
    const double until = NowMs() + ms;
    PumpUntil([until] { return NowMs() >= until; }, ms + 1000);
}

// ---------------------------------------------------------------------------
// The bare control: the view window in a plain window, navigated directly
// through its browser object.

class BareView {
public:
    // Owns two windows and a COM pointer, so copying is disabled; the destructor closes them.
    BareView() = default;
    ~BareView() { Close(); }
    BareView(const BareView&) = delete;
    BareView& operator=(const BareView&) = delete;

    // Makes the host window and the control's view inside it, and gets the view's browser object.
    // Returns false at the first step that fails; windows already made stay until Close.
    bool Open() {
        // The class is registered once per process; if that fails, every later Open fails too.
        static const bool registered = [] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = HostProc;
            wc.hInstance = ::GetModuleHandleW(nullptr);
            wc.lpszClassName = L"VelmoraBenchBareHost";
            return ::RegisterClassW(&wc) != 0;
        }();
        if (!registered) return false;
        // A 240 x 320 visible top-level window, so the view is laid out and painted as on screen.
        m_host = ::CreateWindowExW(0, L"VelmoraBenchBareHost", L"bare", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 240,
                                   320, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        if (!m_host) return false;
        ::SetWindowLongPtrW(m_host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // The control's view class as a child of the host with id 102; its notifications reach
        // HostProc as WM_NOTIFY.
        m_view = ::CreateWindowExW(0, L"DISPLAYCLASS", nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, kViewWidth,
                                   300, m_host, reinterpret_cast<HMENU>(102), ::GetModuleHandleW(nullptr), nullptr);
        if (!m_view) return false;
        ::SendMessageW(m_view, HTMLVIEW_MSG_ENABLE_SCRIPTING, 0, 1);
        ::SendMessageW(m_view, HTMLVIEW_MSG_ENABLE_SHRINK, 0, 1);
        // The view hands out its browser through a message into browser.p; the query for the
        // browser interface then fills m_browser, which Navigate needs.
        CComPtr<IDispatch> browser;
        ::SendMessageW(m_view, HTMLVIEW_MSG_GET_BROWSER, 0, reinterpret_cast<LPARAM>(&browser.p));
        return browser && SUCCEEDED(browser->QueryInterface(__uuidof(IHtmlViewBrowser), reinterpret_cast<void**>(&m_browser)));
    }

    // Can be called more than once: the browser is released first, and destroying the host also
    // destroys the view, its child.
    void Close() {
        m_browser.Release();
        if (m_host && ::IsWindow(m_host)) ::DestroyWindow(m_host);
        m_host = m_view = nullptr;
    }

    // E_UNEXPECTED when Open did not get a browser.
    HRESULT Navigate(const std::wstring& url) {
        if (!m_browser) return E_UNEXPECTED;
        CComBSTR address(url.c_str());
        return m_browser->Navigate(address, 0, nullptr, nullptr);
    }

    // Navigates and waits for the page's completion; its time in ms, or -1.
    double TimedNavigation(const std::wstring& url, DWORD timeoutMs = 20000) {
        // The completion count before navigating: any later completion ends the wait, whatever
        // address it is for.
        const size_t before = m_completes;
        const double start = NowMs();
        if (FAILED(Navigate(url))) return -1;
        if (!PumpUntil([&] { return m_completes > before; }, timeoutMs)) return -1;
        // Measured to the notification's own timestamp, not to the moment the pump noticed it.
        return m_lastCompleteMs - start;
    }

    size_t Completes() const { return m_completes; }
    double LastCompleteMs() const { return m_lastCompleteMs; }

    // A whole layout of the page just loaded, forced through the control's
    // test export (which lays out first when the page changed); its time in
    // ms, or -1 when the control has no such export. The control may have
    // laid the page out already after its load, so the view's width is
    // changed by a pixel first: the layout is then stale, and redone in full.
    double TimedLayout() {
        using BoundsFn = HRESULT(WINAPI*)(HWND, LPCWSTR, RECT*, LONG*);
        // Resolved once; the control's DLL must already be loaded (Main and LoadControl load it)
        // or this stays null for the rest of the run.
        static const BoundsFn bounds = reinterpret_cast<BoundsFn>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"htmlview.dll"), "HtmlViewTest_ElementBounds")));
        if (!bounds) return -1;
        RECT view = {};
        ::GetClientRect(m_view, &view);
        // Alternates between 239 and 240 pixels, so each call changes the width and makes the
        // previous layout stale.
        const int width = view.right == kViewWidth ? kViewWidth - 1 : kViewWidth;
        ::SetWindowPos(m_view, nullptr, 0, 0, width, view.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        RECT box = {};
        LONG height = 0;
        const double start = NowMs();
        // The bounds found are not used; the call is timed only for the layout it forces.
        bounds(m_view, L"e_close_btn", &box, &height);
        return NowMs() - start;
    }

    // A full repaint of the view and its inner window, done before this
    // returns; its time in ms. Without a layout asked for first, the paint
    // lays the page out itself.
    double TimedPaint() {
        // RDW_UPDATENOW paints before RedrawWindow returns, so the span covers the paint itself.
        const double start = NowMs();
        ::RedrawWindow(m_view, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        return NowMs() - start;
    }

private:
    // Counts every document-complete notification from the view and stamps its time; all other
    // WM_NOTIFY codes are swallowed too.
    static LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<BareView*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == WM_NOTIFY && self) {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            if (header && header->code == HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE) {
                ++self->m_completes;
                self->m_lastCompleteMs = NowMs();
            }
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    // The view's usual width, and the width TimedLayout alternates from.
    static constexpr int kViewWidth = 240;
    HWND m_host = nullptr;
    HWND m_view = nullptr;
    CComPtr<IHtmlViewBrowser> m_browser;
    // Only grows; callers compare it with a value taken before a navigation.
    size_t m_completes = 0;
    double m_lastCompleteMs = 0;
};

// ---------------------------------------------------------------------------
// The full framework: the host dialog, driven from inside its own modal loop.

constexpr UINT kStepMessage = WM_APP + 0x3B0;
// The id of the 50 ms timer that drives Step when no completion arrives, so timeouts and pauses
// are noticed.
constexpr UINT_PTR kStepTimer = 0x7E50;
// The dialog's result on timeout; since it is not IDOK, Run reports false.
constexpr int kTimedOut = 0x7E57;

// One navigation of a scripted run: where to go and when it has arrived.
struct Leg {
    // Compared with the completed address ignoring case, unless the leg fails.
    std::wstring url;
    bool failing = false;  // ends on the connection-error page
};

class BenchHostDialog : public CHostDialog {
public:
    // Wraps the framework's host dialog and adds the timing, tracing and step hook the bench
    // needs.
    explicit BenchHostDialog(ITuloHost* host) : CHostDialog(host, nullptr, 0u) {}

    // Document completions seen, with the time of the last and the address the dialog held then.
    size_t completes = 0;
    double lastCompleteMs = 0;
    // Stays 0 until the first completion seen while the dialog is visible; ScriptedRun waits on
    // it.
    double firstShownMs = 0;
    std::wstring lastAddress;
    // Called on the dialog's own loop after each completion and on a timer.
    std::function<void(BenchHostDialog&)> step;

    // Time spent in the dialog's own handlers of the view's notifications.
    double beforeNavigateMs = 0, navigateCompleteMs = 0, documentCompleteMs = 0;

    // The trace environment variable is read once; when it is set, each event goes to stderr with
    // a millisecond timestamp.
    static void Trace(const char* what, LPCWSTR address) {
        static const bool on = ::GetEnvironmentVariableW(L"VELMORA_BENCH_TRACE", nullptr, 0) > 0;
        if (on) std::fprintf(stderr, "%10.1f %s %ls\n", NowMs(), what, address ? address : L"");
    }
    // Each handler's time is summed over the run; ScriptedRun subtracts the sums it saw at a leg's
    // start to get that leg's share.
    void HandleBeforeNavigate(IDispatch* browser, LPCWSTR address) override {
        Trace("before-navigate", address);
        const double start = NowMs();
        CHostDialog::HandleBeforeNavigate(browser, address);
        beforeNavigateMs += NowMs() - start;
    }
    void HandleNavigateComplete(IDispatch* browser, LPCWSTR address) override {
        Trace("navigate-complete", address);
        const double start = NowMs();
        CHostDialog::HandleNavigateComplete(browser, address);
        navigateCompleteMs += NowMs() - start;
    }
    void HandleDocumentComplete(IDispatch* browser, LPCWSTR address) override {
        Trace("document-complete", address);
        const double start = NowMs();
        CHostDialog::HandleDocumentComplete(browser, address);
        documentCompleteMs += NowMs() - start;
        // Counted after the base handler has run, so a leg only ends once the framework's
        // document-complete work is done.
        ++completes;
        lastCompleteMs = NowMs();
        lastAddress = GetUrl().GetString();
        // Set once, at the first completion where the base's first-load tick is set and the window
        // is visible.
        if (firstShownMs == 0 && m_firstLoadTick && ::IsWindowVisible(m_hWnd)) firstShownMs = lastCompleteMs;
        Trace(firstShownMs == lastCompleteMs ? "shown" : "document-complete done", address);
        // Step runs from the posted message after this handler returns, not inside it, so a new
        // navigation never starts inside the notification.
        PostMessage(kStepMessage);
    }

    // Only traces the URL check's status and passes it on unchanged.
    void OnUrlCheckStatus(ULONG code, LONG value, LPCWSTR text) override {
        wchar_t line[64];
        wsprintfW(line, L"code %lu value %ld", code, value);
        Trace("check", line);
        CHostDialog::OnUrlCheckStatus(code, value, text);
    }

    BOOL OnInitDialog() override {
        Trace("init-dialog", nullptr);
        const BOOL result = CHostDialog::OnInitDialog();
        Trace("init-dialog done", nullptr);
        ::SetTimer(m_hWnd, kStepTimer, 50, nullptr);
        return result;
    }

    // Both the posted step message and the timer end in one call of `step`; m_stepping drops a
    // step that arrives while one is running, for instance from a message pumped inside it.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == kStepMessage || (message == WM_TIMER && wParam == kStepTimer)) {
            if (step && !m_stepping) {
                m_stepping = true;
                step(*this);
                m_stepping = false;
            }
            return 0;
        }
        if (message == WM_DESTROY) ::KillTimer(m_hWnd, kStepTimer);
        // Window placement and activation messages are traced before and after the base handles
        // them, with the WINDOWPOS flags for position messages and wParam for the others.
        if (message == WM_WINDOWPOSCHANGING || message == WM_WINDOWPOSCHANGED || message == WM_SHOWWINDOW ||
            message == WM_ACTIVATE || message == WM_NCACTIVATE) {
            wchar_t text[64];
            const UINT flags = (message == WM_WINDOWPOSCHANGING || message == WM_WINDOWPOSCHANGED) && lParam
                                   ? reinterpret_cast<WINDOWPOS*>(lParam)->flags : static_cast<UINT>(wParam);
            wsprintfW(text, L"msg %x flags %x", message, flags);
            Trace("window", text);
            const LRESULT r = CHostDialog::WindowProc(message, wParam, lParam);
            Trace("window done", text);
            return r;
        }
        return CHostDialog::WindowProc(message, wParam, lParam);
    }

    // The parts timed on their own (a page already loaded).
    double TimeConnectEvents() {
        DisconnectElementEvents();
        const double start = NowMs();
        ConnectElementEvents(DispatcherOffset());
        return NowMs() - start;
    }
    // -1 when the page's settings failed (an exception of the class library).
    double TimeSettings() {
        const double start = NowMs();
        try {
            LoadDialogSettings();
            Trace("settings loaded", nullptr);
            ApplyDialogSettings();
            Trace("settings applied", nullptr);
        } catch (CException* e) {
            e->Delete();
            return -1;
        }
        return NowMs() - start;
    }
    // How many element sinks the base holds after the last connection; section 3 divides the
    // connect time by it.
    size_t SinkedElements() const { return static_cast<size_t>(m_allElementSinks.GetCount()); }

private:
    bool m_stepping = false;
};

// A scripted run of one host dialog: the first page, then each leg in turn,
// each timed from its Navigate call to the completion that ends it.
class ScriptedRun {
public:
    // The first address; its completion while visible is the first page shown.
    std::wstring startUrl;
    std::vector<Leg> legs;
    // Called before leg `index` starts; answers how long to pause first (ms)
    // (e.g. to let cancelled checks end before counters are read).
    std::function<DWORD(size_t index)> beforeLeg;
    // Called once the first page is shown and when a pause before leg
    // `index` is over.
    std::function<void(BenchHostDialog&, size_t index)> atLeg;
    // How long one leg may take before it counts as stuck and the run moves on.
    DWORD legTimeoutMs = 20000;

    double firstPageMs = -1;         // from `Run` to the first page shown
    // Holds one entry per leg that ended, in leg order, so an index here matches an index in
    // `legs`.
    std::vector<double> legMs;       // each leg's time (-1: timed out)
    // Of each arrived leg: the time in the dialog's before-navigate,
    // navigate-complete and document-complete handlers.
    std::vector<double> legBeforeMs, legNavigateCompleteMs, legDocumentCompleteMs;
    // Legs that timed out; each also has -1 in legMs and no phase entries.
    size_t stuckLegs = 0;
    // DoModal's result: IDOK when every leg ended, kTimedOut when the whole run's limit passed.
    INT_PTR result = 0;

    // Runs the dialog; false when it could not run or ran out of time. The
    // first page is timed from `start` (NowMs), by default from now.
    bool Run(ITuloHost* host, DWORD limitMs, double start = 0) {
        if (start == 0) start = NowMs();
        BenchHostDialog::Trace("run", startUrl.c_str());
        BenchHostDialog dialog(host);
        BenchHostDialog::Trace("constructed", nullptr);
        dialog.SetUrl(startUrl.c_str());
        dialog.m_windowProperties.SetCaption(L"Velmora bench");
        // The lambda captures Run's locals by reference; that holds because the dialog is
        // destroyed before Run returns.
        dialog.step = [&](BenchHostDialog& d) { Step(d, start, limitMs); };
        // Blocks in the dialog's modal loop; all further work happens in Step until it calls
        // EndDialog.
        result = dialog.DoModal();
        // False on timeout, on any result other than IDOK, and when no first page was ever shown.
        return result == IDOK && firstPageMs >= 0;
    }

private:
    // The whole script as a state machine, called on each completion and every 50 ms: the first
    // page, then for each leg an optional pause, the atLeg call, the navigation and the wait for
    // its arrival.
    void Step(BenchHostDialog& dialog, double start, DWORD limitMs) {
        const double now = NowMs();
        // The limit covers the whole run, first page and all legs, counted from `start`.
        if (now - start > limitMs) {
            dialog.EndDialog(kTimedOut);
            return;
        }
        if (firstPageMs < 0) {
            if (dialog.firstShownMs == 0) return;
            firstPageMs = dialog.firstShownMs - start;
            // Index -1 (as size_t) tells atLeg that this is the first page and no leg has run yet.
            if (atLeg) atLeg(dialog, static_cast<size_t>(-1));
            m_next = 0;
        }
        if (m_waiting) {
            const Leg& leg = legs[m_next - 1];
            // A failing leg arrives on the connection-error page; any other leg arrives only on
            // its own address, so a stray completion for another page does not end it.
            const bool arrived = dialog.completes > m_completesAtStart &&
                                 (leg.failing ? EndsWithNoCase(dialog.lastAddress, L"/CONNECTIONERROR.HTM")
                                              : SameText(dialog.lastAddress, leg.url));
            if (arrived) {
                legMs.push_back(dialog.lastCompleteMs - m_legStart);
                legBeforeMs.push_back(dialog.beforeNavigateMs - m_phases[0]);
                legNavigateCompleteMs.push_back(dialog.navigateCompleteMs - m_phases[1]);
                legDocumentCompleteMs.push_back(dialog.documentCompleteMs - m_phases[2]);
                m_waiting = false;
            } else if (now - m_legStart > legTimeoutMs) {
                legMs.push_back(-1);
                ++stuckLegs;
                m_waiting = false;
            } else {
                return;
            }
        }
        // A pause set by beforeLeg is waited out on the dialog's loop, so the dialog keeps
        // handling messages; atLeg then runs for the leg about to start.
        if (m_pauseUntil > 0) {
            if (now < m_pauseUntil) return;
            m_pauseUntil = 0;
            if (atLeg) atLeg(dialog, m_next);
        } else if (m_next < legs.size()) {
            const DWORD pause = beforeLeg ? beforeLeg(m_next) : 0;
            if (pause) {
                m_pauseUntil = now + pause;
                return;
            }
            if (atLeg) atLeg(dialog, m_next);
        }
        // After the last leg has ended, atLeg is not called again; the run ends with IDOK.
        if (m_next >= legs.size()) {
            dialog.EndDialog(IDOK);
            return;
        }
        // Snapshots the completion count and handler sums so that only this leg's completion and
        // time are counted.
        m_completesAtStart = dialog.completes;
        m_phases[0] = dialog.beforeNavigateMs;
        m_phases[1] = dialog.navigateCompleteMs;
        m_phases[2] = dialog.documentCompleteMs;
        m_legStart = NowMs();
        m_waiting = true;
        // m_next moves past the leg before Navigate, so a completion posted during Navigate
        // already sees this leg as waiting.
        dialog.Navigate(legs[m_next++].url.c_str());
    }

    // The index of the next leg to start; after the first leg starts, the waiting leg is m_next -
    // 1.
    size_t m_next = 0;
    bool m_waiting = false;
    size_t m_completesAtStart = 0;
    double m_legStart = 0;
    // 0 when no pause is running, otherwise the NowMs time at which the pause ends.
    double m_pauseUntil = 0;
    double m_phases[3] = {0, 0, 0};
};

// A host as the program's start-up makes it: the built-in splash and error
// pages, the user agent's properties and the built-in default settings.
CComPtr<ITuloHost> MakeHost() {
    // Null when the host or its UI settings cannot be made; the results of the later puts are not
    // checked.
    CComPtr<ITuloHost> host;
    CComPtr<ITuloUISettings> ui;
    if (FAILED(CreateTuloHost(&host)) || FAILED(host->get_uiSettings(&ui))) return nullptr;
    ui->put_errorDialogURI(CComBSTR(L"CONNECTIONERROR.HTM"));
    ui->put_splashScreenURI(CComBSTR(L"STARTUPSPLASH.HTM"));
    host->put_userAgentProperties(CComBSTR(L"Orvi 1.1.10.0; tuloPV 6.0.1236.p"));
    ui->put_dialogSettingsDefault(CComBSTR(DefaultDialogSettingsMarkup));
    return host;
}

// ---------------------------------------------------------------------------
// The sections

struct Comparison {
    // One bench section's raw figures; the sections turn them into Spreads.
    std::vector<double> bareFirst, frameworkFirst, bareNavigation, frameworkNavigation;
    std::vector<double> beforeNavigate, navigateComplete, documentComplete;  // the framework's handlers
    // Per framework first page: the page's GET arrival minus the check's POST
    // arrival at the server, and whether both were in flight together.
    std::vector<double> probeLead;
    // From the start to the start page's first request at the server.
    std::vector<double> bareFirstRequest, frameworkFirstRequest;
    // Runs in which the check's POST and the page's GET were, or were not, both at the server
    // before either was answered.
    int overlapped = 0, sequential = 0;
    // Empty unless a run failed; the figures gathered up to that run are kept.
    std::string problem;
};

// Cycles over pages 1 to 3, never page 0, so every leg changes page: i = 0, 1, 2, 3 give /page1,
// /page2, /page3, /page1.
std::vector<Leg> PageLegs(BenchServer& server, int count) {
    std::vector<Leg> legs;
    for (int i = 0; i < count; ++i) legs.push_back({server.Url(("/page" + std::to_string(1 + i % 3) + ".htm").c_str())});
    return legs;
}

// Whether the start address's check (POST) and page (GET) were both at the
// server before either was answered.
void NoteOverlap(const std::vector<ServedRequest>& requests, const std::string& path, Comparison& out) {
    // Only the first POST and the first GET for the path are used; nothing is recorded unless both
    // arrived.
    const ServedRequest* post = nullptr;
    const ServedRequest* get = nullptr;
    for (const ServedRequest& r : requests) {
        if (r.path != path) continue;
        if (r.verb == "POST" && !post) post = &r;
        if (r.verb == "GET" && !get) get = &r;
    }
    if (!post || !get) return;
    out.probeLead.push_back(get->arrivedMs - post->arrivedMs);
    // A request not answered yet (answeredMs 0) counts as answered at infinity. With the POST at
    // 10 ms, the GET at 12 ms and the POST answered at 210 ms, both arrived before 210 ms, so the
    // run counts as overlapped.
    const double firstAnswer = std::min(post->answeredMs ? post->answeredMs : 1e300, get->answeredMs ? get->answeredMs : 1e300);
    if (post->arrivedMs < firstAnswer && get->arrivedMs < firstAnswer) ++out.overlapped;
    else ++out.sequential;
}

// Alternates one bare run and one framework run per round, each a first page and then the same
// legs, so both see the same server state.
Comparison CompareBareAndFramework(BenchServer& server, int runs, int navigations) {
    Comparison out;
    const std::wstring start = server.Url("/page0.htm");
    const std::vector<Leg> legs = PageLegs(server, navigations);
    // One run of each first, unmeasured: libraries and caches warm up.
    for (int run = -1; run < runs; ++run) {
        {
            // Only requests served after this index belong to this run.
            const size_t requestsBefore = server.RequestCount();
            const double t0 = NowMs();
            BareView bare;
            if (!bare.Open()) {
                out.problem = "the bare view could not be made";
                return out;
            }
            if (FAILED(bare.Navigate(start)) || !PumpUntil([&] { return bare.Completes() > 0; }, 20000)) {
                out.problem = "the bare view's first page did not complete";
                return out;
            }
            // Round -1 is the warm-up: it is run in full but none of its figures are kept.
            if (run >= 0) {
                out.bareFirst.push_back(bare.LastCompleteMs() - t0);
                const std::vector<ServedRequest> requests = server.Requests(requestsBefore);
                if (!requests.empty()) out.bareFirstRequest.push_back(requests.front().arrivedMs - t0);
            }
            // A bare navigation that failed or timed out (-1) is dropped, not counted as a time.
            for (const Leg& leg : legs) {
                const double ms = bare.TimedNavigation(leg.url);
                if (run >= 0 && ms >= 0) out.bareNavigation.push_back(ms);
            }
        }
        // Lets the destroyed windows' remaining messages run out before the next measurement
        // starts.
        Pump(50);
        {
            const size_t requestsBefore = server.RequestCount();
            // The host is made inside the timed span: the program's start-up makes it too.
            const double t0 = NowMs();
            CComPtr<ITuloHost> host = MakeHost();
            ScriptedRun scripted;
            scripted.startUrl = start;
            scripted.legs = legs;
            // The framework run gets two minutes in all; section 2's slow server has to fit in
            // that limit too.
            const bool ran = host && scripted.Run(host, 120000, t0);
            if (!ran) {
                out.problem = "a framework run did not complete";
                return out;
            }
            if (run >= 0) {
                out.frameworkFirst.push_back(scripted.firstPageMs);
                for (double ms : scripted.legMs)
                    if (ms >= 0) out.frameworkNavigation.push_back(ms);
                out.beforeNavigate.insert(out.beforeNavigate.end(), scripted.legBeforeMs.begin(), scripted.legBeforeMs.end());
                out.navigateComplete.insert(out.navigateComplete.end(), scripted.legNavigateCompleteMs.begin(),
                                            scripted.legNavigateCompleteMs.end());
                out.documentComplete.insert(out.documentComplete.end(), scripted.legDocumentCompleteMs.begin(),
                                            scripted.legDocumentCompleteMs.end());
                // The framework's start page is /page0.htm, so its check and its page are looked
                // for there.
                NoteOverlap(server.Requests(requestsBefore), "/page0.htm", out);
                const std::vector<ServedRequest> requests = server.Requests(requestsBefore);
                if (!requests.empty()) out.frameworkFirstRequest.push_back(requests.front().arrivedMs - t0);
                if (::GetEnvironmentVariableW(L"VELMORA_BENCH_TRACE", nullptr, 0) > 0)
                    for (const ServedRequest& r : server.Requests(requestsBefore))
                        std::fprintf(stderr, "%10.1f server %s %s answered %.1f\n", r.arrivedMs, r.verb.c_str(), r.path.c_str(), r.answeredMs);
            }
        }
        Pump(50);
    }
    return out;
}

// One element count's figures from both sides, bare and framework.
struct SizeFigures {
    int elements = 0;
    size_t sinked = 0;
    std::vector<double> connect, settings, frameworkNavigation, bareNavigation;
    // The bare control's page: its layout (when the control lets it be asked
    // for), its first paint after it, and the two together.
    std::vector<double> layout, paint, layoutAndPaint;
};

// Per element count: the bare control's navigations, layouts and paints first, then one framework
// run whose atLeg times connecting and settings on the loaded large page. `problem` holds the last
// size that failed.
std::vector<SizeFigures> MeasureSizes(BenchServer& server, const Options& options, std::string& problem) {
    std::vector<SizeFigures> figures;
    // One host serves every size's framework run.
    CComPtr<ITuloHost> host = MakeHost();
    if (!host) {
        problem = "no host";
        return figures;
    }
    for (int size : options.sizes) {
        SizeFigures f;
        f.elements = size;
        const std::wstring url = server.Url(("/size" + std::to_string(size) + ".htm").c_str());
        BareView bare;
        if (bare.Open()) {
            // Starts on page 0 so that the first timed navigation is a change to the large page.
            bare.TimedNavigation(server.Url("/page0.htm"));
            for (int i = 0; i < options.sizeRepeats; ++i) {
                // Even i go to the large page and are measured; odd i go back to page 0 and are
                // skipped. With 5 repeats, i = 0, 2, 4 give three bare figures.
                const double ms = bare.TimedNavigation(i % 2 ? server.Url("/page0.htm") : url);
                if (i % 2 || ms < 0) continue;
                f.bareNavigation.push_back(ms);
                const double layout = bare.TimedLayout();
                const double paint = bare.TimedPaint();
                if (layout >= 0) f.layout.push_back(layout);
                f.paint.push_back(paint);
                // A missing layout export (-1) counts as 0, leaving the paint alone.
                f.layoutAndPaint.push_back(std::max(layout, 0.0) + paint);
            }
        }
        // The bare windows are gone before the framework's dialog opens.
        bare.Close();
        ScriptedRun scripted;
        scripted.startUrl = server.Url("/page0.htm");
        // Legs alternate large page and page 0, so the large-page legs are at even indices.
        for (int i = 0; i < options.sizeRepeats; ++i) {
            scripted.legs.push_back({url});
            scripted.legs.push_back({server.Url("/page0.htm")});
        }
        // atLeg for leg index is called before that leg starts, so an odd index means the large
        // page (leg index - 1) has just arrived and is still shown.
        scripted.atLeg = [&](BenchHostDialog& dialog, size_t index) {
            // After each arrival on the large page: its parts timed again.
            if (index == static_cast<size_t>(-1) || index % 2 == 0) return;
            for (int k = 0; k < 3; ++k) {
                f.connect.push_back(dialog.TimeConnectEvents());
                const double settings = dialog.TimeSettings();
                if (settings >= 0) f.settings.push_back(settings);
            }
            // Taken from the latest arrival; it overwrites the earlier counts.
            f.sinked = dialog.SinkedElements();
        };
        scripted.legTimeoutMs = 60000;
        if (!scripted.Run(host, 600000)) problem = "a run on the " + std::to_string(size) + "-element page did not complete";
        // Even legs are the navigations to the large page.
        for (size_t i = 0; i < scripted.legMs.size(); i += 2)
            if (scripted.legMs[i] >= 0) f.frameworkNavigation.push_back(scripted.legMs[i]);
        figures.push_back(f);
        Pump(50);
    }
    return figures;
}

// ---------------------------------------------------------------------------
// 5. Awkward pages: shapes a hostile server can send, each page shown by the
// bare control in a process of its own, so that a page the control never
// finishes costs the bound and not the benchmark.

const char* const kAwkwardShapes[] = {"ordinary", "paragraph-closing siblings", "long selector lists",
                                      "deep nesting", "huge negative margin, background image"};
// The child's own limit per wait; the parent allows 30 s more before killing it.
constexpr DWORD kAwkwardBoundMs = 60000;

// A 1 x 1 GIF, the background's tile.
const unsigned char kTileGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xff,
                                  0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c,
                                  0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00,
                                  0x3b};

// A page of about `bytes` bytes in the given shape (an index of kAwkwardShapes).
std::string AwkwardPage(size_t shape, size_t bytes) {
    std::string page = "<html><head><title>awkward</title>";
    std::string body;
    // Appends whole units only while one more unit still stays under `until`, so the page never
    // goes past it.
    const auto fill = [&](const std::string& unit, size_t until) {
        while (page.size() + body.size() + unit.size() < until) body += unit;
    };
    switch (shape) {
    case 1:  // open inline elements, then siblings that each close a paragraph
        page += "</head><body><p>";
        // The <b> openers fill up to a tenth of the page, and the <hr> siblings fill the rest.
        fill("<b>", bytes / 10);
        fill("<hr>", bytes);
        break;
    case 2: {  // half the page rules whose selectors are long lists, half paragraphs they match
        std::string rule;
        // A rule of 200 comma-separated selectors; the paragraphs below carry three of their
        // classes.
        for (int i = 0; i < 200; ++i) rule += (i ? ",.c" : ".c") + std::to_string(i) + " span";
        rule += "{color:#123456;margin:1px}\n";
        page += "<style>";
        while (page.size() + rule.size() < bytes / 2) page += rule;
        page += "</style></head><body>";
        fill("<p class=\"c1 c7 c99\"><span>item</span></p>", bytes);
        break;
    }
    case 3: {  // one element inside the other, closed
        page += "</head><body>";
        // Each level costs 11 bytes ("<div>" plus "</div>"), so 100 KB gives 102400 / 11 = 9309
        // levels.
        const size_t levels = bytes / 11;
        body.reserve(levels * 11);
        for (size_t i = 0; i < levels; ++i) body += "<div>";
        body += "deep";
        for (size_t i = 0; i < levels; ++i) body += "</div>";
        break;
    }
    case 4:  // a box far outside the view with a tiled background, then ordinary text
        page += "</head><body><div style=\"background:url(t.gif) repeat;margin:-1000000px 0 0 -1000000px;"
                "padding:1000000px 0 0 1000000px\">";
        // Leaves six bytes for the closing "</div>".
        fill("<p>an ordinary line of text in the box</p>", bytes - 6);
        body += "</div>";
        break;
    // Shape 0, and any index outside 1 to 4, is the ordinary page.
    default:
        page += "</head><body>";
        fill("<p>an ordinary line of text on a page</p>", bytes);
        break;
    }
    return page + body + "</body></html>";
}

// Loads the tests' copy of the control and calls its export of ordinal 1 with this program's
// module handle; false when the DLL, the export or the call fails.
bool LoadControl() {
    // The tests' copy, as the parent measures (the shipped one need not be
    // built beside the program).
    testing_support::LoadHtmlViewTestCopy();
    HMODULE control = ::LoadLibraryW(L"htmlview.dll");
    typedef BOOL(WINAPI * InitFn)(HINSTANCE);
    auto init = control ? reinterpret_cast<InitFn>(::GetProcAddress(control, MAKEINTRESOURCEA(1))) : nullptr;
    return init && init(::GetModuleHandleW(nullptr));
}

// The child's side (--awkward-one SHAPE KB FILE): the time from the
// navigation to a page shown (its document complete, its tile image answered
// when it has one, then a full paint), written to FILE. Exit code 0 when
// shown, 3 when not within the bound.
int ShowOneAwkwardPage(size_t shape, int kb, const std::string& out) {
    // Exit code 2 is any failure to set up, as opposed to 3 for a page not shown in time.
    if (!LoadControl()) return 2;
    std::map<std::string, ServedRoute> routes;
    routes["/a.htm"].body = AwkwardPage(shape, static_cast<size_t>(kb) * 1024);
    // The tile comes from the byte table above, served as is for the page's url(t.gif).
    routes["/t.gif"].body.assign(reinterpret_cast<const char*>(kTileGif), sizeof(kTileGif));
    BenchServer server(routes, 0, 100, kAwkwardBoundMs * 2);
    BareView bare;
    if (!server.Started() || !bare.Open()) return 2;
    // The clock starts before the navigation, so the page's serving, load, any tile wait and the
    // paint all count.
    const double start = NowMs();
    if (bare.TimedNavigation(server.Url("/a.htm"), kAwkwardBoundMs) < 0) return 3;
    // Only shape 4 has a background image; the page counts as shown only once its tile was served.
    if (shape == 4) {
        const auto tileAnswered = [&] {
            for (const ServedRequest& r : server.Requests())
                if (r.path == "/t.gif" && r.answeredMs > 0) return true;
            return false;
        };
        if (!PumpUntil(tileAnswered, kAwkwardBoundMs)) return 3;
        Pump(100);  // the decoded image's arrival is posted to the view
    }
    bare.TimedPaint();
    const double shown = NowMs() - start;
    // The result file is written only when the page was shown; the parent reads its single number.
    std::ofstream file(out, std::ios::binary);
    file << Fixed(shown, 1) << "\n";
    return 0;
}

// Runs one awkward page in a child process; its time until shown in ms, or
// -1 with `note` saying why not.
double AwkwardInChild(size_t shape, int kb, std::string& note) {
    // A fixed name in the current directory, deleted first so that a result left by an earlier
    // child cannot be read as this one's.
    const std::string out = "awkward-result.txt";
    ::DeleteFileA(out.c_str());
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // Runs this same program in child mode with the shape, the size in KB and the result file's
    // name.
    std::wstring command = L"\"" + std::wstring(self) + L"\" --awkward-one " + std::to_wstring(shape) + L" " +
                           std::to_wstring(kb) + L" awkward-result.txt";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        note = "could not start";
        return -1;
    }
    // The child's own bound plus its start and its server's.
    const DWORD waited = ::WaitForSingleObject(process.hProcess, kAwkwardBoundMs + 30000);
    // A child still running is killed with exit code 99, which then reads as not shown in time.
    if (waited != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 99);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // A timeout or exit code 3 are both reported as not shown within the bound.
    if (waited != WAIT_OBJECT_0 || code == 3) {
        note = "not shown in " + std::to_string(kAwkwardBoundMs / 1000) + " s";
        return -1;
    }
    std::ifstream file(out);
    double ms = -1;
    // Any other exit code (2 for failed setup, for example) or an unreadable file is shown with
    // the code in hex.
    if (code != 0 || !(file >> ms)) {
        char text[64];
        std::snprintf(text, sizeof(text), "ended with 0x%08lx, not shown", static_cast<unsigned long>(code));
        note = text;
        return -1;
    }
    return ms;
}

// The soak's readings in order (before the dialog, one per sample, the end, after the dialog) with
// the leg counts and times.
struct SoakFigures {
    std::vector<std::pair<std::string, Counters>> readings;
    size_t navigations = 0, failing = 0, stuck = 0;
    Spread legMs;
    int messageBoxes = 0;
    std::string problem;
};

// One host dialog runs warm-up plus soak legs and one final leg, reading the counters at the
// sampled legs and at the end.
SoakFigures Soak(BenchServer& server, const Options& options) {
    SoakFigures out;
    // A loopback port that refuses connections, giving a failing navigation that never reaches the
    // server.
    const RefusedLoopbackPort refusedPort;
    const std::wstring refused = refusedPort.Url("/refused.htm");
    const std::wstring missing = server.Url("/missing.htm");
    std::vector<Leg> legs;
    const int total = options.soakWarmUp + options.soak;
    for (int i = 0; i < total; ++i) {
        // Two of every five legs fail: i % 5 == 2 goes to the refused port and i % 5 == 4 to a
        // missing page; the others cycle over pages 1 to 3.
        switch (i % 5) {
        case 2: legs.push_back({refused, true}); break;
        case 4: legs.push_back({missing, true}); break;
        default: legs.push_back({server.Url(("/page" + std::to_string(1 + i % 3) + ".htm").c_str())}); break;
        }
    }
    for (const Leg& leg : legs) out.failing += leg.failing ? 1 : 0;
    out.navigations = legs.size();

    // Boxes are counted from here, so boxes from earlier sections are not included.
    const int boxesBefore = g_messageBoxes;
    out.readings.push_back({"before the dialog", ReadCounters()});
    {
        CComPtr<ITuloHost> host = MakeHost();
        ScriptedRun scripted;
        scripted.startUrl = server.Url("/page0.htm");
        scripted.legs = legs;
        // With a warm-up of 100 and a sample every 100, legs 100, 200, 300 and so on are sampled;
        // legs before the warm-up ends never are.
        const auto sampled = [&](size_t index) {
            if (index == static_cast<size_t>(options.soakWarmUp)) return true;
            return index > static_cast<size_t>(options.soakWarmUp) &&
                   (index - options.soakWarmUp) % options.soakSampleEvery == 0;
        };
        // Before a reading the loop runs for a moment, so that cancelled
        // checks and dropped pages finish going.
        scripted.beforeLeg = [&](size_t index) -> DWORD { return sampled(index) ? 300 : 0; };
        scripted.atLeg = [&](BenchHostDialog&, size_t index) {
            if (index == static_cast<size_t>(-1) || !sampled(index)) return;
            out.readings.push_back({"after " + std::to_string(index) + " navigations", ReadCounters()});
        };
        // The end: one more reading after the last leg, in the same state.
        scripted.legs.push_back({server.Url("/page1.htm")});
        const size_t last = scripted.legs.size() - 1;
        // The earlier handler is copied in by value; capturing scripted.beforeLeg itself by
        // reference would call the new lambda again without end.
        const auto earlier = scripted.beforeLeg;
        scripted.beforeLeg = [&, earlier, last](size_t index) -> DWORD { return index == last ? 300 : earlier(index); };
        const auto atEarlier = scripted.atLeg;
        scripted.atLeg = [&, atEarlier, last](BenchHostDialog& d, size_t index) {
            if (index == last) out.readings.push_back({"after " + std::to_string(last) + " navigations", ReadCounters()});
            else atEarlier(d, index);
        };
        // One hour for the whole soak; a missing host or a timeout records a problem, and the
        // figures taken so far are still reported.
        if (!host || !scripted.Run(host, 3600000)) out.problem = "the soak did not complete";
        out.stuck = scripted.stuckLegs;
        std::vector<double> times;
        for (double ms : scripted.legMs)
            if (ms >= 0) times.push_back(ms);
        out.legMs = SpreadOf(times);
    }
    // Lets the closed dialog's remaining messages run before the final reading.
    Pump(500);
    out.readings.push_back({"after the dialog", ReadCounters()});
    out.messageBoxes = g_messageBoxes - boxesBefore;
    return out;
}

// ---------------------------------------------------------------------------
// The page

std::string MachineText() {
    // Any value that cannot be read is left as "unknown".
    std::string cpu = "unknown";
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ, &key) ==
        ERROR_SUCCESS) {
        wchar_t name[256] = {};
        // One wide character is kept back, so the name stays terminated even when the value fills
        // the buffer.
        DWORD size = sizeof(name) - sizeof(wchar_t);
        if (::RegQueryValueExW(key, L"ProcessorNameString", nullptr, nullptr, reinterpret_cast<BYTE*>(name), &size) ==
            ERROR_SUCCESS) {
            char narrow[512] = {};
            ::WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow, sizeof(narrow) - 1, nullptr, nullptr);
            cpu = narrow;
        }
        ::RegCloseKey(key);
    }
    SYSTEM_INFO info = {};
    ::GetNativeSystemInfo(&info);
    typedef const char*(__cdecl * WineVersionFn)();
    // The export exists only under Wine, so a null result means the platform is not Wine.
    auto wine = reinterpret_cast<WineVersionFn>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version"));
    SYSTEMTIME now = {};
    ::GetSystemTime(&now);
    char date[64];
    std::snprintf(date, sizeof(date), "%04u-%02u-%02u %02u:%02u UTC", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute);
    // A two-column markdown table.
    std::string text = "| machine | |\n|---|---|\n";
    text += "| CPU | " + cpu + " |\n";
    text += "| cores | " + std::to_string(info.dwNumberOfProcessors) + " |\n";
    text += "| Wine | " + std::string(wine ? wine() : "not Wine") + " |\n";
    text += "| date | " + std::string(date) + " |\n";
    return text;
}

// One column per reading and one row per counter; this relies on CounterNames and CounterValues
// having the same order and count.
std::string CounterTable(const std::vector<std::pair<std::string, Counters>>& readings) {
    const std::vector<std::string> names = CounterNames();
    std::string text = "| counter |";
    std::string rule = "|---|";
    for (const auto& r : readings) {
        text += " " + r.first + " |";
        rule += "---:|";
    }
    text += "\n" + rule + "\n";
    std::vector<std::vector<std::string>> values;
    for (const auto& r : readings) values.push_back(CounterValues(r.second));
    for (size_t row = 0; row < names.size(); ++row) {
        text += "| " + names[row] + " |";
        for (const auto& v : values) text += " " + v[row] + " |";
        text += "\n";
    }
    return text;
}

// Runs the chosen sections in order against one loopback server, writes the page to the output
// file and to stdout, and returns 1 when any section reported a problem.
int Main(const Options& options) {
    // Installed first, so that every hooked call of the run is counted from the start.
    InstallGdiCounting();
    // The control's library, loaded and kept as the dialog host does, so that
    // the bare view can be made before any dialog has loaded it.
    // The tests' copy, whose test exports the bench reads.
    testing_support::LoadHtmlViewTestCopy();
    HMODULE control = ::LoadLibraryW(L"htmlview.dll");
    typedef BOOL(WINAPI * InitFn)(HINSTANCE);
    auto init = control ? reinterpret_cast<InitFn>(::GetProcAddress(control, MAKEINTRESOURCEA(1))) : nullptr;
    // Without the control's DLL and its init export nothing can be measured, so the run stops with
    // 2.
    if (!init || !init(::GetModuleHandleW(nullptr))) {
        std::fprintf(stderr, "bench: htmlview.dll beside the program\n");
        return 2;
    }
    GetHiddenOwnerWindow(nullptr);
    std::ostringstream page;
    std::vector<Goal> goals;
    std::vector<std::string> problems;
    page << "# Benchmarks\n\n";
    page << "Written by `scripts/bench.sh` (the program `velmora_bench`, source in `tests/bench/`)"
         << (options.smoke ? ", SMOKE RUN: tiny counts, figures mean nothing" : "") << ".\n"
         << "Build measured: " << kBuildType
         << (std::string(kBuildType) == "Debug" ? " (unoptimised, as the tests run)"
                                                : " (optimised, as a person runs the program)")
         << ", the control being the tests' copy of htmlview.dll from the same build.\n"
         << "Times in milliseconds, given as min / median / max over the runs; ratios compare medians.\n\n"
         << MachineText() << "\n";

    // One server serves sections 1 to 4; only section 2 changes its delay.
    BenchServer server(Routes(options), 0, 200000, 3600000);
    if (!server.Started()) {
        std::fprintf(stderr, "bench: no server\n");
        return 2;
    }

    // Whether a section's digit appears in --sections; a skipped section gives empty figures,
    // which show as n/a and add no goals.
    const auto runs = [&](char section) { return options.sections.find(section) != std::string::npos; };
    // 1. Fast server.
    std::fprintf(stderr, "bench: 1. bare control against the framework\n");
    const Comparison fast = runs('1') ? CompareBareAndFramework(server, options.firstPageRuns, options.navigations) : Comparison();
    if (!fast.problem.empty()) problems.push_back("section 1: " + fast.problem);
    const Spread bf = SpreadOf(fast.bareFirst), ff = SpreadOf(fast.frameworkFirst);
    const Spread bn = SpreadOf(fast.bareNavigation), fn = SpreadOf(fast.frameworkNavigation);
    page << "## 1. Bare control and full framework, loopback server answering at once\n\n"
         << "Bare: the view window (`DISPLAYCLASS` of htmlview.dll) in a plain window, navigated through its browser "
            "object; a page counts when its document-complete notification arrives. Framework: a host dialog as the "
            "program makes it (splash, URL check, settings read from the page head and applied, element events "
            "connected, `window.tulo`); a page counts when the dialog has shown it. First page: from the start "
            "(the framework's host object made, the bare host window made) to the first page shown; "
         << options.firstPageRuns << " runs. Navigation: " << options.navigations
         << " per run between pages of 20 elements with a settings block.\n\n"
         << "| | bare control | framework | framework / bare |\n|---|---|---|---|\n"
         << "| first page shown | " << SpreadText(bf) << " | " << SpreadText(ff) << " | " << Ratio(ff, bf) << " |\n"
         << "| per navigation | " << SpreadText(bn) << " | " << SpreadText(fn) << " | " << Ratio(fn, bn) << " |\n"
         << "| of which the dialog's before-navigate handler | | " << SpreadText(SpreadOf(fast.beforeNavigate), 2) << " | |\n"
         << "| of which its navigate-complete handler | | " << SpreadText(SpreadOf(fast.navigateComplete), 2) << " | |\n"
         << "| of which its document-complete handler | | " << SpreadText(SpreadOf(fast.documentComplete), 2) << " | |\n\n"
         << "The difference per navigation is the dialog's own work on every page: before-navigate (a snapshot of "
            "the page that leaves, the user agent applied again, the view shrunk and the snapshot painted in its "
            "place, which is what the dialog shows while the next page loads), the URL check's request, and "
            "document-complete (element events connected, the settings read from the page head and applied). "
            "The window is placed once per page, at the work area's corner with the page's client size, and a "
            "page shaped like the one before it moves, shows and raises nothing; its styles are written only "
            "when they change. Under Wine each window operation left is a round trip to the wineserver and the "
            "X server. Section 3 times reading and applying the settings alone. Against a loopback server that "
            "answers at once the bare control's page costs little more than parsing it, so this work weighs far "
            "more here than against a real server (section 2).\n\n";
    // The goal is added only when both sides have figures; it compares medians, so 10 ms bare
    // allows 12 ms framework.
    if (bn.count && fn.count)
        goals.push_back({"framework per navigation <= 1.2x the bare control (answering at once)", Ratio(fn, bn),
                         fn.median <= 1.2 * bn.median});

    // 2. Slow server.
    std::fprintf(stderr, "bench: 2. the same against a server answering after %lu ms\n", options.slowDelayMs);
    // The delay is set and reset around section 2 even when that section is skipped.
    server.SetDelay(options.slowDelayMs);
    const Comparison slow = runs('2') ? CompareBareAndFramework(server, options.firstPageRuns, options.slowNavigations) : Comparison();
    server.SetDelay(0);
    if (!slow.problem.empty()) problems.push_back("section 2: " + slow.problem);
    const Spread sbf = SpreadOf(slow.bareFirst), sff = SpreadOf(slow.frameworkFirst);
    const Spread sbn = SpreadOf(slow.bareNavigation), sfn = SpreadOf(slow.frameworkNavigation);
    const Spread lead = SpreadOf(slow.probeLead);
    page << "## 2. The same, every request answered after " << options.slowDelayMs << " ms\n\n"
         << "The framework sends two requests per navigation it starts: the URL check's POST and the page's GET. "
            "One round trip means both are at the server before either is answered.\n\n"
         << "| | bare control | framework | framework / bare |\n|---|---|---|---|\n"
         << "| first page shown | " << SpreadText(sbf) << " | " << SpreadText(sff) << " | " << Ratio(sff, sbf) << " |\n"
         << "| per navigation | " << SpreadText(sbn) << " | " << SpreadText(sfn) << " | " << Ratio(sfn, sbn) << " |\n"
         << "| start to the first request at the server | " << SpreadText(SpreadOf(slow.bareFirstRequest)) << " | "
         << SpreadText(SpreadOf(slow.frameworkFirstRequest)) << " | |\n\n"
         << "Start page, at the server: GET arrived after the POST by " << SpreadText(lead)
         << " ms; both in flight together in " << slow.overlapped << " of " << (slow.overlapped + slow.sequential)
         << " runs. The framework's first request leaves later (the host object, the splash dialog with its own "
            "view and built-in page, and the host dialog's window are made first: the row above), and once the "
            "page has arrived the dialog's document-complete work and its first showing follow: the page's "
            "frame type, boxes and task-bar button written over the window the dialog template made (each "
            "change with a new frame), the first placement, centring, mapping the window and closing the "
            "splash. These, not the URL check, make up the difference.\n\n";
    if (sbf.count && sff.count)
        goals.push_back({"framework first page <= 1.1x the bare control (server answering after " +
                             std::to_string(options.slowDelayMs) + " ms)",
                         Ratio(sff, sbf), sff.median <= 1.1 * sbf.median});
    if (sbn.count && sfn.count)
        goals.push_back({"framework per navigation <= 1.2x the bare control (server answering after " +
                             std::to_string(options.slowDelayMs) + " ms)",
                         Ratio(sfn, sbn), sfn.median <= 1.2 * sbn.median});
    // Met only when every framework run overlapped and at least one was seen.
    if (runs('2'))
        goals.push_back({"the URL check's request in flight beside the page's (one round trip)",
                     std::to_string(slow.overlapped) + " of " + std::to_string(slow.overlapped + slow.sequential),
                     slow.sequential == 0 && slow.overlapped > 0});

    // 3. Element counts.
    std::fprintf(stderr, "bench: 3. pages of growing element counts\n");
    std::string sizeProblem;
    const std::vector<SizeFigures> sizes = runs('3') ? MeasureSizes(server, options, sizeProblem) : std::vector<SizeFigures>();
    if (!sizeProblem.empty()) problems.push_back("section 3: " + sizeProblem);
    page << "## 3. Pages of growing element counts\n\n"
         << "A page of N paragraphs (plus the settings block's title and close button); its element events connected "
            "again (`ConnectElementEvents` after `DisconnectElementEvents`) and its settings read and applied again "
            "(`LoadDialogSettings` + `ApplyDialogSettings`) on the loaded page, "
         << 3 * options.sizeRepeats << " times each; the whole navigation to it " << options.sizeRepeats
         << " times.\n\n"
         << "| elements | sinks | connect events | per element (us) | settings | navigation, framework | navigation, bare |\n"
         << "|---:|---:|---|---:|---|---|---|\n";
    for (const SizeFigures& f : sizes) {
        const Spread c = SpreadOf(f.connect), s = SpreadOf(f.settings);
        // Microseconds per sink from the median connect time: a median of 2.0 ms over 1,000 sinks
        // gives 2.00. It shows 0 without figures or sinks.
        page << "| " << f.elements << " | " << f.sinked << " | " << SpreadText(c, 2) << " | "
             << Fixed(c.count && f.sinked ? c.median * 1000 / f.sinked : 0, 2) << " | " << SpreadText(s, 2) << " | "
             << SpreadText(SpreadOf(f.frameworkNavigation)) << " | " << SpreadText(SpreadOf(f.bareNavigation)) << " |\n";
    }
    // Beside it: the control's own layout and paint of the same pages.
    page << "\nThe bare control's layout and paint of the same pages, after each of its navigations to them: the "
            "layout asked for through the control's test export (`HtmlViewTest_ElementBounds`, which lays the page "
            "out when it changed; the view's width is changed by a pixel first, so that it is a whole layout), then "
            "a full repaint done at once (`RedrawWindow` with `RDW_UPDATENOW` on the "
            "view and its inner window). Without that export the layout column is n/a and the repaint lays out "
            "whatever the control lays out.\n\n| ms (min / median / max) |";
    for (const SizeFigures& f : sizes) page << " " << f.elements << " elements |";
    page << "\n|---|";
    for (size_t k = 0; k < sizes.size(); ++k) page << "---|";
    // Each row names a SizeFigures member through a pointer to it, so one loop prints all four
    // rows across the sizes.
    const struct {
        const char* what;
        std::vector<double> SizeFigures::*values;
    } layoutRows[] = {{"layout", &SizeFigures::layout},
                      {"paint", &SizeFigures::paint},
                      {"**layout and paint**", &SizeFigures::layoutAndPaint},
                      {"navigation, bare", &SizeFigures::bareNavigation}};
    for (const auto& row : layoutRows) {
        page << "\n| " << row.what << " |";
        for (const SizeFigures& f : sizes) page << " " << SpreadText(SpreadOf(f.*(row.values)), 2) << " |";
    }
    page << "\n";
    // Growth needs two sizes: the first and the last entry of --sizes, in the order given.
    if (sizes.size() >= 2) {
        const SizeFigures& small = sizes.front();
        const SizeFigures& large = sizes.back();
        // With the default sizes 100 and 5000 the factor is 50, so a growth of up to 100 still
        // meets the goals below.
        const double factor = static_cast<double>(large.elements) / small.elements;
        // Growth is judged on the fastest run of each: on a shared machine the
        // slower runs measure the neighbours as much as the work.
        const auto growth = [&](const std::vector<double>& a, const std::vector<double>& b) {
            const Spread sa = SpreadOf(a), sb = SpreadOf(b);
            // 0 when the small size has no positive fastest run, which then passes the goal.
            return sa.min > 0 ? sb.min / sa.min : 0;
        };
        const double connectGrowth = growth(small.connect, large.connect);
        const double settingsGrowth = growth(small.settings, large.settings);
        const double navigationGrowth = growth(small.frameworkNavigation, large.frameworkNavigation);
        page << "\nFrom " << small.elements << " to " << large.elements << " elements (" << Fixed(factor, 0)
             << " times), fastest runs: connecting grew " << Fixed(connectGrowth, 1) << " times, settings "
             << Fixed(settingsGrowth, 1) << " times, the framework's navigation " << Fixed(navigationGrowth, 1)
             << " times.\n\n";
        // Linear: no more than the element factor, with room for caches; work
        // growing with the square overshoots it by the factor again.
        goals.push_back({"connecting element events grows linearly (" + std::to_string(small.elements) + " -> " +
                             std::to_string(large.elements) + ")",
                         Fixed(connectGrowth, 1) + " times for " + Fixed(factor, 0) + " times the elements",
                         connectGrowth <= 2 * factor});
        goals.push_back({"reading and applying settings grows at most linearly",
                         Fixed(settingsGrowth, 1) + " times for " + Fixed(factor, 0) + " times the elements",
                         settingsGrowth <= 2 * factor});
        const double layoutGrowth = growth(small.layoutAndPaint, large.layoutAndPaint);
        goals.push_back({"the control's layout and paint grow at most linearly",
                         Fixed(layoutGrowth, 1) + " times for " + Fixed(factor, 0) + " times the elements",
                         layoutGrowth <= 2 * factor});
    }

    // 4. Soak.
    std::fprintf(stderr, "bench: 4. soak of %d navigations\n", options.soakWarmUp + options.soak);
    const SoakFigures soak = runs('4') ? Soak(server, options) : SoakFigures();
    if (!soak.problem.empty()) problems.push_back("section 4: " + soak.problem);
    page << "## 4. Soak: " << soak.navigations << " navigations in one host dialog\n\n"
         << "Pages 1 to 3 in turn, with every fifth navigation to a refused port and every fifth to a missing page "
            "(404), both of which end on the built-in connection-error page ("
         << soak.failing << " failing in all). The first " << options.soakWarmUp
         << " navigations warm up; readings after a pause of 300 ms on the dialog's own loop. Per navigation: "
         << SpreadText(soak.legMs) << " ms; " << soak.stuck << " navigations did not arrive in time; "
         << soak.messageBoxes << " message boxes.\n\n"
         << "Under Wine `GetGuiResources`, `GetProcessHandleCount` and `PrivateUsage` answer 0: they are shown "
            "as read. Kernel handles are counted by asking each handle value whether it is open, windows from "
            "enumerating this thread's windows and their children, GDI objects and device contexts from counting "
            "this program's own create/delete and get/release calls, private memory from walking the address "
            "space.\n\n"
         << CounterTable(soak.readings) << "\n";
    // Readings[1] is the first sample after the warm-up and the one before last is the final leg's
    // reading; at least four readings are needed for both to be samples.
    if (soak.readings.size() >= 4) {
        const Counters& warm = soak.readings[1].second;
        const Counters& end = soak.readings[soak.readings.size() - 2].second;
        const bool flatCounts = end.moduleLocks == warm.moduleLocks && end.controlObjects == warm.controlObjects &&
                                end.windows == warm.windows && end.threads == warm.threads &&
                                end.gdiObjectsCounted == warm.gdiObjectsCounted &&
                                end.dcsHeld == warm.dcsHeld && std::abs(end.kernelHandles - warm.kernelHandles) <= 8;
        // Subtracting as doubles lets a shrink come out negative instead of wrapping around as an
        // unsigned size.
        const double growthKb = (static_cast<double>(end.privateCommitted) - static_cast<double>(warm.privateCommitted)) / 1024;
        goals.push_back({"soak: locks, control objects, windows, threads, GDI objects and DCs unchanged, kernel "
                         "handles within 8",
                         "locks " + std::to_string(warm.moduleLocks) + " -> " + std::to_string(end.moduleLocks) +
                             ", control objects " + std::to_string(warm.controlObjects) + " -> " +
                             std::to_string(end.controlObjects) + ", handles " + std::to_string(warm.kernelHandles) +
                             " -> " + std::to_string(end.kernelHandles),
                         flatCounts});
        // The max guards against --soak 0.
        const double perNavigationKb = growthKb / std::max(1, options.soak);
        goals.push_back({"soak: private committed memory flat (within 2 KB per navigation after the warm-up)",
                         Fixed(growthKb, 0) + " KB over " + std::to_string(options.soak) + " navigations (" +
                             Fixed(perNavigationKb, 2) + " KB each)",
                         perNavigationKb <= 2});
        const double workingKb = (static_cast<double>(end.workingSet) - static_cast<double>(warm.workingSet)) / 1024;
        goals.push_back({"soak: working set flat (within 2 KB per navigation after the warm-up)",
                         Fixed(workingKb, 0) + " KB over " + std::to_string(options.soak) + " navigations (" +
                             Fixed(workingKb / std::max(1, options.soak), 2) + " KB each)",
                         workingKb / std::max(1, options.soak) <= 2});
        page << "What grows, as far as this page can tell: under Wine 8.0 every page on which the framework's "
                "bootstrap script ran leaves its script engine's context behind. The bootstrap's closures share a "
                "scope that refers back to one of them, a cycle that this engine never collects, and each script "
                "object holds its context, with a 4 MB block of it (one region of 4,160 KB per such page, committed "
                "and mostly untouched, so the working set grows by tens of KB only). Pages without the bootstrap "
                "(the bare control's) free theirs. The control's own objects are no longer held by the cycle: "
                "scripts see the window through a proxy that lets go of it when the page closes. A device's "
                "engine collects such cycles.\n\n";
    }

    if (runs('5')) {
        std::fprintf(stderr, "bench: 5. awkward pages\n");
        // Sizes in KB: 100 KB and 1 MB.
        const int sizes[] = {100, 1024};
        page << "## 5. Awkward pages, time until shown\n\n"
             << "Pages of about 100 KB and 1 MB in shapes a hostile server can send, each shown by the bare control "
                "in a process of its own: the time from the navigation to its document complete, the tile image "
                "answered when the page has one, and a full paint. A page not shown within "
             << kAwkwardBoundMs / 1000
             << " s counts as not shown. Shapes: paragraph-closing siblings (`<b>` opened for a tenth of the page, "
                "then `<hr>`), long selector lists (half the page rules of 200 selectors each, half paragraphs they "
                "match), deep nesting (`<div>` inside `<div>`, closed), a huge negative margin (a box at "
                "-1000000 px with a padding as large and a 1 x 1 tiled background, holding the text).\n\n"
             << "| page | 100 KB | 1 MB | growth | 1 MB against the ordinary 1 MB |\n|---|---|---|---|---|\n";
        double ordinaryLarge = -1;
        // The smoke run keeps the child's path working with two shapes of 1
        // and 10 KB: a shape that is never shown would cost it the bound.
        const size_t shapes = options.smoke ? 2 : sizeof(kAwkwardShapes) / sizeof(kAwkwardShapes[0]);
        for (size_t shape = 0; shape < shapes; ++shape) {
            double ms[2];
            std::string notes[2];
            for (int k = 0; k < 2; ++k) {
                std::fprintf(stderr, "bench:   %s, %d KB\n", kAwkwardShapes[shape], sizes[k]);
                // Smoke divides the size by 100, so the pages are 1 KB and 10 KB.
                ms[k] = AwkwardInChild(shape, options.smoke ? sizes[k] / 100 : sizes[k], notes[k]);
            }
            // The ordinary 1 MB time is the base for every later shape; if it was not shown, the
            // comparison shows n/a.
            if (shape == 0) ordinaryLarge = ms[1];
            const bool both = ms[0] > 0 && ms[1] > 0;
            const double growth = both ? ms[1] / ms[0] : -1;
            const double against = ms[1] > 0 && ordinaryLarge > 0 ? ms[1] / ordinaryLarge : -1;
            page << "| " << kAwkwardShapes[shape] << " | " << (ms[0] >= 0 ? Fixed(ms[0], 0) : notes[0]) << " | "
                 << (ms[1] >= 0 ? Fixed(ms[1], 0) : notes[1]) << " | " << (both ? Fixed(growth, 1) + "x" : "n/a")
                 << " | " << (against > 0 ? Fixed(against, 2) + "x" : "n/a") << " |\n";
            if (shape != 0) {
                goals.push_back({std::string("awkward page (") + kAwkwardShapes[shape] +
                                     "): growth linear, 1 MB shown within twice the ordinary 1 MB page",
                                 both ? Fixed(growth, 1) + " times for 10 times the size, " + Fixed(against, 2) +
                                            " times the ordinary page"
                                      : "not shown",
                                 both && growth <= 20 && against > 0 && against <= 2});
            }
        }
        page << "\n";
    }

    page << "## Goals\n\n| goal | measured | met |\n|---|---|---|\n";
    for (const Goal& g : goals) page << "| " << g.what << " | " << g.measured << " | " << (g.met ? "yes" : "**no**") << " |\n";
    if (!problems.empty()) {
        page << "\nProblems of this run:\n\n";
        for (const std::string& p : problems) page << "- " << p << "\n";
    }

    // The file is written in binary mode, so the markdown keeps its LF line ends.
    std::ofstream file(options.out, std::ios::binary);
    file << page.str();
    file.close();
    std::fputs(page.str().c_str(), stdout);
    // 1 when any section reported a problem; a missed goal alone does not change the exit code.
    return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    std::vector<std::string> awkwardOne;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Child mode needs all three values; with fewer it falls through to the usage message.
        if (arg == "--awkward-one" && i + 3 < argc) {
            awkwardOne = {argv[i + 1], argv[i + 2], argv[i + 3]};
            i += 3;
        } else if (arg == "--smoke") {
            options.smoke = true;
            options.firstPageRuns = 2;
            options.navigations = 3;
            options.slowNavigations = 2;
            options.sizes = {10, 40};
            options.sizeRepeats = 1;
            options.soak = 10;
            options.soakWarmUp = 5;
            options.soakSampleEvery = 5;
            options.slowDelayMs = 50;
        } else if (arg == "--sections" && i + 1 < argc) {
            options.sections = argv[++i];
        } else if (arg == "--sizes" && i + 1 < argc) {
            options.sizes.clear();
            // Items that do not parse to a positive number are skipped: "100,x,5000" gives 100 and
            // 5000.
            for (std::stringstream list(argv[++i]); list.good();) {
                std::string item;
                std::getline(list, item, ',');
                if (std::atoi(item.c_str()) > 0) options.sizes.push_back(std::atoi(item.c_str()));
            }
        } else if (arg == "--soak" && i + 1 < argc) {
            options.soak = std::atoi(argv[++i]);
        } else if (arg == "--out" && i + 1 < argc) {
            options.out = argv[++i];
        } else {
            // Any unknown or incomplete option ends the program with 2.
            std::fprintf(stderr, "usage: velmora_bench [--smoke] [--sections 12345] [--sizes 100,1000,5000] [--soak <navigations>] [--out <file>]\n");
            return 2;
        }
    }
    // OLE is needed by the control and by the host dialog's COM objects, in both the parent and
    // the child.
    if (FAILED(::OleInitialize(nullptr))) return 2;
    AfxSetMessageBoxHandler(AnswerMessageBox);
    // The child runs one awkward page and returns its exit code to the parent.
    if (!awkwardOne.empty()) {
        const int result = ShowOneAwkwardPage(static_cast<size_t>(std::atoi(awkwardOne[0].c_str())),
                                              std::atoi(awkwardOne[1].c_str()), awkwardOne[2]);
        ::OleUninitialize();
        return result;
    }
    int result = 2;
    // A class library exception that escapes Main is freed and reported, and the program exits
    // with 2.
    try {
        result = Main(options);
    } catch (CException* e) {
        e->Delete();
        std::fprintf(stderr, "bench: an exception of the class library ended the run\n");
    }
    ::OleUninitialize();
    return result;
}
