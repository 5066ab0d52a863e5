// The page's script engine (JScript through Active Scripting).
#include "ScriptHost.h"
#include "DocumentObject.h"
#include "Records.h"
#include "ViewWindow.h"
#include "WindowObject.h"

#include "base/Boundary.h"

#include <new>
#include <vector>

namespace htmlview {

// ---------------------------------------------------------------------------
// Script engine

namespace {

// Hosts whose engine waits for the thread's next timer message to close
// (user-interface thread only).
std::vector<ComPtr<ScriptHost>> g_hostsToClose;
// Id of the one thread timer that CloseLater sets for every host in g_hostsToClose; 0 while none
// is pending, so the first host to need it sets it and later ones only join the list.
UINT_PTR g_closeTimer = 0;

}  // namespace

// Holding a reference keeps the host alive even if the page drops its own during the call. Raising
// m_calls makes Close only mark the engine until this scope ends.
ScriptHost::Call::Call(ScriptHost& host) : m_host(ComPtr<ScriptHost>::Copy(&host)) { ++m_host->m_calls; }

ScriptHost::Call::~Call() {
    --m_host->m_calls;
    // Closes only if Close marked the host and this was the outermost call. Example: nested
    // control calls raise m_calls to 2; the inner destructor leaves 1 and nothing closes, the
    // outer leaves 0 and CloseNow runs.
    m_host->CloseIfIdle();
}

ScriptHost::ScriptHost(WindowObject* window) : m_window(ComPtr<WindowObject>::Copy(window)) {}

ScriptHost::~ScriptHost() { CloseNow(); }

// At zero the destructor runs CloseNow, so a host dropped without Close still closes its engine.
ULONG ScriptHost::Release() {
    LONG r = InterlockedDecrement(&m_ref);
    if (r == 0) delete this;
    return r;
}

HRESULT ScriptHost::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IActiveScriptSite) *out = static_cast<IActiveScriptSite*>(this);
    else if (iid == IID_IActiveScriptSiteWindow) *out = static_cast<IActiveScriptSiteWindow*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT ScriptHost::EnsureEngine() {
    if (m_state == EngineState::Running) return S_OK;
    // A marked host refuses to make a new engine, so a close waiting on a call cannot be undone by
    // a later request.
    if (m_state == EngineState::Gone || m_closeMarked || !m_window) return E_UNEXPECTED;
    // Running while it is made (a call back meanwhile finds no globals yet);
    // a failure closes what was made at once, since no call can be inside a
    // half-made engine, and there is no engine for good.
    m_state = EngineState::Running;
    CLSID jscript;
    HRESULT hr = CLSIDFromProgID(L"JScript", &jscript);
    if (SUCCEEDED(hr))
        hr = CoCreateInstance(jscript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript, m_engine.ReceiveVoid());
    if (SUCCEEDED(hr)) hr = m_engine->QueryInterface(IID_IActiveScriptParse, m_parse.ReceiveVoid());
    if (SUCCEEDED(hr)) hr = m_parse->InitNew();
    if (SUCCEEDED(hr)) hr = m_engine->SetScriptSite(this);
    // The named item must exist before the state becomes STARTED, because the engine asks
    // GetItemInfo for "window" to bind its global members.
    if (SUCCEEDED(hr)) hr = m_engine->AddNamedItem(L"window", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS);
    if (SUCCEEDED(hr)) hr = m_engine->SetScriptState(SCRIPTSTATE_STARTED);
    ComPtr<IDispatch> globals;
    if (SUCCEEDED(hr)) hr = m_engine->GetScriptDispatch(nullptr, globals.Receive());
    if (SUCCEEDED(hr)) hr = globals->QueryInterface(IID_IDispatchEx, m_globals.ReceiveVoid());
    // CloseNow sets Gone, so a failed make is never retried and later calls get E_UNEXPECTED.
    if (FAILED(hr)) CloseNow();
    return hr;
}

IDispatchEx* ScriptHost::Globals() { return SUCCEEDED(EnsureEngine()) ? m_globals.Get() : nullptr; }

HRESULT ScriptHost::Run(const std::wstring& code) {
    if (FAILED(EnsureEngine()) || !m_parse) return E_UNEXPECTED;
    Call call(*this);
    // OnScriptError may already record the error during parsing. Example: the count is 3 before;
    // if the engine reports, it becomes 4 and nothing more is recorded here; if it stays 3, the
    // fallback below records one.
    const unsigned long errorsBefore = ScriptErrorsReported();
    UniqueExcepInfo ei;
    HRESULT hr = m_parse->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISVISIBLE,
                                          nullptr, ei.Receive());
    if (FAILED(hr) && ScriptErrorsReported() == errorsBefore) {
        wchar_t text[64];
        // Without a description from the engine, the record shows hr as eight hex digits.
        wsprintfW(text, L"script error 0x%08lX", static_cast<unsigned long>(hr));
        RecordScriptError(ei.Get().bstrDescription ? ei.Get().bstrDescription : text);
    }
    return hr;
}

HRESULT ScriptHost::Evaluate(const std::wstring& expression, VARIANT* result) {
    if (!result) return E_POINTER;
    // Cleared first so the caller gets VT_EMPTY on every failure path; unlike Run, a failure here
    // is returned without being recorded.
    VariantInit(result);
    if (FAILED(EnsureEngine()) || !m_parse) return E_UNEXPECTED;
    Call call(*this);
    UniqueExcepInfo ei;
    return m_parse->ParseScriptText(expression.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION,
                                    result, ei.Receive());
}

// No EnsureEngine here: the function is an object the engine already made, and the Call scope
// still defers any close until the invocation returns.
HRESULT ScriptHost::CallFunction(IDispatch* function) {
    if (!function) return E_POINTER;
    Call call(*this);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    UniqueVariant result;
    // The engine reports a function's own error itself (OnScriptError): one
    // error, one record.
    const unsigned long errorsBefore = ScriptErrorsReported();
    UniqueExcepInfo ei;
    HRESULT hr = function->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none,
                                  result.Receive(), ei.Receive(), nullptr);
    if (FAILED(hr) && ScriptErrorsReported() == errorsBefore)
        RecordScriptError(ei.Get().bstrDescription ? ei.Get().bstrDescription : L"script error");
    return hr;
}

void ScriptHost::Close() {
    // A call is on the stack, so closing now would pull the engine out from under it; the last
    // Call or OnLeaveScript finishes the close.
    if (m_calls > 0) {
        m_closeMarked = true;
        return;
    }
    CloseNow();
}

void ScriptHost::CloseIfIdle() {
    if (m_closeMarked && m_calls == 0) CloseNow();
}

void ScriptHost::CloseLater() {
    // Without a timer, or without room in the list, the engine stays open: a
    // leak, never a close under a call.
    if (!g_closeTimer) g_closeTimer = SetTimer(nullptr, 0, 0, CloseMarkedHosts);
    if (!g_closeTimer) return;
    try {
        g_hostsToClose.push_back(ComPtr<ScriptHost>::Copy(this));
    } catch (const std::bad_alloc&) {
    }
}

void CALLBACK ScriptHost::CloseMarkedHosts(HWND, UINT, UINT_PTR, DWORD) {
    // Killed first because such a timer repeats. The list is swapped out so hosts that are marked
    // again while these close go into a fresh list with a fresh timer.
    KillTimer(nullptr, g_closeTimer);
    g_closeTimer = 0;
    std::vector<ComPtr<ScriptHost>> hosts;
    hosts.swap(g_hostsToClose);
    // One that a call has entered again is marked again when that call leaves.
    for (auto& host : hosts) host->CloseIfIdle();
}

void ScriptHost::CloseNow() {
    m_closeMarked = false;
    // Gone and the empty pointers are set before engine->Close, so anything called back during the
    // close finds no engine.
    m_state = EngineState::Gone;
    m_globals.Reset();
    m_parse.Reset();
    if (m_engine) {
        ComPtr<IActiveScript> engine = std::move(m_engine);
        engine->Close();
    }
    m_window.Reset();
}

HRESULT ScriptHost::GetLCID(LCID* lcid) {
    if (!lcid) return E_POINTER;
    *lcid = LOCALE_USER_DEFAULT;
    return S_OK;
}

HRESULT ScriptHost::GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) {
    if (item) *item = nullptr;
    if (info) *info = nullptr;
    if (!name || wcscmp(name, L"window") != 0 || !m_window) return TYPE_E_ELEMENTNOTFOUND;
    // No type information is given, only the window's script-facing object.
    if (mask & SCRIPTINFO_ITYPEINFO) return TYPE_E_ELEMENTNOTFOUND;
    if (mask & SCRIPTINFO_IUNKNOWN) {
        if (!item) return E_POINTER;
        *item = ComPtr<IUnknown>::Copy(m_window->ScriptFacing()).Release();
    }
    return S_OK;
}

HRESULT ScriptHost::GetDocVersionString(BSTR* version) {
    if (version) *version = nullptr;
    return E_NOTIMPL;
}

HRESULT ScriptHost::OnScriptError(IActiveScriptError* error) {
    return ComBoundaryOf<StandardExceptions>(IID_IActiveScriptSite, [&] {
        UniqueExcepInfo info;
        const wchar_t* text = L"script error";
        // The strings a deferred fill-in adds belong to the record too.
        EXCEPINFO* ei = info.Receive();
        if (error && SUCCEEDED(error->GetExceptionInfo(ei))) {
            // The fill-in must run before bstrDescription is read, or that description may still
            // be empty.
            if (ei->pfnDeferredFillIn) ei->pfnDeferredFillIn(ei);
            if (ei->bstrDescription) text = ei->bstrDescription;
        }
        RecordScriptError(text);
    });
}

HRESULT ScriptHost::OnEnterScript() {
    ++m_calls;
    return S_OK;
}

HRESULT ScriptHost::OnLeaveScript() {
    // The engine's own leave may end the last call while the engine is still on the stack, so the
    // close waits for the timer. The m_calls > 0 check keeps an unmatched leave from going below
    // 0.
    if (m_calls > 0 && --m_calls == 0 && m_closeMarked) CloseLater();
    return S_OK;
}

HRESULT ScriptHost::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    DocumentObject* document = m_window ? m_window->Document() : nullptr;
    View* view = document ? document->OwnerView() : nullptr;
    *window = view ? view->Window() : nullptr;
    return S_OK;
}

}  // namespace htmlview
