// The document object of a page: its tree, its window, its script engine and
// the scripting objects of its elements.
#pragma once

#include "HtmlTree.h"
#include "HtmlViewControl.h"
#include "ScriptCore.h"

#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace htmlview {

class ScriptHost;
class View;
class WindowObject;

// The texts of a page's linked scripts, fetched before the page is shown:
// resolved address -> text. An address missing here could not be loaded.
using ScriptSources = std::map<std::wstring, std::wstring>;

// The addresses of the scripts linked by a page (those that the page runs,
// in document order), resolved against the page's address.
std::vector<std::wstring> LinkedScripts(const std::shared_ptr<Node>& root, const std::wstring& base);

class DocumentObject : public IHtmlViewDocument,
                       public IHtmlViewDocument3,
                       public IDispatchEx,
                       public IOleWindow,
                       public IConnectionPointContainer,
                       public Scriptable {
public:
    // A new document over a tree already parsed (off the window's thread),
    // with its window and its script host (whose engine is made when the
    // page first needs one); the document takes the tree.
    // Throws when out of memory, and then leaves nothing behind.
    static ComPtr<DocumentObject> Create(View* view, const std::wstring& url, std::shared_ptr<Node> root);
    ~DocumentObject() override;

    HTMLVIEW_SCRIPTABLE_CLASS(IHtmlViewDocument)

    HTMLVIEW_UNUSED_SLOT(7) HTMLVIEW_UNUSED_SLOT(8) HTMLVIEW_UNUSED_SLOT(9) HTMLVIEW_UNUSED_SLOT(10) HTMLVIEW_UNUSED_SLOT(11)
    HTMLVIEW_UNUSED_SLOT(12) HTMLVIEW_UNUSED_SLOT(13) HTMLVIEW_UNUSED_SLOT(14) HTMLVIEW_UNUSED_SLOT(15) HTMLVIEW_UNUSED_SLOT(16)
    HTMLVIEW_UNUSED_SLOT(17) HTMLVIEW_UNUSED_SLOT(18) HTMLVIEW_UNUSED_SLOT(19) HTMLVIEW_UNUSED_SLOT(22) HTMLVIEW_UNUSED_SLOT(39)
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

    HTMLVIEW_DISPATCH_EVENTS(m_events)

    // The scripting object of an element (one per node while it lives).
    HRESULT ElementFor(const std::shared_ptr<Node>& node, IDispatch** out);
    HRESULT NewCollection(std::vector<std::shared_ptr<Node>> items, IDispatch** out);
    std::shared_ptr<Node> FindById(const std::wstring& id) const;
    const std::shared_ptr<Node>& Root() const { return m_root; }
    const std::wstring& Url() const { return m_url; }
    // Borrowed; null once the document is closed.
    WindowObject* Window() const { return m_window.Get(); }
    ScriptHost* Scripts() const { return m_scripts.Get(); }
    View* OwnerView() const { return m_view; }
    // Tells the view that this page's tree changed (relayout and repaint);
    // nothing once the document is closed.
    void PageChanged();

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

private:
    // Makes nothing that holds the document back: Create's Open does.
    DocumentObject(View* view, const std::wstring& url, std::shared_ptr<Node> root);
    // Makes the window and the script engine, which hold the document; may
    // throw with only the window made (Create closes the document then).
    void Open();
    HRESULT PutColor(int which, const VARIANT& color);
    HRESULT GetColor(int which, VARIANT* color);
    HRESULT Write(SAFEARRAY* texts, bool newline);

    View* m_view;  // not owned; null once the document is closed
    std::wstring m_url;
    std::shared_ptr<Node> m_root;
    ComPtr<WindowObject> m_window;  // until Close
    ComPtr<ScriptHost> m_scripts;   // until Close
    std::wstring m_colors[5];
    std::wstring m_cookie, m_domain;
    // Objects of this document, not owned. A set: a page of thousands of
    // elements registers and drops each of them.
    std::unordered_set<Scriptable*> m_members;
    DispatchConnectionPoint m_events;
    bool m_closed = false;
};

}  // namespace htmlview
