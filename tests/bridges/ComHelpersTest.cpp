// Bridges between HRESULTs and exceptions, and the string copy helpers.
#include "TestSupport.h"
#include "ThreadErrorInfo.h"

#include "bridges/ComHelpers.h"
#include "base/HResult.h"

using testing_support::Narrow;

namespace {

// {7A1C0002-0000-4000-8000-0000000000B1}: the interface a source serves.
const IID IID_IServed = {0x7a1c0002, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xb1}};

// Declares the flags that SET_EXPECT, CHECK_EXPECT, CHECK_CALLED and CHECK_NOT_CALLED use to track
// whether ThrowComError asked the source InterfaceSupportsErrorInfo.
DEFINE_EXPECT(InterfaceSupportsErrorInfo);

// A source object; it answers ISupportErrorInfo only when asked to.
class FakeSource : public ISupportErrorInfo {
public:
    // When false, QueryInterface refuses ISupportErrorInfo, standing for a source that cannot
    // vouch for any error information.
    bool supportsErrorInfo = true;
    // Returned from InterfaceSupportsErrorInfo; in the rows below only S_OK counts as vouching,
    // and S_FALSE and E_FAIL do not.
    HRESULT supportsAnswer = S_OK;
    // The identifier the source was asked about; it is checked against the one stored with the
    // thread's information.
    IID askedFor = GUID_NULL;
    // Starts at 1 for the stack owner. Each test expects 1 again after the call, so every
    // reference taken through QueryInterface must be released.
    LONG refs = 1;

    // The out pointer is cleared first so that a refused interface leaves null behind.
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
        *ppv = nullptr;
        if (iid == IID_IUnknown || (iid == IID_ISupportErrorInfo && supportsErrorInfo)) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    // Never deletes anything, because the object lives on the stack; the count only serves the
    // balance check.
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    STDMETHOD(InterfaceSupportsErrorInfo)(REFIID iid) override {
        // Fails the test when the row did not expect the source to be asked.
        CHECK_EXPECT(InterfaceSupportsErrorInfo);
        askedFor = iid;
        return supportsAnswer;
    }
};

using testing_support::SetThreadErrorInfo;
using testing_support::TakenErrorInfo;
using testing_support::TakeThreadErrorInfo;

// What ThrowComError threw.
struct Thrown {
    // Stays null when nothing is thrown, so the class checks then fail.
    const CRuntimeClass* cls = nullptr;
    SCODE sc = 0;
    WORD code = 0;
    std::wstring description;
    // Starts at a non-zero marker so that a read of 0 shows the dispatch exception really carried
    // a zero help context.
    DWORD helpContext = 0xdeadbeef;
};

// Runs ThrowComError and expects a class-library exception by pointer. It copies the class, the
// status of an OLE exception, and the code, description and help context of a dispatch exception,
// then deletes the exception, as its catcher must.
Thrown CatchThrowComError(HRESULT hr, IUnknown* source) {
    Thrown thrown;
    try {
        ThrowComError(hr, source);
    } catch (CException* e) {
        thrown.cls = e->GetRuntimeClass();
        // IsKindOf also accepts derived classes, so fields are read from any subclass.
        if (e->IsKindOf(RUNTIME_CLASS(COleException))) thrown.sc = static_cast<COleException*>(e)->m_sc;
        if (e->IsKindOf(RUNTIME_CLASS(COleDispatchException))) {
            auto* d = static_cast<COleDispatchException*>(e);
            thrown.code = d->m_wCode;
            thrown.description = d->m_strDescription.GetString();
            thrown.helpContext = d->m_dwHelpContext;
        }
        e->Delete();
    }
    return thrown;
}

// With no source there is nothing to vouch for the thread's information, so a plain OLE exception
// carries the HRESULT and the recorded text stays on the thread.
TEST(ThrowComError, WithoutSourceAlwaysOleExceptionAndThreadInfoKept) {
    SetThreadErrorInfo(IID_IServed, L"kept");
    Thrown t = CatchThrowComError(0x80040203, nullptr);
    EXPECT_EQ(RUNTIME_CLASS(COleException), t.cls);
    EXPECT_EQ(SCODE(0x80040203), t.sc);
    TakenErrorInfo left = TakeThreadErrorInfo();
    EXPECT_TRUE(left.present);
    EXPECT_EQ(Narrow(L"kept"), Narrow(left.description));
}

TEST(ThrowComError, SourceCases) {
    // threadInfo installs information with the given description before the call.
    // expectSupportsCall says the source should be asked. expectDispatch says a dispatch exception
    // is expected rather than an OLE exception carrying the HRESULT.
    struct Row {
        bool threadInfo;
        const wchar_t* description;
        bool supportsErrorInfo;
        HRESULT supportsAnswer;
        bool expectSupportsCall;
        bool expectDispatch;
    };
    // Only the last row meets every condition for a dispatch exception: information present with a
    // non-empty description, ISupportErrorInfo available and answered with S_OK.
    const Row rows[] = {
        {false, nullptr, true, S_OK, false, false},          // nothing recorded on the thread
        {true, L"Bad type", false, S_OK, false, false},      // source without ISupportErrorInfo
        {true, L"Bad type", true, S_FALSE, true, false},     // source does not vouch for the identifier
        {true, L"Bad type", true, E_FAIL, true, false},
        {true, L"", true, S_OK, true, false},                // empty description
        {true, nullptr, true, S_OK, true, false},            // NULL description counts as empty
        {true, L"Bad type", true, S_OK, true, true},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        SCOPED_TRACE(::testing::Message() << "row " << i);
        const Row& r = rows[i];
        // Clears information left by the previous row, so a row with threadInfo false really
        // starts with none.
        SetErrorInfo(0, nullptr);
        if (r.threadInfo) SetThreadErrorInfo(IID_IServed, r.description);
        FakeSource source;
        source.supportsErrorInfo = r.supportsErrorInfo;
        source.supportsAnswer = r.supportsAnswer;
        if (r.expectSupportsCall) SET_EXPECT(InterfaceSupportsErrorInfo);

        // The cast picks the IUnknown the function expects from the single-inheritance fake.
        Thrown t = CatchThrowComError(0x80040203, static_cast<IUnknown*>(&source));

        if (r.expectSupportsCall) {
            CHECK_CALLED(InterfaceSupportsErrorInfo);
            EXPECT_TRUE(IsEqualGUID(IID_IServed, source.askedFor));
        } else {
            CHECK_NOT_CALLED(InterfaceSupportsErrorInfo);
        }
        if (r.expectDispatch) {
            EXPECT_EQ(RUNTIME_CLASS(COleDispatchException), t.cls);
            // 0x80040203 keeps only its low word, 0x0203, as the dispatch code.
            EXPECT_EQ(0x0203, t.code);  // only the low 16 bits
            EXPECT_EQ(Narrow(r.description), Narrow(t.description));
            EXPECT_EQ(0u, t.helpContext);
        } else {
            EXPECT_EQ(RUNTIME_CLASS(COleException), t.cls);
            EXPECT_EQ(SCODE(0x80040203), t.sc);
        }
        // Taking the information cleared it from the thread, whatever was thrown.
        EXPECT_FALSE(TakeThreadErrorInfo().present);
        // Any reference taken while asking for ISupportErrorInfo must have been released.
        EXPECT_EQ(1, source.refs);
    }
}

// A subclass with nothing added, to show that invalid-argument exceptions are matched by kind and
// not by exact class.
class CDerivedFromInvalidArg : public CInvalidArgException {};

// Each kind maps to an HRESULT. When the kind carries or implies a message, that message is
// installed as thread information under the IID passed in.
TEST(ExceptionToHResult, MapsKindsAndInstallsErrorInfo) {
    struct Row {
        CException* e;
        HRESULT expected;
        const wchar_t* description;  // null: no new error information
    };
    COleException ole(0x80040201);
    COleDispatchException dispatch(L"Type of wtScreen can't be resizable.", 0, 1001);
    CInvalidArgException invalid;
    CDerivedFromInvalidArg derived;
    CNotSupportedException notSupported;
    CMemoryException memory;
    CUserException user;
    // An empty description means the system's text for the OLE code is expected, so only
    // non-emptiness is checked. CUserException gives E_FAIL with no message.
    const Row rows[] = {
        {&ole, HRESULT(0x80040201), L""},
        {&dispatch, E_FAIL, L"Type of wtScreen can't be resizable."},
        {&invalid, E_INVALIDARG, L"Invalid argument."},
        {&derived, E_INVALIDARG, L"Invalid argument."},
        {&notSupported, E_NOTIMPL, L"An unsupported operation was attempted."},
        {&memory, E_OUTOFMEMORY, L"Out of memory."},
        {&user, E_FAIL, nullptr},  // no message: the thread's information is left as it was
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        SCOPED_TRACE(::testing::Message() << "row " << i);
        SetThreadErrorInfo(IID_IServed, L"before");
        EXPECT_EQ(rows[i].expected, ExceptionToHResult(rows[i].e, IID_IDispatch));
        TakenErrorInfo left = TakeThreadErrorInfo();
        // Every row leaves something on the thread, either the new information or the "before"
        // text.
        ASSERT_TRUE(left.present);
        if (!rows[i].description) {
            EXPECT_EQ(Narrow(L"before"), Narrow(left.description));
            EXPECT_TRUE(IsEqualGUID(IID_IServed, left.iid));
        } else {
            EXPECT_TRUE(IsEqualGUID(IID_IDispatch, left.iid));
            if (*rows[i].description) EXPECT_EQ(Narrow(rows[i].description), Narrow(left.description));
            else EXPECT_FALSE(left.description.empty());  // the system's text for the code
        }
    }
}

TEST(ExceptionToHResult, NoExceptionAndLongMessages) {
    SetThreadErrorInfo(IID_IServed, L"untouched");
    // A null exception maps to E_FAIL and installs nothing.
    EXPECT_EQ(E_FAIL, ExceptionToHResult(nullptr, IID_IDispatch));
    EXPECT_EQ(Narrow(L"untouched"), Narrow(TakeThreadErrorInfo().description));

    // The text has 300 characters. With 'A' at index 254 and 'B' at 255, a result of 255
    // characters ending in 'A' shows the text is cut to exactly 255 characters, with 'B' the first
    // one dropped.
    std::wstring longText(300, L'q');
    longText[254] = L'A';
    longText[255] = L'B';
    COleDispatchException e(longText.c_str(), 0, 1001);
    EXPECT_EQ(E_FAIL, ExceptionToHResult(&e, IID_IServed));
    TakenErrorInfo left = TakeThreadErrorInfo();
    EXPECT_EQ(255u, left.description.size());
    EXPECT_EQ(L'A', left.description.back());
}

// Hooked in below in place of the oleaut32 allocators, so that every BSTR allocation made through
// them fails.
BSTR WINAPI FailingSysAllocString(const OLECHAR*) { return nullptr; }
BSTR WINAPI FailingSysAllocStringLen(const OLECHAR*, UINT) { return nullptr; }

TEST(StringHelpers, CopiesAndTheirFailures) {
    CString s(L"old");
    // A null BSTR converts to an empty string and succeeds, discarding the old text.
    EXPECT_EQ(S_OK, BstrToString(s, nullptr));
    EXPECT_TRUE(s.IsEmpty());

    // A NUL inside the text is kept, both ways, with what follows it.
    const wchar_t kWithNuls[] = {L'a', L'\0', L'b', L'\0', L'\0', L'c'};
    // Six characters, three of them NULs; the length comes from the array and not from a
    // terminator.
    const int kWithNulsLength = static_cast<int>(std::size(kWithNuls));
    CComBSTR withNul(kWithNulsLength, kWithNuls);
    EXPECT_EQ(S_OK, BstrToString(s, withNul));
    ASSERT_EQ(kWithNulsLength, s.GetLength());
    EXPECT_EQ(0, memcmp(kWithNuls, s.GetString(), sizeof(kWithNuls)));
    BSTR back = nullptr;
    EXPECT_EQ(S_OK, StringToBstr(s, &back));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(static_cast<UINT>(kWithNulsLength), ::SysStringLen(back));
    EXPECT_EQ(0, memcmp(kWithNuls, back, sizeof(kWithNuls)));
    EXPECT_EQ(L'\0', back[kWithNulsLength]) << "terminated after the whole text";
    ::SysFreeString(back);
    // A non-null BSTR wins over the fallback, and its full length is kept.
    EXPECT_EQ(S_OK, BstrOrTextToString(s, withNul, L"fallback"));
    EXPECT_EQ(kWithNulsLength, s.GetLength());

    // Only a null BSTR falls back to the given text.
    EXPECT_EQ(S_OK, BstrOrTextToString(s, nullptr, L"fallback"));
    EXPECT_EQ(Narrow(L"fallback"), Narrow(s));
    EXPECT_EQ(S_OK, TextToString(s, nullptr));
    EXPECT_TRUE(s.IsEmpty());

    // The out parameter is preset to a non-null garbage value to show the helper always writes it:
    // an allocated empty BSTR of length 0 on success, and null on failure.
    BSTR out = DEADBEEF_PTR(BSTR);
    EXPECT_EQ(S_OK, StringToBstr(CString(), &out));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(0u, SysStringLen(out));
    SysFreeString(out);

    CComBSTR holder(L"kept");
    CComVariant value(L"cleared");
    {
        // Both allocators are hooked for this scope only, so the failure cases hold whichever of
        // the two the helpers use.
        testing_support::ScopedImportHook hook("oleaut32.dll", "SysAllocString", reinterpret_cast<void*>(FailingSysAllocString));
        ASSERT_TRUE(hook.Installed());
        testing_support::ScopedImportHook hookLength("oleaut32.dll", "SysAllocStringLen",
                                                     reinterpret_cast<void*>(FailingSysAllocStringLen));
        ASSERT_TRUE(hookLength.Installed());
        out = DEADBEEF_PTR(BSTR);
        // On failure StringToBstr nulls its out parameter. SetBstrText keeps the holder's old
        // text, and SetVariantText leaves the variant VT_EMPTY; both are checked after the hooks
        // are gone.
        EXPECT_EQ(E_OUTOFMEMORY, StringToBstr(CString(L"x"), &out));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(E_OUTOFMEMORY, SetBstrText(holder, L"new"));
        EXPECT_EQ(E_OUTOFMEMORY, SetVariantText(value, L"new"));
    }
    EXPECT_STREQ(L"kept", holder);
    EXPECT_EQ(VT_EMPTY, value.vt);

    BSTR before = holder.m_str;
    EXPECT_EQ(S_OK, SetBstrText(holder, L"new"));
    // Success replaces the held BSTR with a new allocation rather than writing into the old one.
    EXPECT_NE(before, holder.m_str);
    EXPECT_STREQ(L"new", holder);
    EXPECT_EQ(S_OK, SetVariantText(value, L"text"));
    EXPECT_EQ(VT_BSTR, value.vt);
    EXPECT_STREQ(L"text", value.bstrVal);

    // With string allocations failing, both copies into the CString are expected to report
    // E_OUTOFMEMORY.
    AfxTestFailStringAllocations(true);
    EXPECT_EQ(E_OUTOFMEMORY, BstrToString(s, holder));
    EXPECT_EQ(E_OUTOFMEMORY, TextToString(s, L"x"));
    AfxTestFailStringAllocations(false);
}

// HResultFromWin32 puts a Win32 code in the low word under 0x80070000, so 1241 (0x4D9) gives
// 0x800704D9. A value that is already a failure HRESULT, such as E_FAIL, comes back unchanged, and
// a last error of 0 still yields E_FAIL, never success.
TEST(HResultHelpers, Win32CodesAndLastError) {
    EXPECT_EQ(HRESULT(0x800704D9), HResultFromWin32(1241));
    EXPECT_EQ(HRESULT(0x80070005), HResultFromWin32(ERROR_ACCESS_DENIED));
    EXPECT_EQ(E_FAIL, HResultFromWin32(E_FAIL));
    SetLastError(0);
    EXPECT_EQ(E_FAIL, HResultFromLastError());
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    // ERROR_INVALID_WINDOW_HANDLE is 1400, which is 0x578.
    EXPECT_EQ(HRESULT(0x80070578), HResultFromLastError());
}

}  // namespace
