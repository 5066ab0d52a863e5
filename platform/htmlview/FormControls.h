// The page's form fields as real child windows of the inner window (the
// system's EDIT, BUTTON and COMBOBOX), placed where the layout puts their
// elements, and the values they hold.
//
// Ownership: the windows belong to this object, one per field element of the
// view's current document; they go when their element leaves the page, when
// the document is replaced, and with the inner window. The elements are held
// weakly: a window never keeps a node of a closed page alive.
#pragma once

#include "HtmlTree.h"

#include <windows.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace htmlview {

class DocumentObject;
class Input;
class View;

enum class FieldKind { None, Text, Password, TextArea, CheckBox, Radio, Select, Submit, Reset, Button, Hidden };

// What kind of field an element is (None for anything else).
FieldKind FieldKindOf(const Node& element);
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
// real window with its own messages); the fields past it are laid out as
// empty boxes and keep their values in their elements.
constexpr size_t kMaxFieldWindows = 1000;

class FormControls {
public:
    FormControls(View& view, Input& input);
    ~FormControls();
    FormControls(const FormControls&) = delete;
    FormControls& operator=(const FormControls&) = delete;

    // Brings the windows in step with the page: one for each field of the
    // current document (up to kMaxFieldWindows), where the layout puts it;
    // the windows of fields that left the page, or of a replaced document,
    // are destroyed. The walk over the page runs once per layout (see
    // PageLayout::Generation); between layouts only a scroll re-places.
    void Sync();
    // Destroys every window (the inner window goes).
    void DestroyAll();

    HWND WindowOf(const Node& element);
    std::shared_ptr<Node> ElementOf(HWND control) const;

    // The values of a field, as scripts read and write them: the window's
    // when the field has one, else the element's attributes.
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
        HWND window;
        FieldKind kind;
    };
    Field* Find(const Node& element);
    HWND Create(const std::shared_ptr<Node>& element, FieldKind kind);
    void Place(Field& field);
    void Destroy(Field& field);
    static LRESULT CALLBACK FieldProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    View& m_view;
    Input& m_input;
    const DocumentObject* m_document = nullptr;  // whose fields the windows are (not held)
    std::vector<Field> m_fields;  // document order
    std::unordered_map<const Node*, size_t> m_index;  // element -> its field
    bool m_syncing = false;
    bool m_synced = false;             // the fields follow the layout of m_syncedGeneration
    unsigned m_syncedGeneration = 0;
    int m_syncedScroll = 0;
};

}  // namespace htmlview
