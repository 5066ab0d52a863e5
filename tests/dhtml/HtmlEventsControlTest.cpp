// The sink of an embedded control: its event reaches the handler of the
// map's control row with the arguments the control's type information
// declares (converted where their type differs), on the dialog object even
// when the dispatcher is not its first base and when the handler is virtual;
// functions it cannot call are answered without a call; a control without
// class information is not connected.
#include "HtmlEventsPage.h"

#include "FreedMemoryTrap.h"
#include "StackDoubles.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr DISPID kTwoArgs = 1, kNoArgs = 2, kVirtual = 3, kNineArgs = 4, kClick = DISPID_CLICK;
constexpr DISPID kThrows = 5, kEightArgs = 6;

// A polymorphic first base, so that the dispatcher sits inside the dialog
// object at a distance and the handler's adjustment is not zero.
struct FirstBase {
    virtual ~FirstBase() = default;
    int padding[5] = {};
};

class ControlDialog : public FirstBase, public CHtmlEventDispatcher {
public:
    const HtmlEventMapEntry* GetHtmlEventMap() override;

    HRESULT OnTwoArgs(long number, BSTR text) {
        self = this;
        calls.push_back(L"two:" + std::to_wstring(number) + L":" + (text ? text : L"<null>"));
        return S_OK;
    }
    void OnNoArgs() {
        self = this;
        calls.push_back(L"none");
    }
    virtual void OnVirtual(long number) {
        self = this;
        calls.push_back(L"base:" + std::to_wstring(number));
    }
    void OnNine(long, long, long, long, long, long, long, long, long) { calls.push_back(L"nine"); }
    // Throws what `kind` names: a class-library exception, a standard one, or
    // anything else.
    HRESULT OnThrows(long kind) {
        calls.push_back(L"throws:" + std::to_wstring(kind));
        if (kind == 0) AfxThrowOleDispatchException(7, L"from the handler");
        if (kind == 1) throw std::runtime_error("from the handler");
        throw kind;
    }
    // Eight parameters: four of them reach the handler on the stack, two are
    // floating point (one in a register, one on the stack).
    void OnEight(long a, double b, long c, BSTR d, long e, long f, double g, long h) {
        self = this;
        calls.push_back(L"eight:" + std::to_wstring(a) + L":" + std::to_wstring(b) + L":" + std::to_wstring(c) + L":" +
                        (d ? d : L"<null>") + L":" + std::to_wstring(e) + L":" + std::to_wstring(f) + L":" +
                        std::to_wstring(g) + L":" + std::to_wstring(h));
    }

    const void* self = nullptr;
    std::vector<std::wstring> calls;
};

class DerivedControlDialog : public ControlDialog {
public:
    void OnVirtual(long number) override {
        self = this;
        calls.push_back(L"derived:" + std::to_wstring(number));
    }
};

const HtmlEventMapEntry kControlMap[] = {
    HTML_EVENT_CONTROL(kTwoArgs, L"ctl", &ControlDialog::OnTwoArgs)
    HTML_EVENT_CONTROL(kNoArgs, L"ctl", &ControlDialog::OnNoArgs)
    HTML_EVENT_CONTROL(kVirtual, L"ctl", &ControlDialog::OnVirtual)
    HTML_EVENT_CONTROL(kNineArgs, L"ctl", &ControlDialog::OnNine)
    HTML_EVENT_CONTROL(kThrows, L"ctl", &ControlDialog::OnThrows)
    HTML_EVENT_CONTROL(kEightArgs, L"ctl", &ControlDialog::OnEight)
    // A click translated from the control's number, and a row of another control.
    HTML_EVENT_CONTROL(kClick, L"ctl", &ControlDialog::OnNoArgs)
    HTML_EVENT_CONTROL(kTwoArgs, L"other", &ControlDialog::OnNoArgs)
    {ekEnd, 0, nullptr, nullptr},
};

const HtmlEventMapEntry* ControlDialog::GetHtmlEventMap() { return kControlMap; }

// The source interface's type information, made in memory: the class's
// information refers to the interface's.
class SourceTypeInfo {
public:
    SourceTypeInfo() {
        static PARAMDATA twoParams[] = {{const_cast<OLECHAR*>(L"number"), VT_I4}, {const_cast<OLECHAR*>(L"text"), VT_BSTR}};
        static PARAMDATA oneParam[] = {{const_cast<OLECHAR*>(L"number"), VT_I4}};
        static PARAMDATA nineParams[9] = {};
        for (PARAMDATA& p : nineParams) p = {const_cast<OLECHAR*>(L"n"), VT_I4};
        static PARAMDATA eightParams[] = {
            {const_cast<OLECHAR*>(L"a"), VT_I4}, {const_cast<OLECHAR*>(L"b"), VT_R8},
            {const_cast<OLECHAR*>(L"c"), VT_I4}, {const_cast<OLECHAR*>(L"d"), VT_BSTR},
            {const_cast<OLECHAR*>(L"e"), VT_I4}, {const_cast<OLECHAR*>(L"f"), VT_I4},
            {const_cast<OLECHAR*>(L"g"), VT_R8}, {const_cast<OLECHAR*>(L"h"), VT_I4}};
        static METHODDATA methods[] = {
            {const_cast<OLECHAR*>(L"TwoArgs"), twoParams, kTwoArgs, 0, CC_STDCALL, 2, DISPATCH_METHOD, VT_EMPTY},
            {const_cast<OLECHAR*>(L"NoArgs"), nullptr, kNoArgs, 1, CC_STDCALL, 0, DISPATCH_METHOD, VT_EMPTY},
            {const_cast<OLECHAR*>(L"Virtual"), oneParam, kVirtual, 2, CC_STDCALL, 1, DISPATCH_METHOD, VT_EMPTY},
            {const_cast<OLECHAR*>(L"Nine"), nineParams, kNineArgs, 3, CC_STDCALL, 9, DISPATCH_METHOD, VT_EMPTY},
            {const_cast<OLECHAR*>(L"Click"), nullptr, kClick, 4, CC_STDCALL, 0, DISPATCH_METHOD, VT_EMPTY},
            {const_cast<OLECHAR*>(L"Throws"), oneParam, kThrows, 5, CC_STDCALL, 1, DISPATCH_METHOD, VT_I4},
            {const_cast<OLECHAR*>(L"Eight"), eightParams, kEightArgs, 6, CC_STDCALL, 8, DISPATCH_METHOD, VT_EMPTY},
        };
        static INTERFACEDATA data = {methods, sizeof(methods) / sizeof(methods[0])};
        CComPtr<ITypeInfo> classInfo;
        result = ::CreateDispTypeInfo(&data, LOCALE_USER_DEFAULT, &classInfo);
        if (FAILED(result)) return;
        HREFTYPE ref = 0;
        if (SUCCEEDED(classInfo->GetRefTypeOfImplType(0, &ref)) &&
            SUCCEEDED(classInfo->GetRefTypeInfo(ref, &info)) && info)
            return;
        info = classInfo;  // the interface's own information
    }
    HRESULT result = E_FAIL;
    CComPtr<ITypeInfo> info;
};

class ControlSink : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(S_OK, m_types.result);
        ASSERT_NE(m_types.info, nullptr);
        m_sink.m_controlName = L"ctl";
        m_sink.m_dispatcher = m_dialog;
        m_sink.m_typeInfo = m_types.info;
    }
    HRESULT Fire(DISPID dispid, std::vector<CComVariant> argsLastFirst) {
        DISPPARAMS params = {argsLastFirst.empty() ? nullptr : argsLastFirst.data(), nullptr,
                             static_cast<UINT>(argsLastFirst.size()), 0};
        CComVariant result;
        return m_sink.Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    }

    SourceTypeInfo m_types;
    DerivedControlDialog m_object;
    ControlDialog* m_dialog = &m_object;
    CControlEventSink m_sink;
};

TEST_F(ControlSink, HandlersRunOnTheDialogWithDeclaredArguments) {
    ASSERT_NE(static_cast<const void*>(static_cast<CHtmlEventDispatcher*>(m_dialog)), static_cast<const void*>(m_dialog));
    CComBSTR text(L"hello");
    // The event's arguments are stored last first.
    EXPECT_EQ(S_OK, Fire(kTwoArgs, {CComVariant(text.m_str), CComVariant(42L)}));
    EXPECT_EQ(S_OK, Fire(kNoArgs, {}));
    EXPECT_EQ(S_OK, Fire(kVirtual, {CComVariant(7L)}));
    // A 16-bit number for a 32-bit parameter is converted.
    CComVariant small;
    small.vt = VT_I2;
    small.iVal = -3;
    EXPECT_EQ(S_OK, Fire(kVirtual, {small}));
    // The control's click number is translated before the row is looked up.
    EXPECT_EQ(S_OK, Fire(337, {}));
    EXPECT_EQ(std::vector<std::wstring>({L"two:42:hello", L"none", L"derived:7", L"derived:-3", L"none"}),
              m_object.calls);
    EXPECT_EQ(static_cast<const void*>(m_dialog), m_object.self) << "the handler ran on the dialog object";
}

TEST_F(ControlSink, EventsItCannotCallAreAnsweredWithoutACall) {
    const struct {
        DISPID dispid;
        size_t args;
        HRESULT hr;
    } rows[] = {
        {kNineArgs, 9, S_OK},                    // more than 8 parameters
        {99, 0, DISP_E_MEMBERNOTFOUND},          // no row
        {kTwoArgs, 1, DISP_E_BADPARAMCOUNT},     // fewer arguments than declared
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        std::vector<CComVariant> args(rows[i].args, CComVariant(1L));
        EXPECT_EQ(rows[i].hr, Fire(rows[i].dispid, args)) << "row " << i;
    }
    // Without type information nothing can be called.
    m_sink.m_typeInfo.Release();
    EXPECT_EQ(S_OK, Fire(kNoArgs, {}));
    EXPECT_TRUE(m_object.calls.empty());
    // A sink of another control does not answer this control's rows.
    m_sink.m_typeInfo = m_types.info;
    m_sink.m_controlName = L"third";
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, Fire(kNoArgs, {}));
    EXPECT_TRUE(m_object.calls.empty());
}

// A handler that throws ends at the sink, as at the other two sinks: the
// event answers DISP_E_EXCEPTION with no answer, nothing unwinds through the
// system's COM library, and the sink delivers the next event.
TEST_F(ControlSink, ThrowingHandlerEndsAtTheSink) {
    const wchar_t* const kinds[] = {L"class-library exception", L"standard exception", L"other"};
    for (long kind = 0; kind < 3; ++kind) {
        std::vector<CComVariant> args = {CComVariant(kind)};
        DISPPARAMS params = {args.data(), nullptr, 1, 0};
        CComVariant result;
        EXPECT_EQ(DISP_E_EXCEPTION, m_sink.Invoke(kThrows, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                                                  &result, nullptr, nullptr))
            << "row " << kind << " (" << kinds[kind] << ")";
        EXPECT_EQ(VT_EMPTY, result.vt) << "row " << kind << " (" << kinds[kind] << ")";
    }
    EXPECT_EQ(S_OK, Fire(kVirtual, {CComVariant(5L)}));
    EXPECT_EQ(std::vector<std::wstring>({L"throws:0", L"throws:1", L"throws:2", L"derived:5"}), m_object.calls);
}

// Every argument of a handler with eight parameters arrives, those passed on
// the stack and the floating-point ones included.
TEST_F(ControlSink, EightArgumentsArriveInOrder) {
    auto real = [](double value) {
        CComVariant variant;
        variant.vt = VT_R8;
        variant.dblVal = value;
        return variant;
    };
    CComBSTR text(L"d");
    EXPECT_EQ(S_OK, Fire(kEightArgs, {CComVariant(8L), real(7.5), CComVariant(6L), CComVariant(5L),
                                      CComVariant(text.m_str), CComVariant(3L), real(2.25), CComVariant(1L)}));
    EXPECT_EQ(std::vector<std::wstring>({L"eight:1:" + std::to_wstring(2.25) + L":3:d:5:6:" + std::to_wstring(7.5) +
                                         L":8"}),
              m_object.calls);
    EXPECT_EQ(static_cast<const void*>(m_dialog), m_object.self) << "the handler ran on the dialog object";
}

TEST_F(ControlSink, FunctionInformation) {
    HtmlControlEventFunction function;
    ASSERT_EQ(S_OK, m_sink.GetFuncInfo(IID_NULL, kTwoArgs, LOCALE_USER_DEFAULT, &function));
    EXPECT_EQ(2, function.paramCount);
    EXPECT_EQ(VT_I4, function.paramTypes[0]);
    EXPECT_EQ(VT_BSTR, function.paramTypes[1]);
    EXPECT_EQ(E_FAIL, m_sink.GetFuncInfo(IID_NULL, kNineArgs, LOCALE_USER_DEFAULT, &function));
    EXPECT_EQ(E_FAIL, m_sink.GetFuncInfo(IID_NULL, 1234, LOCALE_USER_DEFAULT, &function));
    HtmlControlEventFunction negative;
    negative.paramCount = -1;
    EXPECT_EQ(E_INVALIDARG, m_sink.CallHandler(kControlMap[0].handler, negative, nullptr, nullptr));
}

// A dialog whose handler lets go of its control sinks, as a dialog whose
// window ends inside the control's event.
class LettingGoDialog : public ControlDialog {
public:
    void OnVirtual(long number) override {
        ControlDialog::OnVirtual(number);
        sinks.DisconnectAll();
    }
    CControlEventSinkList sinks;
};

// The control holds the sink for its delivery; the sink let go inside it is
// freed by the control's own release afterwards, never before.
TEST(ControlSinkLetGo, InsideItsDeliveryIsFreedAfterIt) {
    SourceTypeInfo types;
    ASSERT_EQ(S_OK, types.result);
    LettingGoDialog dialog;
    auto* sink = new CControlEventSink();
    sink->m_controlName = L"ctl";
    sink->m_dispatcher = &dialog;
    sink->m_typeInfo = types.info;
    ASSERT_EQ(S_OK, dialog.sinks.Add(sink));

    freed_memory_trap::FreedMemoryTrap trap(sizeof(CControlEventSink));
    CComVariant argument(7L), result;
    DISPPARAMS params = {&argument, nullptr, 1, 0};
    IDispatch* delivering = sink;
    delivering->AddRef();
    EXPECT_EQ(S_OK, delivering->Invoke(kVirtual, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                                       nullptr, nullptr));
    EXPECT_EQ(0u, trap.BlocksKept()) << "freed inside its delivery";
    EXPECT_TRUE(dialog.sinks.IsEmpty());
    delivering->Release();
    EXPECT_EQ(0, trap.Calls()) << "a freed sink was released";
    EXPECT_EQ(1u, trap.BlocksKept()) << "freed by the control's release";
    EXPECT_EQ(std::vector<std::wstring>({L"base:7"}), dialog.calls);
}

// A control without class information cannot be connected: the sink keeps
// the control, stays unconnected and receives nothing: not one of its
// IDispatch operations is called.
class PlainControl : public testing_support::StackDispatch<IDispatch> {};

TEST(ControlSinkConnect, ControlWithoutClassInformation) {
    PlainControl control;
    ControlDialog dialog;
    {
        CControlEventSinkList list;
        CControlEventSink* sink = new CControlEventSink(&control, &dialog, L"ctl", 0);
        ASSERT_EQ(S_OK, list.Add(sink));
        EXPECT_EQ(0u, sink->m_cookie);
        EXPECT_EQ(static_cast<IDispatch*>(&control), sink->m_control.p);
        EXPECT_EQ(IID_NULL, sink->m_sourceIid);
        EXPECT_EQ(2, control.refs);
        EXPECT_EQ(E_NOINTERFACE, sink->Connect(&control));
        EXPECT_EQ(E_INVALIDARG, sink->Connect(nullptr));
    }
    EXPECT_EQ(1, control.refs) << "the list deleted its sink";
}

}  // namespace
