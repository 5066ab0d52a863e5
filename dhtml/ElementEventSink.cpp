// The sink on one element of the page: an event of the element becomes the
// page window's current event for the time of its delivery, reaches the
// dialog's hook (sinks put on every element) and then the map's element row.
// Traps: the hook may let the sink go (the dialog's window destroyed), so the
// sink holds itself for the delivery and asks whether it still has a dialog
// before the row; the current event is cleared on every path once it is set.
#include "dhtml/HtmlEventsInternal.h"

#include "domadapters/WindowAdapter.h"
#include "base/HResult.h"

using namespace html_events_detail;

CElementEventSink::CElementEventSink(CHtmlEventDispatcher* dispatcher, IUnknown* element) noexcept
    : m_dispatcher(dispatcher) {
    if (!element) return;
    element->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_element));
    m_source = ElementEventSource(element);
}

CElementEventSink::~CElementEventSink() = default;

HRESULT CElementEventSink::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || (m_connectionIid != IID_NULL && iid == m_connectionIid)) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CElementEventSink::AddRef() { return AddSinkReference(m_refs); }

ULONG CElementEventSink::Release() {
    const LONG left = ::InterlockedDecrement(&m_refs);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT CElementEventSink::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return E_NOTIMPL;
}

HRESULT CElementEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CElementEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT CElementEventSink::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO* excepInfo, UINT* argError) {
    const DeliveryReference delivering(static_cast<IDispatch*>(this));
    if (result) ::VariantInit(result);
    RETURN_HR_IF(E_NOINTERFACE, !m_element || !m_dispatcher);
    CComPtr<IHTMLElement> element;
    RETURN_IF_FAILED(m_element->QueryInterface(IID_IHTMLElement, reinterpret_cast<void**>(&element)));
    RETURN_HR_IF(E_NOINTERFACE, !element);
    CComBSTR id;
    RETURN_IF_FAILED(element->get_id(&id));
    RemapEventDispid(dispid);

    CComPtr<IHTMLDocument2> document;
    RETURN_IF_FAILED(m_dispatcher->GetHtmlDocument(&document));
    RETURN_HR_IF(E_NOINTERFACE, !document);
    CComPtr<IHTMLWindow2> window;
    RETURN_IF_FAILED(document->get_parentWindow(&window));
    RETURN_HR_IF(E_NOINTERFACE, !window);
    CComQIPtr<IWindowEventSlot> slot(window);
    if (slot) RETURN_IF_FAILED(slot->SetCurrentEvent(element));

    // From here on the slot is cleared on every path.
    CComPtr<IHTMLEventObj> event;
    CComPtr<IHTMLElement> source;
    HRESULT hr = window->get_event(&event);
    // A read that gives no event object is no event: no source element then.
    if (SUCCEEDED(hr) && event) hr = event->get_srcElement(&source);
    if (SUCCEEDED(hr)) {
        hr = ComBoundaryAs(DISP_E_EXCEPTION, [&]() -> HRESULT {
            if (m_connectionIid != IID_NULL) {
                HRESULT hookResult = S_OK;
                m_dispatcher->HandleDocumentEvent(&hookResult, dispid, params, result, excepInfo, argError);
                // Let go by the hook: the dialog may be gone as well.
                if (!m_dispatcher) return DISP_E_MEMBERNOTFOUND;
            }
            const HtmlEventMapEntry* row =
                FindMapRow(m_dispatcher->GetHtmlEventMap(), dispid, [&](const HtmlEventMapEntry& candidate) {
                    return candidate.kind == ekElement && SameName(id, candidate.name);
                });
            if (!row) return DISP_E_MEMBERNOTFOUND;
            const HRESULT handled = (m_dispatcher->*row->handler)(source);
            SetEventAnswer(result, handled);
            return S_OK;
        });
    }
    if (slot) slot->ClearCurrentEvent();
    return hr;
}

HRESULT CElementEventSink::Advise(IUnknown* source, REFIID iid) {
    return AdviseConnection(source, iid, static_cast<IDispatch*>(this), &m_cookie);
}

HRESULT CElementEventSink::Unadvise(IUnknown* source) {
    // HTMLElementEvents {3050F33C-98B5-11CF-BB82-00AA00BDCE0B}
    static const IID kHtmlElementEvents = {0x3050F33C, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
    return UnadviseConnection(source, kHtmlElementEvents, m_cookie);
}

HRESULT CElementEventSink::Disconnect() {
    if (m_cookie == 0) return S_FALSE;
    const IID iid = m_connectionIid == IID_NULL ? IID_IDispatch : m_connectionIid;
    const HRESULT hr = UnadviseConnection(m_element, iid, m_cookie);
    m_cookie = 0;
    return hr;
}
