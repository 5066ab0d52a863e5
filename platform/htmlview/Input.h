// A person's input on the page: the element under the point, the events a
// tap or a key raises (Events.h raises them), the default actions (links,
// submit and reset buttons), tap-and-hold and the focus order.
//
// Everything here runs on the view's thread, inside the inner window's
// message handling. A handler may navigate, change the page or destroy the
// view while an event is under way: every step after a handler checks that
// the document it started with is still the view's.
#pragma once

#include "HtmlTree.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace htmlview {

class FormControls;
class View;

// The hit kinds of the context-menu record.
constexpr UINT kHitDefault = 0;
constexpr UINT kHitImage = 1;
constexpr UINT kHitControl = 2;
constexpr UINT kHitAnchor = 5;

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
    // A button going down on a field that has no window yet: makes the
    // window and hands it the message, as if it had been there all along.
    // False when the point holds no such field (or it takes no input).
    bool HandToField(UINT message, WPARAM wParam, POINT client);
    void ContextMenu(POINT client);
    std::shared_ptr<Node> ElementAt(POINT client) const;
    void Focus(const std::shared_ptr<Node>& node);

    View& m_view;
    std::unique_ptr<FormControls> m_forms;
    std::weak_ptr<Node> m_pressed;  // where the left button went down
    std::weak_ptr<Node> m_focused;  // the focused link (fields focus their own window)
    // The field window HandToField last made for a press: the release that
    // reaches the page instead (sent before the window existed) goes on to it.
    HWND m_handedTo = nullptr;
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
