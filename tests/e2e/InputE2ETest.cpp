// End to end: a person's taps and typing on the pages of the real Velmora60
// under Wine, against a loopback server. The input is real: the system's
// synthesised mouse and keyboard input at the element's place on the screen,
// which the test learns from the program's agent.
// The server first (through the support): it brings winsock2.h, which must
// precede windows.h.
#include "E2ESupport.h"

#include "TestSupport.h"

#include <map>
#include <string>

namespace {

using namespace e2e;

// A left-button tap at a screen point: move there, press, release.
void TapAt(POINT point) {
    const int width = ::GetSystemMetrics(SM_CXSCREEN), height = ::GetSystemMetrics(SM_CYSCREEN);
    INPUT input[3] = {};
    for (INPUT& i : input) {
        i.type = INPUT_MOUSE;
        i.mi.dx = static_cast<LONG>((point.x * 65535LL + width / 2) / (width > 1 ? width - 1 : 1));
        i.mi.dy = static_cast<LONG>((point.y * 65535LL + height / 2) / (height > 1 ? height - 1 : 1));
        i.mi.dwFlags = MOUSEEVENTF_ABSOLUTE;
    }
    input[0].mi.dwFlags |= MOUSEEVENTF_MOVE;
    input[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    input[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    for (INPUT& i : input) {
        ::SendInput(1, &i, sizeof(INPUT));
        ::Sleep(30);
    }
}

// Taps the middle of the element with id `id` on the dialog's page, once
// the dialog is what lies at that point of the screen and has stopped
// moving (a window just shown may still be placed, or lie under the splash
// that is going); false when the program did not say where the element is
// or the point never showed the dialog.
bool Tap(const ProgramRun& run, HWND dialog, const wchar_t* id) {
    POINT point = {};
    POINT seen = {-1, -1};
    bool settled = WaitUntil([&] {
        RECT box = {};
        if (!run.ElementBounds(dialog, id, &box, kStepMs)) return false;
        point = POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
        const HWND under = ::WindowFromPoint(point);
        const bool shows = under && (under == dialog || ::IsChild(dialog, under));
        const bool still = point.x == seen.x && point.y == seen.y;
        seen = point;
        return shows && still;
    }, kStepMs, 200);
    if (!settled) return false;
    TapAt(point);
    return true;
}

// True once the keyboard focus of the dialog's thread is in a text field of
// the dialog.
bool TextFieldFocused(HWND dialog) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(dialog, nullptr), &info) || !info.hwndFocus) return false;
    wchar_t name[32] = {};
    ::GetClassNameW(info.hwndFocus, name, 32);
    return ::IsChild(dialog, info.hwndFocus) && _wcsicmp(name, L"Edit") == 0;
}

// Types `text` on the keyboard, one key press per character.
void Type(const wchar_t* text) {
    for (const wchar_t* c = text; *c; ++c) {
        INPUT key[2] = {};
        key[0].type = key[1].type = INPUT_KEYBOARD;
        key[0].ki.wScan = key[1].ki.wScan = *c;
        key[0].ki.dwFlags = KEYEVENTF_UNICODE;
        key[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
        ::SendInput(2, key, sizeof(INPUT));
        ::Sleep(20);
    }
}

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
    ::Sleep(300);  // the restored window is drawn and takes input again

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

TEST(E2EInput, AFormPostsWhatWasTyped) {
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
    ASSERT_TRUE(WaitUntil([&] { return TextFieldFocused(main); }, kStepMs)) << "the tapped field takes the keys";
    Type(L"Ada & Bob");
    ::Sleep(200);
    ASSERT_TRUE(Tap(run, main, L"send")) << Describe(run.Trace());
    ASSERT_TRUE(WaitUntil([&] { return run.Completed(server.Url("/result.html")); }, kStepMs))
        << Describe(run.Trace()) << Describe(server.Requests());
    LoopbackRequest posted;
    for (const auto& r : server.Requests())
        if (r.path == "/result.html" && r.verb == "POST" && r.contentType == "application/x-www-form-urlencoded")
            posted = r;
    EXPECT_EQ(posted.body, "who=Ada+%26+Bob&go=Send") << Describe(server.Requests());
    CloseAndExpectCleanExit(run, main);
}

}  // namespace
