/*
 * Edits or filters single lines of text by a stored set of search, replace, piece, CSV and output
 * settings. The setters derive step flags from the settings, and ApplyLineWorks goes by these
 * flags, so they must be current before a line is processed. A line that passes both searches goes
 * through the switched-on steps in a fixed order, each working on the text the previous one left.
 * The skip and change flags describe the last line alone, while the found count runs on from line
 * to line.
 */
#include "lineworks.h"

#include "framework/formats/joindata.h"
#include "framework/formats/valueformat.h"
#include "framework/text/csvprocessor.h"
#include "framework/text/pieces.h"
#include "framework/text/safeformat.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

template <typename T> void store(T &Field, const T &Value, TLineWorks &Works)
{
    if (Field == Value)
        return;
    Field = Value;
    Works.UpdateFlags();
}

// Modes "2" to "4": the new value of one selected piece.
QString pieceValue(const TLineWorks &Works, QStringView Line, const QString &Piece)
{
    // ReplaceWith is here the number of the piece to copy, taken from the line as it stood before
    // the first piece was rewritten; text that is no number counts as 0.
    if (Works.FRORType == u"3") {
        int32_t index = 0;
        if (!TryStrToInt(Works.ReplaceWith, index))
            index = 0;
        return PieceGet(Line, Works.PieceSepar(), index);
    }
    if (Works.FRORType == u"4") {
        QString value = Piece;
        FormatValueSpec(value, Works.ReplaceWith);
        return value;
    }
    return Works.ReplaceWith;
}

void applyPieces(TLineWorks &Works, QString &Result)
{
    const QString &sep = Works.PieceSepar();
    const int32_t from = Works.PieceFrom();
    const int32_t count = Works.PieceCount();
    const QString &mode = Works.FRORType;
    if (mode.isEmpty()) {
        Result = PieceGet(Result, sep, from, count);
        return;
    }
    // The whole range becomes one piece: with from 2, count 2 and ReplaceWith X, a;b;c;d turns
    // into a;X;d. No separator is added when nothing follows the range.
    if (mode == u"1") {
        QString text = from > 1 ? PieceGet(Result, sep, 1, from - 1) + sep : QString();
        text += Works.ReplaceWith;
        const QString rest = PiecesFrom(Result, sep, from + count);
        if (!rest.isEmpty())
            text += sep + rest;
        Result = text;
        return;
    }
    if (mode != u"2" && mode != u"3" && mode != u"4")
        return;
    const QString line = Result;
    for (int32_t i = from; i < from + count; ++i) {
        const QString piece = PieceGet(Result, sep, i);
        // ReplaceText, when set, limits the rewrite to the pieces equal to it.
        if (!Works.ReplaceText().isEmpty() && !SameText(piece, Works.ReplaceText()))
            continue;
        Result = PieceSet(Result, sep, i, pieceValue(Works, line, piece));
    }
}

} // namespace

void TLineWorks::Clear()
{
    fSearchText.clear();
    fSearchText2.clear();
    fReplaceText.clear();
    fFoundLineOutFormat.clear();
    fPieceFrom = 0;
    fPieceCount = 0;
    fPieceSepar = u";"_s;
    SearchType = tstPosStrCS;
    WasFoundCount = 0;
    ReplaceWith.clear();
    ReplaceType = trtNone;
    MaskReplaceAll = false;
    FRORType.clear();
    CSVFormat.clear();
    SkipThisLine = false;
    WasChanged = false;
    UpdateFlags();
}

void TLineWorks::SetSearchText(const QString &Value)
{
    store(fSearchText, Value, *this);
}

void TLineWorks::SetSearchText2(const QString &Value)
{
    store(fSearchText2, Value, *this);
}

void TLineWorks::SetReplaceText(const QString &Value)
{
    store(fReplaceText, Value, *this);
}

void TLineWorks::SetFoundLineOutFormat(const QString &Value)
{
    store(fFoundLineOutFormat, Value, *this);
}

void TLineWorks::SetPieceFrom(int32_t Value)
{
    store(fPieceFrom, Value, *this);
}

void TLineWorks::SetPieceCount(int32_t Value)
{
    store(fPieceCount, Value, *this);
}

void TLineWorks::SetPieceSepar(const QString &Value)
{
    store(fPieceSepar, Value, *this);
}

void TLineWorks::SetCSVLineFormat(QStringView Value)
{
    // CSVFormat is filled in place, with no old value to compare, so the flags are recomputed on
    // every call.
    CSVColumnFormats(Value, CSVFormat, -1);
    UpdateFlags();
}

void TLineWorks::UpdateFlags()
{
    fdosearch = !fSearchText.isEmpty();
    fdosearch2 = !fSearchText2.isEmpty();
    fdoreplace = !fReplaceText.isEmpty();
    // Pieces count from 1, so a start of 0 means no range; a start of 2 with a count of 0 also
    // leaves the step off.
    fdopiece = fPieceFrom > 0 && fPieceCount > 0 && !fPieceSepar.isEmpty();
    fdoFormat = !fFoundLineOutFormat.isEmpty();
    fdoCSVFormat = !CSVFormat.isEmpty();
    fDoEdit = fdopiece || fdoreplace || fdoFormat || fdoCSVFormat;
    fDoLineProcess = fDoEdit || fdosearch || fdosearch2;
}

void ApplyLineWorks(QStringView Line, TLineWorks &Works, QString &Result)
{
    Works.WasChanged = false;
    Works.SkipThisLine = false;
    Result = Line.toString();
    if (!Works.fDoLineProcess)
        return;
    // A line that fails either search keeps its text and is neither skipped nor counted.
    if (Works.fdosearch && !TextSearchMatch(Works.fSearchText, Line, Works.SearchType))
        return;
    if (Works.fdosearch2 && TextSearchMatch(Works.fSearchText2, Line, Works.SearchType))
        return;
    ++Works.WasFoundCount;
    // With searches but no edit step the works act as a filter: the lines that were found are the
    // ones dropped.
    if (!Works.fDoEdit) {
        Works.SkipThisLine = true;
        Works.WasChanged = true;
        Result.clear();
        return;
    }
    if (Works.fdoreplace)
        Result = TextReplaceByType(Result, Works.fReplaceText, Works.ReplaceWith,
                                   Works.MaskReplaceAll, Works.ReplaceType);
    if (Works.fdopiece)
        applyPieces(Works, Result);
    if (Works.fdoCSVFormat)
        ReformatCSVLine(Result, Works.CSVFormat);
    if (Works.fdoFormat)
        Result = SafeFormat(Works.fFoundLineOutFormat, {Result});
    // Compared with the input, so steps that ran but gave the same text report no change. Line is
    // read again here, so it must not be a view into Result.
    Works.WasChanged = Result != Line;
}

bool ReformatCSVLine(QString &Line, const QStringList &Formats)
{
    TCSVProcessor csv;
    csv.CsvToCsvFmt = cfsTxtQualAsOriginal;
    csv.ProcessText(Line);
    QStringList cells;
    cells.reserve(csv.Count());
    for (int i = 0; i < csv.Count(); ++i)
        cells.append(csv.GetValueWithTQ(i));
    bool formatted = false;
    for (int i = 0; i < cells.size() && i < Formats.size(); ++i) {
        if (Formats[i].isEmpty())
            continue;
        // Noted before unquoting, which removes the evidence; blanks in front of the quote do not
        // hide it.
        const bool quoted = Trim(cells[i]).startsWith(u'"');
        QString value = CSVUnquote(cells[i]);
        FormatValueByFmtPiece(value, Formats[i]);
        cells[i] = quoted ? CSVQuoteAlways(value) : CSVQuoteIfNeeded(value);
        formatted = true;
    }
    // The line is rebuilt only after a format was applied; otherwise it keeps its exact text.
    if (formatted)
        Line = cells.join(u';');
    return formatted;
}
