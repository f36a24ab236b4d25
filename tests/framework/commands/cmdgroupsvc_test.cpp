/*
 * Runs SVC_ lines through a command interpreter and checks what they answer, show, log and ask of
 * systemd, with a mock in place of the real manager. The fixture installs the command group, hooks
 * the global log and points the unit directory at the mock; its destructor takes the global hooks
 * back. The main test walks a table: it brings a unit to its start state, sets how the mock
 * misbehaves, forgets the calls made so far, runs the line and compares the outcome. Two further
 * tests cover a service that does not exist and a manager that refuses the look-up.
 */
#include "framework/commands/cmdgroupsvc.h"

#include "framework/base/errorcodes.h"
#include "framework/base/logengine.h"
#include "framework/services/servicecontrol.h"
#include "platform/systemdunits.h"
#include "support/cmdinterpreter.h"
#include "support/simserver.h"
#include "support/systemdmock.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The SVC_ lines through an interpreter against the systemd mock on a private bus. Each case
// uses units of its own: the mock lives for the whole program.
class SvcCommands : public ::testing::Test
{
protected:
    // The log hook and the command group are process-wide, not part of the fixture, so whatever is
    // set here has to be undone in the destructor or it would reach into the tests that follow.
    SvcCommands()
    {
        ensureCoreApplication();
        InstallSvcCmdGroup();
        GlobalLog().OnRawLog = [this](ObjectRef, uint8_t, bool, bool, int32_t, const QString &,
                                      const QString &text) { logged << text; };
    }
    ~SvcCommands() override
    {
        // The hook captures this fixture. The destructor body runs before the members are
        // destroyed, so the hook is gone before the list it writes to.
        GlobalLog().OnRawLog = nullptr;
        SetQZCmdGroupHandler(u"SVC", {});
    }
    void SetUp() override
    {
        // The check stands here and not in the constructor because a fatal assertion needs a
        // function returning void; when it fails, the test body is not run.
        ASSERT_TRUE(mock().isRunning()) << mock().error().toStdString();
        mock().clearCalls();
        // The commands and the mock have to agree on one directory for unit files.
        systemd::setUnitDir(mock().unitDir());
    }
    static SystemdMock &mock() { return SystemdMock::instance(); }

    // Texts taken by the log hook since the fixture was built. Nothing empties it between two
    // lines of one test, so a test that looks for a line's own messages clears it first.
    QStringList logged;
};

// The state a case starts from: no unit, a loaded stopped unit, or a running one.
enum class SvcStart { None, Stopped, Running };

// One row of the table, filled by position, so the order of the fields matters. An empty text in
// shown, call or endState means that the point is not checked, not that nothing was shown or
// called. The error code is compared for every row, and a row that leaves it out expects 0.
struct SvcCase
{
    // The bare name as the command line uses it; the loop appends ".service" for the mock.
    QString unit;
    SvcStart start;
    QString behaviour; // "action=value" for the mock, or empty
    QString line;
    QString result;
    QString shown;     // a line the interpreter shows, or empty
    QString call;      // the start of a manager call the line makes, or empty
    QString endState;  // the unit's ActiveState afterwards, or empty
    int errorCode = 0; // the error the line leaves, or 0
};

TEST_F(SvcCommands, EveryRowThroughTheInterpreter)
{
    // Some rows belong together. With stop=refuse, tcs-b may kill: the log shows the kill attempt,
    // KillUnit sends signal 9 and the unit ends inactive; tcs-c lacks cankill, so it answers False
    // and the unit stays active. In tcr-b the stop works and only the start is denied, so a failed
    // restart leaves the service inactive. SVC_STATUS answers 4 for running, 1 for stopped and
    // -1060 for a unit that is not there. SVC_NOTSTOPPED is not the plain opposite of SVC_STOPPED:
    // without a unit it is False.
    const SvcCase cases[] = {
        {u"tcu-a"_s,
         SvcStart::Running,
         {},
         u"SVC_UNINSTALL(tcu-a)"_s,
         u"True"_s,
         u"Služba tcu-a je odinstalována"_s,
         u"DisableUnitFiles tcu-a.service"_s,
         {}},
        {u"tci-a"_s,
         SvcStart::None,
         {},
         u"SVC_INSTALL(tci-a,Kelvo,,/opt/kelvo/bin/svc)"_s,
         u"True"_s,
         u"Služba tci-a je nainstalována"_s,
         u"StartUnit tci-a.service"_s,
         u"active"_s},
        {u"tci-b"_s,
         SvcStart::None,
         {},
         u"SVC_INSTALL(tci-b,Kelvo,,/opt/kelvo/bin/svc,nostart)"_s,
         u"True"_s,
         u"Služba tci-b je nainstalována"_s,
         u"EnableUnitFiles"_s,
         u"inactive"_s},
        {u"tcs-a"_s,
         SvcStart::Running,
         {},
         u"SVC_STOP(tcs-a,log,0,10)"_s,
         u"True"_s,
         u"Čekáme na ukončení služby tcs-a"_s,
         u"StopUnit tcs-a.service replace"_s,
         u"inactive"_s},
        {u"tcs-b"_s, SvcStart::Running, u"stop=refuse"_s, u"SVC_STOP(tcs-b,'log,cankill',0,10)"_s,
         u"True"_s, u"Pokus o ukončení 3 [kill] tcs-b"_s, u"KillUnit tcs-b.service all 9"_s,
         u"inactive"_s},
        {u"tcs-c"_s, SvcStart::Running, u"stop=refuse"_s, u"SVC_STOP(tcs-c,,0,10)"_s, u"False"_s,
         u"Nelze zastavit službu tcs-c"_s, u"StopUnit"_s, u"active"_s},
        {u"tct-a"_s,
         SvcStart::Stopped,
         {},
         u"SVC_START(tct-a,log,0,10)"_s,
         u"True"_s,
         u"Služba tct-a je spuštěna"_s,
         u"StartUnit tct-a.service replace"_s,
         u"active"_s},
        {u"tct-b"_s, SvcStart::Stopped, u"start=deny"_s, u"SVC_START(tct-b,,0,10)"_s, u"False"_s,
         u"Nelze spustit službu tct-b"_s, u"StartUnit tct-b.service"_s, u"inactive"_s,
         cErrCodeServiceStart},
        {u"tcr-a"_s,
         SvcStart::Running,
         {},
         u"SVC_RESTART(tcr-a,,0,10)"_s,
         u"True"_s,
         u"Služba tcr-a je restartována"_s,
         u"StopUnit tcr-a.service"_s,
         u"active"_s},
        {u"tcr-b"_s, SvcStart::Running, u"start=deny"_s, u"SVC_RESTART(tcr-b,,0,10)"_s, u"False"_s,
         u"Nelze restartovat službu tcr-b"_s, u"StartUnit tcr-b.service"_s, u"inactive"_s,
         cErrCodeServiceStart},
        {u"tcp-a"_s,
         SvcStart::Running,
         {},
         u"SVC_PAUSE(tcp-a)"_s,
         u"True"_s,
         {},
         u"FreezeUnit tcp-a.service"_s,
         {}},
        {u"tcp-b"_s,
         SvcStart::Running,
         u"freeze=deny"_s,
         u"SVC_PAUSE(tcp-b)"_s,
         u"False"_s,
         {},
         u"FreezeUnit tcp-b.service"_s,
         {},
         cErrCodeServiceControl},
        {u"tcq-a"_s,
         SvcStart::Running,
         {},
         u"SVC_STATUS(tcq-a)"_s,
         u"4"_s,
         u"Služba běží tcq-a"_s,
         {},
         {}},
        {u"tcq-b"_s,
         SvcStart::Stopped,
         {},
         u"SVC_STATUS(tcq-b)"_s,
         u"1"_s,
         u"Služba je zastavena tcq-b"_s,
         {},
         {}},
        {u"tcq-c"_s,
         SvcStart::None,
         {},
         u"SVC_STATUS(tcq-c)"_s,
         u"-1060"_s,
         u"Služba tcq-c není nainstalovaná."_s,
         {},
         {}},
        {u"tcq-d"_s, SvcStart::Running, {}, u"SVC_RUNNING(tcq-d)"_s, u"True"_s, {}, {}, {}},
        {u"tcq-e"_s, SvcStart::Stopped, {}, u"SVC_RUNNING(tcq-e)"_s, u"False"_s, {}, {}, {}},
        {u"tcq-f"_s, SvcStart::Stopped, {}, u"SVC_STOPPED(tcq-f)"_s, u"True"_s, {}, {}, {}},
        {u"tcq-g"_s, SvcStart::Running, {}, u"SVC_STOPPED(tcq-g)"_s, u"False"_s, {}, {}, {}},
        {u"tcq-h"_s, SvcStart::Stopped, {}, u"SVC_INSTALLED(tcq-h)"_s, u"True"_s, {}, {}, {}},
        {u"tcq-i"_s, SvcStart::None, {}, u"SVC_INSTALLED(tcq-i)"_s, u"False"_s, {}, {}, {}},
        {u"tcq-j"_s, SvcStart::Running, {}, u"SVC_NOTSTOPPED(tcq-j)"_s, u"True"_s, {}, {}, {}},
        {u"tcq-k"_s, SvcStart::Stopped, {}, u"SVC_NOTSTOPPED(tcq-k)"_s, u"False"_s, {}, {}, {}},
        {u"tcq-l"_s, SvcStart::None, {}, u"SVC_NOTSTOPPED(tcq-l)"_s, u"False"_s, {}, {}, {}},
    };
    for (const SvcCase &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QString unit = c.unit + u".service"_s;
        // Rows starting from None add nothing: the install rows have to create the unit
        // themselves, and the query rows need it absent.
        if (c.start != SvcStart::None) {
            ASSERT_TRUE(mock().addUnit(unit, u"/opt/kelvo/bin/svc"_s));
            // Started through the manager, so that the unit has a main process to kill.
            if (c.start == SvcStart::Running) {
                ASSERT_TRUE(StartServiceByName(nullptr, c.unit, false, false));
            }
        }
        // Set only after the unit was started above. Otherwise start=deny in row tcr-b would
        // already refuse the start that prepares the case.
        if (!c.behaviour.isEmpty()) {
            // "stop=refuse" gives the action "stop" and the value "refuse". Both parts are indexed
            // below, so a row's text must hold the equals sign.
            const QStringList b = c.behaviour.split(u'=');
            ASSERT_TRUE(mock().setBehaviour(unit, b[0], b[1]));
        }
        // A new interpreter for each row, so that the shown lines and the last error come from
        // this line alone.
        CmdInterpreter in;
        // Drops the calls of the preparation. A running unit was started through StartUnit, and
        // that call would satisfy a row such as tcr-b, which looks for StartUnit itself.
        mock().clearCalls();
        EXPECT_EQ(in.runText(c.line), c.result);
        if (!c.shown.isEmpty()) {
            // The list has to hold the text as a whole line; a line that merely contains it does
            // not count. The calls below are matched by their beginning instead.
            EXPECT_TRUE(in.shown.contains(c.shown)) << in.shown.join(u" | "_s).toStdString();
        }
        if (!c.call.isEmpty()) {
            const QStringList calls = mock().calls();
            EXPECT_TRUE(std::any_of(calls.cbegin(), calls.cend(), [&](const QString &x) {
                return x.startsWith(c.call);
            })) << calls.join(u" | "_s).toStdString();
        }
        if (!c.endState.isEmpty()) {
            EXPECT_EQ(mock().activeState(unit), c.endState);
        }
        // Checked for successes too. A False answer need not leave an error: tcs-c fails to stop
        // and still expects 0, while the denied starts expect the service start code.
        EXPECT_EQ(in.err.XLastError(), c.errorCode) << in.err.EStr().toStdString();
    }
}

// A mistyped name: uninstalling and stopping it succeed as the rows say, and the log says that
// no such service exists; nothing is asked of the manager but the look-up.
TEST_F(SvcCommands, MissingServiceIsDoneAndLogged)
{
    for (const QString &line :
         {u"SVC_UNINSTALL(tcm-nosuch)"_s, u"SVC_STOP(tcm-nosuch,log,0,10)"_s}) {
        SCOPED_TRACE(line.toStdString());
        CmdInterpreter in;
        // The list belongs to the fixture and outlives the loop's interpreter, so without this the
        // second line could pass on the message of the first.
        logged.clear();
        mock().clearCalls();
        EXPECT_EQ(in.runText(line), u"True"_s);
        EXPECT_TRUE(logged.contains(u"Služba tcm-nosuch neexistuje"_s))
            << logged.join(u" | "_s).toStdString();
        EXPECT_FALSE(in.err.IsError());
        // Only look-ups are allowed here, so a DisableUnitFiles or StopUnit for the unknown name
        // would fail the test.
        for (const QString &call : mock().calls())
            EXPECT_TRUE(call.startsWith(u"LoadUnit"_s)) << call.toStdString();
    }
    // Now the shown text: the user reads the same message as for a real uninstall, and only the
    // log tells the difference.
    CmdInterpreter in;
    EXPECT_TRUE(in.runText(u"SVC_UNINSTALL(tcm-nosuch)"_s) == u"True"_s);
    EXPECT_TRUE(in.shown.contains(u"Služba tcm-nosuch je odinstalována"_s));
    // Starting it is no success.
    EXPECT_EQ(in.runText(u"SVC_START(tcm-nosuch,,0,10)"_s), u"False"_s);
    EXPECT_TRUE(in.shown.contains(u"Nelze spustit službu tcm-nosuch"_s));
}

// Refused rights are a failure with the manager's text, never a silent success.
TEST_F(SvcCommands, AccessDeniedFailsWithItsText)
{
    // The unit is never added to the mock. It is the look-up that is refused, and the commands
    // must not take this for a missing service, which would answer True.
    ASSERT_TRUE(mock().setBehaviour(u"tcd-a.service"_s, u"load"_s, u"deny"_s));
    for (const QString &line : {u"SVC_UNINSTALL(tcd-a)"_s, u"SVC_STOP(tcd-a,,0,10)"_s}) {
        SCOPED_TRACE(line.toStdString());
        CmdInterpreter in;
        EXPECT_EQ(in.runText(line), u"False"_s);
        EXPECT_TRUE(in.err.IsError());
        EXPECT_TRUE(in.err.EStr().contains(u"AccessDenied"_s)) << in.err.EStr().toStdString();
    }
    CmdInterpreter in;
    // Failures come back as negative numbers, like the -1060 for a missing unit, so they cannot be
    // mixed up with the states 1 and 4.
    EXPECT_EQ(in.runText(u"SVC_STATUS(tcd-a)"_s), u"-5"_s);
    // A name the group does not know makes run answer false.
    EXPECT_FALSE(in.run(u"SVC_NOSUCHROW(tcd-a)"_s));
}

} // namespace
