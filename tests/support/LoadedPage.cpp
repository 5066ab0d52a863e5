/*
 * Implements the fixture that hosts the control's view for a test. SetUp loads and checks the
 * control's exports, initializes it, takes a baseline of its live objects and builds a hidden host
 * window with the view inside. Load and Navigate zero a completion counter that HostProc raises on
 * the control's document-complete notification, then pump messages until it rises. The page's
 * objects are reached late-bound through GetIDsOfNames and Invoke; navigation and the document
 * come from fixed slots of the browser's table. TearDown drops every reference and window before
 * comparing the live-object count with the baseline.
 */
#include "LoadedPage.h"

#include "ControlHost.h"
#include "HtmlViewExports.h"

namespace loaded_page {

namespace {

using testing_support::HtmlView;

// The browser's navigation and document getter in its table.
constexpr int kBrowserNavigate = 7;
// Both slots are read from the object's vtable and called through a hand-written typedef, so the
// index and the signature must match the object's layout; the compiler checks neither.
constexpr int kBrowserDocument = 41;

// Shared by HostProc and the waits in Load and Navigate. It is a global because a plain window
// procedure has no fixture to reach. Each load zeroes it first, so a completion from an earlier
// page cannot end the wait.
int g_completed = 0;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Only the document-complete notification counts; every other message, other WM_NOTIFY codes
    // included, gets default processing.
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE) {
        ++g_completed;
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void LoadedPageTest::SetUp() {
    const testing_support::HtmlViewExports& control = HtmlView();
    // A failed ASSERT in SetUp returns from it at once, and gtest then skips the test body.
    ASSERT_NE(control.module, nullptr) << "htmlview.dll beside the test program";
    ASSERT_TRUE(control.loadMarkup && control.fireEvent && control.alertCount && control.errorCount &&
                control.liveObjects && control.getAlert && control.getError && control.clearRecords)
        << "the control's test exports";
    ASSERT_NE(control.init, nullptr);
    ASSERT_TRUE(control.init(::GetModuleHandleW(nullptr)));
    // The records are cleared and the live objects counted only after init, so the baseline
    // includes whatever init creates.
    control.clearRecords();
    m_liveAtStart = control.liveObjects();

    // HostProc is the host's window procedure, so the completions that Load and Navigate wait for
    // arrive through it.
    m_host = testing_support::CreateHostWindow(L"LoadedPageHost", L"host", HostProc, nullptr,
                                               testing_support::HostPlacement::Hidden);
    ASSERT_TRUE(::IsWindow(m_host));
    // m_extraViewStyle is read here, so a derived fixture must set it before calling SetUp.
    m_view = testing_support::CreateControlView(m_host, WS_VISIBLE | m_extraViewStyle, m_browser);
    ASSERT_TRUE(::IsWindow(m_view));
    ASSERT_NE(m_browser, nullptr);
}

void LoadedPageTest::TearDown() {
    // The browser reference is dropped and both windows destroyed before the count, because
    // anything still held would keep control objects alive and fail the comparison.
    m_browser.Release();
    if (::IsWindow(m_view)) ::DestroyWindow(m_view);
    if (::IsWindow(m_host)) ::DestroyWindow(m_host);
    EXPECT_EQ(m_liveAtStart, HtmlView().liveObjects()) << "control objects left alive";
}

bool LoadedPageTest::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    return testing_support::PumpUntil(done, timeoutMs);
}

namespace {
// The pages' base address. Relative addresses in a page (a script's source)
// resolve against it; it needs no name lookup, and nothing listens on its
// port (9, below the ports handed out to the tests' own servers), so such a
// fetch fails at once instead of waiting on a resolver.
constexpr wchar_t kPageAddress[] = L"http://127.0.0.1:9/page";
}  // namespace

void LoadedPageTest::Load(const wchar_t* markup) {
    g_completed = 0;
    ASSERT_EQ(S_OK, HtmlView().loadMarkup(m_view, kPageAddress, markup));
    ASSERT_TRUE(PumpUntil([] { return g_completed > 0; }, 15000)) << "the page completes";
    // Records are cleared after the load, so alerts and errors raised during it are discarded.
    // Navigate clears them before instead, which keeps the page's own.
    HtmlView().clearRecords();
}

::testing::AssertionResult LoadedPageTest::Navigate(const std::wstring& address) {
    HtmlView().clearRecords();
    g_completed = 0;
    CComBSTR url(address.c_str());
    typedef HRESULT(STDMETHODCALLTYPE * NavigateFn)(IDispatch*, BSTR, LONG, BSTR, BSTR);
    // Called with flags 0 and two null BSTRs; only the address varies.
    auto navigate = reinterpret_cast<NavigateFn>((*reinterpret_cast<void***>(m_browser.p))[kBrowserNavigate]);
    const HRESULT hr = navigate(m_browser, url, 0, nullptr, nullptr);
    if (FAILED(hr)) return ::testing::AssertionFailure() << "navigate: 0x" << std::hex << hr;
    if (!PumpUntil([] { return g_completed > 0; }, 15000))
        return ::testing::AssertionFailure() << "the page does not complete";
    return ::testing::AssertionSuccess();
}

HRESULT LoadedPageTest::FaultOnNextCall(IUnknown* object) {
    // This export is optional (SetUp does not require it), so E_NOTIMPL stands in when it is
    // absent.
    return HtmlView().faultOnNextCall ? HtmlView().faultOnNextCall(object) : E_NOTIMPL;
}

CComVariant LoadedPageTest::Get(IDispatch* object, const wchar_t* name) {
    CComVariant value;
    if (!object) return value;
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    // A null object or an unknown name leaves the variant VT_EMPTY.
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id))) return value;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    return value;
}

CComPtr<IDispatch> LoadedPageTest::ControlProperty(IDispatch* object, const wchar_t* name) {
    CComVariant value = Get(object, name);
    // Any non-dispatch value yields null. The CComPtr takes its own reference, and the variant
    // releases its reference when it goes.
    return CComPtr<IDispatch>(value.vt == VT_DISPATCH ? value.pdispVal : nullptr);
}

CComPtr<IDispatch> LoadedPageTest::ControlDocument() {
    CComPtr<IDispatch> document;
    if (!m_browser) return document;
    typedef HRESULT(STDMETHODCALLTYPE * GetDocumentFn)(IDispatch*, IDispatch**);
    auto getDocument = reinterpret_cast<GetDocumentFn>((*reinterpret_cast<void***>(m_browser.p))[kBrowserDocument]);
    // Writing into document.p adopts the reference the getter hands out, without a second AddRef.
    getDocument(m_browser, &document.p);
    return document;
}

// Without a document, Get receives null and returns VT_EMPTY, so the window is null too.
CComPtr<IDispatch> LoadedPageTest::ControlWindow() { return ControlProperty(ControlDocument(), L"parentWindow"); }

CComPtr<IDispatch> LoadedPageTest::ControlElement(const wchar_t* id) {
    CComPtr<IDispatch> document = ControlDocument();
    CComPtr<IDispatch> element;
    if (!document) return element;
    DISPID method = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"getElementById")};
    if (FAILED(document->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &method))) return element;
    CComVariant arg(id), result;
    // One positional argument, the element id, and no named arguments.
    DISPPARAMS args = {&arg, nullptr, 1, 0};
    document->Invoke(method, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &args, &result, nullptr, nullptr);
    // Anything but a dispatch result, such as an absent element, leaves the pointer null.
    if (result.vt == VT_DISPATCH) element = result.pdispVal;
    return element;
}

HRESULT LoadedPageTest::FireEvent(const wchar_t* id, LONG dispid) { return HtmlView().fireEvent(m_view, id, dispid); }

namespace {
// The records of one kind, oldest first.
std::vector<std::wstring> Records(HtmlViewTestCountFn count, HtmlViewTestGetTextFn get) {
    std::vector<std::wstring> records;
    // count() is read again on every pass, and index 0 is the oldest record.
    for (LONG k = 0; k < count(); ++k) {
        CComBSTR text;
        get(k, &text);
        // A null BSTR becomes an empty string, so each index still yields exactly one entry.
        records.push_back(text.m_str ? text.m_str : L"");
    }
    return records;
}
}  // namespace

std::vector<std::wstring> LoadedPageTest::Alerts() { return Records(HtmlView().alertCount, HtmlView().getAlert); }

std::vector<std::wstring> LoadedPageTest::ScriptErrors() {
    return Records(HtmlView().errorCount, HtmlView().getError);
}

void LoadedPageTest::ClearRecords() { HtmlView().clearRecords(); }

}  // namespace loaded_page
