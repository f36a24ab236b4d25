/*
 * Turns a variant into the text of an SQL literal. The first form takes its cases in a fixed order
 * (null, cut to length, empty as null, unquoted number, unquoted value that is not a text, quoted
 * text) and the first one that fits ends the call. The second form only passes its arguments on in
 * another order and hands the outcome out through an optional pointer.
 */
#include "sqltext.h"

#include "framework/text/compatcodes.h"
#include "framework/text/formatbase.h"
#include "framework/text/textquoting.h"
#include "platform/rtlformat.h"

using namespace Qt::StringLiterals;

namespace {

bool isTextValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QChar:
        return true;
    default:
        return false;
    }
}

} // namespace

bool VariantToSQLText(const QVariant &Value, bool NoQuoting, bool EmptyAsNull, bool QuoteOnlyTexts,
                      bool EscapeControlChars, int MaxLength, QString &Text)
{
    Text.clear();
    if (Value.isNull()) {
        Text = u"NULL"_s;
        return true;
    }
    QString text = VarToDataText(Value);
    // The cut comes before the empty test and before quoting: while the switch is off, MaxLength 0
    // with EmptyAsNull gives NULL for any value, and added apostrophes do not count towards the
    // length.
    if (MaxLength >= 0 && !CompatSwitch(cc_5c))
        text.truncate(MaxLength);
    if (text.isEmpty() && EmptyAsNull) {
        Text = u"NULL"_s;
        return true;
    }
    if (NoQuoting) {
        // Unquoted text goes into the statement as it is: only a number may go there.
        long double number = 0;
        if (!TryStrToFloat(text, number, DataFormatSettings()))
            return false;
        Text = text;
        return true;
    }
    if (QuoteOnlyTexts && !isTextValue(Value)) {
        Text = text;
        return true;
    }
    Text = EscapeControlChars ? QuoteSqlText(text) : QuoteApos(text);
    return true;
}

QString VariantToSQLText(const QVariant &Value, bool WithoutApostrophes, bool EmptyAsNull,
                         int MaxLen, bool ControlCharForm, bool OnlyStringsQuoted, bool *Ok)
{
    QString text;
    const bool ok = VariantToSQLText(Value, WithoutApostrophes, EmptyAsNull, OnlyStringsQuoted,
                                     ControlCharForm, MaxLen, text);
    if (Ok)
        *Ok = ok;
    return text;
}
