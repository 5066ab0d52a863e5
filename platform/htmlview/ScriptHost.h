// The page's script engine and its site.
#pragma once

#include "base/Owners.h"

#include <windows.h>
#include <activscp.h>
#include <dispex.h>

#include <string>

namespace htmlview {

class WindowObject;

// The page's script engine (JScript through Active Scripting), with the
// window as its global object. The engine is made on first use (a script to
// run, a name the window passes on to the engine's globals), so that a page
// without script never pays for one; once closed, or when it could not be
// made, there is none for good.
//
// Trap: a call into the engine may run a message loop (a script that opens a
// modal dialog), and the page may close meanwhile. The engine is never closed
// while a call into it is on the stack: Close then only marks it, and the
// engine closes when the outermost call has returned. Calls are counted by
// the engine's own enter and leave reports and by the Call scope of the
// control's own calls; a call the control did not make (a caller holding a
// script function) ends with the close on the thread's next timer message.
class ScriptHost final : public IActiveScriptSite, public IActiveScriptSiteWindow {
public:
    // One call of the control into the engine: holds the host, and closes a
    // marked engine when it is the outermost call.
    class Call {
    public:
        explicit Call(ScriptHost& host);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        ComPtr<ScriptHost> m_host;
    };

    explicit ScriptHost(WindowObject* window);
    // Runs a script, making the engine first if there is none yet;
    // E_UNEXPECTED when no engine can be had.
    HRESULT Run(const std::wstring& code);
    // Evaluates an expression (making the engine as Run does); *result
    // receives its value.
    HRESULT Evaluate(const std::wstring& expression, VARIANT* result);
    HRESULT CallFunction(IDispatch* function);
    // The engine's global object (borrowed), the engine made first if there
    // is none yet; null when no engine can be had.
    IDispatchEx* Globals();
    // Whether the engine has been made and is not closed: only then can the
    // page hold script objects of its own.
    bool HasEngine() const { return m_state == EngineState::Running; }
    // Closes the engine and lets go of the window: now, or once the
    // outermost call into the engine has returned.
    void Close();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_ref); }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetLCID(LCID* lcid) override;
    HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR* version) override;
    HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override;
    HRESULT STDMETHODCALLTYPE OnEnterScript() override;
    HRESULT STDMETHODCALLTYPE OnLeaveScript() override;

    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }

private:
    enum class EngineState { NotMade, Running, Gone };
    ~ScriptHost();
    // Makes the engine unless it runs already; fails for good once it is gone
    // or marked to close.
    HRESULT EnsureEngine();
    void CloseNow();
    // Closes a marked engine that no call is inside any more.
    void CloseIfIdle();
    // A marked engine whose last call was not the control's: closed on the
    // thread's next timer message.
    void CloseLater();
    static void CALLBACK CloseMarkedHosts(HWND, UINT, UINT_PTR, DWORD);

    LONG m_ref = 1;
    int m_calls = 0;            // calls into the engine on the stack now
    bool m_closeMarked = false;  // Close came while m_calls was not 0
    EngineState m_state = EngineState::NotMade;
    ComPtr<WindowObject> m_window;  // until the engine closes
    ComPtr<IActiveScript> m_engine;
    ComPtr<IActiveScriptParse> m_parse;
    ComPtr<IDispatchEx> m_globals;
};

}  // namespace htmlview
