// The event object: window.event over the record of one event.
//
// Trap: a handler may keep the object after its event, and after its page
// has closed: it answers from its own record, and the document it holds
// stays usable as a tree.
#include "EventObject.h"
#include "DocumentObject.h"

namespace htmlview {

namespace {

// Ids start at 1 and must match kEventMembers entry for entry; InvokeMember switches on them.
enum EventMember : DISPID {
    kEvType = 1, kEvSrcElement, kEvClientX, kEvClientY, kEvScreenX, kEvScreenY, kEvX, kEvY, kEvButton,
    kEvReturnValue, kEvCancelBubble,
};
const MemberInfo kEventMembers[] = {
    {L"type", kEvType}, {L"srcElement", kEvSrcElement}, {L"clientX", kEvClientX}, {L"clientY", kEvClientY},
    {L"screenX", kEvScreenX}, {L"screenY", kEvScreenY}, {L"x", kEvX}, {L"y", kEvY}, {L"button", kEvButton},
    {L"returnValue", kEvReturnValue}, {L"cancelBubble", kEvCancelBubble}, {nullptr, 0},
};

// Writes a VT_I4 only when the caller asked for a result, and always returns S_OK.
HRESULT ReturnLong(LONG value, VARIANT* result) {
    if (result) { result->vt = VT_I4; result->lVal = value; }
    return S_OK;
}

// A missing put value gives DISP_E_PARAMNOTFOUND. Otherwise the value is converted to VT_BOOL, and
// a failed conversion leaves the target unchanged.
HRESULT PutBool(DISPPARAMS* params, bool& target) {
    VARIANT* value = PutValue(params);
    if (!value) return DISP_E_PARAMNOTFOUND;
    VARIANT converted;
    VariantInit(&converted);
    HRESULT hr = VariantChangeType(&converted, value, 0, VT_BOOL);
    if (FAILED(hr)) return hr;
    target = converted.boolVal != VARIANT_FALSE;
    return S_OK;
}

}  // namespace

// Holds its own copy of the record, holds the document and registers with it.
EventObject::EventObject(DocumentObject* document, const EventRecord& record)
    : m_document(ComPtr<DocumentObject>::Copy(document)), m_record(record) {
    m_document->Register(this);
}

// The document set in the constructor is never released before this point, so it is always there
// to unregister from.
EventObject::~EventObject() { m_document->Unregister(this); }

HRESULT EventObject::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // All three interfaces give the same pointer.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IDispatchEx) *out = static_cast<IDispatchEx*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

const MemberInfo* EventObject::Members() const { return kEventMembers; }

HRESULT EventObject::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // Only returnValue and cancelBubble accept writes. Every other member is read-only.
    if (put && id != kEvReturnValue && id != kEvCancelBubble) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
    case kEvType:
        return ReturnStringVariant(m_record.type, result);
    case kEvSrcElement: {
        // No source, or a source that is not an element, gives a null object with S_OK.
        if (!m_record.source || !m_record.source->IsElement()) {
            if (result) { result->vt = VT_DISPATCH; result->pdispVal = nullptr; }
            return S_OK;
        }
        ComPtr<IDispatch> element;
        RETURN_IF_FAILED(m_document->ElementFor(m_record.source, element.Receive()));
        return ReturnDispatchVariant(std::move(element), result);
    }
    // x and y report the same client-area point as clientX and clientY.
    case kEvClientX:
    case kEvX:
        return ReturnLong(m_record.client.x, result);
    case kEvClientY:
    case kEvY:
        return ReturnLong(m_record.client.y, result);
    case kEvScreenX:
        return ReturnLong(m_record.screen.x, result);
    case kEvScreenY:
        return ReturnLong(m_record.screen.y, result);
    case kEvButton:
        return ReturnLong(m_record.button, result);
    case kEvReturnValue:
        // Writes go to this object's own record, which the raiser reads back through Record().
        if (put) return PutBool(params, m_record.returnValue);
        if (result) { result->vt = VT_BOOL; result->boolVal = m_record.returnValue ? VARIANT_TRUE : VARIANT_FALSE; }
        return S_OK;
    case kEvCancelBubble:
        if (put) return PutBool(params, m_record.cancelBubble);
        if (result) { result->vt = VT_BOOL; result->boolVal = m_record.cancelBubble ? VARIANT_TRUE : VARIANT_FALSE; }
        return S_OK;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

}  // namespace htmlview
