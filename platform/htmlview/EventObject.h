// The event a person raises on the page, as its handlers see it: the record
// of one event, and the object that shows it to scripts as window.event.
//
// Ownership: the event object holds its document (for the source element's
// object) and registers with it as one of its objects; handlers may keep the
// object past the event, and it keeps answering from its record.
#pragma once

#include "HtmlTree.h"
#include "ScriptCore.h"

#include <windows.h>

#include <memory>
#include <string>

namespace htmlview {

class DocumentObject;

// The control's numbers for the element events it raises on the sinks. Click,
// focus and blur have numbers of the control's own (the dialog's sinks
// translate them); the others are the desktop's.
constexpr DISPID kEventClick = 337;
constexpr DISPID kEventDoubleClick = -601;
constexpr DISPID kEventMouseDown = -605;
constexpr DISPID kEventMouseMove = -606;
constexpr DISPID kEventMouseUp = -607;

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

// window.event while an event is under way, over a copy of its record.
class EventObject final : public IDispatchEx, public Scriptable {
public:
    EventObject(DocumentObject* document, const EventRecord& record);
    ~EventObject() override;

    HTMLVIEW_SCRIPTABLE_CLASS(IDispatchEx)

    // What the handlers made of the event (returnValue, cancelBubble).
    EventRecord& Record() { return m_record; }

private:
    ComPtr<DocumentObject> m_document;
    EventRecord m_record;
};

}  // namespace htmlview
