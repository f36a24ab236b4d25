/*
 * Checks the SQL builders twice: first by the exact text they return, then by running their
 * statements on a Firebird server and reading the rows back. Conditions made by SQLCondition,
 * SQLConditionText and GetWhereMulti are passed to BuildSelectSQL as its where text, and
 * TFieldValuesList turns a row of values into import statements. Builders report a refusal through
 * the global error object and return an empty text. That object is shared between tests, so each
 * test holds a guard that clears it at both ends.
 */
#include "framework/formats/sqlbuilders.h"

#include "support/firebird.h"
#include "support/qtprinters.h"

#include "framework/base/errorobject.h"
#include "framework/formats/fieldvalueslist.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Clears the global error object before and after a test.
struct GlobalErrGuard
{
    // An error left by an earlier test would fail the checks for 0 here. The destructor also runs
    // when an ASSERT leaves the test early.
    GlobalErrGuard() { GlobalErr()->ClearError(); }
    ~GlobalErrGuard() { GlobalErr()->ClearError(); }
};

} // namespace

TEST(SQLBuilders, StatementTexts)
{
    const GlobalErrGuard guard;
    // The builders run while this array is being filled, so the guard has to be declared before
    // it.
    struct Case
    {
        // A few arguments have special forms. The field list ? becomes * and the order ?pk becomes
        // column 1. A matching list turns INSERT into UPDATE OR INSERT. With no key given,
        // BuildUpdateFromLists uses the first field as the key, so a list of one field leaves
        // nothing to set and gives an empty text.
        QString got;
        // For a null value flag 2 gives IS NULL or IS NOT NULL, and flag 1 gives no condition.
        // Flag 8 puts % on both sides, and flag 16 wraps the field in COALESCE. An empty text with
        // flag 0 gets COALESCE too, so that it also finds rows holding NULL.
        QString expected;
    } cases[] = {
        {BuildSelectSQL(u"T", u"", u"?pk", u"?", true), u"SELECT * FROM T  ORDER BY 1;"_s},
        {BuildSelectSQL(u"T", u"I001=1", u"I002", u"I001,I002", false),
         u"SELECT I001,I002 FROM T WHERE I001=1 ORDER BY I002"_s},
        {BuildInsertSQL(u"T", u"A,B", u"1,'x'", false, u""),
         u"INSERT INTO T (A,B) VALUES (1,'x');\r\n"_s},
        {BuildInsertSQL(u"T", u"A,B", u"1,'x'", false, u"A"),
         u"UPDATE OR INSERT INTO T (A,B) VALUES (1,'x') MATCHING(A);\r\n"_s},
        {BuildUpdateSQL(u"T", u"A", u"k'1", u"B", u"v,w"),
         u"UPDATE T SET B='v,w' WHERE A='k''1';\r\n"_s},
        {BuildUpdateFromLists(u"T", u"A", u"1", u""), QString()},
        {BuildDeleteSQL(u"T", u"A,B", u"1,'x'", true, false), u"DELETE FROM T WHERE A=1;\r\n"_s},
        {TerminateSQL(u" SELECT 1; "), u"SELECT 1;"_s},
        {TerminateSQL(u"SELECT 1"), u"SELECT 1;"_s},
        {SQLCondition(u"F", QVariant(), u"=", 2), u"F IS NULL"_s},
        {SQLCondition(u"F", QVariant(), u"<>", 2), u"F IS NOT NULL"_s},
        {SQLCondition(u"F", QVariant(), u"=", 1), QString()},
        {SQLCondition(u"F", u"ab"_s, u"LIKE", 8), u"F LIKE '%ab%'"_s},
        {SQLCondition(u"F", u"a'b"_s, u"=", 16), u"COALESCE(F,'')='a''b'"_s},
        {SQLConditionText(u"F", u"''", u"=", 0), u"COALESCE(F,'')=''"_s},
        // Word operators never run into the field or the value.
        {SQLConditionText(u"F", u"''", u"LIKE", 0), u"COALESCE(F,'') LIKE ''"_s},
        {SQLConditionText(u"F", u"''", u"like", 2), u"F like ''"_s},
        {SQLConditionText(u"F", u"'a'", u"STARTING WITH", 0), u"F STARTING WITH 'a'"_s},
        {SQLCondition(u"F", u""_s, u"STARTING WITH", 2), u"F STARTING WITH ''"_s},
        {SQLCondition(u"F", u""_s, u"STARTING WITH", 0), u"COALESCE(F,'') STARTING WITH ''"_s},
        {SQLCondition(u"F", u""_s, u"LIKE", 2), u"F=''"_s},
        {GetWhereMulti(u"$I5-9", u"F", u"", u"", {}), u"((F>=5) AND (F<=9))"_s},
        // Ends beyond 64 bits are no integers: a text range.
        {GetWhereMulti(u"$I1-99999999999999999999", u"F", u"", u"", {}),
         u"((F>='1') AND (F<='99999999999999999999'))"_s},
        {GetWhereMulti(u"1,2", u"F", u"", u"", {}), u"F='1' OR F='2'"_s},
        {GetWhereMulti(u"!3", u"F", u"", u"", {}), u" NOT (F='3')"_s},
        {GetWhereMulti(u"$F1.50-+2", u"F", u"", u"", {}), u"((F>=1.50) AND (F<=2))"_s},
        {GetWhereMulti(u"$F1.5-x", u"F", u"", u"", {}), u"((F>='1.5') AND (F<='x'))"_s},
        {GetWhereMulti(u"a-c;x", u"F", u"", u"", {}), u"((F>='a') AND (F<='c')) AND (F='x')"_s},
        {QualifyFieldName(u"p.I001", u"q"), u"q.I001"_s},
        {QualifyFieldName(u"COUNT(*)", u"q"), u"COUNT(*)"_s},
        {BitsToDigitList(0b1011), u"0,1,3"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.expected);
    // The update with nothing to set returns an empty text too, but it must not count as an error.
    EXPECT_EQ(GlobalErr()->XLastError(), 0);
}

TEST(SQLBuilders, UnsafeStatementsAreRefusedWithError)
{
    const GlobalErrGuard guard;
    // A delete without a key would empty the table, and an update whose key C is not among its
    // fields has no value to search by. The others carry a second statement, an assignment or a
    // subquery where a plain name belongs.
    const QString refused[] = {
        BuildDeleteSQL(u"T", u"", u"", false, false),
        BuildUpdateFromLists(u"T", u"A,B", u"1,2", u"C"),
        BuildInsertSQL(u"T; DROP TABLE X", u"A", u"1", false, u""),
        BuildInsertSQL(u"T", u"A,B=1", u"1,2", false, u""),
        BuildSelectSQL(u"T", u"", u"", u"A,(SELECT 1)", false),
    };
    for (const QString &sql : refused) {
        EXPECT_TRUE(sql.isEmpty()) << sql.toStdString();
    }
    // The number is read once after the five calls, so it shows that a refusal was reported but
    // not by which call.
    EXPECT_EQ(GlobalErr()->XLastError(), 701);
}

TEST(SQLBuilders, LiteralsByFlags)
{
    const GlobalErrGuard guard;
    struct Case
    {
        QVariant value;
        // afWithoutApostroph writes the text bare, which is allowed for a number such as 12. "1 OR
        // 1=1" would become part of the statement, so nothing is written.
        TAddFieldType flags;
        // False does not always mean an untouched output: with afNullNoAdd the literal NULL is
        // written and the result is still false.
        bool added;
        QString literal;
    } cases[] = {
        {u"O'Neil"_s, {}, true, u"'O''Neil'"_s},
        {QVariant(), {}, true, u"NULL"_s},
        {QVariant(), afNullNoAdd, false, u"NULL"_s},
        {u""_s, afSkipEmpty, false, u"-"_s},
        {u""_s, afConvertEmptyToNull, true, u"NULL"_s},
        {u"GEN_ID(G_ITEMS, 1)"_s, {}, true, u"GEN_ID(G_ITEMS, 1)"_s},
        // Not the plain generator form: an ordinary quoted text.
        {u"GEN_ID(G, 1); DELETE FROM T"_s, {}, true, u"'GEN_ID(G, 1); DELETE FROM T'"_s},
        {u"12"_s, afWithoutApostroph, true, u"12"_s},
        {u"1 OR 1=1"_s, afWithoutApostroph, false, u"-"_s},
    };
    for (const Case &c : cases) {
        // The dash is a marker. If it is still there after the call, nothing was written.
        QString out = u"-"_s;
        EXPECT_EQ(ValueToSQLLiteral(out, c.value, c.flags, -1), c.added) << c.literal.toStdString();
        EXPECT_EQ(out, c.literal);
    }
}

// Every builder's statement as a real Firebird 3 server prepares and runs it.
TEST(SQLBuilders, StatementsRunOnFirebird)
{
    const GlobalErrGuard guard;
    FirebirdServer fb;
    ASSERT_TRUE(fb.isRunning()) << fb.error().toStdString();
    const QString db = fb.createDatabase(u"sql.fdb"_s);
    ASSERT_FALSE(db.isEmpty());

    // I003 has two decimals, so 2.5 comes back as 2.50. I004 is not filled by the inserts and
    // stays NULL until an update sets it.
    QString script = u"CREATE TABLE ITEMS (I001 INTEGER NOT NULL PRIMARY KEY, I002 VARCHAR(40), "
                     "I003 NUMERIC(10,2), I004 VARCHAR(40));\n"
                     "CREATE SEQUENCE G_ITEMS;\nCOMMIT;\n"_s;
    // The list is returned in a unique_ptr that lives to the end of the calling statement, long
    // enough for GetRowImportSQL. The price goes in without apostrophes, as a bare number.
    const auto row = [](int id, const QVariant &name, const QVariant &price) {
        auto list = std::make_unique<TFieldValuesList>();
        list->AddOrSetField(u"I001"_s, id, {});
        list->AddOrSetField(u"I002"_s, name, {});
        list->AddOrSetField(u"I003"_s, price, afWithoutApostroph);
        return list;
    };
    script += row(1, u"O'Neil, \"x\""_s, u"1.50"_s)->GetRowImportSQL(u"ITEMS", iraInsert, {});
    script += row(2, QVariant(), u"2.25"_s)->GetRowImportSQL(u"ITEMS", iraInsert, {});
    script += row(3, u"three"_s, u"3"_s)->GetRowImportSQL(u"ITEMS", iraInsert, {});
    script += row(4, u"four"_s, u"4"_s)->GetRowImportSQL(u"ITEMS", iraInsert, {});
    // Row 2 already exists with no name and the price 2.25. Matching on I001 must update it to two
    // and 2.50 instead of failing on the primary key.
    script += row(2, u"two"_s, u"2.5"_s)->GetRowImportSQL(u"ITEMS", iraUpdateOrInsert, u"I001"_s);
    // The value holds an apostrophe and a whole statement. It has to arrive as plain text in row
    // 3, and the later selects show that the table is still there.
    script += BuildUpdateSQL(u"ITEMS", u"I001", u"3", u"I004", u"it's; DROP TABLE ITEMS");
    // The first field is the key, and the bare NULL in the value list is the SQL keyword. Row 4
    // loses its name and becomes the NULL case for the selects below.
    script += BuildUpdateFromLists(u"ITEMS", u"I001,I002", u"4,NULL", u"");
    {
        TFieldValuesList gen;
        // A new sequence in Firebird 3 starts from 0, so a step of 10 gives 10. The delete below
        // relies on that key, and a leftover row would show up in the results.
        gen.AddOrSetField(u"I001"_s, u"GEN_ID(G_ITEMS, 10)"_s, {});
        gen.AddOrSetField(u"I002"_s, u"gen"_s, {});
        script += gen.GetRowImportSQL(u"ITEMS", iraInsert, {});
    }
    script += BuildDeleteSQL(u"ITEMS", u"I001", u"10", false, false);
    // A text range read from the row's value deletes "y" only; "zz" sorts after "z".
    script += row(5, u"y"_s, u"5"_s)->GetRowImportSQL(u"ITEMS", iraInsert, {});
    script += row(6, u"zz"_s, u"6"_s)->GetRowImportSQL(u"ITEMS", iraInsert, {});
    {
        TFieldValuesList range;
        range.AddOrSetField(u"I002"_s, u"x-z"_s, {});
        script += range.GetRowImportSQL(u"ITEMS", iraDeleteEx, {});
    }
    // Row 6 must survive the range delete and is removed here by its key. The selects then see
    // rows 1 to 4.
    script += BuildDeleteSQL(u"ITEMS", u"I001", u"6", false, false);
    // SET LIST ON makes isql print one column per line, as a name and a value, which the
    // comparison below is built on.
    script += u"COMMIT;\nSET LIST ON;\n"_s;
    const QString select =
        BuildSelectSQL(u"ITEMS", GetWhereMulti(u"$I1-3,4", u"I001", u"", u"", {}), u"I001",
                       u"I001,I002,I003,I004", true);
    // An empty text means the builder refused. Without this stop the script would run on and fail
    // later with a less clear message.
    ASSERT_FALSE(select.isEmpty());
    script += select + u'\n';
    // The ends 2.4 and 3 are compared as numbers and both belong to the range: 2.50 and 3.00
    // match, 1.50 and 4.00 do not.
    script += BuildSelectSQL(u"ITEMS", GetWhereMulti(u"$F2.4-3", u"I003", u"", u"", {}), u"?pk",
                             u"I001", true) +
              u'\n';
    script +=
        BuildSelectSQL(u"ITEMS", SQLCondition(u"I002", QVariant(), u"=", 2), u"", u"I001", true) +
        u'\n';

    script +=
        BuildSelectSQL(u"ITEMS", SQLCondition(u"I002", u"hre"_s, u"LIKE", 8), u"", u"I001", true) +
        u'\n';
    // I004 is NULL in rows 1, 2 and 4. They are found because COALESCE turns NULL into an empty
    // text, while row 3 holds a text.
    script +=
        BuildSelectSQL(u"ITEMS", SQLCondition(u"I004", u""_s, u"=", 0), u"I001", u"I001", true) +
        u'\n';
    // Every text starts with the empty text, but NULL does not, so the second condition finds rows
    // 1 to 3 and leaves out row 4.
    for (const QString &where : {SQLConditionText(u"I004", u"''", u"LIKE", 0),
                                 SQLCondition(u"I002", u""_s, u"STARTING WITH", 2),
                                 SQLConditionText(u"I002", u"'t'", u"STARTING WITH", 0)})
        script += BuildSelectSQL(u"ITEMS", where, u"I001", u"I001", true) + u'\n';
    const ProcessResult r = fb.isql(db, script);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << "\n" << script.toStdString();
    const QString out = QString::fromUtf8(r.out);
    QStringList lines;
    // isql pads the names and puts blank lines between records. Blank lines are dropped and runs
    // of spaces shrink to one, so the lines compare exactly.
    for (const QString &line : out.split(u'\n')) {
        if (!line.trimmed().isEmpty())
            lines << line.simplified();
    }
    const QStringList expected = {
        u"I001 1"_s,
        u"I002 O'Neil, \"x\""_s,
        u"I003 1.50"_s,
        u"I004 <null>"_s,
        u"I001 2"_s,
        u"I002 two"_s,
        u"I003 2.50"_s,
        u"I004 <null>"_s,
        u"I001 3"_s,
        u"I002 three"_s,
        u"I003 3.00"_s,
        u"I004 it's; DROP TABLE ITEMS"_s,
        u"I001 4"_s,
        u"I002 <null>"_s,
        u"I003 4.00"_s,
        u"I004 <null>"_s,
        // decimal range 2.4 to 3
        u"I001 2"_s,
        u"I001 3"_s,
        // I002 IS NULL
        u"I001 4"_s,
        // LIKE '%hre%'
        u"I001 3"_s,
        // COALESCE(I004,'')=''
        u"I001 1"_s,
        u"I001 2"_s,
        u"I001 4"_s,
        // COALESCE(I004,'') LIKE ''
        u"I001 1"_s,
        u"I001 2"_s,
        u"I001 4"_s,
        // I002 STARTING WITH ''
        u"I001 1"_s,
        u"I001 2"_s,
        u"I001 3"_s,
        // I002 STARTING WITH 't'
        u"I001 2"_s,
        u"I001 3"_s,
    };
    EXPECT_EQ(lines, expected) << out.toStdString();
    EXPECT_EQ(GlobalErr()->XLastError(), 0);
}
