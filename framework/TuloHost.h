// The host object: the application's scriptable root. Start-up makes one,
// fills its UI settings and user-agent properties and calls run, which shows
// the web application in a modal host dialog and returns when it closes.
// Every host dialog gives the same object to its pages as window.tulo.host,
// so a page may read and change the UI settings and the user agent, and may
// itself call run to open a further host dialog.
//
// Ownership: the host holds the only reference to its UI settings (unless a
// script keeps one), the application reference a script stored, and its
// user-agent properties. Every host dialog that run opens holds a reference
// to the host for its life.
//
// Threads: all calls arrive on the user-interface thread. Every operation
// but get isEmulation holds the host's own (re-entrant) critical section;
// run releases it before its dialog's modal loop and on every refusal, so
// that the pages of that dialog can call the host (run included).
#pragma once

#include <atlcom.h>
#include <atldisp.h>

#include "framework/TuloWindowObject.h"
#include "framework/UserAgent.h"

#include <memory>

class CTrustedOrigins;

// The option key path that run gives every host dialog.
extern const wchar_t kHostOptionKeyPath[];

extern const wchar_t kRelativePathRefusal[];
extern const wchar_t kNestingRefusal[];

// How many host dialogs run may have open inside each other; a further run
// is refused (kNestingRefusal) instead of exhausting the stack.
constexpr int kMaxNestedRuns = 8;

class CTuloHost : public IDispatchImpl<ITuloHost>, public CComObjectRootEx<CComMultiThreadModel> {
public:
    // ISupportErrorInfo is deliberately not in the map (no operation sets
    // error information).
    BEGIN_COM_MAP(CTuloHost)
        COM_INTERFACE_ENTRY(ITuloHost)
        COM_INTERFACE_ENTRY(IDispatch)
    END_COM_MAP()

    // Creates the UI settings and takes the one reference to them; their
    // creation's failure fails the host's.
    HRESULT FinalConstruct() noexcept;

    // S_OK for ITuloHost, S_FALSE for any other identifier.
    HRESULT InterfaceSupportsErrorInfo(REFIID iid) const noexcept;

    // application: stored for scripts, not used by the program. get gives a
    // new reference (NULL when none); E_POINTER for a null out pointer.
    STDMETHOD(get_application)(IDispatch** value) override;
    STDMETHOD(put_application)(IDispatch* value) override;
    // Always VARIANT_FALSE; E_INVALIDARG for a null out pointer. No lock.
    STDMETHOD(get_isEmulation)(VARIANT_BOOL* value) override;
    // A new reference to the host's UI settings; E_POINTER for a null out
    // pointer.
    STDMETHOD(get_uiSettings)(ITuloUISettings** value) override;
    // get: the properties text that the last successful put inserted (a new
    // BSTR the caller frees), NULL when none; E_INVALIDARG for a null out
    // pointer, E_OUTOFMEMORY when the copy fails.
    STDMETHOD(get_userAgentProperties)(BSTR* value) override;
    // put: the same text again installs the composed user agent again;
    // another text is inserted into the system's user agent (replacing the
    // earlier properties) and installed, even when it happens to occur
    // inside the composed text; an empty text marks a restore. A text with
    // a control character is refused (E_INVALIDARG). A failure to compose
    // shows its message box and gives E_FAIL; either way what was in force
    // stays.
    STDMETHOD(put_userAgentProperties)(BSTR value) override;
    // Shows the start address in a new modal host dialog with the caption
    // and returns when it closes; meanwhile the host dialog of the run it
    // was opened over is disabled, as a modal dialog's owner is, and enabled
    // (and active) again afterwards. The pages of the first run's start
    // address get window.tulo in every dialog, those of a later run's do not.
    // The result of reading the default dialog settings (S_OK when read).
    // E_INVALIDARG for an empty address; E_FAIL after the message box for a
    // refused address (relative, invalid, too deeply nested) or a dialog
    // that could not be made.
    STDMETHOD(run)(BSTR startupUri, BSTR caption) override;

    // The refusals of run as thrown (COleDispatchException, code
    // kRefusalCode): an address that begins with "." and a run nested
    // `depth` deep (refused from kMaxNestedRuns on).
    static void ThrowIfRelativeAddress(const wchar_t* address);
    static void ThrowIfNestedTooDeep(int depth);
    // The host dialogs that run has open now (nested inside each other).
    static int OpenRuns() noexcept;

private:
    CComPtr<IDispatch> m_application;
    CComPtr<ITuloUISettings> m_uiSettings;
    // What is in force for the session: its stored text belongs to the user
    // agent's rules; m_userAgentText is the properties text it was made from.
    UserAgentProperties m_userAgent;
    CComBSTR m_userAgentText;
    // Shared with every host dialog that run opens: the first run's start
    // address (the program's) is the trusted one for all of them.
    std::shared_ptr<CTrustedOrigins> m_trustedOrigins;
};

// A new host object (with its UI settings) for start-up: *host receives the
// one reference. E_POINTER for a null out pointer; otherwise the creation's
// result (*host null on failure).
HRESULT CreateTuloHost(ITuloHost** host) noexcept;
