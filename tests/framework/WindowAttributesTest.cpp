// Window attributes and window styles: the frame-kind style sets, the
// pending record and its guard, the window properties on the record and on
// a real window under Wine (styles read back, client area kept in place,
// top-most, the task-bar button through a counting double), the style
// writers' failures judged by each call's own result, and COM for the
// task-bar work initialised once per thread and balanced.
#include "WindowAttributesSupport.h"

#include <aygshell.h>

#include <thread>

#include "base/TargetPlatform.h"
#include "base/HResult.h"
#include "framework/WindowAttributes.h"

using testing_support::Narrow;
using testing_support::ScopedImportHook;
using namespace window_testing;

namespace {

// Bits the system manages on its own on a top-level window: it always
// clips siblings, and the window edge follows the frame.
constexpr DWORD kSystemStyleBits = WS_CLIPSIBLINGS;
// The two masks are used only to strip these bits before a whole style word is compared with the
// word a test wrote, as in the maximise-box and zero-word tests below; any bit added here is then
// ignored by every such comparison.
constexpr DWORD kSystemExBits = WS_EX_WINDOWEDGE;

// Fixture for the tests that make real windows: the thread's window count taken before the body
// must be found again afterwards, so a window the body leaves alive is reported even when its
// TestWindow objects were cleaned up.
class WindowAttributesTest : public ::testing::Test {
protected:
    void SetUp() override { m_windowsAtStart = ThreadWindowCount(); }
    void TearDown() override {
        // ThreadWindowCount enumerates the thread's top-level windows whether they are visible or
        // not, so hidden owners and owned popups count too.
        EXPECT_EQ(m_windowsAtStart, ThreadWindowCount()) << "a window of the test was left behind";
    }
private:
    int m_windowsAtStart = 0;
};

// ---------------------------------------------------------------------------
// Frame kinds and their style sets.

TEST(FrameTypes, FrameTypeFromStyles) {
    // Each row pairs a style word with the frame kind FrameTypeFromStyles must report. The rows
    // show the order of precedence: the modal-frame bit beats a sizing frame, a sizing frame beats
    // a caption bit, and with none of these, even for a style of 0, the kind is a popup.
    const struct {
        DWORD style;
        WindowFrameType expected;
    } rows[] = {
        {kStyleModalFrame, frameFixed},
        {kStyleModalFrame | WS_THICKFRAME, frameFixed},  // the modal frame wins
        {WS_CAPTION | kStyleModalFrame, frameFixed},
        {WS_THICKFRAME, frameResizable},
        {WS_CAPTION | WS_THICKFRAME, frameResizable},
        {WS_CAPTION, frameCaptionOnly},
        {WS_BORDER, frameCaptionOnly},                   // either caption bit
        {WS_DLGFRAME, frameCaptionOnly},
        {WS_POPUP, framePopup},
        {0, framePopup},
        {WS_POPUP | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, framePopup},
    };
    // The row index in every message names the failing row, since EXPECT_EQ carries on through the
    // remaining rows after a mismatch.
    for (size_t row = 0; row < std::size(rows); ++row) {
        EXPECT_EQ(rows[row].expected, FrameTypeFromStyles(rows[row].style)) << "row " << row;
    }
}

// The bits by the platform's names: the minimise and maximise boxes are the
// platform's WS_MINIMIZEBOX and WS_MAXIMIZEBOX.
TEST(FrameTypes, StylesForFrameType) {
    // Short alias so the rows fit; kStyleModalFrame is the library's own modal-frame bit.
    constexpr DWORD kModal = kStyleModalFrame;
    // Each row gives the frame kind asked for, both style words before the call, and both words as
    // they must be afterwards. Worked example, first row: WS_POPUP with frameResizable gains
    // caption, sizing frame and minimise box, and the extended word gains the window edge. Only
    // the resizable kind adds the window edge; the other kinds leave that bit as they found it.
    const struct {
        WindowFrameType type;
        DWORD style, exStyle;
        DWORD expectedStyle, expectedEx;
    } rows[] = {
        {frameResizable, WS_POPUP, 0, WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX, WS_EX_WINDOWEDGE},
        {frameResizable, WS_CAPTION | kModal, WS_EX_TOPMOST, WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX,
         WS_EX_TOPMOST | WS_EX_WINDOWEDGE},
        // The minimise box stays.
        {frameCaptionOnly, WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX | kModal, 0, WS_CAPTION | WS_MINIMIZEBOX, 0},
        // The popup bit stays; the window edge is left as it was.
        {frameCaptionOnly, WS_POPUP, WS_EX_WINDOWEDGE, WS_POPUP | WS_CAPTION, WS_EX_WINDOWEDGE},
        {framePopup, WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | kModal,
         WS_EX_WINDOWEDGE, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_EX_WINDOWEDGE},
        {framePopup, 0, 0, WS_POPUP, 0},
        {frameFixed, WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX, 0, WS_POPUP | WS_CAPTION | WS_MINIMIZEBOX | kModal,
         0},
        {frameFixed, WS_CAPTION | WS_THICKFRAME, WS_EX_APPWINDOW, WS_CAPTION | kModal, WS_EX_APPWINDOW},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        DWORD style = rows[row].style, exStyle = rows[row].exStyle;
        // frameUnset as the start value, so a call that throws before returning leaves a result
        // that fails the next check.
        WindowFrameType result = frameUnset;
        // Thrown turns a thrown class-library exception into its HRESULT, so one failing row
        // reports and the loop goes on to the next.
        EXPECT_EQ(S_OK, Thrown([&] { result = StylesForFrameType(rows[row].type, style, exStyle); })) << "row " << row;
        EXPECT_EQ(rows[row].type, result) << "row " << row;
        // The style words are printed in hex on failure, which makes a single wrong bit easy to
        // spot.
        EXPECT_EQ(rows[row].expectedStyle, style) << "row " << row << std::hex << " got 0x" << style;
        EXPECT_EQ(rows[row].expectedEx, exStyle) << "row " << row << std::hex << " got 0x" << exStyle;
        // The style set gives back its own frame kind.
        EXPECT_EQ(rows[row].type, FrameTypeFromStyles(style)) << "row " << row;
    }
}

// Only the frame kinds 1 to 4 are accepted; every other value must throw the invalid-argument
// exception before either style word is written.
TEST(FrameTypes, TypeOutsideOneToFourIsRefused) {
    // Zero, two values just above the range, a negative one and a large one, each cast to
    // WindowFrameType without a check.
    const LONG bad[] = {0, 5, 6, -1, 0x6E75};
    for (size_t row = 0; row < std::size(bad); ++row) {
        // Distinct non-zero patterns, reset for each row, so a write of any bits, even a partial
        // one, shows in the two checks below.
        DWORD style = 0x12345678, exStyle = 0x9abc;
        EXPECT_EQ(E_INVALIDARG, Thrown([&] {
                      StylesForFrameType(static_cast<WindowFrameType>(bad[row]), style, exStyle);
                  })) << "row " << row;
        EXPECT_EQ(0x12345678u, style) << "row " << row;
        EXPECT_EQ(0x9abcu, exStyle) << "row " << row;
    }
}

// ---------------------------------------------------------------------------
// The pending record.

TEST(WindowAttributesRecord, DefaultsAreUnset) {
    // In a fresh record five flags read 1 and two read 0, and every number, including the font's
    // width, reads -1.
    WindowAttributes record;
    EXPECT_EQ(1, record.GetCoordinateMode());
    EXPECT_EQ(1, record.GetIsApplicationWindow());
    EXPECT_EQ(1, record.GetIsMinimizedBox());
    EXPECT_EQ(1, record.GetIsMaximizedBox());
    EXPECT_EQ(1, record.GetHasCaption());
    EXPECT_EQ(0, record.GetIsAlwaysOnTop());
    EXPECT_EQ(0, record.GetIsFullScreen());
    EXPECT_EQ(-1, record.width);
    EXPECT_EQ(-1, record.height);
    EXPECT_EQ(-1, record.x);
    EXPECT_EQ(-1, record.y);
    EXPECT_EQ(frameUnset, record.frameType);
    EXPECT_TRUE(record.caption.IsEmpty());
    EXPECT_EQ(-1, record.font.lfWidth);
    // No member of a fresh record counts as set; the caption in particular is empty and so reports
    // no text.
    EXPECT_FALSE(record.HasWidth() || record.HasHeight() || record.HasX() || record.HasY() ||
                 record.HasFrameType() || record.HasCaptionText() || record.HasFont());
}

using FlagGetter = LONG (WindowAttributes::*)() const noexcept;
using FlagSetter = void (WindowAttributes::*)(LONG);
// Getter and setter of each of the six flags as member pointers, so one loop puts the same
// store-and-refuse test to all of them; the name labels each failure.
const struct {
    const char* name;
    FlagGetter get;
    FlagSetter set;
} kFlags[] = {
    {"isApplicationWindow", &WindowAttributes::GetIsApplicationWindow, &WindowAttributes::SetIsApplicationWindow},
    {"isMinimizedBox", &WindowAttributes::GetIsMinimizedBox, &WindowAttributes::SetIsMinimizedBox},
    {"isMaximizedBox", &WindowAttributes::GetIsMaximizedBox, &WindowAttributes::SetIsMaximizedBox},
    {"hasCaption", &WindowAttributes::GetHasCaption, &WindowAttributes::SetHasCaption},
    {"isAlwaysOnTop", &WindowAttributes::GetIsAlwaysOnTop, &WindowAttributes::SetIsAlwaysOnTop},
    {"isFullScreen", &WindowAttributes::GetIsFullScreen, &WindowAttributes::SetIsFullScreen},
};

TEST(WindowAttributesRecord, FlagSettersStoreAsGivenAndRefuseTheGuard) {
    for (size_t row = 0; row < std::size(kFlags); ++row) {
        // A fresh record for every flag, so one row's stored values cannot reach the next row.
        WindowAttributes record;
        // Values other than 0 and 1 must come back exactly as given, so the record keeps the LONG
        // and never turns it into a boolean. 7 is stored last and is the value a refused call must
        // leave.
        const LONG values[] = {0, 1, -1, 7};
        for (LONG value : values) {
            EXPECT_EQ(S_OK, Thrown([&] { (record.*kFlags[row].set)(value); })) << kFlags[row].name;
            EXPECT_EQ(value, (record.*kFlags[row].get)()) << kFlags[row].name << " " << value;
        }
        // kRefusedValue is the guard value every flag setter throws on, as an invalid argument.
        EXPECT_EQ(E_INVALIDARG, Thrown([&] { (record.*kFlags[row].set)(WindowAttributes::kRefusedValue); }))
            << kFlags[row].name;
        // Reading 7 again shows the refusal happens before anything is stored.
        EXPECT_EQ(7, (record.*kFlags[row].get)()) << kFlags[row].name << ": changed by a refused value";
    }
}

// Only mode 1 is accepted: 0 and 2 throw not-supported, the guard value throws invalid argument,
// and no call changes the mode or the size and place set before it.
TEST(WindowAttributesRecord, CoordinateModeCannotChange) {
    WindowAttributes record;
    // Set first to show that a refused mode leaves the other fields as they were.
    record.width = 100;
    record.x = 5;
    EXPECT_EQ(S_OK, Thrown([&] { record.SetCoordinateMode(1); }));
    EXPECT_EQ(E_NOTIMPL, Thrown([&] { record.SetCoordinateMode(0); }));
    EXPECT_EQ(E_NOTIMPL, Thrown([&] { record.SetCoordinateMode(2); }));
    EXPECT_EQ(E_INVALIDARG, Thrown([&] { record.SetCoordinateMode(WindowAttributes::kRefusedValue); }));
    EXPECT_EQ(1, record.GetCoordinateMode());
    EXPECT_EQ(100, record.width);
    EXPECT_EQ(5, record.x);
}

// CopyFrom takes size, place, frame kind, caption, font and every flag except full screen, which
// the target keeps at its default 0 although the source has it on.
TEST(WindowAttributesRecord, CopyTakesEverythingButFullScreen) {
    WindowAttributes source;
    source.width = 120;
    source.height = 80;
    source.x = 3;
    source.y = 4;
    source.frameType = frameFixed;
    source.caption = L"Copied";
    // The font is moved off its defaults, width 0 and height 9, and the target must then report
    // that it has a font.
    source.font.lfWidth = 0;
    source.font.lfHeight = 9;
    source.SetIsApplicationWindow(0);
    source.SetIsMinimizedBox(0);
    // -1 as a flag value, to show that a value outside 0 and 1 is copied as it stands.
    source.SetIsMaximizedBox(-1);
    source.SetHasCaption(0);
    source.SetIsAlwaysOnTop(1);
    // Full screen is the one field CopyFrom leaves out.
    source.SetIsFullScreen(1);

    WindowAttributes target;
    // ASSERT rather than EXPECT, so the reads below never run against a copy that threw part way.
    ASSERT_EQ(S_OK, Thrown([&] { target.CopyFrom(source); }));
    EXPECT_EQ(120, target.width);
    EXPECT_EQ(80, target.height);
    EXPECT_EQ(3, target.x);
    EXPECT_EQ(4, target.y);
    EXPECT_EQ(frameFixed, target.frameType);
    EXPECT_EQ(CString(L"Copied"), target.caption);
    EXPECT_EQ(9, target.font.lfHeight);
    EXPECT_TRUE(target.HasFont());
    EXPECT_EQ(0, target.GetIsApplicationWindow());
    EXPECT_EQ(0, target.GetIsMinimizedBox());
    EXPECT_EQ(-1, target.GetIsMaximizedBox());
    EXPECT_EQ(0, target.GetHasCaption());
    EXPECT_EQ(1, target.GetIsAlwaysOnTop());
    EXPECT_EQ(0, target.GetIsFullScreen());
}

// ---------------------------------------------------------------------------
// WindowProperties before the window exists: the record.

TEST(WindowPropertiesRecord, FrameTypeSetsCaptionAndMinimiseBox) {
    // What SetFrameType writes into the caption and minimise-box flags while no window exists:
    // only the resizable kind turns the minimise box on, and only the popup kind turns the caption
    // off.
    const struct {
        WindowFrameType type;
        LONG hasCaption, isMinimizedBox;
    } rows[] = {
        {framePopup, 0, 0},
        {frameResizable, 1, 1},
        {frameCaptionOnly, 1, 0},
        {frameFixed, 1, 0},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        // A handle variable that stays null, so the properties have no window and work on the
        // pending record, as IsWindowCreated confirms.
        HWND none = nullptr;
        WindowProperties properties(none);
        EXPECT_FALSE(properties.IsWindowCreated());
        ASSERT_EQ(S_OK, Thrown([&] { properties.SetFrameType(rows[row].type); })) << "row " << row;
        EXPECT_EQ(rows[row].type, properties.GetFrameType()) << "row " << row;
        EXPECT_EQ(rows[row].hasCaption, properties.GetHasCaption()) << "row " << row;
        EXPECT_EQ(rows[row].isMinimizedBox, properties.GetIsMinimizedBox()) << "row " << row;

        // The stored type again changes neither flag.
        properties.SetHasCaption(FALSE);
        // The flags are set against what the kind wrote in every row: caption off, minimise box
        // on.
        properties.SetIsMinimizedBox(TRUE);
        properties.SetFrameType(rows[row].type);
        // Setting the kind it already holds leaves the hand-set flags alone; the flags follow only
        // a change of kind.
        EXPECT_EQ(0, properties.GetHasCaption()) << "row " << row;
        EXPECT_EQ(1, properties.GetIsMinimizedBox()) << "row " << row;
    }
}

// With no window each setter lands in the one pending record and each getter reads it back from
// there.
TEST(WindowPropertiesRecord, ValuesGoToThePendingRecord) {
    HWND none = nullptr;
    WindowProperties properties(none);
    properties.SetCaption(L"Pending caption");
    properties.SetIsMaximizedBox(FALSE);
    properties.SetIsApplicationWindow(FALSE);
    properties.SetIsAlwaysOnTop(TRUE);
    properties.SetIsFullScreen(TRUE);
    properties.SetClientSize(SIZE{200, 70000});  // cut to 16 bits

    // A reference into the properties object; the second call must give the same address, so every
    // setter writes the single record that is applied later.
    WindowAttributes& record = properties.GetPendingAttributes();
    EXPECT_EQ(&record, &properties.GetPendingAttributes()) << "one record for the dialog";
    EXPECT_EQ(CString(L"Pending caption"), record.caption);
    EXPECT_EQ(CString(L"Pending caption"), properties.GetCaption());
    EXPECT_EQ(0, properties.GetIsMaximizedBox());
    EXPECT_EQ(0, properties.GetIsApplicationWindow());
    EXPECT_EQ(1, properties.GetIsAlwaysOnTop());
    EXPECT_EQ(1, properties.GetIsFullScreen());
    EXPECT_EQ(200, record.width);
    // Worked number: 70000 is 0x11170, and its low 16 bits, 0x1170 or 4464, are what the height
    // field holds, while 200 fits unchanged.
    EXPECT_EQ(static_cast<SHORT>(70000 & 0xFFFF), record.height);
    // The position was never set and stays -1, and the coordinate mode keeps its only accepted
    // value, 1.
    EXPECT_EQ(-1, record.x);
    EXPECT_EQ(1, record.GetCoordinateMode());
    // Setting flags and a client size does not choose a frame kind.
    EXPECT_EQ(frameUnset, properties.GetFrameType());
}

// ---------------------------------------------------------------------------
// WindowProperties on a live window.

TEST_F(WindowAttributesTest, LiveFlagsReadBackFromTheWindow) {
    // A popup with caption and system menu; the GetCaption check at the end expects the title the
    // window was created with.
    TestWindow window(WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 20, 40, 150, 120);
    ASSERT_NE(nullptr, window.Get());
    WindowProperties properties(window.Handle());
    ASSERT_TRUE(properties.IsWindowCreated());

    TaskbarDouble taskbar;  // the application-window flag reaches it
    // Registered means the double is now the object made for the task-bar list's class identifier
    // in this thread's apartment, so the application-window row reaches it.
    ASSERT_TRUE(taskbar.Registered());

    // Each row ties a setter and getter to the bit they must turn on and off, in the style word
    // or, when extended is true, in the extended word.
    const struct {
        const char* name;
        void (WindowProperties::*set)(BOOL);
        LONG (WindowProperties::*get)();
        bool extended;
        DWORD bit;
    } rows[] = {
        {"isMaximizedBox", &WindowProperties::SetIsMaximizedBox, &WindowProperties::GetIsMaximizedBox, false,
         WS_MAXIMIZEBOX},
        {"isMinimizedBox", &WindowProperties::SetIsMinimizedBox, &WindowProperties::GetIsMinimizedBox, false,
         WS_MINIMIZEBOX},
        {"hasCaption", &WindowProperties::SetHasCaption, &WindowProperties::GetHasCaption, false, WS_CAPTION},
        {"isApplicationWindow", &WindowProperties::SetIsApplicationWindow,
         &WindowProperties::GetIsApplicationWindow, true, WS_EX_APPWINDOW},
        {"isAlwaysOnTop", &WindowProperties::SetIsAlwaysOnTop, &WindowProperties::GetIsAlwaysOnTop, true,
         WS_EX_TOPMOST},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        // On, off and on again, so both directions are seen and a write over an earlier state is
        // tested.
        for (BOOL on : {TRUE, FALSE, TRUE}) {
            ASSERT_EQ(S_OK, Thrown([&] { (properties.*rows[row].set)(on); })) << "row " << row << " " << on;
            // The word is read straight from the window, so this check does not rest on the
            // properties' own getter.
            const DWORD word = rows[row].extended ? window.ExStyle() : window.Style();
            EXPECT_EQ(on ? rows[row].bit : 0u, word & rows[row].bit) << rows[row].name << " " << on;
            // -5 is a value no getter returns for these bits, so a result that was never assigned
            // shows.
            LONG got = -5;
            ASSERT_EQ(S_OK, Thrown([&] { got = (properties.*rows[row].get)(); })) << "row " << row;
            // The masked bit, not 1.
            EXPECT_EQ(on ? static_cast<LONG>(rows[row].bit) : 0, got) << rows[row].name << " " << on;
        }
    }
    // The record was never made or read.
    EXPECT_EQ(CString(L"test window"), properties.GetCaption());
    // On a live window the caption goes straight to the window text, which GetWindowTextW reads
    // back below.
    properties.SetCaption(L"Live caption");
    // Zeroed and ample for the short caption, so the string is terminated even if the read copies
    // nothing.
    wchar_t text[64] = {};
    ::GetWindowTextW(window.Get(), text, 64);
    EXPECT_STREQ(L"Live caption", text);
    EXPECT_EQ(CString(L"Live caption"), properties.GetCaption());
}

TEST_F(WindowAttributesTest, LiveMinimiseBoxReadsAsItsBit) {
    // Created with the bit already set and read without any setter call first: the getter reports
    // WS_MINIMIZEBOX's own value.
    TestWindow window(WS_POPUP | WS_CAPTION | WS_MINIMIZEBOX, 0, 10, 10, 100, 100);
    WindowProperties properties(window.Handle());
    EXPECT_EQ(static_cast<LONG>(WS_MINIMIZEBOX), properties.GetIsMinimizedBox()) << "the bit, not 1";
}

// A window that owns another top-level window (a dialog and its menu bar)
// goes into the top-most band and out of it again, its owned window with it,
// still owned; also when the window has an owner of its own (a dialog and
// the hidden owner window made before it).
TEST_F(WindowAttributesTest, AlwaysOnTopReachesAWindowThatOwnsAnother) {
    // Both cases in one test: the window standing alone, and the window itself owned by a hidden
    // popup made before it.
    for (bool ownedItself : {false, true}) {
        SCOPED_TRACE(ownedItself ? "with an owner of its own" : "without an owner");
        // A zero-sized STATIC popup; the owner needs only to exist.
        HWND owner = ownedItself ? ::CreateWindowExW(0, L"STATIC", L"owner", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                                     nullptr, nullptr)
                                 : nullptr;
        // Confirms the owner was made exactly when the case asks for one.
        ASSERT_EQ(ownedItself, owner != nullptr);
        HWND window = ::CreateWindowExW(0, L"STATIC", L"window", WS_POPUP, 10, 10, 100, 100, owner,
                                        nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, window);
        // The owned popup, placed below the window; its owner is fixed at creation and must never
        // change across the flips.
        HWND bar = ::CreateWindowExW(0, L"STATIC", L"bar", WS_POPUP, 0, 200, 100, 20, window, nullptr,
                                     nullptr, nullptr);
        ASSERT_NE(nullptr, bar);
        // Raw handles rather than TestWindow, since the owner links must be given at creation; the
        // fixture's window count checks the three DestroyWindow calls below.
        WindowProperties properties(window);
        // Four flips ending off, so each window leaves the top-most band before it is destroyed.
        for (BOOL on : {TRUE, FALSE, TRUE, FALSE}) {
            ASSERT_EQ(S_OK, Thrown([&] { properties.SetIsAlwaysOnTop(on); })) << on;
            EXPECT_EQ(on ? WS_EX_TOPMOST : 0u, ::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST)
                << "the window, " << on;
            // The owned window's top-most bit must follow its owner's every time.
            EXPECT_EQ(on ? WS_EX_TOPMOST : 0u, ::GetWindowLongW(bar, GWL_EXSTYLE) & WS_EX_TOPMOST) << "owned, " << on;
            // Moving between bands must keep both owner links unchanged.
            EXPECT_EQ(window, ::GetWindow(bar, GW_OWNER)) << on;
            EXPECT_EQ(owner, ::GetWindow(window, GW_OWNER)) << on;
        }
        ::DestroyWindow(bar);
        ::DestroyWindow(window);
        // The owner is null in the case without one, and DestroyWindow is then skipped.
        if (owner) ::DestroyWindow(owner);
    }
}

// The frame kinds on a real window: bits as the table says, and the client
// area keeps its size and place on the screen.
TEST_F(WindowAttributesTest, LiveFrameTypeKeepsTheClientArea) {
    // Each row gives a starting style, the kind to set, the style bits that must then be on and
    // those that must be off, and the extended bits that must be on.
    const struct {
        DWORD startStyle;
        WindowFrameType type;
        DWORD mustHave, mustLack;
        DWORD exMustHave;
    } rows[] = {
        {WS_POPUP | WS_CAPTION | WS_SYSMENU, framePopup, WS_POPUP, WS_CAPTION | WS_THICKFRAME | kStyleModalFrame, 0},
        {WS_POPUP | WS_SYSMENU, frameResizable, WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX, 0x80,
         WS_EX_WINDOWEDGE},
        {WS_POPUP | WS_SYSMENU, frameFixed, WS_POPUP | WS_CAPTION | 0x80, WS_THICKFRAME, 0},
        {WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX, frameCaptionOnly,
         WS_POPUP | WS_CAPTION | WS_MINIMIZEBOX, WS_THICKFRAME | 0x80, 0},
        {WS_POPUP | WS_CAPTION | WS_THICKFRAME, frameFixed, WS_CAPTION | 0x80, WS_THICKFRAME, 0},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        // A fresh window at the same place and size for every row, so one row's frame does not
        // carry into the next.
        TestWindow window(rows[row].startStyle, 0, 30, 60, 150, 150);
        ASSERT_NE(nullptr, window.Get()) << "row " << row;
        WindowProperties properties(window.Handle());
        // The client area in screen coordinates is what the frame change must keep; the outer
        // rectangle may grow or shrink around it.
        const RECT clientBefore = window.ClientOnScreen();
        ASSERT_EQ(S_OK, Thrown([&] { properties.SetFrameType(rows[row].type); })) << "row " << row;
        const DWORD style = window.Style();
        EXPECT_EQ(rows[row].mustHave, style & rows[row].mustHave) << "row " << row << std::hex << " 0x" << style;
        EXPECT_EQ(0u, style & rows[row].mustLack) << "row " << row << std::hex << " 0x" << style;
        EXPECT_EQ(rows[row].exMustHave, window.ExStyle() & rows[row].exMustHave) << "row " << row;
        EXPECT_EQ(rows[row].type, properties.GetFrameType()) << "row " << row;
        const RECT clientAfter = window.ClientOnScreen();
        // EqualRect compares all four edges, so the client area must keep both its size and its
        // place on the screen.
        EXPECT_TRUE(::EqualRect(&clientBefore, &clientAfter))
            << "row " << row << " before " << Describe(clientBefore) << " after " << Describe(clientAfter);
    }
}

// What a window of some tests below is asked to redo: style writes, frame
// computations, position changes, and those of them that move or resize it,
// counted by a procedure put in front of the window's own.
struct FrameWork {
    // WM_STYLECHANGING messages, one for each style word written.
    int styleWrites = 0;
    // WM_NCCALCSIZE with wParam set, which the system sends when it computes the window's frame
    // again.
    int frames = 0;
    // WM_WINDOWPOSCHANGING messages, for any change of position, size or z-order.
    int positionChanges = 0;
    // Those position changes that do not carry both SWP_NOMOVE and SWP_NOSIZE.
    int moves = 0;
};
// Shared by every test that subclasses a window; each resets it before the step it measures.
FrameWork g_frameWork;
// The window procedure CountFrameWork replaced, put back at the end of each such test; being a
// single global, it allows only one counted window at a time.
WNDPROC g_frameWorkNext = nullptr;

LRESULT CALLBACK CountFrameWork(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_STYLECHANGING) ++g_frameWork.styleWrites;
    if (message == WM_NCCALCSIZE && wParam) ++g_frameWork.frames;
    if (message == WM_WINDOWPOSCHANGING) {
        ++g_frameWork.positionChanges;
        const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        // A change counts as a move unless both flags are set; flags carrying only SWP_NOMOVE
        // still count, since that change resizes.
        if ((position->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) ++g_frameWork.moves;
    }
    // Every message is passed on unchanged, so counting never alters how the window behaves.
    return ::CallWindowProcW(g_frameWorkNext, window, message, wParam, lParam);
}

// Every page applies its frame type again: the same frame once more writes no
// style word and has no new frame computed (each is a round trip to the
// window system); another frame still does both.
TEST_F(WindowAttributesTest, SameFrameTypeAgainWritesNothing) {
    // Every kind, each also used as the next row's "other" kind by wrapping round.
    const WindowFrameType types[] = {framePopup, frameResizable, frameFixed, frameCaptionOnly};
    for (size_t row = 0; row < std::size(types); ++row) {
        TestWindow window(WS_POPUP | WS_SYSMENU, 0, 30, 60, 150, 150);
        ASSERT_NE(nullptr, window.Get()) << "row " << row;
        WindowProperties properties(window.Handle());
        // The first set brings the window to the kind; only the second, same-kind set is measured.
        ASSERT_EQ(S_OK, Thrown([&] { properties.SetFrameType(types[row]); })) << "row " << row;
        const DWORD style = window.Style(), exStyle = window.ExStyle();
        const RECT rect = window.WindowRect();
        // Subclassed only after the first set, so its style writes and frame work are not counted.
        g_frameWorkNext = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrW(window.Get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountFrameWork)));
        // Counters cleared just before the call under test.
        g_frameWork = FrameWork();
        ASSERT_EQ(S_OK, Thrown([&] { properties.SetFrameType(types[row]); })) << "row " << row;
        EXPECT_EQ(0, g_frameWork.styleWrites) << "row " << row;
        EXPECT_EQ(0, g_frameWork.frames) << "row " << row;
        EXPECT_EQ(style, window.Style()) << "row " << row;
        EXPECT_EQ(exStyle, window.ExStyle()) << "row " << row;
        const RECT after = window.WindowRect();
        EXPECT_TRUE(::EqualRect(&rect, &after)) << "row " << row;

        // The next kind in the list, wrapping round, always differs from this row's, so it must
        // write a style word and compute a frame.
        ASSERT_EQ(S_OK, Thrown([&] { properties.SetFrameType(types[(row + 1) % std::size(types)]); })) << "row " << row;
        EXPECT_GT(g_frameWork.styleWrites, 0) << "row " << row << ": another frame is written";
        EXPECT_GT(g_frameWork.frames, 0) << "row " << row << ": and its frame computed";
        ::SetWindowLongPtrW(window.Get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_frameWorkNext));
    }
}

// A popup set to the resizable kind keeps WS_POPUP and gains caption, sizing frame and minimise
// box; the mask includes kStyleModalFrame, so a leftover modal bit fails the comparison.
TEST_F(WindowAttributesTest, PopupStaysAPopupUnderTheResizableFrame) {
    TestWindow window(WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 30, 60, 150, 150);
    WindowProperties properties(window.Handle());
    properties.SetFrameType(framePopup);
    properties.SetFrameType(frameResizable);
    const DWORD kBits = WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX;
    EXPECT_EQ(kBits, window.Style() & (kBits | kStyleModalFrame));
    EXPECT_EQ(static_cast<DWORD>(WS_EX_WINDOWEDGE), window.ExStyle() & WS_EX_WINDOWEDGE);
}

// A window on the screen's top edge: keeping the client area in place would push the new frame's
// top above the screen, so the window's top stays at 0 and its height grows by the frame instead.
TEST_F(WindowAttributesTest, FrameThatWouldPushTheWindowAboveTheScreenKeepsItsHeight) {
    TestWindow window(WS_POPUP, 0, 40, 0, 120, 100);
    WindowProperties properties(window.Handle());
    ASSERT_EQ(S_OK, Thrown([&] { properties.SetFrameType(frameFixed); }));
    // AdjustWindowRectEx on an empty rectangle yields the frame's margins: left and top negative,
    // right and bottom positive.
    RECT frame = {0, 0, 0, 0};
    ::AdjustWindowRectEx(&frame, window.Style(), FALSE, window.ExStyle());
    const RECT r = window.WindowRect();
    EXPECT_EQ(0, r.top) << Describe(r);
    // Worked example: if the frame adds 30 pixels of height in all, the outer height must be 130,
    // since the client area keeps its 100.
    EXPECT_EQ(100 + (frame.bottom - frame.top), r.bottom - r.top) << Describe(r);
    // Sideways the client area still stays in place: frame.left is negative, so the window's left
    // edge moves out from 40 by the frame's width.
    EXPECT_EQ(40 + frame.left, r.left) << Describe(r);
    RECT client;
    ::GetClientRect(window.Get(), &client);
    EXPECT_EQ(100, client.bottom) << "the client area keeps its size";
    EXPECT_EQ(120, client.right);
}

// A window that covers the screen exactly stays on the screen's rectangle after a frame change
// instead of growing the frame around its client area, and it still counts as full screen.
TEST_F(WindowAttributesTest, WindowCoveringTheScreenIsNotMovedByAFrameChange) {
    const int cx = ::GetSystemMetrics(SM_CXSCREEN), cy = ::GetSystemMetrics(SM_CYSCREEN);
    TestWindow window(WS_POPUP, 0, 0, 0, cx, cy);
    WindowProperties properties(window.Handle());
    ASSERT_EQ(S_OK, Thrown([&] { properties.SetFrameType(frameFixed); }));
    const RECT r = window.WindowRect();
    const RECT screen = {0, 0, cx, cy};
    EXPECT_TRUE(::EqualRect(&r, &screen)) << Describe(r);
    EXPECT_TRUE(IsFullScreen(window.Get()));
}

TEST_F(WindowAttributesTest, ClientSizeAndPosition) {
    TestWindow window(WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, 10, 20, 150, 150);
    WindowProperties properties(window.Handle());
    // Above the smallest size a sizing frame allows.
    ASSERT_EQ(S_OK, Thrown([&] { properties.SetClientSize(SIZE{181, 97}); }));
    RECT client;
    ::GetClientRect(window.Get(), &client);
    EXPECT_EQ(181, client.right);
    EXPECT_EQ(97, client.bottom);
    // Resizing the client area keeps the window's top-left corner where it was.
    EXPECT_EQ(10, window.WindowRect().left);
    EXPECT_EQ(20, window.WindowRect().top);

    const RECT before = window.WindowRect();
    // MoveWindowTo places the outer top-left corner and leaves the outer size unchanged.
    ASSERT_EQ(S_OK, Thrown([&] { MoveWindowTo(window.Get(), POINT{3, 5}); }));
    const RECT after = window.WindowRect();
    EXPECT_EQ(3, after.left);
    EXPECT_EQ(5, after.top);
    EXPECT_EQ(before.right - before.left, after.right - after.left);
    EXPECT_EQ(before.bottom - before.top, after.bottom - after.top);
}

// IsFullScreenRect holds only for the screen's own rectangle; shifted, narrower, taller or larger
// rectangles all fail.
TEST(FullScreenRect, CoversTheScreenExactly) {
    const int cx = ::GetSystemMetrics(SM_CXSCREEN), cy = ::GetSystemMetrics(SM_CYSCREEN);
    const struct {
        RECT rect;
        bool expected;
    } rows[] = {
        {{0, 0, cx, cy}, true},
        {{1, 0, cx + 1, cy}, false},
        {{0, 1, cx, cy + 1}, false},
        {{0, 0, cx - 1, cy}, false},
        {{0, 0, cx, cy + 1}, false},
        {{-1, -1, cx, cy}, false},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        EXPECT_EQ(rows[row].expected, IsFullScreenRect(rows[row].rect)) << "row " << row;
    }
}

// ---------------------------------------------------------------------------
// The task-bar button.

TEST_F(WindowAttributesTest, ApplicationWindowBitAddsAndDeletesTheTaskbarButton) {
    // Each row gives the window's starting extended word, the bits added and removed, the task-bar
    // call expected and whether WS_EX_APPWINDOW is on afterwards. A bit both added and removed
    // ends up added, and a task-bar call is expected only when the bit's state really changes.
    const struct {
        DWORD startEx;
        DWORD addEx, removeEx;
        const char* expected;  // the tab call, or null for none
        bool exAfter;
    } rows[] = {
        {0, WS_EX_APPWINDOW, 0, "AddTab", true},
        {WS_EX_APPWINDOW, 0, WS_EX_APPWINDOW, "DeleteTab", false},
        {0, WS_EX_APPWINDOW, WS_EX_APPWINDOW, "AddTab", true},     // both: added
        {WS_EX_APPWINDOW, WS_EX_APPWINDOW, 0, nullptr, true},       // nothing changes: no call
        {WS_EX_APPWINDOW, WS_EX_APPWINDOW, WS_EX_APPWINDOW, nullptr, true},
        {0, 0, WS_EX_APPWINDOW, nullptr, false},
    };
    // On builds where the button does not follow the bit, no row expects any task-bar call.
    const bool follows = TargetPlatform::kTaskbarButtonFollowsAppWindow;
    for (size_t row = 0; row < std::size(rows); ++row) {
        TestWindow window(WS_POPUP | WS_CAPTION, rows[row].startEx, 20, 20, 100, 100);
        // A fresh double for every row, so the call log and the counters start empty.
        TaskbarDouble taskbar;
        ASSERT_TRUE(taskbar.Registered()) << "row " << row;
        ASSERT_EQ(S_OK, Thrown([&] {
                      ModifyWindowStyles(window.Get(), 0, 0, rows[row].addEx, rows[row].removeEx);
                  })) << "row " << row;
        EXPECT_EQ(rows[row].exAfter, (window.ExStyle() & WS_EX_APPWINDOW) != 0) << "row " << row;
        if (rows[row].expected && follows) {
            // HrInit first, then exactly one tab call for this window, both on the one object
            // created for the change.
            ASSERT_EQ(2u, taskbar.calls.size()) << "row " << row;
            EXPECT_EQ("HrInit", taskbar.calls[0].name) << "row " << row;
            EXPECT_EQ(rows[row].expected, taskbar.calls[1].name) << "row " << row;
            EXPECT_EQ(window.Get(), taskbar.calls[1].window) << "row " << row;
            EXPECT_EQ(1, taskbar.created) << "row " << row;
        } else {
            EXPECT_EQ(0u, taskbar.calls.size()) << "row " << row;
            EXPECT_EQ(0, taskbar.created) << "row " << row;
        }
        // liveReferences counts the references the double's objects still hold; 0 means every
        // reference taken by the code under test was released.
        EXPECT_EQ(0, taskbar.liveReferences) << "row " << row << ": the task-bar object was not released";
    }
}

// The platform's own task-bar list object takes the button changes.
TEST_F(WindowAttributesTest, PlatformTaskbarObjectTakesTheButton) {
    // No double here: the changes go to the platform's own registered object, and the test only
    // checks that both directions succeed and the flag reads back.
    TestWindow window(WS_POPUP | WS_CAPTION, 0, 20, 20, 100, 100);
    WindowProperties properties(window.Handle());
    EXPECT_EQ(S_OK, Thrown([&] { properties.SetIsApplicationWindow(TRUE); }));
    EXPECT_NE(0, properties.GetIsApplicationWindow());
    EXPECT_EQ(S_OK, Thrown([&] { properties.SetIsApplicationWindow(FALSE); }));
    EXPECT_EQ(0, properties.GetIsApplicationWindow());
}

// A failing HrInit stops before any tab call, giving one log entry; a failing tab call comes after
// HrInit, giving two. Either way the failure code is thrown after WS_EX_APPWINDOW is already set,
// and the object is still released.
TEST_F(WindowAttributesTest, TaskbarFailureIsThrownAfterTheStylesChanged) {
    if (!TargetPlatform::kTaskbarButtonFollowsAppWindow) GTEST_SKIP() << "no task-bar button on this build";
    const struct {
        HRESULT hrInit, tab;
        size_t calls;
        HRESULT expected;
    } rows[] = {
        {E_ACCESSDENIED, S_OK, 1, E_ACCESSDENIED},
        {S_OK, static_cast<HRESULT>(0x80040111), 2, static_cast<HRESULT>(0x80040111)},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        TestWindow window(WS_POPUP | WS_CAPTION, 0, 20, 20, 100, 100);
        TaskbarDouble taskbar;
        // The answers are set before the call, and the double returns them from HrInit and from
        // the tab call.
        taskbar.hrInitAnswer = rows[row].hrInit;
        taskbar.tabAnswer = rows[row].tab;
        EXPECT_EQ(rows[row].expected,
                  Thrown([&] { ModifyWindowStyles(window.Get(), 0, 0, WS_EX_APPWINDOW, 0); }))
            << "row " << row;
        EXPECT_EQ(static_cast<DWORD>(WS_EX_APPWINDOW), window.ExStyle() & WS_EX_APPWINDOW) << "row " << row;
        EXPECT_EQ(rows[row].calls, taskbar.calls.size()) << "row " << row;
        EXPECT_EQ(0, taskbar.liveReferences) << "row " << row;
    }
}

// CoCreateInstance is replaced in the import table by one that reports the class as not
// registered; that code is thrown, and the extended style stays changed.
TEST_F(WindowAttributesTest, MissingTaskbarObjectIsThrown) {
    if (!TargetPlatform::kTaskbarButtonFollowsAppWindow) GTEST_SKIP() << "no task-bar button on this build";
    TestWindow window(WS_POPUP | WS_CAPTION, 0, 20, 20, 100, 100);
    // A lambda without captures converts to the plain function pointer the hook needs.
    HRESULT(WINAPI * fail)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*) =
        [](REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID* out) -> HRESULT {
        *out = nullptr;
        return REGDB_E_CLASSNOTREG;
    };
    ScopedImportHook hook("ole32.dll", "CoCreateInstance", reinterpret_cast<void*>(fail));
    ASSERT_TRUE(hook.Installed());
    EXPECT_EQ(REGDB_E_CLASSNOTREG, Thrown([&] { ModifyWindowStyles(window.Get(), 0, 0, WS_EX_APPWINDOW, 0); }));
    EXPECT_NE(0u, window.ExStyle() & WS_EX_APPWINDOW);
}

// COM for the task-bar work is initialised once per thread, however many
// buttons change, and uninitialised when the thread ends.
DWORD g_comThread = 0;
// Calls counted on the worker thread only, read after it has been joined.
int g_initCalls = 0, g_uninitCalls = 0;
// The real functions, taken from the hooks' Original, so the counting wrappers still do the real
// work.
HRESULT(WINAPI* g_realCoInitializeEx)(LPVOID, DWORD) = nullptr;
void(WINAPI* g_realCoUninitialize)() = nullptr;
HRESULT WINAPI CountingCoInitializeEx(LPVOID reserved, DWORD flags) {
    // Counting only on the worker, so COM calls from other threads during the test do not skew the
    // numbers.
    if (::GetCurrentThreadId() == g_comThread) ++g_initCalls;
    return g_realCoInitializeEx(reserved, flags);
}
void WINAPI CountingCoUninitialize() {
    if (::GetCurrentThreadId() == g_comThread) ++g_uninitCalls;
    g_realCoUninitialize();
}

TEST(TaskbarCom, InitialisedOncePerThreadAndBalanced) {
    if (!TargetPlatform::kTaskbarButtonFollowsAppWindow) GTEST_SKIP() << "no task-bar button on this build";
    // Hooks go in before the worker starts, so every one of its COM calls passes through them.
    ScopedImportHook init("ole32.dll", "CoInitializeEx", reinterpret_cast<void*>(CountingCoInitializeEx));
    ScopedImportHook uninit("ole32.dll", "CoUninitialize", reinterpret_cast<void*>(CountingCoUninitialize));
    ASSERT_TRUE(init.Installed() && uninit.Installed());
    g_realCoInitializeEx = reinterpret_cast<decltype(g_realCoInitializeEx)>(init.Original());
    g_realCoUninitialize = reinterpret_cast<decltype(g_realCoUninitialize)>(uninit.Original());
    g_initCalls = g_uninitCalls = 0;

    // Written by the worker and read only after join, which orders the two threads' accesses.
    int changes = 0, buttonCalls = 0;
    HRESULT failure = S_OK;
    APTTYPE apartmentAfterOwnRelease = APTTYPE_CURRENT;
    HRESULT apartmentQuery = S_OK;
    std::thread worker([&] {
        g_comThread = ::GetCurrentThreadId();
        // The thread's own apartment, so that the double can be registered
        // in it; the task-bar work then finds COM already there (S_FALSE),
        // which it must still balance.
        if (FAILED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) return;
        {
            // This scope closes before the test's own CoUninitialize, so the double is
            // unregistered while its apartment still exists.
            TaskbarDouble taskbar;
            TestWindow window(WS_POPUP | WS_CAPTION, 0, 20, 20, 100, 100);
            // Three rounds of add and remove, stopping after the first round that fails.
            for (int i = 0; i < 3 && SUCCEEDED(failure); ++i) {
                failure = Thrown([&] { ModifyWindowStyles(window.Get(), 0, 0, WS_EX_APPWINDOW, 0); });
                if (SUCCEEDED(failure))
                    failure = Thrown([&] { ModifyWindowStyles(window.Get(), 0, 0, 0, WS_EX_APPWINDOW); });
                // Each round counts two changes, so three successful rounds give 6.
                changes += 2;
            }
            // Each change is HrInit plus one tab call, so six changes leave 12 entries.
            buttonCalls = static_cast<int>(taskbar.calls.size());
        }
        ::CoUninitialize();
        APTTYPEQUALIFIER qualifier;
        // Queried after the test's own CoUninitialize: the apartment must still be multithreaded,
        // which holds only while the task-bar work's own initialisation is still in force.
        apartmentQuery = ::CoGetApartmentType(&apartmentAfterOwnRelease, &qualifier);
    });
    // After join the task-bar work's CoUninitialize, made at thread exit, has been counted, since
    // g_comThread still named the worker then.
    worker.join();
    // Cleared so that later COM calls on any thread are no longer counted.
    g_comThread = 0;

    EXPECT_EQ(S_OK, failure);
    EXPECT_EQ(6, changes);
    EXPECT_EQ(12, buttonCalls);
    // The test's own call and one for the task-bar work.
    EXPECT_EQ(2, g_initCalls);
    EXPECT_EQ(S_OK, apartmentQuery) << "the task-bar work's COM was released with the test's own";
    EXPECT_EQ(APTTYPE_MTA, apartmentAfterOwnRelease);
    // The second CoUninitialize comes from the task-bar work when the thread ends, pairing its one
    // CoInitializeEx.
    EXPECT_EQ(2, g_uninitCalls) << "not balanced at the thread's end";
}

// ---------------------------------------------------------------------------
// Style writers.

struct WriteRecord {
    // "long" for a SetWindowLongW call, "pos" for a SetWindowPos call.
    std::string call;
    int index;
    // The word written, or for a "pos" entry the SetWindowPos flags.
    DWORD value;
};
// The writes in the order they were made; cleared by each StyleWriteJournal.
std::vector<WriteRecord> g_writes;
LONG(WINAPI* g_realSetWindowLong)(HWND, int, LONG) = nullptr;
BOOL(WINAPI* g_realSetWindowPos)(HWND, HWND, int, int, int, int, UINT) = nullptr;
int g_failWriteIndex = 0;  // GWL_STYLE or GWL_EXSTYLE to fail; 0 none
// Last error set by a failing write; 0 leaves whatever last error there was, to test failures that
// report none.
DWORD g_failWriteError = 0;

// Every write is logged, even one made to fail, so a test sees each attempt in order.
LONG WINAPI JournalSetWindowLong(HWND window, int index, LONG value) {
    g_writes.push_back({"long", index, static_cast<DWORD>(value)});
    if (g_failWriteIndex && index == g_failWriteIndex) {
        if (g_failWriteError) ::SetLastError(g_failWriteError);
        // Returning 0 is how SetWindowLongW reports failure; the caller must then judge by the
        // last error.
        return 0;
    }
    return g_realSetWindowLong(window, index, value);
}
BOOL WINAPI JournalSetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags) {
    // Index 0, since a "pos" entry keeps its flags in value.
    g_writes.push_back({"pos", 0, flags});
    return g_realSetWindowPos(window, after, x, y, cx, cy, flags);
}

// Installs both hooks for its lifetime and resets the shared log and the failure settings, so each
// test starts with an empty log and no failure armed.
class StyleWriteJournal {
public:
    StyleWriteJournal()
        : m_long("user32.dll", "SetWindowLongW", reinterpret_cast<void*>(JournalSetWindowLong)),
          m_pos("user32.dll", "SetWindowPos", reinterpret_cast<void*>(JournalSetWindowPos)) {
        g_realSetWindowLong = reinterpret_cast<decltype(g_realSetWindowLong)>(m_long.Original());
        g_realSetWindowPos = reinterpret_cast<decltype(g_realSetWindowPos)>(m_pos.Original());
        g_writes.clear();
        g_failWriteIndex = 0;
        g_failWriteError = 0;
    }
    // Disarms the failure so no later write is refused.
    ~StyleWriteJournal() { g_failWriteIndex = 0; }
    bool Installed() const { return m_long.Installed() && m_pos.Installed(); }
private:
    ScopedImportHook m_long, m_pos;
};

// SetWindowStyles writes the style without WS_MAXIMIZEBOX, then the extended word, then refreshes
// the frame with SetWindowPos, and only then writes the full style with the maximise box: four
// writes in that order.
TEST_F(WindowAttributesTest, MaximiseBoxIsWrittenAfterTheFrameRefresh) {
    TestWindow window(WS_POPUP | WS_CAPTION, 0, 20, 20, 100, 100);
    StyleWriteJournal journal;
    ASSERT_TRUE(journal.Installed());
    const DWORD style = WS_POPUP | WS_CAPTION | WS_MAXIMIZEBOX | WS_MINIMIZEBOX;
    ASSERT_EQ(S_OK, Thrown([&] { SetWindowStyles(window.Get(), style, WS_EX_TOOLWINDOW, false); }));
    ASSERT_EQ(4u, g_writes.size());
    EXPECT_EQ("long", g_writes[0].call);
    EXPECT_EQ(GWL_STYLE, g_writes[0].index);
    EXPECT_EQ(style & ~WS_MAXIMIZEBOX, g_writes[0].value);
    EXPECT_EQ("long", g_writes[1].call);
    EXPECT_EQ(GWL_EXSTYLE, g_writes[1].index);
    EXPECT_EQ(static_cast<DWORD>(WS_EX_TOOLWINDOW), g_writes[1].value);
    EXPECT_EQ("pos", g_writes[2].call);
    // The refresh's SetWindowPos flags, compared as the number the test expects.
    EXPECT_EQ(0x227u, g_writes[2].value);
    EXPECT_EQ(GWL_STYLE, g_writes[3].index);
    EXPECT_EQ(style, g_writes[3].value);
    // System-set bits are masked off before both words are compared with what was written.
    EXPECT_EQ(style, window.Style() & ~kSystemStyleBits);
    EXPECT_EQ(static_cast<DWORD>(WS_EX_TOOLWINDOW), window.ExStyle() & ~kSystemExBits);
}

TEST_F(WindowAttributesTest, SetWindowStylesWithBothWordsZeroDoesNothing) {
    TestWindow window(WS_POPUP | WS_CAPTION, 0, 20, 20, 100, 100);
    StyleWriteJournal journal;
    // Both words zero: nothing is written, not even a frame refresh.
    ASSERT_EQ(S_OK, Thrown([&] { SetWindowStyles(window.Get(), 0, 0, true); }));
    EXPECT_EQ(0u, g_writes.size());
}

// Adding bits already set and removing none leaves both words unchanged, so nothing is written and
// the task-bar double is never called.
TEST_F(WindowAttributesTest, ModifyThatChangesNothingWritesNothing) {
    TestWindow window(WS_POPUP | WS_CAPTION, WS_EX_APPWINDOW, 20, 20, 100, 100);
    TaskbarDouble taskbar;
    StyleWriteJournal journal;
    ASSERT_EQ(S_OK, Thrown([&] { ModifyWindowStyles(window.Get(), WS_POPUP, 0, WS_EX_APPWINDOW, 0); }));
    EXPECT_EQ(0u, g_writes.size());
    EXPECT_EQ(0u, taskbar.calls.size());
}

// A failed extended-style write puts back the style written before it and
// is thrown; a write that fails without a last error is still a failure.
TEST_F(WindowAttributesTest, FailedWritesAreThrownNeverSuccess) {
    const struct {
        int failIndex;
        DWORD error;
        HRESULT expected;
    } rows[] = {
        {GWL_EXSTYLE, ERROR_ACCESS_DENIED, HResultFromWin32(ERROR_ACCESS_DENIED)},
        {GWL_EXSTYLE, 0, E_FAIL},
        {GWL_STYLE, ERROR_ACCESS_DENIED, HResultFromWin32(ERROR_ACCESS_DENIED)},
        {GWL_STYLE, 0, E_FAIL},
    };
    // A fresh window and journal per row; the failure is armed after the journal's constructor has
    // cleared it.
    for (size_t row = 0; row < std::size(rows); ++row) {
        TestWindow window(WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, 20, 20, 100, 100);
        const DWORD styleBefore = window.Style();
        StyleWriteJournal journal;
        g_failWriteIndex = rows[row].failIndex;
        g_failWriteError = rows[row].error;
        ::SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(rows[row].expected, Thrown([&] {
                      // Both words differ from the window's, so both writes are attempted.
                      SetWindowStyles(window.Get(), WS_POPUP | WS_SYSMENU, WS_EX_TOPMOST | WS_EX_TOOLWINDOW, false);
                  })) << "row " << row;
        g_failWriteIndex = 0;
        // For a failed extended write the style written before it must have been put back; for a
        // failed style write the style was never changed.
        EXPECT_EQ(styleBefore, window.Style()) << "row " << row << ": the style write was not put back";
    }
}

TEST_F(WindowAttributesTest, ModifyWritesAWordThatBecomesZero) {
    TestWindow window(WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, 20, 20, 100, 100);
    // A removal that turns off the tool-window bit is still written although that part of the word
    // becomes 0.
    ASSERT_EQ(S_OK, Thrown([&] { ModifyWindowStyles(window.Get(), 0, 0, 0, WS_EX_TOOLWINDOW); }));
    EXPECT_EQ(0u, window.ExStyle() & WS_EX_TOOLWINDOW);

    TestWindow popup(WS_POPUP, WS_EX_TOOLWINDOW, 20, 20, 100, 100);
    // Removing every style bit: the word becomes 0 apart from the bits the system keeps on its
    // own.
    ASSERT_EQ(S_OK, Thrown([&] { ModifyWindowStyles(popup.Get(), 0, 0xFFFFFFFF, 0, 0); }));
    EXPECT_EQ(0u, popup.Style() & ~kSystemStyleBits);
}

// The reads are judged by their own last error: a stale error left by earlier
// work does not fail a window whose extended style word is 0 (a read of 0 is
// where the last error decides). A plain popup: a caption would bring an
// extended bit of the system's own.
TEST_F(WindowAttributesTest, ModifyIgnoresAStaleLastErrorBeforeItsRead) {
    TestWindow window(WS_POPUP, 0, 20, 20, 100, 100);
    ASSERT_EQ(0u, window.ExStyle()) << "the extended style word itself is 0";
    ::SetLastError(ERROR_ACCESS_DENIED);
    // The call reads the extended word, gets 0, and must judge that read by its own last error
    // rather than the stale one set just before.
    EXPECT_EQ(S_OK, Thrown([&] { ModifyWindowStyles(window.Get(), WS_MINIMIZEBOX, 0, 0, 0); }));
    EXPECT_NE(0u, window.Style() & WS_MINIMIZEBOX);
}

// Every call on a destroyed handle throws the invalid-window-handle code, and GetWindowStyles sets
// its style out to -1 when it fails.
TEST_F(WindowAttributesTest, ReadsOfAGoneWindowAreThrown) {
    TestWindow window(WS_POPUP, 0, 0, 0, 10, 10);
    const HWND gone = window.Get();
    // Destroyed but the handle kept; TestWindow now holds null, so its destructor does nothing
    // further.
    window.Destroy();
    const HRESULT invalidHandle = HResultFromWin32(ERROR_INVALID_WINDOW_HANDLE);
    DWORD style = 7, exStyle = 7;
    EXPECT_EQ(invalidHandle, Thrown([&] { GetWindowStyles(gone, style, exStyle); }));
    EXPECT_EQ(static_cast<DWORD>(-1), style);
    EXPECT_EQ(invalidHandle, Thrown([&] { ModifyWindowStyles(gone, WS_CAPTION, 0, 0, 0); }));
    EXPECT_EQ(invalidHandle, Thrown([&] { SetWindowFrameType(gone, frameFixed); }));
    EXPECT_EQ(invalidHandle, Thrown([&] { GetWindowFrameType(gone); }));
    EXPECT_EQ(invalidHandle, Thrown([&] { IsFullScreen(gone); }));
    EXPECT_EQ(invalidHandle, Thrown([&] { ResizeClientArea(gone, SIZE{1, 1}); }));
    // Properties over the stale handle: both a getter and a setter must throw the same code.
    WindowProperties properties(gone);
    EXPECT_EQ(invalidHandle, Thrown([&] { properties.GetIsMinimizedBox(); }));
    EXPECT_EQ(invalidHandle, Thrown([&] { properties.SetIsAlwaysOnTop(TRUE); }));
}

// A call that fails and leaves no last error is E_FAIL, never success; a
// style read of 0 with no last error is a style word of 0.
TEST_F(WindowAttributesTest, CallsThatFailWithoutALastErrorAreFailures) {
    TestWindow window(WS_POPUP | WS_CAPTION, 0, 20, 20, 100, 100);
    // Returns 0 with no last error, which is also what a style word of 0 gives.
    LONG(WINAPI * failing)(HWND, int) = [](HWND, int) -> LONG {
        ::SetLastError(ERROR_SUCCESS);
        return 0;
    };
    // Fails and leaves no last error.
    BOOL(WINAPI * noRect)(HWND, LPRECT) = [](HWND, LPRECT) -> BOOL {
        ::SetLastError(ERROR_SUCCESS);
        return FALSE;
    };
    {
        // The hook lasts only for this block, so the GetWindowLongW hook below runs with the real
        // GetWindowRect.
        ScopedImportHook hook("user32.dll", "GetWindowRect", reinterpret_cast<void*>(noRect));
        ASSERT_TRUE(hook.Installed());
        EXPECT_EQ(E_FAIL, Thrown([&] { IsFullScreen(window.Get()); }));
        // KeepClientArea needs the window's rectangle, so the failed read makes it throw E_FAIL as
        // well.
        EXPECT_EQ(E_FAIL, Thrown([&] { KeepClientArea(window.Get(), WS_POPUP, WS_POPUP | WS_CAPTION, 0, 0); }));
    }
    {
        ScopedImportHook hook("user32.dll", "GetWindowLongW", reinterpret_cast<void*>(failing));
        ASSERT_TRUE(hook.Installed());
        DWORD style = 7, exStyle = 7;
        // A read of 0 with no last error is a valid word of 0, so this succeeds and writes 0 to
        // the style out.
        EXPECT_EQ(S_OK, Thrown([&] { GetWindowStyles(window.Get(), style, exStyle); }));
        EXPECT_EQ(0u, style);
    }
}

// ---------------------------------------------------------------------------
// Full screen and the input panel's work area, read back through the shell
// library's journal.

class ShellJournal {
public:
    // Looks up the shell library's test exports by name; a missing one leaves its pointer null and
    // Ready false, and the journal is reset only when the reset export was found.
    ShellJournal() {
        HMODULE shell = AygshellModule();
        m_count = reinterpret_cast<PFN_AygTestJournalCount>(
            reinterpret_cast<void*>(::GetProcAddress(shell, "AygTestJournalCount")));
        m_entry = reinterpret_cast<PFN_AygTestJournalEntry>(
            reinterpret_cast<void*>(::GetProcAddress(shell, "AygTestJournalEntry")));
        m_reset = reinterpret_cast<PFN_AygTestReset>(reinterpret_cast<void*>(::GetProcAddress(shell, "AygTestReset")));
        m_fail = reinterpret_cast<PFN_AygTestFailNextCall>(
            reinterpret_cast<void*>(::GetProcAddress(shell, "AygTestFailNextCall")));
        if (m_reset) m_reset();
    }
    // Reset again, so later tests do not see this test's entries.
    ~ShellJournal() {
        if (m_reset) m_reset();
    }
    bool Ready() const { return m_count && m_entry && m_reset && m_fail; }
    // Scans the whole journal on each call and keeps only the entries for the named function; an
    // entry that fails to read is skipped.
    std::vector<AYG_JOURNAL_ENTRY> Entries(const wchar_t* function) const {
        std::vector<AYG_JOURNAL_ENTRY> found;
        for (UINT i = 0; i < m_count(); ++i) {
            AYG_JOURNAL_ENTRY entry = {};
            if (m_entry(i, &entry) && wcscmp(entry.function, function) == 0) found.push_back(entry);
        }
        return found;
    }
    // Arms the shell library to fail its next call of the named function with the given error.
    void FailNext(const wchar_t* function, DWORD error) { m_fail(function, error); }
private:
    PFN_AygTestJournalCount m_count = nullptr;
    PFN_AygTestJournalEntry m_entry = nullptr;
    PFN_AygTestReset m_reset = nullptr;
    PFN_AygTestFailNextCall m_fail = nullptr;
};

RECT ScreenRect() { return {0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)}; }

// The work area with its bottom at the input panel's, as the shell reports it.
RECT ExpectedSipWorkArea() {
    // The system work area with its bottom replaced by the panel's when the shell query succeeds;
    // if the query fails the system's area stands.
    RECT area = {};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    SIPINFO panel = {};
    // cbSize is filled before the query, which checks the record's size.
    panel.cbSize = sizeof(panel);
    if (::SHSipInfo(SPI_GETSIPINFO, 0, &panel, 0)) area.bottom = panel.rcSipRect.bottom;
    return area;
}

TEST_F(WindowAttributesTest, FullScreenOnAndOffMovesTheWindowAndTellsTheShell) {
    ShellJournal shell;
    ASSERT_TRUE(shell.Ready());
    const RECT workArea = ExpectedSipWorkArea();
    // The two targets must differ, or the rows could not tell full screen from the work area.
    ASSERT_LT(workArea.bottom, ScreenRect().bottom) << "the panel leaves no room to tell the two apart";
    TestWindow window(WS_POPUP | WS_CAPTION, 0, 20, 40, 100, 100);
    WindowProperties properties(window.Handle());
    // On, off, on; each row gives the rectangle the window must fill and the flags SHFullScreen
    // must receive.
    const struct {
        BOOL on;
        RECT target;
        DWORD flags;
    } rows[] = {
        {TRUE, ScreenRect(), SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON},
        {FALSE, workArea, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON},
        {TRUE, ScreenRect(), 0x2A},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        // Counted before each call, so exactly one new SHFullScreen entry, for this window and
        // with the row's flags, must follow it.
        const size_t before = shell.Entries(L"SHFullScreen").size();
        ASSERT_EQ(S_OK, Thrown([&] { properties.SetIsFullScreen(rows[row].on); })) << "row " << row;
        const RECT r = window.WindowRect();
        EXPECT_TRUE(::EqualRect(&r, &rows[row].target)) << "row " << row << " " << Describe(r);
        const auto calls = shell.Entries(L"SHFullScreen");
        ASSERT_EQ(before + 1, calls.size()) << "row " << row;
        EXPECT_EQ(window.Get(), calls.back().hwnd) << "row " << row;
        EXPECT_EQ(rows[row].flags, calls.back().flags) << "row " << row;
        EXPECT_EQ(rows[row].on ? 1 : 0, properties.GetIsFullScreen()) << "row " << row;
    }
}

// A window already covering the screen: no SetWindowLongW or SetWindowPos is made, yet
// SHFullScreen is still called once and SetFullScreen returns TRUE.
TEST_F(WindowAttributesTest, FullScreenAtItsTargetIsNotMovedButTheShellIsStillTold) {
    ShellJournal shell;
    ASSERT_TRUE(shell.Ready());
    const RECT screen = ScreenRect();
    TestWindow window(WS_POPUP, 0, 0, 0, screen.right, screen.bottom);
    StyleWriteJournal journal;
    ASSERT_TRUE(journal.Installed());
    BOOL answer = FALSE;
    ASSERT_EQ(S_OK, Thrown([&] { answer = SetFullScreen(window.Get(), true); }));
    EXPECT_TRUE(answer);
    EXPECT_EQ(0u, g_writes.size()) << "moved although already in place";
    ASSERT_EQ(1u, shell.Entries(L"SHFullScreen").size());
    EXPECT_EQ(0x2Au, shell.Entries(L"SHFullScreen")[0].flags);
}

// Out of full screen with the client size that follows: the window goes to
// the work area's corner at its final size in one move, and a window already
// there is not moved again (the shell is told each time); a client size it
// already has moves nothing either.
TEST_F(WindowAttributesTest, FullScreenOffWithAClientSizePlacesTheWindowOnce) {
    ShellJournal shell;
    ASSERT_TRUE(shell.Ready());
    const RECT workArea = ExpectedSipWorkArea();
    TestWindow window(WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, 20, 40, 100, 100);
    ASSERT_NE(nullptr, window.Get());
    WindowProperties properties(window.Handle());
    // Counts the frame work of the window for the whole test; the procedure is put back at its
    // end.
    g_frameWorkNext = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window.Get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountFrameWork)));
    // The second row repeats the first, so the window is already in place and must not move; the
    // third asks for another size.
    const struct {
        SIZE client;
        int placements;
    } rows[] = {
        {{130, 90}, 1},  // from elsewhere: one move
        {{130, 90}, 0},  // already there
        {{160, 70}, 1},  // another size
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        g_frameWork = FrameWork();
        const size_t told = shell.Entries(L"SHFullScreen").size();
        // Leaving full screen with a client size: the window goes once to the work area's top-left
        // at its final size.
        ASSERT_EQ(S_OK, Thrown([&] { properties.SetIsFullScreen(FALSE, &rows[row].client); })) << "row " << row;
        EXPECT_EQ(rows[row].placements, g_frameWork.moves) << "row " << row;
        const RECT r = window.WindowRect();
        EXPECT_EQ(workArea.left, r.left) << "row " << row;
        EXPECT_EQ(workArea.top, r.top) << "row " << row;
        RECT client = {};
        ::GetClientRect(window.Get(), &client);
        EXPECT_EQ(rows[row].client.cx, client.right) << "row " << row;
        EXPECT_EQ(rows[row].client.cy, client.bottom) << "row " << row;
        ASSERT_EQ(told + 1, shell.Entries(L"SHFullScreen").size()) << "row " << row;
        EXPECT_EQ(static_cast<DWORD>(SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON),
                  shell.Entries(L"SHFullScreen").back().flags) << "row " << row;

        g_frameWork = FrameWork();
        // Then the same client size on its own must not move or resize the window.
        ASSERT_EQ(S_OK, Thrown([&] { properties.SetClientSize(rows[row].client); })) << "row " << row;
        EXPECT_EQ(0, g_frameWork.moves) << "row " << row << ": the client area already has that size";
    }
    // Without a client size the window still covers the work area.
    ASSERT_EQ(S_OK, Thrown([&] { properties.SetIsFullScreen(FALSE); }));
    const RECT r = window.WindowRect();
    EXPECT_TRUE(::EqualRect(&r, &workArea)) << Describe(r);
    ::SetWindowLongPtrW(window.Get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_frameWorkNext));
}

// Leaving the top-most band is nothing for a window outside it; entering it
// and leaving it again still place the window.
TEST_F(WindowAttributesTest, NotTopMostAgainPlacesNothing) {
    TestWindow window(WS_POPUP | WS_CAPTION, 0, 20, 40, 100, 100);
    ASSERT_NE(nullptr, window.Get());
    WindowProperties properties(window.Handle());
    int changes = 0;
    g_frameWorkNext = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window.Get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountFrameWork)));
    // Off while already off places nothing; on and then off each place the window; off once more
    // places nothing.
    const struct {
        BOOL on;
        bool placed;
    } rows[] = {{FALSE, false}, {TRUE, true}, {FALSE, true}, {FALSE, false}};
    for (size_t row = 0; row < std::size(rows); ++row) {
        g_frameWork = FrameWork();
        ASSERT_EQ(S_OK, Thrown([&] { properties.SetIsAlwaysOnTop(rows[row].on); })) << "row " << row;
        // Any WM_WINDOWPOSCHANGING counts here, z-order changes included.
        EXPECT_EQ(rows[row].placed, g_frameWork.positionChanges > 0) << "row " << row;
        EXPECT_EQ(rows[row].on != FALSE, properties.GetIsAlwaysOnTop() != 0) << "row " << row;
        changes += g_frameWork.positionChanges;
    }
    // At least one row placed the window, so the counting procedure was really in place.
    EXPECT_GT(changes, 0);
    ::SetWindowLongPtrW(window.Get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_frameWorkNext));
}

TEST_F(WindowAttributesTest, InputPanelWorkArea) {
    ShellJournal shell;
    ASSERT_TRUE(shell.Ready());
    RECT systemArea = {};
    ASSERT_TRUE(::SystemParametersInfoW(SPI_GETWORKAREA, 0, &systemArea, 0));
    SIPINFO panel = {};
    panel.cbSize = sizeof(panel);
    ASSERT_TRUE(::SHSipInfo(SPI_GETSIPINFO, 0, &panel, 0));

    RECT area = {};
    // With a null window GetSipWorkArea returns the system work area with the panel's bottom.
    ASSERT_EQ(S_OK, Thrown([&] { GetSipWorkArea(nullptr, area); }));
    EXPECT_EQ(systemArea.left, area.left);
    EXPECT_EQ(systemArea.top, area.top);
    EXPECT_EQ(systemArea.right, area.right);
    EXPECT_EQ(panel.rcSipRect.bottom, area.bottom);
    const auto queries = shell.Entries(L"SHSipInfo");
    ASSERT_FALSE(queries.empty());
    // The last panel query was a get, and it succeeded.
    EXPECT_EQ(static_cast<DWORD>(SPI_GETSIPINFO), queries.back().flags);
    EXPECT_TRUE(queries.back().result) << "the record's size was refused";

    // A panel query that fails is ignored: the system's work area stands.
    shell.FailNext(L"SHSipInfo:get", ERROR_ACCESS_DENIED);
    ASSERT_EQ(S_OK, Thrown([&] { GetSipWorkArea(nullptr, area); }));
    EXPECT_TRUE(::EqualRect(&systemArea, &area)) << Describe(area);
}

// The work-area query's failure is thrown, and never as success when the
// system left no last error.
DWORD g_workAreaError = 0;
// Replaces SystemParametersInfoW: it always fails, and sets the last error only when the row gives
// one.
BOOL WINAPI FailingSystemParametersInfo(UINT, UINT, PVOID, UINT) {
    if (g_workAreaError) ::SetLastError(g_workAreaError);
    return FALSE;
}

TEST_F(WindowAttributesTest, FailedWorkAreaIsThrown) {
    TestWindow window(WS_POPUP, 0, 0, 0, 50, 50);
    const struct {
        DWORD error;
        HRESULT expected;
    } rows[] = {
        {ERROR_ACCESS_DENIED, HResultFromWin32(ERROR_ACCESS_DENIED)},
        {0, E_FAIL},
    };
    for (size_t row = 0; row < std::size(rows); ++row) {
        // Installed for each row and removed at the end of that row.
        ScopedImportHook hook("user32.dll", "SystemParametersInfoW", reinterpret_cast<void*>(FailingSystemParametersInfo));
        ASSERT_TRUE(hook.Installed()) << "row " << row;
        g_workAreaError = rows[row].error;
        ::SetLastError(ERROR_SUCCESS);
        RECT area;
        EXPECT_EQ(rows[row].expected, Thrown([&] { GetSipWorkArea(window.Get(), area); })) << "row " << row;
        // SetFullScreen off needs the work area, so it throws the same code.
        EXPECT_EQ(rows[row].expected, Thrown([&] { SetFullScreen(window.Get(), false); })) << "row " << row;
    }
}

// Without the shell the window is still moved; the shell's answer (FALSE)
// is returned, not thrown.
TEST_F(WindowAttributesTest, FullScreenWithoutTheShell) {
    TestWindow window(WS_POPUP, 0, 10, 10, 50, 50);
    // The shell imports are pointed at a module that cannot be loaded, so the shell's functions
    // are not there.
    AygshellImportsReset(L"velmora-no-such-shell.dll");
    BOOL answer = TRUE;
    const HRESULT hr = Thrown([&] { answer = SetFullScreen(window.Get(), true); });
    // Put back before the checks, so later tests get the shell again.
    AygshellImportsReset(nullptr);
    EXPECT_EQ(S_OK, hr);
    EXPECT_FALSE(answer);
    // The window is still moved to cover the screen.
    EXPECT_TRUE(IsFullScreen(window.Get()));
}

// ---------------------------------------------------------------------------
// ApplyWindowAttributes.

TEST_F(WindowAttributesTest, ApplyWindowAttributesTakesSizePositionFrameAndCaption) {
    TestWindow window(WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 20, 20, 100, 100);
    WindowAttributes record;
    record.width = 90;
    record.height = 60;
    record.x = 5;
    record.y = 7;
    record.frameType = framePopup;
    record.caption = L"Applied";
    record.SetIsAlwaysOnTop(1);  // not applied by it
    // Level 1 applies size, place, frame kind and caption, but not the top-most flag.
    ASSERT_EQ(S_OK, Thrown([&] { ApplyWindowAttributes(&record, window.Get(), 1); }));
    // Moved to (5, 7) with its old frame, then the frame went and the client
    // area stayed where it was.
    RECT oldFrame = {0, 0, 0, 0};
    ::AdjustWindowRectEx(&oldFrame, WS_POPUP | WS_CAPTION | WS_SYSMENU, FALSE, 0);
    const RECT r = window.WindowRect();
    // Worked example: with an old left margin of -3, the move put the client area's left at 8, and
    // once the frame goes the window's left edge is at 8 too.
    EXPECT_EQ(5 - oldFrame.left, r.left) << Describe(r);
    EXPECT_EQ(7 - oldFrame.top, r.top) << Describe(r);
    RECT client;
    ::GetClientRect(window.Get(), &client);
    EXPECT_EQ(90, client.right);
    EXPECT_EQ(60, client.bottom);
    EXPECT_EQ(framePopup, GetWindowFrameType(window.Get()));
    wchar_t text[32] = {};
    ::GetWindowTextW(window.Get(), text, 32);
    EXPECT_STREQ(L"Applied", text);
    EXPECT_EQ(0u, window.ExStyle() & WS_EX_TOPMOST);

    // Level 2 throws the invalid-level code, and a null window throws invalid argument.
    EXPECT_EQ(HResultFromWin32(ERROR_INVALID_LEVEL), Thrown([&] { ApplyWindowAttributes(&record, window.Get(), 2); }));
    EXPECT_EQ(E_INVALIDARG, Thrown([&] { ApplyWindowAttributes(&record, nullptr, 1); }));
}

// SetWindowTextW refuses only the record's caption; by then the size and frame have changed, so
// the call must throw the access-denied code with rectangle, style and text all put back.
TEST_F(WindowAttributesTest, ApplyWindowAttributesPutsBackWhatItChangedOnFailure) {
    TestWindow window(WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 20, 20, 100, 100);
    ::SetWindowTextW(window.Get(), L"Before");
    const RECT rectBefore = window.WindowRect();
    const DWORD styleBefore = window.Style();
    WindowAttributes record;
    record.width = 90;
    record.frameType = framePopup;
    record.caption = L"Never";
    BOOL(WINAPI * refuse)(HWND, LPCWSTR) = [](HWND window, LPCWSTR text) -> BOOL {
        // Only the record's caption is refused, with a last error set.
        if (text && wcscmp(text, L"Never") == 0) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // Any other text, such as the restored "Before", goes through DefWindowProcW's WM_SETTEXT.
        return ::DefWindowProcW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0;
    };
    ScopedImportHook hook("user32.dll", "SetWindowTextW", reinterpret_cast<void*>(refuse));
    ASSERT_TRUE(hook.Installed());
    EXPECT_EQ(HResultFromWin32(ERROR_ACCESS_DENIED), Thrown([&] { ApplyWindowAttributes(&record, window.Get(), 1); }));
    const RECT rectAfter = window.WindowRect();
    EXPECT_TRUE(::EqualRect(&rectBefore, &rectAfter)) << Describe(rectAfter);
    EXPECT_EQ(styleBefore, window.Style());
    wchar_t text[32] = {};
    ::GetWindowTextW(window.Get(), text, 32);
    EXPECT_STREQ(L"Before", text);
}

}  // namespace
