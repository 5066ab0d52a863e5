// The two fuzz targets: the settings reader (put `xml` of the dialog-settings
// object) and the search of a page's head for its settings comment. Each
// checks, for every input, what the code promises: the settings object ends
// fully read or at its defaults (or as it was, when reading never started),
// with a result the reader can give; nothing is read outside the input;
// every COM object made for the input is gone afterwards.
#pragma once

#include "FuzzRunner.h"

namespace fuzz {

// Children of a head input are separated by this code unit; a child that
// begins with kFaultMark and a letter makes the page's object model fail on
// it: 'i' its item call fails, 'n' its item is no object, 'w' it is no
// element, 'h' its inner markup cannot be read.
constexpr wchar_t kChildSeparator = 0x001E;
constexpr wchar_t kFaultMark = 0x001F;

// `corpusFolder` holds settings/ and head/ with the seed inputs.
Target SettingsTarget(const std::wstring& corpusFolder);
Target HeadTarget(const std::wstring& corpusFolder);

}  // namespace fuzz
