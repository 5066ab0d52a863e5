// What kind of form field an element is, how its markup reads, and how the
// field looks on the page while it has no window of its own (the page paints
// it as its window would show it). Apart from the fields' windows
// (FormControls), so that whatever paints a page paints its fields.
#pragma once

#include "HtmlTree.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace htmlview {

enum class FieldKind { None, Text, Password, TextArea, CheckBox, Radio, Select, Submit, Reset, Button, Hidden };

// What kind of field an element is (None for anything else).
FieldKind FieldKindOf(const Node& element);

// The markup's attribute `name`, or `fallback` without one.
std::wstring AttributeOr(const Node& element, const wchar_t* name, const wchar_t* fallback);
bool HasAttribute(const Node& element, const wchar_t* name);
// The options of a select, nested groups included, in document order.
void CollectOptions(const std::shared_ptr<Node>& select, std::vector<std::shared_ptr<Node>>& out);
// The option a select shows before anyone chooses: the last one marked
// selected in the markup, else the first (-1 with no option at all).
LONG DefaultOption(const std::vector<std::shared_ptr<Node>>& options);
// A button's caption (a `button`'s text, else its value, else its kind's).
std::wstring ButtonCaption(const Node& element, FieldKind kind);

// What a person or a script made of a field that has no window; a null
// member: the markup's. Pointers into the caller's state, read at once.
struct FieldMade {
    const std::wstring* value = nullptr;  // text fields
    const bool* checked = nullptr;        // check boxes and radio buttons
    const LONG* selected = nullptr;       // lists
};

// Paints the field of `element` into `box` (the page's DC, in its
// coordinates) as its window would show it with `made`: its text (at most a
// few thousand characters of it, whatever the page holds), check or choice,
// greyed when disabled. A hidden field paints nothing. False when `element`
// is no field.
bool PaintFieldLook(HDC dc, Node& element, const RECT& box, const FieldMade& made = FieldMade());

}  // namespace htmlview
