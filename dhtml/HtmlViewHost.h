// The HTML view control as a child window of an HTML dialog: its creation,
// the wrapper of the view window and the wrapper of the view's inner window.
//
// Ownership: the dialog owns its CHtmlViewHostWindow; the host window owns its
// inner-window wrapper and the view's browser object (the browser adapter's
// IOleObject). Both wrappers attach to windows the control made, by
// subclassing, and let them go when the windows are destroyed.
//
// The control library ("htmlview.dll") is loaded at the first successful
// load of the process and kept; a load that fails is tried again at the next
// creation.
#pragma once

#include <afxwin.h>
#include <atlbase.h>

class CDHtmlDialog;
class CHtmlViewHostWindow;

// The control identifier of the HTML view in every dialog.
constexpr UINT HtmlViewControlId = 102;

// Window messages of the view window (the same numbers mean other things as
// notification codes).
// The two switches sent in this order right after creation, with wParam 0
// and lParam 1 (on): the page's scripts run, and the page shrinks to the
// view's width. Their results are not looked at.
constexpr UINT kHtmlViewEnableScripting = WM_USER + 115;
constexpr UINT kHtmlViewEnableShrink = WM_USER + 107;
constexpr UINT kHtmlViewGetDocument = WM_USER + 123;   // lParam: IDispatch**, one reference for the caller
constexpr UINT kHtmlViewGetBrowser = WM_USER + 124;    // lParam: IDispatch**, one reference for the caller

// The view's own style bits, chosen from the dialog's host flags.
constexpr DWORD kHtmlViewStyleNoScroll = 0x20;   // DOCHOSTUIFLAG_SCROLL_NO
constexpr DWORD kHtmlViewStyleDialog = 0x200;    // DOCHOSTUIFLAG_DIALOG

// Notification codes the view sends its parent with WM_NOTIFY.
constexpr UINT kHtmlViewNotifyHotspot = WM_USER + 101;           // address record
constexpr UINT kHtmlViewNotifySubmit = WM_USER + 102;            // address record with cookie
constexpr UINT kHtmlViewNotifyContextMenu = WM_USER + 107;       // context-menu record
constexpr UINT kHtmlViewNotifyBeforeNavigate = WM_USER + 109;    // address record
constexpr UINT kHtmlViewNotifyDocumentComplete = WM_USER + 110;  // address record
constexpr UINT kHtmlViewNotifyNavigateComplete = WM_USER + 111;  // address record
constexpr UINT kHtmlViewNotifyDefaultHandled = WM_USER + 114;    // given to the default handling
constexpr UINT kHtmlViewNotifyFirst = WM_USER + 101;
constexpr UINT kHtmlViewNotifyLast = WM_USER + 116;

// The record of the view's address notifications. `target` is the address as
// 8-bit text in the system code page, valid only while the notification is
// handled.
struct HtmlViewAddressNotify {
    NMHDR hdr;
    LPCSTR target;
    LPCSTR data;
    DWORD cookie;
};

// The record of the view's context-menu notification: where the menu was
// asked for and what kind of thing lies there. Nothing after the hit kind is
// read.
struct HtmlViewContextMenuNotify {
    NMHDR hdr;
    POINT point;
    UINT hitKind;
};

// Creates the view as a child of `dialog` covering its client area, with the
// style the dialog's host flags ask for and the control identifier
// HtmlViewControlId, and subclasses it into `wrapper`. `innerWindow` (may be
// null) receives the view's inner window; `object` (may be null) receives the
// view's browser object as the browser adapter's IOleObject, with one
// reference for the caller. On failure no view window is left behind and
// `wrapper` holds no window.
HRESULT CreateHtmlViewControl(CDHtmlDialog* dialog, CWnd* wrapper, HWND* innerWindow, IUnknown** object);

// The view's inner window: raises or lowers the input panel as the focus
// moves into or out of an edit field of the page, and drops scroll bars that
// have nothing to scroll.
class CHtmlViewChildWindow : public CWnd {
public:
    CHtmlViewChildWindow() noexcept = default;
    ~CHtmlViewChildWindow() override;

    // The host window that owns this wrapper (not owned); null until the
    // host subclasses the inner window.
    CHtmlViewHostWindow* m_ownerHost = nullptr;

    // Input panel up when the focus is in an edit field inside the inner
    // window, down when it is anywhere else; no focus leaves it alone.
    void UpdateSipForFocus();
    // Removes a horizontal or vertical scroll bar whose range maximum is 1.
    void RemoveUnusedScrollBars();

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The view window of an HTML dialog. While a page loads, its background erase
// goes to the dialog, which may paint over the view meanwhile.
class CHtmlViewHostWindow : public CWnd {
public:
    CHtmlViewHostWindow() noexcept = default;
    // Releases the browser object; the wrappers let their windows go after.
    ~CHtmlViewHostWindow() override;

    // Creates the view for m_ownerDialog (CreateHtmlViewControl). Every
    // argument is ignored: the view always fills the owner's client area and
    // gets the identifier HtmlViewControlId.
    BOOL CreateView(REFCLSID classId, LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The view's browser object; no reference is added.
    IUnknown* GetControlUnknown() const noexcept { return m_viewObject; }
    BOOL HasInnerWindow() const noexcept { return m_innerWindow.m_hWnd != nullptr; }

    CDHtmlDialog* m_ownerDialog = nullptr;  // not owned; set before the view is created
    CHtmlViewChildWindow m_innerWindow;
    CComPtr<IUnknown> m_viewObject;         // the browser adapter's IOleObject

protected:
    // Subclasses the view's first child window into m_innerWindow.
    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
