// The test-only exports of the control, built into the tests' copy only
// (HTMLVIEW_TEST_COPY); the shipped control neither compiles nor exports them.
#include "DocumentObject.h"
#include "ElementObject.h"
#include "Fetch.h"
#include "FormControls.h"
#include "Input.h"
#include "Images.h"
#include "Records.h"
#include "ScriptCore.h"
#include "TestFaults.h"
#include "ViewWindow.h"

#ifndef HTMLVIEW_TEST_COPY
#error "the test exports belong to the tests' copy of the control only"
#endif

using namespace htmlview;

namespace {

bool g_armedFaults[HTMLVIEW_TEST_FAIL_WRITE + 1] = {};

HRESULT RecordText(const RecordList& list, LONG index, BSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    const std::wstring* entry = index < 0 ? nullptr : RecordAt(list, static_cast<size_t>(index));
    if (!entry) return E_INVALIDARG;
    *text = SysAllocStringLen(entry->data(), static_cast<UINT>(entry->size()));
    return *text ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

namespace htmlview {

void ArmFault(FaultPoint point) { g_armedFaults[static_cast<int>(point)] = true; }

void ThrowIfFaultArmed(FaultPoint point) {
    bool& armed = g_armedFaults[static_cast<int>(point)];
    if (!armed) return;
    armed = false;
    throw std::bad_alloc();
}

}  // namespace htmlview

extern "C" {

__declspec(dllexport) HRESULT WINAPI HtmlViewTest_LoadMarkup(HWND window, LPCWSTR url, LPCWSTR markup) {
    View* view = IsWindow(window) ? View::FromWindow(window) : nullptr;
    if (!view || !markup) return E_INVALIDARG;
    return ComBoundaryOf<StandardExceptions>(IID_IUnknown, [&] {
        std::wstring text = markup;
        return view->Navigate(url ? url : L"about:blank", &text);
    });
}

__declspec(dllexport) HRESULT WINAPI HtmlViewTest_FireEvent(HWND window, LPCWSTR elementId, LONG dispid) {
    View* view = IsWindow(window) ? View::FromWindow(window) : nullptr;
    DocumentObject* document = view ? view->Document() : nullptr;
    if (!document) return E_FAIL;
    if (!elementId) return ComBoundaryOf<StandardExceptions>(IID_IUnknown, [&] { return document->FireEvent(dispid); });
    auto node = document->FindById(elementId);
    if (!node) return E_INVALIDARG;
    if (!node->object) return S_FALSE;  // nobody holds the element, so nobody listens
    return ComBoundaryOf<StandardExceptions>(IID_IUnknown, [&] {
        // Held across the event: a sink may let go of the element's last holder.
        const ComPtr<ElementObject> element = ComPtr<ElementObject>::Copy(node->object);
        return element->FireEvent(dispid);
    });
}

// Records, oldest first: the last kRecordLimit alerts and script errors.
__declspec(dllexport) LONG WINAPI HtmlViewTest_AlertCount() { return static_cast<LONG>(RecordCount(Alerts())); }

__declspec(dllexport) HRESULT WINAPI HtmlViewTest_GetAlert(LONG index, BSTR* text) {
    return RecordText(Alerts(), index, text);
}

__declspec(dllexport) LONG WINAPI HtmlViewTest_ScriptErrorCount() {
    return static_cast<LONG>(RecordCount(ScriptErrors()));
}

__declspec(dllexport) HRESULT WINAPI HtmlViewTest_GetScriptError(LONG index, BSTR* text) {
    return RecordText(ScriptErrors(), index, text);
}

__declspec(dllexport) void WINAPI HtmlViewTest_ClearRecords() { ClearRecords(); }

// TRUE (the tests' copy's start): a page's alert is recorded and answered at
// once. FALSE: it is recorded and shown as the shipped control shows it, in a
// message box that waits for a person.
__declspec(dllexport) void WINAPI HtmlViewTest_RecordAlertsOnly(BOOL recordOnly) {
    SetAlertsRecordedOnly(recordOnly != FALSE);
}

// A failure injected into the next view or object that reaches the stage
// (HtmlViewControl.h lists them). E_INVALIDARG for another stage.
__declspec(dllexport) HRESULT WINAPI HtmlViewTest_FailNext(LONG stage) {
    switch (stage) {
    case HTMLVIEW_TEST_FAIL_LAYOUT: View::FailNextLayout(); return S_OK;
    case HTMLVIEW_TEST_FAIL_CREATE: View::FailNextCreate(); return S_OK;
    case HTMLVIEW_TEST_FAIL_DOCUMENT_PARTS:
    case HTMLVIEW_TEST_FAIL_ADVISE:
    case HTMLVIEW_TEST_FAIL_TIMER:
    case HTMLVIEW_TEST_FAIL_EVENT:
    case HTMLVIEW_TEST_FAIL_WRITE:
        ArmFault(static_cast<FaultPoint>(stage));
        return S_OK;
    default: return E_INVALIDARG;
    }
}

__declspec(dllexport) HRESULT WINAPI HtmlViewTest_FaultOnNextCall(IUnknown* object) {
    Scriptable* target = Scriptable::FromIdentity(object);
    if (!target) return E_INVALIDARG;
    target->ArmFault();
    return S_OK;
}

__declspec(dllexport) LONG WINAPI HtmlViewTest_LiveObjects() { return g_liveObjects; }

__declspec(dllexport) void WINAPI HtmlViewTest_SetFetchLimit(DWORD milliseconds) { SetFetchLimit(milliseconds); }

__declspec(dllexport) void WINAPI HtmlViewTest_WorkCount(LONG* started, LONG* running, BOOL restart) {
    if (started) *started = WorkStarted();
    if (running) *running = WorkRunning();
    if (restart) RestartWorkCount();
}

__declspec(dllexport) HRESULT WINAPI HtmlViewTest_ElementScreenBounds(HWND window, LPCWSTR elementId, RECT* screenRect) {
    if (!screenRect) return E_POINTER;
    *screenRect = {};
    View* view = IsWindow(window) ? View::FromWindow(window) : nullptr;
    DocumentObject* document = view ? view->Document() : nullptr;
    if (!document || !elementId) return E_INVALIDARG;
    return ComBoundaryOf<StandardExceptions>(IID_IUnknown, [&]() -> HRESULT {
        auto node = document->FindById(elementId);
        if (!node) return E_INVALIDARG;
        RECT box = {};
        if (!ClientBoundsOf(*view, *node, &box) || box.right <= box.left || box.bottom <= box.top) return S_FALSE;
        MapWindowPoints(view->Inner(), nullptr, reinterpret_cast<POINT*>(&box), 2);
        *screenRect = box;
        return S_OK;
    });
}

// The window of the field with id `elementId`, made now if it has none yet
// (as a tap or the focus would make it); S_FALSE when the field gets none.
__declspec(dllexport) HRESULT WINAPI HtmlViewTest_FieldWindow(HWND window, LPCWSTR elementId, HWND* field) {
    if (!field) return E_POINTER;
    *field = nullptr;
    View* view = IsWindow(window) ? View::FromWindow(window) : nullptr;
    DocumentObject* document = view ? view->Document() : nullptr;
    Input* input = view ? view->PageInput() : nullptr;
    if (!document || !input || !elementId) return E_INVALIDARG;
    return ComBoundaryOf<StandardExceptions>(IID_IUnknown, [&]() -> HRESULT {
        auto node = document->FindById(elementId);
        if (!node) return E_INVALIDARG;
        *field = input->Forms().WindowOf(*node);
        return *field ? S_OK : S_FALSE;
    });
}

__declspec(dllexport) void* WINAPI HtmlViewTest_ImageStoreCreate(HWND window) {
    return new (std::nothrow) ImageStore(window);
}

__declspec(dllexport) void WINAPI HtmlViewTest_ImageStoreDestroy(void* store) {
    delete static_cast<ImageStore*>(store);
}

__declspec(dllexport) LONG WINAPI HtmlViewTest_ImageStoreRequest(void* store, LPCWSTR url, SIZE* size) {
    if (!store || !url) return -1;
    const ImageInfo info = static_cast<ImageStore*>(store)->Request(url, SessionUserAgent());
    if (size) *size = info.size;
    return static_cast<LONG>(info.state);
}

__declspec(dllexport) BOOL WINAPI HtmlViewTest_ImageStoreDraw(void* store, HDC dc, LPCWSTR url, const RECT* target,
                                                             BOOL repeatX) {
    if (!store || !url || !target) return FALSE;
    const auto* images = static_cast<ImageStore*>(store);
    return repeatX ? images->DrawRepeatX(dc, url, *target) : images->Draw(dc, url, *target);
}

__declspec(dllexport) BOOL WINAPI HtmlViewTest_ImageStoreTakeArrivals(void* store) {
    return store && static_cast<ImageStore*>(store)->TakeArrivals();
}

__declspec(dllexport) void WINAPI HtmlViewTest_ImageStoreClear(void* store) {
    if (store) static_cast<ImageStore*>(store)->Clear();
}

}  // extern "C"

// The layout as the view paints it: the union of the boxes of the element
// with `elementId` in page coordinates (S_FALSE and an empty rect when it has
// none), and the page's height. Lays out first when the page changed.
extern "C" __declspec(dllexport) HRESULT WINAPI HtmlViewTest_ElementBounds(HWND window, LPCWSTR elementId,
                                                                           RECT* bounds, LONG* contentHeight) {
    View* view = IsWindow(window) ? View::FromWindow(window) : nullptr;
    DocumentObject* document = view ? view->Document() : nullptr;
    if (!document || !elementId || !bounds) return E_INVALIDARG;
    *bounds = RECT{};
    return ComBoundaryOf<StandardExceptions>(IID_IUnknown, [&]() -> HRESULT {
        PageLayout* layout = view->Layout();
        if (!layout) return E_FAIL;
        if (contentHeight) *contentHeight = layout->ContentHeight();
        auto node = document->FindById(elementId);
        if (!node) return E_INVALIDARG;
        return layout->BoundsOf(node.get(), bounds) ? S_OK : S_FALSE;
    });
}
