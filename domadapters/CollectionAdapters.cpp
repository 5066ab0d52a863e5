#include "domadapters/CollectionAdapters.h"

#include "domadapters/HtmlViewPositions.h"
#include "domadapters/WrapFunctions.h"
#include "base/HResult.h"

using namespace HtmlViewPositions;

HRESULT CFramesCollectionAdapter::item(VARIANT* index, VARIANT* result) {
    RETURN_HR_IF(E_POINTER, !index || !result);
    RETURN_IF_FAILED(::VariantClear(result));
    // The name and index are bitwise copies: what they hold stays the caller's.
    VARIANT noName;
    ::VariantInit(&noName);
    // Clearing leaves the old value's bits: the slot starts null, so that an
    // object handed out can be told from what the result held before.
    V_DISPATCH(result) = nullptr;
    HRESULT hr = CallAtPosition(m_inner.p, kCollectionItem, noName, *index, &V_DISPATCH(result));
    if (SUCCEEDED(hr)) {
        V_VT(result) = VT_DISPATCH;
    } else if (V_DISPATCH(result)) {
        // An object handed out with a failure is not the caller's: give it
        // back, and leave the cleared result empty.
        V_DISPATCH(result)->Release();
        V_DISPATCH(result) = nullptr;
    }
    return hr;
}

HRESULT CElementCollectionAdapter::toString(BSTR* text) {
    RETURN_HR_IF(E_POINTER, !text);
    *text = ::SysAllocString(L"Object");
    RETURN_IF_NULL_ALLOC(*text);
    return S_OK;
}

HRESULT CElementCollectionAdapter::get__newEnum(IUnknown** enumerator) {
    return WrapElementCollection(m_inner, reinterpret_cast<IHTMLElementCollection**>(enumerator));
}

HRESULT CElementCollectionAdapter::item(VARIANT name, VARIANT index, IDispatch** object) {
    RETURN_HR_IF(E_POINTER, !object);
    IDispatch* found = nullptr;
    HRESULT hr = CallAtPosition(m_inner.p, kCollectionItem, name, index, &found);
    if (FAILED(hr) && found) {
        // An object handed out with a failure is not the caller's: give it back.
        found->Release();
        found = nullptr;
    }
    *object = found;
    return hr;
}

HRESULT WrapFramesCollection(IUnknown* object, IHTMLFramesCollection2** out) noexcept {
    return CreateDomAdapter<CFramesCollectionAdapter>(object, out);
}

HRESULT WrapElementCollection(IUnknown* object, IHTMLElementCollection** out) noexcept {
    return CreateDomAdapter<CElementCollectionAdapter>(object, out);
}
