// htmlview.dll: the library's entry and the registration of its window
// classes.
#include "ViewEntry.h"
#include "ResProtocol.h"
#include "ViewWindow.h"

namespace htmlview {

HINSTANCE g_module = nullptr;

}  // namespace htmlview

using namespace htmlview;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

// Ordinal 1: makes the control's window classes available. The classes are
// global, so a view may be created with any module instance.
__declspec(dllexport) BOOL WINAPI InitHTMLControl(HINSTANCE) {
    // urlmon learns the res: protocol from the control, for this process.
    // Without it only probes of res: addresses fail; pages still load.
    RegisterResProtocol();
    WNDCLASSW wc = {};
    if (!GetClassInfoW(g_module, kViewClass, &wc)) {
        wc = {};
        wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
        wc.lpfnWndProc = View::WindowProc;
        wc.hInstance = g_module;
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kViewClass;
        if (!RegisterClassW(&wc)) return FALSE;
    }
    if (!GetClassInfoW(g_module, kPageClass, &wc)) {
        wc = {};
        wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = View::InnerProc;
        wc.hInstance = g_module;
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        wc.lpszClassName = kPageClass;
        if (!RegisterClassW(&wc)) return FALSE;
    }
    return TRUE;
}

}  // extern "C"
