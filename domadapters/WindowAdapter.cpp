#include "domadapters/WindowAdapter.h"

#include "domadapters/WrapFunctions.h"

CComPtr<IDispatchEx> CEventObjAdapter::GetInnerDispatchEx() noexcept {
    CComPtr<IDispatchEx> answer;
    if (m_sourceElement) m_sourceElement->QueryInterface(__uuidof(IDispatchEx), reinterpret_cast<void**>(&answer));
    return answer;
}

CComPtr<IDispatch> CEventObjAdapter::GetInnerDispatch() noexcept {
    CComPtr<IDispatch> answer;
    if (m_sourceElement) m_sourceElement->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&answer));
    return answer;
}

HRESULT CEventObjAdapter::SetInner(IUnknown* source) noexcept {
    source->QueryInterface(IID_IHTMLElement, reinterpret_cast<void**>(&m_sourceElement));
    if (!m_sourceElement) return E_NOINTERFACE;
    return OnSetInner(source);
}

HRESULT CEventObjAdapter::OnSetInner(IUnknown* source) noexcept {
    if (m_sourceElement) return S_OK;
    return WrapElement(source, &m_sourceElement);
}

HRESULT WrapWindow(IUnknown* object, IHTMLWindow2** out) noexcept {
    return CreateDomAdapter<CWindowAdapter>(object, out);
}

HRESULT WrapEventObject(IUnknown* object, IHTMLEventObj** out) noexcept {
    return CreateDomAdapter<CEventObjAdapter>(object, out);
}
