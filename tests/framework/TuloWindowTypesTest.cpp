// The window-type rules, exercised through the window object's properties:
// one table of cases run on a real window under Wine (styles, rectangle and
// full-screen state read back) and on the pending record of a dialog that
// has no window yet; the refusals with their error information; the flags.
#include "TuloWindowTestSupport.h"
#include "ThreadErrorInfo.h"

#include "WindowAttributesSupport.h"

#include <functional>

using namespace tulo_testing;
using testing_support::Narrow;
using testing_support::ClearThreadErrorInfo;
using testing_support::TakeThreadErrorInfo;
using testing_support::TakenErrorInfo;
using window_testing::TaskbarDouble;

namespace {

// Both texts must match the error description and the exception description exactly.
constexpr wchar_t kUtilityRefused[] = L"Type of wtUtility is unsupported in current version.";
constexpr wchar_t kScreenNotResizable[] = L"Type of wtScreen can't be resizable.";

// How a case's window starts.
enum class Start {
    ResizableCaptioned,  // normal, resizable, minimise box
    ResizableNoMinBox,   // normal, resizable, no minimise box
    ResizableNoCaption,  // custom, resizable
    Fixed,               // normal, not resizable
    Popup,               // custom, not resizable
    PopupFullScreen,     // screen
    CaptionOnly,         // the frame of the dialog template: no type
};

// The live form of a Start: styles for CreateTestWindow, and whether the window should cover the
// whole screen.
struct StartStyles {
    DWORD style;
    bool fullScreen;
};

// The full-screen start is only a plain popup; it becomes screen type because the caller gives it
// ScreenRect as its rectangle.
StartStyles LiveStart(Start start) {
    switch (start) {
    case Start::ResizableCaptioned: return {WS_POPUP | WS_CAPTION | WS_THICKFRAME | WS_MINIMIZEBOX, false};
    case Start::ResizableNoMinBox: return {WS_POPUP | WS_CAPTION | WS_THICKFRAME, false};
    case Start::ResizableNoCaption: return {WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX, false};
    case Start::Fixed: return {WS_POPUP | WS_CAPTION | kStyleModalFrame, false};
    case Start::Popup: return {WS_POPUP, false};
    case Start::PopupFullScreen: return {WS_POPUP, true};
    case Start::CaptionOnly: return {WS_POPUP | WS_CAPTION, false};
    }
    return {0, false};
}

// The pending-record form of the same starts, expressed as a frame type plus flags instead of
// styles. Flags a case does not set keep whatever the fresh record holds.
void RecordStart(WindowProperties& record, Start start) {
    switch (start) {
    case Start::ResizableCaptioned: record.SetFrameType(frameResizable); break;
    case Start::ResizableNoMinBox:
        record.SetFrameType(frameResizable);
        record.SetIsMinimizedBox(FALSE);
        break;
    case Start::ResizableNoCaption:
        record.SetFrameType(frameResizable);
        record.SetHasCaption(FALSE);
        break;
    case Start::Fixed: record.SetFrameType(frameFixed); break;
    case Start::Popup: record.SetFrameType(framePopup); break;
    case Start::PopupFullScreen:
        record.SetFrameType(framePopup);
        record.SetIsFullScreen(TRUE);
        break;
    case Start::CaptionOnly: record.SetFrameType(frameCaptionOnly); break;
    }
}

// value holds either a TuloWindowTypes value or a VARIANT_BOOL, and Perform casts it back to match
// kind.
struct Action {
    enum Kind { None, PutType, PutResizable } kind;
    LONG value;
};

// A field holding this value skips its check. Only the two minimise-box columns are tested for it.
constexpr int kAny = -2;  // not checked

struct Row {
    const char* name;
    Start start;
    Action first, second;      // `first` must succeed when `second` is given
    HRESULT hr;                // of the last action
    const wchar_t* error;      // its error description (null: not checked)
    HRESULT typeAnswer;        // of get type afterwards
    LONG type;                 // when typeAnswer is S_OK
    int resizable;             // 0, 1 or kAny
    // The expected minimise-box flag is kept apart for the live window and the record because they
    // can disagree. For example, 'normal on a resizable window without box' expects 1 live and 0
    // record.
    int minBoxLive, minBoxRecord;
    int caption;
    int fullScreen;
    bool unchanged;            // the last action changed nothing
};

const Action kNone = {Action::None, 0};
Action Type(LONG type) { return {Action::PutType, type}; }
// VARIANT_TRUE is stored as -1 in the LONG, and VARIANT_FALSE as 0.
Action Resizable(bool on) { return {Action::PutResizable, on ? VARIANT_TRUE : VARIANT_FALSE}; }

// Each row follows Row's field order. For example, 'screen' starts resizable and captioned, then
// puts wtScreen. It expects S_OK with no checked text, type wtScreen, not resizable, box
// unchecked, no caption, full screen, and a window that did change.
const Row kRows[] = {
    {"screen", Start::ResizableCaptioned, Type(wtScreen), kNone, S_OK, nullptr, S_OK, wtScreen, 0, kAny, kAny, 0, 1,
     false},
    {"custom on a full-screen window stays screen", Start::PopupFullScreen, Type(wtCustom), kNone, S_OK, nullptr, S_OK,
     wtScreen, 0, kAny, kAny, 0, 1, false},
    {"custom keeps the sizing border and the box", Start::ResizableCaptioned, Type(wtCustom), kNone, S_OK, nullptr,
     S_OK, wtCustom, 1, 1, 1, 0, 0, false},
    // A live resizable frame always brings the box; the record keeps what it had.
    {"normal on a resizable window without box", Start::ResizableNoMinBox, Type(wtNormal), kNone, S_OK, nullptr, S_OK,
     wtNormal, 1, 1, 0, 1, 0, false},
    {"resizable off and on keeps the box off", Start::ResizableNoMinBox, Resizable(false), Resizable(true), S_OK,
     nullptr, S_OK, wtNormal, 1, 0, 0, 1, 0, false},
    {"normal on a popup is fixed", Start::Popup, Type(wtNormal), kNone, S_OK, nullptr, S_OK, wtNormal, 0, kAny, kAny,
     1, 0, false},
    {"caption-only frame has no type", Start::CaptionOnly, kNone, kNone, S_OK, nullptr, E_FAIL, 0, 0, kAny, kAny, 1, 0,
     false},
    {"resizable refused on a caption-only frame", Start::CaptionOnly, Resizable(true), kNone, E_FAIL, nullptr, E_FAIL,
     0, 0, kAny, kAny, 1, 0, true},
    {"auto refused", Start::ResizableCaptioned, Type(wtAuto), kNone, E_INVALIDARG, nullptr, S_OK, wtNormal, 1, 1, 1, 1,
     0, true},
    {"unknown refused", Start::ResizableCaptioned, Type(wtUnknown), kNone, E_INVALIDARG, nullptr, S_OK, wtNormal, 1, 1,
     1, 1, 0, true},
    {"out of range refused", Start::ResizableCaptioned, Type(7), kNone, E_INVALIDARG, nullptr, S_OK, wtNormal, 1, 1, 1,
     1, 0, true},
    {"negative refused", Start::Popup, Type(-1), kNone, E_INVALIDARG, nullptr, S_OK, wtCustom, 0, kAny, kAny, 0, 0,
     true},
    {"utility refused with its text", Start::ResizableCaptioned, Type(wtUtility), kNone, E_FAIL, kUtilityRefused, S_OK,
     wtNormal, 1, 1, 1, 1, 0, true},
    {"screen stays when made not resizable", Start::PopupFullScreen, Resizable(false), kNone, S_OK, nullptr, S_OK,
     wtScreen, 0, kAny, kAny, 0, 1, true},
    {"screen refuses resizable with its text", Start::PopupFullScreen, Resizable(true), kNone, E_FAIL,
     kScreenNotResizable, S_OK, wtScreen, 0, kAny, kAny, 0, 1, true},
    {"normal on a resizable custom window brings the caption back", Start::ResizableNoCaption, Type(wtNormal), kNone,
     S_OK, nullptr, S_OK, wtNormal, 1, 1, 1, 1, 0, false},
    {"custom made resizable keeps the box off", Start::Popup, Resizable(true), kNone, S_OK, nullptr, S_OK, wtCustom, 1,
     0, 0, 0, 0, false},
    {"custom made not resizable is a popup", Start::ResizableNoCaption, Resizable(false), kNone, S_OK, nullptr, S_OK,
     wtCustom, 0, kAny, kAny, 0, 0, false},
    {"custom on a fixed window", Start::Fixed, Type(wtCustom), kNone, S_OK, nullptr, S_OK, wtCustom, 0, kAny, kAny, 0,
     0, false},
    // A live fixed frame leaves the box alone; the record's fixed frame has none.
    {"normal made not resizable", Start::ResizableCaptioned, Resizable(false), kNone, S_OK, nullptr, S_OK, wtNormal, 0,
     1, 0, 1, 0, false},
    {"normal made resizable", Start::Fixed, Resizable(true), kNone, S_OK, nullptr, S_OK, wtNormal, 1, kAny, 0, 1, 0,
     false},
    {"screen on a resizable custom window", Start::ResizableNoCaption, Type(wtScreen), kNone, S_OK, nullptr, S_OK,
     wtScreen, 0, kAny, kAny, 0, 1, false},
    {"custom on a resizable custom window", Start::ResizableNoCaption, Type(wtCustom), kNone, S_OK, nullptr, S_OK,
     wtCustom, 1, 1, 1, 0, 0, true},
    {"normal on a fixed window", Start::Fixed, Type(wtNormal), kNone, S_OK, nullptr, S_OK, wtNormal, 0, kAny, kAny, 1,
     0, true},
};

// A None action calls nothing and reports S_OK, so a row without actions only checks the starting
// state.
HRESULT Perform(ITuloWindow* window, const Action& action) {
    switch (action.kind) {
    case Action::PutType: return window->put_type(static_cast<TuloWindowTypes>(action.value));
    case Action::PutResizable: return window->put_isResizable(static_cast<VARIANT_BOOL>(action.value));
    case Action::None: break;
    }
    return S_OK;
}

// What a case compares before and after its last action.
struct Snapshot {
    DWORD style = 0, exStyle = 0;
    RECT rect = {};
    LONG frame = 0, caption = 0, minBox = 0, fullScreen = 0;
    bool operator==(const Snapshot& o) const {
        return style == o.style && exStyle == o.exStyle && SameRect(rect, o.rect) && frame == o.frame &&
               caption == o.caption && minBox == o.minBox && fullScreen == o.fullScreen;
    }
};

Snapshot Take(OwnerDialog& dialog, bool live) {
    Snapshot s;
    if (live) {
        s.style = dialog.Style();
        s.exStyle = dialog.ExStyle();
        s.rect = dialog.Rect();
    } else {
        // Reads the pending attributes directly rather than through the window object, so the
        // comparison does not depend on the getters under test.
        WindowAttributes& record = dialog.m_windowProperties.GetPendingAttributes();
        s.frame = record.frameType;
        s.caption = record.GetHasCaption();
        s.minBox = record.GetIsMinimizedBox();
        s.fullScreen = record.GetIsFullScreen();
    }
    return s;
}

// Folds a getter's answer into one integer: 1 for VARIANT_TRUE, 0 for VARIANT_FALSE and 0x5A5A for
// any other or unwritten value. A failing HRESULT is returned as is; it is negative, so it can
// never equal an expected 0 or 1.
LONG GetFlag(ITuloWindow* window, HRESULT (STDMETHODCALLTYPE ITuloWindow::*get)(VARIANT_BOOL*)) {
    // A value no getter should produce, so a success that writes nothing shows up as 0x5A5A.
    VARIANT_BOOL value = 0x5A5A;
    const HRESULT hr = (window->*get)(&value);
    if (FAILED(hr)) return hr;
    return value == VARIANT_TRUE ? 1 : value == VARIANT_FALSE ? 0 : 0x5A5A;
}

// The parameter selects the mode: true runs on a real window, false on the pending record of a
// dialog without one.
class WindowTypeRules : public ::testing::TestWithParam<bool> {
protected:
    bool Live() const { return GetParam(); }
};

TEST_P(WindowTypeRules, Table) {
    const bool live = Live();
    // Every row gets a fresh dialog and window object, so no row sees another row's changes.
    for (size_t i = 0; i < std::size(kRows); ++i) {
        const Row& row = kRows[i];
        SCOPED_TRACE(std::string("row ") + std::to_string(i) + " (" + row.name + ")" + (live ? " live" : " record"));
        OwnerDialog dialog;
        if (live) {
            const StartStyles start = LiveStart(row.start);
            // The full-screen start covers the screen. Every other start gets the fixed 190 by 240
            // rectangle.
            const RECT rect = start.fullScreen ? ScreenRect() : RECT{10, 20, 200, 260};
            ASSERT_TRUE(dialog.CreateTestWindow(start.style, 0, rect));
        } else {
            // No window is created, so every action of the object lands in the pending record.
            RecordStart(dialog.m_windowProperties, row.start);
        }
        CComPtr<ITuloWindow> window = CreateWindowObject(&dialog);
        ASSERT_NE(nullptr, window);

        // With two actions, the first only prepares the state and must succeed. Snapshot, error
        // and result checks apply to the second. For example, 'resizable off and on keeps the box
        // off' turns resizing off first, then checks turning it back on.
        if (row.second.kind != Action::None) {
            ASSERT_EQ(S_OK, Perform(window, row.first));
        }
        const Action& last = row.second.kind != Action::None ? row.second : row.first;
        const Snapshot before = Take(dialog, live);
        // Cleared just before the action, so any error information found afterwards belongs to
        // this action alone.
        ClearThreadErrorInfo();
        EXPECT_EQ(row.hr, Perform(window, last));
        const TakenErrorInfo error = TakeThreadErrorInfo();
        if (row.error) {
            EXPECT_TRUE(error.present);
            EXPECT_EQ(std::wstring(row.error), error.description);
            // The error information must name the ITuloWindow interface as its source.
            EXPECT_TRUE(IsEqualGUID(IID_ITuloWindow, error.iid));
        }
        if (SUCCEEDED(row.hr)) {
            // A succeeding action must leave no error information; any text that was left is
            // printed.
            EXPECT_FALSE(error.present) << Narrow(error.description);
        }
        if (row.unchanged) {
            EXPECT_TRUE(before == Take(dialog, live)) << "the window was changed";
        }

        // The sentinel shows whether get_type wrote its out value even though it failed.
        TuloWindowTypes type = static_cast<TuloWindowTypes>(0x5A5A);
        EXPECT_EQ(row.typeAnswer, window->get_type(&type));
        if (row.typeAnswer == S_OK) {
            EXPECT_EQ(row.type, static_cast<LONG>(type));
        } else {
            EXPECT_EQ(0x5A5A, static_cast<LONG>(type)) << "no out value on failure";
        }
        EXPECT_EQ(row.resizable, GetFlag(window, &ITuloWindow::get_isResizable));
        // The live and record columns are read separately because their expected boxes differ.
        const int minBox = live ? row.minBoxLive : row.minBoxRecord;
        if (minBox != kAny) {
            EXPECT_EQ(minBox, GetFlag(window, &ITuloWindow::get_isMinimizedBox));
        }
        EXPECT_EQ(row.fullScreen, GetFlag(window, &ITuloWindow::get_isFullScreen));
        // The window object exposes no caption property, so the caption is read from the dialog's
        // properties.
        const LONG caption = dialog.m_windowProperties.GetHasCaption();
        EXPECT_EQ(row.caption, caption ? 1 : 0);
        if (live) {
            // The flags read back agree with the window's own styles.
            EXPECT_EQ(row.resizable == 1, (dialog.Style() & WS_THICKFRAME) != 0);
            // Full screen on a live window is confirmed by the rectangle matching the screen
            // exactly.
            if (row.fullScreen == 1) {
                EXPECT_TRUE(SameRect(ScreenRect(), dialog.Rect()));
            }
        }
        window.Release();
    }
}

// Names the two instantiations LiveWindow and PendingRecord instead of numbering them.
INSTANTIATE_TEST_SUITE_P(LiveAndRecord, WindowTypeRules, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("LiveWindow") : std::string("PendingRecord");
                         });

// A record nothing was given yet has an unset frame: no type, no change.
TEST(WindowTypeRulesRecord, UnsetFrameHasNoType) {
    // No window and nothing recorded, so the frame type is still frameUnset.
    OwnerDialog dialog;
    CComPtr<ITuloWindow> window = CreateWindowObject(&dialog);
    ASSERT_NE(nullptr, window);
    TuloWindowTypes type = static_cast<TuloWindowTypes>(0x5A5A);
    EXPECT_EQ(E_FAIL, window->get_type(&type));
    EXPECT_EQ(0x5A5A, static_cast<LONG>(type));
    // Resizing needs a known frame, so it is refused. The next check shows the refusal wrote
    // nothing to the record.
    EXPECT_EQ(E_FAIL, window->put_isResizable(VARIANT_TRUE));
    EXPECT_EQ(frameUnset, dialog.m_windowProperties.GetPendingAttributes().frameType);
    // The types that need no reading of the frame still apply.
    EXPECT_EQ(S_OK, window->put_type(static_cast<TuloWindowTypes>(wtNormal)));
    EXPECT_EQ(S_OK, window->get_type(&type));
    EXPECT_EQ(wtNormal, static_cast<LONG>(type));
    // wtNormal put on an unset record leaves a fixed frame.
    EXPECT_EQ(frameFixed, dialog.m_windowProperties.GetPendingAttributes().frameType);
    // Clears the error information left by the refused calls above, so later tests start without
    // it.
    ClearThreadErrorInfo();
}

// The rules called directly on the dialog: the refusals are thrown as the
// class library's exceptions of their kind.
TEST(WindowTypeRulesDirect, RefusalsAreThrownByKind) {
    OwnerDialog dialog;
    // A popup covering the screen, so the dialog reads it as wtScreen.
    ASSERT_TRUE(dialog.CreateTestWindow(WS_POPUP, 0, ScreenRect()));
    dialog.ApplyWindowTypeValue(wtScreen);
    EXPECT_EQ(wtScreen, dialog.GetWindowTypeValue());
    EXPECT_FALSE(dialog.IsResizable());

    // code is the expected m_wCode of a dispatch exception. A null text means only the exception's
    // kind is checked.
    const struct {
        std::function<void()> call;
        const CRuntimeClass* kind;
        WORD code;
        const wchar_t* text;
    } rows[] = {
        {[&] { dialog.ApplyWindowTypeValue(wtUtility); }, RUNTIME_CLASS(COleDispatchException), 1001, kUtilityRefused},
        {[&] { dialog.SetResizable(true); }, RUNTIME_CLASS(COleDispatchException), 1001, kScreenNotResizable},
        {[&] { dialog.ApplyWindowTypeValue(wtAuto); }, RUNTIME_CLASS(CInvalidArgException), 0, nullptr},
        {[&] { dialog.ApplyWindowTypeValue(wtUnknown); }, RUNTIME_CLASS(CInvalidArgException), 0, nullptr},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        bool thrown = false;
        try {
            rows[i].call();
        } catch (CException* e) {
            thrown = true;
            EXPECT_TRUE(e->IsKindOf(rows[i].kind)) << "row " << i;
            // Code, description and help context are checked only for rows with a text, and only
            // when the exception really is a dispatch exception.
            if (rows[i].text && e->IsKindOf(RUNTIME_CLASS(COleDispatchException))) {
                auto* dispatch = static_cast<COleDispatchException*>(e);
                EXPECT_EQ(rows[i].code, dispatch->m_wCode) << "row " << i;
                EXPECT_EQ(std::wstring(rows[i].text), std::wstring(dispatch->m_strDescription.GetString()))
                    << "row " << i;
                EXPECT_EQ(0u, dispatch->m_dwHelpContext) << "row " << i;
            }
            e->Delete();
        }
        // Each row must throw; a call that returns normally fails here.
        EXPECT_TRUE(thrown) << "row " << i;
    }

    // A caption-only frame: an OLE exception carrying E_FAIL.
    OwnerDialog captioned;
    // A caption-only frame has no window type, so reading the type throws.
    ASSERT_TRUE(captioned.CreateTestWindow(WS_POPUP | WS_CAPTION, 0, RECT{0, 0, 100, 100}));
    // Starts at S_OK, so a missing throw or an exception of another kind fails the check below.
    HRESULT carried = S_OK;
    try {
        captioned.GetWindowTypeValue();
    } catch (CException* e) {
        if (e->IsKindOf(RUNTIME_CLASS(COleException))) carried = static_cast<COleException*>(e)->m_sc;
        e->Delete();
    }
    EXPECT_EQ(E_FAIL, carried);
}

// ---------------------------------------------------------------------------
// The flags: a get answers VARIANT_TRUE for any set bit (a live window gives
// the masked bit); a put counts only VARIANT_TRUE as true.

using GetFn = HRESULT (STDMETHODCALLTYPE ITuloWindow::*)(VARIANT_BOOL*);
using PutFn = HRESULT (STDMETHODCALLTYPE ITuloWindow::*)(VARIANT_BOOL);

struct FlagRow {
    const char* name;
    GetFn get;
    PutFn put;
    bool exStyle;  // the live bit is in the extended style word
    DWORD bit;     // 0: read back through the rectangle (full screen)
};

// isFullScreen has no style bit; a live window shows it only through its rectangle covering the
// screen.
const FlagRow kFlags[] = {
    {"isApplicationWindow", &ITuloWindow::get_isApplicationWindow, &ITuloWindow::put_isApplicationWindow, true,
     WS_EX_APPWINDOW},
    {"isMinimizedBox", &ITuloWindow::get_isMinimizedBox, &ITuloWindow::put_isMinimizedBox, false, WS_MINIMIZEBOX},
    {"isMaximizedBox", &ITuloWindow::get_isMaximizedBox, &ITuloWindow::put_isMaximizedBox, false, WS_MAXIMIZEBOX},
    {"isAlwaysOnTop", &ITuloWindow::get_isAlwaysOnTop, &ITuloWindow::put_isAlwaysOnTop, true, WS_EX_TOPMOST},
    {"isFullScreen", &ITuloWindow::get_isFullScreen, &ITuloWindow::put_isFullScreen, false, 0},
};

TEST_P(WindowTypeRules, FlagsReadAndWrite) {
    const bool live = Live();
    TaskbarDouble taskbar;  // the application-window flag of a live window reaches it
    ASSERT_TRUE(taskbar.Registered());
    // Each put and the value it leaves: only VARIANT_TRUE counts as true.
    const struct {
        VARIANT_BOOL put;
        LONG expected;
    } writes[] = {{VARIANT_TRUE, 1}, {VARIANT_FALSE, 0}, {VARIANT_TRUE, 1}, {1, 0}, {VARIANT_TRUE, 1}, {0x7FFF, 0}};

    for (size_t f = 0; f < std::size(kFlags); ++f) {
        const FlagRow& flag = kFlags[f];
        OwnerDialog dialog;
        if (live) {
            // The live window starts captioned and resizable. In record mode the dialog stays
            // without a window.
            ASSERT_TRUE(dialog.CreateTestWindow(WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, RECT{10, 20, 200, 260}))
                << flag.name;
        }
        CComPtr<ITuloWindow> window = CreateWindowObject(&dialog);
        ASSERT_NE(nullptr, window);
        for (size_t w = 0; w < std::size(writes); ++w) {
            SCOPED_TRACE(std::string(flag.name) + " write " + std::to_string(w) + (live ? " live" : " record"));
            // window.p gives the raw interface so that the member-function pointer can be called
            // on it.
            EXPECT_EQ(S_OK, (window.p->*flag.put)(writes[w].put));
            VARIANT_BOOL value = 0x5A5A;
            EXPECT_EQ(S_OK, (window.p->*flag.get)(&value));
            EXPECT_EQ(writes[w].expected ? VARIANT_TRUE : VARIANT_FALSE, value);
            if (live && flag.bit) {
                // The flag's bit is looked for in the style word that the row names.
                const DWORD word = flag.exStyle ? dialog.ExStyle() : dialog.Style();
                EXPECT_EQ(writes[w].expected != 0, (word & flag.bit) != 0);
            } else if (live) {
                // Without a bit, full screen is judged by whether the window's rectangle equals
                // the screen.
                EXPECT_EQ(writes[w].expected != 0, SameRect(ScreenRect(), dialog.Rect()));
            }
        }
    }
}

}  // namespace
