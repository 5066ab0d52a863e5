// Raising an event on the page: sinks and page handlers along the element's
// ancestors, then the document.
//
// Trap: a sink or handler may destroy the view, navigate, or drop the last
// outside reference to any object met here. Raising holds the document, the
// event, the window and the element being told; each step checks that the
// document still has its view, and the outer event is current again however
// the raise ends.
#include "Events.h"
#include "DocumentObject.h"
#include "ElementObject.h"
#include "ScriptHost.h"
#include "TestFaults.h"
#include "WindowObject.h"

namespace htmlview {

bool RunPageHandler(DocumentObject* document, Scriptable& object, IDispatch* self, const Node* node,
                    const std::wstring& type) {
    ScriptHost* scripts = document->Scripts();
    WindowObject* window = document->Window();
    if (!scripts || !window) return true;
    const std::wstring name = L"on" + type;
    UniqueVariant function;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    const UniqueBstr member(SysAllocString(name.c_str()));
    DISPID id = DISPID_UNKNOWN;
    if (member && SUCCEEDED(object.Dispatch()->GetDispID(member.Get(), fdexNameCaseSensitive, &id)) &&
        id >= kExpandoBase)
        object.Dispatch()->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, function.Receive(), nullptr,
                                    nullptr);
    const std::wstring* code = node ? node->Attribute(name) : nullptr;
    if (function.Type() != VT_DISPATCH && code) {
        // The attribute's text becomes the body of a function, as the page's own
        // `new Function(text)` would make it.
        const UniqueBstr constructor(SysAllocString(L"Function"));
        VARIANT text;
        VariantInit(&text);
        text.vt = VT_BSTR;
        text.bstrVal = SysAllocStringLen(code->c_str(), static_cast<UINT>(code->size()));
        UniqueVariant source(text);
        DISPPARAMS args = {source.Get(), nullptr, 1, 0};
        if (constructor && source->bstrVal &&
            SUCCEEDED(window->Dispatch()->GetDispID(constructor.Get(), fdexNameCaseSensitive, &id)))
            window->Dispatch()->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_CONSTRUCT, &args, function.Receive(),
                                         nullptr, nullptr);
    }
    bool proceed = true;
    if (function.Type() == VT_DISPATCH && function->pdispVal) {
        ScriptHost::Call call(*scripts);
        VARIANT thisArg;
        thisArg.vt = VT_DISPATCH;
        thisArg.pdispVal = self;  // lent for the call
        DISPID thisId = DISPID_THIS;
        DISPPARAMS params = {&thisArg, &thisId, 1, 1};
        UniqueVariant result;
        ComPtr<IDispatchEx> functionEx;
        if (SUCCEEDED(function->pdispVal->QueryInterface(IID_IDispatchEx, functionEx.ReceiveVoid()))) {
            functionEx->InvokeEx(DISPID_VALUE, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result.Receive(),
                                 nullptr, nullptr);
        } else {
            function->pdispVal->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                       result.Receive(), nullptr, nullptr);
        }
        if (result.Type() == VT_BOOL && result->boolVal == VARIANT_FALSE) proceed = false;
    }
    return proceed;
}

namespace {

// Makes an event current on its window for a scope: the outer event (of a
// handler that raises another) is current again when the scope ends, also
// when raising throws.
class CurrentEvent {
public:
    CurrentEvent(WindowObject* window, EventObject* event) : m_window(ComPtr<WindowObject>::Copy(window)) {
        if (m_window) m_outer = m_window->ReplaceCurrentEvent(ComPtr<EventObject>::Copy(event));
    }
    ~CurrentEvent() {
        if (m_window) m_window->ReplaceCurrentEvent(std::move(m_outer));
    }
    CurrentEvent(const CurrentEvent&) = delete;
    CurrentEvent& operator=(const CurrentEvent&) = delete;

private:
    ComPtr<WindowObject> m_window;
    ComPtr<EventObject> m_outer;
};

}  // namespace

bool RaiseEvent(DocumentObject* document, EventRecord& record) {
    if (!document || !record.source || !document->OwnerView()) return true;
    const ComPtr<DocumentObject> holdDocument = ComPtr<DocumentObject>::Copy(document);
    const ComPtr<EventObject> event(new EventObject(document, record));
    const CurrentEvent current(document->Window(), event.Get());
    ThrowIfFaultArmed(FaultPoint::RaiseEvent);
    bool cancelled = false;
    for (auto node = record.source; node && node->IsElement(); node = node->Parent()) {
        if (event->Record().cancelBubble || !document->OwnerView()) break;
        // Nodes nobody holds and that carry no handler have nobody to tell.
        if (!node->object && !node->Attribute(L"on" + record.type)) continue;
        ComPtr<IDispatch> object;
        if (FAILED(document->ElementFor(node, object.Receive())) || !object) continue;
        ElementObject* element = node->object;  // held through `object`
        bool sinkCancelled = false;
        element->FireEvent(record.dispid, &sinkCancelled);
        if (sinkCancelled) cancelled = true;
        if (document->OwnerView() && !RunPageHandler(document, *element, object.Get(), node.get(), record.type))
            cancelled = true;
    }
    if (!event->Record().cancelBubble && document->OwnerView()) {
        bool sinkCancelled = false;
        document->FireEvent(record.dispid, &sinkCancelled);
        if (sinkCancelled) cancelled = true;
    }
    if (!event->Record().returnValue) cancelled = true;
    record.returnValue = event->Record().returnValue;
    record.cancelBubble = event->Record().cancelBubble;
    return !cancelled;
}

}  // namespace htmlview
