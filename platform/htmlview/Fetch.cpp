// Fetching of pages and scripts (http, https, res, file, about:blank).
#include "Fetch.h"
#include "Address.h"
#include "Decode.h"
#include "ResProtocol.h"
#include "Style.h"
#include "ViewEntry.h"
#include "ViewWindow.h"
#include "base/Owners.h"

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

// How long one fetch may take from its start to its last byte, whatever the
// scheme; the linked scripts and sheets of one page share one such span.
// wininet's own time-outs bound neither a TLS handshake that never completes
// nor a server that accepts and stays silent (that one ends much later, and
// as an empty success), and a local file can be as slow as a share; past
// this limit the fetch ends as a failure. The test exports may shorten it.
constexpr DWORD kFetchLimitMs = 30000;
std::atomic<DWORD> g_fetchLimitMs{kFetchLimitMs};

DWORD LimitOrDefault(DWORD limitMs) { return limitMs ? limitMs : g_fetchLimitMs.load(); }

// Background work runs on the process's thread pool, not on a thread of its
// own per job: under Wine a new thread takes about 4 ms to start and 5 with
// its exit, a pool callback a tenth of a millisecond, and a navigation with
// linked files and images hands over a dozen jobs. The pool grows while its
// callbacks block, so a job stuck on a silent server holds one pool thread
// and nothing else.
//
// Trap (Wine 8, the benchmarks' soak): with the navigation's fetch and its
// http transfers on the pool, each navigation leaves about 0.8 MB more
// private memory committed than with a thread per job, nearly all of it
// never touched (the working set grows by about 5 KB more). Either of the
// two alone on the pool leaves about a third of that (the soak's pages link
// no files and no images, so it does not show the other jobs). Pool
// callbacks that only allocate and free across threads, wait, open a wininet
// session, or make the pool start and retire threads leave nothing, and a
// pool of the control's own (CreateThreadpool, four threads kept) leaves the
// same as the process's: it comes from something these jobs do on a thread
// that outlives them.
//
// A pool thread runs one job after another: a job leaves nothing on it that
// the next would inherit. The image workers enter COM's multithreaded
// apartment for their life and leave it before they return; wininet keeps
// only the thread's last error, which each call sets anew.

#ifdef HTMLVIEW_TEST_COPY
std::atomic<LONG> g_workStarted{0};  // jobs handed to the pool since the last restart
std::atomic<LONG> g_workRunning{0};  // jobs handed over whose callback has not yet returned
#endif

// One job on its way through the pool: the job's share, and the event its
// caller waits on (empty when nobody waits). The callback owns both; the
// caller holds a duplicate of the event.
template <class Job>
struct PoolItem {
    std::shared_ptr<Job> job;
    UniqueKernelHandle done;
};

// Runs `Work(job)`, frees the job's share, then sets `done`: a waiter that
// frees what the job used finds nothing of it touched after the event. The
// module's reference goes once this function has returned into the pool, so
// a control unloaded with work in flight stays loaded until it ends.
template <class Job, void (*Work)(const std::shared_ptr<Job>&)>
void CALLBACK ModuleWork(PTP_CALLBACK_INSTANCE instance, void* parameter) {
    {
        std::unique_ptr<PoolItem<Job>> item(static_cast<PoolItem<Job>*>(parameter));
        Work(item->job);
        item->job.reset();
        if (item->done.IsValid()) SetEvent(item->done.Get());
    }
#ifdef HTMLVIEW_TEST_COPY
    --g_workRunning;
#endif
    FreeLibraryWhenCallbackReturns(instance, g_module);
}

// Hands `Work(job)` to the process's thread pool, keeping the control's
// module loaded until it has run; false (and nothing runs) when it could not
// be handed over. `done` (when given) receives an event set once the job has
// ended, for a caller that waits for its end; untouched on failure.
template <class Job, void (*Work)(const std::shared_ptr<Job>&)>
bool StartModuleWork(const std::shared_ptr<Job>& job, UniqueKernelHandle* done = nullptr) {
    std::unique_ptr<PoolItem<Job>> item(new (std::nothrow) PoolItem<Job>);
    if (!item) return false;
    item->job = job;
    UniqueKernelHandle waiter;
    if (done) {
        item->done.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!item->done.IsValid() || !DuplicateHandle(GetCurrentProcess(), item->done.Get(), GetCurrentProcess(),
                                                      waiter.Receive(), 0, FALSE, DUPLICATE_SAME_ACCESS))
            return false;
    }
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ModuleWork<Job, Work>),
                            &self))
        return false;
#ifdef HTMLVIEW_TEST_COPY
    ++g_workRunning;
#endif
    if (!TrySubmitThreadpoolCallback(ModuleWork<Job, Work>, item.get(), nullptr)) {
#ifdef HTMLVIEW_TEST_COPY
        --g_workRunning;
#endif
        FreeLibrary(self);
        return false;
    }
    item.release();  // the callback's now
#ifdef HTMLVIEW_TEST_COPY
    ++g_workStarted;
#endif
    if (done) *done = std::move(waiter);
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
    const UniqueKernelHandle done;  // set once the thread has written its result

    std::mutex lock;
    HINTERNET session = nullptr;     // published, under the lock
    HINTERNET connection = nullptr;  // published, under the lock (the current POST's)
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

// What of an address goes to the server: all but its fragment, which is the
// page's own business.
std::wstring WithoutFragment(const std::wstring& url) { return url.substr(0, url.find(L'#')); }

// A redirect that must repeat the request as it was, method and body.
bool KeepsMethod(DWORD status) { return status == 307 || status == 308; }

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
    // A server sends the fetch on to the web only, never to a local address.
    std::wstring target(combined.data());
    if (!StartsWithNoCase(target, L"http://") && !StartsWithNoCase(target, L"https://")) return std::wstring();
    return target;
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

// Closes a redirect's request (and a POST's connection) before the next one;
// false when the waiter has given up meanwhile (it closed the handles then).
bool CloseRequest(HttpTransfer& transfer, HINTERNET request) {
    std::lock_guard<std::mutex> guard(transfer.lock);
    if (transfer.givenUp) return false;
    InternetCloseHandle(request);
    transfer.request = nullptr;
    if (transfer.connection) InternetCloseHandle(transfer.connection);
    transfer.connection = nullptr;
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
            bool post = transfer.post;  // a form's POST, until a redirect turns it into a GET
            for (int hop = 0;; ++hop) {
                const std::wstring sent = WithoutFragment(current);
                if (post && !OpenPost(transfer, session, sent, transfer.postData)) break;
                HINTERNET request = post
                                        ? transfer.request
                                        : InternetOpenUrlW(session, sent.c_str(), nullptr, 0,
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
                        post = post && KeepsMethod(status);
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
    SetEvent(transfer.done.Get());
}

// Fetches over http or https within the fetch limit (and, when given, at
// most `maxBytes`, until `cancel` is set, and only a 2xx answer). The
// transfer runs as a job of its own so that this one can stop waiting at
// the limit, whatever wininet is blocked in.
bool FetchHttp(const std::wstring& url, const std::string& userAgent, std::vector<char>& bytes,
               std::wstring& finalUrl, size_t maxBytes, HANDLE cancel, bool successOnly,
               const std::string* postData, DWORD limitMs) {
    auto transfer = std::make_shared<HttpTransfer>();
    if (!transfer->done.IsValid()) return false;
    transfer->url = url;
    transfer->userAgent = userAgent;
    transfer->maxBytes = maxBytes;
    transfer->successOnly = successOnly;
    if (postData) {
        transfer->post = true;
        transfer->postData = *postData;
    }
    if (!StartModuleWork<HttpTransfer, RunTransfer>(transfer)) return false;
    const HANDLE waits[] = {transfer->done.Get(), cancel};
    if (WaitForMultipleObjects(cancel ? 2 : 1, waits, FALSE, LimitOrDefault(limitMs)) != WAIT_OBJECT_0) {
        std::lock_guard<std::mutex> guard(transfer->lock);
        // The thread may have finished just now: its result stands.
        if (WaitForSingleObject(transfer->done.Get(), 0) != WAIT_OBJECT_0) {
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

// One read of a local file, shared by the thread that reads and the fetch
// that waits for it. The thread owns the file's handle; it writes the result
// and then sets `done`, and the waiter reads the result only after seeing
// `done`. A waiter that gives up sets `givenUp` and goes: the thread stops at
// its next chunk and the last owner frees the rest.
struct FileRead {
    std::wstring path;
    size_t maxBytes = 0;
    const UniqueKernelHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<bool> givenUp{false};
    bool ok = false;          // written before `done`
    std::vector<char> bytes;  // likewise
};

// Reads a file on a disk, at most `maxBytes` of it. A device (one that never
// ends, like a source of zeros), a pipe that may never be written, or a file
// longer than the bound fails before its first byte is read.
bool ReadDiskFile(FileRead& read, std::vector<char>& bytes) {
    const UniqueKernelHandle file(CreateFileW(read.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file.IsValid() || GetFileType(file.Get()) != FILE_TYPE_DISK) return false;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 ||
        static_cast<unsigned long long>(size.QuadPart) > read.maxBytes)
        return false;
    char chunk[16384];
    DWORD got = 0;
    while (!read.givenUp) {
        if (!ReadFile(file.Get(), chunk, sizeof(chunk), &got, nullptr)) return false;
        if (got == 0) return true;
        if (got > read.maxBytes - bytes.size()) return false;  // it grew past the bound
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return false;
}

void RunFileRead(const std::shared_ptr<FileRead>& shared) {
    FileRead& read = *shared;
    std::vector<char> bytes;
    bool ok = false;
    try {
        ok = ReadDiskFile(read, bytes);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    read.ok = ok;
    if (ok) read.bytes = std::move(bytes);
    SetEvent(read.done.Get());
}

// The local path a file: address names; empty when it names none.
std::wstring FilePath(const std::wstring& url) {
    std::wstring path = UnescapePercent(url.substr(7));  // after "file://"
    if (path.size() > 2 && path[0] == L'/' && path[2] == L':') path.erase(0, 1);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    const size_t cut = path.find_first_of(L"?#");
    if (cut != std::wstring::npos) path.resize(cut);
    return path;
}

// Whether `path` names nothing on a fixed disk of this machine. The drive's
// type is asked first: looking a path up on a fixed disk waits on nothing
// outside the machine, so it is done here, on the asking thread, while a
// share (where a look-up can block for as long as the network lets it), a
// removable or unknown drive, or a device name is left to the reading job.
// Pages often link files that are not there, and a job for each costs more
// than the look-up. `drives` (when given) answers drive types already asked.
bool MissingOnFixedDisk(const std::wstring& path, DriveTypes* drives) {
    if (path.size() < 3 || path[1] != L':' || path[2] != L'\\') return false;
    DriveTypes once;
    if ((drives ? drives : &once)->Of(path[0]) != DRIVE_FIXED) return false;
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Reads a local file within the fetch limit: as a job of its own, since
// nothing bounds how long a read of a file (on a slow disk or share) takes.
// `lookedUp`: the caller has already found the path not missing on a fixed
// disk (MissingOnFixedDisk), and it is not asked again; else `drives` (may
// be null) answers the drive types already asked.
bool FetchFile(const std::wstring& url, std::vector<char>& bytes, size_t maxBytes, HANDLE cancel, DWORD limitMs,
               bool lookedUp, DriveTypes* drives) {
    auto read = std::make_shared<FileRead>();
    if (!read->done.IsValid()) return false;
    read->path = FilePath(url);
    read->maxBytes = maxBytes;
    if (read->path.empty() || (!lookedUp && MissingOnFixedDisk(read->path, drives))) return false;
    if (!StartModuleWork<FileRead, RunFileRead>(read)) return false;
    const HANDLE waits[] = {read->done.Get(), cancel};
    if (WaitForMultipleObjects(cancel ? 2 : 1, waits, FALSE, LimitOrDefault(limitMs)) != WAIT_OBJECT_0) {
        read->givenUp = true;
        return false;
    }
    if (!read->ok) return false;
    bytes = std::move(read->bytes);
    return true;
}

// Fetches any scheme a page may reach, within the bounds given. `lookedUp`
// and `drives`: as FetchFile's, for a file: address.
bool FetchAny(const std::wstring& url, const std::string& userAgent, size_t maxBytes, HANDLE cancel,
              bool successOnly, DWORD limitMs, std::vector<char>& bytes, std::wstring& finalUrl,
              const std::string* postData = nullptr, bool lookedUp = false, DriveTypes* drives = nullptr) {
    if (StartsWithNoCase(url, L"http://") || StartsWithNoCase(url, L"https://"))
        return FetchHttp(url, userAgent, bytes, finalUrl, maxBytes, cancel, successOnly, postData, limitMs);
    if (StartsWithNoCase(url, L"res://")) return LoadResourcePage(url, bytes, maxBytes);
    if (StartsWithNoCase(url, L"file://")) return FetchFile(url, bytes, maxBytes, cancel, limitMs, lookedUp, drives);
    return StartsWithNoCase(url, L"about:blank");
}

// FetchBytes, for a file: address the caller has already looked up when
// `lookedUp`.
bool FetchLinked(const std::wstring& url, const std::string& userAgent, size_t maxBytes, HANDLE cancel,
                 std::vector<char>& bytes, DWORD limitMs, bool lookedUp, DriveTypes* drives) {
    std::vector<char> fetched;
    std::wstring from;
    if (StartsWithNoCase(url, L"about:")) return false;
    if (!FetchAny(url, userAgent, maxBytes, cancel, true, limitMs, fetched, from, nullptr, lookedUp, drives)) return false;
    bytes = std::move(fetched);
    return true;
}

void RunWork(const std::shared_ptr<std::function<void()>>& work) { (*work)(); }

// The scripts and sheets of one page, fetched by a few jobs at once, all of
// them within one deadline. Shared by the navigation's job and its helpers;
// a helper still fetching when the navigation's job stops waiting drops what
// it brings (`closed`), and the last owner frees the rest.
struct Subresources {
    std::vector<std::wstring> addresses;  // the scripts, then the sheets
    size_t scripts = 0;                   // how many of them are scripts
    // Of the addresses, those to fetch, by index: a linked file found missing
    // on a fixed disk is not among them. A file: address among them has been
    // looked up (MissingOnFixedDisk) and is not asked again.
    std::vector<size_t> wanted;
    std::string userAgent;
    ULONGLONG deadline = 0;
    UniqueKernelHandle cancel;  // a duplicate of the job's (a helper may outlive the job)
    const UniqueKernelHandle allDone{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // the last fetcher has stopped

    std::mutex lock;
    size_t next = 0;     // the next of `wanted` to take, under the lock
    size_t running = 0;  // fetchers not yet stopped, under the lock
    bool closed = false; // the worker has taken the results, under the lock
    std::vector<std::unique_ptr<std::wstring>> results;  // by address; null when it did not come
};

// Subresource fetches in flight at once for one page.
constexpr size_t kSubresourceFetchers = 6;

void FetchSubresourcesUntilDone(const std::shared_ptr<Subresources>& shared) {
    Subresources& work = *shared;
    while (true) {
        size_t k = 0;
        {
            std::lock_guard<std::mutex> guard(work.lock);
            if (work.closed || work.next >= work.wanted.size()) break;
            k = work.wanted[work.next++];
        }
        const ULONGLONG now = GetTickCount64();
        if (now >= work.deadline ||
            (work.cancel.IsValid() && WaitForSingleObject(work.cancel.Get(), 0) == WAIT_OBJECT_0))
            break;
        try {
            std::vector<char> bytes;
            const size_t maxBytes = k < work.scripts ? kMaxScriptBytes : kMaxSheetBytes;
            if (!FetchLinked(work.addresses[k], work.userAgent, maxBytes, work.cancel.Get(), bytes,
                             static_cast<DWORD>(work.deadline - now), true, nullptr))
                continue;
            auto text = std::make_unique<std::wstring>(DecodeBytes(bytes));
            std::lock_guard<std::mutex> guard(work.lock);
            if (!work.closed) work.results[k] = std::move(text);
        } catch (const std::bad_alloc&) {
            // out of memory: this one did not come
        }
    }
    std::lock_guard<std::mutex> guard(work.lock);
    if (--work.running == 0) SetEvent(work.allDone.Get());
}

// Fetches the job's linked scripts and sheets into it. One that does not come
// (an error answer, past its bound or the deadline) is skipped; the page shows
// without it. The deadline is one for all of them, so that a page of many
// that stall waits no longer than a page of one.
void FetchSubresources(FetchJob& job) {
    auto work = std::make_shared<Subresources>();
    if (!work->allDone.IsValid()) return;
    work->addresses = job.linkedScripts;
    work->addresses.insert(work->addresses.end(), job.linkedSheets.begin(), job.linkedSheets.end());
    work->scripts = job.linkedScripts.size();
    work->userAgent = job.userAgent;
    work->results.resize(work->addresses.size());
    if (job.cancel.IsValid() && !DuplicateHandle(GetCurrentProcess(), job.cancel.Get(), GetCurrentProcess(),
                                                 work->cancel.Receive(), 0, FALSE, DUPLICATE_SAME_ACCESS))
        work->cancel.Reset();
    const DWORD limit = g_fetchLimitMs.load();
    work->deadline = GetTickCount64() + limit;
    // Linked files a fixed disk does not have fail here, at once, each looked
    // up once and each drive asked once; helpers only for what may take a
    // while.
    DriveTypes drives;
    work->wanted.reserve(work->addresses.size());
    for (size_t k = 0; k < work->addresses.size(); ++k) {
        const std::wstring& address = work->addresses[k];
        if (!StartsWithNoCase(address, L"file://") || !MissingOnFixedDisk(FilePath(address), &drives))
            work->wanted.push_back(k);
    }
    if (work->wanted.empty()) return;
    const size_t fetchers = std::min(kSubresourceFetchers, work->wanted.size());
    work->running = 1;  // this job
    for (size_t k = 1; k < fetchers; ++k) {
        {
            std::lock_guard<std::mutex> guard(work->lock);
            ++work->running;
        }
        if (!StartWork([work] { FetchSubresourcesUntilDone(work); })) {
            std::lock_guard<std::mutex> guard(work->lock);
            --work->running;
        }
    }
    FetchSubresourcesUntilDone(work);
    // Each helper's fetch ends by the deadline; the margin covers the rest of its work.
    const ULONGLONG now = GetTickCount64();
    const DWORD left = now < work->deadline ? static_cast<DWORD>(work->deadline - now) : 0;
    WaitForSingleObject(work->allDone.Get(), left + 2000);
    std::lock_guard<std::mutex> guard(work->lock);
    work->closed = true;
    for (size_t k = 0; k < work->addresses.size(); ++k) {
        if (!work->results[k]) continue;
        ScriptSources& into = k < work->scripts ? job.scripts : job.sheets;
        into[work->addresses[k]] = std::move(*work->results[k]);
    }
}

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
               const std::string* postData, HANDLE cancel) {
    std::vector<char> bytes;
    std::wstring from = url;
    if (!FetchAny(url, userAgent, kMaxPageBytes, cancel, false, 0, bytes, from, postData)) return false;
    text = DecodeBytes(bytes);
    if (finalUrl) *finalUrl = std::move(from);
    return true;
}

bool FetchBytes(const std::wstring& url, const std::string& userAgent, size_t maxBytes, HANDLE cancel,
                std::vector<char>& bytes, DWORD limitMs, DriveTypes* drives) {
    return FetchLinked(url, userAgent, maxBytes, cancel, bytes, limitMs, false, drives);
}

UINT DriveTypes::Of(wchar_t letter) {
    const wchar_t upper = letter >= L'a' && letter <= L'z' ? static_cast<wchar_t>(letter - L'a' + L'A') : letter;
    if (upper < L'A' || upper > L'Z') return DRIVE_UNKNOWN;
    std::lock_guard<std::mutex> guard(m_lock);
    UINT& known = m_types[upper - L'A'];
    if (known == 0) {
        const wchar_t root[] = {upper, L':', L'\\', L'\0'};
        known = GetDriveTypeW(root) + 1;
    }
    return known - 1;
}

bool StartWork(std::function<void()> work, UniqueKernelHandle* ended) {
    try {
        auto shared = std::make_shared<std::function<void()>>(std::move(work));
        return StartModuleWork<std::function<void()>, RunWork>(shared, ended);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void RunFetch(FetchJob& job) {
    try {
        if (!job.pageReady) {
            if (!job.markupGiven &&
                !FetchPage(job.url, job.userAgent, job.text, &job.finalUrl, job.post ? &job.postData : nullptr,
                           job.cancel.Get()))
                job.text = kCannotDisplay;  // the control reports no failure
            job.pageReady = true;
            return;
        }
        FetchSubresources(job);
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

FetchJob::FetchJob() : cancel(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void FetchJob::Abandon() {
    abandoned = true;
    if (cancel.IsValid()) SetEvent(cancel.Get());
}

namespace {

void FetchAndReport(const std::shared_ptr<FetchJob>& job) {
    RunFetch(*job);
    // A window that is gone drops the message; the job goes with the last owner.
    if (!job->abandoned) PostMessageW(job->window, kFetchedMessage, job->sequence, 0);
}

}  // namespace

bool StartFetch(const std::shared_ptr<FetchJob>& job) { return StartModuleWork<FetchJob, FetchAndReport>(job); }

void SetFetchLimit(DWORD milliseconds) { g_fetchLimitMs = milliseconds ? milliseconds : kFetchLimitMs; }

#ifdef HTMLVIEW_TEST_COPY
LONG WorkStarted() { return g_workStarted; }
LONG WorkRunning() { return g_workRunning; }
void RestartWorkCount() { g_workStarted = 0; }
#endif

}  // namespace htmlview
