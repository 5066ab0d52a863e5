// The pending record: what a dialog's window is to be before it exists.
// Trap: CopyFrom copies the caption first, so that a copy that runs out of
// memory leaves the record as it was.
#include "framework/WindowAttributesInternal.h"

WindowAttributes::WindowAttributes() {
    ::ZeroMemory(&font, sizeof(font));
    font.lfWidth = -1;
}

WindowAttributes::~WindowAttributes() = default;

void WindowAttributes::SetFlag(LONG& field, LONG value) {
    if (value == kRefusedValue) ThrowComError(E_INVALIDARG);
    if (field != value) field = value;
}

void WindowAttributes::SetCoordinateMode(LONG mode) {
    if (mode == kRefusedValue) ThrowComError(E_INVALIDARG);
    if (mode == m_coordinateMode) return;
    // Sizes and positions would be converted through the dialog font, which
    // is not supported: the record is left as it is.
    ThrowComError(E_NOTIMPL);
}

void WindowAttributes::CopyFrom(const WindowAttributes& source) {
    if (source.m_coordinateMode == kRefusedValue) ThrowComError(E_FAIL);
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
