// The HTML view control's own object-model interfaces. They are known by
// identifier only: every one derives from IDispatch, and its further
// operations are reached by their position in the table (counted from 0 over
// the whole table, the three IUnknown and four IDispatch operations
// included). The positions differ between the control's two table layouts;
// HtmlViewPositions.h holds them per build.
#pragma once

#include <windows.h>
#include <ole2.h>

struct IHtmlViewBrowser : public IDispatch {};
struct IHtmlViewDocument : public IDispatch {};
struct IHtmlViewDocument3 : public IDispatch {};
struct IHtmlViewWindow : public IDispatch {};
struct IHtmlViewElement : public IDispatch {};
struct IHtmlViewElement2 : public IDispatch {};
struct IHtmlViewCollection : public IDispatch {};

__CRT_UUID_DECL(IHtmlViewBrowser, 0x698E3FFE, 0x70C3, 0x11D0, 0x81, 0xE8, 0x00, 0xA0, 0xC9, 0x0A, 0xD2, 0x0A)
__CRT_UUID_DECL(IHtmlViewDocument, 0xCDD75622, 0x07D9, 0x11D3, 0x93, 0x09, 0x00, 0xC0, 0x4F, 0xAE, 0x21, 0xF1)
__CRT_UUID_DECL(IHtmlViewDocument3, 0xF1210A64, 0xE50F, 0x49E7, 0x9E, 0x3B, 0x81, 0xA2, 0x54, 0x15, 0xA5, 0x83)
__CRT_UUID_DECL(IHtmlViewWindow, 0xCDD75622, 0x07D9, 0x11D3, 0x93, 0x09, 0x00, 0xC0, 0x4F, 0xAE, 0x21, 0xF2)
__CRT_UUID_DECL(IHtmlViewElement, 0xCDD75622, 0x07D9, 0x11D3, 0x93, 0x09, 0x00, 0xC0, 0x4F, 0xAE, 0x22, 0x01)
__CRT_UUID_DECL(IHtmlViewElement2, 0x1173FFF4, 0x5E35, 0x442B, 0x97, 0xDC, 0x68, 0x7F, 0x5C, 0xB1, 0xE8, 0x9F)
__CRT_UUID_DECL(IHtmlViewCollection, 0xCDD75622, 0x07D9, 0x11D3, 0x93, 0x09, 0x00, 0xC0, 0x4F, 0xAE, 0x21, 0x05)

// Calls the operation at `position` of the interface's table with `args`.
// The caller answers for the position and the argument types matching the
// control's table.
template <class Interface, class... Args>
HRESULT CallAtPosition(Interface* object, int position, Args... args) noexcept {
    typedef HRESULT(STDMETHODCALLTYPE * Operation)(Interface*, Args...);
    Operation* table = *reinterpret_cast<Operation**>(object);
    return table[position](object, args...);
}
