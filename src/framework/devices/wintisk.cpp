/*
 * Lays out text with ESC tags as printed pages and offers this to the device layer as a transport.
 * SendData hands the text to PrintTextDataPrnEasy, which loads the ini settings and then either
 * paints here or passes the job to a registered route. PrintJobPages splits off the header lines,
 * PrintData repeats the document per copy, and each line goes through printRow and printTagged to
 * drawTaggedPiece. These steps share the running font, fPosOnPage in pixels, and two flags saying
 * that a page break or page furniture is still owed. Settings must be loaded before painting,
 * because positions are derived from them.
 */
#include "wintisk.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/baseclasses.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/base/pictures.h"
#include "framework/base/progress.h"
#include "framework/base/stopsignal.h"
#include "framework/devices/devicecodec.h"
#include "framework/devices/pageprinter.h"
#include "framework/devices/printfields.h"
#include "framework/devices/prndevicebase.h"
#include "framework/devices/prndevtransport.h"
#include "framework/devices/prnspooler.h"
#include "framework/formats/nodepathaccess.h"
#include "framework/formats/valueformat.h"
#include "framework/text/compatcodes.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/formatbase.h"
#include "framework/text/pieces.h"
#include "platform/colorident.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinterInfo>
#include <QScopedValueRollback>

#include <atomic>
#include <cmath>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

constexpr QChar kWinTiskEsc = QChar(27);
const QString kWinTiskDefaultFont = u"Courier New,10,#000000,Bold"_s;
const QString kWinTiskPieceSep = QString(cPDFieldSep);

// Keeps a scaled position well inside the range of int, since converting a double that does not
// fit is undefined.
constexpr double kWinTiskCoordMax = 1e7;
constexpr double kWinTiskFontSizeMax = 1638;

// Thousandths to pixels, ties to even; settings far off the page stay far off.
int winTiskScale(int v, int size)
{
    // The clamp must come before the cast. With a page 3000 pixels high, 110 gives 330; a negative
    // setting gives a negative position.
    return int(
        std::clamp(std::nearbyint(double(v) * size / 1000.0), -kWinTiskCoordMax, kWinTiskCoordMax));
}

// The value may be the character with code 1 or the digit "1"; everything else switches off.
bool winTiskSwitchOn(QChar Value)
{
    return Value.unicode() == 1 || Value == u'1';
}

// Body logo switch: ESC "G" with code 1 or "1" anywhere.
bool winTiskHasLogoTag(const QStringList &Lines)
{
    for (const QString &line : Lines) {
        // Both the letter and its value must exist after the ESC. The search resumes one character
        // on, so an ESC directly behind another is examined too.
        for (qsizetype i = line.indexOf(kWinTiskEsc); i >= 0 && i + 2 < line.size();
             i = line.indexOf(kWinTiskEsc, i + 1)) {
            if (line[i + 1].toUpper() == u'G' && winTiskSwitchOn(line[i + 2]))
                return true;
        }
    }
    return false;
}

int32_t winTiskAlignFromKey(QStringView Text)
{
    // An unknown word becomes left, because drawTaggedPiece uses this setting as its last fallback
    // and has nothing further to turn to.
    const int32_t align = PDAlignFromWord(Text);
    return align == cPDAlignNone ? cPDAlignLeft : align;
}

// Pages are painted: a run without a display has only a core application and no painter.
bool winTiskPagesAvailable()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

std::atomic<TWinTiskPagesElsewhere> &winTiskPagesRoute()
{
    // Atomic, so that the route can be set on one thread while another reads it. Null means that
    // no route is registered.
    static std::atomic<TWinTiskPagesElsewhere> route{nullptr};
    return route;
}

TWinTiskPagesElsewhere winTiskPagesElsewhere()
{
    return winTiskPagesRoute().load();
}

void winTiskError(TErr *ErrLink, const QString &Text)
{
    // Without an error object the message goes to the log, so a failure still leaves a trace.
    if (ErrLink)
        ErrLink->AddError(cErrCodeFileIO, Text, false, true);
    else
        Log(cErrCodeFileIO, Text);
}

// A stop before the first copy fails the job; after one it only ends the copies left.
void winTiskStopped(TErr *ErrLink, int Sent, int Copies)
{
    if (Sent > 0)
        Log(cErrCodeUserAbort, u"WinPrint stopped after copy %1/%2"_s.arg(Sent).arg(Copies));
    else if (ErrLink)
        ErrLink->AddError(cErrCodeUserAbort, {}, false, true);
    else
        Log(cErrCodeUserAbort, u"WinPrint stopped"_s);
}

int winTiskIndexOf(const QStringList &List, const QString &Name)
{
    for (int i = 0; i < List.size(); ++i) {
        if (List[i].compare(Name, Qt::CaseInsensitive) == 0)
            return i;
    }
    // SetPrinterIndex rejects -1, so callers can pass the result straight on.
    return -1;
}

QString winTiskPiece(QStringView Text, int Index)
{
    // Pieces count from 1, as in the header built by PrintJobPages: its first line is piece 1.
    return PieceGet(Text, kWinTiskPieceSep, Index);
}

} // namespace

// A column's page positions and its alignment; Column -1 for the header and footer texts.
struct TWinTiskQZ::Box
{
    int left = 0;
    int right = 0;
    // None lets the fStdTextAlignStd setting decide.
    int align = cPDAlignNone;
    // From 0 up, alignment tags change the column's definition in fFieldsDefs; with -1 they change
    // only this box.
    int column = -1;
    // Factor for the font size while drawing; 1, 0 or a negative value leaves the size alone.
    long double koef = 1;
};

QString WinTiskDefaultPublicText()
{
    return AppNameNoExt() + u" [Tessmar]"_s;
}

TWinTiskQZ::TWinTiskQZ()
    : fDefaultPrintIniName(AppDir() + u"printfonts.ini"_s),
      fPrintlogoFileNameDef(u"printlogo.bmp"_s), PrnPublicText(WinTiskDefaultPublicText())
{
    // Each slot holds a usable font before any ini is read; LoadSettings later replaces the slots
    // from 1 up.
    PrnDataFont.fill(kWinTiskDefaultFont);
    FontFromDef(kWinTiskDefaultFont, aActualFont, aActualFontColor);
}

TWinTiskQZ::~TWinTiskQZ() = default;

void TWinTiskQZ::LoadSettings(const QString &IniName, bool fChangeLastUsedIniName, bool fLogBadIni)
{
    QString name =
        programFileForReading(IniName.trimmed().isEmpty() ? fDefaultPrintIniName : IniName);
    if (!FileOrDirectoryExists(name)) {
        if (fLogBadIni)
            LogP(cErrCodeOK,
                 u"LoadSettings BadIni "_s + ShortenFilePath(name) + u", using default"_s);
        // A missing ini falls back to the default one, and that name is what gets remembered
        // below.
        name = programFileForReading(fDefaultPrintIniName);
    }
    LogP(cErrCodeOK, u"LoadSettings "_s + ShortenFilePath(name, {}, 20));
    // ReLoadSettings and JobIniName start from this name. Loads for a single job pass false, so
    // one job's ini does not become the base for the next.
    if (fChangeLastUsedIniName)
        fLastUsedIniName = name;
    // printLogo looks for logo files given without a folder beside this ini.
    ActualIniName = name;

    TMemIniFile ini(name);
    for (int i = 1; i <= cWinTiskFontCount; ++i) {
        // The slot number has two digits in the key: Font01, Font02 and so on.
        PrnDataFont[size_t(i)] =
            ini.ReadString(u"Print", u"Font%1"_s.arg(i, 2, 10, QChar(u'0')), kWinTiskDefaultFont);
    }
    // A negative value means the printer's own page size; 0 or more replaces it, in pixels.
    fOverridePageWidth = ini.ReadInteger(u"Page", u"OverridePageWidth", -1);
    fOverridePageHeight = ini.ReadInteger(u"Page", u"OverridePageHeight", -1);
    // Margins are positions in thousandths of the page, measured from the left or top edge. The
    // default 20 therefore gives a left margin of 20 and a right margin of 980.
    const int32_t margin = ini.ReadInteger(u"Page", u"StdLeftRightMargin", 20);
    fStdLeftMargin = ini.ReadInteger(u"Page", u"StdLeftMargin", margin);
    fStdRightMargin = ini.ReadInteger(u"Page", u"StdRightMargin", 1000 - margin);
    // The present value is the default, so an ini without this key keeps what was loaded before
    // instead of returning to a fixed number.
    fStdLeftMarginLines = ini.ReadInteger(u"Page", u"StdLeftMarginLines", fStdLeftMarginLines);
    fStdRightMarginLines = ini.ReadInteger(u"Page", u"StdRightMarginLines", fStdRightMarginLines);
    fStdTextTopMargin = ini.ReadInteger(u"Page", u"StdTextTopMargin", 110);
    fStdTextBottomMargin = ini.ReadInteger(u"Page", u"StdTextBottomMargin", 950);
    fStdHeaderTopMargin = ini.ReadInteger(u"Page", u"StdHeaderTopMargin", 10);
    fStdHeaderBottomMargin = ini.ReadInteger(u"Page", u"StdHeaderBottomMargin", 100);
    fStdFooterTopMargin = ini.ReadInteger(u"Page", u"StdFooterTopMargin", 950);
    fStdFooterBottomMargin = ini.ReadInteger(u"Page", u"StdFooterBottomMargin", 980);
    fStdFooterTextMargin = ini.ReadInteger(u"Page", u"StdFooterTextMargin", 960);
    fStdLogoPosition = ini.ReadString(u"Page", u"StdLogoPosition", {});
    fPrintStdHeader = ini.ReadBool(u"Page", u"PrintStdHeader", true);
    fPrintStdFooter = ini.ReadBool(u"Page", u"PrintStdFooter", true);
    fPrintTextHeader = ini.ReadBool(u"Page", u"PrintTextHeader", false);
    fSkipEmptyLines = ini.ReadBool(u"Page", u"SkipEmptyLines", false);
    fPrintTextGrLogoFmt = ini.ReadString(u"Page", u"PrintTextGrLogoFmt", {});
    // 0 prints no body logo, 1 prints it regardless of the text, and other values print it when
    // the text holds the logo tag.
    fPrintTextGrLogoType = ini.ReadInteger(u"Page", u"PrintTextGrLogoType", 2);
    fSkipLastEmptyLines = ini.ReadBool(u"Page", u"SkipLastEmptyLines", true);
    fStdTextAlignStd = winTiskAlignFromKey(ini.ReadString(u"Page", u"StdTextAlign", u"left"));
    QString logo = ini.ReadString(u"Page", u"PrintlogoFileName",
                                  IncludeTrailingPathDelimiter(UsrDatDir()) + u"printlogo.bmp"_s);
    // A logo name without a folder is taken from the folder of the ini just loaded.
    if (!logo.isEmpty() && ExtractFilePath(logo).isEmpty())
        logo = ExtractFilePath(name) + logo;
    fPrintlogoFileNameDef = logo;
    LogP(cErrCodeOK, u"LoadSettings End");
}

void TWinTiskQZ::ReLoadSettings()
{
    // If no name has been remembered yet, LoadSettings receives an empty one and takes the default
    // ini.
    LoadSettings(fLastUsedIniName, false, false);
}

QString TWinTiskQZ::JobIniName(const QString &fOverrideIniName,
                               const QString &fOptionalIniSubID) const
{
    // The job's own name goes first, then the last used one, then the default.
    QString name = fOverrideIniName.isEmpty() ? fLastUsedIniName : fOverrideIniName;
    // A bare file name is placed beside the last used ini when there is one, and otherwise in the
    // program folder further down.
    if (!name.trimmed().isEmpty() && ExtractFilePath(name).isEmpty() && !fLastUsedIniName.isEmpty())
        name = ExtractFilePath(fLastUsedIniName) + name;
    if (name.trimmed().isEmpty())
        name = fDefaultPrintIniName;
    if (ExtractFilePath(name).isEmpty())
        name = AppDir() + name;
    if (!fOptionalIniSubID.isEmpty()) {
        const QString ext = ExtractFileExt(name);
        // The ID goes before the extension: printfonts.ini with ID 7 becomes printfonts_7.ini.
        // That name is taken only when the file exists, so a device without its own ini shares the
        // common one.
        const QString device = name.left(name.size() - ext.size()) + u'_' + fOptionalIniSubID + ext;
        if (FileOrDirectoryExists(programFileForReading(device)))
            name = device;
    }
    return name;
}

bool TWinTiskQZ::PrintTextDataPrnEasy(const QString &Text, const QString &PrinterName,
                                      const QString &aDocName, int aFontIndex,
                                      const QString &fOverrideIniName,
                                      const QString &fOptionalIniSubID, bool fTextIsPrnData)
{
    LogP(cErrCodeOK, u"PTDE B");
    // A printer given as "*" or left empty ends up as DEFAULT, which SetPrinter turns into the
    // default printer's name.
    TWinTiskJob job{Text, PrinterName == u"*"_s ? QString() : PrinterName, aFontIndex,
                    fTextIsPrnData};
    if (job.Printer.isEmpty())
        job.Printer = u"DEFAULT"_s;
    SetDocName(aDocName);
    // Read again for every job, so edits to the ini take effect with the next one. It also has to
    // precede the route below, which receives this object with its settings in place.
    LoadSettings(JobIniName(fOverrideIniName, fOptionalIniSubID), false, false);
    if (winTiskPagesAvailable())
        return PrintJobPages(job);
    if (const TWinTiskPagesElsewhere route = winTiskPagesElsewhere())
        return route(*this, job);
    winTiskError(fErrLink, u"Tisk WIN bez grafického prostředí není k dispozici"_s);
    return false;
}

bool TWinTiskQZ::PrintJobPages(const TWinTiskJob &Job)
{
    if (!SetPrinter(Job.Printer)) {
        winTiskError(fErrLink, u"Tiskárna není připravena ["_s + Job.Printer + u']');
        return false;
    }

    QStringList lines = Job.Text.split(u"\r\n"_s);
    // In device data the first three lines are the centred page header, the fourth holds the
    // column headings and the rest is the body. With fPrintTextHeader on, all of them stay in the
    // body instead.
    if (Job.TextIsPrnData && !fPrintTextHeader) {
        QStringList header = lines.mid(0, 3);
        fHeaderc = header.join(cPDFieldSep);
        if (lines.size() > 3)
            fFieldsDefs.SetTextHeaderSeparated(lines[3]);
        if (lines.size() > 4) {
            lines = lines.mid(4);
            // The empty line in front leaves a gap between headings and body, unless empty lines
            // are skipped. Six lines thus give three header lines, one heading row and a body of
            // three, the first of them empty.
            lines.prepend(QString());
        } else
            lines.clear();
    } else
        fHeaderc.clear();

    SetFontIndex(Job.FontIndex);
    // printFurniture sets fFontIndex back to this value after the header and after the footer.
    fFontIndexDef = Job.FontIndex;
    const bool printed = PrintData(lines);
    LogP(cErrCodeOK, u"PTDE E");
    return printed;
}

void TWinTiskQZ::RefreshPrinters()
{
    m_printers = QPrinterInfo::availablePrinterNames();
}

QString TWinTiskQZ::GetPrinterNameSelected() const
{
    const QString current = PrinterQZ()->PrinterName();
    // The current printer counts only if the list read by RefreshPrinters contains it; otherwise
    // the default printer's name is returned.
    if (!current.isEmpty() && m_printers.contains(current, Qt::CaseInsensitive))
        return current;
    QString name;
    DefaultPrinterName(name);
    return name;
}

bool TWinTiskQZ::SetPrinter(const QString &aPrinterName)
{
    QString name = aPrinterName;
    if (name.compare(u"DEFAULT"_s, Qt::CaseInsensitive) == 0)
        DefaultPrinterName(name);
    if (m_printers.isEmpty())
        RefreshPrinters();
    int index = winTiskIndexOf(m_printers, name);
    // The printer may have been added since the list was read, so the list is read once more
    // before giving up. Compat code "b" turns this second look off.
    if (index < 0 && !IsCompatCode(u"b")) {
        RefreshPrinters();
        index = winTiskIndexOf(m_printers, name);
    }
    return SetPrinterIndex(index);
}

bool TWinTiskQZ::SetPrinterIndex(int aPrinterIndex)
{
    // Also catches the -1 of a name that was not found.
    if (aPrinterIndex < 0 || aPrinterIndex >= m_printers.size())
        return false;
    const QString name = m_printers[aPrinterIndex];
    try {
        PrinterQZ()->SetPrinterName(name);
    } catch (const std::exception &e) {
        // Logged only if the name did not take effect; an exception after the name was set is
        // passed over.
        if (PrinterQZ()->PrinterName() != name)
            LogException(e, u"SetPrnIndex", cErrCodeException);
    }
    // Failing properties are logged but do not undo the selection; the result depends only on the
    // index being in range.
    try {
        PrinterQZ()->SetPrinterProps();
    } catch (const std::exception &e) {
        LogException(e, u"SetPrnProps", cErrCodeException);
    }
    return true;
}

void TWinTiskQZ::FontFromDef(QStringView Def, QFont &Font, QColor &Color)
{
    // A definition reads name, size, colour, then style words, as in "Courier
    // New,10,#000000,Bold".
    Font = QFont(CommaPiece(Def, 1));
    long double size = 10;
    // Written as a negated comparison so that a size that is not a number falls back to 10 as
    // well, along with zero and negative sizes.
    if (!TryDataStrToFloatDef(CommaPiece(Def, 2).trimmed(), size, 10) || !(size > 0))
        size = 10;
    Font.setPointSizeF(std::min(double(size), kWinTiskFontSizeMax));
    // The lowest byte of the colour is red, then green, then blue, so 0x0000FF comes out as pure
    // red.
    const TColor color = ColorToRGB(TextToColorDef(CommaPiece(Def, 3).trimmed(), 0));
    Color = QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    bool bold = false, italic = false, underline = false;
    // Style words may stand in any order, but without spaces around them, since the pieces are
    // compared untrimmed.
    for (QStringView item : Def.tokenize(u',')) {
        bold = bold || item.compare(u"Bold", Qt::CaseInsensitive) == 0;
        italic = italic || item.compare(u"Italic", Qt::CaseInsensitive) == 0;
        underline = underline || item.compare(u"Underline", Qt::CaseInsensitive) == 0;
    }
    Font.setBold(bold);
    Font.setItalic(italic);
    Font.setUnderline(underline);
}

void TWinTiskQZ::SetFontIndex(int Value)
{
    // Out-of-range indexes become 1, which keeps later reads of PrnDataFont by fFontIndex within
    // bounds.
    fFontIndex = Value < 1 || Value > cWinTiskFontCount ? 1 : Value;
    setRunningFont(fFontIndex);
}

void TWinTiskQZ::setRunningFont(int Index)
{
    // Changes the running font but not fFontIndex, so headers, footers and sums can use their own
    // slots without moving the body's choice. The index is not checked here; callers must pass a
    // valid slot.
    FontFromDef(PrnDataFont[size_t(Index)], aActualFont, aActualFontColor);
}

int TWinTiskQZ::pageWidth() const
{
    return fOverridePageWidth >= 0 ? fOverridePageWidth : PrinterQZ()->PageWidth();
}

int TWinTiskQZ::pageHeight() const
{
    return fOverridePageHeight >= 0 ? fOverridePageHeight : PrinterQZ()->PageHeight();
}

int TWinTiskQZ::X(int v) const
{
    return winTiskScale(v, pageWidth());
}

int TWinTiskQZ::Y(int v) const
{
    return winTiskScale(v, pageHeight());
}

int TWinTiskQZ::PrinterPageWidth(bool fExcludeMargins) const
{
    const int width = pageWidth();
    // The right margin is a position, so the difference is the text width: with 20 and 980 on 1000
    // pixels it is 960.
    return fExcludeMargins ? winTiskScale(fStdRightMargin - fStdLeftMargin, width) : width;
}

bool TWinTiskQZ::SelectPrinterDialog(uint8_t aOptionsEx, QWidget *aOwner, bool fReSetDefaultBefore)
{
    return PrinterQZ()->SelectPrinterDialog(aOptionsEx, aOwner, fReSetDefaultBefore);
}

QPainter *TWinTiskQZ::canvas()
{
    return PrinterQZ()->Canvas();
}

bool TWinTiskQZ::PrintData(const QString &aText)
{
    return PrintData(aText.split(u"\r\n"_s));
}

bool TWinTiskQZ::PrintData(QStringList Lines)
{
    LogP(cErrCodeOK, u"WinPrint Start");
    TPrinterQZ *printer = PrinterQZ();
    // A copy count of zero or less still prints one copy.
    const int copies = std::max(1, printer->CopiesFullDoc());
    bool started = true;
    StopSignal stop;
    for (int copy = 1; copy <= copies; ++copy) {
        QString progress = u"Příprava a tisk"_s;
        if (copies > 1)
            progress += u" kopie %1/%2"_s.arg(copy).arg(copies);
        qzShowPB(0, -1, progress, paEnabled);
        // A stop ends the copies left. Once a copy has gone to the printer the job is printed:
        // doing it again would print that copy twice.
        if (stop.stopRequested()) {
            // The stop is seen before this copy begins, so copy - 1 copies have been sent. At copy
            // 3 of 5 that is two, and the job counts as printed; at copy 1 it fails.
            winTiskStopped(fErrLink, copy - 1, copies);
            started = copy > 1;
            break;
        }
        fPosOnPage = 0;
        // The first page needs its header and footer but no page break, because BeginDoc has
        // already opened it.
        m_furnitureDue = true;
        m_breakDue = false;
        printer->SetTitle(fDocName);
        if (!printer->BeginDoc()) {
            started = false;
            winTiskError(fErrLink, u"Nelze spustit tisk na tiskárnu "_s + printer->PrinterName());
            break;
        }
        // Tags in the previous copy may have left another font, size or colour behind.
        setRunningFont(fFontIndex);
        // printLines cuts trailing empty lines off the list it is given, so each copy works on its
        // own list and the original stays whole.
        QStringList lines = Lines;
        printLines(lines);
        // The sums row may itself be the first thing on a new page, which is why ensurePage is
        // asked again. Its flags keep the totals from being formatted or added to the sums.
        if (!printer->Aborted() && fFieldsDefs.HasSum() && ensurePage()) {
            setRunningFont(19);
            printRow(fFieldsDefs.GetTextSumSeparated(), false, false, false);
        }
        printer->EndDoc();
    }
    qzPBReset();
    LogP(cErrCodeOK, u"WinPrint end");
    return started;
}

void TWinTiskQZ::printLines(QStringList &Lines)
{
    if (fSkipLastEmptyLines) {
        // Only lines with no characters at all are removed here; fSkipEmptyLines below also drops
        // lines made of blanks.
        while (!Lines.isEmpty() && Lines.last().isEmpty())
            Lines.removeLast();
    }
    // Settled over the whole text before the first page is begun, since the logo tag may stand on
    // any later line.
    m_logoOn = fPrintTextGrLogoType == 1 || (fPrintTextGrLogoType != 0 && winTiskHasLogoTag(Lines));
    for (const QString &line : std::as_const(Lines)) {
        if (fSkipEmptyLines && line.trimmed().isEmpty())
            continue;
        if (!ensurePage())
            return;
        printRow(line, true, true, false);
        if (PrinterQZ()->Aborted())
            return;
    }
}

// A page break of the body is taken only when something follows, so that a job ending at the
// bottom of a page leaves no empty page behind.
bool TWinTiskQZ::ensurePage()
{
    // Furniture not due means that the current page is already laid out and has room for the next
    // line.
    if (!m_furnitureDue)
        return true;
    // Distinguishes the first page, which is already open, from a page filled by advance, which
    // needs a new one.
    if (m_breakDue) {
        m_breakDue = false;
        PrinterQZ()->NewPage();
        if (PrinterQZ()->Aborted())
            return false;
    }
    printFurniture(m_logoOn);
    return true;
}

void TWinTiskQZ::printFurniture(bool WithLogo)
{
    // While this is set, the page break tag is ignored; otherwise such a tag in a header would
    // call printFurniture again from within itself. The old value returns on every way out.
    const QScopedValueRollback<bool> inFurniture(m_inFurniture, true);
    m_furnitureDue = false;
    fPosOnPage = 0;
    // Header and footer texts switch slots and may carry tags, so the body's font and colour are
    // put aside and restored at the end.
    const QFont savedFont = aActualFont;
    const QColor savedColor = aActualFontColor;
    if (fPrintStdHeader) {
        printHeader();
        // The heading row starts at the text top margin and the body follows it. Without the
        // standard header the body starts at the top edge of the page.
        fPosOnPage = Y(fStdTextTopMargin);
        setRunningFont(17);
        printRow(fFieldsDefs.GetTextHeaderSeparated(), false, false, true);
        fFontIndex = fFontIndexDef;
    }
    if (fPrintStdFooter) {
        // The footer is drawn at the bottom of the page, so the position under the headings has to
        // be kept for the body.
        const int pos = fPosOnPage;
        printFooter();
        fPosOnPage = pos;
        fFontIndex = fFontIndexDef;
    }
    if (WithLogo && !fPrintTextGrLogoFmt.isEmpty())
        printLogo(fPrintTextGrLogoFmt);
    aActualFont = savedFont;
    aActualFontColor = savedColor;
}

void TWinTiskQZ::printHeader()
{
    // Drawn first, so that header texts land on top of the picture; the texts below set their own
    // positions, whatever printLogo leaves.
    if (!fStdLogoPosition.isEmpty())
        printLogo(fStdLogoPosition);
    const auto pageBox = [this](int Left, int Right, int Align) {
        return Box{X(Left), X(Right), Align, -1, 1};
    };
    // The box is passed by value, so an alignment tag in one text does not carry over to the next
    // one using the same box.
    const auto at = [this](int y, int font, QStringView text, Box box) {
        fPosOnPage = Y(y);
        setRunningFont(font);
        printTagged(text, box, false, -1);
    };
    const Box centre = pageBox(300, 700, cPDAlignCenter);
    at(12, 11, winTiskPiece(fHeaderc, 1), centre);
    at(40, 12, winTiskPiece(fHeaderc, 2), centre);
    at(60, 13, winTiskPiece(fHeaderc, 3), centre);
    Box right = pageBox(800, 960, cPDAlignRight);
    at(20, 14, QDateTime::currentDateTime().toString(u"dd.MM.yyyy hh:mm:ss"_s), right);
    fPosOnPage = Y(50);
    // These lines stack: each moves the position down by its own height, and an empty piece still
    // takes up a line. They keep the font chosen for the date.
    for (int i = 1; i <= 2; ++i)
        printTagged(winTiskPiece(fHeaderr, i), right, true, -1);
    Box left = pageBox(40, 200, cPDAlignLeft);
    fPosOnPage = Y(20);
    for (int i = 1; i <= 3; ++i)
        printTagged(winTiskPiece(fHeaderl, i), left, true, -1);
    ruleLine(Y(fStdHeaderTopMargin));
    ruleLine(Y(fStdHeaderBottomMargin));
}

void TWinTiskQZ::printFooter()
{
    fPosOnPage = Y(fStdFooterTextMargin);
    setRunningFont(15);
    Box left{X(40), X(260), cPDAlignLeft, -1, 1};
    printTagged(fFooterl, left, false, -1);
    Box right{X(740), X(960), cPDAlignRight, -1, 1};
    // The page number is used only when no right footer text was given; the centre text below
    // works the same way.
    printTagged(fFooterr.isEmpty() ? u"Strana "_s + QString::number(PrinterQZ()->PageNumber())
                                   : fFooterr,
                right, false, -1);
    setRunningFont(16);
    Box centre{X(250), X(750), cPDAlignCenter, -1, 1};
    printTagged(fFooterc.isEmpty() ? u"Vytištěno programem "_s + PrnPublicText : fFooterc, centre,
                false, -1);
    ruleLine(Y(fStdFooterTopMargin));
    ruleLine(Y(fStdFooterBottomMargin));
}

void TWinTiskQZ::ruleLine(int y)
{
    // y is already in pixels, while both ends come from the separate line margins in thousandths.
    QPainter *painter = canvas();
    painter->setPen(QPen(Qt::black));
    painter->drawLine(X(fStdLeftMarginLines), y, X(fStdRightMarginLines), y);
}

void TWinTiskQZ::printLogo(QStringView Format)
{
    // The format reads left, top, right, bottom, placement, unit flag, file. A coordinate that is
    // missing or not a number counts as 0.
    int box[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        int32_t value = 0;
        box[i] = TryStrToInt(CommaPiece(Format, i + 1).trimmed(), value) ? value : 0;
    }
    // With the flag "1" the coordinates are in hundredths of the page, so 25 becomes 250.
    if (CommaPiece(Format, 6).trimmed() == u"1"_s) {
        for (int &v : box)
            v *= 10;
    }
    const QString place = CommaPiece(Format, 5).trimmed().left(1).toLower();
    QString file = CommaPiece(Format, 7).trimmed();
    if (file.isEmpty())
        file = fPrintlogoFileNameDef;
    else if (ExtractFilePath(file).isEmpty())
        file = ExtractFilePath(ActualIniName) + file;

    QImage picture;
    // A missing picture is noted in the log and the page is printed without it.
    if (!LoadPictureToBitmap(&picture, file)) {
        LogP(cErrCodeOK, u"PrintLogo nedostupné");
        return;
    }
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0)
        return;
    auto [left, top, right, bottom] = box;
    // With neither right nor bottom given, the box becomes symmetrical on the page: left 100 gives
    // right 900, and the height follows from the picture.
    if (right < 0 && bottom < 0)
        right = 1000 - left;
    const double aspect = double(picture.height()) / picture.width();
    const int L = X(left);
    const int T = Y(top);
    int R = X(right);
    // With only the bottom given, the width follows from the box height and the picture's
    // proportions.
    if (right < 0)
        R = L + int(std::lround((Y(bottom) - T) / aspect));
    int width = R - L;
    int height = int(std::lround(width * aspect));
    const int B = bottom < 0 ? T + height : Y(bottom);
    // The picture is too tall for the box, so it shrinks with its proportions kept. At half as
    // high as wide, a box of 400 by 100 asks for a height of 200 and ends as 200 by 100.
    if (B - T < height) {
        height = B - T;
        width = int(std::lround(height / aspect));
    }
    if (width <= 0 || height <= 0)
        return;
    // Placement is relative to the whole page: "l" and "r" touch its edges, "n" keeps the left
    // coordinate, and everything else is centred.
    int x = (pageWidth() - width) / 2;
    if (place == u"l"_s)
        x = 0;
    else if (place == u"r"_s)
        x = pageWidth() - width;
    else if (place == u"n"_s)
        x = L;
    canvas()->drawImage(QRect(x, T, width, height), picture);
    fPosOnPage += B;
}

void TWinTiskQZ::printRow(QStringView Line, bool Formats, bool Sums, bool RuleLine)
{
    QStringList pieces;
    for (QStringView piece : Line.tokenize(cPDFieldSep)) {
        // Column numbers index the field definitions, so further pieces are dropped with a log
        // line and the rest of the row is still printed.
        if (pieces.size() == cPDFieldsMax) {
            Log(cErrCodeOK, u"WinPrint columns beyond 50 dropped"_s);
            break;
        }
        pieces.append(piece.toString());
    }
    const int textLeft = X(fStdLeftMargin);
    const int textWidth = X(fStdRightMargin) - textLeft;
    int rowHeight = 0;
    for (int i = 0; i < pieces.size(); ++i) {
        fFieldsDefs.TestIndexAdd(i);
        QString text = pieces[i];
        const QString format = fFieldsDefs.GetFieldFormat(i);
        // Body rows are formatted by their column; headings and sums are passed in with this off.
        if (Formats && !format.isEmpty())
            FormatValueSpec(text, format);
        // A column without a left position starts at 0, and one without a right position runs to
        // the end of the text area.
        const int32_t l = std::max(0, fFieldsDefs.GetPosLeft(i));
        const int32_t r = fFieldsDefs.GetPosRight(i) < 0 ? 1000 : fFieldsDefs.GetPosRight(i);
        // Column positions are thousandths of the text area, not of the page. On 1000 pixels with
        // margins 20 and 980, position 250 lies at 20 + 240 = 260.
        Box column{textLeft + winTiskScale(l, textWidth), textLeft + winTiskScale(r, textWidth),
                   cPDAlignNone, i, fFieldsDefs.FontSizeKoef};
        // The columns share one top line and the tallest sets the row height. An index of -1 keeps
        // the text out of the sums.
        rowHeight = std::max(rowHeight, printTagged(text, column, false, Sums ? i : -1));
        if (PrinterQZ()->Aborted())
            return;
    }
    advance(rowHeight);
    if (RuleLine) {
        const QFontMetrics metrics(aActualFont, canvas()->device());
        // The rule is set half a character height below the row, and the empty line after it keeps
        // the next row clear of it.
        ruleLine(fPosOnPage + metrics.boundingRect(u"Áy"_s).height() / 2);
        advance(0);
    }
}

// One piece of a tagged text: the command letter (upper case) after ESC, its value character,
// the text up to the next ESC and the alignment the piece works on (the column's or the box's).
struct TWinTiskQZ::TaggedPiece
{
    QChar command;
    QChar value;
    // Tells a missing value apart from a value character with code 0.
    bool hasValue = false;
    bool on = false;
    QStringView body;
    // Points into the column definition or the box and is not owned; both outlive the piece.
    int *align = nullptr;
    bool pageBroken = false; // the command began a new page
};

// A tagged text being drawn into a box on one line.
struct TWinTiskQZ::TaggedLine
{
    Box &column;
    int sumIndex = -1;
    QPainter *painter = nullptr;
    int height = 0;
    // Width of the pieces drawn so far, which moves the next piece to the right.
    int drawnWidth = 0;
};

int TWinTiskQZ::printTagged(QStringView Text, Box &Column, bool Advance, int SumIndex)
{
    TaggedLine line{Column, SumIndex, canvas()};
    // The added ESC and two blanks turn text before the first tag into an ordinary piece whose
    // command matches nothing. "ab", ESC, "B1cd" is split into a blank command with "ab" and
    // command B, value 1, with "cd".
    const QString text = QString(kWinTiskEsc) + u"  "_s + Text.toString();
    for (QStringView raw : QStringView(text).mid(1).split(kWinTiskEsc)) {
        TaggedPiece piece;
        piece.command = raw.size() > 0 ? raw[0].toUpper() : QChar();
        piece.hasValue = raw.size() > 1;
        piece.value = piece.hasValue ? raw[1] : QChar();
        piece.on = piece.hasValue && winTiskSwitchOn(piece.value);
        piece.body = raw.mid(std::min<qsizetype>(2, raw.size()));
        // For a column the tag writes to its definition, so the alignment also holds for the rows
        // that follow.
        piece.align =
            Column.column >= 0 ? &fFieldsDefs.Fields[size_t(Column.column)].aAlign : &Column.align;
        applyTagCommand(piece);
        if (piece.pageBroken) {
            // The page has changed, so the painter is fetched again and the rest of the text
            // starts at the beginning of the line.
            line.painter = canvas();
            line.drawnWidth = 0;
        }
        if (PrinterQZ()->Aborted())
            return line.height;
        drawTaggedPiece(piece, line);
    }
    // printRow passes false and advances once for all its columns; advancing here would put each
    // column on a line of its own.
    if (Advance)
        advance(line.height);
    return line.height;
}

void TWinTiskQZ::applyTagCommand(TaggedPiece &Piece)
{
    using Run = void (*)(TWinTiskQZ & Tisk, TaggedPiece & Piece);
    struct TagCommand
    {
        char16_t letter;
        Run run;
    };
    // A letter not listed changes nothing and its text is still drawn. That covers the blank put
    // in front by printTagged and also "G", which winTiskHasLogoTag reads beforehand.
    static constexpr TagCommand kCommands[] = {
        {u'B', [](TWinTiskQZ &t, TaggedPiece &p) { t.aActualFont.setBold(p.on); }},
        {u'I', [](TWinTiskQZ &t, TaggedPiece &p) { t.aActualFont.setItalic(p.on); }},
        {u'U', [](TWinTiskQZ &t, TaggedPiece &p) { t.aActualFont.setUnderline(p.on); }},
        {u'S', [](TWinTiskQZ &t, TaggedPiece &p) { t.aActualFont.setStrikeOut(p.on); }},
        {u'L', [](TWinTiskQZ &, TaggedPiece &p) { *p.align = p.on ? cPDAlignLeft : cPDAlignNone; }},
        {u'C',
         [](TWinTiskQZ &, TaggedPiece &p) { *p.align = p.on ? cPDAlignCenter : cPDAlignNone; }},
        {u'R',
         [](TWinTiskQZ &, TaggedPiece &p) { *p.align = p.on ? cPDAlignRight : cPDAlignNone; }},
        {u'D',
         [](TWinTiskQZ &t, TaggedPiece &p) {
             // Twice the size of the body font, or back to it.
             QFont def;
             QColor color;
             // Measured from the slot's definition, not the running font, so repeating the tag
             // does not keep growing the text: 10 becomes 20 and stays 20.
             FontFromDef(t.PrnDataFont[size_t(t.fFontIndex)], def, color);
             t.aActualFont.setPointSizeF(
                 std::min(def.pointSizeF() * (p.on ? 2 : 1), kWinTiskFontSizeMax));
         }},
        {u'F',
         [](TWinTiskQZ &t, TaggedPiece &p) {
             if (p.hasValue)
                 t.SetFontIndex(p.value.unicode());
         }},
        {u'H',
         [](TWinTiskQZ &t, TaggedPiece &p) {
             if (!p.hasValue)
                 return;
             // Only the low byte of the value character selects the colour.
             const TColor color = Color8ToRGB(uint8_t(p.value.unicode() & 0xFF));
             t.aActualFontColor = QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
         }},
        {u'E',
         [](TWinTiskQZ &t, TaggedPiece &p) {
             // The furniture's own texts never break the page they are printed on.
             if (t.m_inFurniture)
                 return;
             t.pageBreak();
             p.pageBroken = true;
         }},
    };
    for (const TagCommand &command : kCommands) {
        if (Piece.command == QChar(command.letter)) {
            command.run(*this, Piece);
            return;
        }
    }
}

void TWinTiskQZ::drawTaggedPiece(const TaggedPiece &Piece, TaggedLine &Line)
{
    QPainter *painter = Line.painter;
    const Box &column = Line.column;
    // Order of choice: a tag or column alignment first, then the setting from the ini.
    const int alignment = *Piece.align == cPDAlignNone ? fStdTextAlignStd : *Piece.align;
    QFont font = aActualFont;
    // The scaled size is rounded to whole points and kept at 1 or more: 10 with a factor of 0.75
    // gives 8.
    if (column.koef > 0 && column.koef != 1)
        font.setPointSizeF(std::clamp(std::round(font.pointSizeF() * double(column.koef)), 1.0,
                                      kWinTiskFontSizeMax));
    painter->setFont(font);
    painter->setPen(aActualFontColor);
    const QFontMetrics metrics = painter->fontMetrics();
    const QString body = Piece.body.toString();
    const int width = metrics.horizontalAdvance(body);
    int x = column.left;
    if (alignment == cPDAlignRight)
        x = column.right - width;
    else if (alignment == cPDAlignCenter)
        x = column.left + (column.right - column.left - width) / 2;
    x += Line.drawnWidth;
    // Taken even for an empty piece, so an empty column or line still has the height of its font.
    Line.height = std::max(Line.height, metrics.height());
    if (!body.isEmpty()) {
        painter->save();
        // Text wider than its column is cut at the edge instead of running into the next one;
        // restore lifts the clip again.
        painter->setClipRect(
            QRect(column.left, fPosOnPage, column.right - column.left, metrics.height()));
        // drawText expects the baseline, so the ascent is added to the top of the line.
        painter->drawText(QPoint(x, fPosOnPage + metrics.ascent()), body);
        painter->restore();
    }
    Line.drawnWidth += width;
    if (Line.sumIndex >= 0)
        fFieldsDefs.AddToSum(Line.sumIndex, Piece.body);
}

void TWinTiskQZ::advance(int LineHeight)
{
    // Measured for the device being painted, so that line heights match its resolution.
    const QFontMetrics metrics(aActualFont, canvas()->device());
    const int emptyLine = metrics.boundingRect(u"Ěý"_s).height();
    const int height = LineHeight > 0 ? LineHeight : emptyLine;
    fPosOnPage += height;
    // Looks one line ahead, assuming it is as tall as this one. With the bottom at 950 and a
    // height of 40, position 900 still has room (940), while 940 does not (980).
    if (Y(fStdTextBottomMargin) < fPosOnPage + height) {
        fPosOnPage = 0;
        // The break is only noted here; ensurePage carries it out once another row arrives.
        m_furnitureDue = true;
        m_breakDue = true;
    }
}

void TWinTiskQZ::pageBreak()
{
    PrinterQZ()->NewPage();
    // The new page already exists, so a break noted earlier must not add a second one when
    // ensurePage runs next.
    m_breakDue = false;
    if (!PrinterQZ()->Aborted())
        printFurniture(false);
}

namespace {

// WIN: the job's text laid out on pages of the page printer; the queue can be waited for
// after sending and in status kind 8.
class WinTiskTransport : public TPrnSpoolerQueueTransport
{
public:
    explicit WinTiskTransport(TPrnDeviceBase &Layer) : TPrnSpoolerQueueTransport(Layer, u"win")
    {
        m_tisk.fErrLink = Layer.ErrLink();
    }

    TWinTiskQZ &Tisk() { return m_tisk; }

    Outcome Connect(TPrnDevSet &Set) override
    {
        // Refused at connection time, before any data is accepted, when pages can be neither
        // painted here nor handed to a route.
        if (!winTiskPagesAvailable() && !winTiskPagesElsewhere()) {
            Log(cErrCodeFileIO, u"WIN needs a graphical session [%1]"_s.arg(Set.dvName));
            return PrnDevFailed(PrnDevNotAvailableText(Set));
        }
        return PrnSpoolerConnect(Set);
    }

    Outcome SendData(const TPrnDevSet &Set, const QByteArray &Data, int32_t, QByteArray &,
                     uint32_t) override
    {
        // The connection parameters hold the printer name first and an optional ini name second.
        const QString printer = CommaPiece(Set.dvConPars, 1);
        const QString text = DeviceTextFromBytes(Data);
        // Fetched again for each job, so errors reach the object the layer uses now and not the
        // one it had at construction.
        m_tisk.fErrLink = m_layer.ErrLink();
        // Prints with font slot 3 and marks the text as device data, so its first lines become
        // header and headings. The device ID selects a device's own ini if there is one.
        if (!m_tisk.PrintTextDataPrnEasy(text, printer, m_layer.DocName(), 3,
                                         CommaPiece(Set.dvConPars, 2), Set.dvID, true))
            return PrnDevFailed(u"Nelze odeslat na ["_s + Set.dvName + u']');
        // The length reported is that of the decoded text, which can differ from the number of
        // bytes received.
        return FinishSent(printer, u"Odesláno OK délka="_s + QString::number(text.size()));
    }

private:
    TWinTiskQZ m_tisk;
};

} // namespace

void SetWinTiskPagesElsewhere(TWinTiskPagesElsewhere Route)
{
    // Storing null removes the route; jobs without a graphical session then fail with an error.
    winTiskPagesRoute().store(Route);
}

TWinTiskQZ *WinTiskOfTransport(TPrnDevTransport *Transport)
{
    // Gives null for a null pointer or another kind of transport. The object returned belongs to
    // the transport and must not be used after it is gone.
    auto *win = dynamic_cast<WinTiskTransport *>(Transport);
    return win ? &win->Tisk() : nullptr;
}

std::unique_ptr<TPrnDevTransport> MakeWinTiskTransport(TPrnDeviceBase &Layer)
{
    return std::make_unique<WinTiskTransport>(Layer);
}
