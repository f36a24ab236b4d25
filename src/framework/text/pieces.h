// Pieces of a text cut at a separator text, numbered from 1. Separators are found left to
// right, case-sensitively and without overlap; n separators give n + 1 pieces.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

using TPieceGetFunc = QString (*)(QStringView Text, QStringView Sep, int32_t Index, int32_t Count,
                                  QStringView Default);
using TPieceCountFunc = int32_t (*)(QStringView Text, QStringView Sep, bool EmptyAsOne);
using TPieceSetFunc = QString (*)(QStringView Text, QStringView Sep, int32_t Index,
                                  QStringView NewPiece);

// The process-wide routines behind PieceGet, PieceCount and PieceSet; never replaced.
extern const TPieceGetFunc PieceGetHook;
extern const TPieceCountFunc PieceCountHook;
extern const TPieceSetFunc PieceSetHook;

// Count pieces from piece Index, inner separators kept. Default when Text or Sep is empty,
// Index or Count is below 1, or piece Index does not exist; fewer pieces give the rest.
inline QString PieceGet(QStringView Text, QStringView Sep, int32_t Index, int32_t Count = 1,
                        QStringView Default = {})
{
    return PieceGetHook(Text, Sep, Index, Count, Default);
}

// Separators + 1; 0 when Sep is empty; an empty Text gives 1 with EmptyAsOne, else 0.
inline int32_t PieceCount(QStringView Text, QStringView Sep, bool EmptyAsOne = false)
{
    return PieceCountHook(Text, Sep, EmptyAsOne);
}

// Text with piece Index replaced; missing pieces are added empty; Index below 1 gives Text.
inline QString PieceSet(QStringView Text, QStringView Sep, int32_t Index, QStringView NewPiece)
{
    return PieceSetHook(Text, Sep, Index, NewPiece);
}

// Piece Index as an integer (the platform's integer syntax); Default when missing or no number.
int32_t PieceInt(QStringView Text, QStringView Sep, int32_t Index, int32_t Default = 0);

// Integer piece Index of Text, else of FallbackText, else 0.
int32_t PieceIntWithFallback(int32_t Index, QStringView Text, QStringView FallbackText,
                             QStringView Sep = u",");

// Piece Index and everything after it.
QString PiecesFrom(QStringView Text, QStringView Sep, int32_t Index, QStringView Default = {});

// As PieceGet; a negative Index counts from the end (-1 = last piece), a negative Count is
// added to the number of pieces.
QString PiecesSigned(QStringView Text, QStringView Sep, int32_t Index, int32_t Count = 1,
                     QStringView Default = {});

// PieceGet, trimmed.
QString PiecesTrim(QStringView Text, QStringView Sep, int32_t Index, int32_t Count = 1,
                   QStringView Default = {});
