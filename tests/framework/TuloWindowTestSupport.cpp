#include "TuloWindowTestSupport.h"

#include "domadapters/WrapFunctions.h"

namespace tulo_testing {

namespace {

constexpr wchar_t kTestWindowClass[] = L"TuloWindowTestWindow";

void RegisterTestClass() {
    static bool registered = false;
    if (registered) return;
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kTestWindowClass;
    registered = ::RegisterClassW(&wc) != 0;
}

}  // namespace

bool OwnerDialog::CreateTestWindow(DWORD style, DWORD exStyle, const RECT& rect) {
    RegisterTestClass();
    HWND window = ::CreateWindowExW(exStyle, kTestWindowClass, L"owner", style, rect.left, rect.top,
                                    rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr,
                                    ::GetModuleHandleW(nullptr), nullptr);
    if (!window) return false;
    if (!Attach(window)) {
        ::DestroyWindow(window);
        return false;
    }
    return true;
}

void OwnerDialog::DestroyTestWindow() {
    if (!m_hWnd) return;
    HWND window = Detach();
    ::DestroyWindow(window);
}

CComPtr<ITuloWindow> CreateWindowObject(CTuloDialogBase* owner, CTuloWindowObject** object) {
    CComPtr<ITuloWindow> answer;
    CComObject<CTuloWindowObject>* created = nullptr;
    if (FAILED(CComObject<CTuloWindowObject>::CreateInstance(&created)) || !created) return answer;
    answer = created;
    created->SetOwner(owner);
    if (object) *object = created;
    return answer;
}

ErrorInfoRecord TakeErrorInfo() {
    ErrorInfoRecord record;
    CComPtr<IErrorInfo> info;
    if (::GetErrorInfo(0, &info) != S_OK || !info) {
        record.description = L"(none)";
        return record;
    }
    record.present = true;
    CComBSTR description;
    info->GetDescription(&description);
    record.description = description.m_str ? description.m_str : L"";
    info->GetGUID(&record.iid);
    return record;
}

void ClearErrorInfo() { ::SetErrorInfo(0, nullptr); }

// ---------------------------------------------------------------------------
// Pages of the control stand-in

namespace {

constexpr UINT kDocumentComplete = WM_USER + 110;
constexpr int kBrowserDocument = 41;  // the browser's document getter in its table
constexpr UINT_PTR kViewControlId = 102;

typedef HRESULT(WINAPI* LoadMarkupFn)(HWND view, LPCWSTR url, LPCWSTR markup);
typedef LONG(WINAPI* CountFn)();
typedef HRESULT(WINAPI* GetTextFn)(LONG index, BSTR* text);
typedef void(WINAPI* ClearFn)();
typedef BOOL(WINAPI* InitFn)(HINSTANCE);

struct ControlLibrary {
    HMODULE module = nullptr;
    InitFn init = nullptr;
    LoadMarkupFn loadMarkup = nullptr;
    CountFn alertCount = nullptr;
    CountFn liveObjects = nullptr;
    GetTextFn getAlert = nullptr;
    ClearFn clearRecords = nullptr;
    bool Complete() const { return init && loadMarkup && alertCount && liveObjects && getAlert && clearRecords; }
};

// Loaded once per process and kept, as the program does.
ControlLibrary& Control() {
    static ControlLibrary library = [] {
        ControlLibrary l;
        l.module = ::LoadLibraryW(L"htmlview.dll");
        if (!l.module) return l;
        auto get = [&](const char* name) { return ::GetProcAddress(l.module, name); };
        l.init = reinterpret_cast<InitFn>(::GetProcAddress(l.module, MAKEINTRESOURCEA(1)));
        l.loadMarkup = reinterpret_cast<LoadMarkupFn>(get("HtmlViewTest_LoadMarkup"));
        l.alertCount = reinterpret_cast<CountFn>(get("HtmlViewTest_AlertCount"));
        l.liveObjects = reinterpret_cast<CountFn>(get("HtmlViewTest_LiveObjects"));
        l.getAlert = reinterpret_cast<GetTextFn>(get("HtmlViewTest_GetAlert"));
        l.clearRecords = reinterpret_cast<ClearFn>(get("HtmlViewTest_ClearRecords"));
        return l;
    }();
    return library;
}

int g_completed = 0;

LRESULT CALLBACK PageHostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == kDocumentComplete) {
        ++g_completed;
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

LONG ControlLiveObjects() { return Control().liveObjects ? Control().liveObjects() : -1; }

void ScriptPageTest::SetUp() {
    ControlLibrary& control = Control();
    ASSERT_NE(nullptr, control.module) << "htmlview.dll beside the test program";
    ASSERT_TRUE(control.Complete()) << "the control's test exports";
    ASSERT_TRUE(control.init(::GetModuleHandleW(nullptr)));
    control.clearRecords();
    m_liveAtStart = control.liveObjects();

    static const bool registered = [] {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = PageHostProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TuloScriptPageHost";
        return ::RegisterClassW(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    m_host = ::CreateWindowExW(0, L"TuloScriptPageHost", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 240, 320, nullptr,
                               nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(::IsWindow(m_host));
    m_view = ::CreateWindowExW(0, L"DISPLAYCLASS", nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 240, 300,
                               m_host, reinterpret_cast<HMENU>(kViewControlId), control.module, nullptr);
    ASSERT_TRUE(::IsWindow(m_view));
    ::SendMessageW(m_view, WM_USER + 115, 0, 1);
    ::SendMessageW(m_view, WM_USER + 107, 0, 1);
    ::SendMessageW(m_view, WM_USER + 124, 0, reinterpret_cast<LPARAM>(&m_browser.p));
    ASSERT_NE(nullptr, m_browser);
}

void ScriptPageTest::TearDown() {
    m_browser.Release();
    if (::IsWindow(m_view)) ::DestroyWindow(m_view);
    if (::IsWindow(m_host)) ::DestroyWindow(m_host);
    EXPECT_EQ(m_liveAtStart, Control().liveObjects()) << "control objects left alive";
}

void ScriptPageTest::Load(const wchar_t* markup) {
    g_completed = 0;
    ASSERT_EQ(S_OK, Control().loadMarkup(m_view, L"http://127.0.0.1/page", markup));
    ASSERT_TRUE(testing_support::PumpUntil([] { return g_completed > 0; }, 15000)) << "the page completes";
    Control().clearRecords();
}

CComVariant ScriptPageTest::Get(IDispatch* object, const wchar_t* name) {
    CComVariant value;
    if (!object) return value;
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id))) return value;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    return value;
}

CComPtr<IDispatch> ScriptPageTest::ControlProperty(IDispatch* object, const wchar_t* name) {
    CComVariant value = Get(object, name);
    return CComPtr<IDispatch>(value.vt == VT_DISPATCH ? value.pdispVal : nullptr);
}

CComPtr<IDispatch> ScriptPageTest::ControlDocument() {
    CComPtr<IDispatch> document;
    if (!m_browser) return document;
    typedef HRESULT(STDMETHODCALLTYPE * GetDocumentFn)(IDispatch*, IDispatch**);
    auto getDocument = reinterpret_cast<GetDocumentFn>((*reinterpret_cast<void***>(m_browser.p))[kBrowserDocument]);
    getDocument(m_browser, &document.p);
    return document;
}

CComPtr<IDispatch> ScriptPageTest::ControlWindow() { return ControlProperty(ControlDocument(), L"parentWindow"); }

CComPtr<IHTMLWindow2> ScriptPageTest::ScriptWindow() {
    CComPtr<IHTMLWindow2> window;
    CComPtr<IDispatch> control = ControlWindow();
    EXPECT_NE(nullptr, control);
    if (control) EXPECT_EQ(S_OK, WrapWindow(control, &window));
    return window;
}

std::vector<std::wstring> ScriptPageTest::Alerts() {
    std::vector<std::wstring> alerts;
    for (LONG k = 0; k < Control().alertCount(); ++k) {
        CComBSTR text;
        Control().getAlert(k, &text);
        alerts.push_back(text.m_str ? text.m_str : L"");
    }
    return alerts;
}

void ScriptPageTest::ClearRecords() { Control().clearRecords(); }

// ---------------------------------------------------------------------------

RECT ScreenRect() {
    RECT r = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    return r;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace tulo_testing
