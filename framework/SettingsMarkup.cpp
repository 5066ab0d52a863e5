/*
 * Reads and writes the dialog settings markup through an XML DOM document. put_xml inserts the
 * missing attribute separators, refuses a document type declaration or a NUL, parses, checks the
 * root's namespace and name, and then, under the object lock, resets the fields and reads the root
 * attributes and the first title. get_xml parses a fixed template and writes only the fields that
 * differ from their defaults onto its root, under the same lock. Converters map attribute values
 * to the LONG fields and back. Every failure is reported as error information for the thread.
 */
#include "framework/SettingsMarkup.h"

#include <cwchar>

#include "bridges/ComHelpers.h"
#include "base/HResult.h"
#include "bridges/ComBoundary.h"

// The list ends with nullptr, and each loop over it stops there.
const wchar_t* const SupportedNamespaces[] = {L"urn:schemas-tulokit-mixed1.0", nullptr};

namespace {

// The writer's starting document.
constexpr wchar_t kWriterTemplate[] = L"<ui:window xmlns:ui=\"urn:schemas-tulokit-mixed1.0\"/>";

constexpr wchar_t kDocumentTypeRefused[] = L"A document type declaration is not allowed in settings markup.";
constexpr wchar_t kNulRefused[] = L"A NUL character is not allowed in settings markup.";

// The text a VARIANT holds (VT_BSTR or a reference to one), or null when it
// holds no text. A NULL BSTR is the empty text.
const wchar_t* TextOf(const VARIANT& value) noexcept { return TextInVariant(&value, nullptr); }

// Skips only the space character. ParsePixelSize then skips the other scan white space itself.
const wchar_t* SkipBlanks(const wchar_t* text) noexcept {
    while (*text == L' ') ++text;
    return text;
}

// White space as the standard scan conversions skip it.
bool IsScanSpace(wchar_t ch) noexcept { return ch == L' ' || (ch >= L'\t' && ch <= L'\r'); }

// Both codes count as a mismatch, so ReadRootAttributes reports E_SETTINGS_TYPE for either one.
bool IsTypeMismatch(HRESULT hr) noexcept { return hr == TYPE_E_TYPEMISMATCH || hr == DISP_E_TYPEMISMATCH; }

// Installs "<reason> (<line>, <position>)" as the thread's error information.
void SetParseErrorInfo(const wchar_t* reason, long line, long position) noexcept {
    CString description;
    // Formatted into a string that grows with the reason: no fixed buffer.
    const HRESULT formatted = ComBoundaryAs(E_OUTOFMEMORY, [&] {
        // When the parse error has no line or position, -1 is shown.
        description.Format(L"%s (%d, %d)", reason ? reason : L"", static_cast<int>(line), static_cast<int>(position));
    });
    // When formatting fails, no error information is installed; the caller still returns its own
    // code.
    if (FAILED(formatted)) return;
    InstallErrorInfo(description, __uuidof(ITuloDialogSettings));
}

// The document object of one read or write: synchronous, with external
// resources and document type definitions off where the object has the
// properties for it.
HRESULT CreateSettingsDocument(CComPtr<IXMLDOMDocument>& document) noexcept {
    RETURN_IF_FAILED(::CoCreateInstance(CLSID_XmlDomDocument, nullptr,
                                        CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                                            CLSCTX_REMOTE_SERVER,
                                        __uuidof(IXMLDOMDocument), reinterpret_cast<void**>(&document)));
    // Loading must be synchronous: ParseIntoDocument reads the parsed flag and the root as soon as
    // loadXML returns.
    RETURN_IF_FAILED(document->put_async(VARIANT_FALSE));
    RETURN_IF_FAILED(document->put_resolveExternals(VARIANT_FALSE));
    RETURN_IF_FAILED(document->put_validateOnParse(VARIANT_FALSE));
    CComQIPtr<IXMLDOMDocument2> document2(static_cast<IUnknown*>(document.p));
    if (document2) {
        // Older document objects lack the property (and some accept and
        // ignore it): the text check before parsing is what holds.
        CComBSTR name(L"ProhibitDTD");
        CComVariant on(true);
        // The result of setProperty is ignored, and the property is skipped when the name cannot
        // be allocated.
        if (name) document2->setProperty(name, on);
    }
    return S_OK;
}

// Refuses, before it is parsed, a text that declares a document type, and a
// text with a NUL inside: the document object reads only up to the first
// NUL, so what follows would pass unseen and a text that is not well-formed
// would read as settings. The position is that of the declaration or the
// NUL, counted from 1.
HRESULT RefuseBeforeParsing(const wchar_t* text, UINT length) noexcept {
    static constexpr wchar_t kDoctype[] = L"<!DOCTYPE";
    // The array size minus its terminator gives 9 characters.
    constexpr UINT kDoctypeLength = sizeof(kDoctype) / sizeof(kDoctype[0]) - 1;
    long line = 1;
    long position = 1;
    for (UINT i = 0; i < length; ++i) {
        // The declaration is looked for at every position, including inside comments and values,
        // and is compared exactly. The bound keeps wmemcmp inside the text. Example:
        // "<a>\n<!DOCTYPE" is refused at (2, 1).
        if (length - i >= kDoctypeLength && std::wmemcmp(text + i, kDoctype, kDoctypeLength) == 0) {
            SetParseErrorInfo(kDocumentTypeRefused, line, position);
            return E_SETTINGS_SYNTAX;
        }
        // The length comes from the caller, so a NUL inside the text is seen here.
        if (text[i] == L'\0') {
            SetParseErrorInfo(kNulRefused, line, position);
            return E_SETTINGS_SYNTAX;
        }
        // Only '\n' starts a new line; '\r' counts as a position.
        if (text[i] == L'\n') {
            ++line;
            position = 1;
        } else {
            ++position;
        }
    }
    return S_OK;
}

// Parses `text` into `document` and hands out its root element. A text that
// is not well-formed leaves the parse error's description for the thread and
// gives E_SETTINGS_SYNTAX; a document without a root gives E_FAIL.
HRESULT ParseIntoDocument(IXMLDOMDocument* document, BSTR text, CComPtr<IXMLDOMElement>& root) noexcept {
    VARIANT_BOOL parsed = VARIANT_FALSE;
    // A failure of loadXML itself passes through unchanged; only text that is not well-formed
    // becomes E_SETTINGS_SYNTAX.
    RETURN_IF_FAILED(document->loadXML(text, &parsed));
    if (parsed != VARIANT_TRUE) {
        ReportParseError(document);
        return E_SETTINGS_SYNTAX;
    }
    RETURN_IF_FAILED(document->get_documentElement(&root));
    return root ? S_OK : E_FAIL;
}

// Callers treat S_FALSE from getAttribute as a missing attribute.
HRESULT GetAttribute(IXMLDOMElement* element, const wchar_t* name, VARIANT* value) noexcept {
    CComBSTR bstrName(name);
    RETURN_IF_NULL_ALLOC(bstrName.m_str);
    return element->getAttribute(bstrName, value);
}

HRESULT SetAttribute(IXMLDOMElement* element, const wchar_t* name, const VARIANT& value) noexcept {
    CComBSTR bstrName(name);
    RETURN_IF_NULL_ALLOC(bstrName.m_str);
    return element->setAttribute(bstrName, value);
}

HRESULT SetTextAttribute(IXMLDOMElement* element, const wchar_t* name, const wchar_t* text) noexcept {
    CComVariant value;
    RETURN_IF_FAILED(SetVariantText(value, text));
    return SetAttribute(element, name, value);
}

HRESULT CreateChildElement(IXMLDOMDocument* document, const wchar_t* name, CComPtr<IXMLDOMElement>& element) noexcept {
    CComBSTR tagName(name);
    RETURN_IF_NULL_ALLOC(tagName.m_str);
    RETURN_IF_FAILED(document->createElement(tagName, &element));
    return element ? S_OK : E_FAIL;
}

HRESULT AppendChild(IXMLDOMElement* parent, IXMLDOMElement* child) noexcept {
    CComPtr<IXMLDOMNode> appended;
    // The node that appendChild hands back is released when `appended` goes out of scope.
    return parent->appendChild(child, &appended);
}

// The selector, class and optional flag of an element into a binding (either
// binding interface: both begin with the same methods).
template <class Binding>
HRESULT ReadElementAttributes(IXMLDOMElement* element, Binding* binding) noexcept {
    CComVariant selector;
    HRESULT hr = GetAttribute(element, L"cssSelector", &selector);
    RETURN_IF_FAILED(hr);
    // The selector is required: missing or empty gives E_SETTINGS_MISSING, and a value that is not
    // text gives E_SETTINGS_TYPE.
    if (hr == S_FALSE) return ReportAttributeError(E_SETTINGS_MISSING, element, L"cssSelector");
    const wchar_t* text = TextOf(selector);
    if (!text) return ReportAttributeError(E_SETTINGS_TYPE, element, L"string");
    if (!*text) return ReportAttributeError(E_SETTINGS_MISSING, element, L"cssSelector");
    CComBSTR copy;
    RETURN_IF_FAILED(SetBstrText(copy, text));
    RETURN_IF_FAILED(binding->put_cssSelector(copy));

    CComVariant cssClass;
    hr = GetAttribute(element, L"cssClass", &cssClass);
    RETURN_IF_FAILED(hr);
    // The class is optional, but when present it must be text; an empty text is stored as it is.
    if (hr != S_FALSE) {
        text = TextOf(cssClass);
        if (!text) return ReportAttributeError(E_SETTINGS_TYPE, element, L"string");
        RETURN_IF_FAILED(SetBstrText(copy, text));
        RETURN_IF_FAILED(binding->put_cssClass(copy));
    }

    CComVariant optional;
    hr = GetAttribute(element, L"optional", &optional);
    RETURN_IF_FAILED(hr);
    if (hr != S_FALSE) {
        // A failed conversion is the result as it stands.
        RETURN_IF_FAILED(::VariantChangeType(&optional, &optional, 0, VT_BOOL));
        // After the conversion, boolVal holds VARIANT_TRUE or VARIANT_FALSE.
        RETURN_IF_FAILED(binding->put_optional(optional.boolVal));
    }
    return S_OK;
}

// Mirrors ReadElementAttributes and writes only what is set: an empty class is left out, and
// "optional" appears only when it is VARIANT_TRUE.
template <class Binding>
HRESULT WriteElementAttributes(IXMLDOMElement* element, Binding* binding) noexcept {
    CComBSTR selector;
    RETURN_IF_FAILED(binding->get_cssSelector(&selector));
    // The reader refuses an empty selector, so refusing it here keeps written markup readable
    // again.
    if (selector.Length() == 0) return ReportAttributeError(E_SETTINGS_MISSING, element, L"cssSelector");
    RETURN_IF_FAILED(SetTextAttribute(element, L"cssSelector", selector));

    CComBSTR cssClass;
    RETURN_IF_FAILED(binding->get_cssClass(&cssClass));
    if (cssClass.Length() != 0) RETURN_IF_FAILED(SetTextAttribute(element, L"cssClass", cssClass));

    VARIANT_BOOL optional = VARIANT_FALSE;
    RETURN_IF_FAILED(binding->get_optional(&optional));
    if (optional == VARIANT_TRUE) RETURN_IF_FAILED(SetTextAttribute(element, L"optional", L"true"));
    return S_OK;
}

HRESULT WriteTitle(IXMLDOMDocument* document, IXMLDOMElement* titleElement, ITuloTitleSettings* title) noexcept {
    RETURN_IF_FAILED(WriteElementAttributes(titleElement, title));
    struct Child {
        const wchar_t* name;
        HRESULT (STDMETHODCALLTYPE ITuloTitleSettings::*get)(ITuloElementSettings**);
    };
    // Children absent from the binding are skipped. The reader finds each child by tag name, so
    // this order does not have to match its own.
    static const Child kChildren[] = {
        {L"buttonClose", &ITuloTitleSettings::get_buttonClose},
        {L"caption", &ITuloTitleSettings::get_caption},
        {L"buttonMinimize", &ITuloTitleSettings::get_buttonMinimize},
    };
    for (const Child& child : kChildren) {
        CComPtr<ITuloElementSettings> binding;
        RETURN_IF_FAILED((title->*child.get)(&binding));
        if (!binding) continue;
        CComPtr<IXMLDOMElement> element;
        RETURN_IF_FAILED(CreateChildElement(document, child.name, element));
        RETURN_IF_FAILED(WriteElementAttributes(element.p, binding.p));
        RETURN_IF_FAILED(AppendChild(titleElement, element));
    }
    return S_OK;
}

}  // namespace

// Exact, case-sensitive match against the list; null is never supported.
bool IsSupportedNamespace(const wchar_t* ns) noexcept {
    if (!ns) return false;
    for (const wchar_t* const* entry = SupportedNamespaces; *entry; ++entry) {
        if (std::wcscmp(*entry, ns) == 0) return true;
    }
    return false;
}

HRESULT LoadSettingsText(ITuloDialogSettings* settings, const wchar_t* text) noexcept {
    if (!settings) return E_POINTER;
    CComBSTR markup;
    RETURN_IF_FAILED(SetBstrText(markup, text));
    return settings->put_xml(markup);
}

HRESULT ResetIfKnownNamespace(CTuloDialogSettings* settings, const wchar_t* ns) noexcept {
    if (!settings) return E_POINTER;
    // Reported without a detail name; the settings stay untouched when the namespace is unknown.
    if (!IsSupportedNamespace(ns)) return ReportSettingsError(E_SETTINGS_NAMESPACE, nullptr);
    CObjectLock<CTuloDialogSettings> lock(settings);
    settings->ResetToDefaults();
    return S_OK;
}

void ReportParseError(IXMLDOMDocument* document) noexcept {
    if (!document) return;
    CComPtr<IXMLDOMParseError> error;
    if (FAILED(document->get_parseError(&error)) || !error) return;
    ReportParseErrorDetails(error);
}

void ReportParseErrorDetails(IXMLDOMParseError* error) noexcept {
    if (!error) return;
    CComBSTR reason;
    // Without a reason, no error information is set at all.
    if (FAILED(error->get_reason(&reason))) return;
    long line = -1;
    long position = -1;
    // A line or position that cannot be read is shown as -1.
    if (FAILED(error->get_line(&line))) line = -1;
    if (FAILED(error->get_linepos(&position))) position = -1;
    SetParseErrorInfo(reason, line, position);
}

namespace {

// Calls insertAt(position) for each position of the text at which the
// pre-pass inserts a blank, in increasing order (`length` itself when the
// text ends right after a closing delimiter). Positions are those of the
// text as given: a blank inserted earlier never moves a later one, since the
// search goes on after the delimiter, where the blank would stand.
template <class F>
void ForEachSeparatorPosition(const wchar_t* text, UINT length, F insertAt) noexcept {
    UINT from = 0;
    for (;;) {
        // Finds the next '=' and takes the first non-space character after it as the delimiter,
        // whatever it is. The value ends at the next occurrence of that same character. Example:
        // in a="1"b="2"/> the first value closes at 4, and 'b' at 5 gets a blank inserted. The
        // second value closes at 9 and is followed by '/', so nothing is inserted there.
        const wchar_t* equals = std::wmemchr(text + from, L'=', length - from);
        if (!equals) return;
        UINT open = static_cast<UINT>(equals - text) + 1;
        while (open < length && text[open] == L' ') ++open;
        // An '=' followed only by spaces, or a value that is never closed, ends the scan.
        if (open >= length) return;
        const wchar_t* close = std::wmemchr(text + open + 1, text[open], length - open - 1);
        if (!close) return;
        const UINT after = static_cast<UINT>(close - text) + 1;
        // When the closing delimiter is the last character, `after` equals `length`, which appends
        // a blank at the end.
        if (after >= length || (text[after] != L' ' && text[after] != L'>' && text[after] != L'/')) insertAt(after);
        // Resuming after the closing delimiter means an '=' inside a value is never taken as a new
        // attribute.
        from = after;
    }
}

}  // namespace

HRESULT InsertAttributeSeparators(BSTR markup, CComBSTR& repaired) noexcept {
    // One pass counts the blanks, a second copies the text into a string of
    // the final length: the work grows with the text, whatever it holds.
    const wchar_t* text = markup ? markup : L"";
    const UINT length = markup ? ::SysStringLen(markup) : 0;
    UINT blanks = 0;
    ForEachSeparatorPosition(text, length, [&](UINT) { ++blanks; });
    // A total that does not fit a BSTR length is treated as out of memory.
    RETURN_HR_IF(E_OUTOFMEMORY, static_cast<UINT64>(length) + blanks > UINT_MAX);
    // The buffer starts uninitialized; the copies below fill exactly length + blanks characters.
    BSTR copy = ::SysAllocStringLen(nullptr, length + blanks);
    RETURN_IF_NULL_ALLOC(copy);
    wchar_t* out = copy;
    UINT copied = 0;
    ForEachSeparatorPosition(text, length, [&](UINT position) {
        std::wmemcpy(out, text + copied, position - copied);
        out += position - copied;
        *out++ = L' ';
        copied = position;
    });
    // Copies the tail after the last inserted blank.
    std::wmemcpy(out, text + copied, length - copied);
    repaired.Attach(copy);
    return S_OK;
}

// ---------------------------------------------------------------------------
// Converters

HRESULT ParseWindowType(LONG& value, const wchar_t* text) noexcept {
    if (!text) return TYPE_E_TYPEMISMATCH;
    text = SkipBlanks(text);
    struct Word {
        const wchar_t* text;
        LONG value;
    };
    static const Word kWords[] = {
        {L"auto", wtAuto}, {L"custom", wtCustom}, {L"normal", wtNormal}, {L"screen", wtScreen}, {L"utility", wtUtility},
    };
    for (const Word& word : kWords) {
        // The words all begin with different letters, so a matching first letter decides: text
        // other than the exact word, including trailing spaces, is a mismatch.
        if (*text != word.text[0]) continue;
        if (std::wcscmp(text, word.text) != 0) return TYPE_E_TYPEMISMATCH;
        value = word.value;
        return S_OK;
    }
    return TYPE_E_TYPEMISMATCH;
}

HRESULT VariantToWindowType(LONG& value, const VARIANT& in) noexcept {
    if (const wchar_t* text = TextOf(in)) return ParseWindowType(value, text);
    CComVariant number;
    // Non-text values are converted to an integer and accepted in the range wtAuto to wtUnknown.
    RETURN_IF_FAILED(::VariantChangeType(&number, const_cast<VARIANT*>(&in), 0, VT_I4));
    if (number.lVal < wtAuto || number.lVal > wtUnknown) return TYPE_E_TYPEMISMATCH;
    value = number.lVal;
    return S_OK;
}

HRESULT WindowTypeToVariant(LONG value, VARIANT& out) noexcept {
    static const wchar_t* const kNames[] = {L"auto", L"normal", L"utility", L"custom", L"screen"};
    ::VariantClear(&out);
    // Outside wtAuto to wtScreen, the result is E_FAIL with `out` left empty.
    if (value < wtAuto || value > wtScreen) return E_FAIL;
    return SetVariantText(out, kNames[value]);
}

HRESULT ParsePixelSize(LONG& value, const wchar_t* text) noexcept {
    if (!text) return TYPE_E_TYPEMISMATCH;
    const wchar_t* p = SkipBlanks(text);
    // Example: "auto" gives -1, and "automatic" is a mismatch.
    if (*p == L'a') {
        if (std::wcscmp(p, L"auto") != 0) return TYPE_E_TYPEMISMATCH;
        value = -1;
        return S_OK;
    }
    // The number as "%u" reads it: white space, an optional sign, digits.
    while (IsScanSpace(*p)) ++p;
    bool negative = false;
    if (*p == L'+' || *p == L'-') negative = *p++ == L'-';
    if (*p < L'0' || *p > L'9') return TYPE_E_TYPEMISMATCH;
    unsigned long long magnitude = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        magnitude = magnitude * 10 + static_cast<unsigned>(*p - L'0');
        // A number that does not fit in 32 bits is refused instead of wrapping.
        if (magnitude > 0xFFFFFFFFull) return TYPE_E_TYPEMISMATCH;
    }
    // Negative magnitudes up to 2^31 are allowed: "-2147483648px" gives 0x80000000, the smallest
    // LONG.
    if (negative && magnitude > 0x80000000ull) return TYPE_E_TYPEMISMATCH;
    // The word as "%s" reads it: white space, then a run of other characters,
    // of which only the first two count.
    while (IsScanSpace(*p)) ++p;
    // p[1] is read only when p[0] is 'p', so it never passes the terminator. Text after "px" is
    // ignored, so "12pxabc" gives 12.
    if (p[0] != L'p' || p[1] != L'x') return TYPE_E_TYPEMISMATCH;
    const ULONG bits = static_cast<ULONG>(magnitude);
    // The negation wraps in unsigned arithmetic. Example: "-5px" gives 0xFFFFFFFB, which is -5 as
    // a LONG.
    value = static_cast<LONG>(negative ? 0u - bits : bits);
    return S_OK;
}

HRESULT VariantToPixelSize(LONG& value, const VARIANT& in) noexcept {
    const wchar_t* text = TextOf(in);
    // Only text is accepted; a numeric VARIANT is a mismatch.
    if (!text) return TYPE_E_TYPEMISMATCH;
    return ParsePixelSize(value, text);
}

HRESULT PixelSizeToVariant(LONG value, VARIANT& out) noexcept {
    ::VariantClear(&out);
    if (value == -1) return SetVariantText(out, L"auto");
    CString text;
    // Values are printed unsigned. Example: -5 becomes "4294967291px", which ParsePixelSize reads
    // back as -5.
    RETURN_IF_FAILED(ComBoundaryAs(E_OUTOFMEMORY, [&] { text.Format(L"%upx", static_cast<unsigned>(value)); }));
    return SetVariantText(out, text);
}

HRESULT VariantToTriState(LONG& value, const VARIANT& in) noexcept {
    if (const wchar_t* text = TextOf(in)) {
        const wchar_t* word = SkipBlanks(text);
        // Only "auto" is handled as text; any other text goes to the Boolean conversion below.
        if (*word == L'a') {
            if (std::wcscmp(word, L"auto") != 0) return TYPE_E_TYPEMISMATCH;
            value = 100;
            return S_OK;
        }
    }
    CComVariant flag;
    const HRESULT hr = ::VariantChangeType(&flag, const_cast<VARIANT*>(&in), 0, VT_BOOL);
    // The DISP_ code becomes the TYPE_ code; IsTypeMismatch accepts both anyway.
    if (hr == DISP_E_TYPEMISMATCH) return TYPE_E_TYPEMISMATCH;
    RETURN_IF_FAILED(hr);
    // Any nonzero boolVal counts as true, stored as -1.
    value = flag.boolVal != VARIANT_FALSE ? -1 : 0;
    return S_OK;
}

HRESULT TriStateToVariant(LONG value, VARIANT& out) noexcept {
    ::VariantClear(&out);
    // Only -1, 0 and 100 have a text form; any other value is a mismatch.
    switch (value) {
    case -1: return SetVariantText(out, L"true");
    case 0: return SetVariantText(out, L"false");
    case 100: return SetVariantText(out, L"auto");
    default: return TYPE_E_TYPEMISMATCH;
    }
}

// ---------------------------------------------------------------------------
// Reader

HRESULT CTuloDialogSettings::put_xml(BSTR markup) {
    CComBSTR text;
    // Separators go in first, so the refusal and the parse both see the repaired text.
    RETURN_IF_FAILED(InsertAttributeSeparators(markup, text));

    CComPtr<IXMLDOMDocument> document;
    RETURN_IF_FAILED(CreateSettingsDocument(document));
    // The BSTR length is passed, so a NUL anywhere in the text is refused.
    RETURN_IF_FAILED(RefuseBeforeParsing(text, text.Length()));
    CComPtr<IXMLDOMElement> root;
    RETURN_IF_FAILED(ParseIntoDocument(document, text, root));

    CComBSTR ns;
    const HRESULT nsResult = root->get_namespaceURI(&ns);
    RETURN_IF_FAILED(nsResult);
    // A root without a namespace (S_FALSE) counts as an unsupported namespace.
    if (nsResult == S_FALSE || !IsSupportedNamespace(ns)) return ReportSettingsError(E_SETTINGS_NAMESPACE, nullptr);
    CComBSTR baseName;
    RETURN_IF_FAILED(root->get_baseName(&baseName));
    // The base name has no prefix, so ui:window and window both qualify.
    if (!baseName || (std::wcscmp(baseName, L"window") != 0 && std::wcscmp(baseName, L"dialog") != 0))
        return ReportSettingsError(E_SETTINGS_MISSING, L"window");

    // From here the object ends either fully read or at its defaults.
    CObjectLock<CTuloDialogSettings> lock(this);
    // Resetting first leaves every absent attribute at its default.
    ResetToDefaults();
    HRESULT result = ReadRootAttributes(root);
    if (SUCCEEDED(result)) {
        CXmlNodeIterator titles;
        CComBSTR tagName(L"title");
        result = tagName ? root->getElementsByTagName(tagName, titles.Receive()) : E_OUTOFMEMORY;
        if (SUCCEEDED(result)) {
            // S_FALSE, meaning no title, is no failure; put_xml still ends with S_OK. Only the
            // first title is read.
            result = titles.MoveNext();
            if (result == S_OK) {
                CComPtr<IXMLDOMElement> titleElement;
                result = titles.GetCurrentElement(&titleElement);
                if (SUCCEEDED(result)) result = ReadTitle(titleElement);
            }
        }
    }
    // Any failure after the reset resets again, so no partly read state remains.
    if (FAILED(result)) {
        ResetToDefaults();
        return result;
    }
    return S_OK;
}

HRESULT CTuloDialogSettings::ReadRootAttributes(IXMLDOMElement* root) {
    enum class Kind { WindowType, TriState, Flag, PixelSize };
    struct Attribute {
        const wchar_t* name;
        Kind kind;
        LONG* number;
        VARIANT_BOOL* flag;
    };
    const Attribute attributes[] = {
        {L"type", Kind::WindowType, &m_type, nullptr},
        {L"isApplicationWindow", Kind::TriState, &m_isApplicationWindow, nullptr},
        {L"isMinimizedBox", Kind::Flag, nullptr, &m_isMinimizedBox},
        {L"isMaximizedBox", Kind::Flag, nullptr, &m_isMaximizedBox},
        {L"isResizable", Kind::Flag, nullptr, &m_isResizable},
        {L"isAlwaysOnTop", Kind::Flag, nullptr, &m_isAlwaysOnTop},
        {L"isFullScreen", Kind::Flag, nullptr, &m_isFullScreen},
        {L"clientWidth", Kind::PixelSize, &m_clientWidth, nullptr},
        {L"clientHeight", Kind::PixelSize, &m_clientHeight, nullptr},
    };
    // Missing attributes are skipped. A type mismatch is reported with the expected type's name,
    // and any other failure passes through unchanged.
    for (const Attribute& attribute : attributes) {
        CComVariant value;
        const HRESULT found = GetAttribute(root, attribute.name, &value);
        RETURN_IF_FAILED(found);
        if (found == S_FALSE) continue;
        HRESULT hr;
        const wchar_t* typeName;
        switch (attribute.kind) {
        case Kind::WindowType:
            typeName = L"dialog.type";
            hr = VariantToWindowType(*attribute.number, value);
            break;
        case Kind::TriState:
            typeName = L"booleanAndAuto";
            hr = VariantToTriState(*attribute.number, value);
            break;
        case Kind::Flag:
            typeName = L"xs:boolean";
            // Converted in place; the flag is stored only when the conversion succeeds.
            hr = ::VariantChangeType(&value, &value, 0, VT_BOOL);
            if (SUCCEEDED(hr)) *attribute.flag = value.boolVal;
            break;
        default:
            typeName = L"size.pixels-or-auto";
            hr = VariantToPixelSize(*attribute.number, value);
            break;
        }
        if (IsTypeMismatch(hr)) return ReportAttributeError(E_SETTINGS_TYPE, root, typeName);
        RETURN_IF_FAILED(hr);
    }
    return S_OK;
}

HRESULT CTuloDialogSettings::ReadTitle(IXMLDOMElement* titleElement) {
    RETURN_IF_FAILED(createTitle(&m_title));
    RETURN_IF_FAILED(ReadElementAttributes(titleElement, m_title.p));
    struct Child {
        const wchar_t* name;
        HRESULT (STDMETHODCALLTYPE ITuloTitleSettings::*put)(ITuloElementSettings*);
    };
    static const Child kChildren[] = {
        {L"caption", &ITuloTitleSettings::put_caption},
        {L"buttonClose", &ITuloTitleSettings::put_buttonClose},
        {L"buttonMinimize", &ITuloTitleSettings::put_buttonMinimize},
    };
    // Each child is the first descendant with that tag name; an absent one leaves that title slot
    // unset.
    for (const Child& child : kChildren) {
        CComPtr<ITuloElementSettings> binding;
        const HRESULT hr = ReadChildElement(titleElement, child.name, &binding);
        RETURN_IF_FAILED(hr);
        if (hr == S_OK && binding) RETURN_IF_FAILED((m_title->*child.put)(binding));
    }
    return S_OK;
}

HRESULT CTuloDialogSettings::ReadChildElement(IXMLDOMElement* titleElement, const wchar_t* name,
                                              ITuloElementSettings** binding) {
    *binding = nullptr;
    CXmlNodeIterator children;
    CComBSTR tagName(name);
    RETURN_IF_NULL_ALLOC(tagName.m_str);
    RETURN_IF_FAILED(titleElement->getElementsByTagName(tagName, children.Receive()));
    const HRESULT moved = children.MoveNext();
    RETURN_IF_FAILED(moved);
    // S_FALSE means the title has no such child.
    if (moved == S_FALSE) return S_FALSE;
    CComPtr<IXMLDOMElement> element;
    RETURN_IF_FAILED(children.GetCurrentElement(&element));
    CComPtr<ITuloElementSettings> created;
    RETURN_IF_FAILED(createElement(&created));
    RETURN_IF_FAILED(ReadElementAttributes(element.p, created.p));
    *binding = created.Detach();
    return S_OK;
}

// ---------------------------------------------------------------------------
// Writer

HRESULT CTuloDialogSettings::get_xml(BSTR* markup) {
    if (!IsWritableOutPointer(markup)) return E_INVALIDARG;
    *markup = nullptr;

    CComPtr<IXMLDOMDocument> document;
    RETURN_IF_FAILED(CreateSettingsDocument(document));
    // Parsing the template gives a root that already carries the prefix and the supported
    // namespace.
    CComBSTR templateText(kWriterTemplate);
    RETURN_IF_NULL_ALLOC(templateText.m_str);
    CComPtr<IXMLDOMElement> root;
    RETURN_IF_FAILED(ParseIntoDocument(document, templateText, root));
    {
        // The lock covers only reading the fields; serializing happens after it is released.
        CObjectLock<CTuloDialogSettings> lock(this);
        RETURN_IF_FAILED(WriteFields(document, root));
    }
    return document->get_xml(markup);
}

// Writes only values that differ from their defaults: type not wtAuto, sizes not -1, tri-state not
// 100, and flags not VARIANT_FALSE.
HRESULT CTuloDialogSettings::WriteFields(IXMLDOMDocument* document, IXMLDOMElement* root) {
    CComVariant value;
    if (m_type != wtAuto) {
        RETURN_IF_FAILED(WindowTypeToVariant(m_type, value));
        RETURN_IF_FAILED(SetAttribute(root, L"type", value));
    }
    if (m_clientWidth != -1) {
        RETURN_IF_FAILED(PixelSizeToVariant(m_clientWidth, value));
        RETURN_IF_FAILED(SetAttribute(root, L"clientWidth", value));
    }
    if (m_clientHeight != -1) {
        RETURN_IF_FAILED(PixelSizeToVariant(m_clientHeight, value));
        RETURN_IF_FAILED(SetAttribute(root, L"clientHeight", value));
    }
    if (m_isApplicationWindow != 100) {
        RETURN_IF_FAILED(TriStateToVariant(m_isApplicationWindow, value));
        RETURN_IF_FAILED(SetAttribute(root, L"isApplicationWindow", value));
    }
    const struct {
        const wchar_t* name;
        VARIANT_BOOL flag;
    } flags[] = {
        {L"isMinimizedBox", m_isMinimizedBox},
        {L"isMaximizedBox", m_isMaximizedBox},
        {L"isAlwaysOnTop", m_isAlwaysOnTop},
        {L"isResizable", m_isResizable},
    };
    for (const auto& flag : flags) {
        if (flag.flag == VARIANT_FALSE) continue;
        // `value` may still hold a text from the conversions above, so it is cleared before it is
        // reused as VT_BOOL.
        value.Clear();
        value.vt = VT_BOOL;
        value.boolVal = flag.flag;
        RETURN_IF_FAILED(SetAttribute(root, flag.name, value));
    }
    // isFullScreen is never written.
    if (m_title) {
        CComPtr<IXMLDOMElement> titleElement;
        RETURN_IF_FAILED(CreateChildElement(document, L"title", titleElement));
        RETURN_IF_FAILED(WriteTitle(document, titleElement, m_title));
        RETURN_IF_FAILED(AppendChild(root, titleElement));
    }
    return S_OK;
}
