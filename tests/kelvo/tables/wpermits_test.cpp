/*
 * Checks how rights are decided for the active user, and how the users, registered rights,
 * defaults and units behind them are loaded. loadFixture fills a table from encoded text; a test
 * then chooses the user with SetActUser and asks IsAllow for the decision or XIsAllowEx for the
 * raw sign. Compatibility codes and super user settings are shared by the whole process, so the
 * tests that change them set up a restore first. The queries are run on a real Firebird server to
 * prove their syntax and results, and against the simulator to check the reload that uses them.
 */
#include "kelvo/tables/wpermits.h"

#include "simtables.h"
#include "support/firebird.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "tablesonsim.h"

#include "framework/base/errorobject.h"
#include "framework/text/compatcodes.h"
#include "kelvo/server/appmodulebase.h"
#include "kelvo/server/appuserdata.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QJsonObject user(const QString &id, const QString &permits)
{
    return QJsonObject{{u"id"_s, id},
                       {u"name"_s, u"U"_s + id},
                       {u"group"_s, u"G"_s + id},
                       {u"permits"_s, permits}};
}

// Users 1 and 2, registered rights with two defaults, unit S1 standing for T and S.
void loadFixture(TWPermits &perm)
{
    // User 1 has own values for UNREG and STA_COM1, which are missing from the registered names
    // below. That difference lets the tests tell a value that is present from a value that may
    // decide.
    const QJsonArray users{
        user(u"1"_s, u"FNC_SALE=+,FNC=-,CFG_A=+,*=+,X=-,STA_COM1=-,UNREG=+,FNC_TAB#S=+"_s),
        user(u"2"_s, u"FNC_SALE=-"_s)};
    const QJsonArray rights{u"FNC_SALE"_s, u"FNC"_s,     u"CFG_A"_s,    u"*"_s,
                            u"X"_s,        u"FNC_DEF"_s, u"FNC_TAB#S"_s};
    // FNC_SALE has a denying default, yet user 1 is allowed it, because an own value comes before
    // the default.
    const QJsonObject defaults{{u"FNC_DEF"_s, u"+"_s}, {u"FNC_SALE"_s, u"-"_s}};
    const QJsonObject units{{u"S1"_s, u"T,S"_s}};
    perm.SetReloadData(simTableText(u"permits_reload_text"_s, {users, rights, defaults, units}));
    ASSERT_TRUE(perm.DataLoaded());
}

} // namespace

// The answers worked out by hand from the rules: own value, "#"-piece, "_"-prefix, "*",
// registered and unregistered names, the "X" family, defaults and options.
TEST(WPermits, DecisionTable)
{
    TWPermits perm(nullptr);
    loadFixture(perm);
    struct Case
    {
        const char16_t *user;
        const char16_t *name;
        TIsAllowOptionsBase opts;
        bool expected;
    };
    const TIsAllowOptionsBase none;
    // Rows with the same name and different options show what an option changes. FNC_OTHER is
    // denied through its prefix FNC; iaobJustThisIgnoreParent stops before that prefix, so the
    // outcome is then just iaobDefResultTrue or its absence. For FNC_TAB#S1, iaobTestGroupParam
    // replaces unit S1 by its groups T and S, and the user's FNC_TAB#S=+ allows it.
    const Case cases[] = {
        {u"1", u"FNC_SALE", none, true},   // own value
        {u"1", u"FNC_SALE#3", none, true}, // unregistered, its "#"-piece
        {u"1", u"FNC_OTHER", none, false}, // "_"-prefix FNC denies
        {u"1", u"FNC_OTHER", iaobJustThisIgnoreParent | iaobDefResultTrue, true},
        {u"1", u"FNC_OTHER", iaobJustThisIgnoreParent, false},
        {u"1", u"CFG_B", none, true},                    // prefix unregistered: "*"
        {u"1", u"UNREG", none, true},                    // own "+" never decides; "*" does
        {u"1", u"XREPORT", iaobDefResultTrue, false},    // only "X" is asked
        {u"1", u"xreport", none, true},                  // lower case x: an ordinary name
        {u"1", u"STA_COM1", none, false},                // registered by its prefix
        {u"1", u"FNC_DEF", none, true},                  // no value: the default
        {u"1", u"FNC_TAB#S1", iaobTestGroupParam, true}, // unit S1: FNC_TAB#S
        {u"1", u"FNC_TAB#S1", none, false},              // the name whole: FNC denies
        {u"2", u"FNC_SALE", none, false},
        {u"2", u"CFG_B", none, false}, // nothing decides: default
        {u"2", u"CFG_B", iaobDefResultTrue, true},
        {u"2", u"XA", iaobDefResultTrue, true}, // X registered, undecided
        {u"2", u"XA", none, false},
    };
    for (const Case &c : cases) {
        // The user is set again for each case, so a case does not depend on the one before it and
        // the table can be reordered.
        perm.SetActUser(QString::fromUtf16(c.user));
        EXPECT_EQ(perm.IsAllow(QStringView(c.name), c.opts), c.expected)
            << "user " << QString::fromUtf16(c.user).toStdString() << " "
            << QString::fromUtf16(c.name).toStdString() << " opts " << c.opts.toInt();
    }
    // User 2 is still active here and has FNC_SALE=-, so the answers below show that full rights
    // override even an own denial. Names that are not registered get "+" as well.
    perm.SetFullRights(true);
    EXPECT_TRUE(perm.IsAllow(u"XREPORT"));
    EXPECT_TRUE(perm.IsAllow(u"FNC_SALE"));
    EXPECT_EQ(perm.XIsAllowEx(u"anything"), u"+"_s);
}

TEST(WPermits, ActiveUserChangesClearTheRights)
{
    TWPermits perm(nullptr);
    loadFixture(perm);
    perm.SetActUser(u"1"_s);
    ASSERT_TRUE(perm.IsAllow(u"FNC_SALE"));
    // The raw query ignores case and falls back to the name before "#".
    EXPECT_EQ(perm.XIsAllowEx(u"fnc_sale#2"), u"+"_s);
    // It does not climb to the prefix, though: user 1 has FNC=-, and still FNC_NONE gives an empty
    // answer, meaning undecided.
    EXPECT_EQ(perm.XIsAllowEx(u"FNC_NONE"), QString());

    // Nobody active: "*" denies, FNC_USER allowed, the old user's rights gone.
    perm.SetActUser(QString());
    EXPECT_EQ(perm.ActUser(), QString());
    EXPECT_FALSE(perm.IsAllow(u"FNC_SALE"));
    EXPECT_FALSE(perm.IsAllow(u"CFG_A"));
    EXPECT_EQ(perm.XIsAllowEx(u"FNC_SALE"), u"-"_s);

    // User 1 is made active first so that rights left over from that user would show up after the
    // switch to the unknown id.
    perm.SetActUser(u"1"_s);
    perm.SetActUser(u"99"_s); // unknown: no user, no rights
    EXPECT_EQ(perm.ActUser(), QString());
    EXPECT_FALSE(perm.IsAllow(u"CFG_A"));
    // This comes from the defaults, which belong to the table and not to a user, so it survives
    // the loss of the active user.
    EXPECT_TRUE(perm.IsAllow(u"FNC_DEF"));

    // Permits are read by user id and do not depend on who is active. Id 0 is not in the fixture,
    // so its permits come from the built-in super user, while 7 is simply unknown and gives an
    // empty text.
    EXPECT_EQ(perm.XGetUserPermits(u"2"), u"FNC_SALE=-"_s);
    EXPECT_EQ(perm.XGetUserPermits(u"0"), u"*=+,X=+,CFG=+,SYS=+"_s);
    EXPECT_EQ(perm.XGetUserPermits(u"7"), QString());
}

TEST(WPermits, OldRuleUnderCompatibilityCode)
{
    TWPermits perm(nullptr);
    loadFixture(perm);
    // Set up before the codes change, so that they are cleared even when a check below fails;
    // otherwise later tests would run under the old rule.
    const ScopedRestore codes([] { ClearCompatibilityCodes(); });
    SetCompatibilityCodes(u"1d", 0);
    perm.SetActUser(u"1"_s);
    // Unregistered names decide by their own value under the old rule.
    EXPECT_TRUE(perm.IsAllow(u"UNREG"));
    EXPECT_FALSE(perm.IsAllow(u"FNC_OTHER"));
    EXPECT_FALSE(perm.IsAllow(u"XANY"));
    perm.SetActUser(u"2"_s);
    // User 2 has no value for CFG_B, for CFG or for "*", so the default result alone decides, as
    // it does under the new rule.
    EXPECT_FALSE(perm.IsAllow(u"CFG_B"));
    EXPECT_TRUE(perm.IsAllow(u"CFG_B", iaobDefResultTrue));
}

TEST(WPermits, SuperUserRowFromSettings)
{
    // Taken before the first change, because the settings are shared and the text checked next
    // depends on their starting values.
    const auto keep = saveSetting(SuperUserSettings, SetSuperUserSettings);
    EXPECT_EQ(DefaultSuperUserRecord(),
              u"<record><I001>0</I001><I002>SuperUser</I002><I004>0</I004>"
              "<permits>*=+,X=+,CFG=+,SYS=+</permits></record>"_s);
    TSuperUserSettings s;
    s.UserID = u"S"_s;
    s.UserName = u"A<B"_s;
    s.Permits = u"*=-"_s;
    SetSuperUserSettings(s);
    // The name is written with a numeric entity for "<", so a configured name cannot break the
    // record's markup.
    EXPECT_EQ(DefaultSuperUserRecord(), u"<record><I001>S</I001><I002>A&#60;B</I002><I004>0</I004>"
                                        "<permits>*=-</permits></record>"_s);
    // Nothing is loaded into this table: the permits of "S" can come only from the super user
    // settings made above.
    TWPermits perm(nullptr);
    EXPECT_EQ(perm.XGetUserPermits(u"S"), u"*=-"_s);
}

namespace {

// Rows of "SET LIST ON" output: "COLUMN value" lines, a blank line between rows.
QStringList isqlRows(const QByteArray &out)
{
    QStringList rows;
    QString row;
    for (const QString &line : QString::fromUtf8(out).split(u'\n')) {
        // Collapses the padding between column and value. A column with an empty value is left as
        // its bare name, as in "I003", while a null shows as "<null>".
        const QString t = line.simplified();
        if (t.isEmpty()) {
            // Several blank lines in a row, or leading ones, must not produce empty rows.
            if (!row.isEmpty())
                rows << row;
            row.clear();
            continue;
        }
        row += (row.isEmpty() ? QString() : u"|"_s) + t;
    }
    // The output may end without a blank line, and the last row would be lost without this.
    if (!row.isEmpty())
        rows << row;
    return rows;
}

} // namespace

TEST(WPermits, QueriesRunOnFirebird)
{
    FirebirdServer fb;
    ASSERT_TRUE(fb.isRunning()) << fb.error().toStdString();
    const QString db = fb.createDatabase(u"perm.fdb"_s);
    ASSERT_FALSE(db.isEmpty());
    // The data holds the awkward cases. The group of user 2 is stored as " G1" with a leading
    // blank and must still find G1. Two I007 values contain an apostrophe. Units 10 and 9 sort
    // differently as text and as numbers, and P2 has no I002. The rights are inserted out of their
    // I008 order, with one row that is not RIGHTSDEF.
    const QString schema =
        u"CREATE TABLE PRC (I001 VARCHAR(10), I002 VARCHAR(40), I003 VARCHAR(20), "
        "I004 VARCHAR(10), I007 VARCHAR(20));\n"
        "CREATE TABLE GRP (I001 VARCHAR(10), I003 VARCHAR(200));\n"
        "CREATE TABLE UNIT (I001 VARCHAR(10), I002 VARCHAR(40), I007 VARCHAR(2));\n"
        "CREATE TABLE CXDEF (I002 VARCHAR(20), I003 VARCHAR(40), I007 VARCHAR(2), I008 INTEGER);\n"
        "COMMIT;\n"
        "INSERT INTO PRC VALUES ('0', 'Db super', '', 'G1', '');\n"
        "INSERT INTO PRC VALUES ('2', 'Eva', 'pw', ' G1', 'CARD''1');\n"
        "INSERT INTO PRC VALUES ('1', 'Jan', 'pw', 'G2', 'G''X');\n"
        "INSERT INTO GRP VALUES ('G1', 'A=+');\n"
        "INSERT INTO GRP VALUES ('G2', 'B=-');\n"
        "INSERT INTO UNIT VALUES ('10', 'T', 'S');\n"
        "INSERT INTO UNIT VALUES ('9', 'S', 'S');\n"
        "INSERT INTO UNIT VALUES ('P2', '', 'P');\n"
        "INSERT INTO UNIT VALUES ('P1', 'R', 'P');\n"
        "INSERT INTO CXDEF VALUES ('RIGHTSDEF', 'FNC_B', '-', 2);\n"
        "INSERT INTO CXDEF VALUES ('RIGHTSDEF', 'FNC_A', NULL, 1);\n"
        "INSERT INTO CXDEF VALUES ('OTHER', 'FNC_C', '+', 0);\n"
        "COMMIT;\n"_s;
    const ProcessResult made = fb.isql(db, schema);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();

    struct Case
    {
        QString sql;
        QStringList rows;
    };
    QString all, group, code, super;
    PrcSelectSQL({}, {}, {}, all, false);
    PrcSelectSQL(u"PRC", u"G'X", {}, group, false);
    // Both texts are compared with I007. G2 is the group of user 1 but nobody's I007, so CARD'1
    // alone decides and only user 2 is returned.
    PrcSelectSQL(u"PRC", u"G2", u"CARD'1", code, false);
    // The flag limits the result to row 0.
    PrcSelectSQL(u"PRC", {}, {}, super, true);
    // The expected units run P1, 9, 10, so numbers sort by value, and P2 is left out for its empty
    // I002. The rights come in I008 order, with a missing default kept as null.
    const Case cases[] = {
        {all,
         {u"I001 0|I002 Db super|I003|I004 G1|I007|PERMITS A=+"_s,
          u"I001 1|I002 Jan|I003 pw|I004 G2|I007 G'X|PERMITS B=-"_s,
          u"I001 2|I002 Eva|I003 pw|I004 G1|I007 CARD'1|PERMITS A=+"_s}},
        // Values with apostrophes are literals, not SQL.
        {group, {u"I001 1|I002 Jan|I003 pw|I004 G2|I007 G'X|PERMITS B=-"_s}},
        {code, {u"I001 2|I002 Eva|I003 pw|I004 G1|I007 CARD'1|PERMITS A=+"_s}},
        {super, {u"I001 0|I002 Db super|I003|I004 G1|I007|PERMITS A=+"_s}},
        {TWPermits::UnitsSQL(), {u"I001 P1|I002 R"_s, u"I001 9|I002 S"_s, u"I001 10|I002 T"_s}},
        {TWPermits::RightsSQL(), {u"I003 FNC_A|I007 <null>"_s, u"I003 FNC_B|I007 -"_s}},
    };
    for (const Case &c : cases) {
        // List mode prints one column per line, which is the form isqlRows reads.
        const ProcessResult r = fb.isql(db, u"SET LIST ON;\n"_s + c.sql + u'\n');
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << c.sql.toStdString();
        EXPECT_EQ(isqlRows(r.out), c.rows) << c.sql.toStdString();
    }
}

namespace {

// Both texts are pasted into JSON as they are, so quotes and backslashes in them would have to be
// escaped by the caller.
QString simRule(const QString &parRe, const QString &reply)
{
    return u"{\"match\": {\"inal\": \"RUNQUERY\", \"par_re\": \""_s + parRe +
           u"\"}, \"reply\": \""_s + reply + u"\"}"_s;
}

} // namespace

using PermitsOnSim = TablesOnSim;

TEST_F(PermitsOnSim, ReloadByQueriesMarksLoadedOnlyOnSuccess)
{
    // The reply contains a row 0 named "Db" that denies A, so that the check further down can tell
    // it from the built-in row.
    const QString users =
        simRule(u"FROM PRC"_s, u"<record><I001>0</I001><I002>Db</I002><permits>A=-</permits>"
                               "</record><record><I001>4</I001><I002>Ada</I002>"
                               "<permits>FNC_A=+</permits></record>"_s);
    const QString units = simRule(u"FROM UNIT"_s, u"<r><I001>S1</I001><I002>T</I002></r>"_s);
    // Runs the same reload with different replies to the rights query. The fast request is always
    // refused here, which forces the three queries; users and units always succeed, so the rights
    // reply alone decides whether the table counts as loaded.
    const auto run = [&](const QString &rights, bool loaded) {
        SimServer sim(u"{\"tables\": {\"WPERMITS\": {\"reply\": \"ERR#Not Loaded\"}}, "
                      "\"rules\": ["_s +
                      users + u", "_s + units + u", "_s + rights + u"]}"_s);
        connectTo(sim);
        TWPermits perm(nullptr);
        perm.InitSourceObj(module.get());
        perm.XSrvReload(rmServerDataCmd, false, {});
        EXPECT_EQ(perm.DataLoaded(), loaded);
        // The built-in row replaces the database's row 0.
        EXPECT_EQ(perm.XGetField(u"0", u"I002", {}), u"SuperUser"_s);
        perm.SetActUser(u"4"_s);
        // User 4 has FNC_A=+ in both runs, but the right takes effect only when the registered
        // names arrived too.
        EXPECT_EQ(perm.IsAllow(u"FNC_A"), loaded);
        // With wprPreserveActUser the active user survives the reload, even in the run where it
        // fails. Without the flag, the next reload leaves nobody active.
        perm.XSrvReload(rmServerDataCmd, false, wprPreserveActUser);
        EXPECT_EQ(perm.ActUser(), u"4"_s);
        perm.XSrvReload(rmServerDataCmd, false, {});
        EXPECT_EQ(perm.ActUser(), QString());
    };
    // The default for FNC_A denies it, so the allowed answer in this run must come from the user's
    // own value.
    run(simRule(u"FROM CXDEF"_s, u"<r><I003>FNC_A</I003><I007>-</I007></r>"_s), true);
    run(simRule(u"FROM CXDEF"_s, u"ERR#[E701]:fail"_s), false);
}
