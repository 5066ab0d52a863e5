// The HTML dialog's host UI handler and its control site, through the
// interfaces they offer: the site's interface map, every handler operation
// forwarded to the dialog with its arguments, the host information, who may
// reach the external object, the control site the dialog makes (and, on a
// real view of the control stand-in, its creation, moves and showing), the
// registered destroy request, stop, the current address and the ready-state
// event map.
#include "DialogFixture.h"

#include "ComDoubles.h"

#include "dhtml/HtmlViewControlSite.h"
#include "domadapters/DesktopInterfaceStubs.h"

#include <olectl.h>
#include <urlmon.h>

#include <functional>
#include <string>
#include <vector>

using namespace dialog_fixture;

namespace {

// Converts the CString contents that GetCurrentUrl writes into std::string, so expectations
// compare and print plain text.
std::string Narrow(const std::wstring& text) { return testing_support::Narrow(text); }

// ---------------------------------------------------------------------------
// A dialog that records the host UI handler operations that reach it.

struct HostCall {
    // Name of the handler operation as written in its override; each row of the forwarding test
    // must find its own name here.
    std::string operation;
    // Pointer arguments in the order the operation takes them; the rows compare the whole vector,
    // so order and count both matter.
    std::vector<const void*> arguments;
    // Integer arguments, BOOLs widened to DWORD, so TRUE is recorded as 1 and FALSE as 0.
    std::vector<DWORD> values;
};

// Records each host UI handler operation that the site forwards, and answers it with a result
// unique to that operation. GetHostInfo passes the base's result through and GetExternal is not
// overridden, so indexes 1 and 12 never reach AnswerOf.
class HandlerDialog : public RecordingDialog {
public:
    HandlerDialog() { createView = false; }
    std::vector<HostCall> calls;
    // What IsExternalObjectSafe answers; objectSafeCalls counts its calls, and the access test
    // expects exactly one per access check, with or without a document.
    BOOL objectSafe = FALSE;
    int objectSafeCalls = 0;

    // Each operation answers its own result, so that a mix-up shows.
    static HRESULT AnswerOf(size_t index) { return static_cast<HRESULT>(0x80041000 + index); }

    // The ready-state map, where a test asks for it.
    bool readyStateMap = false;
    // With readyStateMap false the base's map is used, which the ready-state test expects to be
    // null.
    const HtmlEventMapEntry* GetHtmlEventMap() override {
        return readyStateMap ? DialogReadyStateEventMap() : RecordingDialog::GetHtmlEventMap();
    }

    BOOL IsExternalObjectSafe() override {
        ++objectSafeCalls;
        return objectSafe;
    }
    // The three pointers go in call order (point, target, reserved) and the menu identifier is the
    // only value.
    HRESULT ShowContextMenu(DWORD menuId, POINT* point, IUnknown* target, IDispatch* reserved) override {
        calls.push_back({"ShowContextMenu", {point, target, reserved}, {menuId}});
        return AnswerOf(0);
    }
    // Recorded, then forwarded to RecordingDialog, so the flags and hostInfoResult still come from
    // the dialog; the site test relies on this to see the view ask for host flags.
    HRESULT GetHostInfo(DOCHOSTUIINFO* info) override {
        calls.push_back({"GetHostInfo", {info}, {}});
        return RecordingDialog::GetHostInfo(info);
    }
    // Records all four interface pointers in call order, with kind as the only value.
    HRESULT ShowUI(DWORD kind, IOleInPlaceActiveObject* active, IOleCommandTarget* target, IOleInPlaceFrame* frame,
                   IOleInPlaceUIWindow* document) override {
        calls.push_back({"ShowUI", {active, target, frame, document}, {kind}});
        return AnswerOf(2);
    }
    HRESULT HideUI() override {
        calls.push_back({"HideUI", {}, {}});
        return AnswerOf(3);
    }
    HRESULT UpdateUI() override {
        calls.push_back({"UpdateUI", {}, {}});
        return AnswerOf(4);
    }
    HRESULT EnableModeless(BOOL enable) override {
        calls.push_back({"EnableModeless", {}, {static_cast<DWORD>(enable)}});
        return AnswerOf(5);
    }
    HRESULT OnDocWindowActivate(BOOL activate) override {
        calls.push_back({"OnDocWindowActivate", {}, {static_cast<DWORD>(activate)}});
        return AnswerOf(6);
    }
    HRESULT OnFrameWindowActivate(BOOL activate) override {
        calls.push_back({"OnFrameWindowActivate", {}, {static_cast<DWORD>(activate)}});
        return AnswerOf(7);
    }
    // border and frame are recorded as pointers and the frameWindow BOOL as a value, so the row
    // expects {&border, window} and {1}.
    HRESULT ResizeBorder(LPCRECT border, IOleInPlaceUIWindow* frame, BOOL frameWindow) override {
        calls.push_back({"ResizeBorder", {border, frame}, {static_cast<DWORD>(frameWindow)}});
        return AnswerOf(8);
    }
    HRESULT TranslateAccelerator(LPMSG message, const GUID* group, DWORD command) override {
        calls.push_back({"TranslateAccelerator", {message, group}, {command}});
        return AnswerOf(9);
    }
    HRESULT GetOptionKeyPath(LPOLESTR* key, DWORD reserved) override {
        calls.push_back({"GetOptionKeyPath", {key}, {reserved}});
        return AnswerOf(10);
    }
    HRESULT GetDropTarget(IDropTarget* target, IDropTarget** replacement) override {
        calls.push_back({"GetDropTarget", {target, replacement}, {}});
        return AnswerOf(11);
    }
    // The reserved first parameter is recorded as a value, while address and translated go in the
    // pointer list.
    HRESULT TranslateUrl(DWORD reserved, LPWSTR address, LPWSTR* translated) override {
        calls.push_back({"TranslateUrl", {address, translated}, {reserved}});
        return AnswerOf(13);
    }
    HRESULT FilterDataObject(IDataObject* object, IDataObject** replacement) override {
        calls.push_back({"FilterDataObject", {object, replacement}, {}});
        return AnswerOf(14);
    }
};

// A site made by the dialog and deleted by the test, as its container
// would (the object it hosts holds the site's client site, so the count
// alone never ends a site that hosts something).
class SiteHolder {
public:
    // Builds the container on the dialog first, then asks the dialog for a site. If creation fails
    // or the site is not a CHtmlViewControlSite, the dynamic_cast leaves m_site null, which every
    // test checks through Get before use.
    explicit SiteHolder(CDHtmlDialog& dialog) : m_container(&dialog) {
        COleControlSite* site = nullptr;
        if (dialog.CreateControlSite(&m_container, &site, HtmlViewControlId, HtmlViewClassId))
            m_site = dynamic_cast<CHtmlViewControlSite*>(site);
    }
    // Deletes the site directly instead of releasing it; delete on a null site does nothing. This
    // runs before m_container is destroyed, so the site never outlives its container.
    ~SiteHolder() { delete m_site; }
    SiteHolder(const SiteHolder&) = delete;
    SiteHolder& operator=(const SiteHolder&) = delete;
    CHtmlViewControlSite* operator->() const { return m_site; }
    CHtmlViewControlSite* Get() const { return m_site; }
    // Returns the address of the site's nested handler, so it needs a non-null site; callers
    // assert Get first.
    IDocHostUIHandler* Handler() const { return &m_site->m_xDocHostUIHandler; }

private:
    // Declared before m_site and constructed in the initializer list, so it exists when the dialog
    // makes the site inside it.
    COleControlContainer m_container;
    CHtmlViewControlSite* m_site = nullptr;
};

// ---------------------------------------------------------------------------
// Doubles: a document that may answer the host security manager, and a
// browser whose Stop is counted.

DEFINE_EXPECT(HostProcessUrlAction);

// A stack document double that can also act as the host security manager; answersManager decides
// whether that interface can be queried at all.
class SecuredDocument
    : public testing_support::StackDispatch<CHtmlDocument2Stubs, IHTMLDocument2, IInternetHostSecurityManager> {
public:
    // false hides IInternetHostSecurityManager from OtherInterface, giving the
    // document-without-manager case; actionAnswer is what ProcessUrlAction returns, lastAction the
    // action it was asked.
    bool answersManager = true;
    HRESULT actionAnswer = S_OK;
    DWORD lastAction = 0;

    // IInternetHostSecurityManager
    STDMETHODIMP GetSecurityId(BYTE*, DWORD*, DWORD_PTR) override { return E_NOTIMPL; }
    // CHECK_EXPECT fails the test unless a row set HostProcessUrlAction, so an unexpected query
    // shows. The checks below require the caller to pass no policy or context buffers and zero
    // flags, so only the returned HRESULT carries the decision.
    STDMETHODIMP ProcessUrlAction(DWORD action, BYTE* policy, DWORD policySize, BYTE* context, DWORD contextSize,
                                  DWORD flags, DWORD reserved) override {
        CHECK_EXPECT(HostProcessUrlAction);
        lastAction = action;
        EXPECT_EQ(policy, nullptr);
        EXPECT_EQ(policySize, 0u);
        EXPECT_EQ(context, nullptr);
        EXPECT_EQ(contextSize, 0u);
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(reserved, 0u);
        return actionAnswer;
    }
    STDMETHODIMP QueryCustomPolicy(REFGUID, BYTE**, DWORD*, BYTE*, DWORD, DWORD) override { return E_NOTIMPL; }

    // readyState, for the ready-state handler; get_all counts the passes
    // that connect element events.
    CComBSTR readyState;
    HRESULT readyStateAnswer = S_OK;
    int allCalls = 0;
    // A failing readyStateAnswer returns before anything is copied, so state stays unwritten;
    // otherwise CopyTo gives the caller its own copy.
    STDMETHODIMP get_readyState(BSTR* state) override {
        if (FAILED(readyStateAnswer)) return readyStateAnswer;
        return readyState.CopyTo(state);
    }
    // Counts each call and then fails, so a connecting pass can be seen to start without creating
    // any sinks.
    STDMETHODIMP get_all(IHTMLElementCollection**) override {
        ++allCalls;
        return E_NOTIMPL;
    }

protected:
    // The older document interface is answered with the IHTMLDocument2 pointer. The security
    // manager is answered only while answersManager is true, and any other identifier gets null.
    void* OtherInterface(REFIID iid) override {
        if (iid == IID_IHTMLDocument) return static_cast<IHTMLDocument2*>(this);
        if (iid == IID_IInternetHostSecurityManager && answersManager)
            return static_cast<IInternetHostSecurityManager*>(this);
        return nullptr;
    }
};

using CountedDispatch = testing_support::StackDispatch<IDispatch>;

// Counts Stop and returns stopAnswer, so the test can check that StopNavigation passes the
// browser's result through unchanged.
class StoppingBrowser : public testing_support::StackDispatch<CWebBrowser2Stubs, IWebBrowser2> {
public:
    int stops = 0;
    // Set to a distinct failure code by the test, so a result made up by StopNavigation could not
    // pass as the browser's.
    HRESULT stopAnswer = S_OK;
    STDMETHODIMP Stop() override {
        ++stops;
        return stopAnswer;
    }
};

// An object whose extent cannot be read; everything else is the wrapped
// object's. It holds the reference it was given and hands it back.
class FailingExtent : public testing_support::StrictOleObjectStubs {
public:
    // Stores inner without AddRef and gives it back through Detach, so the site's reference to the
    // real object is neither duplicated nor lost.
    explicit FailingExtent(IOleObject* inner) : m_inner(inner) {}
    IOleObject* Detach() {
        IOleObject* inner = m_inner;
        m_inner = nullptr;
        return inner;
    }
    // Forwards to the wrapped object, so any interface obtained through the wrapper is the inner
    // object's, with the inner object's reference count.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return m_inner->QueryInterface(iid, out); }
    // Fixed counts: nothing is counted and the stack object is never freed, whatever the site does
    // with it while swapped in.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetExtent(DWORD, SIZEL*) override { return E_FAIL; }

private:
    IOleObject* m_inner;
};

class HostUiHandlerTest : public DialogTest {};

// ---------------------------------------------------------------------------
// The site and its handler

TEST_F(HostUiHandlerTest, TheDialogMakesASiteThatAnswersItsHandlerThroughItsOwnCount) {
    HandlerDialog dialog;
    COleControlContainer container(&dialog);
    // A null out pointer is refused outright.
    EXPECT_FALSE(dialog.CreateControlSite(&container, nullptr, HtmlViewControlId, HtmlViewClassId));
    // A non-null sentinel, so a site that left the out pointer unwritten would show.
    COleControlSite* made = DEADBEEF_PTR(COleControlSite*);
    // A made-up identifier and CLSID_NULL still give a site, because neither is checked.
    ASSERT_TRUE(dialog.CreateControlSite(&container, &made, 7, CLSID_NULL)) << "id and class are not looked at";
    ASSERT_NE(made, nullptr);
    auto* site = dynamic_cast<CHtmlViewControlSite*>(made);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->m_pCtrlCont, &container);
    // The handler's owner must be the CDHtmlDialog subobject, which is the object it forwards to.
    EXPECT_EQ(site->m_xDocHostUIHandler.m_ownerDialog, static_cast<CDHtmlDialog*>(&dialog));

    struct Row {
        const IID* iid;
        const char* name;
        IUnknown* expected;
    };
    // IUnknown must be the client site's, so both nested objects share one identity; the other
    // three interfaces are refused.
    const Row rows[] = {
        {&IID_IDocHostUIHandler, "IDocHostUIHandler", &site->m_xDocHostUIHandler},
        {&IID_IOleClientSite, "IOleClientSite", &site->m_xOleClientSite},
        {&IID_IUnknown, "IUnknown", &site->m_xOleClientSite},
        {&IID_IOleCommandTarget, "IOleCommandTarget", nullptr},
        {&IID_IServiceProvider, "IServiceProvider", nullptr},
        {&IID_IDispatch, "IDispatch", nullptr},
    };
    // COM requires every interface of an object to answer the same queries, so the table is run
    // from the handler and from the client site.
    IUnknown* const from[] = {&site->m_xDocHostUIHandler, &site->m_xOleClientSite};
    for (size_t f = 0; f < 2; ++f) {
        for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
            // Reset to the sentinel before each query, so a refusal must write null for the check
            // below to pass.
            void* out = DEADBEEF_PTR(void*);
            const HRESULT hr = from[f]->QueryInterface(*rows[row].iid, &out);
            EXPECT_EQ(hr, rows[row].expected ? S_OK : E_NOINTERFACE)
                << "from " << f << ", row " << row << " (" << rows[row].name << ")";
            EXPECT_EQ(out, static_cast<void*>(rows[row].expected)) << "from " << f << ", row " << row;
            if (out) {
                // Each successful query adds exactly one reference to a count that starts at 1,
                // and releasing it brings the count back to 1.
                EXPECT_EQ(static_cast<IUnknown*>(out)->Release(), 1u) << "from " << f << ", row " << row;
            }
        }
    }
    // AddRef through the handler and Release through the client site move one shared count, 1 to 2
    // and back to 1.
    EXPECT_EQ(site->m_xDocHostUIHandler.AddRef(), 2u);
    EXPECT_EQ(site->m_xOleClientSite.Release(), 1u);
    // This final release frees the site, which is why this test makes the site itself instead of
    // using SiteHolder.
    EXPECT_EQ(site->m_xDocHostUIHandler.Release(), 0u) << "the last release deletes the site";
}

TEST_F(HostUiHandlerTest, EveryHandlerOperationReachesTheDialogWithItsArguments) {
    HandlerDialog dialog;
    SiteHolder site(dialog);
    ASSERT_NE(site.Get(), nullptr);
    IDocHostUIHandler* handler = site.Handler();

    POINT point = {3, 4};
    // Made-up addresses that are never dereferenced; only their identity is compared after
    // forwarding.
    auto* unknown = DEADBEEF_PTR(IUnknown*);
    auto* dispatch = reinterpret_cast<IDispatch*>(static_cast<uintptr_t>(0xfeed0001));
    auto* active = reinterpret_cast<IOleInPlaceActiveObject*>(static_cast<uintptr_t>(0xfeed0002));
    auto* target = reinterpret_cast<IOleCommandTarget*>(static_cast<uintptr_t>(0xfeed0003));
    auto* frame = reinterpret_cast<IOleInPlaceFrame*>(static_cast<uintptr_t>(0xfeed0004));
    auto* window = reinterpret_cast<IOleInPlaceUIWindow*>(static_cast<uintptr_t>(0xfeed0005));
    RECT border = {1, 2, 3, 4};
    MSG message = {};
    GUID group = IID_IUnknown;
    LPOLESTR key = nullptr;
    auto* drop = reinterpret_cast<IDropTarget*>(static_cast<uintptr_t>(0xfeed0006));
    IDropTarget* dropOut = nullptr;
    // A writable array, because TranslateUrl takes a non-const string.
    wchar_t address[] = L"http://127.0.0.1/";
    LPWSTR translated = nullptr;
    auto* data = reinterpret_cast<IDataObject*>(static_cast<uintptr_t>(0xfeed0007));
    IDataObject* dataOut = nullptr;

    struct Row {
        const char* operation;
        std::function<HRESULT()> call;
        std::vector<const void*> arguments;
        std::vector<DWORD> values;
        HRESULT expected;
    };
    // Each lambda captures the locals by reference, so the addresses it passes are the same ones
    // listed in the row's expectations.
    const Row rows[] = {
        {"ShowContextMenu", [&] { return handler->ShowContextMenu(5, &point, unknown, dispatch); },
         {&point, unknown, dispatch}, {5}, HandlerDialog::AnswerOf(0)},
        {"ShowUI", [&] { return handler->ShowUI(2, active, target, frame, window); }, {active, target, frame, window},
         {2}, HandlerDialog::AnswerOf(2)},
        {"HideUI", [&] { return handler->HideUI(); }, {}, {}, HandlerDialog::AnswerOf(3)},
        {"UpdateUI", [&] { return handler->UpdateUI(); }, {}, {}, HandlerDialog::AnswerOf(4)},
        {"EnableModeless", [&] { return handler->EnableModeless(TRUE); }, {}, {1}, HandlerDialog::AnswerOf(5)},
        {"OnDocWindowActivate", [&] { return handler->OnDocWindowActivate(FALSE); }, {}, {0},
         HandlerDialog::AnswerOf(6)},
        {"OnFrameWindowActivate", [&] { return handler->OnFrameWindowActivate(TRUE); }, {}, {1},
         HandlerDialog::AnswerOf(7)},
        {"ResizeBorder", [&] { return handler->ResizeBorder(&border, window, TRUE); }, {&border, window}, {1},
         HandlerDialog::AnswerOf(8)},
        {"TranslateAccelerator", [&] { return handler->TranslateAccelerator(&message, &group, 77); },
         {&message, &group}, {77}, HandlerDialog::AnswerOf(9)},
        {"GetOptionKeyPath", [&] { return handler->GetOptionKeyPath(&key, 9); }, {&key}, {9},
         HandlerDialog::AnswerOf(10)},
        {"GetDropTarget", [&] { return handler->GetDropTarget(drop, &dropOut); }, {drop, &dropOut}, {},
         HandlerDialog::AnswerOf(11)},
        {"TranslateUrl", [&] { return handler->TranslateUrl(3, address, &translated); }, {address, &translated}, {3},
         HandlerDialog::AnswerOf(13)},
        {"FilterDataObject", [&] { return handler->FilterDataObject(data, &dataOut); }, {data, &dataOut}, {},
         HandlerDialog::AnswerOf(14)},
    };
    // Clearing before each row and requiring exactly one recorded call means an operation
    // forwarded twice, or forwarded as another operation, fails.
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        dialog.calls.clear();
        EXPECT_EQ(rows[row].call(), rows[row].expected) << "row " << row << " (" << rows[row].operation << ")";
        ASSERT_EQ(dialog.calls.size(), 1u) << "row " << row << " (" << rows[row].operation << ")";
        EXPECT_EQ(dialog.calls[0].operation, rows[row].operation) << "row " << row;
        EXPECT_EQ(dialog.calls[0].arguments, rows[row].arguments) << "row " << row << " (" << rows[row].operation << ")";
        EXPECT_EQ(dialog.calls[0].values, rows[row].values) << "row " << row << " (" << rows[row].operation << ")";
    }
    // Host information and the external object through the handler.
    dialog.calls.clear();
    DOCHOSTUIINFO info = {};
    info.cbSize = sizeof(info);
    // Through the handler the request reaches HandlerDialog, and the flags it writes are the
    // fixture's defaults.
    EXPECT_EQ(S_OK, handler->GetHostInfo(&info));
    ASSERT_EQ(dialog.calls.size(), 1u);
    EXPECT_EQ(dialog.calls[0].operation, "GetHostInfo");
    EXPECT_EQ(info.dwFlags, kDefaultHostFlags);
    IDispatch* external = DEADBEEF_PTR(IDispatch*);
    // With no external object set, the answer is E_NOTIMPL, and the out pointer is cleared from
    // the sentinel to null.
    EXPECT_EQ(E_NOTIMPL, handler->GetExternal(&external));
    EXPECT_EQ(external, nullptr);
    EXPECT_EQ(E_POINTER, handler->GetExternal(nullptr));
}

TEST_F(HostUiHandlerTest, AHandlerWithoutItsDialogAnswersUnexpected) {
    HandlerDialog dialog;
    SiteHolder site(dialog);
    ASSERT_NE(site.Get(), nullptr);
    // Cutting the owner while the site lives makes every forwarding operation fail with
    // E_UNEXPECTED and record nothing.
    site->m_xDocHostUIHandler.m_ownerDialog = nullptr;
    DOCHOSTUIINFO info = {};
    EXPECT_EQ(E_UNEXPECTED, site.Handler()->GetHostInfo(&info));
    EXPECT_EQ(E_UNEXPECTED, site.Handler()->HideUI());
    EXPECT_EQ(E_UNEXPECTED, site.Handler()->ShowContextMenu(0, nullptr, nullptr, nullptr));
    EXPECT_TRUE(dialog.calls.empty());
}

// ---------------------------------------------------------------------------
// Host information and the external object

TEST_F(HostUiHandlerTest, HostInfoWritesTheFlagsOnly) {
    HandlerDialog dialog;
    // The first row keeps the default without calling SetHostFlags; the last checks that zero
    // flags are written too.
    const DWORD flags[] = {kDefaultHostFlags, DOCHOSTUIFLAG_DIALOG | DOCHOSTUIFLAG_DISABLE_HELP_MENU, 0};
    for (size_t row = 0; row < sizeof(flags) / sizeof(flags[0]); ++row) {
        if (row) dialog.SetHostFlags(flags[row]);
        // Deliberately not zeroed: each field is preset, so the checks below prove that only
        // dwFlags is written.
        DOCHOSTUIINFO info;
        info.cbSize = sizeof(info);
        info.dwFlags = 0x40;
        info.dwDoubleClick = 0x1234;
        info.pchHostCss = DEADBEEF_PTR(OLECHAR*);
        info.pchHostNS = DEADBEEF_PTR(OLECHAR*);
        // The qualified call skips HandlerDialog's recording override and tests the real
        // implementation.
        EXPECT_EQ(S_OK, dialog.CDHtmlDialog::GetHostInfo(&info)) << "row " << row;
        EXPECT_EQ(info.cbSize, sizeof(info)) << "row " << row;
        EXPECT_EQ(info.dwFlags, flags[row]) << "row " << row;
        EXPECT_EQ(info.dwDoubleClick, 0x1234u) << "row " << row;
        EXPECT_EQ(info.pchHostCss, DEADBEEF_PTR(OLECHAR*)) << "row " << row;
        EXPECT_EQ(info.pchHostNS, DEADBEEF_PTR(OLECHAR*)) << "row " << row;
    }
    EXPECT_EQ(E_POINTER, dialog.CDHtmlDialog::GetHostInfo(nullptr));
}

TEST_F(HostUiHandlerTest, ExternalAccessIsAllowedOnlyByAPlainYesOfTheDocumentsSecurityManager) {
    struct Row {
        const char* name;
        bool document;
        bool answersManager;
        HRESULT actionAnswer;
        BOOL objectSafe;
        bool managerAsked;
        BOOL expected;
    };
    // The rows show the order of decisions. objectSafe TRUE allows access without asking the
    // manager, even when the manager would refuse. Otherwise only a document that exposes the
    // manager is asked, and only S_OK allows; S_FALSE and errors refuse.
    const Row rows[] = {
        {"no document", false, false, S_OK, FALSE, false, FALSE},
        {"no security manager", true, false, S_OK, FALSE, false, FALSE},
        {"manager allows", true, true, S_OK, FALSE, true, TRUE},
        {"manager asks", true, true, S_FALSE, FALSE, true, FALSE},
        {"manager refuses", true, true, E_ACCESSDENIED, FALSE, true, FALSE},
        {"object safe", true, true, E_ACCESSDENIED, TRUE, false, TRUE},
        {"object safe without document", false, false, S_OK, TRUE, false, TRUE},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        // Declared outside the dialog's block, so its count can be checked after the dialog is
        // destroyed.
        SecuredDocument document;
        document.answersManager = rows[row].answersManager;
        document.actionAnswer = rows[row].actionAnswer;
        {
            HandlerDialog dialog;
            dialog.objectSafe = rows[row].objectSafe;
            if (rows[row].document) dialog.m_document = static_cast<IHTMLDocument2*>(&document);
            SET_EXPECT(HostProcessUrlAction);
            EXPECT_EQ(dialog.IsExternalAccessAllowed(), rows[row].expected)
                << "row " << row << " (" << rows[row].name << ")";
            EXPECT_EQ(called_HostProcessUrlAction, rows[row].managerAsked) << "row " << row << " (" << rows[row].name << ")";
            // Clears both flags by hand, so each row starts with neither an expectation nor a
            // recorded call.
            expect_HostProcessUrlAction = called_HostProcessUrlAction = false;
            if (rows[row].managerAsked) {
                // The action asked for is URLACTION_ACTIVEX_OVERRIDE_OBJECT_SAFETY in every row
                // that reaches the manager.
                EXPECT_EQ(document.lastAction, static_cast<DWORD>(URLACTION_ACTIVEX_OVERRIDE_OBJECT_SAFETY))
                    << "row " << row;
            }
            EXPECT_EQ(dialog.objectSafeCalls, 1) << "row " << row;
            dialog.m_document.Release();
        }
        // Back to the stack double's own reference, so the check released any manager interface it
        // queried.
        EXPECT_EQ(document.refs, 1) << "row " << row << " (" << rows[row].name << ")";
    }
}

TEST_F(HostUiHandlerTest, TheExternalObjectGoesOnlyWhereAccessIsAllowed) {
    CountedDispatch external;
    SecuredDocument document;
    {
        HandlerDialog dialog;
        // A null out pointer is refused before anything else is looked at.
        EXPECT_EQ(E_POINTER, dialog.GetExternal(nullptr));

        IDispatch* out = DEADBEEF_PTR(IDispatch*);
        EXPECT_EQ(E_NOTIMPL, dialog.GetExternal(&out)) << "nothing set";
        EXPECT_EQ(out, nullptr);

        // The dialog keeps one reference to the object it is given, taking the count from 1 to 2.
        dialog.SetExternalDispatch(&external);
        EXPECT_EQ(external.refs, 2);
        out = DEADBEEF_PTR(IDispatch*);
        // Refused without a document; the count stays at 2, so a refusal hands out nothing.
        EXPECT_EQ(E_NOTIMPL, dialog.GetExternal(&out)) << "set, but no document allows it";
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(external.refs, 2);

        dialog.m_document = static_cast<IHTMLDocument2*>(&document);
        document.actionAnswer = S_FALSE;
        SET_EXPECT(HostProcessUrlAction);
        out = DEADBEEF_PTR(IDispatch*);
        // S_FALSE from the manager refuses the external object as firmly as an error does.
        EXPECT_EQ(E_NOTIMPL, dialog.GetExternal(&out)) << "the security manager only asks";
        CHECK_CALLED(HostProcessUrlAction);
        EXPECT_EQ(out, nullptr);

        document.actionAnswer = S_OK;
        SET_EXPECT(HostProcessUrlAction);
        // Only after a plain S_OK is the object handed out, with one extra reference that the
        // caller releases next.
        EXPECT_EQ(S_OK, dialog.GetExternal(&out));
        CHECK_CALLED(HostProcessUrlAction);
        EXPECT_EQ(out, static_cast<IDispatch*>(&external));
        EXPECT_EQ(external.refs, 3) << "one reference for the caller";
        out->Release();

        // Clearing the object drops the dialog's reference, taking the count back to 1.
        dialog.SetExternalDispatch(nullptr);
        EXPECT_EQ(external.refs, 1);
        out = DEADBEEF_PTR(IDispatch*);
        SET_EXPECT(HostProcessUrlAction);
        EXPECT_EQ(E_NOTIMPL, dialog.GetExternal(&out));
        // With nothing set the manager is not asked, so the missing object is checked before
        // access.
        CHECK_NOT_CALLED(HostProcessUrlAction);
        EXPECT_EQ(out, nullptr);

        // Set again just before the dialog ends, so the check after the block proves the
        // destructor releases it.
        dialog.SetExternalDispatch(&external);
        dialog.m_document.Release();
    }
    EXPECT_EQ(external.refs, 1) << "the dialog releases the external object";
    EXPECT_EQ(document.refs, 1);
}

// ---------------------------------------------------------------------------
// Members without a caller in the program

TEST_F(HostUiHandlerTest, StopCurrentAddressAndTheReadyStateMap) {
    HandlerDialog dialog;
    // Without a browser there is nothing to stop, and the answer is S_OK.
    EXPECT_EQ(S_OK, dialog.StopNavigation()) << "no browser: nothing to stop";
    StoppingBrowser browser;
    browser.stopAnswer = static_cast<HRESULT>(0x80045678);
    dialog.m_browser = static_cast<IWebBrowser2*>(&browser);
    EXPECT_EQ(static_cast<HRESULT>(0x80045678), dialog.StopNavigation());
    EXPECT_EQ(browser.stops, 1);
    dialog.m_browser.Release();
    EXPECT_EQ(browser.refs, 1);

    // Preset to other text, so the checks prove the previous contents are replaced, including by
    // an empty address.
    CString url = L"old";
    dialog.m_currentUrl = L"http://127.0.0.1:9/page.htm";
    dialog.GetCurrentUrl(url);
    EXPECT_EQ(Narrow(url.GetString()), "http://127.0.0.1:9/page.htm");
    dialog.m_currentUrl.Empty();
    dialog.GetCurrentUrl(url);
    EXPECT_TRUE(url.IsEmpty());

    const HtmlEventMapEntry* map = CDHtmlDialog::DialogReadyStateEventMap();
    ASSERT_NE(map, nullptr);
    // The map is a single static table; two calls return the same address.
    EXPECT_EQ(map, CDHtmlDialog::DialogReadyStateEventMap()) << "one map for the process";
    // The only entry matches by identifier on DISPID_READYSTATECHANGE with no element name, and
    // ekEnd closes the table after it.
    EXPECT_EQ(map[0].kind, ekById);
    EXPECT_EQ(map[0].dispid, DISPID_READYSTATECHANGE);
    EXPECT_EQ(map[0].name, nullptr);
    EXPECT_TRUE(map[0].handler == static_cast<HtmlEventHandler>(&CDHtmlDialog::OnDocumentReadyStateChange));
    EXPECT_EQ(map[1].kind, ekEnd);
    EXPECT_EQ(dialog.GetHtmlEventMap(), nullptr) << "no class hands the map out";
}

TEST_F(HostUiHandlerTest, ReadyStateCompleteConnectsAndLoadingDisconnects) {
    struct Row {
        const wchar_t* state;
        HRESULT answer;
        int connects;
        bool sinksDropped;
    };
    // Only an exact, lowercase "complete" read with S_OK starts a connecting pass (one get_all
    // call). "loading" drops the existing sinks; any other state, or a failed read, changes
    // nothing.
    const Row rows[] = {
        {L"complete", S_OK, 1, false},
        {L"loading", S_OK, 0, true},
        {L"interactive", S_OK, 0, false},
        {L"Complete", S_OK, 0, false},
        {L"", S_OK, 0, false},
        {L"complete", E_FAIL, 0, false},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        SecuredDocument document;
        document.readyState = rows[row].state;
        document.readyStateAnswer = rows[row].answer;
        // Declared outside the dialog's block, so its count can be checked after the sink and the
        // dialog are gone.
        CountedDispatch element;
        {
            HandlerDialog dialog;
            dialog.readyStateMap = true;
            dialog.m_document = static_cast<IHTMLDocument2*>(&document);
            // One sink of an earlier pass, to see a disconnection.
            auto* sink = new CElementEventSink(&dialog, &element);
            ASSERT_EQ(S_OK, dialog.m_allElementSinks.Add(sink));
            EXPECT_EQ(dialog.OnDocumentReadyStateChange(nullptr), 0) << "row " << row;
            EXPECT_EQ(document.allCalls, rows[row].connects) << "row " << row;
            EXPECT_EQ(dialog.m_allElementSinks.IsEmpty(), rows[row].sinksDropped) << "row " << row;
            // Disconnecting before the dialog ends releases the sink's hold on element, which the
            // count check after the block relies on.
            dialog.DisconnectElementEvents();
            dialog.m_document.Release();
        }
        EXPECT_EQ(document.refs, 1) << "row " << row;
        EXPECT_EQ(element.refs, 1) << "row " << row;
    }
    // Without a document nothing happens.
    HandlerDialog dialog;
    // Without a document the handler returns 0 and does nothing else.
    EXPECT_EQ(dialog.OnDocumentReadyStateChange(nullptr), 0);
}

TEST_F(HostUiHandlerTest, TheRegisteredDestroyRequestDestroysTheDialogWhoeverSendsIt) {
    HandlerDialog dialog;
    ASSERT_TRUE(Open(dialog));
    HWND window = dialog.m_hWnd;
    // Posting only queues the request, so the window must still exist until messages are pumped.
    ASSERT_TRUE(dialog.PostDestroyRequest());
    // The same name always registers the same identifier, so this value must match the one the
    // dialog stored.
    const UINT registered = ::RegisterWindowMessageW(L"DHtmlDialogDestroy");
    ASSERT_NE(registered, 0u);
    EXPECT_EQ(g_destroyRequestMessage, registered) << "the message is registered under its own name";
    EXPECT_TRUE(::IsWindow(window)) << "posted, not yet handled";
    // Pumps messages for at most 5000 ms until the window is gone.
    ASSERT_TRUE(testing_support::PumpUntil([window] { return !::IsWindow(window); }, 5000));
    EXPECT_EQ(dialog.m_hWnd, nullptr);

    // A second dialog: the same identifier, and a message sent by anyone
    // else with it destroys the dialog at once, answering 0.
    HandlerDialog second;
    ASSERT_TRUE(Open(second));
    window = second.m_hWnd;
    // A sent request is handled at once whatever its parameters, answers 0 and destroys the window
    // before SendMessage returns.
    EXPECT_EQ(0, ::SendMessageW(window, registered, 5, 6));
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(g_destroyRequestMessage, registered);

    // Another registered message does nothing to a dialog.
    HandlerDialog third;
    ASSERT_TRUE(Open(third));
    ::SendMessageW(third.m_hWnd, ::RegisterWindowMessageW(L"DHtmlDialogDestroyNot"), 0, 0);
    EXPECT_TRUE(::IsWindow(third.m_hWnd));
}

// ---------------------------------------------------------------------------
// The site on a real view of the control stand-in

TEST_F(HostUiHandlerTest, ASiteCreatesTheViewForItsDialogAndMovesItsWindow) {
    HandlerDialog dialog;
    // A visible popup, so the control window can actually become visible and hidden below.
    ASSERT_TRUE(Open(dialog, nullptr, WS_POPUP | WS_VISIBLE));
    CWnd control;
    {
        SiteHolder site(dialog);
        ASSERT_NE(site.Get(), nullptr);
        // The control wrapper must be set before CreateOrLoad; without it, creation fails with
        // E_INVALIDARG (see the next test).
        site->m_pWndCtrl = &control;
        ASSERT_EQ(S_OK, site->CreateOrLoad(HtmlViewClassId, nullptr, FALSE, nullptr));
        ASSERT_NE(control.m_hWnd, nullptr);
        EXPECT_EQ(ClassOf(control.m_hWnd), L"DISPLAYCLASS");
        EXPECT_EQ(::GetParent(control.m_hWnd), dialog.m_hWnd);
        EXPECT_EQ(::GetDlgCtrlID(control.m_hWnd), static_cast<int>(HtmlViewControlId));
        // The control window is the one parented to the dialog, while the site's own window is the
        // first child inside it.
        EXPECT_EQ(site->m_hWnd, ::GetWindow(control.m_hWnd, GW_CHILD)) << "the site's window is the inner window";
        ASSERT_NE(site->m_pObject, nullptr);
        // Exactly one GetHostInfo reaches the dialog while the view is being created.
        ASSERT_EQ(dialog.calls.size(), 1u);
        EXPECT_EQ(dialog.calls[0].operation, "GetHostInfo") << "the view asked its dialog for the host flags";

        // The object now knows the site's client site.
        CComPtr<IOleClientSite> clientSite;
        ASSERT_EQ(S_OK, site->m_pObject->GetClientSite(&clientSite));
        EXPECT_EQ(clientSite.p, static_cast<IOleClientSite*>(&site->m_xOleClientSite));
        clientSite.Release();

        // The control window moves to the given place with the object's
        // extent, the site's own window to the origin with the given size.
        SIZEL extent = {2540, 1270};  // HIMETRIC: one inch by half an inch
        ASSERT_EQ(S_OK, site->m_pObject->SetExtent(DVASPECT_CONTENT, &extent));
        HDC screen = ::GetDC(nullptr);
        // MulDiv converts HIMETRIC to pixels; at 96 pixels per inch, 2540 gives 96 and 1270 gives
        // 48, the size the control window must take.
        const int cx = ::MulDiv(extent.cx, ::GetDeviceCaps(screen, LOGPIXELSX), 2540);
        const int cy = ::MulDiv(extent.cy, ::GetDeviceCaps(screen, LOGPIXELSY), 2540);
        ::ReleaseDC(nullptr, screen);
        // The control window goes to (10,20) with the extent's size, not with 50 by 60; the site's
        // own window gets 50 by 60 at the origin.
        site->MoveWindow(10, 20, 50, 60);
        RECT controlRect = WindowRect(control.m_hWnd);
        ::MapWindowPoints(nullptr, dialog.m_hWnd, reinterpret_cast<POINT*>(&controlRect), 2);
        EXPECT_EQ(controlRect.left, 10);
        EXPECT_EQ(controlRect.top, 20);
        EXPECT_EQ(controlRect.right - controlRect.left, cx);
        EXPECT_EQ(controlRect.bottom - controlRect.top, cy);
        EXPECT_GT(cx, 0);
        EXPECT_GT(cy, 0);
        EXPECT_EQ(site->m_rect, CRect(0, 0, 50, 60)) << "the site itself takes the origin";
        // A failed extent leaves the control window where it is.
        FailingExtent failing(site->m_pObject);
        // Swaps in the wrapper for one move, then puts the real object back before anything else,
        // so the site keeps its own reference.
        site->m_pObject = &failing;
        site->MoveWindow(70, 80, 50, 60);
        site->m_pObject = failing.Detach();
        RECT unchanged = WindowRect(control.m_hWnd);
        ::MapWindowPoints(nullptr, dialog.m_hWnd, reinterpret_cast<POINT*>(&unchanged), 2);
        // The failed extent read left the control window at its earlier place.
        EXPECT_EQ(unchanged.left, 10);
        EXPECT_EQ(unchanged.top, 20);

        // Showing and placing act on the control window, not the site's.
        EXPECT_TRUE(::IsWindowVisible(control.m_hWnd));
        // Hiding acts on the control window. The inner window keeps its WS_VISIBLE style, which is
        // checked directly because its visibility now follows its hidden parent.
        site->ShowWindow(SW_HIDE);
        EXPECT_FALSE(::IsWindowVisible(control.m_hWnd));
        EXPECT_NE(::GetWindowLongW(site->m_hWnd, GWL_STYLE) & WS_VISIBLE, 0);
        site->ShowWindow(SW_SHOWNA);
        EXPECT_TRUE(::IsWindowVisible(control.m_hWnd));
        EXPECT_TRUE(site->SetWindowPos(nullptr, 5, 6, 30, 40, SWP_NOZORDER | SWP_NOACTIVATE));
        controlRect = WindowRect(control.m_hWnd);
        ::MapWindowPoints(nullptr, dialog.m_hWnd, reinterpret_cast<POINT*>(&controlRect), 2);
        EXPECT_EQ(controlRect.left, 5);
        EXPECT_EQ(controlRect.top, 6);
        EXPECT_EQ(controlRect.right - controlRect.left, 30);

        // When the control window is the site's own, the base acts.
        HWND controlWindow = control.m_hWnd;
        HWND innerWindow = site->m_hWnd;
        // With the site's window set to the control window, ShowWindow takes the base path and
        // still hides that window; the inner window is restored right after.
        site->m_hWnd = controlWindow;
        site->ShowWindow(SW_HIDE);
        EXPECT_FALSE(::IsWindowVisible(controlWindow));
        site->m_hWnd = innerWindow;

        // Giving the object back: the site lets it go with the site.
        control.DestroyWindow();
    }
    EXPECT_EQ(control.m_hWnd, nullptr);
}

TEST_F(HostUiHandlerTest, AViewThatCannotBeCreatedFailsTheSiteCreation) {
    HandlerDialog dialog;
    ASSERT_TRUE(Open(dialog));
    SiteHolder site(dialog);
    ASSERT_NE(site.Get(), nullptr);
    // No control wrapper to take the view window.
    EXPECT_EQ(E_INVALIDARG, site->CreateOrLoad(HtmlViewClassId, nullptr, FALSE, nullptr));
    EXPECT_EQ(site->m_pObject, nullptr);
    EXPECT_TRUE(ThreadWindowsOfClass(L"DISPLAYCLASS").empty());
    // The dialog's failure to give its host information ends it too.
    CWnd control;
    site->m_pWndCtrl = &control;
    // A failure from the dialog's GetHostInfo becomes the creation result, with neither a control
    // window nor an object left behind.
    dialog.hostInfoResult = E_ACCESSDENIED;
    EXPECT_EQ(E_ACCESSDENIED, site->CreateOrLoad(HtmlViewClassId, nullptr, FALSE, nullptr));
    EXPECT_EQ(control.m_hWnd, nullptr);
    EXPECT_EQ(site->m_pObject, nullptr);
}

}  // namespace
