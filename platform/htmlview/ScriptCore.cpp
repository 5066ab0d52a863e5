// The shared scripting core: dispatch arguments and results, the IDispatchEx
// behaviour of every object, connection points.
#include "ScriptCore.h"
#include "TestFaults.h"

#include <algorithm>
#include <unordered_set>

namespace htmlview {

// Rises in each Scriptable constructor and falls in its destructor, interlocked so it can be read
// from any thread.
LONG g_liveObjects = 0;

namespace {

// Every live object, for the lookup by identity. A set: objects come and go
// by the thousand on large pages.
std::unordered_set<Scriptable*>& LiveScriptables() {
    // Built on first use; every Scriptable constructor and destructor goes through it.
    static std::unordered_set<Scriptable*> live;
    return live;
}

// _wcsicmp is used when the caller asked for fdexNameCaseInsensitive, wcscmp otherwise.
bool NamesEqual(const wchar_t* a, const wchar_t* b, bool caseInsensitive) {
    return caseInsensitive ? _wcsicmp(a, b) == 0 : wcscmp(a, b) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Argument helpers

UINT PositionalCount(const DISPPARAMS* params) {
    // Named arguments are counted in cArgs, so they are subtracted: cArgs 3 with cNamedArgs 1
    // gives 2 positional. Null params gives 0.
    return params ? params->cArgs - params->cNamedArgs : 0;
}


// rgvarg holds arguments in reverse order, so positional i sits at cArgs-1-i: with cArgs 2 and
// none named, argument 0 is rgvarg[1]. An index past the positional count gives nullptr.
VARIANT* PositionalArg(DISPPARAMS* params, UINT i) {
    if (!params || i >= PositionalCount(params)) return nullptr;
    return &params->rgvarg[params->cArgs - 1 - i];
}


// The value being put is the argument named DISPID_PROPERTYPUT. With none named it is rgvarg[0],
// the last argument in reverse order. No arguments gives nullptr.
VARIANT* PutValue(DISPPARAMS* params) {
    if (!params || !params->cArgs) return nullptr;
    for (UINT k = 0; k < params->cNamedArgs; ++k)
        if (params->rgdispidNamedArgs[k] == DISPID_PROPERTYPUT) return &params->rgvarg[k];
    return &params->rgvarg[0];
}

HRESULT ArgToString(const VARIANT* value, std::wstring& out) {
    if (!value) return DISP_E_PARAMNOTFOUND;
    UniqueVariant copy;
    // The conversion goes into a copy, so the caller's VARIANT is never changed.
    HRESULT hr = VariantChangeType(copy.Receive(), const_cast<VARIANT*>(value), 0, VT_BSTR);
    if (FAILED(hr)) {
        // Objects and empties still have a text in scripts.
        if (value->vt == VT_EMPTY) { out.clear(); return S_OK; }
        // Null gives the text "null"; any other type that fails to convert returns the
        // conversion's error.
        if (value->vt == VT_NULL) { out = L"null"; return S_OK; }
        return hr;
    }
    // The length comes from SysStringLen, so embedded nulls are kept; a null BSTR gives an empty
    // string.
    out.assign(copy->bstrVal ? copy->bstrVal : L"", SysStringLen(copy->bstrVal));
    return S_OK;
}

HRESULT ReturnString(const std::wstring& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT ReturnStringVariant(const std::wstring& text, VARIANT* result) {
    // A null result means the caller wants no value, so this succeeds without allocating.
    if (!result) return S_OK;
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
    // On allocation failure the variant is left empty instead of VT_BSTR with a null string.
    if (!result->bstrVal) { result->vt = VT_EMPTY; return E_OUTOFMEMORY; }
    return S_OK;
}


HRESULT ReturnDispatchVariant(ComPtr<IDispatch> object, VARIANT* result) {
    if (!result) return S_OK;
    result->vt = VT_DISPATCH;
    // The object is taken by value, so its reference passes into result without another AddRef.
    result->pdispVal = object.Release();
    return S_OK;
}

// ---------------------------------------------------------------------------
// Scriptable

Scriptable::Scriptable() {
    InterlockedIncrement(&g_liveObjects);
    // Registration lets FromIdentity find this object.
    LiveScriptables().insert(this);
}

Scriptable::~Scriptable() {
    // Expandos are dropped while the object is still registered, because a value's release may
    // look objects up by identity.
    DropExpandos();
    LiveScriptables().erase(this);
    InterlockedDecrement(&g_liveObjects);
}

Scriptable* Scriptable::FromIdentity(IUnknown* identity) {
    if (!identity) return nullptr;
    ComPtr<IUnknown> unknown;
    // Asking for IUnknown gives the object's identity pointer, which is compared with each live
    // object's Dispatch(); the scan is linear in the number of live objects.
    if (FAILED(identity->QueryInterface(IID_IUnknown, unknown.ReceiveVoid()))) return nullptr;
    for (Scriptable* s : LiveScriptables()) {
        if (static_cast<IUnknown*>(s->Dispatch()) == unknown.Get()) return s;
    }
    return nullptr;
}

void Scriptable::DropExpandos() {
    // Values are cleared after the list is emptied (as `dropped` goes):
    // clearing may release an object whose destruction comes back here.
    std::vector<Expando> dropped;
    // The swap empties m_expandos at once; the values are destroyed only when `dropped` leaves
    // scope.
    dropped.swap(m_expandos);
}

void Scriptable::CopyExpandoValues(std::vector<UniqueVariant>& values) const {
    // Values are appended to what the caller already holds. Deleted entries are skipped, and a
    // copy that fails is left out without an error.
    values.reserve(values.size() + m_expandos.size());
    for (const auto& e : m_expandos) {
        if (e.deleted) continue;
        UniqueVariant copy;
        if (SUCCEEDED(VariantCopy(copy.Receive(), const_cast<VARIANT*>(e.value.Get()))))
            values.push_back(std::move(copy));
    }
}

void Scriptable::FaultIfArmed() {
    // The flag is cleared before the fault, so each arming faults once.
    if (!m_faultArmed) return;
    m_faultArmed = false;
    // A real access violation, not a trap the compiler could put in its place.
    static int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// By default a class adds no names beyond its table and its expandos.
HRESULT Scriptable::ResolveExtra(BSTR, DWORD, DISPID*) { return DISP_E_UNKNOWNNAME; }

HRESULT Scriptable::InvokeExtra(DISPID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, IServiceProvider*) {
    return DISP_E_MEMBERNOTFOUND;
}

// Names are looked up in this order: the class's member table, live expandos, ResolveExtra, then
// creation of a new expando when fdexNameEnsure is set.
HRESULT Scriptable::DoGetDispID(BSTR name, DWORD flags, DISPID* id) {
    FaultIfArmed();
    if (!id) return E_POINTER;
    *id = DISPID_UNKNOWN;
    if (!name) return E_INVALIDARG;
    const bool noCase = (flags & fdexNameCaseInsensitive) != 0;
    for (const MemberInfo* m = Members(); m && m->name; ++m) {
        if (NamesEqual(m->name, name, noCase)) { *id = m->id; return S_OK; }
    }
    for (size_t k = 0; k < m_expandos.size(); ++k) {
        // An expando's id is kExpandoBase plus its index; the third expando (index 2) is
        // kExpandoBase+2.
        if (!m_expandos[k].deleted && NamesEqual(m_expandos[k].name.c_str(), name, noCase)) {
            *id = kExpandoBase + static_cast<DISPID>(k);
            return S_OK;
        }
    }
    HRESULT hr = ResolveExtra(name, flags, id);
    // Any answer from ResolveExtra other than DISP_E_UNKNOWNNAME, a success or another error, is
    // final.
    if (hr != DISP_E_UNKNOWNNAME) return hr;
    if (!(flags & fdexNameEnsure)) return DISP_E_UNKNOWNNAME;
    // A deleted slot with exactly the same name is revived, keeping its old id and not growing the
    // list; its value was reset on deletion, so it starts empty.
    for (size_t k = 0; k < m_expandos.size(); ++k) {
        if (m_expandos[k].deleted && m_expandos[k].name == name) {
            m_expandos[k].deleted = false;
            *id = kExpandoBase + static_cast<DISPID>(k);
            return S_OK;
        }
    }
    // A new expando starts with an empty value.
    m_expandos.push_back(Expando{name, UniqueVariant(), false});
    *id = kExpandoBase + static_cast<DISPID>(m_expandos.size() - 1);
    return S_OK;
}

HRESULT Scriptable::DoGetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids) {
    FaultIfArmed();
    if (!names || !ids) return E_POINTER;
    if (count == 0) return S_OK;
    // Only the first name is resolved; it is copied into a BSTR because DoGetDispID takes one.
    const UniqueBstr name(SysAllocString(names[0]));
    if (!name) return E_OUTOFMEMORY;
    // Lookups through IDispatch are always case-insensitive. Names after the first (parameter
    // names) get DISPID_UNKNOWN, and a success then reports DISP_E_UNKNOWNNAME.
    HRESULT hr = DoGetDispID(name.Get(), fdexNameCaseInsensitive, &ids[0]);
    for (UINT k = 1; k < count; ++k) ids[k] = DISPID_UNKNOWN;
    if (SUCCEEDED(hr) && count > 1) return DISP_E_UNKNOWNNAME;
    return hr;
}

HRESULT Scriptable::DoInvokeEx(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* ei, IServiceProvider* caller) {
    FaultIfArmed();
    // The result is initialised before any path, so callers can clear it on every return.
    if (result) VariantInit(result);
    // Expando ids run from kExpandoBase up to, but not including, kExtraBase.
    if (id >= kExpandoBase && id < kExtraBase) {
        size_t k = static_cast<size_t>(id - kExpandoBase);
        if (k >= m_expandos.size() || m_expandos[k].deleted) return DISP_E_MEMBERNOTFOUND;
        // A put and a putref store the value the same way.
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            VARIANT* value = PutValue(params);
            if (!value) return DISP_E_PARAMNOTFOUND;
            UniqueVariant copy;
            // VariantCopyInd follows by-reference arguments, so the stored value does not point
            // into the caller's variables.
            HRESULT hr = VariantCopyInd(copy.Receive(), value);
            if (FAILED(hr)) return hr;
            // Last: the old value's release may come back and change the list.
            m_expandos[k].value.Reset(copy.Release());
            return S_OK;
        }
        const VARIANT& value = *m_expandos[k].value.Get();
        if ((flags & DISPATCH_METHOD) && value.vt == VT_DISPATCH && value.pdispVal) {
            // A function stored on this object runs with the object as `this`.
            // Held across the call: the function may delete the member.
            ComPtr<IDispatch> function = ComPtr<IDispatch>::Copy(value.pdispVal);
            UINT positional = PositionalCount(params);
            // Slot 0 is the named `this`; the positional arguments, which sit at the tail of
            // rgvarg, follow in the same reverse order. Any named arguments of the original call
            // are dropped.
            std::vector<VARIANT> args(positional + 1);
            // These are shallow copies that take no references; they serve only for the nested
            // call.
            for (UINT i = 0; i < positional; ++i) args[i + 1] = params->rgvarg[params->cArgs - positional + i];
            args[0].vt = VT_DISPATCH;
            // The object's own pointer is passed as `this` without an extra reference.
            args[0].pdispVal = Dispatch();
            DISPID named = DISPID_THIS;
            // The fields are rgvarg, the named ids, the argument count and the named count: one
            // named argument, DISPID_THIS.
            DISPPARAMS call = {args.data(), &named, positional + 1, 1};
            ComPtr<IDispatchEx> functionEx;
            // IDispatchEx is preferred because it passes the caller's service provider on.
            if (SUCCEEDED(function->QueryInterface(IID_IDispatchEx, functionEx.ReceiveVoid())))
                return functionEx->InvokeEx(DISPID_VALUE, lcid, DISPATCH_METHOD, &call, result, ei, caller);
            return function->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_METHOD, &call, result, ei, nullptr);
        }
        // A get copies the stored value; with no result wanted it just succeeds. Any other call on
        // a non-function value fails.
        if (flags & DISPATCH_PROPERTYGET) return result ? VariantCopy(result, const_cast<VARIANT*>(&value)) : S_OK;
        return DISP_E_MEMBERNOTFOUND;
    }
    // Ids at or above kExtraBase belong to the class's own extension.
    if (id >= kExtraBase) return InvokeExtra(id, lcid, flags, params, result, ei, caller);
    for (const MemberInfo* m = Members(); m && m->name; ++m) {
        // Ids in the class's table go to InvokeMember.
        if (m->id == id) return InvokeMember(id, flags, params, result);
    }
    // DISPID_VALUE reaches InvokeMember even when the table does not list it.
    if (id == DISPID_VALUE) return InvokeMember(id, flags, params, result);
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT Scriptable::DoDeleteMemberByName(BSTR name, DWORD flags) {
    if (!name) return E_INVALIDARG;
    const bool noCase = (flags & fdexNameCaseInsensitive) != 0;
    // Only live expandos can be deleted, first match first; class members give S_FALSE.
    for (auto& e : m_expandos) {
        if (!e.deleted && NamesEqual(e.name.c_str(), name, noCase)) {
            e.deleted = true;
            e.value.Reset();  // last: the release may come back here
            return S_OK;
        }
    }
    return S_FALSE;
}

HRESULT Scriptable::DoDeleteMemberByDispID(DISPID id) {
    // Ids outside the expando range cannot be deleted and give S_FALSE, as do unknown or
    // already-deleted slots.
    if (id < kExpandoBase || id >= kExtraBase) return S_FALSE;
    size_t k = static_cast<size_t>(id - kExpandoBase);
    if (k >= m_expandos.size() || m_expandos[k].deleted) return S_FALSE;
    m_expandos[k].deleted = true;
    m_expandos[k].value.Reset();  // last: the release may come back here
    return S_OK;
}

HRESULT Scriptable::DoGetMemberName(DISPID id, BSTR* name) {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (id >= kExpandoBase && id < kExtraBase) {
        size_t k = static_cast<size_t>(id - kExpandoBase);
        if (k >= m_expandos.size() || m_expandos[k].deleted) return DISP_E_MEMBERNOTFOUND;
        // The name is returned as it was stored when the expando was created.
        return ReturnString(m_expandos[k].name, name);
    }
    for (const MemberInfo* m = Members(); m && m->name; ++m)
        if (m->id == id) return ReturnString(m->name, name);
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT Scriptable::DoGetNextDispID(DWORD, DISPID id, DISPID* next) {
    if (!next) return E_POINTER;
    *next = DISPID_UNKNOWN;
    // Order: the class's members, then the members created by name.
    const MemberInfo* members = Members();
    // DISPID_STARTENUM takes the first table member. After the last table member, takeNext carries
    // over to the expandos.
    bool takeNext = id == DISPID_STARTENUM;
    if (id < kExpandoBase) {
        for (const MemberInfo* m = members; m && m->name; ++m) {
            if (takeNext) { *next = m->id; return S_OK; }
            if (m->id == id) takeNext = true;
        }
        // An id that is not in the table (and is not the start) ends the enumeration.
        if (!takeNext) return S_FALSE;
    }
    // After expando k the search resumes at k+1, skipping deleted slots: with slot 0 live, 1
    // deleted and 2 live, the id after kExpandoBase gives kExpandoBase+2.
    size_t from = id >= kExpandoBase && id < kExtraBase ? static_cast<size_t>(id - kExpandoBase) + 1 : 0;
    for (size_t k = from; k < m_expandos.size(); ++k) {
        if (!m_expandos[k].deleted) { *next = kExpandoBase + static_cast<DISPID>(k); return S_OK; }
    }
    return S_FALSE;
}

// ---------------------------------------------------------------------------
// Connection points

namespace {

// Enumerates exactly one connection point; the position is 0 before it and 1 after.
class ConnectionPointEnum final : public IEnumConnectionPoints {
public:
    // Holds a reference to `point`.
    explicit ConnectionPointEnum(IConnectionPoint* point) : m_point(ComPtr<IConnectionPoint>::Copy(point)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IEnumConnectionPoints) {
            *out = static_cast<IEnumConnectionPoints*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_ref); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG r = InterlockedDecrement(&m_ref);
        if (r == 0) delete this;
        return r;
    }
    HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** points, ULONG* fetched) override {
        if (!points) return E_POINTER;
        ULONG n = 0;
        // At most one point is returned whatever the count, so asking for more gives S_FALSE.
        if (count > 0 && m_position == 0) {
            m_point.CopyTo(&points[0]);
            n = 1;
            m_position = 1;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        // The position stops at 1, however far is skipped.
        m_position = std::min<ULONG>(1, m_position + count);
        return m_position == 1 && count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override { m_position = 0; return S_OK; }
    HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** out) override {
        if (!out) return E_POINTER;
        auto* copy = new (std::nothrow) ConnectionPointEnum(m_point.Get());
        if (!copy) return E_OUTOFMEMORY;
        // A clone starts where this enumerator stands.
        copy->m_position = m_position;
        *out = copy;
        return S_OK;
    }

private:
    ~ConnectionPointEnum() = default;
    // Starts at 1: the reference belongs to the creator.
    LONG m_ref = 1;
    ComPtr<IConnectionPoint> m_point;
    ULONG m_position = 0;
};

}  // namespace

HRESULT EnumOneConnectionPoint(IConnectionPoint* point, IEnumConnectionPoints** out) {
    if (!out) return E_POINTER;
    *out = new (std::nothrow) ConnectionPointEnum(point);
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT FindDispatchConnectionPoint(DispatchConnectionPoint& point, REFIID iid, IConnectionPoint** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only IDispatch is offered as a connection interface.
    if (iid != IID_IDispatch) return CONNECT_E_NOCONNECTION;
    *out = ComPtr<IConnectionPoint>::Copy(&point).Release();
    return S_OK;
}

DispatchConnectionPoint::~DispatchConnectionPoint() { DropSinks(); }

void DispatchConnectionPoint::DropSinks() {
    // The sinks are released after the list is emptied: a release may run a
    // sink's code that comes back here.
    std::vector<Sink> dropped;
    // The same pattern as DropExpandos: the list is empty before any sink is released.
    dropped.swap(m_sinks);
}

HRESULT DispatchConnectionPoint::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IConnectionPoint) {
        *out = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

HRESULT DispatchConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = IID_IDispatch;
    return S_OK;
}

HRESULT DispatchConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    if (!out) return E_POINTER;
    *out = ComPtr<IConnectionPointContainer>::Copy(m_container).Release();
    return S_OK;
}

HRESULT DispatchConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
    // The cookie is zeroed first, so every failure leaves it 0.
    if (cookie) *cookie = 0;
    if (!sink || !cookie) return E_POINTER;
    // The body runs inside ComBoundaryOf, so a throw from it, such as push_back failing, ends
    // there and not in the caller.
    return ComBoundaryOf<StandardExceptions>(IID_IConnectionPoint, [&]() -> HRESULT {
        ComPtr<IDispatch> dispatch;
        // Sinks must answer to IDispatch, because Fire calls them through it.
        if (FAILED(sink->QueryInterface(IID_IDispatch, dispatch.ReceiveVoid())) || !dispatch)
            return CONNECT_E_CANNOTCONNECT;
        // A point where tests can inject a failure.
        ThrowIfFaultArmed(FaultPoint::Advise);
        // Storing may fail: the sink is then released with `dispatch`.
        m_sinks.push_back({m_nextCookie, std::move(dispatch)});
        *cookie = m_nextCookie++;
        return S_OK;
    });
}

HRESULT DispatchConnectionPoint::Unadvise(DWORD cookie) {
    // Sinks are found by cookie with a linear search; an unknown cookie gives
    // CONNECT_E_NOCONNECTION.
    for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
        if (it->cookie == cookie) {
            // Released once it is off the list (its release may come back here).
            ComPtr<IDispatch> sink = std::move(it->sink);
            // `sink` still holds the reference, so it is released only when the function returns.
            m_sinks.erase(it);
            return S_OK;
        }
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT DispatchConnectionPoint::EnumConnections(IEnumConnections** out) {
    if (out) *out = nullptr;
    return E_NOTIMPL;
}

HRESULT DispatchConnectionPoint::Fire(DISPID dispid, bool* cancelled) {
    // With no sinks nothing is called, and the answer is S_FALSE.
    if (m_sinks.empty()) return S_FALSE;
    // A sink may unadvise (itself or others) while it runs, or let go of the
    // owner: call a snapshot that holds each sink and the owner, skipping
    // sinks that were unadvised meanwhile.
    const ComPtr<IUnknown> owner = ComPtr<IUnknown>::Copy(m_owner);
    std::vector<Sink> snapshot;
    snapshot.reserve(m_sinks.size());
    // The snapshot takes its own reference to each sink.
    for (const auto& s : m_sinks) snapshot.push_back({s.cookie, ComPtr<IDispatch>::Copy(s.sink.Get())});
    for (auto& s : snapshot) {
        // Cookies come from an incrementing counter, so a cookie match means the same sink is
        // still advised.
        bool stillAdvised = std::any_of(m_sinks.begin(), m_sinks.end(),
                                        [&](const Sink& x) { return x.cookie == s.cookie; });
        if (!stillAdvised) continue;
        DISPPARAMS none = {nullptr, nullptr, 0, 0};
        UniqueVariant result;
        // Sinks get no arguments; their HRESULT is ignored.
        s.sink->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, result.Receive(), nullptr,
                       nullptr);
        // Any sink returning VARIANT_FALSE sets *cancelled, and nothing here clears it. With two
        // sinks returning false then true, it stays true, so the caller must start it at false.
        if (cancelled && result.Type() == VT_BOOL && result->boolVal == VARIANT_FALSE) *cancelled = true;
    }
    return S_OK;
}

}  // namespace htmlview
