// The view window: its document, its navigation pipeline (Navigation.cpp),
// its timers (Timers.cpp) and its window procedures (ViewWindow.cpp); the
// parts it owns hold the rest: the layout (ViewLayout.h), scrolling
// (ViewScroll.h), the images painting draws (ViewImages.h; painting itself in
// Paint.cpp) and a person's input (Input.h).
//
// Ownership: the view window's object is made at WM_NCCREATE and deleted
// when the window is gone and the outermost of its messages has returned
// (Hold, below); its parts live exactly as long as it. The inner window is
// the view's first child, made at WM_CREATE.
//
// Trap: nearly everything the view does can run a page's script or notify
// the parent (a navigation, an event, a timer), which may navigate again,
// replace the document or destroy the window. Code after such a step checks
// the sequence and that the view is alive (Navigation.cpp shows how).
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <map>
#include <memory>
#include <string>

#include "ViewImages.h"
#include "ViewLayout.h"
#include "ViewScroll.h"
#include "base/Boundary.h"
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

// What the control's window procedures do about an exception before the
// message answers its failure (base/Boundary.h): a paint that failed
// validates its window first, else the system sends WM_PAINT again at once,
// forever. Otherwise the standard library's exceptions.
struct WindowExceptions : StandardExceptions {
    static void OnWindowProcedureFailure(HWND window, UINT message) noexcept {
        if (message == WM_PAINT) ValidateRect(window, nullptr);
    }
};

// The bitmap the page is drawn into before it goes to the screen in one
// copy, in a memory DC of its own, kept from one paint to the next: a new one
// for each paint costs an allocation of the client area's size and its first
// touch. It may be larger than the client area (a paint draws and copies the
// client area's part). Owns the DC and the bitmap; the bitmap leaves the DC
// before either goes. A paint leaves the DC as it found it (selections,
// modes, clipping).
class PaintBuffer {
public:
    // Compatible with `screen`, `size` pixels; check with operator bool.
    PaintBuffer(HDC screen, SIZE size);
    PaintBuffer(const PaintBuffer&) = delete;
    PaintBuffer& operator=(const PaintBuffer&) = delete;
    explicit operator bool() const { return static_cast<bool>(m_selection); }
    // The DC to draw into and copy from, lent.
    HDC Dc() const { return m_dc.Get(); }
    SIZE Size() const { return m_size; }

private:
    SIZE m_size;
    UniqueMemoryDC m_dc;
    UniqueBitmap m_bitmap;
    ScopedSelectObject m_selection;  // ends first: the bitmap leaves the DC
};

class View {
public:
    explicit View(HWND window);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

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
    int ScrollY() const { return m_scroll.Y(); }

    // A page's timer: runs `expression` (a script's text or function) after
    // `delay` milliseconds while `document` is the view's. Its number, or 0
    // when the system has no timer for it; throws when out of memory.
    LONG SetTimeout(DocumentObject* document, const VARIANT& expression, LONG delay);
    void ClearTimeout(LONG id);

    // The parts. Borrowed; each lives as long as the view. PageInput is null
    // before the inner window exists.
    Input* PageInput() const { return m_input.get(); }
    ViewScroll& Scroll() { return m_scroll; }
    ViewImages& Images() { return m_images; }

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
    static void FailNextLayout() { ViewLayout::FailNextBuild(); }
    static void FailNextCreate() { s_failNextCreate = true; }
#endif

private:
    void EnsureLayout() { m_layout.Ensure(); }

    // Holds a view's object alive across one message (see WindowProc).
    class Hold;
    friend class Hold;
    // The view window's messages; `view` is null before WM_NCCREATE made it
    // and after WM_NCDESTROY.
    static LRESULT HandleMessage(View* view, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnCreate(const CREATESTRUCTW& create);
    // The inner window's messages, with the view it belongs to.
    LRESULT HandleInnerMessage(HWND inner, UINT message, WPARAM wParam, LPARAM lParam);

    // Starts a pending navigation: before-navigate, then the fetch off the
    // window's thread.
    void RunLoad(unsigned sequence);
    // Shows what a navigation's fetch brought, unless it was superseded.
    void FinishLoad(unsigned sequence);
    void AbandonFetch();
    // Sends a navigation notification; false when the view went away meanwhile.
    bool Notify(UINT code, const std::wstring& url);
    void ReplaceDocument(ComPtr<DocumentObject> next, std::map<std::wstring, std::wstring> fetchedSheets = {});
    void DropTimers(DocumentObject* document);
    void OnTimer(UINT_PTR id);
    void Destroy();
    // Whether the inner window covers the view's whole client area, the view
    // having no frame of its own: then nothing of the view itself shows.
    bool InnerCoversView() const;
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
    bool m_destroyed = false;
    std::shared_ptr<bool> m_alive;  // false once destroyed; a step after a notification holds a copy
    unsigned m_holds = 0;           // messages of the view under way (Hold)
    bool m_windowGone = false;      // WM_NCDESTROY came: the last Hold deletes the object

    // The navigation under way: its sequence number (a newer one supersedes
    // it), what it loads until its fetch starts, and the fetch.
    struct PendingLoad {
        std::wstring url;
        std::unique_ptr<std::wstring> markup;
        std::unique_ptr<std::string> post;  // the body of a form's POST
    };
    bool m_busy = false;
    unsigned m_sequence = 0;
    PendingLoad m_pending;
    std::shared_ptr<FetchJob> m_fetch;  // the current navigation's fetch, shared with its worker

    // A page's timer: its document and the copy of what it runs (see Timers.cpp).
    struct Timer {
        ComPtr<DocumentObject> document;
        UniqueVariant expression;
    };
    std::map<UINT_PTR, Timer> m_timers;
    UINT_PTR m_nextTimer = 1;

    // The parts (see the header's first lines).
    ViewImages m_images;
    ViewLayout m_layout;
    ViewScroll m_scroll;
    std::unique_ptr<Input> m_input;
    // What a paint draws the page into before one copy to the screen, kept
    // from one paint to the next (Paint.cpp); gone with the view (Destroy).
    std::unique_ptr<PaintBuffer> m_paintBuffer;
    bool m_painting = false;  // the inner window's paint is under way (its erase is painted over)
#ifdef HTMLVIEW_TEST_COPY
    static bool s_failNextCreate;
#endif
};

}  // namespace htmlview
