// Runs from a page's script: a nested host dialog with its own splash and
// window object, returning to the page's script when it closes; runs nested
// too deeply refused with the program's error 1001 instead of exhausting the
// stack. Every dialog is ended by the test.
#include "HostTestSupport.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>

using namespace host_test;
using testing_support::MessageBoxes;
using testing_support::Narrow;

namespace {
using Pages = std::map<std::string, std::string>;
}  // namespace

class HostNestedRunTest : public HostTest {
protected:
    // Runs the outer dialog "Outer" on `outerAddress` (its result in
    // *outerResult when given). Once its first page has loaded, `script`
    // runs once from its modal loop (a run it starts returns only when the
    // nested dialog has closed) and the outer dialog is ended; `nested` is
    // the step of every other turn of a modal loop, with the outer dialog and
    // all host dialogs.
    void RunScriptFromOuter(const std::wstring& outerAddress, HRESULT* outerResult,
                            const std::function<void(CHostDialog* outer)>& script,
                            const std::function<bool(CHostDialog* outer, const std::vector<CHostDialog*>& dialogs)>& nested) {
        bool scriptStarted = false;
        DriveModal(
            [&] {
                const HRESULT result = m_host->run(CComBSTR(outerAddress.c_str()), CComBSTR(L"Outer"));
                if (outerResult) *outerResult = result;
            },
            [&] {
                std::vector<CHostDialog*> dialogs = HostDialogs();
                if (dialogs.empty() || !dialogs[0]->m_firstLoadTick) return true;
                CHostDialog* outer = dialogs[0];
                if (!scriptStarted) {
                    scriptStarted = true;
                    script(outer);
                    outer->EndDialog(IDOK);
                    return false;
                }
                return nested(outer, dialogs);
            });
    }
};

TEST_F(HostNestedRunTest, RunFromAPageScriptReturnsWhenTheInnerDialogCloses) {
    LoopbackRoute outerPage, innerPage;
    outerPage.body = innerPage.body = Page("");
    innerPage.delayMs = 1500;  // the inner splash is up meanwhile
    LoopbackServer server(std::map<std::string, LoopbackRoute>{{"/outer.htm", outerPage}, {"/inner.htm", innerPage}});
    ASSERT_TRUE(server.Started());
    SetUiSettings(L"STARTUPSPLASH.HTM", L"CONNECTIONERROR.HTM", L"");
    const std::wstring innerAddress = server.Url("/inner.htm");

    HRESULT outerResult = E_UNEXPECTED, scriptResult = E_UNEXPECTED;
    bool innerClosed = false, innerSplashSeen = false;
    bool ownWindowObjects = false, outerSplashStaysClosed = false, innerIsOnTop = false;
    int openDuringInner = 0;
    std::wstring innerCaption, afterRun, duringRun;
    RunScriptFromOuter(server.Url("/outer.htm"), &outerResult,
               [&](CHostDialog* outer) {
                   // Returns only when the inner dialog has closed.
                   const std::wstring script = L"window.r = 'during'; window.tulo.host.run('" + innerAddress +
                                               L"', 'Inner'); window.r = 'after';";
                   scriptResult = outer->ExecScript(script.c_str());
                   afterRun = EvaluateText(*outer, L"window.r");
               },
               [&](CHostDialog* outer, const std::vector<CHostDialog*>& dialogs) {
                   // Called from the inner dialog's modal loop.
                   if (innerClosed || dialogs.size() < 2) return true;
                   CHostDialog* inner = dialogs[1];
                   if (!inner->m_firstLoadTick) {
                       innerSplashSeen = innerSplashSeen || inner->GetSplash() != nullptr;
                       return true;
                   }
                   CString caption;
                   inner->GetWindowText(caption);
                   innerCaption = caption.GetString();
                   ownWindowObjects = inner->GetWindowObject() && outer->GetWindowObject() &&
                                      !SameObject(inner->GetWindowObject(), outer->GetWindowObject());
                   outerSplashStaysClosed = outer->GetSplash() == nullptr;
                   openDuringInner = CTuloHost::OpenRuns();
                   duringRun = EvaluateText(*outer, L"window.r");
                   innerIsOnTop = ::IsWindowVisible(inner->m_hWnd) != FALSE;
                   inner->EndDialog(IDOK);
                   innerClosed = true;
                   return true;
               });
    EXPECT_EQ(S_OK, outerResult);
    EXPECT_TRUE(innerClosed) << "the inner dialog ran";
    EXPECT_EQ(S_OK, scriptResult);
    EXPECT_EQ(L"during", duringRun) << "the page's script waits in run";
    EXPECT_EQ(L"after", afterRun) << "and goes on once the inner dialog closed";
    EXPECT_EQ(L"Inner", innerCaption);
    EXPECT_TRUE(innerSplashSeen) << "the inner dialog has a splash of its own";
    EXPECT_TRUE(outerSplashStaysClosed);
    EXPECT_TRUE(ownWindowObjects);
    EXPECT_TRUE(innerIsOnTop);
    EXPECT_EQ(2, openDuringInner);
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(HostNestedRunTest, RunsNestedTooDeeplyAreRefusedWithTheProgramsError) {
    LoopbackServer server(Pages{{"/level.htm", Page("")}});
    ASSERT_TRUE(server.Started());
    SetUiSettings(L"", L"CONNECTIONERROR.HTM", L"");
    const std::wstring address = server.Url("/level.htm");
    const std::wstring script = L"window.tulo.host.run('" + address + L"', 'Level');";

    HRESULT result = E_UNEXPECTED;
    std::set<CHostDialog*> running;  // dialogs whose page called run
    bool refused = false;
    size_t dialogsAtRefusal = 0;
    int openAtRefusal = 0;
    DriveModal([&] { result = m_host->run(CComBSTR(address.c_str()), CComBSTR(L"Level")); },
               [&] {
                   if (refused) return true;  // unwinding
                   std::vector<CHostDialog*> dialogs = HostDialogs();
                   if (dialogs.empty()) return true;
                   CHostDialog* innermost = dialogs.back();
                   if (!innermost->m_firstLoadTick || running.count(innermost)) return true;
                   running.insert(innermost);
                   innermost->ExecScript(script.c_str());  // returns when the run inside has ended
                   if (!refused && !MessageBoxes().empty()) {
                       refused = true;
                       dialogsAtRefusal = HostDialogs().size();
                       openAtRefusal = CTuloHost::OpenRuns();
                       EndAllHostDialogs(IDOK);
                   }
                   return true;
               },
               60000);
    EXPECT_EQ(S_OK, result);
    ASSERT_TRUE(refused);
    EXPECT_EQ(static_cast<size_t>(kMaxNestedRuns), dialogsAtRefusal);
    EXPECT_EQ(kMaxNestedRuns, openAtRefusal);
    ASSERT_EQ(1u, MessageBoxes().size());
    EXPECT_EQ(std::wstring(kNestingRefusal), MessageBoxes()[0].text);
    EXPECT_EQ(0, CTuloHost::OpenRuns());
}

// Front: the test reads the active window, which a window of another program
// shown meanwhile takes with the foreground.
class HostNestedRunFront : public HostNestedRunTest {};

// The dialog under a nested run is treated as a modal dialog's owner: it
// takes no input while the nested dialog is open, and is enabled and active
// again however the nested dialog ends; one that was disabled before the run
// stays as it was.
TEST_F(HostNestedRunFront, TheDialogUnderANestedRunIsDisabledWhileItRunsThenEnabledAndActiveAgain) {
    struct Case {
        const char* name;
        bool disabledBefore;
        bool destroyInner;  // else EndDialog
    };
    const Case cases[] = {
        {"the nested dialog ends", false, false},
        {"the nested dialog's window is destroyed", false, true},
        {"the dialog was disabled before the run", true, false},
    };
    LoopbackServer server(Pages{{"/outer.htm", Page("")}, {"/inner.htm", Page("")}});
    ASSERT_TRUE(server.Started());
    SetUiSettings(L"", L"CONNECTIONERROR.HTM", L"");
    const std::wstring script = L"window.tulo.host.run('" + server.Url("/inner.htm") + L"', 'Inner');";

    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        const Case& c = cases[row];
        const std::string where = "row " + std::to_string(row) + " (" + c.name + ")";
        bool innerSeen = false;
        bool outerEnabledDuring = true, innerEnabledDuring = false;
        bool outerEnabledAfter = false, outerActiveAfter = false;
        RunScriptFromOuter(server.Url("/outer.htm"), nullptr,
                   [&](CHostDialog* outer) {
                       if (c.disabledBefore) outer->EnableWindow(FALSE);
                       outer->ExecScript(script.c_str());  // returns when the inner dialog has closed
                       outerEnabledAfter = ::IsWindowEnabled(outer->m_hWnd) != FALSE;
                       outerActiveAfter = ::GetActiveWindow() == outer->m_hWnd;
                       outer->EnableWindow(TRUE);
                   },
                   [&](CHostDialog* outer, const std::vector<CHostDialog*>& dialogs) {
                       if (innerSeen || dialogs.size() < 2 || !dialogs[1]->m_firstLoadTick) return true;
                       CHostDialog* inner = dialogs[1];
                       innerSeen = true;
                       outerEnabledDuring = ::IsWindowEnabled(outer->m_hWnd) != FALSE;
                       innerEnabledDuring = ::IsWindowEnabled(inner->m_hWnd) != FALSE;
                       if (c.destroyInner) inner->DestroyWindow();
                       else inner->EndDialog(IDOK);
                       return true;
                   });
        ASSERT_TRUE(innerSeen) << where;
        EXPECT_FALSE(outerEnabledDuring) << where << ": the dialog under the nested run takes no input";
        EXPECT_TRUE(innerEnabledDuring) << where;
        EXPECT_EQ(!c.disabledBefore, outerEnabledAfter) << where;
        if (!c.disabledBefore) {
            EXPECT_TRUE(outerActiveAfter) << where << ": the activation went back to it";
        }
        EXPECT_TRUE(MessageBoxes().empty()) << where;
        EXPECT_EQ(0, CTuloHost::OpenRuns()) << where;
    }
}
