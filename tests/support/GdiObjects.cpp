#include "GdiObjects.h"

#include "TestSupport.h"

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

namespace testing_support {

namespace {

enum class Kind { Font, Brush, Pen, Bitmap, DibSection, Region, MemoryDC, WindowDC };

const char* KindName(Kind kind) {
    switch (kind) {
    case Kind::Font: return "font";
    case Kind::Brush: return "brush";
    case Kind::Pen: return "pen";
    case Kind::Bitmap: return "bitmap";
    case Kind::DibSection: return "DIB section";
    case Kind::Region: return "region";
    case Kind::MemoryDC: return "memory DC";
    case Kind::WindowDC: return "window DC";
    }
    return "?";
}

// What the hooks saw. A window DC can be handed out again while taken (a
// window of its own DC class), so each handle counts its takings. The record
// lives as long as the process: a fetch thread still inside a hook when the
// counter goes finds it there, and finds the counting off.
struct Record {
    std::mutex lock;
    std::map<HANDLE, std::pair<Kind, size_t>> live;
    size_t made = 0;
};
Record& TheRecord() {
    static Record record;
    return record;
}
std::atomic<bool> g_counting{false};

void RecordMade(HANDLE handle, Kind kind) {
    if (!handle || !g_counting) return;
    Record& record = TheRecord();
    std::lock_guard<std::mutex> hold(record.lock);
    auto& entry = record.live[handle];
    entry.first = kind;
    ++entry.second;
    ++record.made;
}

void RecordGivenBack(HANDLE handle) {
    if (!handle || !g_counting) return;
    Record& record = TheRecord();
    std::lock_guard<std::mutex> hold(record.lock);
    const auto found = record.live.find(handle);
    if (found == record.live.end()) return;  // made before the scope, or by another module
    if (--found->second.second == 0) record.live.erase(found);
}

// One creating call: the original behind the hook, and its counted twin.
template <int Tag, Kind K, class R, class... A>
struct Creator {
    static inline R(WINAPI* original)(A...) = nullptr;
    static R WINAPI Call(A... args) {
        const R made = original(args...);
        RecordMade(reinterpret_cast<HANDLE>(made), K);
        return made;
    }
};

// One freeing call: a handle counts as given back when the call succeeds.
// Should another thread get the same value at once, its taking was counted
// on top of this one's, and one of the two is taken off.
template <int Tag, class H>
struct Freer {
    static inline BOOL(WINAPI* original)(H) = nullptr;
    static BOOL WINAPI Call(H handle) {
        const BOOL freed = original(handle);
        if (freed) RecordGivenBack(reinterpret_cast<HANDLE>(handle));
        return freed;
    }
};
struct ReleaseDCHook {
    static inline int(WINAPI* original)(HWND, HDC) = nullptr;
    static int WINAPI Call(HWND window, HDC dc) {
        const int released = original(window, dc);
        if (released) RecordGivenBack(dc);
        return released;
    }
};

using CreateFontHook = Creator<1, Kind::Font, HFONT, int, int, int, int, int, DWORD, DWORD, DWORD, DWORD, DWORD,
                               DWORD, DWORD, DWORD, LPCWSTR>;
using CreateFontIndirectHook = Creator<2, Kind::Font, HFONT, const LOGFONTW*>;
using CreateSolidBrushHook = Creator<3, Kind::Brush, HBRUSH, COLORREF>;
using CreateBrushIndirectHook = Creator<4, Kind::Brush, HBRUSH, const LOGBRUSH*>;
using CreatePenHook = Creator<5, Kind::Pen, HPEN, int, int, COLORREF>;
using CreateCompatibleBitmapHook = Creator<6, Kind::Bitmap, HBITMAP, HDC, int, int>;
using CreateBitmapHook = Creator<7, Kind::Bitmap, HBITMAP, int, int, UINT, UINT, const void*>;
using CreateDIBSectionHook = Creator<8, Kind::DibSection, HBITMAP, HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD>;
using CreateDIBitmapHook =
    Creator<9, Kind::Bitmap, HBITMAP, HDC, const BITMAPINFOHEADER*, DWORD, const void*, const BITMAPINFO*, UINT>;
using CreateRectRgnHook = Creator<10, Kind::Region, HRGN, int, int, int, int>;
using CreateRectRgnIndirectHook = Creator<11, Kind::Region, HRGN, const RECT*>;
using CreateCompatibleDCHook = Creator<12, Kind::MemoryDC, HDC, HDC>;
using GetDCHook = Creator<13, Kind::WindowDC, HDC, HWND>;
using GetDCExHook = Creator<14, Kind::WindowDC, HDC, HWND, HRGN, DWORD>;
using GetWindowDCHook = Creator<15, Kind::WindowDC, HDC, HWND>;
using DeleteObjectHook = Freer<1, HGDIOBJ>;
using DeleteDCHook = Freer<2, HDC>;

}  // namespace

struct GdiObjectCount::Hooks {
    bool owner = false;  // this counter turned the counting on
    std::vector<std::unique_ptr<ScopedImportHook>> hooks;
    bool deleteObject = false, deleteDC = false, releaseDC = false, memoryDCs = false, windowDCs = false;

    // Hooks `function` of `dll` in `module`'s imports; false when the module
    // does not import it. The original is known before the hook is in: a
    // thread of the module may call through it at once.
    template <class Hook>
    bool Add(HMODULE module, const char* dll, const char* function) {
        HMODULE system = ::GetModuleHandleA(dll);
        FARPROC real = system ? ::GetProcAddress(system, function) : nullptr;
        if (!real) return false;
        Hook::original = reinterpret_cast<decltype(Hook::original)>(real);
        auto hook = std::make_unique<ScopedImportHook>(dll, function, reinterpret_cast<void*>(&Hook::Call), module);
        if (!hook->Installed()) return false;
        Hook::original = reinterpret_cast<decltype(Hook::original)>(hook->Original());
        hooks.push_back(std::move(hook));
        return true;
    }
};

GdiObjectCount::GdiObjectCount(HMODULE module) : m_hooks(new Hooks) {
    if (g_counting.exchange(true)) {
        ADD_FAILURE() << "one GDI object count at a time";
        return;
    }
    m_hooks->owner = true;
    {
        Record& record = TheRecord();
        std::lock_guard<std::mutex> hold(record.lock);
        record.live.clear();
        record.made = 0;
    }
    Hooks& h = *m_hooks;
    // The freeing calls first: an object is never counted without its way back.
    h.deleteObject = h.Add<DeleteObjectHook>(module, "gdi32.dll", "DeleteObject");
    h.deleteDC = h.Add<DeleteDCHook>(module, "gdi32.dll", "DeleteDC");
    h.releaseDC = h.Add<ReleaseDCHook>(module, "user32.dll", "ReleaseDC");
    h.Add<CreateFontHook>(module, "gdi32.dll", "CreateFontW");
    h.Add<CreateFontIndirectHook>(module, "gdi32.dll", "CreateFontIndirectW");
    h.Add<CreateSolidBrushHook>(module, "gdi32.dll", "CreateSolidBrush");
    h.Add<CreateBrushIndirectHook>(module, "gdi32.dll", "CreateBrushIndirect");
    h.Add<CreatePenHook>(module, "gdi32.dll", "CreatePen");
    h.Add<CreateCompatibleBitmapHook>(module, "gdi32.dll", "CreateCompatibleBitmap");
    h.Add<CreateBitmapHook>(module, "gdi32.dll", "CreateBitmap");
    h.Add<CreateDIBSectionHook>(module, "gdi32.dll", "CreateDIBSection");
    h.Add<CreateDIBitmapHook>(module, "gdi32.dll", "CreateDIBitmap");
    h.Add<CreateRectRgnHook>(module, "gdi32.dll", "CreateRectRgn");
    h.Add<CreateRectRgnIndirectHook>(module, "gdi32.dll", "CreateRectRgnIndirect");
    h.memoryDCs = h.Add<CreateCompatibleDCHook>(module, "gdi32.dll", "CreateCompatibleDC");
    h.windowDCs = h.Add<GetDCHook>(module, "user32.dll", "GetDC");
    h.windowDCs = h.Add<GetDCExHook>(module, "user32.dll", "GetDCEx") || h.windowDCs;
    h.windowDCs = h.Add<GetWindowDCHook>(module, "user32.dll", "GetWindowDC") || h.windowDCs;
}

GdiObjectCount::~GdiObjectCount() {
    if (!m_hooks->owner) return;
    m_hooks->hooks.clear();
    g_counting = false;
}

bool GdiObjectCount::Installed() const {
    const Hooks& h = *m_hooks;
    return h.owner && h.deleteObject && (!h.memoryDCs || h.deleteDC) && (!h.windowDCs || h.releaseDC);
}

size_t GdiObjectCount::Live() const {
    if (!m_hooks->owner) return 0;
    Record& record = TheRecord();
    std::lock_guard<std::mutex> hold(record.lock);
    size_t live = 0;
    for (const auto& entry : record.live) live += entry.second.second;
    return live;
}

size_t GdiObjectCount::Made() const {
    if (!m_hooks->owner) return 0;
    Record& record = TheRecord();
    std::lock_guard<std::mutex> hold(record.lock);
    return record.made;
}

size_t GdiObjectCount::LiveSettles(size_t count, DWORD timeoutMs) const {
    PumpUntil([&] { return Live() <= count; }, timeoutMs);
    return Live();
}

std::string GdiObjectCount::DescribeLive() const {
    if (!m_hooks->owner) return "not counted";
    Record& record = TheRecord();
    std::lock_guard<std::mutex> hold(record.lock);
    size_t live = 0;
    std::string kinds;
    for (const auto& entry : record.live) {
        for (size_t k = 0; k < entry.second.second; ++k) {
            kinds += (kinds.empty() ? "" : ", ") + std::string(KindName(entry.second.first));
            ++live;
        }
    }
    return std::to_string(live) + " live" + (kinds.empty() ? "" : ": " + kinds);
}

}  // namespace testing_support
