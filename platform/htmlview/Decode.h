// Text helpers of the control, in one place: case and white space as the
// page's markup, sheets and addresses read them, the bytes of a fetched page
// or script as text, and text as the 8-bit addresses of the navigation
// notifications.
//
// Traps: case folding is per UTF-16 unit (towlower), which is what markup
// names and schemes need and no more; "white space" is the five characters
// HTML and CSS separate words with, not iswspace (which also takes U+00A0,
// a character the page means to keep).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace htmlview {

// Space, tab, carriage return, line feed or form feed.
inline bool IsHtmlSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f'; }
// The text without white space (IsHtmlSpace) at either end.
std::wstring TrimHtmlSpace(const std::wstring& text);

std::wstring ToLower(std::wstring text);
bool EqualsNoCase(const std::wstring& a, const std::wstring& b);
// Whether `text` from position `at` begins with `prefix`, ignoring case.
bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix, size_t at = 0);

// The text in the system's 8-bit code page.
std::string ToAnsi(const std::wstring& text);
// The text of fetched bytes: UTF-16 after its byte-order mark, else UTF-8
// (with or without one), else the system's 8-bit code page.
std::wstring DecodeBytes(const std::vector<char>& bytes);

}  // namespace htmlview
