/*
 * Checks the program log from the logging routines down to the bytes on disk: lines are logged or
 * formatted directly and read back from the log file, the error file, the ring of recent lines,
 * the display event and the backup folder. The LogTest fixture gives each test a new global log in
 * a scratch folder and resets the process-wide state afterwards. On its way to the file a text is
 * masked, cut, trimmed and escaped, and the expected lines come from fixed texts, from Python or
 * from a plain formatting with general functions. Where lines are cached, a flush has to come
 * before the file is read.
 */
#include "framework/base/log.h"

#include "framework/base/appconsole.h"
#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/cachedfile.h"
#include "framework/base/cachedfile_p.h"
#include "framework/base/cmdtokens.h"
#include "framework/base/commlog.h"
#include "framework/base/errorcodes.h"
#include "framework/base/logconfig.h"
#include "framework/base/logengine.h"
#include "framework/base/logsettings.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/safeformat.h"
#include "framework/text/stringlist.h"
#include "platform/rtlstrings.h"

#include "support/eventwait.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/runprocess.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The file's bytes, nothing when it is missing.
QByteArray readBytes(const QString &fileName)
{
    return readFile(fileName, {});
}

// The lines of a Windows-1250 log file, decoded by Python's codec with fPython, else by ICU.
QStringList logFileLines(const QByteArray &bytes, bool fPython = false)
{
    if (!fPython)
        return cp1250Lines(bytes);
    // Python gets the bytes on its standard input and returns them as UTF-8, so this decoding of
    // the code page does not depend on ICU.
    return crlfLines(
        QString::fromUtf8(pythonOutput(u"import sys;sys.stdout.buffer.write(sys.stdin.buffer.read()"
                                       u".decode('cp1250').encode('utf-8'))"_s,
                                       {}, bytes)));
}

// Files only, without subfolders, and sorted by name, so that a result can be counted and indexed.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Sets the file's time relative to now, so the age tests do not depend on a fixed date. The touch
// command would create a missing file, so the callers make the file first.
void touchDaysAgo(const QString &fileName, int days)
{
    processOutput(u"touch"_s, {u"-d"_s, u"%1 days ago"_s.arg(days), fileName});
}

// The log member is only a shortcut to GlobalLog(): a test that frees the global log has to fetch
// the pointer again before it uses it. The scratch folder is a member and so outlives TearDown,
// where the log is freed.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_null = std::fopen("/dev/null", "w");
        SetConsoleStream(m_null);
        SetCmdLineArgs({u"tessmar"_s});
        // A log of its own: the one that an earlier test made holds that test's settings and lines.
        FreeGlobalLog();
        log = &GlobalLog();
        log->SetLogJustFileName(u"Tessmar.log");
        log->SetLogDirInt(logDir());
        // errno is often left set by the test's own file work; one test looks at it.
        log->SetLogOptions(loWriteErrFiles | loLogGetLastErrorDisabled);
        // At level 3 a line of Log reaches the file and one of LogP does not; tests that want LogP
        // lines in the file raise the level to 9.
        log->SetLogToFileLevel(3);
        TLogUnitSettings settings;
        // Copied from the log after its folder was set, so both name the same place. The deletion
        // of old logs depends on this setting: with an empty LogDir nothing is deleted.
        settings.LogDir = log->LogDirInt();
        settings.LogBakDir = log->LogBakDirInt();
        settings.CommLogFileName = logDir() + u"CommLog.log"_s;
        settings.SqlLogFileName = logDir() + u"SqlLog.log"_s;
        SetLogUnitSettings(settings);
    }
    void TearDown() override
    {
        // The log goes first, while the secrets and the unit settings it worked with are still in
        // place.
        FreeGlobalLog();
        ClearLogSecrets();
        SetLogUnitSettings({});
        detail::setCachedFileTickSource({});
        // The console has to point back to stdout before the stream it used is closed, or later
        // output would go to a closed stream.
        SetConsoleStream(stdout);
        std::fclose(m_null);
    }

    QString logDir() const { return scratch.path() + u"/Log/"_s; }
    QString logFile() const { return logDir() + u"Tessmar.log"_s; }
    QString errFile() const { return logDir() + u"Tessmar.err.log"_s; }
    QString bakDir() const { return logDir() + u"LogBak/"_s; }
    // Shows what is on disk: a line still in the write cache is not among these until it is
    // flushed.
    QStringList logLines() const { return logFileLines(readBytes(logFile())); }

    ScratchDir scratch;
    TLogQZ *log = nullptr;

private:
    FILE *m_null = nullptr;
};

// A line without time and delta parts: prefix and text only.
QString bareLine(TLogQZ &log, QStringView What, QStringView Prefix = {})
{
    // The patterns are fields of the shared log, so they are kept here and put back below: later
    // lines of the same test get their stamps again.
    const QString timeFormat = log.LogDateTimeFormatFile;
    const QString deltaFormat = log.LogDeltaTimeFormatFile;
    log.LogDateTimeFormatFile.clear();
    log.LogDeltaTimeFormatFile.clear();
    // The zeros for delta and time do not matter, as both patterns are empty at this point.
    const QString line = log.FormatFileLine(What, Prefix, true, 0, 0);
    log.LogDateTimeFormatFile = timeFormat;
    log.LogDeltaTimeFormatFile = deltaFormat;
    return line;
}

TEST_F(LogTest, FileLineTimeAndDeltaMatchPythonStrftime)
{
    struct Case
    {
        int y, mo, d, h, mi, s, ms;
        int64_t deltaMs;
    } cases[] = {{2024, 3, 3, 14, 5, 9, 123, 42},
                 {1999, 12, 31, 23, 59, 59, 999, 0},
                 {2024, 2, 29, 0, 0, 0, 0, 123456}};
    for (const Case &c : cases) {
        const TDateTime time = EncodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ms);
        // A TDateTime counts days, so milliseconds are divided by the 86400000 of a day. A delta
        // of 42 is printed as 00042, while 123456 keeps its six digits: five is the least width,
        // not a limit.
        const QString line =
            log->FormatFileLine(u"Chyba IO u souboru C:\\x.txt", u"Error:[105]:TTessmarProc:", true,
                                TDateTime(c.deltaMs) / 86400000.0, time);
        // strftime is used down to the second and the milliseconds are added by hand; datetime
        // takes microseconds, hence the factor 1000 there and back. The first case gives "20240303
        // 140509 123 00042 ".
        const QString expected = QString::fromUtf8(pythonOutput(
            u"import sys,datetime;a=[int(x) for x in sys.argv[1:]];"
            u"t=datetime.datetime(*a[:6],a[6]*1000);"
            u"print(t.strftime('%Y%m%d %H%M%S')+' %03d %05d '%(t.microsecond//1000,a[7]),end='')"_s,
            {QString::number(c.y), QString::number(c.mo), QString::number(c.d),
             QString::number(c.h), QString::number(c.mi), QString::number(c.s),
             QString::number(c.ms), QString::number(c.deltaMs)}));
        EXPECT_EQ(line, expected + u"Error:[105]:TTessmarProc:Chyba IO u souboru C:\\x.txt"_s);
    }
}

// The text rules of a file line, seen without stamps: CR LF becomes CR but a lone LF stays, tab,
// CR and LF pass, other control characters and the dollar become "$" with two hex digits, blanks
// at both ends go, and the text ends at 1024 characters.
TEST_F(LogTest, FileLineTextIsCutTrimmedAndEscaped)
{
    struct Case
    {
        QString what;
        QString expected;
    } cases[] = {
        {u"a\r\nb"_s, u"a\rb"_s},
        {u"a\tb"_s, u"a\tb"_s},
        {u"be\x07ll"_s, u"be$07ll"_s},
        {u"100$"_s, u"100$24"_s},
        {u"  x  \r\n"_s, u"x"_s},
        {QString(2000, u'y'), QString(1024, u'y')},
        {u"lf\nonly"_s, u"lf\nonly"_s},
        // Lines looked at eight characters at a time: the character alone in its block, or
        // after the last whole block.
        {u"abcdefg$hijklmnop"_s, u"abcdefg$24hijklmnop"_s},
        {u"cena 100$ za kus"_s, u"cena 100$24 za kus"_s},
        {u"abcdefghijklmnop\x01q"_s, u"abcdefghijklmnop$01q"_s},
        {u"abc\tdef\rghi\njkl mno"_s, u"abc\tdef\rghi\njkl mno"_s},
        {u"a b!c\"d#e\x1F f g h"_s, u"a b!c\"d#e$1F f g h"_s},
        {u"平和 ~ 平和 ~ 平和$ ok"_s, u"平和 ~ 平和 ~ 平和$24 ok"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(bareLine(*log, c.what), c.expected) << c.what.toStdString();

    // The escapes in the text are decoded first and the result is escaped again for the file:
    // "$41$24" becomes "A$" and is written as "A$24".
    log->SetLogOptions(loLogDecodeHexTxt);
    EXPECT_EQ(bareLine(*log, u"$41$24"), u"A$24"_s);
    // The display line: 250 characters, no escaping.
    log->LogDateTimeFormatDisplay.clear();
    log->LogDeltaTimeFormatDisplay.clear();
    log->SetLogOptions({});
    // The prefix does not count into the 250 characters. The control character stands behind the
    // cut here, so the next check is the one that shows it passing unescaped.
    EXPECT_EQ(log->FormatDisplayLine(QString(300, u'z') + u'\x07', u"P:", 0, 0),
              u"P:"_s + QString(250, u'z'));
    EXPECT_EQ(log->FormatDisplayLine(u"a\x07$", {}, 0, 0), u"a\x07$"_s);
}

// The prefix joins a code part and a sender part, and either may be missing. Code 0 gives no code
// part, 50001 is marked as EInfo instead of Error, and 10000101 is printed in the form E001.01.
TEST_F(LogTest, PrefixCarriesCodeKindAndSenderName)
{
    QObject sender;
    sender.setObjectName(u"TTessmarProc"_s);
    struct Case
    {
        ObjectRef sender;
        int32_t code;
        QString expected;
    } cases[] = {
        {&sender, 105, u"Error:[105]:TTessmarProc:"_s},
        {&sender, 0, u"TTessmarProc:"_s},
        {nullptr, 105, u"Error:[105]:"_s},
        {nullptr, 50001, u"EInfo:[50001]:"_s},
        {nullptr, 10000101, u"Error:[E001.01]:"_s},
        {nullptr, 0, u""_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(log->GetLogLinePrefix(c.sender, c.code), c.expected) << c.code;

    // Senders in turn, and a sender named anew between two lines: each line has its own name.
    QObject plain;
    QTimer timer;
    // A sender without an object name is called by its class.
    EXPECT_EQ(log->GetLogLinePrefix(&plain, 0), u"QObject:"_s);
    EXPECT_EQ(log->GetLogLinePrefix(&timer, 0), u"QTimer:"_s);
    EXPECT_EQ(log->GetLogLinePrefix(&plain, 105), u"Error:[105]:QObject:"_s);
    // The new name has to show in the next line, so a name remembered from the last lookup of the
    // same object must not be used again.
    plain.setObjectName(u"Renamed"_s);
    EXPECT_EQ(log->GetLogLinePrefix(&plain, 0), u"Renamed:"_s);

    log->OnGetLogPrefix = [](ObjectRef) { return u"Named"_s; };
    EXPECT_EQ(log->GetLogLinePrefix(&sender, 0), u"Named:"_s);
    // An exception from the event does not leave GetLogLinePrefix. The name part is then empty;
    // the object's own name does not come back in its place.
    log->OnGetLogPrefix = [](ObjectRef) -> QString { throw std::runtime_error("x"); };
    EXPECT_EQ(log->GetLogLinePrefix(&sender, 0), u""_s);
}

// A sender named once writes the lines its lookup would, codes and secrets alike; the event
// still names each line, and a name another log took is looked up again.
TEST_F(LogTest, SenderNamedOnceWritesTheLinesOfTheLookup)
{
    QObject sender;
    sender.setObjectName(u"TTessmarProc"_s);
    // The name is looked up once here and the result is handed to LogForcedAs below in place of
    // the sender.
    const TLogSenderName named = LogSenderName(&sender);
    EXPECT_EQ(named.Prefix, u"TTessmarProc:"_s);
    EXPECT_EQ(LogSenderName(nullptr).Prefix, u""_s);
    AddLogSecret(u"tajne"_s);
    struct Case
    {
        int32_t code;
        QString text;
    } cases[] = {{0, u"00000:STR_UPPERCASE=abc1"_s},
                 {0, u"heslo tajne\r\nkonec"_s},
                 {105, u"chyba"_s},
                 {50001, u"info"_s}};
    // Every case is logged by the sender and then by the kept name, so equal lines stand in pairs
    // in the file.
    for (const Case &c : cases) {
        LogForced(&sender, c.code, c.text);
        LogForcedAs(named, c.code, c.text);
    }
    log->OnGetLogPrefix = [](ObjectRef) { return u"Event"_s; };
    LogForcedAs(named, 0, u"by the event"_s);
    log->OnGetLogPrefix = {};
    // Without its Taker the kept prefix does not count: "Stale:" must not appear, and the name is
    // looked up from the sender again.
    TLogSenderName stale = named;
    stale.Prefix = u"Stale:"_s;
    stale.Taker = nullptr;
    LogForcedAs(stale, 0, u"looked up"_s);
    log->WriteNowAll();

    const QStringList lines = logLines();
    // Four cases written twice, the line named by the event and the one looked up again make ten.
    // They are counted from the end, so lines logged earlier would not disturb the check.
    ASSERT_GE(lines.size(), 10);
    // The stamp takes 26 characters: 8 for the date, 6 for the time, 3 for the milliseconds, 5 for
    // the delta and 4 blanks. This holds for the default patterns and a delta of at most five
    // digits.
    const auto bare = [](const QString &Line) { return Line.sliced(26); };
    for (qsizetype i = lines.size() - 10; i < lines.size() - 2; i += 2)
        EXPECT_EQ(bare(lines[i + 1]), bare(lines[i])) << i;
    EXPECT_EQ(bare(lines[lines.size() - 2]), u"Event:by the event"_s);
    EXPECT_EQ(bare(lines.last()), u"TTessmarProc:looked up"_s);
    EXPECT_FALSE(readBytes(logFile()).contains("tajne"));
}

// A named line is searched for secrets once, its prefix with its text as given: the line as
// written (trimmed, CR LF as CR, cut) is searched again where it differs, and it is masked as a
// line of the looked-up sender is.
TEST_F(LogTest, NamedLineIsMaskedWhereItsWrittenFormShowsASecret)
{
    QObject sender;
    sender.setObjectName(u"TTessmarProc"_s);
    const TLogSenderName named = LogSenderName(&sender);
    // This secret starts inside the prefix "TTessmarProc:" and ends in the text, so for "abc" the
    // mask reaches back into the name and leaves "TTessmar***".
    AddLogSecret(u"Proc:abc"_s);
    // Found only in the written form, where CR LF has become CR. In "abc:x\r\ny" it shares its "c"
    // with the secret above, so both are covered by one mask.
    AddLogSecret(u"c:x\ry"_s);
    // The search has to see the text before it is escaped: afterwards the dollar would be "$24"
    // and the secret would no longer match.
    AddLogSecret(u"end$"_s);
    struct Case
    {
        QString text;
        QString expected;
    } cases[] = {
        {u"abc"_s, u"TTessmar***"_s},
        {u"  abc"_s, u"TTessmar***"_s},
        {u"\tabc def"_s, u"TTessmar*** def"_s},
        {u"c:x\r\ny"_s, u"TTessmarProc:***"_s},
        {u"abc:x\r\ny"_s, u"TTessmar***"_s},
        {u"the end$"_s, u"TTessmarProc:the ***"_s},
        {u"free $ te\x01xt"_s, u"TTessmarProc:free $24 te$01xt"_s},
        {u"   "_s, u"TTessmarProc:"_s},
    };
    for (const Case &c : cases) {
        LogForcedAs(named, 0, c.text);
        LogForced(&sender, 0, c.text);
    }
    log->WriteNowAll();

    const QStringList lines = logLines();
    ASSERT_GE(lines.size(), qsizetype(2 * std::size(cases)));
    const auto bare = [](const QString &Line) { return Line.sliced(26); };
    // Each case left two lines, the first by the kept name and the second by the lookup; the
    // position moves on by two.
    qsizetype at = lines.size() - qsizetype(2 * std::size(cases));
    for (const Case &c : cases) {
        EXPECT_EQ(bare(lines[at]), c.expected) << c.text.toStdString();
        EXPECT_EQ(bare(lines[at + 1]), c.expected) << c.text.toStdString();
        at += 2;
    }
    EXPECT_FALSE(log->LastLogString.contains(u"end$"_s));
}

// A line put together with the name's prefix before it logs as the text alone does: a secret
// across the prefix's end is masked as before, also when the name is looked up again.
TEST_F(LogTest, LineWithItsPrefixLogsAsItsText)
{
    QObject sender;
    sender.setObjectName(u"TTessmarProc"_s);
    const TLogSenderName named = LogSenderName(&sender);
    TLogSenderName stale = named;
    // A second copy of the same name that no longer counts as taken by the current log, so its
    // prefix has to be looked up again.
    stale.Taker = nullptr;
    // The secret covers the end of the prefix and the start of the text: of
    // "TTessmarProc:00000:abc" only "TTessmar" and the last "c" stay around the mask.
    AddLogSecret(u"Proc:00000:ab"_s);
    AddLogSecret(u"tajne"_s);
    const QString texts[] = {u"00000:abc"_s, u"00000:free"_s, u"heslo tajne"_s, u" 00000:x "_s};
    for (const QString &text : texts) {
        // For both names the text is logged alone and then with the prefix already in front of it,
        // so neighbouring lines of the file must be equal.
        for (const TLogSenderName *sent : {&named, static_cast<const TLogSenderName *>(&stale)}) {
            LogForcedAs(*sent, 0, text);
            LogForcedLineAs(*sent, 0, QString(sent->Prefix + text));
        }
    }
    log->WriteNowAll();

    const QStringList lines = logLines();
    // Two names and two ways of logging give four lines for each text, sixteen in all.
    const qsizetype count = 4 * qsizetype(std::size(texts));
    ASSERT_GE(lines.size(), count);
    const auto bare = [](const QString &Line) { return Line.sliced(26); };
    for (qsizetype i = lines.size() - count; i < lines.size(); i += 2)
        EXPECT_EQ(bare(lines[i + 1]), bare(lines[i])) << i;
    EXPECT_EQ(bare(lines[lines.size() - count]), u"TTessmar***c"_s);
    EXPECT_FALSE(readBytes(logFile()).contains("tajne"));
}

// A thread that searched for the secrets before sees a secret that another thread added or
// removed since; a text shorter than every secret holds none.
TEST_F(LogTest, SecretsChangedOnAnotherThreadAreSearchedAtOnce)
{
    AddLogSecret(u"prvniHeslo"_s);
    // This search comes first on purpose: the main thread has now seen the secrets once, and the
    // changes made by the other threads have to outdate whatever it keeps of them.
    EXPECT_TRUE(ShowsLogSecret(u"x prvniHeslo"));
    // Joined at once, so the change is complete before the next search. What is checked is stale
    // knowledge, not a race.
    std::thread([] { AddLogSecret(u"dru"_s); }).join();
    EXPECT_TRUE(ShowsLogSecret(u"dru"));
    // One character shorter than "dru", the shortest secret at this point, so no secret can be in
    // it.
    EXPECT_FALSE(ShowsLogSecret(u"dr"));
    QString text = u"a dru b"_s;
    MaskLogSecrets(text);
    EXPECT_EQ(text, u"a *** b"_s);
    std::thread([] { RemoveLogSecret(u"dru"_s); }).join();
    EXPECT_FALSE(ShowsLogSecret(u"dru"));
    EXPECT_TRUE(IsLogSecret(u"prvniHeslo"));
    std::thread([] { ClearLogSecrets(); }).join();
    EXPECT_FALSE(ShowsLogSecret(u"x prvniHeslo"));
}

// The rules differ in what they ask. dllAlways shows a line before the log is initialized and
// dllAlwaysNoInit does not; dllIfLogToFile looks at whether the file level is above 0, so a line
// of level 5 is shown at file level 3; dllErrorsOnly takes 105 and 45000 but not the information
// code 50001.
TEST_F(LogTest, DisplayRules)
{
    struct Case
    {
        TDisplayLogLines rule;
        uint8_t fileLevel;
        bool initialized;
        uint8_t level;
        int32_t code;
        bool expected;
    } cases[] = {
        {dllNever, 3, true, 3, 105, false},       {dllAlways, 0, false, 3, 0, true},
        {dllAlways, 3, true, 9, 105, false},      {dllAlwaysNoInit, 3, false, 3, 0, false},
        {dllAlwaysNoInit, 3, true, 3, 0, true},   {dllIfLogToFile, 0, true, 3, 0, false},
        {dllIfLogToFile, 3, true, 5, 0, true},    {dllIfIsConsole, 0, true, 3, 0, true},
        {dllErrorsOnly, 0, true, 3, 0, false},    {dllErrorsOnly, 0, true, 9, 105, true},
        {dllErrorsOnly, 0, true, 9, 45000, true}, {dllErrorsOnly, 0, true, 3, 50001, false},
    };
    for (const Case &c : cases) {
        log->SetDisplayLogLines(c.rule);
        log->SetLogToFileLevel(c.fileLevel);
        log->LogInitInitialized = c.initialized;
        EXPECT_EQ(log->ShouldDisplay(c.level, c.code), c.expected)
            << c.rule << " level " << int(c.level) << " code " << c.code;
    }
    // A linked list takes the lines instead of the display.
    TStringList list;
    log->SetDisplayLogLines(dllAlways);
    log->SetLogStringsLink(&list);
    log->SetLogOptions(loLogStringsNoDisplay);
    EXPECT_FALSE(log->ShouldDisplay(3, 0));
    // The list is local to the test, while the log lives on until TearDown, so the link has to be
    // cut here.
    log->SetLogStringsLink(nullptr);
}

TEST_F(LogTest, RoutinesReachFileAndDisplayByLevelAndRule)
{
    QStringList shown;
    log->OnLogToDisplay = [&shown](ObjectRef, int32_t, const QString &line) {
        // The display stamp has three fields parted by blanks and the file stamp has four, the
        // delta being the fourth. That is why the text starts at section 3 here and at section 4
        // for the file lines below.
        shown << line.section(u' ', 3);
    };
    Log(nullptr, 0, u"normal");
    LogP(nullptr, 0, u"detail");
    LogNoDisplay(nullptr, 0, u"nodisplay");
    LogDisplay(nullptr, 0, u"display");
    LogDisplayAlways(nullptr, 0, u"always");
    // LogDisplayAlways and LogAlways get past dllNever. The first leaves the file alone, the
    // second writes to the file as well.
    log->SetDisplayLogLines(dllNever);
    LogDisplayAlways(nullptr, 0, u"always2");
    LogAlways(u"both");
    // Level 0 turns the file off for Log, but LogForced still writes: "forced" is in the file and
    // "off" is not.
    log->SetLogToFileLevel(0);
    LogForced(nullptr, 0, u"forced");
    Log(nullptr, 0, u"off");
    log->SetLogToFileLevel(9);
    LogP(nullptr, 0, u"detail9");
    // Both lines reach the file at level 9; the display takes just the one with the error code.
    log->SetDisplayLogLines(dllErrorsOnly);
    LogP(nullptr, 0, u"p-info");
    LogP(nullptr, 45000, u"p-error");

    QStringList texts;
    for (const QString &line : logLines())
        texts << line.section(u' ', 4);
    EXPECT_EQ(texts, (QStringList{u"normal"_s, u"nodisplay"_s, u"both"_s, u"forced"_s, u"detail9"_s,
                                  u"p-info"_s, u"Error:[45000]:p-error"_s}));
    EXPECT_EQ(shown, (QStringList{u"normal"_s, u"display"_s, u"always"_s, u"always2"_s, u"both"_s,
                                  u"Error:[45000]:p-error"_s}));
}

TEST_F(LogTest, ErrorAtLevelZeroLeavesRecentLinesAndErrorLine)
{
    // With the file off, ordinary lines stay in the ring in memory. An error writes the ring out
    // before its own line, under a heading, so the file shows what led to the error.
    log->SetLogToFileLevel(0);
    // A code registered this way keeps its line in the log file but leaves the error file alone,
    // as 45000 does. Of the three codes logged below only 105 gets an error line.
    RegisterNoErrFileCode(12345, false);
    LogNoPrepare(nullptr, 0, u"context one");
    LogNoPrepare(nullptr, 0, u"context two");
    EXPECT_FALSE(QFile::exists(logFile()));
    LogNoPrepare(nullptr, 105, u"Chyba IO");
    LogNoPrepare(nullptr, 0, u"after");
    LogNoPrepare(nullptr, 45000, u"never in err");
    LogNoPrepare(nullptr, 12345, u"registered");

    const QStringList lines = logLines();
    // Two blocks of four lines: the heading, two context lines and 105, then the heading, "after",
    // 45000 and 12345.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], u"...LastLinesOnly"_s);
    EXPECT_TRUE(lines[1].endsWith(u" context one"_s));
    EXPECT_TRUE(lines[2].endsWith(u" context two"_s));
    EXPECT_TRUE(lines[3].endsWith(u" Error:[105]:Chyba IO"_s));
    // The ring starts again after it was written; 45000 leaves no context of its own.
    EXPECT_EQ(lines[4], u"...LastLinesOnly"_s);
    EXPECT_TRUE(lines[5].endsWith(u" after"_s));
    EXPECT_TRUE(lines[6].endsWith(u" Error:[45000]:never in err"_s));
    EXPECT_TRUE(lines[7].endsWith(u" Error:[12345]:registered"_s)) << lines[7].toStdString();

    const QStringList errLines = logFileLines(readBytes(errFile()));
    ASSERT_EQ(errLines.size(), 1);
    EXPECT_TRUE(QRegularExpression(u"^\\d{8} \\d{6} \\d{3} 00000 Error:\\[105\\]:Chyba IO$"_s)
                    .match(errLines[0])
                    .hasMatch())
        << errLines[0].toStdString();
}

TEST_F(LogTest, ErrorLineKeepsItsCodeWhenNothingIsDisplayed)
{
    log->SetLogToFileLevel(0);
    // Neither the file level nor the display asks for a line now, so the writing of the error
    // itself has to give it its prefix. The file gets three lines: the heading, the context and
    // the error.
    log->SetDisplayLogLines(dllNever);
    LogNoPrepare(nullptr, 0, u"context");
    LogNoPrepare(nullptr, 105, u"Chyba IO");

    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].endsWith(u" Error:[105]:Chyba IO"_s)) << lines[2].toStdString();
    const QStringList errLines = logFileLines(readBytes(errFile()));
    ASSERT_EQ(errLines.size(), 1);
    EXPECT_TRUE(errLines[0].endsWith(u" 00000 Error:[105]:Chyba IO"_s))
        << errLines[0].toStdString();
}

TEST_F(LogTest, RecentLinesRingKeepsTheNewest)
{
    log->LastLogLinesCount = 3;
    // LogP is above the file level here, so these lines live in the ring alone. Five lines in a
    // ring of three leave numbers 3 to 5.
    for (int i = 1; i <= 5; ++i)
        LogP(nullptr, 0, u"line %1"_s.arg(i));
    const QStringList ring = log->LastLogLines();
    ASSERT_EQ(ring.size(), 3);
    EXPECT_TRUE(ring[0].endsWith(u"line 3"_s));
    EXPECT_TRUE(ring[2].endsWith(u"line 5"_s));
    // LastLogStringText is the formatted line as the ring has it; LastLogString is the text
    // without stamp and prefix.
    EXPECT_EQ(log->LastLogStringText, ring[2]);
    EXPECT_EQ(log->LastLogString, u"line 5"_s);
}

// A line for the file leaves its raw text as the last one, masked, with the ring on or off and
// when the text is a part of the last one itself; with the display too.
TEST_F(LogTest, LineForTheFileLeavesItsTextAsTheLast)
{
    for (const TDisplayLogLines display : {dllNever, dllAlways}) {
        log->SetDisplayLogLines(display);
        QObject sender;
        sender.setObjectName(u"TTessmarProc"_s);
        const TLogSenderName named = LogSenderName(&sender);
        // A size of 0 turns the ring off; the last text has to be kept all the same.
        for (const int ring : {3, 0}) {
            log->LastLogLinesCount = ring;
            LogForcedAs(named, 0, u"prvni"_s);
            EXPECT_EQ(log->LastLogString, u"prvni"_s) << ring << display;
            // The view points into the very string that this call replaces, so the text must be
            // used up or copied before the field is written. Characters 1 to 3 of "prvni" are
            // "rvn".
            LogForcedAs(named, 0, QStringView(log->LastLogString).sliced(1, 3));
            EXPECT_EQ(log->LastLogString, u"rvn"_s) << ring;
            AddLogSecret(u"tajne"_s);
            LogForcedAs(named, 0, u"heslo tajne"_s);
            EXPECT_EQ(log->LastLogString, u"heslo ***"_s) << ring;
            // The line is given with its prefix, but the last text is kept without it.
            LogForcedLineAs(named, 0, u"TTessmarProc:volne"_s);
            EXPECT_EQ(log->LastLogString, u"volne"_s) << ring;
            RemoveLogSecret(u"tajne"_s);
        }
    }
    log->WriteNowAll();
    const QStringList lines = logLines();
    // Two display rules, two ring sizes and four lines each make sixteen. The last four are prvni,
    // rvn, the masked one and volne, so "rvn" is third from the end.
    ASSERT_GE(lines.size(), 16);
    EXPECT_TRUE(lines[lines.size() - 3].endsWith(u"TTessmarProc:rvn"_s));
}

TEST_F(LogTest, RingLinesKeepTheFormAndSecretsOfTheirTime)
{
    // Paranoic lines reach only the ring: they are formatted when the ring is read.
    log->LastLogLinesCount = 4;
    const QRegularExpression stamped(u"^\\d{8} \\d{6} \\d{3} \\d{5} (.*)$"_s);
    LogP(nullptr, 0, u"  first\x01 $ line\r\nnext  "_s);
    // Masked while the secret is registered. The list is cleared before the ring is read, so a
    // mask made only at reading time would come too late.
    AddLogSecret(u"tajne"_s);
    LogP(nullptr, 0, u"heslo tajne"_s);
    ClearLogSecrets();
    // The changed separators apply from the next line on; the two lines above keep the blanks they
    // were logged with. This one stands before the delta and the next one between the delta and
    // the text, as in "|00000#".
    log->LogDeltaSeparFile = u"|"_s;
    log->LogDateTimeSeparFile = u"#"_s;
    LogP(nullptr, 0, u"with new separators"_s);
    log->LogDateTimeFormatFile = u"yyyy"_s;
    LogP(nullptr, 0, u"with a pattern of its own"_s);
    // Secrets added after a line was logged do not reach it.
    AddLogSecret(u"first"_s);

    const QStringList ring = log->LastLogLines();
    ASSERT_EQ(ring.size(), 4);
    const QRegularExpressionMatch first = stamped.match(ring[0]);
    ASSERT_TRUE(first.hasMatch()) << ring[0].toStdString();
    EXPECT_EQ(first.captured(1), u"first$01 $24 line\rnext"_s);
    EXPECT_EQ(stamped.match(ring[1]).captured(1), u"heslo ***"_s);
    EXPECT_TRUE(QRegularExpression(u"^\\d{8} \\d{6} \\d{3}\\|\\d{5}#with new separators$"_s)
                    .match(ring[2])
                    .hasMatch())
        << ring[2].toStdString();
    EXPECT_TRUE(QRegularExpression(u"^\\d{4}\\|\\d{5}#with a pattern of its own$"_s)
                    .match(ring[3])
                    .hasMatch())
        << ring[3].toStdString();
    // Formatting the ring late must give the same line as the one kept as the last.
    EXPECT_EQ(log->LastLogStringText, ring[3]);
    // Read again, the lines are the same.
    EXPECT_EQ(log->LastLogLines(), ring);

    // A smaller ring drops the oldest, a larger one grows from the newest.
    log->LastLogLinesCount = 2;
    // The smaller size takes effect with this line: of the five lines the one with its own pattern
    // and "fifth" remain.
    LogP(nullptr, 0, u"fifth"_s);
    ASSERT_EQ(log->LastLogLines().size(), 2);
    EXPECT_EQ(log->LastLogLines()[0], ring[3]);
    log->LastLogLinesCount = 5;
    // Four lines join the two that were left, one more than the new size, so the ring now starts
    // at "fifth".
    for (int i = 6; i <= 9; ++i)
        LogP(nullptr, 0, u"line %1"_s.arg(i));
    const QStringList grown = log->LastLogLines();
    ASSERT_EQ(grown.size(), 5);
    EXPECT_TRUE(grown[0].endsWith(u"#fifth"_s)) << grown[0].toStdString();
    EXPECT_TRUE(grown[4].endsWith(u"#line 9"_s)) << grown[4].toStdString();
}

TEST_F(LogTest, LinkedDisplayListIsCutBackWhenFull)
{
    TStringList list;
    log->SetLogStringsLink(&list);
    // Declared after the list and therefore destroyed before it: the link is cut while the list
    // still exists, also when an ASSERT leaves the test early.
    const ScopedRestore unlink([this] { log->SetLogStringsLink(nullptr); });
    log->LogStringsMaxLInes = 5;
    for (int i = 0; i < 6; ++i)
        LogDisplayAlways(nullptr, 0, u"x"_s);
    EXPECT_EQ(list.Count(), 1); // emptied at 5, then the sixth added
    // Above 100 lines a full list keeps its last 10: full at 200 ("x" and y0..y198), y189..y198
    // stay, then y199..y204 follow.
    log->LogStringsMaxLInes = 200;
    for (int i = 0; i < 205; ++i)
        LogDisplayAlways(nullptr, 0, u"y%1"_s.arg(i));
    ASSERT_EQ(list.Count(), 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(list[i].endsWith(u" y%1"_s.arg(189 + i))) << i << ": " << list[i].toStdString();
}

TEST_F(LogTest, LogFromInsideTheWritingChainIsDropped)
{
    // The event runs while its line is being written, so a line logged from here would call the
    // event again without end. The inner line is dropped, not kept for later.
    log->OnLogToFile = [](ObjectRef, int32_t, const QString &) { Log(nullptr, 0, u"inner"); };
    Log(nullptr, 0, u"outer");
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(u"outer"_s));
}

TEST_F(LogTest, ExceptionsVariantsAndFormats)
{
    LogException(std::runtime_error("bad block"), u"RDO", 101);
    // An empty variant is written as "*NULL*", which tells it from an empty text.
    LogVariant(QVariant(), 0);
    LogVariant(QVariant(42), 0);
    LogFmt(nullptr, 0, u"%s=%d", {u"count"_s, 7});
    // Arguments that do not fit the format throw nothing at the caller: the format itself is
    // logged as the text.
    LogFmt(nullptr, 0, u"%d", {u"not a number"_s});
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[0].endsWith(u"Error:[101]:RDO std::runtime_error bad block"_s) ||
                lines[0].contains(u"RDO std::runtime_error bad block"_s))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(u" *NULL*"_s));
    EXPECT_TRUE(lines[2].endsWith(u" 42"_s));
    EXPECT_TRUE(lines[3].endsWith(u" count=7"_s));
    EXPECT_TRUE(lines[4].endsWith(u" %d"_s));
}

TEST_F(LogTest, CallersErrnoSurvivesAndAPendingErrorIsLoggedOnce)
{
    // Leaves out the option set in SetUp, so the log looks at errno again.
    log->SetLogOptions(loWriteErrFiles);
    // ENOSPC is 28 on Linux. The first call writes a GetLastError line with it in front of its own
    // and leaves errno as it found it.
    errno = ENOSPC;
    Log(nullptr, 0, u"first");
    EXPECT_EQ(errno, ENOSPC);
    // errno still holds the same error, but it was reported before the first line, so no second
    // report follows.
    Log(nullptr, 0, u"second");
    errno = ENOENT; // a standard error: not worth a line
    Log(nullptr, 0, u"third");
    errno = 0;
    const QStringList lines = logLines();
    // Three logged texts and one report of the pending error, which also makes the single line of
    // the error file.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(QRegularExpression(u"^\\d{8} \\d{6} \\d{3} \\d{5} GetLastError:\\[28\\]:"_s)
                    .match(lines[0])
                    .hasMatch())
        << lines[0].toStdString();
    EXPECT_EQ(logFileLines(readBytes(errFile())).size(), 1);
    EXPECT_TRUE(lines[1].endsWith(u"first"_s));
    EXPECT_TRUE(lines[2].endsWith(u"second"_s));
    EXPECT_TRUE(lines[3].endsWith(u"third"_s));
}

TEST_F(LogTest, StartupSwitchesSetTheLevel)
{
    // "-debug" raises the level to 9 and turns the write cache off; "-debugstd" sets level 3 and
    // keeps the cache. With "-nodebug" beside it "-debug" loses its level but the cache stays off,
    // so that case ends with 0 and 0.
    struct Case
    {
        QStringList args;
        uint8_t level;
        int32_t cacheSize;
    } cases[] = {
        {{u"-debug"_s}, 9, 0},
        {{u"-DEBUGSTD"_s}, 3, 65000},
        {{u"-debug"_s, u"-nodebug"_s}, 0, 0},
        {{u"-nodebug"_s}, 0, 65000},
        {{}, 1, 65000},
    };
    for (const Case &c : cases) {
        SetCmdLineArgs(QStringList{u"tessmar"_s} + c.args);
        // All cases work on one log, so its level and cache size are set back each time. The last
        // case has no switch and must leave both as set here.
        log->SetLogToFileLevel(1);
        log->SetLogCacheSizeEx(65000, false);
        log->SetLogToFileCmdConsoleIDE(true, false, true);
        EXPECT_EQ(log->LogToFileLevel(), c.level) << c.args.join(u' ').toStdString();
        EXPECT_EQ(log->LogCacheSize(), c.cacheSize) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(log->FirstLogSetDone());
    }
    SetCmdLineArgs({u"tessmar"_s});
    // The cache is on after the last cases, so the lines have to be flushed before the file is
    // read.
    log->WriteNowAll();
    EXPECT_TRUE(logLines().filter(u"-debug, LOG LEVEL 9"_s).size() == 1);
}

TEST_F(LogTest, ChangeLogSettingsCodes)
{
    // The cases run in this order on one log, and each starts from the level the one before left:
    // S2 goes from 3 to 9, S1 back to 3. The lower-case "s2" changes nothing, so the letters' case
    // matters.
    struct Case
    {
        QString code;
        uint8_t level;
        bool changed;
    } cases[] = {{u"s2"_s, 3, false}, {u"S2"_s, 9, true}, {u"S1"_s, 3, true},   {u"2"_s, 9, true},
                 {u"0"_s, 0, true},   {u"1"_s, 3, true},  {u"SCW"_s, 3, false}, {u"X"_s, 3, false}};
    for (const Case &c : cases) {
        // Starts as true, so an expected false has to be written by the call.
        bool changed = true;
        ChangeLogSettingsEx(c.code, changed, false, false);
        EXPECT_EQ(log->LogToFileLevel(), c.level) << c.code.toStdString();
        EXPECT_EQ(changed, c.changed) << c.code.toStdString();
    }
    log->SetLogCacheSizeEx(65000, false);
    bool changed = false;
    // This code turns the cache off, which also lets the line about the change be read from the
    // file without a flush.
    ChangeLogSettingsEx(u"SCC", changed, false, true);
    EXPECT_EQ(log->LogCacheSize(), 0);
    EXPECT_EQ(logLines().filter(u"ChangeLogSettings SCC"_s).size(), 1);
}

TEST_F(LogTest, ClearCodesDeleteOnlyThisProgramsLogsAndBackups)
{
    // Names that have to go: the program's name followed by a dot, in the log folder, and the
    // copies with a time stamp in LogBak.
    const QStringList own = {u"Tessmar.err.log"_s, u"Tessmar.x.log"_s,
                             u"LogBak/Tessmar_20240101_000000.log"_s,
                             u"LogBak/Tessmar.err_20240101_000000.log"_s};
    // "TessmarX.log" is here because beginning with the program's name is not enough to belong to
    // it.
    const QStringList others = {u"Other.log"_s, u"TessmarX.log"_s, u"notes.txt"_s,
                                u"LogBak/Other_20240101_000000.log"_s, u"x.sql"_s};
    ASSERT_TRUE(QDir().mkpath(bakDir()));
    for (const QString &name : own + others)
        ASSERT_TRUE(QFile(logDir() + name).open(QIODevice::WriteOnly));
    Log(nullptr, 0, u"before");
    ASSERT_TRUE(QFile::exists(logFile()));

    ChangeLogSettings(u"SC", false);
    EXPECT_FALSE(QFile::exists(logFile()));
    for (const QString &name : own)
        EXPECT_FALSE(QFile::exists(logDir() + name)) << name.toStdString();
    for (const QString &name : others)
        EXPECT_TRUE(QFile::exists(logDir() + name)) << name.toStdString();

    LogCommDataStr(nullptr, u"COM1"_s, dtSend, u"x"); // off: no file
    // The two files are made only now, after the first clearing code has run. The next code
    // removes them and still spares the other programs' files, "x.sql" among them.
    ASSERT_TRUE(QFile(logDir() + u"CommLog.log"_s).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile(logDir() + u"SqlLog.log"_s).open(QIODevice::WriteOnly));
    bool changed = false;
    ChangeLogSettingsEx(u"SCA", changed, false, false);
    EXPECT_FALSE(QFile::exists(logDir() + u"CommLog.log"_s));
    EXPECT_FALSE(QFile::exists(logDir() + u"SqlLog.log"_s));
    for (const QString &name : others)
        EXPECT_TRUE(QFile::exists(logDir() + name)) << name.toStdString();
}

TEST_F(LogTest, OldLogsAreDeletedByAge)
{
    ASSERT_TRUE(QDir().mkpath(logDir()));
    // Two limits are at work: 14 days for this program's logs and 30 for kinds such as .err and
    // .7z. The error log goes at 15 days and "Tessmar.1.log" stays at 10; one archive goes at 31
    // days and the other stays at 29. "Other.log" belongs to neither group and stays at 40.
    struct Case
    {
        QString name;
        int daysOld;
        bool kept;
    } cases[] = {
        {u"Tessmar.log"_s, 20, false},   {u"Tessmar.err.log"_s, 15, false},
        {u"Tessmar.1.log"_s, 10, true},  {u"Other.log"_s, 40, true},
        {u"a.err"_s, 40, false},         {u"b.sql"_s, 20, true},
        {u"LogFiles_1.7z"_s, 31, false}, {u"LogFiles_2.7z"_s, 29, true},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(QFile(logDir() + c.name).open(QIODevice::WriteOnly));
        touchDaysAgo(logDir() + c.name, c.daysOld);
    }
    log->AutodeleteOlderThan = 14;
    // Deletes by the age set on the log, while the next call takes its limit as an argument.
    log->AutoDeleteLogs();
    log->DeleteJustOtherLogFiles(30);
    for (const Case &c : cases)
        EXPECT_EQ(QFile::exists(logDir() + c.name), c.kept) << c.name.toStdString();

    // Nothing is deleted while the unit's log folder is empty.
    SetLogUnitSettings({});
    log->DeleteJustLogFiles(-1, {});
    EXPECT_TRUE(QFile::exists(logDir() + u"Tessmar.1.log"_s));
}

TEST_F(LogTest, GrownLogMovesIntoLogBak)
{
    // The ticks stand still until the test moves them, so the moment at which the log looks at its
    // size does not depend on how fast the test runs.
    std::atomic<uint32_t> ticks{1000000};
    detail::setCachedFileTickSource([&ticks] { return ticks.load(); });
    FreeGlobalLog(); // made again under the manual ticks
    log = &GlobalLog();
    log->SetLogJustFileName(u"Tessmar.log");
    log->SetLogDirInt(logDir());
    log->SetLogToFileLevel(3);
    log->SetLogOptions(loLogGetLastErrorDisabled);
    log->CFLogFile().SetBakSize(2000);

    int n = 0;
    // While the ticks stand still the file may grow past the 2000 bytes without being moved.
    while (QFileInfo(logFile()).size() <= 2000)
        Log(nullptr, 0, u"řádek %1 žluťoučký kůň"_s.arg(++n));
    // Steps the ticks far enough for the next line to find the file too large. That line is still
    // written to the old file before the move, so the backup holds all n lines and no new log
    // exists yet.
    ticks += 10001;
    Log(nullptr, 0, u"řádek %1 žluťoučký kůň"_s.arg(++n));
    EXPECT_FALSE(QFile::exists(logFile()));
    const QStringList baks = filesIn(bakDir());
    ASSERT_EQ(baks.size(), 1);
    EXPECT_TRUE(QRegularExpression(u"^Tessmar_\\d{8}_\\d{6}\\.log$"_s).match(baks[0]).hasMatch())
        << baks[0].toStdString();
    const QStringList moved = logFileLines(readBytes(bakDir() + baks[0]), true);
    EXPECT_GT(QFileInfo(bakDir() + baks[0]).size(), 2000);
    ASSERT_EQ(moved.size(), n);
    for (int i = 0; i < n; ++i)
        EXPECT_TRUE(moved[i].endsWith(u"řádek %1 žluťoučký kůň"_s.arg(i + 1)))
            << moved[i].toStdString();
    // The next line starts the log file anew, with itself as the only line.
    Log(nullptr, 0, u"new file");
    EXPECT_EQ(logLines().size(), 1);
}

TEST_F(LogTest, ThreadsLoggingDuringBackupsLoseNoLine)
{
    // A small cache fills many times during the run, so flushes by the writers fall between the
    // backups.
    log->SetLogCacheSizeEx(2000, false);
    constexpr int threads = 4;
    constexpr int linesPerThread = 1500;
    std::atomic<int> running{threads};
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t) {
        writers.emplace_back([t, &running] {
            // Every fiftieth line carries an error code, so lines on the error path are mixed
            // among the ordinary ones: 30 of the 1500 of a thread.
            for (int i = 0; i < linesPerThread; ++i)
                Log(nullptr, i % 50 == 0 ? 105 : 0, u"T%1:%2 čeština"_s.arg(t).arg(i));
            --running;
        });
    }
    int backups = 0;
    // Backs up until the last writer has counted itself out, so files are moved during the whole
    // of the writing.
    while (running > 0) {
        log->BakNow(backups % 2 == 1);
        ++backups;
    }
    for (auto &writer : writers)
        writer.join();
    // The last lines may still be in the cache and belong to the count.
    log->WriteNowAll();

    // Each line is in the live log or in one of the backups. The files are simply joined, as the
    // order of lines does not matter to the set below.
    QByteArray all = readBytes(logFile());
    for (const QString &name : filesIn(bakDir()))
        all += readBytes(bakDir() + name);
    // Must match from the first character to the last, so a line that was torn or mixed with
    // another fails. The middle group allows for the prefix of the error lines.
    const QRegularExpression whole(
        u"^\\d{8} \\d{6} \\d{3} \\d{5} (?:Error:\\[105\\]:.*)?T(\\d):(\\d+) čeština$"_s);
    QSet<QString> seen;
    for (const QString &line : logFileLines(all, true)) {
        const auto match = whole.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        seen.insert(match.captured(1) + u':' + match.captured(2));
    }
    // Each pair of thread and line number counts once: 4 threads with 1500 lines have to give 6000
    // pairs.
    EXPECT_EQ(seen.size(), threads * linesPerThread);
}

TEST_F(LogTest, SecretsNeverReachALog)
{
    AddLogSecret(u"tajneHeslo1"_s);
    // Registered twice on purpose: registrations are counted, so the first removal at the end of
    // the test must leave the secret masked.
    AddLogSecret(u"tajneHeslo1"_s);
    QString shown;
    log->OnLogToDisplay = [&shown](ObjectRef, int32_t, const QString &line) { shown = line; };
    LogNoPrepare(nullptr, 0, u"FTP USER x PASS tajneHeslo1");
    LogNoPrepare(nullptr, 105, u"login with tajneHeslo1 failed");
    // "$74" is the letter t, so the text below turns into the secret only when the log decodes it.
    // Masking therefore has to follow the decoding.
    log->SetLogOptions(loWriteErrFiles | loLogDecodeHexTxt | loLogGetLastErrorDisabled);
    LogNoPrepare(nullptr, 0, u"escaped $74ajneHeslo1");
    LogToUserFile(nullptr, 0, u"user tajneHeslo1", logDir() + u"user.log"_s, true, true);
    TLogUnitSettings settings = LogUnitSettings();
    // Without data options the communication log writes nothing and the last check would have no
    // file to look at.
    settings.CommLogDataOptions = QStringList{u"1"_s};
    SetLogUnitSettings(settings);
    LogCommDataStr(nullptr, u"NET"_s, dtSend, u"PASS tajneHeslo1\r\n");

    const QByteArray everything = readBytes(logFile()) + readBytes(errFile()) +
                                  readBytes(logDir() + u"user.log"_s) +
                                  readBytes(logDir() + u"CommLog.log"_s);
    EXPECT_FALSE(everything.contains("tajneHeslo1"));
    // Three masks in the log file, one in the error file for code 105, one in the user file and
    // one in the communication log.
    EXPECT_EQ(everything.count("***"), 6);
    EXPECT_TRUE(shown.contains(u"***"_s));
    EXPECT_FALSE(log->LastLogString.contains(u"tajneHeslo1"_s));
    for (const QString &line : log->LastLogLines())
        EXPECT_FALSE(line.contains(u"tajneHeslo1"_s));

    RemoveLogSecret(u"tajneHeslo1"_s); // still registered once
    LogNoPrepare(nullptr, 0, u"again tajneHeslo1");
    EXPECT_FALSE(readBytes(logFile()).contains("tajneHeslo1"));
    RemoveLogSecret(u"tajneHeslo1"_s);
    LogNoPrepare(nullptr, 0, u"now tajneHeslo1");
    EXPECT_TRUE(readBytes(logFile()).contains("now tajneHeslo1"));
}

// A text is ruled out by one look for the secrets' first characters: every secret is still
// found wherever it stands, in texts of every length, with up to four first characters and more;
// a text holding only first characters is free.
TEST_F(LogTest, EverySecretIsFoundWhereverItStands)
{
    // Two of the secrets begin with "v", so the first five have four different first characters
    // and all six have five. The outer loop thus passes the border of four.
    const QStringList secrets = {u"velbrunox"_s, u"vxyz12"_s, u"abc"_s,
                                 u"Qq"_s,        u"žluť"_s,   u"9z9"_s};
    for (qsizetype count = 1; count <= secrets.size(); ++count) {
        ClearLogSecrets();
        QString firsts;
        for (const QString &secret : secrets.first(count)) {
            AddLogSecret(secret);
            firsts += secret.front();
        }
        for (const QString &secret : secrets.first(count)) {
            for (qsizetype size = 0; size <= 40; ++size) {
                for (qsizetype at = 0; at <= size; ++at) {
                    // The dots are no secret's first character. The secret is tried at each place
                    // among 0 to 40 of them, at both ends of the text too.
                    const QString text = QString(at, u'.') + secret + QString(size - at, u'.');
                    ASSERT_TRUE(ShowsLogSecret(text)) << text.toStdString();
                }
                // Full of first characters and closed by a secret without its last one: the quick
                // look finds candidates everywhere, and the full comparison has to refuse them
                // all.
                const QString near = firsts.repeated(size) + secret.chopped(1);
                EXPECT_FALSE(ShowsLogSecret(near)) << near.toStdString();
            }
        }
    }
    ClearLogSecrets();
}

TEST_F(LogTest, SecretInAQuotedFieldIsMaskedToo)
{
    // A command-line argument or a CSV field doubles the secret's inner double quote.
    AddLogSecret(u"Se\"kr;et"_s);
    QString text = u"\"-cmd=LOGINPASS=Se\"\"kr;et\" CMD;00000;\"LOGINPASS=Se\"\"kr;et\";OK"_s;
    MaskLogSecrets(text);
    EXPECT_EQ(text, u"\"-cmd=LOGINPASS=***\" CMD;00000;\"LOGINPASS=***\";OK"_s);
    // One removal has to take the doubled form along with the plain one, as no secret may remain.
    RemoveLogSecret(u"Se\"kr;et"_s);
    EXPECT_FALSE(HasLogSecrets());
}

TEST_F(LogTest, SecretsThatOverlapAreOneMask)
{
    // A device's password piece and the text from it to the end of its parameter of another
    // line: whichever is found first, no rest of the other stays.
    AddLogSecret(u"/in/,user,=Qx"_s);
    AddLogSecret(u"=Qx Wq JJ\"jQ"_s);
    QString text = u"FTP h:1,/in/,user,=Qx Wq JJ\"jQ EP; h:2,/in/,user,=Qx,f.txt"_s;
    // In the first part the secrets share "=Qx", so one mask runs from "/in/" to "jQ". In the
    // second part only the shorter one is complete, and the mask ends before ",f.txt".
    MaskLogSecrets(text);
    EXPECT_EQ(text, u"FTP h:1,*** EP; h:2,***,f.txt"_s);
    ClearLogSecrets();
}

// Masking has to come before the cut. Cut first, a secret with three characters before the limit
// would leave "Hes" in the line, which no longer matches the secret and would stay readable.
TEST_F(LogTest, SecretNearTheCutNeverShowsInPart)
{
    AddLogSecret(u"Heslo12"_s);
    log->LogDateTimeFormatDisplay.clear();
    log->LogDeltaTimeFormatDisplay.clear();
    struct Case
    {
        const char *name;
        QString tail;   // written after the filler
        int before;     // filler characters before the cut
        QString expect; // the line's text after the filler
    } cases[] = {
        // Masked before the cut, the secret makes room for the text after it.
        {"ends at the cut", u"Heslo12 rest"_s, 7, u"*** res"_s},
        {"across the cut", u"Heslo12 rest"_s, 3, u"***"_s},
        {"one character before the cut", u"Heslo12"_s, 1, u"*"_s},
        {"just after the cut", u"Heslo12"_s, 0, u""_s},
        {"escaped, across the cut", u"$48eslo12"_s, 4, u"**"_s},
    };
    // The same cases run against the limit of a file line, 1024, and that of a display line, 250.
    // With 7 places left, "Heslo12 rest" turns into "*** rest" and is cut to "*** res".
    for (const int max : {1024, 250}) {
        for (const Case &c : cases) {
            const QString filler(max - c.before, u'x');
            const QString what = filler + c.tail;
            const bool escaped = c.tail.startsWith(u'$');
            log->SetLogOptions(escaped ? loLogDecodeHexTxt : TLogOptions());
            const QString line =
                max == 1024 ? bareLine(*log, what) : log->FormatDisplayLine(what, u"P:", 0, 0);
            // The display line is formatted with the prefix "P:", which stands outside the 250
            // characters.
            const QString head = (max == 1024 ? u""_s : u"P:"_s) + filler;
            EXPECT_TRUE(line.startsWith(head)) << c.name << ' ' << max;
            EXPECT_EQ(line.mid(head.size()), c.expect) << c.name << ' ' << max;
        }
    }
    // A user file gets the line as it is logged.
    log->SetLogOptions({});
    const QString userFile = logDir() + u"user.log"_s;
    // 1021 filler characters leave three places before the cut, just enough for the mask.
    LogToUserFile(nullptr, 0, QString(1021, u'x') + u"Heslo12"_s, userFile, true, true);
    const QByteArray bytes = readBytes(userFile);
    EXPECT_FALSE(bytes.contains("Hes")) << bytes.right(20).constData();
    EXPECT_TRUE(bytes.contains("x***"));
}

TEST_F(LogTest, UserFileLinesGoToTheirOwnFile)
{
    const QString userFile = logDir() + u"user.log"_s;
    log->SetLogToFileLevel(0);
    // At level 0 a line that is not forced is refused: the call returns false and adds nothing, so
    // the file ends with two lines.
    EXPECT_FALSE(LogToUserFile(nullptr, 0, u"not forced", userFile, false, false));
    EXPECT_TRUE(LogToUserFile(nullptr, 105, u"be\x07ll", userFile, true, true));
    // The last argument is false here and the control character stays raw; with true, as in the
    // line above, it is written as "$07".
    EXPECT_TRUE(LogToUserFile(nullptr, 0, u"r\x07aw", userFile, true, false));
    const QStringList lines = logFileLines(readBytes(userFile));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(u" 00000 Error:[105]:be$07ll"_s)) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(u" r\x07aw"_s));
    // Even the line with an error code went to the user's file alone.
    EXPECT_FALSE(QFile::exists(logFile()));
}

TEST_F(LogTest, TimeToZeroRestartsPrintedTimesAndMovesOldFiles)
{
    Log(nullptr, 0, u"old");
    // The printed times start again, so the lines so far are moved into LogBak and the log file
    // begins anew: the old and the new count do not mix in one file.
    log->SetLogTimeToZeroNow(true);
    EXPECT_EQ(filesIn(bakDir()).size(), 1);
    Log(nullptr, 0, u"new");
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 1);
    // Printed as today's date with the time since the reset.
    EXPECT_TRUE(lines[0].startsWith(FormatDateTime(u"yyyymmdd", Now()) + u" 0000"_s))
        << lines[0].toStdString();
}

TEST_F(LogTest, SettingsComeFromTheApplicationIniAndSwitches)
{
    // Makes the scratch folder the application's folder, where the ini file written below is
    // looked for.
    const ScopedEnv appDir("TESSMAR_APPDIR", scratch.path().toUtf8());
    const ScopedRestore args([] { SetCmdLineArgs({u"tessmar"_s}); });
    // The whole record of defaults is saved, since the end of the test adds an option to it that
    // other tests must not see.
    const auto keepDefaults =
        saveSetting([] { return ApplicationQZDefaults(); },
                    [](const TApplicationQZDefaults &saved) { ApplicationQZDefaults() = saved; });
    // The ini is named after the running program, which here is the test binary.
    const QString ini =
        scratch.path() + u'/' + QFileInfo(AppExeName()).completeBaseName() + u".ini"_s;
    writeFile(ini, "[General]\r\nLogLocation=Logs\\My.log\r\nDisplayLogLines=5\r\n"
                   "LogFileCacheWriteLen=123\r\nLogFileNameSuffix=x\r\nLogAutodeleteOlderThan=7\r\n"
                   "AutoDeleteOtherAppLogs=1\r\nWriteTimeInterval=500\r\nLastLogLinesCount=9\r\n"
                   "LogToFileLevel=9\r\nCommLogDataOptions=2,1\r\nCommLogDataFormat=ansicrlf\r\n"
                   "DeleteOtherLogFilesOlderThan=12\r\n"
                   "[Database]\r\nSQLLogQueries=1\r\nSqlLogFileName=q.log\r\n");
    // Both switches contradict the ini, 123 and "x", and they have to win: the cache size becomes
    // 77 and the suffix "y".
    SetCmdLineArgs({u"tessmar"_s, u"-logcachesize=77"_s, u"-logsuffix=y"_s});
    // Options and display rule start from other values than the ini holds, so the checks below
    // show that the load changed them.
    log->SetLogOptions({});
    log->SetDisplayLogLines(dllAlways);

    LoadLogSettings(true, true);
    const QString logs = scratch.path() + u"/Logs/"_s;
    EXPECT_EQ(log->LogDirInt(), logs);
    EXPECT_EQ(log->LogBakDirInt(), logs + u"LogBak/"_s);
    // LogLocation "Logs\My.log" is split: the folder is placed below the application's folder, and
    // the suffix goes between the name and its extension, giving "My.y.log".
    EXPECT_EQ(log->LogFileNameWithPath(), logs + u"My.y.log"_s);
    EXPECT_EQ(log->CFLogFile().FileNameCached(), logs + u"My.y.log"_s);
    EXPECT_EQ(log->LogCacheSize(), 77);
    EXPECT_EQ(log->DisplayLogLines(), dllErrorsOnly);
    EXPECT_EQ(log->AutodeleteOlderThan, 7);
    EXPECT_EQ(log->LogOptions(), TLogOptions(loAutoDeleteOtherAppLogs));
    EXPECT_EQ(log->WriteTimeInterval(), 500u);
    EXPECT_EQ(log->LastLogLinesCount, 9);
    EXPECT_EQ(log->LogToFileLevel(), 9);

    const TLogUnitSettings settings = LogUnitSettings();
    EXPECT_EQ(settings.LogDir, logs);
    EXPECT_EQ(settings.DeleteOtherLogFilesOlderThan, 12);
    EXPECT_EQ(settings.CommLogFileName, logs + u"CommLog.log"_s);
    EXPECT_TRUE(CommLogDataEnabled());
    EXPECT_EQ(settings.CommLogDataFormat, 3);
    EXPECT_TRUE(settings.SQLLogQueries);
    // The ini does not name this setting, so it stays off beside SQLLogQueries.
    EXPECT_FALSE(settings.SQLLogScripts);
    EXPECT_EQ(settings.SqlLogFileName, logs + u"q.log"_s);

    // The error log exists only with its option; the level may be left to the switches.
    log->SetLogOptions(loWriteErrFiles);
    EXPECT_EQ(log->CFLogFileErr().FileNameCached(), logs + u"My.y.err.log"_s);
    // With this option the ini's level of 9 is passed over, and the level 1 set below survives the
    // load.
    ApplicationQZDefaults().ApplicationQZOptions |= axoIgnoreLogToFileLevelInStdIni;
    log->SetLogToFileLevel(1);
    LoadLogSettings(true, false);
    EXPECT_EQ(log->LogToFileLevel(), 1);
}

TEST_F(LogTest, GlobalRoutinesDoNothingWithoutTheLog)
{
    // The fixture's pointer must not be used from here until GlobalLog() has made a new instance.
    FreeGlobalLog();
    EXPECT_FALSE(LogAssigned());
    EXPECT_FALSE(LogToFileEnabled());
    Log(nullptr, 105, u"nowhere");
    LogP(0, u"nowhere");
    LogFlush();
    EXPECT_FALSE(QFile::exists(logFile()));
    // The time for log lines can be had without a log.
    EXPECT_GT(LogNow(), 0);
    log = &GlobalLog();
    EXPECT_TRUE(LogAssigned());
}

TEST_F(LogTest, PinnedLogFollowsANewInstanceAndKeepsNoneAlive)
{
    {
        const TLogPin pin;
        LogP(nullptr, 0, u"pinned line");
        EXPECT_TRUE(LogPWanted());
        EXPECT_EQ(log->LastLogString, u"pinned line"_s);
        // The instance is replaced while pinned: lines go to the new one at once.
        FreeGlobalLog();
        // Between the freeing and the next GlobalLog() the pin must give no instance at all,
        // neither the freed one nor a new one made by the way.
        LogP(nullptr, 0, u"nowhere");
        EXPECT_FALSE(LogPWanted());
        log = &GlobalLog();
        LogP(nullptr, 0, u"new instance");
        EXPECT_EQ(log->LastLogString, u"new instance"_s);
        {
            // The end of the inner pin must not end the outer one, so a line is logged after it
            // too.
            const TLogPin nested;
            LogP(nullptr, 0, u"nested pin");
        }
        LogP(nullptr, 0, u"after the nested pin");
        EXPECT_EQ(log->LastLogString, u"after the nested pin"_s);
    }
    // Freed after the pins ended: nothing keeps the instance or logs into it.
    FreeGlobalLog();
    EXPECT_FALSE(LogAssigned());
    LogP(nullptr, 0, u"nowhere");
    log = &GlobalLog();
    // The new instance has no last text: the line logged between the two instances was not kept
    // for it.
    EXPECT_TRUE(log->LastLogString.isEmpty());
}

TEST_F(LogTest, CachedLinesAreWrittenAtProgramExit)
{
    log->SetLogCacheSizeEx(65000, false);
    // The block runs in a child process, and the parent reads the file after the child has ended.
    // Exit code 0 means that the line was still in the cache when exit was called, so the work
    // done at exit is what wrote it.
    EXPECT_EXIT(
        {
            Log(nullptr, 0, u"last words");
            std::exit(IsLogActive() && !log->IsLogCacheEmpty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(logLines().filter(u"last words"_s).size(), 1);
}

// The write timer of the application's event loop writes cached lines, also those logged on
// another thread.
TEST_F(LogTest, WriteTimerFlushesCachedLinesFromAnyThread)
{
    // QCoreApplication keeps references to argc and argv, so both are locals declared before it
    // and outlive it.
    int argc = 1;
    char name[] = "log_test";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // A short interval keeps the test quick; the large cache below makes sure that the timer, not
    // a full cache, writes the lines.
    log->SetWriteTimeInterval(20);
    log->SetLogCacheSizeEx(65000, false);

    const auto waitForFlush = [this] {
        return processEventsUntil([this] { return log->IsLogCacheEmpty(); });
    };
    Log(nullptr, 0, u"main thread");
    EXPECT_FALSE(QFile::exists(logFile()));
    EXPECT_TRUE(waitForFlush());
    EXPECT_EQ(logLines().size(), 1);

    // The worker has no event loop of its own and has ended before the wait, so the timer of the
    // main thread has to write its line.
    std::thread([] { Log(nullptr, 0, u"worker thread"); }).join();
    EXPECT_FALSE(log->IsLogCacheEmpty());
    EXPECT_TRUE(waitForFlush());
    EXPECT_EQ(logLines().size(), 2);
    FreeGlobalLog(); // while the application still exists
}

} // namespace

TEST_F(LogTest, FileLineIsTheStampTheDeltaAndTheTrimmedText)
{
    // The line as the time and delta patterns, the text rules and the escaping define it.
    const auto expected = [&](QStringView What, QStringView Prefix, TDateTime Time, int64_t Delta) {
        // The order matters: the text is cut first, then CR LF is joined, then the ends are
        // trimmed. Of 1023 letters, CR LF and "b" the cut leaves a lone CR at the end, which the
        // trimming removes.
        QString text = What.left(1024).toString();
        text.replace(u"\r\n"_s, u"\r"_s);
        const QString line = FormatDateTime(log->LogDateTimeFormatFile, Time) + u' ' +
                             SafeFormat(u"%.5d", {qint64(Delta)}) + u' ' + Prefix.toString() +
                             Trim(text);
        // The whole line is escaped at once, stamp and prefix included. The log has to reach the
        // same result however it puts its parts together.
        return EncodeDollarHexCtlEx(line, false);
    };
    // The deltas lie around the limit of five digits, 99999 and 100000, with 0 and a negative one;
    // the years include 999, which has to be filled up to four digits.
    struct Case
    {
        QString what;
        TDateTime time;
        int64_t delta;
    };
    const Case cases[] = {
        {u"Příkaz 1 zpracován"_s, EncodeDateTime(2024, 3, 3, 14, 5, 9, 123), 42},
        {u"  a\r\nb\rc\n\t$ \x07  "_s, EncodeDateTime(2024, 12, 31, 23, 59, 59, 999), 0},
        {u"x"_s, EncodeDateTime(999, 1, 2, 3, 4, 5, 6), 99999},
        {u"y"_s, EncodeDateTime(2024, 2, 29, 0, 0, 0, 0), 100000},
        {u"z"_s, EncodeDateTime(2024, 2, 29, 0, 0, 0, 0), -5},
        {QString(1023, u'a') + u"\r\nb"_s, EncodeDateTime(2030, 6, 1, 12, 0, 0, 500), 7},
        {u"\r\n\r\n"_s, EncodeDateTime(2030, 6, 1, 12, 0, 0, 500), 7},
        // Lines in one second, the next, one before, one rounded up into the next second, and
        // a time before 1899-12-30.
        {u"a"_s, EncodeDateTime(2030, 6, 1, 12, 0, 0, 501), 7},
        {u"b"_s, EncodeDateTime(2030, 6, 1, 12, 0, 1, 0), 7},
        {u"c"_s, EncodeDateTime(2030, 6, 1, 11, 59, 59, 999), 7},
        {u"d"_s, EncodeDateTime(2030, 6, 1, 12, 0, 0, 999) + 0.6 / MSecsPerDay, 7},
        {u"e"_s, EncodeDateTime(1850, 7, 14, 6, 30, 15, 250), 7},
        {u"f"_s, EncodeDateTime(1850, 7, 14, 6, 30, 15, 750), 7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what.left(40).toStdString());
        const TDateTime delta = double(c.delta) / MSecsPerDay;
        EXPECT_EQ(log->FormatFileLine(c.what, u"Error:[105]:", true, delta, c.time),
                  expected(c.what, u"Error:[105]:", c.time, c.delta));
    }
}

// Every part of the line is escaped where it needs it: a separator, a prefix, a text, in
// any combination, and a time or delta of another pattern.
TEST_F(LogTest, FileLineEscapesEachPartThatNeedsIt)
{
    const TDateTime time = EncodeDateTime(2024, 3, 3, 14, 5, 9, 123);
    struct Case
    {
        QString deltaSepar;
        QString dateTimeSepar;
        QString prefix;
        QString what;
    } cases[] = {
        {u" "_s, u" "_s, u"P:"_s, u"text"_s},
        {u"$"_s, u" "_s, u"P:"_s, u"text"_s},
        {u" "_s, u"\x01"_s, u"P:"_s, u"text"_s},
        {u" "_s, u" "_s, u"P$\x02:"_s, u"text"_s},
        {u" "_s, u" "_s, u"Error:[105]:TTessmarProc:"_s, u"a long text with $ at its end $"_s},
        {u"||"_s, u""_s, u""_s, u"abcdefgh\r\nij\x07"_s},
        {u" "_s, u" "_s, u"TTessmarProc:00000:"_s, u"plain text of a line"_s},
        {u" "_s, u" "_s, u"Prefix:a$"_s, u"text"_s},
        {u" "_s, u" "_s, u"TTessmarProc:0000\x1F:"_s, u"text"_s},
    };
    for (const Case &c : cases) {
        log->LogDeltaSeparFile = c.deltaSepar;
        log->LogDateTimeSeparFile = c.dateTimeSepar;
        QString text = c.what;
        text.replace(u"\r\n"_s, u"\r"_s);
        // The parts in their order: time, delta separator, delta, second separator, prefix,
        // trimmed text. With "||" and an empty second separator the delta touches the text:
        // "||00042abcdefgh".
        const QString expected =
            EncodeDollarHexCtlEx(FormatDateTime(log->LogDateTimeFormatFile, time) + c.deltaSepar +
                                     u"00042"_s + c.dateTimeSepar + c.prefix + Trim(text),
                                 false);
        EXPECT_EQ(log->FormatFileLine(c.what, c.prefix, true, 42.0 / MSecsPerDay, time), expected)
            << c.prefix.toStdString() << c.what.toStdString();
    }
    // Back to the usual separators, so that the two checks below differ from a usual line in one
    // pattern each.
    log->LogDeltaSeparFile = u" "_s;
    log->LogDateTimeSeparFile = u" "_s;
    const QString usualTime = log->LogDateTimeFormatFile;
    // The dollar comes from the time pattern itself and has to be escaped like one in the text.
    log->LogDateTimeFormatFile = u"hh$nn"_s;
    EXPECT_EQ(log->FormatFileLine(u"x", {}, true, 42.0 / MSecsPerDay, time),
              FormatDateTime(u"hh$nn"_s, time).replace(u"$"_s, u"$24"_s) + u" 00042 x"_s);
    log->LogDateTimeFormatFile = usualTime;
    // Without a width the delta has no leading zeros, and the control character of the pattern is
    // escaped: "42$03".
    log->LogDeltaTimeFormatFile = u"%d\x03"_s;
    EXPECT_EQ(log->FormatFileLine(u"x", {}, true, 42.0 / MSecsPerDay, time),
              FormatDateTime(usualTime, time) + u" 42$03 x"_s);
}

TEST_F(LogTest, LineThatGoesNowhereOnlyKeepsItsRawText)
{
    AddLogSecret(u"tajne"_s);
    // No ring, no display and a level below that of LogP: the line has no place to go. Its text is
    // still kept as the last one, and masked.
    log->LastLogLinesCount = 0;
    log->SetDisplayLogLines(dllNever);
    QStringList raw;
    LogP(nullptr, 0, u"below the level, tajne"_s);
    EXPECT_EQ(log->LastLogString, u"below the level, ***"_s);
    // LogWanted answers for a level before any text exists, so a caller can ask it first and save
    // the work of building a line nobody takes.
    EXPECT_FALSE(LogWanted(cLogLevelParanoic));
    EXPECT_TRUE(LogWanted(cLogLevelNormal));
    // An error code still reaches the error log.
    EXPECT_TRUE(LogWanted(cLogLevelParanoic, 105));

    // The raw event alone makes such lines wanted again. It gets the text of the second call only,
    // as it was not set during the first.
    log->OnRawLog = [&](ObjectRef, uint8_t, bool, bool, int32_t, const QString &,
                        const QString &What) { raw.append(What); };
    EXPECT_TRUE(LogWanted(cLogLevelParanoic));
    LogP(nullptr, 0, u"seen by the event"_s);
    EXPECT_EQ(raw, QStringList{u"seen by the event"_s});
    log->OnRawLog = nullptr;

    // A ring that keeps lines is reason enough for a line to be wanted, even though the file does
    // not take it.
    log->LastLogLinesCount = 50;
    EXPECT_TRUE(LogWanted(cLogLevelParanoic));
    LogFlush();
    EXPECT_TRUE(logLines().isEmpty()) << logLines().join(u'|').toStdString();
}

TEST_F(LogTest, LastRawTextMayBeLoggedAgain)
{
    Log(nullptr, 0, u"first line of text"_s);
    // The argument is the field that this call is about to replace, so the text has to survive its
    // own storage being overwritten.
    log->Log(nullptr, 0, log->LastLogString);
    EXPECT_EQ(log->LastLogString, u"first line of text"_s);
    // Views into the same field: "first line of text" without its first six characters is "line of
    // text", and the first four of that are "line".
    log->Log(nullptr, 0, QStringView(log->LastLogString).sliced(6));
    EXPECT_EQ(log->LastLogString, u"line of text"_s);
    log->Log(nullptr, 0, QStringView(log->LastLogString).first(4));
    EXPECT_EQ(log->LastLogString, u"line"_s);
}
