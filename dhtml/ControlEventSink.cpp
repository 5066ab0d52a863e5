// The sink on an embedded control, for the ekControl rows of a map: the
// control's default source interface and its type information come from the
// control's class information; an event reaches the row's handler with the
// arguments that type information declares, through DispCallFunc and a small
// call thunk that puts the dialog object in place of `this`.
// Trap: nothing below DispCallFunc catches (see the call thunk below); a
// handler's exception must end before it reaches the system's COM library.
#include "dhtml/HtmlEventsInternal.h"

#include "base/HResult.h"
#include "base/Owners.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace html_events_detail;

namespace {

// The call of a handler through DispCallFunc.
//
// THE TRAP: DispCallFunc is the system's COM library; nothing below it (the
// trampoline it calls, the handler) may let an exception unwind through it.
// So the trampoline does not jump to the handler: it saves the argument
// registers and the place of the stack arguments in a frame and calls
// RunHandlerInFrame, a C++ frame that catches everything, which replays the
// call with the same registers and stack arguments. A throwing handler thus
// ends in that frame; the trampoline returns 0 to DispCallFunc, and
// CallHandler answers what the other sinks answer (DISP_E_EXCEPTION).
//
// The object that DispCallFunc calls: the first slot of its table is the
// trampoline. `caught` is S_OK, or DISP_E_EXCEPTION when the handler threw.
struct CallThunk {
    const void* const* table;
    void* self;      // the dialog object (`this` of the handler)
    void* function;  // the handler's code
    HRESULT caught;
};
static_assert(offsetof(CallThunk, self) == 8 && offsetof(CallThunk, function) == 16, "trampoline offsets");

// One call in flight, on the trampoline's stack. The handler takes `this` and
// at most kMaxParams words: three more in registers (rdx/xmm1, r8/xmm2,
// r9/xmm3, both kinds kept, as the caller loaded only one of them) and up to
// five on the stack above the trampoline's return address and home space.
struct HandlerCallFrame {
    CallThunk* thunk;
    uint64_t rdx, r8, r9;
    uint64_t xmm1, xmm2, xmm3;
    const uint64_t* stackArguments;
    uint64_t rax;   // the handler's integer answer (0 when it threw)
    uint64_t xmm0;  // its floating-point answer (0 when it threw)
};
static_assert(offsetof(HandlerCallFrame, rdx) == 8 && offsetof(HandlerCallFrame, xmm1) == 32 &&
                  offsetof(HandlerCallFrame, stackArguments) == 56 && offsetof(HandlerCallFrame, rax) == 64 &&
                  offsetof(HandlerCallFrame, xmm0) == 72 && sizeof(HandlerCallFrame) == 80,
              "trampoline frame offsets");
static_assert(HtmlControlEventFunction::kMaxParams + 1 - 4 <= 5, "at most five stack arguments are replayed");

}  // namespace

extern "C" void VelmoraHtmlEventCallThunk();
extern "C" void VelmoraReplayHtmlEventHandler(HandlerCallFrame* frame);
extern "C" void VelmoraRunHtmlEventHandlerInFrame(HandlerCallFrame* frame) noexcept;

// Both routines carry unwind information, so that an exception of the handler
// unwinds through the replay to the catching frame above it.
__asm__(
    ".text\n"
    ".p2align 4\n"
    ".globl VelmoraHtmlEventCallThunk\n"
    ".def VelmoraHtmlEventCallThunk; .scl 2; .type 32; .endef\n"
    ".seh_proc VelmoraHtmlEventCallThunk\n"
    "VelmoraHtmlEventCallThunk:\n"
    "    pushq %rbx\n"
    "    .seh_pushreg %rbx\n"
    "    subq $112, %rsp\n"
    "    .seh_stackalloc 112\n"
    "    .seh_endprologue\n"
    "    leaq 32(%rsp), %rbx\n"
    "    movq %rcx, 0(%rbx)\n"
    "    movq %rdx, 8(%rbx)\n"
    "    movq %r8, 16(%rbx)\n"
    "    movq %r9, 24(%rbx)\n"
    "    movq %xmm1, 32(%rbx)\n"
    "    movq %xmm2, 40(%rbx)\n"
    "    movq %xmm3, 48(%rbx)\n"
    "    leaq 160(%rsp), %rax\n"  // the caller's fifth argument: entry rsp + 40
    "    movq %rax, 56(%rbx)\n"
    "    movq $0, 64(%rbx)\n"
    "    movq $0, 72(%rbx)\n"
    "    movq %rbx, %rcx\n"
    "    call VelmoraRunHtmlEventHandlerInFrame\n"
    "    movq 64(%rbx), %rax\n"
    "    movq 72(%rbx), %xmm0\n"
    "    addq $112, %rsp\n"
    "    popq %rbx\n"
    "    ret\n"
    ".seh_endproc\n"
    "\n"
    ".p2align 4\n"
    ".globl VelmoraReplayHtmlEventHandler\n"
    ".def VelmoraReplayHtmlEventHandler; .scl 2; .type 32; .endef\n"
    ".seh_proc VelmoraReplayHtmlEventHandler\n"
    "VelmoraReplayHtmlEventHandler:\n"
    "    pushq %rbx\n"
    "    .seh_pushreg %rbx\n"
    "    subq $80, %rsp\n"
    "    .seh_stackalloc 80\n"
    "    .seh_endprologue\n"
    "    movq %rcx, %rbx\n"
    "    movq 56(%rbx), %rax\n"
    "    movq 0(%rax), %r10\n"
    "    movq %r10, 32(%rsp)\n"
    "    movq 8(%rax), %r10\n"
    "    movq %r10, 40(%rsp)\n"
    "    movq 16(%rax), %r10\n"
    "    movq %r10, 48(%rsp)\n"
    "    movq 24(%rax), %r10\n"
    "    movq %r10, 56(%rsp)\n"
    "    movq 32(%rax), %r10\n"
    "    movq %r10, 64(%rsp)\n"
    "    movq 0(%rbx), %rax\n"
    "    movq 8(%rax), %rcx\n"
    "    movq 8(%rbx), %rdx\n"
    "    movq 16(%rbx), %r8\n"
    "    movq 24(%rbx), %r9\n"
    "    movq 32(%rbx), %xmm1\n"
    "    movq 40(%rbx), %xmm2\n"
    "    movq 48(%rbx), %xmm3\n"
    "    callq *16(%rax)\n"
    "    movq %rax, 64(%rbx)\n"
    "    movq %xmm0, 72(%rbx)\n"
    "    addq $80, %rsp\n"
    "    popq %rbx\n"
    "    ret\n"
    ".seh_endproc\n");

namespace {
const void* const kCallThunkTable[] = {reinterpret_cast<const void*>(&VelmoraHtmlEventCallThunk)};
}  // namespace

// The catching frame between the trampoline and the handler.
extern "C" __attribute__((used)) void VelmoraRunHtmlEventHandlerInFrame(HandlerCallFrame* frame) noexcept {
    frame->thunk->caught = ComBoundaryAs(DISP_E_EXCEPTION, [frame]() -> HRESULT {
        VelmoraReplayHtmlEventHandler(frame);
        return S_OK;
    });
}

namespace {

// The type library and default source interface of a control, from its
// class description.
HRESULT GetObjectSourceInterface(IUnknown* control, GUID* libId, IID* sourceIid, WORD* major, WORD* minor) {
    *libId = GUID_NULL;
    *sourceIid = IID_NULL;
    *major = *minor = 0;
    RETURN_HR_IF(E_INVALIDARG, !control);
    CComPtr<IProvideClassInfo> provider;
    RETURN_IF_FAILED(control->QueryInterface(IID_IProvideClassInfo, reinterpret_cast<void**>(&provider)));
    RETURN_HR_IF(E_NOINTERFACE, !provider);
    CComPtr<ITypeInfo> classInfo;
    RETURN_IF_FAILED(provider->GetClassInfo(&classInfo));
    RETURN_HR_IF(E_FAIL, !classInfo);
    CComPtr<ITypeLib> library;
    UINT index = 0;
    RETURN_IF_FAILED(classInfo->GetContainingTypeLib(&library, &index));
    RETURN_HR_IF(E_FAIL, !library);
    {
        LibAttrRecord libAttr(library);
        RETURN_IF_FAILED(library->GetLibAttr(libAttr.Receive()));
        *libId = libAttr->guid;
        *major = libAttr->wMajorVerNum;
        *minor = libAttr->wMinorVerNum;
    }

    CComPtr<IProvideClassInfo2> provider2;
    if (SUCCEEDED(control->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&provider2))) &&
        provider2 && SUCCEEDED(provider2->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, sourceIid)) &&
        *sourceIid != IID_NULL)
        return S_OK;

    UINT implCount = 0;
    {
        TypeAttrRecord classAttr(classInfo);
        RETURN_IF_FAILED(classInfo->GetTypeAttr(classAttr.Receive()));
        implCount = classAttr->cImplTypes;
    }
    for (UINT i = 0; i < implCount; ++i) {
        INT flags = 0;
        if (FAILED(classInfo->GetImplTypeFlags(i, &flags))) continue;
        if (flags != (IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) continue;
        HREFTYPE ref = 0;
        CComPtr<ITypeInfo> sourceInfo;
        if (FAILED(classInfo->GetRefTypeOfImplType(i, &ref)) || FAILED(classInfo->GetRefTypeInfo(ref, &sourceInfo)))
            continue;
        TypeAttrRecord sourceAttr(sourceInfo);
        if (FAILED(sourceInfo->GetTypeAttr(sourceAttr.Receive()))) continue;
        *sourceIid = sourceAttr->guid;
        return S_OK;
    }
    return E_FAIL;
}

// The two words of a member function pointer of this ABI: the function (or
// one more than its table offset when virtual) and the adjustment of `this`.
struct MemberFunctionWords {
    uintptr_t function;
    ptrdiff_t adjustment;
};
static_assert(sizeof(HtmlEventHandler) == sizeof(MemberFunctionWords), "member function pointer layout");

}  // namespace

CControlEventSink::CControlEventSink() noexcept = default;

CControlEventSink::CControlEventSink(IDispatch* control, CHtmlEventDispatcher* dispatcher, const wchar_t* controlId,
                                     LONG_PTR dialogOffset) noexcept
    : m_controlName(controlId), m_dispatcher(dispatcher), m_dialogOffset(dialogOffset) {
    Connect(control);
}

CControlEventSink::~CControlEventSink() { Disconnect(); }

HRESULT CControlEventSink::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || (m_sourceIid != IID_NULL && iid == m_sourceIid)) {
        *out = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CControlEventSink::AddRef() { return AddSinkReference(m_refs); }

ULONG CControlEventSink::Release() {
    const LONG left = ::InterlockedDecrement(&m_refs);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT CControlEventSink::GetTypeInfoCount(UINT* count) {
    if (count) *count = 0;
    return E_NOTIMPL;
}

HRESULT CControlEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT CControlEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT CControlEventSink::Connect(IDispatch* control) {
    m_control = control;
    RETURN_HR_IF(E_INVALIDARG, !control);
    RETURN_IF_FAILED(GetObjectSourceInterface(control, &m_typeLibId, &m_sourceIid, &m_typeLibMajor, &m_typeLibMinor));
    CComPtr<ITypeLib> library;
    RETURN_IF_FAILED(::LoadRegTypeLib(m_typeLibId, m_typeLibMajor, m_typeLibMinor, LOCALE_USER_DEFAULT, &library));
    RETURN_IF_FAILED(library->GetTypeInfoOfGuid(m_sourceIid, &m_typeInfo));
    return AdviseConnection(control, m_sourceIid, static_cast<IDispatch*>(this), &m_cookie);
}

HRESULT CControlEventSink::Disconnect() {
    if (m_cookie == 0) return S_FALSE;
    const HRESULT hr = UnadviseConnection(m_control, m_sourceIid, m_cookie);
    m_cookie = 0;
    return hr;
}

HRESULT CControlEventSink::Invoke(DISPID dispid, REFIID, LCID locale, WORD, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO*, UINT*) {
    const DeliveryReference delivering(static_cast<IDispatch*>(this));
    RemapEventDispid(dispid);
    const HtmlEventMapEntry* map = m_dispatcher ? m_dispatcher->GetHtmlEventMap() : nullptr;
    const HtmlEventMapEntry* row = FindMapRow(map, dispid, [&](const HtmlEventMapEntry& candidate) {
        return candidate.kind == ekControl && SameName(candidate.name, m_controlName);
    });
    if (!row) return DISP_E_MEMBERNOTFOUND;
    HtmlControlEventFunction function;
    if (FAILED(GetFuncInfo(m_sourceIid, dispid, locale, &function))) return S_OK;
    return CallHandler(row->handler, function, params, result);
}

HRESULT CControlEventSink::GetUserDefinedType(HREFTYPE type, VARTYPE* vt) {
    RETURN_HR_IF(E_POINTER, !vt);
    *vt = VT_USERDEFINED;
    RETURN_HR_IF(E_FAIL, !m_typeInfo);
    CComPtr<ITypeInfo> info;
    RETURN_IF_FAILED(m_typeInfo->GetRefTypeInfo(type, &info));
    TypeAttrRecord attr(info);
    RETURN_IF_FAILED(info->GetTypeAttr(attr.Receive()));
    switch (attr->typekind) {
    case TKIND_ENUM: *vt = VT_I4; break;
    case TKIND_ALIAS: *vt = attr->tdescAlias.vt; break;
    case TKIND_DISPATCH: *vt = VT_DISPATCH; break;
    case TKIND_INTERFACE:
    case TKIND_COCLASS: *vt = VT_UNKNOWN; break;
    default: break;
    }
    return S_OK;
}

HRESULT CControlEventSink::GetFuncInfo(REFIID, DISPID dispid, LCID, HtmlControlEventFunction* function) {
    RETURN_HR_IF(E_POINTER, !function);
    RETURN_HR_IF(E_FAIL, !m_typeInfo);
    UINT count = 0;
    {
        TypeAttrRecord attr(m_typeInfo);
        RETURN_IF_FAILED(m_typeInfo->GetTypeAttr(attr.Receive()));
        count = attr->cFuncs;
    }
    auto typeOf = [&](const TYPEDESC& desc) -> VARTYPE {
        if (desc.vt == VT_PTR && desc.lptdesc) {
            VARTYPE inner = desc.lptdesc->vt;
            if (inner == VT_USERDEFINED) GetUserDefinedType(desc.lptdesc->hreftype, &inner);
            return static_cast<VARTYPE>(inner | VT_BYREF);
        }
        VARTYPE vt = desc.vt;
        if (vt == VT_USERDEFINED) GetUserDefinedType(desc.hreftype, &vt);
        return vt;
    };
    for (UINT i = 0; i < count; ++i) {
        FuncDescRecord desc(m_typeInfo);
        if (FAILED(m_typeInfo->GetFuncDesc(i, desc.Receive()))) continue;
        if (desc->memid != dispid) continue;
        HRESULT hr = S_OK;
        if (desc->cParams > HtmlControlEventFunction::kMaxParams) {
            hr = E_FAIL;
        } else {
            function->callConv = desc->callconv;
            function->resultType = typeOf(desc->elemdescFunc.tdesc);
            function->paramCount = desc->cParams;
            for (int p = 0; p < desc->cParams; ++p) function->paramTypes[p] = typeOf(desc->lprgelemdescParam[p].tdesc);
        }
        return hr;
    }
    return E_FAIL;
}

HRESULT CControlEventSink::CallHandler(HtmlEventHandler handler, const HtmlControlEventFunction& function,
                                       DISPPARAMS* params, VARIANT* result) {
    const int count = function.paramCount;
    RETURN_HR_IF(E_INVALIDARG, count < 0 || count > HtmlControlEventFunction::kMaxParams);
    RETURN_HR_IF(E_INVALIDARG, !m_dispatcher || !handler);
    const UINT given = params ? params->cArgs : 0;
    // Fewer arguments than the declared parameters: the handler is not called.
    RETURN_HR_IF(DISP_E_BADPARAMCOUNT, given < static_cast<UINT>(count));

    // The arguments as the handler declares them (the event's arguments are
    // stored last first); by-value arguments of another type are converted.
    VARIANTARG converted[HtmlControlEventFunction::kMaxParams];
    VARIANTARG* arguments[HtmlControlEventFunction::kMaxParams] = {};
    VARTYPE types[HtmlControlEventFunction::kMaxParams] = {};
    for (int i = 0; i < count; ++i) ::VariantInit(&converted[i]);
    struct ClearConverted {
        VARIANTARG* values;
        int count;
        ~ClearConverted() {
            for (int i = 0; i < count; ++i) ::VariantClear(&values[i]);
        }
    } clearConverted{converted, count};
    for (int i = 0; i < count; ++i) {
        VARIANTARG* argument = &params->rgvarg[static_cast<int>(given) - 1 - i];
        VARTYPE type = function.paramTypes[i];
        if (type == VT_VARIANT) {
            // Passed as the VARIANT itself.
        } else if (argument->vt != type) {
            if (type & VT_BYREF) return DISP_E_TYPEMISMATCH;
            RETURN_IF_FAILED(::VariantChangeType(&converted[i], argument, 0, type));
            argument = &converted[i];
        }
        arguments[i] = argument;
        types[i] = type;
    }

    MemberFunctionWords words;
    std::memcpy(&words, &handler, sizeof(words));
    void* self = reinterpret_cast<char*>(m_dispatcher) + words.adjustment;
    void* target = (words.function & 1)
                       ? *reinterpret_cast<void**>(*reinterpret_cast<char**>(self) + (words.function - 1))
                       : reinterpret_cast<void*>(words.function);
    CallThunk thunk = {kCallThunkTable, self, target, S_OK};

    CComVariant temporary;
    VARIANT* answer = result ? result : &temporary;
    const HRESULT hr = ::DispCallFunc(&thunk, 0, function.callConv, function.resultType, static_cast<UINT>(count),
                                      count ? types : nullptr, count ? arguments : nullptr, answer);
    if (FAILED(thunk.caught)) {
        // The handler threw: what DispCallFunc made of the zero answer is no answer.
        ::VariantClear(answer);
        return thunk.caught;
    }
    return hr;
}
