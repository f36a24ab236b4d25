// Short copies done inline, without the C library's copy routine. On processors with the widest
// vector registers the library moves even a few bytes through the upper registers; on a path
// that gives up the processor at every step (a request waiting for its reply) that was measured
// to cost more than the copies themselves.
#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace detail {

// Size bytes (from sizeof(T) to twice that) as a word at each end; the words may overlap.
template <class T> inline void copyEnds(unsigned char *d, const unsigned char *s, size_t Size)
{
    T head, tail;
    std::memcpy(&head, s, sizeof(T));
    std::memcpy(&tail, s + Size - sizeof(T), sizeof(T));
    std::memcpy(d, &head, sizeof(T));
    std::memcpy(d + Size - sizeof(T), &tail, sizeof(T));
}

} // namespace detail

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
    if (Size >= 8)
        detail::copyEnds<uint64_t>(d, s, Size);
    else if (Size >= 4)
        detail::copyEnds<uint32_t>(d, s, Size);
    else if (Size >= 2)
        detail::copyEnds<uint16_t>(d, s, Size);
    else if (Size == 1)
        *d = *s;
}

// Text appended to Out through Out's own room: a line put together from a few short parts
// takes no call of the library per part. Text is not a part of Out.
inline void ShortAppend(QString &Out, QStringView Text)
{
    if (Text.isEmpty())
        return;
    const qsizetype at = Out.size();
    Out.resize(at + Text.size());
    ShortCopy(Out.data() + at, Text.data(), size_t(Text.size()) * sizeof(QChar));
}
