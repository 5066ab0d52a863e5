// Finding a page's settings markup in a comment inside one of the elements
// of its head: "/*" ... "*/" (angle brackets possibly escaped as "&lt;" and
// "&gt;") or "<!--" ... "-->". The page is reached through the desktop HTML
// interfaces only.
#pragma once

#include <atlbase.h>
#include <mshtml.h>

#include "domadapters/DocumentAdapters.h"
#include "framework/TuloSettingsInterfaces.h"

// True when `text` (zero-terminated, may be null) looks like settings
// markup: after white space and anything before the first '<', a root tag
// named window or dialog with at most one prefix, followed by a blank and,
// somewhere later, a supported namespace.
bool IsSettingsMarkup(const wchar_t* text) noexcept;

// The settings markup that the inner markup of one head child carries: S_OK
// with `markup` set, S_FALSE when the child carries none (too short, neither
// comment form, a comment too short for its own markers, or text that is not
// settings markup). Reads only inside `innerHtml`.
HRESULT ExtractSettingsComment(BSTR innerHtml, CComBSTR& markup) noexcept;

// Searches the document's head for the first child whose comment carries
// settings markup: S_OK with `markup` set, S_FALSE when there is none (no
// head, no qualifying child), otherwise the failure of the page's object
// model (E_NOINTERFACE when the head's children are no element collection).
// `wrap` makes the IHTMLElement of each collection item.
HRESULT FindSettingsMarkupInHead(IHTMLDocument2* document, CComBSTR& markup,
                                 ElementWrapFunction wrap = WrapElement) noexcept;

// Loads the settings markup of the document's head into `settings` (put
// `xml`) and returns the load's result; S_FALSE, leaving the settings as they
// were, when the head carries none; the search's failure otherwise.
HRESULT LoadSettingsFromDocumentHead(ITuloDialogSettings* settings, IHTMLDocument2* document,
                                     ElementWrapFunction wrap = WrapElement) noexcept;
