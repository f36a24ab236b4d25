/*
 * Tests process-level helpers: system error texts, closing of handles, lookups in shared
 * libraries, resource texts and the savelog startup switch. Where an independent source exists,
 * the expected values come from it: Python for the error texts, dlsym for the addresses. The
 * switch test is one long scenario in which lambdas replace the packer, the dialog, the messages
 * and the program exit, and record their calls in locals. Its steps depend on their order, because
 * the messages pile up from one step to the next.
 */
#include "framework/base/apputils.h"

#include "framework/base/basehooks.h"
#include "framework/base/cmdtokens.h"
#include "framework/base/errorobject.h"
#include "framework/base/fatalendfile.h"
#include "framework/base/savelogswitch.h"
#include "support/python.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>

using namespace Qt::StringLiterals;

TEST(AppUtils, SystemErrorTexts)
{
    // The texts are fetched at run time, so the test does not depend on the wording of one C
    // library. SkipEmptyParts drops the empty part that a final line end would leave.
    const QStringList expected =
        QString::fromUtf8(pythonOutput(u"import os\nfor c in (2, 13, 17): print(os.strerror(c))"_s))
            .split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), 3);
    EXPECT_EQ(SysErrorText(2), expected[0] + u" [2]"_s);
    EXPECT_EQ(SysErrorText(13), expected[1] + u" [13]"_s);
    EXPECT_EQ(SysErrorText(17), expected[2] + u" [17]"_s);
    // The wording for an unknown code is left to the system, so only the number at the end is
    // compared.
    EXPECT_TRUE(SysErrorText(99999).endsWith(u" [99999]"_s));

    errno = EEXIST;
    ClearLastErrorAlreadyExists();
    EXPECT_EQ(errno, 0);
    errno = ENOENT;
    // ENOENT is reported while another code is the ignored one, and turns into 0 once it is itself
    // ignored, which also leaves errno at 0.
    EXPECT_EQ(GetLastErrorIgnoring(EEXIST), ENOENT);
    EXPECT_EQ(GetLastErrorIgnoring(ENOENT), 0);
    EXPECT_EQ(errno, 0);
}

TEST(AppUtils, HandlesAreClosedOnce)
{
    int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    // The variable becomes -1 on closing, so the second call has nothing to close. Closing the old
    // number again could hit a file opened since, as the system reuses descriptors.
    EXPECT_TRUE(CloseHandleVar(fd));
    EXPECT_EQ(fd, -1);
    EXPECT_FALSE(CloseHandleVar(fd));
    EXPECT_FALSE(CloseValidHandle(-1));
}

TEST(AppUtils, DllProceduresWithCzechTexts)
{
    // Starts as true, so the false expected below must have been written by the call.
    bool found = true;
    QString err;
    // The message takes the path without its blanks and folders; with an empty path it says just
    // DLL.
    EXPECT_EQ(GetDllProc(nullptr, u"Init", found, err, u"  /opt/lib/libdev.so "), nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(err, u"Nelze načíst libdev.so (Init)"_s);
    GetDllProc(nullptr, u"Init", found, err, u"");
    EXPECT_EQ(err, u"Nelze načíst DLL (Init)"_s);

    void *libm = dlopen("libm.so.6", RTLD_NOW);
    ASSERT_NE(libm, nullptr);
    // Emptied because the message of the failed lookup is still in it, and the check after the
    // success expects no text.
    err.clear();
    void *cosProc = GetDllProc(libm, u"cos", found, err, u"");
    EXPECT_TRUE(found);
    EXPECT_EQ(cosProc, dlsym(libm, "cos"));
    EXPECT_TRUE(err.isEmpty());
    EXPECT_EQ(GetDllProc(libm, u"NoSuchProc", found, err, u"/x/dev.so"), nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(err, u"Nelze inicializovat proceduru NoSuchProc v dev.so"_s);
    // With no path given but a loaded library, the message gets the file name from the handle.
    GetDllProc(libm, u"NoSuchProc", found, err, u"");
    EXPECT_EQ(err, u"Nelze inicializovat proceduru NoSuchProc v libm.so.6"_s);
    EXPECT_EQ(GetDllProcSimple(libm, u"sin"), dlsym(libm, "sin"));
    dlclose(libm);
}

TEST(AppUtils, ResourceTextDefault)
{
    QString text;
    EXPECT_FALSE(LoadResText(u"NO_SUCH_RESOURCE", u"fallback", 0, false, text));
    EXPECT_EQ(text, u"fallback"_s);
    // With the fourth argument true the default is not used, and the text left by the call before
    // must be overwritten with an empty one.
    EXPECT_FALSE(LoadResText(u"NO_SUCH_RESOURCE", u"fallback", 0, true, text));
    EXPECT_EQ(text, QString());
}

TEST(AppUtils, SaveLogSwitch)
{
    const auto args = saveSetting(CmdLineArgs, SetCmdLineArgs);
    // An earlier test's unwritable file would turn every exit status into its own.
    detail::forgetResultFileFailures();
    TErr err;
    SetCmdLineArgs({u"tessmar"_s, u"-debug"_s});
    EXPECT_TRUE(SaveLogSwitch(&err));

    QString packedTo;
    QStringList messages;
    bool dialogShown = false;
    // What the packer answers, changed between the steps: 1 leads to the message with the
    // archive's path, 0 to message 107 about no logs, and after -1 the code 107 is read from err.
    int packResult = 1;
    TSaveLogServices services;
    bool canAsk = true;
    services.CanAskForName = [&] { return canAsk; };
    // The proposed name holds a time stamp, so its start, ending and length are compared: 9
    // characters of prefix, 15 of stamp and 3 of extension make 27. Returning false plays the user
    // who cancels.
    services.SaveDialog = [&](QString &name, const QString &ext, const QString &) {
        dialogShown = true;
        EXPECT_TRUE(name.startsWith(u"LogFiles_"_s) && name.endsWith(u".7z"_s));
        EXPECT_EQ(name.size(), QString(u"LogFiles_yyyymmdd_hhnnss.7z"_s).size());
        EXPECT_EQ(ext, u"7z"_s);
        return false;
    };
    TBaseHooks hooks;
    hooks.PackLogFiles = [&](const QString &name, double since) {
        packedTo = name;
        EXPECT_EQ(since, Date() - 4);
        return packResult;
    };
    InstallBaseHooks(hooks);
    services.InfoMessage = [&](const QString &text) { messages.append(text); };
    services.ErrorMessage = [&](int code, const QString &text) {
        messages.append(QString::number(code) + u':' + text);
    };
    // The value -1 means that ExitProgram was not called; it is set again before the step that
    // must not exit.
    int exitCode = -1;
    services.ExitProgram = [&](int code, const QString &) { exitCode = code; };
    // Answers true, so a false from HandleStartupSwitches below comes from the savelog switch.
    services.StartupSwitches = [](TErr *, bool) { return true; };
    SetSaveLogServices(services);

    // Without a value and with the dialog cancelled: nothing is packed, the answer is False.
    SetCmdLineArgs({u"tessmar"_s, u"-savelog"_s});
    EXPECT_FALSE(SaveLogSwitch(&err));
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(packedTo.isEmpty());

    SetCmdLineArgs({u"tessmar"_s, u"-savelog=/tmp/x/logs.7z"_s});
    // False tells the caller not to go on, even though the archive was made and the exit code is
    // 0.
    EXPECT_FALSE(HandleStartupSwitches(&err, true));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(packedTo, u"/tmp/x/logs.7z"_s);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(u"Komprimované LOG soubory uloženy do\r\n"_s));
    EXPECT_TRUE(messages[0].endsWith(u"logs.7z"_s));

    // No archive: the message, and the run ends as one whose result file was not written.
    packResult = 0;
    EXPECT_FALSE(HandleStartupSwitches(&err, true));
    // Index 1, because the message of the successful step is still at 0. If none was added,
    // value() gives an empty string, where operator[] would be out of range.
    EXPECT_EQ(messages.value(1), u"107:Žádné log soubory nebyly nalezeny!!!"_s);
    EXPECT_EQ(exitCode, cExitResultNotWritten);

    packResult = -1;
    // Paired with EnableHandleClearError below; the code left in err is read between the two.
    err.DisableHandleClearError();
    SaveLogSwitch(&err);
    EXPECT_EQ(err.XLastError(), 107);
    err.EnableHandleClearError();

    SetCmdLineArgs({u"tessmar"_s});
    exitCode = -1;
    EXPECT_TRUE(HandleStartupSwitches(&err, true));
    EXPECT_EQ(exitCode, -1);

    // Without a value where nobody can be asked: no dialog, nothing packed, the run fails.
    SetCmdLineArgs({u"tessmar"_s, u"-savelog"_s});
    canAsk = false;
    dialogShown = false;
    // Still holds the path from the earlier steps, which would fail the check for an empty one.
    packedTo.clear();
    EXPECT_FALSE(HandleStartupSwitches(&err, true));
    EXPECT_FALSE(dialogShown);
    EXPECT_TRUE(packedTo.isEmpty());
    EXPECT_EQ(exitCode, cExitResultNotWritten);

    // The hooks and services refer to locals of this test, so a call made after its end would
    // reach dead variables.
    InstallBaseHooks({});
    SetCmdLineArgs({u"tessmar"_s});
    SetSaveLogServices({});
}
