#include "dhtml/UrlChecker.h"

#include "bridges/ComBoundary.h"
#include "base/HResult.h"

#include <cstring>
#include <cwchar>
#include <map>
#include <new>

namespace {

const wchar_t kFormContentType[] = L"Content-Type: application/x-www-form-urlencoded\r\n";

// An HTTP status that the dialog counts as a failed page (compared as
// unsigned, so 0 counts too).
bool IsHttpFailure(LONG status) {
    const ULONG value = static_cast<ULONG>(status);
    return value < 200 || value > 399;
}

// Failure statuses that the dialog lets pass (a refused method, the server's
// own time-out): nothing to confirm for them.
bool IsPassedFailure(LONG status) { return status == 405 || status == 408; }

// The checkers whose time bound runs on this thread, by timer. A thread
// timer's procedure learns only the timer's number.
std::map<UINT_PTR, CUrlChecker*>& TimedCheckers() {
    thread_local std::map<UINT_PTR, CUrlChecker*> checkers;
    return checkers;
}

}  // namespace

// ---------------------------------------------------------------------------
// CUrlChecker

CUrlChecker::~CUrlChecker() {
    ResetUrlCheck();
}

HRESULT CUrlChecker::StartUrlCheck(LPCWSTR address, int mode, LPCWSTR postData) {
    ResetUrlCheck();
    return StartRequest(address, mode, postData, mode != 0);
}

HRESULT CUrlChecker::StartRequest(LPCWSTR address, int mode, LPCWSTR postData, bool confirmable) {
    HRESULT hr = [&]() -> HRESULT {
        RETURN_IF_FAILED(ComBoundaryAs(E_OUTOFMEMORY, [&] { m_address = address ? address : L""; }));
        RETURN_IF_FAILED(::CreateURLMoniker(nullptr, address, &m_moniker));
        RETURN_IF_FAILED(CreateCallback(postData, mode, &m_callback));
        m_request->m_confirmable = confirmable;
        RETURN_IF_FAILED(m_request->CreateBindContext());
        CComPtr<IBindCtx> bindContext;
        RETURN_IF_FAILED(m_request->GetBindContext(&bindContext));
        m_request->HoldReports();
        RETURN_IF_FAILED(ArmTimeLimit());
        const HRESULT bound = m_moniker->BindToStorage(bindContext, nullptr, IID_IStream,
                                                       reinterpret_cast<void**>(&m_stream));
        return bound == MK_S_ASYNCHRONOUS ? S_OK : bound;
    }();
    if (FAILED(hr)) {
        // urlmon may already have ended the request it refused: the start
        // fails, and nothing of it reaches the owner.
        ResetUrlCheck();
        return hr;
    }
    if (m_reportHolds > 0) return S_OK;
    // Last: the owner may restart the check, or go, from inside a report.
    CComPtr<IBindStatusCallback> request(m_callback);
    if (CUrlCheckHttpCallback* callback = m_request) callback->DeliverHeldReports();
    return S_OK;
}

void CUrlChecker::DeliverUrlCheckReports() {
    if (m_reportHolds > 0 && --m_reportHolds > 0) return;
    if (!m_request) return;
    // The owner may restart the check, or go, from inside a report.
    CComPtr<IBindStatusCallback> request(m_callback);
    m_request->DeliverHeldReports();
}

HRESULT CUrlChecker::ResetUrlCheck() {
    // The request is detached before anything is released, so that neither
    // its cancellation nor a late notification reaches the owner.
    EndTimeLimit();
    if (m_request) {
        CUrlCheckHttpCallback* request = m_request;
        m_request = nullptr;
        request->DetachOwner();
        request->Cancel();
    }
    m_stream.Release();
    m_moniker.Release();
    m_callback.Release();
    return S_OK;
}

void CUrlChecker::ConfirmWithGet(LONG status, LPCWSTR headers) {
    // The POST's callback is the caller: it stays alive on urlmon's
    // reference while it is dropped here. The headers are urlmon's or the
    // held report's, alive for the whole call. The address is taken over,
    // not copied: nothing here may throw into urlmon.
    std::wstring address;
    address.swap(m_address);
    CUrlChecker::ResetUrlCheck();
    if (SUCCEEDED(StartRequest(address.c_str(), 0, nullptr, false))) return;
    OnUrlCheckStatus(UrlCheckStatusResponse, status, headers);
}

HRESULT CUrlChecker::ArmTimeLimit() {
    EndTimeLimit();
    const UINT_PTR timer = ::SetTimer(nullptr, 0, m_timeLimitMs, &CUrlChecker::OnTimeLimitTimer);
    if (!timer) return HResultFromLastError();
    const HRESULT listed = ComBoundaryAs(E_OUTOFMEMORY, [&] { TimedCheckers()[timer] = this; });
    if (FAILED(listed)) {
        ::KillTimer(nullptr, timer);
        return listed;
    }
    m_timer = timer;
    return S_OK;
}

void CUrlChecker::EndTimeLimit() noexcept {
    if (!m_timer) return;
    ::KillTimer(nullptr, m_timer);
    TimedCheckers().erase(m_timer);
    m_timer = 0;
}

void CALLBACK CUrlChecker::OnTimeLimitTimer(HWND, UINT, UINT_PTR timer, DWORD) {
    // A thread timer fires again until it is killed; a late tick of one
    // already ended finds no checker.
    auto& checkers = TimedCheckers();
    const auto found = checkers.find(timer);
    if (found == checkers.end()) {
        ::KillTimer(nullptr, timer);
        return;
    }
    // Nothing crosses the message dispatch; on a failure the request is gone
    // already.
    ComBoundaryAs(E_FAIL, [&] { found->second->OnTimeLimit(); });
}

void CUrlChecker::OnTimeLimit() {
    // Dropped first (its timer with it): the owner may restart the check, or
    // go, from inside the report.
    CUrlChecker::ResetUrlCheck();
    OnUrlCheckStatus(UrlCheckStatusStopped, INET_E_CONNECTION_TIMEOUT, nullptr);
}

void CUrlChecker::OnUrlCheckStatus(ULONG, LONG, LPCWSTR) {}

HRESULT CUrlChecker::CreateCallback(LPCWSTR postData, int mode, IBindStatusCallback** callback) {
    RETURN_HR_IF(E_POINTER, !callback);
    *callback = nullptr;
    CComObject<CUrlCheckHttpCallback>* object = nullptr;
    RETURN_IF_FAILED(CComObject<CUrlCheckHttpCallback>::CreateInstance(&object));
    CComPtr<IBindStatusCallback> created(object);  // the creation reference
    object->m_owner = this;
    HRESULT hr = object->Initialize(mode, postData);
    if (FAILED(hr)) {
        object->DetachOwner();
        return hr;
    }
    // The checker's current request is the last callback it created.
    if (m_request && m_request != object) {
        m_request->DetachOwner();
        m_request->Cancel();
    }
    m_request = object;
    *callback = created.Detach();
    return S_OK;
}

// ---------------------------------------------------------------------------
// CUrlCheckCallback

HRESULT CUrlCheckCallback::CreateInstance(int mode, LPCWSTR postData, IBindStatusCallback** callback) {
    RETURN_HR_IF(E_POINTER, !callback);
    *callback = nullptr;
    CComObject<CUrlCheckCallback>* object = nullptr;
    RETURN_IF_FAILED(CComObject<CUrlCheckCallback>::CreateInstance(&object));
    CComPtr<IBindStatusCallback> created(object);
    RETURN_IF_FAILED(object->Initialize(mode, postData));
    *callback = created.Detach();
    return S_OK;
}

CUrlCheckCallback::~CUrlCheckCallback() {
    m_postData.Reset();
    m_postDataSize = 0;
    m_verb = -1;
    m_redirected = FALSE;
    ReleaseRequest();
}

HRESULT CUrlCheckCallback::Initialize(int mode, LPCWSTR postData) {
    m_verb = mode != 0 ? BINDVERB_POST : BINDVERB_GET;
    m_redirected = FALSE;
    m_postData.Reset();
    m_postDataSize = 0;
    if (!postData) return S_OK;
    const size_t length = wcslen(postData);
    if (length == 0) return S_OK;
    const size_t bytes = length * sizeof(wchar_t);
    RETURN_HR_IF(E_OUTOFMEMORY, bytes > MAXDWORD - sizeof(wchar_t));
    UniqueLocalMemory copy(::LocalAlloc(LPTR, bytes + sizeof(wchar_t)));
    RETURN_IF_NULL_ALLOC(copy);
    memcpy(copy.Get(), postData, bytes + sizeof(wchar_t));
    m_postData = std::move(copy);
    m_postDataSize = static_cast<DWORD>(bytes);
    return S_OK;
}

HRESULT CUrlCheckCallback::CreateBindContext() {
    ReleaseRequest();
    m_stopped = false;
    CComPtr<IBindCtx> bindContext;
    if (m_verb == BINDVERB_GET) {
        RETURN_IF_FAILED(::CreateBindCtx(0, &bindContext));
    } else if (m_verb == BINDVERB_POST) {
        RETURN_IF_FAILED(::CreateAsyncBindCtxEx(nullptr, 0, static_cast<IBindStatusCallback*>(this),
                                                nullptr, &bindContext, 0));
    } else {
        return E_NOTIMPL;
    }
    BIND_OPTS2 options;
    ZeroMemory(&options, sizeof(options));
    options.cbStruct = sizeof(options);
    options.grfFlags = 0;
    options.grfMode = STGM_SIMPLE | STGM_SHARE_DENY_NONE;
    RETURN_IF_FAILED(bindContext->SetBindOptions(&options));
    RETURN_IF_FAILED(::RegisterBindStatusCallback(bindContext, static_cast<IBindStatusCallback*>(this),
                                                  nullptr, 0));
    m_bindContext = std::move(bindContext);
    return S_OK;
}

HRESULT CUrlCheckCallback::GetBindContext(IBindCtx** bindContext) {
    RETURN_HR_IF(E_POINTER, !bindContext);
    *bindContext = nullptr;
    RETURN_HR_IF(E_NOINTERFACE, !m_bindContext);
    return m_bindContext.CopyTo(bindContext);
}

void CUrlCheckCallback::Cancel() {
    // Abort may report the end at once, and the end releases this object's
    // last references: keep it alive until the cancellation is over.
    CComPtr<IBindStatusCallback> self(static_cast<IBindStatusCallback*>(this));
    CComPtr<IBinding> binding = m_binding;
    if (binding && !m_stopped) binding->Abort();
    ReleaseRequest();
}

void CUrlCheckCallback::ReleaseRequest() {
    if (m_bindContext) {
        ::RevokeBindStatusCallback(m_bindContext, static_cast<IBindStatusCallback*>(this));
        m_bindContext.Release();
    }
    m_dataStream.Release();
    m_binding.Release();
}

void CUrlCheckCallback::NotifyStatus(ULONG code, LONG, LPCWSTR) {
    if (code == BINDSTATUS_REDIRECTING) m_redirected = TRUE;
}

// IHttpNegotiate

HRESULT CUrlCheckCallback::BeginningTransaction(LPCWSTR, LPCWSTR, DWORD, LPWSTR* additionalHeaders) {
    RETURN_HR_IF(E_POINTER, !additionalHeaders);
    *additionalHeaders = nullptr;
    if (m_verb != BINDVERB_POST || !m_postData) return S_OK;
    LPWSTR header = static_cast<LPWSTR>(::CoTaskMemAlloc(sizeof(kFormContentType)));
    RETURN_IF_NULL_ALLOC(header);
    memcpy(header, kFormContentType, sizeof(kFormContentType));
    *additionalHeaders = header;
    return S_OK;
}

HRESULT CUrlCheckCallback::OnResponse(DWORD status, LPCWSTR responseHeaders, LPCWSTR,
                                      LPWSTR* additionalHeaders) {
    RETURN_HR_IF(E_POINTER, !additionalHeaders);
    *additionalHeaders = nullptr;
    CComPtr<IBindStatusCallback> self(static_cast<IBindStatusCallback*>(this));
    NotifyStatus(UrlCheckStatusResponse, static_cast<LONG>(status), responseHeaders);
    return S_OK;
}

// IBindStatusCallback

HRESULT CUrlCheckCallback::OnStartBinding(DWORD, IBinding* binding) {
    m_binding = binding;
    return S_OK;
}

HRESULT CUrlCheckCallback::GetPriority(LONG*) { return E_NOTIMPL; }

HRESULT CUrlCheckCallback::OnLowResource(DWORD) { return E_NOTIMPL; }

HRESULT CUrlCheckCallback::OnProgress(ULONG, ULONG, ULONG statusCode, LPCWSTR statusText) {
    CComPtr<IBindStatusCallback> self(static_cast<IBindStatusCallback*>(this));
    // Taken before the report: the owner may cancel the request from inside it.
    CComPtr<IBinding> binding = m_binding;
    NotifyStatus(statusCode, 0, statusText);
    if (statusCode != BINDSTATUS_REDIRECTING || ++m_redirects <= kMaxUrlCheckRedirects || m_stopped) return S_OK;
    // urlmon follows redirects without a bound: the request ends here, as a
    // failure reported once; the abort's own end is not reported again.
    m_stopped = true;
    NotifyStatus(UrlCheckStatusStopped, INET_E_REDIRECT_FAILED, nullptr);
    if (binding) binding->Abort();
    ReleaseRequest();
    return S_OK;
}

HRESULT CUrlCheckCallback::OnStopBinding(HRESULT result, LPCWSTR error) {
    CComPtr<IBindStatusCallback> self(static_cast<IBindStatusCallback*>(this));
    const bool first = !m_stopped;
    m_stopped = true;
    if (first) NotifyStatus(UrlCheckStatusStopped, result, error);
    // The request is over: the binding, the stream and the bind context with
    // this callback's registration go now, not with the callback.
    ReleaseRequest();
    return S_OK;
}

HRESULT CUrlCheckCallback::GetBindInfo(DWORD* bindFlags, BINDINFO* bindInfo) {
    RETURN_HR_IF(E_INVALIDARG, !bindFlags || !bindInfo);
    if (m_redirected && m_verb == BINDVERB_POST) m_verb = BINDVERB_GET;
    *bindFlags = BINDF_ASYNCHRONOUS | BINDF_ASYNCSTORAGE | BINDF_GETNEWESTVERSION |
                 BINDF_NOWRITECACHE | BINDF_PULLDATA;
    bindInfo->cbSize = sizeof(BINDINFO);
    bindInfo->szExtraInfo = nullptr;
    ZeroMemory(&bindInfo->stgmedData, sizeof(bindInfo->stgmedData));
    bindInfo->grfBindInfoF = 0;
    bindInfo->dwBindVerb = static_cast<DWORD>(m_verb);
    bindInfo->szCustomVerb = nullptr;
    if (m_verb == BINDVERB_GET) return S_OK;
    RETURN_HR_IF(E_FAIL, m_verb != BINDVERB_POST);
    if (!m_postData) return S_OK;
    // The post data stays ours: urlmon releases this callback, not the memory.
    bindInfo->stgmedData.tymed = TYMED_HGLOBAL;
    bindInfo->stgmedData.hGlobal = static_cast<HGLOBAL>(m_postData.Get());
    bindInfo->stgmedData.pUnkForRelease = static_cast<IBindStatusCallback*>(this);
    AddRef();
    bindInfo->cbstgmedData = m_postDataSize;
    return S_OK;
}

HRESULT CUrlCheckCallback::OnDataAvailable(DWORD flags, DWORD, FORMATETC*, STGMEDIUM* medium) {
    if ((flags & BSCF_FIRSTDATANOTIFICATION) && !m_dataStream && medium &&
        medium->tymed == TYMED_ISTREAM) {
        m_dataStream = medium->pstm;
    }
    if (flags & BSCF_LASTDATANOTIFICATION) m_dataStream.Release();
    return S_OK;
}

HRESULT CUrlCheckCallback::OnObjectAvailable(REFIID, IUnknown*) { return E_NOTIMPL; }

// ---------------------------------------------------------------------------
// CUrlCheckHttpCallback

CUrlCheckHttpCallback::~CUrlCheckHttpCallback() {
    if (m_owner && m_owner->m_request == this) m_owner->m_request = nullptr;
    m_owner = nullptr;
}

void CUrlCheckHttpCallback::NotifyStatus(ULONG code, LONG value, LPCWSTR text) {
    CUrlCheckCallback::NotifyStatus(code, value, text);
    if (!m_owner) return;
    if (!m_holding) {
        Deliver(code, value, text);
        return;
    }
    // Without memory the report is lost; the request goes on.
    ComBoundaryAs(E_OUTOFMEMORY, [&] { m_held.push_back({code, value, text ? text : L""}); });
}

void CUrlCheckHttpCallback::DeliverHeldReports() {
    m_holding = false;
    std::vector<HeldReport> held;
    held.swap(m_held);
    // The owner may detach this request from inside a report.
    for (const HeldReport& report : held) {
        if (!m_owner) break;
        Deliver(report.code, report.value, report.text.c_str());
    }
}

void CUrlCheckHttpCallback::Deliver(ULONG code, LONG value, LPCWSTR text) {
    // An answer or an end is what the time bound waits for.
    if (code == UrlCheckStatusResponse || code == UrlCheckStatusStopped) m_owner->EndTimeLimit();
    if (code == UrlCheckStatusResponse && IsHttpFailure(value)) {
        // Only the POST's own answer is confirmed: after a redirect the answer
        // came to urlmon's GET of another address.
        if (m_confirmable && !m_redirected && !IsPassedFailure(value)) {
            m_confirmable = false;
            m_owner->ConfirmWithGet(value, text);
            return;
        }
        m_failureReported = true;
    } else if (code == UrlCheckStatusStopped && FAILED(value) && m_failureReported) {
        // One failed request is one failure: the failing end of a request
        // whose HTTP answer already was a failure status is its consequence.
        return;
    }
    m_owner->OnUrlCheckStatus(code, value, text);
}
