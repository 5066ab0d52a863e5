// CTuloDialogBase: the hook of every element event of the page (cancelled
// default actions, the bound close and minimise elements, dragging by the
// title), the drag itself and the window commands.
//
// Traps: the drag holds the mouse capture from its first qualifying move to
// its end; it ends on the first move without the left button, on the
// button's release (a stylus sends no move without it) and when the capture
// is taken away, and the capture is given back every time.
#include "framework/TuloDialogBase.h"

#include "base/HResult.h"

#include <olectl.h>

#include <cwchar>

namespace {

constexpr LONG kLeftButton = 1;

}  // namespace

BOOL CTuloDialogBase::HandleDocumentEvent(HRESULT* eventResult, DISPID dispid, DISPPARAMS* params, VARIANT* result,
                                          EXCEPINFO* excepInfo, UINT* argError) {
    CComPtr<IHTMLDocument2> document;
    if (FAILED(GetHtmlDocument(&document)) || !document) return FALSE;
    CComPtr<IHTMLWindow2> window;
    if (FAILED(document->get_parentWindow(&window)) || !window) return FALSE;
    CComPtr<IHTMLEventObj> event;
    if (FAILED(window->get_event(&event)) || !event) return FALSE;

    switch (dispid) {
    case kDispidDragStartEvent:
    case kDispidDragStartProperty:
        if (result) {
            ::VariantClear(result);
            V_VT(result) = VT_BOOL;
            V_BOOL(result) = VARIANT_FALSE;
        }
        break;

    case DISPID_MOUSEMOVE: {
        if (!m_titleBound) break;
        LONG button = 0;
        if (FAILED(event->get_button(&button)) || button != kLeftButton) break;
        if (m_titleElement) {
            LONG x = 0, y = 0;
            if (FAILED(event->get_clientX(&x)) || FAILED(event->get_clientY(&y))) break;
            if (!IsPointInElement(m_titleElement, POINT{x, y})) break;
            // A move over the title's own buttons is no drag.
            CComPtr<IHTMLElement> source;
            CComPtr<ITuloTitleSettings> title;
            if (FAILED(event->get_srcElement(&source)) || !m_dialogSettings ||
                FAILED(m_dialogSettings->get_title(&title)) || !title)
                break;
            CComPtr<ITuloElementSettings> buttonClose, buttonMinimize;
            if (FAILED(title->get_buttonClose(&buttonClose)) || FAILED(title->get_buttonMinimize(&buttonMinimize)))
                break;
            if (buttonClose && MatchesIdSelector(buttonClose, source) == 0) break;
            if (buttonMinimize && MatchesIdSelector(buttonMinimize, source) == 0) break;
        }
        LONG screenX = 0, screenY = 0;
        if (FAILED(event->get_screenX(&screenX)) || FAILED(event->get_screenY(&screenY))) break;
        POINT point = {screenX, screenY};
        ::ScreenToClient(m_hWnd, &point);
        OnMouseMove(MK_LBUTTON | kMouseMoveFromPage, CPoint(point));
        return TRUE;
    }

    case DISPID_CLICK: {
        if (!m_dialogSettings) break;
        CComPtr<IHTMLElement> source;
        if (FAILED(event->get_srcElement(&source))) break;
        CComPtr<ITuloTitleSettings> title;
        if (FAILED(m_dialogSettings->get_title(&title)) || !title) break;
        CComPtr<ITuloElementSettings> buttonClose;
        if (FAILED(title->get_buttonClose(&buttonClose))) break;
        if (buttonClose && MatchesIdSelector(buttonClose, source) == 0) {
            CloseDialog();
            return TRUE;
        }
        CComPtr<ITuloElementSettings> buttonMinimize;
        if (FAILED(title->get_buttonMinimize(&buttonMinimize))) break;
        if (buttonMinimize && MatchesIdSelector(buttonMinimize, source) == 0) {
            MinimizeDialog();
            return TRUE;
        }
        break;
    }

    default:
        break;
    }
    return CDHtmlDialog::HandleDocumentEvent(eventResult, dispid, params, result, excepInfo, argError);
}

HRESULT CTuloDialogBase::MatchesIdSelector(ITuloElementSettings* binding, IHTMLElement* element) {
    if (!binding) return E_INVALIDARG;
    CComBSTR selector;
    RETURN_IF_FAILED(binding->get_cssSelector(&selector));
    if (selector.Length() < 2 || selector.m_str[0] != L'#') return S_FALSE;
    if (!element) return E_POINTER;
    CComBSTR id;
    RETURN_IF_FAILED(element->get_id(&id));
    const UINT length = id.Length();
    if (length != selector.Length() - 1) return S_FALSE;
    if (length && std::wmemcmp(id.m_str, selector.m_str + 1, length) != 0) return S_FALSE;
    return S_OK;
}

BOOL CTuloDialogBase::IsPointInElement(IHTMLElement*, POINT) { return FALSE; }

// ---------------------------------------------------------------------------
// Dragging

void CTuloDialogBase::OnMouseMove(UINT flags, CPoint point) {
    if (flags & MK_LBUTTON) {
        if (m_dragging) {
            // The point is in client coordinates: once the window has followed
            // the pointer, the pointer is back at the anchor.
            CRect rect;
            GetWindowRect(&rect);
            rect.OffsetRect(point.x - m_dragAnchor.x, point.y - m_dragAnchor.y);
            MoveWindow(&rect, TRUE);
        } else if (m_titleBound) {
            SetCapture();
            m_dragging = TRUE;
            m_dragAnchor = point;
        } else if (!(flags & kMouseMoveFromPage)) {
            CDHtmlDialog::OnMouseMove(flags, point);
        }
        return;
    }
    EndDrag();
    if (!(flags & kMouseMoveFromPage)) CDHtmlDialog::OnMouseMove(flags, point);
}

void CTuloDialogBase::OnLButtonUp(UINT flags, CPoint point) {
    EndDrag();
    CDHtmlDialog::OnLButtonUp(flags, point);
}

void CTuloDialogBase::OnCaptureChanged(CWnd* window) {
    // Another window took the capture: the drag is over.
    if (m_dragging && window->GetSafeHwnd() != m_hWnd) m_dragging = FALSE;
    CDHtmlDialog::OnCaptureChanged(window);
}

void CTuloDialogBase::EndDrag() {
    if (!m_dragging) return;
    m_dragging = FALSE;
    if (m_hWnd && ::GetCapture() == m_hWnd) ::ReleaseCapture();
}

// ---------------------------------------------------------------------------
// Window commands

int CTuloDialogBase::CloseDialog() {
    EndDialog(kDialogResultClose);
    return 0;
}

int CTuloDialogBase::MinimizeDialog() {
    ShowWindow(SW_MINIMIZE);
    return 0;
}

void CTuloDialogBase::OnClose() { EndDialog(kDialogResultClose); }

void CTuloDialogBase::OnDestroy() {
    // The window's end ends the load and the drag it was in.
    EndPageWaitCursor();
    EndDrag();
    CDHtmlDialog::OnDestroy();
}

// ---------------------------------------------------------------------------
// The script window's hook

void CTuloDialogBase::OnScriptWindowReady(IHTMLWindow2*, LPCWSTR) {}
