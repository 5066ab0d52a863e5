// Support for the tests of the window-type rules, the window object and the
// script bridge: an owner dialog whose window is a plain test window of
// chosen styles (or none, so that everything goes to the pending record)
// and the window object created for it. The thread's error information is
// ThreadErrorInfo.h's.
#pragma once

#include "TestSupport.h"
#include "LoadedPage.h"

#include "framework/TuloWindowObject.h"
#include "framework/TuloDialogBase.h"
#include "framework/TuloBootstrapScript.h"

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

// ---------------------------------------------------------------------------
// Pages of the control stand-in (see LoadedPage.h).
//
// The stand-in runs the pages' scripts in an engine that never collects
// objects caught in closure cycles, and the bootstrap script makes one
// whenever it defines window.tulo (its closures share the scope that holds
// `window`). What the cycle holds is the window's proxy, cut loose when the
// page closes: the fixture checks that no control object stays behind.
class ScriptPageTest : public loaded_page::LoadedPageTest {
protected:
    // The page's script window as a framework dialog takes it: the window
    // adapter over the control's window.
    CComPtr<IHTMLWindow2> ScriptWindow();
};

// The rectangle that covers the screen.
RECT ScreenRect();
bool SameRect(const RECT& a, const RECT& b);

}  // namespace tulo_testing
