/*
 * Trims, compares and searches UTF-16 text and converts it to and from integers, keeping no state
 * between calls. Both integer readers run through one template, and the variants with a default
 * wrap them, so all four accept the same texts. Case work comes in two kinds: one folds only a-z
 * and A-Z by code, the other leaves the folding to Qt and covers all of Unicode.
 */
#include "rtlstrings.h"

#include <limits>

namespace {

inline char16_t asciiLower(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
}

template <typename Int> bool tryStrToIntT(QStringView s, Int &value)
{
    qsizetype i = 0;
    const qsizetype n = s.size();
    // Only the blank itself is skipped here; a leading tab, which Trim would remove, makes the
    // text fail.
    while (i < n && s[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (s[i] == u'-' || s[i] == u'+')) {
        negative = s[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && s[i] == u'$') {
        base = 16;
        ++i;
    } else if (i < n && (s[i] == u'x' || s[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && s[i] == u'0' && (s[i + 1] == u'x' || s[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // A lone sign or prefix such as "-", "$" or "0x" ends here as a failure, with value untouched.
    if (i >= n)
        return false;
    using U = std::make_unsigned_t<Int>;
    // Hex texts may fill the unsigned range and wrap, as the platform allows ($FFFFFFFF = -1).
    const U limit = base == 16 ? std::numeric_limits<U>::max()
                               : U(std::numeric_limits<Int>::max()) + (negative ? 1 : 0);
    U acc = 0;
    for (; i < n; ++i) {
        // A-F yield 10 to 15, so the test against base rejects them in decimal texts, and -1
        // rejects trailing blanks.
        const int d = hexDigitValue(s[i]);
        if (d < 0 || d >= base)
            return false;
        // Tested before multiplying, so acc cannot wrap. For int32_t "2147483648" the last step
        // compares 214748364 with (2147483647 - 8) / 10 = 214748363 and fails; with a minus the
        // limit is one higher and it passes.
        if (acc > (limit - U(d)) / U(base))
            return false;
        acc = acc * U(base) + U(d);
    }
    // Negated in the unsigned type, because the lowest value has no positive counterpart in Int.
    value = negative ? Int(U(0) - acc) : Int(acc);
    return true;
}

} // namespace

QStringView TrimView(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32)
        ++b;
    while (e > b && s[e - 1].unicode() <= 32)
        --e;
    // The result points into the caller's text, so it must not outlive it; an all-blank text gives
    // an empty view.
    return s.sliced(b, e - b);
}

QString Trim(QStringView s)
{
    return TrimView(s).toString();
}

QString TrimLeft(QStringView s)
{
    qsizetype b = 0;
    while (b < s.size() && s[b].unicode() <= 32)
        ++b;
    return s.sliced(b).toString();
}

QString TrimRight(QStringView s)
{
    qsizetype e = s.size();
    while (e > 0 && s[e - 1].unicode() <= 32)
        --e;
    return s.first(e).toString();
}

QString UpperCase(QStringView s)
{
    QString out = s.toString();
    for (QChar &c : out)
        c = QChar(asciiUpper(c.unicode()));
    return out;
}

QString LowerCase(QStringView s)
{
    QString out = s.toString();
    for (QChar &c : out)
        c = QChar(asciiLower(c.unicode()));
    return out;
}

int CompareText(QStringView a, QStringView b)
{
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const int d = int(asciiUpper(a[i].unicode())) - int(asciiUpper(b[i].unicode()));
        if (d != 0)
            return d;
    }
    // With a common prefix equal, the shorter text sorts first.
    return int(a.size() - b.size());
}

bool SameText(QStringView a, QStringView b)
{
    return a.size() == b.size() && CompareText(a, b) == 0;
}

int CompareStr(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseSensitive);
}

QString AnsiUpperCase(QStringView s)
{
    return s.toString().toUpper();
}

QString AnsiLowerCase(QStringView s)
{
    return s.toString().toLower();
}

bool AnsiSameText(QStringView a, QStringView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool TryStrToInt(QStringView s, int32_t &value)
{
    return tryStrToIntT<int32_t>(s, value);
}

bool TryStrToInt64(QStringView s, int64_t &value)
{
    return tryStrToIntT<int64_t>(s, value);
}

int32_t StrToIntDef(QStringView s, int32_t def)
{
    int32_t v;
    return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(QStringView s, int64_t def)
{
    int64_t v;
    return TryStrToInt64(s, v) ? v : def;
}

qsizetype PosEx(QStringView sub, QStringView s, qsizetype offset)
{
    // An empty sub counts as not found, whereas indexOf would report a match.
    if (sub.isEmpty() || offset < 1 || offset > s.size())
        return 0;
    const qsizetype p = s.indexOf(sub, offset - 1, Qt::CaseSensitive);
    return p < 0 ? 0 : p + 1;
}

QString Copy(QStringView s, qsizetype index, qsizetype count)
{
    if (index < 1)
        index = 1;
    if (count <= 0 || index > s.size())
        return QString();
    // Clipped by what remains, without forming index + count, which could overflow: Copy of
    // "abcde" from 4 with count 10 takes min(10, 2), "de".
    return s.sliced(index - 1, std::min(count, s.size() - index + 1)).toString();
}

int hexDigitsValue(QStringView digits)
{
    int v = 0;
    for (QChar c : digits) {
        const int d = hexDigitValue(c);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

void appendHexDigits(QString &out, uint32_t value, int count)
{
    static constexpr char16_t digits[] = u"0123456789ABCDEF";
    // Count 4 shifts by 12, 8, 4 and 0, so 0x1F gives "001F". Count must not exceed 8, the digits
    // of a 32-bit value.
    for (int shift = 4 * (count - 1); shift >= 0; shift -= 4)
        out += QChar(digits[(value >> shift) & 15]);
}

bool hasLineBreakOrNul(QStringView s)
{
    for (const QChar c : s)
        if (c == u'\r' || c == u'\n' || c.isNull())
            return true;
    return false;
}
