/*
 * Checks how scanned codes are turned into an identifier, a value and a type by a table of code
 * types. loadTypes fills that table from XML, after which decode runs one code through it and
 * collects all the results. Codes that need a right check digit get it from python-stdnum, so the
 * decoder is measured against an independent calculation. Magnetic stripe input is first rewritten
 * as a prefixed code, which the same table then decodes.
 */
#include "kelvo/tables/pluean.h"

#include "support/python.h"

#include "kelvo/server/kelvoerrorcodes.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each body with the EAN check digit that python-stdnum computes.
QStringList stdnumWithCheckDigit(const QStringList &bodies)
{
    // The bodies travel as program arguments and come back one per line in the same order. Callers
    // compare the counts first, since a missing line would shift the codes that follow.
    const QByteArray out =
        pythonOutput(u"import sys\nfrom stdnum import ean\n"
                     "for b in sys.argv[1:]:\n    print(b + ean.calc_check_digit(b))\n"_s,
                     bodies);
    return QString::fromLatin1(out).split(u'\n', Qt::SkipEmptyParts);
}

// Rows: I001, action, lengths, options, identifier spec, value spec, prefix.
struct EanRow
{
    QString id, action, lengths, opts, idSpec, valSpec, prefix;
};

// The fields go into the XML without escaping, so a row must not contain "<" or "&". I002 is the
// same in each row because no test looks at it.
void loadTypes(TPLUEAN &t, std::initializer_list<EanRow> rows)
{
    QString xml = u"<doc>"_s;
    for (const EanRow &r : rows) {
        xml += u"<r><I001>"_s + r.id + u"</I001><I002>n</I002><I003>"_s + r.action +
               u"</I003><I004>"_s + r.lengths + u"</I004><I005>"_s + r.opts + u"</I005><I006>"_s +
               r.idSpec + u"</I006><I007>"_s + r.valSpec + u"</I007><I008>"_s + r.prefix +
               u"</I008></r>"_s;
    }
    t.SetFromXmlData(xml + u"</doc>"_s);
}

struct Decoded
{
    bool ok = false;
    QString code, valstr;
    long double value = 0;
    TEANTyp typ = eanTypNone;
    int32_t err = 0;
};

Decoded decode(const TPLUEAN &t, const QString &code)
{
    // The code is both input and output: ProcessPLUIDEx overwrites it with the identifier, so the
    // caller's text is copied in first.
    Decoded d;
    d.code = code;
    QString opts;
    d.ok = t.ProcessPLUIDEx(d.code, d.valstr, d.value, d.typ, d.err, opts);
    return d;
}

} // namespace

TEST(PLUEan, EmptyTableKeepsEveryCode)
{
    TPLUEAN t(nullptr, false);
    for (const QString &code : {u"2812345012505"_s, u""_s, u" x "_s}) {
        const Decoded d = decode(t, code);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.code, code);
        EXPECT_EQ(d.typ, eanTypNone);
        // A code that no type decodes counts as one piece, hence 1 and not 0. Blanks around it are
        // kept as well.
        EXPECT_EQ(double(d.value), 1.0);
        EXPECT_EQ(d.err, 0);
    }
}

TEST(PLUEan, CheckDigitsAgreeWithStdnum)
{
    // The main type with option "1" refuses exactly the codes with a wrong check digit.
    TPLUEAN t(nullptr, false);
    loadTypes(t, {{u"M"_s, {}, {}, u"1"_s, {}, {}, u"*"_s}});
    // Bodies of 12 and of 7 digits become EAN-13 and EAN-8. All ten last digits are tried for
    // each, and exactly one may pass.
    const QStringList bodies = {u"400638133393"_s, u"871234567890"_s, u"000000000000"_s,
                                u"9638507"_s,      u"5012345"_s,      u"0000000"_s};
    const QStringList valid = stdnumWithCheckDigit(bodies);
    ASSERT_EQ(valid.size(), bodies.size());
    for (const QString &code : valid) {
        const QChar last = code.back();
        for (int d = 0; d < 10; ++d) {
            const QString probe = code.left(code.size() - 1) + QChar(u'0' + d);
            const Decoded r = decode(t, probe);
            const bool right = QChar(u'0' + d) == last;
            EXPECT_EQ(r.ok, right) << probe.toStdString();
            EXPECT_EQ(r.err, right ? 0 : cErrEANCheckDigit) << probe.toStdString();
        }
    }
}

TEST(PLUEan, DecodesEveryKindOfType)
{
    TPLUEAN t(nullptr, false);
    // A spec is "start,length" counted from 1. In 28 12345 01250 plus check digit, "3,5" gives the
    // id 12345 and "8,5" gives 01250, which three decimals turn into 1.25. A negative start counts
    // from the end, and "=" introduces a fixed text. Rows with option "d" are passed over, and the
    // "*" row takes the codes that no other row has decoded.
    loadTypes(t, {
                     {u"W3"_s, u"1"_s, {}, u"1,3"_s, u"3,5"_s, u"8,5"_s, u"28"_s},
                     {u"W2"_s, u"2"_s, {}, u"1,3"_s, u"3,5"_s, u"8,5"_s, u"29"_s},
                     {u"W1"_s, u"3"_s, {}, u"3"_s, u"3,5"_s, u"8,5"_s, u"27"_s},
                     {u"P"_s, u"4"_s, {}, u"3,g"_s, u"3,5"_s, u"8,5"_s, u"20"_s},
                     {u"P10"_s, u"5"_s, u"13"_s, {}, u"3,5"_s, u"8,5"_s, u"21"_s},
                     {u"P100"_s, u"6"_s, u"12-13"_s, u"2,h"_s, u"3,5"_s, u"-6,5"_s, u"22"_s},
                     {u"S"_s, u"s"_s, {}, u"2"_s, u"2"_s, {}, u"S"_s},
                     {u"C"_s, u"R"_s, {}, {}, u"=99"_s, u"=7"_s, u"99"_s},
                     {u"E"_s, u"M"_s, {}, {}, u"="_s, {}, u"77"_s},
                     {u"E9"_s, u"O"_s, {}, u"9"_s, u"="_s, {}, u"78"_s},
                     {u"T"_s, u"UID2"_s, u"8"_s, u"c,6"_s, u"3"_s, {}, u"44"_s},
                     {u"K"_s, u"PAY"_s, {}, u"f"_s, u"-3"_s, {}, u"K?*"_s},
                     {u"*"_s, u"M"_s, {}, u"b"_s, {}, {}, u"5"_s},
                     {u"OFF"_s, u"4"_s, {}, u"d"_s, {}, {}, u"25"_s},
                     {u"M"_s, u"4"_s, {}, u"1"_s, {}, {}, u"*"_s},
                 });
    const QStringList codes = stdnumWithCheckDigit(
        {u"281234501250"_s, u"291234501250"_s, u"271234501250"_s, u"201234592875"_s,
         u"211234512345"_s, u"221234500042"_s, u"201234512875"_s, u"251234500000"_s});
    ASSERT_EQ(codes.size(), 8);
    QString wrongDigit = codes[0];
    // Moves to a neighbouring digit, with 9 wrapping to 0, so the result is always a digit and
    // always the wrong one.
    wrongDigit.back() = QChar(wrongDigit.back() == u'9' ? u'0' : wrongDigit.back().unicode() + 1);

    struct Case
    {
        QString code;
        bool ok;
        QString id;
        double value;
        TEANTyp typ;
        int32_t err;
    };
    // The codes are picked by index, so they must stay in step with the list above. In the price
    // row the value field is 92875: its first digit checks the other four, which give 28.75. The
    // same price with 1 in front is refused. An empty identifier is an error unless the type has
    // option "9".
    const Case cases[] = {
        {codes[0], true, u"12345"_s, 1.25, eanTypWeight3dec, 0},
        {wrongDigit, false, wrongDigit, 1, eanTypNone, cErrEANCheckDigit},
        {codes[1], true, u"12345"_s, 12.5, eanTypWeight2dec, 0},
        {codes[2], true, u"12345"_s, 125, eanTypWeight1dec, 0},
        {codes[3], true, u"12345"_s, 28.75, eanTypPrice, 0},
        {codes[6], false, codes[6], 1, eanTypPrice, cErrEANValueCheckDigit},
        {codes[4], true, u"12345"_s, 1234.5, eanTypPricex10, 0},
        {codes[5], true, u"12345"_s, 42, eanTypPricex100, 0},
        {u"S0070"_s, true, u"70"_s, 0, eanTypStul, 0},
        {u"s000"_s, true, u"0"_s, 0, eanTypStul, 0},
        {u"99123"_s, true, u"99"_s, 7, eanTypRabat, 0},
        {u"771"_s, false, QString(), 0, eanTypMacro, cErrEANEmptyResult},
        {u"781"_s, true, QString(), 0, eanTypLogout, 0},
        // A blank after a code of 8 is trimmed before the length is measured.
        {u"44123456 "_s, true, u"123456"_s, 0, eanTypUcetID2, 0},
        {u"KX-12"_s, true, u"-12"_s, 0, eanTypPay, 0},
        {u"55"_s, true, u"55"_s, 0, eanTypMacro, 0},
        // "b" refuses; the main type then takes the code as it is.
        {u"5a"_s, true, u"5a"_s, 1, eanTypNone, 0},
        {codes[7], true, codes[7], 1, eanTypNone, 0},
        {u"123"_s, true, u"123"_s, 1, eanTypNone, 0},
    };
    for (const Case &c : cases) {
        const Decoded d = decode(t, c.code);
        const std::string what = c.code.toStdString();
        EXPECT_EQ(d.ok, c.ok) << what;
        EXPECT_EQ(d.err, c.err) << what;
        EXPECT_EQ(d.typ, c.typ) << what;
        // After other errors the id and value are not compared, so those columns only fill the row
        // there.
        if (c.err == 0 || c.err == cErrEANEmptyResult) {
            EXPECT_EQ(d.code, c.id) << what;
            EXPECT_DOUBLE_EQ(double(d.value), c.value) << what;
        }
    }
    EXPECT_EQ(t.EANMainTYPI001ID(), u"M"_s);
    EXPECT_EQ(t.GetEANI001id(codes[1]), u"W2"_s);
    EXPECT_EQ(t.GetEANI001id(wrongDigit), QString());
    // The last argument is returned when the field is not a single number: "12-13" gives the
    // default 5, while "13" is read as 13.
    EXPECT_EQ(t.GetEANParI(u"P100", u"I004", 5), 5);
    EXPECT_EQ(t.GetEANParI(u"P10", u"I004", 5), 13);
}

TEST(PLUEan, UpdateDataWritesCountAndPrice)
{
    TPLUEAN t(nullptr, false);
    loadTypes(t, {{u"W"_s, u"2"_s, {}, {}, u"3,2"_s, u"5,4"_s, u"28"_s},
                  {u"P"_s, u"5"_s, {}, {}, u"3,2"_s, u"5,4"_s, u"20"_s}});
    struct Case
    {
        QString code, count, price;
        TCntInputType input;
    };
    // The digits 0125 with two decimals give "1.25000", but 0300 gives a plain "3" without
    // decimals. The price 1234 is in tenths, so it becomes "123.40".
    const Case cases[] = {
        {u"28120125"_s, u"1.25000"_s, {}, cipEAN},
        {u"28120300"_s, u"3"_s, {}, cipEAN},
        {u"20121234"_s, {}, u"123.40"_s, cipNone},
        {u"12"_s, {}, {}, cipNone},
    };
    for (const Case &c : cases) {
        // Both texts start as "x" to show that the call clears the one it does not fill, and
        // clears both for a code without a type.
        QString code = c.code, count = u"x"_s, price = u"x"_s;
        TEANTyp typ = eanTypNone;
        int32_t err = 0;
        TCntInputType input = cipNone;
        EXPECT_TRUE(t.ProcessPLUIDPLUUpdateData(code, count, price, typ, err, input));
        EXPECT_EQ(count, c.count) << c.code.toStdString();
        EXPECT_EQ(price, c.price) << c.code.toStdString();
        EXPECT_EQ(input, c.input) << c.code.toStdString();
    }
}

TEST(PLUEan, MagneticStripeTracks)
{
    TPLUEAN t(nullptr, false);
    // The prefixes MSR1 to MSR3 tie a row to a track. Without a value spec, track 1 data runs from
    // "%B" to the first "^", so "%B1234^JOHN^99" gives 1234.
    loadTypes(t, {{u"L"_s, u"U"_s, {}, {}, {}, {}, u"MSR1"_s},
                  {u"L2"_s, u"U"_s, {}, u"8,c"_s, {}, u"#59,"_s, u"MSR2"_s},
                  {u"X"_s, u"U"_s, {}, u"d"_s, {}, {}, u"MSR3"_s},
                  {u"T"_s, u"S"_s, {}, {}, {}, {}, u"STUL"_s}});
    struct Case
    {
        QString input;
        bool ok;
        QString msrean;
    };
    const Case cases[] = {
        {u"%B1234^JOHN^99"_s, true, u"MSR11234"_s},
        {u"%b77^"_s, true, u"MSR177"_s},
        {u"%B^x"_s, false, QString()},      // empty data, no "9"
        {u"  ;555 "_s, true, u"MSR2555"_s}, // trimmed, one sentinel ";" (#59), to the end
        {u"%3333?"_s, false, QString()},    // MSR3's type is disabled
        {u"nothing"_s, false, QString()},
    };
    for (const Case &c : cases) {
        // Starts with a leftover text because a refused stripe must empty the result, not leave
        // the previous card's code in it.
        QString msrean = u"stale"_s;
        EXPECT_EQ(t.ProcessMSRAndGetMSREAN(c.input, msrean), c.ok) << c.input.toStdString();
        EXPECT_EQ(msrean, c.msrean) << c.input.toStdString();
    }
    // Feeds the rewritten stripe back as an ordinary code: the MSR1 prefix selects the row and is
    // then removed from the identifier.
    QString code = u"MSR11234"_s;
    long double value = 0;
    TEANTyp typ = eanTypNone;
    int32_t err = 0;
    ASSERT_TRUE(t.ProcessPLUIDPLU(code, value, typ, err));
    EXPECT_EQ(code, u"1234"_s);
    EXPECT_EQ(typ, eanTypLogin);
    // The track prefix is not counted, in either case of letters, so length rules apply to the
    // card data alone.
    EXPECT_EQ(TPLUEAN::GetCodeLenForTest(u"msr11234"), 4);

    TStringListQZ readers;
    t.FillUserHWReaders(readers);
    EXPECT_EQ(readers.GetValue(u"MSR"), u"Čtečka s emul. kláv MSR"_s);
    // A reader that is not listed reads back as an empty text.
    EXPECT_EQ(readers.GetValue(u"STD"), QString());
}

TEST(PLUEan, TypeTexts)
{
    // Action codes are matched without regard to case, and an unknown one gives eanTypNone instead
    // of an error.
    EXPECT_EQ(EANTypFromCode(u"uid2p"), eanTypUcetID2P);
    EXPECT_EQ(EANTypFromCode(u"?"), eanTypNone);
    // The placeholders between percent signs are still unfilled in this text.
    EXPECT_EQ(EANTypInfo(eanTypPay).actionText, u"Provedení platby ID %ID%%REBADD%");
    EXPECT_EQ(EANTypInfo(eanTypNone).description, u"Nedefinováno, standardní PLU");
}
