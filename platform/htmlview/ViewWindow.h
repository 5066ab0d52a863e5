// The view window: its state, its navigation pipeline and its timers.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <map>
#include <memory>
#include <string>

#include "Images.h"
#include "Layout.h"
#include "base/Owners.h"

namespace htmlview {

class BrowserObject;
class DocumentObject;
class Input;
struct FetchJob;

// The view window's own messages.
constexpr UINT kLoadMessage = WM_APP + 0x100;
constexpr UINT kFetchedMessage = WM_APP + 0x101;  // wParam: the navigation's sequence number
constexpr UINT kLayoutMessage = WM_APP + 0x103;   // the page changed: lay it out (once for many changes)

class View : private ReplacedSizes {
public:
    explicit View(HWND window);
    ~View();

    HWND Window() const { return m_window; }
    HWND Inner() const { return m_inner; }
    // Borrowed: the view holds them.
    DocumentObject* Document() const { return m_document.Get(); }
    BrowserObject* Browser() const { return m_browser.Get(); }
    bool Busy() const { return m_busy; }

    // Starts a navigation; the load runs later on the message loop. A given
    // markup replaces the fetch (the test-only load); given post data makes
    // the fetch a form's POST with that body.
    HRESULT Navigate(const std::wstring& url, const std::wstring* markup, const std::string* postData = nullptr);
    void Stop();

    // The one door for "the page changed" (markup, attributes, style, class,
    // a new document, an image that arrived, the view's size): the layout is
    // marked stale and the page repainted. The layout is rebuilt at the next
    // paint or the next call of Layout(), so a script making many changes
    // pays for one layout.
    void PageChanged();
    // The page's layout, rebuilt first when stale (the scroll range follows);
    // nullptr without a document. Valid until the page changes.
    PageLayout* Layout();
    // How far the page is scrolled down, in pixels: page point = client point
    // + (0, ScrollY()).
    int ScrollY() const { return m_scrollY; }

    // A page's timer: runs `expression` (a script's text or function) after
    // `delay` milliseconds while `document` is the view's. Its number, or 0
    // when the system has no timer for it; throws when out of memory.
    LONG SetTimeout(DocumentObject* document, const VARIANT& expression, LONG delay);
    void ClearTimeout(LONG id);

    // A person's input on the page; null before the inner window exists.
    Input* PageInput() const { return m_input.get(); }

    static View* FromWindow(HWND window);
    // The view's and the inner window's procedures: the one boundary where an
    // exception becomes the message's failure answer. Each keeps the view's
    // object alive until its message is answered, so that code it calls (a
    // sink, a page's handler, a timer's script) may destroy the view's window
    // without freeing the object under it: a destroyed view's object is
    // deleted when the outermost of its messages returns.
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK InnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#ifdef HTMLVIEW_TEST_COPY
    // Test-only failures: the next layout of any view fails with out of memory
    // when it asks for its first replaced size; the next view's WM_CREATE fails
    // so after its inner window exists.
    static void FailNextLayout() { s_failNextLayout = true; }
    static void FailNextCreate() { s_failNextCreate = true; }
#endif

private:
    // The size of a replaced element (an image or a form control): the one
    // place that answers the layout for them. False: the element is laid out
    // as an ordinary inline element.
    bool ReplacedSize(const Node& element, SIZE* size);
    bool SizeOf(const Node& element, SIZE* size) override { return ReplacedSize(element, size); }
    // Rebuilds a stale layout in the inner window's width and sets the scroll
    // range to the page's height.
    void EnsureLayout();
    // EnsureLayout's work: builds the layout and sets the scroll range; may
    // throw with the layout half-built.
    void BuildLayout();
    void ScrollTo(int y);
    void OnScroll(WPARAM wParam);
    void OnWheel(WPARAM wParam);

    // Holds a view's object alive across one message (see WindowProc).
    class Hold;
    friend class Hold;
    static LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT HandleInnerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Starts a pending navigation: before-navigate, then the fetch off the
    // window's thread.
    void RunLoad(unsigned sequence);
    // Shows what a navigation's fetch brought, unless it was superseded.
    void FinishLoad(unsigned sequence);
    void AbandonFetch();
    // Sends a navigation notification; false when the view went away meanwhile.
    bool Notify(UINT code, const std::wstring& url);
    void ReplaceDocument(ComPtr<DocumentObject> next);
    void DropTimers(DocumentObject* document);
    void OnTimer(UINT_PTR id);
    void Destroy();
    void Paint(HWND window);
    // Paints the page into `dc`, whose area is the inner window's client area.
    void PaintPage(HDC dc, const RECT& client);
    // Draws an image of the page (its address as written) into `target`;
    // a background image is tiled as its repeat says, clipped to `clip`.
    void DrawImage(HDC dc, const std::wstring& src, const RECT& target);
    void DrawBackgroundImage(HDC dc, const std::wstring& src, BackgroundRepeat repeat, const RECT& area,
                             const RECT& clip);

    HWND m_window;
    HWND m_inner = nullptr;
    ComPtr<BrowserObject> m_browser;
    ComPtr<DocumentObject> m_document;
    bool m_busy = false;
    bool m_destroyed = false;
    unsigned m_sequence = 0;
    std::wstring m_pendingUrl;
    std::unique_ptr<std::wstring> m_pendingMarkup;
    std::unique_ptr<std::string> m_pendingPost;  // the body of a pending form POST
    std::shared_ptr<FetchJob> m_fetch;  // the current navigation's fetch, shared with its worker
    // A page's timer: its document and the copy of what it runs (see Timers.cpp).
    struct Timer {
        Timer();
        Timer(Timer&& other) noexcept;
        Timer& operator=(Timer&&) = delete;
        ~Timer();
        ComPtr<DocumentObject> document;
        VARIANT expression;
    };
    std::map<UINT_PTR, Timer> m_timers;
    UINT_PTR m_nextTimer = 1;
    std::shared_ptr<bool> m_alive;
    std::unique_ptr<ImageStore> m_images;  // made with the window, gone with it
    std::string m_userAgent;               // the current page's, for its images
    PageLayout m_layout;
    StyleSheets m_sheets;
    std::map<std::wstring, std::wstring> m_fetchedSheets;  // the current page's linked sheets by resolved address
    bool m_layoutStale = true;
    bool m_inLayout = false;      // set and reset by EnsureLayout's scope only
    unsigned m_holds = 0;         // messages of the view under way (Hold)
    bool m_windowGone = false;    // WM_NCDESTROY came: the last Hold deletes the object
    bool m_layoutPosted = false;  // a kLayoutMessage is on its way
    bool m_scrollable = false;  // the inner window was made with a scroll bar
    int m_scrollY = 0;
    int m_wheelRest = 0;  // wheel turns not yet scrolled (less than one notch)
    std::unique_ptr<Input> m_input;
#ifdef HTMLVIEW_TEST_COPY
    static bool s_failNextLayout;
    static bool s_failNextCreate;
#endif
};

}  // namespace htmlview
