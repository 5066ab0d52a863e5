// Support for the tests of the window-type rules, the window object and the
// script bridge: an owner dialog whose window is a plain test window of
// chosen styles (or none, so that everything goes to the pending record),
// the window object created for it, and the thread's error information.
#pragma once

#include "TestSupport.h"

// The window object's header first: it takes the type library's
// declarations beside the dialog's.
#include "framework/TuloWindowObject.h"
#include "framework/TuloDialogBase.h"
#include "framework/TuloScriptBridge.h"

#include <functional>
#include <string>
#include <vector>

namespace tulo_testing {

// A framework dialog object that never opens itself: a test gives it a plain
// top-level window (Attach) or leaves it without one.
class OwnerDialog : public CTuloDialogBase {
public:
    OwnerDialog() = default;
    ~OwnerDialog() override { DestroyTestWindow(); }

    // Makes a hidden top-level window with these styles and rectangle and
    // binds it to the dialog (without subclassing it).
    bool CreateTestWindow(DWORD style, DWORD exStyle, const RECT& rect);
    // Unbinds and destroys the test window.
    void DestroyTestWindow();

    DWORD Style() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
    DWORD ExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }
    RECT Rect() const {
        RECT r = {};
        ::GetWindowRect(m_hWnd, &r);
        return r;
    }

    using CDHtmlDialog::m_document;
};

// A new window object (reference held by the returned pointer) owned by
// `owner`; null when creation failed.
CComPtr<ITuloWindow> CreateWindowObject(CTuloDialogBase* owner, CTuloWindowObject** object = nullptr);

// The thread's error information: its description ("(none)" when the thread
// holds none) and interface identifier; taking it clears it.
struct ErrorInfoRecord {
    bool present = false;
    std::wstring description;
    GUID iid = GUID_NULL;
};
ErrorInfoRecord TakeErrorInfo();
// Leaves no error information on the thread.
void ClearErrorInfo();

// ---------------------------------------------------------------------------
// Pages of the control stand-in (htmlview.dll beside the test): the view in a
// plain host window, markup loaded through the control's test export, the
// control's own objects of the page, and the page's alerts.
//
// The stand-in runs the pages' scripts in an engine that never collects
// objects caught in closure cycles, and the bootstrap script makes one
// whenever it defines window.tulo (its closures share the scope that holds
// `window`). What the cycle holds is the window's proxy, cut loose when the
// page closes: the fixture checks that no control object stays behind.
class ScriptPageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads `markup` as the view's page and waits for it to complete.
    void Load(const wchar_t* markup);
    CComPtr<IDispatch> ControlDocument();
    CComPtr<IDispatch> ControlWindow();
    CComPtr<IDispatch> ControlProperty(IDispatch* object, const wchar_t* name);
    // A late-bound property of any object (VT_EMPTY when it cannot be read).
    static CComVariant Get(IDispatch* object, const wchar_t* name);
    // The page's alerts since the last clearing, oldest first.
    std::vector<std::wstring> Alerts();
    void ClearRecords();
    // The page's script window as a framework dialog takes it: the window
    // adapter over the control's window.
    CComPtr<IHTMLWindow2> ScriptWindow();

    HWND m_host = nullptr;
    HWND m_view = nullptr;
    CComPtr<IDispatch> m_browser;

private:
    LONG m_liveAtStart = 0;
};

// The control stand-in's count of its live objects (-1 without the DLL).
LONG ControlLiveObjects();

// The rectangle that covers the screen.
RECT ScreenRect();
bool SameRect(const RECT& a, const RECT& b);

}  // namespace tulo_testing
