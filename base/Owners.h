// Owners of the platform's handles and allocations, one per kind, with the
// same verbs on every owner:
//   Get()       lends what is held; the owner keeps it.
//   Reset(x)    takes over `x`, freeing what was held before (Reset() frees
//               and leaves the owner empty).
//   Release()   gives up what is held, unfreed, to the caller.
//   Receive()   frees what is held and hands out the address of the empty
//               slot, for an out parameter that fills it.
// Owners are moved, never copied; a moved-from owner is empty. A handle
// owner's Reset(x) with the handle it already holds keeps it (one handle, one
// owner: nothing is freed); ComPtr's Reset(p) with the pointer it holds
// takes the caller's reference and releases its own, as for any other p.
// Scopes (Scoped...) undo one call when they end; they neither move nor copy.
// Code above the template-library stand-in owns interface pointers, BSTR and
// VARIANT with its CComPtr, CComBSTR and CComVariant; code that sees only
// Win32 and COM (the control stand-in) with ComPtr, UniqueBstr and
// UniqueVariant below.
//
// Trap: the template library's owners keep that library's verbs, which are
// not these. CComPtr::Release() releases the interface and empties the owner
// (it gives nothing to the caller: Reset() here); its Detach() gives up what
// is held (Release() here) and its Attach(x) takes over (Reset(x) here), as
// CComBSTR's do. So `array.Release()` on a UniqueSafeArray hands the array to
// the caller, while `m_document.Release()` on a CComPtr lets the document go.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <utility>

// An owner of a handle or pointer `T` whose empty value is null, freed by
// `TFree()(value)`.
template <class T, class TFree>
class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    // Takes over `value`.
    explicit UniqueHandle(T value) noexcept : m_value(value) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(UniqueHandle&& other) noexcept : m_value(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    T Get() const noexcept { return m_value; }
    explicit operator bool() const noexcept { return m_value != nullptr; }
    // Frees what is held (unless it is `value` itself) and takes over `value`.
    void Reset(T value = nullptr) noexcept {
        if (m_value && m_value != value) TFree()(m_value);
        m_value = value;
    }
    // Gives what is held up to the caller, who frees it.
    T Release() noexcept {
        T value = m_value;
        m_value = nullptr;
        return value;
    }
    // Frees what is held and hands out the address of the empty slot.
    T* Receive() noexcept {
        Reset();
        return &m_value;
    }

private:
    T m_value = nullptr;
};

struct IconFree {
    void operator()(HICON icon) const noexcept { ::DestroyIcon(icon); }
};
struct GdiObjectFree {
    void operator()(HGDIOBJ object) const noexcept { ::DeleteObject(object); }
};
struct MemoryDCFree {
    void operator()(HDC dc) const noexcept { ::DeleteDC(dc); }
};
struct RegKeyFree {
    void operator()(HKEY key) const noexcept { ::RegCloseKey(key); }
};
struct LocalMemoryFree {
    void operator()(HLOCAL memory) const noexcept { ::LocalFree(memory); }
};
struct GlobalMemoryFree {
    void operator()(HGLOBAL memory) const noexcept { ::GlobalFree(memory); }
};
struct BstrFree {
    void operator()(BSTR text) const noexcept { ::SysFreeString(text); }
};
struct SafeArrayFree {
    void operator()(SAFEARRAY* array) const noexcept { ::SafeArrayDestroy(array); }
};
struct WindowDestroy {
    void operator()(HWND window) const noexcept { ::DestroyWindow(window); }
};

// A kernel handle, empty when null (processes, threads) or
// INVALID_HANDLE_VALUE (files); IsValid tells a held handle from both.
class UniqueKernelHandle {
public:
    UniqueKernelHandle() noexcept = default;
    // Takes over `handle`.
    explicit UniqueKernelHandle(HANDLE handle) noexcept : m_handle(handle) {}
    ~UniqueKernelHandle() { Reset(); }
    UniqueKernelHandle(UniqueKernelHandle&& other) noexcept : m_handle(other.Release()) {}
    UniqueKernelHandle& operator=(UniqueKernelHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueKernelHandle(const UniqueKernelHandle&) = delete;
    UniqueKernelHandle& operator=(const UniqueKernelHandle&) = delete;

    bool IsValid() const noexcept { return m_handle && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const noexcept { return m_handle; }
    // Closes the handle held (if valid) and takes over `handle`.
    void Reset(HANDLE handle = nullptr) noexcept {
        if (IsValid() && m_handle != handle) ::CloseHandle(m_handle);
        m_handle = handle;
    }
    // Gives the handle up to the caller, who closes it.
    HANDLE Release() noexcept {
        HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }
    // Closes the handle held and hands out the address of the empty slot.
    HANDLE* Receive() noexcept {
        Reset();
        return &m_handle;
    }

private:
    HANDLE m_handle = nullptr;
};

// An exception record (EXCEPINFO) filled by a late-bound call: its three
// strings are freed with it. Receive() frees them and hands out the emptied
// record for the call to fill.
class UniqueExcepInfo {
public:
    UniqueExcepInfo() noexcept = default;
    ~UniqueExcepInfo() { Reset(); }
    UniqueExcepInfo(const UniqueExcepInfo&) = delete;
    UniqueExcepInfo& operator=(const UniqueExcepInfo&) = delete;

    const EXCEPINFO& Get() const noexcept { return m_info; }
    // Frees the strings held and empties the record.
    void Reset() noexcept {
        ::SysFreeString(m_info.bstrSource);
        ::SysFreeString(m_info.bstrDescription);
        ::SysFreeString(m_info.bstrHelpFile);
        m_info = EXCEPINFO{};
    }
    EXCEPINFO* Receive() noexcept {
        Reset();
        return &m_info;
    }

private:
    EXCEPINFO m_info = {};
};

// A record lent by a type-information object (TYPEATTR, FUNCDESC) or a type
// library (TLIBATTR), given back to its lender when the owner goes or takes
// the next one. The owner holds a reference on the lender from construction
// to destruction.
template <class TLender, class TRecord, void (STDMETHODCALLTYPE TLender::*GiveBack)(TRecord*)>
class LentRecord {
public:
    // Adds a reference to `lender` (may be null only while nothing is lent).
    explicit LentRecord(TLender* lender) noexcept : m_lender(lender) {
        if (m_lender) m_lender->AddRef();
    }
    ~LentRecord() {
        Reset();
        if (m_lender) m_lender->Release();
    }
    LentRecord(const LentRecord&) = delete;
    LentRecord& operator=(const LentRecord&) = delete;

    TRecord* Get() const noexcept { return m_record; }
    TRecord* operator->() const noexcept { return m_record; }
    explicit operator bool() const noexcept { return m_record != nullptr; }
    // Gives back what is held and hands out the address of the empty slot.
    TRecord** Receive() noexcept {
        Reset();
        return &m_record;
    }
    // Gives back what is held to the lender.
    void Reset() noexcept {
        if (m_record) (m_lender->*GiveBack)(m_record);
        m_record = nullptr;
    }

private:
    TLender* m_lender;
    TRecord* m_record = nullptr;
};

using TypeAttrRecord = LentRecord<ITypeInfo, TYPEATTR, &ITypeInfo::ReleaseTypeAttr>;
using FuncDescRecord = LentRecord<ITypeInfo, FUNCDESC, &ITypeInfo::ReleaseFuncDesc>;
using LibAttrRecord = LentRecord<ITypeLib, TLIBATTR, &ITypeLib::ReleaseTLibAttr>;

// A device context obtained with GetDC or GetWindowDC for `window` (null:
// the screen), released with ReleaseDC for that same window.
class UniqueWindowDC {
public:
    UniqueWindowDC() noexcept = default;
    // Takes the DC of `window`'s client area; check with operator bool.
    explicit UniqueWindowDC(HWND window) noexcept : m_window(window), m_dc(::GetDC(window)) {}
    // Takes the DC of the whole of `window`, its frame included (GetWindowDC).
    struct WithFrame {};
    UniqueWindowDC(HWND window, WithFrame) noexcept : m_window(window), m_dc(::GetWindowDC(window)) {}
    ~UniqueWindowDC() { Reset(); }
    UniqueWindowDC(const UniqueWindowDC&) = delete;
    UniqueWindowDC& operator=(const UniqueWindowDC&) = delete;

    HDC Get() const noexcept { return m_dc; }
    explicit operator bool() const noexcept { return m_dc != nullptr; }
    // Gives the DC back to its window.
    void Reset() noexcept {
        if (m_dc) ::ReleaseDC(m_window, m_dc);
        m_dc = nullptr;
        m_window = nullptr;
    }

private:
    HWND m_window = nullptr;
    HDC m_dc = nullptr;
};

// Objects selected into a DC for a scope: the object the DC held before the
// first selection that took is selected back when the scope ends, so a scope
// may select one object after another (the fonts of a run of text). Check
// with operator bool (no selection took). Trap: what it selected must outlive
// it; declare the scope after the owner of what it selects.
class ScopedSelectObject {
public:
    // Selects nothing yet: Select does.
    explicit ScopedSelectObject(HDC dc) noexcept : m_dc(dc) {}
    ScopedSelectObject(HDC dc, HGDIOBJ object) noexcept : m_dc(dc) { Select(object); }
    ~ScopedSelectObject() {
        if (m_previous) ::SelectObject(m_dc, m_previous);
    }
    ScopedSelectObject(const ScopedSelectObject&) = delete;
    ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;
    explicit operator bool() const noexcept { return m_previous != nullptr; }

    // Selects `object`; false when the DC refused it (what was selected stays).
    bool Select(HGDIOBJ object) noexcept {
        HGDIOBJ previous = ::SelectObject(m_dc, object);
        if (!previous || previous == HGDI_ERROR) return false;
        if (!m_previous) m_previous = previous;
        return true;
    }

private:
    HDC m_dc;
    HGDIOBJ m_previous = nullptr;  // the DC's own, once a selection took
};

// BeginPaint for a scope, EndPaint when it ends. Check with operator bool.
class ScopedPaint {
public:
    explicit ScopedPaint(HWND window) noexcept : m_window(window), m_dc(::BeginPaint(window, &m_paint)) {}
    ~ScopedPaint() {
        if (m_dc) ::EndPaint(m_window, &m_paint);
    }
    ScopedPaint(const ScopedPaint&) = delete;
    ScopedPaint& operator=(const ScopedPaint&) = delete;

    // The paint DC, lent for the scope.
    HDC Get() const noexcept { return m_dc; }
    const RECT& Area() const noexcept { return m_paint.rcPaint; }
    explicit operator bool() const noexcept { return m_dc != nullptr; }

private:
    HWND m_window;
    PAINTSTRUCT m_paint = {};
    HDC m_dc;
};

// SaveDC for a scope (the clipping, the selections, the modes), RestoreDC
// when it ends.
class ScopedSaveDC {
public:
    explicit ScopedSaveDC(HDC dc) noexcept : m_dc(dc), m_saved(::SaveDC(dc)) {}
    ~ScopedSaveDC() {
        if (m_saved) ::RestoreDC(m_dc, m_saved);
    }
    ScopedSaveDC(const ScopedSaveDC&) = delete;
    ScopedSaveDC& operator=(const ScopedSaveDC&) = delete;
    explicit operator bool() const noexcept { return m_saved != 0; }

private:
    HDC m_dc;
    int m_saved;
};

// COM on the calling thread (CoInitializeEx with `model`) for a scope,
// undone when it ends only if it took. Check with operator bool: false when
// the thread is already in another model (RPC_E_CHANGED_MODE) or COM failed.
class ScopedComInit {
public:
    explicit ScopedComInit(DWORD model) noexcept : m_result(::CoInitializeEx(nullptr, model)) {}
    ~ScopedComInit() {
        if (SUCCEEDED(m_result)) ::CoUninitialize();
    }
    ScopedComInit(const ScopedComInit&) = delete;
    ScopedComInit& operator=(const ScopedComInit&) = delete;
    explicit operator bool() const noexcept { return SUCCEEDED(m_result); }

private:
    HRESULT m_result;
};

// A SAFEARRAY's data, locked and lent for a scope (SafeArrayAccessData),
// unlocked when the scope ends, however it ends. The array itself is not
// owned. Check with Result() before reading Data().
class ScopedSafeArrayAccess {
public:
    explicit ScopedSafeArrayAccess(SAFEARRAY* array) noexcept
        : m_array(array), m_result(array ? ::SafeArrayAccessData(array, &m_data) : E_INVALIDARG) {}
    ~ScopedSafeArrayAccess() {
        if (SUCCEEDED(m_result)) ::SafeArrayUnaccessData(m_array);
    }
    ScopedSafeArrayAccess(const ScopedSafeArrayAccess&) = delete;
    ScopedSafeArrayAccess& operator=(const ScopedSafeArrayAccess&) = delete;

    HRESULT Result() const noexcept { return m_result; }
    // The array's elements, lent while the scope lasts (null when it failed).
    template <class TElement>
    TElement* Data() const noexcept {
        return SUCCEEDED(m_result) ? static_cast<TElement*>(m_data) : nullptr;
    }

private:
    SAFEARRAY* m_array;
    void* m_data = nullptr;
    HRESULT m_result;
};

using UniqueIcon = UniqueHandle<HICON, IconFree>;
// A GDI object (font, brush, bitmap, region) made here, deleted with
// DeleteObject. Trap: it must not be selected into a DC when it goes; select
// it through a ScopedSelectObject declared after the owner.
template <class TGdiObject>
using UniqueGdiObject = UniqueHandle<TGdiObject, GdiObjectFree>;
using UniqueFont = UniqueGdiObject<HFONT>;
using UniqueBrush = UniqueGdiObject<HBRUSH>;
// A window of this thread that nobody else destroys yet (one made on a path
// that may still fail): Release() once its keeper (a parent's wrapper, a
// subclassing object) has it.
using UniqueWindow = UniqueHandle<HWND, WindowDestroy>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;
// A memory device context made by the caller (CreateCompatibleDC), taken
// over and deleted with DeleteDC: `UniqueMemoryDC memory(CreateCompatibleDC(dc))`.
// Trap: it takes over the DC it is given and makes none; a DC obtained with
// GetDC or BeginPaint is never given to it (UniqueWindowDC, ScopedPaint).
using UniqueMemoryDC = UniqueHandle<HDC, MemoryDCFree>;
using UniqueRegKey = UniqueHandle<HKEY, RegKeyFree>;
using UniqueLocalMemory = UniqueHandle<HLOCAL, LocalMemoryFree>;
using UniqueGlobalMemory = UniqueHandle<HGLOBAL, GlobalMemoryFree>;
using UniqueSafeArray = UniqueHandle<SAFEARRAY*, SafeArrayFree>;
// A BSTR (SysAllocString...), freed with SysFreeString: `UniqueBstr
// name(SysAllocString(text))` takes over the new string; check with operator
// bool, since an allocation may fail.
using UniqueBstr = UniqueHandle<BSTR, BstrFree>;

// A VARIANT, cleared (VariantClear) when the owner goes. Empty is VT_EMPTY.
//   Get()       lends the value; the owner keeps it (the pointer is for calls
//               that read through a non-const VARIANT*, such as DISPPARAMS).
//   Reset(v)    takes over `v` (no copy) and clears what was held.
//   Release()   gives the value up to the caller, who clears it; the owner
//               is left empty.
//   Receive()   clears what is held and hands out the address of the empty
//               value, for an out parameter that fills it.
// Trap: Reset fills the owner with its new value before it clears the old
// one, and touches nothing after: clearing may release an object whose
// destruction comes back to (or frees) the owner.
class UniqueVariant {
public:
    UniqueVariant() noexcept { ::VariantInit(&m_value); }
    // Takes over `value` (no copy).
    explicit UniqueVariant(const VARIANT& value) noexcept : m_value(value) {}
    ~UniqueVariant() { ::VariantClear(&m_value); }
    UniqueVariant(UniqueVariant&& other) noexcept : m_value(other.Release()) {}
    UniqueVariant& operator=(UniqueVariant&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueVariant(const UniqueVariant&) = delete;
    UniqueVariant& operator=(const UniqueVariant&) = delete;

    const VARIANT* Get() const noexcept { return &m_value; }
    VARIANT* Get() noexcept { return &m_value; }
    VARTYPE Type() const noexcept { return m_value.vt; }
    const VARIANT* operator->() const noexcept { return &m_value; }

    void Reset() noexcept {
        VARIANT empty;
        ::VariantInit(&empty);
        Reset(empty);
    }
    void Reset(const VARIANT& value) noexcept {
        VARIANT old = m_value;
        m_value = value;
        ::VariantClear(&old);
    }
    VARIANT Release() noexcept {
        VARIANT value = m_value;
        ::VariantInit(&m_value);
        return value;
    }
    VARIANT* Receive() noexcept {
        Reset();
        return &m_value;
    }

private:
    VARIANT m_value;
};

// An interface pointer holding one reference, released when the owner goes.
// The template library's CComPtr serves the code above the stand-ins; this
// one serves code that sees only Win32 and COM (the control stand-in). The
// common verbs keep their meaning:
//   Reset(p)    takes over the caller's reference in `p` (no AddRef).
//   Release()   gives the reference up to the caller, unreleased; unlike
//               CComPtr::Release(), which releases it.
//   Receive()   releases what is held and hands out the address of the empty
//               slot: a non-empty owner is emptied first, never overwritten
//               with its reference lost.
// and copying is spelled apart from taking over:
//   Copy(p)     (static) an owner of a new reference to `p` (AddRef).
//   Set(p)      releases what is held and holds a new reference to `p`.
//   CopyTo(out) hands the caller a new reference to what is held.
// Trap: Reset and Set empty the owner (or fill it with the new pointer)
// before they release the old one, so a release that runs code coming back
// to the owner finds it in its new state, never holding a freed object.
template <class T>
class ComPtr {
public:
    ComPtr() noexcept = default;
    ComPtr(decltype(nullptr)) noexcept {}
    // Takes over the caller's reference in `pointer`.
    explicit ComPtr(T* pointer) noexcept : m_pointer(pointer) {}
    ~ComPtr() { Reset(); }
    ComPtr(ComPtr&& other) noexcept : m_pointer(other.Release()) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;

    static ComPtr Copy(T* pointer) noexcept {
        if (pointer) pointer->AddRef();
        return ComPtr(pointer);
    }

    T* Get() const noexcept { return m_pointer; }
    T* operator->() const noexcept { return m_pointer; }
    explicit operator bool() const noexcept { return m_pointer != nullptr; }

    // Releases what is held and takes over the caller's reference in `pointer`.
    void Reset(T* pointer = nullptr) noexcept {
        T* old = m_pointer;
        m_pointer = pointer;
        if (old) old->Release();
    }
    // Releases what is held and holds a new reference to `pointer`.
    void Set(T* pointer) noexcept {
        if (pointer) pointer->AddRef();
        Reset(pointer);
    }
    // Gives the reference up to the caller, who releases it.
    T* Release() noexcept {
        T* pointer = m_pointer;
        m_pointer = nullptr;
        return pointer;
    }
    // Releases what is held and hands out the address of the empty slot.
    T** Receive() noexcept {
        Reset();
        return &m_pointer;
    }
    // Receive() for calls that fill a void** (QueryInterface, CoCreateInstance).
    void** ReceiveVoid() noexcept { return reinterpret_cast<void**>(Receive()); }
    // Hands the caller a new reference (null when empty); S_OK, or E_POINTER
    // without `out`.
    template <class U>
    HRESULT CopyTo(U** out) const noexcept {
        if (!out) return E_POINTER;
        *out = Copy(m_pointer).Release();
        return S_OK;
    }

private:
    T* m_pointer = nullptr;
};

using VarDescRecord = LentRecord<ITypeInfo, VARDESC, &ITypeInfo::ReleaseVarDesc>;
