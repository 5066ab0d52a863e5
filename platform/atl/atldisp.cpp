/*
 * Serves IDispatch from type information found in the module's own type library. GetTI loads the
 * library under the holder's lock, checks the library's identifier when one was given, and caches
 * the interface's ITypeInfo. The other operations each fetch the type information through GetTI
 * and forward to it. Until a load succeeds the cache stays empty, so each call retries.
 */
#include "atldisp.h"

#include "base/HResult.h"
#include "base/Owners.h"

// __ImageBase lies at the start of the module that contains this code, so its address serves as
// that module's handle.
extern "C" IMAGE_DOS_HEADER __ImageBase;

HRESULT AtlLoadOwnTypeLib(ITypeLib** lib) noexcept {
    if (!lib) return E_POINTER;
    *lib = nullptr;
    // A path that fills the buffer may have been cut short: it is refused
    // rather than loaded from a truncated name.
    wchar_t path[MAX_PATH];
    const DWORD length = ::GetModuleFileNameW(reinterpret_cast<HMODULE>(&__ImageBase), path, MAX_PATH);
    if (length == 0) return HResultFromLastError();
    if (length >= MAX_PATH) return E_FAIL;
    return ::LoadTypeLibEx(path, REGKIND_NONE, lib);
}

HRESULT CComTypeInfoHolder::GetTI(LCID, ITypeInfo** info) noexcept {
    if (!info) return E_POINTER;
    *info = nullptr;
    CComCritSecLock<CComCriticalSection> guard(m_lock);
    HRESULT hr = S_OK;
    if (!m_info) {
        CComPtr<ITypeLib> lib;
        hr = AtlLoadOwnTypeLib(&lib);
        if (SUCCEEDED(hr) && m_libid) {
            LibAttrRecord attr(lib);
            hr = lib->GetLibAttr(attr.Receive());
            // A library whose identifier differs from m_libid is reported as not registered rather
            // than used.
            if (SUCCEEDED(hr) && !InlineIsEqualGUID(attr->guid, *m_libid)) hr = TYPE_E_LIBNOTREGISTERED;
        }
        if (SUCCEEDED(hr)) hr = lib->GetTypeInfoOfGuid(*m_iid, &m_info);
    }
    // CopyTo adds a reference for the caller while m_info keeps its own.
    if (SUCCEEDED(hr)) m_info.CopyTo(info);
    return hr;
}

HRESULT CComTypeInfoHolder::GetTypeInfoCount(UINT* count) noexcept {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT CComTypeInfoHolder::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) noexcept {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return GetTI(lcid, info);
}

HRESULT CComTypeInfoHolder::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) noexcept {
    CComPtr<ITypeInfo> info;
    RETURN_IF_FAILED(GetTI(lcid, &info));
    return info->GetIDsOfNames(names, count, ids);
}

HRESULT CComTypeInfoHolder::Invoke(IDispatch* self, DISPID member, REFIID, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                                   UINT* argErr) noexcept {
    CComPtr<ITypeInfo> info;
    RETURN_IF_FAILED(GetTI(lcid, &info));
    return info->Invoke(self, member, flags, params, result, excepInfo, argErr);
}
