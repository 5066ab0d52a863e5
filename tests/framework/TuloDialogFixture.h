// Fixture of the framework dialog tests (besides what every dialog test
// shares): a dialog class that records what reaches it (navigation errors,
// message boxes through the recorder, event hook answers, window showings),
// bounded modal runs, and desktop doubles of the event path.
#pragma once

// winsock2 before windows.h.
#include "LoopbackServer.h"

#include "DialogTestSupport.h"

#include "StrictDesktopStubs.h"
#include "framework/TuloDialogBase.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tulo_dialog_test {

using namespace dialog_test_support;

// ---------------------------------------------------------------------------
// The recording dialog

struct NavigateErrorRecord {
    std::wstring address;
    std::wstring frame;
    LONG status;
};

struct EventHookRecord {
    DISPID dispid;
    BOOL answer;
    VARTYPE resultType;  // VT_ILLEGAL when no result variant was given
    VARIANT_BOOL resultBool;
};

class TestDialog : public CTuloDialogBase {
public:
    TestDialog() : CTuloDialogBase(0u, 0u, nullptr, 0u) {}
    TestDialog(UINT htmlResourceId, CWnd* parent, UINT iconId = 0) : CTuloDialogBase(0u, htmlResourceId, parent, iconId) {}
    TestDialog(LPCWSTR htmlResourceName, CWnd* parent) : CTuloDialogBase(nullptr, htmlResourceName, parent, 0u) {}

    // What the overrides do besides recording.
    bool callBaseNavigateError = true;   // the base's message box
    bool throwInHostInfo = false;        // an exception inside the base's initialisation
    CComPtr<IHTMLDocument2> documentDouble;  // answered by GetHtmlDocument when set

    std::vector<NavigateErrorRecord> navigateErrors;
    std::vector<EventHookRecord> eventHooks;
    std::vector<UINT> shownFlags;  // position changes that showed the window (flags after the base)
    size_t beforeNavigates = 0;
    size_t documentCompletes = 0;
    size_t closeCommands = 0;
    size_t minimizeCommands = 0;
    // Called after each document completion (e.g. to end a modal run).
    std::function<void(TestDialog&)> afterDocumentComplete;

    BOOL OnNavigateError(IDispatch* browser, LPCWSTR address, LPCWSTR frame, LONG status) override;
    void HandleBeforeNavigate(IDispatch* browser, LPCWSTR address) override;
    void HandleDocumentComplete(IDispatch* browser, LPCWSTR address) override;
    HRESULT GetHostInfo(DOCHOSTUIINFO* info) override;
    HRESULT GetHtmlDocument(IHTMLDocument2** document) override;
    BOOL HandleDocumentEvent(HRESULT* eventResult, DISPID dispid, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* excepInfo, UINT* argError) override;
    int CloseDialog() override;
    int MinimizeDialog() override;

    using CTuloDialogBase::OnMouseMove;

    // Waits (pumping) until the dialog has seen `count` completions.
    bool WaitForDocuments(size_t count, DWORD timeoutMs = 15000);
    bool WaitForBeforeNavigates(size_t count, DWORD timeoutMs = 15000);
    // Waits until the first page is shown (m_firstLoadTick set).
    bool WaitForFirstShow(DWORD timeoutMs = 15000);

protected:
    afx_msg void OnWindowPosChanged(WINDOWPOS* position);
    DECLARE_MESSAGE_MAP()
};

// Runs dialog.DoModal(), ended by the test's own callbacks; a timer ends it
// with kTimedOut after `limitMs`, so a run never waits for a person.
constexpr int kTimedOut = 0x7E57;
INT_PTR RunModal(CTuloDialogBase& dialog, DWORD limitMs = 20000);

// Expects the dialog shown at the work area's corner with the given client
// size: where a page out of full screen places its window.
void ExpectShownAtCorner(CWnd& dialog, const RECT& area, int clientWidth, int clientHeight);

// ---------------------------------------------------------------------------
// Desktop doubles of the event path: document -> window -> event object.

// A call of an operation a double does not serve fails the test.
template <class TStubs, class TItf>
class Double : public testing_support::StrictDispatchOf<typename testing_support::StrictStubsOf<TStubs>::type> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == __uuidof(TItf)) {
            *out = static_cast<TItf*>(this);
            this->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ::InterlockedIncrement(&m_refs); }
    STDMETHODIMP_(ULONG) Release() override {
        const LONG refs = ::InterlockedDecrement(&m_refs);
        if (refs == 0) delete this;
        return refs;
    }
    virtual ~Double() = default;

private:
    LONG m_refs = 1;
};

// An element with an id (or a failing id read).
class ElementDouble : public Double<CHtmlElementStubs, IHTMLElement> {
public:
    explicit ElementDouble(const wchar_t* id, HRESULT idResult = S_OK) : m_id(id ? id : L""), m_idResult(idResult) {}
    STDMETHODIMP get_id(BSTR* id) override;

private:
    std::wstring m_id;
    HRESULT m_idResult;
};

// An event object whose mouse properties are set by the test; a read of a
// property whose result is a failure answers that failure.
class EventDouble : public Double<CHtmlEventObjStubs, IHTMLEventObj> {
public:
    LONG button = 1;
    HRESULT buttonResult = S_OK;
    POINT client = {0, 0};
    HRESULT clientResult = S_OK;
    POINT screen = {0, 0};
    HRESULT screenResult = S_OK;
    CComPtr<IHTMLElement> source;
    HRESULT sourceResult = S_OK;

    STDMETHODIMP get_button(LONG* value) override;
    STDMETHODIMP get_clientX(LONG* value) override;
    STDMETHODIMP get_clientY(LONG* value) override;
    STDMETHODIMP get_screenX(LONG* value) override;
    STDMETHODIMP get_screenY(LONG* value) override;
    STDMETHODIMP get_srcElement(IHTMLElement** element) override;
};

class WindowDouble : public Double<CHtmlWindow2Stubs, IHTMLWindow2> {
public:
    CComPtr<IHTMLEventObj> event;
    STDMETHODIMP get_event(IHTMLEventObj** value) override;
};

class DocumentDouble : public Double<CHtmlDocument2Stubs, IHTMLDocument2> {
public:
    CComPtr<IHTMLWindow2> window;
    STDMETHODIMP get_parentWindow(IHTMLWindow2** value) override;
};

// ---------------------------------------------------------------------------
// The fixture

class TuloDialogTest : public DialogTest {
protected:
    // Opens `dialog` modeless on `address` and waits for its first page.
    ::testing::AssertionResult OpenOn(TestDialog& dialog, const std::wstring& address);
};

}  // namespace tulo_dialog_test
