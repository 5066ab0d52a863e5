// The dialog-settings object and its bindings: defaults, stores without
// normalising, out-pointer refusals, interface maps, the untyped IDispatch,
// OnPropertyChanged outside the lock, and the lock order across threads.
#include "TestSupport.h"

#include <mshtml.h>

#include "framework/DialogSettings.h"
#include "framework/SettingsMarkup.h"

using testing_support::Narrow;

namespace {

// Creates a settings object through CreateInstance and returns it behind its interface. When
// object is given, it also receives the raw CComObject, so a test can call members outside the
// interface, such as ResetToDefaults or Lock.
CComPtr<ITuloDialogSettings> NewSettings(CComObject<CTuloDialogSettings>** object = nullptr) {
    // A non-null placeholder that CreateInstance is expected to overwrite with the new object.
    CComObject<CTuloDialogSettings>* created = DEADBEEF_PTR(CComObject<CTuloDialogSettings>*);
    EXPECT_EQ(S_OK, CTuloDialogSettings::CreateInstance(&created));
    EXPECT_NE(nullptr, created);
    // CComObject::CreateInstance leaves the reference count at zero. Wrapping the object here
    // takes its first reference, and the returned CComPtr owns it.
    CComPtr<ITuloDialogSettings> settings(created);
    if (object) *object = created;
    return settings;
}

// Builds the wstring with SysStringLen, so embedded nulls are kept. A null BSTR shows as the
// literal "(null)" in failure output rather than being dereferenced.
std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : L"(null)"; }

// A read-only page: writable for nothing, so the pointer test refuses it.
class ReadOnlyPage {
public:
    // Commits one 4096-byte page and fills every byte with 0x5a while it is still writable, then
    // makes it read-only. The out-pointer refusals below are aimed at this page.
    ReadOnlyPage() {
        m_page = static_cast<BYTE*>(VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
        FillMemory(m_page, 4096, 0x5a);
        DWORD old;
        VirtualProtect(m_page, 4096, PAGE_READONLY, &old);
    }
    // MEM_RELEASE requires a size of 0 and frees the whole reservation.
    ~ReadOnlyPage() { VirtualFree(m_page, 0, MEM_RELEASE); }
    // Views the start of the page as any out-parameter type.
    template <class T>
    T* As() const { return reinterpret_cast<T*>(m_page); }
private:
    BYTE* m_page;
};

TEST(DialogSettings, CreateInstanceRefusesNullAndStartsAtDefaults) {
    EXPECT_EQ(E_POINTER, CTuloDialogSettings::CreateInstance(nullptr));
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    // Both start at 0x5a5a, a value no expected default has, so a getter that answered S_OK
    // without writing would fail the checks below.
    LONG number = 0x5a5a;
    VARIANT_BOOL flag = 0x5a5a;
    EXPECT_EQ(S_OK, settings->get_type(&number));
    EXPECT_EQ(0, number);
    EXPECT_EQ(S_OK, settings->get_isApplicationWindow(&number));
    EXPECT_EQ(100, number);
    // Member-function pointers let one loop call each of the five flag getters. The index in the
    // failure message says which getter failed.
    HRESULT (STDMETHODCALLTYPE ITuloDialogSettings::*flags[])(VARIANT_BOOL*) = {
        &ITuloDialogSettings::get_isMinimizedBox, &ITuloDialogSettings::get_isMaximizedBox,
        &ITuloDialogSettings::get_isResizable, &ITuloDialogSettings::get_isAlwaysOnTop,
        &ITuloDialogSettings::get_isFullScreen};
    for (size_t i = 0; i < 5; ++i) {
        // Reset before each call so a getter that writes nothing cannot inherit the previous
        // getter's VARIANT_FALSE.
        flag = 0x5a5a;
        EXPECT_EQ(S_OK, (settings->*flags[i])(&flag)) << "flag " << i;
        EXPECT_EQ(VARIANT_FALSE, flag) << "flag " << i;
    }
    EXPECT_EQ(S_OK, settings->get_clientWidth(&number));
    EXPECT_EQ(-1, number);
    EXPECT_EQ(S_OK, settings->get_clientHeight(&number));
    EXPECT_EQ(-1, number);
    ITuloTitleSettings* title = DEADBEEF_PTR(ITuloTitleSettings*);
    EXPECT_EQ(S_OK, settings->get_title(&title));
    EXPECT_EQ(nullptr, title);
}

TEST(DialogSettings, PutsStoreWithoutNormalising) {
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    // The puts keep exactly what they are given. The 7, 42, a flag of 1 and a width of -5 all come
    // back unchanged, so nothing is range-checked or folded to a boolean on store.
    EXPECT_EQ(S_OK, settings->put_type(7));
    EXPECT_EQ(S_OK, settings->put_isApplicationWindow(42));
    EXPECT_EQ(S_OK, settings->put_isMinimizedBox(1));
    EXPECT_EQ(S_OK, settings->put_clientWidth(-5));
    LONG number = 0;
    VARIANT_BOOL flag = 0;
    EXPECT_EQ(S_OK, settings->get_type(&number));
    EXPECT_EQ(7, number);
    EXPECT_EQ(S_OK, settings->get_isApplicationWindow(&number));
    EXPECT_EQ(42, number);
    EXPECT_EQ(S_OK, settings->get_isMinimizedBox(&flag));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(S_OK, settings->get_clientWidth(&number));
    EXPECT_EQ(-5, number);
}

TEST(DialogSettings, GetsRefuseNullAndUnwritableOutPointers) {
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    ReadOnlyPage page;
    // A null pointer and a pointer into the read-only page both answer E_INVALIDARG. This holds
    // for numbers, flags, interface pointers and the two create methods alike.
    EXPECT_EQ(E_INVALIDARG, settings->get_type(nullptr));
    EXPECT_EQ(E_INVALIDARG, settings->get_type(page.As<LONG>()));
    EXPECT_EQ(E_INVALIDARG, settings->get_clientHeight(page.As<LONG>()));
    EXPECT_EQ(E_INVALIDARG, settings->get_isFullScreen(nullptr));
    EXPECT_EQ(E_INVALIDARG, settings->get_isResizable(page.As<VARIANT_BOOL>()));
    EXPECT_EQ(E_INVALIDARG, settings->get_title(nullptr));
    EXPECT_EQ(E_INVALIDARG, settings->get_title(page.As<ITuloTitleSettings*>()));
    EXPECT_EQ(E_INVALIDARG, settings->get_xml(nullptr));
    EXPECT_EQ(E_INVALIDARG, settings->createTitle(nullptr));
    EXPECT_EQ(E_INVALIDARG, settings->createElement(page.As<ITuloElementSettings*>()));
    // The page was filled with 0x5a bytes, so read as a LONG it is still 0x5a5a5a5a only if no
    // refused call wrote to it.
    EXPECT_EQ(0x5a5a5a5a, *page.As<LONG>());  // nothing written
}

TEST(DialogSettings, TitlePutKeepsGetAddsAndNullRemoves) {
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    CComPtr<ITuloTitleSettings> title;
    ASSERT_EQ(S_OK, settings->createTitle(&title));
    EXPECT_EQ(S_OK, settings->put_title(title));
    EXPECT_EQ(3u, title.p->AddRef());  // ours, the settings' and this one
    // Undoes the probing AddRef so later counts stay as they were.
    title.p->Release();
    CComPtr<ITuloTitleSettings> got;
    EXPECT_EQ(S_OK, settings->get_title(&got));
    EXPECT_EQ(title.p, got.p);
    got.Release();
    // A null put drops the stored title. The get that follows answers S_OK with a null pointer
    // rather than failing.
    EXPECT_EQ(S_OK, settings->put_title(nullptr));
    ITuloTitleSettings* none = DEADBEEF_PTR(ITuloTitleSettings*);
    EXPECT_EQ(S_OK, settings->get_title(&none));
    EXPECT_EQ(nullptr, none);
    EXPECT_EQ(2u, title.p->AddRef());  // the settings let go
    title.p->Release();
}

TEST(DialogSettings, ResetToDefaultsReleasesTheTitle) {
    CComObject<CTuloDialogSettings>* object = nullptr;
    CComPtr<ITuloDialogSettings> settings = NewSettings(&object);
    CComPtr<ITuloTitleSettings> title;
    ASSERT_EQ(S_OK, settings->createTitle(&title));
    settings->put_title(title);
    settings->put_type(3);
    settings->put_clientWidth(240);
    // ResetToDefaults is reached through the CComObject pointer, since it is not on the interface.
    object->ResetToDefaults();
    LONG number = 0;
    settings->get_type(&number);
    EXPECT_EQ(0, number);
    settings->get_clientWidth(&number);
    EXPECT_EQ(-1, number);
    // A count of two means only this test's CComPtr and the probe hold the title, so the reset
    // released the settings' reference.
    EXPECT_EQ(2u, title.p->AddRef());
    title.p->Release();
}

TEST(DialogSettings, NewBindingsAreEmptyAndUnattached) {
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    CComPtr<ITuloTitleSettings> title;
    ASSERT_EQ(S_OK, settings->createTitle(&title));
    CComBSTR text;
    EXPECT_EQ(S_OK, title->get_cssSelector(&text));
    ASSERT_NE(nullptr, text.m_str);  // empty, not NULL
    EXPECT_EQ(0u, text.Length());
    EXPECT_EQ(S_OK, title->get_cssClass(&text));
    ASSERT_NE(nullptr, text.m_str);
    EXPECT_EQ(0u, text.Length());
    VARIANT_BOOL optional = 0x5a5a;
    EXPECT_EQ(S_OK, title->get_optional(&optional));
    EXPECT_EQ(VARIANT_FALSE, optional);
    // On a fresh title, each of the three element getters answers S_OK with null. Each refuses a
    // null out pointer with E_POINTER, where the settings getters answer E_INVALIDARG.
    HRESULT (STDMETHODCALLTYPE ITuloTitleSettings::*gets[])(ITuloElementSettings**) = {
        &ITuloTitleSettings::get_caption, &ITuloTitleSettings::get_buttonClose, &ITuloTitleSettings::get_buttonMinimize};
    for (size_t i = 0; i < 3; ++i) {
        ITuloElementSettings* element = DEADBEEF_PTR(ITuloElementSettings*);
        EXPECT_EQ(S_OK, (title->*gets[i])(&element)) << "member " << i;
        EXPECT_EQ(nullptr, element) << "member " << i;
        EXPECT_EQ(E_POINTER, (title->*gets[i])(nullptr)) << "member " << i;
    }
    // createTitle does not attach what it creates: the settings still report no title.
    ITuloTitleSettings* attached = DEADBEEF_PTR(ITuloTitleSettings*);
    settings->get_title(&attached);
    EXPECT_EQ(nullptr, attached);
}

TEST(DialogSettings, BindingAccessors) {
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    CComPtr<ITuloElementSettings> element;
    ASSERT_EQ(S_OK, settings->createElement(&element));
    VARIANT_BOOL optional = 0;
    EXPECT_EQ(S_OK, element->put_optional(1));  // only VARIANT_TRUE sets the flag
    element->get_optional(&optional);
    EXPECT_EQ(VARIANT_FALSE, optional);
    EXPECT_EQ(S_OK, element->put_optional(VARIANT_TRUE));
    element->get_optional(&optional);
    EXPECT_EQ(VARIANT_TRUE, optional);

    CComBSTR selector(L"#e_close_btn");
    EXPECT_EQ(S_OK, element->put_cssSelector(selector));
    CComBSTR got;
    EXPECT_EQ(S_OK, element->get_cssSelector(&got));
    EXPECT_EQ(Narrow(L"#e_close_btn"), Narrow(Text(got)));
    EXPECT_NE(selector.m_str, got.m_str);  // a copy the caller owns
    // A null selector is stored as the empty string, so the next get gives a non-null BSTR of
    // length 0.
    EXPECT_EQ(S_OK, element->put_cssSelector(nullptr));
    EXPECT_EQ(S_OK, element->get_cssSelector(&got));
    ASSERT_NE(nullptr, got.m_str);
    EXPECT_EQ(0u, got.Length());

    EXPECT_EQ(E_POINTER, element->get_cssSelector(nullptr));
    EXPECT_EQ(E_POINTER, element->get_cssClass(nullptr));
    EXPECT_EQ(E_POINTER, element->get_optional(nullptr));

    // A failed copy keeps the old string.
    EXPECT_EQ(S_OK, element->put_cssClass(CComBSTR(L"kept")));
    // String allocation failure is switched on only around this one put, and off again before the
    // checks. The get below and the test's own strings therefore allocate normally.
    AfxTestFailStringAllocations(true);
    const HRESULT failed = element->put_cssClass(CComBSTR(L"lost"));
    AfxTestFailStringAllocations(false);
    EXPECT_EQ(E_OUTOFMEMORY, failed);
    EXPECT_EQ(S_OK, element->get_cssClass(&got));
    EXPECT_EQ(Narrow(L"kept"), Narrow(Text(got)));
}

TEST(DialogSettings, TitleElementReferences) {
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    CComPtr<ITuloTitleSettings> title;
    CComPtr<ITuloElementSettings> first, second;
    ASSERT_EQ(S_OK, settings->createTitle(&title));
    ASSERT_EQ(S_OK, settings->createElement(&first));
    ASSERT_EQ(S_OK, settings->createElement(&second));
    EXPECT_EQ(S_OK, title->put_caption(first));
    EXPECT_EQ(S_OK, title->put_caption(second));  // the first is let go
    // Two references remain, the test's and the probe's, so replacing the caption released the
    // title's hold on first.
    EXPECT_EQ(2u, first.p->AddRef());
    first.p->Release();
    CComPtr<ITuloElementSettings> got;
    EXPECT_EQ(S_OK, title->get_caption(&got));
    EXPECT_EQ(second.p, got.p);
    // One element can fill several members. After buttonClose is cleared, first remains only as
    // buttonMinimize.
    EXPECT_EQ(S_OK, title->put_buttonClose(first));
    EXPECT_EQ(S_OK, title->put_buttonMinimize(first));
    EXPECT_EQ(S_OK, title->put_buttonClose(nullptr));
    ITuloElementSettings* none = DEADBEEF_PTR(ITuloElementSettings*);
    EXPECT_EQ(S_OK, title->get_buttonClose(&none));
    EXPECT_EQ(nullptr, none);
    // Dropping the title releases the elements it holds.
    title.Release();
    // Still two after the title is dropped, so the title's buttonMinimize reference went with it.
    EXPECT_EQ(2u, first.p->AddRef());
    first.p->Release();
}

TEST(DialogSettings, InterfaceMaps) {
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    CComPtr<ITuloTitleSettings> title;
    CComPtr<ITuloElementSettings> element;
    ASSERT_EQ(S_OK, settings->createTitle(&title));
    ASSERT_EQ(S_OK, settings->createElement(&element));
    // Each row names an object, an interface and the QueryInterface answer expected. Of the three
    // objects, only the settings object offers ISupportErrorInfo.
    struct Row {
        IUnknown* object;
        const IID* iid;
        HRESULT expected;
    };
    const Row rows[] = {
        {settings, &__uuidof(ITuloDialogSettings), S_OK},
        {settings, &IID_ISupportErrorInfo, S_OK},
        {settings, &IID_IDispatch, S_OK},
        {settings, &IID_IUnknown, S_OK},
        {settings, &__uuidof(ITuloTitleSettings), E_NOINTERFACE},
        {title, &__uuidof(ITuloTitleSettings), S_OK},
        {title, &IID_IDispatch, S_OK},
        {title, &__uuidof(ITuloElementSettings), E_NOINTERFACE},
        {title, &IID_ISupportErrorInfo, E_NOINTERFACE},
        {element, &__uuidof(ITuloElementSettings), S_OK},
        {element, &IID_IDispatch, S_OK},
        {element, &__uuidof(ITuloTitleSettings), E_NOINTERFACE},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        // Starting non-null shows that a refused query nulls the out pointer.
        IUnknown* answer = DEADBEEF_PTR(IUnknown*);
        EXPECT_EQ(rows[i].expected, rows[i].object->QueryInterface(*rows[i].iid, reinterpret_cast<void**>(&answer)))
            << "row " << i;
        if (rows[i].expected == S_OK) {
            ASSERT_NE(nullptr, answer) << "row " << i;
            // Each successful query added a reference, which is released here.
            answer->Release();
        } else {
            EXPECT_EQ(nullptr, answer) << "row " << i;
        }
    }
    CComQIPtr<ISupportErrorInfo> support(static_cast<IUnknown*>(settings.p));
    ASSERT_TRUE(support);
    // Rich error information is claimed for ITuloDialogSettings, while IDispatch gets S_FALSE.
    EXPECT_EQ(S_OK, support->InterfaceSupportsErrorInfo(__uuidof(ITuloDialogSettings)));
    EXPECT_EQ(S_FALSE, support->InterfaceSupportsErrorInfo(IID_IDispatch));
}

TEST(DialogSettings, DispatchIsUndescribedAndReservedIsNotImplemented) {
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    CComPtr<ITuloTitleSettings> title;
    CComPtr<ITuloElementSettings> element;
    ASSERT_EQ(S_OK, settings->createTitle(&title));
    ASSERT_EQ(S_OK, settings->createElement(&element));
    IDispatch* objects[] = {settings, title, element};
    for (size_t i = 0; i < 3; ++i) {
        UINT count = 0;
        EXPECT_EQ(S_OK, objects[i]->GetTypeInfoCount(&count)) << "object " << i;
        // Each object reports one type info but cannot produce it. GetTypeInfo fails and nulls the
        // pointer, and name lookup and Invoke fail as well, so no property is reachable through
        // late binding.
        EXPECT_EQ(1u, count) << "object " << i;
        ITypeInfo* info = DEADBEEF_PTR(ITypeInfo*);
        EXPECT_TRUE(FAILED(objects[i]->GetTypeInfo(0, 0, &info))) << "object " << i;
        EXPECT_EQ(nullptr, info) << "object " << i;
        LPOLESTR name = const_cast<LPOLESTR>(L"type");
        DISPID id = 0;
        EXPECT_TRUE(FAILED(objects[i]->GetIDsOfNames(IID_NULL, &name, 1, 0, &id))) << "object " << i;
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        CComVariant result;
        EXPECT_TRUE(FAILED(objects[i]->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr)))
            << "object " << i;
    }
    EXPECT_EQ(E_NOTIMPL, settings->reserved());
}

// A document object without IHTMLDocument2.
class NotAnHtmlDocument : public IUnknown {
public:
    // Starts at one for the stack object. Release never deletes, so the count only records
    // references taken and given back.
    LONG refs = 1;
    // Answers IUnknown only. Every other interface, IHTMLDocument2 included, gets E_NOINTERFACE
    // with a null pointer.
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
        *ppv = nullptr;
        if (iid != IID_IUnknown) return E_NOINTERFACE;
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
};

TEST(DialogSettings, LoadFromDocumentRefusesNonHtml) {
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    NotAnHtmlDocument document;
    VARIANT_BOOL found = 0x5a5a;
    EXPECT_EQ(E_SETTINGS_NOT_HTML, settings->loadFromDocument(&document, &found));
    // Even on refusal, found is set to VARIANT_FALSE.
    EXPECT_EQ(VARIANT_FALSE, found);
    // Back at one, so any reference loadFromDocument took on the document was released before it
    // returned.
    EXPECT_EQ(1, document.refs);
    EXPECT_EQ(E_SETTINGS_NOT_HTML, settings->loadFromDocument(nullptr, nullptr));
}

// ---------------------------------------------------------------------------
// Locks

// Runs `work` on a thread of its own and says whether it ended within the
// time; a thread that did not end is ended here.
template <class Work>
bool RunOnThreadWithin(DWORD milliseconds, Work work) {
    // The thread routine below is a captureless lambda, so it converts to a thread start routine.
    // It reaches work through this context, which lives on the caller's stack while the caller
    // waits.
    struct Context {
        Work* work;
    } context{&work};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            // Each worker enters COM's multithreaded apartment around work and leaves it before
            // returning.
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            (*static_cast<Context*>(p)->work)();
            CoUninitialize();
            return 0;
        },
        &context, 0, nullptr);
    // A thread that could not be created ran nothing and counts as not ended.
    if (!thread) return false;
    const bool ended = WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
    if (!ended) {
        // A thread still running after the time is ended by force. It is then waited on for up to
        // a second more before its handle is closed.
        TerminateThread(thread, 1);
        WaitForSingleObject(thread, 1000);
    }
    CloseHandle(thread);
    return ended;
}

// An element binding that checks, from another thread, whether its own lock
// is free when OnPropertyChanged runs.
class CCheckingElementSettings : public CTuloElementSettings {
public:
    // changed holds each DISPID the hook received. lockFree holds, index for index, whether the
    // binding's critical section was free at that moment.
    std::vector<DISPID> changed;
    std::vector<bool> lockFree;
    HRESULT answer = S_OK;
    HRESULT OnPropertyChanged(DISPID member) override {
        changed.push_back(member);
        // The probe must run on another thread. The calling thread could re-enter a section it
        // already holds, so a probe from here would always succeed.
        CRITICAL_SECTION* section = &m_critsec.m_sec;
        bool free = false;
        RunOnThreadWithin(5000, [&] {
            // TryEnter succeeds only if no other thread holds the section. The probe leaves at
            // once so the binding is never blocked by it.
            free = TryEnterCriticalSection(section) != FALSE;
            if (free) LeaveCriticalSection(section);
        });
        lockFree.push_back(free);
        // Whatever the test stores in answer comes back from the put.
        return answer;
    }
};

TEST(DialogSettingsLocks, OnPropertyChangedRunsOutsideTheBindingLock) {
    CComObject<CCheckingElementSettings>* object = nullptr;
    ASSERT_EQ(S_OK, CComObject<CCheckingElementSettings>::CreateInstance(&object));
    CComPtr<ITuloElementSettings> element(object);
    EXPECT_EQ(S_OK, element->put_cssSelector(CComBSTR(L"#a")));
    EXPECT_EQ(S_OK, element->put_optional(VARIANT_TRUE));  // no notification
    object->answer = E_FAIL;
    EXPECT_EQ(E_FAIL, element->put_cssClass(CComBSTR(L"c")));  // the hook's answer is the put's
    CComBSTR stored;
    element->get_cssClass(&stored);
    EXPECT_EQ(Narrow(L"c"), Narrow(Text(stored)));
    // Exactly two notifications arrive, selector then class; put_optional sent none.
    ASSERT_EQ(2u, object->changed.size());
    EXPECT_EQ(kMemberCssSelector, object->changed[0]);
    EXPECT_EQ(kMemberCssClass, object->changed[1]);
    // Both probes found the lock free, so the binding calls OnPropertyChanged only after leaving
    // its lock.
    EXPECT_TRUE(object->lockFree[0]);
    EXPECT_TRUE(object->lockFree[1]);
}

TEST(DialogSettingsLocks, BindingPutFromInsideTheSettingsLockDoesNotDeadlock) {
    CComObject<CTuloDialogSettings>* object = nullptr;
    CComPtr<ITuloDialogSettings> settings = NewSettings(&object);
    // Loading the default markup gives the settings a title binding to work on.
    ASSERT_EQ(S_OK, LoadSettingsText(settings, DefaultDialogSettingsMarkup));
    CComPtr<ITuloTitleSettings> title;
    ASSERT_EQ(S_OK, settings->get_title(&title));
    ASSERT_TRUE(title);
    CComPtr<ITuloElementSettings> caption;
    ASSERT_EQ(S_OK, settings->createElement(&caption));
    caption->put_cssSelector(CComBSTR(L"#caption"));

    // This thread holds the settings object's lock while another works on
    // the binding: the binding must never wait for the settings object.
    object->Lock();
    // Each starts at E_FAIL, so a call that never ran, because the thread was ended early, shows
    // as a failure.
    HRESULT results[4] = {E_FAIL, E_FAIL, E_FAIL, E_FAIL};
    const bool ended = RunOnThreadWithin(5000, [&] {
        results[0] = title->put_cssSelector(CComBSTR(L"#other"));
        results[1] = title->put_caption(caption);
        results[2] = title->put_optional(VARIANT_FALSE);
        CComBSTR text;
        results[3] = title->get_cssSelector(&text);
    });
    // The lock is released only after the worker ended or was ended, so every binding call ran
    // while the settings lock was held.
    object->Unlock();
    EXPECT_TRUE(ended) << "a binding put waited for the settings object's lock";
    for (HRESULT hr : results) EXPECT_EQ(S_OK, hr);

    // And the settings object, re-entrant on its own thread, calls into its
    // bindings while it holds its lock.
    object->Lock();
    CComBSTR written;
    // The lock is re-entrant for the thread holding it, so get_xml and put_xml still complete
    // here.
    EXPECT_EQ(S_OK, settings->get_xml(&written));
    EXPECT_EQ(S_OK, settings->put_xml(written));
    object->Unlock();
}

TEST(DialogSettingsLocks, ReaderAndBindingUsersOnTwoThreadsFinish) {
    CComPtr<ITuloDialogSettings> settings = NewSettings();
    ASSERT_EQ(S_OK, LoadSettingsText(settings, DefaultDialogSettingsMarkup));

    // One thread reads and writes markup (settings lock, then binding locks);
    // the other takes the current title binding and works it (settings lock
    // for the get, then the binding lock only).
    volatile LONG stop = 0;
    HRESULT readerResult = S_OK;
    // A manual-reset event that the binding thread sets on leaving its loop. It tells a finished
    // thread from a stuck one below.
    HANDLE bindingThreadDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Passed by address to the thread, and kept on this stack until the thread has been waited on.
    struct BindingWork {
        ITuloDialogSettings* settings;
        volatile LONG* stop;
        HANDLE done;
    } work{settings, &stop, bindingThreadDone};
    HANDLE bindingThread = CreateThread(
        nullptr, 0,
        [](void* p) -> DWORD {
            auto* w = static_cast<BindingWork*>(p);
            // Runs until 100000 rounds or until stop is set, whichever comes first. Because stop
            // is volatile, it is read anew each round.
            for (int i = 0; i < 100000 && !*w->stop; ++i) {
                CComPtr<ITuloTitleSettings> current;
                w->settings->get_title(&current);
                // A round that finds no title simply moves on.
                if (!current) continue;
                current->put_cssSelector(CComBSTR(L"#busy"));
                CComBSTR text;
                current->get_cssClass(&text);
                current->put_buttonClose(nullptr);
            }
            SetEvent(w->done);
            return 0;
        },
        &work, 0, nullptr);
    ASSERT_NE(nullptr, bindingThread);
    const bool readerEnded = RunOnThreadWithin(20000, [&] {
        // Fifty rounds of read then reload. The loop stops at the first failure, so readerResult
        // keeps that failure.
        for (int i = 0; i < 50 && SUCCEEDED(readerResult); ++i) {
            CComBSTR text;
            readerResult = settings->get_xml(&text);
            if (SUCCEEDED(readerResult)) readerResult = LoadSettingsText(settings, DefaultDialogSettingsMarkup);
        }
    });
    // Tells the binding thread to leave its loop once the reader has finished or been ended.
    InterlockedExchange(&stop, 1);
    const bool bindingEnded = WaitForSingleObject(bindingThreadDone, 20000) == WAIT_OBJECT_0;
    // A binding thread that never signalled is ended by force. Either way its handle is waited on
    // before it is closed.
    if (!bindingEnded) TerminateThread(bindingThread, 1);
    WaitForSingleObject(bindingThread, 5000);
    CloseHandle(bindingThread);
    CloseHandle(bindingThreadDone);
    EXPECT_TRUE(readerEnded);
    EXPECT_TRUE(bindingEnded);
    EXPECT_EQ(S_OK, readerResult);
}

}  // namespace
