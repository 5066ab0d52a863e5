// The four window-type rules of CTuloDialogBase: what a page calls a window
// type, translated to and from the frame kind, the caption bar and the
// full-screen state that the window itself knows. They act through the
// dialog's WindowProperties, so on the live window once it exists and on the
// pending record before (and after) that.
//
// Every failure is thrown as a class-library exception. A rule that fails
// part-way leaves what it already changed.
#include "framework/TuloDialogBase.h"

#include "bridges/ComHelpers.h"

void CTuloDialogBase::ApplyWindowTypeValue(LONG type) {
    WindowProperties& window = m_windowProperties;
    switch (type) {
    case wtNormal:
        if (IsResizable()) {
            window.SetFrameType(frameResizable);
            // A live window gets its caption bar with the frame; a pending
            // record that already holds a resizable frame ignores the same
            // frame again and would stay without one (a custom window).
            if (!window.GetHasCaption()) window.SetHasCaption(TRUE);
        } else {
            window.SetFrameType(frameFixed);
        }
        return;
    case wtUtility:
        AfxThrowOleDispatchException(kRefusalCode, L"Type of wtUtility is unsupported in current version.", 0);
    case wtCustom:
        // The sizing border survives: the type decides only the caption bar.
        if (IsResizable()) {
            window.SetFrameType(frameResizable);
            window.SetHasCaption(FALSE);
        } else {
            window.SetFrameType(framePopup);
        }
        return;
    case wtScreen:
        // No type switches full screen off again.
        window.SetFrameType(framePopup);
        window.SetIsFullScreen(TRUE);
        return;
    default:
        // wtAuto (the settings application turns it into wtCustom first),
        // wtUnknown and anything out of range.
        AfxThrowInvalidArgException();
    }
}

TuloWindowTypes CTuloDialogBase::GetWindowTypeValue() {
    WindowProperties& window = m_windowProperties;
    switch (window.GetFrameType()) {
    case frameResizable:
        return window.GetHasCaption() ? wtNormal : wtCustom;
    case framePopup:
        return (window.GetIsFullScreen() && !window.GetHasCaption()) ? wtScreen : wtCustom;
    case frameFixed:
        return wtNormal;
    default:
        // A caption-only frame (the template's, before a page's settings
        // were applied) or an unset one is no type a page can name.
        ThrowComError(E_FAIL);
    }
}

void CTuloDialogBase::SetResizable(bool resizable) { SetResizableWithin(GetWindowTypeValue(), resizable); }

void CTuloDialogBase::SetResizableWithin(TuloWindowTypes type, bool resizable) {
    WindowProperties& window = m_windowProperties;
    switch (type) {
    case wtNormal: {
        // A resizable frame brings a minimise box; one the window did not
        // have is taken away again.
        const bool hadMinimizeBox = window.GetIsMinimizedBox() != 0;
        window.SetFrameType(resizable ? frameResizable : frameFixed);
        if (!hadMinimizeBox) window.SetIsMinimizedBox(FALSE);
        return;
    }
    case wtCustom:
        if (resizable) {
            const bool hadMinimizeBox = window.GetIsMinimizedBox() != 0;
            window.SetFrameType(frameResizable);
            window.SetHasCaption(FALSE);
            if (!hadMinimizeBox) window.SetIsMinimizedBox(FALSE);
        } else {
            window.SetFrameType(framePopup);
        }
        return;
    case wtScreen:
        if (resizable) AfxThrowOleDispatchException(kRefusalCode, L"Type of wtScreen can't be resizable.", 0);
        return;
    default:
        // No other type is ever given a window.
        return;
    }
}

bool CTuloDialogBase::IsResizable() { return m_windowProperties.GetFrameType() == frameResizable; }
