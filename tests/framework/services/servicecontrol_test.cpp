/*
 * Drives the service control functions against a mock systemd manager and checks the result from
 * several sides: return values and states, the calls the mock recorded, the progress texts and the
 * error object. A test registers a unit, may give one of its operations a behaviour such as
 * refuse, deny, fail or hang, then runs the function and reads the call log. Units and behaviours
 * stay in the mock after a test, while the call log is emptied before each one. Installing writes
 * real unit files, so the fixture first points the code at the mock's unit folder.
 */
#include "framework/base/errorobject.h"
#include "framework/services/servicecontrol.h"
#include "platform/systemdunits.h"
#include "support/simserver.h"
#include "support/systemdmock.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test uses its own unit names: the mock lives for the whole program.
class ServiceControlTest : public ::testing::Test
{
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a mock that did
    // not start. Clearing the log lets each test count calls from zero.
    void SetUp() override
    {
        ensureCoreApplication();
        ASSERT_TRUE(mock().isRunning()) << mock().error().toStdString();
        mock().clearCalls();
        systemd::setUnitDir(mock().unitDir());
    }
    static SystemdMock &mock() { return SystemdMock::instance(); }
    // ASSERT_TRUE leaves only this helper: a failed registration is reported, but the calling test
    // runs on.
    void addUnit(const QString &unit, const QString &exe = u"/opt/kelvo/bin/server"_s,
                 const QString &user = {})
    {
        ASSERT_TRUE(mock().addUnit(unit, exe, user)) << mock().error().toStdString();
    }
    // A recorded call is the method name followed by its arguments, so the prefix "StopUnit"
    // counts "StopUnit tss-a.service replace" whatever the unit.
    qsizetype callCount(const QString &prefix)
    {
        qsizetype n = 0;
        for (const QString &c : mock().calls())
            n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }

    TErr err;
    QStringList progress;
    // Appends to this fixture's own list. gtest builds a new fixture for each test, so progress
    // starts empty; a test that runs two operations clears it itself when it must tell their texts
    // apart.
    TServiceProgressFn progressFn = [this](const QString &t) { progress << t; };
};

TEST_F(ServiceControlTest, QueriesStateProgramAndAccount)
{
    addUnit(u"tsq-a.service"_s, u"/opt/kelvo/bin/meridelsvc"_s);
    EXPECT_TRUE(ServiceExists(u"tsq-a"));
    EXPECT_EQ(ServiceState(u"tsq-a"), 1);
    EXPECT_TRUE(IsServiceStopped(u"tsq-a"));
    QString path;
    GetServiceExePath(u"tsq-a", path);
    EXPECT_EQ(path, u"/opt/kelvo/bin/meridelsvc"_s);

    // A failed unit maps to 1 just like an inactive one, so a crashed service counts as stopped
    // and not as a state of its own.
    const struct
    {
        QString state;
        int expected;
    } states[] = {{u"activating"_s, 2},
                  {u"deactivating"_s, 3},
                  {u"active"_s, 4},
                  {u"failed"_s, 1},
                  {u"inactive"_s, 1}};
    for (const auto &c : states) {
        ASSERT_TRUE(mock().setActiveState(u"tsq-a.service"_s, c.state));
        EXPECT_EQ(ServiceState(u"tsq-a"), c.expected) << c.state.toStdString();
    }
    // The loop's last round left the unit inactive, which gave 1; with the freezer state set to
    // frozen the answer becomes 7, the paused state.
    ASSERT_TRUE(mock().setFreezerState(u"tsq-a.service"_s, u"frozen"_s));
    EXPECT_EQ(ServiceState(u"tsq-a"), 7);

    EXPECT_FALSE(ServiceExists(u"tsq-missing"));
    // A failed query comes back as the negated error code, which keeps it apart from the positive
    // states. ServiceRunsAsLocalSystem hands out the same 1060 unnegated.
    EXPECT_EQ(ServiceState(u"tsq-missing"), -1060);
    // The caller passed a bare name; ".service" is appended before the manager is asked.
    EXPECT_TRUE(mock().calls().contains(u"LoadUnit tsq-missing.service"_s));
}

// The account comparison is case-sensitive: "Root" is not the system account, while a unit without
// a user is.
TEST_F(ServiceControlTest, SystemAccountIsNoneOrRootExactly)
{
    const struct
    {
        QString user;
        bool expected;
    } cases[] = {{{}, true}, {u"root"_s, true}, {u"Root"_s, false}, {u"kelvo"_s, false}};
    int i = 0;
    for (const auto &c : cases) {
        const QString unit = u"tsq-acct%1.service"_s.arg(i++);
        addUnit(unit, u"/bin/true"_s, c.user);
        // Starts at -1 so that the 0 expected below proves the function wrote the code. A false
        // answer with code 0 means another account; with 1060 it means the service was not found.
        int code = -1;
        EXPECT_EQ(ServiceRunsAsLocalSystem(unit, code, true), c.expected) << c.user.toStdString();
        EXPECT_EQ(code, 0);
    }
    int code = 0;
    EXPECT_FALSE(ServiceRunsAsLocalSystem(u"tsq-nosuch", code, true));
    EXPECT_EQ(code, 1060);
}

// Stopping or uninstalling an absent service succeeds because the wanted end state already holds.
// Starting it cannot, so that call fails with a progress text.
TEST_F(ServiceControlTest, MissingServiceCountsAsStoppedAndUninstalled)
{
    EXPECT_TRUE(StopServiceWithRetries(&err, u"tsm-none", progressFn, true, 10, false, 0));
    EXPECT_TRUE(StopOrUninstallService(&err, u"tsm-none", true, false));
    EXPECT_EQ(ServiceAction(&err, 1000, u"tsm-none", saStop, false), 0);
    // Checked before the start below, so it covers just the stop and uninstall calls.
    EXPECT_FALSE(err.IsError());
    EXPECT_FALSE(StartServiceWithRetries(&err, u"tsm-none", progressFn, 10, false, 0));
    EXPECT_TRUE(progress.contains(u"Služba tsm-none není nainstalovaná!"_s));
    EXPECT_EQ(callCount(u"StopUnit"_s) + callCount(u"StartUnit"_s), 0);
}

TEST_F(ServiceControlTest, StartsAndStopsThroughManagerJobs)
{
    addUnit(u"tss-a.service"_s);
    EXPECT_TRUE(StartServiceWithRetries(&err, u"tss-a", progressFn, 10, true, 0));
    EXPECT_TRUE(IsServiceRunning(u"tss-a"));
    EXPECT_TRUE(mock().calls().contains(u"StartUnit tss-a.service replace"_s));
    EXPECT_TRUE(progress.contains(u"Čekáme na spuštění služby tss-a"_s));
    EXPECT_TRUE(progress.contains(u"Služba běží tss-a"_s));

    EXPECT_TRUE(StopServiceWithRetries(&err, u"tss-a", progressFn, false, 10, false, 0));
    // Asks the mock directly, so the check does not depend on the state query of the code under
    // test.
    EXPECT_EQ(mock().activeState(u"tss-a.service"_s), u"inactive"_s);
    EXPECT_TRUE(mock().calls().contains(u"StopUnit tss-a.service replace"_s));
    EXPECT_FALSE(err.IsError());
}

TEST_F(ServiceControlTest, RefusedStopKillsTheServiceWhenAllowed)
{
    addUnit(u"tsk-a.service"_s);
    // The service must be running first; a stopped one would leave nothing for the refused stop to
    // act on.
    ASSERT_TRUE(StartServiceByName(&err, u"tsk-a", false, false));
    ASSERT_TRUE(mock().setBehaviour(u"tsk-a.service"_s, u"stop"_s, u"refuse"_s));

    // Without kill the three attempts fail and say so.
    EXPECT_FALSE(StopServiceWithRetries(&err, u"tsk-a", progressFn, false, 10, false, 0));
    EXPECT_TRUE(progress.contains(u"Pokus o ukončení selhal tsk-a"_s));
    EXPECT_EQ(callCount(u"KillUnit"_s), 0);
    EXPECT_EQ(callCount(u"StopUnit"_s), 3);

    progress.clear();
    // The fourth argument is now true and allows the kill. The refusal is still in force, so the
    // third attempt sends signal 9 to all processes of the unit.
    EXPECT_TRUE(StopServiceWithRetries(&err, u"tsk-a", progressFn, true, 10, false, 0));
    EXPECT_TRUE(progress.contains(u"Pokus o ukončení 3 [kill] tsk-a"_s));
    EXPECT_TRUE(mock().calls().contains(u"KillUnit tsk-a.service all 9"_s));
    EXPECT_TRUE(IsServiceStopped(u"tsk-a"));
}

TEST_F(ServiceControlTest, AccessDeniedIsAFailureAndEndsTheRetries)
{
    addUnit(u"tsd-a.service"_s);
    ASSERT_TRUE(mock().setBehaviour(u"tsd-a.service"_s, u"start"_s, u"deny"_s));
    EXPECT_FALSE(StartServiceWithRetries(&err, u"tsd-a", progressFn, 10, false, 0));
    // A denied start is not repeated: one StartUnit here, against three for the start that merely
    // fails in PendingAndFailedStarts.
    EXPECT_EQ(callCount(u"StartUnit"_s), 1);
    EXPECT_EQ(err.XLastError(), 112);
    EXPECT_TRUE(err.EStr().contains(u"AccessDenied"_s)) << err.EStr().toStdString();

    // A service that cannot even be opened for lack of rights is no success either.
    err.ClearError();
    // This unit is never added; a behaviour can be set for a bare name. The denied load must give
    // 5, not the 0 that a missing service gets from a stop.
    ASSERT_TRUE(mock().setBehaviour(u"tsd-b.service"_s, u"load"_s, u"deny"_s));
    EXPECT_EQ(ServiceAction(&err, 1000, u"tsd-b", saStop, false), 5);
    EXPECT_EQ(err.XLastError(), 113);
}

// The outcome forms leave the error object alone; the manager's result code and text travel in
// the answer.
TEST_F(ServiceControlTest, OutcomeCarriesTheResultCodeAndTheManagersText)
{
    ASSERT_TRUE(mock().setBehaviour(u"tso-a.service"_s, u"load"_s, u"deny"_s));
    const ServiceOutcome denied = ServiceActionOutcome(1000, u"tso-a", saPause, false);
    EXPECT_TRUE(denied.isFailed());
    // The code names the failed operation (153 for pause, 152 for uninstall, 112 for start), while
    // result holds the manager's answer, 5 for denied access. The detail joins both sides as name,
    // [result] and the manager's text.
    EXPECT_EQ(denied.code, 153);
    EXPECT_EQ(denied.result, 5);
    EXPECT_TRUE(denied.detail.startsWith(u"tso-a [5] "_s)) << denied.detail.toStdString();
    EXPECT_TRUE(denied.detail.contains(u"AccessDenied"_s)) << denied.detail.toStdString();

    // Here a start of a missing service counts as done with result 0, unlike
    // StartServiceWithRetries, which fails for one.
    const ServiceOutcome missing = ServiceActionOutcome(1000, u"tso-none", saStart, false);
    EXPECT_TRUE(missing.isOk());
    EXPECT_EQ(missing.result, 0);

    // The denied load set above still applies to this unit, so the uninstall cannot pass it off as
    // missing.
    const Outcome uninstall = StopOrUninstallServiceOutcome(u"tso-a", true, false);
    EXPECT_EQ(uninstall.code, 152);
    EXPECT_TRUE(uninstall.detail.startsWith(u"tso-a [5] "_s)) << uninstall.detail.toStdString();
    EXPECT_FALSE(err.IsError());

    // A start that fails after the request was accepted: the manager had nothing to say.
    addUnit(u"tso-fail.service"_s);
    ASSERT_TRUE(mock().setBehaviour(u"tso-fail.service"_s, u"start"_s, u"fail"_s));
    const Outcome start = StartServiceByNameOutcome(u"tso-fail", false, false);
    EXPECT_EQ(start.code, 112);
    EXPECT_EQ(start.detail, u"tso-fail"_s);
}

TEST_F(ServiceControlTest, PendingAndFailedStarts)
{
    addUnit(u"tsp-hang.service"_s);
    // The unit stays in activating, so the short wait runs out with state 2.
    ASSERT_TRUE(mock().setBehaviour(u"tsp-hang.service"_s, u"start"_s, u"hang"_s));
    // An accepted start that does not reach running in time still counts as accepted.
    EXPECT_TRUE(ServiceControlWait(500, u"tsp-hang", saStart, false, false));
    EXPECT_EQ(ServiceState(u"tsp-hang"), 2);

    addUnit(u"tsp-fail.service"_s);
    ASSERT_TRUE(mock().setBehaviour(u"tsp-fail.service"_s, u"start"_s, u"fail"_s));
    // Running out of time would give true, as above, so false shows that the fall back to stopped
    // was noticed.
    EXPECT_FALSE(ServiceControlWait(5000, u"tsp-fail", saStart, false, false));
    EXPECT_EQ(ServiceState(u"tsp-fail"), 1);
    // The retrying start checks the state itself and tries three times.
    mock().clearCalls();
    EXPECT_FALSE(StartServiceWithRetries(&err, u"tsp-fail", progressFn, 10, false, 0));
    // Without the clear above, the StartUnit sent by ServiceControlWait would make this 4.
    EXPECT_EQ(callCount(u"StartUnit"_s), 3);
    EXPECT_TRUE(progress.contains(u"Pokusy o spuštění selhaly tsp-fail"_s));
}

TEST_F(ServiceControlTest, PausedServiceIsContinuedBeforeTheStart)
{
    addUnit(u"tsz-a.service"_s);
    ASSERT_TRUE(StartServiceByName(&err, u"tsz-a", false, false));
    EXPECT_EQ(ServiceAction(&err, 2000, u"tsz-a", saPause, false), 0);
    EXPECT_TRUE(IsServicePaused(u"tsz-a"));
    mock().clearCalls();
    EXPECT_TRUE(StartServiceWithRetries(&err, u"tsz-a", progressFn, 10, false, 0));
    const QStringList calls = mock().calls();
    // indexOf gives -1 when the call is absent, which the next line turns into a failure that
    // prints the whole log.
    const qsizetype thaw = calls.indexOf(u"ThawUnit tsz-a.service"_s);
    ASSERT_GE(thaw, 0) << calls.join(u" | "_s).toStdString();
    EXPECT_TRUE(progress.contains(u"Čekáme na pokračování služby tsz-a"_s));
    EXPECT_TRUE(IsServiceRunning(u"tsz-a"));
}

TEST_F(ServiceControlTest, InstallWritesEnablesAndReplacesTheUnit)
{
    // The semicolon list becomes one Requires line in which each name gets its ".service" suffix.
    // The quoted program path contains a space and must stay a single word, apart from its
    // argument.
    EXPECT_TRUE(InstallService(&err, u"tsi-a", u"Kelvo test", u"tsi-db;tsi-net",
                               u"\"/opt/kelvo/bin/meridel svc\" /service", false));
    QFile file(mock().unitDir() + u"/tsi-a.service"_s);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(u"ExecStart=\"/opt/kelvo/bin/meridel svc\" \"/service\""_s))
        << text.toStdString();
    EXPECT_TRUE(text.contains(u"Requires=tsi-db.service tsi-net.service"_s));
    EXPECT_TRUE(IsServiceStopped(u"tsi-a"));
    QString path;
    GetServiceExePath(u"tsi-a", path);
    // The path comes back without the quotes and without the argument.
    EXPECT_EQ(path, u"/opt/kelvo/bin/meridel svc"_s);

    // Over an existing one: the old unit is stopped and removed first, then started.
    mock().clearCalls();
    EXPECT_TRUE(InstallService(&err, u"tsi-a", u"Kelvo test", u"", u"/opt/kelvo/bin/other", true));
    const QStringList calls = mock().calls();
    const qsizetype disable = calls.indexOf(u"DisableUnitFiles tsi-a.service 0"_s);
    // Matching a string list against a regular expression needs the whole entry to match, hence
    // the ".*" on both sides of the unit name.
    const qsizetype enable =
        calls.indexOf(QRegularExpression(u"EnableUnitFiles .*tsi-a\\.service.*"_s));
    EXPECT_GE(disable, 0) << calls.join(u" | "_s).toStdString();
    // Also catches a missing enable call: its index would be -1, below that of the disable call.
    EXPECT_GT(enable, disable);
    EXPECT_TRUE(IsServiceRunning(u"tsi-a"));

    EXPECT_TRUE(StopOrUninstallService(&err, u"tsi-a", true, false));
    EXPECT_FALSE(ServiceExists(u"tsi-a"));
    EXPECT_FALSE(QFile::exists(mock().unitDir() + u"/tsi-a.service"_s));
    EXPECT_FALSE(err.IsError());
}

} // namespace
