// Interface identifiers of the script-hosting headers, which the toolchain's
// uuid library does not carry.
#include <windows.h>
#include <initguid.h>
#include <dispex.h>
#include <activscp.h>
