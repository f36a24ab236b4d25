/*
 * Exercises the keyed table object through its reload text, its lookups and writes, and reloads
 * against a simulated server. The first tests feed SetReloadData with text from a Python encoder,
 * so the C++ reader and writer are compared with a second implementation and not just with each
 * other. The TablesOnSim tests connect to a SimServer, hand the table the module with
 * InitSourceObj, reload, and then read back which requests the simulator recorded. The container
 * tests do the same for a group of tables, where the order of requests and the combined result
 * matter.
 */
#include "kelvo/tables/wobject.h"

#include "support/loggedcodes.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/simserver.h"
#include "tablesonsim.h"

#include "framework/base/errorobject.h"
#include "framework/text/compatcodes.h"
#include "kelvo/server/appmodulebase.h"
#include "kelvo/tables/wdataclient.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The reload text of the simulator's own encoder (tests/sim/tables.py) for one keyed list.
QString pythonReloadText(const QString &kind, const QList<std::pair<QString, QString>> &pairs)
{
    // The pairs go to the script as JSON on stdin, so control characters and quotes in them never
    // become part of the Python source or of the command line.
    QJsonArray rows;
    for (const auto &[id, value] : pairs)
        rows.append(QJsonArray{id, value});
    const QString script =
        u"import json, sys\nsys.path.insert(0, sys.argv[1])\nimport tables\n"
        "pairs = json.loads(sys.stdin.read())\n"
        "print(json.dumps(tables.reload_text(sys.argv[2], [tables.keyed_line(pairs)])))\n"_s;
    const QByteArray out = pythonOutput(script, {SimServer::sourceDir() + u"/tests/sim"_s, kind},
                                        QJsonDocument(rows).toJson(QJsonDocument::Compact));
    // The script prints a bare JSON string. The brackets turn it into a one-element array, which
    // the document parser accepts at top level. If the script prints nothing, the array is empty
    // and the result is an empty string.
    return QJsonDocument::fromJson(u"["_s.toUtf8() + out + "]").array().at(0).toString();
}

// Records the action and options of each OnAfterUpdate call in order. The handler captures this
// object's address, so the recorder must stay in place for as long as the table can announce an
// update.
struct UpdateSeen
{
    QList<std::pair<TInitDataAfter, TInitDataAfterOpts>> calls;
    void attach(TWObjectBase &t)
    {
        t.OnAfterUpdate = [this](TWObjectBase *, TInitDataAfter a, TInitDataAfterOpts o) {
            calls.append({a, o});
        };
    }
};

} // namespace

TEST(WObject, ReloadTextMatchesIndependentEncoder)
{
    // The values hold characters that the format could confuse with its own marks: "#", "=",
    // commas, quotes, control characters down to NUL, and a literal "$24", which has to come back
    // as those three characters and not as "$".
    const QList<std::pair<QString, QString>> rows = {
        {u"a"_s, u"x#y=z, w"_s},
        {u"B 1"_s, u"quote\" and blank"_s},
        {u"c"_s, QString(u"ctl\x1f\x1e\x1d\x01"_s) + QChar(0) + u"$24 end"_s},
        {u"d"_s, u"čeština"_s},
    };
    const QString text = pythonReloadText(u"CT"_s, rows);
    TWObject table(nullptr);
    table.SetReloadData(text);
    ASSERT_TRUE(table.DataLoaded());
    ASSERT_EQ(table.XCount(), rows.size());
    for (const auto &[id, value] : rows)
        EXPECT_EQ(table.XGet(id, u"-"), value) << id.toStdString();
    // Writing the loaded table out again must give the Python text exactly, which checks the
    // table's encoder as well as its decoder.
    EXPECT_EQ(table.ReloadData(), text);
}

TEST(WObject, ReloadTextKinds)
{
    TWObject table(nullptr);
    // A header without lines is a valid empty table. The prefix and kind are read in any case
    // here, and written back in upper case.
    table.SetReloadData(u"ok#ct#"_s + QChar(0x1F));
    EXPECT_TRUE(table.DataLoaded());
    EXPECT_EQ(table.ReloadData(), u"OK#CT#"_s + QChar(0x1F));

    // This table takes kind CT, so an ID text is refused. The refusal also drops the loaded state
    // left by the call before it.
    table.SetReloadData(u"OK#ID#"_s + QChar(0x1F));
    EXPECT_FALSE(table.DataLoaded());
    EXPECT_EQ(table.ReloadData(), u"ERR#Not Loaded"_s);

    TWObject other(nullptr);
    other.SetReloadData(pythonReloadText(u"CT"_s, {{u"k"_s, u"v"_s}}));
    // Assigning a table that is not loaded copies that state too: the one row of the target
    // disappears.
    other.Assign(&table);
    EXPECT_FALSE(other.DataLoaded());
    EXPECT_EQ(other.XCount(), 0);
}

TEST(WObject, LookupsIgnoreCaseAndFirstWins)
{
    TWObject table(nullptr);
    table.SetReloadData(
        pythonReloadText(u"CT"_s, {{u"abc"_s, u"1"_s}, {u"ABC"_s, u"2"_s}, {u"x"_s, u"3"_s}}));
    EXPECT_EQ(table.XGet(u"Abc", u"-"), u"1"_s);
    // The duplicate "ABC" keeps its own slot, so "x" stands at index 2 and not 1.
    EXPECT_EQ(table.XGet_Index_FromID(u"X"), 2);
    EXPECT_EQ(table.XGet(u"none", u"-"), u"-"_s);
    // XCount() is one past the last index. An index out of range gives the default here and an
    // empty id below, with no failure.
    EXPECT_EQ(table.XGetByIndex(table.XCount(), u"d"), u"d"_s);
    EXPECT_EQ(table.XGet_ID_FromIndex(-1), QString());
    QString data = u"keep"_s;
    EXPECT_EQ(table.GetItemData(u"none", data), gidrItemNotFound);
    EXPECT_EQ(data, u"keep"_s);
    // Removing the first entry makes the second one of that id the one found.
    ASSERT_TRUE(table.XDeleteByIndex(0));
    EXPECT_EQ(table.XGet(u"abc", u"-"), u"2"_s);
}

TEST(WObject, SetByIndexAnnouncesAndKeepsEmptyValues)
{
    TWObject table(nullptr);
    table.SetReloadData(pythonReloadText(u"CT"_s, {{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}}));
    UpdateSeen seen;
    seen.attach(table);
    // Writing the value that is already there still succeeds and is announced, but without
    // idaoRecordChanged. Three accepted writes give three calls, and the refused index 2 gives
    // none.
    EXPECT_TRUE(table.XSetByIndex(0, u"1"_s));
    EXPECT_TRUE(table.XSetByIndex(0, u"one"_s));
    // A null value empties the entry but does not delete it: "b" still exists, and XGet returns
    // the empty value, not the default "-".
    EXPECT_TRUE(table.XSetByIndex(1, QString()));
    EXPECT_FALSE(table.XSetByIndex(2, u"x"_s));
    EXPECT_EQ(table.XCount(), 2);
    EXPECT_TRUE(table.XExists(u"b"));
    EXPECT_EQ(table.XGet(u"b", u"-"), QString());
    ASSERT_EQ(seen.calls.size(), 3);
    EXPECT_EQ(seen.calls[0].second, TInitDataAfterOpts());
    EXPECT_EQ(seen.calls[1].second, TInitDataAfterOpts(idaoRecordChanged));
    EXPECT_EQ(seen.calls[1].first, idaRecordUpdate);
}

TEST_F(TablesOnSim, FastPathLoadsAndFailsClean)
{
    // The simulator knows only WTAX. Its single line is the id 1, the separator 0x1F and the row;
    // WPAY has no entry, so its reload below must fail.
    SimServer sim(u"{\"tables\": {\"WTAX\": {\"kind\": \"CT\", \"lines\": "
                  "[\"\\\"1\\u001f<r><I001>1</I001></r>\\\"\"]}}}"_s);
    connectTo(sim);
    TWObject tax(nullptr);
    tax.InitSourceObj(module.get());
    // rdtUnknown: the fast path is never tried.
    EXPECT_FALSE(tax.ReloadByDataCmd(false));

    TWTax real(nullptr);
    real.InitSourceObj(module.get());
    EXPECT_TRUE(real.ReloadByDataCmd(false));
    EXPECT_EQ(real.XGetField(u"1", u"I001", u"-"), u"1"_s);
    // With true, the loaded table answers false, keeps its data and sends nothing, which is why
    // the request list at the end names WTAX once.
    EXPECT_FALSE(real.ReloadByDataCmd(true));
    EXPECT_TRUE(real.DataLoaded());

    TWPay pay(nullptr);
    pay.InitSourceObj(module.get());
    EXPECT_FALSE(pay.ReloadByDataCmd(false));
    EXPECT_FALSE(pay.DataLoaded());
    EXPECT_EQ(reloadRequests(sim), (QStringList{u"WTAX/CT"_s, u"WPAY/CT"_s}));
}

TEST_F(TablesOnSim, ClearedReloadErrorsStillReachTheLog)
{
    SimServer sim(u"{}"_s);
    connectTo(sim);
    SetCompatibilityCodes(u"g4", 0);
    TWPay pay(nullptr);
    pay.InitSourceObj(module.get());
    err.AddError(11026, u"before", false, false);
    // The recorder starts after the error was added, so a code it holds was logged during the
    // reload. The reload itself must leave the shared error object empty, even though it failed.
    const LoggedCodes logged;
    EXPECT_FALSE(pay.ReloadByDataCmd(false));
    EXPECT_FALSE(err.IsError());
    EXPECT_TRUE(logged.codes.contains(11026)) << logged.codes.size();
}

TEST_F(TablesOnSim, ContainerReloadsBaseTablesInOrder)
{
    SimServer sim(u"{\"messages\": [{\"id\": \"M1\", \"msg\": \"Ahoj\"}]}"_s);
    connectTo(sim);
    TWDataClient data(nullptr, wdoBaseObjectsOnly);
    data.InitSourceObj(module.get());
    QStringList infos;
    data.OnInfoProgress = [&](const QString &text) { infos << text; };

    // Three flags lead to four requests, because rtOther covers both the permits and the devices.
    // The info texts follow the same order, one for each table.
    EXPECT_TRUE(data.ReloadData(rdoInfoProgress, rtWGConf | rtWMessage | rtOther));
    EXPECT_EQ(reloadRequests(sim), (QStringList{u"WGCONFIG/CT"_s, u"WMESSAGE/ID"_s,
                                                u"WPERMITS/CT"_s, u"WDEVICES/CT"_s}));
    EXPECT_EQ(infos,
              (QStringList{u"parametry"_s, u"texty, šablony"_s, u"oprávnění"_s, u"periferie"_s}));
    EXPECT_TRUE(data.WMessage()->DataLoaded());
    EXPECT_FALSE(data.WTax()->DataLoaded());

    // Nothing asked for: no request, no info text.
    infos.clear();
    EXPECT_TRUE(data.ReloadData(rdoInfoProgress, {}));
    EXPECT_TRUE(infos.isEmpty());
    EXPECT_EQ(reloadRequests(sim).size(), 4);
}

TEST_F(TablesOnSim, ContainerAnswersWhetherBaseTablesLoaded)
{
    SimServer sim(u"{\"tables\": {\"WPERMITS\": {\"reply\": \"ERR#Not Loaded\"}}}"_s);
    connectTo(sim);
    TWDataClient data(nullptr, wdoBaseObjectsOnly);
    data.InitSourceObj(module.get());
    // One refused table makes the whole answer false, while the configuration, which loaded well,
    // stays usable.
    EXPECT_FALSE(data.ReloadData({}, rtWGConf | rtWMessage | rtOther));
    EXPECT_FALSE(data.WPerm()->DataLoaded());
    EXPECT_TRUE(data.WGConf()->DataLoaded());
}
