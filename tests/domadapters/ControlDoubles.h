// Test doubles of the HTML view control's objects: one object that answers
// chosen interface identifiers (all with itself, as the control's objects
// do), counts references, records the late-bound calls it receives and
// faults on demand inside them.
#pragma once

#include "TestSupport.h"

#include <dispex.h>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// An interface that only the control's objects have.
struct IControlOnly : public IUnknown {};
__CRT_UUID_DECL(IControlOnly, 0x5e1f0001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01)

namespace control_doubles {

enum class Fault { None, AccessViolation, CxxException, SoftwareException };

// The code of the software exception a double raises on demand.
constexpr DWORD kSoftwareFaultCode = 0xE0564C4D;

// Raises the fault inside the calling method.
void RaiseFault(Fault fault);

// Counts its destruction: proves that a C++ exception thrown through a
// guarded call unwound the called object's frames.
struct UnwindProbe {
    static int destroyed;
    ~UnwindProbe() { ++destroyed; }
};

class FakeControlObject : public IDispatchEx {
public:
    FakeControlObject();
    virtual ~FakeControlObject() = default;

    // What the object answers. IUnknown always; IDispatch and IDispatchEx
    // unless refused (or through a delegate); the identifiers in `answers`
    // with itself.
    std::set<GUID, bool (*)(const GUID&, const GUID&)> answers;
    bool answersDispatch = true;
    bool answersDispatchEx = true;
    IUnknown* dispatchDelegate = nullptr;    // not owned: answers IDispatch queries
    IUnknown* dispatchExDelegate = nullptr;  // not owned: answers IDispatchEx queries
    HWND window = nullptr;                   // reported by its IOleWindow part
    bool answersOleWindow = false;
    bool answersQuickActivate = false;
    std::map<GUID, int, bool (*)(const GUID&, const GUID&)> queries;  // identifier -> number of queries

    // Members: names (case-sensitive), values, and the enumeration order.
    std::map<std::wstring, DISPID> names;
    std::map<DISPID, CComVariant> values;
    std::vector<DISPID> enumeration;
    std::map<DISPID, std::wstring> memberNames;
    void AddMember(const wchar_t* name, DISPID id, const VARIANT& value);

    // Faults and chosen answers.
    Fault invokeFault = Fault::None;
    Fault namesFault = Fault::None;
    Fault enumerationFault = Fault::None;
    bool writeResultBeforeFault = false;
    bool fillErrorRecord = false;  // Invoke fills the error record with strings and fails
    HRESULT nameSpaceParentAnswer = S_OK;

    // What it saw.
    LONG refs = 1;  // the test's own reference
    int invokeCalls = 0, namesCalls = 0, dispIdCalls = 0, invokeExCalls = 0, typeInfoCountCalls = 0,
        typeInfoCalls = 0, nextDispIdCalls = 0, memberNameCalls = 0;
    DISPID lastMember = 0;
    LCID lastLcid = 0xFFFF;
    WORD lastFlags = 0;
    UINT lastArgCount = 0, lastNamedCount = 0;
    DISPID lastNamed = 0;
    CComVariant lastArg;
    VARIANT* lastResult = nullptr;
    EXCEPINFO* lastExcepInfo = nullptr;
    UINT* lastArgErr = nullptr;
    UINT argErrAtCall = 0;
    bool excepInfoZeroAtCall = false;
    std::vector<UINT> typeInfoIndexes;
    std::vector<LCID> typeInfoLcids;
    std::vector<DISPID> namedMembers;
    BSTR filledSource = nullptr, filledDescription = nullptr, filledHelpFile = nullptr;

    IUnknown* Unknown() { return static_cast<IDispatchEx*>(this); }

    // IUnknown
    STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override;
    STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
    STDMETHOD_(ULONG, Release)() override { return --refs; }
    // IDispatch
    STDMETHOD(GetTypeInfoCount)(UINT* count) override;
    STDMETHOD(GetTypeInfo)(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHOD(GetIDsOfNames)(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHOD(Invoke)(DISPID member, REFIID, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excepInfo, UINT* argErr) override;
    // IDispatchEx
    STDMETHOD(GetDispID)(BSTR name, DWORD flags, DISPID* id) override;
    STDMETHOD(InvokeEx)(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, IServiceProvider*) override;
    STDMETHOD(DeleteMemberByName)(BSTR, DWORD) override { return S_FALSE; }
    STDMETHOD(DeleteMemberByDispID)(DISPID) override { return S_FALSE; }
    STDMETHOD(GetMemberProperties)(DISPID, DWORD, DWORD* properties) override {
        if (properties) *properties = 0;
        return S_OK;
    }
    STDMETHOD(GetMemberName)(DISPID id, BSTR* name) override;
    STDMETHOD(GetNextDispID)(DWORD flags, DISPID id, DISPID* next) override;
    STDMETHOD(GetNameSpaceParent)(IUnknown** parent) override;

private:
    struct OleWindowPart : public IOleWindow {
        FakeControlObject* owner;
        STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override { return owner->QueryInterface(iid, ppv); }
        STDMETHOD_(ULONG, AddRef)() override { return owner->AddRef(); }
        STDMETHOD_(ULONG, Release)() override { return owner->Release(); }
        STDMETHOD(GetWindow)(HWND* hwnd) override { *hwnd = owner->window; return S_OK; }
        STDMETHOD(ContextSensitiveHelp)(BOOL) override { return E_NOTIMPL; }
    } m_oleWindow;
    struct QuickActivatePart : public IQuickActivate {
        FakeControlObject* owner;
        STDMETHOD(QueryInterface)(REFIID iid, void** ppv) override { return owner->QueryInterface(iid, ppv); }
        STDMETHOD_(ULONG, AddRef)() override { return owner->AddRef(); }
        STDMETHOD_(ULONG, Release)() override { return owner->Release(); }
        STDMETHOD(QuickActivate)(QACONTAINER*, QACONTROL*) override { return E_NOTIMPL; }
        STDMETHOD(SetContentExtent)(LPSIZEL) override { return E_NOTIMPL; }
        STDMETHOD(GetContentExtent)(LPSIZEL) override { return E_NOTIMPL; }
    } m_quickActivate;
};

// The COM identity of an object (no reference kept), or null.
IUnknown* Identity(IUnknown* object);

}  // namespace control_doubles
