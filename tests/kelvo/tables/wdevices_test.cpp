/*
 * Checks which devices a TWDevices table picks for a node, a type list or an ID, and in what form
 * it hands them out. Several tests fill the table from the one reload text made by loadDevices, so
 * a changed row there shifts many expectations. The built-in device 0 is checked on a table that
 * was never loaded, the escape-set SQL on a real Firebird server, and a reload by queries on a
 * simulated server.
 */
#include "kelvo/tables/wdevices.h"

#include "simtables.h"
#include "support/firebird.h"
#include "tablesonsim.h"

#include "framework/devices/prndevset.h"
#include "framework/text/compatcodes.h"
#include "kelvo/server/sessioncompat.h"
#include "kelvo/tables/wdevicebase.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QJsonObject wdevRow(const QString &id, const QString &type, const QString &nodes,
                    const QString &options = {}, const QString &con = u"LAN"_s)
{
    return {{u"I001"_s, id},       {u"I002"_s, u"Zařízení "_s + id},
            {u"I004"_s, nodes},    {u"I005"_s, options},
            {u"I006"_s, u"ACC"_s}, {u"I007"_s, con},
            {u"I013"_s, type}};
}

// Printers, a kitchen printer that is switched off, a journal printer of two nodes, two pay
// terminals, a scale and a data device.
void loadDevices(TWDevices &Table)
{
    // Row order matters: device lists come back in it, and pay terminals are counted along it. P2
    // is the switched-off printer, so it appears just where a query asks for such devices.
    const QJsonArray rows = {
        wdevRow(u"P1"_s, u"T"_s, u"POS_1"_s),
        wdevRow(u"P2"_s, u"TK"_s, u"POS_1"_s, u"a1,y"_s, u"UDP"_s),
        wdevRow(u"P3"_s, u"TJ"_s, u"POS_1,POS_2"_s, {}, u"FIL"_s),
        wdevRow(u"K1"_s, u"TK"_s, u"POS_2"_s),
        wdevRow(u"T51"_s, u"PT"_s, u"POS_1"_s),
        wdevRow(u"T52"_s, u"PT"_s, u"POS_1"_s),
        wdevRow(u"V1"_s, u"V"_s, u"POS_1"_s),
        wdevRow(u"DD1"_s, u"DD"_s, u"POS_3"_s),
    };
    Table.SetReloadData(simTableText(u"devices_reload_text"_s,
                                     {rows, u"T,TK,TE,TJ,TO,TKO,D,V,DD,PT"_s, u"ACC,KIT"_s}));
    // A failed ASSERT leaves this function only, so the calling test would go on with a table that
    // is not loaded.
    ASSERT_TRUE(Table.DataLoaded());
}

} // namespace

TEST(WDevices, DevicesOfANodeByTypeListAndId)
{
    TWDevices table(nullptr, false);
    loadDevices(table);
    EXPECT_EQ(table.PrinterTypes(), u"T,TK,TE,TJ,TO,TKO"_s);
    struct Case
    {
        QString list;
        QString node;
        TGetDevTypes options;
        QString expected;
    };
    // A minus takes a type out again, and "T?" wants exactly one more character, so it finds TJ
    // but not T. An ID in the list is still bound to the node: P1 is not given for POS_2. P1 comes
    // once although both "P1" and "T*" match it. A template after "$" replaces the device's own
    // ACC, and one outside the loaded template list, such as XYZ, yields nothing.
    const Case cases[] = {
        {u"T*,-TK"_s, u"POS_1"_s, {}, u"P1,P3"_s},
        {u"*T"_s, u"POS_2"_s, {}, u"P3,K1"_s},
        {u"TK"_s, u"POS_1"_s, {}, {}},
        {u"TK"_s, u"POS_1"_s, gdtIncludeNotActivated, u"P2"_s},
        {u"T?"_s, u"POS_1"_s, {}, u"P3"_s},
        {u"*,-PT,-V"_s, u"POS_1"_s, {}, u"P1,P3"_s},
        {u"T*"_s, u"POS_1"_s, gdtGetFirstOnly, u"P1"_s},
        {u"K1,P1"_s, u"POS_2"_s, {}, u"K1"_s},
        {u"P1,T*"_s, u"POS_1"_s, gdtIncludeTemplate, u"P1$ACC,P3$ACC"_s},
        {u"P1$KIT"_s, u"POS_1"_s, gdtIncludeTemplate, u"P1$KIT"_s},
        {u"P1$XYZ"_s, u"POS_1"_s, gdtIncludeTemplate, {}},
        {u"*"_s, u"POS_1"_s, gdtJustPrinters, u"P1,P3"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(table.GetNodeDevicesFromList(c.list, c.node, c.options), c.expected)
            << c.list.toStdString() << " @ " << c.node.toStdString();
    EXPECT_EQ(table.GetNodePrinters(dtJustAccNoTW, u"POS_1", {}), u"P1"_s);
    EXPECT_EQ(table.GetNodePrinters(dtAccIncludeTJNoTW, u"POS_1", {}, u";"), u"P1;P3"_s);
    EXPECT_EQ(table.GetFirstACCDeviceID(u"POS_9", false), QString());
    EXPECT_TRUE(table.AnyScaleActive());
    EXPECT_EQ(table.GetFirstDataDeviceNameAndID(), u"Zařízení DD1 [DD1]"_s);
    EXPECT_EQ(table.GetFirstDriverTypeDeviceID(u"fil"), u"P3"_s);
}

TEST(WDevices, ExactNodeListsUnderTheCompatibilityCode)
{
    TWDevices table(nullptr, false);
    loadDevices(table);
    SetCompatibilityCodes(u"b2", 1);
    // Under this code an empty node means the devices of all nodes, and "-" means none. P2 stays
    // out because it is switched off.
    EXPECT_EQ(table.GetNodeDevicesFromList(u"T*"_s, {}, {}), u"P1,P3,K1"_s);
    EXPECT_EQ(table.GetNodeDevicesFromList(u"*"_s, u"-"_s, {}), QString());
    EXPECT_EQ(table.GetNodeDevicesFromList(u"T*"_s, u"POS_2"_s, {}), u"P3,K1"_s);
    // The checks above are EXPECT, not ASSERT, so a failed one still gets here and the code does
    // not leak into later tests.
    ClearCompatibilityCodes();
}

TEST(WDevices, SeparatedListsAndRecords)
{
    TWDevices table(nullptr, false);
    loadDevices(table);
    // With no field named, each device gives its ID and name; the first separator stands between
    // fields, the second between devices.
    EXPECT_EQ(table.GetNodeDeviceListSeparated(u"POS_1", u"T*", {}, {}, u";", u"|"),
              u"P1;Zařízení P1|P3;Zařízení P3"_s);
    EXPECT_EQ(table.GetNodeDeviceListSeparated(u"POS_1", u"T*", u"I007", u"1,3", u";", u"|"),
              u"LAN"_s);
    // The option "3" brings in the switched-off P2, which the same type and node do not find
    // without it.
    const QString all = table.GetNodeDeviceListSeparated(u"POS_1", u"TK", u"GETXML", u"3", {}, {});
    EXPECT_TRUE(all.startsWith(u"<record>"_s) && all.contains(u"<I001>P2</I001>"_s));
    QString xml;
    // The result is the number of records written. Only P3 counts, as the UDP printer P2 is
    // switched off, and the separator follows the last record too.
    EXPECT_EQ(table.GetNodeDeviceConTypeDataAsXML(u"POS_1", xml, u"*", {}, u"FIL,UDP", u"\n"), 1);
    EXPECT_TRUE(xml.contains(u"<I001>P3</I001>"_s) && xml.endsWith(u'\n'));
    EXPECT_EQ(table.GetDeviceDescr(u"P3", u"%I002% (%I007%)"), u"Zařízení P3 (FIL)"_s);
    EXPECT_EQ(table.GetDeviceDescr(u"none", u"%I002%"), QString());
}

TEST(WDevices, PayTerminalsOfANode)
{
    TWDevices table(nullptr, false);
    loadDevices(table);
    struct Case
    {
        QString par;
        QString expected;
    };
    // PT with a number picks the node's pay terminal by position, counted from 1, so PT2 is T52
    // while PT0 and PT3 are out of range. "siesta" passes through as it is, whereas P1 is a known
    // device of another type and gives nothing.
    const Case cases[] = {
        {u"PT2"_s, u"T52"_s},       {u"pt1"_s, u"T51"_s}, {u"PT0"_s, {}}, {u"PT3"_s, {}},
        {u"siesta"_s, u"siesta"_s}, {u"T51"_s, u"T51"_s}, {u"P1"_s, {}},  {{}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(table.GetPayTerminalIDFromPayPTPar(u"POS_1", c.par), c.expected)
            << c.par.toStdString();
}

TEST(WDevices, DeviceZeroFallsBackToTheBuiltInUdpPrinter)
{
    TWDevices table(nullptr, false);
    // Only ID 0 has a built-in record; another missing ID gives the caller's default.
    EXPECT_EQ(table.XGet(u"1", u"def"), u"def"_s);
    const QString record = table.XGet(u"0");
    EXPECT_EQ(record, DefaultDeviceRecord());
    TWDeviceBase device;
    device.SetDeviceXMLData(record);
    EXPECT_EQ(device.devID(), u"0"_s);
    EXPECT_EQ(device.DevIDName(), u"Tiskárna UDP SYS"_s);
    EXPECT_EQ(device.devDriverType(), u"UDP"_s);
    EXPECT_EQ(device.devCommParams(), u"127.0.0.1:9100"_s);
    EXPECT_EQ(device.DevTypeBase(), dbtPrinter);
    EXPECT_EQ(device.devtypESCInit(), u"\x1b@\x1bt\x12\x1bM0"_s);
    TPrnDevSet set;
    ASSERT_TRUE(PrnDevSetFromDeviceXML(record, set));
    EXPECT_EQ(set.dvConType, u"UDP"_s);
    // The escape data keeps its "#13#10" notation and the written-out $1E, while devtypESCInit
    // above is already turned into control characters.
    EXPECT_TRUE(set.dvESCData.contains(u"<cut>#13#10#13#10#13#10#13#10#29#86#49$1E</cut>"_s));
    // A device line formatted for the device 0 uses its length of 42.
    EXPECT_EQ(table.LineFormatLightQZDev(u"0", u"a<sep/>b"), u"a"_s + QString(40, u' ') + u'b');
}

TEST(WDevices, CachedLinesKeepTheTypeLists)
{
    TWDevices table(nullptr, false);
    loadDevices(table);
    TWDevices copy(nullptr, false);
    // The copy gets nothing but this text, so the type and template lists have to travel in it
    // along with the rows.
    copy.SetReloadData(table.ReloadData());
    EXPECT_EQ(copy.XCount(), table.XCount());
    EXPECT_EQ(copy.DeviceTypes(), table.DeviceTypes());
    EXPECT_EQ(copy.TemplateTypes(), u"ACC,KIT"_s);
    EXPECT_EQ(copy.GetNodeDevicesFromList(u"T*,-TK"_s, u"POS_1"_s, {}), u"P1,P3"_s);
}

TEST(WDevices, EscapeSetQueryRunsOnFirebird)
{
    FirebirdServer fb;
    ASSERT_TRUE(fb.isRunning()) << fb.error().toStdString();
    const QString db = fb.createDatabase(u"dev.fdb"_s);
    ASSERT_FALSE(db.isEmpty());
    const ProcessResult made = fb.isql(
        db, u"CREATE TABLE DEVTYP (I002 VARCHAR(10), I003 VARCHAR(10), I004 VARCHAR(40));\n"
            "CREATE TABLE DEVTYPDATA (I002 VARCHAR(10), I003 VARCHAR(10), I004 VARCHAR(40), "
            "I005 VARCHAR(40));\nCOMMIT;\n"
            "INSERT INTO DEVTYP VALUES ('I01', NULL, 'Epson');\n"
            "INSERT INTO DEVTYPDATA VALUES ('ESCSEQ', 'b', NULL, NULL);\n"
            "INSERT INTO DEVTYPDATA VALUES ('I01', 'b', '#27#69#49', '#27#69#48');\n"
            "COMMIT;\n"_s);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    struct Case
    {
        bool k6;
        QString data;
    };
    // The flag decides how the query joins the two parts: false writes the three characters "$1E",
    // true the control character itself.
    const Case cases[] = {{false, u"#27#69#49$1E#27#69#48"_s}, {true, u"#27#69#49\x1e#27#69#48"_s}};
    for (const Case &c : cases) {
        const ProcessResult r =
            fb.isql(db, u"SET LIST ON;\n"_s + TWDevices::EscSeqSQL(false, c.k6) + u'\n');
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString out = QString::fromUtf8(r.out);
        EXPECT_TRUE(out.contains(u"ESCID"_s) && out.contains(u"I01"_s)) << qPrintable(out);
        EXPECT_TRUE(out.contains(u"ESCTAG"_s)) << qPrintable(out);
        EXPECT_TRUE(out.contains(c.data)) << c.k6 << qPrintable(out);
    }
}

class DevicesOnSim : public TablesOnSim
{
};

TEST_F(DevicesOnSim, EscapeSetsFromTheQueriesKeepTheirParts)
{
    // Both texts are pasted into JSON as they are, so the caller has to escape backslashes and
    // avoid double quotes.
    const auto rule = [](const QString &parRe, const QString &reply) {
        return u"{\"match\": {\"inal\": \"RUNQUERY\", \"par_re\": \""_s + parRe +
               u"\"}, \"reply\": \""_s + reply + u"\"}"_s;
    };
    // Without the compatibility code the query joins the parts with the "$" form of the
    // separator (which the server's reply escapes once more).
    const QString escRows =
        u"<r><escid>I01</escid><esctag>init</esctag><escdata>#27#64$241E#27#64</escdata></r>"
        "<r><escid>I01</escid><esctag>close</esctag><escdata>#27#105$241E#27#64</escdata></r>"_s;
    // In the last rule the four backslashes become two in the JSON and one in the pattern, giving
    // \b. That word boundary keeps the rule for DEV from also matching a query on DEVTYP.
    SimServer sim(u"{\"rules\": ["_s + rule(u"escdata"_s, escRows) + u", "_s +
                  rule(u"DEVTYP;"_s, u"<r><I002>I01</I002><I004>Epson</I004></r>"_s) + u", "_s +
                  rule(u"DEVTYPES"_s, u"<r><x>T,</x></r>"_s) + u", "_s +
                  rule(u"MSG_DEF"_s, u"<r><x>ACC,</x></r>"_s) + u", "_s +
                  rule(u"(?i)from DEV\\\\b"_s,
                       u"<r><I001>P1</I001><I007>LAN</I007><I010>I01</I010><I013>T</I013></r>"_s) +
                  u"]}"_s);
    connectTo(sim);
    TWDevices table(nullptr, false);
    // The module has to be set before the reload, which sends its queries through it; the lookups
    // afterwards use the loaded rows.
    table.InitSourceObj(module.get());
    table.XSrvReload(rmSelectFromDB, false);
    table.InitSourceObj(nullptr);
    ASSERT_TRUE(table.DataLoaded());
    TWDeviceBase device;
    device.SetDeviceXMLData(table.XGet(u"P1"));
    // The device finds its set through I010. Of "#27#105$1E#27#64" only the part before the
    // separator may end up in the close text; if the separator were lost, ESC @ would follow ESC
    // i.
    EXPECT_EQ(device.devtypESCInit(), u"\x1b@"_s);
    EXPECT_EQ(device.devtypESCClose(), u"\x1bi"_s);
}
