/*
 * Runs two fuzz targets and checks each input against what the code under test should do. The
 * settings target passes the input to a dialog-settings object's put_xml, then checks the result
 * code, the object's state, the thread's error information and a write-then-read round trip. The
 * head target splits the input into head children and builds a page of DOM doubles. It works out
 * the expected result on its own, through the same comment reading and a direct load into a twin
 * object, then calls LoadSettingsFromDocumentHead and compares the result, the settings, how often
 * each child's inner markup was read, and the reference counts. Both targets share one guarded
 * buffer, so every text handed to the code under test ends just before a no-access page. Each
 * target checks that the ATL module lock count is the same before and after its inner scope.
 */
#include "FuzzTargets.h"
#include "FuzzMutator.h"

#include "tests/domadapters/DesktopDoubles.h"

#include "framework/DialogSettings.h"
#include "base/HResult.h"
#include "framework/SettingsInHead.h"
#include "framework/SettingsMarkup.h"

#include <memory>

namespace fuzz {
namespace {

using desktop_doubles::FakeElement;
using desktop_doubles::FakeElementCollection;
using desktop_doubles::FakeHtmlDocument;
using desktop_doubles::WrapDesktopElement;

// ---------------------------------------------------------------------------
// Text placed right before a page that may not be touched, so that a read
// past its end faults at once instead of passing unseen. It carries a BSTR
// length prefix and a terminator, for code that reads either way.

class GuardedText {
public:
    // Sizes the block as whole pages for two DWORDs plus maxUnits code units and a terminator,
    // plus one extra page that becomes the guard. For a 4096-byte page and maxUnits 100: needed =
    // 8 + 101*2 = 210 bytes, rounded up to 4096, plus the guard gives 8192.
    explicit GuardedText(size_t maxUnits) {
        SYSTEM_INFO info;
        ::GetSystemInfo(&info);
        m_page = info.dwPageSize;
        const size_t needed = sizeof(DWORD) * 2 + (maxUnits + 1) * sizeof(wchar_t);
        // Rounds up to a multiple of the page size, then adds the guard page at the end.
        m_size = (needed + m_page - 1) / m_page * m_page + m_page;
        m_base = static_cast<BYTE*>(::VirtualAlloc(nullptr, m_size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old;
        // Makes the last page no-access, so any read past the text's terminator faults. If
        // VirtualAlloc failed, m_base stays null and every Place returns nullptr.
        if (m_base) ::VirtualProtect(m_base + m_size - m_page, m_page, PAGE_NOACCESS, &old);
        m_maxUnits = maxUnits;
    }
    ~GuardedText() {
        if (m_base) ::VirtualFree(m_base, 0, MEM_RELEASE);
    }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;

    // The text as a BSTR that ends, terminator included, at the guard. It
    // stays valid until the next Place; it must not be freed.
    BSTR Place(const std::wstring& text) {
        // Returns nullptr when allocation failed or the text is too long. The caller treats that
        // as a setup problem, not a finding.
        if (!m_base || text.size() > m_maxUnits) return nullptr;
        BYTE* end = m_base + m_size - m_page;
        // Places the text so that its terminator takes the last two bytes before the guard. For
        // "ab": start = end - 6, the prefix holds 4 and the terminator sits at end - 2.
        auto* start = reinterpret_cast<wchar_t*>(end - (text.size() + 1) * sizeof(wchar_t));
        const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
        // The BSTR length prefix counts bytes, not code units, and sits in the DWORD just before
        // the first character.
        memcpy(reinterpret_cast<BYTE*>(start) - sizeof(DWORD), &bytes, sizeof(bytes));
        // An empty text gets only a zero prefix and the terminator.
        if (!text.empty()) memcpy(start, text.data(), bytes);
        start[text.size()] = L'\0';
        return start;
    }

private:
    BYTE* m_base = nullptr;
    size_t m_size = 0, m_page = 4096, m_maxUnits = 0;
};

// One buffer, built on first use, serves the whole process. Each Place overwrites the text placed
// before it, so a placed text must be used before the next Place call.
GuardedText& Guarded() {
    static GuardedText text(Mutator::kMaxLength + 16);
    return text;
}

// ---------------------------------------------------------------------------
// What a settings object holds, read through its interface.

struct Binding {
    // present is false when the getter returned no interface. The other fields then keep their
    // defaults, so two absent bindings compare equal.
    bool present = false;
    std::wstring selector, cssClass;
    VARIANT_BOOL optional = VARIANT_FALSE;
    bool operator==(const Binding& o) const {
        return present == o.present && selector == o.selector && cssClass == o.cssClass && optional == o.optional;
    }
};

struct Snapshot {
    LONG type = 0, application = 0, width = 0, height = 0;
    VARIANT_BOOL fullScreen = 0, minimize = 0, maximize = 0, resizable = 0, onTop = 0;
    Binding title, caption, close, minimizeButton;
    bool operator==(const Snapshot& o) const {
        return type == o.type && application == o.application && width == o.width && height == o.height &&
               fullScreen == o.fullScreen && minimize == o.minimize && maximize == o.maximize &&
               resizable == o.resizable && onTop == o.onTop && title == o.title && caption == o.caption &&
               close == o.close && minimizeButton == o.minimizeButton;
    }
    bool operator!=(const Snapshot& o) const { return !(*this == o); }
};

template <class Itf>
HRESULT ReadBinding(Itf* binding, Binding& out) {
    // Resets out first, so a null binding yields an absent Binding with empty strings.
    out = Binding();
    if (!binding) return S_OK;
    out.present = true;
    CComBSTR selector, cssClass;
    RETURN_IF_FAILED(binding->get_cssSelector(&selector));
    RETURN_IF_FAILED(binding->get_cssClass(&cssClass));
    RETURN_IF_FAILED(binding->get_optional(&out.optional));
    // A null BSTR becomes an empty string. The explicit Length keeps any embedded NULs in the
    // comparison.
    out.selector.assign(selector.m_str ? selector.m_str : L"", selector.Length());
    out.cssClass.assign(cssClass.m_str ? cssClass.m_str : L"", cssClass.Length());
    return S_OK;
}

// Fills s field by field and stops at the first failing getter, which leaves s partly filled. The
// child bindings are read only when a title exists; otherwise they keep their absent defaults.
HRESULT Read(ITuloDialogSettings* settings, Snapshot& s) {
    RETURN_IF_FAILED(settings->get_type(&s.type));
    RETURN_IF_FAILED(settings->get_isApplicationWindow(&s.application));
    RETURN_IF_FAILED(settings->get_isFullScreen(&s.fullScreen));
    RETURN_IF_FAILED(settings->get_isMinimizedBox(&s.minimize));
    RETURN_IF_FAILED(settings->get_isMaximizedBox(&s.maximize));
    RETURN_IF_FAILED(settings->get_isResizable(&s.resizable));
    RETURN_IF_FAILED(settings->get_isAlwaysOnTop(&s.onTop));
    RETURN_IF_FAILED(settings->get_clientWidth(&s.width));
    RETURN_IF_FAILED(settings->get_clientHeight(&s.height));
    CComPtr<ITuloTitleSettings> title;
    RETURN_IF_FAILED(settings->get_title(&title));
    RETURN_IF_FAILED(ReadBinding(title.p, s.title));
    if (!title) return S_OK;
    CComPtr<ITuloElementSettings> caption, close, minimize;
    RETURN_IF_FAILED(title->get_caption(&caption));
    RETURN_IF_FAILED(title->get_buttonClose(&close));
    RETURN_IF_FAILED(title->get_buttonMinimize(&minimize));
    RETURN_IF_FAILED(ReadBinding(caption.p, s.caption));
    RETURN_IF_FAILED(ReadBinding(close.p, s.close));
    return ReadBinding(minimize.p, s.minimizeButton);
}

// Shows only whether each binding is present, not its selector or class. snprintf truncates
// anything beyond the 256-byte buffer.
std::string Show(const Snapshot& s) {
    char text[256];
    snprintf(text, sizeof(text), "{type %ld app %ld full %d min %d max %d res %d top %d w %ld h %ld title %d caption %d close %d minimize %d}",
             static_cast<long>(s.type), static_cast<long>(s.application), s.fullScreen, s.minimize, s.maximize,
             s.resizable, s.onTop, static_cast<long>(s.width), static_cast<long>(s.height), s.title.present,
             s.caption.present, s.close.present, s.minimizeButton.present);
    return text;
}

// Known codes are named. Any other code is shown as eight hex digits, so E_FAIL appears as
// "0x80004005". The name becomes the verdict's outcome.
std::string CodeName(HRESULT hr) {
    static const struct {
        HRESULT code;
        const char* name;
    } kNames[] = {
        {S_OK, "S_OK"},
        {S_FALSE, "S_FALSE"},
        {E_SETTINGS_SYNTAX, "E_SETTINGS_SYNTAX"},
        {E_SETTINGS_NAMESPACE, "E_SETTINGS_NAMESPACE"},
        {E_SETTINGS_MISSING, "E_SETTINGS_MISSING"},
        {E_SETTINGS_TYPE, "E_SETTINGS_TYPE"},
        {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH"},
        {DISP_E_OVERFLOW, "DISP_E_OVERFLOW"},
        {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
        {E_UNEXPECTED, "E_UNEXPECTED"},
    };
    for (const auto& entry : kNames)
        if (entry.code == hr) return entry.name;
    char text[16];
    snprintf(text, sizeof(text), "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

CComPtr<ITuloDialogSettings> NewSettings() {
    CComObject<CTuloDialogSettings>* created = nullptr;
    // Returns null if creation fails. The CComPtr takes the object's first reference.
    if (FAILED(CTuloDialogSettings::CreateInstance(&created))) return nullptr;
    return CComPtr<ITuloDialogSettings>(created);
}

HRESULT PutXml(ITuloDialogSettings* settings, const std::wstring& text) {
    // Builds the BSTR from an explicit length, so the markup reaches put_xml whole, embedded NULs
    // included.
    CComBSTR markup(static_cast<int>(text.size()), text.data());
    if (!markup) return E_OUTOFMEMORY;
    return settings->put_xml(markup);
}

// A state unlike the defaults in every field, for inputs that start from a
// filled object: a failure that must leave the object as it was shows here.
const wchar_t kFilledState[] =
    L"<ui:window xmlns:ui=\"urn:schemas-tulokit-mixed1.0\" type=\"custom\" isApplicationWindow=\"true\""
    L" isMinimizedBox=\"true\" isMaximizedBox=\"true\" isResizable=\"true\" isAlwaysOnTop=\"true\""
    L" isFullScreen=\"true\" clientWidth=\"200px\" clientHeight=\"300px\">"
    L"<title cssSelector=\"#t\" cssClass=\"c\" optional=\"true\"><caption cssSelector=\"#c\"/>"
    L"<buttonClose cssSelector=\"#x\"/><buttonMinimize cssSelector=\"#m\"/></title></ui:window>";

// The starting object of an input: at its defaults or filled, chosen by the
// input itself so that a replay starts the same way.
CComPtr<ITuloDialogSettings> StartingSettings(const std::wstring& input, std::string& problem) {
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    if (!settings) {
        problem = "no settings object";
        return nullptr;
    }
    // The input's hash decides the starting state, so the two calls in RunHead and any replay of
    // the same input start alike. If the filled state fails to load, the object is still returned
    // and the problem is reported by the caller.
    if (HashText(input) & 1) {
        const HRESULT hr = PutXml(settings, kFilledState);
        if (hr != S_OK) problem = "the filled starting state does not load: " + CodeName(hr);
    }
    return settings;
}

bool ValidAfterRead(const Snapshot& s, std::string& why) {
    // A VARIANT_BOOL must be exactly VARIANT_TRUE (-1) or VARIANT_FALSE (0). Any other nonzero
    // value fails this check.
    const auto flag = [](VARIANT_BOOL v) { return v == VARIANT_TRUE || v == VARIANT_FALSE; };
    // The checks run in order and only the first failure is reported. The tri-state accepts only
    // -1, 0 and 100.
    if (s.type < wtAuto || s.type > wtScreen) why = "type out of range";
    else if (s.application != -1 && s.application != 0 && s.application != 100) why = "tri-state out of range";
    else if (!flag(s.fullScreen) || !flag(s.minimize) || !flag(s.maximize) || !flag(s.resizable) || !flag(s.onTop))
        why = "a flag other than true or false";
    else if (s.title.present && s.title.selector.empty()) why = "a title without selector";
    else if (!s.title.present && (s.caption.present || s.close.present || s.minimizeButton.present))
        why = "children without a title";
    else if ((s.caption.present && s.caption.selector.empty()) || (s.close.present && s.close.selector.empty()) ||
             (s.minimizeButton.present && s.minimizeButton.selector.empty()))
        why = "a child binding without selector";
    return why.empty();
}

// The checks after put `xml` gave `hr`: the result is one the reader gives,
// and the object is fully read (S_OK), as it was (a failure before reading
// started: syntax, namespace, root name) or at its defaults (a failure while
// reading). A text that was read writes back and reads back the same.
std::string CheckRead(HRESULT hr, const Snapshot& before, ITuloDialogSettings* settings, const std::wstring& text) {
    // The defaults are those of a fresh object.
    Snapshot after, defaults;
    // The defaults are taken from a new object on every call rather than stored, so they match
    // whatever a fresh object holds.
    CComPtr<ITuloDialogSettings> fresh = NewSettings();
    if (!fresh || FAILED(Read(fresh, defaults))) return "no fresh settings object";
    if (FAILED(Read(settings, after))) return "the settings cannot be read back";
    switch (hr) {
    case S_OK: {
        // A NUL is no character of XML: a text that holds one is not well-formed.
        if (text.find(L'\0') != std::wstring::npos) return "accepted a text with a NUL inside";
        std::string why;
        if (!ValidAfterRead(after, why)) return "accepted, but " + why + ": " + Show(after);
        CComBSTR written;
        const HRESULT writeResult = settings->get_xml(&written);
        if (writeResult != S_OK || !written) return "accepted, but it does not write back: " + CodeName(writeResult);
        // The reader's pre-pass changes values that hold an '=' followed by a
        // quoted run; those do not come back unchanged by design.
        CComBSTR repaired;
        // Runs the reader's pre-pass on the written text. If the pre-pass changes the length, the
        // round trip is skipped and the input passes.
        if (FAILED(InsertAttributeSeparators(written, repaired))) return "the pre-pass fails on the written text";
        if (repaired.Length() != written.Length()) return "";
        CComPtr<ITuloDialogSettings> again = NewSettings();
        // A missing second object is reported as E_OUTOFMEMORY through the same message as a
        // failed re-read.
        const HRESULT rereadResult = again ? again->put_xml(written) : E_OUTOFMEMORY;
        if (rereadResult != S_OK) return "accepted, but what it writes does not read back: " + CodeName(rereadResult);
        Snapshot reread, expected = after;
        // isFullScreen is not part of the written markup, so the re-read must show it false
        // whatever the first read held.
        expected.fullScreen = VARIANT_FALSE;  // never written
        if (FAILED(Read(again, reread))) return "the re-read settings cannot be read";
        if (reread != expected) return "written and read back it differs: " + Show(expected) + " then " + Show(reread);
        return "";
    }
    case E_SETTINGS_SYNTAX: {
        // A syntax error must leave the object unchanged. It must also leave error information
        // whose description ends with ')', which is where the position goes.
        if (after != before) return "a syntax error changed the object: " + Show(after);
        CComPtr<IErrorInfo> info;
        // This finds the error information only because CheckNoErrorInfoUnlessSyntax put it back
        // after taking it.
        if (::GetErrorInfo(0, &info) != S_OK || !info) return "a syntax error without error information";
        CComBSTR description;
        info->GetDescription(&description);
        const size_t length = description.Length();
        if (!length || description.m_str[length - 1] != L')') return "a syntax error whose description lacks its position";
        return "";
    }
    case E_SETTINGS_NAMESPACE:
        return after == before ? "" : "a namespace error changed the object: " + Show(after);
    case E_SETTINGS_MISSING:
        // A missing name may be detected either before reading starts (object unchanged) or during
        // reading (object reset to defaults). Both are accepted.
        return after == before || after == defaults ? "" : "a missing-name error left a half-read object: " + Show(after);
    case E_SETTINGS_TYPE:
    case DISP_E_TYPEMISMATCH:
    case DISP_E_OVERFLOW:
        // These errors arise while values are being read, so the object must be back at its
        // defaults.
        return after == defaults ? "" : CodeName(hr) + " left a half-read object: " + Show(after);
    default:
        // Any code not listed is one the reader must never return.
        return "a result the reader does not give: " + CodeName(hr);
    }
}

// Only a syntax error leaves error information. The thread's error
// information is put back as it was found.
std::string CheckNoErrorInfoUnlessSyntax(HRESULT hr) {
    CComPtr<IErrorInfo> info;
    // GetErrorInfo takes the thread's error object and clears it.
    const bool left = ::GetErrorInfo(0, &info) == S_OK && info;
    // Puts the error object back, so CheckRead, which runs next, can still inspect it.
    if (left) ::SetErrorInfo(0, info);
    if (left && hr != E_SETTINGS_SYNTAX) return CodeName(hr) + " left error information";
    return "";
}

// Counts the ATL module's live objects and locks, or 0 without a module. The count is compared
// before and after a run to find objects that were not released.
LONG Locks() { return _pAtlModule ? _pAtlModule->GetLockCount() : 0; }

std::vector<std::wstring> ReadSeeds(const std::wstring& folder) {
    std::vector<std::wstring> seeds;
    // Keeps each file's contents and drops its name.
    for (auto& file : ReadFolder(folder)) seeds.push_back(std::move(file.second));
    return seeds;
}

// Dictionary pieces for the mutator. They include every attribute and element name, the enum words
// with case and space variants, pixel values at and just past the 32-bit limits, malformed units
// and whitespace, near-miss root and namespace names, and quoting fragments.
std::vector<std::wstring> SettingsTokens() {
    return {
        L"type", L"isApplicationWindow", L"isMinimizedBox", L"isMaximizedBox", L"isResizable", L"isAlwaysOnTop",
        L"isFullScreen", L"clientWidth", L"clientHeight", L"title", L"caption", L"buttonClose", L"buttonMinimize",
        L"cssSelector", L"cssClass", L"optional", L"auto", L"normal", L"utility", L"custom", L"screen", L"Normal",
        L" normal", L"normal ", L"a", L"true", L"false", L"1", L"0", L"-1", L"yes", L"#e", L"240px", L"240 px",
        L"240pixels", L"-1px", L"4294967295px", L"4294967296px", L"2147483648px", L"-2147483648px",
        L"-2147483649px", L"99999999999999999999px", L"+5px", L"px", L"p", L"0x10px", L"\t240px", L"\v\f\r240\npx",
        L"ui:window", L"ui:dialog", L"window", L"dialog", L"window ", L"dialog ", L"urn:schemas-tulokit-mixed1.0",
        L"urn:schemas-tulokit-mixed1.", L"xmlns", L"xmlns:ui", L"=\"\"", L"=''", L"= \"", L"\"\"", L"/>", L"</",
        L"</ui:window>", L"<title cssSelector=\"#t\">", L"<caption cssSelector=\"#c\"/>",
    };
}

// ---------------------------------------------------------------------------
// Settings reader

Verdict RunSettings(const std::wstring& input) {
    Verdict verdict;
    // Taken outside the scope below, so every CComPtr from the run has been released before the
    // count is compared at the end.
    const LONG locks = Locks();
    {
        CComPtr<ITuloDialogSettings> settings = StartingSettings(input, verdict.problem);
        // A missing object is a setup failure, not a finding.
        if (!settings) return {"setup", verdict.problem};
        Snapshot before;
        // The result is ignored: a failing getter leaves before with partial values, and CheckRead
        // compares it only for the error codes that must leave the object unchanged.
        Read(settings, before);
        ::SetErrorInfo(0, nullptr);
        // The reader gets the text where a read past its end faults.
        BSTR text = Guarded().Place(input);
        // Also resets the thread's error information beforehand, so any error object found
        // afterwards came from put_xml.
        if (!text) return {"setup", "the input is longer than the guarded buffer"};
        const HRESULT hr = settings->put_xml(text);
        verdict.outcome = CodeName(hr);
        // A problem from StartingSettings takes precedence. The error-information check must run
        // before CheckRead, because it restores the error object that CheckRead reads.
        if (verdict.problem.empty()) verdict.problem = CheckNoErrorInfoUnlessSyntax(hr);
        if (verdict.problem.empty()) verdict.problem = CheckRead(hr, before, settings, input);
        ::SetErrorInfo(0, nullptr);
    }
    // Checked only after the scope has released the settings object.
    if (verdict.problem.empty() && Locks() != locks) verdict.problem = "a COM object of the input was left alive";
    return verdict;
}

// ---------------------------------------------------------------------------
// Head search

bool IsSpace(wchar_t ch) {
    WORD type = 0;
    // Whitespace is classed by the system's Unicode character types rather than an ASCII list.
    return ::GetStringTypeW(CT_CTYPE1, &ch, 1, &type) && (type & C1_SPACE);
}

std::wstring Trimmed(const std::wstring& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && IsSpace(text[begin])) ++begin;
    while (end > begin && IsSpace(text[end - 1])) --end;
    // A text made only of spaces trims to empty.
    return text.substr(begin, end - begin);
}

// Every `from` replaced by `to`, left to right, built by appending so that
// the model's own work stays linear on inputs full of markers.
std::wstring Unescaped(const std::wstring& text, const std::wstring& from, const std::wstring& to) {
    std::wstring out;
    out.reserve(text.size());
    size_t copied = 0;
    // Matches are found in the source text, never in the output, so a replacement is never
    // searched again. For example, "&lt;lt;" with "&lt;" → "<" gives "<lt;".
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, copied)) {
        out.append(text, copied, at - copied);
        out += to;
        copied = at + from.size();
    }
    out.append(text, copied, std::wstring::npos);
    return out;
}

// A prefix longer than the text compares unequal, so the result is false.
bool Begins(const std::wstring& text, const wchar_t* prefix) { return text.compare(0, wcslen(prefix), prefix) == 0; }
bool Ends(const std::wstring& text, const wchar_t* suffix) {
    const size_t n = wcslen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The comment forms as a page uses them, written out plainly to compare with
// the search: the markup a child's inner markup carries, or false. The
// markup scan itself is the system's, given a copy that ends at the guard.
bool ExpectedComment(const std::wstring& raw, std::wstring& markup) {
    if (raw.size() < 7) return false;
    std::wstring candidate = Trimmed(raw);
    if (candidate.size() >= 4 && Begins(candidate, L"/*") && Ends(candidate, L"*/")) {
        candidate = Unescaped(Unescaped(candidate, L"&lt;", L"<"), L"&gt;", L">");
        candidate = candidate.substr(2, candidate.size() - 4);
    } else if (Begins(raw, L"<!--") && candidate.size() >= 7 && Ends(candidate, L"-->")) {
        candidate = candidate.substr(4, candidate.size() - 7);
    } else {
        return false;
    }
    candidate = Trimmed(candidate);
    // Uses the guarded buffer, which overwrites any text placed there before. Markup too long for
    // the buffer counts as no comment.
    if (candidate.size() > Mutator::kMaxLength || !IsSettingsMarkup(Guarded().Place(candidate))) return false;
    markup = candidate;
    return true;
}

struct Child {
    // 0 for a child that works normally.
    wchar_t fault = 0;  // 0 or one of 'i', 'n', 'w', 'h'
    std::wstring innerHtml;
};

std::vector<Child> SplitHead(const std::wstring& input) {
    std::vector<Child> children;
    size_t from = 0;
    for (;;) {
        // Splits at each separator. Each piece has its fault prefix, a mark plus one of the four
        // letters, stripped. An empty input yields one empty child.
        const size_t end = input.find(kChildSeparator, from);
        std::wstring part = input.substr(from, end == std::wstring::npos ? std::wstring::npos : end - from);
        Child child;
        if (part.size() >= 2 && part[0] == kFaultMark && wcschr(L"inwh", part[1])) {
            child.fault = part[1];
            part.erase(0, 2);
        }
        child.innerHtml = std::move(part);
        children.push_back(std::move(child));
        // Stops after 64 children. Any text after the 64th separator is dropped.
        if (end == std::wstring::npos || children.size() >= 64) break;
        from = end + 1;
    }
    return children;
}

// A page of doubles: html, head with the input's children, body.
struct Page {
    FakeHtmlDocument document;
    FakeElementCollection all, children;
    FakeElement html{L"html"}, head{L"head"}, body{L"body"};
    std::vector<std::unique_ptr<FakeElement>> elements;

    // Every child gets its own element, even an 'n' child whose collection item is null. This
    // keeps elements[k] aligned with child k for the call-count check in RunHead.
    explicit Page(const std::vector<Child>& input) {
        document.all = &all;
        all.Add(html.Dispatch());
        all.Add(head.Dispatch());
        all.Add(body.Dispatch());
        head.children = children.Dispatch();
        for (const Child& child : input) {
            elements.emplace_back(new FakeElement(L"style"));
            FakeElement& element = *elements.back();
            element.innerHtml = child.innerHtml;
            if (child.fault == 'n') {
                children.Add(nullptr);
                continue;
            }
            if (child.fault == 'w') element.answersPrimary = false;
            if (child.fault == 'h') element.innerHtmlAnswer = E_FAIL;
            // For an 'i' child, the collection's item call fails with E_UNEXPECTED, even though
            // the element itself is valid.
            children.Add(element.Dispatch(), child.fault == 'i' ? E_UNEXPECTED : S_OK);
        }
    }
    // Each double should hold only the page's own reference once the search is done; any higher
    // count is reported as a kept reference.
    std::string Released() const {
        if (document.refs != 1 || all.refs != 1 || children.refs != 1 || html.refs != 1 || head.refs != 1 ||
            body.refs != 1)
            return "the search kept a reference to the page";
        for (size_t k = 0; k < elements.size(); ++k)
            if (elements[k]->refs != 1) return "the search kept a reference to child " + std::to_string(k);
        return "";
    }
};

Verdict RunHead(const std::wstring& input) {
    Verdict verdict;
    const std::vector<Child> children = SplitHead(input);
    const LONG locks = Locks();
    {
        // What the search must do, child by child.
        HRESULT expected = S_FALSE;
        // Stays at the child count when no child stops the search, so every clean child is
        // expected to have been read.
        size_t stop = children.size();  // the last child whose inner markup is asked for
        std::wstring markup;
        for (size_t k = 0; k < children.size(); ++k) {
            const Child& child = children[k];
            // An 'i' child ends the search with E_UNEXPECTED before any later child is looked at.
            if (child.fault == 'i') {
                expected = E_UNEXPECTED;
                stop = k;
                break;
            }
            // Children marked 'n', 'w' or 'h' are skipped and the search moves on.
            if (child.fault) continue;
            // The search's own comment reading, on a copy that ends at the guard.
            std::wstring expectedMarkup;
            // Must run before the Place below, because it also uses the guarded buffer and would
            // overwrite the child's text.
            const bool carries = ExpectedComment(child.innerHtml, expectedMarkup);
            CComBSTR extracted;
            BSTR guarded = Guarded().Place(child.innerHtml);
            if (!guarded) return {"setup", "a child is longer than the guarded buffer"};
            const HRESULT extractResult = ExtractSettingsComment(guarded, extracted);
            const std::wstring got(extracted.m_str ? extracted.m_str : L"", extracted.Length());
            // The extraction must give S_OK with exactly the expected markup when a comment is
            // present, and S_FALSE otherwise.
            if (extractResult != (carries ? S_OK : S_FALSE) || (carries && got != expectedMarkup)) {
                return {"comment", "child " + std::to_string(k) + ": the comment reading gave " + CodeName(extractResult) +
                                       (carries ? " where the markup was expected" : " where none was expected")};
            }
            if (carries) {
                markup = expectedMarkup;
                stop = k;
                expected = S_OK;  // the load's own result, below
                break;
            }
        }

        std::string problem;
        CComPtr<ITuloDialogSettings> settings = StartingSettings(input, problem);
        // Both objects start in the same state, because the choice depends only on the input. A
        // problem from either call is reported.
        CComPtr<ITuloDialogSettings> twin = StartingSettings(input, problem);
        if (!settings || !twin) return {"setup", problem};
        Snapshot before, after;
        Read(settings, before);
        // When no markup was found, the twin stays untouched, so wanted equals the starting state
        // and the search must leave the settings unchanged.
        if (expected == S_OK) expected = PutXml(twin, markup);
        Snapshot wanted;
        Read(twin, wanted);

        Page page(children);
        const HRESULT hr = LoadSettingsFromDocumentHead(settings, &page.document, WrapDesktopElement);
        verdict.outcome = CodeName(hr);
        Read(settings, after);
        if (!problem.empty()) verdict.problem = problem;
        else if (hr != expected) verdict.problem = "the search gave " + CodeName(hr) + " where " + CodeName(expected) + " was expected";
        else if (after != wanted) verdict.problem = "the settings differ from a direct read of the markup: " + Show(after) + " not " + Show(wanted);
        else if (hr == S_FALSE && after != before) verdict.problem = "no markup, but the settings changed";
        // The search must read each clean child up to stop exactly once, must also try an 'h'
        // child once, and must not read any other child. For children clean, 'h', 'i', clean: stop
        // is 2, and the expected call counts are 1, 1, 0, 0.
        for (size_t k = 0; k < page.elements.size() && verdict.problem.empty(); ++k) {
            const bool asked = k <= stop && k < children.size() && !children[k].fault;
            const bool askedAndFailed = k <= stop && children[k].fault == 'h';
            const int calls = page.elements[k]->innerHtmlCalls;
            if (calls != ((asked || askedAndFailed) ? 1 : 0))
                verdict.problem = "child " + std::to_string(k) + "'s inner markup was asked for " + std::to_string(calls) + " times";
        }
        // Runs only after every other check has passed, while the page is still alive.
        if (verdict.problem.empty()) verdict.problem = page.Released();
        ::SetErrorInfo(0, nullptr);
    }
    // Checked after the scope has destroyed the page and both settings objects.
    if (verdict.problem.empty() && Locks() != locks) verdict.problem = "a COM object of the input was left alive";
    return verdict;
}

std::wstring Escaped(const std::wstring& markup) {
    // Reverses the entity decoding in ExpectedComment: "<a>" becomes "&lt;a&gt;". The '>' pass
    // cannot touch the output of the '<' pass, because "&lt;" contains no '>'.
    return Unescaped(Unescaped(markup, L"<", L"&lt;"), L">", L"&gt;");
}

}  // namespace

Target SettingsTarget(const std::wstring& corpusFolder) {
    Target target;
    target.name = "settings";
    // Seeds come from the settings subfolder. The run replaces the object's state through put_xml
    // for each input.
    target.seeds = ReadSeeds(corpusFolder + L"\\settings");
    target.tokens = SettingsTokens();
    target.run = RunSettings;
    return target;
}

Target HeadTarget(const std::wstring& corpusFolder) {
    Target target;
    target.name = "head";
    target.seeds = ReadSeeds(corpusFolder + L"\\head");
    // Every settings seed in both comment forms, alone and among other children.
    const std::wstring separator(1, kChildSeparator);
    // Each settings seed yields three head seeds: an escaped style comment, an HTML comment, and
    // three children. In the three-child seed, the first child is a style rule in a comment, and
    // the escaped seed follows with surrounding whitespace.
    for (const std::wstring& markup : ReadSeeds(corpusFolder + L"\\settings")) {
        target.seeds.push_back(L"/*" + Escaped(markup) + L"*/");
        target.seeds.push_back(L"<!--" + markup + L"-->");
        target.seeds.push_back(L"/* body { margin: 0 } */" + separator + L"\r\n\t/* " + Escaped(markup) + L" */ " +
                               separator + L"<!--" + markup + L"-->");
    }
    target.tokens = SettingsTokens();
    // Adds the comment delimiters, truncated entities, the separator, the fault mark with each
    // letter, and several non-ASCII space and line-break code units for trimming.
    for (const wchar_t* token : {L"/*", L"*/", L"<!--", L"-->", L"&lt;", L"&gt;", L"&lt", L"&g", L"\x1E", L"\x1Fi",
                                 L"\x1Fn", L"\x1Fw", L"\x1Fh", L"\x00A0", L"\x3000", L"\x2028", L"\x0085"})
        target.tokens.push_back(token);
    target.run = RunHead;
    return target;
}

}  // namespace fuzz
