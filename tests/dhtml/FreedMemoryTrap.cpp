#include "FreedMemoryTrap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace {

std::atomic<std::size_t> g_armedSize{0};
std::atomic<long> g_calls{0};
std::mutex g_lock;
// Under g_lock. Its room is made before the trap is armed and never grows:
// a growing list would give its old buffer back through the delete it
// serves, with the lock held.
std::vector<void*>* g_kept = nullptr;
constexpr std::size_t kMostKept = 4096;

// Reached through any table entry: every argument is left alone (the caller
// owns the stack on this target) and 0 is the answer.
std::uintptr_t TrapFunction() {
    g_calls.fetch_add(1);
    return 0;
}

constexpr std::size_t kTableEntries = 128;

struct TrapTable {
    void* entries[kTableEntries];
    TrapTable() {
        for (void*& entry : entries) entry = reinterpret_cast<void*>(&TrapFunction);
    }
};
TrapTable g_table;

// An object whose table is the trap table.
struct TrapObject {
    void* const* table = g_table.entries;
};
TrapObject g_object;

// Fills a freed block: the table first, the trap object's address after.
void Poison(void* block, std::size_t size) noexcept {
    auto* words = static_cast<void**>(block);
    const std::size_t count = size / sizeof(void*);
    if (count == 0) return;
    words[0] = g_table.entries;
    for (std::size_t i = 1; i < count; ++i) words[i] = &g_object;
}

// Keeps the block when the trap is armed for its size; false otherwise.
bool Keep(void* block, std::size_t size) noexcept {
    if (!block || size < sizeof(void*) || size != g_armedSize.load()) return false;
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_kept || g_kept->size() == g_kept->capacity()) return false;
    g_kept->push_back(block);
    Poison(block, size);
    return true;
}

}  // namespace

// The program's sized delete: everything else as the library's own (the
// library's operator new takes its blocks from malloc).
void operator delete(void* block, std::size_t size) noexcept {
    if (Keep(block, size)) return;
    std::free(block);
}

namespace freed_memory_trap {

FreedMemoryTrap::FreedMemoryTrap(std::size_t objectSize) {
    auto* kept = new std::vector<void*>;
    kept->reserve(kMostKept);
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_kept = kept;
    }
    g_calls.store(0);
    g_armedSize.store(objectSize);
}

FreedMemoryTrap::~FreedMemoryTrap() {
    g_armedSize.store(0);
    std::vector<void*>* kept = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        kept = g_kept;
        g_kept = nullptr;
    }
    for (void* block : *kept) std::free(block);
    delete kept;
}

std::size_t FreedMemoryTrap::BlocksKept() const {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_kept ? g_kept->size() : 0;
}

long FreedMemoryTrap::Calls() const { return g_calls.load(); }

}  // namespace freed_memory_trap
