// The device profile and the Windows CE calls served from it.
#include "wince.h"

#include "base/TargetPlatform.h"

#include <cstring>
#include <utility>

namespace {

// The profile is read from any thread (page loads run off the dialog's
// thread); one lock guards it and the registry trace.
SRWLOCK g_lock = SRWLOCK_INIT;

class SharedLock {
public:
    SharedLock() { AcquireSRWLockShared(&g_lock); }
    ~SharedLock() { ReleaseSRWLockShared(&g_lock); }
};

class ExclusiveLock {
public:
    ExclusiveLock() { AcquireSRWLockExclusive(&g_lock); }
    ~ExclusiveLock() { ReleaseSRWLockExclusive(&g_lock); }
};

CeDeviceProfile MakeDefaultProfile() {
    CeDeviceProfile profile;
    switch (TargetPlatform::kBuild) {
    case TargetBuild::Velmora60:
        // Windows Mobile 6 Professional: Windows CE 5.2, with an AKU value
        // whose digit after the leading full stop names the release (6.0).
        profile.platformType = L"PocketPC";
        profile.osMajor = 5;
        profile.osMinor = 2;
        profile.osBuild = 1236;
        profile.hasAku = true;
        profile.aku = L".0.2";
        break;
    case TargetBuild::Velmora50s:
        // Windows Mobile 5 Smartphone: Windows CE 5.1. Its AKU value exists
        // too, but only 5.2 devices have it read.
        profile.platformType = L"SmartPhone";
        profile.osMajor = 5;
        profile.osMinor = 1;
        profile.osBuild = 1700;
        profile.hasAku = true;
        profile.aku = L".3.0";
        break;
    case TargetBuild::Velmora40s:
        // Smartphone 2003: Windows CE 4.21, from before AKU values.
        profile.platformType = L"SmartPhone";
        profile.osMajor = 4;
        profile.osMinor = 21;
        profile.osBuild = 1088;
        profile.hasAku = false;
        break;
    }
    return profile;
}

CeDeviceProfile& CurrentProfile() {
    static CeDeviceProfile profile = MakeDefaultProfile();
    return profile;
}

CeRegistryTrace g_registryTrace;

// The served key "SYSTEM\Versions": a handle value no desktop key can have.
char g_servedKeyTag;
HKEY ServedKey() { return reinterpret_cast<HKEY>(&g_servedKeyTag); }

constexpr wchar_t kVersionsKey[] = L"SYSTEM\\Versions";
constexpr wchar_t kAkuValue[] = L"Aku";

bool PlatformTypeIs(const wchar_t* name) {
    SharedLock lock;
    return _wcsicmp(CurrentProfile().platformType.c_str(), name) == 0;
}

// The value's type and bytes as the device stores them.
bool ServedAkuValue(DWORD* type, std::vector<BYTE>* bytes) {
    SharedLock lock;
    const CeDeviceProfile& profile = CurrentProfile();
    if (!profile.hasAku) return false;
    if (!profile.akuRawData.empty()) {
        *type = profile.akuType;
        *bytes = profile.akuRawData;
        return true;
    }
    *type = profile.akuType;
    const auto* text = reinterpret_cast<const BYTE*>(profile.aku.c_str());
    bytes->assign(text, text + (profile.aku.size() + 1) * sizeof(wchar_t));
    return true;
}

}  // namespace

CeDeviceProfile CeGetDeviceProfile() {
    SharedLock lock;
    return CurrentProfile();
}

CeDeviceProfile CeDefaultDeviceProfile() { return MakeDefaultProfile(); }

void CeSetDeviceProfile(const CeDeviceProfile& profile) {
    CeDeviceProfile copy = profile;  // a failed copy leaves the profile in force
    ExclusiveLock lock;
    std::swap(CurrentProfile(), copy);
}

void CeResetDeviceProfile() { CeSetDeviceProfile(MakeDefaultProfile()); }

CeDeviceProfileScope::CeDeviceProfileScope(const CeDeviceProfile& profile)
    : previous_(CeGetDeviceProfile()) {
    CeSetDeviceProfile(profile);
}

CeDeviceProfileScope::~CeDeviceProfileScope() {
    try {
        CeSetDeviceProfile(previous_);
    } catch (...) {
        // Out of memory while copying: the switched profile stays; nothing
        // may leave a destructor.
    }
}

bool CeIsPocketPC() { return PlatformTypeIs(L"PocketPC"); }
bool CeIsSmartphone() { return PlatformTypeIs(L"SmartPhone"); }

BOOL CeSystemParametersInfo(UINT action, UINT uiParam, void* pvParam, UINT winIni) {
    if (action != SPI_GETPLATFORMTYPE) return SystemParametersInfoW(action, uiParam, pvParam, winIni);
    if (!pvParam) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SharedLock lock;
    const std::wstring& type = CurrentProfile().platformType;
    if (uiParam < type.size() + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(pvParam, type.c_str(), (type.size() + 1) * sizeof(wchar_t));
    return TRUE;
}

BOOL CeGetVersionEx(OSVERSIONINFOW* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memset(info, 0, size);
    info->dwOSVersionInfoSize = size;
    SharedLock lock;
    const CeDeviceProfile& profile = CurrentProfile();
    info->dwMajorVersion = profile.osMajor;
    info->dwMinorVersion = profile.osMinor;
    info->dwBuildNumber = profile.osBuild;
    info->dwPlatformId = VER_PLATFORM_WIN32_CE;
    return TRUE;
}

LONG CeRegOpenKeyEx(HKEY root, const wchar_t* subKey, DWORD options, REGSAM access, HKEY* result) {
    if (!result) return ERROR_INVALID_PARAMETER;
    if (root == ServedKey()) {
        *result = nullptr;
        return ERROR_FILE_NOT_FOUND;  // the served key has no subkeys
    }
    if (root != HKEY_LOCAL_MACHINE || !subKey || _wcsicmp(subKey, kVersionsKey) != 0)
        return RegOpenKeyExW(root, subKey, options, access, result);
    ExclusiveLock lock;
    ++g_registryTrace.opens;
    g_registryTrace.lastAccess = access;
    *result = ServedKey();
    return ERROR_SUCCESS;
}

LONG CeRegQueryValueEx(HKEY key, const wchar_t* valueName, DWORD* reserved, DWORD* type,
                       BYTE* data, DWORD* dataBytes) {
    if (key != ServedKey()) return RegQueryValueExW(key, valueName, reserved, type, data, dataBytes);
    if (reserved || (data && !dataBytes)) return ERROR_INVALID_PARAMETER;
    DWORD servedType = REG_NONE;
    std::vector<BYTE> bytes;
    if (!valueName || _wcsicmp(valueName, kAkuValue) != 0 || !ServedAkuValue(&servedType, &bytes))
        return ERROR_FILE_NOT_FOUND;
    const DWORD needed = static_cast<DWORD>(bytes.size());
    if (type) *type = servedType;
    if (!dataBytes) return ERROR_SUCCESS;
    if (data && *dataBytes < needed) {
        *dataBytes = needed;
        return ERROR_MORE_DATA;
    }
    if (data) std::memcpy(data, bytes.data(), needed);
    *dataBytes = needed;
    return ERROR_SUCCESS;
}

LONG CeRegCloseKey(HKEY key) {
    if (key != ServedKey()) return RegCloseKey(key);
    ExclusiveLock lock;
    ++g_registryTrace.closes;
    return ERROR_SUCCESS;
}

CeRegistryTrace CeGetRegistryTrace() {
    SharedLock lock;
    return g_registryTrace;
}

void CeResetRegistryTrace() {
    ExclusiveLock lock;
    g_registryTrace = CeRegistryTrace();
}
