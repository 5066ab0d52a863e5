#include "domadapters/DomAdapter.h"

HRESULT CAdapterItemList::Add(IDispatch* item) noexcept {
    if (!item) return E_INVALIDARG;
    try {
        if (m_items.size() == m_items.capacity()) m_items.reserve(m_items.size() + kGrowth);
        m_items.emplace_back(item);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
