#include "domadapters/ElementAdapters.h"

#include "domadapters/WrapFunctions.h"

HRESULT WrapElement(IUnknown* object, IHTMLElement** out) noexcept {
    return CreateDomAdapter<CElementAdapter>(object, out);
}

HRESULT WrapElement2(IUnknown* object, IHTMLElement2** out) noexcept {
    return CreateDomAdapter<CElement2Adapter>(object, out);
}
