// The element objects of the control.
#include "ElementObject.h"
#include "DocumentObject.h"
#include "FormControls.h"
#include "Input.h"
#include "ViewWindow.h"

#include <cwctype>

namespace htmlview {

// ---------------------------------------------------------------------------
// Elements

namespace {

enum ElementMember : DISPID {
    kElemId = 1, kElemClassName, kElemTagName, kElemParent, kElemChildren, kElemInnerHtml, kElemInnerText,
    kElemOuterHtml, kElemGetAttribute, kElemSetAttribute, kElemRemoveAttribute, kElemAll, kElemDocument,
    kElemName, kElemValue, kElemChecked, kElemSelectedIndex, kElemType,
};

const MemberInfo kElementMembers[] = {
    {L"id", kElemId}, {L"className", kElemClassName}, {L"tagName", kElemTagName},
    {L"parentElement", kElemParent}, {L"children", kElemChildren}, {L"innerHTML", kElemInnerHtml},
    {L"innerText", kElemInnerText}, {L"outerHTML", kElemOuterHtml}, {L"getAttribute", kElemGetAttribute},
    {L"setAttribute", kElemSetAttribute}, {L"removeAttribute", kElemRemoveAttribute}, {L"all", kElemAll},
    {L"document", kElemDocument}, {L"name", kElemName}, {L"value", kElemValue}, {L"checked", kElemChecked},
    {L"selectedIndex", kElemSelectedIndex}, {L"type", kElemType},
    {nullptr, 0},
};

std::wstring UpperCase(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

}  // namespace

ElementObject::ElementObject(DocumentObject* document, const std::shared_ptr<Node>& node)
    : m_document(ComPtr<DocumentObject>::Copy(document)), m_node(node),
      m_events(static_cast<IHtmlViewElement*>(this), this) {
    m_document->Register(this);
    m_node->object = this;
}

ElementObject::~ElementObject() {
    m_events.DropSinks();
    if (m_node && m_node->object == this) m_node->object = nullptr;
    if (m_document) m_document->Unregister(this);
}

void ElementObject::Detach() { m_events.DropSinks(); }

HRESULT ElementObject::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatchEx) *out = static_cast<IDispatchEx*>(this);
    else if (iid == IID_IDispatch || iid == __uuidof(IHtmlViewElement)) *out = static_cast<IHtmlViewElement*>(this);
    else if (iid == __uuidof(IHtmlViewElement2)) *out = static_cast<IHtmlViewElement2*>(this);
    else if (iid == IID_IConnectionPointContainer) *out = static_cast<IConnectionPointContainer*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Null markup is parsed as an empty string, so every child is dropped. The parsed fragment
// replaces all children, and PageChanged then has the view relayout and repaint.
HRESULT ElementObject::put_innerHTML(BSTR markup) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewElement), [&]() -> HRESULT {
        // ReplaceChildren runs before PageChanged, so the view lays out the new children and not
        // the old ones.
        m_node->ReplaceChildren(ParseFragment(markup ? markup : L""));
        m_document->PageChanged();
        return S_OK;
    });
}

HRESULT ElementObject::get_innerHTML(BSTR* markup) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewElement),
                                             [&] { return ReturnString(m_node->InnerMarkup(), markup); });
}

// Replaces every child with exactly one text node. The node holds the plain text and its escaped
// markup, so InnerText returns the text as given while InnerMarkup returns the escaped form. Null
// text becomes one empty text node, not no children.
HRESULT ElementObject::put_innerText(BSTR text) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewElement), [&]() -> HRESULT {
        auto node = std::make_shared<Node>(Node::Kind::Text);
        std::wstring plain = text ? text : L"";
        // The escaped form is kept next to the plain text so that innerHTML and outerHTML show
        // markup characters as text.
        std::wstring markup = EscapeText(plain);
        node->SetText(std::move(plain), std::move(markup));
        m_node->ReplaceChildren({node});
        m_document->PageChanged();
        return S_OK;
    });
}

HRESULT ElementObject::get_innerText(BSTR* text) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewElement),
                                             [&] { return ReturnString(m_node->InnerText(), text); });
}

const MemberInfo* ElementObject::Members() const { return kElementMembers; }

// The members of form fields: their values are the windows' (what a person
// typed), read and written through the view's fields.
HRESULT ElementObject::FieldMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    // Both kinds of property put count as a write. Any other flags read the member.
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    View* view = m_document->OwnerView();
    // Live field values are used only while the view still shows this document. After a close or a
    // navigation, every member below falls back to the node's attributes.
    Input* input = view && view->Document() == m_document.Get() ? view->PageInput() : nullptr;
    switch (id) {
    // Read-only. The type attribute is lowercased. An input with no type reads as "text". A select
    // always reads "select-one" and a textarea always reads "textarea", whatever their attributes
    // say. Any other tag gives the lowercased attribute or an empty string.
    case kElemType: {
        if (put) return DISP_E_MEMBERNOTFOUND;
        const std::wstring* type = m_node->Attribute(L"type");
        std::wstring text = type ? ToLower(*type) : std::wstring();
        if (m_node->tag == L"input" && text.empty()) text = L"text";
        if (m_node->tag == L"select") text = L"select-one";
        if (m_node->tag == L"textarea") text = L"textarea";
        return ReturnStringVariant(text, result);
    }
    // With a live field, the value is read and written through the form fields, which hold what
    // was typed. Without one, it is the value attribute. Neither path here calls PageChanged.
    case kElemValue: {
        if (put) {
            std::wstring text;
            HRESULT hr = ArgToString(PutValue(params), text);
            if (FAILED(hr)) return hr;
            if (input) input->Forms().SetValue(m_node, text);
            else m_node->SetAttribute(L"value", text);
            return S_OK;
        }
        if (input) return ReturnStringVariant(input->Forms().Value(m_node), result);
        const std::wstring* value = m_node->Attribute(L"value");
        return ReturnStringVariant(value ? *value : std::wstring(), result);
    }
    // The put value is converted to VT_BOOL, so for example the number 0 gives false and 1 gives
    // true. A failed conversion returns its error and changes nothing. Without a live field, the
    // checked attribute is set to "checked" or removed, and reading tests whether the attribute is
    // present.
    case kElemChecked: {
        if (put) {
            VARIANT* value = PutValue(params);
            VARIANT converted;
            VariantInit(&converted);
            HRESULT hr = value ? VariantChangeType(&converted, value, 0, VT_BOOL) : DISP_E_PARAMNOTFOUND;
            if (FAILED(hr)) return hr;
            const bool checked = converted.boolVal != VARIANT_FALSE;
            if (input) input->Forms().SetChecked(m_node, checked);
            else if (checked) m_node->SetAttribute(L"checked", L"checked");
            else m_node->RemoveAttribute(L"checked");
            return S_OK;
        }
        const bool checked = input ? input->Forms().Checked(m_node) : m_node->Attribute(L"checked") != nullptr;
        if (result) { result->vt = VT_BOOL; result->boolVal = checked ? VARIANT_TRUE : VARIANT_FALSE; }
        return S_OK;
    }
    // The put value is converted to VT_I4. Without a live field, a write is ignored but still
    // returns S_OK, and a read always returns -1.
    case kElemSelectedIndex: {
        if (put) {
            VARIANT* value = PutValue(params);
            VARIANT converted;
            VariantInit(&converted);
            HRESULT hr = value ? VariantChangeType(&converted, value, 0, VT_I4) : DISP_E_PARAMNOTFOUND;
            if (FAILED(hr)) return hr;
            if (input) input->Forms().SetSelectedIndex(m_node, converted.lVal);
            return S_OK;
        }
        if (result) { result->vt = VT_I4; result->lVal = input ? input->Forms().SelectedIndex(m_node) : -1; }
        return S_OK;
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// Dispatches on the ids of kElementMembers. A write to a read-only member, or to an unknown id,
// returns DISP_E_MEMBERNOTFOUND.
HRESULT ElementObject::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // A missing attribute reads as an empty string here, unlike getAttribute, which returns null.
    auto attributeText = [&](const wchar_t* name) -> std::wstring {
        const std::wstring* v = m_node->Attribute(name);
        return v ? *v : std::wstring();
    };
    // Converts the put value to a string, stores it as the attribute and asks for a relayout. A
    // conversion failure returns early and leaves the attribute unchanged.
    auto putAttribute = [&](const wchar_t* name) -> HRESULT {
        std::wstring text;
        HRESULT hr = ArgToString(PutValue(params), text);
        if (FAILED(hr)) return hr;
        m_node->SetAttribute(name, text);
        m_document->PageChanged();
        return S_OK;
    };
    switch (id) {
    case kElemId:
        return put ? putAttribute(L"id") : ReturnStringVariant(attributeText(L"id"), result);
    case kElemName:
        return put ? putAttribute(L"name") : ReturnStringVariant(attributeText(L"name"), result);
    case kElemClassName:
        // The script name className maps to the class attribute.
        return put ? putAttribute(L"class") : ReturnStringVariant(attributeText(L"class"), result);
    case kElemTagName:
        if (put) return DISP_E_MEMBERNOTFOUND;
        // Returns an uppercased copy, so a node tagged "div" reads as "DIV". The tag itself is not
        // changed.
        return ReturnStringVariant(UpperCase(m_node->tag), result);
    case kElemParent: {
        if (put) return DISP_E_MEMBERNOTFOUND;
        auto parent = m_node->Parent();
        // A missing parent, or one that is not an element, gives a null object with S_OK rather
        // than an error.
        if (!parent || !parent->IsElement()) {
            if (result) { result->vt = VT_DISPATCH; result->pdispVal = nullptr; }
            return S_OK;
        }
        ComPtr<IDispatch> object;
        // ElementFor gives back the node's existing object when it has one, so a node keeps one
        // scripting object.
        RETURN_IF_FAILED(m_document->ElementFor(parent, object.Receive()));
        return ReturnDispatchVariant(std::move(object), result);
    }
    case kElemChildren:
    case kElemAll: {
        if (put) return DISP_E_MEMBERNOTFOUND;
        std::vector<std::shared_ptr<Node>> items;
        // all gathers elements through CollectElements. children takes only the direct children
        // that are elements and skips text nodes. Each read makes a new collection over the nodes
        // as they are at that moment.
        if (id == kElemAll) CollectElements(m_node, items);
        else
            for (const auto& c : m_node->children)
                if (c->IsElement()) items.push_back(c);
        ComPtr<IDispatch> collection;
        RETURN_IF_FAILED(m_document->NewCollection(std::move(items), collection.Receive()));
        return ReturnDispatchVariant(std::move(collection), result);
    }
    case kElemInnerHtml:
    case kElemInnerText: {
        if (put) {
            std::wstring text;
            HRESULT hr = ArgToString(PutValue(params), text);
            if (FAILED(hr)) return hr;
            // The converted text is copied into a BSTR with its explicit length, then handed to
            // the COM setters. This way the parse or escape and the PageChanged call happen in one
            // place.
            const UniqueBstr b(SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size())));
            if (!b) return E_OUTOFMEMORY;
            return id == kElemInnerHtml ? put_innerHTML(b.Get()) : put_innerText(b.Get());
        }
        return ReturnStringVariant(id == kElemInnerHtml ? m_node->InnerMarkup() : m_node->InnerText(), result);
    }
    case kElemOuterHtml:
        if (put) return DISP_E_MEMBERNOTFOUND;
        return ReturnStringVariant(m_node->OuterMarkup(), result);
    case kElemGetAttribute:
    case kElemSetAttribute:
    case kElemRemoveAttribute: {
        // These members work only as method calls; reading them as properties fails.
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        std::wstring name;
        HRESULT hr = ArgToString(PositionalArg(params, 0), name);
        if (FAILED(hr)) return hr;
        // The name is taken as given apart from this alias, so getAttribute("className") and
        // getAttribute("class") read the same attribute.
        if (name == L"className") name = L"class";
        if (id == kElemGetAttribute) {
            const std::wstring* v = m_node->Attribute(name);
            if (!v) {
                // A missing attribute gives VT_NULL, not an empty string.
                if (result) result->vt = VT_NULL;
                return S_OK;
            }
            return ReturnStringVariant(*v, result);
        }
        if (id == kElemRemoveAttribute) {
            // Returns whether the attribute existed before removal. PageChanged runs even when
            // nothing was removed.
            bool had = m_node->Attribute(name) != nullptr;
            m_node->RemoveAttribute(name);
            m_document->PageChanged();
            if (result) { result->vt = VT_BOOL; result->boolVal = had ? VARIANT_TRUE : VARIANT_FALSE; }
            return S_OK;
        }
        std::wstring value;
        hr = ArgToString(PositionalArg(params, 1), value);
        if (FAILED(hr)) return hr;
        // Both arguments are converted before anything is stored, so a bad second argument leaves
        // the attribute unchanged.
        m_node->SetAttribute(name, value);
        m_document->PageChanged();
        return S_OK;
    }
    case kElemValue:
    case kElemChecked:
    case kElemSelectedIndex:
    case kElemType:
        return FieldMember(id, flags, params, result);
    case kElemDocument:
        if (put) return DISP_E_MEMBERNOTFOUND;
        // Returns the document's primary dispatch with a reference of its own for the caller.
        return ReturnDispatchVariant(ComPtr<IDispatch>::Copy(m_document->PrimaryDispatch()), result);
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

}  // namespace htmlview
