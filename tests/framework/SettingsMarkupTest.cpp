// The settings markup: the reader's table of cases, the converters, the
// writer and its round trip, the built-in default text, the parse-error
// report, and markup that tries to reach outside.
#include <winsock2.h>

#include "StackDoubles.h"
#include "TestSupport.h"
#include "ThreadErrorInfo.h"

#include <algorithm>
#include <string>

#include "bridges/ComHelpers.h"
#include "framework/SettingsMarkup.h"
#include "LinearScaling.h"

using testing_support::Narrow;

namespace {

// The one namespace the reader supports. Rows below use a different version or a different case of
// it to show that those are refused.
const wchar_t kNs[] = L"urn:schemas-tulokit-mixed1.0";

// Reads the BSTR by its stored length, so embedded NULs are kept, and shows a null BSTR as
// "(null)" so it cannot be confused with empty text.
std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : L"(null)"; }

// The text without the white space that stands between one tag and the next
// or at either end.
std::wstring WithoutSpaceBetweenTags(const std::wstring& text) {
    // Removes runs of white space that lie between '>' and '<' or at either end, and keeps every
    // other run whole. For "<a>\n  <b> x </b>", the run after "<a>" goes, giving "<a><b> x </b>";
    // " x " stays because its runs touch 'x' rather than a tag.
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        size_t j = i;
        while (j < text.size() && iswspace(text[j])) ++j;
        // A run lies between tags when it starts the text or follows '>', and it reaches the end
        // or is followed by '<'.
        const bool between = (i == 0 || text[i - 1] == L'>') && (j == text.size() || text[j] == L'<');
        if (j > i && between) {
            i = j;
            continue;
        }
        // A run that is not between tags is copied whole and skipped in one step, so the loop does
        // not look at it again character by character.
        if (j > i) {
            out.append(text, i, j - i);
            i = j;
            continue;
        }
        // Any other character is copied as it is.
        out += text[i++];
    }
    return out;
}

// ---------------------------------------------------------------------------
// What a settings object holds, read through its interfaces.

struct Binding {
    std::wstring selector, cssClass;
    VARIANT_BOOL optional = VARIANT_FALSE;
    bool operator==(const Binding& o) const {
        return selector == o.selector && cssClass == o.cssClass && optional == o.optional;
    }
};

struct Snapshot {
    // The starting values are what a fresh settings object reads back, so kDefaults, a Snapshot
    // left as built, stands for an object at its defaults. Type 0, 100 and -1 are the values the
    // converters show as "auto".
    LONG type = 0;
    LONG isApplicationWindow = 100;
    VARIANT_BOOL isMinimizedBox = 0, isMaximizedBox = 0, isResizable = 0, isAlwaysOnTop = 0, isFullScreen = 0;
    LONG clientWidth = -1, clientHeight = -1;
    // Each has-flag says whether the matching binding exists. Without a title, no caption or
    // buttons are read.
    bool hasTitle = false;
    Binding title;
    bool hasCaption = false, hasClose = false, hasMinimize = false;
    Binding caption, close, minimize;

    // Builders for the table's expectations.
    Snapshot& Type(LONG v) { type = v; return *this; }
    Snapshot& AppWindow(LONG v) { isApplicationWindow = v; return *this; }
    Snapshot& Min(VARIANT_BOOL v) { isMinimizedBox = v; return *this; }
    Snapshot& Max(VARIANT_BOOL v) { isMaximizedBox = v; return *this; }
    Snapshot& Resizable(VARIANT_BOOL v) { isResizable = v; return *this; }
    Snapshot& Top(VARIANT_BOOL v) { isAlwaysOnTop = v; return *this; }
    Snapshot& Full(VARIANT_BOOL v) { isFullScreen = v; return *this; }
    Snapshot& Width(LONG v) { clientWidth = v; return *this; }
    Snapshot& Height(LONG v) { clientHeight = v; return *this; }
    Snapshot& Title(const wchar_t* s, const wchar_t* c = L"", VARIANT_BOOL o = VARIANT_FALSE) {
        hasTitle = true; title = {s, c, o}; return *this;
    }
    Snapshot& Caption(const wchar_t* s, const wchar_t* c = L"", VARIANT_BOOL o = VARIANT_FALSE) {
        hasCaption = true; caption = {s, c, o}; return *this;
    }
    Snapshot& Close(const wchar_t* s, const wchar_t* c = L"", VARIANT_BOOL o = VARIANT_FALSE) {
        hasClose = true; close = {s, c, o}; return *this;
    }
    Snapshot& Minimize(const wchar_t* s, const wchar_t* c = L"", VARIANT_BOOL o = VARIANT_FALSE) {
        hasMinimize = true; minimize = {s, c, o}; return *this;
    }

    // A binding is compared only where the snapshot has it, so the values left in an absent
    // binding do not matter.
    bool operator==(const Snapshot& o) const {
        return type == o.type && isApplicationWindow == o.isApplicationWindow && isMinimizedBox == o.isMinimizedBox &&
               isMaximizedBox == o.isMaximizedBox && isResizable == o.isResizable &&
               isAlwaysOnTop == o.isAlwaysOnTop && isFullScreen == o.isFullScreen && clientWidth == o.clientWidth &&
               clientHeight == o.clientHeight && hasTitle == o.hasTitle && (!hasTitle || title == o.title) &&
               hasCaption == o.hasCaption && (!hasCaption || caption == o.caption) && hasClose == o.hasClose &&
               (!hasClose || close == o.close) && hasMinimize == o.hasMinimize &&
               (!hasMinimize || minimize == o.minimize);
    }
};

// Puts a binding into text for failure messages.
std::string Describe(const Binding& b) {
    return "{" + Narrow(b.selector) + "," + Narrow(b.cssClass) + "," + std::to_string(b.optional) + "}";
}

// Lets gtest print a Snapshot when two differ, covering every compared field.
std::ostream& operator<<(std::ostream& os, const Snapshot& s) {
    os << "type " << s.type << " app " << s.isApplicationWindow << " min " << s.isMinimizedBox << " max "
       << s.isMaximizedBox << " res " << s.isResizable << " top " << s.isAlwaysOnTop << " full " << s.isFullScreen
       << " w " << s.clientWidth << " h " << s.clientHeight;
    if (s.hasTitle) os << " title " << Describe(s.title);
    if (s.hasCaption) os << " caption " << Describe(s.caption);
    if (s.hasClose) os << " close " << Describe(s.close);
    if (s.hasMinimize) os << " minimize " << Describe(s.minimize);
    return os;
}

// Works for both title and element settings, which share the selector, class and optional getters;
// the one BSTR serves both string reads.
template <class B>
Binding ReadBinding(B* binding) {
    Binding b;
    CComBSTR text;
    EXPECT_EQ(S_OK, binding->get_cssSelector(&text));
    b.selector = Text(text);
    EXPECT_EQ(S_OK, binding->get_cssClass(&text));
    b.cssClass = Text(text);
    EXPECT_EQ(S_OK, binding->get_optional(&b.optional));
    return b;
}

// The getters' results are not checked, so a getter that fails leaves the snapshot's starting
// value. Reading stops at a missing title, since the caption and buttons are reached only through
// it.
Snapshot Read(ITuloDialogSettings* settings) {
    Snapshot s;
    settings->get_type(&s.type);
    settings->get_isApplicationWindow(&s.isApplicationWindow);
    settings->get_isMinimizedBox(&s.isMinimizedBox);
    settings->get_isMaximizedBox(&s.isMaximizedBox);
    settings->get_isResizable(&s.isResizable);
    settings->get_isAlwaysOnTop(&s.isAlwaysOnTop);
    settings->get_isFullScreen(&s.isFullScreen);
    settings->get_clientWidth(&s.clientWidth);
    settings->get_clientHeight(&s.clientHeight);
    CComPtr<ITuloTitleSettings> title;
    settings->get_title(&title);
    if (!title) return s;
    s.hasTitle = true;
    s.title = ReadBinding(title.p);
    CComPtr<ITuloElementSettings> element;
    title->get_caption(&element);
    // The assignment inside the condition records whether the title has a caption and reads the
    // caption only then; the two buttons follow the same pattern.
    if ((s.hasCaption = element != nullptr)) s.caption = ReadBinding(element.p);
    title->get_buttonClose(&element);
    if ((s.hasClose = element != nullptr)) s.close = ReadBinding(element.p);
    title->get_buttonMinimize(&element);
    if ((s.hasMinimize = element != nullptr)) s.minimize = ReadBinding(element.p);
    return s;
}

// Builds an element from a binding through the settings object's factory, for Write to put under
// the title.
CComPtr<ITuloElementSettings> MakeElement(ITuloDialogSettings* settings, const Binding& b) {
    CComPtr<ITuloElementSettings> element;
    EXPECT_EQ(S_OK, settings->createElement(&element));
    element->put_cssSelector(CComBSTR(b.selector.c_str()));
    element->put_cssClass(CComBSTR(b.cssClass.c_str()));
    element->put_optional(b.optional);
    return element;
}

// Stores a snapshot into a settings object through its puts.
void Write(ITuloDialogSettings* settings, const Snapshot& s) {
    // Values are put without checking the results. So Write can store states that get_xml later
    // refuses, which RefusalsHandOutNoText relies on.
    settings->put_type(s.type);
    settings->put_isApplicationWindow(s.isApplicationWindow);
    settings->put_isMinimizedBox(s.isMinimizedBox);
    settings->put_isMaximizedBox(s.isMaximizedBox);
    settings->put_isResizable(s.isResizable);
    settings->put_isAlwaysOnTop(s.isAlwaysOnTop);
    settings->put_isFullScreen(s.isFullScreen);
    settings->put_clientWidth(s.clientWidth);
    settings->put_clientHeight(s.clientHeight);
    // A snapshot without a title puts a null title instead of building one.
    if (!s.hasTitle) {
        settings->put_title(nullptr);
        return;
    }
    // The title is filled in completely, children included, before it is put on the settings
    // object.
    CComPtr<ITuloTitleSettings> title;
    EXPECT_EQ(S_OK, settings->createTitle(&title));
    title->put_cssSelector(CComBSTR(s.title.selector.c_str()));
    title->put_cssClass(CComBSTR(s.title.cssClass.c_str()));
    title->put_optional(s.title.optional);
    if (s.hasCaption) title->put_caption(MakeElement(settings, s.caption));
    if (s.hasClose) title->put_buttonClose(MakeElement(settings, s.close));
    if (s.hasMinimize) title->put_buttonMinimize(MakeElement(settings, s.minimize));
    settings->put_title(title);
}

// When object is given, it receives the class pointer, for helpers that take the class rather than
// the interface, such as ResetIfKnownNamespace.
CComPtr<ITuloDialogSettings> NewSettings(CComObject<CTuloDialogSettings>** object = nullptr) {
    CComObject<CTuloDialogSettings>* created = nullptr;
    EXPECT_EQ(S_OK, CTuloDialogSettings::CreateInstance(&created));
    if (object) *object = created;
    return CComPtr<ITuloDialogSettings>(created);
}

// Built with the string's length, so NULs inside the text reach put_xml.
HRESULT PutXml(ITuloDialogSettings* settings, const std::wstring& text) {
    CComBSTR markup(static_cast<int>(text.size()), text.c_str());
    return settings->put_xml(markup);
}

using testing_support::TakenErrorInfo;
using testing_support::TakeThreadErrorInfo;

// A settings state that no read would produce, to tell "unchanged" from
// "back at the defaults".
const Snapshot kPrevious = Snapshot()
                               .Type(2)
                               .AppWindow(-1)
                               .Min(-1)
                               .Max(-1)
                               .Resizable(-1)
                               .Top(-1)
                               .Full(-1)
                               .Width(111)
                               .Height(222)
                               .Title(L"#previous", L"p", -1)
                               .Caption(L"#previousCaption");
// A snapshot left as built, equal to what a fresh object reads back.
const Snapshot kDefaults;

// Root(L" type=\"normal\"") gives a self-closing ui:window root that declares kNs followed by
// type="normal". With content, the root gets an end tag instead. The attributes must bring their
// own leading blank.
std::wstring Root(const std::wstring& attributes, const std::wstring& content = L"") {
    std::wstring text = L"<ui:window xmlns:ui=\"" + std::wstring(kNs) + L"\"" + attributes;
    return content.empty() ? text + L"/>" : text + L">" + content + L"</ui:window>";
}

// ---------------------------------------------------------------------------
// Reader

enum class Info { None, Parse, DocumentType, Nul };

// after is the state the object must hold once put_xml returns; info is the kind of error
// information it must leave on the thread.
struct ReaderRow {
    std::wstring text;
    HRESULT expected;
    Snapshot after;
    Info info;
};

// Values may have leading blanks but no trailing ones, and words are case-sensitive. A pixel size
// is a number followed by optional blanks and a word that begins with "px". A size beyond 32 bits
// is refused: 4294967536 is 2^32 + 240 and would otherwise wrap to 240.
TEST(SettingsReader, Cases) {
    const std::wstring ns(kNs);
    // The rows show two outcomes on failure. A wrong namespace, a missing or misnamed root, or
    // text that does not parse leaves kPrevious. A bad value or a missing selector leaves the
    // defaults. So the object is reset before values are read, and a later failure does not bring
    // back the earlier state.
    const ReaderRow rows[] = {
        // 0: roots, prefixes and namespaces
        {Root(L""), S_OK, kDefaults, Info::None},
        {L"<ui:dialog xmlns:ui=\"" + ns + L"\"/>", S_OK, kDefaults, Info::None},
        {L"<window xmlns=\"" + ns + L"\" type=\"normal\"/>", S_OK, Snapshot().Type(1), Info::None},
        {L"<x:dialog xmlns:x=\"" + ns + L"\" type=\"screen\"/>", S_OK, Snapshot().Type(4), Info::None},
        {L"<ui:window xmlns:ui=\"urn:schemas-tulokit-mixed2.0\" type=\"normal\"/>", E_SETTINGS_NAMESPACE, kPrevious,
         Info::None},
        // 5
        {L"<window type=\"normal\"/>", E_SETTINGS_NAMESPACE, kPrevious, Info::None},
        {L"<ui:window xmlns:ui=\"URN:SCHEMAS-TULOKIT-MIXED1.0\"/>", E_SETTINGS_NAMESPACE, kPrevious, Info::None},
        {L"<ui:frame xmlns:ui=\"" + ns + L"\" type=\"normal\"/>", E_SETTINGS_MISSING, kPrevious, Info::None},
        {L"<ui:Window xmlns:ui=\"" + ns + L"\"/>", E_SETTINGS_MISSING, kPrevious, Info::None},
        {L"", E_SETTINGS_SYNTAX, kPrevious, Info::Parse},
        // 10
        {Root(L" type=\"normal\"", L"<title cssSelector=\"#t\">"), E_SETTINGS_SYNTAX, kPrevious, Info::Parse},
        {L"<!DOCTYPE ui:window [<!ENTITY x \"y\">]>" + Root(L" type=\"normal\""), E_SETTINGS_SYNTAX, kPrevious,
         Info::DocumentType},
        // window type
        {Root(L" type=\"auto\""), S_OK, Snapshot().Type(0), Info::None},
        {Root(L" type=\"normal\""), S_OK, Snapshot().Type(1), Info::None},
        {Root(L" type=\"utility\""), S_OK, Snapshot().Type(2), Info::None},
        // 15
        {Root(L" type=\"custom\""), S_OK, Snapshot().Type(3), Info::None},
        {Root(L" type=\"  normal\""), S_OK, Snapshot().Type(1), Info::None},
        {Root(L" type=\"Normal\""), E_SETTINGS_TYPE, kDefaults, Info::None},
        {Root(L" type=\"normal \""), E_SETTINGS_TYPE, kDefaults, Info::None},
        {Root(L" type=\"unknown\""), E_SETTINGS_TYPE, kDefaults, Info::None},
        // 20
        {Root(L" type=\"1\""), E_SETTINGS_TYPE, kDefaults, Info::None},
        // pixel sizes
        {Root(L" clientWidth=\"240px\" clientHeight=\"320px\""), S_OK, Snapshot().Width(240).Height(320), Info::None},
        {Root(L" clientWidth=\"240 px\""), S_OK, Snapshot().Width(240), Info::None},
        {Root(L" clientWidth=\"240pxs wide\""), S_OK, Snapshot().Width(240), Info::None},
        {Root(L" clientWidth=\" 240px\""), S_OK, Snapshot().Width(240), Info::None},
        // 25
        {Root(L" clientWidth=\"auto\" clientHeight=\"-1px\""), S_OK, kDefaults, Info::None},
        {Root(L" clientWidth=\"240\""), E_SETTINGS_TYPE, kDefaults, Info::None},
        {Root(L" clientWidth=\"px\""), E_SETTINGS_TYPE, kDefaults, Info::None},
        {Root(L" clientHeight=\"240pixels\""), E_SETTINGS_TYPE, kDefaults, Info::None},  // the word must begin with px
        {Root(L" clientHeight=\"2147483647px\""), S_OK, Snapshot().Height(2147483647), Info::None},
        // 30: a number beyond 32 bits is refused rather than wrapped
        {Root(L" clientHeight=\"4294967536px\""), E_SETTINGS_TYPE, kDefaults, Info::None},
        {Root(L" clientHeight=\"99999999999999999999999px\""), E_SETTINGS_TYPE, kDefaults, Info::None},
        {Root(L" clientWidth=\"-4294967295px\""), E_SETTINGS_TYPE, kDefaults, Info::None},
        // tri-state
        {Root(L" isApplicationWindow=\"auto\""), S_OK, Snapshot().AppWindow(100), Info::None},
        {Root(L" isApplicationWindow=\"true\""), S_OK, Snapshot().AppWindow(-1), Info::None},
        // 35
        {Root(L" isApplicationWindow=\"false\""), S_OK, Snapshot().AppWindow(0), Info::None},
        {Root(L" isApplicationWindow=\" auto\""), S_OK, Snapshot().AppWindow(100), Info::None},
        {Root(L" isApplicationWindow=\"automatic\""), E_SETTINGS_TYPE, kDefaults, Info::None},
        {Root(L" isApplicationWindow=\"maybe\""), E_SETTINGS_TYPE, kDefaults, Info::None},
        // flags
        {Root(L" isMinimizedBox=\"true\" isMaximizedBox=\"true\" isResizable=\"true\" isAlwaysOnTop=\"true\""
              L" isFullScreen=\"true\""),
         S_OK, Snapshot().Min(-1).Max(-1).Resizable(-1).Top(-1).Full(-1), Info::None},
        // 40
        {Root(L" isMinimizedBox=\"false\" isResizable=\"-1\" isAlwaysOnTop=\"0\""), S_OK, Snapshot().Resizable(-1),
         Info::None},
        {Root(L" isResizable=\"maybe\""), E_SETTINGS_TYPE, kDefaults, Info::None},
        // a late failure takes back what was read before it
        {Root(L" type=\"normal\" isMinimizedBox=\"true\" clientWidth=\"wide\""), E_SETTINGS_TYPE, kDefaults,
         Info::None},
        // the pre-pass: attributes without a blank between them, blanks around '='
        {L"<ui:window xmlns:ui=\"" + ns + L"\"type=\"custom\"isResizable=\"true\"clientWidth='100px'/>", S_OK,
         Snapshot().Type(3).Resizable(-1).Width(100), Info::None},
        {Root(L" type=   \"utility\" clientWidth =  \"10px\""), S_OK, Snapshot().Type(2).Width(10), Info::None},
        // 45: title and its children
        {Root(L"",
              L"<title cssSelector=\"#t\" cssClass=\"tc\" optional=\"true\"><caption cssSelector=\"#c\"/>"
              L"<buttonClose cssSelector=\"#x\" cssClass=\"\"/><buttonMinimize cssSelector=\"#m\" optional=\"false\"/>"
              L"</title>"),
         S_OK, Snapshot().Title(L"#t", L"tc", -1).Caption(L"#c").Close(L"#x").Minimize(L"#m"), Info::None},
        {Root(L" type=\"normal\"", L"<title cssClass=\"tc\"/>"), E_SETTINGS_MISSING, kDefaults, Info::None},
        {Root(L"", L"<title cssSelector=\"\"/>"), E_SETTINGS_MISSING, kDefaults, Info::None},
        {Root(L"", L"<title cssSelector=\"#t\"><buttonClose cssClass=\"x\"/></title>"), E_SETTINGS_MISSING, kDefaults,
         Info::None},
        {Root(L"", L"<title cssSelector=\"#t\" optional=\"perhaps\"/>"), DISP_E_TYPEMISMATCH, kDefaults, Info::None},
        // 50: at any depth, and the first of each name wins
        {Root(L"",
              L"<group><title cssSelector=\"#deep\"><div><caption cssSelector=\"#c1\"/></div>"
              L"<caption cssSelector=\"#c2\"/></title></group><title cssSelector=\"#second\"/>"),
         S_OK, Snapshot().Title(L"#deep").Caption(L"#c1"), Info::None},
        // everything else is ignored
        {Root(L" colour=\"red\"", L"<!-- a note --><other cssSelector=\"#o\"/>text"),
         S_OK, kDefaults, Info::None},
        // 52: a NUL ends nothing: what follows it is part of the text, which is
        // then not well-formed
        {Root(L" type=\"normal\"") + std::wstring(1, L'\0') + L"<junk", E_SETTINGS_SYNTAX, kPrevious, Info::Nul},
        {L"<ui:window xmlns:ui=\"" + ns + L"\"\n type=\"normal\"/>" + std::wstring(2, L'\0'), E_SETTINGS_SYNTAX,
         kPrevious, Info::Nul},
    };
    // Each row starts from a fresh object holding kPrevious, and this is checked first so that a
    // failing row cannot be mistaken for a Write that did not take.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        SCOPED_TRACE(::testing::Message() << "row " << i);
        const ReaderRow& r = rows[i];
        CComPtr<ITuloDialogSettings> settings = NewSettings();
        Write(settings, kPrevious);
        ASSERT_EQ(kPrevious, Read(settings));
        // Error information is cleared, so whatever is present afterwards was left by put_xml.
        SetErrorInfo(0, nullptr);

        EXPECT_EQ(r.expected, PutXml(settings, r.text)) << "row " << i;
        EXPECT_EQ(r.after, Read(settings)) << "row " << i;
        // What put_xml left on the thread, taken for the checks below.
        TakenErrorInfo left = TakeThreadErrorInfo();
        switch (r.info) {
        case Info::None:
            EXPECT_FALSE(left.present) << "row " << i;
            break;
        case Info::Parse:
            ASSERT_TRUE(left.present) << "row " << i;
            // The error is reported against the settings interface.
            EXPECT_TRUE(IsEqualGUID(__uuidof(ITuloDialogSettings), left.iid)) << "row " << i;
            // "<reason> (<line>, <position>)"; the texts are the platform's.
            EXPECT_NE(std::wstring::npos, left.description.find(L" (")) << "row " << i;
            EXPECT_EQ(L')', left.description.back()) << "row " << i;
            break;
        case Info::DocumentType:
            ASSERT_TRUE(left.present) << "row " << i;
            EXPECT_EQ(Narrow(L"A document type declaration is not allowed in settings markup. (1, 1)"),
                      Narrow(left.description))
                << "row " << i;
            break;
        case Info::Nul: {
            ASSERT_TRUE(left.present) << "row " << i;
            const size_t nul = r.text.find(L'\0');
            const size_t lineStart = r.text.rfind(L'\n', nul) == std::wstring::npos ? 0 : r.text.rfind(L'\n', nul) + 1;
            const long line = 1 + static_cast<long>(std::count(r.text.begin(), r.text.begin() + nul, L'\n'));
            EXPECT_EQ("A NUL character is not allowed in settings markup. (" + std::to_string(line) + ", " +
                          std::to_string(nul - lineStart + 1) + ")",
                      Narrow(left.description))
                << "row " << i;
            break;
        }
        }
    }
}

// A null BSTR is read as a syntax error: kPrevious stays in place and error information is still
// left.
TEST(SettingsReader, NullTextIsASyntaxError) {
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    Write(settings, kPrevious);
    EXPECT_EQ(E_SETTINGS_SYNTAX, settings->put_xml(nullptr));
    EXPECT_EQ(kPrevious, Read(settings));
    EXPECT_TRUE(TakeThreadErrorInfo().present);
}

// ---------------------------------------------------------------------------
// The pre-pass on its own.

TEST(SettingsReader, PrePass) {
    // The pre-pass alone. A blank is added after a closing delimiter followed by a letter, by '-'
    // or by the end of the text, and none is added before a blank, '/' or '>'. The delimiter is
    // whatever character follows '=' after any blanks, quote or not: "a=b cb-->" opens with 'b',
    // closes at the 'b' of "cb", and gets its blank before "-->".
    struct Row {
        const wchar_t* in;
        const wchar_t* out;
    };
    const Row rows[] = {
        {L"<a x=\"1\"y=\"2\"/>", L"<a x=\"1\" y=\"2\"/>"},
        {L"<a x=\"1\" y='2'>", L"<a x=\"1\" y='2'>"},
        {L"<a x=  \"1\"/>", L"<a x=  \"1\"/>"},
        {L"x=\"1\"", L"x=\"1\" "},  // the end of the text counts: a blank is appended
        {L"x=\"1", L"x=\"1"},       // no closing delimiter: the pass ends
        {L"x=   ", L"x=   "},       // only blanks after '='
        {L"<!-- a=b cb--><a/>", L"<!-- a=b cb --><a/>"},  // characters only, not structure
        {L"no equals", L"no equals"},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        CComBSTR repaired;
        EXPECT_EQ(S_OK, InsertAttributeSeparators(CComBSTR(rows[i].in), repaired)) << "row " << i;
        EXPECT_EQ(Narrow(rows[i].out), Narrow(Text(repaired))) << "row " << i;
    }
    CComBSTR repaired;
    // A null input gives an empty BSTR, not a null one.
    EXPECT_EQ(S_OK, InsertAttributeSeparators(nullptr, repaired));
    ASSERT_NE(nullptr, repaired.m_str);
    EXPECT_EQ(0u, repaired.Length());
}

// A long text with many values written without separators: the pre-pass
// gives the expected text, and its work grows with the text's length.
TEST(SettingsReader, PrePassWorkGrowsLinearly) {
    // The text as written, and the form the pre-pass must turn it into.
    struct Input {
        CComBSTR text;
        std::wstring expected;
    };
    // Each pair adds eleven characters and gets one blank before "b", so the expected text grows
    // by twelve characters per pair.
    const auto make = [](size_t pairs) {
        std::wstring text = L"<ui:window", expected = L"<ui:window";
        for (size_t i = 0; i < pairs; ++i) {
            text += L" a=\"1\"b='2'";
            expected += L" a=\"1\" b='2'";
        }
        text += L"/>";
        expected += L"/>";
        return Input{CComBSTR(static_cast<int>(text.size()), text.data()), expected};
    };
    constexpr int kFactor = 16;
    // 6000 and 96000 pairs, sixteen times apart, timed the same way as the unescaping test.
    const Input small = make(6000), large = make(6000 * kFactor);  // about 1.2 MB as UTF-16
    ASSERT_NE(nullptr, large.text.m_str);

    // Both results are checked in full first, so a quick but wrong pass cannot pass the timing.
    for (const Input* input : {&small, &large}) {
        CComBSTR repaired;
        ASSERT_EQ(S_OK, InsertAttributeSeparators(input->text, repaired));
        ASSERT_EQ(input->expected.size(), repaired.Length());
        EXPECT_TRUE(input->expected == std::wstring(repaired.m_str, repaired.Length()));
    }
    const auto run = [](const Input& input) {
        return [&input] {
            CComBSTR repaired;
            InsertAttributeSeparators(input.text, repaired);
        };
    };
    EXPECT_TRUE(linear_scaling::GrowsLinearly(run(small), run(large), kFactor));
}

// ---------------------------------------------------------------------------
// Converters

TEST(SettingsConverters, Readers) {
    // The readers take a VARIANT holding text, text by reference or a number. Window types come as
    // words or as numbers from 0 to 5, pixel sizes only as text, and tri-states as booleans,
    // numbers or words. The empty object row answers DISP_E_TYPEMISMATCH; the other refusals
    // answer TYPE_E_TYPEMISMATCH.
    enum Conv { WindowType, PixelSize, TriState };
    struct Row {
        Conv conv;
        CComVariant value;
        HRESULT expected;
        LONG result;  // when expected is S_OK
    };
    // A by-reference variant pointing at byRefText's string. CComVariant copies such a variant as
    // the reference, so byRefText must outlive the rows; the same holds for byRefSize below.
    CComBSTR byRefText(L"custom");
    VARIANT byRef;
    byRef.vt = VT_BSTR | VT_BYREF;
    byRef.pbstrVal = &byRefText.m_str;
    CComBSTR byRefSize(L"12px");
    VARIANT byRefPixels;
    byRefPixels.vt = VT_BSTR | VT_BYREF;
    byRefPixels.pbstrVal = &byRefSize.m_str;
    // Pixel sizes are read into 32 bits over the range -2147483648 to 4294967295, so
    // "4294967295px" comes back as -1. One step past either end is refused.
    const Row rows[] = {
        {WindowType, CComVariant(L"screen"), S_OK, 4},
        {WindowType, CComVariant(byRef), S_OK, 3},
        {WindowType, CComVariant(5), S_OK, 5},  // a number may say wtUnknown; a word may not
        {WindowType, CComVariant(6), TYPE_E_TYPEMISMATCH, 0},
        {WindowType, CComVariant(-1), TYPE_E_TYPEMISMATCH, 0},
        {WindowType, CComVariant(L"x"), TYPE_E_TYPEMISMATCH, 0},
        {WindowType, CComVariant(L""), TYPE_E_TYPEMISMATCH, 0},
        {WindowType, CComVariant(static_cast<IUnknown*>(nullptr)), DISP_E_TYPEMISMATCH, 0},
        {PixelSize, CComVariant(L"0px"), S_OK, 0},
        {PixelSize, CComVariant(L"+7px"), S_OK, 7},
        {PixelSize, CComVariant(L"4294967295px"), S_OK, -1},
        {PixelSize, CComVariant(L"-2147483648px"), S_OK, LONG(0x80000000)},
        {PixelSize, CComVariant(L"-2147483649px"), TYPE_E_TYPEMISMATCH, 0},
        {PixelSize, CComVariant(L"4294967296px"), TYPE_E_TYPEMISMATCH, 0},
        {PixelSize, CComVariant(L"12p"), TYPE_E_TYPEMISMATCH, 0},
        {PixelSize, CComVariant(L"12 p x"), TYPE_E_TYPEMISMATCH, 0},
        {PixelSize, CComVariant(L"12\tpx"), S_OK, 12},
        {PixelSize, CComVariant(L"auto "), TYPE_E_TYPEMISMATCH, 0},
        {PixelSize, CComVariant(byRefPixels), S_OK, 12},
        {PixelSize, CComVariant(240), TYPE_E_TYPEMISMATCH, 0},  // only text is a pixel size
        {TriState, CComVariant(true), S_OK, -1},
        {TriState, CComVariant(0), S_OK, 0},
        {TriState, CComVariant(L"  auto"), S_OK, 100},
        {TriState, CComVariant(L"au"), TYPE_E_TYPEMISMATCH, 0},
        {TriState, CComVariant(L"sometimes"), TYPE_E_TYPEMISMATCH, 0},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // The marker must survive every refused conversion, as the check below requires, so a
        // converter writes its result only on success.
        LONG value = 0x5a5a;
        HRESULT hr = E_UNEXPECTED;
        switch (rows[i].conv) {
        case WindowType: hr = VariantToWindowType(value, rows[i].value); break;
        case PixelSize: hr = VariantToPixelSize(value, rows[i].value); break;
        case TriState: hr = VariantToTriState(value, rows[i].value); break;
        }
        EXPECT_EQ(rows[i].expected, hr) << "row " << i;
        EXPECT_EQ(rows[i].expected == S_OK ? rows[i].result : 0x5a5a, value) << "row " << i;
    }
}

TEST(SettingsConverters, Writers) {
    // On a refusal, the output that started as "previous" is left VT_EMPTY. A negative pixel size
    // other than -1 is written as its unsigned 32-bit value: -2 becomes 4294967294px, which is
    // 2^32 - 2.
    enum Conv { WindowType, PixelSize, TriState };
    struct Row {
        Conv conv;
        LONG value;
        HRESULT expected;
        const wchar_t* text;
    };
    const Row rows[] = {
        {WindowType, 0, S_OK, L"auto"},      {WindowType, 1, S_OK, L"normal"},
        {WindowType, 2, S_OK, L"utility"},   {WindowType, 3, S_OK, L"custom"},
        {WindowType, 4, S_OK, L"screen"},    {WindowType, 5, E_FAIL, nullptr},
        {WindowType, -1, E_FAIL, nullptr},   {PixelSize, -1, S_OK, L"auto"},
        {PixelSize, 0, S_OK, L"0px"},        {PixelSize, 240, S_OK, L"240px"},
        {PixelSize, -2, S_OK, L"4294967294px"},
        {TriState, -1, S_OK, L"true"},       {TriState, 0, S_OK, L"false"},
        {TriState, 100, S_OK, L"auto"},      {TriState, 1, TYPE_E_TYPEMISMATCH, nullptr},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // Starts with text, so the refusing rows can show that the old value is cleared.
        CComVariant out(L"previous");
        HRESULT hr = E_UNEXPECTED;
        switch (rows[i].conv) {
        case WindowType: hr = WindowTypeToVariant(rows[i].value, out); break;
        case PixelSize: hr = PixelSizeToVariant(rows[i].value, out); break;
        case TriState: hr = TriStateToVariant(rows[i].value, out); break;
        }
        EXPECT_EQ(rows[i].expected, hr) << "row " << i;
        if (rows[i].text) {
            ASSERT_EQ(VT_BSTR, out.vt) << "row " << i;
            EXPECT_EQ(Narrow(rows[i].text), Narrow(Text(out.bstrVal))) << "row " << i;
        } else {
            EXPECT_EQ(VT_EMPTY, out.vt) << "row " << i;  // cleared, nothing handed out
        }
    }
}

// ---------------------------------------------------------------------------
// Writer

TEST(SettingsWriter, RoundTripKeepsEveryFieldButFullScreen) {
    // The round trip gives back every field except full screen, which comes back false because the
    // writer leaves it out.
    const Snapshot states[] = {
        Snapshot()
            .Type(3)
            .AppWindow(0)
            .Min(-1)
            .Max(-1)
            .Resizable(-1)
            .Top(-1)
            .Full(-1)
            .Width(240)
            .Height(320)
            .Title(L"#t", L"title & \"class\"", -1)
            .Caption(L"#c", L"cc", -1)
            .Close(L"div > a[href='x']")
            .Minimize(L"#m", L"", -1),
        Snapshot().Type(4).AppWindow(-1).Width(1).Full(-1),
        Snapshot().Type(1).Height(0).Title(L"#only"),
        kDefaults,
    };
    for (size_t i = 0; i < sizeof(states) / sizeof(states[0]); ++i) {
        CComPtr<ITuloDialogSettings> source = NewSettings();
        Write(source, states[i]);
        // A marker in place of a real text, which a successful get_xml overwrites.
        BSTR markup = DEADBEEF_PTR(BSTR);
        ASSERT_EQ(S_OK, source->get_xml(&markup)) << "row " << i;
        CComBSTR owned;
        // owned takes over the returned BSTR and frees it at the end of the iteration.
        owned.Attach(markup);
        EXPECT_EQ(states[i], Read(source)) << "row " << i;  // the writer changes nothing

        CComPtr<ITuloDialogSettings> copy = NewSettings();
        // The copy starts at kPrevious rather than at the defaults. So any field the text leaves
        // out must fall back to its default for the expected state to match; kPrevious has full
        // screen on, and the copy ends with it off.
        Write(copy, kPrevious);
        ASSERT_EQ(S_OK, copy->put_xml(owned)) << "row " << i << ": " << Narrow(Text(owned));
        Snapshot expected = states[i];
        expected.isFullScreen = VARIANT_FALSE;
        EXPECT_EQ(expected, Read(copy)) << "row " << i << ": " << Narrow(Text(owned));
    }
}

TEST(SettingsWriter, WritesOnlyWhatDiffersInItsOrder) {
    // The writer leaves out values at their defaults and empty classes, and writes the rest in its
    // own order. The buttons show this: they are put as caption, close, minimize but written as
    // close, caption, minimize.
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    Write(settings, Snapshot()
                        .Type(2)
                        .AppWindow(-1)
                        .Min(-1)
                        .Max(-1)
                        .Resizable(-1)
                        .Top(-1)
                        .Full(-1)
                        .Width(10)
                        .Height(20)
                        .Title(L"#t", L"", -1)
                        .Minimize(L"#m")
                        .Caption(L"#c")
                        .Close(L"#x"));
    CComBSTR markup;
    ASSERT_EQ(S_OK, settings->get_xml(&markup));
    const std::wstring text = Text(markup);
    const wchar_t* order[] = {L"<ui:window", L"xmlns:ui=\"urn:schemas-tulokit-mixed1.0\"", L"type=\"utility\"",
                              L"clientWidth=\"10px\"", L"clientHeight=\"20px\"", L"isApplicationWindow=\"true\"",
                              L"isMinimizedBox=", L"isMaximizedBox=", L"isAlwaysOnTop=", L"isResizable=",
                              L"<title cssSelector=\"#t\" optional=\"true\"", L"<buttonClose cssSelector=\"#x\"",
                              L"<caption cssSelector=\"#c\"", L"<buttonMinimize cssSelector=\"#m\""};
    // Each search starts where the previous item was found, so the items must appear in the listed
    // order.
    size_t at = 0;
    for (size_t i = 0; i < sizeof(order) / sizeof(order[0]); ++i) {
        const size_t found = text.find(order[i], at);
        ASSERT_NE(std::wstring::npos, found) << "item " << i << " in " << Narrow(text);
        at = found;
    }
    // Full screen is on in this object, but it is not written.
    EXPECT_EQ(std::wstring::npos, text.find(L"isFullScreen")) << Narrow(text);
    EXPECT_EQ(std::wstring::npos, text.find(L"cssClass")) << Narrow(text);  // empty classes are left out

    // An object at its defaults writes the bare root.
    CComPtr<ITuloDialogSettings> plain = NewSettings();
    ASSERT_EQ(S_OK, plain->get_xml(&markup));
    const std::wstring bare = WithoutSpaceBetweenTags(Text(markup));
    EXPECT_EQ(Narrow(L"<ui:window xmlns:ui=\"urn:schemas-tulokit-mixed1.0\"/>"), Narrow(bare));
}

TEST(SettingsWriter, RefusalsHandOutNoText) {
    // States that the puts accept but the writer refuses. get_xml returns the reason, sets the
    // text to null and leaves the object as it was. Type 5 is a number the window-type reader
    // accepts, yet the writer has no word for it.
    struct Row {
        Snapshot state;
        HRESULT expected;
    };
    const Row rows[] = {
        {Snapshot().Type(5), E_FAIL},
        {Snapshot().Type(7), E_FAIL},
        {Snapshot().AppWindow(1), TYPE_E_TYPEMISMATCH},
        {Snapshot().Title(L""), E_SETTINGS_MISSING},
        {Snapshot().Title(L"#t").Minimize(L""), E_SETTINGS_MISSING},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        CComPtr<ITuloDialogSettings> settings = NewSettings();
        Write(settings, rows[i].state);
        // A marker, so the null check below shows that get_xml cleared the text itself.
        BSTR markup = DEADBEEF_PTR(BSTR);
        EXPECT_EQ(rows[i].expected, settings->get_xml(&markup)) << "row " << i;
        EXPECT_EQ(nullptr, markup) << "row " << i;
        EXPECT_EQ(rows[i].state, Read(settings)) << "row " << i;
    }
}

// ---------------------------------------------------------------------------
// The built-in default

TEST(DefaultSettingsMarkup, ReadsWritesNormalisedAndReadsBackTheSame) {
    // The length pins the built-in text, so any edit to it shows here as well as in the expected
    // state below.
    EXPECT_EQ(327u, wcslen(DefaultDialogSettingsMarkup));
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    // LoadSettingsText reads a plain string into the object.
    ASSERT_EQ(S_OK, LoadSettingsText(settings, DefaultDialogSettingsMarkup));
    const Snapshot expected = Snapshot()
                                  .Title(L"#e_window_title", L"", -1)
                                  .Close(L"#e_close_btn", L"e_close_btn", -1)
                                  .Minimize(L"#e_minimize_btn", L"e_minimize_btn", -1);
    EXPECT_EQ(expected, Read(settings));

    CComBSTR normalised;
    // Written back, the default gives the normalised text below, with empty classes left out.
    ASSERT_EQ(S_OK, settings->get_xml(&normalised));
    // Line breaks and indentation between tags are the serialiser's own.
    const std::wstring text = WithoutSpaceBetweenTags(Text(normalised));
    EXPECT_EQ(Narrow(L"<ui:window xmlns:ui=\"urn:schemas-tulokit-mixed1.0\">"
                     L"<title cssSelector=\"#e_window_title\" optional=\"true\">"
                     L"<buttonClose cssSelector=\"#e_close_btn\" cssClass=\"e_close_btn\" optional=\"true\"/>"
                     L"<buttonMinimize cssSelector=\"#e_minimize_btn\" cssClass=\"e_minimize_btn\" optional=\"true\"/>"
                     L"</title></ui:window>"),
              Narrow(text));

    CComPtr<ITuloDialogSettings> again = NewSettings();
    // Reading the normalised text and writing it again gives the same text, character for
    // character, spacing included.
    ASSERT_EQ(S_OK, again->put_xml(normalised));
    EXPECT_EQ(expected, Read(again));
    CComBSTR second;
    ASSERT_EQ(S_OK, again->get_xml(&second));
    EXPECT_EQ(Narrow(Text(normalised)), Narrow(Text(second)));  // a fixed point
}

TEST(DefaultSettingsMarkup, LoadSettingsTextAndResetIfKnownNamespace) {
    // A null settings pointer answers E_POINTER.
    EXPECT_EQ(E_POINTER, LoadSettingsText(nullptr, DefaultDialogSettingsMarkup));
    CComObject<CTuloDialogSettings>* object = nullptr;
    CComPtr<ITuloDialogSettings> settings = NewSettings(&object);
    Write(settings, kPrevious);
    SetErrorInfo(0, nullptr);
    // A null text is a syntax error and the earlier state stays. The error information it leaves
    // is taken, so the later check for no error information starts clean.
    EXPECT_EQ(E_SETTINGS_SYNTAX, LoadSettingsText(settings, nullptr));
    EXPECT_EQ(kPrevious, Read(settings));
    TakeThreadErrorInfo();

    // Only an exact match counts. A trailing blank or a null namespace answers
    // E_SETTINGS_NAMESPACE, changes nothing and leaves no error information.
    EXPECT_EQ(E_SETTINGS_NAMESPACE, ResetIfKnownNamespace(object, L"urn:schemas-tulokit-mixed1.0 "));
    EXPECT_EQ(E_SETTINGS_NAMESPACE, ResetIfKnownNamespace(object, nullptr));
    EXPECT_EQ(kPrevious, Read(settings));
    EXPECT_FALSE(TakeThreadErrorInfo().present);
    // The known namespace resets the object to its defaults.
    EXPECT_EQ(S_OK, ResetIfKnownNamespace(object, SupportedNamespaces[0]));
    EXPECT_EQ(kDefaults, Read(settings));

    EXPECT_STREQ(L"urn:schemas-tulokit-mixed1.0", SupportedNamespaces[0]);
    // The list of supported namespaces ends with a null entry after its one name.
    EXPECT_EQ(nullptr, SupportedNamespaces[1]);
}

// ---------------------------------------------------------------------------
// The parse-error report

// A parse error whose members answer what the test says; counted, and
// strict in the members no test expects.
class FakeParseError : public testing_support::StackDispatch<IXMLDOMParseError> {
public:
    // The answers and values for the counted members; calling any other member fails the test.
    HRESULT reasonAnswer = S_OK, lineAnswer = S_OK, positionAnswer = S_OK;
    std::wstring reason;
    long line = 0, position = 0;

    STDMETHOD(get_errorCode)(LONG*) override { return testing_support::UnexpectedCall("IXMLDOMParseError::get_errorCode"); }
    STDMETHOD(get_url)(BSTR*) override { return testing_support::UnexpectedCall("IXMLDOMParseError::get_url"); }
    // On success, the reason is handed out as a new BSTR for the caller to free. On failure, the
    // out value is null.
    STDMETHOD(get_reason)(BSTR* value) override {
        *value = SUCCEEDED(reasonAnswer) ? SysAllocStringLen(reason.c_str(), static_cast<UINT>(reason.size()))
                                         : nullptr;
        return reasonAnswer;
    }
    STDMETHOD(get_srcText)(BSTR*) override { return testing_support::UnexpectedCall("IXMLDOMParseError::get_srcText"); }
    STDMETHOD(get_line)(LONG* value) override {
        *value = 77;  // whatever a failing call leaves must not show
        if (SUCCEEDED(lineAnswer)) *value = line;
        return lineAnswer;
    }
    STDMETHOD(get_linepos)(LONG* value) override {
        *value = 77;
        if (SUCCEEDED(positionAnswer)) *value = position;
        return positionAnswer;
    }
    STDMETHOD(get_filepos)(LONG*) override { return testing_support::UnexpectedCall("IXMLDOMParseError::get_filepos"); }
};

// The description has the form "reason (line, position)". A line or position that cannot be read
// shows as -1, while a reason that cannot be read leaves no error information at all.
TEST(ReportParseError, FormatsReasonLineAndPosition) {
    const std::wstring longReason(100000, L'r');
    struct Row {
        std::wstring reason;
        HRESULT reasonAnswer;
        long line;
        HRESULT lineAnswer;
        long position;
        HRESULT positionAnswer;
        const wchar_t* expected;  // null: no error information
    };
    const Row rows[] = {
        {L"End tag was not expected.", S_OK, 3, S_OK, 14, S_OK, L"End tag was not expected. (3, 14)"},
        {L"error", S_OK, 0, S_OK, 0, S_OK, L"error (0, 0)"},
        {L"bad", S_OK, 3, E_FAIL, 14, S_OK, L"bad (-1, 14)"},
        {L"bad", S_OK, 3, S_OK, 14, E_FAIL, L"bad (3, -1)"},
        {L"", S_OK, 1, S_OK, 2, S_OK, L" (1, 2)"},
        {L"%s%d%n", S_OK, 1, S_OK, 2, S_OK, L"%s%d%n (1, 2)"},  // the reason is data, not a format
        {L"lost", E_FAIL, 1, S_OK, 1, S_OK, nullptr},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        FakeParseError error;
        error.reason = rows[i].reason;
        error.reasonAnswer = rows[i].reasonAnswer;
        error.line = rows[i].line;
        error.lineAnswer = rows[i].lineAnswer;
        error.position = rows[i].position;
        error.positionAnswer = rows[i].positionAnswer;
        SetErrorInfo(0, nullptr);
        ReportParseErrorDetails(&error);
        TakenErrorInfo left = TakeThreadErrorInfo();
        // ReportParseErrorDetails gives back every reference it took to the parse error.
        EXPECT_EQ(1, error.refs) << "row " << i;
        if (!rows[i].expected) {
            EXPECT_FALSE(left.present) << "row " << i;
            continue;
        }
        ASSERT_TRUE(left.present) << "row " << i;
        EXPECT_TRUE(IsEqualGUID(__uuidof(ITuloDialogSettings), left.iid)) << "row " << i;
        EXPECT_EQ(Narrow(rows[i].expected), Narrow(left.description)) << "row " << i;
    }

    // A reason far longer than any fixed buffer comes through whole.
    FakeParseError error;
    error.reason = longReason;
    error.line = 12;
    error.position = 34;
    ReportParseErrorDetails(&error);
    TakenErrorInfo left = TakeThreadErrorInfo();
    ASSERT_TRUE(left.present);
    // " (12, 34)" adds nine characters to the 100000 of the reason.
    EXPECT_EQ(longReason.size() + 9, left.description.size());
    EXPECT_EQ(longReason + L" (12, 34)", left.description);
}

TEST(ReportParseError, RealMalformedTextCarriesThePlatformsParseError) {
    const wchar_t* malformed = L"<ui:window xmlns:ui=\"urn:schemas-tulokit-mixed1.0\"><title></ui:window>";
    // What the platform's own document says about the text.
    CComPtr<IXMLDOMDocument> document;
    // The platform's XML DOM document parses the same text, giving the reason, line and position
    // the report must reproduce.
    ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_XmlDomDocument, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IXMLDOMDocument),
                                       reinterpret_cast<void**>(&document)));
    // Synchronous loading, so loadXML has finished parsing when it returns.
    document->put_async(VARIANT_FALSE);
    VARIANT_BOOL parsed = VARIANT_TRUE;
    document->loadXML(CComBSTR(malformed), &parsed);
    ASSERT_EQ(VARIANT_FALSE, parsed);
    CComPtr<IXMLDOMParseError> error;
    ASSERT_EQ(S_OK, document->get_parseError(&error));
    CComBSTR reason;
    long line = -5, position = -5;
    ASSERT_EQ(S_OK, error->get_reason(&reason));
    error->get_line(&line);
    error->get_linepos(&position);
    const std::wstring expected = Text(reason) + L" (" + std::to_wstring(line) + L", " + std::to_wstring(position) + L")";

    SetErrorInfo(0, nullptr);
    // ReportParseError takes the document and reports its parse error in the same format.
    ReportParseError(document);
    EXPECT_EQ(Narrow(expected), Narrow(TakeThreadErrorInfo().description));

    // Through the reader, and on into the framework's exception.
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    // The reader leaves the same description, and ThrowComError carries it into an MFC
    // COleDispatchException.
    ASSERT_EQ(E_SETTINGS_SYNTAX, settings->put_xml(CComBSTR(malformed)));
    std::wstring thrown;
    try {
        ThrowComError(E_SETTINGS_SYNTAX, settings);
    } catch (CException* e) {
        ASSERT_TRUE(e->IsKindOf(RUNTIME_CLASS(COleDispatchException)));
        thrown = static_cast<COleDispatchException*>(e)->m_strDescription.GetString();
        // MFC exceptions are freed through Delete.
        e->Delete();
    }
    EXPECT_EQ(Narrow(expected), Narrow(thrown));

    SetErrorInfo(0, nullptr);
    // With no document, nothing is reported.
    ReportParseError(nullptr);
    EXPECT_FALSE(TakeThreadErrorInfo().present);
}

// ---------------------------------------------------------------------------
// Markup that points outside is never followed.

// An HTTP listener on 127.0.0.1 that counts connections and answers each
// with a small DTD; it stops by itself when the test ends or after 30 s.
class LoopbackCounter {
public:
    // Port 0 lets the system choose a free port, which getsockname reads back. If any step before
    // that fails, Port() stays 0, which the test checks. The serving thread is started last, after
    // the listener and the stop event exist.
    LoopbackCounter() {
        WSADATA data;
        if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
        m_started = true;
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return;
        if (listen(m_listener, 8) != 0) return;
        int length = sizeof(address);
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        m_thread = CreateThread(nullptr, 0, [](void* p) -> DWORD { static_cast<LoopbackCounter*>(p)->Serve(); return 0; },
                                this, 0, nullptr);
    }
    // Signals the thread to stop and waits up to 5 seconds before closing its handles; WSACleanup
    // is called only when WSAStartup succeeded.
    ~LoopbackCounter() {
        if (m_stop) SetEvent(m_stop);
        if (m_thread) {
            WaitForSingleObject(m_thread, 5000);
            CloseHandle(m_thread);
        }
        if (m_stop) CloseHandle(m_stop);
        if (m_listener != INVALID_SOCKET) closesocket(m_listener);
        if (m_started) WSACleanup();
    }
    unsigned short Port() const { return m_port; }
    LONG Connections() const { return m_connections; }

private:
    // Polls for connections in 50 ms steps, so the stop event and the 30-second deadline are
    // noticed quickly.
    void Serve() {
        const DWORD end = GetTickCount() + 30000;
        while (WaitForSingleObject(m_stop, 0) == WAIT_TIMEOUT && GetTickCount() < end) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(m_listener, &readable);
            timeval wait = {0, 50000};
            if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
            SOCKET client = accept(m_listener, nullptr, nullptr);
            if (client == INVALID_SOCKET) continue;
            // A connection is counted as soon as it is accepted, before anything is read or sent.
            InterlockedIncrement(&m_connections);
            char buffer[1024];
            timeval readWait = {1, 0};
            FD_ZERO(&readable);
            FD_SET(client, &readable);
            // Reads at most one chunk of the request, waiting up to a second, before answering.
            if (select(0, &readable, nullptr, nullptr, &readWait) > 0) recv(client, buffer, sizeof(buffer), 0);
            // The body is the 26 characters the header announces: the 24 of the entity declaration
            // followed by "\r\n".
            static const char answer[] =
                "HTTP/1.0 200 OK\r\nContent-Type: application/xml-dtd\r\nContent-Length: 26\r\n\r\n"
                "<!ENTITY ext \"reached!\">\r\n";
            // sizeof(answer) - 1 leaves out the array's terminating NUL.
            send(client, answer, sizeof(answer) - 1, 0);
            closesocket(client);
        }
    }

    bool m_started = false;
    SOCKET m_listener = INVALID_SOCKET;
    unsigned short m_port = 0;
    HANDLE m_stop = nullptr;
    HANDLE m_thread = nullptr;
    // Written by the serving thread and read by the test thread, hence the interlocked increment
    // and volatile.
    volatile LONG m_connections = 0;
};

TEST(SettingsReaderOutsideInput, DocumentTypesAreRefusedAndFetchNothing) {
    // Every document type form is refused with a syntax error, and the earlier state stays. This
    // covers a remote DTD, an external entity, a parameter entity, a public identifier and a local
    // file.
    LoopbackCounter server;
    ASSERT_NE(0, server.Port());
    const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(server.Port()) + L"/settings.dtd";
    const std::wstring body = L"<ui:window xmlns:ui=\"urn:schemas-tulokit-mixed1.0\" type=\"normal\">"
                              L"<title cssSelector=\"&ext;\"/></ui:window>";
    const std::wstring texts[] = {
        L"<!DOCTYPE ui:window SYSTEM \"" + url + L"\">" + body,
        L"<!DOCTYPE ui:window [<!ENTITY ext SYSTEM \"" + url + L"\">]>" + body,
        L"<!DOCTYPE ui:window [<!ENTITY % p SYSTEM \"" + url + L"\"> %p;]>" + body,
        L"<?xml version=\"1.0\"?>\n<!DOCTYPE ui:window PUBLIC \"-//x//y\" \"" + url + L"\">" + body,
        L"<!DOCTYPE ui:window SYSTEM \"file:///c:/windows/win.ini\">" + body,
    };
    for (size_t i = 0; i < sizeof(texts) / sizeof(texts[0]); ++i) {
        CComPtr<ITuloDialogSettings> settings = NewSettings();
        Write(settings, kPrevious);
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(E_SETTINGS_SYNTAX, PutXml(settings, texts[i])) << "row " << i;
        EXPECT_EQ(kPrevious, Read(settings)) << "row " << i;
        TakenErrorInfo left = TakeThreadErrorInfo();
        EXPECT_TRUE(left.present) << "row " << i;
        if (i == 3) {
            EXPECT_EQ(Narrow(L"A document type declaration is not allowed in settings markup. (2, 1)"),
                      Narrow(left.description));
        }
    }
    // References that are no document type: read as ordinary markup, and
    // still nothing is fetched.
    const std::wstring ns(kNs);
    // Schema, stylesheet and include references are read as ordinary markup and load with the type
    // set to normal.
    const std::wstring references[] = {
        L"<ui:window xmlns:ui=\"" + ns + L"\" xmlns:s=\"x-schema:" + url + L"\" type=\"normal\"/>",
        L"<ui:window xmlns:ui=\"" + ns + L"\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
        L" xsi:schemaLocation=\"" + ns + L" " + url + L"\" type=\"normal\"/>",
        L"<?xml-stylesheet type=\"text/xsl\" href=\"" + url + L"\"?>" + Root(L" type=\"normal\""),
        Root(L" type=\"normal\"", L"<xi:include xmlns:xi=\"http://www.w3.org/2001/XInclude\" href=\"" + url + L"\"/>"),
    };
    for (size_t i = 0; i < sizeof(references) / sizeof(references[0]); ++i) {
        CComPtr<ITuloDialogSettings> settings = NewSettings();
        EXPECT_EQ(S_OK, PutXml(settings, references[i])) << "reference " << i;
        EXPECT_EQ(Snapshot().Type(1), Read(settings)) << "reference " << i;
    }
    // Gives a connection that might be in progress time to be counted before the check.
    Sleep(300);
    EXPECT_EQ(0, server.Connections()) << "the reader reached out to the server";

    // The server does count: a connection of the test's own shows up.
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The test's own connection shows that the counter works, so the zero above means no
    // connection was made.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.Port());
    ASSERT_EQ(0, connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    send(probe, "GET / HTTP/1.0\r\n\r\n", 18, 0);
    char buffer[256];
    recv(probe, buffer, sizeof(buffer), 0);
    closesocket(probe);
    // Waits up to 2 seconds, in 100 steps of 20 ms, for the serving thread to count the probe.
    for (int i = 0; i < 100 && server.Connections() == 0; ++i) Sleep(20);
    EXPECT_EQ(1, server.Connections());
}

// ---------------------------------------------------------------------------
// The document object cannot be had.

HRESULT WINAPI RefuseCoCreateInstance(REFCLSID, IUnknown*, DWORD, REFIID, void** object) {
    *object = nullptr;
    // Stands in for CoCreateInstance: no object, and a class-not-registered error.
    return REGDB_E_CLASSNOTREG;
}

TEST(SettingsMarkup, WithoutTheDocumentObjectNothingChanges) {
    // With the document object unavailable, both loading and writing fail with the creation error.
    // The state stays as written, and get_xml hands out null.
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    Write(settings, kPrevious);
    // While hook is alive, the CoCreateInstance import from ole32.dll goes to
    // RefuseCoCreateInstance.
    testing_support::ScopedImportHook hook("ole32.dll", "CoCreateInstance",
                                           reinterpret_cast<void*>(&RefuseCoCreateInstance));
    ASSERT_TRUE(hook.Installed());
    EXPECT_EQ(REGDB_E_CLASSNOTREG, LoadSettingsText(settings, DefaultDialogSettingsMarkup));
    EXPECT_EQ(kPrevious, Read(settings));
    BSTR markup = DEADBEEF_PTR(BSTR);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, settings->get_xml(&markup));
    EXPECT_EQ(nullptr, markup);
}

}  // namespace
