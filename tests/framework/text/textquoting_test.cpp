/*
 * Runs the quoting helpers against tables of inputs and expected results, covering quoting,
 * unquoting, scanning for a closing quote and picking quoted values out of longer text. Positions
 * are 1-based and 0 means not found. The SQL literals are also evaluated by a real SQLite through
 * Python, since their written form alone would not prove that they give back the original text.
 */
#include "framework/text/textquoting.h"

#include "support/python.h"
#include "support/qtprinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(TextQuoting, UnquotesTrimmedTextOrLeavesItAsIs)
{
    struct Case
    {
        QString text;
        QString qualifier;
        QString expected;
    };
    // Trimming takes effect only when the trimmed text is enclosed. The same qualifier must stand
    // at both ends, so "<<a<<<<b>>" stays as it is, and an empty qualifier changes nothing.
    const Case cases[] = {
        {u"'it''s'"_s, u"'"_s, u"it's"_s},
        {u"  'a b'  "_s, u"'"_s, u"a b"_s},
        {u"''"_s, u"'"_s, u""_s},
        {u"'"_s, u"'"_s, u"'"_s},
        {u" 'abc "_s, u"'"_s, u" 'abc "_s}, // not enclosed: unchanged, untrimmed
        {u"x'y'"_s, u"'"_s, u"x'y'"_s},
        {u"<<a<<<<b>>"_s, u"<<"_s, u"<<a<<<<b>>"_s},
        {u"##a####b##"_s, u"##"_s, u"a##b"_s},
        {u"###"_s, u"##"_s, u"###"_s}, // shorter than two qualifiers
        {u"'a'"_s, u""_s, u"'a'"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Unquote(c.text, c.qualifier), c.expected) << c.text.toStdString();
    EXPECT_EQ(UnquoteApos(u" 'x''y' "_s), u"x'y"_s);
}

TEST(TextQuoting, QuotesWithQualifier)
{
    EXPECT_EQ(QuoteWithQualifier(u"it's", u"'"), u"'it''s'"_s);
    EXPECT_EQ(QuoteWithQualifier(u"", u"\""), u"\"\""_s);
    EXPECT_EQ(QuoteWithQualifier(u"abc", u""), u"abc"_s);
    // With the last argument true, quotes are added only when the text contains the qualifier: abc
    // stays bare while a'c becomes 'a''c'.
    EXPECT_EQ(QuoteWithQualifier(u"abc", u"'", true), u"abc"_s);
    EXPECT_EQ(QuoteWithQualifier(u"a'c", u"'", true), u"'a''c'"_s);
    EXPECT_EQ(QuoteApos(u"O'Neil"), u"'O''Neil'"_s);
    // Round trip with a two-character qualifier: a##b is quoted as ##a####b## and must come back
    // whole.
    EXPECT_EQ(Unquote(QuoteWithQualifier(u"a##b", u"##"), u"##"), u"a##b"_s);

    EXPECT_EQ(QuoteArgIfNeeded(u"plain"), u"plain"_s);
    EXPECT_EQ(QuoteArgIfNeeded(u"two words"), u"\"two words\""_s);
    EXPECT_EQ(QuoteArgIfNeeded(u"say\"hi"), u"\"say\"\"hi\""_s);
    // Empty text counts as needing quotes, just like blanks, tabs and embedded quotes.
    EXPECT_EQ(QuoteArgIfNeeded(u""), u"\"\""_s);
    EXPECT_EQ(QuoteArgIfNeeded(u"\t"), u"\"\t\""_s);
}

TEST(TextQuoting, SqlLiteralsEvaluateToTheTextInSqlite)
{
    const QStringList texts = {
        u""_s,    u"abc"_s,  u"O'Neil"_s,        u"''"_s,        u"a\r\nb"_s, u"\r\n"_s, u"x\n"_s,
        u"\nx"_s, u"a\0b"_s, u"a'\r'b\n\n\rc"_s, u"žluťoučký"_s,
    };
    // The literal forms themselves, for the simple cases.
    EXPECT_EQ(QuoteSqlText(u""), u"''"_s);
    EXPECT_EQ(QuoteSqlText(u"a'b"), u"'a''b'"_s);
    EXPECT_EQ(QuoteSqlText(u"ab\r\ncd"), u"'ab'||x'0D0A'||'cd'"_s);
    // The explicit length is needed because a view built from the bare literal would end at the
    // NUL.
    EXPECT_EQ(QuoteSqlText(QStringView(u"\0\n", 2)), u"x'000A'"_s);

    QStringList literals;
    for (const QString &t : texts)
        literals << QuoteSqlText(t);
    // The cast matters for texts made only of control characters: x'0D0A' alone is a blob, and the
    // cast turns it into text.
    const QByteArray out =
        pythonOutput(uR"(
import json, sqlite3, sys
db = sqlite3.connect(':memory:')
res = [db.execute('select cast(' + lit + ' as text)').fetchone()[0] for lit in json.load(sys.stdin)]
print(json.dumps(res))
)"_s,
                     {}, QJsonDocument(QJsonArray::fromStringList(literals)).toJson());
    const QJsonArray back = QJsonDocument::fromJson(out).array();
    // Unparsable output gives an empty array, so this stops the test before the loop indexes into
    // it.
    ASSERT_EQ(back.size(), texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i)
        EXPECT_EQ(back[i].toString(), texts[i]) << literals[i].toStdString();
}

TEST(TextQuoting, FindsClosingQuote)
{
    struct Case
    {
        QString text;
        qsizetype start;
        qsizetype expected;
    };
    // An unclosed quote gives the text length, so 'abc yields 4. A doubled quote is skipped as a
    // pair: in 'a''b'x the scan passes 3 and 4 and stops at 6. The result is 0 when start is not
    // on a quote or the quote is the last character.
    const Case cases[] = {
        {u"'abc'x"_s, 1, 5}, {u"'a''b'x"_s, 1, 6}, {u"x'a'"_s, 1, 0},  {u"'"_s, 1, 0},
        {u"'abc"_s, 1, 4},   {u"'a''"_s, 1, 4},    {u"ab'c'"_s, 3, 5}, {u"'a'"_s, 0, 0},
        {u"'a'"_s, 3, 0},    {u"''"_s, 1, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindClosingQuote(c.text, c.start, u'\''), c.expected)
            << c.text.toStdString() << " @" << c.start;
}

TEST(TextQuoting, ReadsQuotedAttributeValue)
{
    QString value = u"old"_s;
    EXPECT_TRUE(GetQuotedAttrValue(u"<a ID=\"x\"\"y\" name=\"n\">"_s, u"id", value));
    EXPECT_EQ(value, u"x\"y"_s);
    EXPECT_TRUE(GetQuotedAttrValue(u"name=\"first\" name2=\"z\""_s, u"name", value));
    EXPECT_EQ(value, u"first"_s); // found at the very start thanks to the lead
    EXPECT_TRUE(GetQuotedAttrValue(u"<a name2=\"z\" name=\"n\">"_s, u"name", value));
    EXPECT_EQ(value, u"n"_s); // name2 does not match " name="
    EXPECT_FALSE(GetQuotedAttrValue(u"<a xname=\"n\">"_s, u"name", value));
    // A failed lookup clears the value left by the previous call.
    EXPECT_EQ(value, QString());
    EXPECT_TRUE(GetQuotedAttrValue(u"k: 'v''w'"_s, u"k", value, u": ", u'\''));
    EXPECT_EQ(value, u"v'w"_s);
}

TEST(TextQuoting, ExtractsQuotedTextAtPosition)
{
    struct Case
    {
        QString text;
        qsizetype start;
        int flags;
        QString expected;
    };
    // Flag 1 returns the raw text with its outer and doubled quotes, flag 2 accepts a quote that
    // is never closed, and 3 combines them without adding the absent closing quote. A start of 0
    // works like 1.
    const Case cases[] = {
        {u"say \"hi\" now"_s, 1, 0, u"hi"_s},
        {u"say \"h\"\"i\" now"_s, 1, 0, u"h\"i"_s},
        {u"say \"h\"\"i\" now"_s, 1, 1, u"\"h\"\"i\""_s},
        {u"\"a\" \"b\""_s, 2, 0, u" "_s}, // the quote at 3 opens, the one at 5 closes
        {u"\"a\" \"b\""_s, 4, 0, u"b"_s},
        {u"no quote"_s, 1, 0, u""_s},
        {u"\"open"_s, 1, 0, u""_s},
        {u"\"op\"\"en"_s, 1, 2, u"op\"en"_s},
        {u"\"op\"\"en"_s, 1, 3, u"\"op\"\"en"_s},
        {u"\"\""_s, 1, 1, u"\"\""_s},
        {u"\"x\""_s, 0, 0, u"x"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExtractQuotedAt(c.text, u'"', c.start, c.flags), c.expected)
            << c.text.toStdString() << " @" << c.start << " flags " << c.flags;
}
