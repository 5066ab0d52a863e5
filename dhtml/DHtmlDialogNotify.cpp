// CDHtmlDialog: the view's notifications, the three navigation hooks and the
// NavigateError event raised by the URL check.
#include "dhtml/DHtmlDialog.h"

#include "base/TargetPlatform.h"
#include "domadapters/DocumentAdapters.h"
#include "domadapters/WrapFunctions.h"
#include "bridges/ComHelpers.h"
#include "base/HResult.h"

#include <cstring>

namespace {

// The address carried by an event argument: a BSTR, directly or by reference
// (also inside a VARIANT held by reference); else the empty text.
LPCWSTR StringOfVariant(const VARIANT* value) noexcept { return TextInVariant(value, L"", true); }

}  // namespace

// ---------------------------------------------------------------------------
// View notifications

BOOL CDHtmlDialog::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // The default answer is 0 for every path that does not set 1 below.
    if (result) *result = 0;
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (!header) return FALSE;

    // Only the dialog's own view speaks these codes; the same numbers from any
    // other child mean something else and go to the default handling.
    const bool fromView = m_viewHost.m_hWnd && header->hwndFrom == m_viewHost.m_hWnd &&
                          header->idFrom == HtmlViewControlId;
    // Codes outside the view's range, or from another child, go to CDialog.
    if (!fromView || header->code < kHtmlViewNotifyFirst || header->code > kHtmlViewNotifyLast)
        return CDialog::OnNotify(wParam, lParam, result);

    // The cast holds for the address-carrying codes; the context-menu code reads its own record
    // type.
    const auto* address = reinterpret_cast<const HtmlViewAddressNotify*>(header);
    switch (header->code) {
    // For hotspot and submit, the target is read and dropped, and the notification is reported as
    // unhandled.
    case kHtmlViewNotifyHotspot:
        ReadNotifyTarget(address->target);
        return FALSE;
    case kHtmlViewNotifySubmit:
        ReadNotifyTarget(address->target);
        return FALSE;
    case kHtmlViewNotifyContextMenu:
        // Only a context menu that ShowContextMenu answers with S_OK counts as handled, with
        // result 1.
        if (HandleContextMenuNotify(reinterpret_cast<const HtmlViewContextMenuNotify*>(header))) {
            if (result) *result = 1;
            return TRUE;
        }
        return FALSE;
    case kHtmlViewNotifyBeforeNavigate:
        // Before a navigation, the event sinks and the document of the old page are dropped.
        HandleBeforeNavigate(m_browser, ReadNotifyTarget(address->target));
        return FALSE;
    case kHtmlViewNotifyDocumentComplete: {
        const CString target = ReadNotifyTarget(address->target);
        // With a document, the sinks are connected and data is loaded. Without one, the page is
        // reported through a NavigateError.
        if (m_document) HandleDocumentComplete(m_browser, target);
        // A page whose document could not be had would otherwise just sit
        // there: it is reported like any other failed navigation.
        else if (m_browser) FireNavigateError(E_FAIL, target.IsEmpty() ? nullptr : target.GetString());
        return FALSE;
    }
    case kHtmlViewNotifyNavigateComplete:
        HandleNavigateComplete(m_browser, ReadNotifyTarget(address->target));
        return FALSE;
    case kHtmlViewNotifyDefaultHandled:
        return CDialog::OnNotify(wParam, lParam, result);
    // A platform setting decides whether these two codes get the default handling.
    case WM_USER + 115:
    case WM_USER + 116:
        if (TargetPlatform::kDefaultHandlingOfExtraNotifications) return CDialog::OnNotify(wParam, lParam, result);
        return FALSE;
    default:
        return FALSE;
    }
}

// The text is ANSI and at most kMaxNotifyTargetLength characters long. Empty or longer text gives
// an empty string; scanning one character past the limit detects overlength without reading
// further.
CString CDHtmlDialog::ReadNotifyTarget(LPCSTR text) {
    if (!text) return CString();
    const size_t length = strnlen(text, kMaxNotifyTargetLength + 1);
    if (length == 0 || length > kMaxNotifyTargetLength) return CString();
    // The first call only sizes the buffer. The length is explicit, so neither count includes a
    // terminator.
    const int needed = ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, static_cast<int>(length), nullptr, 0);
    if (needed <= 0) return CString();
    CString converted;
    wchar_t* buffer = converted.GetBufferSetLength(needed);
    const int written = ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, text, static_cast<int>(length), buffer, needed);
    // The string is cut to what was actually written, or to empty on failure.
    converted.ReleaseBuffer(written > 0 ? written : 0);
    return converted;
}

BOOL CDHtmlDialog::HandleContextMenuNotify(const HtmlViewContextMenuNotify* record) {
    if (!record) return FALSE;
    // Hit kinds 0 and 1 share menu 1, kinds 2 and 4 share menu 2, and every other kind keeps 64.
    DWORD menuId = 64;
    switch (record->hitKind) {
    case 0:
    case 1:
        menuId = 1;
        break;
    case 2:
    case 4:
        menuId = 2;
        break;
    }
    POINT point = record->point;
    return ShowContextMenu(menuId, &point, nullptr, nullptr) == S_OK ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Navigation hooks

void CDHtmlDialog::HandleBeforeNavigate(IDispatch* browser, LPCWSTR) { ResetDocumentState(browser); }

void CDHtmlDialog::ResetDocumentState(IDispatch* browser) {
    // Calls for any dispatch object other than the dialog's own browser are ignored. The sinks are
    // disconnected while the document is still held.
    if (!browser || browser != static_cast<IDispatch*>(m_browser.p)) return;
    DisconnectEventsIfLoaded();
    m_document.Release();
    m_currentUrl.Empty();
}

void CDHtmlDialog::HandleNavigateComplete(IDispatch* browser, LPCWSTR address) {
    if (!browser || browser != static_cast<IDispatch*>(m_browser.p)) return;
    // A document still held from an earlier page is dropped first, even without a before-navigate.
    if (m_document) ResetDocumentState(browser);

    CComPtr<IDispatch> object;
    m_browser->get_Document(&object);
    // If the browser gives no document, the view is asked for it through its own message.
    if (!object && m_viewHost.m_hWnd)
        ::SendMessageW(m_viewHost.m_hWnd, kHtmlViewGetDocument, 0, reinterpret_cast<LPARAM>(&object.p));
    if (!object) return;

    // A document without IHTMLDocument2 is wrapped from the view's own document interface, and the
    // wrapper then gets the browser attached.
    if (FAILED(object->QueryInterface(IID_IHTMLDocument2, reinterpret_cast<void**>(&m_document)))) {
        // Clears whatever the failed query may have left in the pointer.
        m_document.Release();
        CComPtr<IUnknown> controlDocument;
        if (SUCCEEDED(object->QueryInterface(__uuidof(IHtmlViewDocument), reinterpret_cast<void**>(&controlDocument))) &&
            SUCCEEDED(WrapDocument(controlDocument, &m_document)) && m_document)
            AttachBrowserToDocument(m_document, m_browser);
    }

    if (m_useTitleAsCaption && m_document) {
        CComBSTR title;
        if (SUCCEEDED(m_document->get_title(&title))) SetWindowText(title.m_str ? title.m_str : L"");
    }
    m_currentUrl = address ? address : L"";
    // In this class the call only answers E_NOINTERFACE; element sinks are connected at document
    // complete.
    ConnectDocumentEvents(m_document);
}

void CDHtmlDialog::HandleDocumentComplete(IDispatch* browser, LPCWSTR) {
    if (!browser || browser != static_cast<IDispatch*>(m_browser.p)) return;
    ConnectElementEvents(DispatcherOffset());
    // Member values go into the page only after the sinks are connected, once its elements exist.
    UpdateData(FALSE);
}

// The browser events of the event-sink map.
void CDHtmlDialog::OnBrowserNavigateComplete(IDispatch* browser, VARIANT* url) {
    // A url that carries no BSTR arrives as empty text.
    HandleNavigateComplete(browser, StringOfVariant(url));
}

void CDHtmlDialog::OnBrowserBeforeNavigate(IDispatch* browser, VARIANT* url, VARIANT*, VARIANT*, VARIANT*,
                                           VARIANT*, VARIANT_BOOL*) {
    HandleBeforeNavigate(browser, StringOfVariant(url));
}

void CDHtmlDialog::OnBrowserDocumentComplete(IDispatch* browser, VARIANT* url) {
    HandleDocumentComplete(browser, StringOfVariant(url));
}

// ---------------------------------------------------------------------------
// The URL check's answer

void CDHtmlDialog::OnUrlCheckStatus(ULONG code, LONG value, LPCWSTR) {
    // A request may outlive the window; its results are of no use then.
    if (!m_hWnd || !::IsWindow(m_hWnd)) return;
    // A stopped request reports its negative HRESULT. For a response, the unsigned subtraction
    // passes only 200 to 399: 404 gives 204, which is more than 199 and fires; 150 wraps to a huge
    // number and fires too.
    if (code == UrlCheckStatusStopped && value < 0) FireNavigateError(value);
    else if (code == UrlCheckStatusResponse && static_cast<ULONG>(value) - 200u > 199u) FireNavigateError(value);
}

HRESULT CDHtmlDialog::FireNavigateError(LONG status, LPCWSTR url) {
    // These three statuses are never reported and answer S_FALSE.
    if (status == 405 || status == 408 || status == INET_E_SECURITY_PROBLEM) return S_FALSE;

    VARIANT_BOOL cancel = VARIANT_FALSE;
    CComVariant statusCode;
    statusCode.vt = VT_UI4;
    statusCode.ulVal = static_cast<ULONG>(status);
    CComVariant frame(L"");
    // Without a url, the last navigated address is used.
    CComVariant address(url ? url : m_lastNavigateUrl.GetString());
    // A failed string copy leaves the variant without VT_BSTR, so that case is caught here.
    if (frame.vt != VT_BSTR || address.vt != VT_BSTR) return E_OUTOFMEMORY;

    // DISPPARAMS order: the last parameter first.
    VARIANT arguments[5];
    for (VARIANT& argument : arguments) ::VariantInit(&argument);
    arguments[0].vt = VT_BOOL | VT_BYREF;
    arguments[0].pboolVal = &cancel;
    arguments[1].vt = VT_VARIANT | VT_BYREF;
    arguments[1].pvarVal = &statusCode;
    arguments[2].vt = VT_VARIANT | VT_BYREF;
    arguments[2].pvarVal = &frame;
    arguments[3].vt = VT_VARIANT | VT_BYREF;
    arguments[3].pvarVal = &address;
    arguments[4].vt = VT_DISPATCH;
    // Nothing here takes a reference and nothing clears the array, so nothing is released after
    // the call.
    arguments[4].pdispVal = m_browser;  // no reference: the dialog holds it
    DISPPARAMS params = {arguments, nullptr, 5, 0};
    // The error is raised through the sink map as an event of the view control.
    return FireSinkMapEvent(HtmlViewControlId, kDispidNavigateError, &params);
}
