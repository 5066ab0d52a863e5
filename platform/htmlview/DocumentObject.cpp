// The document object of a page.
#include "DocumentObject.h"
#include "Address.h"
#include "CollectionObject.h"
#include "ElementObject.h"
#include "Records.h"
#include "ScriptHost.h"
#include "ScriptSweep.h"
#include "TestFaults.h"
#include "ViewWindow.h"
#include "WindowObject.h"

#include <algorithm>

namespace htmlview {

namespace {

// The first element below `root` in document order that `wanted` accepts;
// the walk stops there (document.body is read often and sits near the top).
template <class Wanted>
std::shared_ptr<Node> FindFirstWhere(const std::shared_ptr<Node>& root, Wanted&& wanted) {
    // The walk keeps one position per open level, not every sibling still to
    // come; once found, what is left of it only steps over the open levels'
    // remaining siblings.
    std::shared_ptr<Node> found;
    WalkElements(*root, [&](const std::shared_ptr<Node>& element) {
        if (found) return false;
        if (!wanted(*element)) return true;
        found = element;
        return false;
    });
    return found;
}

std::shared_ptr<Node> FindFirst(const std::shared_ptr<Node>& root, const wchar_t* tag) {
    return FindFirstWhere(root, [&](const Node& n) { return n.tag == tag; });
}

}  // namespace

// ---------------------------------------------------------------------------
// Document

namespace {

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

DocumentObject::DocumentObject(View* view, const std::wstring& url, std::shared_ptr<Node> root)
    : m_view(view), m_url(url), m_root(std::move(root)),
      m_events(static_cast<IHtmlViewDocument*>(this), this) {}

ComPtr<DocumentObject> DocumentObject::Create(View* view, const std::wstring& url, std::shared_ptr<Node> root) {
    ComPtr<DocumentObject> document(new DocumentObject(view, url, std::move(root)));
    // Trap: the window made first holds the document. When the engine cannot
    // be made after it, the document's own reference going would leave the
    // pair holding each other: Close breaks the cycle first.
    try {
        document->Open();
    } catch (...) {
        document->Close();
        throw;
    }
    return document;
}

void DocumentObject::Open() {
    m_window.Reset(new WindowObject(this));
    ThrowIfFaultArmed(FaultPoint::DocumentParts);
    // A page without a working engine still shows; its scripts just do not
    // run. The engine is made when the page first needs one.
    m_scripts.Reset(new ScriptHost(m_window.Get()));
}

DocumentObject::~DocumentObject() { Close(); }

void DocumentObject::Close() {
    if (m_closed) return;
    m_closed = true;
    m_view = nullptr;
    m_events.DropSinks();
    if (m_scripts) {
        // The page's own script objects are emptied first: the engine keeps
        // objects caught in closure cycles alive after it is closed, and with
        // them whatever they refer to. A page whose engine was never made
        // has none (and the sweep would make one).
        if (m_scripts->HasEngine()) SweepPageScriptObjects(*this, *m_scripts.Get());
        ComPtr<ScriptHost> scripts = std::move(m_scripts);
        scripts->Close();
    }
    // Values that scripts stored on the document's objects may hold script
    // objects that hold these objects back. Each is held until the end, so
    // that dropping one's values cannot free another still to be visited.
    std::vector<std::pair<Scriptable*, ComPtr<IDispatchEx>>> members;
    members.reserve(m_members.size());
    for (Scriptable* s : m_members) members.emplace_back(s, ComPtr<IDispatchEx>::Copy(s->Dispatch()));
    for (auto& member : members) {
        member.first->DropExpandos();
        if (auto* element = dynamic_cast<ElementObject*>(member.first)) element->Detach();
    }
    DropExpandos();
    if (m_window) {
        ComPtr<WindowObject> window = std::move(m_window);
        window->DropExpandos();
        window->Detach();
    }
}

bool DocumentObject::OwnsObject(const Scriptable* object) const {
    if (!object) return false;
    if (object == this || object == m_window.Get()) return true;
    return m_members.count(const_cast<Scriptable*>(object)) != 0;
}

void DocumentObject::Unregister(Scriptable* object) {
    m_members.erase(object);
}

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

HRESULT DocumentObject::ElementFor(const std::shared_ptr<Node>& node, IDispatch** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!node || !node->IsElement()) return E_INVALIDARG;
    if (node->object) {
        *out = ComPtr<IDispatch>::Copy(node->object->PrimaryDispatch()).Release();
        return S_OK;
    }
    auto* element = new (std::nothrow) ElementObject(this, node);
    if (!element) return E_OUTOFMEMORY;
    *out = element->PrimaryDispatch();
    return S_OK;
}

HRESULT DocumentObject::NewCollection(std::vector<std::shared_ptr<Node>> items, IDispatch** out) {
    if (!out) return E_POINTER;
    auto* collection = new (std::nothrow) CollectionObject(this, std::move(items));
    *out = collection ? collection->PrimaryDispatch() : nullptr;
    return collection ? S_OK : E_OUTOFMEMORY;
}

std::shared_ptr<Node> DocumentObject::FindById(const std::wstring& id) const {
    return FindFirstWhere(m_root, [&](const Node& n) {
        const std::wstring* v = n.Attribute(L"id");
        return v && *v == id;
    });
}

namespace {

// A script element that the page runs: JScript by its type or language, or
// no type at all.
bool IsRunnableScript(const Node& node) {
    if (node.tag != L"script") return false;
    const std::wstring* type = node.Attribute(L"type");
    const std::wstring* language = node.Attribute(L"language");
    std::wstring kind = ToLower(type ? *type : language ? *language : L"");
    return kind.empty() || kind.find(L"javascript") != std::wstring::npos ||
           kind.find(L"jscript") != std::wstring::npos || kind.find(L"ecmascript") != std::wstring::npos;
}

// The script elements below `root`, in document order. Every page load walks
// its whole tree for them, so the walk keeps no list of the other elements
// (and needs no stack depth of its own on a deeply nested page).
std::vector<std::shared_ptr<Node>> ScriptElements(const std::shared_ptr<Node>& root) {
    static const KnownTag script(L"script");
    std::vector<std::shared_ptr<Node>> scripts;
    ForEachElement(root, [&scripts](const std::shared_ptr<Node>& node) {
        if (script.Is(node->tag)) scripts.push_back(node);
    });
    return scripts;
}

}  // namespace

std::vector<std::wstring> LinkedScripts(const std::shared_ptr<Node>& root, const std::wstring& base) {
    std::vector<std::wstring> addresses;
    for (const auto& node : ScriptElements(root)) {
        if (!IsRunnableScript(*node)) continue;
        if (const std::wstring* src = node->Attribute(L"src")) addresses.push_back(ResolveUrl(base, *src));
    }
    return addresses;
}

void DocumentObject::RunPageScripts(const ScriptSources& sources) {
    // The scripts of the page as loaded: what they add or remove runs or stays.
    for (const auto& node : ScriptElements(m_root)) {
        if (m_closed || !m_scripts) return;
        if (!IsRunnableScript(*node)) continue;
        std::wstring code;
        if (const std::wstring* src = node->Attribute(L"src")) {
            auto fetched = sources.find(ResolveUrl(m_url, *src));
            if (fetched == sources.end()) {
                RecordScriptError(L"cannot load script " + *src);
                continue;
            }
            code = fetched->second;
        } else {
            code = node->InnerText();
        }
        m_scripts->Run(code);
    }
}

HRESULT DocumentObject::get_lastModified(BSTR* text) { return ReturnString(L"", text); }
HRESULT DocumentObject::get_referrer(BSTR* text) { return ReturnString(L"", text); }

HRESULT DocumentObject::get_title(BSTR* text) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewDocument), [&]() -> HRESULT {
        auto title = FindFirst(m_root, L"title");
        return ReturnString(title ? title->InnerText() : L"", text);
    });
}

HRESULT DocumentObject::get_URL(BSTR* text) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewDocument), [&] { return ReturnString(m_url, text); });
}

HRESULT DocumentObject::PutColor(int which, const VARIANT& color) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewDocument), [&]() -> HRESULT {
        std::wstring text;
        HRESULT hr = ArgToString(&color, text);
        if (FAILED(hr)) return hr;
        m_colors[which] = text;
        return S_OK;
    });
}

HRESULT DocumentObject::GetColor(int which, VARIANT* color) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewDocument), [&]() -> HRESULT {
        if (!color) return E_POINTER;
        VariantInit(color);
        return ReturnStringVariant(m_colors[which], color);
    });
}

HRESULT DocumentObject::put_cookie(BSTR text) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewDocument), [&]() -> HRESULT {
        m_cookie = text ? text : L"";
        return S_OK;
    });
}
HRESULT DocumentObject::get_cookie(BSTR* text) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewDocument), [&] { return ReturnString(m_cookie, text); });
}
HRESULT DocumentObject::put_domain(BSTR text) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewDocument), [&]() -> HRESULT {
        m_domain = text ? text : L"";
        return S_OK;
    });
}
HRESULT DocumentObject::get_domain(BSTR* text) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewDocument), [&] { return ReturnString(m_domain, text); });
}

HRESULT DocumentObject::Write(SAFEARRAY* texts, bool newline) {
    return ComBoundaryOf<StandardExceptions>(__uuidof(IHtmlViewDocument), [&]() -> HRESULT {
        if (!texts) return E_INVALIDARG;
        std::wstring markup;
        {
            // The array stays locked while its texts are read, and no longer,
            // also when reading them throws.
            const ScopedSafeArrayAccess access(texts);
            RETURN_IF_FAILED(access.Result());
            VARIANT* items = access.Data<VARIANT>();
            const LONG count = static_cast<LONG>(texts->rgsabound[0].cElements);
            for (LONG k = 0; k < count; ++k) {
                std::wstring part;
                RETURN_IF_FAILED(ArgToString(&items[k], part));
                markup += part;
                ThrowIfFaultArmed(FaultPoint::Write);
            }
        }
        if (newline) markup += L"\r\n";
        // Written markup goes to the end of the body.
        auto body = FindFirst(m_root, L"body");
        if (!body) return E_FAIL;
        for (auto& node : ParseFragment(markup)) body->AppendChild(node);
        PageChanged();
        return S_OK;
    });
}

void DocumentObject::PageChanged() {
    if (m_view && !m_closed) m_view->PageChanged();
}

HRESULT DocumentObject::GetWindow(HWND* window) {
    if (!window) return E_POINTER;
    *window = nullptr;
    if (!m_view) return E_FAIL;
    *window = m_view->Window();
    return S_OK;
}

const MemberInfo* DocumentObject::Members() const { return kDocumentMembers; }

HRESULT DocumentObject::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) {
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    auto returnElement = [&](const std::shared_ptr<Node>& node) -> HRESULT {
        if (!node) {
            if (result) { result->vt = VT_NULL; }
            return S_OK;
        }
        ComPtr<IDispatch> object;
        RETURN_IF_FAILED(ElementFor(node, object.Receive()));
        return ReturnDispatchVariant(std::move(object), result);
    };
    switch (id) {
    case kDocAll:
    case kDocFrames: {
        if (put) return DISP_E_MEMBERNOTFOUND;
        std::vector<std::shared_ptr<Node>> items;
        if (id == kDocAll) CollectElements(m_root, items);
        ComPtr<IDispatch> collection;
        RETURN_IF_FAILED(NewCollection(std::move(items), collection.Receive()));
        return ReturnDispatchVariant(std::move(collection), result);
    }
    case kDocBody:
        return put ? DISP_E_MEMBERNOTFOUND : returnElement(FindFirst(m_root, L"body"));
    case kDocDocumentElement:
        return put ? DISP_E_MEMBERNOTFOUND : returnElement(FindFirst(m_root, L"html"));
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
        tag = ToLower(tag);
        std::vector<std::shared_ptr<Node>> all, matches;
        CollectElements(m_root, all);
        for (const auto& n : all)
            if (tag == L"*" || n->tag == tag) matches.push_back(n);
        ComPtr<IDispatch> collection;
        RETURN_IF_FAILED(NewCollection(std::move(matches), collection.Receive()));
        return ReturnDispatchVariant(std::move(collection), result);
    }
    case kDocTitle: {
        if (put) return DISP_E_MEMBERNOTFOUND;
        UniqueBstr title;
        RETURN_IF_FAILED(get_title(title.Receive()));
        if (result) { result->vt = VT_BSTR; result->bstrVal = title.Release(); }
        return S_OK;
    }
    case kDocUrl:
        return put ? DISP_E_MEMBERNOTFOUND : ReturnStringVariant(m_url, result);
    case kDocReadyState: {
        bool loading = m_view && m_view->Busy() && m_view->Document() == this;
        return ReturnStringVariant(loading ? L"interactive" : L"complete", result);
    }
    case kDocCookie: {
        if (put) return ArgToString(PutValue(params), m_cookie);
        return ReturnStringVariant(m_cookie, result);
    }
    case kDocParentWindow:
    case kDocWindow:
        if (put) return DISP_E_MEMBERNOTFOUND;
        if (!m_window) return E_FAIL;
        return ReturnDispatchVariant(ComPtr<IDispatch>::Copy(m_window->PrimaryDispatch()), result);
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

}  // namespace htmlview
