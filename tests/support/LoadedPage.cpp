#include "LoadedPage.h"

namespace loaded_page {

namespace {

constexpr UINT kDocumentComplete = WM_USER + 110;
constexpr int kBrowserDocument = 41;

typedef HRESULT(WINAPI* LoadMarkupFn)(HWND view, LPCWSTR url, LPCWSTR markup);
typedef HRESULT(WINAPI* FireEventFn)(HWND view, LPCWSTR elementId, LONG dispid);
typedef LONG(WINAPI* CountFn)();
typedef HRESULT(WINAPI* GetTextFn)(LONG index, BSTR* text);
typedef void(WINAPI* ClearFn)();
typedef HRESULT(WINAPI* FaultFn)(IUnknown* object);

struct Library {
    HMODULE module = nullptr;
    LoadMarkupFn loadMarkup = nullptr;
    FireEventFn fireEvent = nullptr;
    CountFn alertCount = nullptr, liveObjects = nullptr;
    GetTextFn getAlert = nullptr;
    ClearFn clearRecords = nullptr;
    FaultFn faultOnNextCall = nullptr;
};

// htmlview.dll is loaded once per process and kept, as the program does.
Library& Control() {
    static Library library;
    if (!library.module) {
        library.module = ::LoadLibraryW(L"htmlview.dll");
        if (library.module) {
            auto get = [](const char* name) { return ::GetProcAddress(library.module, name); };
            library.loadMarkup = reinterpret_cast<LoadMarkupFn>(get("HtmlViewTest_LoadMarkup"));
            library.fireEvent = reinterpret_cast<FireEventFn>(get("HtmlViewTest_FireEvent"));
            library.alertCount = reinterpret_cast<CountFn>(get("HtmlViewTest_AlertCount"));
            library.liveObjects = reinterpret_cast<CountFn>(get("HtmlViewTest_LiveObjects"));
            library.getAlert = reinterpret_cast<GetTextFn>(get("HtmlViewTest_GetAlert"));
            library.clearRecords = reinterpret_cast<ClearFn>(get("HtmlViewTest_ClearRecords"));
            library.faultOnNextCall = reinterpret_cast<FaultFn>(get("HtmlViewTest_FaultOnNextCall"));
        }
    }
    return library;
}

int g_completed = 0;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY && reinterpret_cast<const NMHDR*>(lParam)->code == kDocumentComplete) {
        ++g_completed;
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void LoadedPageTest::SetUp() {
    Library& control = Control();
    ASSERT_NE(control.module, nullptr) << "htmlview.dll beside the test program";
    ASSERT_TRUE(control.loadMarkup && control.fireEvent && control.alertCount && control.liveObjects);
    auto init = reinterpret_cast<BOOL(WINAPI*)(HINSTANCE)>(::GetProcAddress(control.module, MAKEINTRESOURCEA(1)));
    ASSERT_NE(init, nullptr);
    ASSERT_TRUE(init(::GetModuleHandleW(nullptr)));
    control.clearRecords();
    m_liveAtStart = control.liveObjects();

    WNDCLASSW wc = {};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"AdapterTestHost";
    ::RegisterClassW(&wc);
    m_host = ::CreateWindowExW(0, L"AdapterTestHost", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 240, 320, nullptr, nullptr,
                               ::GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(::IsWindow(m_host));
    m_view = ::CreateWindowExW(0, L"DISPLAYCLASS", nullptr, 0x54000000, 0, 0, 240, 300, m_host,
                               reinterpret_cast<HMENU>(102), control.module, nullptr);
    ASSERT_TRUE(::IsWindow(m_view));
    ::SendMessageW(m_view, WM_USER + 115, 0, 1);
    ::SendMessageW(m_view, WM_USER + 107, 0, 1);
    ::SendMessageW(m_view, WM_USER + 124, 0, reinterpret_cast<LPARAM>(&m_browser.p));
    ASSERT_NE(m_browser, nullptr);
}

void LoadedPageTest::TearDown() {
    m_browser.Release();
    if (::IsWindow(m_view)) ::DestroyWindow(m_view);
    if (::IsWindow(m_host)) ::DestroyWindow(m_host);
    EXPECT_EQ(Control().liveObjects(), m_liveAtStart) << "control objects left alive";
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
    ASSERT_EQ(S_OK, Control().loadMarkup(m_view, kPageAddress, markup));
    ASSERT_TRUE(PumpUntil([] { return g_completed > 0; }, 15000)) << "the page completes";
    Control().clearRecords();
}

HRESULT LoadedPageTest::FaultOnNextCall(IUnknown* object) {
    return Control().faultOnNextCall ? Control().faultOnNextCall(object) : E_NOTIMPL;
}

CComVariant LoadedPageTest::Get(IDispatch* object, const wchar_t* name) {
    CComVariant value;
    if (!object) return value;
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, 0x0800, &id))) return value;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    object->Invoke(id, IID_NULL, 0x0400, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    return value;
}

CComPtr<IDispatch> LoadedPageTest::ControlProperty(IDispatch* object, const wchar_t* name) {
    CComVariant value = Get(object, name);
    return CComPtr<IDispatch>(value.vt == VT_DISPATCH ? value.pdispVal : nullptr);
}

CComPtr<IDispatch> LoadedPageTest::ControlDocument() {
    CComPtr<IDispatch> document;
    typedef HRESULT(STDMETHODCALLTYPE * GetDocumentFn)(IDispatch*, IDispatch**);
    auto getDocument = reinterpret_cast<GetDocumentFn>((*reinterpret_cast<void***>(m_browser.p))[kBrowserDocument]);
    getDocument(m_browser, &document.p);
    return document;
}

CComPtr<IDispatch> LoadedPageTest::ControlWindow() { return ControlProperty(ControlDocument(), L"parentWindow"); }

CComPtr<IDispatch> LoadedPageTest::ControlElement(const wchar_t* id) {
    CComPtr<IDispatch> document = ControlDocument();
    CComPtr<IDispatch> element;
    if (!document) return element;
    DISPID method = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"getElementById")};
    if (FAILED(document->GetIDsOfNames(IID_NULL, names, 1, 0x0800, &method))) return element;
    CComVariant arg(id), result;
    DISPPARAMS args = {&arg, nullptr, 1, 0};
    document->Invoke(method, IID_NULL, 0x0400, DISPATCH_METHOD, &args, &result, nullptr, nullptr);
    if (result.vt == VT_DISPATCH) element = result.pdispVal;
    return element;
}

HRESULT LoadedPageTest::FireEvent(const wchar_t* id, LONG dispid) { return Control().fireEvent(m_view, id, dispid); }

std::vector<std::wstring> LoadedPageTest::Alerts() {
    std::vector<std::wstring> alerts;
    for (LONG k = 0; k < Control().alertCount(); ++k) {
        CComBSTR text;
        Control().getAlert(k, &text);
        alerts.push_back(text.m_str ? text.m_str : L"");
    }
    return alerts;
}

void LoadedPageTest::ClearRecords() { Control().clearRecords(); }

}  // namespace loaded_page
