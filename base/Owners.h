// Owners of the platform's handles and allocations, one per kind, with the
// same verbs on every owner:
//   Get()       lends what is held; the owner keeps it.
//   Reset(x)    takes over `x`, freeing what was held before (Reset() frees
//               and leaves the owner empty).
//   Release()   gives up what is held, unfreed, to the caller.
//   Receive()   frees what is held and hands out the address of the empty
//               slot, for an out parameter that fills it.
// Owners are moved, never copied. Interface pointers, BSTR and VARIANT are
// owned by the template library's CComPtr, CComBSTR and CComVariant.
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
struct SafeArrayFree {
    void operator()(SAFEARRAY* array) const noexcept { ::SafeArrayDestroy(array); }
};

using UniqueIcon = UniqueHandle<HICON, IconFree>;
using UniqueBitmap = UniqueHandle<HBITMAP, GdiObjectFree>;
// A memory device context (CreateCompatibleDC).
using UniqueMemoryDC = UniqueHandle<HDC, MemoryDCFree>;
using UniqueRegKey = UniqueHandle<HKEY, RegKeyFree>;
using UniqueLocalMemory = UniqueHandle<HLOCAL, LocalMemoryFree>;
using UniqueGlobalMemory = UniqueHandle<HGLOBAL, GlobalMemoryFree>;
using UniqueSafeArray = UniqueHandle<SAFEARRAY*, SafeArrayFree>;
