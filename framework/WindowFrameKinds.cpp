// Frame kinds: the style set of each kind and the kind a style set shows.
// Trap: every page applies its frame again, so a kind that is already there
// writes nothing (each frame change is a round trip to the window system).
#include "framework/WindowAttributesInternal.h"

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
        ThrowComError(E_INVALIDARG);
    }
    return type;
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
