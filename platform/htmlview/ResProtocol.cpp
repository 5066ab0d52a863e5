// The res: protocol: RT_HTML resources of a module, served to urlmon.
#include "ResProtocol.h"
#include "Address.h"
#include "base/Owners.h"

#include <urlmon.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <utility>

namespace htmlview {

bool LoadResourcePage(const std::wstring& url, std::vector<char>& bytes, size_t maxBytes) {
    if (url.size() < 6 || _wcsnicmp(url.c_str(), L"res://", 6) != 0) return false;
    std::wstring rest = url.substr(6);
    size_t slash = rest.rfind(L'/');
    if (slash == std::wstring::npos) return false;
    std::wstring modulePath = UnescapePercent(rest.substr(0, slash));
    std::wstring name = UnescapePercent(rest.substr(slash + 1));
    size_t cut = name.find(L'?');
    if (cut != std::wstring::npos) name.resize(cut);
    if (name.empty() || modulePath.empty()) return false;

    // Only a module the process has loaded already (the program, its
    // resource library, the control): never one a page names by a path to be
    // loaded for the call, and never one on a share, whose name alone would
    // make the loader reach out over the network.
    if (modulePath.compare(0, 2, L"\\\\") == 0 || modulePath.compare(0, 2, L"//") == 0) return false;
    HMODULE module = GetModuleHandleW(modulePath.c_str());
    if (!module) return false;
    // "#12" and "12" name a numbered resource; other names match without
    // regard to case (resource names are kept in upper case).
    std::wstring number = name[0] == L'#' ? name.substr(1) : name;
    HRSRC found = nullptr;
    bool digits = !number.empty() &&
                  std::all_of(number.begin(), number.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
    if (digits && number.size() < 6) found = FindResourceW(module, MAKEINTRESOURCEW(_wtoi(number.c_str())), RT_HTML);
    if (!found) found = FindResourceW(module, name.c_str(), RT_HTML);
    bool ok = false;
    if (found) {
        HGLOBAL data = LoadResource(module, found);
        const char* bits = data ? static_cast<const char*>(LockResource(data)) : nullptr;
        const DWORD size = SizeofResource(module, found);
        if (bits && size <= maxBytes) {
            bytes.assign(bits, bits + size);
            ok = true;
        }
    }
    return ok;
}

namespace {

// {B3A7D1E2-5C4F-4E8A-9D21-7F0C6A3E5B19}: names the namespace handler in the
// session; nothing creates it by this identifier.
const CLSID kResProtocolClsid = {0xB3A7D1E2, 0x5C4F, 0x4E8A, {0x9D, 0x21, 0x7F, 0x0C, 0x6A, 0x3E, 0x5B, 0x19}};

class ResProtocol;

// Requests whose answer waits for the binding thread's message loop, by
// thread and timer.
std::mutex g_pendingLock;
std::map<std::pair<DWORD, UINT_PTR>, ComPtr<ResProtocol>> g_pending;

void CALLBACK AnswerPending(HWND, UINT, UINT_PTR timer, DWORD);

// One request for a res: address. The answer is given later, from the
// binding thread's message loop, so that a missing resource ends the request
// like any failed download (after the bind has started) instead of inside
// the bind.
class ResProtocol final : public IInternetProtocol {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IInternetProtocolRoot && iid != IID_IInternetProtocol)
            return E_NOINTERFACE;
        *out = static_cast<IInternetProtocol*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_ref)); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG r = InterlockedDecrement(&m_ref);
        if (r == 0) delete this;
        return static_cast<ULONG>(r);
    }

    // IInternetProtocolRoot
    HRESULT STDMETHODCALLTYPE Start(LPCWSTR url, IInternetProtocolSink* sink, IInternetBindInfo*, DWORD,
                                    HANDLE_PTR) override {
        if (!url || !sink) return E_INVALIDARG;
        try {
            m_url = url;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        m_sink.Set(sink);
        if (!AnswerLater()) Answer();  // without a timer the answer comes at once
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Continue(PROTOCOLDATA*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Abort(HRESULT reason, DWORD) override {
        if (m_answered || !m_sink) return S_OK;
        m_answered = true;
        const ComPtr<IInternetProtocolSink> sink = ComPtr<IInternetProtocolSink>::Copy(m_sink.Get());
        sink->ReportResult(reason, 0, nullptr);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Terminate(DWORD) override {
        m_answered = true;
        m_sink.Reset();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Suspend() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }

    // IInternetProtocol
    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        if (read) *read = 0;
        if (!buffer && size) return E_POINTER;
        const size_t left = m_data.size() - m_offset;
        const ULONG count = static_cast<ULONG>(std::min<size_t>(left, size));
        if (count) memcpy(buffer, m_data.data() + m_offset, count);
        m_offset += count;
        if (read) *read = count;
        return m_offset < m_data.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRequest(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnlockRequest() override { return S_OK; }

    void Answer() {
        if (m_answered || !m_sink) return;
        m_answered = true;
        // The sink may terminate this request from inside a report.
        const ComPtr<IInternetProtocolSink> sink = ComPtr<IInternetProtocolSink>::Copy(m_sink.Get());
        bool found = false;
        try {
            found = LoadResourcePage(m_url, m_data);
        } catch (const std::bad_alloc&) {
            m_data.clear();
            sink->ReportResult(E_OUTOFMEMORY, 0, nullptr);
            return;
        }
        if (!found) {
            sink->ReportResult(INET_E_RESOURCE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
        } else {
            const ULONG size = static_cast<ULONG>(m_data.size());
            sink->ReportProgress(BINDSTATUS_MIMETYPEAVAILABLE, L"text/html");
            sink->ReportData(BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION | BSCF_DATAFULLYAVAILABLE,
                             size, size);
            sink->ReportResult(S_OK, 0, nullptr);
        }
    }

private:
    ~ResProtocol() = default;

    // Schedules the answer on this thread's message loop; the schedule holds
    // the request. False when no timer, or no room for the schedule, could
    // be had.
    bool AnswerLater() {
        std::lock_guard<std::mutex> hold(g_pendingLock);
        const UINT_PTR timer = SetTimer(nullptr, 0, 0, AnswerPending);
        if (!timer) return false;
        try {
            g_pending.emplace(std::make_pair(GetCurrentThreadId(), timer), ComPtr<ResProtocol>::Copy(this));
            return true;
        } catch (const std::bad_alloc&) {
            KillTimer(nullptr, timer);
            return false;
        }
    }

    LONG m_ref = 1;
    ComPtr<IInternetProtocolSink> m_sink;  // until Terminate
    std::wstring m_url;
    std::vector<char> m_data;
    size_t m_offset = 0;
    bool m_answered = false;
};

void CALLBACK AnswerPending(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    ComPtr<ResProtocol> protocol;
    {
        std::lock_guard<std::mutex> hold(g_pendingLock);
        auto found = g_pending.find({GetCurrentThreadId(), timer});
        if (found == g_pending.end()) return;
        protocol = std::move(found->second);
        g_pending.erase(found);
    }
    protocol->Answer();
}

// The factory lives as long as the process (the session keeps it).
class ResProtocolFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        const ComPtr<ResProtocol> protocol(new (std::nothrow) ResProtocol());
        if (!protocol) return E_OUTOFMEMORY;
        return protocol->QueryInterface(iid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

ResProtocolFactory g_resFactory;
LONG g_resRegistered = 0;

}  // namespace

HRESULT RegisterResProtocol() {
    if (InterlockedCompareExchange(&g_resRegistered, 1, 0) != 0) return S_OK;
    ComPtr<IInternetSession> session;
    HRESULT hr = CoInternetGetSession(0, session.Receive(), 0);
    if (SUCCEEDED(hr)) hr = session->RegisterNameSpace(&g_resFactory, kResProtocolClsid, L"res", 0, nullptr, 0);
    if (FAILED(hr)) InterlockedExchange(&g_resRegistered, 0);
    return hr;
}

}  // namespace htmlview
