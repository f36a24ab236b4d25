#include "framework/devices/pageprinter.h"
#include "support/cupsserver.h"
#include "support/qtprinters.h"
#include "support/runprocess.h"
#include "support/scratchdir.h"
#include "support/widgettests.h"
#include "support/xvfb.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

CupsServer &pageServer()
{
    static CupsServer *server = [] {
        auto *s = new CupsServer;
        if (s->isRunning())
            s->addQueue(u"pages"_s);
        return s;
    }();
    return *server;
}

// The texts of the pages of the queue's last job, one entry per page.
QStringList printedPages()
{
    if (!pageServer().waitIdle(u"pages"_s))
        return {u"<not printed>"_s};
    ScratchDir dir;
    const QString pdf = dir.filePath(u"job.pdf"_s);
    QFile::copy(pageServer().outputPath(u"pages"_s), pdf);
    const ProcessResult text = runProcess(u"pdftotext"_s, {u"-layout"_s, pdf, u"-"_s});
    QStringList pages = QString::fromUtf8(text.out).split(u'\f');
    if (!pages.isEmpty() && pages.last().trimmed().isEmpty())
        pages.removeLast();
    for (QString &page : pages)
        page = page.simplified();
    return pages;
}

// A job of Count pages, "Strana N" on page N.
void printDocument(TPrinterQZ &printer, int Count)
{
    ASSERT_TRUE(printer.BeginDoc());
    for (int page = 1; page <= Count; ++page) {
        printer.Canvas()->drawText(QPointF(300, 300), u"Strana %1"_s.arg(page));
        if (page < Count)
            printer.NewPage();
    }
    printer.EndDoc();
}

class PagePrinter : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!pageServer().isRunning())
            GTEST_SKIP() << pageServer().error().toStdString();
        pageServer().clearOutput(u"pages"_s);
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
    m_printer.SetPageRange(2, 3);
    printDocument(m_printer, 5);
    EXPECT_EQ(printedPages(), (QStringList{u"Strana 2"_s, u"Strana 3"_s}));
}

TEST_F(PagePrinter, UncollatedCopiesRepeatEachPage)
{
    m_printer.SetCollate(false);
    m_printer.SetCopies(3);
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
    EXPECT_EQ(m_printer.CopiesFullDoc(), 2);
    int documents = 0;
    do {
        printDocument(m_printer, 2);
        ++documents;
    } while (!m_printer.AllDocCopiesPrinted() && documents < 5);
    EXPECT_EQ(documents, 2);
}

TEST(PrintDialogEx, DefaultsAndGridItems)
{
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

int main(int argc, char **argv)
{
    // Qt's printer support reads the queue list once: the server comes first.
    if (!listingTestsOnly(argc, argv))
        pageServer();
    return runWidgetTests(argc, argv);
}
