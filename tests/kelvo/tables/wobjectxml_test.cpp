/*
 * Covers tables whose values are XML rows: parsing and field lookups, the SQL text built by the
 * reload set, and the exchange with the server. Rows feeds XML in directly, while Operators is set
 * up with a server kind and an SQL recipe so that it can reload and send writes. In the simulator
 * tests a reload first asks for the whole table and turns to a query when that fails. A field
 * write is sent to the server, and a refusal causes the row to be read again.
 */
#include "kelvo/tables/wobjectxml.h"

#include "support/qtprinters.h"
#include "tablesonsim.h"

#include "framework/text/dollarescapes.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A table over PRC with I001 as its id field and I007 as the field that IDFromHWID searches. The
// using declaration makes the partial loader callable from the tests.
class Rows : public TWObjectXML
{
public:
    Rows() : TWObjectXML(nullptr)
    {
        ReloadSet().InitReload(u"PRC", u"I001", {}, {});
        ReloadSet().SetHWID_DBID(u"I007");
    }
    using TWObjectXML::LoadFromXMLRows;
};

// A table of the server kind "WPRC" that the program may write.
class Operators : public TWObjectXMLLTSet
{
public:
    Operators() : TWObjectXMLLTSet(nullptr, false)
    {
        // The kind decides the name in the fast request (WPRC/CT), InitReload gives the query used
        // when that fails, and SetDoSendToServer makes field writes go out.
        fReloadDataType = rdtWPrc;
        ReloadSet().InitReload(u"PRC", u"I001", {}, {});
        SetDoSendToServer(true);
    }
};

// The PAR of every request with that INAL, in order.
QStringList pars(const SimServer &sim, const QString &inal)
{
    QStringList out;
    for (const QJsonObject &r : sim.records()) {
        if (r.value(u"inal"_s).toString() == inal)
            out << r.value(u"par"_s).toString();
    }
    return out;
}

} // namespace

TEST(WObjectXML, RowsFieldsAndOptions)
{
    Rows t;
    // Id 1 appears twice on purpose: both rows count, giving three, but a lookup by id reaches
    // only the first, so I002 is "a & b" and never "dup".
    t.SetFromXmlData(u"<doc><r><I001>1</I001><I002>a &amp; b</I002><I003/><I004 x=\"1\"/>"
                     "<I005>15%</I005><I006>A, b</I006><I007>HW</I007></r>"
                     "<r><I001>1</I001><I002>dup</I002></r>"
                     "<r><I001>2</I001><I006>b</I006></r></doc>"_s);
    ASSERT_TRUE(t.DataLoaded());
    EXPECT_EQ(t.XCount(), 3);
    EXPECT_EQ(t.XGetField(u"1", u"I002", u"-"), u"a & b"_s);
    // An empty element without attributes counts as a missing field and yields the default. I004
    // carries an attribute, so it is present with an empty value.
    EXPECT_EQ(t.XGetField(u"1", u"I003", u"-"), u"-"_s);
    EXPECT_EQ(t.XGetField(u"1", u"I004", u"-"), QString());
    long double amount = 0;
    // "15%" is taken from the base 200: 200 * 15 / 100 = 30. Text that is no number, as in I002,
    // returns false and sets the amount to the default -1.
    EXPECT_TRUE(t.XGetFieldEProc(u"1", u"I005", 200, -1, amount));
    EXPECT_EQ(double(amount), 30.0);
    EXPECT_FALSE(t.XGetFieldEProc(u"1", u"I002", 200, -1, amount));
    EXPECT_EQ(double(amount), -1.0);
    EXPECT_TRUE(t.XCheckFieldOption(u"a", u"1", u"I006"));
    // The third argument must be among the options and the fourth must not. Row 1 has "A, b", so
    // it is passed over for its "A", compared without regard to case, and row 2 is found.
    EXPECT_EQ(t.GetFirstIDFromOptions(u"I001", u"I006", u"b", u"a"), u"2"_s);
    EXPECT_EQ(t.GetFirstIDFromOptions(u"I001", u"I006", {}, {}), u"1"_s);
    EXPECT_EQ(t.IDFromHWID(u"HW"), u"1"_s);
    EXPECT_EQ(t.IndexOfHWPass(u"hw"), -1);

    // A partial load replaces the row of its id.
    t.LoadFromXMLRows(u"<doc><r><I001>2</I001><I002>new</I002></r></doc>", u"I001", idaRecordUpdate,
                      {}, 2);
    // The row was replaced in place: the count stays at 3.
    EXPECT_EQ(t.XCount(), 3);
    EXPECT_EQ(t.XGetField(u"2", u"I002", u"-"), u"new"_s);
}

TEST(WObjectXML, RecipeStatements)
{
    TReloadSet set;
    set.InitReload(u"PRC", u"I001", {}, {});
    QString sql;
    ASSERT_TRUE(set.GetReloadSQL(sql, {}));
    // Without an id the WHERE part is empty, which leaves the two blanks before ORDER BY.
    EXPECT_EQ(sql, u"SELECT * FROM PRC  ORDER BY I001;"_s);
    set.SetUseLocalTables(true);
    // Local tables put CX before the table name, and the apostrophe in the id is doubled so that
    // it stays inside the literal.
    ASSERT_TRUE(set.GetReloadSQL(sql, u"o'k"));
    EXPECT_EQ(sql, u"SELECT * FROM CXPRC WHERE I001='o''k' ORDER BY I001;"_s);
    // Without an update flag in ReloadSetOpts there is no script to build. With both flags set,
    // the plain table comes first and the CX table second.
    EXPECT_FALSE(set.GetUpdateSQLScript(u"1", u"I002", u"v", sql));
    set.ReloadSetOpts = rsoUpdateDBTables | rsoUpdateDBCXTables;
    ASSERT_TRUE(set.GetUpdateSQLScript(u"1", u"I002", u"v", sql));
    EXPECT_EQ(sql, u"UPDATE PRC SET I002='v' WHERE I001='1';\r\n\r\n"
                   "UPDATE CXPRC SET I002='v' WHERE I001='1';\r\n"_s);
    TReloadSet empty;
    EXPECT_FALSE(empty.GetReloadSQL(sql, {}));
}

TEST_F(TablesOnSim, SQLReloadOnlyWhenTheFastPathFailsAndOnlyARealReplyLoads)
{
    // The first query gets rows, later ones an error. No WPRC table is set up, so the fast path
    // fails and the first reload reaches the query.
    SimServer sim(u"{\"rules\": [{\"match\": {\"inal\": \"RUNQUERY\"}, \"times\": 1, "
                  "\"reply\": \"<r><I001>2</I001></r><r><I001>1</I001></r>\"}, "
                  "{\"match\": {\"inal\": \"RUNQUERY\"}, \"reply\": \"ERR#db down\"}]}"_s);
    connectTo(sim);
    Operators t;
    t.InitSourceObj(module.get());
    t.XSrvReload(rmServerDataCmd, false);
    EXPECT_TRUE(t.DataLoaded());
    // Rows keep the order of the reply; they are not sorted again by id.
    EXPECT_EQ(t.XGet_ID_FromIndex(0), u"2"_s);
    EXPECT_EQ(reloadRequests(sim), QStringList{u"WPRC/CT"_s});
    EXPECT_EQ(pars(sim, u"RUNQUERY"_s),
              QStringList{EncodeDollarHexSafe(u"SELECT * FROM PRC  ORDER BY I001;")});

    // A failed query leaves the table empty and not loaded.
    t.XSrvReload(rmSelectFromDB, false);
    EXPECT_FALSE(t.DataLoaded());
    EXPECT_EQ(t.XCount(), 0);
    EXPECT_EQ(reloadRequests(sim).size(), 1);
}

TEST_F(TablesOnSim, FieldWritesTellTheServerAndRefusedOnesAreFetchedAgain)
{
    // The first write is accepted and each later one refused. The query reply is what the server
    // claims to hold after a refusal.
    SimServer sim(u"{\"rules\": [{\"match\": {\"inal\": \"SETWOBJECTVALUE\"}, \"times\": 1, "
                  "\"reply\": \"OK\"}, "
                  "{\"match\": {\"inal\": \"SETWOBJECTVALUE\"}, \"reply\": \"ERR#Zamitnuto\"}, "
                  "{\"match\": {\"inal\": \"RUNQUERY\"}, "
                  "\"reply\": \"<r><I001>1</I001><I002>server</I002><I005>A</I005></r>\"}]}"_s);
    connectTo(sim);
    Operators t;
    t.InitSourceObj(module.get());
    t.SetFromXmlData(u"<doc><r><I001>1</I001><I002>old</I002><I005>A</I005></r></doc>"_s);

    EXPECT_TRUE(t.XSetField(u"1", u"I002", u"a#b$c<"));
    EXPECT_EQ(t.XGetField(u"1", u"I002", u"-"), u"a#b$c<"_s);
    // PAR is id, field and value joined by "#". In the value "#" becomes $23 and "$" becomes $24,
    // so it cannot be split in the wrong place.
    EXPECT_EQ(pars(sim, u"SETWOBJECTVALUE"_s), QStringList{u"1#I002#a$23b$24c<"_s});
    EXPECT_FALSE(t.XSetField(u"unknown", u"I002", u"x"));
    // An option already there: nothing written, nothing sent.
    EXPECT_TRUE(t.ChangeFieldOptions(u"1", u"I005", u"a", {}, {}));
    EXPECT_EQ(pars(sim, u"SETWOBJECTVALUE"_s).size(), 1);

    // Adding B and removing A sends "B", which is refused. The row is then fetched again, so I005
    // is back at A, and I002 takes the server's value over the one written earlier.
    EXPECT_FALSE(t.ChangeFieldOptions(u"1", u"I005", u"B", u"A", {}));
    EXPECT_TRUE(err.IsError());
    EXPECT_EQ(pars(sim, u"SETWOBJECTVALUE"_s).last(), u"1#I005#B"_s);
    EXPECT_EQ(t.XGetField(u"1", u"I005", u"-"), u"A"_s);
    EXPECT_EQ(t.XGetField(u"1", u"I002", u"-"), u"server"_s);
    EXPECT_EQ(t.XCount(), 1);
}
