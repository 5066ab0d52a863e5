// The window object in a running framework dialog: installed as the host
// dialog installs it (bootstrap script, then window.tulo._nw) on every page
// served on 127.0.0.1, and getAttributes() from the page's script changing
// the dialog's own live window after its settings were applied.
#include "TuloDialogFixture.h"

#include "framework/TuloWindowObject.h"
#include "framework/DialogTemplate.h"
#include "framework/TuloBootstrapScript.h"

#include <map>
#include <string>

using namespace tulo_dialog_test;

namespace {

using Pages = std::map<std::string, std::string>;

// A framework dialog that gives its pages the window object the way the host
// dialog does, and detaches it when it goes.
class ScriptedDialog : public TestDialog {
public:
    ~ScriptedDialog() override {
        if (object) object->SetOwner(nullptr);
    }
    void OnScriptWindowReady(IHTMLWindow2* window, LPCWSTR address) override {
        TestDialog::OnScriptWindowReady(window, address);
        bootstrapResults.push_back(ExecScript(TuloBootstrapScript));
        if (!windowObject) {
            CComObject<CTuloWindowObject>* created = nullptr;
            if (SUCCEEDED(CComObject<CTuloWindowObject>::CreateInstance(&created))) {
                windowObject = created;
                object = created;
                object->SetOwner(this);
            }
        }
        CComVariant value(static_cast<IDispatch*>(windowObject.p));
        installResults.push_back(SetScriptValue(L"window.tulo._nw", &value));
    }

    // A value the page's script left in a window member (VT_EMPTY when none).
    CComVariant PageValue(const wchar_t* name) {
        CComVariant value;
        CComQIPtr<IDispatch> window(m_scriptWindow);
        if (!window) return value;
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        DISPID id = DISPID_UNKNOWN;
        if (FAILED(window->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id))) return value;
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        window->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
        return value;
    }

    CComPtr<ITuloWindow> windowObject;
    CTuloWindowObject* object = nullptr;
    std::vector<HRESULT> bootstrapResults, installResults;
};

DWORD StyleOf(HWND window) { return static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE)); }
DWORD ExStyleOf(HWND window) { return static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE)); }
bool CoversScreen(HWND window) {
    RECT r = {};
    ::GetWindowRect(window, &r);
    return r.left == 0 && r.top == 0 && r.right == ::GetSystemMetrics(SM_CXSCREEN) &&
           r.bottom == ::GetSystemMetrics(SM_CYSCREEN);
}

// Pages on which the bootstrap defined window.tulo included, the framework
// dialog tests' checks hold: no control object stays behind.
class WindowObjectInDialog : public TuloDialogTest {};

TEST_F(WindowObjectInDialog, GetAttributesChangesTheLiveWindow) {
    const std::string settings =
        SettingsBlock("type=\"normal\" isResizable=\"true\" clientWidth=\"150px\" clientHeight=\"120px\"");
    LoopbackServer server(Pages{{"/first.htm", Page(settings)}, {"/second.htm", Page(SettingsBlock("type=\"custom\""))}});
    ASSERT_TRUE(server.Started());
    ScriptedDialog dialog;
    ASSERT_TRUE(OpenOn(dialog, server.Url("/first.htm")));
    ASSERT_EQ(1u, dialog.installResults.size());
    EXPECT_EQ(S_OK, dialog.bootstrapResults[0]);
    EXPECT_EQ(S_OK, dialog.installResults[0]);
    const HWND window = dialog.m_hWnd;
    ASSERT_NE(0u, StyleOf(window) & WS_THICKFRAME) << "the page's settings were applied";

    // Each statement runs in the page; what it reports and what the window
    // is afterwards.
    const struct {
        const wchar_t* code;
        const wchar_t* reported;
        DWORD styleOn, styleOff;
        DWORD exOn, exOff;
        int coversScreen;  // -1: not checked
    } rows[] = {
        {L"window.r = getAttributes().getType() + ',' + getAttributes().getResizable()", L"1,true", WS_CAPTION,
         0, 0, 0, 0},
        {L"getAttributes().setType(window.tulo.windowTypes.custom); window.r = String(getAttributes().getType())",
         L"3", WS_THICKFRAME, WS_CAPTION, 0, 0, 0},
        {L"getAttributes().setResizable(false); window.r = String(getAttributes().getResizable())", L"false",
         WS_POPUP, WS_THICKFRAME | WS_CAPTION, 0, 0, 0},
        // Into the top-most band and out again, with the menu bar the dialog
        // owns.
        {L"getAttributes().setAlwaysOnTop(true); window.r = String(getAttributes().getAlwaysOnTop())", L"true",
         0, 0, WS_EX_TOPMOST, 0, -1},
        {L"getAttributes().setAlwaysOnTop(false); window.r = String(getAttributes().getAlwaysOnTop())", L"false",
         0, 0, 0, WS_EX_TOPMOST, -1},
        {L"getAttributes().setMaximizedBox(true); window.r = String(getAttributes().getMaximizedBox())", L"true",
         WS_MAXIMIZEBOX, 0, 0, 0, -1},
        {L"getAttributes().setType(window.tulo.windowTypes.screen); window.r = getAttributes().getType() + ',' + "
         L"getAttributes().getFullScreen()",
         L"4,true", WS_POPUP, WS_CAPTION | WS_THICKFRAME, 0, 0, 1},
        {L"try { getAttributes().setResizable(true); window.r = 'no error'; } catch (e) { window.r = e.description; }",
         L"Type of wtScreen can't be resizable.", WS_POPUP, WS_THICKFRAME, 0, 0, 1},
        {L"getAttributes().setType(window.tulo.windowTypes.normal); window.r = String(getAttributes().getType())",
         L"1", WS_CAPTION | kStyleModalFrame, WS_THICKFRAME, 0, 0, -1},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(S_OK, dialog.ExecScript(rows[i].code)) << "row " << i;
        const CComVariant reported = dialog.PageValue(L"r");
        ASSERT_EQ(VT_BSTR, reported.vt) << "row " << i;
        EXPECT_EQ(std::wstring(rows[i].reported), std::wstring(reported.bstrVal)) << "row " << i;
        const DWORD style = StyleOf(window), ex = ExStyleOf(window);
        EXPECT_EQ(rows[i].styleOn, style & rows[i].styleOn) << "row " << i << std::hex << " style " << style;
        EXPECT_EQ(0u, style & rows[i].styleOff) << "row " << i << std::hex << " style " << style;
        EXPECT_EQ(rows[i].exOn, ex & rows[i].exOn) << "row " << i << std::hex << " ex " << ex;
        EXPECT_EQ(0u, ex & rows[i].exOff) << "row " << i << std::hex << " ex " << ex;
        if (rows[i].coversScreen >= 0) {
            EXPECT_EQ(rows[i].coversScreen == 1, CoversScreen(window)) << "row " << i;
        }
        if ((rows[i].exOn | rows[i].exOff) & WS_EX_TOPMOST) {
            ASSERT_TRUE(::IsWindow(dialog.m_menuBar.m_hWnd)) << "row " << i;
            EXPECT_EQ(ex & WS_EX_TOPMOST, ExStyleOf(dialog.m_menuBar.m_hWnd) & WS_EX_TOPMOST)
                << "row " << i << ": the menu bar goes with its dialog";
        }
    }

    // The next page gets the same object again, on its own fresh namespace.
    const size_t documents = dialog.documentCompletes;
    dialog.Navigate(server.Url("/second.htm").c_str());
    ASSERT_TRUE(dialog.WaitForDocuments(documents + 1));
    ASSERT_EQ(2u, dialog.installResults.size());
    EXPECT_EQ(S_OK, dialog.bootstrapResults[1]);
    EXPECT_EQ(S_OK, dialog.installResults[1]);
    EXPECT_EQ(S_OK, dialog.ExecScript(L"window.r2 = typeof window.r + ',' + getAttributes().getType()"));
    const CComVariant reported = dialog.PageValue(L"r2");
    ASSERT_EQ(VT_BSTR, reported.vt);
    EXPECT_EQ(L"undefined,3", std::wstring(reported.bstrVal)) << "the second page's settings: custom";
    EXPECT_TRUE(testing_support::MessageBoxes().empty());
    ::SetErrorInfo(0, nullptr);
}

}  // namespace
