// Dialogs: modeless creation from a template (resource, in-memory or HGLOBAL),
// the modal DoModal and data exchange.
//
// Contract of DoModal: the owner is disabled while the dialog runs and enabled
// again before the dialog is destroyed (so that activation goes back to it);
// the answer is the EndDialog result, -1 when the template cannot be had or an
// exception stopped the loop, IDABORT when the window was gone before or
// during its loop.
// Trap: the dialog procedure handles only WM_INITDIALOG (at the window-
// procedure boundary); every other message reaches the wrapper through the
// subclassed procedure.
#include "WindowInternals.h"

#include <aygshell.h>

using namespace afx_internal;

IMPLEMENT_DYNAMIC(CDialog, CWnd)


CDialog::~CDialog() = default;

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

INT_PTR CALLBACK CDialog::AfxDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    CWnd* wnd = FromHandlePermanent(hWnd);
    // A window without a CDialog wrapper answers TRUE, which lets the system give the default
    // focus.
    if (!wnd || !wnd->IsKindOf(RUNTIME_CLASS(CDialog))) return TRUE;
    CDialog* dialog = static_cast<CDialog*>(wnd);
    return static_cast<INT_PTR>(
        CallAtWndProcBoundary(hWnd, message, [dialog]() -> LRESULT { return dialog->OnInitDialog(); }));
}

LPCDLGTEMPLATE CDialog::LockTemplate(HGLOBAL* hResource) {
    *hResource = nullptr;
    // A template name takes precedence over both indirect templates; with no name, the HGLOBAL is
    // tried before the pointer.
    if (m_lpszTemplateName) {
        HINSTANCE module = AfxGetResourceHandle();
        HRSRC info = ::FindResourceW(module, m_lpszTemplateName, reinterpret_cast<LPCWSTR>(RT_DIALOG));
        if (!info) return nullptr;
        HGLOBAL loaded = ::LoadResource(module, info);
        // A resource template is never unlocked by the callers, because *hResource stays null on
        // this path.
        return loaded ? static_cast<LPCDLGTEMPLATE>(::LockResource(loaded)) : nullptr;
    }
    if (m_hDialogTemplate) {
        *hResource = m_hDialogTemplate;
        return static_cast<LPCDLGTEMPLATE>(::GlobalLock(m_hDialogTemplate));
    }
    return m_lpDialogTemplate;
}

BOOL CDialog::CreateDlgIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, HINSTANCE hInst) {
    if (!lpDialogTemplate || m_hWnd) return FALSE;
    // The check at the end expects the wrapper to be bound to the new window during the call,
    // between the hook and the unhook.
    HookWindowCreate();
    HWND hWnd = ::CreateDialogIndirectParamW(hInst, lpDialogTemplate, pParentWnd->GetSafeHwnd(), AfxDlgProc,
                                             reinterpret_cast<LPARAM>(m_lpDialogInit));
    // The error is saved before unhooking so that the unhook cannot overwrite creation's error; it
    // is restored for the caller.
    DWORD error = ::GetLastError();
    UnhookWindowCreate();
    // A handle whose window is already destroyed counts as a failure.
    if (hWnd && !::IsWindow(hWnd)) hWnd = nullptr;
    ::SetLastError(error);
    return hWnd != nullptr && m_hWnd == hWnd;
}

BOOL CDialog::Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd) {
    m_lpszTemplateName = lpszTemplateName;
    // An integer template id also becomes the help id when none is set, so MAKEINTRESOURCE(101)
    // gives m_nIDHelp 101.
    if (IS_INTRESOURCE(lpszTemplateName) && !m_nIDHelp)
        m_nIDHelp = static_cast<UINT>(reinterpret_cast<UINT_PTR>(lpszTemplateName));
    HGLOBAL resource = nullptr;
    LPCDLGTEMPLATE lpTemplate = LockTemplate(&resource);
    if (!lpTemplate) return FALSE;
    m_pParentWnd = pParentWnd;
    BOOL ok = CreateDlgIndirect(lpTemplate, pParentWnd, AfxGetInstanceHandle());
    // Only an HGLOBAL template is unlocked, and only after creation, because the template must
    // stay locked while the dialog is built from it.
    if (resource) ::GlobalUnlock(resource);
    return ok;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    return Create(MAKEINTRESOURCEW(nIDTemplate), pParentWnd);
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, void* lpDialogInit) {
    if (!lpDialogTemplate) return FALSE;
    // m_lpDialogInit reaches the dialog as the creation LPARAM.
    m_lpDialogInit = lpDialogInit;
    m_pParentWnd = pParentWnd;
    return CreateDlgIndirect(lpDialogTemplate, pParentWnd, AfxGetInstanceHandle());
}

BOOL CDialog::CreateIndirect(HGLOBAL hDialogTemplate, CWnd* pParentWnd) {
    if (!hDialogTemplate) return FALSE;
    LPCDLGTEMPLATE lpTemplate = static_cast<LPCDLGTEMPLATE>(::GlobalLock(hDialogTemplate));
    BOOL ok = CreateIndirect(lpTemplate, pParentWnd, nullptr);
    ::GlobalUnlock(hDialogTemplate);
    return ok;
}

BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, void* lpDialogInit) {
    // Fails with ERROR_INVALID_PARAMETER and leaves every member as it was.
    if (!lpDialogTemplate) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    m_lpDialogTemplate = lpDialogTemplate;
    // Only one indirect template is kept, so that LockTemplate picks this one.
    m_hDialogTemplate = nullptr;
    m_pParentWnd = pParentWnd;
    m_lpDialogInit = lpDialogInit;
    return TRUE;
}

BOOL CDialog::InitModalIndirect(HGLOBAL hDialogTemplate, CWnd* pParentWnd) {
    if (!hDialogTemplate) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    m_hDialogTemplate = hDialogTemplate;
    m_lpDialogTemplate = nullptr;
    m_pParentWnd = pParentWnd;
    // m_lpDialogInit is left untouched here, so it keeps any earlier value.
    return TRUE;
}

HWND CDialog::PreModal() {
    HWND owner = m_pParentWnd->GetSafeHwnd();
    // With no parent, the main window becomes the owner, unless this dialog is itself the main
    // window.
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        if (main != this) owner = main->GetSafeHwnd();
    }
    while (owner && (::GetWindowLongW(owner, GWL_STYLE) & WS_CHILD)) owner = ::GetParent(owner);
    m_hWndTop = owner;
    return owner;
}

void CDialog::PostModal() { m_hWndTop = nullptr; }

INT_PTR CDialog::DoModal() {
    HGLOBAL resource = nullptr;
    LPCDLGTEMPLATE lpTemplate = LockTemplate(&resource);
    // Returns before anything is disabled, so a missing template leaves the owner untouched.
    if (!lpTemplate) return -1;

    HWND parent = PreModal();
    BOOL enableParent = FALSE;
    // Only an enabled owner is disabled, and enableParent records this, so an owner that was
    // disabled beforehand stays disabled afterwards.
    if (parent && ::IsWindowEnabled(parent)) {
        ::EnableWindow(parent, FALSE);
        enableParent = TRUE;
    }

    m_nModalResult = -1;
    // Set before creation so that an EndDialog from OnInitDialog clears it and the check below
    // skips the loop, leaving the EndDialog result.
    m_nFlags |= WF_CONTINUEMODAL;
    BOOL created = FALSE;
    try {
        created = CreateDlgIndirect(lpTemplate, FromHandle(parent), AfxGetInstanceHandle());
        if (created && (m_nFlags & WF_CONTINUEMODAL)) {
            DWORD flags = MLF_SHOWONIDLE;
            if (GetStyle() & DS_NOIDLEMSG) flags |= MLF_NOIDLEMSG;
            RunModalLoop(flags);
        }
        // Hidden without activating, moving or reordering while the owner is still disabled.
        if (m_hWnd)
            ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                           SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    } catch (CException* e) {
        // After a report, the dialog ends with -1 and still goes on to enable the owner and
        // destroy the window.
        e->ReportError(MB_ICONEXCLAMATION);
        e->Delete();
        m_nModalResult = -1;
    }
    m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);

    // The owner is enabled before DestroyWindow so that activation can return to it; if the dialog
    // is still active, activation is handed over explicitly.
    if (enableParent) ::EnableWindow(parent, TRUE);
    if (parent && m_hWnd && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(parent);
    DestroyWindow();
    PostModal();
    // The HGLOBAL template stays locked until the window is gone.
    if (resource) ::GlobalUnlock(resource);
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
    // Inside the modal loop, this ends the loop with the result; ::EndDialog also covers the
    // modeless case.
    if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL)) EndModalLoop(nResult);
    if (m_hWnd) ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    if (m_bFullScreen && m_hWnd) {
        SHINITDLGINFO info = {};
        info.dwMask = SHIDIM_FLAGS;
        info.hDlg = m_hWnd;
        info.dwFlags = SHIDIF_SIZEDLGFULLSCREEN | (m_bPocketPC ? SHIDIF_DONEBUTTON : 0);
        SHInitDialog(&info);
    }
    return TRUE;
}

void CDialog::OnOK() {
    // A failed validation keeps the dialog open.
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    CDataExchange exchange(this, bSaveAndValidate);
    try {
        DoDataExchange(&exchange);
    } catch (CUserException* e) {
        e->Delete();
        return FALSE;
    } catch (CException* e) {
        e->ReportError(MB_ICONEXCLAMATION);
        e->Delete();
        return FALSE;
    }
    return TRUE;
}

BOOL CDialog::PreTranslateMessage(MSG* pMsg) {
    if (!m_hWnd || pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST) return FALSE;
    // Only keyboard messages for this dialog or its descendants reach IsDialogMessage, so the keys
    // of other windows are not taken for navigation.
    if (pMsg->hwnd != m_hWnd && !::IsChild(m_hWnd, pMsg->hwnd)) return FALSE;
    return ::IsDialogMessageW(m_hWnd, pMsg);
}

void CDialog::OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) {
    CWnd::OnActivate(nState, pWndOther, bMinimized);
}

void CDialog::OnSettingChange(UINT uFlags, LPCTSTR lpszSection) { CWnd::OnSettingChange(uFlags, lpszSection); }
