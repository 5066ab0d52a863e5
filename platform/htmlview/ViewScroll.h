// The view's scroll part: how far the page is scrolled, the inner window's
// scroll bar, and the wheel's turns not yet scrolled.
//
// Ownership: the view owns it; the inner window's handle is borrowed (the
// view's child, gone with the view).
//
// Traps:
// - The bar's range is the layout's: it is set once per layout (FollowPage)
//   and only when it changed, and never drawn there. A changed bar is
//   repainted with the window's next paint, so a layout costs no drawing of
//   its own. The view's host may change the bar too (it removes a bar with
//   nothing to scroll): what the bar says is read, not remembered.
// - Setting the range can show or hide the bar, which resizes the inner
//   window's client area: that comes back as WM_SIZE (the page changed)
//   while the layout that set it is still being built.
// - Scrolling reads the layout: ScrollTo lays a stale page out first, which
//   asks for images and the fields' sizes.
#pragma once

#include <windows.h>

namespace htmlview {

class View;

class ViewScroll {
public:
    explicit ViewScroll(View& view) : m_view(view) {}
    ViewScroll(const ViewScroll&) = delete;
    ViewScroll& operator=(const ViewScroll&) = delete;

    // The inner window, once it exists; `scrollable`: it was made with a
    // scroll bar. Its range starts at 0 to 1, which the system reads as "no
    // bar needed".
    void Attach(HWND inner, bool scrollable);
    bool Scrollable() const { return m_scrollable; }
    // How far the page is scrolled down, in pixels.
    int Y() const { return m_y; }

    // A layout was built: the page is `contentHeight` high in a client area
    // `clientHeight` high, laid out `withBar` (in the width the bar leaves).
    // The position stays within the page; the bar follows.
    void FollowPage(int contentHeight, int clientHeight, bool withBar);
    // A new document starts at its top.
    void Reset() { m_y = 0; }

    // Scrolls to `y`, kept within the page; the page and the bar are
    // repainted with the next paint.
    void ScrollTo(int y);
    void OnScroll(WPARAM wParam);  // WM_VSCROLL
    void OnWheel(WPARAM wParam);   // WM_MOUSEWHEEL

private:
    // Queues the bar and the page for the next paint.
    void Invalidate();

    View& m_view;
    HWND m_inner = nullptr;
    bool m_scrollable = false;
    int m_y = 0;
    int m_wheelRest = 0;  // wheel turns not yet scrolled (less than one notch)
};

}  // namespace htmlview
