// The collection objects of the control: a list of a document's elements.
#pragma once

#include "HtmlTree.h"
#include "HtmlViewControl.h"
#include "ScriptCore.h"

#include <memory>
#include <string>
#include <vector>

namespace htmlview {

// Declares the collection object: a vector of shared node pointers handed over at construction and
// served to scripts through IHtmlViewCollection and IDispatchEx. DocumentObject is only
// forward-declared here, but the collection needs it to turn nodes into element objects. ItemAt
// and ItemsNamed back both item and the dynamic members, and m_names keeps the names that already
// have member DISPIDs.
class DocumentObject;

class CollectionObject : public IHtmlViewCollection, public IDispatchEx, public Scriptable {
public:
    CollectionObject(DocumentObject* document, std::vector<std::shared_ptr<Node>> items);
    ~CollectionObject() override;

    HTMLVIEW_SCRIPTABLE_CLASS(IHtmlViewCollection)
    HTMLVIEW_SCRIPTABLE_EXTRAS

#if !defined(HTMLVIEW_OLDER_LAYOUT)
    HTMLVIEW_UNUSED_SLOT(7) HTMLVIEW_UNUSED_SLOT(8) HTMLVIEW_UNUSED_SLOT(9) HTMLVIEW_UNUSED_SLOT(10) HTMLVIEW_UNUSED_SLOT(11)
    HTMLVIEW_UNUSED_SLOT(12) HTMLVIEW_UNUSED_SLOT(13) HTMLVIEW_UNUSED_SLOT(14)
#endif
    HRESULT STDMETHODCALLTYPE get_length(LONG* count) override;
    HRESULT STDMETHODCALLTYPE item(VARIANT name, VARIANT index, IDispatch** item) override;

private:
    HRESULT ItemAt(size_t index, IDispatch** out);
    HRESULT ItemsNamed(const std::wstring& name, VARIANT index, IDispatch** out);

    ComPtr<DocumentObject> m_document;
    std::vector<std::shared_ptr<Node>> m_items;
    std::vector<std::wstring> m_names;  // names resolved as members
};

}  // namespace htmlview
