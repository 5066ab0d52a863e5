// Tests of a person's input on the control stand-in: clicks and their
// bubbling, default actions of links and submit buttons, the form fields as
// child windows with their values, form submission, tap-and-hold and the
// focus order. Input arrives as window messages at the inner window and at
// the fields' windows, as a person's would.
#include "LoopbackServer.h"

#include "TestSupport.h"
#include "StackDoubles.h"
#include "ControlHost.h"
#include "HtmlViewExports.h"
#include "HtmlViewControl.h"
#include "LinearScaling.h"
#include "PrintedClient.h"

#include <dispex.h>
#include <olectl.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace {

using testing_support::Narrow;
using testing_support::PumpUntil;

const testing_support::HtmlViewExports& Lib() { return testing_support::HtmlView(); }

constexpr int kBrowserNavigate = 7, kBrowserDocument = 41, kDocUrl = 24;

using testing_support::CallSlot;
using testing_support::Get;

std::wstring Text(const CComVariant& value) {
    CComVariant copy;
    if (FAILED(copy.ChangeType(VT_BSTR, &value)) || !copy.bstrVal) return L"";
    return copy.bstrVal;
}

// What the host saw: every notification code, and the context-menu records.
struct HostRecords {
    std::vector<UINT> codes;
    std::vector<std::string> targets;  // of the address notifications
    std::vector<HtmlViewContextMenu> menus;
};

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* records = reinterpret_cast<HostRecords*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NOTIFY && records) {
        auto* header = reinterpret_cast<const NMHDR*>(lParam);
        records->codes.push_back(header->code);
        if (header->code == HTMLVIEW_NOTIFY_CONTEXT_MENU) {
            records->menus.push_back(*reinterpret_cast<const HtmlViewContextMenu*>(lParam));
        } else {
            auto* record = reinterpret_cast<const HtmlViewNotify*>(lParam);
            records->targets.push_back(record->target ? record->target : "");
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// One event as an advised sink saw it, with the window's current event then.
struct SeenEvent {
    std::wstring sink;
    LONG dispid;
    std::wstring source;  // window.event.srcElement.id
    LONG clientX, clientY;
};

// Counted and strict (testing_support::StackDispatch): only Invoke is expected.
class RecordingSink : public testing_support::StackDispatch<IDispatch> {
public:
    RecordingSink(const wchar_t* name, std::vector<SeenEvent>* seen, IDispatch* window)
        : m_name(name), m_seen(seen), m_window(window) {}
    bool cancel = false;  // answers false: the default action is cancelled

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                                     UINT*) override {
        CComVariant event = Get(m_window, L"event");
        SeenEvent seen = {m_name, id, L"(none)", -1, -1};
        if (event.vt == VT_DISPATCH && event.pdispVal) {
            CComVariant source = Get(event.pdispVal, L"srcElement");
            if (source.vt == VT_DISPATCH && source.pdispVal) seen.source = Text(Get(source.pdispVal, L"id"));
            seen.clientX = Get(event.pdispVal, L"clientX").lVal;
            seen.clientY = Get(event.pdispVal, L"clientY").lVal;
        }
        m_seen->push_back(seen);
        if (cancel && result) {
            result->vt = VT_BOOL;
            result->boolVal = VARIANT_FALSE;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::wstring m_name;
    std::vector<SeenEvent>* m_seen;
    IDispatch* m_window;
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Lib().module, nullptr) << "htmlview.dll beside the test program";
        ASSERT_TRUE(Lib().init(GetModuleHandleW(nullptr)));
        Lib().clearRecords();
        m_liveAtStart = Lib().liveObjects();
        m_host = testing_support::CreateHostWindow(L"HtmlViewInputTestHost", L"host", HostProc, &m_records,
                                                   testing_support::HostPlacement::OffScreen);
        ASSERT_TRUE(IsWindow(m_host));
        m_view = testing_support::CreateControlView(m_host, WS_VISIBLE | WS_CLIPSIBLINGS, m_browser);
        ASSERT_TRUE(IsWindow(m_view));
        m_inner = GetWindow(m_view, GW_CHILD);
        ASSERT_NE(m_inner, nullptr);
        ASSERT_NE(m_browser, nullptr);
    }
    void TearDown() override {
        UnadviseAll();
        m_window.Release();
        m_document.Release();
        m_browser.Release();
        if (IsWindow(m_host)) DestroyWindow(m_host);
        EXPECT_EQ(Lib().liveObjects(), m_liveAtStart) << "control objects left alive";
    }

    size_t Completed() const {
        size_t done = 0;
        for (UINT code : m_records.codes) done += code == HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE;
        return done;
    }
    // Loads markup (or the address) and waits for its document; the page's
    // fields get their windows when it is shown.
    void Show(const wchar_t* markup, const std::wstring& url = L"http://example.invalid/dir/page.htm") {
        const size_t before = Completed();
        if (markup) {
            ASSERT_EQ(Lib().loadMarkup(m_view, url.c_str(), markup), S_OK);
        } else {
            CComBSTR address(url.c_str());
            ASSERT_EQ(CallSlot(m_browser.p, kBrowserNavigate, static_cast<BSTR>(address), 0L,
                               static_cast<BSTR>(nullptr), static_cast<BSTR>(nullptr)),
                      S_OK);
        }
        ASSERT_TRUE(PumpUntil([&] { return Completed() > before; })) << "the page completes";
        UpdateWindow(m_inner);
        CComPtr<IDispatch> document;
        m_document.Release();
        m_window.Release();
        ASSERT_EQ(CallSlot(m_browser.p, kBrowserDocument, &document.p), S_OK);
        m_document = document;
        CComVariant window = Get(m_document, L"parentWindow");
        ASSERT_EQ(window.vt, VT_DISPATCH);
        m_window = window.pdispVal;
    }
    CComPtr<IDispatch> Element(const wchar_t* id) {
        CComPtr<IDispatch> element;
        CComQIPtr<IDispatchEx> document(m_document);
        CComBSTR name(L"getElementById");
        DISPID member = 0;
        if (!document || FAILED(document->GetDispID(name, fdexNameCaseSensitive, &member))) return element;
        CComVariant arg(id), result;
        DISPPARAMS params = {&arg, nullptr, 1, 0};
        document->InvokeEx(member, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
        if (result.vt == VT_DISPATCH) element = result.pdispVal;
        return element;
    }
    // Runs script on the page (the page's own engine).
    void Run(const wchar_t* code) {
        CComQIPtr<IDispatchEx> window(m_window);
        ASSERT_NE(window, nullptr);
        DISPID id = 0;
        CComBSTR name(L"Function");
        ASSERT_EQ(window->GetDispID(name, fdexNameCaseSensitive, &id), S_OK);
        CComVariant source(code), function;
        DISPPARAMS args = {&source, nullptr, 1, 0};
        ASSERT_EQ(window->InvokeEx(id, 0x400, DISPATCH_CONSTRUCT, &args, &function, nullptr, nullptr), S_OK);
        ASSERT_EQ(function.vt, VT_DISPATCH);
        CComVariant self(static_cast<IDispatch*>(window)), result;
        DISPID thisId = DISPID_THIS;
        DISPPARAMS call = {&self, &thisId, 1, 1};
        ASSERT_EQ(function.pdispVal->Invoke(DISPID_VALUE, IID_NULL, 0x400, DISPATCH_METHOD, &call, &result, nullptr,
                                            nullptr),
                  S_OK);
    }
    std::wstring Eval(const wchar_t* expression) {
        std::wstring code = std::wstring(L"window.evalResult = String(") + expression + L");";
        Run(code.c_str());
        return Text(Get(m_window, L"evalResult"));
    }
    // The field windows made so far, in the order the windows are kept
    // (the page's).
    std::vector<HWND> Fields() {
        std::vector<HWND> out;
        for (HWND child = GetWindow(m_inner, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            out.push_back(child);
        return out;
    }
    // The window of the field with that id, made now if it has none yet (as
    // its first use would make it).
    HWND FieldOf(const wchar_t* id) {
        HWND field = nullptr;
        EXPECT_EQ(Lib().fieldWindow(m_view, id, &field), S_OK) << Narrow(id);
        return field;
    }
    // The middle of the element's box in the inner window's client area.
    POINT MiddleOf(const wchar_t* id) {
        RECT box = {};
        EXPECT_EQ(Lib().elementScreenBounds(m_view, id, &box), S_OK) << Narrow(id);
        MapWindowPoints(nullptr, m_inner, reinterpret_cast<POINT*>(&box), 2);
        return POINT{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    }
    void LeftClickAt(POINT client) {
        SendMessageW(m_inner, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y));
        SendMessageW(m_inner, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.x, client.y));
        SendMessageW(m_inner, WM_LBUTTONUP, 0, MAKELPARAM(client.x, client.y));
    }
    static void Type(HWND field, const wchar_t* text) {
        for (const wchar_t* c = text; *c; ++c) SendMessageW(field, WM_CHAR, *c, 1);
    }
    // A sink the fixture owns: it outlives every connection (TearDown unadvises).
    RecordingSink* NewSink(const wchar_t* name, std::vector<SeenEvent>* seen) {
        m_sinks.emplace_back(new RecordingSink(name, seen, m_window));
        return m_sinks.back().get();
    }
    void Advise(IDispatch* object, RecordingSink* sink) {
        CComQIPtr<IConnectionPointContainer> container(object);
        ASSERT_NE(container, nullptr);
        CComPtr<IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(IID_IDispatch, &point), S_OK);
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
        m_points.push_back({point, cookie});
    }
    void UnadviseAll() {
        for (auto& p : m_points) p.first->Unadvise(p.second);
        m_points.clear();
    }

    HostRecords m_records;
    HWND m_host = nullptr;
    HWND m_view = nullptr;
    HWND m_inner = nullptr;
    CComPtr<IDispatch> m_browser;
    CComPtr<IDispatch> m_document;
    CComPtr<IDispatch> m_window;
    std::vector<std::pair<CComPtr<IConnectionPoint>, DWORD>> m_points;
    std::vector<std::unique_ptr<RecordingSink>> m_sinks;
    LONG m_liveAtStart = 0;
};

const wchar_t kFieldsPage[] =
    L"<html><body><form id=f action=result method=get>"
    L"<input id=t name=t value=start><input id=p type=password name=p>"
    L"<textarea id=a name=a>two\nlines</textarea>"
    L"<input id=c type=checkbox name=c value=yes>"
    L"<input id=r1 type=radio name=r value=one checked><input id=r2 type=radio name=r value=two>"
    L"<select id=s name=s><option value=x>X</option><option value=y selected>Y</option><option>Z</option></select>"
    L"<input id=h type=hidden name=h value=hidden>"
    L"<input id=go type=submit name=go value=Send><button id=b type=button>B</button>"
    L"</form></body></html>";
const wchar_t* const kFieldIds[] = {L"t", L"p", L"a", L"c", L"r1", L"r2", L"s", L"go", L"b"};

// ---------------------------------------------------------------------------

TEST_F(InputTest, FormFieldsAreChildWindowsOfTheInnerWindow) {
    ASSERT_NO_FATAL_FAILURE(Show(kFieldsPage));
    struct Row { const wchar_t* windowClass; DWORD styleBits; const wchar_t* text; };
    const Row rows[] = {
        {L"Edit", 0, L"start"}, {L"Edit", ES_PASSWORD, L""}, {L"Edit", ES_MULTILINE, L"two\r\nlines"},
        {L"Button", BS_AUTOCHECKBOX, L""}, {L"Button", BS_RADIOBUTTON, L""}, {L"Button", BS_RADIOBUTTON, L""},
        {L"ComboBox", CBS_DROPDOWNLIST, L"Y"}, {L"Button", BS_PUSHBUTTON, L"Send"},
        {L"Button", BS_PUSHBUTTON, L"B"},
    };
    EXPECT_EQ(Fields().size(), 0u) << "no field has a window before it is used";
    // Made last field first, the windows still keep the page's order.
    for (size_t i = ARRAYSIZE(kFieldIds); i-- > 0;) ASSERT_NE(FieldOf(kFieldIds[i]), nullptr) << "row " << i;
    HWND hidden = nullptr;
    EXPECT_EQ(Lib().fieldWindow(m_view, L"h", &hidden), S_FALSE) << "no window for the hidden field";
    auto fields = Fields();
    ASSERT_EQ(fields.size(), ARRAYSIZE(rows)) << "one window per field, none for the hidden one";
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        EXPECT_EQ(fields[i], FieldOf(kFieldIds[i])) << "row " << i << ": in the page's order";
        wchar_t name[64] = {};
        GetClassNameW(fields[i], name, ARRAYSIZE(name));
        EXPECT_EQ(_wcsicmp(name, rows[i].windowClass), 0) << "row " << i << ": " << Narrow(name);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(fields[i], GWL_STYLE)) & rows[i].styleBits, rows[i].styleBits)
            << "row " << i;
        wchar_t text[64] = {};
        GetWindowTextW(fields[i], text, ARRAYSIZE(text));
        EXPECT_EQ(Narrow(text), Narrow(rows[i].text)) << "row " << i;
        // Where the layout puts the element (a list opens below its box).
        RECT box = {}, placed = {};
        ASSERT_EQ(Lib().elementScreenBounds(m_view, kFieldIds[i], &box), S_OK) << "row " << i;
        GetWindowRect(fields[i], &placed);
        EXPECT_TRUE(IsWindowVisible(fields[i])) << "row " << i;
        EXPECT_EQ(placed.left, box.left) << "row " << i;
        EXPECT_EQ(placed.top, box.top) << "row " << i;
        EXPECT_EQ(placed.right, box.right) << "row " << i;
        if (i != 6) {
            EXPECT_EQ(placed.bottom, box.bottom) << "row " << i;
        }
    }
    // A new page drops the fields of the old one; a scroll makes no window;
    // a window made follows its element.
    std::wstring tall = L"<html><body>";
    for (int k = 0; k < 60; ++k) tall += L"<p>line</p>";
    tall += L"<input id=low></body></html>";
    ASSERT_NO_FATAL_FAILURE(Show(tall.c_str()));
    EXPECT_EQ(Fields().size(), 0u);
    SendMessageW(m_inner, WM_VSCROLL, SB_BOTTOM, 0);
    UpdateWindow(m_inner);
    EXPECT_EQ(Fields().size(), 0u) << "a scroll makes no window";
    ASSERT_NE(FieldOf(L"low"), nullptr);
    ASSERT_EQ(Fields().size(), 1u);
    RECT before = {}, after = {}, box = {};
    GetWindowRect(Fields()[0], &before);
    SendMessageW(m_inner, WM_VSCROLL, SB_PAGEUP, 0);
    UpdateWindow(m_inner);
    GetWindowRect(Fields()[0], &after);
    ASSERT_EQ(Lib().elementScreenBounds(m_view, L"low", &box), S_OK);
    EXPECT_GT(after.top, before.top) << "the page scrolled";
    EXPECT_EQ(after.top, box.top);
    EXPECT_EQ(after.left, box.left);

    ASSERT_NO_FATAL_FAILURE(Show(L"<html><body><input id=only></body></html>"));
    ASSERT_NE(FieldOf(L"only"), nullptr);
    EXPECT_EQ(Fields().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(Run(L"document.body.innerHTML = 'no fields';"));
    UpdateWindow(m_inner);
    EXPECT_EQ(Fields().size(), 0u) << "a field that leaves the page loses its window";
}

TEST_F(InputTest, FieldValuesAreWhatAPersonEnteredAndWhatScriptSet) {
    ASSERT_NO_FATAL_FAILURE(Show(kFieldsPage));

    // A person's entries, read by script.
    SetWindowTextW(FieldOf(L"t"), L"");
    Type(FieldOf(L"t"), L"typed text");
    Type(FieldOf(L"p"), L"secret");
    SendMessageW(FieldOf(L"c"), BM_CLICK, 0, 0);
    SendMessageW(FieldOf(L"r2"), BM_CLICK, 0, 0);
    SendMessageW(FieldOf(L"s"), CB_SETCURSEL, 2, 0);
    struct Read { const wchar_t* expression; const wchar_t* expected; };
    const Read reads[] = {
        {L"document.getElementById('t').value", L"typed text"},
        {L"document.getElementById('p').value", L"secret"},
        {L"document.getElementById('a').value", L"two\nlines"},
        {L"document.getElementById('c').checked", L"true"},
        {L"document.getElementById('r1').checked", L"false"},
        {L"document.getElementById('r2').checked", L"true"},
        {L"document.getElementById('s').selectedIndex", L"2"},
        {L"document.getElementById('s').value", L"Z"},
        {L"document.getElementById('t').getAttribute('value')", L"start"},
    };
    for (size_t i = 0; i < ARRAYSIZE(reads); ++i)
        EXPECT_EQ(Narrow(Eval(reads[i].expression)), Narrow(reads[i].expected)) << "read row " << i;

    // Values set by script, shown by the windows.
    ASSERT_NO_FATAL_FAILURE(Run(L"var d = document;"
                                L"d.getElementById('t').value = 'from script';"
                                L"d.getElementById('a').value = 'a\\nb';"
                                L"d.getElementById('c').checked = false;"
                                L"d.getElementById('r1').checked = true;"
                                L"d.getElementById('s').selectedIndex = 0;"));
    wchar_t text[64] = {};
    GetWindowTextW(FieldOf(L"t"), text, ARRAYSIZE(text));
    EXPECT_STREQ(text, L"from script");
    GetWindowTextW(FieldOf(L"a"), text, ARRAYSIZE(text));
    EXPECT_STREQ(text, L"a\r\nb");
    EXPECT_EQ(SendMessageW(FieldOf(L"c"), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessageW(FieldOf(L"r1"), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(FieldOf(L"r2"), BM_GETCHECK, 0, 0), BST_UNCHECKED) << "one radio button of a group";
    EXPECT_EQ(SendMessageW(FieldOf(L"s"), CB_GETCURSEL, 0, 0), 0);
}

// A form submits what was entered, to its action relative to the page, as a
// query (GET) or as a urlencoded body (POST), from its submit button or from
// Enter in a text field.
TEST_F(InputTest, AFormSubmitsWhatWasEnteredByGetAndPost) {
    struct Row { const wchar_t* method; bool byEnter; };
    const Row rows[] = {{L"get", false}, {L"post", false}, {L"get", true}, {L"POST", true}};
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        std::wstring page = L"<html><body><form action=\"sub/result.htm?old=1\" method=";
        page += rows[i].method;
        page += L"><input id=who name=who><input id=pw type=password name=pw>"
                L"<input id=c type=checkbox name=c value=on1>"
                L"<select id=s name=s><option>a</option><option value=\"b b\">B</option></select>"
                L"<input type=hidden name=h value=\"x&y\"><input id=go type=submit name=go value=Send>"
                L"<input type=submit name=other value=Other></form></body></html>";
        std::string markup(page.begin(), page.end());
        LoopbackServer server(std::map<std::string, std::string>{
            {"/dir/form.htm", markup}, {"/dir/sub/result.htm", "<html><body>done</body></html>"}});
        ASSERT_TRUE(server.Started());
        ASSERT_NO_FATAL_FAILURE(Show(nullptr, server.Url("/dir/form.htm")));
        Type(FieldOf(L"who"), L"J\u00e9r\u00f4me & co");
        Type(FieldOf(L"pw"), L"p=1%");
        SendMessageW(FieldOf(L"c"), BM_CLICK, 0, 0);
        SendMessageW(FieldOf(L"s"), CB_SETCURSEL, 1, 0);
        // The submit button is tapped before it has a window.
        if (rows[i].byEnter) SendMessageW(FieldOf(L"who"), WM_KEYDOWN, VK_RETURN, 1);
        else LeftClickAt(MiddleOf(L"go"));
        ASSERT_TRUE(PumpUntil([&] { return Completed() >= 2 && server.Requests().size() >= 2; }, 10000))
            << "row " << i << ": the result page loads";
        const LoopbackRequest sent = server.Requests()[1];
        const std::string fields_ = "who=J%C3%A9r%C3%B4me+%26+co&pw=p%3D1%25&c=on1&s=b+b&h=x%26y";
        const std::string expected = rows[i].byEnter ? fields_ : fields_ + "&go=Send";
        if (_wcsicmp(rows[i].method, L"post") == 0) {
            EXPECT_EQ(sent.verb, "POST") << "row " << i;
            EXPECT_EQ(sent.path, "/dir/sub/result.htm?old=1") << "row " << i;
            EXPECT_EQ(sent.contentType, "application/x-www-form-urlencoded") << "row " << i;
            EXPECT_EQ(sent.body, expected) << "row " << i;
        } else {
            EXPECT_EQ(sent.verb, "GET") << "row " << i;
            EXPECT_EQ(sent.path, "/dir/sub/result.htm?" + expected) << "row " << i;
            EXPECT_EQ(sent.bodyLength, 0u) << "row " << i;
        }
        m_records = HostRecords();
    }
}

// A field has no window until it is used (a window costs a page's first
// paint dearly, and most fields are never touched); what script makes of it
// meanwhile is what its window shows when it comes, in the page's order.
TEST_F(InputTest, AFieldGetsItsWindowWhenFirstUsedWithWhatScriptMadeOfIt) {
    std::wstring page = L"<html><body><span id=slot></span><input id=top>";
    for (int k = 0; k < 60; ++k) page += L"<p>line</p>";
    page += L"<input id=t value=start><input id=c type=checkbox>"
            L"<select id=s><option>X<option selected>Y<option>Z</select>"
            L"<input id=r1 type=radio name=r checked><input id=r2 type=radio name=r>"
            L"<textarea id=a>two\nlines</textarea></body></html>";
    ASSERT_NO_FATAL_FAILURE(Show(page.c_str()));
    ASSERT_EQ(Fields().size(), 0u) << "no field has a window before it is used";
    ASSERT_NO_FATAL_FAILURE(Run(L"var d = document;"
                                L"d.getElementById('t').value = 'from script';"
                                L"d.getElementById('c').checked = true;"
                                L"d.getElementById('s').selectedIndex = 2;"
                                L"d.getElementById('r2').checked = true;"
                                L"d.getElementById('a').value = 'x\\ny';"));
    SendMessageW(m_inner, WM_VSCROLL, SB_BOTTOM, 0);
    UpdateWindow(m_inner);
    EXPECT_EQ(Fields().size(), 0u) << "script and a scroll make no window";

    struct Row { const wchar_t* id; const wchar_t* text; LRESULT check; LRESULT choice; };
    const Row rows[] = {
        {L"t", L"from script", -1, -1}, {L"c", L"", BST_CHECKED, -1}, {L"s", L"Z", -1, 2},
        {L"r1", L"", BST_UNCHECKED, -1}, {L"r2", L"", BST_CHECKED, -1}, {L"a", L"x\r\ny", -1, -1},
    };
    // Made in an order of their own, later fields first.
    const size_t made[] = {5, 1, 3, 0, 4, 2};
    for (size_t i : made) {
        HWND field = FieldOf(rows[i].id);
        ASSERT_NE(field, nullptr) << "row " << i;
        wchar_t text[64] = {};
        GetWindowTextW(field, text, ARRAYSIZE(text));
        EXPECT_EQ(Narrow(text), Narrow(rows[i].text)) << "row " << i;
        if (rows[i].check >= 0) {
            EXPECT_EQ(SendMessageW(field, BM_GETCHECK, 0, 0), rows[i].check) << "row " << i;
        }
        if (rows[i].choice >= 0) {
            EXPECT_EQ(SendMessageW(field, CB_GETCURSEL, 0, 0), rows[i].choice) << "row " << i;
        }
        RECT box = {}, placed = {};
        ASSERT_EQ(Lib().elementScreenBounds(m_view, rows[i].id, &box), S_OK) << "row " << i;
        GetWindowRect(field, &placed);
        EXPECT_TRUE(IsWindowVisible(field)) << "row " << i;
        EXPECT_EQ(placed.left, box.left) << "row " << i;
        EXPECT_EQ(placed.top, box.top) << "row " << i;
    }
    auto fields = Fields();
    ASSERT_EQ(fields.size(), ARRAYSIZE(rows));
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i)
        EXPECT_EQ(fields[i], FieldOf(rows[i].id)) << "row " << i << ": the windows follow the page's order";
    // From here the windows hold the values.
    SetWindowTextW(FieldOf(L"t"), L"typed");
    EXPECT_EQ(Narrow(Eval(L"document.getElementById('t').value")), "typed");
    EXPECT_EQ(Narrow(Eval(L"document.getElementById('a').value")), "x\ny");

    // A field new at the top while the page shows its end: its window comes
    // first in the windows' order, before the older ones.
    ASSERT_NO_FATAL_FAILURE(Run(L"document.getElementById('slot').innerHTML = '<input id=first value=new>';"));
    UpdateWindow(m_inner);
    EXPECT_EQ(Fields().size(), ARRAYSIZE(rows)) << "no window for the new field";
    HWND first = FieldOf(L"first");
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(Fields().size(), ARRAYSIZE(rows) + 1);
    EXPECT_EQ(Fields()[0], first);
    wchar_t text[64] = {};
    GetWindowTextW(first, text, ARRAYSIZE(text));
    EXPECT_STREQ(text, L"new");
    EXPECT_EQ(Fields()[1], FieldOf(L"t"));
}

// A field without a window is painted by the page as its window shows it:
// what script makes of it shows with the next paint.
TEST_F(InputTest, AFieldWithoutAWindowIsPaintedWithWhatScriptMadeOfIt) {
    ASSERT_NO_FATAL_FAILURE(Show(L"<html><body style='background: #00ff00'><input id=t size=20> "
                                 L"<input id=c type=checkbox> <input id=b type=submit value=Go></body></html>"));
    // The pixels of an element's box, `inset` pixels in from its edge, that
    // are not of the colour `other`; with `than`, those that differ from it.
    using testing_support::PrintedClient;
    auto differing = [&](const PrintedClient& page, const wchar_t* id, LONG inset, COLORREF other,
                         const PrintedClient* than = nullptr) {
        RECT box = {};
        EXPECT_EQ(Lib().elementScreenBounds(m_view, id, &box), S_OK) << Narrow(id);
        MapWindowPoints(nullptr, m_inner, reinterpret_cast<POINT*>(&box), 2);
        InflateRect(&box, -inset, -inset);
        int count = 0;
        for (LONG y = box.top; y < box.bottom; ++y)
            for (LONG x = box.left; x < box.right; ++x)
                count += page.At(x, y) != (than ? than->At(x, y) : other);
        return count;
    };
    const PrintedClient before = testing_support::PrintClient(m_inner);
    ASSERT_FALSE(before.pixels.empty());
    RECT box = {};
    ASSERT_EQ(Lib().elementScreenBounds(m_view, L"t", &box), S_OK);
    const int area = (box.right - box.left) * (box.bottom - box.top);
    EXPECT_EQ(differing(before, L"t", 0, RGB(0, 255, 0)), area) << "the text field covers its box";
    EXPECT_EQ(differing(before, L"t", 2, GetSysColor(COLOR_WINDOW)), 0) << "an empty text field";
    EXPECT_GT(differing(before, L"b", 3, GetSysColor(COLOR_BTNFACE)), 10) << "the button shows its caption";

    ValidateRect(m_inner, nullptr);
    ASSERT_NO_FATAL_FAILURE(Run(L"document.getElementById('t').value = 'WWWW';"
                                L"document.getElementById('c').checked = true;"));
    RECT update = {};
    EXPECT_TRUE(GetUpdateRect(m_inner, &update, FALSE)) << "the change is painted";
    const PrintedClient after = testing_support::PrintClient(m_inner);
    EXPECT_GT(differing(after, L"t", 2, GetSysColor(COLOR_WINDOW)), 20) << "the text shows";
    EXPECT_GT(differing(after, L"c", 0, 0, &before), 4) << "the check shows";
    EXPECT_EQ(Fields().size(), 0u) << "painting makes no window";
}

// A script that changes a field's type (a page's "show the password") keeps
// what was typed into it, and the focus, as far as the new kind holds it; the
// old kind's window goes.
TEST_F(InputTest, AFieldWhoseTypeAScriptChangesKeepsWhatWasMadeOfIt) {
    ASSERT_NO_FATAL_FAILURE(Show(L"<html><body><input id=p type=password value=start> "
                                 L"<input id=q value=kept> <input id=c type=checkbox></body></html>"));
    LeftClickAt(MiddleOf(L"p"));
    HWND typedInto = GetFocus();
    ASSERT_EQ(typedInto, FieldOf(L"p"));
    SetWindowTextW(typedInto, L"");
    Type(typedInto, L"s3cret");
    LeftClickAt(MiddleOf(L"c"));
    ASSERT_NO_FATAL_FAILURE(Run(L"document.getElementById('q').value = 'by script';"));
    SetFocus(typedInto);
    ASSERT_NO_FATAL_FAILURE(Run(L"var d = document; d.getElementById('p').setAttribute('type', 'text');"
                                L"d.getElementById('q').setAttribute('type', 'password');"
                                L"d.getElementById('c').setAttribute('type', 'radio');"));
    struct Read { const wchar_t* expression; const char* expected; };
    const Read reads[] = {
        {L"document.getElementById('p').value", "s3cret"},
        {L"document.getElementById('q').value", "by script"},
        {L"document.getElementById('c').checked", "true"},
    };
    for (size_t i = 0; i < ARRAYSIZE(reads); ++i)
        EXPECT_EQ(Narrow(Eval(reads[i].expression)), reads[i].expected) << "row " << i;
    UpdateWindow(m_inner);
    EXPECT_FALSE(IsWindow(typedInto)) << "the password field's window went";
    HWND shown = FieldOf(L"p");
    EXPECT_EQ(GetFocus(), shown) << "the new window has the focus";
    EXPECT_EQ(GetWindowLongW(shown, GWL_STYLE) & ES_PASSWORD, 0);
    wchar_t text[32] = {};
    GetWindowTextW(shown, text, ARRAYSIZE(text));
    EXPECT_STREQ(text, L"s3cret");
    EXPECT_EQ(Fields().size(), 1u) << "no window for the fields nobody used since";
}

// A tap on a field without a window makes it and hands it the tap: a text
// field takes the focus and the typing, a check box its check, a button
// its click, a list opens; a disabled field gets none and the page has the
// tap.
TEST_F(InputTest, ATapOnAFieldMakesItsWindowWhichTakesTheTap) {
    ASSERT_NO_FATAL_FAILURE(Show(L"<html><body><input id=t value=x> <input id=c type=checkbox> "
                                 L"<button id=b type=button>B</button> <select id=s><option>one<option>two</select> "
                                 L"<input id=d disabled value=off></body></html>"));
    std::vector<SeenEvent> seen;
    ASSERT_NO_FATAL_FAILURE(Advise(Element(L"b"), NewSink(L"b", &seen)));
    ASSERT_NO_FATAL_FAILURE(Advise(Element(L"d"), NewSink(L"d", &seen)));
    auto clicksOn = [&](const char* sink) {
        size_t clicks = 0;
        for (const auto& event : seen) clicks += event.dispid == 337 && Narrow(event.sink) == sink;
        return clicks;
    };

    LeftClickAt(MiddleOf(L"t"));
    ASSERT_EQ(Fields().size(), 1u) << "the tapped field has its window";
    EXPECT_EQ(GetFocus(), FieldOf(L"t"));
    EXPECT_EQ(GetCapture(), nullptr) << "the release reached the field";
    SendMessageW(GetFocus(), EM_SETSEL, 1, 1);
    Type(GetFocus(), L"yz");
    EXPECT_EQ(Narrow(Eval(L"document.getElementById('t').value")), "xyz");

    LeftClickAt(MiddleOf(L"c"));
    EXPECT_EQ(Narrow(Eval(L"document.getElementById('c').checked")), "true") << "the tap checked the box";
    LeftClickAt(MiddleOf(L"b"));
    EXPECT_EQ(clicksOn("b"), 1u) << "the button's click";
    LeftClickAt(MiddleOf(L"s"));
    HWND list = FieldOf(L"s");
    EXPECT_EQ(SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0), TRUE) << "the tap opened the list";
    SendMessageW(list, CB_SHOWDROPDOWN, FALSE, 0);
    EXPECT_EQ(Fields().size(), 4u);

    LeftClickAt(MiddleOf(L"d"));
    EXPECT_EQ(Fields().size(), 4u) << "no window for a disabled field's tap";
    EXPECT_EQ(clicksOn("d"), 1u) << "the page has the tap";
    HWND disabled = nullptr;
    EXPECT_EQ(Lib().fieldWindow(m_view, L"d", &disabled), S_OK) << "asked for, it has one (disabled)";
    EXPECT_FALSE(IsWindowEnabled(disabled));
    UnadviseAll();
}

// A field without a window answers script, resets to its markup and submits
// what script made of it, as one with a window does.
TEST_F(InputTest, AFieldWithoutAWindowAnswersScriptResetsAndSubmits) {
    std::wstring page = L"<html><body><form action=result method=get>"
                        L"<input id=go type=submit name=go value=Send><input id=undo type=reset>";
    for (int k = 0; k < 60; ++k) page += L"<p>line</p>";
    page += L"<input id=t name=t value=start><input id=c type=checkbox name=c value=yes>"
            L"<select id=s name=s><option value=x>X<option value=y selected>Y<option value=z>Z</select>"
            L"<input id=r1 type=radio name=r value=one checked><input id=r2 type=radio name=r value=two>"
            L"<textarea id=a name=a>two\nlines</textarea></form></body></html>";
    const std::string markup(page.begin(), page.end());
    LoopbackServer server(std::map<std::string, std::string>{
        {"/dir/form.htm", markup}, {"/dir/result", "<html><body>done</body></html>"}});
    ASSERT_TRUE(server.Started());
    ASSERT_NO_FATAL_FAILURE(Show(nullptr, server.Url("/dir/form.htm")));
    ASSERT_EQ(Fields().size(), 0u);

    const wchar_t* set = L"var d = document;"
                         L"d.getElementById('t').value = 'from script';"
                         L"d.getElementById('c').checked = true;"
                         L"d.getElementById('s').selectedIndex = 2;"
                         L"d.getElementById('r2').checked = true;"
                         L"d.getElementById('a').value = 'x';";
    struct Read { const wchar_t* expression; const char* afterScript; const char* afterReset; };
    const Read reads[] = {
        {L"document.getElementById('t').value", "from script", "start"},
        {L"document.getElementById('c').checked", "true", "false"},
        {L"document.getElementById('s').selectedIndex", "2", "1"},
        {L"document.getElementById('s').value", "z", "y"},
        {L"document.getElementById('r1').checked", "false", "true"},
        {L"document.getElementById('r2').checked", "true", "false"},
        {L"document.getElementById('a').value", "x", "two\nlines"},
        {L"document.getElementById('t').getAttribute('value')", "start", "start"},
    };
    ASSERT_NO_FATAL_FAILURE(Run(set));
    for (size_t i = 0; i < ARRAYSIZE(reads); ++i)
        EXPECT_EQ(Narrow(Eval(reads[i].expression)), reads[i].afterScript) << "read row " << i;
    LeftClickAt(MiddleOf(L"undo"));
    for (size_t i = 0; i < ARRAYSIZE(reads); ++i)
        EXPECT_EQ(Narrow(Eval(reads[i].expression)), reads[i].afterReset) << "reset row " << i;
    EXPECT_EQ(Fields().size(), 1u) << "reading, writing and resetting made no window (the tapped button has one)";

    ASSERT_NO_FATAL_FAILURE(Run(set));
    LeftClickAt(MiddleOf(L"go"));
    ASSERT_TRUE(PumpUntil([&] { return Completed() >= 2 && server.Requests().size() >= 2; }, 10000))
        << "the result page loads";
    const LoopbackRequest sent = server.Requests()[1];
    EXPECT_EQ(sent.verb, "GET");
    EXPECT_EQ(sent.path, "/dir/result?go=Send&t=from+script&c=yes&s=z&r=two&a=x");
}

// A click on a field is the element's click: it reaches the element's sinks,
// then its ancestors' and the document's, with the event object of the click.
TEST_F(InputTest, AClickOnAButtonBubblesFromTheElementToTheDocument) {
    ASSERT_NO_FATAL_FAILURE(Show(L"<html><body><div id=outer><p id=mid><button id=b type=button>B</button></p>"
                                 L"</div></body></html>"));
    std::vector<SeenEvent> seen;
    ASSERT_NO_FATAL_FAILURE(Advise(Element(L"b"), NewSink(L"b", &seen)));
    ASSERT_NO_FATAL_FAILURE(Advise(Element(L"outer"), NewSink(L"outer", &seen)));
    ASSERT_NO_FATAL_FAILURE(Advise(m_document, NewSink(L"document", &seen)));
    SendMessageW(FieldOf(L"b"), BM_CLICK, 0, 0);
    const wchar_t* const order[] = {L"b", L"outer", L"document"};
    ASSERT_EQ(seen.size(), ARRAYSIZE(order));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(Narrow(seen[i].sink), Narrow(order[i])) << "row " << i;
        EXPECT_EQ(seen[i].dispid, 337) << "row " << i << ": the control's click";
        EXPECT_EQ(Narrow(seen[i].source), "b") << "row " << i << ": the event's source stays the button";
    }
    EXPECT_EQ(Narrow(Eval(L"window.event")), "null") << "no event after it was handled";
    UnadviseAll();
}

// A link followed with Enter after Tab: the link's click, then its address
// resolved against the page unless a sink or the page's handler cancelled.
TEST_F(InputTest, ALinkNavigatesToItsResolvedAddressUnlessTheClickIsCancelled) {
    struct Row { const wchar_t* link; bool sinkCancels; const char* expected; };
    const Row rows[] = {
        {L"<a id=l href=\"../other/next.htm?q=1\">go</a>", false, "http://example.invalid/other/next.htm?q=1"},
        {L"<a id=l href=\"/top.htm\">go</a>", false, "http://example.invalid/top.htm"},
        {L"<a id=l href=\"next.htm\">go</a>", true, nullptr},
        {L"<a id=l href=\"next.htm\" onclick=\"return false\">go</a>", false, nullptr},
        {L"<a id=l href=\"next.htm\" onclick=\"event.returnValue = false\">go</a>", false, nullptr},
        {L"<a id=l href=\"javascript:alert('ran')\">go</a>", false, nullptr},
    };
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        std::wstring page = std::wstring(L"<html><body><p>") + rows[i].link + L"</p></body></html>";
        m_records = HostRecords();
        ASSERT_NO_FATAL_FAILURE(Show(page.c_str()));
        Lib().clearRecords();
        std::vector<SeenEvent> seen;
        RecordingSink* sink = NewSink(L"l", &seen);
        sink->cancel = rows[i].sinkCancels;
        ASSERT_NO_FATAL_FAILURE(Advise(Element(L"l"), sink));
        m_records.codes.clear();
        m_records.targets.clear();
        SendMessageW(m_inner, WM_KEYDOWN, VK_TAB, 1);
        SendMessageW(m_inner, WM_KEYDOWN, VK_RETURN, 1);
        EXPECT_EQ(seen.size(), 1u) << "row " << i << ": the link's click";
        if (rows[i].expected) {
            ASSERT_TRUE(PumpUntil([&] { return !m_records.targets.empty(); }, 10000)) << "row " << i;
            EXPECT_EQ(m_records.targets[0], rows[i].expected) << "row " << i;
            EXPECT_EQ(m_records.codes[0], static_cast<UINT>(HTMLVIEW_NOTIFY_BEFORE_NAVIGATE)) << "row " << i;
        } else {
            PumpUntil([] { return false; }, 300);
            EXPECT_TRUE(m_records.codes.empty()) << "row " << i << ": no navigation";
        }
        if (wcsstr(rows[i].link, L"javascript:")) {
            ASSERT_EQ(Lib().alertCount(), 1) << "row " << i << ": the script of the address ran";
        }
        UnadviseAll();
    }
}

// Mouse messages at an element's place: its sinks first, then its ancestors'
// and the document's, each with the element as the event's source and the
// point in the inner window's client area.
TEST_F(InputTest, MouseInputAtAnElementsPlaceReachesItAndBubblesToTheDocument) {
    ASSERT_NO_FATAL_FAILURE(Show(L"<html><body><p>first line</p><div id=outer><p id=mid>Some <b id=word>word</b> "
                                 L"here</p></div></body></html>"));
    std::vector<SeenEvent> seen;
    ASSERT_NO_FATAL_FAILURE(Advise(Element(L"word"), NewSink(L"word", &seen)));
    ASSERT_NO_FATAL_FAILURE(Advise(Element(L"outer"), NewSink(L"outer", &seen)));
    ASSERT_NO_FATAL_FAILURE(Advise(m_document, NewSink(L"document", &seen)));
    const POINT at = MiddleOf(L"word");
    LeftClickAt(at);
    struct Row { const wchar_t* sink; LONG dispid; };
    const Row rows[] = {
        {L"word", -606}, {L"outer", -606}, {L"document", -606},  // mouse move
        {L"word", -605}, {L"outer", -605}, {L"document", -605},  // button down
        {L"word", -607}, {L"outer", -607}, {L"document", -607},  // button up
        {L"word", 337}, {L"outer", 337}, {L"document", 337},     // click
    };
    ASSERT_EQ(seen.size(), ARRAYSIZE(rows));
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        EXPECT_EQ(Narrow(seen[i].sink), Narrow(rows[i].sink)) << "row " << i;
        EXPECT_EQ(seen[i].dispid, rows[i].dispid) << "row " << i;
        EXPECT_EQ(Narrow(seen[i].source), "word") << "row " << i;
        EXPECT_EQ(seen[i].clientX, at.x) << "row " << i;
        EXPECT_EQ(seen[i].clientY, at.y) << "row " << i;
    }
    // Where nothing of the page lies, nothing is raised.
    seen.clear();
    RECT client;
    GetClientRect(m_inner, &client);
    LeftClickAt(POINT{client.right - 2, client.bottom - 2});
    for (const auto& s : seen) EXPECT_NE(Narrow(s.sink), "word") << "an event far from the element";
}

// A tap on a link by mouse: it navigates unless the click was cancelled.
TEST_F(InputTest, ATappedLinkNavigatesUnlessItsClickIsCancelled) {
    const bool cancels[] = {false, true};
    for (size_t i = 0; i < ARRAYSIZE(cancels); ++i) {
        m_records = HostRecords();
        ASSERT_NO_FATAL_FAILURE(Show(L"<html><body><p>Go <a id=l href=\"sub/next.htm\">next</a></p></body></html>"));
        std::vector<SeenEvent> seen;
        RecordingSink* sink = NewSink(L"l", &seen);
        sink->cancel = cancels[i];
        ASSERT_NO_FATAL_FAILURE(Advise(Element(L"l"), sink));
        m_records.codes.clear();
        m_records.targets.clear();
        LeftClickAt(MiddleOf(L"l"));
        if (!cancels[i]) {
            ASSERT_TRUE(PumpUntil([&] { return !m_records.targets.empty(); }, 10000)) << "row " << i;
            EXPECT_EQ(m_records.targets[0], "http://example.invalid/dir/sub/next.htm") << "row " << i;
        } else {
            PumpUntil([] { return false; }, 300);
            EXPECT_TRUE(m_records.codes.empty()) << "row " << i << ": no navigation";
        }
        UnadviseAll();
    }
}

TEST_F(InputTest, TapAndHoldSendsOneContextMenuNotificationWithItsPoint) {
    ASSERT_NO_FATAL_FAILURE(Show(L"<html><body><p>text</p></body></html>"));
    m_records = HostRecords();
    SendMessageW(m_inner, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(30, 40));
    SendMessageW(m_inner, WM_RBUTTONUP, 0, MAKELPARAM(30, 40));
    ASSERT_EQ(m_records.menus.size(), 1u);
    ASSERT_EQ(m_records.codes.size(), 1u) << "nothing else is sent";
    POINT expected = {30, 40};
    ClientToScreen(m_inner, &expected);
    const HtmlViewContextMenu& menu = m_records.menus[0];
    EXPECT_EQ(menu.hdr.code, static_cast<UINT>(WM_USER + 107));
    EXPECT_EQ(menu.hdr.hwndFrom, m_view);
    EXPECT_EQ(menu.hdr.idFrom, 102u);
    EXPECT_EQ(menu.point.x, expected.x);
    EXPECT_EQ(menu.point.y, expected.y);
    EXPECT_EQ(menu.hitKind, 0u) << "nothing special under the point";

    // What lies under the point is the record's hit kind.
    ASSERT_NO_FATAL_FAILURE(Show(L"<html><body><p><a id=l href=x.htm>link</a></p><p id=t>text</p>"
                                 L"<p><img id=i src=missing.gif alt=picture width=20 height=20></p></body></html>"));
    struct Row { const wchar_t* id; UINT hitKind; };
    const Row rows[] = {{L"l", 5}, {L"t", 0}, {L"i", 1}};
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        m_records = HostRecords();
        const POINT at = MiddleOf(rows[i].id);
        SendMessageW(m_inner, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(at.x, at.y));
        SendMessageW(m_inner, WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        ASSERT_EQ(m_records.menus.size(), 1u) << "row " << i;
        EXPECT_EQ(m_records.menus[0].hitKind, rows[i].hitKind) << "row " << i;
    }
}

// Tab moves through the page's links and fields in document order and
// around; Shift+Tab goes back.
TEST_F(InputTest, TabMovesTheFocusThroughLinksAndFieldsInDocumentOrder) {
    ASSERT_NO_FATAL_FAILURE(Show(L"<html><body><a id=l1 href=a.htm>a</a><input id=t><a name=anchor>no</a>"
                                 L"<input type=hidden name=h><input id=d disabled><input id=c type=checkbox>"
                                 L"<a id=l2 href=b.htm>b</a><select id=s><option>1</option></select></body></html>"));
    ASSERT_EQ(Fields().size(), 0u);
    // Links keep the focus on the inner window (null below), fields take it
    // in their own, made as the focus comes.
    const wchar_t* const forward[] = {nullptr, L"t", L"c", nullptr, L"s", nullptr, L"t"};
    SetFocus(m_inner);
    for (size_t i = 0; i < ARRAYSIZE(forward); ++i) {
        SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
        const size_t made = Fields().size();
        EXPECT_EQ(GetFocus(), forward[i] ? FieldOf(forward[i]) : m_inner) << "forward row " << i;
        EXPECT_EQ(Fields().size(), made) << "forward row " << i << ": the focus made the field's window";
    }
    EXPECT_EQ(Fields().size(), 3u) << "none for the disabled field";
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(GetFocus(), m_inner) << "Shift+Tab goes back to the first link";
    // The dialog around the page leaves Tab and Enter to the page and its
    // fields, and keeps Escape.
    struct Key { HWND window; WPARAM key; LRESULT wanted; LRESULT unwanted; };
    const Key keys_[] = {
        {m_inner, VK_TAB, DLGC_WANTTAB, 0},
        {m_inner, VK_RETURN, DLGC_WANTMESSAGE, 0},
        {m_inner, VK_ESCAPE, 0, DLGC_WANTMESSAGE | DLGC_WANTALLKEYS},
        {FieldOf(L"t"), VK_TAB, DLGC_WANTTAB, 0},
        {FieldOf(L"t"), VK_RETURN, DLGC_WANTMESSAGE, 0},
        {FieldOf(L"t"), VK_ESCAPE, 0, DLGC_WANTMESSAGE | DLGC_WANTALLKEYS},
    };
    for (size_t i = 0; i < ARRAYSIZE(keys_); ++i) {
        MSG message = {keys_[i].window, WM_KEYDOWN, keys_[i].key, 1};
        const LRESULT code =
            SendMessageW(keys_[i].window, WM_GETDLGCODE, keys_[i].key, reinterpret_cast<LPARAM>(&message));
        EXPECT_EQ(code & keys_[i].wanted, keys_[i].wanted) << "key row " << i;
        EXPECT_EQ(code & keys_[i].unwanted, 0) << "key row " << i;
    }
}

// The link that Tab focused shows a dotted ring just outside its box; the
// ring moves with the focus and leaves the link it left.
TEST_F(InputTest, TheLinkTabFocusedShowsAFocusRing) {
    ASSERT_NO_FATAL_FAILURE(Show(L"<html><body><p><a id=l1 href=a.htm>first link</a></p><p>&nbsp;</p>"
                                 L"<p><a id=l2 href=b.htm>second link</a></p></body></html>"));
    RECT boxes[2] = {};
    const wchar_t* ids[2] = {L"l1", L"l2"};
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(Lib().elementScreenBounds(m_view, ids[k], &boxes[k]), S_OK) << Narrow(ids[k]);
        MapWindowPoints(nullptr, m_inner, reinterpret_cast<POINT*>(&boxes[k]), 2);
    }
    // The pixels of the row just above each link's box that differ from the
    // page's background, as the page paints itself now.
    auto ringPixels = [&](int counts[2]) {
        RECT client;
        GetClientRect(m_inner, &client);
        HDC screen = GetDC(m_inner);
        HDC memory = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
        HGDIOBJ old = SelectObject(memory, bitmap);
        SendMessageW(m_inner, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
        const COLORREF background = GetPixel(memory, client.right - 2, client.bottom - 2);
        for (int k = 0; k < 2; ++k) {
            counts[k] = 0;
            for (int x = boxes[k].left; x < boxes[k].right; ++x)
                counts[k] += GetPixel(memory, x, boxes[k].top - 1) != background;
        }
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(m_inner, screen);
    };
    struct Row { int ringOn; };  // the link with the ring after each Tab; -1 none
    const Row rows[] = {{-1}, {0}, {1}, {0}};
    SetFocus(m_inner);
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        if (i > 0) SendMessageW(GetFocus(), WM_KEYDOWN, VK_TAB, 1);
        int counts[2] = {};
        ringPixels(counts);
        for (int k = 0; k < 2; ++k) {
            const int width = boxes[k].right - boxes[k].left;
            if (rows[i].ringOn == k)
                EXPECT_GE(counts[k], width / 3) << "row " << i << ": a dotted line above link " << k;
            else
                EXPECT_EQ(counts[k], 0) << "row " << i << ": no ring on link " << k;
        }
    }
}

// A form's address and method read as a browser reads them: a query-only or
// fragment-only action against the document itself (not its folder), a
// scheme-relative one against the document's scheme, tabs and line breaks
// removed and blanks trimmed; the method without regard to case or blanks.
TEST_F(InputTest, AFormsAddressAndMethodAreReadAsABrowserReadsThem) {
    LoopbackServer server(std::map<std::string, std::string>{});
    ASSERT_TRUE(server.Started());
    std::wstring host = server.Url("/");
    host = host.substr(host.find(L"//") + 2);
    host.pop_back();  // "127.0.0.1:port"
    struct Row { std::wstring action; const wchar_t* method; const char* verb; const char* path; };
    const Row rows[] = {
        {L"?q=1", L"post", "POST", "/dir/form.htm?q=1"},
        {L"#part", L"post", "POST", "/dir/form.htm?x=1"},
        {L"", L"post", "POST", "/dir/form.htm?x=1"},
        {L"//" + host + L"/other/r.htm", L"post", "POST", "/other/r.htm"},
        {L"re\tsu\nlt\r.htm", L"post", "POST", "/dir/result.htm"},
        {L" \tresult.htm\n ", L"post", "POST", "/dir/result.htm"},
        {L"result.htm", L"post ", "POST", "/dir/result.htm"},
        {L"result.htm", L" PoSt\t", "POST", "/dir/result.htm"},
        {L"result.htm", L"GET ", "GET", "/dir/result.htm?a=1"},
        {L"?q=1", L"get", "GET", "/dir/form.htm?a=1"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        const std::wstring page = L"<html><body><form action=\"" + rows[i].action + L"\" method=\"" +
                                  rows[i].method + L"\"><input name=a value=1><input id=go type=submit></form></body></html>";
        const size_t served = server.Requests().size();
        m_records = HostRecords();
        ASSERT_NO_FATAL_FAILURE(Show(page.c_str(), server.Url("/dir/form.htm?x=1"))) << "row " << i;
        LeftClickAt(MiddleOf(L"go"));
        ASSERT_TRUE(PumpUntil([&] { return Completed() >= 2 && server.Requests().size() > served; }, 10000))
            << "row " << i << ": the form's answer loads";
        const LoopbackRequest sent = server.Requests()[served];
        EXPECT_EQ(sent.verb, rows[i].verb) << "row " << i;
        EXPECT_EQ(sent.path, rows[i].path) << "row " << i;
        EXPECT_EQ(sent.body, std::string(strcmp(rows[i].verb, "POST") == 0 ? "a=1" : "")) << "row " << i;
    }
}

// A form's POST answered by a redirect: 307 and 308 send the same POST with
// its body to the new address; 301, 302 and 303 fetch it with a GET.
TEST_F(InputTest, APostRedirectedBy307Or308KeepsItsMethodAndBody) {
    struct Row { int status; const char* verb; const char* body; };
    const Row rows[] = {
        {301, "GET", ""}, {302, "GET", ""}, {303, "GET", ""}, {307, "POST", "a=1&b=two+words"},
        {308, "POST", "a=1&b=two+words"},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        std::map<std::string, LoopbackRoute> routes;
        LoopbackRoute moved;
        moved.status = rows[i].status;
        moved.headers.push_back("Location: /dir/after.htm");
        routes["/dir/post"] = moved;
        routes["/dir/after.htm"] = LoopbackRoute{200, "<html><body>after</body></html>"};
        LoopbackServer server(routes);
        ASSERT_TRUE(server.Started());
        m_records = HostRecords();
        ASSERT_NO_FATAL_FAILURE(Show(L"<html><body><form action=post method=post><input name=a value=1>"
                                     L"<input name=b value=\"two words\"><input id=go type=submit></form></body></html>",
                                     server.Url("/dir/form.htm")))
            << "row " << i;
        LeftClickAt(MiddleOf(L"go"));
        ASSERT_TRUE(PumpUntil([&] { return Completed() >= 2 && server.AnsweredPath("/dir/after.htm"); }, 10000))
            << "row " << i;
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u) << "row " << i;
        EXPECT_EQ(requests[0].verb, "POST") << "row " << i;
        EXPECT_EQ(requests[0].body, "a=1&b=two+words") << "row " << i;
        EXPECT_EQ(requests[1].path, "/dir/after.htm") << "row " << i;
        EXPECT_EQ(requests[1].verb, rows[i].verb) << "row " << i;
        EXPECT_EQ(requests[1].body, rows[i].body) << "row " << i;
    }
}

// A web page's links and forms reach no local address: once the messages a
// click posts are handled, the refused one has started no navigation, while
// the next link (to the web) does.
TEST_F(InputTest, AWebPagesLinksAndFormsReachNoLocalAddress) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring local[] = {L"file:///C:/windows/win.ini", std::wstring(L"res://") + exe + L"/page.htm"};
    for (size_t i = 0; i < 2 * std::size(local); ++i) {
        const bool form = i >= std::size(local);
        const std::wstring& target = local[i % std::size(local)];
        const std::wstring refused = form ? L"<form action=\"" + target + L"\"><input type=submit id=go></form>"
                                          : L"<a id=go href=\"" + target + L"\">local</a>";
        const std::wstring page =
            L"<html><body>" + refused + L"<p><a id=web href=\"http://example.invalid/web.htm\">web</a></body></html>";
        m_records = HostRecords();
        ASSERT_NO_FATAL_FAILURE(Show(page.c_str())) << "row " << i;
        m_records.codes.clear();
        m_records.targets.clear();
        LeftClickAt(MiddleOf(L"go"));
        // A navigation starts from a posted message: when none is left, it
        // would have been reported.
        EXPECT_TRUE(PumpUntil([] { return HIWORD(GetQueueStatus(QS_POSTMESSAGE)) == 0; }, 5000)) << "row " << i;
        EXPECT_TRUE(m_records.codes.empty()) << "row " << i << ": the refused address started a navigation";
        LeftClickAt(MiddleOf(L"web"));
        ASSERT_TRUE(PumpUntil([&] { return !m_records.targets.empty(); }, 10000)) << "row " << i;
        EXPECT_EQ(m_records.targets[0], "http://example.invalid/web.htm") << "row " << i;
    }
}

// Pressed in one deep branch, released in another: the click goes to the
// element that holds both, found in time linear in the depth (it walked one
// branch's ancestors for every ancestor of the other).
TEST_F(InputTest, AClickAcrossTwoDeepBranchesCostsLinearTimeInTheirDepth) {
    // Each depth is shown and its click timed in turn (the quickest of three
    // clicks a turn), sixteen times apart: a busy machine slows both alike,
    // while a walk of one branch for each ancestor of the other costs 256
    // times as much at sixteen times the depth.
    constexpr int kClicks = 3;
    auto clickTicksAt = [&](size_t depth) {
        return [&, depth]() -> LONGLONG {
            std::wstring open, close;
            for (size_t i = 0; i < depth; ++i) {
                open += L"<span>";
                close += L"</span>";
            }
            const std::wstring page = L"<html><body style='margin: 0'><div id=both>" + open + L"<b id=a>a</b>" +
                                      close + L"<br>" + open + L"<b id=b>b</b>" + close + L"</div></body></html>";
            Show(page.c_str());
            std::vector<SeenEvent> seen;
            Advise(Element(L"both"), NewSink(L"both", &seen));
            const POINT a = MiddleOf(L"a"), b = MiddleOf(L"b");
            SendMessageW(m_inner, WM_MOUSEMOVE, 0, MAKELPARAM(a.x, a.y));
            const LONGLONG ticks = linear_scaling::ShortestRun(
                [&] {
                    SendMessageW(m_inner, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(a.x, a.y));
                    SendMessageW(m_inner, WM_LBUTTONUP, 0, MAKELPARAM(b.x, b.y));
                },
                kClicks);
            size_t clicks = 0;
            for (const auto& event : seen) clicks += event.dispid == 337 && Narrow(event.source) == "both";
            EXPECT_EQ(clicks, static_cast<size_t>(kClicks)) << "at depth " << depth
                                                            << ": each click goes to what holds both";
            UnadviseAll();
            return ticks;
        };
    };
    EXPECT_TRUE(linear_scaling::GrowsLinearlyInTurns(clickTicksAt(500), clickTicksAt(8000), 16, 3, 4));
}

}  // namespace
// A field without a window reads and draws its text only as far as a field
// can show it: a page's megabytes in a field cost its paint no more than a
// few characters do (each paint copied and measured all of it).
TEST_F(InputTest, AFieldsMegabyteOfTextCostsItsPaintNoMoreThanAFewCharacters) {
    auto paintTicksWith = [&](size_t characters) {
        return [&, characters]() -> LONGLONG {
            std::wstring text(characters, L'a');
            for (size_t i = 50; i < text.size(); i += 51) text[i] = L' ';
            Show((L"<html><body><textarea rows=10 cols=30>" + text + L"</textarea><input value='" + text +
                  L"'><input type=password value='" + text + L"'></body></html>")
                     .c_str());
            return linear_scaling::ShortestRun([&] { testing_support::PrintClient(m_inner); }, 3);
        };
    };
    // Timed in turns; the large page's paint is held to what the small one's
    // takes (a factor of 1), with the usual allowance.
    EXPECT_TRUE(linear_scaling::GrowsLinearlyInTurns(paintTicksWith(64), paintTicksWith(2000000), 1))
        << "a paint of fields holding 2,000,000 characters each";
    EXPECT_EQ(Fields().size(), 0u);
}
