// The GDI object count sees what it is meant to: each kind made through the
// counted module is live until given back, and an object not given back is
// named by its kind.
#include "GdiObjects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using testing_support::GdiObjectCount;

// Each row gets its own counter scope, so Live and Made start from zero every time and end at 0
// and 1.
TEST(GdiObjectCountTest, EachKindIsLiveUntilGivenBack) {
    struct Case {
        const char* kind;
        std::function<HANDLE()> make;
        std::function<BOOL(HANDLE)> giveBack;
    };
    // A 4 x 4, 32-bit header for the DIB section row; that row's lambda captures it by reference,
    // so it lives for the whole loop.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = 4;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    auto deleteObject = [](HANDLE object) { return ::DeleteObject(object); };
    const Case cases[] = {
        {"font", [] { return HANDLE(::CreateFontW(-12, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                                  DEFAULT_PITCH, L"Tahoma")); },
         deleteObject},
        {"brush", [] { return HANDLE(::CreateSolidBrush(RGB(1, 2, 3))); }, deleteObject},
        {"bitmap", [] { return HANDLE(::CreateBitmap(4, 4, 1, 32, nullptr)); }, deleteObject},
        {"DIB section",
         [&] {
             void* bits = nullptr;
             return HANDLE(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
         },
         deleteObject},
        {"memory DC", [] { return HANDLE(::CreateCompatibleDC(nullptr)); },
         [](HANDLE dc) { return ::DeleteDC(static_cast<HDC>(dc)); }},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Null module: the counter hooks this program's own imports, so the calls made in this
        // file are the ones counted.
        GdiObjectCount count;  // this program's own calls
        // Stops the test, since without the freeing hooks neither Live nor Made means anything.
        ASSERT_TRUE(count.Installed()) << "row " << i;
        const HANDLE object = cases[i].make();
        ASSERT_NE(object, nullptr) << "row " << i;
        EXPECT_EQ(count.Live(), 1u) << "row " << i;
        // DescribeLive names the one live handle by its kind, for example "1 live: font", and the
        // kind is the row's.
        EXPECT_EQ(count.DescribeLive(), std::string("1 live: ") + cases[i].kind) << "row " << i;
        EXPECT_TRUE(cases[i].giveBack(object)) << "row " << i;
        // The description is appended so a failure shows which kind stayed live.
        EXPECT_EQ(count.Live(), 0u) << "row " << i << ": " << count.DescribeLive();
        // Made keeps counting after the give-back: it is 1 while Live is back at 0.
        EXPECT_EQ(count.Made(), 1u) << "row " << i;
    }
}

TEST(GdiObjectCountTest, AWindowDCIsLiveUntilReleasedAndWhatCameBeforeIsNotCounted) {
    // Made before the counter exists, so its creation is never recorded.
    HBRUSH before = ::CreateSolidBrush(RGB(4, 5, 6));
    {
        GdiObjectCount count;
        ASSERT_TRUE(count.Installed());
        // GetDC with a null window gives the screen's DC, which the GetDC hook records as a window
        // DC.
        HDC screen = ::GetDC(nullptr);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(count.DescribeLive(), "1 live: window DC");
        EXPECT_EQ(::ReleaseDC(nullptr, screen), 1);
        // Deleting an object made before the scope finds no entry in the record and is ignored, so
        // Live does not drop below what was made in the scope.
        EXPECT_TRUE(::DeleteObject(before)) << "an object made before the count";
        EXPECT_EQ(count.Live(), 0u);
        // Only the screen DC was made in the scope; the DeleteObject of the brush adds nothing to
        // Made.
        EXPECT_EQ(count.Made(), 1u);
    }
}

}  // namespace
