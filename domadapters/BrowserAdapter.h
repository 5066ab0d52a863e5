// The adapter of the HTML view control's browser object: the desktop browser
// interfaces, and the control's OLE embedding interfaces passed on.
#pragma once

#include "domadapters/DomAdapter.h"

class CBrowserAdapter : public CDomAdapter<IWebBrowser2, CWebBrowser2Stubs>,
                        public COleObjectStubs,
                        public CQuickActivateStubs,
                        public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(CBrowserAdapter)
        COM_INTERFACE_ENTRY(IDispatchEx)
        COM_INTERFACE_ENTRY2(IDispatch, IWebBrowser2)
        COM_INTERFACE_ENTRY(IWebBrowser)
        COM_INTERFACE_ENTRY(IWebBrowser2)
        COM_INTERFACE_ENTRY(IWebBrowserApp)
        COM_INTERFACE_ENTRY(IOleObject)
        COM_INTERFACE_ENTRY_FUNC(IID_IQuickActivate, 0, QueryQuickActivate)
        COM_INTERFACE_ENTRY_BLIND_MEMBER(m_inner)
    END_COM_MAP()

    HRESULT SetInner(IUnknown* source) noexcept override;
    // Reads the view window from the control's browser object (IOleWindow).
    virtual HRESULT OnSetInner(IUnknown* source) noexcept;
    // Passes the rectangles to the control's IOleInPlaceObject.
    virtual HRESULT SetObjectRects(LPCRECT position, LPCRECT clip) noexcept;

    // Interface-map function: the adapter's own IQuickActivate, only while
    // the control's object has one (asked again at every query).
    static HRESULT WINAPI QueryQuickActivate(void* object, REFIID iid, void** ppv, DWORD_PTR data) noexcept;

    HWND ViewWindow() const noexcept { return m_viewWindow; }

protected:
    IUnknown* InnerObject() const noexcept override { return m_inner; }

    CComPtr<IHtmlViewBrowser> m_inner;
    HWND m_viewWindow = nullptr;
};
