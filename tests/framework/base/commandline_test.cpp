/*
 * Tests the switch lookups against argument lists installed through setArgs. That list is shared
 * by the whole process, so each lookup test installs its own first, and a second setArgs replaces
 * the list before it. FindCmdSwitch leaves a position behind that CmdSwitchScanPos reads, so the
 * position has to be checked before the next search. The last test reads the program's sources
 * instead and holds the switch names found there against the known ones.
 */
#include "framework/base/commandline.h"

#include "framework/base/cmdtokens.h"
#include "framework/base/textmacros.h"
#include "support/macroenv.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/simserver.h"
#include "support/testfiles.h"

#include <QDirIterator>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The program path takes index 0, so the first entry of params is argument 1, the numbering that
// CmdSwitchScanPos uses.
void setArgs(const QStringList &params)
{
    SetCmdLineArgs(QStringList{u"/opt/tessmar/tessmar"_s} + params);
}

} // namespace

TEST(CommandLine, SwitchesOfAMixedCommandLine)
{
    setArgs({u"-DEBUG"_s, u"/tsc=C:\\a b\\x.tsc"_s, u"file.tsc"_s});
    EXPECT_TRUE(HasCmdSwitch(u"debug"));
    EXPECT_FALSE(HasCmdSwitch(u"debu"));
    QString value;
    ASSERT_TRUE(GetCmdSwitchValue(u"tsc", value));
    EXPECT_EQ(value, u"C:\\a b\\x.tsc"_s);
    // An empty name finds the first argument that is no switch: -DEBUG and /tsc are 1 and 2, so
    // file.tsc is 3.
    ASSERT_TRUE(FindCmdSwitch(u"", 0));
    EXPECT_EQ(CmdSwitchScanPos(), 3);
}

TEST(CommandLine, SwitchWithValueForms)
{
    struct Case
    {
        QString arg;
        bool bare;
        bool withValue;
        QString value;
    };
    // The name must end with the argument or at "=" or ":", so -tscx=1 fits neither form. The
    // value starts after the first separator and keeps its case and any later separator: /tsc:a=b
    // gives a=b. An empty value still counts as a value, so only the returned bool tells -tsc=
    // from -tsc.
    const Case cases[] = {
        {u"-tsc=x"_s, false, true, u"x"_s},
        {u"-tsc:x"_s, false, true, u"x"_s},
        {u"-TSC=MixedCase"_s, false, true, u"MixedCase"_s},
        {u"-tsc"_s, true, false, QString()},
        {u"/tsc:a=b"_s, false, true, u"a=b"_s},
        {u"-tsc="_s, false, true, QString()},
        {u"-tscx=1"_s, false, false, QString()},
        {u"tsc=1"_s, false, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg.toStdString());
        // The parameter in front shows that the search does not stop at the first argument that is
        // no switch.
        setArgs({u"a.tsc"_s, c.arg});
        EXPECT_EQ(HasCmdSwitch(u"tsc"), c.bare);
        EXPECT_EQ(CmdSwitchOrValue(u"tsc"), c.withValue);
        QString value;
        EXPECT_EQ(GetCmdSwitchValue(u"tsc", value), c.withValue);
        EXPECT_EQ(value, c.value);
    }
}

TEST(CommandLine, OptionsOfFindCmdSwitch)
{
    setArgs({u"-LogFile=a"_s, u"x"_s, u"-logfile=b"_s, u"/home/user/y"_s});
    // 0x80 accepts the beginning of a name, so logf hits -LogFile=a.
    EXPECT_TRUE(FindCmdSwitch(u"logf", 0x80));
    EXPECT_EQ(CmdSwitchScanPos(), 1);
    // With 0x40 and 0x1 together the case counts too: LOGFILE matches neither spelling, and
    // logfile passes over argument 1 and hits argument 3.
    EXPECT_FALSE(FindCmdSwitch(u"LOGFILE", 0x40 | 0x1));
    EXPECT_TRUE(FindCmdSwitch(u"logfile", 0x40 | 0x1));
    EXPECT_EQ(CmdSwitchScanPos(), 3);
    // Continuing includes the parameter of the previous hit.
    EXPECT_TRUE(FindCmdSwitch(u"", 0));
    EXPECT_EQ(CmdSwitchScanPos(), 2);
    EXPECT_TRUE(FindCmdSwitch(u"", 0x8));
    EXPECT_EQ(CmdSwitchScanPos(), 2);
    // An absolute path is no switch.
    setArgs({u"-a"_s, u"/home/user/y"_s});
    EXPECT_TRUE(FindCmdSwitch(u"", 0));
    EXPECT_EQ(CmdSwitchScanPos(), 2);
    EXPECT_FALSE(FindCmdSwitch(u"home", 0x80));
}

TEST(CommandLine, SwitchTextFlagsAndNumbers)
{
    const MacroEnv env("TESSMAR_CL_TEST", QByteArray("Env Value"));
    setArgs({u"-NameMixed%tessmar_cl_test%"_s, u"-count=12"_s, u"-bad=1x"_s, u"-hex=$1F"_s});
    QString value;
    // The name is matched as a prefix here, and the text is whatever follows it, with the %...%
    // macro expanded.
    ASSERT_TRUE(GetCmdSwitchText(u"name", 0, value));
    EXPECT_EQ(value, u"MixedEnv Value"_s);
    // Flag 2 makes the text upper case and 4 lower case, but not the expanded value: "Env Value"
    // keeps its case. 0x20 leaves the macro unexpanded, and 0x10 keeps flag 2 from changing the
    // case.
    GetCmdSwitchText(u"name", 2, value);
    EXPECT_EQ(value, u"MIXEDEnv Value"_s);
    GetCmdSwitchText(u"name", 4 | 0x20, value);
    EXPECT_EQ(value, u"mixed%tessmar_cl_test%"_s);
    GetCmdSwitchText(u"name", 2 | 0x10, value);
    EXPECT_EQ(value, u"MixedEnv Value"_s);
    EXPECT_FALSE(GetCmdSwitchText(u"none", 0, value));

    EXPECT_EQ(GetCmdSwitchInt(u"count", 5), 12);
    // Text that is not a number throughout, such as 1x, gives the default. A leading $ marks
    // hexadecimal: $1F is 16 + 15 = 31.
    EXPECT_EQ(GetCmdSwitchInt(u"bad", 5), 5);
    EXPECT_EQ(GetCmdSwitchInt(u"missing", -3), -3);
    EXPECT_EQ(GetCmdSwitchInt(u"hex", 0), 31);
    EXPECT_EQ(GetCmdSwitchValueDef(u"missing", u"def"), u"def"_s);
    EXPECT_EQ(GetCmdSwitchValueDef(u"count", u"def"), u"12"_s);
}

TEST(CommandLine, ArgsTextQuotesWhatNeedsIt)
{
    setArgs({u"-a"_s, u"b c"_s, u"say \"x\""_s, QString(), u" "_s});
    QString text;
    GetCmdLineArgsText(text);
    EXPECT_EQ(text, u"-a \"b c\" \"say \"\"x\"\"\" \"\" \" \""_s);
    // With no arguments the call must still overwrite text, which holds the previous result.
    setArgs({});
    GetCmdLineArgsText(text);
    EXPECT_EQ(text, QString());
}

TEST(CommandLine, DoubleDashEndsTheSwitches)
{
    setArgs({u"-debug"_s, u"--"_s, u"--odd.tsc"_s, u"-nodebug"_s, u"/tsc=x"_s});
    EXPECT_TRUE(HasCmdSwitch(u"debug"));
    EXPECT_FALSE(HasCmdSwitch(u"nodebug"));
    EXPECT_FALSE(HasCmdSwitch(u"-odd.tsc"));
    EXPECT_FALSE(HasCmdSwitch(u"-"));
    EXPECT_FALSE(CmdSwitchOrValue(u"tsc"));
    EXPECT_EQ(CmdParamStr(1, true), u"--odd.tsc"_s);
    EXPECT_EQ(CmdParamStr(2, true), u"-nodebug"_s);
    // The "--" itself is not counted: the three are --odd.tsc, -nodebug and /tsc=x. The scan
    // position below does count it, being an index into all arguments, so --odd.tsc is parameter 1
    // but position 3.
    EXPECT_EQ(CmdParamCount(true), 3);
    ASSERT_TRUE(FindCmdSwitch(u"", 0));
    EXPECT_EQ(CmdSwitchScanPos(), 3);
    // Only the first "--" ends them; a later one is a parameter.
    setArgs({u"--"_s, u"--"_s});
    EXPECT_EQ(CmdParamStr(1, true), u"--"_s);
}

// Only the switches the program does not read are unknown: not a bare parameter, an absolute
// path, a known name in any case or form, nor anything after "--".
TEST(CommandLine, UnknownSwitchesAreThoseNobodyReads)
{
    setArgs({u"-DEBUG"_s, u"-NoSuch"_s, u"/home/u/x.tsc"_s, u"/tsc=a.tsc"_s, u"-logsuffix:x"_s,
             u"file.tsc"_s, u"-"_s, u"-debug2"_s, u"--"_s, u"-after"_s});
    // Names are compared whole, so -debug2 is reported although -debug is known.
    EXPECT_EQ(UnknownCmdSwitches(), (QStringList{u"-NoSuch"_s, u"-"_s, u"-debug2"_s}));
    setArgs({u"-cmd=@x=1"_s, u"-TESTSCR"_s, u"-h"_s, u"-?"_s, u"-Version"_s, u"-style=fusion"_s});
    EXPECT_EQ(UnknownCmdSwitches(), QStringList());
}

// Every switch that some part of the program reads is in the list of known switches, so the
// warning about unknown ones never names a switch in use.
TEST(CommandLine, EverySwitchReadIsKnown)
{
    // Group 3 is the literal's text. Group 2 is optional so that a call without a literal still
    // matches and is caught by the assert below rather than passed over.
    const QRegularExpression read(
        uR"re(\b(HasCmdSwitch|CmdSwitchOrValue|GetCmdSwitchValue|GetCmdSwitchValueDef|)re"
        uR"re(GetCmdSwitchInt|GetCmdSwitchText|FindCmdSwitch)\(\s*(u"([^"]*)")?)re"_s);
    QStringList names;
    QDirIterator it(SimServer::sourceDir() + u"/src"_s, {u"*.cpp"_s, u"*.h"_s}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // The lookup functions themselves live there and take the name as a parameter, which the
        // assert below would reject.
        if (file.contains(u"/framework/base/commandline."_s))
            continue;
        const QString text = QString::fromUtf8(readFile(file));
        for (const QRegularExpressionMatch &m : read.globalMatch(text)) {
            ASSERT_TRUE(m.hasCaptured(3)) << qPrintable(file) << ": " << qPrintable(m.captured(0))
                                          << " reads a switch by a name that is no literal";
            QString name = m.captured(3);
            // A name may be searched for together with its separator; the list of known names is
            // asked without it, so "tsc=" is looked up as "tsc".
            if (name.endsWith(u'=') || name.endsWith(u':'))
                name.chop(1);
            names << name;
        }
    }
    // If the folder or the pattern yielded nothing, the loop below would pass without checking a
    // name; these two show that the scan worked.
    EXPECT_TRUE(names.contains(u"tsc"_s) && names.contains(u"CHANGEDB"_s))
        << qPrintable(names.join(u' '));
    for (const QString &name : std::as_const(names))
        EXPECT_TRUE(IsKnownCmdSwitchName(name)) << qPrintable(name);
}
