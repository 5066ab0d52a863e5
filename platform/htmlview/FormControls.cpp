// The page's form fields as child windows of the inner window.
#include "FormControls.h"
#include "FieldLook.h"
#include "DocumentObject.h"
#include "base/Boundary.h"
#include "Input.h"
#include "ScopedFlag.h"
#include "ViewWindow.h"
#include "base/Owners.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdint>

namespace htmlview {

namespace {

const wchar_t kFieldProcProperty[] = L"HtmlViewFieldProc";

std::wstring OptionValue(const Node& option) {
    const std::wstring* value = option.Attribute(L"value");
    return value ? *value : option.InnerText();
}

// The text an edit window shows for a page's text: its line ends as the
// window wants them.
std::wstring ToWindowLines(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) out += L'\r';
        out += text[i];
    }
    return out;
}

std::wstring WindowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    length = GetWindowTextW(window, &text[0], length + 1);
    text.resize(static_cast<size_t>(length > 0 ? length : 0));
    return text;
}

// A text field's window's text as the page reads it (a text area's line
// ends as the page writes them), and a box's check.
std::wstring FieldWindowText(HWND window, FieldKind kind) {
    std::wstring text = WindowText(window);
    if (kind == FieldKind::TextArea) text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
    return text;
}
bool WindowChecked(HWND window) { return SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The text the markup gives a text field or a text area.
std::wstring MarkupText(FieldKind kind, const Node& element) {
    return kind == FieldKind::TextArea ? element.InnerText() : AttributeOr(element, L"value", L"");
}

LONG NumberAttribute(const Node& element, const wchar_t* name, LONG fallback, LONG most) {
    const std::wstring* text = element.Attribute(name);
    LONG value = text ? static_cast<LONG>(wcstol(text->c_str(), nullptr, 10)) : 0;
    return value > 0 ? std::min(value, most) : fallback;
}

// One message to a field's window, with the field's own procedure that ours
// replaced.
struct FieldMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    WNDPROC previous;

    // The field's own answer.
    LRESULT Default() const { return previous ? CallWindowProcW(previous, window, message, wParam, lParam) : 0; }
};

// Tab and Enter belong to the page, not to the dialog around it: Tab moves
// the page's focus, Enter in a one-line field submits its form (text fields)
// or clicks the field (buttons and boxes). True when the message was the
// page's, with the field's answer in *answer.
bool RouteKey(Input& input, const FieldMessage& m, LRESULT* answer) {
    if (m.message == WM_GETDLGCODE) {
        *answer = m.Default() | PageDialogCode(reinterpret_cast<const MSG*>(m.lParam));
        return true;
    }
    if (m.message != WM_KEYDOWN && m.message != WM_CHAR) return false;
    const bool multiline = (GetWindowLongW(m.window, GWL_STYLE) & ES_MULTILINE) != 0;
    *answer = 0;
    if (m.message == WM_KEYDOWN && m.wParam == VK_TAB) {
        input.MoveFocus(GetKeyState(VK_SHIFT) >= 0);
        return true;
    }
    if (m.message == WM_KEYDOWN && m.wParam == VK_RETURN && !multiline) {
        std::shared_ptr<Node> element = input.Forms().ElementOf(m.window);
        if (element) {
            FieldKind kind = FieldKindOf(*element);
            if (kind == FieldKind::Text || kind == FieldKind::Password) input.Submit(element);
            else if (kind != FieldKind::Select) SendMessageW(m.window, BM_CLICK, 0, 0);
        }
        return true;
    }
    // The characters of the keys above would only beep.
    return m.message == WM_CHAR && (m.wParam == L'\t' || (m.wParam == L'\r' && !multiline));
}

// A tap into a text field or a list is the element's click too, once the
// field has taken the tap (buttons report theirs through WM_COMMAND: see
// HandleCommand). True when it was such a tap, with the field's answer in
// *answer.
bool ClickOnTap(Input& input, const FieldMessage& m, LRESULT* answer) {
    if (m.message != WM_LBUTTONUP) return false;
    std::shared_ptr<Node> element = input.Forms().ElementOf(m.window);
    FieldKind kind = element ? FieldKindOf(*element) : FieldKind::None;
    if (kind != FieldKind::Text && kind != FieldKind::Password && kind != FieldKind::TextArea &&
        kind != FieldKind::Select)
        return false;
    *answer = m.Default();
    POINT point = {GET_X_LPARAM(m.lParam), GET_Y_LPARAM(m.lParam)};
    MapWindowPoints(m.window, GetParent(m.window), &point, 1);
    input.Click(element, point);
    return true;
}

}  // namespace

class FieldMeasure::Screen {
public:
    Screen() : m_dc(nullptr), m_font(m_dc.Get()) {
        if (m_dc) m_font.Select(GetStockObject(DEFAULT_GUI_FONT));
    }
    HDC Get() const { return m_dc.Get(); }

private:
    UniqueWindowDC m_dc;
    ScopedSelectObject m_font;  // ends before the DC goes back
};

FieldMeasure::FieldMeasure() = default;
FieldMeasure::~FieldMeasure() = default;

SIZE FieldMeasure::Extent(const std::wstring& text) {
    if (!m_screen) m_screen = std::make_unique<Screen>();
    SIZE size = {static_cast<LONG>(text.size()) * 6, 13};
    if (m_screen->Get()) GetTextExtentPoint32W(m_screen->Get(), text.c_str(), static_cast<int>(text.size()), &size);
    return size;
}

bool FieldSize(const Node& element, SIZE* size, FieldMeasure& measure) {
    if (!size) return false;
    const FieldKind kind = FieldKindOf(element);
    // The layout asks this of every element: measuring takes a screen DC,
    // a round trip to the display, so only fields measure.
    if (kind == FieldKind::None || kind == FieldKind::Hidden) return false;
    const LONG line = measure.Extent(L"Xg").cy;
    switch (kind) {
    case FieldKind::Text:
    case FieldKind::Password:
        *size = {NumberAttribute(element, L"size", 20, 200) * 6 + 8, line + 8};
        return true;
    case FieldKind::TextArea:
        *size = {NumberAttribute(element, L"cols", 20, 200) * 6 + 24, NumberAttribute(element, L"rows", 2, 100) * line + 8};
        return true;
    case FieldKind::CheckBox:
    case FieldKind::Radio:
        *size = {line + 4, line + 4};
        return true;
    case FieldKind::Select: {
        LONG widest = 0;
        std::vector<std::shared_ptr<Node>> options;
        CollectOptions(const_cast<Node&>(element).shared_from_this(), options);
        for (const auto& o : options) widest = std::max(widest, measure.Extent(o->InnerText()).cx);
        *size = {widest + 32, line + 10};
        return true;
    }
    case FieldKind::Submit:
    case FieldKind::Reset:
    case FieldKind::Button:
        *size = {measure.Extent(ButtonCaption(element, kind)).cx + 16, line + 10};
        return true;
    default:
        return false;
    }
}

std::shared_ptr<Node> FormOf(const std::shared_ptr<Node>& element) {
    for (auto n = element ? element->Parent() : nullptr; n; n = n->Parent())
        if (n->IsElement() && n->tag == L"form") return n;
    return nullptr;
}

FormControls::FormControls(View& view, Input& input) : m_view(view), m_input(input) {}

FormControls::~FormControls() { DestroyAll(); }

void FormControls::DestroyAll() {
    std::vector<Field> fields;
    fields.swap(m_fields);
    m_index.clear();
    for (auto& f : fields) Destroy(f);
    m_windows = 0;
    m_document = nullptr;
    m_synced = false;
}

void FormControls::Destroy(Field& field) {
    if (!field.window) return;
    const HWND window = field.window;
    field.window = nullptr;
    --m_windows;
    if (!IsWindow(window)) return;
    // A shown window's destruction hides it first, and the system then
    // erases what it uncovers at once, the inner window's frame and every
    // field beside it included: milliseconds a window under Wine, for pixels
    // the page's next paint covers. So its own flag is cleared first (no
    // window step, no erase) and what it covered is left to that paint. The
    // window with the focus goes the usual way: its hiding hands the focus to
    // the inner window.
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    RECT covered = {};
    if ((style & WS_VISIBLE) && GetFocus() != window && GetWindowRect(window, &covered)) {
        MapWindowPoints(nullptr, m_view.Inner(), reinterpret_cast<POINT*>(&covered), 2);
        SetWindowLongW(window, GWL_STYLE, style & ~WS_VISIBLE);
        InvalidateRect(m_view.Inner(), &covered, FALSE);
    }
    DestroyWindow(window);
}

FormControls::Field* FormControls::Find(const Node& element) {
    auto found = m_index.find(&element);
    return found == m_index.end() ? nullptr : &m_fields[found->second];
}

FormControls::Field* FormControls::Current(const Node& element) {
    Sync();
    return Find(element);
}

namespace {

bool HoldsText(FieldKind kind) {
    return kind == FieldKind::Text || kind == FieldKind::Password || kind == FieldKind::TextArea;
}
bool HoldsCheck(FieldKind kind) { return kind == FieldKind::CheckBox || kind == FieldKind::Radio; }

}  // namespace

void FormControls::CarryState(const Field& from, Field& to) const {
    if (HoldsText(from.kind) && HoldsText(to.kind)) {
        if (!from.window) {
            to.value = from.value;
            return;
        }
        to.value = FieldWindowText(from.window, from.kind);
    } else if (HoldsCheck(from.kind) && HoldsCheck(to.kind)) {
        if (from.window) to.checked = WindowChecked(from.window);
        else to.checked = from.checked;
    }
}

HWND FormControls::WindowOf(const Node& element) {
    Field* field = Current(element);
    // Inside a sync (a window's messages come back here) the fields are
    // being rebuilt: no window is made then.
    if (!field || field->window || m_syncing) return field ? field->window : nullptr;
    ScopedFlag creating(m_syncing);
    return MakeWindow(m_index[&element]);
}

HWND FormControls::MakeWindow(size_t index) {
    Field& field = m_fields[index];
    const std::shared_ptr<Node> owner = field.element.lock();
    if (!owner) return nullptr;
    HWND above = HWND_TOP;
    for (size_t k = index; k-- > 0;) {
        if (m_fields[k].window) {
            above = m_fields[k].window;
            break;
        }
    }
    bool last = true;
    for (size_t k = index + 1; k < m_fields.size() && last; ++k) last = m_fields[k].window == nullptr;
    Create(field, owner, above, last);
    return field.window;
}

void FormControls::PlaceInSight(LONG screen) {
    // A window out of sight before and after stays where it is (the inner
    // window clips it, and it is placed when it comes back): a scroll or a
    // layout moves the windows in sight, not every window the page has made.
    for (Field& field : m_fields)
        if (field.window && InSight(field, screen)) Place(field);
}

bool FormControls::InSight(const Field& field, LONG screen) const {
    RECT now = {};
    // Its own flag: the view itself may be hidden.
    const bool shown = (GetWindowLongW(field.window, GWL_STYLE) & WS_VISIBLE) != 0;
    if (shown && GetWindowRect(field.window, &now)) {
        MapWindowPoints(nullptr, m_view.Inner(), reinterpret_cast<POINT*>(&now), 2);
        if (now.bottom > 0 && now.top < screen) return true;
    }
    const std::shared_ptr<Node> element = field.element.lock();
    RECT box = {};
    return element && ClientBoundsOf(m_view, *element, &box) && box.bottom > 0 && box.top < screen;
}

std::shared_ptr<Node> FormControls::ElementOf(HWND control) const {
    for (const auto& f : m_fields)
        if (f.window == control) return f.element.lock();
    return nullptr;
}

void FormControls::Repaint(const Node& element) {
    RECT box = {};
    if (m_view.Inner() && ClientBoundsOf(m_view, element, &box)) InvalidateRect(m_view.Inner(), &box, FALSE);
}

bool FormControls::PaintField(HDC dc, Node& element, const RECT& box) {
    const Field* field = Find(element);
    if (field && field->window) return true;  // its window covers the box
    FieldMade made;
    if (field) {
        made.value = field->value ? &*field->value : nullptr;
        made.checked = field->checked ? &*field->checked : nullptr;
        made.selected = field->selected ? &*field->selected : nullptr;
    }
    return PaintFieldLook(dc, element, box, made);
}

void FormControls::Sync() {
    // Creating a window sends messages that may come back here.
    if (m_syncing) return;
    ScopedFlag syncing(m_syncing);

    DocumentObject* document = m_view.Document();
    if (document != m_document) {
        DestroyAll();
        m_document = document;
    }
    if (!document || !m_view.Inner()) return;

    // Upkeep once per layout: every change of the page that can add, remove
    // or move a field goes through a new layout, so while the layout is the
    // one last synced, only a scroll can have moved the windows, and only a
    // scroll or a taller view brought windows into sight (a change of height
    // alone need not lay the page out again).
    PageLayout* layout = m_view.Layout();
    const unsigned generation = layout ? layout->Generation() : 0;
    RECT client = {};
    GetClientRect(m_view.Inner(), &client);
    const LONG screen = client.bottom - client.top;
    if (m_synced && generation == m_syncedGeneration) {
        if (m_syncedScroll != m_view.ScrollY() || m_syncedScreen != screen) {
            m_syncedScroll = m_view.ScrollY();
            m_syncedScreen = screen;
            PlaceInSight(screen);
        }
        return;
    }

    // Fields whose element left the page go; the others keep their window
    // and what was made of them. The windows stay in document order. A field
    // whose type a script changed gets a new window (of its new kind), but
    // keeps what was made of it as far as the new kind holds it (a text, a
    // check) and the focus its window had: a page that shows a password as
    // text keeps what was typed.
    std::vector<Field> fields;
    size_t refocus = SIZE_MAX;
    const HWND focus = GetFocus();
    ForEachElement(document->Root(), [&](const std::shared_ptr<Node>& n) {
        FieldKind kind = FieldKindOf(*n);
        if (kind == FieldKind::None) return;
        Field* known = Find(*n);
        if (known && known->kind == kind) {
            fields.push_back(std::move(*known));
            known->window = nullptr;  // moved
            return;
        }
        Field field;
        field.element = n;
        field.kind = kind;
        if (known) {
            CarryState(*known, field);
            if (known->window && known->window == focus) refocus = fields.size();
        }
        fields.push_back(std::move(field));
    });
    for (auto& f : m_fields) Destroy(f);
    m_fields.swap(fields);
    m_index.clear();
    for (size_t k = 0; k < m_fields.size(); ++k)
        if (auto element = m_fields[k].element.lock()) m_index[element.get()] = k;
    if (refocus != SIZE_MAX)
        if (HWND window = MakeWindow(refocus)) SetFocus(window);
    PlaceInSight(screen);
    m_synced = true;
    m_syncedGeneration = generation;
    m_syncedScroll = m_view.ScrollY();
    m_syncedScreen = screen;
}

std::wstring FormControls::StartText(const Field& field, const Node& element) const {
    return field.value ? *field.value : MarkupText(field.kind, element);
}

bool FormControls::WindowBox(const Field& field, RECT* box) const {
    const std::shared_ptr<Node> element = field.element.lock();
    if (!element || !ClientBoundsOf(m_view, *element, box) || box->right <= box->left) return false;
    // A drop-down list's window reaches below its box: that is where the list opens.
    if (field.kind == FieldKind::Select) box->bottom += 120;
    return true;
}

bool FormControls::Create(Field& field, const std::shared_ptr<Node>& element, HWND above, bool last) {
    const FieldKind kind = field.kind;
    if (field.window) return true;
    if (kind == FieldKind::None || kind == FieldKind::Hidden || m_windows >= kMaxFieldWindows || !m_view.Inner())
        return false;
    const wchar_t* windowClass = L"BUTTON";
    DWORD style = WS_CHILD | WS_TABSTOP;
    std::wstring text;
    switch (kind) {
    case FieldKind::Text:
    case FieldKind::Password:
        windowClass = L"EDIT";
        style |= WS_BORDER | ES_AUTOHSCROLL | (kind == FieldKind::Password ? ES_PASSWORD : 0);
        text = StartText(field, *element);
        break;
    case FieldKind::TextArea:
        windowClass = L"EDIT";
        style |= WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
        text = ToWindowLines(StartText(field, *element));
        break;
    case FieldKind::CheckBox:
        style |= BS_AUTOCHECKBOX;
        break;
    case FieldKind::Radio:
        style |= BS_RADIOBUTTON;  // the group is kept by the page's names, not by window order
        break;
    case FieldKind::Select:
        windowClass = L"COMBOBOX";
        style |= CBS_DROPDOWNLIST | WS_VSCROLL;
        break;
    default:
        style |= BS_PUSHBUTTON;
        text = ButtonCaption(*element, kind);
        break;
    }
    if (HasAttribute(*element, L"disabled")) style |= WS_DISABLED;
    // Last in the order, where a new window lands, it is made shown in its
    // box: no window step of its own afterwards. Else it is made hidden and
    // placed, ordered and shown in one step.
    RECT box = {};
    const bool shown = last && WindowBox(field, &box);
    if (shown) style |= WS_VISIBLE;
    HWND window = CreateWindowExW(0, windowClass, text.c_str(), style, box.left, box.top, box.right - box.left,
                                  box.bottom - box.top, m_view.Inner(), nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) return false;
    // Counted and owned from here: the field's Destroy gives it back.
    field.window = window;
    ++m_windows;
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    if (kind == FieldKind::CheckBox || kind == FieldKind::Radio) {
        const bool checked = field.checked ? *field.checked : HasAttribute(*element, L"checked");
        SendMessageW(window, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    if (kind == FieldKind::Select) {
        std::vector<std::shared_ptr<Node>> options;
        CollectOptions(element, options);
        for (const auto& option : options)
            SendMessageW(window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(option->InnerText().c_str()));
        const LONG chosen = field.selected ? *field.selected : DefaultOption(options);
        SendMessageW(window, CB_SETCURSEL, static_cast<WPARAM>(chosen), 0);
    }
    // From here the window holds the field's state.
    field.ForgetState();
    // Tab and Enter belong to the page, not to the dialog around it.
    auto previous = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&FormControls::FieldProc));
    SetPropW(window, kFieldProcProperty, reinterpret_cast<HANDLE>(previous));
    if (!last) Place(field, true, above);
    return true;
}

void FormControls::Place(Field& field, bool ordered, HWND above) {
    if (!field.window) return;
    RECT box = {};
    if (!WindowBox(field, &box)) {
        // A new window is hidden already; it only takes its place in the order.
        if (ordered) SetWindowPos(field.window, above, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        else ShowWindow(field.window, SW_HIDE);
        return;
    }
    const LONG height = box.bottom - box.top;
    RECT now;
    GetWindowRect(field.window, &now);
    MapWindowPoints(nullptr, m_view.Inner(), reinterpret_cast<POINT*>(&now), 2);
    UINT flags = SWP_NOACTIVATE | (ordered ? 0 : SWP_NOZORDER);
    if (now.left == box.left && now.top == box.top && now.right - now.left == box.right - box.left &&
        now.bottom - now.top == height)
        flags |= SWP_NOMOVE | SWP_NOSIZE;
    if (!IsWindowVisible(field.window)) flags |= SWP_SHOWWINDOW;
    // Moved and shown in one step: under Wine each window operation is a
    // round trip to the server, and a page's new fields take both.
    if (ordered || (flags & (SWP_NOMOVE | SWP_SHOWWINDOW)) != SWP_NOMOVE)
        SetWindowPos(field.window, above, box.left, box.top, box.right - box.left, height, flags);
}

std::wstring FormControls::Value(const std::shared_ptr<Node>& element) {
    FieldKind kind = FieldKindOf(*element);
    const Field* field = Current(*element);
    HWND window = field ? field->window : nullptr;
    switch (kind) {
    case FieldKind::Text:
    case FieldKind::Password:
    case FieldKind::TextArea: {
        if (!window) return field ? StartText(*field, *element) : MarkupText(kind, *element);
        return FieldWindowText(window, kind);
    }
    case FieldKind::CheckBox:
    case FieldKind::Radio:
        return AttributeOr(*element, L"value", L"on");
    case FieldKind::Select: {
        std::vector<std::shared_ptr<Node>> options;
        CollectOptions(element, options);
        LONG index = SelectedIndex(element);
        return index >= 0 && static_cast<size_t>(index) < options.size() ? OptionValue(*options[index]) : L"";
    }
    default:
        return AttributeOr(*element, L"value", L"");
    }
}

void FormControls::SetValue(const std::shared_ptr<Node>& element, const std::wstring& value) {
    FieldKind kind = FieldKindOf(*element);
    Field* field = Current(*element);
    HWND window = field ? field->window : nullptr;
    switch (kind) {
    case FieldKind::Text:
    case FieldKind::Password:
    case FieldKind::TextArea:
        if (window) {
            SetWindowTextW(window, (kind == FieldKind::TextArea ? ToWindowLines(value) : value).c_str());
            return;
        }
        if (field) {
            field->value = value;
            Repaint(*element);
            return;
        }
        break;
    case FieldKind::Select: {
        std::vector<std::shared_ptr<Node>> options;
        CollectOptions(element, options);
        for (size_t k = 0; k < options.size(); ++k)
            if (OptionValue(*options[k]) == value) return SetSelectedIndex(element, static_cast<LONG>(k));
        return;
    }
    default:
        break;
    }
    element->SetAttribute(L"value", value);
    if (window && (kind == FieldKind::Submit || kind == FieldKind::Reset || kind == FieldKind::Button))
        SetWindowTextW(window, value.c_str());
}

bool FormControls::Checked(const std::shared_ptr<Node>& element) {
    const Field* field = Current(*element);
    if (field && field->window) return WindowChecked(field->window);
    if (field && field->checked) return *field->checked;
    return HasAttribute(*element, L"checked");
}

void FormControls::SetChecked(const std::shared_ptr<Node>& element, bool checked) {
    FieldKind kind = FieldKindOf(*element);
    if (kind != FieldKind::CheckBox && kind != FieldKind::Radio) return;
    auto check = [this](const std::shared_ptr<Node>& box, bool on) {
        Field* field = Current(*box);
        if (field && field->window) SendMessageW(field->window, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
        else if (field) {
            field->checked = on;
            Repaint(*box);
        }
        else if (on) box->SetAttribute(L"checked", L"checked");
        else box->RemoveAttribute(L"checked");
    };
    // Checking a radio button clears the others of its group (same form, same name).
    if (checked && kind == FieldKind::Radio) {
        const std::wstring name = AttributeOr(*element, L"name", L"");
        auto form = FormOf(element);
        std::vector<std::shared_ptr<Node>> all;
        if (m_view.Document()) CollectElements(form ? form : m_view.Document()->Root(), all);
        for (const auto& other : all) {
            if (other == element || FieldKindOf(*other) != FieldKind::Radio || name.empty() ||
                AttributeOr(*other, L"name", L"") != name || FormOf(other) != form)
                continue;
            check(other, false);
        }
    }
    check(element, checked);
}

LONG FormControls::SelectedIndex(const std::shared_ptr<Node>& element) {
    if (FieldKindOf(*element) != FieldKind::Select) return -1;
    const Field* field = Current(*element);
    if (field && field->window) return static_cast<LONG>(SendMessageW(field->window, CB_GETCURSEL, 0, 0));
    if (field && field->selected) return *field->selected;
    std::vector<std::shared_ptr<Node>> options;
    CollectOptions(element, options);
    return DefaultOption(options);
}

void FormControls::SetSelectedIndex(const std::shared_ptr<Node>& element, LONG index) {
    if (FieldKindOf(*element) != FieldKind::Select) return;
    std::vector<std::shared_ptr<Node>> options;
    CollectOptions(element, options);
    if (index < -1 || index >= static_cast<LONG>(options.size())) index = -1;
    Field* field = Current(*element);
    if (field && field->window) {
        SendMessageW(field->window, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        return;
    }
    if (field) {
        field->selected = index;
        Repaint(*element);
        return;
    }
    for (size_t k = 0; k < options.size(); ++k) {
        if (static_cast<LONG>(k) == index) options[k]->SetAttribute(L"selected", L"selected");
        else options[k]->RemoveAttribute(L"selected");
    }
}

std::vector<std::pair<std::wstring, std::wstring>> FormControls::Entries(const std::shared_ptr<Node>& form,
                                                                         const Node* submitter) {
    std::vector<std::pair<std::wstring, std::wstring>> entries;
    std::vector<std::shared_ptr<Node>> all;
    CollectElements(form, all);
    for (const auto& n : all) {
        FieldKind kind = FieldKindOf(*n);
        if (kind == FieldKind::None || HasAttribute(*n, L"disabled")) continue;
        const std::wstring* name = n->Attribute(L"name");
        if (!name || name->empty()) continue;
        switch (kind) {
        case FieldKind::CheckBox:
        case FieldKind::Radio:
            if (Checked(n)) entries.emplace_back(*name, Value(n));
            break;
        case FieldKind::Submit:
            if (n.get() == submitter) entries.emplace_back(*name, Value(n));
            break;
        case FieldKind::Reset:
        case FieldKind::Button:
            break;
        case FieldKind::Select:
            if (SelectedIndex(n) >= 0) entries.emplace_back(*name, Value(n));
            break;
        default:
            entries.emplace_back(*name, Value(n));
            break;
        }
    }
    return entries;
}

void FormControls::Reset(const std::shared_ptr<Node>& form) {
    std::vector<std::shared_ptr<Node>> all;
    CollectElements(form, all);
    for (const auto& n : all) {
        Field* field = Current(*n);
        if (!field) continue;
        if (!field->window) {
            field->ForgetState();
            Repaint(*n);
            continue;
        }
        HWND window = field->window;
        switch (FieldKindOf(*n)) {
        case FieldKind::Text:
        case FieldKind::Password:
            SetWindowTextW(window, AttributeOr(*n, L"value", L"").c_str());
            break;
        case FieldKind::TextArea:
            SetWindowTextW(window, ToWindowLines(n->InnerText()).c_str());
            break;
        case FieldKind::CheckBox:
        case FieldKind::Radio:
            SendMessageW(window, BM_SETCHECK, HasAttribute(*n, L"checked") ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case FieldKind::Select: {
            std::vector<std::shared_ptr<Node>> options;
            CollectOptions(n, options);
            SendMessageW(window, CB_SETCURSEL, static_cast<WPARAM>(DefaultOption(options)), 0);
            break;
        }
        default:
            break;
        }
    }
}

bool FormControls::HandleCommand(WPARAM wParam, LPARAM lParam) {
    HWND control = reinterpret_cast<HWND>(lParam);
    std::shared_ptr<Node> element = control ? ElementOf(control) : nullptr;
    if (!element) return false;
    if (HIWORD(wParam) != BN_CLICKED) return true;
    const FieldKind kind = FieldKindOf(*element);
    if (kind == FieldKind::Radio) SetChecked(element, true);
    POINT point = {};
    RECT box;
    if (GetWindowRect(control, &box)) {
        point = {(box.left + box.right) / 2, (box.top + box.bottom) / 2};
        ScreenToClient(m_view.Inner(), &point);
    }
    m_input.Click(element, point);
    return true;
}

LRESULT CALLBACK FormControls::FieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, kFieldProcProperty));
    if (message == WM_NCDESTROY) {
        RemovePropW(window, kFieldProcProperty);
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
        return previous ? CallWindowProcW(previous, window, message, wParam, lParam) : 0;
    }
    // The page's keys and taps in a field; every other message is the field's own.
    return WindowProcedureBoundaryOf<WindowExceptions>(window, message, [&]() -> LRESULT {
        View* view = View::FromWindow(GetParent(GetParent(window)));
        Input* input = view ? view->PageInput() : nullptr;
        const FieldMessage field{window, message, wParam, lParam, previous};
        LRESULT answer = 0;
        if (input && (RouteKey(*input, field, &answer) || ClickOnTap(*input, field, &answer))) return answer;
        return field.Default();
    });
}

}  // namespace htmlview
