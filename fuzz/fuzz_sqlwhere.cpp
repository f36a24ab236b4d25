// Builds conditions and statements from arbitrary condition texts and values: every literal
// the builders write must stay closed, so outside text never becomes SQL of its own, and word
// operators never run into the field or the value.
#include "framework/formats/sqlbuilders.h"
#include "framework/text/textquoting.h"
#include "fuzzsupport.h"

#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

// Apostrophes come in pairs when every literal is closed ('' inside one counts twice).
bool literalsClosed(const QString &sql)
{
    return sql.count(u'\'') % 2 == 0;
}

// Every occurrence of the operator stands between blanks (the value holds no letters, so the
// operator's words appear nowhere else).
bool operatorApart(const QString &sql, const QString &oper)
{
    for (qsizetype at = sql.indexOf(oper); at >= 0; at = sql.indexOf(oper, at + 1)) {
        const qsizetype end = at + oper.size();
        if (at == 0 || sql[at - 1] != u' ' || end >= sql.size() || sql[end] != u' ')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList parts = fuzz::partsOf(data, size, 3);
    const QString &conditions = parts[0];
    const QString &value = parts[1];
    const TGetWhereMultiOpts opts = TGetWhereMultiOpts::fromInt(fuzz::pickOf(parts[2], 32));

    fuzz::require(literalsClosed(GetWhereMulti(conditions, u"F", u"", u"", opts)),
                  "GetWhereMulti leaves a literal open");
    fuzz::require(literalsClosed(GetWhereMulti(conditions, u"F", u"I", u"N", opts)),
                  "GetWhereMulti with an integer field leaves a literal open");
    fuzz::require(literalsClosed(GetWhereMultiSimple(conditions, u"F", opts)),
                  "GetWhereMultiSimple leaves a literal open");

    // A condition text is SQL already; a value is data.
    QString where;
    AddWhereConditionText(where, u"F", QuoteApos(value), u"AND", 0, uint8_t(opts.toInt()));
    AddWhereCondition(where, u"G", QVariant(value), u"=", u"OR", 0, 0);
    fuzz::require(literalsClosed(where), "a where condition leaves a literal open");

    QString noLetters = value;
    noLetters.removeIf([](QChar c) { return c.isLetter(); });
    for (const QString &oper : {u"LIKE"_s, u"STARTING WITH"_s, u"CONTAINING"_s}) {
        const uint8_t flags = uint8_t(fuzz::pickOf(parts[2], 64));
        for (const QString &valueText : {QuoteApos(noLetters), u"''"_s})
            fuzz::require(operatorApart(SQLConditionText(u"F", valueText, oper, flags), oper),
                          "an operator runs into the field or the value");
        fuzz::require(operatorApart(SQLCondition(u"F", QVariant(noLetters), oper, flags), oper),
                      "an operator runs into the field or the value");
    }

    QString setList;
    AddSetClause(setList, u"F", QVariant(value),
                 TAddFieldType::fromInt(fuzz::pickOf(parts[2], 64)));
    fuzz::require(literalsClosed(setList), "a set clause leaves a literal open");
    fuzz::require(literalsClosed(BuildUpdateSQL(u"T", u"ID", value, u"F", value)),
                  "an update leaves a literal open");
    return 0;
}
