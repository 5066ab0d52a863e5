// The boundaries of base/Boundary.h: what each answers for a body that
// returns, returns nothing or throws, and which hook of the exceptions class
// it calls, with what, while the exception is in flight.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "base/Boundary.h"

namespace {

// {7A1C0002-0000-4000-8000-0000000000C1}: the interface of the boundaries'
// calls.
const IID IID_IBoundaryCase = {0x7a1c0002, 0x0000, 0x4000, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xc1}};

// An exceptions class that records each hook's calls. Its own exception (a
// thrown int) becomes that number as a result, to show that the hook sees
// the exception in flight; any other goes to StandardExceptions.
struct RecordingExceptions {
    // The counters and last-seen values are static because the boundaries call the hooks with no
    // object; Clear resets them before each row.
    static int comResults;
    static int discards;
    static int windowFailures;
    static IID lastIid;
    static HRESULT lastOtherwise;
    static HWND lastWindow;
    static UINT lastMessage;

    static void Clear() {
        comResults = discards = windowFailures = 0;
        lastIid = GUID_NULL;
        lastOtherwise = S_OK;
        lastWindow = nullptr;
        lastMessage = 0;
    }
    static HRESULT ComResult(REFIID iid, HRESULT otherwise) noexcept {
        ++comResults;
        lastIid = iid;
        lastOtherwise = otherwise;
        try {
            // Rethrows the exception currently being handled, so this works only while the
            // boundary is inside its catch; the result shows the hook ran with the exception still
            // in flight.
            throw;
        } catch (int code) {
            return static_cast<HRESULT>(code);
        } catch (...) {
            // Any exception other than a thrown int gets exactly the standard answer, so the two
            // classes differ only for the int case.
            return StandardExceptions::ComResult(iid, otherwise);
        }
    }
    static void Discard() noexcept { ++discards; }
    static void OnWindowProcedureFailure(HWND window, UINT message) noexcept {
        ++windowFailures;
        lastWindow = window;
        lastMessage = message;
    }
};
int RecordingExceptions::comResults = 0;
int RecordingExceptions::discards = 0;
int RecordingExceptions::windowFailures = 0;
IID RecordingExceptions::lastIid = GUID_NULL;
HRESULT RecordingExceptions::lastOtherwise = S_OK;
HWND RecordingExceptions::lastWindow = nullptr;
UINT RecordingExceptions::lastMessage = 0;

// The bodies of the cases: what each does, and whether it throws.
struct Body {
    const char* name;
    std::function<HRESULT()> run;
    bool throws;
};

const Body kBodies[] = {
    {"returns S_OK", [] { return S_OK; }, false},
    {"returns S_FALSE", [] { return S_FALSE; }, false},
    {"returns a failure", [] { return E_ABORT; }, false},
    {"throws bad_alloc", []() -> HRESULT { throw std::bad_alloc(); }, true},
    {"throws runtime_error", []() -> HRESULT { throw std::runtime_error("no"); }, true},
    {"throws the layer's own", []() -> HRESULT { throw static_cast<int>(0x80040777); }, true},
};

TEST(ComBoundaryOf, StandardExceptionsAnswerEachBody) {
    // bad_alloc maps to E_OUTOFMEMORY, and every other throw, the int included, to the `otherwise`
    // passed in (E_UNEXPECTED); returned codes pass through unchanged.
    const HRESULT expected[] = {S_OK, S_FALSE, E_ABORT, E_OUTOFMEMORY, E_UNEXPECTED, E_UNEXPECTED};
    // Keeps the expected table in step with the bodies if a body is added.
    static_assert(sizeof(expected) / sizeof(expected[0]) == sizeof(kBodies) / sizeof(kBodies[0]), "one per body");
    for (size_t row = 0; row < sizeof(kBodies) / sizeof(kBodies[0]); ++row) {
        const HRESULT hr = ComBoundaryOf<StandardExceptions>(IID_IBoundaryCase, kBodies[row].run, E_UNEXPECTED);
        EXPECT_EQ(expected[row], hr) << "row " << row << ": " << kBodies[row].name;
    }
}

TEST(ComBoundaryOf, HookCalledOnlyForAThrowWithTheExceptionInFlight) {
    // With no `otherwise` argument, runtime_error gets the default E_FAIL, while the recording
    // hook turns the thrown int into its own value.
    const HRESULT expected[] = {S_OK, S_FALSE, E_ABORT, E_OUTOFMEMORY, E_FAIL, static_cast<HRESULT>(0x80040777)};
    for (size_t row = 0; row < sizeof(kBodies) / sizeof(kBodies[0]); ++row) {
        RecordingExceptions::Clear();
        const HRESULT hr = ComBoundaryOf<RecordingExceptions>(IID_IBoundaryCase, kBodies[row].run);
        EXPECT_EQ(expected[row], hr) << "row " << row << ": " << kBodies[row].name;
        // The hook runs once per throw and never for a body that returns, even one returning a
        // failure.
        EXPECT_EQ(kBodies[row].throws ? 1 : 0, RecordingExceptions::comResults) << "row " << row;
        EXPECT_EQ(0, RecordingExceptions::discards) << "row " << row;
        if (kBodies[row].throws) {
            EXPECT_TRUE(IsEqualIID(IID_IBoundaryCase, RecordingExceptions::lastIid)) << "row " << row;
            EXPECT_EQ(E_FAIL, RecordingExceptions::lastOtherwise) << "row " << row << ": the default otherwise";
        }
    }
}

TEST(ComBoundaryOf, BodyReturningNothingAnswersSOk) {
    bool ran = false;
    // A body returning void answers S_OK, and a throw from it is still translated.
    EXPECT_EQ(S_OK, ComBoundaryOf<StandardExceptions>(IID_IBoundaryCase, [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(E_OUTOFMEMORY, ComBoundaryOf<StandardExceptions>(IID_IBoundaryCase, [] { throw std::bad_alloc(); }));
}

TEST(ComBoundaryAsOf, OneFailureForEveryThrowAndTheLayerDiscardsIt) {
    // Every throw becomes the one given failure code, whatever was thrown; returned codes pass
    // through.
    const HRESULT expected[] = {S_OK, S_FALSE, E_ABORT, DISP_E_EXCEPTION, DISP_E_EXCEPTION, DISP_E_EXCEPTION};
    for (size_t row = 0; row < sizeof(kBodies) / sizeof(kBodies[0]); ++row) {
        RecordingExceptions::Clear();
        const HRESULT hr = ComBoundaryAsOf<RecordingExceptions>(DISP_E_EXCEPTION, kBodies[row].run);
        EXPECT_EQ(expected[row], hr) << "row " << row << ": " << kBodies[row].name;
        // Each throw is passed to Discard exactly once, and ComResult is never asked for a result.
        EXPECT_EQ(kBodies[row].throws ? 1 : 0, RecordingExceptions::discards) << "row " << row;
        EXPECT_EQ(0, RecordingExceptions::comResults) << "row " << row << ": no result is asked for";
        EXPECT_EQ(expected[row], ComBoundaryAsOf<StandardExceptions>(DISP_E_EXCEPTION, kBodies[row].run))
            << "row " << row << ": the standard exceptions";
    }
}

TEST(WindowProcedureBoundaryOf, FailedMessagesAnswerTheirFailureResult) {
    // A made-up window value, used only as a value to compare against what the hook recorded.
    const HWND window = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234));
    struct Row {
        UINT message;
        std::function<LRESULT()> body;
        LRESULT expected;
        int failures;
    } rows[] = {
        {WM_CREATE, [] { return LRESULT(0); }, 0, 0},
        {WM_CREATE, []() -> LRESULT { throw std::bad_alloc(); }, -1, 1},
        {WM_CREATE, []() -> LRESULT { throw 7; }, -1, 1},
        {WM_PAINT, []() -> LRESULT { throw std::runtime_error("no"); }, 0, 1},
        {WM_USER + 1, [] { return LRESULT(42); }, 42, 0},
        {WM_USER + 1, []() -> LRESULT { throw 7; }, 0, 1},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        RecordingExceptions::Clear();
        // A throw answers the message's failure result: -1 for WM_CREATE and 0 otherwise, with the
        // hook seeing the window and message.
        const LRESULT result = WindowProcedureBoundaryOf<RecordingExceptions>(window, rows[row].message, rows[row].body);
        EXPECT_EQ(rows[row].expected, result) << "row " << row;
        EXPECT_EQ(rows[row].failures, RecordingExceptions::windowFailures) << "row " << row;
        if (rows[row].failures) {
            EXPECT_EQ(window, RecordingExceptions::lastWindow) << "row " << row;
            EXPECT_EQ(rows[row].message, RecordingExceptions::lastMessage) << "row " << row;
        }
        // The standard exceptions must give the same answer for every row.
        EXPECT_EQ(rows[row].expected,
                  WindowProcedureBoundaryOf<StandardExceptions>(window, rows[row].message, rows[row].body))
            << "row " << row << ": the standard exceptions";
    }
    EXPECT_EQ(-1, FailedMessageResult(WM_CREATE));
    // Even the related WM_NCCREATE answers 0.
    EXPECT_EQ(0, FailedMessageResult(WM_NCCREATE)) << "only WM_CREATE refuses with -1";
}

}  // namespace
