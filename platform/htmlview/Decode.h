// Decoding: the bytes of a fetched page or script as text, and text as the
// 8-bit addresses of the navigation notifications.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace htmlview {

// The text in the system's 8-bit code page.
std::string ToAnsi(const std::wstring& text);
// The text of fetched bytes: UTF-16 after its byte-order mark, else UTF-8
// (with or without one), else the system's 8-bit code page.
std::wstring DecodeBytes(const std::vector<char>& bytes);

}  // namespace htmlview
