#include "packedbytes.h"

#include <QString>

#include <cstring>
#include <system_error>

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

// The fastest level: the blocks are text lines that pack well.
QByteArray packBlock(const QByteArray &Raw)
{
    QByteArray block = qCompress(Raw, 1);
    // qCompress allocates for data that does not pack at all.
    block.squeeze();
    return block;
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
    m_tail.resize(at + Text.size());
    // Copied in one pass; a character past ASCII is seen at the end and the text converted.
    if (!copyAscii(Text, m_tail.data() + at)) {
        m_tail.resize(at);
        append(Text.toUtf8().append(End));
        return;
    }
    m_tail.append(End);
    m_size += Text.size() + End.size();
    packIfFull();
}

void PackedBytes::packIfFull()
{
    if (m_tail.size() < BlockSize)
        return;
    const QByteArray raw = std::move(m_tail);
    m_tail = QByteArray();
    try {
        m_blocks.push_back(
            std::async(std::launch::async, [raw] { return packBlock(raw); }).share());
    } catch (const std::system_error &) {
        // No thread to be had: packed here.
        std::promise<QByteArray> packed;
        packed.set_value(packBlock(raw));
        m_blocks.push_back(packed.get_future().share());
    }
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
    for (const std::shared_future<QByteArray> &block : m_blocks)
        out += qUncompress(block.get());
    out += m_tail;
    return out;
}
