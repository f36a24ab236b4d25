/*
 * Packs recent log files when the "savelog" start switch is given, then lets the remaining
 * start-up switches run. HandleStartupSwitches is the entry: it calls SaveLogSwitch, whose True
 * means "not given, carry on", and ends the program after a run if it may. Both work through a
 * table of replaceable services, which has to be set before them to take effect. A failed archive
 * is passed to ReportResultFileFailure, and the exit status is asked for only afterwards.
 */
#include "framework/base/savelogswitch.h"

#include "framework/base/appfolders.h"
#include "framework/base/basehooks.h"
#include "framework/base/commandline.h"
#include "framework/base/dialogs.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/errortexts.h"
#include "framework/base/fatalendfile.h"
#include "framework/base/frameworkstart.h"
#include "framework/base/log.h"
#include "framework/base/messagerequests.h"
#include "framework/base/progress.h"
#include "framework/base/registry.h"
#include "framework/text/formatbase.h"
#include "framework/text/generalutils.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <QMutex>
#include <QMutexLocker>

using namespace Qt::StringLiterals;

namespace {

// Guards saveLogServices, which is read and replaced as a whole.
QMutex servicesMutex;
TSaveLogServices saveLogServices;

// The services as set; an unset one is the framework's own form.
TSaveLogServices services()
{
    TSaveLogServices s;
    {
        // Only the copy is made under the lock. The services are called later without it, so one
        // of them may call SetSaveLogServices without blocking on this non-recursive mutex.
        QMutexLocker lock(&servicesMutex);
        s = saveLogServices;
    }
    if (!s.InstallMessageHooks)
        s.InstallMessageHooks = InstallWinMessageHooks;
    if (!s.ActivateProgress)
        s.ActivateProgress = [] {
            // The console display is used only when the form could not be activated.
            if (!ActivateProgressForm())
                UseConsoleProgress(0);
        };
    if (!s.CanAskForName)
        s.CanAskForName = WidgetsAvailable;
    if (!s.SaveDialog)
        s.SaveDialog = [](QString &FileName, const QString &Ext, const QString &Dir) {
            // The call takes FileName and the proposal as separate arguments; with this copy a
            // change to FileName cannot alter the proposal.
            const QString proposed = FileName;
            return !SelectFileToSave(nullptr, Ext, Dir, FileName, true, proposed, {}).isEmpty();
        };
    if (!s.InfoMessage)
        s.InfoMessage = [](const QString &Text) { qzMsgInfo(Text); };
    if (!s.ErrorMessage)
        s.ErrorMessage = [](int Code, const QString &Text) { qzMsgError(Code, Text); };
    if (!s.StartupSwitches)
        s.StartupSwitches = [](TErr *, bool fAllowExit) { return StartupSwitches(fAllowExit); };
    if (!s.ExitProgram)
        s.ExitProgram = [](int ExitCode, const QString &Text) {
            FatalExitWithLog(ExitCode, Text, appStateClosed);
        };
    return s;
}

} // namespace

// Replaces the whole table, not single entries: a member left empty in Services goes back to the
// framework's own form at the next services() call.
void SetSaveLogServices(const TSaveLogServices &Services)
{
    QMutexLocker lock(&servicesMutex);
    saveLogServices = Services;
}

bool SaveLogSwitch(TErr *Err)
{
    if (!HasCmdSwitch(u"savelog") && !CmdSwitchOrValue(u"savelog"))
        return true;
    // One snapshot serves the whole run, so a table set meanwhile has no effect on it.
    const TSaveLogServices s = services();
    if (s.InstallMessageHooks)
        s.InstallMessageHooks();
    if (s.ActivateProgress)
        s.ActivateProgress();
    Log(0, u"Command SaveLog");

    QString arcName;
    GetCmdSwitchValue(u"savelog", arcName);
    arcName = Trim(arcName);
    if (arcName.isEmpty()) {
        QString proposed = u"LogFiles_"_s + NowToFileStamp() + u".7z"_s;
        // Nobody can be asked for a name: no archive, and whoever started the program is told.
        if (!s.CanAskForName()) {
            const QString reason = u"no name given (-savelog=NAME) and no display to ask for one"_s;
            Log(cErrCodeArchiveNotCreated, reason);
            // arcName stays empty here, so the packing below is skipped. The report therefore
            // names the path that would have been proposed.
            ReportResultFileFailure(ResultFileAction::Write,
                                    IncludeTrailingPathDelimiter(UsrDatDir()) + proposed, reason);
        } else if (s.SaveDialog && s.SaveDialog(proposed, u"7z"_s, UsrDatDir())) {
            arcName = proposed;
        }
    }
    if (!arcName.isEmpty()) {
        // Remembered so that an error added by the packing can be told from one that was already
        // in Err.
        const int errorsBefore = Err ? Err->AddCounter() : 0;
        // The result is above 0 when packed, 0 when there were no log files and negative on
        // failure. The date limit is four days back: on the 10th it is the 6th.
        const int rc = BaseHooks()->PackLogFiles(arcName, Date() - 4);
        const QString shortName = ShortenFilePath(arcName, {}, 20);
        QString failure;
        if (rc > 0) {
            if (s.InfoMessage)
                s.InfoMessage(u"Komprimované LOG soubory uloženy do\r\n"_s + shortName);
        } else if (rc == 0) {
            failure = u"Žádné log soubory nebyly nalezeny!!!"_s;
            if (s.ErrorMessage)
                s.ErrorMessage(cErrCodeArchiveNotCreated, failure);
        } else {
            // The back-end's own error, when it left one, says why.
            if (Err && Err->AddCounter() != errorsBefore)
                failure = Err->XLastGeneratedErrorText();
            // Reached with an empty text when Err is null, when the packing added no error, or
            // when its error has no text.
            if (failure.isEmpty())
                failure = ComposeErrorText(cErrCodeArchiveNotCreated, shortName);
            // Added only after the back-end's text was read above, because this entry would
            // otherwise be the last error and hide the cause.
            if (Err)
                Err->AddError(cErrCodeArchiveNotCreated, shortName, false, true);
        }
        // Whoever started the program learns it as well: a line on standard error, and the
        // exit status.
        if (!failure.isEmpty())
            ReportResultFileFailure(ResultFileAction::Write, arcName, failure);
    }
    if (Err)
        Err->HandleError();
    // False also after a cancelled dialog or a failure: it says that the switch was given, not how
    // it ended.
    return false;
}

bool HandleStartupSwitches(TErr *Err, bool fAllowExit)
{
    // The answer is inverted: SaveLogSwitch gives False when it did run.
    const bool ran = !SaveLogSwitch(Err);
    const TSaveLogServices s = services();
    // Without fAllowExit a finished packing does not end the run, and the other start-up switches
    // still get their turn.
    if (ran && fAllowExit) {
        s.ExitProgram(ResultExitStatus(0), u"Ukončeno z příkazové řádky"_s);
        // Matters when the ExitProgram service returns, as a replaced one may; the caller then
        // still learns that the run is to end.
        return false;
    }
    return s.StartupSwitches(Err, fAllowExit);
}
