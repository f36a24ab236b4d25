/*
 * Exercises the system data table first as a local row store and then against a simulated server.
 * The local tests build it with a null pointer and pass false as the last argument of each write,
 * so rows come from SetFromXmlData or earlier writes alone. The server test connects a simulator,
 * hands the module to the table, and compares the local rows with the requests the simulator
 * recorded.
 */
#include "kelvo/tables/wsysdata.h"

#include "tablesonsim.h"

#include "framework/text/dollarescapes.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(WSysData, LocalWritesKeepWhatIsNotGiven)
{
    TWSysData sys(nullptr);
    sys.SetFromXmlData(u"<doc><record><I001>G</I001><I002>old</I002><I004>cat</I004>"
                       "<I005>sub</I005></record></doc>"_s);
    // Nothing sent: the local change alone, True.
    EXPECT_TRUE(sys.SetData(u"G", u"new", {}, u"sub2", false));
    EXPECT_EQ(sys.GetData(u"G", u"-"), u"new"_s);
    // I004 was passed as an empty value and keeps "cat", while I005 was given and changes from
    // "sub" to "sub2".
    EXPECT_EQ(sys.XGetField(u"G", u"I004", u"-"), u"cat"_s);
    EXPECT_EQ(sys.XGetField(u"G", u"I005", u"-"), u"sub2"_s);

    EXPECT_TRUE(sys.SetData(u"N<1>", u"a&b", {}, {}, false));
    // A new row contains just the fields that were given, so I004 and I005 are absent. Markup
    // characters are stored as numeric references, and GetData turns them back.
    EXPECT_EQ(sys.XGet(u"N<1>"),
              u"<record><I001>N&#60;1&#62;</I001><I002>a&#38;b</I002></record>"_s);
    EXPECT_EQ(sys.GetData(u"N<1>", u"-"), u"a&b"_s);
    EXPECT_EQ(sys.GetData(u"missing", u"def"), u"def"_s);

    const QString blob = u"x#$\u0001\u010D"_s;
    EXPECT_TRUE(sys.SetDataBin(u"B", blob, u"c", u"s", false));
    // GetData returns the escaped text, and GetDataBin undoes the escaping.
    EXPECT_EQ(sys.GetData(u"B", {}), EncodeDollarHexSafe(blob));
    EXPECT_EQ(sys.GetDataBin(u"B"), blob);
    EXPECT_EQ(sys.XGetField(u"B", u"I004", {}), u"c"_s);
}

TEST(WSysData, SetDataParEscapesEveryField)
{
    struct Case
    {
        QString id, data, category, subcat, par;
    };
    // The layout is id, an empty field, data, category and subcategory, so four separators remain
    // even when everything is empty. The dollar sign starts an escape and must itself be escaped,
    // as $24.
    const Case cases[] = {
        {u"ID"_s, u"a#b"_s, u"c"_s, {}, u"ID##a$23b#c#"_s},
        {u"A#1"_s, u"d"_s, u"c$"_s, u"s"_s, u"A$231##d#c$24#s"_s},
        {{}, {}, {}, {}, u"####"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TWSysData::SetDataPar(c.id, c.data, c.category, c.subcat), c.par)
            << c.id.toStdString();
}

TEST(WSysData, GridLabelsPreferTheUsersOwn)
{
    TWSysData sys(nullptr);
    EXPECT_EQ(sys.GetGridLabel(u"Grid", u"COL", u"Def"), u"Def"_s);
    EXPECT_EQ(sys.GetGridLabel(u"Grid", u"COL", {}), u"COL"_s);
    // The lookup order is the user's COL_label, the original label, the given default, then the
    // column name.
    ASSERT_TRUE(
        sys.SetData(u"CONFGRIDORILABELS", u"[Grid]\r\nCOL=Orig\r\nB=OrigB\r\n", {}, {}, false));
    ASSERT_TRUE(sys.SetData(u"CONFGRIDINI", u"[Controls\\Grids\\Grid]\r\nCOL_label=Mine\r\n", {},
                            {}, false));
    EXPECT_EQ(sys.GetGridLabel(u"Grid", u"COL", u"Def"), u"Mine"_s);
    EXPECT_EQ(sys.GetGridLabel(u"Grid", u"B", u"Def"), u"OrigB"_s);
    EXPECT_EQ(sys.GetGridLabel(u"Other", u"B", u"Def"), u"Def"_s);
}

using SysDataOnSim = TablesOnSim;

TEST_F(SysDataOnSim, SetDataTellsTheServerAndKeepsTheLocalRowWhenRefused)
{
    // The first SETSYSDATA is accepted once, and the next one falls through to the error rule.
    SimServer sim(u"{\"rules\": [{\"match\": {\"inal\": \"SETSYSDATA\"}, \"times\": 1, "
                  "\"reply\": \"OK\"}, "
                  "{\"match\": {\"inal\": \"SETSYSDATA\"}, \"reply\": \"ERR#Ne\"}]}"_s);
    connectTo(sim);
    TWSysData sys(nullptr);
    sys.InitSourceObj(module.get());
    EXPECT_TRUE(sys.SetData(u"K#1", u"v#", u"cat", {}, true));
    EXPECT_FALSE(sys.SetData(u"K#1", u"w", {}, {}, true));
    EXPECT_EQ(sys.GetData(u"K#1", {}), u"w"_s);
    EXPECT_EQ(sys.XGetField(u"K#1", u"I004", {}), u"cat"_s);
    QStringList sent;
    for (const QJsonObject &r : sim.records()) {
        if (r.value(u"inal"_s).toString() == u"SETSYSDATA")
            sent << r.value(u"tab"_s).toString() + u'/' + r.value(u"par"_s).toString();
    }
    // The "#" of the id and of the data travel as "$23": the fields stay where they are.
    EXPECT_EQ(sent, (QStringList{u"SYSDATA/K$231##v$23#cat#"_s, u"SYSDATA/K$231##w##"_s}));
}
