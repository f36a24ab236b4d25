// Short copies done inline, without the C library's copy routine. On processors with the widest
// vector registers the library copies even a few bytes through the upper registers, whose state
// the system then saves and restores at every switch of thread; a path that copies a few short
// texts between waits for a peer pays more for that than for the copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Copies Size bytes from Src to Dst (the ranges do not overlap). Long runs go to the library.
inline void ShortCopy(void *Dst, const void *Src, size_t Size)
{
    auto *d = static_cast<unsigned char *>(Dst);
    const auto *s = static_cast<const unsigned char *>(Src);
    if (Size > 2048) {
        std::memcpy(d, s, Size);
        return;
    }
    // Constant sizes below are moved by plain loads and stores; a tail is one move that overlaps
    // the bytes already copied.
#if defined(__SSE2__)
    if (Size >= 16) {
        const unsigned char *end = s + Size;
        unsigned char *dEnd = d + Size;
        for (; s + 16 <= end; s += 16, d += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(d),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(s)));
        if (s != end)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dEnd - 16),
                             _mm_loadu_si128(reinterpret_cast<const __m128i *>(end - 16)));
        return;
    }
#else
    for (; Size >= 8; Size -= 8, s += 8, d += 8)
        std::memcpy(d, s, 8);
#endif
    if (Size >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, s, 8);
        std::memcpy(&tail, s + Size - 8, 8);
        std::memcpy(d, &head, 8);
        std::memcpy(d + Size - 8, &tail, 8);
    } else if (Size >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, s, 4);
        std::memcpy(&tail, s + Size - 4, 4);
        std::memcpy(d, &head, 4);
        std::memcpy(d + Size - 4, &tail, 4);
    } else if (Size >= 2) {
        uint16_t head, tail;
        std::memcpy(&head, s, 2);
        std::memcpy(&tail, s + Size - 2, 2);
        std::memcpy(d, &head, 2);
        std::memcpy(d + Size - 2, &tail, 2);
    } else if (Size == 1) {
        *d = *s;
    }
}
