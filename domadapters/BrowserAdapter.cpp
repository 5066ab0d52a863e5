#include "domadapters/BrowserAdapter.h"

#include "domadapters/WrapFunctions.h"

HRESULT CBrowserAdapter::SetInner(IUnknown* source) noexcept {
    HRESULT hr = TakeInner(source, m_inner);
    if (FAILED(hr)) return hr;
    return OnSetInner(source);
}

HRESULT CBrowserAdapter::OnSetInner(IUnknown*) noexcept {
    CComPtr<IOleWindow> window;
    HRESULT hr = m_inner->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window));
    if (FAILED(hr)) return hr;
    return window->GetWindow(&m_viewWindow);
}

HRESULT CBrowserAdapter::SetObjectRects(LPCRECT position, LPCRECT clip) noexcept {
    CComPtr<IOleInPlaceObject> inPlace;
    HRESULT hr = m_inner->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace));
    if (FAILED(hr)) return hr;
    return inPlace->SetObjectRects(position, clip);
}

HRESULT WINAPI CBrowserAdapter::QueryQuickActivate(void* object, REFIID, void** ppv, DWORD_PTR) noexcept {
    auto* self = static_cast<CBrowserAdapter*>(object);
    CComPtr<IQuickActivate> inner;
    if (self->m_inner) self->m_inner->QueryInterface(IID_IQuickActivate, reinterpret_cast<void**>(&inner));
    if (!inner) return E_NOINTERFACE;
    IQuickActivate* own = self;
    own->AddRef();
    *ppv = own;
    return S_OK;
}

HRESULT WrapBrowser(IUnknown* object, IWebBrowser2** out) noexcept {
    return CreateDomAdapter<CBrowserAdapter>(object, out);
}
