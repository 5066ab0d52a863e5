// Velmora platform layer: the windowing part of the class library, over the
// real user32 of the platform.
//
// What is here:
// - CPoint, CSize, CRect; CDC (thin HDC owner) with CPaintDC and CClientDC.
// - CCmdTarget: message map and event-sink map roots, the wait cursor
//   (Begin/End/RestoreWaitCursor: a process-wide count, the wait cursor shows
//   while it is above 0), a minimal IUnknown core for nested interfaces
//   (GetInterfaceHook, External/InternalQueryInterface, AddRef, Release).
// - CWnd: a wrapper of one window with a permanent handle map
//   (FromHandlePermanent; FromHandle gives a temporary wrapper for a window
//   that has none), creation (CreateEx: the window is subclassed before its
//   first message), Attach/Detach, SubclassWindow/UnsubclassWindow with
//   PreSubclassWindow, WindowProc -> OnWndMsg (WM_COMMAND to OnCommand,
//   WM_NOTIFY to OnNotify, then the message maps from the most derived class
//   to the base) -> DefWindowProc (the window's former procedure). Default()
//   gives the message being handled to DefWindowProc. The modal loop
//   (RunModalLoop, ContinueModal, EndModalLoop; m_nFlags WF_MODALLOOP 0x08 and
//   WF_CONTINUEMODAL 0x10). The Done-button switch (EnableDoneButton; it acts on
//   Pocket PC only: the shell's Done button, whose press sends IDOK).
// - No exception leaves a window procedure: a CException* is reported through
//   its message box (a CUserException silently) and deleted; anything else is
//   reported as an unexpected failure.
// - CDialog: template id / name / in-memory template (LPCDLGTEMPLATE or
//   HGLOBAL), modeless Create/CreateIndirect, modal InitModalIndirect +
//   DoModal (created modeless-style, parent disabled, own loop, shown on the
//   first idle moment), EndDialog, OnInitDialog/OnOK/OnCancel, data exchange,
//   m_bFullScreen (set by the constructors on Pocket PC and Smartphone).
//   DoModal answers IDABORT (3) when the window is gone before its loop ran
//   (destroyed inside WM_INITDIALOG) or was destroyed during the loop.
// - CWinApp (m_pMainWnd, m_hInstance, InitInstance, ExitInstance), AfxGetApp,
//   AfxGetMainWnd. The main window is cleared when its window is destroyed.
// - Message maps: DECLARE_MESSAGE_MAP, BEGIN_MESSAGE_MAP(cls, base),
//   END_MESSAGE_MAP, ON_WM_* (list below), ON_MESSAGE(msg, &Class::Fn),
//   ON_REGISTERED_MESSAGE(idVariable, &Class::Fn) (an id still 0 matches
//   nothing), ON_COMMAND(id, &Class::Fn). Handlers keep their usual
//   signatures.
// - Event-sink maps: DECLARE_EVENTSINK_MAP, BEGIN_EVENTSINK_MAP(cls, base),
//   ON_EVENT(cls, id, dispid, Handler, VTS_...) (handler named bare, as
//   usual), END_EVENTSINK_MAP. Handlers take typed parameters described by the
//   VTS_* string and return void or BOOL (FALSE: not handled, the search goes
//   on in the base maps). CCmdTarget::FireSinkMapEvent(id, dispid, params) and
//   OnEvent dispatch; S_OK when a handler ran, S_FALSE when none matched,
//   DISP_E_EXCEPTION when the handler threw, DISP_E_TYPEMISMATCH or
//   DISP_E_BADPARAMCOUNT when the arguments do not fit.
// - COleControlContainer / COleControlSite: as small as a derived site needs
//   (CreateOrLoad, MoveWindow, SetWindowPos, ShowWindow, GetInterfaceHook,
//   m_pWndCtrl, m_hWnd, m_pObject, m_dwMiscStatus, m_xOleClientSite).
//   AfxEnableControlContainer only records that it was called.
// - CCommandLineInfo and CWinApp::ParseCommandLine (the standard parser).
// - The shell library (aygshell.dll) is reached through aygshell.h, whose
//   loader (LoadLibrary once, functions by ordinal or name) is compiled in
//   platform/mfc/AygshellImports.cpp.
// - AfxWinMain, the program entry (the program's own wWinMain calls it): on
//   Pocket PC and Smartphone the single-instance search, then InitInstance
//   (whose base, CWinApp::InitInstance, loads the satellite resource library
//   and makes it the resource module), then Run or ExitInstance.
#pragma once

#include "afx.h"

#include <ole2.h>
#include <ocidl.h>
#include <oleauto.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "wince.h"

#ifndef afx_msg
#define afx_msg
#endif

class CCmdTarget;
class CWnd;
class CDC;
class CDialog;
class CWinApp;
class CFile;
class CDataExchange;
class COleControlContainer;
class COleControlSite;
class COccManager;
struct AFX_CMDHANDLERINFO;

// Window flags (CWnd::m_nFlags).
#define WF_MODALLOOP      0x0008
#define WF_CONTINUEMODAL  0x0010
// Flags of RunModalLoop.
#define MLF_NOIDLEMSG     0x0001
#define MLF_NOKICKIDLE    0x0002
#define MLF_SHOWONIDLE    0x0004

#ifndef WS_EX_CAPTIONOKBTN
#define WS_EX_CAPTIONOKBTN 0x80000000L
#endif

// ---------------------------------------------------------------------------
// Points, sizes, rectangles.
class CSize : public tagSIZE {
public:
    CSize() noexcept { cx = cy = 0; }
    CSize(int x, int y) noexcept { cx = x; cy = y; }
    CSize(SIZE s) noexcept { cx = s.cx; cy = s.cy; }
    bool operator==(SIZE s) const noexcept { return cx == s.cx && cy == s.cy; }
    bool operator!=(SIZE s) const noexcept { return !(*this == s); }
};

class CPoint : public tagPOINT {
public:
    CPoint() noexcept { x = y = 0; }
    CPoint(int px, int py) noexcept { x = px; y = py; }
    CPoint(POINT p) noexcept { x = p.x; y = p.y; }
    // From the coordinates packed in a mouse message's lParam (signed words).
    explicit CPoint(LPARAM packed) noexcept {
        x = static_cast<short>(LOWORD(packed));
        y = static_cast<short>(HIWORD(packed));
    }
    void Offset(int dx, int dy) noexcept { x += dx; y += dy; }
    bool operator==(POINT p) const noexcept { return x == p.x && y == p.y; }
    bool operator!=(POINT p) const noexcept { return !(*this == p); }
    CPoint operator+(SIZE s) const noexcept { return CPoint(x + s.cx, y + s.cy); }
    CPoint operator-(SIZE s) const noexcept { return CPoint(x - s.cx, y - s.cy); }
    CSize operator-(POINT p) const noexcept { return CSize(x - p.x, y - p.y); }
};

class CRect : public tagRECT {
public:
    CRect() noexcept { left = top = right = bottom = 0; }
    CRect(int l, int t, int r, int b) noexcept { left = l; top = t; right = r; bottom = b; }
    CRect(const RECT& r) noexcept { left = r.left; top = r.top; right = r.right; bottom = r.bottom; }
    CRect(POINT topLeft, SIZE size) noexcept {
        left = topLeft.x; top = topLeft.y; right = left + size.cx; bottom = top + size.cy;
    }
    int Width() const noexcept { return right - left; }
    int Height() const noexcept { return bottom - top; }
    CSize Size() const noexcept { return CSize(Width(), Height()); }
    CPoint TopLeft() const noexcept { return CPoint(left, top); }
    CPoint BottomRight() const noexcept { return CPoint(right, bottom); }
    CPoint CenterPoint() const noexcept { return CPoint((left + right) / 2, (top + bottom) / 2); }
    BOOL IsRectEmpty() const noexcept { return ::IsRectEmpty(this); }
    BOOL PtInRect(POINT p) const noexcept { return ::PtInRect(this, p); }
    void SetRect(int l, int t, int r, int b) noexcept { left = l; top = t; right = r; bottom = b; }
    void SetRectEmpty() noexcept { SetRect(0, 0, 0, 0); }
    void OffsetRect(int dx, int dy) noexcept { ::OffsetRect(this, dx, dy); }
    void InflateRect(int dx, int dy) noexcept { ::InflateRect(this, dx, dy); }
    void DeflateRect(int dx, int dy) noexcept { ::InflateRect(this, -dx, -dy); }
    operator LPRECT() noexcept { return this; }
    operator LPCRECT() const noexcept { return this; }
    bool operator==(const RECT& r) const noexcept { return ::EqualRect(this, &r) != FALSE; }
    bool operator!=(const RECT& r) const noexcept { return !(*this == r); }
};

// ---------------------------------------------------------------------------
// Device contexts. A CDC owns its DC unless it is a temporary wrapper
// (FromHandle, or the one handed to OnEraseBkgnd): the destructor deletes an
// owned DC (DeleteDC); Detach gives it up.
class CDC {
public:
    CDC() noexcept = default;
    virtual ~CDC();
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;

    HDC m_hDC = nullptr;

    // A temporary wrapper of a DC owned by someone else; it lives for the
    // thread and never deletes the DC.
    static CDC* FromHandle(HDC hdc);
    HDC GetSafeHdc() const noexcept;
    operator HDC() const noexcept { return m_hDC; }
    // Takes over a DC (deleted by the destructor) / gives it up.
    BOOL Attach(HDC hdc) noexcept;
    HDC Detach() noexcept;
    BOOL CreateCompatibleDC(CDC* pDC);
    BOOL DeleteDC();

    HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
    int SaveDC() { return ::SaveDC(m_hDC); }
    BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
    BOOL BitBlt(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc, DWORD rop);
    BOOL StretchBlt(int x, int y, int width, int height, CDC* pSrcDC, int xSrc, int ySrc, int srcWidth,
                    int srcHeight, DWORD rop);
    void FillSolidRect(LPCRECT rect, COLORREF color);
    BOOL FillRect(LPCRECT rect, HBRUSH brush) { return ::FillRect(m_hDC, rect, brush); }
    COLORREF SetBkColor(COLORREF color) { return ::SetBkColor(m_hDC, color); }
    int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
    COLORREF SetTextColor(COLORREF color) { return ::SetTextColor(m_hDC, color); }
    int GetClipBox(LPRECT rect) const { return ::GetClipBox(m_hDC, rect); }
    int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }
    int DrawText(LPCWSTR text, int count, LPRECT rect, UINT format) {
        return ::DrawTextW(m_hDC, text, count, rect, format);
    }

protected:
    bool m_bTemporary = false;
};

// A DC lent for the length of a handler call; never deleted.
class CTempDC : public CDC {
public:
    explicit CTempDC(HDC hdc) noexcept {
        m_hDC = hdc;
        m_bTemporary = true;
    }
};

// BeginPaint/EndPaint for a window, as a scope.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps{};
protected:
    HWND m_hWnd = nullptr;
};

// GetDC/ReleaseDC of a window's client area, as a scope.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd* pWnd);
    ~CClientDC() override;
protected:
    HWND m_hWnd = nullptr;
};

// ---------------------------------------------------------------------------
// Message maps.
//
// An entry matches a message (or a registered message through the address of
// the variable that holds its id, 0 until registered), and for WM_COMMAND a
// command id range and notification code. The handler thunk returns FALSE
// when the handler declined (never for the usual handlers).
typedef BOOL (*AFX_MSG_THUNK)(CCmdTarget* target, WPARAM wParam, LPARAM lParam, LRESULT* result);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;                 // message; 0 with pRegisteredMessage set: registered
    UINT nCode;                    // WM_COMMAND notification code
    UINT nID;                      // WM_COMMAND first id
    UINT nLastID;                  // WM_COMMAND last id
    const UINT* pRegisteredMessage;
    AFX_MSG_THUNK pfn;             // null ends the table
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                                  \
protected:                                                     \
    static const AFX_MSGMAP* GetThisMessageMap();              \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); }  \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        typedef theClass ThisClass;                                                   \
        typedef baseClass TheBaseClass;                                               \
        (void)sizeof(ThisClass*);                                                     \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                             \
            {0, 0, 0, 0, nullptr, nullptr}                                            \
        };                                                                            \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
        return &messageMap;                                                           \
    }

// The handler call, as a thunk local to the map (it has the class's access).
#define AFX_MSG_ENTRY(message, body)                                                 \
    {(message), 0, 0, 0, nullptr,                                                    \
     [](CCmdTarget* _t, WPARAM wParam, LPARAM lParam, LRESULT* _r) -> BOOL {         \
         ThisClass* _p = static_cast<ThisClass*>(_t);                                \
         (void)wParam; (void)lParam; (void)_p; (void)_r;                             \
         body;                                                                       \
         return TRUE;                                                                \
     }},

#define ON_WM_CREATE() AFX_MSG_ENTRY(WM_CREATE, *_r = _p->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)))
#define ON_WM_DESTROY() AFX_MSG_ENTRY(WM_DESTROY, _p->OnDestroy())
#define ON_WM_NCDESTROY() AFX_MSG_ENTRY(WM_NCDESTROY, _p->OnNcDestroy())
#define ON_WM_SIZE() \
    AFX_MSG_ENTRY(WM_SIZE, _p->OnSize(static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))))
#define ON_WM_MOVE() \
    AFX_MSG_ENTRY(WM_MOVE, _p->OnMove(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))))
#define ON_WM_ACTIVATE() \
    AFX_MSG_ENTRY(WM_ACTIVATE, _p->OnActivate(LOWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)), static_cast<BOOL>(HIWORD(wParam))))
#define ON_WM_SETTINGCHANGE() \
    AFX_MSG_ENTRY(WM_SETTINGCHANGE, _p->OnSettingChange(static_cast<UINT>(wParam), reinterpret_cast<LPCTSTR>(lParam)))
#define ON_WM_WINDOWPOSCHANGED() \
    AFX_MSG_ENTRY(WM_WINDOWPOSCHANGED, _p->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam)))
#define ON_WM_WINDOWPOSCHANGING() \
    AFX_MSG_ENTRY(WM_WINDOWPOSCHANGING, _p->OnWindowPosChanging(reinterpret_cast<WINDOWPOS*>(lParam)))
#define ON_WM_PAINT() AFX_MSG_ENTRY(WM_PAINT, _p->OnPaint())
#define ON_WM_ERASEBKGND()                                                      \
    AFX_MSG_ENTRY(WM_ERASEBKGND, CTempDC _dc(reinterpret_cast<HDC>(wParam)); *_r = _p->OnEraseBkgnd(&_dc))
#define ON_WM_CLOSE() AFX_MSG_ENTRY(WM_CLOSE, _p->OnClose())
#define ON_WM_SETCURSOR()                                                                  \
    AFX_MSG_ENTRY(WM_SETCURSOR, *_r = _p->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(wParam)), \
                                                     LOWORD(lParam), HIWORD(lParam)))
#define ON_WM_MOUSEMOVE() AFX_MSG_ENTRY(WM_MOUSEMOVE, _p->OnMouseMove(static_cast<UINT>(wParam), CPoint(lParam)))
#define ON_WM_LBUTTONDOWN() AFX_MSG_ENTRY(WM_LBUTTONDOWN, _p->OnLButtonDown(static_cast<UINT>(wParam), CPoint(lParam)))
#define ON_WM_LBUTTONUP() AFX_MSG_ENTRY(WM_LBUTTONUP, _p->OnLButtonUp(static_cast<UINT>(wParam), CPoint(lParam)))
#define ON_WM_LBUTTONDBLCLK() \
    AFX_MSG_ENTRY(WM_LBUTTONDBLCLK, _p->OnLButtonDblClk(static_cast<UINT>(wParam), CPoint(lParam)))
#define ON_WM_TIMER() AFX_MSG_ENTRY(WM_TIMER, _p->OnTimer(static_cast<UINT_PTR>(wParam)))
#define ON_WM_SHOWWINDOW() \
    AFX_MSG_ENTRY(WM_SHOWWINDOW, _p->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)))
#define ON_WM_SETFOCUS() AFX_MSG_ENTRY(WM_SETFOCUS, _p->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))
#define ON_WM_KILLFOCUS() AFX_MSG_ENTRY(WM_KILLFOCUS, _p->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))))
#define ON_WM_CAPTURECHANGED() \
    AFX_MSG_ENTRY(WM_CAPTURECHANGED, _p->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))))
#define ON_WM_KEYDOWN() \
    AFX_MSG_ENTRY(WM_KEYDOWN, _p->OnKeyDown(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)))
#define ON_WM_SYSCOMMAND() AFX_MSG_ENTRY(WM_SYSCOMMAND, _p->OnSysCommand(static_cast<UINT>(wParam), lParam))
#define ON_WM_NCHITTEST() AFX_MSG_ENTRY(WM_NCHITTEST, *_r = _p->OnNcHitTest(CPoint(lParam)))

// LRESULT Handler(WPARAM, LPARAM); `memberFxn` is written &Class::Handler.
#define ON_MESSAGE(message, memberFxn) AFX_MSG_ENTRY(message, *_r = (_p->*(memberFxn))(wParam, lParam))
// The same for a message whose id is registered at run time into the UINT
// variable `idVariable`; while it holds 0 the entry matches nothing.
#define ON_REGISTERED_MESSAGE(idVariable, memberFxn)                                  \
    {0, 0, 0, 0, &(idVariable),                                                       \
     [](CCmdTarget* _t, WPARAM wParam, LPARAM lParam, LRESULT* _r) -> BOOL {          \
         *_r = (static_cast<ThisClass*>(_t)->*(memberFxn))(wParam, lParam);           \
         return TRUE;                                                                 \
     }},
// void Handler(); a command (menu, accelerator or button click) with this id.
#define ON_COMMAND(id, memberFxn)                                                     \
    {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), nullptr,            \
     [](CCmdTarget* _t, WPARAM, LPARAM, LRESULT* _r) -> BOOL {                        \
         (static_cast<ThisClass*>(_t)->*(memberFxn))();                               \
         *_r = 0;                                                                     \
         return TRUE;                                                                 \
     }},

// ---------------------------------------------------------------------------
// Event-sink maps.
//
// VTS_* strings describe a handler's parameters, one byte each: the VARTYPE,
// with 0x40 added for a parameter passed by reference (a pointer).
#define VTS_NONE      ""
#define VTS_I2        "\x02"
#define VTS_I4        "\x03"
#define VTS_R4        "\x04"
#define VTS_R8        "\x05"
#define VTS_CY        "\x06"
#define VTS_DATE      "\x07"
#define VTS_BSTR      "\x08"
#define VTS_WBSTR     "\x08"
#define VTS_DISPATCH  "\x09"
#define VTS_SCODE     "\x0A"
#define VTS_BOOL      "\x0B"
#define VTS_VARIANT   "\x0C"
#define VTS_UNKNOWN   "\x0D"
#define VTS_I1        "\x10"
#define VTS_UI1       "\x11"
#define VTS_UI2       "\x12"
#define VTS_UI4       "\x13"
#define VTS_PI2       "\x42"
#define VTS_PI4       "\x43"
#define VTS_PR4       "\x44"
#define VTS_PR8       "\x45"
#define VTS_PCY       "\x46"
#define VTS_PDATE     "\x47"
#define VTS_PBSTR     "\x48"
#define VTS_PDISPATCH "\x49"
#define VTS_PSCODE    "\x4A"
#define VTS_PBOOL     "\x4B"
#define VTS_PVARIANT  "\x4C"
#define VTS_PUNKNOWN  "\x4D"
#define VTS_PUI1      "\x51"
#define VTS_PUI4      "\x53"
#define AFX_VTS_BYREF   0x40

// One call of an event handler: the target, the event's arguments (in
// DISPPARAMS order, last parameter first) and the parameter string. The
// thunk converts the arguments and calls; it returns FALSE when the handler
// declined (a BOOL handler answering FALSE). Exceptions pass through to
// OnEvent, which turns them into DISP_E_EXCEPTION.
struct AFX_EVENT_CALL {
    CCmdTarget* pTarget;
    DISPPARAMS* pDispParams;
    const char* lpszParams;
    UINT* puArgError;
    HRESULT hr;                    // set by the thunk when the arguments do not fit
};
typedef BOOL (*AFX_EVENT_THUNK)(AFX_EVENT_CALL& call);

struct AFX_EVENTSINKMAP_ENTRY {
    UINT nCtrlID;
    DISPID dispid;
    const char* lpszParams;
    VARTYPE vtResult;
    AFX_EVENT_THUNK pfn;           // null ends the table
    const wchar_t* lpszName;
};

struct AFX_EVENTSINKMAP {
    const AFX_EVENTSINKMAP* (*pfnGetBaseMap)();
    const AFX_EVENTSINKMAP_ENTRY* lpEntries;
};

// An event as it reaches OnEvent.
struct AFX_EVENT {
    enum { event, propRequest, propChanged, propDSCNotify };
    AFX_EVENT(int eventKind, DISPID dispid, DISPPARAMS* pDispParams = nullptr, EXCEPINFO* pExcepInfo = nullptr,
              UINT* puArgError = nullptr) noexcept
        : m_eventKind(eventKind), m_dispid(dispid), m_pDispParams(pDispParams), m_pExcepInfo(pExcepInfo),
          m_puArgError(puArgError) {}
    int m_eventKind;
    DISPID m_dispid;
    DISPPARAMS* m_pDispParams;
    EXCEPINFO* m_pExcepInfo;
    UINT* m_puArgError;
    BOOL m_bPropChanged = FALSE;
    HRESULT m_hResult = S_OK;
    DWORD m_dwCookie = 0;
};

namespace afx_detail {

// Converts the argument for parameter `index` of a handler into a VARIANT of
// the wanted kind: by value through VariantChangeType into `holder`, by
// reference as a pointer to the caller's storage. FALSE with call.hr set when
// it does not fit.
BOOL PrepareEventArg(AFX_EVENT_CALL& call, UINT index, VARIANT& holder);

template <class T>
T EventArgValue(const VARIANT& v) {
    if constexpr (std::is_pointer_v<T>) {
        if (V_VT(&v) & VT_BYREF) return reinterpret_cast<T>(V_BYREF(&v));
        switch (V_VT(&v)) {
        case VT_DISPATCH:
        case VT_UNKNOWN:
            return reinterpret_cast<T>(V_UNKNOWN(&v));
        case VT_BSTR:
            return reinterpret_cast<T>(V_BSTR(&v));
        default:
            return nullptr;
        }
    } else if constexpr (std::is_same_v<T, VARIANT>) {
        return v;
    } else if constexpr (std::is_same_v<T, CY>) {
        return V_VT(&v) == VT_CY ? V_CY(&v) : CY{};
    } else if constexpr (std::is_floating_point_v<T>) {
        switch (V_VT(&v)) {
        case VT_R4: return static_cast<T>(V_R4(&v));
        case VT_R8: return static_cast<T>(V_R8(&v));
        case VT_DATE: return static_cast<T>(V_DATE(&v));
        default: return T();
        }
    } else {
        static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "unsupported event handler parameter type");
        switch (V_VT(&v)) {
        case VT_I1: return static_cast<T>(V_I1(&v));
        case VT_UI1: return static_cast<T>(V_UI1(&v));
        case VT_I2: return static_cast<T>(V_I2(&v));
        case VT_UI2: return static_cast<T>(V_UI2(&v));
        case VT_I4: return static_cast<T>(V_I4(&v));
        case VT_UI4: return static_cast<T>(V_UI4(&v));
        case VT_INT: return static_cast<T>(V_INT(&v));
        case VT_UINT: return static_cast<T>(V_UINT(&v));
        case VT_ERROR: return static_cast<T>(V_ERROR(&v));
        case VT_BOOL: return static_cast<T>(V_BOOL(&v) ? TRUE : FALSE);
        default: return T();
        }
    }
}

template <class C, class R, class... A, size_t... I>
BOOL CallEventHandler(R (C::*handler)(A...), AFX_EVENT_CALL& call, std::index_sequence<I...>) {
    VARIANT holders[sizeof...(A) + 1];
    for (auto& h : holders) ::VariantInit(&h);
    struct Clear {
        VARIANT* v;
        size_t n;
        ~Clear() { for (size_t i = 0; i < n; ++i) ::VariantClear(&v[i]); }
    } clear{holders, sizeof...(A)};
    for (UINT i = 0; i < sizeof...(A); ++i)
        if (!PrepareEventArg(call, i, holders[i])) return TRUE;  // call.hr tells
    C* target = static_cast<C*>(call.pTarget);
    if constexpr (std::is_void_v<R>) {
        (target->*handler)(EventArgValue<std::decay_t<A>>(holders[I])...);
        return TRUE;
    } else {
        return (target->*handler)(EventArgValue<std::decay_t<A>>(holders[I])...) ? TRUE : FALSE;
    }
}

// Checks the argument count against the parameter string; FALSE with call.hr
// set when they differ.
BOOL CheckEventArgCount(AFX_EVENT_CALL& call, UINT count);

template <class C, class R, class... A>
BOOL InvokeEventHandler(R (C::*handler)(A...), AFX_EVENT_CALL& call) {
    if (!CheckEventArgCount(call, static_cast<UINT>(sizeof...(A)))) return TRUE;
    return CallEventHandler(handler, call, std::index_sequence_for<A...>());
}

template <auto Handler>
BOOL EventThunk(AFX_EVENT_CALL& call) {
    return InvokeEventHandler(Handler, call);
}

// A pointer that the compiler may not assume to be non-null (the usual
// pWnd->GetSafeHwnd() on a null pointer).
template <class T>
inline T* Opaque(T* p) noexcept {
    __asm__("" : "+r"(p));
    return p;
}

}  // namespace afx_detail

inline HDC CDC::GetSafeHdc() const noexcept {
    const CDC* self = afx_detail::Opaque(this);
    return self ? self->m_hDC : nullptr;
}

#define DECLARE_EVENTSINK_MAP()                                      \
protected:                                                           \
    static const AFX_EVENTSINKMAP* GetThisEventSinkMap();            \
    const AFX_EVENTSINKMAP* GetEventSinkMap() const override;

#define BEGIN_EVENTSINK_MAP(theClass, baseClass)                                                  \
    const AFX_EVENTSINKMAP* theClass::GetEventSinkMap() const { return GetThisEventSinkMap(); }   \
    const AFX_EVENTSINKMAP* theClass::GetThisEventSinkMap() {                                    \
        typedef theClass ThisClass;                                                               \
        typedef baseClass TheBaseClass;                                                           \
        (void)sizeof(ThisClass*);                                                                 \
        static const AFX_EVENTSINKMAP_ENTRY _eventsinkEntries[] = {

// `pfnHandler` is the handler's name (bare, or qualified with its class).
#define ON_EVENT(theClass, id, dispid, pfnHandler, vtsParams)                                     \
    {static_cast<UINT>(id), static_cast<DISPID>(dispid), vtsParams, VT_BOOL,                      \
     &::afx_detail::EventThunk<&theClass::pfnHandler>, L""},

#define END_EVENTSINK_MAP()                                                                       \
            {0, 0, nullptr, VT_EMPTY, nullptr, nullptr}                                           \
        };                                                                                        \
        static const AFX_EVENTSINKMAP eventsinkMap = {&TheBaseClass::GetThisEventSinkMap,         \
                                                      &_eventsinkEntries[0]};                     \
        return &eventsinkMap;                                                                     \
    }

// ---------------------------------------------------------------------------
// CCmdTarget: the root of everything that has maps.
class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)
public:
    CCmdTarget() noexcept = default;
    ~CCmdTarget() override = default;

    // The maps of the most derived class; each links to its base's.
    virtual const AFX_MSGMAP* GetMessageMap() const;
    virtual const AFX_EVENTSINKMAP* GetEventSinkMap() const;

    // Fires event `dispid` of control `idCtrl` through the event-sink maps,
    // from the most derived class to the base: S_OK when a handler ran,
    // S_FALSE when none matched (or all declined), DISP_E_EXCEPTION when the
    // handler threw (the exception is deleted, `excepInfo` filled when given),
    // DISP_E_TYPEMISMATCH / DISP_E_BADPARAMCOUNT for arguments that do not fit.
    HRESULT FireSinkMapEvent(UINT idCtrl, DISPID dispid, DISPPARAMS* params, EXCEPINFO* excepInfo = nullptr,
                             UINT* argError = nullptr);
    // The event dispatch itself: TRUE when a handler ran; pEvent->m_hResult
    // carries the result as above. pHandlerInfo is not used.
    virtual BOOL OnEvent(UINT idCtrl, AFX_EVENT* pEvent, AFX_CMDHANDLERINFO* pHandlerInfo);

    // The wait cursor: a process-wide count; the wait cursor shows while it is
    // above 0. Restore shows the right cursor again after something changed it.
    void BeginWaitCursor();
    void EndWaitCursor();
    void RestoreWaitCursor();

    // Minimal COM core for interfaces nested in a command target.
    // GetInterfaceHook answers an interface before the standard ones (none
    // here); the returned pointer carries no reference.
    virtual LPUNKNOWN GetInterfaceHook(const void* piid);
    // The interfaces the class itself carries (after the hook); none here.
    virtual LPUNKNOWN GetInterfaceFromMap(const void* piid);
    DWORD InternalAddRef();
    DWORD InternalRelease();
    // The hook, then the class's own interfaces; the answer carries a
    // reference. HRESULT in a DWORD, as usual.
    DWORD InternalQueryInterface(const void* piid, LPVOID* ppvObj);
    DWORD ExternalAddRef() { return InternalAddRef(); }
    DWORD ExternalRelease() { return InternalRelease(); }
    DWORD ExternalQueryInterface(const void* piid, LPVOID* ppvObj) { return InternalQueryInterface(piid, ppvObj); }
    // Called when the count falls to 0; deletes the object.
    virtual void OnFinalRelease();

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    static const AFX_EVENTSINKMAP* GetThisEventSinkMap();
    LONG m_dwRef = 1;
};

// The wait-cursor count (tests), and the one place that changes it:
// nCode 1 begins, -1 ends, 0 restores.
int AfxGetWaitCursorCount() noexcept;
void AfxDoWaitCursor(int nCode);

// ---------------------------------------------------------------------------
// CWnd.
class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)
public:
    CWnd() noexcept = default;
    // Destroys a window that is still attached (its own handlers no longer
    // run: the derived parts are gone).
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    UINT m_nFlags = 0;
    // Former window procedure of a subclassed window (DefWindowProc calls it).
    WNDPROC m_pfnSuper = nullptr;
    int m_nModalResult = -1;
    COleControlSite* m_pCtrlSite = nullptr;
    COleControlContainer* m_pCtrlCont = nullptr;

    operator HWND() const noexcept { return m_hWnd; }
    // Also on a null wrapper pointer (answers null then).
    HWND GetSafeHwnd() const noexcept {
        const CWnd* self = afx_detail::Opaque(this);
        return self ? self->m_hWnd : nullptr;
    }

    // The permanent wrapper of a window, or null.
    static CWnd* FromHandlePermanent(HWND hWnd);
    // The permanent wrapper, else a temporary one (kept for the process; it
    // does not subclass, and its destruction leaves the window alone, though
    // DestroyWindow through it destroys it); null for a null handle.
    static CWnd* FromHandle(HWND hWnd);

    // Binds / unbinds a window to this wrapper in the permanent map, without
    // subclassing. Attach fails when this wrapper has a window or the window
    // has a wrapper.
    BOOL Attach(HWND hWnd);
    HWND Detach();
    // Attach + the window procedure replaced by the class library's; runs
    // PreSubclassWindow first. UnsubclassWindow puts the former procedure
    // back and detaches.
    BOOL SubclassWindow(HWND hWnd);
    BOOL SubclassDlgItem(UINT nID, CWnd* pParent);
    HWND UnsubclassWindow();
    virtual void PreSubclassWindow();

    // Creation; the window is subclassed before its first message.
    virtual BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, int x,
                          int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                          LPVOID lpParam = nullptr);
    virtual BOOL CreateEx(DWORD dwExStyle, LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle,
                          const RECT& rect, CWnd* pParentWnd, UINT nID, LPVOID lpParam = nullptr);
    virtual BOOL Create(LPCTSTR lpszClassName, LPCTSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                        CWnd* pParentWnd, UINT nID, void* pContext = nullptr);
    virtual BOOL DestroyWindow();
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    // After WM_NCDESTROY, when the wrapper has let the window go.
    virtual void PostNcDestroy();

    // Message handling.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The message being handled, given to DefWindowProc.
    LRESULT Default();
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    // The message being handled on this thread (valid inside a handler).
    static const MSG* GetCurrentMessage();

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::PostMessageW(m_hWnd, message, wParam, lParam);
    }

    // Modal loop.
    virtual int RunModalLoop(DWORD dwFlags = 0);
    virtual BOOL ContinueModal();
    virtual void EndModalLoop(int nResult);

    // Control container hooks.
    virtual BOOL OnAmbientProperty(COleControlSite* pSite, DISPID dispid, VARIANT* pvar);
    virtual BOOL CreateControlSite(COleControlContainer* pContainer, COleControlSite** ppSite, UINT nID,
                                   REFCLSID clsid);
    // The control object of a child control hosted by the container (none here).
    LPUNKNOWN GetControlUnknown();

    // The Done button (Pocket PC only): while switched on, the shell shows its
    // Done button for the window, and pressing it sends IDOK. The switch ends
    // with the window (WM_DESTROY).
    void EnableDoneButton(BOOL bEnable = TRUE) { ApplyDoneButton(bEnable, CeIsPocketPC() ? TRUE : FALSE); }
    BOOL IsDoneButtonEnabled() const noexcept { return m_bDoneButton; }

    // Window state.
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    // Remove, then add; with nFlags a SetWindowPos(nFlags | no move/size/
    // z-order/activation) follows. TRUE when the style changed.
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    BOOL ModifyStyleEx(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    CWnd* GetParent() const;
    CWnd* GetOwner() const;
    CWnd* GetDlgItem(int nID) const;
    int GetDlgCtrlID() const;
    CWnd* GetTopLevelParent() const;
    BOOL ShowWindow(int nCmdShow);
    BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    void MoveWindow(int x, int y, int nWidth, int nHeight, BOOL bRepaint = TRUE);
    void MoveWindow(LPCRECT lpRect, BOOL bRepaint = TRUE);
    void GetClientRect(LPRECT lpRect) const;
    void GetWindowRect(LPRECT lpRect) const;
    void ScreenToClient(LPPOINT lpPoint) const;
    void ScreenToClient(LPRECT lpRect) const;
    void ClientToScreen(LPPOINT lpPoint) const;
    void ClientToScreen(LPRECT lpRect) const;
    void CenterWindow(CWnd* pAlternateOwner = nullptr);
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL EnableWindow(BOOL bEnable = TRUE);
    void SetWindowText(LPCTSTR lpszString);
    void GetWindowText(CString& rString) const;
    int GetWindowTextLength() const;
    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    CWnd* SetFocus();
    BOOL SetForegroundWindow();
    void BringWindowToTop();
    void Invalidate(BOOL bErase = TRUE);
    void InvalidateRect(LPCRECT lpRect, BOOL bErase = TRUE);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT lpRectUpdate = nullptr, HRGN hrgnUpdate = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, TIMERPROC lpfnTimer = nullptr);
    BOOL KillTimer(UINT_PTR nIDEvent);
    CWnd* SetCapture();
    int MessageBox(LPCTSTR lpszText, LPCTSTR lpszCaption = nullptr, UINT nType = MB_OK);

    // Default handlers: each gives the message to Default().
    afx_msg int OnCreate(LPCREATESTRUCT lpCreateStruct);
    afx_msg void OnDestroy();
    afx_msg void OnNcDestroy();
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnMove(int x, int y);
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    afx_msg void OnSettingChange(UINT uFlags, LPCTSTR lpszSection);
    afx_msg void OnWindowPosChanged(WINDOWPOS* lpwndpos);
    afx_msg void OnWindowPosChanging(WINDOWPOS* lpwndpos);
    afx_msg void OnPaint();
    afx_msg BOOL OnEraseBkgnd(CDC* pDC);
    afx_msg void OnClose();
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message);
    afx_msg void OnMouseMove(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDown(UINT nFlags, CPoint point);
    afx_msg void OnLButtonUp(UINT nFlags, CPoint point);
    afx_msg void OnLButtonDblClk(UINT nFlags, CPoint point);
    afx_msg void OnTimer(UINT_PTR nIDEvent);
    afx_msg void OnShowWindow(BOOL bShow, UINT nStatus);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
    afx_msg void OnKillFocus(CWnd* pNewWnd);
    afx_msg void OnCaptureChanged(CWnd* pWnd);
    afx_msg void OnKeyDown(UINT nChar, UINT nRepCnt, UINT nFlags);
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
    afx_msg LRESULT OnNcHitTest(CPoint point);

    DECLARE_MESSAGE_MAP()

public:
    // The class library's window procedure (every wrapped window runs it).
    static LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // The Done-button switch; the shell is asked only on Pocket PC.
    void ApplyDoneButton(BOOL bEnable, BOOL bPocketPC);
    // Window creation hands the new window to this wrapper before its first
    // message; both CreateEx and the dialogs use it.
    void HookWindowCreate();
    static BOOL UnhookWindowCreate();

    BOOL m_bDoneButton = FALSE;
    // A wrapper made by FromHandle: never destroys its window.
    bool m_bTemporary = false;

    struct SpecialTag {};
    CWnd(SpecialTag, HWND hWnd) noexcept : m_hWnd(hWnd), m_bTemporary(true) {}

public:
    // Insert-after values of SetWindowPos (HWND_TOP, HWND_BOTTOM, ...).
    static const CWnd wndTop;
    static const CWnd wndBottom;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;
};

// ---------------------------------------------------------------------------
// Data exchange.
class CDataExchange {
public:
    CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate) noexcept
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;
    CWnd* m_pDlgWnd;
    // Ends the exchange as failed (throws a CUserException*).
    [[noreturn]] void Fail();
};

// ---------------------------------------------------------------------------
// CDialog.
class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)
public:
    CDialog() { CommonConstruct(); }
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr) {
        CommonConstruct();
        m_lpszTemplateName = MAKEINTRESOURCEW(nIDTemplate);
        m_nIDHelp = nIDTemplate;
        m_pParentWnd = pParentWnd;
    }
    explicit CDialog(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr) {
        CommonConstruct();
        m_lpszTemplateName = lpszTemplateName;
        m_pParentWnd = pParentWnd;
    }
    ~CDialog() override;

    // Modeless creation from a resource template.
    virtual BOOL Create(LPCTSTR lpszTemplateName, CWnd* pParentWnd = nullptr);
    virtual BOOL Create(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    // Modeless creation from an in-memory template (not copied; it must live
    // until the call returns). lpDialogInit is handed to WM_INITDIALOG's lParam.
    virtual BOOL CreateIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd = nullptr,
                                void* lpDialogInit = nullptr);
    virtual BOOL CreateIndirect(HGLOBAL hDialogTemplate, CWnd* pParentWnd = nullptr);
    // Prepares a modal run on an in-memory template (kept by pointer; it must
    // live until DoModal returns).
    BOOL InitModalIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd = nullptr,
                           void* lpDialogInit = nullptr);
    BOOL InitModalIndirect(HGLOBAL hDialogTemplate, CWnd* pParentWnd = nullptr);

    // Modal run: the window is created from the template, the parent (or the
    // main window) disabled, the class library's loop runs until EndDialog /
    // EndModalLoop; the window is destroyed before the return. -1 when the
    // window could not be created; IDABORT when it was destroyed before its
    // result was set.
    virtual INT_PTR DoModal();
    // Ends a modal run (its loop) with the result, or hides a modeless dialog.
    void EndDialog(int nResult);

    // WM_INITDIALOG: data into the controls; with m_bFullScreen also the
    // device's dialog initialisation through the shell (sized to the work
    // area, Done button on Pocket PC). TRUE: focus to the first control.
    virtual BOOL OnInitDialog();
    // UpdateData(TRUE), then EndDialog(IDOK); EndDialog(IDCANCEL).
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX);
    // Runs DoDataExchange; FALSE when it failed (CDataExchange::Fail).
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);
    BOOL PreTranslateMessage(MSG* pMsg) override;

    LPCTSTR m_lpszTemplateName = nullptr;
    UINT m_nIDHelp = 0;
    LPCDLGTEMPLATE m_lpDialogTemplate = nullptr;
    HGLOBAL m_hDialogTemplate = nullptr;
    void* m_lpDialogInit = nullptr;
    CWnd* m_pParentWnd = nullptr;
    HWND m_hWndTop = nullptr;
    // Device full screen: set by the constructors on Pocket PC and Smartphone.
    BOOL m_bFullScreen = FALSE;

    // The dialog's own device handling of activation and setting changes.
    afx_msg void OnActivate(UINT nState, CWnd* pWndOther, BOOL bMinimized);
    afx_msg void OnSettingChange(UINT uFlags, LPCTSTR lpszSection);

    // The dialog procedure behind every CDialog.
    static INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    BOOL CreateDlgIndirect(LPCDLGTEMPLATE lpDialogTemplate, CWnd* pParentWnd, HINSTANCE hInst);
    // The template of a resource name or id, or the in-memory one; null when none.
    LPCDLGTEMPLATE LockTemplate(HGLOBAL* hResource);
    HWND PreModal();
    void PostModal();

    DECLARE_MESSAGE_MAP()

    // The device of the process at construction: Pocket PC (Done button in
    // the dialog's own device initialisation).
    BOOL m_bPocketPC = FALSE;

private:
    void CommonConstruct() {
        m_bPocketPC = CeIsPocketPC() ? TRUE : FALSE;
        m_bFullScreen = (m_bPocketPC || CeIsSmartphone()) ? TRUE : FALSE;
    }
};

// ---------------------------------------------------------------------------
// Control container and site: as small as a derived site needs.
class COleControlContainer : public CCmdTarget {
public:
    explicit COleControlContainer(CWnd* pWnd) noexcept : m_pWnd(pWnd) {}
    ~COleControlContainer() override = default;
    CWnd* m_pWnd;
};

class COleControlSite : public CCmdTarget {
public:
    explicit COleControlSite(COleControlContainer* pCtrlCont);
    ~COleControlSite() override;

    // Creates the control object (in-process), reads its miscellaneous status
    // and gives it the site's client site (first when it asks for that).
    virtual HRESULT CreateOrLoad(REFCLSID clsid, CFile* pPersist, BOOL bStorage, BSTR bstrLicKey);
    virtual void MoveWindow(int x, int y, int nWidth, int nHeight);
    virtual BOOL SetWindowPos(const CWnd* pWndInsertAfter, int x, int y, int cx, int cy, UINT nFlags);
    virtual BOOL ShowWindow(int nCmdShow);

    COleControlContainer* m_pCtrlCont;
    CWnd* m_pWndCtrl = nullptr;
    HWND m_hWnd = nullptr;
    UINT m_nID = 0;
    LPOLEOBJECT m_pObject = nullptr;
    DWORD m_dwMiscStatus = 0;
    CRect m_rect;

    // The site's client site: IUnknown delegated to the site, every other
    // operation E_NOTIMPL.
    struct XOleClientSite : public IOleClientSite {
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
        STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** ppmk) override {
            if (ppmk) *ppmk = nullptr;
            return E_NOTIMPL;
        }
        STDMETHODIMP GetContainer(IOleContainer** ppContainer) override {
            if (ppContainer) *ppContainer = nullptr;
            return E_NOINTERFACE;
        }
        STDMETHODIMP ShowObject() override { return S_OK; }
        STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
        STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
        COleControlSite* m_pSite = nullptr;
    } m_xOleClientSite;

    // IUnknown and IOleClientSite: m_xOleClientSite.
    LPUNKNOWN GetInterfaceFromMap(const void* piid) override;
};

// Enables the control container (records that it was called).
void AfxEnableControlContainer(COccManager* pOccManager = nullptr);
BOOL AfxIsControlContainerEnabled() noexcept;

// ---------------------------------------------------------------------------
// The application.

// The parsed command line (the standard parser: a file name and flags; this
// system changes nothing on any option).
class CCommandLineInfo : public CObject {
public:
    CCommandLineInfo() = default;
    ~CCommandLineInfo() override = default;
    // One argument: `bFlag` when it began with '-' or '/' (then without it).
    virtual void ParseParam(const wchar_t* pszParam, BOOL bFlag, BOOL bLast);
    enum { FileNew, FileOpen, FileNothing = -1 } m_nShellCommand = FileNew;
    CString m_strFileName;
};

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)
public:
    // The one application object of the process registers itself here and
    // unregisters in its destructor.
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // The class library's own initialisation: the satellite resource library
    // (AfxLoadLangResourceDLL) becomes the resource module when one is found.
    virtual BOOL InitInstance();
    virtual int ExitInstance();
    // Pumps messages until WM_QUIT (or, when InitInstance left no main
    // window, returns at once); answers ExitInstance.
    virtual int Run();
    virtual void DoWaitCursor(int nCode);
    // Hands every argument of m_lpCmdLine to rCmdInfo.ParseParam.
    void ParseCommandLine(CCommandLineInfo& rCmdInfo);

    CWnd* m_pMainWnd = nullptr;
    HINSTANCE m_hInstance = nullptr;
    LPTSTR m_lpCmdLine = nullptr;
    int m_nCmdShow = SW_SHOWNORMAL;
    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszExeName = nullptr;
    // The satellite resource library InitInstance loaded (freed with the
    // application object), or null.
    HINSTANCE m_hLangResourceDLL = nullptr;
};

CWinApp* AfxGetApp() noexcept;
// The application's main window, or null.
CWnd* AfxGetMainWnd() noexcept;

// ---------------------------------------------------------------------------
// Program entry.

// The entry with the device's decision made: bSingleInstance runs the
// single-instance search first (AfxCheckSingleInstance; when another
// instance's window was brought to the front the entry ends with 0). Then the
// application object gets the instance, command line and show command,
// InitInstance runs; FALSE ends with ExitInstance's code, TRUE with Run's.
// Without an application object: -1.
int AfxWinMainWithDevice(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow,
                         BOOL bSingleInstance);

// The class library's entry: single instance on Pocket PC and Smartphone.
inline int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow) {
    return AfxWinMainWithDevice(hInstance, hPrevInstance, lpCmdLine, nCmdShow,
                                (CeIsPocketPC() || CeIsSmartphone()) ? TRUE : FALSE);
}

// The single-instance search. A mutex named after the module path (lower
// case, '\\' as '/': a mutex name cannot hold a backslash) is created and kept
// for the process. When it existed already, up to `attempts` searches,
// `intervalMs` apart, for another instance's window (AfxFindInstanceWindow);
// the first one found is brought to the front and FALSE answered. TRUE: go on
// starting.
BOOL AfxCheckSingleInstance(LPCWSTR modulePath, int attempts = 40, DWORD intervalMs = 250);
// One search over the top-level windows: the first candidate, or null.
HWND AfxFindInstanceWindow(LPCWSTR modulePath);
// A candidate: visible, unowned, not a child, not a tool window, of a process
// run from `modulePath`, whose class is not "shfind", "static" or
// "CursorWindow" (path and class compared without regard to case).
BOOL AfxIsInstanceWindowCandidate(HWND hWnd, LPCWSTR modulePath);

// The satellite resource library: the module path without its extension,
// plus a three-letter language abbreviation, plus ".dll", for the user's UI
// language, its primary language, the system's UI language and its primary
// language (each abbreviation once), then "LOC". The first that loads
// (LoadLibrary with its full path) is answered; null when none does.
HINSTANCE AfxLoadLangResourceDLL(LPCWSTR modulePath = nullptr);
// The candidate file names, in order, for the given four languages (user UI,
// user primary, system UI, system primary are taken from them as given).
std::vector<std::wstring> AfxLangResourceCandidates(LPCWSTR modulePath, const LANGID (&languages)[4]);
