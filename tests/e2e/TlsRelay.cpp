/*
 * Starts an external Python TLS front through Wine and talks with it over a loopback control
 * connection that the front opens back to us. The constructor listens on a loopback port and
 * launches the front with that port, the backend port and a lifetime. It accepts the call and
 * reads lines up to "ready": an "authority" line in hex, "listen <kind> <port>" lines, or "error".
 * After that a reader thread appends later lines to the events list under the lock, and Events and
 * Count copy or scan that list. TrustedAuthority adds a certificate to the current user's registry
 * Root store and removes it on destruction only if it added it.
 */
#include "TlsRelay.h"

#include "LoopbackServer.h"

#include <wincrypt.h>

#include <cstdlib>

namespace e2e {

namespace {

// The front takes a couple of seconds for its keys; Wine a moment to start it.
constexpr DWORD kReadyMs = 60000;

// Indexed by kind number, as m_ports is: the name at index k is the word a "listen" line uses for
// the port stored in m_ports[k].
const char* const kKindNames[TlsRelay::kKinds] = {"trusted", "selfsigned", "expired", "wronghost", "stall"};

// Wine's own conversion of a Unix path to a Windows one (in its kernel32).
std::wstring WindowsPathOf(const char* unixPath) {
    // Outside Wine, kernel32 has no such export, so GetProcAddress yields null and an empty path
    // comes back. The converted string is on the process heap, which is why it is freed with
    // HeapFree.
    typedef WCHAR*(CDECL * Convert)(LPCSTR);
    const auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (!convert) return std::wstring();
    WCHAR* converted = convert(unixPath);
    if (!converted) return std::wstring();
    std::wstring path = converted;
    ::HeapFree(::GetProcessHeap(), 0, converted);
    return path;
}

// Maps each byte to the wide character of the same value (0-255), with no code page conversion.
std::wstring Widen(const char* text) {
    std::wstring wide;
    for (; *text; ++text) wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return wide;
}

// Reads pairs of hex digits: "0aFF" gives {0x0a, 0xff}. Empty or odd-length text fails before
// bytes is cleared. A pair with a non-hex character fails because strtoul stops early and leaves
// *end nonzero.
bool FromHex(const std::string& hex, std::vector<BYTE>& bytes) {
    if (hex.empty() || hex.size() % 2) return false;
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        char pair[3] = {hex[i], hex[i + 1], 0};
        char* end = nullptr;
        const unsigned long value = strtoul(pair, &end, 16);
        if (*end) return false;
        bytes.push_back(static_cast<BYTE>(value));
    }
    return true;
}

}  // namespace

// WSACleanup in the destructor balances this, and it runs even when the constructor returns early
// with an error.
TlsRelay::TlsRelay(unsigned short backendPort, DWORD lifetimeMs) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    unsigned short controlPort = 0;
    // A backlog of one, since only the front calls back on this port.
    SOCKET listener = ListenOnLoopback(&controlPort, 1);
    if (listener == INVALID_SOCKET) {
        m_error = "no control port";
        return;
    }
    const bool launched = Launch(controlPort, backendPort, lifetimeMs);
    if (launched) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener, &readable);
        timeval wait = {static_cast<long>(kReadyMs / 1000), 0};
        // A readable listener means a connection is waiting. On a timeout or a failed accept,
        // m_control stays invalid and the constructor gives up after closing the listener.
        if (select(0, &readable, nullptr, nullptr, &wait) == 1) m_control = accept(listener, nullptr, nullptr);
        if (m_control == INVALID_SOCKET) m_error = "the front never called back";
    }
    closesocket(listener);
    if (m_control == INVALID_SOCKET) return;

    // Its report up to "ready" (or an error), then its events on a thread.
    std::string line;
    // One deadline covers the whole report, so a front that keeps talking but never says "ready"
    // still fails after kReadyMs.
    const ULONGLONG deadline = GetTickCount64() + kReadyMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline || ReadLine(line, static_cast<DWORD>(deadline - now)) != kLine) {
            m_error = "the front did not get ready";
            return;
        }
        if (line == "ready") break;
        // Splits at the first space: "listen trusted 4433" gives word "listen" and rest "trusted
        // 4433". A line with no space gets an empty rest, and unknown words are ignored.
        const size_t space = line.find(' ');
        const std::string word = line.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
        if (word == "error") {
            m_error = rest;
            return;
        }
        if (word == "authority" && !FromHex(rest, m_authority)) {
            m_error = "a malformed authority";
            return;
        }
        if (word == "listen") {
            for (int kind = 0; kind < kKinds; ++kind) {
                const std::string name = kKindNames[kind];
                // The name is matched together with its trailing space, then atoi reads the number
                // after it: rest "trusted 4433" stores 4433 for kind 0.
                if (rest.compare(0, name.size() + 1, name + " ") == 0)
                    m_ports[kind] = static_cast<unsigned short>(atoi(rest.c_str() + name.size() + 1));
            }
        }
    }
    // Each missing port overwrites m_error, so it names the last kind missing. The relay counts as
    // started only with every port and an authority.
    for (int kind = 0; kind < kKinds; ++kind)
        if (!m_ports[kind]) m_error = std::string("no port for ") + kKindNames[kind];
    if (m_authority.empty()) m_error = "no authority";
    if (!m_error.empty()) return;
    m_started = true;
    // The thread starts only after the constructor's own reads, so m_pending is used by one thread
    // at a time.
    m_reader = std::thread([this] { ReadEvents(); });
}

bool TlsRelay::Launch(unsigned short controlPort, unsigned short backendPort, DWORD lifetimeMs) {
    const std::wstring python = WindowsPathOf(VELMORA_TLS_PYTHON);
    if (python.empty()) {
        m_error = "no Windows path for " VELMORA_TLS_PYTHON " (not under Wine?)";
        return false;
    }
    // Wine hands a Unix program its arguments as they are: Unix paths.
    wchar_t numbers[128];
    // The lifetime goes in whole seconds plus one: 4500 ms gives 5.
    wsprintfW(numbers, L" --control %u --backend %u --lifetime %lu --quiet", static_cast<unsigned>(controlPort),
              static_cast<unsigned>(backendPort), static_cast<unsigned long>(lifetimeMs / 1000 + 1));
    // Only the interpreter is converted, because CreateProcessW needs a Windows path to find it.
    // The script and OpenSSL paths stay as Unix paths.
    std::wstring command = L"\"" + python + L"\" \"" + Widen(VELMORA_TLS_SCRIPT) + L"\" --openssl \"" +
                           Widen(VELMORA_TLS_OPENSSL) + L"\"" + numbers;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(python.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        m_error = "CreateProcess of " VELMORA_TLS_PYTHON " failed: " + std::to_string(::GetLastError());
        return false;
    }
    // Wine gives no process to wait on for a Unix program: the control
    // connection is the only tie.
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

TlsRelay::~TlsRelay() {
    // ReadLine sees m_stop within 200 ms, and shutdown makes a pending recv return at once. The
    // join comes before closesocket so the reader never touches a closed socket.
    m_stop = true;
    if (m_control != INVALID_SOCKET) shutdown(m_control, SD_BOTH);
    if (m_reader.joinable()) m_reader.join();
    if (m_control != INVALID_SOCKET) closesocket(m_control);
    WSACleanup();
}

std::wstring TlsRelay::Url(Kind kind, const char* path) const {
    wchar_t text[160];
    wsprintfW(text, L"https://localhost:%u%S", static_cast<unsigned>(m_ports[kind]), path);
    return text;
}

std::vector<std::string> TlsRelay::Events() {
    std::lock_guard<std::mutex> hold(m_lock);
    // A copy taken under the lock, so callers can iterate while the reader keeps appending.
    return m_events;
}

// Counts events that begin with prefix; an empty prefix counts them all.
size_t TlsRelay::Count(const std::string& prefix) {
    std::lock_guard<std::mutex> hold(m_lock);
    size_t n = 0;
    for (const auto& e : m_events)
        if (e.compare(0, prefix.size(), prefix) == 0) ++n;
    return n;
}

// Lines already buffered are returned before any read. A partial line stays in m_pending for the
// next call. The result is kQuiet on timeout or stop, and kClosed on a select error or when the
// peer closes.
TlsRelay::Read TlsRelay::ReadLine(std::string& line, DWORD timeoutMs) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        const size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            line = m_pending.substr(0, end);
            m_pending.erase(0, end + 1);
            return kLine;
        }
        const ULONGLONG now = GetTickCount64();
        if (m_stop || now >= deadline) return kQuiet;
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(m_control, &readable);
        // Each wait lasts at most 200 ms so that m_stop and the deadline are rechecked: 50 ms left
        // gives a 50000 µs wait.
        const ULONGLONG left = deadline - now < 200 ? deadline - now : 200;
        timeval wait = {0, static_cast<long>(left * 1000)};
        const int ready = select(0, &readable, nullptr, nullptr, &wait);
        if (ready < 0) return kClosed;
        if (ready == 0) continue;
        char chunk[4096];
        const int n = recv(m_control, chunk, sizeof(chunk), 0);
        if (n <= 0) return kClosed;
        m_pending.append(chunk, static_cast<size_t>(n));
    }
}

void TlsRelay::ReadEvents() {
    std::string line;
    while (!m_stop) {
        const Read read = ReadLine(line, 200);
        if (read == kClosed) return;
        // A quiet slice just loops to recheck m_stop. The lock is held only for the push.
        if (read != kLine) continue;
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.push_back(line);
    }
}

// The current user's own Root store, where a user's added authorities live.
// (Wine deletes through the combined system view without effect: the
// registry store itself is opened for both the addition and the removal.)
static HCERTSTORE OpenUserRoot() {
    return ::CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
}

TrustedAuthority::TrustedAuthority(const std::vector<BYTE>& certificate) : m_certificate(certificate) {
    if (m_certificate.empty()) return;
    HCERTSTORE store = OpenUserRoot();
    if (!store) return;
    // CERT_STORE_ADD_NEW fails when the certificate is already there, so m_added stays false and a
    // certificate the user already had is left in place.
    m_added = ::CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, m_certificate.data(),
                                                 static_cast<DWORD>(m_certificate.size()), CERT_STORE_ADD_NEW,
                                                 nullptr) != FALSE;
    ::CertCloseStore(store, 0);
}

TrustedAuthority::~TrustedAuthority() {
    if (!m_added) return;
    HCERTSTORE store = OpenUserRoot();
    if (!store) return;
    // A context built from the same bytes lets CERT_FIND_EXISTING locate that exact certificate.
    PCCERT_CONTEXT wanted = ::CertCreateCertificateContext(X509_ASN_ENCODING, m_certificate.data(),
                                                           static_cast<DWORD>(m_certificate.size()));
    if (wanted) {
        // The deletion frees the found context.
        PCCERT_CONTEXT found =
            ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
        if (found) ::CertDeleteCertificateFromStore(found);
        ::CertFreeCertificateContext(wanted);
    }
    ::CertCloseStore(store, 0);
}

bool TrustedAuthority::InRootStore(const std::vector<BYTE>& certificate) {
    // Unlike OpenUserRoot, this opens the system view of the user's Root store.
    HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (!store) return false;
    PCCERT_CONTEXT wanted =
        ::CertCreateCertificateContext(X509_ASN_ENCODING, certificate.data(), static_cast<DWORD>(certificate.size()));
    bool found = false;
    if (wanted) {
        PCCERT_CONTEXT match =
            ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr);
        found = match != nullptr;
        // The found context belongs to the caller and is freed here; nothing deletes it.
        if (match) ::CertFreeCertificateContext(match);
        ::CertFreeCertificateContext(wanted);
    }
    ::CertCloseStore(store, 0);
    return found;
}

}  // namespace e2e
