// The element objects of the control.
#include "ElementObject.h"
#include "DocumentObject.h"
#include "ViewWindow.h"

#include <cwctype>

namespace htmlview {

// ---------------------------------------------------------------------------
// Elements

namespace {

enum ElementMember : DISPID {
    kElemId = 1, kElemClassName, kElemTagName, kElemParent, kElemChildren, kElemInnerHtml, kElemInnerText,
    kElemOuterHtml, kElemGetAttribute, kElemSetAttribute, kElemRemoveAttribute, kElemAll, kElemDocument,
    kElemName,
};

const MemberInfo kElementMembers[] = {
    {L"id", kElemId}, {L"className", kElemClassName}, {L"tagName", kElemTagName},
    {L"parentElement", kElemParent}, {L"children", kElemChildren}, {L"innerHTML", kElemInnerHtml},
    {L"innerText", kElemInnerText}, {L"outerHTML", kElemOuterHtml}, {L"getAttribute", kElemGetAttribute},
    {L"setAttribute", kElemSetAttribute}, {L"removeAttribute", kElemRemoveAttribute}, {L"all", kElemAll},
    {L"document", kElemDocument}, {L"name", kElemName}, {nullptr, 0},
};

std::wstring UpperCase(std::wstring text) {
    for (auto& c : text) c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

}  // namespace

ElementObject::ElementObject(DocumentObject* document, const std::shared_ptr<Node>& node)
    : m_document(document), m_node(node), m_events(static_cast<IHtmlViewElement*>(this), this) {
    m_document->AddRef();
    m_document->Register(this);
    m_node->object = this;
}

ElementObject::~ElementObject() {
    m_events.DropSinks();
    if (m_node && m_node->object == this) m_node->object = nullptr;
    if (m_document) {
        m_document->Unregister(this);
        m_document->Release();
    }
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

HRESULT ElementObject::put_innerHTML(BSTR markup) {
    return NoThrow([&]() -> HRESULT {
    m_node->ReplaceChildren(ParseFragment(markup ? markup : L""));
    m_document->PageChanged();
    return S_OK;
});
}

HRESULT ElementObject::get_innerHTML(BSTR* markup) {
    return NoThrow([&] { return ReturnString(m_node->InnerMarkup(), markup); });
}

HRESULT ElementObject::put_innerText(BSTR text) {
    return NoThrow([&]() -> HRESULT {
    auto node = std::make_shared<Node>(Node::Kind::Text);
    node->text = text ? text : L"";
    node->raw = EscapeText(node->text);
    m_node->ReplaceChildren({node});
    m_document->PageChanged();
    return S_OK;
});
}

HRESULT ElementObject::get_innerText(BSTR* text) {
    return NoThrow([&] { return ReturnString(m_node->InnerText(), text); });
}

HRESULT ElementObject::EnumConnectionPoints(IEnumConnectionPoints** out) { return EnumOneConnectionPoint(&m_events, out); }

HRESULT ElementObject::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IDispatch) return CONNECT_E_NOCONNECTION;
    *out = &m_events;
    m_events.AddRef();
    return S_OK;
}

const MemberInfo* ElementObject::Members() const { return kElementMembers; }

HRESULT ElementObject::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    auto attributeText = [&](const wchar_t* name) -> std::wstring {
        const std::wstring* v = m_node->Attribute(name);
        return v ? *v : std::wstring();
    };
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
        return put ? putAttribute(L"class") : ReturnStringVariant(attributeText(L"class"), result);
    case kElemTagName:
        if (put) return DISP_E_MEMBERNOTFOUND;
        return ReturnStringVariant(UpperCase(m_node->tag), result);
    case kElemParent: {
        if (put) return DISP_E_MEMBERNOTFOUND;
        auto parent = m_node->Parent();
        if (!parent || !parent->IsElement()) {
            if (result) { result->vt = VT_DISPATCH; result->pdispVal = nullptr; }
            return S_OK;
        }
        IDispatch* object = nullptr;
        HRESULT hr = m_document->ElementFor(parent, &object);
        if (FAILED(hr)) return hr;
        return ReturnDispatchVariant(object, result);
    }
    case kElemChildren:
    case kElemAll: {
        if (put) return DISP_E_MEMBERNOTFOUND;
        std::vector<std::shared_ptr<Node>> items;
        if (id == kElemAll) CollectElements(m_node, items);
        else
            for (const auto& c : m_node->children)
                if (c->IsElement()) items.push_back(c);
        IDispatch* collection = nullptr;
        HRESULT hr = m_document->NewCollection(std::move(items), &collection);
        if (FAILED(hr)) return hr;
        return ReturnDispatchVariant(collection, result);
    }
    case kElemInnerHtml:
    case kElemInnerText: {
        if (put) {
            std::wstring text;
            HRESULT hr = ArgToString(PutValue(params), text);
            if (FAILED(hr)) return hr;
            BSTR b = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
            if (!b) return E_OUTOFMEMORY;
            hr = id == kElemInnerHtml ? put_innerHTML(b) : put_innerText(b);
            SysFreeString(b);
            return hr;
        }
        return ReturnStringVariant(id == kElemInnerHtml ? m_node->InnerMarkup() : m_node->InnerText(), result);
    }
    case kElemOuterHtml:
        if (put) return DISP_E_MEMBERNOTFOUND;
        return ReturnStringVariant(m_node->OuterMarkup(), result);
    case kElemGetAttribute:
    case kElemSetAttribute:
    case kElemRemoveAttribute: {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        std::wstring name;
        HRESULT hr = ArgToString(PositionalArg(params, 0), name);
        if (FAILED(hr)) return hr;
        if (name == L"className") name = L"class";
        if (id == kElemGetAttribute) {
            const std::wstring* v = m_node->Attribute(name);
            if (!v) {
                if (result) result->vt = VT_NULL;
                return S_OK;
            }
            return ReturnStringVariant(*v, result);
        }
        if (id == kElemRemoveAttribute) {
            bool had = m_node->Attribute(name) != nullptr;
            m_node->RemoveAttribute(name);
            m_document->PageChanged();
            if (result) { result->vt = VT_BOOL; result->boolVal = had ? VARIANT_TRUE : VARIANT_FALSE; }
            return S_OK;
        }
        std::wstring value;
        hr = ArgToString(PositionalArg(params, 1), value);
        if (FAILED(hr)) return hr;
        m_node->SetAttribute(name, value);
        m_document->PageChanged();
        return S_OK;
    }
    case kElemDocument:
        if (put) return DISP_E_MEMBERNOTFOUND;
        m_document->AddRef();
        return ReturnDispatchVariant(m_document->PrimaryDispatch(), result);
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

}  // namespace htmlview
