#include "domadapters/DocumentAdapters.h"

#include "domadapters/WrapFunctions.h"

HRESULT WrapDocument(IUnknown* object, IHTMLDocument2** out) noexcept {
    return CreateDomAdapter<CDocumentAdapter>(object, out);
}

HRESULT WrapDocument3(IUnknown* object, IHTMLDocument3** out) noexcept {
    return CreateDomAdapter<CDocument3Adapter>(object, out);
}
