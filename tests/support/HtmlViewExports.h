// The control stand-in's test-only exports, as a test program finds them:
// the tests' copy of htmlview.dll (built with the exports, outside the
// deliverables' folders), loaded once per process and kept, as the program
// itself does. An export the DLL lacks stays null.
#pragma once

#include "platform/htmlview/HtmlViewControl.h"

#include <string>

namespace testing_support {

// The folder (with a trailing backslash) of the tests' copy of the control
// for a build ("60", "50s", "40s").
std::wstring HtmlViewTestCopyFolder(const std::wstring& build);

// Loads the tests' copy of the control of the build whose folder holds this
// program, before anything else loads "htmlview.dll": a later load by that
// name finds the module already loaded, so the program's code and the test
// exports share one copy. Null when this program's folder is no build's or
// the copy is not built; the program then gets whatever a load by name finds.
// Every test program's main calls it first.
HMODULE LoadHtmlViewTestCopy();

struct HtmlViewExports {
    HMODULE module = nullptr;
    BOOL(WINAPI* init)(HINSTANCE) = nullptr;  // ordinal 1: registers the view's class
    HtmlViewTestLoadMarkupFn loadMarkup = nullptr;
    HtmlViewTestFireEventFn fireEvent = nullptr;
    HtmlViewTestCountFn alertCount = nullptr;
    HtmlViewTestCountFn errorCount = nullptr;
    HtmlViewTestGetTextFn getAlert = nullptr;
    HtmlViewTestGetTextFn getError = nullptr;
    HtmlViewTestClearRecordsFn clearRecords = nullptr;
    HtmlViewTestRecordAlertsOnlyFn recordAlertsOnly = nullptr;
    HtmlViewTestFaultOnNextCallFn faultOnNextCall = nullptr;
    HtmlViewTestFailNextFn failNext = nullptr;
    HtmlViewTestLiveObjectsFn liveObjects = nullptr;
    HtmlViewTestSetFetchLimitFn setFetchLimit = nullptr;
    HtmlViewTestWorkCountFn workCount = nullptr;
    HtmlViewTestElementScreenBoundsFn elementScreenBounds = nullptr;
    HtmlViewTestFieldWindowFn fieldWindow = nullptr;
};

const HtmlViewExports& HtmlView();

// The control's live objects (-1 without the DLL or its export).
inline LONG HtmlViewLiveObjects() { return HtmlView().liveObjects ? HtmlView().liveObjects() : -1; }

// The control's background jobs on the thread pool, counted by the tests'
// copy from the counter's making (or Restart): what the bounds on fetches
// and workers are about, now that no job has a thread of its own.
class WorkCount {
public:
    WorkCount() { Restart(); }
    bool Available() const { return HtmlView().workCount != nullptr; }
    // Jobs handed over since the start; -1 without the export.
    LONG Started() const;
    // Jobs not yet ended, now (whenever they were handed over); -1 without the export.
    LONG Running() const;
    void Restart();
};

}  // namespace testing_support
