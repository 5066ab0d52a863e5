// What the control stand-in's test fixtures share: a host window of the
// test's, the view made and readied in it as the dialog host does, calls
// through table positions by number, and late-bound reads of the control's
// script objects.
//
// Ownership: the windows made here belong to the caller, who destroys the
// host (the view goes with it); the browser handed out carries one reference.
#pragma once

#include "HtmlViewExports.h"

#include <atlbase.h>
#include <dispex.h>

namespace testing_support {

// Where a host window goes: hidden at the screen's corner, or shown without
// activation off the screen (the page's fields are visible windows there,
// and the host covers no window of a program that other tests drive at the
// same time).
enum class HostPlacement { Hidden, OffScreen };

// Registers `className` with `proc` (once per name and process: a later
// registration of the same name is refused, and the first one's procedure
// stays) and makes a 240 x 320 top-level window of it titled `title`, with
// `param` as its creation parameter. Null when the window cannot be made.
HWND CreateHostWindow(const wchar_t* className, const wchar_t* title, WNDPROC proc, void* param,
                      HostPlacement placement);

// The control id the dialog host gives its view.
constexpr UINT_PTR kControlViewId = 102;

// Makes the control's view, 240 x 300, as child kControlViewId of `host`
// with `style` beside WS_CHILD, readies it with the two set-up messages the
// host sends, and puts its browser in `browser` (released first). Null, and
// no browser, when the view cannot be made.
HWND CreateControlView(HWND host, DWORD style, CComPtr<IDispatch>& browser);

// Calls table position `slot` of an interface pointer, as the adapters call
// the control's objects.
template <class... Args>
HRESULT CallSlot(void* object, int slot, Args... args) {
    using Fn = HRESULT(STDMETHODCALLTYPE*)(void*, Args...);
    return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[slot])(object, args...);
}

// A late-bound property of one of the control's script objects, read
// through IDispatchEx by its exact name; VT_EMPTY when the object has no
// IDispatchEx, no such member, or the read fails.
CComVariant Get(IUnknown* object, const wchar_t* name);

}  // namespace testing_support
