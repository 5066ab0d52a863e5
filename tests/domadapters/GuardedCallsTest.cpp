// Guarded late-bound calls: real faults contained, the named reads and
// writes, CallWithThis, the enumeration search and the walkers.
#include "ControlDoubles.h"
#include "LoadedPage.h"
#include "domadapters/GuardedCalls.h"

using namespace control_doubles;

namespace {

struct FaultCase {
    Fault fault;
    DWORD code;
};
const FaultCase kFaults[] = {
    {Fault::AccessViolation, EXCEPTION_ACCESS_VIOLATION},
    {Fault::CxxException, kGuardedCxxExceptionCode},
    {Fault::SoftwareException, kSoftwareFaultCode},
};

// Runs every row of kFaults against a fake whose Invoke writes a result and then faults. The guard
// must return DISP_E_EXCEPTION and report the row's code as scode in an otherwise zeroed record.
// It leaves the result and argErr as they were. The same object must then answer a plain call and
// end with refs at 1.
TEST(GuardedCalls, FaultInsideInvokeIsContainedAndReported) {
    for (size_t row = 0; row < std::size(kFaults); ++row) {
        FakeControlObject object;
        object.invokeFault = kFaults[row].fault;
        object.writeResultBeforeFault = true;
        // The counter is sampled before the call so the C++-exception row can check that exactly
        // one probe was destroyed. That shows the guard let the C++ unwind run through the
        // faulting frames instead of cutting it off.
        const int unwoundBefore = UnwindProbe::destroyed;

        EXCEPINFO info;
        // Filling the record with 0xAB bytes makes the later bytewise compare prove that the guard
        // wrote every field of the record, not that it merely started out zeroed.
        memset(&info, 0xAB, sizeof(info));
        VARIANT result;
        ::VariantInit(&result);
        // 5 is a sentinel: a contained fault must leave the argument-error index untouched.
        UINT argErr = 5;
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        HRESULT hr = GuardedInvoke(&object, 3, IID_NULL, 0, DISPATCH_METHOD, &none, &result, &info, &argErr);
        EXPECT_EQ(DISP_E_EXCEPTION, hr) << "row " << row;
        EXPECT_EQ(static_cast<SCODE>(kFaults[row].code), info.scode) << "row " << row;
        // Builds a record that is zero everywhere but scode and compares it bytewise with info. A
        // stray 0xAB byte from the fill above therefore shows a field the guard did not clear.
        EXCEPINFO expected = {};
        expected.scode = info.scode;
        EXPECT_EQ(0, memcmp(&expected, &info, sizeof(info))) << "row " << row << ": record not zeroed";
        // Nothing is undone: what the object wrote before the fault stays.
        EXPECT_EQ(VT_I4, result.vt) << "row " << row;
        EXPECT_EQ(41, result.lVal) << "row " << row;
        EXPECT_EQ(5u, argErr) << "row " << row;
        if (kFaults[row].fault == Fault::CxxException) {
            // Only the C++-exception row raises an exception that runs destructors, so only it is
            // checked for unwinding.
            EXPECT_EQ(unwoundBefore + 1, UnwindProbe::destroyed) << "row " << row << ": frames not unwound";
        }

        // Without an error record the fault is still contained.
        hr = GuardedInvoke(&object, 3, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
        // With no result, record or argErr pointers, the guard must still catch the fault and give
        // the same HRESULT; it has nowhere to write the scode.
        EXPECT_EQ(DISP_E_EXCEPTION, hr) << "row " << row;

        // The program goes on: the same object works once it stops faulting.
        object.invokeFault = Fault::None;
        object.writeResultBeforeFault = false;
        ::VariantClear(&result);
        // argErr is nullptr here, so the normal path is also run with that pointer absent.
        hr = GuardedInvoke(&object, 3, IID_NULL, 0, DISPATCH_METHOD, &none, &result, &info, nullptr);
        EXPECT_EQ(S_OK, hr) << "row " << row;
        // refs back at 1 after three calls, two of them faulting, shows that any reference the
        // guard takes is given back on the fault path as well.
        EXPECT_EQ(1, object.refs) << "row " << row;
    }
}

// The lookup calls are guarded like Invoke. With namesFault set, both the IDispatchEx lookup and
// the plain one return DISP_E_EXCEPTION. After the fault is cleared and member x is added with
// identifier 12, the same name resolves to 12.
TEST(GuardedCalls, FaultInsideNameLookUpIsContained) {
    for (size_t row = 0; row < std::size(kFaults); ++row) {
        FakeControlObject object;
        object.namesFault = kFaults[row].fault;
        CComBSTR name(L"x");
        // 77 is a starting value only; the test checks the id only after the successful lookup.
        DISPID id = 77;
        EXPECT_EQ(DISP_E_EXCEPTION, GuardedGetDispID(&object, name, fdexNameCaseSensitive, &id)) << "row " << row;
        LPOLESTR names[] = {name.m_str};
        EXPECT_EQ(DISP_E_EXCEPTION, GuardedGetIDsOfNames(&object, names, 1, 0x0800, &id)) << "row " << row;
        object.namesFault = Fault::None;
        object.AddMember(L"x", 12, CComVariant(1));
        EXPECT_EQ(S_OK, GuardedGetDispID(&object, name, 0, &id)) << "row " << row;
        EXPECT_EQ(12, id) << "row " << row;
    }
}

// A fault inside a guarded call made by an object that is itself being
// called through the guard is contained by the inner guard; the outer call
// then ends normally.
class CallingObject : public FakeControlObject {
public:
    // The object that this Invoke calls through the inner guard.
    FakeControlObject* callee = nullptr;
    // Holds the inner guard's HRESULT so the test can read it after the outer call has returned.
    HRESULT innerResult = S_OK;
    // Ignores its arguments and returns S_FALSE, so the outer result tells a normal return apart
    // from a contained fault, which would show as DISP_E_EXCEPTION.
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        innerResult = GuardedInvoke(callee, 1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
        return S_FALSE;
    }
};

TEST(GuardedCalls, NestedGuardsContainTheInnermostFault) {
    FakeControlObject faulting;
    faulting.invokeFault = Fault::AccessViolation;
    CallingObject caller;
    caller.callee = &faulting;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // S_FALSE means the outer Invoke ran to its own return even though its callee raised an access
    // violation inside the inner guard.
    EXPECT_EQ(S_FALSE, GuardedInvoke(&caller, 1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
    EXPECT_EQ(DISP_E_EXCEPTION, caller.innerResult);
    // The outer guard still contains a fault of its own afterwards.
    caller.callee = nullptr;
    faulting.invokeFault = Fault::CxxException;
    // After the nested case, a direct call whose object throws a C++ exception must still be
    // contained by a fresh guard.
    EXPECT_EQ(DISP_E_EXCEPTION, GuardedInvoke(&faulting, 1, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr,
                                              nullptr));
}

// The system makes its guarded calls from window procedures: a fault there
// is contained as well, whatever the window system's own dispatch does.
LRESULT CALLBACK GuardingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam carries the object pointer. The return value folds both outcomes into one LRESULT:
    // the reported scode when the guard contained a fault, otherwise the HRESULT itself.
    if (message == WM_APP) {
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        EXCEPINFO info = {};
        HRESULT hr = GuardedInvoke(reinterpret_cast<FakeControlObject*>(lParam), 1, IID_NULL, 0, DISPATCH_METHOD,
                                   &none, nullptr, &info, nullptr);
        return hr == DISP_E_EXCEPTION ? info.scode : hr;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// Creates a window on the test thread and makes two guarded calls per row: one through
// SendMessageW and one through DispatchMessageW with a MSG built by hand. Both must return the
// row's code.
TEST(GuardedCalls, FaultInsideWindowProcedureIsContained) {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = GuardingWindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"VelmoraGuardTestWindow";
    ATOM atom = ::RegisterClassW(&windowClass);
    // RegisterClassW returns 0 on failure, and the test stops there before creating a window.
    ASSERT_NE(0, atom);
    HWND window = ::CreateWindowExW(0, L"VelmoraGuardTestWindow", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                    nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(nullptr, window);
    for (size_t row = 0; row < std::size(kFaults); ++row) {
        FakeControlObject object;
        object.invokeFault = kFaults[row].fault;
        // Through a sent message, and through the message loop.
        EXPECT_EQ(static_cast<LRESULT>(static_cast<SCODE>(kFaults[row].code)),
                  ::SendMessageW(window, WM_APP, 0, reinterpret_cast<LPARAM>(&object))) << "row " << row;
        // A MSG filled in directly lets DispatchMessageW call the procedure without posting to the
        // queue; only hwnd, message and lParam are needed.
        MSG message = {};
        message.hwnd = window;
        message.message = WM_APP;
        message.lParam = reinterpret_cast<LPARAM>(&object);
        EXPECT_EQ(static_cast<LRESULT>(static_cast<SCODE>(kFaults[row].code)), ::DispatchMessageW(&message))
            << "row " << row;
        // Two calls per object: one per path. This shows that both paths reached the object's
        // Invoke.
        EXPECT_EQ(2, object.invokeCalls) << "row " << row;
    }
    ::DestroyWindow(window);
    ::UnregisterClassW(L"VelmoraGuardTestWindow", windowClass.hInstance);
}

// A routine with a structured-exception frame of its own: it writes 1 at
// `address` and returns 0; when the write faults, its own handler takes the
// access violation and the routine returns 1 instead.
extern "C" {
// C linkage lets the assembly below define this routine and name the C++ handler in its unwind
// data.
LONG VelmoraTestWriteWithOwnHandler(volatile LONG* address);
EXCEPTION_DISPOSITION VelmoraTestOwnHandler(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*);
// Labels exported from the assembly. The handler compares the faulting instruction pointer with
// VelmoraTestOwnWrite and resumes at VelmoraTestOwnRecovered.
extern char VelmoraTestOwnWrite[];
extern char VelmoraTestOwnRecovered[];
}
// The .seh_proc and .seh_handler directives with @except register VelmoraTestOwnHandler as this
// routine's exception handler in the x64 unwind data. The platform's dispatcher therefore asks it
// first about exceptions raised inside. The argument arrives in rcx under the x64 calling
// convention. With address 16, the movl faults, the handler moves the instruction pointer to the
// second label, and the routine returns 1.
asm(R"(
    .text
    .globl VelmoraTestWriteWithOwnHandler
    .def VelmoraTestWriteWithOwnHandler; .scl 2; .type 32; .endef
    .seh_proc VelmoraTestWriteWithOwnHandler
VelmoraTestWriteWithOwnHandler:
    .seh_handler VelmoraTestOwnHandler, @except
    .seh_endprologue
    .globl VelmoraTestOwnWrite
VelmoraTestOwnWrite:
    movl $1, (%rcx)
    xorl %eax, %eax
    ret
    .globl VelmoraTestOwnRecovered
VelmoraTestOwnRecovered:
    movl $1, %eax
    ret
    .seh_endproc
)");

// Counts the times the handler resumed the routine. Tests compare values before and after a call,
// so the counter is never reset.
int g_ownHandlerTaken = 0;

extern "C" EXCEPTION_DISPOSITION VelmoraTestOwnHandler(EXCEPTION_RECORD* record, void*, CONTEXT* context, void*) {
    // During an unwind pass, the handler declines so that other frames' unwinding proceeds
    // untouched.
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    // Only an access violation at exactly the write instruction is taken; anything else continues
    // the search outward, where a guard may catch it.
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
        context->Rip != reinterpret_cast<DWORD64>(VelmoraTestOwnWrite)) {
        return ExceptionContinueSearch;
    }
    ++g_ownHandlerTaken;
    // Resuming at the recovery label makes the routine return 1 instead of running the faulting
    // write again.
    context->Rip = reinterpret_cast<DWORD64>(VelmoraTestOwnRecovered);
    return ExceptionContinueExecution;
}

// How a called object meets a fault inside its Invoke.
enum class Inside {
    PointerProbe,  // asks the platform whether an address is writable (the platform probes it)
    OwnHandler,    // faults inside its own structured-exception frame, which handles it
    NobodyHandles, // faults with no handler of its own
};

// Answers VT_I4 with what it learnt (the probe's answer, or 1 when its own
// handler took the fault) and counts the calls that ran to their end.
class FaultMeetingObject : public FakeControlObject {
public:
    Inside inside = Inside::PointerProbe;
    // Counts only the calls that got past the switch. A call ended by an uncaught fault leaves it
    // unchanged, which the test reads as the fault ending the call.
    int finished = 0;
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
        ++invokeCalls;
        LONG answer = 0;
        switch (inside) {
        case Inside::PointerProbe:
            // The platform's pointer probe handles its own access internally. The test expects a
            // nonzero answer for address 16, with no fault escaping to the caller.
            answer = ::IsBadWritePtr(reinterpret_cast<void*>(16), 4);
            break;
        case Inside::OwnHandler:
            answer = VelmoraTestWriteWithOwnHandler(reinterpret_cast<volatile LONG*>(16));
            break;
        case Inside::NobodyHandles:
            // Control leaves Invoke here, so neither finished nor the result is written.
            RaiseFault(Fault::AccessViolation);
            break;
        }
        ++finished;
        if (result) {
            result->vt = VT_I4;
            result->lVal = answer;
        }
        return S_OK;
    }
};

// One row per way an object can meet a fault. It lists what the guarded call must report and how
// often the object's own handler must run.
struct FrameCase {
    const char* name;
    Inside inside;
    HRESULT expected;
    SCODE scode;        // of the error record
    LONG answer;        // the object's own answer, when the call ends normally
    int ownHandlerRuns; // times the object's own handler took a fault
};
// The probe row answers TRUE and leaves the record untouched. The own-handler row answers 1 after
// exactly one handler run. The nobody-handles row is ended by the guard with the access-violation
// scode; its answer and handler count stay zero.
const FrameCase kFrameCases[] = {
    {"pointer probe", Inside::PointerProbe, S_OK, 0, TRUE, 0},
    {"own handler", Inside::OwnHandler, S_OK, 0, 1, 1},
    {"nobody handles", Inside::NobodyHandles, DISP_E_EXCEPTION, static_cast<SCODE>(EXCEPTION_ACCESS_VIOLATION), 0, 0},
};

// One guarded Invoke and what it gave back.
struct GuardedOutcome {
    // Not owned; Run passes it to the guard as is.
    IDispatch* object = nullptr;
    // Starts as E_UNEXPECTED so an outcome whose Run never happened cannot pass for success.
    HRESULT hr = E_UNEXPECTED;
    EXCEPINFO info = {};
    CComVariant result;
    // Fills the record with 0xAB and clears the result before each call. Afterwards an untouched
    // record means neither the guard nor the object wrote it. No argErr pointer is passed.
    void Run() {
        memset(&info, 0xAB, sizeof(info));
        result.Clear();
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        hr = GuardedInvoke(object, 1, IID_NULL, 0, DISPATCH_METHOD, &none, &result, &info, nullptr);
    }
};

// lParam is the GuardedOutcome to run. Returning 1 lets Send and Dispatch confirm that this
// procedure, not the default one, handled the message.
LRESULT CALLBACK OutcomeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        reinterpret_cast<GuardedOutcome*>(lParam)->Run();
        return 1;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// A window of this thread whose procedure makes the guarded call it is sent.
class OutcomeWindow {
public:
    // Registers the class and creates a window on the calling thread. A failed registration is
    // ignored, and a failed creation leaves m_window null for Handle to report.
    OutcomeWindow() {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = OutcomeWindowProc;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kClass;
        ::RegisterClassW(&windowClass);  // already there when another thread registered it
        m_window = ::CreateWindowExW(0, kClass, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                     windowClass.hInstance, nullptr);
    }
    // Destroys only the window; the class stays registered, so later instances, on any thread,
    // reuse it.
    ~OutcomeWindow() {
        if (m_window) ::DestroyWindow(m_window);
    }
    HWND Handle() const { return m_window; }
    // Through a sent message, or through the message loop's dispatch.
    bool Send(GuardedOutcome& outcome) {
        return ::SendMessageW(m_window, WM_APP, 0, reinterpret_cast<LPARAM>(&outcome)) == 1;
    }
    bool Dispatch(GuardedOutcome& outcome) {
        MSG message = {};
        message.hwnd = m_window;
        message.message = WM_APP;
        message.lParam = reinterpret_cast<LPARAM>(&outcome);
        return ::DispatchMessageW(&message) == 1;
    }

private:
    static constexpr const wchar_t* kClass = L"VelmoraGuardOutcomeWindow";
    HWND m_window = nullptr;
};

// For each Inside row and each of three paths, a guarded call must leave to the object any fault
// the object or the platform handles itself. The result, the handler count and the untouched
// record must match an unguarded call. The guard takes over only the fault nobody handles.
TEST(GuardedCalls, FaultsTheCalledObjectHandlesStayItsOwn) {
    // Without a guard the probe answers for itself and the call goes on.
    FaultMeetingObject bare;
    CComVariant bareResult;
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    // The unguarded call sets the baseline: the platform's probe answers TRUE and the call returns
    // normally.
    ASSERT_EQ(S_OK, bare.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &none, &bareResult, nullptr, nullptr));
    ASSERT_EQ(VT_I4, bareResult.vt);
    ASSERT_EQ(TRUE, bareResult.lVal) << "the platform's probe of an unwritable address";

    OutcomeWindow window;
    ASSERT_NE(nullptr, window.Handle());
    enum Way { Direct, SentMessage, DispatchedMessage };
    const char* const wayNames[] = {"direct", "sent message", "dispatched message"};
    for (size_t row = 0; row < std::size(kFrameCases); ++row) {
        const FrameCase& c = kFrameCases[row];
        for (int way = Direct; way <= DispatchedMessage; ++way) {
            SCOPED_TRACE(testing::Message() << "row " << row << " (" << c.name << "), " << wayNames[way]);
            FaultMeetingObject object;
            object.inside = c.inside;
            GuardedOutcome outcome;
            outcome.object = &object;
            // The handler counter is global, so the difference across this call gives that call's
            // own handler runs.
            const int ownBefore = g_ownHandlerTaken;
            if (way == Direct) {
                outcome.Run();
            } else if (way == SentMessage) {
                ASSERT_TRUE(window.Send(outcome));
            } else {
                ASSERT_TRUE(window.Dispatch(outcome));
            }

            EXPECT_EQ(c.expected, outcome.hr);
            // Exactly one Invoke: the guard never repeats a call after a fault.
            EXPECT_EQ(1, object.invokeCalls);
            EXPECT_EQ(c.ownHandlerRuns, g_ownHandlerTaken - ownBefore);
            if (c.expected == S_OK) {
                EXPECT_EQ(1, object.finished) << "the call went on after the fault was handled";
                ASSERT_EQ(VT_I4, outcome.result.vt);
                EXPECT_EQ(c.answer, outcome.result.lVal);
                // The object's own answer: the error record is not touched.
                EXCEPINFO untouched;
                memset(&untouched, 0xAB, sizeof(untouched));
                // The record still holds Run's 0xAB fill, so the guard wrote nothing into it on a
                // normal return.
                EXPECT_EQ(0, memcmp(&untouched, &outcome.info, sizeof(untouched)));
            } else {
                EXPECT_EQ(0, object.finished) << "the fault ended the call";
                EXPECT_EQ(c.scode, outcome.info.scode);
            }

            // Later calls work, on the same object and on the probing one.
            object.inside = Inside::PointerProbe;
            GuardedOutcome later;
            later.object = &object;
            later.Run();
            EXPECT_EQ(S_OK, later.hr);
            ASSERT_EQ(VT_I4, later.result.vt);
            EXPECT_EQ(TRUE, later.result.lVal);
            // refs at 1 shows that the guarded calls released all references they took.
            EXPECT_EQ(1, object.refs);
        }
    }
}

// Recurses until the stack runs out.
int g_depthBound = 1 << 30;
// Each frame holds 256 volatile bytes, so it cannot be removed. frame[1] is read after the
// recursive call returns, so the call cannot become a tail call and frames pile up. The counter
// starts at 1<<30 and is never reset, so in practice the stack runs out long before it reaches
// zero.
__attribute__((noinline)) int Deeper(volatile char* outer) {
    volatile char frame[256];
    frame[0] = static_cast<char>(outer ? outer[0] + 1 : 0);
    if (--g_depthBound == 0) return 0;
    return Deeper(frame) + frame[1];
}

class OverflowingObject : public FakeControlObject {
public:
    STDMETHOD(Invoke)(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        ++invokeCalls;
        // Returns only if the depth counter ran out; in the test the stack overflows first.
        return Deeper(nullptr) ? S_OK : S_FALSE;
    }
};

// The guarded calls of the stack-overflow test, made on a thread of their
// own: an overflow that the platform cannot deliver ends that thread only.
struct OverflowRun {
    // Three overflows in a row on one thread check that the guard is ready for another overflow
    // after each one.
    static constexpr int kDirect = 3;
    // Returned only by the last line of Thread, so the exit code shows the thread ran to its end.
    static constexpr DWORD kFinished = 0x600D;
    OverflowingObject overflowing;
    FaultMeetingObject probing;
    GuardedOutcome direct[kDirect];
    GuardedOutcome sent, dispatched, afterwards;
    bool windowMade = false;

    // Order: three direct overflows, a window on this thread, an overflow inside a sent and inside
    // a dispatched message, then a normal probe call. The OverflowRun lives on the test thread's
    // stack, and the test reads it only after the wait ends.
    static DWORD WINAPI Thread(void* self) {
        auto* run = static_cast<OverflowRun*>(self);
        for (GuardedOutcome& outcome : run->direct) {
            outcome.object = &run->overflowing;
            outcome.Run();
        }
        // The window belongs to this thread, so SendMessageW calls its procedure directly on this
        // thread's already used stack.
        OutcomeWindow window;
        run->windowMade = window.Handle() != nullptr;
        if (run->windowMade) {
            run->sent.object = run->dispatched.object = &run->overflowing;
            window.Send(run->sent);
            window.Dispatch(run->dispatched);
        }
        run->afterwards.object = &run->probing;
        run->afterwards.Run();
        return kFinished;
    }
};

TEST(GuardedCalls, StackOverflowEndsTheCallEachTime) {
    OverflowRun run;
    HANDLE thread = ::CreateThread(nullptr, 0, OverflowRun::Thread, &run, 0, nullptr);
    ASSERT_NE(nullptr, thread);
    // Waits up to 60 seconds so a hung thread fails the test instead of blocking it.
    const DWORD waited = ::WaitForSingleObject(thread, 60000);
    DWORD exitCode = 0;
    ::GetExitCodeThread(thread, &exitCode);
    // The thread is terminated only when the wait failed; the assertion below then fails the test.
    if (waited != WAIT_OBJECT_0) ::TerminateThread(thread, 0);
    ::CloseHandle(thread);
    ASSERT_EQ(WAIT_OBJECT_0, waited);
    ASSERT_EQ(OverflowRun::kFinished, exitCode) << "an overflow ended the thread instead of the call";

    for (int i = 0; i < OverflowRun::kDirect; ++i) {
        EXPECT_EQ(DISP_E_EXCEPTION, run.direct[i].hr) << "overflow " << i;
        EXPECT_EQ(static_cast<SCODE>(EXCEPTION_STACK_OVERFLOW), run.direct[i].info.scode) << "overflow " << i;
    }
    ASSERT_TRUE(run.windowMade);
    EXPECT_EQ(DISP_E_EXCEPTION, run.sent.hr) << "inside a sent message";
    EXPECT_EQ(static_cast<SCODE>(EXCEPTION_STACK_OVERFLOW), run.sent.info.scode);
    EXPECT_EQ(DISP_E_EXCEPTION, run.dispatched.hr) << "inside a dispatched message";
    EXPECT_EQ(static_cast<SCODE>(EXCEPTION_STACK_OVERFLOW), run.dispatched.info.scode);
    // Five Invokes: three direct, one sent and one dispatched.
    EXPECT_EQ(OverflowRun::kDirect + 2, run.overflowing.invokeCalls);
    EXPECT_EQ(S_OK, run.afterwards.hr) << "a later call on the same thread";
    EXPECT_EQ(1, run.overflowing.refs);
}

// Every entry point checks for a null object first. It returns E_POINTER without touching its out
// parameters: id stays 5, and result stays VT_I2 holding 9.
TEST(GuardedCalls, NullObjectGivesPointerError) {
    DISPID id = 5;
    CComBSTR name(L"x");
    LPOLESTR names[] = {name.m_str};
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    EXPECT_EQ(E_POINTER, GuardedGetDispID(nullptr, name, 0, &id));
    EXPECT_EQ(E_POINTER, GuardedGetIDsOfNames(nullptr, names, 1, 0, &id));
    EXPECT_EQ(E_POINTER, GuardedInvoke(nullptr, 0, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr));
    EXPECT_EQ(5, id);
    VARIANT result;
    result.vt = VT_I2;
    result.iVal = 9;
    EXPECT_EQ(E_POINTER, GetPropertyByName(nullptr, L"x", &result));
    EXPECT_EQ(VT_I2, result.vt);
    EXPECT_EQ(9, result.iVal);
    EXPECT_EQ(E_POINTER, GetPropertyById(nullptr, 1, &result));
    EXPECT_EQ(E_POINTER, PutPropertyByName(nullptr, L"x", CComVariant(1)));
    EXPECT_EQ(E_POINTER, PutPropertyById(nullptr, 1, CComVariant(1)));
    EXPECT_EQ(E_POINTER, CallWithThis(nullptr, nullptr, nullptr, nullptr, nullptr));
}

// A named read makes one name lookup and then one Invoke with DISPATCH_PROPERTYGET and locale
// 0x0400. That Invoke has no arguments and no record or argErr pointer; the value comes back in
// the caller's result.
TEST(GuardedCalls, NamedReadLooksUpThenReads) {
    FakeControlObject object;
    object.AddMember(L"title", 23, CComVariant(L"Hello"));
    CComVariant result;
    ASSERT_EQ(S_OK, GetPropertyByName(&object, L"title", &result));
    EXPECT_EQ(1, object.namesCalls);
    EXPECT_EQ(1, object.invokeCalls);
    EXPECT_EQ(23, object.lastMember);
    EXPECT_EQ(0x0400u, object.lastLcid);
    EXPECT_EQ(DISPATCH_PROPERTYGET, object.lastFlags);
    EXPECT_EQ(0u, object.lastArgCount);
    EXPECT_EQ(0u, object.lastNamedCount);
    EXPECT_EQ(nullptr, object.lastExcepInfo);
    EXPECT_EQ(nullptr, object.lastArgErr);
    ASSERT_EQ(VT_BSTR, result.vt);
    EXPECT_STREQ(L"Hello", result.bstrVal);
}

// When the lookup fails, both the read and the write return DISP_E_UNKNOWNNAME without calling
// Invoke, and the result stays empty. The lookup itself uses locale 0x0800.
TEST(GuardedCalls, UnknownNameEndsReadAndWriteWithoutPropertyCall) {
    FakeControlObject object;
    CComVariant result;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, GetPropertyByName(&object, L"missing", &result));
    EXPECT_EQ(DISP_E_UNKNOWNNAME, PutPropertyByName(&object, L"missing", CComVariant(3)));
    EXPECT_EQ(2, object.namesCalls);
    EXPECT_EQ(0x0800u, object.lastLcid);
    EXPECT_EQ(0, object.invokeCalls);
    EXPECT_EQ(VT_EMPTY, result.vt);
}

// A named write calls Invoke with locale 0 and DISPATCH_PROPERTYPUT. It passes the one argument
// named DISPID_PROPERTYPUT and no result pointer.
TEST(GuardedCalls, NamedWriteLeavesTheCallersValue) {
    FakeControlObject object;
    object.AddMember(L"className", 7, CComVariant(L"old"));
    CComVariant value(L"new");
    // The caller's BSTR pointer is kept so the test can check that the write neither freed nor
    // replaced it.
    BSTR callers = value.bstrVal;
    ASSERT_EQ(S_OK, PutPropertyByName(&object, L"className", value));
    EXPECT_EQ(0u, object.lastLcid);
    EXPECT_EQ(DISPATCH_PROPERTYPUT, object.lastFlags);
    EXPECT_EQ(1u, object.lastArgCount);
    EXPECT_EQ(1u, object.lastNamedCount);
    EXPECT_EQ(DISPID_PROPERTYPUT, object.lastNamed);
    EXPECT_EQ(nullptr, object.lastResult);
    // The caller's string is still its own and intact.
    ASSERT_EQ(VT_BSTR, value.vt);
    EXPECT_EQ(callers, value.bstrVal);
    EXPECT_STREQ(L"new", value.bstrVal);
    // The object stored "new" under the identifier 7 given to className.
    ASSERT_EQ(VT_BSTR, object.values[7].vt);
    EXPECT_STREQ(L"new", object.values[7].bstrVal);
}

// With every optional pointer null, CallWithThis invokes DISPID_VALUE as a method with locale
// 0x0400. The one argument is named DISPID_THIS and holds the function itself. CallWithThis
// supplies its own result, a zeroed record and an argErr preset to 0xFFFFFFFF.
TEST(GuardedCalls, CallWithThisDefaults) {
    FakeControlObject function;
    ASSERT_EQ(S_OK, CallWithThis(&function, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(DISPID_VALUE, function.lastMember);
    EXPECT_EQ(0x0400u, function.lastLcid);
    EXPECT_EQ(DISPATCH_METHOD, function.lastFlags);
    EXPECT_EQ(1u, function.lastArgCount);
    EXPECT_EQ(1u, function.lastNamedCount);
    EXPECT_EQ(DISPID_THIS, function.lastNamed);
    ASSERT_EQ(VT_DISPATCH, function.lastArg.vt);
    EXPECT_EQ(static_cast<IDispatch*>(&function), function.lastArg.pdispVal);
    EXPECT_NE(nullptr, function.lastResult);
    EXPECT_NE(nullptr, function.lastExcepInfo);
    EXPECT_TRUE(function.excepInfoZeroAtCall);
    ASSERT_NE(nullptr, function.lastArgErr);
    EXPECT_EQ(0xFFFFFFFFu, function.argErrAtCall);
    // Clearing the recorded argument drops the reference it holds, so the refs check below counts
    // only references CallWithThis might have kept.
    function.lastArg.Clear();
    EXPECT_EQ(1, function.refs) << "the reference held for the call was not given back";
}

// Caller-supplied params, result, record and argErr reach the function as the very same pointers,
// and the caller's this value is passed through.
TEST(GuardedCalls, CallWithThisPassesTheCallersArguments) {
    FakeControlObject function, self;
    CComVariant thisValue(static_cast<IDispatch*>(&self));
    DISPID named = DISPID_THIS;
    DISPPARAMS params = {&thisValue, &named, 1, 1};
    CComVariant result;
    EXCEPINFO info = {};
    UINT argErr = 3;
    ASSERT_EQ(S_OK, CallWithThis(&function, &result, &params, &info, &argErr));
    EXPECT_EQ(&result, function.lastResult);
    EXPECT_EQ(&info, function.lastExcepInfo);
    EXPECT_EQ(&argErr, function.lastArgErr);
    EXPECT_EQ(static_cast<IDispatch*>(&self), function.lastArg.pdispVal);
    function.lastArg.Clear();
}

// Counts frees of strings listed in the set g_filled points to.
int g_freedFilled = 0;
// Null outside the test, so a free then counts nothing.
std::set<BSTR>* g_filled = nullptr;
// The real SysFreeString, taken from the hook so that every free still happens.
void (WINAPI* g_realSysFreeString)(BSTR) = nullptr;
void WINAPI CountingSysFreeString(BSTR text) {
    if (g_filled && g_filled->count(text)) ++g_freedFilled;
    g_realSysFreeString(text);
}

// Hooks the SysFreeString import so frees can be counted. With no caller record, CallWithThis must
// free the three strings the function puts into its local record. With the caller's record, it
// must free none and leave the strings to the caller.
TEST(GuardedCalls, CallWithThisFreesWhatItsOwnErrorRecordReceived) {
    testing_support::ScopedImportHook hook("oleaut32.dll", "SysFreeString",
                                           reinterpret_cast<void*>(CountingSysFreeString));
    ASSERT_TRUE(hook.Installed());
    g_realSysFreeString = reinterpret_cast<void(WINAPI*)(BSTR)>(hook.Original());
    std::set<BSTR> filled;
    g_filled = &filled;
    g_freedFilled = 0;
    // The destructor clears g_filled on every exit, including a failed ASSERT. Frees after the
    // test then never consult the destroyed set.
    struct Reset { ~Reset() { g_filled = nullptr; } } reset;

    // The function records the strings it puts in the error record before
    // the call returns, so that their release can be counted.
    class RecordingFunction : public FakeControlObject {
    public:
        std::set<BSTR>* sink = nullptr;
        STDMETHOD(Invoke)(DISPID m, REFIID r, LCID l, WORD f, DISPPARAMS* p, VARIANT* v, EXCEPINFO* e,
                          UINT* a) override {
            HRESULT hr = FakeControlObject::Invoke(m, r, l, f, p, v, e, a);
            // Records the three strings the base Invoke put in the record, before CallWithThis can
            // free any.
            sink->insert({filledSource, filledDescription, filledHelpFile});
            return hr;
        }
    } recording;
    recording.fillErrorRecord = true;
    recording.sink = &filled;
    EXPECT_EQ(DISP_E_EXCEPTION, CallWithThis(&recording, nullptr, nullptr, nullptr, nullptr));
    // The three strings are distinct, so three counted frees means each one was freed once.
    EXPECT_EQ(3u, filled.size());
    EXPECT_EQ(3, g_freedFilled) << "the local error record's strings leaked";

    // A caller's own record keeps what it received: the caller frees it.
    g_freedFilled = 0;
    filled.clear();
    EXCEPINFO own = {};
    EXPECT_EQ(DISP_E_EXCEPTION, CallWithThis(&recording, nullptr, nullptr, &own, nullptr));
    EXPECT_EQ(0, g_freedFilled);
    EXPECT_STREQ(L"description", own.bstrDescription);
    ::SysFreeString(own.bstrSource);
    ::SysFreeString(own.bstrDescription);
    ::SysFreeString(own.bstrHelpFile);
}

struct EnumerationCase {
    std::vector<const wchar_t*> members;  // identifiers 10, 11, ...
    const wchar_t* name;
    DWORD flags;
    HRESULT expected;
    DISPID expectedId;
};

// Case-insensitive and case-sensitive matching are both checked. When both flags are set, the
// match is case-insensitive (BETA finds Beta). Each miss sets the output to -1. The last row shows
// that the first match in enumeration order wins: a at 11 before A at 12. In the E_NOTIMPL row the
// search stops after a single member-name call.
TEST(GuardedCalls, FindDispIdByEnumeration) {
    const EnumerationCase cases[] = {
        {{L"alpha", L"Beta"}, L"beta", fdexNameCaseInsensitive, S_OK, 11},
        {{L"alpha", L"Beta"}, L"BETA", fdexNameCaseInsensitive | fdexNameCaseSensitive, S_OK, 11},
        {{L"alpha", L"Beta"}, L"Beta", fdexNameCaseSensitive, S_OK, 11},
        {{L"alpha", L"Beta"}, L"beta", fdexNameCaseSensitive, DISP_E_UNKNOWNNAME, -1},
        {{L"alpha", L"Beta"}, L"gamma", fdexNameCaseInsensitive, DISP_E_UNKNOWNNAME, -1},
        {{L"alpha"}, L"alpha", 0, E_NOTIMPL, -1},
        {{}, L"alpha", 0, DISP_E_UNKNOWNNAME, -1},
        {{L"b", L"a", L"A"}, L"a", fdexNameCaseInsensitive, S_OK, 11},
    };
    for (size_t row = 0; row < std::size(cases); ++row) {
        FakeControlObject object;
        // Identifiers are handed out from 10 in member order, so the second member is 11.
        DISPID id = 10;
        for (const wchar_t* member : cases[row].members) object.AddMember(member, id++, CComVariant(0));
        // 1234 is a sentinel that each row's expected id must overwrite.
        DISPID found = 1234;
        EXPECT_EQ(cases[row].expected, FindDispIdByEnumeration(&object, cases[row].name, cases[row].flags, &found))
            << "row " << row;
        EXPECT_EQ(cases[row].expectedId, found) << "row " << row;
        if (cases[row].expected == E_NOTIMPL) {
            EXPECT_EQ(1, object.memberNameCalls) << "row " << row;
        }
    }
}

TEST(GuardedCalls, FindDispIdByEnumerationEdges) {
    FakeControlObject object;
    object.AddMember(L"alpha", 10, CComVariant(0));
    DISPID id = 5;
    EXPECT_EQ(E_INVALIDARG, FindDispIdByEnumeration(nullptr, L"alpha", fdexNameCaseSensitive, &id));
    EXPECT_EQ(E_INVALIDARG, FindDispIdByEnumeration(&object, nullptr, fdexNameCaseSensitive, &id));
    EXPECT_EQ(E_INVALIDARG, FindDispIdByEnumeration(&object, L"alpha", fdexNameCaseSensitive, nullptr));
    // Invalid arguments are rejected before the search starts, so id keeps 5.
    EXPECT_EQ(5, id);
    // A member whose name cannot be read does not match; the walk goes on.
    object.enumeration.insert(object.enumeration.begin(), 99);
    EXPECT_EQ(S_OK, FindDispIdByEnumeration(&object, L"alpha", fdexNameCaseSensitive, &id));
    EXPECT_EQ(10, id);
    // A fault during the walk is contained.
    object.enumerationFault = Fault::AccessViolation;
    EXPECT_EQ(DISP_E_EXCEPTION, FindDispIdByEnumeration(&object, L"alpha", fdexNameCaseSensitive, &id));
    // After a contained fault the output is -1, not the id the walk had reached.
    EXPECT_EQ(-1, id);
}

// The IDispatchEx walker from DISPID_STARTENUM visits DISPID_VALUE, then 10 and 11. Given a start
// identifier, it visits just that member. A null object is accepted.
TEST(GuardedCalls, WalkersVisitTheMembers) {
    FakeControlObject object;
    object.AddMember(L"a", 10, CComVariant(0));
    object.AddMember(L"b", 11, CComVariant(0));
    WalkDispatchExMembers(&object, DISPID_STARTENUM);
    EXPECT_EQ((std::vector<DISPID>{DISPID_VALUE, 10, 11}), object.namedMembers);
    object.namedMembers.clear();
    WalkDispatchExMembers(&object, 11);
    EXPECT_EQ((std::vector<DISPID>{11}), object.namedMembers);
    WalkDispatchExMembers(nullptr, DISPID_STARTENUM);

    // With IDispatchEx the plain walker hands over to the one above.
    object.namedMembers.clear();
    // The fake answers IDispatchEx, so only identifier 10 is visited and type information is never
    // asked for.
    WalkDispatchMembers(&object, 10);
    EXPECT_EQ((std::vector<DISPID>{10}), object.namedMembers);
    EXPECT_EQ(0, object.typeInfoCalls);

    // Without it, identifiers are type-information indexes; the first
    // failure ends the walk.
    FakeControlObject plain;
    // The fake now refuses IDispatchEx, so the plain walker falls back to type information.
    plain.answersDispatchEx = false;
    // A given identifier asks for exactly that type-information index.
    WalkDispatchMembers(&plain, 3);
    EXPECT_EQ((std::vector<UINT>{3}), plain.typeInfoIndexes);
    plain.typeInfoIndexes.clear();
    // From DISPID_STARTENUM, the type-information count is asked for once and only index 0 is
    // requested. Requests use locale 0x0800, and both objects end with refs at 1.
    WalkDispatchMembers(&plain, DISPID_STARTENUM);
    EXPECT_EQ(1, plain.typeInfoCountCalls);
    EXPECT_EQ((std::vector<UINT>{0}), plain.typeInfoIndexes);
    EXPECT_EQ(0x0800u, plain.typeInfoLcids.back());
    EXPECT_EQ(1, plain.refs);
    EXPECT_EQ(1, object.refs);
}

}  // namespace

// The control's own objects, faulting on demand inside their late-bound
// calls: the guard ends that call, and the object answers the next one.
class GuardOnAPage : public loaded_page::LoadedPageTest {};

// On a loaded page, each row's call right after FaultOnNextCall must be contained, and the same
// call repeated must succeed. A guarded Invoke then reports the access-violation scode, and a read
// by identifier succeeds afterwards.
TEST_F(GuardOnAPage, ControlObjectFaultEndsOnlyThatCall) {
    Load(L"<html><body><p id=a>a</p></body></html>");
    CComPtr<IDispatch> element = ControlElement(L"a");
    ASSERT_NE(element, nullptr);
    CComQIPtr<IDispatchEx> elementEx(element);
    ASSERT_NE(elementEx, nullptr);
    CComBSTR name(L"id");

    // Each lambda captures id and value by reference: the lookups write id for the Invoke below,
    // and the named read fills value for the check after the loop.
    struct Row {
        const char* call;
        std::function<HRESULT()> run;
    };
    DISPID id = 0;
    CComVariant value;
    const Row rows[] = {
        {"GetDispID", [&] { return GuardedGetDispID(elementEx, name, fdexNameCaseSensitive, &id); }},
        {"GetIDsOfNames", [&] {
             LPOLESTR names[] = {name.m_str};
             return GuardedGetIDsOfNames(element, names, 1, 0x0800, &id);
         }},
        {"named read", [&] {
             value.Clear();
             return GetPropertyByName(element, L"id", &value);
         }},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        ASSERT_EQ(S_OK, FaultOnNextCall(element)) << "row " << row;
        EXPECT_EQ(DISP_E_EXCEPTION, rows[row].run()) << "row " << row << " " << rows[row].call;
        EXPECT_EQ(S_OK, rows[row].run()) << "row " << row << " " << rows[row].call << ", the next call";
    }
    ASSERT_EQ(VT_BSTR, value.vt);
    EXPECT_STREQ(L"a", value.bstrVal);

    // Through Invoke, with the error record filled from the fault.
    ASSERT_EQ(S_OK, FaultOnNextCall(element));
    EXCEPINFO info = {};
    DISPPARAMS none = {nullptr, nullptr, 0, 0};
    value.Clear();
    // Uses the id left by the last successful lookup, with the same locale and flags as the named
    // read.
    EXPECT_EQ(DISP_E_EXCEPTION, GuardedInvoke(element, id, IID_NULL, 0x0400, DISPATCH_PROPERTYGET, &none, &value,
                                              &info, nullptr));
    EXPECT_EQ(static_cast<SCODE>(EXCEPTION_ACCESS_VIOLATION), info.scode);
    EXPECT_EQ(S_OK, GetPropertyById(element, id, &value));
}

