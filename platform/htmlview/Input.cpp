// A person's input on the page: the element under the point, the events a
// tap or a key raises, the default actions (links, submit and reset
// buttons), the context menu's notification and the focus order.
//
// Trap: every event raised here may navigate, change the page or destroy the
// view. The view's object outlives the message (its window procedure holds
// it), but its document may be another or none: a default action follows an
// event only while the document it was raised on is still the view's.
#include "Input.h"
#include "Address.h"
#include "DocumentObject.h"
#include "ElementObject.h"
#include "Events.h"
#include "FormControls.h"
#include "FormSubmission.h"
#include "HtmlViewControl.h"
#include "ScriptHost.h"
#include "ViewWindow.h"

#include <windowsx.h>

#include <unordered_set>

namespace htmlview {

namespace {

// Runs `raise(document)`, which answers whether the event's default action
// may follow, with `document` (the view's current one) held across it. True
// when the default action may follow: `raise` said so and the document is
// still the view's.
template <class Raise>
bool RaiseOnViewDocument(View& view, DocumentObject* document, Raise&& raise) {
    const ComPtr<DocumentObject> hold = ComPtr<DocumentObject>::Copy(document);
    const bool proceed = raise(*document);
    return proceed && view.Document() == document;
}

}  // namespace

// ---------------------------------------------------------------------------
// Geometry

std::shared_ptr<Node> ElementAtClient(View& view, POINT client) {
    PageLayout* layout = view.Layout();
    Node* node = layout ? layout->ElementAt(POINT{client.x, client.y + view.ScrollY()}) : nullptr;
    return node ? node->shared_from_this() : nullptr;
}

bool ClientBoundsOf(View& view, const Node& element, RECT* client) {
    PageLayout* layout = view.Layout();
    if (!layout || !layout->BoundsOf(&element, client)) return false;
    OffsetRect(client, 0, -view.ScrollY());
    return true;
}

// ---------------------------------------------------------------------------
// The focus order

LRESULT PageDialogCode(const MSG* message) {
    LRESULT code = DLGC_WANTTAB | DLGC_WANTARROWS | DLGC_WANTCHARS;
    if (message && message->message == WM_KEYDOWN && message->wParam == VK_RETURN) code |= DLGC_WANTMESSAGE;
    return code;
}

std::vector<std::shared_ptr<Node>> FocusOrder(const std::shared_ptr<Node>& root) {
    std::vector<std::shared_ptr<Node>> all, order;
    CollectElements(root, all);
    for (const auto& n : all) {
        if (n->tag == L"a" && n->Attribute(L"href")) {
            order.push_back(n);
            continue;
        }
        FieldKind kind = FieldKindOf(*n);
        if (kind != FieldKind::None && kind != FieldKind::Hidden && !n->Attribute(L"disabled")) order.push_back(n);
    }
    return order;
}

// ---------------------------------------------------------------------------
// Input

Input::Input(View& view) : m_view(view), m_forms(new FormControls(view, *this)) {
    // The page is painted around its fields, never over them.
    if (HWND inner = m_view.Inner())
        SetWindowLongW(inner, GWL_STYLE, GetWindowLongW(inner, GWL_STYLE) | WS_CLIPCHILDREN);
}

Input::~Input() = default;

bool Input::HandleMessage(HWND inner, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    switch (message) {
    case WM_PAINT:
        // The fields follow the layout before the page shows it.
        m_forms->Sync();
        return false;
    case WM_DESTROY:
        m_forms->DestroyAll();
        return false;
    case WM_COMMAND:
        if (!m_forms->HandleCommand(wParam, lParam)) return false;
        *result = 0;
        return true;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
        *result = 0;
        if (message == WM_LBUTTONUP && m_handedTo) {
            const HWND field = m_handedTo;
            m_handedTo = nullptr;
            if (IsWindow(field) && IsChild(inner, field)) {
                POINT at = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                MapWindowPoints(inner, field, &at, 1);
                SendMessageW(field, message, wParam, MAKELPARAM(at.x, at.y));
                return true;
            }
        }
        if (message != WM_MOUSEMOVE && message != WM_LBUTTONUP) {
            m_handedTo = nullptr;
            if (HandToField(message, wParam, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) return true;
        }
        MouseEvent(message, wParam, lParam);
        return true;
    case WM_RBUTTONDOWN: {
        POINT client = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ContextMenu(client);
        *result = 0;
        return true;
    }
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
        *result = 0;  // the menu was asked for when the button went down
        return true;
    case WM_GETDLGCODE:
        *result = PageDialogCode(reinterpret_cast<const MSG*>(lParam));
        return true;
    case WM_KEYDOWN:
        if (wParam == VK_TAB) {
            MoveFocus(GetKeyState(VK_SHIFT) >= 0);
        } else if (wParam == VK_RETURN) {
            ActivateFocused();
        } else {
            return false;
        }
        *result = 0;
        return true;
    case WM_CHAR:
        if (wParam != L'\t' && wParam != L'\r') return false;
        *result = 0;
        return true;
    default:
        (void)inner;
        return false;
    }
}

std::shared_ptr<Node> Input::ElementAt(POINT client) const { return ElementAtClient(m_view, client); }

bool Input::HandToField(UINT message, WPARAM wParam, POINT client) {
    std::shared_ptr<Node> field;
    for (auto n = ElementAt(client); n && n->IsElement(); n = n->Parent()) {
        if (FieldKindOf(*n) != FieldKind::None) {
            field = n;
            break;
        }
    }
    // A disabled field takes no input: the page has the tap, as it would
    // were the field's window there (the system passes a disabled child's
    // taps to its parent).
    if (!field || field->Attribute(L"disabled")) return false;
    const HWND window = m_forms->WindowOf(*field);
    if (!window) return false;
    POINT at = client;
    MapWindowPoints(m_view.Inner(), window, &at, 1);
    m_handedTo = window;
    SendMessageW(window, message, wParam, MAKELPARAM(at.x, at.y));
    return true;
}

void Input::MouseEvent(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND inner = m_view.Inner();
    POINT client = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    if (message == WM_LBUTTONDOWN) {
        SetFocus(inner);
        SetCapture(inner);
    } else if (message == WM_LBUTTONUP && GetCapture() == inner) {
        ReleaseCapture();
    }
    std::shared_ptr<Node> node = ElementAt(client);
    DocumentObject* document = m_view.Document();
    if (!document) return;
    EventRecord record;
    record.source = node;
    record.client = client;
    record.screen = client;
    ClientToScreen(inner, &record.screen);
    switch (message) {
    case WM_LBUTTONDOWN:
        record.type = L"mousedown";
        record.dispid = kEventMouseDown;
        record.button = 1;
        m_pressed = node;
        break;
    case WM_LBUTTONUP:
        record.type = L"mouseup";
        record.dispid = kEventMouseUp;
        record.button = 1;
        break;
    case WM_LBUTTONDBLCLK:
        record.type = L"dblclick";
        record.dispid = kEventDoubleClick;
        m_pressed.reset();
        break;
    default:
        record.type = L"mousemove";
        record.dispid = kEventMouseMove;
        record.button = (wParam & MK_LBUTTON ? 1 : 0) | (wParam & MK_RBUTTON ? 2 : 0) | (wParam & MK_MBUTTON ? 4 : 0);
        break;
    }
    if (!node) return;
    // What the handlers make of a mouse event does not stop the click.
    const bool sameDocument = RaiseOnViewDocument(m_view, document, [&](DocumentObject& raisedOn) {
        RaiseEvent(&raisedOn, record);
        return true;
    });
    if (message != WM_LBUTTONUP || !sameDocument) return;
    // A click goes to the innermost element that holds both where the
    // button went down and where it came up.
    std::shared_ptr<Node> pressed = m_pressed.lock();
    m_pressed.reset();
    if (!pressed) return;
    // The pressed element's ancestors once, then the released one's looked
    // up among them: a walk of each, not of one per step of the other.
    std::unordered_set<const Node*> pressedChain;
    for (auto p = pressed; p; p = p->Parent()) pressedChain.insert(p.get());
    for (auto target = node; target && target->IsElement(); target = target->Parent()) {
        if (pressedChain.count(target.get())) {
            Click(target, client);
            return;
        }
    }
}

void Input::Click(const std::shared_ptr<Node>& node, POINT client) {
    DocumentObject* document = m_view.Document();
    if (!document || !node) return;
    EventRecord record;
    record.type = L"click";
    record.dispid = kEventClick;
    record.source = node;
    record.client = client;
    record.screen = client;
    ClientToScreen(m_view.Inner(), &record.screen);
    const bool proceed =
        RaiseOnViewDocument(m_view, document, [&](DocumentObject& raisedOn) { return RaiseEvent(&raisedOn, record); });
    if (proceed) Activate(node);
}

bool Input::Activate(const std::shared_ptr<Node>& node) {
    DocumentObject* document = m_view.Document();
    if (!document) return false;
    for (auto n = node; n && n->IsElement(); n = n->Parent()) {
        if (n->tag == L"a") {
            const std::wstring* href = n->Attribute(L"href");
            if (!href) continue;
            std::wstring target = *href;
            while (!target.empty() && iswspace(target.front())) target.erase(0, 1);
            while (!target.empty() && iswspace(target.back())) target.pop_back();
            if (StartsWithNoCase(target, L"javascript:")) {
                if (ScriptHost* scripts = document->Scripts()) scripts->Run(UnescapePercent(target.substr(11)));
                return true;
            }
            // An address within the page itself loads nothing.
            if (target.empty() || target[0] == L'#') return true;
            const std::wstring address = ResolveUrl(document->Url(), target);
            if (PageMayReach(document->Url(), address)) m_view.Navigate(address, nullptr);
            return true;
        }
        switch (FieldKindOf(*n)) {
        case FieldKind::Submit:
            return Submit(n);
        case FieldKind::Reset:
            if (auto form = FormOf(n)) m_forms->Reset(form);
            return true;
        default:
            break;
        }
    }
    return false;
}

bool Input::Submit(const std::shared_ptr<Node>& field) {
    DocumentObject* document = m_view.Document();
    std::shared_ptr<Node> form = FormOf(field);
    if (!document || !form) return false;
    // The form's own onsubmit may refuse.
    ComPtr<IDispatch> formObject;
    if (SUCCEEDED(document->ElementFor(form, formObject.Receive())) && formObject) {
        const bool proceed = RaiseOnViewDocument(m_view, document, [&](DocumentObject& raisedOn) {
            return RunPageHandler(&raisedOn, *form->object, formObject.Get(), form.get(), L"submit");
        });
        formObject.Reset();
        if (!proceed) return true;
    }
    const Node* submitter = FieldKindOf(*field) == FieldKind::Submit ? field.get() : nullptr;
    FormSubmission submission;
    if (!BuildFormSubmission(*m_forms, document->Url(), form, submitter, &submission)) return true;
    m_view.Navigate(submission.address, nullptr, submission.post ? &submission.body : nullptr);
    return true;
}

void Input::ContextMenu(POINT client) {
    UINT hit = kHitDefault;
    for (auto n = ElementAt(client); n && n->IsElement(); n = n->Parent()) {
        if (n->tag == L"a" && n->Attribute(L"href")) { hit = kHitAnchor; break; }
        if (n->tag == L"img") { hit = kHitImage; break; }
        if (FieldKindOf(*n) != FieldKind::None) { hit = kHitControl; break; }
    }
    HWND view = m_view.Window();
    HtmlViewContextMenu record = {};
    record.hdr.hwndFrom = view;
    record.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(view));
    record.hdr.code = HTMLVIEW_NOTIFY_CONTEXT_MENU;
    record.point = client;
    ClientToScreen(m_view.Inner(), &record.point);
    record.hitKind = hit;
    if (HWND parent = GetParent(view))
        SendMessageW(parent, WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
}

void Input::Focus(const std::shared_ptr<Node>& node) {
    // The focus ring of the link that had the focus goes, and the new one's
    // comes, with the next paint.
    if (HWND inner = m_view.Inner()) InvalidateRect(inner, nullptr, FALSE);
    HWND window = node ? m_forms->WindowOf(*node) : nullptr;
    if (window) {
        m_focused.reset();
        SetFocus(window);
        return;
    }
    m_focused = node;
    SetFocus(m_view.Inner());
}

void Input::MoveFocus(bool forward) {
    DocumentObject* document = m_view.Document();
    if (!document) return;
    std::vector<std::shared_ptr<Node>> order = FocusOrder(document->Root());
    if (order.empty()) return;
    std::shared_ptr<Node> current = m_forms->ElementOf(GetFocus());
    if (!current) current = m_focused.lock();
    size_t at = order.size();
    for (size_t k = 0; k < order.size(); ++k)
        if (order[k] == current) at = k;
    size_t next;
    if (at == order.size()) next = forward ? 0 : order.size() - 1;
    else next = forward ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
    Focus(order[next]);
}

void Input::ActivateFocused() {
    std::shared_ptr<Node> node = m_focused.lock();
    if (!node) return;
    RECT box = {};
    POINT point = {};
    if (ClientBoundsOf(m_view, *node, &box)) point = {(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    Click(node, point);
}

}  // namespace htmlview
