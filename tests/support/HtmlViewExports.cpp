/*
 * Finds the tests' copy of htmlview.dll and resolves its test-only exports. ProgramFolder gives
 * the test program's folder. HtmlViewTestCopyFolder joins that folder, the compiled-in root and a
 * build name into the copy's folder. LoadHtmlViewTestCopy reads the build from the program's
 * folder name and loads that copy by full path. HtmlView later loads by plain name, so it is
 * handed the module already in the process, and fills one static table of its exports. WorkCount's
 * methods call the work-count export and answer -1 when it is absent.
 */
#include "HtmlViewExports.h"

namespace testing_support {

namespace {

// This program's folder, with a trailing backslash.
std::wstring ProgramFolder() {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    // Zero means the call failed and MAX_PATH means the path was cut short; both give an empty
    // folder.
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    std::wstring folder(path, length);
    const size_t slash = folder.find_last_of(L"\\/");
    // Keeps the separator: "...\bin\Velmora60\tests.exe" gives "...\bin\Velmora60\".
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash + 1);
}

}  // namespace

std::wstring HtmlViewTestCopyFolder(const std::wstring& build) {
    // The test programs live in bin/Velmora<build>/; the copies' root is
    // given relative to bin/.
    std::wstring folder = ProgramFolder() + L"..\\";
    // The compiled-in root is narrow and uses forward slashes; each character is widened, and each
    // '/' becomes '\'.
    for (const char* c = VELMORA_HTMLVIEW_TEST_ROOT_FROM_BIN; *c; ++c)
        folder += *c == '/' ? L'\\' : static_cast<wchar_t>(*c);
    // With a root of, say, "a/b" and build "60", the result is "<program
    // folder>..\a\b\Velmora60\".
    return folder + L"\\Velmora" + build + L"\\";
}

HMODULE LoadHtmlViewTestCopy() {
    const std::wstring program = ProgramFolder();
    // At least one character before the trailing separator is needed for a folder name.
    if (program.size() < 2) return nullptr;
    // Searches from just before the trailing separator. For "...\bin\Velmora50s\" the name between
    // the two separators is "Velmora50s"; with no earlier separator, npos + 1 wraps to 0 and the
    // name starts at the beginning.
    const size_t start = program.find_last_of(L"\\/", program.size() - 2);
    const std::wstring folderName = program.substr(start + 1, program.size() - start - 2);
    const std::wstring prefix = L"Velmora";
    // Only folders named Velmora<build> qualify; the rest of the name ("50s") is the build.
    if (folderName.compare(0, prefix.size(), prefix) != 0) return nullptr;
    const std::wstring dll = HtmlViewTestCopyFolder(folderName.substr(prefix.size())) + L"htmlview.dll";
    // A copy that was not built answers null without a load being tried.
    if (::GetFileAttributesW(dll.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
    return ::LoadLibraryW(dll.c_str());
}

const HtmlViewExports& HtmlView() {
    // Initialised on first use, once per process; C++ makes that first initialisation thread-safe.
    // The module is never freed.
    static const HtmlViewExports exports = [] {
        HtmlViewExports e;
        e.module = ::LoadLibraryW(L"htmlview.dll");
        // Without the module, every entry stays null.
        if (!e.module) return e;
        auto get = [&e](const char* name) { return ::GetProcAddress(e.module, name); };
        // init is found by ordinal 1: MAKEINTRESOURCEA passes the number where a name would go.
        e.init = reinterpret_cast<BOOL(WINAPI*)(HINSTANCE)>(::GetProcAddress(e.module, MAKEINTRESOURCEA(1)));
        e.loadMarkup = reinterpret_cast<HtmlViewTestLoadMarkupFn>(get("HtmlViewTest_LoadMarkup"));
        e.fireEvent = reinterpret_cast<HtmlViewTestFireEventFn>(get("HtmlViewTest_FireEvent"));
        e.alertCount = reinterpret_cast<HtmlViewTestCountFn>(get("HtmlViewTest_AlertCount"));
        e.errorCount = reinterpret_cast<HtmlViewTestCountFn>(get("HtmlViewTest_ScriptErrorCount"));
        e.getAlert = reinterpret_cast<HtmlViewTestGetTextFn>(get("HtmlViewTest_GetAlert"));
        e.getError = reinterpret_cast<HtmlViewTestGetTextFn>(get("HtmlViewTest_GetScriptError"));
        e.clearRecords = reinterpret_cast<HtmlViewTestClearRecordsFn>(get("HtmlViewTest_ClearRecords"));
        e.recordAlertsOnly = reinterpret_cast<HtmlViewTestRecordAlertsOnlyFn>(get("HtmlViewTest_RecordAlertsOnly"));
        e.faultOnNextCall = reinterpret_cast<HtmlViewTestFaultOnNextCallFn>(get("HtmlViewTest_FaultOnNextCall"));
        e.failNext = reinterpret_cast<HtmlViewTestFailNextFn>(get("HtmlViewTest_FailNext"));
        e.liveObjects = reinterpret_cast<HtmlViewTestLiveObjectsFn>(get("HtmlViewTest_LiveObjects"));
        e.setFetchLimit = reinterpret_cast<HtmlViewTestSetFetchLimitFn>(get("HtmlViewTest_SetFetchLimit"));
        e.workCount = reinterpret_cast<HtmlViewTestWorkCountFn>(get("HtmlViewTest_WorkCount"));
        e.elementScreenBounds = reinterpret_cast<HtmlViewTestElementScreenBoundsFn>(get("HtmlViewTest_ElementScreenBounds"));
        e.fieldWindow = reinterpret_cast<HtmlViewTestFieldWindowFn>(get("HtmlViewTest_FieldWindow"));
        return e;
    }();
    return exports;
}

// Preset to -1, which stays the answer without the export. Only the started count is asked for,
// and FALSE leaves the counts unreset.
LONG WorkCount::Started() const {
    LONG started = -1;
    if (Available()) HtmlView().workCount(&started, nullptr, FALSE);
    return started;
}

LONG WorkCount::Running() const {
    LONG running = -1;
    if (Available()) HtmlView().workCount(nullptr, &running, FALSE);
    return running;
}

// TRUE with both outputs null only resets the counts.
void WorkCount::Restart() {
    if (Available()) HtmlView().workCount(nullptr, nullptr, TRUE);
}

}  // namespace testing_support
