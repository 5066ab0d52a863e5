/*
 * Exposes a dialog's window settings to page scripts. Each property hands a lambda to OnOwner,
 * which takes the object's lock, checks the owner pointer and runs the lambda inside ComBoundary,
 * whose thrown failures become the HRESULT. Reads write their out value only when that call
 * succeeds. SetOwner takes the same lock, so a detach from another thread waits for a running
 * property to finish.
 */
#include "framework/TuloWindowObject.h"

#include "bridges/ComBoundary.h"
#include "bridges/ComHelpers.h"
#include "framework/TuloDialogBase.h"

#include <new>

void CTuloWindowObject::SetOwner(CTuloDialogBase* owner) noexcept {
    CObjectLock<CTuloWindowObject> lock(this);
    m_owner = owner;
}

CTuloDialogBase* CTuloWindowObject::GetOwner() {
    CObjectLock<CTuloWindowObject> lock(this);
    if (!m_owner) ThrowComError(E_FAIL);
    return m_owner;
}

STDMETHODIMP CTuloWindowObject::InterfaceSupportsErrorInfo(REFIID iid) {
    // IID_ITuloWindow is the identifier OnOwner hands to ComBoundary, so this answer covers every
    // error that boundary reports here.
    return InlineIsEqualGUID(iid, IID_ITuloWindow) ? S_OK : S_FALSE;
}

template <class Operation>
HRESULT CTuloWindowObject::OnOwner(Operation&& operation) noexcept {
    // Re-entrant: a window operation that leads back into this object on
    // the same thread does not block.
    CObjectLock<CTuloWindowObject> lock(this);
    // A detached object sets no error information.
    if (!m_owner) return E_FAIL;
    return ComBoundary(IID_ITuloWindow, [&] { operation(*m_owner); });
}

template <class Read>
HRESULT CTuloWindowObject::GetFlag(VARIANT_BOOL* value, Read&& read) noexcept {
    if (!value) return E_POINTER;
    // A live window answers the masked style bit, not 1.
    LONG flag = 0;
    // flag is filled inside the lambda, which runs only when OnOwner finds an owner; otherwise it
    // stays 0 and is not used.
    const HRESULT hr = OnOwner([&](CTuloDialogBase& owner) { flag = read(owner); });
    // A read of 4, for instance, gives VARIANT_TRUE (-1), and 0 gives VARIANT_FALSE.
    if (SUCCEEDED(hr)) *value = flag ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
}

// ---------------------------------------------------------------------------
// type

STDMETHODIMP CTuloWindowObject::get_type(TuloWindowTypes* value) {
    if (!value) return E_POINTER;
    LONG type = 0;
    // GetWindowTypeValue throws E_FAIL for a caption-only or unset frame; ComBoundary turns that
    // into the result, and *value stays unwritten.
    const HRESULT hr = OnOwner([&](CTuloDialogBase& owner) { type = owner.GetWindowTypeValue(); });
    if (SUCCEEDED(hr)) *value = static_cast<TuloWindowTypes>(type);
    return hr;
}

STDMETHODIMP CTuloWindowObject::put_type(TuloWindowTypes value) {
    // The value is passed on unchecked: ApplyWindowTypeValue refuses wtUtility with its message
    // and throws an invalid-argument exception for wtAuto, wtUnknown or any out-of-range number.
    return OnOwner([&](CTuloDialogBase& owner) { owner.ApplyWindowTypeValue(static_cast<LONG>(value)); });
}

// ---------------------------------------------------------------------------
// flags

STDMETHODIMP CTuloWindowObject::get_isApplicationWindow(VARIANT_BOOL* value) {
    return GetFlag(value, [](CTuloDialogBase& owner) { return owner.m_windowProperties.GetIsApplicationWindow(); });
}

STDMETHODIMP CTuloWindowObject::put_isApplicationWindow(VARIANT_BOOL value) {
    return OnOwner([&](CTuloDialogBase& owner) {
        owner.m_windowProperties.SetIsApplicationWindow(value == VARIANT_TRUE);
    });
}

STDMETHODIMP CTuloWindowObject::get_isMinimizedBox(VARIANT_BOOL* value) {
    return GetFlag(value, [](CTuloDialogBase& owner) { return owner.m_windowProperties.GetIsMinimizedBox(); });
}

STDMETHODIMP CTuloWindowObject::put_isMinimizedBox(VARIANT_BOOL value) {
    return OnOwner([&](CTuloDialogBase& owner) { owner.m_windowProperties.SetIsMinimizedBox(value == VARIANT_TRUE); });
}

STDMETHODIMP CTuloWindowObject::get_isMaximizedBox(VARIANT_BOOL* value) {
    return GetFlag(value, [](CTuloDialogBase& owner) { return owner.m_windowProperties.GetIsMaximizedBox(); });
}

STDMETHODIMP CTuloWindowObject::put_isMaximizedBox(VARIANT_BOOL value) {
    return OnOwner([&](CTuloDialogBase& owner) { owner.m_windowProperties.SetIsMaximizedBox(value == VARIANT_TRUE); });
}

STDMETHODIMP CTuloWindowObject::get_isResizable(VARIANT_BOOL* value) {
    // IsResizable gives a bool, turned into the LONG that GetFlag expects.
    return GetFlag(value, [](CTuloDialogBase& owner) { return owner.IsResizable() ? 1L : 0L; });
}

STDMETHODIMP CTuloWindowObject::put_isResizable(VARIANT_BOOL value) {
    // SetResizable first reads the current type: under wtScreen, a put of true is refused with a
    // message, and a put of false changes nothing.
    return OnOwner([&](CTuloDialogBase& owner) { owner.SetResizable(value == VARIANT_TRUE); });
}

STDMETHODIMP CTuloWindowObject::get_isAlwaysOnTop(VARIANT_BOOL* value) {
    return GetFlag(value, [](CTuloDialogBase& owner) { return owner.m_windowProperties.GetIsAlwaysOnTop(); });
}

STDMETHODIMP CTuloWindowObject::put_isAlwaysOnTop(VARIANT_BOOL value) {
    return OnOwner([&](CTuloDialogBase& owner) { owner.m_windowProperties.SetIsAlwaysOnTop(value == VARIANT_TRUE); });
}

STDMETHODIMP CTuloWindowObject::get_isFullScreen(VARIANT_BOOL* value) {
    return GetFlag(value, [](CTuloDialogBase& owner) { return owner.m_windowProperties.GetIsFullScreen(); });
}

STDMETHODIMP CTuloWindowObject::put_isFullScreen(VARIANT_BOOL value) {
    // Clearing full screen leaves the popup frame, so a window that read wtScreen then reads
    // wtCustom through get_type.
    return OnOwner([&](CTuloDialogBase& owner) { owner.m_windowProperties.SetIsFullScreen(value == VARIANT_TRUE); });
}
