/*
 * Checks the rules that accept or correct a field value, along with the parsing of id texts into
 * keys, the key prefixes of record types and the reading of typed prices. The checking functions
 * take the value by reference and overwrite it when they refuse it. The table tests therefore hand
 * over a copy of each row's value and compare both the answer and what is left in the copy.
 */
#include "kelvo/tables/fieldvaluechecks.h"

#include "framework/text/formatbase.h"
#include "kelvo/tables/fidubase.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// An invalid QVariant, expected where a refused value has no replacement, as for the parent of a G
// record.
const QVariant kUnassigned;

// Values are compared as text so that the type inside the variant does not matter, while an
// unassigned value still differs from an empty one.
QString shown(const QVariant &v)
{
    return v.isValid() ? u"'"_s + VarToDataText(v) + u"'"_s : u"<unassigned>"_s;
}

} // namespace

TEST(FieldValueChecks, RecordRulesCorrectTheValue)
{
    struct Case
    {
        QString table, field, code, type;
        QVariant value;
        bool ok;
        QVariant corrected;
    };
    const QString plui = u"|||||E:PLUI"_s;
    const QString uniti = u"|||||E:UNITI"_s;
    // An accepted value must come back untouched, so "d15" stays in lower case. The replacement
    // depends on the record type: a refused parent becomes "D001" for P but "G001" for D. The
    // largest id accepted here is 2^64 - 1, and "-1" falls back to "0".
    const Case cases[] = {
        // Product parent: a P item under a department, a D under a group, others none.
        {u"PLU"_s, u"I004"_s, plui, u"P"_s, u"15"_s, false, u"D001"_s},
        {u"PLU"_s, u"I004"_s, plui, u"P"_s, u"D15"_s, true, u"D15"_s},
        {u"PLU"_s, u"I004"_s, plui, u"P"_s, u"d15"_s, true, u"d15"_s},
        {u"PLU"_s, u"I004"_s, plui, u"D"_s, u"G2"_s, true, u"G2"_s},
        {u"PLU"_s, u"I004"_s, plui, u"D"_s, u"D2"_s, false, u"G001"_s},
        {u"PLU"_s, u"I004"_s, plui, u"G"_s, u"G1"_s, false, kUnassigned},
        // The type field is always the record's type.
        {u"PLU"_s, u"I012"_s, plui, u"P"_s, u"P"_s, true, u"P"_s},
        {u"PLU"_s, u"I012"_s, plui, u"P"_s, u"D"_s, false, u"P"_s},
        {u"UNIT"_s, u"I007"_s, uniti, u"S"_s, u"P"_s, false, u"S"_s},
        {u"UNIT"_s, u"I007"_s, uniti, u"S"_s, u"S"_s, true, u"S"_s},
        {u"UNIT"_s, u"I002"_s, uniti, u"S"_s, u"name"_s, true, u"name"_s},
        // Id prefixes.
        {u"PLU"_s, u"I001"_s, u"_0"_s, u"P"_s, u"123"_s, true, u"123"_s},
        {u"PLU"_s, u"I001"_s, u"_0"_s, u"P"_s, u"12a"_s, false, u"0"_s},
        {u"CXPLU"_s, u"I001"_s, u"_0"_s, u"D"_s, u"D7"_s, true, u"D7"_s},
        {u"UNIT"_s, u"I001"_s, u"_0"_s, u"K"_s, u"K12"_s, true, u"K12"_s},
        {u"UNIT"_s, u"I001"_s, u"_0"_s, u"K"_s, u"12"_s, false, u"K2"_s},
        {u"UNIT"_s, u"I001"_s, u"_0H"_s, u"S"_s, u"18446744073709551615"_s, true,
         u"18446744073709551615"_s},
        {u"UNIT"_s, u"I001"_s, u"_0H"_s, u"S"_s, u"-1"_s, false, u"0"_s},
        {u"X"_s, u"I009"_s, u"T"_s, u"Z"_s, u"A"_s, false, u"Z"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.table + u'.' + c.field + u' ' + c.code + u" type "_s + c.type +
                      u" value "_s + shown(c.value))
                         .toStdString());
        QVariant value = c.value;
        bool emptyError = false;
        EXPECT_EQ(CheckFieldValue(c.table, c.field, c.code, false, emptyError, value, c.type),
                  c.ok);
        EXPECT_EQ(shown(value), shown(c.corrected));
    }
}

TEST(FieldValueChecks, WithoutRecordTypeOnlyTheValueCodeCounts)
{
    bool emptyError = false;
    // A bare number is refused as the parent of a P record, but passes here because no record type
    // is given to judge it by.
    QVariant value = u"12"_s;
    EXPECT_TRUE(CheckFieldValue(u"PLU", u"I004", u"|||||E:PLUI", false, emptyError, value, {}));
    value = u"x"_s;
    EXPECT_FALSE(CheckFieldValue(u"T", u"F", u"0|1|9", false, emptyError, value, {}));
    value = u"x"_s;
    EXPECT_TRUE(CheckFieldValue(u"T", u"F", {}, false, emptyError, value, u"P"));
}

TEST(FieldValueChecks, NodeListsKeepTillsAndOrderClients)
{
    struct Case
    {
        QVariant value;
        bool ok;
        QString kept;
    };
    // The fallback list is asked for instead of written out, so the test follows whatever
    // NodeListDefault returns. It must not be empty, or the last row would prove nothing.
    const QString tessmarNode = [] {
        QString text;
        QVariant def;
        NodeListDefault(u"NL", {}, text, def);
        return text;
    }();
    EXPECT_FALSE(tessmarNode.isEmpty());
    // One refused entry fails the whole value, but the good ones are kept: of three names only
    // "POS_1" remains. When none is left, the default list takes their place.
    const Case cases[] = {
        {u"POS_1,PNA_2"_s, true, u"POS_1,PNA_2"_s},
        {u"POS_1, SERVER ,POS_30"_s, false, u"POS_1"_s},
        {u"TESSMAR,POS_"_s, false, tessmarNode},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(shown(c.value).toStdString());
        QVariant value = c.value;
        // Starts as false, so a true afterwards shows that the call recognised the format code.
        bool known = false, emptyError = false;
        EXPECT_EQ(CheckFieldValueByFormat(u"NL", value, known, false, emptyError), c.ok);
        EXPECT_TRUE(known);
        EXPECT_EQ(VarToDataText(value), c.kept);
    }
}

TEST(FieldValueChecks, IdTexts)
{
    struct Case
    {
        QString text;
        bool lower;
        uint8_t kind;
        uint32_t high;
        uint64_t low;
    };
    // KeyKind tells how to read the other parts. Kind 0 is a plain number, kind 1 puts the letter
    // in KeyHigh and the number in KeyLow ("P12" gives 'P' and 12), and kind 4 stores the unit's
    // sort key in KeyLow. The rows with lower-case text pass true as the second argument and
    // expect the same key as in upper case.
    const Case cases[] = {
        {u"123"_s, false, 0, 0, 123},
        {u"999999999999999999"_s, false, 0, 0, 999999999999999999ull},
        {u"P12"_s, false, 1, u'P', 12},
        {u"p12"_s, true, 1, u'P', 12},
        {u"GEN_ID(JOURNAL_ID,1)"_s, false, 5, 0, 1001},
        {u"gen_id(journal_id,1)"_s, true, 5, 0, 1001},
        {u"SYS$DIRECT$POS_1"_s, false, 4, 127, FIDUSortKeyOf(u"SYS$DIRECT$POS_1"_s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        TTextKey key;
        ParseIdText(c.text, c.lower, key);
        EXPECT_EQ(key.KeyKind, c.kind);
        EXPECT_EQ(key.KeyHigh, c.high);
        EXPECT_EQ(key.KeyLow, c.low);
        EXPECT_EQ(key.KeyLen, c.text.size());
    }
    TTextKey key;
    ParseIdText(u"", false, key);
    EXPECT_EQ(key.KeyLen, 0);
    ParseIdText(u"PIVO", false, key);
    // Either kind is accepted for a word, so this test does not fix which one is chosen.
    EXPECT_TRUE(key.KeyKind == 2 || key.KeyKind == 3);

    // Type P is the one without a letter in its ids, so a bare number belongs to it. Other ids
    // need the exact upper-case letter followed by something: "D" alone does not count.
    EXPECT_TRUE(IdHasTypeLetter(u"15", u"P"));
    EXPECT_FALSE(IdHasTypeLetter(u"D15", u"P"));
    EXPECT_TRUE(IdHasTypeLetter(u"D15", u"D"));
    EXPECT_FALSE(IdHasTypeLetter(u"D15", u"d"));
    EXPECT_FALSE(IdHasTypeLetter(u"D", u"D"));
}

TEST(FieldValueChecks, KeyPrefixesAndTypeFields)
{
    // An empty prefix means that ids of this type are bare numbers, which holds for P among
    // products and S among units. The same letter P does have a prefix in UNIT.
    EXPECT_EQ(PluUnitKeyPrefix(u"plu", u"p"), QString());
    EXPECT_EQ(PluUnitKeyPrefix(u"CXPLU", u"D"), u"D"_s);
    EXPECT_EQ(PluUnitKeyPrefix(u"UNIT", u"S"), QString());
    EXPECT_EQ(PluUnitKeyPrefix(u"UNIT", u"P"), u"P"_s);
    EXPECT_EQ(PluUnitTypeField(u"cxunit"), u"I007"_s);
    EXPECT_EQ(PluUnitTypeField(u"PLU"), u"I012"_s);
    EXPECT_EQ(PluUnitTypeField(u"PAY"), QString());
}

TEST(FieldValueChecks, PriceInput)
{
    struct Case
    {
        QString value, opts, foreign;
        bool comma;
        QString out;
    };
    // Digits without a decimal separator count as hundredths, so 1234 becomes 12.34. Option 7
    // makes them whole units, but only without a foreign currency; with one, option 8 does this
    // instead.
    const Case cases[] = {
        {u"1234"_s, u""_s, u""_s, false, u"12.34"_s},
        {u"1234"_s, u"7"_s, u""_s, false, u"1234.00"_s},
        {u"1234"_s, u"7"_s, u"EUR"_s, false, u"12.34"_s},
        {u"1234"_s, u"1,8"_s, u"EUR"_s, false, u"1234.00"_s},
        {u"1234"_s, u""_s, u""_s, true, u"12,34"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.value + u" opts "_s + c.opts).toStdString());
        QString out;
        FormatInputPrice(c.value, c.opts, c.comma, out, c.foreign);
        EXPECT_EQ(out, c.out);
    }
}
