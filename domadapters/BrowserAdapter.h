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

    // IWebBrowser, IWebBrowserApp, IWebBrowser2: what the adapter provides.
    // Navigate drops the headers and passes the address as given.
    STDMETHOD(Navigate)(BSTR url, VARIANT* flags, VARIANT* targetFrameName, VARIANT* postData,
                        VARIANT* headers) override;
    STDMETHOD(Stop)() override;
    // A new document adapter pair at every call.
    STDMETHOD(get_Document)(IDispatch** document) override;
    STDMETHOD(get_Width)(LONG* width) override;
    STDMETHOD(put_Width)(LONG width) override;
    STDMETHOD(get_Height)(LONG* height) override;
    STDMETHOD(put_Height)(LONG height) override;
    STDMETHOD(get_Busy)(VARIANT_BOOL* busy) override;
    STDMETHOD(get_HWND)(SHANDLE_PTR* window) override;
    // READYSTATE_LOADING while busy, else READYSTATE_COMPLETE.
    STDMETHOD(get_ReadyState)(READYSTATE* state) override;

    // IOleObject: passed to the control's IOleObject (E_NOINTERFACE without
    // one). SetClientSite puts the old site back when the new one is refused.
    STDMETHOD(SetClientSite)(IOleClientSite* site) override;
    STDMETHOD(GetClientSite)(IOleClientSite** site) override;
    STDMETHOD(SetHostNames)(LPCOLESTR app, LPCOLESTR object) override;
    STDMETHOD(Close)(DWORD saveOption) override;
    STDMETHOD(SetMoniker)(DWORD which, IMoniker* moniker) override;
    STDMETHOD(GetMoniker)(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHOD(InitFromData)(IDataObject* data, WINBOOL creation, DWORD reserved) override;
    STDMETHOD(GetClipboardData)(DWORD reserved, IDataObject** data) override;
    STDMETHOD(DoVerb)(LONG verb, LPMSG msg, IOleClientSite* site, LONG index, HWND parent, LPCRECT rect) override;
    STDMETHOD(EnumVerbs)(IEnumOLEVERB** verbs) override;
    STDMETHOD(Update)() override;
    STDMETHOD(IsUpToDate)() override;
    STDMETHOD(GetUserClassID)(CLSID* clsid) override;
    STDMETHOD(GetUserType)(DWORD form, LPOLESTR* userType) override;
    STDMETHOD(SetExtent)(DWORD aspect, SIZEL* size) override;
    STDMETHOD(GetExtent)(DWORD aspect, SIZEL* size) override;
    STDMETHOD(Advise)(IAdviseSink* sink, DWORD* connection) override;
    STDMETHOD(Unadvise)(DWORD connection) override;
    STDMETHOD(EnumAdvise)(IEnumSTATDATA** advise) override;
    STDMETHOD(GetMiscStatus)(DWORD aspect, DWORD* status) override;
    STDMETHOD(SetColorScheme)(LOGPALETTE* palette) override;

    // IQuickActivate: passed to the control's IQuickActivate. QuickActivate
    // hands the control the container record without its client site (the
    // caller's record keeps a null site afterwards) and then sets the site
    // through SetClientSite.
    STDMETHOD(QuickActivate)(QACONTAINER* container, QACONTROL* control) override;
    STDMETHOD(SetContentExtent)(LPSIZEL size) override;
    STDMETHOD(GetContentExtent)(LPSIZEL size) override;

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

private:
    // The control's interface Q, asked for at every use (null when it has none).
    template <class Q>
    CComPtr<Q> InnerAs() const noexcept {
        CComPtr<Q> answer;
        if (m_inner) m_inner->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(&answer));
        return answer;
    }
    HRESULT ReadClientSize(LONG* width, LONG* height) noexcept;
    HRESULT ResizeView(const LONG* width, const LONG* height) noexcept;
};
