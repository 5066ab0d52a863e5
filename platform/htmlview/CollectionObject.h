// The collection objects of the control: a list of a document's elements.
#pragma once

#include "HtmlTree.h"
#include "HtmlViewControl.h"
#include "ScriptCore.h"

#include <memory>
#include <string>
#include <vector>

namespace htmlview {

class DocumentObject;

class CollectionObject : public IHtmlViewCollection, public IDispatchEx, public Scriptable {
public:
    CollectionObject(DocumentObject* document, std::vector<std::shared_ptr<Node>> items);
    ~CollectionObject() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HTMLVIEW_SCRIPTABLE_METHODS(IHtmlViewCollection)

#if !defined(HTMLVIEW_OLDER_LAYOUT)
    HRESULT STDMETHODCALLTYPE Slot7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot10() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot11() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot12() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot13() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot14() override { return E_NOTIMPL; }
#endif
    HRESULT STDMETHODCALLTYPE get_length(LONG* count) override;
    HRESULT STDMETHODCALLTYPE item(VARIANT name, VARIANT index, IDispatch** item) override;

protected:
    const MemberInfo* Members() const override;
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) override;
    HRESULT ResolveExtra(BSTR name, DWORD flags, DISPID* id) override;
    HRESULT InvokeExtra(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* ei, IServiceProvider* caller) override;

private:
    HRESULT ItemAt(size_t index, IDispatch** out);
    HRESULT ItemsNamed(const std::wstring& name, VARIANT index, IDispatch** out);

    ComPtr<DocumentObject> m_document;
    std::vector<std::shared_ptr<Node>> m_items;
    std::vector<std::wstring> m_names;  // names resolved as members
};

}  // namespace htmlview
