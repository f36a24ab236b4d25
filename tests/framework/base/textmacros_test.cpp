/*
 * Checks the expansion of macros between percent signs: dates, program names and folders,
 * environment variables, command-line parameters, and file names built from them. Date macros get
 * a fixed moment, so their results do not depend on the clock, and the larger date table is
 * compared with Python's own calendar. Format settings and Windows folder macros are shared by the
 * process, so the test that changes them sets them back at its end.
 */
#include "framework/base/textmacros.h"
#include "framework/base/textmacros_p.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/cmdtokens.h"
#include "framework/text/formatbase.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/rtlformat.h"
#include "support/macroenv.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// The expander changes its argument in place; working on a copy lets a case be checked in one
// expression.
QString appMacrosAt(const QString &text, TDateTime moment)
{
    QString result = text;
    detail::expandAppMacrosAt(result, moment);
    return result;
}

QString expandedAll(const QString &text)
{
    QString result = text;
    ExpandAllMacros(result);
    return result;
}

} // namespace

TEST(TextMacros, DateMacrosAgreeWithPython)
{
    // Year ends and leap days, where ISO weeks and days of the year are easy to get wrong.
    const QStringList moments = {
        u"2020-12-31T23:59:58.007"_s, u"2021-01-01T00:00:00.000"_s, u"2021-01-03T12:30:05.250"_s,
        u"2021-01-04T08:09:10.011"_s, u"2024-02-29T13:05:09.999"_s, u"2024-12-30T01:02:03.004"_s,
        u"2026-12-31T07:00:00.100"_s, u"1999-06-15T18:45:00.000"_s, u"2027-01-01T10:00:00.000"_s,
    };
    // For 2021-01-01T00:00:00.000 the row begins 210101|20210101|000000|000000000|5|1|1|53: a
    // Friday, the first day of the year, but still in ISO week 53 of 2020.
    const QString templ = u"%DATEDB%|%DATEDB2%|%TIMEDB%|%TIMEDB2%|%DATEDOW%|%DATEDOM%|"
                          "%DATEDOY%|%DATEWOY%|%DATETIMEDB%|%DATETIMEDB2%"_s;
    // The joined fields must keep the order of the macros in templ. isoweekday counts Monday as 1
    // and Sunday as 7, and the microseconds are cut to three padded digits, so .007 gives 007.
    const QString script = uR"(
import sys, datetime
for a in sys.argv[1:]:
    d = datetime.datetime.fromisoformat(a)
    ms = '%03d' % (d.microsecond // 1000)
    print('|'.join([d.strftime('%y%m%d'), d.strftime('%Y%m%d'), d.strftime('%H%M%S'),
                    d.strftime('%H%M%S') + ms, str(d.isoweekday()), str(d.day),
                    str(d.timetuple().tm_yday), str(d.isocalendar()[1]),
                    d.strftime('%y%m%d_%H%M%S'), d.strftime('%Y%m%d_%H%M%S_') + ms]))
)"_s;
    const QStringList expected =
        QString::fromUtf8(pythonOutput(script, moments)).split(u'\n', Qt::SkipEmptyParts);
    // Stops here when Python printed fewer lines, since the loop reads expected with the index of
    // moments.
    ASSERT_EQ(expected.size(), moments.size());
    for (qsizetype i = 0; i < moments.size(); ++i) {
        SCOPED_TRACE(moments[i].toStdString());
        const QDateTime dt = QDateTime::fromString(moments[i], Qt::ISODateWithMs);
        EXPECT_EQ(appMacrosAt(templ, qDateTimeToDateTime(dt)), expected[i]);
    }
}

// A week belongs to the month of its Thursday and is numbered by that Thursday's day. For Sunday
// 29 September 2024 the Thursday is the 26th, and (26 - 1) / 7 + 1 gives 4.
TEST(TextMacros, WeekOfMonthFollowsTheThursday)
{
    struct Case
    {
        int y, m, d;
        QString week;
    };
    const Case cases[] = {
        {2024, 3, 1, u"5"_s},  // Friday: its week's Thursday is 29 February
        {2024, 3, 4, u"1"_s},  // the first Monday of March
        {2024, 2, 1, u"1"_s},  // Thursday itself
        {2024, 9, 30, u"1"_s}, // Monday whose Thursday is 3 October
        {2024, 9, 29, u"4"_s}, // the Sunday before
        {2021, 1, 1, u"5"_s},  // Friday: December's week
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.d);
        EXPECT_EQ(appMacrosAt(u"%DATEWOM%"_s, EncodeDate(c.y, c.m, c.d)), c.week);
    }
}

TEST(TextMacros, NamesCaseAndUnknownMacros)
{
    // A Friday, which is why the Czech day names below are pá and pátek.
    const TDateTime moment = EncodeDateTime(2024, 3, 1, 13, 5, 9, 0);
    const TFormatSettings saved = FormatSettings();
    FormatSettings() = CzechFormatSettings();
    struct Case
    {
        QString text;
        QString expected;
    };
    // Macro names match in any case, while unknown and unclosed ones stay as written. In
    // %%DATEDB%% the outer percent signs are kept and the macro inside them is expanded. The
    // Windows folders are empty until they are set.
    const Case cases[] = {
        {u"log_%datedb%.txt"_s, u"log_240301.txt"_s},
        {u"%DateDown%, %DATEDOWNL%"_s, u"pá, pátek"_s},
        {u"%DATESH% %TIMESH%"_s, u"1.3.2024 13:05"_s},
        {u"%TIMELO%"_s, u"13:05:09"_s},
        {u"%NOSUCH% %DATEDB"_s, u"%NOSUCH% %DATEDB"_s},
        {u"%%DATEDB%%"_s, u"%240301%"_s},
        {u"100% sure"_s, u"100% sure"_s},
        {u"%APPNAME%"_s, AppFileName()},
        {u"%AppNameNoExt%"_s, AppNameNoExt()},
        {u"[%WINDIR%][%SYSDIR%]"_s, u"[][]"_s},
        {u"%TMPDIR%"_s, tempFolder()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(appMacrosAt(c.text, moment), c.expected);
    }
    // Reached even when a case fails, because EXPECT_EQ does not leave the function.
    FormatSettings() = saved;

    SetWindowsFolderMacros(u"/srv/win/"_s, u"/srv/win/system32/"_s);
    EXPECT_EQ(appMacrosAt(u"%windir%|%SYSDIR%"_s, moment), u"/srv/win/|/srv/win/system32/"_s);
    // Emptied again, as the row with [][] above holds only while no Windows folders are set.
    SetWindowsFolderMacros({}, {});
}

TEST(TextMacros, ComputerNameAndFolders)
{
    const QString host =
        QString::fromUtf8(pythonOutput(u"import socket; print(socket.gethostname())"_s).trimmed());
    QString text = u"%LocalComputerName%"_s;
    ExpandAppMacros(text);
    EXPECT_EQ(text, host);

    ScratchDir home;
    // The cfg folder is never created, so the macro must give the configured path without needing
    // it to exist.
    const MacroEnv config("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(u"cfg"_s)));
    text = u"%APPDATA%x.ini"_s;
    ExpandAppMacros(text);
    EXPECT_EQ(text, home.filePath(u"cfg/x.ini"_s));
    // Where these folders lie depends on the machine, so only the closing slash is checked; it
    // lets a file name follow the macro directly.
    for (const QString &macro : {u"%LOCALAPPDATA%"_s, u"%COMMONAPPDATA%"_s, u"%DESKTOPDIR%"_s,
                                 u"%USERDOCDIR%"_s, u"%MYPICTURES%"_s}) {
        text = macro;
        ExpandAppMacros(text);
        EXPECT_TRUE(text.endsWith(u'/')) << text.toStdString();
    }
    text = u"no macro at all"_s;
    ExpandAppMacros(text);
    EXPECT_EQ(text, u"no macro at all"_s);
}

TEST(TextMacros, EnvironmentAndParameters)
{
    const auto args = saveSetting(CmdLineArgs, SetCmdLineArgs);
    const MacroEnv a("TESSMAR_MACRO_A", "alpha");
    // The value looks like a parameter, a program name and another variable, one for each kind of
    // macro that could wrongly be expanded a second time.
    const MacroEnv b("TESSMAR_MACRO_B", "%PARAMSTR1%|%APPNAME%|%TESSMAR_MACRO_A%");
    SetCmdLineArgs({u"tessmar"_s, u"-debug"_s, u"file.tsc"_s});

    // Both spellings must find the variable, although the environment itself tells upper and lower
    // case apart. A name that is not set stays in the text.
    QString text = u"%tessmar_macro_a%-%TESSMAR_MACRO_A%-%TESSMAR_NOT_SET%"_s;
    ExpandEnvMacros(text);
    EXPECT_EQ(text, u"alpha-alpha-%TESSMAR_NOT_SET%"_s);

    // The index is a single digit: a missing fifth parameter gives empty text, but 10 and 05 are
    // not taken as macros and stay.
    text = u"[%PARAMSTR1%][%paramstr2%][%PARAMSTR5%][%PARAMSTR10%][%PARAMSTR05%]"_s;
    ExpandParamStrMacros(text);
    EXPECT_EQ(text, u"[-debug][file.tsc][][%PARAMSTR10%][%PARAMSTR05%]"_s);

    // A value taken from outside is not expanded again by the later stages.
    EXPECT_EQ(expandedAll(u"%TESSMAR_MACRO_B%"_s), u"%PARAMSTR1%|%APPNAME%|%TESSMAR_MACRO_A%"_s);
    // The %APPDIR% brought in by the variable stays, while the one written in the text is
    // expanded.
    const MacroEnv c("TESSMAR_MACRO_C", "%APPDIR%");
    EXPECT_EQ(expandedAll(u"%TESSMAR_MACRO_C%/%APPDIR%"_s), u"%APPDIR%/"_s + AppDir());
    SetCmdLineArgs({u"tessmar"_s, u"%TESSMAR_MACRO_A%"_s});
    EXPECT_EQ(expandedAll(u"%PARAMSTR1%"_s), u"%TESSMAR_MACRO_A%"_s);
    // The same variable name occurs twice in the outcome's making: written in the text it becomes
    // alpha, brought in by the parameter it stays.
    EXPECT_EQ(expandedAll(u"%APPNAME%:%TESSMAR_MACRO_A%:%PARAMSTR1%"_s),
              AppFileName() + u":alpha:%TESSMAR_MACRO_A%"_s);
}

TEST(TextMacros, ResolvesFileNames)
{
    ScratchDir dir;
    // The base folder is never created, so names are resolved without looking for it on disk.
    const QString base = dir.path() + u"/base/"_s;
    const MacroEnv sub("TESSMAR_MACRO_SUB", "sub");
    struct Case
    {
        QString name;
        QString expected;
    };
    // Backslashes become slashes and ".." steps out of base. Macros must be expanded before the
    // name is tested for being absolute, or %APPDIR%a.ini would land under base.
    const Case cases[] = {
        {u"x.txt"_s, base + u"x.txt"_s},
        {u"%TESSMAR_MACRO_SUB%\\x.txt"_s, base + u"sub/x.txt"_s},
        {u"..\\y.txt"_s, dir.path() + u"/y.txt"_s},
        {u"/abs/z.txt"_s, u"/abs/z.txt"_s},
        {u"%APPDIR%a.ini"_s, AppDir() + u"a.ini"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QString result;
        ResolveFileName(c.name, base, false, result);
        EXPECT_EQ(result, c.expected);
    }
    QString result;
    ResolveFileNameIn(u"/data"_s, u"a/b.txt"_s, base, false, result);
    EXPECT_EQ(result, u"/data/a/b.txt"_s);
    // An empty folder falls back to base, where the call above let the given folder replace it.
    ResolveFileNameIn(QString(), u"b.txt"_s, base, false, result);
    EXPECT_EQ(result, base + u"b.txt"_s);
}
