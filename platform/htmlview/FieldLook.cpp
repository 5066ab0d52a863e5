// How a form field looks on the page before it has a window: its frame,
// text, check or choice drawn with the system's own pieces (DrawFrameControl,
// DrawEdge) in the fields' font, where the window would put them.
#include "FieldLook.h"
#include "base/Owners.h"

#include <algorithm>

namespace htmlview {

std::wstring AttributeOr(const Node& element, const wchar_t* name, const wchar_t* fallback) {
    const std::wstring* value = element.Attribute(name);
    return value ? *value : std::wstring(fallback);
}

bool HasAttribute(const Node& element, const wchar_t* name) { return element.Attribute(name) != nullptr; }

void CollectOptions(const std::shared_ptr<Node>& select, std::vector<std::shared_ptr<Node>>& out) {
    std::vector<std::shared_ptr<Node>> all;
    CollectElements(select, all);
    for (const auto& n : all)
        if (n->tag == L"option") out.push_back(n);
}

LONG DefaultOption(const std::vector<std::shared_ptr<Node>>& options) {
    LONG chosen = options.empty() ? -1 : 0;
    for (size_t k = 0; k < options.size(); ++k)
        if (HasAttribute(*options[k], L"selected")) chosen = static_cast<LONG>(k);
    return chosen;
}

std::wstring ButtonCaption(const Node& element, FieldKind kind) {
    if (element.tag == L"button") return element.InnerText();
    const std::wstring* value = element.Attribute(L"value");
    if (value) return *value;
    return kind == FieldKind::Reset ? L"Reset" : kind == FieldKind::Submit ? L"Submit Query" : L"";
}

FieldKind FieldKindOf(const Node& element) {
    if (!element.IsElement()) return FieldKind::None;
    if (element.tag == L"textarea") return FieldKind::TextArea;
    if (element.tag == L"select") return FieldKind::Select;
    if (element.tag == L"button") {
        std::wstring type = ToLower(AttributeOr(element, L"type", L"submit"));
        return type == L"reset" ? FieldKind::Reset : type == L"button" ? FieldKind::Button : FieldKind::Submit;
    }
    if (element.tag != L"input") return FieldKind::None;
    std::wstring type = ToLower(AttributeOr(element, L"type", L"text"));
    if (type == L"password") return FieldKind::Password;
    if (type == L"checkbox") return FieldKind::CheckBox;
    if (type == L"radio") return FieldKind::Radio;
    if (type == L"submit") return FieldKind::Submit;
    if (type == L"reset") return FieldKind::Reset;
    if (type == L"button") return FieldKind::Button;
    if (type == L"hidden") return FieldKind::Hidden;
    if (type == L"image" || type == L"file") return FieldKind::None;
    return FieldKind::Text;
}

namespace {

// What of a field's text a paint reads and draws: more than a field shows
// (a box is at most 10,000 pixels a side), so that a page's megabyte of text
// in one field does not cost every paint a copy and a measure of it.
constexpr size_t kMaxPaintedText = 4096;

// The field's text in its font and colour, clipped to `area`.
void DrawFieldText(HDC dc, const std::wstring& text, RECT area, UINT format, COLORREF color) {
    SetTextColor(dc, color);
    DrawTextW(dc, text.c_str(), static_cast<int>(std::min(text.size(), kMaxPaintedText)), &area, format | DT_NOPREFIX);
}

// A text field, a text area or a list without its window: a white box in the
// window's frame (a list's in a sunken edge, with the arrow of its button).
void PaintTextBox(HDC dc, FieldKind kind, RECT box, const std::wstring& text, bool disabled) {
    if (kind == FieldKind::Select) {
        DrawEdge(dc, &box, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    } else {
        FrameRect(dc, &box, GetSysColorBrush(COLOR_WINDOWFRAME));
        InflateRect(&box, -1, -1);
    }
    FillRect(dc, &box, GetSysColorBrush(disabled ? COLOR_3DFACE : COLOR_WINDOW));
    const COLORREF color = GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
    if (kind == FieldKind::TextArea || kind == FieldKind::Select) {
        // The scroll bar of a text area (idle until the text needs it), the
        // button of a list.
        RECT bar = box;
        bar.left = std::max(box.left, box.right - GetSystemMetrics(SM_CXVSCROLL));
        box.right = bar.left;
        if (kind == FieldKind::Select) {
            DrawFrameControl(dc, &bar, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (disabled ? DFCS_INACTIVE : 0));
        } else {
            FillRect(dc, &bar, GetSysColorBrush(COLOR_SCROLLBAR));
            const LONG arrow = std::min<LONG>(GetSystemMetrics(SM_CYVSCROLL), (bar.bottom - bar.top) / 2);
            RECT up = {bar.left, bar.top, bar.right, bar.top + arrow};
            RECT down = {bar.left, bar.bottom - arrow, bar.right, bar.bottom};
            DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP | DFCS_INACTIVE);
            DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN | DFCS_INACTIVE);
        }
    }
    if (kind == FieldKind::Select) {
        InflateRect(&box, -2, 0);
        DrawFieldText(dc, text, box, DT_SINGLELINE | DT_VCENTER, color);
        return;
    }
    // Where an edit window puts its text: a little in from its frame.
    box.left += 4;
    box.top += 1;
    DrawFieldText(dc, text, box, kind == FieldKind::TextArea ? DT_WORDBREAK | DT_EDITCONTROL : DT_SINGLELINE, color);
}

// A button, a check box or a radio button without its window.
void PaintButton(HDC dc, FieldKind kind, RECT box, const std::wstring& caption, bool checked, bool disabled) {
    if (kind == FieldKind::CheckBox || kind == FieldKind::Radio) {
        FillRect(dc, &box, GetSysColorBrush(COLOR_3DFACE));
        const LONG side = std::min<LONG>({13, box.right - box.left, box.bottom - box.top});
        const LONG top = box.top + (box.bottom - box.top - side) / 2;
        RECT mark = {box.left, top, box.left + side, top + side};
        const UINT state = (kind == FieldKind::CheckBox ? DFCS_BUTTONCHECK : DFCS_BUTTONRADIO) |
                           (checked ? DFCS_CHECKED : 0) | (disabled ? DFCS_INACTIVE : 0);
        DrawFrameControl(dc, &mark, DFC_BUTTON, state);
        return;
    }
    DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONPUSH);
    DrawFieldText(dc, caption, box, DT_SINGLELINE | DT_CENTER | DT_VCENTER,
                  GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
}

}  // namespace

bool PaintFieldLook(HDC dc, Node& element, const RECT& box, const FieldMade& made) {
    const FieldKind kind = FieldKindOf(element);
    if (kind == FieldKind::None) return false;
    if (kind == FieldKind::Hidden || IsRectEmpty(&box)) return true;
    const std::shared_ptr<Node> owner = element.shared_from_this();
    ScopedSaveDC saved(dc);  // font, colours and mode end with the field
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    const bool disabled = HasAttribute(element, L"disabled");
    switch (kind) {
    case FieldKind::Text:
    case FieldKind::Password:
    case FieldKind::TextArea: {
        // The start of what the window would start with, without copying
        // the rest.
        std::wstring text;
        if (made.value) {
            text = made.value->substr(0, kMaxPaintedText);
        } else if (kind == FieldKind::TextArea) {
            for (const auto& child : element.children) {
                if (child->kind != Node::Kind::Text) continue;
                text.append(child->Text(), 0, kMaxPaintedText - text.size());
                if (text.size() == kMaxPaintedText) break;
            }
        } else if (const std::wstring* value = element.Attribute(L"value")) {
            text = value->substr(0, kMaxPaintedText);
        }
        if (kind == FieldKind::Password) text.assign(text.size(), L'*');
        PaintTextBox(dc, kind, box, text, disabled);
        return true;
    }
    case FieldKind::Select: {
        std::vector<std::shared_ptr<Node>> options;
        CollectOptions(owner, options);
        const LONG chosen = made.selected ? *made.selected : DefaultOption(options);
        const bool shown = chosen >= 0 && static_cast<size_t>(chosen) < options.size();
        PaintTextBox(dc, kind, box, shown ? options[static_cast<size_t>(chosen)]->InnerText() : std::wstring(), disabled);
        return true;
    }
    case FieldKind::CheckBox:
    case FieldKind::Radio:
        PaintButton(dc, kind, box, std::wstring(), made.checked ? *made.checked : HasAttribute(element, L"checked"),
                    disabled);
        return true;
    default:
        PaintButton(dc, kind, box, ButtonCaption(element, kind), false, disabled);
        return true;
    }
}

}  // namespace htmlview
