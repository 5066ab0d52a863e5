// The in-memory dialog template read back field by field for each attribute
// set, dialogs created from it under Wine with the hidden owner window as
// owner (modeless and modal), and the hidden owner's life: created on first
// use, one per process, its own icon copy that outlives the giving dialog,
// WM_CLOSE passed on to the main window, destroyed with its owner object.
#include "WindowAttributesSupport.h"

#include <afxwin.h>

#include <cstring>
#include <memory>

#include "framework/DialogTemplate.h"
#include "base/HResult.h"

using testing_support::Narrow;
using testing_support::ScopedImportHook;
using namespace window_testing;

namespace {

// ---------------------------------------------------------------------------
// Reading a template back.

struct ParsedTemplate {
    DWORD style = 0, exStyle = 0;
    WORD items = 0xFFFF;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD menu = 0xFFFF, windowClass = 0xFFFF;
    std::wstring title;
    WORD pointSize = 0;
    std::wstring typeface;
    size_t used = 0;          // bytes up to the typeface's terminator
    bool paddingZero = false;  // the bytes after it, up to the size, are 0
};

// Walks the block in order: the fixed header, the menu and class words, the title up to a 0 word,
// the point size, and the typeface up to a 0 word. Menu and class are read as one word each, so
// only templates with no menu and the default class fit. Every read uses memcpy, so the block's
// alignment does not matter. At the end it records how far it read and whether every byte after
// that, up to Size, is 0.
ParsedTemplate Parse(const DialogTemplateBuffer& holder) {
    ParsedTemplate t;
    const BYTE* base = reinterpret_cast<const BYTE*>(holder.Get());
    const BYTE* p = base;
    DLGTEMPLATE header;
    std::memcpy(&header, p, sizeof(header));
    p += sizeof(header);
    t.style = header.style;
    t.exStyle = header.dwExtendedStyle;
    t.items = header.cdit;
    t.x = header.x;
    t.y = header.y;
    t.cx = header.cx;
    t.cy = header.cy;
    // Reads the next 16-bit word and steps past it.
    auto word = [&p] {
        WORD w;
        std::memcpy(&w, p, sizeof(w));
        p += sizeof(w);
        return w;
    };
    // Collects words until a 0 word, which is consumed but not added to the string.
    auto text = [&word] {
        std::wstring s;
        for (WORD w = word(); w != 0; w = word()) s += static_cast<wchar_t>(w);
        return s;
    };
    t.menu = word();
    t.windowClass = word();
    t.title = text();
    t.pointSize = word();
    t.typeface = text();
    // Worked for the defaults row: header 18, menu 2, class 2, empty title 2, point size 2, and
    // "MS Shell Dlg" with its terminator 26. That makes used 52, equal to the size, with no
    // padding.
    t.used = static_cast<size_t>(p - base);
    t.paddingZero = true;
    for (size_t i = t.used; i < holder.Size(); ++i) t.paddingZero = t.paddingZero && base[i] == 0;
    return t;
}

// ---------------------------------------------------------------------------
// Templates for attribute sets.

struct TemplateCase {
    const char* name;
    void (*prepare)(WindowAttributes&);
    DWORD style, exStyle;
    short x, y, cx, cy;
    const wchar_t* title;
    WORD pointSize;
    const wchar_t* typeface;
    UINT size;
};

// Read once at static initialisation. The full-screen row expects the template's cx and cy to be
// these sizes, cast to short.
const int kScreenX = ::GetSystemMetrics(SM_CXSCREEN);
const int kScreenY = ::GetSystemMetrics(SM_CYSCREEN);

// Each row gives a name and a change to a default record, then the expected styles, position,
// size, title, point size, typeface and byte size. Sizes follow Parse's layout. A ten-character
// caption adds 20 bytes to the defaults' 52, giving 72. A one-character caption makes used 54,
// which is padded to 56 for the multiple of 4.
const TemplateCase kTemplates[] = {
    {"defaults", [](WindowAttributes&) {}, 0x80CB081C, 0x80040000, 0, 0, 0, 0, L"", 8, L"MS Shell Dlg", 52},
    {"caption of ten", [](WindowAttributes& r) { r.caption = L"0123456789"; }, 0x80CB081C, 0x80040000, 0, 0, 0,
     0, L"0123456789", 8, L"MS Shell Dlg", 72},
    {"caption of one", [](WindowAttributes& r) { r.caption = L"V"; }, 0x80CB081C, 0x80040000, 0, 0, 0, 0, L"V", 8,
     L"MS Shell Dlg", 56},
    {"no caption bar", [](WindowAttributes& r) { r.SetHasCaption(0); }, 0x800B081C, 0x80040000, 0, 0, 0, 0, L"", 8,
     L"MS Shell Dlg", 52},
    {"no boxes", [](WindowAttributes& r) { r.SetIsMinimizedBox(0); r.SetIsMaximizedBox(0); }, 0x80C8081C,
     0x80040000, 0, 0, 0, 0, L"", 8, L"MS Shell Dlg", 52},
    {"not an application window", [](WindowAttributes& r) { r.SetIsApplicationWindow(0); }, 0x80CB081C,
     0x80000000, 0, 0, 0, 0, L"", 8, L"MS Shell Dlg", 52},
    {"top-most", [](WindowAttributes& r) { r.SetIsAlwaysOnTop(1); }, 0x80CB081C, 0x80040008, 0, 0, 0, 0, L"", 8,
     L"MS Shell Dlg", 52},
    // Script booleans (-1) and other non-1 values count as off.
    {"flags of -1",
     [](WindowAttributes& r) {
         r.SetHasCaption(-1);
         r.SetIsMinimizedBox(-1);
         r.SetIsMaximizedBox(2);
         r.SetIsApplicationWindow(-1);
         r.SetIsAlwaysOnTop(-1);
         r.SetIsFullScreen(-1);
         r.width = 50;
     },
     0x8008081C, 0x80000000, 0, 0, 50, 0, L"", 8, L"MS Shell Dlg", 52},
    {"size and position",
     [](WindowAttributes& r) {
         r.x = 3;
         r.y = 4;
         r.width = 100;
         r.height = 90;
     },
     0x80CB081C, 0x80040000, 3, 4, 100, 90, L"", 8, L"MS Shell Dlg", 52},
    {"full screen over size and position",
     [](WindowAttributes& r) {
         r.x = 3;
         r.y = 4;
         r.width = 100;
         r.height = 90;
         r.SetIsFullScreen(1);
     },
     0x80CB081C, 0x80040000, 0, 0, static_cast<short>(kScreenX), static_cast<short>(kScreenY), L"", 8,
     L"MS Shell Dlg", 52},
    {"a font of its own",
     [](WindowAttributes& r) {
         // Here the block is 18 + 2 + 2 + 6 for "Ab" + 2 + 14 for "Tahoma" = 44 bytes, with no
         // padding. The low word 0x000A of lfHeight gives point size 10.
         r.font.lfWidth = 0;
         r.font.lfHeight = 0x0003000A;  // only the low word counts
         wcscpy(r.font.lfFaceName, L"Tahoma");
         r.caption = L"Ab";
     },
     0x80CB081C, 0x80040000, 0, 0, 0, 0, L"Ab", 10, L"Tahoma", 44},
};

TEST(DialogTemplate, EachAttributeSetReadsBackFieldByField) {
    for (size_t row = 0; row < std::size(kTemplates); ++row) {
        const TemplateCase& c = kTemplates[row];
        WindowAttributes record;
        c.prepare(record);
        DialogTemplateBuffer holder;
        // The build runs through Thrown, so a failure arrives as an HRESULT compared against S_OK
        // instead of ending the loop.
        ASSERT_EQ(S_OK, Thrown([&] { BuildDialogTemplate(record, holder, 1); })) << "row " << row;
        ASSERT_FALSE(holder.IsEmpty()) << "row " << row;
        EXPECT_EQ(c.size, holder.Size()) << "row " << row << " " << c.name;
        // Sizes are multiples of 4, and the check on used below allows at most three zero bytes
        // after the typeface.
        EXPECT_EQ(0u, holder.Size() % 4) << "row " << row;
        EXPECT_TRUE(holder.HasSystemFont()) << "row " << row;
        const ParsedTemplate t = Parse(holder);
        EXPECT_EQ(c.style, t.style) << "row " << row << " " << c.name << std::hex << " 0x" << t.style;
        EXPECT_EQ(c.exStyle, t.exStyle) << "row " << row << " " << c.name << std::hex << " 0x" << t.exStyle;
        EXPECT_EQ(0, t.items) << "row " << row;
        EXPECT_EQ(c.x, t.x) << "row " << row;
        EXPECT_EQ(c.y, t.y) << "row " << row;
        EXPECT_EQ(c.cx, t.cx) << "row " << row;
        EXPECT_EQ(c.cy, t.cy) << "row " << row;
        EXPECT_EQ(0, t.menu) << "row " << row;
        EXPECT_EQ(0, t.windowClass) << "row " << row;
        EXPECT_EQ(std::wstring(c.title), t.title) << "row " << row;
        EXPECT_EQ(c.pointSize, t.pointSize) << "row " << row;
        EXPECT_EQ(std::wstring(c.typeface), t.typeface) << "row " << row;
        EXPECT_LE(t.used, holder.Size()) << "row " << row;
        EXPECT_GT(t.used + 4, holder.Size()) << "row " << row << ": more than the padding";
        EXPECT_TRUE(t.paddingZero) << "row " << row;
        // No DS_SETFONT, although the font follows the title.
        EXPECT_EQ(0u, t.style & DS_SETFONT) << "row " << row;
    }
}

// The record's frame type and coordinate mode never reach the template.
TEST(DialogTemplate, FrameTypeOfTheRecordDoesNotReachIt) {
    WindowAttributes plain, framed;
    framed.frameType = framePopup;
    DialogTemplateBuffer a, b;
    // The two records differ only in frame type, so the blocks must match in size and in every
    // byte.
    BuildDialogTemplate(plain, a, 1);
    BuildDialogTemplate(framed, b, 1);
    ASSERT_EQ(a.Size(), b.Size());
    EXPECT_EQ(0, std::memcmp(a.Get(), b.Get(), a.Size()));
}

// LocalFree and LocalAlloc as seen by the template builder.
std::vector<HLOCAL> g_freed;
// Set from the hook's Original right after installing. CountingLocalFree forwards every call here,
// so this must be set before anything is freed through the hook.
HLOCAL(WINAPI* g_realLocalFree)(HLOCAL) = nullptr;
// Records each freed block, then frees it through the real function, so nothing leaks while
// hooked.
HLOCAL WINAPI CountingLocalFree(HLOCAL block) {
    g_freed.push_back(block);
    return g_realLocalFree(block);
}
DWORD g_allocError = 0;
// Used while hooked: it never allocates, and it sets the last error only when g_allocError is
// nonzero.
HLOCAL WINAPI FailingLocalAlloc(UINT, SIZE_T) {
    if (g_allocError) ::SetLastError(g_allocError);
    return nullptr;
}

TEST(DialogTemplate, SecondBuildFreesTheFirstBlock) {
    ScopedImportHook hook("kernel32.dll", "LocalFree", reinterpret_cast<void*>(CountingLocalFree));
    ASSERT_TRUE(hook.Installed());
    g_realLocalFree = reinterpret_cast<decltype(g_realLocalFree)>(hook.Original());
    g_freed.clear();
    WindowAttributes record;
    // The holder lives on the heap so reset() can destroy it at a chosen point while the hook is
    // still installed.
    auto holder = std::make_unique<DialogTemplateBuffer>();
    BuildDialogTemplate(record, *holder, 1);
    const void* first = holder->Get();
    record.caption = L"Second";
    BuildDialogTemplate(record, *holder, 1);
    // The second build freed exactly one block, the first, and the new block holds the new title.
    ASSERT_EQ(1u, g_freed.size());
    EXPECT_EQ(first, g_freed[0]);
    EXPECT_EQ(L"Second", Parse(*holder).title);

    // Destroying the holder frees the block it holds.
    const void* second = holder->Get();
    g_freed.clear();
    holder.reset();
    ASSERT_EQ(1u, g_freed.size());
    EXPECT_EQ(second, g_freed[0]);
}

TEST(DialogTemplate, ResetFreesTheBlockAndEmptiesTheHolder) {
    ScopedImportHook hook("kernel32.dll", "LocalFree", reinterpret_cast<void*>(CountingLocalFree));
    ASSERT_TRUE(hook.Installed());
    g_realLocalFree = reinterpret_cast<decltype(g_realLocalFree)>(hook.Original());
    auto holder = std::make_unique<DialogTemplateBuffer>();
    BuildDialogTemplate(WindowAttributes(), *holder, 1);
    ASSERT_FALSE(holder->IsEmpty());
    const void* built = holder->Get();

    g_freed.clear();
    // Reset frees the block once and leaves the holder empty, with size 0, a null block and no
    // system-font mark.
    holder->Reset();
    ASSERT_EQ(1u, g_freed.size());
    EXPECT_EQ(built, g_freed[0]);
    EXPECT_TRUE(holder->IsEmpty());
    EXPECT_EQ(nullptr, holder->Get());
    EXPECT_EQ(0u, holder->Size());
    EXPECT_FALSE(holder->HasSystemFont());

    // Neither a second Reset() nor the destructor frees anything again.
    holder->Reset();
    holder.reset();
    // Still one, so neither the second Reset nor the destructor freed anything.
    EXPECT_EQ(1u, g_freed.size());
}

TEST(DialogTemplate, WrongLevelAndFailedAllocation) {
    WindowAttributes record;
    DialogTemplateBuffer holder;
    BuildDialogTemplate(record, holder, 1);
    const void* kept = holder.Get();
    // A wrong level is refused before anything changes.
    EXPECT_EQ(E_INVALIDARG, Thrown([&] { BuildDialogTemplate(record, holder, 0); }));
    EXPECT_EQ(E_INVALIDARG, Thrown([&] { BuildDialogTemplate(record, holder, 2); }));
    // The holder still has its old block after both refused levels.
    EXPECT_EQ(kept, holder.Get());

    const struct {
        DWORD error;
        HRESULT expected;
    } rows[] = {
        {ERROR_NOT_ENOUGH_MEMORY, HResultFromWin32(ERROR_NOT_ENOUGH_MEMORY)},
        {0, E_FAIL},  // no last error: still a failure
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        // Building before the hook is installed gives the holder a block, so each row shows that a
        // failed allocation leaves it empty.
        BuildDialogTemplate(record, holder, 1);
        // The hook lives for this iteration only. Its destructor restores LocalAlloc before the
        // next row's build.
        ScopedImportHook hook("kernel32.dll", "LocalAlloc", reinterpret_cast<void*>(FailingLocalAlloc));
        ASSERT_TRUE(hook.Installed()) << "row " << row;
        g_allocError = rows[row].error;
        // With ERROR_NOT_ENOUGH_MEMORY set, the failure is that Win32 error as an HRESULT; with no
        // error set, it is E_FAIL.
        EXPECT_EQ(rows[row].expected, Thrown([&] { BuildDialogTemplate(record, holder, 1); })) << "row " << row;
        EXPECT_TRUE(holder.IsEmpty()) << "row " << row;
        EXPECT_EQ(0u, holder.Size()) << "row " << row;
        EXPECT_FALSE(holder.HasSystemFont()) << "row " << row;
    }
}

// ---------------------------------------------------------------------------
// Dialogs from the template, owned by the hidden owner window.

class HiddenOwnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The hidden owner outlives the tests; make sure it stands, then count.
        GetHiddenOwnerWindow(nullptr);
        // Counting only after the hidden owner exists keeps its creation out of the comparison in
        // TearDown.
        m_windowsAtStart = ThreadWindowCount();
    }
    void TearDown() override {
        // Asking again gives a new hidden window to any test that destroyed it, so the count can
        // match the start.
        GetHiddenOwnerWindow(nullptr);
        EXPECT_EQ(m_windowsAtStart, ThreadWindowCount()) << "a window of the test was left behind";
    }
private:
    int m_windowsAtStart = 0;
};

// A WM_TIMER kills the timer named by wParam and ends the dialog with 42, the result the modal
// test expects back. Nothing else ends a modeless dialog run with this procedure.
INT_PTR CALLBACK PlainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_TIMER:
        ::KillTimer(dialog, wParam);
        ::EndDialog(dialog, 42);
        return TRUE;
    }
    return FALSE;
}

// lParam is the init parameter given to DialogBoxIndirectParamW, a pointer to an HWND that
// receives the dialog's owner.
INT_PTR CALLBACK EndingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // The modal loop is ended by the dialog itself, bounded in time.
        ::SetTimer(dialog, 1, 50, nullptr);
        *reinterpret_cast<HWND*>(lParam) = ::GetWindow(dialog, GW_OWNER);
        return TRUE;
    }
    return PlainDialogProc(dialog, message, wParam, lParam);
}

TEST_F(HiddenOwnerTest, ModelessDialogFromTheTemplateIsOwnedByTheHiddenOwner) {
    WindowAttributes record;
    record.caption = L"Template dialog";
    record.SetIsMaximizedBox(0);
    DialogTemplateBuffer holder;
    BuildDialogTemplate(record, holder, 1);
    HiddenOwnerWindow& owner = GetHiddenOwnerWindow(nullptr);
    ASSERT_NE(nullptr, owner.GetSafeHwnd());

    HWND dialog = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), holder.Get(), owner.GetSafeHwnd(),
                                               PlainDialogProc, 0);
    ASSERT_NE(nullptr, dialog) << ::GetLastError();
    EXPECT_EQ(owner.GetSafeHwnd(), ::GetWindow(dialog, GW_OWNER));
    // A top-level window's parent ancestor is the desktop, so the dialog is owned by the hidden
    // window and is not its child.
    EXPECT_EQ(::GetDesktopWindow(), ::GetAncestor(dialog, GA_PARENT)) << "owned, not a child";
    wchar_t text[64] = {};
    ::GetWindowTextW(dialog, text, 64);
    EXPECT_STREQ(L"Template dialog", text);
    const DWORD style = static_cast<DWORD>(::GetWindowLongW(dialog, GWL_STYLE));
    // Of these five bits, only WS_MAXIMIZEBOX must be off, because the record turned the maximize
    // box off.
    EXPECT_EQ(static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
              style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX))
        << std::hex << style;
    EXPECT_NE(0u, static_cast<DWORD>(::GetWindowLongW(dialog, GWL_EXSTYLE)) & WS_EX_APPWINDOW);
    // The window as the template makes it has the caption-only frame.
    EXPECT_EQ(frameCaptionOnly, GetWindowFrameType(dialog));
    ::DestroyWindow(dialog);
}

TEST_F(HiddenOwnerTest, ModalDialogFromTheTemplateRunsUnderTheHiddenOwner) {
    WindowAttributes record;
    record.caption = L"Modal";
    DialogTemplateBuffer holder;
    BuildDialogTemplate(record, holder, 1);
    HiddenOwnerWindow& owner = GetHiddenOwnerWindow(nullptr);
    HWND seenOwner = nullptr;
    // The modal loop runs until the dialog's own timer ends it, and returns the 42 passed to
    // EndDialog.
    const INT_PTR result = ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), holder.Get(), owner.GetSafeHwnd(),
                                                     EndingDialogProc, reinterpret_cast<LPARAM>(&seenOwner));
    EXPECT_EQ(42, result);
    EXPECT_EQ(owner.GetSafeHwnd(), seenOwner);
    // The hidden owner is enabled again after the modal run.
    EXPECT_TRUE(::IsWindowEnabled(owner.GetSafeHwnd()));
}

// A class-library dialog on the same template, modeless and modal.
class TemplateDialog : public CDialog {
public:
    // Only the modal dialog starts timer 7; the test destroys the modeless one itself.
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (endSoon) SetTimer(7, 50);
        return TRUE;
    }
    // Timer 7 is caught here, ahead of the message map, and ends the dialog with IDCLOSE, which
    // DoModal then returns.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_TIMER && wParam == 7) {
            KillTimer(7);
            EndDialog(IDCLOSE);
            return 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
    bool endSoon = false;
};

TEST_F(HiddenOwnerTest, ClassLibraryDialogsOnTheTemplate) {
    WindowAttributes record;
    record.caption = L"Library dialog";
    DialogTemplateBuffer holder;
    BuildDialogTemplate(record, holder, 1);
    HiddenOwnerWindow& owner = GetHiddenOwnerWindow(nullptr);
    {
        TemplateDialog modeless;
        ASSERT_TRUE(modeless.CreateIndirect(holder.Get(), &owner));
        EXPECT_EQ(owner.GetSafeHwnd(), ::GetWindow(modeless.GetSafeHwnd(), GW_OWNER));
        CString caption;
        modeless.GetWindowText(caption);
        EXPECT_EQ(CString(L"Library dialog"), caption);
        modeless.DestroyWindow();
    }
    {
        TemplateDialog modal;
        modal.endSoon = true;
        // InitModalIndirect records the template and owner; DoModal then creates the dialog and
        // runs it.
        ASSERT_TRUE(modal.InitModalIndirect(holder.Get(), &owner));
        EXPECT_EQ(IDCLOSE, modal.DoModal());
    }
}

// ---------------------------------------------------------------------------
// The hidden owner's life.

// An icon of its own that DestroyIcon really destroys (not a shared one).
HICON MakeIcon() {
    // One bit per pixel gives 32*32/8 bytes per mask. An all-ones AND mask with an all-zero XOR
    // mask gives a fully transparent icon.
    BYTE andBits[32 * 32 / 8];
    BYTE xorBits[32 * 32 / 8];
    std::memset(andBits, 0xFF, sizeof(andBits));
    std::memset(xorBits, 0x00, sizeof(xorBits));
    return ::CreateIcon(::GetModuleHandleW(nullptr), 32, 32, 1, 1, andBits, xorBits);
}

// GetIconInfo fails on a destroyed icon. On success, it hands over mask and colour bitmaps, which
// are deleted so probing does not leak.
bool IconIsValid(HICON icon) {
    ICONINFO info = {};
    if (!icon || !::GetIconInfo(icon, &info)) return false;
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    return true;
}

// WM_GETICON answers the icon handle the window holds for that size, or null when it holds none.
HICON WindowIcon(HWND window, WPARAM which) {
    return reinterpret_cast<HICON>(::SendMessageW(window, WM_GETICON, which, 0));
}

TEST_F(HiddenOwnerTest, OnePerProcessAStaticPopupAtTheOrigin) {
    HiddenOwnerWindow& first = GetHiddenOwnerWindow(nullptr);
    HiddenOwnerWindow& second = GetHiddenOwnerWindow(nullptr);
    EXPECT_EQ(&first, &second);
    const HWND window = first.GetSafeHwnd();
    ASSERT_NE(nullptr, window);
    EXPECT_EQ(window, second.GetSafeHwnd());
    wchar_t className[32] = {};
    ::GetClassNameW(window, className, 32);
    EXPECT_EQ(0, _wcsicmp(L"STATIC", className)) << Narrow(className);
    // Apart from WS_CLIPSIBLINGS, the style must be exactly WS_POPUP. Likewise, only
    // WS_EX_WINDOWEDGE may appear among the extended styles.
    EXPECT_EQ(static_cast<DWORD>(WS_POPUP), static_cast<DWORD>(::GetWindowLongW(window, GWL_STYLE)) & ~WS_CLIPSIBLINGS);
    EXPECT_EQ(0u, static_cast<DWORD>(::GetWindowLongW(window, GWL_EXSTYLE)) & ~WS_EX_WINDOWEDGE);
    EXPECT_FALSE(::IsWindowVisible(window));
    EXPECT_EQ(nullptr, ::GetWindow(window, GW_OWNER));
    EXPECT_EQ(nullptr, ::GetParent(window));
    RECT r;
    ::GetWindowRect(window, &r);
    // An empty rectangle at 0,0: the hidden window has no size and sits at the origin.
    EXPECT_TRUE(::IsRectEmpty(&r)) << Describe(r);
    EXPECT_EQ(0, r.left);
    EXPECT_EQ(0, r.top);
    // FromHandlePermanent finds only windows attached to a wrapper, so the hidden owner object is
    // itself this window's wrapper.
    EXPECT_EQ(&first, CWnd::FromHandlePermanent(window)) << "the window runs through its wrapper";
}

TEST_F(HiddenOwnerTest, IconCopyOutlivesTheGivingDialogAndLaterIconsAreIgnored) {
    // Start from a hidden owner without a window, as at the first request.
    ::DestroyWindow(GetHiddenOwnerWindow(nullptr).GetSafeHwnd());

    // A dialog gives its icon, then goes, destroying the icon with it.
    HICON given = MakeIcon();
    ASSERT_TRUE(IconIsValid(given));
    WindowAttributes record;
    DialogTemplateBuffer holder;
    BuildDialogTemplate(record, holder, 1);
    // The first request after the window was destroyed creates a new window, which copies the
    // given icon.
    HiddenOwnerWindow& owner = GetHiddenOwnerWindow(given);
    HWND dialog = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), holder.Get(), owner.GetSafeHwnd(),
                                               PlainDialogProc, 0);
    ASSERT_NE(nullptr, dialog);
    ::SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(given));
    ::DestroyWindow(dialog);
    ::DestroyIcon(given);
    EXPECT_FALSE(IconIsValid(given));

    const HICON big = WindowIcon(owner.GetSafeHwnd(), ICON_BIG);
    const HICON small = WindowIcon(owner.GetSafeHwnd(), ICON_SMALL);
    EXPECT_NE(nullptr, big);
    EXPECT_NE(given, big) << "the owner shows the dialog's own icon, not a copy";
    // Both sizes answer with the same handle.
    EXPECT_EQ(big, small);
    EXPECT_TRUE(IconIsValid(big)) << "the owner's icon died with the dialog";

    // A later request with another icon changes nothing.
    HICON other = MakeIcon();
    // The window already exists, so this request takes nothing from the new icon.
    GetHiddenOwnerWindow(other);
    EXPECT_EQ(big, WindowIcon(owner.GetSafeHwnd(), ICON_BIG));
    ::DestroyIcon(other);

    // The copy goes with the window; a new window gets a new copy.
    ::DestroyWindow(owner.GetSafeHwnd());
    // Destroying the window destroyed its copy with it.
    EXPECT_FALSE(IconIsValid(big)) << "the icon copy outlived its window";
    HICON third = MakeIcon();
    // No window exists now, so this request creates one with a fresh copy, distinct from third.
    GetHiddenOwnerWindow(third);
    const HICON copy = WindowIcon(owner.GetSafeHwnd(), ICON_BIG);
    EXPECT_TRUE(IconIsValid(copy));
    EXPECT_NE(third, copy);
    ::DestroyIcon(third);

    // Leave it without an icon for the other tests.
    ::DestroyWindow(owner.GetSafeHwnd());
}

// The owner object destroys its window, the windows it owns with it, and its
// icon copy.
TEST_F(HiddenOwnerTest, OwnerObjectDestroysItsWindowLast) {
    HICON icon = MakeIcon();
    HWND window = nullptr, dialog = nullptr;
    HICON copy = nullptr;
    {
        // A separate owner object from the process-wide one, destroyed at the closing brace below.
        HiddenOwnerWindow owner;
        // EnsureWindow creates the window with a copy of the icon, or throws.
        ASSERT_EQ(S_OK, Thrown([&] { owner.EnsureWindow(icon); }));
        window = owner.GetSafeHwnd();
        ASSERT_NE(nullptr, window);
        copy = WindowIcon(window, ICON_BIG);
        EXPECT_TRUE(IconIsValid(copy));
        WindowAttributes record;
        DialogTemplateBuffer holder;
        BuildDialogTemplate(record, holder, 1);
        // Owned by this object's window, so destroying that window must take the dialog with it.
        dialog = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), holder.Get(), window, PlainDialogProc, 0);
        ASSERT_NE(nullptr, dialog);
    }
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_FALSE(::IsWindow(dialog)) << "an owned dialog outlived its owner";
    EXPECT_FALSE(IconIsValid(copy));
    // The icon passed in stays the caller's; only the owner's copy was destroyed.
    EXPECT_TRUE(IconIsValid(icon));
    ::DestroyIcon(icon);
}

// WM_CLOSE goes to the main window first, then takes the default handling
// (which destroys the hidden window; the next request makes a new one).
class CloseRecorder : public CWnd {
public:
    int closes = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
protected:
    // Records WM_CLOSE and its parameters and returns 0 without the default handling, so the main
    // window itself stays. Every other message goes on to CWnd.
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override {
        if (message == WM_CLOSE) {
            ++closes;
            wParam = w;
            lParam = l;
            return 0;
        }
        return CWnd::WindowProc(message, w, l);
    }
};

TEST_F(HiddenOwnerTest, CloseIsPassedToTheMainWindow) {
    // With a CWinApp on this stack, AfxGetMainWnd returns whatever m_pMainWnd names.
    CWinApp app;
    CloseRecorder main;
    ASSERT_TRUE(main.CreateEx(0, L"STATIC", L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    app.m_pMainWnd = &main;

    HWND hidden = GetHiddenOwnerWindow(nullptr).GetSafeHwnd();
    ::SendMessageW(hidden, WM_CLOSE, 5, 6);
    EXPECT_EQ(1, main.closes);
    EXPECT_EQ(5u, main.wParam);
    EXPECT_EQ(6, main.lParam);
    EXPECT_FALSE(::IsWindow(hidden)) << "WM_CLOSE did not take the default handling";
    EXPECT_TRUE(::IsWindow(GetHiddenOwnerWindow(nullptr).GetSafeHwnd())) << "not made again";

    // Cleared before the recorder is destroyed, so the app never names a window that is gone.
    app.m_pMainWnd = nullptr;
    main.DestroyWindow();
}

TEST_F(HiddenOwnerTest, CloseWithoutMainWindowOnlyTakesTheDefaultHandling) {
    HWND hidden = GetHiddenOwnerWindow(nullptr).GetSafeHwnd();
    // With no main window, nothing else receives the close, and the hidden window still goes.
    ASSERT_EQ(nullptr, AfxGetMainWnd());
    ::SendMessageW(hidden, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(hidden));
    EXPECT_NE(nullptr, GetHiddenOwnerWindow(nullptr).GetSafeHwnd());
}

// A window that cannot be created is thrown as its last error (E_FAIL when
// none); the object stays without a window and the next request tries again.
DWORD g_createError = 0;
// Used while hooked: it never creates a window, and it sets the last error only when g_createError
// is nonzero.
HWND WINAPI FailingCreateWindowEx(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE,
                                  LPVOID) {
    if (g_createError) ::SetLastError(g_createError);
    return nullptr;
}

TEST_F(HiddenOwnerTest, FailedCreationIsThrownAndTriedAgain) {
    const struct {
        DWORD error;
        HRESULT expected;
    } rows[] = {
        {ERROR_NOT_ENOUGH_MEMORY, HResultFromWin32(ERROR_NOT_ENOUGH_MEMORY)},
        {0, E_FAIL},
    };
    // Each row first destroys the hidden window, so the request must create one.
    for (size_t row = 0; row < std::size(rows); ++row) {
        ::DestroyWindow(GetHiddenOwnerWindow(nullptr).GetSafeHwnd());
        {
            // Scoped so the hook is removed at the closing brace, before the retry below.
            ScopedImportHook hook("user32.dll", "CreateWindowExW", reinterpret_cast<void*>(FailingCreateWindowEx));
            ASSERT_TRUE(hook.Installed()) << "row " << row;
            g_createError = rows[row].error;
            ::SetLastError(ERROR_SUCCESS);
            // The failed creation is thrown as ERROR_NOT_ENOUGH_MEMORY's HRESULT, or as E_FAIL
            // when the last error stayed ERROR_SUCCESS.
            EXPECT_EQ(rows[row].expected, Thrown([] { GetHiddenOwnerWindow(nullptr); })) << "row " << row;
        }
        // Once unhooked, the same request succeeds, so the failure left the object able to try
        // again.
        EXPECT_NE(nullptr, GetHiddenOwnerWindow(nullptr).GetSafeHwnd()) << "row " << row;
    }
}

}  // namespace
