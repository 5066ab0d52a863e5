// The view window's object and its window procedures: its creation, its
// destruction and where each message goes.
//
// Traps:
// - A message's handling may destroy the window (a sink, a script): the
//   window procedures hold the object across the message (Hold). A
//   destroyed view has no document and refuses a navigation, so nothing
//   after WM_DESTROY runs a page's script or lays a page out.
// - The inner window covers the view and paints all of it (the page, then
//   the fields' windows over it): the view's own paint only validates, and
//   the inner window's erase inside its own paint draws nothing, since the
//   page is painted over it. An erase asked for outside a paint (a snapshot)
//   still fills the page's background.
// - WM_CREATE fails after the inner window exists (CreateWindow then fails
//   and destroys both windows): what it made before is owned by the object,
//   which goes with the window.
#include "ViewWindow.h"
#include "BrowserObject.h"
#include "DocumentObject.h"
#include "HtmlViewControl.h"
#include "Input.h"
#include "ViewEntry.h"

#include <new>

namespace htmlview {

#ifdef HTMLVIEW_TEST_COPY
bool View::s_failNextCreate = false;
#endif

namespace {

// The inner window's background: the dialog's colour when its view asks for
// the dialog look, else the window colour.
LRESULT EraseBackground(HWND inner, HDC dc) {
    const bool dialogLook = (GetWindowLongW(GetParent(inner), GWL_STYLE) & HTMLVIEW_STYLE_DIALOG) != 0;
    RECT area;
    GetClientRect(inner, &area);
    FillRect(dc, &area, GetSysColorBrush(dialogLook ? COLOR_3DFACE : COLOR_WINDOW));
    return TRUE;
}

// Whether `window` has no frame (its whole rectangle is its client area);
// `client` (when given) receives that area in screen coordinates.
bool FrameIsEmpty(HWND window, RECT* client = nullptr) {
    RECT whole, inside;
    if (!GetWindowRect(window, &whole) || !GetClientRect(window, &inside)) return false;
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&inside), 2);
    if (client) *client = inside;
    return EqualRect(&whole, &inside) != FALSE;
}

}  // namespace

class View::Hold {
public:
    explicit Hold(View* view) : m_view(view) {
        if (m_view) ++m_view->m_holds;
    }
    ~Hold() {
        if (m_view && --m_view->m_holds == 0 && m_view->m_windowGone) delete m_view;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    View* m_view;
};

View::View(HWND window)
    : m_window(window), m_alive(std::make_shared<bool>(true)), m_layout(*this), m_scroll(*this) {
    m_browser.Reset(new BrowserObject(this));
}

View::~View() = default;

View* View::FromWindow(HWND window) {
    return reinterpret_cast<View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

void View::Destroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    *m_alive = false;
    ++m_sequence;
    AbandonFetch();
    m_busy = false;
    DropTimers(nullptr);
    m_layout.Clear();
    m_paintBuffer.reset();
    m_images.Close();  // abandons the image fetches in flight
    if (m_document) {
        ComPtr<DocumentObject> document = std::move(m_document);
        document->Close();
    }
    if (m_browser) {
        ComPtr<BrowserObject> browser = std::move(m_browser);
        browser->Detach();
    }
}

void View::PageChanged() {
    m_layout.MarkStale();
    if (m_inner) InvalidateRect(m_inner, nullptr, FALSE);
    if (!m_destroyed) m_layout.PostSoon(m_window);
}

PageLayout* View::Layout() {
    if (!m_document) return nullptr;
    EnsureLayout();
    return &m_layout.Page();
}

bool View::InnerCoversView() const {
    if (!m_inner || !(GetWindowLongW(m_inner, GWL_STYLE) & WS_VISIBLE)) return false;
    RECT client, inner;
    return FrameIsEmpty(m_window, &client) && GetWindowRect(m_inner, &inner) && EqualRect(&inner, &client);
}

LRESULT View::OnCreate(const CREATESTRUCTW& create) {
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    if (!(create.style & HTMLVIEW_STYLE_NO_SCROLL)) style |= WS_VSCROLL;
    RECT client;
    GetClientRect(m_window, &client);
    m_images.Open(m_window);
    m_inner = CreateWindowExW(0, kPageClass, L"", style, 0, 0, client.right, client.bottom, m_window, nullptr,
                              g_module, nullptr);
    if (!m_inner) return -1;
#ifdef HTMLVIEW_TEST_COPY
    if (s_failNextCreate) {
        s_failNextCreate = false;
        throw std::bad_alloc();
    }
#endif
    m_input.reset(new Input(*this));
    m_scroll.Attach(m_inner, (style & WS_VSCROLL) != 0);
    return 0;
}

LRESULT CALLBACK View::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    View* view = FromWindow(window);
    Hold hold(view);
    // Out of memory while loading, laying out or for a query: the message did
    // nothing (FailedMessageResult).
    return WindowProcedureBoundaryOf<WindowExceptions>(
        window, message, [&] { return HandleMessage(view, window, message, wParam, lParam); });
}

LRESULT View::HandleMessage(View* view, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        view = new (std::nothrow) View(window);
        if (!view) return FALSE;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (!view) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_CREATE:
        return view->OnCreate(*reinterpret_cast<const CREATESTRUCTW*>(lParam));
    case WM_SIZE:
        if (view->m_inner) MoveWindow(view->m_inner, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case WM_PAINT:
        // Nothing of the view shows: what BeginPaint would erase and paint
        // (its class's colour) is covered by the inner window's own paint.
        // Trap: the view has no WS_CLIPCHILDREN, so a plain ValidateRect
        // would validate the inner window's update region too.
        if (view->InnerCoversView()) {
            RedrawWindow(window, nullptr, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
            return 0;
        }
        break;
    case HTMLVIEW_MSG_ENABLE_SCRIPTING:
    case HTMLVIEW_MSG_ENABLE_SHRINK:
        return 0;
    case HTMLVIEW_MSG_GET_BROWSER:
    case HTMLVIEW_MSG_GET_DOCUMENT: {
        auto** out = reinterpret_cast<IDispatch**>(lParam);
        if (!out) return FALSE;
        *out = nullptr;
        if (message == HTMLVIEW_MSG_GET_BROWSER && view->m_browser)
            *out = ComPtr<IDispatch>::Copy(view->m_browser->PrimaryDispatch()).Release();
        else if (message == HTMLVIEW_MSG_GET_DOCUMENT && view->m_document)
            *out = ComPtr<IDispatch>::Copy(view->m_document->PrimaryDispatch()).Release();
        return *out ? TRUE : FALSE;
    }
    case kLoadMessage:
        view->RunLoad(static_cast<unsigned>(wParam));
        return 0;
    case kFetchedMessage:
        view->FinishLoad(static_cast<unsigned>(wParam));
        return 0;
    case kLayoutMessage:
        view->m_layout.OnPosted();
        view->EnsureLayout();
        return 0;
    case kImageMessage:
        if (view->m_images.Store() && view->m_images.Store()->TakeArrivals()) view->PageChanged();
        return 0;
    case WM_TIMER:
        view->OnTimer(wParam);
        return 0;
    case WM_MOUSEWHEEL:
        if (view->m_inner) {
            view->m_scroll.OnWheel(wParam);
            return 0;
        }
        break;
    case WM_DESTROY:
        view->Destroy();
        break;
    case WM_NCDESTROY:
        view->Destroy();
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        // This message's own Hold (WindowProc) deletes it, or the outermost
        // message of the view still under way.
        view->m_windowGone = true;
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK View::InnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The inner window's view: its parent's object, looked up once per
    // message. There is none for an inner window made outside a view.
    View* view = FromWindow(GetParent(window));
    Hold hold(view);
    return WindowProcedureBoundaryOf<WindowExceptions>(window, message, [&]() -> LRESULT {
        if (view) return view->HandleInnerMessage(window, message, wParam, lParam);
        if (message == WM_ERASEBKGND) return EraseBackground(window, reinterpret_cast<HDC>(wParam));
        return DefWindowProcW(window, message, wParam, lParam);
    });
}

LRESULT View::HandleInnerMessage(HWND inner, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT answer = 0;
    if (m_input && m_input->HandleMessage(inner, message, wParam, lParam, &answer)) return answer;
    switch (message) {
    case WM_ERASEBKGND:
        // Inside the page's own paint the page covers the erase.
        if (m_painting) return TRUE;
        return EraseBackground(inner, reinterpret_cast<HDC>(wParam));
    case WM_PAINT:
        Paint(inner);
        return 0;
    case WM_SIZE:
        PageChanged();
        break;
    case WM_PRINTCLIENT:
        // A copy of the page for whoever asks (a snapshot of the window).
        if (wParam) {
            EnsureLayout();
            RECT client;
            GetClientRect(inner, &client);
            PaintPage(reinterpret_cast<HDC>(wParam), client);
            return 0;
        }
        break;
    case WM_NCPAINT:
        if (m_scroll.PaintBar()) return 0;
        // A frame of nothing (the bar hidden, no border): the system's frame
        // paint would draw nothing, at the cost of a DC of the whole window.
        if (FrameIsEmpty(inner)) return 0;
        break;
    case WM_THEMECHANGED:
        m_scroll.ForgetTheme();
        break;
    case WM_VSCROLL:
        m_scroll.OnScroll(wParam);
        return 0;
    case WM_MOUSEWHEEL:
        m_scroll.OnWheel(wParam);
        return 0;
    }
    return DefWindowProcW(inner, message, wParam, lParam);
}

}  // namespace htmlview
