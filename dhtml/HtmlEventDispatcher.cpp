// The dispatcher: the uncounted IDispatch of every HTML dialog through which
// sinks reach it, its own event path (the hook, then the rows matched by the
// current event's source element) and the renumbering of the control's events.
// Trap: a row is matched by the page window's current event, so an event
// delivered with no current event (no document, no window) matches no row.
#include "dhtml/HtmlEventsInternal.h"

#include "base/HResult.h"

using namespace html_events_detail;

void RemapEventDispid(DISPID& dispid) noexcept {
    switch (dispid) {
    case 304:
    case 337:
        dispid = DISPID_CLICK;
        break;
    case 338:
    case 353:
    case 369:
        dispid = kDispidElementFocus;
        break;
    case 339:
    case 354:
    case 370:
        dispid = kDispidElementBlur;
        break;
    default:
        break;
    }
}

namespace {

// The current event object of the dialog's page window (null when there is
// no document, no window or no current event).
CComPtr<IHTMLEventObj> CurrentEvent(CHtmlEventDispatcher* dispatcher) noexcept {
    CComPtr<IHTMLEventObj> event;
    CComPtr<IHTMLDocument2> document;
    if (FAILED(dispatcher->GetHtmlDocument(&document)) || !document) return event;
    CComPtr<IHTMLWindow2> window;
    if (FAILED(document->get_parentWindow(&window)) || !window) return event;
    if (FAILED(window->get_event(&event))) event.Release();
    return event;
}

}  // namespace

HRESULT CHtmlEventDispatcher::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
        *out = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CHtmlEventDispatcher::AddRef() { return 1; }
ULONG CHtmlEventDispatcher::Release() { return 1; }

HRESULT CHtmlEventDispatcher::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return E_NOTIMPL;
}

HRESULT CHtmlEventDispatcher::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CHtmlEventDispatcher::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT CHtmlEventDispatcher::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excepInfo, UINT* argError) {
    if (result) ::VariantInit(result);
    RemapEventDispid(dispid);
    HRESULT eventResult = S_OK;
    BOOL claimed = FALSE;
    RETURN_IF_FAILED(ComBoundaryAs(DISP_E_EXCEPTION, [&] {
        claimed = HandleDocumentEvent(&eventResult, dispid, params, result, excepInfo, argError);
        return S_OK;
    }));
    if (claimed) return eventResult;

    const HtmlEventMapEntry* map = GetHtmlEventMap();
    CComPtr<IHTMLElement> source;
    const LONG index = FindEventMapEntry(this, map, dispid, &source);
    if (index < 0) return DISP_E_MEMBERNOTFOUND;
    const HtmlEventMapEntry& row = map[index];
    IHTMLElement* element = source;
    const HRESULT hr = ComBoundaryAs(DISP_E_EXCEPTION, [&] { return (this->*row.handler)(element); });
    if (row.kind != ekControl) SetEventAnswer(result, hr);
    return hr;
}

const HtmlEventMapEntry* CHtmlEventDispatcher::GetHtmlEventMap() { return nullptr; }

BOOL CHtmlEventDispatcher::HandleDocumentEvent(HRESULT*, DISPID, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return FALSE;
}

HRESULT CHtmlEventDispatcher::GetHtmlDocument(IHTMLDocument2** document) {
    if (!document) return E_POINTER;
    *document = nullptr;
    return E_NOINTERFACE;
}

HRESULT CHtmlEventDispatcher::ConnectSink(IUnknown* source, REFIID iid, DWORD* cookie) {
    return AdviseConnection(source, iid, static_cast<IDispatch*>(this), cookie);
}

HRESULT CHtmlEventDispatcher::DisconnectSink(IUnknown* source, REFIID iid, DWORD cookie) {
    return UnadviseConnection(source, iid, cookie);
}

LONG FindEventMapEntry(CHtmlEventDispatcher* dispatcher, const HtmlEventMapEntry* map, DISPID dispid,
                       IHTMLElement** source) {
    if (!source) return static_cast<LONG>(E_POINTER);
    *source = nullptr;
    if (!map || !dispatcher) return -1;
    CComPtr<IHTMLEventObj> event = CurrentEvent(dispatcher);
    if (!event) return -1;
    CComPtr<IHTMLElement> element;
    if (FAILED(event->get_srcElement(&element))) return -1;

    // The element's id, class and tag are each read once, when a row first
    // asks for it.
    CComBSTR id, className, tagName;
    bool idRead = false, classRead = false, tagRead = false;
    const HtmlEventMapEntry* row = FindMapRow(map, dispid, [&](const HtmlEventMapEntry& candidate) {
        switch (candidate.kind) {
        case ekById:
            if (element && !idRead) {
                idRead = true;
                if (FAILED(element->get_id(&id))) id.Empty();
            }
            return !element || SameName(id, candidate.name);
        case ekByClass:
            if (element && !classRead) {
                classRead = true;
                if (FAILED(element->get_className(&className))) className.Empty();
            }
            return SameName(className, candidate.name);
        case ekByTag:
            if (element && !tagRead) {
                tagRead = true;
                if (FAILED(element->get_tagName(&tagName))) tagName.Empty();
            }
            return tagName.m_str && candidate.name && _wcsicmp(tagName, candidate.name) == 0;
        default:
            return false;
        }
    });
    if (!row) return -1;
    *source = element.Detach();
    return static_cast<LONG>(row - map);
}
