/*
 * Covers an ordered list of named values that can be turned into text, SQL literals, whole row
 * statements or XML, and filled from XML again. The type given with each field decides how a null
 * or empty value is written, whether it is left out, and whether it gets apostrophes. The
 * statements build on those same types. A callback can refuse names, and it takes effect both for
 * single additions and for copying or loading many fields.
 */
#include "framework/formats/fieldvalueslist.h"

#include "support/qtprinters.h"
#include "support/xmllint.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Adding or setting returns the index of the field and finds names without regard to case, so "a"
// overwrites "A" at index 0. AddNew does not look for an existing name and appends a duplicate at
// index 1. An empty or refused name gives -1.
TEST(FieldValuesList, AddSetAndRefusedNames)
{
    TFieldValuesList list;
    list.OnAddFieldCheckEvent = [](const QString &name) { return name != u"SECRET"; };
    EXPECT_EQ(list.AddOrSetField(u"A"_s, 1, {}), 0);
    EXPECT_EQ(list.AddOrSetField(u"a"_s, 2, afSkipEmpty), 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetValueVarN(u"A").toInt(), 2);
    EXPECT_EQ(list.GetItemN(u"A")->AddType, TAddFieldType(afSkipEmpty));
    EXPECT_EQ(list.AddNew(u"A"_s, 3, {}), 1);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.AddOrSetField(QString(), 1, {}), -1);
    EXPECT_EQ(list.AddNew(QString(), 1, {}), -1);
    EXPECT_EQ(list.AddOrSetField(u"SECRET"_s, 1, {}), -1);
    // Setting a value by name must not be a way round the check, so the refused field does not
    // appear here either.
    list.SetValueVarN(u"SECRET"_s, 1);
    EXPECT_FALSE(list.Exist(u"SECRET"));

    TFieldValuesList other;
    other.AddOrSetField(u"B"_s, u"b"_s, {});
    other.AddOrSetField(u"SECRET"_s, u"s"_s, {});
    other.AddOrSetField(u"a"_s, 9, {});
    // With two fields named A in the list, the value 9 goes to the first one. B is appended, and
    // SECRET is refused although the other list holds it.
    list.SetOrAddFieldsFromList(other);
    EXPECT_EQ(list.GetValueVarI(0).toInt(), 9);
    EXPECT_EQ(list.GetValueStrN(u"B"), u"b"_s);
    EXPECT_FALSE(list.Exist(u"SECRET"));
    // Assign replaces the contents but keeps the check of the receiving list, so the names come
    // from the other list in its order, without SECRET.
    list.Assign(other);
    QStringList names;
    list.FillNames(names);
    EXPECT_EQ(names, (QStringList{u"B"_s, u"a"_s}));
}

// An empty literal means that the field is to be left out, which differs from the literal NULL. A
// name that is not in the list gives NULL. Apostrophes inside a text are doubled, and a number is
// quoted as well unless its type says otherwise.
TEST(FieldValuesList, ValueTextsAndLiterals)
{
    TFieldValuesList list;
    list.AddOrSetField(u"N"_s, QVariant(), {});
    list.AddOrSetField(u"NN"_s, QVariant(), afNullNoAdd);
    list.AddOrSetField(u"E"_s, u""_s, afConvertEmptyToNull);
    list.AddOrSetField(u"S"_s, u""_s, afSkipEmpty);
    list.AddOrSetField(u"Q"_s, u"it's"_s, {});
    list.AddOrSetField(u"F"_s, 1.5, {});
    list.AddOrSetField(u"R"_s, u"12"_s, afWithoutApostroph);
    struct Case
    {
        const char16_t *name;
        QString text;
        QString literal;
    } cases[] = {
        {u"N", {}, u"NULL"_s},           {u"NN", {}, {}},
        {u"E", {}, u"NULL"_s},           {u"S", {}, {}},
        {u"Q", u"it's"_s, u"'it''s'"_s}, {u"F", u"1.5"_s, u"'1.5'"_s},
        {u"R", u"12"_s, u"12"_s},        {u"missing", {}, u"NULL"_s},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(list.GetValueStrN(name), c.text) << name.toStdString();
        EXPECT_EQ(list.GetValueForInsertN(name), c.literal) << name.toStdString();
    }
}

// I003 is empty with afSkipEmpty, so no statement mentions it. Without matching fields an update
// takes the first field as its key: I001 goes into the WHERE part and is not set. With "I001,I002"
// as matching fields only I004 is left to set. The extended delete quotes the number as well and
// reads "1-3" as a range from 1 to 3.
TEST(FieldValuesList, RowStatementsByAction)
{
    TFieldValuesList list;
    list.AddOrSetField(u"I001"_s, 7, afOnlyStrTypeWithApostroph);
    list.AddOrSetField(u"I002"_s, u"O'Neil"_s, {});
    list.AddOrSetField(u"I003"_s, u""_s, afSkipEmpty);
    list.AddOrSetField(u"I004"_s, u"1-3"_s, {});
    struct Case
    {
        TImportRowAction action;
        QString matching;
        QString sql;
    } cases[] = {
        {iraInsert, {}, u"INSERT INTO T (I001,I002,I004) VALUES (7,'O''Neil','1-3');\r\n"_s},
        {iraUpdate, {}, u"UPDATE T SET I002='O''Neil',I004='1-3' WHERE I001=7;\r\n"_s},
        {iraUpdate, u"I001,I002"_s,
         u"UPDATE T SET I004='1-3' WHERE I001=7 AND I002='O''Neil';\r\n"_s},
        {iraUpdateOrInsert, u"I001"_s,
         u"UPDATE OR INSERT INTO T (I001,I002,I004) VALUES (7,'O''Neil','1-3') MATCHING(I001);\r\n"_s},
        {iraDelete, {}, u"DELETE FROM T WHERE I001=7 AND I002='O''Neil' AND I004='1-3';\r\n"_s},
        {iraDeleteEx,
         {},
         u"DELETE FROM T WHERE I001='7' AND I002='O''Neil' AND ((I004>='1') AND (I004<='3'));\r\n"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(list.GetRowImportSQL(u"T", c.action, c.matching), c.sql) << int(c.action);

    // The filter leaves fields out; nothing left gives no statement.
    const auto onlyTexts = [](const TFieldValueQZ &item) {
        return item.FieldValueVar.typeId() == QMetaType::QString;
    };
    EXPECT_EQ(list.GetRowImportSQL(u"T", iraInsert, {}, onlyTexts),
              u"INSERT INTO T (I002,I004) VALUES ('O''Neil','1-3');\r\n"_s);
    TFieldValuesList skipped;
    skipped.AddOrSetField(u"I003"_s, u""_s, afSkipEmpty);
    EXPECT_EQ(skipped.GetRowImportSQL(u"T", iraInsert, {}), QString());
}

// Null and empty text stay apart in the XML: null is written as a self-closed element, empty text
// as a start and an end tag. An external XML tool confirms that the escaping is valid and gives
// back the original text.
TEST(FieldValuesList, XMLEncodesValuesAndReadsBack)
{
    TFieldValuesList empty;
    EXPECT_EQ(empty.GetXML(), u"<record></record>"_s);

    TFieldValuesList list;
    list.AddOrSetField(u"N"_s, QVariant(), {});
    list.AddOrSetField(u"E"_s, u""_s, {});
    list.AddOrSetField(u"T"_s, u"a<b & \"c\" >"_s, {});
    list.AddOrSetField(u"F"_s, 2.25, {});
    const QString xml = list.GetXML();
    EXPECT_TRUE(xml.startsWith(u"<record><N/><E></E><T>"_s)) << xml.toStdString();
    QString complaint;
    EXPECT_TRUE(xmllintAccepts(xml.toUtf8(), &complaint)) << complaint.toStdString();
    EXPECT_EQ(xmllintXPath(xml.toUtf8(), u"string(/record/T)"_s), "a<b & \"c\" >");

    TFieldValuesList back;
    // The reads below depend on these fields, so a failed load ends the test here.
    ASSERT_TRUE(back.SetXMLEx(xml));
    EXPECT_EQ(back.Count(), 4);
    EXPECT_EQ(back.GetValueStrN(u"T"), u"a<b & \"c\" >"_s);
    EXPECT_EQ(back.GetValueStrN(u"F"), u"2.25"_s);
    // Read back with empty texts as NULL.
    EXPECT_EQ(back.GetValueForInsertN(u"E"), u"NULL"_s);

    ASSERT_TRUE(back.SetXMLEx(u"<r><A><x>1</x></A><B>b</B></r>"_s));
    // An element with child elements keeps its inner markup as the value.
    EXPECT_EQ(back.GetValueStrN(u"A"), u"<x>1</x>"_s);
    EXPECT_FALSE(back.SetXMLEx(u"not xml"_s));
    back.OnAddFieldCheckEvent = [](const QString &name) { return name != u"B"; };
    // One refused field makes the result false, but the accepted ones stay loaded. The B from the
    // earlier load is gone as well, so only A is counted.
    EXPECT_FALSE(back.SetXMLEx(u"<r><A>1</A><B>b</B></r>"_s));
    EXPECT_EQ(back.Count(), 1);
}
