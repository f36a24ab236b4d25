// The program as a Linux user meets it: --help, --version, "--" and settings files whose
// names differ in case, through the real binary.
#include "app/tessmarbinary.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class TessmarCli : public TessmarBinaryTest
{
protected:
    QStringList scratchFiles() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // A relative command-file name is taken from the folder the program starts in.
    ProcessResult runInScratch(const QStringList &Args)
    {
        const QString before = QDir::currentPath();
        EXPECT_TRUE(QDir::setCurrent(dir.path()));
        ProcessResult r = run(Args);
        QDir::setCurrent(before);
        return r;
    }
};

} // namespace

TEST_F(TessmarCli, HelpAndVersionPrintAndRunNothing)
{
    struct Case
    {
        QString program;
        QStringList args;
        QByteArray start; // of standard output
    };
    const QString admin = tessmarBinary() + u"-admin"_s;
    const Case cases[] = {
        {tessmarBinary(), {u"--help"_s}, "Usage: tessmar [SWITCH]... [COMMAND-FILE]\n"},
        {tessmarBinary(), {u"-debug"_s, u"--help"_s, u"x.tsc"_s}, "Usage: tessmar "},
        {tessmarBinary(), {u"--version"_s}, "tessmar " TESSMAR_VERSION "\n"},
        {tessmarBinary(), {u"--version"_s, u"--help"_s}, "tessmar " TESSMAR_VERSION "\n"},
        // The switches users bring from habit.
        {tessmarBinary(), {u"-h"_s}, "Usage: tessmar [SWITCH]... [COMMAND-FILE]\n"},
        {tessmarBinary(), {u"-debug"_s, u"-HELP"_s}, "Usage: tessmar "},
        {tessmarBinary(), {u"-?"_s}, "Usage: tessmar "},
        {tessmarBinary(), {u"/?"_s, u"x.tsc"_s}, "Usage: tessmar "},
        {tessmarBinary(), {u"-version"_s}, "tessmar " TESSMAR_VERSION "\n"},
        {tessmarBinary(), {u"/Version"_s}, "tessmar " TESSMAR_VERSION "\n"},
        {admin, {u"-h"_s}, "Usage: tessmar-admin "},
        {admin, {u"--help"_s}, "Usage: tessmar-admin "},
        {admin, {u"--version"_s}, "tessmar-admin " TESSMAR_VERSION "\n"},
    };
    writeTsc("@^out.txt=ran\r\n");
    const QStringList before = scratchFiles();
    for (const Case &c : cases) {
        const QString what = QFileInfo(c.program).fileName() + u' ' + c.args.join(u' ');
        const ProcessResult r = runProcess(c.program, c.args);
        EXPECT_EQ(r.exitCode, 0) << qPrintable(what);
        EXPECT_TRUE(r.out.startsWith(c.start)) << qPrintable(what) << "\n" << r.out.constData();
        EXPECT_EQ(r.err, QByteArray()) << qPrintable(what);
        EXPECT_EQ(scratchFiles(), before) << qPrintable(what);
    }
    const QByteArray help = runProcess(tessmarBinary(), {u"--help"_s}).out;
    for (const char *part :
         {"-cmd=", "-lastnq", "-tsc=", "Tessmar.tsc", "-TESTSCR", "-debug", "-savelog",
          "TESSMAR_APPDIR", "KELVO_REGISTRY_DIR", "TESSMAR_7ZZ", "Tessmar.end",
          // Where the results are and what the exit status says.
          "Commands.log", "ClearCommandLog=0", "result.csv", "XDG_DATA_HOME", "CMDRESDIR",
          "TESSMAR_LOCK_DIR", "\n  104  ", "\n  74   "})
        EXPECT_TRUE(help.contains(part)) << part;
    if (!help.endsWith("\n"))
        ADD_FAILURE() << "the help text ends without a line end";
}

// A switch the program does not read is named on standard error, once, and the run goes on as
// without it; known switches, command files and what follows "--" are not named.
TEST_F(TessmarCli, UnknownSwitchesAreNamedAndIgnored)
{
    writeTsc("@^out.txt=ran\r\n");
    writeTsc("@^out.txt=other\r\n", u"-other.tsc"_s);
    struct Case
    {
        QStringList args;
        QByteArray err;
        QByteArray out; // what the run wrote
    };
    const Case cases[] = {
        {{u"-nosuch"_s, u"-DEBUG"_s, u"-logsuffix=x"_s, u"-Nosuch2=1"_s},
         "tessmar: unknown switch -nosuch ignored\ntessmar: unknown switch -Nosuch2=1 ignored\n",
         "ran"},
        {{u"-debugstd"_s, path(u"Tessmar.tsc"_s), u"/tsc:"_s + path(u"Tessmar.tsc"_s)}, "", "ran"},
        {{u"-x"_s, u"--"_s, u"-other.tsc"_s}, "tessmar: unknown switch -x ignored\n", "other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QFile::remove(path(u"out.txt"_s));
        const ProcessResult r = runInScratch(c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(readFile(path(u"out.txt"_s)), c.out);
        EXPECT_EQ(endFile(), "0");
    }
}

// An argument is one value whatever it holds: a switch's value with a blank, a TAB, a double
// quote or a line break is the switch's value, never the name of a command file.
TEST_F(TessmarCli, ASwitchValueIsOneValueWhateverItHolds)
{
    writeTsc("WRITELINE(out.txt,default)\r\n");
    ASSERT_TRUE(QDir().mkpath(path(u"my dir"_s)));
    writeTsc("WRITELINE(out.txt,tsc)\r\n", u"my dir/run.tsc"_s);
    struct Case
    {
        QStringList args;
        QString outFile;
        QByteArray out;
    };
    const Case cases[] = {
        {{u"-cmd=WRITELINE(out.txt,a b)"_s}, u"out.txt"_s, "a b\r\n"},
        {{u"-debug"_s, u"/cmd:WRITELINE(out.txt,a\tb)"_s}, u"out.txt"_s, "a\tb\r\n"},
        {{u"-cmd=WRITELINE(out.txt,say \"hi\")"_s}, u"out.txt"_s, "say \"hi\"\r\n"},
        {{u"-cmd=WRITELINE(out.txt,l1)\nWRITELINE(out.txt,l2)"_s}, u"out.txt"_s, "l1\r\nl2\r\n"},
        {{u"-logfilename="_s + path(u"my logs/x.log"_s)}, u"out.txt"_s, "default\r\n"},
        {{u"-tsc="_s + path(u"my dir/run.tsc"_s)}, u"my dir/out.txt"_s, "tsc\r\n"},
        {{u"-debug"_s, path(u"my dir/run.tsc"_s)}, u"my dir/out.txt"_s, "tsc\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QFile::remove(path(u"out.txt"_s));
        QFile::remove(path(u"my dir/out.txt"_s));
        const ProcessResult r = runInScratch(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        EXPECT_EQ(r.err, QByteArray());
        EXPECT_EQ(endFile(), "0");
        EXPECT_EQ(readFile(path(c.outFile)), c.out);
    }
    EXPECT_TRUE(readFile(path(u"my logs/x.log"_s)).contains("WRITELINE=out.txt#default"));
}

TEST_F(TessmarCli, DoubleDashTakesTheNextArgumentAsTheCommandFile)
{
    writeTsc("@^out.txt=default\r\n");
    writeTsc("@^out.txt=odd\r\n", u"--odd.tsc"_s);
    ProcessResult r = runInScratch({u"-debugstd"_s, u"--"_s, u"--odd.tsc"_s});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(readFile(path(u"out.txt"_s)), "odd");
    EXPECT_EQ(endFile(), "0");

    // After "--", "--help" is a file name like any other.
    QFile::remove(path(u"out.txt"_s));
    r = runInScratch({u"--"_s, u"--help"_s});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_FALSE(r.out.contains("Usage:"));
    EXPECT_FALSE(QFileInfo::exists(path(u"out.txt"_s)));
    EXPECT_NE(endFile(), "0");
    EXPECT_NE(endFile(), "<missing>");
}

TEST_F(TessmarCli, SettingsAndCommandFileFoundWhateverTheCaseOfTheirNames)
{
    // The ini named after the binary "tessmar" is tessmar.ini; users bring Tessmar.ini.
    QFile::remove(path(u"tessmar.ini"_s));
    writeFile(path(u"Tessmar.ini"_s), "[General]\r\nClearCommandLog=0\r\n");
    writeTsc("@^out.txt=upper\r\n", u"TESSMAR.TSC"_s);
    const ProcessResult r = run();
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(readFile(path(u"out.txt"_s)), "upper");
    EXPECT_EQ(endFile(), "0");
    // Commands.log stays only when Tessmar.ini was read.
    EXPECT_TRUE(QFileInfo::exists(path(u"Commands.log"_s)));

    // The exact name wins over one that differs in case.
    writeTsc("@^out.txt=exact\r\n");
    ASSERT_EQ(run().exitCode, 0);
    EXPECT_EQ(readFile(path(u"out.txt"_s)), "exact");
}
