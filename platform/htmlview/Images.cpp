// The page's images: one fetch thread per image, decoding on that thread,
// drawing on the window's.
#include "Images.h"
#include "Address.h"
#include "Fetch.h"
#include "ImageDecode.h"
#include "base/Owners.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <vector>

namespace htmlview {

// The state one image's fetch thread shares with the store.
//
// The thread reads the address and agent, writes `image` and then sets
// `finished`; the store reads `image` only after it has seen `finished`. The
// store abandons the fetch by setting `abandoned` and `cancel`: the thread
// then stops waiting on the network, posts nothing, and the last of the two
// owners frees what is left (a decoded image included) on its own thread.
struct ImageFetch {
    ImageFetch() : cancel(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ImageFetch(const ImageFetch&) = delete;
    ImageFetch& operator=(const ImageFetch&) = delete;

    void Abandon() {
        abandoned = true;
        SetEvent(cancel.Get());
    }

    HWND window = nullptr;
    std::wstring url;
    std::string userAgent;
    const UniqueKernelHandle cancel;  // set when abandoned
    std::atomic<bool> abandoned{false};
    std::atomic<bool> finished{false};
    std::unique_ptr<DecodedImage> image;  // written before `finished`; null when the image failed
};

namespace {

void RunImageFetch(const std::shared_ptr<ImageFetch>& fetch) {
    try {
        std::vector<char> bytes;
        if (FetchBytes(fetch->url, fetch->userAgent, kMaxImageBytes, fetch->cancel.Get(), bytes) && !fetch->abandoned) {
            const ScopedComInit com(COINIT_MULTITHREADED);
            if (com) fetch->image = DecodedImage::Decode(bytes.data(), bytes.size());
        }
    } catch (const std::bad_alloc&) {
        fetch->image.reset();  // out of memory: a failed image
    }
    fetch->finished = true;
    // A window that is gone drops the message.
    if (!fetch->abandoned) PostMessageW(fetch->window, kImageMessage, 0, 0);
}

// Blends the part `width` x `height` at the image's left-top into `dc` at
// (x, y), scaled to `targetWidth` x `targetHeight`; the image's alpha is
// kept.
bool Blend(HDC dc, HDC source, int x, int y, int targetWidth, int targetHeight, int width, int height) {
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return AlphaBlend(dc, x, y, targetWidth, targetHeight, source, 0, 0, width, height, blend) != FALSE;
}

}  // namespace

struct ImageStore::Entry {
    ImageInfo info;
    std::string userAgent;                 // while Pending and waiting its turn
    std::shared_ptr<ImageFetch> fetch;     // while Pending and under way
    std::unique_ptr<DecodedImage> image;   // once Ready
};

namespace {

// The memory a decoded image's bitmap holds (32 bits a pixel).
unsigned long long DecodedBytes(SIZE size) {
    return size.cx > 0 && size.cy > 0 ? 4ull * static_cast<unsigned long long>(size.cx) * size.cy : 0;
}

}  // namespace

ImageStore::ImageStore(HWND window) : m_window(window) {}

ImageStore::~ImageStore() { Clear(); }

ImageInfo ImageStore::Request(const std::wstring& url, const std::string& userAgent) {
    auto found = m_images.find(url);
    if (found != m_images.end()) return found->second->info;
    try {
        return Start(url, userAgent);
    } catch (const std::bad_alloc&) {
        return ImageInfo{ImageInfo::State::Failed, {}};  // out of memory: a failed image
    }
}

void ImageStore::SetPage(const std::wstring& pageUrl) { m_page = pageUrl; }

ImageInfo ImageStore::Start(const std::wstring& url, const std::string& userAgent) {
    // The entry is in place before its thread starts, so that nothing can
    // throw once a thread runs that the store would not abandon.
    Entry& entry = *m_images.emplace(url, std::make_unique<Entry>()).first->second;
    entry.info.state = ImageInfo::State::Failed;
    const bool web = StartsWithNoCase(url, L"http://") || StartsWithNoCase(url, L"https://");
    const bool reachable = m_page.empty() ? web || StartsWithNoCase(url, L"res://")
                                          : PageMayReach(m_page, url) && !StartsWithNoCase(url, L"about:");
    if (!reachable) return entry.info;
    entry.userAgent = userAgent;
    entry.info.state = ImageInfo::State::Pending;
    m_waiting.push_back(url);
    LaunchWaiting();
    return entry.info;
}

void ImageStore::LaunchWaiting() {
    while (m_inFlight < kMaxImageFetches && !m_waiting.empty()) {
        const std::wstring url = std::move(m_waiting.front());
        m_waiting.pop_front();
        auto found = m_images.find(url);
        if (found != m_images.end()) Launch(url, *found->second);
    }
}

void ImageStore::Launch(const std::wstring& url, Entry& entry) try {
    entry.info.state = ImageInfo::State::Failed;
    auto fetch = std::make_shared<ImageFetch>();
    if (!fetch->cancel.IsValid()) return;
    fetch->window = m_window;
    fetch->url = url;
    fetch->userAgent = std::move(entry.userAgent);
    std::function<void()> work = [fetch] { RunImageFetch(fetch); };
    entry.fetch = fetch;
    entry.info.state = ImageInfo::State::Pending;
    if (!StartWork(std::move(work))) {
        entry.fetch.reset();
        entry.info.state = ImageInfo::State::Failed;
        return;
    }
    ++m_inFlight;
} catch (const std::bad_alloc&) {
    entry.fetch.reset();
    entry.info.state = ImageInfo::State::Failed;  // out of memory: a failed image
}

ImageInfo ImageStore::Info(const std::wstring& url) const {
    auto found = m_images.find(url);
    return found != m_images.end() ? found->second->info : ImageInfo();
}

bool ImageStore::Draw(HDC dc, const std::wstring& url, const RECT& target) const {
    auto found = m_images.find(url);
    if (found == m_images.end() || !found->second->image) return false;
    const DecodedImage& image = *found->second->image;
    const SIZE size = image.Size();
    if (target.right <= target.left || target.bottom <= target.top) return true;  // nothing to cover
    // The bitmap is deselected (the selection ends) before its DC goes.
    const UniqueMemoryDC source(CreateCompatibleDC(dc));
    const ScopedSelectObject selection(source.Get(), image.Bitmap());
    return source && selection &&
           Blend(dc, source.Get(), target.left, target.top, target.right - target.left, target.bottom - target.top,
                 size.cx, size.cy);
}

bool ImageStore::DrawRepeatX(HDC dc, const std::wstring& url, const RECT& area) const {
    auto found = m_images.find(url);
    if (found == m_images.end() || !found->second->image) return false;
    const DecodedImage& image = *found->second->image;
    const SIZE size = image.Size();
    const int height = std::min<LONG>(size.cy, area.bottom - area.top);
    if (area.right <= area.left || height <= 0) return true;  // nothing to cover
    const UniqueMemoryDC source(CreateCompatibleDC(dc));
    const ScopedSelectObject selection(source.Get(), image.Bitmap());
    if (!source || !selection) return false;
    for (LONG x = area.left; x < area.right; x += size.cx) {
        const int width = std::min<LONG>(size.cx, area.right - x);
        if (!Blend(dc, source.Get(), x, area.top, width, height, width, height)) return false;
    }
    return true;
}

bool ImageStore::TakeArrivals() {
    bool changed = false;
    for (auto& item : m_images) {
        Entry& entry = *item.second;
        if (!entry.fetch || !entry.fetch->finished) continue;
        entry.image = std::move(entry.fetch->image);
        entry.fetch.reset();
        --m_inFlight;
        // Past the page's budget the image goes (freed here, on the window's
        // thread) and fails like a broken one.
        const unsigned long long bytes = entry.image ? DecodedBytes(entry.image->Size()) : 0;
        if (entry.image && bytes > kMaxDecodedImageBytes - m_decodedBytes) entry.image.reset();
        entry.info.state = entry.image ? ImageInfo::State::Ready : ImageInfo::State::Failed;
        if (entry.image) {
            entry.info.size = entry.image->Size();
            m_decodedBytes += bytes;
        }
        changed = true;
    }
    LaunchWaiting();
    return changed;
}

void ImageStore::Clear() {
    for (auto& item : m_images)
        if (item.second->fetch) item.second->fetch->Abandon();
    m_images.clear();
    m_waiting.clear();
    m_inFlight = 0;
    m_decodedBytes = 0;
}

}  // namespace htmlview
