// Address acceptance and resource names: the colon and "./" rules against
// the real wininet and urlmon, the answers of urlmon's own check through a
// fake export, failures of the canonical form and of loading urlmon judged by
// each call's own result, and the resource-name rule.
#include "TestSupport.h"

#include <wininet.h>

#include <string>

#include "framework/AddressRules.h"
#include "base/HResult.h"

using testing_support::Narrow;
using testing_support::ScopedImportHook;

namespace {

// ---------------------------------------------------------------------------
// Doubles for the platform calls, installed through the program's imports.

// urlmon's check, as the fake export answers it.
HRESULT g_fakeAnswer = S_OK;
int g_fakeCalls = 0;
const wchar_t* g_fakeAddress = nullptr;
IBindCtx* g_fakeContext = DEADBEEF_PTR(IBindCtx*);
DWORD g_fakeReserved = 0xdeadbeef;

HRESULT WINAPI FakeIsValidURL(IBindCtx* context, LPCWSTR address, DWORD reserved) {
    ++g_fakeCalls;
    g_fakeContext = context;
    g_fakeAddress = address;
    g_fakeReserved = reserved;
    return g_fakeAnswer;
}

// GetProcAddress that hands out the fake, or nothing, for "IsValidURL".
enum class Export { Fake, Missing };
Export g_export = Export::Fake;
FARPROC(WINAPI* g_realGetProcAddress)(HMODULE, LPCSTR) = nullptr;

FARPROC WINAPI HookedGetProcAddress(HMODULE module, LPCSTR name) {
    if (!IS_INTRESOURCE(name) && strcmp(name, "IsValidURL") == 0) {
        return g_export == Export::Fake ? reinterpret_cast<FARPROC>(reinterpret_cast<void*>(FakeIsValidURL)) : nullptr;
    }
    return g_realGetProcAddress(module, name);
}

class FakeUrlmonCheck {
public:
    explicit FakeUrlmonCheck(Export mode, HRESULT answer = S_OK)
        : m_hook("kernel32.dll", "GetProcAddress", reinterpret_cast<void*>(HookedGetProcAddress)) {
        g_realGetProcAddress = reinterpret_cast<decltype(g_realGetProcAddress)>(m_hook.Original());
        g_export = mode;
        g_fakeAnswer = answer;
        g_fakeCalls = 0;
        g_fakeAddress = nullptr;
        g_fakeContext = DEADBEEF_PTR(IBindCtx*);
        g_fakeReserved = 0xdeadbeef;
    }
    bool Installed() const { return m_hook.Installed(); }
private:
    ScopedImportHook m_hook;
};

// InternetCanonicalizeUrlW that fails with a chosen last error (0: none set),
// or succeeds on the one-character probe.
enum class Canon { FailFirst, FailSecond, FitsProbe };
Canon g_canon = Canon::FailFirst;
DWORD g_canonError = 0;
int g_canonCalls = 0;
BOOL(WINAPI* g_realCanonicalize)(LPCWSTR, LPWSTR, LPDWORD, DWORD) = nullptr;

BOOL WINAPI HookedCanonicalize(LPCWSTR url, LPWSTR buffer, LPDWORD size, DWORD flags) {
    ++g_canonCalls;
    switch (g_canon) {
    case Canon::FailFirst:
        break;
    case Canon::FailSecond:
        if (g_canonCalls == 1) return g_realCanonicalize(url, buffer, size, flags);
        break;
    case Canon::FitsProbe:
        buffer[0] = L'\0';
        *size = 0;
        return TRUE;
    }
    if (g_canonError) ::SetLastError(g_canonError);
    return FALSE;
}

// GetModuleHandleW and LoadLibraryW that find no urlmon.
DWORD g_loadError = 0;
HMODULE(WINAPI* g_realGetModuleHandle)(LPCWSTR) = nullptr;
HMODULE(WINAPI* g_realLoadLibrary)(LPCWSTR) = nullptr;
int g_loadCalls = 0;

bool IsUrlmon(LPCWSTR name) { return name && _wcsicmp(name, L"urlmon.dll") == 0; }
HMODULE WINAPI HookedGetModuleHandle(LPCWSTR name) {
    return IsUrlmon(name) ? nullptr : g_realGetModuleHandle(name);
}
HMODULE WINAPI HookedLoadLibrary(LPCWSTR name) {
    if (!IsUrlmon(name)) return g_realLoadLibrary(name);
    ++g_loadCalls;
    if (g_loadError) ::SetLastError(g_loadError);
    return nullptr;
}

// ---------------------------------------------------------------------------
// The colon rule and the canonical form, with the real wininet and urlmon.

struct AddressCase {
    const wchar_t* address;
    HRESULT expected;
    BOOL acceptable;
};

const AddressCase kRealAddresses[] = {
    // Nothing, one or two characters after the first colon.
    {L"http:", S_FALSE, FALSE},
    {L"a:b", S_FALSE, FALSE},
    {L"ab:cd", S_FALSE, FALSE},
    {L"c:\\", S_FALSE, FALSE},
    {L"mailto:", S_FALSE, FALSE},
    // Only the first colon counts: a port after the scheme does not refuse.
    {L"http://127.0.0.1:8080/", S_OK, TRUE},
    {L"http://127.0.0.1/", S_OK, TRUE},
    {L"https://127.0.0.1/app/index.htm?a=1", S_OK, TRUE},
    {L"res://velmora.exe/STARTUPSPLASH.HTM", S_OK, TRUE},
    // Relative paths keep "./" or ".\" in their canonical form.
    {L"./index.htm", S_FALSE, FALSE},
    {L"../index.htm", S_FALSE, FALSE},
    {L".\\index.htm", S_FALSE, FALSE},
    {L"pages/./index.htm", S_FALSE, FALSE},
    {L"name./x", S_FALSE, FALSE},
};

TEST(AddressRules, ColonRuleAndCanonicalFormWithTheSystemsOwnCheck) {
    for (size_t row = 0; row < std::size(kRealAddresses); ++row) {
        const AddressCase& c = kRealAddresses[row];
        EXPECT_EQ(c.expected, IsValidUrl(c.address)) << "row " << row << " " << Narrow(c.address);
        EXPECT_EQ(c.acceptable, IsUrlAcceptable(c.address)) << "row " << row << " " << Narrow(c.address);
    }
}

TEST(AddressRules, NoTextIsAnInvalidArgument) {
    EXPECT_EQ(E_INVALIDARG, IsValidUrl(nullptr));
    EXPECT_FALSE(IsUrlAcceptable(nullptr));
}

// A "./" inside an absolute address is simplified away by the canonical
// form and does not refuse it; the same address without simplification
// would.
TEST(AddressRules, DotSegmentOfAnAbsoluteAddressIsSimplifiedAway) {
    wchar_t canonical[256];
    DWORD size = 256;
    ASSERT_TRUE(InternetCanonicalizeUrlW(L"http://127.0.0.1/a/./b.htm", canonical, &size, ICU_ENCODE_SPACES_ONLY));
    ASSERT_EQ(nullptr, wcsstr(canonical, L"./")) << Narrow(canonical);
    FakeUrlmonCheck fake(Export::Fake, S_OK);
    ASSERT_TRUE(fake.Installed());
    EXPECT_EQ(S_OK, IsValidUrl(L"http://127.0.0.1/a/./b.htm"));
    EXPECT_EQ(1, g_fakeCalls);
}

// ---------------------------------------------------------------------------
// urlmon's answer decides, given the text as passed in.

TEST(AddressRules, UrlmonCheckGetsTheAddressAsGivenAndDecides) {
    const struct {
        HRESULT answer;
        BOOL acceptable;
    } rows[] = {
        {S_OK, TRUE}, {E_NOTIMPL, TRUE}, {S_FALSE, FALSE}, {E_INVALIDARG, FALSE}, {E_FAIL, FALSE},
        {static_cast<HRESULT>(0x800C0002), FALSE},
    };
    // Its canonical form differs ("%20"): the check must see the original.
    const wchar_t address[] = L"http://127.0.0.1/a b.htm";
    for (size_t row = 0; row < std::size(rows); ++row) {
        FakeUrlmonCheck fake(Export::Fake, rows[row].answer);
        ASSERT_TRUE(fake.Installed()) << "row " << row;
        EXPECT_EQ(rows[row].answer, IsValidUrl(address)) << "row " << row;
        EXPECT_EQ(1, g_fakeCalls) << "row " << row;
        EXPECT_EQ(address, g_fakeAddress) << "row " << row << ": not the text passed in";
        EXPECT_EQ(nullptr, g_fakeContext) << "row " << row;
        EXPECT_EQ(0u, g_fakeReserved) << "row " << row;
        EXPECT_EQ(rows[row].acceptable, IsUrlAcceptable(address)) << "row " << row;
    }
}

TEST(AddressRules, WithoutTheExportAnAddressPassesAfterTheTwoChecks) {
    FakeUrlmonCheck fake(Export::Missing);
    ASSERT_TRUE(fake.Installed());
    const AddressCase rows[] = {
        {L"http://127.0.0.1/", E_NOTIMPL, TRUE},
        {L"anything at all", E_NOTIMPL, TRUE},
        {L"x:yz", S_FALSE, FALSE},
        {L"./a.htm", S_FALSE, FALSE},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        EXPECT_EQ(rows[row].expected, IsValidUrl(rows[row].address)) << "row " << row;
        EXPECT_EQ(rows[row].acceptable, IsUrlAcceptable(rows[row].address)) << "row " << row;
    }
}

TEST(AddressRules, RefusalsBeforeTheCheckNeverReachUrlmon) {
    FakeUrlmonCheck fake(Export::Fake, S_OK);
    ASSERT_TRUE(fake.Installed());
    EXPECT_EQ(S_FALSE, IsValidUrl(L"ab:cd"));
    EXPECT_EQ(S_FALSE, IsValidUrl(L"./a.htm"));
    EXPECT_EQ(0, g_fakeCalls);
}

// ---------------------------------------------------------------------------
// Failures are judged by each call's own result.

TEST(AddressRules, FailedCanonicalFormGivesItsOwnErrorNeverSuccess) {
    const struct {
        Canon mode;
        DWORD error;    // what the failing call sets (0: nothing)
        DWORD stale;    // last error left by earlier work
        HRESULT expected;
    } rows[] = {
        {Canon::FailFirst, ERROR_INTERNET_INVALID_URL, 0, HResultFromWin32(ERROR_INTERNET_INVALID_URL)},
        {Canon::FailFirst, 0, 0, E_FAIL},
        {Canon::FailFirst, 0, ERROR_ACCESS_DENIED, E_FAIL},
        {Canon::FailFirst, 0, ERROR_INSUFFICIENT_BUFFER, E_FAIL},
        {Canon::FailSecond, ERROR_NOT_ENOUGH_MEMORY, 0, HResultFromWin32(ERROR_NOT_ENOUGH_MEMORY)},
        {Canon::FailSecond, 0, 0, E_FAIL},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        ScopedImportHook hook("wininet.dll", "InternetCanonicalizeUrlW", reinterpret_cast<void*>(HookedCanonicalize));
        ASSERT_TRUE(hook.Installed()) << "row " << row;
        g_realCanonicalize = reinterpret_cast<decltype(g_realCanonicalize)>(hook.Original());
        FakeUrlmonCheck fake(Export::Fake, S_OK);
        g_canon = rows[row].mode;
        g_canonError = rows[row].error;
        g_canonCalls = 0;
        ::SetLastError(rows[row].stale);
        EXPECT_EQ(rows[row].expected, IsValidUrl(L"http://127.0.0.1/")) << "row " << row;
        EXPECT_FALSE(IsUrlAcceptable(L"http://127.0.0.1/")) << "row " << row;
        EXPECT_EQ(0, g_fakeCalls) << "row " << row << ": urlmon asked after a failure";
    }
}

// A canonical form that fits the one-character probe (success with no last
// error) still goes through urlmon's check instead of passing at once.
TEST(AddressRules, CanonicalFormThatFitsTheProbeStillAsksUrlmon) {
    ScopedImportHook hook("wininet.dll", "InternetCanonicalizeUrlW", reinterpret_cast<void*>(HookedCanonicalize));
    ASSERT_TRUE(hook.Installed());
    g_canon = Canon::FitsProbe;
    g_canonCalls = 0;
    FakeUrlmonCheck fake(Export::Fake, S_FALSE);
    ::SetLastError(0);
    EXPECT_EQ(S_FALSE, IsValidUrl(L"http://127.0.0.1/"));
    EXPECT_EQ(1, g_fakeCalls);
    EXPECT_EQ(1, g_canonCalls);
}

TEST(AddressRules, UrlmonThatCannotBeLoadedNeverAcceptsAnAddress) {
    const struct {
        DWORD error;
        HRESULT expected;
    } rows[] = {
        {ERROR_MOD_NOT_FOUND, HResultFromWin32(ERROR_MOD_NOT_FOUND)},
        {0, E_FAIL},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        // The hooks find the program through GetModuleHandleW: the first one
        // must reach the real call before the second is installed.
        g_realGetModuleHandle = ::GetModuleHandleW;
        ScopedImportHook find("kernel32.dll", "GetModuleHandleW", reinterpret_cast<void*>(HookedGetModuleHandle));
        ScopedImportHook load("kernel32.dll", "LoadLibraryW", reinterpret_cast<void*>(HookedLoadLibrary));
        ASSERT_TRUE(find.Installed() && load.Installed()) << "row " << row;
        g_realLoadLibrary = reinterpret_cast<decltype(g_realLoadLibrary)>(load.Original());
        FakeUrlmonCheck fake(Export::Fake, S_OK);
        g_loadError = rows[row].error;
        g_loadCalls = 0;
        ::SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(rows[row].expected, IsValidUrl(L"http://127.0.0.1/")) << "row " << row;
        EXPECT_EQ(1, g_loadCalls) << "row " << row;
        EXPECT_FALSE(IsUrlAcceptable(L"http://127.0.0.1/")) << "row " << row;
        EXPECT_EQ(0, g_fakeCalls) << "row " << row;
    }
}

// ---------------------------------------------------------------------------
// Resource names.

struct NameCase {
    const wchar_t* name;
    BOOL expected;
};

const NameCase kHtmlNames[] = {
    {L"CONNECTIONERROR.HTM", TRUE},
    {L"STARTUPSPLASH.HTM", TRUE},
    {L"VIEWDIALOG.HTM", TRUE},
    {L"ERROR", TRUE},              // upper case without a dot
    {L"", TRUE},                   // the empty name
    {L".HTM", TRUE},
    {L"ERROR.GIF", FALSE},         // the rest after the dot must be ".HTM"
    {L"DIALOGS.CSS", FALSE},
    {L"ERROR.htm", FALSE},         // compared with regard to case
    {L"ERROR.HTML", FALSE},        // longer rest
    {L"ERROR.HTM.HTM", FALSE},     // the first dot decides
    {L"Error.HTM", FALSE},         // lower case before the dot
    {L"error", FALSE},
    {L"ERROR1.HTM", FALSE},        // digit before the dot
    {L"1.HTM", FALSE},
    {L"MY_PAGE.HTM", FALSE},
    {L"MY-PAGE.HTM", FALSE},
    {L"MY PAGE.HTM", FALSE},
    {L"http://127.0.0.1/X.HTM", FALSE},
    {L"res://velmora.exe/ERROR.HTM", FALSE},
    {L"\x00C9T\x00C9.HTM", TRUE},  // upper-case letters by the system's classes
    {L"\x00E9T\x00C9.HTM", FALSE},
};

TEST(ResourceNames, HtmlNamesAreUpperCaseLettersWithAnOptionalHtm) {
    const HMODULE self = ::GetModuleHandleW(nullptr);
    for (size_t row = 0; row < std::size(kHtmlNames); ++row) {
        EXPECT_EQ(kHtmlNames[row].expected, IsHtmlResourceName(self, kHtmlNames[row].name, RT_HTML))
            << "row " << row << " " << Narrow(kHtmlNames[row].name);
        // The module is not consulted for RT_HTML.
        EXPECT_EQ(kHtmlNames[row].expected, IsHtmlResourceName(nullptr, kHtmlNames[row].name, RT_HTML))
            << "row " << row;
    }
}

TEST(ResourceNames, NoNameNoTypeOrAnIntegerIdIsNoName) {
    const HMODULE self = ::GetModuleHandleW(nullptr);
    EXPECT_FALSE(IsHtmlResourceName(self, nullptr, RT_HTML));
    EXPECT_FALSE(IsHtmlResourceName(self, L"STARTUPSPLASH.HTM", nullptr));
    EXPECT_FALSE(IsHtmlResourceName(self, MAKEINTRESOURCEW(1), RT_HTML));
}

// Other types ask the module for the resource itself (the test program
// carries one named RCDATA resource and one HTML resource).
TEST(ResourceNames, OtherTypesAskTheModule) {
    const HMODULE self = ::GetModuleHandleW(nullptr);
    const struct {
        HMODULE module;
        const wchar_t* name;
        const wchar_t* type;
        BOOL expected;
    } rows[] = {
        {self, L"ADDRESSRULESDATA", RT_RCDATA, TRUE},
        {self, L"MISSINGDATA", RT_RCDATA, FALSE},
        {self, L"ADDRESSRULESDATA", RT_ICON, FALSE},
        {self, L"lowercase_data", RT_RCDATA, TRUE},   // the system's lookup ignores case
        {self, L"lower.page", RT_RCDATA, FALSE},
        {self, MAKEINTRESOURCEW(7), RT_RCDATA, TRUE},
        {self, MAKEINTRESOURCEW(8), RT_RCDATA, FALSE},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        EXPECT_EQ(rows[row].expected, IsHtmlResourceName(rows[row].module, rows[row].name, rows[row].type))
            << "row " << row;
    }
    // The HTML rule ignores the module's resources: a resource that exists
    // but has a lower-case name is still no name.
    ASSERT_NE(nullptr, ::FindResourceW(self, L"lower.page", RT_HTML));
    EXPECT_FALSE(IsHtmlResourceName(self, L"lower.page", RT_HTML));
}

}  // namespace
