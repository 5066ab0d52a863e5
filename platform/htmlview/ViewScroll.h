// The view's scroll part: how far the page is scrolled, the inner window's
// scroll bar, and the wheel's turns not yet scrolled.
//
// Ownership: the view owns it; the inner window's handle is borrowed (the
// view's child, gone with the view). It owns the bar's theme handle and the
// bitmap its arrows are kept in, both let go with it or when the theme
// changes.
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
// - The system's own painting of a themed bar draws each arrow's glyph from
//   the theme anew, which costs milliseconds per frame paint here; the bar
//   is painted once per shown page and once per scroll step. So the view
//   paints the bar at rest itself (PaintBar), pixel for pixel as the system
//   would, from the system's own geometry and the theme's parts, with the
//   arrows drawn once and kept. Whatever it cannot be sure to draw that way
//   (a pressed or hot part, a tracked or disabled bar, a frame with more
//   than the bar, no theme, a theme whose parts show what is under them or
//   whose gripper shows) it leaves to the system; hit testing, tracking and
//   the system's own redrawing of the bar while a person uses it stay the
//   system's.
#pragma once

#include <windows.h>
#include <uxtheme.h>

#include "base/Owners.h"

#include <memory>
#include <vector>

namespace htmlview {

class View;

// A top-down 32-bit bitmap filled black or white, selected into a memory DC
// of its own for its whole life: what the theme draws into it can be read
// back and copied out. Owns the bitmap and the DC; the bitmap is selected out
// before either goes.
class ThemeCanvas {
public:
    ThemeCanvas(SIZE size, bool white);
    ThemeCanvas(const ThemeCanvas&) = delete;
    ThemeCanvas& operator=(const ThemeCanvas&) = delete;
    explicit operator bool() const { return m_bits != nullptr; }
    // The DC to draw into and copy from, lent.
    HDC Dc() const { return m_dc.Get(); }
    SIZE Size() const { return m_size; }
    // What it holds now, row after row (empty when it could not be made).
    std::vector<DWORD> Pixels() const;

private:
    SIZE m_size;
    void* m_bits = nullptr;  // the bitmap's, while it is selected
    UniqueBitmap m_bitmap;
    UniqueMemoryDC m_dc;
    ScopedSelectObject m_selection;  // ends first: the bitmap leaves the DC
};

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

    // WM_NCPAINT: paints the bar at rest as the system would and answers
    // true; false when the system's own frame paint is needed (see the
    // traps).
    bool PaintBar();
    // WM_THEMECHANGED: the theme and the arrows drawn from it go; the next
    // paint opens the new one.
    void ForgetTheme();

private:
    // Queues the bar and the page for the next paint.
    void Invalidate();

    View& m_view;
    HWND m_inner = nullptr;
    bool m_scrollable = false;
    int m_y = 0;
    int m_wheelRest = 0;  // wheel turns not yet scrolled (less than one notch)

    struct ThemeClose {
        void operator()(HTHEME theme) const noexcept { ::CloseThemeData(theme); }
    };
    // The bar's theme part, opened at the first paint of the bar (null: none,
    // or not tried yet), and both arrows drawn from it, up above down; they
    // follow the theme and the bar's width.
    UniqueHandle<HTHEME, ThemeClose> m_theme;
    bool m_themeOpened = false;
    std::unique_ptr<ThemeCanvas> m_arrows;
};

}  // namespace htmlview
