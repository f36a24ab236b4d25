/*
 * Reads, counts and replaces separator-delimited pieces by scanning the text, without building a
 * list of them. The three workers in the unnamed namespace are reached through the function
 * pointers behind PieceGet, PieceCount and PieceSet, and the public helpers here only adjust
 * arguments or convert the result. Nothing is remembered between calls, so reading piece after
 * piece rescans from the start.
 */
#include "pieces.h"

#include "platform/rtlstrings.h"

#include <limits>

namespace {

// 0-based start of piece Index (from 1), or -1 when the text has fewer pieces.
qsizetype pieceStart(QStringView Text, QStringView Sep, int32_t Index)
{
    qsizetype pos = 0;
    for (int32_t i = 1; i < Index; ++i) {
        const qsizetype p = Text.indexOf(Sep, pos);
        if (p < 0)
            return -1;
        pos = p + Sep.size();
    }
    return pos;
}

QString pieceGet(QStringView Text, QStringView Sep, int32_t Index, int32_t Count,
                 QStringView Default)
{
    // An empty Sep has to be refused: it would match at the same position again and again.
    if (Text.isEmpty() || Sep.isEmpty() || Index < 1 || Count < 1)
        return Default.toString();
    const qsizetype start = pieceStart(Text, Sep, Index);
    if (start < 0)
        return Default.toString();
    qsizetype end = start;
    for (int32_t i = 0; i < Count; ++i) {
        const qsizetype p = Text.indexOf(Sep, end);
        if (p < 0)
            return Text.sliced(start).toString();
        // Only inner separators are stepped over; at the last one end stays in front of it. For
        // "a,b,c", Index 1 and Count 2, end goes to 2, then 3, giving "a,b".
        end = p + (i + 1 < Count ? Sep.size() : 0);
    }
    return Text.sliced(start, end - start).toString();
}

int32_t pieceCount(QStringView Text, QStringView Sep, bool EmptyAsOne)
{
    if (Sep.isEmpty())
        return 0;
    if (Text.isEmpty())
        return EmptyAsOne ? 1 : 0;
    int32_t n = 1;
    for (qsizetype p = Text.indexOf(Sep); p >= 0; p = Text.indexOf(Sep, p + Sep.size()))
        ++n;
    return n;
}

QString pieceSet(QStringView Text, QStringView Sep, int32_t Index, QStringView NewPiece)
{
    if (Index < 1 || Sep.isEmpty())
        return Text.toString();
    // Walk to piece Index; when the separators run out, pad the missing pieces.
    qsizetype pos = 0;
    for (int32_t i = 1; i < Index; ++i) {
        const qsizetype p = Text.indexOf(Sep, pos);
        if (p < 0) {
            QString out;
            out.reserve(Text.size() + (Index - i) * Sep.size() + NewPiece.size());
            out.append(Text);
            // Piece i is the last one present, so Index - i separators are due: "a" with Index 3
            // and new piece "x" becomes "a,,x".
            for (int32_t k = i; k < Index; ++k)
                out.append(Sep);
            out.append(NewPiece);
            return out;
        }
        pos = p + Sep.size();
    }
    const qsizetype end = Text.indexOf(Sep, pos);
    QString out;
    out.reserve(Text.size() + NewPiece.size());
    out.append(Text.first(pos));
    out.append(NewPiece);
    if (end >= 0)
        out.append(Text.sliced(end));
    return out;
}

} // namespace

// The header's extern declarations give these const pointers external linkage; without that
// include they would be private to this unit.
const TPieceGetFunc PieceGetHook = &pieceGet;
const TPieceCountFunc PieceCountHook = &pieceCount;
const TPieceSetFunc PieceSetHook = &pieceSet;

int32_t PieceInt(QStringView Text, QStringView Sep, int32_t Index, int32_t Default)
{
    const QString piece = PieceGet(Text, Sep, Index);
    int32_t v;
    return !piece.isEmpty() && TryStrToInt(piece, v) ? v : Default;
}

int32_t PieceIntWithFallback(int32_t Index, QStringView Text, QStringView FallbackText,
                             QStringView Sep)
{
    int32_t v;
    if (TryStrToInt(PieceGet(Text, Sep, Index), v))
        return v;
    if (TryStrToInt(PieceGet(FallbackText, Sep, Index), v))
        return v;
    return 0;
}

QString PiecesFrom(QStringView Text, QStringView Sep, int32_t Index, QStringView Default)
{
    // A Count this large outlasts the separators of an ordinary text, so the scan runs out of them
    // and returns the rest.
    return PieceGet(Text, Sep, Index, std::numeric_limits<int32_t>::max(), Default);
}

QString PiecesSigned(QStringView Text, QStringView Sep, int32_t Index, int32_t Count,
                     QStringView Default)
{
    if (Index < 0 || Count < 0) {
        const int32_t n = PieceCount(Text, Sep);
        if (Index < 0)
            Index = n + 1 + Index;
        // Counted from the whole number of pieces, not from Index: for "a,b,c" a Count of -1
        // becomes 2, so Index 2 yields "b,c".
        if (Count < 0)
            Count = n + Count;
    }
    return PieceGet(Text, Sep, Index, Count, Default);
}

QString PiecesTrim(QStringView Text, QStringView Sep, int32_t Index, int32_t Count,
                   QStringView Default)
{
    return Trim(PieceGet(Text, Sep, Index, Count, Default));
}
