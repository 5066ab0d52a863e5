// Decoding through the imaging component's factory, to premultiplied BGRA.
#include "ImageDecode.h"

#include "base/Owners.h"

#include <wincodec.h>
#include <cstring>
#include <new>

namespace htmlview {
namespace {

// Skips a run of data sub-blocks (each a length byte and that many bytes, up
// to a zero length) starting at `at`: false when the run does not end inside
// the data.
bool SkipSubBlocks(const unsigned char* bytes, size_t count, size_t* at) {
    while (*at < count) {
        const size_t length = bytes[*at];
        if (length == 0) {
            ++*at;
            return true;
        }
        *at += length + 1;
    }
    return false;
}

// The imaging component's GIF decoder ends the process (an access violation
// on its own thread's stack) on a frame that has neither the screen's global
// colour table nor a local one. A GIF is handed over only when it has a
// global table, or when every frame up to the trailer or the end of the data
// carries its own and every block lies inside the data; anything that is no
// GIF passes.
bool GifIsSafeToDecode(const unsigned char* bytes, size_t count) {
    if (count < 6 || memcmp(bytes, "GIF8", 4) != 0) return true;
    constexpr size_t kScreenEnd = 13;  // signature, version, logical screen descriptor
    if (count < kScreenEnd) return false;
    if (bytes[10] & 0x80) return true;  // the global table colours every frame
    size_t at = kScreenEnd;
    while (at < count) {
        switch (bytes[at]) {
        case 0x3B:  // trailer: what follows is not read
            return true;
        case 0x21:  // extension: introducer, label, sub-blocks
            at += 2;
            if (!SkipSubBlocks(bytes, count, &at)) return false;
            break;
        case 0x2C: {  // image descriptor: 10 bytes, the flags last
            if (count - at < 10) return false;
            const unsigned char flags = bytes[at + 9];
            if (!(flags & 0x80)) return false;
            at += 10 + 3 * (size_t{2} << (flags & 7));  // the local table
            ++at;                                        // the code size
            if (!SkipSubBlocks(bytes, count, &at)) return false;
            break;
        }
        default:  // no block the format knows
            return false;
        }
    }
    return true;
}

}  // namespace

std::unique_ptr<DecodedImage> DecodedImage::Decode(const void* bytes, size_t count) {
    if (!bytes || count == 0 || count > kMaxImageBytes) return nullptr;
    if (!GifIsSafeToDecode(static_cast<const unsigned char*>(bytes), count)) return nullptr;
    ComPtr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.Receive()))))
        return nullptr;
    // The stream reads the caller's bytes in place: it goes before they do.
    ComPtr<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.Receive())) ||
        FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(bytes)), static_cast<DWORD>(count))))
        return nullptr;
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                decoder.Receive())))
        return nullptr;
    ComPtr<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, frame.Receive()))) return nullptr;
    UINT width = 0, height = 0;
    if (FAILED(frame->GetSize(&width, &height))) return nullptr;
    // Checked on the header, before a pixel is decoded or a bitmap made.
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return nullptr;
    ComPtr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.Receive())) ||
        FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                                     0.0, WICBitmapPaletteTypeCustom)))
        return nullptr;

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down, as the converter writes rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap.Get() || !bits) return nullptr;
    const UINT stride = width * 4;
    if (FAILED(converter->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits)))) return nullptr;
    GdiFlush();  // the pixels are in place before another thread draws them
    const SIZE size = {static_cast<LONG>(width), static_cast<LONG>(height)};
    std::unique_ptr<DecodedImage> image(new (std::nothrow) DecodedImage(bitmap.Get(), size));
    if (image) bitmap.Release();
    return image;
}

}  // namespace htmlview
