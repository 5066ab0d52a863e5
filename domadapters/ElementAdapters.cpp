#include "domadapters/ElementAdapters.h"

#include <string>
#include <string_view>

#include "domadapters/HtmlViewPositions.h"
#include "domadapters/WrapFunctions.h"
#include "bridges/ComBoundary.h"
#include "base/HResult.h"

using namespace HtmlViewPositions;

namespace {

// Copies a string value out into a new string for the caller: a value that is
// not a string gives DISP_E_TYPEMISMATCH and leaves *out alone (also a null
// `out`); a null string value gives an empty string.
HRESULT CopyTextOut(const VARIANT& value, BSTR* out) noexcept {
    RETURN_HR_IF(DISP_E_TYPEMISMATCH, V_VT(&value) != VT_BSTR);
    RETURN_HR_IF(E_POINTER, !out);
    *out = ::SysAllocStringLen(V_BSTR(&value), ::SysStringLen(V_BSTR(&value)));
    RETURN_IF_NULL_ALLOC(*out);
    return S_OK;
}

// The object reference a property value holds (no new reference), or null
// for a value that is not one.
IDispatch* ObjectOf(const VARIANT& value) noexcept {
    return V_VT(&value) == VT_DISPATCH ? V_DISPATCH(&value) : nullptr;
}

// The text a string holds; a null string is an empty one.
std::wstring_view TextOf(BSTR text) noexcept { return std::wstring_view(text ? text : L"", ::SysStringLen(text)); }

}  // namespace

HRESULT CElementAdapter::GetInnerProperty(const wchar_t* name, VARIANT* value) noexcept {
    return GetPropertyByName(CachedInnerDispatch(), name, value);
}

HRESULT CElementAdapter::put_className(BSTR name) {
    // A copy up to the first NUL; a null name stays a null string.
    CComVariant value;
    V_VT(&value) = VT_BSTR;
    V_BSTR(&value) = name ? ::SysAllocString(name) : nullptr;
    RETURN_HR_IF(E_OUTOFMEMORY, name && !V_BSTR(&value));
    HRESULT hr = PutPropertyByName(m_partner, L"className", value);
    return hr == DISP_E_UNKNOWNNAME ? E_NOTIMPL : hr;
}

HRESULT CElementAdapter::get_className(BSTR* name) {
    CComVariant value;
    RETURN_HR_IF(E_NOTIMPL, FAILED(GetPropertyByName(m_partner, L"className", &value)));
    return CopyTextOut(value, name);
}

HRESULT CElementAdapter::get_id(BSTR* id) {
    CComVariant value;
    RETURN_HR_IF(E_NOTIMPL, FAILED(GetInnerProperty(L"id", &value)));
    return CopyTextOut(value, id);
}

HRESULT CElementAdapter::get_tagName(BSTR* name) {
    RETURN_HR_IF(E_INVALIDARG, !name);
    {
        CComVariant value;
        if (SUCCEEDED(GetPropertyByName(m_partner, L"tagName", &value))) return CopyTextOut(value, name);
    }
    CComBSTR outer;
    const HRESULT found = get_outerHTML(&outer);
    RETURN_IF_FAILED(found);
    if (!outer) return found;
    // The name runs from the second character to the first blank or '>'.
    // The scan stays inside the markup: too short, or neither character
    // met, and the name is not found.
    const std::wstring_view markup = TextOf(outer);
    const size_t end = markup.size() > 1 ? markup.find_first_of(L" >", 1) : std::wstring_view::npos;
    if (end == std::wstring_view::npos) return found;
    BSTR text = nullptr;
    if (end > 1) {
        text = ::SysAllocStringLen(markup.data() + 1, static_cast<UINT>(end - 1));
        RETURN_IF_NULL_ALLOC(text);
    }
    *name = text;
    return found;
}

HRESULT CElementAdapter::get_parentElement(IHTMLElement** parent) {
    CComVariant value;
    RETURN_HR_IF(E_NOTIMPL, FAILED(GetPropertyByName(m_partner, L"parentElement", &value)));
    IDispatch* object = ObjectOf(value);
    if (!object) return S_FALSE;
    return WrapElement(object, parent);
}

HRESULT CElementAdapter::put_innerHTML(BSTR markup) {
    return CallAtPosition(m_inner.p, kElementPutInnerHtml, markup);
}

HRESULT CElementAdapter::get_innerHTML(BSTR* markup) {
    return CallAtPosition(m_inner.p, kElementGetInnerHtml, markup);
}

HRESULT CElementAdapter::put_innerText(BSTR text) {
    return CallAtPosition(m_inner.p, kElementPutInnerText, text);
}

HRESULT CElementAdapter::get_innerText(BSTR* text) {
    return CallAtPosition(m_inner.p, kElementGetInnerText, text);
}

HRESULT CElementAdapter::get_outerHTML(BSTR* markup) {
    RETURN_HR_IF(E_INVALIDARG, !markup);
    CComPtr<IHTMLElement> parent;
    RETURN_IF_FAILED(get_parentElement(&parent.p));
    CComBSTR own;
    RETURN_IF_FAILED(get_innerHTML(&own));
    const std::wstring_view ownText = TextOf(own);

    if (!parent) {
        std::wstring whole;
        RETURN_IF_FAILED(ComBoundaryAs(E_OUTOFMEMORY, [&] {
            whole.reserve(ownText.size() + 13);
            whole.append(L"<html>").append(ownText).append(L"</html>");
        }));
        *markup = ::SysAllocStringLen(whole.data(), static_cast<UINT>(whole.size()));
        RETURN_IF_NULL_ALLOC(*markup);
        return S_OK;
    }

    CComBSTR parentMarkup;
    const HRESULT read = parent->get_innerHTML(&parentMarkup);
    RETURN_IF_FAILED(read);
    const std::wstring_view text = TextOf(parentMarkup);

    // Every search below stays inside the parent's markup; whatever is not
    // found leaves *markup as it was.
    const size_t at = text.find(ownText);
    if (at == std::wstring_view::npos) return read;
    const size_t open = at == 0 ? std::wstring_view::npos : text.rfind(L'<', at - 1);
    const size_t start = open == std::wstring_view::npos ? 0 : open;
    const size_t lt = text.find(L'<', at + ownText.size());
    const size_t slash = lt == std::wstring_view::npos ? lt : text.find(L'/', lt + 1);
    const size_t gt = slash == std::wstring_view::npos ? slash : text.find(L'>', slash + 1);
    if (gt == std::wstring_view::npos) return read;
    *markup = ::SysAllocStringLen(text.data() + start, static_cast<UINT>(gt + 1 - start));
    RETURN_IF_NULL_ALLOC(*markup);
    return read;
}

HRESULT CElementAdapter::get_children(IDispatch** children) {
    CComVariant value;
    RETURN_HR_IF(E_NOTIMPL, FAILED(GetInnerProperty(L"children", &value)));
    return WrapElementCollection(ObjectOf(value), reinterpret_cast<IHTMLElementCollection**>(children));
}

HRESULT WrapElement(IUnknown* object, IHTMLElement** out) noexcept {
    return CreateDomAdapter<CElementAdapter>(object, out);
}

HRESULT WrapElement2(IUnknown* object, IHTMLElement2** out) noexcept {
    return CreateDomAdapter<CElement2Adapter>(object, out);
}
