/*
 * Records each page as a QPicture and replays it on the real printer when the page ends. A job
 * runs BeginDoc, drawing on Canvas, NewPage between pages and EndDoc, which also sends the last
 * page. Pages outside the chosen range are drawn like the others but dropped. The printer's own
 * copy count stays at 1: uncollated copies are made by replaying a page, while collated ones need
 * the caller to run the whole document again. Progress messages double as the points where a stop
 * request aborts the job.
 */
#include "pageprinter.h"

#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/base/progress.h"
#include "framework/base/stopsignal.h"
#include "framework/devices/prnspooler.h"
#include "framework/text/charclasses.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QPrintDialog>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

// ---- TPrintDialogEx

TPrintDialogEx::TPrintDialogEx()
{
    SetDefaults();
}

void TPrintDialogEx::SetDefaults()
{
    Copies = 1;
    Collate = true;
    FromPage = 1;
    ToPage = 1;
    PageNumsRange = false;
    MinPage = 1;
    MaxPage = 1000000;
    PrintGridStyle = pgColOnlyFitOne;
}

QStringList TPrintDialogEx::GridStyleItems()
{
    // The order matters: Execute uses each position as the button id and casts it back to
    // TPrintGridStyle.
    return {u"Pouze sloupce na šířku strany"_s, u"Všechny sloupce (více stran)"_s,
            u"Všechny sloupce na 1 stranu"_s};
}

// Returns false both on cancel and when no widgets can be shown. The fields change only after
// acceptance, but Printer has by then already received the settings.
bool TPrintDialogEx::Execute(QPrinter &Printer, QWidget *Owner)
{
    if (!WidgetsAvailable())
        return false;
    if (!PrinterName.isEmpty())
        Printer.setPrinterName(PrinterName);
    Printer.setCopyCount(Copies);
    Printer.setCollateCopies(Collate);
    Printer.setFromTo(FromPage, ToPage);
    Printer.setPrintRange(PageNumsRange ? QPrinter::PageRange : QPrinter::AllPages);
    QPrintDialog dialog(&Printer, Owner ? Owner : QApplication::activeWindow());
    dialog.setMinMax(MinPage, MaxPage);
    dialog.setOptions(QAbstractPrintDialog::PrintPageRange |
                      QAbstractPrintDialog::PrintCollateCopies |
                      QAbstractPrintDialog::PrintShowPageSize);
    // Stays null without the grid style option, and PrintGridStyle is then left as it was.
    QButtonGroup *styles = nullptr;
    if (OptionsEx & cOptionsExGridStyle) {
        auto *tab = new QWidget;
        tab->setWindowTitle(u"Rozložení při tisku"_s);
        auto *group = new QGroupBox(u"Rozložení při tisku"_s, tab);
        group->setObjectName(u"rgGridStyle"_s);
        group->setMinimumSize(90, 100);
        auto *layout = new QVBoxLayout(group);
        styles = new QButtonGroup(group);
        const QStringList items = GridStyleItems();
        for (int i = 0; i < items.size(); ++i) {
            auto *button = new QRadioButton(items[i], group);
            styles->addButton(button, i);
            layout->addWidget(button);
        }
        // PrintGridStyle has to be 0 to 2 here, because button returns null for an id it does not
        // have.
        styles->button(int(PrintGridStyle))->setChecked(true);
        (new QVBoxLayout(tab))->addWidget(group);
        dialog.setOptionTabs({tab});
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    Copies = std::max(1, Printer.copyCount());
    Collate = Printer.collateCopies();
    PageNumsRange = Printer.printRange() == QPrinter::PageRange;
    FromPage = Printer.fromPage();
    ToPage = Printer.toPage();
    PrinterName = Printer.printerName();
    if (styles && styles->checkedId() >= 0)
        PrintGridStyle = TPrintGridStyle(styles->checkedId());
    return true;
}

// ---- TPrinterQZ

TPrinterQZ::TPrinterQZ() : m_printer(QPrinter::HighResolution)
{
    fDummyMetaFile.setBoundingRect(QRect(0, 0, 100, 100));
    // Qt's printer takes the system's default queue; ours also knows the user's setting.
    if (m_printer.printerName().isEmpty())
        SetPrinterName({});
    m_printer.setResolution(fSelectedPrinterResolution);
    try {
        ResetParams();
    } catch (const std::exception &e) {
        Log(cErrCodeException, u"QZPrn:"_s + QString::fromLatin1(typeid(e).name()) + u' ' +
                                   QString::fromStdString(e.what()));
    }
}

TPrinterQZ::~TPrinterQZ()
{
    // A painter has to end before the picture or printer it paints on is destroyed.
    if (fMetaFileCanvas.isActive())
        fMetaFileCanvas.end();
    if (fDummyMetaCanvas.isActive())
        fDummyMetaCanvas.end();
    if (m_printerPainter.isActive())
        m_printerPainter.end();
}

QString TPrinterQZ::PrinterName() const
{
    return m_printer.printerName();
}

void TPrinterQZ::SetPrinterName(const QString &Name)
{
    // The name is kept as requested and resolved again at each start, so the check in startPrinter
    // compares with the current answer.
    m_printerRequest = Name;
    m_printer.setPrinterName(PrnSpoolerResolveName(Name));
}

void TPrinterQZ::refreshPrinter()
{
    // Qt decides on a name against its queue list: a name it did not know makes it a file
    // printer, and the same name set again is not looked at.
    m_printer.setOutputFormat(QPrinter::NativeFormat);
    m_printer.setPrinterName({});
    m_printer.setPrinterName(PrnSpoolerResolveName(m_printerRequest));
}

QString TPrinterQZ::Title() const
{
    return m_printer.docName();
}

void TPrinterQZ::SetTitle(const QString &Value)
{
    m_printer.setDocName(Value);
}

// Splits the copies into document runs or page repeats. Three collated copies give 3 runs with 1
// print of each page; uncollated, 1 run with 3 prints of each page.
void TPrinterQZ::recomputeCopies()
{
    m_printer.setCopyCount(1);
    fInternalDocCopies = 1;
    fInternalPageCopies = 1;
    if (fCopies > 1) {
        if (FCollate)
            fInternalDocCopies = fCopies;
        else
            fInternalPageCopies = fCopies;
    }
    // BeginDoc counts the runs up from here, so changing the copies or collation restarts the
    // count.
    fInternalCopyNumber = 0;
}

void TPrinterQZ::SetCopies(int Value)
{
    fCopies = std::max(1, Value);
    recomputeCopies();
}

void TPrinterQZ::SetCollate(bool Value)
{
    FCollate = Value;
    recomputeCopies();
}

void TPrinterQZ::SetPageRange(int From, int To)
{
    // A negative From means all pages; otherwise both ends are included.
    fFromPage = From;
    fToPage = To;
}

// With three collated copies this is false during the first two runs and true from the start of
// the third. It is also false after an abort, so a loop waiting for true needs its own check for
// that.
bool TPrinterQZ::AllDocCopiesPrinted() const
{
    return !(fAborted || (fInternalDocCopies > 1 && fInternalCopyNumber < fInternalDocCopies));
}

// QPainter scales a picture to the target by the ratio of their resolutions, so a page is
// drawn in the picture's units; text keeps its point size.
QSize TPrinterQZ::canvasPageSize() const
{
    const QPicture scale;
    // For example, 4800 dots at 600 dpi become 768 units on a 96 dpi picture. The 64-bit product
    // keeps large widths from overflowing before the division.
    return QSize(int(qint64(m_printer.width()) * scale.logicalDpiX() / m_printer.logicalDpiX()),
                 int(qint64(m_printer.height()) * scale.logicalDpiY() / m_printer.logicalDpiY()));
}

int TPrinterQZ::PageWidth() const
{
    // While a page is being drawn, its own recorded size counts; otherwise the size is computed
    // from the printer.
    int width = fMetaFile && fMetaFileCanvas.isActive() ? fMetaFile->boundingRect().width() : 0;
    if (width <= 0)
        width = canvasPageSize().width();
    return width;
}

int TPrinterQZ::PageHeight() const
{
    int height = fMetaFile && fMetaFileCanvas.isActive() ? fMetaFile->boundingRect().height() : 0;
    if (height <= 0)
        height = canvasPageSize().height();
    return height;
}

void TPrinterQZ::ResetParams()
{
    ResetParamsEx(&fPrintDialogInt);
}

void TPrinterQZ::ResetParamsEx(const TPrintDialogEx *fExternalPrintDialog)
{
    fInternalPageNumber = 1;
    if (!fExternalPrintDialog) {
        FCollate = false;
        SetCopies(1);
        SetPageRange(-1, -1);
        return;
    }
    // Set before SetCopies, which reads it when it splits the copies.
    FCollate = fExternalPrintDialog->Collate;
    SetCopies(fExternalPrintDialog->Copies);
    if (fExternalPrintDialog->PageNumsRange)
        SetPageRange(fExternalPrintDialog->FromPage, fExternalPrintDialog->ToPage);
    else
        SetPageRange(-1, -1);
}

void TPrinterQZ::SetPrinterProps()
{
    SetPrinterPropsEx(&fPrintDialogInt);
}

void TPrinterQZ::SetPrinterPropsEx(const TPrintDialogEx *fExternalPrintDialog)
{
    if (fExternalPrintDialog && !fExternalPrintDialog->PrinterName.isEmpty())
        SetPrinterName(fExternalPrintDialog->PrinterName);
    fSelectedPrinterResolution = m_printer.resolution();
    ResetParamsEx(fExternalPrintDialog);
    // The new printer may have another page size, so the recording starts again, and anything
    // drawn on the current page is lost.
    newPageRecording();
}

bool TPrinterQZ::SelectPrinterDialog(uint8_t aOptionsEx, QWidget *aOwner, bool fReSetDefaultBefore)
{
    if (fReSetDefaultBefore)
        fPrintDialogInt.SetDefaults();
    fPrintDialogInt.OptionsEx = aOptionsEx;
    fPrintDialogInt.PrinterName = m_printer.printerName();
    const bool confirmed = fPrintDialogInt.Execute(m_printer, aOwner);
    if (confirmed)
        SetPrinterProps();
    else
        ResetParams();
    // The dialog may have left its own copies on the printer.
    m_printer.setCopyCount(1);
    return confirmed;
}

void TPrinterQZ::newPageRecording()
{
    // The painter must let go of the old picture before it is replaced.
    if (fMetaFileCanvas.isActive())
        fMetaFileCanvas.end();
    fMetaFile = std::make_unique<QPicture>();
    fMetaFile->setBoundingRect(QRect(QPoint(0, 0), canvasPageSize()));
}

QPainter *TPrinterQZ::Canvas()
{
    // After an abort, drawing code can carry on unchanged: its output goes to a dummy picture that
    // is never printed.
    if (fAborted) {
        if (!fDummyMetaCanvas.isActive())
            fDummyMetaCanvas.begin(&fDummyMetaFile);
        return &fDummyMetaCanvas;
    }
    if (!fMetaFile)
        throw EPrinter(u"Není inicializován tisk (BeginDoc)"_s);
    // The painter starts only on first use, and endPage takes an inactive one to mean that nothing
    // was drawn.
    if (!fMetaFileCanvas.isActive()) {
        fMetaFileCanvas.begin(fMetaFile.get());
        fMetaFileCanvas.setFont(
            QFont(m_printerPainter.isActive() ? m_printerPainter.font() : QFont(), &m_printer));
    }
    return &fMetaFileCanvas;
}

bool TPrinterQZ::startPrinter()
{
    // Qt keeps its former queue for a name it does not know, and a queue that has gone would
    // lose the job only when it ends.
    const QString name = PrnSpoolerResolveName(m_printerRequest);
    // Starting the painter comes last because it opens the print job; a failed name check
    // therefore leaves no job behind.
    return !name.isEmpty() && m_printer.outputFormat() == QPrinter::NativeFormat &&
           m_printer.printerName() == name && PrinterExists(name) &&
           m_printerPainter.begin(&m_printer);
}

bool TPrinterQZ::BeginDoc()
{
    fAborted = false;
    if (fDummyMetaCanvas.isActive())
        fDummyMetaCanvas.end();
    m_printer.setCopyCount(1);
    if (!startPrinter()) {
        // One recovery: the server's queue list read again, then the same printer once more.
        QString failure;
        try {
            PrinterVQZ()->ReCreateHandle();
            refreshPrinter();
            if (!startPrinter())
                failure = u"Nelze spustit tisk na tiskárnu "_s +
                          ReplaceControlChars(PrnSpoolerResolveName(m_printerRequest), u" ");
        } catch (const EPrinter &e) {
            failure = e.Text();
        }
        if (!failure.isEmpty()) {
            Log(cErrCodeException, u"BeginDoc: "_s + failure);
            fPrinting = false;
            return false;
        }
    }
    fPrinting = true;
    newPageRecording();
    fInternalPageNumber = 1;
    // Counted only after a successful start, so a failed attempt does not use up a copy.
    ++fInternalCopyNumber;
    qzShowPB(0, -1, u"Odesílání tisku na tiskárnu"_s, paEnabled);
    // A stop that is already pending aborts the job here. BeginDoc still returns true, and later
    // drawing goes to the dummy canvas.
    showPageText(u"Příprava tisku"_s);
    return true;
}

bool TPrinterQZ::inRange(int Page) const
{
    return fFromPage < 0 || (fFromPage <= Page && Page <= fToPage);
}

void TPrinterQZ::showPageText(const QString &Text, const QString &Extra)
{
    QString line = Text + u" strany "_s + QString::number(fInternalPageNumber);
    if (fInternalDocCopies > 1)
        line += u", "_s + QString::number(fInternalCopyNumber) + u". kopie"_s;
    if (!Extra.isEmpty())
        line += u' ' + Extra;
    qzPBText(line);
    // Abort may thus run inside any progress message, which is why callers test fAborted
    // afterwards.
    if (currentStopCause() != StopCause::None) {
        qzPBReset();
        Abort();
    }
}

void TPrinterQZ::endPage()
{
    if (inRange(fInternalPageNumber)) {
        showPageText(u"Odesílání"_s);
        const bool drawn = fMetaFileCanvas.isActive();
        if (drawn) {
            // The recording must be closed before it can be replayed.
            fMetaFileCanvas.end();
            if (!fAborted)
                m_printerPainter.drawPicture(0, 0, *fMetaFile);
            // The first print is already done, so k starts at 2. Each repeat feeds a sheet first,
            // leaving no blank one after the last.
            for (int k = 2; k <= fInternalPageCopies && !fAborted; ++k) {
                showPageText(u"Odesílání"_s,
                             u"Odesílání strany (%1/%2)"_s.arg(k).arg(fInternalPageCopies));
                if (fAborted)
                    break;
                m_printer.newPage();
                m_printerPainter.drawPicture(0, 0, *fMetaFile);
            }
        }
    } else
        showPageText(u"Vynechání tisku"_s);
    newPageRecording();
}

void TPrinterQZ::NewPage()
{
    endPage();
    // A sheet is fed only if the next page will be printed. For range 2 to 4, leaving page 1 feeds
    // nothing, as the job's first sheet is still unused; leaving 2 and 3 feeds one, and leaving 4
    // does not.
    const bool further =
        fFromPage < 0 || (fFromPage <= fInternalPageNumber && fInternalPageNumber < fToPage);
    if (fAborted)
        return;
    if (further)
        m_printer.newPage();
    ++fInternalPageNumber;
}

void TPrinterQZ::EndDoc()
{
    // Sends the last page, so the caller must not call NewPage after it.
    endPage();
    if (!fAborted && m_printerPainter.isActive())
        m_printerPainter.end();
    fPrinting = false;
    qzPBReset();
}

void TPrinterQZ::Abort()
{
    fAborted = true;
    // The printer is told to abort while its painter is still active, because ending the painter
    // completes the job. A repeated call skips both steps.
    if (fPrinting)
        m_printer.abort();
    if (m_printerPainter.isActive())
        m_printerPainter.end();
    fPrinting = false;
}

TPrinterQZ *PrinterQZ()
{
    // Built on the first call, which has to come after the application object exists, since
    // QPrinter needs it.
    static TPrinterQZ printer;
    return &printer;
}
