// Firebird SQL texts built from values: literals, conditions, WHERE texts, the condition
// language for id lists and ranges, and SELECT, INSERT, UPDATE OR INSERT, UPDATE and DELETE
// statements. Nothing here runs SQL. Table and field names must be SQL identifiers; a name
// that is not, and a DELETE or UPDATE that would touch every row, give an empty text and
// error 701 in the global error object.
#pragma once

#include <QFlags>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstdint>

// How a value's SQL literal is written.
enum TAddFieldTypeFlag {
    afConvertEmptyToNull = 0x01,
    afNullNoAdd = 0x02,
    afWithoutApostroph = 0x04,
    afSkipEmpty = 0x08,
    afOnlyStrTypeWithApostroph = 0x10,
    afUseToDbValueBIN = 0x20,
};
Q_DECLARE_FLAGS(TAddFieldType, TAddFieldTypeFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(TAddFieldType)

enum TGetWhereMultiOpt {
    gwmAllowEmptyGlobal = 0x01,
    gwmIgnoreTypePrefix = 0x02,
    gwmNullAndEmptySkip = 0x04,
    gwmValuesInQuot = 0x08,
    gwmCharUseCoalesce = 0x10,
};
Q_DECLARE_FLAGS(TGetWhereMultiOpts, TGetWhereMultiOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGetWhereMultiOpts)

// The settings of the condition language.
class TFieldProcessorData
{
public:
    TGetWhereMultiOpts GetWhereMultiOpts;
    QString IDField;
    QString IntValuePrefix;
    QString IDFieldIntegerVal;
};

// A NULL variant: invalid, or holding nullptr.
bool IsNullVariant(const QVariant &Value);
// Letters, digits, "_" and "$", beginning with a letter; or a double-quoted name.
bool IsSQLIdentifier(QStringView Name);

QString TerminateSQL(QStringView Text);
// False when the value is not added: an empty text with afSkipEmpty or a raw text that is no
// number (out unchanged), NULL with afNullNoAdd (out "NULL"). A text "GEN_ID(name, n)" goes in
// raw.
bool ValueToSQLLiteral(QString &out, const QVariant &value, TAddFieldType addType, int maxLen);

QString SQLConditionText(QStringView field, QStringView valueText, QStringView oper,
                         uint8_t condFlags);
QString SQLCondition(QStringView field, const QVariant &value, QStringView oper, uint8_t condFlags);
void AddToWhere(QString &where, QStringView condition, QStringView logic, uint8_t whereFlags);
void AddWhereCondition(QString &where, QStringView field, const QVariant &value, QStringView oper,
                       QStringView logic, uint8_t whereFlags, uint8_t condFlags);
void AddWhereConditionText(QString &where, QStringView field, QStringView valueText,
                           QStringView logic, uint8_t whereFlags, uint8_t condFlags);

QString BuildSelectSQL(QStringView table, QStringView where, QStringView orderBy,
                       QStringView fields, bool addSemicolon);

bool AddFieldAndValue(QString &fields, QString &values, QStringView name, QStringView literal,
                      bool logDuplicate);
bool FieldValueToSQLPair(QString &fields, QString &values, QStringView name, const QVariant &value,
                         TAddFieldType addType, int maxLen);
void AddSetClause(QString &setList, QStringView name, const QVariant &value, TAddFieldType addType);

QString BuildInsertSQL(QStringView table, QStringView fields, QStringView values,
                       bool updateOrInsert, QStringView matching);
QString BuildUpdateSQL(QStringView table, QStringView keyField, QStringView keyValue,
                       QStringView field, QStringView value);
QString BuildUpdateSQLRaw(QStringView table, QStringView keyField, QStringView keyValue,
                          QStringView fields, QStringView values);
QString BuildUpdateFromLists(QStringView table, QStringView fields, QStringView values,
                             QStringView matching);
QString BuildDeleteSQL(QStringView table, QStringView fields, QStringView values, bool firstOnly,
                       bool multi);

QString GetWhereMulti(QStringView conditions, QStringView idField, QStringView idFieldIntegerVal,
                      QStringView intValuePrefix, TGetWhereMultiOpts opts);
QString GetWhereMultiSimple(QStringView conditions, QStringView idField, TGetWhereMultiOpts opts);
QString GetWhereMultiData(QStringView conditions, const TFieldProcessorData &data);

QString QualifyFieldName(QStringView name, QStringView qualifier);
QString BitsToDigitList(uint8_t bits);
