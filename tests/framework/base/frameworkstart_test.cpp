/*
 * Runs the steps of a program start one by one: serial port settings, the start delay, the disk
 * space check, the banner, the system password and a message box that nobody answers. A test first
 * writes ini keys or sets switches, then calls the step and looks at global settings, return
 * values, hook calls and log lines. The ini name, command line, log hook and message hooks are
 * shared by the process, so the fixture sets them up for each test and takes them back afterwards.
 * Questions are answered by hooks, so no dialog waits for a user.
 */
#include "framework/base/frameworkstart.h"

#include "framework/base/appidentity.h"
#include "framework/base/appwait.h"
#include "framework/base/cmdtokens.h"
#include "framework/base/dialogs.h"
#include "framework/base/errorobject.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "framework/base/messagerequests.h"
#include "framework/base/rs232settings.h"
#include "framework/base/syspassword.h"
#include "framework/text/scrambler.h"
#include "platform/serialport.h"

#include "support/appinistate.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The application ini in a scratch folder, the command line and the message hooks of one
// test, and the log lines written meanwhile.
class FrameworkStartTest : public ::testing::Test
{
protected:
    // The override has to be set before InitAppIniName, which works out the ini's name from it.
    // The trailing slash marks it as a folder.
    void SetUp() override
    {
        ApplicationQZDefaults().IniFileDefaultOverride = dir.path() + u"/"_s;
        InitAppIniName();
        GlobalLog().OnRawLog = [this](ObjectRef, uint8_t, bool, bool, int32_t, const QString &,
                                      const QString &What) { lines.append(What); };
    }
    // The log hook holds this fixture and the message hooks hold locals of the test by reference,
    // so neither may be left for a later test to call.
    void TearDown() override
    {
        GlobalLog().OnRawLog = nullptr;
        ClearMessageHooks();
        SetCmdLineArgs({});
    }
    void setArgs(const QStringList &Switches) { SetCmdLineArgs(QStringList{u"prog"_s} + Switches); }
    void writeIni(QStringView Section, QStringView Key, const QString &Value)
    {
        // A failed ASSERT leaves just this helper; the test that called it goes on.
        ASSERT_TRUE(IniWriteValue(Section, Key, Value));
    }

    ScratchDir dir;
    // Declared after dir, so it is destroyed first and the ini state is put back while the scratch
    // folder still exists.
    const ScopedRestore keep = keepAppIni();
    QStringList lines;
};

} // namespace

TEST_F(FrameworkStartTest, SerialSettingsAreReadAndCapped)
{
    // Too large and negative values both end at the upper limit: 25 and -1 tries give 10, pauses
    // of -1 and 6000 give 5000. Empty values give the defaults 3 and 100.
    struct Case
    {
        QString tryCnt, tryPause;
        int32_t cnt, pause;
    } cases[] = {
        {u"25"_s, u"-1"_s, 10, 5000},
        {u"-1"_s, u"6000"_s, 10, 5000},
        {u"7"_s, u"200"_s, 7, 200},
        {{}, {}, 3, 100},
    };
    for (const Case &c : cases) {
        writeIni(u"RS232", u"ComSetCommStateTryCnt", c.tryCnt);
        writeIni(u"RS232", u"ComSetCommStateTryPause", c.tryPause);
        LoadRS232Settings();
        EXPECT_EQ(ComSetCommStateTryCnt, c.cnt) << c.tryCnt.toStdString();
        EXPECT_EQ(ComSetCommStateTryPause, c.pause) << c.tryPause.toStdString();
    }
    EXPECT_EQ(ComOverTimerMaxBytes, 500);
    writeIni(u"RS232", u"ComCompatibilityOptions", u"a,b"_s);
    LoadRS232Settings();
    EXPECT_EQ(ComCompatibilityOptions, u"a,b"_s);

    // Device files of ports; unreadable items are skipped.
    writeIni(u"RS232", u"ComDevices",
             u"COM3=/dev/ttyUSB0; com12 = /tmp/pty a ;COM0=/x;COMx=/y;bad"_s);
    LoadRS232Settings();
    // Names match in either case, and blanks around name and path are dropped while the one inside
    // "/tmp/pty a" stays. Port 1 is not listed and gets the standard name, numbered one lower:
    // ttyS0.
    EXPECT_EQ(serialDevicePath(3), u"/dev/ttyUSB0"_s);
    EXPECT_EQ(serialDevicePath(12), u"/tmp/pty a"_s);
    EXPECT_EQ(serialDevicePath(1), u"/dev/ttyS0"_s);
    // An empty list also drops the devices set before, so COM3 goes back to ttyS2.
    writeIni(u"RS232", u"ComDevices", {});
    LoadRS232Settings();
    EXPECT_EQ(serialDevicePath(3), u"/dev/ttyS2"_s);
}

TEST_F(FrameworkStartTest, StartWaitSleepsOrAsks)
{
    // The switch is in seconds and takes a fraction: 0.25 is logged as 250 milliseconds.
    setArgs({u"-startwait=0.25"_s});
    EXPECT_TRUE(StartupSwitches(false));
    EXPECT_TRUE(lines.contains(u"StartupWaiting miliseconds: 250"_s));

    lines.clear();
    // Without a value there is no wait and no log line.
    setArgs({u"-startwait"_s});
    EXPECT_TRUE(StartupSwitches(false));
    EXPECT_TRUE(lines.filter(u"StartupWaiting"_s).isEmpty());

    // Option 1 asks (answered automatically after the time), option 2 sets request option 1.
    QString asked, data;
    TMessageHooks hooks;
    hooks.YN = [&](ObjectRef, const QString &aMsg, bool, const QString &, const QString &aMsgData,
                   const QString &) {
        asked = aMsg;
        data = aMsgData;
        return false;
    };
    SetMessageHooks(hooks);
    // The parts are time, options and question. 1.5 seconds become the 1500 in the message data,
    // the 1 behind it comes from option 2, and with no question given the text is built from the
    // program's name.
    setArgs({u"-startwait=1.5;1,2"_s});
    EXPECT_FALSE(StartupSwitches(false));
    EXPECT_EQ(asked, u"Spustit aplikaci "_s + AppNameNoExt() + u'?');
    EXPECT_EQ(data, u"##1500#1"_s);
    // Without option 2 nothing follows the last # in the data.
    setArgs({u"-startwait=0;1;Opravdu?"_s});
    EXPECT_FALSE(StartupSwitches(false));
    EXPECT_EQ(asked, u"Opravdu?"_s);
    EXPECT_EQ(data, u"##0#"_s);

    // A stop (a signal's terminate request) ends the wait at once, and a "no" that it forced is
    // no declined start: the program is not ended here, its caller ends the run as stopped.
    RequestTerminate();
    // If the stop did not end the wait, this call would hold the test for 600 seconds.
    setArgs({u"-startwait=600"_s});
    EXPECT_TRUE(StartupSwitches(true));
    setArgs({u"-startwait=600;1"_s});
    EXPECT_FALSE(StartupSwitches(true));
    // The stop request is shared by the process and would cut short the waits of later tests.
    ResetAppTerminateFlags();
}

TEST_F(FrameworkStartTest, DiskCheckReportsAShortDiskOncePerInterval)
{
    TErr err(nullptr);
    SetUsrDatDir(dir.path() + u"/"_s);
    ApplicationQZDefaults().MinimumDiskSpaceForStart = 0;
    EXPECT_TRUE(CheckMinDiskSpace(rptAddError, 0, &err));
    // 2 to the power of 62 bytes is more than a real disk has free, so the check has to fail here.
    ApplicationQZDefaults().MinimumDiskSpaceForStart = int64_t(1) << 62;
    EXPECT_FALSE(CheckMinDiskSpace(rptAddError, 0, &err));
    EXPECT_EQ(err.XLastError(), 145);
    EXPECT_TRUE(err.XLastErrorExtraText().startsWith(u"Nedostatek místa na disku "_s));
    err.ClearError();
    // With an interval of 3600 the shortage just reported is not reported again: the check passes
    // and the cleared error stays clear.
    EXPECT_TRUE(CheckMinDiskSpace(rptAddError, 3600, &err));
    EXPECT_TRUE(err.NoError());
}

TEST_F(FrameworkStartTest, BannerReadsTheMinimumAsA64BitNumber)
{
    ApplicationQZDefaults().MinDiskSpaceResultType = rptNone;
    // The number is above 4294967295, the largest of 32 bits; cut to 32 bits it would read as
    // 705032704.
    writeIni(u"General", u"MinimumDiskSpace", u"5000000000"_s);
    // A blank tag is dropped and the next one is trimmed, which leaves EET alone.
    AddStartupBannerTag(u"  ");
    AddStartupBannerTag(u" EET ");
    LogStartupBanner();
    EXPECT_EQ(ApplicationQZDefaults().MinimumDiskSpaceForStart, 5000000000LL);
    EXPECT_EQ(StartupBannerTags(), u"EET"_s);
    EXPECT_FALSE(lines.filter(u"AppDir:     "_s).isEmpty());
    EXPECT_FALSE(lines.filter(u"TmpDatDir:  "_s).isEmpty());
}

TEST_F(FrameworkStartTest, UnsetPasswordNeedsNoDialog)
{
    int asked = 0;
    TMessageHooks hooks;
    hooks.Input = [&](ObjectRef, const QString &, const QString &, QString &, const QString &) {
        ++asked;
        return true;
    };
    SetMessageHooks(hooks);
    // Both the encoded "unset" value and an empty text mean that there is no password, so the
    // input hook is not called.
    EXPECT_TRUE(PasswordCheck(cUnsetPasswordEncoded, true, cSystemPasswordKey));
    EXPECT_TRUE(PasswordCheck(u"", false, 0));
    EXPECT_EQ(asked, 0);
}

TEST_F(FrameworkStartTest, SystemPasswordIsCheckedAndChanged)
{
    // The answers a user would type, taken from the front one for each question; an empty list
    // acts as a cancelled dialog.
    QStringList entries;
    QStringList prompts;
    QStringList errors;
    TMessageHooks hooks;
    hooks.Input = [&](ObjectRef, const QString &, const QString &APrompt, QString &Value,
                      const QString &fOptions) {
        EXPECT_EQ(fOptions, u"1"_s);
        prompts.append(APrompt);
        if (entries.isEmpty())
            return false;
        Value = entries.takeFirst();
        return true;
    };
    hooks.YN = [](ObjectRef, const QString &, bool, const QString &, const QString &,
                  const QString &) { return true; };
    hooks.Error = [&](ObjectRef, int32_t, const QString &aMsg, const QString &, bool, bool) {
        errors.append(aMsg);
    };
    hooks.Info = [](ObjectRef, const QString &, const QString &, const QString &, const QString &) {
    };
    SetMessageHooks(hooks);

    entries = {u"wrong"_s};
    // One wrong entry gives one question and one error; the check does not ask again by itself.
    EXPECT_FALSE(CheckSystemPassword());
    EXPECT_EQ(prompts, QStringList{u"Zadejte systémové heslo:"_s});
    EXPECT_EQ(errors, QStringList{u"Chybné systémové heslo!!!"_s});
    entries = {u"qz2468"_s};
    EXPECT_TRUE(CheckSystemPassword());

    // The current one, a pair that differs, then a pair that agrees.
    errors.clear();
    entries = {u"qz2468"_s, u"new1"_s, u"new2"_s, u"new1"_s, u"new1"_s};
    // The single error shows that the differing pair led to a second round, which asked for the
    // new pair but not for the current password again.
    ASSERT_TRUE(ChangeSystemPassword());
    EXPECT_EQ(errors, QStringList{u"Zadaná systémová hesla si neodpovídají!"_s});
    EXPECT_EQ(IniReadStringDef(u"General", u"SECRETCODE", u""),
              ScrambleToTwinChars(u"new1", cSystemPasswordKey));
    // The log lines gathered by the fixture must show neither password in plain form.
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(u"new1"_s) || line.contains(u"qz2468"_s)) << line.toStdString();

    // An empty new password unsets it: no question any more.
    entries = {u"new1"_s, {}, {}};
    ASSERT_TRUE(ChangeSystemPassword());
    // Forgets the questions of the change, so the list below speaks for the check alone.
    prompts.clear();
    EXPECT_TRUE(CheckSystemPassword());
    EXPECT_TRUE(prompts.isEmpty());
}

TEST_F(FrameworkStartTest, MessageBoxWithoutHooksLogsItsAutomaticAnswer)
{
    ClearMessageHooks();
    EXPECT_EQ(AppMessageBox(cAppMsgBoxParentWnd, u"Pokračovat?\r\nAno"_s,
                            ambYesNo | ambIconQuestion, {}, mrNo),
              mrNo);
    // The line break is logged as "|" to keep the entry on one line, and 7 is the value of mrNo,
    // the default answer.
    EXPECT_TRUE(lines.contains(u"[MB:UNI:auto]Pokračovat?|Ano 7"_s))
        << lines.join(u'\n').toStdString();
}
