// A dispatcher of element events over a page of the control stand-in, for
// the tests of element events and element access: it holds the page's
// document adapter, a chosen event map and the three sink lists, records
// every call of its hook (with the current event's source element read
// through the page window during the call) and of its handlers.
#pragma once

#include "LoadedPage.h"
#include "dhtml/ElementAccess.h"
#include "dhtml/HtmlEvents.h"

#include <memory>
#include <string>
#include <vector>

namespace html_events_page {

// The id of an element ("" for none or a failed read; "<null>" for no element).
std::wstring IdOf(IHTMLElement* element);
std::wstring IdOf(IUnknown* element);
// The page window's current event object of a document (null when none).
CComPtr<IHTMLEventObj> CurrentEventOf(IHTMLDocument2* document);
// The DISPID of a property of an object (DISPID_UNKNOWN when unknown).
DISPID DispidOf(IDispatch* object, const wchar_t* name);

struct HookCall {
    DISPID dispid;
    bool eventCurrent;     // the window had a current event during the call
    std::wstring sourceId; // its source element's id
};

class PageDispatcher : public CHtmlEventDispatcher {
public:
    PageDispatcher() = default;
    ~PageDispatcher() = default;

    const HtmlEventMapEntry* GetHtmlEventMap() override { return map; }
    HRESULT GetHtmlDocument(IHTMLDocument2** out) override;
    BOOL HandleDocumentEvent(HRESULT* eventResult, DISPID dispid, DISPPARAMS* params, VARIANT* result,
                             EXCEPINFO* excepInfo, UINT* argError) override;

    // Handlers of the maps of the tests: each records "<name>:<source id>".
    HRESULT OnClickA(IHTMLElement* source);
    HRESULT OnClassC(IHTMLElement* source);
    HRESULT OnTagP(IHTMLElement* source);
    HRESULT OnNoName(IHTMLElement* source);

    HtmlEventSinkLists Lists() { return {controlSinks, elementSinks, allElementSinks}; }
    HRESULT Connect() { return ConnectHtmlElementEvents(this, 0, Lists()); }
    void Disconnect() { DisconnectHtmlElementEvents(Lists()); }
    CHtmlElementAccess Access() { return CHtmlElementAccess(this); }

    CComPtr<IHTMLDocument2> document;  // declared first: the lists go before it
    const HtmlEventMapEntry* map = nullptr;
    BOOL claim = FALSE;            // the hook's answer
    HRESULT claimResult = S_OK;    // what a claiming hook writes
    std::vector<HookCall> hookCalls;
    std::vector<std::wstring> handlerCalls;
    CControlEventSinkList controlSinks;
    CElementEventSinkList elementSinks;
    CElementEventSinkList allElementSinks;
};

// The page fixture: a page of the stand-in and a dispatcher over its
// document adapter. The dispatcher goes (unadvising its sinks) before the
// page, and the stand-in's live objects are back at their start afterwards.
class EventsPageTest : public loaded_page::LoadedPageTest {
protected:
    void TearDown() override;
    // Loads the markup and hands its document adapter to the dispatcher.
    void LoadPage(const wchar_t* markup);
    // The element adapter of an item of the document's `all` collection.
    CComPtr<IHTMLElement> AllItem(LONG index);
    CComPtr<IHTMLElement> ElementById(const wchar_t* id);
    CComPtr<IHTMLWindow2> Window();

    std::unique_ptr<PageDispatcher> m_dispatcher = std::make_unique<PageDispatcher>();
};

// The page of most tests: nine elements (html, head, title, body, div#a,
// span#b.c, p.x without id, two div#dup).
extern const wchar_t kPage[];
constexpr LONG kPageElements = 9;
constexpr LONG kIndexOfP = 6;

}  // namespace html_events_page
