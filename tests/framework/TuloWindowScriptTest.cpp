// The window object as a page's scripts reach it: installed as
// window.tulo._nw after the bootstrap script, called by name from the page's
// JScript (directly and through getAttributes), its writes changing the
// owner's real window, its refusals arriving as script errors with their
// descriptions, and E_FAIL for a script that keeps it after its owner went.
#include "TuloWindowTestSupport.h"
#include "ThreadErrorInfo.h"

#include "domadapters/WrapFunctions.h"

using namespace tulo_testing;
using testing_support::Narrow;
using testing_support::ClearThreadErrorInfo;

namespace {

class WindowObjectInScript : public ScriptPageTest {
protected:
    // Loads a page, runs the bootstrap in it through `dialog` and installs a
    // new window object owned by `owner` as window.tulo._nw.
    void Install(OwnerDialog& dialog, CTuloDialogBase* owner, const wchar_t* page = nullptr) {
        Load(page ? page : L"<html><head></head><body><p id=a>a</p></body></html>");
        CComPtr<IDispatch> control = ControlWindow();
        ASSERT_NE(nullptr, control);
        ASSERT_EQ(S_OK, WrapWindow(control, &dialog.m_scriptWindow));
        ASSERT_EQ(S_OK, dialog.ExecScript(TuloBootstrapScript));
        m_window = CreateWindowObject(owner, &m_object);
        ASSERT_NE(nullptr, m_window);
        CComVariant value(static_cast<IDispatch*>(m_window.p));
        ASSERT_EQ(S_OK, dialog.SetScriptValue(L"window.tulo._nw", &value));
        ClearRecords();
    }
    void TearDown() override {
        m_window.Release();
        ScriptPageTest::TearDown();
    }
    // The alerts of `code` run in the page.
    std::vector<std::wstring> Run(OwnerDialog& dialog, const std::wstring& code) {
        ClearRecords();
        EXPECT_EQ(S_OK, dialog.ExecScript(code.c_str())) << Narrow(code);
        std::vector<std::wstring> alerts = Alerts();
        ClearRecords();
        return alerts;
    }
    std::wstring Ask(OwnerDialog& dialog, const std::wstring& expression) {
        // Converted by the script: the control's alert shows a boolean as a number.
        const std::vector<std::wstring> alerts = Run(dialog, L"alert('' + (" + expression + L"));");
        return alerts.size() == 1 ? alerts[0] : L"(" + std::to_wstring(alerts.size()) + L" alerts)";
    }

    CComPtr<ITuloWindow> m_window;
    CTuloWindowObject* m_object = nullptr;
};

// A script statement and what it leaves: the alert it gives and the owner
// window's state afterwards.
TEST_F(WindowObjectInScript, PropertiesByNameChangeTheRealWindow) {
    OwnerDialog owner;
    ASSERT_TRUE(owner.CreateTestWindow(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX, 0,
                                       RECT{10, 20, 200, 260}));
    OwnerDialog scripts;  // holds the page's script window
    Install(scripts, &owner);

    const struct {
        const wchar_t* code;
        const wchar_t* alert;
        DWORD styleOn, styleOff;  // bits the owner's style must have and lack afterwards
        DWORD exOn, exOff;
        int fullScreen;  // -1: not checked
    } rows[] = {
        {L"alert('' + window.tulo._nw.type)", L"1", WS_CAPTION | WS_THICKFRAME, 0, 0, 0, 0},
        {L"window.tulo._nw.type = 4; alert('' + window.tulo._nw.type + ',' + window.tulo._nw.isFullScreen + ',' + "
         L"window.tulo._nw.isResizable)",
         L"4,true,false", WS_POPUP, WS_CAPTION | WS_THICKFRAME, 0, 0, 1},
        {L"window.tulo._nw.type = window.tulo.windowTypes.normal; alert('' + getAttributes().getType())", L"1", WS_CAPTION,
         WS_THICKFRAME, 0, 0, -1},
        {L"getAttributes().setResizable(true); alert('' + getAttributes().getResizable())", L"true", WS_THICKFRAME, 0, 0, 0,
         -1},
        {L"var a = getAttributes(); a.setType(3); alert('' + a.getType() + ',' + a.getResizable())", L"3,true",
         WS_THICKFRAME, WS_CAPTION, 0, 0, -1},
        {L"getAttributes().setMaximizedBox(true); alert('' + getAttributes().getMaximizedBox())", L"true", WS_MAXIMIZEBOX,
         0, 0, 0, -1},
        {L"getAttributes().setMinimizedBox(false); alert('' + window.tulo._nw.isMinimizedBox)", L"false", 0,
         WS_MINIMIZEBOX, 0, 0, -1},
        {L"getAttributes().setAlwaysOnTop(true); alert('' + getAttributes().getAlwaysOnTop())", L"true", 0, 0,
         WS_EX_TOPMOST, 0, -1},
        {L"window.tulo._nw.isAlwaysOnTop = false; alert('' + window.tulo._nw.isAlwaysOnTop)", L"false", 0, 0, 0,
         WS_EX_TOPMOST, -1},
        // A script's number reaches the put as a VARIANT_BOOL converted by the
        // dispatch layer: 0 is false, any other number true.
        {L"window.tulo._nw.isMaximizedBox = 0; alert('' + window.tulo._nw.isMaximizedBox)", L"false", 0, WS_MAXIMIZEBOX, 0,
         0, -1},
        {L"window.tulo._nw.isMaximizedBox = 1; alert('' + window.tulo._nw.isMaximizedBox)", L"true", WS_MAXIMIZEBOX, 0, 0,
         0, -1},
        {L"getAttributes().setFullScreen(true); alert('' + getAttributes().getFullScreen())", L"true", 0, 0, 0, 0, 1},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::vector<std::wstring> alerts = Run(scripts, rows[i].code);
        ASSERT_EQ(1u, alerts.size()) << "row " << i;
        EXPECT_EQ(std::wstring(rows[i].alert), alerts[0]) << "row " << i;
        const DWORD style = owner.Style(), ex = owner.ExStyle();
        EXPECT_EQ(rows[i].styleOn, style & rows[i].styleOn) << "row " << i << std::hex << " style " << style;
        EXPECT_EQ(0u, style & rows[i].styleOff) << "row " << i << std::hex << " style " << style;
        EXPECT_EQ(rows[i].exOn, ex & rows[i].exOn) << "row " << i << std::hex << " ex " << ex;
        EXPECT_EQ(0u, ex & rows[i].exOff) << "row " << i << std::hex << " ex " << ex;
        if (rows[i].fullScreen >= 0) {
            EXPECT_EQ(rows[i].fullScreen == 1, SameRect(ScreenRect(), owner.Rect())) << "row " << i;
        }
    }
    ClearThreadErrorInfo();
}

// A refused put reaches the script as an error whose description is the
// refusal's text; the window is left as it was.
TEST_F(WindowObjectInScript, RefusalsAreScriptErrorsWithTheirDescription) {
    OwnerDialog owner;
    ASSERT_TRUE(owner.CreateTestWindow(WS_POPUP, 0, ScreenRect()));
    OwnerDialog scripts;
    Install(scripts, &owner);
    ASSERT_EQ(L"4", Ask(scripts, L"window.tulo._nw.type"));

    const struct {
        const wchar_t* statement;
        const wchar_t* description;  // null: only that it failed
        LONG number;
    } rows[] = {
        {L"getAttributes().setResizable(true)", L"Type of wtScreen can't be resizable.",
         static_cast<LONG>(E_FAIL)},
        {L"window.tulo._nw.isResizable = true", L"Type of wtScreen can't be resizable.", static_cast<LONG>(E_FAIL)},
        {L"getAttributes().setType(2)", L"Type of wtUtility is unsupported in current version.",
         static_cast<LONG>(E_FAIL)},
        {L"getAttributes().setType(window.tulo.windowTypes.utility)",
         L"Type of wtUtility is unsupported in current version.", static_cast<LONG>(E_FAIL)},
        {L"window.tulo._nw.type = 0", nullptr, static_cast<LONG>(E_INVALIDARG)},
        {L"window.tulo._nw.type = 5", nullptr, static_cast<LONG>(E_INVALIDARG)},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const DWORD style = owner.Style();
        const RECT rect = owner.Rect();
        const std::wstring code = std::wstring(L"try { ") + rows[i].statement +
                                  L"; alert('no error'); } catch (e) { alert(e.number + '|' + e.description); }";
        const std::vector<std::wstring> alerts = Run(scripts, code);
        ASSERT_EQ(1u, alerts.size()) << "row " << i;
        const std::wstring expectedStart = std::to_wstring(rows[i].number) + L"|";
        EXPECT_EQ(expectedStart, alerts[0].substr(0, expectedStart.size())) << "row " << i << " " << Narrow(alerts[0]);
        if (rows[i].description) {
            EXPECT_EQ(expectedStart + rows[i].description, alerts[0]) << "row " << i;
        }
        EXPECT_EQ(style, owner.Style()) << "row " << i;
        EXPECT_TRUE(SameRect(rect, owner.Rect())) << "row " << i;
        EXPECT_EQ(L"4", Ask(scripts, L"window.tulo._nw.type")) << "row " << i;
    }

    // Not caught by the page: the bootstrap's own catch is not involved, the
    // call simply fails and the rest of the script does not run.
    ClearRecords();
    EXPECT_TRUE(FAILED(scripts.ExecScript(L"getAttributes().setResizable(true); alert('after');")));
    EXPECT_TRUE(Alerts().empty());
    ClearThreadErrorInfo();
}

// A script that keeps the object after its owner detached itself gets
// E_FAIL from every property.
TEST_F(WindowObjectInScript, AfterTheOwnerWentEveryPropertyFails) {
    OwnerDialog scripts;
    {
        OwnerDialog owner;
        ASSERT_TRUE(owner.CreateTestWindow(WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, RECT{0, 0, 120, 140}));
        Install(scripts, &owner);
        ASSERT_EQ(L"1", Ask(scripts, L"window.tulo._nw.type"));
        ASSERT_TRUE(Run(scripts, L"window.kept = getAttributes();").empty());
        m_object->SetOwner(nullptr);
    }
    const wchar_t* statements[] = {
        L"window.tulo._nw.type",          L"window.tulo._nw.type = 1",      L"kept.getApplicationWindow()",
        L"kept.setApplicationWindow(true)", L"kept.getMinimizedBox()",       L"kept.setMinimizedBox(true)",
        L"kept.getMaximizedBox()",        L"kept.setMaximizedBox(true)",    L"kept.getResizable()",
        L"kept.setResizable(false)",      L"kept.getAlwaysOnTop()",         L"kept.setAlwaysOnTop(false)",
        L"kept.getFullScreen()",          L"kept.setFullScreen(false)",
    };
    for (size_t i = 0; i < std::size(statements); ++i) {
        const std::wstring code = std::wstring(L"try { ") + statements[i] +
                                  L"; alert('no error'); } catch (e) { alert(e.number); }";
        const std::vector<std::wstring> alerts = Run(scripts, code);
        ASSERT_EQ(1u, alerts.size()) << "row " << i;
        EXPECT_EQ(std::to_wstring(static_cast<LONG>(E_FAIL)), alerts[0]) << "row " << i;
    }
}

}  // namespace
