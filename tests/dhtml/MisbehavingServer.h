// Answers of a loopback test server (LoopbackServer) that misbehave in one
// chosen way: a reset before or in the middle of the answer, a body that
// never ends, a status line that is no HTTP, headers of about a megabyte, a
// redirect to the same address; or that answer a POST and a GET of the same
// page differently. Every answer sends with a time-out and stops when the
// server stops. Beside them a listener that accepts connections and never
// sends a byte.
#pragma once

#include "LoopbackServer.h"

#include <atomic>

enum class ServerFault {
    ResetBeforeAnswer,   // reads the request, then resets the connection
    ResetMidResponse,    // a 200 head promising 100000 bytes, a few of them, then a reset
    EndlessSlowBody,     // a 200 head without length, then a line every 100 ms until stopped
    GarbageStatusLine,   // a first line that is no HTTP status line
    HugeHeaders,         // a 200 head with about a megabyte of header lines
    RedirectLoop,        // 302 to the same address, every time
};

LoopbackResponder MisbehavingResponder(ServerFault fault);

// Answers a POST with `postStatus` and any other verb with `getStatus`, each
// with a small page and its length.
LoopbackResponder VerbResponder(int postStatus, int getStatus);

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

    bool Started() const { return m_port != 0; }
    std::wstring Url(const wchar_t* scheme, const char* path) const;
    // Connections accepted so far.
    size_t Accepted() const { return m_accepted; }
    // Bytes received so far, over all connections.
    size_t Received() const { return m_received; }
    void Stop() { m_stop = true; }

private:
    void Run(DWORD lifetimeMs);

    SOCKET m_listener = INVALID_SOCKET;
    unsigned short m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_accepted{0};
    std::atomic<size_t> m_received{0};
    std::thread m_thread;
};
