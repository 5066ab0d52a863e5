// The page snapshot: the capture of a real window's client area under Wine
// (pixels read back), its failures and the zero-size window, the device
// contexts and bitmaps every capture takes and gives back (the system's own
// create and delete calls counted through import hooks), and the framework
// dialog's snapshot operations and painting.
#include "TestSupport.h"
#include "ComDoubles.h"

#include "domadapters/DesktopInterfaceStubs.h"
#include "framework/TuloDialogSnapshot.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// The window that is copied: left half one colour, right half another, so
// that a copy at the wrong place or of the wrong size shows.

constexpr COLORREF kLeftColour = RGB(200, 30, 40);
constexpr COLORREF kRightColour = RGB(20, 60, 220);
constexpr COLORREF kMarkColour = RGB(10, 200, 20);
constexpr int kSourceWidth = 64;
constexpr int kSourceHeight = 40;

LRESULT CALLBACK SourceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = ::BeginPaint(window, &paint);
        RECT client;
        ::GetClientRect(window, &client);
        RECT left = client, right = client;
        // With kSourceWidth 64 the split falls at x = 32, and FillRect leaves out its right edge,
        // so columns 0 to 31 get the left colour and 32 to 63 the right.
        left.right = right.left = client.right / 2;
        HBRUSH leftBrush = ::CreateSolidBrush(kLeftColour);
        HBRUSH rightBrush = ::CreateSolidBrush(kRightColour);
        ::FillRect(dc, &left, leftBrush);
        ::FillRect(dc, &right, rightBrush);
        ::DeleteObject(leftBrush);
        ::DeleteObject(rightBrush);
        ::EndPaint(window, &paint);
        return 0;
    }
    // Reporting the background as erased without painting it leaves the two FillRect calls as the
    // only paint the window gets.
    if (message == WM_ERASEBKGND) return TRUE;
    return ::DefWindowProcW(window, message, wParam, lParam);
}

const wchar_t kSourceClass[] = L"VelmoraSnapshotSource";

// Paints `area` in the mark colour, so that whatever is painted over it
// afterwards shows.
void Mark(HDC dc, const RECT& area) {
    HBRUSH mark = ::CreateSolidBrush(kMarkColour);
    ::FillRect(dc, &area, mark);
    ::DeleteObject(mark);
}

// A visible top-level window painted in two colours; destroyed with the object.
class SourceWindow {
public:
    SourceWindow(int x, int y, int width, int height) {
        // The function-local static registers the class once per process, so every later
        // SourceWindow reuses it instead of calling RegisterClassW again.
        static const ATOM atom = [] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = SourceWindowProc;
            wc.hInstance = ::GetModuleHandleW(nullptr);
            wc.lpszClassName = kSourceClass;
            return ::RegisterClassW(&wc);
        }();
        (void)atom;
        // A topmost, visible popup at the given screen position, so nothing else lies over it when
        // its pixels are read through its DC.
        m_window = ::CreateWindowExW(WS_EX_TOPMOST, kSourceClass, L"source", WS_POPUP | WS_VISIBLE, x, y, width,
                                     height, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
        // UpdateWindow sends WM_PAINT straight away, so the two halves are drawn before the
        // constructor returns.
        if (m_window) ::UpdateWindow(m_window);
    }
    ~SourceWindow() {
        if (m_window) ::DestroyWindow(m_window);
    }
    SourceWindow(const SourceWindow&) = delete;
    SourceWindow& operator=(const SourceWindow&) = delete;
    HWND Get() const { return m_window; }

private:
    HWND m_window = nullptr;
};

// ---------------------------------------------------------------------------
// Sources: an object answering IOleWindow, and a document that does.

class OleWindowSource : public testing_support::StackObject<IOleWindow> {
public:
    // windowAnswer is the HRESULT that GetWindow returns; any failure code makes GetWindow hand
    // back a null window along with it.
    explicit OleWindowSource(HWND window, HRESULT windowAnswer = S_OK) : m_window(window), m_answer(windowAnswer) {}
    // Counts GetWindow calls, so a test can check that one capture asks for the window exactly
    // once.
    int getWindowCalls = 0;
    STDMETHODIMP GetWindow(HWND* window) override {
        ++getWindowCalls;
        *window = SUCCEEDED(m_answer) ? m_window : nullptr;
        return m_answer;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

private:
    HWND m_window;
    HRESULT m_answer;
};

// An object that answers nothing but IUnknown.
using PlainSource = testing_support::StackObject<IUnknown>;

// The dialog's document: IHTMLDocument2 that answers IOleWindow with a
// window (or does not, when `window` is null).
class WindowDocument : public testing_support::StackDispatch<CHtmlDocument2Stubs, IHTMLDocument2, IOleWindow> {
public:
    explicit WindowDocument(HWND window, bool answersOleWindow = true)
        : m_window(window), m_answersOleWindow(answersOleWindow) {}
    // Always answers S_OK with the stored handle, even when that handle is null.
    STDMETHODIMP GetWindow(HWND* window) override {
        *window = m_window;
        return S_OK;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

protected:
    // Answers IID_IHTMLDocument with the IHTMLDocument2 pointer, and IID_IOleWindow only while
    // m_answersOleWindow is set; every other IID gets null from here.
    void* OtherInterface(REFIID iid) override {
        if (iid == IID_IHTMLDocument) return static_cast<IHTMLDocument2*>(this);
        if (iid == IID_IOleWindow && m_answersOleWindow) return static_cast<IOleWindow*>(this);
        return nullptr;
    }

private:
    HWND m_window;
    bool m_answersOleWindow;
};

// ---------------------------------------------------------------------------
// Counting the system's GDI and DC calls made by the code under test.

struct GdiJournal {
    int windowDCs = 0, releasedDCs = 0;       // GetDC / ReleaseDC
    int memoryDCs = 0, deletedDCs = 0;        // CreateCompatibleDC / DeleteDC
    int bitmaps = 0, deletedObjects = 0;      // CreateCompatibleBitmap / DeleteObject
    std::vector<std::string> events;          // in order: "getdc", "bitmap", "delete:<handle>", ...
    // Keyed by every handle CreateCompatibleBitmap returned under the hooks; a test can also seed
    // it with a bitmap made earlier, so that deleting that bitmap is logged.
    std::map<HGDIOBJ, int> created;           // bitmaps made, by handle
    // Faults, one per case.
    bool failBitmap = false;
    bool failMemoryDC = false;
    bool failBitBlt = false;
    bool failWindowDC = false;
};
// Set by the GdiCounting constructor and cleared by its destructor; the counted functions below
// read it without a null check, so they rely on a GdiCounting being alive while they run.
GdiJournal* g_journal = nullptr;

typedef HDC(WINAPI* GetDCFn)(HWND);
typedef int(WINAPI* ReleaseDCFn)(HWND, HDC);
typedef HDC(WINAPI* CreateCompatibleDCFn)(HDC);
typedef BOOL(WINAPI* DeleteDCFn)(HDC);
typedef HBITMAP(WINAPI* CreateCompatibleBitmapFn)(HDC, int, int);
typedef BOOL(WINAPI* DeleteObjectFn)(HGDIOBJ);
typedef BOOL(WINAPI* BitBltFn)(HDC, int, int, int, int, HDC, int, int, DWORD);

// The functions each hook replaced, taken from the hook objects, so the counted versions can
// forward to the real calls.
GetDCFn g_getDC;
ReleaseDCFn g_releaseDC;
CreateCompatibleDCFn g_createCompatibleDC;
DeleteDCFn g_deleteDC;
CreateCompatibleBitmapFn g_createCompatibleBitmap;
DeleteObjectFn g_deleteObject;
BitBltFn g_bitBlt;

HDC WINAPI CountedGetDC(HWND window) {
    // The fault hits only window DCs; GetDC(nullptr) for the screen still goes through. The error
    // set here becomes HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), which is what the "no
    // window DC" row expects.
    if (g_journal->failWindowDC && window) {
        ::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HDC dc = g_getDC(window);
    // Only DCs actually handed out are counted, so a failed GetDC cannot make the GetDC and
    // ReleaseDC counts differ.
    if (dc) {
        ++g_journal->windowDCs;
        g_journal->events.push_back(window ? "getdc:window" : "getdc:screen");
    }
    return dc;
}
int WINAPI CountedReleaseDC(HWND window, HDC dc) {
    // Every release is counted, whether or not it succeeds, so an extra ReleaseDC also shows up as
    // an imbalance.
    ++g_journal->releasedDCs;
    g_journal->events.push_back(window ? "releasedc:window" : "releasedc:screen");
    return g_releaseDC(window, dc);
}
HDC WINAPI CountedCreateCompatibleDC(HDC dc) {
    if (g_journal->failMemoryDC) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Forwards to the real call only when no fault is set; a memory DC is counted and logged only
    // when it was really made.
    HDC memory = g_createCompatibleDC(dc);
    if (memory) {
        ++g_journal->memoryDCs;
        g_journal->events.push_back("memorydc");
    }
    return memory;
}
BOOL WINAPI CountedDeleteDC(HDC dc) {
    ++g_journal->deletedDCs;
    g_journal->events.push_back("deletedc");
    return g_deleteDC(dc);
}
HBITMAP WINAPI CountedCreateCompatibleBitmap(HDC dc, int width, int height) {
    if (g_journal->failBitmap) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HBITMAP bitmap = g_createCompatibleBitmap(dc, width, height);
    if (bitmap) {
        ++g_journal->bitmaps;
        // Records the handle so that CountedDeleteObject can tell this bitmap apart from any other
        // GDI object being deleted.
        ++g_journal->created[bitmap];
        g_journal->events.push_back("bitmap");
    }
    return bitmap;
}
BOOL WINAPI CountedDeleteObject(HGDIOBJ object) {
    // Counts every DeleteObject, bitmap or not; "deletebitmap" is logged only for handles found in
    // `created`.
    ++g_journal->deletedObjects;
    if (g_journal->created.count(object)) g_journal->events.push_back("deletebitmap");
    return g_deleteObject(object);
}
// No counting here, only the fault. A FALSE return with ERROR_INVALID_HANDLE is what the "copy
// fails" row expects as its HRESULT.
BOOL WINAPI FailingBitBlt(HDC target, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    if (g_journal->failBitBlt) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return g_bitBlt(target, x, y, width, height, source, sx, sy, rop);
}

// The hooks for one scope; the journal says what happened.
class GdiCounting {
public:
    // Each ScopedImportHook swaps one named import from user32.dll or gdi32.dll for a counted
    // version, for the life of this object.
    GdiCounting()
        : m_getDC("user32.dll", "GetDC", reinterpret_cast<void*>(&CountedGetDC)),
          m_releaseDC("user32.dll", "ReleaseDC", reinterpret_cast<void*>(&CountedReleaseDC)),
          m_createDC("gdi32.dll", "CreateCompatibleDC", reinterpret_cast<void*>(&CountedCreateCompatibleDC)),
          m_deleteDC("gdi32.dll", "DeleteDC", reinterpret_cast<void*>(&CountedDeleteDC)),
          m_bitmap("gdi32.dll", "CreateCompatibleBitmap", reinterpret_cast<void*>(&CountedCreateCompatibleBitmap)),
          m_deleteObject("gdi32.dll", "DeleteObject", reinterpret_cast<void*>(&CountedDeleteObject)),
          m_bitBlt("gdi32.dll", "BitBlt", reinterpret_cast<void*>(&FailingBitBlt)) {
        g_getDC = reinterpret_cast<GetDCFn>(m_getDC.Original());
        g_releaseDC = reinterpret_cast<ReleaseDCFn>(m_releaseDC.Original());
        g_createCompatibleDC = reinterpret_cast<CreateCompatibleDCFn>(m_createDC.Original());
        g_deleteDC = reinterpret_cast<DeleteDCFn>(m_deleteDC.Original());
        g_createCompatibleBitmap = reinterpret_cast<CreateCompatibleBitmapFn>(m_bitmap.Original());
        g_deleteObject = reinterpret_cast<DeleteObjectFn>(m_deleteObject.Original());
        g_bitBlt = reinterpret_cast<BitBltFn>(m_bitBlt.Original());
        // The journal is published after every original pointer is stored, so a hooked call never
        // forwards through an unset pointer.
        g_journal = &journal;
    }
    ~GdiCounting() { g_journal = nullptr; }
    // True only if all seven hooks took; each test asserts this first, so its counts mean
    // something.
    bool Installed() const {
        return m_getDC.Installed() && m_releaseDC.Installed() && m_createDC.Installed() && m_deleteDC.Installed() &&
               m_bitmap.Installed() && m_deleteObject.Installed() && m_bitBlt.Installed();
    }
    // Every DC taken was given back.
    void ExpectBalancedDCs(const std::string& where) const {
        // Pairs window and screen DCs with ReleaseDC, and memory DCs with DeleteDC; bitmaps are
        // checked separately by the tests that need it.
        EXPECT_EQ(journal.windowDCs, journal.releasedDCs) << where << ": GetDC without ReleaseDC";
        EXPECT_EQ(journal.memoryDCs, journal.deletedDCs) << where << ": memory DC not deleted";
    }

    GdiJournal journal;

private:
    testing_support::ScopedImportHook m_getDC, m_releaseDC, m_createDC, m_deleteDC, m_bitmap, m_deleteObject,
        m_bitBlt;
};

// ---------------------------------------------------------------------------
// Reading pixels.

SIZE BitmapSize(HBITMAP bitmap) {
    // If GetObjectW fails, the zeroed description gives a size of 0 by 0, which the size checks
    // then catch.
    BITMAP description = {};
    ::GetObjectW(bitmap, sizeof(description), &description);
    return SIZE{description.bmWidth, description.bmHeight};
}

COLORREF BitmapPixel(HBITMAP bitmap, int x, int y) {
    HDC memory = ::CreateCompatibleDC(nullptr);
    // The bitmap is selected into a screen-compatible memory DC only for GetPixel. Putting the
    // previous object back before DeleteDC leaves the bitmap free for the caller to use or delete.
    HGDIOBJ previous = ::SelectObject(memory, bitmap);
    const COLORREF colour = ::GetPixel(memory, x, y);
    ::SelectObject(memory, previous);
    ::DeleteDC(memory);
    return colour;
}

COLORREF WindowPixel(HWND window, int x, int y) {
    // Reads the pixel through the window's own DC.
    HDC dc = ::GetDC(window);
    const COLORREF colour = ::GetPixel(dc, x, y);
    ::ReleaseDC(window, dc);
    return colour;
}

std::string Hex(COLORREF colour) {
    char text[16];
    // COLORREF keeps red in the low byte, so RGB(200, 30, 40) is 0x281ec8 and prints as "281ec8".
    // Comparing these strings shows readable colours when a check fails. A GetPixel failure,
    // CLR_INVALID, prints as eight digits, and the 16-byte buffer holds that.
    std::snprintf(text, sizeof(text), "%06lx", static_cast<unsigned long>(colour));
    return text;
}

// Points in the left and right halves of a kSourceWidth x kSourceHeight
// window, with the colour each must have.
struct PixelProbe {
    int x, y;
    COLORREF colour;
};
// With the 64 by 40 window the probes are (0,0), (31,20), (32,0) and (63,39). The middle two sit
// on either side of the split, so a copy shifted by one column fails, and the last one catches a
// copy that is too small.
const PixelProbe kProbes[] = {
    {0, 0, kLeftColour},
    {kSourceWidth / 2 - 1, kSourceHeight / 2, kLeftColour},
    {kSourceWidth / 2, 0, kRightColour},
    {kSourceWidth - 1, kSourceHeight - 1, kRightColour},
};

void Pump(DWORD ms) {
    // The deadline is compared through a signed difference, so a GetTickCount wrap between the two
    // reads still ends the wait. PumpUntil gets an extra second beyond `ms` as its limit.
    const DWORD end = ::GetTickCount() + ms;
    testing_support::PumpUntil([end] { return static_cast<LONG>(::GetTickCount() - end) >= 0; }, ms + 1000);
}

// ---------------------------------------------------------------------------
// CWindowSnapshot

TEST(WindowSnapshotTest, SourceIsHeldWithOneReferenceAndHandedOutWithAnother) {
    // The expectations show the stack objects start with one reference, so 2 means the snapshot
    // holds one more.
    PlainSource first, second;
    {
        CWindowSnapshot snapshot;
        EXPECT_EQ(E_POINTER, snapshot.GetSource(nullptr));
        // The out pointer starts non-null, so the check that follows proves the failing call wrote
        // null into it.
        IUnknown* out = DEADBEEF_PTR(IUnknown*);
        EXPECT_EQ(E_NOINTERFACE, snapshot.GetSource(&out));
        EXPECT_EQ(out, nullptr);

        EXPECT_EQ(S_OK, snapshot.SetSource(&first));
        EXPECT_EQ(first.refs, 2);
        EXPECT_EQ(S_OK, snapshot.GetSource(&out));
        EXPECT_EQ(out, static_cast<IUnknown*>(&first));
        // GetSource adds a reference for the caller, which the caller must release, as the next
        // line does.
        EXPECT_EQ(first.refs, 3);
        out->Release();

        EXPECT_EQ(S_OK, snapshot.SetSource(&second));
        EXPECT_EQ(first.refs, 1) << "the previous source is released";
        EXPECT_EQ(second.refs, 2);
        // Setting null drops the held source, and GetSource then fails again with E_NOINTERFACE.
        EXPECT_EQ(S_OK, snapshot.SetSource(nullptr));
        EXPECT_EQ(second.refs, 1);
        EXPECT_EQ(E_NOINTERFACE, snapshot.GetSource(&out));
        // A source is set again so that the check after the scope proves the destructor releases
        // it.
        EXPECT_EQ(S_OK, snapshot.SetSource(&second));
    }
    EXPECT_EQ(second.refs, 1) << "the destructor releases the source";
}

TEST(WindowSnapshotTest, CopiesTheClientAreaOfARealWindow) {
    SourceWindow source(0, 0, kSourceWidth, kSourceHeight);
    ASSERT_NE(source.Get(), nullptr);
    // Lets the source window's paint message run before its pixels are read.
    Pump(50);
    // The source window is checked first, so a wrong colour here is not blamed on the capture.
    for (const PixelProbe& probe : kProbes)
        ASSERT_EQ(Hex(WindowPixel(source.Get(), probe.x, probe.y)), Hex(probe.colour))
            << "the source window itself at " << probe.x << "," << probe.y;

    OleWindowSource object(source.Get());
    HBITMAP bitmap = DEADBEEF_PTR(HBITMAP);
    {
        CWindowSnapshot snapshot;
        ASSERT_EQ(S_OK, snapshot.SetSource(&object));
        ASSERT_EQ(S_OK, snapshot.CaptureWindowBitmap(&bitmap));
    }
    // Once the snapshot is gone no reference is left on the source, and the window was asked for
    // exactly once.
    EXPECT_EQ(object.refs, 1);
    EXPECT_EQ(object.getWindowCalls, 1);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(::GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
    const SIZE size = BitmapSize(bitmap);
    EXPECT_EQ(size.cx, kSourceWidth);
    EXPECT_EQ(size.cy, kSourceHeight);
    // The screen's format.
    BITMAP description = {};
    ::GetObjectW(bitmap, sizeof(description), &description);
    HDC screen = ::GetDC(nullptr);
    // The bitmap must have the screen's bit depth, as a bitmap compatible with the screen DC
    // would.
    EXPECT_EQ(description.bmBitsPixel, ::GetDeviceCaps(screen, BITSPIXEL));
    ::ReleaseDC(nullptr, screen);
    for (size_t row = 0; row < sizeof(kProbes) / sizeof(kProbes[0]); ++row)
        EXPECT_EQ(Hex(BitmapPixel(bitmap, kProbes[row].x, kProbes[row].y)), Hex(kProbes[row].colour)) << "probe " << row;
    ::DeleteObject(bitmap);
}

TEST(WindowSnapshotTest, FailuresLeaveNoBitmapAndTakeNothing) {
    SourceWindow source(0, 0, kSourceWidth, kSourceHeight);
    ASSERT_NE(source.Get(), nullptr);
    // Created and destroyed at once, so `gone` is a handle that no longer names a window.
    HWND gone = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ::DestroyWindow(gone);

    OleWindowSource good(source.Get());
    OleWindowSource refusing(source.Get(), E_ACCESSDENIED);
    OleWindowSource goneWindow(gone);
    PlainSource plain;

    struct Case {
        const char* name;
        IUnknown* source;
        void (*fault)(GdiJournal&);
        HRESULT expected;
    };
    // One row per way a capture can fail: the source, its IOleWindow, its window, or one of the
    // four hooked GDI and DC calls. Each row lists the HRESULT it must return.
    const Case cases[] = {
        {"no source", nullptr, nullptr, E_NOINTERFACE},
        {"no IOleWindow", &plain, nullptr, E_NOINTERFACE},
        {"GetWindow fails", &refusing, nullptr, E_ACCESSDENIED},
        {"window gone", &goneWindow, nullptr, HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE)},
        {"no window DC", &good, [](GdiJournal& j) { j.failWindowDC = true; },
         HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE)},
        {"no memory DC", &good, [](GdiJournal& j) { j.failMemoryDC = true; }, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY)},
        {"no bitmap", &good, [](GdiJournal& j) { j.failBitmap = true; }, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY)},
        {"copy fails", &good, [](GdiJournal& j) { j.failBitBlt = true; }, HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE)},
    };
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        const Case& c = cases[row];
        HBITMAP bitmap = DEADBEEF_PTR(HBITMAP);
        // A fresh GdiCounting per row starts the journal at zero, and a row's fault ends with its
        // row.
        GdiCounting counting;
        ASSERT_TRUE(counting.Installed());
        if (c.fault) c.fault(counting.journal);
        {
            CWindowSnapshot snapshot;
            // The result is ignored, because the "no source" row sets null on purpose.
            snapshot.SetSource(c.source);
            EXPECT_EQ(snapshot.CaptureWindowBitmap(&bitmap), c.expected) << "row " << row << " (" << c.name << ")";
        }
        EXPECT_EQ(bitmap, nullptr) << "row " << row << " (" << c.name << ")";
        counting.ExpectBalancedDCs("row " + std::to_string(row) + " (" + c.name + ")");
        // Because DeleteObject is counted for any object, equal counts mean that every bitmap made
        // in a failed capture was deleted again.
        EXPECT_EQ(counting.journal.bitmaps, counting.journal.deletedObjects)
            << "row " << row << " (" << c.name << "): a bitmap survived a failed capture";
    }
    EXPECT_EQ(good.refs, 1);
    EXPECT_EQ(plain.refs, 1);
    EXPECT_EQ(refusing.refs, 1);
}

TEST(WindowSnapshotTest, AWindowWithoutAreaGivesNoSnapshot) {
    // A zero width, a zero height, or both.
    const SIZE sizes[] = {{0, 0}, {0, kSourceHeight}, {kSourceWidth, 0}};
    for (size_t row = 0; row < sizeof(sizes) / sizeof(sizes[0]); ++row) {
        SourceWindow source(0, 0, sizes[row].cx, sizes[row].cy);
        ASSERT_NE(source.Get(), nullptr) << "row " << row;
        OleWindowSource object(source.Get());
        GdiCounting counting;
        ASSERT_TRUE(counting.Installed());
        HBITMAP bitmap = DEADBEEF_PTR(HBITMAP);
        CWindowSnapshot snapshot;
        snapshot.SetSource(&object);
        // With no area the capture answers S_FALSE and must not take a window DC, a memory DC or a
        // bitmap, so the size has to be known before any DC is requested.
        EXPECT_EQ(S_FALSE, snapshot.CaptureWindowBitmap(&bitmap)) << "row " << row;
        EXPECT_EQ(bitmap, nullptr) << "row " << row;
        EXPECT_EQ(counting.journal.bitmaps, 0) << "row " << row;
        EXPECT_EQ(counting.journal.windowDCs, 0) << "row " << row;
        EXPECT_EQ(counting.journal.memoryDCs, 0) << "row " << row;
    }
}

TEST(WindowSnapshotTest, RepeatedCapturesGiveBackEveryDeviceContext) {
    SourceWindow source(0, 0, kSourceWidth, kSourceHeight);
    ASSERT_NE(source.Get(), nullptr);
    OleWindowSource object(source.Get());
    std::vector<HBITMAP> bitmaps;
    {
        GdiCounting counting;
        ASSERT_TRUE(counting.Installed());
        // Eight captures, each by a new snapshot on the same source, all under one set of hooks.
        for (int k = 0; k < 8; ++k) {
            HBITMAP bitmap = nullptr;
            CWindowSnapshot snapshot;
            snapshot.SetSource(&object);
            ASSERT_EQ(S_OK, snapshot.CaptureWindowBitmap(&bitmap)) << "capture " << k;
            bitmaps.push_back(bitmap);
        }
        counting.ExpectBalancedDCs("eight captures");
        // Two DCs per capture: 8 captures times the window's DC plus the screen's DC gives 16.
        EXPECT_EQ(counting.journal.windowDCs, 16) << "the window's and the screen's DC each time";
        EXPECT_EQ(counting.journal.memoryDCs, 8);
        EXPECT_EQ(counting.journal.bitmaps, 8);
        // Not a single DeleteObject call happens, so no object at all is deleted during a
        // successful capture.
        EXPECT_EQ(counting.journal.deletedObjects, 0) << "each bitmap goes to the caller";
        // Given back in the reverse order of taking.
        const std::vector<std::string> one = {"getdc:window", "getdc:screen", "memorydc", "bitmap",
                                              "deletedc", "releasedc:screen", "releasedc:window"};
        ASSERT_GE(counting.journal.events.size(), one.size());
        for (size_t k = 0; k < one.size(); ++k) EXPECT_EQ(counting.journal.events[k], one[k]) << "event " << k;
    }
    // The bitmaps outlive the hooks and stay valid; deleting them is left to the test as their
    // owner.
    for (HBITMAP bitmap : bitmaps) {
        EXPECT_EQ(::GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
        ::DeleteObject(bitmap);
    }
    EXPECT_EQ(object.refs, 1);
}

// ---------------------------------------------------------------------------
// The framework dialog's snapshot

// A framework dialog without its view: the tests give it a document.
class SnapshotDialog : public CTuloDialogBase {
public:
    SnapshotDialog() : CTuloDialogBase(0u, 0u, nullptr, 0u) {}
    // Calls CDialog's version directly rather than any CTuloDialogBase override.
    BOOL OnInitDialog() override { return CDialog::OnInitDialog(); }
    // Without a view the dialog never loads; a test that shows it without a
    // snapshot says it is loaded, or the dialog hides itself again.
    BOOL IsLoaded() override { return loaded; }
    BOOL loaded = FALSE;
};

// An in-memory template without controls.
struct alignas(4) EmptyTemplate {
    DLGTEMPLATE header;
    WORD menu, windowClass, title, padding;
};

class DialogSnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_template = {};
        m_template.header.style = WS_POPUP;
        // 80 by 60 in dialog units; Open resizes the dialog in pixels afterwards in any case.
        m_template.header.cx = 80;
        m_template.header.cy = 60;
    }
    void TearDown() override {
        // Each test must leave the wait-cursor count at zero.
        EXPECT_EQ(AfxGetWaitCursorCount(), 0);
    }
    bool Open(SnapshotDialog& dialog) {
        if (!dialog.CreateIndirect(&m_template.header, nullptr)) return false;
        // Away from the source window, which stays at the screen's corner.
        ::SetWindowPos(dialog.m_hWnd, HWND_TOPMOST, 100, 150, 100, 100, SWP_NOACTIVATE);
        return dialog.m_hWnd != nullptr;
    }
    // Opens `dialog` on `document` and takes its snapshot.
    ::testing::AssertionResult OpenAndSnap(SnapshotDialog& dialog, WindowDocument& document) {
        if (!Open(dialog)) return ::testing::AssertionFailure() << "the dialog did not open";
        // Expectations in the tests show this assignment adds a reference to the document; each
        // test releases it explicitly or lets the dialog go.
        dialog.m_document = static_cast<IHTMLDocument2*>(&document);
        const HRESULT hr = dialog.TakeSnapshot();
        if (hr != S_OK) return ::testing::AssertionFailure() << "TakeSnapshot answered " << std::hex << hr;
        return ::testing::AssertionSuccess();
    }
    EmptyTemplate m_template;
};

TEST_F(DialogSnapshotTest, TakesTheDocumentWindowAndPaintsItBack) {
    SourceWindow source(0, 0, kSourceWidth, kSourceHeight);
    ASSERT_NE(source.Get(), nullptr);
    Pump(50);
    WindowDocument document(source.Get());
    {
        SnapshotDialog dialog;
        ASSERT_TRUE(OpenAndSnap(dialog, document));
        ASSERT_TRUE(dialog.m_snapshot);
        const SIZE size = BitmapSize(dialog.m_snapshot.Get());
        EXPECT_EQ(size.cx, kSourceWidth);
        EXPECT_EQ(size.cy, kSourceHeight);
        // The stack document's own reference plus the dialog's makes 2.
        EXPECT_EQ(document.refs, 2) << "the capture let its reference go; the dialog holds one";

        // Shown while a snapshot is held, then painted by WM_PAINT.
        dialog.ShowWindow(SW_SHOWNOACTIVATE);
        ::InvalidateRect(dialog.m_hWnd, nullptr, FALSE);
        ::UpdateWindow(dialog.m_hWnd);
        Pump(50);
        ASSERT_TRUE(::IsWindowVisible(dialog.m_hWnd));
        for (size_t row = 0; row < sizeof(kProbes) / sizeof(kProbes[0]); ++row)
            EXPECT_EQ(Hex(WindowPixel(dialog.m_hWnd, kProbes[row].x, kProbes[row].y)), Hex(kProbes[row].colour))
                << "probe " << row;
        // Outside the bitmap the dialog keeps its own background.
        EXPECT_NE(Hex(WindowPixel(dialog.m_hWnd, kSourceWidth + 5, kSourceHeight + 5)), Hex(kRightColour));

        // PaintSnapshot begins its own painting: nothing left to paint now,
        // but the copy itself succeeds.
        EXPECT_TRUE(dialog.PaintSnapshot());
        // Once the snapshot is deleted, PaintSnapshot has nothing to copy and reports FALSE.
        dialog.DeleteSnapshot();
        EXPECT_FALSE(dialog.m_snapshot);
        EXPECT_FALSE(dialog.PaintSnapshot());
        // The dialog's document reference is dropped, so the check after the scope finds only the
        // stack object's own.
        dialog.m_document.Release();
    }
    EXPECT_EQ(document.refs, 1);
}

TEST_F(DialogSnapshotTest, EraseWithoutSnapshotPaintsNothingAndCountsAsErased) {
    SnapshotDialog dialog;
    // Says the dialog is loaded, so it stays visible without a snapshot.
    dialog.loaded = TRUE;
    ASSERT_TRUE(Open(dialog));
    dialog.ShowWindow(SW_SHOWNOACTIVATE);
    Pump(50);
    ASSERT_TRUE(::IsWindowVisible(dialog.m_hWnd));
    HDC dc = ::GetDC(dialog.m_hWnd);
    // The mark lets the check show whether the erase painted anything.
    Mark(dc, {0, 0, 20, 20});
    // An erase is reported as done even though nothing is painted.
    EXPECT_EQ(TRUE, ::SendMessageW(dialog.m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0));
    EXPECT_EQ(Hex(::GetPixel(dc, 5, 5)), Hex(kMarkColour)) << "nothing painted over the mark";
    ::ReleaseDC(dialog.m_hWnd, dc);
    EXPECT_FALSE(dialog.m_snapshot);
}

TEST_F(DialogSnapshotTest, EraseWithSnapshotPaintsItAndCountsAsErased) {
    SourceWindow source(0, 0, kSourceWidth, kSourceHeight);
    ASSERT_NE(source.Get(), nullptr);
    Pump(50);
    WindowDocument document(source.Get());
    SnapshotDialog dialog;
    ASSERT_TRUE(OpenAndSnap(dialog, document));
    dialog.ShowWindow(SW_SHOWNOACTIVATE);
    Pump(50);
    // Marked over, then an erase with an update pending repaints the snapshot.
    HDC dc = ::GetDC(dialog.m_hWnd);
    // The mark covers exactly the snapshot's area, so every probe is marked over.
    Mark(dc, {0, 0, kSourceWidth, kSourceHeight});
    ::InvalidateRect(dialog.m_hWnd, nullptr, TRUE);
    // The InvalidateRect above leaves an update pending. The erase then paints the snapshot into
    // the DC passed in wParam, and the probes read it back through that same DC.
    EXPECT_EQ(TRUE, ::SendMessageW(dialog.m_hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0));
    for (size_t row = 0; row < sizeof(kProbes) / sizeof(kProbes[0]); ++row)
        EXPECT_EQ(Hex(::GetPixel(dc, kProbes[row].x, kProbes[row].y)), Hex(kProbes[row].colour)) << "probe " << row;
    ::ReleaseDC(dialog.m_hWnd, dc);
    dialog.m_document.Release();
}

TEST_F(DialogSnapshotTest, ASecondSnapshotDeletesTheFirstBeforeItsCapture) {
    SourceWindow source(0, 0, kSourceWidth, kSourceHeight);
    ASSERT_NE(source.Get(), nullptr);
    WindowDocument document(source.Get());
    SnapshotDialog dialog;
    ASSERT_TRUE(OpenAndSnap(dialog, document));
    HBITMAP first = dialog.m_snapshot.Get();
    {
        GdiCounting counting;
        ASSERT_TRUE(counting.Installed());
        // The first bitmap was made before the hooks existed, so it is entered by hand; that way
        // its deletion is logged as "deletebitmap".
        counting.journal.created[first] = 1;
        ASSERT_EQ(S_OK, dialog.TakeSnapshot());
        const std::vector<std::string>& events = counting.journal.events;
        ASSERT_FALSE(events.empty());
        // The old bitmap's deletion must be the first event, before any DC or bitmap is taken for
        // the new capture.
        EXPECT_EQ(events.front(), "deletebitmap") << "the first snapshot goes before anything is taken";
        EXPECT_EQ(counting.journal.bitmaps, 1);
        counting.ExpectBalancedDCs("second snapshot");
    }
    // GetObjectType returns 0 for a handle that no longer names a GDI object.
    EXPECT_EQ(::GetObjectType(first), 0u) << "the first bitmap is deleted";
    EXPECT_TRUE(dialog.m_snapshot);
    HBITMAP second = dialog.m_snapshot.Get();
    EXPECT_EQ(::GetObjectType(second), static_cast<DWORD>(OBJ_BITMAP));
    dialog.m_document.Release();
}

TEST_F(DialogSnapshotTest, WithoutAWindowOfTheDocumentThereIsNoSnapshot) {
    SourceWindow source(0, 0, kSourceWidth, kSourceHeight);
    ASSERT_NE(source.Get(), nullptr);
    // A zero-size window that still exists, for the S_FALSE row.
    SourceWindow empty(0, 0, 0, 0);
    ASSERT_NE(empty.Get(), nullptr);
    WindowDocument withWindow(source.Get());
    WindowDocument withoutOleWindow(source.Get(), false);
    WindowDocument emptyWindow(empty.Get());

    struct Case {
        const char* name;
        IHTMLDocument2* document;
        HRESULT expected;
    };
    const Case cases[] = {
        {"no document", nullptr, E_NOINTERFACE},
        {"document without IOleWindow", &withoutOleWindow, E_NOINTERFACE},
        {"window without area", &emptyWindow, S_FALSE},
    };
    for (size_t row = 0; row < sizeof(cases) / sizeof(cases[0]); ++row) {
        SnapshotDialog dialog;
        ASSERT_TRUE(Open(dialog)) << "row " << row;
        // A snapshot from before is dropped whatever the new capture gives.
        dialog.m_document = static_cast<IHTMLDocument2*>(&withWindow);
        // Each row first takes a good snapshot, so there is one for the failing or empty capture
        // to drop.
        ASSERT_EQ(S_OK, dialog.TakeSnapshot()) << "row " << row;
        HBITMAP before = dialog.m_snapshot.Get();
        // Replaces the good document with the row's document, which may be null.
        dialog.m_document = cases[row].document;
        EXPECT_EQ(dialog.TakeSnapshot(), cases[row].expected) << "row " << row << " (" << cases[row].name << ")";
        EXPECT_FALSE(dialog.m_snapshot) << "row " << row << " (" << cases[row].name << ")";
        // The earlier bitmap is deleted however the new capture ends, S_FALSE included.
        EXPECT_EQ(::GetObjectType(before), 0u) << "row " << row << " (" << cases[row].name << ")";
        // Drops the row document's reference, so the counts at the end come back to one.
        dialog.m_document.Release();
    }
    EXPECT_EQ(withWindow.refs, 1);
    EXPECT_EQ(withoutOleWindow.refs, 1);
    EXPECT_EQ(emptyWindow.refs, 1);
}

TEST_F(DialogSnapshotTest, TheDialogDeletesItsSnapshotWhenItGoes) {
    SourceWindow source(0, 0, kSourceWidth, kSourceHeight);
    ASSERT_NE(source.Get(), nullptr);
    WindowDocument document(source.Get());
    HBITMAP bitmap = nullptr;
    {
        SnapshotDialog dialog;
        ASSERT_TRUE(OpenAndSnap(dialog, document));
        bitmap = dialog.m_snapshot.Get();
        // The handle is kept so that it can be checked once the dialog is gone.
        ASSERT_EQ(::GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP));
    }
    // Without any explicit call, destroying the dialog deletes its snapshot and releases its
    // document reference.
    EXPECT_EQ(::GetObjectType(bitmap), 0u);
    EXPECT_EQ(document.refs, 1);
}

}  // namespace
