/*
 * Builds the in-memory dialog template from which the framework's dialogs open, and keeps the
 * hidden window that owns dialogs without a parent. BuildDialogTemplate sizes one zero-filled
 * local block, then writes into it, in order, the header, the menu and class words, the caption,
 * the point size and the typeface, and gives the block to a DialogTemplateBuffer that frees it
 * later. The owner window is one function-local static; its window is created on demand, and its
 * icon copy is destroyed on WM_NCDESTROY or with the object.
 */
#include "framework/DialogTemplate.h"

#include <cstring>

#include "bridges/ComHelpers.h"
#include "base/HResult.h"

// These assertions tie the composed style constants to fixed values, so a change to any flag in
// them fails the build.
static_assert(kDialogBaseStyle == 0x8008081C, "base dialog style");
static_assert(kDialogBaseExStyle == 0x80000000, "base dialog extended style");

namespace {

// Appends `text` with its terminator at `cursor` and returns the position
// after it.
BYTE* PutText(BYTE* cursor, const wchar_t* text, size_t length) noexcept {
    std::memcpy(cursor, text, length * sizeof(wchar_t));
    cursor += length * sizeof(wchar_t);
    const WCHAR terminator = 0;
    std::memcpy(cursor, &terminator, sizeof(terminator));
    return cursor + sizeof(terminator);
}

BYTE* PutWord(BYTE* cursor, WORD value) noexcept {
    std::memcpy(cursor, &value, sizeof(value));
    return cursor + sizeof(value);
}

}  // namespace

// ---------------------------------------------------------------------------
// DialogTemplateBuffer

void DialogTemplateBuffer::Reset(HLOCAL block, UINT size, BOOL systemFont) noexcept {
    // Freeing the previous block is left to the owning handle's Reset.
    m_block.Reset(block);
    m_size = size;
    m_systemFont = systemFont;
}

// ---------------------------------------------------------------------------
// BuildDialogTemplate

void BuildDialogTemplate(const WindowAttributes& record, DialogTemplateBuffer& holder, int level) {
    // Only level 1 is accepted; no other layout is built.
    if (level != 1) ThrowComError(E_INVALIDARG);
    // Emptied before anything can throw, so a failure leaves the holder empty, never holding a
    // stale template.
    holder.Reset();

    const wchar_t* typeface = kDialogDefaultTypeface;
    WORD pointSize = kDialogDefaultPointSize;
    if (record.HasFont()) {
        typeface = record.font.lfFaceName;
        // Only the low 16 bits of lfHeight are kept as the point size.
        pointSize = static_cast<WORD>(record.font.lfHeight & 0xFFFF);
    }
    const size_t typefaceLength = ::wcsnlen(typeface, LF_FACESIZE);
    const wchar_t* title = record.caption;
    const size_t titleLength = static_cast<size_t>(record.caption.GetLength());

    const size_t size = sizeof(DLGTEMPLATE) + sizeof(WORD) /* menu */ + sizeof(WORD) /* class */ +
                        (titleLength + 1) * sizeof(WCHAR) + sizeof(WORD) /* point size */ +
                        (typefaceLength + 1) * sizeof(WCHAR);
    // The size is rounded up to a multiple of 4; for example, title "Hello" with "MS Shell Dlg"
    // gives 18+2+2+12+2+26 = 62 bytes, allocated as 64.
    const size_t rounded = (size + 3) & ~static_cast<size_t>(3);

    // Fixed and zero-filled: the block is handed to the system as a pointer.
    ::SetLastError(ERROR_SUCCESS);
    // LPTR gives fixed, zero-filled memory, so the padding after the typeface is already zero.
    HLOCAL block = ::LocalAlloc(LPTR, rounded);
    if (!block) ThrowLastError();

    DLGTEMPLATE header = {};
    header.style = kDialogBaseStyle;
    // Only a flag equal to exactly 1 sets its bit; 0 and every other value leave it clear.
    if (record.GetHasCaption() == 1) header.style |= WS_CAPTION;
    if (record.GetIsMinimizedBox() == 1) header.style |= WS_MINIMIZEBOX;
    if (record.GetIsMaximizedBox() == 1) header.style |= WS_MAXIMIZEBOX;
    header.dwExtendedStyle = kDialogBaseExStyle;
    if (record.GetIsApplicationWindow() == 1) header.dwExtendedStyle |= WS_EX_APPWINDOW;
    if (record.GetIsAlwaysOnTop() == 1) header.dwExtendedStyle |= WS_EX_TOPMOST;
    header.cdit = 0;
    // Full screen ignores any stored position and size and uses the screen metrics.
    if (record.GetIsFullScreen() == 1) {
        header.x = 0;
        header.y = 0;
        header.cx = static_cast<short>(::GetSystemMetrics(SM_CXSCREEN));
        header.cy = static_cast<short>(::GetSystemMetrics(SM_CYSCREEN));
    } else {
        header.x = record.HasX() ? record.x : 0;
        header.y = record.HasY() ? record.y : 0;
        header.cx = record.HasWidth() ? record.width : 0;
        header.cy = record.HasHeight() ? record.height : 0;
    }

    BYTE* cursor = static_cast<BYTE*>(block);
    std::memcpy(cursor, &header, sizeof(header));
    cursor += sizeof(header);
    cursor = PutWord(cursor, 0);  // no menu
    cursor = PutWord(cursor, 0);  // the predefined dialog class
    cursor = PutText(cursor, title, titleLength);
    cursor = PutWord(cursor, pointSize);
    PutText(cursor, typeface, typefaceLength);

    // Ownership of the block passes to the holder only here, once every write has succeeded.
    holder.Reset(block, static_cast<UINT>(rounded), TRUE);
}

// ---------------------------------------------------------------------------
// HiddenOwnerWindow

HiddenOwnerWindow::~HiddenOwnerWindow() {
    if (m_hWnd) DestroyWindow();
    DestroyIconCopy();
}

void HiddenOwnerWindow::DestroyIconCopy() noexcept {
    if (m_icon) ::DestroyIcon(m_icon);
    m_icon = nullptr;
}

void HiddenOwnerWindow::EnsureWindow(HICON icon) {
    // An existing window is kept as it is; a later icon is ignored.
    if (m_hWnd) return;

    ::SetLastError(ERROR_SUCCESS);
    if (!CreateEx(0, L"STATIC", nullptr, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr) || !m_hWnd) {
        ThrowLastError();
    }
    if (!icon) return;

    // The dialog that gives the icon destroys it with itself; the window keeps
    // a copy of its own.
    DestroyIconCopy();
    m_icon = ::CopyIcon(icon);
    // A failed copy leaves the window without an icon and throws nothing.
    if (!m_icon) return;
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
}

LRESULT HiddenOwnerWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        CWnd* main = AfxGetMainWnd();
        // The check against `this` keeps the message from being sent back to this window.
        if (main && main != this && main->GetSafeHwnd()) main->SendMessage(WM_CLOSE, wParam, lParam);
    }
    const LRESULT result = CWnd::WindowProc(message, wParam, lParam);
    // The icon copy lives as long as the window that shows it.
    if (message == WM_NCDESTROY) DestroyIconCopy();
    return result;
}

HiddenOwnerWindow& GetHiddenOwnerWindow(HICON icon) {
    // Constructed on the first call and destroyed at program exit; each call tries to create the
    // window when it is missing.
    static HiddenOwnerWindow owner;
    owner.EnsureWindow(icon);
    return owner;
}
