// Adapters of the HTML view control's element: the element adapter
// (IHTMLElement) and its partner, the element-2 adapter (IHTMLElement2).
#pragma once

#include "domadapters/DomAdapter.h"

class CElement2Adapter;

// The element-2 adapter's inner object: the control element's second
// interface where the control has it, else the element adapter itself.
typedef std::conditional_t<TargetPlatform::kControlHasDocument3AndElement2, IHtmlViewElement2, IDispatch>
    Element2InnerInterface;

class CElementAdapter
    : public CPairedDomAdapter<CElementAdapter, IHTMLElement, CHtmlElementStubs, IHtmlViewElement, IHTMLElement2,
                               CElement2Adapter> {
public:
    BEGIN_COM_MAP(CElementAdapter)
        COM_INTERFACE_ENTRY(IDispatchEx)
        COM_INTERFACE_ENTRY2(IDispatch, IHTMLElement)
        COM_INTERFACE_ENTRY(IHTMLElement)
        COM_INTERFACE_ENTRY_PARTNER(IID_IHTMLElement2, m_partner)
        COM_INTERFACE_ENTRY_BLIND_MEMBER(m_inner)
    END_COM_MAP()

    // IHTMLElement. Properties the control cannot read or write give
    // E_NOTIMPL; parent, children and outer markup are asked anew at every
    // call and wrapped in new adapters.
    STDMETHOD(put_className)(BSTR name) override;
    STDMETHOD(get_className)(BSTR* name) override;
    STDMETHOD(get_id)(BSTR* id) override;
    // The control's tag name; without one, the name at the start of the
    // outer markup (its case kept).
    STDMETHOD(get_tagName)(BSTR* name) override;
    // The root answers S_FALSE and leaves *parent as it was.
    STDMETHOD(get_parentElement)(IHTMLElement** parent) override;
    STDMETHOD(put_innerHTML)(BSTR markup) override;
    STDMETHOD(get_innerHTML)(BSTR* markup) override;
    STDMETHOD(put_innerText)(BSTR text) override;
    STDMETHOD(get_innerText)(BSTR* text) override;
    // Rebuilt from the parent's inner markup around the first occurrence of
    // the own inner markup, so of two siblings with equal content both
    // report the first. Where no closing tag follows (or the own markup does
    // not occur) *markup is left as it was and the result is success.
    STDMETHOD(get_outerHTML)(BSTR* markup) override;
    STDMETHOD(get_children)(IDispatch** children) override;

    // Reads a named property of the control's element into `value` (empty).
    HRESULT GetInnerProperty(const wchar_t* name, VARIANT* value) noexcept;
};

class CElement2Adapter
    : public CPairedDomAdapter<CElement2Adapter, IHTMLElement2, CHtmlElement2Stubs, Element2InnerInterface,
                               IHTMLElement, CElementAdapter> {
public:
    BEGIN_COM_MAP(CElement2Adapter)
        COM_INTERFACE_ENTRY(IDispatchEx)
        COM_INTERFACE_ENTRY2(IDispatch, IHTMLElement2)
        COM_INTERFACE_ENTRY(IHTMLElement2)
        COM_INTERFACE_ENTRY_PARTNER(IID_IHTMLElement, m_partner)
        COM_INTERFACE_ENTRY_BLIND_MEMBER(m_inner)
    END_COM_MAP()
};
