// The owners of base/Owners.h that move: a moved-from owner is empty, the
// owner moved into frees what it held before, and nothing is freed twice.
#include <gtest/gtest.h>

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

}  // namespace
