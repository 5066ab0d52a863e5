// Owners of the GDI resources the view takes while it lays out and paints:
// each releases what it holds when it goes, so every early return gives
// back what was taken. Move-only; Get() lends the handle, the owner keeps it.
#pragma once

#include <windows.h>

#include <utility>

namespace htmlview {

// A GDI object (font, brush, bitmap) made by the view, deleted with
// DeleteObject. Must not be selected into a DC when it goes: select it with a
// SelectScope that ends first.
template <class Handle>
class UniqueGdiObject {
public:
    UniqueGdiObject() noexcept = default;
    // Takes over `handle` (may be null).
    explicit UniqueGdiObject(Handle handle) noexcept : m_handle(handle) {}
    ~UniqueGdiObject() { Reset(); }
    UniqueGdiObject(UniqueGdiObject&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    UniqueGdiObject& operator=(UniqueGdiObject&& other) noexcept {
        if (this != &other) Reset(std::exchange(other.m_handle, nullptr));
        return *this;
    }
    UniqueGdiObject(const UniqueGdiObject&) = delete;
    UniqueGdiObject& operator=(const UniqueGdiObject&) = delete;

    Handle Get() const noexcept { return m_handle; }
    explicit operator bool() const noexcept { return m_handle != nullptr; }
    // Deletes what is held and takes over `handle`.
    void Reset(Handle handle = nullptr) noexcept {
        if (m_handle) DeleteObject(m_handle);
        m_handle = handle;
    }

private:
    Handle m_handle = nullptr;
};

// A memory device context (CreateCompatibleDC), deleted with DeleteDC.
class UniqueMemoryDC {
public:
    // Makes a DC compatible with `dc` (null: the screen); check with operator bool.
    explicit UniqueMemoryDC(HDC dc) noexcept : m_dc(CreateCompatibleDC(dc)) {}
    ~UniqueMemoryDC() {
        if (m_dc) DeleteDC(m_dc);
    }
    UniqueMemoryDC(const UniqueMemoryDC&) = delete;
    UniqueMemoryDC& operator=(const UniqueMemoryDC&) = delete;
    HDC Get() const noexcept { return m_dc; }
    explicit operator bool() const noexcept { return m_dc != nullptr; }

private:
    HDC m_dc;
};

// BeginPaint for a scope, EndPaint when it ends.
class PaintScope {
public:
    explicit PaintScope(HWND window) noexcept : m_window(window), m_dc(BeginPaint(window, &m_paint)) {}
    ~PaintScope() {
        if (m_dc) EndPaint(m_window, &m_paint);
    }
    PaintScope(const PaintScope&) = delete;
    PaintScope& operator=(const PaintScope&) = delete;
    HDC Get() const noexcept { return m_dc; }
    const RECT& Area() const noexcept { return m_paint.rcPaint; }
    explicit operator bool() const noexcept { return m_dc != nullptr; }

private:
    HWND m_window;
    PAINTSTRUCT m_paint = {};
    HDC m_dc;
};

// An object selected into a DC for a scope; the previous one goes back when
// the scope ends (or at Select of the next object, which keeps the first
// previous one).
class SelectScope {
public:
    explicit SelectScope(HDC dc) noexcept : m_dc(dc) {}
    SelectScope(HDC dc, HGDIOBJ object) noexcept : m_dc(dc) { Select(object); }
    ~SelectScope() {
        if (m_previous && m_previous != HGDI_ERROR) SelectObject(m_dc, m_previous);
    }
    SelectScope(const SelectScope&) = delete;
    SelectScope& operator=(const SelectScope&) = delete;
    // Selects `object`; false when the DC refused it.
    bool Select(HGDIOBJ object) noexcept {
        HGDIOBJ previous = SelectObject(m_dc, object);
        if (!previous || previous == HGDI_ERROR) return false;
        if (!m_previous) m_previous = previous;
        return true;
    }

private:
    HDC m_dc;
    HGDIOBJ m_previous = nullptr;
};

}  // namespace htmlview
