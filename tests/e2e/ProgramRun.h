// The end-to-end harness: a deliverable run in its own processes and watched
// from outside.
//
// Each ProgramRun lays out a private copy of one program in a fresh folder:
// the tests' build of it (the deliverable's code with the tests' agent,
// agent/TestAgent.cpp) under the deliverable's file name, beside the tests'
// copy of that build's htmlview.dll (the shipped code with the test exports
// the agent uses) and the deliverable's own aygshell.dll. Runs never share a
// satellite resource library or a single-instance mutex with another run or
// with the deliverables. The program is pointed at a page through its own
// configuration: a satellite resource library beside it (the template built
// with the tests, its strings 132 and 133 written here). The agent writes
// message boxes (answered at once) and navigations to a trace file of the
// run.
//
// The destructor ends every process the run started that is still running
// and removes the folder: no path of a test leaves a program behind.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace e2e {

// A top-level window as seen from outside.
struct TopWindow {
    HWND hwnd = nullptr;
    std::wstring title;
    std::wstring className;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect = {};
    RECT client = {};  // client area, in screen coordinates
    HWND owner = nullptr;
    bool visible = false;
    bool dialog = false;  // class "#32770"
};

// One line of the trace: its kind ("box", "nav", "agent") and its fields.
struct TraceLine {
    std::wstring kind;
    std::vector<std::wstring> fields;
};

// The folder of a build's deliverables (bin/Velmora<build>/, with a
// trailing backslash), and the tests' copy of that build's program (with
// the agent), which a run lays out under the deliverable's name.
std::wstring DeliverableFolder(const std::wstring& build);
std::wstring AgentProgramPath(const std::wstring& build);

// Polls `done` every `intervalMs` until it holds or `timeoutMs` has passed.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs, DWORD intervalMs = 20);

class ProgramRun {
public:
    // `build`: "60", "50s" or "40s".
    explicit ProgramRun(const std::wstring& build = L"60");
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // The copy was laid out (the deliverable and its DLLs exist).
    bool Prepared() const { return m_prepared; }
    const std::wstring& Build() const { return m_build; }
    std::wstring ProgramPath() const;

    // Writes the satellite resource library ("<program>LOC.dll"): the
    // template's built-in pages with the given strings; a null string leaves
    // that entry out. S_OK or the failing call's HRESULT.
    HRESULT WriteSatellite(const wchar_t* startUrl, const wchar_t* title);

    // Starts one more process of the copy (no argument). False when it could
    // not be started.
    bool Start();
    size_t Processes() const { return m_processes.size(); }
    DWORD ProcessId(size_t index = 0) const;
    // Waits for process `index` to end; its exit code in *code.
    bool WaitForExit(size_t index, DWORD timeoutMs, DWORD* code);
    bool Running(size_t index = 0) const;

    // The top-level windows of process `index`, in the system's order.
    std::vector<TopWindow> Windows(size_t index = 0) const;
    // Its visible dialogs: the unowned ones (the splash) and the owned ones
    // (host dialogs, owned by the hidden owner window).
    std::vector<TopWindow> Splashes(size_t index = 0) const;
    std::vector<TopWindow> HostDialogs(size_t index = 0) const;

    // The trace so far.
    std::vector<TraceLine> Trace() const;
    std::vector<TraceLine> TraceOf(const wchar_t* kind) const;
    // True once a document-complete notification for `address` was traced
    // (compared without regard to case).
    bool Completed(const std::wstring& address) const;
    // The program's built-in page `name` as its resource address in this run.
    std::wstring ResourceAddress(const wchar_t* name) const;

    // Requests to the program's test agent, posted to a host dialog: follow a
    // link to `address`, or tap the element with id `elementId`.
    bool Navigate(HWND dialog, const std::wstring& address) const;
    bool Click(HWND dialog, const std::wstring& elementId) const;
    // Asks the agent where the element with id `elementId` of the dialog's
    // page is on the screen, and waits (at most `timeoutMs`) for the answer:
    // false when none came or the element takes no room.
    bool ElementBounds(HWND dialog, const std::wstring& elementId, RECT* screenRect, DWORD timeoutMs) const;

    // Ends every process of the run that is still running.
    void KillAll();

private:
    bool Post(HWND dialog, const wchar_t* request, const std::wstring& argument) const;

    std::wstring m_build;
    std::wstring m_folder;
    std::wstring m_program;
    std::wstring m_tracePath;
    bool m_prepared = false;
    std::vector<PROCESS_INFORMATION> m_processes;
};

// The user agent's properties that a build composes on its device.
std::string ExpectedUserAgentProperties(const std::wstring& build);

// The text between the first "(" and the first ")" of a user agent, or empty.
std::string FirstComment(const std::string& userAgent);

}  // namespace e2e
