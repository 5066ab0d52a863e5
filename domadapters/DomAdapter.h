// The adapter framework: the common part of the adapters that present a
// desktop HTML interface over an object of the HTML view control (the inner
// object), their factory, the forwarding of late-bound calls to the inner
// object, and the partner pairs (document with document-3, element with
// element-2), whose shared lifetime is kept by AdapterPair.h.
//
// Every adapter is a CComObject: it holds one lock on the module object while
// it lives, and it is created only by CreateDomAdapter, which gives it its
// inner object once.
#pragma once

#include <atlcom.h>
#include <atldisp.h>
#include <dispex.h>
#include <mshtml.h>
#include <exdisp.h>

#include <type_traits>
#include <vector>

#include "base/HResult.h"
#include "base/TargetPlatform.h"
#include "domadapters/AdapterPair.h"
#include "domadapters/DesktopInterfaceStubs.h"
#include "domadapters/GuardedCalls.h"
#include "domadapters/HtmlViewInterfaces.h"

// The common part of the eight forwarding adapters: the desktop interface
// `Itf` (the primary interface; `Stubs` answers E_NOTIMPL for what the class
// does not provide), the IDispatchEx interface (the adapter's identity) and
// the cached late-bound interfaces of the inner object.
template <class Itf, class Stubs>
class CDomAdapter : public Stubs, public IDispatchEx {
public:
    // IDispatch, for both tables. When the adapter is its own inner object it
    // answers from its own type information; otherwise the call goes to the
    // inner IDispatchEx, else the inner IDispatch, else E_POINTER.
    STDMETHOD(GetTypeInfoCount)(UINT* count) override {
        if (AnswersFromOwnTypeInfo()) return OwnTypeInfo().GetTypeInfoCount(count);
        IDispatch* target = ForwardingTarget();
        if (!target) return E_POINTER;
        return target->GetTypeInfoCount(count);
    }
    STDMETHOD(GetTypeInfo)(UINT index, LCID lcid, ITypeInfo** info) override {
        if (AnswersFromOwnTypeInfo()) return OwnTypeInfo().GetTypeInfo(index, lcid, info);
        IDispatch* target = ForwardingTarget();
        if (!target) return E_POINTER;
        return target->GetTypeInfo(index, lcid, info);
    }
    STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
        if (AnswersFromOwnTypeInfo()) return OwnTypeInfo().GetIDsOfNames(riid, names, count, lcid, ids);
        IDispatch* target = ForwardingTarget();
        if (!target) return E_POINTER;
        return target->GetIDsOfNames(riid, names, count, lcid, ids);
    }
    STDMETHOD(Invoke)(DISPID member, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excepInfo, UINT* argErr) override {
        if (AnswersFromOwnTypeInfo()) {
            return OwnTypeInfo().Invoke(PrimaryDispatch(), member, riid, lcid, flags, params, result, excepInfo,
                                        argErr);
        }
        IDispatch* target = ForwardingTarget();
        if (!target) return E_POINTER;
        return target->Invoke(member, riid, lcid, flags, params, result, excepInfo, argErr);
    }

    // IDispatchEx: passed to the inner IDispatchEx (E_POINTER without one;
    // E_NOTIMPL when the adapter is its own inner object). GetDispID runs
    // inside the guard.
    STDMETHOD(GetDispID)(BSTR name, DWORD flags, DISPID* id) override {
        IDispatchEx* inner = CachedInnerDispatchEx();
        if (IsOwnDispatchEx(inner)) return E_NOTIMPL;
        return GuardedGetDispID(inner, name, flags, id);
    }
    STDMETHOD(InvokeEx)(DISPID id, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excepInfo, IServiceProvider* caller) override {
        IDispatchEx* inner = CachedInnerDispatchEx();
        if (IsOwnDispatchEx(inner)) return E_NOTIMPL;
        if (!inner) return E_POINTER;
        return inner->InvokeEx(id, lcid, flags, params, result, excepInfo, caller);
    }
    STDMETHOD(DeleteMemberByName)(BSTR name, DWORD flags) override {
        IDispatchEx* inner = CachedInnerDispatchEx();
        if (IsOwnDispatchEx(inner)) return E_NOTIMPL;
        if (!inner) return E_POINTER;
        return inner->DeleteMemberByName(name, flags);
    }
    STDMETHOD(DeleteMemberByDispID)(DISPID id) override {
        IDispatchEx* inner = CachedInnerDispatchEx();
        if (IsOwnDispatchEx(inner)) return E_NOTIMPL;
        if (!inner) return E_POINTER;
        return inner->DeleteMemberByDispID(id);
    }
    STDMETHOD(GetMemberProperties)(DISPID id, DWORD fetch, DWORD* properties) override {
        IDispatchEx* inner = CachedInnerDispatchEx();
        if (IsOwnDispatchEx(inner)) return E_NOTIMPL;
        if (!inner) return E_POINTER;
        return inner->GetMemberProperties(id, fetch, properties);
    }
    STDMETHOD(GetMemberName)(DISPID id, BSTR* name) override {
        IDispatchEx* inner = CachedInnerDispatchEx();
        if (IsOwnDispatchEx(inner)) return E_NOTIMPL;
        if (!inner) return E_POINTER;
        return inner->GetMemberName(id, name);
    }
    STDMETHOD(GetNextDispID)(DWORD flags, DISPID id, DISPID* next) override {
        IDispatchEx* inner = CachedInnerDispatchEx();
        if (IsOwnDispatchEx(inner)) return E_NOTIMPL;
        if (!inner) return E_POINTER;
        return inner->GetNextDispID(flags, id, next);
    }
    // A parent that the inner object reports as success without an object
    // becomes E_NOINTERFACE.
    STDMETHOD(GetNameSpaceParent)(IUnknown** parent) override {
        IDispatchEx* inner = CachedInnerDispatchEx();
        if (IsOwnDispatchEx(inner)) return E_NOTIMPL;
        if (!inner) return E_POINTER;
        HRESULT hr = inner->GetNameSpaceParent(parent);
        if (SUCCEEDED(hr) && parent && !*parent) return E_NOINTERFACE;
        return hr;
    }

    // Class operations.
    virtual ~CDomAdapter() {
        // A cache that holds the adapter itself holds no reference.
        if (m_cachedInnerDispatchEx == static_cast<IDispatchEx*>(this)) m_cachedInnerDispatchEx.Detach();
        if (IsSelf(m_cachedInnerDispatch)) m_cachedInnerDispatch.Detach();
    }
    // The inner object's IDispatch (a new reference), or null when there is
    // no inner object or it refuses.
    virtual CComPtr<IDispatch> GetInnerDispatch() noexcept { return QueryInner<IDispatch>(); }
    // The same for IDispatchEx.
    virtual CComPtr<IDispatchEx> GetInnerDispatchEx() noexcept { return QueryInner<IDispatchEx>(); }
    // Takes the inner object from `source` (not null), once, at creation.
    virtual HRESULT SetInner(IUnknown* source) noexcept = 0;

    // The cached inner interfaces (no new reference). A null cache asks the
    // inner object again at every use. When the inner object answers with
    // the adapter itself, the cache keeps the pointer without a reference:
    // a counted reference on itself would keep the adapter alive for ever.
    IDispatch* CachedInnerDispatch() noexcept {
        if (!m_cachedInnerDispatch) {
            m_cachedInnerDispatch = GetInnerDispatch();
            if (IsSelf(m_cachedInnerDispatch)) DropSelfReference(m_cachedInnerDispatch.p);
        }
        return m_cachedInnerDispatch;
    }
    IDispatchEx* CachedInnerDispatchEx() noexcept {
        if (!m_cachedInnerDispatchEx) {
            m_cachedInnerDispatchEx = GetInnerDispatchEx();
            if (m_cachedInnerDispatchEx == static_cast<IDispatchEx*>(this)) DropSelfReference(m_cachedInnerDispatchEx.p);
        }
        return m_cachedInnerDispatchEx;
    }

    IDispatch* PrimaryDispatch() noexcept { return static_cast<Itf*>(this); }
    IDispatchEx* OwnDispatchEx() noexcept { return this; }

protected:
    // The inner object (no new reference), or null.
    virtual IUnknown* InnerObject() const noexcept = 0;

    // Asks `source` for the inner interface and stores the answer.
    template <class Inner>
    static HRESULT TakeInner(IUnknown* source, CComPtr<Inner>& inner) noexcept {
        source->QueryInterface(__uuidof(Inner), reinterpret_cast<void**>(&inner));
        return inner ? S_OK : E_NOINTERFACE;
    }

    // The type information of the desktop interface in the program's own
    // type library (which does not describe it: the three operations that
    // need it fail with the library's error).
    static CComTypeInfoHolder& OwnTypeInfo() noexcept {
        static CComTypeInfoHolder holder(&__uuidof(Itf));
        return holder;
    }

    CComPtr<IDispatch> m_cachedInnerDispatch;
    CComPtr<IDispatchEx> m_cachedInnerDispatchEx;

private:
    // True when `p` is one of the adapter's own IDispatch tables.
    bool IsSelf(IDispatch* p) noexcept { return p == PrimaryDispatch() || p == static_cast<IDispatchEx*>(this); }
    // Gives back the reference a cache took on the adapter itself; the
    // caller that asked still holds one, so the count cannot reach zero here.
    // A cache that holds the adapter is always one without a reference.
    void DropSelfReference(IUnknown* self) noexcept { self->Release(); }
    template <class Q>
    CComPtr<Q> QueryInner() noexcept {
        CComPtr<Q> answer;
        if (IUnknown* inner = InnerObject()) inner->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(&answer));
        return answer;
    }
    bool IsOwnDispatchEx(IDispatchEx* p) noexcept { return p && p == OwnDispatchEx(); }
    bool AnswersFromOwnTypeInfo() noexcept {
        return IsOwnDispatchEx(CachedInnerDispatchEx()) || CachedInnerDispatch() == PrimaryDispatch();
    }
    IDispatch* ForwardingTarget() noexcept {
        if (IDispatchEx* ex = CachedInnerDispatchEx()) return ex;
        return CachedInnerDispatch();
    }
};

// Factory of every adapter class: creates a T over `object`, gives it its
// inner object and answers the desktop interface Q into *out. Only the final
// query writes *out; on any failure the new adapter is destroyed. *created
// (optional) receives the new adapter itself, valid while *out is held.
template <class T, class Q>
HRESULT CreateDomAdapter(IUnknown* object, Q** out, T** created = nullptr) noexcept {
    if (!object) return E_POINTER;
    CComObject<T>* adapter = nullptr;
    RETURN_IF_FAILED(CComObject<T>::CreateInstance(&adapter));
    // The creation reference: released on every way out, which destroys the
    // adapter unless the final query handed one out.
    const CComPtr<CComObject<T>> hold(adapter);
    RETURN_IF_FAILED(adapter->SetInner(object));
    const HRESULT hr = adapter->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(out));
    if (SUCCEEDED(hr) && created) *created = adapter;
    return hr;
}

// A partner adapter (document, document-3, element, element-2): inner object
// of type Inner, partner of desktop interface Partner (the adapter of class
// PartnerAdapter when the source does not answer Partner itself).
template <class Self, class Itf, class Stubs, class Inner, class Partner, class PartnerAdapter>
class CPairedDomAdapter : public CDomAdapter<Itf, Stubs>, public CAdapterPairRoot {
public:
    typedef Inner InnerInterface;

    HRESULT SetInner(IUnknown* source) noexcept override {
        RETURN_IF_FAILED(this->TakeInner(source, m_inner));
        return OnSetInner(source);
    }

    // Takes the partner from the source; when the source has none, creates
    // the partner adapter over this adapter and ties the two lifetimes.
    virtual HRESULT OnSetInner(IUnknown* source) noexcept {
        HRESULT hr = source->QueryInterface(__uuidof(Partner), reinterpret_cast<void**>(&m_partner));
        if (hr != E_NOINTERFACE) return hr;
        PartnerAdapter* created = nullptr;
        hr = CreateDomAdapter<PartnerAdapter>(this->OwnDispatchEx(), &m_partner, &created);
        if (SUCCEEDED(hr)) LinkPair(this, created);
        return hr;
    }

    // The inner object (no new reference).
    Inner* InnerInterfacePointer() const noexcept { return m_inner; }

protected:
    IUnknown* InnerObject() const noexcept override { return m_inner; }

    bool IsOwnInterface(const void* p) const noexcept override {
        return AtlMapHasOwnInterface(static_cast<const Self*>(this), Self::_GetEntries(), p);
    }
    int ReferenceSlots(IUnknown** slots[kMaxReferenceSlots]) noexcept override {
        slots[0] = reinterpret_cast<IUnknown**>(&m_inner.p);
        slots[1] = reinterpret_cast<IUnknown**>(&m_partner.p);
        slots[2] = reinterpret_cast<IUnknown**>(&this->m_cachedInnerDispatch.p);
        slots[3] = reinterpret_cast<IUnknown**>(&this->m_cachedInnerDispatchEx.p);
        return 4;
    }

    CComPtr<Inner> m_inner;
    CComPtr<Partner> m_partner;
};

// The item list of the collection and window adapters: references to
// objects, in the order added.
class CAdapterItemList {
public:
    // Takes a reference on `item` (not null) and appends it.
    HRESULT Add(IDispatch* item) noexcept;
    LONG Count() const noexcept { return static_cast<LONG>(m_items.size()); }
    void Clear() noexcept { m_items.clear(); }
    // The count an adapter over the list reports: the list's when it holds
    // anything, else the inner object's own, read by its operation at
    // `position` (E_POINTER without an inner object or a `count`).
    template <class Inner>
    HRESULT CountOr(Inner* inner, int position, LONG* count) const noexcept {
        if (!count) return E_POINTER;
        *count = Count();
        if (*count != 0) return S_OK;
        if (!inner) return E_POINTER;
        return CallAtPosition(inner, position, count);
    }

private:
    static constexpr size_t kGrowth = 10;
    std::vector<CComPtr<IDispatch>> m_items;
};
