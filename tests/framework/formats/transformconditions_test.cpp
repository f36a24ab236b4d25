/*
 * Checks how conditions and updates written as XML elements are read into lists, and what those
 * lists then decide or write. Typically a test loads a small document, lets a list read its root
 * with a default type and the accepted types, and compares the outcome with a table. Placeholders
 * such as %A% are filled from an item node or from a row of named values. Condition tests only
 * read their item, while update tests change it in place and compare its serialized text.
 */
#include "framework/formats/transformconditions.h"

#include "framework/formats/xmlwriter.h"
#include "framework/text/stringlists.h"
#include "support/loadedxml.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The true flag lets condition elements directly under the root count when there is no holder
// element. unDefType becomes the type of conditions that name none, and an empty onlyTypes sets no
// type filter.
TFieldConditions conditionsOfDoc(const Loaded &xml, QStringView unDefType = u"row",
                                 QStringView onlyTypes = {})
{
    TFieldConditions conds;
    conds.SetFromXMLNode(xml.root, true, unDefType, onlyTypes);
    return conds;
}

TEST(TransformConditions, ListStopsAtFirstDecidingStep)
{
    // Each row: the condition texts with their logic, the expected list result. The first
    // condition sets the result whatever its logic; the list stops at an AND step that leaves
    // false and at an OR step that leaves true.
    struct Case
    {
        const char *conditions;
        bool expected;
    } cases[] = {
        {R"(<c logic="AND">1=0</c><c logic="OR">1=1</c>)", false},
        {R"(<c logic="OR">1=1</c><c logic="AND">1=0</c>)", true},
        {R"(<c>1=1</c><c>2=2</c>)", true},
        {R"(<c>1=1</c><c>2=3</c>)", false},
        {R"(<c logic="OR">1=0</c><c logic="OR">1=1</c>)", true},
        {R"(<c logic="or">1=0</c><c logic="AND">1=1</c><c logic="OR">1=0</c>)", false},
        {R"(<c logic="OR">1=0</c><c logic="OR">1=0</c>)", false},
        {R"(<c>1=1</c><c logic="OR">1=0</c><c>1=0</c>)", true},
    };
    for (const Case &c : cases) {
        QString xml = QString::fromUtf8(c.conditions);
        // Expands the short tag of the table. A closing tag has a slash after its bracket, so the
        // first replacement does not touch it.
        xml.replace(u"<c"_s, u"<condition"_s).replace(u"</c>"_s, u"</condition>"_s);
        const Loaded doc(u"<conditions>"_s + xml + u"</conditions>"_s);
        ASSERT_TRUE(doc.ok);
        const TFieldConditions conds = conditionsOfDoc(doc);
        EXPECT_EQ(conds.GetResultAll(doc.root, nullptr), c.expected) << c.conditions;
    }
}

TEST(TransformConditions, TypesFilterTheListAndMissingTypesHold)
{
    const Loaded doc(uR"(<field>
        <condition type="out">%A%=1</condition>
        <condition type="GET">%A%=2</condition>
        <condition>%A%=3</condition>
        <condition type="other">1=1</condition>
    </field>)"_s);
    TFieldConditions conds;
    conds.SetFromXMLNode(doc.root, true, u"add", u"get,out,add");
    ASSERT_EQ(conds.Count(), 3); // "other" is not accepted
    // Types come in document order and keep their written case, so GET stays upper-case though the
    // get query below matches it. The condition without a type is listed under add, the default
    // passed in.
    EXPECT_EQ(conds.HasConditionTypes(), u"out,GET,add"_s);

    TStringListQZ row;
    // With A=2 the out condition reads 2=1 and fails, get reads 2=2 and holds, add reads 2=3 and
    // fails. Types without a condition in the list hold, among them other, whose condition was
    // refused on reading.
    row.SetValue(u"A", u"2");
    struct Case
    {
        QString type;
        bool expected;
    } cases[] = {{u"get"_s, true},
                 {u"out"_s, false},
                 {u"add"_s, false},
                 {u"value"_s, true},
                 {u"other"_s, true}};
    for (const Case &c : cases)
        EXPECT_EQ(conds.GetResult(c.type, {}, nullptr, &row), c.expected) << c.type.toStdString();

    const Loaded empty(u"<field/>"_s);
    TFieldConditions none;
    none.SetFromXMLNode(empty.root, true, u"add", {});
    EXPECT_TRUE(none.GetResultAll({}, nullptr));
}

TEST(TransformConditions, HolderAndDirectChildrenAreRead)
{
    const Loaded doc(uR"(<field><condition>1=0</condition>
        <conditions><condition>1=1</condition></conditions></field>)"_s);
    TFieldConditions conds;
    conds.SetFromXMLNode(doc.root, true, u"row", {});
    ASSERT_EQ(conds.Count(), 1); // the holder wins over the direct child
    EXPECT_TRUE(conds.GetResultAll({}, nullptr));

    const Loaded direct(u"<field><condition>1=0</condition></field>"_s);
    // The object still holds one condition from the previous read; a count of 0 shows that reading
    // replaces the list instead of appending to it.
    conds.SetFromXMLNode(direct.root, false, u"row", {});
    EXPECT_EQ(conds.Count(), 0);
    conds.SetFromXMLNode(direct.root, true, u"row", {});
    EXPECT_EQ(conds.Count(), 1);

    // 1005 elements meet a cap of 1000 and the surplus is left out. Here the root is itself the
    // holder, so it is found even with the flag false.
    QString many = u"<conditions>"_s;
    for (int i = 0; i < 1005; ++i)
        many += u"<condition>1=1</condition>"_s;
    const Loaded big(many + u"</conditions>"_s);
    conds.SetFromXMLNode(big.root, false, u"row", {});
    EXPECT_EQ(conds.Count(), 1000);
}

TEST(TransformConditions, OperatorConditionsCompareJoinedOperandsAndSelf)
{
    // PRICE is found only in the item and LIMIT only in the row, so comparing 12.5 with 10 needs
    // both sources. MISSING is in neither, and the text after its star, 5, is used.
    const Loaded item(u"<item><PRICE>12.5</PRICE><_self>x</_self></item>"_s);
    TStringListQZ row;
    row.SetValue(u"LIMIT", u"10");
    const QString self = u"abc"_s;
    struct Case
    {
        QString condition;
        const QString *self;
        bool expected;
    } cases[] = {
        {uR"(<condition oper="&gt;" value="%PRICE%" value2="%LIMIT%"/>)"_s, nullptr, true},
        {uR"(<condition oper="&lt;"><value>%PRICE%</value><value2>%LIMIT%</value2></condition>)"_s,
         nullptr, false},
        // "_self" is the self value, not the item's element named _self.
        {uR"(<condition oper="=" value="_self" value2="abc"/>)"_s, &self, true},
        {uR"(<condition oper="=" value="_SELF" value2="x"/>)"_s, &self, false},
        // Without a self value "_self" is a plain text.
        {uR"(<condition oper="=" value="_self" value2="_self"/>)"_s, nullptr, true},
        {uR"(<condition>%PRICE% &gt; 12
            </condition>)"_s,
         nullptr, true},
        {u"<condition>%MISSING*5% = 5</condition>"_s, nullptr, true},
    };
    for (const Case &c : cases) {
        const Loaded doc(c.condition);
        ASSERT_TRUE(doc.ok) << c.condition.toStdString();
        TFieldConditionData cond;
        ASSERT_TRUE(cond.SetFromXMLNode(doc.root, u"get", {}));
        EXPECT_EQ(cond.GetResult(item.root, &row, c.self), c.expected) << c.condition.toStdString();
    }
}

TEST(TransformConditions, SwitchConditionKeepsAnAbsentOutputName)
{
    const Loaded doc(uR"(<conditions>
        <condition type="switch" itemxml="A">1=0</condition>
        <condition type="switch" itemxml="B">1=1</condition>
        <condition type="switch" itemxml="C" outputto="">1=1</condition></conditions>)"_s);
    TFieldConditions conds;
    conds.SetFromXMLNode(doc.root, false, u"undef", {});
    // A fails while both B and C hold; the first that holds is returned, so document order
    // decides.
    const TFieldConditionData *first = conds.GetFirstCondition(u"switch", {}, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->citexml, u"B"_s);
    EXPECT_TRUE(IsTransformAbsent(first->coutputto));
    EXPECT_TRUE(conds.Items(2)->coutputto.isEmpty());
    // A type with no condition gives null here, whereas GetResult treats such a type as holding.
    EXPECT_EQ(conds.GetFirstCondition(u"general", {}, nullptr), nullptr);
}

TEST(TransformConditions, CaseConditionEvaluatesText)
{
    const Loaded item(u"<item><KIND>B</KIND></item>"_s);
    EXPECT_TRUE(EvalCaseCondition(u"'%KIND%'='B'", item.root, nullptr, nullptr));
    EXPECT_FALSE(EvalCaseCondition(u"'%KIND%'='A'", item.root, nullptr, nullptr));
}

TEST(TransformUpdates, UpdatesWriteIntoTheItem)
{
    // type, path, the item after writing "v" with the default path "def".
    struct Case
    {
        // An update needs an existing node: with path x, which the item lacks, nothing changes,
        // while updateoradd creates both levels of x\y. DELETE ignores the value, an empty or
        // missing path falls back to def, and the type move changes nothing though it is counted
        // as an update.
        QString update;
        QString expected;
    } cases[] = {
        {uR"(<update type="update" path="a"/>)"_s, u"<i><a>v</a><b>2</b></i>"_s},
        {uR"(<update type="update" path="x"/>)"_s, u"<i><a>1</a><b>2</b></i>"_s},
        {uR"(<update type="updateoradd" path="x\y"/>)"_s,
         u"<i><a>1</a><b>2</b><x><y>v</y></x></i>"_s},
        {uR"(<update type="add" path="a"/>)"_s, u"<i><a>1</a><b>2</b><a>v</a></i>"_s},
        {uR"(<update type="addpath" path="b"/>)"_s, u"<i><a>1</a><b>2</b><b>v</b></i>"_s},
        {uR"(<update type="DELETE" path="b"/>)"_s, u"<i><a>1</a></i>"_s},
        {uR"(<update type="updateoradd" path=""/>)"_s, u"<i><a>1</a><b>2</b><def>v</def></i>"_s},
        {uR"(<update type="updateoradd"/>)"_s, u"<i><a>1</a><b>2</b><def>v</def></i>"_s},
        {uR"(<update type="move" path="a"/>)"_s, u"<i><a>1</a><b>2</b></i>"_s},
    };
    for (const Case &c : cases) {
        const Loaded upd(u"<updates>"_s + c.update + u"</updates>"_s);
        // Loaded anew for each row because ProcessUpdates writes into the document.
        const Loaded item(u"<i><a>1</a><b>2</b></i>"_s);
        TSrcUpdates updates;
        updates.SetFromXMLNode(upd.root, false, u"updateoradd", {});
        ASSERT_EQ(updates.Count(), 1) << c.update.toStdString();
        updates.ProcessUpdates(item.root, u"v", u"def");
        EXPECT_EQ(XMLNodeToText(item.root), c.expected) << c.update.toStdString();
    }
}

TEST(TransformUpdates, UpdateWithoutPathsDoesNothing)
{
    // Built by hand, since an update read from XML without a path attribute takes the default
    // path. Here an absent upath writes nothing even with the default a, and an empty upath writes
    // nothing when the default is empty too.
    TSrcUpdate update;
    update.utype = u"updateoradd"_s;
    const Loaded item(u"<i/>"_s);
    update.ProcessUpdate(item.root, u"v", u"a"); // upath absent after Clear
    update.upath.clear();
    update.ProcessUpdate(item.root, u"v", {});
    EXPECT_EQ(XMLNodeToText(item.root), u"<i/>"_s);
}

} // namespace
