// The page printer: every page is recorded as a QPicture and replayed onto the Qt printer when
// it ends, so that only a page range is printed, uncollated copies are printed page by page,
// progress is shown per page and a user stop ends the job cleanly. The printer's own copy
// count stays 1. TPrintDialogEx holds the job settings (copies, collation, range) and runs
// Qt's print dialog with an extra tab for the grid layout.
//
//   TPrinterQZ *prn = PrinterQZ();
//   do {
//       if (!prn->BeginDoc()) break;
//       prn->Canvas()->drawText(...); prn->NewPage(); ...; prn->EndDoc();
//   } while (!prn->AllDocCopiesPrinted());
#pragma once

#include "framework/devices/prnhandle.h"

#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QString>

#include <cstdint>
#include <memory>

class QWidget;

enum TPrintGridStyle { pgColOnlyFitOne, pgsAllColMorePages, pgAllColFitOne };

class TPrintDialogEx
{
public:
    // Bit 0 of OptionsEx: offer the grid layout.
    static constexpr uint8_t cOptionsExGridStyle = 1;

    TPrintDialogEx();
    // 1 copy, collated, pages 1 to 1 of 1..1000000, all pages, pgColOnlyFitOne.
    void SetDefaults();
    // Runs Qt's print dialog over Printer; true when confirmed. Its settings are taken on
    // confirmation only.
    bool Execute(QPrinter &Printer, QWidget *Owner);

    uint8_t OptionsEx = 0;
    TPrintGridStyle PrintGridStyle = pgColOnlyFitOne;
    int Copies = 1;
    bool Collate = true;
    bool PageNumsRange = false; // the range is the page-number range
    int FromPage = 1;
    int ToPage = 1;
    int MinPage = 1;
    int MaxPage = 1000000;
    QString PrinterName;

    // The grid-layout group's items, in the order of TPrintGridStyle.
    static QStringList GridStyleItems();
};

class TPrinterQZ
{
public:
    TPrinterQZ();
    ~TPrinterQZ();
    TPrinterQZ(const TPrinterQZ &) = delete;
    TPrinterQZ &operator=(const TPrinterQZ &) = delete;

    // False (logged with code 101, tag "BeginDoc") when the job cannot start even after one
    // recovery.
    bool BeginDoc();
    void NewPage();
    void EndDoc();
    void Abort();
    // The painter of the page being recorded; EPrinter before BeginDoc. After a user stop a
    // scratch page that is never printed.
    QPainter *Canvas();

    int PageWidth() const;
    int PageHeight() const;
    int PageNumber() const { return fInternalPageNumber; }
    bool Aborted() const { return fAborted; }
    bool Printing() const { return fPrinting; }
    int Copies() const { return fCopies; }
    void SetCopies(int Value);
    bool Collate() const { return FCollate; }
    void SetCollate(bool Value);
    int CopiesFullDoc() const { return fInternalDocCopies; }
    int PageCopies() const { return fInternalPageCopies; }
    int FromPage() const { return fFromPage; }
    int ToPage() const { return fToPage; }
    void SetPageRange(int From, int To);
    bool AllDocCopiesPrinted() const;
    QString Title() const;
    void SetTitle(const QString &Value);
    QString PrinterName() const;
    // A queue name ("" or "DEFAULT": the default printer).
    void SetPrinterName(const QString &Name);
    TPrintGridStyle PrintGridStyle() const { return fPrintDialogInt.PrintGridStyle; }
    int GetPrinterPixelPerInch() const { return fSelectedPrinterResolution; }
    QPrinter &Printer() { return m_printer; }

    void ResetParams();
    void ResetParamsEx(const TPrintDialogEx *fExternalPrintDialog);
    void SetPrinterProps();
    void SetPrinterPropsEx(const TPrintDialogEx *fExternalPrintDialog);
    bool SelectPrinterDialog(uint8_t aOptionsEx, QWidget *aOwner, bool fReSetDefaultBefore);
    TPrintDialogEx &PrintDialog() { return fPrintDialogInt; }

private:
    bool inRange(int Page) const;
    QSize canvasPageSize() const;
    bool startPrinter();
    void refreshPrinter();
    void endPage();
    void newPageRecording();
    void showPageText(const QString &Text, const QString &Extra = {});
    void recomputeCopies();

    QPrinter m_printer;
    // The printer as asked for: "" or "DEFAULT" follow the default printer.
    QString m_printerRequest;
    QPainter m_printerPainter;
    std::unique_ptr<QPicture> fMetaFile;
    QPainter fMetaFileCanvas;
    QPicture fDummyMetaFile;
    QPainter fDummyMetaCanvas;
    int fInternalPageNumber = 0;
    int fCopies = 1;
    int fInternalDocCopies = 1;
    int fInternalPageCopies = 1;
    int fFromPage = -1;
    int fToPage = -1;
    bool FCollate = false;
    int fInternalCopyNumber = 0;
    bool fAborted = false;
    bool fPrinting = false;
    TPrintDialogEx fPrintDialogInt;
    int fSelectedPrinterResolution = 600;
};

// The process's one page printer, made on first use.
TPrinterQZ *PrinterQZ();
