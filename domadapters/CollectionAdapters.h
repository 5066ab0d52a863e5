// Adapters of the HTML view control's collection object.
#pragma once

#include "domadapters/DomAdapter.h"
#include "domadapters/HtmlViewPositions.h"

// IHTMLFramesCollection2 over the control's collection.
class CFramesCollectionAdapter : public CDomAdapter<IHTMLFramesCollection2, CHtmlFramesCollection2Stubs>,
                                 public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(CFramesCollectionAdapter)
        COM_INTERFACE_ENTRY(IDispatchEx)
        COM_INTERFACE_ENTRY2(IDispatch, IHTMLFramesCollection2)
        COM_INTERFACE_ENTRY(IHTMLFramesCollection2)
        COM_INTERFACE_ENTRY_BLIND_MEMBER(m_inner)
    END_COM_MAP()

    // IHTMLFramesCollection2
    // The control's own frame object (not an adapter) as VT_DISPATCH.
    STDMETHOD(item)(VARIANT* index, VARIANT* result) override;
    // The item list's count when it holds anything, else the control collection's own.
    STDMETHOD(get_length)(LONG* count) override {
        return m_items.CountOr(m_inner.p, HtmlViewPositions::kCollectionLength, count);
    }

    HRESULT SetInner(IUnknown* source) noexcept override { return TakeInner(source, m_inner); }
    // Appends to the item list (a null object: E_INVALIDARG).
    virtual HRESULT AddItem(IDispatch* item) noexcept { return m_items.Add(item); }

protected:
    IUnknown* InnerObject() const noexcept override { return m_inner; }

    CComPtr<IHtmlViewCollection> m_inner;
    CAdapterItemList m_items;
};

// IHTMLElementCollection over the control's collection.
class CElementCollectionAdapter : public CDomAdapter<IHTMLElementCollection, CHtmlElementCollectionStubs>,
                                  public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(CElementCollectionAdapter)
        COM_INTERFACE_ENTRY(IDispatchEx)
        COM_INTERFACE_ENTRY2(IDispatch, IHTMLElementCollection)
        COM_INTERFACE_ENTRY(IHTMLElementCollection)
        COM_INTERFACE_ENTRY_BLIND_MEMBER(m_inner)
    END_COM_MAP()

    // IHTMLElementCollection
    STDMETHOD(toString)(BSTR* text) override;
    // As the frames collection's.
    STDMETHOD(get_length)(LONG* count) override {
        return m_items.CountOr(m_inner.p, HtmlViewPositions::kCollectionLength, count);
    }
    // A second collection adapter over the same control collection (the
    // control offers no enumerator).
    STDMETHOD(get__newEnum)(IUnknown** enumerator) override;
    // The control's own object (an element, or a collection when the name
    // matches several): callers wrap it themselves.
    STDMETHOD(item)(VARIANT name, VARIANT index, IDispatch** object) override;

    HRESULT SetInner(IUnknown* source) noexcept override { return TakeInner(source, m_inner); }
    virtual HRESULT AddItem(IDispatch* item) noexcept { return m_items.Add(item); }

protected:
    IUnknown* InnerObject() const noexcept override { return m_inner; }

    CComPtr<IHtmlViewCollection> m_inner;
    CAdapterItemList m_items;
};
