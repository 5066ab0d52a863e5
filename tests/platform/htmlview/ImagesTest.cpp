// Tests of the control's image store on its own: a window of the test's
// receives the arrival messages, images come from the test program's own
// resources (res:) and from a loopback server serving the same bytes, and
// what the store draws is read back from a bitmap's pixels.
#include "LoopbackServer.h"

#include "TestSupport.h"
#include "GdiObjects.h"
#include "HtmlViewExports.h"

#include <atomic>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

using testing_support::PumpUntil;
using testing_support::ProcessHandles;

constexpr UINT kImageMessage = WM_APP + 0x102;
constexpr LONG kPending = 0, kReady = 1, kFailed = 2;

// The store's exports, looked up in the control the test program loaded.
struct ImageExports {
    HtmlViewTestImageStoreCreateFn create = nullptr;
    HtmlViewTestImageStoreDestroyFn destroy = nullptr;
    HtmlViewTestImageStoreRequestFn request = nullptr;
    HtmlViewTestImageStoreDrawFn draw = nullptr;
    HtmlViewTestImageStoreTakeArrivalsFn takeArrivals = nullptr;
    HtmlViewTestImageStoreClearFn clear = nullptr;
    bool Complete() const { return create && destroy && request && draw && takeArrivals && clear; }
};

template <class Fn>
void Find(Fn& slot, const char* name) {
    HMODULE module = testing_support::HtmlView().module;
    slot = module ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

const ImageExports& Images() {
    static const ImageExports exports = [] {
        ImageExports e;
        Find(e.create, "HtmlViewTest_ImageStoreCreate");
        Find(e.destroy, "HtmlViewTest_ImageStoreDestroy");
        Find(e.request, "HtmlViewTest_ImageStoreRequest");
        Find(e.draw, "HtmlViewTest_ImageStoreDraw");
        Find(e.takeArrivals, "HtmlViewTest_ImageStoreTakeArrivals");
        Find(e.clear, "HtmlViewTest_ImageStoreClear");
        return e;
    }();
    return exports;
}

// The bytes of one of the test program's own RT_HTML resources.
std::string ResourceBytes(const wchar_t* name) {
    HRSRC found = FindResourceW(nullptr, name, MAKEINTRESOURCEW(23));
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    return data ? std::string(static_cast<const char*>(data), SizeofResource(nullptr, found)) : std::string();
}

std::wstring ResourceUrl(const wchar_t* name) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(L"res://") + path + L"/" + name;
}

// A bottom-up BMP of `width` x `height` pixels at 24 or 32 bits, every byte
// of every pixel `fill`.
std::string MakeBmp(LONG width, LONG height, WORD bits, BYTE fill) {
    const size_t stride = (static_cast<size_t>(width) * (bits / 8) + 3) & ~size_t(3);
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + stride * height);
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = bits;
    info.biCompression = BI_RGB;
    std::string bytes(reinterpret_cast<const char*>(&file), sizeof(file));
    bytes.append(reinterpret_cast<const char*>(&info), sizeof(info));
    bytes.append(stride * height, static_cast<char>(fill));
    return bytes;
}

// The window that receives the store's arrival messages: counts them and
// hands each to the store it serves.
class ArrivalWindow {
public:
    ArrivalWindow() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"ImageStoreTestWindow";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, wc.lpszClassName, L"images", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   GetModuleHandleW(nullptr), this);
    }
    ~ArrivalWindow() {
        if (IsWindow(m_window)) DestroyWindow(m_window);
    }
    ArrivalWindow(const ArrivalWindow&) = delete;
    ArrivalWindow& operator=(const ArrivalWindow&) = delete;
    HWND Window() const { return m_window; }

    void* store = nullptr;  // the store the messages are for; not owned
    int arrivals = 0;       // kImageMessage received
    int changes = 0;        // of those, how many changed an image's state

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<ArrivalWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (message == kImageMessage && self) {
            ++self->arrivals;
            if (self->store && Images().takeArrivals(self->store)) ++self->changes;
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    HWND m_window = nullptr;
};

// Owns a store of the control for a test.
class Store {
public:
    explicit Store(ArrivalWindow& window) : m_window(window), m_store(Images().create(window.Window())) {
        m_window.store = m_store;
    }
    ~Store() { Destroy(); }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;
    void* Get() const { return m_store; }
    void Destroy() {
        m_window.store = nullptr;
        if (m_store) Images().destroy(m_store);
        m_store = nullptr;
    }
    LONG Request(const std::wstring& url, SIZE* size = nullptr) const {
        SIZE ignored;
        return Images().request(m_store, url.c_str(), size ? size : &ignored);
    }
    // Pumps until the image is no longer pending (at most `timeoutMs`); its state.
    LONG WaitSettled(const std::wstring& url, SIZE* size = nullptr, DWORD timeoutMs = 15000) const {
        LONG state = kPending;
        PumpUntil([&] { return (state = Request(url, size)) != kPending; }, timeoutMs);
        return state;
    }

private:
    ArrivalWindow& m_window;
    void* m_store;
};

struct Rgb {
    int r, g, b;
};

std::string Describe(const Rgb& c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

bool Near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

constexpr Rgb kWhite = {255, 255, 255};

// A white top-down 32-bit bitmap selected into a memory DC, its pixels
// readable.
class Canvas {
public:
    Canvas(LONG width, LONG height) : m_width(width), m_dc(CreateCompatibleDC(nullptr)) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_bits = static_cast<DWORD*>(bits);
        if (m_dc && m_bitmap) m_previous = SelectObject(m_dc, m_bitmap);
        if (m_bits) std::fill(m_bits, m_bits + width * height, 0x00FFFFFFu);
    }
    ~Canvas() {
        if (m_previous) SelectObject(m_dc, m_previous);
        if (m_bitmap) DeleteObject(m_bitmap);
        if (m_dc) DeleteDC(m_dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    bool Ok() const { return m_previous && m_bits; }
    HDC Dc() const { return m_dc; }
    Rgb Pixel(int x, int y) const {
        GdiFlush();
        const DWORD p = m_bits[y * m_width + x];
        return Rgb{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
    }

private:
    LONG m_width;
    HDC m_dc;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_previous = nullptr;
    DWORD* m_bits = nullptr;
};

class ImageStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(testing_support::HtmlView().module, nullptr) << "htmlview.dll beside the test program";
        ASSERT_TRUE(Images().Complete()) << "the control's image store exports";
        ASSERT_TRUE(IsWindow(m_window.Window()));
        m_gdi.reset(new testing_support::GdiObjectCount(testing_support::HtmlView().module));
        ASSERT_TRUE(m_gdi->Installed()) << "the control's GDI calls are counted";
    }
    void TearDown() override {
        if (!m_gdi) return;
        // The test's stores are gone; an abandoned fetch frees its image on
        // its own thread when it ends.
        EXPECT_EQ(m_gdi->LiveSettles(0), 0u)
            << "GDI objects the image store made and did not give back: " << m_gdi->DescribeLive();
        m_gdi.reset();
    }
    ArrivalWindow m_window;
    std::unique_ptr<testing_support::GdiObjectCount> m_gdi;
};

// The images of the resources, each read back at a few points after a draw
// at its natural size on white.
struct Sample {
    int x, y;
    Rgb colour;
};
struct ImageCase {
    const wchar_t* name;
    LONG width, height;
    int tolerance;
    std::vector<Sample> samples;
};
const ImageCase kImageCases[] = {
    // Red, blue, and the transparent colour of the palette.
    {L"QUAD.GIF", 8, 6, 0, {{1, 1, {255, 0, 0}}, {4, 3, {0, 0, 255}}, {7, 5, kWhite}}},
    // Opaque green, red at half alpha, fully transparent.
    {L"ALPHA.PNG", 10, 4, 3, {{1, 1, {0, 255, 0}}, {5, 2, {255, 128, 128}}, {8, 1, kWhite}}},
    // Red and blue blocks, lossy.
    {L"BLOCKS.JPG", 32, 16, 40, {{4, 8, {255, 0, 0}}, {27, 8, {0, 0, 255}}}},
    {L"BLOCKS.BMP", 5, 3, 0, {{0, 0, {255, 255, 0}}, {4, 2, {0, 255, 255}}}},
    // Two frames, red then green: the first is shown.
    {L"ANIM.GIF", 6, 4, 0, {{0, 0, {255, 0, 0}}, {5, 3, {255, 0, 0}}}},
};

TEST_F(ImageStoreTest, EachFormatFromResourcesAndHttpIsReadyWithItsSizeAndDrawsItsPixels) {
    std::map<std::string, LoopbackRoute> routes;
    for (const ImageCase& c : kImageCases) {
        LoopbackRoute route;
        route.body = ResourceBytes(c.name);
        ASSERT_FALSE(route.body.empty()) << testing_support::Narrow(c.name);
        routes["/" + testing_support::Narrow(c.name)] = route;
    }
    LoopbackServer server(routes);
    ASSERT_TRUE(server.Started());
    constexpr int kLeft = 3, kTop = 2;
    for (int http = 0; http < 2; ++http) {
        for (size_t i = 0; i < std::size(kImageCases); ++i) {
            const ImageCase& c = kImageCases[i];
            const std::string row = "row " + std::to_string(i) + (http ? " over http" : " from res");
            const std::wstring url = http ? server.Url(("/" + testing_support::Narrow(c.name)).c_str())
                                          : ResourceUrl(c.name);
            Store store(m_window);
            ASSERT_NE(store.Get(), nullptr) << row;
            SIZE size = {-1, -1};
            EXPECT_EQ(store.Request(url, &size), kPending) << row << ": the first ask only starts the fetch";
            Canvas canvas(48, 24);
            ASSERT_TRUE(canvas.Ok()) << row;
            const RECT target = {kLeft, kTop, kLeft + c.width, kTop + c.height};
            EXPECT_FALSE(Images().draw(store.Get(), canvas.Dc(), url.c_str(), &target, FALSE)) << row << ": pending";
            size = {-1, -1};
            ASSERT_EQ(store.WaitSettled(url, &size), kReady) << row;
            EXPECT_EQ(size.cx, c.width) << row;
            EXPECT_EQ(size.cy, c.height) << row;
            ASSERT_TRUE(Images().draw(store.Get(), canvas.Dc(), url.c_str(), &target, FALSE)) << row;
            for (size_t k = 0; k < c.samples.size(); ++k) {
                const Sample& s = c.samples[k];
                const Rgb seen = canvas.Pixel(kLeft + s.x, kTop + s.y);
                EXPECT_TRUE(Near(seen, s.colour, c.tolerance))
                    << row << ", sample " << k << ": " << Describe(seen) << " instead of " << Describe(s.colour);
            }
            EXPECT_TRUE(Near(canvas.Pixel(kLeft - 1, kTop - 1), kWhite, 0)) << row << ": drawn outside its place";
            EXPECT_TRUE(Near(canvas.Pixel(kLeft + c.width, kTop + c.height), kWhite, 0))
                << row << ": drawn outside its place";
        }
    }
    EXPECT_EQ(server.Requests().size(), std::size(kImageCases)) << "one fetch per image";
}

TEST_F(ImageStoreTest, AnImageIsFetchedOnceAndDrawsScaledAndRepeatedAlongX) {
    const std::wstring url = ResourceUrl(L"BLOCKS.BMP");  // 5 x 3: two columns yellow, three cyan
    Store store(m_window);
    ASSERT_EQ(store.WaitSettled(url), kReady);
    const int arrivals = m_window.arrivals;
    EXPECT_EQ(store.Request(url), kReady);
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(m_window.arrivals, arrivals) << "a second ask fetches nothing";
    EXPECT_EQ(m_window.changes, 1);

    constexpr Rgb kYellow = {255, 255, 0}, kCyan = {0, 255, 255};
    struct Probe {
        int x, y;
        Rgb colour;
    };
    struct DrawCase {
        BOOL repeatX;
        RECT target;
        std::vector<Probe> probes;
    };
    const DrawCase cases[] = {
        // Twice the natural size: each source pixel covers 2 x 2.
        {FALSE, {0, 0, 10, 6}, {{3, 5, kYellow}, {4, 0, kCyan}, {9, 5, kCyan}, {10, 0, kWhite}, {0, 6, kWhite}}},
        // Tiles at 0, 5 and 10, the last cut at 13; natural height only.
        {TRUE,
         {0, 0, 13, 10},
         {{1, 0, kYellow}, {4, 2, kCyan}, {5, 1, kYellow}, {9, 1, kCyan}, {11, 2, kYellow}, {12, 2, kCyan},
          {13, 0, kWhite}, {0, 3, kWhite}}},
        // Shorter than the image: cut at the area's bottom.
        {TRUE, {2, 1, 9, 3}, {{2, 1, kYellow}, {8, 2, kYellow}, {5, 1, kCyan}, {2, 3, kWhite}, {9, 1, kWhite}}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Canvas canvas(16, 12);
        ASSERT_TRUE(canvas.Ok()) << "row " << i;
        ASSERT_TRUE(Images().draw(store.Get(), canvas.Dc(), url.c_str(), &cases[i].target, cases[i].repeatX))
            << "row " << i;
        for (size_t k = 0; k < cases[i].probes.size(); ++k) {
            const Probe& p = cases[i].probes[k];
            const Rgb seen = canvas.Pixel(p.x, p.y);
            EXPECT_TRUE(Near(seen, p.colour, 0)) << "row " << i << ", probe " << k << " at " << p.x << "," << p.y
                                                 << ": " << Describe(seen) << " instead of " << Describe(p.colour);
        }
    }
    Canvas canvas(4, 4);
    const RECT any = {0, 0, 4, 4};
    EXPECT_FALSE(Images().draw(store.Get(), canvas.Dc(), L"res://never/asked.gif", &any, FALSE));
    EXPECT_FALSE(Images().draw(store.Get(), canvas.Dc(), L"res://never/asked.gif", &any, TRUE));
}

TEST_F(ImageStoreTest, BrokenMissingAndRefusedImagesEndFailed) {
    const std::string gif = ResourceBytes(L"QUAD.GIF");
    ASSERT_FALSE(gif.empty());
    LoopbackRoute broken, truncated, notFoundWithImage;
    broken.body = "this is no image at all";
    truncated.body = gif.substr(0, 20);
    notFoundWithImage.status = 404;
    notFoundWithImage.body = gif;
    LoopbackServer server(std::map<std::string, LoopbackRoute>{
        {"/broken.gif", broken}, {"/truncated.gif", truncated}, {"/missing-but-an-image.gif", notFoundWithImage}});
    ASSERT_TRUE(server.Started());
    struct Case {
        std::wstring url;
        bool failsAtOnce;  // nothing to fetch: Failed on the first ask
    };
    const Case cases[] = {
        {server.Url("/broken.gif"), false},
        {server.Url("/truncated.gif"), false},
        {server.Url("/not-served.gif"), false},             // the server's own 404 page
        {server.Url("/missing-but-an-image.gif"), false},  // an error answer, whatever its body
        {ResourceUrl(L"HELPER.JS"), false},                // a resource that is no image
        {ResourceUrl(L"NOSUCH.GIF"), false},
        {L"ftp://127.0.0.1/image.gif", true},
        {L"about:blank", true},
        {L"", true},
    };
    Store store(m_window);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SIZE size = {-1, -1};
        const LONG first = store.Request(cases[i].url, &size);
        EXPECT_EQ(first, cases[i].failsAtOnce ? kFailed : kPending) << "row " << i;
        size = {-1, -1};
        EXPECT_EQ(store.WaitSettled(cases[i].url, &size), kFailed) << "row " << i;
        EXPECT_EQ(size.cx, 0) << "row " << i;
        EXPECT_EQ(size.cy, 0) << "row " << i;
        Canvas canvas(4, 4);
        const RECT any = {0, 0, 4, 4};
        EXPECT_FALSE(Images().draw(store.Get(), canvas.Dc(), cases[i].url.c_str(), &any, FALSE)) << "row " << i;
    }
}

// GIFs of one pixel, coloured from a global table, a local one or none. The
// imaging component crashes the process decoding a frame without any table
// (the first row, 38 bytes as a fuzz run found it), on the store's image
// thread: such a GIF ends failed, the others decode.
TEST_F(ImageStoreTest, AGifWithoutAnyColourTableEndsFailedAndTheOthersDecode) {
    const std::string screenOf1x1NoTable("GIF89a\x01\x00\x01\x00\x00\x00\x00", 13);
    const std::string screenOf1x1WithTable = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) +
                                             std::string("\x00\x00\xFF\x00\xFF\x00", 6);  // blue, green
    const std::string control("\x21\xF9\x04\x01\x00\x00\x00\x00", 8);  // colour 0 transparent
    const std::string frameNoTable("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
    const std::string frameWithTable =
        std::string("\x2C\x00\x00\x00\x00\x01\x00\x01\x00\x80", 10) + std::string("\xFF\x00\x00\x00\xFF\x00", 6);  // red, green
    const std::string pixelZero("\x02\x02\x44\x01\x00", 5);  // code size 2: clear, 0, end
    const std::string trailer("\x3B", 1);
    struct Case {
        const char* path;
        std::string body;
        LONG state;
        Rgb colour;  // of the pixel, when ready
    };
    const Case cases[] = {
        {"/found.gif",
         std::string("GIF89a\x00\xFF\xFF\xFF\x00\x00\x00", 13) + control + frameNoTable + pixelZero + trailer +
             std::string(1, '\0'),
         kFailed, {}},
        {"/no-table.gif", screenOf1x1NoTable + frameNoTable + pixelZero + trailer, kFailed, {}},
        {"/second-frame-no-table.gif",
         screenOf1x1NoTable + frameWithTable + pixelZero + control + frameNoTable + pixelZero + trailer, kFailed, {}},
        {"/no-table-cut-in-the-frame.gif", screenOf1x1NoTable + frameNoTable.substr(0, 9), kFailed, {}},
        {"/no-table-cut-in-the-extension.gif", screenOf1x1NoTable + control.substr(0, 5), kFailed, {}},
        {"/local-table.gif", screenOf1x1NoTable + frameWithTable + pixelZero + trailer, kReady, {255, 0, 0}},
        {"/global-table.gif", screenOf1x1WithTable + frameNoTable + pixelZero + trailer, kReady, {0, 0, 255}},
        {"/both-tables.gif", screenOf1x1WithTable + frameWithTable + pixelZero + trailer, kReady, {255, 0, 0}},
    };
    std::map<std::string, LoopbackRoute> routes;
    for (const Case& c : cases) routes[c.path].body = c.body;
    LoopbackServer server(routes);
    ASSERT_TRUE(server.Started());
    ASSERT_EQ(cases[0].body.size(), 38u);
    for (size_t i = 0; i < std::size(cases); ++i) {
        Store store(m_window);
        const std::wstring url = server.Url(cases[i].path);
        SIZE size = {-1, -1};
        ASSERT_EQ(store.WaitSettled(url, &size), cases[i].state) << "row " << i;
        if (cases[i].state != kReady) continue;
        EXPECT_EQ(size.cx, 1) << "row " << i;
        EXPECT_EQ(size.cy, 1) << "row " << i;
        Canvas canvas(4, 4);
        const RECT target = {1, 1, 2, 2};
        ASSERT_TRUE(Images().draw(store.Get(), canvas.Dc(), url.c_str(), &target, FALSE)) << "row " << i;
        const Rgb seen = canvas.Pixel(1, 1);
        EXPECT_TRUE(Near(seen, cases[i].colour, 0))
            << "row " << i << ": " << Describe(seen) << " instead of " << Describe(cases[i].colour);
    }
}

TEST_F(ImageStoreTest, ImagesOverTheBoundsEndFailedWithoutBeingDecoded) {
    // The bounds: 16 MB of content, 4096 pixels a side.
    constexpr size_t kMaxBytes = 16 * 1024 * 1024;
    struct Case {
        const char* path;
        std::string body;
        bool stallsPastTheBound;  // sends a little more than the bound, then nothing until the end
        LONG state;
    };
    const Case cases[] = {
        {"/widest.bmp", MakeBmp(4096, 1, 24, 0x40), false, kReady},
        {"/tallest.bmp", MakeBmp(1, 4096, 24, 0x40), false, kReady},
        {"/too-wide.bmp", MakeBmp(4097, 1, 24, 0x40), false, kFailed},
        {"/too-tall.bmp", MakeBmp(1, 4097, 24, 0x40), false, kFailed},
        // Within the sides, but 17.6 MB: whole, and cut off past the bound
        // (the stalling one ends only when the fetch stops at the bound).
        {"/too-long.bmp", MakeBmp(2100, 2100, 32, 0x40), false, kFailed},
        {"/too-long-stalling.bmp", MakeBmp(2100, 2100, 32, 0x40), true, kFailed},
    };
    LoopbackServer server([&](SOCKET client, const LoopbackRequest& request, const volatile bool& stop) {
        for (const Case& c : cases) {
            if (request.path != c.path) continue;
            const std::string head = "HTTP/1.0 200 OK\r\nContent-Type: image/bmp\r\nContent-Length: " +
                                     std::to_string(c.body.size()) + "\r\nConnection: close\r\n\r\n";
            send(client, head.data(), static_cast<int>(head.size()), 0);
            const size_t sent = c.stallsPastTheBound ? kMaxBytes + 65536 : c.body.size();
            send(client, c.body.data(), static_cast<int>(sent), 0);
            while (c.stallsPastTheBound && !stop) Sleep(50);
            shutdown(client, SD_SEND);
        }
    });
    ASSERT_TRUE(server.Started());
    // The fetch limit out of reach: a stalling fetch that ends at all ended
    // at the byte bound, however long a busy machine took to get there.
    ASSERT_NE(testing_support::HtmlView().setFetchLimit, nullptr);
    struct ResetLimit {
        ~ResetLimit() { testing_support::HtmlView().setFetchLimit(0); }
    } reset;
    testing_support::HtmlView().setFetchLimit(10 * 60 * 1000);
    for (size_t i = 0; i < std::size(cases); ++i) {
        Store store(m_window);
        const std::wstring url = server.Url(cases[i].path);
        SIZE size = {};
        EXPECT_EQ(store.WaitSettled(url, &size, 120000), cases[i].state) << "row " << i;
        if (cases[i].state == kReady) {
            EXPECT_EQ(size.cx * size.cy, 4096) << "row " << i;
        }
    }
}

TEST_F(ImageStoreTest, AnImageFromASilentServerEndsFailedAtTheFetchLimit) {
    ASSERT_NE(testing_support::HtmlView().setFetchLimit, nullptr);
    constexpr DWORD kLimitMs = 2000;
    struct ResetLimit {
        ~ResetLimit() { testing_support::HtmlView().setFetchLimit(0); }
    } reset;
    testing_support::HtmlView().setFetchLimit(kLimitMs);
    SilentListener server;
    ASSERT_TRUE(server.Started());
    const std::wstring url = server.Url(L"http", "/image.gif");
    Store store(m_window);
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(store.WaitSettled(url, nullptr, kLimitMs + 5000), kFailed);
    const ULONGLONG elapsed = GetTickCount64() - start;
    EXPECT_GE(elapsed, kLimitMs - 100) << "ended before the limit, not by it";
    EXPECT_LT(elapsed, kLimitMs + 5000);
}

// A store cleared or destroyed while its fetches are under way: nothing
// reaches the window afterwards, the fetch workers end at once, and once the
// servers are gone no job of the control's is left running and every handle
// is back. (The servers keep a handle per connection until they go, so the
// process is counted without them.)
TEST_F(ImageStoreTest, AStoreClearedOrDestroyedWithFetchesInFlightLeavesNothingRunning) {
    const std::string gif = ResourceBytes(L"QUAD.GIF");
    LoopbackRoute slow;
    slow.body = gif;
    slow.delayMs = 1500;
    LoopbackRoute quick;
    quick.body = gif;
    const std::map<std::string, LoopbackRoute> routes = {{"/slow.gif", slow}, {"/quick.gif", quick}};
    testing_support::WorkCount work;
    ASSERT_TRUE(work.Available()) << "the control's jobs are counted";
    // Both rounds, with servers of their own: a store cleared, then one
    // destroyed, each with a slow fetch and a silent one under way.
    auto abandonFetchesInFlight = [&] {
        LoopbackServer server(routes);
        ASSERT_TRUE(server.Started());
        SilentListener silent;
        ASSERT_TRUE(silent.Started());
        const std::wstring slowUrl = server.Url("/slow.gif");
        const std::wstring silentUrl = silent.Url(L"http", "/image.gif");
        for (int destroy = 0; destroy < 2; ++destroy) {
            const std::string row = destroy ? "destroyed" : "cleared";
            const LONG runningAtStart = work.Running();
            const size_t served = server.Requests().size();
            const size_t accepted = silent.Accepted();
            Store store(m_window);
            EXPECT_EQ(store.Request(slowUrl), kPending) << row;
            EXPECT_EQ(store.Request(silentUrl), kPending) << row;
            ASSERT_TRUE(
                PumpUntil([&] { return server.Requests().size() > served && silent.Accepted() > accepted; }, 5000))
                << row << ": both fetches under way";
            m_window.arrivals = 0;
            if (destroy) {
                store.Destroy();
            } else {
                Images().clear(store.Get());
                EXPECT_EQ(store.Request(L"ftp://127.0.0.1/x.gif"), kFailed) << row << ": the store still answers";
            }
            // The slow answer comes while nobody waits for it; the silent
            // server holds its connection until it stops.
            ASSERT_TRUE(PumpUntil([&] { return server.AnsweredPath("/slow.gif"); }, 5000)) << row;
            PumpUntil([] { return false; }, 500);
            EXPECT_EQ(m_window.arrivals, 0) << row << ": an abandoned fetch posted its arrival";
            // Only the silent server's transfer may still wait, in the network
            // library; the fetch workers themselves have ended.
            EXPECT_TRUE(PumpUntil([&] { return work.Running() <= runningAtStart + 1; }, 3000))
                << row << ": " << work.Running() << " jobs running, " << runningAtStart << " at the start";
            if (!destroy) {
                EXPECT_EQ(store.WaitSettled(server.Url("/quick.gif")), kReady) << row << ": a cleared store fetches anew";
                store.Destroy();
            }
        }
        silent.Stop();
    };
    // Once before counting, so that what the network, socket and imaging
    // libraries keep for the process once they have met this work is in
    // place: with only a plain fetch before the count, about one fresh
    // process in twenty-five counted one event more at the end. A handle
    // that the work itself leaves behind is left again by the counted
    // rounds and still fails. The warming threads end before the count:
    // counted while they ran, their handles would be missed at the end.
    const LONG runningBeforeWarming = work.Running();
    abandonFetchesInFlight();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PumpUntil([&] { return work.Running() <= runningBeforeWarming; }, 12000))
        << work.Running() << " jobs running, " << runningBeforeWarming << " before the warming rounds";
    const LONG runningBefore = work.Running();
    const LONG handlesBefore = ProcessHandles();
    ASSERT_GT(handlesBefore, 0);
    const std::vector<testing_support::ProcessHandle> handleListBefore = testing_support::ProcessHandleList();
    abandonFetchesInFlight();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(PumpUntil([&] { return work.Running() <= runningBefore && ProcessHandles() <= handlesBefore; },
                          12000))
        << work.Running() << " jobs running (" << runningBefore << " before), " << ProcessHandles() << " handles ("
        << handlesBefore << " before; " << testing_support::DescribeHandlesBeyond(handleListBefore) << ")";
}

// Many images at once: at most six fetches are in flight, the rest wait for
// one of them to end, and every image comes.
TEST_F(ImageStoreTest, AtMostSixImagesAreFetchedAtOnce) {
    constexpr size_t kImages = 12, kInFlight = 6;
    const std::string gif = ResourceBytes(L"QUAD.GIF");
    std::mutex lock;
    size_t active = 0, most = 0;
    LoopbackServer server([&](SOCKET client, const LoopbackRequest&, const volatile bool& stop) {
        {
            std::lock_guard<std::mutex> hold(lock);
            most = std::max(most, ++active);
        }
        // Each answer takes a while, so that fetches not held back overlap.
        for (int waited = 0; waited < 600 && !stop; waited += 20) Sleep(20);
        {
            std::lock_guard<std::mutex> hold(lock);
            --active;
        }
        LoopbackRoute route;
        route.body = gif;
        SendLoopbackAnswer(client, route);
    });
    ASSERT_TRUE(server.Started());
    Store store(m_window);
    std::vector<std::wstring> urls;
    for (size_t k = 0; k < kImages; ++k) urls.push_back(server.Url(("/i" + std::to_string(k) + ".gif").c_str()));
    for (size_t k = 0; k < kImages; ++k) EXPECT_EQ(store.Request(urls[k]), kPending) << "row " << k;
    for (size_t k = 0; k < kImages; ++k) EXPECT_EQ(store.WaitSettled(urls[k], nullptr, 120000), kReady) << "row " << k;
    std::lock_guard<std::mutex> hold(lock);
    EXPECT_LE(most, kInFlight);
    EXPECT_GE(most, 2u) << "fetches still overlap";
}

// Decoded images of one page share a budget of 64 MB: an image that would
// pass it fails (its alt text shows), and a store cleared for a new page
// starts again with the whole budget.
TEST_F(ImageStoreTest, DecodedImagesShareOneBudgetPerPage) {
    // 2048 x 2100 pixels: 17.2 MB decoded; three fit, a fourth does not.
    const std::string big = MakeBmp(2048, 2100, 24, 0x40);
    std::map<std::string, LoopbackRoute> routes;
    for (int k = 0; k < 4; ++k) routes["/big" + std::to_string(k) + ".bmp"] = LoopbackRoute{200, big};
    LoopbackServer server(routes);
    ASSERT_TRUE(server.Started());
    Store store(m_window);
    size_t ready = 0, failed = 0;
    for (int k = 0; k < 4; ++k) {
        const std::wstring url = server.Url(("/big" + std::to_string(k) + ".bmp").c_str());
        const LONG state = store.WaitSettled(url, nullptr, 120000);
        EXPECT_NE(state, kPending) << "row " << k;
        ready += state == kReady;
        failed += state == kFailed;
    }
    EXPECT_EQ(ready, 3u);
    EXPECT_EQ(failed, 1u);
    Images().clear(store.Get());
    EXPECT_EQ(store.WaitSettled(server.Url("/big3.bmp"), nullptr, 120000), kReady) << "a new page's budget";
}

}  // namespace

namespace {

// Many images asked for at once (as a page's layout asks) are fetched by a
// few workers (jobs on the process's thread pool) that live as long as the
// store: at most as many as fetches in flight, one of them idle taking a
// later image; no thread of the control's own; and none still running once
// the store is gone.
TEST_F(ImageStoreTest, ManyImagesAreFetchedByAFewWorkersThatEndWithTheStore) {
    constexpr int kImages = 24, kInFlight = 6;
    const wchar_t* const names[] = {L"QUAD.GIF", L"ALPHA.PNG", L"BLOCKS.JPG", L"BLOCKS.BMP", L"ANIM.GIF"};
    testing_support::ThreadStartCount threads(testing_support::HtmlView().module);
    ASSERT_TRUE(threads.Installed()) << "the control's thread starts are counted";
    testing_support::WorkCount work;
    ASSERT_TRUE(work.Available()) << "the control's jobs are counted";
    const LONG runningAtStart = work.Running();
    Store store(m_window);
    // Each address once (a query the resource loader drops), all asked for
    // before any has come.
    std::vector<std::wstring> urls;
    for (int k = 0; k < kImages; ++k)
        urls.push_back(ResourceUrl(names[k % std::size(names)]) + L"?" + std::to_wstring(k));
    for (int k = 0; k < kImages; ++k) EXPECT_EQ(store.Request(urls[k]), kPending) << "row " << k;
    for (int k = 0; k < kImages; ++k) EXPECT_EQ(store.WaitSettled(urls[k]), kReady) << "row " << k;
    const LONG started = work.Started();
    EXPECT_GE(started, 1);
    EXPECT_LE(started, kInFlight) << "workers started for " << kImages << " images";
    const std::wstring later = ResourceUrl(L"QUAD.GIF") + L"?later";
    EXPECT_EQ(store.WaitSettled(later), kReady);
    EXPECT_EQ(work.Started(), started) << "an idle worker fetched the later image";
    EXPECT_EQ(threads.Started(), 0) << "threads the control started of its own";
    store.Destroy();
    EXPECT_TRUE(PumpUntil([&] { return work.Running() <= runningAtStart; }, 5000))
        << work.Running() << " jobs running, " << runningAtStart << " at the start";
}

// A fetch that waits on a silent server holds its worker; an image asked for
// meanwhile gets a worker of its own and comes, long before that fetch ends.
TEST_F(ImageStoreTest, AnImageAskedForWhileAnotherWaitsOnASilentServerStillComes) {
    ASSERT_NE(testing_support::HtmlView().setFetchLimit, nullptr);
    struct ResetLimit {
        ~ResetLimit() { testing_support::HtmlView().setFetchLimit(0); }
    } reset;
    testing_support::HtmlView().setFetchLimit(10 * 60 * 1000);
    SilentListener silent;
    ASSERT_TRUE(silent.Started());
    const std::wstring silentUrl = silent.Url(L"http", "/image.gif");
    Store store(m_window);
    EXPECT_EQ(store.Request(silentUrl), kPending);
    ASSERT_TRUE(PumpUntil([&] { return silent.Accepted() > 0; }, 5000)) << "the silent fetch under way";
    const std::wstring later = ResourceUrl(L"BLOCKS.BMP");
    EXPECT_EQ(store.WaitSettled(later), kReady);
    EXPECT_EQ(store.Request(silentUrl), kPending) << "the silent fetch still waits";
    store.Destroy();
    silent.Stop();
}

}  // namespace
