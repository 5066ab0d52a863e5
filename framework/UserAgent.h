// The user agent of the process's URL-moniker session: the system's own user
// agent with the application's properties inserted into its parenthesised
// comment, composed from the program's file version and the device's facts
// (Windows CE layer), and installed for every later request.
#pragma once

#include <afx.h>
#include <oaidl.h>

#include <string>

// ---------------------------------------------------------------------------
// The session user agent through urlmon.dll (taken when loaded, else loaded
// and never unloaded), looked up by name.

// Reads the session user agent as 8-bit text into `buffer` (may be null to
// learn the size). *size is the buffer's size in bytes on entry and the size
// the session reports (terminating NUL included) on return. A buffer too small
// is not a failure: S_OK with the needed size. Without the session getter,
// ObtainUserAgentString answers; with no buffer it is handed a one-byte buffer
// and told so, never a larger size than that buffer has.
HRESULT GetUserAgent(DWORD option, char* buffer, DWORD* size) noexcept;

// Installs `length` bytes of `text` as the session user agent. Without the
// session setter nothing is installed and the answer is
// HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND).
HRESULT SetUserAgent(DWORD option, const char* text, DWORD length) noexcept;

// ---------------------------------------------------------------------------
// The properties text: "Orvi a.b.c.d; tuloPV major.minor.build.p|s".

struct UserAgentOsVersion {
    DWORD major = 0, minor = 0, build = 0;
};

// The device's version as the user agent reports it: on 5.2 a readable "Aku"
// value under HKLM\SYSTEM\Versions (opened for reading only) makes it
// 6.<digit>, the digit being the value's first character, or its second when
// the first is "." (0 when that character is no digit); the build stays.
UserAgentOsVersion ReadUserAgentOsVersion() noexcept;

// 'p' on a Pocket PC (platform type "pocketpc" in any case), else 's' (a
// failed read included).
wchar_t ReadUserAgentPlatformLetter() noexcept;

// The properties text from its parts.
CString FormatUserAgentProperties(const VS_FIXEDFILEINFO& file, const UserAgentOsVersion& os, wchar_t platform);

// The properties of the running program on this device. Throws the class
// library's exceptions: the last error's HRESULT (COleException*) for an
// unreadable module path, version size, version block or root query, and
// CMemoryException* when the version block cannot be allocated.
CString ComposeUserAgentProperties();

// ---------------------------------------------------------------------------
// The host's userAgentProperties: the stored 8-bit text and its application
// to the session. Not locked itself: the host calls it under its own lock.
// The system user agent read at the first application is kept process-wide
// (shared by every host) until a restore empties it.
class UserAgentProperties {
public:
    // get: NULL out pointer gives E_INVALIDARG; else *value is the inserted
    // properties of the composed string (a new BSTR the caller frees), or
    // NULL when nothing has been composed; E_OUTOFMEMORY when the copy fails.
    HRESULT Get(BSTR* value) noexcept;

    // put: an empty value (NULL included), when something is stored,
    // installs the system's agent again as it was read before the first
    // application, and leaves nothing stored. A value with a control
    // character (CR, LF, TAB, NUL, DEL, ...) is refused with E_INVALIDARG and
    // changes nothing. Otherwise the value is inserted unless the stored text
    // already holds it, and the result installed. A failure of the class
    // library on the way shows the exception's message box and gives E_FAIL.
    HRESULT Put(BSTR value) noexcept;

    // Composes and installs the user agent as the stored text asks ("+props":
    // insert, "-": restore the system's, else the composed text again).
    // Throws the class library's exceptions; a failed read of the system
    // user agent leaves the stored text as it was.
    void Apply();

    // The stored text, terminating NUL included when the system's was.
    const std::string& Stored() const noexcept { return m_stored; }

private:
    std::string m_stored;
};

// The process-wide system user agent as read by the first application (with
// its terminating NUL), empty before and after a restore. Tests only.
const std::string& DefaultUserAgentForTests() noexcept;
void ResetDefaultUserAgentForTests() noexcept;
