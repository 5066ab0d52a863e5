// End to end: a person's taps and typing on the pages of the real Velmora60
// under Wine, against a loopback server. The input is what a person's brings:
// the mouse messages of a tap at the element's place on the screen (which the
// test learns from the program's agent) and the keyboard's messages into the
// field that has the focus. They are posted to the program's own windows, so
// that windows of other tests running at the same time cannot take them.
//
// What they cannot keep from other programs is the focus: under Wine a
// program whose window loses the foreground loses its keyboard focus with it,
// and a button of the page being pressed lets go, so the press never becomes
// a click. A person's tap brings the tapped program to the front; a test's
// posted tap does not. The tests that need a field's focus or a button's
// press are in the "Front" suite, which runs alone.
// The server first (through the support): it brings winsock2.h, which must
// precede windows.h.
#include "E2ESupport.h"

#include "TestSupport.h"

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace e2e;

// The deepest visible window of `dialog` at a screen point (the page's inner
// window, or a field's window on it).
HWND WindowAt(HWND dialog, POINT screen) {
    HWND window = dialog;
    for (;;) {
        POINT client = screen;
        ::ScreenToClient(window, &client);
        HWND child = ::ChildWindowFromPointEx(window, client, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
        if (!child || child == window) return window;
        window = child;
    }
}

// A left-button tap at a screen point of the dialog, as the mouse messages a
// person's tap there brings: to the window of the dialog under the point,
// whatever other program's window the tests show at the same time.
void TapAt(HWND dialog, POINT screen) {
    HWND target = WindowAt(dialog, screen);
    POINT client = screen;
    ::ScreenToClient(target, &client);
    const LPARAM at = MAKELPARAM(client.x, client.y);
    ::PostMessageW(target, WM_MOUSEMOVE, 0, at);
    ::PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageW(target, WM_LBUTTONUP, 0, at);
}

// Taps the middle of the element with id `id` on the dialog's page, once its
// place has stopped moving (a window just shown may still be placed); false
// when the program did not say where the element is.
bool Tap(const ProgramRun& run, HWND dialog, const wchar_t* id) {
    POINT point = {};
    POINT seen = {-1, -1};
    bool settled = WaitUntil([&] {
        RECT box = {};
        if (!run.ElementBounds(dialog, id, &box, kStepMs)) return false;
        point = POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
        const bool still = point.x == seen.x && point.y == seen.y;
        seen = point;
        return still && ::IsWindowVisible(dialog) && !::IsIconic(dialog);
    }, kStepMs, 200);
    if (!settled) return false;
    TapAt(dialog, point);
    return true;
}

// The window that has the keyboard focus on the dialog's thread, when it is
// a text field of the dialog; else null.
HWND FocusedTextField(HWND dialog) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &info) || !info.hwndFocus) return nullptr;
    wchar_t name[32] = {};
    ::GetClassNameW(info.hwndFocus, name, 32);
    return ::IsChild(dialog, info.hwndFocus) && _wcsicmp(name, L"Edit") == 0 ? info.hwndFocus : nullptr;
}

// Who has the focus and the front, for a failure's message: the focus and the
// active window of the dialog's thread, and the foreground window with its
// process (another program's window there takes the focus from the dialog).
std::string DescribeFocus(HWND dialog) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    ::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &info);
    auto name = [](HWND window) {
        if (!window) return std::string("none");
        wchar_t text[64] = {};
        ::GetClassNameW(window, text, 64);
        std::string narrow;
        for (const wchar_t* c = text; *c; ++c) narrow += static_cast<char>(*c < 128 ? *c : '?');
        std::ostringstream out;
        out << window << " (" << narrow << ")";
        return out.str();
    };
    const HWND foreground = ::GetForegroundWindow();
    DWORD foregroundProcess = 0, dialogProcess = 0;
    ::GetWindowThreadProcessId(foreground, &foregroundProcess);
    ::GetWindowThreadProcessId(dialog, &dialogProcess);
    std::ostringstream out;
    out << "focus " << name(info.hwndFocus) << ", active " << name(info.hwndActive) << ", capture "
        << name(info.hwndCapture) << "; foreground " << name(foreground) << " of "
        << (foregroundProcess == dialogProcess ? "the program" : "process " + std::to_string(foregroundProcess))
        << "\n";
    return out.str();
}

// Types `text` into `field` as the keyboard brings it to the focused window
// once translated: one character message per key. (Key-down messages posted
// too would be translated again by the program's loop, from a keyboard state
// the test cannot set.)
void Type(HWND field, const wchar_t* text) {
    for (const wchar_t* c = text; *c; ++c) ::PostMessageW(field, WM_CHAR, *c, 1);
}

// The sample web application of the run command (sample/server.py), a Unix
// program started through Wine, on a free loopback port, answering at once.
// Wine gives no process to wait on for a Unix program: it ends by itself
// after its lifetime. Its port file and log lie in this process's temporary
// folder, named after the process.
class SampleServer {
public:
    SampleServer() {
        wchar_t folder[MAX_PATH] = {};
        if (!::GetTempPathW(MAX_PATH, folder)) return;
        const std::wstring stem = std::wstring(folder) + L"velmora-sample-" + std::to_wstring(::GetCurrentProcessId());
        m_portFile = stem + L".port";
        m_log = stem + L".log";
        ::DeleteFileW(m_portFile.c_str());
        ::DeleteFileW(m_log.c_str());
        const std::wstring python = DosPathOf(VELMORA_TLS_PYTHON);
        if (python.empty()) return;
        // Wine hands a Unix program its arguments as they are: Unix paths.
        std::wstring command = L"\"" + python + L"\" \"" + Wide(VELMORA_SAMPLE_SERVER) + L"\" --port-file \"" +
                               UnixPathOf(m_portFile) + L"\" --log \"" + UnixPathOf(m_log) +
                               L"\" --start-delay 0 --lifetime " + std::to_wstring(kServerLifetimeMs / 1000);
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        if (!::CreateProcessW(python.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                              &process))
            return;
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        WaitUntil([&] { return (m_port = std::stoi("0" + Read(m_portFile))) != 0; }, kStepMs, 100);
    }
    ~SampleServer() {
        ::DeleteFileW(m_portFile.c_str());
        ::DeleteFileW(m_log.c_str());
    }
    SampleServer(const SampleServer&) = delete;
    SampleServer& operator=(const SampleServer&) = delete;

    bool Started() const { return m_port != 0; }
    std::wstring Url(const wchar_t* path) const { return L"http://127.0.0.1:" + std::to_wstring(m_port) + path; }
    // The server's log so far: a line per request, "posted <body>" per form.
    std::string Log() const { return Read(m_log); }
    size_t CountLines(const std::string& text) const {
        std::istringstream lines(Log());
        size_t n = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

private:
    static std::string Read(const std::wstring& path) {
        std::ifstream file(path.c_str(), std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static std::wstring Wide(const char* text) {
        std::wstring wide;
        for (; *text; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
        return wide;
    }
    // Wine's own conversions between Unix and Windows paths (its kernel32).
    static std::wstring DosPathOf(const char* unixPath) {
        typedef WCHAR*(CDECL * Convert)(LPCSTR);
        const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
        WCHAR* converted = convert ? convert(unixPath) : nullptr;
        if (!converted) return std::wstring();
        std::wstring path = converted;
        ::HeapFree(::GetProcessHeap(), 0, converted);
        return path;
    }
    static std::wstring UnixPathOf(const std::wstring& dosPath) {
        typedef char*(CDECL * Convert)(LPCWSTR);
        const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
        char* converted = convert ? convert(dosPath.c_str()) : nullptr;
        if (!converted) return std::wstring();
        std::wstring path = Wide(converted);
        ::HeapFree(::GetProcessHeap(), 0, converted);
        return path;
    }

    std::wstring m_portFile;
    std::wstring m_log;
    int m_port = 0;
};

TEST(E2EInput, TheCloseElementEndsTheProgramAndTheMinimiseElementMinimisesIt) {
    LoopbackServer server(std::map<std::string, std::string>{{"/start.html", Page("<p>start</p>")}},
                          kServerLifetimeMs);
    ASSERT_TRUE(server.Started());
    ProgramRun run(L"60");
    ASSERT_TRUE(run.Prepared());
    HWND main = StartAndWaitForMainWindow(run, server.Url("/start.html"), L"Main");
    ASSERT_NE(main, nullptr) << Describe(run.Trace());
    ASSERT_TRUE(WaitUntil([&] { return run.Completed(server.Url("/start.html")); }, kStepMs)) << Describe(run.Trace());

    ASSERT_TRUE(Tap(run, main, L"e_minimize_btn")) << Describe(run.Trace());
    EXPECT_TRUE(WaitUntil([&] { return ::IsIconic(main) != FALSE; }, kStepMs)) << "the window is minimised";
    ::ShowWindowAsync(main, SW_RESTORE);
    ASSERT_TRUE(WaitUntil([&] { return !::IsIconic(main); }, kStepMs));
    // The tap waits until the close element's place, asked of the program
    // after the restore, has stopped moving.

    ASSERT_TRUE(Tap(run, main, L"e_close_btn")) << Describe(run.Trace());
    DWORD code = 0xFFFFFFFF;
    ASSERT_TRUE(run.WaitForExit(0, kExitMs, &code)) << "the program did not end\n" << Describe(run.Trace());
    EXPECT_EQ(0u, code);
}

TEST(E2EInput, ALinkLoadsItsPage) {
    LoopbackServer server(
        std::map<std::string, std::string>{
            {"/dir/start.html", Page("<p>Go to the <a id=\"next\" href=\"../next.html?from=start\">next page</a>.</p>")},
            {"/next.html", Page("<p>next</p>")},
        },
        kServerLifetimeMs);
    ASSERT_TRUE(server.Started());
    ProgramRun run(L"60");
    ASSERT_TRUE(run.Prepared());
    HWND main = StartAndWaitForMainWindow(run, server.Url("/dir/start.html"), L"Main");
    ASSERT_NE(main, nullptr) << Describe(run.Trace());
    ASSERT_TRUE(WaitUntil([&] { return run.Completed(server.Url("/dir/start.html")); }, kStepMs));

    ASSERT_TRUE(Tap(run, main, L"next")) << Describe(run.Trace());
    const std::wstring next = server.Url("/next.html?from=start");
    EXPECT_TRUE(WaitUntil([&] { return run.Completed(next); }, kStepMs))
        << Describe(run.Trace()) << Describe(server.Requests());
    EXPECT_EQ(1u, CountRequests(server, "GET", "/next.html?from=start")) << Describe(server.Requests());
    CloseAndExpectCleanExit(run, main);
}

TEST(E2EInputFront, AFormPostsWhatWasTyped) {
    LoopbackServer server(
        std::map<std::string, std::string>{
            {"/form.html", Page("<form method=\"post\" action=\"result.html\"><p>Name <input id=\"who\" name=\"who\">"
                                "</p><p><input id=\"send\" type=\"submit\" name=\"go\" value=\"Send\"></p></form>")},
            {"/result.html", Page("<p>thanks</p>")},
        },
        kServerLifetimeMs);
    ASSERT_TRUE(server.Started());
    ProgramRun run(L"60");
    ASSERT_TRUE(run.Prepared());
    HWND main = StartAndWaitForMainWindow(run, server.Url("/form.html"), L"Main");
    ASSERT_NE(main, nullptr) << Describe(run.Trace());
    ASSERT_TRUE(WaitUntil([&] { return run.Completed(server.Url("/form.html")); }, kStepMs));

    ASSERT_TRUE(Tap(run, main, L"who")) << Describe(run.Trace());
    HWND field = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (field = FocusedTextField(main)) != nullptr; }, kStepMs))
        << "the tapped field takes the keys: " << DescribeFocus(main) << Describe(run.Trace());
    Type(field, L"Ada & Bob");
    ASSERT_TRUE(Tap(run, main, L"send")) << Describe(run.Trace());
    ASSERT_TRUE(WaitUntil([&] { return run.Completed(server.Url("/result.html")); }, kStepMs))
        << "the tapped button submits: " << DescribeFocus(main) << Describe(run.Trace()) << Describe(server.Requests());
    LoopbackRequest posted;
    for (const auto& r : server.Requests())
        if (r.path == "/result.html" && r.verb == "POST" && r.contentType == "application/x-www-form-urlencoded")
            posted = r;
    EXPECT_EQ(posted.body, "who=Ada+%26+Bob&go=Send") << Describe(server.Requests());
    CloseAndExpectCleanExit(run, main);
}

// The run command's sample as a person uses it: its form, the link of its
// answer page and its close element. It starts on the form's page: the first
// page's walk opens further dialogs by timer, and a person who stays there
// would see them come.
TEST(E2EInputFront, APersonUsesTheSample) {
    SampleServer server;
    ASSERT_TRUE(server.Started()) << "sample/server.py did not start";
    ProgramRun run(L"60");
    ASSERT_TRUE(run.Prepared());
    const std::wstring form = server.Url(L"/form.html");
    HWND main = StartAndWaitForMainWindow(run, form, L"Velmora Sample");
    ASSERT_NE(main, nullptr) << Describe(run.Trace()) << server.Log();
    ASSERT_TRUE(WaitUntil([&] { return run.Completed(form); }, kStepMs)) << Describe(run.Trace());

    ASSERT_TRUE(Tap(run, main, L"name")) << Describe(run.Trace());
    HWND field = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (field = FocusedTextField(main)) != nullptr; }, kStepMs))
        << "the tapped field takes the keys: " << DescribeFocus(main) << Describe(run.Trace());
    Type(field, L"Ada <&> Bob");
    ASSERT_TRUE(Tap(run, main, L"send")) << Describe(run.Trace());
    ASSERT_TRUE(WaitUntil([&] { return run.Completed(server.Url(L"/answer.html")); }, kStepMs))
        << "the tapped button submits: " << DescribeFocus(main) << Describe(run.Trace()) << server.Log();
    EXPECT_EQ(1u, server.CountLines("posted name=Ada+%3C%26%3E+Bob")) << server.Log();

    // The answer's link back to the form: its page again, then the close
    // element there.
    const size_t formLoads = server.CountLines("done GET /form.html");
    ASSERT_TRUE(Tap(run, main, L"again")) << Describe(run.Trace());
    ASSERT_TRUE(WaitUntil([&] { return server.CountLines("done GET /form.html") > formLoads; }, kStepMs))
        << server.Log();
    RECT box = {};
    ASSERT_TRUE(WaitUntil([&] { return run.ElementBounds(main, L"home", &box, kStepMs); }, kStepMs))
        << Describe(run.Trace());
    ASSERT_TRUE(Tap(run, main, L"e_close_btn")) << Describe(run.Trace());
    DWORD code = 0xFFFFFFFF;
    ASSERT_TRUE(run.WaitForExit(0, kExitMs, &code)) << "the program did not end\n" << Describe(run.Trace());
    EXPECT_EQ(0u, code);
}

}  // namespace
