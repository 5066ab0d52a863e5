// The HTML dialog: a dialog whose client area is filled by the HTML view
// control. It creates the view at initialisation, loads its first page from a
// resource of the program or from an address, turns the view's notifications
// into three navigation hooks, checks every address it navigates to itself
// (a failed check raises the NavigateError event of the view's control id),
// connects the events of each completed page's elements, and keeps the input
// panel and its empty menu bar in step with the window.
//
// Ownership: the dialog owns the view window (through m_viewHost), its menu
// bar, the browser adapter (m_browser), the current document (m_document),
// the sinks of the current document's events and its URL check. Everything is
// released when the window is destroyed (WM_DESTROY) or, at the latest, by the
// destructor.
//
// Threads: user-interface thread only; the URL check reports on that thread's
// message loop.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <mshtml.h>
#include <mshtmhst.h>
#include <exdisp.h>

#include <afxwin.h>
#include <atlbase.h>

#include "dhtml/HtmlEvents.h"
#include "dhtml/HtmlViewHost.h"
#include "dhtml/UrlChecker.h"

// The class identifier handed to the view's creation (ignored there).
// {5D1A6C2E-8F43-4B7A-9E60-3C2B7D41A5F9}
extern const CLSID HtmlViewClassId;
// The one the Smartphone builds hand over instead (ignored likewise).
// {8856F961-340A-11D0-A96B-00C04FD705A2}
extern const CLSID HtmlViewSmartphoneClassId;

// The NavigateError event of the view's control, as the dialog raises it when
// the URL check of the last navigated address fails.
constexpr DISPID kDispidNavigateError = 271;
constexpr DISPID kDispidBeforeNavigate2 = 250;
constexpr DISPID kDispidNavigateComplete2 = 252;
constexpr DISPID kDispidDocumentComplete = 259;

// The registered "DHtmlDialogDestroy" message; 0 until the first
// PostDestroyRequest of the process registers it.
extern UINT g_destroyRequestMessage;

// Default host flags: no 3-D border, no scroll bars.
constexpr DWORD kDefaultHostFlags = DOCHOSTUIFLAG_NO3DBORDER | DOCHOSTUIFLAG_SCROLL_NO;

// Show hints of UpdateSipLayout.
constexpr int kSipFollowPanel = -1;  // follow the input panel's present state
constexpr int kSipDown = SW_HIDE;    // 0: input panel down (menu bar hidden when full screen)
constexpr int kSipUp = SW_SHOW;      // 5: input panel up (menu bar shown)

class CDHtmlDialog : public CDialog, public CHtmlEventDispatcher, public CUrlChecker {
    DECLARE_DYNAMIC(CDHtmlDialog)
public:
    // A dialog without template and without first page.
    CDHtmlDialog();
    // A dialog on template `templateId` whose first page is the HTML resource
    // `htmlResourceId` (0: none).
    CDHtmlDialog(UINT templateId, UINT htmlResourceId, CWnd* parent);
    // A dialog on template `templateName` whose first page is the HTML
    // resource `htmlResourceName` (null: none). Both names are copied.
    CDHtmlDialog(LPCWSTR templateName, LPCWSTR htmlResourceName, CWnd* parent);
    // Destroys the dialog's windows (with this class's own handlers), then
    // releases everything the dialog holds.
    ~CDHtmlDialog() override;

    // ---- navigation ----
    // Restarts the URL check for `address` and has the browser navigate
    // there. E_INVALIDARG without an address and E_UNEXPECTED without a
    // browser (the view does not exist yet or any more); both change nothing.
    // A URL check that cannot start does not stop the navigation. What the
    // check reports while it starts reaches OnUrlCheckStatus only after the
    // browser's navigation has been started.
    HRESULT Navigate(LPCWSTR address, DWORD flags = 0, LPCWSTR targetFrame = nullptr, LPCWSTR headers = nullptr,
                     const void* postData = nullptr, DWORD postDataLength = 0);
    // Navigates to an HTML resource of the resource module:
    // "res://<module path>/<name>" or "res://<module path>/<id>". TRUE when
    // the navigation started.
    BOOL LoadHtmlResource(LPCWSTR resourceName);
    BOOL LoadHtmlResource(UINT resourceId);
    BOOL NavigateToResource(LPCWSTR resourceName, UINT resourceId);

    // ---- the view and the window ----
    BOOL OnInitDialog() override;
    // Creates the menu bar and the view, takes the browser and starts the
    // first page. Any failure destroys the view, the dialog window and the
    // menu bar. S_OK at once when the view exists.
    HRESULT CreateBrowserView();
    // Destroys the view window, the dialog window and the menu bar; the
    // menu bar's result.
    HRESULT DestroyDialogWindows();
    // Disconnects the page's events, drops the document and closes and
    // releases the browser.
    void CloseBrowser();
    void SetHostFlags(DWORD flags) noexcept { m_hostFlags = flags; }
    // The dialog's empty hidden menu bar; a second creation replaces the first.
    HRESULT CreateMenuBar(CWnd* parent);
    // S_FALSE when there is no menu bar.
    HRESULT DestroyMenuBar();
    // Posts the request to destroy the dialog window ("DHtmlDialogDestroy",
    // registered at the first request of the process).
    BOOL PostDestroyRequest();

    // ---- host UI handler and control site (no caller in the program) ----
    // A CHtmlViewControlSite of `container` answering through this dialog;
    // FALSE without an out pointer or memory. `id` and `clsid` are not used.
    BOOL CreateControlSite(COleControlContainer* container, COleControlSite** site, UINT id,
                           REFCLSID clsid) override;
    // Replaces m_externalDispatch (counted; null clears it).
    void SetExternalDispatch(IDispatch* object);
    // Copies m_currentUrl.
    void GetCurrentUrl(CString& url) const;
    // The browser's Stop; S_OK without a browser.
    HRESULT StopNavigation();
    // An event map (built once per process) whose one row sends the
    // document's readystatechange to OnDocumentReadyStateChange.
    static const HtmlEventMapEntry* DialogReadyStateEventMap();
    // "complete" connects the page's element events, "loading" disconnects
    // them, anything else does nothing; answers 0.
    HRESULT OnDocumentReadyStateChange(IHTMLElement* source);

    // ---- input panel, size and centring ----
    // Decides from the window's size and the wanted panel state (hint -1, 0
    // or 5) whether the menu bar shows, whether the task bar hides and
    // whether the input panel is up. S_FALSE when it did nothing.
    HRESULT UpdateSipLayout(int showHint);

    // ---- view notifications and the URL check ----
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // The address of a view notification (8-bit text of the system code
    // page), read up to kMaxNotifyTargetLength bytes; empty when there is no
    // text or it does not end within that bound.
    static CString ReadNotifyTarget(LPCSTR text);
    static constexpr size_t kMaxNotifyTargetLength = 0x8000;
    BOOL HandleContextMenuNotify(const HtmlViewContextMenuNotify* record);
    // Disconnects the page's events, drops the document and empties
    // m_currentUrl, when `browser` is the dialog's browser.
    void ResetDocumentState(IDispatch* browser);
    // NavigateError for a failed check (code 126 with a failure) or an HTTP
    // status outside 200..399 (code 127).
    void OnUrlCheckStatus(ULONG code, LONG value, LPCWSTR text) override;
    // Raises NavigateError(browser, `url` or else m_lastNavigateUrl, empty
    // frame, status, Cancel FALSE) through the event-sink maps. S_FALSE for
    // 405, 408 and INET_E_SECURITY_PROBLEM, which raise nothing.
    HRESULT FireNavigateError(LONG status, LPCWSTR url = nullptr);

    // ---- the dispatcher's part ----
    const HtmlEventMapEntry* GetHtmlEventMap() override;
    // The current document with a reference for the caller; E_NOINTERFACE
    // (*document null) when none is held, E_POINTER without out pointer.
    HRESULT GetHtmlDocument(IHTMLDocument2** document) override;

    // ---- virtual operations of the dialog ----
    virtual BOOL IsExternalAccessAllowed();
    virtual void HandleBeforeNavigate(IDispatch* browser, LPCWSTR address);
    virtual void HandleNavigateComplete(IDispatch* browser, LPCWSTR address);
    virtual void HandleDocumentComplete(IDispatch* browser, LPCWSTR address);
    virtual BOOL IsExternalObjectSafe();
    virtual HRESULT ShowContextMenu(DWORD menuId, POINT* point, IUnknown* commandTarget, IDispatch* reserved);
    virtual HRESULT GetHostInfo(DOCHOSTUIINFO* info);
    virtual HRESULT ShowUI(DWORD kind, IOleInPlaceActiveObject* activeObject, IOleCommandTarget* commandTarget,
                           IOleInPlaceFrame* frame, IOleInPlaceUIWindow* documentWindow);
    virtual HRESULT HideUI();
    virtual HRESULT UpdateUI();
    virtual HRESULT EnableModeless(BOOL enable);
    virtual HRESULT OnDocWindowActivate(BOOL activate);
    virtual HRESULT OnFrameWindowActivate(BOOL activate);
    virtual HRESULT ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* frame, BOOL frameWindow);
    virtual HRESULT TranslateAccelerator(LPMSG message, const GUID* commandGroup, DWORD commandId);
    virtual HRESULT GetOptionKeyPath(LPOLESTR* key, DWORD reserved);
    virtual HRESULT GetDropTarget(IDropTarget* dropTarget, IDropTarget** replacement);
    virtual HRESULT GetExternal(IDispatch** external);
    virtual HRESULT TranslateUrl(DWORD reserved, LPWSTR address, LPWSTR* translated);
    virtual HRESULT FilterDataObject(IDataObject* object, IDataObject** replacement);
    // Centres the window on `alternateOwner`, else on its parent or owner,
    // else on the screen, and keeps it inside the area.
    virtual void CenterOnOwner(CWnd* alternateOwner);

    // ---- state ----
    CString m_currentUrl;          // address of the last navigate complete; emptied by ResetDocumentState
    CString m_htmlResourceName;    // HTML resource of the first page (own copy; empty: none)
    UINT m_htmlResourceId = 0;     // HTML resource of the first page (0: none)
    CComPtr<IWebBrowser2> m_browser;    // the view's browser adapter
    CComPtr<IHTMLDocument2> m_document; // the current document
    BOOL m_useTitleAsCaption = FALSE;   // navigate complete copies the page's title into the window text
    BOOL m_viewAttached = FALSE;        // the view was an existing control of the template
    CString m_windowCaption;            // window text of a dialog without template name
    CHtmlViewHostWindow m_viewHost;     // the view window
    DWORD m_hostFlags = kDefaultHostFlags;  // DOCHOSTUIINFO flags of GetHostInfo
    CComPtr<IDispatch> m_externalDispatch;  // what GetExternal may hand to the page
    CWnd m_menuBar;                     // the empty hidden menu bar
    CString m_lastNavigateUrl;          // address most recently given to Navigate
    BOOL m_sipLayoutEnabled = TRUE;     // guard of UpdateSipLayout, clear while it runs

    // ---- element events and element access ----
public:
    // Nothing to do: the dialog makes no connection to document-wide events.
    HRESULT ConnectDocumentEvents(IHTMLDocument2* document);
    // Puts a sink on every element of the current document (and on the
    // elements and controls of the event map). `dialogOffset` is the
    // distance from the dialog to its dispatcher.
    HRESULT ConnectElementEvents(LONG_PTR dialogOffset);
    void DisconnectElementEvents();
    // DisconnectElementEvents when a document is held.
    void DisconnectEventsIfLoaded();

    // TRUE when a sink of m_allElementSinks (IsElementSinked) or of
    // m_elementSinks (IsMapElementSinked) listens to `element`: to the same
    // element of the control, whichever adapter wraps it. A null element
    // throws CInvalidArgException*.
    BOOL IsElementSinked(IUnknown* element) const;
    BOOL IsMapElementSinked(IUnknown* element) const;
    // TRUE when a control sink serves `controlId` (case-sensitive). A null
    // id while control sinks exist throws CInvalidArgException*.
    BOOL IsControlSinked(LPCWSTR controlId) const;

    // The element of the current page with that id (wrapped by an adapter
    // where possible), or the collection of the elements that share it
    // (*isCollection TRUE). E_NOINTERFACE with *element null when the page
    // has none; the document's failure when no document is held.
    HRESULT FindElement(LPCWSTR id, IDispatch** element, BOOL* isCollection = nullptr);
    HRESULT GetElement(LPCWSTR id, IHTMLElement** element);
    HRESULT QueryElementInterface(LPCWSTR id, REFIID iid, void** out);
    HRESULT GetElementInterface(LPCWSTR id, IHTMLControlElement** out);
    HRESULT GetElementInterface(LPCWSTR id, IHTMLAnchorElement** out);
    HRESULT GetElementInterface(LPCWSTR id, IHTMLElement** out);
    // innerText / innerHTML; the BSTR is the caller's (null without element).
    BSTR GetElementText(LPCWSTR id);
    void SetElementText(LPCWSTR id, BSTR text);
    void SetElementText(IUnknown* element, BSTR text);  // null: CInvalidArgException*
    BSTR GetElementHtml(LPCWSTR id);
    void SetElementHtml(LPCWSTR id, BSTR markup);
    void SetElementHtml(IUnknown* element, BSTR markup);  // null: CInvalidArgException*
    CComVariant GetElementProperty(LPCWSTR id, DISPID dispid);
    void SetElementProperty(LPCWSTR id, DISPID dispid, VARIANT* value);
    HRESULT GetControlDispatch(LPCWSTR id, IDispatch** control);
    CComVariant GetControlProperty(LPCWSTR id, DISPID dispid);
    CComVariant GetControlProperty(LPCWSTR id, LPCWSTR name);
    void SetControlProperty(LPCWSTR id, DISPID dispid, VARIANT* value);
    void SetControlProperty(LPCWSTR id, LPCWSTR name, VARIANT* value);
    static CComVariant GetDispatchProperty(IDispatch* object, DISPID dispid);
    static void PutDispatchProperty(IDispatch* object, DISPID dispid, VARIANT* value);
    // The page window's current event; a null out pointer throws
    // CInvalidArgException*.
    HRESULT GetCurrentEvent(IHTMLEventObj** event);

    // Data exchange with element properties (save: page to variable). A
    // number that cannot be read shows its prompt, focuses the element,
    // cancels the current event's bubbling and fails the exchange
    // (CUserException*).
    void ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, CString& value);
    void ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, short& value);
    void ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, int& value);
    void ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, long& value);
    void ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, unsigned long& value);
    void ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, float& value);
    void ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, double& value);
    // Embedded control property by DISPID or by name.
    void ExchangeElementValue(CDataExchange* dx, LPCWSTR id, DISPID dispid, VARIANT& value);
    void ExchangeElementValue(CDataExchange* dx, LPCWSTR id, LPCWSTR name, VARIANT& value);
    void ExchangeCheckboxValue(CDataExchange* dx, LPCWSTR id, int& value);  // bit 0 checked, bit 1 indeterminate
    void ExchangeRadioValue(CDataExchange* dx, LPCWSTR id, int& value);     // checked position, -1 none
    void ExchangeSelectValue(CDataExchange* dx, LPCWSTR id, CString& value);
    void ExchangeSelectText(CDataExchange* dx, LPCWSTR id, CString& value);
    void ExchangeSelectIndex(CDataExchange* dx, LPCWSTR id, int& value);
    void ExchangeElementText(LPCWSTR id, DISPID dispid, CString& text, BOOL save);
    [[noreturn]] void FailDataExchange(LPCWSTR id, UINT prompt);
    void FocusElement(LPCWSTR id);
    static LONG FindOptionByText(IHTMLSelectElement* select, LPCWSTR text);
    static BOOL ParseIntegerText(LPCWSTR text, LPCWSTR format, void* variable);
    static BOOL ParseFloatText(LPCWSTR text, double* value);

    CControlEventSinkList m_controlSinks;      // sinks of the map's control rows
    CElementEventSinkList m_elementSinks;      // sinks of the map's element rows
    CElementEventSinkList m_allElementSinks;   // sinks put on every element
    // ---- end of element events and element access ----

protected:
    // The distance from the dialog object to its dispatcher sub-object.
    LONG_PTR DispatcherOffset() const noexcept;

    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnDestroy();
    afx_msg void OnActivate(UINT state, CWnd* other, BOOL minimized);
    afx_msg void OnSettingChange(UINT flags, LPCTSTR section);
    afx_msg void OnWindowPosChanged(WINDOWPOS* position);
    afx_msg LRESULT OnDestroyRequest(WPARAM wParam, LPARAM lParam);

    // The browser events of the view's control id; the view is no control of
    // the container, so only derived maps' NavigateError is ever fired.
    void OnBrowserNavigateComplete(IDispatch* browser, VARIANT* url);
    void OnBrowserBeforeNavigate(IDispatch* browser, VARIANT* url, VARIANT* flags, VARIANT* targetFrame,
                                 VARIANT* postData, VARIANT* headers, VARIANT_BOOL* cancel);
    void OnBrowserDocumentComplete(IDispatch* browser, VARIANT* url);

    DECLARE_MESSAGE_MAP()
    DECLARE_EVENTSINK_MAP()

private:
    void CommonConstruct() noexcept;

    CString m_templateName;  // own copy of a template name (m_lpszTemplateName points here)
};
