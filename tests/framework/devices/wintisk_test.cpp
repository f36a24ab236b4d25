/*
 * Prints through TWinTiskQZ to queues of a private CUPS server and reads the resulting PDF back
 * with the poppler command line tools. Most jobs go through the device layer as type "WIN", where
 * the data's first four lines are header and captions and the rest is the body. printedJob waits
 * for the queue and turns its output into pages of text, which pageLines and lineOf then search.
 * The server and the print dialog's settings are shared by the whole program, so SetUp clears both
 * before each test. Later tests check the settings file, fonts and columns on the object itself.
 */
#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/progress.h"
#include "framework/devices/pageprinter.h"
#include "framework/devices/prndevicevcl.h"
#include "framework/devices/wintisk.h"
#include "support/cupsserver.h"
#include "support/qtprinters.h"
#include "support/runprocess.h"
#include "support/scratchdir.h"
#include "support/widgettests.h"

#include <QFile>
#include <QRegularExpression>

#include <memory>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Started at the first call and kept until the program ends, so that all tests share one server.
// When it does not run, no queues are added, and SetUp skips the tests with the server's own error
// text.
CupsServer &winServer()
{
    static const std::unique_ptr<CupsServer> server = [] {
        auto s = std::make_unique<CupsServer>();
        if (s->isRunning()) {
            s->addQueue(u"winq"_s);
            s->addQueue(u"deflt"_s);
            // A default queue apart from winq shows which of the two a job without a printer name
            // went to.
            s->setDefault(u"deflt"_s);
        }
        return s;
    }();
    return *server;
}

// What the PDF tools say about a job. Text and page count come from different tools, so they can
// be checked against each other.
struct PrintedJob
{
    QStringList pages; // pdftotext -layout, one entry per page
    int pageCount = 0; // pdfinfo
    QString fonts;     // pdffonts
    int documents = 0;
};

// The queue's jobs since the last clear; several documents are counted, the first is read.
PrintedJob printedJob(const QString &queue)
{
    PrintedJob job;
    // When the queue does not become idle, the job comes back empty: no pages, and both counts
    // zero.
    if (!winServer().waitIdle(queue))
        return job;
    const QByteArray bytes = winServer().output(queue);
    // Each document begins with this mark, so it is counted in the raw output. Collated copies
    // arrive as several documents one after the other.
    job.documents = int(bytes.count("%PDF-"));
    ScratchDir dir;
    const QString pdf = dir.filePath(u"job.pdf"_s);
    QFile::copy(winServer().outputPath(queue), pdf);
    const ProcessResult text = runProcess(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    // pdftotext ends each page with a form feed, so two pages split into three pieces, the last of
    // them empty. Just that one piece is removed, so a blank last page still counts.
    job.pages = QString::fromUtf8(text.out).split(u'\f');
    if (!job.pages.isEmpty() && job.pages.last().trimmed().isEmpty())
        job.pages.removeLast();
    const ProcessResult info = runProcess(u"pdfinfo"_s, {pdf});
    const QRegularExpressionMatch pages =
        QRegularExpression(u"Pages:\\s+(\\d+)"_s).match(QString::fromUtf8(info.out));
    // Without a readable line the count is 0, which no test accepts as a printed page.
    job.pageCount = pages.hasMatch() ? pages.captured(1).toInt() : 0;
    job.fonts = QString::fromUtf8(runProcess(u"pdffonts"_s, {pdf}).out);
    return job;
}

// The (trimmed, non-empty) lines of a page.
QStringList pageLines(const QString &page)
{
    QStringList lines;
    for (const QString &line : page.split(u'\n')) {
        // The trimming decides just whether the line is blank. It is added with its leading
        // spaces, which ColumnsAlignAndSum needs to compare positions.
        if (!line.trimmed().isEmpty())
            lines.append(line);
    }
    return lines;
}

// The index of the first line that contains the text anywhere, or -1. Tests use it for presence,
// as at least 0, and for the order of lines from top to bottom.
int lineOf(const QStringList &lines, const QString &text)
{
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].contains(text))
            return i;
    }
    return -1;
}

// The job's data has its lines ended this way; none is added after the last one.
QString crlf(const QStringList &lines)
{
    return lines.join(u"\r\n"_s);
}

// The first character opens a tag inside a line, such as E1 for a page break, G1 for the logo or F
// for the font. The second separates the columns of a line.
const QString kEsc = QString(QChar(27));
const QString kCol = QString(QChar(31));

// Gives each test empty queues, a scratch folder and a device layer with its own error object.
class WinTisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test body from running, so a machine without a working
        // server reports skipped tests and not failures.
        if (!winServer().isRunning())
            GTEST_SKIP() << winServer().error().toStdString();
        winServer().clearOutput(u"winq"_s);
        winServer().clearOutput(u"deflt"_s);
        PrinterQZ()->PrintDialog().SetDefaults();
    }

    // An ini beside the test's scratch folder, given as the job's settings override.
    QString writeIni(const QString &name, const QString &text)
    {
        // Names inside the ini, such as logo.png, are looked up beside it, so a test puts such
        // files into the same folder.
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        return path;
    }

    // The parameters are the printer's name and, after a comma, the path of an ini for this job. A
    // good job gives "OK"; otherwise the text starts with a digit and goes on with the message.
    QString runWin(const QString &pars, const QString &data)
    {
        return m_device.ProcessDataEasy(nullptr, u"WIN"_s, pars, data);
    }

    ScratchDir m_dir;
    // Declared before the device, which is given its address: members are destroyed in reverse
    // order, so the error object outlives its user.
    TErr m_err;
    TPrnDeviceVCL m_device{&m_err};
};

} // namespace

TEST_F(WinTisk, FirstFourLinesAreHeaderAndCaptions)
{
    // Three header lines, one line of captions and one of body, the smallest job that shows all
    // the parts.
    ASSERT_EQ(runWin(u"winq"_s, crlf({u"Alfa"_s, u"Beta"_s, u"Gama"_s, u"Delta"_s, u"xbody"_s})),
              u"OK"_s);
    const PrintedJob job = printedJob(u"winq"_s);
    ASSERT_EQ(job.pageCount, 1);
    const QStringList lines = pageLines(job.pages.value(0));
    // Header centre lines above the date of the header's right side, caption row, then body.
    const int date = lineOf(lines, QDate::currentDate().toString(u"dd.MM.yyyy"_s));
    EXPECT_LT(lineOf(lines, u"Alfa"_s), date) << lines.join(u'\n').toStdString();
    EXPECT_LT(lineOf(lines, u"Alfa"_s), lineOf(lines, u"Beta"_s));
    EXPECT_LT(lineOf(lines, u"Beta"_s), lineOf(lines, u"Gama"_s));
    EXPECT_LT(lineOf(lines, u"Gama"_s), lineOf(lines, u"Delta"_s));
    EXPECT_LT(lineOf(lines, u"Delta"_s), lineOf(lines, u"xbody"_s));
    EXPECT_GE(lineOf(lines, u"Strana 1"_s), 0);
    EXPECT_GE(lineOf(lines, u"Vytištěno programem"_s), 0);
    // Courier New comes through fontconfig's metric alias.
    EXPECT_TRUE(job.fonts.contains(u"LiberationMono"_s)) << job.fonts.toStdString();
}

TEST_F(WinTisk, PrintTextHeaderPrintsTheLinesAsBody)
{
    const QString ini = writeIni(u"body.ini"_s, u"[Page]\nPrintTextHeader=1\n"_s);
    ASSERT_EQ(runWin(u"winq,"_s + ini, crlf({u"Alfa"_s, u"Beta"_s, u"Gama"_s, u"Delta"_s})),
              u"OK"_s);
    const QStringList lines = pageLines(printedJob(u"winq"_s).pages.value(0));
    const int date = lineOf(lines, QDate::currentDate().toString(u"dd.MM.yyyy"_s));
    // The same lines now stand below the date, in the body, and follow one another without a gap.
    EXPECT_GT(lineOf(lines, u"Alfa"_s), date) << lines.join(u'\n').toStdString();
    EXPECT_EQ(lineOf(lines, u"Beta"_s), lineOf(lines, u"Alfa"_s) + 1);
}

TEST_F(WinTisk, EmptyOrStarNamePrintsOnTheDefaultPrinter)
{
    // The layer puts the default printer into a blank name; the text printer also takes "*".
    EXPECT_EQ(runWin({}, crlf({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"Výchozí"_s})), u"OK"_s);
    EXPECT_GE(lineOf(pageLines(printedJob(u"deflt"_s).pages.value(0)), u"Výchozí"_s), 0);
    for (const QString &name : {QString(), u"*"_s, u"default"_s}) {
        // Without clearing, the text of the round before would satisfy the check of this one.
        winServer().clearOutput(u"deflt"_s);
        TWinTiskQZ tisk;
        EXPECT_TRUE(tisk.PrintTextDataPrnEasy(crlf({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"Hvězda"_s}),
                                              name, u"Doc"_s, 3, {}, {}, true));
        EXPECT_GE(lineOf(pageLines(printedJob(u"deflt"_s).pages.value(0)), u"Hvězda"_s), 0)
            << name.toStdString();
    }
    // None of the nameless jobs may have gone to the other queue.
    EXPECT_TRUE(winServer().output(u"winq"_s).isEmpty());
}

TEST_F(WinTisk, MissingPrinterFailsTheJob)
{
    // The leading 1 is part of the device layer's result. Below, the text printer is called
    // without that layer and must refuse by itself.
    EXPECT_EQ(runWin(u"missing"_s, u"x"_s), u"1Tiskárna není připravena [missing]"_s);
    // A printer the page printer does not know is refused by the text printer itself.
    TWinTiskQZ tisk;
    TErr err;
    tisk.fErrLink = &err;
    EXPECT_FALSE(tisk.PrintTextDataPrnEasy(u"x"_s, u"missing"_s, {}, 3, {}, {}, true));
    EXPECT_FALSE(tisk.SetPrinter(u"missing"_s));
}

TEST_F(WinTisk, PageBreaksAndPageNumbers)
{
    // Four lines for header and captions, then enough body for at least two pages even before the
    // break.
    QStringList lines{u"h1"_s, u"h2"_s, u"h3"_s, u"h4"_s};
    for (int i = 1; i <= 150; ++i)
        lines.append(u"radek %1"_s.arg(i));
    // A tagged break, and trailing empty lines that make no blank page.
    lines.append(kEsc + u"E1po zlomu"_s);
    for (int i = 0; i < 200; ++i)
        lines.append(QString());
    ASSERT_EQ(runWin(u"winq"_s, crlf(lines)), u"OK"_s);
    const PrintedJob job = printedJob(u"winq"_s);
    ASSERT_GE(job.pageCount, 3);
    // Both tools must agree on the number of pages, as the loop below takes one page of text for
    // each number.
    ASSERT_EQ(job.pages.size(), job.pageCount);
    for (int page = 1; page <= job.pageCount; ++page) {
        const QStringList text = pageLines(job.pages[page - 1]);
        EXPECT_GE(lineOf(text, u"Strana %1"_s.arg(page)), 0) << page;
        EXPECT_GE(lineOf(text, u"h1"_s), 0) << "header on page " << page;
    }
    // Lines run on without gaps or repeats across the pages.
    QString all = job.pages.join(u'\n');
    // The word boundary keeps "radek 1" from being found in "radek 10" or "radek 150".
    for (int i = 1; i <= 150; ++i)
        EXPECT_EQ(all.count(QRegularExpression(u"radek %1\\b"_s.arg(i))), 1) << i;
    // The last page has the text after the break and none of the numbered lines. So the break was
    // made, and the 200 empty lines brought no page of their own.
    const QStringList last = pageLines(job.pages.last());
    EXPECT_GE(lineOf(last, u"po zlomu"_s), 0);
    EXPECT_LT(lineOf(last, u"radek"_s), 0);
}

TEST_F(WinTisk, BreakTagsInHeaderTextsAreIgnored)
{
    // Header and captions are printed on every new page: a break there would never end.
    ASSERT_EQ(runWin(u"winq"_s,
                     crlf({kEsc + u"E1Hlava"_s, u"b"_s, u"c"_s, kEsc + u"E1Sloupec"_s, u"x"_s})),
              u"OK"_s);
    const PrintedJob job = printedJob(u"winq"_s);
    // A break carried out would give a second page. The tag itself is dropped and the text behind
    // it is still printed.
    EXPECT_EQ(job.pageCount, 1);
    EXPECT_TRUE(job.pages.value(0).contains(u"Sloupec"_s));
}

TEST_F(WinTisk, LogosOfTheHeaderAndTheBody)
{
    QImage logo(40, 20, QImage::Format_RGB32);
    logo.fill(Qt::red);
    ASSERT_TRUE(logo.save(m_dir.filePath(u"logo.png"_s)));
    // The first key places the header's logo, the second gives the format of the logo that a body
    // line asks for by its tag.
    const QString ini =
        writeIni(u"logo.ini"_s, u"[Page]\nStdLogoPosition=20,10,200,-1,l,,logo.png\n"
                                u"PrintTextGrLogoFmt=0,0,-1,-1,n,,logo.png\n"_s);
    struct Case
    {
        QString body;
        int images; // header logo, and the body logo when the job asks for it
    };
    const Case cases[] = {
        {u"bez loga"_s, 1},
        {kEsc + u"G1s logem"_s, 2},
    };
    for (const Case &c : cases) {
        winServer().clearOutput(u"winq"_s);
        ASSERT_EQ(runWin(u"winq,"_s + ini, crlf({u"a"_s, u"b"_s, u"c"_s, u"d"_s, c.body})),
                  u"OK"_s);
        // The output file is read directly here and not through printedJob, so the wait for the
        // queue has to be made here.
        ASSERT_TRUE(winServer().waitIdle(u"winq"_s));
        ScratchDir out;
        const QString pdf = out.filePath(u"job.pdf"_s);
        QFile::copy(winServer().outputPath(u"winq"_s), pdf);
        const QStringList rows =
            QString::fromUtf8(runProcess(u"pdfimages"_s, {u"-list"_s, pdf}).out)
                .split(u'\n', Qt::SkipEmptyParts);
        // pdfimages puts two heading rows above its list, which are taken off before counting.
        EXPECT_EQ(rows.size() - 2, c.images)
            << c.body.toStdString() << rows.join(u'\n').toStdString();
    }
}

TEST_F(WinTisk, ColumnsAlignAndSum)
{
    TWinTiskQZ *tisk = m_device.WinMod();
    ASSERT_NE(tisk, nullptr);
    // Three columns on a scale of 0 to 1000, their alignment, and how each is summed: 0 for no
    // sum, 1 for whole numbers and 3 for amounts. They are set on the layer's own text printer,
    // the one that prints the next job.
    tisk->FieldsFromStrings({}, u"0-400,400-700,700-1000"_s, u"l,r,r"_s, u"0,1,3"_s);
    const QString data = crlf({u"h"_s,
                               {},
                               {},
                               u"Zboží"_s + kCol + u"Ks"_s + kCol + u"Cena"_s,
                               u"Pivo"_s + kCol + u"2"_s + kCol + u"25,50"_s,
                               u"Rum"_s + kCol + u"3"_s + kCol + u"10"_s});
    ASSERT_EQ(runWin(u"winq"_s, data), u"OK"_s);
    const QStringList lines = pageLines(printedJob(u"winq"_s).pages.value(0));
    const int caption = lineOf(lines, u"Zboží"_s);
    ASSERT_GE(caption, 0) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[caption].contains(QRegularExpression(u"Zboží\\s+Ks\\s+Cena"_s)));
    const int pivo = lineOf(lines, u"Pivo"_s);
    ASSERT_GE(pivo, 0);
    // Right-aligned columns end at the same place in every row.
    const QString &row = lines[pivo];
    // Start plus length gives the end of a number: "25,50" has five characters and "10" has two,
    // so equal ends mean right alignment.
    EXPECT_EQ(row.indexOf(u"25,50"_s) + 5, lines[pivo + 1].indexOf(u"10"_s) + 2)
        << lines.join(u'\n').toStdString();
    // Both are single digits, so equal starts already mean equal ends.
    EXPECT_EQ(row.indexOf(u'2'), lines[pivo + 1].indexOf(u'3'));
    // The sum row under the body: integer and amount sums.
    const int sum = lineOf(lines, u"35,50"_s);
    // Below the second goods row, so the match is the sum and not a row of data: 2 + 3 = 5 and
    // 25,50 + 10 = 35,50.
    ASSERT_GT(sum, pivo + 1);
    EXPECT_TRUE(lines[sum].contains(QRegularExpression(u"\\b5\\s+35,50"_s)))
        << lines[sum].toStdString();
}

TEST_F(WinTisk, ColumnsBeyondFiftyAreDropped)
{
    // Fifty empty pieces put ZZZ, with YYY behind it, into column 51, the first one too many. The
    // next line must still be printed.
    QStringList pieces;
    for (int i = 1; i <= 50; ++i)
        pieces.append(QString());
    pieces.append(u"ZZZ"_s);
    ASSERT_EQ(runWin(u"winq"_s, crlf({u"a"_s, u"b"_s, u"c"_s, u"d"_s, pieces.join(kCol) + u"YYY"_s,
                                      u"Konec"_s})),
              u"OK"_s);
    const QString page = printedJob(u"winq"_s).pages.value(0);
    EXPECT_TRUE(page.contains(u"Konec"_s));
    EXPECT_FALSE(page.contains(u"ZZZ"_s));
    // The definitions stop at the limit too, and do not grow with the data.
    EXPECT_EQ(m_device.WinMod()->fFieldsDefs.GetCount(), 50);
}

TEST_F(WinTisk, LongLineIsCutAtTheMargin)
{
    ASSERT_EQ(
        runWin(u"winq"_s, crlf({u"a"_s, u"b"_s, u"c"_s, u"d"_s, QString(300, u'W'), u"next"_s})),
        u"OK"_s);
    const QStringList lines = pageLines(printedJob(u"winq"_s).pages.value(0));
    const int wide = lineOf(lines, u"WWWW"_s);
    ASSERT_GE(wide, 0);
    const int count = int(lines[wide].count(u'W'));
    // The font and the page decide the exact number, so the check just asks that a good part was
    // printed and some of it was cut.
    EXPECT_GT(count, 40);
    EXPECT_LT(count, 300);
    // The next line of data comes directly below: the rest of the long line was dropped and not
    // wrapped.
    EXPECT_TRUE(lines[wide + 1].contains(u"next"_s)) << lines[wide + 1].toStdString();
}

TEST_F(WinTisk, UncollatedAndCollatedCopies)
{
    // SetUp has reset the dialog before, so these two values are all that differs from a normal
    // job. Uncollated, the copy is a second page of the same document; collated, it is a document
    // of its own.
    PrinterQZ()->PrintDialog().Copies = 2;
    PrinterQZ()->PrintDialog().Collate = false;
    ASSERT_EQ(runWin(u"winq"_s, crlf({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"kopie"_s})), u"OK"_s);
    PrintedJob job = printedJob(u"winq"_s);
    EXPECT_EQ(job.documents, 1);
    EXPECT_EQ(job.pageCount, 2);

    // The output collects the jobs, so the first one has to go before the documents of the second
    // are counted.
    winServer().clearOutput(u"winq"_s);
    PrinterQZ()->PrintDialog().Collate = true;
    ASSERT_EQ(runWin(u"winq"_s, crlf({u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"kopie"_s})), u"OK"_s);
    job = printedJob(u"winq"_s);
    EXPECT_EQ(job.documents, 2);
    // The dialog belongs to the whole program, so the two copies must not stay set for others.
    PrinterQZ()->PrintDialog().SetDefaults();
}

// The application's end (a stop signal) before a copy: the copies left are not printed. Once a
// copy is printed the job is printed; a stop before that fails it with 104, so that a retry
// prints each copy once.
TEST_F(WinTisk, ApplicationsEndStopsTheCopiesLeft)
{
    // Turns a progress text into the moment of the stop: printing reports each copy as "kopie n/",
    // and the wanted one requests the end of the application. The call then goes on to the base
    // class, so progress itself works as usual.
    class EndAtText : public TProgressBase
    {
    public:
        using TProgressBase::TProgressBase;
        bool ShowPB(ObjectRef Sender, int Position, int Max, const QString &aText,
                    TProgressAbort Abort) override
        {
            if (aText.contains(trigger))
                RequestTerminate();
            return TProgressBase::ShowPB(Sender, Position, Max, aText, Abort);
        }
        QString trigger;
    };
    struct Case
    {
        int copies;
        QString trigger;
        int printed;
    } const cases[] = {
        {3, u"kopie 2/"_s, 1}, // before the second copy
        {2, u"kopie 1/"_s, 0}, // before the first copy
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.trigger.toStdString());
        winServer().clearOutput(u"winq"_s);
        // The error object is the fixture's and lasts over both rounds; an error kept from one
        // would count in the other.
        m_err.ClearError();
        EndAtText progress;
        progress.trigger = c.trigger;
        // Makes this object the receiver of the progress calls. It has to be done before the job
        // starts.
        progress.ShowPBAssignEventsqzPB();
        PrinterQZ()->PrintDialog().Copies = c.copies;
        PrinterQZ()->PrintDialog().Collate = true;
        const QString result = runWin(u"winq"_s, crlf({u"a"_s, u"b"_s}));
        // The stop applies to the whole process and has to be taken back before the next round
        // prints.
        ResetAppTerminateFlags();
        // Must come before the end of the loop body, where the progress object is destroyed while
        // others could still call it.
        qzPBDetach();
        PrinterQZ()->PrintDialog().SetDefaults();
        EXPECT_EQ(printedJob(u"winq"_s).documents, c.printed);
        if (c.printed > 0) {
            EXPECT_EQ(result, u"OK"_s);
            EXPECT_EQ(m_err.ErrCounter(), 0) << m_err.EStr().toStdString();
        } else {
            EXPECT_NE(result, u"OK"_s);
            EXPECT_EQ(m_err.XFirstError(), cErrCodeUserAbort) << m_err.EStr().toStdString();
        }
    }
}

TEST_F(WinTisk, SettingsFileKeys)
{
    TWinTiskQZ tisk;
    const QString ini =
        writeIni(u"keys.ini"_s,
                 u"[Print]\nFont03=Arial,14,#FF0000,Italic\n"
                 u"[Page]\nStdLeftRightMargin=50\nStdTextAlign=C\nPrintlogoFileName=logo.png\n"
                 u"PrintStdFooter=0\nOverridePageWidth=2000\n"_s);
    tisk.LoadSettings(ini, true, true);
    // One key sets both margins on a page 1000 wide: 50 from the left, and 1000 - 50 = 950 on the
    // right.
    EXPECT_EQ(tisk.fStdLeftMargin, 50);
    EXPECT_EQ(tisk.fStdRightMargin, 950);
    EXPECT_EQ(tisk.fStdLeftMarginLines, 15);
    EXPECT_EQ(tisk.fStdTextAlignStd, cPDAlignCenter);
    EXPECT_FALSE(tisk.fPrintStdFooter);
    EXPECT_EQ(tisk.fOverridePageWidth, 2000);
    // The given width of 2000 less the margins: 2000 * (950 - 50) / 1000 = 1800.
    EXPECT_EQ(tisk.PrinterPageWidth(true), 1800);
    EXPECT_EQ(tisk.PrnDataFont[3], u"Arial,14,#FF0000,Italic"_s);
    // Font03 alone was in the file, so the next font keeps its default.
    EXPECT_EQ(tisk.PrnDataFont[4], u"Courier New,10,#000000,Bold"_s);
    // The bare name from the ini becomes a full path in the ini's own folder.
    EXPECT_EQ(tisk.fPrintlogoFileNameDef, m_dir.filePath(u"logo.png"_s));
    EXPECT_EQ(tisk.fLastUsedIniName, ini);

    // A missing file falls back to the default file (here missing too: every default).
    tisk.fDefaultPrintIniName = m_dir.filePath(u"none.ini"_s);
    tisk.LoadSettings(m_dir.filePath(u"bad.ini"_s), false, true);
    // The 50 loaded before is gone: a load starts from the defaults and does not build on the
    // earlier values.
    EXPECT_EQ(tisk.fStdLeftMargin, 20);
    EXPECT_EQ(tisk.ActualIniName, tisk.fDefaultPrintIniName);
    // Nothing was read this time, so the name of the last file really used stays.
    EXPECT_EQ(tisk.fLastUsedIniName, ini);
}

TEST_F(WinTisk, JobSettingsFilePerDevice)
{
    TWinTiskQZ tisk;
    // The files may be empty, since the choice depends on their names and on whether they exist.
    const QString base = writeIni(u"printfonts.ini"_s, {});
    writeIni(u"printfonts_K1.ini"_s, {});
    writeIni(u"other.ini"_s, {});
    tisk.LoadSettings(base, true, false);
    struct Case
    {
        QString overrideName, device, expected;
    };
    // The device's name is added to the base name with an underscore: K1 has such a file, K2 has
    // none and gets the base. A file named by the job wins over the device's, and a bare name is
    // looked for beside the base.
    const Case cases[] = {
        {{}, u"K1"_s, m_dir.filePath(u"printfonts_K1.ini"_s)},
        {{}, u"K2"_s, base},
        {{}, {}, base},
        {u"other.ini"_s, u"K1"_s, m_dir.filePath(u"other.ini"_s)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tisk.JobIniName(c.overrideName, c.device), c.expected)
            << c.overrideName.toStdString() << '/' << c.device.toStdString();
    }
}

TEST_F(WinTisk, FontDefinitions)
{
    struct Case
    {
        QString def;
        QString family;
        double size;
        QColor color;
        bool bold, italic, underline;
    };
    // An unreadable size becomes 10 and an unreadable colour black. Colours are given as hex or by
    // a cl name, and styles are matched in either case. The last one has a blank before Bold, so
    // the style is not recognised.
    const Case cases[] = {
        {u"Courier New,10,#000000,Bold"_s, u"Courier New"_s, 10, Qt::black, true, false, false},
        {u"Arial,12,#FF0000,italic,UNDERLINE"_s, u"Arial"_s, 12, Qt::red, false, true, true},
        {u"Arial,abc,clBlue"_s, u"Arial"_s, 10, Qt::blue, false, false, false},
        {u"Arial,9,nonsense, Bold"_s, u"Arial"_s, 9, Qt::black, false, false, false},
    };
    for (const Case &c : cases) {
        // Fresh objects for each case, so that a style or colour of the one before cannot show up
        // here.
        QFont font;
        QColor color;
        TWinTiskQZ::FontFromDef(c.def, font, color);
        SCOPED_TRACE(c.def.toStdString());
        EXPECT_EQ(font.family(), c.family);
        EXPECT_EQ(font.pointSizeF(), c.size);
        EXPECT_EQ(color, c.color);
        EXPECT_EQ(font.bold(), c.bold);
        EXPECT_EQ(font.italic(), c.italic);
        EXPECT_EQ(font.underline(), c.underline);
    }
}

TEST_F(WinTisk, FontTagTakesTheValueAsCharacterCode)
{
    TWinTiskQZ *tisk = m_device.WinMod();
    // The tag takes the one character after F by its code and not as a digit: "3" has the code 51,
    // and the font index ends up as 1. The character with code 5 gives font 5.
    ASSERT_EQ(runWin(u"winq"_s, crlf({u"a"_s, u"b"_s, u"c"_s, u"d"_s, kEsc + u"F3text"_s})),
              u"OK"_s);
    EXPECT_EQ(tisk->fFontIndex, 1);
    ASSERT_EQ(runWin(u"winq"_s,
                     crlf({u"a"_s, u"b"_s, u"c"_s, u"d"_s, kEsc + u"F"_s + QChar(5) + u"text"_s})),
              u"OK"_s);
    EXPECT_EQ(tisk->fFontIndex, 5);
}

int main(int argc, char **argv)
{
    return runWidgetTests(argc, argv);
}
