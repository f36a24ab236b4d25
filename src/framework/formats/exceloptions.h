// How CSV files are opened in the spreadsheet and how workbooks are saved: the open modes,
// the save switches and the passwords a saved workbook gets.
#pragma once

#include <QFlags>
#include <QString>
#include <QStringView>

// How a CSV file is opened; callers pass integers (IntToExcelOpenTextType).
enum TExcelOpenTextType {
    eotOpenCsvDirect,
    eotOpenAsText,
    eotOpenAsTextRow1AsText,
    eotOpenAsTextNoTextQualifier,
    eotOpenAsTextRowsAsText,
    eotOpenAsTextRows0_20AsText,
};
// 0..5 the mode at that position; anything else eotOpenCsvDirect.
TExcelOpenTextType IntToExcelOpenTextType(int Value);

enum TExcelSaveOption {
    esoNoAutoSizeColumns = 0x1,
    esoNoHeaderBold = 0x2,
};
Q_DECLARE_FLAGS(TExcelSaveOptions, TExcelSaveOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TExcelSaveOptions)

// The options named in a comma list: "noautosize" and "noheadbold" (case ignored).
TExcelSaveOptions ExcelOptionsFromList(QStringView List);

// How the spreadsheet application is reached; only the new instance exists on Linux, the others
// are kept as settings.
enum TExcelConnectKind {
    ckRunningOrNew,
    ckNewInstance,
    ckRunningInstance,
    ckRemote,
    ckAttachToInterface,
};
// 0 running-or-new, 2 running, 3 remote, 4 attach; anything else the new instance.
TExcelConnectKind IntToExcelConnectKind(int Value);

// The open mode and the save settings of a workbook conversion; the edit objects carry them.
struct ExcelWorkbookSettings
{
    TExcelOpenTextType ExcelOpenTextType = eotOpenCsvDirect;
    // Parameter of the open modes: the number of leading text columns of
    // eotOpenAsTextRows0_20AsText (20 when empty or not a number).
    QString ExcelOpenTextTypePar;
    TExcelSaveOptions ExcelSaveOptions;
    // Passwords of the saved workbook (none when empty); never logged.
    QString ExcelSaveOpenPassword;
    QString ExcelSaveWritePassword;
};
