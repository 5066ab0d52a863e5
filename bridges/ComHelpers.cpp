/*
 * Turns failed results into class-library exceptions and caught exceptions back into results with
 * thread error information, and copies text between CString, BSTR and VARIANT. ThrowComError reads
 * the kind of thread error record that ExceptionToHResult writes through InstallErrorInfo. The
 * copy helpers catch the class library's allocation failure, so each answers E_OUTOFMEMORY instead
 * of throwing.
 */
#include "bridges/ComHelpers.h"

void ThrowComError(HRESULT hr, IUnknown* source) {
    if (!source) AfxThrowOleException(hr);

    CComPtr<IErrorInfo> info;
    if (FAILED(::GetErrorInfo(0, &info)) || !info) AfxThrowOleException(hr);

    CComPtr<ISupportErrorInfo> support;
    if (FAILED(source->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support))) || !support)
        AfxThrowOleException(hr);

    GUID iid;
    if (FAILED(info->GetGUID(&iid))) AfxThrowOleException(hr);
    // The record must name an interface the source vouches for. Error information left behind by
    // some other object's call is not turned into a dispatch exception, and that case falls back
    // to the plain COleException.
    if (support->InterfaceSupportsErrorInfo(iid) != S_OK) AfxThrowOleException(hr);

    CComBSTR description;
    if (FAILED(info->GetDescription(&description))) AfxThrowOleException(hr);
    if (description.Length() == 0) AfxThrowOleException(hr);

    // The text is copied into the exception before the owners release.
    AfxThrowOleDispatchException(LOWORD(static_cast<DWORD>(hr)), description);
}

void ThrowLastError() { ThrowComError(HResultFromLastError()); }

void InstallErrorInfo(const wchar_t* text, REFIID iid) noexcept {
    CComPtr<ICreateErrorInfo> create;
    if (FAILED(::CreateErrorInfo(&create)) || !create) return;
    if (FAILED(create->SetGUID(iid))) return;
    if (FAILED(create->SetDescription(const_cast<LPOLESTR>(text)))) return;
    CComPtr<IErrorInfo> info;
    if (FAILED(create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info))) || !info) return;
    ::SetErrorInfo(0, info);
}

HRESULT ExceptionToHResult(const CException* e, REFIID iid) noexcept {
    if (!e) return E_FAIL;

    // The buffer holds 255 characters plus the terminator. GetErrorMessage may itself throw; that
    // only costs the error information, and the result below is still computed.
    wchar_t text[256];
    try {
        if (e->GetErrorMessage(text, 256, nullptr)) InstallErrorInfo(text, iid);
    } catch (CException* inner) {
        inner->Delete();
    }

    // COleException answers its own status code, so a failure thrown by ThrowComError without a
    // description keeps its HRESULT. A COleDispatchException is not a COleException and ends as
    // E_FAIL.
    if (e->IsKindOf(RUNTIME_CLASS(COleException))) return static_cast<const COleException*>(e)->m_sc;
    if (e->IsKindOf(RUNTIME_CLASS(CInvalidArgException))) return E_INVALIDARG;
    if (e->IsKindOf(RUNTIME_CLASS(CNotSupportedException))) return E_NOTIMPL;
    if (e->IsKindOf(RUNTIME_CLASS(CMemoryException))) return E_OUTOFMEMORY;
    return E_FAIL;
}

HRESULT BstrToString(CString& out, BSTR text) noexcept {
    if (!text) {
        out.Empty();
        return S_OK;
    }
    try {
        // A BSTR may hold NUL characters before its end; they are copied as
        // they stand, so the string keeps the BSTR's whole length.
        out = CString(text, static_cast<int>(::SysStringLen(text)));
    } catch (CException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT TextToString(CString& out, const wchar_t* text) noexcept {
    try {
        out = text;
    } catch (CException* e) {
        e->Delete();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT BstrOrTextToString(CString& out, BSTR text, const wchar_t* fallback) noexcept {
    return text ? BstrToString(out, text) : TextToString(out, fallback);
}

HRESULT StringToBstr(const CString& text, BSTR* out) noexcept {
    if (!out) return E_POINTER;
    // The string's whole length: NUL characters inside it are copied too.
    *out = ::SysAllocStringLen(text.GetString(), static_cast<UINT>(text.GetLength()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT SetBstrText(CComBSTR& holder, const wchar_t* text) noexcept {
    // A null text is copied as the empty string, so on success the holder always gets a non-null
    // BSTR.
    BSTR copy = ::SysAllocString(text ? text : L"");
    if (!copy) return E_OUTOFMEMORY;
    holder.Attach(copy);
    return S_OK;
}

HRESULT SetVariantText(VARIANT& value, const wchar_t* text) noexcept {
    ::VariantClear(&value);
    BSTR copy = ::SysAllocString(text ? text : L"");
    if (!copy) return E_OUTOFMEMORY;
    value.vt = VT_BSTR;
    value.bstrVal = copy;
    return S_OK;
}

const wchar_t* TextInVariant(const VARIANT* value, const wchar_t* noText, bool followVariantRef) noexcept {
    if (!value) return noText;
    // A null BSTR counts as COM's empty string. Only a missing value, a null reference or another
    // type gives noText.
    if (V_VT(value) == VT_BSTR) return V_BSTR(value) ? V_BSTR(value) : L"";
    if (V_VT(value) == (VT_BSTR | VT_BYREF)) {
        if (!V_BSTRREF(value)) return noText;
        return *V_BSTRREF(value) ? *V_BSTRREF(value) : L"";
    }
    // The recursion passes true on, so nested references are followed. For example,
    // VT_VARIANT|VT_BYREF pointing at VT_BSTR "abc" answers "abc", but answers noText when
    // followVariantRef is false.
    if (followVariantRef && V_VT(value) == (VT_VARIANT | VT_BYREF) && V_VARIANTREF(value))
        return TextInVariant(V_VARIANTREF(value), noText, true);
    return noText;
}
