/*
 * Writes characters as "$" escapes and reads them back: two hex digits for an ANSI byte, or "$$"
 * and four digits for a UTF-16 unit. Most encoders only choose a character set and a range for
 * EncodeDollarHex, while decoding and recoding share escapeAt. The encoders escape "$" itself, so
 * that plain text is not taken for an escape. The comma helpers at the end use this to keep commas
 * inside the items of a comma-separated text. DecodeDollarText goes through a replaceable function
 * pointer shared by the whole program.
 */
#include "dollarescapes.h"

#include "pieces.h"
#include "shortscan.h"

#include "platform/codepage.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

// The cast picks the QStringView overload. The pointer is called without a null test, so a
// replacement must be a real function.
TDecodeDollarTextProc DecodeDollarTextProc =
    static_cast<QString (*)(QStringView)>(&DecodeDollarHex);

namespace {

void appendByteEscape(QString &out, uint8_t b)
{
    out += u'$';
    appendHexDigits(out, b, 2);
}

void appendUnitEscape(QString &out, char16_t c)
{
    out += u"$$"_s;
    appendHexDigits(out, c, 4);
}

// The two-digit form is read back through the ANSI code page, so a character from 128 to 255
// takes it only when that code page maps the byte back to the same character.
void appendCharEscape(QString &out, char16_t c)
{
    // "A" becomes "$41", while U+0161 lies above 255 and becomes "$$0161".
    if (c < 128 || (c < 256 && ansiCodePage().toChar(uchar(c)) == c))
        appendByteEscape(out, uint8_t(c));
    else
        appendUnitEscape(out, c);
}

// One escape at Pos ("$" there): its character and length, or length 0 for a lone "$".
struct Escape
{
    char16_t ch = 0;
    int length = 0;
    bool unit = false;
};

Escape escapeAt(QStringView text, qsizetype pos)
{
    const qsizetype n = text.size();
    // The long form is tried first and needs all six characters. If its digits are not hex, the
    // short form is tried at the same "$".
    if (pos + 5 < n && text[pos + 1] == u'$') {
        const int v = hexDigitsValue(text.sliced(pos + 2, 4));
        if (v >= 0)
            return {char16_t(v), 6, true};
    }
    // "$4" at the end of the text is too short for an escape, so its "$" counts as an ordinary
    // character.
    if (pos + 2 < n) {
        const int v = hexDigitsValue(text.sliced(pos + 1, 2));
        if (v >= 0)
            return {ansiCodePage().toChar(uchar(v)), 3, false};
    }
    return {};
}

const TSysCharSet &safeSet()
{
    static const TSysCharSet set = CharSetOf(u"\"#$'<>");
    return set;
}

} // namespace

TSysCharSet CharSetOf(QStringView Chars)
{
    TSysCharSet set;
    for (QChar c : Chars) {
        // The set is indexed by values below 256, so higher characters are left out silently.
        if (c.unicode() < 256)
            set.set(c.unicode());
    }
    return set;
}

// Both range limits are exclusive. Outside them a character is always escaped; inside, it is
// escaped when it is in CharSet, or, with InvertSet, when it is not. "$" is escaped whatever the
// set and range say.
QString EncodeDollarHex(QStringView Text, const TSysCharSet &CharSet, bool InvertSet, int RangeLow,
                        int RangeHigh)
{
    QString out;
    // Six is the length of the longest escape, so the loop does not reallocate; squeeze gives the
    // surplus back.
    out.reserve(Text.size() * 6);
    for (QChar qc : Text) {
        const char16_t c = qc.unicode();
        if (c == u'$') {
            out += u"$24"_s;
            continue;
        }
        bool escape = true;
        if (RangeLow < c && c < RangeHigh) {
            const bool inSet = c < 256 && CharSet.test(c);
            escape = inSet != InvertSet;
        }
        if (escape)
            appendCharEscape(out, c);
        else
            out += qc;
    }
    out.squeeze();
    return out;
}

QString EncodeDollarHexSet(QStringView Text, const TSysCharSet &CharSet)
{
    // These limits take in every UTF-16 unit, so the set alone decides.
    return EncodeDollarHex(Text, CharSet, false, -1, 0x10000);
}

QString EncodeDollarHexSafe(QStringView Text)
{
    // Keeps 32 to 127 except the set's characters: "a#b" becomes "a$23b".
    return EncodeDollarHex(Text, safeSet(), false, 31, 128);
}

QString EncodeDollarHexCtlEx(QStringView Text, bool IncludeTabCRLF)
{
    static const TSysCharSet withTabCRLF = [] {
        TSysCharSet s;
        for (int c = 0; c < 32; ++c)
            s.set(c);
        return s;
    }();
    // Copies the set above, which must therefore be initialised first.
    static const TSysCharSet withoutTabCRLF = [] {
        TSysCharSet s = withTabCRLF;
        s.reset(9);
        s.reset(10);
        s.reset(13);
        return s;
    }();
    return EncodeDollarHex(Text, IncludeTabCRLF ? withTabCRLF : withoutTabCRLF, false, -1, 0x10000);
}

QString EncodeDollarHexCtl(QStringView Text)
{
    return EncodeDollarHexCtlEx(Text, true);
}

QString EncodeDollarHexNonAscii(QStringView Text)
{
    // With an empty set, 32 to 127 stay as they are apart from "$"; control characters and
    // everything from 128 up are escaped.
    return EncodeDollarHex(Text, TSysCharSet(), false, 31, 128);
}

QString EncodeDollarHexNonAsciiCRLF(QStringView Text)
{
    static const TSysCharSet kept = [] {
        TSysCharSet s;
        for (int c = 32; c < 128; ++c)
            s.set(c);
        s.set(10);
        s.set(13);
        return s;
    }();
    // The set is inverted here and lists what stays; characters from 128 up fall outside the range
    // and are escaped anyway.
    return EncodeDollarHex(Text, kept, true, -1, 128);
}

QString EncodeDollarHexChar(QStringView Text, char16_t CharCode)
{
    QString out;
    out.reserve(Text.size() + 16);
    for (QChar qc : Text) {
        if (qc == u'$')
            out += u"$24"_s;
        else if (qc.unicode() == CharCode)
            appendCharEscape(out, CharCode);
        else
            out += qc;
    }
    return out;
}

QString EncodeDollarHexHash(QStringView Text)
{
    return EncodeDollarHexChar(Text, u'#');
}

QString EncodeDollarHexComma(QStringView Text)
{
    return EncodeDollarHexChar(Text, u',');
}

// Works on the encoded bytes, so the output holds only two-digit escapes, and a character the code
// page lacks does not survive the round trip. "$" is covered by safeSet.
QString EncodeDollarHexAnsi(QStringView Text)
{
    const QByteArray bytes = ansiCodePage().encode(Text);
    QString out;
    out.reserve(bytes.size() * 3);
    for (char ch : bytes) {
        const uint8_t b = uint8_t(ch);
        if (b < 32 || b >= 128 || safeSet().test(b))
            appendByteEscape(out, b);
        else
            out += QChar(char16_t(b));
    }
    return out;
}

QString DecodeDollarHex(QStringView Text)
{
    const qsizetype first = Text.indexOf(u'$');
    if (first < 0)
        return Text.toString();
    // Decoding never lengthens the text.
    QString out(Text.size(), Qt::Uninitialized);
    QChar *d = out.data();
    std::copy(Text.begin(), Text.begin() + first, d);
    d += first;
    // A single pass that does not look at decoded characters again: "$2441" gives "$41", not "A".
    for (qsizetype i = first; i < Text.size();) {
        const QChar c = Text[i];
        const Escape e = c == u'$' ? escapeAt(Text, i) : Escape{};
        if (e.length == 0) {
            *d++ = c;
            ++i;
            continue;
        }
        *d++ = QChar(e.ch);
        i += e.length;
    }
    out.truncate(d - out.constData());
    return out;
}

// Text without "$" is returned as the same implicitly shared string, without copying its
// characters.
QString DecodeDollarHex(const QString &Text)
{
    if (!Text.contains(u'$'))
        return Text;
    return DecodeDollarHex(QStringView(Text));
}

QString DecodeDollarText(QStringView Text)
{
    return DecodeDollarTextProc(Text);
}

QString DecodeDollarText(const QString &Text)
{
    // With the standard decoder the QString overload is called, to keep that sharing; a
    // replacement only takes a view.
    if (DecodeDollarTextProc == static_cast<QString (*)(QStringView)>(&DecodeDollarHex))
        return DecodeDollarHex(Text);
    return DecodeDollarTextProc(Text);
}

// True means decoding would return the text unchanged. With a replaced decoder the answer is
// false, since it may treat other characters specially.
bool DecodeDollarTextKeeps(QStringView Text)
{
    return DecodeDollarTextStandard() && !ShortHasChar(Text, u'$');
}

bool DecodeDollarTextStandard()
{
    return DecodeDollarTextProc == static_cast<QString (*)(QStringView)>(&DecodeDollarHex);
}

// Rewrites only the escapes and copies the rest, a lone "$" included. With KeepUnicode "$$0041"
// shortens to "$41"; without it each escape becomes the first byte of the character's ANSI
// encoding.
QString RecodeDollarHex(QStringView Text, bool KeepUnicode)
{
    QString out;
    out.reserve(Text.size() + 16);
    for (qsizetype i = 0; i < Text.size();) {
        const QChar c = Text[i];
        const Escape e = c == u'$' ? escapeAt(Text, i) : Escape{};
        if (e.length == 0) {
            out += c;
            ++i;
            continue;
        }
        if (KeepUnicode)
            appendCharEscape(out, e.ch);
        else
            appendByteEscape(out, uint8_t(ansiCodePage().encode(QStringView(&e.ch, 1)).at(0)));
        i += e.length;
    }
    return out;
}

QString JoinCommaEscaped(const QStringList &Items)
{
    qsizetype count = Items.size();
    // Trailing empty items are dropped but inner ones keep their place: "a", "", "b", "" gives
    // "a,,b".
    while (count > 0 && Items[count - 1].isEmpty())
        --count;
    QString out;
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            out += u',';
        out += EncodeDollarHexComma(Items[i]);
    }
    return out;
}

QString CommaPiece(QStringView Text, int Index, int Count)
{
    // The text is cut before decoding, so an escaped comma does not split an item. With Count
    // above 1, decoded commas look the same as the separators.
    return DecodeDollarText(PieceGet(Text, u",", Index, Count));
}

int CommaPieceInt(QStringView Text, int Index, int Default)
{
    int32_t value = 0;
    return TryStrToInt(CommaPiece(Text, Index, 1), value) ? value : Default;
}

QString CommaPieceTrim(QStringView Text, int Index, int Count)
{
    // Trimmed after decoding, so blanks that were written as escapes go too.
    return Trim(CommaPiece(Text, Index, Count));
}

QString CommaPieceSet(QStringView Text, int Index, QStringView Value)
{
    // Only the new value is escaped; Text must already be in escaped form.
    return PieceSet(Text, u",", Index, EncodeDollarHexComma(Value));
}
