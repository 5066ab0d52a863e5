// The element objects of the control: one per node while something holds it.
#pragma once

#include "HtmlTree.h"
#include "HtmlViewControl.h"
#include "ScriptCore.h"

#include <memory>

namespace htmlview {

class DocumentObject;

class ElementObject : public IHtmlViewElement,
                      public IHtmlViewElement2,
                      public IDispatchEx,
                      public IConnectionPointContainer,
                      public Scriptable {
public:
    ElementObject(DocumentObject* document, const std::shared_ptr<Node>& node);
    ~ElementObject() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HTMLVIEW_SCRIPTABLE_METHODS(IHtmlViewElement)

    HRESULT STDMETHODCALLTYPE Slot7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot10() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot11() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot12() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot13() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot14() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot15() override { return E_NOTIMPL; }
#if !defined(HTMLVIEW_OLDER_LAYOUT)
    HRESULT STDMETHODCALLTYPE Slot16() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot17() override { return E_NOTIMPL; }
#endif
    HRESULT STDMETHODCALLTYPE put_innerHTML(BSTR markup) override;
    HRESULT STDMETHODCALLTYPE get_innerHTML(BSTR* markup) override;
    HRESULT STDMETHODCALLTYPE put_innerText(BSTR text) override;
    HRESULT STDMETHODCALLTYPE get_innerText(BSTR* text) override;

    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

    const std::shared_ptr<Node>& GetNode() const { return m_node; }
    HRESULT FireEvent(DISPID dispid, bool* cancelled = nullptr) { return m_events.Fire(dispid, cancelled); }
    void Detach();

protected:
    const MemberInfo* Members() const override;
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) override;

private:
    HRESULT FieldMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result);
    ComPtr<DocumentObject> m_document;
    std::shared_ptr<Node> m_node;
    DispatchConnectionPoint m_events;
};

}  // namespace htmlview
