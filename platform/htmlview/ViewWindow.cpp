// The view window: its state, its size and its window procedures.
#include "ViewWindow.h"
#include "BrowserObject.h"
#include "DocumentObject.h"
#include "FormControls.h"
#include "Input.h"
#include "ViewEntry.h"

namespace htmlview {

View::View(HWND window) : m_window(window), m_alive(std::make_shared<bool>(true)) {
    m_browser = new BrowserObject(this);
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
    if (m_document) {
        DocumentObject* document = m_document;
        m_document = nullptr;
        document->Close();
        document->Release();
    }
    if (m_browser) {
        BrowserObject* browser = m_browser;
        m_browser = nullptr;
        browser->Detach();
        browser->Release();
    }
}

void View::PageChanged() {
    m_layoutStale = true;
    if (m_inner) InvalidateRect(m_inner, nullptr, FALSE);
}

PageLayout* View::Layout() {
    if (!m_document) return nullptr;
    EnsureLayout();
    return &m_layout;
}

bool View::ReplacedSize(const Node& element, SIZE* size) {
    if (FieldSize(element, size)) return true;
    return false;
}

void View::EnsureLayout() {
    if (!m_layoutStale) return;
    m_layoutStale = false;
}

void View::ScrollTo(int) {}

void View::OnScroll(WPARAM) {}

LRESULT CALLBACK View::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return HandleMessage(window, message, wParam, lParam);
    } catch (...) {
        // Out of memory while loading or painting: the message is dropped.
        return 0;
    }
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
        view->m_inner = CreateWindowExW(0, kPageClass, L"", style, 0, 0, client.right, client.bottom, window, nullptr,
                                        g_module, nullptr);
        if (!view->m_inner) return -1;
        view->m_input.reset(new Input(*view));
        if (style & WS_VSCROLL) SetScrollRange(view->m_inner, SB_VERT, 0, 1, FALSE);
        return 0;
    }
    case WM_SIZE:
        if (view && view->m_inner) MoveWindow(view->m_inner, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case HTMLVIEW_MSG_SETUP_A:
    case HTMLVIEW_MSG_SETUP_B:
        return 0;
    case HTMLVIEW_MSG_GET_BROWSER:
    case HTMLVIEW_MSG_GET_DOCUMENT: {
        auto** out = reinterpret_cast<IDispatch**>(lParam);
        if (!out || !view) return FALSE;
        *out = nullptr;
        if (message == HTMLVIEW_MSG_GET_BROWSER && view->m_browser) {
            view->m_browser->AddRef();
            *out = view->m_browser->PrimaryDispatch();
        } else if (message == HTMLVIEW_MSG_GET_DOCUMENT && view->m_document) {
            view->m_document->AddRef();
            *out = view->m_document->PrimaryDispatch();
        }
        return *out ? TRUE : FALSE;
    }
    case kLoadMessage:
        if (view) view->RunLoad(static_cast<unsigned>(wParam));
        return 0;
    case kFetchedMessage:
        if (view) view->FinishLoad(static_cast<unsigned>(wParam));
        return 0;
    case WM_TIMER:
        if (view) view->OnTimer(wParam);
        return 0;
    case WM_DESTROY:
        if (view) view->Destroy();
        break;
    case WM_NCDESTROY:
        if (view) {
            view->Destroy();
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            delete view;
        }
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK View::InnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return HandleInnerMessage(window, message, wParam, lParam);
    } catch (...) {
        return 0;
    }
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
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace htmlview
