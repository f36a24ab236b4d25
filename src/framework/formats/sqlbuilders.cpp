/*
 * Turns names, values and short condition texts into Firebird SQL strings and hands them back to
 * the caller. Values become literals or conditions, AddToWhere joins conditions into one WHERE
 * text, and the statement builders put checked names around lists of finished literals. The
 * condition language is split into groups, items and parts, and each part becomes a condition that
 * is joined up again. Failure shows as an empty text or false, not always with an error entry, so
 * a caller must test the result before using it.
 */
#include "framework/formats/sqlbuilders.h"

#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/formats/numberchecks.h"
#include "framework/text/affixes.h"
#include "framework/text/charclasses.h"
#include "framework/text/formatbase.h"
#include "framework/text/seplists.h"
#include "framework/text/sqltext.h"
#include "framework/text/textquoting.h"
#include "framework/text/valuelines.h"
#include "platform/rtlstrings.h"

#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// Follows the semicolon of INSERT, UPDATE and DELETE texts; BuildSelectSQL does not add it.
const QString kCRLF = u"\r\n"_s;

void sqlError(QStringView detail)
{
    GlobalErr()->AddError(cErrCodeSql, detail, false, true);
}

// Tests the trimmed name but does not change it, so a caller must trim again when writing the name
// into SQL, as the statement builders do with the table.
bool checkName(QStringView name, QStringView what)
{
    if (IsSQLIdentifier(name.trimmed()))
        return true;
    sqlError(what.toString() + u" není platný SQL identifikátor: "_s + name.toString());
    return false;
}

// Empty items stay in the list: an empty text gives one empty name and "A,,B" gives three items.
// checkNameList relies on this to refuse both.
QStringList splitNames(QStringView list)
{
    QStringList out;
    for (const QStringView item : list.split(u','))
        out << item.trimmed().toString();
    return out;
}

// Every item of the comma list is an identifier (qualified ones and "*" where allowed).
bool checkNameList(QStringView list, bool selectList)
{
    for (const QString &item : splitNames(list)) {
        if (selectList) {
            // The parts between dots are tested one by one, so "T.*" and "T.NAME" pass, while an
            // expression such as "COUNT(*)" or a field with an alias is refused.
            const bool ok = std::ranges::all_of(item.split(u'.'), [](const QString &part) {
                return part == u"*" || IsSQLIdentifier(part);
            });
            if (ok)
                continue;
        } else if (IsSQLIdentifier(item)) {
            continue;
        }
        sqlError(u"Pole není platný SQL identifikátor: "_s + item);
        return false;
    }
    return true;
}

bool isLikeOper(QStringView oper)
{
    return oper.trimmed().compare(u"LIKE", Qt::CaseInsensitive) == 0;
}

bool isComparison(QStringView oper)
{
    static const QStringList ops{u"="_s, u"<"_s, u">"_s, u"<="_s, u">="_s, u"<>"_s};
    return ops.contains(oper.trimmed().toString());
}

QString trimmedField(QStringView field, uint8_t condFlags)
{
    QString f = field.trimmed().toString();
    // An empty field must stay empty, because the callers take that as the sign to give no
    // condition; a TRIM around nothing would hide it.
    if (!f.isEmpty() && (condFlags & 32))
        f = u"TRIM("_s + f + u')';
    return f;
}

// Makes NULL and the empty text compare alike, since a NULL field is read as ''.
QString coalesced(const QString &field)
{
    return u"COALESCE("_s + field + u",'')"_s;
}

// A word operator (LIKE, STARTING WITH) with a blank on both sides, so that it never runs
// into the field or the value; a comparison as it is.
QString operatorText(QStringView oper)
{
    if (isComparison(oper) || oper.trimmed().isEmpty())
        return oper.toString();
    return u' ' + oper.trimmed().toString() + u' ';
}

// The NULL or empty forms shared by both condition builders.
QString emptyCondition(const QString &field, QStringView oper, bool isNull, uint8_t condFlags)
{
    if (condFlags & 1)
        return {};
    // Flag 2 keeps NULL and empty apart. For NULL the operator only chooses the form: "=" gives IS
    // NULL, and any other gives IS NOT NULL.
    if (condFlags & 2) {
        if (!isNull)
            return field + operatorText(oper) + u"''"_s;
        return field + (oper.trimmed() == u"=" ? u" IS NULL"_s : u" IS NOT NULL"_s);
    }
    // Without flag 2 one test covers both cases: field F with "=" gives COALESCE(F,'')='', which
    // is true for NULL and for an empty text.
    return coalesced(field) + operatorText(oper) + u"''"_s;
}

// Splits at Sep outside apostrophes; the pieces keep their apostrophes and are trimmed.
QStringList splitQuoted(QStringView text, QChar sep)
{
    QStringList out;
    SplitValuesToList(text, out, sep, u'\'', vtdDontProcessQualifier);
    for (QString &piece : out)
        piece = piece.trimmed();
    return out;
}

// An integer that fits 64 bits, written back in its plain form.
bool integerText(QStringView text, QString &out)
{
    int64_t value = 0;
    if (!IsIntegerText(text) || !TryStrToInt64(text, value))
        return false;
    out = QString::number(value);
    return true;
}

// A number text in the one form Firebird reads: "." as the point, no sign "+", no blanks.
bool normalisedNumber(QStringView text, QString &out)
{
    if (!IsNumberText(text, {}, false))
        return false;
    QString t = text.trimmed().toString();
    // The comma becomes a point before the pattern is tested, so a text with both, such as
    // "1.234,5", turns into "1.234.5" and is refused.
    t.replace(u',', u'.');
    t.remove(u' ');
    if (t.startsWith(u'+'))
        t.remove(0, 1);
    static const QRegularExpression re(u"^-?(\\d+(\\.\\d*)?|\\.\\d+)$"_s);
    if (!re.match(t).hasMatch())
        return false;
    // The short forms are completed from here on: "5." becomes "5", ".5" becomes "0.5" and "-.5"
    // becomes "-0.5".
    if (t.endsWith(u'.'))
        t.chop(1);
    if (t.startsWith(u'.') || t.startsWith(u"-."))
        t.insert(t.indexOf(u'.'), u'0');
    out = t;
    return true;
}

// Both ends are included, and the outer brackets let NOT or OR stand beside the range without
// changing its meaning. The ends must be finished literals.
QString rangeText(const QString &x, QStringView lo, QStringView hi)
{
    return u"(("_s + x + u">="_s + lo.toString() + u") AND ("_s + x + u"<="_s + hi.toString() +
           u"))"_s;
}

// One part of the condition language.
QString MultiConditionItem(QStringView part, const TFieldProcessorData &data)
{
    // The reading order matters: "!" comes first, then apostrophes, the "$" type letter, "=", "@",
    // and last the dash of a range. With field ID, "$I@10-20" gives kind I, a cast and the ends 10
    // and 20, so the result is ((CAST(ID AS BIGINT)>=10) AND (CAST(ID AS BIGINT)<=20)).
    const TGetWhereMultiOpts opts = data.GetWhereMultiOpts;
    QString t = part.trimmed().toString();
    bool negated = false;
    if (t.startsWith(u'!')) {
        negated = true;
        t = t.mid(1).trimmed();
    }
    if (t.isEmpty() && !(opts & gwmAllowEmptyGlobal))
        return {};
    // Tested before the apostrophes are removed, so a quoted 'NULL' stays a text to compare with.
    // Without gwmValuesInQuot the bare word is an ordinary text too.
    const bool isNull = (opts & gwmValuesInQuot) && t.compare(u"NULL", Qt::CaseInsensitive) == 0;
    if (t.startsWith(u'\''))
        t = UnquoteApos(t);
    if ((opts & gwmNullAndEmptySkip) && t.trimmed().isEmpty())
        return {};

    QChar kind;
    bool cast = false;
    bool coalesce = bool(opts & gwmCharUseCoalesce);
    if (!(opts & gwmIgnoreTypePrefix)) {
        if (t.size() >= 2 && t[0] == u'$' && QStringView(u"CIFLS").contains(t[1].toUpper())) {
            kind = t[1].toUpper();
            t = t.mid(2);
        }
        if (kind == u'C')
            coalesce = true;
        // A leading "=" shields a "$" that belongs to the value: "=$Cab" does not begin with "$",
        // so no type is read and "$Cab" is compared.
        if (t.startsWith(u'='))
            t = t.mid(1);
        if (t.startsWith(u'@')) {
            cast = true;
            t = t.mid(1);
        }
    }
    const QString field = data.IDField.trimmed();
    QString result;
    // The search starts at the second character so that a leading minus stays a sign: "-5-10" is
    // the range from -5 to 10, while "-5" is a single value.
    const qsizetype dash = isNull ? -1 : t.indexOf(u'-', 1);
    if (dash > 0) {
        QString lo = t.left(dash).trimmed();
        QString hi = t.mid(dash + 1).trimmed();
        const bool intMode = !data.IDFieldIntegerVal.isEmpty() || kind == u'I';
        // The prefix is taken off each end separately: with prefix "A", both "A10-A20" and
        // "A10-20" give 10 and 20.
        if (intMode && !data.IntValuePrefix.isEmpty()) {
            if (lo.startsWith(data.IntValuePrefix))
                lo = lo.mid(data.IntValuePrefix.size());
            if (hi.startsWith(data.IntValuePrefix))
                hi = hi.mid(data.IntValuePrefix.size());
        }
        QString nlo, nhi;
        if (intMode && integerText(lo, nlo) && integerText(hi, nhi)) {
            // A separate integer field wins over the cast, which then has no effect.
            const QString x = !data.IDFieldIntegerVal.isEmpty() ? data.IDFieldIntegerVal
                              : cast ? u"CAST("_s + field + u" AS BIGINT)"_s
                                     : field;
            result = rangeText(x, nlo, nhi);
        } else if (kind == u'F' && normalisedNumber(lo, nlo) && normalisedNumber(hi, nhi)) {
            const QString x = cast ? u"CAST("_s + field + u" AS DOUBLE PRECISION)"_s : field;
            result = rangeText(x, nlo, nhi);
        } else {
            // Ends that are not both numbers of the wanted kind are written as quoted texts: "a-c"
            // gives ((F>='a') AND (F<='c')).
            result = rangeText(coalesce ? coalesced(field) : field, QuoteApos(lo), QuoteApos(hi));
        }
    } else if (isNull) {
        result = field + u" is null"_s;
    } else {
        // These are condFlags of SQLCondition: 16 coalesces the field, and 4 switches "=" to LIKE
        // if the value holds "%".
        const uint8_t flags = (coalesce ? 16 : 0) | (kind == u'L' ? 4 : 0);
        result = SQLCondition(field, t, kind == u'S' ? u"STARTING WITH"_s : u"="_s, flags);
    }
    if (negated && !result.trimmed().isEmpty())
        result = u"NOT "_s + result;
    return result;
}

} // namespace

bool IsNullVariant(const QVariant &Value)
{
    return !Value.isValid() || Value.typeId() == QMetaType::Nullptr;
}

bool IsSQLIdentifier(QStringView Name)
{
    static const QRegularExpression plain(u"^[A-Za-z][A-Za-z0-9_$]*$"_s);
    static const QRegularExpression quoted(u"^\"([^\"]|\"\")+\"$"_s);
    // The limit of 63 counts the double quotes of a quoted name too. Blanks around a plain name
    // are refused, so callers trim first.
    return Name.size() <= 63 && (plain.match(Name).hasMatch() || quoted.match(Name).hasMatch());
}

QString TerminateSQL(QStringView Text)
{
    QString t = Text.trimmed().toString();
    // An empty text stays empty instead of becoming a lone semicolon.
    if (!t.isEmpty() && !t.endsWith(u';'))
        t += u';';
    return t;
}

bool ValueToSQLLiteral(QString &out, const QVariant &value, TAddFieldType addType, int maxLen)
{
    const bool isNull = IsNullVariant(value);
    if (!isNull && value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // Only a text with no characters at all is skipped; blanks alone go on.
        if ((addType & afSkipEmpty) && text.isEmpty())
            return false;
        // Generator calls go in raw only in their plain form; anything else is a quoted text.
        static const QRegularExpression genId(
            u"^GEN_ID\\(\\s*[A-Za-z][A-Za-z0-9_$]*\\s*,\\s*[+-]?\\d+\\s*\\)$"_s,
            QRegularExpression::CaseInsensitiveOption);
        const QString trimmed = text.trimmed();
        if (genId.match(trimmed).hasMatch()) {
            out = trimmed;
            return true;
        }
    }
    bool ok = true;
    const QString literal = VariantToSQLText(
        value, bool(addType & afWithoutApostroph), bool(addType & afConvertEmptyToNull), maxLen,
        bool(addType & afUseToDbValueBIN), bool(addType & afOnlyStrTypeWithApostroph), &ok);
    if (!ok) {
        sqlError(u"Hodnotu nelze zapsat bez uvozovek: "_s + VarToDataText(value));
        return false;
    }
    // Set before the NULL test, so the caller gets the literal even when the result says not to
    // add it.
    out = literal;
    return !(isNull && (addType & afNullNoAdd));
}

// The condFlags bits: 1 gives no condition for NULL or empty values, 2 tests them on the bare
// field, 4 uses LIKE if the value holds "%", 8 puts "%" around a LIKE value that has none, 16
// coalesces the field and 32 trims it. SQLCondition reads them the same way.
QString SQLConditionText(QStringView field, QStringView valueText, QStringView oper,
                         uint8_t condFlags)
{
    QString f = trimmedField(field, condFlags);
    if (f.isEmpty())
        return {};
    // The value arrives as a finished literal, so NULL and '' are recognised by their spelling
    // alone.
    const bool isNull = valueText.trimmed().compare(u"NULL", Qt::CaseInsensitive) == 0;
    const bool isEmpty = valueText.trimmed() == u"''";
    if (isNull || isEmpty)
        return emptyCondition(f, oper, isNull, condFlags);
    QString op = oper.toString();
    QString value = valueText.toString();
    if ((condFlags & 4) && value.contains(u'%'))
        op = u"LIKE"_s;
    if (isLikeOper(op)) {
        // The percent signs must go inside the apostrophes, so the literal is unquoted, wrapped
        // and quoted again: 'abc' becomes '%abc%'.
        if ((condFlags & 8) && !value.contains(u'%'))
            value = QuoteApos(u'%' + UnquoteApos(value) + u'%');
        op = u" LIKE "_s;
    }
    if (condFlags & 16)
        f = coalesced(f);
    return f + operatorText(op) + value;
}

// Takes the bare value and quotes it itself, whatever its type, unlike SQLConditionText. Field F,
// value ab, operator LIKE and flag 8 give F LIKE '%ab%'.
QString SQLCondition(QStringView field, const QVariant &value, QStringView oper, uint8_t condFlags)
{
    QString f = trimmedField(field, condFlags);
    if (f.isEmpty())
        return {};
    const bool isNull = IsNullVariant(value);
    QString text = isNull ? QString() : VarToDataText(value);
    QString op = oper.toString();
    if (isNull || text.isEmpty()) {
        // emptyCondition gives IS NULL only for "=", so a LIKE left in place would turn a search
        // for NULL into IS NOT NULL under flag 2.
        if (isLikeOper(op))
            op = u"="_s;
        return emptyCondition(f, op, isNull, condFlags);
    }
    if ((condFlags & 4) && text.contains(u'%'))
        op = u"LIKE"_s;
    if (isLikeOper(op) && (condFlags & 8) && !text.contains(u'%'))
        text = u'%' + text + u'%';
    if (!isComparison(op))
        op = u' ' + op.trimmed() + u' ';
    else
        op = op.trimmed();
    if (condFlags & 16)
        f = coalesced(f);
    return f + op + QuoteApos(text);
}

// The whereFlags bits: 1 adds brackets where the texts seem to need them, 2 brackets the new
// condition, 4 the existing text and 8 the whole result, and 16 brackets and negates the new
// condition. Without bit 1 the caller answers for precedence.
void AddToWhere(QString &where, QStringView condition, QStringView logic, uint8_t whereFlags)
{
    if (!condition.isEmpty()) {
        QString lg = logic.trimmed().toString();
        if (lg.isEmpty())
            lg = u"AND"_s;
        QString cond = condition.toString();
        bool bracketNew = whereFlags & (2 | 16);
        bool bracketOld = whereFlags & 4;
        if ((whereFlags & 1) && !where.isEmpty()) {
            // AND binds tighter than OR, so "A=1 OR B=2" joined with "C=3" must become (A=1 OR
            // B=2) AND C=3. The search is for bare letters, so a name such as ORDER_ID also brings
            // brackets, which do no more than stand there.
            if (lg.contains(u"AND", Qt::CaseInsensitive)) {
                bracketNew = bracketNew || cond.contains(u"OR", Qt::CaseInsensitive);
                bracketOld = bracketOld || where.contains(u"OR", Qt::CaseInsensitive);
            } else {
                // For other logic words either word brings brackets, but only when written in
                // capitals.
                bracketNew = bracketNew || cond.contains(u"OR") || cond.contains(u"AND");
                bracketOld = bracketOld || where.contains(u"OR") || where.contains(u"AND");
            }
        }
        if (!where.isEmpty()) {
            if (bracketOld)
                where = u'(' + where + u')';
            where += u' ' + lg + u' ';
        }
        if (bracketNew)
            cond = u'(' + cond + u')';
        // Added after the brackets, so that NOT covers the whole new condition.
        if (whereFlags & 16)
            cond = u" NOT "_s + cond;
        where += cond;
    }
    // Runs even when the new condition was empty, so each call with flag 8 brackets a filled text
    // once more.
    if ((whereFlags & 8) && !where.trimmed().isEmpty())
        where = u'(' + where + u')';
}

// An empty field leaves the text wholly untouched, so even flag 8 has no effect then.
void AddWhereCondition(QString &where, QStringView field, const QVariant &value, QStringView oper,
                       QStringView logic, uint8_t whereFlags, uint8_t condFlags)
{
    if (field.trimmed().isEmpty())
        return;
    AddToWhere(where, SQLCondition(field, value, oper, condFlags), logic, whereFlags);
}

// The value must be a finished literal. The operator is "=", though condition flag 4 can still
// turn it into LIKE.
void AddWhereConditionText(QString &where, QStringView field, QStringView valueText,
                           QStringView logic, uint8_t whereFlags, uint8_t condFlags)
{
    if (field.trimmed().isEmpty())
        return;
    AddToWhere(where, SQLConditionText(field, valueText, u"=", condFlags), logic, whereFlags);
}

// The words WHERE and ORDER BY may be given or left out. Both texts go in unchecked, and only the
// table and the field list are tested as names.
QString BuildSelectSQL(QStringView table, QStringView where, QStringView orderBy,
                       QStringView fields, bool addSemicolon)
{
    if (table.trimmed().isEmpty() || !checkName(table, u"Tabulka"))
        return {};
    QString flds = fields.trimmed().toString();
    if (flds.isEmpty() || flds == u"?")
        flds = u"*"_s;
    else if (!checkNameList(flds, true))
        return {};
    QString w = where.toString();
    if (!w.isEmpty() && !w.trimmed().startsWith(u"where", Qt::CaseInsensitive))
        w = u"WHERE "_s + w;
    QString order = orderBy.toString();
    // Both marks order by the first selected column.
    if (order == u"?" || order == u"?pk")
        order = u"1"_s;
    if (!order.isEmpty() && !order.contains(u"order by", Qt::CaseInsensitive))
        order = u"ORDER BY "_s + order;
    QString sql =
        u"SELECT "_s + flds + u" FROM "_s + table.trimmed().toString() + u' ' + w + u' ' + order;
    if (addSemicolon)
        sql += u';';
    return sql;
}

// Keeps two comma lists in step: a name enters one exactly when its literal enters the other, so
// items at the same position belong together. False means that neither list has changed.
bool AddFieldAndValue(QString &fields, QString &values, QStringView name, QStringView literal,
                      bool logDuplicate)
{
    if (name.isEmpty())
        return false;
    if (ItemInSepList(name, fields)) {
        if (logDuplicate)
            Log(nullptr, cErrCodeSql,
                u"Pokus o duplicitní field "_s + name.toString() + u" ve "_s + fields);
        return false;
    }
    if (!fields.isEmpty()) {
        fields += u',';
        values += u',';
    }
    fields += name;
    values += literal;
    return true;
}

// False covers a value that is not to be added, an empty name and a duplicate; the duplicate is
// not logged on this path.
bool FieldValueToSQLPair(QString &fields, QString &values, QStringView name, const QVariant &value,
                         TAddFieldType addType, int maxLen)
{
    QString literal;
    if (!ValueToSQLLiteral(literal, value, addType, maxLen))
        return false;
    return AddFieldAndValue(fields, values, name, literal, false);
}

void AddSetClause(QString &setList, QStringView name, const QVariant &value, TAddFieldType addType)
{
    // The pair is built in fresh strings, so the duplicate check does not see names already in the
    // set list, and the caller must pass each name once. "A=1" with name B and text x becomes
    // A=1,B='x'.
    QString field, literal;
    if (!FieldValueToSQLPair(field, literal, name, value, addType, -1))
        return;
    if (!setList.isEmpty())
        setList += u',';
    setList += field + u'=' + literal;
}

// The values go in as one text, so their number and order must already match the fields.
QString BuildInsertSQL(QStringView table, QStringView fields, QStringView values,
                       bool updateOrInsert, QStringView matching)
{
    if (!checkName(table, u"Tabulka") || !checkNameList(fields, false))
        return {};
    const QString match = matching.trimmed().toString();
    if (!match.isEmpty() && !checkNameList(match, false))
        return {};
    QString sql = u"INSERT INTO "_s + table.trimmed().toString() + u" ("_s + fields.toString() +
                  u") VALUES ("_s + values.toString() + u')';
    // MATCHING belongs to UPDATE OR INSERT, so giving such fields selects that form even if
    // updateOrInsert is false. Without them Firebird matches on the primary key.
    if (updateOrInsert || !match.isEmpty())
        sql = u"UPDATE OR "_s + sql;
    if (!match.isEmpty())
        sql += u" MATCHING("_s + match + u')';
    return sql + u';' + kCRLF;
}

// The value becomes one quoted text; a NULL, a raw number or several fields need
// BuildUpdateSQLRaw.
QString BuildUpdateSQL(QStringView table, QStringView keyField, QStringView keyValue,
                       QStringView field, QStringView value)
{
    return BuildUpdateSQLRaw(table, keyField, keyValue, field, QuoteApos(value));
}

// Puts the key first and leaves matching empty, which makes BuildUpdateFromLists take the first
// name as the key. Table T, key ID with 5, fields A,B and values 1,'x' give UPDATE T SET A=1,B='x'
// WHERE ID='5';
QString BuildUpdateSQLRaw(QStringView table, QStringView keyField, QStringView keyValue,
                          QStringView fields, QStringView values)
{
    return BuildUpdateFromLists(table, keyField.toString() + u',' + fields.toString(),
                                QuoteApos(keyValue) + u',' + values.toString(), {});
}

QString BuildUpdateFromLists(QStringView table, QStringView fields, QStringView values,
                             QStringView matching)
{
    const QStringList names = splitNames(fields);
    // One key and one field to set are the least that makes a statement; fewer names give an empty
    // text without an error entry.
    if (names.size() < 2)
        return {};
    if (!checkName(table, u"Tabulka") || !checkNameList(fields, false))
        return {};
    // A comma inside apostrophes does not split, so 'a,b' is one value. Any other comma starts a
    // new value, and the count must equal that of the names.
    const QStringList vals = splitQuoted(values, u',');
    if (vals.size() != names.size()) {
        sqlError(u"Počet hodnot neodpovídá počtu polí: "_s + fields.toString());
        return {};
    }
    QStringList keys = splitNames(matching.trimmed());
    if (matching.trimmed().isEmpty())
        keys = {names.first()};
    QString set, where;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i].isEmpty())
            continue;
        const QString pair = names[i] + u'=' + vals[i];
        // Keys are found without regard to case and joined with AND. A matching name that is not
        // among the fields adds no condition.
        if (keys.contains(names[i], Qt::CaseInsensitive)) {
            AddToWhere(where, pair, u"AND", 0);
        } else {
            if (!set.isEmpty())
                set += u',';
            set += pair;
        }
    }
    // Every listed field was a key, so nothing is left to set; no error is recorded.
    if (set.isEmpty())
        return {};
    // An UPDATE without a key would change every row.
    if (where.isEmpty()) {
        sqlError(u"UPDATE bez podmínky není povolen: "_s + table.toString());
        return {};
    }
    return u"UPDATE "_s + table.trimmed().toString() + u" SET "_s + set + u" WHERE "_s + where +
           u';' + kCRLF;
}

// Pairs fields with values by position. With multi a value is a text of the condition language,
// otherwise a literal to compare with; firstOnly stops after the first pair. Table T, field ID,
// value $I10-20 and multi give DELETE FROM T WHERE ((ID>=10) AND (ID<=20));
QString BuildDeleteSQL(QStringView table, QStringView fields, QStringView values, bool firstOnly,
                       bool multi)
{
    if (!checkName(table, u"Tabulka"))
        return {};
    // A DELETE without a condition empties the table.
    if (fields.trimmed().isEmpty() && values.trimmed().isEmpty()) {
        sqlError(u"DELETE bez podmínky není povolen: "_s + table.toString());
        return {};
    }
    if (!checkNameList(fields, false))
        return {};
    const QStringList names = splitNames(fields);
    const QStringList vals = values.isEmpty() ? QStringList() : splitQuoted(values, u',');
    QString where;
    for (qsizetype i = 0; i < std::min(names.size(), vals.size()); ++i) {
        if (multi)
            AddToWhere(
                where,
                GetWhereMultiSimple(vals[i], names[i], gwmAllowEmptyGlobal | gwmValuesInQuot),
                u"AND", 1);
        else
            AddWhereConditionText(where, names[i], vals[i], u"AND", 0, 0);
        if (firstOnly)
            break;
    }
    // No pair gave a condition, for example because the values were empty. No statement is built,
    // and no error is recorded here.
    if (where.isEmpty())
        return {};
    return u"DELETE FROM "_s + table.trimmed().toString() + u" WHERE "_s + where + u';' + kCRLF;
}

// Outside apostrophes ";" means AND between groups, "," OR between items and "&" AND between
// parts. A leading "!" excludes an item with AND NOT, and "|!" joins it with OR NOT. For field F,
// "1,2,!3" gives (F='1' OR F='2') AND NOT (F='3'), apart from an extra blank.
QString GetWhereMultiData(QStringView conditions, const TFieldProcessorData &data)
{
    if (data.IDField.trimmed().isEmpty() && data.IDFieldIntegerVal.isEmpty())
        return {};
    if (conditions.isEmpty() && !(data.GetWhereMultiOpts & gwmAllowEmptyGlobal))
        return {};
    TFieldProcessorData d = data;
    // The caller's choice only decides above whether a wholly empty input gives a condition. From
    // here on empty parts count, unless gwmNullAndEmptySkip drops them in MultiConditionItem.
    d.GetWhereMultiOpts |= gwmAllowEmptyGlobal;

    QString result;
    int groupNo = 0;
    for (const QString &group : splitQuoted(conditions, u';')) {
        QString groupText;
        for (QString item : splitQuoted(group, u',')) {
            bool orNot = false;
            bool negated = false;
            if (item.startsWith(u'|')) {
                orNot = true;
                item = item.mid(1).trimmed();
            }
            // Taken off here so that NOT covers the item with all its "&" parts; a "!" after "&"
            // is left to MultiConditionItem and negates that part alone.
            if (item.startsWith(u'!')) {
                negated = true;
                item = item.mid(1).trimmed();
            }
            const QStringList parts = splitQuoted(item, u'&');
            QString partsText;
            for (const QString &part : parts)
                AddToWhere(partsText, MultiConditionItem(part, d), u"AND", 0);
            if (parts.size() > 1 && !partsText.isEmpty())
                partsText = u'(' + partsText + u')';
            if (!negated)
                AddToWhere(groupText, partsText, u"OR", 1);
            else
                AddToWhere(groupText, partsText, orNot ? u"OR" : u"AND", 1 | 16);
        }
        // An empty group must not raise the number, or the next one would be joined to an empty
        // first group.
        if (groupText.isEmpty())
            continue;
        ++groupNo;
        // A single group gets no added brackets. From the second on each is bracketed, because
        // groups are joined with AND and may hold OR: "1,2;3" gives (F='1' OR F='2') AND (F='3').
        if (groupNo == 1) {
            result = groupText;
        } else if (groupNo == 2) {
            result =
                u'(' + StripParentheses(result) + u") AND ("_s + StripParentheses(groupText) + u')';
        } else {
            result += u" AND ("_s + StripParentheses(groupText) + u')';
        }
    }
    return result;
}

QString GetWhereMulti(QStringView conditions, QStringView idField, QStringView idFieldIntegerVal,
                      QStringView intValuePrefix, TGetWhereMultiOpts opts)
{
    TFieldProcessorData data;
    data.GetWhereMultiOpts = opts;
    data.IDField = idField.toString();
    data.IDFieldIntegerVal = idFieldIntegerVal.toString();
    data.IntValuePrefix = intValuePrefix.toString();
    return GetWhereMultiData(conditions, data);
}

// With no integer field or prefix, a range gets quoted ends unless the value itself carries "$I"
// or "$F".
QString GetWhereMultiSimple(QStringView conditions, QStringView idField, TGetWhereMultiOpts opts)
{
    return GetWhereMulti(conditions, idField, {}, {}, opts);
}

QString QualifyFieldName(QStringView name, QStringView qualifier)
{
    if (qualifier.isEmpty())
        return name.toString();
    const QStringView n = name.trimmed();
    const QStringView q = qualifier.trimmed();
    // Only the part after the last dot is tested, so a name that already has a qualifier can be
    // given a new one.
    const QStringView bare = n.contains(u'.') ? n.sliced(n.lastIndexOf(u'.') + 1) : n;
    if (!IsNameOrStar(bare, true) || !IsNameOrStar(q, false))
        return name.toString();
    return ReplaceQualifier(n, q, u".");
}

// Lists the numbers of the set bits from low to high: 5 (binary 0101) gives "0,2", and 0 gives an
// empty text. Bits 4 to 7 are ignored.
QString BitsToDigitList(uint8_t bits)
{
    QString out;
    for (int bit = 0; bit < 4; ++bit) {
        if (!(bits & (1 << bit)))
            continue;
        if (!out.isEmpty())
            out += u',';
        out += QChar(u'0' + bit);
    }
    return out;
}
