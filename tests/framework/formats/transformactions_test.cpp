/*
 * Checks lists of actions loaded from XML, which compute named values by formulas while rows of
 * item values pass through them. ProcessValues takes one row and updates the actions, and
 * AddValuesToList then gives the results. The values stay in the list between rows, so the order
 * of the rows matters for running totals. Conditions are asked separately, through CanGeneral and
 * GetSwitch, with a row but without processing it.
 */
#include "framework/formats/transformactions.h"

#include "framework/text/stringlists.h"
#include "support/loadedxml.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Keeps the XML document together with the list loaded from it. The document is declared first, so
// it is built before the list is filled from its root and destroyed after the list.
struct ActionsDoc
{
    explicit ActionsDoc(const QString &xml) : doc(xml) { list.SetXMLNode(doc.root); }
    Loaded doc;
    TTransformActions list;
};

// Runs the actions over items given as name=value rows; returns each value action's value
// after every item, as "NAME=value" lines.
std::vector<QStringList> runActionItems(TTransformActions &list,
                                        const std::vector<QStringList> &items)
{
    std::vector<QStringList> seen;
    for (const QStringList &item : items) {
        TStringListQZ row;
        for (const QString &line : item)
            row.Add(line);
        // The same list takes the rows one after another, so a formula reading its own name
        // continues from the previous item's result. The values list below is new for each item
        // and holds that item's results alone.
        list.ProcessValues(&row);
        TStringListQZ values;
        list.AddValuesToList(&values);
        QStringList lines;
        for (int i = 0; i < values.Count(); ++i)
            lines << values[i];
        seen.push_back(lines);
    }
    return seen;
}

TEST(TransformActions, RunningValuesFollowHandTables)
{
    // TOTAL carries on from its last value: 0+10, 10+2.5, 12.5+7.25. CURRENT has a default as
    // well, which puts it back to 0 before an item, so it shows just that item's price. AVG
    // divides values already updated for the same item, 19.75/3 = 6.583, so it has to stand after
    // TOTAL and COUNT. Without a format a result has two decimals.
    const ActionsDoc a(uR"(<actions>
        <action name="TOTAL" initvalue="0" formula="%TOTAL%+%PRICE%"/>
        <action name="CURRENT" initvalue="0" default="0" formula="%CURRENT%+%PRICE%"/>
        <action name="COUNT" initvalue="0" formula="%COUNT%+1" format="%.0f"/>
        <action name="AVG" formula="%TOTAL%/%COUNT%" format="%.3f"/>
        <action formula="%COUNT%*100"/>
    </actions>)"_s);
    // The unnamed action counts here, though it gives no line in the expected values.
    ASSERT_EQ(a.list.Count(), 5);
    auto &list = const_cast<TTransformActions &>(a.list);
    const auto seen = runActionItems(list, {{u"PRICE=10"_s}, {u"PRICE=2.5"_s}, {u"PRICE=7.25"_s}});
    const std::vector<QStringList> expected = {
        {u"TOTAL=10.00"_s, u"CURRENT=10.00"_s, u"COUNT=1"_s, u"AVG=10.000"_s},
        {u"TOTAL=12.50"_s, u"CURRENT=2.50"_s, u"COUNT=2"_s, u"AVG=6.250"_s},
        {u"TOTAL=19.75"_s, u"CURRENT=7.25"_s, u"COUNT=3"_s, u"AVG=6.583"_s},
    };
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], expected[i]) << "item " << i + 1;
}

// The formula reads the action values with the item's values copied over them: the item's value
// wins, a name given twice (case aside) counts with its last value, a placeholder in a value
// is resolved against the item.
TEST(TransformActions, FormulaReadsItemValuesCopiedOverActionValues)
{
    // Traced: 10+1 = 11; then N=20 and the later price=4 give 24; then PRICE becomes Q's 3 and 1+3
    // = 4. The last row has no N, so the action's own 4 is used and 4+2 = 6.
    const ActionsDoc a(uR"(<actions>
        <action name="N" initvalue="0" formula="%N%+%PRICE%" format="%.0f"/>
    </actions>)"_s);
    auto &list = const_cast<TTransformActions &>(a.list);
    const auto seen = runActionItems(list, {{u"N=10"_s, u"PRICE=1"_s},
                                            {u"PRICE=1"_s, u"N=20"_s, u"price=4"_s},
                                            {u"N=1"_s, u"PRICE=%Q%"_s, u"Q=3"_s},
                                            {u"PRICE=2"_s}});
    const std::vector<QStringList> expected = {{u"N=11"_s}, {u"N=24"_s}, {u"N=4"_s}, {u"N=6"_s}};
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], expected[i]) << "item " << i + 1;
}

// Where a name alone cannot tell what the copied values give (a value action named twice, a
// temporary action, a name read by the evaluator), the formula still sees the copy.
TEST(TransformActions, FormulaSeesTheCopyWhereOneNameDoesNotTell)
{
    // The second case shows a placeholder that finds nothing: T is temporary, so the formula fails
    // and R is 0.00, not 10.00. In the last two, %P% puts the name Q into the formula, which
    // becomes Q+1. The evaluator then looks Q up, in the item (4+1) or among the actions (2+1).
    struct Case
    {
        const char16_t *what;
        QString actions;
        QStringList item;
        QStringList expected;
    } cases[] = {
        {u"value actions named twice: the last",
         uR"(<action name="A" initvalue="5"/><action name="a" initvalue="7"/>
             <action name="R" formula="%A%"/>)"_s,
         {u"X=1"_s},
         {u"a=7.00"_s, u"R=7.00"_s}},
        {u"a temporary action is no value",
         uR"(<action name="T" type="temp" initvalue="9"/><action name="R" formula="%T%+1"/>)"_s,
         {u"X=1"_s},
         {u"R=0.00"_s}},
        {u"a name in the joined text reads the item",
         uR"(<action name="R" formula="%P%+1"/>)"_s,
         {u"P=Q"_s, u"Q=4"_s},
         {u"R=5.00"_s}},
        {u"a name in the joined text reads the actions",
         uR"(<action name="Q" initvalue="2"/><action name="R" formula="%P%+1"/>)"_s,
         {u"P=Q"_s},
         {u"Q=2.00"_s, u"R=3.00"_s}},
    };
    for (const Case &c : cases) {
        // The cases give the inner actions without the enclosing element, which is added here.
        const ActionsDoc a(u"<actions>"_s + c.actions + u"</actions>"_s);
        auto &list = const_cast<TTransformActions &>(a.list);
        TStringListQZ row;
        for (const QString &line : c.item)
            row.Add(line);
        list.ProcessValues(&row);
        TStringListQZ values;
        list.AddValuesToList(&values);
        // Comparing the whole list also shows that the two actions named A and a give one row, in
        // the later spelling, and that T gives none.
        EXPECT_EQ(values.ToStringList(), c.expected)
            << QString::fromUtf16(c.what).toStdString() << ": "
            << values.ToStringList().join(u' ').toStdString();
    }
}

TEST(TransformActions, UnnamedActionIsTemporaryAndNotPublished)
{
    const ActionsDoc a(uR"(<actions><action formula="1+1"/><action name="A" initvalue="x&lt;y"/>
        <action name="B" type="temp" initvalue="1"/><action name="C" active="0"/></actions>)"_s);
    // The action with active="0" is not loaded, which leaves three.
    ASSERT_EQ(a.list.Count(), 3);
    const TTransformAction *unnamed = a.list.GetTransformAction(0);
    EXPECT_EQ(unnamed->fName, u"noname_0"_s);
    EXPECT_EQ(unnamed->fType, u"temp"_s);
    EXPECT_FALSE(unnamed->IsValueAction());
    // The unnamed action and B are temporary, so A alone is written. An empty record name below
    // leaves out the enclosing element.
    EXPECT_EQ(a.list.GetValuesXML(u"record"), u"<record><A>x&#60;y</A></record>"_s);
    EXPECT_EQ(a.list.GetValuesXML({}), u"<A>x&#60;y</A>"_s);
    EXPECT_EQ(a.list.GetTransformAction(3), nullptr);
    EXPECT_EQ(a.list.GetTransformAction(-1), nullptr);
}

TEST(TransformActions, FormatPatternBindsItsPlaceholdersAtTheFirstItem)
{
    // The first item turns the format into "CZK %.3f" for good, so the second item still prints
    // CZK although its UNIT is EUR. The number follows each item: 1.23456 gives 1.235.
    const ActionsDoc a(
        uR"(<actions><action name="V" formula="%PRICE%" format="%UNIT% %.3f"/></actions>)"_s);
    auto &list = const_cast<TTransformActions &>(a.list);
    const auto seen = runActionItems(
        list, {{u"PRICE=1.23456"_s, u"UNIT=CZK"_s}, {u"PRICE=2.5"_s, u"UNIT=EUR"_s}});
    EXPECT_EQ(seen[0], QStringList{u"V=CZK 1.235"_s});
    EXPECT_EQ(seen[1], QStringList{u"V=CZK 2.500"_s});
}

TEST(TransformActions, FormulaConditionsAndFailedFormulas)
{
    const ActionsDoc a(uR"(<actions>
        <action name="BIG" initvalue="0" formula="%BIG%+1">
            <condition type="formula">%PRICE% &gt; 5</condition></action>
        <action name="BAD" initvalue="3" formula="%NOPE%+"/>
    </actions>)"_s);
    auto &list = const_cast<TTransformActions &>(a.list);
    TStringListQZ row;
    row.SetValue(u"PRICE", u"2");
    EXPECT_FALSE(list.ProcessValues(&row));                // the bad formula gives no value
    EXPECT_EQ(list.GetTransformAction(0)->Suma(), u"0"_s); // untouched: condition false
    // A failed formula does not keep the initial 3 but leaves zero. BIG above was skipped and
    // still has its initial text 0, without decimals.
    EXPECT_EQ(list.GetTransformAction(1)->Suma(), u"0.00"_s);
    row.SetValue(u"PRICE", u"9");
    list.ProcessValues(&row);
    EXPECT_EQ(list.GetTransformAction(0)->Suma(), u"1.00"_s);
}

TEST(TransformActions, GeneralConditionsAskEveryAction)
{
    // A row passes when the general conditions of A and B both hold. C's condition has no type and
    // is not asked, or its 1=0 would refuse the first case too. The quotes around %KIND% make the
    // replaced value a text literal: 'A'<>'X'.
    const ActionsDoc a(uR"(<actions>
        <action name="A"><condition type="general">'%KIND%'&lt;&gt;'X'</condition></action>
        <action name="B"><condition type="general">%QTY% &gt; 0</condition></action>
        <action name="C"><condition>1=0</condition></action>
    </actions>)"_s);
    struct Case
    {
        QString kind, qty;
        bool expected;
    } cases[] = {{u"A"_s, u"1"_s, true}, {u"X"_s, u"1"_s, false}, {u"A"_s, u"0"_s, false}};
    for (const Case &c : cases) {
        TStringListQZ row;
        row.SetValue(u"KIND", c.kind);
        row.SetValue(u"QTY", c.qty);
        EXPECT_EQ(a.list.CanGeneral(&row), c.expected)
            << c.kind.toStdString() << " " << c.qty.toStdString();
    }
}

TEST(TransformActions, FirstSwitchNamingATemplateDecides)
{
    // S1 holds for any row but names no itemxml, so the search goes on and ONLYOUT is never
    // returned. With K=1 both T1 and T3 hold, and the earlier one wins. T1 has no outputto, so its
    // template name serves as the output name too, while T2 gives O2. K=3 falls through to S3.
    const ActionsDoc a(uR"(<actions>
        <action name="S1"><condition type="switch" outputto="ONLYOUT">1=1</condition></action>
        <action name="S2">
            <condition type="switch" itemxml="T1">%K%=1</condition>
            <condition type="switch" itemxml="T2" outputto="O2">%K%=2</condition></action>
        <action name="S3"><condition type="switch" itemxml="T3">1=1</condition></action>
    </actions>)"_s);
    struct Case
    {
        QString k, outputTo, itemXml;
    } cases[] = {
        {u"1"_s, u"T1"_s, u"T1"_s}, {u"2"_s, u"O2"_s, u"T2"_s}, {u"3"_s, u"T3"_s, u"T3"_s}};
    for (const Case &c : cases) {
        TStringListQZ row;
        row.SetValue(u"K", c.k);
        // Declared inside the loop so that a result of the previous case cannot pass for this one.
        QString outputTo, itemXml;
        a.list.GetSwitch(&row, outputTo, itemXml);
        EXPECT_EQ(outputTo, c.outputTo) << c.k.toStdString();
        EXPECT_EQ(itemXml, c.itemXml) << c.k.toStdString();
    }
}

} // namespace
