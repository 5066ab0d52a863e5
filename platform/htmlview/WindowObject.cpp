// The window object of a page and its proxy.
#include "WindowObject.h"
#include "DocumentObject.h"
#include "EventObject.h"
#include "Records.h"
#include "ScriptHost.h"
#include "ViewWindow.h"

namespace htmlview {

// ---------------------------------------------------------------------------
// Window

namespace {

// The DISPIDs start at 1 and count up in declaration order; kWindowMembers below pairs each script
// name with one of them, and InvokeMember switches on the same values.
enum WindowMember : DISPID {
    kWinDocument = 1, kWinWindow, kWinSelf, kWinParent, kWinTop, kWinLength, kWinAlert, kWinSetTimeout,
    kWinClearTimeout, kWinFrames, kWinEvent,
};
// The entry with a null name and id 0 ends the table.
const MemberInfo kWindowMembers[] = {
    {L"document", kWinDocument}, {L"window", kWinWindow}, {L"self", kWinSelf}, {L"parent", kWinParent},
    {L"top", kWinTop}, {L"length", kWinLength}, {L"alert", kWinAlert}, {L"setTimeout", kWinSetTimeout},
    {L"clearTimeout", kWinClearTimeout}, {L"frames", kWinFrames}, {L"event", kWinEvent}, {nullptr, 0},
};

}  // namespace

// A message box owned by the top-level window that shows the page, modal to
// it; the page's script waits until a person answers. Trap: the box runs a
// message loop, so the page (even the view) may be gone when it returns; the
// caller reads nothing of either afterwards.
void WindowObject::ShowAlert(const std::wstring& text) {
    // Every step allows a missing document or view: with no owner window the box has no owner and
    // an empty caption.
    View* view = m_document ? m_document->OwnerView() : nullptr;
    HWND owner = view ? GetAncestor(view->Window(), GA_ROOT) : nullptr;
    wchar_t caption[128] = {};
    if (owner) GetWindowTextW(owner, caption, ARRAYSIZE(caption));
    // Holds a reference to this window across the box's message loop, so the object outlives the
    // call even if the page lets go of it meanwhile; the reference drops only on return.
    const ComPtr<WindowObject> hold = ComPtr<WindowObject>::Copy(this);
    MessageBoxW(owner, text.c_str(), caption, MB_OK | MB_ICONEXCLAMATION);
}

// The proxy is made once the document is held: when making it fails, the
// member lets go of the document again.
WindowObject::WindowObject(DocumentObject* document) : m_document(ComPtr<DocumentObject>::Copy(document)) {
    // The proxy holds a reference back to this window, so the two keep each other alive until
    // Detach breaks the cycle.
    m_proxy.Reset(new WindowProxy(this));
}

// Detach can run again here: each of its steps clears state that may already be empty.
WindowObject::~WindowObject() { Detach(); }

// After Detach m_proxy is null, so scripts get this object's own primary dispatch instead.
IDispatch* WindowObject::ScriptFacing() {
    if (m_proxy) return m_proxy.Get();
    return PrimaryDispatch();
}

// The swap leaves the previous event in the parameter, which is returned; passing null clears
// window.event and hands back whatever was current.
ComPtr<EventObject> WindowObject::ReplaceCurrentEvent(ComPtr<EventObject> event) {
    std::swap(m_event, event);
    return event;
}

// Moving the proxy into a local empties m_proxy before the proxy is told to let go, so
// ScriptFacing and a repeated Detach already see no proxy.
void WindowObject::Detach() {
    m_forwarded.clear();
    ReplaceCurrentEvent(nullptr);
    ComPtr<WindowProxy> proxy = std::move(m_proxy);
    m_document.Reset();
    // The proxy's reference may be the last one to this window: nothing of
    // this object is touched once the proxy has let go.
    if (proxy) {
        proxy->Detach();
        proxy.Reset();
    }
}

// IUnknown and IDispatchEx come through the IDispatchEx base, IDispatch and IHtmlViewWindow
// through IHtmlViewWindow; either way one reference is added.
HRESULT WindowObject::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatchEx) *out = static_cast<IDispatchEx*>(this);
    else if (iid == IID_IDispatch || iid == __uuidof(IHtmlViewWindow)) *out = static_cast<IHtmlViewWindow*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT WindowObject::get_length(LONG* count) {
    if (!count) return E_POINTER;
    *count = 0;  // pages of this control have no frames
    return S_OK;
}

// Returns S_OK whether or not a view is there to receive the id.
HRESULT WindowObject::clearTimeout(LONG timerId) {
    View* view = m_document ? m_document->OwnerView() : nullptr;
    if (view) view->ClearTimeout(timerId);
    return S_OK;
}

HRESULT WindowObject::setTimeout(VARIANT* expression, LONG delay, VARIANT*, LONG* timerId) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewWindow), [&]() -> HRESULT {
        if (!expression || !timerId) return E_POINTER;
        *timerId = 0;
        View* view = m_document ? m_document->OwnerView() : nullptr;
        if (!view) return E_FAIL;
        const VARIANT* value = expression;
        // One level of VT_BYREF | VT_VARIANT is unwrapped; after that only a string or a dispatch
        // object is accepted, anything else gives E_INVALIDARG.
        if (V_VT(value) == (VT_BYREF | VT_VARIANT)) value = V_VARIANTREF(value);
        if (V_VT(value) != VT_BSTR && V_VT(value) != VT_DISPATCH) return E_INVALIDARG;
        *timerId = view->SetTimeout(m_document.Get(), *value, delay);
        // A zero id from the view counts as failure, so a successful call never hands out timer id
        // 0.
        return *timerId ? S_OK : E_FAIL;
    });
}

const MemberInfo* WindowObject::Members() const { return kWindowMembers; }

HRESULT WindowObject::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    // Read-only members refuse both kinds of put with DISP_E_MEMBERNOTFOUND.
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    switch (id) {
    case kWinDocument:
        if (put) return DISP_E_MEMBERNOTFOUND;
        if (!m_document) return E_FAIL;
        return ReturnDispatchVariant(ComPtr<IDispatch>::Copy(m_document->PrimaryDispatch()), result);
    case kWinWindow:
    case kWinSelf:
    case kWinParent:
    case kWinTop:
    case kWinFrames: {
        if (put) return DISP_E_MEMBERNOTFOUND;
        // window, self, parent, top and frames all answer the same object: the proxy while the
        // page is open, else this window.
        return ReturnDispatchVariant(ComPtr<IDispatch>::Copy(ScriptFacing()), result);
    }
    case kWinEvent:
        if (put) return DISP_E_MEMBERNOTFOUND;
        // With no event under way, window.event reads as null instead of failing.
        if (!m_event) {
            if (result) result->vt = VT_NULL;
            return S_OK;
        }
        return ReturnDispatchVariant(ComPtr<IDispatch>::Copy(m_event.Get()), result);
    case kWinLength:
        if (result) { result->vt = VT_I4; result->lVal = 0; }
        return S_OK;
    case kWinAlert: {
        // alert is answered only when called as a method.
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        std::wstring text;
        // A missing argument leaves the text empty, one that does not convert shows as "[object]",
        // and text over kRecordTextLimit is cut before it is both recorded and shown, so the
        // record and the box match.
        VARIANT* arg = PositionalArg(params, 0);
        if (arg && FAILED(ArgToString(arg, text))) text = L"[object]";
        if (text.size() > kRecordTextLimit) text.resize(kRecordTextLimit);
        RecordAlert(text);
        // When only recording is wanted, the alert returns at once without a box that would block
        // the script.
        if (!AlertsRecordedOnly()) ShowAlert(text);
        return S_OK;
    }
    case kWinSetTimeout: {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        // The delay is optional: setTimeout(f, "250") runs with 250, while setTimeout(f, "soon")
        // fails the conversion and runs with 0. The third argument is passed on, but setTimeout
        // does not read it.
        VARIANT* expression = PositionalArg(params, 0);
        if (!expression) return DISP_E_PARAMNOTFOUND;
        LONG delay = 0;
        if (VARIANT* d = PositionalArg(params, 1)) {
            VARIANT number;
            VariantInit(&number);
            if (SUCCEEDED(VariantChangeType(&number, d, 0, VT_I4))) delay = number.lVal;
        }
        LONG timer = 0;
        HRESULT hr = setTimeout(expression, delay, PositionalArg(params, 2), &timer);
        if (FAILED(hr)) return hr;
        if (result) { result->vt = VT_I4; result->lVal = timer; }
        return S_OK;
    }
    case kWinClearTimeout: {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        // Without an argument that converts to a number, nothing is cleared and the call still
        // succeeds.
        VARIANT number;
        VariantInit(&number);
        VARIANT* arg = PositionalArg(params, 0);
        if (arg && SUCCEEDED(VariantChangeType(&number, arg, 0, VT_I4))) clearTimeout(number.lVal);
        return S_OK;
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// Names the window does not know are the script engine's globals ("Function",
// "Object", the page's own functions and variables).
HRESULT WindowObject::ResolveExtra(BSTR name, DWORD flags, DISPID* id) {
    // Without the script host's globals no extra name resolves.
    ScriptHost* scripts = m_document ? m_document->Scripts() : nullptr;
    IDispatchEx* globals = scripts ? scripts->Globals() : nullptr;
    if (!globals) return DISP_E_UNKNOWNNAME;
    // Names already forwarded keep their DISPID, compared exactly: "foo" first gets kExtraBase +
    // 0, "bar" then kExtraBase + 1, and "foo" again kExtraBase + 0.
    for (size_t k = 0; k < m_forwarded.size(); ++k) {
        if (m_forwarded[k].name == name) { *id = kExtraBase + static_cast<DISPID>(k); return S_OK; }
    }
    DISPID engineId = DISPID_UNKNOWN;
    // fdexNameEnsure is stripped so the lookup never creates a global in the engine; a name the
    // engine does not know fails and is not remembered.
    HRESULT hr = globals->GetDispID(name, flags & ~static_cast<DWORD>(fdexNameEnsure), &engineId);
    if (FAILED(hr)) return DISP_E_UNKNOWNNAME;
    // Entries stay until Detach clears the list, so each DISPID handed out keeps pointing at the
    // same engine member.
    m_forwarded.push_back({name, engineId});
    *id = kExtraBase + static_cast<DISPID>(m_forwarded.size() - 1);
    return S_OK;
}

HRESULT WindowObject::InvokeExtra(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO* ei, IServiceProvider* caller) {
    // An id below kExtraBase wraps to a huge index, which the bound check below rejects.
    size_t k = static_cast<size_t>(id - kExtraBase);
    ScriptHost* scripts = m_document ? m_document->Scripts() : nullptr;
    IDispatchEx* globals = scripts ? scripts->Globals() : nullptr;
    if (k >= m_forwarded.size() || !globals) return DISP_E_MEMBERNOTFOUND;
    ScriptHost::Call call(*scripts);
    // A null DISPPARAMS is replaced by an empty one before the engine sees it.
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    return globals->InvokeEx(m_forwarded[k].engineId, lcid, flags, params ? params : &none, result, ei, caller);
}

// ---------------------------------------------------------------------------
// Window proxy

namespace {

// Answered only by the proxy, with the proxy itself: how FromIdentity knows it.
// {6B3C2A0E-5D41-4F7A-9C1E-2B8D7F40A913}
const IID kWindowProxyIid = {0x6B3C2A0E, 0x5D41, 0x4F7A, {0x9C, 0x1E, 0x2B, 0x8D, 0x7F, 0x40, 0xA9, 0x13}};

}  // namespace

WindowProxy::WindowProxy(WindowObject* window) : m_window(ComPtr<WindowObject>::Copy(window)) {}

WindowProxy::~WindowProxy() = default;

// After this, every forwarded call answers as though the window had no members; the proxy itself
// lives on while scripts still hold it.
void WindowProxy::Detach() { m_window.Reset(); }

// m_ref starts at 1, so the creator's reference is the first one; the object deletes itself when
// the count reaches zero.
ULONG WindowProxy::Release() {
    const LONG r = InterlockedDecrement(&m_ref);
    if (r == 0) delete this;
    return r;
}

// Only the proxy answers the private IID, so any other object yields null. The reference the query
// adds is dropped on return, and the pointer stays valid through the caller's hold on the
// identity.
WindowProxy* WindowProxy::FromIdentity(IUnknown* identity) {
    if (!identity) return nullptr;
    ComPtr<WindowProxy> proxy;
    if (FAILED(identity->QueryInterface(kWindowProxyIid, proxy.ReceiveVoid()))) return nullptr;
    return proxy.Get();  // borrowed: the caller holds the identity
}

IDispatchEx* WindowProxy::Target() const { return m_window ? m_window->Dispatch() : nullptr; }

HRESULT WindowProxy::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The window object does not answer kWindowProxyIid, which is what lets FromIdentity tell the
    // proxy from the window.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IDispatchEx || iid == kWindowProxyIid)
        *out = static_cast<IDispatchEx*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// The proxy offers no type information: the count is 0 and GetTypeInfo fails with E_NOTIMPL.
HRESULT WindowProxy::GetTypeInfoCount(UINT* count) {
    if (!count) return E_INVALIDARG;
    *count = 0;
    return S_OK;
}

HRESULT WindowProxy::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

// Once detached, every requested id is set to DISPID_UNKNOWN and the lookup fails.
HRESULT WindowProxy::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
    IDispatchEx* target = Target();
    if (!target) {
        for (UINT k = 0; ids && k < count; ++k) ids[k] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    return target->GetIDsOfNames(iid, names, count, lcid, ids);
}

// Invoke and InvokeEx fail with E_FAIL once the window is gone.
HRESULT WindowProxy::Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* ei, UINT* argError) {
    IDispatchEx* target = Target();
    if (!target) return E_FAIL;
    return target->Invoke(id, iid, lcid, flags, params, result, ei, argError);
}

HRESULT WindowProxy::GetDispID(BSTR name, DWORD flags, DISPID* id) {
    IDispatchEx* target = Target();
    if (!target) {
        if (id) *id = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    return target->GetDispID(name, flags, id);
}

HRESULT WindowProxy::InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* ei,
                              IServiceProvider* caller) {
    IDispatchEx* target = Target();
    if (!target) return E_FAIL;
    return target->InvokeEx(id, lcid, flags, params, result, ei, caller);
}

// Deleting members through a detached proxy reports S_FALSE.
HRESULT WindowProxy::DeleteMemberByName(BSTR name, DWORD flags) {
    IDispatchEx* target = Target();
    return target ? target->DeleteMemberByName(name, flags) : S_FALSE;
}

HRESULT WindowProxy::DeleteMemberByDispID(DISPID id) {
    IDispatchEx* target = Target();
    return target ? target->DeleteMemberByDispID(id) : S_FALSE;
}

HRESULT WindowProxy::GetMemberProperties(DISPID id, DWORD fetch, DWORD* properties) {
    IDispatchEx* target = Target();
    if (!target) {
        if (properties) *properties = 0;
        return DISP_E_MEMBERNOTFOUND;
    }
    return target->GetMemberProperties(id, fetch, properties);
}

HRESULT WindowProxy::GetMemberName(DISPID id, BSTR* name) {
    IDispatchEx* target = Target();
    if (!target) {
        if (name) *name = nullptr;
        return DISP_E_MEMBERNOTFOUND;
    }
    return target->GetMemberName(id, name);
}

// Once detached, enumeration ends at once with S_FALSE and DISPID_UNKNOWN.
HRESULT WindowProxy::GetNextDispID(DWORD flags, DISPID id, DISPID* next) {
    IDispatchEx* target = Target();
    if (!target) {
        if (next) *next = DISPID_UNKNOWN;
        return S_FALSE;
    }
    return target->GetNextDispID(flags, id, next);
}

// The proxy reports no namespace parent.
HRESULT WindowProxy::GetNameSpaceParent(IUnknown** parent) {
    if (parent) *parent = nullptr;
    return E_NOTIMPL;
}

}  // namespace htmlview
