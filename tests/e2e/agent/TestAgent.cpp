// The end-to-end tests' agent. It is linked only into the tests' own copies
// of the programs (tests/e2e/E2E.cmake), beside the very code of the
// deliverables, which never carry it. Even there it does nothing unless the
// environment variable VELMORA_TEST_TRACE names a file.
//
// End-to-end tests run the programs in their own processes and watch them
// from outside. What cannot be seen from outside is written by this agent to
// the trace file, one line each (UTF-8, fields separated by TAB,
// TAB / CR / LF / backslash inside a field written as \t \r \n \\):
//
//   box <type, hex> <caption> <text>
//       a message box shown through the class library; it is answered at
//       once (OK, or the answer that declines: Cancel, No, Abort) and never
//       waits for a person.
//   sysbox <owner window, hex> <caption> <text>
//       a box of the system's MessageBox as it shows (the control stand-in's
//       page alerts, which the agent has the control show as the shipped
//       one does); answered at once with OK.
//   nav <before|navigate|complete> <dialog window, hex> <address>
//       a navigation notification of an HTML view (window class
//       "DISPLAYCLASS") reaching its dialog.
//   window <show|hide> <dialog window, hex> <owner window, hex>
//       a top-level dialog of the program is asked to show or to hide
//       (SWP_SHOWWINDOW / SWP_HIDEWINDOW as the position change arrives,
//       before the window's own handling sees it).
//   agent <navigate|click|bounds> <dialog window, hex> <result, hex> <argument>
//         [<left> <top> <right> <bottom>]
//       the outcome of a request below; a bounds request adds the element's
//       box in screen coordinates (decimal).
//
// Requests (the UI thread only): a test posts a registered message to a
// dialog window whose HTML view should act, with a global atom holding the
// argument in wParam (the agent deletes the atom):
//   "VelmoraTestAgent.Navigate": the view's browser navigates to the address,
//       as a link on the page would (the dialog starts no URL check for it);
//   "VelmoraTestAgent.Click": a click event reaches the element with that id
//       (the control stand-in's test export), as a tap on it would.
//   "VelmoraTestAgent.Bounds": where the element with that id is on the
//       screen as the view has laid it out (the control stand-in's test
//       export), so that a test can put real input there.
//
// Nothing changes while the variable is unset: no hook, no handler.
#include <afx.h>

#include <windows.h>

#include <string>

#include "AgentProtocol.h"

namespace {

using e2e_agent::kBoundsRequest;
using e2e_agent::kClickRequest;
using e2e_agent::kNavigateRequest;
using e2e_agent::kTraceVariable;
constexpr wchar_t kViewClass[] = L"DISPLAYCLASS";
// The control's navigation notifications (WM_USER + 109, 111, 110).
constexpr UINT kNotifyBeforeNavigate = WM_USER + 109;
constexpr UINT kNotifyNavigateComplete = WM_USER + 111;
constexpr UINT kNotifyDocumentComplete = WM_USER + 110;
// The view's message that hands out its browser object (lParam: IDispatch**).
constexpr UINT kGetBrowserMessage = WM_USER + 124;
constexpr LONG kDispidClick = -600;

// The control's notification record: the header, then the address as 8-bit
// text in the system code page.
struct ViewNotify {
    NMHDR hdr;
    LPCSTR target;
};

std::wstring g_tracePath;
HHOOK g_callHook = nullptr;
HHOOK g_getHook = nullptr;
UINT g_navigateMessage = 0;
UINT g_clickMessage = 0;
UINT g_boundsMessage = 0;

std::wstring Escape(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'\\': out += L"\\\\"; break;
        case L'\t': out += L"\\t"; break;
        case L'\r': out += L"\\r"; break;
        case L'\n': out += L"\\n"; break;
        default: out += c;
        }
    }
    return out;
}

std::wstring Hex(ULONG_PTR value) {
    wchar_t text[32];
    wsprintfW(text, L"%IX", value);
    return text;
}

// Appends one line; the file is opened for each line so that a reader sees
// every line as soon as it is written, and a crash loses nothing.
void AppendLine(const std::wstring& line) {
    std::wstring full = line + L"\n";
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, full.c_str(), static_cast<int>(full.size()), nullptr, 0,
                                            nullptr, nullptr);
    if (bytes <= 0) return;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, full.c_str(), static_cast<int>(full.size()), &utf8[0], bytes, nullptr, nullptr);
    HANDLE file = ::CreateFileW(g_tracePath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    ::WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    ::CloseHandle(file);
}

// The answer that ends the box without asking for more.
int DecliningAnswer(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_RETRYCANCEL: return IDCANCEL;
    case MB_CANCELTRYCONTINUE: return IDCANCEL;
    default: return IDOK;
    }
}

int RecordMessageBox(HWND, const wchar_t* text, const wchar_t* caption, UINT type) {
    AppendLine(L"box\t" + Hex(type) + L"\t" + Escape(caption ? caption : L"") + L"\t" + Escape(text ? text : L""));
    return DecliningAnswer(type);
}

bool IsViewWindow(HWND window) {
    wchar_t name[32] = {};
    return window && ::GetClassNameW(window, name, 32) && ::lstrcmpiW(name, kViewClass) == 0;
}

// The control's page alerts show as message boxes in these runs, as in the
// shipped control (its tests' copy only records them unless told), so that
// the agent answers them like any system box. Told once, when the control
// first reports a navigation, which comes before any page's script runs.
void ShowControlAlerts() {
    static bool told = false;
    if (told) return;
    HMODULE control = ::GetModuleHandleW(L"htmlview.dll");
    typedef void(WINAPI * RecordAlertsOnlyFn)(BOOL);
    auto recordOnly = control ? reinterpret_cast<RecordAlertsOnlyFn>(
                                    reinterpret_cast<void*>(::GetProcAddress(control, "HtmlViewTest_RecordAlertsOnly")))
                              : nullptr;
    if (!recordOnly) return;
    recordOnly(FALSE);
    told = true;
}

void RecordNotification(HWND dialog, const NMHDR* header) {
    ShowControlAlerts();
    const wchar_t* kind = nullptr;
    switch (header->code) {
    case kNotifyBeforeNavigate: kind = L"before"; break;
    case kNotifyNavigateComplete: kind = L"navigate"; break;
    case kNotifyDocumentComplete: kind = L"complete"; break;
    default: return;
    }
    if (!IsViewWindow(header->hwndFrom)) return;
    const char* target = reinterpret_cast<const ViewNotify*>(header)->target;
    std::wstring address;
    if (target) {
        const int chars = ::MultiByteToWideChar(CP_ACP, 0, target, -1, nullptr, 0);
        if (chars > 1) {
            address.resize(static_cast<size_t>(chars));
            ::MultiByteToWideChar(CP_ACP, 0, target, -1, &address[0], chars);
            address.resize(static_cast<size_t>(chars - 1));
        }
    }
    AppendLine(std::wstring(L"nav\t") + kind + L"\t" + Hex(reinterpret_cast<ULONG_PTR>(dialog)) + L"\t" +
               Escape(address));
}

bool IsTopLevelDialog(HWND window) {
    wchar_t name[16] = {};
    return ::GetClassNameW(window, name, 16) && ::lstrcmpW(name, L"#32770") == 0 &&
           !(::GetWindowLongW(window, GWL_STYLE) & WS_CHILD);
}

// A box of the system's MessageBox (not the class library's, which reaches
// the handler): a top-level dialog with the box's text control (0xFFFF) and
// an OK button, and no page view. The program's own dialogs each hold a view.
bool IsSystemMessageBox(HWND window) {
    HWND text = ::GetDlgItem(window, 0xFFFF);
    wchar_t name[16] = {};
    return text && ::GetClassNameW(text, name, 16) && ::lstrcmpiW(name, L"Static") == 0 &&
           ::GetDlgItem(window, IDOK) && !::FindWindowExW(window, nullptr, kViewClass, nullptr);
}

// Records a system box that shows, with its owner, caption and text, and
// answers it with OK (posted: the box's own loop ends it).
void AnswerSystemBox(HWND box) {
    wchar_t caption[256] = {};
    ::GetWindowTextW(box, caption, 256);
    std::wstring text(4097, L'\0');
    text.resize(static_cast<size_t>(::GetDlgItemTextW(box, 0xFFFF, &text[0], static_cast<int>(text.size()))));
    AppendLine(L"sysbox\t" + Hex(reinterpret_cast<ULONG_PTR>(::GetWindow(box, GW_OWNER))) + L"\t" + Escape(caption) +
               L"\t" + Escape(text));
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
}

void RecordShowing(HWND window, const WINDOWPOS* position) {
    if (!(position->flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) || !IsTopLevelDialog(window)) return;
    if ((position->flags & SWP_SHOWWINDOW) && IsSystemMessageBox(window)) {
        AnswerSystemBox(window);
        return;
    }
    AppendLine(std::wstring(L"window\t") + (position->flags & SWP_SHOWWINDOW ? L"show" : L"hide") + L"\t" +
               Hex(reinterpret_cast<ULONG_PTR>(window)) + L"\t" +
               Hex(reinterpret_cast<ULONG_PTR>(::GetWindow(window, GW_OWNER))));
}

LRESULT CALLBACK CallHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        try {
            if (call->message == WM_NOTIFY && call->lParam)
                RecordNotification(call->hwnd, reinterpret_cast<const NMHDR*>(call->lParam));
            else if (call->message == WM_WINDOWPOSCHANGED && call->lParam)
                RecordShowing(call->hwnd, reinterpret_cast<const WINDOWPOS*>(call->lParam));
        } catch (...) {
            // Out of memory while tracing: the line is lost, the program goes on.
        }
    }
    return ::CallNextHookEx(g_callHook, code, wParam, lParam);
}

// The browser object of the dialog's view navigates to `address`.
HRESULT NavigateView(HWND view, const std::wstring& address) {
    IDispatch* browser = nullptr;
    ::SendMessageW(view, kGetBrowserMessage, 0, reinterpret_cast<LPARAM>(&browser));
    if (!browser) return E_NOINTERFACE;
    LPOLESTR name = const_cast<LPOLESTR>(L"Navigate");
    DISPID id = DISPID_UNKNOWN;
    HRESULT hr = browser->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (SUCCEEDED(hr)) {
        VARIANT argument;
        ::VariantInit(&argument);
        argument.vt = VT_BSTR;
        argument.bstrVal = ::SysAllocString(address.c_str());
        DISPPARAMS params = {&argument, nullptr, 1, 0};
        hr = argument.bstrVal ? browser->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                                                nullptr, nullptr)
                              : E_OUTOFMEMORY;
        ::VariantClear(&argument);
    }
    browser->Release();
    return hr;
}

HRESULT ClickElement(HWND view, const std::wstring& elementId) {
    typedef HRESULT(WINAPI * FireEventFn)(HWND, LPCWSTR, LONG);
    HMODULE control = ::GetModuleHandleW(L"htmlview.dll");
    auto fire = control ? reinterpret_cast<FireEventFn>(
                              reinterpret_cast<void*>(::GetProcAddress(control, "HtmlViewTest_FireEvent")))
                        : nullptr;
    if (!fire) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return fire(view, elementId.c_str(), kDispidClick);
}

HRESULT ElementBounds(HWND view, const std::wstring& elementId, RECT* box) {
    typedef HRESULT(WINAPI * BoundsFn)(HWND, LPCWSTR, RECT*);
    HMODULE control = ::GetModuleHandleW(L"htmlview.dll");
    auto bounds = control ? reinterpret_cast<BoundsFn>(
                                reinterpret_cast<void*>(::GetProcAddress(control, "HtmlViewTest_ElementScreenBounds")))
                          : nullptr;
    if (!bounds) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return bounds(view, elementId.c_str(), box);
}

void Act(UINT message, HWND dialog, ATOM atom) {
    wchar_t argument[256] = {};
    const UINT length = ::GlobalGetAtomNameW(atom, argument, 256);
    ::GlobalDeleteAtom(atom);
    const bool navigate = message == g_navigateMessage;
    const bool bounds = message == g_boundsMessage;
    HWND view = dialog ? ::FindWindowExW(dialog, nullptr, kViewClass, nullptr) : nullptr;
    HRESULT hr = E_INVALIDARG;
    RECT box = {};
    if (view && length)
        hr = navigate ? NavigateView(view, argument) : bounds ? ElementBounds(view, argument, &box)
                                                              : ClickElement(view, argument);
    std::wstring line = std::wstring(L"agent\t") + (navigate ? L"navigate" : bounds ? L"bounds" : L"click") + L"\t" +
                        Hex(reinterpret_cast<ULONG_PTR>(dialog)) + L"\t" + Hex(static_cast<ULONG>(hr)) + L"\t" +
                        Escape(argument);
    if (bounds) {
        for (LONG v : {box.left, box.top, box.right, box.bottom}) line += L"\t" + std::to_wstring(v);
    }
    AppendLine(line);
}

LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && wParam == PM_REMOVE) {
        MSG* msg = reinterpret_cast<MSG*>(lParam);
        if (msg->message &&
            (msg->message == g_navigateMessage || msg->message == g_clickMessage || msg->message == g_boundsMessage)) {
            const UINT message = msg->message;
            // The dialog itself never sees the request.
            msg->message = WM_NULL;
            try {
                Act(message, msg->hwnd, static_cast<ATOM>(msg->wParam));
            } catch (...) {
                // Out of memory while acting: the request is dropped.
            }
        }
    }
    return ::CallNextHookEx(g_getHook, code, wParam, lParam);
}

// Installed on the thread that runs the program's start-up (its UI thread).
// Message boxes reach it through the class library's handler, the one way
// every box of the program goes; without a handler the library shows them.
struct VelmoraTestAgent {
    VelmoraTestAgent() {
        wchar_t path[MAX_PATH] = {};
        const DWORD length = ::GetEnvironmentVariableW(kTraceVariable, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return;
        g_tracePath = path;
        AfxSetMessageBoxHandler(RecordMessageBox);
        g_navigateMessage = ::RegisterWindowMessageW(kNavigateRequest);
        g_clickMessage = ::RegisterWindowMessageW(kClickRequest);
        g_boundsMessage = ::RegisterWindowMessageW(kBoundsRequest);
        g_callHook = ::SetWindowsHookExW(WH_CALLWNDPROC, CallHook, nullptr, ::GetCurrentThreadId());
        g_getHook = ::SetWindowsHookExW(WH_GETMESSAGE, GetMessageHook, nullptr, ::GetCurrentThreadId());
    }
    ~VelmoraTestAgent() {
        if (g_getHook) ::UnhookWindowsHookEx(g_getHook);
        if (g_callHook) ::UnhookWindowsHookEx(g_callHook);
        g_getHook = g_callHook = nullptr;
    }
};

VelmoraTestAgent g_agent;

}  // namespace
