// The adapter of the HTML view control's window (IHTMLWindow2), its private
// event slot, and the event object made current through that slot.
#pragma once

#include "domadapters/DomAdapter.h"

// The window adapter's private interface: makes an event object current
// around each element event, so that the window's `event` reports it.
struct IWindowEventSlot : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetCurrentEvent(IHTMLElement* element) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearCurrentEvent() = 0;
};
__CRT_UUID_DECL(IWindowEventSlot, 0xB2D5546B, 0xAB0A, 0x49BF, 0x85, 0x9C, 0x5E, 0xF3, 0xAF, 0x79, 0x40, 0xD0)

class CWindowAdapter : public CDomAdapter<IHTMLWindow2, CHtmlWindow2Stubs>,
                       public IWindowEventSlot,
                       public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(CWindowAdapter)
        COM_INTERFACE_ENTRY(IDispatchEx)
        COM_INTERFACE_ENTRY2(IDispatch, IHTMLWindow2)
        COM_INTERFACE_ENTRY(IHTMLWindow2)
        COM_INTERFACE_ENTRY(IWindowEventSlot)
        COM_INTERFACE_ENTRY_BLIND_MEMBER(m_inner)
    END_COM_MAP()

    // IHTMLWindow2
    // The number of frames: the item list's when it holds anything, else the
    // control's.
    STDMETHOD(get_length)(LONG* count) override;
    // The control's timer. The expression reaches the control as the
    // caller's own string (no copy): it must stay valid for the call.
    STDMETHOD(setTimeout)(BSTR expression, LONG delay, VARIANT* language, LONG* timerId) override;
    STDMETHOD(clearTimeout)(LONG timerId) override;
    // The current event object, or S_FALSE with *event null between events.
    STDMETHOD(get_event)(IHTMLEventObj** event) override;
    // Runs `code` once as a function of the page's script engine with the
    // window as `this`; *result stays empty and `language` is not read.
    STDMETHOD(execScript)(BSTR code, BSTR language, VARIANT* result) override;

    // IWindowEventSlot. While an event object is current it holds the window
    // and the window holds it: every SetCurrentEvent must be matched by a
    // ClearCurrentEvent, or neither is ever released. An event raised inside
    // another keeps the outer event's object (and its source element), and
    // the inner ClearCurrentEvent empties the slot for the rest of the outer
    // handler.
    STDMETHOD(SetCurrentEvent)(IHTMLElement* element) override;
    STDMETHOD(ClearCurrentEvent)() override;

    HRESULT SetInner(IUnknown* source) noexcept override { return TakeInner(source, m_inner); }
    // Appends to the item list (a null object: E_INVALIDARG).
    virtual HRESULT AddItem(IDispatch* item) noexcept { return m_items.Add(item); }

protected:
    IUnknown* InnerObject() const noexcept override { return m_inner; }

    CComPtr<IHTMLEventObj> m_currentEvent;
    CComPtr<IHtmlViewWindow> m_inner;
    CAdapterItemList m_items;
};

// The event object: IHTMLEventObj over the element an event happened on. Its
// IDispatch is served from the program's own type library.
class CEventObjAdapter : public IDispatchImpl<CHtmlEventObjStubs, &IID_IHTMLEventObj>,
                         public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(CEventObjAdapter)
        COM_INTERFACE_ENTRY2(IDispatch, IHTMLEventObj)
        COM_INTERFACE_ENTRY(IHTMLEventObj)
    END_COM_MAP()

    // Class operations.
    // The source element's IDispatchEx or IDispatch (a new reference, or null).
    virtual CComPtr<IDispatchEx> GetInnerDispatchEx() noexcept;
    virtual CComPtr<IDispatch> GetInnerDispatch() noexcept;
    // The source element becomes the source's IHTMLElement (E_NOINTERFACE
    // without one).
    virtual HRESULT SetInner(IUnknown* source) noexcept;
    // Takes the owner window and samples the mouse buttons and pointer
    // position (idle members: the operations that would report them are
    // not provided).
    virtual HRESULT InitEvent(IHTMLWindow2* window) noexcept;
    // Wraps the source as the source element when none is held yet.
    virtual HRESULT OnSetInner(IUnknown* source) noexcept;
    virtual ~CEventObjAdapter() = default;

    // IHTMLEventObj: the element the event happened on (a new reference, or
    // null); every other operation answers E_NOTIMPL.
    STDMETHOD(get_srcElement)(IHTMLElement** element) override;

protected:
    DWORD m_buttons = 0;         // idle: sampled by InitEvent
    POINT m_position = {0, 0};   // idle: sampled by InitEvent
    CComPtr<IHTMLWindow2> m_ownerWindow;
    CComPtr<IHTMLElement> m_sourceElement;
};
