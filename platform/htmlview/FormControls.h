// The page's form fields as real child windows of the inner window (the
// system's EDIT, BUTTON and COMBOBOX), placed where the layout puts their
// elements, and the values they hold.
//
// Ownership: the windows belong to this object, at most one per field element
// of the view's current document; they go when their element leaves the page,
// when the document is replaced, and with the inner window. The elements are
// held weakly: a window never keeps a node of a closed page alive.
//
// A field gets its window only when it is used: tapped, given the focus by
// Tab, or asked for its window. Until then the page paints it (PaintField)
// as its window would show it, and what a person or a script makes of it
// lives here; the window starts from that. Under Wine each window costs
// round trips to the server to make, place and destroy, and most pages'
// fields are never touched.
#pragma once

#include "FieldLook.h"
#include "HtmlTree.h"

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace htmlview {

class DocumentObject;
class Input;
class View;

// Texts measured in the fields' font on the screen's DC. The DC is taken at
// the first text and given back (its font deselected first) when the measure
// goes: the layout keeps one for a whole build, so that a page of many fields
// takes the screen's DC (a round trip to the display) once, not once a field.
class FieldMeasure {
public:
    FieldMeasure();
    ~FieldMeasure();
    FieldMeasure(const FieldMeasure&) = delete;
    FieldMeasure& operator=(const FieldMeasure&) = delete;
    // The text's extent; six by thirteen pixels a character without a DC.
    // Throws when out of memory.
    SIZE Extent(const std::wstring& text);

private:
    class Screen;  // the DC and the font's selection
    std::unique_ptr<Screen> m_screen;
};

// The size the field of `element` takes on the page, its texts measured with
// `measure`; false when the element is no field with a window.
bool FieldSize(const Node& element, SIZE* size, FieldMeasure& measure);
// The form that holds `element`, or null.
std::shared_ptr<Node> FormOf(const std::shared_ptr<Node>& element);

// At most this many fields of a page get a window of their own (each is a
// real window with its own messages); the fields past it are painted by the
// page, keep their values here and take no typing.
constexpr size_t kMaxFieldWindows = 1000;

class FormControls {
public:
    FormControls(View& view, Input& input);
    ~FormControls();
    FormControls(const FormControls&) = delete;
    FormControls& operator=(const FormControls&) = delete;

    // Brings the fields in step with the page: the fields of the current
    // document in document order, the windows made so far where the layout
    // puts their elements; the windows of fields that left the page, or of a
    // replaced document, are destroyed. A window once made stays while its
    // field does. The walk over the page runs once per layout (see
    // PageLayout::Generation); between layouts a scroll moves the windows.
    // Only the windows in sight before or after move: the others are placed
    // when they come back. Makes no window.
    void Sync();
    // Destroys every window (the inner window goes).
    void DestroyAll();

    // The field's window, made now if the field has none yet (null for an
    // element that is no field of the page, a hidden field, or one past the
    // bound).
    HWND WindowOf(const Node& element);
    std::shared_ptr<Node> ElementOf(HWND control) const;
    // Paints the field of `element` into `box` (the page's DC) as its window
    // would show it, when it has no window: its text, check or choice, what
    // was made of it so far. Nothing for a field with a window (which covers
    // the box). False when `element` is no field.
    bool PaintField(HDC dc, Node& element, const RECT& box);

    // The values of a field, as scripts read and write them: the window's
    // when the field has one, else what was made of it before (kept here),
    // else its markup. An element that is no field of the current page keeps
    // them in its attributes. None of these makes a window.
    std::wstring Value(const std::shared_ptr<Node>& element);
    void SetValue(const std::shared_ptr<Node>& element, const std::wstring& value);
    bool Checked(const std::shared_ptr<Node>& element);
    void SetChecked(const std::shared_ptr<Node>& element, bool checked);
    LONG SelectedIndex(const std::shared_ptr<Node>& element);
    void SetSelectedIndex(const std::shared_ptr<Node>& element, LONG index);

    // The name and value pairs that `form` submits, in document order, with
    // `submitter` the button that submits it (or null).
    std::vector<std::pair<std::wstring, std::wstring>> Entries(const std::shared_ptr<Node>& form,
                                                               const Node* submitter);
    // Puts every field of `form` back to the value its markup gives.
    void Reset(const std::shared_ptr<Node>& form);

    // WM_COMMAND from a field's window: true when it was one of these.
    bool HandleCommand(WPARAM wParam, LPARAM lParam);

private:
    struct Field {
        std::weak_ptr<Node> element;
        HWND window = nullptr;
        FieldKind kind = FieldKind::None;
        // While there is no window: what a person or a script made of the
        // field (unset: the markup's). The window starts from it; from then
        // on the window holds the field's state and these stay unset.
        std::optional<std::wstring> value;  // text fields
        std::optional<bool> checked;        // check boxes and radio buttons
        std::optional<LONG> selected;       // lists
        // Back to the markup's state (a reset, or a window that now holds it).
        void ForgetState() {
            value.reset();
            checked.reset();
            selected.reset();
        }
    };
    Field* Find(const Node& element);
    // Find after bringing the fields in step with the page.
    Field* Current(const Node& element);
    // Makes the field's window and places it below `above` (HWND_TOP: first)
    // in the windows' order, which follows the document's; `last`: no later
    // field has a window, so the new one lands in its place in the order
    // (last, where the system puts a new window) and is made shown in its
    // box at once. False when it has none (hidden, past the bound or refused).
    bool Create(Field& field, const std::shared_ptr<Node>& element, HWND above, bool last);
    // Makes the window of the field at `index` in its place in the windows'
    // order (null when it gets none).
    HWND MakeWindow(size_t index);
    // What was made of `from` (its window's or kept state) into `to`, the
    // same element's field after a script changed its type, as far as the
    // new kind holds it.
    void CarryState(const Field& from, Field& to) const;
    // Where the field's window goes in the inner window (a list's reaches
    // below its box); false when its element has no box.
    bool WindowBox(const Field& field, RECT* box) const;
    // Moves the window to its field's box (hidden without one); `ordered`:
    // also below `above` in the windows' order (HWND_TOP is null: first).
    void Place(Field& field, bool ordered = false, HWND above = nullptr);
    void Destroy(Field& field);
    // Whether the field's window shows in the inner window (`screen` pixels
    // high), or its box would.
    bool InSight(const Field& field, LONG screen) const;
    // Places the windows that are in sight or come into it (`screen`: the
    // inner window's height).
    void PlaceInSight(LONG screen);
    // A field without a window shows what was made of it with the next paint.
    void Repaint(const Node& element);
    // The field's text, check or choice as its window would start: what was
    // made of it, else its markup.
    std::wstring StartText(const Field& field, const Node& element) const;
    static LRESULT CALLBACK FieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    View& m_view;
    Input& m_input;
    const DocumentObject* m_document = nullptr;  // whose fields the windows are (not held)
    std::vector<Field> m_fields;  // document order
    std::unordered_map<const Node*, size_t> m_index;  // element -> its field
    size_t m_windows = 0;  // the fields' windows, at most kMaxFieldWindows
    bool m_syncing = false;
    bool m_synced = false;             // the fields follow the layout of m_syncedGeneration
    unsigned m_syncedGeneration = 0;
    int m_syncedScroll = 0;
    LONG m_syncedScreen = 0;  // the inner window's height then
};

}  // namespace htmlview
