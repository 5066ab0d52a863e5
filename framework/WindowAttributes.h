// The window's attributes before and after its window exists, and the free
// window functions below them: frame kinds and their style sets, the style
// writers (with the task-bar button and the client area kept in place), full
// screen and the input panel's work area, client size.
//
// Everything runs on the user-interface thread and reports failures by
// throwing the class library's exceptions (CException*): a failed system
// call throws a COleException carrying its last error as an HRESULT, and
// E_FAIL when the system left no last error.
#pragma once

#include <windows.h>

#include <afx.h>

#include <memory>
#include <vector>

// The frame kinds a window can have. frameUnset is only a record's default.
enum WindowFrameType : LONG {
    frameResizable = 1,    // caption bar, sizing border and minimise box
    frameCaptionOnly = 2,  // caption bar, no sizing border, no modal frame
    framePopup = 3,        // no caption bar, borders or sizing border
    frameFixed = 4,        // caption bar and modal frame, no sizing border
    frameUnset = 5,
};

// Style bits these rules use that the desktop headers do not name.
constexpr DWORD kStyleModalFrame = 0x00000080;           // DS_MODALFRAME
constexpr DWORD kExStyleCaptionOkButton = 0x80000000;    // WS_EX_CAPTIONOKBTN

// ---------------------------------------------------------------------------
// The pending record: what a dialog's window is to be, collected before the
// window exists and read when its template is built.
class WindowAttributes {
public:
    // Refused by the setters of the coordinate mode and the six flags.
    static constexpr LONG kRefusedValue = 0x6E75;
    // A 16-bit size or position that was never set.
    static constexpr SHORT kUnset = -1;
    // Pixels: the only coordinate mode.
    static constexpr LONG kPixels = 1;

    WindowAttributes();
    virtual ~WindowAttributes();
    WindowAttributes(const WindowAttributes&) = delete;
    WindowAttributes& operator=(const WindowAttributes&) = delete;

    // Copies size, position, frame type, caption, coordinate mode, the flags
    // up to isAlwaysOnTop and the font (not isFullScreen). A source holding
    // the refused value (kRefusedValue) as its coordinate mode throws E_FAIL,
    // changing nothing.
    void CopyFrom(const WindowAttributes& source);

    LONG GetCoordinateMode() const noexcept { return m_coordinateMode; }
    // The same mode does nothing; any other mode would need a conversion that
    // does not exist here and throws E_NOTIMPL, leaving the record unchanged.
    // The refused value (kRefusedValue) throws E_INVALIDARG.
    void SetCoordinateMode(LONG mode);

    // The six flags: stored as given (only exactly 1 reaches a template).
    // The refused value (kRefusedValue) throws E_INVALIDARG.
    LONG GetIsApplicationWindow() const noexcept { return m_isApplicationWindow; }
    LONG GetIsMinimizedBox() const noexcept { return m_isMinimizedBox; }
    LONG GetIsMaximizedBox() const noexcept { return m_isMaximizedBox; }
    LONG GetHasCaption() const noexcept { return m_hasCaption; }
    LONG GetIsAlwaysOnTop() const noexcept { return m_isAlwaysOnTop; }
    LONG GetIsFullScreen() const noexcept { return m_isFullScreen; }
    void SetIsApplicationWindow(LONG value) { SetFlag(m_isApplicationWindow, value); }
    void SetIsMinimizedBox(LONG value) { SetFlag(m_isMinimizedBox, value); }
    void SetIsMaximizedBox(LONG value) { SetFlag(m_isMaximizedBox, value); }
    void SetHasCaption(LONG value) { SetFlag(m_hasCaption, value); }
    void SetIsAlwaysOnTop(LONG value) { SetFlag(m_isAlwaysOnTop, value); }
    void SetIsFullScreen(LONG value) { SetFlag(m_isFullScreen, value); }

    // Size and position, kUnset when not specified.
    SHORT width = kUnset;
    SHORT height = kUnset;
    SHORT x = kUnset;
    SHORT y = kUnset;
    WindowFrameType frameType = frameUnset;
    CString caption;
    // The dialog font; unset while lfWidth is -1 (nothing sets it).
    LOGFONTW font;

    bool HasWidth() const noexcept { return width != kUnset; }
    bool HasHeight() const noexcept { return height != kUnset; }
    bool HasX() const noexcept { return x != kUnset; }
    bool HasY() const noexcept { return y != kUnset; }
    bool HasFrameType() const noexcept { return frameType != frameUnset; }
    bool HasCaptionText() const noexcept { return !caption.IsEmpty(); }
    bool HasFont() const noexcept { return font.lfWidth != -1; }

private:
    void SetFlag(LONG& field, LONG value);

    LONG m_coordinateMode = kPixels;
    LONG m_isApplicationWindow = 1;
    LONG m_isMinimizedBox = 1;
    LONG m_isMaximizedBox = 1;
    LONG m_hasCaption = 1;
    LONG m_isAlwaysOnTop = 0;
    LONG m_isFullScreen = 0;
};

// ---------------------------------------------------------------------------
// Free window functions. `window` is a live window handle.

// 0x80 gives frameFixed; else 0x40000 frameResizable; else any caption bit
// frameCaptionOnly; else framePopup.
WindowFrameType FrameTypeFromStyles(DWORD style) noexcept;
// Sets and clears the bits of `type` in the two words and returns `type`.
// No type clears the popup bit or the minimise box. A type outside 1-4
// throws E_INVALIDARG, leaving the words as they were.
WindowFrameType StylesForFrameType(WindowFrameType type, DWORD& style, DWORD& exStyle);

// Reads both style words. A failed read stores (DWORD)-1 in the word and
// throws.
void GetWindowStyles(HWND window, DWORD& style, DWORD& exStyle);
// Writes the non-zero words (the style first without, then again with, its
// maximise box), refreshes the frame, and with `keepClientArea` moves the
// window so that its client area keeps its size and place. Both words 0: no
// change. A failed extended-style write puts back the style word written
// before it.
void SetWindowStyles(HWND window, DWORD style, DWORD exStyle, bool keepClientArea);
// Adds and removes bits of both words, keeping the client area in place; a
// word that becomes 0 is written too. Nothing changed: nothing happens. A
// change of WS_EX_APPWINDOW adds (when added) or deletes the window's
// task-bar button through the platform's task-bar list object, on builds
// where the button follows it; its failures are thrown after the styles have
// changed. COM is initialised for the thread once, on the first such change,
// and uninitialised when the thread ends.
void ModifyWindowStyles(HWND window, DWORD add, DWORD remove, DWORD addEx, DWORD removeEx);
// Moves the window by the difference of the frames of the two style pairs, so
// that its client area keeps its size and place; a window pushed past the
// screen's top or left edge is put back at 0 with its size kept. A window
// covering the screen is left alone.
void KeepClientArea(HWND window, DWORD oldStyle, DWORD newStyle, DWORD oldExStyle, DWORD newExStyle);
void SetWindowFrameType(HWND window, WindowFrameType type);
WindowFrameType GetWindowFrameType(HWND window);

// The system's work area with its bottom at the input panel's bottom when
// the shell reports the panel (a failed panel query is ignored).
void GetSipWorkArea(HWND window, RECT& area);
// Covers the screen (on) or the input panel's work area (off), moving the
// window only when it is not already there, and always tells the shell. The
// shell's answer is returned (FALSE when the shell is missing). Off with a
// client size: the window goes to the work area's top-left corner with the
// size that gives its client area that size, where a client size applied
// next would take it, in one move instead of two.
BOOL SetFullScreen(HWND window, bool on, const SIZE* clientSize = nullptr);
bool IsFullScreenRect(const RECT& rect) noexcept;
bool IsFullScreen(HWND window);
// Resizes the window so that its client area has `size`, top-left kept.
void ResizeClientArea(HWND window, SIZE size);
// Moves the window's top-left corner to `point`, size kept.
void MoveWindowTo(HWND window, POINT point);
// Every top-level window of the desktop, topmost first; E_OUTOFMEMORY (and an
// empty list) when the list cannot grow, else the enumeration's own failure.
HRESULT ListTopLevelWindows(std::vector<HWND>& windows);

// Applies size, position, frame type and caption of a record to a window
// (level 1 only: another level throws 0x8007007C; no window E_INVALIDARG).
// A failure puts back the caption, styles and rectangle it saved and is
// thrown again. A record whose coordinate mode is 0 stands for a default
// record.
void ApplyWindowAttributes(WindowAttributes* record, HWND window, int level);

// ---------------------------------------------------------------------------
// A dialog's window attributes: on the live window once the dialog has one,
// else on the pending record (made with its defaults on first use).
class WindowProperties {
public:
    // `windowHandle` is the containing dialog's own handle member: read on
    // every call, never owned.
    explicit WindowProperties(const HWND& windowHandle) noexcept : m_window(windowHandle) {}
    WindowProperties(const WindowProperties&) = delete;
    WindowProperties& operator=(const WindowProperties&) = delete;

    bool IsWindowCreated() const noexcept { return m_window != nullptr; }
    // The pending record, made with its defaults when missing (out of memory:
    // CMemoryException*). It stays owned here.
    WindowAttributes& GetPendingAttributes();

    void SetCaption(const wchar_t* text);
    CString GetCaption();
    void SetFrameType(WindowFrameType type);
    WindowFrameType GetFrameType();
    // Live getters give the masked bit (non-zero means set), the record
    // getters the stored value.
    void SetIsMaximizedBox(BOOL on);
    LONG GetIsMaximizedBox();
    void SetIsMinimizedBox(BOOL on);
    LONG GetIsMinimizedBox();
    void SetHasCaption(BOOL on);
    LONG GetHasCaption();
    void SetIsApplicationWindow(BOOL on);
    LONG GetIsApplicationWindow();
    void SetIsAlwaysOnTop(BOOL on);
    LONG GetIsAlwaysOnTop();
    // `clientSize` (live window, off only): see SetFullScreen.
    void SetIsFullScreen(BOOL on, const SIZE* clientSize = nullptr);
    LONG GetIsFullScreen();
    // Live: the client area resized. Record: pixels, then the size cut to 16
    // bits.
    void SetClientSize(SIZE size);
    // Live only: ModifyWindowStyles on the dialog's window.
    void ChangeStyles(DWORD add, DWORD remove, DWORD addEx, DWORD removeEx);

private:
    const HWND& m_window;
    std::unique_ptr<WindowAttributes> m_pending;
};
