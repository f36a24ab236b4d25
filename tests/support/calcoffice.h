// One LibreOffice per test program for the spreadsheet tests: started on first use, headless,
// in a scratch profile, listening on a UNO pipe; ended when the program ends.
#pragma once

#include <QString>
#include <QStringList>

// Points the spreadsheet helper (TESSMAR_CALC: the repository's script) at the shared office
// (TESSMAR_CALC_PIPE). False when LibreOffice or its Python bridge is missing: the caller
// skips.
bool useSharedCalcOffice();
// The shared office's pipe name.
QString calcOfficePipe();
// The repository's helper script.
QString calcHelperScript();
// `soffice --headless --convert-to csv` of the file into outDir, with a profile of its own;
// the written file's path, empty when none was written.
QString sofficeConvertToCsv(const QString &file, const QString &outDir);
