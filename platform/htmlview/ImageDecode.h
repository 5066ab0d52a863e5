// Decoding of one image (GIF, PNG, JPEG, BMP; the first frame of an animated
// one) through the imaging component, within the bounds below.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>

#include "base/Owners.h"

namespace htmlview {

// Bounds of one image. A fetch past kMaxImageBytes stops there and fails; an
// image wider or taller than kMaxImageSide pixels fails on its header,
// before any pixel is decoded. The largest bitmap is thus 4096 x 4096 x 4
// bytes (64 MB).
constexpr size_t kMaxImageBytes = 16 * 1024 * 1024;
constexpr UINT kMaxImageSide = 4096;

// A decoded image: a top-down 32-bit DIB section of premultiplied BGRA that
// it owns and deletes. Made on any thread, drawn on one at a time.
class DecodedImage {
public:
    // Decodes `count` bytes (kept by the caller only for the call). Null when
    // they are no image the imaging component knows, the image is over the
    // bounds, memory or GDI ran out, or they are a GIF of a shape the imaging
    // component crashes on (a frame with no colour table at all). The calling thread must have COM
    // initialised.
    static std::unique_ptr<DecodedImage> Decode(const void* bytes, size_t count);

    // Deletes the bitmap, which must not be selected into a DC then.
    ~DecodedImage() = default;
    DecodedImage(const DecodedImage&) = delete;
    DecodedImage& operator=(const DecodedImage&) = delete;

    SIZE Size() const { return m_size; }
    // The bitmap, lent: the image keeps it.
    HBITMAP Bitmap() const { return m_bitmap.Get(); }

private:
    // Takes over `bitmap`.
    DecodedImage(HBITMAP bitmap, SIZE size) : m_bitmap(bitmap), m_size(size) {}
    UniqueBitmap m_bitmap;
    SIZE m_size;
};

}  // namespace htmlview
