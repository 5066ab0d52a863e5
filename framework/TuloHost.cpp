// CTuloHost: the scriptable root of the application and its run.
//
// Traps: run is re-entered from the scripts of the dialog it runs (a page
// may call run again), so the host's lock is released before the modal loop
// and on every refusal, and the number of host dialogs open inside each
// other is bounded.
#include "framework/TuloHost.h"

#include "framework/HostDialog.h"
#include "bridges/ComHelpers.h"
#include "base/HResult.h"
#include "framework/TuloUISettings.h"

#include <cwchar>
#include <new>
#include <optional>

const wchar_t kHostOptionKeyPath[] = L"Software\\{94DDA361-A0BD-4211-8248-AC4AD9C47972}\\App";
const wchar_t kRelativePathRefusal[] = L"A relative path is not supported in Window Mobile.";
const wchar_t kNestingRefusal[] = L"Too many windows are open inside each other.";

namespace {

// Host dialogs open through run, one inside the other, and the innermost of
// them (user-interface thread only).
int g_openRuns = 0;
CHostDialog* g_innermostRun = nullptr;

// The host's lock for a scope, given up early with Unlock.
class HostLock {
public:
    explicit HostLock(CTuloHost* host) noexcept : m_host(host) { m_host->Lock(); }
    ~HostLock() { Unlock(); }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;
    void Unlock() noexcept {
        if (!m_host) return;
        m_host->Unlock();
        m_host = nullptr;
    }

private:
    CTuloHost* m_host;
};

// One more host dialog open for a scope, the innermost one.
class OpenRun {
public:
    explicit OpenRun(CHostDialog& dialog) noexcept : m_outer(g_innermostRun) {
        ++g_openRuns;
        g_innermostRun = &dialog;
    }
    ~OpenRun() {
        g_innermostRun = m_outer;
        --g_openRuns;
    }
    OpenRun(const OpenRun&) = delete;
    OpenRun& operator=(const OpenRun&) = delete;
    // The host dialog this run was opened over (null for the first run).
    CHostDialog* Outer() const noexcept { return m_outer; }

private:
    CHostDialog* m_outer;
};

// The host dialog under a further run, treated as a modal dialog treats its
// owner for the scope: disabled, so that a person's taps reach only the
// dialog on top, then enabled and made the thread's active window again
// (which brings it forward only when the program has the foreground),
// however the dialog on top ended. A window that was disabled already is
// left alone.
class DisabledUnderRun {
public:
    explicit DisabledUnderRun(CHostDialog* dialog) noexcept {
        const HWND window = dialog ? dialog->GetSafeHwnd() : nullptr;
        if (window && ::IsWindowEnabled(window)) {
            ::EnableWindow(window, FALSE);
            m_window = window;
        }
    }
    ~DisabledUnderRun() {
        if (!m_window || !::IsWindow(m_window)) return;
        ::EnableWindow(m_window, TRUE);
        if (::IsWindowVisible(m_window)) ::SetActiveWindow(m_window);
    }
    DisabledUnderRun(const DisabledUnderRun&) = delete;
    DisabledUnderRun& operator=(const DisabledUnderRun&) = delete;

private:
    HWND m_window = nullptr;
};

// Shows a refusal of run in its standard message box. A CUserException
// carries a failure that was shown already.
void ReportRefusal(CException* e) {
    if (!e->IsKindOf(RUNTIME_CLASS(CUserException))) e->ReportError();
    e->Delete();
}

// BSTR equality: lengths and every character, so a null BSTR equals an empty
// one and embedded nulls count.
bool SameBstr(BSTR a, BSTR b) noexcept {
    const UINT length = ::SysStringLen(a);
    return length == ::SysStringLen(b) && (length == 0 || std::wmemcmp(a, b, length) == 0);
}

}  // namespace

HRESULT CreateTuloHost(ITuloHost** host) noexcept {
    RETURN_HR_IF(E_POINTER, !host);
    *host = nullptr;
    CComObject<CTuloHost>* object = nullptr;
    RETURN_IF_FAILED(CComObject<CTuloHost>::CreateInstance(&object));
    *host = object;
    object->AddRef();
    return S_OK;
}

HRESULT CTuloHost::FinalConstruct() noexcept {
    CComObject<CTuloUISettings>* settings = nullptr;
    RETURN_IF_FAILED(CComObject<CTuloUISettings>::CreateInstance(&settings));
    // The new object's count is 0: the query takes the one reference, and a
    // refusal leaves it for deletion.
    const HRESULT hr = settings->QueryInterface(IID_ITuloUISettings, reinterpret_cast<void**>(&m_uiSettings));
    if (FAILED(hr)) {
        delete settings;
        return hr;
    }
    return S_OK;
}

HRESULT CTuloHost::InterfaceSupportsErrorInfo(REFIID iid) const noexcept {
    return InlineIsEqualGUID(iid, IID_ITuloHost) ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------------------
// Properties

STDMETHODIMP CTuloHost::get_application(IDispatch** value) {
    RETURN_HR_IF(E_POINTER, !value);
    CObjectLock<CTuloHost> lock(this);
    return m_application.CopyTo(value);
}

STDMETHODIMP CTuloHost::put_application(IDispatch* value) {
    CObjectLock<CTuloHost> lock(this);
    m_application = value;
    return S_OK;
}

STDMETHODIMP CTuloHost::get_isEmulation(VARIANT_BOOL* value) {
    RETURN_HR_IF(E_INVALIDARG, !value);
    *value = VARIANT_FALSE;
    return S_OK;
}

STDMETHODIMP CTuloHost::get_uiSettings(ITuloUISettings** value) {
    RETURN_HR_IF(E_POINTER, !value);
    CObjectLock<CTuloHost> lock(this);
    return m_uiSettings.CopyTo(value);
}

STDMETHODIMP CTuloHost::get_userAgentProperties(BSTR* value) {
    RETURN_HR_IF(E_INVALIDARG, !value);
    CObjectLock<CTuloHost> lock(this);
    // What was put, not a slice of the composed text (which holds it only
    // when the system's agent ends with its one parenthesised group).
    return m_userAgentText.CopyTo(value);
}

STDMETHODIMP CTuloHost::put_userAgentProperties(BSTR value) {
    CObjectLock<CTuloHost> lock(this);
    if (::SysStringLen(value) == 0) {
        m_userAgentText.Empty();
        return m_userAgent.Put(value);  // the restore marker
    }
    // The same text again: the composed string holds it, and is installed
    // again as it stands.
    if (SameBstr(value, m_userAgentText)) return m_userAgent.Put(value);

    // Other text is always inserted afresh into the system's agent, also
    // when it happens to occur in the composed string (a word of the
    // system's own agent, say). What was in force stays when it fails.
    CComBSTR text(static_cast<int>(::SysStringLen(value)), value);
    RETURN_IF_NULL_ALLOC(text.m_str);
    UserAgentProperties fresh;
    RETURN_IF_FAILED(fresh.Put(value));
    m_userAgent = std::move(fresh);
    m_userAgentText = std::move(text);
    return S_OK;
}

// ---------------------------------------------------------------------------
// run

void CTuloHost::ThrowIfRelativeAddress(const wchar_t* address) {
    if (address && address[0] == L'.') AfxThrowOleDispatchException(kRefusalCode, kRelativePathRefusal, 0);
}

void CTuloHost::ThrowIfNestedTooDeep(int depth) {
    if (depth >= kMaxNestedRuns) AfxThrowOleDispatchException(kRefusalCode, kNestingRefusal, 0);
}

int CTuloHost::OpenRuns() noexcept { return g_openRuns; }

STDMETHODIMP CTuloHost::run(BSTR startupUri, BSTR caption) {
    HostLock lock(this);
    if (::SysStringLen(startupUri) == 0) return E_INVALIDARG;

    std::optional<CHostDialog> dialog;
    HRESULT result = S_OK;
    // Any failure on the way: the dialog (and its splash) goes first, then
    // the lock, then the message box.
    auto refuse = [&](auto&& report) {
        dialog.reset();
        lock.Unlock();
        report();
        return E_FAIL;
    };
    try {
        ThrowIfNestedTooDeep(g_openRuns);
        dialog.emplace(static_cast<ITuloHost*>(this), nullptr, 0u);
        ThrowIfRelativeAddress(startupUri);
        if (!m_trustedOrigins) m_trustedOrigins = std::make_shared<CTrustedOrigins>();
        dialog->ShareTrustedOrigins(m_trustedOrigins);
        dialog->SetUrl(startupUri);
        dialog->m_windowProperties.SetCaption(caption ? caption : L"");
        CComBSTR markup;
        result = m_uiSettings->get_dialogSettingsDefault(&markup);
        if (SUCCEEDED(result)) dialog->SetDialogSettingsDefault(markup);
        dialog->SetOptionKeyPath(kHostOptionKeyPath);
    } catch (CException* e) {
        return refuse([e] { ReportRefusal(e); });
    } catch (const std::bad_alloc&) {
        return refuse([] { CMemoryException().ReportError(); });
    } catch (...) {
        return refuse([] { COleException(E_UNEXPECTED).ReportError(); });
    }

    lock.Unlock();
    {
        OpenRun open(*dialog);
        DisabledUnderRun under(open.Outer());
        dialog->DoModal();
    }
    dialog.reset();
    return result;
}
