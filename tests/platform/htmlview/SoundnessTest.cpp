// Tests that the control stand-in stays sound when a stage fails or outside
// code pulls the view away under it: a layout that fails half-built, a
// creation that fails, a sink that destroys the view during its own event,
// an allocation that fails once an object holds others (a new document's
// parts, an advised sink, a page's timer, a raised event) and leaves every
// object it held free to go; and that what it records for tests stays
// bounded, while a page's alert shows a box a person answers.
#include "TestSupport.h"
#include "StackDoubles.h"
#include "ControlHost.h"
#include "HtmlViewExports.h"
#include "HtmlViewControl.h"

#include <dispex.h>
#include <olectl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using testing_support::Narrow;
using testing_support::PumpUntil;

const testing_support::HtmlViewExports& Lib() { return testing_support::HtmlView(); }

constexpr DISPID kEventClick = 337, kEventMouseDown = -605, kEventMouseUp = -607;

// A late-bound method call with one argument: its result.
HRESULT Call(IDispatch* object, const wchar_t* name, const CComVariant& argument) {
    CComQIPtr<IDispatchEx> ex(object);
    DISPID id = 0;
    CComBSTR n(name);
    if (!ex || FAILED(ex->GetDispID(n, fdexNameCaseSensitive, &id))) return DISP_E_UNKNOWNNAME;
    CComVariant arg(argument), result;
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    return ex->InvokeEx(id, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
}

// A value as a number (-1 when it is none) and as text.
LONG Number(const CComVariant& value) {
    CComVariant copy;
    return SUCCEEDED(copy.ChangeType(VT_I4, &value)) ? copy.lVal : -1;
}
std::string TextOf(const CComVariant& value) {
    CComVariant copy;
    return SUCCEEDED(copy.ChangeType(VT_BSTR, &value)) && copy.bstrVal ? Narrow(copy.bstrVal) : std::string();
}

// A sink that keeps the events it is told.
class RecordingSink : public testing_support::StackDispatch<IDispatch> {
public:
    std::vector<DISPID> events;
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        events.push_back(id);
        return S_OK;
    }
};

using testing_support::Get;

// The host: a top-level window that counts the navigations its view starts.
LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        auto* counts = reinterpret_cast<std::vector<UINT>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (counts) counts->push_back(header->code);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Fills the heap's free blocks of every small size with a pattern and keeps
// them until it goes: memory that was freed just before (an object read
// after its delete) then holds the pattern, and reading a pointer from it
// faults, where the heap's old contents would pass unnoticed.
class HeapScribble {
public:
    void Fill() {
        for (size_t size = 8; size <= 4096; size += 8) {
            for (int k = 0; k < 4; ++k) {
                void* block = malloc(size);
                if (!block) continue;
                memset(block, 0xA5, size);
                m_blocks.push_back(block);
            }
        }
    }
    ~HeapScribble() {
        for (void* block : m_blocks) free(block);
    }

private:
    std::vector<void*> m_blocks;
};

// A sink that destroys a window when it receives one event number, and
// scribbles over what that freed.
// Counted and strict (testing_support::StackDispatch): only Invoke is expected.
class DestroyingSink : public testing_support::StackDispatch<IDispatch> {
public:
    DestroyingSink(DISPID trigger, HWND victim) : m_trigger(trigger), m_victim(victim) {}
    std::vector<DISPID> events;
    HeapScribble scribble;

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override {
        events.push_back(id);
        if (id == m_trigger && IsWindow(m_victim)) {
            DestroyWindow(m_victim);
            scribble.Fill();
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    DISPID m_trigger;
    HWND m_victim;
};

class HtmlViewSoundnessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(Lib().module, nullptr) << "the tests' copy of htmlview.dll";
        ASSERT_NE(Lib().failNext, nullptr);
        ASSERT_NE(Lib().recordAlertsOnly, nullptr);
        ASSERT_TRUE(Lib().init(GetModuleHandleW(nullptr)));
        Lib().clearRecords();
        m_liveAtStart = Lib().liveObjects();
        m_host = testing_support::CreateHostWindow(L"HtmlViewSoundnessHost", L"Soundness host", HostProc, nullptr,
                                                   testing_support::HostPlacement::OffScreen);
        ASSERT_TRUE(IsWindow(m_host));
        SetWindowLongPtrW(m_host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&m_codes));
    }
    void TearDown() override {
        Lib().recordAlertsOnly(TRUE);
        m_document.Release();
        if (IsWindow(m_host)) DestroyWindow(m_host);
        EXPECT_EQ(Lib().liveObjects(), m_liveAtStart) << "control objects left alive";
    }

    HWND NewView() {
        return CreateWindowExW(0, L"DISPLAYCLASS", nullptr, WS_CHILD | WS_VISIBLE, 0, 0, 240, 300, m_host,
                               reinterpret_cast<HMENU>(102), Lib().module, nullptr);
    }
    size_t Completed() const {
        size_t done = 0;
        for (UINT code : m_codes) done += code == HTMLVIEW_NOTIFY_DOCUMENT_COMPLETE;
        return done;
    }
    size_t Started() const {
        size_t started = 0;
        for (UINT code : m_codes) started += code == HTMLVIEW_NOTIFY_BEFORE_NAVIGATE;
        return started;
    }
    // Loads markup into `view` and waits for its document.
    void Show(HWND view, const std::wstring& markup) {
        const size_t before = Completed();
        ASSERT_EQ(Lib().loadMarkup(view, L"http://example.invalid/dir/page.htm", markup.c_str()), S_OK);
        ASSERT_TRUE(PumpUntil([&] { return Completed() > before; })) << "the page completes";
        m_document.Release();
        SendMessageW(view, HTMLVIEW_MSG_GET_DOCUMENT, 0, reinterpret_cast<LPARAM>(&m_document.p));
        ASSERT_NE(m_document, nullptr);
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
    // The box of an element in the view's page, and the page's height.
    HRESULT Bounds(HWND view, const wchar_t* id, RECT* box, LONG* height) {
        using Fn = HRESULT(WINAPI*)(HWND, LPCWSTR, RECT*, LONG*);
        auto bounds = reinterpret_cast<Fn>(GetProcAddress(Lib().module, "HtmlViewTest_ElementBounds"));
        if (!bounds) return E_NOTIMPL;
        return bounds(view, id, box, height);
    }

    HWND m_host = nullptr;
    std::vector<UINT> m_codes;
    CComPtr<IDispatch> m_document;
    LONG m_liveAtStart = 0;
};

// ---------------------------------------------------------------------------

TEST_F(HtmlViewSoundnessTest, ALayoutThatFailsHalfBuiltIsDroppedAndTheNextLayoutIsWhole) {
    HWND view = NewView();
    ASSERT_TRUE(IsWindow(view));
    ASSERT_NO_FATAL_FAILURE(Show(view, L"<html><body><p id=first>one</p><p id=second>two</p></body></html>"));
    RECT before = {};
    LONG heightBefore = 0;
    ASSERT_EQ(Bounds(view, L"second", &before, &heightBefore), S_OK);

    // The page changes and its next layout fails part-way.
    ASSERT_EQ(Lib().failNext(HTMLVIEW_TEST_FAIL_LAYOUT), S_OK);
    ASSERT_NO_FATAL_FAILURE(Show(view, L"<html><body><p id=first>one</p><img id=picture src=p.gif>"
                                       L"<p id=second>two</p></body></html>"));
    // Whatever the failed layout left is not used: the next read lays the
    // page out again, whole (a flag left set would keep the half-built one).
    RECT box = {};
    LONG height = 0;
    ASSERT_EQ(Bounds(view, L"second", &box, &height), S_OK);
    EXPECT_GT(box.bottom, box.top);
    EXPECT_GT(height, heightBefore) << "the image's box adds to the page";
    RECT picture = {};
    EXPECT_EQ(Bounds(view, L"picture", &picture, nullptr), S_OK);
    EXPECT_LE(picture.bottom, box.top) << "the second paragraph follows the image";

    EXPECT_EQ(Lib().failNext(0), E_INVALIDARG);
    EXPECT_EQ(Lib().failNext(HTMLVIEW_TEST_FAIL_WRITE + 1), E_INVALIDARG);
    m_document.Release();
    DestroyWindow(view);
}

TEST_F(HtmlViewSoundnessTest, APaintWhoseLayoutFailsValidatesTheWindowAndTheNextLayoutIsWhole) {
    HWND view = NewView();
    ASSERT_TRUE(IsWindow(view));
    HWND inner = GetWindow(view, GW_CHILD);
    ASSERT_NE(inner, nullptr);
    ASSERT_NO_FATAL_FAILURE(Show(view, L"<html><body><p id=first>one</p><img id=picture src=p.gif>"
                                       L"<p id=second>two</p></body></html>"));
    UpdateWindow(inner);

    // The view's size changes (the layout is stale, the page to be painted)
    // and the layout that the paint asks for fails: nothing laid the page out
    // in between, since no message was taken from the queue.
    ASSERT_EQ(Lib().failNext(HTMLVIEW_TEST_FAIL_LAYOUT), S_OK);
    ASSERT_TRUE(SetWindowPos(view, nullptr, 0, 0, 239, 300, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    ASSERT_TRUE(GetUpdateRect(inner, nullptr, FALSE)) << "the resized page waits for its paint";
    UpdateWindow(inner);
    // Left invalid, the system would send WM_PAINT again at once, forever.
    EXPECT_FALSE(GetUpdateRect(inner, nullptr, FALSE)) << "the failed paint validated its window";

    // The failure was one layout's: the next read lays the page out whole.
    RECT first = {}, second = {};
    LONG height = 0;
    ASSERT_EQ(Bounds(view, L"first", &first, &height), S_OK);
    ASSERT_EQ(Bounds(view, L"second", &second, nullptr), S_OK);
    EXPECT_GT(second.top, first.top);
    EXPECT_GE(height, second.bottom);
    m_document.Release();
    DestroyWindow(view);
}

TEST_F(HtmlViewSoundnessTest, ACreationThatFailsAnswersMinusOneAndCreateWindowFails) {
    ASSERT_EQ(Lib().failNext(HTMLVIEW_TEST_FAIL_CREATE), S_OK);
    HWND failed = NewView();
    EXPECT_EQ(failed, nullptr) << "WM_CREATE's failure reached CreateWindow";
    EXPECT_EQ(GetWindow(m_host, GW_CHILD), nullptr) << "neither the view nor its inner window is left";
    EXPECT_EQ(Lib().liveObjects(), m_liveAtStart) << "the failed view's objects are gone";
    if (IsWindow(failed)) DestroyWindow(failed);

    // The failure was one creation's: the next view is whole.
    HWND view = NewView();
    ASSERT_TRUE(IsWindow(view));
    EXPECT_NE(GetWindow(view, GW_CHILD), nullptr);
    DestroyWindow(view);
}

TEST_F(HtmlViewSoundnessTest, ASinkThatDestroysTheViewDuringAPersonsTapEndsTheTapCleanly) {
    // The view goes in each event of a tap on a link: the input goes on
    // reading nothing of it, and the link's navigation never starts.
    const struct {
        DISPID trigger;
        size_t eventsSeen;  // by the sink, the trigger included
    } rows[] = {{kEventMouseDown, 1}, {kEventMouseUp, 2}, {kEventClick, 3}};
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        HWND view = NewView();
        ASSERT_TRUE(IsWindow(view)) << "row " << i;
        HWND inner = GetWindow(view, GW_CHILD);
        ASSERT_NO_FATAL_FAILURE(Show(view, L"<html><body><p>before</p><a id=link href=next.htm>a link to tap</a>"
                                           L"</body></html>"))
            << "row " << i;
        RECT box = {};
        ASSERT_EQ(Lib().elementScreenBounds(view, L"link", &box), S_OK) << "row " << i;
        MapWindowPoints(nullptr, inner, reinterpret_cast<POINT*>(&box), 2);
        const LPARAM at = MAKELPARAM((box.left + box.right) / 2, (box.top + box.bottom) / 2);

        DestroyingSink sink(rows[i].trigger, view);
        CComQIPtr<IConnectionPointContainer> container(Element(L"link"));
        ASSERT_NE(container, nullptr) << "row " << i;
        CComPtr<IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(IID_IDispatch, &point), S_OK) << "row " << i;
        DWORD cookie = 0;
        ASSERT_EQ(point->Advise(&sink, &cookie), S_OK) << "row " << i;
        const size_t started = Started();

        SendMessageW(inner, WM_LBUTTONDOWN, MK_LBUTTON, at);
        if (IsWindow(inner)) SendMessageW(inner, WM_LBUTTONUP, 0, at);
        EXPECT_FALSE(IsWindow(view)) << "row " << i << ": the sink destroyed the view";
        const DISPID order[] = {kEventMouseDown, kEventMouseUp, kEventClick};
        const std::vector<DISPID> wanted(order, order + rows[i].eventsSeen);
        EXPECT_EQ(sink.events, wanted) << "row " << i << ": nothing after the view went";
        // Nothing the view posted to itself runs later either.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        EXPECT_EQ(Started(), started) << "row " << i << ": the link of a destroyed view navigates nowhere";

        point->Unadvise(cookie);
        point.Release();
        container.Release();
        m_document.Release();
        EXPECT_EQ(sink.refs, 1) << "row " << i << ": the sink is released";
        EXPECT_EQ(Lib().liveObjects(), m_liveAtStart) << "row " << i;
    }
}

TEST_F(HtmlViewSoundnessTest, RecordsKeepTheLastThousandAlertsAndScriptErrors) {
    HWND view = NewView();
    ASSERT_TRUE(IsWindow(view));
    std::wstring page = L"<html><body><script>for (var i = 0; i < 1005; ++i) alert('alert ' + i);"
                        L"alert(new Array(5001).join('x'));</script>";
    for (int k = 0; k < 1003; ++k) page += L"<script>throw new Error('error " + std::to_wstring(k) + L"');</script>";
    page += L"</body></html>";
    ASSERT_NO_FATAL_FAILURE(Show(view, page));

    ASSERT_EQ(Lib().alertCount(), 1000);
    struct Row {
        LONG index;
        std::wstring text;
    };
    const Row alerts[] = {{0, L"alert 6"}, {998, L"alert 1004"}, {999, std::wstring(4096, L'x')}};
    for (size_t i = 0; i < ARRAYSIZE(alerts); ++i) {
        CComBSTR text;
        ASSERT_EQ(Lib().getAlert(alerts[i].index, &text), S_OK) << "row " << i;
        EXPECT_EQ(std::wstring(text.m_str ? text.m_str : L""), alerts[i].text) << "row " << i;
    }
    BSTR missing = reinterpret_cast<BSTR>(static_cast<ULONG_PTR>(0xdeadbeef));
    EXPECT_EQ(Lib().getAlert(1000, &missing), E_INVALIDARG);
    EXPECT_EQ(missing, nullptr);

    ASSERT_EQ(Lib().errorCount(), 1000);
    CComBSTR oldest, newest;
    ASSERT_EQ(Lib().getError(0, &oldest), S_OK);
    ASSERT_EQ(Lib().getError(999, &newest), S_OK);
    EXPECT_NE(std::wstring(oldest.m_str ? oldest.m_str : L"").find(L"error 3"), std::wstring::npos)
        << Narrow(oldest.m_str);
    EXPECT_NE(std::wstring(newest.m_str ? newest.m_str : L"").find(L"error 1002"), std::wstring::npos)
        << Narrow(newest.m_str);
    m_document.Release();
    DestroyWindow(view);
}

TEST_F(HtmlViewSoundnessTest, AnErrorOnEachWayIntoTheEngineIsRecordedOnceWithTheEnginesDescription) {
    HWND view = NewView();
    ASSERT_TRUE(IsWindow(view));
    const struct {
        const wchar_t* page;
        bool tapLink;  // the error comes when a person taps the page's link
        const char* description;
    } rows[] = {
        {L"<script>throw new Error('thrown inline');</script>", false, "thrown inline"},
        {L"<script>setTimeout(\"throw new Error('thrown by a timer text')\", 0);</script>", false,
         "thrown by a timer text"},
        {L"<script>setTimeout(function () { throw new Error('thrown by a timer function'); }, 0);</script>", false,
         "thrown by a timer function"},
        {L"<a id=link href=#here onclick=\"throw new Error('thrown by a handler')\">link</a>", true,
         "thrown by a handler"},
    };
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        Lib().clearRecords();
        ASSERT_NO_FATAL_FAILURE(Show(view, std::wstring(L"<html><body>") + rows[i].page + L"</body></html>"))
            << "row " << i;
        if (rows[i].tapLink) {
            HWND inner = GetWindow(view, GW_CHILD);
            RECT box = {};
            ASSERT_EQ(Lib().elementScreenBounds(view, L"link", &box), S_OK) << "row " << i;
            MapWindowPoints(nullptr, inner, reinterpret_cast<POINT*>(&box), 2);
            const LPARAM at = MAKELPARAM((box.left + box.right) / 2, (box.top + box.bottom) / 2);
            SendMessageW(inner, WM_LBUTTONDOWN, MK_LBUTTON, at);
            SendMessageW(inner, WM_LBUTTONUP, 0, at);
        }
        ASSERT_TRUE(PumpUntil([&] { return Lib().errorCount() > 0; })) << "row " << i;
        // Whatever else is on its way comes in before the count is read.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        EXPECT_EQ(Lib().errorCount(), 1) << "row " << i;
        CComBSTR text;
        ASSERT_EQ(Lib().getError(0, &text), S_OK) << "row " << i;
        const std::string recorded = Narrow(text.m_str ? text.m_str : L"");
        EXPECT_NE(recorded.find(rows[i].description), std::string::npos) << "row " << i << ": " << recorded;
    }
    m_document.Release();
    DestroyWindow(view);
}

// What a message box showed and whom it belonged to, as a person would see it.
struct SeenBox {
    std::wstring caption;
    std::wstring text;
    HWND owner;
    bool ownerEnabled;
    LONG alertsRecorded;  // when the box showed
};
std::vector<SeenBox>* g_seenBoxes = nullptr;
HHOOK g_boxHook = nullptr;

// Answers every message box of the thread at once, as the person would.
LRESULT CALLBACK AnswerBoxes(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && g_seenBoxes) {
        HWND box = reinterpret_cast<HWND>(wParam);
        wchar_t name[16] = {};
        GetClassNameW(box, name, ARRAYSIZE(name));
        if (lstrcmpW(name, L"#32770") == 0) {
            wchar_t caption[256] = {}, text[256] = {};
            GetWindowTextW(box, caption, ARRAYSIZE(caption));
            GetDlgItemTextW(box, 0xFFFF, text, ARRAYSIZE(text));
            HWND owner = GetWindow(box, GW_OWNER);
            g_seenBoxes->push_back({caption, text, owner, owner && IsWindowEnabled(owner), Lib().alertCount()});
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(g_boxHook, code, wParam, lParam);
}

TEST_F(HtmlViewSoundnessTest, AnAlertShowsABoxOwnedByThePagesTopLevelWindowAndThePageWaitsForIt) {
    HWND view = NewView();
    ASSERT_TRUE(IsWindow(view));
    std::vector<SeenBox> seen;
    g_seenBoxes = &seen;
    g_boxHook = SetWindowsHookExW(WH_CBT, AnswerBoxes, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_boxHook, nullptr);
    Lib().recordAlertsOnly(FALSE);
    ASSERT_NO_FATAL_FAILURE(Show(view, L"<html><body><script>alert('first of two'); alert(2);"
                                       L"window.afterTheBoxes = 'went on';</script></body></html>"));
    Lib().recordAlertsOnly(TRUE);
    UnhookWindowsHookEx(g_boxHook);
    g_boxHook = nullptr;
    g_seenBoxes = nullptr;

    const struct {
        const wchar_t* text;
        LONG alertsRecorded;
    } rows[] = {{L"first of two", 1}, {L"2", 2}};
    ASSERT_EQ(seen.size(), ARRAYSIZE(rows));
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        EXPECT_EQ(Narrow(seen[i].text.c_str()), Narrow(rows[i].text)) << "row " << i;
        EXPECT_EQ(seen[i].owner, m_host) << "row " << i << ": owned by the top-level window";
        EXPECT_FALSE(seen[i].ownerEnabled) << "row " << i << ": modal to it";
        EXPECT_EQ(Narrow(seen[i].caption.c_str()), "Soundness host") << "row " << i;
        EXPECT_EQ(seen[i].alertsRecorded, rows[i].alertsRecorded) << "row " << i << ": one box at a time";
    }
    EXPECT_TRUE(IsWindowEnabled(m_host)) << "the owner is enabled again";
    CComVariant window = Get(m_document, L"parentWindow");
    ASSERT_EQ(window.vt, VT_DISPATCH);
    CComVariant after = Get(window.pdispVal, L"afterTheBoxes");
    EXPECT_EQ(Narrow(after.vt == VT_BSTR ? after.bstrVal : L""), "went on") << "the script went on";

    // The tests' copy starts recording only: no box.
    Lib().clearRecords();
    std::vector<SeenBox> none;
    g_seenBoxes = &none;
    g_boxHook = SetWindowsHookExW(WH_CBT, AnswerBoxes, nullptr, GetCurrentThreadId());
    ASSERT_NO_FATAL_FAILURE(Show(view, L"<html><body><script>alert('quiet')</script></body></html>"));
    UnhookWindowsHookEx(g_boxHook);
    g_boxHook = nullptr;
    g_seenBoxes = nullptr;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(Lib().alertCount(), 1);
    m_document.Release();
    DestroyWindow(view);
}

// ---------------------------------------------------------------------------
// An allocation that fails once an object holds others

TEST_F(HtmlViewSoundnessTest, ADocumentWhosePartsCannotAllBeMadeLeavesNoneBehindAndTheNextLoads) {
    HWND view = NewView();
    ASSERT_TRUE(IsWindow(view));
    const LONG liveWithView = Lib().liveObjects();
    const size_t started = Started();
    // The window is made and holds the document; making the script host fails.
    ASSERT_EQ(Lib().failNext(HTMLVIEW_TEST_FAIL_DOCUMENT_PARTS), S_OK);
    ASSERT_EQ(Lib().loadMarkup(view, L"http://example.invalid/dir/page.htm", L"<html><body>lost</body></html>"), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Started() > started; })) << "the load ran";
    EXPECT_EQ(Lib().liveObjects(), liveWithView) << "neither the document nor its window is left";
    EXPECT_EQ(Completed(), 0u);
    CComPtr<IDispatch> none;
    EXPECT_FALSE(SendMessageW(view, HTMLVIEW_MSG_GET_DOCUMENT, 0, reinterpret_cast<LPARAM>(&none.p)));

    // The failure was one document's: the next is whole, scripts and all.
    ASSERT_NO_FATAL_FAILURE(Show(view, L"<html><body><script>window.ran = 'yes';</script></body></html>"));
    CComVariant window = Get(m_document, L"parentWindow");
    ASSERT_EQ(window.vt, VT_DISPATCH);
    EXPECT_EQ(TextOf(Get(window.pdispVal, L"ran")), "yes");
    window.Clear();
    m_document.Release();
    DestroyWindow(view);
    EXPECT_EQ(Lib().liveObjects(), m_liveAtStart);
}

TEST_F(HtmlViewSoundnessTest, AnAdviseThatCannotStoreItsSinkFailsAndKeepsNoReference) {
    HWND view = NewView();
    ASSERT_TRUE(IsWindow(view));
    ASSERT_NO_FATAL_FAILURE(Show(view, L"<html><body><p id=target>here</p></body></html>"));
    const struct {
        const wchar_t* id;  // null: the document
    } rows[] = {{nullptr}, {L"target"}};
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        CComPtr<IDispatch> object = rows[i].id ? Element(rows[i].id) : m_document;
        CComQIPtr<IConnectionPointContainer> container(object);
        ASSERT_NE(container, nullptr) << "row " << i;
        CComPtr<IConnectionPoint> point;
        ASSERT_EQ(container->FindConnectionPoint(IID_IDispatch, &point), S_OK) << "row " << i;
        RecordingSink sink;
        DWORD cookie = 0xdeadbeef;
        ASSERT_EQ(Lib().failNext(HTMLVIEW_TEST_FAIL_ADVISE), S_OK);
        EXPECT_EQ(point->Advise(&sink, &cookie), E_OUTOFMEMORY) << "row " << i;
        EXPECT_EQ(cookie, 0u) << "row " << i;
        EXPECT_EQ(sink.refs, 1) << "row " << i << ": the sink is not held";
        EXPECT_EQ(Lib().fireEvent(view, rows[i].id, kEventClick), S_FALSE) << "row " << i << ": nobody is advised";
        EXPECT_TRUE(sink.events.empty()) << "row " << i;

        // The point goes on: the next Advise holds the sink until Unadvise.
        ASSERT_EQ(point->Advise(&sink, &cookie), S_OK) << "row " << i;
        EXPECT_NE(cookie, 0u) << "row " << i;
        EXPECT_EQ(sink.refs, 2) << "row " << i;
        EXPECT_EQ(Lib().fireEvent(view, rows[i].id, kEventClick), S_OK) << "row " << i;
        EXPECT_EQ(sink.events, std::vector<DISPID>{kEventClick}) << "row " << i;
        EXPECT_EQ(point->Unadvise(cookie), S_OK) << "row " << i;
        EXPECT_EQ(sink.refs, 1) << "row " << i;
    }
    m_document.Release();
    DestroyWindow(view);
    EXPECT_EQ(Lib().liveObjects(), m_liveAtStart);
}

TEST_F(HtmlViewSoundnessTest, ATimerThatCannotBeStoredFailsAndLetsItsDocumentGo) {
    HWND view = NewView();
    ASSERT_TRUE(IsWindow(view));
    ASSERT_NO_FATAL_FAILURE(Show(view, L"<html><body><script>window.ticks = 0;</script></body></html>"));
    CComVariant window = Get(m_document, L"parentWindow");
    ASSERT_EQ(window.vt, VT_DISPATCH);
    ASSERT_EQ(Lib().failNext(HTMLVIEW_TEST_FAIL_TIMER), S_OK);
    EXPECT_EQ(Call(window.pdispVal, L"setTimeout", CComVariant(L"window.ticks += 1")), E_OUTOFMEMORY);

    // The next timer runs, and it alone: the one that failed never comes due.
    ASSERT_EQ(Call(window.pdispVal, L"setTimeout", CComVariant(L"window.ticks += 10")), S_OK);
    ASSERT_TRUE(PumpUntil([&] { return Number(Get(window.pdispVal, L"ticks")) != 0; }));
    EXPECT_EQ(Number(Get(window.pdispVal, L"ticks")), 10);

    window.Clear();
    m_document.Release();
    DestroyWindow(view);
    EXPECT_EQ(Lib().liveObjects(), m_liveAtStart) << "the failed timer held its document";
}

TEST_F(HtmlViewSoundnessTest, AnEventThatFailsOnceRaisedGivesBackItsObjectsAndTheNextTapWorks) {
    HWND view = NewView();
    ASSERT_TRUE(IsWindow(view));
    HWND inner = GetWindow(view, GW_CHILD);
    ASSERT_NO_FATAL_FAILURE(Show(view, L"<html><body><a id=link href=#here "
                                       L"onmousedown='window.downs = (window.downs || 0) + 1' "
                                       L"onclick='window.clicks = (window.clicks || 0) + 1'>tap</a></body></html>"));
    RECT box = {};
    ASSERT_EQ(Lib().elementScreenBounds(view, L"link", &box), S_OK);
    MapWindowPoints(nullptr, inner, reinterpret_cast<POINT*>(&box), 2);
    const LPARAM at = MAKELPARAM((box.left + box.right) / 2, (box.top + box.bottom) / 2);
    CComVariant window = Get(m_document, L"parentWindow");
    ASSERT_EQ(window.vt, VT_DISPATCH);

    // The button goes down: its event fails once it is the window's current one.
    ASSERT_EQ(Lib().failNext(HTMLVIEW_TEST_FAIL_EVENT), S_OK);
    SendMessageW(inner, WM_LBUTTONDOWN, MK_LBUTTON, at);
    EXPECT_EQ(Get(window.pdispVal, L"downs").vt, VT_EMPTY) << "no handler ran";
    EXPECT_EQ(Get(window.pdispVal, L"event").vt, VT_NULL) << "the failed event is current no more";

    // The tap goes on: the button comes up on the link, which is clicked.
    SendMessageW(inner, WM_LBUTTONUP, 0, at);
    EXPECT_EQ(Number(Get(window.pdispVal, L"clicks")), 1);
    EXPECT_EQ(Get(window.pdispVal, L"event").vt, VT_NULL);
    SendMessageW(inner, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(inner, WM_LBUTTONUP, 0, at);
    EXPECT_EQ(Number(Get(window.pdispVal, L"downs")), 1);
    EXPECT_EQ(Number(Get(window.pdispVal, L"clicks")), 2);

    window.Clear();
    m_document.Release();
    DestroyWindow(view);
    EXPECT_EQ(Lib().liveObjects(), m_liveAtStart) << "the failed event held the document, the window or itself";
}

// document.write reads its texts with their array locked. An allocation that
// fails while it reads them leaves the array unlocked (the caller can destroy
// it) and the page as it was; the next write works.
TEST_F(HtmlViewSoundnessTest, AWriteThatFailsWhileReadingItsTextsLeavesTheirArrayUnlocked) {
    HWND view = NewView();
    ASSERT_TRUE(IsWindow(view));
    ASSERT_NO_FATAL_FAILURE(Show(view, L"<html><body><p>one</p></body></html>"));
    CComQIPtr<IHtmlViewDocument> document(m_document);
    ASSERT_NE(document, nullptr);
    const struct {
        bool fail;
        HRESULT expected;
        bool written;
    } rows[] = {{true, E_OUTOFMEMORY, false}, {false, S_OK, true}};
    for (size_t i = 0; i < ARRAYSIZE(rows); ++i) {
        SAFEARRAY* texts = SafeArrayCreateVector(VT_VARIANT, 0, 2);
        ASSERT_NE(texts, nullptr) << "row " << i;
        CComVariant parts[] = {CComVariant(L"<p>tw"), CComVariant(L"o</p>")};
        for (LONG k = 0; k < 2; ++k) ASSERT_EQ(SafeArrayPutElement(texts, &k, &parts[k]), S_OK) << "row " << i;
        if (rows[i].fail) {
            ASSERT_EQ(Lib().failNext(HTMLVIEW_TEST_FAIL_WRITE), S_OK) << "row " << i;
        }
        EXPECT_EQ(document->write(texts), rows[i].expected) << "row " << i;
        EXPECT_EQ(texts->cLocks, 0u) << "row " << i << ": the array is left locked";
        EXPECT_EQ(SafeArrayDestroy(texts), S_OK) << "row " << i;
        CComVariant body = Get(m_document, L"body");
        ASSERT_EQ(body.vt, VT_DISPATCH) << "row " << i;
        const std::string text = TextOf(Get(body.pdispVal, L"innerText"));
        EXPECT_EQ(text.find("two") != std::string::npos, rows[i].written) << "row " << i << ": " << text;
    }
    document.Release();
    m_document.Release();
    DestroyWindow(view);
    EXPECT_EQ(Lib().liveObjects(), m_liveAtStart);
}

}  // namespace
