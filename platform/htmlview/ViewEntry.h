// The library's entry: the module it loaded as and the window classes it
// registers.
#pragma once

#include <windows.h>

namespace htmlview {

extern HINSTANCE g_module;
constexpr wchar_t kViewClass[] = L"DISPLAYCLASS";
constexpr wchar_t kPageClass[] = L"HTMLVIEWPAGE";

}  // namespace htmlview
