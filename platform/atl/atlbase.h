// Velmora platform layer: the COM template subset (smart pointers, string and
// VARIANT owners, critical sections and the module object).
//
// Ownership rules shared by every owner here:
//  - Attach() takes over a resource without adding a reference or copying it;
//    Detach() gives it up to the caller.
//  - Construction or assignment from a raw value copies (AddRef, SysAllocString,
//    VariantCopy); the comment on each member says which.
//  - operator& hands out the address for an out parameter. The owner must be
//    empty when it is called; a non-empty owner releases what it holds first,
//    so nothing leaks if a caller forgets.
#pragma once

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <memory>
#include <new>
#include <utility>

#include "base/HResult.h"

#ifndef ATLASSERT
#define ATLASSERT(expr) ((void)0)
#endif

// ---------------------------------------------------------------------------
// Critical sections. The Win32 critical section is re-entrant on one thread.
class CComCriticalSection {
public:
    CComCriticalSection() noexcept { ZeroMemory(&m_sec, sizeof(m_sec)); }
    HRESULT Init() noexcept { InitializeCriticalSection(&m_sec); m_initialized = true; return S_OK; }
    HRESULT Term() noexcept {
        if (m_initialized) DeleteCriticalSection(&m_sec);
        m_initialized = false;
        return S_OK;
    }
    HRESULT Lock() noexcept { EnterCriticalSection(&m_sec); return S_OK; }
    HRESULT Unlock() noexcept { LeaveCriticalSection(&m_sec); return S_OK; }
    CRITICAL_SECTION m_sec;
private:
    bool m_initialized = false;
};

// A critical section initialised by its constructor and deleted by its destructor.
class CComAutoCriticalSection : public CComCriticalSection {
public:
    CComAutoCriticalSection() noexcept { Init(); }
    ~CComAutoCriticalSection() { Term(); }
    CComAutoCriticalSection(const CComAutoCriticalSection&) = delete;
    CComAutoCriticalSection& operator=(const CComAutoCriticalSection&) = delete;
};

// Holds a lock for a scope; unlocks on every path.
template <class TLock>
class CComCritSecLock {
public:
    explicit CComCritSecLock(TLock& lock) noexcept : m_lock(lock) { m_lock.Lock(); }
    ~CComCritSecLock() { m_lock.Unlock(); }
    CComCritSecLock(const CComCritSecLock&) = delete;
    CComCritSecLock& operator=(const CComCritSecLock&) = delete;
private:
    TLock& m_lock;
};

// Threading model of multithreaded objects: atomic counts, a real lock.
struct CComMultiThreadModel {
    static ULONG Increment(LONG* p) noexcept { return static_cast<ULONG>(InterlockedIncrement(p)); }
    static ULONG Decrement(LONG* p) noexcept { return static_cast<ULONG>(InterlockedDecrement(p)); }
    typedef CComAutoCriticalSection AutoCriticalSection;
    typedef CComCriticalSection CriticalSection;
};

// ---------------------------------------------------------------------------
// The module object. Every COM object of the program holds one lock on it
// while it lives, so a count back at its start value proves nothing leaked.
class CAtlModule {
public:
    CAtlModule() noexcept;
    virtual ~CAtlModule();
    virtual LONG Lock() noexcept { return InterlockedIncrement(&m_nLockCnt); }
    virtual LONG Unlock() noexcept { return InterlockedDecrement(&m_nLockCnt); }
    LONG GetLockCount() const noexcept { return m_nLockCnt; }
    CComCriticalSection m_csStaticDataInitAndTypeInfo;
protected:
    LONG m_nLockCnt = 0;
};

// The process's module object: the most recently constructed CAtlModule that
// is still alive, or null.
extern CAtlModule* _pAtlModule;

inline void AtlModuleLock() noexcept { if (_pAtlModule) _pAtlModule->Lock(); }
inline void AtlModuleUnlock() noexcept { if (_pAtlModule) _pAtlModule->Unlock(); }

// ---------------------------------------------------------------------------
// Interface pointer owner. Copies AddRef; Attach/Detach transfer ownership.
template <class T>
class CComPtr {
public:
    CComPtr() noexcept : p(nullptr) {}
    CComPtr(std::nullptr_t) noexcept : p(nullptr) {}
    // Copies: AddRefs the parameter.
    CComPtr(T* lp) noexcept : p(lp) { if (p) p->AddRef(); }
    CComPtr(const CComPtr& other) noexcept : p(other.p) { if (p) p->AddRef(); }
    // Takes over the other owner's reference.
    CComPtr(CComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
    ~CComPtr() { Release(); }

    // Copies: releases the current pointer, AddRefs the parameter.
    T* operator=(T* lp) noexcept {
        if (lp != p) { if (lp) lp->AddRef(); T* old = p; p = lp; if (old) old->Release(); }
        return p;
    }
    T* operator=(const CComPtr& other) noexcept { return *this = other.p; }
    T* operator=(CComPtr&& other) noexcept {
        if (this != std::addressof(other)) { T* old = p; p = other.p; other.p = nullptr; if (old) old->Release(); }
        return p;
    }

    operator T*() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    T* operator->() const noexcept { return p; }
    bool operator!() const noexcept { return p == nullptr; }
    bool operator==(T* other) const noexcept { return p == other; }
    bool operator!=(T* other) const noexcept { return p != other; }
    bool operator==(std::nullptr_t) const noexcept { return p == nullptr; }
    bool operator!=(std::nullptr_t) const noexcept { return p != nullptr; }

    // For out parameters: releases what is held, then hands out the address.
    T** operator&() noexcept { Release(); return &p; }

    // Releases the held pointer and leaves the owner empty.
    void Release() noexcept { T* old = p; if (old) { p = nullptr; old->Release(); } }
    // Takes over lp without AddRef; releases what was held. Trap: lp equal to
    // the held pointer is a second reference (a fresh QueryInterface answers
    // the same pointer), so the held one is released all the same.
    void Attach(T* lp) noexcept { T* old = p; p = lp; if (old) old->Release(); }
    // Gives up the pointer without Release.
    T* Detach() noexcept { T* r = p; p = nullptr; return r; }
    // Copies into an out parameter with AddRef.
    HRESULT CopyTo(T** pp) const noexcept {
        if (!pp) return E_POINTER;
        *pp = p;
        if (p) p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** pp) const noexcept {
        if (!pp) return E_POINTER;
        *pp = nullptr;
        if (!p) return E_POINTER;
        return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
    }
    // Same COM identity (IUnknown of both compared).
    bool IsEqualObject(IUnknown* other) const noexcept {
        if (!p && !other) return true;
        if (!p || !other) return false;
        CComPtr<IUnknown> a, b;
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a.p));
        other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b.p));
        return a.p == b.p;
    }
    HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr,
                             DWORD ctx = CLSCTX_ALL) noexcept {
        Release();
        return ::CoCreateInstance(clsid, outer, ctx, __uuidof(T), reinterpret_cast<void**>(&p));
    }

    T* p;
};

// Interface pointer owner that queries for its interface when given another.
template <class T>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() noexcept {}
    CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}
    CComQIPtr(const CComQIPtr& other) noexcept : CComPtr<T>(other.p) {}
    // Queries lp for T (a new reference, or empty when lp refuses).
    CComQIPtr(IUnknown* lp) noexcept {
        if (lp) lp->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&this->p));
    }
    T* operator=(T* lp) noexcept { return CComPtr<T>::operator=(lp); }
    T* operator=(const CComQIPtr& other) noexcept { return CComPtr<T>::operator=(other.p); }
    T* operator=(IUnknown* lp) noexcept {
        T* np = nullptr;
        if (lp) lp->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&np));
        this->Attach(np);
        return this->p;
    }
};

// ---------------------------------------------------------------------------
// BSTR owner. Construction from text copies; Attach/Detach transfer.
class CComBSTR {
public:
    CComBSTR() noexcept : m_str(nullptr) {}
    // Copies the text (NULL stays NULL). m_str is NULL when allocation fails.
    CComBSTR(LPCOLESTR text) noexcept : m_str(text ? ::SysAllocString(text) : nullptr) {}
    // Copies length characters of text; a negative length gives NULL.
    CComBSTR(int length, LPCOLESTR text) noexcept
        : m_str(length < 0 ? nullptr : ::SysAllocStringLen(text, static_cast<UINT>(length))) {}
    CComBSTR(const CComBSTR& other) noexcept : m_str(other.Copy()) {}
    CComBSTR(CComBSTR&& other) noexcept : m_str(other.m_str) { other.m_str = nullptr; }
    ~CComBSTR() { ::SysFreeString(m_str); }

    // Copies: frees the held string, copies the parameter.
    CComBSTR& operator=(LPCOLESTR text) noexcept {
        if (text != m_str) { BSTR n = text ? ::SysAllocString(text) : nullptr; ::SysFreeString(m_str); m_str = n; }
        return *this;
    }
    CComBSTR& operator=(const CComBSTR& other) noexcept {
        if (this != std::addressof(other)) { BSTR n = other.Copy(); ::SysFreeString(m_str); m_str = n; }
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& other) noexcept {
        if (this != std::addressof(other)) { ::SysFreeString(m_str); m_str = other.m_str; other.m_str = nullptr; }
        return *this;
    }

    operator BSTR() const noexcept { return m_str; }
    // For out parameters: frees what is held, then hands out the address.
    BSTR* operator&() noexcept { Empty(); return &m_str; }
    bool operator!() const noexcept { return m_str == nullptr; }

    unsigned int Length() const noexcept { return ::SysStringLen(m_str); }
    // A new copy that the caller owns (NULL for NULL or on allocation failure).
    BSTR Copy() const noexcept {
        return m_str ? ::SysAllocStringLen(m_str, ::SysStringLen(m_str)) : nullptr;
    }
    HRESULT CopyTo(BSTR* out) const noexcept {
        if (!out) return E_POINTER;
        *out = Copy();
        return (*out || !m_str) ? S_OK : E_OUTOFMEMORY;
    }
    void Empty() noexcept { ::SysFreeString(m_str); m_str = nullptr; }
    void Attach(BSTR s) noexcept { if (s != m_str) { ::SysFreeString(m_str); m_str = s; } }
    BSTR Detach() noexcept { BSTR s = m_str; m_str = nullptr; return s; }
    // Appends length characters of text. A negative length is E_INVALIDARG and
    // a total past what a BSTR can hold E_OUTOFMEMORY; the string is unchanged.
    HRESULT Append(LPCOLESTR text, int length) noexcept {
        if (length < 0) return E_INVALIDARG;
        UINT old = Length();
        constexpr UINT kMaxLength = 0x7FFFFFFFu / sizeof(OLECHAR);
        if (old > kMaxLength || static_cast<UINT>(length) > kMaxLength - old) return E_OUTOFMEMORY;
        BSTR n = ::SysAllocStringLen(nullptr, old + static_cast<UINT>(length));
        if (!n) return E_OUTOFMEMORY;
        if (old) CopyMemory(n, m_str, old * sizeof(OLECHAR));
        if (length) CopyMemory(n + old, text, static_cast<UINT>(length) * sizeof(OLECHAR));
        n[old + length] = 0;
        ::SysFreeString(m_str);
        m_str = n;
        return S_OK;
    }
    HRESULT Append(LPCOLESTR text) noexcept { return text ? Append(text, lstrlenW(text)) : S_OK; }

    BSTR m_str;
};

// ---------------------------------------------------------------------------
// VARIANT owner. Construction from a value copies; Attach/Detach transfer.
class CComVariant : public tagVARIANT {
public:
    CComVariant() noexcept { ::VariantInit(this); }
    // Copies: VariantCopy of the source (VT_ERROR holding the failure on error).
    CComVariant(const VARIANT& src) noexcept { ::VariantInit(this); InternalCopy(&src); }
    CComVariant(const CComVariant& src) noexcept { ::VariantInit(this); InternalCopy(&src); }
    CComVariant(CComVariant&& src) noexcept { *static_cast<VARIANT*>(this) = src; ::VariantInit(&src); }
    // Copies the text into a new BSTR.
    CComVariant(LPCOLESTR text) noexcept { ::VariantInit(this); *this = text; }
    CComVariant(bool b) noexcept { ::VariantInit(this); vt = VT_BOOL; boolVal = b ? VARIANT_TRUE : VARIANT_FALSE; }
    CComVariant(int n) noexcept { ::VariantInit(this); vt = VT_I4; lVal = n; }
    CComVariant(long n) noexcept { ::VariantInit(this); vt = VT_I4; lVal = n; }
    // Copies: AddRefs the interface.
    CComVariant(IDispatch* d) noexcept { ::VariantInit(this); vt = VT_DISPATCH; pdispVal = d; if (d) d->AddRef(); }
    CComVariant(IUnknown* u) noexcept { ::VariantInit(this); vt = VT_UNKNOWN; punkVal = u; if (u) u->AddRef(); }
    ~CComVariant() { ::VariantClear(this); }

    CComVariant& operator=(const CComVariant& src) noexcept { if (this != &src) InternalCopy(&src); return *this; }
    CComVariant& operator=(const VARIANT& src) noexcept { if (static_cast<VARIANT*>(this) != &src) InternalCopy(&src); return *this; }
    CComVariant& operator=(CComVariant&& src) noexcept {
        if (this != &src) { ::VariantClear(this); *static_cast<VARIANT*>(this) = src; ::VariantInit(&src); }
        return *this;
    }
    CComVariant& operator=(LPCOLESTR text) noexcept {
        ::VariantClear(this);
        vt = VT_BSTR;
        bstrVal = ::SysAllocString(text ? text : L"");
        if (!bstrVal) { vt = VT_ERROR; scode = E_OUTOFMEMORY; }
        return *this;
    }

    HRESULT Clear() noexcept { return ::VariantClear(this); }
    // Copies into dest (cleared first).
    HRESULT CopyTo(VARIANT* dest) const noexcept {
        if (!dest) return E_POINTER;
        ::VariantClear(dest);
        return ::VariantCopy(dest, const_cast<CComVariant*>(this));
    }
    // Takes over src's value (src becomes VT_EMPTY); clears what was held.
    HRESULT Attach(VARIANT* src) noexcept {
        if (!src) return E_INVALIDARG;
        if (src == this) return S_OK;
        RETURN_IF_FAILED(::VariantClear(this));
        *static_cast<VARIANT*>(this) = *src;
        src->vt = VT_EMPTY;
        return S_OK;
    }
    // Gives the value to dest (cleared first); this becomes VT_EMPTY.
    HRESULT Detach(VARIANT* dest) noexcept {
        if (!dest) return E_POINTER;
        RETURN_IF_FAILED(::VariantClear(dest));
        *dest = *static_cast<VARIANT*>(this);
        vt = VT_EMPTY;
        return S_OK;
    }
    HRESULT ChangeType(VARTYPE type, const VARIANT* src = nullptr) noexcept {
        VARIANT* from = const_cast<VARIANT*>(src ? src : static_cast<VARIANT*>(this));
        return ::VariantChangeType(this, from, 0, type);
    }

private:
    void InternalCopy(const VARIANT* src) noexcept {
        HRESULT hr = ::VariantCopy(this, const_cast<VARIANT*>(src));
        if (FAILED(hr)) { ::VariantClear(this); vt = VT_ERROR; scode = hr; }
    }
};
