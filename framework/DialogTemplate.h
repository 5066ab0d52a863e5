// The framework's dialogs carry no dialog resource: each is created from a
// template built in memory from its pending window attributes just before
// it opens, and a dialog without a parent is owned by one hidden top-level
// window per process.
#pragma once

#include <windows.h>

#include <afxwin.h>

#include "base/Owners.h"

#include "framework/WindowAttributes.h"

// Owner of one in-memory dialog template (a block from the local heap), its
// size in bytes and its system-font flag. Frees the block when destroyed or
// given another one.
class DialogTemplateBuffer {
public:
    DialogTemplateBuffer() noexcept = default;
    ~DialogTemplateBuffer() { Reset(); }
    DialogTemplateBuffer(const DialogTemplateBuffer&) = delete;
    DialogTemplateBuffer& operator=(const DialogTemplateBuffer&) = delete;

    // The template, or null when the holder is empty. It stays owned here.
    LPCDLGTEMPLATE Get() const noexcept { return static_cast<LPCDLGTEMPLATE>(m_block.Get()); }
    UINT Size() const noexcept { return m_size; }
    BOOL HasSystemFont() const noexcept { return m_systemFont; }
    bool IsEmpty() const noexcept { return !m_block; }

    // Takes over `block` (from LocalAlloc) with its size and flag, freeing
    // the block held before. Reset() frees the block and leaves the holder
    // empty, size and flag 0.
    void Reset(HLOCAL block = nullptr, UINT size = 0, BOOL systemFont = FALSE) noexcept;

private:
    UniqueLocalMemory m_block;
    UINT m_size = 0;
    BOOL m_systemFont = FALSE;
};

// Base style of every framework dialog: popup, system menu, centred, created
// even when a control fails, system font, 3-D look.
constexpr DWORD kDialogBaseStyle = WS_POPUP | WS_SYSMENU | DS_CENTER | DS_NOFAILCREATE | DS_FIXEDSYS | DS_3DLOOK;
// Base extended style: the caption's OK button.
constexpr DWORD kDialogBaseExStyle = kExStyleCaptionOkButton;
// Font of a template whose record has none.
constexpr WORD kDialogDefaultPointSize = 8;
constexpr wchar_t kDialogDefaultTypeface[] = L"MS Shell Dlg";

// Fills `holder` with a new template (no items) built from `record`: style
// and extended style from the flags that hold exactly 1, position and size
// (the screen when isFullScreen is exactly 1), the caption as title, then
// the point size and typeface. The block held before is freed first. Level
// other than 1: E_INVALIDARG; allocation failure: the last error (E_FAIL
// when none); the holder is empty after a failure.
void BuildDialogTemplate(const WindowAttributes& record, DialogTemplateBuffer& holder, int level);

// The hidden top-level owner of every dialog without a parent (class
// "STATIC", popup, 0x0 at the origin). It keeps its own copy of the icon it
// was given, so that the icon stays valid after the dialog that gave it is
// destroyed; the copy is destroyed with the window. A WM_CLOSE that reaches
// it is first sent on to the application's main window.
class HiddenOwnerWindow : public CWnd {
public:
    HiddenOwnerWindow() noexcept = default;
    // Destroys the window (and its icon copy) when it still exists.
    ~HiddenOwnerWindow() override;

    // Creates the window when it has none, giving it a copy of `icon` (when
    // given) as its big and small icon; with a window in place nothing
    // changes, the icon included. Throws the last error (E_FAIL when none)
    // when the window cannot be created; a later call tries again.
    void EnsureWindow(HICON icon);

protected:
    // OwnerWindowProc: WM_CLOSE goes to the main window first; every message
    // then takes the default handling.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void DestroyIconCopy() noexcept;
    HICON m_icon = nullptr;  // owned copy
};

// The process's one hidden owner window, constructed on first use (and
// destroyed at program exit), its window created when missing (see
// HiddenOwnerWindow::EnsureWindow).
HiddenOwnerWindow& GetHiddenOwnerWindow(HICON icon);
