// The program's configuration: the start address and the window title from
// the string table of the current resource module (a satellite resource
// library beside the program when the class library found one, else the
// program itself), and the user-agent properties. Keeps no state.
#pragma once

#include <afx.h>

class OrviViewConfiguration : public CObject {
    DECLARE_DYNAMIC(OrviViewConfiguration)
public:
    OrviViewConfiguration() = default;

    // String 132 without trailing white space (the text ends at the zero
    // character stored inside the entry). A missing module or entry throws a
    // COleException* with the last error as an HRESULT (a failure even when
    // the system left no last error).
    CString GetStartUrl() const;

    // String 133 without trailing white space; "Orvi View" when missing.
    CString GetWindowTitle() const;

    // The properties text of the user agent for this program on this device
    // (throws the class library's exceptions; see framework/UserAgent.h).
    CString GetUserAgentProperties() const;
};

// The string-table entry `id` of `module`, up to its first zero character,
// trailing white space removed. FALSE when the module or the entry is
// missing (the last error tells why).
BOOL LoadConfigurationString(HINSTANCE module, UINT id, CString& text);
