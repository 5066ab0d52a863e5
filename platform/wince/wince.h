// Velmora platform layer: the Windows CE calls and device facts that desktop
// Wine does not have. Every fact comes from one device profile: by default
// the device of the build (Velmora60: a Pocket PC on 5.2; Velmora50s: a
// Smartphone on 5.1; Velmora40s: a Smartphone on 4.21); a test may switch it
// for a scope and must put it back.
#pragma once

#include <windows.h>

#include <string>

#ifndef SPI_GETPLATFORMTYPE
#define SPI_GETPLATFORMTYPE 257
#endif

struct CeDeviceProfile {
    std::wstring platformType;     // "PocketPC" or "SmartPhone"
    DWORD osMajor = 5, osMinor = 2, osBuild = 0;
    bool hasAku = false;           // "Aku" under HKLM\SYSTEM\Versions exists
    std::wstring aku;              // its text when it exists
};

// The profile in force, and the build's own default.
CeDeviceProfile CeGetDeviceProfile();
CeDeviceProfile CeDefaultDeviceProfile();
// Switches the profile (tests); CeResetDeviceProfile goes back to the default.
void CeSetDeviceProfile(const CeDeviceProfile& profile);
void CeResetDeviceProfile();

// True on a Pocket PC profile ("PocketPC", any case); false on Smartphone.
bool CeIsPocketPC();
bool CeIsSmartphone();

// SystemParametersInfo as on the device: SPI_GETPLATFORMTYPE (257) writes the
// profile's platform type into `pvParam` (uiParam characters, terminator
// included); every other action goes to the desktop call.
BOOL CeSystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT winIni);

// GetVersionEx as on the device: the profile's major, minor and build.
BOOL CeGetVersionEx(OSVERSIONINFOW* info);
