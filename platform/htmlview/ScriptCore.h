// The shared scripting core of the control's objects: method bodies that
// throw nothing, dispatch arguments and results, the IDispatchEx behaviour
// every object shares, and connection points for IDispatch sinks.
#pragma once

#include "base/Boundary.h"
#include "base/Owners.h"

#include <windows.h>
#include <dispex.h>
#include <ocidl.h>
#include <olectl.h>

#include <new>
#include <string>
#include <vector>

namespace htmlview {

// Member identifiers: the class's own below kExpandoBase, members created
// by name from kExpandoBase, names the class resolves itself from kExtraBase.
constexpr DISPID kExpandoBase = 10000;
constexpr DISPID kExtraBase = 20000;

// Count of live control objects (for the test export).
extern LONG g_liveObjects;

// Dispatch arguments and results.
UINT PositionalCount(const DISPPARAMS* params);
// Positional argument i (0 = first), or null.
VARIANT* PositionalArg(DISPPARAMS* params, UINT i);
// The value of a property write: the argument named DISPID_PROPERTYPUT, else the last one.
VARIANT* PutValue(DISPPARAMS* params);
HRESULT ArgToString(const VARIANT* value, std::wstring& out);
HRESULT ReturnString(const std::wstring& text, BSTR* out);
HRESULT ReturnStringVariant(const std::wstring& text, VARIANT* result);
// Hands `object` to the result (VT_DISPATCH); without a result it goes.
HRESULT ReturnDispatchVariant(ComPtr<IDispatch> object, VARIANT* result);

// A member of an object's own table.
struct MemberInfo {
    const wchar_t* name;
    DISPID id;
};

// Common part of every scriptable object: reference count, members created
// by name (expandos), the fault switch for tests, and the IDispatchEx logic.
// The concrete class provides its own member table and IUnknown identity.
class Scriptable {
public:
    Scriptable();
    virtual ~Scriptable();
    Scriptable(const Scriptable&) = delete;
    Scriptable& operator=(const Scriptable&) = delete;

    // The identity of the object (its IDispatchEx).
    virtual IDispatchEx* Dispatch() = 0;
    // Drops stored values (called when the document closes).
    void DropExpandos();
    // Appends copies of the values stored on the object by name.
    void CopyExpandoValues(std::vector<UniqueVariant>& values) const;
    void ArmFault() { m_faultArmed = true; }

    static Scriptable* FromIdentity(IUnknown* identity);

protected:
    HRESULT DoGetDispID(BSTR name, DWORD flags, DISPID* id);
    HRESULT DoInvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* ei, IServiceProvider* caller);
    HRESULT DoGetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids);
    HRESULT DoDeleteMemberByName(BSTR name, DWORD flags);
    HRESULT DoDeleteMemberByDispID(DISPID id);
    HRESULT DoGetMemberName(DISPID id, BSTR* name);
    HRESULT DoGetNextDispID(DWORD flags, DISPID id, DISPID* next);
    void FaultIfArmed();

    // The class's own members.
    virtual const MemberInfo* Members() const = 0;
    virtual HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) = 0;
    // Names the class resolves beyond its table and the expandos (window:
    // the script engine's globals; collections: items by id or name).
    virtual HRESULT ResolveExtra(BSTR name, DWORD flags, DISPID* id);
    virtual HRESULT InvokeExtra(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                                EXCEPINFO* ei, IServiceProvider* caller);

    LONG m_ref = 1;

private:
    struct Expando {
        std::wstring name;
        UniqueVariant value;
        bool deleted;
    };
    std::vector<Expando> m_expandos;
    bool m_faultArmed = false;
};

// A table position the control keeps only so that the operations after it
// sit where the adapters expect them: it answers E_NOTIMPL.
#define HTMLVIEW_UNUSED_SLOT(n) \
    HRESULT STDMETHODCALLTYPE Slot##n() override { return E_NOTIMPL; }

// The IUnknown and IDispatch(Ex) methods of a Scriptable class, forwarding to
// the common logic. `Primary` is the interface that answers IDispatch.
#define HTMLVIEW_SCRIPTABLE_METHODS(Primary)                                                                   \
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_ref); }                         \
    ULONG STDMETHODCALLTYPE Release() override {                                                               \
        LONG r = InterlockedDecrement(&m_ref);                                                                 \
        if (r == 0) delete this;                                                                               \
        return r;                                                                                              \
    }                                                                                                          \
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {                                         \
        if (!count) return E_INVALIDARG;                                                                       \
        *count = 0;                                                                                            \
        return S_OK;                                                                                           \
    }                                                                                                          \
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {                             \
        if (info) *info = nullptr;                                                                             \
        return E_NOTIMPL;                                                                                      \
    }                                                                                                          \
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override { \
        return ComBoundaryOf<StandardExceptions>(IID_IDispatchEx,                                              \
                                                 [&] { return DoGetIDsOfNames(names, count, ids); });          \
    }                                                                                                          \
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID lcid, WORD flags, DISPPARAMS* params,             \
                                     VARIANT* result, EXCEPINFO* ei, UINT*) override {                         \
        return ComBoundaryOf<StandardExceptions>(IID_IDispatchEx,                                              \
                                                 [&] { return DoInvokeEx(id, lcid, flags, params, result, ei, nullptr); });\
    }                                                                                                          \
    HRESULT STDMETHODCALLTYPE GetDispID(BSTR name, DWORD flags, DISPID* id) override {                         \
        return ComBoundaryOf<StandardExceptions>(IID_IDispatchEx,                                              \
                                                 [&] { return DoGetDispID(name, flags, id); });                \
    }                                                                                                          \
    HRESULT STDMETHODCALLTYPE InvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params,                   \
                                       VARIANT* result, EXCEPINFO* ei, IServiceProvider* caller) override {    \
        return ComBoundaryOf<StandardExceptions>(IID_IDispatchEx,                                              \
                                                 [&] { return DoInvokeEx(id, lcid, flags, params, result, ei, caller); });\
    }                                                                                                          \
    HRESULT STDMETHODCALLTYPE DeleteMemberByName(BSTR name, DWORD flags) override {                            \
        return ComBoundaryOf<StandardExceptions>(IID_IDispatchEx,                                              \
                                                 [&] { return DoDeleteMemberByName(name, flags); });           \
    }                                                                                                          \
    HRESULT STDMETHODCALLTYPE DeleteMemberByDispID(DISPID id) override { return DoDeleteMemberByDispID(id); }  \
    HRESULT STDMETHODCALLTYPE GetMemberProperties(DISPID, DWORD, DWORD* props) override {                      \
        if (props) *props = 0;                                                                                 \
        return E_NOTIMPL;                                                                                      \
    }                                                                                                          \
    HRESULT STDMETHODCALLTYPE GetMemberName(DISPID id, BSTR* name) override {                                  \
        return ComBoundaryOf<StandardExceptions>(IID_IDispatchEx,                                              \
                                                 [&] { return DoGetMemberName(id, name); });                   \
    }                                                                                                          \
    HRESULT STDMETHODCALLTYPE GetNextDispID(DWORD flags, DISPID id, DISPID* next) override {                   \
        return ComBoundaryOf<StandardExceptions>(IID_IDispatchEx,                                              \
                                                 [&] { return DoGetNextDispID(flags, id, next); });            \
    }                                                                                                          \
    HRESULT STDMETHODCALLTYPE GetNameSpaceParent(IUnknown** parent) override {                                 \
        if (parent) *parent = nullptr;                                                                         \
        return E_NOTIMPL;                                                                                      \
    }                                                                                                          \
    IDispatchEx* Dispatch() override { return this; }                                                          \
    IDispatch* PrimaryDispatch() { return static_cast<Primary*>(this); }

// What every Scriptable class declares: its QueryInterface (the interfaces it
// answers), the IUnknown and IDispatch(Ex) methods above, and, protected, its
// member table and its member calls, which its own file defines. Leaves the
// class's declarations public after it.
#define HTMLVIEW_SCRIPTABLE_CLASS(Primary)                                                    \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;                \
    HTMLVIEW_SCRIPTABLE_METHODS(Primary)                                                      \
                                                                                              \
protected:                                                                                    \
    const MemberInfo* Members() const override;                                               \
    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result) override; \
                                                                                              \
public:

// The names a Scriptable class resolves beyond its table (see ResolveExtra),
// declared protected for its own file to define. Leaves the class's
// declarations public after it.
#define HTMLVIEW_SCRIPTABLE_EXTRAS                                                               \
protected:                                                                                       \
    HRESULT ResolveExtra(BSTR name, DWORD flags, DISPID* id) override;                           \
    HRESULT InvokeExtra(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,   \
                        EXCEPINFO* ei, IServiceProvider* caller) override;                       \
                                                                                                 \
public:

// A connection point for IDispatch sinks, part of its owner object (its
// IUnknown is the owner's).
class DispatchConnectionPoint : public IConnectionPoint {
public:
    DispatchConnectionPoint(IUnknown* owner, IConnectionPointContainer* container)
        : m_owner(owner), m_container(container) {}
    ~DispatchConnectionPoint();
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return m_owner->AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return m_owner->Release(); }
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override;

    // Calls every advised sink with the event number; S_FALSE when none is
    // advised. *cancelled (when given) becomes true when a sink answered false,
    // which cancels the event's default action.
    HRESULT Fire(DISPID dispid, bool* cancelled = nullptr);
    void DropSinks();

private:
    IUnknown* m_owner;  // the object this is part of: not held
    IConnectionPointContainer* m_container;  // the owner's, not held
    struct Sink {
        DWORD cookie;
        ComPtr<IDispatch> sink;
    };
    std::vector<Sink> m_sinks;
    DWORD m_nextCookie = 1;
};

HRESULT EnumOneConnectionPoint(IConnectionPoint* point, IEnumConnectionPoints** out);
// `point` for IID_IDispatch (a new reference), else CONNECT_E_NOCONNECTION.
HRESULT FindDispatchConnectionPoint(DispatchConnectionPoint& point, REFIID iid, IConnectionPoint** out);

// The IConnectionPointContainer methods of a class whose one connection point
// is `point` (a DispatchConnectionPoint member, for IDispatch sinks), and
// FireEvent, which tells that point's sinks (see DispatchConnectionPoint::Fire).
#define HTMLVIEW_DISPATCH_EVENTS(point)                                                  \
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override { \
        return EnumOneConnectionPoint(&point, out);                                        \
    }                                                                                      \
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override { \
        return FindDispatchConnectionPoint(point, iid, out);                               \
    }                                                                                      \
    HRESULT FireEvent(DISPID dispid, bool* cancelled = nullptr) { return point.Fire(dispid, cancelled); }

}  // namespace htmlview
