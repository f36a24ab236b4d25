// Line-by-line rewrites of CSV files: a line is what the quoted-line reader takes (it goes on
// past line ends while its double quotes are odd). A file whose last quoted field never closes
// is refused (error 613) and stays as it is, since that part cannot be read as a line.
#pragma once

#include "framework/text/csvprocessor.h"

#include <QChar>
#include <QStringView>

class TErr;

// Each non-empty line re-written with the target separator, qualifier and styles; empty lines
// are dropped. Errors 103, 114, 613.
bool ConvertCSVFileFormat(TErr *err, QStringView file, QChar srcSeparator, QChar srcQualifier,
                          QChar destSeparator, QChar destQualifier, TCSVFieldStyles styles);
// In the non-empty lines firstLine..lastLine (counted from 1; lastLine -1: to the end), the
// listed columns (a comma list of numbers or "col" + number) of ";"-separated cells: every
// occurrence of search (any case) becomes replacement, or without a search text the cell
// becomes replacement. Errors 103, 114, 613.
bool ReplaceCSVColumns(TErr *err, QStringView file, QStringView columns, QStringView replacement,
                       int firstLine, int lastLine, QStringView search);
