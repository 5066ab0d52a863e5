// The collection objects of the control.
#include "CollectionObject.h"
#include "DocumentObject.h"

#include <algorithm>

namespace htmlview {

// ---------------------------------------------------------------------------
// Collections

namespace {

// Exposes a fixed list of a document's element nodes to scripts, through IHtmlViewCollection and
// through IDispatchEx members. Each collection holds its DocumentObject and registers with it for
// as long as it lives. The document turns nodes into element objects (ElementFor) and builds
// sub-collections (NewCollection). A string of decimal digits or a number picks an item by
// position, any other string picks the items whose id or name equals it, and tags filters the
// items by tag. Property names such as coll.foo or coll[3] get DISPIDs in ResolveExtra and are
// read in InvokeExtra, and names are kept in m_names so that their DISPIDs stay fixed.
enum CollectionMember : DISPID { kCollLength = 1, kCollItem, kCollTags };
// The nullptr entry ends the table that Members returns.
const MemberInfo kCollectionMembers[] = {
    {L"length", kCollLength}, {L"item", kCollItem}, {L"tags", kCollTags}, {nullptr, 0},
};
// A position maps to its own offset from kExtraBase, so item 5 answers to kExtraBase + 5.
constexpr DISPID kCollIndexBase = kExtraBase;         // items by position
// A name's DISPID is kCollNameBase plus its slot in m_names, and InvokeExtra tells names from
// positions by comparing against this base.
constexpr DISPID kCollNameBase = kExtraBase + 100000;  // items by id or name

// Accepts only a non-empty run of ASCII digits. A sign, a space or any other character gives
// false, and so does a value over 0x7FFFFFF, which is checked after each digit so that v never
// overflows. For example, "12" sets index to 12, while "1a" and "" leave index alone and return
// false.
bool ParseIndex(const wchar_t* text, size_t& index) {
    if (!text || !*text) return false;
    size_t v = 0;
    for (const wchar_t* p = text; *p; ++p) {
        if (*p < L'0' || *p > L'9') return false;
        v = v * 10 + static_cast<size_t>(*p - L'0');
        if (v > 0x7FFFFFF) return false;
    }
    index = v;
    return true;
}

// An item found (VT_DISPATCH) or none (VT_NULL); without a result it goes.
HRESULT ReturnItem(ComPtr<IDispatch> object, VARIANT* result) {
    // With no result slot, a found object is simply released when the ComPtr goes out of scope.
    if (!object) {
        if (result) result->vt = VT_NULL;
        return S_OK;
    }
    return ReturnDispatchVariant(std::move(object), result);
}

}  // namespace

// The constructor calls Register only after m_document is set, and the destructor's Unregister
// takes this object back out of the document's member set.
CollectionObject::CollectionObject(DocumentObject* document, std::vector<std::shared_ptr<Node>> items)
    : m_document(ComPtr<DocumentObject>::Copy(document)), m_items(std::move(items)) {
    m_document->Register(this);
}

CollectionObject::~CollectionObject() {
    m_document->Unregister(this);
}

HRESULT CollectionObject::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // IUnknown resolves through the IDispatchEx base, while IDispatch resolves to
    // IHtmlViewCollection, so both requests give pointers into this one object.
    if (iid == IID_IUnknown || iid == IID_IDispatchEx) *out = static_cast<IDispatchEx*>(this);
    else if (iid == IID_IDispatch || iid == __uuidof(IHtmlViewCollection)) *out = static_cast<IHtmlViewCollection*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT CollectionObject::get_length(LONG* count) {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(m_items.size());
    return S_OK;
}

// Out of range is not an error, and *out is left untouched. Each caller nulls *out or passes an
// empty ComPtr first, so the result reads as a null item.
HRESULT CollectionObject::ItemAt(size_t index, IDispatch** out) {
    if (index >= m_items.size()) return S_OK;  // nothing there: a null item
    return m_document->ElementFor(m_items[index], out);
}

// Matching is exact and case-sensitive, on either id or name. With a usable index, one match is
// picked: for three matches, index 1 gives the second, and index 3 or -1 gives nothing. Without an
// index, a single match returns the element itself, and several return a new collection of them.
HRESULT CollectionObject::ItemsNamed(const std::wstring& name, VARIANT index, IDispatch** out) {
    std::vector<std::shared_ptr<Node>> matches;
    for (const auto& node : m_items) {
        const std::wstring* id = node->Attribute(L"id");
        const std::wstring* nm = node->Attribute(L"name");
        if ((id && *id == name) || (nm && *nm == name)) matches.push_back(node);
    }
    if (matches.empty()) return S_OK;
    VARIANT position;
    VariantInit(&position);
    if (index.vt != VT_EMPTY && index.vt != VT_ERROR &&
        SUCCEEDED(VariantChangeType(&position, &index, 0, VT_I4))) {
        // A negative or too-large position gives S_OK with no item, not an error.
        if (position.lVal < 0 || static_cast<size_t>(position.lVal) >= matches.size()) return S_OK;
        return m_document->ElementFor(matches[static_cast<size_t>(position.lVal)], out);
    }
    if (matches.size() == 1) return m_document->ElementFor(matches[0], out);
    return m_document->NewCollection(std::move(matches), out);
}

HRESULT CollectionObject::item(VARIANT name, VARIANT index, IDispatch** out) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewCollection), [&]() -> HRESULT {
        if (!out) return E_POINTER;
        *out = nullptr;
        // A missing name (VT_EMPTY, or VT_ERROR as COM passes for an omitted optional argument)
        // makes index the key, so item(empty, 2) acts like item(2).
        const VARIANT* key = V_VT(&name) == VT_EMPTY || V_VT(&name) == VT_ERROR ? &index : &name;
        // A by-reference variant is unwrapped one level, so a script's VARIANT reference is read
        // as its value.
        if (V_VT(key) == (VT_BYREF | VT_VARIANT)) key = V_VARIANTREF(key);
        if (V_VT(key) == VT_BSTR) {
            size_t position = 0;
            // A digit string selects by position, so item("2") and item(2) return the same
            // element.
            if (ParseIndex(V_BSTR(key), position)) return ItemAt(position, out);
            // Index is passed on as the position among matches only when name was the key. When
            // index itself was the key, an empty VARIANT is passed, so all matches are considered.
            return ItemsNamed(V_BSTR(key) ? V_BSTR(key) : L"", key == &name ? index : VARIANT{}, out);
        }
        // An empty key gives a null item.
        if (V_VT(key) == VT_EMPTY) return S_OK;
        VARIANT number;
        VariantInit(&number);
        HRESULT hr = VariantChangeType(&number, const_cast<VARIANT*>(key), 0, VT_I4);
        // Anything that cannot convert to a 32-bit integer, such as an object, is rejected as an
        // invalid argument rather than treated as a miss.
        if (FAILED(hr)) return E_INVALIDARG;
        // Negative numbers give a null item, because ItemAt takes a size_t and would otherwise see
        // a huge value.
        if (number.lVal < 0) return S_OK;
        return ItemAt(static_cast<size_t>(number.lVal), out);
    });
}

const MemberInfo* CollectionObject::Members() const { return kCollectionMembers; }

HRESULT CollectionObject::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    switch (id) {
    case kCollLength: {
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
        if (result) { result->vt = VT_I4; result->lVal = static_cast<LONG>(m_items.size()); }
        return S_OK;
    }
    // The default member lets scripts call the collection itself, as in coll(0), with any flags.
    // That call takes the same path as item.
    case DISPID_VALUE:
    case kCollItem: {
        if (id == kCollItem && !(flags & DISPATCH_METHOD)) {
            // The method itself as a value: scripts only call it.
            return DISP_E_MEMBERNOTFOUND;
        }
        VARIANT empty;
        VariantInit(&empty);
        VARIANT* first = PositionalArg(params, 0);
        VARIANT* second = PositionalArg(params, 1);
        if (!first) return DISP_E_PARAMNOTFOUND;
        ComPtr<IDispatch> object;
        // A missing second argument goes to item as an empty VARIANT, which ItemsNamed then
        // ignores.
        RETURN_IF_FAILED(item(*first, second ? *second : empty, object.Receive()));
        return ReturnItem(std::move(object), result);
    }
    case kCollTags: {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        std::wstring tag;
        HRESULT hr = ArgToString(PositionalArg(params, 0), tag);
        if (FAILED(hr)) return hr;
        // The argument is lowercased and compared exactly with each node's tag. The result is
        // always a new collection, which is empty when nothing matches.
        tag = ToLower(tag);
        std::vector<std::shared_ptr<Node>> matches;
        for (const auto& node : m_items)
            if (node->tag == tag) matches.push_back(node);
        ComPtr<IDispatch> collection;
        RETURN_IF_FAILED(m_document->NewCollection(std::move(matches), collection.Receive()));
        return ReturnDispatchVariant(std::move(collection), result);
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// A position resolves only while it is inside the list, and a name resolves only if some item
// currently has it as an id or name. m_names only grows, so a DISPID once handed out keeps meaning
// the same name. For example, the first name seen, "foo", gets kCollNameBase + 0.
HRESULT CollectionObject::ResolveExtra(BSTR name, DWORD, DISPID* id) {
    size_t position = 0;
    if (ParseIndex(name, position)) {
        if (position >= m_items.size()) return DISP_E_UNKNOWNNAME;
        *id = kCollIndexBase + static_cast<DISPID>(position);
        return S_OK;
    }
    for (const auto& node : m_items) {
        const std::wstring* nodeId = node->Attribute(L"id");
        const std::wstring* nodeName = node->Attribute(L"name");
        if ((nodeId && *nodeId == name) || (nodeName && *nodeName == name)) {
            auto it = std::find(m_names.begin(), m_names.end(), std::wstring(name));
            if (it == m_names.end()) it = m_names.insert(m_names.end(), name);
            *id = kCollNameBase + static_cast<DISPID>(it - m_names.begin());
            return S_OK;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

// Only property reads are served. A name DISPID repeats the ItemsNamed lookup on each read. Any
// other DISPID is taken as a position below kCollNameBase.
HRESULT CollectionObject::InvokeExtra(DISPID id, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                      IServiceProvider*) {
    if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
    ComPtr<IDispatch> object;
    if (id >= kCollNameBase) {
        size_t k = static_cast<size_t>(id - kCollNameBase);
        if (k >= m_names.size()) return DISP_E_MEMBERNOTFOUND;
        VARIANT empty;
        VariantInit(&empty);
        RETURN_IF_FAILED(ItemsNamed(m_names[k], empty, object.Receive()));
    } else {
        RETURN_IF_FAILED(ItemAt(static_cast<size_t>(id - kCollIndexBase), object.Receive()));
    }
    return ReturnItem(std::move(object), result);
}

}  // namespace htmlview
