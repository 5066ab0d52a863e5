// A window's client area as the window prints it (WM_PRINTCLIENT) into a
// 32-bit bitmap of the test's: what a page paints, read back without the
// screen (a window need not be shown, and nothing of another window over it
// counts). A pixel the window leaves unpainted keeps 0x7F7F7F.
#pragma once

#include <windows.h>

#include <cstring>
#include <vector>

namespace testing_support {

struct PrintedClient {
    int width = 0, height = 0;
    std::vector<DWORD> pixels;  // 0x00RRGGBB, the top row first
    COLORREF At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) return CLR_INVALID;
        const DWORD p = pixels[static_cast<size_t>(y) * width + x];
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
};

// Empty (no pixels) when the bitmap could not be made.
inline PrintedClient PrintClient(HWND window) {
    PrintedClient printed;
    RECT client = {};
    GetClientRect(window, &client);
    printed.width = client.right;
    printed.height = client.bottom;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = printed.width;
    info.bmiHeader.biHeight = -printed.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC memory = CreateCompatibleDC(nullptr);
    if (dib && memory && bits) {
        HGDIOBJ old = SelectObject(memory, dib);
        memset(bits, 0x7F, static_cast<size_t>(printed.width) * printed.height * 4);
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
        GdiFlush();
        const DWORD* first = static_cast<const DWORD*>(bits);
        printed.pixels.assign(first, first + static_cast<size_t>(printed.width) * printed.height);
        SelectObject(memory, old);
    }
    if (memory) DeleteDC(memory);
    if (dib) DeleteObject(dib);
    return printed;
}

}  // namespace testing_support
