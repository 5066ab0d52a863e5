// Document, window, browser and script-engine objects of the control.
#include "HtmlObjects.h"
#include "Address.h"
#include "ViewWindow.h"

#include <algorithm>

namespace htmlview {

// Argument and result helpers that the InvokeMember switches below use: they read positional and
// property-put arguments from DISPPARAMS and fill BSTR or VARIANT results.
UINT PositionalCount(const DISPPARAMS* params);
VARIANT* PositionalArg(DISPPARAMS* params, UINT i);
VARIANT* PutValue(DISPPARAMS* params);
HRESULT ArgToString(const VARIANT* value, std::wstring& out);
HRESULT ReturnString(const std::wstring& text, BSTR* out);
HRESULT ReturnStringVariant(const std::wstring& text, VARIANT* result);
HRESULT ReturnDispatchVariant(IDispatch* object, VARIANT* result);

namespace {

// Collects every element under `root` and returns the first, in collection order, whose tag equals
// `tag` exactly, with no case folding; null when none matches. Each call walks the whole tree
// again.
std::shared_ptr<Node> FindFirst(const std::shared_ptr<Node>& root, const wchar_t* tag) {
    std::vector<std::shared_ptr<Node>> all;
    CollectElements(root, all);
    for (const auto& n : all)
        if (n->tag == tag) return n;
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Document

namespace {

// DISPIDs of the document's script members, from 1 upward. The table below maps script names to
// them and ends with a null entry. "parentWindow" and "defaultView" are different ids that
// InvokeMember answers alike.
enum DocumentMember : DISPID {
    kDocAll = 1, kDocBody, kDocTitle, kDocUrl, kDocParentWindow, kDocWindow, kDocFrames, kDocGetElementById,
    kDocGetElementsByTagName, kDocDocumentElement, kDocReadyState, kDocCookie,
};
const MemberInfo kDocumentMembers[] = {
    {L"all", kDocAll}, {L"body", kDocBody}, {L"title", kDocTitle}, {L"URL", kDocUrl},
    {L"parentWindow", kDocParentWindow}, {L"defaultView", kDocWindow}, {L"frames", kDocFrames},
    {L"getElementById", kDocGetElementById}, {L"getElementsByTagName", kDocGetElementsByTagName},
    {L"documentElement", kDocDocumentElement}, {L"readyState", kDocReadyState}, {L"cookie", kDocCookie},
    {nullptr, 0},
};

}  // namespace

// The markup is parsed once here into m_root. The window is created before the script host because
// the host's constructor takes a reference to the window.
DocumentObject::DocumentObject(View* view, const std::wstring& url, const std::wstring& markup)
    : m_view(view), m_url(url), m_root(ParseDocument(markup)),
      m_events(static_cast<IHtmlViewDocument*>(this), this) {
    // The window takes a reference to this document, so the two hold each other until Close breaks
    // the cycle.
    m_window = new WindowObject(this);
    m_scripts = new ScriptHost(m_window);
    // A page without a working engine still shows; its scripts just do not run.
    m_scripts->Start();
}

// Close does nothing when it has already run, so an explicit Close followed by destruction is
// harmless.
DocumentObject::~DocumentObject() { Close(); }

// Close runs once: m_closed turns later calls into no-ops. Clearing m_view first makes GetWindow
// fail, readyState report "complete" and setTimeout refuse from here on.
void DocumentObject::Close() {
    if (m_closed) return;
    m_closed = true;
    m_view = nullptr;
    m_events.DropSinks();
    if (m_scripts) {
        // The page's own script objects are emptied first: the engine keeps
        // objects caught in closure cycles alive after it is closed, and with
        // them whatever they refer to.
        SweepPageScriptObjects(*this, *m_scripts);
        // m_scripts is cleared before the host is closed so that RunPageScripts stops at its next
        // step. ScriptHost::Close only marks the host when a call is in progress, and the engine
        // then closes after that call leaves.
        ScriptHost* scripts = m_scripts;
        m_scripts = nullptr;
        scripts->Close();
        scripts->Release();
    }
    // Values that scripts stored on the document's objects may hold script
    // objects that hold these objects back.
    std::vector<Scriptable*> members(m_members.begin(), m_members.end());
    for (Scriptable* s : members) {
        // Each member gets an extra reference for the rest of Close, so dropping one object's
        // expandos cannot free another member that the loop below has not reached yet.
        s->Dispatch()->AddRef();
    }
    for (Scriptable* s : members) {
        s->DropExpandos();
        // Elements are detached from their nodes as well; other kinds of member only lose their
        // expandos.
        if (auto* element = dynamic_cast<ElementObject*>(s)) element->Detach();
    }
    DropExpandos();
    if (m_window) {
        // m_window is cleared before any release, so code re-entered during teardown sees no
        // window. Detach releases the window's document reference and its proxy; the final Release
        // drops this document's own reference.
        WindowObject* window = m_window;
        m_window = nullptr;
        window->DropExpandos();
        window->Detach();
        window->Release();
    }
    // These releases balance the extra references taken above and may destroy members.
    for (Scriptable* s : members) s->Dispatch()->Release();
}

// True for this document, its window, or any object still registered in m_members; null is never
// owned. The const_cast is needed only for the set lookup.
bool DocumentObject::OwnsObject(const Scriptable* object) const {
    if (!object) return false;
    if (object == this || object == m_window) return true;
    return m_members.count(const_cast<Scriptable*>(object)) != 0;
}

// Erasing an object that is not registered does nothing.
void DocumentObject::Unregister(Scriptable* object) {
    m_members.erase(object);
}

// IUnknown and IDispatchEx both return the IDispatchEx base, so both give the same identity
// pointer. The pointer handed out carries a reference taken here.
HRESULT DocumentObject::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatchEx) *out = static_cast<IDispatchEx*>(this);
    else if (iid == IID_IDispatch || iid == __uuidof(IHtmlViewDocument)) *out = static_cast<IHtmlViewDocument*>(this);
    else if (iid == __uuidof(IHtmlViewDocument3)) *out = static_cast<IHtmlViewDocument3*>(this);
    else if (iid == IID_IOleWindow) *out = static_cast<IOleWindow*>(this);
    else if (iid == IID_IConnectionPointContainer) *out = static_cast<IConnectionPointContainer*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Reuses the script object already attached to the node, so repeated lookups of one node give the
// same object, and adds a reference for the caller. Otherwise a new ElementObject is made and its
// dispatch is returned with no extra AddRef here.
HRESULT DocumentObject::ElementFor(const std::shared_ptr<Node>& node, IDispatch** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Text and other non-element nodes have no script object.
    if (!node || !node->IsElement()) return E_INVALIDARG;
    if (node->object) {
        node->object->AddRef();
        *out = node->object->PrimaryDispatch();
        return S_OK;
    }
    auto* element = new (std::nothrow) ElementObject(this, node);
    if (!element) return E_OUTOFMEMORY;
    *out = element->PrimaryDispatch();
    return S_OK;
}

// The collection holds the node list it is given, a snapshot taken at this call, so nodes added
// later do not appear in it.
HRESULT DocumentObject::NewCollection(std::vector<std::shared_ptr<Node>> items, IDispatch** out) {
    if (!out) return E_POINTER;
    auto* collection = new (std::nothrow) CollectionObject(this, std::move(items));
    *out = collection ? collection->PrimaryDispatch() : nullptr;
    return collection ? S_OK : E_OUTOFMEMORY;
}

// Compares the id attribute exactly, case included, and returns the first match in collection
// order; null when none matches.
std::shared_ptr<Node> DocumentObject::FindById(const std::wstring& id) const {
    std::vector<std::shared_ptr<Node>> all;
    CollectElements(m_root, all);
    for (const auto& n : all) {
        const std::wstring* v = n->Attribute(L"id");
        if (v && *v == id) return n;
    }
    return nullptr;
}

namespace {

// A script element that the page runs: JScript by its type or language, or
// no type at all.
bool IsRunnableScript(const Node& node) {
    // The type attribute wins over language when both are present, and a substring test decides.
    // For example type="text/javascript" runs, type="text/vbscript" language="javascript" does
    // not, and a script with neither attribute, or an empty type, runs.
    if (node.tag != L"script") return false;
    const std::wstring* type = node.Attribute(L"type");
    const std::wstring* language = node.Attribute(L"language");
    std::wstring kind = ToLower(type ? *type : language ? *language : L"");
    return kind.empty() || kind.find(L"javascript") != std::wstring::npos ||
           kind.find(L"jscript") != std::wstring::npos || kind.find(L"ecmascript") != std::wstring::npos;
}

}  // namespace

// Gives the src addresses of the runnable scripts in document order, resolved against `base`,
// duplicates kept. RunPageScripts looks sources up by src resolved against the document URL, so
// the keys match only when `base` is that URL.
std::vector<std::wstring> LinkedScripts(const std::shared_ptr<Node>& root, const std::wstring& base) {
    std::vector<std::shared_ptr<Node>> all;
    CollectElements(root, all);
    std::vector<std::wstring> addresses;
    for (const auto& node : all) {
        if (!IsRunnableScript(*node)) continue;
        if (const std::wstring* src = node->Attribute(L"src")) addresses.push_back(ResolveUrl(base, *src));
    }
    return addresses;
}

// The element list is gathered once, so scripts that document.write adds while this loop runs are
// not run by it. The check at the top of the loop matters because a script may close this
// document.
void DocumentObject::RunPageScripts(const ScriptSources& sources) {
    std::vector<std::shared_ptr<Node>> all;
    CollectElements(m_root, all);
    for (const auto& node : all) {
        if (m_closed || !m_scripts) return;
        if (!IsRunnableScript(*node)) continue;
        std::wstring code;
        if (const std::wstring* src = node->Attribute(L"src")) {
            auto fetched = sources.find(ResolveUrl(m_url, *src));
            if (fetched == sources.end()) {
                // A script whose source was not supplied is recorded as an error and skipped; the
                // scripts after it still run.
                RecordedScriptErrors().push_back(L"cannot load script " + *src);
                continue;
            }
            code = fetched->second;
        } else {
            code = node->InnerText();
        }
        m_scripts->Run(code);
    }
}

// lastModified and referrer always read as empty text.
HRESULT DocumentObject::get_lastModified(BSTR* text) { return ReturnString(L"", text); }
HRESULT DocumentObject::get_referrer(BSTR* text) { return ReturnString(L"", text); }

// Returns the text of the first title element, or empty text when the page has none.
HRESULT DocumentObject::get_title(BSTR* text) {
    return NoThrow([&]() -> HRESULT {
    auto title = FindFirst(m_root, L"title");
    return ReturnString(title ? title->InnerText() : L"", text);
});
}

HRESULT DocumentObject::get_URL(BSTR* text) { return NoThrow([&] { return ReturnString(m_url, text); }); }

// The colour is stored under `which` as text converted from the script's value, with no check that
// it names a colour.
HRESULT DocumentObject::PutColor(int which, const VARIANT& color) {
    return NoThrow([&]() -> HRESULT {
    std::wstring text;
    HRESULT hr = ArgToString(&color, text);
    if (FAILED(hr)) return hr;
    m_colors[which] = text;
    return S_OK;
});
}

// The VARIANT is initialized before it is filled, so every path leaves it in a state the caller
// may clear.
HRESULT DocumentObject::GetColor(int which, VARIANT* color) {
    return NoThrow([&]() -> HRESULT {
    if (!color) return E_POINTER;
    VariantInit(color);
    return ReturnStringVariant(m_colors[which], color);
});
}

// The cookie is kept as one string: each put replaces the whole value, nothing is parsed or
// merged, and a null BSTR stores empty text.
HRESULT DocumentObject::put_cookie(BSTR text) {
    return NoThrow([&]() -> HRESULT {
    m_cookie = text ? text : L"";
    return S_OK;
});
}
HRESULT DocumentObject::get_cookie(BSTR* text) { return NoThrow([&] { return ReturnString(m_cookie, text); }); }
// The domain is stored the same way, with no check against the document URL.
HRESULT DocumentObject::put_domain(BSTR text) {
    return NoThrow([&]() -> HRESULT {
    m_domain = text ? text : L"";
    return S_OK;
});
}
HRESULT DocumentObject::get_domain(BSTR* text) { return NoThrow([&] { return ReturnString(m_domain, text); }); }

// All items are converted and joined before anything is parsed, so write("<b>", "x</b>") appends
// one fragment "<b>x</b>". The first item that cannot be converted ends the loop, and its error is
// returned with nothing appended. `newline` adds CR LF, as writeln does. It fails with E_FAIL when
// the page has no body.
HRESULT DocumentObject::Write(SAFEARRAY* texts, bool newline) {
    return NoThrow([&]() -> HRESULT {
    if (!texts) return E_INVALIDARG;
    VARIANT* items = nullptr;
    HRESULT hr = SafeArrayAccessData(texts, reinterpret_cast<void**>(&items));
    if (FAILED(hr)) return hr;
    std::wstring markup;
    // Only the element count of the first dimension is used, and items are read from the start of
    // the array data.
    LONG count = static_cast<LONG>(texts->rgsabound[0].cElements);
    for (LONG k = 0; k < count && SUCCEEDED(hr); ++k) {
        std::wstring part;
        hr = ArgToString(&items[k], part);
        markup += part;
    }
    // The array is unlocked before a failed conversion is reported, so that early return cannot
    // leave it locked.
    SafeArrayUnaccessData(texts);
    if (FAILED(hr)) return hr;
    if (newline) markup += L"\r\n";
    // Written markup goes to the end of the body.
    auto body = FindFirst(m_root, L"body");
    if (!body) return E_FAIL;
    for (auto& node : ParseFragment(markup)) body->AppendChild(node);
    return S_OK;
});
}

// Fails with E_FAIL once Close has cleared the view.
HRESULT DocumentObject::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = nullptr;
    if (!m_view) return E_FAIL;
    *window = m_view->Window();
    return S_OK;
}

// The document offers a single connection point, m_events.
HRESULT DocumentObject::EnumConnectionPoints(IEnumConnectionPoints** out) { return EnumOneConnectionPoint(&m_events, out); }

// Only IDispatch event sinks are supported; the returned point carries a new reference.
HRESULT DocumentObject::FindConnectionPoint(REFIID iid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IDispatch) return CONNECT_E_NOCONNECTION;
    *out = &m_events;
    m_events.AddRef();
    return S_OK;
}

const MemberInfo* DocumentObject::Members() const { return kDocumentMembers; }

// Read-only members answer any property put with DISP_E_MEMBERNOTFOUND, which is how script sees
// them as not settable.
HRESULT DocumentObject::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    // A missing node becomes a VT_NULL result with S_OK, so getElementById for an unknown id gives
    // null to script instead of raising an error.
    auto returnElement = [&](const std::shared_ptr<Node>& node) -> HRESULT {
        if (!node) {
            if (result) { result->vt = VT_NULL; }
            return S_OK;
        }
        IDispatch* object = nullptr;
        HRESULT hr = ElementFor(node, &object);
        if (FAILED(hr)) return hr;
        return ReturnDispatchVariant(object, result);
    };
    switch (id) {
    case kDocAll:
    case kDocFrames: {
        if (put) return DISP_E_MEMBERNOTFOUND;
        std::vector<std::shared_ptr<Node>> items;
        // "all" holds every element, while "frames" is always an empty collection.
        if (id == kDocAll) CollectElements(m_root, items);
        IDispatch* collection = nullptr;
        HRESULT hr = NewCollection(std::move(items), &collection);
        if (FAILED(hr)) return hr;
        return ReturnDispatchVariant(collection, result);
    }
    case kDocBody:
        return put ? DISP_E_MEMBERNOTFOUND : returnElement(FindFirst(m_root, L"body"));
    case kDocDocumentElement:
        return put ? DISP_E_MEMBERNOTFOUND : returnElement(FindFirst(m_root, L"html"));
    // getElementById and getElementsByTagName are accepted only as method calls.
    case kDocGetElementById: {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        std::wstring elementId;
        HRESULT hr = ArgToString(PositionalArg(params, 0), elementId);
        if (FAILED(hr)) return hr;
        return returnElement(FindById(elementId));
    }
    case kDocGetElementsByTagName: {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        std::wstring tag;
        HRESULT hr = ArgToString(PositionalArg(params, 0), tag);
        if (FAILED(hr)) return hr;
        // The name is lower-cased before it is compared, so "DIV" matches div elements, and "*"
        // matches every element.
        tag = ToLower(tag);
        std::vector<std::shared_ptr<Node>> all, matches;
        CollectElements(m_root, all);
        for (const auto& n : all)
            if (tag == L"*" || n->tag == tag) matches.push_back(n);
        IDispatch* collection = nullptr;
        hr = NewCollection(std::move(matches), &collection);
        if (FAILED(hr)) return hr;
        return ReturnDispatchVariant(collection, result);
    }
    case kDocTitle: {
        if (put) return DISP_E_MEMBERNOTFOUND;
        BSTR title = nullptr;
        HRESULT hr = get_title(&title);
        if (FAILED(hr)) return hr;
        // The BSTR from get_title becomes the result's. When there is no result it is freed here,
        // so nothing leaks.
        if (result) { result->vt = VT_BSTR; result->bstrVal = title; }
        else SysFreeString(title);
        return S_OK;
    }
    case kDocUrl:
        return put ? DISP_E_MEMBERNOTFOUND : ReturnStringVariant(m_url, result);
    case kDocReadyState: {
        // Reads "interactive" only while the view is busy and this is still its current document.
        // After Close, or once a newer document replaces this one, it reads "complete".
        bool loading = m_view && m_view->Busy() && m_view->Document() == this;
        return ReturnStringVariant(loading ? L"interactive" : L"complete", result);
    }
    case kDocCookie: {
        // A put converts the value straight into m_cookie, the same string that put_cookie
        // replaces.
        if (put) return ArgToString(PutValue(params), m_cookie);
        return ReturnStringVariant(m_cookie, result);
    }
    case kDocParentWindow:
    case kDocWindow:
        // Both names return the window object's primary dispatch with a new reference, not the
        // proxy that window.window returns.
        if (put) return DISP_E_MEMBERNOTFOUND;
        if (!m_window) return E_FAIL;
        m_window->AddRef();
        return ReturnDispatchVariant(m_window->PrimaryDispatch(), result);
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// ---------------------------------------------------------------------------
// Window

namespace {

// DISPIDs of the window's own members. Names that are not in this table go to ResolveExtra.
enum WindowMember : DISPID {
    kWinDocument = 1, kWinWindow, kWinSelf, kWinParent, kWinTop, kWinLength, kWinAlert, kWinSetTimeout,
    kWinClearTimeout, kWinFrames,
};
const MemberInfo kWindowMembers[] = {
    {L"document", kWinDocument}, {L"window", kWinWindow}, {L"self", kWinSelf}, {L"parent", kWinParent},
    {L"top", kWinTop}, {L"length", kWinLength}, {L"alert", kWinAlert}, {L"setTimeout", kWinSetTimeout},
    {L"clearTimeout", kWinClearTimeout}, {L"frames", kWinFrames}, {nullptr, 0},
};

}  // namespace

// The window holds a reference to its document, and its proxy holds one to the window. Detach
// breaks both links.
WindowObject::WindowObject(DocumentObject* document) : m_document(document) {
    m_document->AddRef();
    m_proxy = new WindowProxy(this);
}

WindowObject::~WindowObject() { Detach(); }

// Scripts get the proxy while the window is attached and the window's own dispatch after Detach.
IDispatch* WindowObject::ScriptFacing() {
    if (m_proxy) return m_proxy;
    return PrimaryDispatch();
}

// Each field is cleared before its release, so a call re-entered from a release sees a detached
// window. The forwarded names go first because their DISPIDs point into the engine that is going
// away.
void WindowObject::Detach() {
    m_forwarded.clear();
    WindowProxy* proxy = m_proxy;
    m_proxy = nullptr;
    DocumentObject* document = m_document;
    m_document = nullptr;
    if (document) document->Release();
    // The proxy's reference may be the last one to this window: nothing of
    // this object is touched once the proxy has let go.
    if (proxy) {
        proxy->Detach();
        proxy->Release();
    }
}

HRESULT WindowObject::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatchEx) *out = static_cast<IDispatchEx*>(this);
    else if (iid == IID_IDispatch || iid == __uuidof(IHtmlViewWindow)) *out = static_cast<IHtmlViewWindow*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Always zero, with S_OK.
HRESULT WindowObject::get_length(LONG* count) {
    if (!count) return E_POINTER;
    *count = 0;  // pages of this control have no frames
    return S_OK;
}

// Does nothing when the document or its view is gone, and always returns S_OK.
HRESULT WindowObject::clearTimeout(LONG timerId) {
    View* view = m_document ? m_document->OwnerView() : nullptr;
    if (view) view->ClearTimeout(timerId);
    return S_OK;
}

// A single VT_BYREF|VT_VARIANT wrapper is unwrapped. Only a string or a dispatch (function) value
// is accepted, and the third argument is ignored. A timer id of 0 from the view counts as failure
// and gives E_FAIL.
HRESULT WindowObject::setTimeout(VARIANT* expression, LONG delay, VARIANT*, LONG* timerId) {
    return NoThrow([&]() -> HRESULT {
    if (!expression || !timerId) return E_POINTER;
    *timerId = 0;
    View* view = m_document ? m_document->OwnerView() : nullptr;
    if (!view) return E_FAIL;
    const VARIANT* value = expression;
    if (V_VT(value) == (VT_BYREF | VT_VARIANT)) value = V_VARIANTREF(value);
    if (V_VT(value) != VT_BSTR && V_VT(value) != VT_DISPATCH) return E_INVALIDARG;
    *timerId = view->SetTimeout(m_document, *value, delay);
    return *timerId ? S_OK : E_FAIL;
});
}

const MemberInfo* WindowObject::Members() const { return kWindowMembers; }

HRESULT WindowObject::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    switch (id) {
    case kWinDocument:
        if (put) return DISP_E_MEMBERNOTFOUND;
        if (!m_document) return E_FAIL;
        m_document->AddRef();
        return ReturnDispatchVariant(m_document->PrimaryDispatch(), result);
    case kWinWindow:
    case kWinSelf:
    case kWinParent:
    case kWinTop:
    case kWinFrames: {
        if (put) return DISP_E_MEMBERNOTFOUND;
        // window, self, parent, top and frames all return the script-facing object, the proxy
        // while attached, with a reference for the result.
        IDispatch* self = ScriptFacing();
        self->AddRef();
        return ReturnDispatchVariant(self, result);
    }
    case kWinLength:
        // length reads 0 on a get and on a put alike.
        if (result) { result->vt = VT_I4; result->lVal = 0; }
        return S_OK;
    case kWinAlert: {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        std::wstring text;
        VARIANT* arg = PositionalArg(params, 0);
        // A call with no argument records empty text, and an argument that cannot be converted
        // records "[object]". The text goes into RecordedAlerts and no dialog is opened here.
        if (arg && FAILED(ArgToString(arg, text))) text = L"[object]";
        RecordedAlerts().push_back(text);
        return S_OK;
    }
    case kWinSetTimeout: {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        VARIANT* expression = PositionalArg(params, 0);
        if (!expression) return DISP_E_PARAMNOTFOUND;
        // The delay defaults to 0 and stays 0 when it cannot be converted. setTimeout(f, "250")
        // converts to 250.
        LONG delay = 0;
        if (VARIANT* d = PositionalArg(params, 1)) {
            VARIANT number;
            VariantInit(&number);
            if (SUCCEEDED(VariantChangeType(&number, d, 0, VT_I4))) delay = number.lVal;
        }
        LONG timer = 0;
        HRESULT hr = setTimeout(expression, delay, PositionalArg(params, 2), &timer);
        if (FAILED(hr)) return hr;
        if (result) { result->vt = VT_I4; result->lVal = timer; }
        return S_OK;
    }
    case kWinClearTimeout: {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        VARIANT number;
        VariantInit(&number);
        VARIANT* arg = PositionalArg(params, 0);
        // A missing or non-numeric id does nothing and still succeeds.
        if (arg && SUCCEEDED(VariantChangeType(&number, arg, 0, VT_I4))) clearTimeout(number.lVal);
        return S_OK;
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// Names the window does not know are the script engine's globals ("Function",
// "Object", the page's own functions and variables).
HRESULT WindowObject::ResolveExtra(BSTR name, DWORD flags, DISPID* id) {
    // Unknown names are looked up in the engine's globals and cached in m_forwarded, and each one
    // gets kExtraBase plus its index. For example, the first such name gets kExtraBase, the next
    // kExtraBase+1, and a repeat of the first finds its old entry. The cache compares names
    // exactly.
    ScriptHost* scripts = m_document ? m_document->Scripts() : nullptr;
    IDispatchEx* globals = scripts ? scripts->Globals() : nullptr;
    if (!globals) return DISP_E_UNKNOWNNAME;
    for (size_t k = 0; k < m_forwarded.size(); ++k) {
        if (m_forwarded[k].name == name) { *id = kExtraBase + static_cast<DISPID>(k); return S_OK; }
    }
    DISPID engineId = DISPID_UNKNOWN;
    // fdexNameEnsure is stripped so that a lookup never creates a global in the engine. Any engine
    // failure reads as an unknown name.
    HRESULT hr = globals->GetDispID(name, flags & ~static_cast<DWORD>(fdexNameEnsure), &engineId);
    if (FAILED(hr)) return DISP_E_UNKNOWNNAME;
    m_forwarded.push_back({name, engineId});
    *id = kExtraBase + static_cast<DISPID>(m_forwarded.size() - 1);
    return S_OK;
}

// The index comes from the DISPID. An id outside the cache, or an engine that is gone, gives
// DISP_E_MEMBERNOTFOUND.
HRESULT WindowObject::InvokeExtra(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO* ei, IServiceProvider* caller) {
    size_t k = static_cast<size_t>(id - kExtraBase);
    ScriptHost* scripts = m_document ? m_document->Scripts() : nullptr;
    IDispatchEx* globals = scripts ? scripts->Globals() : nullptr;
    if (k >= m_forwarded.size() || !globals) return DISP_E_MEMBERNOTFOUND;
    // The Call guard keeps the host alive and counted as busy, so a Close during this invoke is
    // put off until the call returns.
    ScriptHost::Call call(*scripts);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // A null DISPPARAMS is replaced with an empty one before the call goes to the engine.
    return globals->InvokeEx(m_forwarded[k].engineId, lcid, flags, params ? params : &none, result, ei, caller);
}

// ---------------------------------------------------------------------------
// Window proxy

namespace {

// Answered only by the proxy, with the proxy itself: how FromIdentity knows it.
// {6B3C2A0E-5D41-4F7A-9C1E-2B8D7F40A913}
const IID kWindowProxyIid = {0x6B3C2A0E, 0x5D41, 0x4F7A, {0x9C, 0x1E, 0x2B, 0x8D, 0x7F, 0x40, 0xA9, 0x13}};

}  // namespace

// The proxy holds a reference to its window. Once detached it forwards nothing, and each method
// returns a failure or an empty answer.
WindowProxy::WindowProxy(WindowObject* window) : m_window(window) { m_window->AddRef(); }

WindowProxy::~WindowProxy() { Detach(); }

// Running Detach twice is harmless, because the field is cleared before the release.
void WindowProxy::Detach() {
    if (!m_window) return;
    WindowObject* window = m_window;
    m_window = nullptr;
    window->Release();
}

// Returns the new count and deletes the proxy when it reaches zero.
ULONG WindowProxy::Release() {
    const LONG r = InterlockedDecrement(&m_ref);
    if (r == 0) delete this;
    return r;
}

// Only the proxy answers kWindowProxyIid, and it returns itself. The reference from that
// QueryInterface is dropped at once because the caller's identity keeps the proxy alive. Any other
// object gives null.
WindowProxy* WindowProxy::FromIdentity(IUnknown* identity) {
    if (!identity) return nullptr;
    WindowProxy* proxy = nullptr;
    if (FAILED(identity->QueryInterface(kWindowProxyIid, reinterpret_cast<void**>(&proxy))) || !proxy) return nullptr;
    proxy->Release();  // borrowed: the caller holds the identity
    return proxy;
}

// The window's dispatch, or null once Detach has run.
IDispatchEx* WindowProxy::Target() const { return m_window ? m_window->Dispatch() : nullptr; }

// All four interfaces return the same pointer, so the proxy has an identity of its own, separate
// from the window's.
HRESULT WindowProxy::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IDispatchEx || iid == kWindowProxyIid)
        *out = static_cast<IDispatchEx*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// The proxy offers no type information.
HRESULT WindowProxy::GetTypeInfoCount(UINT* count) {
    if (!count) return E_INVALIDARG;
    *count = 0;
    return S_OK;
}

HRESULT WindowProxy::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT WindowProxy::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) {
    IDispatchEx* target = Target();
    if (!target) {
        // Every requested id is set to DISPID_UNKNOWN when the proxy is detached.
        for (UINT k = 0; ids && k < count; ++k) ids[k] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    return target->GetIDsOfNames(iid, names, count, lcid, ids);
}

// Passed to the window unchanged. Once detached this fails with E_FAIL, and InvokeEx behaves the
// same way.
HRESULT WindowProxy::Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                            EXCEPINFO* ei, UINT* argError) {
    IDispatchEx* target = Target();
    if (!target) return E_FAIL;
    return target->Invoke(id, iid, lcid, flags, params, result, ei, argError);
}

HRESULT WindowProxy::GetDispID(BSTR name, DWORD flags, DISPID* id) {
    IDispatchEx* target = Target();
    if (!target) {
        if (id) *id = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    return target->GetDispID(name, flags, id);
}

HRESULT WindowProxy::InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* ei,
                              IServiceProvider* caller) {
    IDispatchEx* target = Target();
    if (!target) return E_FAIL;
    return target->InvokeEx(id, lcid, flags, params, result, ei, caller);
}

HRESULT WindowProxy::DeleteMemberByName(BSTR name, DWORD flags) {
    IDispatchEx* target = Target();
    // A deletion through a detached proxy gives S_FALSE.
    return target ? target->DeleteMemberByName(name, flags) : S_FALSE;
}

HRESULT WindowProxy::DeleteMemberByDispID(DISPID id) {
    IDispatchEx* target = Target();
    return target ? target->DeleteMemberByDispID(id) : S_FALSE;
}

HRESULT WindowProxy::GetMemberProperties(DISPID id, DWORD fetch, DWORD* properties) {
    IDispatchEx* target = Target();
    if (!target) {
        if (properties) *properties = 0;
        return DISP_E_MEMBERNOTFOUND;
    }
    return target->GetMemberProperties(id, fetch, properties);
}

HRESULT WindowProxy::GetMemberName(DISPID id, BSTR* name) {
    IDispatchEx* target = Target();
    if (!target) {
        if (name) *name = nullptr;
        return DISP_E_MEMBERNOTFOUND;
    }
    return target->GetMemberName(id, name);
}

HRESULT WindowProxy::GetNextDispID(DWORD flags, DISPID id, DISPID* next) {
    IDispatchEx* target = Target();
    if (!target) {
        if (next) *next = DISPID_UNKNOWN;
        // For a detached proxy, S_FALSE with DISPID_UNKNOWN ends any enumeration at once.
        return S_FALSE;
    }
    return target->GetNextDispID(flags, id, next);
}

// The proxy reports no namespace parent.
HRESULT WindowProxy::GetNameSpaceParent(IUnknown** parent) {
    if (parent) *parent = nullptr;
    return E_NOTIMPL;
}

// ---------------------------------------------------------------------------
// Browser

namespace {

// The browser has only read-only properties and one method. InvokeMember rejects every put before
// its switch.
enum BrowserMember : DISPID { kBrDocument = 1, kBrBusy, kBrLocationUrl, kBrNavigate };
const MemberInfo kBrowserMembers[] = {
    {L"Document", kBrDocument}, {L"Busy", kBrBusy}, {L"LocationURL", kBrLocationUrl},
    {L"Navigate", kBrNavigate}, {nullptr, 0},
};

}  // namespace

// The view pointer is held without a reference.
BrowserObject::BrowserObject(View* view) : m_view(view) {}

BrowserObject::~BrowserObject() {
    if (m_site) m_site->Release();
}

// IOleWindow and IOleInPlaceObject both return the IOleInPlaceObject pointer.
HRESULT BrowserObject::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatchEx) *out = static_cast<IDispatchEx*>(this);
    else if (iid == IID_IDispatch || iid == __uuidof(IHtmlViewBrowser)) *out = static_cast<IHtmlViewBrowser*>(this);
    else if (iid == IID_IOleObject) *out = static_cast<IOleObject*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject) *out = static_cast<IOleInPlaceObject*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// The flags, target frame and headers are ignored. A null URL is passed on as empty text, and
// E_FAIL is returned once the view is gone.
HRESULT BrowserObject::Navigate(BSTR url, LONG, BSTR, BSTR) {
    return NoThrow([&]() -> HRESULT {
    if (!m_view) return E_FAIL;
    return m_view->Navigate(url ? url : L"", nullptr);
});
}

HRESULT BrowserObject::Stop() {
    if (!m_view) return E_FAIL;
    m_view->Stop();
    return S_OK;
}

HRESULT BrowserObject::get_Busy(LONG* busy) {
    if (!busy) return E_POINTER;
    *busy = m_view && m_view->Busy() ? 1 : 0;
    return S_OK;
}

// When there is no current document, this gives S_FALSE with a null pointer instead of an error.
HRESULT BrowserObject::get_Document(IDispatch** document) {
    if (!document) return E_POINTER;
    *document = nullptr;
    DocumentObject* current = m_view ? m_view->Document() : nullptr;
    if (!current) return S_FALSE;
    current->AddRef();
    *document = current->PrimaryDispatch();
    return S_OK;
}

// The new site is referenced before the old one is released, so setting the same site twice cannot
// free it. A null site clears the field.
HRESULT BrowserObject::SetClientSite(IOleClientSite* site) {
    if (site) site->AddRef();
    if (m_site) m_site->Release();
    m_site = site;
    return S_OK;
}

// S_OK with a null site when none has been set.
HRESULT BrowserObject::GetClientSite(IOleClientSite** site) {
    if (!site) return E_POINTER;
    *site = m_site;
    if (m_site) m_site->AddRef();
    return S_OK;
}

// Only the content aspect is accepted. The extent is stored and reported back but never applied to
// the window.
HRESULT BrowserObject::SetExtent(DWORD aspect, SIZEL* size) {
    if (!size) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return E_INVALIDARG;
    m_extent = *size;
    return S_OK;
}

HRESULT BrowserObject::GetExtent(DWORD aspect, SIZEL* size) {
    if (!size) return E_POINTER;
    if (aspect != DVASPECT_CONTENT) return E_INVALIDARG;
    *size = m_extent;
    return S_OK;
}

HRESULT BrowserObject::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = m_view ? m_view->Window() : nullptr;
    return m_view ? S_OK : E_FAIL;
}

// Moves the view's window to `position`, and the clip rectangle is ignored. For example,
// {10,20,110,70} becomes MoveWindow(10, 20, 100, 50). A failed move returns the Win32 error as an
// HRESULT.
HRESULT BrowserObject::SetObjectRects(LPCRECT position, LPCRECT) {
    if (!position) return E_POINTER;
    if (!m_view) return E_FAIL;
    if (!MoveWindow(m_view->Window(), position->left, position->top, position->right - position->left,
                    position->bottom - position->top, TRUE))
        return HRESULT_FROM_WIN32(GetLastError());
    return S_OK;
}

const MemberInfo* BrowserObject::Members() const { return kBrowserMembers; }

HRESULT BrowserObject::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
    case kBrDocument: {
        IDispatch* document = nullptr;
        // get_Document's result is not checked. Without a document, `document` stays null and
        // script gets a VT_DISPATCH null.
        get_Document(&document);
        if (result) { result->vt = VT_DISPATCH; result->pdispVal = document; }
        else if (document) document->Release();
        return S_OK;
    }
    case kBrBusy:
        // Busy is returned to script as a VARIANT_BOOL, while get_Busy returns 1 or 0.
        if (result) { result->vt = VT_BOOL; result->boolVal = m_view && m_view->Busy() ? VARIANT_TRUE : VARIANT_FALSE; }
        return S_OK;
    case kBrLocationUrl:
        // The URL of the view's current document, or empty text when there is none.
        return ReturnStringVariant(m_view && m_view->Document() ? m_view->Document()->Url() : L"", result);
    case kBrNavigate: {
        if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
        std::wstring url;
        HRESULT hr = ArgToString(PositionalArg(params, 0), url);
        if (FAILED(hr)) return hr;
        // Script's Navigate takes only the URL argument.
        return m_view ? m_view->Navigate(url, nullptr) : E_FAIL;
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

// ---------------------------------------------------------------------------
// Script engine

namespace {

// Hosts whose engine waits for the thread's next timer message to close, one
// reference each (user-interface thread only).
std::vector<ScriptHost*> g_hostsToClose;
// Zero while no close timer is pending. One thread timer serves every host queued in
// g_hostsToClose.
UINT_PTR g_closeTimer = 0;

}  // namespace

// The guard adds a reference so the host outlives the call even if its other references go. It
// also counts the call, so Close only marks the host while the call is in progress.
ScriptHost::Call::Call(ScriptHost& host) : m_host(host) {
    m_host.AddRef();
    ++m_host.m_calls;
}

// A close marked during the call runs here once the count is back to zero. The Release comes last
// because it may delete the host.
ScriptHost::Call::~Call() {
    --m_host.m_calls;
    m_host.CloseIfIdle();
    m_host.Release();
}

// The window reference is released in CloseNow.
ScriptHost::ScriptHost(WindowObject* window) : m_window(window) { m_window->AddRef(); }

ScriptHost::~ScriptHost() { CloseNow(); }

// Returns the new count and deletes the host when it reaches zero.
ULONG ScriptHost::Release() {
    LONG r = InterlockedDecrement(&m_ref);
    if (r == 0) delete this;
    return r;
}

// Answers as the engine's site and as its site window.
HRESULT ScriptHost::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IActiveScriptSite) *out = static_cast<IActiveScriptSite*>(this);
    else if (iid == IID_IActiveScriptSiteWindow) *out = static_cast<IActiveScriptSiteWindow*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

// Order of steps: create the JScript engine, initialize parsing, set this site, add "window",
// start, then get the globals as IDispatchEx. The first failure stops the chain and closes the
// host. That close also releases the window, so a failed host later reports no "window" item.
HRESULT ScriptHost::Start() {
    CLSID jscript;
    HRESULT hr = CLSIDFromProgID(L"JScript", &jscript);
    if (FAILED(hr)) return hr;
    hr = CoCreateInstance(jscript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript, reinterpret_cast<void**>(&m_engine));
    if (FAILED(hr)) return hr;
    hr = m_engine->QueryInterface(IID_IActiveScriptParse, reinterpret_cast<void**>(&m_parse));
    if (SUCCEEDED(hr)) hr = m_parse->InitNew();
    if (SUCCEEDED(hr)) hr = m_engine->SetScriptSite(this);
    // SCRIPTITEM_GLOBALMEMBERS makes the window's members reachable in script as bare names, such
    // as alert or document.
    if (SUCCEEDED(hr)) hr = m_engine->AddNamedItem(L"window", SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS);
    if (SUCCEEDED(hr)) hr = m_engine->SetScriptState(SCRIPTSTATE_STARTED);
    IDispatch* globals = nullptr;
    if (SUCCEEDED(hr)) hr = m_engine->GetScriptDispatch(nullptr, &globals);
    if (SUCCEEDED(hr)) {
        hr = globals->QueryInterface(IID_IDispatchEx, reinterpret_cast<void**>(&m_globals));
        globals->Release();
    }
    if (FAILED(hr)) Close();
    return hr;
}

// Returns E_UNEXPECTED when the engine never started or has closed. An error is recorded here only
// when OnScriptError has not already recorded one during this parse, so one failure is listed
// once.
HRESULT ScriptHost::Run(const std::wstring& code) {
    if (!m_parse) return E_UNEXPECTED;
    Call call(*this);
    size_t errorsBefore = RecordedScriptErrors().size();
    EXCEPINFO ei = {};
    HRESULT hr = m_parse->ParseScriptText(code.c_str(), nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISVISIBLE,
                                          nullptr, &ei);
    if (FAILED(hr) && RecordedScriptErrors().size() == errorsBefore) {
        // 64 characters hold "script error 0x", eight hex digits and the terminator.
        wchar_t text[64];
        wsprintfW(text, L"script error 0x%08lX", static_cast<unsigned long>(hr));
        RecordedScriptErrors().push_back(ei.bstrDescription ? ei.bstrDescription : text);
    }
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);
    return hr;
}

// The result is initialized before any check, so callers may clear it on every path. A failure is
// not recorded here.
HRESULT ScriptHost::Evaluate(const std::wstring& expression, VARIANT* result) {
    if (!result) return E_POINTER;
    VariantInit(result);
    if (!m_parse) return E_UNEXPECTED;
    Call call(*this);
    EXCEPINFO ei = {};
    HRESULT hr = m_parse->ParseScriptText(expression.c_str(), nullptr, nullptr, nullptr, 0, 0,
                                          SCRIPTTEXT_ISEXPRESSION, result, &ei);
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);
    return hr;
}

// Calls the function object with no arguments and throws away its return value. A failure is
// recorded with the engine's description, or "script error" when there is none.
HRESULT ScriptHost::CallFunction(IDispatch* function) {
    if (!function) return E_POINTER;
    Call call(*this);
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO ei = {};
    HRESULT hr = function->Invoke(DISPID_VALUE, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result,
                                  &ei, nullptr);
    if (FAILED(hr)) RecordedScriptErrors().push_back(ei.bstrDescription ? ei.bstrDescription : L"script error");
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrHelpFile);
    VariantClear(&result);
    return hr;
}

// While a call is in progress the close is only marked. It runs when the last Call guard leaves,
// or from the timer that OnLeaveScript arranges.
void ScriptHost::Close() {
    if (m_calls > 0) {
        m_closeMarked = true;
        return;
    }
    CloseNow();
}

void ScriptHost::CloseIfIdle() {
    if (m_closeMarked && m_calls == 0) CloseNow();
}

// The queue holds a reference to each host until the timer runs. SetTimer with no window and an
// elapse of 0 fires on this thread's next timer message. If the timer cannot be made, the entry
// and its reference are taken back at once.
void ScriptHost::CloseLater() {
    AddRef();
    g_hostsToClose.push_back(this);
    if (!g_closeTimer) g_closeTimer = SetTimer(nullptr, 0, 0, CloseMarkedHosts);
    // Without a timer the engine stays open: a leak, never a close under a call.
    if (!g_closeTimer) {
        g_hostsToClose.pop_back();
        Release();
    }
}

// The timer is killed and its id cleared before the loop, and the list is swapped out. A
// CloseLater during the loop therefore starts a fresh timer and list. Releasing the queue's
// reference may delete a host.
void CALLBACK ScriptHost::CloseMarkedHosts(HWND, UINT, UINT_PTR, DWORD) {
    KillTimer(nullptr, g_closeTimer);
    g_closeTimer = 0;
    std::vector<ScriptHost*> hosts;
    hosts.swap(g_hostsToClose);
    // One that a call has entered again is marked again when that call leaves.
    for (ScriptHost* host : hosts) {
        host->CloseIfIdle();
        host->Release();
    }
}

// Every field is cleared as it is released, so CloseNow can run twice, and afterwards Run and
// Evaluate return E_UNEXPECTED. The engine pointer is cleared before engine->Close, so callbacks
// made during the close see no engine. The window reference goes last.
void ScriptHost::CloseNow() {
    m_closeMarked = false;
    if (m_globals) { m_globals->Release(); m_globals = nullptr; }
    if (m_parse) { m_parse->Release(); m_parse = nullptr; }
    if (m_engine) {
        IActiveScript* engine = m_engine;
        m_engine = nullptr;
        engine->Close();
        engine->Release();
    }
    if (m_window) {
        WindowObject* window = m_window;
        m_window = nullptr;
        window->Release();
    }
}

HRESULT ScriptHost::GetLCID(LCID* lcid) {
    if (!lcid) return E_POINTER;
    *lcid = LOCALE_USER_DEFAULT;
    return S_OK;
}

// Only "window" is known, and no type information is offered: a request that includes ITYPEINFO
// fails even when IUNKNOWN is also asked for. The item is the proxy while the window is attached.
HRESULT ScriptHost::GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) {
    if (item) *item = nullptr;
    if (info) *info = nullptr;
    if (!name || wcscmp(name, L"window") != 0 || !m_window) return TYPE_E_ELEMENTNOTFOUND;
    if (mask & SCRIPTINFO_ITYPEINFO) return TYPE_E_ELEMENTNOTFOUND;
    if (mask & SCRIPTINFO_IUNKNOWN) {
        if (!item) return E_POINTER;
        IDispatch* window = m_window->ScriptFacing();
        window->AddRef();
        *item = window;
    }
    return S_OK;
}

HRESULT ScriptHost::GetDocVersionString(BSTR* version) {
    if (version) *version = nullptr;
    return E_NOTIMPL;
}

// The deferred fill-in runs before the description is read, and "script error" is used when there
// is none. The error is always recorded and S_OK returned; Run compares counts so it does not
// record the same failure again.
HRESULT ScriptHost::OnScriptError(IActiveScriptError* error) {
    EXCEPINFO ei = {};
    std::wstring text = L"script error";
    if (error && SUCCEEDED(error->GetExceptionInfo(&ei))) {
        if (ei.pfnDeferredFillIn) ei.pfnDeferredFillIn(&ei);
        if (ei.bstrDescription) text = ei.bstrDescription;
        SysFreeString(ei.bstrSource);
        SysFreeString(ei.bstrDescription);
        SysFreeString(ei.bstrHelpFile);
    }
    RecordedScriptErrors().push_back(text);
    return S_OK;
}

// The engine's own entries into script count like Call guards, so Close is put off while script
// runs.
HRESULT ScriptHost::OnEnterScript() {
    ++m_calls;
    return S_OK;
}

HRESULT ScriptHost::OnLeaveScript() {
    // When the last call leaves with a close marked, the close is queued for the timer instead of
    // done here. The engine is therefore never closed from inside its own leave notification. The
    // positive check keeps the count from going below zero.
    if (m_calls > 0 && --m_calls == 0 && m_closeMarked) CloseLater();
    return S_OK;
}

// Reports a null window with S_OK once the document or its view is gone.
HRESULT ScriptHost::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    DocumentObject* document = m_window ? m_window->Document() : nullptr;
    View* view = document ? document->OwnerView() : nullptr;
    *window = view ? view->Window() : nullptr;
    return S_OK;
}

}  // namespace htmlview
