// The page's images: a few fetch workers per page (jobs on the process's
// thread pool), decoding there, drawing on the window's thread.
#include "Images.h"
#include "Address.h"
#include "Fetch.h"
#include "ImageDecode.h"
#include "base/Owners.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

namespace htmlview {

// One image to fetch: the worker that takes it writes `image`; the store
// reads it once the fetch is on the finished list.
struct ImageFetch {
    std::wstring url;
    std::string userAgent;
    std::unique_ptr<DecodedImage> image;  // null when the image failed
};

// The fetch workers of one page's images, and what they share with the store.
// Each worker is one long job on the process's thread pool, holding a pool
// thread while it lives.
//
// Workers: the store's first fetch starts the first. A worker that takes a
// fetch while more wait, with no worker idle or on its way, starts the next,
// so that a page asking for many images at once pays for one start on the
// window's thread; the store starts one itself only when all are busy. There
// are never more than kMaxImageFetches (the store hands over no more at once
// either). A worker lives until Stop.
//
// Stop (the store cleared or gone) drops the fetches waiting and cancels
// those under way (`cancel`); the workers then end on their own, post
// nothing, and free what they hold, their shares keeping this state. A store
// that goes waits for them, a short while at most: a decode cannot be cut
// short, and the window's thread must not wait out one of the largest image.
// A store cleared for a new page does not wait: the step each worker is in
// (a connection or a file being opened for its fetch) cost the window's
// thread about 13 ms a page on a busy machine.
struct ImageWorkers {
    ImageWorkers() {
        ended.reserve(kMaxImageFetches);
        finished.reserve(kMaxImageFetches);
    }
    ImageWorkers(const ImageWorkers&) = delete;
    ImageWorkers& operator=(const ImageWorkers&) = delete;

    HWND window = nullptr;
    const UniqueKernelHandle cancel{CreateEventW(nullptr, TRUE, FALSE, nullptr)};  // set by Stop
    DriveTypes drives;  // of the page's local images, asked once per drive by any worker

    std::mutex lock;
    std::condition_variable wake;                          // a fetch queued, or Stop
    std::deque<std::unique_ptr<ImageFetch>> queued;        // under the lock
    std::vector<std::unique_ptr<ImageFetch>> finished;     // under the lock, until the store takes them
    bool told = false;    // under the lock: a message is posted for what is finished and not taken
    std::vector<UniqueKernelHandle> ended;  // each worker's, set when it has ended; under the lock, none added once stopping
    size_t idle = 0;      // workers waiting for a fetch, under the lock
    size_t starting = 0;  // workers started that have not yet looked for one, under the lock
    bool stopping = false;  // under the lock
};

namespace {

// How long a store that goes waits for its workers. A cancelled fetch ends
// at once; the bound is for a decode under way.
constexpr DWORD kStopWaitMs = 500;

void RunWorker(const std::shared_ptr<ImageWorkers>& shared);

// Starts one more worker, under the lock; false when there are enough, the
// workers stop, or none could be started.
bool AddWorkerLocked(const std::shared_ptr<ImageWorkers>& shared) {
    ImageWorkers& workers = *shared;
    if (workers.stopping || workers.ended.size() >= kMaxImageFetches) return false;
    UniqueKernelHandle ended;
    try {
        if (!StartWork([shared] { RunWorker(shared); }, &ended)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    workers.ended.push_back(std::move(ended));  // within the room reserved: throws nothing
    ++workers.starting;
    return true;
}

// Fetches and decodes one image (the worker's COM is ready when `com`).
void FetchImage(ImageFetch& fetch, HANDLE cancel, DriveTypes& drives, bool com) {
    try {
        std::vector<char> bytes;
        if (FetchBytes(fetch.url, fetch.userAgent, kMaxImageBytes, cancel, bytes, 0, &drives) && com &&
            WaitForSingleObject(cancel, 0) != WAIT_OBJECT_0)
            fetch.image = DecodedImage::Decode(bytes.data(), bytes.size());
    } catch (const std::bad_alloc&) {
        fetch.image.reset();  // out of memory: a failed image
    }
}

void RunWorker(const std::shared_ptr<ImageWorkers>& shared) {
    ImageWorkers& workers = *shared;
    // Decoding needs COM: once for the worker's life, not for each image, and
    // left when it returns, so that the pool thread goes back as it came.
    const ScopedComInit com(COINIT_MULTITHREADED);
    std::unique_lock<std::mutex> hold(workers.lock);
    --workers.starting;
    while (true) {
        ++workers.idle;
        workers.wake.wait(hold, [&] { return workers.stopping || !workers.queued.empty(); });
        --workers.idle;
        if (workers.stopping) return;
        std::unique_ptr<ImageFetch> fetch = std::move(workers.queued.front());
        workers.queued.pop_front();
        if (!workers.queued.empty() && workers.idle == 0 && workers.starting == 0) AddWorkerLocked(shared);
        hold.unlock();
        FetchImage(*fetch, workers.cancel.Get(), workers.drives, static_cast<bool>(com));
        hold.lock();
        // Stopped meanwhile: the image goes here, and nothing is posted.
        if (workers.stopping) return;
        try {
            workers.finished.push_back(std::move(fetch));  // at most kMaxImageFetches: within the room reserved
        } catch (const std::bad_alloc&) {
            return;  // never: the store hands over no more than the room
        }
        // A window that is gone drops the message. One that could not be
        // posted is posted by the next fetch that finishes.
        if (!workers.told) workers.told = PostMessageW(workers.window, kImageMessage, 0, 0) != FALSE;
    }
}

// Ends the workers as Stop above describes, waiting for them at most
// `waitMs`. Throws nothing.
void StopWorkers(ImageWorkers& workers, DWORD waitMs) {
    HANDLE ended[kMaxImageFetches];
    DWORD count = 0;
    {
        std::lock_guard<std::mutex> guard(workers.lock);
        workers.stopping = true;
        for (const UniqueKernelHandle& event : workers.ended) ended[count++] = event.Get();
    }
    SetEvent(workers.cancel.Get());
    workers.wake.notify_all();
    if (count && waitMs) WaitForMultipleObjects(count, ended, TRUE, waitMs);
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
    std::unique_ptr<DecodedImage> image;   // once Ready
};

namespace {

// The memory a decoded image's bitmap holds (32 bits a pixel).
unsigned long long DecodedBytes(SIZE size) {
    return size.cx > 0 && size.cy > 0 ? 4ull * static_cast<unsigned long long>(size.cx) * size.cy : 0;
}

}  // namespace

ImageStore::ImageStore(HWND window) : m_window(window) {}

ImageStore::~ImageStore() {
    if (m_workers) StopWorkers(*m_workers, kStopWaitMs);
    Clear();
}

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
    // The entry is in place before its fetch is handed over, so that nothing
    // can throw once a thread has it.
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
    auto fetch = std::make_unique<ImageFetch>();
    fetch->url = url;
    fetch->userAgent = std::move(entry.userAgent);
    if (!m_workers) {
        auto workers = std::make_shared<ImageWorkers>();
        if (!workers->cancel.IsValid()) return;
        workers->window = m_window;
        m_workers = std::move(workers);
    }
    {
        std::lock_guard<std::mutex> guard(m_workers->lock);
        m_workers->queued.push_back(std::move(fetch));
        // No worker free or on its way to take it: one more. With none at
        // all (none could be started) the image fails.
        if (m_workers->idle == 0 && m_workers->starting == 0 && !AddWorkerLocked(m_workers) &&
            m_workers->ended.empty()) {
            m_workers->queued.pop_back();
            return;
        }
    }
    m_workers->wake.notify_one();
    entry.info.state = ImageInfo::State::Pending;
    ++m_inFlight;
} catch (const std::bad_alloc&) {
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
    // Taken in batches the size of the bound, without allocating: the
    // workers never hold more finished fetches than that.
    std::unique_ptr<ImageFetch> arrived[kMaxImageFetches];
    while (m_workers) {
        size_t count = 0;
        {
            std::lock_guard<std::mutex> guard(m_workers->lock);
            auto& finished = m_workers->finished;
            count = std::min(finished.size(), kMaxImageFetches);
            std::move(finished.begin(), finished.begin() + count, arrived);
            finished.erase(finished.begin(), finished.begin() + count);
            m_workers->told = !finished.empty() && m_workers->told;
        }
        if (count == 0) break;
        for (size_t k = 0; k < count; ++k) {
            std::unique_ptr<ImageFetch> fetch = std::move(arrived[k]);
            --m_inFlight;
            auto found = m_images.find(fetch->url);
            if (found == m_images.end() || found->second->info.state != ImageInfo::State::Pending) continue;
            Entry& entry = *found->second;
            entry.image = std::move(fetch->image);
            // Past the page's budget the image goes (freed here, on the
            // window's thread) and fails like a broken one.
            const unsigned long long bytes = entry.image ? DecodedBytes(entry.image->Size()) : 0;
            if (entry.image && bytes > kMaxDecodedImageBytes - m_decodedBytes) entry.image.reset();
            entry.info.state = entry.image ? ImageInfo::State::Ready : ImageInfo::State::Failed;
            if (entry.image) {
                entry.info.size = entry.image->Size();
                m_decodedBytes += bytes;
            }
            changed = true;
        }
    }
    LaunchWaiting();
    return changed;
}

void ImageStore::Clear() {
    // The workers go first: once they are stopped nothing is handed to the
    // store from them, and they end on their own.
    if (m_workers) {
        StopWorkers(*m_workers, 0);
        m_workers.reset();
    }
    m_images.clear();
    m_waiting.clear();
    m_inFlight = 0;
    m_decodedBytes = 0;
}

}  // namespace htmlview
