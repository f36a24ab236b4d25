// Text forms of bytes and characters: twin letters, low-byte escapes, hex, decimal character
// codes and backslash escapes.
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>

// Each character's ANSI byte as two letters "A" + high nibble, "A" + low nibble.
QString ToTwinChars(QStringView Text);
QString FromTwinChars(QStringView Text);
void BytesToTwinChars(QByteArray &Bytes);
// Fails (False, empty array) at a pair that is not two letters "A".."P"; trims first.
[[nodiscard]] bool TwinCharsToBytes(QByteArray &Bytes);

// Bytes 1, 2, 3 become byte 1 followed by "1", "2", "3".
void EscapeLowBytes(QByteArray &Bytes);
// Fails (False) on a byte 1 at the very end.
[[nodiscard]] bool UnescapeLowBytes(QByteArray &Bytes);

// Four upper-case hex digits per character.
QString StringToHex(QStringView Text);
QString HexToWideText(QStringView Hex, QChar DefaultChar = u'?');
// Two upper-case hex digits per character, from the low byte of its code.
QString StringToHexA(QStringView Text);
QString HexToAnsiText(QStringView Hex, QChar DefaultChar = u'?');

// "#" + decimal code per character.
QString EncodeCharCodes(QStringView Text);
void EncodeCharCodes(QStringView Text, QString &Result);
QString DecodeCharCodes(QStringView Text);
QString DecodeBackslashEscapes(QStringView Text);
// "#..." by DecodeCharCodes, anything else by DecodeBackslashEscapes.
QString DecodeEscText(QStringView Text);
void DecodeEscText(QStringView Text, QString &Result);
// Device escape sequences stored as a begin and an end part separated by Sep: the text is
// "$"-decoded, and the parts chosen by PartMask (1 first, 2 second) are joined, each decoded by
// DecodeEscText unless Raw.
QString EscSeqParts(QStringView Text, int PartMask, bool Raw, QStringView Sep = u"\x1E");
