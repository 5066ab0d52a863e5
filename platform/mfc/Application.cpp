// The application object: one per process (the first constructed), its message
// loop and command line.
// Trap: the destructor frees the satellite resource library and resets the
// resource handle first when it still points there, so that no later resource
// load reads an unloaded module.
#include "WindowInternals.h"

#include "base/Owners.h"

#include <shellapi.h>

#include <string>

using namespace afx_internal;

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

namespace {
CWinApp* g_app = nullptr;
}  // namespace

void CCommandLineInfo::ParseParam(const wchar_t* pszParam, BOOL bFlag, BOOL) {
    if (!bFlag && m_strFileName.IsEmpty() && pszParam && *pszParam) {
        m_strFileName = pszParam;
        m_nShellCommand = FileOpen;
    }
}

CWinApp::CWinApp(LPCTSTR lpszAppName) : m_pszAppName(lpszAppName) {
    if (!g_app) g_app = this;
    m_hInstance = ::GetModuleHandleW(nullptr);
    if (lpszAppName) AfxSetAppName(lpszAppName);
}

CWinApp::~CWinApp() {
    if (m_hLangResourceDLL) {
        if (AfxGetResourceHandle() == m_hLangResourceDLL) AfxSetResourceHandle(nullptr);
        ::FreeLibrary(m_hLangResourceDLL);
        m_hLangResourceDLL = nullptr;
    }
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() {
    if (!m_hLangResourceDLL) m_hLangResourceDLL = AfxLoadLangResourceDLL();
    if (m_hLangResourceDLL) AfxSetResourceHandle(m_hLangResourceDLL);
    return TRUE;
}
int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run() {
    if (!m_pMainWnd) return ExitInstance();
    MSG msg;
    for (;;) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        if (!PreTranslateUpTo(m_pMainWnd->GetSafeHwnd(), &msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    return ExitInstance();
}

void CWinApp::DoWaitCursor(int nCode) { DefaultDoWaitCursor(nCode); }

void CWinApp::ParseCommandLine(CCommandLineInfo& rCmdInfo) {
    if (!m_lpCmdLine || !*m_lpCmdLine) return;
    // A program name first, so that the first real argument is parsed like the others.
    std::wstring line = L"program ";
    line += m_lpCmdLine;
    int count = 0;
    LPWSTR* args = ::CommandLineToArgvW(line.c_str(), &count);
    const UniqueLocalMemory argsMemory(reinterpret_cast<HLOCAL>(args));
    if (!args) return;
    for (int i = 1; i < count; ++i) {
        const wchar_t* arg = args[i];
        const BOOL flag = arg[0] == L'-' || arg[0] == L'/';
        rCmdInfo.ParseParam(flag ? arg + 1 : arg, flag, i == count - 1);
    }
}

CWinApp* AfxGetApp() noexcept { return g_app; }

CWnd* AfxGetMainWnd() noexcept { return g_app ? g_app->m_pMainWnd : nullptr; }
