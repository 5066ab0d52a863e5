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
constexpr wchar_t kChildSeparator = kPieceSeparator;
constexpr wchar_t kFaultMark = 0x001F;

// `corpusFolder` holds settings/ and head/ with the seed inputs.
Target SettingsTarget(const std::wstring& corpusFolder);
Target HeadTarget(const std::wstring& corpusFolder);

// Targets of the HTML view control's stand-in, compiled in from its sources
// (HtmlViewTargets.cpp); their seeds are under html/, style/, address/ and
// image/ of `corpusFolder`.
//
// page: a page parsed, styled, laid out at two widths, its text and markup
// collected, painted into a memory DC.
// style: a style sheet, then kChildSeparator and a small body (a default
// tree when there is none), every element's computed style.
// address: a base, kChildSeparator and a reference; the reference resolved,
// unescaped, entity-decoded, and its UTF-8 bytes decoded.
// image: the code units' bytes (little-endian) decoded through the imaging
// component within the control's bounds.
Target PageTarget(const std::wstring& corpusFolder);
Target StyleTarget(const std::wstring& corpusFolder);
Target AddressTarget(const std::wstring& corpusFolder);
Target ImageTarget(const std::wstring& corpusFolder);

// The deepest nesting the page and style shapes build, and the mutator's
// own nesting (at most its default of 20000); a run may lower it to go on
// past a depth that crashes or hangs. Default 100000.
void SetMaxNesting(size_t levels);

}  // namespace fuzz
