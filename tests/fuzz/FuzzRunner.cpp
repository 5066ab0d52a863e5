/*
 * Runs a fuzz target over generated or given inputs and watches for crashes and hangs. Run starts
 * with the seeds, then draws inputs from a Mutator fed by the seeds and by a bounded pool of
 * inputs that gave a new outcome; Replay runs a fixed list. Each input goes through RunOne, which
 * times it with TimeRun, judges an over-budget time by replaying cut-down copies, and records
 * outcomes, failures and saved files in the Summary. A process-wide GuardState, set by
 * CurrentInput around each run and polled by a watchdog thread, lets a crash or hang save the
 * running input and end the process; Run and Replay both install the guard first.
 */
#include "FuzzRunner.h"

#include "FuzzMutator.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>

namespace fuzz {
namespace {

// What the watchdog needs to save the input of a crashed or hanging run. The
// crashing thread only records the exception and wakes the watchdog (little
// stack is left after a stack overflow); the watchdog, on its own stack,
// writes the file and ends the process.
struct GuardState {
    // Manual-reset event the crash handlers signal; being non-null also marks the guard as
    // installed.
    HANDLE crashed = nullptr;
    std::wstring folder;
    // These fields are written on the fuzzing thread and read by the watchdog thread; input points
    // at the caller's string only while a CurrentInput lives.
    const std::wstring* volatile input = nullptr;
    const char* volatile target = nullptr;
    const char* (*volatile stage)() = nullptr;
    volatile ULONGLONG startTick = 0;  // 0 while no input runs
    volatile DWORD hangMs = 10000;
    // Filled in by WakeWatchdog before it signals the event.
    volatile DWORD exceptionCode = 0;
    void* volatile exceptionAddress = nullptr;
};
GuardState g_guard;

// Codes reported for std::terminate and abort, which bring no exception record of their own.
constexpr DWORD kTerminateCode = 0xE0000001;  // a C++ exception reached std::terminate
constexpr DWORD kAbortCode = 0xE0000002;      // abort()
// Exit codes for a crash and a hang, as the header promises.
constexpr UINT kCrashExit = 70;
constexpr UINT kHangExit = 71;


// Equal inputs of the same kind and target get the same name, so a finding seen twice overwrites
// one file; CreateDirectoryW's result is ignored, so an existing folder is fine.
std::wstring SaveFinding(const char* kind, const char* target, const std::wstring& input) {
    ::CreateDirectoryW(g_guard.folder.c_str(), nullptr);
    wchar_t name[96];
    // For kind "crash" and target "xml" this gives crash-xml- followed by 16 hex digits of the
    // hash and .u16.
    swprintf(name, sizeof(name) / sizeof(name[0]), L"%hs-%hs-%016llx.u16", kind, target,
             static_cast<unsigned long long>(HashText(input)));
    const std::wstring path = g_guard.folder + L"\\" + name;
    // A failed write still returns the path, marked, so a report always names where the input was
    // meant to go.
    return WriteInputFile(path, input) ? path : L"(could not be written) " + path;
}

void WakeWatchdog(DWORD code, void* address) {
    // Does little on the failing thread: it stores the code and address, signals the watchdog and
    // sleeps forever, so that thread never resumes while the watchdog ends the process.
    g_guard.exceptionCode = code;
    g_guard.exceptionAddress = address;
    ::SetEvent(g_guard.crashed);
    ::Sleep(INFINITE);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* info) {
    WakeWatchdog(info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
    // Not reached, as WakeWatchdog never returns.
    return EXCEPTION_EXECUTE_HANDLER;
}
void OnTerminate() { WakeWatchdog(kTerminateCode, nullptr); }
void OnAbort(int) { WakeWatchdog(kAbortCode, nullptr); }

DWORD WINAPI Watchdog(void*) {
    for (;;) {
        // Waking every 50 ms lets the same loop notice hangs while no crash is signalled.
        const bool crashed = ::WaitForSingleObject(g_guard.crashed, 50) == WAIT_OBJECT_0;
        const ULONGLONG start = g_guard.startTick;
        // startTick 0 means no input is running, so time between inputs never counts; with hangMs
        // 10000, an input started 10001 ms ago is a hang.
        const bool hung = !crashed && start && ::GetTickCount64() - start > g_guard.hangMs;
        if (!crashed && !hung) continue;
        // Each pointer is read once; stage() is called on this thread, so a target's stage
        // function must work from here.
        const std::wstring* input = g_guard.input;
        const char* target = g_guard.target ? g_guard.target : "unknown";
        const char* (*stage)() = g_guard.stage;
        const char* stageName = stage ? stage() : nullptr;
        // Without a running input nothing is saved and the report says so.
        const std::wstring path = input ? SaveFinding(crashed ? "crash" : "hang", target, *input) : L"(no input)";
        if (crashed) {
            fprintf(stderr, "\nFUZZ CRASH in target %s%s%s: exception 0x%08lx at %p; input saved to %ls\n", target,
                    stageName ? ", stage " : "", stageName ? stageName : "",
                    static_cast<unsigned long>(g_guard.exceptionCode), g_guard.exceptionAddress, path.c_str());
        } else {
            fprintf(stderr, "\nFUZZ HANG in target %s%s%s: one input ran longer than %lu ms; input saved to %ls\n",
                    target, stageName ? ", stage " : "", stageName ? stageName : "",
                    static_cast<unsigned long>(g_guard.hangMs), path.c_str());
        }
        // Flushed by hand because TerminateProcess ends the process without flushing the C
        // streams.
        fflush(stderr);
        fflush(stdout);
        ::TerminateProcess(::GetCurrentProcess(), crashed ? kCrashExit : kHangExit);
    }
}

// Marks an input as running for its lifetime, so a crash or hang inside target.run is tied to that
// input.
class CurrentInput {
public:
    CurrentInput(const char* target, const char* (*stage)(), const std::wstring& input, DWORD hangMs) noexcept {
        g_guard.target = target;
        g_guard.stage = stage;
        g_guard.input = &input;
        g_guard.hangMs = hangMs;
        // startTick is set last, after the input pointer the watchdog reads once it sees a nonzero
        // start.
        g_guard.startTick = ::GetTickCount64();
    }
    ~CurrentInput() {
        // Clearing startTick first stops the hang check before the input pointer is dropped.
        g_guard.startTick = 0;
        g_guard.input = nullptr;
    }
};

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// One run of `input` under the guard, its time in milliseconds.
DWORD TimeRun(const Target& target, const std::wstring& input, const RunOptions& options, Verdict& verdict) {
    LARGE_INTEGER started, ended;
    ::QueryPerformanceCounter(&started);
    {
        const DWORD budget = target.BudgetMs(input.size());
        // The hang limit is the larger of the option and three times the budget; a budget of 0
        // leaves the option.
        CurrentInput current(target.name, target.stage, input, std::max<DWORD>(options.hangMs, budget * 3));
        try {
            verdict = target.run(input);
        } catch (const std::exception& e) {
            // Exceptions become a failing verdict here, so they never reach OnTerminate and the
            // run goes on.
            verdict = {"exception", std::string("an exception left the target: ") + e.what()};
        } catch (...) {
            verdict = {"exception", "an exception left the target"};
        }
    }
    ::QueryPerformanceCounter(&ended);
    // Truncated to whole milliseconds; the guard's scope closes before the end time is taken.
    return static_cast<DWORD>(Seconds(started, ended) * 1000);
}

// The judgement of an input that ran over its budget once (see
// kGrowthRounds): its quarter, half and whole timed in turns, the quickest of
// each kept. `figures` describes the timings either way.
bool GrowsFasterThanItsSize(const Target& target, const std::wstring& input, const RunOptions& options,
                            std::string& figures) {
    const DWORD budget = target.BudgetMs(input.size());
    // Both shares are cut per piece by CutToShare, so multi-part inputs shrink together.
    const std::wstring quarter = CutToShare(input, 4);
    const std::wstring half = CutToShare(input, 2);
    DWORD quickest[3] = {MAXDWORD, MAXDWORD, MAXDWORD};
    bool grows = true;
    int round = 0;
    // Stops after the first round in which the input holds; later rounds can only lower the
    // quickest times.
    while (grows && round < kGrowthRounds) {
        ++round;
        const std::wstring* inputs[3] = {&quarter, &half, &input};
        for (int i = 0; i < 3; ++i) {
            Verdict ignored;
            quickest[i] = std::min(quickest[i], TimeRun(target, *inputs[i], options, ignored));
        }
        // With budget 100 ms, a quarter at 30 ms allows 2*4*30+20 = 260 ms, so a whole at 150 ms
        // holds; a quarter at 10 ms allows only 100 ms, so 150 ms still grows.
        grows = quickest[2] > budget && quickest[2] > kLinearAllowance * 4 * quickest[0] + kGrowthFloorMs;
    }
    char verdict[120];
    if (grows)
        snprintf(verdict, sizeof(verdict), "over its budget and more than %d times the quarter's, growing faster than "
                 "its size", kLinearAllowance * 4);
    else
        snprintf(verdict, sizeof(verdict), "%s", quickest[2] <= budget ? "within its budget" : "growing about linearly");
    char line[400];
    snprintf(line, sizeof(line),
             "on replay (quickest of %d rounds in turns) %lu ms for a quarter (%zu code units), %lu ms for a half "
             "(%zu), %lu ms for all (%zu): %s",
             round, static_cast<unsigned long>(quickest[0]), quarter.size(), static_cast<unsigned long>(quickest[1]),
             half.size(), static_cast<unsigned long>(quickest[2]), input.size(), verdict);
    figures = line;
    return grows;
}

// Runs one input under the guard and adds it to the summary. True when the
// input did something new (an outcome not seen before) or was accepted.
bool RunOne(const Target& target, const std::wstring& input, const RunOptions& options, Summary& summary) {
    Verdict verdict;
    const DWORD ms = TimeRun(target, input, options, verdict);
    const DWORD budget = target.BudgetMs(input.size());
    // Only an input with no other problem is judged for time; a budget of 0 turns the check off.
    if (budget && ms > budget && verdict.problem.empty()) {
        char line[160];
        snprintf(line, sizeof(line), "took %lu ms, over its budget of %lu ms for %zu code units; ",
                 static_cast<unsigned long>(ms), static_cast<unsigned long>(budget), input.size());
        std::string figures;
        if (GrowsFasterThanItsSize(target, input, options, figures)) {
            // Growing faster than its size fails the input, with the first time and the replay
            // figures as its problem.
            verdict.problem = line + figures;
        } else {
            // Every held input is counted, but only the first 20 are saved and listed.
            ++summary.heldOnReplay;
            if (summary.held.size() < 20) {
                const std::wstring path = SaveFinding("held", target.name, input);
                char saved[600];
                snprintf(saved, sizeof(saved), " (input kept in %ls)", path.c_str());
                summary.held.push_back(line + figures + saved);
            }
        }
    }
    // The first input always sets slowestMs, even at 0 ms.
    if (ms > summary.slowestMs || summary.inputs == 0) {
        summary.slowestMs = ms;
        summary.slowestInput = input;
    }
    summary.longestInput = std::max(summary.longestInput, input.size());
    ++summary.inputs;
    // fresh is true only the first time this outcome name is counted.
    const bool fresh = summary.outcomes[verdict.outcome]++ == 0;
    if (!verdict.problem.empty()) {
        ++summary.failures;
        // Every failing input is saved and added to saved; only the first 20 problems keep their
        // text.
        const std::wstring path = SaveFinding("fail", target.name, input);
        summary.saved.push_back(path);
        if (summary.problems.size() < 20) {
            char saved[600];
            snprintf(saved, sizeof(saved), " (input saved to %ls)", path.c_str());
            summary.problems.push_back(verdict.problem + saved);
        }
    }
    // True makes Run keep the input in its pool for further mutation.
    return fresh || verdict.outcome == "S_OK";
}

}  // namespace

std::wstring CutToShare(const std::wstring& input, size_t divisor) {
    std::wstring cut;
    size_t from = 0;
    for (;;) {
        // For the last piece find gives npos, and min turns that into the text's end.
        const size_t end = std::min(input.find(kPieceSeparator, from), input.size());
        // Each piece keeps its first length/divisor units, rounded down: "abcdefgh", separator,
        // "abcd" with divisor 4 gives "ab", separator, "a".
        cut.append(input, from, (end - from) / divisor);
        // Separators are kept, so the number of pieces never changes.
        if (end == input.size()) return cut;
        cut += kPieceSeparator;
        from = end + 1;
    }
}

std::wstring SaveInput(const char* kind, const char* target, const std::wstring& input) {
    return SaveFinding(kind, target, input);
}

void InstallGuard(const std::wstring& findingsFolder) {
    // Only the first call installs; later calls change nothing, whatever folder they pass.
    if (g_guard.crashed) return;
    g_guard.folder = findingsFolder;
    g_guard.crashed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetUnhandledExceptionFilter(OnUnhandledException);
    std::set_terminate(OnTerminate);
    // Unhandled exceptions, std::terminate and SIGABRT all lead to WakeWatchdog.
    std::signal(SIGABRT, OnAbort);
    HANDLE thread = ::CreateThread(nullptr, 0, Watchdog, nullptr, 0, nullptr);
    // Closing the handle leaves the thread running; the watchdog lives until it ends the process.
    if (thread) ::CloseHandle(thread);
}

Summary Run(const Target& target, const RunOptions& options) {
    InstallGuard(options.findingsFolder);
    Summary summary;
    std::vector<std::wstring> seeds = target.seeds;
    // An empty seed list becomes one empty input, so seeds can always be indexed.
    if (seeds.empty()) seeds.push_back(L"");
    Mutator mutator(options.seed, seeds, target.tokens);
    // Inputs that did something new are mutated further: a crude feedback
    // without coverage, bounded in size.
    std::vector<std::wstring> pool;
    size_t next = 0;
    constexpr size_t kPoolSize = 256;
    LARGE_INTEGER started, now, lastReport;
    ::QueryPerformanceCounter(&started);
    lastReport = started;
    for (size_t i = 0; i < options.inputs; ++i) {
        std::wstring input;
        // The first seeds.size() inputs are the seeds unchanged; only later ones are mutated.
        if (i < seeds.size()) {
            input = seeds[i];  // the seeds themselves first, unchanged
        } else {
            Random& rng = mutator.Rng();
            const std::wstring& base =
                !pool.empty() && rng.OneIn(2) ? pool[rng.Below(pool.size())] : seeds[rng.Below(seeds.size())];
            input = mutator.Mutate(base);
            // One mutated input in three also gets the target's shape, then is cut again to the
            // mutator's limit.
            if (target.shape && rng.OneIn(3)) {
                target.shape(rng, input);
                if (input.size() > Mutator::kMaxLength) input.resize(Mutator::kMaxLength);
            }
        }
        // Only inputs under 20000 units join the pool; once it holds 256, new ones overwrite slots
        // in turn from slot 0.
        if (RunOne(target, input, options, summary) && input.size() < 20000) {
            if (pool.size() < kPoolSize) pool.push_back(input);
            else pool[next++ % kPoolSize] = input;
        }
        if (options.progress) {
            ::QueryPerformanceCounter(&now);
            // A progress line at most every 5 seconds.
            if (Seconds(lastReport, now) >= 5) {
                lastReport = now;
                const double seconds = Seconds(started, now);
                printf("  %s: %zu inputs, %.0f inputs/s, %zu failing\n", target.name, summary.inputs,
                       summary.inputs / seconds, summary.failures);
                fflush(stdout);
            }
        }
    }
    ::QueryPerformanceCounter(&now);
    summary.seconds = Seconds(started, now);
    return summary;
}

Summary Replay(const Target& target, const std::vector<std::pair<std::wstring, std::wstring>>& inputs,
               const RunOptions& options) {
    InstallGuard(options.findingsFolder);
    Summary summary;
    LARGE_INTEGER started, ended;
    ::QueryPerformanceCounter(&started);
    for (const auto& input : inputs) {
        // Comparing failure counts tells whether this input failed, so its file name can be put in
        // front of its problem.
        const size_t failures = summary.failures;
        RunOne(target, input.second, options, summary);
        if (summary.failures != failures && !summary.problems.empty()) {
            char name[300];
            snprintf(name, sizeof(name), "%ls: ", input.first.c_str());
            summary.problems.back() = name + summary.problems.back();
        }
    }
    ::QueryPerformanceCounter(&ended);
    summary.seconds = Seconds(started, ended);
    return summary;
}

bool ReadInputFile(const std::wstring& path, std::wstring& text) {
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read) bytes.append(buffer, read);
    ::CloseHandle(file);
    // The suffix test ignores case, so .U16 counts too.
    const bool raw = path.size() >= 4 && _wcsicmp(path.c_str() + path.size() - 4, L".u16") == 0;
    if (raw) {
        // Bytes are taken two to a code unit as stored; a trailing odd byte is dropped.
        text.assign(bytes.size() / 2, L'\0');
        if (!text.empty()) memcpy(&text[0], bytes.data(), text.size() * 2);
        return true;
    }
    text.clear();
    // An empty file reads as empty text and succeeds.
    if (bytes.empty()) return true;
    // The first call only measures the wide length; 0 or less means the bytes could not be
    // converted.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    if (length <= 0) return false;
    text.assign(length, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0], length);
    return true;
}

bool WriteInputFile(const std::wstring& path, const std::wstring& text) {
    // CREATE_ALWAYS replaces any existing file; share mode 0 keeps others out while writing.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    // Empty text still creates an empty file and counts as written.
    const bool ok = !size || (::WriteFile(file, text.data(), size, &written, nullptr) && written == size);
    ::CloseHandle(file);
    return ok;
}

std::vector<std::pair<std::wstring, std::wstring>> ReadFolder(const std::wstring& folder) {
    std::vector<std::pair<std::wstring, std::wstring>> files;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return files;
    do {
        // Subfolders, the . and .. entries among them, are skipped; unreadable files are left out
        // without a report.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::wstring text;
        if (ReadInputFile(folder + L"\\" + found.cFileName, text)) files.emplace_back(found.cFileName, text);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    // Pairs sort by file name first, so replays run in one fixed order whatever order the search
    // returned.
    std::sort(files.begin(), files.end());
    return files;
}

std::string Describe(const Summary& summary, const char* target) {
    char line[512];
    snprintf(line, sizeof(line),
             "%s: %zu inputs in %.1f s (%.0f inputs/s), %zu failing; slowest input %lu ms; longest input %zu code units; "
             "%zu over budget held on replay\n",
             target, summary.inputs, summary.seconds, summary.InputsPerSecond(), summary.failures,
             static_cast<unsigned long>(summary.slowestMs), summary.longestInput, summary.heldOnReplay);
    std::string text = line;
    text += "  outcomes:";
    // Outcomes come out in the map's order, alphabetical by name.
    for (const auto& outcome : summary.outcomes) {
        snprintf(line, sizeof(line), " %s %zu;", outcome.first.c_str(), outcome.second);
        text += line;
    }
    text += "\n";
    for (const std::string& held : summary.held) text += "  held on replay: " + held + "\n";
    for (const std::string& problem : summary.problems) text += "  FAILED: " + problem + "\n";
    return text;
}

}  // namespace fuzz
