/*
 * Gives the window tests a hidden top-level window, made from a class whose procedure is the
 * system default and bound to an OwnerDialog with Attach. It also makes window objects owned by a
 * dialog and supplies screen-rectangle helpers. A static flag remembers a successful class
 * registration, so every later test window reuses the class.
 */
#include "TuloWindowTestSupport.h"

#include "domadapters/WrapFunctions.h"

namespace tulo_testing {

namespace {

constexpr wchar_t kTestWindowClass[] = L"TuloWindowTestWindow";

void RegisterTestClass() {
    // Stays false after a failed registration, so the next call tries again.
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
    // Width and height come from the rectangle: {10, 20, 200, 260} gives a 190 by 240 window at
    // (10, 20).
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
    // Detaching first means the dialog never keeps a destroyed handle.
    HWND window = Detach();
    ::DestroyWindow(window);
}

CComPtr<ITuloWindow> CreateWindowObject(CTuloDialogBase* owner, CTuloWindowObject** object) {
    CComPtr<ITuloWindow> answer;
    CComObject<CTuloWindowObject>* created = nullptr;
    // The new object starts with no references and assigning it to answer takes the first one. The
    // raw pointer returned through object stays valid only while that reference lives.
    if (FAILED(CComObject<CTuloWindowObject>::CreateInstance(&created)) || !created) return answer;
    answer = created;
    created->SetOwner(owner);
    if (object) *object = created;
    return answer;
}

// ---------------------------------------------------------------------------
// Pages of the control stand-in

CComPtr<IHTMLWindow2> ScriptPageTest::ScriptWindow() {
    CComPtr<IHTMLWindow2> window;
    CComPtr<IDispatch> control = ControlWindow();
    EXPECT_NE(nullptr, control);
    if (control) {
        EXPECT_EQ(S_OK, WrapWindow(control, &window));
    }
    return window;
}

// ---------------------------------------------------------------------------

RECT ScreenRect() {
    RECT r = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    return r;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace tulo_testing
