/*
 * Appends a referenced, non-null item to the adapter item list; a null item gives E_INVALIDARG.
 */
#include "domadapters/DomAdapter.h"

#include "bridges/ComBoundary.h"

HRESULT CAdapterItemList::Add(IDispatch* item) noexcept {
    if (!item) return E_INVALIDARG;
    return ComBoundaryAs(E_OUTOFMEMORY, [&] {
        // When full, grows by kGrowth slots at a time: a full list of 10 reserves 20.
        if (m_items.size() == m_items.capacity()) m_items.reserve(m_items.size() + kGrowth);
        m_items.emplace_back(item);
    });
}
