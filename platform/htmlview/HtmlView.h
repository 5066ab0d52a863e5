// The view window: its state, its navigation pipeline and its timers.
#pragma once

#include "HtmlObjects.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>

namespace htmlview {

// What one navigation fetches off the window's thread: the page (unless its
// markup was given) and the page's linked scripts. The worker fills it, then
// posts its sequence number to the view; the view reads it only after that.
struct FetchJob {
    HWND window = nullptr;
    unsigned sequence = 0;
    std::wstring url;                // the address the navigation asked for
    std::wstring finalUrl;           // where the page came from after redirects (the url until fetched)
    std::string userAgent;           // the session's agent when the navigation started
    bool markupGiven = false;
    std::wstring text;               // the given markup, or what was fetched
    ScriptSources scripts;
    std::atomic<bool> abandoned{false};  // superseded, stopped or the view is gone
};

class View {
public:
    explicit View(HWND window);
    ~View();

    HWND Window() const { return m_window; }
    HWND Inner() const { return m_inner; }
    DocumentObject* Document() const { return m_document; }
    BrowserObject* Browser() const { return m_browser; }
    bool Busy() const { return m_busy; }

    // Starts a navigation; the load runs later on the message loop. A given
    // markup replaces the fetch (the test-only load).
    HRESULT Navigate(const std::wstring& url, const std::wstring* markup);
    void Stop();

    LONG SetTimeout(DocumentObject* document, const VARIANT& expression, LONG delay);
    void ClearTimeout(LONG id);

    static View* FromWindow(HWND window);
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK InnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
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
    void ReplaceDocument(DocumentObject* next);
    void DropTimers(DocumentObject* document);
    void OnTimer(UINT_PTR id);
    void Destroy();
    void Paint(HWND window);

    HWND m_window;
    HWND m_inner = nullptr;
    BrowserObject* m_browser = nullptr;     // holds a reference
    DocumentObject* m_document = nullptr;   // holds a reference
    bool m_busy = false;
    bool m_destroyed = false;
    unsigned m_sequence = 0;
    std::wstring m_pendingUrl;
    std::unique_ptr<std::wstring> m_pendingMarkup;
    std::shared_ptr<FetchJob> m_fetch;  // the current navigation's fetch, shared with its worker
    struct Timer {
        DocumentObject* document;  // holds a reference
        VARIANT expression;
    };
    std::map<UINT_PTR, Timer> m_timers;
    UINT_PTR m_nextTimer = 1;
    std::shared_ptr<bool> m_alive;
};

// Fetches the content of an address (http and https under the given user
// agent, res, file, about:blank). Blocks, at most for the fetch limit over
// http and https: never call it on a window's thread. `finalUrl` (when given)
// receives the address the content came from after redirects. A failure or a
// fetch past its limit gives false; `text` and `finalUrl` are then unchanged.
bool FetchPage(const std::wstring& url, const std::string& userAgent, std::wstring& text,
               std::wstring* finalUrl = nullptr);
// Decodes %xx escapes.
std::wstring UnescapePercent(const std::wstring& text);
// Resolves a reference against the address of the page that holds it.
std::wstring ResolveUrl(const std::wstring& base, const std::wstring& reference);

}  // namespace htmlview
