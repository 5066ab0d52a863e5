#include "app/ViewerApp.h"

#include <aygshell.h>
#include <atlbase.h>
#include <atlcom.h>

#include "app/DefaultSettingsMarkup.h"
#include "framework/DialogSettings.h"
#include "framework/TuloHost.h"

namespace {

constexpr wchar_t kErrorDialogUri[] = L"CONNECTIONERROR.HTM";
constexpr wchar_t kSplashScreenUri[] = L"STARTUPSPLASH.HTM";

// The writer's form of the built-in default settings, or empty when the
// settings object cannot be made or refuses the markup. Nothing is reported.
CComBSTR NormalisedDefaultSettings() {
    CComObject<CTuloDialogSettings>* created = nullptr;
    if (FAILED(CTuloDialogSettings::CreateInstance(&created)) || !created) return CComBSTR();
    CComPtr<ITuloDialogSettings> settings(created);
    CComBSTR markup(DefaultDialogSettingsMarkup);
    if (!markup) return CComBSTR();
    settings->put_xml(markup);
    CComBSTR written;
    if (FAILED(settings->get_xml(&written))) return CComBSTR();
    return written;
}

}  // namespace

BEGIN_MESSAGE_MAP(CViewerApp, CWinApp)
    ON_COMMAND(ID_HELP, &CViewerApp::OnHelp)
END_MESSAGE_MAP()

CViewerApp::CViewerApp() : CWinApp(nullptr) {}

CViewerApp::~CViewerApp() = default;

BOOL CViewerApp::InitInstance() {
    SHInitExtraControls();
    // The program's threads join the multithreaded apartment; a second
    // initialisation of the thread is no failure of start-up.
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CWinApp::InitInstance();
    AfxEnableControlContainer();
    {
        CCommandLineInfo commandLine;
        ParseCommandLine(commandLine);
    }
    return RunStartup();
}

int CViewerApp::ExitInstance() { return CWinApp::ExitInstance(); }

void CViewerApp::OnHelp() {}

HRESULT CViewerApp::CreateHost(ITuloHost** host) { return CreateTuloHost(host); }

BOOL CViewerApp::RunStartup() {
    CComPtr<ITuloHost> host;
    CComPtr<ITuloUISettings> uiSettings;
    try {
        if (FAILED(CreateHost(&host)) || !host) return FALSE;
        if (FAILED(host->get_uiSettings(&uiSettings)) || !uiSettings) return FALSE;

        uiSettings->put_errorDialogURI(CComBSTR(kErrorDialogUri));
        uiSettings->put_splashScreenURI(CComBSTR(kSplashScreenUri));

        // A failed put has shown its own message box.
        CComBSTR properties(m_configuration.GetUserAgentProperties().GetString());
        if (!properties) AfxThrowMemoryException();
        if (FAILED(host->put_userAgentProperties(properties))) return FALSE;

        // Every host dialog gets the settings object's own writing of the
        // built-in markup, not the built-in text itself.
        CComBSTR defaults = NormalisedDefaultSettings();
        if (defaults) uiSettings->put_dialogSettingsDefault(defaults);

        const CString startUrl = m_configuration.GetStartUrl();
        const CString title = m_configuration.GetWindowTitle();
        CComBSTR url(startUrl.GetString());
        CComBSTR caption(title.GetString());
        if (!url || !caption) AfxThrowMemoryException();
        // Returns when the main dialog has closed; `run` reports its own refusals.
        host->run(url, caption);
    } catch (CException* e) {
        e->ReportError();
        e->Delete();
    }
    return FALSE;
}
