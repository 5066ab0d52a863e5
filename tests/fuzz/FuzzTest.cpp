// Short fuzz runs of the settings reader, the head search and the HTML view
// control's targets, each with a fixed seed, and every kept regression input
// replayed. A crash or a hang
// ends the test program with the input saved beside it (fuzz-findings);
// an input that breaks a promise fails the test with the problem and the
// saved file.
#include "TestSupport.h"

#include "FuzzTargets.h"

#include "framework/SettingsMarkup.h"

#include <memory>
#include <vector>

namespace {

using fuzz::Describe;
using fuzz::RunOptions;
using fuzz::Summary;

std::wstring SourceFolder() {
    std::wstring folder;
    for (const char* p = VELMORA_FUZZ_FOLDER; *p; ++p) folder += static_cast<wchar_t>(*p == '/' ? '\\' : *p);
    return folder;
}

RunOptions ShortRun() {
    RunOptions options;
    options.seed = 20261214;
    options.inputs = 3000;
    options.hangMs = 10000;
    wchar_t here[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, here);
    options.findingsFolder = std::wstring(here) + L"\\fuzz-findings";
    return options;
}

TEST(FuzzCorpus, EverySettingsSeedIsValidMarkup) {
    const auto seeds = fuzz::ReadFolder(SourceFolder() + L"\\corpus\\settings");
    ASSERT_GE(seeds.size(), 5u) << "seed corpus under tests/fuzz/corpus/settings";
    for (size_t i = 0; i < seeds.size(); ++i) {
        CComObject<CTuloDialogSettings>* created = nullptr;
        ASSERT_EQ(S_OK, CTuloDialogSettings::CreateInstance(&created));
        CComPtr<ITuloDialogSettings> settings(created);
        EXPECT_EQ(S_OK, LoadSettingsText(settings, seeds[i].second.c_str()))
            << "row " << i << ": " << testing_support::Narrow(seeds[i].first);
    }
    ::SetErrorInfo(0, nullptr);
}

// Each run reaches past the first checks: some inputs are read, and others
// refused for what they say as well as for how they are written. The checks
// of faults still open in the control are left out here (see
// docs/fuzzing.md); the long run makes them.
TEST(FuzzShortRun, EachTargetHoldsUnderMutatedInput) {
    struct Row {
        fuzz::Target (*make)(const std::wstring& corpusFolder);
        size_t inputs;
        size_t nesting;  // the deepest nesting built
        std::vector<std::string> outcomesSeen;
    };
    const Row rows[] = {
        {fuzz::SettingsTarget, 3000, 20000, {"S_OK", "E_SETTINGS_SYNTAX", "E_SETTINGS_TYPE"}},
        {fuzz::HeadTarget, 3000, 20000, {"S_OK", "S_FALSE", "E_UNEXPECTED"}},
        {fuzz::PageTarget, 1000, 100000, {"laid-out", "laid-out-small", "laid-out-deep"}},
        {fuzz::StyleTarget, 1000, 100000, {"rules", "no-rules"}},
        {fuzz::AddressTarget, 3000, 100000, {"resolved", "unchanged"}},
        {fuzz::ImageTarget, 500, 100000, {"decoded", "refused"}},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        fuzz::SetMaxNesting(rows[i].nesting);
        const fuzz::Target target = rows[i].make(SourceFolder() + L"\\corpus");
        ASSERT_FALSE(target.seeds.empty()) << "row " << i;
        RunOptions options = ShortRun();
        options.inputs = rows[i].inputs;
        const Summary summary = fuzz::Run(target, options);
        printf("%s", Describe(summary, target.name).c_str());
        EXPECT_EQ(summary.inputs, options.inputs) << "row " << i;
        EXPECT_EQ(summary.failures, 0u) << "row " << i << ": " << Describe(summary, target.name);
        for (const std::string& outcome : rows[i].outcomesSeen)
            EXPECT_TRUE(summary.outcomes.count(outcome)) << "row " << i << ": no input gave " << outcome;
    }
    fuzz::SetMaxNesting(100000);
}

// An input over its time budget is run again with its quarter and half in
// turns, and fails only when its cost grows faster than its size: one slow
// run on a busy machine, or a slow cost growing linearly, holds; a cost
// growing with the square of the input fails with its figures. The work is
// busy for a given time on the runner's own clock, so each row's figures are
// what the row says however busy the machine is.
TEST(FuzzBudget, AnInputOverBudgetFailsOnlyWhenItsCostGrowsFasterThanItsSize) {
    enum class Cost { None, SlowOnce, Linear, Square };
    struct Row {
        size_t units;
        Cost cost;
        std::vector<size_t> runs;  // the sizes run, in order
        bool fails;
    };
    // Budget 100 ms + 10 ms per 1000 units: 140 ms for 4000 units. Linear
    // costs 400 ms for 4000 units and 100 ms for its quarter (bound 820 ms);
    // the square costs 1600 ms and 100 ms for its quarter, twice the bound in
    // every round.
    const std::vector<size_t> oneRound = {4000, 1000, 2000, 4000};
    std::vector<size_t> everyRound = {4000};
    for (int round = 0; round < fuzz::kGrowthRounds; ++round) everyRound.insert(everyRound.end(), {1000, 2000, 4000});
    const Row rows[] = {
        {4000, Cost::None, {4000}, false},
        {10, Cost::None, {10}, false},
        {4000, Cost::SlowOnce, oneRound, false},
        {4000, Cost::Linear, oneRound, false},
        {4000, Cost::Square, everyRound, true},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        fuzz::Target target;
        target.name = "budget-check";
        target.budgetBaseMs = 100;
        target.budgetMsPer1000Units = 10;
        auto runs = std::make_shared<std::vector<size_t>>();
        const Cost cost = rows[i].cost;
        target.run = [runs, cost](const std::wstring& input) {
            const ULONGLONG units = input.size();
            ULONGLONG workMs = 0;
            if (cost == Cost::SlowOnce) workMs = runs->empty() ? 400 : 0;
            if (cost == Cost::Linear) workMs = units / 10;
            if (cost == Cost::Square) workMs = units * units / 10000;
            runs->push_back(input.size());
            const ULONGLONG until = ::GetTickCount64() + workMs;
            while (::GetTickCount64() < until) {}
            return fuzz::Verdict{"done", std::string()};
        };
        const Summary summary = fuzz::Replay(target, {{L"input", std::wstring(rows[i].units, L'x')}}, ShortRun());
        EXPECT_EQ(summary.failures, rows[i].fails ? 1u : 0u) << "row " << i << ": " << Describe(summary, target.name);
        EXPECT_EQ(*runs, rows[i].runs) << "row " << i << ": " << Describe(summary, target.name);
        EXPECT_EQ(summary.heldOnReplay, rows[i].runs.size() > 1 && !rows[i].fails ? 1u : 0u) << "row " << i;
        if (rows[i].fails) {
            ASSERT_EQ(summary.problems.size(), 1u) << "row " << i;
            EXPECT_NE(summary.problems[0].find("for a quarter (1000 code units)"), std::string::npos)
                << "row " << i << ": " << summary.problems[0];
            EXPECT_NE(summary.problems[0].find("more than 8 times the quarter's"), std::string::npos)
                << "row " << i << ": " << summary.problems[0];
        }
    }
}

// An over-budget input's smaller forms: every piece between separators cut
// to its share, the separators kept.
TEST(FuzzBudget, AnInputIsCutPieceByPiece) {
    const wchar_t s = fuzz::kPieceSeparator;
    struct Row {
        std::wstring input;
        size_t divisor;
        std::wstring cut;
    };
    const Row rows[] = {
        {L"", 4, L""},
        {L"abcdefgh", 4, L"ab"},
        {L"abcdefgh", 2, L"abcd"},
        {L"abc", 4, L""},
        {std::wstring(L"abcd") + s + L"12345678", 4, std::wstring(L"a") + s + L"12"},
        {std::wstring(L"abcd") + s + s + L"1234", 2, std::wstring(L"ab") + s + s + L"12"},
        {std::wstring(1, s) + L"abcd" + s, 2, std::wstring(1, s) + L"ab" + s},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
        EXPECT_TRUE(fuzz::CutToShare(rows[i].input, rows[i].divisor) == rows[i].cut) << "row " << i;
}

// The long run's program, made to crash or hang on its first input: it ends
// with its own exit code, and the input is kept.
TEST(FuzzGuard, ACrashOrAHangKeepsTheInput) {
    struct Row {
        const wchar_t* target;
        const wchar_t* kind;
        DWORD exitCode;
    };
    const Row rows[] = {
        {L"crash-check", L"crash", 70},
        {L"hang-check", L"hang", 71},
    };
    wchar_t here[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, here);
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        const std::wstring folder = std::wstring(here) + L"\\fuzz-guard-" + rows[i].target;
        for (const auto& old : fuzz::ReadFolder(folder)) ::DeleteFileW((folder + L"\\" + old.first).c_str());
        std::wstring command = std::wstring(L"velmora_fuzz.exe --target ") + rows[i].target +
                               L" --inputs 3 --hang-ms 500 --findings \"" + folder + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process = {};
        // Wine now and then fails to start a process on a loaded machine; a
        // start is tried a few times before the row fails.
        BOOL started = FALSE;
        DWORD startError = 0;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            if (attempt) ::Sleep(500);
            started = ::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                       &process);
            if (!started) startError = ::GetLastError();
        }
        ASSERT_TRUE(started) << "row " << i << ": velmora_fuzz.exe beside the test, error " << startError;
        const DWORD waited = ::WaitForSingleObject(process.hProcess, 30000);
        if (waited != WAIT_OBJECT_0) ::TerminateProcess(process.hProcess, 99);
        DWORD exitCode = 0;
        ::GetExitCodeProcess(process.hProcess, &exitCode);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        EXPECT_EQ(waited, WAIT_OBJECT_0) << "row " << i << ": the program did not end by itself";
        EXPECT_EQ(exitCode, rows[i].exitCode) << "row " << i;
        const auto kept = fuzz::ReadFolder(folder);
        ASSERT_EQ(kept.size(), 1u) << "row " << i;
        EXPECT_EQ(kept[0].first.compare(0, wcslen(rows[i].kind) + 1, std::wstring(rows[i].kind) + L"-"), 0)
            << "row " << i << ": " << testing_support::Narrow(kept[0].first);
        EXPECT_TRUE(kept[0].second == L"the input of a guard check") << "row " << i;
    }
}

TEST(FuzzRegressions, EveryKeptInputHolds) {
    const std::wstring corpus = SourceFolder() + L"\\corpus";
    const fuzz::Target targets[] = {fuzz::SettingsTarget(corpus), fuzz::HeadTarget(corpus), fuzz::PageTarget(corpus),
                                    fuzz::StyleTarget(corpus), fuzz::AddressTarget(corpus), fuzz::ImageTarget(corpus)};
    for (const fuzz::Target& target : targets) {
        const std::wstring folder = SourceFolder() + L"\\regressions\\" + std::wstring(target.name, target.name + strlen(target.name));
        const auto inputs = fuzz::ReadFolder(folder);
        EXPECT_FALSE(inputs.empty()) << "regression inputs under tests/fuzz/regressions/" << target.name;
        const Summary summary = fuzz::Replay(target, inputs, ShortRun());
        EXPECT_EQ(summary.inputs, inputs.size());
        EXPECT_EQ(summary.failures, 0u) << Describe(summary, target.name);
    }
}

}  // namespace
