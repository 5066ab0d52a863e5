// The COM template subset: interface-map entry kinds, reference counting,
// creation and the module lock count.
#include "TestSupport.h"

#include <atlcom.h>

// Private test interfaces.
struct IFirst : IUnknown { virtual int STDMETHODCALLTYPE First() = 0; };
struct ISecond : IUnknown { virtual int STDMETHODCALLTYPE Second() = 0; };
struct IPartnerOnly : IUnknown {};
struct IFunctionOnly : IUnknown {};
struct IInnerOnly : IUnknown {};
struct INowhere : IUnknown {};
__CRT_UUID_DECL(IFirst, 0x7a1c0001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa1)
__CRT_UUID_DECL(ISecond, 0x7a1c0001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa2)
__CRT_UUID_DECL(IPartnerOnly, 0x7a1c0001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa3)
__CRT_UUID_DECL(IFunctionOnly, 0x7a1c0001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa4)
__CRT_UUID_DECL(IInnerOnly, 0x7a1c0001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa5)
__CRT_UUID_DECL(INowhere, 0x7a1c0001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa6)

namespace {

// A counting object that answers IUnknown, IPartnerOnly and IInnerOnly, and a
// chosen failure for INowhere.
class Counting : public IPartnerOnly {
public:
    // Starts at 1, so a stack object counts as held by the variable that owns it; each test
    // expects it back at 1 once every ATL owner has let go.
    LONG refs = 1;
    // What QueryInterface returns for INowhere, so a test can give the inner object a refusal
    // other than E_NOINTERFACE and check what the blind entry passes on.
    HRESULT nowhereAnswer = E_NOINTERFACE;
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override {
        *ppv = nullptr;
        if (iid == IID_IUnknown || iid == __uuidof(IPartnerOnly) || iid == __uuidof(IInnerOnly)) {
            *ppv = static_cast<IPartnerOnly*>(this);
            AddRef();
            return S_OK;
        }
        if (iid == __uuidof(INowhere)) return nowhereAnswer;
        return E_NOINTERFACE;
    }
    // The returned value is the new count; the owner tests read refs directly to see each AddRef
    // and Release.
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    // Release never deletes, because every Counting lives on the stack; a count that stops above 1
    // shows a leaked reference.
    STDMETHOD_(ULONG, Release)() override { return --refs; }
};

// Set by the map test before each row; a failing value makes FunctionEntry return it, and the test
// sets it back to S_OK afterwards.
HRESULT g_functionAnswer = S_OK;
// Incremented on every call of FunctionEntry.
int g_functionCalls = 0;

class MappedImpl : public CComObjectRootEx<CComMultiThreadModel>, public IFirst, public ISecond {
public:
    // Entries are searched in order. IUnknown is answered from the first entry, ISecond (checked
    // in IUnknownIsTheFirstEntry). The map test shows that a null partner ends the search with
    // E_NOINTERFACE. The blind member entry comes last and forwards any IID not matched before it
    // to inner.
    BEGIN_COM_MAP(MappedImpl)
        COM_INTERFACE_ENTRY(ISecond)
        COM_INTERFACE_ENTRY(IFirst)
        COM_INTERFACE_ENTRY_PARTNER(__uuidof(IPartnerOnly), partner)
        COM_INTERFACE_ENTRY_FUNC(__uuidof(IFunctionOnly), 7, FunctionEntry)
        COM_INTERFACE_ENTRY_BLIND_MEMBER(inner)
    END_COM_MAP()

    static HRESULT WINAPI FunctionEntry(void* object, REFIID, void** ppv, DWORD_PTR data) {
        ++g_functionCalls;
        EXPECT_EQ(7u, data);
        if (FAILED(g_functionAnswer)) return g_functionAnswer;
        auto* self = static_cast<MappedImpl*>(object);
        *ppv = static_cast<IFirst*>(self);
        self->First();
        // Without this AddRef the caller's Release would drop the reference held by the test's
        // CComPtr.
        static_cast<IFirst*>(self)->AddRef();
        return S_OK;
    }

    // CComObject::CreateInstance calls this; a failure here makes creation fail with the same
    // HRESULT.
    HRESULT FinalConstruct() { return finalConstructResult; }
    int STDMETHODCALLTYPE First() override { return 1; }
    int STDMETHODCALLTYPE Second() override { return 2; }

    CComPtr<IUnknown> partner;
    CComPtr<IUnknown> inner;
    // Shared by every instance, so a test that changes it must restore S_OK before it ends.
    static HRESULT finalConstructResult;
};
HRESULT MappedImpl::finalConstructResult = S_OK;

// CComObject adds AddRef, Release and QueryInterface on top of MappedImpl; the final Release
// deletes the object, as CreationStartsAtZeroAndHoldsTheModuleLock checks.
typedef CComObject<MappedImpl> Mapped;

TEST(AtlObject, CreationStartsAtZeroAndHoldsTheModuleLock) {
    // Measured against the starting count, not zero, because other objects in the process may hold
    // the module lock.
    LONG start = testing_support::Module().GetLockCount();
    // Poisoned, so that a CreateInstance which leaves the out pointer unwritten shows up.
    Mapped* object = DEADBEEF_PTR(Mapped*);
    ASSERT_EQ(S_OK, Mapped::CreateInstance(&object));
    ASSERT_NE(nullptr, object);
    // A freshly created object has no references; the caller takes the first one, so the first
    // AddRef returns 1.
    EXPECT_EQ(0, object->m_dwRef);
    // The live object holds one module lock; after the final Release deletes it, the lock count
    // returns to start.
    EXPECT_EQ(start + 1, testing_support::Module().GetLockCount());
    EXPECT_EQ(1u, object->AddRef());
    EXPECT_EQ(2u, object->AddRef());
    EXPECT_EQ(1u, object->Release());
    EXPECT_EQ(0u, object->Release());  // deletes itself
    EXPECT_EQ(start, testing_support::Module().GetLockCount());
}

TEST(AtlObject, CreationFailures) {
    // A null out pointer is refused before any object is made.
    EXPECT_EQ(E_POINTER, Mapped::CreateInstance(nullptr));

    LONG start = testing_support::Module().GetLockCount();
    MappedImpl::finalConstructResult = E_ACCESSDENIED;
    Mapped* object = DEADBEEF_PTR(Mapped*);
    // The failing FinalConstruct must destroy the half-built object, null the out pointer and
    // release its module lock, as the next three lines check.
    EXPECT_EQ(E_ACCESSDENIED, Mapped::CreateInstance(&object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(start, testing_support::Module().GetLockCount());
    // Restored so that later tests create objects normally.
    MappedImpl::finalConstructResult = S_OK;
}

// One row of the interface-map test: the IID asked for, which members are set, what the function
// entry and the inner object answer, the HRESULT expected and who must have answered.
struct MapCase {
    const IID* iid;
    bool withPartner;
    bool withInner;
    HRESULT functionAnswer;
    HRESULT nowhereAnswer;
    HRESULT expected;
    const char* answeredBy;  // "object", "partner", "inner", "none"
};

TEST(AtlObject, InterfaceMapEntryKinds) {
    const MapCase cases[] = {
        {&__uuidof(IFirst), true, true, S_OK, E_NOINTERFACE, S_OK, "object"},
        {&__uuidof(ISecond), true, true, S_OK, E_NOINTERFACE, S_OK, "object"},
        {&__uuidof(IPartnerOnly), true, true, S_OK, E_NOINTERFACE, S_OK, "partner"},
        // A null partner ends the search: the inner object is not asked.
        {&__uuidof(IPartnerOnly), false, true, S_OK, E_NOINTERFACE, E_NOINTERFACE, "none"},
        {&__uuidof(IFunctionOnly), true, true, S_OK, E_NOINTERFACE, S_OK, "object"},
        // A function's failure ends the search with that failure.
        {&__uuidof(IFunctionOnly), true, true, E_ACCESSDENIED, E_NOINTERFACE, E_ACCESSDENIED, "none"},
        {&__uuidof(IInnerOnly), true, true, S_OK, E_NOINTERFACE, S_OK, "inner"},
        {&__uuidof(IInnerOnly), true, false, S_OK, E_NOINTERFACE, E_NOINTERFACE, "none"},
        // Whatever the inner object's refusal, the blind entry answers E_NOINTERFACE.
        {&__uuidof(INowhere), true, true, S_OK, E_ACCESSDENIED, E_NOINTERFACE, "none"},
        {&__uuidof(INowhere), false, false, S_OK, E_NOINTERFACE, E_NOINTERFACE, "none"},
    };
    // Numbered for SCOPED_TRACE, so a failure names its row.
    int row = 0;
    for (const MapCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << row++);
        // Fresh objects each row, so both counts start at 1 and the end-of-row check sees only
        // this row's references.
        Counting partner, inner;
        inner.nowhereAnswer = c.nowhereAnswer;
        g_functionAnswer = c.functionAnswer;
        Mapped* object;
        ASSERT_EQ(S_OK, Mapped::CreateInstance(&object));
        // Takes the object's first reference (0 to 1). Releasing it at the end of the row deletes
        // the object, and with it the CComPtr members that hold partner and inner.
        CComPtr<IFirst> hold(object);
        if (c.withPartner) object->partner = static_cast<IUnknown*>(&partner);
        if (c.withInner) object->inner = static_cast<IUnknown*>(&inner);
        // Taken after the members are set (2 when set, 1 otherwise), so the checks below see
        // exactly the one reference a successful forward adds.
        LONG partnerRefs = partner.refs, innerRefs = inner.refs;

        // Poisoned, so a refusal that leaves the pointer unwritten fails the nullptr check.
        void* answer = DEADBEEF_PTR(void*);
        EXPECT_EQ(c.expected, object->QueryInterface(*c.iid, &answer));
        std::string by = c.answeredBy;
        if (by == "none") {
            EXPECT_EQ(nullptr, answer);
        } else if (by == "partner") {
            EXPECT_EQ(static_cast<IPartnerOnly*>(&partner), answer);
            EXPECT_EQ(partnerRefs + 1, partner.refs);
        } else if (by == "inner") {
            EXPECT_EQ(static_cast<IPartnerOnly*>(&inner), answer);
            EXPECT_EQ(innerRefs + 1, inner.refs);
        } else {
            // Answers from the object itself are different subobjects (IFirst, ISecond), so they
            // are matched by comparing IUnknown identity, not raw pointers.
            CComPtr<IUnknown> identity;
            object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
            CComPtr<IUnknown> other;
            static_cast<IUnknown*>(answer)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&other));
            EXPECT_EQ(identity.p, other.p);
        }
        // Only successful answers hold a reference; refusals leave answer null and must not be
        // released.
        if (answer && by != "none") static_cast<IUnknown*>(answer)->Release();
        // Deletes the object; partner and inner must then be back at 1, or a forwarding step
        // leaked a reference.
        hold.Release();
        EXPECT_EQ(1, partner.refs);
        EXPECT_EQ(1, inner.refs);
    }
    // Restored so the global does not leak a failure into other tests.
    g_functionAnswer = S_OK;
}

TEST(AtlObject, IUnknownIsTheFirstEntry) {
    Mapped* object;
    ASSERT_EQ(S_OK, Mapped::CreateInstance(&object));
    CComPtr<IFirst> hold(object);
    IUnknown* unk = nullptr;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk)));
    EXPECT_EQ(static_cast<IUnknown*>(static_cast<ISecond*>(object)), unk);
    EXPECT_EQ(object->GetUnknown(), unk);
    // One reference from hold and one from the IUnknown just handed out.
    EXPECT_EQ(2, object->m_dwRef);
    unk->Release();
    // A null out pointer is refused with E_POINTER instead of being written.
    EXPECT_EQ(E_POINTER, object->QueryInterface(IID_IUnknown, nullptr));
}

TEST(AtlOwners, ComPtrCopyTakeOverAndOutParameter) {
    Counting c;
    {
        CComPtr<IPartnerOnly> a(&c);  // copies: AddRef
        EXPECT_EQ(2, c.refs);
        // A copy shares the pointer and adds its own reference.
        CComPtr<IPartnerOnly> b(a);
        EXPECT_EQ(3, c.refs);
        CComPtr<IPartnerOnly> moved(std::move(b));  // takes over
        EXPECT_EQ(3, c.refs);
        // The moved-from owner is emptied, which is why the count did not rise.
        EXPECT_EQ(nullptr, b.p);
        IPartnerOnly** out = &moved;  // releases what it held
        EXPECT_EQ(2, c.refs);
        EXPECT_EQ(nullptr, *out);
        // Detach gives up ownership without Release and Attach takes it back without AddRef, so
        // the count stays at 2 through both.
        IPartnerOnly* raw = a.Detach();
        EXPECT_EQ(2, c.refs);
        a.Attach(raw);
        EXPECT_EQ(2, c.refs);
        // Counting answers IInnerOnly, so the query succeeds and adds a reference (2 to 3).
        CComQIPtr<IInnerOnly> qi(static_cast<IUnknown*>(a.p));
        EXPECT_NE(nullptr, qi.p);
        EXPECT_EQ(3, c.refs);
        // INowhere is refused (nowhereAnswer defaults to E_NOINTERFACE), so the pointer stays null
        // and the count is unchanged.
        CComQIPtr<INowhere> none(static_cast<IUnknown*>(a.p));
        EXPECT_EQ(nullptr, none.p);
    }
    // Leaving the scope releases a and qi; moved and b are already empty.
    EXPECT_EQ(1, c.refs);
}

// Attach and the querying assignment take over a new reference even when it
// is the pointer already held: the count stays that of one owner.
TEST(AtlOwners, ComPtrTakeOverOfTheHeldPointer) {
    Counting c;
    {
        CComPtr<IPartnerOnly> a(&c);
        ASSERT_EQ(2, c.refs);
        c.AddRef();  // a second reference, handed over to the owner
        // Attach releases the held reference and keeps the new one: 3 before, 2 after.
        a.Attach(&c);
        EXPECT_EQ(2, c.refs);

        CComQIPtr<IPartnerOnly> q(static_cast<IUnknown*>(&c));
        ASSERT_EQ(3, c.refs);
        // The new query adds a reference and the old one is released, so the count stays at 3.
        q = static_cast<IUnknown*>(&c);  // queries again: the same pointer
        EXPECT_EQ(3, c.refs);
    }
    // Releasing a and q leaves only the stack owner's count of 1.
    EXPECT_EQ(1, c.refs);
}

TEST(AtlOwners, BstrAndVariant) {
    CComBSTR empty;
    EXPECT_EQ(nullptr, empty.m_str);
    CComBSTR text(L"abc");
    EXPECT_EQ(3u, text.Length());
    CComBSTR copy(text);
    // A copy gets its own allocation with the same text.
    EXPECT_NE(text.m_str, copy.m_str);
    EXPECT_STREQ(L"abc", copy);
    EXPECT_EQ(S_OK, copy.Append(L"de"));
    EXPECT_STREQ(L"abcde", copy);
    // Taking the address frees the held string and leaves m_str null, ready to receive an out
    // parameter.
    BSTR* out = &copy;
    EXPECT_EQ(nullptr, *out);

    CComVariant v(L"x");
    EXPECT_EQ(VT_BSTR, v.vt);
    VARIANT dest;
    VariantInit(&dest);
    // Detach moves the string into dest and leaves v empty; Attach below moves it back and leaves
    // dest empty.
    EXPECT_EQ(S_OK, v.Detach(&dest));
    EXPECT_EQ(VT_EMPTY, v.vt);
    EXPECT_EQ(VT_BSTR, dest.vt);
    EXPECT_EQ(S_OK, v.Attach(&dest));
    EXPECT_EQ(VT_EMPTY, dest.vt);
    EXPECT_STREQ(L"x", v.bstrVal);
    CComVariant n(42);
    // The integer 42 is converted in place into the string "42".
    EXPECT_EQ(S_OK, n.ChangeType(VT_BSTR));
    EXPECT_STREQ(L"42", n.bstrVal);
}

// Lengths that cannot be allocated are refused before anything is copied.
TEST(AtlOwners, BstrRefusesImpossibleLengths) {
    CComBSTR text(L"abc");
    const BSTR before = text.m_str;
    // A negative length is refused with E_INVALIDARG, and the string is neither reallocated nor
    // changed.
    EXPECT_EQ(E_INVALIDARG, text.Append(L"de", -1));
    EXPECT_EQ(before, text.m_str);
    EXPECT_STREQ(L"abc", text);
    // A length too large to allocate is refused with E_OUTOFMEMORY before anything is copied, so
    // the pointer and length stay as before.
    EXPECT_EQ(E_OUTOFMEMORY, text.Append(L"de", 0x7FFFFFFF));
    EXPECT_EQ(before, text.m_str);
    EXPECT_EQ(3u, text.Length());

    // A negative length leaves the string null instead of allocating.
    CComBSTR negative(-1, L"abc");
    EXPECT_EQ(nullptr, negative.m_str);
}

// The thread that holds the lock takes it again without waiting, and the lock
// stays held for every other thread until both of its holds have ended. The
// holds are taken on a thread of their own, so that a lock that is not
// re-entrant shows as a timeout instead of blocking the test.
struct ReentrantHolds {
    CComAutoCriticalSection lock;
    // Manual-reset events, created unsignalled, so a signal stays visible to a wait that starts
    // after it.
    HANDLE heldTwice = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE endInner = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE innerEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE endOuter = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ~ReentrantHolds() {
        for (HANDLE event : {heldTwice, endInner, innerEnded, endOuter}) ::CloseHandle(event);
    }
    // Takes the outer hold and then the inner hold, signals heldTwice, then releases one hold at a
    // time as the test sets endInner and endOuter. The 10-second waits outlast the test's 5-second
    // waits, so the thread still ends if the test stops signalling.
    static DWORD WINAPI Thread(void* self) {
        auto* holds = static_cast<ReentrantHolds*>(self);
        CComCritSecLock<CComAutoCriticalSection> outer(holds->lock);
        {
            CComCritSecLock<CComAutoCriticalSection> inner(holds->lock);
            ::SetEvent(holds->heldTwice);
            ::WaitForSingleObject(holds->endInner, 10000);
        }
        ::SetEvent(holds->innerEnded);
        ::WaitForSingleObject(holds->endOuter, 10000);
        return 0;
    }
    // Runs on the test's thread: if TryEnterCriticalSection succeeds the lock was free, and it is
    // left at once so the probe keeps no hold.
    bool TakenElsewhere() {
        if (!::TryEnterCriticalSection(&lock.m_sec)) return true;
        ::LeaveCriticalSection(&lock.m_sec);
        return false;
    }
};

TEST(AtlLocks, CriticalSectionIsReentrant) {
    ReentrantHolds holds;
    HANDLE thread = ::CreateThread(nullptr, 0, ReentrantHolds::Thread, &holds, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // A lock that is not re-entrant blocks the thread on its inner hold, so heldTwice never comes
    // and this wait times out.
    const DWORD heldTwice = ::WaitForSingleObject(holds.heldTwice, 5000);
    EXPECT_EQ(WAIT_OBJECT_0, heldTwice) << "the second hold on the same thread waited";
    // The later steps are run only when the thread reached both holds, since otherwise it is stuck
    // and cannot answer.
    if (heldTwice == WAIT_OBJECT_0) {
        EXPECT_TRUE(holds.TakenElsewhere()) << "held twice";
        ::SetEvent(holds.endInner);
        EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(holds.innerEnded, 5000));
        EXPECT_TRUE(holds.TakenElsewhere()) << "still held by the outer hold";
        ::SetEvent(holds.endOuter);
    }
    const DWORD ended = ::WaitForSingleObject(thread, 5000);
    // A thread still blocked is ended by force, so the test neither hangs nor destroys holds while
    // the thread still uses them.
    if (ended != WAIT_OBJECT_0) ::TerminateThread(thread, 1);
    ::CloseHandle(thread);
    ASSERT_EQ(WAIT_OBJECT_0, ended);
    // Both CComCritSecLock destructors ran when the thread returned, so the probe must now find
    // the lock free.
    EXPECT_FALSE(holds.TakenElsewhere()) << "free once both holds ended";
}

}  // namespace
