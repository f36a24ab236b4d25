// Bytes appended in order and read back whole, held as zlib blocks behind a raw tail: a record
// that grows with every line of a long run and is seldom read costs a fraction of its size.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

class PackedBytes
{
public:
    // Raw bytes gathered before a block is packed.
    static constexpr qsizetype BlockSize = 64 * 1024;

    void append(QByteArrayView Bytes);
    void clear();
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    QByteArray toByteArray() const;

private:
    QList<QByteArray> m_blocks;
    QByteArray m_tail;
    qsizetype m_size = 0;
};
