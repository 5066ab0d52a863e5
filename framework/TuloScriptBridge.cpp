// The bridge between a framework dialog and the scripts of the page it
// shows: the page's script window (the document's parent window, the window
// adapter over the control's window), script text run in it, and values
// assigned to dotted script paths such as "window.tulo.host".
//
// The script window is page-bound: taken at navigate complete, dropped at
// the next before-navigate, the next attach and the dialog's destruction.
// Nothing here keeps anything between calls.
#include "framework/TuloDialogBase.h"

#include <dispex.h>

#include <vector>

#include "domadapters/GuardedCalls.h"
#include "base/HResult.h"

namespace {

constexpr wchar_t kScriptLanguage[] = L"JavaScript";
// The empty script scheduled on every new page.
constexpr wchar_t kEmptyScript[] = L"try{}catch(e){}";
constexpr wchar_t kObjectConstructor[] = L"Object";
constexpr wchar_t kPathSeparator = L'.';

// Name look-ups use the system locale, calls the user locale.
constexpr LCID kLookupLocale = LOCALE_SYSTEM_DEFAULT;  // 0x800
constexpr LCID kCallLocale = LOCALE_USER_DEFAULT;      // 0x400

// The parts of a dotted path; empty parts (from leading, trailing or
// doubled separators) are left out.
HRESULT SplitPath(LPCWSTR path, std::vector<CComBSTR>& parts) {
    parts.clear();
    if (!path) return S_OK;
    const wchar_t* start = path;
    for (const wchar_t* at = path;; ++at) {
        if (*at == kPathSeparator || *at == L'\0') {
            if (at > start) {
                CComBSTR part;
                part.Attach(::SysAllocStringLen(start, static_cast<UINT>(at - start)));
                RETURN_IF_NULL_ALLOC(part.m_str);
                parts.push_back(std::move(part));
            }
            if (*at == L'\0') return S_OK;
            start = at + 1;
        }
    }
}

// The walk of SetScriptValue over one script window.
class ScriptPathWalk {
public:
    explicit ScriptPathWalk(IDispatchEx* window) noexcept : m_window(window), m_current(window) {}

    HRESULT Assign(const std::vector<CComBSTR>& parts, VARIANT* value, VARIANT* oldValue) {
        for (size_t i = 0; i < parts.size(); ++i) {
            RETURN_IF_FAILED(Step(parts[i], i + 1 == parts.size()));
        }

        // The old value is the last member's as read (empty for a member
        // made just now); the current value is left empty either way.
        if (oldValue) {
            RETURN_IF_FAILED(::VariantClear(oldValue));
            *oldValue = m_value;
            V_VT(&m_value) = VT_EMPTY;
        } else {
            RETURN_IF_FAILED(m_value.Clear());
        }

        CComVariant copy;
        if (value) RETURN_IF_FAILED(::VariantCopy(&copy, value));

        // Always a put by reference, also for values that are no objects.
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS args = {&copy, &named, 1, 1};
        return m_current->Invoke(m_member, IID_NULL, kCallLocale, DISPATCH_PROPERTYPUTREF, &args, &m_value, nullptr,
                                 nullptr);
    }

private:
    HRESULT Step(BSTR part, bool last) {
        RETURN_IF_FAILED(m_value.Clear());

        LPOLESTR names[] = {part};
        HRESULT hr = GuardedGetIDsOfNames(m_current, names, 1, kLookupLocale, &m_member);
        if (hr == DISP_E_UNKNOWNNAME || hr == DISP_E_EXCEPTION) {
            RETURN_IF_FAILED(GuardedGetDispID(m_current, part, fdexNameEnsure | fdexNameCaseSensitive, &m_member));
            // The last part only has to exist before the final put; an inner
            // part gets a new empty object of the page's own kind.
            if (!last) RETURN_IF_FAILED(StoreNewObject());
        } else if (hr != S_OK) {
            return hr;
        } else {
            DISPPARAMS none = {nullptr, nullptr, 0, 0};
            RETURN_IF_FAILED(m_current->Invoke(m_member, IID_NULL, kCallLocale, DISPATCH_PROPERTYGET, &none, &m_value,
                                               nullptr, nullptr));
        }
        if (last) return S_OK;

        if (V_VT(&m_value) != VT_DISPATCH) {
            RETURN_IF_FAILED(::VariantChangeType(&m_value, &m_value, 0, VT_DISPATCH));
        }
        // A member that holds a null object leads nowhere.
        RETURN_HR_IF(E_POINTER, !V_DISPATCH(&m_value));
        CComPtr<IDispatchEx> next;
        RETURN_IF_FAILED(V_DISPATCH(&m_value)->QueryInterface(__uuidof(IDispatchEx), reinterpret_cast<void**>(&next)));
        RETURN_HR_IF(E_NOINTERFACE, !next);
        m_current = next;
        return S_OK;
    }

    // A new object from the window's "Object" constructor, stored in the
    // member just made on the current object and kept as the current value.
    HRESULT StoreNewObject() {
        if (!m_haveConstructor) {
            CComBSTR name(kObjectConstructor);
            RETURN_IF_NULL_ALLOC(name.m_str);
            RETURN_IF_FAILED(GuardedGetDispID(m_window, name, fdexNameCaseSensitive, &m_constructor));
            m_haveConstructor = true;
        }
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        RETURN_IF_FAILED(
            m_window->InvokeEx(m_constructor, kCallLocale, DISPATCH_CONSTRUCT, &none, &m_value, nullptr, nullptr));

        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS args = {&m_value, &named, 1, 1};
        CComVariant discarded;
        return m_current->Invoke(m_member, IID_NULL, kCallLocale, DISPATCH_PROPERTYPUT, &args, &discarded, nullptr,
                                 nullptr);
    }

    IDispatchEx* m_window;  // borrowed from the caller
    CComPtr<IDispatchEx> m_current;
    DISPID m_member = DISPID_VALUE;
    CComVariant m_value;
    DISPID m_constructor = DISPID_UNKNOWN;
    bool m_haveConstructor = false;
};

}  // namespace

void CTuloDialogBase::AttachScriptWindow(LPCWSTR address) {
    m_scriptWindow.Release();
    // After failed document queries the dialog holds no document: no script
    // window, no hook.
    if (!m_document) return;
    CComPtr<IHTMLWindow2> window;
    if (FAILED(m_document->get_parentWindow(&window)) || !window) return;
    m_scriptWindow = window;

    CComBSTR script(kEmptyScript);
    CComVariant language(kScriptLanguage);
    if (script.m_str && V_VT(&language) == VT_BSTR) {
        LONG timer = 0;
        window->setTimeout(script, 0, &language, &timer);
    }
    // The hook gets the local reference: a script it runs may navigate and
    // drop the dialog's own.
    OnScriptWindowReady(window, address);
}

HRESULT CTuloDialogBase::ExecScript(LPCWSTR script, SHORT* result) {
    if (!m_scriptWindow) return E_ACCESSDENIED;
    if (result) *result = 0;
    // Held for the call: the script may navigate and drop the member.
    CComPtr<IHTMLWindow2> window(m_scriptWindow);
    CComBSTR code(script);
    CComBSTR language(kScriptLanguage);
    if ((script && !code.m_str) || !language.m_str) return E_OUTOFMEMORY;
    CComVariant discarded;
    return window->execScript(code, language, &discarded);
}

HRESULT CTuloDialogBase::SetScriptValue(LPCWSTR path, VARIANT* value, VARIANT* oldValue) {
    // Only called while a page is shown; without one there is nothing to
    // assign to.
    if (!m_scriptWindow) return E_ACCESSDENIED;
    HRESULT result = E_FAIL;
    const bool ran = RunReported(
        [&] {
            std::vector<CComBSTR> parts;
            result = SplitPath(path, parts);
            if (FAILED(result)) return;
            CComPtr<IDispatchEx> window;
            result = m_scriptWindow->QueryInterface(__uuidof(IDispatchEx), reinterpret_cast<void**>(&window));
            if (FAILED(result)) return;
            if (!window) {
                result = E_NOINTERFACE;
                return;
            }
            ScriptPathWalk walk(window);
            result = walk.Assign(parts, value, oldValue);
        },
        0);
    return ran ? result : E_FAIL;
}
