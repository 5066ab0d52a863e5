// The settings markup: its namespace, the built-in default text, the value
// converters shared by the reader and the writer (put and get of `xml` on
// CTuloDialogSettings), the parse-error report and two entry points.
//
// Markup comes from web pages. It is parsed by the platform's XML document
// object with external resources and document type definitions off: a text
// that declares a document type is refused as a syntax error before it is
// parsed, so no external entity, DTD or schema is ever fetched or expanded.
// So is a text with a NUL inside, which the document object would read only
// up to the NUL.
#pragma once

#include "framework/DialogSettings.h"

// The namespaces the reader accepts, ended by a null entry.
extern const wchar_t* const SupportedNamespaces[];

// The program's own settings for pages that carry none: a title element
// with a close and a minimise button, all optional. Read and written back
// once at start-up to get the normalised form.
inline constexpr wchar_t DefaultDialogSettingsMarkup[] =
    L"<ui:dialog xmlns:ui=\"urn:schemas-tulokit-mixed1.0\">\t\t\t\t\t\t"
    L"<title cssSelector=\"#e_window_title\" optional =\"true\">\t\t\t\t\t\t\t"
    L"<buttonClose cssSelector=\"#e_close_btn\" cssClass=\"e_close_btn\" optional =\"true\"/>\t\t\t\t\t\t\t"
    L"<buttonMinimize cssSelector=\"#e_minimize_btn\" cssClass=\"e_minimize_btn\" optional =\"true\"/>\t\t\t\t\t\t"
    L"</title>\t\t\t\t\t"
    L"</ui:dialog>";

// True when `ns` equals an entry of SupportedNamespaces (exact comparison).
bool IsSupportedNamespace(const wchar_t* ns) noexcept;

// Hands a copy of `text` to the settings' put `xml` and returns its result.
HRESULT LoadSettingsText(ITuloDialogSettings* settings, const wchar_t* text) noexcept;
// Resets the settings to their defaults (under their lock) when `ns` is a
// supported namespace; otherwise E_SETTINGS_NAMESPACE and nothing changes.
HRESULT ResetIfKnownNamespace(CTuloDialogSettings* settings, const wchar_t* ns) noexcept;

// Leaves COM error information for the thread that describes a failed
// parse: "<reason> (<line>, <position>)", -1 for a line or position that
// cannot be read, identifier ITuloDialogSettings. Nothing is left when the
// parse error or its reason cannot be had.
void ReportParseError(IXMLDOMDocument* document) noexcept;
void ReportParseErrorDetails(IXMLDOMParseError* error) noexcept;

// The pre-pass of the reader: a copy of `markup` with a blank inserted after
// every attribute value's closing delimiter that is followed by something
// other than a blank, '>' or '/' (the end of the text included). It looks at
// characters only, not at the XML structure.
HRESULT InsertAttributeSeparators(BSTR markup, CComBSTR& repaired) noexcept;

// Converters. The readers take a VARIANT (text: VT_BSTR, or VT_BSTR|VT_BYREF)
// and store into `value` only on success; the writers clear `out` first.
// Comparisons are exact and case-sensitive; "blanks" are U+0020 only.
HRESULT VariantToWindowType(LONG& value, const VARIANT& in) noexcept;
HRESULT ParseWindowType(LONG& value, const wchar_t* text) noexcept;
HRESULT WindowTypeToVariant(LONG value, VARIANT& out) noexcept;
// "auto" (-1), or a number and a word beginning with "px" (as "%u%s" reads
// them). A number that does not fit in 32 bits is refused, never wrapped.
HRESULT VariantToPixelSize(LONG& value, const VARIANT& in) noexcept;
HRESULT ParsePixelSize(LONG& value, const wchar_t* text) noexcept;
HRESULT PixelSizeToVariant(LONG value, VARIANT& out) noexcept;
// "auto" (100), or a boolean (-1 true, 0 false).
HRESULT VariantToTriState(LONG& value, const VARIANT& in) noexcept;
HRESULT TriStateToVariant(LONG value, VARIANT& out) noexcept;
