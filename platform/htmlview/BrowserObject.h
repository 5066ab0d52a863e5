// The browser object of a view: navigation, the current document, and the
// OLE object a host embeds.
#pragma once

#include "HtmlViewControl.h"
#include "ScriptCore.h"

namespace htmlview {

class View;

class BrowserObject : public IHtmlViewBrowser, public IDispatchEx, public IOleObject, public IOleInPlaceObject,
                      public Scriptable {
public:
    explicit BrowserObject(View* view);
    ~BrowserObject() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HTMLVIEW_SCRIPTABLE_METHODS(IHtmlViewBrowser)

#define HV_NI(n) HRESULT STDMETHODCALLTYPE Slot##n() override { return E_NOTIMPL; }
    HV_NI(8) HV_NI(11) HV_NI(12) HV_NI(13) HV_NI(14) HV_NI(15) HV_NI(16) HV_NI(17) HV_NI(18) HV_NI(19)
    HV_NI(20) HV_NI(21) HV_NI(22) HV_NI(23) HV_NI(24) HV_NI(25) HV_NI(26) HV_NI(27) HV_NI(28) HV_NI(29)
    HV_NI(30) HV_NI(31) HV_NI(32) HV_NI(33) HV_NI(34) HV_NI(35) HV_NI(36) HV_NI(37) HV_NI(38) HV_NI(39)
    HV_NI(40)
#undef HV_NI
    HRESULT STDMETHODCALLTYPE Navigate(BSTR url, LONG flags, BSTR targetFrame, BSTR postData) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE get_Busy(LONG* busy) override;
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch** document) override;

    // IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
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
        if (!status) return E_POINTER;
        *status = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow / IOleInPlaceObject
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override;
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }

    void Detach() { m_view = nullptr; }

protected:
    const MemberInfo* Members() const override;
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) override;

private:
    View* m_view;  // not owned; null once the view is gone
    IOleClientSite* m_site = nullptr;  // holds a reference
    SIZEL m_extent = {0, 0};
};

}  // namespace htmlview
