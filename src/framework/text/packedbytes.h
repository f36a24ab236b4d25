// Bytes appended in order and read back whole, held as zlib blocks behind a raw tail: a record
// that grows with every line of a long run and is seldom read costs a fraction of its size.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringView>

class PackedBytes
{
public:
    // Raw bytes gathered before a block is packed.
    static constexpr qsizetype BlockSize = 64 * 1024;

    void append(QByteArrayView Bytes);
    // Text as UTF-8, then End: as append(Text.toUtf8() + End), without the copy for ASCII.
    void appendUtf8(QStringView Text, QByteArrayView End);
    void clear();
    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    QByteArray toByteArray() const;

private:
    void reserveTail();
    void packIfFull();

    QList<QByteArray> m_blocks;
    QByteArray m_tail;
    qsizetype m_size = 0;
};
