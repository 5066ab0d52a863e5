// The class library's windows over the platform's user32: handle maps,
// subclassing, the window procedure and its exception boundary, message maps,
// the modal loop, dialogs, event-sink maps, the wait cursor, the application.
#include "afxwin.h"

#include <aygshell.h>
#include <shellapi.h>

#include <cstring>
#include <new>
#include <unordered_map>

// ---------------------------------------------------------------------------
// Runtime classes and special windows.
IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)
IMPLEMENT_DYNAMIC(CDialog, CWnd)
IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

namespace {

// The permanent map (one wrapper per window, for the process) and the
// temporary wrappers of FromHandle (kept until the process ends: a caller may
// hold one for as long as it likes, and a handle has at most one).
struct HandleMaps {
    // One lock guards all three maps: lookups that never insert take it shared, and all others
    // take it exclusive.
    SRWLOCK lock = SRWLOCK_INIT;
    std::unordered_map<HWND, CWnd*> permanent;
    // Entries here are never erased, so a temporary wrapper stays valid for as long as the process
    // runs.
    std::unordered_map<HWND, CWnd*> temporary;
    std::unordered_map<HDC, CDC*> temporaryDCs;
};

HandleMaps& Maps() {
    // A function-local static is initialized once, even if several threads make the first call
    // together; the map object is never deleted.
    static HandleMaps* maps = new HandleMaps();  // outlives every static wrapper
    return *maps;
}

// Releases the lock on every exit path, including a bad_alloc thrown by a map insertion.
class SharedLock {
public:
    explicit SharedLock(SRWLOCK& lock) : m_lock(lock) { ::AcquireSRWLockShared(&m_lock); }
    ~SharedLock() { ::ReleaseSRWLockShared(&m_lock); }
private:
    SRWLOCK& m_lock;
};

class ExclusiveLock {
public:
    explicit ExclusiveLock(SRWLOCK& lock) : m_lock(lock) { ::AcquireSRWLockExclusive(&m_lock); }
    ~ExclusiveLock() { ::ReleaseSRWLockExclusive(&m_lock); }
private:
    SRWLOCK& m_lock;
};

// Per thread: the message being handled (Default), and the window creation in
// progress (the wrapper that takes the next window created on the thread).
thread_local MSG t_currentMsg{};
// Set by HookWindowCreate, and cleared either by the creation hook when it claims a window or by
// UnhookWindowCreate.
thread_local CWnd* t_pWndInit = nullptr;
// The hook is installed once per thread; the depth counts nested HookWindowCreate calls, and the
// hook is removed when the depth returns to 0.
thread_local HHOOK t_hHookCbt = nullptr;
thread_local int t_hookDepth = 0;

// These pseudo handles mark a z-order position for SetWindowPos; they are not real windows, so
// they are never mapped or destroyed.
bool IsSpecialInsertAfter(HWND h) {
    return h == HWND_TOP || h == HWND_BOTTOM || h == HWND_TOPMOST || h == HWND_NOTOPMOST;
}

// Reports an exception that reached a window procedure and answers the
// message's failure result.
LRESULT ProcessWndProcException(CException* e, HWND hWnd, UINT message) {
    LRESULT result = 0;
    // -1 from WM_CREATE makes window creation fail.
    if (message == WM_CREATE) result = -1;
    // Validating the whole window clears the update region; otherwise WM_PAINT would be sent again
    // and again.
    if (message == WM_PAINT) ::ValidateRect(hWnd, nullptr);
    // A CUserException is not reported, matching UpdateData, which also deletes it without a
    // message.
    if (!e->IsKindOf(RUNTIME_CLASS(CUserException))) e->ReportError(MB_ICONEXCLAMATION);
    return result;
}

void ReportUnexpected() {
    AfxMessageBox(L"An unexpected error occurred.", MB_ICONEXCLAMATION);
}

// Runs `f` with the exception boundary of a window procedure.
template <class F>
LRESULT GuardedWndCall(HWND hWnd, UINT message, F&& f) {
    // No exception is allowed to leave a window procedure: class-library exceptions are reported
    // and deleted, bad_alloc is reported through a CMemoryException on the stack, and anything
    // else gets the generic message.
    try {
        return f();
    } catch (CException* e) {
        LRESULT result = ProcessWndProcException(e, hWnd, message);
        e->Delete();
        return result;
    } catch (const std::bad_alloc&) {
        CMemoryException e;
        return ProcessWndProcException(&e, hWnd, message);
    } catch (...) {
        ReportUnexpected();
        // An unknown exception still fails WM_CREATE, as ProcessWndProcException does.
        return message == WM_CREATE ? -1 : 0;
    }
}

// The window creation hook: hands the first window created on the thread to
// the waiting wrapper before the window's first message.
LRESULT CALLBACK CbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
    HHOOK hook = t_hHookCbt;
    // HCBT_CREATEWND arrives before the new window's first message, so subclassing here lets
    // AfxWndProc see WM_NCCREATE and WM_CREATE.
    if (code == HCBT_CREATEWND && t_pWndInit) {
        CWnd* wnd = t_pWndInit;
        // Cleared before Attach, so only the first window created after HookWindowCreate goes to
        // the waiting wrapper; windows made during its messages pass through.
        t_pWndInit = nullptr;
        HWND hWnd = reinterpret_cast<HWND>(wParam);
        // If Attach fails, for example because the handle is already mapped, the window keeps its
        // own procedure.
        if (wnd->Attach(hWnd)) {
            // m_pfnSuper receives the class procedure, which DefWindowProc then forwards unhandled
            // messages to.
            wnd->m_pfnSuper = reinterpret_cast<WNDPROC>(
                ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc)));
        }
    }
    return ::CallNextHookEx(hook, code, wParam, lParam);
}

// Nesting depth of Begin and End wait-cursor calls made through the default handler.
LONG g_waitCursorCount = 0;
HCURSOR g_restoreCursor = nullptr;
BOOL g_controlContainerEnabled = FALSE;
CWinApp* g_app = nullptr;

// nCode is +1 to begin, -1 to end and 0 to re-apply. The first begin saves the current cursor.
// Begin, Begin, End leaves the count at 1 and the wait cursor shown; the next End reaches 0 and
// restores the saved cursor. An extra End is clamped to 0, and the arrow is used if nothing was
// saved.
void DefaultDoWaitCursor(int nCode) {
    HCURSOR wait = ::LoadCursorW(nullptr, IDC_WAIT);
    if (nCode > 0 && g_waitCursorCount == 0) g_restoreCursor = ::GetCursor();
    g_waitCursorCount += nCode;
    if (g_waitCursorCount > 0) {
        ::SetCursor(wait);
    } else {
        g_waitCursorCount = 0;
        ::SetCursor(g_restoreCursor ? g_restoreCursor : ::LoadCursorW(nullptr, IDC_ARROW));
    }
}

}  // namespace

// Static wrappers for the special insert-after handles; FromHandle returns them and the destructor
// leaves their handles alone.
const CWnd CWnd::wndTop(CWnd::SpecialTag{}, HWND_TOP);
const CWnd CWnd::wndBottom(CWnd::SpecialTag{}, HWND_BOTTOM);
const CWnd CWnd::wndTopMost(CWnd::SpecialTag{}, HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(CWnd::SpecialTag{}, HWND_NOTOPMOST);

// ---------------------------------------------------------------------------
// Device contexts.
CDC::~CDC() {
    // Only a DC this object owns is deleted; CPaintDC and CClientDC clear m_hDC in their own
    // destructors, which run first, so this does nothing for them.
    if (m_hDC && !m_bTemporary) ::DeleteDC(m_hDC);
}

// Each HDC gets one wrapper that is never removed, so the same handle always returns the same
// object; the lock is exclusive because the lookup may insert.
CDC* CDC::FromHandle(HDC hdc) {
    if (!hdc) return nullptr;
    HandleMaps& maps = Maps();
    ExclusiveLock lock(maps.lock);
    auto it = maps.temporaryDCs.find(hdc);
    if (it != maps.temporaryDCs.end()) return it->second;
    CDC* dc = new CTempDC(hdc);
    maps.temporaryDCs.emplace(hdc, dc);
    return dc;
}

BOOL CDC::Attach(HDC hdc) noexcept {
    // Refuses a null handle and refuses to replace a handle already held.
    if (!hdc || m_hDC) return FALSE;
    m_hDC = hdc;
    return TRUE;
}

HDC CDC::Detach() noexcept {
    HDC hdc = m_hDC;
    m_hDC = nullptr;
    return hdc;
}

BOOL CDC::CreateCompatibleDC(CDC* pDC) {
    if (m_hDC) return FALSE;
    // A null pDC passes a null HDC, which asks for a DC compatible with the screen.
    m_hDC = ::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr);
    // Marking the DC as owned makes DeleteDC and the destructor delete it.
    m_bTemporary = false;
    return m_hDC != nullptr;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC || m_bTemporary) return FALSE;
    // Detach clears m_hDC before the delete, so the destructor cannot delete the handle a second
    // time.
    return ::DeleteDC(Detach());
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, width, height, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, rop);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc, int srcWidth,
                     int srcHeight, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, width, height, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, srcWidth,
                        srcHeight, rop);
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
    // ExtTextOut with ETO_OPAQUE and no text only fills the rectangle with the background color,
    // which is then put back.
    COLORREF old = ::SetBkColor(m_hDC, color);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) {
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    // Cleared so the CDC destructor does not DeleteDC a paint DC.
    m_hDC = nullptr;
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) {
    m_hDC = ::GetDC(m_hWnd);
}

CClientDC::~CClientDC() {
    // A DC obtained from GetDC is given back with ReleaseDC and cleared, so the CDC destructor
    // does not delete it.
    if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
}

// ---------------------------------------------------------------------------
// CCmdTarget.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    // The entry with a null handler ends the entry loops, and the null base-map pointer ends the
    // chain walk.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_EVENTSINKMAP* CCmdTarget::GetThisEventSinkMap() {
    static const AFX_EVENTSINKMAP_ENTRY entries[] = {{0, 0, nullptr, VT_EMPTY, nullptr, nullptr}};
    static const AFX_EVENTSINKMAP map = {nullptr, &entries[0]};
    return &map;
}

const AFX_EVENTSINKMAP* CCmdTarget::GetEventSinkMap() const { return GetThisEventSinkMap(); }

namespace {
// A nonzero wCode makes scode 0, since EXCEPINFO carries only one of the two; the description
// becomes a new BSTR for the receiver, and a null info is ignored.
void FillExcepInfo(EXCEPINFO* info, SCODE scode, const wchar_t* description, WORD code) {
    if (!info) return;
    std::memset(info, 0, sizeof(*info));
    info->wCode = code;
    info->scode = code ? 0 : scode;
    if (description && *description) info->bstrDescription = ::SysAllocString(description);
}
}  // namespace

// Walks the sink maps from this class toward its bases and calls each entry that matches both
// control id and dispid. An exception ends the search with DISP_E_EXCEPTION, a failed call.hr ends
// it with that code, and a handled call ends it with S_OK; an unhandled call goes on to later
// entries and base maps. FALSE means no entry took the event.
BOOL CCmdTarget::OnEvent(UINT idCtrl, AFX_EVENT* pEvent, AFX_CMDHANDLERINFO*) {
    if (!pEvent || pEvent->m_eventKind != AFX_EVENT::event) return FALSE;
    // Stands in for a null argument block, so a handler can always read cArgs.
    DISPPARAMS empty = {nullptr, nullptr, 0, 0};
    for (const AFX_EVENTSINKMAP* map = GetEventSinkMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_EVENTSINKMAP_ENTRY* entry = map->lpEntries; entry && entry->pfn; ++entry) {
            if (entry->nCtrlID != idCtrl || entry->dispid != pEvent->m_dispid) continue;
            // A null parameter string means the handler takes no arguments.
            AFX_EVENT_CALL call = {this, pEvent->m_pDispParams ? pEvent->m_pDispParams : &empty,
                                   entry->lpszParams ? entry->lpszParams : "", pEvent->m_puArgError, S_OK};
            BOOL handled = FALSE;
            try {
                handled = entry->pfn(call);
            } catch (COleDispatchException* e) {
                // A zero error code becomes E_FAIL, so the exception is never reported as success.
                FillExcepInfo(pEvent->m_pExcepInfo, e->m_scError ? e->m_scError : E_FAIL, e->m_strDescription,
                              e->m_wCode);
                e->Delete();
                pEvent->m_hResult = DISP_E_EXCEPTION;
                return TRUE;
            } catch (CException* e) {
                wchar_t text[512];
                FillExcepInfo(pEvent->m_pExcepInfo, COleException::Process(e),
                              e->GetErrorMessage(text, 512) ? text : nullptr, 0);
                e->Delete();
                pEvent->m_hResult = DISP_E_EXCEPTION;
                return TRUE;
            } catch (const std::bad_alloc&) {
                FillExcepInfo(pEvent->m_pExcepInfo, E_OUTOFMEMORY, nullptr, 0);
                pEvent->m_hResult = DISP_E_EXCEPTION;
                return TRUE;
            } catch (...) {
                FillExcepInfo(pEvent->m_pExcepInfo, E_UNEXPECTED, nullptr, 0);
                pEvent->m_hResult = DISP_E_EXCEPTION;
                return TRUE;
            }
            // A failure the handler recorded takes precedence over its return value.
            if (FAILED(call.hr)) {
                pEvent->m_hResult = call.hr;
                return TRUE;
            }
            if (handled) {
                pEvent->m_hResult = S_OK;
                return TRUE;
            }
        }
    }
    return FALSE;
}

HRESULT CCmdTarget::FireSinkMapEvent(UINT idCtrl, DISPID dispid, DISPPARAMS* params, EXCEPINFO* excepInfo,
                                     UINT* argError) {
    AFX_EVENT event(AFX_EVENT::event, dispid, params, excepInfo, argError);
    // S_FALSE tells the caller that no sink-map entry took the event.
    return OnEvent(idCtrl, &event, nullptr) ? event.m_hResult : S_FALSE;
}

namespace afx_detail {

BOOL CheckEventArgCount(AFX_EVENT_CALL& call, UINT count) {
    // The parameter string has one byte per argument, so a two-byte string needs cArgs of 2 and a
    // non-null rgvarg.
    if (std::strlen(call.lpszParams) != count || call.pDispParams->cArgs != count ||
        (count && !call.pDispParams->rgvarg)) {
        call.hr = DISP_E_BADPARAMCOUNT;
        return FALSE;
    }
    return TRUE;
}

BOOL PrepareEventArg(AFX_EVENT_CALL& call, UINT index, VARIANT& holder) {
    DISPPARAMS* params = call.pDispParams;
    // DISPPARAMS keeps arguments in reverse order: with cArgs 3, parameter 0 is rgvarg[2].
    const UINT position = params->cArgs - 1 - index;  // last parameter first
    VARIANTARG& arg = params->rgvarg[position];
    const BYTE kind = static_cast<BYTE>(call.lpszParams[index]);
    auto mismatch = [&]() {
        call.hr = DISP_E_TYPEMISMATCH;
        // The reported error position indexes rgvarg, not the parameter list.
        if (call.puArgError) *call.puArgError = position;
        return FALSE;
    };
    // By-reference parameters get a pointer to the caller's storage, so the handler writes
    // straight back into the argument.
    if (kind & AFX_VTS_BYREF) {
        const VARTYPE want = static_cast<VARTYPE>(kind & ~AFX_VTS_BYREF);
        void* ref = nullptr;
        if (want == VT_VARIANT)
            ref = V_VT(&arg) == (VT_VARIANT | VT_BYREF) ? static_cast<void*>(V_VARIANTREF(&arg)) : &arg;
        else if (V_VT(&arg) == (want | VT_BYREF))
            ref = V_BYREF(&arg);
        else
            return mismatch();
        V_VT(&holder) = static_cast<VARTYPE>(want | VT_BYREF);
        V_BYREF(&holder) = ref;
        return TRUE;
    }
    VARIANT value;
    ::VariantInit(&value);
    // VariantCopyInd follows a by-reference argument, so a by-value parameter also accepts a
    // reference to the wanted type.
    if (FAILED(::VariantCopyInd(&value, &arg))) return mismatch();
    // VARIANT parameters are copied as they are; every other type is coerced to the parameter's
    // type, and a failed coercion counts as a type mismatch.
    HRESULT hr = kind == VT_VARIANT ? ::VariantCopy(&holder, &value) : ::VariantChangeType(&holder, &value, 0, kind);
    ::VariantClear(&value);
    if (FAILED(hr)) return mismatch();
    return TRUE;
}

}  // namespace afx_detail

void CCmdTarget::BeginWaitCursor() { AfxDoWaitCursor(1); }
void CCmdTarget::EndWaitCursor() { AfxDoWaitCursor(-1); }
void CCmdTarget::RestoreWaitCursor() { AfxDoWaitCursor(0); }

int AfxGetWaitCursorCount() noexcept { return g_waitCursorCount; }

// The application's DoWaitCursor takes over when an application exists; without one the default
// handler is used.
void AfxDoWaitCursor(int nCode) {
    if (CWinApp* app = AfxGetApp()) {
        app->DoWaitCursor(nCode);
        return;
    }
    DefaultDoWaitCursor(nCode);
}

// With neither hook nor map returning an interface, InternalQueryInterface answers E_NOINTERFACE
// unless a derived class overrides them, as COleControlSite does.
LPUNKNOWN CCmdTarget::GetInterfaceHook(const void*) { return nullptr; }
LPUNKNOWN CCmdTarget::GetInterfaceFromMap(const void*) { return nullptr; }

DWORD CCmdTarget::InternalAddRef() { return static_cast<DWORD>(::InterlockedIncrement(&m_dwRef)); }

DWORD CCmdTarget::InternalRelease() {
    LONG count = ::InterlockedDecrement(&m_dwRef);
    // At zero, OnFinalRelease deletes the object by default, which is why the local count is
    // returned rather than m_dwRef.
    if (count == 0) OnFinalRelease();
    return static_cast<DWORD>(count);
}

DWORD CCmdTarget::InternalQueryInterface(const void* piid, LPVOID* ppvObj) {
    // The out pointer is cleared before the other checks, so every failure leaves it null.
    if (!ppvObj) return static_cast<DWORD>(E_POINTER);
    *ppvObj = nullptr;
    if (!piid) return static_cast<DWORD>(E_INVALIDARG);
    LPUNKNOWN unknown = GetInterfaceHook(piid);
    if (!unknown) unknown = GetInterfaceFromMap(piid);
    if (!unknown) return static_cast<DWORD>(E_NOINTERFACE);
    // The found interface is given its own reference before it is handed out.
    unknown->AddRef();
    *ppvObj = unknown;
    return S_OK;
}

void CCmdTarget::OnFinalRelease() { delete this; }

// ---------------------------------------------------------------------------
// CWnd: maps, attaching, subclassing.
CWnd::~CWnd() {
    // Temporary and special wrappers never destroy the window they refer to.
    if (m_bTemporary || IsSpecialInsertAfter(m_hWnd)) return;
    if (m_hWnd) {
        // The derived parts are gone: the window's last messages reach this
        // wrapper's own handlers only.
        DestroyWindow();
        // If the window still exists, for example because DestroyWindow failed, the map entry is
        // dropped so it does not point at a wrapper being destroyed.
        if (m_hWnd) Detach();
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (!hWnd) return nullptr;
    HandleMaps& maps = Maps();
    // Shared lock: this lookup never inserts, so readers on several threads can run together.
    SharedLock lock(maps.lock);
    auto it = maps.permanent.find(hWnd);
    return it == maps.permanent.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    if (!hWnd) return nullptr;
    if (IsSpecialInsertAfter(hWnd)) {
        // The static special wrappers are returned through const_cast and must not be changed.
        if (hWnd == HWND_TOP) return const_cast<CWnd*>(&wndTop);
        if (hWnd == HWND_BOTTOM) return const_cast<CWnd*>(&wndBottom);
        if (hWnd == HWND_TOPMOST) return const_cast<CWnd*>(&wndTopMost);
        return const_cast<CWnd*>(&wndNoTopMost);
    }
    HandleMaps& maps = Maps();
    ExclusiveLock lock(maps.lock);
    auto it = maps.permanent.find(hWnd);
    if (it != maps.permanent.end()) return it->second;
    auto temp = maps.temporary.find(hWnd);
    if (temp != maps.temporary.end()) return temp->second;
    // An unknown handle gets a new temporary wrapper, which the temporary map keeps for the life
    // of the process.
    CWnd* wnd = new CWnd();
    wnd->m_hWnd = hWnd;
    wnd->m_bTemporary = true;
    maps.temporary.emplace(hWnd, wnd);
    return wnd;
}

BOOL CWnd::Attach(HWND hWnd) {
    if (!hWnd || m_hWnd || m_bTemporary) return FALSE;
    HandleMaps& maps = Maps();
    ExclusiveLock lock(maps.lock);
    // emplace does not overwrite, so a handle already owned by another wrapper makes Attach fail;
    // m_hWnd is set only after the map entry exists.
    if (!maps.permanent.emplace(hWnd, this).second) return FALSE;
    m_hWnd = hWnd;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (!hWnd || m_bTemporary) return nullptr;
    HandleMaps& maps = Maps();
    ExclusiveLock lock(maps.lock);
    auto it = maps.permanent.find(hWnd);
    // The entry is erased only when it belongs to this wrapper; a temporary wrapper returns null
    // and keeps its handle.
    if (it != maps.permanent.end() && it->second == this) maps.permanent.erase(it);
    m_hWnd = nullptr;
    return hWnd;
}

void CWnd::PreSubclassWindow() {}

BOOL CWnd::SubclassWindow(HWND hWnd) {
    if (!::IsWindow(hWnd)) return FALSE;
    // Attaching comes before the procedure swap, so the first message through AfxWndProc already
    // finds this wrapper.
    if (!Attach(hWnd)) return FALSE;
    PreSubclassWindow();
    WNDPROC old = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc)));
    // SetWindowLongPtr returns 0 on failure, and the attach is then undone.
    if (!old) {
        Detach();
        return FALSE;
    }
    m_pfnSuper = old;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd* pParent) {
    HWND item = ::GetDlgItem(pParent->GetSafeHwnd(), static_cast<int>(nID));
    return item ? SubclassWindow(item) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    if (!m_hWnd) return nullptr;
    // The previous procedure goes back before Detach, so no later message reaches AfxWndProc for
    // this wrapper.
    if (m_pfnSuper) ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

// ---------------------------------------------------------------------------
// CWnd: creation and destruction.
void CWnd::HookWindowCreate() {
    if (!t_hHookCbt)
        t_hHookCbt = ::SetWindowsHookExW(WH_CBT, CbtFilterHook, nullptr, ::GetCurrentThreadId());
    ++t_hookDepth;
    // The hook hands the next window created on this thread to this wrapper.
    t_pWndInit = this;
}

BOOL CWnd::UnhookWindowCreate() {
    if (t_hookDepth > 0 && --t_hookDepth == 0 && t_hHookCbt) {
        ::UnhookWindowsHookEx(t_hHookCbt);
        t_hHookCbt = nullptr;
    }
    if (t_pWndInit) {
        t_pWndInit = nullptr;
        // A wrapper still pending means the hook never claimed a window, for example because
        // creation failed before HCBT_CREATEWND.
        return FALSE;  // no window was created
    }
    return TRUE;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x, int y,
                    int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu, LPVOID lpParam) {
    if (m_hWnd || m_bTemporary) return FALSE;
    CREATESTRUCTW cs = {};
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    cs.style = dwStyle;
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = lpParam;
    // PreCreateWindow may edit cs, so the window is created from cs, not from the arguments.
    if (!PreCreateWindow(cs)) return FALSE;
    HookWindowCreate();
    HWND hWnd = ::CreateWindowExW(cs.dwExStyle, cs.lpszClass, cs.lpszName, cs.style, cs.x, cs.y, cs.cx, cs.cy,
                                  cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    // The error is saved before UnhookWindowCreate and restored afterwards, so the caller sees the
    // error from window creation.
    DWORD error = ::GetLastError();
    UnhookWindowCreate();
    // A window the hook did not claim is subclassed afterwards; its creation messages have then
    // already bypassed this wrapper.
    if (hWnd && !m_hWnd && ::IsWindow(hWnd)) SubclassWindow(hWnd);  // the hook did not see it
    ::SetLastError(error);
    // Success requires that this wrapper holds the new handle; a WM_CREATE that returned -1 gives
    // a null hWnd and FALSE.
    return hWnd != nullptr && m_hWnd == hWnd;
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                    const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam) {
    // The rectangle becomes position and size: {10, 20, 110, 70} gives x 10, y 20, width 100,
    // height 50; nID goes in the menu slot as the child id.
    return CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, pParentWnd->GetSafeHwnd(),
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)), lpParam);
}

BOOL CWnd::Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, void*) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect, pParentWnd, nID, nullptr);
}

BOOL CWnd::DestroyWindow() {
    HWND hWnd = m_hWnd;
    if (!hWnd || IsSpecialInsertAfter(hWnd)) return FALSE;
    BOOL ok = ::DestroyWindow(hWnd);
    // A temporary wrapper is in no map, so there is nothing to detach.
    if (m_bTemporary) return ok;  // a temporary wrapper keeps its (now stale) handle
    // A window attached without subclassing never sees its WM_NCDESTROY here.
    if (m_hWnd == hWnd && !::IsWindow(hWnd)) Detach();
    return ok;
}

void CWnd::PostNcDestroy() {}

// ---------------------------------------------------------------------------
// CWnd: the window procedure.
namespace {

// What the class library does after a wrapped window's last message: the
// main window is forgotten, a modal loop that still runs ends with IDABORT,
// the former procedure is put back and the wrapper lets the window go.
void FinishNcDestroy(CWnd* wnd, HWND hWnd) {
    if (CWinApp* app = AfxGetApp())
        if (app->m_pMainWnd == wnd) app->m_pMainWnd = nullptr;
    if (wnd->m_nFlags & WF_CONTINUEMODAL) {
        if (wnd->m_nModalResult == -1) wnd->m_nModalResult = IDABORT;
        wnd->m_nFlags &= ~WF_CONTINUEMODAL;
    }
    // The former procedure is put back only while AfxWndProc is still installed, so a procedure
    // installed later on top is kept.
    if (wnd->m_pfnSuper &&
        ::GetWindowLongPtrW(hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&CWnd::AfxWndProc))
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(wnd->m_pfnSuper));
    wnd->m_pfnSuper = nullptr;
    wnd->Detach();
    // PostNcDestroy runs last because it may delete the wrapper.
    wnd->PostNcDestroy();
}

}  // namespace

LRESULT CALLBACK CWnd::AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = FromHandlePermanent(hWnd);
    // A window with no permanent wrapper, such as one already detached, gets default handling.
    if (!wnd) return ::DefWindowProcW(hWnd, message, wParam, lParam);
    // The previous message is saved and restored at the end, so a message sent from inside a
    // handler does not change what Default sees in the outer handler.
    const MSG saved = t_currentMsg;
    t_currentMsg.hwnd = hWnd;
    t_currentMsg.message = message;
    t_currentMsg.wParam = wParam;
    t_currentMsg.lParam = lParam;
    LRESULT result = GuardedWndCall(hWnd, message, [&]() { return wnd->WindowProc(message, wParam, lParam); });
    if (message == WM_DESTROY || message == WM_NCDESTROY) {
        // The handlers may have deleted the wrapper: look it up again.
        CWnd* still = FromHandlePermanent(hWnd);
        if (still) {
            // The Done-button flag is cleared when the window goes away.
            if (message == WM_DESTROY) still->m_bDoneButton = FALSE;
            if (message == WM_NCDESTROY) FinishNcDestroy(still, hWnd);
        }
    }
    t_currentMsg = saved;
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // Messages no handler takes go to the former procedure, through DefWindowProc.
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    LRESULT result = 0;
    // WM_COMMAND goes to OnCommand only, which matches on id and notification code.
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        if (pResult) *pResult = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        // A WM_NOTIFY without its header pointer is left unhandled.
        if (!lParam || !OnNotify(wParam, lParam, &result)) return FALSE;
        if (pResult) *pResult = result;
        return TRUE;
    }
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry && entry->pfn; ++entry) {
            if (entry->pRegisteredMessage) {
                // A registered-message entry matches by the id stored at its pointer; an id of 0
                // (not yet registered) never matches.
                const UINT registered = *entry->pRegisteredMessage;
                if (registered == 0 || registered != message) continue;
            } else if (entry->nMessage != message || message == WM_COMMAND) {
                continue;
            }
            // A handler that returns FALSE passes the message on to later entries and base maps.
            if (entry->pfn(this, wParam, lParam, &result)) {
                if (pResult) *pResult = result;
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    // lParam is the control handle; menus have lParam 0, and accelerators have HIWORD 1 with
    // lParam 0, which the next line turns into code 0.
    const UINT id = LOWORD(wParam);
    // Menus and accelerators count as plain commands.
    const UINT code = lParam ? HIWORD(wParam) : 0;
    LRESULT result = 0;
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry && entry->pfn; ++entry) {
            if (entry->nMessage != WM_COMMAND || entry->pRegisteredMessage) continue;
            // The id range is inclusive: an entry for ids 100 to 105 with code 0 takes menu
            // command 103.
            if (id < entry->nID || id > entry->nLastID || code != entry->nCode) continue;
            if (entry->pfn(this, wParam, lParam, &result)) return TRUE;
        }
    }
    return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT*) { return FALSE; }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A subclassed window forwards to the procedure it had before.
    if (m_pfnSuper) return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() {
    // The raw message current on this thread is used, so this is meaningful only inside a handler
    // called from AfxWndProc.
    const MSG& msg = t_currentMsg;
    return DefWindowProc(msg.message, msg.wParam, msg.lParam);
}

const MSG* CWnd::GetCurrentMessage() { return &t_currentMsg; }

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// ---------------------------------------------------------------------------
// CWnd: the modal loop.
namespace {
// Gives the message to PreTranslateMessage of the wrappers from its window up
// to `top`; TRUE when one of them took it.
BOOL PreTranslateUpTo(HWND top, MSG* msg) {
    // The walk stops after top; if top is not an ancestor, it runs to the root, and windows
    // without a permanent wrapper are skipped.
    for (HWND hWnd = msg->hwnd; hWnd; hWnd = ::GetParent(hWnd)) {
        CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
        if (wnd && wnd->PreTranslateMessage(msg)) return TRUE;
        if (hWnd == top) return FALSE;
    }
    return FALSE;
}
}  // namespace

BOOL CWnd::ContinueModal() { return (m_nFlags & WF_CONTINUEMODAL) != 0; }

void CWnd::EndModalLoop(int nResult) {
    m_nModalResult = nResult;
    if (m_nFlags & WF_CONTINUEMODAL) {
        m_nFlags &= ~WF_CONTINUEMODAL;
        // WM_NULL wakes RunModalLoop from its idle wait so it sees the cleared flag.
        if (m_hWnd) ::PostMessageW(m_hWnd, WM_NULL, 0, 0);
    }
}

int CWnd::RunModalLoop(DWORD dwFlags) {
    // The idle show is done only when asked for and only for a hidden window.
    BOOL showOnIdle = (dwFlags & MLF_SHOWONIDLE) && !(GetStyle() & WS_VISIBLE);
    const HWND hWnd = m_hWnd;
    m_nFlags |= WF_MODALLOOP | WF_CONTINUEMODAL;
    MSG msg;
    while (ContinueModal()) {
        // Idle: show the window the first time the queue is empty, then wait.
        while (ContinueModal() && !::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (showOnIdle) {
                showOnIdle = FALSE;
                if (::IsWindow(hWnd)) {
                    ::ShowWindow(hWnd, SW_SHOWNORMAL);
                    ::UpdateWindow(hWnd);
                }
                // After showing, the queue is tested again before any wait, since showing can
                // queue paint and activation messages.
                continue;
            }
            ::MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
        if (!ContinueModal()) break;
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT: handed on to the loop outside.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
            return -1;
        }
        // A GetMessage error ends the loop with the current result.
        if (got == -1) break;
        BOOL taken = FALSE;
        try {
            taken = PreTranslateUpTo(hWnd, &msg);
        } catch (CException* e) {
            e->ReportError(MB_ICONEXCLAMATION);
            e->Delete();
        } catch (...) {
            ReportUnexpected();
        }
        // A message whose pretranslation threw is still dispatched, since taken stays FALSE.
        if (!taken) {
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
    m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);
    return m_nModalResult;
}

// ---------------------------------------------------------------------------
// CWnd: control container hooks, Done button, state.
BOOL CWnd::OnAmbientProperty(COleControlSite*, DISPID, VARIANT*) { return FALSE; }

BOOL CWnd::CreateControlSite(COleControlContainer*, COleControlSite** ppSite, UINT, REFCLSID) {
    // No site is created: the out pointer is cleared and FALSE returned.
    if (ppSite) *ppSite = nullptr;
    return FALSE;
}

LPUNKNOWN CWnd::GetControlUnknown() {
    // The object pointer is returned without adding a reference.
    return m_pCtrlSite ? reinterpret_cast<LPUNKNOWN>(m_pCtrlSite->m_pObject) : nullptr;
}

void CWnd::ApplyDoneButton(BOOL bEnable, BOOL bPocketPC) {
    // The flag is set only when enabled on a Pocket PC; elsewhere the shell is not called.
    m_bDoneButton = bEnable && bPocketPC;
    if (bPocketPC && m_hWnd) SHDoneButton(m_hWnd, bEnable ? SHDB_SHOW : SHDB_HIDE);
}

DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLongW(m_hWnd, GWL_EXSTYLE)); }

namespace {
BOOL ModifyLong(HWND hWnd, int index, DWORD remove, DWORD add, UINT flags) {
    if (!hWnd) return FALSE;
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(hWnd, index));
    // For example, style 0x0C with remove 0x04 and add 0x01 gives 0x09.
    const DWORD changed = (style & ~remove) | add;
    // No change means no write and no SetWindowPos.
    if (style == changed) return FALSE;
    ::SetWindowLongW(hWnd, index, static_cast<LONG>(changed));
    if (flags)
        ::SetWindowPos(hWnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | flags);
    return TRUE;
}
}  // namespace

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    return ModifyLong(m_hWnd, GWL_STYLE, dwRemove, dwAdd, nFlags);
}

BOOL CWnd::ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags) {
    return ModifyLong(m_hWnd, GWL_EXSTYLE, dwRemove, dwAdd, nFlags);
}

// The wrapper may be temporary; a missing window gives null.
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetOwner() const { return FromHandle(::GetWindow(m_hWnd, GW_OWNER)); }
CWnd* CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }

CWnd* CWnd::GetTopLevelParent() const {
    HWND hWnd = m_hWnd;
    while (hWnd && (::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD)) hWnd = ::GetParent(hWnd);
    return FromHandle(hWnd);
}

BOOL CWnd::ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }

BOOL CWnd::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    return ::SetWindowPos(m_hWnd, pWndInsertAfter->GetSafeHwnd(), x, y, cx, cy, nFlags);
}

void CWnd::MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint) {
    ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, bRepaint);
}

void CWnd::MoveWindow(LPCRECT lpRect, BOOL bRepaint) {
    MoveWindow(lpRect->left, lpRect->top, lpRect->right - lpRect->left, lpRect->bottom - lpRect->top, bRepaint);
}

void CWnd::GetClientRect(LPRECT lpRect) const { ::GetClientRect(m_hWnd, lpRect); }
void CWnd::GetWindowRect(LPRECT lpRect) const { ::GetWindowRect(m_hWnd, lpRect); }
void CWnd::ScreenToClient(LPPOINT lpPoint) const { ::ScreenToClient(m_hWnd, lpPoint); }
// With a count of 2, the RECT is mapped as its two corner points.
void CWnd::ScreenToClient(LPRECT lpRect) const { ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<LPPOINT>(lpRect), 2); }
void CWnd::ClientToScreen(LPPOINT lpPoint) const { ::ClientToScreen(m_hWnd, lpPoint); }
void CWnd::ClientToScreen(LPRECT lpRect) const { ::MapWindowPoints(m_hWnd, nullptr, reinterpret_cast<LPPOINT>(lpRect), 2); }

void CWnd::CenterWindow(CWnd* pAlternateOwner) {
    const DWORD style = GetStyle();
    // An alternate owner wins; otherwise a child centers on its parent and a top-level window on
    // its owner.
    HWND center = pAlternateOwner->GetSafeHwnd();
    if (!center) center = (style & WS_CHILD) ? ::GetParent(m_hWnd) : ::GetWindow(m_hWnd, GW_OWNER);
    CRect window;
    GetWindowRect(&window);
    CRect area;
    CRect centerRect;
    // A child is placed in its parent's client coordinates and kept inside that client area.
    if (style & WS_CHILD) {
        HWND parent = ::GetParent(m_hWnd);
        ::GetClientRect(parent, &area);
        ::GetClientRect(center, &centerRect);
        ::MapWindowPoints(center, parent, reinterpret_cast<LPPOINT>(&centerRect), 2);
    } else {
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        // A top-level window centers over the center window only when it is visible and not
        // minimized; otherwise it centers in the work area.
        if (center && ::IsWindowVisible(center) && !::IsIconic(center))
            ::GetWindowRect(center, &centerRect);
        else
            centerRect = area;
    }
    int left = (centerRect.left + centerRect.right) / 2 - window.Width() / 2;
    int top = (centerRect.top + centerRect.bottom) / 2 - window.Height() / 2;
    // Clamped into the area: with area right 800, a 300-wide window and center span 500..900, left
    // starts at 550, overflows to 850 and is pulled back to 500.
    if (left + window.Width() > area.right) left = area.right - window.Width();
    if (left < area.left) left = area.left;
    if (top + window.Height() > area.bottom) top = area.bottom - window.Height();
    if (top < area.top) top = area.top;
    ::SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
void CWnd::SetWindowText(LPCTSTR lpszString) { ::SetWindowTextW(m_hWnd, lpszString); }

void CWnd::GetWindowText(CString& rString) const {
    // The length is an upper bound, so the buffer gets one extra slot for the terminator and is
    // cut to the count actually copied.
    const int length = ::GetWindowTextLengthW(m_hWnd);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(m_hWnd, &text[0], length + 1);
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    rString = text.c_str();
}

int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    // The previous icon of that size is returned.
    return reinterpret_cast<HICON>(
        ::SendMessageW(m_hWnd, WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
void CWnd::BringWindowToTop() { ::BringWindowToTop(m_hWnd); }
void CWnd::Invalidate(BOOL bErase) { ::InvalidateRect(m_hWnd, nullptr, bErase); }
void CWnd::InvalidateRect(LPCRECT lpRect, BOOL bErase) { ::InvalidateRect(m_hWnd, lpRect, bErase); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }

BOOL CWnd::RedrawWindow(LPCRECT lpRectUpdate, HRGN hrgnUpdate, UINT flags) {
    return ::RedrawWindow(m_hWnd, lpRectUpdate, hrgnUpdate, flags);
}

UINT_PTR CWnd::SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer) {
    return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
}

BOOL CWnd::KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }

int CWnd::MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption, UINT nType) {
    // A null caption falls back to the application name.
    return AfxShowMessageBox(m_hWnd, lpszText, lpszCaption ? lpszCaption : AfxGetAppName(), nType);
}

// Default handlers.
int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnNcDestroy() { Default(); }
void CWnd::OnSize(UINT, int, int) { Default(); }
void CWnd::OnMove(int, int) { Default(); }
void CWnd::OnActivate(UINT, CWnd*, BOOL) { Default(); }
void CWnd::OnSettingChange(UINT, LPCTSTR) { Default(); }
void CWnd::OnWindowPosChanged(WINDOWPOS*) { Default(); }
void CWnd::OnWindowPosChanging(WINDOWPOS*) { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnClose() { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnSetFocus(CWnd*) { Default(); }
void CWnd::OnKillFocus(CWnd*) { Default(); }
void CWnd::OnCaptureChanged(CWnd*) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnSysCommand(UINT, LPARAM) { Default(); }
LRESULT CWnd::OnNcHitTest(CPoint) { return Default(); }

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

// ---------------------------------------------------------------------------
// CDataExchange and CDialog.
void CDataExchange::Fail() { AfxThrowUserException(); }

CDialog::~CDialog() = default;

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

INT_PTR CALLBACK CDialog::AfxDlgProc(HWND hWnd, UINT message, WPARAM, LPARAM) {
    // Other messages return FALSE for the dialog manager; the window reaches AfxWndProc through
    // the subclass set by the creation hook.
    if (message != WM_INITDIALOG) return FALSE;
    CWnd* wnd = FromHandlePermanent(hWnd);
    // A window that is not a CDialog gets TRUE, letting the system set the focus.
    if (!wnd || !wnd->IsKindOf(RUNTIME_CLASS(CDialog))) return TRUE;
    CDialog* dialog = static_cast<CDialog*>(wnd);
    return static_cast<INT_PTR>(
        GuardedWndCall(hWnd, message, [dialog]() -> LRESULT { return dialog->OnInitDialog(); }));
}

// The order is name resource, then global handle, then plain pointer; InitModalIndirect clears
// only the last two, so a name set earlier still wins.
LPCDLGTEMPLATE CDialog::LockTemplate(HGLOBAL* hResource) {
    *hResource = nullptr;
    if (m_lpszTemplateName) {
        HINSTANCE module = AfxGetResourceHandle();
        HRSRC info = ::FindResourceW(module, m_lpszTemplateName, reinterpret_cast<LPCWSTR>(RT_DIALOG));
        if (!info) return nullptr;
        HGLOBAL loaded = ::LoadResource(module, info);
        // A loaded resource needs no unlock, so *hResource stays null.
        return loaded ? static_cast<LPCDLGTEMPLATE>(::LockResource(loaded)) : nullptr;
    }
    if (m_hDialogTemplate) {
        *hResource = m_hDialogTemplate;
        // The handle is returned so the caller can unlock it after creation.
        return static_cast<LPCDLGTEMPLATE>(::GlobalLock(m_hDialogTemplate));
    }
    return m_lpDialogTemplate;
}

BOOL CDialog::CreateDlgIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, HINSTANCE hInst) {
    if (!lpDialogTemplate || m_hWnd) return FALSE;
    HookWindowCreate();
    HWND hWnd = ::CreateDialogIndirectParamW(hInst, lpDialogTemplate, pParentWnd->GetSafeHwnd(), AfxDlgProc,
                                             reinterpret_cast<LPARAM>(m_lpDialogInit));
    DWORD error = ::GetLastError();
    UnhookWindowCreate();
    // A dialog destroyed during its initialization counts as a failure.
    if (hWnd && !::IsWindow(hWnd)) hWnd = nullptr;
    ::SetLastError(error);
    return hWnd != nullptr && m_hWnd == hWnd;
}

BOOL CDialog::Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd) {
    m_lpszTemplateName = lpszTemplateName;
    // An integer template id also becomes the help id if none is set: Create(MAKEINTRESOURCE(101))
    // sets m_nIDHelp to 101.
    if (IS_INTRESOURCE(lpszTemplateName) && !m_nIDHelp)
        m_nIDHelp = static_cast<UINT>(reinterpret_cast<UINT_PTR>(lpszTemplateName));
    HGLOBAL resource = nullptr;
    LPCDLGTEMPLATE lpTemplate = LockTemplate(&resource);
    if (!lpTemplate) return FALSE;
    m_pParentWnd = pParentWnd;
    BOOL ok = CreateDlgIndirect(lpTemplate, pParentWnd, AfxGetInstanceHandle());
    // The template is needed only during creation, so it is unlocked right after.
    if (resource) ::GlobalUnlock(resource);
    return ok;
}

BOOL CDialog::Create(UINT nIDTemplate, CWnd* pParentWnd) {
    return Create(MAKEINTRESOURCEW(nIDTemplate), pParentWnd);
}

BOOL CDialog::CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, void* lpDialogInit) {
    if (!lpDialogTemplate) return FALSE;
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

// Only records the template; DoModal creates the dialog.
BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, void* lpDialogInit) {
    if (!lpDialogTemplate) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    m_lpDialogTemplate = lpDialogTemplate;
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
    return TRUE;
}

HWND CDialog::PreModal() {
    HWND owner = m_pParentWnd->GetSafeHwnd();
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        // A main window is never used as its own owner.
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
    if (!lpTemplate) return -1;

    HWND parent = PreModal();
    BOOL enableParent = FALSE;
    // Only an enabled owner is disabled and later re-enabled, so an owner that was already
    // disabled stays disabled.
    if (parent && ::IsWindowEnabled(parent)) {
        ::EnableWindow(parent, FALSE);
        enableParent = TRUE;
    }

    // Both are set before creation, so EndDialog called in OnInitDialog clears the flag and the
    // loop is skipped.
    m_nModalResult = -1;
    m_nFlags |= WF_CONTINUEMODAL;
    BOOL created = FALSE;
    try {
        created = CreateDlgIndirect(lpTemplate, FromHandle(parent), AfxGetInstanceHandle());
        if (created && (m_nFlags & WF_CONTINUEMODAL)) {
            DWORD flags = MLF_SHOWONIDLE;
            // The dialog style picks MLF_NOIDLEMSG.
            if (GetStyle() & DS_NOIDLEMSG) flags |= MLF_NOIDLEMSG;
            RunModalLoop(flags);
        }
        // The dialog is hidden first, and the owner is re-enabled and activated before
        // destruction, so activation moves to the owner.
        if (m_hWnd)
            ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                           SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    } catch (CException* e) {
        e->ReportError(MB_ICONEXCLAMATION);
        e->Delete();
        m_nModalResult = -1;
    }
    m_nFlags &= ~(WF_MODALLOOP | WF_CONTINUEMODAL);

    if (enableParent) ::EnableWindow(parent, TRUE);
    if (parent && m_hWnd && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(parent);
    DestroyWindow();
    PostModal();
    if (resource) ::GlobalUnlock(resource);
    // -1 if the template or creation failed or an exception was caught; IDABORT if the window was
    // destroyed while the loop ran.
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
    // Ends the modal loop if one runs; ::EndDialog is called whenever a window exists.
    if (m_nFlags & (WF_MODALLOOP | WF_CONTINUEMODAL)) EndModalLoop(nResult);
    if (m_hWnd) ::EndDialog(m_hWnd, nResult);
}

BOOL CDialog::OnInitDialog() {
    // Fills the controls from the members before the dialog is shown.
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
    // A validation failure keeps the dialog open.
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
    // Only keyboard messages for this dialog or its descendants go to IsDialogMessage, which
    // handles keys such as Tab and Enter.
    if (!m_hWnd || pMsg->message < WM_KEYFIRST || pMsg->message > WM_KEYLAST) return FALSE;
    if (pMsg->hwnd != m_hWnd && !::IsChild(m_hWnd, pMsg->hwnd)) return FALSE;
    return ::IsDialogMessageW(m_hWnd, pMsg);
}

void CDialog::OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized) {
    CWnd::OnActivate(nState, pWndOther, bMinimized);
}

void CDialog::OnSettingChange(UINT uFlags, LPCTSTR lpszSection) { CWnd::OnSettingChange(uFlags, lpszSection); }

// ---------------------------------------------------------------------------
// Control container and site.
void AfxEnableControlContainer(COccManager*) { g_controlContainerEnabled = TRUE; }
BOOL AfxIsControlContainerEnabled() noexcept { return g_controlContainerEnabled; }

COleControlSite::COleControlSite(COleControlContainer* pCtrlCont) : m_pCtrlCont(pCtrlCont) {
    // The inner client site points back to its outer site so its IUnknown methods can reach it.
    m_xOleClientSite.m_pSite = this;
}

COleControlSite::~COleControlSite() {
    if (m_pObject) {
        // The control's pointer back to this site is cleared before the site's reference to the
        // control is released.
        m_pObject->SetClientSite(nullptr);
        m_pObject->Release();
        m_pObject = nullptr;
    }
}

HRESULT COleControlSite::CreateOrLoad(REFCLSID clsid, CFile*, BOOL, BSTR) {
    // An existing object is reused; the stream and storage arguments are ignored.
    if (!m_pObject) {
        HRESULT hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IOleObject,
                                        reinterpret_cast<void**>(&m_pObject));
        if (FAILED(hr)) {
            m_pObject = nullptr;
            return hr;
        }
    }
    // Reset first, so a failed GetMiscStatus leaves no flags set.
    m_dwMiscStatus = 0;
    m_pObject->GetMiscStatus(DVASPECT_CONTENT, &m_dwMiscStatus);
    // The client site is set here only when the control asks for it before loading.
    if (m_dwMiscStatus & OLEMISC_SETCLIENTSITEFIRST) return m_pObject->SetClientSite(&m_xOleClientSite);
    return S_OK;
}

void COleControlSite::MoveWindow(int x, int y, int nWidth, int nHeight) {
    // The rectangle is recorded even when there is no window yet.
    m_rect.SetRect(x, y, x + nWidth, y + nHeight);
    if (m_hWnd) ::MoveWindow(m_hWnd, x, y, nWidth, nHeight, TRUE);
}

BOOL COleControlSite::SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags) {
    if (!m_hWnd) return FALSE;
    return ::SetWindowPos(m_hWnd, pWndInsertAfter->GetSafeHwnd(), x, y, cx, cy, nFlags);
}

BOOL COleControlSite::ShowWindow(int nCmdShow) { return m_hWnd ? ::ShowWindow(m_hWnd, nCmdShow) : FALSE; }

LPUNKNOWN COleControlSite::GetInterfaceFromMap(const void* piid) {
    const IID& iid = *static_cast<const IID*>(piid);
    // IUnknown and IOleClientSite both answer with the nested client site object.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite) return &m_xOleClientSite;
    return nullptr;
}

STDMETHODIMP COleControlSite::XOleClientSite::QueryInterface(REFIID riid, void** ppv) {
    // Each IUnknown method of the nested object forwards to the owning site.
    return static_cast<HRESULT>(m_pSite->ExternalQueryInterface(&riid, ppv));
}

STDMETHODIMP_(ULONG) COleControlSite::XOleClientSite::AddRef() { return m_pSite->ExternalAddRef(); }
STDMETHODIMP_(ULONG) COleControlSite::XOleClientSite::Release() { return m_pSite->ExternalRelease(); }

// ---------------------------------------------------------------------------
// The application.
void CCommandLineInfo::ParseParam(const wchar_t* pszParam, BOOL bFlag, BOOL) {
    // Only the first non-flag argument becomes the file to open; flags and later arguments are
    // ignored.
    if (!bFlag && m_strFileName.IsEmpty() && pszParam && *pszParam) {
        m_strFileName = pszParam;
        m_nShellCommand = FileOpen;
    }
}

CWinApp::CWinApp(LPCTSTR lpszAppName) : m_pszAppName(lpszAppName) {
    // The first application object constructed becomes the global one.
    if (!g_app) g_app = this;
    m_hInstance = ::GetModuleHandleW(nullptr);
    if (lpszAppName) AfxSetAppName(lpszAppName);
}

CWinApp::~CWinApp() {
    if (m_hLangResourceDLL) {
        // The resource handle is reset before the library is freed, so it never refers to an
        // unloaded module.
        if (AfxGetResourceHandle() == m_hLangResourceDLL) AfxSetResourceHandle(nullptr);
        ::FreeLibrary(m_hLangResourceDLL);
        m_hLangResourceDLL = nullptr;
    }
    if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() {
    // The satellite library is loaded only once and then made the resource module.
    if (!m_hLangResourceDLL) m_hLangResourceDLL = AfxLoadLangResourceDLL();
    if (m_hLangResourceDLL) AfxSetResourceHandle(m_hLangResourceDLL);
    return TRUE;
}
int CWinApp::ExitInstance() { return 0; }

int CWinApp::Run() {
    // With no main window, Run ends at once.
    if (!m_pMainWnd) return ExitInstance();
    MSG msg;
    for (;;) {
        const BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
        // Both WM_QUIT (0) and an error (-1) end the loop.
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
    // For "-x file.txt", args become program, -x and file.txt; "x" is parsed as a flag and
    // "file.txt" as a non-flag, the last argument.
    LPWSTR* args = ::CommandLineToArgvW(line.c_str(), &count);
    if (!args) return;
    for (int i = 1; i < count; ++i) {
        const wchar_t* arg = args[i];
        const BOOL flag = arg[0] == L'-' || arg[0] == L'/';
        rCmdInfo.ParseParam(flag ? arg + 1 : arg, flag, i == count - 1);
    }
    ::LocalFree(args);
}

CWinApp* AfxGetApp() noexcept { return g_app; }

CWnd* AfxGetMainWnd() noexcept { return g_app ? g_app->m_pMainWnd : nullptr; }

// ---------------------------------------------------------------------------
// Program entry: single instance and satellite resource library.
namespace {

std::wstring ModulePath(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return std::wstring();
        // A count equal to the buffer size means truncation, so the buffer doubles (260 to 520)
        // and the call is retried.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool SameTextNoCase(const wchar_t* a, const wchar_t* b) {
    // Ordinal comparison that ignores case.
    return ::CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

// The image path of the process that created a window, or empty.
std::wstring ProcessPathOf(HWND hWnd) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(hWnd, &process);
    if (!process) return std::wstring();
    // This process's own path comes from its main module, without opening a process handle.
    if (process == ::GetCurrentProcessId()) return ModulePath(nullptr);
    HANDLE handle = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process);
    if (!handle) return std::wstring();
    std::wstring path(1024, L'\0');
    // On input the buffer size; on success the length written, without the terminator.
    DWORD size = static_cast<DWORD>(path.size());
    const BOOL ok = ::QueryFullProcessImageNameW(handle, 0, &path[0], &size);
    ::CloseHandle(handle);
    if (!ok) return std::wstring();
    path.resize(size);
    return path;
}

struct InstanceSearch {
    LPCWSTR modulePath;
    HWND found;
};

BOOL CALLBACK FindInstanceWindowProc(HWND hWnd, LPARAM param) {
    auto* search = reinterpret_cast<InstanceSearch*>(param);
    if (!AfxIsInstanceWindowCandidate(hWnd, search->modulePath)) return TRUE;
    search->found = hWnd;
    // FALSE stops the enumeration at the first candidate.
    return FALSE;
}

// The three-letter abbreviation of a language, or empty.
std::wstring LanguageAbbreviation(LANGID language) {
    wchar_t text[16] = {};
    if (!::GetLocaleInfoW(MAKELCID(language, SORT_DEFAULT), LOCALE_SABBREVLANGNAME, text, 16)) return std::wstring();
    return text;
}

}  // namespace

BOOL AfxIsInstanceWindowCandidate(HWND hWnd, LPCWSTR modulePath) {
    if (!hWnd || !modulePath || !::IsWindowVisible(hWnd)) return FALSE;
    // An owned window is no candidate, unless its owner is an invisible
    // window of the same process: a program's dialogs are often owned by a
    // hidden window of their own.
    if (HWND owner = ::GetWindow(hWnd, GW_OWNER)) {
        DWORD ownerProcess = 0, process = 0;
        ::GetWindowThreadProcessId(owner, &ownerProcess);
        ::GetWindowThreadProcessId(hWnd, &process);
        if (::IsWindowVisible(owner) || ownerProcess != process) return FALSE;
    }
    // Child, tool and excluded-class windows are not main windows of an instance.
    if (::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD) return FALSE;
    if (::GetWindowLongW(hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) return FALSE;
    wchar_t className[256] = {};
    if (!::GetClassNameW(hWnd, className, 256)) return FALSE;
    for (const wchar_t* excluded : {L"shfind", L"static", L"CursorWindow"})
        if (SameTextNoCase(className, excluded)) return FALSE;
    const std::wstring path = ProcessPathOf(hWnd);
    // The window counts only if it belongs to a process started from the same image file, compared
    // ignoring case.
    return !path.empty() && SameTextNoCase(path.c_str(), modulePath);
}

HWND AfxFindInstanceWindow(LPCWSTR modulePath) {
    InstanceSearch search = {modulePath, nullptr};
    ::EnumWindows(FindInstanceWindowProc, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL AfxCheckSingleInstance(LPCWSTR modulePath, int attempts, DWORD intervalMs) {
    if (!modulePath || !*modulePath) return TRUE;
    std::wstring name = modulePath;
    // Backslashes are replaced because they are not allowed in object names beyond a namespace
    // prefix; lowering the case lets paths that differ only in case share one mutex:
    // "C:\App\x.exe" becomes "c:/app/x.exe".
    for (wchar_t& c : name) c = c == L'\\' ? L'/' : c;
    ::CharLowerBuffW(&name[0], static_cast<DWORD>(name.size()));
    // Kept for the life of the process: it marks this instance as running.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
    // TRUE, meaning start, when the mutex is new or could not be created.
    if (!mutex || ::GetLastError() != ERROR_ALREADY_EXISTS) return TRUE;
    // Sleeps only between attempts; 0 attempts returns TRUE at once, as does finding no window in
    // any attempt.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt) ::Sleep(intervalMs);
        HWND found = AfxFindInstanceWindow(modulePath);
        if (!found) continue;
        HWND popup = ::GetLastActivePopup(found);
        ::SetForegroundWindow(popup ? popup : found);
        return FALSE;
    }
    return TRUE;
}

std::vector<std::wstring> AfxLangResourceCandidates(LPCWSTR modulePath, const LANGID (&languages)[4]) {
    std::vector<std::wstring> candidates;
    if (!modulePath || !*modulePath) return candidates;
    std::wstring base = modulePath;
    const size_t slash = base.find_last_of(L"\\/");
    const size_t dot = base.find_last_of(L'.');
    // The extension is cut only when the dot follows the last separator, so "C:\a.b\app" keeps its
    // name.
    if (dot != std::wstring::npos && (slash == std::wstring::npos || dot > slash)) base.resize(dot);
    std::vector<std::wstring> seen;
    for (LANGID language : languages) {
        const std::wstring abbreviation = LanguageAbbreviation(language);
        if (abbreviation.empty()) continue;
        bool repeated = false;
        // Duplicates are compared ignoring case, since user and system languages are often the
        // same.
        for (const auto& s : seen) repeated = repeated || SameTextNoCase(s.c_str(), abbreviation.c_str());
        if (repeated) continue;
        seen.push_back(abbreviation);
        // For "C:\p\app.exe" and abbreviation ENU, this gives "C:\p\appENU.dll"; the LOC name is
        // always added last.
        candidates.push_back(base + abbreviation + L".dll");
    }
    candidates.push_back(base + L"LOC.dll");
    return candidates;
}

HINSTANCE AfxLoadLangResourceDLL(LPCWSTR modulePath) {
    const std::wstring own = modulePath ? std::wstring(modulePath) : ModulePath(nullptr);
    const LANGID user = ::GetUserDefaultUILanguage();
    const LANGID system = ::GetSystemDefaultUILanguage();
    // Searched in order: user language, its neutral form, system language, its neutral form.
    const LANGID languages[4] = {user, MAKELANGID(PRIMARYLANGID(user), SUBLANG_NEUTRAL), system,
                                 MAKELANGID(PRIMARYLANGID(system), SUBLANG_NEUTRAL)};
    for (const std::wstring& candidate : AfxLangResourceCandidates(own.c_str(), languages)) {
        // A missing file is skipped without a load attempt; the first library that loads wins, and
        // none gives null.
        if (::GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
        if (HINSTANCE module = ::LoadLibraryW(candidate.c_str())) return module;
    }
    return nullptr;
}

int AfxWinMainWithDevice(HINSTANCE hInstance, HINSTANCE, LPTSTR lpCmdLine, int nCmdShow, BOOL bSingleInstance) {
    CWinApp* app = AfxGetApp();
    // An application object must be constructed before entry.
    if (!app) return -1;
    if (bSingleInstance) {
        const std::wstring path = ModulePath(hInstance);
        // 0 when an existing instance was brought forward instead.
        if (!AfxCheckSingleInstance(path.c_str())) return 0;
    }
    app->m_hInstance = hInstance ? hInstance : ::GetModuleHandleW(nullptr);
    app->m_lpCmdLine = lpCmdLine;
    app->m_nCmdShow = nCmdShow;
    int result = 0;
    try {
        if (!app->InitInstance()) {
            // A failed InitInstance destroys a main window it may have created before ExitInstance
            // runs.
            if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
            result = app->ExitInstance();
        } else {
            result = app->Run();
        }
    } catch (CException* e) {
        e->ReportError(MB_ICONEXCLAMATION);
        e->Delete();
        // Any exception that escapes startup or the message loop gives -1.
        result = -1;
    } catch (...) {
        ReportUnexpected();
        result = -1;
    }
    return result;
}
