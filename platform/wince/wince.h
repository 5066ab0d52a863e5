// Velmora platform layer: the Windows CE calls and device facts that desktop
// Wine does not have. Every fact comes from one device profile: by default
// the device of the build (Velmora60: a Pocket PC on 5.2; Velmora50s: a
// Smartphone on 5.1; Velmora40s: a Smartphone on 4.21); a test may switch it
// for a scope and must put it back.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#ifndef SPI_GETPLATFORMTYPE
#define SPI_GETPLATFORMTYPE 257
#endif
#ifndef VER_PLATFORM_WIN32_CE
#define VER_PLATFORM_WIN32_CE 3
#endif

struct CeDeviceProfile {
    std::wstring platformType;     // "PocketPC" or "SmartPhone"
    DWORD osMajor = 5, osMinor = 2, osBuild = 0;
    bool hasAku = false;           // "Aku" under HKLM\SYSTEM\Versions exists
    std::wstring aku;              // its text when it exists (served as REG_SZ, terminator included)
    // Malformed values for tests: when akuRawData is not empty it is served
    // byte for byte, with akuType, in place of `aku`.
    DWORD akuType = REG_SZ;
    std::vector<BYTE> akuRawData;
};

// The profile in force, and the build's own default.
CeDeviceProfile CeGetDeviceProfile();
CeDeviceProfile CeDefaultDeviceProfile();
// Switches the profile (tests); CeResetDeviceProfile goes back to the default.
void CeSetDeviceProfile(const CeDeviceProfile& profile);
void CeResetDeviceProfile();

// Switches the profile for the lifetime of the scope and puts the previous
// one back when it ends.
class CeDeviceProfileScope {
public:
    explicit CeDeviceProfileScope(const CeDeviceProfile& profile);
    ~CeDeviceProfileScope();
    CeDeviceProfileScope(const CeDeviceProfileScope&) = delete;
    CeDeviceProfileScope& operator=(const CeDeviceProfileScope&) = delete;

private:
    CeDeviceProfile previous_;
};

// True on a Pocket PC profile ("PocketPC", any case); false on Smartphone.
bool CeIsPocketPC();
bool CeIsSmartphone();

// SystemParametersInfo as on the device: SPI_GETPLATFORMTYPE (257) writes the
// profile's platform type into `pvParam` (uiParam characters, terminator
// included); a buffer too short for it gives FALSE with
// ERROR_INSUFFICIENT_BUFFER and is left untouched. Every other action goes to
// the desktop call.
BOOL CeSystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT winIni);

// GetVersionEx as on the device: the profile's major, minor and build, the
// Windows CE platform id. dwOSVersionInfoSize must be the size of
// OSVERSIONINFOW or OSVERSIONINFOEXW.
BOOL CeGetVersionEx(OSVERSIONINFOW* info);

// The registry as the device shows it: HKEY_LOCAL_MACHINE "SYSTEM\Versions"
// (any case) is served from the profile and its value "Aku" is the profile's;
// nothing of it is stored in the desktop registry, and it cannot be written
// (RegSetValueEx is not offered). Any other key goes to the desktop registry.
// The calls return Win32 error codes like their desktop counterparts.
LONG CeRegOpenKeyEx(HKEY root, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result);
LONG CeRegQueryValueEx(HKEY key, const wchar_t* valueName, DWORD* reserved, DWORD* type,
                       BYTE* data, DWORD* dataBytes);
LONG CeRegCloseKey(HKEY key);

// What the served key has seen since the last reset (tests): opens, closes
// and the access asked for at the last open.
struct CeRegistryTrace {
    int opens = 0;
    int closes = 0;
    REGSAM lastAccess = 0;
};
CeRegistryTrace CeGetRegistryTrace();
void CeResetRegistryTrace();
