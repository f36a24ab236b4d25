// Room for large, short-lived structures (a big document's tree) in regions the kernel may back
// with huge pages: far fewer page faults and TLB misses than small blocks from the heap.
#pragma once

#include <cstddef>

// A block of Size bytes from the arena (aligned for any type), or nullptr when no region can be
// mapped. The room of a region is given back only when all its blocks are freed.
void *hugePageArenaAllocate(size_t Size);

// Frees a block when it came from the arena; false (and nothing done) for any other pointer.
bool hugePageArenaFree(void *Block);
