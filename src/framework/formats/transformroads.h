// The roads of a transform run. The plain road makes every text the steps name (an item's XML,
// a row's XML, a line of output) and reads it back where a later step needs its values; a
// faster road builds exactly what that would, without the text. Which roads a run takes
// follows from the template alone and is chosen once, before the source is read.
#pragma once

#include <QFlags>
#include <QStringView>

class TransformTemplate;
class TXMLFieldSettings;

enum class TransformRoad : unsigned {
    // The source item's XML text is not made: no item template reads it and the fields make
    // the row.
    NoSourceItemText = 0x01,
    // A row made of its fields takes its values from them, not from its XML read back (when
    // every value reads back as it is).
    RowValuesOfFields = 0x02,
    // Such a row makes no XML text at all: no item template or destination reads it. Taken
    // only with RowValuesOfFields.
    NoRowText = 0x04,
    // The row's whole values (its fields' and the item's, joined) are made only when the row's
    // text joins them: no destination action or items path reads them.
    WholeValuesOnUse = 0x08,
    // A row without item template goes into the output document as nodes, not as a text that
    // is parsed there.
    RowNodesToDocument = 0x10,
    // A CSV line hands the fields its name=value lines as its item's XML would give them.
    CsvItemLines = 0x20,
    // A CSV line's item is built as nodes, not as a text that is parsed. Taken only with
    // CsvItemLines.
    CsvItemNodes = 0x40,
};
Q_DECLARE_FLAGS(TransformRoads, TransformRoad)
Q_DECLARE_OPERATORS_FOR_FLAGS(TransformRoads)

// Every road there is.
inline constexpr TransformRoads AllTransformRoads = TransformRoads::fromInt(0x7F);

// An element name the fast roads write themselves: a valid name without a prefix (a prefixed
// name is left to the parser, whose checks it may not pass).
bool IsPlainXMLName(QStringView Name);

// The roads the template and its fields let a run take, among those allowed (all: the fastest
// run; none: the plain road alone).
TransformRoads TransformRoadsOf(const TransformTemplate &Template, const TXMLFieldSettings &Fields,
                                TransformRoads Allowed = AllTransformRoads);
