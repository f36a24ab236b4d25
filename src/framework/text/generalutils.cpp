#include "generalutils.h"

#include "framework/text/encodings.h"
#include "framework/text/formatbase.h"
#include "framework/text/hashing.h"
#include "framework/text/textlines.h"
#include "framework/text/textsearch.h"
#include "platform/datetime.h"
#include "platform/processimage.h"
#include "platform/rtlstrings.h"

#include <QFile>
#include <QMutex>
#include <QUuid>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

QMutex g_codeDigitsLock;
QString g_codeDigits = u"4862"_s;

bool matchesAnyPattern(QStringView line, QStringView patterns)
{
    if (patterns.isEmpty())
        return false;
    for (const QStringView mask : patterns.split(QChar(31))) {
        if (!mask.isEmpty() && MatchesMaskText(line, mask))
            return true;
    }
    return false;
}

QString twoDigits(int value)
{
    return QString::number(value).rightJustified(2, u'0');
}

} // namespace

bool LoadRCDataText(const QString &Name, QString &Text, bool CutAtZero, const QString &Instance,
                    bool ReRaise)
{
    Text.clear();
    QString root = Instance.isEmpty() ? u":/rcdata/"_s : Instance;
    if (!root.endsWith(u'/'))
        root.append(u'/');
    QFile file(Name.startsWith(u":/") ? Name : root + Name);
    if (!file.open(QIODevice::ReadOnly)) {
        if (ReRaise)
            throw std::runtime_error(
                QStringLiteral("Resource %1 not found").arg(Name).toStdString());
        return false;
    }
    Text = TEncoding::Default()->GetString(file.readAll());
    if (CutAtZero) {
        const qsizetype zero = Text.indexOf(QChar(0));
        if (zero >= 0)
            Text.truncate(zero);
    }
    return true;
}

uint64_t TextToUInt64Def(QStringView Text, uint64_t Default)
{
    QStringView t = TrimView(Text);
    if (t.startsWith(u'+'))
        t = t.mid(1);
    uint64_t value = 0;
    return TryDigitsToUInt64(t, value) ? value : Default;
}

bool TryStrToIntOrPercent(QStringView Text, int32_t &Value, int32_t Base, int32_t Offset,
                          bool AlwaysPercent)
{
    QStringView t = TrimView(Text);
    const bool percent = t.endsWith(u'%');
    if (percent)
        t.chop(1);
    int32_t n = 0;
    if (!TryStrToInt(t, n))
        return false;
    int64_t result = n;
    if (percent || AlwaysPercent) {
        // Rounded as the platform's Round: to the nearest, halves to even.
        const long double share = static_cast<long double>(Base) * n / 100.0L;
        result = int64_t(Offset) + std::llrint(share);
    }
    if (result < std::numeric_limits<int32_t>::min() ||
        result > std::numeric_limits<int32_t>::max())
        return false;
    Value = int32_t(result);
    return true;
}

QString SlashToColon(QStringView Text)
{
    QString s = Text.toString();
    s.replace(u'/', u':');
    return s;
}

QString NewGUIDText(int Flags)
{
    const QUuid id = QUuid::createUuid();
    if (id.isNull())
        return QString();
    QString text = id.toString((Flags & 1) ? QUuid::WithoutBraces : QUuid::WithBraces);
    return (Flags & 2) ? text.toLower() : text.toUpper();
}

bool HandleIsValid(intptr_t Handle)
{
    return Handle != 0 && Handle != -1;
}

uint32_t LinesCRC32(QStringView Text, bool SkipComments, bool IgnoreWhiteSpace,
                    QStringView SkipPatterns)
{
    QString joined;
    joined.reserve(Text.size());
    for (const QString &line : splitTextLines(Text)) {
        if (SkipComments && IsCommentLine(line, true))
            continue;
        if (matchesAnyPattern(line, SkipPatterns))
            continue;
        joined.append(line);
    }
    return IgnoreWhiteSpace ? CRC32OfTextNoSpace(joined) : CRC32OfText(joined);
}

QString dailySuperUserCodeDigits()
{
    QMutexLocker lock(&g_codeDigitsLock);
    return g_codeDigits;
}

bool setDailySuperUserCodeDigits(QStringView Digits)
{
    if (Digits.size() != 4)
        return false;
    for (const QChar c : Digits) {
        if (c < u'0' || c > u'9')
            return false;
    }
    QMutexLocker lock(&g_codeDigitsLock);
    g_codeDigits = Digits.toString();
    return true;
}

QString BuildDailySuperUserCode()
{
    int year = 0, month = 0, day = 0;
    DecodeDate(Date(), year, month, day);
    const QString dateDigits = twoDigits(day) + twoDigits(month);
    const QString fixed = dailySuperUserCodeDigits();
    QString code;
    code.reserve(8);
    for (int i = 0; i < 4; ++i) {
        code.append(fixed[i]);
        code.append(dateDigits[3 - i]);
    }
    return code;
}

uint32_t GetProcessImageFileNameDyn(intptr_t Process, QString &Buffer, uint32_t Size)
{
    return QueryFullProcessImageNameDyn(Process, 0, Buffer, Size) ? Size : 0;
}

int32_t QueryFullProcessImageNameDyn(intptr_t Process, uint32_t Flags, QString &Buffer,
                                     uint32_t &Size)
{
    Q_UNUSED(Flags); // the native and the usual form of the path are the same here
    const QString path = processImagePath(Process);
    // As with a character buffer, the name and its terminating zero must fit.
    if (path.isEmpty() || uint32_t(path.size()) >= Size)
        return 0;
    Buffer = path;
    Size = uint32_t(path.size());
    return 1;
}
