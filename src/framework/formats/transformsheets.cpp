/*
 * Converts between workbook sheets and CSV files, in both directions, through a TExcelEdit made
 * for the one call, which is given the caller's errLink and ends with the function.
 */
#include "framework/formats/transformsheets_p.h"

#include "framework/formats/exceledit.h"
#include "framework/formats/exceloptions.h"

bool TransformSheetToCSV(TErr *errLink, const QString &sheetFile, const QString &csvFile,
                         const QString &sheetName, int sheetIndex, const QString &password)
{
    TExcelEdit excel(errLink, nullptr);
    return excel.ExcelToCSVFileUni(sheetFile, csvFile, sheetName, sheetIndex, password);
}

bool TransformCSVToSheet(TErr *errLink, const QString &csvFile, const QString &sheetFile,
                         const QString &sheetName, const QString &saveOptions,
                         const QString &openPassword, const QString &writePassword)
{
    TExcelEdit excel(errLink, nullptr);
    // The save settings are members of the editor, not arguments, so they are set before
    // CSVToExcelFile runs.
    excel.ExcelSaveOptions = ExcelOptionsFromList(saveOptions);
    excel.ExcelSaveOpenPassword = openPassword;
    excel.ExcelSaveWritePassword = writePassword;
    return excel.CSVToExcelFile(csvFile, sheetFile, sheetName);
}
