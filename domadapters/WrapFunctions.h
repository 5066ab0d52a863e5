// The wrap functions: each creates a new adapter over an object of the HTML
// view control (any interface of it) and answers the adapter's desktop
// interface into *out, which the caller then holds as the only outside
// reference. A null object gives E_POINTER, an object of the wrong kind
// E_NOINTERFACE; *out is written only when the adapter was made (and by the
// final query, so a null `out` gives E_POINTER). Every call makes a new
// adapter (for documents and elements a new pair), also for an object that
// was wrapped before.
#pragma once

#include <windows.h>
#include <mshtml.h>
#include <exdisp.h>

HRESULT WrapFramesCollection(IUnknown* object, IHTMLFramesCollection2** out) noexcept;
HRESULT WrapElementCollection(IUnknown* object, IHTMLElementCollection** out) noexcept;
HRESULT WrapDocument(IUnknown* object, IHTMLDocument2** out) noexcept;
HRESULT WrapDocument3(IUnknown* object, IHTMLDocument3** out) noexcept;
HRESULT WrapWindow(IUnknown* object, IHTMLWindow2** out) noexcept;
HRESULT WrapElement(IUnknown* object, IHTMLElement** out) noexcept;
HRESULT WrapElement2(IUnknown* object, IHTMLElement2** out) noexcept;
HRESULT WrapBrowser(IUnknown* object, IWebBrowser2** out) noexcept;
HRESULT WrapEventObject(IUnknown* object, IHTMLEventObj** out) noexcept;
