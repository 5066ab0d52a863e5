// htmlview.dll: the view window, navigation, timers, painting and exports.
#include "HtmlView.h"
#include "ResProtocol.h"

#include <urlmon.h>
#include <wininet.h>

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <vector>

namespace htmlview {
namespace {

HINSTANCE g_module = nullptr;
const wchar_t kViewClass[] = L"DISPLAYCLASS";
const wchar_t kPageClass[] = L"HTMLVIEWPAGE";
constexpr UINT kLoadMessage = WM_APP + 0x100;
constexpr UINT kFetchedMessage = WM_APP + 0x101;  // wParam: the navigation's sequence number

const wchar_t kCannotDisplay[] =
    L"<html><head><title>Cannot display the page</title></head>"
    L"<body><p>The page cannot be displayed.</p></body></html>";

std::string ToAnsi(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::wstring DecodeBytes(const std::vector<char>& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    }
    size_t skip = bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xEF &&
                          static_cast<unsigned char>(bytes[1]) == 0xBB && static_cast<unsigned char>(bytes[2]) == 0xBF
                      ? 3
                      : 0;
    const char* data = bytes.data() + skip;
    int size = static_cast<int>(bytes.size() - skip);
    if (size <= 0) return std::wstring();
    UINT codePage = CP_UTF8;
    int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, data, size, nullptr, 0);
    if (n <= 0) {
        codePage = CP_ACP;
        n = MultiByteToWideChar(codePage, 0, data, size, nullptr, 0);
    }
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, data, size, &out[0], n);
    return out;
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
    size_t n = wcslen(prefix);
    return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

// The session's user agent: what urlmon currently uses (changed by
// UrlMkSetSessionOption), as 8-bit text.
std::string SessionUserAgent() {
    char buffer[1024] = {};
    DWORD length = 0;
    if (SUCCEEDED(UrlMkGetSessionOption(URLMON_OPTION_USERAGENT, buffer, sizeof(buffer) - 1, &length, 0)) && buffer[0])
        return std::string(buffer);
    DWORD size = sizeof(buffer) - 1;
    if (SUCCEEDED(ObtainUserAgentString(0, buffer, &size))) return std::string(buffer);
    return "Mozilla/4.0 (compatible; MSIE 6.0)";
}

// How long one page or script fetch over http or https may take from its
// start to its last byte. wininet's own time-outs bound neither a TLS
// handshake that never completes nor a server that accepts and stays silent
// (that one ends much later, and as an empty success); past this limit the
// fetch ends as a failure. The test exports may shorten it.
constexpr DWORD kFetchLimitMs = 30000;
std::atomic<DWORD> g_fetchLimitMs{kFetchLimitMs};

// Starts `work(job)` on a thread of its own that keeps the control's module
// loaded while it runs; false when no thread could be started.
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
        if (session) InternetCloseHandle(session);
        request = session = nullptr;
    }

    std::wstring url;
    std::string userAgent;
    const HANDLE done;  // set once the thread has written its result

    std::mutex lock;
    HINTERNET session = nullptr;  // published, under the lock
    HINTERNET request = nullptr;  // published, under the lock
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
                HINTERNET request = InternetOpenUrlW(session, current.c_str(), nullptr, 0,
                                                     INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                                         INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTO_REDIRECT,
                                                     0);
                if (!request || !PublishHandle(transfer, transfer.request, request)) break;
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
                ok = true;
                char chunk[4096];
                DWORD read = 0;
                while (true) {
                    if (!InternetReadFile(request, chunk, sizeof(chunk), &read)) { ok = false; break; }
                    if (read == 0) break;
                    bytes.insert(bytes.end(), chunk, chunk + read);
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

// Fetches over http or https within the fetch limit. The transfer runs on a
// thread of its own so that this one can stop waiting at the limit, whatever
// wininet is blocked in.
bool FetchHttp(const std::wstring& url, const std::string& userAgent, std::vector<char>& bytes,
               std::wstring& finalUrl) {
    auto transfer = std::make_shared<HttpTransfer>();
    if (!transfer->done) return false;
    transfer->url = url;
    transfer->userAgent = userAgent;
    if (!StartModuleThread<HttpTransfer, RunTransfer>(transfer)) return false;
    if (WaitForSingleObject(transfer->done, g_fetchLimitMs.load()) != WAIT_OBJECT_0) {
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

bool IsBlockTag(const std::wstring& tag) {
    static const wchar_t* const blocks[] = {L"p", L"div", L"br", L"h1", L"h2", L"h3", L"h4", L"h5", L"h6",
                                            L"li", L"tr", L"table", L"ul", L"ol", L"pre", L"form", L"hr"};
    for (const wchar_t* b : blocks)
        if (tag == b) return true;
    return false;
}

// The page's visible text with line breaks at block boundaries.
void AppendVisibleText(const Node& node, std::wstring& out) {
    if (node.kind == Node::Kind::Text) {
        for (wchar_t c : node.text) {
            bool space = c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0xA0;
            if (space) {
                if (!out.empty() && out.back() != L' ' && out.back() != L'\n') out += L' ';
            } else {
                out += c;
            }
        }
        return;
    }
    if (node.kind != Node::Kind::Element && node.kind != Node::Kind::Document) return;
    if (node.tag == L"script" || node.tag == L"style" || node.tag == L"head") return;
    bool block = IsBlockTag(node.tag);
    if (block && !out.empty() && out.back() != L'\n') out += L"\r\n";
    for (const auto& c : node.children) AppendVisibleText(*c, out);
    if (block && !out.empty() && out.back() != L'\n') out += L"\r\n";
}

}  // namespace

std::wstring UnescapePercent(const std::wstring& text) {
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'%' && i + 2 < text.size() && std::iswxdigit(text[i + 1]) && std::iswxdigit(text[i + 2])) {
            out += static_cast<wchar_t>(std::wcstoul(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::wstring ResolveUrl(const std::wstring& base, const std::wstring& reference) {
    size_t colon = reference.find(L':');
    size_t firstSlash = reference.find(L'/');
    if (colon != std::wstring::npos && colon > 1 && (firstSlash == std::wstring::npos || colon < firstSlash))
        return reference;  // already absolute
    std::wstring ref = reference;
    if (!ref.empty() && ref[0] == L'/' && !StartsWithNoCase(base, L"res://")) {
        size_t scheme = base.find(L"://");
        size_t hostEnd = scheme == std::wstring::npos ? std::wstring::npos : base.find(L'/', scheme + 3);
        return (hostEnd == std::wstring::npos ? base : base.substr(0, hostEnd)) + ref;
    }
    std::wstring directory = base;
    size_t query = directory.find_first_of(L"?#", StartsWithNoCase(base, L"res://") ? directory.rfind(L'/') : 0);
    if (query != std::wstring::npos) directory.resize(query);
    size_t slash = directory.rfind(L'/');
    directory = slash == std::wstring::npos ? std::wstring() : directory.substr(0, slash + 1);
    while (true) {
        if (ref.compare(0, 2, L"./") == 0) ref.erase(0, 2);
        else if (ref.compare(0, 3, L"../") == 0) {
            ref.erase(0, 3);
            size_t up = directory.size() > 1 ? directory.rfind(L'/', directory.size() - 2) : std::wstring::npos;
            size_t schemeEnd = directory.find(L"://");
            if (up != std::wstring::npos && (schemeEnd == std::wstring::npos || up > schemeEnd + 2))
                directory.resize(up + 1);
        } else break;
    }
    return directory + ref;
}

bool FetchPage(const std::wstring& url, const std::string& userAgent, std::wstring& text, std::wstring* finalUrl) {
    std::vector<char> bytes;
    std::wstring from = url;
    bool ok = false;
    if (StartsWithNoCase(url, L"http://") || StartsWithNoCase(url, L"https://"))
        ok = FetchHttp(url, userAgent, bytes, from);
    else if (StartsWithNoCase(url, L"res://")) ok = LoadResourcePage(url, bytes);
    else if (StartsWithNoCase(url, L"file://")) ok = FetchFile(url, bytes);
    else if (StartsWithNoCase(url, L"about:blank")) ok = true;
    if (!ok) return false;
    text = DecodeBytes(bytes);
    if (finalUrl) *finalUrl = std::move(from);
    return true;
}

namespace {

// The work of a fetch: the page (unless its markup was given), then each
// script that it links, until the navigation is abandoned.
void RunFetch(FetchJob& job) {
    try {
        if (!job.markupGiven && !FetchPage(job.url, job.userAgent, job.text, &job.finalUrl))
            job.text = kCannotDisplay;  // the control reports no failure
        if (job.abandoned) return;
        for (const std::wstring& address : LinkedScripts(ParseDocument(job.text), job.finalUrl)) {
            if (job.abandoned) return;
            if (job.scripts.count(address)) continue;
            std::wstring code;
            if (FetchPage(address, job.userAgent, code)) job.scripts[address] = std::move(code);
        }
    } catch (const std::bad_alloc&) {
        job.text = kCannotDisplay;
        job.scripts.clear();
    }
}

void FetchAndReport(const std::shared_ptr<FetchJob>& job) {
    RunFetch(*job);
    // A window that is gone drops the message; the job goes with the last owner.
    if (!job->abandoned) PostMessageW(job->window, kFetchedMessage, job->sequence, 0);
}

// Starts the fetch of `job` on a thread of its own; false when no thread
// could be started.
bool StartFetch(const std::shared_ptr<FetchJob>& job) { return StartModuleThread<FetchJob, FetchAndReport>(job); }

}  // namespace

// ---------------------------------------------------------------------------
// View

View::View(HWND window) : m_window(window), m_alive(std::make_shared<bool>(true)) {
    m_browser = new BrowserObject(this);
}

View::~View() = default;

View* View::FromWindow(HWND window) {
    return reinterpret_cast<View*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

HRESULT View::Navigate(const std::wstring& url, const std::wstring* markup) {
    if (m_destroyed) return E_FAIL;
    ++m_sequence;
    m_pendingUrl = url;
    m_pendingMarkup.reset(markup ? new std::wstring(*markup) : nullptr);
    m_busy = true;
    if (!PostMessageW(m_window, kLoadMessage, m_sequence, 0)) {
        m_busy = false;
        return HRESULT_FROM_WIN32(GetLastError());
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
    ReplaceDocument(document);
    InvalidateRect(m_inner, nullptr, TRUE);
    if (!Notify(HTMLVIEW_NOTIFY_NAVIGATE_COMPLETE, url) || sequence != m_sequence) return;

    document->AddRef();
    if (m_document == document) document->RunPageScripts(job->scripts);
    document->Release();
    if (!*alive || sequence != m_sequence) return;

    m_busy = false;
    InvalidateRect(m_inner, nullptr, TRUE);
    Notify(HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE, url);
}

void View::ReplaceDocument(DocumentObject* next) {
    DocumentObject* old = m_document;
    m_document = next;
    if (old) {
        DropTimers(old);
        old->Close();
        old->Release();
    }
}

LONG View::SetTimeout(DocumentObject* document, const VARIANT& expression, LONG delay) {
    Timer timer = {document, {}};
    VariantInit(&timer.expression);
    if (FAILED(VariantCopy(&timer.expression, const_cast<VARIANT*>(&expression)))) return 0;
    UINT_PTR id = m_nextTimer++;
    if (!SetTimer(m_window, id, static_cast<UINT>(std::max<LONG>(delay, USER_TIMER_MINIMUM)), nullptr)) {
        VariantClear(&timer.expression);
        return 0;
    }
    document->AddRef();
    m_timers[id] = timer;
    return static_cast<LONG>(id);
}

void View::ClearTimeout(LONG id) {
    auto it = m_timers.find(static_cast<UINT_PTR>(id));
    if (it == m_timers.end()) return;
    Timer timer = it->second;
    m_timers.erase(it);
    KillTimer(m_window, static_cast<UINT_PTR>(id));
    VariantClear(&timer.expression);
    timer.document->Release();
}

void View::DropTimers(DocumentObject* document) {
    std::vector<LONG> ids;
    for (const auto& t : m_timers)
        if (!document || t.second.document == document) ids.push_back(static_cast<LONG>(t.first));
    for (LONG id : ids) ClearTimeout(id);
}

void View::OnTimer(UINT_PTR id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) { KillTimer(m_window, id); return; }
    Timer timer = it->second;
    m_timers.erase(it);
    KillTimer(m_window, id);
    ScriptHost* scripts = timer.document == m_document ? timer.document->Scripts() : nullptr;
    if (scripts) {
        scripts->AddRef();
        if (timer.expression.vt == VT_BSTR) scripts->Run(timer.expression.bstrVal ? timer.expression.bstrVal : L"");
        else if (timer.expression.vt == VT_DISPATCH) scripts->CallFunction(timer.expression.pdispVal);
        scripts->Release();
    }
    VariantClear(&timer.expression);
    timer.document->Release();
}

void View::Destroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    *m_alive = false;
    ++m_sequence;
    AbandonFetch();
    m_busy = false;
    DropTimers(nullptr);
    if (m_document) {
        DocumentObject* document = m_document;
        m_document = nullptr;
        document->Close();
        document->Release();
    }
    if (m_browser) {
        BrowserObject* browser = m_browser;
        m_browser = nullptr;
        browser->Detach();
        browser->Release();
    }
}

void View::Paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT area;
    GetClientRect(window, &area);
    InflateRect(&area, -2, -2);
    std::wstring text;
    if (m_document) AppendVisibleText(*m_document->Root(), text);
    HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(dc, oldFont);
    EndPaint(window, &ps);
}

LRESULT CALLBACK View::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return HandleMessage(window, message, wParam, lParam);
    } catch (...) {
        // Out of memory while loading or painting: the message is dropped.
        return 0;
    }
}

LRESULT View::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    View* view = FromWindow(window);
    switch (message) {
    case WM_NCCREATE: {
        view = new (std::nothrow) View(window);
        if (!view) return FALSE;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(view));
        break;
    }
    case WM_CREATE: {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
        if (!(create->style & HTMLVIEW_STYLE_NO_SCROLL)) style |= WS_VSCROLL;
        RECT client;
        GetClientRect(window, &client);
        view->m_inner = CreateWindowExW(0, kPageClass, L"", style, 0, 0, client.right, client.bottom, window, nullptr,
                                        g_module, nullptr);
        if (!view->m_inner) return -1;
        if (style & WS_VSCROLL) SetScrollRange(view->m_inner, SB_VERT, 0, 1, FALSE);
        return 0;
    }
    case WM_SIZE:
        if (view && view->m_inner) MoveWindow(view->m_inner, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        return 0;
    case HTMLVIEW_MSG_SETUP_A:
    case HTMLVIEW_MSG_SETUP_B:
        return 0;
    case HTMLVIEW_MSG_GET_BROWSER:
    case HTMLVIEW_MSG_GET_DOCUMENT: {
        auto** out = reinterpret_cast<IDispatch**>(lParam);
        if (!out || !view) return FALSE;
        *out = nullptr;
        if (message == HTMLVIEW_MSG_GET_BROWSER && view->m_browser) {
            view->m_browser->AddRef();
            *out = view->m_browser->PrimaryDispatch();
        } else if (message == HTMLVIEW_MSG_GET_DOCUMENT && view->m_document) {
            view->m_document->AddRef();
            *out = view->m_document->PrimaryDispatch();
        }
        return *out ? TRUE : FALSE;
    }
    case kLoadMessage:
        if (view) view->RunLoad(static_cast<unsigned>(wParam));
        return 0;
    case kFetchedMessage:
        if (view) view->FinishLoad(static_cast<unsigned>(wParam));
        return 0;
    case WM_TIMER:
        if (view) view->OnTimer(wParam);
        return 0;
    case WM_DESTROY:
        if (view) view->Destroy();
        break;
    case WM_NCDESTROY:
        if (view) {
            view->Destroy();
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            delete view;
        }
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK View::InnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    try {
        return HandleInnerMessage(window, message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

LRESULT View::HandleInnerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_ERASEBKGND: {
        HWND viewWindow = GetParent(window);
        bool dialogLook = (GetWindowLongW(viewWindow, GWL_STYLE) & HTMLVIEW_STYLE_DIALOG) != 0;
        RECT area;
        GetClientRect(window, &area);
        FillRect(reinterpret_cast<HDC>(wParam), &area, GetSysColorBrush(dialogLook ? COLOR_3DFACE : COLOR_WINDOW));
        return TRUE;
    }
    case WM_PAINT: {
        View* view = FromWindow(GetParent(window));
        if (view) {
            view->Paint(window);
            return 0;
        }
        break;
    }
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace htmlview

using namespace htmlview;

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

// Ordinal 1: makes the control's window classes available. The classes are
// global, so a view may be created with any module instance.
__declspec(dllexport) BOOL WINAPI InitHTMLControl(HINSTANCE) {
    // urlmon learns the res: protocol from the control, for this process.
    // Without it only probes of res: addresses fail; pages still load.
    RegisterResProtocol();
    WNDCLASSW wc = {};
    if (!GetClassInfoW(g_module, kViewClass, &wc)) {
        wc = {};
        wc.style = CS_GLOBALCLASS | CS_DBLCLKS;
        wc.lpfnWndProc = View::WindowProc;
        wc.hInstance = g_module;
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kViewClass;
        if (!RegisterClassW(&wc)) return FALSE;
    }
    if (!GetClassInfoW(g_module, kPageClass, &wc)) {
        wc = {};
        wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = View::InnerProc;
        wc.hInstance = g_module;
        wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
        wc.lpszClassName = kPageClass;
        if (!RegisterClassW(&wc)) return FALSE;
    }
    return TRUE;
}

__declspec(dllexport) HRESULT WINAPI HtmlViewTest_LoadMarkup(HWND window, LPCWSTR url, LPCWSTR markup) {
    View* view = IsWindow(window) ? View::FromWindow(window) : nullptr;
    if (!view || !markup) return E_INVALIDARG;
    return NoThrow([&] {
        std::wstring text = markup;
        return view->Navigate(url ? url : L"about:blank", &text);
    });
}

__declspec(dllexport) HRESULT WINAPI HtmlViewTest_FireEvent(HWND window, LPCWSTR elementId, LONG dispid) {
    View* view = IsWindow(window) ? View::FromWindow(window) : nullptr;
    DocumentObject* document = view ? view->Document() : nullptr;
    if (!document) return E_FAIL;
    if (!elementId) return document->FireEvent(dispid);
    auto node = document->FindById(elementId);
    if (!node) return E_INVALIDARG;
    if (!node->object) return S_FALSE;  // nobody holds the element, so nobody listens
    ElementObject* element = node->object;
    element->AddRef();
    HRESULT hr = element->FireEvent(dispid);
    element->Release();
    return hr;
}

__declspec(dllexport) LONG WINAPI HtmlViewTest_AlertCount() { return static_cast<LONG>(RecordedAlerts().size()); }

__declspec(dllexport) HRESULT WINAPI HtmlViewTest_GetAlert(LONG index, BSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= RecordedAlerts().size()) return E_INVALIDARG;
    *text = SysAllocString(RecordedAlerts()[static_cast<size_t>(index)].c_str());
    return *text ? S_OK : E_OUTOFMEMORY;
}

__declspec(dllexport) LONG WINAPI HtmlViewTest_ScriptErrorCount() {
    return static_cast<LONG>(RecordedScriptErrors().size());
}

__declspec(dllexport) HRESULT WINAPI HtmlViewTest_GetScriptError(LONG index, BSTR* text) {
    if (!text) return E_POINTER;
    *text = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= RecordedScriptErrors().size()) return E_INVALIDARG;
    *text = SysAllocString(RecordedScriptErrors()[static_cast<size_t>(index)].c_str());
    return *text ? S_OK : E_OUTOFMEMORY;
}

__declspec(dllexport) void WINAPI HtmlViewTest_ClearRecords() {
    RecordedAlerts().clear();
    RecordedScriptErrors().clear();
}

__declspec(dllexport) HRESULT WINAPI HtmlViewTest_FaultOnNextCall(IUnknown* object) {
    Scriptable* target = Scriptable::FromIdentity(object);
    if (!target) return E_INVALIDARG;
    target->ArmFault();
    return S_OK;
}

__declspec(dllexport) LONG WINAPI HtmlViewTest_LiveObjects() { return g_liveObjects; }

__declspec(dllexport) void WINAPI HtmlViewTest_SetFetchLimit(DWORD milliseconds) {
    g_fetchLimitMs = milliseconds ? milliseconds : kFetchLimitMs;
}

}  // extern "C"
