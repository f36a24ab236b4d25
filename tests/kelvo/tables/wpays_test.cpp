/*
 * Covers the payment and cash movement tables: finding payments by role, options and links between
 * rows, and computing amount limits and credit. Most tests load a small set of fixed rows
 * directly, and the last one gets its rows through a simulated server reload. Loading a payment
 * table also changes the context texts that CtxtText returns, which outlive the table, so each
 * payment test resets them at its end. Amounts are checked twice, against a value worked out by
 * hand and against Python's decimal arithmetic.
 */
#include "kelvo/tables/wpays.h"

#include "decimalpeer.h"
#include "tablesonsim.h"

#include "kelvo/tables/fidubase.h"
#include "kelvo/tables/wmsgcontext.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The texts are pasted in without XML escaping, so they must not contain markup characters; extra
// is markup itself and adds further fields.
QString payRow(const QString &id, const QString &descr, const QString &opts,
               const QString &extra = {})
{
    return u"<r><I001>"_s + id + u"</I001><I002>"_s + descr + u"</I002><I005>"_s + opts +
           u"</I005>"_s + extra + u"</r>"_s;
}

// The rows are chosen to differ in how they are read: A1 points in I009 to a payment that does not
// exist, 6 points to A1, and 5 has neither amounts nor a link. Several tests share them, so a
// change here shifts the expected values further down.
const QList<std::pair<QString, QString>> kPayRows = {
    {u"_SUMA"_s, payRow(u"_SUMA"_s, u"Celkem zaplaceno"_s, {})},
    {u"A1"_s, payRow(u"A1"_s, u"Karta"_s, u"b, 2"_s,
                     u"<I006>5%</I006><I007>50</I007><I008>S;!12</I008><I009>DEL</I009>"
                     "<I011>term</I011>"_s)},
    {u"5"_s, payRow(u"5"_s, u"Hotově"_s, u"1,3"_s)},
    {u"6"_s, payRow(u"6"_s, u"Stravenky"_s, u"1,b,4,i"_s,
                    u"<I003>100</I003><I004>500</I004><I006>12.5</I006><I007>50</I007>"
                    "<I009>A1</I009>"_s)},
    {u"7"_s, payRow(u"7"_s, u"Valuty"_s, u"a,7,k"_s, u"<I006>10</I006><I007>1234.567</I007>"_s)},
};

// Every context text back at its start value afterwards.
struct PayCaptionsReset
{
    ~PayCaptionsReset() { ResetCtxtTexts(); }
};

} // namespace

TEST(WPay, CashPaymentOppositeAndOptions)
{
    // Declared before the table so that it is destroyed after it, and the texts are reset last,
    // even when an assertion ends the test early.
    PayCaptionsReset reset;
    TWPay pay(nullptr);
    loadTableRows(pay, kPayRows);
    EXPECT_EQ(pay.GetHotovostPayID(), u"5"_s);
    // The link in I009 is followed only if its target exists: 6 leads to A1, while A1's "DEL" is
    // not in the table and gives the fallback.
    EXPECT_EQ(pay.GetOpossitePayID(u"6", u"X"), u"A1"_s);
    // A1's opposite kind was deleted.
    EXPECT_EQ(pay.GetOpossitePayID(u"A1", u"X"), u"X"_s);
    EXPECT_EQ(pay.GetBackPayID(u"A1"), u"5"_s);
    EXPECT_EQ(pay.GetCashBackOutPayID(u"6"), u"A1"_s);
    EXPECT_EQ(pay.GetDescrAndID(u"5"), u"[5] Hotově"_s);
    // An unknown id still gets a readable text, made from the id.
    EXPECT_EQ(pay.GetDescrAndID(u"9"), u"[9] Platba ID 9"_s);
    EXPECT_TRUE(pay.IsPayTerminalPay(u"A1"));
    EXPECT_FALSE(pay.IsPayTerminalPay(u"5"));
    EXPECT_TRUE(pay.IsExact(u"A1"));
    EXPECT_TRUE(pay.IsRound(u"5"));
    EXPECT_TRUE(pay.IsCreditableRA(u"5"));
    EXPECT_TRUE(pay.IsCreditablePO(u"6"));
    EXPECT_TRUE(pay.IsNoEETPay(u"6"));
    EXPECT_TRUE(pay.IsEETNaslCerp(u"7"));
    EXPECT_FALSE(pay.IsNoEETPay(u"7"));
    EXPECT_EQ(pay.GetFirstCreditCashInID(), u"5"_s);
    EXPECT_EQ(pay.GetFirstCreditCashOutID(), u"6"_s);

    QString out = u"-"_s;
    long double minPay = -1, maxBack = -1;
    // For an unknown payment the output id stays as the caller set it. For payment 6 the id comes
    // from I009, the minimum from I003 and the maximum from I004.
    EXPECT_FALSE(pay.GetCashBackInfo(u"9", out, minPay, maxBack));
    EXPECT_EQ(out, u"-"_s);
    EXPECT_TRUE(pay.GetCashBackInfo(u"6", out, minPay, maxBack));
    EXPECT_EQ(out, u"A1"_s);
    EXPECT_EQ(double(minPay), 100.0);
    EXPECT_EQ(double(maxBack), 500.0);

    // The captions come from the payment rows, the built-in text where a row is missing.
    EXPECT_EQ(CtxtText(u"_SUMA"), u"Celkem zaplaceno"_s);
    EXPECT_EQ(CtxtText(u"_BACK"), u"Vrátit"_s);

    TWPay none(nullptr);
    loadTableRows(none, {{u"_SUMA"_s, payRow(u"_SUMA"_s, u"S"_s, {})}});
    // With no cash payment among the rows the answer is the id "0", not an empty string.
    EXPECT_EQ(none.GetHotovostPayID(), u"0"_s);
}

TEST(WPay, AmountLimitsAgainstDecimal)
{
    PayCaptionsReset reset;
    TWPay pay(nullptr);
    loadTableRows(pay, kPayRows);
    // One call and its expected result, given as a number and as a Python expression. When read is
    // false, the amount must be the default passed in.
    struct Case
    {
        bool credit;
        QString id;
        long double paid;
        bool read;
        long double hand;
        QString python;
    };
    // For the maximum, I007 is a percentage in A1 and 6: 333 * 50 / 100 = 166.5, kept exact for A1
    // and rounded up to 167 for 6. In row 7 it is an amount, 1234.567, rounded to 1234.57 whatever
    // was paid. For the credit, I006 is a percentage in A1 (16.65 becomes 17) and in 7 (25.5
    // becomes 26, although there is no "%" sign), but a fixed 12.5 in row 6, which becomes 13.
    const Case cases[] = {
        {false, u"A1"_s, 333, true, 166.5L, u"D('333')*D('50')/100"_s},
        {false, u"6"_s, 333, true, 167,
         u"(D('333')*D('50')/100).quantize(D('1'), ROUND_HALF_UP)"_s},
        {false, u"7"_s, 333, true, 1234.57L, u"D('1234.567').quantize(D('0.01'), ROUND_HALF_UP)"_s},
        {false, u"5"_s, 333, false, -1, u"D('-1')"_s},
        {true, u"A1"_s, 333, true, 17, u"(D('333')*D('5')/100).quantize(D('1'), ROUND_HALF_UP)"_s},
        {true, u"7"_s, 255, true, 26, u"(D('255')*D('10')/100).quantize(D('1'), ROUND_HALF_UP)"_s},
        {true, u"6"_s, 255, true, 13, u"D('12.5').quantize(D('1'), ROUND_HALF_UP)"_s},
        {true, u"9"_s, 255, false, -1, u"D('-1')"_s},
    };
    QStringList expressions;
    for (const Case &c : cases)
        expressions << c.python;
    const QStringList python = decimalResults(expressions);
    // The loop below indexes the Python results by case, so a short answer has to stop the test
    // here.
    ASSERT_EQ(python.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE((c.id + (c.credit ? u" credit"_s : u" max"_s)).toStdString());
        // Starting at 0 shows that a failed read really writes the default -1.
        long double amount = 0;
        const bool read = c.credit ? pay.GetCreditAddAmount(c.id, c.paid, amount, -1)
                                   : pay.GetMaxPayAmount(c.id, c.paid, amount, -1);
        EXPECT_EQ(read, c.read);
        EXPECT_NEAR(double(amount), double(c.hand), 1e-9);
        EXPECT_NEAR(double(amount), python[qsizetype(i)].toDouble(), 1e-9);
    }
}

TEST(WPay, DescriptionListFollowsFieldWrites)
{
    PayCaptionsReset reset;
    TWPay pay(nullptr);
    loadTableRows(
        pay, {{u"A"_s, payRow(u"A"_s, u"Karta"_s, {})}, {u"B"_s, payRow(u"B"_s, u"Šek"_s, {})}});
    EXPECT_EQ(pay.GetDescrAll(u"=", false), u"A=Karta\r\nB=Šek"_s);
    // This call comes between two equal list requests to show that looking up the cash payment
    // leaves the cached list intact.
    EXPECT_EQ(pay.GetHotovostPayID(), u"0"_s);
    EXPECT_EQ(pay.GetDescrAll(u"=", false), u"A=Karta\r\nB=Šek"_s);
    // A written row refreshes the cached list and cash payment.
    ASSERT_TRUE(pay.XSetByIndex(0, payRow(u"12"_s, u"Hotovost"_s, {})));
    EXPECT_EQ(pay.GetDescrAll(u"=", false), u"A=Hotovost\r\nB=Šek"_s);
    // A different separator must build a new text and not return the one cached for "=".
    EXPECT_EQ(pay.GetDescrAll(u": ", false), u"A: Hotovost\r\nB: Šek"_s);
    EXPECT_EQ(pay.GetDescrAll(u": ", true), u"A: Hotovost\r\nB: Šek"_s);
    pay.Clear();
    EXPECT_EQ(pay.GetDescrAll(u"=", false), QString());
}

TEST(WPay, UnitsAndPriceInput)
{
    PayCaptionsReset reset;
    TWPay pay(nullptr);
    loadTableRows(pay, kPayRows);
    struct Case
    {
        QString payid, unit;
        bool allowed;
    };
    // Payment 5 and the empty payment have no unit list, so they are allowed on P1. A1 has
    // "S;!12": unit 13 passes, 12 is excluded by its "!" entry, and P1, Q and an empty unit are
    // refused.
    const Case cases[] = {
        {u""_s, u"P1"_s, true},    {u"5"_s, u"P1"_s, true},   {u"A1"_s, u"13"_s, true},
        {u"A1"_s, u"12"_s, false}, {u"A1"_s, u"P1"_s, false}, {u"A1"_s, u""_s, false},
        {u"A1"_s, u"Q"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pay.IsOnFIDUAllowed(c.payid, c.unit), c.allowed)
            << (c.payid + u" on "_s + c.unit).toStdString();
    // No unit object at all is allowed, unlike an empty unit id, which A1 refuses above.
    EXPECT_TRUE(pay.IsOnFIDUAllowed(u"A1", static_cast<const TFIDUBase *>(nullptr)));

    // For payment 5 the last two digits typed are the decimals, so 1234 becomes 12.34. Payment 7
    // reads the same digits as whole units until a currency is given. The flag in the last call
    // gives a decimal comma.
    EXPECT_EQ(pay.FmtInputPricePayID(u"1234", u"5", false, {}), u"12.34"_s);
    EXPECT_EQ(pay.FmtInputPricePayID(u"1234", u"7", false, {}), u"1234.00"_s);
    EXPECT_EQ(pay.FmtInputPricePayID(u"1234", u"7", false, u"EUR"), u"12.34"_s);
    EXPECT_EQ(pay.FmtInputPricePayID(u"1234", u"5", true, {}), u"12,34"_s);
}

TEST(WCash, MovementKinds)
{
    TWCash cash(nullptr);
    // Each field gets its own letter before the id, so a getter that reads the wrong field is
    // caught by its answer.
    const auto row = [](const QString &id, const QString &opts) {
        return u"<r><I001>"_s + id + u"</I001><I002>D"_s + id + u"</I002><I003>P"_s + id +
               u"</I003><I004>E"_s + id + u"</I004><I005>"_s + opts + u"</I005></r>"_s;
    };
    // Option 6 marks money going out, as in rows 1 and 2; the blanks around the comma in row 2
    // must not matter.
    loadTableRows(cash, {{u"1"_s, row(u"1"_s, u"6,3"_s)},
                         {u"2"_s, row(u"2"_s, u"6 , 4"_s)},
                         {u"3"_s, row(u"3"_s, u"3"_s)},
                         {u"4"_s, row(u"4"_s, u""_s)}});
    EXPECT_EQ(cash.GetDescr(u"2", u"-"), u"D2"_s);
    EXPECT_EQ(cash.GetDescr(u"9", u"-"), u"-"_s);
    EXPECT_EQ(cash.GetPayID(u"3"), u"P3"_s);
    EXPECT_EQ(cash.GetPayIDByIndex(0), u"P1"_s);
    EXPECT_EQ(cash.GetPayExchID(u"4"), u"E4"_s);
    EXPECT_TRUE(cash.IsCashOut(u"2"));
    EXPECT_FALSE(cash.IsCashOut(u"3"));
    // With true, rows that carry option 3 are passed over. Going out, row 1 is skipped for row 2;
    // coming in, row 3 is skipped for row 4. With false the first row of the direction wins.
    EXPECT_EQ(cash.GetFirstCashOutID(true), u"2"_s);
    EXPECT_EQ(cash.GetFirstCashOutID(false), u"1"_s);
    EXPECT_EQ(cash.GetFirstCashInID(true), u"4"_s);
    EXPECT_EQ(cash.GetFirstCashInID(false), u"3"_s);
}

TEST_F(TablesOnSim, PaymentReloadFillsCaptions)
{
    PayCaptionsReset reset;
    QJsonArray pairs;
    pairs.append(QJsonArray{u"_BACK"_s, payRow(u"_BACK"_s, u"Vráceno"_s, {})});
    pairs.append(QJsonArray{u"3"_s, payRow(u"3"_s, u"Hotově"_s, {})});
    // The encoded line is placed in the scenario as a JSON value, so its quotes and control
    // characters are escaped when the document is written.
    const QString line = simTableText(u"keyed_line"_s, QJsonArray{QJsonValue(pairs)});
    const QJsonObject scenario{
        {u"tables"_s, QJsonObject{{u"WPAY"_s, QJsonObject{{u"kind"_s, u"CT"_s},
                                                          {u"lines"_s, QJsonArray{line}}}}}}};
    SimServer sim(QString::fromUtf8(QJsonDocument(scenario).toJson(QJsonDocument::Compact)));
    connectTo(sim);
    TWPay pay(nullptr);
    pay.InitSourceObj(module.get());
    pay.XSrvReload(rmServerDataCmd, false);
    ASSERT_TRUE(pay.DataLoaded());
    // The row is found as the cash payment although it has no options.
    EXPECT_EQ(pay.GetHotovostPayID(), u"3"_s);
    EXPECT_EQ(CtxtText(u"_BACK"), u"Vráceno"_s);
    // The reply has no _SUMA row, so the built-in caption applies, while _BACK takes its text from
    // the server.
    EXPECT_EQ(CtxtText(u"_SUMA"), u"Placeno"_s);
    EXPECT_EQ(reloadRequests(sim), QStringList{u"WPAY/CT"_s});
}
