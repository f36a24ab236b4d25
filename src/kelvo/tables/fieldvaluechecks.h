// The checks of a value before it is written into a POS table: the field's value code and the
// record rules the codes cannot express (a product's parent and type, a unit's type, id
// prefixes, client node lists); a check may correct the value. Also the parsing of record ids
// and the price-input formatter of the payment kinds.
#pragma once

#include "framework/text/textkeys.h"

#include <QFlags>
#include <QString>
#include <QStringView>
#include <QVariant>

enum TOnFieldErrStyle {
    esNoAddError = 0x1,        // no error 703 for a corrected value
    esReturnNoError = 0x2,     // a corrected value still counts as success
    esIgnoreDecSepError = 0x4, // numbers read loosely, either decimal separator
};
Q_DECLARE_FLAGS(TOnFieldErrStyles, TOnFieldErrStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TOnFieldErrStyles)

// The whole check of one value (EchtTyp: the record's type, empty when it has none).
bool CheckFieldValue(QStringView Table, QStringView aField, QStringView ValFmt, bool parseLoose,
                     bool &EmptyError, QVariant &Value, QStringView EchtTyp);
// The record rules; handled says whether they decided.
bool CheckSpecialFieldValue(QStringView Table, QStringView aField, QStringView ValFmt,
                            bool &EmptyError, bool &handled, QVariant &Value, QStringView EchtTyp);
// The value code, with the client node list kind "NL".
bool CheckFieldValueByFormat(QStringView ValFmt, QVariant &Value, bool &known, bool parseLoose,
                             bool &EmptyError);
void NodeListDefault(QStringView ValFmt, const QVariant &Value, QString &defaultText,
                     QVariant &result);

// Kinds: 0 a number, 1 a letter and a number, 4 a system unit (its sort key), 5 the journal
// generator, else a text key.
void ParseIdText(QStringView text, bool fLowerCase, TTextKey &key);
// "P": a plain number; another letter: that letter (exact case) followed by digits.
bool IdHasTypeLetter(QStringView text, QStringView letter);
QString PluUnitKeyPrefix(QStringView table, QStringView echtTyp);
QString PluUnitTypeField(QStringView table);

// fForeign non-empty: a foreign-currency amount. Option "7" ("8" for foreign) in opts reads an
// amount without a decimal separator as whole, else as hundredths.
void FormatInputPrice(QStringView value, QStringView opts, bool fFormatComma, QString &out,
                      QStringView fForeign);
