#include "domadapters/CollectionAdapters.h"

#include "domadapters/WrapFunctions.h"

HRESULT WrapFramesCollection(IUnknown* object, IHTMLFramesCollection2** out) noexcept {
    return CreateDomAdapter<CFramesCollectionAdapter>(object, out);
}

HRESULT WrapElementCollection(IUnknown* object, IHTMLElementCollection** out) noexcept {
    return CreateDomAdapter<CElementCollectionAdapter>(object, out);
}
