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
