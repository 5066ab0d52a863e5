// Command targets: the roots of the message and event-sink maps, the event-sink
// dispatch, the wait cursor and the small IUnknown core of nested interfaces.
//
// Contract of OnEvent: the first entry of the most derived map that matches
// the control and the DISPID and handles the event answers it. No exception
// leaves it: a handler's exception becomes DISP_E_EXCEPTION with the
// EXCEPINFO filled (a dispatch exception's own code and text, another
// class-library exception's message, E_OUTOFMEMORY, E_UNEXPECTED), because
// the caller is a COM sink whose caller is the platform.
// Trap: the event's parameters arrive last-first in DISPPARAMS.
#include "WindowInternals.h"

#include <cstring>
#include <new>

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)

namespace {
// The nesting depth of the wait cursor over all calls; g_restoreCursor is the cursor that was
// showing when the depth last rose from 0.
LONG g_waitCursorCount = 0;
HCURSOR g_restoreCursor = nullptr;
}  // namespace

namespace afx_internal {

void DefaultDoWaitCursor(int nCode) {
    HCURSOR wait = ::LoadCursorW(nullptr, IDC_WAIT);
    // Example: Begin saves the cursor and sets the depth to 1; a second Begin gives 2; End gives 1
    // and keeps the wait cursor; a further End gives 0 and restores the saved cursor. An extra End
    // would give -1, which is clamped to 0. Code 0 only shows the cursor that fits the current
    // depth again.
    if (nCode > 0 && g_waitCursorCount == 0) g_restoreCursor = ::GetCursor();
    g_waitCursorCount += nCode;
    if (g_waitCursorCount > 0) {
        ::SetCursor(wait);
    } else {
        g_waitCursorCount = 0;
        ::SetCursor(g_restoreCursor ? g_restoreCursor : ::LoadCursorW(nullptr, IDC_ARROW));
    }
}

}  // namespace afx_internal

using namespace afx_internal;

// The root maps hold only a terminating entry and no base map, so every walk through derived maps
// stops here.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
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
// When a nonzero wCode is given, scode is left 0, so only one of the two error fields is set. A
// description is copied into a BSTR only when it is not empty.
void FillExcepInfo(EXCEPINFO* info, SCODE scode, const wchar_t* description, WORD code) {
    if (!info) return;
    std::memset(info, 0, sizeof(*info));
    info->wCode = code;
    info->scode = code ? 0 : scode;
    if (description && *description) info->bstrDescription = ::SysAllocString(description);
}
}  // namespace

BOOL CCmdTarget::OnEvent(UINT idCtrl, AFX_EVENT* pEvent, AFX_CMDHANDLERINFO*) {
    // Only events of kind AFX_EVENT::event are handled; any other kind gets FALSE.
    if (!pEvent || pEvent->m_eventKind != AFX_EVENT::event) return FALSE;
    DISPPARAMS empty = {nullptr, nullptr, 0, 0};
    // Walks from the most derived map through each base map; within a map, the first entry with a
    // null pfn ends the scan.
    for (const AFX_EVENTSINKMAP* map = GetEventSinkMap(); map;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_EVENTSINKMAP_ENTRY* entry = map->lpEntries; entry && entry->pfn; ++entry) {
            if (entry->nCtrlID != idCtrl || entry->dispid != pEvent->m_dispid) continue;
            // A null DISPPARAMS becomes an empty one and a null type string becomes "", so the
            // handler's argument checks see zero arguments instead of null.
            AFX_EVENT_CALL call = {this, pEvent->m_pDispParams ? pEvent->m_pDispParams : &empty,
                                   entry->lpszParams ? entry->lpszParams : "", pEvent->m_puArgError, S_OK};
            BOOL handled = FALSE;
            try {
                handled = entry->pfn(call);
            } catch (COleDispatchException* e) {
                // A dispatch exception keeps its own scode, or E_FAIL when that is zero, together
                // with its wCode.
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
            // A handler that sets a failing call.hr ends the search with that code even when it
            // returned FALSE; one that returns FALSE with S_OK lets later matching entries, base
            // maps included, try.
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
    // S_FALSE means no entry handled the event.
    return OnEvent(idCtrl, &event, nullptr) ? event.m_hResult : S_FALSE;
}

namespace afx_detail {

BOOL CheckEventArgCount(AFX_EVENT_CALL& call, UINT count) {
    // Three counts must agree: the length of the handler's type string, cArgs, and a non-null
    // argument array whenever the count is not zero.
    if (std::strlen(call.lpszParams) != count || call.pDispParams->cArgs != count ||
        (count && !call.pDispParams->rgvarg)) {
        call.hr = DISP_E_BADPARAMCOUNT;
        return FALSE;
    }
    return TRUE;
}

BOOL PrepareEventArg(AFX_EVENT_CALL& call, UINT index, VARIANT& holder) {
    DISPPARAMS* params = call.pDispParams;
    // Example: with 3 arguments, index 0 (the first declared) reads rgvarg[2] and index 2 reads
    // rgvarg[0]; puArgError reports the rgvarg position.
    const UINT position = params->cArgs - 1 - index;  // last parameter first
    VARIANTARG& arg = params->rgvarg[position];
    const BYTE kind = static_cast<BYTE>(call.lpszParams[index]);
    auto mismatch = [&]() {
        call.hr = DISP_E_TYPEMISMATCH;
        if (call.puArgError) *call.puArgError = position;
        return FALSE;
    };
    // For by-reference parameters the holder points at the caller's storage and nothing is copied.
    // A VARIANT parameter takes either a by-reference variant, which is followed, or the argument
    // itself; any other type must match exactly with VT_BYREF and is never converted.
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
    // By value, VariantCopyInd first follows any reference, then the value is converted to the
    // declared kind, or copied unchanged for VT_VARIANT; holder must come in initialized, since
    // both calls clear their destination first.
    if (FAILED(::VariantCopyInd(&value, &arg))) return mismatch();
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

// An application's DoWaitCursor, which a derived application may override, takes the call; only
// without an application does the default run.
void AfxDoWaitCursor(int nCode) {
    if (CWinApp* app = AfxGetApp()) {
        app->DoWaitCursor(nCode);
        return;
    }
    DefaultDoWaitCursor(nCode);
}

// With neither hook nor map, InternalQueryInterface answers E_NOINTERFACE for every IID unless a
// derived class overrides these two.
LPUNKNOWN CCmdTarget::GetInterfaceHook(const void*) { return nullptr; }
LPUNKNOWN CCmdTarget::GetInterfaceFromMap(const void*) { return nullptr; }

DWORD CCmdTarget::InternalAddRef() { return static_cast<DWORD>(::InterlockedIncrement(&m_dwRef)); }

// At zero OnFinalRelease runs, which by default deletes the object, so it must have been made with
// new.
DWORD CCmdTarget::InternalRelease() {
    LONG count = ::InterlockedDecrement(&m_dwRef);
    if (count == 0) OnFinalRelease();
    return static_cast<DWORD>(count);
}

// The HRESULT is returned as a DWORD.
DWORD CCmdTarget::InternalQueryInterface(const void* piid, LPVOID* ppvObj) {
    if (!ppvObj) return static_cast<DWORD>(E_POINTER);
    *ppvObj = nullptr;
    if (!piid) return static_cast<DWORD>(E_INVALIDARG);
    LPUNKNOWN unknown = GetInterfaceHook(piid);
    if (!unknown) unknown = GetInterfaceFromMap(piid);
    if (!unknown) return static_cast<DWORD>(E_NOINTERFACE);
    unknown->AddRef();
    *ppvObj = unknown;
    return S_OK;
}

void CCmdTarget::OnFinalRelease() { delete this; }
