// The user agent: the operating-system version after the AKU rule and the
// platform letter over device profiles, the properties text, its failures,
// the composition rules over controlled system user agents, the refusal of
// control characters, the bounded reads of the session's agent, and the
// composed agent as a loopback server sees it. Every test puts the session's
// user agent back, whatever happens in it.
#include <winsock2.h>

#include "TestSupport.h"
#include "SessionAgent.h"

#include <urlmon.h>

#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "base/TargetPlatform.h"
#include "framework/UserAgent.h"
#include "wince.h"

using testing_support::MessageBoxes;
using testing_support::Narrow;
using testing_support::ScopedImportHook;
using testing_support::SessionAgent;

namespace {

void SetSessionAgent(const std::string& agent) {
    ASSERT_EQ(S_OK, UrlMkSetSessionOption(URLMON_OPTION_USERAGENT, const_cast<char*>(agent.c_str()),
                                          static_cast<DWORD>(agent.size()), 0));
}

std::string Text(BSTR text) { return text ? Narrow(std::wstring(text, SysStringLen(text))) : "(null)"; }

// What the stored text reads as, the NUL shown as "\0".
std::string Shown(const std::string& text) {
    std::string out;
    for (char ch : text) out += ch ? std::string(1, ch) : std::string("\\0");
    return out;
}

class UserAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_original = SessionAgent();
        ASSERT_FALSE(m_original.empty());
        ResetDefaultUserAgentForTests();
        CeResetDeviceProfile();
        CeResetRegistryTrace();
    }
    void TearDown() override {
        UrlMkSetSessionOption(URLMON_OPTION_USERAGENT, const_cast<char*>(m_original.c_str()),
                              static_cast<DWORD>(m_original.size()), 0);
        EXPECT_EQ(m_original, SessionAgent()) << "the session's agent is back";
        ResetDefaultUserAgentForTests();
        CeResetDeviceProfile();
        CeResetRegistryTrace();
    }

    // A system user agent of the test's choosing, read afresh by the next
    // application.
    void UseSystemAgent(const std::string& agent) {
        SetSessionAgent(agent);
        ResetDefaultUserAgentForTests();
    }

    std::string m_original;
};

CeDeviceProfile Profile(const wchar_t* type, DWORD major, DWORD minor, DWORD build) {
    CeDeviceProfile p;
    p.platformType = type;
    p.osMajor = major;
    p.osMinor = minor;
    p.osBuild = build;
    return p;
}

CeDeviceProfile WithAku(CeDeviceProfile p, const wchar_t* aku) {
    p.hasAku = true;
    p.aku = aku;
    return p;
}

CeDeviceProfile WithRawAku(CeDeviceProfile p, DWORD type, std::vector<BYTE> data) {
    p.hasAku = true;
    p.akuType = type;
    p.akuRawData = std::move(data);
    return p;
}

std::vector<BYTE> Bytes(const wchar_t* text, size_t chars) {
    const auto* b = reinterpret_cast<const BYTE*>(text);
    return std::vector<BYTE>(b, b + chars * sizeof(wchar_t));
}

// ---------------------------------------------------------------------------
// The operating-system version and the platform letter.

TEST_F(UserAgentTest, OsVersionFollowsTheAkuRuleOnlyOn52) {
    const CeDeviceProfile pocket52 = Profile(L"PocketPC", 5, 2, 19202);
    struct Row {
        CeDeviceProfile profile;
        DWORD major, minor, build;
    };
    const Row rows[] = {
        {WithAku(pocket52, L".1.1.0"), 6, 1, 19202},         // full stop, digit 1 and more
        {WithAku(pocket52, L"5.2"), 6, 5, 19202},            // begins with the digit 5
        {WithAku(pocket52, L"AKU"), 6, 0, 19202},            // begins with a letter
        {WithAku(pocket52, L".x"), 6, 0, 19202},             // second character no digit
        {WithAku(pocket52, L"."), 6, 0, 19202},              // second character the terminator
        {WithAku(pocket52, L""), 6, 0, 19202},               // only the terminator
        {WithAku(pocket52, L"9bcdefghi"), 6, 9, 19202},      // nine characters and the terminator: read
        {WithAku(pocket52, L"9bcdefghij"), 5, 2, 19202},     // ten and the terminator: too long
        {pocket52, 5, 2, 19202},                             // missing
        {WithRawAku(pocket52, REG_EXPAND_SZ, Bytes(L".3", 3)), 6, 3, 19202},
        {WithRawAku(pocket52, REG_BINARY, Bytes(L".3", 3)), 5, 2, 19202},       // wrong type
        {WithRawAku(pocket52, REG_DWORD, {3, 0, 0, 0}), 5, 2, 19202},           // wrong type
        {WithRawAku(pocket52, REG_SZ, {'4', 0, 0}), 5, 2, 19202},               // odd byte count
        {WithRawAku(pocket52, REG_SZ, Bytes(L"4.", 2)), 5, 2, 19202},           // no terminator
        {WithRawAku(pocket52, REG_SZ, {'4'}), 5, 2, 19202},                     // one byte
        {WithAku(Profile(L"SmartPhone", 5, 1, 1700), L".3.0"), 5, 1, 1700},    // not 5.2: never read
        {WithAku(Profile(L"PocketPC", 5, 21, 7), L"7"), 5, 21, 7},
        {WithAku(Profile(L"PocketPC", 4, 2, 7), L"7"), 4, 2, 7},
        {Profile(L"SmartPhone", 4, 21, 1088), 4, 21, 1088},
    };
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        CeSetDeviceProfile(rows[i].profile);
        CeResetRegistryTrace();
        const UserAgentOsVersion version = ReadUserAgentOsVersion();
        EXPECT_EQ(rows[i].major, version.major) << "row " << i;
        EXPECT_EQ(rows[i].minor, version.minor) << "row " << i;
        EXPECT_EQ(rows[i].build, version.build) << "row " << i;
        const CeRegistryTrace trace = CeGetRegistryTrace();
        const bool is52 = rows[i].profile.osMajor == 5 && rows[i].profile.osMinor == 2;
        EXPECT_EQ(is52 ? 1 : 0, trace.opens) << "row " << i;
        EXPECT_EQ(trace.opens, trace.closes) << "row " << i << ": the key is closed when it was opened";
        if (is52) {
            // Read only: the device's key is never opened with write access.
            EXPECT_EQ(static_cast<REGSAM>(KEY_READ), trace.lastAccess) << "row " << i;
            EXPECT_EQ(0u, trace.lastAccess & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) << "row " << i;
        }
    }
}

TEST_F(UserAgentTest, PlatformLetter) {
    const struct {
        const wchar_t* type;
        wchar_t letter;
    } rows[] = {
        {L"PocketPC", L'p'}, {L"pocketpc", L'p'}, {L"POCKETPC", L'p'}, {L"pOcKeTpC", L'p'},
        {L"SmartPhone", L's'}, {L"", L's'}, {L"PocketPC2", L's'}, {L"Pocket PC", L's'},
    };
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        CeSetDeviceProfile(Profile(rows[i].type, 5, 2, 1));
        EXPECT_EQ(rows[i].letter, ReadUserAgentPlatformLetter()) << "row " << i;
    }
    // A platform type longer than the reading buffer fails the read: "s".
    CeSetDeviceProfile(Profile(std::wstring(MAX_PATH, L'p').c_str(), 5, 2, 1));
    EXPECT_EQ(L's', ReadUserAgentPlatformLetter());
}

// ---------------------------------------------------------------------------
// The properties text.

TEST_F(UserAgentTest, PropertiesFormat) {
    struct Row {
        DWORD ms, ls;
        UserAgentOsVersion os;
        wchar_t platform;
        const char* expected;
    };
    const Row rows[] = {
        {0x00010001, 0x000A0000, {6, 1, 19202}, L'p', "Orvi 1.1.10.0; tuloPV 6.1.19202.p"},
        {0x00010001, 0x000A0000, {5, 1, 1700}, L's', "Orvi 1.1.10.0; tuloPV 5.1.1700.s"},
        {0x00000000, 0x00000000, {0, 0, 0}, L's', "Orvi 0.0.0.0; tuloPV 0.0.0.s"},
        {0xFFFFFFFF, 0x00070008, {4, 21, 1088}, L's', "Orvi 65535.65535.7.8; tuloPV 4.21.1088.s"},
    };
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        VS_FIXEDFILEINFO file = {};
        file.dwFileVersionMS = rows[i].ms;
        file.dwFileVersionLS = rows[i].ls;
        EXPECT_EQ(rows[i].expected, Narrow(FormatUserAgentProperties(file, rows[i].os, rows[i].platform).GetString()))
            << "row " << i;
    }
}

TEST_F(UserAgentTest, PropertiesOfTheBuildsDevice) {
    const char* expected = "";
    switch (TargetPlatform::kBuild) {
    case TargetBuild::Velmora60: expected = "Orvi 1.1.10.0; tuloPV 6.0.1236.p"; break;   // AKU ".0.2"
    case TargetBuild::Velmora50s: expected = "Orvi 1.1.10.0; tuloPV 5.1.1700.s"; break;
    case TargetBuild::Velmora40s: expected = "Orvi 1.1.10.0; tuloPV 4.21.1088.s"; break;
    }
    EXPECT_EQ(expected, Narrow(ComposeUserAgentProperties().GetString()));
    CeSetDeviceProfile(WithAku(Profile(L"pocketPC", 5, 2, 21234), L".5.0"));
    EXPECT_EQ("Orvi 1.1.10.0; tuloPV 6.5.21234.p", Narrow(ComposeUserAgentProperties().GetString()));
}

// Stand-ins for the reads of the program's file.
std::vector<DWORD> g_pathSizes;
void* g_realModulePath = nullptr;
DWORD WINAPI LongModulePath(HMODULE module, LPWSTR path, DWORD size) {
    g_pathSizes.push_back(size);
    typedef DWORD(WINAPI * Fn)(HMODULE, LPWSTR, DWORD);
    if (size >= 4 * MAX_PATH) return reinterpret_cast<Fn>(g_realModulePath)(module, path, size);
    for (DWORD i = 0; i + 1 < size; ++i) path[i] = L'x';
    path[size - 1] = L'\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}
DWORD WINAPI UnreadablePath(HMODULE, LPWSTR, DWORD) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
}
DWORD WINAPI NoVersionSize(LPCWSTR, LPDWORD) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return 0;
}
BOOL WINAPI NoVersionBlock(LPCWSTR, DWORD, DWORD, LPVOID) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
}
BOOL WINAPI NoRoot(LPCVOID, LPCWSTR, LPVOID*, PUINT) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return FALSE;
}

TEST_F(UserAgentTest, ModulePathBufferIsDoubledWhileThePathFillsIt) {
    g_pathSizes.clear();
    ScopedImportHook hook("kernel32.dll", "GetModuleFileNameW", reinterpret_cast<void*>(&LongModulePath));
    ASSERT_TRUE(hook.Installed());
    g_realModulePath = hook.Original();
    const CString properties = ComposeUserAgentProperties();
    EXPECT_EQ(0, properties.Find(L"Orvi 1.1.10.0; tuloPV "));
    const std::vector<DWORD> expected = {MAX_PATH, 2 * MAX_PATH, 4 * MAX_PATH};
    EXPECT_EQ(expected, g_pathSizes);
}

TEST_F(UserAgentTest, UnreadableFileFactsThrowTheLastError) {
    const struct {
        const char* dll;
        const char* function;
        void* replacement;
        HRESULT expected;
    } rows[] = {
        {"kernel32.dll", "GetModuleFileNameW", reinterpret_cast<void*>(&UnreadablePath),
         HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {"version.dll", "GetFileVersionInfoSizeW", reinterpret_cast<void*>(&NoVersionSize),
         HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND)},
        {"version.dll", "GetFileVersionInfoW", reinterpret_cast<void*>(&NoVersionBlock),
         HRESULT_FROM_WIN32(ERROR_RESOURCE_DATA_NOT_FOUND)},
        {"version.dll", "VerQueryValueW", reinterpret_cast<void*>(&NoRoot),
         HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND)},
    };
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        ScopedImportHook hook(rows[i].dll, rows[i].function, rows[i].replacement);
        ASSERT_TRUE(hook.Installed()) << "row " << i;
        HRESULT thrown = S_OK;
        try {
            ComposeUserAgentProperties();
        } catch (CException* e) {
            ASSERT_TRUE(e->IsKindOf(RUNTIME_CLASS(COleException))) << "row " << i;
            thrown = static_cast<COleException*>(e)->m_sc;
            e->Delete();
        }
        EXPECT_EQ(rows[i].expected, thrown) << "row " << i;
    }
}

// ---------------------------------------------------------------------------
// Composition over controlled system user agents.

TEST_F(UserAgentTest, PropertiesAreInsertedIntoTheFirstComment) {
    struct Row {
        const char* system;
        const char* composed;   // as installed, without its terminator
        const char* got;        // what get answers afterwards
    };
    const Row rows[] = {
        // The first ")" is the last character: it becomes ";", then the
        // properties with their blank, then ")".
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows CE)", "Mozilla/4.0 (compatible; MSIE 6.0; Windows CE; p1 x)",
         " p1 x"},
        // No comment: one is added. Get answers the text that stands where
        // the properties would stand had the system's agent ended with its
        // first ")": for these agents that is not the properties, but it is
        // part of the composed text, so the round trip below keeps it.
        {"Agent/1.0", "Agent/1.0 (p1 x)", " (p1 "},
        // Two comments: the properties go into the first.
        {"A/1 (one) B/2 (two)", "A/1 (one; p1 x) B/2 (two)", " (two"},
    };
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        UseSystemAgent(rows[i].system);
        UserAgentProperties properties;
        BSTR before = DEADBEEF_PTR(BSTR);
        EXPECT_EQ(S_OK, properties.Get(&before)) << "row " << i;
        EXPECT_EQ(nullptr, before) << "row " << i << ": nothing before a put";

        EXPECT_EQ(S_OK, properties.Put(CComBSTR(L"p1 x"))) << "row " << i;
        EXPECT_EQ(rows[i].composed, SessionAgent()) << "row " << i;
        EXPECT_EQ(std::string(rows[i].system) + '\0', DefaultUserAgentForTests()) << "row " << i;
        const bool closeIsLast = std::string(rows[i].system).back() == ')';
        // Installed with its length: the terminator counts where the
        // system's own agent brought it.
        EXPECT_EQ(std::string(rows[i].composed) + (closeIsLast ? std::string(1, '\0') : std::string()),
                  properties.Stored())
            << "row " << i << ": " << Shown(properties.Stored());

        CComBSTR got;
        EXPECT_EQ(S_OK, properties.Get(&got)) << "row " << i;
        EXPECT_EQ(rows[i].got, Text(got)) << "row " << i;

        // The round trip before each navigation changes nothing and
        // installs the same text again.
        const std::string stored = properties.Stored();
        SetSessionAgent("Other/9.9");
        EXPECT_EQ(S_OK, properties.Put(got)) << "row " << i;
        EXPECT_EQ(stored, properties.Stored()) << "row " << i;
        EXPECT_EQ(rows[i].composed, SessionAgent()) << "row " << i;
        EXPECT_TRUE(MessageBoxes().empty()) << "row " << i;
    }
}

TEST_F(UserAgentTest, RepeatedAndReplacingPuts) {
    UseSystemAgent("Mozilla/4.0 (compatible; MSIE 6.0)");
    UserAgentProperties properties;
    ASSERT_EQ(S_OK, properties.Put(CComBSTR(L"Orvi 1.1.10.0; tuloPV 6.0.1236.p")));
    const std::string first = properties.Stored();
    EXPECT_EQ("Mozilla/4.0 (compatible; MSIE 6.0; Orvi 1.1.10.0; tuloPV 6.0.1236.p)", SessionAgent());

    // The same properties again: nothing changes, the same text is installed.
    SetSessionAgent("Other/9.9");
    ASSERT_EQ(S_OK, properties.Put(CComBSTR(L"Orvi 1.1.10.0; tuloPV 6.0.1236.p")));
    EXPECT_EQ(first, properties.Stored());
    EXPECT_EQ("Mozilla/4.0 (compatible; MSIE 6.0; Orvi 1.1.10.0; tuloPV 6.0.1236.p)", SessionAgent());

    // A part of the composed text is found in it: nothing changes either.
    ASSERT_EQ(S_OK, properties.Put(CComBSTR(L"MSIE")));
    EXPECT_EQ(first, properties.Stored());

    // Other properties start again from the same system agent.
    ASSERT_EQ(S_OK, properties.Put(CComBSTR(L"other")));
    EXPECT_EQ("Mozilla/4.0 (compatible; MSIE 6.0; other)", SessionAgent());
    CComBSTR got;
    EXPECT_EQ(S_OK, properties.Get(&got));
    EXPECT_EQ(" other", Text(got));
    EXPECT_EQ(E_INVALIDARG, properties.Get(nullptr));
}

TEST_F(UserAgentTest, EmptyPutRestoresTheSystemsAgentAtOnce) {
    UseSystemAgent("Mozilla/4.0 (compatible; MSIE 6.0)");
    UserAgentProperties properties;
    // Nothing stored: stays empty.
    EXPECT_EQ(S_OK, properties.Put(nullptr));
    EXPECT_EQ("", properties.Stored());
    EXPECT_EQ(S_OK, properties.Put(CComBSTR(L"")));
    EXPECT_EQ("", properties.Stored());
    EXPECT_EQ("Mozilla/4.0 (compatible; MSIE 6.0)", SessionAgent());

    ASSERT_EQ(S_OK, properties.Put(CComBSTR(L"p")));
    EXPECT_EQ("Mozilla/4.0 (compatible; MSIE 6.0; p)", SessionAgent());
    EXPECT_EQ(S_OK, properties.Put(nullptr));
    EXPECT_EQ("Mozilla/4.0 (compatible; MSIE 6.0)", SessionAgent()) << "the system's agent, as it was read";
    EXPECT_EQ("", properties.Stored());
    EXPECT_EQ("", DefaultUserAgentForTests());
    CComBSTR got;
    EXPECT_EQ(S_OK, properties.Get(&got));
    EXPECT_EQ(nullptr, got.m_str);
    // Nothing is left for a later application.
    SetSessionAgent("Kept/1.0");
    properties.Apply();
    EXPECT_EQ("Kept/1.0", SessionAgent());

    // With no system agent read (nothing was installed over it) the empty
    // put has nothing to give back.
    UseSystemAgent("Mozilla/4.0 (compatible; MSIE 6.0)");
    UserAgentProperties other;
    ASSERT_EQ(S_OK, other.Put(CComBSTR(L"q")));
    ResetDefaultUserAgentForTests();
    SetSessionAgent("Kept/1.0");
    EXPECT_EQ(S_OK, other.Put(nullptr));
    EXPECT_EQ("", other.Stored());
    EXPECT_EQ("Kept/1.0", SessionAgent());
}

TEST_F(UserAgentTest, ControlCharactersFromAPageAreRefused) {
    UseSystemAgent("Mozilla/4.0 (compatible; MSIE 6.0)");
    UserAgentProperties properties;
    ASSERT_EQ(S_OK, properties.Put(CComBSTR(L"good")));
    const std::string stored = properties.Stored();
    const std::string installed = SessionAgent();
    const std::wstring rows[] = {
        L"x\r\nX-Injected: 1",
        L"x\n",
        L"\rx",
        L"x\ty",
        std::wstring(L"x\0X-Injected: 1", 15),
        L"x\x7f",
        L"x\x85y",
        L"\x1b[0m",
        L"x\x0b",
    };
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        CComBSTR value(static_cast<int>(rows[i].size()), rows[i].data());
        EXPECT_EQ(E_INVALIDARG, properties.Put(value)) << "row " << i;
        EXPECT_EQ(stored, properties.Stored()) << "row " << i;
        EXPECT_EQ(installed, SessionAgent()) << "row " << i;
    }
    EXPECT_TRUE(MessageBoxes().empty());
    // Printable text outside ASCII is no control character.
    EXPECT_EQ(S_OK, properties.Put(CComBSTR(L"caf\xe9")));
}

// ---------------------------------------------------------------------------
// Reading the session's agent: stand-ins for the session getter, reached
// through the look-up by name.

FARPROC g_realGetProcAddress = nullptr;
std::vector<std::string> g_agentsServed;      // one per call; the last repeats
std::vector<DWORD> g_bufferSizes;             // size handed in, per call
std::vector<bool> g_withBuffer;
HRESULT g_getterResult = S_OK;
bool g_hideGetter = false, g_hideSetter = false;

HRESULT WINAPI FakeGetSessionOption(DWORD option, LPVOID buffer, DWORD length, DWORD* size, DWORD) {
    EXPECT_EQ(static_cast<DWORD>(URLMON_OPTION_USERAGENT), option);
    g_bufferSizes.push_back(length);
    g_withBuffer.push_back(buffer != nullptr);
    if (FAILED(g_getterResult)) return g_getterResult;
    const size_t call = g_bufferSizes.size() - 1;
    const std::string& agent = g_agentsServed[call < g_agentsServed.size() ? call : g_agentsServed.size() - 1];
    *size = static_cast<DWORD>(agent.size() + 1);
    if (*size > length) return E_OUTOFMEMORY;
    if (!buffer) return E_INVALIDARG;
    memcpy(buffer, agent.c_str(), agent.size() + 1);
    return S_OK;
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
    typedef FARPROC(WINAPI * Fn)(HMODULE, LPCSTR);
    const bool byName = reinterpret_cast<ULONG_PTR>(name) > 0xFFFF;
    if (byName && strcmp(name, "UrlMkGetSessionOption") == 0) {
        if (g_hideGetter) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        if (!g_agentsServed.empty() || FAILED(g_getterResult))
            return reinterpret_cast<FARPROC>(&FakeGetSessionOption);
    }
    if (byName && strcmp(name, "UrlMkSetSessionOption") == 0 && g_hideSetter) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<Fn>(g_realGetProcAddress)(module, name);
}

class SessionGetterTest : public UserAgentTest {
protected:
    void SetUp() override {
        UserAgentTest::SetUp();
        g_agentsServed.clear();
        g_bufferSizes.clear();
        g_withBuffer.clear();
        g_getterResult = S_OK;
        g_hideGetter = g_hideSetter = false;
        m_hook.reset(new ScopedImportHook("kernel32.dll", "GetProcAddress",
                                          reinterpret_cast<void*>(&FakeGetProcAddress)));
        ASSERT_TRUE(m_hook->Installed());
        g_realGetProcAddress = reinterpret_cast<FARPROC>(m_hook->Original());
    }
    void TearDown() override {
        m_hook.reset();
        g_agentsServed.clear();
        g_getterResult = S_OK;
        g_hideGetter = g_hideSetter = false;
        UserAgentTest::TearDown();
    }
    std::unique_ptr<ScopedImportHook> m_hook;
};

TEST_F(SessionGetterTest, AnAgentThatGrowsBetweenTheReadsIsAskedForAgain) {
    const std::string grown = "Grown/2.0 (a much longer comment than before)";
    g_agentsServed = {"Tiny/1", grown};  // sized for the short one, then filled with the long one
    UserAgentProperties properties;
    ASSERT_EQ(S_OK, properties.Put(CComBSTR(L"p")));
    EXPECT_EQ(grown + '\0', DefaultUserAgentForTests());
    EXPECT_EQ("Grown/2.0 (a much longer comment than before; p)", SessionAgent());
    // Sizing, filling with the short size (refused), sizing, filling.
    ASSERT_EQ(4u, g_bufferSizes.size());
    EXPECT_FALSE(g_withBuffer[0]);
    EXPECT_TRUE(g_withBuffer[1]);
    EXPECT_EQ(7u, g_bufferSizes[1]);
    EXPECT_FALSE(g_withBuffer[2]);
    EXPECT_TRUE(g_withBuffer[3]);
    EXPECT_EQ(static_cast<DWORD>(grown.size() + 1), g_bufferSizes[3]);
}

TEST_F(SessionGetterTest, AnUnreadableSystemAgentShowsTheMessageAndKeepsTheRequest) {
    g_getterResult = E_ACCESSDENIED;
    UserAgentProperties properties;
    const std::string installed = SessionAgent();
    EXPECT_EQ(E_FAIL, properties.Put(CComBSTR(L"p")));
    EXPECT_EQ(1u, MessageBoxes().size());
    EXPECT_EQ("+p", properties.Stored());
    EXPECT_EQ("", DefaultUserAgentForTests());
    EXPECT_EQ(installed, SessionAgent());
    // Nothing composed: get reads nothing before the stored text's start.
    BSTR got = DEADBEEF_PTR(BSTR);
    EXPECT_EQ(S_OK, properties.Get(&got));
    EXPECT_EQ(nullptr, got);

    // An agent that keeps growing is given up rather than read past.
    g_getterResult = S_OK;
    g_agentsServed = {"A/1", "AB/1", "ABC/1", "ABCD/1", "ABCDE/1", "ABCDEF/1", "ABCDEFG/1"};
    EXPECT_EQ(E_FAIL, properties.Put(CComBSTR(L"p")));
    EXPECT_EQ(2u, MessageBoxes().size());
    EXPECT_EQ("", DefaultUserAgentForTests());
    EXPECT_EQ("+p", properties.Stored());

    // The next put retries and succeeds.
    g_agentsServed = {"Steady/1.0 (x)"};
    EXPECT_EQ(S_OK, properties.Put(CComBSTR(L"p")));
    EXPECT_EQ("Steady/1.0 (x; p)", SessionAgent());
}

TEST_F(SessionGetterTest, WithoutTheSessionGetterTheSystemsAgentAnswers) {
    g_hideGetter = true;
    char expected[512] = {};
    DWORD expectedSize = sizeof(expected);
    ASSERT_EQ(S_OK, ObtainUserAgentString(0, expected, &expectedSize));

    // No buffer: however large a size is claimed, only a one-byte buffer is
    // handed over, and the needed size comes back.
    DWORD size = 4096;
    EXPECT_EQ(S_OK, GetUserAgent(0, nullptr, &size));
    EXPECT_EQ(static_cast<DWORD>(strlen(expected) + 1), size);
    std::vector<char> buffer(size + 8, 'Z');
    DWORD filled = size;
    EXPECT_EQ(S_OK, GetUserAgent(0, buffer.data(), &filled));
    EXPECT_STREQ(expected, buffer.data());
    EXPECT_EQ('Z', buffer[size]) << "nothing written past the size";
    EXPECT_EQ(E_INVALIDARG, GetUserAgent(0, buffer.data(), nullptr));

    // The properties then go into the system's default agent.
    UserAgentProperties properties;
    ASSERT_EQ(S_OK, properties.Put(CComBSTR(L"p")));
    EXPECT_EQ(std::string(expected) + '\0', DefaultUserAgentForTests());
    EXPECT_TRUE(MessageBoxes().empty());
}

TEST_F(SessionGetterTest, WithoutTheSessionSetterNothingIsInstalled) {
    g_hideSetter = true;
    const std::string installed = SessionAgent();
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), SetUserAgent(0, "X/1", 4));
    UserAgentProperties properties;
    EXPECT_EQ(S_OK, properties.Put(CComBSTR(L"p")));  // the setter's answer is not used
    EXPECT_EQ(installed, SessionAgent());
}

// ---------------------------------------------------------------------------
// What a server receives.

HRESULT Fetch(const std::wstring& url) {
    CComPtr<IStream> stream;
    HRESULT hr = URLOpenBlockingStreamW(nullptr, url.c_str(), &stream, 0, nullptr);
    if (FAILED(hr)) return hr;
    char data[256];
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(data, sizeof(data), &read)) && read > 0) {
    }
    return S_OK;
}

TEST_F(UserAgentTest, LoopbackServerSeesTheComposedAgent) {
    LoopbackServer server(std::map<std::string, std::string>{{"/a.htm", "<html>a</html>"},
                                                             {"/b.htm", "<html>b</html>"},
                                                             {"/c.htm", "<html>c</html>"}});
    ASSERT_TRUE(server.Started());
    const std::string system = SessionAgent();
    const CString composedProperties = ComposeUserAgentProperties();
    const std::string properties = Narrow(composedProperties.GetString());
    std::string expected = system;
    const size_t close = expected.find(')');
    if (close == std::string::npos) {
        expected += " (" + properties + ")";
    } else {
        expected[close] = ';';
        expected.insert(close + 1, " " + properties + ")");
    }

    UserAgentProperties agent;
    ASSERT_EQ(S_OK, agent.Put(CComBSTR(composedProperties.GetString())));
    ASSERT_EQ(S_OK, Fetch(server.Url("/a.htm")));
    // A refused value never reaches a header.
    EXPECT_EQ(E_INVALIDARG, agent.Put(CComBSTR(L"x\r\nX-Injected: 1")));
    ASSERT_EQ(S_OK, Fetch(server.Url("/b.htm")));
    // After a restore the system's own agent is sent again.
    ASSERT_EQ(S_OK, agent.Put(nullptr));
    agent.Apply();
    ASSERT_EQ(S_OK, Fetch(server.Url("/c.htm")));

    const std::vector<std::string> agents = server.UserAgents();
    ASSERT_EQ(3u, agents.size());
    EXPECT_EQ(expected, agents[0]);
    EXPECT_EQ(expected, agents[1]);
    EXPECT_EQ(system, agents[2]);
    for (const LoopbackRequest& request : server.Requests())
        EXPECT_EQ(std::string::npos, request.userAgent.find("X-Injected")) << request.path;
}

}  // namespace
