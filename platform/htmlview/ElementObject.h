// The element objects of the control: one per node while something holds it.
#pragma once

#include "HtmlTree.h"
#include "HtmlViewControl.h"
#include "ScriptCore.h"

#include <memory>

namespace htmlview {

class DocumentObject;

// The scripting object of one node. It holds its document and its node, and the node points back
// to it without a reference of its own.
class ElementObject : public IHtmlViewElement,
                      public IHtmlViewElement2,
                      public IDispatchEx,
                      public IConnectionPointContainer,
                      public Scriptable {
public:
    ElementObject(DocumentObject* document, const std::shared_ptr<Node>& node);
    ~ElementObject() override;

    HTMLVIEW_SCRIPTABLE_CLASS(IHtmlViewElement)

    HTMLVIEW_UNUSED_SLOT(7) HTMLVIEW_UNUSED_SLOT(8) HTMLVIEW_UNUSED_SLOT(9) HTMLVIEW_UNUSED_SLOT(10) HTMLVIEW_UNUSED_SLOT(11)
    HTMLVIEW_UNUSED_SLOT(12) HTMLVIEW_UNUSED_SLOT(13) HTMLVIEW_UNUSED_SLOT(14) HTMLVIEW_UNUSED_SLOT(15)
#if !defined(HTMLVIEW_OLDER_LAYOUT)
    HTMLVIEW_UNUSED_SLOT(16) HTMLVIEW_UNUSED_SLOT(17)
#endif
    HRESULT STDMETHODCALLTYPE put_innerHTML(BSTR markup) override;
    HRESULT STDMETHODCALLTYPE get_innerHTML(BSTR* markup) override;
    HRESULT STDMETHODCALLTYPE put_innerText(BSTR text) override;
    HRESULT STDMETHODCALLTYPE get_innerText(BSTR* text) override;

    HTMLVIEW_DISPATCH_EVENTS(m_events)

    const std::shared_ptr<Node>& GetNode() const { return m_node; }
    // Drops only the event sinks. The object can still reach its node and its document afterwards.
    void Detach();

private:
    HRESULT FieldMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);
    // Held, so the document lives at least as long as any of its elements.
    ComPtr<DocumentObject> m_document;
    // Shared, so the node stays alive as long as its object does.
    std::shared_ptr<Node> m_node;
    DispatchConnectionPoint m_events;
};

}  // namespace htmlview
