// The "$" escapes: "$" + 2 hex digits is one byte of the ANSI code page, "$$" + 4 hex digits
// one UTF-16 code unit, "$24" the "$" itself. Comma pieces are ","-lists whose items carry
// their own commas as "$2C".
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <bitset>

// A set of 8-bit character codes; codes above 255 are never in a set.
using TSysCharSet = std::bitset<256>;
// The set of the Latin-1 characters of Chars.
TSysCharSet CharSetOf(QStringView Chars);

// A character with RangeLow < code < RangeHigh is escaped when its membership in CharSet
// differs from InvertSet; every character outside the open interval is escaped; "$" always.
QString EncodeDollarHex(QStringView Text, const TSysCharSet &CharSet, bool InvertSet, int RangeLow,
                        int RangeHigh);
QString EncodeDollarHexSet(QStringView Text, const TSysCharSet &CharSet);
// Codes 0-31, 128 and above, and the characters " # $ ' < >.
QString EncodeDollarHexSafe(QStringView Text);
QString EncodeDollarHexCtl(QStringView Text);
QString EncodeDollarHexCtlEx(QStringView Text, bool IncludeTabCRLF);
QString EncodeDollarHexNonAscii(QStringView Text);
QString EncodeDollarHexNonAsciiCRLF(QStringView Text);
QString EncodeDollarHexChar(QStringView Text, char16_t CharCode);
QString EncodeDollarHexHash(QStringView Text);
QString EncodeDollarHexComma(QStringView Text);
// The 8-bit form: ANSI bytes 0-31, 128-255 and the six safe-set characters as "$" + byte.
QString EncodeDollarHexAnsi(QStringView Text);

QString DecodeDollarHex(QStringView Text);
QString DecodeDollarHex(const QString &Text);
// Decodes through the process-wide decoder hook (DecodeDollarHex).
QString DecodeDollarText(QStringView Text);
QString DecodeDollarText(const QString &Text);
// DecodeDollarText would give Text back as it is: the standard decoder and no "$" in it.
bool DecodeDollarTextKeeps(QStringView Text);
// The standard decoder is in place: a text without "$" decodes to itself.
bool DecodeDollarTextStandard();
using TDecodeDollarTextProc = QString (*)(QStringView Text);
extern TDecodeDollarTextProc DecodeDollarTextProc;

// Rewrites every escape: KeepUnicode False gives "$" + ANSI byte for all of them, True lets
// the character's code choose the two- or four-digit form.
QString RecodeDollarHex(QStringView Text, bool KeepUnicode);

// Comma pieces (device and printer parameters).
QString JoinCommaEscaped(const QStringList &Items);
QString CommaPiece(QStringView Text, int Index, int Count = 1);
int CommaPieceInt(QStringView Text, int Index, int Default);
QString CommaPieceTrim(QStringView Text, int Index, int Count = 1);
QString CommaPieceSet(QStringView Text, int Index, QStringView Value);
