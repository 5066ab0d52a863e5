// The page's images (<img> and background images): fetched off the window's
// thread from what the page may reach, decoded through the imaging component
// to premultiplied 32-bit bitmaps, drawn by the painter.
#pragma once

#include <windows.h>

#include <deque>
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
struct ImageWorkers;

// Bounds of one page's images: fetches in flight at once (the rest wait their
// turn, pending), which is also the most fetch workers a store has, and the
// memory of the decoded bitmaps together; an image that would pass it fails
// (its alt text shows).
constexpr size_t kMaxImageFetches = 6;
constexpr unsigned long long kMaxDecodedImageBytes = 64ull * 1024 * 1024;

// The images of one view window. Used on the window's thread only. The
// page's fetch workers (jobs on the process's thread pool, started with its
// first fetch) touch nothing of the store, only the state they share with
// it, and end when it is cleared or goes (see ImageWorkers for what waits
// for them).
class ImageStore {
public:
    explicit ImageStore(HWND window);  // the view window that receives kImageMessage
    ~ImageStore();                     // as Clear, and waits a short while at most for the workers to end
    ImageStore(const ImageStore&) = delete;
    ImageStore& operator=(const ImageStore&) = delete;

    // The address of the page whose images the store holds: it decides what
    // the store may fetch (PageMayReach). Until one is set the store fetches
    // from http, https and res: (the program's own use). Call after Clear.
    void SetPage(const std::wstring& pageUrl);
    // Asks for the image at an absolute address; the first ask starts its
    // fetch off the window's thread (or queues it behind those in flight),
    // later asks answer what is known. `userAgent` is the session's agent
    // (SessionUserAgent()). An address the page may not reach, of a scheme
    // without images, or a fetch that cannot start, is Failed. Throws nothing.
    ImageInfo Request(const std::wstring& url, const std::string& userAgent);
    // What is known of an image without asking for it (Pending when never asked).
    ImageInfo Info(const std::wstring& url) const;
    // Draws the image scaled into `target` (transparency kept); false when it is not ready.
    bool Draw(HDC dc, const std::wstring& url, const RECT& target) const;
    // Tiles the image along x over `area`, starting at its left-top, each
    // tile at the natural size and clipped to `area` (background-image with
    // repeat-x); false when not ready.
    bool DrawRepeatX(HDC dc, const std::wstring& url, const RECT& area) const;
    // Takes what the fetch workers have brought (call on kImageMessage) and
    // starts the fetches that waited; true when some image changed state.
    bool TakeArrivals();
    // A new document: forgets every image, cancels the fetches in flight and
    // lets the fetch workers end (without waiting for them).
    void Clear();

private:
    struct Entry;
    ImageInfo Start(const std::wstring& url, const std::string& userAgent);  // the first ask for `url`
    void Launch(const std::wstring& url, Entry& entry);  // starts a queued entry's fetch
    void LaunchWaiting();                                 // while fewer than the bound are in flight
    HWND m_window;
    std::wstring m_page;  // empty: no page set
    std::map<std::wstring, std::unique_ptr<Entry>> m_images;
    std::deque<std::wstring> m_waiting;  // pending images not yet started, in the order asked
    std::shared_ptr<ImageWorkers> m_workers;  // the page's fetch workers; null until the first fetch
    size_t m_inFlight = 0;               // fetches handed to the workers and not yet taken
    unsigned long long m_decodedBytes = 0;  // of the Ready images' bitmaps
};

}  // namespace htmlview
