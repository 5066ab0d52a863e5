// Style values and declaration blocks, shared by the sheets (Style.cpp)
// and their values (StyleValues.cpp): not for the control's other parts,
// which use Style.h.
#pragma once

#include <string>
#include <vector>

#include "Style.h"

namespace htmlview {

// A sheet's declaration longer than this is skipped: its rule applies it to
// every element it matches, and reading the value costs its length each time.
constexpr size_t kMaxSheetValue = 4096;

// The value's words, split at white space outside parentheses.
std::vector<std::wstring> Words(const std::wstring& value);

// What a block does, in a bounded number of declarations: the last one of
// each property that sets anything, in their order (see StyleValues.cpp).
std::vector<Declaration> EffectiveDeclarations(std::vector<Declaration> list);

}  // namespace htmlview
