// The view window: its state, its size and its window procedures.
#include "ViewWindow.h"
#include "BrowserObject.h"
#include "DocumentObject.h"
#include "FormControls.h"
#include "Input.h"
#include "ViewEntry.h"
#include "Address.h"
#include "Boundary.h"
#include "ScopedFlag.h"

#include <algorithm>
#include <climits>
#include <new>

namespace htmlview {

#ifdef HTMLVIEW_TEST_COPY
bool View::s_failNextLayout = false;
bool View::s_failNextCreate = false;
#endif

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

View::View(HWND window) : m_window(window), m_alive(std::make_shared<bool>(true)) {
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
    m_images.reset();  // abandons the image fetches in flight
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
    if (!m_inLayout) m_layoutStale = true;
    if (m_inner) InvalidateRect(m_inner, nullptr, FALSE);
    // Laid out soon even when nothing paints (a hidden view), so that the
    // scroll range follows the page.
    if (!m_layoutPosted && !m_destroyed && PostMessageW(m_window, kLayoutMessage, 0, 0)) m_layoutPosted = true;
}

PageLayout* View::Layout() {
    if (!m_document) return nullptr;
    EnsureLayout();
    return &m_layout;
}

namespace {

// A length attribute (width="120"); 0 when absent or not a number.
int PixelAttribute(const Node& element, const wchar_t* name) {
    const std::wstring* value = element.Attribute(name);
    if (!value) return 0;
    int number = _wtoi(value->c_str());
    return number > 0 ? std::min(number, 10000) : 0;
}

}  // namespace

bool View::ReplacedSize(const Node& element, SIZE* size) {
#ifdef HTMLVIEW_TEST_COPY
    if (s_failNextLayout) {
        s_failNextLayout = false;
        throw std::bad_alloc();
    }
#endif
    const std::wstring& tag = element.tag;
    if (tag == L"img") {
        // The width and height the markup gives win (one of them keeps the
        // image's proportions); a pending image takes them or a small
        // placeholder; a failed one is not a box (its alt text shows instead).
        const std::wstring* src = element.Attribute(L"src");
        if (!src || src->empty() || !m_images || !m_document) return false;
        ImageInfo info = m_images->Request(ResolveUrl(m_document->Url(), *src), m_userAgent);
        if (info.state == ImageInfo::State::Failed) return false;
        LONG width = PixelAttribute(element, L"width"), height = PixelAttribute(element, L"height");
        if (info.state == ImageInfo::State::Ready && info.size.cx > 0 && info.size.cy > 0) {
            if (!width && !height) {
                width = info.size.cx;
                height = info.size.cy;
            } else if (!height) {
                height = static_cast<LONG>(static_cast<long long>(width) * info.size.cy / info.size.cx);
            } else if (!width) {
                width = static_cast<LONG>(static_cast<long long>(height) * info.size.cx / info.size.cy);
            }
        }
        *size = SIZE{width ? width : 16, height ? height : 16};
        return true;
    }
    // Form fields: the size of their windows.
    return FieldSize(element, size);
}

void View::EnsureLayout() {
    if (!m_layoutStale || m_inLayout || !m_document || !m_inner) return;
    ScopedFlag inLayout(m_inLayout);
    // A layout that fails half-built is dropped: its items would point at
    // nodes a script may free before the next layout. It stays stale, so the
    // next paint or read builds it again.
    try {
        BuildLayout();
    } catch (...) {
        m_layout.Clear();
        throw;
    }
    m_layoutStale = false;
}

void View::BuildLayout() {
    CollectSheets(*m_document->Root(), m_document->Url(), m_fetchedSheets, m_sheets);
    RECT client;
    GetClientRect(m_inner, &client);
    // The width without a scroll bar, whether one shows now or not, so that
    // showing or hiding it leads to the same layout.
    const int barWidth = GetSystemMetrics(SM_CXVSCROLL);
    int fullWidth = client.right + ((GetWindowLongW(m_inner, GWL_STYLE) & WS_VSCROLL) ? barWidth : 0);
    std::vector<ComputedStyle> styles;  // the first layout's, read again by the second
    m_layout.Build(*m_document->Root(), m_sheets, fullWidth, *this, &styles);
    bool needsBar = m_scrollable && m_layout.ContentHeight() > client.bottom;
    if (needsBar) m_layout.Build(*m_document->Root(), m_sheets, std::max(fullWidth - barWidth, 1), *this, &styles);
    if (m_scrollable) {
        // A page that fits keeps the range the view starts with (0 to 1),
        // which the system reads as "no scroll bar needed"; the bar hides.
        SCROLLINFO info = {};
        info.cbSize = sizeof(info);
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        info.nMin = 0;
        info.nMax = needsBar ? m_layout.ContentHeight() - 1 : 1;
        info.nPage = static_cast<UINT>(std::max<LONG>(client.bottom, 2));
        m_scrollY = needsBar ? std::max(0, std::min(m_scrollY, m_layout.ContentHeight() - static_cast<int>(client.bottom))) : 0;
        info.nPos = m_scrollY;
        SetScrollInfo(m_inner, SB_VERT, &info, TRUE);
    } else {
        m_scrollY = 0;
    }
}

void View::ScrollTo(int y) {
    if (!m_scrollable || !m_inner) return;
    EnsureLayout();
    RECT client;
    GetClientRect(m_inner, &client);
    int limit = std::max(0, m_layout.ContentHeight() - static_cast<int>(client.bottom));
    y = std::max(0, std::min(y, limit));
    if (y == m_scrollY) return;
    m_scrollY = y;
    SetScrollPos(m_inner, SB_VERT, y, TRUE);
    InvalidateRect(m_inner, nullptr, FALSE);
}

void View::OnScroll(WPARAM wParam) {
    RECT client;
    GetClientRect(m_inner, &client);
    const int line = 16;
    const int page = std::max<int>(client.bottom - line, line);
    switch (LOWORD(wParam)) {
    case SB_LINEUP: ScrollTo(m_scrollY - line); break;
    case SB_LINEDOWN: ScrollTo(m_scrollY + line); break;
    case SB_PAGEUP: ScrollTo(m_scrollY - page); break;
    case SB_PAGEDOWN: ScrollTo(m_scrollY + page); break;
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

void View::OnWheel(WPARAM wParam) {
    m_wheelRest += GET_WHEEL_DELTA_WPARAM(wParam);
    int notches = m_wheelRest / WHEEL_DELTA;
    m_wheelRest -= notches * WHEEL_DELTA;
    if (notches) ScrollTo(m_scrollY - notches * 3 * 16);
}


LRESULT CALLBACK View::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Hold hold(FromWindow(window));
    // Out of memory while loading, laying out or for a query: the message did
    // nothing (FailedMessageAnswer).
    return WindowProcBoundary(window, message, [&] { return HandleMessage(window, message, wParam, lParam); });
}

LRESULT View::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    View* view = FromWindow(window);
    switch (message) {
    case WM_NCCREATE: {
        view = new (std::nothrow) View(window);
        if (!view) return FALSE;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
        break;
    }
    case WM_CREATE: {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
        if (!(create->style & HTMLVIEW_STYLE_NO_SCROLL)) style |= WS_VSCROLL;
        RECT client;
        GetClientRect(window, &client);
        view->m_images.reset(new ImageStore(window));
        view->m_inner = CreateWindowExW(0, kPageClass, L"", style, 0, 0, client.right, client.bottom, window, nullptr,
                                        g_module, nullptr);
        if (!view->m_inner) return -1;
#ifdef HTMLVIEW_TEST_COPY
        if (s_failNextCreate) {
            s_failNextCreate = false;
            throw std::bad_alloc();
        }
#endif
        view->m_input.reset(new Input(*view));
        view->m_scrollable = (style & WS_VSCROLL) != 0;
        if (view->m_scrollable) SetScrollRange(view->m_inner, SB_VERT, 0, 1, FALSE);
        return 0;
    }
    case WM_SIZE:
        if (view && view->m_inner) MoveWindow(view->m_inner, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case HTMLVIEW_MSG_ENABLE_SCRIPTING:
    case HTMLVIEW_MSG_ENABLE_SHRINK:
        return 0;
    case HTMLVIEW_MSG_GET_BROWSER:
    case HTMLVIEW_MSG_GET_DOCUMENT: {
        auto** out = reinterpret_cast<IDispatch**>(lParam);
        if (!out || !view) return FALSE;
        *out = nullptr;
        if (message == HTMLVIEW_MSG_GET_BROWSER && view->m_browser)
            *out = ComPtr<IDispatch>::Copy(view->m_browser->PrimaryDispatch()).Release();
        else if (message == HTMLVIEW_MSG_GET_DOCUMENT && view->m_document)
            *out = ComPtr<IDispatch>::Copy(view->m_document->PrimaryDispatch()).Release();
        return *out ? TRUE : FALSE;
    }
    case kLoadMessage:
        if (view) view->RunLoad(static_cast<unsigned>(wParam));
        return 0;
    case kFetchedMessage:
        if (view) view->FinishLoad(static_cast<unsigned>(wParam));
        return 0;
    case kLayoutMessage:
        if (view) {
            view->m_layoutPosted = false;
            view->EnsureLayout();
        }
        return 0;
    case kImageMessage:
        if (view && view->m_images && view->m_images->TakeArrivals()) view->PageChanged();
        return 0;
    case WM_TIMER:
        if (view) view->OnTimer(wParam);
        return 0;
    case WM_MOUSEWHEEL:
        if (view && view->m_inner) {
            view->OnWheel(wParam);
            return 0;
        }
        break;
    case WM_DESTROY:
        if (view) view->Destroy();
        break;
    case WM_NCDESTROY:
        if (view) {
            view->Destroy();
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            // This message's own Hold (WindowProc) deletes it, or the
            // outermost message of the view still under way.
            view->m_windowGone = true;
        }
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK View::InnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Hold hold(FromWindow(GetParent(window)));
    return WindowProcBoundary(window, message, [&] { return HandleInnerMessage(window, message, wParam, lParam); });
}

LRESULT View::HandleInnerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (View* view = FromWindow(GetParent(window))) {
        LRESULT answer = 0;
        if (view->m_input && view->m_input->HandleMessage(window, message, wParam, lParam, &answer)) return answer;
    }
    switch (message) {
    case WM_ERASEBKGND: {
        HWND viewWindow = GetParent(window);
        bool dialogLook = (GetWindowLongW(viewWindow, GWL_STYLE) & HTMLVIEW_STYLE_DIALOG) != 0;
        RECT area;
        GetClientRect(window, &area);
        FillRect(reinterpret_cast<HDC>(wParam), &area, GetSysColorBrush(dialogLook ? COLOR_3DFACE : COLOR_WINDOW));
        return TRUE;
    }
    case WM_PAINT: {
        View* view = FromWindow(GetParent(window));
        if (view) {
            view->Paint(window);
            return 0;
        }
        break;
    }
    case WM_SIZE: {
        View* view = FromWindow(GetParent(window));
        if (view) view->PageChanged();
        break;
    }
    case WM_PRINTCLIENT: {
        // A copy of the page for whoever asks (a snapshot of the window).
        View* view = FromWindow(GetParent(window));
        if (view && wParam) {
            view->EnsureLayout();
            RECT client;
            GetClientRect(window, &client);
            view->PaintPage(reinterpret_cast<HDC>(wParam), client);
            return 0;
        }
        break;
    }
    case WM_VSCROLL: {
        View* view = FromWindow(GetParent(window));
        if (view) {
            view->OnScroll(wParam);
            return 0;
        }
        break;
    }
    case WM_MOUSEWHEEL: {
        View* view = FromWindow(GetParent(window));
        if (view) {
            view->OnWheel(wParam);
            return 0;
        }
        break;
    }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace htmlview
