// The view's scroll part (see ViewScroll.h for its traps).
#include "ViewScroll.h"
#include "ViewWindow.h"

#include <vssym32.h>
#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace htmlview {

ThemeCanvas::ThemeCanvas(SIZE size, bool white)
    : m_size(size), m_dc(CreateCompatibleDC(nullptr)), m_selection(m_dc.Get()) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size.cx;
    info.bmiHeader.biHeight = -size.cy;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    m_bitmap.Reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &m_bits, nullptr, 0));
    if (!m_dc || !m_bitmap || !m_bits || !m_selection.Select(m_bitmap.Get())) {
        m_bits = nullptr;
        return;
    }
    const RECT all = {0, 0, size.cx, size.cy};
    FillRect(m_dc.Get(), &all, static_cast<HBRUSH>(GetStockObject(white ? WHITE_BRUSH : BLACK_BRUSH)));
}

std::vector<DWORD> ThemeCanvas::Pixels() const {
    if (!m_bits) return {};
    GdiFlush();
    const DWORD* first = static_cast<const DWORD*>(m_bits);
    return std::vector<DWORD>(first, first + static_cast<size_t>(m_size.cx) * m_size.cy);
}

namespace {

// Whether the theme's gripper shows anything: the view draws none, so a
// theme whose gripper shows leaves the bar to the system. Drawn at its own
// size over black and over white, it must leave both as they were.
bool GripperShows(HTHEME theme) {
    SIZE size = {};
    if (FAILED(GetThemePartSize(theme, nullptr, SBP_GRIPPERVERT, SCRBS_NORMAL, nullptr, TS_TRUE, &size)) ||
        size.cx <= 0 || size.cy <= 0)
        return false;
    const RECT all = {0, 0, size.cx, size.cy};
    for (const bool white : {false, true}) {
        ThemeCanvas canvas(size, white);
        if (!canvas || FAILED(DrawThemeBackground(theme, canvas.Dc(), SBP_GRIPPERVERT, SCRBS_NORMAL, &all, nullptr)))
            return true;
        for (DWORD pixel : canvas.Pixels())
            if ((pixel & 0xFFFFFF) != (white ? 0xFFFFFFu : 0u)) return true;
    }
    return false;
}

// Both arrows of a bar `size.cx` wide, each `size.cy` high, up above down,
// drawn from `theme`. Null when anything failed, or when the arrows show
// what is under them (the theme calls a glyph on a button partly
// transparent, so what counts is the result): drawn over black and over
// white, they must come out the same.
std::unique_ptr<ThemeCanvas> DrawArrows(HTHEME theme, SIZE size) {
    const SIZE both = {size.cx, 2 * size.cy};
    const RECT up = {0, 0, size.cx, size.cy}, down = {0, size.cy, size.cx, 2 * size.cy};
    std::unique_ptr<ThemeCanvas> drawn[2];
    for (int k = 0; k < 2; ++k) {
        drawn[k] = std::make_unique<ThemeCanvas>(both, k == 1);
        const HDC dc = drawn[k]->Dc();
        if (!*drawn[k] || FAILED(DrawThemeBackground(theme, dc, SBP_ARROWBTN, ABS_UPNORMAL, &up, nullptr)) ||
            FAILED(DrawThemeBackground(theme, dc, SBP_ARROWBTN, ABS_DOWNNORMAL, &down, nullptr)))
            return nullptr;
    }
    if (drawn[0]->Pixels() != drawn[1]->Pixels()) return nullptr;
    return std::move(drawn[1]);
}

}  // namespace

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

bool ViewScroll::PaintBar() {
    if (!m_scrollable || !IsWindowEnabled(m_inner) || !(GetWindowLongW(m_inner, GWL_STYLE) & WS_VSCROLL)) return false;
    SCROLLBARINFO bar = {};
    bar.cbSize = sizeof(bar);
    if (!GetScrollBarInfo(m_inner, OBJID_VSCROLL, &bar)) return false;
    // At rest: the bar shown, no part of it pressed or disabled.
    if (bar.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN)) return false;
    for (DWORD state : bar.rgstate)
        if (state & (STATE_SYSTEM_PRESSED | STATE_SYSTEM_UNAVAILABLE)) return false;
    // The frame holds the bar and nothing else: the client area and the bar
    // fill the window.
    RECT window, client;
    if (!GetWindowRect(m_inner, &window) || !GetClientRect(m_inner, &client)) return false;
    MapWindowPoints(m_inner, nullptr, reinterpret_cast<POINT*>(&client), 2);
    const RECT& area = bar.rcScrollBar;
    if (client.left != window.left || client.top != window.top || client.bottom != window.bottom ||
        client.right != area.left || area.right != window.right || area.top != window.top ||
        area.bottom != window.bottom)
        return false;
    // A part under the pointer may be drawn hot, and a bar being tracked is
    // drawn by the tracking. Where the pointer was at the last message will
    // do: the system draws a part hot after a mouse message over it (asking
    // the display where the pointer is now costs a round trip).
    const DWORD at = GetMessagePos();
    const POINT pointer = {GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    if (GetCapture() == m_inner || PtInRect(&area, pointer)) return false;
    // Both arrows and a thumb between them; a bar too short for that is
    // squeezed by the system's own rules.
    const LONG width = area.right - area.left, height = area.bottom - area.top;
    const LONG arrow = GetSystemMetrics(SM_CYVSCROLL);
    const LONG thumbTop = bar.xyThumbTop, thumbBottom = bar.xyThumbBottom;
    if (arrow <= 0 || thumbTop < arrow || thumbBottom <= thumbTop || thumbBottom > height - arrow) return false;

    if (!m_themeOpened) {
        m_themeOpened = true;
        m_theme.Reset(OpenThemeData(m_inner, L"Scrollbar"));
        // A track or thumb that shows what is under it would need that drawn
        // first (the arrows are checked as drawn), and the view draws no
        // gripper.
        const int parts[] = {SBP_UPPERTRACKVERT, SBP_LOWERTRACKVERT, SBP_THUMBBTNVERT};
        for (int part : parts)
            if (m_theme && IsThemeBackgroundPartiallyTransparent(m_theme.Get(), part, SCRBS_NORMAL)) m_theme.Reset();
        if (m_theme && GripperShows(m_theme.Get())) m_theme.Reset();
    }
    const HTHEME theme = m_theme.Get();
    if (!theme) return false;
    if (!m_arrows || m_arrows->Size().cx != width || m_arrows->Size().cy != 2 * arrow) {
        m_arrows = DrawArrows(theme, SIZE{width, arrow});
        // Arrows that cannot be kept: the system paints this theme's bar.
        if (!m_arrows) {
            m_theme.Reset();
            return false;
        }
    }
    UniqueWindowDC dc(m_inner, UniqueWindowDC::WithFrame{});
    if (!dc) return false;
    const LONG left = area.left - window.left, top = area.top - window.top;
    BitBlt(dc.Get(), left, top, width, arrow, m_arrows->Dc(), 0, 0, SRCCOPY);
    BitBlt(dc.Get(), left, top + height - arrow, width, arrow, m_arrows->Dc(), 0, arrow, SRCCOPY);
    const RECT upper = {left, top + arrow, left + width, top + thumbTop};
    const RECT thumb = {left, top + thumbTop, left + width, top + thumbBottom};
    const RECT lower = {left, top + thumbBottom, left + width, top + height - arrow};
    if (upper.bottom > upper.top)
        DrawThemeBackground(theme, dc.Get(), SBP_UPPERTRACKVERT, SCRBS_NORMAL, &upper, nullptr);
    DrawThemeBackground(theme, dc.Get(), SBP_THUMBBTNVERT, SCRBS_NORMAL, &thumb, nullptr);
    if (lower.bottom > lower.top)
        DrawThemeBackground(theme, dc.Get(), SBP_LOWERTRACKVERT, SCRBS_NORMAL, &lower, nullptr);
    return true;
}

void ViewScroll::ForgetTheme() {
    m_arrows.reset();
    m_theme.Reset();
    m_themeOpened = false;
}

void ViewScroll::OnWheel(WPARAM wParam) {
    m_wheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
    const int notches = m_wheelRest / WHEEL_DELTA;
    m_wheelRest -= notches * WHEEL_DELTA;
    if (notches) ScrollTo(m_y - notches * 3 * 16);
}

}  // namespace htmlview
