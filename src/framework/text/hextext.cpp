#include "hextext.h"

#include "dollarescapes.h"
#include "pieces.h"

#include "platform/codepage.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

QChar ansiChar(int byte)
{
    return QChar(ansiCodePage().toChar(uchar(byte & 0xFF)));
}

// Up to three octal digits from the start of Text, read until the first other character.
QChar octalChar(QStringView text)
{
    int v = 0;
    for (QChar c : text.left(3)) {
        if (c < u'0' || c > u'7')
            break;
        v = v * 8 + (c.unicode() - u'0');
    }
    return ansiChar(v);
}

QChar hexUnit(QStringView digits)
{
    if (digits.size() != 4)
        return QChar(u'?');
    const int v = hexDigitsValue(digits);
    return v < 0 ? QChar(u'?') : QChar(char16_t(v));
}

// "\" and a letter (either case) for a control character or one of the characters that the
// command syntax reserves.
char16_t namedEscape(char16_t letter)
{
    struct Named
    {
        char16_t letter;
        char16_t value;
    };
    static constexpr Named kNamed[] = {
        {u'a', 7},    {u'b', 8},    {u't', 9},    {u'n', 10},   {u'v', 11},
        {u'f', 12},   {u'r', 13},   {u'e', 27},   {u'p', u'|'}, {u'o', u'{'},
        {u'c', u'}'}, {u'l', u'<'}, {u'g', u'>'},
    };
    const char16_t lower = letter >= u'A' && letter <= u'Z' ? letter + (u'a' - u'A') : letter;
    for (const Named &named : kNamed) {
        if (named.letter == lower)
            return named.value;
    }
    return 0;
}

// An escape with a value: decodes what follows its letter at Text[i] into out and answers
// the position after it.
using ValueEscapeDecode = qsizetype (*)(QStringView Text, qsizetype i, QString &out);

// "\#" and up to three decimal digits; a space when they are no number.
qsizetype decodeDecimalEscape(QStringView Text, qsizetype i, QString &out)
{
    const QStringView digits = Text.mid(i, 3);
    out += QChar(char16_t(StrToIntDef(digits, 32) & 0xFFFF));
    return i + digits.size();
}

// "\" and up to three octal digits (the first one just read) for an ANSI character.
qsizetype decodeOctalEscape(QStringView Text, qsizetype i, QString &out)
{
    out += octalChar(Text.mid(i - 1, 3));
    return qMin(Text.size(), i + 2);
}

// "\0" alone is the character 0.
qsizetype decodeZeroEscape(QStringView Text, qsizetype i, QString &out)
{
    if (i < Text.size() && Text[i] >= u'0' && Text[i] <= u'7')
        return decodeOctalEscape(Text, i, out);
    out += QChar(char16_t(0));
    return i;
}

// "\x" and two hex digits for an ANSI character.
qsizetype decodeAnsiHexEscape(QStringView Text, qsizetype i, QString &out)
{
    const QStringView digits = Text.mid(i, 2);
    const int v = digits.size() == 2 ? hexDigitsValue(digits) : -1;
    out += v < 0 ? QChar(u'?') : ansiChar(v);
    return i + digits.size();
}

// "\u" and four hex digits for a UTF-16 unit.
qsizetype decodeUnitEscape(QStringView Text, qsizetype i, QString &out)
{
    const QStringView digits = Text.mid(i, 4);
    out += hexUnit(digits);
    return i + digits.size();
}

// "\U" and eight hex digits for two UTF-16 units.
qsizetype decodeUnitPairEscape(QStringView Text, qsizetype i, QString &out)
{
    const QStringView digits = Text.mid(i, 8);
    out += hexUnit(digits.left(4));
    out += hexUnit(digits.mid(4));
    return i + digits.size();
}

ValueEscapeDecode valueEscape(char16_t letter)
{
    struct ValueEscape
    {
        char16_t letter;
        ValueEscapeDecode decode;
    };
    static constexpr ValueEscape kValueEscapes[] = {
        {u'#', decodeDecimalEscape},  {u'0', decodeZeroEscape},    {u'1', decodeOctalEscape},
        {u'2', decodeOctalEscape},    {u'3', decodeOctalEscape},   {u'4', decodeOctalEscape},
        {u'5', decodeOctalEscape},    {u'6', decodeOctalEscape},   {u'7', decodeOctalEscape},
        {u'x', decodeAnsiHexEscape},  {u'X', decodeAnsiHexEscape}, {u'u', decodeUnitEscape},
        {u'U', decodeUnitPairEscape},
    };
    for (const ValueEscape &escape : kValueEscapes) {
        if (escape.letter == letter)
            return escape.decode;
    }
    return nullptr;
}

} // namespace

QString ToTwinChars(QStringView Text)
{
    const QByteArray bytes = ansiCodePage().encode(Text);
    QString out(bytes.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes[i]);
        out[2 * i] = QChar(char16_t(u'A' + (b >> 4)));
        out[2 * i + 1] = QChar(char16_t(u'A' + (b & 15)));
    }
    return out;
}

QString FromTwinChars(QStringView Text)
{
    QByteArray bytes(Text.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int hi = Text[2 * i].unicode() - u'A';
        const int lo = Text[2 * i + 1].unicode() - u'A';
        bytes[i] = char((hi * 16 + lo) & 0xFF);
    }
    return ansiCodePage().decode(bytes);
}

void BytesToTwinChars(QByteArray &Bytes)
{
    QByteArray out(Bytes.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < Bytes.size(); ++i) {
        const uchar b = uchar(Bytes[i]);
        out[2 * i] = char('A' + (b >> 4));
        out[2 * i + 1] = char('A' + (b & 15));
    }
    Bytes = out;
}

bool TwinCharsToBytes(QByteArray &Bytes)
{
    // Trimmed as texts are: every byte up to 32 at both ends.
    qsizetype from = 0;
    qsizetype to = Bytes.size();
    while (from < to && uchar(Bytes[from]) <= 32)
        ++from;
    while (to > from && uchar(Bytes[to - 1]) <= 32)
        --to;
    const QByteArray text = Bytes.mid(from, to - from);
    QByteArray out(text.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char hi = text[2 * i];
        const char lo = text[2 * i + 1];
        if (hi < 'A' || hi > 'P' || lo < 'A' || lo > 'P') {
            Bytes.clear();
            return false;
        }
        out[i] = char((hi - 'A') * 16 + (lo - 'A'));
    }
    Bytes = out;
    return true;
}

void EscapeLowBytes(QByteArray &Bytes)
{
    QByteArray out;
    out.reserve(Bytes.size() + 8);
    for (char c : Bytes) {
        if (c >= 1 && c <= 3) {
            out += '\x01';
            out += char('0' + c);
        } else {
            out += c;
        }
    }
    Bytes = out;
}

bool UnescapeLowBytes(QByteArray &Bytes)
{
    QByteArray out;
    out.reserve(Bytes.size());
    for (qsizetype i = 0; i < Bytes.size(); ++i) {
        if (Bytes[i] != '\x01') {
            out += Bytes[i];
            continue;
        }
        if (i + 1 >= Bytes.size())
            return false;
        out += char(uchar(Bytes[i + 1]) - 48);
        ++i;
    }
    Bytes = out;
    return true;
}

QString StringToHex(QStringView Text)
{
    QString out;
    out.reserve(Text.size() * 4);
    for (QChar c : Text)
        appendHexDigits(out, c.unicode(), 4);
    return out;
}

QString HexToWideText(QStringView Hex, QChar DefaultChar)
{
    QString out;
    out.reserve(Hex.size() / 4 + 1);
    for (qsizetype i = 0; i < Hex.size(); i += 4) {
        const QStringView group = Hex.mid(i, 4);
        const int v = group.size() == 4 ? hexDigitsValue(group) : -1;
        out += v < 0 ? DefaultChar : QChar(char16_t(v));
    }
    return out;
}

QString StringToHexA(QStringView Text)
{
    QString out;
    out.reserve(Text.size() * 2);
    for (QChar c : Text)
        appendHexDigits(out, c.unicode(), 2);
    return out;
}

QString HexToAnsiText(QStringView Hex, QChar DefaultChar)
{
    QString out;
    out.reserve(Hex.size() / 2 + 1);
    for (qsizetype i = 0; i < Hex.size(); i += 2) {
        const QStringView pair = Hex.mid(i, 2);
        const int v = pair.size() == 2 ? hexDigitsValue(pair) : -1;
        out += v < 0 ? DefaultChar : ansiChar(v);
    }
    return out;
}

QString EncodeCharCodes(QStringView Text)
{
    QString out;
    out.reserve(Text.size() * 4);
    for (QChar c : Text) {
        out += u'#';
        out += QString::number(c.unicode());
    }
    return out;
}

void EncodeCharCodes(QStringView Text, QString &Result)
{
    Result = EncodeCharCodes(Text);
}

QString DecodeCharCodes(QStringView Text)
{
    QString out;
    for (QStringView piece : Text.split(u'#')) {
        piece = TrimView(piece);
        int32_t code = 0;
        if (piece.isEmpty() || !TryStrToInt(piece, code))
            continue;
        out += QChar(char16_t(code & 0xFFFF));
    }
    return out;
}

QString DecodeBackslashEscapes(QStringView Text)
{
    QString out;
    out.reserve(Text.size());
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = Text[i++];
        if (c != u'\\') {
            out += c;
            continue;
        }
        if (i >= n)
            break;
        const char16_t e = Text[i++].unicode();
        if (const char16_t named = namedEscape(e))
            out += QChar(named);
        else if (const ValueEscapeDecode decode = valueEscape(e))
            i = decode(Text, i, out);
        else
            out += QChar(e);
    }
    return out;
}

QString DecodeEscText(QStringView Text)
{
    if (Text.startsWith(u'#'))
        return DecodeCharCodes(Text);
    return DecodeBackslashEscapes(Text);
}

void DecodeEscText(QStringView Text, QString &Result)
{
    Result = DecodeEscText(Text);
}

QString EscSeqParts(QStringView Text, int PartMask, bool Raw, QStringView Sep)
{
    const QString decoded = DecodeDollarHex(Text);
    QString out;
    for (int part = 1; part <= 2; ++part) {
        if (!(PartMask & part))
            continue;
        const QString piece = PieceGet(decoded, Sep, part);
        out += Raw ? piece : DecodeEscText(piece);
    }
    return out;
}
