/*
 * Prints small documents through TPrinterQZ to a real CUPS server and reads the text back from the
 * PDF that each queue produced. Each page carries its own number, so ranges, copies, stops and
 * wrong queues show up as a different list of page texts. The server is shared by all tests of the
 * process, with the queues "pages" (the default) and "other"; the fixture clears both outputs
 * before a test. Further tests drive the print dialog, the printer list with its recovery, and the
 * dialog's defaults.
 */
#include "framework/base/progress.h"
#include "framework/devices/pageprinter.h"
#include "support/cupsserver.h"
#include "support/loggedcodes.h"
#include "support/qtprinters.h"
#include "support/runprocess.h"
#include "support/scratchdir.h"
#include "support/widgettests.h"
#include "support/xvfb.h"

#include <QAbstractButton>
#include <QFile>
#include <QPrintDialog>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>

#include <memory>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Starts the server on the first call and keeps it until the process ends. When it does not start,
// no queue is added and the fixture skips its tests with the server's error.
CupsServer &pageServer()
{
    static const std::unique_ptr<CupsServer> server = [] {
        auto s = std::make_unique<CupsServer>();
        if (s->isRunning()) {
            s->addQueue(u"pages"_s);
            s->addQueue(u"other"_s);
            s->setDefault(u"pages"_s);
        }
        return s;
    }();
    return *server;
}

// The texts of the pages the queue printed since its output was cleared, one entry per page;
// empty when nothing came.
QStringList printedPages(const QString &Queue = u"pages"_s)
{
    // The marker differs from the empty list, so a queue that hangs is not mistaken for one that
    // received nothing.
    if (!pageServer().waitIdle(Queue))
        return {u"<not printed>"_s};
    ScratchDir dir;
    const QString pdf = dir.filePath(u"job.pdf"_s);
    // Works on a copy of the output. A queue that printed nothing has no file, the copy fails, and
    // the list is empty.
    if (!QFile::copy(pageServer().outputPath(Queue), pdf))
        return {};
    const ProcessResult text = runProcess(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    // A form feed ends each page: "Strana 1\fStrana 2\f" splits into three parts, and the empty
    // third is dropped. A single blank page gives two empty parts, of which one stays, so it reads
    // as a list with one empty text and not as no output.
    QStringList pages = QString::fromUtf8(text.out).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    // The -layout option keeps positions by adding blanks and line ends; they are reduced so that
    // only the words count.
    for (QString &page : pages)
        page = page.simplified();
    return pages;
}

// A job of Count pages, "Strana N" on page N.
void printDocument(TPrinterQZ &printer, int Count)
{
    // ASSERT leaves only this helper, not the calling test; when BeginDoc fails nothing is drawn
    // and EndDoc is not called.
    ASSERT_TRUE(printer.BeginDoc());
    for (int page = 1; page <= Count; ++page) {
        printer.Canvas()->drawText(QPointF(300, 300), u"Strana %1"_s.arg(page));
        // Called between pages only, since another call after the last one would start one more
        // page.
        if (page < Count)
            printer.NewPage();
    }
    printer.EndDoc();
}

// Gives each test a printer set to the queue "pages", with both outputs empty. Tests that need
// another name or a printer before BeginDoc build their own.
class PagePrinter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping in SetUp also skips the test body, so the bodies can rely on a running server.
        if (!pageServer().isRunning())
            GTEST_SKIP() << pageServer().error().toStdString();
        pageServer().clearOutput(u"pages"_s);
        pageServer().clearOutput(u"other"_s);
        m_printer.SetPrinterName(u"pages"_s);
        m_printer.SetTitle(u"Test"_s);
    }
    TPrinterQZ m_printer;
};

} // namespace

TEST_F(PagePrinter, DrawingBeforeBeginDocFails)
{
    TPrinterQZ printer;
    EXPECT_THROW(printer.Canvas(), EPrinter);
}

TEST_F(PagePrinter, PrintsEveryPage)
{
    printDocument(m_printer, 3);
    EXPECT_EQ(printedPages(), (QStringList{u"Strana 1"_s, u"Strana 2"_s, u"Strana 3"_s}));
    EXPECT_EQ(m_printer.Printer().copyCount(), 1);
}

TEST_F(PagePrinter, RangePrintsOnlyItsPages)
{
    // The caller still draws all five pages; the printer lets only pages 2 and 3 through.
    m_printer.SetPageRange(2, 3);
    printDocument(m_printer, 5);
    EXPECT_EQ(printedPages(), (QStringList{u"Strana 2"_s, u"Strana 3"_s}));
}

TEST_F(PagePrinter, UncollatedCopiesRepeatEachPage)
{
    m_printer.SetCollate(false);
    m_printer.SetCopies(3);
    // Uncollated copies are made inside one document, so the caller prints it once: 2 pages with 3
    // copies give 6 pages. Qt's own copy count stays 1, or the copies would be multiplied a second
    // time.
    EXPECT_EQ(m_printer.CopiesFullDoc(), 1);
    printDocument(m_printer, 2);
    EXPECT_EQ(printedPages(), (QStringList{u"Strana 1"_s, u"Strana 1"_s, u"Strana 1"_s,
                                           u"Strana 2"_s, u"Strana 2"_s, u"Strana 2"_s}));
    EXPECT_EQ(m_printer.Printer().copyCount(), 1);
}

TEST_F(PagePrinter, CollatedCopiesAreWholeDocuments)
{
    m_printer.SetCollate(true);
    m_printer.SetCopies(2);
    // For collated copies the caller has to draw the whole document once per copy and ask
    // AllDocCopiesPrinted after each.
    EXPECT_EQ(m_printer.CopiesFullDoc(), 2);
    int documents = 0;
    do {
        printDocument(m_printer, 2);
        // The limit of 5 ends the loop even if the printer never reports that it is done.
        ++documents;
    } while (!m_printer.AllDocCopiesPrinted() && documents < 5);
    EXPECT_EQ(documents, 2);
}

TEST_F(PagePrinter, BeginDocRecoversOnceThenFails)
{
    // Named while the queue did not exist yet: the first start fails, the recovery reads the
    // server's queues again and the job goes to that queue.
    TPrinterQZ late;
    late.SetPrinterName(u"late"_s);
    ASSERT_TRUE(pageServer().addQueue(u"late"_s));
    {
        LoggedLines log;
        printDocument(late, 1);
        EXPECT_EQ(printedPages(u"late"_s), QStringList{u"Strana 1"_s});
        EXPECT_FALSE(log.lines.join(u'|').contains(u"BeginDoc"_s))
            << log.lines.join(u'|').toStdString();
    }
    // Gone before the job starts: the second start fails too, nothing goes to another queue.
    ASSERT_TRUE(pageServer().removeQueue(u"late"_s));
    LoggedLines log;
    EXPECT_FALSE(late.BeginDoc());
    // After a failed start the printer is not in a job, so it can be used again.
    EXPECT_FALSE(late.Printing());
    const QString logged = log.lines.join(u'|');
    EXPECT_TRUE(logged.startsWith(u"101 "_s) &&
                logged.contains(u"BeginDoc: Nelze spustit tisk na tiskárnu late"_s))
        << logged.toStdString();
    // Both remaining queues stay empty, which shows that the job was not sent to the default queue
    // instead.
    EXPECT_EQ(printedPages(), QStringList());
    EXPECT_EQ(printedPages(u"other"_s), QStringList());
}

TEST_F(PagePrinter, UserStopDuringAPageAbortsTheJob)
{
    TProgressBase *progress = ActivatePlainProgress();
    ASSERT_TRUE(m_printer.BeginDoc());
    m_printer.Canvas()->drawText(QPointF(300, 300), u"Strana 1"_s);
    m_printer.NewPage();
    m_printer.Canvas()->drawText(QPointF(300, 300), u"Strana 2"_s);
    // The stop comes after page 2 was drawn; the following NewPage notices it, aborts the job and
    // leaves the page number at 2.
    progress->StopClick();
    m_printer.NewPage();
    EXPECT_TRUE(m_printer.Aborted());
    EXPECT_EQ(m_printer.PageNumber(), 2);
    // Later pages go to a scratch page and end nowhere.
    m_printer.Canvas()->drawText(QPointF(300, 300), u"Strana 3"_s);
    m_printer.NewPage();
    // Code that draws a document need not check for the stop at each page: it can go on to EndDoc,
    // and AllDocCopiesPrinted then tells that the copies are not complete.
    m_printer.EndDoc();
    EXPECT_FALSE(m_printer.AllDocCopiesPrinted());
    qzShowPB(-3, -2, u"@"_s, paNoChange);
    // The next job prints alone: the stopped one never reached the queue.
    printDocument(m_printer, 1);
    EXPECT_EQ(printedPages(), QStringList{u"Strana 1"_s});
    EXPECT_TRUE(m_printer.AllDocCopiesPrinted());
}

TEST_F(PagePrinter, PrinterNamesTitlesAndRangesFromOutside)
{
    // An empty name or DEFAULT in any case means the server's default queue. A range of -1 to -1
    // prints everything, and an end far beyond the document is harmless. The ranges 3 to 2 and 0
    // to 0 contain no page, and the job then comes out as one blank page. A name with a path step,
    // a slash or a control character fails like an unknown one, while odd titles do not stop a
    // job.
    struct Case
    {
        QString printer;
        QString title;
        int from, to;
        QString queue; // where the job lands; empty: BeginDoc fails
        QStringList pages;
    };
    const QStringList all{u"Strana 1"_s, u"Strana 2"_s, u"Strana 3"_s};
    const Case cases[] = {
        {u""_s, u""_s, -1, -1, u"pages"_s, all},
        {u"DEFAULT"_s, u"DEFAULT"_s, -1, -1, u"pages"_s, all},
        {u"dEfAuLt"_s, QString(400, u'T'), -1, -1, u"pages"_s, all},
        {u"other"_s, u"a/b\\c\n\x01d"_s, 2, 3, u"other"_s, {u"Strana 2"_s, u"Strana 3"_s}},
        {u"other"_s, u"Účtenka"_s, 3, 2, u"other"_s, {u""_s}},
        {u"other"_s, u"x"_s, 1, 1000000, u"other"_s, all},
        {u"other"_s, u"x"_s, 0, 0, u"other"_s, {u""_s}},
        {u"missing"_s, u"x"_s, -1, -1, {}, {}},
        {u"../other"_s, u"x"_s, -1, -1, {}, {}},
        {u"other/x"_s, u"x"_s, -1, -1, {}, {}},
        {u"other\n"_s, u"x"_s, -1, -1, {}, {}},
        {u"oth\x01er"_s, u"x"_s, -1, -1, {}, {}},
        {QString(300, u'a'), u"x"_s, -1, -1, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.printer + u" / "_s + c.title.left(20)).toStdString());
        pageServer().clearOutput(u"pages"_s);
        pageServer().clearOutput(u"other"_s);
        TPrinterQZ printer;
        printer.SetPrinterName(c.printer);
        printer.SetTitle(c.title);
        printer.SetPageRange(c.from, c.to);
        if (c.queue.isEmpty()) {
            LoggedLines log;
            EXPECT_FALSE(printer.BeginDoc());
            // One failed start gives exactly one line, although BeginDoc tries to recover in
            // between.
            ASSERT_EQ(log.lines.size(), 1);
            EXPECT_TRUE(log.lines[0].startsWith(u"101 "_s) &&
                        log.lines[0].contains(u"BeginDoc: Nelze spustit tisk na tiskárnu "_s))
                << log.lines[0].toStdString();
            // Names from outside forge no log lines.
            EXPECT_FALSE(log.lines[0].contains(u'\n'));
        } else
            printDocument(printer, 3);
        // Both queues are checked for each row, so a job in the wrong place is noticed. For a
        // failing row the expected queue is empty and matches neither name, which means that both
        // must have printed nothing.
        for (const QString &queue : {u"pages"_s, u"other"_s})
            EXPECT_EQ(printedPages(queue), queue == c.queue ? c.pages : QStringList())
                << queue.toStdString();
    }
}

TEST_F(PagePrinter, PrintDialogTabChoiceReachesTheJob)
{
    m_printer.PrintDialog().PrintGridStyle = pgColOnlyFitOne;
    // Prepared before the dialog opens, because SelectPrinterDialog returns only after the dialog
    // has been closed.
    whenShown<QPrintDialog>([](QPrintDialog *dialog) {
        QRadioButton *fitOne = nullptr;
        // The button is found by its visible Czech text, so a changed caption has to be changed
        // here too.
        for (QRadioButton *button : dialog->findChildren<QRadioButton *>()) {
            if (button->text() == u"Všechny sloupce na 1 stranu"_s)
                fitOne = button;
        }
        ASSERT_NE(fitOne, nullptr);
        EXPECT_EQ(fitOne->parentWidget()->objectName(), u"rgGridStyle"_s);
        fitOne->click();
        if (auto *copies = dialog->findChild<QSpinBox *>(u"copies"_s))
            copies->setValue(3);
        dialog->accept();
    });
    ASSERT_TRUE(m_printer.SelectPrinterDialog(TPrintDialogEx::cOptionsExGridStyle, nullptr, true));
    EXPECT_EQ(m_printer.PrintGridStyle(), pgAllColFitOne);
    // The number from the dialog goes through the same copy handling as SetCopies: 3 whole
    // documents for the caller to draw, and Qt's own count stays 1.
    EXPECT_EQ(m_printer.Copies(), 3);
    EXPECT_EQ(m_printer.CopiesFullDoc(), 3);
    EXPECT_EQ(m_printer.Printer().copyCount(), 1);
    EXPECT_EQ(m_printer.PrinterName(), u"pages"_s);

    // Cancelled: no change of the layout, the settings of the last confirmation stay, no job.
    whenShown<QPrintDialog>([](QPrintDialog *dialog) {
        // A different layout is clicked before the cancel, so the check below shows that the click
        // was dropped and not merely that nothing was chosen.
        for (QRadioButton *button : dialog->findChildren<QRadioButton *>()) {
            if (button->text() == u"Pouze sloupce na šířku strany"_s)
                button->click();
        }
        dialog->reject();
    });
    EXPECT_FALSE(
        m_printer.SelectPrinterDialog(TPrintDialogEx::cOptionsExGridStyle, nullptr, false));
    EXPECT_EQ(m_printer.PrintGridStyle(), pgAllColFitOne);
    EXPECT_EQ(m_printer.Copies(), 3);
    EXPECT_EQ(printedPages(), QStringList());

    // Without bit 0 the dialog offers no layout.
    whenShown<QPrintDialog>([](QPrintDialog *dialog) {
        EXPECT_EQ(dialog->findChild<QWidget *>(u"rgGridStyle"_s), nullptr);
        dialog->reject();
    });
    // This call differs from the one before in its options and in its last argument, and here the
    // layout goes back to pgColOnlyFitOne although the dialog was cancelled.
    EXPECT_FALSE(m_printer.SelectPrinterDialog(0, nullptr, true));
    EXPECT_EQ(m_printer.PrintGridStyle(), pgColOnlyFitOne);
}

TEST_F(PagePrinter, RecoveryObjectFollowsTheServer)
{
    TPrinterVQZ vqz;
    const QStringList printers = vqz.GetPrinters();
    EXPECT_TRUE(printers.contains(u"pages"_s) && printers.contains(u"other"_s))
        << printers.join(u',').toStdString();
    const int index = vqz.GetPrinterIndex();
    ASSERT_NE(vqz.Printer(index), nullptr);
    EXPECT_EQ(vqz.Printer(index)->Device, u"pages"_s);
    EXPECT_NO_THROW(vqz.ReCreateHandle());

    // A device with a port of its own gets an entry of its own; the same device again reuses it.
    vqz.SetPrinter(u"pages"_s, u"drv"_s, u"LPT1"_s);
    EXPECT_EQ(vqz.GetPrinters().indexOf(u"pages"_s), vqz.GetPrinterIndex());
    vqz.SetPrinter(u"label"_s, u"drv"_s, u"USB1"_s);
    EXPECT_EQ(vqz.GetPrinters().value(vqz.GetPrinterIndex()), u"label on USB1"_s);
    const int label = vqz.GetPrinterIndex();
    // The same device on another port is a separate entry. Going back to USB1 afterwards finds the
    // first entry at its old index and adds none.
    vqz.SetPrinter(u"label"_s, u"drv"_s, u"USB2"_s);
    EXPECT_EQ(vqz.GetPrinters().value(vqz.GetPrinterIndex()), u"label on USB2"_s);
    vqz.SetPrinter(u"label"_s, u"drv"_s, u"USB1"_s);
    EXPECT_EQ(vqz.GetPrinterIndex(), label);

    // No default printer on the server: the recovery fails with the printer error.
    ASSERT_TRUE(pageServer().addQueue(u"tmpdef"_s));
    ASSERT_TRUE(pageServer().setDefault(u"tmpdef"_s));
    ASSERT_TRUE(pageServer().removeQueue(u"tmpdef"_s));
    // Stays empty when nothing is thrown, so the comparison below fails in that case as well.
    QString failure;
    try {
        vqz.ReCreateHandle();
    } catch (const EPrinter &e) {
        failure = e.Text();
    }
    // Put back before the result is compared, because the server is shared and other tests print
    // to its default queue.
    ASSERT_TRUE(pageServer().setDefault(u"pages"_s));
    EXPECT_EQ(failure, QString::fromUtf16(cPrnNoDefaultPrinterText));
    EXPECT_NO_THROW(vqz.ReCreateHandle());
}

TEST(PrintDialogEx, DefaultsAndGridItems)
{
    // Needs no server, so it is a plain test outside the fixture. Copies and the layout are first
    // moved away from their defaults, so that SetDefaults has something to put back.
    TPrintDialogEx dialog;
    dialog.Copies = 4;
    dialog.PrintGridStyle = pgAllColFitOne;
    dialog.SetDefaults();
    EXPECT_EQ(dialog.Copies, 1);
    EXPECT_TRUE(dialog.Collate);
    EXPECT_FALSE(dialog.PageNumsRange);
    EXPECT_EQ(dialog.MaxPage, 1000000);
    EXPECT_EQ(dialog.PrintGridStyle, pgColOnlyFitOne);
    EXPECT_EQ(TPrintDialogEx::GridStyleItems().size(), 3);
}

// Starts the server ahead of the Qt application and the tests. A run that only lists the test
// names prints nothing and does without it.
int main(int argc, char **argv)
{
    // Qt's printer support reads the queue list once: the server comes first.
    if (!listingTestsOnly(argc, argv))
        pageServer();
    return runWidgetTests(argc, argv);
}
