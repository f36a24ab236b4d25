/*
 * Hands out blocks one after another from 64 MiB regions and counts the live ones in each. A freed
 * block's room is not reused; the region is unmapped when its count reaches zero. One mutex guards
 * the region list, and an atomic copy of its length spares foreign pointers the lock.
 */
#include "hugepagearena.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include <sys/mman.h>

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
constexpr size_t kRegionSize = size_t(64) << 20;
constexpr size_t kAlign = alignof(std::max_align_t);

struct Region
{
    char *base = nullptr;
    size_t used = 0;
    size_t live = 0;
};

struct Arena
{
    // Read without the lock: no region, no block of the arena.
    std::atomic<size_t> regionCount = 0;
    std::mutex lock;
    std::vector<Region> regions;
    // The region blocks are taken from; -1 when none.
    int current = -1;
};

Arena &arena()
{
    static Arena a;
    return a;
}

// A region's mapping, starting on a huge page boundary so that all of it can be backed.
char *mapRegion()
{
    constexpr size_t size = kRegionSize;
    // The spare 2 MiB leave room to align: a mapping 1 MiB past a boundary loses 1 MiB at each
    // end.
    const size_t mapped = size + kHugePage;
    void *p = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    char *raw = static_cast<char *>(p);
    char *base = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(raw) + kHugePage - 1) &
                                          ~uintptr_t(kHugePage - 1));
    if (base > raw)
        munmap(raw, size_t(base - raw));
    if (char *end = base + size; end < raw + mapped)
        munmap(end, size_t(raw + mapped - end));
    // Only a hint: if it is refused, the region works with ordinary pages.
    madvise(base, size, MADV_HUGEPAGE);
    return base;
}

} // namespace

void *hugePageArenaAllocate(size_t Size)
{
    // With kAlign 16, a Size of 20 becomes 32; a Size so large that the sum wraps becomes 0 and is
    // refused below.
    const size_t size = (Size + kAlign - 1) & ~(kAlign - 1);
    if (size == 0 || size > kRegionSize / 4)
        return nullptr;
    Arena &a = arena();
    const std::lock_guard guard(a.lock);
    // A region left here gets no more blocks, even if smaller ones would fit.
    if (a.current < 0 || a.regions[size_t(a.current)].used + size > kRegionSize) {
        char *base = mapRegion();
        if (!base)
            return nullptr;
        a.regions.push_back(Region{base, 0, 0});
        a.regionCount.store(a.regions.size(), std::memory_order_relaxed);
        a.current = int(a.regions.size()) - 1;
    }
    Region &r = a.regions[size_t(a.current)];
    void *block = r.base + r.used;
    r.used += size;
    ++r.live;
    return block;
}

bool hugePageArenaFree(void *Block)
{
    Arena &a = arena();
    // Relaxed order is enough: whoever holds a live block already saw its region counted.
    if (a.regionCount.load(std::memory_order_relaxed) == 0)
        return false;
    const std::lock_guard guard(a.lock);
    char *p = static_cast<char *>(Block);
    for (size_t i = 0; i < a.regions.size(); ++i) {
        Region &r = a.regions[i];
        if (p < r.base || p >= r.base + kRegionSize)
            continue;
        if (--r.live == 0) {
            munmap(r.base, kRegionSize);
            a.regions.erase(a.regions.begin() + std::ptrdiff_t(i));
            a.regionCount.store(a.regions.size(), std::memory_order_relaxed);
            // Erasing moves later regions down: with current 3 and i 1, current becomes 2.
            if (a.current == int(i))
                a.current = -1;
            else if (a.current > int(i))
                --a.current;
        }
        return true;
    }
    return false;
}
