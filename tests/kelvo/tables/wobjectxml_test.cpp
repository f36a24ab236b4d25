#include "kelvo/tables/wobjectxml.h"

#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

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

} // namespace

TEST(WObjectXML, RowsFieldsAndOptions)
{
    Rows t;
    t.SetFromXmlData(u"<doc><r><I001>1</I001><I002>a &amp; b</I002><I003/><I004 x=\"1\"/>"
                     "<I005>15%</I005><I006>A, b</I006><I007>HW</I007></r>"
                     "<r><I001>1</I001><I002>dup</I002></r>"
                     "<r><I001>2</I001><I006>b</I006></r></doc>"_s);
    ASSERT_TRUE(t.DataLoaded());
    EXPECT_EQ(t.XCount(), 3);
    EXPECT_EQ(t.XGetField(u"1", u"I002", u"-"), u"a & b"_s);
    EXPECT_EQ(t.XGetField(u"1", u"I003", u"-"), u"-"_s);
    EXPECT_EQ(t.XGetField(u"1", u"I004", u"-"), QString());
    long double amount = 0;
    EXPECT_TRUE(t.XGetFieldEProc(u"1", u"I005", 200, -1, amount));
    EXPECT_EQ(double(amount), 30.0);
    EXPECT_FALSE(t.XGetFieldEProc(u"1", u"I002", 200, -1, amount));
    EXPECT_EQ(double(amount), -1.0);
    EXPECT_TRUE(t.XCheckFieldOption(u"a", u"1", u"I006"));
    EXPECT_EQ(t.GetFirstIDFromOptions(u"I001", u"I006", u"b", u"a"), u"2"_s);
    EXPECT_EQ(t.GetFirstIDFromOptions(u"I001", u"I006", {}, {}), u"1"_s);
    EXPECT_EQ(t.IDFromHWID(u"HW"), u"1"_s);
    EXPECT_EQ(t.IndexOfHWPass(u"hw"), -1);

    // A partial load replaces the row of its id.
    t.LoadFromXMLRows(u"<doc><r><I001>2</I001><I002>new</I002></r></doc>", u"I001", idaRecordUpdate,
                      {}, 2);
    EXPECT_EQ(t.XCount(), 3);
    EXPECT_EQ(t.XGetField(u"2", u"I002", u"-"), u"new"_s);
}

TEST(WObjectXML, RecipeStatements)
{
    TReloadSet set;
    set.InitReload(u"PRC", u"I001", {}, {});
    QString sql;
    ASSERT_TRUE(set.GetReloadSQL(sql, {}));
    EXPECT_EQ(sql, u"SELECT * FROM PRC  ORDER BY I001;"_s);
    set.SetUseLocalTables(true);
    ASSERT_TRUE(set.GetReloadSQL(sql, u"o'k"));
    EXPECT_EQ(sql, u"SELECT * FROM CXPRC WHERE I001='o''k' ORDER BY I001;"_s);
    EXPECT_FALSE(set.GetUpdateSQLScript(u"1", u"I002", u"v", sql));
    set.ReloadSetOpts = rsoUpdateDBTables | rsoUpdateDBCXTables;
    ASSERT_TRUE(set.GetUpdateSQLScript(u"1", u"I002", u"v", sql));
    EXPECT_EQ(sql, u"UPDATE PRC SET I002='v' WHERE I001='1';\r\n\r\n"
                   "UPDATE CXPRC SET I002='v' WHERE I001='1';\r\n"_s);
    TReloadSet empty;
    EXPECT_FALSE(empty.GetReloadSQL(sql, {}));
}
