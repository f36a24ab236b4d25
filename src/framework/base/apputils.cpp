#include "framework/base/apputils.h"

#include "framework/base/appfolders.h"
#include "framework/base/commandline.h"
#include "framework/base/dialogs.h"
#include "framework/base/errorobject.h"
#include "framework/base/frameworkstart.h"
#include "framework/base/log.h"
#include "framework/base/logpacking.h"
#include "framework/base/messagerequests.h"
#include "framework/base/progress.h"
#include "framework/base/registry.h"
#include "framework/text/formatbase.h"
#include "framework/text/generalutils.h"
#include "framework/text/textlines.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/rtlformat.h"
#include "platform/rtlstrings.h"
#include "platform/sysinfo.h"

#include <QMutex>
#include <QMutexLocker>

#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The build marker stays in the program file.
[[gnu::used]] static const char compiledModeMarker[] = "COMPILEDMODE_RELEASE";

// ---- System texts and handles

int GetLastErrorIgnoring(int Code)
{
    const int error = lastSystemError();
    if (error == Code) {
        setLastSystemError(0);
        return 0;
    }
    return error;
}

void ClearLastErrorAlreadyExists()
{
    GetLastErrorIgnoring(EEXIST);
}

void SysErrorText(int Code, QString &Text)
{
    try {
        QString message = ReplaceLineBreaks(systemErrorMessage(Code), u" ");
        if (Trim(message).isEmpty())
            message = u"Error"_s;
        Text = message + u" ["_s + QString::number(Code) + u']';
    } catch (...) {
    }
}

QString SysErrorText(int Code)
{
    QString text;
    SysErrorText(Code, text);
    return text;
}

bool CloseHandleVar(int &Handle)
{
    if (Handle == -1)
        return false;
    if (::close(Handle) != 0)
        return false;
    Handle = -1;
    return true;
}

bool CloseValidHandle(int Handle)
{
    return CloseHandleVar(Handle);
}

// ---- Shared-object procedures

namespace {

QString dllFileName(QStringView DllName, void *hModule)
{
    QString name = ExtractFileName(Trim(DllName));
    if (name.isEmpty() && hModule)
        name = ExtractFileName(sharedObjectFileName(hModule).left(127));
    return name.isEmpty() ? u"DLL"_s : name;
}

} // namespace

void *GetDllProc(void *hModule, QStringView ProcName, bool &Found, QString &ErrText,
                 QStringView DllName)
{
    Found = false;
    if (!hModule) {
        ErrText =
            Format(u"Nelze načíst %s (%s)", {dllFileName(DllName, nullptr), ProcName.toString()});
        return nullptr;
    }
    void *proc = sharedObjectSymbol(hModule, ProcName.toUtf8());
    if (!proc) {
        ErrText = Format(u"Nelze inicializovat proceduru %s v %s",
                         {ProcName.toString(), dllFileName(DllName, hModule)});
        return nullptr;
    }
    Found = true;
    return proc;
}

void *GetDllProcSimple(void *hModule, QStringView ProcName)
{
    bool found = false;
    QString errText;
    return GetDllProc(hModule, ProcName, found, errText, {});
}

// ---- Resources

bool LoadResText(QStringView ResName, QStringView Default, int, bool fRaise, QString &Text)
{
    QString text;
    bool found = false;
    try {
        found = LoadRCDataText(ResName.toString(), text);
    } catch (...) {
        found = false;
    }
    if (found)
        Text = text;
    else
        Text = fRaise ? QString() : Default.toString();
    return found;
}

// ---- Log-packing start switch

namespace {

QMutex servicesMutex;
TSaveLogServices saveLogServices;

// The services as set; an unset one is the framework's own form.
TSaveLogServices services()
{
    TSaveLogServices s;
    {
        QMutexLocker lock(&servicesMutex);
        s = saveLogServices;
    }
    if (!s.InstallMessageHooks)
        s.InstallMessageHooks = InstallWinMessageHooks;
    if (!s.ActivateProgress)
        s.ActivateProgress = [] {
            if (!ActivateProgressForm())
                UseConsoleProgress(0);
        };
    if (!s.SaveDialog)
        s.SaveDialog = [](QString &FileName, const QString &Ext, const QString &Dir) {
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

void SetSaveLogServices(const TSaveLogServices &Services)
{
    QMutexLocker lock(&servicesMutex);
    saveLogServices = Services;
}

bool SaveLogSwitch(TErr *Err)
{
    if (!HasCmdSwitch(u"savelog") && !CmdSwitchOrValue(u"savelog"))
        return true;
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
        if (s.SaveDialog && s.SaveDialog(proposed, u"7z"_s, UsrDatDir()))
            arcName = proposed;
    }
    if (!arcName.isEmpty()) {
        const int rc = s.PackLogFiles ? s.PackLogFiles(arcName, Date() - 4)
                                      : PackLogFolder(arcName, Date() - 4);
        const QString shortName = ShortenFilePath(arcName, {}, 20);
        if (rc > 0) {
            if (s.InfoMessage)
                s.InfoMessage(u"Komprimované LOG soubory uloženy do\r\n"_s + shortName);
        } else if (rc == 0) {
            if (s.ErrorMessage)
                s.ErrorMessage(cErrCodeArchiveNotCreated, u"Žádné log soubory nebyly nalezeny!!!"_s);
        } else if (Err) {
            Err->AddError(cErrCodeArchiveNotCreated, shortName, false, true);
        }
    }
    if (Err)
        Err->HandleError();
    return false;
}

bool HandleStartupSwitches(TErr *Err, bool fAllowExit)
{
    const bool ran = !SaveLogSwitch(Err);
    const TSaveLogServices s = services();
    if (ran && fAllowExit) {
        s.ExitProgram(0, u"Ukončeno z příkazové řádky"_s);
        return false;
    }
    return s.StartupSwitches(Err, fAllowExit);
}
