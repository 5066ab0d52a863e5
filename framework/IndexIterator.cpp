/*
 * Walks indexed COM collections by position, one item at a time. CIndexIterator keeps a VT_I4
 * index and the index of the last item, and each subclass supplies the length and the item at the
 * current index for its XML node list or HTML element collection. Reset starts over and hands out
 * the collection slot to fill. MoveNext reads the length on its first call and then advances.
 * GetCurrent fetches the current item and queries it for the requested interface.
 */
#include "framework/IndexIterator.h"

#include "base/HResult.h"

CIndexIterator::CIndexIterator() noexcept : m_index(-1), m_last(-1) {}

void CIndexIterator::ResetIndex() noexcept {
    m_index.Clear();
    m_index.vt = VT_I4;
    m_index.lVal = -1;
    m_last = -1;
}

HRESULT CIndexIterator::MoveNext() {
    // Past the last item: a known length means the end. With no length read yet, FetchCount sets
    // the index to -1 so that the increment below lands on 0. Example: length 3 gives m_last 2, so
    // the index runs 0, 1, 2 and the next call returns S_FALSE.
    if (m_index.lVal >= m_last) {
        if (m_last >= 0) return S_FALSE;
        const HRESULT hr = FetchCount();
        if (hr != S_OK) return hr;
    }
    ++m_index.lVal;
    return S_OK;
}

HRESULT CIndexIterator::FetchCount() {
    m_last = -1;
    m_index.lVal = -1;
    long length = 0;
    const HRESULT hr = FetchLength(&length);
    if (SUCCEEDED(hr) && length > 0) {
        m_last = length - 1;
        return S_OK;
    }
    m_last = -1;
    return FAILED(hr) ? hr : S_FALSE;
}

HRESULT CIndexIterator::GetCurrent(REFIID iid, void** item) {
    if (!item) return E_POINTER;
    *item = nullptr;
    if (m_index.lVal < 0) return CO_E_NOTINITIALIZED;
    CComPtr<IUnknown> current;
    const HRESULT hr = FetchItem(&current);
    // With no item, FetchItem's own result is returned and *item stays NULL.
    if (!current) return hr;
    return current->QueryInterface(iid, item);
}

// Only the index is reset; the slot is returned so a DOM call can write the list into it.
IXMLDOMNodeList** CXmlNodeIterator::Reset() noexcept {
    ResetIndex();
    return &m_collection;
}

HRESULT CXmlNodeIterator::GetCurrentElement(IXMLDOMElement** element) {
    return GetCurrent(__uuidof(IXMLDOMElement), reinterpret_cast<void**>(element));
}

HRESULT CXmlNodeIterator::FetchItem(IUnknown** item) {
    *item = nullptr;
    if (!m_collection) return E_NOINTERFACE;
    CComPtr<IXMLDOMNode> node;
    const HRESULT hr = m_collection->get_item(m_index.lVal, &node);
    *item = node.Detach();
    return hr;
}

HRESULT CXmlNodeIterator::FetchLength(long* length) {
    if (!m_collection) return E_NOINTERFACE;
    return m_collection->get_length(length);
}

IHTMLElementCollection** CHtmlCollectionIterator::Reset() noexcept {
    ResetIndex();
    return &m_collection;
}

HRESULT CHtmlCollectionIterator::FetchItem(IUnknown** item) {
    *item = nullptr;
    if (!m_collection) return E_NOINTERFACE;
    CComPtr<IDispatch> element;
    // The index VARIANT goes as both the name and the index argument.
    const HRESULT hr = m_collection->item(m_index, m_index, &element);
    *item = element.Detach();
    return hr;
}

HRESULT CHtmlCollectionIterator::FetchLength(long* length) {
    if (!m_collection) return E_NOINTERFACE;
    return m_collection->get_length(length);
}
