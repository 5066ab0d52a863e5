// One navigation of the view, from its start to the document complete: the
// before-navigate notification, the fetch off the window's thread, the new
// document, its scripts and the completion notifications.
#include "ViewWindow.h"
#include "Address.h"
#include "Decode.h"
#include "DocumentObject.h"
#include "Fetch.h"
#include "Style.h"
#include "base/HResult.h"

#include <algorithm>

namespace htmlview {
namespace {

// Starts the job's next fetch off the window's thread; it posts the job's
// sequence number to the window when done. A fetch that cannot start there
// runs here.
void StartOrRunFetch(const std::shared_ptr<FetchJob>& job) {
    if (!StartFetch(job)) {
        RunFetch(*job);
        PostMessageW(job->window, kFetchedMessage, job->sequence, 0);
    }
}

// What a page links that it may fetch: those its origin may reach, each once,
// at most `bound` of them in the page's order.
std::vector<std::wstring> Fetchable(const std::wstring& page, std::vector<std::wstring> linked, size_t bound) {
    std::vector<std::wstring> kept;
    for (std::wstring& address : linked) {
        if (kept.size() >= bound) break;
        if (!PageMayReach(page, address)) continue;
        if (std::find(kept.begin(), kept.end(), address) != kept.end()) continue;  // a short list: bound
        kept.push_back(std::move(address));
    }
    return kept;
}

}  // namespace

HRESULT View::Navigate(const std::wstring& url, const std::wstring* markup, const std::string* postData) {
    if (m_destroyed) return E_FAIL;
    ++m_sequence;
    m_pending.url = url;
    m_pending.markup.reset(markup ? new std::wstring(*markup) : nullptr);
    m_pending.post.reset(postData ? new std::string(*postData) : nullptr);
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
    m_fetch->Abandon();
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
    job->url = m_pending.url;
    job->finalUrl = m_pending.url;
    job->userAgent = SessionUserAgent();
    if (m_pending.markup) {
        job->markupGiven = true;
        job->text = std::move(*m_pending.markup);
        m_pending.markup.reset();
    }
    if (m_pending.post) {
        job->post = true;
        job->postData = std::move(*m_pending.post);
        m_pending.post.reset();
    }

    if (!Notify(HTMLVIEW_NOTIFY_BEFORE_NAVIGATE, job->url) || sequence != m_sequence) return;

    // The fetch runs off this thread, so that a slow or silent server never
    // holds up the window. Given markup is the page already.
    AbandonFetch();
    m_fetch = job;
    if (job->markupGiven) {
        job->pageReady = true;
        FinishLoad(sequence);
        return;
    }
    StartOrRunFetch(job);
}

void View::FinishLoad(unsigned sequence) {
    if (m_destroyed || sequence != m_sequence || !m_fetch || m_fetch->sequence != sequence) return;
    if (!m_fetch->tree) {
        // The page's tree is built on this thread, which keeps it and frees
        // it: under Wine a heap block that another thread allocated costs more
        // to free, and a tree is many blocks. The scripts and style sheets it
        // links are then fetched off this thread, and the page shown when
        // they are in.
        FetchJob& pending = *m_fetch;
        pending.tree = ParseDocument(pending.text);
        // What the page links is the page's doing: its origin decides what
        // may be fetched, and a bound how many.
        pending.linkedScripts =
            Fetchable(pending.finalUrl, LinkedScripts(pending.tree, pending.finalUrl), kMaxLinkedScripts);
        pending.linkedSheets =
            Fetchable(pending.finalUrl, LinkedSheets(pending.tree, pending.finalUrl), kMaxLinkedSheets);
        if (!pending.linkedScripts.empty() || !pending.linkedSheets.empty()) {
            StartOrRunFetch(m_fetch);
            return;
        }
    }
    std::shared_ptr<FetchJob> job = std::move(m_fetch);
    std::shared_ptr<bool> alive = m_alive;
    // The page is known by where it came from: after redirects, that is not
    // the address the navigation asked for.
    const std::wstring url = job->finalUrl;

    // Held here across the notification and the scripts, either of which may
    // replace it or destroy the view.
    ComPtr<DocumentObject> document = DocumentObject::Create(this, url, std::move(job->tree));
    m_images.SetUserAgent(job->userAgent);
    ReplaceDocument(ComPtr<DocumentObject>::Copy(document.Get()), std::move(job->sheets));
    // The new page is the view's from here on, so it is marked changed here
    // and not only once its scripts have run: a parent that stops or
    // navigates again from the navigate-complete notification returns before
    // the mark below, and a script's alert paints the view from its message
    // loop. Without this mark the old page's picture would stay over the new
    // page (a tap finding the new page's elements under it) and a hidden
    // view would not lay it out, its scroll range left at the old page's.
    PageChanged();
    if (!Notify(HTMLVIEW_NOTIFY_NAVIGATE_COMPLETE, url) || sequence != m_sequence) return;

    if (m_document.Get() == document.Get()) document->RunPageScripts(job->scripts);
    if (!*alive || sequence != m_sequence) return;

    m_busy = false;
    PageChanged();
    Notify(HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE, url);
}

void View::ReplaceDocument(ComPtr<DocumentObject> next, std::map<std::wstring, std::wstring> fetchedSheets) {
    // The old one stays held here until it is closed.
    ComPtr<DocumentObject> old = std::move(m_document);
    m_document = std::move(next);
    // The layout points into the old tree: it goes first. The old page's
    // images go with it.
    m_layout.Clear(std::move(fetchedSheets));
    m_images.NewPage(m_document ? m_document->Url() : std::wstring());
    m_scroll.Reset();
    if (old) {
        DropTimers(old.Get());
        old->Close();
    }
}

}  // namespace htmlview
