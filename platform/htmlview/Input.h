// A person's input on the page: the element under the point, the event object
// its handlers read, bubbling to the ancestors and the document, the default
// actions (links, submit buttons), tap-and-hold and the focus order.
//
// Everything here runs on the view's thread, inside the inner window's
// message handling. A handler may navigate, change the page or destroy the
// view while an event is under way: every step after a handler checks that
// the document it started with is still the view's.
#pragma once

#include "HtmlTree.h"
#include "ScriptCore.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace htmlview {

class DocumentObject;
class FormControls;
class View;

// The control's numbers for the element events it raises on the sinks. Click,
// focus and blur have numbers of the control's own (the dialog's sinks
// translate them); the others are the desktop's.
constexpr DISPID kEventClick = 337;
constexpr DISPID kEventDoubleClick = -601;
constexpr DISPID kEventMouseDown = -605;
constexpr DISPID kEventMouseMove = -606;
constexpr DISPID kEventMouseUp = -607;

// The hit kinds of the context-menu record.
constexpr UINT kHitDefault = 0;
constexpr UINT kHitImage = 1;
constexpr UINT kHitControl = 2;
constexpr UINT kHitAnchor = 5;

// What one event reports to its handlers through window.event.
struct EventRecord {
    std::wstring type;  // "click", "mousedown", ...
    DISPID dispid = 0;
    std::shared_ptr<Node> source;
    POINT client = {};  // in the inner window's client area
    POINT screen = {};
    LONG button = 0;    // 1 left, 2 right, 4 middle; 0 for a click
    bool returnValue = true;
    bool cancelBubble = false;
};

// window.event while an event is under way. Holds its document (for the
// source element's object) until it goes; handlers may keep it.
class EventObject final : public IDispatchEx, public Scriptable {
public:
    EventObject(DocumentObject* document, const EventRecord& record);
    ~EventObject() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HTMLVIEW_SCRIPTABLE_METHODS(IDispatchEx)

    EventRecord& Record() { return m_record; }

protected:
    const MemberInfo* Members() const override;
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) override;

private:
    DocumentObject* m_document;  // holds a reference
    EventRecord m_record;
};

// Raises an event on `node` of `document` and bubbles it to the node's
// ancestors and the document: on each, the advised sinks, then a handler of
// the page (an on<type> function stored on the element, or the element's
// on<type> attribute). False when a sink or handler cancelled the default
// action (a result of false, or event.returnValue = false).
bool RaiseEvent(DocumentObject* document, EventRecord& record);

// The input of one view; the view owns it and it lives as long as the view.
class Input {
public:
    explicit Input(View& view);
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // The inner window's messages: true when handled, with *result its answer.
    bool HandleMessage(HWND inner, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

    FormControls& Forms() { return *m_forms; }

    // A click on `node` by a person (at `client` in the inner window): the
    // click event, then the default action unless it was cancelled.
    void Click(const std::shared_ptr<Node>& node, POINT client);
    // The default action of a click on `node`: the link it lies in navigates,
    // the submit button it lies in submits its form. False when it has none.
    bool Activate(const std::shared_ptr<Node>& node);
    // Submits the form that holds `field` (the submit button that was used,
    // or a text field in which Enter was pressed).
    bool Submit(const std::shared_ptr<Node>& field);

    // Moves the focus to the next (or previous) field or link of the page.
    void MoveFocus(bool forward);
    // Enter on the focused link or field.
    void ActivateFocused();
    // The element that holds the focus, or null.
    std::shared_ptr<Node> Focused() const { return m_focused.lock(); }

private:
    void MouseEvent(UINT message, WPARAM wParam, LPARAM lParam);
    void ContextMenu(POINT client);
    std::shared_ptr<Node> ElementAt(POINT client) const;
    void Focus(const std::shared_ptr<Node>& node);

    View& m_view;
    std::unique_ptr<FormControls> m_forms;
    std::weak_ptr<Node> m_pressed;  // where the left button went down
    std::weak_ptr<Node> m_focused;  // the focused link (fields focus their own window)
};

// Where the layout puts things, in the inner window's client coordinates:
// the element under a point (null where there is none or nothing is laid
// out), and the box of an element (false when it has none).
std::shared_ptr<Node> ElementAtClient(View& view, POINT client);
bool ClientBoundsOf(View& view, const Node& element, RECT* client);

// The elements the focus moves between, in document order: links with an
// address, and the fields and buttons that are not hidden or disabled.
std::vector<std::shared_ptr<Node>> FocusOrder(const std::shared_ptr<Node>& root);

// What the page wants of the keys a dialog around it would take for itself:
// Tab moves the focus in the page and Enter acts there; Escape stays the
// dialog's. `message` is WM_GETDLGCODE's lParam (may be null).
LRESULT PageDialogCode(const MSG* message);

}  // namespace htmlview
