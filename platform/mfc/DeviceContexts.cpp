// Device contexts: CDC owns its DC unless it is a temporary wrapper from
// FromHandle (never deleted, kept until the process ends); CPaintDC and
// CClientDC give theirs back in their destructors (EndPaint, ReleaseDC).
// Trap: DeleteDC refuses a temporary wrapper, whose DC belongs to someone else.
#include "WindowInternals.h"

using namespace afx_internal;

CDC::~CDC() {
    if (m_hDC && !m_bTemporary) ::DeleteDC(m_hDC);
}

CDC* CDC::FromHandle(HDC hdc) {
    if (!hdc) return nullptr;
    HandleMaps& maps = Maps();
    ExclusiveLock lock(maps.lock);
    auto it = maps.temporaryDCs.find(hdc);
    if (it != maps.temporaryDCs.end()) return it->second;
    CDC* dc = new CTempDC(hdc);
    maps.temporaryDCs.emplace(hdc, dc);
    return dc;
}

BOOL CDC::Attach(HDC hdc) noexcept {
    if (!hdc || m_hDC) return FALSE;
    m_hDC = hdc;
    return TRUE;
}

HDC CDC::Detach() noexcept {
    HDC hdc = m_hDC;
    m_hDC = nullptr;
    return hdc;
}

BOOL CDC::CreateCompatibleDC(CDC* pDC) {
    if (m_hDC) return FALSE;
    m_hDC = ::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr);
    m_bTemporary = false;
    return m_hDC != nullptr;
}

BOOL CDC::DeleteDC() {
    if (!m_hDC || m_bTemporary) return FALSE;
    return ::DeleteDC(Detach());
}

BOOL CDC::BitBlt(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, width, height, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, rop);
}

BOOL CDC::StretchBlt(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc, int srcWidth,
                     int srcHeight, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, width, height, pSrcDC ? pSrcDC->m_hDC : nullptr, xSrc, ySrc, srcWidth,
                        srcHeight, rop);
}

void CDC::FillSolidRect(LPCRECT rect, COLORREF color) {
    COLORREF old = ::SetBkColor(m_hDC, color);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, rect, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) {
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    m_hDC = nullptr;
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) {
    m_hDC = ::GetDC(m_hWnd);
}

CClientDC::~CClientDC() {
    if (m_hDC) ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
}
