#include "HtmlViewExports.h"

namespace testing_support {

const HtmlViewExports& HtmlView() {
    static const HtmlViewExports exports = [] {
        HtmlViewExports e;
        e.module = ::LoadLibraryW(L"htmlview.dll");
        if (!e.module) return e;
        auto get = [&e](const char* name) { return ::GetProcAddress(e.module, name); };
        e.init = reinterpret_cast<BOOL(WINAPI*)(HINSTANCE)>(::GetProcAddress(e.module, MAKEINTRESOURCEA(1)));
        e.loadMarkup = reinterpret_cast<HtmlViewTestLoadMarkupFn>(get("HtmlViewTest_LoadMarkup"));
        e.fireEvent = reinterpret_cast<HtmlViewTestFireEventFn>(get("HtmlViewTest_FireEvent"));
        e.alertCount = reinterpret_cast<HtmlViewTestCountFn>(get("HtmlViewTest_AlertCount"));
        e.errorCount = reinterpret_cast<HtmlViewTestCountFn>(get("HtmlViewTest_ScriptErrorCount"));
        e.getAlert = reinterpret_cast<HtmlViewTestGetTextFn>(get("HtmlViewTest_GetAlert"));
        e.getError = reinterpret_cast<HtmlViewTestGetTextFn>(get("HtmlViewTest_GetScriptError"));
        e.clearRecords = reinterpret_cast<HtmlViewTestClearRecordsFn>(get("HtmlViewTest_ClearRecords"));
        e.faultOnNextCall = reinterpret_cast<HtmlViewTestFaultOnNextCallFn>(get("HtmlViewTest_FaultOnNextCall"));
        e.liveObjects = reinterpret_cast<HtmlViewTestLiveObjectsFn>(get("HtmlViewTest_LiveObjects"));
        e.setFetchLimit = reinterpret_cast<HtmlViewTestSetFetchLimitFn>(get("HtmlViewTest_SetFetchLimit"));
        e.elementScreenBounds = reinterpret_cast<HtmlViewTestElementScreenBoundsFn>(get("HtmlViewTest_ElementScreenBounds"));
        return e;
    }();
    return exports;
}

}  // namespace testing_support
