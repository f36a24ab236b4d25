// Writes that fail half-way through the real program: it runs under a file-size limit (writes
// past it fail with EFBIG), and each command that writes beyond it must answer failure with its
// numbered error and leave an existing target as it was.
#include "app/tessmarbinary.h"
#include "support/peerwait.h"
#include "support/simserver.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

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

class TessmarFailedWrite : public TessmarBinaryTest
{
protected:
    // Runs the command file under the limit (SIGXFSZ ignored, so a write past it fails with
    // EFBIG) and returns Tessmar.end.
    QByteArray runLimited(const QByteArray &Commands)
    {
        writeTsc("stoponerror=0\r\n" + Commands);
        QProcess p;
        p.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t(kLimit), rlim_t(kLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        p.start(tessmarBinary(), {});
        EXPECT_TRUE(p.waitForFinished(kPeerStartLimitMs));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAllStandardError().constData();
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
        SimServer sim(uR"({"session_key": "random", "config": {"GLOBALTIMEOUT": "30000"},
          "users": [{"id": "5", "name": "robot", "password": "robot-pass",
                     "permits": "*=-,TESSMAR=+"}],
          "rules": [{"match": {"tab": "EXPORT"}, "reply": "OK#FILE"},
                    {"match": {"inal": "TESSMARCMD"}, "reply": "OK"}]})"_s,
                      {u"--files"_s, files});
        ASSERT_TRUE(sim.isRunning());
        QFile::remove(path(u"Commands.log"_s));
        EXPECT_EQ(runLimited("IP=" + sim.address().toUtf8() +
                             "\r\nLOGINPASS=robot-pass\r\nFILE=result.csv\r\nEXPORT\r\n"),
                  c.code);
        EXPECT_EQ(cmdCode("EXPORT"), c.code.rightJustified(5, '0'));
        EXPECT_TRUE(readFile(path(u"result.csv"_s)) == c.old);
    }
}

} // namespace
