// Writes that fail half-way through the real program: it runs under a file-size limit (writes
// past it fail with EFBIG), and each command that writes beyond it must answer failure with its
// numbered error and leave an existing target as it was.
#include "app/tessmarbinary.h"
#include "support/peerwait.h"
#include "support/simserver.h"
#include "support/unluckyrun.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The largest file the program may write, and a text well beyond it.
constexpr qint64 kLimit = 1 << 20;

QByteArray bigCsv()
{
    QByteArray csv;
    for (int i = 0; csv.size() < kLimit * 3 / 2; ++i)
        csv += "k" + QByteArray::number(i) + ";value " + QByteArray::number(i) + "\r\n";
    return csv;
}

struct LimitedRun
{
    qint64 limit = kLimit;
    // The signal left as it is by default: the program must ignore it itself.
    bool keepSignal = false;
    // Made by the unprivileged user, which must own the program folder.
    bool asUser = false;
    QStringList args = {};
    // Descriptors the run may have open at once; -1 for no limit of the test's own. Too few
    // for the libraries to start with end the program before it runs (exitCode -1).
    int descriptors = -1;
    // Without XDG_RUNTIME_DIR: the run makes a private folder of its own in TMPDIR.
    bool noRuntimeFolder = false;
};

class TessmarFailedWrite : public TessmarBinaryTest
{
protected:
    // Runs the command file under the limit (SIGXFSZ ignored, so a write past it fails with
    // EFBIG) and returns Tessmar.end. exitCode and err keep what the run ended with.
    QByteArray runLimited(const QByteArray &Commands, LimitedRun How = {})
    {
        writeTsc("stoponerror=0\r\n" + Commands);
        QProcess p;
        p.setChildProcessModifier([How] {
            limitFileSizeInChild(How.limit, How.keepSignal);
            if (How.descriptors >= 0)
                limitDescriptorsInChild(How.descriptors);
        });
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LC_ALL"_s, u"C"_s);
        if (How.noRuntimeFolder)
            env.remove(u"XDG_RUNTIME_DIR"_s);
        if (How.asUser)
            env.insert(u"HOME"_s, dir.path());
        p.setProcessEnvironment(env);
        const UnprivilegedCommand user = unprivilegedCommand(userProgram, How.args);
        if (How.asUser)
            p.start(user.program, user.args);
        else
            p.start(tessmarBinary(), How.args);
        EXPECT_TRUE(waitForRunEnd(p));
        err = p.readAllStandardError();
        if (How.descriptors < 0) {
            EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.constData();
        }
        exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        return endFile();
    }
    // The code field of the command's CMD line ("<none>" without one).
    QByteArray cmdCode(const QByteArray &Name) const
    {
        for (const QByteArray &line : cmdLines()) {
            if (line.contains(Name))
                return line.mid(4, 5);
        }
        return "<none>";
    }

    int exitCode = -1;
    QByteArray err;
};

// Every command that replaces a file with more than the limit: the file keeps its old bytes,
// the command's CMD line and the run carry the error.
TEST_F(TessmarFailedWrite, ReplacedFilesKeepTheirOldContent)
{
    const QByteArray csv = bigCsv();
    const QByteArray old = "old;content\r\n";
    const QString transform = path(u"t.xml"_s);
    writeFile(transform, R"(<?xml version="1.0" encoding="utf-8"?>
<transform version="2.1" name="t"><datasource><data type="csv" hasheader="0"/>
<fields><field name="A" path="col1"/><field name="B" path="col2"/></fields></datasource>
<destination><data type="csv"/></destination></transform>)");
    struct Case
    {
        QByteArray commands;
        QString target; // holds old before the run; "big.csv" holds the big CSV
        QByteArray name;
    };
    const Case cases[] = {
        {"FIL_CSV2CSV(big.csv,,;,\",|,')\r\n", u"big.csv"_s, "FIL_CSV2CSV"},
        {"FIL_CSVSETCOL(big.csv,2,a much longer value than before,1)\r\n", u"big.csv"_s,
         "FIL_CSVSETCOL"},
        // The backup copy fails: neither the backup nor the file changes.
        {"INT_COMMONPARAMS(3)\r\nFIL_CSV2CSV(big.csv,,;,\",|,')\r\n", u"big.csv.bak"_s,
         "FIL_CSV2CSV"},
        {"FIL_CONVERT(big.csv,,out.csv)\r\n", u"out.csv"_s, "FIL_CONVERT"},
        {"TEXTCONVERT(big.csv,UTF-8,out.csv)\r\n", u"out.csv"_s, "TEXTCONVERT"},
        {"FIL_TRANSFORM(t.xml,big.csv,out.csv)\r\n", u"out.csv"_s, "FIL_TRANSFORM"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commands.constData());
        writeFile(path(u"big.csv"_s), csv);
        if (c.target != u"big.csv")
            writeFile(path(c.target), old);
        QFile::remove(path(u"Commands.log"_s));
        EXPECT_EQ(runLimited(c.commands), "114");
        EXPECT_EQ(cmdCode(c.name), "00114") << readFile(path(u"Commands.log"_s)).constData();
        EXPECT_TRUE(readFile(path(u"big.csv"_s)) == csv);
        if (c.target != u"big.csv") {
            EXPECT_EQ(readFile(path(c.target)), old);
        }
        QFile::remove(path(c.target));
    }
}

// A copy over an existing file answers False and keeps the target (the command has no error of
// its own).
TEST_F(TessmarFailedWrite, FailedCopyKeepsTheTarget)
{
    writeFile(path(u"big.csv"_s), bigCsv());
    writeFile(path(u"copy.csv"_s), "old\r\n");
    EXPECT_EQ(runLimited("COPYFILE(big.csv,copy.csv)\r\n@^r.txt=@result\r\n"), "0");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "False");
    EXPECT_EQ(readFile(path(u"copy.csv"_s)), "old\r\n");
}

// Commands.log is appended to: a line that does not fit is not left half-written, and the run
// ends with the error.
TEST_F(TessmarFailedWrite, CommandLogLineThatDoesNotFitFailsTheRun)
{
    QByteArray log;
    while (log.size() < kLimit - 40)
        log += "INF;00000;Start;" + QByteArray(60, 'x') + "\r\n";
    writeFile(path(u"Commands.log"_s), log);
    EXPECT_EQ(runLimited("@v=1\r\n@v=2\r\n"), "114");
    const QByteArray after = readFile(path(u"Commands.log"_s));
    // Lines that could not be written are not written in part either.
    EXPECT_TRUE(after.startsWith(log));
    EXPECT_TRUE(after.endsWith("\r\n")) << after.right(100).constData();
    // The caller learns it without reading the log: one line for the file, and the exit status.
    EXPECT_EQ(exitCode, 74);
    EXPECT_TRUE(err.contains("tessmar: cannot write " + path(u"Commands.log"_s).toUtf8() +
                             ": File too large\n"))
        << err.constData();
    EXPECT_EQ(err.count("/Commands.log: "), 1) << err.constData();
}

// The program log that cannot take its lines (a file already at the limit, so that nothing more
// fits): whichever log it is and however the run goes, one line on standard error names it and
// the run ends with 74; the file keeps what it held, and the run's results are written.
TEST_F(TessmarFailedWrite, ProgramLogThatCannotBeWrittenFailsTheRun)
{
    struct Case
    {
        const char *name;
        QString file;
        QStringList args;
        QByteArray commands;
        QByteArray end;
    } const cases[] = {
        {"own log", u"Data/Log/tessmar.log"_s, {}, "@v=1\r\n", "0"},
        {"debug", u"Data/Log/tessmar.log"_s, {u"-debug"_s}, "@v=1\r\n", "0"},
        {"named", u"logs/x.log"_s, {u"-logfilename="_s + path(u"logs/x.log"_s)}, "@v=1\r\n", "0"},
        {"failing command", u"Data/Log/tessmar.log"_s, {}, "NOSUCH\r\n", "11010"},
        {"error log", u"Data/Log/tessmar.err.log"_s, {}, "NOSUCH\r\n", "11010"},
    };
    const QByteArray full(kLimit, 'x');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(path(u"Data"_s)).removeRecursively();
        QDir(path(u"logs"_s)).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(c.file)).absolutePath()));
        writeFile(path(c.file), full);
        QFile::remove(path(u"Commands.log"_s));
        EXPECT_EQ(runLimited(c.commands, {.args = c.args}), c.end);
        EXPECT_EQ(exitCode, 74) << err.constData();
        EXPECT_TRUE(
            err.contains("tessmar: cannot write " + path(c.file).toUtf8() + ": File too large\n"))
            << err.constData();
        EXPECT_EQ(err.count("tessmar: cannot write "), 1) << err.constData();
        EXPECT_TRUE(readFile(path(c.file)) == full);
        EXPECT_TRUE(readFile(path(u"Commands.log"_s)).contains("END;")) << c.name;
    }
}

// LOGINENCODE whose rewrite of the command file does not fit: the file keeps its text, the run
// says so naming the file and ends with 74, and the command's line carries the error, not OK.
TEST_F(TessmarFailedWrite, LoginEncodeThatCannotRewriteTheFileFailsTheRun)
{
    QByteArray commands = "LOGINENCODE=1\r\nLOGINPASS=SecretPw77\r\n";
    const QByteArray padding = "; " + QByteArray(70, 'p') + "\r\n";
    while (commands.size() + padding.size() < kLimit - 32)
        commands += padding;
    EXPECT_EQ(runLimited(commands), "114");
    EXPECT_TRUE(readFile(path(u"Tessmar.tsc"_s)) == "stoponerror=0\r\n" + commands);
    EXPECT_EQ(exitCode, 74) << err.constData();
    EXPECT_TRUE(err.contains("tessmar: cannot write " + path(u"Tessmar.tsc"_s).toUtf8() + ": "))
        << err.constData();
    EXPECT_EQ(err.count("tessmar: cannot write "), 1) << err.constData();
    EXPECT_EQ(cmdCode("LOGINENCODE"), "00114");
    EXPECT_FALSE(programLog().contains("LOGINENCODE: OK"));
}

// Tessmar.end is whole or missing, never empty (an empty one reads as success): on a full disk
// it is not there after the run, an old one included, and the run says so and fails.
TEST_F(TessmarFailedWrite, EndFileThatCannotBeWrittenIsMissingAndTheRunFails)
{
    const QByteArray endLine =
        "tessmar: cannot write " + path(u"Tessmar.end"_s).toUtf8() + ": File too large\n";
    for (const QByteArray &old : {QByteArray("<missing>"), QByteArray("0")}) {
        SCOPED_TRACE(old.constData());
        QFile::remove(path(u"Commands.log"_s));
        if (old != "<missing>")
            writeFile(path(u"Tessmar.end"_s), old);
        EXPECT_EQ(runLimited("@v=1\r\n", {.limit = 0}), "<missing>");
        EXPECT_EQ(exitCode, 74);
        EXPECT_TRUE(err.contains(endLine)) << err.constData();
        EXPECT_TRUE(err.contains(": cannot write " + path(u"Commands.log"_s).toUtf8()))
            << err.constData();
        EXPECT_EQ(err.count("/Tessmar.end: "), 1) << err.constData();
        EXPECT_EQ(err.count("/Commands.log: "), 1) << err.constData();
        EXPECT_EQ(QDir(dir.path()).entryList({u".tessmar-*"_s}, QDir::Files | QDir::Hidden),
                  QStringList());
    }
}

// A file-size limit is a failed write with its error, not the end of the process: the program
// ignores SIGXFSZ itself, so the copy fails and leaves no temporary file, the rewrite fails with
// 114, and the run goes on to write its results.
TEST_F(TessmarFailedWrite, FileSizeLimitFailsTheWriteInsteadOfEndingTheRun)
{
    const QByteArray csv = bigCsv();
    writeFile(path(u"big.csv"_s), csv);
    EXPECT_EQ(runLimited("COPYFILE(big.csv,copy.csv)\r\n@^r.txt=@result\r\n"
                         "FIL_CSV2CSV(big.csv,,;,\",|,')\r\n@^after.txt=ran\r\n",
                         {.keepSignal = true}),
              "114");
    EXPECT_EQ(exitCode, 0) << err.constData();
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "False");
    EXPECT_EQ(cmdCode("FIL_CSV2CSV"), "00114");
    EXPECT_EQ(readFile(path(u"after.txt"_s)), "ran");
    EXPECT_TRUE(readFile(path(u"big.csv"_s)) == csv);
    EXPECT_EQ(QDir(dir.path()).entryList({u".tessmar-*"_s}, QDir::Files | QDir::Hidden),
              QStringList());
}

// The actual result file fetched from the server and appended to: directly, or through the
// temporary file with a byte copy (o9) or a text copy (o8); the fetched file does not fit, or
// the result file has no room left for it.
TEST_F(TessmarFailedWrite, FetchedResultFileThatDoesNotFitLeavesTheOldFile)
{
    const QString files = path(u"server"_s);
    ASSERT_TRUE(QDir().mkpath(files + u"/SRVTSMDIR"_s));
    const QByteArray big = bigCsv();
    const QByteArray small = "1;new\r\n";
    const QByteArray full = QByteArray(kLimit - 4, 'f') + "\r\n";
    struct Case
    {
        QByteArray options;
        QByteArray old;
        QByteArray fetched;
        QByteArray code; // the download's error, or the append's
    };
    const Case cases[] = {
        {"", "0;old\r\n", big, "18009"},   {"o9", "0;old\r\n", big, "18009"},
        {"o8", "0;old\r\n", big, "18009"}, {"", full, small, "18009"},
        {"o9", full, small, "114"},        {"o8", full, small, "114"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.constData() + std::to_string(c.old.size()));
        writeFile(path(u"kelvo.ini"_s), "[Kelvo]\r\noptions=" + c.options + "\r\n");
        writeFile(files + u"/SRVTSMDIR/result.csv"_s, c.fetched);
        writeFile(path(u"result.csv"_s), c.old);
        SimServer sim(fileReplyScenario(), {u"--files"_s, files});
        ASSERT_TRUE(sim.isRunning());
        QFile::remove(path(u"Commands.log"_s));
        EXPECT_EQ(runLimited("IP=" + sim.address().toUtf8() +
                             "\r\nLOGINPASS=robot-pass\r\nFILE=result.csv\r\nEXPORT\r\n"),
                  c.code);
        EXPECT_EQ(cmdCode("EXPORT"), c.code.rightJustified(5, '0'));
        EXPECT_TRUE(readFile(path(u"result.csv"_s)) == c.old);
    }
}

// MERGEFILES whose second file does not fit: 114, and the target as the command found it (its
// old content, or no file), nothing left beside it; run again without the limit, the command
// merges every file once.
TEST_F(TessmarFailedWrite, FailedMergeLeavesTheTargetAsItWas)
{
    ASSERT_TRUE(QDir().mkpath(path(u"parts"_s)));
    const QByteArray a = "first\r\n", b = bigCsv(), c = "last\r\n";
    writeFile(path(u"parts/a.txt"_s), a);
    writeFile(path(u"parts/b.txt"_s), b);
    writeFile(path(u"parts/c.txt"_s), c);
    const QString target = path(u"all.txt"_s);
    struct Case
    {
        QByteArray option;
        QByteArray old;
        QByteArray merged;
    };
    const Case cases[] = {
        {"", "<missing>", a + b + c},
        {"", "old\r\n", "old\r\n" + a + b + c},
        // Option 1 starts a new target: the old one is back when the merge fails.
        {"1", "old\r\n", a + b + c},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE((k.option + " " + k.old).toStdString());
        QFile::remove(target);
        if (k.old != "<missing>")
            writeFile(target, k.old);
        QFile::remove(path(u"Commands.log"_s));
        const QByteArray merge = "MERGEFILES(parts/*.txt,all.txt," + k.option + ")\r\n";
        EXPECT_EQ(runLimited(merge), "114");
        EXPECT_EQ(cmdCode("MERGEFILES"), "00114");
        EXPECT_EQ(readFile(target), k.old);
        EXPECT_EQ(run().exitCode, 0);
        EXPECT_EQ(endFile(), "0");
        EXPECT_TRUE(readFile(target) == k.merged);
        EXPECT_EQ(QDir(dir.path()).entryList({u".tessmar-*"_s}, QDir::Files | QDir::Hidden),
                  QStringList());
    }
}

// Run by an unprivileged user: a new target that starts as a copy of a read-only file takes the
// next files; a merge that meets a file the user may not read puts the target back byte for
// byte with its mode (also one the user may write but not read, and one that option 1 set
// aside) and leaves nothing beside it.
TEST_F(TessmarFailedWrite, MergeByAnUnprivilegedUserPutsTheTargetBack)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the program as another user, which needs root";
    ASSERT_TRUE(QDir().mkpath(path(u"ok"_s)) && QDir().mkpath(path(u"bad"_s)));
    const auto own = [](const QString &name, uid_t user, mode_t mode) {
        const QByteArray n = QFile::encodeName(name);
        return ::chown(n.constData(), user, user) == 0 && ::chmod(n.constData(), mode) == 0;
    };
    for (const QString &folder : {u"ok/"_s, u"bad/"_s}) {
        writeFile(path(folder + u"a.txt"_s), "A");
        writeFile(path(folder + u"b.txt"_s), "B");
        ASSERT_TRUE(own(path(folder + u"a.txt"_s), kUnprivilegedUser, 0444));
    }
    writeFile(path(u"bad/c.txt"_s), "C");
    ASSERT_TRUE(own(path(u"bad/c.txt"_s), 0, 0600));
    for (const QString &name : {dir.path(), path(u"tessmar.ini"_s)})
        ASSERT_TRUE(own(name, kUnprivilegedUser, QFileInfo(name).isDir() ? 0755 : 0644));
    if (!prepareUserProgram())
        GTEST_SKIP() << qPrintable(userWhy);
    const QString target = path(u"all.txt"_s);
    struct Case
    {
        QByteArray commands;
        mode_t mode;
        QByteArray code;
        QByteArray merged;
    };
    const Case cases[] = {
        {"MERGEFILES(ok/*.txt,all.txt,1)", 0644, "0", "AB"},
        {"MERGEFILES(bad/*.txt,all.txt,1)", 0644, "114", "OLD"},
        {"MERGEFILES(bad/*.txt,all.txt)", 0222, "114", "OLD"},
        {"MERGEFILES(bad/*.txt,all.txt,1)", 0222, "114", "OLD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.commands.constData());
        writeFile(target, "OLD");
        ASSERT_TRUE(own(target, kUnprivilegedUser, c.mode));
        QFile::remove(path(u"Commands.log"_s));
        EXPECT_EQ(runLimited(c.commands + "\r\n", {.asUser = true}), c.code) << err.constData();
        EXPECT_EQ(cmdCode("MERGEFILES"), c.code.rightJustified(5, '0'));
        EXPECT_EQ(readFile(target), c.merged);
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
        if (c.code != "0") {
            EXPECT_EQ(st.st_mode & 07777, c.mode);
        }
        EXPECT_EQ(QDir(dir.path()).entryList({u".tessmar-*"_s}, QDir::Files | QDir::Hidden),
                  QStringList());
    }
}

// A folder that takes no new files (0555) holding files its user may write, the run made by
// that unprivileged user: a short text is written in place, a rewrite that does not fit leaves
// its file as it was, and a merge that would start a new target there is refused.
TEST_F(TessmarFailedWrite, FolderWithoutRoomForNewFilesKeepsTheOldContent)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the program as another user, which needs root";
    const QByteArray csv = bigCsv();
    const QString folder = path(u"ro"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + u"/big.csv"_s, csv);
    writeFile(folder + u"/small.txt"_s, "old text\r\n");
    writeFile(folder + u"/all.txt"_s, "old\r\n");
    writeFile(path(u"part.txt"_s), "part\r\n");
    for (const QString &name :
         {folder + u"/big.csv"_s, folder + u"/small.txt"_s, folder + u"/all.txt"_s})
        ASSERT_EQ(::chmod(QFile::encodeName(name).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    for (const QString &name : {dir.path(), path(u"tessmar.ini"_s)})
        ASSERT_EQ(
            ::chown(QFile::encodeName(name).constData(), kUnprivilegedUser, kUnprivilegedUser), 0);
    if (!prepareUserProgram())
        GTEST_SKIP() << qPrintable(userWhy);

    EXPECT_EQ(runLimited("STRTOFILE(new,ro/small.txt)\r\n@^r.txt=@result\r\n"
                         "FIL_CSV2CSV(ro/big.csv,,;,\",|,')\r\n"
                         "MERGEFILES(part.txt,ro/all.txt,1)\r\n",
                         {.asUser = true}),
              "114")
        << err.constData();
    EXPECT_EQ(cmdCode("MERGEFILES"), "00114");
    EXPECT_EQ(readFile(folder + u"/all.txt"_s), "old\r\n");
    EXPECT_EQ(readFile(path(u"r.txt"_s)), "0");
    EXPECT_EQ(readFile(folder + u"/small.txt"_s), "new");
    EXPECT_EQ(cmdCode("FIL_CSV2CSV"), "00114");
    EXPECT_TRUE(readFile(folder + u"/big.csv"_s) == csv);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{u"all.txt"_s, u"big.csv"_s, u"small.txt"_s}));
}

// Every write whose file cannot be made whole answers with its numbered error naming the file
// (in its CMD line and Tessmar.end), whatever stops it: no room (the file-size limit), a folder
// that takes no new file (its user without rights), a folder of the file's name. The file is as
// it was: missing, or its old content; @result keeps its own answer.
TEST_F(TessmarFailedWrite, WritesThatCannotBeMadeFailWithTheirError)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the program as another user, which needs root";
    writeFile(path(u"big.csv"_s), bigCsv());
    // An XML file beyond the limit too.
    ASSERT_TRUE(QDir().mkpath(path(u"xml"_s)));
    QByteArray xml = "<?xml version=\"1.0\"?><r>";
    for (int i = 0; xml.size() < kLimit * 3 / 2; ++i)
        xml += "<i><k>" + QByteArray::number(i) + "</k></i>";
    writeFile(path(u"xml/big.xml"_s), xml + "</r>");
    writeFile(path(u"xml/a.xml"_s), "<?xml version=\"1.0\"?><r><i><k>1</k></i></r>");
    enum class Failure { NoRoom, ReadOnlyFolder, FolderOfTheName };
    struct Case
    {
        QByteArray command; // "{T}" is the target
        QByteArray code;
        QByteArray result; // @result after it, "<any>" when it answers none of its own
    };
    const Case cases[] = {
        {"@^{T}=@^big.csv", "114", "<any>"},
        {"@^{T}=@&@^big.csv", "114", "<any>"},
        {"SETVAR(@^{T},@^big.csv)", "114", "<any>"},
        {"STRTOFILE(@^big.csv,{T})", "114", "-1"},
        // False for a new target, 0 bytes appended to an old one.
        {"MERGEFILES(big.csv,{T})", "114", "<any>"},
        {"MERGEFILES(big.csv,{T},1)", "114", "False"},
        // Written through a file that is renamed into place once complete.
        {"FIL_XMLMERGE(xml/big.xml,xml/a.xml,{T},r,i,k,1)", "601", "False"},
    };
    const QString ro = path(u"ro"_s);
    ASSERT_TRUE(QDir().mkpath(ro));
    for (const QString &name : {dir.path(), path(u"tessmar.ini"_s)})
        ASSERT_EQ(
            ::chown(QFile::encodeName(name).constData(), kUnprivilegedUser, kUnprivilegedUser), 0);
    if (!prepareUserProgram())
        GTEST_SKIP() << qPrintable(userWhy);
    // The user's run first: it makes the program's own folders, which root may write after it.
    for (const Failure failure :
         {Failure::ReadOnlyFolder, Failure::NoRoom, Failure::FolderOfTheName}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.command.constData() + std::to_string(int(failure)));
            QString target = path(u"out.txt"_s);
            LimitedRun how{.limit = 64 * kLimit};
            QByteArray old = "OLD";
            switch (failure) {
            case Failure::NoRoom:
                how.limit = kLimit;
                writeFile(target, old);
                break;
            case Failure::ReadOnlyFolder:
                target = path(u"ro/out.txt"_s);
                how.asUser = true;
                old = "<missing>";
                break;
            case Failure::FolderOfTheName:
                ASSERT_TRUE(QDir().mkpath(target));
                old = "<folder>";
                break;
            }
            ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0555), 0);
            // The program folder is the running user's: another user's folder in the sticky
            // temporary folder would be refused as his.
            const uid_t runner = how.asUser ? kUnprivilegedUser : 0;
            ASSERT_EQ(::chown(QFile::encodeName(dir.path()).constData(), runner, runner), 0);
            QFile::remove(path(u"Commands.log"_s));
            QFile::remove(path(u"r.txt"_s));
            const QByteArray command = QByteArray(c.command).replace("{T}", target.toUtf8());
            EXPECT_EQ(
                runLimited("VAR_MAXVARSSIZE(4000000)\r\n" + command + "\r\n@^r.txt=@result\r\n",
                           how),
                c.code)
                << err.constData();
            EXPECT_EQ(exitCode, 0) << err.constData();
            const QByteArray line = cmdLines().value(1);
            EXPECT_TRUE(line.startsWith("CMD;" + c.code.rightJustified(5, '0') + ';'))
                << line.constData();
            EXPECT_TRUE(line.contains(target.toUtf8())) << line.constData();
            if (c.result != "<any>") {
                EXPECT_EQ(readFile(path(u"r.txt"_s)), c.result);
            }
            if (failure == Failure::FolderOfTheName) {
                EXPECT_TRUE(QFileInfo(target).isDir());
                EXPECT_TRUE(QDir().rmdir(target));
            } else {
                EXPECT_EQ(readFile(target), old);
            }
            ASSERT_EQ(::chmod(QFile::encodeName(ro).constData(), 0755), 0);
            EXPECT_EQ(QDir(ro).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList());
            QFile::remove(target);
        }
    }
}

// The run short of descriptors (from the fewest it starts with to enough for all of it), made by
// the unprivileged user with registry and ini writes: a write that failed for want of them says
// so ("Too many open files") on its line and on standard error, no line the run leaves blames
// another process, and a write that answered OK is in its file.
TEST_F(TessmarFailedWrite, ShortOfDescriptorsTheLinesSaySoAndBlameNoOther)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs the program as another user, which needs root";
    for (const QString &name : {dir.path(), path(u"tessmar.ini"_s)})
        ASSERT_EQ(
            ::chown(QFile::encodeName(name).constData(), kUnprivilegedUser, kUnprivilegedUser), 0);
    if (!prepareUserProgram())
        GTEST_SKIP() << qPrintable(userWhy);
    // Each command, and what its file holds when it answered OK.
    struct Write
    {
        QByteArray command;
        QString file;
        QByteArray holds;
    };
    const QString ini = path(u"x.ini"_s);
    const QByteArray iniName = QFile::encodeName(ini);
    const QString reg = path(u"registry/HKCU.reg"_s);
    const Write regFirst[] = {
        {"SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,Name,Value)", reg, "\"Name\"=\"Value\""},
        {"FIL_WRITEINI(" + iniName + ",S,K,v)", ini, "K=v"},
        {"SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,Name2,Value2)", reg,
         "\"Name2\"=\"Value2\""},
        {"FIL_WRITEINI(" + iniName + ",S,K2,v2)", ini, "K2=v2"},
    };
    const Write iniFirst[] = {regFirst[1], regFirst[0], regFirst[3], regFirst[2]};
    int short_ = 0;
    int whole = 0;
    for (const auto *writes : {regFirst, iniFirst}) {
        QByteArray commands;
        for (int i = 0; i < 4; ++i)
            commands += writes[i].command + "\r\n";
        bool started = false;
        for (int limit = 10; limit <= 40; ++limit) {
            SCOPED_TRACE(writes[0].command.constData() + (" limit " + std::to_string(limit)));
            for (const QString &name : {ini, reg, path(u"Commands.log"_s), path(u"Tessmar.end"_s)})
                QFile::remove(name);
            QDir(path(u"Data/Log"_s)).removeRecursively();
            const QByteArray end = runLimited(commands, {.asUser = true, .descriptors = limit});
            // Below the fewest the libraries start with, the program ends before it runs.
            if (exitCode < 0 && !started) {
                EXPECT_TRUE(err.contains("Too many open files")) << err.constData();
                continue;
            }
            started = true;
            EXPECT_GE(exitCode, 0) << err.constData();
            const QByteArray log = readFile(path(u"Commands.log"_s));
            for (const QByteArray &text :
                 {err, log, programLog(), programLog(u"tessmar.err.log"_s)})
                for (const char *blame : {"another process", "moved or replaced", "held the turn"})
                    EXPECT_FALSE(text.contains(blame)) << text.constData();
            for (const QByteArray &line : err.split('\n')) {
                if (line.contains("HKCU.reg") || line.contains("x.ini")) {
                    EXPECT_TRUE(line.endsWith(": Too many open files")) << line.constData();
                }
            }
            const QList<QByteArray> lines = cmdLines();
            for (int i = 0; i < 4; ++i) {
                const Write &w = writes[i];
                // The command's line: its name, "=" and its parameters apart by "#".
                const QByteArray label =
                    ';' + QByteArray(w.command).replace('(', '=').replace(',', '#').chopped(1) +
                    ';';
                const auto line =
                    std::find_if(lines.begin(), lines.end(),
                                 [&](const QByteArray &l) { return l.contains(label); });
                if (line == lines.end())
                    continue;
                if (line->startsWith("CMD;00000;")) {
                    EXPECT_TRUE(readFile(w.file).contains(w.holds)) << line->constData();
                } else {
                    EXPECT_TRUE(line->startsWith("CMD;00114;") &&
                                line->contains("Too many open files " + QFile::encodeName(w.file)))
                        << line->constData();
                    ++short_;
                }
            }
            whole += end == "0";
        }
    }
    EXPECT_GT(short_, 0) << "no write ran short";
    EXPECT_GT(whole, 0) << "no run had enough";
}

// A run of one line, and one of three lines with an archive, end well with as many descriptors as
// the README says they need (measured without XDG_RUNTIME_DIR), and nothing more.
TEST_F(TessmarFailedWrite, RunsEndWellWithTheDescriptorsTheReadmeGives)
{
    ASSERT_TRUE(QDir().mkpath(path(u"data"_s)));
    writeFile(path(u"data/d.txt"_s), "d\r\n");
    const QByteArray write = "WRITELINE(a.txt,x)\r\n";
    const QByteArray archive = path(u"a.7z"_s).toUtf8();
    const struct
    {
        const char *name;
        QByteArray commands;
        int descriptors;
    } cases[] = {
        {"one line", write, 19},
        {"archive",
         write + "FIL_COMPRESS(" + path(u"data"_s).toUtf8() + ",*.txt," + archive +
             ")\r\nFIL_DECOMPRESS(" + archive + "," + path(u"out"_s).toUtf8() + ")\r\n",
         27},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString &name : {u"a.txt"_s, u"a.7z"_s, u"out/d.txt"_s})
            QFile::remove(path(name));
        EXPECT_EQ(runLimited(c.commands, {.descriptors = c.descriptors, .noRuntimeFolder = true}),
                  "0")
            << err.constData();
        EXPECT_EQ(exitCode, 0) << err.constData();
        EXPECT_EQ(readFile(path(u"a.txt"_s)), "x\r\n");
        if (c.commands != write) {
            EXPECT_EQ(readFile(path(u"out/d.txt"_s)), "d\r\n");
        }
    }
}

// A merge and an XML stamp in a run short of descriptors (from the fewest it starts with to
// enough for all of it): each either did its work and answered OK, or failed with its error and
// the system's cause, the target as it was; never OK with nothing written.
TEST_F(TessmarFailedWrite, ShortOfDescriptorsAMergeAndAStampDoTheirWorkOrFail)
{
    ASSERT_TRUE(QDir().mkpath(path(u"m"_s)));
    writeFile(path(u"m/a.txt"_s), "a\r\n");
    writeFile(path(u"m/b.txt"_s), "b\r\n");
    const QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root><a>1</a></root>\n";
    const QByteArray commands = "SYS_SETREGSTRING(HKEY_CURRENT_USER\\Software\\T,Name,Value)\r\n"
                                "MERGEFILES(m/*.txt,mf.txt)\r\nFIL_SETXMLCRC(x.xml)\r\n";
    int failed = 0;
    int done = 0;
    bool started = false;
    for (int limit = 10; limit <= 40; ++limit) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        for (const QString &name : {u"mf.txt"_s, u"Commands.log"_s, u"Tessmar.end"_s})
            QFile::remove(path(name));
        writeFile(path(u"x.xml"_s), xml);
        (void)runLimited(commands, {.descriptors = limit});
        if (exitCode < 0 && !started)
            continue;
        started = true;
        EXPECT_GE(exitCode, 0) << err.constData();
        const QList<QByteArray> lines = cmdLines();
        for (const char *label : {";MERGEFILES=", ";FIL_SETXMLCRC="}) {
            const auto line = std::find_if(lines.begin(), lines.end(),
                                           [&](const QByteArray &l) { return l.contains(label); });
            if (line == lines.end())
                continue;
            const bool merge = label[1] == 'M';
            if (line->startsWith("CMD;00000;")) {
                ++done;
                if (merge)
                    EXPECT_EQ(readFile(path(u"mf.txt"_s)), "a\r\nb\r\n");
                else
                    EXPECT_TRUE(readFile(path(u"x.xml"_s)).contains("crc=")) << line->constData();
                continue;
            }
            ++failed;
            EXPECT_TRUE(
                (line->startsWith("CMD;00114;") || (!merge && line->startsWith("CMD;00601;"))) &&
                line->contains("Too many open files"))
                << line->constData();
            if (merge)
                EXPECT_FALSE(QFileInfo::exists(path(u"mf.txt"_s)));
            else
                EXPECT_EQ(readFile(path(u"x.xml"_s)), xml);
        }
    }
    EXPECT_GT(failed, 0) << "no command ran short";
    EXPECT_GT(done, 0) << "no command had enough";
}

} // namespace
