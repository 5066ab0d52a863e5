// A small HTTP server on 127.0.0.1 for the view's tests: one thread, an
// ephemeral port, a fixed set of pages, and a deadline after which it stops
// by itself.
#pragma once

#include <winsock2.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer {
public:
    // Serves `pages` (path -> body) as text/html; other paths get 404.
    explicit LoopbackServer(std::map<std::string, std::string> pages, DWORD lifetimeMs = 30000);
    ~LoopbackServer();
    bool Started() const { return m_port != 0; }
    unsigned short Port() const { return m_port; }
    std::wstring Url(const char* path) const;
    // User-agent headers of the requests served so far, in order.
    std::vector<std::string> UserAgents();
    std::vector<std::string> Paths();

private:
    void Run(DWORD lifetimeMs);
    void Serve(SOCKET client);

    std::map<std::string, std::string> m_pages;
    SOCKET m_listener = INVALID_SOCKET;
    unsigned short m_port = 0;
    volatile bool m_stop = false;
    std::mutex m_lock;
    std::vector<std::string> m_agents, m_paths;
    std::thread m_thread;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
unsigned short UnusedLoopbackPort();
