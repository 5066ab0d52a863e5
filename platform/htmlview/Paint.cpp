// Painting of the page from its layout: the page's background, then each
// item in painting order (block backgrounds, text runs, images, the form
// fields that have no window yet), then the dotted focus rectangle around
// the link that Tab focused, into a bitmap that is then copied to the window
// in one go; the bitmap is kept for the next paint.
//
// Ownership: every DC, bitmap, brush and selection below has an owner from
// base/Owners.h; fonts belong to the layout's font cache. Selections end
// before what they selected is deleted (declared after it).
#include "ViewWindow.h"
#include "Address.h"
#include "DocumentObject.h"
#include "FormControls.h"
#include "Input.h"
#include "ScopedFlag.h"

#include <algorithm>

namespace htmlview {
namespace {

void FillColor(HDC dc, const RECT& rect, COLORREF color) {
    UniqueBrush brush(CreateSolidBrush(color));
    if (brush) FillRect(dc, &rect, brush.Get());
}

bool Intersects(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

PaintBuffer::PaintBuffer(HDC screen, SIZE size)
    : m_size(size),
      m_dc(CreateCompatibleDC(screen)),
      m_bitmap(m_dc ? CreateCompatibleBitmap(screen, size.cx, size.cy) : nullptr),
      m_selection(m_dc.Get()) {
    if (m_bitmap) m_selection.Select(m_bitmap.Get());
}

void View::DrawImage(HDC dc, const std::wstring& src, const RECT& target) {
    if (!m_images.Store() || !m_document || src.empty()) return;
    m_images.Store()->Draw(dc, ResolveUrl(m_document->Url(), src), target);  // nothing until it has come
}

void View::DrawBackgroundImage(HDC dc, const std::wstring& src, BackgroundRepeat repeat, const RECT& area,
                               const RECT& clip) {
    ImageStore* images = m_images.Store();
    if (!images || !m_document || src.empty()) return;
    const std::wstring url = ResolveUrl(m_document->Url(), src);
    ImageInfo info = images->Request(url, m_images.UserAgent());  // its arrival repaints
    if (info.state != ImageInfo::State::Ready || info.size.cx <= 0 || info.size.cy <= 0) return;
    RECT visible;
    if (!IntersectRect(&visible, &area, &clip)) return;
    ScopedSaveDC saved(dc);  // the clipping below ends with the tiles
    IntersectClipRect(dc, visible.left, visible.top, visible.right, visible.bottom);
    // Tiles start at the area's left edge, but only those that reach into
    // the visible part are drawn: a box that reaches far off the view (a huge
    // negative margin) costs what shows, not its size.
    const LONG tileLeft = area.left + (visible.left - area.left) / info.size.cx * info.size.cx;
    switch (repeat) {
    case BackgroundRepeat::NoRepeat:
        images->Draw(dc, url, RECT{area.left, area.top, area.left + info.size.cx, area.top + info.size.cy});
        break;
    case BackgroundRepeat::RepeatX:
        images->DrawRepeatX(dc, url, RECT{tileLeft, area.top, visible.right, std::min(area.bottom, area.top + info.size.cy)});
        break;
    case BackgroundRepeat::Repeat: {
        // Rows of tiles, only those that show.
        LONG top = area.top + (visible.top - area.top) / info.size.cy * info.size.cy;
        for (; top < visible.bottom; top += info.size.cy)
            images->DrawRepeatX(dc, url, RECT{tileLeft, top, visible.right, std::min(area.bottom, top + info.size.cy)});
        break;
    }
    }
}

void View::PaintPage(HDC dc, const RECT& client) {
    bool dialogLook = (GetWindowLongW(m_window, GWL_STYLE) & HTMLVIEW_STYLE_DIALOG) != 0;
    COLORREF background = GetSysColor(dialogLook ? COLOR_3DFACE : COLOR_WINDOW);
    PageLayout* layout = m_document ? &m_layout.Page() : nullptr;
    if (layout && layout->PageBackground() != kNoColor) background = layout->PageBackground();
    FillColor(dc, client, background);
    if (!layout) return;

    const int dy = -m_scroll.Y();
    if (!layout->PageBackgroundImage().empty()) {
        RECT page{0, dy, client.right, dy + std::max<int>(layout->ContentHeight(), client.bottom + m_scroll.Y())};
        DrawBackgroundImage(dc, layout->PageBackgroundImage(), layout->PageBackgroundRepeat(), page, client);
    }

    // The fields follow this layout before they are painted (a copy of the
    // page for a snapshot comes without the window's own paint).
    if (m_input) m_input->Forms().Sync();
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_TOP | TA_LEFT | TA_NOUPDATECP);
    ScopedSelectObject fontSelection(dc);
    FontCache& fonts = layout->Fonts();
    for (const PaintItem& item : layout->Items()) {
        RECT rect = item.rect;
        OffsetRect(&rect, 0, dy);
        if (!Intersects(rect, client)) continue;
        switch (item.kind) {
        case PaintItem::Kind::Fill:
            FillColor(dc, rect, item.color);
            break;
        case PaintItem::Kind::BackgroundImage:
            DrawBackgroundImage(dc, std::wstring(layout->TextOf(item)), item.repeat, rect, client);
            break;
        case PaintItem::Kind::Text: {
            fontSelection.Select(fonts.Font(item.font));
            SetTextColor(dc, item.color);
            const std::wstring_view text = layout->TextOf(item);
            ExtTextOutW(dc, rect.left, rect.top, 0, nullptr, text.data(), static_cast<UINT>(text.size()), nullptr);
            break;
        }
        case PaintItem::Kind::Image:
            DrawImage(dc, std::wstring(layout->TextOf(item)), rect);
            break;
        case PaintItem::Kind::Replaced:
            // A field looks as its window will (which covers the box once
            // it has one); anything else replaced is an empty box.
            if (!item.node || !m_input || !m_input->Forms().PaintField(dc, *item.node, rect))
                DrawEdge(dc, &rect, EDGE_SUNKEN, BF_RECT);
            break;
        }
    }

    // A field shows its focus in its own window; a link gets the ring here,
    // a pixel outside its box so that it does not cover the text.
    std::shared_ptr<Node> focused = m_input ? m_input->Focused() : nullptr;
    RECT ring;
    if (focused && ClientBoundsOf(*this, *focused, &ring) && !IsRectEmpty(&ring)) {
        InflateRect(&ring, 1, 1);
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkColor(dc, RGB(255, 255, 255));
        DrawFocusRect(dc, &ring);
    }
}

void View::Paint(HWND window) {
    EnsureLayout();
    // Every pixel of the client area is painted below: the erase BeginPaint
    // may ask for is left undone (HandleInnerMessage).
    ScopedFlag painting(m_painting);
    ScopedPaint paint(window);
    if (!paint) return;
    RECT client;
    GetClientRect(window, &client);
    if (client.right <= 0 || client.bottom <= 0) return;
    // Drawn off screen first, so that the page does not flicker while its
    // background and content are drawn one over the other.
    // A bitmap as large as the client area or larger will do: the bar that
    // comes and goes with the pages takes its width off the client area and
    // gives it back, and a bitmap remade each time would cost as much as one
    // made each paint. One more than twice the area needed is remade, so
    // that a view made small gives its memory back.
    const SIZE size = {client.right, client.bottom};
    const SIZE kept = m_paintBuffer ? m_paintBuffer->Size() : SIZE{};
    if (kept.cx < size.cx || kept.cy < size.cy ||
        static_cast<long long>(kept.cx) * kept.cy > 2LL * size.cx * size.cy) {
        m_paintBuffer.reset();  // the old one goes before the new is made
        auto made = std::make_unique<PaintBuffer>(paint.Get(), size);
        if (*made) m_paintBuffer = std::move(made);
    }
    if (m_paintBuffer) {
        const HDC memory = m_paintBuffer->Dc();
        {
            ScopedSaveDC saved(memory);  // the next paint finds the DC as this one did
            PaintPage(memory, client);
        }
        BitBlt(paint.Get(), 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
    } else {
        PaintPage(paint.Get(), client);
    }
}

}  // namespace htmlview
