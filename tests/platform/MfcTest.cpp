// The class-library core: runtime classes, exception kinds and messages,
// message boxes and the owned string.
#include "TestSupport.h"

#include <afx.h>

using testing_support::Narrow;

namespace {

// Derives from COleException and hands the status code straight to the base constructor; it adds
// no state of its own.
class CDerivedOleException : public COleException {
public:
    explicit CDerivedOleException(SCODE sc) : COleException(sc) {}
};

// Each row pairs an exception object with a runtime class and the answer IsKindOf must give:
// memory walks up its chain to CObject, and the false rows check that siblings are refused.
TEST(MfcExceptions, KindOfFollowsDerivation) {
    struct Row { CException* e; const CRuntimeClass* cls; bool expected; };
    CMemoryException memory;
    COleException ole(E_FAIL);
    COleDispatchException dispatch(L"x", 0, 1001);
    CUserException user;
    const Row rows[] = {
        {&memory, RUNTIME_CLASS(CMemoryException), true},
        {&memory, RUNTIME_CLASS(CSimpleException), true},
        {&memory, RUNTIME_CLASS(CException), true},
        {&memory, RUNTIME_CLASS(CObject), true},
        {&memory, RUNTIME_CLASS(CInvalidArgException), false},
        {&ole, RUNTIME_CLASS(COleException), true},
        {&dispatch, RUNTIME_CLASS(COleException), false},  // a dispatch exception is no OLE exception
        {&dispatch, RUNTIME_CLASS(COleDispatchException), true},
        {&user, RUNTIME_CLASS(CSimpleException), true},
        {&user, RUNTIME_CLASS(CMemoryException), false},
    };
    // The double negation turns IsKindOf's BOOL into a bool, so it compares equal to the row's
    // expected flag.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
        EXPECT_EQ(rows[i].expected, !!rows[i].e->IsKindOf(rows[i].cls)) << "row " << i;
}

TEST(MfcExceptions, MessagesAndReportError) {
    wchar_t text[64];
    // The help context starts at a marker value, so the later check for 5 shows that
    // GetErrorMessage wrote it.
    UINT help = 0xdeadbeef;
    COleDispatchException dispatch(L"Type of wtScreen can't be resizable.", 5, 1001);
    EXPECT_TRUE(dispatch.GetErrorMessage(text, 64, &help));
    EXPECT_STREQ(L"Type of wtScreen can't be resizable.", text);
    EXPECT_EQ(5u, help);

    // An empty description counts as no message, so GetErrorMessage answers FALSE.
    COleDispatchException empty(L"", 0, 1);
    EXPECT_FALSE(empty.GetErrorMessage(text, 64));

    // A CUserException carries no text, and the call answers FALSE.
    CUserException user;
    EXPECT_FALSE(user.GetErrorMessage(text, 64));

    // The text for an OLE exception comes from its status code; only a nonempty first character is
    // required, not particular wording.
    COleException ole(E_OUTOFMEMORY);
    EXPECT_TRUE(ole.GetErrorMessage(text, 64));
    EXPECT_NE(0, text[0]);

    // The message is cut to the buffer with its terminator.
    wchar_t small[5];
    // A 5-character buffer holds four characters and the terminator, so the description is cut to
    // "Type" and the call still answers TRUE.
    EXPECT_TRUE(dispatch.GetErrorMessage(small, 5));
    EXPECT_STREQ(L"Type", small);

    // ReportError must show the whole description, not the cut one, with the box type it was
    // given; the test support records exactly one box.
    dispatch.ReportError(MB_OK | MB_ICONEXCLAMATION);
    ASSERT_EQ(1u, testing_support::MessageBoxes().size());
    EXPECT_EQ(L"Type of wtScreen can't be resizable.", testing_support::MessageBoxes()[0].text);
    EXPECT_EQ(UINT(MB_OK | MB_ICONEXCLAMATION), testing_support::MessageBoxes()[0].type);
}

// Each throw helper must throw a heap CException pointer of exactly its class, since
// GetRuntimeClass is compared for equality rather than with IsKindOf. The catcher frees it with
// Delete.
TEST(MfcExceptions, ThrownAsPointersAndDeleted) {
    struct Row { void (*thrower)(); const CRuntimeClass* cls; };
    const Row rows[] = {
        {[] { AfxThrowMemoryException(); }, RUNTIME_CLASS(CMemoryException)},
        {[] { AfxThrowInvalidArgException(); }, RUNTIME_CLASS(CInvalidArgException)},
        {[] { AfxThrowNotSupportedException(); }, RUNTIME_CLASS(CNotSupportedException)},
        {[] { AfxThrowUserException(); }, RUNTIME_CLASS(CUserException)},
        {[] { AfxThrowOleException(0x80040203); }, RUNTIME_CLASS(COleException)},
        {[] { AfxThrowOleDispatchException(1001, L"refused"); }, RUNTIME_CLASS(COleDispatchException)},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        bool caught = false;
        try {
            rows[i].thrower();
        } catch (CException* e) {
            caught = true;
            EXPECT_EQ(rows[i].cls, e->GetRuntimeClass()) << "row " << i;
            e->Delete();
        }
        // A throw of any other type would leave the test uncaught instead of reaching this check.
        EXPECT_TRUE(caught) << "row " << i;
    }
}

TEST(MfcString, FormatFollowsWideRules) {
    struct Row { CString actual; const wchar_t* expected; };
    CString a, b, c, d, e;
    a.Format(L"%s (%d, %d)", L"error", 3, 14);
    // A precision of 1 asks for at least one digit, so 10 stays "10" and 0 stays "0"; %c takes the
    // wide character.
    b.Format(L"Orvi %01.1d.%01.1d.%01.1d.%01.1d; tuloPV %d.%d.%d.%c", 1, 1, 10, 0, 5, 2, 1234, L'p');
    c.Format(L"Navigate error: 0x%p", reinterpret_cast<void*>(0x800C0005));
    d.Format(L"%S|%s", "narrow", L"wide");
    static const std::wstring longText(600, L'x');
    e.Format(L"%s", longText.c_str());
    // On a 64-bit build %p pads 0x800C0005 to 16 hex digits, and on a 32-bit build to 8.
    const Row rows[] = {
        {a, L"error (3, 14)"},
        {b, L"Orvi 1.1.10.0; tuloPV 5.2.1234.p"},
        {c, sizeof(void*) == 8 ? L"Navigate error: 0x00000000800C0005" : L"Navigate error: 0x800C0005"},
        {d, L"narrow|wide"},
        {e, longText.c_str()},
    };
    // Both sides are narrowed so that a failure prints readable text.
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i)
        EXPECT_EQ(Narrow(rows[i].expected), Narrow(rows[i].actual)) << "row " << i;
}

TEST(MfcString, EditingOperations) {
    CString s(L"  <!-- Hello World -->\t");
    s.Trim();
    EXPECT_EQ(Narrow(L"<!-- Hello World -->"), Narrow(s));
    // After Trim, "<" is at index 0 and "Hello" starts at 5. Find is case-sensitive, so "hello"
    // gives -1.
    EXPECT_EQ(5, s.Find(L"Hello"));
    EXPECT_EQ(-1, s.Find(L"hello"));
    // The last "d" closes "World" at index 15.
    EXPECT_EQ(15, s.ReverseFind(L'd'));
    // A start index past the end finds nothing rather than failing, and Mid(50) below gives an
    // empty string.
    EXPECT_EQ(-1, s.Find(L'x', 100));
    EXPECT_EQ(Narrow(L"Hello"), Narrow(s.Mid(5, 5)));
    EXPECT_EQ(Narrow(L"-->"), Narrow(s.Right(3)));
    EXPECT_EQ(Narrow(L""), Narrow(s.Mid(50)));
    EXPECT_EQ(Narrow(L"<!--"), Narrow(s.Left(4)));

    CString r(L"a&lt;b&lt;c");
    EXPECT_EQ(2, r.Replace(L"&lt;", L"<"));
    EXPECT_EQ(Narrow(L"a<b<c"), Narrow(r));
    r.Insert(1, L"--");
    EXPECT_EQ(Narrow(L"a--<b<c"), Narrow(r));
    r.Delete(1, 2);
    EXPECT_EQ(Narrow(L"a<b<c"), Narrow(r));
    // An insert position past the end appends, so "!" lands after "c".
    r.Insert(100, L'!');
    EXPECT_EQ(Narrow(L"a<b<c!"), Narrow(r));

    CString t(L"/*settings*/");
    // TrimLeft and TrimRight take a set of characters, not a substring: every leading "/" or "*"
    // goes, and likewise at the end.
    t.TrimLeft(L"/*");
    t.TrimRight(L"*/");
    EXPECT_EQ(Narrow(L"settings"), Narrow(t));

    EXPECT_EQ(0, CString(L"PocketPC").CompareNoCase(L"pocketpc"));
    EXPECT_NE(0, CString(L"PocketPC").Compare(L"pocketpc"));
    EXPECT_TRUE(CString(L"a", 1) == L"a");
    // The counted constructor keeps the embedded NUL, so the length is 3, not 1.
    CString withNul(L"a\0b", 3);
    EXPECT_EQ(3, withNul.GetLength());
}

// Boundaries catch CException* only: an index outside the string must be
// one of the class library's exceptions too.
TEST(MfcString, IndexOutsideTheStringThrowsInvalidArgException) {
    CString s(L"ab");
    EXPECT_EQ(L'b', s[1]);
    s.SetAt(0, L'x');
    EXPECT_EQ(L'x', s.GetAt(0));
    struct Row { int index; bool set; };
    // For a length of 2, the indexes -1 and 2 are just outside and 100 is far outside; the last
    // two rows repeat the edges for SetAt.
    const Row rows[] = {{-1, false}, {2, false}, {100, false}, {-1, true}, {2, true}};
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        bool caught = false;
        try {
            if (rows[i].set) s.SetAt(rows[i].index, L'y');
            else (void)s.GetAt(rows[i].index);
        } catch (CException* e) {
            // Only a CInvalidArgException counts. The catch-all below swallows other types, so the
            // row is reported rather than the test ending.
            caught = e->IsKindOf(RUNTIME_CLASS(CInvalidArgException));
            e->Delete();
        } catch (...) {
        }
        EXPECT_TRUE(caught) << "row " << i;
    }
    // The refused SetAt calls left the string as it was after SetAt(0).
    EXPECT_EQ(Narrow(L"xb"), Narrow(s));
}

TEST(MfcString, AllocationFailureThrowsMemoryException) {
    CString s(L"abc");
    // While this switch is on, string allocations fail, so the append below must throw.
    AfxTestFailStringAllocations(true);
    bool caught = false;
    try {
        s += L"def";
    } catch (CException* e) {
        caught = e->IsKindOf(RUNTIME_CLASS(CMemoryException));
        e->Delete();
    }
    // The switch is turned off before the checks, so it cannot stay on for later tests.
    AfxTestFailStringAllocations(false);
    EXPECT_TRUE(caught);
    // The failed append leaves the original contents intact.
    EXPECT_EQ(Narrow(L"abc"), Narrow(s));
}

}  // namespace
