#include "packedbytes.h"

#include <QString>

#include <cstring>

namespace {

// Copies Text to Out a byte a character; answers whether every character was ASCII (else Out
// holds garbage). Sixteen characters a step, which the compiler does in a few vector steps.
bool copyAscii(QStringView Text, char *Out)
{
    const char16_t *in = Text.utf16();
    const qsizetype n = Text.size();
    char16_t seen = 0;
    qsizetype i = 0;
    for (; i + 16 <= n; i += 16) {
        char16_t wide[16];
        char narrow[16];
        std::memcpy(wide, in + i, sizeof wide);
        for (int k = 0; k < 16; ++k) {
            seen |= wide[k];
            narrow[k] = char(wide[k]);
        }
        std::memcpy(Out + i, narrow, sizeof narrow);
    }
    for (; i < n; ++i) {
        seen |= in[i];
        Out[i] = char(in[i]);
    }
    return seen < 0x80;
}

} // namespace

void PackedBytes::reserveTail()
{
    if (m_tail.capacity() < BlockSize)
        m_tail.reserve(BlockSize);
}

void PackedBytes::append(QByteArrayView Bytes)
{
    reserveTail();
    m_tail.append(Bytes);
    m_size += Bytes.size();
    packIfFull();
}

void PackedBytes::appendUtf8(QStringView Text, QByteArrayView End)
{
    reserveTail();
    const qsizetype at = m_tail.size();
    m_tail.resize(at + Text.size() + End.size());
    char *out = m_tail.data() + at;
    // Copied in one pass; a character past ASCII is seen at the end and the text converted.
    if (!copyAscii(Text, out)) {
        m_tail.resize(at);
        append(Text.toUtf8().append(End));
        return;
    }
    if (!End.isEmpty())
        std::memcpy(out + Text.size(), End.data(), size_t(End.size()));
    m_size += Text.size() + End.size();
    packIfFull();
}

void PackedBytes::packIfFull()
{
    if (m_tail.size() < BlockSize)
        return;
    // The fastest level: the blocks are text lines that pack well, and the cost is per line.
    QByteArray block = qCompress(m_tail, 1);
    // qCompress allocates for data that does not pack at all.
    block.squeeze();
    m_blocks.append(std::move(block));
    m_tail.resize(0);
}

void PackedBytes::clear()
{
    m_blocks.clear();
    m_tail.clear();
    m_size = 0;
}

QByteArray PackedBytes::toByteArray() const
{
    QByteArray out;
    out.reserve(m_size);
    for (const QByteArray &block : m_blocks)
        out += qUncompress(block);
    out += m_tail;
    return out;
}
