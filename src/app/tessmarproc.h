// The command-file processor: where the commands come from (inline, the last file, a named
// file, Tessmar.tsc), running them through the script runner with the processor's hooks, and
// the run's results: Commands.log, Tessmar.end and the error display.
#pragma once

#include "app/resultfolderlock.h"
#include "framework/base/baseclasses.h"
#include "framework/base/cachedfile.h"
#include "framework/base/log.h"
#include "framework/base/logsecrets.h"
#include "framework/commands/scriptqzcmd.h"
#include "platform/fileops.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

class TAppModule;
class TErr;
class TQZCommand;

enum TTessmarProcOpt {
    cpoNoTessmarIni = 0x1,
    cpoNoCmdLine = 0x2,
    cpoNoWriteResDef = 0x4,
};
Q_DECLARE_FLAGS(TTessmarProcOpts, TTessmarProcOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TTessmarProcOpts)

enum TTessmarCmdType { cctStandard, cctMemoLine };

using TTessmarCommand =
    std::function<void(ObjectRef Sender, const QString &Cmd, const QString &Value,
                       TTessmarCmdType aCmdType, bool &aHandled, bool &aAbort)>;

class TTessmarProc : public TComponentQZErrLink
{
public:
    TTessmarProc(TErr *aErrLink, QObject *AOwner, QStringView aTCPNodeID);
    ~TTessmarProc() override;

    void Clear();
    void LoadFromFile(QStringView aFileName);
    void LoadFromData(QStringView aCommands, QStringView aCmdResDir);
    bool InitProcess();
    bool DoProcess();
    bool DoneProcess();
    // CommandList as UTF-8.
    bool ProcessCommandList(QByteArray CommandList);
    // The stop button and closing the window: asks the run to stop (the question follows).
    void AbortProcess(ObjectRef Sender);
    // A stop was asked for, and not withdrawn, when the end file was written: the run ended
    // stopped. A stop that comes later does not change its result.
    bool EndedStopped() const { return fEndedStopped; }
    static bool TestIsInListVisible(QStringView CommandList);
    void ShowTessmarForm(bool fshow);

    QString CommandFileName() const { return fCommandFileName; }
    QString CmdResDir() const { return fCmdResDir; }
    void SetCmdResDir(QStringView Value);
    QString TCPNodeID() const { return fTCPNodeID; }
    bool AbortButtonVisible() const { return fAbortButtonVisible; }
    void SetAbortButtonVisible(bool Value) { fAbortButtonVisible = Value; }

    // Used by the command hooks.
    // Facts: CmdLogFieldFact values (cmdlogline.h).
    void WriteCmdLog(QStringView Kind, int32_t Code, QStringView Label, QStringView Text, bool Show,
                     uint32_t Facts = 0);
    void LogLine(int32_t Code, QStringView Text) { LogLine(Code, {Text}); }
    // The line of Parts one after another.
    void LogLine(int32_t Code, std::initializer_list<QStringView> Parts);
    void ShowDisplayLine(const QString &Text);
    void FireCommand(const QString &Cmd, const QString &Value, TTessmarCmdType aCmdType,
                     bool &aHandled, bool &aAbort);
    void TakeGeneralError();
    void TakeCmdLogFailure();
    void ClearCommandLog();
    // The server session and its login (the after-command step).
    [[nodiscard]] bool EnsureLoggedIn(const QString &LoginHash, int32_t &ErrCode);
    [[nodiscard]] bool ConnectServer(int32_t &ErrCode);
    bool Logout();
    bool Disconnect();
    // Logs out and disconnects before the local server is controlled; True when no longer
    // connected.
    bool DisconnectForServerControl();
    bool SendFileToServerChecked(const QString &FileName, QString &UploadList, bool CheckName);

    TTessmarProcOpts Options;
    TTessmarCommand OnCommand;
    // False when OnCommand shows no display line: the lines are then not even masked.
    bool ShowsDisplayLines = true;

    bool SimpleLog = true;
    bool RetryConnect = true;
    bool ErrMsg = true;
    bool fParsFromXMLTxtStrAll = false;
    bool fParsFromXMLTxtStr = true;
    bool fUseCmdXMLEncode = true;
    int32_t GeneralErr = 0;
    QString GeneralErrText;
    // Every Commands.log line written since the last clearing, CR LF ended, as UTF-8: read back
    // from the files from where they stood then, so that a line costs nothing here.
    QByteArray GeneralResults() const;
    QString ip;
    QString port;
    bool WasCommandsInCMD = false;
    QString actfnameNoPath;
    QString actfPath;
    QString CmdDir;
    bool writeres = true;

    // Registers the passwords of the commands that the command line holds (the values of -cmd,
    // of a switch the program does not know, which may be a mistyped -cmd, and an argument that
    // is no switch, which may be a command without its -cmd), parsed with the settings of Pars;
    // a run does it before its start-up banner shows the command line.
    static void AddSwitchCommandSecrets(TQZCmdPars Pars);
    // A command-line argument as the log shows it: the commands it may hold (a switch's, or
    // the argument itself) with their secret parameters as the log's mask.
    static QString ShownCmdLineArg(const QString &Arg);
    // The after-command table's row of Name says that its parameter is a secret.
    static bool TakesSecretParam(QStringView Name);

protected:
    void PrepareLine(QString &Line);
    void BeforeCommand(TQZCommand *Command, QVariant &CmdResult, bool &CmdHandled,
                       bool &StopProcessing);
    void AfterCommand(TQZCommand *Command, QVariant &CmdResult, bool &CmdHandled,
                      bool &StopProcessing);
    void AbortAsk();
    void ScheduleAbortAsk();
    void WriteEndResult();
    void ClearLogs(bool fStart);
    // The stop's net names the command that begins, m_heldCommand, and appends its line with
    // 104 to Commands.log when the command never returns; a null one: between commands.
    // Free: ShowsLogSecret finds nothing in it (under the secrets of m_heldCommandGeneration).
    void ShareCommandWithStopNet(bool Free);
    // Between commands: none is held, and the net names none.
    void ReleaseCommandFromStopNet();
    // The stop's net puts a held command's line together itself (setStopNetCommandFrame); false
    // when it cannot take the frame. Generation: LogSecretsGeneration, read before the frame.
    bool shareStopNetFrame(quint64 Generation);
    // Asked of a command that has errors: whether a stop ended it, a stop came (a stop signal,
    // the abort) and was not withdrawn.
    bool CommandEndedByStop() const;
    // The stop is a stopped command's only error, said once.
    void KeepOnlyTheStop();
    void ShareCmdLogWithStopNet();

private:
    // ClearCommandLog; the file itself only when BackedUp.
    void clearCommandLogAfterBackup(bool BackedUp);
    // Where the lines since the last clearing lie: each Commands.log named since, from its size
    // when it was cleared or named to its size when the name moved on (-1: to its end). Only
    // this run appends to them.
    struct CmdLogStretch
    {
        QString file;
        qint64 from = 0;
        qint64 to = -1;
    };
    // A stretch of the Commands.log named now begins at its size now; Cleared: the only one.
    void startCmdLogStretch(bool Cleared);
    // The command tables of the before-command and the after-command hook.
    struct BeforeCommands;
    struct AfterCommands;

    // Registers the secrets of the inline commands of the command line by the rules their
    // lines meet when they run: the start-up banner shows the command line before any runs.
    void AddInlineCommandSecrets();
    bool loadCommandSource();
    // Own: the program picked the file itself (the default one, the one remembered), which is
    // one of its own files: another user's entry in a sticky folder there or on the way is
    // never read.
    bool loadCommandFile(bool Own);
    QString lastCmdFile(bool Ask);
    bool deleteEndFile();
    // Holds the result folder's lock for the run; another run with the same folder is told on
    // standard error.
    void useResultFolder();
    // The after-command step for a command nobody handled: its table row, the server or both.
    void AfterCommandStep(TQZCommand *Command, bool &SuppressDisplay);
    // What follows every command: its CMD line, its log line and its errors shown and cleared.
    void CloseCommand(TQZCommand *Command, bool SuppressDisplay, bool &StopProcessing);
    void ForwardToServer(TQZCommand *Command, const QString &Name, const QString &Pars,
                         bool &SuppressDisplay);
    // What the command Name takes to the server (AfterCmdFact values), from the after-command
    // table's rows.
    static uint32_t ForwardFileFactsOf(QStringView Name);
    // The TESSMARCMD request of a forwarded command and what its reply asks for.
    void SendForwardedCommand(const QString &Name, const QString &Pars);
    void TakeServerReply(const QString &Reply);
    void FetchActualFile();
    void SetServerAddress(const QString &Pars);
    bool LoginNow(const QString &LoginHash, int32_t &ErrCode);
    // EnsureLoggedIn without its LOGGEDUSERID.
    bool ReadyLoggedIn(const QString &LoginHash, int32_t &ErrCode);
    bool IsServerAddress(QStringView Address) const;
    bool ConnectTo(const QString &Address, int32_t &ErrCode);
    void SetActualFile(QStringView Param, QStringView DefaultName);
    QString ActualFile() const;
    // Appends Bytes to the actual file, or empties it (Truncate, no bytes). The program's own
    // result.csv goes through openOwnFile, a refusal said once on standard error
    // (ReportResultFileFailure); a name the command file gave is written as the user made it,
    // a link followed. False when not written.
    bool WriteActualFile(const QByteArray &Bytes, OwnFileWrite Mode);
    // The actual file taken as an append to it will be (WriteActualFile, nothing appended) and
    // with room to grow (fileMayGrow), before the server is asked for a file it then removes.
    // False with errno when it cannot be.
    bool TakeActualFile();
    void addFileAccessError(const QString &FileName);
    QString LoginHash() const;
    void SetCmdVariable(QStringView Name, QStringView Value);
    // LoginHash as the last server command read it, while the variables stay unchanged.
    const QString &ServerLoginHash();

    // Where the variables stood when a server command last read LOGINHASH and set
    // LOGGEDUSERID: while both lists keep their content, neither needs the lookup again.
    struct VariablesStamp
    {
        quint64 Own = 0;
        const void *External = nullptr;
        quint64 ExternalContent = 0;
        bool operator==(const VariablesStamp &) const = default;
    };
    VariablesStamp variablesStamp() const;

    bool firsttimeabortdone = false;
    bool fFatalTimerDoAction = false;
    // A forwarded command's files are being sent to the server or deleted there: once the
    // program is ending, each wait for the server ends at once or within a bound.
    bool m_serverCleanup = false;
    bool fStopRequested = false;
    bool fEndedStopped = false;
    bool fAllowKelvoServerCommands = true;
    bool fAbortButtonVisible = false;
    QString fCmdResDir;
    // The actual file is the program's result.csv, named by no command.
    bool fActualFileOwnName = true;
    QString flastpasshash;
    VariablesStamp fServerVarsStamp;
    QString fServerLoginHash;
    // LOGGEDUSERID as set at fServerVarsStamp; unknown until a server command sets it.
    std::optional<QString> fServerUserId;
    // The last command forwarded to the server and what it takes with it (its file facts).
    QString fForwardName;
    uint32_t fForwardFileKinds = 0;
    QString fLoginPassEncoded;
    QString fTCPNodeID;
    std::unique_ptr<TAppModule> fAppModule;
    std::unique_ptr<TScriptQZCmd> fScriptQZCmd;
    std::unique_ptr<TCachedFileWithBak> fCmdLogFile;
    ResultFolderLock fResultFolderLock;
    bool fProcessing = false;
    QString fCommandFileName;
    // Why the command file's login fields could not be encoded in the file itself, and its name:
    // the detail of LOGINENCODE's error.
    QString fLoginEncodeFailed;
    // A Commands.log found at the start whose backup failed: kept, and not backed up again at
    // the end (the next run's start does).
    bool fCmdLogKeptAtStart = false;
    // As UTF-8: a command file of ASCII text is held as it was read.
    QByteArray fAllCommandsList;
    // The Commands.log line being written.
    QString m_cmdLogLine;
    // The room of the program-log lines of LogLine.
    QString m_logLine;
    QList<CmdLogStretch> m_cmdLogStretches;
    // The processor's name in the log's lines, taken when a run starts.
    TLogSenderName m_logName{this, {}, nullptr};
    // The commands begun in this run: the number the stop's net names a held one by.
    long m_commandNumber = 0;
    // The masked text of the command running now (empty between commands), as its lines show
    // it.
    QString m_heldCommand;
    // m_heldCommand, free of secrets when it was shared, holds field characters only (its line
    // quotes nothing).
    bool m_heldCommandFieldChars = false;
    // The Commands.log name whose folder the stop's net holds (empty: it holds none).
    QString m_stopNetCmdLogHeld;
    // m_heldCommand was found free of secrets (and so left as it was) under the secrets of
    // m_heldCommandGeneration: its text, shared or equal, is free while they stay.
    bool m_heldCommandFree = false;
    quint64 m_heldCommandGeneration = 0;
    // The secrets the stop's net frame was made under; none yet when not set.
    std::optional<quint64> m_stopNetFrameGeneration;
    bool m_stopNetFramed = false;
};
