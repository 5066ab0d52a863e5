// The host dialog: the framework dialog that shows the web application, one
// per call of the host's run. On top of the framework dialog it
// - opens the splash dialog while it is being constructed and closes it
//   when its own window is first shown;
// - makes the window object for its pages' scripts and is its owner;
// - has the host apply the user agent again before every navigation;
// - installs window.tulo with the host and the window object on the pages
//   of the trusted origins and on the program's own built-in pages (never
//   on pages of any other origin that a link, a redirect or a nested run
//   reaches), judging each page by the address of the document it shows;
// - loads the connection-error page after a failed navigation, and shows
//   the navigation-error message box instead when the error page itself
//   cannot be loaded (it never navigates to the error page again from the
//   error page's own failure);
// - creates its view with the dialog host flag on and scroll bars allowed.
//
// Ownership: the dialog holds a reference to the host and to the window
// object for its whole life and owns the splash; the window object refers to
// the dialog without holding it, and is detached (every later script call
// gets E_FAIL) before the dialog lets it go. A construction that throws
// leaves no splash window or object behind.
//
// Threads: user-interface thread only. A page's script may run a further
// host dialog (the host's run) inside this one's modal loop; each dialog has
// its own splash and window object and both share the host.
#pragma once

#include "framework/SplashDialog.h"
#include "framework/TuloDialogBase.h"
#include "framework/TuloWindowObject.h"

#include <memory>

// Selectors of CHostDialog::GetUiSettingsUri.
constexpr ULONG kUiSettingsErrorPage = 0;
constexpr ULONG kUiSettingsSplashPage = 1;

// Owner of an open splash: destroys its window, then deletes the object.
struct SplashCloser {
    void operator()(CTuloSplashBase* splash) const noexcept;
};
using SplashOwner = std::unique_ptr<CTuloSplashBase, SplashCloser>;

class CMediaMuter;

// The origins (scheme, host, port) whose pages get window.tulo: the one of
// the program's start address, and the one where the start address's first
// completed load ended after its redirects (a site moving itself from http
// to https, or to another host name). The host keeps one and shares it with
// every host dialog it runs, so a nested dialog trusts what the main dialog
// trusts, never its own start address.
class CTrustedOrigins {
public:
    // The first address with an origin becomes the start address; later
    // calls change nothing.
    void SetStartAddress(LPCWSTR address);
    // The start address is set and its landing not yet known.
    bool AwaitsLanding() const noexcept { return m_hasStart && !m_hasLanding; }
    // `address` is the start address (compared without regard to case).
    bool IsStartAddress(LPCWSTR address) const;
    // Where the start address's first load ended; only the first call counts.
    void SetLanding(LPCWSTR address);
    // `address` has the start origin or the landing origin.
    bool Contains(LPCWSTR address) const;

    // Scheme, host and port of an absolute address.
    struct Origin {
        CString scheme;
        CString host;
        WORD port = 0;
    };

private:
    CString m_startAddress;
    Origin m_start, m_landing;
    bool m_hasStart = false;
    bool m_hasLanding = false;
};

// Not made dynamically: a host dialog needs its host.
class CHostDialog : public CTuloDialogBase {
    DECLARE_DYNAMIC(CHostDialog)
public:
    // Opens the splash on the UI settings' splash page (none when that is
    // empty). Throws when the settings cannot be read (a host is required),
    // the splash address is refused, or the splash cannot be made; the
    // splash's own window failure has been reported in its message box
    // already and is thrown as a CUserException.
    CHostDialog(ITuloHost* host, CWnd* parent, UINT iconId);
    CHostDialog(ITuloHost* host, UINT templateId, UINT htmlResourceId, CWnd* parent, UINT iconId);
    CHostDialog(ITuloHost* host, LPCWSTR templateName, LPCWSTR htmlResourceName, CWnd* parent, UINT iconId);
    // Closes the splash, detaches and releases the window object, releases
    // the host.
    ~CHostDialog() override;

    // Reads the UI settings' errorDialogURI (kUiSettingsErrorPage) or
    // splashScreenURI (kUiSettingsSplashPage) into `value` (emptied first).
    // E_FAIL without a host, E_NOTIMPL for another selector, else the read's.
    HRESULT GetUiSettingsUri(ULONG selector, CString& value);
    // Closes any splash, then opens one on the splash page. Throws.
    void ShowSplash();
    // Destroys the splash's window and the splash, if one is open.
    void CloseSplash() noexcept;
    // Reads the host's userAgentProperties and writes them back, so the host
    // installs its user agent again. Throws a failure of either call.
    void ReapplyUserAgent();

    // Shares the host's trusted origins; call it before the first SetUrl.
    // Without it the dialog keeps origins of its own.
    void ShareTrustedOrigins(std::shared_ptr<CTrustedOrigins> origins) noexcept {
        m_trustedOrigins = std::move(origins);
    }
    // The first address the dialog accepts becomes the start address of its
    // trusted origins, unless they have one already (a nested dialog's).
    void SetUrl(LPCWSTR address) override;
    // TRUE for a page of a trusted origin or a built-in page of the
    // program's resource module (res://<module path>/<name>).
    BOOL IsTrustedPage(LPCWSTR address) const;
    // The address of the document shown, as the document itself gives it
    // (after redirects); empty without a document.
    CString GetDocumentAddress();

    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    void HandleBeforeNavigate(IDispatch* browser, LPCWSTR address) override;
    BOOL OnNavigateError(IDispatch* browser, LPCWSTR address, LPCWSTR frame, LONG status) override;
    void OnScriptWindowReady(IHTMLWindow2* window, LPCWSTR address) override;
    DECLARE_HTML_EVENT_MAP()

    // Mutes (codes 2 and 4) or unmutes (1 and 3) the media objects of the
    // page; other codes do nothing. A failure is reported in its message box.
    void OnMuteRequest(int code);

    CTuloSplashBase* GetSplash() const noexcept { return m_splash.get(); }
    ITuloWindow* GetWindowObject() const noexcept { return m_windowObject; }
    ITuloHost* GetHost() const noexcept { return m_host; }

protected:
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnWindowPosChanged(WINDOWPOS* position);
    DECLARE_MESSAGE_MAP()

private:
    // Where the connection-error page of the current failure stands.
    enum class ErrorPage {
        None,       // no error page under way
        Requested,  // its navigation was started; its before-navigate is to come
        Current,    // it is the page being loaded or shown
        Reported,   // its own failure was reported; nothing more until the next navigation
    };

    void ConstructCommon(ITuloHost* host);
    // Starts the error page; FALSE when there is none to start.
    BOOL LoadErrorPage(const CString& page);

    CComPtr<ITuloHost> m_host;
    CComPtr<ITuloWindow> m_windowObject;
    CTuloWindowObject* m_windowObjectImpl = nullptr;  // m_windowObject's object (not counted)
    SplashOwner m_splash;

    std::shared_ptr<CTrustedOrigins> m_trustedOrigins;  // null until shared or the first SetUrl
    bool m_loadingStartAddress = false;  // the current navigation is the start address's, its landing unknown
    ErrorPage m_errorPage = ErrorPage::None;
    CString m_errorPageAddress;  // what the error page's navigation was given
};

// Mutes or unmutes the media objects ("object" elements) of a host dialog's
// page through their script object model. Holds the host while it works.
class CMediaMuter {
public:
    CMediaMuter(ITuloHost* host, CHostDialog* dialog) : m_host(host), m_dialog(dialog) {}
    // Throws the first failure.
    void MuteMediaObjects(bool mute);

private:
    CComPtr<ITuloHost> m_host;
    CHostDialog* m_dialog;
};
