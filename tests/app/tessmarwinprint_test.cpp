// WIN jobs through the real program without a display: each job is painted by a helper process
// of the program and reaches a queue of a private CUPS server.
#include "app/tessmarbinary.h"

#include "platform/codepage.h"
#include "support/cupsserver.h"
#include "support/qtprinters.h"

#include <QRegularExpression>

#include <algorithm>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

CupsServer &winServer()
{
    static const std::unique_ptr<CupsServer> server = [] {
        auto s = std::make_unique<CupsServer>();
        if (s->isRunning())
            s->addQueue(u"winq"_s);
        return s;
    }();
    return *server;
}

struct PrintedPdf
{
    int documents = 0;
    int pageCount = 0;
    QStringList pages; // pdftotext -layout of the last document, one entry per page
};

// The queue's output: the documents it got, and the text of the last one.
PrintedPdf printedPdf()
{
    PrintedPdf pdf;
    if (!winServer().waitIdle(u"winq"_s))
        return pdf;
    const QByteArray bytes = winServer().output(u"winq"_s);
    pdf.documents = int(bytes.count("%PDF-"));
    ScratchDir dir;
    const QString file = dir.filePath(u"job.pdf"_s);
    writeFile(file, bytes.mid(bytes.lastIndexOf("%PDF-")));
    pdf.pages = QString::fromUtf8(runProcess(u"pdftotext"_s, {u"-layout"_s, file, u"-"_s}).out)
                    .split(u'\f');
    if (!pdf.pages.isEmpty() && pdf.pages.last().trimmed().isEmpty())
        pdf.pages.removeLast();
    const QRegularExpressionMatch pages =
        QRegularExpression(u"Pages:\\s+(\\d+)"_s)
            .match(QString::fromUtf8(runProcess(u"pdfinfo"_s, {file}).out));
    pdf.pageCount = pages.hasMatch() ? pages.captured(1).toInt() : 0;
    return pdf;
}

class TessmarWinPrint : public TessmarBinaryTest
{
protected:
    void SetUp() override
    {
        TessmarBinaryTest::SetUp();
        if (!winServer().isRunning())
            GTEST_SKIP() << winServer().error().toStdString();
        winServer().clearOutput(u"winq"_s);
    }
    // A job's lines as a command-file value.
    static QString job(const QStringList &Lines) { return Lines.join(u"$0D$0A"_s); }
    void writeCommands(const QString &Text) { writeTsc(ansiCodePage().encode(Text)); }
};

TEST_F(TessmarWinPrint, HeadlessRunPrintsThePagesOfAJob)
{
    QStringList lines{u"Hlavička 1"_s, u"h2"_s, u"h3"_s, u"Sloupec"_s};
    for (int i = 1; i <= 150; ++i)
        lines.append(u"radek %1"_s.arg(i));
    lines.append(u"$1BE1po zlomu"_s);
    writeCommands(u"@doc="_s + job(lines) +
                  u"\r\nDEV_SEND(WIN,winq,@doc)\r\n@^res.txt=@result\r\n"_s);
    const ProcessResult r = run();
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_EQ(readFile(path(u"res.txt"_s)), "OK") << readFile(path(u"Commands.log"_s)).constData();
    EXPECT_EQ(endFile(), "0");

    const PrintedPdf pdf = printedPdf();
    EXPECT_EQ(pdf.documents, 1);
    ASSERT_GE(pdf.pageCount, 3);
    ASSERT_EQ(pdf.pages.size(), pdf.pageCount);
    for (int page = 1; page <= pdf.pageCount; ++page) {
        EXPECT_TRUE(pdf.pages[page - 1].contains(u"Strana %1"_s.arg(page))) << page;
        EXPECT_TRUE(pdf.pages[page - 1].contains(u"Hlavička 1"_s)) << page;
        EXPECT_TRUE(pdf.pages[page - 1].contains(u"Sloupec"_s)) << page;
    }
    // Every line once, across the automatic breaks; the tagged break starts the last page.
    const QString all = pdf.pages.join(u'\n');
    for (int i = 1; i <= 150; ++i)
        EXPECT_EQ(all.count(QRegularExpression(u"radek %1\\b"_s.arg(i))), 1) << i;
    EXPECT_TRUE(pdf.pages.last().contains(u"po zlomu"_s));
    EXPECT_FALSE(pdf.pages.last().contains(u"radek"_s));
}

// Each job is a document of its own, printed once; a queue that does not exist fails its job,
// as with a display.
TEST_F(TessmarWinPrint, EachJobIsADocumentOfItsOwn)
{
    writeCommands(u"stoponerror=0\r\n@a="_s +
                  job({u"h1"_s, u"h2"_s, u"h3"_s, u"Kap"_s, u"první"_s}) + u"\r\n@b="_s +
                  job({u"h1"_s, u"h2"_s, u"h3"_s, u"Nová"_s, u"druhý"_s}) +
                  u"\r\nDEV_SEND(WIN,winq,@a)\r\n@^res.txt=@result\r\n"
                  u"DEV_SEND(WIN,winq,@b)\r\n@^res.txt=@&|@result\r\n"
                  u"DEV_SEND(WIN,nikde,@b)\r\n@^res.txt=@&|@result\r\n"_s);
    const ProcessResult r = run();
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QList<QByteArray> results = readFile(path(u"res.txt"_s)).split('|');
    ASSERT_EQ(results.size(), 3);
    EXPECT_EQ(results[0], "OK");
    EXPECT_EQ(results[1], "OK");
    EXPECT_TRUE(results[2].startsWith('1')) << results[2].constData();

    const PrintedPdf pdf = printedPdf();
    EXPECT_EQ(pdf.documents, 2);
    ASSERT_EQ(pdf.pageCount, 1);
    EXPECT_TRUE(pdf.pages[0].contains(u"druhý"_s)) << pdf.pages[0].toStdString();
    EXPECT_TRUE(pdf.pages[0].contains(u"Nová"_s));
    EXPECT_FALSE(pdf.pages[0].contains(u"první"_s));
}

// A helper that hangs (here on a font configuration that never arrives) is ended once
// [Print] WinPrintHelperTimeout has passed; its job fails with error 117 and the run goes on.
TEST_F(TessmarWinPrint, HelperWithoutAnswerIsEndedAndTheRunGoesOn)
{
    writeFile(path(u"kelvo.ini"_s), "[Print]\r\nWinPrintHelperTimeout=2\r\n");
    const QString fonts = path(u"fonts.conf"_s);
    ASSERT_EQ(mkfifo(QFile::encodeName(fonts).constData(), 0600), 0);
    ScopedEnv fontConfig("FONTCONFIG_FILE", QFile::encodeName(fonts));
    writeCommands(u"stoponerror=0\r\n@a="_s + job({u"h1"_s, u"h2"_s, u"h3"_s, u"Kap"_s, u"x"_s}) +
                  u"\r\nDEV_SEND(WIN,winq,@a)\r\n@^res.txt=@result\r\n@^dal.txt=dál\r\n"_s);
    const ProcessResult r = run();
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(readFile(path(u"res.txt"_s)).startsWith('1'));
    const QList<QByteArray> lines = cmdLines();
    const auto send = std::find_if(lines.cbegin(), lines.cend(), [](const QByteArray &Line) {
        return Line.contains("DEV_SEND");
    });
    ASSERT_NE(send, lines.cend());
    EXPECT_TRUE(send->contains("117")) << send->constData();
    EXPECT_EQ(readFile(path(u"dal.txt"_s)), ansiCodePage().encode(u"dál"_s));
    EXPECT_EQ(endFile(), "117");
    // No helper is left waiting for the file.
    const int writer = ::open(QFile::encodeName(fonts).constData(), O_WRONLY | O_NONBLOCK);
    EXPECT_EQ(writer, -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(printedPdf().documents, 0);
}

} // namespace
