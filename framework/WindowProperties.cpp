// The live properties: each reads and writes the window once it exists, and
// the pending record before that.
// Traps: the window handle is the dialog's own member, read on every call, so
// a property follows the dialog's window as it comes and goes; live getters
// give the masked bit, record getters the stored value.
#include "framework/WindowAttributesInternal.h"

using namespace window_attributes_detail;

// Each property goes to the live window once IsWindowCreated reports it, and otherwise to a
// pending record that GetPendingAttributes creates on first use and keeps in m_pending. The flag
// setters change only the bit named, through ModifyWindowStyles, while the live flag getters
// return the masked bit from LiveStyleBits, so a set maximise box reads back as WS_MAXIMIZEBOX,
// not 1. Frame type, full screen and client size go through the frame, full-screen and resize
// helpers, which throw the class library's exceptions when a system call fails.
WindowAttributes& WindowProperties::GetPendingAttributes() {
    if (!m_pending) {
        m_pending.reset(new (std::nothrow) WindowAttributes);
        if (!m_pending) AfxThrowMemoryException();
    }
    return *m_pending;
}

void WindowProperties::SetCaption(const wchar_t* text) {
    if (IsWindowCreated()) {
        // A null text becomes an empty caption on the live window.
        if (!::SetWindowTextW(m_window, text ? text : L"")) ThrowLastError();
        return;
    }
    GetPendingAttributes().caption = text;
}

CString WindowProperties::GetCaption() {
    if (!IsWindowCreated()) return GetPendingAttributes().caption;
    CString text;
    const int length = ::GetWindowTextLengthW(m_window);
    // A length of 0 leaves the string empty. GetBuffer(length) holds length characters plus the
    // terminator, matching the length + 1 given to GetWindowTextW. A read that copies nothing
    // releases to 0, so no unwritten buffer contents stay in the string.
    if (length > 0) {
        const int copied = ::GetWindowTextW(m_window, text.GetBuffer(length), length + 1);
        text.ReleaseBuffer(copied > 0 ? copied : 0);
    }
    return text;
}

void WindowProperties::SetFrameType(WindowFrameType type) {
    if (IsWindowCreated()) {
        SetWindowFrameType(m_window, type);
        return;
    }
    WindowAttributes& record = GetPendingAttributes();
    // Setting the kind the record already has returns early, so flags changed since then stay as
    // the caller left them.
    if (record.frameType == type) return;
    record.frameType = type;
    // The record's flags follow the kind: a popup has no caption, and only a resizable frame gets
    // the minimise box.
    record.SetHasCaption(type != framePopup);
    record.SetIsMinimizedBox(type == frameResizable);
}

WindowFrameType WindowProperties::GetFrameType() {
    return IsWindowCreated() ? GetWindowFrameType(m_window) : GetPendingAttributes().frameType;
}

void WindowProperties::ChangeStyles(DWORD add, DWORD remove, DWORD addEx, DWORD removeEx) {
    // ModifyWindowStyles writes nothing when neither word changes; bits named in neither mask keep
    // their values.
    ModifyWindowStyles(m_window, add, remove, addEx, removeEx);
}

namespace window_attributes_detail {
LONG LiveStyleBits(HWND window, DWORD styleMask, DWORD exMask) {
    DWORD style = 0, exStyle = 0;
    GetWindowStyles(window, style, exStyle);
    return static_cast<LONG>((style & styleMask) | (exStyle & exMask));
}
}  // namespace window_attributes_detail

void WindowProperties::SetIsMaximizedBox(BOOL on) {
    if (IsWindowCreated()) return ChangeStyles(on ? WS_MAXIMIZEBOX : 0, on ? 0 : WS_MAXIMIZEBOX, 0, 0);
    GetPendingAttributes().SetIsMaximizedBox(on);
}

LONG WindowProperties::GetIsMaximizedBox() {
    return IsWindowCreated() ? LiveStyleBits(m_window, WS_MAXIMIZEBOX, 0) : GetPendingAttributes().GetIsMaximizedBox();
}

void WindowProperties::SetIsMinimizedBox(BOOL on) {
    if (IsWindowCreated()) return ChangeStyles(on ? WS_MINIMIZEBOX : 0, on ? 0 : WS_MINIMIZEBOX, 0, 0);
    GetPendingAttributes().SetIsMinimizedBox(on);
}

LONG WindowProperties::GetIsMinimizedBox() {
    return IsWindowCreated() ? LiveStyleBits(m_window, WS_MINIMIZEBOX, 0) : GetPendingAttributes().GetIsMinimizedBox();
}

void WindowProperties::SetHasCaption(BOOL on) {
    if (IsWindowCreated()) return ChangeStyles(on ? WS_CAPTION : 0, on ? 0 : WS_CAPTION, 0, 0);
    GetPendingAttributes().SetHasCaption(on);
}

LONG WindowProperties::GetHasCaption() {
    return IsWindowCreated() ? LiveStyleBits(m_window, WS_CAPTION, 0) : GetPendingAttributes().GetHasCaption();
}

void WindowProperties::SetIsApplicationWindow(BOOL on) {
    if (IsWindowCreated()) return ChangeStyles(0, 0, on ? WS_EX_APPWINDOW : 0, on ? 0 : WS_EX_APPWINDOW);
    GetPendingAttributes().SetIsApplicationWindow(on);
}

LONG WindowProperties::GetIsApplicationWindow() {
    return IsWindowCreated() ? LiveStyleBits(m_window, 0, WS_EX_APPWINDOW)
                             : GetPendingAttributes().GetIsApplicationWindow();
}

void WindowProperties::SetIsFullScreen(BOOL on, const SIZE* clientSize) {
    if (IsWindowCreated()) {
        // Any nonzero BOOL turns on full screen; the result of SetFullScreen is dropped.
        SetFullScreen(m_window, on != FALSE, clientSize);
        return;
    }
    GetPendingAttributes().SetIsFullScreen(on);
}

LONG WindowProperties::GetIsFullScreen() {
    return IsWindowCreated() ? (IsFullScreen(m_window) ? 1 : 0) : GetPendingAttributes().GetIsFullScreen();
}

void WindowProperties::SetClientSize(SIZE size) {
    if (IsWindowCreated()) {
        ResizeClientArea(m_window, size);
        return;
    }
    WindowAttributes& record = GetPendingAttributes();
    // This throws E_NOTIMPL unless the record already counts in pixels, and then width and height
    // stay unchanged.
    record.SetCoordinateMode(WindowAttributes::kPixels);
    // The cast to SHORT keeps only the low 16 bits: a width of 70000 is stored as 4464.
    record.width = static_cast<SHORT>(size.cx);
    record.height = static_cast<SHORT>(size.cy);
}
