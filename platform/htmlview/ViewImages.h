// The view's images part: the page's image store and the agent its page was
// fetched with, which the layout asks for sizes and painting draws from.
//
// Ownership: the view owns it. The store is made with the view's window
// (its arrivals are posted there) and goes with the window: closing it
// cancels the fetches in flight and ends their workers.
//
// Trap: the store holds one page's images and decides what that page may
// fetch. A new document clears it before the new page's first layout asks
// for anything (NewPage), else the old page's origin would decide.
#pragma once

#include "Images.h"

#include <memory>
#include <string>

namespace htmlview {

class ViewImages {
public:
    // Makes the store for the view's window; replaces any store before it.
    void Open(HWND window) { m_store.reset(new ImageStore(window)); }
    // Forgets every image and cancels the fetches in flight; the store is gone.
    void Close() noexcept { m_store.reset(); }
    // Borrowed; null before Open and after Close.
    ImageStore* Store() const { return m_store.get(); }
    // The agent the images of the current page are fetched with.
    const std::string& UserAgent() const { return m_userAgent; }
    void SetUserAgent(std::string userAgent) { m_userAgent = std::move(userAgent); }
    // A new document (empty `pageUrl`: none): the old page's images go, and
    // the new page's address decides what may be fetched.
    void NewPage(const std::wstring& pageUrl) {
        if (!m_store) return;
        m_store->Clear();
        m_store->SetPage(pageUrl);
    }

private:
    std::unique_ptr<ImageStore> m_store;
    std::string m_userAgent;
};

}  // namespace htmlview
