#include "LoopbackServer.h"

#include <ws2tcpip.h>

#include <cstdlib>

namespace {

// m_clients never shrinks, so Run stops accepting after this many connections even when the
// deadline is still ahead.
constexpr size_t kMaxConnections = 256;
// Caps the bytes read while looking for the end of the head, and also caps the body length taken
// from Content-Length.
constexpr size_t kMaxRequestBytes = 65536;

const char* ReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 500: return "Internal Server Error";
    // Any other status still gets a well-formed status line, with "Status" as its phrase.
    default: return "Status";
    }
}

// The value of a header of the request's header block, and whether it is there.
bool HeaderValue(const std::string& head, const char* name, std::string& value) {
    const size_t length = strlen(name);
    // The search starts after the first CRLF, so the request line is never taken for a header.
    size_t line = head.find("\r\n");
    while (line != std::string::npos) {
        line += 2;
        // Matches the name case-insensitively when a colon follows it directly: "content-length:
        // 12" yields "12", while "Content-Length-X:" and "Content-Length :" do not match.
        if (_strnicmp(head.c_str() + line, name, length) == 0 && head.size() > line + length &&
            head[line + length] == ':') {
            size_t end = head.find("\r\n", line);
            // Takes the text from after the colon up to the line's CRLF; the next line removes
            // leading spaces, and trailing spaces are kept.
            value = head.substr(line + length + 1, end == std::string::npos ? std::string::npos : end - line - length - 1);
            while (!value.empty() && value[0] == ' ') value.erase(0, 1);
            return true;
        }
        line = head.find("\r\n", line);
    }
    return false;
}

}  // namespace

LoopbackListenerThread::LoopbackListenerThread() {
    WSADATA data;
    // The result is kept so that the destructor pairs WSACleanup only with a successful
    // WSAStartup.
    m_winsock = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

LoopbackListenerThread::~LoopbackListenerThread() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    if (m_winsock) WSACleanup();
}

bool LoopbackListenerThread::Start(std::function<void()> run, int backlog) {
    // Start works only once: a second call fails while the first socket is held.
    if (m_socket != INVALID_SOCKET) return false;
    unsigned short port = 0;
    m_socket = ListenOnLoopback(&port, backlog);
    if (m_socket == INVALID_SOCKET) return false;
    m_port = port;
    // The thread starts only after m_socket and m_port are set, so the loop reads both already
    // filled in.
    m_thread = std::thread(std::move(run));
    return true;
}

LoopbackServer::LoopbackServer(std::map<std::string, std::string> pages, DWORD lifetimeMs) {
    // Each page becomes a default route with status 200, no extra headers and no delay.
    for (auto& page : pages) {
        LoopbackRoute route;
        route.body = std::move(page.second);
        m_routes[page.first] = std::move(route);
    }
    // The loop captures this and reads m_routes, which is filled before the listener starts. When
    // Start fails there is no thread, and Started() reports false.
    m_listener.Start([this, lifetimeMs] { Run(lifetimeMs); });
}

LoopbackServer::LoopbackServer(std::map<std::string, LoopbackRoute> routes, DWORD lifetimeMs)
    : m_routes(std::move(routes)) {
    m_listener.Start([this, lifetimeMs] { Run(lifetimeMs); });
}

LoopbackServer::LoopbackServer(LoopbackResponder responder, DWORD lifetimeMs) : m_responder(std::move(responder)) {
    m_listener.Start([this, lifetimeMs] { Run(lifetimeMs); });
}

namespace {

// A TCP socket bound to 127.0.0.1 at a port the system picks (in `port`);
// INVALID_SOCKET when there is none.
SOCKET BindOnLoopback(unsigned short* port) {
    SOCKET bound = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (bound == INVALID_SOCKET) return INVALID_SOCKET;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick one, and getsockname reads the chosen port back.
    address.sin_port = 0;
    int length = sizeof(address);
    if (bind(bound, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(bound);
        return INVALID_SOCKET;
    }
    *port = ntohs(address.sin_port);
    return bound;
}

// "<scheme>://127.0.0.1:<port><path>".
std::wstring LoopbackUrl(const wchar_t* scheme, unsigned short port, const char* path) {
    wchar_t text[128];
    // %S takes the narrow path into the wide text.
    wsprintfW(text, L"%s://127.0.0.1:%u%S", scheme, static_cast<unsigned>(port), path);
    return text;
}

}  // namespace

SOCKET ListenOnLoopback(unsigned short* port, int backlog) {
    SOCKET listener = BindOnLoopback(port);
    if (listener == INVALID_SOCKET) return INVALID_SOCKET;
    // When listen fails, the bound socket is closed rather than leaked.
    if (listen(listener, backlog) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    return listener;
}

SOCKET AcceptSoon(SOCKET listener) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    timeval wait = {0, 50000};
    // Winsock ignores select's first argument. A timeout returns 0 and an error returns
    // SOCKET_ERROR, and both yield INVALID_SOCKET.
    if (select(0, &readable, nullptr, nullptr, &wait) <= 0) return INVALID_SOCKET;
    return accept(listener, nullptr, nullptr);
}

LoopbackServer::~LoopbackServer() = default;

std::wstring LoopbackServer::Url(const char* path) const { return LoopbackUrl(L"http", Port(), path); }

std::vector<std::string> LoopbackServer::UserAgents() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> agents;
    // Only requests whose head was read in full appear here; a missing User-Agent header gives an
    // empty string.
    for (const auto& r : m_requests) agents.push_back(r.userAgent);
    return agents;
}

std::vector<std::string> LoopbackServer::Paths() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::string> paths;
    for (const auto& r : m_requests) paths.push_back(r.path);
    return paths;
}

std::vector<LoopbackRequest> LoopbackServer::Requests() {
    std::lock_guard<std::mutex> hold(m_lock);
    // Returns a copy taken under the lock, so the caller never shares state with the connection
    // threads.
    return m_requests;
}

size_t LoopbackServer::Answered() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_answered;
}

bool LoopbackServer::AnsweredPath(const std::string& path) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& p : m_answeredPaths)
        if (p == path) return true;
    return false;
}

void LoopbackServer::Run(DWORD lifetimeMs) {
    const ULONGLONG deadline = GetTickCount64() + lifetimeMs;
    const volatile bool& stop = m_listener.StopFlag();
    // AcceptSoon waits at most 50 ms, so the loop sees the stop flag and the deadline about that
    // often.
    while (!stop && GetTickCount64() < deadline && m_clients.size() < kMaxConnections) {
        SOCKET client = AcceptSoon(m_listener.Socket());
        if (client == INVALID_SOCKET) continue;
        // The count rises after the socket is closed, for every connection, including one whose
        // request could not be read or whose delayed answer gave up.
        m_clients.emplace_back([this, client] {
            Serve(client);
            closesocket(client);
            std::lock_guard<std::mutex> hold(m_lock);
            ++m_answered;
        });
    }
    m_listener.Stop();  // a delayed answer still pending gives up
    // Every connection thread is joined here, so none outlives the server's members.
    for (auto& t : m_clients) t.join();
}

void LoopbackServer::Serve(SOCKET client) {
    DWORD timeout = 5000;
    // The 5-second receive timeout makes a stalled client's recv fail, and Serve then returns
    // without recording anything.
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    std::string request;
    char chunk[2048];
    // A head with no blank line within 64 KiB is dropped by the check below.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < kMaxRequestBytes) {
        int n = recv(client, chunk, sizeof(chunk), 0);
        if (n <= 0) return;
        request.append(chunk, static_cast<size_t>(n));
    }
    const size_t headEnd = request.find("\r\n\r\n");
    if (headEnd == std::string::npos) return;
    // The head keeps its last header's CRLF, which HeaderValue needs to find where that line ends.
    const std::string head = request.substr(0, headEnd + 2);

    LoopbackRequest record;
    record.head = head;
    size_t space = head.find(' ');
    size_t space2 = space == std::string::npos ? std::string::npos : head.find(' ', space + 1);
    record.verb = head.substr(0, space);
    // For "GET /a?x HTTP/1.1", verb is "GET" and path is "/a?x", query included. A head with no
    // space gives the whole head as verb and an empty path.
    record.path = space == std::string::npos ? "" : head.substr(space + 1, space2 - space - 1);
    HeaderValue(head, "User-Agent", record.userAgent);
    record.hasContentType = HeaderValue(head, "Content-Type", record.contentType);
    std::string lengthText;
    size_t expected = 0;
    // An unreadable Content-Length parses as 0, and a missing one leaves 0.
    if (HeaderValue(head, "Content-Length", lengthText)) expected = strtoul(lengthText.c_str(), nullptr, 10);
    if (expected > kMaxRequestBytes) expected = kMaxRequestBytes;
    // The body begins with whatever bytes arrived past the blank line, which can be more than
    // Content-Length.
    record.body = request.substr(headEnd + 4);
    // Reads stop when the expected length is reached, or when recv fails or times out; bodyLength
    // then records what actually arrived.
    while (record.body.size() < expected) {
        int n = recv(client, chunk, sizeof(chunk), 0);
        if (n <= 0) break;
        record.body.append(chunk, static_cast<size_t>(n));
    }
    record.bodyLength = record.body.size();
    // A responder's request is recorded before the responder runs, but it never goes into
    // m_answeredPaths.
    if (m_responder) {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_requests.push_back(record);
        }
        m_responder(client, record, m_listener.StopFlag());
        return;
    }
    const LoopbackRoute route = LoopbackRouteFor(m_routes, record.path);
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_requests.push_back(record);
    }
    const volatile bool& stop = m_listener.StopFlag();
    // The delay runs in 20 ms sleeps so that a stop ends it early: delayMs 50 sleeps at waited 0,
    // 20 and 40, which is 60 ms in all.
    for (DWORD waited = 0; waited < route.delayMs && !stop; waited += 20) Sleep(20);
    // Only a delayed route gives up on stop; a route without delay is answered even after stop is
    // set.
    if (stop && route.delayMs) return;

    // Recorded before the answer goes out: a client that has read it (a page
    // complete) must find it answered here, which a record made after the
    // send could not yet say.
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_answeredPaths.push_back(record.path);
    }
    SendLoopbackAnswer(client, route);
}

LoopbackRoute LoopbackRouteFor(const std::map<std::string, LoopbackRoute>& routes, const std::string& path) {
    const auto found = routes.find(path);
    // Exact match only: "/a?x" does not find the route for "/a".
    if (found != routes.end()) return found->second;
    LoopbackRoute route;
    route.status = 404;
    route.body = "<html><body>not found</body></html>";
    return route;
}

void SendLoopbackAnswer(SOCKET client, const LoopbackRoute& route) {
    // The fixed headers come first and the route's own lines follow, each ended with CRLF; a blank
    // line then separates them from the body.
    std::string response = "HTTP/1.0 " + std::to_string(route.status) + " " + ReasonPhrase(route.status) +
                           "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(route.body.size()) +
                           "\r\nConnection: close\r\n";
    for (const auto& h : route.headers) response += h + "\r\n";
    response += "\r\n" + route.body;
    send(client, response.c_str(), static_cast<int>(response.size()), 0);
    // Ending the sending side marks the end of the answer; Run's connection thread closes the
    // socket afterwards.
    shutdown(client, SD_SEND);
}

RefusedLoopbackPort::RefusedLoopbackPort() {
    WSADATA data;
    // As with the listener, WSACleanup runs only after a successful start.
    m_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    if (!m_started) return;
    // The socket is bound but never listening, so connections are refused. When binding fails,
    // m_port stays 0.
    m_socket = BindOnLoopback(&m_port);
}

RefusedLoopbackPort::~RefusedLoopbackPort() {
    if (m_socket != INVALID_SOCKET) closesocket(m_socket);
    if (m_started) WSACleanup();
}

std::wstring RefusedLoopbackPort::Url(const char* path) const { return LoopbackUrl(L"http", m_port, path); }

SilentListener::SilentListener(DWORD lifetimeMs) {
    m_listener.Start([this, lifetimeMs] { Run(lifetimeMs); });
}

SilentListener::~SilentListener() = default;

std::wstring SilentListener::Url(const wchar_t* scheme, const char* path) const {
    return LoopbackUrl(scheme, m_listener.Port(), path);
}

void SilentListener::Run(DWORD lifetimeMs) {
    // One thread holds every connection: a select over the listener and the
    // accepted sockets, each read dropped, until the listener stops.
    const ULONGLONG deadline = GetTickCount64() + lifetimeMs;
    const SOCKET listener = m_listener.Socket();
    const volatile bool& stop = m_listener.StopFlag();
    std::vector<SOCKET> clients;
    while (!stop && GetTickCount64() < deadline) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        for (SOCKET client : clients) FD_SET(client, &readable);
        timeval wait = {0, 50000};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
        // Accepts only while the fd_set still has room for the listener and every client; beyond
        // that, new connections wait in the backlog.
        if (FD_ISSET(listener, &readable) && clients.size() + 1 < FD_SETSIZE) {
            const SOCKET client = accept(listener, nullptr, nullptr);
            if (client != INVALID_SOCKET) {
                clients.push_back(client);
                ++m_accepted;
            }
        }
        // k advances only past a client that is kept, because erase shifts the rest down.
        for (size_t k = 0; k < clients.size();) {
            if (!FD_ISSET(clients[k], &readable)) {
                ++k;
                continue;
            }
            char chunk[4096];
            // Received bytes are counted and dropped. A return of 0 (an orderly close) or an error
            // closes the client and removes it.
            const int n = recv(clients[k], chunk, sizeof(chunk), 0);
            if (n > 0) {
                m_received += static_cast<size_t>(n);
                ++k;
                continue;
            }
            // The client gave up: its side is closed.
            closesocket(clients[k]);
            clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(k));
        }
    }
    // Sets the stop flag itself before closing the clients still connected.
    m_listener.Stop();
    for (SOCKET client : clients) closesocket(client);
}
