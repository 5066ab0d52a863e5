// What a framework dialog answers to the control site that hosts its view:
// script-error reports and URL-action policies. The defaults keep scripts
// running and express no opinion on any action.
//
// The site holds the callback without a reference: the dialog that carries
// it outlives its site.
#pragma once

#include <windows.h>

// The policy answer that means "no opinion": the site falls back to the
// default security manager, or to the default action.
constexpr DWORD kUrlPolicyNone = 255;

class ITuloSiteCallback {
public:
    // A script error of the page: TRUE lets the page go on running scripts.
    virtual BOOL OnScriptError(LPCWSTR address, LPCWSTR message, LONG line, LONG code, LONG character) {
        (void)address; (void)message; (void)line; (void)code; (void)character;
        return TRUE;
    }
    // The policy for URL action `action` on `address`; kUrlPolicyNone leaves
    // the decision to others.
    virtual DWORD GetUrlActionPolicy(LPCWSTR address, DWORD action, DWORD flags) {
        (void)address; (void)action; (void)flags;
        return kUrlPolicyNone;
    }

protected:
    ITuloSiteCallback() noexcept = default;
    // Never deleted through this interface.
    ~ITuloSiteCallback() = default;
    ITuloSiteCallback(const ITuloSiteCallback&) = default;
    ITuloSiteCallback& operator=(const ITuloSiteCallback&) = default;
};
