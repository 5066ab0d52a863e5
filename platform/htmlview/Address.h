// Address helpers: schemes, escapes, references resolved against the page
// that holds them, and what a page may reach.
#pragma once

#include <string>

#include "Decode.h"  // StartsWithNoCase and the other text helpers its users share

namespace htmlview {

// Decodes %xx escapes.
std::wstring UnescapePercent(const std::wstring& text);
// An address as written in a page, ready for use: tabs and line breaks
// removed wherever they are, blanks and control characters trimmed at both
// ends.
std::wstring CleanAddress(const std::wstring& text);
// Resolves a reference (cleaned first) against the address of the page that
// holds it: an absolute address stays; "//host/path" takes the page's
// scheme; "?query" replaces the page's query and "#part" its fragment; an
// empty one is the page itself without its fragment; others are paths
// against the page's folder or, from "/", its host.
std::wstring ResolveUrl(const std::wstring& base, const std::wstring& reference);

// Whether a page at the absolute address `page` may fetch or navigate to the
// absolute address `target`. Every page reaches http, https and about:blank;
// a file: page also reaches file:, a res: page also res: (whose module must
// still be one loaded in the process: LoadResourcePage). Nothing else.
bool PageMayReach(const std::wstring& page, const std::wstring& target);

}  // namespace htmlview
