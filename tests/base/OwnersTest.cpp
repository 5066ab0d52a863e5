// The owners of base/Owners.h: a moved-from owner is empty, the owner moved
// into frees what it held before, nothing is freed twice, and each verb keeps
// its one meaning (Reset takes over, Release gives up, Receive empties and
// hands out the slot); the scopes undo their call however the scope ends.
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "base/Owners.h"

namespace {

// True while `handle` is an open handle of this process.
bool IsOpenHandle(HANDLE handle) {
    DWORD flags = 0;
    return ::GetHandleInformation(handle, &flags) != FALSE;
}

HANDLE NewEvent() { return ::CreateEventW(nullptr, TRUE, FALSE, nullptr); }

TEST(UniqueKernelHandle, MovesLikeEveryOwner) {
    UniqueKernelHandle first(NewEvent());
    ASSERT_TRUE(first.IsValid());
    const HANDLE held = first.Get();

    UniqueKernelHandle second(std::move(first));
    EXPECT_FALSE(first.IsValid()) << "moved from: empty";
    EXPECT_EQ(nullptr, first.Get());
    EXPECT_EQ(held, second.Get());
    EXPECT_TRUE(IsOpenHandle(held)) << "a move frees nothing";

    UniqueKernelHandle third(NewEvent());
    const HANDLE replaced = third.Get();
    third = std::move(second);
    EXPECT_EQ(held, third.Get());
    EXPECT_FALSE(second.IsValid());
    EXPECT_FALSE(IsOpenHandle(replaced)) << "the handle moved over is closed";
    EXPECT_TRUE(IsOpenHandle(held));

    UniqueKernelHandle& alias = third;
    third = std::move(alias);
    EXPECT_EQ(held, third.Get()) << "a move into itself keeps the handle";
    EXPECT_TRUE(IsOpenHandle(held));

    third.Reset();
    EXPECT_FALSE(IsOpenHandle(held)) << "Reset() closes";
}

TEST(UniqueKernelHandle, InvalidHandleValueMovesAsEmpty) {
    UniqueKernelHandle file(INVALID_HANDLE_VALUE);
    EXPECT_FALSE(file.IsValid());
    UniqueKernelHandle moved(std::move(file));
    EXPECT_FALSE(moved.IsValid());
    EXPECT_EQ(nullptr, file.Get());
    moved.Reset();  // nothing to close: CloseHandle is not called on it
    EXPECT_EQ(nullptr, moved.Get());
}

TEST(UniqueWindow, DestroysUnlessReleased) {
    struct Row {
        bool release;
        bool alive;
    } rows[] = {{false, false}, {true, true}};
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        HWND window = nullptr;
        {
            UniqueWindow owner(::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                                 ::GetModuleHandleW(nullptr), nullptr));
            ASSERT_TRUE(owner) << "row " << row;
            window = owner.Get();
            if (rows[row].release) {
                EXPECT_EQ(window, owner.Release()) << "row " << row;
            }
        }
        EXPECT_EQ(rows[row].alive, ::IsWindow(window) != FALSE) << "row " << row;
        if (::IsWindow(window)) ::DestroyWindow(window);
    }
}

// An object in a VARIANT that counts its references and, when the last goes,
// records what the owner it sat in held at that moment.
class CountedUnknown : public IUnknown {
public:
    LONG refs = 1;
    const UniqueVariant* watched = nullptr;
    VARTYPE watchedTypeAtRelease = VT_ILLEGAL;

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = iid == IID_IUnknown ? static_cast<IUnknown*>(this) : nullptr;
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++refs); }
    STDMETHODIMP_(ULONG) Release() override {
        if (--refs == 0 && watched) watchedTypeAtRelease = watched->Type();
        return static_cast<ULONG>(refs);
    }
};

VARIANT UnknownValue(IUnknown* object) {
    VARIANT value;
    ::VariantInit(&value);
    value.vt = VT_UNKNOWN;
    value.punkVal = object;  // the caller's reference goes with it
    return value;
}

VARIANT NumberValue(LONG number) {
    VARIANT value;
    ::VariantInit(&value);
    value.vt = VT_I4;
    value.lVal = number;
    return value;
}

TEST(UniqueVariant, EachVerbKeepsItsMeaning) {
    enum class Verb { Destroy, ResetEmpty, ResetOther, Release, Receive, MoveFrom, MoveOver };
    const struct {
        Verb verb;
        LONG refsAfter;  // the object's references once the verb is done (1: only the test's)
        VARTYPE ownerAfter;  // what the owner holds after the verb, before it goes
    } rows[] = {
        {Verb::Destroy, 1, VT_UNKNOWN},     {Verb::ResetEmpty, 1, VT_EMPTY}, {Verb::ResetOther, 1, VT_I4},
        {Verb::Release, 2, VT_EMPTY},     {Verb::Receive, 1, VT_EMPTY},    {Verb::MoveFrom, 2, VT_EMPTY},
        {Verb::MoveOver, 1, VT_I4},
    };
    for (size_t row = 0; row < sizeof(rows) / sizeof(rows[0]); ++row) {
        CountedUnknown object;
        object.AddRef();  // the reference the owner takes over
        VARTYPE ownerAfter = VT_EMPTY;
        VARIANT released;
        ::VariantInit(&released);
        UniqueVariant other;
        {
            UniqueVariant owner(UnknownValue(&object));
            EXPECT_EQ(2, object.refs) << "row " << row << ": taken over, not copied";
            switch (rows[row].verb) {
            case Verb::Destroy: break;
            case Verb::ResetEmpty: owner.Reset(); break;
            case Verb::ResetOther: owner.Reset(NumberValue(7)); break;
            case Verb::Release: released = owner.Release(); break;
            case Verb::Receive: {
                VARIANT* slot = owner.Receive();
                EXPECT_EQ(owner.Get(), slot) << "row " << row;
                EXPECT_EQ(VT_EMPTY, slot->vt) << "row " << row;
                break;
            }
            case Verb::MoveFrom: other = std::move(owner); break;
            case Verb::MoveOver: {
                UniqueVariant number(NumberValue(7));
                owner = std::move(number);
                EXPECT_EQ(VT_EMPTY, number.Type()) << "row " << row << ": moved from";
                break;
            }
            }
            ownerAfter = owner.Type();
        }
        EXPECT_EQ(rows[row].ownerAfter, ownerAfter) << "row " << row;
        EXPECT_EQ(rows[row].refsAfter, object.refs) << "row " << row;
        if (rows[row].verb == Verb::Release) {
            EXPECT_EQ(VT_UNKNOWN, released.vt) << "row " << row;
            ::VariantClear(&released);
        }
        other.Reset();
        EXPECT_EQ(1, object.refs) << "row " << row << ": every reference the owners took is given back";
    }
}

TEST(UniqueVariant, ResetHoldsTheNewValueBeforeTheOldOneIsCleared) {
    CountedUnknown object;
    object.refs = 0;
    object.AddRef();  // the owner's only reference
    UniqueVariant owner(UnknownValue(&object));
    object.watched = &owner;
    owner.Reset(NumberValue(3));
    EXPECT_EQ(0, object.refs);
    EXPECT_EQ(VT_I4, object.watchedTypeAtRelease) << "a release that came back found the new value";
}

TEST(UniqueGdiObject, ResetWithTheHeldHandleKeepsItAndResetDeletes) {
    UniqueBrush brush(::CreateSolidBrush(RGB(1, 2, 3)));
    ASSERT_TRUE(brush);
    const HBRUSH held = brush.Get();
    brush.Reset(held);
    EXPECT_EQ(held, brush.Get());
    EXPECT_EQ(static_cast<DWORD>(OBJ_BRUSH), ::GetObjectType(held)) << "reset to itself: not deleted";
    brush.Reset();
    EXPECT_EQ(0u, ::GetObjectType(held)) << "Reset() deletes";
}

// A scope selects one object after another into a memory DC: the DC's own
// object comes back when it ends, whatever the scope selected last, and a
// selection the DC refuses leaves the last one in place.
TEST(ScopedSelectObject, TheDcsOwnObjectComesBackAfterSeveralSelections) {
    UniqueMemoryDC dc(::CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc);
    const HGDIOBJ own = ::GetCurrentObject(dc.Get(), OBJ_FONT);
    UniqueFont first(::CreateFontW(-10, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"));
    UniqueFont second(::CreateFontW(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma"));
    ASSERT_TRUE(first && second);
    {
        ScopedSelectObject selection(dc.Get());
        EXPECT_FALSE(selection) << "nothing selected yet";
        ASSERT_TRUE(selection.Select(first.Get()));
        ASSERT_TRUE(selection.Select(second.Get()));
        EXPECT_TRUE(selection);
        EXPECT_FALSE(selection.Select(nullptr)) << "refused";
        EXPECT_EQ(second.Get(), ::GetCurrentObject(dc.Get(), OBJ_FONT));
    }
    EXPECT_EQ(own, ::GetCurrentObject(dc.Get(), OBJ_FONT));
}

TEST(ScopedSaveDC, RestoresTheDcsStateWhenItEnds) {
    UniqueMemoryDC dc(::CreateCompatibleDC(nullptr));
    ASSERT_TRUE(dc);
    const COLORREF before = ::SetTextColor(dc.Get(), RGB(10, 20, 30));
    {
        ScopedSaveDC saved(dc.Get());
        ASSERT_TRUE(saved);
        ::SetTextColor(dc.Get(), RGB(200, 100, 50));
    }
    EXPECT_EQ(RGB(10, 20, 30), ::GetTextColor(dc.Get()));
    ::SetTextColor(dc.Get(), before);
}

// The array's data is locked for the scope and unlocked however the scope
// ends, an exception included.
TEST(ScopedSafeArrayAccess, UnlocksTheArrayOnEveryWayOut) {
    const bool throwsRows[] = {false, true};
    for (size_t row = 0; row < sizeof(throwsRows) / sizeof(throwsRows[0]); ++row) {
        UniqueSafeArray array(::SafeArrayCreateVector(VT_I4, 0, 3));
        ASSERT_TRUE(array) << "row " << row;
        try {
            const ScopedSafeArrayAccess access(array.Get());
            ASSERT_EQ(S_OK, access.Result()) << "row " << row;
            ASSERT_NE(nullptr, access.Data<LONG>()) << "row " << row;
            access.Data<LONG>()[2] = 42;
            EXPECT_EQ(1u, array.Get()->cLocks) << "row " << row;
            if (throwsRows[row]) throw std::runtime_error("while locked");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(0u, array.Get()->cLocks) << "row " << row;
        LONG index = 2, value = 0;
        EXPECT_EQ(S_OK, ::SafeArrayGetElement(array.Get(), &index, &value)) << "row " << row;
        EXPECT_EQ(42, value) << "row " << row;
    }
    const ScopedSafeArrayAccess none(nullptr);
    EXPECT_EQ(E_INVALIDARG, none.Result());
    EXPECT_EQ(nullptr, none.Data<LONG>());
}

}  // namespace
