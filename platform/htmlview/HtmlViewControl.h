// The HTML view control's own interfaces, its window messages, notification
// record and the test-only exports of htmlview.dll.
//
// Callers reach these interfaces by identifier and table position only. Two
// layouts exist: the current one and the older one of the collection,
// element and window tables (HTMLVIEW_OLDER_LAYOUT). Slots that nobody
// calls are placeholders that answer E_NOTIMPL; their count is what keeps
// each operation at its position.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oaidl.h>
#include <commctrl.h>

#define HTMLVIEW_SLOT(n) virtual HRESULT STDMETHODCALLTYPE Slot##n() = 0;
#define HTMLVIEW_SLOTS2(a, b) HTMLVIEW_SLOT(a) HTMLVIEW_SLOT(b)
#define HTMLVIEW_SLOTS4(a, b, c, d) HTMLVIEW_SLOTS2(a, b) HTMLVIEW_SLOTS2(c, d)

// {698E3FFE-70C3-11D0-81E8-00A0C90AD20A}
struct IHtmlViewBrowser : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Navigate(BSTR url, LONG flags, BSTR targetFrame, BSTR postData) = 0;  // 7
    HTMLVIEW_SLOT(8)
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;                    // 9
    virtual HRESULT STDMETHODCALLTYPE get_Busy(LONG* busy) = 0;      // 10
    HTMLVIEW_SLOTS4(11, 12, 13, 14) HTMLVIEW_SLOTS4(15, 16, 17, 18) HTMLVIEW_SLOTS4(19, 20, 21, 22)
    HTMLVIEW_SLOTS4(23, 24, 25, 26) HTMLVIEW_SLOTS4(27, 28, 29, 30) HTMLVIEW_SLOTS4(31, 32, 33, 34)
    HTMLVIEW_SLOTS4(35, 36, 37, 38) HTMLVIEW_SLOTS2(39, 40)
    virtual HRESULT STDMETHODCALLTYPE get_Document(IDispatch** document) = 0;  // 41
};
__CRT_UUID_DECL(IHtmlViewBrowser, 0x698E3FFE, 0x70C3, 0x11D0, 0x81, 0xE8, 0x00, 0xA0, 0xC9, 0x0A, 0xD2, 0x0A)

// {CDD75622-07D9-11D3-9309-00C04FAE21F1}
struct IHtmlViewDocument : public IDispatch {
    HTMLVIEW_SLOTS4(7, 8, 9, 10) HTMLVIEW_SLOTS4(11, 12, 13, 14) HTMLVIEW_SLOTS4(15, 16, 17, 18)
    HTMLVIEW_SLOT(19)
    virtual HRESULT STDMETHODCALLTYPE get_lastModified(BSTR* text) = 0;  // 20
    virtual HRESULT STDMETHODCALLTYPE get_referrer(BSTR* text) = 0;      // 21
    HTMLVIEW_SLOT(22)
    virtual HRESULT STDMETHODCALLTYPE get_title(BSTR* text) = 0;         // 23
    virtual HRESULT STDMETHODCALLTYPE get_URL(BSTR* text) = 0;           // 24
    virtual HRESULT STDMETHODCALLTYPE put_bgColor(VARIANT color) = 0;    // 25
    virtual HRESULT STDMETHODCALLTYPE get_bgColor(VARIANT* color) = 0;   // 26
    virtual HRESULT STDMETHODCALLTYPE put_fgColor(VARIANT color) = 0;    // 27
    virtual HRESULT STDMETHODCALLTYPE get_fgColor(VARIANT* color) = 0;   // 28
    virtual HRESULT STDMETHODCALLTYPE put_linkColor(VARIANT color) = 0;  // 29
    virtual HRESULT STDMETHODCALLTYPE get_linkColor(VARIANT* color) = 0; // 30
    virtual HRESULT STDMETHODCALLTYPE put_alinkColor(VARIANT color) = 0; // 31
    virtual HRESULT STDMETHODCALLTYPE get_alinkColor(VARIANT* color) = 0;// 32
    virtual HRESULT STDMETHODCALLTYPE put_vlinkColor(VARIANT color) = 0; // 33
    virtual HRESULT STDMETHODCALLTYPE get_vlinkColor(VARIANT* color) = 0;// 34
    virtual HRESULT STDMETHODCALLTYPE put_cookie(BSTR text) = 0;         // 35
    virtual HRESULT STDMETHODCALLTYPE get_cookie(BSTR* text) = 0;        // 36
    virtual HRESULT STDMETHODCALLTYPE put_domain(BSTR text) = 0;         // 37
    virtual HRESULT STDMETHODCALLTYPE get_domain(BSTR* text) = 0;        // 38
    HTMLVIEW_SLOT(39)
    virtual HRESULT STDMETHODCALLTYPE close() = 0;                       // 40
    virtual HRESULT STDMETHODCALLTYPE clear() = 0;                       // 41
    virtual HRESULT STDMETHODCALLTYPE write(SAFEARRAY* texts) = 0;       // 42
    virtual HRESULT STDMETHODCALLTYPE writeln(SAFEARRAY* texts) = 0;     // 43
};
__CRT_UUID_DECL(IHtmlViewDocument, 0xCDD75622, 0x07D9, 0x11D3, 0x93, 0x09, 0x00, 0xC0, 0x4F, 0xAE, 0x21, 0xF1)

// {F1210A64-E50F-49E7-9E3B-81A25415A583}: nothing of it is called.
struct IHtmlViewDocument3 : public IDispatch {};
__CRT_UUID_DECL(IHtmlViewDocument3, 0xF1210A64, 0xE50F, 0x49E7, 0x9E, 0x3B, 0x81, 0xA2, 0x54, 0x15, 0xA5, 0x83)

// {CDD75622-07D9-11D3-9309-00C04FAE21F2}
struct IHtmlViewWindow : public IDispatch {
    HTMLVIEW_SLOTS4(7, 8, 9, 10) HTMLVIEW_SLOTS4(11, 12, 13, 14) HTMLVIEW_SLOTS4(15, 16, 17, 18)
    HTMLVIEW_SLOTS4(19, 20, 21, 22) HTMLVIEW_SLOT(23) HTMLVIEW_SLOTS2(24, 25)
    virtual HRESULT STDMETHODCALLTYPE get_length(LONG* count) = 0;       // 26
    HTMLVIEW_SLOTS2(27, 28) HTMLVIEW_SLOT(29)
    virtual HRESULT STDMETHODCALLTYPE clearTimeout(LONG timerId) = 0;    // 30
    HTMLVIEW_SLOTS4(31, 32, 33, 34) HTMLVIEW_SLOTS4(35, 36, 37, 38) HTMLVIEW_SLOTS2(39, 40) HTMLVIEW_SLOT(41)
#if !defined(HTMLVIEW_OLDER_LAYOUT)
    HTMLVIEW_SLOTS4(42, 43, 44, 45) HTMLVIEW_SLOTS2(46, 47)
#endif
    // 48 (older layout: 42)
    virtual HRESULT STDMETHODCALLTYPE setTimeout(VARIANT* expression, LONG delay, VARIANT* language, LONG* timerId) = 0;
};
__CRT_UUID_DECL(IHtmlViewWindow, 0xCDD75622, 0x07D9, 0x11D3, 0x93, 0x09, 0x00, 0xC0, 0x4F, 0xAE, 0x21, 0xF2)

// {CDD75622-07D9-11D3-9309-00C04FAE2201}
struct IHtmlViewElement : public IDispatch {
    HTMLVIEW_SLOTS4(7, 8, 9, 10) HTMLVIEW_SLOTS4(11, 12, 13, 14) HTMLVIEW_SLOT(15)
#if !defined(HTMLVIEW_OLDER_LAYOUT)
    HTMLVIEW_SLOTS2(16, 17)
#endif
    virtual HRESULT STDMETHODCALLTYPE put_innerHTML(BSTR markup) = 0;    // 18 (older: 16)
    virtual HRESULT STDMETHODCALLTYPE get_innerHTML(BSTR* markup) = 0;   // 19 (older: 17)
    virtual HRESULT STDMETHODCALLTYPE put_innerText(BSTR text) = 0;      // 20 (older: 18)
    virtual HRESULT STDMETHODCALLTYPE get_innerText(BSTR* text) = 0;     // 21 (older: 19)
};
__CRT_UUID_DECL(IHtmlViewElement, 0xCDD75622, 0x07D9, 0x11D3, 0x93, 0x09, 0x00, 0xC0, 0x4F, 0xAE, 0x22, 0x01)

// {1173FFF4-5E35-442B-97DC-687F5CB1E89F}: nothing of it is called.
struct IHtmlViewElement2 : public IDispatch {};
__CRT_UUID_DECL(IHtmlViewElement2, 0x1173FFF4, 0x5E35, 0x442B, 0x97, 0xDC, 0x68, 0x7F, 0x5C, 0xB1, 0xE8, 0x9F)

// {CDD75622-07D9-11D3-9309-00C04FAE2105}
struct IHtmlViewCollection : public IDispatch {
#if !defined(HTMLVIEW_OLDER_LAYOUT)
    HTMLVIEW_SLOTS4(7, 8, 9, 10) HTMLVIEW_SLOTS4(11, 12, 13, 14)
#endif
    virtual HRESULT STDMETHODCALLTYPE get_length(LONG* count) = 0;                          // 15 (older: 7)
    virtual HRESULT STDMETHODCALLTYPE item(VARIANT name, VARIANT index, IDispatch** item) = 0;  // 16 (older: 8)
};
__CRT_UUID_DECL(IHtmlViewCollection, 0xCDD75622, 0x07D9, 0x11D3, 0x93, 0x09, 0x00, 0xC0, 0x4F, 0xAE, 0x21, 0x05)

// Window messages of the view window.
// The host sends the two switches right after creation, scripting first,
// with wParam 0 and lParam TRUE (on). The stand-in always runs a page's
// scripts and always lays a page out in the view's width, so both are
// accepted and answer 0 whatever lParam says.
#define HTMLVIEW_MSG_ENABLE_SCRIPTING (WM_USER + 115)  // lParam TRUE: the page's scripts run
#define HTMLVIEW_MSG_ENABLE_SHRINK (WM_USER + 107)     // lParam TRUE: the page shrinks to the view's width
#define HTMLVIEW_MSG_GET_DOCUMENT (WM_USER + 123)  // lParam: IDispatch** (one reference for the caller)
#define HTMLVIEW_MSG_GET_BROWSER (WM_USER + 124)   // lParam: IDispatch** (one reference for the caller)

// Style bits of the view window.
#define HTMLVIEW_STYLE_NO_SCROLL 0x20   // no scroll bar on the inner window
#define HTMLVIEW_STYLE_DIALOG 0x200     // dialog colours instead of a white page

// Notification codes sent to the parent with WM_NOTIFY.
#define HTMLVIEW_NOTIFY_CONTEXT_MENU (WM_USER + 107)       // 1131
#define HTMLVIEW_NOTIFY_BEFORE_NAVIGATE (WM_USER + 109)    // 1133
#define HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE (WM_USER + 110)  // 1134
#define HTMLVIEW_NOTIFY_NAVIGATE_COMPLETE (WM_USER + 111)  // 1135

// The record of the navigation notifications. The address is 8-bit text in
// the system code page, valid for the duration of the notification only.
struct HtmlViewNotify {
    NMHDR hdr;
    LPCSTR target;
    LPCSTR data;
    DWORD cookie;
};

// The record of the context-menu notification: where the menu was asked for
// (screen coordinates) and what kind of thing lies there (0 nothing special,
// 1 an image, 2 a form field, 5 a link).
struct HtmlViewContextMenu {
    NMHDR hdr;
    POINT point;
    UINT hitKind;
};

// Test-only exports (looked up by name), carried by the tests' copy of the
// control only: the shipped htmlview.dll exports ordinal 1 and nothing else.
extern "C" {
// Loads markup as if it had been fetched from `url`: a navigation with the
// usual notifications, run on the message loop.
typedef HRESULT(WINAPI* HtmlViewTestLoadMarkupFn)(HWND view, LPCWSTR url, LPCWSTR markup);
// Raises event `dispid` on the element with the given id (null id: the
// document) of the view's current document. S_FALSE when no sink is advised.
typedef HRESULT(WINAPI* HtmlViewTestFireEventFn)(HWND view, LPCWSTR elementId, LONG dispid);
// Recorded alerts and script errors of the process, oldest first: the last
// 1,000 of each.
typedef LONG(WINAPI* HtmlViewTestCountFn)();
typedef HRESULT(WINAPI* HtmlViewTestGetTextFn)(LONG index, BSTR* text);
typedef void(WINAPI* HtmlViewTestClearRecordsFn)();
// TRUE (where the tests' copy starts): an alert is recorded and answered at
// once, no box shows. FALSE: recorded and shown in a message box, as the
// shipped control always shows it.
typedef void(WINAPI* HtmlViewTestRecordAlertsOnlyFn)(BOOL recordOnly);
// Makes the next view or object that reaches `stage` fail there with out of
// memory, once: a view's next layout (half-built); a view's creation
// (WM_CREATE, once the inner window exists); a new document once its window
// exists (making its script host); a connection point's Advise once it holds
// the sink; a page's setTimeout once its timer runs (storing it); an event a
// person raises once its event object is current (at the first element);
// document.write once it has read its first text (its array locked).
// E_INVALIDARG for an unknown stage.
#define HTMLVIEW_TEST_FAIL_LAYOUT 1
#define HTMLVIEW_TEST_FAIL_CREATE 2
#define HTMLVIEW_TEST_FAIL_DOCUMENT_PARTS 3
#define HTMLVIEW_TEST_FAIL_ADVISE 4
#define HTMLVIEW_TEST_FAIL_TIMER 5
#define HTMLVIEW_TEST_FAIL_EVENT 6
#define HTMLVIEW_TEST_FAIL_WRITE 7
typedef HRESULT(WINAPI* HtmlViewTestFailNextFn)(LONG stage);
// Makes the next late-bound call (GetIDsOfNames, GetDispID, Invoke, InvokeEx)
// on the control object with the identity of `object` fault with an access
// violation. E_INVALIDARG when the object is not one of the control's.
typedef HRESULT(WINAPI* HtmlViewTestFaultOnNextCallFn)(IUnknown* object);
// Number of the control's COM objects alive in the process.
typedef LONG(WINAPI* HtmlViewTestLiveObjectsFn)();
// Sets how long one page or script fetch over http or https may take before
// it ends as failed; 0 restores the control's own limit.
typedef void(WINAPI* HtmlViewTestSetFetchLimitFn)(DWORD milliseconds);
// The control's background jobs (on the process's thread pool): how many
// were handed over since the count last restarted, and how many have not yet
// ended; `restart` then counts the handed-over ones from zero again. Either
// out parameter may be null.
typedef void(WINAPI* HtmlViewTestWorkCountFn)(LONG* started, LONG* running, BOOL restart);
// The box of the element with the given id of the view's current document, in
// screen coordinates, as laid out now. E_INVALIDARG when there is no such
// element, S_FALSE (an empty box) when it takes no room.
typedef HRESULT(WINAPI* HtmlViewTestElementScreenBoundsFn)(HWND view, LPCWSTR elementId, RECT* screenRect);
// The window of the field with that id, made now if it has none yet (a
// field gets its window when first used); S_FALSE when it gets none.
typedef HRESULT(WINAPI* HtmlViewTestFieldWindowFn)(HWND view, LPCWSTR elementId, HWND* field);
// A page's image store on its own, for a window of the test's that receives
// its arrival messages (WM_APP + 0x102); the exports below are its members.
// Request's state: 0 pending, 1 ready, 2 failed; it fetches under the
// session's agent.
typedef void*(WINAPI* HtmlViewTestImageStoreCreateFn)(HWND window);
typedef void(WINAPI* HtmlViewTestImageStoreDestroyFn)(void* store);
typedef LONG(WINAPI* HtmlViewTestImageStoreRequestFn)(void* store, LPCWSTR url, SIZE* size);
typedef BOOL(WINAPI* HtmlViewTestImageStoreDrawFn)(void* store, HDC dc, LPCWSTR url, const RECT* target,
                                                   BOOL repeatX);
typedef BOOL(WINAPI* HtmlViewTestImageStoreTakeArrivalsFn)(void* store);
typedef void(WINAPI* HtmlViewTestImageStoreClearFn)(void* store);
}
