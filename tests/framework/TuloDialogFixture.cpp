/*
 * Provides the dialog subclass the tests drive: each override calls the base and records what
 * passed (navigation errors, navigations, completed documents, hook answers, close and minimise
 * commands, show flags), and afterDocumentComplete or documentDouble let a test act at completion
 * or swap the document. The COM element, event, window and document classes return preset values
 * or preset failures so the hook can be fed exact inputs. OpenOn sets the address, creates the
 * dialog modeless and pumps messages until the first show; RunModal arms a thread timer that ends
 * a modal run that never closes.
 */
#include "TuloDialogFixture.h"

#include <wince.h>

#include <algorithm>

namespace tulo_dialog_test {

namespace {

// The modal runs under way, by their time-out timer.
std::map<UINT_PTR, CTuloDialogBase*>& ModalRuns() {
    // Function-local static, so the map exists from the first call and is shared by every run on
    // the thread.
    static std::map<UINT_PTR, CTuloDialogBase*> runs;
    return runs;
}

// A thread timer fires repeatedly until killed, so it is killed first; an id no longer in the map
// belongs to a run that already ended and is ignored.
void CALLBACK ModalTimeOut(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    auto found = ModalRuns().find(id);
    if (found == ModalRuns().end()) return;
    CTuloDialogBase* dialog = found->second;
    // The entry is erased before EndDialog so a stray later tick cannot end the same dialog twice.
    ModalRuns().erase(found);
    ADD_FAILURE() << "a modal run was ended by its time-out";
    dialog->EndDialog(kTimedOut);
}

}  // namespace

// ---------------------------------------------------------------------------
// TestDialog

BEGIN_MESSAGE_MAP(TestDialog, CTuloDialogBase)
    ON_WM_WINDOWPOSCHANGED()
END_MESSAGE_MAP()

BOOL TestDialog::OnNavigateError(IDispatch* browser, LPCWSTR address, LPCWSTR frame, LONG status) {
    // Null address or frame is recorded as "<null>".
    navigateErrors.push_back({address ? address : L"<null>", frame ? frame : L"<null>", status});
    // Without callBaseNavigateError the base never sees the error and the answer is FALSE.
    if (callBaseNavigateError) return CTuloDialogBase::OnNavigateError(browser, address, frame, status);
    return FALSE;
}

void TestDialog::HandleBeforeNavigate(IDispatch* browser, LPCWSTR address) {
    CTuloDialogBase::HandleBeforeNavigate(browser, address);
    ++beforeNavigates;
}

void TestDialog::HandleDocumentComplete(IDispatch* browser, LPCWSTR address) {
    CTuloDialogBase::HandleDocumentComplete(browser, address);
    ++documentCompletes;
    // Runs after the counter rises, so the callback sees the page fully handled by the base.
    if (afterDocumentComplete) afterDocumentComplete(*this);
}

HRESULT TestDialog::GetHostInfo(DOCHOSTUIINFO* info) {
    // Throws out of the host callback so a test can see how the base copes with an exception
    // there.
    if (throwInHostInfo) AfxThrowOleException(E_ACCESSDENIED);
    return CTuloDialogBase::GetHostInfo(info);
}

HRESULT TestDialog::GetHtmlDocument(IHTMLDocument2** document) {
    if (!documentDouble) return CTuloDialogBase::GetHtmlDocument(document);
    if (!document) return E_POINTER;
    return documentDouble.CopyTo(document);
}

BOOL TestDialog::HandleDocumentEvent(HRESULT* eventResult, DISPID dispid, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excepInfo, UINT* argError) {
    // The base answers first; VT_ILLEGAL marks "no result variant", and resultBool keeps its
    // preset value unless the result is VT_BOOL.
    const BOOL answer = CTuloDialogBase::HandleDocumentEvent(eventResult, dispid, params, result, excepInfo, argError);
    EventHookRecord record = {dispid, answer, VT_ILLEGAL, 0x5a5a};
    if (result) {
        record.resultType = V_VT(result);
        if (V_VT(result) == VT_BOOL) record.resultBool = V_BOOL(result);
    }
    eventHooks.push_back(record);
    return answer;
}

int TestDialog::CloseDialog() {
    ++closeCommands;
    return CTuloDialogBase::CloseDialog();
}

int TestDialog::MinimizeDialog() {
    ++minimizeCommands;
    return CTuloDialogBase::MinimizeDialog();
}

void TestDialog::OnWindowPosChanged(WINDOWPOS* position) {
    CTuloDialogBase::OnWindowPosChanged(position);
    // Only position changes that show the window are recorded.
    if (position && (position->flags & SWP_SHOWWINDOW)) shownFlags.push_back(position->flags);
}

bool TestDialog::WaitForDocuments(size_t count, DWORD timeoutMs) {
    return testing_support::PumpUntil([&] { return documentCompletes >= count; }, timeoutMs);
}

bool TestDialog::WaitForBeforeNavigates(size_t count, DWORD timeoutMs) {
    return testing_support::PumpUntil([&] { return beforeNavigates >= count; }, timeoutMs);
}

bool TestDialog::WaitForFirstShow(DWORD timeoutMs) {
    // m_firstLoadTick turns non-zero once the first page has been shown.
    return testing_support::PumpUntil([&] { return m_firstLoadTick != 0; }, timeoutMs);
}

void ExpectShownAtCorner(CWnd& dialog, const RECT& area, int clientWidth, int clientHeight) {
    CRect window, client;
    dialog.GetWindowRect(&window);
    dialog.GetClientRect(&client);
    EXPECT_EQ(area.left, window.left);
    EXPECT_EQ(area.top, window.top);
    EXPECT_EQ(clientWidth, client.Width());
    EXPECT_EQ(clientHeight, client.Height());
    EXPECT_TRUE(::IsWindowVisible(dialog.m_hWnd));
}

INT_PTR RunModal(CTuloDialogBase& dialog, DWORD limitMs) {
    // With no window SetTimer makes a fresh id or returns 0; with 0 the run has no time-out guard.
    const UINT_PTR timer = ::SetTimer(nullptr, 0, limitMs, ModalTimeOut);
    if (timer) ModalRuns()[timer] = &dialog;
    const INT_PTR result = dialog.DoModal();
    // Killing and erasing after DoModal keeps a later run that reuses the id from being ended by
    // this run's entry.
    if (timer) {
        ::KillTimer(nullptr, timer);
        ModalRuns().erase(timer);
    }
    return result;
}

// ---------------------------------------------------------------------------
// Doubles

STDMETHODIMP ElementDouble::get_id(BSTR* id) {
    if (!id) return E_POINTER;
    *id = nullptr;
    // *id is cleared first so a failure never leaves a stale pointer for the caller.
    if (FAILED(m_idResult)) return m_idResult;
    *id = ::SysAllocString(m_id.c_str());
    return *id ? S_OK : E_OUTOFMEMORY;
}

// Each getter answers E_POINTER for a null output, then the preset failure, else the field; X and
// Y share one result, so both fail together.
#define EVENT_DOUBLE_READ(name, result, expression) \
    STDMETHODIMP EventDouble::name(LONG* value) {    \
        if (!value) return E_POINTER;                \
        if (FAILED(result)) return result;           \
        *value = (expression);                       \
        return S_OK;                                 \
    }
EVENT_DOUBLE_READ(get_button, buttonResult, button)
EVENT_DOUBLE_READ(get_clientX, clientResult, client.x)
EVENT_DOUBLE_READ(get_clientY, clientResult, client.y)
EVENT_DOUBLE_READ(get_screenX, screenResult, screen.x)
EVENT_DOUBLE_READ(get_screenY, screenResult, screen.y)
#undef EVENT_DOUBLE_READ

STDMETHODIMP EventDouble::get_srcElement(IHTMLElement** element) {
    if (!element) return E_POINTER;
    *element = nullptr;
    if (FAILED(sourceResult)) return sourceResult;
    // A missing source answers S_OK with a null element.
    return source ? source.CopyTo(element) : S_OK;
}

STDMETHODIMP WindowDouble::get_event(IHTMLEventObj** value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    // No event gives S_FALSE and null, the "between events" state the cancelled-event test relies
    // on.
    return event ? event.CopyTo(value) : S_FALSE;
}

STDMETHODIMP DocumentDouble::get_parentWindow(IHTMLWindow2** value) {
    if (!value) return E_POINTER;
    *value = nullptr;
    // Without a window the document answers E_NOINTERFACE.
    return window ? window.CopyTo(value) : E_NOINTERFACE;
}

// ---------------------------------------------------------------------------
// The fixture

::testing::AssertionResult TuloDialogTest::OpenOn(TestDialog& dialog, const std::wstring& address) {
    // SetUrl reports a refused address by throwing an MFC exception, which must be deleted with
    // Delete.
    try {
        dialog.SetUrl(address.c_str());
    } catch (CException* e) {
        e->Delete();
        return ::testing::AssertionFailure() << "the address was refused";
    }
    const HRESULT hr = dialog.CreateModeless(nullptr, nullptr);
    if (hr != S_OK) return ::testing::AssertionFailure() << "CreateModeless answered " << std::hex << hr;
    // On failure the message carries the counts so far and the text of every message box shown.
    if (!dialog.WaitForFirstShow()) {
        auto failure = ::testing::AssertionFailure();
        failure << "the first page was never shown (" << dialog.documentCompletes << " completions, "
                << dialog.navigateErrors.size() << " navigation errors)";
        for (const auto& box : testing_support::MessageBoxes()) failure << "; message: " << testing_support::Narrow(box.text);
        return failure;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tulo_dialog_test
