// Iterators over indexed collections: XML node lists and HTML element
// collections. An iterator is a plain object of its user's function (no
// reference count); it owns the collection it walks.
//
//     CXmlNodeIterator nodes;
//     RETURN_IF_FAILED(element->getElementsByTagName(name, nodes.Receive()));
//     while (nodes.MoveNext() == S_OK) { ... nodes.GetCurrentElement(&item) ... }
#pragma once

#include <atlbase.h>
#include <mshtml.h>

#include "framework/XmlDom.h"

class CIndexIterator {
public:
    CIndexIterator() noexcept;
    virtual ~CIndexIterator() = default;
    CIndexIterator(const CIndexIterator&) = delete;
    CIndexIterator& operator=(const CIndexIterator&) = delete;

    // S_OK when the index now names an item; S_FALSE at the end (for good);
    // the length query's failure, or E_NOINTERFACE without a collection.
    // The first call reads the length.
    HRESULT MoveNext();
    // Reads the collection's length. S_FALSE for an empty collection.
    HRESULT FetchCount();
    // The current item asked for `iid` (a new reference). Before the first
    // successful MoveNext: NULL and CO_E_NOTINITIALIZED.
    HRESULT GetCurrent(REFIID iid, void** item);

protected:
    // The item at the current index (a new reference), or NULL.
    virtual HRESULT FetchItem(IUnknown** item) = 0;
    // The collection's length; E_NOINTERFACE without a collection.
    virtual HRESULT FetchLength(long* length) = 0;
    void ResetIndex() noexcept;

    CComVariant m_index;  // VT_I4
    long m_last;          // index of the last item; -1 until the length is read
};

class CXmlNodeIterator : public CIndexIterator {
public:
    // Starts over and hands out the (emptied) collection slot for the call
    // that delivers the list.
    IXMLDOMNodeList** Receive() noexcept;
    HRESULT GetCurrentElement(IXMLDOMElement** element);

protected:
    HRESULT FetchItem(IUnknown** item) override;
    HRESULT FetchLength(long* length) override;

private:
    CComPtr<IXMLDOMNodeList> m_collection;
};

class CHtmlCollectionIterator : public CIndexIterator {
public:
    IHTMLElementCollection** Receive() noexcept;

protected:
    HRESULT FetchItem(IUnknown** item) override;
    HRESULT FetchLength(long* length) override;

private:
    CComPtr<IHTMLElementCollection> m_collection;
};
