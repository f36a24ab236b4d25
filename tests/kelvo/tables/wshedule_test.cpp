/*
 * Checks the schedule: which plans are loaded and due, what they switch on at a given moment, and
 * the SQL that records the state of a job. The first tests feed rows straight into the client or
 * server plan list through planXml and addPlans, with no connection. Another runs the generated
 * statements on a real Firebird server. The ShedulerOnSim tests load the same kind of rows through
 * a simulated server, where the recorded requests show what was sent. A session has to be
 * connected and passed to InitSourceObj before a reload.
 */
#include "kelvo/tables/wshedule.h"

#include "support/firebird.h"
#include "tablesonsim.h"

#include "framework/formats/xmlnodeaccess.h"
#include "framework/text/formatbase.h"
#include "kelvo/tables/wdataclient.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One plan row: id, action, plan type, start, stop, hours, options, parameter, nodes, last
// status and last start.
struct PlanRow
{
    // Options default to "1", an active plan, so a row given without options still takes part.
    QString id{}, action{}, type{}, start{}, stop{}, hours{}, opts = u"1"_s, param{}, nodes{},
                                                              status{}, last{};
};

// Moments are written in full: a shorter text would be completed from the end of time.
QString fullStamp(const QString &compact)
{
    // Pads to the 17 digits of a full stamp, so "2024010108" becomes "20240101080000000". Empty
    // text stays empty, which lets a plan apply its own default for a missing moment.
    return compact.isEmpty() ? compact : compact.leftJustified(17, u'0');
}

// Fields without a value are still written, as empty elements. Values are inserted without
// escaping, so rows must not contain markup characters.
QString planXml(const PlanRow &r)
{
    const auto f = [](QStringView name, const QString &v) {
        return u'<' + name.toString() + u'>' + v + u"</"_s + name.toString() + u'>';
    };
    return u"<r>"_s + f(u"I001", r.id) + f(u"I003", fullStamp(r.start)) + f(u"I004", r.action) +
           f(u"I005", r.opts) + f(u"I007", r.status) + f(u"I008", fullStamp(r.last)) +
           f(u"I009", r.hours) + f(u"I010", r.type) + f(u"I011", fullStamp(r.stop)) +
           f(u"I012", r.param) + f(u"I018", r.nodes) + u"</r>"_s;
}

// Adds to the plans already present, in the order given. A failed ASSERT leaves only this helper,
// not the calling test.
void addPlans(TSheSpeedPlans &plans, std::initializer_list<PlanRow> rows)
{
    QString xml = u"<cfg>"_s;
    for (const PlanRow &r : rows)
        xml += planXml(r);
    auto doc = XMLDocCreate();
    ASSERT_TRUE(XMLDocLoadText(doc.get(), xml + u"</cfg>"_s, {}));
    for (TALXMLNode n = doc->DocumentElement().FirstChild(); !n.isNull(); n = n.NextSibling())
        plans.AddFromNode(n);
    // The document is released before any test looks at the plans, so a plan must not depend on
    // its node after AddFromNode.
    XMLDocFree(doc);
}

// A date alone means midnight: "20240105" is padded with zeros to a full stamp.
TDateTime at(QStringView compact)
{
    return CompactToDateTimeKind(fullStamp(compact.toString()), 0, false);
}

} // namespace

TEST(Sheduler, PlanRowsAndDefaults)
{
    TSheSpeedPlansSrv plans;
    addPlans(plans, {{u"A"_s, u"JOB"_s, u"d"_s, u"20240101"_s, {}, {}, u"1,5"_s},
                     {u"B"_s, {}, u"d"_s, u"2024010108"_s, {}, {}, u"1"_s},
                     {u"C"_s, u"JOB"_s, u"d"_s, {}, {}, {}, u"2"_s}});
    const TSheSpeedPlan *p = nullptr;
    ASSERT_TRUE(plans.GetPlanID(u"A", p));
    // Option "5" beside "1" sets the negation and leaves the plan active.
    EXPECT_TRUE(p->GetCanProcess());
    EXPECT_TRUE(p->EnDiNegate);
    EXPECT_EQ(DateTimeToCompactText(p->planstart), u"20240101000000000"_s);
    // Row A has no stop and no last start: the stop defaults to the end of 2999, the last start to
    // the beginning of 2001.
    EXPECT_EQ(DateTimeToCompactText(p->planstop), u"29991231235959999"_s);
    EXPECT_EQ(DateTimeToCompactText(p->laststart), u"20010101000000000"_s);
    // Plan ids are case-sensitive.
    EXPECT_FALSE(plans.GetPlanID(u"a", p));
    ASSERT_TRUE(plans.GetPlanID(u"B", p));
    EXPECT_FALSE(p->GetCanProcess()); // no action: not loaded
    ASSERT_TRUE(plans.GetPlanID(u"C", p));
    EXPECT_FALSE(p->GetCanProcess()); // not active
    // A plan that cannot be processed hands back the caller's default instead of a next start, and
    // below it refuses to build a statement, leaving the caller's text untouched.
    EXPECT_EQ(p->GetSheduleIDNextPlanDT(0, u"def"), u"def"_s);
    QString sql = u"keep"_s;
    EXPECT_FALSE(p->GetUpdateActionStatus(u"OK", {}, sql));
    EXPECT_EQ(sql, u"keep"_s);
}

TEST(Sheduler, RebatesByEventsAndWindows)
{
    TSheSpeedPlansCli none;
    // With no plans at all a rebate counts as active.
    EXPECT_TRUE(none.GetRebateActive(u"POS_2", u"R1", at(u"20240105120000"), false));

    TSheSpeedPlansCli plans;
    // ENREBATE and DIREBATE are switching events that hold until the next one; ENDIREBATE is a
    // window between two times of day. The plans are daily, so the times from 1 January also apply
    // on 5 January, the day tested below.
    addPlans(
        plans,
        {{u"1"_s, u"ENREBATE"_s, u"d"_s, u"202401010800"_s, {}, {}, u"1"_s, u"R1,R2"_s},
         {u"2"_s, u"DIREBATE"_s, u"d"_s, u"202401011200"_s, {}, {}, u"1"_s, u"R1"_s},
         // Switched on at 08:00 the same as plan 1: not strictly later, plan 1 decides.
         {u"3"_s, u"DIREBATE"_s, u"d"_s, u"202401010800"_s, {}, {}, u"1"_s, u"R2"_s},
         {u"4"_s,
          u"ENDIREBATE"_s,
          u"d"_s,
          u"202401011000"_s,
          u"299901011700"_s,
          {},
          u"1,5"_s,
          u"W"_s},
         {u"5"_s,
          u"ENDIREBATE"_s,
          u"d"_s,
          u"202401011000"_s,
          u"299901011700"_s,
          {},
          u"1"_s,
          u"R1"_s},
         {u"6"_s, u"DIREBATE"_s, u"d"_s, u"202401010000"_s, {}, {}, u"1"_s, u"R3"_s, u"POS_2"_s},
         {u"7"_s, u"DIREBATE"_s, u"d"_s, u"202401010000"_s, {}, {}, u"2"_s, u"R4"_s}});
    struct Case
    {
        QString node, rebid, now;
        bool andStyle, active;
    };
    // With andStyle both the last event and the window must allow R1, otherwise one is enough. At
    // 09:00 the event says on and the window is still closed: true without andStyle, false with
    // it. At 13:00 it is the other way round. At 07:00 the last event is the previous day's
    // switch-off at 12:00, so R1 is off. W has no events, and its window alone decides in both
    // styles.
    const Case cases[] = {
        // R1: event on at 08:00, off at 12:00; window 10:00-17:00.
        {u"POS_2"_s, u"R1"_s, u"20240105090000"_s, false, true},
        {u"POS_2"_s, u"R1"_s, u"20240105090000"_s, true, false},
        {u"POS_2"_s, u"R1"_s, u"20240105110000"_s, true, true},
        {u"POS_2"_s, u"R1"_s, u"20240105130000"_s, false, true},
        {u"POS_2"_s, u"R1"_s, u"20240105130000"_s, true, false},
        {u"POS_2"_s, u"R1"_s, u"20240105180000"_s, false, false},
        {u"POS_2"_s, u"R1"_s, u"20240105070000"_s, false, false},
        {u"POS_2"_s, u"R2"_s, u"20240105090000"_s, false, true},
        // A negated window: the rebate is on outside it.
        {u"POS_2"_s, u"W"_s, u"20240105120000"_s, false, false},
        {u"POS_2"_s, u"W"_s, u"20240105180000"_s, false, true},
        {u"POS_2"_s, u"W"_s, u"20240105180000"_s, true, true},
        // Plans for other nodes and inactive plans do not count.
        {u"POS_2"_s, u"R3"_s, u"20240105120000"_s, false, false},
        {u"POS_3"_s, u"R3"_s, u"20240105120000"_s, false, true},
        {u"POS_2"_s, u"R4"_s, u"20240105120000"_s, false, true},
        {u"POS_2"_s, u"other"_s, u"20240105120000"_s, false, true},
        {u"POS_2"_s, u"other"_s, u"20240105120000"_s, true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(plans.GetRebateActive(c.node, c.rebid, at(c.now), c.andStyle), c.active)
            << c.rebid.toStdString() << " at " << c.now.toStdString() << " on "
            << c.node.toStdString() << " and " << c.andStyle;
    }
}

TEST(Sheduler, PriceLevelsItemsAndCompanies)
{
    TSheSpeedPlansCli plans;
    // Without plans the level passed in comes back and each item is active.
    EXPECT_EQ(plans.GetPriceLevelActive(u"POS_2", at(u"20240105"), u"1"), u"1"_s);
    EXPECT_TRUE(plans.GetPLUActive(u"POS_2", u"5", u"D1", at(u"20240105"), true));
    // Two level switches at 08:00 and 12:00, a level window from 14:00 to 15:00, and overlapping
    // windows for items and for companies. The parameter "5,D1" of plan 4 mixes an item number
    // with a department.
    addPlans(
        plans,
        {{u"1"_s, u"CHGLEVEL"_s, u"d"_s, u"202401010800"_s, {}, {}, u"1"_s, u"3"_s},
         {u"2"_s, u"CHGLEVEL"_s, u"d"_s, u"202401011200"_s, {}, {}, u"1"_s, u"4"_s},
         {u"3"_s,
          u"ENDIGLEVEL"_s,
          u"d"_s,
          u"202401011400"_s,
          u"299901011500"_s,
          {},
          u"1"_s,
          u"7"_s},
         {u"4"_s,
          u"ENDIPLU"_s,
          u"d"_s,
          u"202401011000"_s,
          u"299901011200"_s,
          {},
          u"1"_s,
          u"5,D1"_s},
         {u"5"_s, u"ENDIPLU"_s, u"d"_s, u"202401011100"_s, u"299901011300"_s, {}, u"1"_s, u"5"_s},
         {u"6"_s,
          u"ENDICOMPANY"_s,
          u"d"_s,
          u"202401011000"_s,
          u"299901011200"_s,
          {},
          u"1"_s,
          u"C2"_s},
         {u"7"_s,
          u"ENDICOMPANY"_s,
          u"d"_s,
          u"202401011100"_s,
          u"299901011300"_s,
          {},
          u"1"_s,
          u"C3"_s}});
    EXPECT_TRUE(plans.HasCompanyPlan());
    // At 07:00 the switch of the previous noon still holds, giving level 4; the one at 08:00 then
    // brings level 3.
    EXPECT_EQ(plans.GetPriceLevelActive(u"POS_2", at(u"20240105070000"), u"1"), u"4"_s);
    EXPECT_EQ(plans.GetPriceLevelActive(u"POS_2", at(u"20240105100000"), u"1"), u"3"_s);
    // An open window takes precedence over the switch to level 4 at 12:00.
    EXPECT_EQ(plans.GetPriceLevelActive(u"POS_2", at(u"20240105143000"), u"1"), u"7"_s);
    // This date lies before the first start of the plans, so the default level remains.
    EXPECT_EQ(plans.GetPriceLevelActive(u"POS_2", at(u"20231231"), u"1"), u"1"_s);

    struct Case
    {
        QString plu, dpt, now;
        bool andStyle, active;
    };
    // Item 5 falls under plan 4 (10:00-12:00) and plan 5 (11:00-13:00). At 11:30 both are open; at
    // 10:30 only plan 4 is, which suffices without andStyle but not with it. Item 9 is reached
    // only through department D1, and with D2 no plan concerns it, so it stays active.
    const Case cases[] = {
        {u"5"_s, {}, u"20240105113000"_s, true, true},
        {u"5"_s, {}, u"20240105103000"_s, true, false},
        {u"5"_s, {}, u"20240105103000"_s, false, true},
        {u"5"_s, {}, u"20240105140000"_s, false, false},
        {u"9"_s, u"D1"_s, u"20240105103000"_s, true, true},
        {u"9"_s, u"D1"_s, u"20240105123000"_s, true, false},
        {u"9"_s, u"D2"_s, u"20240105123000"_s, true, true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(plans.GetPLUActive(u"POS_2", c.plu, c.dpt, at(c.now), c.andStyle), c.active)
            << c.plu.toStdString() << "/" << c.dpt.toStdString() << " at " << c.now.toStdString();
    }
    EXPECT_EQ(plans.GetCompanyActive(u"POS_2", at(u"20240105103000"), u"C1"), u"C2"_s);
    // Both company windows are open at 11:30; C3 wins, the one that opened later and also the
    // later row.
    EXPECT_EQ(plans.GetCompanyActive(u"POS_2", at(u"20240105113000"), u"C1"), u"C3"_s);
    // With both windows closed the company passed in is returned.
    EXPECT_EQ(plans.GetCompanyActive(u"POS_2", at(u"20240105140000"), u"C1"), u"C1"_s);
}

TEST(Sheduler, JobsAndTheirStatus)
{
    TSheSpeedPlansSrv empty;
    // With nothing planned the answer is the end of time alone, without "#" and an id.
    EXPECT_EQ(empty.GetAllShedulesNextPlanDTAndID(), u"29991231235959999"_s);
    EXPECT_EQ(empty.GetActualActionID(), QString());

    const TDateTime now = Now();
    // TDateTime counts days, so one minute is 1/1440.
    const QString fiveAgo = DateTimeToCompactText(now - 5.0 / 1440);
    const QString elevenAgo = DateTimeToCompactText(now - 11.0 / 1440);
    // ERR5 failed five minutes ago and ERR11 eleven, on either side of the wait before a failed
    // job is retried. LATER is stamped as started at the very end of today, so it cannot be due
    // before tomorrow.
    TSheSpeedPlansSrv plans;
    // Always-plans are due a millisecond after their last start.
    addPlans(
        plans,
        {{u"ERR5"_s, u"JOB"_s, u"a"_s, u"20240101"_s, {}, {}, u"1"_s, {}, {}, u"ERR"_s, fiveAgo},
         {u"ERR11"_s, u"JOB"_s, u"a"_s, u"20240101"_s, {}, {}, u"1"_s, {}, {}, u"ERR"_s, elevenAgo},
         {u"LATER"_s,
          u"JOB"_s,
          u"d"_s,
          u"20240101"_s,
          {},
          u"23:59:59"_s,
          u"1"_s,
          {},
          {},
          u"ok"_s,
          NowToCompactText().left(8) + u"235959999"_s}});
    const TSheSpeedPlan *p = nullptr;
    ASSERT_TRUE(plans.GetPlanID(u"ERR5", p));
    // Five minutes after a failure the plan still waits and yields the default.
    EXPECT_EQ(p->GetSheduleIDNextPlanDT(0, u"def"), u"def"_s);
    // An override of the last start skips the wait.
    EXPECT_EQ(p->GetSheduleIDNextPlanDT(at(u"20240101120000"), u"def"), u"20240101120000000"_s);
    ASSERT_TRUE(plans.GetPlanID(u"ERR11", p));
    EXPECT_EQ(p->GetSheduleIDNextPlanDT(0, u"def"), elevenAgo);
    // The earliest next start is joined to its id by "#". ERR5 is waiting and LATER comes later,
    // so ERR11 is chosen.
    EXPECT_EQ(plans.GetAllShedulesNextPlanDTAndID(), elevenAgo + u"#ERR11"_s);
    EXPECT_EQ(plans.GetActualActionID(), u"ERR11"_s);

    QString sql;
    // The status is split at "#": the word before it goes to I007, the text after it to I013.
    ASSERT_TRUE(p->GetUpdateActionStatus(u"ERR#disk full", {}, sql));
    EXPECT_TRUE(sql.startsWith(u"UPDATE SHEDULER SET I006='"_s)) << sql.toStdString();
    EXPECT_TRUE(sql.contains(u", I007='ERR', I008='"_s));
    EXPECT_TRUE(sql.endsWith(u", I013='disk full' WHERE I001='ERR11';"_s)) << sql.toStdString();
    struct Case
    {
        QString status, result, word, text;
    };
    // Without a result text, a standard one for the status is stored. NEXTDAY is recorded as plain
    // OK. In the fifth case the text after "#" and the result are joined by a blank, tags are
    // dropped, <br> becomes "|" and the apostrophe is doubled for SQL. In the last one 120
    // characters are cut to 99.
    const Case cases[] = {
        {u"OK"_s, {}, u"OK"_s, u"Dokončeno OK"_s},
        {u"NEXTDAY"_s, u"hotovo"_s, u"OK"_s, u"hotovo"_s},
        {u"STARTED_AND_RUNNING"_s, {}, u"STARTED_AND_RUNNING"_s, u"Spuštěno a probíhá"_s},
        {u"ERR"_s, {}, u"ERR"_s, u"Neprovedeno, chyba"_s},
        {u"ERR#<b>a</b>"_s, u"b<br>c'd"_s, u"ERR"_s, u"a b|c''d"_s},
        {u"ERR"_s, QString(120, u'x'), u"ERR"_s, QString(99, u'x')},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(p->GetUpdateActionStatus(c.status, c.result, sql));
        EXPECT_TRUE(sql.contains(u", I007='"_s + c.word + u"', "_s)) << sql.toStdString();
        EXPECT_TRUE(sql.contains(u", I013='"_s + c.text + u"' WHERE"_s)) << sql.toStdString();
    }
    ASSERT_TRUE(p->GetUpdateActionStatus(u"STARTED_AND_RUNNING", {}, sql));
    // Takes the 17 digits after "I008='", the start moment written for a job that is now running.
    const QString i008 = sql.section(u"I008='"_s, 1).left(17);
    // Stamps of fixed width sort as text in order of time. Comparing with only the first 12
    // digits, down to the minute, accepts a stamp from the same minute as now.
    EXPECT_GE(i008, DateTimeToCompactText(now).left(12));
}

// Runs the statements on a real server, since text comparison alone cannot show that the quoting
// is valid SQL.
TEST(Sheduler, StatementsRunOnFirebird)
{
    FirebirdServer fb;
    ASSERT_TRUE(fb.isRunning()) << fb.error().toStdString();
    const QString db = fb.createDatabase(u"shed.fdb"_s);
    ASSERT_FALSE(db.isEmpty());
    // The three jobs cover an id with an apostrophe, a job left running and a finished job that
    // must stay as it is.
    const ProcessResult made =
        fb.isql(db, u"CREATE TABLE SHEDULER (I001 VARCHAR(20), I006 VARCHAR(17), I007 VARCHAR(30), "
                    "I008 VARCHAR(17), I013 VARCHAR(100) CHARACTER SET UTF8);\nCOMMIT;\n"
                    "INSERT INTO SHEDULER VALUES ('J''1', '', 'OK', '', '');\n"
                    "INSERT INTO SHEDULER VALUES ('J2', '', 'STARTED_AND_RUNNING', '', '');\n"
                    "INSERT INTO SHEDULER VALUES ('J3', '', 'OK', '', '');\nCOMMIT;\n"_s);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    // The moment is passed in, so the whole statement can be compared literally.
    EXPECT_EQ(TSheduler::CloseRunningJobsSQL(at(u"20240102030405006")),
              u"UPDATE SHEDULER SET I007='ERR', I008='20240102030405006', I013='Poslední úkol "
              "nebyl dokončen úplně' WHERE I007='STARTED_AND_RUNNING';"_s);
    TSheSpeedPlansSrv plans;
    addPlans(plans, {{u"J'1"_s, u"JOB"_s, u"d"_s, u"20240101"_s}});
    QString update;
    ASSERT_TRUE(plans.Plan(0).GetUpdateActionStatus(u"ERR#it's broken", {}, update));
    // The job update runs first and sets J'1 to ERR, so the closing statement, which looks for
    // STARTED_AND_RUNNING, concerns J2 alone. The query blanks the text of J2 because it is the
    // Czech one.
    const QString script = update + u"\n"_s +
                           TSheduler::CloseRunningJobsSQL(at(u"20240102030405006")) +
                           u"\nCOMMIT;\nSELECT I001, I007, IIF(I001 = 'J2', '', I013) "
                           "FROM SHEDULER ORDER BY I001;\n"_s;
    // isql reading the script drops non-ASCII letters, so the Czech text is not compared here.
    const ProcessResult r = fb.isql(db, script);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString() << script.toStdString();
    QStringList rows;
    for (const QString &line : QString::fromUtf8(r.out).split(u'\n')) {
        // Collapses the column padding of isql to single blanks. The ids all begin with J, which
        // separates the data from headings and rulers.
        const QString t = line.simplified();
        if (t.startsWith(u'J'))
            rows << t;
    }
    // J'1 shows that the doubled apostrophes work both in the WHERE clause and in the stored text.
    EXPECT_EQ(rows, (QStringList{u"J'1 ERR it's broken"_s, u"J2 ERR"_s, u"J3 OK"_s}));
}

// Adds to the common fixture a session of a chosen client kind, a counter of recorded requests and
// a schedule shared by two tests.
class ShedulerOnSim : public TablesOnSim
{
protected:
    // A session of the given client kind.
    void connectAs(SimServer &sim, TClientType type)
    {
        // These ASSERTs end only this helper; a test would carry on with a module that is not
        // connected.
        ASSERT_TRUE(sim.isRunning()) << sim.errorOutput().toStdString();
        module = std::make_unique<TAppModuleBase>(&err, nullptr, type);
        module->SetTCPNode(u"SHED"_s);
        module->SetIPAddress(sim.address());
        int32_t errNr = -1;
        ASSERT_TRUE(module->DataModuleInit(nullptr, errNr)) << err.EStr().toStdString();
    }

    // Counts over the whole life of the simulator, so repeated calls within a test give running
    // totals.
    static int count(const SimServer &sim, QStringView inal)
    {
        int n = 0;
        for (const QJsonObject &r : sim.records())
            n += r.value(u"inal"_s).toString() == inal;
        return n;
    }

    // One plan for the client list and two for the server list. The rows go into a JSON string
    // unescaped, which works because planXml writes no double quotes or backslashes for them.
    static QString scenario()
    {
        const QString rows = planXml({u"C1"_s, u"ENREBATE"_s, u"d"_s, u"20240101"_s}) +
                             planXml({u"S1"_s, u"BACKUP"_s, u"d"_s, u"20240101"_s}) +
                             planXml({u"S2"_s, u"EXPORT"_s, u"d"_s, u"20240101"_s});
        return u"{\"rules\": [{\"match\": {\"inal\": \"RUNQUERY\"}, \"reply\": \""_s + rows +
               u"\"}, {\"match\": {\"inal\": \"RUNSCRIPT\"}, \"reply\": \"OK\"}]}"_s;
    }
};

TEST_F(ShedulerOnSim, ReloadSplitsPlansAndOnlyTheSchedulerClosesRunningJobs)
{
    SimServer sim(scenario());
    connectTo(sim);
    TSheduler t(nullptr);
    t.InitSourceObj(module.get());
    t.XSrvReload(true, false);
    EXPECT_TRUE(t.DataLoaded());
    EXPECT_EQ(t.XCount(), 3);
    // The action decides the list: ENREBATE goes to the client plans, BACKUP and EXPORT to the
    // server plans, while the table itself keeps all three rows.
    EXPECT_EQ(t.PlansClient().Count(), 1);
    EXPECT_EQ(t.PlansServer().Count(), 2);
    EXPECT_EQ(t.GetOptions(u"S2"), u"1"_s);
    // The session opened by connectTo is not a scheduler, so even a reload with the first argument
    // true sends no closing script.
    EXPECT_EQ(count(sim, u"RUNSCRIPT"), 0);
    // The plans were fetched by a query, not by a table reload request.
    EXPECT_TRUE(reloadRequests(sim).isEmpty());
    // A reload replaces the plans.
    t.XSrvReload(false, false);
    // Still two, not four: the earlier plans were dropped before the new ones were added.
    EXPECT_EQ(t.PlansServer().Count(), 2);
    // Clearing empties the split lists along with the table and resets its loaded state.
    t.Clear();
    EXPECT_EQ(t.PlansClient().Count(), 0);
    EXPECT_FALSE(t.DataLoaded());
}

TEST_F(ShedulerOnSim, SchedulerClosesJobsOnItsFirstAndStartupReloads)
{
    SimServer sim(scenario());
    connectAs(sim, ctSheduler);
    TSheduler t(nullptr);
    t.InitSourceObj(module.get());
    // The first reload closes the running jobs even with false as its first argument; the second
    // sends nothing more. Passing true closes them again, which brings the running total to 2.
    t.XSrvReload(false, false);
    EXPECT_EQ(count(sim, u"RUNSCRIPT"), 1);
    t.XSrvReload(false, false);
    EXPECT_EQ(count(sim, u"RUNSCRIPT"), 1);
    t.XSrvReload(true, false);
    EXPECT_EQ(count(sim, u"RUNSCRIPT"), 2);
}

TEST_F(ShedulerOnSim, ContainerLoadsTheScheduleAndEanTypesFromTheDatabase)
{
    const QString plan = planXml({u"S1"_s, u"BACKUP"_s, u"d"_s, u"20240101"_s});
    // WSYS is served as a table, while the schedule and the EAN types have query rules selected by
    // their FROM clause. The general RUNQUERY rule stands last and answers other queries with an
    // error.
    SimServer sim(
        u"{\"tables\": {\"WSYS\": {\"kind\": \"CT\", \"lines\": "
        "[\"\\\"K\\u001f<r><I001>K</I001><I002>v</I002></r>\\\"\"]}}, \"rules\": ["
        "{\"match\": {\"inal\": \"RUNQUERY\", \"par_re\": \"FROM SHEDULER \"}, \"reply\": \""_s +
        plan +
        u"\"}, {\"match\": {\"inal\": \"RUNQUERY\", \"par_re\": \"FROM EAN \"}, \"reply\": "
        "\"<r><I001>M</I001><I008>*</I008></r>\"}, "
        "{\"match\": {\"inal\": \"RUNQUERY\"}, \"reply\": \"ERR#none\"}]}"_s);
    connectTo(sim);
    TWDataClient data(nullptr, {});
    data.InitSourceObj(module.get());
    (void)data.ReloadData({}, rtWGConf | rtWMessage | rtOther);
    EXPECT_EQ(data.WSys()->GetData(u"K", {}), u"v"_s);
    EXPECT_TRUE(data.Sheduler()->DataLoaded());
    // BACKUP is a server action, so the container's schedule sorts its plans just as a standalone
    // one does.
    EXPECT_EQ(data.Sheduler()->PlansServer().Count(), 1);
    // The row marked "*" in I008 supplies the main EAN type.
    EXPECT_EQ(data.PLUEan()->EANMainTYPI001ID(), u"M"_s);
    EXPECT_FALSE(data.WExch()->DataLoaded());
    // The requests show both ways of loading: WSYS was asked for as a table, whereas the schedule
    // and the EAN types do not appear because they came through queries.
    const QStringList tabs = reloadRequests(sim);
    EXPECT_TRUE(tabs.contains(u"WSYS/CT"_s)) << tabs.join(u' ').toStdString();
    EXPECT_FALSE(tabs.join(u' ').contains(u"SHED"));
    EXPECT_FALSE(tabs.join(u' ').contains(u"EAN"));
    EXPECT_EQ(count(sim, u"RUNSCRIPT"), 0);
}
