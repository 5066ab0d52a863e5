// The handle maps and the window-procedure boundary.
//
// Contract: a window has at most one permanent wrapper (Attach refuses a
// second) and at most one temporary one; a temporary wrapper from FromHandle
// lives until the process ends and never owns its window. The special
// insert-after values answer their static wrappers and are never mapped.
// Trap: Detach removes the map entry only when it is this wrapper's, so a
// wrapper that lost its window to another cannot take the other's entry away.
#include "WindowInternals.h"

#include <new>

IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

namespace afx_internal {

HandleMaps& Maps() {
    static HandleMaps* maps = new HandleMaps();  // outlives every static wrapper
    return *maps;
}

void ProcessWndProcException(CException* e, HWND hWnd, UINT message) {
    if (message == WM_PAINT) ::ValidateRect(hWnd, nullptr);
    if (!e->IsKindOf(RUNTIME_CLASS(CUserException))) e->ReportError(MB_ICONEXCLAMATION);
}

void ReportUnexpected() {
    AfxMessageBox(L"An unexpected error occurred.", MB_ICONEXCLAMATION);
}

void WindowProcedureExceptions::OnWindowProcedureFailure(HWND hWnd, UINT message) noexcept {
    // A report runs user code (a message box, its hooks) that may throw in
    // turn: nothing of that leaves either.
    try {
        try {
            throw;
        } catch (CException* e) {
            // The exception is deleted however its report ends.
            try {
                ProcessWndProcException(e, hWnd, message);
            } catch (...) {
                e->Delete();
                throw;
            }
            e->Delete();
        } catch (const std::bad_alloc&) {
            CMemoryException e;
            ProcessWndProcException(&e, hWnd, message);
        } catch (...) {
            ReportUnexpected();
        }
    } catch (CException* e) {
        e->Delete();
    } catch (...) {
    }
}

}  // namespace afx_internal

using namespace afx_internal;


const CWnd CWnd::wndTop(CWnd::SpecialTag{}, HWND_TOP);
const CWnd CWnd::wndBottom(CWnd::SpecialTag{}, HWND_BOTTOM);
const CWnd CWnd::wndTopMost(CWnd::SpecialTag{}, HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(CWnd::SpecialTag{}, HWND_NOTOPMOST);

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (!hWnd) return nullptr;
    HandleMaps& maps = Maps();
    SharedLock lock(maps.lock);
    auto it = maps.permanent.find(hWnd);
    return it == maps.permanent.end() ? nullptr : it->second;
}

CWnd* CWnd::FromHandle(HWND hWnd) {
    if (!hWnd) return nullptr;
    if (IsSpecialInsertAfter(hWnd)) {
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
    if (it != maps.permanent.end() && it->second == this) maps.permanent.erase(it);
    m_hWnd = nullptr;
    return hWnd;
}
