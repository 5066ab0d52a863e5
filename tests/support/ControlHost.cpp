/*
 * Builds the windows the control's tests host the view in, and reads script objects late-bound.
 * CreateHostWindow registers a class and makes the top-level host. CreateControlView makes the
 * view as a child of that host, using the window class of the loaded htmlview module, sends its
 * set-up messages and asks for its browser into the caller's pointer. Get looks up a member's id
 * by exact name through IDispatchEx and reads it as a property.
 */
#include "ControlHost.h"

namespace testing_support {

HWND CreateHostWindow(const wchar_t* className, const wchar_t* title, WNDPROC proc, void* param,
                      HostPlacement placement) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    ::RegisterClassW(&wc);  // a second registration of the name fails harmlessly
    // Off screen: a popup at x = -1000, shown without activation so it takes no focus. Hidden: an
    // overlapping window at the origin that is never shown.
    const bool offScreen = placement == HostPlacement::OffScreen;
    HWND host = ::CreateWindowExW(offScreen ? WS_EX_NOACTIVATE : 0, className, title,
                                  offScreen ? WS_POPUP : WS_OVERLAPPEDWINDOW, offScreen ? -1000 : 0, 0, 240, 320,
                                  nullptr, nullptr, ::GetModuleHandleW(nullptr), param);
    if (host && offScreen) ::ShowWindow(host, SW_SHOWNOACTIVATE);
    return host;
}

HWND CreateControlView(HWND host, DWORD style, CComPtr<IDispatch>& browser) {
    // Emptied first so the browser message writes into a null pointer rather than over a reference
    // still held.
    browser.Release();
    // The view's instance handle is the loaded htmlview module, the one whose init export
    // registers the view's class.
    HWND view = ::CreateWindowExW(0, L"DISPLAYCLASS", nullptr, WS_CHILD | style, 0, 0, 240, 300, host,
                                  reinterpret_cast<HMENU>(kControlViewId), HtmlView().module, nullptr);
    if (!view) return nullptr;
    ::SendMessageW(view, HTMLVIEW_MSG_ENABLE_SCRIPTING, 0, 1);
    ::SendMessageW(view, HTMLVIEW_MSG_ENABLE_SHRINK, 0, 1);
    ::SendMessageW(view, HTMLVIEW_MSG_GET_BROWSER, 0, reinterpret_cast<LPARAM>(&browser.p));
    return view;
}

CComVariant Get(IUnknown* object, const wchar_t* name) {
    CComQIPtr<IDispatchEx> ex(object);
    CComVariant value;
    DISPID id = 0;
    CComBSTR member(name);
    // Case-sensitive lookup: "Title" does not find a member named "title". With no IDispatchEx, or
    // no such member, value is returned still VT_EMPTY.
    if (!ex || FAILED(ex->GetDispID(member, fdexNameCaseSensitive, &id))) return value;
    DISPPARAMS none = {};
    ex->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
    return value;
}

}  // namespace testing_support
