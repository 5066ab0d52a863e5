// Applying a record to a window as one transaction: size, position, frame
// and caption, each only when the record has it.
// Trap: a step that throws puts back what the steps before it changed (the
// caption, the style words with a new frame, the rectangle) and the
// exception goes on to the caller.
#include "framework/WindowAttributesInternal.h"

#include <new>

using namespace window_attributes_detail;

void ApplyWindowAttributes(WindowAttributes* record, HWND window, int level) {
    if (level != 1) ThrowComError(HResultFromWin32(ERROR_INVALID_LEVEL));
    if (!window) ThrowComError(E_INVALIDARG);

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
