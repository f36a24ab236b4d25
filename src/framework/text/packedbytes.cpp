#include "packedbytes.h"

void PackedBytes::append(QByteArrayView Bytes)
{
    if (m_tail.capacity() < BlockSize)
        m_tail.reserve(BlockSize);
    m_tail.append(Bytes);
    m_size += Bytes.size();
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
