/*
 * Implements the window adapter and the event object it makes current. Length and timer calls
 * reach the control's window by table position, and execScript builds a function through the
 * page's Function constructor and calls it on the window. Around an element event, SetCurrentEvent
 * creates an event object through WrapEventObject and has it sample the mouse state, get_event
 * hands out references to it, and ClearCurrentEvent drops it. The event object answers srcElement
 * from the element it was made over.
 */
#include "domadapters/WindowAdapter.h"

#include "domadapters/HtmlViewPositions.h"
#include "domadapters/WrapFunctions.h"
#include "base/HResult.h"

using namespace HtmlViewPositions;

namespace {

// The event object behind the window's current event. The slot is filled only
// by WrapEventObject, so what it holds is always a CEventObjAdapter.
CEventObjAdapter* EventObjectOf(IHTMLEventObj* event) noexcept { return static_cast<CEventObjAdapter*>(event); }

}  // namespace

HRESULT CWindowAdapter::get_length(LONG* count) {
    return m_items.CountOr(m_inner.p, kWindowLength, count);
}

HRESULT CWindowAdapter::setTimeout(BSTR expression, LONG delay, VARIANT* language, LONG* timerId) {
    // Not a copy and not cleared: the string stays the caller's.
    VARIANT text;
    ::VariantInit(&text);
    V_VT(&text) = VT_BSTR;
    V_BSTR(&text) = expression;
    // The position is 42 in the legacy table layout and 48 otherwise; the language and timer id
    // pass through untouched.
    return CallAtPosition(m_inner.p, kWindowSetTimeout, &text, delay, language, timerId);
}

HRESULT CWindowAdapter::clearTimeout(LONG timerId) {
    return CallAtPosition(m_inner.p, kWindowClearTimeout, timerId);
}

HRESULT CWindowAdapter::get_event(IHTMLEventObj** event) {
    RETURN_HR_IF(E_INVALIDARG, !event);
    // QueryInterface adds a reference, so the caller owns what it receives and must release it.
    if (m_currentEvent) return m_currentEvent->QueryInterface(IID_IHTMLEventObj, reinterpret_cast<void**>(event));
    *event = nullptr;
    return S_FALSE;
}

HRESULT CWindowAdapter::execScript(BSTR code, BSTR /*language*/, VARIANT* result) {
    RETURN_HR_IF(E_POINTER, !result);
    // Clearing first is what leaves *result empty on every path, failures included.
    RETURN_IF_FAILED(::VariantClear(result));

    // The page's "Function" constructor, reached through the control window.
    CComBSTR constructorName(L"Function");
    RETURN_IF_NULL_ALLOC(constructorName.m_str);
    DISPID constructor = DISPID_UNKNOWN;
    RETURN_IF_FAILED(GetDispID(constructorName, fdexNameCaseSensitive, &constructor));

    CComVariant source;
    V_VT(&source) = VT_BSTR;
    // The copy belongs to `source` and is freed with it; a null code passes a null string, and
    // only a failed copy of a non-null code is out-of-memory.
    V_BSTR(&source) = code ? ::SysAllocStringLen(code, ::SysStringLen(code)) : nullptr;
    RETURN_HR_IF(E_OUTOFMEMORY, code && !V_BSTR(&source));
    DISPPARAMS constructArgs = {&source, nullptr, 1, 0};
    CComVariant function;
    // Constructing the page's Function with the source as its only argument yields a script
    // function whose body is `code`.
    RETURN_IF_FAILED(InvokeEx(constructor, 0x0400, DISPATCH_CONSTRUCT, &constructArgs, &function, nullptr, nullptr));
    // Anything but an object cannot be called.
    RETURN_HR_IF(DISP_E_TYPEMISMATCH, V_VT(&function) != VT_DISPATCH || !V_DISPATCH(&function));

    CComPtr<IDispatch> window = GetInnerDispatch();
    RETURN_HR_IF(E_NOINTERFACE, !window);
    CComVariant self(window.p);
    DISPID thisName = DISPID_THIS;
    // One named argument, DISPID_THIS, so the window becomes the function's `this`; the return
    // value lands in `discarded` and is freed with it.
    DISPPARAMS callArgs = {&self, &thisName, 1, 1};
    CComVariant discarded;
    return CallWithThis(V_DISPATCH(&function), &discarded, &callArgs, nullptr, nullptr);
}

HRESULT CWindowAdapter::SetCurrentEvent(IHTMLElement* element) {
    // Only an empty slot gets a new event object, so a nested event reuses the outer one.
    if (!m_currentEvent) RETURN_IF_FAILED(WrapEventObject(element, &m_currentEvent));
    // Every call re-samples the buttons and pointer and stores this window in the event object,
    // which creates the mutual hold.
    return EventObjectOf(m_currentEvent)->InitEvent(this);
}

HRESULT CWindowAdapter::ClearCurrentEvent() {
    m_currentEvent.Release();
    return S_OK;
}

CComPtr<IDispatchEx> CEventObjAdapter::GetInnerDispatchEx() noexcept {
    CComPtr<IDispatchEx> answer;
    if (m_sourceElement) m_sourceElement->QueryInterface(__uuidof(IDispatchEx), reinterpret_cast<void**>(&answer));
    return answer;
}

CComPtr<IDispatch> CEventObjAdapter::GetInnerDispatch() noexcept {
    CComPtr<IDispatch> answer;
    if (m_sourceElement) m_sourceElement->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&answer));
    return answer;
}

HRESULT CEventObjAdapter::SetInner(IUnknown* source) noexcept {
    source->QueryInterface(IID_IHTMLElement, reinterpret_cast<void**>(&m_sourceElement));
    if (!m_sourceElement) return E_NOINTERFACE;
    return OnSetInner(source);
}

HRESULT CEventObjAdapter::InitEvent(IHTMLWindow2* window) noexcept {
    m_ownerWindow = window;
    m_buttons = 0;
    const int keys[] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
    const DWORD bits[] = {1, 2, 4};
    for (int i = 0; i < 3; ++i) {
        // Any set bit counts, so a button pressed since the last query also counts; left and
        // middle down give 1 | 4 = 5.
        if (static_cast<USHORT>(::GetAsyncKeyState(keys[i])) != 0) m_buttons |= bits[i];
    }
    // The desktop has no buffered pointer-move points; the cursor position
    // stands in for the last one. A failed query leaves (0, 0).
    m_position = {0, 0};
    ::GetCursorPos(&m_position);
    return S_OK;
}

HRESULT CEventObjAdapter::OnSetInner(IUnknown* source) noexcept {
    // After SetInner's successful query the element is already held, so this returns S_OK without
    // wrapping.
    if (m_sourceElement) return S_OK;
    return WrapElement(source, &m_sourceElement);
}

HRESULT CEventObjAdapter::get_srcElement(IHTMLElement** element) {
    RETURN_HR_IF(E_POINTER, !element);
    *element = m_sourceElement;
    if (*element) (*element)->AddRef();
    return S_OK;
}

HRESULT WrapWindow(IUnknown* object, IHTMLWindow2** out) noexcept {
    return CreateDomAdapter<CWindowAdapter>(object, out);
}

HRESULT WrapEventObject(IUnknown* object, IHTMLEventObj** out) noexcept {
    return CreateDomAdapter<CEventObjAdapter>(object, out);
}
