// The window object as a COM object: creation, its interfaces, error
// information support, its owner, the answers without an owner (never set,
// or detached when the dialog went), out pointers, and the late-bound calls
// by name that the type library serves, failures arriving as exceptions with
// their descriptions.
#include "TuloWindowTestSupport.h"
#include "ThreadErrorInfo.h"

#include <functional>

using namespace tulo_testing;
using testing_support::Narrow;
using testing_support::ClearThreadErrorInfo;
using testing_support::TakeThreadErrorInfo;
using testing_support::TakenErrorInfo;

namespace {

// The whole description Invoke must return when a screen-type window is asked to become resizable;
// the test compares the full string, not a prefix.
constexpr wchar_t kScreenNotResizable[] = L"Type of wtScreen can't be resizable.";
constexpr wchar_t kUtilityRefused[] = L"Type of wtUtility is unsupported in current version.";

// CreateInstance refuses a null out pointer with E_POINTER, and on success gives an object that
// has no references yet.
TEST(TuloWindowObject, CreationAndInterfaces) {
    EXPECT_EQ(E_POINTER, CComObject<CTuloWindowObject>::CreateInstance(nullptr));

    CComObject<CTuloWindowObject>* created = DEADBEEF_PTR(CComObject<CTuloWindowObject>*);
    ASSERT_EQ(S_OK, CComObject<CTuloWindowObject>::CreateInstance(&created));
    ASSERT_NE(nullptr, created);
    // Made with no reference: the caller takes the first.
    EXPECT_EQ(1u, created->AddRef());
    // Attach takes over the reference from the AddRef above without adding another, so the count
    // returns to zero when window is released at the end of the test.
    CComPtr<ITuloWindow> window;
    window.Attach(created);

    CComPtr<IUnknown> unknown;
    CComPtr<IDispatch> dispatch;
    CComPtr<ITuloWindow> again;
    CComPtr<ISupportErrorInfo> support;
    ASSERT_EQ(S_OK, window->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    ASSERT_EQ(S_OK, window->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
    ASSERT_EQ(S_OK, window->QueryInterface(IID_ITuloWindow, reinterpret_cast<void**>(&again)));
    ASSERT_EQ(S_OK, window->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)));
    // IDispatch is the ITuloWindow table.
    EXPECT_EQ(static_cast<IDispatch*>(window.p), dispatch.p);
    // Asking for ITuloWindow again returns the very same pointer, so pointer comparisons on this
    // interface hold.
    EXPECT_EQ(window.p, again.p);

    // Interfaces the object must not expose. COM requires the out pointer to be nulled on
    // E_NOINTERFACE, and the check below tests that for each row.
    const IID* refused[] = {&__uuidof(IDispatchEx), &IID_IHTMLWindow2, &IID_ITuloHost, &IID_IProvideClassInfo};
    for (size_t i = 0; i < std::size(refused); ++i) {
        void* out = DEADBEEF_PTR(void*);
        EXPECT_EQ(E_NOINTERFACE, window->QueryInterface(*refused[i], &out)) << "row " << i;
        EXPECT_EQ(nullptr, out) << "row " << i;
    }

    // Only ITuloWindow answers S_OK. Every other IID answers S_FALSE, including IDispatch and
    // IUnknown, which the object does implement, and GUID_NULL.
    const struct {
        const IID* iid;
        HRESULT answer;
    } rows[] = {{&IID_ITuloWindow, S_OK},     {&IID_IDispatch, S_FALSE}, {&IID_IUnknown, S_FALSE},
                {&IID_ITuloHost, S_FALSE},    {&GUID_NULL, S_FALSE}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(rows[i].answer, support->InterfaceSupportsErrorInfo(*rows[i].iid)) << "row " << i;
    }

    UINT count = 0;
    // The one type description here is the type library that serves the by-name calls tested at
    // the end of this file.
    EXPECT_EQ(S_OK, dispatch->GetTypeInfoCount(&count));
    EXPECT_EQ(1u, count);
}

TEST(TuloWindowObject, OwnerIsReplacedAndAskedFor) {
    CTuloWindowObject* object = nullptr;
    CComPtr<ITuloWindow> window = CreateWindowObject(nullptr, &object);
    ASSERT_NE(nullptr, window);

    // GetOwner reports a missing owner by throwing an MFC exception. This turns a COleException
    // into its m_sc and any other CException into E_UNEXPECTED, and Delete frees the exception
    // object.
    auto ownerOrError = [&](CTuloDialogBase** owner) -> HRESULT {
        try {
            *owner = object->GetOwner();
        } catch (CException* e) {
            HRESULT hr = E_UNEXPECTED;
            if (e->IsKindOf(RUNTIME_CLASS(COleException))) hr = static_cast<COleException*>(e)->m_sc;
            e->Delete();
            return hr;
        }
        return S_OK;
    };
    CTuloDialogBase* owner = DEADBEEF_PTR(CTuloDialogBase*);
    // With no owner ever set, the throw carries E_FAIL, and owner is not written because the throw
    // comes before the assignment.
    EXPECT_EQ(E_FAIL, ownerOrError(&owner));

    OwnerDialog first, second;
    object->SetOwner(&first);
    EXPECT_EQ(S_OK, ownerOrError(&owner));
    EXPECT_EQ(&first, owner);
    // A second SetOwner replaces the first owner rather than being refused.
    object->SetOwner(&second);
    EXPECT_EQ(S_OK, ownerOrError(&owner));
    EXPECT_EQ(&second, owner);
    // Passing null detaches the object, and GetOwner throws again exactly as when no owner was
    // ever set.
    object->SetOwner(nullptr);
    EXPECT_EQ(E_FAIL, ownerOrError(&owner));
}

// Every property method, by a short name, for the tables below.
struct Method {
    const char* name;
    std::function<HRESULT(ITuloWindow*)> call;
};

// Getters write through typeOut and flagOut, and puts use fixed values. Each getter sits at an
// even index with its put right after it, which NullOutPointersAreRefused relies on when it steps
// by two.
std::vector<Method> AllMethods(TuloWindowTypes* typeOut, VARIANT_BOOL* flagOut) {
    return {
        {"get type", [=](ITuloWindow* w) { return w->get_type(typeOut); }},
        {"put type", [](ITuloWindow* w) { return w->put_type(static_cast<TuloWindowTypes>(wtNormal)); }},
        {"get isApplicationWindow", [=](ITuloWindow* w) { return w->get_isApplicationWindow(flagOut); }},
        {"put isApplicationWindow", [](ITuloWindow* w) { return w->put_isApplicationWindow(VARIANT_FALSE); }},
        {"get isMinimizedBox", [=](ITuloWindow* w) { return w->get_isMinimizedBox(flagOut); }},
        {"put isMinimizedBox", [](ITuloWindow* w) { return w->put_isMinimizedBox(VARIANT_TRUE); }},
        {"get isMaximizedBox", [=](ITuloWindow* w) { return w->get_isMaximizedBox(flagOut); }},
        {"put isMaximizedBox", [](ITuloWindow* w) { return w->put_isMaximizedBox(VARIANT_TRUE); }},
        {"get isResizable", [=](ITuloWindow* w) { return w->get_isResizable(flagOut); }},
        {"put isResizable", [](ITuloWindow* w) { return w->put_isResizable(VARIANT_TRUE); }},
        {"get isAlwaysOnTop", [=](ITuloWindow* w) { return w->get_isAlwaysOnTop(flagOut); }},
        {"put isAlwaysOnTop", [](ITuloWindow* w) { return w->put_isAlwaysOnTop(VARIANT_FALSE); }},
        {"get isFullScreen", [=](ITuloWindow* w) { return w->get_isFullScreen(flagOut); }},
        {"put isFullScreen", [](ITuloWindow* w) { return w->put_isFullScreen(VARIANT_FALSE); }},
    };
}

// A marker in the thread's error information, to see that nothing replaced it.
void InstallMarkerErrorInfo() { testing_support::SetThreadErrorInfo(GUID_NULL, L"marker"); }

// Runs every property method with the marker installed and expects E_FAIL each time. The marker
// must still be there afterwards, so these failures put no new error information on the thread.
void ExpectEveryMethodFails(ITuloWindow* window, const char* situation) {
    // Starting values that a failing getter must leave alone; both are checked again after each
    // call.
    TuloWindowTypes type = static_cast<TuloWindowTypes>(0x5A5A);
    VARIANT_BOOL flag = 0x5A5A;
    const std::vector<Method> methods = AllMethods(&type, &flag);
    for (size_t i = 0; i < methods.size(); ++i) {
        InstallMarkerErrorInfo();
        EXPECT_EQ(E_FAIL, methods[i].call(window)) << situation << ", row " << i << " (" << methods[i].name << ")";
        const TakenErrorInfo error = TakeThreadErrorInfo();
        EXPECT_EQ(L"marker", error.description) << situation << ", row " << i << ": error information was set";
        EXPECT_EQ(0x5A5A, static_cast<LONG>(type)) << situation << ", row " << i;
        EXPECT_EQ(0x5A5A, flag) << situation << ", row " << i;
    }
}

TEST(TuloWindowObject, WithoutOwnerEveryPropertyFails) {
    CComPtr<ITuloWindow> window = CreateWindowObject(nullptr);
    ASSERT_NE(nullptr, window);
    ExpectEveryMethodFails(window, "never owned");
}

// The host dialog detaches itself before it goes; a script that still holds
// the object gets E_FAIL from then on, whatever the window did.
TEST(TuloWindowObject, DetachedWhenTheDialogWentEveryPropertyFails) {
    // The raw object pointer and the interface both outlive the dialog declared in the block
    // below.
    CTuloWindowObject* object = nullptr;
    CComPtr<ITuloWindow> window;
    {
        OwnerDialog dialog;
        ASSERT_TRUE(dialog.CreateTestWindow(WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, RECT{0, 0, 100, 120}));
        window = CreateWindowObject(&dialog, &object);
        ASSERT_NE(nullptr, window);
        VARIANT_BOOL flag = 0;
        EXPECT_EQ(S_OK, window->get_isResizable(&flag));
        EXPECT_EQ(VARIANT_TRUE, flag);
        // The dialog is destroyed at the next closing brace, so the object is detached while its
        // window still exists.
        object->SetOwner(nullptr);
    }
    ExpectEveryMethodFails(window, "detached");
    // Through the late-bound road as well.
    CComQIPtr<IDispatch> dispatch(window);
    CComVariant value;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXCEPINFO info = {};
    // A late-bound property get on the detached object comes back as DISP_E_EXCEPTION with E_FAIL
    // in scode. The EXCEPINFO strings belong to the caller, which is why they are freed below.
    const HRESULT hr = dispatch->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, &info,
                                        nullptr);
    EXPECT_EQ(DISP_E_EXCEPTION, hr) << std::hex << hr;
    EXPECT_EQ(E_FAIL, info.scode);
    ::SysFreeString(info.bstrSource);
    ::SysFreeString(info.bstrDescription);
    ::SysFreeString(info.bstrHelpFile);
    // Clears the error information the failed Invoke left, so later tests on this thread start
    // with none.
    ClearThreadErrorInfo();
}

// Getters given null out pointers return E_POINTER even on the object without an owner, so the
// pointer check happens before the owner check.
TEST(TuloWindowObject, NullOutPointersAreRefused) {
    OwnerDialog dialog;
    ASSERT_TRUE(dialog.CreateTestWindow(WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, RECT{0, 0, 100, 120}));
    CComPtr<ITuloWindow> owned = CreateWindowObject(&dialog);
    CComPtr<ITuloWindow> orphan = CreateWindowObject(nullptr);
    ASSERT_NE(nullptr, owned);
    ASSERT_NE(nullptr, orphan);
    ITuloWindow* windows[] = {owned, orphan};
    for (size_t w = 0; w < std::size(windows); ++w) {
        const std::vector<Method> methods = AllMethods(nullptr, nullptr);
        // Only even indices are called, because those are the getters, and a null out pointer is
        // only meaningful for a getter.
        for (size_t i = 0; i < methods.size(); i += 2) {
            EXPECT_EQ(E_POINTER, methods[i].call(windows[w])) << "window " << w << ", row " << i << " ("
                                                              << methods[i].name << ")";
        }
    }
}

// A live window's box reads as VARIANT_TRUE, not as its style bit cut to 16
// bits (0x10000 would read as false).
TEST(TuloWindowObject, LiveFlagsReadAsVariantTrue) {
    OwnerDialog dialog;
    ASSERT_TRUE(dialog.CreateTestWindow(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX,
                                        WS_EX_TOPMOST, RECT{0, 0, 100, 120}));
    // Confirms the window really has the minimize box. WS_MINIMIZEBOX is 0x20000, which cut to 16
    // bits would read as 0.
    ASSERT_NE(0u, dialog.Style() & WS_MINIMIZEBOX);
    CComPtr<ITuloWindow> window = CreateWindowObject(&dialog);
    ASSERT_NE(nullptr, window);
    const struct {
        const char* name;
        // A pointer to a member function, so one loop can call each getter through window.p->*.
        HRESULT (STDMETHODCALLTYPE ITuloWindow::*get)(VARIANT_BOOL*);
    } rows[] = {{"isMinimizedBox", &ITuloWindow::get_isMinimizedBox},
                {"isMaximizedBox", &ITuloWindow::get_isMaximizedBox},
                {"isAlwaysOnTop", &ITuloWindow::get_isAlwaysOnTop},
                {"isResizable", &ITuloWindow::get_isResizable}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        // A starting value that differs from VARIANT_TRUE, so the test can see that the getter
        // wrote the result.
        VARIANT_BOOL value = 0x5A5A;
        EXPECT_EQ(S_OK, (window.p->*rows[i].get)(&value)) << "row " << i << " (" << rows[i].name << ")";
        EXPECT_EQ(VARIANT_TRUE, value) << "row " << i << " (" << rows[i].name << ")";
    }
}

// ---------------------------------------------------------------------------
// Late-bound calls by name through the type library.

DISPID IdOf(IDispatch* object, const wchar_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    // If the name is unknown, the test failure is recorded and DISPID_UNKNOWN is returned, so the
    // Invoke that follows fails as well.
    EXPECT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id)) << Narrow(name);
    return id;
}

// scode and description come from EXCEPINFO and carry meaning only when hr is DISP_E_EXCEPTION;
// otherwise scode stays S_OK.
struct InvokeResult {
    HRESULT hr;
    CComVariant value;
    HRESULT scode = S_OK;
    std::wstring description;
};

// IDispatch requires a property put to pass its single argument named DISPID_PROPERTYPUT, which is
// why both counts in params are 1.
InvokeResult Put(IDispatch* object, const wchar_t* name, const VARIANT& value) {
    InvokeResult answer;
    CComVariant argument(value);
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS params = {&argument, &named, 1, 1};
    EXCEPINFO info = {};
    answer.hr = object->Invoke(IdOf(object, name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params,
                               nullptr, &info, nullptr);
    answer.scode = info.scode;
    // The description is copied into the std::wstring before the BSTRs are freed below.
    if (info.bstrDescription) answer.description = info.bstrDescription;
    ::SysFreeString(info.bstrSource);
    ::SysFreeString(info.bstrDescription);
    ::SysFreeString(info.bstrHelpFile);
    return answer;
}

InvokeResult Get(IDispatch* object, const wchar_t* name) {
    InvokeResult answer;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXCEPINFO info = {};
    answer.hr = object->Invoke(IdOf(object, name), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                               &answer.value, &info, nullptr);
    // Get keeps only scode; callers of Get here never check a description.
    answer.scode = info.scode;
    ::SysFreeString(info.bstrSource);
    ::SysFreeString(info.bstrDescription);
    ::SysFreeString(info.bstrHelpFile);
    return answer;
}

// Sets vt and lVal directly, so the argument goes out as exactly VT_I4.
CComVariant I4(LONG value) {
    CComVariant v;
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

CComVariant Bool(bool value) {
    CComVariant v;
    v.vt = VT_BOOL;
    // VARIANT_TRUE is -1, the value a VT_BOOL needs for true; 1 would not be it.
    v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
}

TEST(TuloWindowObject, InvokeByNameSetsAndReadsTheLiveWindow) {
    OwnerDialog dialog;
    ASSERT_TRUE(dialog.CreateTestWindow(WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX, 0,
                                        RECT{10, 20, 200, 260}));
    CComPtr<ITuloWindow> window = CreateWindowObject(&dialog);
    ASSERT_NE(nullptr, window);
    CComQIPtr<IDispatch> object(window);

    // A window with a caption and a thick frame reads as wtNormal, returned as VT_I4.
    InvokeResult type = Get(object, L"type");
    EXPECT_EQ(S_OK, type.hr);
    EXPECT_EQ(VT_I4, type.value.vt);
    EXPECT_EQ(wtNormal, type.value.lVal);

    // A script's number 4 is the put of type with wtScreen.
    EXPECT_EQ(S_OK, Put(object, L"type", I4(4)).hr);
    // After the put, the window covers the screen and has lost both its caption and its thick
    // frame.
    EXPECT_TRUE(SameRect(ScreenRect(), dialog.Rect()));
    EXPECT_EQ(0u, dialog.Style() & (WS_CAPTION | WS_THICKFRAME));
    type = Get(object, L"type");
    EXPECT_EQ(wtScreen, type.value.lVal);
    InvokeResult full = Get(object, L"isFullScreen");
    EXPECT_EQ(VT_BOOL, full.value.vt);
    EXPECT_EQ(VARIANT_TRUE, full.value.boolVal);

    // A refusal arrives as an exception with the refusal's text.
    const DWORD styleBefore = dialog.Style();
    InvokeResult refused = Put(object, L"isResizable", Bool(true));
    EXPECT_EQ(DISP_E_EXCEPTION, refused.hr);
    EXPECT_EQ(E_FAIL, refused.scode);
    EXPECT_EQ(std::wstring(kScreenNotResizable), refused.description);
    EXPECT_EQ(styleBefore, dialog.Style());

    // wtUtility is refused with E_FAIL and its own text.
    refused = Put(object, L"type", I4(wtUtility));
    EXPECT_EQ(DISP_E_EXCEPTION, refused.hr);
    EXPECT_EQ(E_FAIL, refused.scode);
    EXPECT_EQ(std::wstring(kUtilityRefused), refused.description);

    // wtUnknown is refused with E_INVALIDARG instead; no description is checked for it.
    refused = Put(object, L"type", I4(wtUnknown));
    EXPECT_EQ(DISP_E_EXCEPTION, refused.hr);
    EXPECT_EQ(E_INVALIDARG, refused.scode);

    // Names in any case, flags through VT_BOOL.
    EXPECT_EQ(S_OK, Put(object, L"TYPE", I4(wtNormal)).hr);
    EXPECT_EQ(S_OK, Put(object, L"isResizable", Bool(true)).hr);
    EXPECT_NE(0u, dialog.Style() & WS_THICKFRAME);
    EXPECT_EQ(S_OK, Put(object, L"isMaximizedBox", Bool(true)).hr);
    EXPECT_NE(0u, dialog.Style() & WS_MAXIMIZEBOX);
    InvokeResult box = Get(object, L"isMaximizedBox");
    EXPECT_EQ(VARIANT_TRUE, box.value.boolVal);
    // The refusals above left error information on the thread, and this clears it.
    ClearThreadErrorInfo();
}

}  // namespace
