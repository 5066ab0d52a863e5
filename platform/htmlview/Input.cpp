// A person's input on the page: hit test, event object, bubbling, default
// actions, tap-and-hold and the focus order.
#include "Input.h"
#include "Address.h"
#include "DocumentObject.h"
#include "ElementObject.h"
#include "FormControls.h"
#include "FormEncode.h"
#include "HtmlViewControl.h"
#include "ScriptHost.h"
#include "ViewWindow.h"
#include "WindowObject.h"

#include <windowsx.h>

#include <unordered_set>

namespace htmlview {

// ---------------------------------------------------------------------------
// The event object

namespace {

enum EventMember : DISPID {
    kEvType = 1, kEvSrcElement, kEvClientX, kEvClientY, kEvScreenX, kEvScreenY, kEvX, kEvY, kEvButton,
    kEvReturnValue, kEvCancelBubble,
};
const MemberInfo kEventMembers[] = {
    {L"type", kEvType}, {L"srcElement", kEvSrcElement}, {L"clientX", kEvClientX}, {L"clientY", kEvClientY},
    {L"screenX", kEvScreenX}, {L"screenY", kEvScreenY}, {L"x", kEvX}, {L"y", kEvY}, {L"button", kEvButton},
    {L"returnValue", kEvReturnValue}, {L"cancelBubble", kEvCancelBubble}, {nullptr, 0},
};

HRESULT ReturnLong(LONG value, VARIANT* result) {
    if (result) { result->vt = VT_I4; result->lVal = value; }
    return S_OK;
}

HRESULT PutBool(DISPPARAMS* params, bool& target) {
    VARIANT* value = PutValue(params);
    if (!value) return DISP_E_PARAMNOTFOUND;
    VARIANT converted;
    VariantInit(&converted);
    HRESULT hr = VariantChangeType(&converted, value, 0, VT_BOOL);
    if (FAILED(hr)) return hr;
    target = converted.boolVal != VARIANT_FALSE;
    return S_OK;
}

}  // namespace

EventObject::EventObject(DocumentObject* document, const EventRecord& record)
    : m_document(document), m_record(record) {
    m_document->AddRef();
    m_document->Register(this);
}

EventObject::~EventObject() {
    m_document->Unregister(this);
    m_document->Release();
}

HRESULT EventObject::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IDispatchEx) *out = static_cast<IDispatchEx*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

const MemberInfo* EventObject::Members() const { return kEventMembers; }

HRESULT EventObject::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (put && id != kEvReturnValue && id != kEvCancelBubble) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
    case kEvType:
        return ReturnStringVariant(m_record.type, result);
    case kEvSrcElement: {
        if (!m_record.source || !m_record.source->IsElement()) {
            if (result) { result->vt = VT_DISPATCH; result->pdispVal = nullptr; }
            return S_OK;
        }
        IDispatch* element = nullptr;
        HRESULT hr = m_document->ElementFor(m_record.source, &element);
        if (FAILED(hr)) return hr;
        return ReturnDispatchVariant(element, result);
    }
    case kEvClientX:
    case kEvX:
        return ReturnLong(m_record.client.x, result);
    case kEvClientY:
    case kEvY:
        return ReturnLong(m_record.client.y, result);
    case kEvScreenX:
        return ReturnLong(m_record.screen.x, result);
    case kEvScreenY:
        return ReturnLong(m_record.screen.y, result);
    case kEvButton:
        return ReturnLong(m_record.button, result);
    case kEvReturnValue:
        if (put) return PutBool(params, m_record.returnValue);
        if (result) { result->vt = VT_BOOL; result->boolVal = m_record.returnValue ? VARIANT_TRUE : VARIANT_FALSE; }
        return S_OK;
    case kEvCancelBubble:
        if (put) return PutBool(params, m_record.cancelBubble);
        if (result) { result->vt = VT_BOOL; result->boolVal = m_record.cancelBubble ? VARIANT_TRUE : VARIANT_FALSE; }
        return S_OK;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// ---------------------------------------------------------------------------
// Raising an event

namespace {

// A handler of the page for `type` on `object`: a function the page stored
// as on<type>, or the element's on<type> attribute compiled as a function.
// Runs it with the object as `this`; false when it returned false.
bool RunPageHandler(DocumentObject* document, Scriptable& object, IDispatch* self, const Node* node,
                    const std::wstring& type) {
    ScriptHost* scripts = document->Scripts();
    WindowObject* window = document->Window();
    if (!scripts || !window) return true;
    const std::wstring name = L"on" + type;
    VARIANT function;
    VariantInit(&function);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    BSTR member = SysAllocString(name.c_str());
    DISPID id = DISPID_UNKNOWN;
    if (member && SUCCEEDED(object.Dispatch()->GetDispID(member, fdexNameCaseSensitive, &id)) && id >= kExpandoBase)
        object.Dispatch()->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &function, nullptr, nullptr);
    SysFreeString(member);
    const std::wstring* code = node ? node->Attribute(name) : nullptr;
    if (function.vt != VT_DISPATCH && code) {
        // The attribute's text becomes the body of a function, as the page's own
        // `new Function(text)` would make it.
        BSTR constructor = SysAllocString(L"Function");
        VARIANT source;
        VariantInit(&source);
        source.vt = VT_BSTR;
        source.bstrVal = SysAllocStringLen(code->c_str(), static_cast<UINT>(code->size()));
        DISPPARAMS args = {&source, nullptr, 1, 0};
        if (constructor && source.bstrVal &&
            SUCCEEDED(window->Dispatch()->GetDispID(constructor, fdexNameCaseSensitive, &id)))
            window->Dispatch()->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_CONSTRUCT, &args, &function, nullptr,
                                         nullptr);
        VariantClear(&source);
        SysFreeString(constructor);
    }
    bool proceed = true;
    if (function.vt == VT_DISPATCH && function.pdispVal) {
        ScriptHost::Call call(*scripts);
        VARIANT thisArg;
        thisArg.vt = VT_DISPATCH;
        thisArg.pdispVal = self;
        DISPID thisId = DISPID_THIS;
        DISPPARAMS params = {&thisArg, &thisId, 1, 1};
        VARIANT result;
        VariantInit(&result);
        IDispatchEx* functionEx = nullptr;
        if (SUCCEEDED(function.pdispVal->QueryInterface(IID_IDispatchEx, reinterpret_cast<void**>(&functionEx)))) {
            functionEx->InvokeEx(DISPID_VALUE, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr,
                                 nullptr);
            functionEx->Release();
        } else {
            function.pdispVal->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                                      nullptr, nullptr);
        }
        if (result.vt == VT_BOOL && result.boolVal == VARIANT_FALSE) proceed = false;
        VariantClear(&result);
    }
    VariantClear(&function);
    return proceed;
}

}  // namespace

bool RaiseEvent(DocumentObject* document, EventRecord& record) {
    if (!document || !record.source || !document->OwnerView()) return true;
    document->AddRef();
    auto* event = new EventObject(document, record);
    WindowObject* window = document->Window();
    if (window) window->AddRef();
    // Events nest (a handler that clicks): the outer event is current again afterwards.
    if (window) event->AddRef();  // the window's reference while the event is current
    EventObject* outer = window ? window->ReplaceCurrentEvent(event) : nullptr;
    bool cancelled = false;
    for (auto node = record.source; node && node->IsElement(); node = node->Parent()) {
        if (event->Record().cancelBubble || !document->OwnerView()) break;
        // Nodes nobody holds and that carry no handler have nobody to tell.
        if (!node->object && !node->Attribute(L"on" + record.type)) continue;
        IDispatch* object = nullptr;
        if (FAILED(document->ElementFor(node, &object)) || !object) continue;
        ElementObject* element = node->object;
        bool sinkCancelled = false;
        element->FireEvent(record.dispid, &sinkCancelled);
        if (sinkCancelled) cancelled = true;
        if (document->OwnerView() && !RunPageHandler(document, *element, object, node.get(), record.type))
            cancelled = true;
        object->Release();
    }
    if (!event->Record().cancelBubble && document->OwnerView()) {
        bool sinkCancelled = false;
        document->FireEvent(record.dispid, &sinkCancelled);
        if (sinkCancelled) cancelled = true;
    }
    if (!event->Record().returnValue) cancelled = true;
    record.returnValue = event->Record().returnValue;
    record.cancelBubble = event->Record().cancelBubble;
    if (window) {
        EventObject* mine = window->ReplaceCurrentEvent(outer);
        if (mine) mine->Release();
        window->Release();
    }
    event->Release();
    document->Release();
    return !cancelled;
}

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
        MouseEvent(message, wParam, lParam);
        *result = 0;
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
    document->AddRef();
    RaiseEvent(document, record);
    const bool sameDocument = m_view.Document() == document;
    document->Release();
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
    document->AddRef();
    const bool proceed = RaiseEvent(document, record);
    const bool sameDocument = m_view.Document() == document;
    document->Release();
    if (proceed && sameDocument) Activate(node);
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
    IDispatch* formObject = nullptr;
    if (SUCCEEDED(document->ElementFor(form, &formObject)) && formObject) {
        document->AddRef();
        bool proceed = RunPageHandler(document, *form->object, formObject, form.get(), L"submit");
        formObject->Release();
        const bool sameDocument = m_view.Document() == document;
        document->Release();
        if (!proceed || !sameDocument) return true;
    }
    const Node* submitter = FieldKindOf(*field) == FieldKind::Submit ? field.get() : nullptr;
    const std::string encoded = FormEncodeEntries(m_forms->Entries(form, submitter));
    // The action as a browser reads it: resolved against the document itself
    // (an empty, "?query" or "#part" one included), and only where the page
    // may go. The method is read without regard to case or blanks around it.
    const std::wstring* actionText = form->Attribute(L"action");
    std::wstring action = ResolveUrl(document->Url(), actionText ? *actionText : std::wstring());
    if (!PageMayReach(document->Url(), action)) return true;
    const std::wstring* methodText = form->Attribute(L"method");
    std::wstring method = methodText ? *methodText : std::wstring();
    while (!method.empty() && iswspace(method.back())) method.pop_back();
    const size_t start = std::min(method.size(), method.find_first_not_of(L" \t\n\r\f"));
    if (EqualsNoCase(method.substr(start), L"post")) {
        m_view.Navigate(action, nullptr, &encoded);
        return true;
    }
    size_t cut = action.find_first_of(L"?#");
    if (cut != std::wstring::npos) action.resize(cut);
    m_view.Navigate(action + L"?" + std::wstring(encoded.begin(), encoded.end()), nullptr);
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
