// The text printer of connection code WIN: a job's lines are laid out on pages of the page
// printer (pageprinter.h) with a standard header and footer, a column-header row, an optional
// logo, twenty numbered font definitions, page breaks, column sums and document copies.
// Positions are thousandths of the page (columns: of the text area between the margins).
// Page settings come from printfonts.ini (or a per-device printfonts_<id>.ini beside it).
//
// Text markup: ESC, a command letter and a value character ("\x1B" "B" "1" bold on); a value
// of code 1 or "1" switches on, anything else off. Pieces of a line separated by the character
// code 31 go into the columns (printfields.h).
//
//   TWinTiskQZ tisk;
//   tisk.LoadSettings(u"printfonts.ini"_s, true, true);
//   tisk.PrintTextDataPrnEasy(text, u"queue"_s, u"Doc"_s, 3, {}, {}, true);
#pragma once

#include "framework/devices/printfields.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <cstdint>
#include <memory>

class QPainter;
class QWidget;
class TErr;
class TPrnDevTransport;

inline constexpr int cWinTiskFontCount = 20;

// One WIN job once its settings are loaded: the text, the printer ("DEFAULT" for the default
// printer), the body font and whether the first four lines are header and captions.
struct TWinTiskJob
{
    QString Text;
    QString Printer;
    int FontIndex = 3;
    bool TextIsPrnData = true;
};

class TWinTiskQZ
{
public:
    TWinTiskQZ();
    ~TWinTiskQZ();
    TWinTiskQZ(const TWinTiskQZ &) = delete;
    TWinTiskQZ &operator=(const TWinTiskQZ &) = delete;

    // Printing failures go here (code 105) and to the log.
    TErr *fErrLink = nullptr;

    QString fDefaultPrintIniName;
    QString fPrintlogoFileNameDef;
    int32_t fStdTextAlignStd = cPDAlignLeft;
    int32_t fStdLeftMarginLines = 15;
    int32_t fStdRightMarginLines = 985;
    int32_t fStdLeftMargin = 20;
    int32_t fStdRightMargin = 980;
    int32_t fStdHeaderTopMargin = 10;
    int32_t fStdHeaderBottomMargin = 100;
    int32_t fStdFooterTopMargin = 950;
    int32_t fStdFooterBottomMargin = 980;
    int32_t fStdFooterTextMargin = 960;
    int32_t fStdTextTopMargin = 110;
    int32_t fStdTextBottomMargin = 950;
    QString fStdLogoPosition;
    bool fPrintStdHeader = true;
    bool fPrintStdFooter = true;
    // False: the first four lines of a job are the page header and the column captions.
    bool fPrintTextHeader = false;
    bool fSkipEmptyLines = false;
    bool fSkipLastEmptyLines = true;
    QString fPrintTextGrLogoFmt;
    // 0 never, 1 always, 2 when the job holds ESC "G1".
    int32_t fPrintTextGrLogoType = 2;
    QString fHeaderl, fHeaderc, fHeaderr;
    QString fFooterl, fFooterc, fFooterr;
    TPDFields fFieldsDefs;
    int32_t fPosOnPage = 0;
    int32_t fFontIndex = 1;
    int32_t fFontIndexDef = 1;
    int32_t fOverridePageWidth = -1;
    int32_t fOverridePageHeight = -1;
    QString fLastUsedIniName;
    QString ActualIniName;
    // Index 1 to 20 are used.
    std::array<QString, cWinTiskFontCount + 1> PrnDataFont;
    QFont aActualFont;
    QColor aActualFontColor;
    QString fDocName;
    // Program mark of the default footer.
    QString PrnPublicText;

    void LoadSettings(const QString &IniName, bool fChangeLastUsedIniName, bool fLogBadIni);
    void ReLoadSettings();

    // One WIN job. False when the printer is not in the list (the printer chosen before would
    // print it), the job cannot start, or a stop came before its first copy (error 104); the
    // reason is on fErrLink. A stop after a copy ends the copies left, the job printed.
    bool PrintTextDataPrnEasy(const QString &Text, const QString &PrinterName,
                              const QString &aDocName, int aFontIndex,
                              const QString &fOverrideIniName, const QString &fOptionalIniSubID,
                              bool fTextIsPrnData);

    // The pages of a job (a GUI application paints them): the printer is chosen, the header
    // lines are taken off and the body printed.
    bool PrintJobPages(const TWinTiskJob &Job);

    bool SetPrinter(const QString &aPrinterName);
    bool SetPrinterIndex(int aPrinterIndex);
    QStringList GetPrintersList() const { return m_printers; }
    void RefreshPrinters();
    QString GetPrinterNameSelected() const;

    void SetFontIndex(int Value);
    void SetDocName(const QString &Value) { fDocName = Value; }
    QString GetDocName() const { return fDocName; }

    // Lines split at CR LF (a lone LF stays in its line).
    bool PrintData(const QString &aText);
    bool PrintData(QStringList Lines);

    void AssignFonts(const TWinTiskQZ &FromTisk) { PrnDataFont = FromTisk.PrnDataFont; }
    int PrinterPageWidth(bool fExcludeMargins) const;
    bool SelectPrinterDialog(uint8_t aOptionsEx, QWidget *aOwner, bool fReSetDefaultBefore);
    void FieldsFromStrings(QStringView atHeader, QStringView atPoss, QStringView atAligns,
                           QStringView atSums)
    {
        fFieldsDefs.FillFromStrings(atHeader, atPoss, atAligns, atSums);
    }

    // The settings file a job uses (step of PrintTextDataPrnEasy), for the given override and
    // device ID.
    QString JobIniName(const QString &fOverrideIniName, const QString &fOptionalIniSubID) const;
    // The font of a definition text: name, size, colour, styles.
    static void FontFromDef(QStringView Def, QFont &Font, QColor &Color);

private:
    struct Box;
    struct TaggedPiece;
    struct TaggedLine;
    int pageWidth() const;
    int pageHeight() const;
    int X(int v) const;
    int Y(int v) const;
    QPainter *canvas();
    void setRunningFont(int Index);
    void printLines(QStringList &Lines);
    void printFurniture(bool WithLogo);
    void printHeader();
    void printFooter();
    void printLogo(QStringView Format);
    void printRow(QStringView Line, bool Formats, bool Sums, bool RuleLine);
    // A text with ESC commands in a box: the line's height; Advance goes to the next line.
    int printTagged(QStringView Text, Box &Column, bool Advance, int SumIndex);
    void applyTagCommand(TaggedPiece &Piece);
    void drawTaggedPiece(const TaggedPiece &Piece, TaggedLine &Line);
    void advance(int LineHeight);
    void ruleLine(int y);
    void pageBreak();
    bool ensurePage();

    QStringList m_printers;
    bool m_logoOn = false;
    bool m_furnitureDue = true;
    bool m_breakDue = false;
    bool m_inFurniture = false;
};

// Where a job's pages go when this process cannot paint them (no GUI application); none by
// default, and such jobs are refused. wintiskhelper.h sets its helper process here.
using TWinTiskPagesElsewhere = bool (*)(TWinTiskQZ &Tisk, const TWinTiskJob &Job);
void SetWinTiskPagesElsewhere(TWinTiskPagesElsewhere Route);

// The text printer of the WIN transport in a layer (nullptr for any other transport).
TWinTiskQZ *WinTiskOfTransport(TPrnDevTransport *Transport);
// The footer's default program mark: the program's name and the maker's mark.
QString WinTiskDefaultPublicText();
