// The control stand-in's test-only exports, as a test program finds them:
// htmlview.dll beside the program, loaded once per process and kept, as the
// program itself does. An export the DLL lacks stays null.
#pragma once

#include "platform/htmlview/HtmlViewControl.h"

namespace testing_support {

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
    HtmlViewTestFaultOnNextCallFn faultOnNextCall = nullptr;
    HtmlViewTestLiveObjectsFn liveObjects = nullptr;
    HtmlViewTestSetFetchLimitFn setFetchLimit = nullptr;
    HtmlViewTestElementScreenBoundsFn elementScreenBounds = nullptr;
};

const HtmlViewExports& HtmlView();

// The control's live objects (-1 without the DLL or its export).
inline LONG HtmlViewLiveObjects() { return HtmlView().liveObjects ? HtmlView().liveObjects() : -1; }

}  // namespace testing_support
