// The control site through which an HTML view hosted as a control of the
// class library's control container reaches its dialog's host UI handler
// answers (the dialog's virtual IDocHostUIHandler operations).
//
// The view of this system is always created directly by
// CreateHtmlViewControl, never as a control of a dialog template, so the
// class library never asks a dialog for a site and none is made while the
// program runs; the site serves templates that do carry the view.
//
// Ownership: the class library owns a site (it deletes it when its count
// falls to 0); the site does not own its dialog. The nested handler's
// IUnknown is the site's own: a reference to the handler keeps the site.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <mshtmhst.h>

#include <afxwin.h>

class CDHtmlDialog;

class CHtmlViewControlSite : public COleControlSite {
public:
    // A site of `container` whose host UI handler answers through `owner`
    // (not owned; it outlives the site).
    CHtmlViewControlSite(COleControlContainer* container, CDHtmlDialog* owner);
    ~CHtmlViewControlSite() override;

    // IDocHostUIHandler: the nested handler; anything else is left to the
    // interface map (no reference added, as every hook).
    LPUNKNOWN GetInterfaceHook(const void* piid) override;
    // The site takes (0, 0, width, height); a control window of its own
    // beside the site's moves to (x, y) with the object's extent, unpainted.
    void MoveWindow(int x, int y, int width, int height) override;
    // On the control's own window when it is not the site's, else the base.
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) override;
    BOOL ShowWindow(int command) override;
    // For HtmlViewClassId the view is made first (CreateHtmlViewControl for
    // the owner dialog, into the control's wrapper); then the base's
    // creation, and the site's client site is handed to an object that did
    // not ask for it first.
    HRESULT CreateOrLoad(REFCLSID clsid, CFile* persist, BOOL storage, BSTR licenseKey) override;

    // Every operation after IUnknown calls the owner dialog's virtual
    // operation of the same name with the same arguments and answers its
    // result (E_UNEXPECTED without an owner).
    struct XDocHostUIHandler : public IDocHostUIHandler {
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP ShowContextMenu(DWORD menuId, POINT* point, IUnknown* commandTarget,
                                     IDispatch* reserved) override;
        STDMETHODIMP GetHostInfo(DOCHOSTUIINFO* info) override;
        STDMETHODIMP ShowUI(DWORD kind, IOleInPlaceActiveObject* activeObject, IOleCommandTarget* commandTarget,
                            IOleInPlaceFrame* frame, IOleInPlaceUIWindow* documentWindow) override;
        STDMETHODIMP HideUI() override;
        STDMETHODIMP UpdateUI() override;
        STDMETHODIMP EnableModeless(BOOL enable) override;
        STDMETHODIMP OnDocWindowActivate(BOOL activate) override;
        STDMETHODIMP OnFrameWindowActivate(BOOL activate) override;
        STDMETHODIMP ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* frame, BOOL frameWindow) override;
        STDMETHODIMP TranslateAccelerator(LPMSG message, const GUID* commandGroup, DWORD commandId) override;
        STDMETHODIMP GetOptionKeyPath(LPOLESTR* key, DWORD reserved) override;
        STDMETHODIMP GetDropTarget(IDropTarget* dropTarget, IDropTarget** replacement) override;
        STDMETHODIMP GetExternal(IDispatch** external) override;
        STDMETHODIMP TranslateUrl(DWORD reserved, LPWSTR address, LPWSTR* translated) override;
        STDMETHODIMP FilterDataObject(IDataObject* object, IDataObject** replacement) override;

        CDHtmlDialog* m_ownerDialog = nullptr;  // not owned
        COleControlSite* m_pSite = nullptr;     // the site whose IUnknown this is
    } m_xDocHostUIHandler;
};
