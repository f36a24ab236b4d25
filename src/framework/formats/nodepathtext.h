// Node paths handled as plain texts: the process-wide separators and the helpers that build a
// path or take one apart without a document.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// Separator between the steps of a path (initially "\") and between the pieces of one step
// (initially "|"). Set at start from the XML settings, read-only afterwards.
extern QString NodePathSeparator;
extern QString NodePathParamSepar;

// Piece `index` (1-based) of a step split by the parameter separator.
QString NodePathFilterPiece(QStringView path, int index);
QString NodePathPiece1(QStringView path);
QString NodePathPiece2(QStringView path);
QString NodePathPiece3(QStringView path);
QString NodePathPiece4(QStringView path);
// Piece 5 as an integer, 1 when it is missing or no number.
int32_t NodePathPiece5Int(QStringView path);
// The last step's name: the text after the last node separator, up to its first filter piece.
QString LastNodeName(QStringView path);
// The navigation steps "*", "*-", "+", "-", ".." and "." become "record".
QString NormalizeRecordName(QStringView name);
// root[|attr1="value1"][\child[|attr2="value2"][\grandchild[|attr3="value3"]]]
QString MakeNodePath(QStringView root, QStringView attr1 = {}, QStringView value1 = {},
                     QStringView child = {}, QStringView attr2 = {}, QStringView value2 = {},
                     QStringView grandchild = {}, QStringView attr3 = {}, QStringView value3 = {});
