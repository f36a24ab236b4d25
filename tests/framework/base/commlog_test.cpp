/*
 * Checks when communication data reaches the log file, what its line looks like and how its bytes
 * are escaped in each format. The fixture points the log settings at a scratch folder and saves
 * the former ones for putting back. Records go in through the LogCommData functions and are read
 * back as CP1250 lines, while FormatCommLogLine is called directly, without the file.
 */
#include "framework/base/commlog.h"

#include "framework/base/logsettings.h"

#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The log's folders in a scratch folder; the communication log is off until a test turns it on.
class CommLog : public ::testing::Test
{
protected:
    // Members are initialised before this body runs, so keepSettings has read the former settings
    // before they are replaced here.
    CommLog()
    {
        TLogUnitSettings settings;
        settings.LogDir = logDir();
        settings.LogBakDir = logDir() + u"LogBak/"_s;
        settings.CommLogFileName = commLog();
        SetLogUnitSettings(settings);
    }

    QString logDir() const { return scratch.path() + u"/Log/"_s; }
    QString commLog() const { return logDir() + u"CommLog.log"_s; }

    // Declared first and so destroyed last: keepSettings goes while the folder still exists.
    ScratchDir scratch;
    const ScopedRestore keepSettings = saveSetting(LogUnitSettings, SetLogUnitSettings);
};

} // namespace

// The first line the process writes has no delta; another test of the process may have written
// one before, any time ago (five digits at least).
TEST_F(CommLog, LinesAndFormats)
{
    QStringList events;
    const TDataEventLogObj onData = [&events](ObjectRef, const QString &name,
                                              TDataEventLogType direction, const QByteArray &data) {
        events << name + u':' + QString::number(direction) + u':' + QString::fromLatin1(data);
    };
    // The callback gets the data even while the file log is off.
    LogCommDataAnsi(nullptr, u"COM1"_s, dtReceive, "off", onData);
    EXPECT_FALSE(QFile::exists(commLog())); // off unless its setting turns it on
    EXPECT_EQ(events, QStringList{u"COM1:0:off"_s});

    TLogUnitSettings settings = LogUnitSettings();
    settings.CommLogDataOptions = QStringList{u"1"_s};
    SetLogUnitSettings(settings);
    LogCommDataStr(nullptr, u"COM1"_s, dtSend, u"AB\r\n$č");
    const char buffer[] = {'\x01', 'x'};
    LogCommDataBuf(nullptr, u"USB"_s, dtError, buffer, 2);
    // Empty data writes no line, hence two lines below and not three.
    LogCommDataAnsi(nullptr, u"COM1"_s, dtSend, QByteArray());

    const QStringList lines = cp1250Lines(readFile(commLog(), {}));
    ASSERT_EQ(lines.size(), 2);
    // The 6 counts bytes before escaping: A, B, CR, LF, $ and č, which is the single byte E8 in
    // CP1250.
    EXPECT_TRUE(QRegularExpression(
                    u"^\\d{8} \\d{6} \\d{3} (-----|\\d{5,}) S COM1     6:AB\\$0D\\$0A\\$24\\$E8$"_s)
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(QRegularExpression(u"^\\d{8} \\d{6} \\d{3} \\d{5} E USB     2:\\$01x$"_s)
                    .match(lines[1])
                    .hasMatch())
        << lines[1].toStdString();

    // Bit 1 of the format keeps CR and LF as they are, bit 2 keeps č. The $ and the tab are
    // escaped in all four.
    struct Case
    {
        int32_t format;
        QString expected;
    } cases[] = {{0, u"A\\$0D\\$0A\\$24\\$E8\\$09"_s},
                 {1, u"A\r\n\\$24\\$E8\\$09"_s},
                 {2, u"A\\$0D\\$0A\\$24č\\$09"_s},
                 {3, u"A\r\n\\$24č\\$09"_s}};
    const QByteArray data = QByteArray("A\r\n$") + char(0xE8) + '\t';
    for (const Case &c : cases) {
        const QString line = FormatCommLogLine(Now(), 7, dtReceive, u"N", data, c.format);
        EXPECT_TRUE(
            QRegularExpression(u" 00007 R N     6:"_s + c.expected + u'$').match(line).hasMatch())
            << c.format << ": " << line.toStdString();
    }
    // A negative delta is printed as dashes, where 7 above was padded to 00007.
    EXPECT_TRUE(FormatCommLogLine(Now(), -1, dtSend, u"N", "x", 0).contains(u" ----- S N"_s));
}
