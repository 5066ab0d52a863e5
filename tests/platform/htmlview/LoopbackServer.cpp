#include "LoopbackServer.h"

#include <ws2tcpip.h>

LoopbackServer::LoopbackServer(std::map<std::string, std::string> pages, DWORD lifetimeMs)
    : m_pages(std::move(pages)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_listener == INVALID_SOCKET) return;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname then reads back which one.
    address.sin_port = 0;
    int length = sizeof(address);
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(m_listener, 8) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(m_listener);
        m_listener = INVALID_SOCKET;
        return;
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this, lifetimeMs] { Run(lifetimeMs); });
}

LoopbackServer::~LoopbackServer() {
    // Run sees the flag within one 50 ms select wait, or after a connection in Serve finishes. It
    // is joined before the listener closes, so the thread never selects on a closed socket.
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listener != INVALID_SOCKET) closesocket(m_listener);
    // Pairs with the constructor's WSAStartup, which runs even when socket creation fails.
    WSACleanup();
}

std::wstring LoopbackServer::Url(const char* path) const {
    wchar_t text[128];
    wsprintfW(text, L"http://127.0.0.1:%u%S", static_cast<unsigned>(m_port), path);
    return text;
}

std::vector<std::string> LoopbackServer::UserAgents() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_agents;
}

std::vector<std::string> LoopbackServer::Paths() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_paths;
}

void LoopbackServer::Run(DWORD lifetimeMs) {
    const ULONGLONG deadline = GetTickCount64() + lifetimeMs;
    while (!m_stop && GetTickCount64() < deadline) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_listener, &readable);
        timeval wait = {0, 50000};
        // The 50 ms timeout makes the loop recheck the stop flag and the deadline even when no
        // client connects.
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
        SOCKET client = accept(m_listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        Serve(client);
        closesocket(client);
    }
}

void LoopbackServer::Serve(SOCKET client) {
    DWORD timeout = 5000;
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
    std::string request;
    char chunk[2048];
    // Reads until the blank line that ends the headers, or 64 KiB; a closed or timed-out
    // connection returns with nothing recorded.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        int n = recv(client, chunk, sizeof(chunk), 0);
        if (n <= 0) return;
        request.append(chunk, static_cast<size_t>(n));
    }
    size_t space = request.find(' ');
    size_t space2 = request.find(' ', space + 1);
    // The path is the text between the first two spaces: "GET /a.htm HTTP/1.1" gives "/a.htm".
    std::string path = space == std::string::npos ? "" : request.substr(space + 1, space2 - space - 1);
    std::string agent;
    size_t header = 0;
    // Each line start is matched case-insensitively. A missing header still records an empty
    // agent, so both lists stay paired by index.
    while ((header = request.find("\r\n", header)) != std::string::npos) {
        header += 2;
        if (_strnicmp(request.c_str() + header, "User-Agent:", 11) == 0) {
            size_t end = request.find("\r\n", header);
            agent = request.substr(header + 11, end - header - 11);
            while (!agent.empty() && agent[0] == ' ') agent.erase(0, 1);
            break;
        }
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_agents.push_back(agent);
        m_paths.push_back(path);
    }
    auto page = m_pages.find(path);
    std::string body = page != m_pages.end() ? page->second : "<html><body>not found</body></html>";
    std::string response = std::string(page != m_pages.end() ? "HTTP/1.0 200 OK" : "HTTP/1.0 404 Not Found") +
                           "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + body;
    send(client, response.c_str(), static_cast<int>(response.size()), 0);
    shutdown(client, SD_SEND);
}

// Binds port 0, reads the assigned port, then closes it; returns 0 if bind or getsockname fails.
unsigned short UnusedLoopbackPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof(address);
    unsigned short port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    closesocket(s);
    WSACleanup();
    return port;
}
