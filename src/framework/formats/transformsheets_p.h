// Workbook sources and outputs of the transform engine: a sheet written as a CSV file, and a
// CSV file written into a new workbook, through the spreadsheet automation.
#pragma once

#include <QString>

class TErr;

// The sheet (by name, else by index; -1 none) of the workbook as a Unicode CSV file. Errors go
// to errLink.
bool TransformSheetToCSV(TErr *errLink, const QString &sheetFile, const QString &csvFile,
                         const QString &sheetName, int sheetIndex, const QString &password);
// The CSV file as a workbook with the save options ("noautosize", "noheadbold") and passwords.
bool TransformCSVToSheet(TErr *errLink, const QString &csvFile, const QString &sheetFile,
                         const QString &sheetName, const QString &saveOptions,
                         const QString &openPassword, const QString &writePassword);
