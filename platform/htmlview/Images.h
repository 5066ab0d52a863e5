// The page's images (<img> and background images): fetched off the window's
// thread from http, https and res:, decoded through the imaging component to
// premultiplied 32-bit bitmaps, drawn by the painter.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>

namespace htmlview {

// Posted to the view window when an image has arrived or failed; the window
// then calls ImageStore::TakeArrivals. Carries nothing in wParam or lParam.
constexpr UINT kImageMessage = WM_APP + 0x102;

struct ImageInfo {
    enum class State { Pending, Ready, Failed };
    State state = State::Pending;
    SIZE size = {};  // natural size once Ready
};

class DecodedImage;
struct ImageFetch;

// The images of one view window. Used on the window's thread only; the fetch
// threads touch nothing of the store, only the shared state of their own
// fetch, which the store abandons when it forgets the image or goes.
class ImageStore {
public:
    explicit ImageStore(HWND window);  // the view window that receives kImageMessage
    ~ImageStore();                     // abandons fetches in flight (their threads must not touch a freed store)
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    // Asks for the image at an absolute address (http, https or res:); the
    // first ask starts its fetch off the window's thread, later asks answer
    // what is known. `userAgent` is the session's agent (SessionUserAgent()).
    // An address of another scheme, or a fetch that cannot start, is
    // Failed. Throws nothing.
    ImageInfo Request(const std::wstring& url, const std::string& userAgent);
    // What is known of an image without asking for it (Pending when never asked).
    ImageInfo Info(const std::wstring& url) const;
    // Draws the image scaled into `target` (transparency kept); false when it is not ready.
    bool Draw(HDC dc, const std::wstring& url, const RECT& target) const;
    // Tiles the image along x over `area`, starting at its left-top, each
    // tile at the natural size and clipped to `area` (background-image with
    // repeat-x); false when not ready.
    bool DrawRepeatX(HDC dc, const std::wstring& url, const RECT& area) const;
    // Takes what the fetch threads have brought (call on kImageMessage);
    // true when some image changed state.
    bool TakeArrivals();
    // A new document: forgets every image and abandons the fetches in flight.
    void Clear();

private:
    struct Entry;
    ImageInfo Start(const std::wstring& url, const std::string& userAgent);  // the first ask for `url`
    HWND m_window;
    std::map<std::wstring, std::unique_ptr<Entry>> m_images;
};

}  // namespace htmlview
