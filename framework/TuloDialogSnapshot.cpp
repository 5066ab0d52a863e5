// The page snapshot of the framework dialog: the capture of the page
// window's client area, and the painting of the bitmap while the next page
// loads.
#include "framework/TuloDialogSnapshot.h"

#include "base/HResult.h"

// ---------------------------------------------------------------------------
// CWindowSnapshot

CWindowSnapshot::~CWindowSnapshot() = default;

HRESULT CWindowSnapshot::SetSource(IUnknown* source) {
    m_source = source;
    return S_OK;
}

HRESULT CWindowSnapshot::GetSource(IUnknown** source) {
    if (!source) return E_POINTER;
    *source = nullptr;
    if (!m_source) return E_NOINTERFACE;
    return m_source.CopyTo(source);
}

HRESULT CWindowSnapshot::CaptureWindowBitmap(HBITMAP* bitmap) {
    if (!bitmap) return E_POINTER;
    *bitmap = nullptr;
    if (!m_source) return E_NOINTERFACE;

    CComPtr<IOleWindow> oleWindow;
    RETURN_IF_FAILED(m_source->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&oleWindow)));
    RETURN_HR_IF(E_NOINTERFACE, !oleWindow);
    HWND window = nullptr;
    RETURN_IF_FAILED(oleWindow->GetWindow(&window));

    RECT client = {};
    if (!::GetClientRect(window, &client)) return HResultFromLastError();
    // The client rectangle starts at 0, 0.
    const int width = client.right;
    const int height = client.bottom;
    // A window without area has nothing to show: no snapshot rather than a
    // bitmap of nothing.
    if (width <= 0 || height <= 0) return S_FALSE;

    // Released in reverse order: the selection, then the bitmap (unless it
    // was handed out), the memory DC, the screen's DC, the window's DC.
    UniqueWindowDC windowDC(window);
    if (!windowDC) return HResultFromLastError();
    UniqueWindowDC screenDC(nullptr);
    if (!screenDC) return HResultFromLastError();
    UniqueMemoryDC memoryDC(::CreateCompatibleDC(screenDC.Get()));
    if (!memoryDC) return HResultFromLastError();
    UniqueBitmap copy(::CreateCompatibleBitmap(screenDC.Get(), width, height));
    if (!copy) return HResultFromLastError();

    {
        ScopedSelectObject selection(memoryDC.Get(), copy.Get());
        if (!selection) return HResultFromLastError();
        if (!::BitBlt(memoryDC.Get(), 0, 0, width, height, windowDC.Get(), 0, 0, SRCCOPY))
            return HResultFromLastError();
    }
    *bitmap = copy.Release();
    return S_OK;
}

// ---------------------------------------------------------------------------
// CTuloDialogBase: the snapshot

HRESULT CTuloDialogBase::TakeSnapshot() {
    CWindowSnapshot capture;
    // A snapshot left over is dropped before the new capture.
    DeleteSnapshot();
    RETURN_IF_FAILED(capture.SetSource(m_document));
    HBITMAP bitmap = nullptr;
    const HRESULT hr = capture.CaptureWindowBitmap(&bitmap);
    m_snapshot.Reset(bitmap);
    return hr;
}

void CTuloDialogBase::DeleteSnapshot() { m_snapshot.Reset(); }

BOOL CTuloDialogBase::PaintSnapshot() {
    if (!m_snapshot) return FALSE;
    CPaintDC paint(this);
    return BlitSnapshot(paint.m_hDC);
}

BOOL CTuloDialogBase::BlitSnapshot(HDC target) {
    if (!m_snapshot || !target) return FALSE;
    UniqueMemoryDC memoryDC(::CreateCompatibleDC(target));
    if (!memoryDC) return FALSE;
    BITMAP description = {};
    if (!::GetObjectW(m_snapshot.Get(), sizeof(description), &description)) return FALSE;
    ScopedSelectObject selection(memoryDC.Get(), m_snapshot.Get());
    if (!selection) return FALSE;
    return ::BitBlt(target, 0, 0, description.bmWidth, description.bmHeight, memoryDC.Get(), 0, 0, SRCCOPY) ? TRUE
                                                                                                            : FALSE;
}

void CTuloDialogBase::OnPaint() {
    PaintSnapshot();
    Default();
}

BOOL CTuloDialogBase::OnEraseBkgnd(CDC*) {
    PaintSnapshot();
    // The background counts as erased whether or not a snapshot was painted.
    return TRUE;
}
