/*
 * Decides whether a value may be written to a table field, correcting it in place where it can,
 * and also sorts record ids into text keys and formats price input. CheckFieldValue tries the
 * record rules first; if they report the value as handled their verdict is final, otherwise the
 * field's value code is checked too and both must agree. A false result generally means that the
 * value was not acceptable as it came, and by then Value may already hold its replacement. The id
 * rules rest on ParseIdText, whose key kind separates plain numbers from a letter with a number.
 */
#include "kelvo/tables/fieldvaluechecks.h"

#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/formats/fieldvalueslist.h"
#include "framework/formats/numberchecks.h"
#include "framework/formats/numberformat.h"
#include "framework/formats/sqlbuilders.h"
#include "framework/formats/valuecodes.h"
#include "framework/text/formatbase.h"
#include "framework/text/pieces.h"
#include "framework/text/seplists.h"
#include "framework/text/textquoting.h"
#include "kelvo/server/clientdefs.h"
#include "kelvo/tables/fidubase.h"
#include "platform/rtlstrings.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace {

bool checkIsNullValue(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// The table matches under its plain name or with "CX" in front, so "CXPLU" counts as PLU.
bool checkIsTable(QStringView table, QStringView name)
{
    return SameText(table, name) || SameText(table, u"CX"_s + name.toString());
}

// The product id rules: the parent (I004) and the type (I012).
bool checkPluIdField(QStringView aField, QVariant &Value, QStringView EchtTyp, bool &EmptyError,
                     bool startResult)
{
    // A P needs a parent beginning with D, and a D one beginning with G. A missing or wrong parent
    // is replaced by "D001" or "G001" and the result is false.
    if (SameText(aField, u"I004")) {
        QString expected;
        if (EchtTyp == u"P")
            expected = u"D"_s;
        else if (EchtTyp == u"D")
            expected = u"G"_s;
        if (!expected.isEmpty()) {
            const bool ok =
                !checkIsNullValue(Value) && IdHasTypeLetter(VarToDataText(Value), expected);
            if (!ok)
                Value = expected + u"001"_s;
            return ok;
        }
        // Other types have no parent, so being empty is correct here and EmptyError is taken back;
        // a filled value is cleared and reported.
        EmptyError = false;
        if (VarToDataText(Value).isEmpty())
            return true;
        Value = QVariant();
        return false;
    }
    // The type field always ends up equal to the record's own type; the result only tells whether
    // it differed before.
    if (SameText(aField, u"I012")) {
        const bool ok = VarToDataText(Value) == EchtTyp;
        Value = EchtTyp.toString();
        return ok;
    }
    return startResult;
}

// A record id that begins with its key prefix and goes on with a number.
bool checkPrefixedId(QStringView Table, QStringView EchtTyp, QVariant &Value, bool unsigned64)
{
    // On a mismatch as many characters are cut as the prefix has, and the right prefix is put in
    // front: with prefix "D", "X12" fails and becomes "D12".
    const QString prefix = PluUnitKeyPrefix(Table, EchtTyp);
    const QString text = VarToDataText(Value);
    if (unsigned64 && text.isEmpty())
        return true;
    QString rest = text.mid(prefix.size());
    const bool ok =
        text.startsWith(prefix) &&
        (unsigned64 ? CheckUIntTextRange(rest, 0, std::numeric_limits<uint64_t>::max(), u"0")
                    : CheckIntTextRange(rest, {}, {}));
    if (!ok)
        Value = prefix + rest;
    return ok;
}

} // namespace

bool CheckSpecialFieldValue(QStringView Table, QStringView aField, QStringView ValFmt,
                            bool &EmptyError, bool &handled, QVariant &Value, QStringView EchtTyp)
{
    // Without a record type no record rule applies, and the unset handled flag sends the value on
    // to its value code.
    handled = false;
    if (EchtTyp.isEmpty())
        return true;
    bool result = true;
    try {
        QString code = ValFmt.toString();
        bool skip = false;
        result = ApplyEmptyDefault(code, Value, EmptyError, skip);
        if (code.isEmpty())
            return result;
        // Set ahead of the rules and taken back only when none fits. Each return in between, and
        // an exception too, therefore counts as decided and keeps the value code from running.
        handled = true;
        const QString kind = PieceGet(code, u"|", 1);
        const QString par2 = PieceGet(code, u"|", 2);
        const QString par6 = PieceGet(code, u"|", 6);
        // These two rules stand before the skip test, so product and unit types are enforced even
        // when the empty default has settled the value.
        if (SameText(par6, u"E:PLUI"))
            return checkPluIdField(aField, Value, EchtTyp, EmptyError, result);
        if (SameText(par6, u"E:UNITI")) {
            if (!SameText(aField, u"I007"))
                return result;
            const QString text = VarToDataText(Value);
            Value = EchtTyp.toString();
            return !text.isEmpty() && text == EchtTyp;
        }
        if (skip)
            return result;
        if (SameText(kind, u"_0"))
            return checkPrefixedId(Table, EchtTyp, Value, false);
        if (SameText(kind, u"_0H"))
            return checkPrefixedId(Table, EchtTyp, Value, true);
        // With a second piece, kind "T" is not decided here and falls through to the value code.
        if (SameText(kind, u"T") && par2.isEmpty()) {
            const bool ok = VarToDataText(Value) == EchtTyp;
            Value = EchtTyp.toString();
            return ok;
        }
        handled = false;
    } catch (...) {
        // The check ends with what it had reached.
    }
    return result;
}

// Kind "NL" takes its default from the client definition of ctTessmar; an empty code gives an
// invalid variant and leaves defaultText alone.
void NodeListDefault(QStringView ValFmt, const QVariant &Value, QString &defaultText,
                     QVariant &result)
{
    if (ValFmt.isEmpty()) {
        result = QVariant();
        return;
    }
    if (SameText(PieceGet(ValFmt, u"|", 1), u"NL")) {
        defaultText = ClientDefOfType(ctTessmar).DefNodename;
        result = defaultText;
        return;
    }
    DefaultValueByCode(ValFmt, Value, defaultText, result);
}

bool CheckFieldValueByFormat(QStringView ValFmt, QVariant &Value, bool &known, bool parseLoose,
                             bool &EmptyError)
{
    // The general codes go first; the node list is tried only for a code they do not know.
    bool result = CheckValueByCode(ValFmt, Value, known, parseLoose, EmptyError);
    if (known)
        return result;
    QString code = ValFmt.toString();
    bool skip = false;
    result = ApplyEmptyDefault(code, Value, EmptyError, skip);
    if (skip || code.isEmpty())
        return result;
    QString defaultText;
    QVariant defaultValue;
    NodeListDefault(code, Value, defaultText, defaultValue);
    if (!SameText(PieceGet(code, u"|", 1), u"NL"))
        return result;
    known = true;
    QStringList kept;
    bool dropped = false;
    // Blank items are skipped without counting as errors. A node that is neither client nor
    // Orderman is dropped and makes the result false, while the accepted ones are joined again
    // without blanks.
    for (const QString &item : VarToDataText(Value).split(u',')) {
        const QString node = Trim(item);
        if (node.isEmpty())
            continue;
        if (IsNodeOfClientTypes(node, ClientTypeBit(ctClient) | ClientTypeBit(ctOrderman), false))
            kept << node;
        else
            dropped = true;
    }
    Value = kept.join(u',');
    result = !dropped;
    // The default steps in only when dropping nodes has emptied the list; a list that was empty
    // from the start stays empty and passes.
    if (!result && (checkIsNullValue(Value) || VarToDataText(Value).isEmpty()))
        Value = defaultValue;
    return result;
}

bool CheckFieldValue(QStringView Table, QStringView aField, QStringView ValFmt, bool parseLoose,
                     bool &EmptyError, QVariant &Value, QStringView EchtTyp)
{
    if (ValFmt.isEmpty())
        return true;
    bool handled = false;
    const bool special =
        CheckSpecialFieldValue(Table, aField, ValFmt, EmptyError, handled, Value, EchtTyp);
    if (handled)
        return special;
    const bool byFormat = CheckFieldValueByFormat(ValFmt, Value, handled, parseLoose, EmptyError);
    return special && byFormat;
}

void ParseIdText(QStringView text, bool fLowerCase, TTextKey &key)
{
    ClearTextKey(key);
    if (text.isEmpty())
        return;
    const QString s = fLowerCase ? LowerCase(text) : text.toString();
    key.KeyLen = uint8_t(s.size());
    uint64_t number = 0;
    if (s.size() <= 18 && TryDigitsToUInt64(s, number)) {
        key.KeyLow = number;
        key.KeyKind = 0;
        return;
    }
    // The first character is not tested for being a letter. Lower case a to z is raised, so "d5"
    // and "D5" both give KeyHigh 68 and KeyLow 5.
    if (s.size() < 20 && TryDigitsToUInt64(QStringView(s).mid(1), number)) {
        char16_t first = s[0].unicode();
        if (first >= u'a' && first <= u'z')
            first = char16_t(first - u'a' + u'A');
        key.KeyHigh = first;
        key.KeyLow = number;
        key.KeyKind = 1;
        return;
    }
    if (s.startsWith(u"SYS", Qt::CaseInsensitive)) {
        key.KeyHigh = 127;
        key.KeyLow = FIDUSortKeyOf(s);
        key.KeyKind = 4;
        return;
    }
    if (SameText(s, u"GEN_ID(JOURNAL_ID,1)")) {
        key.KeyLow = 1001;
        key.KeyKind = 5;
        return;
    }
    MakeTextKey(s, key);
}

// "P" stands for ids without any letter, so "P5" fails for it. ParseIdText raises the letter of
// the text, which means the wanted letter must be passed in upper case.
bool IdHasTypeLetter(QStringView text, QStringView letter)
{
    TTextKey key;
    ParseIdText(text, false, key);
    if (letter == u"P")
        return !text.isEmpty() && key.KeyKind == 0;
    return key.KeyKind == 1 && QString(QChar(char16_t(key.KeyHigh))) == letter;
}

// Type P in PLU and type S in UNIT use bare numbers as ids; elsewhere the type itself is the
// prefix.
QString PluUnitKeyPrefix(QStringView table, QStringView echtTyp)
{
    if (checkIsTable(table, u"PLU") && SameText(echtTyp, u"P"))
        return {};
    if (checkIsTable(table, u"UNIT") && SameText(echtTyp, u"S"))
        return {};
    return echtTyp.toString();
}

QString PluUnitTypeField(QStringView table)
{
    if (checkIsTable(table, u"UNIT"))
        return u"I007"_s;
    if (checkIsTable(table, u"PLU"))
        return u"I012"_s;
    return {};
}

void FormatInputPrice(QStringView value, QStringView opts, bool fFormatComma, QString &out,
                      QStringView fForeign)
{
    const QStringView option = fForeign.isEmpty() ? u"7" : u"8";
    FormatPriceTextImplied(value, !ItemInSepList(option, opts), out);
    // The comma form shows the amount as read, with two decimals.
    if (fFormatComma)
        FormatNumberTextComma(QString(out), false, {}, out, 1);
}
