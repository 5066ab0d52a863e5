// The program's process-wide objects and its entry. Kept apart from the
// system library, so that test programs, which link that library, have no
// second application object and no second entry.
#include <atlbase.h>

#include "app/ViewerApp.h"

// The COM module object: every COM object of the program holds a lock on it
// while it lives. Constructed first, destroyed last.
CAtlModule theAtlModule;

// The one application object; the class library's entry finds it.
CViewerApp theApp;

extern "C" int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int showCommand) {
    return AfxWinMain(instance, previous, commandLine, showCommand);
}
