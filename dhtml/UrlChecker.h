// The URL check: a background request for every address the dialog navigates
// to, through the platform's URL-moniker service, whose progress, HTTP answer
// and end are reported to the checker's owner. The answer's body is never
// read.
//
// A POST that the server refuses with a failure status (outside 200..399, but
// 405 and 408) is asked once more with a GET of the same address before the
// owner hears of it: many servers refuse a body-less POST to a page that they
// serve to a GET. The GET's answer is the check's answer; the POST's is not
// reported. A POST that cannot reach its server is not asked again, and a
// check sends at most one POST and one GET of its own (a redirect urlmon
// follows is part of the request it follows).
//
// Time: each request of a check has kUrlCheckTimeLimitMs (30 s) to bring its
// HTTP answer or its end. One that has neither by then (a server that accepts
// and stays silent, a TLS handshake that never completes) is cancelled and
// reported as a failed request, UrlCheckStatusStopped with
// INET_E_CONNECTION_TIMEOUT. The bound is a thread timer of the starting
// thread, killed whenever the request ends, answers or is reset.
//
// Threads: the request is bound asynchronously on the thread that starts it;
// urlmon delivers its notifications on that thread's message loop, and they
// call OnUrlCheckStatus directly, without a lock. The time bound's timer
// belongs to that thread too: the checker is used on one thread only.
//
// Ownership: the checker holds the moniker, the stream and the callback of its
// current request; urlmon holds the callback while the request runs. A
// request frees its binding, stream, bind context and callback registration
// when it ends. Resetting the checker (and so starting a new check, and
// destroying the checker) cancels the current request and detaches it from
// the checker: nothing of it reaches the owner afterwards.
#pragma once

#include <windows.h>
#include <urlmon.h>
#include <atlcom.h>

#include "base/Owners.h"

#include <string>
#include <vector>

// Redirects a request follows at most: one more ends it as a failed request
// (INET_E_REDIRECT_FAILED), so that a server that redirects without end
// cannot keep a check going for ever.
constexpr ULONG kMaxUrlCheckRedirects = 20;

// Time a request of the check has for its HTTP answer or its end; past it the
// request ends as a failure (INET_E_CONNECTION_TIMEOUT).
constexpr DWORD kUrlCheckTimeLimitMs = 30000;

// Codes of OnUrlCheckStatus beside urlmon's BINDSTATUS_ codes (1 and up).
enum UrlCheckStatusCode : ULONG {
    UrlCheckStatusStopped = 126,   // value: the request's final HRESULT; text: urlmon's error text
    UrlCheckStatusResponse = 127,  // value: the HTTP status; text: the response headers
};

class CUrlCheckHttpCallback;

class CUrlChecker {
public:
    CUrlChecker() = default;
    CUrlChecker(const CUrlChecker&) = delete;
    CUrlChecker& operator=(const CUrlChecker&) = delete;

    // Resets the check (its request is cancelled and detached).
    virtual ~CUrlChecker();

    // Starts a request for `address`: mode 0 is a GET, any other mode a POST
    // (the dialog always posts, with no post data: no body and no Content-Type
    // header). Resets first, so at most one request belongs to the checker.
    // A start that fails leaves the checker empty and reports nothing.
    // Reports that urlmon gives while the request starts are delivered before
    // this returns, unless HoldUrlCheckReports is in force.
    virtual HRESULT StartUrlCheck(LPCWSTR address, int mode, LPCWSTR postData);

    // Drops the current request: it is cancelled, and no status of it reaches
    // the owner any more. Always S_OK.
    virtual HRESULT ResetUrlCheck();

    // One status of the current request: a BINDSTATUS_ code with value 0 and
    // urlmon's status text, UrlCheckStatusResponse with the HTTP status, or
    // UrlCheckStatusStopped with the request's result. A failed request is
    // reported as a failure once: after an HTTP status outside 200..399 the
    // request's failing end is not reported. The base version ignores
    // everything.
    virtual void OnUrlCheckStatus(ULONG code, LONG value, LPCWSTR text);

    // Creates the callback of a request owned by this checker; *callback
    // receives the only reference. E_POINTER for a null out pointer.
    HRESULT CreateCallback(LPCWSTR postData, int mode, IBindStatusCallback** callback);

    // Replaces the time bound of the requests started from now on (tests
    // shorten it; the program keeps kUrlCheckTimeLimitMs).
    void SetUrlCheckTimeLimit(DWORD milliseconds) noexcept { m_timeLimitMs = milliseconds; }
    DWORD UrlCheckTimeLimit() const noexcept { return m_timeLimitMs; }

protected:
    // Holds every report of the current and of later started requests until
    // the matching DeliverUrlCheckReports: a starter that has more to do after
    // StartUrlCheck (the dialog's own navigation) does it before the owner
    // hears of a request that failed at once. Holds nest.
    void HoldUrlCheckReports() noexcept { ++m_reportHolds; }
    // Ends one hold; the last one delivers what the current request reported
    // meanwhile, in order. The owner may restart the check or go from inside
    // a report: the caller touches nothing of the checker afterwards.
    void DeliverUrlCheckReports();

    CComPtr<IMoniker> m_moniker;                // URL moniker of the address under test
    CComPtr<IStream> m_stream;                  // what BindToStorage gave back (normally nothing)
    CComPtr<IBindStatusCallback> m_callback;    // the current request's callback

private:
    friend class CUrlCheckHttpCallback;
    // Starts one request of the check (the reset is the caller's). A request
    // that may be confirmed asks again with a GET when its answer is a
    // failure status.
    HRESULT StartRequest(LPCWSTR address, int mode, LPCWSTR postData, bool confirmable);
    // From inside the POST's answer `status`: the POST is dropped and a GET of
    // the same address decides. When the GET cannot start, the POST's answer
    // is reported after all.
    void ConfirmWithGet(LONG status, LPCWSTR headers);
    // The time bound of the current request.
    HRESULT ArmTimeLimit();
    void EndTimeLimit() noexcept;
    static void CALLBACK OnTimeLimitTimer(HWND, UINT, UINT_PTR timer, DWORD);
    // The current request ran out of time: it is dropped and reported as a
    // failed request.
    void OnTimeLimit();

    // The current request's callback object (m_callback's object, no extra
    // reference); it is cancelled and detached at reset.
    CUrlCheckHttpCallback* m_request = nullptr;
    std::wstring m_address;            // address of the current check
    DWORD m_timeLimitMs = kUrlCheckTimeLimitMs;
    UINT_PTR m_timer = 0;              // the current request's time bound (thread timer); 0: none
    int m_reportHolds = 0;             // HoldUrlCheckReports not yet ended
};

// The bind-status callback of one request. Reports to nobody; the system
// creates only CUrlCheckHttpCallback.
class CUrlCheckCallback : public IHttpNegotiate,
                          public IBindStatusCallback,
                          public CComObjectRootEx<CComMultiThreadModel> {
public:
    BEGIN_COM_MAP(CUrlCheckCallback)
        COM_INTERFACE_ENTRY(IHttpNegotiate)
        COM_INTERFACE_ENTRY(IBindStatusCallback)
    END_COM_MAP()

    CUrlCheckCallback() = default;
    CUrlCheckCallback(const CUrlCheckCallback&) = delete;
    CUrlCheckCallback& operator=(const CUrlCheckCallback&) = delete;

    // Creates a callback without owner (one reference for the caller).
    static HRESULT CreateInstance(int mode, LPCWSTR postData, IBindStatusCallback** callback);

    // Once per callback: verb and a copy of the post data (local heap).
    HRESULT Initialize(int mode, LPCWSTR postData);
    // (Re)creates the request's bind context (asynchronous for a POST) with
    // this callback registered in it.
    HRESULT CreateBindContext();
    // The request's bind context: a new reference; E_NOINTERFACE without one.
    HRESULT GetBindContext(IBindCtx** bindContext);
    // Ends the request from the starter's side: aborts a running binding and
    // frees the request's resources. The end may still be reported by urlmon.
    void Cancel();

    // IHttpNegotiate
    STDMETHOD(BeginningTransaction)(LPCWSTR url, LPCWSTR headers, DWORD reserved,
                                    LPWSTR* additionalHeaders) override;
    STDMETHOD(OnResponse)(DWORD status, LPCWSTR responseHeaders, LPCWSTR requestHeaders,
                          LPWSTR* additionalHeaders) override;

    // IBindStatusCallback
    STDMETHOD(OnStartBinding)(DWORD reserved, IBinding* binding) override;
    STDMETHOD(GetPriority)(LONG* priority) override;
    STDMETHOD(OnLowResource)(DWORD reserved) override;
    STDMETHOD(OnProgress)(ULONG progress, ULONG progressMax, ULONG statusCode,
                          LPCWSTR statusText) override;
    STDMETHOD(OnStopBinding)(HRESULT result, LPCWSTR error) override;
    STDMETHOD(GetBindInfo)(DWORD* bindFlags, BINDINFO* bindInfo) override;
    STDMETHOD(OnDataAvailable)(DWORD flags, DWORD size, FORMATETC* format,
                               STGMEDIUM* medium) override;
    STDMETHOD(OnObjectAvailable)(REFIID iid, IUnknown* object) override;

    virtual ~CUrlCheckCallback();
    // Every status of the request passes here; the base version only notes a
    // redirect.
    virtual void NotifyStatus(ULONG code, LONG value, LPCWSTR text);

protected:
    // Frees what the request holds: the bind context with this callback's
    // registration in it, the stream and the binding. Breaks the cycle
    // between the callback and its bind context.
    void ReleaseRequest();

    CComPtr<IBinding> m_binding;      // from OnStartBinding until the request ends
    CComPtr<IStream> m_dataStream;    // idle: from the first to the last data notification
    LONG m_verb = -1;                 // BINDVERB_GET or BINDVERB_POST; -1 after cleanup
    UniqueLocalMemory m_postData;     // wide text with terminator; empty = none
    DWORD m_postDataSize = 0;         // bytes without the terminator
    BOOL m_redirected = FALSE;        // set when urlmon reports BINDSTATUS_REDIRECTING
    ULONG m_redirects = 0;            // BINDSTATUS_REDIRECTING reports so far
    CComPtr<IBindCtx> m_bindContext;  // the request's bind context (this callback registered in it)
    bool m_stopped = false;           // the request's end has been reported
};

// The callback of a request started by a checker: reports to its owner until
// the checker detaches it.
class CUrlCheckHttpCallback : public CUrlCheckCallback {
public:
    // A callback that goes while still attached is no longer its owner's
    // current request.
    ~CUrlCheckHttpCallback() override;
    // Stops all reporting to the owner (no reference was held on it).
    void DetachOwner() {
        m_owner = nullptr;
        m_held.clear();
    }
    void NotifyStatus(ULONG code, LONG value, LPCWSTR text) override;

private:
    friend class CUrlChecker;
    struct HeldReport {
        ULONG code;
        LONG value;
        std::wstring text;
    };
    // Reports given while the bind starts wait for its outcome: a start that
    // fails reports nothing, one that succeeds delivers them afterwards.
    void HoldReports() { m_holding = true; }
    void DeliverHeldReports();
    void Deliver(ULONG code, LONG value, LPCWSTR text);

    CUrlChecker* m_owner = nullptr;  // no reference; null once detached
    bool m_confirmable = false;      // a failure status is asked again with a GET first
    bool m_failureReported = false;  // an HTTP failure status was reported
    bool m_holding = false;
    std::vector<HeldReport> m_held;
};
