#include "framework/WindowAttributes.h"

#include <objbase.h>
#include <shobjidl.h>

#include <atlbase.h>
#include <aygshell.h>
#include <wince.h>

#include <new>
#include <utility>
#include <vector>

#include "base/TargetPlatform.h"
#include "base/HResult.h"

namespace {

[[noreturn]] void ThrowLastError() { AfxThrowOleException(HResultFromLastError()); }

// One style word, read with the last error cleared first: a 0 is a failure
// only when the system says so.
DWORD ReadStyleWord(HWND window, int index) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD value = static_cast<DWORD>(::GetWindowLongW(window, index));
    if (value == 0 && ::GetLastError() != ERROR_SUCCESS) ThrowLastError();
    return value;
}

// Writes one style word and returns the previous one. The write answers 0
// both on failure and for a previous word of 0: it failed when the system
// set a last error, or when the word read just before it was not 0 (then
// E_FAIL when no error was left).
DWORD WriteStyleWord(HWND window, int index, DWORD value) {
    const DWORD known = ReadStyleWord(window, index);
    ::SetLastError(ERROR_SUCCESS);
    const DWORD previous = static_cast<DWORD>(::SetWindowLongW(window, index, static_cast<LONG>(value)));
    if (previous == 0 && (::GetLastError() != ERROR_SUCCESS || known != 0)) ThrowLastError();
    return previous;
}

// Writes the words asked for; the rest of SetWindowStyles. The client area
// is kept against the words as they were before any write (the system
// adjusts the extended word when the style changes).
void WriteStyles(HWND window, DWORD style, bool writeStyle, DWORD exStyle, bool writeEx, bool keepClientArea) {
    if (!writeStyle && !writeEx) return;

    DWORD previousStyle = 0, previousEx = 0;
    GetWindowStyles(window, previousStyle, previousEx);

    DWORD replacedStyle = 0;
    if (writeStyle) replacedStyle = WriteStyleWord(window, GWL_STYLE, style & ~WS_MAXIMIZEBOX);
    if (writeEx) {
        try {
            WriteStyleWord(window, GWL_EXSTYLE, exStyle);
        } catch (CException*) {
            if (writeStyle) ::SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(replacedStyle));
            throw;
        }
    }

    // The frame is recomputed only on a position change.
    if (!::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                        SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOOWNERZORDER)) {
        ThrowLastError();
    }
    if (writeStyle && (style & WS_MAXIMIZEBOX)) WriteStyleWord(window, GWL_STYLE, style);

    if (keepClientArea) {
        KeepClientArea(window, previousStyle, writeStyle ? style : previousStyle, previousEx,
                       writeEx ? exStyle : previousEx);
    }
}

// COM for the task-bar work: initialised once per thread, on the first
// change of a task-bar button, and uninitialised when the thread ends (a
// fiber-local slot whose callback the system runs at the thread's end). A
// thread already in another apartment keeps it and owes nothing.
void* const kComReady = reinterpret_cast<void*>(1);
void* const kComOwed = reinterpret_cast<void*>(2);

void WINAPI BalanceTaskbarCom(void* state) {
    if (state == kComOwed) ::CoUninitialize();
}

// The slot lives as long as the process: freeing it would run the callback
// for every thread at once.
DWORD TaskbarComSlot() {
    static const DWORD slot = ::FlsAlloc(BalanceTaskbarCom);
    return slot;
}

// Throws a failure other than RPC_E_CHANGED_MODE; a later call tries again.
void EnsureTaskbarCom() {
    const DWORD slot = TaskbarComSlot();
    if (slot == FLS_OUT_OF_INDEXES) AfxThrowOleException(E_OUTOFMEMORY);
    if (::FlsGetValue(slot)) return;
    const HRESULT hr = ::CoInitializeEx(nullptr, 0);
    if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) AfxThrowOleException(hr);
    if (!::FlsSetValue(slot, SUCCEEDED(hr) ? kComOwed : kComReady)) {
        if (SUCCEEDED(hr)) ::CoUninitialize();
        ThrowLastError();
    }
}

void ChangeTaskbarButton(HWND window, bool add) {
    EnsureTaskbarCom();

    CComPtr<ITaskbarList> taskbar;
    HRESULT hr = taskbar.CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr)) AfxThrowOleException(hr);
    if (!taskbar) AfxThrowOleException(E_NOINTERFACE);
    hr = taskbar->HrInit();
    if (FAILED(hr)) AfxThrowOleException(hr);
    hr = add ? taskbar->AddTab(window) : taskbar->DeleteTab(window);
    if (FAILED(hr)) AfxThrowOleException(hr);
}

RECT WindowRect(HWND window) {
    RECT rect;
    if (!::GetWindowRect(window, &rect)) ThrowLastError();
    return rect;
}

// A window already at the rectangle is left alone: a move to where it is
// changes nothing on screen but costs a round trip to the window system.
void MoveAndPaint(HWND window, const RECT& rect) {
    const RECT current = WindowRect(window);
    if (::EqualRect(&current, &rect)) return;
    if (!::MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE))
        ThrowLastError();
}

}  // namespace

// ---------------------------------------------------------------------------
// WindowAttributes

WindowAttributes::WindowAttributes() {
    ::ZeroMemory(&font, sizeof(font));
    font.lfWidth = -1;
}

WindowAttributes::~WindowAttributes() = default;

void WindowAttributes::SetFlag(LONG& field, LONG value) {
    if (value == kGuardValue) AfxThrowOleException(E_INVALIDARG);
    if (field != value) field = value;
}

void WindowAttributes::SetCoordinateMode(LONG mode) {
    if (mode == kGuardValue) AfxThrowOleException(E_INVALIDARG);
    if (mode == m_coordinateMode) return;
    // Sizes and positions would be converted through the dialog font, which
    // is not supported: the record is left as it is.
    AfxThrowOleException(E_NOTIMPL);
}

void WindowAttributes::CopyFrom(const WindowAttributes& source) {
    if (source.m_coordinateMode == kGuardValue) AfxThrowOleException(E_FAIL);
    if (&source == this) return;
    CString copiedCaption = source.caption;  // may throw; nothing changed yet
    width = source.width;
    height = source.height;
    x = source.x;
    y = source.y;
    frameType = source.frameType;
    caption = std::move(copiedCaption);
    m_coordinateMode = source.m_coordinateMode;
    m_isApplicationWindow = source.m_isApplicationWindow;
    m_isMinimizedBox = source.m_isMinimizedBox;
    m_isMaximizedBox = source.m_isMaximizedBox;
    m_hasCaption = source.m_hasCaption;
    m_isAlwaysOnTop = source.m_isAlwaysOnTop;
    font = source.font;
}

// ---------------------------------------------------------------------------
// Free window functions

WindowFrameType FrameTypeFromStyles(DWORD style) noexcept {
    if (style & kStyleModalFrame) return frameFixed;
    if (style & WS_THICKFRAME) return frameResizable;
    if (style & WS_CAPTION) return frameCaptionOnly;
    return framePopup;
}

WindowFrameType StylesForFrameType(WindowFrameType type, DWORD& style, DWORD& exStyle) {
    switch (type) {
    case frameResizable:
        style = (style | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX) & ~kStyleModalFrame;
        exStyle |= WS_EX_WINDOWEDGE;
        break;
    case frameCaptionOnly:
        style = (style | WS_CAPTION) & ~(WS_THICKFRAME | kStyleModalFrame);
        break;
    case framePopup:
        style = (style | WS_POPUP) & ~(WS_BORDER | WS_DLGFRAME | WS_THICKFRAME | kStyleModalFrame);
        break;
    case frameFixed:
        style = (style | WS_CAPTION | kStyleModalFrame) & ~WS_THICKFRAME;
        break;
    default:
        AfxThrowOleException(E_INVALIDARG);
    }
    return type;
}

void GetWindowStyles(HWND window, DWORD& style, DWORD& exStyle) {
    ::SetLastError(ERROR_SUCCESS);
    style = static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE));
    if (::GetLastError() != ERROR_SUCCESS) {
        style = static_cast<DWORD>(-1);
        ThrowLastError();
    }
    ::SetLastError(ERROR_SUCCESS);
    exStyle = static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE));
    if (::GetLastError() != ERROR_SUCCESS) {
        exStyle = static_cast<DWORD>(-1);
        ThrowLastError();
    }
}

void SetWindowStyles(HWND window, DWORD style, DWORD exStyle, bool keepClientArea) {
    WriteStyles(window, style, style != 0, exStyle, exStyle != 0, keepClientArea);
}

void ModifyWindowStyles(HWND window, DWORD add, DWORD remove, DWORD addEx, DWORD removeEx) {
    const DWORD oldStyle = ReadStyleWord(window, GWL_STYLE);
    const DWORD newStyle = add | (oldStyle & ~remove);
    const DWORD oldEx = ReadStyleWord(window, GWL_EXSTYLE);
    const DWORD newEx = addEx | (oldEx & ~removeEx);
    if (newStyle == oldStyle && newEx == oldEx) return;

    // A word that becomes 0 is written as well; only a word that is and stays
    // 0 is left alone.
    WriteStyles(window, newStyle, newStyle != 0 || oldStyle != 0, newEx, newEx != 0 || oldEx != 0, false);
    KeepClientArea(window, oldStyle, newStyle, oldEx, newEx);

    if (TargetPlatform::kTaskbarButtonFollowsAppWindow && ((addEx | removeEx) & WS_EX_APPWINDOW)) {
        ChangeTaskbarButton(window, (addEx & WS_EX_APPWINDOW) != 0);
    }
}

void KeepClientArea(HWND window, DWORD oldStyle, DWORD newStyle, DWORD oldExStyle, DWORD newExStyle) {
    RECT rect = WindowRect(window);
    if (IsFullScreenRect(rect)) return;

    RECT oldFrame = {0, 0, 0, 0};
    RECT newFrame = {0, 0, 0, 0};
    if (!::AdjustWindowRectEx(&oldFrame, oldStyle, FALSE, oldExStyle)) ThrowLastError();
    if (!::AdjustWindowRectEx(&newFrame, newStyle, FALSE, newExStyle)) ThrowLastError();
    rect.left += newFrame.left - oldFrame.left;
    rect.top += newFrame.top - oldFrame.top;
    rect.right += newFrame.right - oldFrame.right;
    rect.bottom += newFrame.bottom - oldFrame.bottom;
    if (rect.top < 0) {
        rect.bottom -= rect.top;
        rect.top = 0;
    }
    if (rect.left < 0) {
        rect.right -= rect.left;
        rect.left = 0;
    }
    MoveAndPaint(window, rect);
    ::UpdateWindow(window);
}

void SetWindowFrameType(HWND window, WindowFrameType type) {
    DWORD style = 0, exStyle = 0;
    GetWindowStyles(window, style, exStyle);
    const DWORD oldStyle = style, oldExStyle = exStyle;
    StylesForFrameType(type, style, exStyle);
    // Every page applies its frame again: words that stay as they are need no
    // write and no new frame (each frame change is a round trip to the
    // window system).
    if (style == oldStyle && exStyle == oldExStyle) return;
    SetWindowStyles(window, style, exStyle, true);
}

WindowFrameType GetWindowFrameType(HWND window) {
    DWORD style = 0, exStyle = 0;
    GetWindowStyles(window, style, exStyle);
    return FrameTypeFromStyles(style);
}

void GetSipWorkArea(HWND, RECT& area) {
    if (!::CeSystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0)) ThrowLastError();
    // A shell that cannot answer leaves the work area as the system gave it.
    SIPINFO panel = {};
    panel.cbSize = sizeof(panel);
    if (::SHSipInfo(SPI_GETSIPINFO, 0, &panel, 0)) area.bottom = panel.rcSipRect.bottom;
}

BOOL SetFullScreen(HWND window, bool on, const SIZE* clientSize) {
    RECT target;
    if (on) {
        target = {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    } else {
        GetSipWorkArea(window, target);
    }
    const RECT current = WindowRect(window);
    if (!on && clientSize) {
        RECT client;
        if (!::GetClientRect(window, &client)) ThrowLastError();
        target.right = target.left + (current.right - current.left) - (client.right - client.left) + clientSize->cx;
        target.bottom = target.top + (current.bottom - current.top) - (client.bottom - client.top) + clientSize->cy;
    }
    if (!::EqualRect(&current, &target)) {
        if (!::SetWindowPos(window, nullptr, target.left, target.top, target.right - target.left,
                            target.bottom - target.top, SWP_NOZORDER | SWP_NOOWNERZORDER)) {
            ThrowLastError();
        }
    }
    return ::SHFullScreen(window, on ? SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON
                                     : SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON);
}

bool IsFullScreenRect(const RECT& rect) noexcept {
    return rect.left == 0 && rect.top == 0 && rect.right - rect.left == ::GetSystemMetrics(SM_CXSCREEN) &&
           rect.bottom - rect.top == ::GetSystemMetrics(SM_CYSCREEN);
}

bool IsFullScreen(HWND window) { return IsFullScreenRect(WindowRect(window)); }

void ResizeClientArea(HWND window, SIZE size) {
    RECT rect = WindowRect(window);
    RECT client;
    if (!::GetClientRect(window, &client)) ThrowLastError();
    rect.right += size.cx - (client.right - client.left);
    rect.bottom += size.cy - (client.bottom - client.top);
    MoveAndPaint(window, rect);
}

void MoveWindowTo(HWND window, POINT point) {
    RECT rect = WindowRect(window);
    ::OffsetRect(&rect, point.x - rect.left, point.y - rect.top);
    MoveAndPaint(window, rect);
}

void ApplyWindowAttributes(WindowAttributes* record, HWND window, int level) {
    if (level != 1) AfxThrowOleException(HResultFromWin32(ERROR_INVALID_LEVEL));
    if (!window) AfxThrowOleException(E_INVALIDARG);

    std::unique_ptr<WindowAttributes> standIn;
    if (!record || record->GetCoordinateMode() == 0) {
        standIn.reset(new (std::nothrow) WindowAttributes);
        if (!standIn) AfxThrowMemoryException();
        record = standIn.get();
    }
    record->SetCoordinateMode(WindowAttributes::kPixels);

    const RECT savedRect = WindowRect(window);
    bool stylesSaved = false;
    DWORD savedStyle = 0, savedEx = 0;
    CString savedText;
    try {
        if (record->HasWidth() || record->HasHeight()) {
            RECT client;
            if (!::GetClientRect(window, &client)) ThrowLastError();
            const SIZE size = {record->HasWidth() ? record->width : client.right - client.left,
                               record->HasHeight() ? record->height : client.bottom - client.top};
            ResizeClientArea(window, size);
        }
        if (record->HasX() || record->HasY()) {
            const RECT now = WindowRect(window);
            const POINT point = {record->HasX() ? record->x : now.left, record->HasY() ? record->y : now.top};
            MoveWindowTo(window, point);
        }
        GetWindowStyles(window, savedStyle, savedEx);
        stylesSaved = true;
        if (record->HasFrameType()) SetWindowFrameType(window, record->frameType);
        if (record->HasCaptionText()) {
            const int length = ::GetWindowTextLengthW(window);
            ::GetWindowTextW(window, savedText.GetBuffer(length), length + 1);
            savedText.ReleaseBuffer();
            if (!::SetWindowTextW(window, record->caption)) ThrowLastError();
        }
    } catch (CException*) {
        if (!savedText.IsEmpty()) ::SetWindowTextW(window, savedText);
        if (stylesSaved) {
            ::SetWindowLongW(window, GWL_EXSTYLE, static_cast<LONG>(savedEx));
            ::SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(savedStyle));
            ::SetWindowPos(window, nullptr, 0, 0, 0, 0,
                           SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
        }
        ::MoveWindow(window, savedRect.left, savedRect.top, savedRect.right - savedRect.left,
                     savedRect.bottom - savedRect.top, TRUE);
        throw;
    }
}

// ---------------------------------------------------------------------------
// WindowProperties

WindowAttributes& WindowProperties::GetPendingAttributes() {
    if (!m_pending) {
        m_pending.reset(new (std::nothrow) WindowAttributes);
        if (!m_pending) AfxThrowMemoryException();
    }
    return *m_pending;
}

void WindowProperties::SetCaption(const wchar_t* text) {
    if (IsWindowCreated()) {
        if (!::SetWindowTextW(m_window, text ? text : L"")) ThrowLastError();
        return;
    }
    GetPendingAttributes().caption = text;
}

CString WindowProperties::GetCaption() {
    if (!IsWindowCreated()) return GetPendingAttributes().caption;
    CString text;
    const int length = ::GetWindowTextLengthW(m_window);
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
    if (record.frameType == type) return;
    record.frameType = type;
    record.SetHasCaption(type != framePopup);
    record.SetIsMinimizedBox(type == frameResizable);
}

WindowFrameType WindowProperties::GetFrameType() {
    return IsWindowCreated() ? GetWindowFrameType(m_window) : GetPendingAttributes().frameType;
}

void WindowProperties::ChangeStyles(DWORD add, DWORD remove, DWORD addEx, DWORD removeEx) {
    ModifyWindowStyles(m_window, add, remove, addEx, removeEx);
}

namespace {

struct EnumeratedWindows {
    std::vector<HWND> windows;
    bool outOfMemory = false;
};

// No exception may cross the system's enumeration: a list that cannot grow
// ends it.
BOOL CALLBACK CollectWindow(HWND window, LPARAM data) {
    auto* collected = reinterpret_cast<EnumeratedWindows*>(data);
    try {
        collected->windows.push_back(window);
        return TRUE;
    } catch (const std::bad_alloc&) {
        collected->outOfMemory = true;
        return FALSE;
    }
}

}  // namespace

HRESULT ListTopLevelWindows(std::vector<HWND>& windows) {
    windows.clear();
    EnumeratedWindows all;
    if (!::EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all)))
        return all.outOfMemory ? E_OUTOFMEMORY : HResultFromLastError();
    windows = std::move(all.windows);
    return S_OK;
}

namespace {
LONG LiveStyleBits(HWND window, DWORD styleMask, DWORD exMask) {
    DWORD style = 0, exStyle = 0;
    GetWindowStyles(window, style, exStyle);
    return static_cast<LONG>((style & styleMask) | (exStyle & exMask));
}

bool InTopMostBand(HWND window, BOOL on) {
    return ((::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0) == (on != FALSE);
}

// The top-level windows `window` owns; false when they cannot be listed.
bool ListOwnedWindows(HWND window, std::vector<HWND>& owned) {
    owned.clear();
    std::vector<HWND> all;
    if (FAILED(ListTopLevelWindows(all))) return false;
    try {
        for (HWND w : all)
            if (::GetWindow(w, GW_OWNER) == window) owned.push_back(w);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// The window and the windows it owns are all in the asked band.
bool AllInTopMostBand(HWND window, const std::vector<HWND>& owned, BOOL on) {
    if (!InTopMostBand(window, on)) return false;
    for (HWND w : owned)
        if (!InTopMostBand(w, on)) return false;
    return true;
}

// The window and every window it owns are outside the top-most band.
bool IsOutsideTopMostBand(HWND window) {
    if (!InTopMostBand(window, FALSE)) return false;
    std::vector<HWND> owned;
    return ListOwnedWindows(window, owned) && AllInTopMostBand(window, owned, FALSE);
}

// Some window systems move a window's owned windows into the asked band
// first and then leave the window itself behind them, outside it (a dialog
// that owns its menu bar never becomes top-most), and keep a window that has
// an owner of its own right above that owner, so that it cannot leave the
// band while it sits between the two. The owned windows and the window's own
// owner are let go for the moment, each window is placed on its own, and the
// owners are given back; nothing changes where the first placement did its
// job.
void FinishTopMostPlacement(HWND window, BOOL on) {
    std::vector<HWND> owned;
    if (!ListOwnedWindows(window, owned)) return;
    if (AllInTopMostBand(window, owned, on)) return;
    HWND after = on ? HWND_TOPMOST : HWND_NOTOPMOST;
    const UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
    HWND owner = ::GetWindow(window, GW_OWNER);
    for (HWND w : owned) ::SetWindowLongPtrW(w, GWLP_HWNDPARENT, 0);
    if (owner) ::SetWindowLongPtrW(window, GWLP_HWNDPARENT, 0);
    ::SetWindowPos(window, after, 0, 0, 0, 0, flags);
    if (owner) ::SetWindowLongPtrW(window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
    for (HWND w : owned) ::SetWindowPos(w, after, 0, 0, 0, 0, flags);
    for (HWND w : owned) ::SetWindowLongPtrW(w, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(window));
}
}  // namespace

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

void WindowProperties::SetIsAlwaysOnTop(BOOL on) {
    if (IsWindowCreated()) {
        // Leaving the band is nothing for a window outside it (and its owned
        // windows); entering it also raises the window inside the band.
        if (!on && IsOutsideTopMostBand(m_window)) return;
        if (!::SetWindowPos(m_window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE))
            ThrowLastError();
        FinishTopMostPlacement(m_window, on);
        return;
    }
    GetPendingAttributes().SetIsAlwaysOnTop(on);
}

LONG WindowProperties::GetIsAlwaysOnTop() {
    return IsWindowCreated() ? LiveStyleBits(m_window, 0, WS_EX_TOPMOST) : GetPendingAttributes().GetIsAlwaysOnTop();
}

void WindowProperties::SetIsFullScreen(BOOL on, const SIZE* clientSize) {
    if (IsWindowCreated()) {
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
    record.SetCoordinateMode(WindowAttributes::kPixels);
    record.width = static_cast<SHORT>(size.cx);
    record.height = static_cast<SHORT>(size.cy);
}
