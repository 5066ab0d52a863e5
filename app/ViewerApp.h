// The application: start-up on top of the class library's entry. It has no
// message loop of its own: its initialisation runs the whole program inside
// the host object's `run` and answers FALSE, so that the class library ends
// the program once the main dialog has closed.
#pragma once

#include <afxwin.h>

#include "app/OrviViewConfiguration.h"

struct ITuloHost;

class CViewerApp : public CWinApp {
public:
    CViewerApp();
    ~CViewerApp() override;

    // Shell start-up, COM (multithreaded apartment), the class library's own
    // initialisation (satellite resource library), control hosting, the
    // command line (parsed, changes nothing), then RunStartup. Always FALSE.
    BOOL InitInstance() override;
    // The class library's handling.
    int ExitInstance() override;

    // The start-up sequence: host object, UI settings, user agent, default
    // dialog settings, start address and title, the host's run. Always FALSE.
    // Failures of the class library show their message box; a host that
    // cannot be created ends it silently.
    BOOL RunStartup();

    // ID_HELP: does nothing.
    afx_msg void OnHelp();

    const OrviViewConfiguration& Configuration() const noexcept { return m_configuration; }

protected:
    // Creates the host object with one reference for the caller (tests
    // replace it). The default creates the framework's host.
    virtual HRESULT CreateHost(ITuloHost** host);

    DECLARE_MESSAGE_MAP()

private:
    OrviViewConfiguration m_configuration;
};

// The help command's identifier.
#ifndef ID_HELP
#define ID_HELP 0xE146
#endif
