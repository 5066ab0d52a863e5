// The window object of a page and its proxy, which is what the page's
// scripts see as their window.
#pragma once

#include "HtmlViewControl.h"
#include "ScriptCore.h"

#include <string>
#include <vector>

namespace htmlview {

class DocumentObject;
class EventObject;
class WindowObject;

// What the page's scripts see as `window` (and as its window, self, parent,
// top and frames): it passes every call on to the page's window object until
// the page closes, then lets go of it and answers nothing more. The engine
// never collects script objects caught in closure cycles, and a page's own
// script (the framework's bootstrap among them) easily keeps `window` in one:
// the cycle then keeps this small object, not the window, its document and
// what they hold. Native callers reach the window object itself through the
// document's parentWindow; the two are different objects.
class WindowProxy final : public IDispatchEx {
public:
    // Holds a reference to `window` until Detach.
    explicit WindowProxy(WindowObject* window);
    void Detach();
    // The window while the page is open, else null (borrowed).
    WindowObject* Window() const { return m_window.Get(); }
    // The proxy behind `identity`, or null (borrowed).
    static WindowProxy* FromIdentity(IUnknown* identity);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_ref); }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* ei, UINT* argError) override;
    HRESULT STDMETHODCALLTYPE GetDispID(BSTR name, DWORD flags, DISPID* id) override;
    HRESULT STDMETHODCALLTYPE InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                       EXCEPINFO* ei, IServiceProvider* caller) override;
    HRESULT STDMETHODCALLTYPE DeleteMemberByName(BSTR name, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE DeleteMemberByDispID(DISPID id) override;
    HRESULT STDMETHODCALLTYPE GetMemberProperties(DISPID id, DWORD fetch, DWORD* properties) override;
    HRESULT STDMETHODCALLTYPE GetMemberName(DISPID id, BSTR* name) override;
    HRESULT STDMETHODCALLTYPE GetNextDispID(DWORD flags, DISPID id, DISPID* next) override;
    HRESULT STDMETHODCALLTYPE GetNameSpaceParent(IUnknown** parent) override;

private:
    ~WindowProxy();
    // The window's IDispatchEx while attached, else null (borrowed).
    IDispatchEx* Target() const;
    LONG m_ref = 1;
    ComPtr<WindowObject> m_window;  // until Detach
};

class WindowObject : public IHtmlViewWindow, public IDispatchEx, public Scriptable {
public:
    explicit WindowObject(DocumentObject* document);
    ~WindowObject() override;

    HTMLVIEW_SCRIPTABLE_CLASS(IHtmlViewWindow)
    HTMLVIEW_SCRIPTABLE_EXTRAS

    HTMLVIEW_UNUSED_SLOT(7) HTMLVIEW_UNUSED_SLOT(8) HTMLVIEW_UNUSED_SLOT(9) HTMLVIEW_UNUSED_SLOT(10) HTMLVIEW_UNUSED_SLOT(11)
    HTMLVIEW_UNUSED_SLOT(12) HTMLVIEW_UNUSED_SLOT(13) HTMLVIEW_UNUSED_SLOT(14) HTMLVIEW_UNUSED_SLOT(15) HTMLVIEW_UNUSED_SLOT(16)
    HTMLVIEW_UNUSED_SLOT(17) HTMLVIEW_UNUSED_SLOT(18) HTMLVIEW_UNUSED_SLOT(19) HTMLVIEW_UNUSED_SLOT(20) HTMLVIEW_UNUSED_SLOT(21)
    HTMLVIEW_UNUSED_SLOT(22) HTMLVIEW_UNUSED_SLOT(23) HTMLVIEW_UNUSED_SLOT(24) HTMLVIEW_UNUSED_SLOT(25)
    HTMLVIEW_UNUSED_SLOT(27) HTMLVIEW_UNUSED_SLOT(28) HTMLVIEW_UNUSED_SLOT(29)
    HTMLVIEW_UNUSED_SLOT(31) HTMLVIEW_UNUSED_SLOT(32) HTMLVIEW_UNUSED_SLOT(33) HTMLVIEW_UNUSED_SLOT(34) HTMLVIEW_UNUSED_SLOT(35)
    HTMLVIEW_UNUSED_SLOT(36) HTMLVIEW_UNUSED_SLOT(37) HTMLVIEW_UNUSED_SLOT(38) HTMLVIEW_UNUSED_SLOT(39) HTMLVIEW_UNUSED_SLOT(40)
    HTMLVIEW_UNUSED_SLOT(41)
#if !defined(HTMLVIEW_OLDER_LAYOUT)
    HTMLVIEW_UNUSED_SLOT(42) HTMLVIEW_UNUSED_SLOT(43) HTMLVIEW_UNUSED_SLOT(44) HTMLVIEW_UNUSED_SLOT(45) HTMLVIEW_UNUSED_SLOT(46)
    HTMLVIEW_UNUSED_SLOT(47)
#endif
    HRESULT STDMETHODCALLTYPE get_length(LONG* count) override;
    HRESULT STDMETHODCALLTYPE clearTimeout(LONG timerId) override;
    HRESULT STDMETHODCALLTYPE setTimeout(VARIANT* expression, LONG delay, VARIANT* language, LONG* timerId) override;

    // Forgets the document (the document closes) and cuts its proxy loose;
    // later calls that need the document fail.
    void Detach();
    DocumentObject* Document() const { return m_document.Get(); }
    // What scripts get as the window: the proxy while the page is open,
    // else the window itself (borrowed).
    IDispatch* ScriptFacing();
    // Makes `event` the current event (window.event) and hands the previous
    // one (or an empty owner) back.
    ComPtr<EventObject> ReplaceCurrentEvent(ComPtr<EventObject> event);

private:
    // alert(): the box a person answers (see the definition for its trap).
    void ShowAlert(const std::wstring& text);

    ComPtr<DocumentObject> m_document;  // until Detach
    ComPtr<WindowProxy> m_proxy;        // until Detach; the proxy holds this window
    struct Forwarded {
        std::wstring name;
        DISPID engineId;
    };
    std::vector<Forwarded> m_forwarded;
    ComPtr<EventObject> m_event;  // while an event is under way
};

}  // namespace htmlview
