// Raising an event on the page: the element's sinks, then the page's own
// handler, on the element and each of its ancestors, then the document.
//
// Trap: every sink and handler may navigate, change the page or destroy the
// view. Raising holds the document, the event object and the window for its
// whole length, and checks after each step that the document still has its
// view. A caller that acts on the event afterwards (a default action) holds
// the document across the raise and checks that it is still the view's.
#pragma once

#include "EventObject.h"

#include <memory>
#include <string>

namespace htmlview {

class DocumentObject;

// Raises an event on `record.source` of `document` and bubbles it to the
// node's ancestors and the document: on each, the advised sinks, then a
// handler of the page (an on<type> function stored on the element, or the
// element's on<type> attribute). Returns false when a sink or handler
// cancelled the default action (a result of false, or event.returnValue =
// false). Throws when out of memory, with everything it took given back and
// the outer event (if any) current again.
bool RaiseEvent(DocumentObject* document, EventRecord& record);

// A handler of the page for `type` on `object` (`self` is its IDispatch): a
// function the page stored as on<type>, or `node`'s on<type> attribute
// compiled as a function. Runs it with `self` as `this`; false when it
// returned false.
bool RunPageHandler(DocumentObject* document, Scriptable& object, IDispatch* self, const Node* node,
                    const std::wstring& type);

}  // namespace htmlview
