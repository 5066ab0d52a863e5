// The GDI objects and device contexts one module makes and gives back,
// counted from its own calls: Wine's GetGuiResources answers 0, so the
// module's imports of the creating and freeing calls (gdi32: fonts, brushes,
// pens, bitmaps, DIB sections, regions, memory DCs; user32: window DCs) are
// hooked for the counter's scope, and every handle they make is kept until
// it is deleted or released again.
//
// Traps: one counter at a time in a process (the hooks share one record); the
// control makes and frees images on its fetch threads, so the record is
// locked and a check after a close waits for the live count to come down
// (LiveSettles) rather than reading it once. An object made before the
// counter started, or freed by another module, is not seen.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

namespace testing_support {

class GdiObjectCount {
public:
    // Counts the calls `module` makes (null: the test program's own, for
    // code linked into it).
    explicit GdiObjectCount(HMODULE module = nullptr);
    ~GdiObjectCount();
    GdiObjectCount(const GdiObjectCount&) = delete;
    GdiObjectCount& operator=(const GdiObjectCount&) = delete;

    // Whether the freeing calls are hooked (DeleteObject, and DeleteDC and
    // ReleaseDC when the module makes such DCs): without them nothing the
    // counter says means anything.
    bool Installed() const;
    // Objects and DCs made in the scope and not given back yet.
    size_t Live() const;
    // Objects made in the scope so far, live or not: a check that counted
    // nothing proves nothing.
    size_t Made() const;
    // Pumps messages until Live() is at most `count`, or the time runs out;
    // the live count then.
    size_t LiveSettles(size_t count, DWORD timeoutMs = 15000) const;
    // For a failure's message: what is live, by kind ("2 live: font, brush").
    std::string DescribeLive() const;

private:
    struct Hooks;
    std::unique_ptr<Hooks> m_hooks;
};

}  // namespace testing_support
