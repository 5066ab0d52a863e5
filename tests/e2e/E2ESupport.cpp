/*
 * Helpers shared by the end-to-end tests. They build pages in the host's form, a title block
 * carrying the close span and optionally a minimize span, plus settings blocks, delayed-run
 * scripts and redirect routes. They also query the loopback server's recorded requests and find a
 * run's host dialogs by exact title. StartAndWaitForMainWindow prepares and starts a ProgramRun
 * and waits for its main window; CloseAndExpectCleanExit ends that run. The Describe overloads
 * turn traces and requests into text for failure messages.
 */
#include "E2ESupport.h"

#include <iostream>

#include "TestSupport.h"

namespace e2e {

using testing_support::Narrow;

// Head content goes in before the inline script, and an empty script adds no script element. The
// body always opens with the e_window_title block, whose e_close_btn span is what
// CloseNestedDialog clicks.
std::string Page(const std::string& body, const std::string& script, const std::string& head, TitleBlock block) {
    std::string page = "<html><head><title>page</title>" + head;
    if (!script.empty()) page += "<script type=\"text/javascript\">" + script + "</script>";
    page += "</head><body><div id=\"e_window_title\">";
    if (block == TitleBlock::kCloseAndMinimize) page += "<span id=\"e_minimize_btn\">_</span>";
    return page + "<span id=\"e_close_btn\">X</span></div>" + body + "</body></html>";
}

std::string SettingsBlock(const std::string& attributes) {
    // The attributes are inserted verbatim, without escaping, inside a comment in a style element.
    return "<style><!--<ui:window xmlns:ui=\"urn:schemas-tulokit-mixed1.0\" " + attributes + "/>--></style>";
}

std::string RunLater(const std::wstring& address, const std::string& caption, DWORD delayMs) {
    // The address and caption are placed inside single-quoted script strings as they are, so they
    // must hold no single quote or backslash. On a page without window.tulo.host the timer fires
    // and does nothing.
    return "function velmoraRunLater(){ if (typeof window.tulo != 'undefined' && window.tulo && window.tulo.host)"
           " window.tulo.host.run('" + Narrow(address) + "', '" + caption + "'); }"
           " setTimeout('velmoraRunLater()', " + std::to_string(delayMs) + ");";
}

LoopbackRoute Redirect(const std::wstring& to) {
    LoopbackRoute route;
    // A 302 whose only header is Location; no body is set.
    route.status = 302;
    route.headers.push_back("Location: " + Narrow(to));
    return route;
}

size_t CountRequests(LoopbackServer& server, const char* verb, const std::string& path) {
    size_t n = 0;
    // A request counts only when both the verb and the path match exactly; Requested below ignores
    // the verb.
    for (const auto& r : server.Requests())
        if (r.verb == verb && r.path == path) ++n;
    return n;
}

std::string DescribeRequests(LoopbackServer& server) {
    std::string text;
    for (const auto& r : server.Requests()) text += r.head + "\n";
    return text;
}

bool Requested(LoopbackServer& server, const std::string& path) {
    for (const auto& r : server.Requests())
        if (r.path == path) return true;
    return false;
}

// The first dialog with exactly this title wins; when none matches, `found` is left untouched and
// the result is false.
bool FindHostDialog(const ProgramRun& run, const std::wstring& title, TopWindow& found, size_t process) {
    for (const auto& w : run.HostDialogs(process))
        if (w.title == title) {
            found = w;
            return true;
        }
    return false;
}

HWND HostDialogTitled(const ProgramRun& run, const std::wstring& title, size_t process) {
    TopWindow found;
    return FindHostDialog(run, title, found, process) ? found.hwnd : nullptr;
}

HWND StartAndWaitForMainWindow(ProgramRun& run, const std::wstring& startUrl, const wchar_t* title, DWORD timeoutMs) {
    // Each early failure prints a NOTE and returns null, so the caller's own EXPECT reports the
    // failure with its trace.
    if (!run.Prepared()) {
        std::cout << "[   NOTE   ] the program's folder was not prepared" << std::endl;
        return nullptr;
    }
    const HRESULT written = run.WriteSatellite(startUrl.c_str(), title);
    if (FAILED(written)) {
        std::cout << "[   NOTE   ] the satellite was not written: 0x" << std::hex << written << std::dec << std::endl;
        return nullptr;
    }
    if (!run.Start()) {
        std::cout << "[   NOTE   ] the program did not start: error " << ::GetLastError() << std::endl;
        return nullptr;
    }
    // The splash closes when the main window really shows (its first page
    // complete); a main window seen while the splash is up is not shown yet.
    HWND main = nullptr;
    // The wait also ends as soon as the program stops running, so a crash during start does not
    // use up the whole timeout.
    WaitUntil([&] {
        main = HostDialogTitled(run, title);
        return (main != nullptr && run.Splashes().empty()) || !run.Running();
    }, timeoutMs);
    // Checked again because WaitUntil may have ended on a timeout or on the program's exit rather
    // than on a shown main window.
    if (main && run.Splashes().empty()) return main;
    // The caller's failure message has the trace; what it cannot tell is
    // whether the program was still starting or had ended, and how.
    DWORD code = 0;
    // With a zero timeout, WaitForExit only reads the exit code of a process that has already
    // ended.
    if (!run.Running() && run.WaitForExit(0, 0, &code))
        std::cout << "[   NOTE   ] the program ended with exit code " << code << " (0x" << std::hex << code << std::dec
                  << ") before its main window showed" << std::endl;
    else
        std::cout << "[   NOTE   ] the program was still running after " << timeoutMs
                  << " ms without its main window (splash " << (run.Splashes().empty() ? "gone" : "still up")
                  << ", main window " << (main ? "there but not shown" : "not there") << ")" << std::endl;
    return nullptr;
}

bool CloseNestedDialog(ProgramRun& run, const std::wstring& caption) {
    HWND nested = nullptr;
    // Each step is bounded by kStepMs; the result is false if the dialog never appears, the click
    // fails, or the window outlives the wait.
    if (!WaitUntil([&] { return (nested = HostDialogTitled(run, caption)) != nullptr; }, kStepMs)) return false;
    if (!run.Click(nested, L"e_close_btn")) return false;
    return WaitUntil([&] { return !::IsWindow(nested); }, kStepMs);
}

void CloseAndExpectCleanExit(ProgramRun& run, HWND main) {
    // Posted rather than sent, so a program that hangs while closing cannot block the test. The
    // exit code starts nonzero, so a wait that sets nothing fails the check.
    ASSERT_TRUE(::PostMessageW(main, WM_CLOSE, 0, 0));
    DWORD code = 0xFFFFFFFF;
    ASSERT_TRUE(run.WaitForExit(0, kExitMs, &code)) << "the program did not end after WM_CLOSE";
    EXPECT_EQ(0u, code);
}

void ExpectAgentCarriesProperties(const std::string& agent, const std::string& properties, const std::string& where) {
    // The properties must end immediately before the first ')'. For example, the agent "A/1 (x; y;
    // P) B" with properties "P" puts "; P" at index 9 (the ')' at 13, minus 4). The ASSERT_GE
    // check keeps substr from starting before index 0.
    const size_t close = agent.find(')');
    ASSERT_NE(std::string::npos, close) << where << ": " << agent;
    const std::string inserted = "; " + properties;
    ASSERT_GE(close, inserted.size()) << where << ": " << agent;
    EXPECT_EQ(inserted, agent.substr(close - inserted.size(), inserted.size())) << where << ": " << agent;
}

std::string Describe(const std::vector<TraceLine>& lines) {
    std::string text;
    for (const auto& line : lines) {
        // One line per trace entry: its kind, then each field after " | ".
        text += Narrow(line.kind);
        for (const auto& f : line.fields) text += " | " + Narrow(f);
        text += "\n";
    }
    return text;
}

std::string Describe(const std::vector<LoopbackRequest>& requests) {
    std::string text;
    // One line per request: verb, path, and the user agent in brackets.
    for (const auto& r : requests) text += r.verb + " " + r.path + " [" + r.userAgent + "]\n";
    return text;
}

}  // namespace e2e
