/*
 * Gives each test run of the program a temporary folder of its own and drives that program from
 * outside. The constructor copies the agent build of the program, the test copy of htmlview.dll
 * and aygshell.dll into the folder under the deliverables' names. WriteSatellite optionally adds a
 * satellite whose string block holds a start address and a title, and the tests call it before
 * Start. Start launches the program with the trace file's path in its environment. Every later
 * query reads that tab-separated trace or enumerates the process's top-level windows. Requests to
 * the agent go out as registered window messages carrying a global atom, and their answers come
 * back as new trace lines.
 */
#include "ProgramRun.h"

#include <cstdio>
#include <memory>

#include "AgentProtocol.h"
#include "HtmlViewExports.h"

namespace e2e {

namespace {

using e2e_agent::kBoundsRequest;
using e2e_agent::kClickRequest;
using e2e_agent::kNavigateRequest;
using e2e_agent::kTraceVariable;

// Copied, not edited in place: WriteSatellite rewrites the copy's string block, so each run
// changes only its own satellite.
constexpr wchar_t kSatelliteTemplate[] = L"e2e_satellite.dll";
// String-table block of the entries 128 to 143, which holds 132 and 133.
constexpr WORD kStringBlock = 132 / 16 + 1;
constexpr WORD kStringLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

std::wstring ModuleFolder() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    // Keeps the trailing separator, so "C:\t\run.exe" gives "C:\t\"; with no separator at all,
    // npos + 1 wraps to 0 and the folder is empty.
    folder.resize(folder.find_last_of(L"\\/") + 1);
    return folder;
}

bool CopyInto(const std::wstring& from, const std::wstring& to) {
    return ::CopyFileW(from.c_str(), to.c_str(), FALSE) != FALSE;
}

// Removes a file, retrying while a process that just ended still holds it.
void RemoveFile(const std::wstring& path) {
    // Up to 50 tries 100 ms apart, about five seconds; a file already gone counts as removed, and
    // after the last try it gives up silently.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (::DeleteFileW(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND) return;
        ::Sleep(100);
    }
}

// Reverses the trace's escaping: a backslash before t, r or n gives tab, CR or LF, and before any
// other character gives that character, so two backslashes give one; a lone final backslash is
// kept.
std::wstring Unescape(const std::wstring& field) {
    std::wstring out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != L'\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const wchar_t next = field[++i];
        out += next == L't' ? L'\t' : next == L'r' ? L'\r' : next == L'n' ? L'\n' : next;
    }
    return out;
}

// Ordinal comparison with case ignored, so no locale rule makes two different addresses compare
// equal.
bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                  TRUE) == CSTR_EQUAL;
}

bool EndsWithNoCase(const std::wstring& text, const std::wstring& tail) {
    // The length check comes first so that substr is never asked for a start before the text.
    return text.size() >= tail.size() && EqualNoCase(text.substr(text.size() - tail.size()), tail);
}

// Carries the process id and the output list through EnumWindows' single LPARAM.
struct WindowSearch {
    DWORD process;
    std::vector<TopWindow>* windows;
};

// Always returns TRUE, so enumeration visits every top-level window; windows of other processes
// are skipped.
BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD process = 0;
    ::GetWindowThreadProcessId(hwnd, &process);
    if (process != search->process) return TRUE;
    TopWindow window;
    window.hwnd = hwnd;
    wchar_t text[512] = {};
    ::GetWindowTextW(hwnd, text, 512);
    window.title = text;
    wchar_t className[256] = {};
    ::GetClassNameW(hwnd, className, 256);
    window.className = className;
    window.style = static_cast<DWORD>(::GetWindowLongW(hwnd, GWL_STYLE));
    window.exStyle = static_cast<DWORD>(::GetWindowLongW(hwnd, GWL_EXSTYLE));
    ::GetWindowRect(hwnd, &window.rect);
    ::GetClientRect(hwnd, &window.client);
    ::MapWindowPoints(hwnd, nullptr, reinterpret_cast<POINT*>(&window.client), 2);
    window.owner = ::GetWindow(hwnd, GW_OWNER);
    window.visible = ::IsWindowVisible(hwnd) != FALSE;
    // "#32770" is the system dialog class; Splashes and HostDialogs split these dialogs by whether
    // they have an owner.
    window.dialog = window.className == L"#32770";
    search->windows->push_back(window);
    return TRUE;
}

}  // namespace

std::wstring DeliverableFolder(const std::wstring& build) { return ModuleFolder() + L"..\\Velmora" + build + L"\\"; }

std::wstring AgentProgramPath(const std::wstring& build) {
    std::wstring folder = ModuleFolder();
    // Each byte of the build-time path is widened as it is, and forward slashes become
    // backslashes.
    for (const char* c = VELMORA_E2E_PROGRAM_DIR; *c; ++c) folder += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    return folder + L"\\Velmora" + build + L"_e2e.exe";
}

// done is checked before the deadline, so even a zero timeout evaluates it once; the wait can
// overrun by one interval plus done's own time.
bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs, DWORD intervalMs) {
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (done()) return true;
        if (::GetTickCount64() >= deadline) return false;
        ::Sleep(intervalMs);
    }
}

ProgramRun::ProgramRun(const std::wstring& build) : m_build(build) {
    // Shared by every run in this process and raised atomically, so two runs never propose the
    // same folder name.
    static LONG counter = 0;
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // A folder of its own, made new: Wine gives a process id again soon after
    // its process ended, and a test program before this one may have left
    // its folder behind, with a program of its own that was slow to die.
    bool made = false;
    for (int attempt = 0; attempt < 100 && !made; ++attempt) {
        wchar_t name[96];
        wsprintfW(name, L"velmora-e2e-%lu-%ld-%s", ::GetCurrentProcessId(), ::InterlockedIncrement(&counter),
                  build.c_str());
        m_folder = std::wstring(temp) + name + L"\\";
        made = ::CreateDirectoryW(m_folder.c_str(), nullptr) != FALSE;
        // Any failure other than an existing name stops the constructor before any copy is made,
        // and after 100 taken names it also stops.
        if (!made && ::GetLastError() != ERROR_ALREADY_EXISTS) return;
    }
    if (!made) return;
    // The tests' copies of the program and of the control (the agent uses its
    // test exports) take the deliverables' file names: what
    // depends on the module's path (the satellite's name, the single-instance
    // search, res:// addresses) is as for the deliverable.
    m_program = m_folder + L"Velmora" + build + L".exe";
    m_tracePath = m_folder + L"trace.txt";
    const std::wstring source = DeliverableFolder(build);
    // The && chain stops at the first failed copy, and the later files are then never copied.
    m_prepared = CopyInto(AgentProgramPath(build), m_program) &&
                 CopyInto(testing_support::HtmlViewTestCopyFolder(build) + L"htmlview.dll", m_folder + L"htmlview.dll") &&
                 CopyInto(source + L"aygshell.dll", m_folder + L"aygshell.dll");
}

ProgramRun::~ProgramRun() {
    // The processes are ended first, since a running program keeps its files open and they could
    // not be deleted.
    KillAll();
    for (const wchar_t* file : {L"trace.txt", L"htmlview.dll", L"aygshell.dll"}) RemoveFile(m_folder + file);
    RemoveFile(m_program);
    RemoveFile(m_folder + L"Velmora" + m_build + L"LOC.dll");
    ::RemoveDirectoryW(m_folder.c_str());
}

std::wstring ProgramRun::ProgramPath() const { return m_program; }

// Sixteen entries follow, each a WORD count and then its characters; only ids 132 and 133 carry
// text, and the rest are zero counts. For example, the title "Main" becomes the count 5 followed
// by 'M','a','i','n',0.
HRESULT ProgramRun::WriteSatellite(const wchar_t* startUrl, const wchar_t* title) {
    const std::wstring satellite = m_folder + L"Velmora" + m_build + L"LOC.dll";
    if (!CopyInto(ModuleFolder() + kSatelliteTemplate, satellite)) return HRESULT_FROM_WIN32(::GetLastError());
    // The block: sixteen counted entries; each written entry carries its
    // terminating zero inside its count, as the program's own table does.
    std::vector<WORD> block;
    for (UINT id = (kStringBlock - 1) * 16; id < kStringBlock * 16u; ++id) {
        const wchar_t* text = id == 132 ? startUrl : id == 133 ? title : nullptr;
        if (!text) {
            block.push_back(0);
            continue;
        }
        const size_t length = wcslen(text) + 1;
        block.push_back(static_cast<WORD>(length));
        block.insert(block.end(), text, text + length);
    }
    HANDLE update = ::BeginUpdateResourceW(satellite.c_str(), FALSE);
    if (!update) return HRESULT_FROM_WIN32(::GetLastError());
    if (!::UpdateResourceW(update, RT_STRING, MAKEINTRESOURCEW(kStringBlock), kStringLanguage, block.data(),
                           static_cast<DWORD>(block.size() * sizeof(WORD)))) {
        const DWORD error = ::GetLastError();
        ::EndUpdateResourceW(update, TRUE);
        return HRESULT_FROM_WIN32(error);
    }
    if (!::EndUpdateResourceW(update, FALSE)) return HRESULT_FROM_WIN32(::GetLastError());
    return S_OK;
}

bool ProgramRun::Start() {
    if (!m_prepared) return false;
    // The child inherits the variable; the test process itself never reads it.
    ::SetEnvironmentVariableW(kTraceVariable, m_tracePath.c_str());
    std::wstring commandLine = L"\"" + m_program + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    const BOOL started = ::CreateProcessW(m_program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                          m_folder.c_str(), &startup, &process);
    // Read before SetEnvironmentVariableW, which may change the last error.
    const DWORD error = started ? ERROR_SUCCESS : ::GetLastError();
    ::SetEnvironmentVariableW(kTraceVariable, nullptr);
    if (!started) {
        // Rare and not understood yet (seen once in a loaded run and once
        // alone): the failing test then says why the system refused.
        std::fwprintf(stderr, L"ProgramRun: CreateProcess of %ls failed with error %lu\n", m_program.c_str(),
                      static_cast<unsigned long>(error));
        ::SetLastError(error);
        return false;
    }
    ::CloseHandle(process.hThread);
    // Only the process handle is kept; indexes follow the order of Start calls, so 0 is the first
    // start.
    process.hThread = nullptr;
    m_processes.push_back(process);
    return true;
}

DWORD ProgramRun::ProcessId(size_t index) const {
    return index < m_processes.size() ? m_processes[index].dwProcessId : 0;
}

// Returns false for an unknown index or on timeout; a zero timeout only asks whether the process
// has already ended.
bool ProgramRun::WaitForExit(size_t index, DWORD timeoutMs, DWORD* code) {
    if (index >= m_processes.size()) return false;
    if (::WaitForSingleObject(m_processes[index].hProcess, timeoutMs) != WAIT_OBJECT_0) return false;
    DWORD exitCode = 0;
    ::GetExitCodeProcess(m_processes[index].hProcess, &exitCode);
    if (code) *code = exitCode;
    return true;
}

bool ProgramRun::Running(size_t index) const {
    return index < m_processes.size() && ::WaitForSingleObject(m_processes[index].hProcess, 0) == WAIT_TIMEOUT;
}

// Terminates only processes still running, waits up to ten seconds for each, and nulls the handle
// so that a second call skips it.
void ProgramRun::KillAll() {
    for (auto& process : m_processes) {
        if (!process.hProcess) continue;
        if (::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process.hProcess, 0xDEAD);
            ::WaitForSingleObject(process.hProcess, 10000);
        }
        ::CloseHandle(process.hProcess);
        process.hProcess = nullptr;
    }
}

std::vector<TopWindow> ProgramRun::Windows(size_t index) const {
    std::vector<TopWindow> windows;
    const DWORD process = ProcessId(index);
    if (!process) return windows;
    WindowSearch search = {process, &windows};
    ::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return windows;
}

// Splashes are visible dialogs without an owner, while host dialogs are visible dialogs that have
// one.
std::vector<TopWindow> ProgramRun::Splashes(size_t index) const {
    std::vector<TopWindow> found;
    for (const auto& w : Windows(index))
        if (w.dialog && w.visible && !w.owner) found.push_back(w);
    return found;
}

std::vector<TopWindow> ProgramRun::HostDialogs(size_t index) const {
    std::vector<TopWindow> found;
    for (const auto& w : Windows(index))
        if (w.dialog && w.visible && w.owner) found.push_back(w);
    return found;
}

std::vector<TraceLine> ProgramRun::Trace() const {
    std::vector<TraceLine> lines;
    // Shared write access lets the running program keep appending while the test reads.
    HANDLE file = ::CreateFileW(m_tracePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return lines;
    std::string bytes;
    char chunk[4096];
    DWORD read = 0;
    while (::ReadFile(file, chunk, sizeof(chunk), &read, nullptr) && read) bytes.append(chunk, read);
    ::CloseHandle(file);
    const int chars = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(chars), L'\0');
    if (chars) ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], chars);
    size_t start = 0;
    // Each complete line splits at tabs: the first part is the kind and the rest are fields. For
    // example, "nav\tcomplete\tx\tA" gives kind "nav" with fields[0] "complete" and fields[2] "A".
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) break;  // a line still being written
        const std::wstring line = text.substr(start, end - start);
        start = end + 1;
        TraceLine entry;
        size_t field = 0;
        for (;;) {
            const size_t tab = line.find(L'\t', field);
            const std::wstring part = Unescape(line.substr(field, tab == std::wstring::npos ? std::wstring::npos : tab - field));
            if (entry.kind.empty() && field == 0) entry.kind = part;
            else entry.fields.push_back(part);
            if (tab == std::wstring::npos) break;
            field = tab + 1;
        }
        lines.push_back(entry);
    }
    return lines;
}

std::vector<TraceLine> ProgramRun::TraceOf(const wchar_t* kind) const {
    std::vector<TraceLine> found;
    for (auto& line : Trace())
        if (line.kind == kind) found.push_back(line);
    return found;
}

// Matches any nav line whose first field is "complete" and whose third field equals the address
// with case ignored; a page completed earlier still counts.
bool ProgramRun::Completed(const std::wstring& address) const {
    for (const auto& line : TraceOf(L"nav"))
        if (line.fields.size() >= 3 && line.fields[0] == L"complete" && EqualNoCase(line.fields[2], address)) return true;
    return false;
}

std::wstring ProgramRun::ResourceAddress(const wchar_t* name) const {
    // res:// addresses name the resource module: the satellite when there is one.
    for (const auto& line : TraceOf(L"nav")) {
        if (line.fields.size() < 3) continue;
        const std::wstring& address = line.fields[2];
        if (address.compare(0, 6, L"res://") == 0 && EndsWithNoCase(address, std::wstring(L"/") + name)) return address;
    }
    return std::wstring();
}

bool ProgramRun::Post(HWND dialog, const wchar_t* request, const std::wstring& argument) const {
    // The argument travels as a global atom in wParam, and the message is registered by name on
    // both sides. If posting fails, the atom is deleted here; otherwise it is left for the
    // receiving side.
    const ATOM atom = ::GlobalAddAtomW(argument.c_str());
    if (!atom) return false;
    if (!::PostMessageW(dialog, ::RegisterWindowMessageW(request), atom, 0)) {
        ::GlobalDeleteAtom(atom);
        return false;
    }
    return true;
}

bool ProgramRun::Navigate(HWND dialog, const std::wstring& address) const {
    return Post(dialog, kNavigateRequest, address);
}

bool ProgramRun::Click(HWND dialog, const std::wstring& elementId) const {
    return Post(dialog, kClickRequest, elementId);
}

// Counts the agent's "bounds" answers, posts the request and waits for that count to grow. It then
// scans every answer, so the last one for this id wins. For example, fields "bounds d r who 10 20
// 110 60" give {10,20,110,60}. The result is true only for a non-empty rectangle.
bool ProgramRun::ElementBounds(HWND dialog, const std::wstring& elementId, RECT* screenRect, DWORD timeoutMs) const {
    *screenRect = {};
    auto answers = [&] {
        size_t count = 0;
        for (const auto& line : TraceOf(L"agent")) count += !line.fields.empty() && line.fields[0] == L"bounds";
        return count;
    };
    const size_t before = answers();
    if (!Post(dialog, kBoundsRequest, elementId)) return false;
    if (!WaitUntil([&] { return answers() > before; }, timeoutMs)) return false;
    for (const auto& line : TraceOf(L"agent")) {
        // bounds <dialog> <result> <id> <left> <top> <right> <bottom>: the newest answer for this id.
        if (line.fields.size() < 8 || line.fields[0] != L"bounds" || line.fields[3] != elementId) continue;
        *screenRect = {_wtol(line.fields[4].c_str()), _wtol(line.fields[5].c_str()), _wtol(line.fields[6].c_str()),
                       _wtol(line.fields[7].c_str())};
    }
    return screenRect->right > screenRect->left && screenRect->bottom > screenRect->top;
}

std::string ExpectedUserAgentProperties(const std::wstring& build) {
    // The devices of the builds: Windows Mobile 6 Professional (5.2 with an
    // AKU of .0.x, reported as 6.0), Windows Mobile 5 Smartphone (5.1),
    // Smartphone 2003 (4.21); the program's file version is 1.1.10.0.
    if (build == L"60") return "Orvi 1.1.10.0; tuloPV 6.0.1236.p";
    if (build == L"50s") return "Orvi 1.1.10.0; tuloPV 5.1.1700.s";
    // Any build other than "60" and "50s" gets this string.
    return "Orvi 1.1.10.0; tuloPV 4.21.1088.s";
}

// Returns the text between the first '(' and the first ')', so "X (a; b) Y" gives "a; b"; if
// either is missing, or ')' comes first, the result is empty.
std::string FirstComment(const std::string& userAgent) {
    const size_t open = userAgent.find('(');
    const size_t close = userAgent.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::string();
    return userAgent.substr(open + 1, close - open - 1);
}

}  // namespace e2e
