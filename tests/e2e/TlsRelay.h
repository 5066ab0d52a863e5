// HTTPS for the end-to-end tests: a TLS front for a LoopbackServer, and a
// test certificate authority trusted in the Wine prefix for a while.
//
// The front is tls_relay.py, a Unix program that this Windows program starts
// (Wine starts Unix programs too). It makes its own authority and server
// certificates, listens on loopback with one port per certificate kind, and
// relays each connection whose handshake completes to the LoopbackServer,
// which records the requests as it does for plain HTTP. It reports its
// ports, its authority and every handshake over a control connection that
// this side accepts; closing that connection (the destructor, or this
// process ending) ends it.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

class TlsRelay {
public:
    enum Kind {
        kTrusted,     // localhost, signed by the authority
        kSelfSigned,  // localhost, signed by its own key
        kExpired,     // localhost, signed by the authority, valid only in the past
        kWrongHost,   // another host name, signed by the authority
        kStall,       // accepts the connection and never answers the handshake
        kKinds
    };

    // Relays to the plain HTTP server on 127.0.0.1:`backendPort`; the front
    // ends by itself after `lifetimeMs` at the latest.
    TlsRelay(unsigned short backendPort, DWORD lifetimeMs);
    ~TlsRelay();
    TlsRelay(const TlsRelay&) = delete;
    TlsRelay& operator=(const TlsRelay&) = delete;

    bool Started() const { return m_started; }
    // Why it did not start.
    const std::string& Error() const { return m_error; }
    unsigned short Port(Kind kind) const { return m_ports[kind]; }
    // "https://localhost:<port><path>".
    std::wstring Url(Kind kind, const char* path) const;
    // The authority's certificate (DER).
    const std::vector<BYTE>& Authority() const { return m_authority; }

    // What the front reported since it was ready, one line an event:
    // "handshake <kind> <version>", "refused <kind> <reason>",
    // "accepted stall", "error ...".
    std::vector<std::string> Events();
    // The events that start with `prefix` (e.g. "handshake trusted").
    size_t Count(const std::string& prefix);

private:
    enum Read { kLine, kQuiet, kClosed };
    bool Launch(unsigned short controlPort, unsigned short backendPort, DWORD lifetimeMs);
    Read ReadLine(std::string& line, DWORD timeoutMs);
    void ReadEvents();

    bool m_started = false;
    std::string m_error;
    unsigned short m_ports[kKinds] = {};
    std::vector<BYTE> m_authority;
    SOCKET m_control = INVALID_SOCKET;
    std::string m_pending;  // received, not yet a whole line
    std::mutex m_lock;
    std::vector<std::string> m_events;
    volatile bool m_stop = false;
    std::thread m_reader;
};

// Trusts a certificate authority for the current user of the Wine prefix
// (its Root store) while the object lives; the destructor takes it out again.
class TrustedAuthority {
public:
    explicit TrustedAuthority(const std::vector<BYTE>& certificate);
    ~TrustedAuthority();
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;

    bool Added() const { return m_added; }
    // Whether the current user's Root store holds `certificate` now.
    static bool InRootStore(const std::vector<BYTE>& certificate);

private:
    std::vector<BYTE> m_certificate;
    bool m_added = false;
};

}  // namespace e2e
