// Address helpers: schemes, escapes, and references resolved against the
// page that holds them.
#pragma once

#include <string>

namespace htmlview {

// Whether `text` from position `at` begins with `prefix`, ignoring case.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix, size_t at = 0);
// Decodes %xx escapes.
std::wstring UnescapePercent(const std::wstring& text);
// Resolves a reference against the address of the page that holds it.
std::wstring ResolveUrl(const std::wstring& base, const std::wstring& reference);

}  // namespace htmlview
