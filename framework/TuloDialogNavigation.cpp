// CTuloDialogBase: the navigation hooks of each page, the report of a failed
// navigation, and the application of the page's settings to the live window.
//
// Traps: the view is shrunk to nothing at every before-navigate (so that the
// snapshot of the page that leaves shows while the next one loads) and gets
// the client area back only here, when the next page is complete. The wait
// cursor of a load is per dialog: begun once when a shown page is left,
// ended once by whatever ends that load (completion, a reported failure, an
// exception, the window's end).
#include "framework/TuloDialogBase.h"

#include "bridges/ComHelpers.h"
#include "base/HResult.h"
#include "framework/SettingsMarkup.h"

#include <cwchar>

namespace {

// The namespace of the settings markup whose defaults a page without
// settings gets.
constexpr wchar_t kSettingsNamespace[] = L"urn:schemas-tulokit-mixed1.0";

// Flags of the show at a page's completion: shown where it is, unactivated.
constexpr UINT kShowUnactivated =
    SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOOWNERZORDER;

// The window is the active window and nothing visible stands above it in
// its band but windows it owns.
bool IsActiveAtTopOfBand(HWND window) {
    if (::GetForegroundWindow() != window || ::GetActiveWindow() != window) return false;
    const bool topMost = (::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    for (HWND above = ::GetWindow(window, GW_HWNDPREV); above; above = ::GetWindow(above, GW_HWNDPREV)) {
        if (!::IsWindowVisible(above) || ::GetWindow(above, GW_OWNER) == window) continue;
        if (!topMost && (::GetWindowLongW(above, GWL_EXSTYLE) & WS_EX_TOPMOST)) continue;
        return false;
    }
    return true;
}

// The text an argument of the NavigateError event carries: its string
// (directly or by reference), "NULL" for anything else.
LPCWSTR TextOfEventArgument(const VARIANT* value) noexcept {
    // A string by reference without its string reads as empty here, not as
    // "NULL" (which stands for an argument that is no text at all).
    if (value && V_VT(value) == (VT_BSTR | VT_BYREF) && !V_BSTRREF(value)) return L"";
    return TextInVariant(value, L"NULL");
}

// The status of the NavigateError event as a 32-bit value. Failure codes
// arrive as unsigned values above 0x7FFFFFFF, which a plain conversion to a
// signed 32-bit value refuses as an overflow: their bits are the status.
LONG StatusOfEventArgument(const VARIANT* value) noexcept {
    if (!value) return 0;
    const VARIANT* inner = value;
    if (V_VT(inner) == (VT_VARIANT | VT_BYREF)) inner = V_VARIANTREF(inner);
    if (!inner) return 0;
    switch (V_VT(inner)) {
    case VT_I4: return V_I4(inner);
    case VT_UI4: return static_cast<LONG>(V_UI4(inner));
    case VT_ERROR: return V_ERROR(inner);
    case VT_INT: return V_INT(inner);
    case VT_UINT: return static_cast<LONG>(V_UINT(inner));
    default: break;
    }
    CComVariant converted;
    if (SUCCEEDED(converted.ChangeType(VT_I4, inner))) return V_I4(&converted);
    if (SUCCEEDED(converted.ChangeType(VT_UI4, inner))) return static_cast<LONG>(V_UI4(&converted));
    // A status that is no number still names a failure.
    return E_FAIL;
}

// The system's message text for a status, or null when it has none.
class SystemMessageText {
public:
    explicit SystemMessageText(LONG status) noexcept {
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
                         nullptr, static_cast<DWORD>(status), LANG_USER_DEFAULT,
                         reinterpret_cast<LPWSTR>(m_text.Receive()), 0, nullptr);
    }
    LPCWSTR Get() const noexcept {
        const auto text = static_cast<LPCWSTR>(m_text.Get());
        return text && *text ? text : nullptr;
    }

private:
    UniqueLocalMemory m_text;
};

// The element a binding (element or title) names as "#id", asked for `iid`.
template <class TBinding>
HRESULT FindBindingElement(CDHtmlDialog& dialog, TBinding* binding, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!binding) return E_INVALIDARG;
    CComBSTR selector;
    RETURN_IF_FAILED(binding->get_cssSelector(&selector));
    if (selector.Length() < 2 || selector.m_str[0] != L'#') return E_NOINTERFACE;
    CString id;
    RETURN_IF_FAILED(TextToString(id, selector.m_str + 1));
    const HRESULT hr = dialog.QueryElementInterface(id, iid, out);
    // A lookup that succeeds without an element found nothing.
    if (SUCCEEDED(hr) && !*out) return E_NOINTERFACE;
    return hr;
}

template <class TBinding>
BOOL IsOptionalBinding(TBinding* binding) {
    if (!binding) ThrowComError(E_INVALIDARG);
    VARIANT_BOOL optional = VARIANT_FALSE;
    const HRESULT hr = binding->get_optional(&optional);
    ThrowIfFailed(hr, binding);
    return optional == VARIANT_TRUE ? TRUE : FALSE;
}

}  // namespace

// ---------------------------------------------------------------------------
// The wait cursor of a load and the view's size

void CTuloDialogBase::BeginPageWaitCursor() {
    if (m_waitCursorShown) return;
    BeginWaitCursor();
    m_waitCursorShown = TRUE;
}

void CTuloDialogBase::EndPageWaitCursor() {
    if (!m_waitCursorShown) return;
    m_waitCursorShown = FALSE;
    EndWaitCursor();
}

void CTuloDialogBase::RestoreViewSize() {
    if (m_viewAttached || !m_viewHost.m_hWnd || !m_hWnd) return;
    CRect client;
    GetClientRect(&client);
    m_viewHost.MoveWindow(0, 0, client.Width(), client.Height(), TRUE);
}

// ---------------------------------------------------------------------------
// Navigation hooks

void CTuloDialogBase::HandleBeforeNavigate(IDispatch* browser, LPCWSTR address) {
    if (m_document) {
        BeginPageWaitCursor();
        TakeSnapshot();
    }
    m_navigateStatus = 0;
    m_scriptWindow.Release();
    m_titleElement.Release();
    if (m_browser) {
        m_browser->put_Width(0);
        m_browser->put_Height(0);
    }
    CDHtmlDialog::HandleBeforeNavigate(browser, address);
    m_currentUrl = address ? address : L"";
    if (m_hWnd) {
        InvalidateRect(nullptr, FALSE);
        UpdateWindow();
    }
}

void CTuloDialogBase::HandleNavigateComplete(IDispatch* browser, LPCWSTR address) {
    if (m_document) CDHtmlDialog::HandleBeforeNavigate(browser, address);
    CDHtmlDialog::HandleNavigateComplete(browser, address);
    AttachScriptWindow(address);
}

void CTuloDialogBase::HandleDocumentComplete(IDispatch* browser, LPCWSTR address) {
    const bool done = RunReported([&] {
        LONG status = m_navigateStatus;
        if (status == 0 && (!address || !*address)) status = E_FAIL;
        if (status != 0) {
            EndPageWaitCursor();
            OnNavigateError(browser, m_currentUrl, nullptr, status);
            return;
        }
        CDHtmlDialog::HandleDocumentComplete(browser, address);
        if (!IsLoaded()) return;

        LoadDialogSettings();
        ApplyDialogSettings();
        ApplyClientSize();
        // The view was shrunk when the load began; it keeps that size unless
        // the dialog's own size changed meanwhile.
        RestoreViewSize();
        if (m_firstLoadTick == 0) {
            CenterOnOwner(nullptr);
            const DWORD tick = ::GetTickCount();
            m_firstLoadTick = tick ? tick : 1;
        }
        EndPageWaitCursor();
        // A window already shown where it is needs no showing; one that
        // is already the active window at the top of its band no raising.
        if (!IsWindowVisible()) SetWindowPos(nullptr, 0, 0, 0, 0, kShowUnactivated);
        DeleteSnapshot();
        if (!IsActiveAtTopOfBand(m_hWnd)) BringWindowToTop();
        SetForegroundWindow();
    });
    if (!done) {
        EndPageWaitCursor();
        EndDialog(kDialogResultAbort);
    }
}

BOOL CTuloDialogBase::IsLoaded() {
    if (!m_browser) return FALSE;
    READYSTATE state = READYSTATE_UNINITIALIZED;
    const HRESULT hr = m_browser->get_ReadyState(&state);
    ThrowIfFailed(hr, m_browser);
    return state == READYSTATE_COMPLETE ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// A failed navigation

BOOL CTuloDialogBase::OnNavigateErrorEvent(IDispatch* browser, VARIANT* address, VARIANT* frame, VARIANT* status,
                                           VARIANT_BOOL* cancel) {
    const LONG statusValue = StatusOfEventArgument(status);

    m_htmlResourceId = 0;
    m_htmlResourceName.Empty();
    CComVariant addressText;
    if (address && SUCCEEDED(addressText.ChangeType(VT_BSTR, address)) && V_BSTR(&addressText))
        m_currentUrl = V_BSTR(&addressText);
    else
        m_currentUrl.Empty();
    m_navigateStatus = statusValue;

    // The load this failure ends shows no wait cursor any longer, also when
    // no document completion follows it.
    EndPageWaitCursor();
    const BOOL answer = OnNavigateError(browser, TextOfEventArgument(address), TextOfEventArgument(frame), statusValue);
    if (cancel) *cancel = answer ? VARIANT_TRUE : VARIANT_FALSE;
    return TRUE;
}

BOOL CTuloDialogBase::OnNavigateError(IDispatch*, LPCWSTR, LPCWSTR, LONG status) {
    SystemMessageText systemText(status);
    CString text;
    if (systemText.Get()) text = systemText.Get();
    else text.Format(L"Navigate error: 0x%08lX", static_cast<unsigned long>(status));
    ShowMessage(text, nullptr, MB_ICONEXCLAMATION);
    return FALSE;
}

int CTuloDialogBase::ShowMessage(LPCWSTR text, LPCWSTR caption, UINT type) {
    CString ownCaption;
    if (!caption) {
        ownCaption = m_windowProperties.GetCaption();
        caption = ownCaption;
    }
    return MessageBox(text, caption, type);
}

// ---------------------------------------------------------------------------
// The page's settings

void CTuloDialogBase::LoadDialogSettings() {
    if (!m_document || !m_dialogSettings) ThrowComError(E_NOINTERFACE);
    VARIANT_BOOL found = VARIANT_FALSE;
    HRESULT hr = m_dialogSettings->loadFromDocument(m_document, &found);
    if (hr == E_NOTIMPL) hr = S_FALSE;
    ThrowIfFailed(hr, m_dialogSettings);
    if (hr != S_FALSE) return;

    if (!m_defaultSettingsMarkup.IsEmpty()) {
        hr = LoadSettingsText(m_dialogSettings, m_defaultSettingsMarkup);
    } else {
        // Only the object this dialog made can be reset to its defaults.
        CTuloDialogSettings* object = m_dialogSettingsObject;
        hr = object && m_dialogSettings.p == static_cast<ITuloDialogSettings*>(object)
                 ? ResetIfKnownNamespace(object, kSettingsNamespace)
                 : E_NOINTERFACE;
    }
    ThrowIfFailed(hr, m_dialogSettings);
}

void CTuloDialogBase::ApplyDialogSettings() {
    m_titleElement.Release();
    if (!m_dialogSettings || !m_document) ThrowComError(E_NOINTERFACE);

    LONG type = wtAuto;
    HRESULT hr = m_dialogSettings->get_type(&type);
    ThrowIfFailed(hr, m_dialogSettings);
    CComPtr<ITuloTitleSettings> title;
    hr = m_dialogSettings->get_title(&title);
    ThrowIfFailed(hr, m_dialogSettings);

    if (title) {
        CComPtr<IHTMLElement> element;
        hr = GetSettingHtmlElement(title, &element);
        if ((hr == E_NOINTERFACE || hr == E_NOTIMPL) && IsOptionalSetting(title)) {
            // An optional title the page lacks: no title element.
        } else if (FAILED(hr)) {
            ThrowComError(hr, m_document);
        } else {
            m_titleElement = element;
            ApplyElementClass(m_titleElement, title);
        }

        CComPtr<ITuloElementSettings> buttonClose, buttonMinimize, caption;
        hr = title->get_buttonClose(&buttonClose);
        ThrowIfFailed(hr, title);
        if (buttonClose) BindSettingElement(buttonClose);
        hr = title->get_buttonMinimize(&buttonMinimize);
        ThrowIfFailed(hr, title);
        if (buttonMinimize) BindSettingElement(buttonMinimize);
        hr = title->get_caption(&caption);
        ThrowIfFailed(hr, title);
        if (caption) BindSettingElement(caption);
    }

    if (type == wtAuto) type = wtCustom;
    m_titleBound = m_titleElement ? TRUE : FALSE;
    ApplyWindowTypeValue(type);

    LONG applicationWindow = 0;
    hr = m_dialogSettings->get_isApplicationWindow(&applicationWindow);
    ThrowIfFailed(hr, m_dialogSettings);
    m_windowProperties.SetIsApplicationWindow(applicationWindow == -1 || applicationWindow == 100);

    VARIANT_BOOL flag = VARIANT_FALSE;
    hr = m_dialogSettings->get_isMinimizedBox(&flag);
    ThrowIfFailed(hr, m_dialogSettings);
    m_windowProperties.SetIsMinimizedBox(flag == VARIANT_TRUE);
    hr = m_dialogSettings->get_isMaximizedBox(&flag);
    ThrowIfFailed(hr, m_dialogSettings);
    m_windowProperties.SetIsMaximizedBox(flag == VARIANT_TRUE);
    hr = m_dialogSettings->get_isResizable(&flag);
    ThrowIfFailed(hr, m_dialogSettings);
    // Within the page's own type: until full screen is applied below, a
    // custom popup still covers the screen wherever the page before (or the
    // template on a work area that is the whole screen) left it, and would
    // read as a screen window that refuses to be resizable.
    SetResizableWithin(static_cast<TuloWindowTypes>(type), flag == VARIANT_TRUE);
    hr = m_dialogSettings->get_isAlwaysOnTop(&flag);
    ThrowIfFailed(hr, m_dialogSettings);
    m_windowProperties.SetIsAlwaysOnTop(flag == VARIANT_TRUE);
    hr = m_dialogSettings->get_isFullScreen(&flag);
    ThrowIfFailed(hr, m_dialogSettings);
    // Out of full screen the window goes to the work area and the page's
    // client size, applied next, then resizes it there: with that size known
    // now the window is placed once (a page like the last one moves nothing).
    SIZE clientSize = {-1, -1};
    if (flag != VARIANT_TRUE && m_hWnd) ReadClientSize(clientSize);
    const bool sized = clientSize.cx != -1 && clientSize.cy != -1;
    m_windowProperties.SetIsFullScreen(flag == VARIANT_TRUE, sized ? &clientSize : nullptr);
}

void CTuloDialogBase::ApplyClientSize() {
    if (m_windowProperties.GetIsFullScreen()) return;
    SIZE size = {-1, -1};
    ReadClientSize(size);
    if (size.cx == -1 || size.cy == -1) m_bFullScreen = TRUE;
    else m_windowProperties.SetClientSize(size);
}

void CTuloDialogBase::ReadClientSize(SIZE& size) {
    if (!m_dialogSettings) ThrowComError(E_NOINTERFACE);
    LONG width = -1, height = -1;
    HRESULT hr = m_dialogSettings->get_clientWidth(&width);
    ThrowIfFailed(hr, m_dialogSettings);
    hr = m_dialogSettings->get_clientHeight(&height);
    ThrowIfFailed(hr, m_dialogSettings);
    size = SIZE{width, height};
}

HRESULT CTuloDialogBase::GetSettingElement(ITuloElementSettings* binding, REFIID iid, void** out) {
    return FindBindingElement(*this, binding, iid, out);
}

HRESULT CTuloDialogBase::GetSettingHtmlElement(ITuloElementSettings* binding, IHTMLElement** element) {
    return GetSettingElement(binding, IID_IHTMLElement, reinterpret_cast<void**>(element));
}

HRESULT CTuloDialogBase::GetSettingHtmlElement(ITuloTitleSettings* title, IHTMLElement** element) {
    return FindBindingElement(*this, title, IID_IHTMLElement, reinterpret_cast<void**>(element));
}

BOOL CTuloDialogBase::IsOptionalSetting(ITuloElementSettings* binding) { return IsOptionalBinding(binding); }

BOOL CTuloDialogBase::IsOptionalSetting(ITuloTitleSettings* title) { return IsOptionalBinding(title); }

BOOL CTuloDialogBase::BindSettingElement(ITuloElementSettings* binding) {
    CComPtr<IHTMLElement> element;
    const HRESULT hr = GetSettingHtmlElement(binding, &element);
    if ((hr == E_NOINTERFACE || hr == E_NOTIMPL) && IsOptionalSetting(binding)) return FALSE;
    ThrowIfFailed(hr, m_document);
    return ApplyElementClass(element, binding);
}

namespace {

template <class TBinding>
BOOL ApplyBindingClass(CTuloDialogBase& dialog, IHTMLElement* element, TBinding* binding) {
    if (!binding) ThrowComError(E_INVALIDARG);
    CComBSTR className;
    HRESULT hr = binding->get_cssClass(&className);
    ThrowIfFailed(hr, binding);
    if (className.Length() == 0) return TRUE;
    if (!dialog.ShouldApplyElementClass(className)) return FALSE;
    if (!element) ThrowComError(E_INVALIDARG);
    hr = element->put_className(className);
    if (hr == E_NOTIMPL) return FALSE;
    ThrowIfFailed(hr, element);
    return TRUE;
}

}  // namespace

BOOL CTuloDialogBase::ApplyElementClass(IHTMLElement* element, ITuloElementSettings* binding) {
    return ApplyBindingClass(*this, element, binding);
}

BOOL CTuloDialogBase::ApplyElementClass(IHTMLElement* element, ITuloTitleSettings* title) {
    return ApplyBindingClass(*this, element, title);
}

BOOL CTuloDialogBase::ShouldApplyElementClass(LPCWSTR) { return FALSE; }

// ---------------------------------------------------------------------------
// The window while its page loads

// A showing asked for before the page is loaded is dropped before it
// happens, so the window never appears for a moment (the class library's
// modal loop shows a modal dialog when its queue first goes idle).
void CTuloDialogBase::OnWindowPosChanging(WINDOWPOS* position) {
    if (position && (position->flags & SWP_SHOWWINDOW) && !m_snapshot && !IsLoaded())
        position->flags &= ~SWP_SHOWWINDOW;
    CDHtmlDialog::OnWindowPosChanging(position);
}

void CTuloDialogBase::OnWindowPosChanged(WINDOWPOS* position) {
    // Until a page is loaded (or a picture of the previous one is held) the
    // window stays hidden.
    if (position && (position->flags & SWP_SHOWWINDOW) && !m_snapshot && !IsLoaded()) {
        position->flags &= ~SWP_SHOWWINDOW;
        ShowWindow(SW_HIDE);
    }
    CDHtmlDialog::OnWindowPosChanged(position);
}

BOOL CTuloDialogBase::OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
    if (IsLoaded()) return CDHtmlDialog::OnSetCursor(window, hitTest, message);
    RestoreWaitCursor();
    return TRUE;
}
