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
    WindowObject* Window() const { return m_window; }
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
    WindowObject* m_window;  // holds a reference until Detach
};

class WindowObject : public IHtmlViewWindow, public IDispatchEx, public Scriptable {
public:
    explicit WindowObject(DocumentObject* document);
    ~WindowObject() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HTMLVIEW_SCRIPTABLE_METHODS(IHtmlViewWindow)

#define HV_NI(n) HRESULT STDMETHODCALLTYPE Slot##n() override { return E_NOTIMPL; }
    HV_NI(7) HV_NI(8) HV_NI(9) HV_NI(10) HV_NI(11) HV_NI(12) HV_NI(13) HV_NI(14) HV_NI(15) HV_NI(16)
    HV_NI(17) HV_NI(18) HV_NI(19) HV_NI(20) HV_NI(21) HV_NI(22) HV_NI(23) HV_NI(24) HV_NI(25)
    HV_NI(27) HV_NI(28) HV_NI(29)
    HV_NI(31) HV_NI(32) HV_NI(33) HV_NI(34) HV_NI(35) HV_NI(36) HV_NI(37) HV_NI(38) HV_NI(39) HV_NI(40) HV_NI(41)
#if !defined(HTMLVIEW_OLDER_LAYOUT)
    HV_NI(42) HV_NI(43) HV_NI(44) HV_NI(45) HV_NI(46) HV_NI(47)
#endif
#undef HV_NI
    HRESULT STDMETHODCALLTYPE get_length(LONG* count) override;
    HRESULT STDMETHODCALLTYPE clearTimeout(LONG timerId) override;
    HRESULT STDMETHODCALLTYPE setTimeout(VARIANT* expression, LONG delay, VARIANT* language, LONG* timerId) override;

    // Forgets the document (the document closes) and cuts its proxy loose;
    // later calls that need the document fail.
    void Detach();
    DocumentObject* Document() const { return m_document; }
    // What scripts get as the window: the proxy while the page is open,
    // else the window itself (borrowed).
    IDispatch* ScriptFacing();
    // Makes `event` the current event (window.event), taking over the
    // caller's reference, and hands the previous one (or null) back with its
    // reference.
    EventObject* ReplaceCurrentEvent(EventObject* event);

protected:
    const MemberInfo* Members() const override;
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) override;
    HRESULT ResolveExtra(BSTR name, DWORD flags, DISPID* id) override;
    HRESULT InvokeExtra(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* ei, IServiceProvider* caller) override;

private:
    DocumentObject* m_document;  // holds a reference until Detach
    WindowProxy* m_proxy = nullptr;  // holds a reference until Detach; the proxy holds this window
    struct Forwarded {
        std::wstring name;
        DISPID engineId;
    };
    std::vector<Forwarded> m_forwarded;
    EventObject* m_event = nullptr;  // holds a reference while an event is under way
};

}  // namespace htmlview
