// The benchmarks' HTTP server on 127.0.0.1: one thread, every connection
// served from one select loop (so it leaves no thread or handle behind per
// request), each answer held back by its route's delay from the moment its
// request arrived. It records when each request arrived and when its answer
// went out, so that a benchmark can tell whether two requests were in flight
// together. Bounded in connections and in lifetime.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

struct ServedRoute {
    int status = 200;
    std::string body;
};

// One request as the server saw it; times in milliseconds of the
// performance counter (see NowMs).
struct ServedRequest {
    std::string verb;
    std::string path;
    double arrivedMs = 0;
    double answeredMs = 0;  // 0 while not answered
};

// Milliseconds of the performance counter.
double NowMs();

class BenchServer {
public:
    // Unknown paths get 404. Every answer waits `delayMs` after its request
    // arrived.
    BenchServer(std::map<std::string, ServedRoute> routes, DWORD delayMs, size_t maxConnections, DWORD lifetimeMs);
    ~BenchServer();
    BenchServer(const BenchServer&) = delete;
    BenchServer& operator=(const BenchServer&) = delete;

    bool Started() const { return m_port != 0; }
    std::wstring Url(const char* path) const;
    void SetDelay(DWORD delayMs) { m_delayMs = delayMs; }
    // The requests from the `from`-th on, in order of arrival.
    std::vector<ServedRequest> Requests(size_t from = 0);
    size_t RequestCount();

private:
    struct Connection {
        SOCKET socket;
        std::string received;
        std::string path;
        size_t request = static_cast<size_t>(-1);  // index in m_requests once the head is in
        double answerAtMs = 0;
    };
    void Run(DWORD lifetimeMs, size_t maxConnections);
    void Answer(Connection& connection);

    std::map<std::string, ServedRoute> m_routes;
    std::atomic<DWORD> m_delayMs;
    SOCKET m_listener = INVALID_SOCKET;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::vector<ServedRequest> m_requests;
    std::thread m_thread;
};

}  // namespace bench
