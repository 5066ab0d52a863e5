// The page snapshot: a copy of what a page window shows, kept as a bitmap
// that the framework dialog paints into its own client area while the next
// page loads. CWindowSnapshot copies the client area of the window of an
// object that answers IOleWindow (the dialog's document).
//
// Ownership: each device context and bitmap taken during a capture has one
// owner below; every path gives back what it took. A bitmap leaves the
// capture only after a successful copy, and then belongs to the caller.
#pragma once

#include <windows.h>
#include <ole2.h>

#include <atlbase.h>

#include "framework/TuloDialogBase.h"

#include "base/Owners.h"  // UniqueWindowDC, ScopedSelectObject

// One capture of a window's client area, used as a local object.
class CWindowSnapshot {
public:
    CWindowSnapshot() noexcept = default;
    // Releases the source.
    virtual ~CWindowSnapshot();
    CWindowSnapshot(const CWindowSnapshot&) = delete;
    CWindowSnapshot& operator=(const CWindowSnapshot&) = delete;

    // Takes a reference to `source` (may be null) and releases the previous
    // one. S_OK.
    HRESULT SetSource(IUnknown* source);
    // The source with a reference for the caller; E_NOINTERFACE (*source
    // null) without one, E_POINTER without an out pointer.
    HRESULT GetSource(IUnknown** source);
    // Copies the client area of the source's window (IOleWindow) into a new
    // bitmap compatible with the screen. S_OK: *bitmap is the caller's.
    // S_FALSE with *bitmap null for a window without area (nothing to copy).
    // A failure leaves *bitmap null and nothing taken.
    HRESULT CaptureWindowBitmap(HBITMAP* bitmap);

private:
    CComPtr<IUnknown> m_source;
};
