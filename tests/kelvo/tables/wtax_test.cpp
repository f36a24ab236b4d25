/*
 * Checks the tax table: the rates it reads from rows, the choice of a default tax, the separated
 * name and symbol lists, and prices with tax. Rows are built as XML text by taxRow and put in
 * through loadTableRows, after which the derived values are read back. The price test checks every
 * result twice, against a hand-computed number and against Python's decimal arithmetic, so that a
 * binary rounding error cannot hide.
 */
#include "kelvo/tables/wtax.h"

#include "decimalpeer.h"

#include "framework/text/formatbase.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The arguments go into the XML unescaped, so they must not contain markup characters. The field
// order is id, name, rate, options and symbol; I004 is left out.
QString taxRow(const QString &id, const QString &name, const QString &rate, const QString &opts,
               const QString &symbol)
{
    return u"<r><I001>"_s + id + u"</I001><I002>"_s + name + u"</I002><I003>"_s + rate +
           u"</I003><I005>"_s + opts + u"</I005><I006>"_s + symbol + u"</I006></r>"_s;
}

QList<double> taxRates(const TWTax &tax)
{
    QList<double> rates;
    for (long double r : tax.Taxes)
        rates << double(r);
    return rates;
}

} // namespace

TEST(WTax, EmptyTableUsesBuiltInRates)
{
    TWTax tax(nullptr);
    // With no rows there are still ten rate slots, but no default tax. Looking up "1" therefore
    // gives 0 and the price stays as it was.
    EXPECT_EQ(taxRates(tax), (QList<double>{21, 15, 10, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(tax.DefaultTaxIndex(), -1);
    EXPECT_EQ(double(tax.GetTaxValue(u"1")), 0.0);
    EXPECT_EQ(double(tax.PriceAddTax(100, u"1")), 100.0);
}

TEST(WTax, RatesDefaultsAndLists)
{
    TWTax tax(nullptr);
    loadTableRows(tax, {{u"1"_s, taxRow(u"1"_s, u"Základní"_s, u"21"_s, u""_s, u"A"_s)},
                        {u"2"_s, taxRow(u"2"_s, u""_s, u"15"_s, u"1"_s, u""_s)},
                        {u"4"_s, taxRow(u"4"_s, u"Nulová"_s, u"0"_s, u"2"_s, u"C"_s)},
                        {u"X"_s, taxRow(u"X"_s, u"Jiná"_s, u"0"_s, u"2"_s, u"D"_s)}});
    // Rates follow the order of the rows, so the rate of id 4 is at index 2.
    EXPECT_EQ(taxRates(tax), (QList<double>{21, 15, 0, 0}));
    EXPECT_EQ(tax.DefaultTaxIndex(), 1);
    EXPECT_EQ(tax.DefaultTaxID(), u"2"_s);
    EXPECT_EQ(tax.ZeroTaxIDs(), u"4,X"_s);
    EXPECT_EQ(tax.TaxNoPrintZeroIDs(), u"4,X"_s);
    // Names are placed by numeric id, not by row. Id 3 has no row and leaves an empty slot, X is
    // not a number and gets none, and the unnamed id 2 becomes "DPH 2".
    EXPECT_EQ(tax.DPHNamesSep(), u"Základní\x1E"
                                 u"DPH 2\x1E\x1E"
                                 u"Nulová"_s);
    // The slots are the same as for the names, but a missing symbol is replaced by the id itself.
    EXPECT_EQ(tax.DPHSymbolsSep(), u"A\x1E"
                                   u"2\x1E\x1E"
                                   u"C"_s);
    EXPECT_EQ(double(tax.GetTaxValue(u"1")), 21.0);
    // An unknown tax takes the default's rate.
    EXPECT_EQ(double(tax.GetTaxValue(u"9")), 15.0);
    // The option comes first and the tax id second: row 4 has option 2, while the row at index 0
    // has no options.
    EXPECT_TRUE(tax.CheckTaxOption(u"2", u"4"));
    EXPECT_FALSE(tax.CheckTaxOptionByIndex(u"2", 0));

    // The reload text carries the rates as well.
    TWTax copy(nullptr);
    copy.SetReloadData(tax.ReloadData());
    ASSERT_TRUE(copy.DataLoaded());
    EXPECT_EQ(taxRates(copy), taxRates(tax));
    EXPECT_EQ(copy.DPHNamesSep(), tax.DPHNamesSep());
}

TEST(WTax, WithoutDefaultOptionTheFirstRowIsDefault)
{
    TWTax tax(nullptr);
    loadTableRows(tax, {{u"3"_s, taxRow(u"3"_s, u"C"_s, u"10"_s, u""_s, u""_s)},
                        {u"1"_s, taxRow(u"1"_s, u"A"_s, u"21"_s, u""_s, u""_s)},
                        {u"99999999"_s, taxRow(u"99999999"_s, u"Z"_s, u"5"_s, u""_s, u""_s)}});
    // The default is the first row in table order, not the lowest id, so an unknown tax gets 10
    // percent.
    EXPECT_EQ(tax.DefaultTaxID(), u"3"_s);
    EXPECT_EQ(double(tax.GetTaxValue(u"nope")), 10.0);
    // The id 99999999 gets no slot; placing it by number would need a separator for every id below
    // it.
    EXPECT_EQ(tax.DPHNamesSep(), u"A\x1E\x1E"
                                 u"C"_s);
}

TEST(WTax, PriceWithTaxAgainstDecimal)
{
    TWTax tax(nullptr);
    loadTableRows(tax, {{u"1"_s, taxRow(u"1"_s, u"A"_s, u"21"_s, u"1"_s, u""_s)},
                        {u"2"_s, taxRow(u"2"_s, u"B"_s, u"12"_s, u""_s, u""_s)},
                        {u"3"_s, taxRow(u"3"_s, u"C"_s, u"0"_s, u""_s, u""_s)}});
    struct Case
    {
        long double price;
        QString taxid;
        long double hand;
        QString python;
    };
    // Results are whole numbers with halves rounded away from zero: 12.5 at 0 percent gives 13,
    // and -10.5 at 12 percent is -11.76 and gives -12. Tax 7 does not exist and takes the default
    // 21 percent.
    const Case cases[] = {
        {100, u"1"_s, 121, u"D('100')*(D('21')+100)/100"_s},
        // 12.705 rounded.
        {10.5L, u"1"_s, 13, u"(D('10.5')*(D('21')+100)/100).quantize(D('1'), ROUND_HALF_UP)"_s},
        {12.5L, u"3"_s, 13, u"D('12.5').quantize(D('1'), ROUND_HALF_UP)"_s},
        {-10.5L, u"2"_s, -12, u"(D('-10.5')*(D('12')+100)/100).quantize(D('1'), ROUND_HALF_UP)"_s},
        {10.5L, u"7"_s, 13, u"(D('10.5')*(D('121'))/100).quantize(D('1'), ROUND_HALF_UP)"_s},
    };
    QStringList expressions;
    for (const Case &c : cases)
        expressions << c.python;
    const QStringList python = decimalResults(expressions);
    // The loop below pairs results with cases by index, so a short answer has to stop the test
    // here.
    ASSERT_EQ(python.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE((QString::number(double(c.price)) + u" tax "_s + c.taxid).toStdString());
        const long double got = tax.PriceAddTax(c.price, c.taxid);
        EXPECT_NEAR(double(got), double(c.hand), 1e-9);
        EXPECT_NEAR(double(got), python[qsizetype(i)].toDouble(), 1e-9);
    }
}
