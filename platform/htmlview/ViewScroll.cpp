// The view's scroll part (see ViewScroll.h for its traps).
#include "ViewScroll.h"
#include "ViewWindow.h"

#include <algorithm>
#include <climits>

namespace htmlview {

void ViewScroll::Attach(HWND inner, bool scrollable) {
    m_inner = inner;
    m_scrollable = scrollable && inner;
    if (m_scrollable) SetScrollRange(m_inner, SB_VERT, 0, 1, FALSE);
}

void ViewScroll::FollowPage(int contentHeight, int clientHeight, bool withBar) {
    if (!m_scrollable) {
        m_y = 0;
        return;
    }
    withBar = withBar && contentHeight > 0;
    // A page that fits keeps the range the view starts with (0 to 1), which
    // the system reads as "no scroll bar needed": the bar hides.
    SCROLLINFO info = {};
    info.cbSize = sizeof(info);
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.nMin = 0;
    info.nMax = withBar ? contentHeight - 1 : 1;
    info.nPage = static_cast<UINT>(std::max(clientHeight, 2));
    m_y = withBar ? std::max(0, std::min(m_y, contentHeight - clientHeight)) : 0;
    info.nPos = m_y;
    // The bar as it is (the host of the view may change it too): left alone
    // when it already says this.
    SCROLLINFO now = {};
    now.cbSize = sizeof(now);
    now.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    const bool shown = (GetWindowLongW(m_inner, GWL_STYLE) & WS_VSCROLL) != 0;
    if (GetScrollInfo(m_inner, SB_VERT, &now) && now.nMin == info.nMin && now.nMax == info.nMax &&
        now.nPage == info.nPage && now.nPos == info.nPos && shown == withBar)
        return;
    // Not drawn here: showing or hiding the bar repaints it by itself, and a
    // bar that stays is repainted with the page, which follows its layout.
    SetScrollInfo(m_inner, SB_VERT, &info, FALSE);
    Invalidate();
}

void ViewScroll::Invalidate() {
    // One invalidation for both: the page's client area and the bar in the
    // frame, painted together with the next WM_PAINT.
    RedrawWindow(m_inner, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME);
}

void ViewScroll::ScrollTo(int y) {
    if (!m_scrollable) return;
    PageLayout* layout = m_view.Layout();  // may move m_y (the page's height changed)
    RECT client;
    GetClientRect(m_inner, &client);
    const int contentHeight = layout ? layout->ContentHeight() : 0;
    const int limit = std::max(0, contentHeight - static_cast<int>(client.bottom));
    y = std::max(0, std::min(y, limit));
    if (y == m_y) return;
    m_y = y;
    SetScrollPos(m_inner, SB_VERT, y, FALSE);
    Invalidate();
}

void ViewScroll::OnScroll(WPARAM wParam) {
    if (!m_inner) return;
    RECT client;
    GetClientRect(m_inner, &client);
    const int line = 16;
    const int page = std::max<int>(client.bottom - line, line);
    switch (LOWORD(wParam)) {
    case SB_LINEUP: ScrollTo(m_y - line); break;
    case SB_LINEDOWN: ScrollTo(m_y + line); break;
    case SB_PAGEUP: ScrollTo(m_y - page); break;
    case SB_PAGEDOWN: ScrollTo(m_y + page); break;
    case SB_TOP: ScrollTo(0); break;
    case SB_BOTTOM: ScrollTo(INT_MAX); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: {
        SCROLLINFO info = {};
        info.cbSize = sizeof(info);
        info.fMask = SIF_TRACKPOS;
        if (GetScrollInfo(m_inner, SB_VERT, &info)) ScrollTo(info.nTrackPos);
        break;
    }
    }
}

void ViewScroll::OnWheel(WPARAM wParam) {
    m_wheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
    const int notches = m_wheelRest / WHEEL_DELTA;
    m_wheelRest -= notches * WHEEL_DELTA;
    if (notches) ScrollTo(m_y - notches * 3 * 16);
}

}  // namespace htmlview
