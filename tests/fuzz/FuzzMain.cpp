// The long fuzz run (scripts/fuzz.sh): many inputs per target, with the
// inputs per second and a summary printed, and every failing, crashing or
// hanging input saved.
//
//   velmora_fuzz.exe [--target settings|head|page|style|address|image|all]
//                    [--inputs N] [--seed S] [--findings FOLDER] [--hang-ms MS]
//                    [--corpus FOLDER] [--max-nesting LEVELS] [--replay FILE]
//
// --replay runs the one kept input of FILE through the target (one target
// only) instead of a mutation run, as the regression test would.
// --max-nesting lowers the deepest nesting the page and style shapes build
// (to run on past a depth known to crash).
//
// Exit code 0 when every input held, 1 when some failed, 70 after a crash,
// 71 after a hang, 2 for a wrong argument. The targets crash-check and
// hang-check crash or hang on their first input, to show that the guard
// keeps it.
#include "FuzzTargets.h"

#include <atlbase.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

class FuzzModule : public CAtlModule {};

fuzz::Verdict Crash(const std::wstring&) {
    *static_cast<volatile int*>(nullptr) = 1;
    return {};
}

fuzz::Verdict Hang(const std::wstring&) {
    for (;;) ::Sleep(50);
}

fuzz::Target GuardCheck(const char* name, fuzz::Verdict (*run)(const std::wstring&)) {
    fuzz::Target target;
    target.name = name;
    target.seeds = {L"the input of a guard check"};
    target.run = run;
    return target;
}

int Usage() {
    fprintf(stderr, "usage: velmora_fuzz [--target settings|head|page|style|address|image|all] [--inputs N] "
                    "[--seed S] [--findings FOLDER] [--hang-ms MS] [--corpus FOLDER] [--max-nesting LEVELS] "
                    "[--replay FILE]\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    FuzzModule module;
    std::wstring targetName = L"all";
    std::wstring corpus;
    std::wstring replay;
    for (const char* p = VELMORA_FUZZ_FOLDER; *p; ++p) corpus += static_cast<wchar_t>(*p == '/' ? '\\' : *p);
    corpus += L"\\corpus";
    fuzz::RunOptions options;
    options.inputs = 100000;
    options.progress = true;
    options.findingsFolder = L"fuzz-findings";
    for (int i = 1; i < argc; ++i) {
        const std::wstring name = argv[i];
        if (i + 1 >= argc) return Usage();
        const wchar_t* value = argv[++i];
        if (name == L"--target") targetName = value;
        else if (name == L"--inputs") options.inputs = static_cast<size_t>(_wcstoui64(value, nullptr, 10));
        else if (name == L"--seed") options.seed = _wcstoui64(value, nullptr, 10);
        else if (name == L"--findings") options.findingsFolder = value;
        else if (name == L"--hang-ms") options.hangMs = static_cast<DWORD>(wcstoul(value, nullptr, 10));
        else if (name == L"--corpus") corpus = value;
        else if (name == L"--replay") replay = value;
        else if (name == L"--max-nesting") fuzz::SetMaxNesting(static_cast<size_t>(_wcstoui64(value, nullptr, 10)));
        else return Usage();
    }
    if (FAILED(::OleInitialize(nullptr))) {
        fprintf(stderr, "OleInitialize failed\n");
        return 2;
    }
    std::vector<fuzz::Target> targets;
    if (targetName == L"all" || targetName == L"settings") targets.push_back(fuzz::SettingsTarget(corpus));
    if (targetName == L"all" || targetName == L"head") targets.push_back(fuzz::HeadTarget(corpus));
    if (targetName == L"all" || targetName == L"page") targets.push_back(fuzz::PageTarget(corpus));
    if (targetName == L"all" || targetName == L"style") targets.push_back(fuzz::StyleTarget(corpus));
    if (targetName == L"all" || targetName == L"address") targets.push_back(fuzz::AddressTarget(corpus));
    if (targetName == L"all" || targetName == L"image") targets.push_back(fuzz::ImageTarget(corpus));
    if (targetName == L"crash-check") targets.push_back(GuardCheck("crash-check", Crash));
    if (targetName == L"hang-check") targets.push_back(GuardCheck("hang-check", Hang));
    if (targets.empty()) return Usage();
    size_t failures = 0;
    std::string report;
    for (const fuzz::Target& target : targets) {
        if (target.seeds.empty()) {
            fprintf(stderr, "no seeds for %s under %ls\n", target.name, corpus.c_str());
            return 2;
        }
        printf("%s: %zu inputs from %zu seeds, seed %llu, time bound %lu ms per input\n", target.name, options.inputs,
               target.seeds.size(), static_cast<unsigned long long>(options.seed),
               static_cast<unsigned long>(options.hangMs));
        fflush(stdout);
        fuzz::Summary summary;
        if (replay.empty()) {
            summary = fuzz::Run(target, options);
        } else {
            std::wstring input;
            if (!fuzz::ReadInputFile(replay, input)) {
                fprintf(stderr, "cannot read %ls\n", replay.c_str());
                return 2;
            }
            summary = fuzz::Replay(target, {{replay, input}}, options);
        }
        report += fuzz::Describe(summary, target.name);
        if (!summary.slowestInput.empty() || summary.inputs) {
            const std::wstring path = fuzz::SaveInput("slowest", target.name, summary.slowestInput);
            report += "  slowest input kept in " + std::string(path.begin(), path.end()) + "\n";
        }
        failures += summary.failures;
    }
    printf("\nSummary\n%s", report.c_str());
    if (failures) printf("%zu failing inputs saved under %ls\n", failures, options.findingsFolder.c_str());
    else printf("no crash, no hang, no failing input\n");
    fflush(stdout);
    ::OleUninitialize();
    return failures ? 1 : 0;
}
