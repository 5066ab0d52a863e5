// The Windows CE layer: each build's default device profile, switching and
// resetting it, the platform type through SystemParametersInfo with short
// buffers, the version, and the SYSTEM\Versions key served from the profile.
#include "TestSupport.h"

#include "base/TargetPlatform.h"
#include "wince.h"

#include <string>
#include <vector>

using testing_support::Narrow;

namespace {

// Fill value for the buffers the tests hand out; an element that still holds it afterwards was not
// written by the call under test.
constexpr wchar_t kMarker = 0xBEEF;

// SetUp and TearDown both put back the build's default profile and zero the registry counts, so
// each test starts from the default, and one that switches the profile without a scope leaves
// nothing behind for the next.
class WinceTest : public ::testing::Test {
protected:
    void SetUp() override {
        CeResetDeviceProfile();
        CeResetRegistryTrace();
    }
    void TearDown() override {
        CeResetDeviceProfile();
        CeResetRegistryTrace();
    }
};

// A null aku clears hasAku and leaves aku as CeDeviceProfile's own initialisation has it; other
// fields, such as akuType and akuRawData, are not touched here.
CeDeviceProfile Profile(const wchar_t* type, DWORD major, DWORD minor, DWORD build, const wchar_t* aku) {
    CeDeviceProfile p;
    p.platformType = type;
    p.osMajor = major;
    p.osMinor = minor;
    p.osBuild = build;
    p.hasAku = aku != nullptr;
    if (aku) p.aku = aku;
    return p;
}

std::wstring PlatformTypeRead() {
    // MAX_PATH characters prefilled with kMarker; on success the string is read up to the
    // terminator the call wrote, on failure "(failed)" comes back so a comparison with a platform
    // name shows a readable mismatch.
    std::vector<wchar_t> buffer(MAX_PATH, kMarker);
    if (!CeSystemParametersInfo(SPI_GETPLATFORMTYPE, MAX_PATH, buffer.data(), 0)) return L"(failed)";
    return buffer.data();
}

// Reads "Aku" the way a device caller does; "(none)" when it cannot.
std::wstring AkuRead() {
    HKEY key = nullptr;
    // "(no key)" is kept apart from "(none)" so a profile without an AKU can be told from a key
    // that fails to open.
    if (CeRegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SYSTEM\\Versions", 0, KEY_READ, &key) != ERROR_SUCCESS) return L"(no key)";
    wchar_t text[16] = {};
    // The size offered leaves the last element out: with 16 elements, 32 - 2 = 30 bytes, so a
    // value fills at most 15 characters and text[15] keeps its zero, terminating the result even
    // if the value carries no terminator of its own.
    DWORD type = REG_NONE, bytes = sizeof(text) - sizeof(wchar_t);
    const LONG status = CeRegQueryValueEx(key, L"Aku", nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes);
    // The key is closed before the status is checked, so no return path leaves it open.
    CeRegCloseKey(key);
    // A value of another type, such as the REG_BINARY raw data one test serves, also reads as
    // "(none)".
    if (status != ERROR_SUCCESS || type != REG_SZ) return L"(none)";
    return text;
}

void ExpectProfileInForce(const CeDeviceProfile& expected, const std::string& where) {
    // Labels each failure below with `where`, so a helper run several times in one test names the
    // step that failed.
    SCOPED_TRACE(where);
    const CeDeviceProfile now = CeGetDeviceProfile();
    EXPECT_EQ(Narrow(expected.platformType), Narrow(now.platformType));
    EXPECT_EQ(expected.osMajor, now.osMajor);
    EXPECT_EQ(expected.osMinor, now.osMinor);
    EXPECT_EQ(expected.osBuild, now.osBuild);
    EXPECT_EQ(expected.hasAku, now.hasAku);
    EXPECT_EQ(Narrow(expected.aku), Narrow(now.aku));

    EXPECT_EQ(Narrow(expected.platformType), Narrow(PlatformTypeRead()));
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    // A fatal failure here ends only this helper; the calling test goes on with its later steps.
    ASSERT_TRUE(CeGetVersionEx(&info));
    EXPECT_EQ(expected.osMajor, info.dwMajorVersion);
    EXPECT_EQ(expected.osMinor, info.dwMinorVersion);
    EXPECT_EQ(expected.osBuild, info.dwBuildNumber);
    // For a profile without an AKU the key must still open, since "(no key)" would not match
    // "(none)"; only the value must be missing or not REG_SZ.
    EXPECT_EQ(Narrow(expected.hasAku ? expected.aku : L"(none)"), Narrow(AkuRead()));
}

// ---------------------------------------------------------------------------
// Each build's own device.

TEST_F(WinceTest, DefaultProfileIsTheDeviceOfTheBuild) {
    const CeDeviceProfile profile = CeDefaultDeviceProfile();
    // A build not listed here gets only the checks after the switch: a nonzero build number and
    // the profile in force.
    switch (TargetPlatform::kBuild) {
    case TargetBuild::Velmora60:
        EXPECT_EQ("PocketPC", Narrow(profile.platformType));
        EXPECT_EQ(5u, profile.osMajor);
        EXPECT_EQ(2u, profile.osMinor);
        EXPECT_TRUE(profile.hasAku);
        ASSERT_FALSE(profile.aku.empty());
        EXPECT_EQ(L'.', profile.aku[0]) << "a Windows Mobile 6 AKU begins with a full stop";
        EXPECT_TRUE(CeIsPocketPC());
        EXPECT_FALSE(CeIsSmartphone());
        break;
    // The 5.1 build's case leaves hasAku and aku unchecked.
    case TargetBuild::Velmora50s:
        EXPECT_EQ("SmartPhone", Narrow(profile.platformType));
        EXPECT_EQ(5u, profile.osMajor);
        EXPECT_EQ(1u, profile.osMinor);
        EXPECT_FALSE(CeIsPocketPC());
        EXPECT_TRUE(CeIsSmartphone());
        break;
    case TargetBuild::Velmora40s:
        EXPECT_EQ("SmartPhone", Narrow(profile.platformType));
        EXPECT_EQ(4u, profile.osMajor);
        EXPECT_EQ(21u, profile.osMinor);
        // The 4.21 build carries no AKU, so ExpectProfileInForce then expects AkuRead to give
        // "(none)".
        EXPECT_FALSE(profile.hasAku);
        EXPECT_FALSE(CeIsPocketPC());
        EXPECT_TRUE(CeIsSmartphone());
        break;
    }
    EXPECT_NE(0u, profile.osBuild);
    ExpectProfileInForce(profile, "default in force");
}

// ---------------------------------------------------------------------------
// Switching and resetting.

TEST_F(WinceTest, SwitchedProfileServesEveryCallAndResetRestoresTheDefault) {
    const CeDeviceProfile defaults = CeDefaultDeviceProfile();
    // The type opposite to the build's own makes the switch visible on every build; major 7
    // matches none of the defaults checked above, and "9x" fits in AkuRead's 15 characters.
    const CeDeviceProfile other = Profile(CeIsPocketPC() ? L"SmartPhone" : L"PocketPC", 7, 3, 4242, L"9x");
    CeSetDeviceProfile(other);
    ExpectProfileInForce(other, "switched");
    // The profile's type is one of the two recognised names, so exactly one predicate holds.
    EXPECT_NE(CeIsPocketPC(), CeIsSmartphone());
    EXPECT_EQ("9x", Narrow(AkuRead()));
    // Reset returns to CeDefaultDeviceProfile's values, checked against the copy taken before the
    // switch.
    CeResetDeviceProfile();
    ExpectProfileInForce(defaults, "after reset");
}

TEST_F(WinceTest, ScopesNestAndPutBackWhatWasInForce) {
    const CeDeviceProfile defaults = CeDefaultDeviceProfile();
    const CeDeviceProfile outer = Profile(L"PocketPC", 5, 2, 100, L".1.1");
    // The inner profile has no AKU, so "(none)" is what the inner check expects from the registry.
    const CeDeviceProfile inner = Profile(L"SmartPhone", 4, 21, 200, nullptr);
    {
        // Each scope puts back on destruction what was in force when it was made: leaving the
        // inner one restores outer, leaving the outer one restores the defaults.
        CeDeviceProfileScope outerScope(outer);
        ExpectProfileInForce(outer, "outer");
        {
            CeDeviceProfileScope innerScope(inner);
            ExpectProfileInForce(inner, "inner");
        }
        ExpectProfileInForce(outer, "outer again");
    }
    ExpectProfileInForce(defaults, "defaults again");
}

TEST_F(WinceTest, PlatformTypeIsComparedWithoutRegardToCase) {
    struct Case {
        const wchar_t* type;
        bool pocketPc, smartphone;
    };
    // Case is ignored but the whole string must match: "PocketPC2", "Pocket PC" and "Smart" are
    // neither type, nor is the empty string.
    const Case cases[] = {
        {L"PocketPC", true, false},   {L"pocketpc", true, false},     {L"POCKETPC", true, false},
        {L"SmartPhone", false, true}, {L"smartphone", false, true},   {L"SMARTPHONE", false, true},
        {L"", false, false},          {L"PocketPC2", false, false},   {L"Pocket PC", false, false},
        {L"Smart", false, false},
    };
    for (size_t i = 0; i < ARRAYSIZE(cases); ++i) {
        // Each row replaces the last profile without a reset; the fixture's TearDown puts the
        // default back after the loop.
        CeSetDeviceProfile(Profile(cases[i].type, 5, 2, 1, nullptr));
        EXPECT_EQ(cases[i].pocketPc, CeIsPocketPC()) << "row " << i;
        EXPECT_EQ(cases[i].smartphone, CeIsSmartphone()) << "row " << i;
    }
}

// ---------------------------------------------------------------------------
// SPI_GETPLATFORMTYPE.

TEST_F(WinceTest, PlatformTypeFillsOnlyABufferLongEnoughAndNeverWritesPastIt) {
    CeSetDeviceProfile(Profile(L"SmartPhone", 5, 1, 1, nullptr));
    const UINT length = 10;  // "SmartPhone"
    struct Case {
        UINT chars;
        BOOL ok;
        DWORD error;
    };
    // A buffer needs the 10 characters plus a terminator, 11 in all: the row with exactly 10
    // fails, the row with 11 succeeds.
    const Case cases[] = {
        {0, FALSE, ERROR_INSUFFICIENT_BUFFER},          {1, FALSE, ERROR_INSUFFICIENT_BUFFER},
        {length - 1, FALSE, ERROR_INSUFFICIENT_BUFFER}, {length, FALSE, ERROR_INSUFFICIENT_BUFFER},
        {length + 1, TRUE, 0},                          {MAX_PATH, TRUE, 0},
    };
    for (size_t i = 0; i < ARRAYSIZE(cases); ++i) {
        // Four elements more than the largest size offered, so even the MAX_PATH row has markers
        // past the end it was told of.
        std::vector<wchar_t> buffer(MAX_PATH + 4, kMarker);
        // A sentinel last error, so a failure that does not set its own error code is caught.
        SetLastError(0xdeadbeef);
        const BOOL ok = CeSystemParametersInfo(SPI_GETPLATFORMTYPE, cases[i].chars, buffer.data(), 0);
        EXPECT_EQ(cases[i].ok, ok) << "row " << i;
        if (!ok) {
            EXPECT_EQ(cases[i].error, GetLastError()) << "row " << i;
            // A failed call must leave every element alone, not even a partial string or a
            // terminator.
            for (size_t k = 0; k < buffer.size(); ++k)
                ASSERT_EQ(kMarker, buffer[k]) << "row " << i << ": a failed read wrote at " << k;
            continue;
        }
        EXPECT_EQ("SmartPhone", Narrow(buffer.data())) << "row " << i;
        // Index 10 holds the terminator; everything from 11 on must still be kMarker.
        for (size_t k = length + 1; k < buffer.size(); ++k)
            ASSERT_EQ(kMarker, buffer[k]) << "row " << i << ": wrote past the terminator at " << k;
    }
}

TEST_F(WinceTest, PlatformTypeWithoutABufferFails) {
    SetLastError(0xdeadbeef);
    // A null buffer fails with ERROR_INVALID_PARAMETER even with a size large enough for the name.
    EXPECT_FALSE(CeSystemParametersInfo(SPI_GETPLATFORMTYPE, MAX_PATH, nullptr, 0));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

TEST_F(WinceTest, OtherActionsGoToTheDesktopCall) {
    // The -1 fill makes a call that reports success without writing the rectangle fail EqualRect.
    RECT desktop = {-1, -1, -1, -1};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &desktop, 0));
    const CeDeviceProfile profiles[] = {CeDefaultDeviceProfile(), Profile(L"PocketPC", 5, 2, 1, nullptr),
                                        Profile(L"SmartPhone", 4, 21, 1, nullptr)};
    for (size_t i = 0; i < ARRAYSIZE(profiles); ++i) {
        // The scope restores the previous profile at the end of each row, so rows do not build on
        // each other.
        CeDeviceProfileScope scope(profiles[i]);
        RECT served = {-1, -1, -1, -1};
        EXPECT_TRUE(CeSystemParametersInfo(SPI_GETWORKAREA, 0, &served, 0)) << "row " << i;
        EXPECT_TRUE(EqualRect(&desktop, &served)) << "row " << i;
    }
    // An action the desktop refuses is refused the same way.
    SetLastError(0);
    const BOOL desktopBogus = SystemParametersInfoW(0xFFFF, 0, nullptr, 0);
    // Whatever the desktop call returns for this action must be returned too; only the BOOL is
    // compared, not the last error.
    EXPECT_EQ(desktopBogus, CeSystemParametersInfo(0xFFFF, 0, nullptr, 0));
}

// ---------------------------------------------------------------------------
// GetVersionEx.

TEST_F(WinceTest, VersionFollowsTheProfileForEitherRecordSize) {
    CeSetDeviceProfile(Profile(L"PocketPC", 5, 2, 19202, nullptr));
    struct Case {
        DWORD size;
        BOOL ok;
    };
    // Only the two record sizes succeed; zero and one byte either side of the short size fail with
    // ERROR_INSUFFICIENT_BUFFER.
    const Case cases[] = {
        {sizeof(OSVERSIONINFOW), TRUE}, {sizeof(OSVERSIONINFOEXW), TRUE}, {0, FALSE},
        {sizeof(OSVERSIONINFOW) - 1, FALSE}, {sizeof(OSVERSIONINFOW) + 1, FALSE},
    };
    for (size_t i = 0; i < ARRAYSIZE(cases); ++i) {
        OSVERSIONINFOEXW info;
        // The 0xcc fill lets the checks below see which fields the call left alone: 0xcccccccc in
        // a DWORD, 0xcccc in a WORD.
        memset(&info, 0xcc, sizeof(info));
        info.dwOSVersionInfoSize = cases[i].size;
        SetLastError(0xdeadbeef);
        const BOOL ok = CeGetVersionEx(reinterpret_cast<OSVERSIONINFOW*>(&info));
        EXPECT_EQ(cases[i].ok, ok) << "row " << i;
        if (!ok) {
            EXPECT_EQ(static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER), GetLastError()) << "row " << i;
            // A failed call writes nothing into the record, not even the version numbers.
            EXPECT_EQ(0xccccccccu, info.dwMajorVersion) << "row " << i;
            continue;
        }
        // The size field is left as the caller set it.
        EXPECT_EQ(cases[i].size, info.dwOSVersionInfoSize) << "row " << i;
        EXPECT_EQ(5u, info.dwMajorVersion) << "row " << i;
        EXPECT_EQ(2u, info.dwMinorVersion) << "row " << i;
        EXPECT_EQ(19202u, info.dwBuildNumber) << "row " << i;
        EXPECT_EQ(static_cast<DWORD>(VER_PLATFORM_WIN32_CE), info.dwPlatformId) << "row " << i;
        EXPECT_EQ(L'\0', info.szCSDVersion[0]) << "row " << i;
        // wServicePackMajor lies past the short record, so a call given sizeof(OSVERSIONINFOW)
        // must not reach it.
        if (cases[i].size == sizeof(OSVERSIONINFOEXW))
            EXPECT_EQ(0, info.wServicePackMajor) << "row " << i;
        else
            EXPECT_EQ(0xccccu, info.wServicePackMajor) << "row " << i << ": wrote past the short record";
    }
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(CeGetVersionEx(nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
}

// ---------------------------------------------------------------------------
// SYSTEM\Versions and "Aku".

TEST_F(WinceTest, AkuIsServedFromTheProfileWithTheRegistrysSizeRules) {
    CeSetDeviceProfile(Profile(L"PocketPC", 5, 2, 1, L".1.1.0"));
    // 7 characters of 2 bytes each: 14 bytes.
    const DWORD needed = 7 * sizeof(wchar_t);  // ".1.1.0" and its terminator
    // A non-null sentinel, so a successful open has to write the handle it returns.
    HKEY key = DEADBEEF_PTR(HKEY);
    // The key path here, and the value name "aku" below, differ in case from the served names and
    // must still be found.
    ASSERT_EQ(ERROR_SUCCESS, CeRegOpenKeyEx(HKEY_LOCAL_MACHINE, L"system\\VERSIONS", 0, KEY_READ, &key));

    struct Case {
        bool withData;
        DWORD bytes;
        LONG status;
        DWORD bytesAfter;
    };
    // Every row reports the needed 14 bytes back and REG_SZ as the type, success or not; only a
    // buffer of 14 bytes or more gets data.
    const Case cases[] = {
        {false, 0, ERROR_SUCCESS, needed},          // size only
        {true, 0, ERROR_MORE_DATA, needed},          // no room
        {true, needed - 1, ERROR_MORE_DATA, needed}, // one byte short
        {true, needed, ERROR_SUCCESS, needed},       // exact
        {true, 64, ERROR_SUCCESS, needed},           // larger
    };
    for (size_t i = 0; i < ARRAYSIZE(cases); ++i) {
        std::vector<wchar_t> buffer(40, kMarker);
        DWORD type = 0xdeadbeef, bytes = cases[i].bytes;
        const LONG status = CeRegQueryValueEx(key, L"aku", nullptr, &type,
                                              cases[i].withData ? reinterpret_cast<BYTE*>(buffer.data()) : nullptr,
                                              &bytes);
        EXPECT_EQ(cases[i].status, status) << "row " << i;
        EXPECT_EQ(cases[i].bytesAfter, bytes) << "row " << i;
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), type) << "row " << i;
        if (status == ERROR_SUCCESS && cases[i].withData) {
            EXPECT_EQ(".1.1.0", Narrow(buffer.data())) << "row " << i;
            // Element 6 is the terminator; element 7 must stay kMarker.
            EXPECT_EQ(kMarker, buffer[7]) << "row " << i << ": wrote past the value";
        } else {
            // A buffer too short gets nothing, not even its first character.
            EXPECT_EQ(kMarker, buffer[0]) << "row " << i << ": wrote into a buffer too short";
        }
    }

    DWORD bytes = 64;
    BYTE data[64];
    // An unknown name answers ERROR_FILE_NOT_FOUND, and so does a null name on the next line.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, CeRegQueryValueEx(key, L"Akux", nullptr, nullptr, data, &bytes));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, CeRegQueryValueEx(key, nullptr, nullptr, nullptr, data, &bytes));
    // A null size pointer answers ERROR_INVALID_PARAMETER even for the value that exists.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, CeRegQueryValueEx(key, L"Aku", nullptr, nullptr, data, nullptr));
    HKEY sub = DEADBEEF_PTR(HKEY);
    // The served key has no subkeys; a failed open clears the handle it was given.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, CeRegOpenKeyEx(key, L"Aku", 0, KEY_READ, &sub));
    EXPECT_EQ(nullptr, sub);
    EXPECT_EQ(ERROR_SUCCESS, CeRegCloseKey(key));
}

TEST_F(WinceTest, MissingAndMalformedValuesAreServedAsTheProfileSays) {
    HKEY key = nullptr;
    DWORD bytes = 64, type = 0;
    BYTE data[64];

    CeSetDeviceProfile(Profile(L"PocketPC", 5, 2, 1, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, CeRegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SYSTEM\\Versions", 0, KEY_READ, &key));
    // With no AKU in the profile the key still opens but the value is missing.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, CeRegQueryValueEx(key, L"Aku", nullptr, &type, data, &bytes));
    CeRegCloseKey(key);

    // A raw value: odd byte count, no terminator, another type.
    CeDeviceProfile raw = Profile(L"PocketPC", 5, 2, 1, L"ignored");
    // With akuType and akuRawData set, the raw bytes are served in place of the aku string.
    raw.akuType = REG_BINARY;
    raw.akuRawData = {'5', 0, '1'};
    CeSetDeviceProfile(raw);
    ASSERT_EQ(ERROR_SUCCESS, CeRegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SYSTEM\\Versions", 0, KEY_READ, &key));
    bytes = sizeof(data);
    memset(data, 0xcc, sizeof(data));
    // The 3 bytes come back as given: no terminator is added and the odd count is kept, so data[3]
    // keeps its 0xcc.
    EXPECT_EQ(ERROR_SUCCESS, CeRegQueryValueEx(key, L"Aku", nullptr, &type, data, &bytes));
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), type);
    EXPECT_EQ(3u, bytes);
    EXPECT_EQ('5', data[0]);
    EXPECT_EQ('1', data[2]);
    EXPECT_EQ(0xcc, data[3]);
    CeRegCloseKey(key);
}

TEST_F(WinceTest, ServedKeyRecordsOpensClosesAndAccessAndTouchesNoDesktopKey) {
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, CeRegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SYSTEM\\Versions", 0, KEY_READ, &key));
    // The trace counts opens and closes of the served key and the access mask last asked for.
    CeRegistryTrace trace = CeGetRegistryTrace();
    EXPECT_EQ(1, trace.opens);
    EXPECT_EQ(0, trace.closes);
    EXPECT_EQ(static_cast<REGSAM>(KEY_READ), trace.lastAccess);
    CeRegCloseKey(key);
    // A different access mask, which lastAccess must record as given.
    ASSERT_EQ(ERROR_SUCCESS, CeRegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SYSTEM\\Versions", 0, 0x2001F, &key));
    CeRegCloseKey(key);
    trace = CeGetRegistryTrace();
    EXPECT_EQ(2, trace.opens);
    EXPECT_EQ(2, trace.closes);
    EXPECT_EQ(static_cast<REGSAM>(0x2001F), trace.lastAccess);
    // Reset zeroes the counts.
    CeResetRegistryTrace();
    EXPECT_EQ(0, CeGetRegistryTrace().opens);

    // The desktop registry never receives the device's value.
    HKEY real = nullptr;
    // The desktop may have no such key; the check runs only where it opens.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\Versions", 0, KEY_READ, &real) == ERROR_SUCCESS) {
        EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExW(real, L"Aku", nullptr, nullptr, nullptr, nullptr));
        RegCloseKey(real);
    }

    // Other keys are the desktop's, opened and closed through the same calls.
    HKEY software = nullptr;
    // Other keys come from the desktop registry: the handle works with RegQueryInfoKeyW, and
    // Software is expected to hold at least one subkey.
    ASSERT_EQ(ERROR_SUCCESS, CeRegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_READ, &software));
    EXPECT_NE(nullptr, software);
    DWORD subkeys = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryInfoKeyW(software, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_LT(0u, subkeys);
    EXPECT_EQ(ERROR_SUCCESS, CeRegCloseKey(software));
    // Opening and closing a desktop key leaves the served key's counts at zero.
    EXPECT_EQ(0, CeGetRegistryTrace().opens);
    HKEY missing = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              CeRegOpenKeyEx(HKEY_LOCAL_MACHINE, L"Software\\No Such Key Of Velmora", 0, KEY_READ, &missing));
    // A null output pointer is rejected even for the served key.
    EXPECT_EQ(ERROR_INVALID_PARAMETER, CeRegOpenKeyEx(HKEY_LOCAL_MACHINE, L"SYSTEM\\Versions", 0, KEY_READ, nullptr));
}

}  // namespace
