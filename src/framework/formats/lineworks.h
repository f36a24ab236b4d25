// What one pass over the lines of a text file does to each line: find lines by a search text
// (and exclude them by a second one), replace in them, pick or rewrite separated pieces,
// reformat CSV columns and wrap the result in an output pattern.
#pragma once

#include "framework/text/textmatch.h"
#include "framework/text/textreplace.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

class TLineWorks
{
public:
    TLineWorks() { Clear(); }

    // Texts empty, numbers 0, tstPosStrCS, trtNone, separator ";".
    void Clear();

    bool DoLineProcess() const { return fDoLineProcess; }
    bool DoEdit() const { return fDoEdit; }

    const QString &SearchText() const { return fSearchText; }
    void SetSearchText(const QString &Value);
    const QString &SearchText2() const { return fSearchText2; }
    void SetSearchText2(const QString &Value);
    const QString &ReplaceText() const { return fReplaceText; }
    void SetReplaceText(const QString &Value);
    const QString &FoundLineOutFormat() const { return fFoundLineOutFormat; }
    void SetFoundLineOutFormat(const QString &Value);
    int32_t PieceFrom() const { return fPieceFrom; }
    void SetPieceFrom(int32_t Value);
    int32_t PieceCount() const { return fPieceCount; }
    void SetPieceCount(int32_t Value);
    const QString &PieceSepar() const { return fPieceSepar; }
    void SetPieceSepar(const QString &Value);
    // The column-format text of the CSV processor ("columns=format;..."), parsed into CSVFormat.
    void SetCSVLineFormat(QStringView Value);
    // Recomputes the step flags from the settings (after a direct change of a public field).
    void UpdateFlags();

    TTextSearchType SearchType = tstPosStrCS;
    int32_t WasFoundCount = 0;
    QString ReplaceWith;
    TTextReplaceType ReplaceType = trtNone;
    bool MaskReplaceAll = false;
    // Piece mode: empty, "1", "2", "3" or "4".
    QString FRORType;
    QStringList CSVFormat;
    bool SkipThisLine = false;
    bool WasChanged = false;

private:
    bool fDoLineProcess = false;
    bool fDoEdit = false;
    bool fdopiece = false;
    bool fdoreplace = false;
    bool fdosearch = false;
    bool fdosearch2 = false;
    bool fdoFormat = false;
    bool fdoCSVFormat = false;
    QString fSearchText;
    QString fSearchText2;
    QString fReplaceText;
    QString fFoundLineOutFormat;
    int32_t fPieceFrom = 0;
    int32_t fPieceCount = 0;
    QString fPieceSepar;

    friend void ApplyLineWorks(QStringView Line, TLineWorks &Works, QString &Result);
};

// One line through the search, replace, piece, CSV and output steps; Works tells whether the
// line is to be dropped (SkipThisLine) or differs from the input (WasChanged).
void ApplyLineWorks(QStringView Line, TLineWorks &Works, QString &Result);

// Reformats the cells of a ";" line with the double quote as qualifier by their column's value
// format; a cell written in quotes stays quoted, untouched cells stay as written. True when
// some column was formatted.
bool ReformatCSVLine(QString &Line, const QStringList &Formats);
