/*
 * Implements the helpers and the dispatcher and fixture declared in the header. PageDispatcher
 * serves the document adapter that LoadPage stores in it and answers the chosen map. Its hook and
 * handlers record each call, and the hook reads the current event through the page window. The
 * fixture wraps the control's document for the dispatcher and reaches elements through that same
 * adapter. TearDown deletes the dispatcher before the page goes.
 */
#include "HtmlEventsPage.h"

#include "domadapters/WrapFunctions.h"

namespace html_events_page {

const wchar_t kPage[] =
    L"<html><head><title>events</title></head><body>"
    L"<div id=\"a\">A</div><span id=\"b\" class=\"c\">B</span><p class=\"x\">P</p>"
    L"<div id=\"dup\">1</div><div id=\"dup\">2</div>"
    L"</body></html>";

// A null element gives "<null>"; a failed read or an unset id gives "", so tests can tell the two
// cases apart.
std::wstring IdOf(IHTMLElement* element) {
    if (!element) return L"<null>";
    CComBSTR id;
    if (FAILED(element->get_id(&id)) || !id.m_str) return L"";
    return id.m_str;
}

// A null pointer, or an object without IHTMLElement, reaches the overload above as null and gives
// "<null>".
std::wstring IdOf(IUnknown* element) {
    CComQIPtr<IHTMLElement> html(element);
    return IdOf(html.p);
}

CComPtr<IHTMLEventObj> CurrentEventOf(IHTMLDocument2* document) {
    CComPtr<IHTMLEventObj> event;
    CComPtr<IHTMLWindow2> window;
    if (!document || FAILED(document->get_parentWindow(&window)) || !window) return event;
    // A failed read leaves the pointer null, so callers only need to test it.
    if (FAILED(window->get_event(&event))) event.Release();
    return event;
}

DISPID DispidOf(IDispatch* object, const wchar_t* name) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    if (!object || FAILED(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) return DISPID_UNKNOWN;
    return id;
}

HRESULT PageDispatcher::GetHtmlDocument(IHTMLDocument2** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // With no document loaded yet, *out is already null when this fails.
    if (!document) return E_NOINTERFACE;
    return document.CopyTo(out);
}

BOOL PageDispatcher::HandleDocumentEvent(HRESULT* eventResult, DISPID dispid, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                         UINT*) {
    HookCall call = {dispid, false, L""};
    CComPtr<IHTMLEventObj> event = CurrentEventOf(document);
    if (event) {
        call.eventCurrent = true;
        CComPtr<IHTMLElement> source;
        event->get_srcElement(&source);
        call.sourceId = IdOf(source.p);
    }
    hookCalls.push_back(call);
    // Only a claiming hook writes eventResult; otherwise it is left untouched and FALSE is
    // returned.
    if (claim) *eventResult = claimResult;
    return claim;
}

HRESULT PageDispatcher::OnClickA(IHTMLElement* source) {
    handlerCalls.push_back(L"clickA:" + IdOf(source));
    return S_OK;
}

HRESULT PageDispatcher::OnClassC(IHTMLElement* source) {
    handlerCalls.push_back(L"classC:" + IdOf(source));
    return S_OK;
}

HRESULT PageDispatcher::OnTagP(IHTMLElement* source) {
    handlerCalls.push_back(L"tagP:" + IdOf(source));
    // Unlike the other handlers, this one answers S_FALSE.
    return S_FALSE;
}

HRESULT PageDispatcher::OnNoName(IHTMLElement* source) {
    handlerCalls.push_back(L"noName:" + IdOf(source));
    return S_OK;
}

void EventsPageTest::TearDown() {
    // The dispatcher's lists unadvise their sinks while the page is still alive.
    m_dispatcher.reset();
    LoadedPageTest::TearDown();
}

void EventsPageTest::LoadPage(const wchar_t* markup) {
    Load(markup);
    // Any previous page's adapter is dropped first, so a failed assertion below leaves no
    // document.
    m_dispatcher->document.Release();
    CComPtr<IDispatch> control = ControlDocument();
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(S_OK, WrapDocument(control, &m_dispatcher->document));
}

CComPtr<IHTMLElement> EventsPageTest::AllItem(LONG index) {
    CComPtr<IHTMLElement> element;
    CComPtr<IHTMLElementCollection> all;
    if (!m_dispatcher->document || FAILED(m_dispatcher->document->get_all(&all)) || !all) return element;
    // The same position serves as name and index, so kIndexOfP (6) selects the p element.
    CComVariant position(static_cast<long>(index));
    CComPtr<IDispatch> item;
    if (FAILED(all->item(position, position, &item)) || !item) return element;
    if (FAILED(WrapElement(item, &element))) element.Release();
    return element;
}

CComPtr<IHTMLElement> EventsPageTest::ElementById(const wchar_t* id) {
    CComPtr<IHTMLElement> element;
    m_dispatcher->Access().GetElement(id, &element);
    return element;
}

CComPtr<IHTMLWindow2> EventsPageTest::Window() {
    CComPtr<IHTMLWindow2> window;
    if (m_dispatcher->document) m_dispatcher->document->get_parentWindow(&window);
    return window;
}

}  // namespace html_events_page
