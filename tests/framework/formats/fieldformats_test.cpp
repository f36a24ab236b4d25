/*
 * Checks how one formatting rule is read from an XML element, how it changes a single value, and
 * how it then runs over a string list or over the child nodes of an XML item. Two helpers build a
 * rule from markup and push one value through the formatter, so the cases are mostly table rows of
 * rule, input and expected text. A value changes only if its field is selected and it passes the
 * checks in force. Rules held in a list work one after another on the same data, so their order
 * shows in the result.
 */
#include "framework/formats/fieldformats.h"

#include "framework/formats/xmlnodeaccess.h"
#include "framework/text/stringlists.h"
#include "support/loadedxml.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The loaded document is gone once this returns while the tests go on using the rule, so the rule
// must not point into the XML tree. Only EXPECT macros fit here, since the ASSERT ones do not
// compile in a function that returns a value.
TFieldFormatOne ruleFrom(const QString &element)
{
    Loaded l(element);
    EXPECT_TRUE(l.ok) << element.toStdString();
    TFieldFormatOne rule;
    rule.SetFromNode(l.root);
    return rule;
}

QString formatted(const QString &value, TFormatTypeQZ type, const QString &data, TFieldsKindQZ kind,
                  bool *ok = nullptr)
{
    QString v = value;
    // The format settings are taken from a temporary default rule, which lives until the end of
    // this statement, long enough for the call.
    const bool result = ApplyFieldFormat(v, TFieldFormatOne().FormatSettingsTo, type, data, kind);
    if (ok)
        *ok = result;
    return v;
}

// In each row that expects false the value comes back as it went in. A float value is normalised
// first: "1,5" becomes "1.5", and ENCODEBASE64 then encodes that text to "MS41". Conversion
// keywords run from left to right, so "a<b" becomes "a&#60;b" before it is encoded. An expression
// that cannot be evaluated, such as "value*", still counts as success and gives zero with eight
// decimals.
TEST(FieldFormats, AppliesEachFormatType)
{
    struct Case
    {
        QString value;
        TFormatTypeQZ type;
        QString data;
        TFieldsKindQZ kind;
        bool ok;
        QString expected;
    } cases[] = {
        {u"1,5"_s, ftNone, {}, fkFloat, true, u"1.5"_s},
        {u"abc"_s, ftNone, {}, fkFloat, false, u"abc"_s},
        {u"abc"_s, ftNone, {}, fkString, false, u"abc"_s},
        {u"2.5"_s, ftFormat, u"%.2f kg"_s, fkFloat, true, u"2.50 kg"_s},
        {u"2.5"_s, ftFormat, u"[%s]"_s, fkFloat, false, u"2.5"_s},
        {u"2.5"_s, ftFormat, u"= %s"_s, fkFloat, true, u"= 2.5"_s},
        {u"text"_s, ftFormat, u"<%s"_s, fkString, true, u"<text"_s},
        {u"text"_s, ftFormat, u"%.2f"_s, fkString, false, u"text"_s},
        {u"3"_s, ftFormat, u"%d"_s, fkFloat, false, u"3"_s},
        {u"1234.5"_s, ftFormatFloat, u"0.00"_s, fkFloat, true, u"1234.50"_s},
        {u"x"_s, ftFormatFloat, u"0.0"_s, fkString, true, u"0.0"_s},
        {u"5"_s, ftJoinData, u"(%value%)"_s, fkString, true, u"(5)"_s},
        {u"a<b"_s, ftJoinData, u"[%value%]"_s, fkString, true, u"[a<b]"_s},
        {u"2.5"_s, ftExpression, u"value*2"_s, fkFloat, true, u"5.00000000"_s},
        {u"2.5"_s, ftExpression, u"value*"_s, fkFloat, true, u"0.00000000"_s},
        {u"2"_s, ftExpression, u"value*2"_s, fkString, false, u"2"_s},
        {u"a<b"_s, ftTextConvert, u"ENCODEXML,ENCODEBASE64"_s, fkString, true, u"YSYjNjA7Yg=="_s},
        {u"Kč"_s, ftTextConvert, u"STRINGTOHEX"_s, fkString, true, u"004B010D"_s},
        {u"text"_s, ftTextConvert, u"NOSUCHKEYWORD"_s, fkString, true, u"text"_s},
        {u"1,5"_s, ftTextConvert, u"ENCODEBASE64"_s, fkFloat, true, u"MS41"_s},
    };
    for (const Case &c : cases) {
        bool ok = false;
        const QString out = formatted(c.value, c.type, c.data, c.kind, &ok);
        EXPECT_EQ(ok, c.ok) << c.value.toStdString() << " " << c.data.toStdString();
        EXPECT_EQ(out, c.expected) << c.value.toStdString() << " " << c.data.toStdString();
    }
}

// This rule explains why "[%s]" is refused above while "= %s" works: the word after the percent
// sign is "s]", which does not end in a conversion letter. In "%.2f Kč" the word is ".2f", so the
// letter is "f". With a blank right after the sign the word is empty and a null QChar comes back.
TEST(FieldFormats, ConversionLetterIsTheEndOfTheFirstWordAfterPercent)
{
    EXPECT_EQ(FormatConversionChar(u"Cena: %.2f Kč"), u'f');
    EXPECT_EQ(FormatConversionChar(u"%s"), u's');
    EXPECT_EQ(FormatConversionChar(u"bez"), QChar());
    EXPECT_EQ(FormatConversionChar(u"% s"), QChar());
}

TEST(FieldFormats, ReadsTheRuleFromItsAttributes)
{
    const TFieldFormatOne rule =
        ruleFrom(uR"(<format kind="float" type="formatfloat" action="delete" default="0"
            data="0.00" fields="A,B" fieldsexclude="C" condition="%value%&gt;1"
            minvalue="1,5" maxvalue="x" nodetypes="element,text"/>)"_s);
    EXPECT_TRUE(rule.Active);
    EXPECT_EQ(rule.FieldsKind, fkFloat);
    EXPECT_EQ(rule.FormatType, ftFormatFloat);
    EXPECT_EQ(rule.FormatAction, faDelete);
    EXPECT_TRUE(rule.hasdefault);
    EXPECT_EQ(rule.defaultvalue, u"0");
    EXPECT_EQ(rule.fieldstodo, u"A,B");
    EXPECT_EQ(rule.condition, u"%value%>1");
    // The limits accept a decimal comma, so "1,5" reads as 1.5, and a text that is no number reads
    // as 0.
    EXPECT_EQ(rule.fminvaluee, 1.5L);
    EXPECT_EQ(rule.fmaxvaluee, 0.0L);
    EXPECT_EQ(rule.XMLNodeTypes, (TXMLNodeTypes{xntElement, xntText}));
    EXPECT_EQ(rule.FormatSettingsTo.DecimalSeparator, u'.');
    // The flag follows the presence of the attribute, because a default of "0" must differ from
    // having no default.
    EXPECT_FALSE(ruleFrom(u"<format/>"_s).hasdefault);
}

// Field names are compared without regard to case and blanks around them are ignored, so " a , c "
// selects A and C. Both limits apply together: with 1.5 and 2.5 only the value 2 is formatted, to
// "2.0", while 1 and 3 stay untouched.
TEST(FieldFormats, SelectsFieldsAndChecksValuesInAList)
{
    struct Case
    {
        QString rule;
        QString expected; // the values of A, B, C after formatting
    } cases[] = {
        // every field, value checks on
        {uR"(<format type="format" data="#%s" fields="*" minvalue="2"/>)"_s, u"1|#2|#3"_s},
        // exclusion "*": checks off, every field
        {uR"(<format type="format" data="#%s" fieldsexclude="*" minvalue="2"/>)"_s, u"#1|#2|#3"_s},
        {uR"(<format type="format" data="#%s" fields=" a , c "/>)"_s, u"#1|2|#3"_s},
        {uR"(<format type="format" data="#%s" fieldsexclude="B"/>)"_s, u"#1|2|#3"_s},
        {uR"(<format type="format" data="#%s" condition="%value%&lt;&gt;2"/>)"_s, u"#1|2|#3"_s},
        {uR"(<format kind="float" type="formatfloat" data="0.0" minvalue="1,5" maxvalue="2.5"/>)"_s,
         u"1|2.0|3"_s},
    };
    for (const Case &c : cases) {
        TFieldFormatOne rule = ruleFrom(c.rule);
        TStringListQZ list;
        list.SetValue(u"A", u"1");
        list.SetValue(u"B", u"2");
        list.SetValue(u"C", u"3");
        // The rule edits the list in place, so the three values are read back from the same
        // object.
        rule.PrepareAndFormatOutputFieldsOne(&list);
        EXPECT_EQ(list.Values(u"A") + u'|' + list.Values(u"B") + u'|' + list.Values(u"C"),
                  c.expected)
            << c.rule.toStdString();
    }
}

// B is missing from the data, so it is added with the default "0" and then formatted like A, which
// gives "<0". In the XML item the same text is saved escaped.
TEST(FieldFormats, AddsMissingFieldsWithTheDefaultBeforeFormatting)
{
    TFieldFormatOne rule =
        ruleFrom(uR"(<format type="format" data="&lt;%s" default="0" fields="A,B"/>)"_s);
    TStringListQZ list;
    list.SetValue(u"A", u"1");
    rule.PrepareAndFormatOutputFieldsOne(&list);
    EXPECT_EQ(list.Values(u"A"), u"<1");
    EXPECT_EQ(list.Values(u"B"), u"<0");

    Loaded item(u"<item><A>1</A></item>"_s);
    rule.PrepareAndFormatOutputChildNodesOne(item.root);
    EXPECT_EQ(item.save(), u"<item><A>&lt;1</A><B>&lt;0</B></item>");
}

// The children are walked backwards because deleting one moves those behind it, and a forward walk
// would miss some. The node k holds an element instead of plain text and stays even when all
// fields are selected for deletion. Formatting the CDATA node turns its content into escaped text,
// whereas cdatatotext puts the content in as real markup.
TEST(FieldFormats, FormatsAndDeletesChildNodesFromLastToFirst)
{
    struct Case
    {
        QString rule;
        QString expected;
    } cases[] = {
        // deleting every child visits each one, none is skipped
        {uR"(<format action="delete" fields="*"/>)"_s, u"<i><k><x>1</x></k></i>"_s},
        {uR"(<format action="delete" fields="a" condition="%value%=2"/>)"_s,
         u"<i><a>1</a><a>3</a><b>2</b><k><x>1</x></k><c><![CDATA[<x>1</x>]]></c></i>"_s},
        {uR"(<format kind="float" type="formatfloat" data="0.00" fields="a,b"/>)"_s,
         u"<i><a>1.00</a><a>2.00</a><a>3.00</a><b>2.00</b><k><x>1</x></k>"
         u"<c><![CDATA[<x>1</x>]]></c></i>"_s},
        {uR"(<format action="cdatatotext" fields="c"/>)"_s,
         u"<i><a>1</a><a>2</a><a>3</a><b>2</b><k><x>1</x></k><c><x>1</x></c></i>"_s},
        {uR"(<format type="format" data="#%s" nodetypes="elementcdata"/>)"_s,
         u"<i><a>1</a><a>2</a><a>3</a><b>2</b><k><x>1</x></k><c>#&lt;x&gt;1&lt;/x&gt;</c></i>"_s},
    };
    for (const Case &c : cases) {
        TFieldFormatOne rule = ruleFrom(c.rule);
        // Each rule gets a freshly loaded item, since the previous one has already been changed.
        Loaded item(u"<i><a>1</a><a>2</a><a>3</a><b>2</b><k><x>1</x></k>"
                    u"<c><![CDATA[<x>1</x>]]></c></i>"_s);
        rule.PrepareAndFormatOutputChildNodesOne(item.root);
        EXPECT_EQ(item.save(), c.expected) << c.rule.toStdString();
    }
}

// The inactive rule and the element with another name are not loaded, which leaves two. The second
// rule sees the output of the first: "x" becomes "(x" and then "[(x]".
TEST(FieldFormats, ListLoadsActiveRulesInOrderAndAppliesThemInTurn)
{
    Loaded tpl(uR"x(<t><formats>
        <format type="format" data="(%s" fields="A"/>
        <format active="0" type="format" data="no %s" fields="A"/>
        <other/>
        <format type="joindata" data="[%value%]" fields="A"/>
      </formats></t>)x"_s);
    TFieldFormatList rules;
    rules.LoadFromNode(tpl.root, u"formats");
    ASSERT_EQ(rules.Count(), 2);
    TStringListQZ list;
    list.SetValue(u"A", u"x");
    rules.PrepareAndFormatStringList(&list);
    EXPECT_EQ(list.Values(u"A"), u"[(x]");

    Loaded item(u"<r><A>y</A></r>"_s);
    rules.PrepareAndFormatChildNodes(item.root);
    EXPECT_EQ(item.save(), u"<r><A>[(y]</A></r>");
}

} // namespace
