// Element events of the HTML dialog: the event map rows, the dispatcher
// through which sinks reach their dialog, the sink put on each element of a
// page and the sink of an embedded control.
//
// Ownership: the dispatcher keeps no reference count (AddRef and Release
// answer 1); it lives as long as its dialog. The sinks are counted: the one
// who made a sink holds its first reference (a sink list, once the sink is
// in it), the control holds one for each connection and for each delivery,
// and a sink holds one on itself while it delivers. A list lets a sink go by
// unadvising it, cutting it loose from the dialog and releasing its
// reference, so a sink let go from inside its own delivery (a hook that
// destroys the dialog's window) lives on until that delivery has returned,
// and reaches the dialog no more.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <ocidl.h>
#include <mshtml.h>

#include <atlbase.h>

#include "bridges/ComBoundary.h"

#include <cstddef>
#include <vector>

class CHtmlEventDispatcher;

// Rewrites an event number of the HTML view control into the desktop
// numbering, in place (clicks become DISPID_CLICK, the control's focus and
// blur numbers the desktop element focus and blur events).
void RemapEventDispid(DISPID& dispid) noexcept;

// The desktop element focus and blur event numbers.
constexpr DISPID kDispidElementFocus = static_cast<DISPID>(0x80010001u);
constexpr DISPID kDispidElementBlur = static_cast<DISPID>(0x80010000u);

enum HtmlEventMapEntryKind : LONG {
    ekById = 0,     // event at the dispatcher whose source element has the row's id
    ekByClass = 1,  // ... whose source element has the row's class name
    ekByTag = 2,    // ... whose source element has the row's tag name (any case)
    ekElement = 3,  // a sink on the element with the row's id
    ekControl = 4,  // a sink on the embedded control of the object element with the row's id
    ekEnd = 5,      // end of the map
};
static_assert(sizeof(HtmlEventMapEntryKind) == 4, "the row kind is a 32-bit value");

// A handler of a row. The member pointer is that of a dialog class cast to
// the dispatcher, so it carries the adjustment from the dispatcher to the
// dialog object it runs on. Rows of kinds ekById to ekElement take the
// event's source element (borrowed, may be null); ekControl rows keep a
// handler of the signature the control's type library declares, cast to this
// type by HtmlControlEventHandler.
typedef HRESULT (CHtmlEventDispatcher::*HtmlEventHandler)(IHTMLElement* source);

struct HtmlEventMapEntry {
    HtmlEventMapEntryKind kind;
    DISPID dispid;
    const wchar_t* name;  // id, class name or tag name; may be null
    HtmlEventHandler handler;
};

// An ekControl handler of any signature as a row's handler.
template <class TDialog, class TResult, class... TArgs>
HtmlEventHandler HtmlControlEventHandler(TResult (TDialog::*function)(TArgs...)) {
    // The row only carries the pointer; the control sink calls it with the
    // signature of the type library, never as this type.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wcast-function-type"
    return static_cast<HtmlEventHandler>(reinterpret_cast<HRESULT (TDialog::*)(IHTMLElement*)>(function));
#pragma GCC diagnostic pop
}

// Event map of a dialog class. In the class body:
//     DECLARE_HTML_EVENT_MAP()
// and in its source file:
//     BEGIN_HTML_EVENT_MAP(CMyDialog)
//         HTML_EVENT_ELEMENT(DISPID_CLICK, L"ok", &CMyDialog::OnOk)
//     END_HTML_EVENT_MAP()
#define DECLARE_HTML_EVENT_MAP()                                    \
public:                                                             \
    const HtmlEventMapEntry* GetHtmlEventMap() override;            \
    static const HtmlEventMapEntry s_htmlEventMap[];

#define BEGIN_HTML_EVENT_MAP(cls)                                   \
    const HtmlEventMapEntry* cls::GetHtmlEventMap() { return s_htmlEventMap; } \
    const HtmlEventMapEntry cls::s_htmlEventMap[] = {
#define HTML_EVENT_BY_ID(dispid, id, fn) {ekById, (dispid), (id), static_cast<HtmlEventHandler>(fn)},
#define HTML_EVENT_BY_CLASS(dispid, name, fn) {ekByClass, (dispid), (name), static_cast<HtmlEventHandler>(fn)},
#define HTML_EVENT_BY_TAG(dispid, name, fn) {ekByTag, (dispid), (name), static_cast<HtmlEventHandler>(fn)},
#define HTML_EVENT_ELEMENT(dispid, id, fn) {ekElement, (dispid), (id), static_cast<HtmlEventHandler>(fn)},
#define HTML_EVENT_CONTROL(dispid, id, fn) {ekControl, (dispid), (id), HtmlControlEventHandler(fn)},
#define END_HTML_EVENT_MAP() {ekEnd, 0, nullptr, nullptr}};

// The IDispatch-shaped part of every HTML dialog through which sinks reach
// it. It keeps no count and lives as long as its dialog; the dialog deletes
// itself through its own base, never through this one.
class CHtmlEventDispatcher : public IDispatch {
public:
    // IUnknown and IDispatch give the dispatcher itself (no count).
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo** info) override;
    STDMETHOD(GetIDsOfNames)(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    // The dispatcher's own event path: the hook, then the map's ekById,
    // ekByClass and ekByTag rows.
    STDMETHOD(Invoke)(DISPID dispid, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excepInfo, UINT* argError) override;

    // The class's event map (first row), or null when the class has none.
    virtual const HtmlEventMapEntry* GetHtmlEventMap();
    // The hook every element event reaches; TRUE claims the event. The base
    // version touches nothing and answers FALSE.
    virtual BOOL HandleDocumentEvent(HRESULT* eventResult, DISPID dispid, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* excepInfo, UINT* argError);
    // The dialog's current document with a reference for the caller; the
    // base has none (E_NOINTERFACE, *document null; E_POINTER without out).
    virtual HRESULT GetHtmlDocument(IHTMLDocument2** document);

    // Advises the dispatcher itself on `source` under `iid` (cookie out).
    HRESULT ConnectSink(IUnknown* source, REFIID iid, DWORD* cookie);
    // Unadvises a connection made under `iid` with `cookie`.
    HRESULT DisconnectSink(IUnknown* source, REFIID iid, DWORD cookie);

protected:
    CHtmlEventDispatcher() = default;
    ~CHtmlEventDispatcher() = default;
    CHtmlEventDispatcher(const CHtmlEventDispatcher&) = delete;
    CHtmlEventDispatcher& operator=(const CHtmlEventDispatcher&) = delete;
};

// The row of `map` that answers `dispid` at the dispatcher, by the current
// event's source element (id, class or tag), or -1. *source receives that
// element with a reference when a row matched, else null. A null `source`
// gives E_POINTER (as a negative index).
LONG FindEventMapEntry(CHtmlEventDispatcher* dispatcher, const HtmlEventMapEntry* map, DISPID dispid,
                       IHTMLElement** source);

// The standard connection-point steps: the container of `source`, its point
// for `iid`, Advise (cookie out) or Unadvise. A null source: E_INVALIDARG.
HRESULT AdviseConnection(IUnknown* source, REFIID iid, IUnknown* sink, DWORD* cookie);
HRESULT UnadviseConnection(IUnknown* source, REFIID iid, DWORD cookie);

// The sink on one element of the page. Made with new by the dialog (its
// first reference), handed to a list that unadvises and releases it. Only
// sinks whose m_connectionIid is set (those put on every element) call the
// dialog's hook.
class CElementEventSink : public IDispatch {
public:
    // Holds the element's IUnknown (counted). Never throws.
    CElementEventSink(CHtmlEventDispatcher* dispatcher, IUnknown* element) noexcept;
    // Releases the element; does not disconnect.
    virtual ~CElementEventSink();
    CElementEventSink(const CElementEventSink&) = delete;
    CElementEventSink& operator=(const CElementEventSink&) = delete;

    // The interfaces it answers come with a reference.
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    // Counted; the last Release deletes the sink (one made on the stack or
    // as a member keeps its first reference for good).
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo** info) override;
    STDMETHOD(GetIDsOfNames)(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    STDMETHOD(Invoke)(DISPID dispid, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excepInfo, UINT* argError) override;

    // Advises the sink on `source` under `iid` (the cookie is kept).
    HRESULT Advise(IUnknown* source, REFIID iid);
    // Unadvises from `source` under HTMLElementEvents.
    HRESULT Unadvise(IUnknown* source);
    // Unadvises from the element under the interface it was advised with
    // (IID_IDispatch for map sinks, m_connectionIid otherwise); the cookie
    // becomes 0. Nothing to do when it is 0.
    HRESULT Disconnect();
    // Forgets the dialog: a delivery under way (or any later one) reaches it
    // no more.
    void Abandon() noexcept { m_dispatcher = nullptr; }
    // The object that raises the element's events: the control's own element
    // behind an adapter, so that two adapters of one element are one source.
    IUnknown* EventSource() const noexcept { return m_source; }

    CHtmlEventDispatcher* m_dispatcher;  // not counted; null once abandoned
    CComPtr<IUnknown> m_element;
    DWORD m_cookie = 0;
    IID m_connectionIid = IID_NULL;

private:
    CComPtr<IUnknown> m_source;
    LONG m_refs = 1;
};

// Calling details of one event function of a control's source interface.
struct HtmlControlEventFunction {
    static constexpr int kMaxParams = 8;
    CALLCONV callConv = CC_STDCALL;
    VARTYPE resultType = VT_EMPTY;
    int paramCount = 0;
    VARTYPE paramTypes[kMaxParams] = {};
};

// The sink on an embedded control, for the ekControl rows of a map. Made
// with new by the dialog (its first reference), handed to a list that
// unadvises and releases it; its destructor disconnects.
class CControlEventSink : public IDispatch {
public:
    CControlEventSink() noexcept;
    // Connects itself to `control` (the result of that is not kept: a sink
    // that could not connect keeps cookie 0 and receives nothing).
    CControlEventSink(IDispatch* control, CHtmlEventDispatcher* dispatcher, const wchar_t* controlId,
                      LONG_PTR dialogOffset) noexcept;
    virtual ~CControlEventSink();
    CControlEventSink(const CControlEventSink&) = delete;
    CControlEventSink& operator=(const CControlEventSink&) = delete;

    // Counted as the element sink is.
    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT index, LCID locale, ITypeInfo** info) override;
    STDMETHOD(GetIDsOfNames)(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override;
    STDMETHOD(Invoke)(DISPID dispid, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excepInfo, UINT* argError) override;

    // Takes the control, finds its type library and default source
    // interface, and advises the sink under that interface.
    HRESULT Connect(IDispatch* control);
    // Unadvises (through the dispatcher) when connected; cookie becomes 0.
    HRESULT Disconnect();
    // Forgets the dialog, as the element sink's.
    void Abandon() noexcept { m_dispatcher = nullptr; }
    HRESULT GetFuncInfo(REFIID sourceIid, DISPID dispid, LCID locale, HtmlControlEventFunction* function);
    HRESULT CallHandler(HtmlEventHandler handler, const HtmlControlEventFunction& function, DISPPARAMS* params,
                        VARIANT* result);
    // The variant type behind a type reference of the source interface.
    HRESULT GetUserDefinedType(HREFTYPE type, VARTYPE* vt);

    const wchar_t* m_controlName = nullptr;  // borrowed from the static map
    DWORD m_cookie = 0;
    CComPtr<IDispatch> m_control;
    IID m_sourceIid = IID_NULL;
    GUID m_typeLibId = GUID_NULL;
    WORD m_typeLibMajor = 0;
    WORD m_typeLibMinor = 0;
    CComPtr<ITypeInfo> m_typeInfo;
    CHtmlEventDispatcher* m_dispatcher = nullptr;  // not counted; null once abandoned
    LONG_PTR m_dialogOffset = 0;

private:
    LONG m_refs = 1;
};

// A list of sinks of one kind that holds a reference on each. DisconnectAll
// (also run by the destructor) unadvises every sink before letting it go, so
// a dialog that goes away with sinks still listed leaves none advised on the
// control.
template <class TSink>
class CHtmlEventSinkList {
public:
    CHtmlEventSinkList() = default;
    ~CHtmlEventSinkList() { DisconnectAll(); }
    CHtmlEventSinkList(const CHtmlEventSinkList&) = delete;
    CHtmlEventSinkList& operator=(const CHtmlEventSinkList&) = delete;

    // Takes over the caller's reference on `sink`; on failure (no memory) the
    // reference is still the caller's.
    HRESULT Add(TSink* sink) noexcept {
        return ComBoundaryAs(E_OUTOFMEMORY, [&] { m_sinks.push_back(sink); });
    }
    // Unadvises, abandons and releases every sink; the list is empty
    // afterwards, also when letting a sink go leads back here. A sink that
    // is delivering an event goes when its delivery has returned.
    void DisconnectAll() noexcept {
        std::vector<TSink*> sinks;
        sinks.swap(m_sinks);
        for (TSink* sink : sinks) {
            sink->Disconnect();
            sink->Abandon();
            sink->Release();
        }
    }
    bool IsEmpty() const noexcept { return m_sinks.empty(); }
    size_t GetCount() const noexcept { return m_sinks.size(); }
    TSink* operator[](size_t index) const noexcept { return m_sinks[index]; }
    typename std::vector<TSink*>::const_iterator begin() const noexcept { return m_sinks.begin(); }
    typename std::vector<TSink*>::const_iterator end() const noexcept { return m_sinks.end(); }

private:
    std::vector<TSink*> m_sinks;
};

typedef CHtmlEventSinkList<CElementEventSink> CElementEventSinkList;
typedef CHtmlEventSinkList<CControlEventSink> CControlEventSinkList;

// The identity under which an element's sink is recognised: the object that
// raises its events (the control's element behind an adapter, whose
// connection-point container every adapter of that element hands out), else
// the element's own IUnknown. Null when the element answers neither.
CComPtr<IUnknown> ElementEventSource(IUnknown* element) noexcept;

// TRUE when a sink of `sinks` listens to the same element as `element`. A
// null element throws CInvalidArgException*.
BOOL IsElementInSinkList(const CElementEventSinkList& sinks, IUnknown* element);
// TRUE when a control sink of `sinks` serves `controlId` (case-sensitive). A
// null id while the list holds sinks throws CInvalidArgException*.
BOOL IsControlInSinkList(const CControlEventSinkList& sinks, const wchar_t* controlId);

// The sink lists of one dialog's current document.
struct HtmlEventSinkLists {
    CControlEventSinkList& controlSinks;
    CElementEventSinkList& elementSinks;
    CElementEventSinkList& allElementSinks;
};

// Puts sinks on the elements and controls of the dispatcher's event map and
// on every element of its current document. An element that already has a
// sink (an earlier pass over the same document) gets no second one. Returns
// the result of the last step; E_OUTOFMEMORY stops at once.
HRESULT ConnectHtmlElementEvents(CHtmlEventDispatcher* dispatcher, LONG_PTR dialogOffset,
                                 const HtmlEventSinkLists& lists);
// Unadvises and deletes every sink of the three lists, whatever the event
// map answers.
void DisconnectHtmlElementEvents(const HtmlEventSinkLists& lists) noexcept;
