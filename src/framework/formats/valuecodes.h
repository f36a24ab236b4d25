// Field value codes: "|"-separated texts of a kind (optionally led by "*", "^" or "~") and
// its bounds, with which field values are defaulted, checked and corrected. Pieces: 1 kind,
// 2 and 3 parameters, 4 default text, 5 allowed first characters, 7 forbidden values.
#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

// result := the kind's default for an empty value (an invalid QVariant: unassigned).
void DefaultValueByCode(QStringView code, const QVariant &value, QString &defaultText,
                        QVariant &result);
// The prefixes of code are consumed; skip says the value needs no kind check.
bool ApplyEmptyDefault(QString &code, QVariant &value, bool &handled, bool &skip);
// True when the value was acceptable; otherwise it is corrected in place. known is false for a
// kind these routines do not check.
bool CheckValueByCode(QStringView code, QVariant &value, bool &known, bool parseLoose,
                      bool &handled);
bool CheckValueByCodeSimple(QStringView code, QVariant &value, bool parseLoose);
