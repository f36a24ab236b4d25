/*
 * Checks currency conversion, currency descriptions and the rate-update SQL. The first three tests
 * each fill a table of their own from the same XML text and read it back by currency id, so they
 * share no state. The last one needs no table object: it takes the SQL from a static method, runs
 * it on a Firebird server and compares the rows left in two tables.
 */
#include "kelvo/tables/wexchange.h"

#include "support/firebird.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// I004 is the price of I003 units, so 18.5 for 100 HUF gives 0.185 each. The other records each
// test an edge: a missing quantity, a zero quantity, a zero rate, and numbers that can't be read.
void loadCurrencies(TWExchange &t)
{
    t.SetFromXmlData(u"<doc>"
                     "<r><I001>HUF</I001><I002>forint</I002><I003>100</I003><I004>18.5</I004>"
                     "<I006>Ft</I006></r>"
                     "<r><I001>EUR</I001><I002>euro</I002><I004>25,125</I004></r>"
                     "<r><I001>ZERO</I001><I002>nic</I002><I003>0</I003><I004>5</I004></r>"
                     "<r><I001>NORATE</I001><I003>10</I003><I004>0</I004></r>"
                     "<r><I001>BAD</I001><I003>x</I003><I004>y</I004></r>"
                     "</doc>"_s);
}

} // namespace

TEST(WExchange, ConvertsBothWays)
{
    TWExchange t(nullptr);
    loadCurrencies(t);
    EXPECT_DOUBLE_EQ(double(t.GetExKurz(u"HUF")), 0.185);
    EXPECT_DOUBLE_EQ(double(t.GetExPrice(200, u"HUF")), 37.0);
    EXPECT_DOUBLE_EQ(double(t.GetExPriceRE(37, u"HUF")), 200.0);
    EXPECT_EQ(t.GetExPrice(u"200", u"HUF"), u"37.00"_s);
    EXPECT_EQ(t.GetExPriceR(u"37", u"hUF"), u"200.00"_s);
    // The amount 1 gives 1 / 0.185 = 5.405..., rounded to 5.41.
    EXPECT_EQ(t.GetExPriceR(u"x", u"HUF"), u"5.41"_s); // an unreadable amount counts as 1
    // Without I003 the quantity is 1; "," reads as the decimal point.
    EXPECT_DOUBLE_EQ(double(t.GetExKurz(u"EUR")), 25.125);
    // Unreadable numbers and an unknown currency both end in a factor of 1, so amounts pass
    // through unchanged.
    EXPECT_DOUBLE_EQ(double(t.GetExKurz(u"BAD")), 1.0);
    EXPECT_DOUBLE_EQ(double(t.GetExKurz(u"USD")), 1.0);
    EXPECT_DOUBLE_EQ(double(t.GetExPrice(7, u"USD")), 7.0);
}

TEST(WExchange, ZeroQuantityOrRateRefusesTheConversion)
{
    TWExchange t(nullptr);
    loadCurrencies(t);
    for (const QString &id : {u"ZERO"_s, u"NORATE"_s}) {
        // The start value -1 shows that a refused call still writes the unchanged amount into
        // result.
        long double result = -1;
        EXPECT_FALSE(t.TryExConvert(50, id, ecdToForeign, result)) << id.toStdString();
        EXPECT_EQ(double(result), 50.0);
        EXPECT_FALSE(t.TryExConvert(50, id, ecdToHome, result));
        EXPECT_EQ(double(result), 50.0);
        EXPECT_DOUBLE_EQ(double(t.GetExPriceRE(50, id)), 50.0);
        EXPECT_EQ(t.GetExPriceR(50, id), u"50.00"_s);
    }
    // HUF converts with the same call, 200 * 18.5 / 100 = 37, so the refusals come from the zeros.
    long double result = 0;
    EXPECT_TRUE(t.TryExConvert(200, u"HUF", ecdToHome, result));
    EXPECT_DOUBLE_EQ(double(result), 37.0);
}

TEST(WExchange, Descriptions)
{
    TWExchange t(nullptr);
    loadCurrencies(t);
    EXPECT_EQ(t.GetCurrDescription(u"HUF"), u"forint"_s);
    EXPECT_EQ(t.GetCurrDescriptionComplet(u"HUF"), u"100 forint = 18,50"_s);
    EXPECT_EQ(t.GetCurrDescriptionComplet(u"USD"), QString());
    EXPECT_EQ(t.GetExDescription(u"HUF"), u"HUF|forint|100|18.50"_s);
    EXPECT_EQ(t.GetExDescription(u"USD"), QString());
    // The suffix is I006, then the id of a known currency without I006, then the passed default.
    EXPECT_EQ(t.GetCurrSuffix(u"HUF", u"-"), u"Ft"_s);
    EXPECT_EQ(t.GetCurrSuffix(u"EUR", u"-"), u"EUR"_s);
    EXPECT_EQ(t.GetCurrSuffix(u"USD", u"-"), u"-"_s);
    EXPECT_TRUE(t.GetExchangeRec(u"EUR").contains(u"<I004>25,125</I004>"));
}

TEST(WExchange, RateUpdateRunsOnFirebird)
{
    FirebirdServer fb;
    ASSERT_TRUE(fb.isRunning()) << fb.error().toStdString();
    const QString db = fb.createDatabase(u"exch.fdb"_s);
    ASSERT_FALSE(db.isEmpty());
    const QString schema =
        u"CREATE TABLE EXCH (I001 VARCHAR(10), I002 VARCHAR(40), I003 NUMERIC(15,4), "
        "I004 NUMERIC(15,4));\n"
        "CREATE TABLE CXEXCH (I001 VARCHAR(10), I002 VARCHAR(40), I003 NUMERIC(15,4), "
        "I004 NUMERIC(15,4));\n"
        "COMMIT;\n"
        "INSERT INTO EXCH VALUES ('O''K', 'a', 1, 1);\n"
        "INSERT INTO EXCH VALUES ('OK', 'b', 1, 1);\n"
        "INSERT INTO CXEXCH VALUES ('O''K', 'a', 1, 1);\n"
        "COMMIT;\n"_s;
    const ProcessResult made = fb.isql(db, schema);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    // An apostrophe in the id stays inside the literal: only that currency changes.
    const QString sql = TWExchange::SetExchangeSQL(u"O'K", 18.5, 100);
    // The update is committed within this run so that the next isql call can read it.
    const ProcessResult run = fb.isql(db, sql + u"\nCOMMIT;\n"_s);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString() << sql.toStdString();
    const ProcessResult r =
        fb.isql(db, u"SELECT 'E', I001, I003, I004 FROM EXCH UNION ALL "
                    "SELECT 'C', I001, I003, I004 FROM CXEXCH ORDER BY 1, 2;\n"_s);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    QStringList rows;
    // isql pads its columns and prints headings; the space in each prefix makes the mark a whole
    // word, so a heading that merely starts with C or E is dropped.
    for (const QString &line : QString::fromUtf8(r.out).split(u'\n')) {
        const QString t = line.simplified();
        if (t.startsWith(u"C ") || t.startsWith(u"E "))
            rows << t;
    }
    EXPECT_EQ(rows, (QStringList{u"C O'K 100.0000 18.5000"_s, u"E O'K 100.0000 18.5000"_s,
                                 u"E OK 1.0000 1.0000"_s}));
}
