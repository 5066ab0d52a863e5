// What the end-to-end tests share around a ProgramRun: the pages they serve,
// the waits for a program's windows, and the texts that explain a failure.
#pragma once

// The server first: it brings winsock2.h, which must precede windows.h.
#include "LoopbackServer.h"

#include "ProgramRun.h"

#include <string>
#include <vector>

namespace e2e {

// Bounds of every wait: Wine's start-up and a loaded machine take seconds.
constexpr DWORD kStartMs = 60000;
constexpr DWORD kStepMs = 30000;
constexpr DWORD kExitMs = 30000;
constexpr DWORD kServerLifetimeMs = 240000;

// The elements of the title block that the default settings bind.
enum class TitleBlock {
    kCloseAndMinimize,  // #e_window_title with #e_minimize_btn and #e_close_btn
    kCloseOnly,         // #e_window_title with #e_close_btn
};

// A page with a title block; `script`, when given, runs in the head after
// `head`.
std::string Page(const std::string& body, const std::string& script = std::string(),
                 const std::string& head = std::string(), TitleBlock block = TitleBlock::kCloseAndMinimize);

// A settings block for a page's head with the given attributes.
std::string SettingsBlock(const std::string& attributes);

// A script that, once the page has settled, opens `address` in a nested host
// dialog captioned `caption` through window.tulo.host.run, when and only when
// the page has window.tulo.
std::string RunLater(const std::wstring& address, const std::string& caption, DWORD delayMs = 300);

// A route that answers with a redirect to `to`.
LoopbackRoute Redirect(const std::wstring& to);

// What a server saw.
size_t CountRequests(LoopbackServer& server, const char* verb, const std::string& path);
bool Requested(LoopbackServer& server, const std::string& path);
// Every request the server took, its request line and headers, for a failure
// message.
std::string DescribeRequests(LoopbackServer& server);

// The visible host dialog with `title` of process `process`: its handle, or
// null; or the whole window, false when there is none.
HWND HostDialogTitled(const ProgramRun& run, const std::wstring& title, size_t process = 0);
bool FindHostDialog(const ProgramRun& run, const std::wstring& title, TopWindow& found, size_t process = 0);

// Starts the run on `startUrl` with `title` and waits for its main window,
// shown once the splash has gone; the main window, or null.
HWND StartAndWaitForMainWindow(ProgramRun& run, const std::wstring& startUrl, const wchar_t* title,
                               DWORD timeoutMs = kStartMs);

// Waits for the host dialog captioned `caption`, taps its close element and
// waits until it has gone; false when it never showed or did not close.
bool CloseNestedDialog(ProgramRun& run, const std::wstring& caption);

// Closes the main window and expects the program to end with exit code 0.
void CloseAndExpectCleanExit(ProgramRun& run, HWND main);

// The properties must stand right before the first ")" of the agent, after a
// semicolon and a blank: "...; <properties>)".
void ExpectAgentCarriesProperties(const std::string& agent, const std::string& properties, const std::string& where);

// Lines of text for a failure's message.
std::string Describe(const std::vector<TraceLine>& lines);
std::string Describe(const std::vector<LoopbackRequest>& requests);

}  // namespace e2e
