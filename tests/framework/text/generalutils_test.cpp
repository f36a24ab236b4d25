/*
 * Runs the general text helpers and compares them with literal results or with values that a
 * Python script works out independently. Most helpers report through a return value and fill an
 * output argument, so the tests also pin down what a failure leaves there: missing data clears the
 * text, while an unreadable number leaves the integer alone. Reference inputs go to Python through
 * standard input or arguments, and its printed answer is parsed back. The daily-code test changes
 * digits that live outside it, so it saves them before the first change.
 */
#include "framework/text/generalutils.h"

#include "framework/text/encodings.h"
#include "platform/datetime.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;

TEST(GeneralUtils, LoadsDataResourceThroughAnsi)
{
    ScratchDir dir;
    // The zero byte is appended separately because a QByteArray built from a C string ends at the
    // first zero. F8, ED and 9A are ř, í and š in Windows-1250.
    writeFile(dir.filePath(u"TEXTS"_s),
              QByteArray("P\xF8\xEDli\x9A") + QByteArray(1, '\0') + QByteArray("tail"));

    QString text;
    // With true the text ends at the zero byte; with false, below, the zero and the tail are kept.
    EXPECT_TRUE(LoadRCDataText(u"TEXTS"_s, text, true, dir.path()));
    EXPECT_EQ(text, u"Příliš"_s);
    EXPECT_TRUE(LoadRCDataText(u"TEXTS"_s, text, false, dir.path()));
    EXPECT_EQ(text, u"Příliš"_s + QChar(0) + u"tail"_s);

    // The text still holds the previous result here, so this shows that a failed load empties it.
    // The extra true in the next call turns the same failure into an exception.
    EXPECT_FALSE(LoadRCDataText(u"MISSING"_s, text, true, dir.path()));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_THROW((void)LoadRCDataText(u"MISSING"_s, text, true, dir.path(), true),
                 std::runtime_error);
}

TEST(GeneralUtils, UnsignedNumbers)
{
    EXPECT_EQ(TextToUInt64Def(u" 18446744073709551615 ", 7), 18446744073709551615ull);
    EXPECT_EQ(TextToUInt64Def(u"+12", 7), 12u);
    // The first value is 2^64, one past the largest that fits. A minus sign, an empty text, an
    // inner blank and a $ prefix also give the default.
    for (const QString &text : {u"18446744073709551616"_s, u"-1"_s, u""_s, u"1 2"_s, u"$1F"_s})
        EXPECT_EQ(TextToUInt64Def(text, 7), 7u) << text.toStdString();
}

// The percentage share is rounded to the nearest integer with halves to even, as Python's
// decimal does with ROUND_HALF_EVEN.
TEST(GeneralUtils, IntegersOrPercentages)
{
    int32_t value = 0;
    // The offset is added to the share: 10 + 300 * 50 / 100 = 160. Without the percent sign, the
    // number is returned as it is and base and offset play no part.
    EXPECT_TRUE(TryStrToIntOrPercent(u" 50% ", value, 300, 10));
    EXPECT_EQ(value, 160);
    EXPECT_TRUE(TryStrToIntOrPercent(u"50", value, 300, 10));
    EXPECT_EQ(value, 50);
    // The last argument makes a bare number count as a percentage, so 50 gives 160 again.
    EXPECT_TRUE(TryStrToIntOrPercent(u"50", value, 300, 10, true));
    EXPECT_EQ(value, 160);
    // A value no earlier call produced, so a failed parse that wrote to the output would show.
    value = -5;
    for (const QString &text : {u"%"_s, u"abc%"_s, u"5%%"_s, u""_s, u"1.5%"_s}) {
        EXPECT_FALSE(TryStrToIntOrPercent(text, value, 100)) << text.toStdString();
        EXPECT_EQ(value, -5);
    }

    // The pairs include exact halves on both sides of zero. For example, 50% of 5 is 2.5, which
    // rounds to 2 and gives 9 with the offset 7, while 50% of 3 is 1.5 and also gives 9.
    QList<std::pair<int, int>> grid;
    for (int base : {1, 3, 5, 7, 10, 99, 250, -250})
        for (int n : {0, 1, 2, 5, 10, 25, 30, 50, 70, 150, -50})
            grid.append({base, n});
    QString lines;
    for (const auto &[base, n] : grid)
        lines += QString::number(base) + u' ' + QString::number(n) + u'\n';
    const QString peer = u"import sys\nfrom decimal import Decimal, ROUND_HALF_EVEN\n"
                         u"for line in sys.stdin.read().strip().split('\\n'):\n"
                         u"    b, n = map(int, line.split())\n"
                         u"    v = (Decimal(b) * n / 100).quantize(Decimal(1), ROUND_HALF_EVEN)\n"
                         u"    print(7 + int(v))\n"_s;
    const QList<QByteArray> expected = pythonOutput(peer, {}, lines.toUtf8()).trimmed().split('\n');
    ASSERT_EQ(expected.size(), grid.size());
    for (qsizetype i = 0; i < grid.size(); ++i) {
        const auto [base, n] = grid[i];
        // Must stop on failure, since value would still hold the previous pair's result.
        ASSERT_TRUE(TryStrToIntOrPercent(QString::number(n) + u'%', value, base, 7));
        EXPECT_EQ(value, expected[i].toInt()) << base << " " << n;
    }
}

TEST(GeneralUtils, SmallTextsAndHandles)
{
    EXPECT_EQ(SlashToColon(u"12/30/45"), u"12:30:45"_s);
    EXPECT_FALSE(HandleIsValid(0));
    EXPECT_FALSE(HandleIsValid(-1));
    EXPECT_TRUE(HandleIsValid(5));
}

TEST(GeneralUtils, GuidTexts)
{
    const QRegularExpression braced(u"^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"_s);
    const QRegularExpression bareLower(u"^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$"_s);
    const QString a = NewGUIDText(0);
    EXPECT_TRUE(braced.match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(bareLower.match(NewGUIDText(3)).hasMatch());
    EXPECT_NE(a, NewGUIDText(0));
    // Python reads it as a version-4 UUID.
    EXPECT_EQ(
        pythonOutput(u"import uuid, sys\nprint(uuid.UUID(sys.argv[1]).version)"_s, {a}).trimmed(),
        "4");
}

// Python's zlib.crc32 over the cp1250 bytes of the kept lines is the reference.
TEST(GeneralUtils, LinesChecksumSkipsCommentsPatternsAndWhiteSpace)
{
    const QString text = u"[General]\r\n; comment\r\n  // another\r\n\r\nKey = Příliš\r\n"
                         u"CONTROLCODE=123\nLast\tline"_s;
    // Python prints an unsigned checksum that may exceed the range of int, hence the wide
    // conversion.
    auto crc = [](const QString &joined) {
        return pythonOutput(u"import sys, zlib\n"
                            u"print(zlib.crc32(sys.stdin.buffer.read()))"_s,
                            {}, TEncoding::ANSI()->GetBytes(joined))
            .trimmed()
            .toULongLong();
    };
    // Character 31 separates the patterns. The lower-case one still has to match CONTROLCODE=123,
    // so matching ignores case.
    const QString pattern = u"controlcode=*"_s + QChar(31) + u"nothing"_s;
    // Kept lines are joined without their line breaks, and an indented // line counts as a comment
    // too.
    EXPECT_EQ(LinesCRC32(text, true, false, pattern), crc(u"[General]Key = PřílišLast\tline"_s));
    // The third argument also removes blanks and tabs inside lines, so "Last", tab, "line" becomes
    // "Lastline".
    EXPECT_EQ(LinesCRC32(text, true, true, pattern), crc(u"[General]Key=PřílišLastline"_s));
    EXPECT_EQ(LinesCRC32(text, false, false, {}),
              crc(u"[General]; comment  // anotherKey = PřílišCONTROLCODE=123Last\tline"_s));
    EXPECT_EQ(LinesCRC32(u"", true, false, {}), 0u);
}

TEST(GeneralUtils, DailyCodeInterleavesReversedDateDigits)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(Date(), year, month, day);
    const QString date = QString::asprintf("%02d%02d", day, month);
    const QString fixed = dailySuperUserCodeDigits();
    const auto keep = saveSetting(dailySuperUserCodeDigits,
                                  [](const QString &d) { (void)setDailySuperUserCodeDigits(d); });
    ASSERT_EQ(fixed.size(), 4);
    // For 25 March the date is 2503; fixed digits 1234 would then give 13203542. Using mid(0, 1)
    // starts the chain with a QString rather than a single QChar.
    const QString expected =
        fixed.mid(0, 1) + date[3] + fixed[1] + date[2] + fixed[2] + date[1] + fixed[3] + date[0];
    EXPECT_EQ(BuildDailySuperUserCode(), expected);

    // A letter or a fifth digit is refused, and the digits in force stay unchanged.
    EXPECT_FALSE(setDailySuperUserCodeDigits(u"12a4"));
    EXPECT_FALSE(setDailySuperUserCodeDigits(u"12345"));
    EXPECT_EQ(dailySuperUserCodeDigits(), fixed);
    ASSERT_TRUE(setDailySuperUserCodeDigits(u"0000"));
    EXPECT_EQ(BuildDailySuperUserCode(),
              u"0"_s + date[3] + u'0' + date[2] + u'0' + date[1] + u'0' + date[0]);
}

TEST(GeneralUtils, ProcessImageNames)
{
    QString name;
    const uint32_t length = GetProcessImageFileNameDyn(getpid(), name, 4096);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, uint32_t(name.size()));
    // This is the name of the test executable, so renaming the build target means changing it
    // here.
    EXPECT_EQ(QFileInfo(name).fileName(), u"framework_text_generalutils_test"_s);
    EXPECT_TRUE(QFileInfo::exists(name));

    QString full;
    // Holds the buffer capacity on entry and the length of the name, without the terminating zero,
    // on return.
    uint32_t size = 4096;
    EXPECT_EQ(QueryFullProcessImageNameDyn(getpid(), 0, full, size), 1);
    EXPECT_EQ(full, name);
    EXPECT_EQ(size, length);

    size = length; // no room for the terminating zero
    EXPECT_EQ(QueryFullProcessImageNameDyn(getpid(), 0, full, size), 0);
    EXPECT_EQ(GetProcessImageFileNameDyn(getpid(), name, length), 0u);
    EXPECT_EQ(GetProcessImageFileNameDyn(0, name, 4096), 0u);
}
