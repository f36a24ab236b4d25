/*
 * Exercises the item, query, script and file services of a connected session against a simulator
 * that answers by rules. A rule picks requests by their inal, tab and parameter text, and its
 * canned reply stands in for the real server. The tests check what the session makes of good,
 * refused and malformed replies, and then read the recorded requests to confirm what was sent.
 */
#include "sessionfixture.h"

#include "support/scratchdir.h"
#include "support/testfiles.h"

#include "kelvo/server/appmodulelinks.h"

using namespace Qt::StringLiterals;

namespace {

using Services = SessionTest;

// The five rules cover the reply shapes the lookup must tell apart: a record, an info reply for a
// missing item, an info reply for a banned one, text that is no XML, and a record found by a
// second identifier.
const QString kLookups = uR"({"rules": [
    {"match": {"inal": "PLU", "par_re": "^123"},
     "reply": "<doc><I001>123</I001><I002>Rohlík</I002></doc>"},
    {"match": {"inal": "PLU", "par_re": "^456"},
     "reply": "<info><code>plunotfound</code><text>Smazáno</text></info>"},
    {"match": {"inal": "PLU", "par_re": "^789"},
     "reply": "<info><code>PLUBAN</code><text>Zakázáno</text></info>"},
    {"match": {"inal": "PLU", "par_re": "^D1"}, "reply": "nesmysl"},
    {"match": {"inal": "PLU", "par_re": "^ABC#"}, "reply": "<doc><I001>123</I001></doc>"}]})"_s;

// The list keeps the order of the records, so its last entry is the most recent request with that
// inal.
QStringList parsOf(const SimServer &sim, QStringView inal)
{
    QStringList pars;
    for (const QJsonObject &r : sim.records()) {
        if (r[u"inal"_s].toString() == inal)
            pars << r[u"par"_s].toString();
    }
    return pars;
}

} // namespace

TEST_F(Services, ItemLookupsReadRecordsAndInfoReplies)
{
    SimServer sim(kLookups);
    connectOK(sim);
    struct Case
    {
        QString id;
        TGetItemDataRes result;
        TGetPluRes pluRes;
        QString errText;
    };
    // The error text is built from a heading, the server's own text and the identifier searched
    // for. For 456 that gives the unknown item heading, then the text of the reply, then PLU ID
    // 456. The identifier D1 gets other wording for its last line, because its first letter names
    // another kind of item.
    const Case cases[] = {
        {u"123"_s, gidrOK, gprOK, {}},
        {u"456"_s, gidrItemNotFound, gprPluNotFound, u"Neznámá položka\r\nSmazáno\r\nPLU ID 456"_s},
        {u"789"_s, gidrError, gprPluBan, u"Zakázaná položka\r\nZakázáno\r\nPLU ID 789"_s},
        {u"D1"_s, gidrError, gprUniError,
         u"Chyba položky\r\nServer vrátil chybná data\r\nnesmysl\r\nSkupina zboží ID D1"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        TPluData data;
        EXPECT_EQ(module->GetPLUEx(c.id, data, 0), c.result);
        EXPECT_EQ(data.fGetPluRes, c.pluRes);
        // The searched identifier is kept in the data even when the lookup fails.
        EXPECT_EQ(data.fsearchedid, c.id);
        if (c.result != gidrOK) {
            EXPECT_EQ(data.GetPluErrText(), c.errText);
        }
    }
    QString text;
    EXPECT_TRUE(module->GetPLUText(u"123"_s, text));
    EXPECT_EQ(text, u"Rohlík"_s);
    EXPECT_FALSE(module->GetPLUExists(u"456"_s, 0));
    QString id;
    // The identifier ABC is resolved to 123 by reading I001 of the record the simulator returns.
    EXPECT_TRUE(module->GetPLUIDFromID2(u"ABC"_s, id));
    EXPECT_EQ(id, u"123"_s);

    // Options go into field 5 of the request as the numbers of the set.
    TPluData data;
    module->GetPLUEx(u"123"_s, data, GetPluOptBit(gpoIgnoreBan) | GetPluOptBit(gpoRawData));
    const QStringList pars = parsOf(sim, u"PLU");
    // Calling last() on an empty list is undefined, so the test stops here if nothing was
    // recorded.
    ASSERT_FALSE(pars.isEmpty());
    // Four separators follow 123, which leaves fields 2 to 4 empty and puts the two options, 1 and
    // 3, into the fifth.
    EXPECT_EQ(pars.last(), u"123####1,3"_s);
    // The lookup by second identifier sends its own options 1,2,3 and names the field to search,
    // I003, after them.
    EXPECT_TRUE(pars.contains(u"ABC####1,2,3#I003"_s)) << pars.join(u" | "_s).toStdString();
}

TEST_F(Services, QueriesAndScriptsTakeErrorRepliesAsFailures)
{
    // Where two rules share an inal, the narrower one stands ahead of the general one. A request
    // that no rule matches gets the default error reply, which the table check at the end relies
    // on.
    SimServer sim(uR"({"rules": [
        {"match": {"inal": "RUNQUERY", "par_re": "ECHO"}, "reply_template": "{par}"},
        {"match": {"inal": "RUNQUERY", "par_re": "BAD"}, "reply": "ERR#[701]:chyba syntaxe"},
        {"match": {"inal": "RUNQUERY", "par_re": "SYS"}, "reply": " SYSTEM ERROR! [701]:chyba"},
        {"match": {"inal": "RUNQUERY", "par_re": "=\\$27O\\$27\\$27BRIEN\\$27;"},
         "reply": "<doc><TBL>O'BRIEN</TBL></doc>"},
        {"match": {"inal": "RUNQUERYEX", "par_re": "GOOD"}, "reply": "2#<doc>$23</doc>"},
        {"match": {"inal": "RUNQUERYEX"}, "reply": "ERR#nelze"},
        {"match": {"inal": "RUNSCRIPT", "tab": "SHOWPROGRESS"}, "reply": "OK"},
        {"match": {"inal": "RUNSCRIPT"}, "reply": "ERR#skript selhal"}],
        "default_reply": "ERR#neznámý dotaz"})"_s);
    connectOK(sim);

    // The SQL travels "$"-encoded and comes back whole, quotes, "#" and "<" included.
    const QString sql = u"select 'ECHO' as \"A#\" from T where X < 1"_s;
    QString res;
    EXPECT_TRUE(module->RunQuery(sql, res, 0));
    EXPECT_EQ(res, sql);
    for (const QString &bad : {u"BAD"_s, u"SYS"_s}) {
        // A known text is put in first, so the check below proves that a failed query leaves the
        // caller's result untouched.
        res = u"před"_s;
        EXPECT_FALSE(module->RunQuery(bad, res, 0)) << bad.toStdString();
        EXPECT_EQ(res, u"před"_s);
    }
    // The free function has no success flag, so a failure shows as the default text given by the
    // caller.
    EXPECT_EQ(AppModuleRunQueryRes(module.get(), u"BAD", 0, u"výchozí"), u"výchozí"_s);

    int64_t count = 0;
    // The reply 2#<doc>$23</doc> is split at the first separator: 2 becomes the count, and $23 in
    // the rest is decoded to the character #.
    EXPECT_TRUE(module->RunQueryEx(u"GOOD"_s, res, count, 0));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(res, u"<doc>#</doc>"_s);
    EXPECT_FALSE(module->RunQueryEx(u"OTHER"_s, res, count, 0));
    // A failed call overwrites the 2 left from the previous one with -1.
    EXPECT_EQ(count, -1);

    // The flag has to show in the request as tab SHOWPROGRESS, since that is the one RUNSCRIPT
    // rule answering OK. Without the flag the same script meets the general rule and fails.
    EXPECT_TRUE(module->RunScriptEx(u"update T set A = 1"_s, true));
    EXPECT_FALSE(module->RunScriptEx(u"update T set A = 1"_s, false));
    EXPECT_FALSE(AppModuleRunScript(module.get(), u"update T set A = 1"));

    // The table name is an SQL literal: its quote is doubled, nothing is pasted into the SQL.
    EXPECT_TRUE(AppModuleTableExists(module.get(), u"O'BRIEN"));
    // No rule matches this name in its encoded form, so the default error reply makes the table
    // count as missing.
    EXPECT_FALSE(AppModuleTableExists(module.get(), u"X' OR '1'='1"));
}

TEST_F(Services, FileFromAnotherClientArrivesThroughTheServer)
{
    ScratchDir local;
    const QString dest = local.path() + u'/';
    // The path of the scratch folder replaces %1 in the JSON. The request to POS2 is answered at
    // once, and the file itself follows 200 ms later, so the call has to wait for it beyond the OK
    // reply.
    SimServer sim(uR"({"rules": [
        {"match": {"inal": "CLIENTSINFO", "tab": "EASYINFO"}, "reply": "OK#POS1,POS2"},
        {"match": {"inal": "SENDCLIENTCMD", "tab": "POS2"}, "reply": "OK",
         "after": [{"push_file": {"name": "data.txt", "content_hex": "00ff0a41",
                                  "dest_dir": "%1", "from_node": "POS2"}, "delay_ms": 200}]},
        {"match": {"inal": "SENDCLIENTCMD", "tab": "POS1"}, "reply": "ERR#offline"}]})"_s.arg(
        dest));
    connectOK(sim);

    EXPECT_EQ(module->GetFileFromClientToThisClient(u"POS2"_s, u"C:\\data\\data.txt"_s, dest,
                                                    u"SRC"_s, true, {}, {}),
              dest + u"data.txt"_s)
        << err.EStr().toStdString();
    // The content holds a zero byte, 0xFF and a line feed, so a transfer that treats it as text
    // would be caught.
    EXPECT_EQ(readFile(dest + u"data.txt"_s), QByteArray::fromHex("00ff0a41"));
    const QStringList pars = parsOf(sim, u"SENDCLIENTCMD");
    ASSERT_EQ(pars.size(), 1);
    // Only the bare file name data.txt is sent as the first field, while the full client path is
    // not part of it. The destination follows the source key, and the remaining fields are empty.
    EXPECT_EQ(pars[0], u"@SRV_GETFILE#data.txt#SRC#"_s + dest + u"###"_s);

    struct Case
    {
        QString node;
        int32_t firstError;
    };
    // A node that is not logged in is not asked; one that refuses gives 18009 first.
    const Case cases[] = {{u"POS9"_s, 11021}, {u"POS1"_s, 18009}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node.toStdString());
        err.ClearError();
        EXPECT_TRUE(module->GetFileFromClientToServer(c.node, u"data.txt"_s, dest, {}, true, {}, {})
                        .isEmpty());
        EXPECT_EQ(err.XFirstError(), c.firstError);
        EXPECT_EQ(err.XLastError(), 11021);
    }
    // One request went to POS2 and one to POS1. POS9 is missing from the EASYINFO list, so it must
    // add none.
    EXPECT_EQ(parsOf(sim, u"SENDCLIENTCMD").size(), 2);
}
