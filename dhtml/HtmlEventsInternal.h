// What the dispatcher, the two sinks and the connecting of a document share
// and nobody else sees.
#pragma once

#include "dhtml/HtmlEvents.h"

#include "bridges/ComBoundary.h"  // ComBoundaryAs: every sink answers a throwing handler DISP_E_EXCEPTION

#include <cwchar>

namespace html_events_detail {

// The answer of an element event: TRUE when the handler answered S_OK.
inline void SetEventAnswer(VARIANT* result, HRESULT handlerResult) noexcept {
    if (!result) return;
    ::VariantClear(result);
    result->vt = VT_BOOL;
    result->boolVal = handlerResult == S_OK ? VARIANT_TRUE : VARIANT_FALSE;
}

// Whether an element's id, class or control name is the one a map row names:
// case-sensitive, and a missing name (null) matches nothing, not even "".
inline bool SameName(const wchar_t* a, const wchar_t* b) noexcept { return a && b && std::wcscmp(a, b) == 0; }

// The first row of `map` (null: no map) for `dispid` that `accepts` (a
// predicate over the row) takes, or null: the one walk over an event map,
// made by the dispatcher and by both sinks. It stops at the end row.
template <class TAccepts>
const HtmlEventMapEntry* FindMapRow(const HtmlEventMapEntry* map, DISPID dispid, TAccepts&& accepts) {
    for (const HtmlEventMapEntry* row = map; row && row->kind != ekEnd; ++row)
        if (row->dispid == dispid && accepts(*row)) return row;
    return nullptr;
}

// A sink's reference on itself for one delivery: whoever lets it go meanwhile
// (a hook that destroys the dialog's window empties the sink lists) leaves it
// alive until the delivery has returned. Declared first in a delivery, so
// that it is the last thing to touch the sink.
class DeliveryReference {
public:
    explicit DeliveryReference(IUnknown* sink) noexcept : m_sink(sink) { m_sink->AddRef(); }
    ~DeliveryReference() { m_sink->Release(); }
    DeliveryReference(const DeliveryReference&) = delete;
    DeliveryReference& operator=(const DeliveryReference&) = delete;

private:
    IUnknown* m_sink;
};

// Counted sinks: the reference count of a sink made with new.
inline ULONG AddSinkReference(LONG& refs) noexcept { return static_cast<ULONG>(::InterlockedIncrement(&refs)); }

}  // namespace html_events_detail
