#include "app/tessmarproc.h"
#include "app/tessmarproc_p.h"

#include "app/cmdlogline.h"
#include "app/commandsource.h"
#include "app/runfolderhold.h"
#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/cmdtokens.h"
#include "framework/base/commandline.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/fatalendfile.h"
#include "framework/base/fileutils.h"
#include "framework/base/fileversion.h"
#include "framework/base/frameworkstart.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/base/logcompose.h"
#include "framework/base/logconfig.h"
#include "framework/base/logengine.h"
#include "framework/base/logsecrets.h"
#include "framework/base/messagerequests.h"
#include "framework/base/ownfiles.h"
#include "framework/base/progress.h"
#include "framework/base/registry.h"
#include "framework/base/stopsignal.h"
#include "framework/commands/qzcommand.h"
#include "framework/text/scratchtext.h"
#include "framework/text/shortcopy.h"
#include "kelvo/tables/appmodule.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "platform/fileops.h"
#include "platform/lockedfile.h"
#include "platform/ownfileio.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"
#include "platform/systemevents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <utility>

using namespace Qt::StringLiterals;
using namespace tessmarproc;

namespace {

constexpr QStringView kGeneral = u"General";
constexpr QStringView kLastCmdFile = u"LastCmdFile";
constexpr QStringView kDefaultCommandFile = u"Tessmar.tsc";
constexpr QStringView kEndFile = u"Tessmar.end";

// An empty folder stays empty (the current folder), not the root. A relative one is the folder
// it names now, as it is written: a later CHDIR does not move the result folder.
QString withTrailingSlash(QStringView Dir)
{
    if (Dir.isEmpty())
        return {};
    QString native = nativePath(Dir);
    if (QDir::isRelativePath(native))
        native = QDir::currentPath() + u'/' + native;
    return IncludeTrailingPathDelimiter(native);
}

int32_t iniInt(QStringView Key, int32_t Default)
{
    return IniReadIntegerDef(kGeneral, Key, Default);
}

// The file a TCachedFileWithBak of the name writes, as a whole name.
QString cachedFilePath(const QString &Name)
{
    return Name.isEmpty() ? QString()
                          : QFileInfo(nativePath(ExpandDirMacrosText(Name))).absoluteFilePath();
}

qint64 fileSizeNow(const QString &Name)
{
    int64_t size = 0;
    return !Name.isEmpty() && fileSizeOfName(Name, size) ? size : 0;
}

} // namespace

TTessmarProc::TTessmarProc(TErr *aErrLink, QObject *AOwner, QStringView aTCPNodeID)
    : TComponentQZErrLink(aErrLink, AOwner), fTCPNodeID(aTCPNodeID.toString()),
      fScriptQZCmd(std::make_unique<TScriptQZCmd>(aErrLink)),
      fCmdLogFile(std::make_unique<TCachedFileWithBak>())
{
    fCmdLogFile->SetBakSize(4000000);
    fCmdLogFile->FileWriteCacheSize = 0;
    fCmdLogFile->KeepsLastWrite = false;
    fScriptQZCmd->HandleStopOnError = false;
    fScriptQZCmd->StdHandleStopOnError = false;
    fAppModule = std::make_unique<TAppModule>(aErrLink, nullptr, ctUndefined);
    fAppModule->ClientVersion = GetAppVersionText();
    fAppModule->AppModuleOpts = amoAllowInteractive;
    fAppModule->SetTCPNode(fTCPNodeID);
    Clear();
}

TTessmarProc::~TTessmarProc()
{
    // A delayed abort question must find nothing to do.
    fFatalTimerDoAction = false;
    fAppModule.reset();
    fScriptQZCmd.reset();
    fCmdLogFile.reset();
}

void TTessmarProc::Clear()
{
    SetCmdResDir(AppDir());
    fAllowKelvoServerCommands = true;
    fProcessing = false;
    flastpasshash.clear();
    fLoginPassEncoded.clear();
    fFatalTimerDoAction = false;
    fCommandFileName.clear();
    fLoginEncodeFailed.clear();
    fCmdLogKeptAtStart = false;
    fAllCommandsList.clear();
}

void TTessmarProc::SetCmdResDir(QStringView Value)
{
    const QString dir = withTrailingSlash(Value);
    if (dir == fCmdResDir)
        return;
    fCmdResDir = dir;
    HoldResultFolder(fCmdResDir);
    if (!m_cmdLogStretches.isEmpty())
        m_cmdLogStretches.last().to = fileSizeNow(m_cmdLogStretches.last().file);
    fCmdLogFile->SetFileNameCached(fCmdResDir + u"Commands.log"_s);
    startCmdLogStretch(false);
    m_stopNetCmdLogHeld.clear();
    ShareCmdLogWithStopNet();
    if (!fProcessing)
        return;
    SetFatalEndFileName(fCmdResDir + kEndFile.toString());
    useResultFolder();
    // An old end file in the new folder would answer for this run until its end.
    if (writeres)
        (void)deleteEndFile();
}

void TTessmarProc::useResultFolder()
{
    if (fResultFolderLock.use(fCmdResDir))
        ReportSharedResultFolder(fCmdResDir);
}

void TTessmarProc::LoadFromFile(QStringView aFileName)
{
    fCommandFileName = aFileName.toString();
    SetCmdResDir(QFileInfo(fCommandFileName).absolutePath());
}

void TTessmarProc::LoadFromData(QStringView aCommands, QStringView aCmdResDir)
{
    fAllCommandsList = aCommands.toUtf8();
    SetCmdResDir(aCmdResDir);
}

bool TTessmarProc::InitProcess()
{
    port = tessmarproc::kDefaultPort.toString();
    ip = u"127.0.0.1"_s;
    ErrMsg = true;
    fParsFromXMLTxtStrAll = false;
    fParsFromXMLTxtStr = true;
    fUseCmdXMLEncode = true;
    WasCommandsInCMD = false;
    actfPath = CallDir();
    actfnameNoPath = tessmarproc::kDefaultResult.toString();
    fActualFileOwnName = true;
    writeres = !Options.testFlag(cpoNoWriteResDef);
    fProcessing = true;
    // One open of Commands.log for the run, not one per line.
    fCmdLogFile->SetKeepOpen(true);
    SetFatalEndFileName(writeres ? fCmdResDir + kEndFile.toString() : QString());
    useResultFolder();

    if (!Options.testFlag(cpoNoTessmarIni)) {
        fAllowKelvoServerCommands = IniReadBoolDef(kGeneral, u"Kelvo", true);
        SimpleLog = IniReadBoolDef(kGeneral, u"SimpleLog", true);
        RetryConnect = IniReadBoolDef(kGeneral, u"RetryConnect", true);
        SetCompanyCount(iniInt(u"CompanyCount", 1));
        int32_t level = 0;
        if (!SimpleLog) {
            level = iniInt(u"LogToFile", 0);
            if (level >= 1 && level <= 3)
                level = 3;
        }
        LogSetFileLevel(uint8_t(level));
        // After the level of the ini: the switches (debug, nodebug) win over it.
        LoadLogSettings();
        const QString ownBakDir = LogDir() + u"CommandLogBak/"_s;
        const QString bakDir = IniReadStringDef(kGeneral, u"CommandLogBakDir", ownBakDir);
        fCmdLogFile->SetBakDir(bakDir,
                               bakDir == ownBakDir ? BakDirNaming::Own : BakDirNaming::User);
        InitErrColorsAndBanner();
        AddInlineCommandSecrets();
        LogStartupBanner();
        ClearLogs(true);
    }

    bool result = true;
    if (!Options.testFlag(cpoNoCmdLine))
        result = loadCommandSource();
    if (!ContainsAsciiNoCase(fAllCommandsList, "VISIBLE=") ||
        !TestIsInListVisible(QString::fromUtf8(fAllCommandsList)))
        ShowTessmarForm(true);
    if (result && writeres)
        result = deleteEndFile();
    return result;
}

QString TTessmarProc::lastCmdFile(bool Ask)
{
    QString name;
    RegReadStringPath(GetAppUserRegPath(kGeneral), kLastCmdFile, {}, false, regViewDefault, name);
    if (name.isEmpty() || !Ask)
        return name;
    const QString question =
        u"Použít poslední soubor příkazů\r\n"_s + ShortenFilePath(name, {}, 20);
    return qzMsgBoxYN(question, true) ? name : QString();
}

bool TTessmarProc::loadCommandSource()
{
    const bool inlineGiven = HasCmdSwitch(u"cmd") || CmdSwitchOrValue(u"cmd");
    if (inlineGiven)
        fAllCommandsList = GetCmdSwitchValueDef(u"cmd", {}).toUtf8();
    if (HasCmdSwitch(u"last") || HasCmdSwitch(u"lastnq"))
        fCommandFileName = lastCmdFile(!HasCmdSwitch(u"lastnq"));
    // Only a file that the user names on the command line is read as any file is.
    bool own = !fCommandFileName.isEmpty();
    if (fCommandFileName.isEmpty())
        fCommandFileName = GetCmdSwitchValueDef(u"tsc", {});
    // Switches alone (-last with nothing remembered, -debug) still run the default file;
    // only inline commands stand without a file.
    if (fCommandFileName.isEmpty())
        fCommandFileName = CmdParamStr(1, true);
    if (fCommandFileName.isEmpty() && !inlineGiven) {
        fCommandFileName = OwnFilePath(AppDir(), kDefaultCommandFile);
        own = true;
    }
    if (fCommandFileName.isEmpty()) {
        CmdDir = CallDir();
        fScriptQZCmd->QZCommand()->SetQZCmdDir(CmdDir);
        return true;
    }
    return loadCommandFile(own);
}

bool TTessmarProc::loadCommandFile(bool Own)
{
    const QString full =
        programFileForReading(NormalizeFilePath(fCommandFileName, false, CallDir()));
    // A pipe or a device of that name would keep the start waiting for good: only a regular
    // file is read, and its open never waits.
    QFile file;
    QByteArray ownName = QFile::encodeName(full);
    int fd = Own ? openOwnFileForReading(ownName) : openRegularFileForReading(full);
    // Nothing of it is read, the run fails with one line, and it ends as without the file.
    if (Own && fd < 0 && errno == EACCES && !othersEntryOnTheWay(full).isEmpty())
        ReportOwnFileFailure(ResultFileAction::Read, full, EACCES);
    if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        closeFile(fd);
        // A command written without its "-cmd=" is no file name: its passwords are not shown.
        const QString shown = ShownCmdLineArg(fCommandFileName);
        fErrLink->AddError(this, cErrCodeFileNotFound, shown, false, true);
        Log(this, 0, u"CmdFile not exists: "_s + shown);
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    CmdDir = NormalizeDirPath(QFileInfo(full).absolutePath());
    (void)setCurrentFolder(CmdDir);
    fScriptQZCmd->QZCommand()->SetQZCmdDir(CmdDir);
    WriteCmdLog(u"FIL", 0, u"Command FileName", full, true);
    if (const QString notice = TakeProgramFolderNotice(); !notice.isEmpty())
        LogForced(this, 0, notice);
    // The program's own value: one that was not stored fails the run.
    const QString lastCmdKey = GetAppUserRegPath(kGeneral);
    setSettingsWriteError(0);
    if (!RegWriteStringPath(lastCmdKey, kLastCmdFile, fCommandFileName))
        ReportOwnFileFailure(ResultFileAction::Write, RegStoreFileOfPath(lastCmdKey),
                             settingsWriteError());
    QString failure;
    const int encoded = EncodeLoginFieldsInFile(full, bytes, fAllCommandsList, failure);
    // The password stays in clear in the file: the run says so and fails, and LOGINENCODE
    // carries the error.
    if (encoded < 0) {
        ReportResultFileFailure(ResultFileAction::Write, full, failure);
        fLoginEncodeFailed = failure + u' ' + full;
    }
    if (encoded > 0)
        LogP(this, 0,
             ShortenFilePath(full, {}, 20) + u": "_s + QString::number(encoded) +
                 u" passwords encrypted"_s);
    fCommandFileName = full;
    return true;
}

bool TTessmarProc::deleteEndFile()
{
    const QString name = fCmdResDir + kEndFile.toString();
    // A read-only end file goes too: only the folder decides. A link goes itself (a dangling
    // one included), never what it names; nothing goes through another user's link in a sticky
    // folder on the way to the result folder.
    if (RemoveOwnResultFile(name))
        return true;
    const int error = errno;
    // The old end file would answer for this run: whatever kept it is said, a plant as the
    // other user's (it has been).
    if (othersEntryOnTheWay(name).isEmpty())
        ReportResultFileFailure(ResultFileAction::Remove, name, WriteFailureText(error, name));
    fErrLink->AddError(this, cErrCodeFileNotDeleted, name, false, true);
    return false;
}

bool TTessmarProc::TestIsInListVisible(QStringView CommandList)
{
    for (QStringView line : CommandList.tokenize(u'\n')) {
        if (line.trimmed().startsWith(u"VISIBLE=", Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void TTessmarProc::ShowTessmarForm(bool fshow)
{
    bool handled = false;
    bool abort = false;
    FireCommand(u"VISIBLE"_s, fshow ? u"1"_s : u"0"_s, cctStandard, handled, abort);
}

bool TTessmarProc::DoProcess()
{
    if (fAllCommandsList.isEmpty())
        return true;
    return ProcessCommandList(std::exchange(fAllCommandsList, QByteArray()));
}

bool TTessmarProc::ProcessCommandList(QByteArray CommandList)
{
    WriteCmdLog(u"INF", 0, u"Start", FormatDateTime(u"ddddd", Now()), true);
    TScriptQZCmd &script = *fScriptQZCmd;
    script.OnPrepareLineObj = [this](ObjectRef, TScriptQZ *, QString &Line, TStringList *) {
        PrepareLine(Line);
    };
    script.SetOnBeforeCommand([this](ObjectRef, TQZCommand *Command, QVariant &CmdResult,
                                     bool &CmdHandled, bool &StopProcessing) {
        BeforeCommand(Command, CmdResult, CmdHandled, StopProcessing);
    });
    script.SetOnAfterCommand([this](ObjectRef, TQZCommand *Command, QVariant &CmdResult,
                                    bool &CmdHandled, bool &StopProcessing) {
        AfterCommand(Command, CmdResult, CmdHandled, StopProcessing);
    });
    // The script holds the text from here on.
    script.LoadFromUtf8(std::move(CommandList), u".", u"CMDDIR");
    // Each line shows its text as progress; the events are served every few ms, not per line.
    const QPointer<TProgressBase> progress = qzPBCurrent();
    const int pumpBefore = progress ? progress->PumpIntervalMs : 0;
    if (progress)
        progress->PumpIntervalMs = kPumpEveryMs;
    // Every command logs lines: the log and the processor's name in it are looked up once for
    // the run.
    const TLogPin logPin;
    struct NamedForTheRun
    {
        TLogSenderName &name;
        ~NamedForTheRun() { name = {name.Sender, {}, nullptr}; }
    } named{m_logName};
    m_logName = LogSenderName(this);
    script.ProcessScript(this, {}, {});
    if (progress)
        progress->PumpIntervalMs = pumpBefore;
    if (!WasCommandsInCMD) {
        fErrLink->AddError(this, cErrCodeUnknownCommand, u"Nenalezen žádný příkaz", false, true);
        TakeGeneralError();
    }
    return GeneralErr == 0;
}

void TTessmarProc::PrepareLine(QString &Line)
{
    WasCommandsInCMD = true;
    // Every macro here is a %NAME%.
    if (!Line.contains(u'%'))
        return;
    ExpandDirMacros(Line);
    Line.replace(u"%CMDDIR%"_s, CmdDir, Qt::CaseInsensitive);
    if (Line.contains(u"%SERVERVER%"_s, Qt::CaseInsensitive))
        Line.replace(u"%SERVERVER%"_s,
                     fAppModule->ServerConnected() ? fAppModule->ConnectedServerVerStr : QString(),
                     Qt::CaseInsensitive);
}

bool TTessmarProc::DoneProcess()
{
    Disconnect();
    WriteEndResult();
    fCmdLogFile->SetKeepOpen(false);
    fResultFolderLock.release();
    fProcessing = false;
    return GeneralErr == 0;
}

void TTessmarProc::WriteEndResult()
{
    if (GeneralErr == 0) {
        GeneralErr = fErrLink->XLastError();
        GeneralErrText = fErrLink->EStrMsg();
    }
    WriteCmdLog(u"END", GeneralErr, u"Konec", GeneralErrText, true);
    fEndedStopped = fStopRequested;
    if (writeres) {
        const QString name = fCmdResDir + kEndFile.toString();
        // Settled before the end file can be seen: a second Ctrl+C that comes once it is there
        // must not end the process by the signal.
        setStopSignalsSettled(true);
        if (!WriteEndFile(name, GeneralErr))
            addFileAccessError(name);
    }
    if (ErrMsg)
        fErrLink->HandleError();
    fErrLink->ClearError();
    ClearLogs(false);
}

// A line that did not reach Commands.log fails the run; the command's own errors stay its own.
void TTessmarProc::TakeCmdLogFailure()
{
    ReportOwnFileFailure(ResultFileAction::Write, fCmdLogFile->FileNameCached(), lastSystemError());
    TErr err;
    err.AddError(this, cErrCodeFileAccess, fCmdLogFile->FileNameCached(), false, true);
    GeneralErr = err.XLastError();
    GeneralErrText = err.EStrMsg();
}

void TTessmarProc::TakeGeneralError()
{
    if (!fErrLink->IsError())
        return;
    GeneralErr = fErrLink->XLastError();
    GeneralErrText = fErrLink->EStrMsg();
}

void TTessmarProc::ClearCommandLog()
{
    clearCommandLogAfterBackup(true);
}

// A log whose backup was not made whole stays (BakNow has said so, which fails the run).
void TTessmarProc::clearCommandLogAfterBackup(bool BackedUp)
{
    GeneralErr = 0;
    GeneralErrText.clear();
    if (BackedUp)
        fCmdLogFile->DeleteFileAndClearCache();
    // A file that stayed (its backup or its removal failed) keeps its lines out of it.
    startCmdLogStretch(true);
}

void TTessmarProc::startCmdLogStretch(bool Cleared)
{
    if (Cleared)
        m_cmdLogStretches.clear();
    const QString file = cachedFilePath(fCmdLogFile->FileNameCached());
    m_cmdLogStretches.append({file, fileSizeNow(file)});
}

QByteArray TTessmarProc::GeneralResults() const
{
    QByteArray bytes;
    for (const CmdLogStretch &stretch : m_cmdLogStretches) {
        // Read as the program's own file: a pipe or another user's plant at the name is no log.
        QByteArray whole;
        if (stretch.file.isEmpty() || (stretch.to >= 0 && stretch.to <= stretch.from) ||
            !readOwnFile(stretch.file, whole))
            continue;
        bytes += whole.mid(stretch.from, stretch.to < 0 ? -1 : stretch.to - stretch.from);
    }
    return ansiCodePage().decode(bytes).toUtf8();
}

void TTessmarProc::ClearLogs(bool fStart)
{
    if (Options.testFlag(cpoNoTessmarIni))
        return;
    switch (iniInt(u"ClearLog", 0) & 0xFF) {
    case 1:
        GlobalLog().ClearLog();
        break;
    case 2:
        GlobalLog().BakNow(false);
        break;
    case 3:
        if (fStart)
            GlobalLog().ClearLog();
        else
            GlobalLog().BakNow(true);
        break;
    default:
        break;
    }
    switch (iniInt(u"ClearCommandLog", 1) & 0xFF) {
    case 1:
        ClearCommandLog();
        break;
    case 2:
        clearCommandLogAfterBackup(fCmdLogFile->BakNow(false));
        break;
    case 3:
        // A log found at the start is one whose backup at the end failed, or of a run that never
        // ended: it is backed up too before it goes, and stays when that fails.
        if (fStart || !fCmdLogKeptAtStart) {
            const bool backedUp = fCmdLogFile->BakNow(true);
            fCmdLogKeptAtStart = fStart && !backedUp;
            clearCommandLogAfterBackup(backedUp);
        }
        break;
    default:
        break;
    }
    // The command log's backups go by the age of the program's logs.
    if (!fStart)
        GlobalLog().DeleteOldBackupsOf(*fCmdLogFile);
}

void TTessmarProc::WriteCmdLog(QStringView Kind, int32_t Code, QStringView Label, QStringView Text,
                               bool Show, uint32_t Facts)
{
    // One buffer for every line: its room is kept.
    QString &line = m_cmdLogLine;
    SetCmdLogLine(line, Kind, Code, Label, Text, Facts);
    const bool written = fCmdLogFile->WriteLnCached(line, true);
    if (Show)
        LogLine(Code, {Label, u" [", Text, u"]"});
    // Last: Text may be a view of the general error text that a failure replaces.
    if (!written)
        TakeCmdLogFailure();
}

void TTessmarProc::ShareCmdLogWithStopNet()
{
    // A whole name whose folder the net holds already stays as it is; the name changes only in
    // SetCmdResDir, which lets the hold go.
    if (!m_stopNetCmdLogHeld.isEmpty())
        return;
    const QString cached = fCmdLogFile->FileNameCached();
    const QString name = ExpandDirMacrosText(cached);
    const QByteArray file = name.isEmpty()
                                ? QByteArray()
                                : QFile::encodeName(QFileInfo(nativePath(name)).absoluteFilePath());
    const StopNetFolder folder = openStopNetFolder(file);
    if (folder.fd >= 0 && name == cached && isAbsolutePath(name))
        m_stopNetCmdLogHeld = cached;
    setStopNetCommandLog(file, folder);
}

namespace {

// The text of a stopped command's line, as its error gives it.
const QString &stoppedCommandText()
{
    static const QString stopped = [] {
        TErr err;
        err.AddError(cErrCodeUserAbort, {}, false, false);
        return err.EStr();
    }();
    return stopped;
}

} // namespace

bool TTessmarProc::CommandEndedByStop() const
{
    // Keyed to the stop, not to the code: a 104 that the command set or the server answered is
    // the command's own error, with its text.
    return fStopRequested || currentStopCause() == StopCause::Terminate;
}

// What the steps added on the way (a wait's 114, a transfer's own code, a second 104) is not the
// answer of a stopped command: the stop is. It was logged when it came.
void TTessmarProc::KeepOnlyTheStop()
{
    fErrLink->ClearError();
    fErrLink->AddError(this, cErrCodeUserAbort, {}, false, false);
}

// The held command's line is "CMD;00104;" before its text and the stopped text's field after it.
bool TTessmarProc::shareStopNetFrame(quint64 Generation)
{
    QString head = u"CMD;"_s;
    AppendCmdLogCode(head, cErrCodeUserAbort);
    head += u';';
    QString line = CmdLogLine(u"CMD", cErrCodeUserAbort, {}, stoppedCommandText());
    line += u"\r\n";
    const CodePage &ansi = ansiCodePage();
    m_stopNetFramed = ansi.asciiSame() && line.startsWith(head) &&
                      setStopNetCommandFrame(ansi.encode(head), ansi.encode(line.mid(head.size())));
    m_stopNetFrameGeneration = Generation;
    return m_stopNetFramed;
}

void TTessmarProc::ShareCommandWithStopNet(bool Free)
{
    const QString &Text = m_heldCommand;
    m_heldCommandFieldChars = false;
    if (Text.isNull()) {
        clearStopNetCommand();
        return;
    }
    // The result folder may have been made since it was set (a Commands.log line makes it).
    ShareCmdLogWithStopNet();
    refreshStopNetEndFolder();
    // A long line is named by its start.
    constexpr qsizetype kShownChars = 1000;
    const QStringView shown = QStringView(Text).left(kShownChars);
    // A text free of secrets, of characters a field changes and of all but ASCII is its own
    // field and its own bytes in either encoding: the net puts the line together itself.
    // The frame is made once while the secrets stay as they were.
    const quint64 generation = m_heldCommandGeneration;
    if (Free &&
        (m_stopNetFrameGeneration == generation ? m_stopNetFramed
                                                : shareStopNetFrame(generation)) &&
        setStopNetCommandFramed(m_commandNumber + 1, shown, PutPlainAsciiCmdLogField)) {
        ++m_commandNumber;
        m_heldCommandFieldChars = shown.size() == Text.size();
        return;
    }
    QString line = CmdLogLine(u"CMD", cErrCodeUserAbort, shown, stoppedCommandText());
    line += u"\r\n";
    setStopNetCommand(++m_commandNumber, shown.toLocal8Bit(), ansiCodePage().encode(line));
}

void TTessmarProc::ReleaseCommandFromStopNet()
{
    m_heldCommand = QString();
    m_heldCommandFree = false;
    m_heldCommandFieldChars = false;
    clearStopNetCommand();
}

void TTessmarProc::LogLine(int32_t Code, std::initializer_list<QStringView> Parts)
{
    // Without a log the line is not even composed. A log that took the processor's name for the
    // run is there (one that went since costs the line only).
    if (!m_logName.Taker && !LogAssigned())
        return;
    // Every command line comes here twice: the line is built in the processor's buffer, its
    // size known before. Taken out while in use: a line logged meanwhile makes its own.
    // A simple line comes with the name's prefix before it: the log searches it as it stands.
    const QStringView name = SimpleLog ? QStringView(m_logName.Prefix) : QStringView();
    qsizetype size = SimpleLog ? name.size() + CmdLogCodeSize(Code) + 1 : 0;
    for (const QStringView part : Parts)
        size += part.size();
    QString line = std::move(m_logLine);
    {
        LogLineComposer put(line, 0, size);
        if (SimpleLog) {
            put.append(name);
            put.advance(PutCmdLogCode(put.cursor(), Code));
            put.append(u':');
        }
        for (const QStringView part : Parts)
            put.append(part);
    }
    if (SimpleLog)
        LogForcedLineAs(m_logName, 0, line);
    else
        Log(this, Code, line);
    // The room of a long line goes back to the heap.
    constexpr qsizetype kKeptRoom = 16384;
    if (line.capacity() <= kKeptRoom)
        m_logLine = std::move(line);
}

void TTessmarProc::ShowDisplayLine(const QString &Text)
{
    if (!ShowsDisplayLines)
        return;
    bool handled = false;
    bool abort = false;
    QString shown = Text;
    MaskLogSecrets(shown);
    FireCommand({}, shown, cctMemoLine, handled, abort);
}

void TTessmarProc::FireCommand(const QString &Cmd, const QString &Value, TTessmarCmdType aCmdType,
                               bool &aHandled, bool &aAbort)
{
    if (OnCommand)
        OnCommand(this, Cmd, Value, aCmdType, aHandled, aAbort);
}

void TTessmarProc::AbortProcess(ObjectRef)
{
    if (fFatalTimerDoAction)
        return;
    fFatalTimerDoAction = true;
    fStopRequested = true;
    ScheduleAbortAsk();
    fScriptQZCmd->Abort();
    fErrLink->AddErrorNew(this, cErrCodeUserAbort, {}, false, true);
}

void TTessmarProc::ScheduleAbortAsk()
{
    TExecuteEventThread::Create(
        [](QObject *Sender) {
            if (auto *proc = dynamic_cast<TTessmarProc *>(Sender))
                proc->AbortAsk();
        },
        this, WindowsShuttingDown() ? 100 : 1000);
}

void TTessmarProc::AbortAsk()
{
    if (!fFatalTimerDoAction)
        return;
    // The files of a forwarded command are dealt with on the server within a bound once the
    // program is ending: the end of the program waits for that.
    if (m_serverCleanup && currentStopCause() == StopCause::Terminate) {
        ScheduleAbortAsk();
        return;
    }
    fFatalTimerDoAction = false;
    const bool shuttingDown = WindowsShuttingDown();
    if (shuttingDown ||
        qzMsgBoxYNErr(u"Operace probíhá a nebyla dokončena, ukončit Tessmar i přesto?"_s, true)) {
        if (fErrLink->XLastError() != cErrCodeUserAbort)
            fErrLink->AddError(this, cErrCodeUserAbort, {}, false, true);
        KeepOnlyTheStop();
        // The command held now ends here too: its line says so, as any stopped command's does.
        if (!m_heldCommand.isEmpty()) {
            WriteCmdLog(u"CMD", cErrCodeUserAbort, m_heldCommand, stoppedCommandText(), false);
            ReleaseCommandFromStopNet();
        }
        const int32_t code = cErrCodeUserAbort; // all that KeepOnlyTheStop left
        WriteEndResult();
        FatalExitWithLog(ResultExitStatus(code),
                         shuttingDown ? u"Windows ukončen, přerušeno." : u"Přerušeno uživatelem",
                         5);
    }
    if (fErrLink->XLastError() == cErrCodeUserAbort)
        fErrLink->ClearError();
    fStopRequested = false;
    fScriptQZCmd->CancelAbort();
}
