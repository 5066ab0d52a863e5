/*
 * Keeps three script-visible texts of the host behind ITuloUISettings. FinalConstruct gives each
 * an empty string, and all six accessors pass through Get or Put, which copy under the object's
 * lock.
 */
#include "framework/TuloUISettings.h"

#include "base/HResult.h"

HRESULT CTuloUISettings::FinalConstruct() noexcept {
    m_splashScreenUri.Attach(::SysAllocString(L""));
    m_errorDialogUri.Attach(::SysAllocString(L""));
    m_dialogSettingsDefault.Attach(::SysAllocString(L""));
    // One check covers all three: a failed allocation leaves that member NULL, and the failure is
    // returned to whoever creates the object.
    RETURN_HR_IF(E_OUTOFMEMORY, !m_splashScreenUri || !m_errorDialogUri || !m_dialogSettingsDefault);
    return S_OK;
}

HRESULT CTuloUISettings::InterfaceSupportsErrorInfo(REFIID iid) const noexcept {
    return InlineIsEqualGUID(iid, IID_ITuloUISettings) ? S_OK : S_FALSE;
}

HRESULT CTuloUISettings::Get(const CComBSTR& stored, BSTR* value) noexcept {
    RETURN_HR_IF(E_POINTER, !value);
    // Put frees the old text under this same lock, so the copy never reads a freed string.
    CObjectLock<CTuloUISettings> lock(this);
    return stored.CopyTo(value);
}

HRESULT CTuloUISettings::Put(CComBSTR& stored, BSTR value) noexcept {
    CObjectLock<CTuloUISettings> lock(this);
    // A NULL put over a NULL text also returns here, with no allocation.
    if (value == stored.m_str) return S_OK;
    // Up to the first NUL: what follows it never reaches a reader.
    BSTR copy = value ? ::SysAllocString(value) : nullptr;
    // Attach frees the replaced text first; the failure is reported only afterwards.
    stored.Attach(copy);
    RETURN_HR_IF(E_OUTOFMEMORY, value && !copy);
    return S_OK;
}

STDMETHODIMP CTuloUISettings::get_splashScreenURI(BSTR* value) { return Get(m_splashScreenUri, value); }
STDMETHODIMP CTuloUISettings::put_splashScreenURI(BSTR value) { return Put(m_splashScreenUri, value); }
STDMETHODIMP CTuloUISettings::get_errorDialogURI(BSTR* value) { return Get(m_errorDialogUri, value); }
STDMETHODIMP CTuloUISettings::put_errorDialogURI(BSTR value) { return Put(m_errorDialogUri, value); }
STDMETHODIMP CTuloUISettings::get_dialogSettingsDefault(BSTR* value) { return Get(m_dialogSettingsDefault, value); }
STDMETHODIMP CTuloUISettings::put_dialogSettingsDefault(BSTR value) { return Put(m_dialogSettingsDefault, value); }
