// The system's COM boundary (bridges/ComBoundary.h): the result and the
// thread's error information for each kind of exception a body throws, and
// every class-library exception deleted, whichever form of the boundary
// caught it.
#include "TestSupport.h"
#include "ThreadErrorInfo.h"

#include "bridges/ComBoundary.h"

#include <functional>
#include <new>
#include <string>

using testing_support::Narrow;
using testing_support::SetThreadErrorInfo;
using testing_support::TakenErrorInfo;
using testing_support::TakeThreadErrorInfo;

namespace {

// {7A1C0002-0000-4000-8000-0000000000D1}: the interface of the boundary's calls.
const IID IID_IBoundaryCase = {0x7a1c0002, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xd1}};

// A class-library exception that counts its deletions.
class CCountedException : public CException {
public:
    // Reset to zero before each form in the deletion test, so a count of exactly one shows the
    // form deleted the caught exception once, neither leaking it nor deleting it twice.
    static int deleted;
    ~CCountedException() override { ++deleted; }
};
int CCountedException::deleted = 0;

// One kind of body outcome; the same rows drive both the ComBoundary test and the ComBoundaryAs
// test, which read the expectations differently.
struct Row {
    const char* name;
    std::function<HRESULT()> body;
    HRESULT expected;             // from ComBoundary(IID_IBoundaryCase, body, E_UNEXPECTED)
    const wchar_t* description;   // null: the thread's information left as it was
    // True for each row whose body throws; ComBoundaryAs is expected to turn every such row into
    // its one failure code, while a returned failure passes through unchanged.
    bool throws;
};

// An empty description, as opposed to null, means the system's text for the code is expected, so
// only its presence is checked. The last row throws an int, so it falls back to E_UNEXPECTED, the
// default ComBoundary is given, and leaves the thread's information alone.
const Row kRows[] = {
    {"returns a failure", [] { return E_ABORT; }, E_ABORT, nullptr, false},
    {"the class library's result", []() -> HRESULT { AfxThrowOleException(0x80040201); }, HRESULT(0x80040201), L"",
     true},
    {"the class library's memory", []() -> HRESULT { AfxThrowMemoryException(); }, E_OUTOFMEMORY, L"Out of memory.",
     true},
    {"a refusal with a text",
     []() -> HRESULT { AfxThrowOleDispatchException(kRefusalCode, L"Refused here.", 0); }, E_FAIL, L"Refused here.",
     true},
    {"the standard allocation failure", []() -> HRESULT { throw std::bad_alloc(); }, E_OUTOFMEMORY,
     L"Out of memory.", true},
    {"anything else", []() -> HRESULT { throw 7; }, E_UNEXPECTED, nullptr, true},
};

TEST(ComBoundary, ResultAndErrorInformationForEachKind) {
    for (size_t row = 0; row < sizeof(kRows) / sizeof(kRows[0]); ++row) {
        SCOPED_TRACE(::testing::Message() << "row " << row << ": " << kRows[row].name);
        // A known text is installed first so that a row with a null description can show the
        // boundary left the information as it was instead of clearing it.
        SetThreadErrorInfo(GUID_NULL, L"before");
        EXPECT_EQ(kRows[row].expected, ComBoundary(IID_IBoundaryCase, kRows[row].body, E_UNEXPECTED));
        // Taking the information also removes it from the thread, so the next row starts from what
        // it sets itself.
        const TakenErrorInfo left = TakeThreadErrorInfo();
        if (!kRows[row].description) {
            EXPECT_EQ("before", Narrow(left.description));
        } else {
            EXPECT_TRUE(IsEqualGUID(IID_IBoundaryCase, left.iid));
            if (*kRows[row].description) EXPECT_EQ(Narrow(kRows[row].description), Narrow(left.description));
            else EXPECT_FALSE(left.description.empty()) << "the system's text for the code";
        }
    }
}

TEST(ComBoundaryAs, OneFailureAndNoErrorInformation) {
    for (size_t row = 0; row < sizeof(kRows) / sizeof(kRows[0]); ++row) {
        SCOPED_TRACE(::testing::Message() << "row " << row << ": " << kRows[row].name);
        SetThreadErrorInfo(GUID_NULL, L"before");
        // A body that returns, such as E_ABORT, keeps its own result; any throw, whatever its
        // kind, becomes DISP_E_EXCEPTION.
        const HRESULT expected = kRows[row].throws ? DISP_E_EXCEPTION : kRows[row].expected;
        EXPECT_EQ(expected, ComBoundaryAs(DISP_E_EXCEPTION, kRows[row].body));
        // This form is expected to install no information at all, so "before" must survive every
        // row, including the ones that throw.
        EXPECT_EQ("before", Narrow(TakeThreadErrorInfo().description));
    }
}

TEST(ComBoundary, EveryFormDeletesTheClassLibrarysException) {
    // Both forms are wrapped to a single signature taking a void body, so each can be given the
    // same throwing lambda.
    const std::function<HRESULT(const std::function<void()>&)> forms[] = {
        [](const std::function<void()>& body) { return ComBoundary(IID_IBoundaryCase, body); },
        [](const std::function<void()>& body) { return ComBoundaryAs(E_OUTOFMEMORY, body); },
    };
    for (size_t form = 0; form < sizeof(forms) / sizeof(forms[0]); ++form) {
        CCountedException::deleted = 0;
        // The class library throws its exceptions by pointer to a heap object; the form that
        // catches it owns it and must delete it.
        EXPECT_TRUE(FAILED(forms[form]([] { throw new CCountedException(); }))) << "form " << form;
        EXPECT_EQ(1, CCountedException::deleted) << "form " << form;
        ::SetErrorInfo(0, nullptr);
    }
}

// A void body has no result of its own, so both forms answer S_OK; the count of two shows each
// body ran once.
TEST(ComBoundary, BodyReturningNothingAnswersSOk) {
    int runs = 0;
    EXPECT_EQ(S_OK, ComBoundary(IID_IBoundaryCase, [&] { ++runs; }));
    EXPECT_EQ(S_OK, ComBoundaryAs(E_FAIL, [&] { ++runs; }));
    EXPECT_EQ(2, runs);
}

}  // namespace
