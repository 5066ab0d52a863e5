// A small HTTP server on 127.0.0.1 for tests that load or probe pages: an
// ephemeral port, a fixed set of routes, each connection served on its own
// thread (so a slow answer holds up no other request), a bounded number of
// connections, and a deadline after which it stops by itself.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// How the server answers one path.
struct LoopbackRoute {
    int status = 200;                  // 200, 302, 404, ...
    std::string body;                  // sent as text/html
    std::vector<std::string> headers;  // extra header lines without CRLF, e.g. "Location: /b"
    DWORD delayMs = 0;                 // wait before answering
};

// What the server received.
struct LoopbackRequest {
    std::string verb;
    std::string path;
    std::string userAgent;
    std::string contentType;   // empty when the request had no Content-Type header
    bool hasContentType = false;
    size_t bodyLength = 0;     // bytes of body received
    std::string body;          // the body received (as far as the server reads requests)
    std::string head;          // the request line and headers as received
};

// Answers a request itself, on its connection's thread: writes what it likes
// to `client` (which the server closes afterwards) and returns when it is
// done, or soon after `stop` is set.
typedef std::function<void(SOCKET client, const LoopbackRequest& request, const volatile bool& stop)>
    LoopbackResponder;

// A socket listening on 127.0.0.1 at a port the system picks (the port in
// *port), with room for `backlog` pending connections; INVALID_SOCKET when
// none could be had. Winsock must have been started.
SOCKET ListenOnLoopback(unsigned short* port, int backlog = 8);

// The next connection to `listener` when one comes within 50 ms, else
// INVALID_SOCKET: a loop that calls it sees its stop flag that often.
SOCKET AcceptSoon(SOCKET listener);

// The route that answers `path`: its own, or a "not found" page.
LoopbackRoute LoopbackRouteFor(const std::map<std::string, LoopbackRoute>& routes, const std::string& path);

// Sends `route`'s answer (without its delay) and ends the sending side.
void SendLoopbackAnswer(SOCKET client, const LoopbackRoute& route);

// A socket listening on 127.0.0.1 and the one thread that serves it, started
// and stopped together (the servers below are built on it). Winsock is
// started for the owner's whole life. Going away stops the thread, joins it,
// then closes the socket: the thread never sees a closed listener. An owner
// declares it last, so that the thread ends before what it uses goes.
class LoopbackListenerThread {
public:
    LoopbackListenerThread();
    ~LoopbackListenerThread();
    LoopbackListenerThread(const LoopbackListenerThread&) = delete;
    LoopbackListenerThread& operator=(const LoopbackListenerThread&) = delete;

    // Listens, then runs `run` on the thread; false (and no thread) when no
    // port could be had. `run` returns soon after the stop flag is set.
    bool Start(std::function<void()> run, int backlog = 8);
    // Asks the thread to end; it returns within one wait of its loop.
    void Stop() { m_stop = true; }

    bool Started() const { return m_port != 0; }
    unsigned short Port() const { return m_port; }
    SOCKET Socket() const { return m_socket; }
    // Set by Stop, by the destructor, or by the thread itself at its end;
    // volatile because the responders of the tests read it by that type.
    const volatile bool& StopFlag() const { return m_stop; }

private:
    bool m_winsock = false;
    SOCKET m_socket = INVALID_SOCKET;
    unsigned short m_port = 0;
    volatile bool m_stop = false;
    std::thread m_thread;
};

class LoopbackServer {
public:
    // Serves `pages` (path -> body) as text/html; other paths get 404.
    explicit LoopbackServer(std::map<std::string, std::string> pages, DWORD lifetimeMs = 30000);
    // Serves each route as given; other paths get 404.
    explicit LoopbackServer(std::map<std::string, LoopbackRoute> routes, DWORD lifetimeMs = 30000);
    // Hands every request to `responder`.
    explicit LoopbackServer(LoopbackResponder responder, DWORD lifetimeMs = 30000);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool Started() const { return m_listener.Started(); }
    unsigned short Port() const { return m_listener.Port(); }
    std::wstring Url(const char* path) const;
    // User-agent headers of the requests served so far, in order.
    std::vector<std::string> UserAgents();
    std::vector<std::string> Paths();
    // Every request received so far, in the order they arrived.
    std::vector<LoopbackRequest> Requests();
    // Connections whose answer has been sent (or given up) so far.
    size_t Answered();
    // Whether a request for `path` has been answered (its delay over and its
    // answer under way or sent).
    bool AnsweredPath(const std::string& path);
    // Ends every answer under way and accepts no further connection.
    void Stop() { m_listener.Stop(); }

private:
    void Run(DWORD lifetimeMs);
    void Serve(SOCKET client);

    std::map<std::string, LoopbackRoute> m_routes;
    LoopbackResponder m_responder;
    std::mutex m_lock;
    std::vector<LoopbackRequest> m_requests;
    size_t m_answered = 0;
    std::vector<std::string> m_answeredPaths;
    std::vector<std::thread> m_clients;  // joined by Run before it returns
    // Last: it stops and joins the thread before anything above goes.
    LoopbackListenerThread m_listener;
};

// Accepts connections on 127.0.0.1 and never sends anything: a server that
// stays silent after the request, or, addressed with https, one that never
// answers the TLS handshake. What a client sends is read and dropped. The
// connections are closed when the listener stops (Stop, its lifetime's end or
// its destruction).
class SilentListener {
public:
    explicit SilentListener(DWORD lifetimeMs = 60000);
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    bool Started() const { return m_listener.Started(); }
    std::wstring Url(const wchar_t* scheme, const char* path) const;
    // Connections accepted so far.
    size_t Accepted() const { return m_accepted; }
    // Bytes received so far, over all connections.
    size_t Received() const { return m_received; }
    void Stop() { m_listener.Stop(); }

private:
    void Run(DWORD lifetimeMs);

    std::atomic<size_t> m_accepted{0};
    std::atomic<size_t> m_received{0};
    // Last: it stops and joins the thread before the counts go.
    LoopbackListenerThread m_listener;
};

// A port on 127.0.0.1 where nothing listens: held bound, never listening,
// for the object's life, so that a connection to it is refused and no server
// of another test running beside this one can take it meanwhile (a port
// bound and closed again could be handed to one at once).
class RefusedLoopbackPort {
public:
    RefusedLoopbackPort();
    ~RefusedLoopbackPort();
    RefusedLoopbackPort(const RefusedLoopbackPort&) = delete;
    RefusedLoopbackPort& operator=(const RefusedLoopbackPort&) = delete;

    // 0 when no port could be held.
    unsigned short Port() const { return m_port; }
    // "http://127.0.0.1:<port><path>".
    std::wstring Url(const char* path) const;

private:
    SOCKET m_socket = INVALID_SOCKET;
    bool m_started = false;
    unsigned short m_port = 0;
};
