// The fuzz loop: inputs from a seeded mutator over a seed corpus, each run
// through a target that checks what it promises. A crash (an unhandled
// exception, a C++ exception that escapes, abort) or an input that runs past
// its time bound saves the input before the process ends; an input that
// breaks a promise is saved and counted, and the run goes on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fuzz {

// What one input did: `problem` is empty when every check held; `outcome`
// names the result for the summary (for example "S_OK" or "E_SETTINGS_TYPE").
struct Verdict {
    std::string outcome;
    std::string problem;
};

class Random;

struct Target {
    const char* name;
    std::vector<std::wstring> seeds;   // valid inputs the mutations start from
    std::vector<std::wstring> tokens;  // words of the format for the mutator
    std::function<Verdict(const std::wstring&)> run;
    // Awkward shapes of the format (deep nesting, long runs of siblings, ...)
    // put into a share of the mutated inputs; empty: none. The result is cut
    // to Mutator::kMaxLength.
    std::function<void(Random&, std::wstring&)> shape;
    // Each input's time is held against budgetBaseMs + budgetMsPer1000Units
    // for every thousand code units of the input. An input over its budget is
    // run again in turns with its half and its quarter (CutToShare) and fails
    // only when its quickest time is still over budget and is more than
    // kLinearAllowance times four times its quarter's: a busy machine slows
    // a run, while a cost that grows faster than the input grows on every
    // replay. 0: no budget beyond the hang limit. The hang limit of an input
    // is raised to three times its budget.
    // The stage the current input is in (for the report of a crash or a
    // hang); null: not told. Called from the watchdog thread.
    const char* (*stage)() = nullptr;
    DWORD budgetBaseMs = 0;
    double budgetMsPer1000Units = 0;
    DWORD BudgetMs(size_t units) const {
        return budgetBaseMs ? budgetBaseMs + static_cast<DWORD>(budgetMsPer1000Units * static_cast<double>(units) / 1000)
                            : 0;
    }
};

// The targets' separator of an input's pieces (a sheet and its body, a base
// and its reference, the children of a head).
constexpr wchar_t kPieceSeparator = 0x001E;

// How an over-budget input is judged: at most kGrowthRounds rounds of its
// quarter, half and whole timed in turns, the quickest of each kept. It holds
// once its whole is within budget, or within kLinearAllowance * 4 times its
// quarter plus kGrowthFloorMs (a quarter too quick to time). Linear work
// takes about 4 times its quarter; work growing with the square of its input
// takes 16 times in every round.
constexpr int kGrowthRounds = 3;
constexpr int kLinearAllowance = 2;
constexpr DWORD kGrowthFloorMs = 20;

// `input` cut to about 1/divisor of its size: each piece between
// kPieceSeparator cut to its first share, the separators kept, so that a
// sheet and its body (or a base and its reference) shrink together.
std::wstring CutToShare(const std::wstring& input, size_t divisor);

struct RunOptions {
    uint64_t seed = 1;
    size_t inputs = 1000;
    DWORD hangMs = 10000;          // an input running longer ends the process as a hang
    std::wstring findingsFolder;   // where inputs that fail are saved (created when needed)
    bool progress = false;         // a line on the console every few seconds
};

struct Summary {
    size_t inputs = 0;
    size_t failures = 0;
    size_t heldOnReplay = 0;              // over budget once, then within it or linear
    double seconds = 0;
    DWORD slowestMs = 0;
    std::wstring slowestInput;            // the input that took slowestMs
    size_t longestInput = 0;
    std::map<std::string, size_t> outcomes;
    std::vector<std::string> problems;    // the first few, with their saved files
    std::vector<std::string> held;        // the first few held on replay, with their figures
    std::vector<std::wstring> saved;      // files written for failing inputs
    double InputsPerSecond() const { return seconds > 0 ? inputs / seconds : 0; }
};

// Installs the crash and hang guard once per process: a watchdog thread
// that saves the current input to `findingsFolder` and ends the process with
// exit code 70 (crash) or 71 (hang).
void InstallGuard(const std::wstring& findingsFolder);

// Mutation run over the target's seeds.
Summary Run(const Target& target, const RunOptions& options);
// Runs each of the given inputs once (regression cases), in order.
Summary Replay(const Target& target, const std::vector<std::pair<std::wstring, std::wstring>>& inputs,
               const RunOptions& options);

// Saves `input` as <kind>-<target>-<hash>.u16 in the guard's findings
// folder and gives the file's path.
std::wstring SaveInput(const char* kind, const char* target, const std::wstring& input);

// Files: *.u16 hold UTF-16LE code units exactly as given (NULs and lone
// surrogates included); every other file is UTF-8 text.
bool ReadInputFile(const std::wstring& path, std::wstring& text);
bool WriteInputFile(const std::wstring& path, const std::wstring& text);
// (file name, content) of every regular file of a folder, sorted by name.
std::vector<std::pair<std::wstring, std::wstring>> ReadFolder(const std::wstring& folder);

std::string Describe(const Summary& summary, const char* target);

}  // namespace fuzz
