// The browser object of a view: navigation, the current document, and the
// OLE object a host embeds.
#pragma once

#include "HtmlViewControl.h"
#include "ScriptCore.h"

namespace htmlview {

// Declares the COM object that a host embeds for one view. It answers navigation calls through
// IHtmlViewBrowser, the OLE embedding calls through IOleObject and IOleInPlaceObject, and script
// access through IDispatchEx and Scriptable. It points at its View without owning the view, and
// Detach nulls that pointer, so methods that reach the view have to expect m_view to be null
// afterwards. Many IOleObject methods are answered inline. The ones with no effect return S_OK,
// and the unsupported ones return E_NOTIMPL. Those that have an out pointer clear it first.
class View;

class BrowserObject : public IHtmlViewBrowser, public IDispatchEx, public IOleObject, public IOleInPlaceObject,
                      public Scriptable {
public:
    explicit BrowserObject(View* view);
    ~BrowserObject() override;

    HTMLVIEW_SCRIPTABLE_CLASS(IHtmlViewBrowser)

    HTMLVIEW_UNUSED_SLOT(8) HTMLVIEW_UNUSED_SLOT(11) HTMLVIEW_UNUSED_SLOT(12) HTMLVIEW_UNUSED_SLOT(13) HTMLVIEW_UNUSED_SLOT(14)
    HTMLVIEW_UNUSED_SLOT(15) HTMLVIEW_UNUSED_SLOT(16) HTMLVIEW_UNUSED_SLOT(17) HTMLVIEW_UNUSED_SLOT(18) HTMLVIEW_UNUSED_SLOT(19)
    HTMLVIEW_UNUSED_SLOT(20) HTMLVIEW_UNUSED_SLOT(21) HTMLVIEW_UNUSED_SLOT(22) HTMLVIEW_UNUSED_SLOT(23) HTMLVIEW_UNUSED_SLOT(24)
    HTMLVIEW_UNUSED_SLOT(25) HTMLVIEW_UNUSED_SLOT(26) HTMLVIEW_UNUSED_SLOT(27) HTMLVIEW_UNUSED_SLOT(28) HTMLVIEW_UNUSED_SLOT(29)
    HTMLVIEW_UNUSED_SLOT(30) HTMLVIEW_UNUSED_SLOT(31) HTMLVIEW_UNUSED_SLOT(32) HTMLVIEW_UNUSED_SLOT(33) HTMLVIEW_UNUSED_SLOT(34)
    HTMLVIEW_UNUSED_SLOT(35) HTMLVIEW_UNUSED_SLOT(36) HTMLVIEW_UNUSED_SLOT(37) HTMLVIEW_UNUSED_SLOT(38) HTMLVIEW_UNUSED_SLOT(39)
    HTMLVIEW_UNUSED_SLOT(40)
    HRESULT STDMETHODCALLTYPE Navigate(BSTR url, LONG flags, BSTR targetFrame, BSTR postData) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE get_Busy(LONG* busy) override;
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch** document) override;

    // IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
    // SetHostNames and Close take their arguments, ignore them and report success.
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override {
        // The out pointer is set to null before E_NOTIMPL, so a caller that releases whatever it
        // got back finds null rather than garbage. GetClipboardData, EnumVerbs, GetUserType and
        // EnumAdvise repeat this pattern.
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    // Every verb succeeds without any effect, whatever window or rectangle comes with it.
    HRESULT STDMETHODCALLTYPE DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    // IsUpToDate always reports the object as current, and Update does nothing either.
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR* out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override {
        // A null status pointer is E_POINTER. Otherwise the status is 0, so no OLEMISC flags are
        // reported for any aspect.
        if (!status) return E_POINTER;
        *status = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow / IOleInPlaceObject
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // In-place and UI deactivation both succeed without changing any state here.
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override;
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }

    // Detach clears only the view pointer, and the object stays alive for whatever references the
    // host still holds. After this call, every method that uses m_view has to cope with null.
    void Detach() { m_view = nullptr; }

private:
    View* m_view;  // not owned; null once the view is gone
    // The site the host hands to SetClientSite, held through ComPtr.
    ComPtr<IOleClientSite> m_site;
    // Starts at zero width and zero height.
    SIZEL m_extent = {0, 0};
};

}  // namespace htmlview
