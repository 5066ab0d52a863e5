// Fetching of pages and scripts (http, https, res, file, about:blank).
#include "Fetch.h"
#include "Address.h"
#include "Decode.h"
#include "ResProtocol.h"
#include "Style.h"
#include "ViewEntry.h"
#include "ViewWindow.h"

#include <urlmon.h>
#include <wininet.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace htmlview {
namespace {

const wchar_t kCannotDisplay[] =
    L"<html><head><title>Cannot display the page</title></head>"
    L"<body><p>The page cannot be displayed.</p></body></html>";

// How long one page or script fetch over http or https may take from its
// start to its last byte. wininet's own time-outs bound neither a TLS
// handshake that never completes nor a server that accepts and stays silent
// (that one ends much later, and as an empty success); past this limit the
// fetch ends as a failure. The test exports may shorten it.
constexpr DWORD kFetchLimitMs = 30000;
// A linked style sheet longer than this is skipped.
constexpr size_t kMaxSheetBytes = 1024 * 1024;
std::atomic<DWORD> g_fetchLimitMs{kFetchLimitMs};

// Starts `work(job)` on a thread of its own that keeps the control's module
// loaded while it runs; false when no thread could be started. Not the
// process's thread pool, though a new thread costs more: under Wine 8 the
// jobs of one navigation queued there left about 0.7 MB committed behind for
// good (the benchmarks' soak).
template <class Job, void (*Work)(const std::shared_ptr<Job>&)>
DWORD WINAPI ModuleThread(void* parameter) {
    {
        std::unique_ptr<std::shared_ptr<Job>> job(static_cast<std::shared_ptr<Job>*>(parameter));
        Work(*job);
    }
    FreeLibraryAndExitThread(g_module, 0);
}

template <class Job, void (*Work)(const std::shared_ptr<Job>&)>
bool StartModuleThread(const std::shared_ptr<Job>& job) {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ModuleThread<Job, Work>),
                            &self))
        return false;
    auto* parameter = new (std::nothrow) std::shared_ptr<Job>(job);
    HANDLE thread = parameter ? CreateThread(nullptr, 0, ModuleThread<Job, Work>, parameter, 0, nullptr) : nullptr;
    if (!thread) {
        delete parameter;
        FreeLibrary(self);
        return false;
    }
    CloseHandle(thread);
    return true;
}

// One http or https transfer, shared by the thread that runs it and the
// fetch that waits for it.
//
// Ownership of the handles: the transfer's thread publishes each handle under
// the lock as soon as it has it and closes them when it ends. A waiter that
// gives up takes them over instead: it closes what was published (which
// cancels what wininet can cancel) and marks the transfer given up; the
// thread then closes only a handle it had not published yet, and leaves the
// rest alone. Every handle is closed exactly once.
struct HttpTransfer {
    HttpTransfer() : done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~HttpTransfer() {
        if (done) CloseHandle(done);
    }
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Closes the published handles once, the request first.
    void CloseHandlesLocked() {
        if (request) InternetCloseHandle(request);
        if (connection) InternetCloseHandle(connection);
        if (session) InternetCloseHandle(session);
        request = connection = session = nullptr;
    }

    std::wstring url;
    std::string userAgent;
    bool post = false;      // a form's POST of postData
    std::string postData;
    size_t maxBytes = SIZE_MAX;  // a longer answer fails
    bool successOnly = false;    // an answer other than 2xx fails
    const HANDLE done;  // set once the thread has written its result

    std::mutex lock;
    HINTERNET session = nullptr;     // published, under the lock
    HINTERNET connection = nullptr;  // published, under the lock (a POST's)
    HINTERNET request = nullptr;     // published, under the lock
    bool givenUp = false;         // under the lock

    // Written by the thread before `done` is set; read only after it.
    bool ok = false;
    std::vector<char> bytes;
    std::wstring finalUrl;  // the address the answer came from, after redirects
};

// Redirects a page fetch follows before it fails as a loop.
constexpr int kMaxRedirects = 20;

bool IsRedirectStatus(DWORD status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The address a redirect answer points to, resolved against the address it
// answered; empty when the answer names none.
std::wstring RedirectTarget(HINTERNET request, const std::wstring& from) {
    DWORD size = 0;
    HttpQueryInfoW(request, HTTP_QUERY_LOCATION, nullptr, &size, nullptr);
    if (size == 0) return std::wstring();
    std::vector<wchar_t> location(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(location.size() * sizeof(wchar_t));
    if (!HttpQueryInfoW(request, HTTP_QUERY_LOCATION, location.data(), &size, nullptr) || !location[0])
        return std::wstring();
    DWORD length = 0;
    InternetCombineUrlW(from.c_str(), location.data(), nullptr, &length, ICU_NO_ENCODE);
    if (length == 0) return std::wstring();
    std::vector<wchar_t> combined(length + 1, L'\0');
    length = static_cast<DWORD>(combined.size());
    if (!InternetCombineUrlW(from.c_str(), location.data(), combined.data(), &length, ICU_NO_ENCODE))
        return std::wstring();
    return std::wstring(combined.data());
}

// Publishes a handle the thread has just got; false (the handle closed) when
// the waiter has given up meanwhile.
bool PublishHandle(HttpTransfer& transfer, HINTERNET& slot, HINTERNET handle) {
    std::lock_guard<std::mutex> guard(transfer.lock);
    if (transfer.givenUp) {
        InternetCloseHandle(handle);
        return false;
    }
    slot = handle;
    return true;
}

// Closes a redirect's request before the next one; false when the waiter
// has given up meanwhile (it closed the handles then).
bool CloseRequest(HttpTransfer& transfer, HINTERNET request) {
    std::lock_guard<std::mutex> guard(transfer.lock);
    if (transfer.givenUp) return false;
    InternetCloseHandle(request);
    transfer.request = nullptr;
    return true;
}

// Opens a form's POST of the transfer's body to `url`: the request, sent,
// published on the transfer; null when it failed or the waiter gave up.
HINTERNET OpenPost(HttpTransfer& transfer, HINTERNET session, const std::wstring& url, const std::string& body) {
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    wchar_t host[256] = {}, path[2048] = {};
    parts.lpszHostName = host;
    parts.dwHostNameLength = ARRAYSIZE(host);
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = ARRAYSIZE(path);
    parts.dwExtraInfoLength = 1;  // the query stays with the path
    if (!InternetCrackUrlW(url.c_str(), 0, 0, &parts)) return nullptr;
    std::wstring target(path);
    if (parts.lpszExtraInfo) target.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    HINTERNET connection = InternetConnectW(session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection || !PublishHandle(transfer, transfer.connection, connection)) return nullptr;
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI |
                  INTERNET_FLAG_NO_AUTO_REDIRECT | (parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0);
    HINTERNET request = HttpOpenRequestW(connection, L"POST", target.empty() ? L"/" : target.c_str(), nullptr,
                                         nullptr, nullptr, flags, 0);
    if (!request || !PublishHandle(transfer, transfer.request, request)) return nullptr;
    static const wchar_t kHeaders[] = L"Content-Type: application/x-www-form-urlencoded\r\n";
    if (!HttpSendRequestW(request, kHeaders, static_cast<DWORD>(-1), const_cast<char*>(body.data()),
                          static_cast<DWORD>(body.size())))
        return nullptr;
    return request;
}

void RunTransfer(const std::shared_ptr<HttpTransfer>& shared) {
    HttpTransfer& transfer = *shared;
    bool ok = false;
    std::vector<char> bytes;
    std::wstring finalUrl;
    try {
        HINTERNET session = InternetOpenA(transfer.userAgent.c_str(), INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
        if (session && PublishHandle(transfer, transfer.session, session)) {
            DWORD timeout = 10000;
            InternetSetOptionW(session, INTERNET_OPTION_CONNECT_TIMEOUT, &timeout, sizeof(timeout));
            InternetSetOptionW(session, INTERNET_OPTION_RECEIVE_TIMEOUT, &timeout, sizeof(timeout));
            // Redirects are followed here, not by the network library, so that
            // the page is known by the address its answer really came from
            // (the library's own idea of it keeps the first scheme when a
            // redirect changes only the scheme).
            std::wstring current = transfer.url;
            for (int hop = 0;; ++hop) {
                // A form's POST goes to its first address; a redirect from there is fetched.
                const bool post = hop == 0 && transfer.post;
                if (post && !OpenPost(transfer, session, current, transfer.postData)) break;
                HINTERNET request = post
                                        ? transfer.request
                                        : InternetOpenUrlW(session, current.c_str(), nullptr, 0,
                                                           INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                                               INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTO_REDIRECT,
                                                           0);
                if (!request || (!post && !PublishHandle(transfer, transfer.request, request))) break;
                DWORD status = 0;
                DWORD statusSize = sizeof(status);
                if (HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &statusSize,
                                   nullptr) &&
                    IsRedirectStatus(status)) {
                    std::wstring next = RedirectTarget(request, current);
                    if (!next.empty()) {
                        if (hop >= kMaxRedirects || !CloseRequest(transfer, request)) break;  // a loop, or given up
                        current = std::move(next);
                        continue;
                    }
                }
                if (transfer.successOnly && (status < 200 || status > 299)) break;
                ok = true;
                char chunk[4096];
                DWORD read = 0;
                while (true) {
                    if (!InternetReadFile(request, chunk, sizeof(chunk), &read)) { ok = false; break; }
                    if (read == 0) break;
                    bytes.insert(bytes.end(), chunk, chunk + read);
                    if (bytes.size() > transfer.maxBytes) { ok = false; break; }
                }
                if (ok) finalUrl = current;
                break;
            }
        }
    } catch (...) {
        ok = false;  // out of memory: a failed fetch
    }
    std::lock_guard<std::mutex> guard(transfer.lock);
    if (transfer.givenUp) return;  // the waiter closed the handles and went
    transfer.CloseHandlesLocked();
    transfer.ok = ok;
    transfer.bytes = std::move(bytes);
    transfer.finalUrl = std::move(finalUrl);
    SetEvent(transfer.done);
}

// Fetches over http or https within the fetch limit (and, when given, at
// most `maxBytes`, until `cancel` is set, and only a 2xx answer). The
// transfer runs on a thread of its own so that this one can stop waiting at
// the limit, whatever wininet is blocked in.
bool FetchHttp(const std::wstring& url, const std::string& userAgent, std::vector<char>& bytes,
               std::wstring& finalUrl, size_t maxBytes = SIZE_MAX, HANDLE cancel = nullptr,
               bool successOnly = false, const std::string* postData = nullptr) {
    auto transfer = std::make_shared<HttpTransfer>();
    if (!transfer->done) return false;
    transfer->url = url;
    transfer->userAgent = userAgent;
    transfer->maxBytes = maxBytes;
    transfer->successOnly = successOnly;
    if (postData) {
        transfer->post = true;
        transfer->postData = *postData;
    }
    if (!StartModuleThread<HttpTransfer, RunTransfer>(transfer)) return false;
    const HANDLE waits[] = {transfer->done, cancel};
    if (WaitForMultipleObjects(cancel ? 2 : 1, waits, FALSE, g_fetchLimitMs.load()) != WAIT_OBJECT_0) {
        std::lock_guard<std::mutex> guard(transfer->lock);
        // The thread may have finished just now: its result stands.
        if (WaitForSingleObject(transfer->done, 0) != WAIT_OBJECT_0) {
            transfer->givenUp = true;
            transfer->CloseHandlesLocked();
            return false;
        }
    }
    if (!transfer->ok) return false;
    bytes = std::move(transfer->bytes);
    if (!transfer->finalUrl.empty()) finalUrl = std::move(transfer->finalUrl);
    return true;
}

bool FetchFile(const std::wstring& url, std::vector<char>& bytes) {
    std::wstring path = UnescapePercent(url.substr(7));  // after "file://"
    if (path.size() > 2 && path[0] == L'/' && path[2] == L':') path.erase(0, 1);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    char chunk[4096];
    DWORD read = 0;
    while (true) {
        if (!ReadFile(file, chunk, sizeof(chunk), &read, nullptr)) { ok = false; break; }
        if (read == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + read);
    }
    CloseHandle(file);
    return ok;
}

void RunWork(const std::shared_ptr<std::function<void()>>& work) { (*work)(); }

}  // namespace

std::string SessionUserAgent() {
    char buffer[1024] = {};
    DWORD length = 0;
    if (SUCCEEDED(UrlMkGetSessionOption(URLMON_OPTION_USERAGENT, buffer, sizeof(buffer) - 1, &length, 0)) && buffer[0])
        return std::string(buffer);
    DWORD size = sizeof(buffer) - 1;
    if (SUCCEEDED(ObtainUserAgentString(0, buffer, &size))) return std::string(buffer);
    return "Mozilla/4.0 (compatible; MSIE 6.0)";
}

bool FetchPage(const std::wstring& url, const std::string& userAgent, std::wstring& text, std::wstring* finalUrl,
               const std::string* postData) {
    std::vector<char> bytes;
    std::wstring from = url;
    bool ok = false;
    if (StartsWithNoCase(url, L"http://") || StartsWithNoCase(url, L"https://"))
        ok = FetchHttp(url, userAgent, bytes, from, SIZE_MAX, nullptr, false, postData);
    else if (StartsWithNoCase(url, L"res://")) ok = LoadResourcePage(url, bytes);
    else if (StartsWithNoCase(url, L"file://")) ok = FetchFile(url, bytes);
    else if (StartsWithNoCase(url, L"about:blank")) ok = true;
    if (!ok) return false;
    text = DecodeBytes(bytes);
    if (finalUrl) *finalUrl = std::move(from);
    return true;
}

bool FetchBytes(const std::wstring& url, const std::string& userAgent, size_t maxBytes, HANDLE cancel,
                std::vector<char>& bytes) {
    std::vector<char> fetched;
    std::wstring from;
    bool ok = false;
    if (StartsWithNoCase(url, L"http://") || StartsWithNoCase(url, L"https://"))
        ok = FetchHttp(url, userAgent, fetched, from, maxBytes, cancel, true);
    else if (StartsWithNoCase(url, L"res://"))
        ok = LoadResourcePage(url, fetched) && fetched.size() <= maxBytes;
    if (!ok) return false;
    bytes = std::move(fetched);
    return true;
}

bool StartWork(std::function<void()> work) {
    try {
        auto shared = std::make_shared<std::function<void()>>(std::move(work));
        return StartModuleThread<std::function<void()>, RunWork>(shared);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void RunFetch(FetchJob& job) {
    try {
        if (!job.pageReady) {
            if (!job.markupGiven &&
                !FetchPage(job.url, job.userAgent, job.text, &job.finalUrl, job.post ? &job.postData : nullptr))
                job.text = kCannotDisplay;  // the control reports no failure
            job.pageReady = true;
            return;
        }
        for (const std::wstring& address : job.linkedScripts) {
            if (job.abandoned) return;
            if (job.scripts.count(address)) continue;
            std::wstring code;
            if (FetchPage(address, job.userAgent, code)) job.scripts[address] = std::move(code);
        }
        // A sheet that does not come (an error answer, past its bound or its
        // time) is skipped; the page shows without it.
        for (const std::wstring& address : job.linkedSheets) {
            if (job.abandoned) return;
            if (job.sheets.count(address)) continue;
            std::vector<char> bytes;
            if (FetchBytes(address, job.userAgent, kMaxSheetBytes, nullptr, bytes))
                job.sheets[address] = DecodeBytes(bytes);
        }
    } catch (const std::bad_alloc&) {
        // A page that did not come shows the failure page; scripts and sheets
        // count as not loaded.
        if (!job.pageReady) {
            job.text = kCannotDisplay;
            job.pageReady = true;
        }
        job.scripts.clear();
        job.sheets.clear();
    }
}

namespace {

void FetchAndReport(const std::shared_ptr<FetchJob>& job) {
    RunFetch(*job);
    // A window that is gone drops the message; the job goes with the last owner.
    if (!job->abandoned) PostMessageW(job->window, kFetchedMessage, job->sequence, 0);
}

}  // namespace

bool StartFetch(const std::shared_ptr<FetchJob>& job) { return StartModuleThread<FetchJob, FetchAndReport>(job); }

void SetFetchLimit(DWORD milliseconds) { g_fetchLimitMs = milliseconds ? milliseconds : kFetchLimitMs; }

}  // namespace htmlview
