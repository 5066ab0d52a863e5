// Fetching off the window's thread: a navigation's page and the scripts and
// style sheets it links, each fetch bounded in time and size.
#pragma once

#include "DocumentObject.h"
#include "base/Owners.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace htmlview {

// Bounds of what one page brings, over any scheme. Past a size bound a fetch
// fails as a whole (a page shows the failure page; a script or sheet is
// skipped). The linked scripts and sheets past their count are not fetched,
// and all of a page's scripts and sheets share one deadline (the fetch
// limit, counted from the first of them), after which the page shows with
// what has come.
constexpr size_t kMaxPageBytes = 8 * 1024 * 1024;
constexpr size_t kMaxScriptBytes = 2 * 1024 * 1024;
constexpr size_t kMaxSheetBytes = 1024 * 1024;
constexpr size_t kMaxLinkedScripts = 64;
constexpr size_t kMaxLinkedSheets = 64;

// What one navigation fetches off the window's thread: the page (unless its
// markup was given), then the scripts and style sheets it links. The page's
// tree is built on the window's thread in between, by the view, which keeps
// and frees it there: what to fetch second comes from it. The worker fills the job, then
// posts its sequence number to the view; the view reads it only after that.
struct FetchJob {
    FetchJob();
    FetchJob(const FetchJob&) = delete;
    FetchJob& operator=(const FetchJob&) = delete;

    // Superseded, stopped or the view is gone: the worker stops waiting on
    // the network or a file and posts nothing. Any thread.
    void Abandon();

    HWND window = nullptr;
    unsigned sequence = 0;
    std::wstring url;                // the address the navigation asked for
    std::wstring finalUrl;           // where the page came from after redirects (the url until fetched)
    std::string userAgent;           // the session's agent when the navigation started
    bool markupGiven = false;
    bool post = false;               // the page is fetched with a form's POST of postData
    std::string postData;            // application/x-www-form-urlencoded
    bool pageReady = false;          // `text` holds the page (given, fetched or the failure page)
    std::wstring text;               // the given markup, or what was fetched
    std::shared_ptr<Node> tree;      // `text` parsed, by the view (window's thread only)
    std::vector<std::wstring> linkedScripts;  // what the tree links, set by the view before the second fetch
    std::vector<std::wstring> linkedSheets;   // likewise
    ScriptSources scripts;
    ScriptSources sheets;            // the linked style sheets that came, by resolved address
    std::atomic<bool> abandoned{false};  // set by Abandon
    const UniqueKernelHandle cancel;     // set by Abandon; empty when no event could be had
};

// Fetches the content of an address (http and https under the given user
// agent, res, file, about:blank), at most kMaxPageBytes of it. Blocks, at
// most for the fetch limit, whatever the scheme: never call it on a window's
// thread. `finalUrl` (when given) receives the address the content came from
// after redirects. A failure or a fetch past its limit gives false; `text`
// and `finalUrl` are then unchanged. `postData` (when given) makes an http or
// https fetch a form's POST; a redirect by 307 or 308 posts it again, one by
// 301, 302 or 303 fetches the new address with a GET. Setting `cancel` (an
// event; may be null) ends the fetch sooner, as a failure.
bool FetchPage(const std::wstring& url, const std::string& userAgent, std::wstring& text,
               std::wstring* finalUrl = nullptr, const std::string* postData = nullptr, HANDLE cancel = nullptr);

// The types of the drives that one page's local files are on, each drive
// asked once: under Wine GetDriveTypeW takes about 1.5 ms a call, and a page
// may link dozens of files on one drive. Any thread: one asks while the
// others wait for its answer.
class DriveTypes {
public:
    // The type of the drive `letter` names (A to Z, either case), as
    // GetDriveTypeW answers it; DRIVE_UNKNOWN for anything else.
    UINT Of(wchar_t letter);

private:
    std::mutex m_lock;
    UINT m_types[26] = {};  // under the lock: the type plus one; 0 until asked
};

// Fetches the bytes at an http, https, res or file address for content a
// page links (images, scripts, style sheets). Blocks like FetchPage, and
// ends sooner, as a failure, when the content passes `maxBytes`, when
// `limitMs` (0: the fetch limit) has passed or when `cancel` (an event; may
// be null) is set. An http answer other than 2xx (after redirects) fails:
// its body is the server's error page. A file: address must name a file on
// a disk (no device, pipe or console); `drives` (when given) answers the
// drive types its page's fetches have asked. `bytes` is unchanged on
// failure.
bool FetchBytes(const std::wstring& url, const std::string& userAgent, size_t maxBytes, HANDLE cancel,
                std::vector<char>& bytes, DWORD limitMs = 0, DriveTypes* drives = nullptr);
// Runs `work` as a job on the process's thread pool, keeping the control's
// module loaded while it runs; false (and `work` never runs) when it could
// not be handed over. `work`, with what it captures, is destroyed on the
// pool's thread before the job ends. `ended` (when given) receives an event
// that is set once the job has ended, for a caller that waits for that;
// untouched on failure. A job that blocks holds one pool thread: the pool
// grows for the others.
bool StartWork(std::function<void()> work, UniqueKernelHandle* ended = nullptr);

// The session's user agent: what urlmon currently uses (changed by
// UrlMkSetSessionOption), as 8-bit text.
std::string SessionUserAgent();
// The work of one of a navigation's two fetches: the page until it is ready
// (nothing when its markup was given), else each of its linked scripts and
// style sheets, until the navigation is abandoned.
void RunFetch(FetchJob& job);
// Starts the fetch of `job` as a job on the process's thread pool, which
// posts the job's sequence number to its window when done; false when it
// could not be handed over.
bool StartFetch(const std::shared_ptr<FetchJob>& job);
// Sets the limit of one fetch (and of a page's subresources together); 0
// restores the default.
void SetFetchLimit(DWORD milliseconds);

#ifdef HTMLVIEW_TEST_COPY
// The control's jobs on the thread pool: how many were handed over since the
// last restart, and how many have not yet ended (their callback returned).
LONG WorkStarted();
LONG WorkRunning();
void RestartWorkCount();
#endif

}  // namespace htmlview
