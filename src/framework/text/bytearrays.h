// Byte arrays and the integers of the packet framing. Indexes are 0-based, as in byte arrays.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <cstdint>

// No byte has its top bit set.
bool IsAsciiBytes(QByteArrayView Bytes);

void AppendByte(QByteArray &Bytes, uint8_t B);
void AppendBytes(QByteArray &Dest, QByteArrayView Src);
void AppendUInt32BE(QByteArray &Bytes, uint32_t Value);
void AppendUInt32LE(QByteArray &Bytes, uint32_t Value);
void AppendTextUTF16(QByteArray &Bytes, QStringView Text);
// Bytes[Index..Index+3] big-endian; bytes beyond the end count 0.
uint32_t BytesToUInt32BE(QByteArrayView Bytes, qsizetype Index);
// The first 4 characters as ANSI bytes, big-endian; missing bytes count 0.
uint32_t TextToUInt32BE(QStringView Text);
// A 4-byte 8-bit text, most significant byte first.
QByteArray IntToBytes4BE(uint32_t Value);
// The ANSI bytes of the first 8 (4) characters, left-aligned: Packed puts the first byte lowest
// of the used bytes, the BE forms put it highest.
int64_t TextToInt64Packed(QStringView Text);
int64_t TextToInt64PackedBE(QStringView Text);
uint32_t TextToUInt32PackedBE(QStringView Text);
// Inserts Data in front of Bytes[Index]; False when Index is not inside the array.
[[nodiscard]] bool InsertBytesAt(QByteArray &Bytes, QByteArrayView Data, qsizetype Index);
// From Start; Start < 0 gives nothing, Count < 0 or past the end takes the rest.
void BytesCopy(QByteArrayView Bytes, qsizetype Start, qsizetype Count, QByteArray &Result);
// Count bytes from the system's secure random source, each from 0 to 254.
void RandomBytes(int Count, QByteArray &Bytes);
