// Shared by the tests of the built-in resources: the list of the module's
// HTML resources and plain reads of its resources.
#pragma once

#include "TestSupport.h"

#include <string>

namespace builtin_resources {

struct HtmlResource {
    enum Kind { Page, StyleSheet, Script, Image };
    const wchar_t* name;
    Kind kind;
    UINT width, height;  // images only
};
extern const HtmlResource kHtmlResources[];
extern const size_t kHtmlResourceCount;

// The bytes of a resource of this test program's module (empty when missing).
std::string ResourceBytes(const wchar_t* name, const wchar_t* type);
// This test program's full path, the module that res:// addresses name.
std::wstring ModulePath();

}  // namespace builtin_resources
