/*
 * Hands out zeroed buffers and takes them back for reuse by size. The destructor clears the marked
 * pages before it pools a buffer, so the constructor can pass a pooled one on as it is. This rests
 * on the marks: a page written without one would carry its bytes into the next user's memory.
 */
#include "sim/memory.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

namespace sim {

namespace {

struct Kept {
    uint32_t size;
    uint8_t* bytes;
    uint8_t* dirty;
};

// Enough for the machines a test keeps alive at once; more are freed.
constexpr size_t KEPT_MOST = 16;

struct Pool {
    std::vector<Kept> kept;
    ~Pool() {
        for (Kept& k : kept) {
            std::free(k.bytes);
            std::free(k.dirty);
        }
    }
};

thread_local Pool pool;

// Rounds up, so a short last page has a flag too: 1025 bytes give (1025 + 1023) >> 10 = 2.
uint32_t pages(uint32_t bytes) { return (bytes + (1u << PageBuffer::PAGE_SHIFT) - 1) >> PageBuffer::PAGE_SHIFT; }

}  // namespace

PageBuffer::PageBuffer(uint32_t bytes) : size_(bytes) {
    for (size_t i = pool.kept.size(); i-- > 0;) {
        if (pool.kept[i].size != bytes) continue;
        bytes_ = pool.kept[i].bytes;
        dirty_ = pool.kept[i].dirty;
        pool.kept.erase(pool.kept.begin() + long(i));
        return;
    }
    bytes_ = static_cast<uint8_t*>(std::calloc(bytes, 1));
    dirty_ = static_cast<uint8_t*>(std::calloc(pages(bytes), 1));
    // A constructor that throws gets no destructor call, so whichever half was allocated is freed
    // here.
    if (!bytes_ || !dirty_) {
        std::free(bytes_);
        std::free(dirty_);
        throw std::bad_alloc();
    }
}

void PageBuffer::clear_written() {
    const uint32_t page = 1u << PAGE_SHIFT;
    for (uint32_t p = 0, n = pages(size_); p < n; ++p) {
        if (!dirty_[p]) continue;
        uint32_t start = p * page;
        std::memset(bytes_ + start, 0, std::min(page, size_ - start));
        dirty_[p] = 0;
    }
}

PageBuffer::~PageBuffer() {
    clear_written();
    if (pool.kept.size() < KEPT_MOST) {
        pool.kept.push_back({size_, bytes_, dirty_});
        return;
    }
    std::free(bytes_);
    std::free(dirty_);
}

}  // namespace sim
