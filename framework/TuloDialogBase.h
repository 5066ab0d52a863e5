// The dialog class of the markup-dialog framework: an HTML dialog that reads
// the settings each page carries in its head and shapes its own window after
// them (type, boxes, size, title, close and minimise elements), opens from an
// in-memory template owned by the hidden owner window, keeps a picture of the
// page it leaves while the next one loads, and stays hidden until its first
// page is complete.
//
// Ownership: the dialog owns its icon, its settings object reference, its
// snapshot bitmap, its template memory, its pending window attributes and its
// references to the page's title element and script window. The page-bound
// references (title element, script window) are dropped at every
// before-navigate; everything else lives as long as the dialog object.
//
// Threads: user-interface thread only; no lock is taken.
#pragma once

#include <windows.h>
#include <mshtml.h>

#include <afxwin.h>
#include <atlbase.h>

#include "base/Owners.h"
#include "dhtml/DHtmlDialog.h"
#include "framework/DialogSettings.h"
#include "framework/DialogTemplate.h"
#include "framework/TuloSiteCallback.h"
#include "framework/WindowAttributes.h"

#include <new>

// Flag of OnMouseMove: a move made from a page's mouse event rather than by
// the system (the default handling is then skipped).
constexpr UINT kMouseMoveFromPage = 0x10000;

// The ambient property of the download-control flags.
constexpr DISPID kDispidAmbientDownloadControl = -5512;
// Default download-control flags: images, videos and background sounds.
constexpr DWORD kDefaultDownloadControlFlags = 0x10 | 0x20 | 0x40;

// The refusal of an address that the dialog does not accept.
constexpr HRESULT kAddressRefused = static_cast<HRESULT>(0x800704D9);  // ERROR_INVALID_ADDRESS

// The key path answered as "no key path of our own".
constexpr wchar_t kDefaultOptionKeyPath[] = L"default";

// Element events that the dialog cancels (answers false) so that the view
// drops their default action: the start of a drag, under the number of the
// element's event method and under the number of its "ondragstart" event
// property (the view may deliver either).
constexpr DISPID kDispidDragStartEvent = static_cast<DISPID>(0x8001000Bu);
constexpr DISPID kDispidDragStartProperty = static_cast<DISPID>(0x80011793u);

// Dialog results of the framework beyond the platform's own.
constexpr int kDialogResultAbort = IDABORT;  // 3: initialisation or page completion failed
constexpr int kDialogResultClose = 8;        // IDCLOSE: WM_CLOSE or the page's close element

// Runs `body` as an entry point of the framework: an exception of the class
// library (or any other) is shown in its standard message box and ends the
// work. true when the body ran to its end.
template <class TBody>
bool RunReported(TBody&& body, UINT type = MB_OK) {
    try {
        body();
        return true;
    } catch (CException* e) {
        e->ReportError(type);
        e->Delete();
    } catch (const std::bad_alloc&) {
        CMemoryException().ReportError(type);
    } catch (...) {
        COleException(E_UNEXPECTED).ReportError(type);
    }
    return false;
}

class CTuloDialogBase : public CDHtmlDialog, public ITuloSiteCallback {
    DECLARE_DYNAMIC(CTuloDialogBase)
public:
    // Dynamic creation: a new dialog made by the default constructor.
    static CObject* CreateObject();

    // Each runs the matching CDHtmlDialog constructor, then InitMembers with
    // the icon id (0: the program file's own icon).
    CTuloDialogBase();
    CTuloDialogBase(UINT templateId, UINT htmlResourceId, CWnd* parent, UINT iconId);
    CTuloDialogBase(LPCWSTR templateName, LPCWSTR htmlResourceName, CWnd* parent, UINT iconId);
    // Frees the snapshot, the settings object, the icon, the template, the
    // page references, the strings and the pending attributes; then the
    // HTML dialog destroys the windows.
    ~CTuloDialogBase() override;

    // ---- overrides of the platform dialog and the HTML dialog ----
    // Stops the browser, then ends the loop (see the source for a dialog
    // ended before its loop began).
    void EndModalLoop(int result) override;
    void DoDataExchange(CDataExchange* dx) override;
    // Answers the download-control flags; every other ambient property as
    // the platform library does.
    BOOL OnAmbientProperty(COleControlSite* site, DISPID dispid, VARIANT* value) override;
    // Modal run from the in-memory template, owned by the hidden owner
    // window, while the dialog is the application's main window. 3 when the
    // run could not start; the main window is as before afterwards.
    INT_PTR DoModal() override;
    // Icons, settings object, caption, then the HTML dialog's initialisation
    // (view and first page). An exception is reported and ends the dialog
    // with 3.
    BOOL OnInitDialog() override;
    void HandleBeforeNavigate(IDispatch* browser, LPCWSTR address) override;
    void HandleNavigateComplete(IDispatch* browser, LPCWSTR address) override;
    void HandleDocumentComplete(IDispatch* browser, LPCWSTR address) override;
    // S_OK: the view shows no context menu of its own.
    HRESULT ShowContextMenu(DWORD menuId, POINT* point, IUnknown* commandTarget, IDispatch* reserved) override;
    HRESULT TranslateAccelerator(LPMSG message, const GUID* commandGroup, DWORD commandId) override;
    // E_NOTIMPL (and *key null) for the path "default"; else a copy of the
    // path that the caller frees with CoTaskMemFree.
    HRESULT GetOptionKeyPath(LPOLESTR* key, DWORD reserved) override;

    // ---- the dialog's own virtual operations, in this order ----
    // Creates the window modeless from the in-memory template; without a
    // parent the hidden owner window owns it. A failure is reported in a
    // message box and returned (never S_OK for a window that was not made).
    virtual HRESULT CreateModeless(CWnd* parent, void* initData);
    // Accepts an address: navigates at once when the view exists, else
    // stores it for the first load (clearing any HTML resource). A refused
    // address throws kAddressRefused and changes nothing.
    virtual void SetUrl(LPCWSTR address);
    // TRUE when the browser reports that it is no longer busy.
    virtual BOOL IsLoaded();
    virtual void Reload();
    virtual void GetDocumentScrollSize(SIZE* size);
    // Ends the dialog with 8; answers 0.
    virtual int CloseDialog();
    // Minimises the window; answers 0.
    virtual int MinimizeDialog();
    // Reports a failed navigation in a message box; answers FALSE (do not
    // cancel).
    virtual BOOL OnNavigateError(IDispatch* browser, LPCWSTR address, LPCWSTR frame, LONG status);
    // The page's script window is ready; nothing here.
    virtual void OnScriptWindowReady(IHTMLWindow2* window, LPCWSTR address);
    virtual void NotifyAmbientChange(DISPID dispid);
    // A message box of the dialog window; no caption: the window's caption.
    virtual int ShowMessage(LPCWSTR text, LPCWSTR caption, UINT type);

    // ---- the event hook (on the dispatcher) ----
    DECLARE_HTML_EVENT_MAP()
    BOOL HandleDocumentEvent(HRESULT* eventResult, DISPID dispid, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* excepInfo, UINT* argError) override;

    // ---- plain operations ----
    void InitMembers(UINT iconId);
    const CString& GetUrl() const noexcept { return m_currentUrl; }
    void SetDialogSettingsDefault(LPCWSTR markup) { m_defaultSettingsMarkup = markup ? markup : L""; }
    const CString& GetDialogSettingsDefault() const noexcept { return m_defaultSettingsMarkup; }
    void SetOptionKeyPath(LPCWSTR path) { m_optionKeyPath = path ? path : L""; }
    const CString& GetOptionKeyPathString() const noexcept { return m_optionKeyPath; }
    void SetNavigateStatus(LONG status) noexcept { m_navigateStatus = status; }
    LONG GetNavigateStatus() const noexcept { return m_navigateStatus; }
    BOOL HasScriptWindow() const noexcept { return m_scriptWindow != nullptr; }
    HICON GetIconHandle() const noexcept { return m_icon.Get(); }
    // The window of the current document (through its IOleWindow);
    // E_NOINTERFACE without a document.
    HRESULT GetDocumentWindow(HWND* window);
    // The framework dialog that is this dialog's parent, or null.
    CTuloDialogBase* GetParentDialog();
    // The hidden owner window (made with `icon` when it does not exist yet).
    static CWnd* GetOwnerWindow(WindowProperties& properties, HICON icon);
    static BOOL IsUrlAcceptable(LPCWSTR address);
    static BOOL IsHtmlResourceName(HMODULE module, LPCWSTR name, LPCWSTR type);

    // ---- settings of the page ----
    void LoadDialogSettings();
    void ApplyDialogSettings();
    void ApplyClientSize();
    // The page's client width and height (-1 for auto); a read failure throws.
    void ReadClientSize(SIZE& size);
    // The element a binding names ("#id"), asked for `iid`.
    HRESULT GetSettingElement(ITuloElementSettings* binding, REFIID iid, void** out);
    HRESULT GetSettingHtmlElement(ITuloElementSettings* binding, IHTMLElement** element);
    BOOL BindSettingElement(ITuloElementSettings* binding);
    BOOL IsOptionalSetting(ITuloElementSettings* binding);
    BOOL ApplyElementClass(IHTMLElement* element, ITuloElementSettings* binding);
    BOOL ShouldApplyElementClass(LPCWSTR className);
    // The same for the title binding, which carries the element part of a
    // binding without being an element binding.
    HRESULT GetSettingHtmlElement(ITuloTitleSettings* title, IHTMLElement** element);
    BOOL IsOptionalSetting(ITuloTitleSettings* title);
    BOOL ApplyElementClass(IHTMLElement* element, ITuloTitleSettings* title);

    // ---- element events and dragging ----
    // 0 when `element` carries the id that the binding's "#id" names.
    HRESULT MatchesIdSelector(ITuloElementSettings* binding, IHTMLElement* element);
    BOOL IsPointInElement(IHTMLElement* element, POINT point);

    // ---- the NavigateError event of the view's control ----
    BOOL OnNavigateErrorEvent(IDispatch* browser, VARIANT* address, VARIANT* frame, VARIANT* status,
                              VARIANT_BOOL* cancel);

    // ---- window types and script bridge ----
    void ApplyWindowTypeValue(LONG type);
    TuloWindowTypes GetWindowTypeValue();
    // Within the type the window reads as now (GetWindowTypeValue), which is
    // what a script's write means: a popup that covers the screen reads as a
    // screen window and cannot be made resizable.
    void SetResizable(bool resizable);
    // Within `type` as given: a page's settings name the type they have just
    // applied, whatever the window looks like before its size and full-screen
    // state follow.
    void SetResizableWithin(TuloWindowTypes type, bool resizable);
    bool IsResizable();
    void AttachScriptWindow(LPCWSTR address);
    HRESULT ExecScript(LPCWSTR script, SHORT* result = nullptr);
    HRESULT SetScriptValue(LPCWSTR path, VARIANT* value, VARIANT* oldValue = nullptr);
    // ---- end of window types and script bridge ----

    // ---- snapshot and site callbacks ----
    // Drops any snapshot, then copies the page window's client area into
    // m_snapshot; the capture's result (S_FALSE: the window has no area).
    HRESULT TakeSnapshot();
    void DeleteSnapshot();
    // Paints the snapshot into the dialog (begins and ends painting); FALSE
    // without a snapshot or when the copy failed.
    BOOL PaintSnapshot();
    // Copies the snapshot to `target` at 0, 0; FALSE without a snapshot.
    BOOL BlitSnapshot(HDC target);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    BOOL OnScriptError(LPCWSTR address, LPCWSTR message, LONG line, LONG code, LONG character) override;
    DWORD GetUrlActionPolicy(LPCWSTR address, DWORD action, DWORD flags) override;
    BOOL CreateControlSite(COleControlContainer* container, COleControlSite** site, UINT id,
                           REFCLSID clsid) override;
    // ---- end of snapshot and site callbacks ----

    // ---- state ----
    WindowProperties m_windowProperties{m_hWnd};
    UniqueIcon m_icon;
    CComPtr<ITuloDialogSettings> m_dialogSettings;
    // The object behind m_dialogSettings when this dialog made it (not
    // counted: m_dialogSettings holds it).
    CTuloDialogSettings* m_dialogSettingsObject = nullptr;
    CString m_defaultSettingsMarkup;
    CComPtr<IHTMLElement> m_titleElement;
    UniqueBitmap m_snapshot;
    BOOL m_titleBound = FALSE;
    CPoint m_dragAnchor;
    BOOL m_dragging = FALSE;
    CString m_optionKeyPath{kDefaultOptionKeyPath};
    CComPtr<IHTMLWindow2> m_scriptWindow;
    DialogTemplateBuffer m_dialogTemplate;
    LONG m_navigateStatus = 0;
    DWORD m_downloadControlFlags = kDefaultDownloadControlFlags;
    DWORD m_firstLoadTick = 0;
    // The wait cursor begun for the page being loaded; ended exactly once.
    BOOL m_waitCursorShown = FALSE;

protected:
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnCaptureChanged(CWnd* window);
    afx_msg void OnClose();
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    afx_msg void OnWindowPosChanging(WINDOWPOS* position);
    afx_msg void OnWindowPosChanged(WINDOWPOS* position);
    afx_msg void OnDestroy();

    // The wait cursor of a page load, begun once and ended once.
    void BeginPageWaitCursor();
    void EndPageWaitCursor();
    // Ends a drag: releases the capture when the dialog holds it.
    void EndDrag();
    // The view fills the client area again (after the before-navigate shrink).
    void RestoreViewSize();

    DECLARE_MESSAGE_MAP()
    DECLARE_EVENTSINK_MAP()
};
