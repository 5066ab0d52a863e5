// The control's object model: browser, document, window, element and
// collection objects over the node tree, each scriptable through IDispatchEx.
//
// Ownership: the view holds its browser and its current document. A document
// holds its tree, its window and its script engine; the window and every
// element and collection hold their document. The document's Close (when the
// view replaces it or goes away) breaks the document/window/engine cycle and
// drops every value that scripts stored on its objects, so nothing is kept
// alive after the view is gone except what outside callers still hold.
#pragma once

#include "HtmlTree.h"
#include "HtmlViewControl.h"

#include <activscp.h>
#include <dispex.h>
#include <ocidl.h>
#include <olectl.h>

#include <map>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

namespace htmlview {

// Runs a COM method's body so that no exception leaves it: an allocation
// failure becomes E_OUTOFMEMORY, anything else E_FAIL.
template <class Body>
HRESULT NoThrow(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

class DocumentObject;
class WindowObject;

// The texts of a page's linked scripts, fetched before the page is shown:
// resolved address -> text. An address missing here could not be loaded.
using ScriptSources = std::map<std::wstring, std::wstring>;

// The addresses of the scripts linked by a page (those that the page runs,
// in document order), resolved against the page's address.
std::vector<std::wstring> LinkedScripts(const std::shared_ptr<Node>& root, const std::wstring& base);
class ScriptHost;
class View;

// Member identifiers: the class's own below kExpandoBase, members created
// by name from kExpandoBase, names the class resolves itself from kExtraBase.
constexpr DISPID kExpandoBase = 10000;
constexpr DISPID kExtraBase = 20000;

// Count of live control objects (for the test export).
extern LONG g_liveObjects;

// Process-wide records read by the tests.
std::vector<std::wstring>& RecordedAlerts();
std::vector<std::wstring>& RecordedScriptErrors();

// A member of an object's own table.
struct MemberInfo {
    const wchar_t* name;
    DISPID id;
};

// Common part of every scriptable object: reference count, members created
// by name (expandos), the fault switch for tests, and the IDispatchEx logic.
// The concrete class provides its own member table and IUnknown identity.
class Scriptable {
public:
    Scriptable();
    virtual ~Scriptable();
    Scriptable(const Scriptable&) = delete;
    Scriptable& operator=(const Scriptable&) = delete;

    // The identity of the object (its IDispatchEx).
    virtual IDispatchEx* Dispatch() = 0;
    // Drops stored values (called when the document closes).
    void DropExpandos();
    // Copies of the values stored on the object by name (the caller clears them).
    void CopyExpandoValues(std::vector<VARIANT>& values) const;
    void ArmFault() { m_faultArmed = true; }

    static Scriptable* FromIdentity(IUnknown* identity);

protected:
    HRESULT DoGetDispID(BSTR name, DWORD flags, DISPID* id);
    HRESULT DoInvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* ei, IServiceProvider* caller);
    HRESULT DoGetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids);
    HRESULT DoDeleteMemberByName(BSTR name, DWORD flags);
    HRESULT DoDeleteMemberByDispID(DISPID id);
    HRESULT DoGetMemberName(DISPID id, BSTR* name);
    HRESULT DoGetNextDispID(DWORD flags, DISPID id, DISPID* next);
    void FaultIfArmed();

    // The class's own members.
    virtual const MemberInfo* Members() const = 0;
    virtual HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) = 0;
    // Names the class resolves beyond its table and the expandos (window:
    // the script engine's globals; collections: items by id or name).
    virtual HRESULT ResolveExtra(BSTR name, DWORD flags, DISPID* id);
    virtual HRESULT InvokeExtra(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* ei, IServiceProvider* caller);

    LONG m_ref = 1;

private:
    struct Expando {
        std::wstring name;
        VARIANT value;
        bool deleted;
    };
    std::vector<Expando> m_expandos;
    bool m_faultArmed = false;
};

// The IUnknown and IDispatch(Ex) methods of a Scriptable class, forwarding to
// the common logic. `Primary` is the interface that answers IDispatch.
#define HTMLVIEW_SCRIPTABLE_METHODS(Primary)                                                           \
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_ref); }                 \
    ULONG STDMETHODCALLTYPE Release() override {                                                       \
        LONG r = InterlockedDecrement(&m_ref);                                                         \
        if (r == 0) delete this;                                                                       \
        return r;                                                                                      \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {                                 \
        if (!count) return E_INVALIDARG;                                                               \
        *count = 0;                                                                                    \
        return S_OK;                                                                                   \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {                     \
        if (info) *info = nullptr;                                                                     \
        return E_NOTIMPL;                                                                              \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)    \
        override {                                                                                     \
        return NoThrow([&] { return DoGetIDsOfNames(names, count, ids); });                                                     \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params,     \
                                     VARIANT* result, EXCEPINFO* ei, UINT*) override {                 \
        return NoThrow([&] { return DoInvokeEx(id, lcid, flags, params, result, ei, nullptr); });                               \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE GetDispID(BSTR name, DWORD flags, DISPID* id) override {                 \
        return NoThrow([&] { return DoGetDispID(name, flags, id); });                                                           \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params,           \
                                       VARIANT* result, EXCEPINFO* ei, IServiceProvider* caller)       \
        override {                                                                                     \
        return NoThrow([&] { return DoInvokeEx(id, lcid, flags, params, result, ei, caller); });                                \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE DeleteMemberByName(BSTR name, DWORD flags) override {                    \
        return NoThrow([&] { return DoDeleteMemberByName(name, flags); });                                                      \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE DeleteMemberByDispID(DISPID id) override { return DoDeleteMemberByDispID(id); } \
    HRESULT STDMETHODCALLTYPE GetMemberProperties(DISPID, DWORD, DWORD* props) override {              \
        if (props) *props = 0;                                                                         \
        return E_NOTIMPL;                                                                              \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE GetMemberName(DISPID id, BSTR* name) override { return NoThrow([&] { return DoGetMemberName(id, name); }); } \
    HRESULT STDMETHODCALLTYPE GetNextDispID(DWORD flags, DISPID id, DISPID* next) override {           \
        return NoThrow([&] { return DoGetNextDispID(flags, id, next); });                                                       \
    }                                                                                                  \
    HRESULT STDMETHODCALLTYPE GetNameSpaceParent(IUnknown** parent) override {                         \
        if (parent) *parent = nullptr;                                                                 \
        return E_NOTIMPL;                                                                              \
    }                                                                                                  \
    IDispatchEx* Dispatch() override { return this; }                                                  \
    IDispatch* PrimaryDispatch() { return static_cast<Primary*>(this); }

// A connection point for IDispatch sinks, part of its owner object (its
// IUnknown is the owner's).
class DispatchConnectionPoint : public IConnectionPoint {
public:
    DispatchConnectionPoint(IUnknown* owner, IConnectionPointContainer* container)
        : m_owner(owner), m_container(container) {}
    ~DispatchConnectionPoint();
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return m_owner->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_owner->Release(); }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override;

    // Calls every advised sink with the event number; S_FALSE when none is advised.
    HRESULT Fire(DISPID dispid);
    void DropSinks();

private:
    IUnknown* m_owner;
    IConnectionPointContainer* m_container;
    struct Sink {
        DWORD cookie;
        IDispatch* sink;
    };
    std::vector<Sink> m_sinks;
    DWORD m_nextCookie = 1;
};

HRESULT EnumOneConnectionPoint(IConnectionPoint* point, IEnumConnectionPoints** out);

class ElementObject : public IHtmlViewElement,
                      public IHtmlViewElement2,
                      public IDispatchEx,
                      public IConnectionPointContainer,
                      public Scriptable {
public:
    ElementObject(DocumentObject* document, const std::shared_ptr<Node>& node);
    ~ElementObject() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HTMLVIEW_SCRIPTABLE_METHODS(IHtmlViewElement)

    HRESULT STDMETHODCALLTYPE Slot7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot10() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot11() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot12() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot13() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot14() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot15() override { return E_NOTIMPL; }
#if !defined(HTMLVIEW_OLDER_LAYOUT)
    HRESULT STDMETHODCALLTYPE Slot16() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot17() override { return E_NOTIMPL; }
#endif
    HRESULT STDMETHODCALLTYPE put_innerHTML(BSTR markup) override;
    HRESULT STDMETHODCALLTYPE get_innerHTML(BSTR* markup) override;
    HRESULT STDMETHODCALLTYPE put_innerText(BSTR text) override;
    HRESULT STDMETHODCALLTYPE get_innerText(BSTR* text) override;

    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

    const std::shared_ptr<Node>& GetNode() const { return m_node; }
    HRESULT FireEvent(DISPID dispid) { return m_events.Fire(dispid); }
    void Detach();

protected:
    const MemberInfo* Members() const override;
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) override;

private:
    DocumentObject* m_document;  // holds a reference
    std::shared_ptr<Node> m_node;
    DispatchConnectionPoint m_events;
};

class CollectionObject : public IHtmlViewCollection, public IDispatchEx, public Scriptable {
public:
    CollectionObject(DocumentObject* document, std::vector<std::shared_ptr<Node>> items);
    ~CollectionObject() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HTMLVIEW_SCRIPTABLE_METHODS(IHtmlViewCollection)

#if !defined(HTMLVIEW_OLDER_LAYOUT)
    HRESULT STDMETHODCALLTYPE Slot7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot10() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot11() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot12() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot13() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Slot14() override { return E_NOTIMPL; }
#endif
    HRESULT STDMETHODCALLTYPE get_length(LONG* count) override;
    HRESULT STDMETHODCALLTYPE item(VARIANT name, VARIANT index, IDispatch** item) override;

protected:
    const MemberInfo* Members() const override;
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) override;
    HRESULT ResolveExtra(BSTR name, DWORD flags, DISPID* id) override;
    HRESULT InvokeExtra(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* ei, IServiceProvider* caller) override;

private:
    HRESULT ItemAt(size_t index, IDispatch** out);
    HRESULT ItemsNamed(const std::wstring& name, VARIANT index, IDispatch** out);

    DocumentObject* m_document;  // holds a reference
    std::vector<std::shared_ptr<Node>> m_items;
    std::vector<std::wstring> m_names;  // names resolved as members
};

class WindowObject;

// What the page's scripts see as `window` (and as its window, self, parent,
// top and frames): it passes every call on to the page's window object until
// the page closes, then lets go of it and answers nothing more. The engine
// never collects script objects caught in closure cycles, and a page's own
// script (the framework's bootstrap among them) easily keeps `window` in one:
// the cycle then keeps this small object, not the window, its document and
// what they hold. Native callers reach the window object itself through the
// document's parentWindow; the two are different objects.
class WindowProxy final : public IDispatchEx {
public:
    // Holds a reference to `window` until Detach.
    explicit WindowProxy(WindowObject* window);
    void Detach();
    // The window while the page is open, else null (borrowed).
    WindowObject* Window() const { return m_window; }
    // The proxy behind `identity`, or null (borrowed).
    static WindowProxy* FromIdentity(IUnknown* identity);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_ref); }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* ei, UINT* argError) override;
    HRESULT STDMETHODCALLTYPE GetDispID(BSTR name, DWORD flags, DISPID* id) override;
    HRESULT STDMETHODCALLTYPE InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                       EXCEPINFO* ei, IServiceProvider* caller) override;
    HRESULT STDMETHODCALLTYPE DeleteMemberByName(BSTR name, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE DeleteMemberByDispID(DISPID id) override;
    HRESULT STDMETHODCALLTYPE GetMemberProperties(DISPID id, DWORD fetch, DWORD* properties) override;
    HRESULT STDMETHODCALLTYPE GetMemberName(DISPID id, BSTR* name) override;
    HRESULT STDMETHODCALLTYPE GetNextDispID(DWORD flags, DISPID id, DISPID* next) override;
    HRESULT STDMETHODCALLTYPE GetNameSpaceParent(IUnknown** parent) override;

private:
    ~WindowProxy();
    // The window's IDispatchEx while attached, else null (borrowed).
    IDispatchEx* Target() const;
    LONG m_ref = 1;
    WindowObject* m_window;  // holds a reference until Detach
};

class WindowObject : public IHtmlViewWindow, public IDispatchEx, public Scriptable {
public:
    explicit WindowObject(DocumentObject* document);
    ~WindowObject() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HTMLVIEW_SCRIPTABLE_METHODS(IHtmlViewWindow)

#define HV_NI(n) HRESULT STDMETHODCALLTYPE Slot##n() override { return E_NOTIMPL; }
    HV_NI(7) HV_NI(8) HV_NI(9) HV_NI(10) HV_NI(11) HV_NI(12) HV_NI(13) HV_NI(14) HV_NI(15) HV_NI(16)
    HV_NI(17) HV_NI(18) HV_NI(19) HV_NI(20) HV_NI(21) HV_NI(22) HV_NI(23) HV_NI(24) HV_NI(25)
    HV_NI(27) HV_NI(28) HV_NI(29)
    HV_NI(31) HV_NI(32) HV_NI(33) HV_NI(34) HV_NI(35) HV_NI(36) HV_NI(37) HV_NI(38) HV_NI(39) HV_NI(40) HV_NI(41)
#if !defined(HTMLVIEW_OLDER_LAYOUT)
    HV_NI(42) HV_NI(43) HV_NI(44) HV_NI(45) HV_NI(46) HV_NI(47)
#endif
#undef HV_NI
    HRESULT STDMETHODCALLTYPE get_length(LONG* count) override;
    HRESULT STDMETHODCALLTYPE clearTimeout(LONG timerId) override;
    HRESULT STDMETHODCALLTYPE setTimeout(VARIANT* expression, LONG delay, VARIANT* language, LONG* timerId) override;

    // Forgets the document (the document closes) and cuts its proxy loose;
    // later calls that need the document fail.
    void Detach();
    DocumentObject* Document() const { return m_document; }
    // What scripts get as the window: the proxy while the page is open,
    // else the window itself (borrowed).
    IDispatch* ScriptFacing();

protected:
    const MemberInfo* Members() const override;
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) override;
    HRESULT ResolveExtra(BSTR name, DWORD flags, DISPID* id) override;
    HRESULT InvokeExtra(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* ei, IServiceProvider* caller) override;

private:
    DocumentObject* m_document;  // holds a reference until Detach
    WindowProxy* m_proxy = nullptr;  // holds a reference until Detach; the proxy holds this window
    struct Forwarded {
        std::wstring name;
        DISPID engineId;
    };
    std::vector<Forwarded> m_forwarded;
};

class DocumentObject : public IHtmlViewDocument,
                       public IHtmlViewDocument3,
                       public IDispatchEx,
                       public IOleWindow,
                       public IConnectionPointContainer,
                       public Scriptable {
public:
    DocumentObject(View* view, const std::wstring& url, const std::wstring& markup);
    ~DocumentObject() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HTMLVIEW_SCRIPTABLE_METHODS(IHtmlViewDocument)

#define HV_NI(n) HRESULT STDMETHODCALLTYPE Slot##n() override { return E_NOTIMPL; }
    HV_NI(7) HV_NI(8) HV_NI(9) HV_NI(10) HV_NI(11) HV_NI(12) HV_NI(13) HV_NI(14) HV_NI(15) HV_NI(16)
    HV_NI(17) HV_NI(18) HV_NI(19) HV_NI(22) HV_NI(39)
#undef HV_NI
    HRESULT STDMETHODCALLTYPE get_lastModified(BSTR* text) override;
    HRESULT STDMETHODCALLTYPE get_referrer(BSTR* text) override;
    HRESULT STDMETHODCALLTYPE get_title(BSTR* text) override;
    HRESULT STDMETHODCALLTYPE get_URL(BSTR* text) override;
    HRESULT STDMETHODCALLTYPE put_bgColor(VARIANT color) override { return PutColor(0, color); }
    HRESULT STDMETHODCALLTYPE get_bgColor(VARIANT* color) override { return GetColor(0, color); }
    HRESULT STDMETHODCALLTYPE put_fgColor(VARIANT color) override { return PutColor(1, color); }
    HRESULT STDMETHODCALLTYPE get_fgColor(VARIANT* color) override { return GetColor(1, color); }
    HRESULT STDMETHODCALLTYPE put_linkColor(VARIANT color) override { return PutColor(2, color); }
    HRESULT STDMETHODCALLTYPE get_linkColor(VARIANT* color) override { return GetColor(2, color); }
    HRESULT STDMETHODCALLTYPE put_alinkColor(VARIANT color) override { return PutColor(3, color); }
    HRESULT STDMETHODCALLTYPE get_alinkColor(VARIANT* color) override { return GetColor(3, color); }
    HRESULT STDMETHODCALLTYPE put_vlinkColor(VARIANT color) override { return PutColor(4, color); }
    HRESULT STDMETHODCALLTYPE get_vlinkColor(VARIANT* color) override { return GetColor(4, color); }
    HRESULT STDMETHODCALLTYPE put_cookie(BSTR text) override;
    HRESULT STDMETHODCALLTYPE get_cookie(BSTR* text) override;
    HRESULT STDMETHODCALLTYPE put_domain(BSTR text) override;
    HRESULT STDMETHODCALLTYPE get_domain(BSTR* text) override;
    HRESULT STDMETHODCALLTYPE close() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE clear() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE write(SAFEARRAY* texts) override { return Write(texts, false); }
    HRESULT STDMETHODCALLTYPE writeln(SAFEARRAY* texts) override { return Write(texts, true); }

    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override;

    // The scripting object of an element (one per node while it lives).
    HRESULT ElementFor(const std::shared_ptr<Node>& node, IDispatch** out);
    HRESULT NewCollection(std::vector<std::shared_ptr<Node>> items, IDispatch** out);
    std::shared_ptr<Node> FindById(const std::wstring& id) const;
    const std::shared_ptr<Node>& Root() const { return m_root; }
    const std::wstring& Url() const { return m_url; }
    WindowObject* Window() const { return m_window; }
    ScriptHost* Scripts() const { return m_scripts; }
    View* OwnerView() const { return m_view; }
    HRESULT FireEvent(DISPID dispid) { return m_events.Fire(dispid); }

    // Runs the page's inline and linked scripts in document order; linked
    // scripts come from `sources`, nothing is fetched here.
    void RunPageScripts(const ScriptSources& sources);
    // Breaks the cycles and lets go of the engine, the window and every value
    // stored by scripts. The document stays usable as a tree.
    void Close();
    void Register(Scriptable* object) { m_members.insert(object); }
    // The object is the document, its window, or one of its elements or collections.
    bool OwnsObject(const Scriptable* object) const;
    // The document's elements and collections alive now.
    const std::unordered_set<Scriptable*>& PageObjects() const { return m_members; }
    void Unregister(Scriptable* object);

protected:
    const MemberInfo* Members() const override;
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) override;

private:
    HRESULT PutColor(int which, const VARIANT& color);
    HRESULT GetColor(int which, VARIANT* color);
    HRESULT Write(SAFEARRAY* texts, bool newline);

    View* m_view;  // not owned; null once the document is closed
    std::wstring m_url;
    std::shared_ptr<Node> m_root;
    WindowObject* m_window = nullptr;  // holds a reference until Close
    ScriptHost* m_scripts = nullptr;   // holds a reference until Close
    std::wstring m_colors[5];
    std::wstring m_cookie, m_domain;
    // Objects of this document, not owned. A set: a page of thousands of
    // elements registers and drops each of them.
    std::unordered_set<Scriptable*> m_members;
    DispatchConnectionPoint m_events;
    bool m_closed = false;
};

class BrowserObject : public IHtmlViewBrowser, public IDispatchEx, public IOleObject, public IOleInPlaceObject,
                      public Scriptable {
public:
    explicit BrowserObject(View* view);
    ~BrowserObject() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HTMLVIEW_SCRIPTABLE_METHODS(IHtmlViewBrowser)

#define HV_NI(n) HRESULT STDMETHODCALLTYPE Slot##n() override { return E_NOTIMPL; }
    HV_NI(8) HV_NI(11) HV_NI(12) HV_NI(13) HV_NI(14) HV_NI(15) HV_NI(16) HV_NI(17) HV_NI(18) HV_NI(19)
    HV_NI(20) HV_NI(21) HV_NI(22) HV_NI(23) HV_NI(24) HV_NI(25) HV_NI(26) HV_NI(27) HV_NI(28) HV_NI(29)
    HV_NI(30) HV_NI(31) HV_NI(32) HV_NI(33) HV_NI(34) HV_NI(35) HV_NI(36) HV_NI(37) HV_NI(38) HV_NI(39)
    HV_NI(40)
#undef HV_NI
    HRESULT STDMETHODCALLTYPE Navigate(BSTR url, LONG flags, BSTR targetFrame, BSTR postData) override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE get_Busy(LONG* busy) override;
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch** document) override;

    // IOleObject
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR* out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override;
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override {
        if (!status) return E_POINTER;
        *status = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleWindow / IOleInPlaceObject
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override;
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }

    void Detach() { m_view = nullptr; }

protected:
    const MemberInfo* Members() const override;
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) override;

private:
    View* m_view;  // not owned; null once the view is gone
    IOleClientSite* m_site = nullptr;  // holds a reference
    SIZEL m_extent = {0, 0};
};

// Empties the script objects of the document's own engine that only the page
// holds, so that objects caught in closure cycles (which the engine never
// collects) let go of what they refer to outside the page. Objects of other
// engines are never touched, nor are the page's objects that something
// outside the page can still reach (the host, another page or dialog).
void SweepPageScriptObjects(DocumentObject& document, ScriptHost& scripts);

// The page's script engine (JScript through Active Scripting), with the
// window as its global object.
//
// Trap: a call into the engine may run a message loop (a script that opens a
// modal dialog), and the page may close meanwhile. The engine is never closed
// while a call into it is on the stack: Close then only marks it, and the
// engine closes when the outermost call has returned. Calls are counted by
// the engine's own enter and leave reports and by the Call scope of the
// control's own calls; a call the control did not make (a caller holding a
// script function) ends with the close on the thread's next timer message.
class ScriptHost final : public IActiveScriptSite, public IActiveScriptSiteWindow {
public:
    // One call of the control into the engine: holds the host, and closes a
    // marked engine when it is the outermost call.
    class Call {
    public:
        explicit Call(ScriptHost& host);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        ScriptHost& m_host;
    };

    explicit ScriptHost(WindowObject* window);
    HRESULT Start();
    HRESULT Run(const std::wstring& code);
    // Evaluates an expression; *result receives its value.
    HRESULT Evaluate(const std::wstring& expression, VARIANT* result);
    HRESULT CallFunction(IDispatch* function);
    // The engine's global object (borrowed), or null.
    IDispatchEx* Globals() const { return m_globals; }
    // Closes the engine and lets go of the window: now, or once the
    // outermost call into the engine has returned.
    void Close();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_ref); }
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetLCID(LCID* lcid) override;
    HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR* version) override;
    HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError* error) override;
    HRESULT STDMETHODCALLTYPE OnEnterScript() override;
    HRESULT STDMETHODCALLTYPE OnLeaveScript() override;

    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
    HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }

private:
    ~ScriptHost();
    void CloseNow();
    // Closes a marked engine that no call is inside any more.
    void CloseIfIdle();
    // A marked engine whose last call was not the control's: closed on the
    // thread's next timer message.
    void CloseLater();
    static void CALLBACK CloseMarkedHosts(HWND, UINT, UINT_PTR, DWORD);

    LONG m_ref = 1;
    int m_calls = 0;            // calls into the engine on the stack now
    bool m_closeMarked = false;  // Close came while m_calls was not 0
    WindowObject* m_window;  // holds a reference until the engine closes
    IActiveScript* m_engine = nullptr;
    IActiveScriptParse* m_parse = nullptr;
    IDispatchEx* m_globals = nullptr;
};

}  // namespace htmlview
