// Connecting a document: the connection-point steps, the identity of an
// element's event source, and putting sinks on the map's elements and
// controls and on every element of the current page.
// Traps: adapters of one element are new objects at every wrap, so a sink is
// recognised by the element's event source, not by the adapter; a sink that
// no list took is let go exactly as a list lets its sinks go.
#include "dhtml/HtmlEventsInternal.h"

#include "dhtml/ElementAccess.h"
#include "domadapters/WrapFunctions.h"
#include "base/HResult.h"

#include <new>
#include <unordered_set>
#include <utility>

using namespace html_events_detail;

HRESULT AdviseConnection(IUnknown* source, REFIID iid, IUnknown* sink, DWORD* cookie) {
    RETURN_HR_IF(E_POINTER, !cookie);
    *cookie = 0;
    RETURN_HR_IF(E_INVALIDARG, !source);
    CComPtr<IConnectionPointContainer> container;
    RETURN_IF_FAILED(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)));
    RETURN_HR_IF(E_NOINTERFACE, !container);
    CComPtr<IConnectionPoint> point;
    RETURN_IF_FAILED(container->FindConnectionPoint(iid, &point));
    RETURN_HR_IF(CONNECT_E_NOCONNECTION, !point);
    return point->Advise(sink, cookie);
}

HRESULT UnadviseConnection(IUnknown* source, REFIID iid, DWORD cookie) {
    RETURN_HR_IF(E_INVALIDARG, !source);
    CComPtr<IConnectionPointContainer> container;
    RETURN_IF_FAILED(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)));
    RETURN_HR_IF(E_NOINTERFACE, !container);
    CComPtr<IConnectionPoint> point;
    RETURN_IF_FAILED(container->FindConnectionPoint(iid, &point));
    RETURN_HR_IF(CONNECT_E_NOCONNECTION, !point);
    return point->Unadvise(cookie);
}

CComPtr<IUnknown> ElementEventSource(IUnknown* element) noexcept {
    CComPtr<IUnknown> source;
    if (!element) return source;
    // Adapters of one element are new objects at every wrap, but they hand
    // out the control element's own connection-point container.
    CComPtr<IConnectionPointContainer> container;
    if (SUCCEEDED(element->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) &&
        container &&
        SUCCEEDED(container->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&source))) && source)
        return source;
    if (FAILED(element->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&source)))) source.Release();
    return source;
}

BOOL IsElementInSinkList(const CElementEventSinkList& sinks, IUnknown* element) {
    if (!element) AfxThrowInvalidArgException();
    CComPtr<IUnknown> source = ElementEventSource(element);
    if (!source) return FALSE;
    for (const CElementEventSink* sink : sinks)
        if (sink->EventSource() == source.p) return TRUE;
    return FALSE;
}

BOOL IsControlInSinkList(const CControlEventSinkList& sinks, const wchar_t* controlId) {
    if (!controlId) {
        if (!sinks.IsEmpty()) AfxThrowInvalidArgException();
        return FALSE;
    }
    for (const CControlEventSink* sink : sinks)
        if (SameName(sink->m_controlName, controlId)) return TRUE;
    return FALSE;
}

namespace {

// A new sink, or null when there is no memory (any exception on the way
// counts as no memory).
template <class TSink, class... TArgs>
TSink* NewSink(TArgs&&... args) noexcept {
    TSink* sink = nullptr;
    const HRESULT made = ComBoundaryAs(E_OUTOFMEMORY, [&] { sink = new TSink(std::forward<TArgs>(args)...); });
    return SUCCEEDED(made) ? sink : nullptr;
}

// Lets go of a sink that no list took: unadvised (when it was advised),
// abandoned and released, as a list lets its sinks go.
template <class TSink>
void LetSinkGo(TSink* sink) noexcept {
    sink->Disconnect();
    sink->Abandon();
    sink->Release();
}

// The event sources that sinks of `sinks` listen to: a page's elements are
// checked against it one by one, and a walk of the list for each would make
// connecting a page grow with the square of its element count.
using SinkedSources = std::unordered_set<IUnknown*>;

HRESULT CollectSinkedSources(const CElementEventSinkList& sinks, SinkedSources& sources) noexcept {
    return ComBoundaryAs(E_OUTOFMEMORY, [&] {
        sources.reserve(sinks.GetCount());
        for (const CElementEventSink* sink : sinks)
            if (sink->EventSource()) sources.insert(sink->EventSource());
    });
}

// Advises `sink` on `element` under IID_IDispatch, else under the element's
// first connection interface (which the sink then also answers).
HRESULT AdviseOnEveryElement(CElementEventSink* sink, IUnknown* element) {
    sink->m_connectionIid = IID_IDispatch;
    if (SUCCEEDED(sink->Advise(element, IID_IDispatch))) return S_OK;
    sink->m_connectionIid = IID_NULL;
    CComPtr<IConnectionPointContainer> container;
    RETURN_IF_FAILED(element->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)));
    RETURN_HR_IF(E_NOINTERFACE, !container);
    CComPtr<IEnumConnectionPoints> points;
    RETURN_IF_FAILED(container->EnumConnectionPoints(&points));
    RETURN_HR_IF(E_NOINTERFACE, !points);
    CComPtr<IConnectionPoint> first;
    ULONG fetched = 0;
    RETURN_IF_FAILED(points->Next(1, &first, &fetched));
    RETURN_HR_IF(E_NOINTERFACE, fetched != 1 || !first);
    IID iid = IID_NULL;
    RETURN_IF_FAILED(first->GetConnectionInterface(&iid));
    RETURN_HR_IF(E_NOINTERFACE, iid == IID_NULL);
    sink->m_connectionIid = iid;
    return sink->Advise(element, iid);
}

}  // namespace

HRESULT ConnectHtmlElementEvents(CHtmlEventDispatcher* dispatcher, LONG_PTR dialogOffset,
                                 const HtmlEventSinkLists& lists) {
    RETURN_HR_IF(E_INVALIDARG, !dispatcher);
    const HtmlEventMapEntry* map = dispatcher->GetHtmlEventMap();
    if (!map) return S_OK;
    const CHtmlElementAccess access(dispatcher);
    HRESULT hr = S_OK;

    for (const HtmlEventMapEntry* row = map; row->kind != ekEnd; ++row) {
        // A row without a name names no element or control.
        if (!row->name) continue;
        if (row->kind == ekElement) {
            CComPtr<IDispatch> element;
            hr = access.FindElement(row->name, &element);
            if (!element || IsElementInSinkList(lists.elementSinks, element)) continue;
            CElementEventSink* sink = NewSink<CElementEventSink>(dispatcher, element.p);
            RETURN_IF_NULL_ALLOC(sink);
            hr = sink->Advise(element, IID_IDispatch);
            if (SUCCEEDED(hr)) hr = lists.elementSinks.Add(sink);
            if (FAILED(hr)) {
                LetSinkGo(sink);
                RETURN_HR_IF(hr, hr == E_OUTOFMEMORY);
            }
        } else if (row->kind == ekControl) {
            if (IsControlInSinkList(lists.controlSinks, row->name)) continue;
            CComPtr<IHTMLObjectElement> object;
            hr = access.QueryElementInterface(row->name, IID_IHTMLObjectElement, reinterpret_cast<void**>(&object));
            if (!object) continue;
            CComPtr<IDispatch> control;
            hr = object->get_object(&control);
            if (!control) continue;
            CControlEventSink* sink = NewSink<CControlEventSink>(control.p, dispatcher, row->name, dialogOffset);
            RETURN_IF_NULL_ALLOC(sink);
            hr = lists.controlSinks.Add(sink);
            if (FAILED(hr)) {
                LetSinkGo(sink);
                return hr;
            }
        }
    }

    CComPtr<IHTMLDocument2> document;
    if (FAILED(dispatcher->GetHtmlDocument(&document)) || !document) return S_OK;
    CComPtr<IHTMLElementCollection> all;
    if (FAILED(document->get_all(&all)) || !all) return S_OK;
    LONG length = 0;
    RETURN_IF_FAILED(all->get_length(&length));
    SinkedSources sinked;
    RETURN_IF_FAILED(CollectSinkedSources(lists.allElementSinks, sinked));
    for (LONG i = 0; i < length; ++i) {
        CComVariant position(static_cast<long>(i));
        CComPtr<IDispatch> item;
        hr = all->item(position, position, &item);
        if (!item) continue;
        CComPtr<IUnknown> element;
        CComPtr<IHTMLElement> wrapped;
        if (SUCCEEDED(WrapElement(item, &wrapped)) && wrapped) element = wrapped;
        else element = item;
        const CComPtr<IUnknown> source = ElementEventSource(element);
        if (source && sinked.count(source.p)) continue;
        CElementEventSink* sink = NewSink<CElementEventSink>(dispatcher, element.p);
        RETURN_IF_NULL_ALLOC(sink);
        hr = AdviseOnEveryElement(sink, element);
        if (FAILED(hr)) {
            LetSinkGo(sink);
            continue;
        }
        hr = lists.allElementSinks.Add(sink);
        if (FAILED(hr)) {
            LetSinkGo(sink);
            return hr;
        }
        // The sink is the list's now, whatever happens below.
        RETURN_IF_FAILED(ComBoundaryAs(E_OUTOFMEMORY, [&] {
            if (sink->EventSource()) sinked.insert(sink->EventSource());
        }));
    }
    return hr;
}

void DisconnectHtmlElementEvents(const HtmlEventSinkLists& lists) noexcept {
    lists.elementSinks.DisconnectAll();
    lists.controlSinks.DisconnectAll();
    lists.allElementSinks.DisconnectAll();
}
