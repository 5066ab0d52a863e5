/*
 * Connects an HTML dialog's event map to its page and routes incoming IDispatch calls to the
 * dialog's handler member functions. CHtmlEventDispatcher is an uncounted IDispatch that picks a
 * map row by the page window's current event and its source element. CElementEventSink listens to
 * one element, makes that element the window's current event for the delivery, and calls ekElement
 * rows that match by id. CControlEventSink finds a control's default source interface in its
 * registered type library and calls ekControl handlers with typed arguments through DispCallFunc
 * and a trampoline. ConnectHtmlElementEvents fills three sink lists from the map and from every
 * element of the document, and DisconnectHtmlElementEvents unadvises them; every path renumbers
 * the dispid with RemapEventDispid before matching.
 */
#include "dhtml/HtmlEvents.h"

#include "domadapters/WindowAdapter.h"
#include "dhtml/ElementAccess.h"
#include "domadapters/WrapFunctions.h"
#include "base/HResult.h"

#include <afx.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>
#include <unordered_set>
#include <utility>

// Several incoming event numbers are folded onto one: the first group becomes DISPID_CLICK, and
// each of the next two groups becomes the focus or blur id. A map row written for that one id then
// catches every number in its group, and any other dispid passes through unchanged.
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

// Runs a handler of the dialog; an exception of the class library (or any
// other) ends at this COM boundary as a failed result.
template <class TCall>
HRESULT RunHandler(TCall&& call) noexcept {
    try {
        return call();
    } catch (CException* e) {
        // A class-library exception is caught by pointer and has to be freed with Delete, or it
        // would leak on every failing handler.
        e->Delete();
        return DISP_E_EXCEPTION;
    } catch (...) {
        return DISP_E_EXCEPTION;
    }
}

// With a null result nothing is written. Only exactly S_OK answers VARIANT_TRUE, so S_FALSE and
// every failure answer VARIANT_FALSE. VariantClear first drops anything a handler already stored
// in the result.
void SetEventAnswer(VARIANT* result, HRESULT handlerResult) noexcept {
    if (!result) return;
    ::VariantClear(result);
    result->vt = VT_BOOL;
    result->boolVal = handlerResult == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
}

// Case-sensitive and whole-string. A null on either side is never a match, even two nulls, so a
// row without a name matches nothing here.
bool SameText(const wchar_t* a, const wchar_t* b) noexcept { return a && b && std::wcscmp(a, b) == 0; }

// A sink's reference on itself for one delivery: whoever lets it go meanwhile
// (a hook that destroys the dialog's window empties the sink lists) leaves it
// alive until the delivery has returned. Declared first in a delivery, so
// that it is the last thing to touch the sink.
class DeliveryReference {
public:
    // The sink must not be null. The reference is taken at construction and dropped at
    // destruction, so it spans exactly the delivery's scope.
    explicit DeliveryReference(IUnknown* sink) noexcept : m_sink(sink) { m_sink->AddRef(); }
    ~DeliveryReference() { m_sink->Release(); }
    DeliveryReference(const DeliveryReference&) = delete;
    DeliveryReference& operator=(const DeliveryReference&) = delete;

private:
    IUnknown* m_sink;
};

// Counted sinks: the reference count of a sink made with new.
ULONG AddSinkReference(LONG& refs) noexcept { return static_cast<ULONG>(::InterlockedIncrement(&refs)); }

// The current event object of the dialog's page window (null when there is
// no document, no window or no current event).
CComPtr<IHTMLEventObj> CurrentEvent(CHtmlEventDispatcher* dispatcher) noexcept {
    CComPtr<IHTMLEventObj> event;
    CComPtr<IHTMLDocument2> document;
    if (FAILED(dispatcher->GetHtmlDocument(&document)) || !document) return event;
    CComPtr<IHTMLWindow2> window;
    if (FAILED(document->get_parentWindow(&window)) || !window) return event;
    // A failed read releases anything that was written, so a failure always gives a null event
    // rather than a partly set one.
    if (FAILED(window->get_event(&event))) event.Release();
    return event;
}

}  // namespace

// ---------------------------------------------------------------------------
// Connection points.

HRESULT AdviseConnection(IUnknown* source, REFIID iid, IUnknown* sink, DWORD* cookie) {
    // The cookie is zeroed before any other check, so every later failure leaves 0, which the
    // sinks' Disconnect methods read as "never advised".
    RETURN_HR_IF(E_POINTER, !cookie);
    *cookie = 0;
    RETURN_HR_IF(E_INVALIDARG, !source);
    CComPtr<IConnectionPointContainer> container;
    // A null interface from a successful QueryInterface or FindConnectionPoint is turned into its
    // own error instead of being dereferenced.
    RETURN_IF_FAILED(source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)));
    RETURN_HR_IF(E_NOINTERFACE, !container);
    CComPtr<IConnectionPoint> point;
    RETURN_IF_FAILED(container->FindConnectionPoint(iid, &point));
    RETURN_HR_IF(CONNECT_E_NOCONNECTION, !point);
    return point->Advise(sink, cookie);
}

// The connection point is looked up again by iid, so this only undoes an Advise made under the
// same interface and cookie.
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

// ---------------------------------------------------------------------------
// The dispatcher.

HRESULT CHtmlEventDispatcher::QueryInterface(REFIID iid, void** out) {
    // No reference is added because counting is a no-op for this object.
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch) {
        *out = static_cast<IDispatch*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

// The counts are fixed at 1 and the object is never deleted through COM. Whoever advises it must
// unadvise before the object itself goes away, since connection points hold only this raw pointer.
ULONG CHtmlEventDispatcher::AddRef() { return 1; }
ULONG CHtmlEventDispatcher::Release() { return 1; }

// No type information is offered, so callers must reach events by dispid.
HRESULT CHtmlEventDispatcher::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return E_NOTIMPL;
}

HRESULT CHtmlEventDispatcher::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CHtmlEventDispatcher::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

// The order matters. The result is initialised first and the dispid is renumbered. The hook then
// gets the first chance, and a claimed event returns the hook's own result. Only unclaimed events
// go on to the map, where the row is picked by the current event's source element.
HRESULT CHtmlEventDispatcher::Invoke(DISPID dispid, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excepInfo, UINT* argError) {
    if (result) ::VariantInit(result);
    RemapEventDispid(dispid);
    HRESULT eventResult = S_OK;
    BOOL claimed = FALSE;
    HRESULT hr = RunHandler([&] {
        claimed = HandleDocumentEvent(&eventResult, dispid, params, result, excepInfo, argError);
        return S_OK;
    });
    // An exception thrown by the hook ends the call as DISP_E_EXCEPTION, and the map is not
    // consulted.
    if (FAILED(hr)) return hr;
    if (claimed) return eventResult;

    const HtmlEventMapEntry* map = GetHtmlEventMap();
    CComPtr<IHTMLElement> source;
    const LONG index = FindEventMapEntry(this, map, dispid, &source);
    // FindEventMapEntry gives -1 for no row and a negative E_POINTER value for a null out pointer,
    // so both land here.
    if (index < 0) return DISP_E_MEMBERNOTFOUND;
    const HtmlEventMapEntry& row = map[index];
    // May be null: an ekById row also matches an event whose source element is null.
    IHTMLElement* element = source;
    hr = RunHandler([&] { return (this->*row.handler)(element); });
    // Control rows leave the result untouched. Every other kind turns the handler's result into a
    // VARIANT_BOOL answer.
    if (row.kind != ekControl) SetEventAnswer(result, hr);
    return hr;
}

// Here the map is null. FindEventMapEntry then finds no row, Invoke answers DISP_E_MEMBERNOTFOUND,
// and ConnectHtmlElementEvents connects nothing.
const HtmlEventMapEntry* CHtmlEventDispatcher::GetHtmlEventMap() { return nullptr; }

BOOL CHtmlEventDispatcher::HandleDocumentEvent(HRESULT*, DISPID, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return FALSE;
}

// With no document there is no current event, so no row can match, and element sinks fail their
// delivery with E_NOINTERFACE.
HRESULT CHtmlEventDispatcher::GetHtmlDocument(IHTMLDocument2** document) {
    if (!document) return E_POINTER;
    *document = nullptr;
    return E_NOINTERFACE;
}

// This advises the uncounted dispatcher itself, so the connection point holds a pointer whose
// counts do nothing.
HRESULT CHtmlEventDispatcher::ConnectSink(IUnknown* source, REFIID iid, DWORD* cookie) {
    return AdviseConnection(source, iid, static_cast<IDispatch*>(this), cookie);
}

HRESULT CHtmlEventDispatcher::DisconnectSink(IUnknown* source, REFIID iid, DWORD cookie) {
    return UnadviseConnection(source, iid, cookie);
}

// Rows are walked in order up to ekEnd, and the first row with the same dispid whose test passes
// wins. For example, with the rows (click, ekByTag "input") and then (click, ekById "ok"), a click
// on an input with id ok returns 0, because the tag row comes first.
LONG FindEventMapEntry(CHtmlEventDispatcher* dispatcher, const HtmlEventMapEntry* map, DISPID dispid,
                       IHTMLElement** source) {
    if (!source) return static_cast<LONG>(E_POINTER);
    *source = nullptr;
    if (!map || !dispatcher) return -1;
    CComPtr<IHTMLEventObj> event = CurrentEvent(dispatcher);
    if (!event) return -1;
    CComPtr<IHTMLElement> element;
    // The call can succeed and still leave the element null, and the tests below allow for that.
    if (FAILED(event->get_srcElement(&element))) return -1;

    // Each property is read at most once per lookup, and only when a row of that kind first needs
    // it. A failed read counts as an empty value.
    CComBSTR id, className, tagName;
    bool idRead = false, classRead = false, tagRead = false;
    LONG index = -1;
    for (LONG i = 0; map[i].kind != ekEnd && index < 0; ++i) {
        const HtmlEventMapEntry& row = map[i];
        if (row.dispid != dispid) continue;
        switch (row.kind) {
        case ekById:
            if (element && !idRead) {
                idRead = true;
                if (FAILED(element->get_id(&id))) id.Empty();
            }
            // A null source element matches any ekById row with this dispid, whatever its name.
            if (!element || SameText(id, row.name)) index = i;
            break;
        case ekByClass:
            if (element && !classRead) {
                classRead = true;
                if (FAILED(element->get_className(&className))) className.Empty();
            }
            // The class attribute is compared as one string, so an element with several classes
            // matches only a row that names the whole list.
            if (SameText(className, row.name)) index = i;
            break;
        case ekByTag:
            if (element && !tagRead) {
                tagRead = true;
                if (FAILED(element->get_tagName(&tagName))) tagName.Empty();
            }
            // Tags compare without case, so a row naming "input" matches the tag "INPUT".
            if (tagName.m_str && row.name && _wcsicmp(tagName, row.name) == 0) index = i;
            break;
        // ekElement and ekControl rows never match here; their events arrive through the sinks
        // instead.
        default:
            break;
        }
    }
    // The element's reference passes to the caller only when a row matched.
    if (index >= 0) *source = element.Detach();
    return index;
}

// ---------------------------------------------------------------------------
// The element sink.

CElementEventSink::CElementEventSink(CHtmlEventDispatcher* dispatcher, IUnknown* element) noexcept
    : m_dispatcher(dispatcher) {
    // With a null element, both the element and the source stay unset, and each delivery then
    // fails with E_NOINTERFACE.
    if (!element) return;
    element->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&m_element));
    m_source = ElementEventSource(element);
}

CElementEventSink::~CElementEventSink() = default;

HRESULT CElementEventSink::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    // The sink also answers its recorded connection interface, because a connection point may ask
    // the sink for that interface when it is advised.
    if (iid == IID_IUnknown || iid == IID_IDispatch || (m_connectionIid != IID_NULL && iid == m_connectionIid)) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CElementEventSink::AddRef() { return AddSinkReference(m_refs); }

// The sink deletes itself when the last reference goes, which is why deliveries hold a
// DeliveryReference.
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
    // This is declared first so that it is destroyed last, after every use of the sink's members.
    const DeliveryReference delivering(static_cast<IDispatch*>(this));
    if (result) ::VariantInit(result);
    RETURN_HR_IF(E_NOINTERFACE, !m_element || !m_dispatcher);
    CComPtr<IHTMLElement> element;
    RETURN_IF_FAILED(m_element->QueryInterface(IID_IHTMLElement, reinterpret_cast<void**>(&element)));
    RETURN_HR_IF(E_NOINTERFACE, !element);
    CComBSTR id;
    // The id is read before anything else. It selects the ekElement row, and a failure to read it
    // ends the delivery.
    RETURN_IF_FAILED(element->get_id(&id));
    RemapEventDispid(dispid);

    CComPtr<IHTMLDocument2> document;
    RETURN_IF_FAILED(m_dispatcher->GetHtmlDocument(&document));
    RETURN_HR_IF(E_NOINTERFACE, !document);
    CComPtr<IHTMLWindow2> window;
    RETURN_IF_FAILED(document->get_parentWindow(&window));
    RETURN_HR_IF(E_NOINTERFACE, !window);
    CComQIPtr<IWindowEventSlot> slot(window);
    // When the window offers the slot, this element becomes its current event, so the window's
    // event read below and in the hook reports it. A failure here returns before there is anything
    // to clear.
    if (slot) RETURN_IF_FAILED(slot->SetCurrentEvent(element));

    // From here on the slot is cleared on every path.
    CComPtr<IHTMLEventObj> event;
    CComPtr<IHTMLElement> source;
    HRESULT hr = window->get_event(&event);
    // A read that gives no event object is no event: no source element then.
    if (SUCCEEDED(hr) && event) hr = event->get_srcElement(&source);
    if (SUCCEEDED(hr)) {
        hr = RunHandler([&]() -> HRESULT {
            // Only sinks with a recorded connection interface, as AdviseOnEveryElement leaves
            // them, pass the event to the hook. The hook's claim is ignored, and the map is
            // searched anyway.
            if (m_connectionIid != IID_NULL) {
                HRESULT hookResult = S_OK;
                m_dispatcher->HandleDocumentEvent(&hookResult, dispid, params, result, excepInfo, argError);
                // Let go by the hook: the dialog may be gone as well.
                if (!m_dispatcher) return DISP_E_MEMBERNOTFOUND;
            }
            const HtmlEventMapEntry* map = m_dispatcher->GetHtmlEventMap();
            for (const HtmlEventMapEntry* row = map; row && row->kind != ekEnd; ++row) {
                // Only ekElement rows with this dispid whose name equals the element's id qualify.
                if (row->kind != ekElement || row->dispid != dispid || !SameText(id, row->name)) continue;
                // The handler receives the current event's source element, which is null when the
                // window gave no event object.
                const HRESULT handled = (m_dispatcher->*row->handler)(source);
                // Only the first matching row runs, and its result becomes the VARIANT_BOOL
                // answer.
                SetEventAnswer(result, handled);
                return S_OK;
            }
            return DISP_E_MEMBERNOTFOUND;
        });
    }
    // The slot is cleared after every delivery that set it, including one where the handler threw,
    // since RunHandler turns that into a result.
    if (slot) slot->ClearCurrentEvent();
    return hr;
}

// Only the cookie is stored. The interface used is not recorded here, so the caller sets
// m_connectionIid when it matters.
HRESULT CElementEventSink::Advise(IUnknown* source, REFIID iid) {
    return AdviseConnection(source, iid, static_cast<IDispatch*>(this), &m_cookie);
}

HRESULT CElementEventSink::Unadvise(IUnknown* source) {
    // HTMLElementEvents {3050F33C-98B5-11CF-BB82-00AA00BDCE0B}
    static const IID kHtmlElementEvents = {0x3050F33C, 0x98B5, 0x11CF, {0xBB, 0x82, 0x00, 0xAA, 0x00, 0xBD, 0xCE, 0x0B}};
    return UnadviseConnection(source, kHtmlElementEvents, m_cookie);
}

// A zero cookie means not advised, and the method answers S_FALSE. With no recorded interface,
// IID_IDispatch is used, matching the Advise made for map-row sinks. The cookie is zeroed even
// when unadvising fails, so a second call does nothing.
HRESULT CElementEventSink::Disconnect() {
    if (m_cookie == 0) return S_FALSE;
    const IID iid = m_connectionIid == IID_NULL ? IID_IDispatch : m_connectionIid;
    const HRESULT hr = UnadviseConnection(m_element, iid, m_cookie);
    m_cookie = 0;
    return hr;
}

// ---------------------------------------------------------------------------
// The control sink.

namespace {

// The type library and default source interface of a control, from its
// class description.
HRESULT GetObjectSourceInterface(IUnknown* control, GUID* libId, IID* sourceIid, WORD* major, WORD* minor) {
    *libId = GUID_NULL;
    *sourceIid = IID_NULL;
    *major = *minor = 0;
    // All outputs were reset above, so every early failure leaves null GUIDs and zero versions.
    RETURN_HR_IF(E_INVALIDARG, !control);
    CComPtr<IProvideClassInfo> provider;
    RETURN_IF_FAILED(control->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&provider)));
    RETURN_HR_IF(E_NOINTERFACE, !provider);
    CComPtr<ITypeInfo> classInfo;
    RETURN_IF_FAILED(provider->GetClassInfo(&classInfo));
    RETURN_HR_IF(E_FAIL, !classInfo);
    CComPtr<ITypeLib> library;
    UINT index = 0;
    RETURN_IF_FAILED(classInfo->GetContainingTypeLib(&library, &index));
    RETURN_HR_IF(E_FAIL, !library);
    TLIBATTR* libAttr = nullptr;
    // The library's GUID and version are returned so that Connect can load the registered library
    // again with LoadRegTypeLib.
    RETURN_IF_FAILED(library->GetLibAttr(&libAttr));
    *libId = libAttr->guid;
    *major = libAttr->wMajorVerNum;
    *minor = libAttr->wMinorVerNum;
    library->ReleaseTLibAttr(libAttr);

    CComPtr<IProvideClassInfo2> provider2;
    // IProvideClassInfo2's default source interface is preferred. A control without it, or one
    // that reports IID_NULL, falls through to the walk of the class's implemented types.
    if (SUCCEEDED(control->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&provider2))) &&
        provider2 && SUCCEEDED(provider2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, sourceIid)) &&
        *sourceIid != IID_NULL)
        return S_OK;

    TYPEATTR* classAttr = nullptr;
    RETURN_IF_FAILED(classInfo->GetTypeAttr(&classAttr));
    const UINT implCount = classAttr->cImplTypes;
    classInfo->ReleaseTypeAttr(classAttr);
    for (UINT i = 0; i < implCount; ++i) {
        INT flags = 0;
        if (FAILED(classInfo->GetImplTypeFlags(i, &flags))) continue;
        // The flags must be exactly default plus source, so an implemented type that also carries
        // any other flag is skipped.
        if (flags != (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) continue;
        HREFTYPE ref = 0;
        CComPtr<ITypeInfo> sourceInfo;
        if (FAILED(classInfo->GetRefTypeOfImplType(i, &ref)) || FAILED(classInfo->GetRefTypeInfo(ref, &sourceInfo)))
            continue;
        TYPEATTR* sourceAttr = nullptr;
        if (FAILED(sourceInfo->GetTypeAttr(&sourceAttr))) continue;
        *sourceIid = sourceAttr->guid;
        sourceInfo->ReleaseTypeAttr(sourceAttr);
        return S_OK;
    }
    // No default source interface was found, so the control cannot be connected.
    return E_FAIL;
}

// The object that DispCallFunc calls: the first slot of its table is a
// trampoline that replaces `this` by the dialog object and jumps to the
// handler, leaving every argument register and the stack as they are.
struct CallThunk {
    const void* const* table;
    void* self;
    void* function;
};
// The trampoline reads self at offset 8 and the target at offset 16, and these asserts keep the
// struct in step with it.
static_assert(offsetof(CallThunk, self) == 8 && offsetof(CallThunk, function) == 16, "trampoline offsets");

extern "C" void VelmoraHtmlEventCallThunk();
// On entry rcx holds the thunk's address, the `this` that DispCallFunc passes. The trampoline
// keeps that address in rax, loads the dialog pointer into rcx, and jumps to the handler, which
// returns straight to DispCallFunc.
__asm__(
    ".text\n"
    ".p2align 4\n"
    ".globl VelmoraHtmlEventCallThunk\n"
    "VelmoraHtmlEventCallThunk:\n"
    "    movq %rcx, %rax\n"
    "    movq 8(%rax), %rcx\n"
    "    jmpq *16(%rax)\n");

// Slot 0 of this one-entry table is the slot DispCallFunc calls when given a table offset of 0.
const void* const kCallThunkTable[] = {reinterpret_cast<const void*>(&VelmoraHtmlEventCallThunk)};

// The two words of a member function pointer of this ABI: the function (or
// one more than its table offset when virtual) and the adjustment of `this`.
struct MemberFunctionWords {
    uintptr_t function;
    ptrdiff_t adjustment;
};
// This fails to compile if the handler pointer type is not exactly two words, for which the split
// in CallHandler would be wrong.
static_assert(sizeof(HtmlEventHandler) == sizeof(MemberFunctionWords), "member function pointer layout");

}  // namespace

CControlEventSink::CControlEventSink() noexcept = default;

// The result of Connect is dropped. A sink that failed to connect is still built and can be
// listed, but it is not advised.
CControlEventSink::CControlEventSink(IDispatch* control, CHtmlEventDispatcher* dispatcher, const wchar_t* controlId,
                                     LONG_PTR dialogOffset) noexcept
    : m_controlName(controlId), m_dispatcher(dispatcher), m_dialogOffset(dialogOffset) {
    Connect(control);
}

// Unadvises if a cookie is still held, so a sink released by its list leaves no connection
// pointing at freed memory.
CControlEventSink::~CControlEventSink() { Disconnect(); }

HRESULT CControlEventSink::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    // The sink answers the control's source interface, which the control's connection point may
    // ask for when it is advised.
    if (iid == IID_IUnknown || iid == IID_IDispatch || (m_sourceIid != IID_NULL && iid == m_sourceIid)) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CControlEventSink::AddRef() { return AddSinkReference(m_refs); }

ULONG CControlEventSink::Release() {
    const LONG left = ::InterlockedDecrement(&m_refs);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT CControlEventSink::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return E_NOTIMPL;
}

HRESULT CControlEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CControlEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

// The control is stored before the null check. The steps run in a fixed order: find the source
// interface, load the registered library, take the type info that GetFuncInfo later reads, and
// only then advise. Any failure leaves the sink unadvised.
HRESULT CControlEventSink::Connect(IDispatch* control) {
    m_control = control;
    RETURN_HR_IF(E_INVALIDARG, !control);
    RETURN_IF_FAILED(GetObjectSourceInterface(control, &m_typeLibId, &m_sourceIid, &m_typeLibMajor, &m_typeLibMinor));
    CComPtr<ITypeLib> library;
    // The library has to be registered. If loading fails, the type info stays unset and every
    // later GetFuncInfo fails.
    RETURN_IF_FAILED(::LoadRegTypeLib(m_typeLibId, m_typeLibMajor, m_typeLibMinor, LOCALE_USER_DEFAULT, &library));
    RETURN_IF_FAILED(library->GetTypeInfoOfGuid(m_sourceIid, &m_typeInfo));
    return AdviseConnection(control, m_sourceIid, static_cast<IDispatch*>(this), &m_cookie);
}

HRESULT CControlEventSink::Disconnect() {
    if (m_cookie == 0) return S_FALSE;
    const HRESULT hr = UnadviseConnection(m_control, m_sourceIid, m_cookie);
    m_cookie = 0;
    return hr;
}

HRESULT CControlEventSink::Invoke(DISPID dispid, REFIID, LCID locale, WORD, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO*, UINT*) {
    const DeliveryReference delivering(static_cast<IDispatch*>(this));
    RemapEventDispid(dispid);
    const HtmlEventMapEntry* map = m_dispatcher ? m_dispatcher->GetHtmlEventMap() : nullptr;
    const HtmlEventMapEntry* row = map;
    for (; row && row->kind != ekEnd; ++row)
        if (row->kind == ekControl && row->dispid == dispid && SameText(row->name, m_controlName)) break;
    if (!row || row->kind == ekEnd) return DISP_E_MEMBERNOTFOUND;
    HtmlControlEventFunction function;
    // An event that the type info does not describe, or that has too many parameters, is swallowed
    // with S_OK and the handler is not called.
    if (FAILED(GetFuncInfo(m_sourceIid, dispid, locale, &function))) return S_OK;
    return CallHandler(row->handler, function, params, result);
}

// The type starts as VT_USERDEFINED, so a failed lookup or an unhandled kind such as a record
// leaves it that way. An alias resolves only one level.
HRESULT CControlEventSink::GetUserDefinedType(HREFTYPE type, VARTYPE* vt) {
    RETURN_HR_IF(E_POINTER, !vt);
    *vt = VT_USERDEFINED;
    RETURN_HR_IF(E_FAIL, !m_typeInfo);
    CComPtr<ITypeInfo> info;
    RETURN_IF_FAILED(m_typeInfo->GetRefTypeInfo(type, &info));
    TYPEATTR* attr = nullptr;
    RETURN_IF_FAILED(info->GetTypeAttr(&attr));
    switch (attr->typekind) {
    case TKIND_ENUM: *vt = VT_I4; break;
    case TKIND_ALIAS: *vt = attr->tdescAlias.vt; break;
    case TKIND_DISPATCH: *vt = VT_DISPATCH; break;
    case TKIND_INTERFACE:
    case TKIND_COCLASS: *vt = VT_UNKNOWN; break;
    default: break;
    }
    info->ReleaseTypeAttr(attr);
    return S_OK;
}

HRESULT CControlEventSink::GetFuncInfo(REFIID, DISPID dispid, LCID, HtmlControlEventFunction* function) {
    RETURN_HR_IF(E_POINTER, !function);
    RETURN_HR_IF(E_FAIL, !m_typeInfo);
    TYPEATTR* attr = nullptr;
    RETURN_IF_FAILED(m_typeInfo->GetTypeAttr(&attr));
    const UINT count = attr->cFuncs;
    m_typeInfo->ReleaseTypeAttr(attr);
    // A pointer to T becomes T with VT_BYREF; for example, a pointer to VT_I4 gives VT_I4 |
    // VT_BYREF. Only one level of pointer is unwrapped, and user-defined types are resolved
    // through GetUserDefinedType.
    auto typeOf = [&](const TYPEDESC& desc) -> VARTYPE {
        if (desc.vt == VT_PTR && desc.lptdesc) {
            VARTYPE inner = desc.lptdesc->vt;
            if (inner == VT_USERDEFINED) GetUserDefinedType(desc.lptdesc->hreftype, &inner);
            return static_cast<VARTYPE>(inner | VT_BYREF);
        }
        VARTYPE vt = desc.vt;
        if (vt == VT_USERDEFINED) GetUserDefinedType(desc.hreftype, &vt);
        return vt;
    };
    for (UINT i = 0; i < count; ++i) {
        FUNCDESC* desc = nullptr;
        if (FAILED(m_typeInfo->GetFuncDesc(i, &desc))) continue;
        // Functions are searched linearly by member id, and each description that is fetched is
        // also released.
        if (desc->memid != dispid) {
            m_typeInfo->ReleaseFuncDesc(desc);
            continue;
        }
        HRESULT hr = S_OK;
        // A function with more parameters than the fixed arrays hold is refused rather than
        // written past their end.
        if (desc->cParams > HtmlControlEventFunction::kMaxParams) {
            hr = E_FAIL;
        } else {
            function->callConv = desc->callconv;
            function->resultType = typeOf(desc->elemdescFunc.tdesc);
            function->paramCount = desc->cParams;
            for (int p = 0; p < desc->cParams; ++p) function->paramTypes[p] = typeOf(desc->lprgelemdescParam[p].tdesc);
        }
        m_typeInfo->ReleaseFuncDesc(desc);
        return hr;
    }
    return E_FAIL;
}

HRESULT CControlEventSink::CallHandler(HtmlEventHandler handler, const HtmlControlEventFunction& function,
                                       DISPPARAMS* params, VARIANT* result) {
    const int count = function.paramCount;
    RETURN_HR_IF(E_INVALIDARG, count < 0 || count > HtmlControlEventFunction::kMaxParams);
    RETURN_HR_IF(E_INVALIDARG, !m_dispatcher || !handler);
    const UINT given = params ? params->cArgs : 0;
    // Fewer arguments than the declared parameters: the handler is not called.
    RETURN_HR_IF(DISP_E_BADPARAMCOUNT, given < static_cast<UINT>(count));

    // The arguments as the handler declares them (the event's arguments are
    // stored last first); by-value arguments of another type are converted.
    VARIANTARG converted[HtmlControlEventFunction::kMaxParams];
    VARIANTARG* arguments[HtmlControlEventFunction::kMaxParams] = {};
    VARTYPE types[HtmlControlEventFunction::kMaxParams] = {};
    // Only the first count entries are initialised, and ClearConverted clears exactly those on
    // every return below.
    for (int i = 0; i < count; ++i) ::VariantInit(&converted[i]);
    struct ClearConverted {
        VARIANTARG* values;
        int count;
        ~ClearConverted() {
            for (int i = 0; i < count; ++i) ::VariantClear(&values[i]);
        }
    } clearConverted{converted, count};
    for (int i = 0; i < count; ++i) {
        // The arguments are stored last first. With 3 given and 3 declared, i = 0 reads rgvarg[2].
        // With 4 given and 2 declared, i = 0 and 1 read rgvarg[3] and rgvarg[2], and the two
        // trailing arguments are ignored.
        VARIANTARG* argument = &params->rgvarg[static_cast<int>(given) - 1 - i];
        VARTYPE type = function.paramTypes[i];
        if (type == VT_VARIANT) {
            // Passed as the VARIANT itself.
        } else if (argument->vt != type) {
            // A by-reference argument of another type cannot be converted in place, so the call is
            // refused.
            if (type & VT_BYREF) return DISP_E_TYPEMISMATCH;
            RETURN_IF_FAILED(::VariantChangeType(&converted[i], argument, 0, type));
            argument = &converted[i];
        }
        arguments[i] = argument;
        types[i] = type;
    }

    MemberFunctionWords words;
    std::memcpy(&words, &handler, sizeof(words));
    // The adjustment moves the dispatcher pointer to the base that the handler was declared in.
    void* self = reinterpret_cast<char*>(m_dispatcher) + words.adjustment;
    // An odd function word is a virtual slot. For example, a word of 17 reads the pointer at byte
    // 16 of the object's table, which is the third slot on a 64-bit build.
    void* target = (words.function & 1)
                       ? *reinterpret_cast<void**>(*reinterpret_cast<char**>(self) + (words.function - 1))
                       : reinterpret_cast<void*>(words.function);
    CallThunk thunk = {kCallThunkTable, self, target};

    // The call needs somewhere to put its return value, so a local variant takes it when the
    // caller passed no result.
    CComVariant temporary;
    VARIANT* answer = result ? result : &temporary;
    // With a table offset of 0, DispCallFunc calls the trampoline with the thunk as `this`, and
    // the trampoline hands the arguments to the handler unchanged.
    return ::DispCallFunc(&thunk, 0, function.callConv, function.resultType, static_cast<UINT>(count),
                          count ? types : nullptr, count ? arguments : nullptr, answer);
}

// ---------------------------------------------------------------------------
// Connecting a document.

CComPtr<IUnknown> ElementEventSource(IUnknown* element) noexcept {
    // The pointer is used only as a comparison key, so two wraps of one element give the same key.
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
    // A null element throws the class library's invalid-argument exception instead of returning.
    if (!element) AfxThrowInvalidArgException();
    CComPtr<IUnknown> source = ElementEventSource(element);
    if (!source) return FALSE;
    for (const CElementEventSink* sink : sinks)
        if (sink->EventSource() == source.p) return TRUE;
    return FALSE;
}

BOOL IsControlInSinkList(const CControlEventSinkList& sinks, const wchar_t* controlId) {
    // A null id is an error only against a non-empty list; an empty list simply answers FALSE.
    if (!controlId) {
        if (!sinks.IsEmpty()) AfxThrowInvalidArgException();
        return FALSE;
    }
    for (const CControlEventSink* sink : sinks)
        if (SameText(sink->m_controlName, controlId)) return TRUE;
    return FALSE;
}

namespace {

// A new sink, or null when there is no memory (an exception of the class
// library on the way counts as no memory).
template <class TSink, class... TArgs>
TSink* NewSink(TArgs&&... args) noexcept {
    try {
        // The nothrow new gives null when memory runs out, and an exception thrown by the sink's
        // constructor is caught and also gives null.
        return new (std::nothrow) TSink(std::forward<TArgs>(args)...);
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
    return nullptr;
}

// Lets go of a sink that no list took: unadvised (when it was advised),
// abandoned and released, as a list lets its sinks go.
template <class TSink>
void LetSinkGo(TSink* sink) noexcept {
    // The sink is unadvised before the final release, because Release may delete it.
    sink->Disconnect();
    sink->Abandon();
    sink->Release();
}

// The event sources that sinks of `sinks` listen to: a page's elements are
// checked against it one by one, and a walk of the list for each would make
// connecting a page grow with the square of its element count.
using SinkedSources = std::unordered_set<IUnknown*>;

HRESULT CollectSinkedSources(const CElementEventSinkList& sinks, SinkedSources& sources) noexcept {
    try {
        // reserve and insert can throw bad_alloc, which becomes E_OUTOFMEMORY.
        sources.reserve(sinks.GetCount());
        for (const CElementEventSink* sink : sinks)
            if (sink->EventSource()) sources.insert(sink->EventSource());
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Advises `sink` on `element` under IID_IDispatch, else under the element's
// first connection interface (which the sink then also answers).
HRESULT AdviseOnEveryElement(CElementEventSink* sink, IUnknown* element) {
    // The interface is recorded before advising, because the sink's QueryInterface answers the
    // recorded interface and the connection point may ask for it while advising.
    sink->m_connectionIid = IID_IDispatch;
    if (SUCCEEDED(sink->Advise(element, IID_IDispatch))) return S_OK;
    // The record is reset so the sink answers no stale interface while the connection points are
    // examined.
    sink->m_connectionIid = IID_NULL;
    CComPtr<IConnectionPointContainer> container;
    RETURN_IF_FAILED(element->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)));
    RETURN_HR_IF(E_NOINTERFACE, !container);
    CComPtr<IEnumConnectionPoints> points;
    RETURN_IF_FAILED(container->EnumConnectionPoints(&points));
    RETURN_HR_IF(E_NOINTERFACE, !points);
    CComPtr<IConnectionPoint> first;
    ULONG fetched = 0;
    // Only the element's first connection point is tried.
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
    // Without a map there is nothing to connect, and neither pass runs.
    if (!map) return S_OK;
    const CHtmlElementAccess access(dispatcher);
    HRESULT hr = S_OK;

    for (const HtmlEventMapEntry* row = map; row->kind != ekEnd; ++row) {
        // A row without a name names no element or control.
        if (!row->name) continue;
        if (row->kind == ekElement) {
            CComPtr<IDispatch> element;
            // A failed lookup only skips the row, because hr is overwritten by later steps.
            hr = access.FindElement(row->name, &element);
            // Elements that already have a sink are skipped, so calling this again does not advise
            // them twice.
            if (!element || IsElementInSinkList(lists.elementSinks, element)) continue;
            CElementEventSink* sink = NewSink<CElementEventSink>(dispatcher, element.p);
            RETURN_IF_NULL_ALLOC(sink);
            hr = sink->Advise(element, IID_IDispatch);
            if (SUCCEEDED(hr)) hr = lists.elementSinks.Add(sink);
            // Any failure drops the new sink. Only running out of memory stops the pass, and other
            // failures skip the row.
            if (FAILED(hr)) {
                LetSinkGo(sink);
                RETURN_HR_IF(hr, hr == E_OUTOFMEMORY);
            }
        } else if (row->kind == ekControl) {
            if (IsControlInSinkList(lists.controlSinks, row->name)) continue;
            CComPtr<IHTMLObjectElement> object;
            hr = access.QueryElementInterface(row->name, IID_IHTMLObjectElement, reinterpret_cast<void**>(&object));
            // A name that is not an object element, or whose object cannot be read, is skipped.
            if (!object) continue;
            CComPtr<IDispatch> control;
            hr = object->get_object(&control);
            if (!control) continue;
            CControlEventSink* sink = NewSink<CControlEventSink>(control.p, dispatcher, row->name, dialogOffset);
            RETURN_IF_NULL_ALLOC(sink);
            // The control sink is listed even when its Connect failed inside the constructor.
            hr = lists.controlSinks.Add(sink);
            if (FAILED(hr)) {
                LetSinkGo(sink);
                return hr;
            }
        }
    }

    CComPtr<IHTMLDocument2> document;
    // Without a document the map-row sinks are kept, and the all-elements pass is skipped with
    // S_OK.
    if (FAILED(dispatcher->GetHtmlDocument(&document)) || !document) return S_OK;
    CComPtr<IHTMLElementCollection> all;
    if (FAILED(document->get_all(&all)) || !all) return S_OK;
    LONG length = 0;
    RETURN_IF_FAILED(all->get_length(&length));
    SinkedSources sinked;
    // The sinks already listed are collected into a set once, so each element is checked in
    // constant time.
    RETURN_IF_FAILED(CollectSinkedSources(lists.allElementSinks, sinked));
    for (LONG i = 0; i < length; ++i) {
        CComVariant position(static_cast<long>(i));
        CComPtr<IDispatch> item;
        hr = all->item(position, position, &item);
        if (!item) continue;
        CComPtr<IUnknown> element;
        CComPtr<IHTMLElement> wrapped;
        // The wrapped adapter is preferred when wrapping succeeds. The key below comes from
        // ElementEventSource, so a fresh adapter still matches an earlier sink of the same
        // element.
        if (SUCCEEDED(WrapElement(item, &wrapped)) && wrapped) element = wrapped;
        else element = item;
        const CComPtr<IUnknown> source = ElementEventSource(element);
        if (source && sinked.count(source.p)) continue;
        CElementEventSink* sink = NewSink<CElementEventSink>(dispatcher, element.p);
        RETURN_IF_NULL_ALLOC(sink);
        hr = AdviseOnEveryElement(sink, element);
        if (FAILED(hr)) {
            LetSinkGo(sink);
            // An element that cannot be advised under any interface is skipped, and the pass goes
            // on.
            continue;
        }
        hr = lists.allElementSinks.Add(sink);
        if (FAILED(hr)) {
            LetSinkGo(sink);
            return hr;
        }
        // The sink is the list's now, whatever happens below.
        try {
            // Adding the source stops a second entry of the same element in the collection from
            // getting another sink.
            if (sink->EventSource()) sinked.insert(sink->EventSource());
        } catch (...) {
            return E_OUTOFMEMORY;
        }
    }
    return hr;
}

// Each list's DisconnectAll is called in turn, over the same three lists that
// ConnectHtmlElementEvents filled.
void DisconnectHtmlElementEvents(const HtmlEventSinkLists& lists) noexcept {
    lists.elementSinks.DisconnectAll();
    lists.controlSinks.DisconnectAll();
    lists.allElementSinks.DisconnectAll();
}
