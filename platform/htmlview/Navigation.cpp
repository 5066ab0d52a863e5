// One navigation of the view, from its start to the document complete: the
// before-navigate notification, the fetch off the window's thread, the new
// document, its scripts and the completion notifications.
#include "ViewWindow.h"
#include "Decode.h"
#include "DocumentObject.h"
#include "Fetch.h"
#include "base/HResult.h"

namespace htmlview {

HRESULT View::Navigate(const std::wstring& url, const std::wstring* markup, const std::string* postData) {
    if (m_destroyed) return E_FAIL;
    ++m_sequence;
    m_pendingUrl = url;
    m_pendingMarkup.reset(markup ? new std::wstring(*markup) : nullptr);
    m_pendingPost.reset(postData ? new std::string(*postData) : nullptr);
    m_busy = true;
    if (!PostMessageW(m_window, kLoadMessage, m_sequence, 0)) {
        m_busy = false;
        return HResultFromLastError();
    }
    return S_OK;
}

void View::Stop() {
    ++m_sequence;  // a pending load is dropped
    AbandonFetch();
    m_busy = false;
}

void View::AbandonFetch() {
    if (!m_fetch) return;
    m_fetch->abandoned = true;
    m_fetch.reset();
}

bool View::Notify(UINT code, const std::wstring& url) {
    std::shared_ptr<bool> alive = m_alive;
    std::string target = ToAnsi(url);
    HtmlViewNotify record = {};
    record.hdr.hwndFrom = m_window;
    record.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(m_window));
    record.hdr.code = code;
    record.target = target.c_str();
    HWND parent = GetParent(m_window);
    if (parent) SendMessageW(parent, WM_NOTIFY, record.hdr.idFrom, reinterpret_cast<LPARAM>(&record));
    return *alive;
}

void View::RunLoad(unsigned sequence) {
    if (m_destroyed || sequence != m_sequence) return;  // superseded or stopped
    auto job = std::make_shared<FetchJob>();
    job->window = m_window;
    job->sequence = sequence;
    job->url = m_pendingUrl;
    job->finalUrl = m_pendingUrl;
    job->userAgent = SessionUserAgent();
    if (m_pendingMarkup) {
        job->markupGiven = true;
        job->text = std::move(*m_pendingMarkup);
        m_pendingMarkup.reset();
    }
    if (m_pendingPost) {
        job->post = true;
        job->postData = std::move(*m_pendingPost);
        m_pendingPost.reset();
    }

    if (!Notify(HTMLVIEW_NOTIFY_BEFORE_NAVIGATE, job->url) || sequence != m_sequence) return;

    // The fetch runs off this thread, so that a slow or silent server never
    // holds up the window; a thread that cannot start leaves it to this one.
    AbandonFetch();
    m_fetch = job;
    if (!StartFetch(job)) {
        RunFetch(*job);
        PostMessageW(m_window, kFetchedMessage, sequence, 0);
    }
}

void View::FinishLoad(unsigned sequence) {
    if (m_destroyed || sequence != m_sequence || !m_fetch || m_fetch->sequence != sequence) return;
    std::shared_ptr<FetchJob> job = std::move(m_fetch);
    std::shared_ptr<bool> alive = m_alive;
    // The page is known by where it came from: after redirects, that is not
    // the address the navigation asked for.
    const std::wstring url = job->finalUrl;

    auto* document = new DocumentObject(this, url, job->text);
    m_fetchedSheets = std::move(job->sheets);
    m_userAgent = job->userAgent;
    ReplaceDocument(document);
    PageChanged();
    if (!Notify(HTMLVIEW_NOTIFY_NAVIGATE_COMPLETE, url) || sequence != m_sequence) return;

    document->AddRef();
    if (m_document == document) document->RunPageScripts(job->scripts);
    document->Release();
    if (!*alive || sequence != m_sequence) return;

    m_busy = false;
    PageChanged();
    Notify(HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE, url);
}

void View::ReplaceDocument(DocumentObject* next) {
    DocumentObject* old = m_document;
    m_document = next;
    // The layout points into the old tree: it goes first. The old page's
    // images go with it.
    m_layout.Clear();
    if (m_images) m_images->Clear();
    m_layoutStale = true;
    m_scrollY = 0;
    if (old) {
        DropTimers(old);
        old->Close();
        old->Release();
    }
}

}  // namespace htmlview
