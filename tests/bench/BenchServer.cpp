#include "BenchServer.h"

#include <ws2tcpip.h>

#include <algorithm>

namespace bench {

namespace {
// The size check runs before a chunk is appended, so a connection can buffer up to this plus one
// 4096-byte chunk before it is dropped.
constexpr size_t kMaxRequestBytes = 65536;

const char* Reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    default: return "Status";
    }
}
}  // namespace

double NowMs() {
    // Counter ticks per second, read once; ticks times 1000 divided by this gives milliseconds.
    static const double frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / frequency;
}

BenchServer::BenchServer(std::map<std::string, ServedRoute> routes, DWORD delayMs, size_t maxConnections,
                         DWORD lifetimeMs)
    : m_routes(std::move(routes)), m_delayMs(delayMs) {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    m_listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // On any failure m_port stays 0, so Started reports false and no thread runs; the destructor
    // still pairs WSACleanup with the WSAStartup above.
    if (m_listener == INVALID_SOCKET) return;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // The port is left at 0 so bind picks a free one, which getsockname then reads back into
    // address.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_listener, 32) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::closesocket(m_listener);
        m_listener = INVALID_SOCKET;
        return;
    }
    m_port = ntohs(address.sin_port);
    // Started last, once m_listener and m_port are set, because Run uses the listener.
    m_thread = std::thread([this, lifetimeMs, maxConnections] { Run(lifetimeMs, maxConnections); });
}

BenchServer::~BenchServer() {
    // Run checks m_stop after each wait of at most 20 ms, so the join does not wait out the
    // lifetime.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener != INVALID_SOCKET) ::closesocket(m_listener);
    ::WSACleanup();
}

std::wstring BenchServer::Url(const char* path) const {
    wchar_t text[160];
    wsprintfW(text, L"http://127.0.0.1:%u%S", static_cast<unsigned>(m_port), path);
    return text;
}

std::vector<ServedRequest> BenchServer::Requests(size_t from) {
    std::lock_guard<std::mutex> hold(m_lock);
    // A `from` at or past the end yields an empty list, so a caller can poll from the last count
    // it saw.
    if (from >= m_requests.size()) return {};
    return std::vector<ServedRequest>(m_requests.begin() + static_cast<std::ptrdiff_t>(from), m_requests.end());
}

size_t BenchServer::RequestCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_requests.size();
}

void BenchServer::Run(DWORD lifetimeMs, size_t maxConnections) {
    const ULONGLONG deadline = ::GetTickCount64() + lifetimeMs;
    std::vector<Connection> open;
    size_t accepted = 0;
    // With maxConnections 2, the listener stops being watched after the second accept, and the
    // loop then ends once both connections are closed.
    while (!m_stop && ::GetTickCount64() < deadline && (accepted < maxConnections || !open.empty())) {
        fd_set readable;
        FD_ZERO(&readable);
        if (accepted < maxConnections) FD_SET(m_listener, &readable);
        double nextAnswer = 0;
        for (const Connection& c : open) {
            // Only connections still waiting for their head are read; the others contribute their
            // answer time, and nextAnswer becomes the earliest one.
            if (c.request == static_cast<size_t>(-1)) FD_SET(c.socket, &readable);
            else if (nextAnswer == 0 || c.answerAtMs < nextAnswer) nextAnswer = c.answerAtMs;
        }
        long waitUs = 20000;
        // The wait shrinks to the earliest due answer, clamped to 0–20 ms; an answer due in 7.5 ms
        // gives 7500 µs.
        if (nextAnswer > 0) waitUs = std::max(0L, std::min(waitUs, static_cast<long>((nextAnswer - NowMs()) * 1000)));
        timeval wait = {0, waitUs};
        // With no socket in the set, it sleeps instead of calling select, and ready is 0.
        const int ready = readable.fd_count ? ::select(0, &readable, nullptr, nullptr, &wait) : (::Sleep(waitUs / 1000), 0);
        if (ready > 0 && FD_ISSET(m_listener, &readable)) {
            SOCKET client = ::accept(m_listener, nullptr, nullptr);
            if (client != INVALID_SOCKET) {
                ++accepted;
                open.push_back({client, std::string()});
            }
        }
        for (Connection& c : open) {
            if (c.request != static_cast<size_t>(-1) || ready <= 0 || !FD_ISSET(c.socket, &readable)) continue;
            char chunk[4096];
            const int n = ::recv(c.socket, chunk, sizeof(chunk), 0);
            // A peer close or error marks the socket invalid, and the erase at the end of the pass
            // drops it.
            if (n <= 0 || c.received.size() > kMaxRequestBytes) {
                ::closesocket(c.socket);
                c.socket = INVALID_SOCKET;
                continue;
            }
            c.received.append(chunk, static_cast<size_t>(n));
            const size_t headEnd = c.received.find("\r\n\r\n");
            if (headEnd == std::string::npos) continue;
            // The probe's POST carries no body: the head is the whole request.
            ServedRequest request;
            // "GET /a HTTP/1.0" gives verb "GET" and path "/a"; with no space, the verb is the
            // whole buffer and the path is empty.
            const size_t space = c.received.find(' ');
            const size_t space2 = space == std::string::npos ? space : c.received.find(' ', space + 1);
            request.verb = c.received.substr(0, space);
            request.path = space == std::string::npos ? "" : c.received.substr(space + 1, space2 - space - 1);
            request.arrivedMs = NowMs();
            c.answerAtMs = request.arrivedMs + m_delayMs;
            c.path = request.path;
            std::lock_guard<std::mutex> hold(m_lock);
            m_requests.push_back(request);
            // The index lets Answer stamp answeredMs later; copies handed out earlier keep 0.
            c.request = m_requests.size() - 1;
        }
        const double now = NowMs();
        for (Connection& c : open) {
            // Answered only once the delay has passed; a socket closed during the read step is
            // skipped.
            if (c.socket == INVALID_SOCKET || c.request == static_cast<size_t>(-1) || c.answerAtMs > now) continue;
            Answer(c);
            ::closesocket(c.socket);
            c.socket = INVALID_SOCKET;
        }
        open.erase(std::remove_if(open.begin(), open.end(), [](const Connection& c) { return c.socket == INVALID_SOCKET; }),
                   open.end());
    }
    // Connections still open here close unanswered, so their requests keep answeredMs at 0.
    for (Connection& c : open) ::closesocket(c.socket);
}

void BenchServer::Answer(Connection& connection) {
    ServedRoute route;
    // The path must equal a route key exactly, query string included.
    auto found = m_routes.find(connection.path);
    if (found != m_routes.end()) {
        route = found->second;
    } else {
        route.status = 404;
        route.body = "<html><head><title>404</title></head><body>not found</body></html>";
    }
    const std::string response = "HTTP/1.0 " + std::to_string(route.status) + " " + Reason(route.status) +
                                 "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(route.body.size()) +
                                 "\r\nConnection: close\r\n\r\n" + route.body;
    size_t sent = 0;
    while (sent < response.size()) {
        const int n = ::send(connection.socket, response.c_str() + sent, static_cast<int>(response.size() - sent), 0);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
    }
    ::shutdown(connection.socket, SD_SEND);
    std::lock_guard<std::mutex> hold(m_lock);
    if (connection.request < m_requests.size()) m_requests[connection.request].answeredMs = NowMs();
}

}  // namespace bench
