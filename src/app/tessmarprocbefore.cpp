// The processor's before-command hook: the window's commands, the display of each line, and
// the processor's own run settings.
#include "app/tessmarproc.h"
#include "app/tessmarproc_p.h"

#include "framework/base/cmdtokens.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/base/logconfig.h"
#include "framework/base/logsecrets.h"
#include "framework/base/progress.h"
#include "framework/commands/cmdsecrets.h"
#include "framework/commands/qzcommand.h"
#include "framework/text/seplists.h"
#include "kelvo/server/clientscreenxml.h"
#include "kelvo/server/familyservers.h"
#include "kelvo/server/firebirdsyskelvo.h"
#include "kelvo/server/kelvoenv.h"
#include "kelvo/tables/appmodule.h"
#include "platform/rtlstrings.h"

#include <QDir>
#include <QStringTokenizer>

using namespace Qt::StringLiterals;
using namespace tessmarproc;

namespace {

// The password as the line writes it too: "#" or "," cut it into parameters.
void registerParamSecrets(const TQZCmdPars &Pars)
{
    for (const QString &text : {Pars.CmdParOri(1), Pars.GetCmdPar(1), Pars.AllParamsPrepared(),
                                Pars.OriginalParsText(1, Pars.Count() - 1)})
        AddQZCmdSecretValue(text);
}

// A text of an argument that may hold commands, and where it starts in the argument.
struct SwitchCommandText
{
    qsizetype at;
    QString text;
};

// The texts of an argument that may hold commands, as written: the value of the switch cmd,
// of a switch the program does not know (a mistyped "--cmd=LOGINPASS=x", a forgotten
// "-LOGINPASS=x") its value and its text without its leading "-" or "/", and an argument that
// is no switch (a command file's name, or a command whose "-cmd=" was forgotten).
QList<SwitchCommandText> switchCommandTexts(const QString &Arg)
{
    QList<SwitchCommandText> texts;
    if (!IsCmdSwitchText(Arg)) {
        texts.append({0, Arg});
        return texts;
    }
    const QStringView name = CmdSwitchName(Arg);
    const bool known = IsKnownCmdSwitchName(name);
    // "-cmd=" or "-cmd:" and the commands
    if ((!known || name.compare(u"cmd", Qt::CaseInsensitive) == 0) && Arg.size() > name.size() + 1)
        texts.append({name.size() + 2, Arg.mid(name.size() + 2)});
    if (known)
        return texts;
    qsizetype start = 0;
    while (start < Arg.size() && (Arg[start] == u'-' || Arg[start] == u'/'))
        ++start;
    texts.append({start, Arg.mid(start)});
    return texts;
}

// The texts of the command line that may hold commands, up to the end of its switches.
QStringList switchCommandTexts()
{
    QStringList texts;
    const QStringList args = CmdLineArgs();
    const int switchesEnd = CmdSwitchesEndIndex();
    for (qsizetype i = 1; i < args.size() && (switchesEnd == 0 || i < switchesEnd); ++i) {
        for (const SwitchCommandText &piece : switchCommandTexts(args[i]))
            texts.append(piece.text);
    }
    return texts;
}

bool wordParam(TQZCommand *Command, bool Default)
{
    return TextToBoolDef(Command->GetPar(1), Default);
}

bool boolParam(TQZCommand *Command)
{
    return Command->GetParBoolDef(1, true);
}

} // namespace

// The run settings: each row sets what its name says for the rest of the run.
struct TTessmarProc::BeforeCommands
{
    struct Entry
    {
        QStringView name;
        void (*run)(TTessmarProc &Proc, TQZCommand *Command, QVariant &CmdResult);
    };

    static void abort(TTessmarProc &Proc, TQZCommand *Command, QVariant &)
    {
        Proc.SetAbortButtonVisible(wordParam(Command, true));
    }
    static void kelvo(TTessmarProc &Proc, TQZCommand *Command, QVariant &)
    {
        Proc.fAllowKelvoServerCommands = wordParam(Command, true);
    }
    static void log(TTessmarProc &, TQZCommand *Command, QVariant &)
    {
        bool changed = false;
        if (!ChangeLogSettingsEx(Command->GetPar(1), changed, true, true))
            Command->ErrLink()->AddError(Command, cErrCodeFileAccess, ResolveIniFileNameDef({}),
                                         aeoLogError);
    }
    static void retryConnect(TTessmarProc &Proc, TQZCommand *Command, QVariant &)
    {
        Proc.RetryConnect = boolParam(Command);
    }
    // The marker is read when the command file is loaded; a file that could not be rewritten
    // then is this command's error.
    static void loginEncode(TTessmarProc &Proc, TQZCommand *Command, QVariant &)
    {
        if (!Proc.fLoginEncodeFailed.isEmpty())
            Command->ErrLink()->AddError(Command, cErrCodeFileAccess, Proc.fLoginEncodeFailed,
                                         aeoLogError);
    }
    static void errMessages(TTessmarProc &Proc, TQZCommand *Command, QVariant &)
    {
        Proc.ErrMsg = boolParam(Command);
    }
    static void result(TTessmarProc &Proc, TQZCommand *Command, QVariant &)
    {
        Proc.writeres = boolParam(Command);
    }
    static void clearErrors(TTessmarProc &Proc, TQZCommand *, QVariant &)
    {
        Proc.ClearCommandLog();
    }
    static void cmdResDir(TTessmarProc &Proc, TQZCommand *Command, QVariant &)
    {
        Proc.SetCmdResDir(Command->GetPar(1));
    }

    // The local central server and device server (no network connection needed).
    static void localServerCmd(TTessmarProc &, TQZCommand *Command, QVariant &CmdResult)
    {
        CmdResult = SendLocalServerCommand(Command->GetPar(1), Command->GetPar(2),
                                           Command->GetParIntDef(3, 5000));
    }
    static void localServerStop(TTessmarProc &Proc, TQZCommand *Command, QVariant &CmdResult)
    {
        CmdResult =
            Proc.DisconnectForServerControl() &&
            StopKelvoServer(Command->ErrLink(), Command->GetParIntDef(1, 1), Command->GetPar(2));
    }
    static void localServerStart(TTessmarProc &Proc, TQZCommand *Command, QVariant &CmdResult)
    {
        CmdResult = Proc.DisconnectForServerControl() &&
                    StartKelvoServer(Command->ErrLink(), !Command->CheckOptionPar(u"1", 1),
                                     Command->GetPar(2));
    }
    static void localServerStartWait(TTessmarProc &Proc, TQZCommand *Command, QVariant &CmdResult)
    {
        CmdResult = Proc.DisconnectForServerControl() &&
                    StartKelvoServer(Command->ErrLink(), !Command->CheckOptionPar(u"1", 1),
                                     Command->GetPar(3)) &&
                    WaitKelvoServerReady(Command->ErrLink(), Command->GetParIntDef(2, 10000), {});
    }
    static void localServerRestart(TTessmarProc &Proc, TQZCommand *Command, QVariant &CmdResult)
    {
        CmdResult = Proc.DisconnectForServerControl() &&
                    ControlKelvoServer(Command->ErrLink(), Command->GetParIntDef(1, 5),
                                       Command->GetParIntDef(2, 1), Command->GetPar(3));
    }
    static void localServerGbak(TTessmarProc &Proc, TQZCommand *Command, QVariant &CmdResult)
    {
        QString dataDir;
        GetKelvoUserDataDir(dataDir);
        const QString config = QDir(dataDir).filePath(u"Data/Server/config.xml"_s);
        if (!Proc.DisconnectForServerControl()) {
            CmdResult = false;
            return;
        }
        TFirebirdSysKelvo fb(Command->ErrLink());
        if (!Command->CheckOptionPar(u"1", 1))
            fb.FirebirdSysOpts |= fsoSilent;
        if (!Command->CheckOptionPar(u"2", 1))
            fb.FirebirdSysOpts |= fsoDontStopFB;
        if (Command->CheckOptionPar(u"3", 1))
            fb.FirebirdSysOpts |= fsoCanStopFBDefInstance;
        fb.OnLog = [Command](const QString &Text) { Command->DisplayLog(Text); };
        CmdResult = fb.DoDBBakRawKelvoCfg(config);
    }
    static void localServerWaitReady(TTessmarProc &, TQZCommand *Command, QVariant &CmdResult)
    {
        CmdResult = WaitKelvoServerReady(Command->ErrLink(), Command->GetParIntDef(1, 10000),
                                         Command->GetPar(2));
    }
    static void localPrnServerStop(TTessmarProc &, TQZCommand *Command, QVariant &CmdResult)
    {
        CmdResult = StopKelvoPrnServer(Command->ErrLink(), Command->GetParIntDef(1, 1));
    }
    static void localPrnServerStart(TTessmarProc &, TQZCommand *Command, QVariant &CmdResult)
    {
        CmdResult = StartKelvoPrnServer(Command->ErrLink(), !Command->CheckOptionPar(u"1", 1),
                                        Command->GetPar(2));
    }
    static void localPrnServerRestart(TTessmarProc &, TQZCommand *Command, QVariant &CmdResult)
    {
        CmdResult = ControlKelvoPrnServer(Command->ErrLink(), Command->GetParIntDef(1, 5),
                                          Command->GetParIntDef(2, 1), Command->GetPar(3));
    }
    static void processClientXml(TTessmarProc &, TQZCommand *Command, QVariant &CmdResult)
    {
        CmdResult = ProcessClientXMLFiles(Command->ErrLink(), Command->GetPar(1),
                                          Command->GetPar(2), Command->GetPar(3));
    }

    static constexpr Entry table[] = {
        {u"ABORT", abort},
        {u"KELVO", kelvo},
        {u"LOG", log},
        {u"RETRYCONNECT", retryConnect},
        {u"LOGINENCODE", loginEncode},
        {u"ERRMESSAGES", errMessages},
        {u"RESULT", result},
        {u"CLEARERRORS", clearErrors},
        {u"CMDRESDIR", cmdResDir},
        {u"LOCALSERVERCMD", localServerCmd},
        {u"LOCALSERVERSTOP", localServerStop},
        {u"LOCALSERVERSTART", localServerStart},
        {u"LOCALSERVERSTARTWAIT", localServerStartWait},
        {u"LOCALSERVERRESTART", localServerRestart},
        {u"LOCALSERVERGBAK", localServerGbak},
        {u"LOCALSERVERWAITREADY", localServerWaitReady},
        {u"LOCALPRNSERVERSTOP", localPrnServerStop},
        {u"LOCALPRNSERVERSTART", localPrnServerStart},
        {u"LOCALPRNSERVERRESTART", localPrnServerRestart},
        {u"PROCESSCLIENTXML", processClientXml},
    };
    // Every command is looked up: most have a length no row has.
    static constexpr uint64_t nameSizes = procCmdNameSizes(table);
};

bool TTessmarProc::DisconnectForServerControl()
{
    if (fAppModule->ServerConnected()) {
        (void)Logout();
        (void)Disconnect();
    }
    return !fAppModule->ServerConnected();
}

void TTessmarProc::AddInlineCommandSecrets()
{
    // Parsed with the settings the script parses its lines with.
    AddSwitchCommandSecrets(*fScriptQZCmd->QZCommand()->CmdPars());
}

void TTessmarProc::AddSwitchCommandSecrets(TQZCmdPars Pars)
{
    Pars.OnDisplayLog = {};
    for (const QString &text : switchCommandTexts()) {
        for (QStringView line : QStringTokenizer(text, u'\n')) {
            Pars.FillFromData(TrimView(line));
            AddQZCmdLineSecrets(Pars);
            if (Pars.CmdGrp().isEmpty() && TakesSecretParam(Pars.CmdCmd()))
                registerParamSecrets(Pars);
        }
    }
}

QString TTessmarProc::ShownCmdLineArg(const QString &Arg)
{
    for (const SwitchCommandText &piece : switchCommandTexts(Arg)) {
        QStringList lines;
        for (QStringView line : QStringTokenizer(piece.text, u'\n'))
            lines.append(ShownQZCmdLine(TQZCmdPars(), line));
        const QString shown = Arg.left(piece.at) + lines.join(u'\n');
        if (shown != Arg)
            return shown;
    }
    return Arg;
}

void TTessmarProc::BeforeCommand(TQZCommand *Command, QVariant &CmdResult, bool &CmdHandled,
                                 bool &StopProcessing)
{
    const TQZCmdPars &pars = *Command->CmdPars();
    // Processor commands whose first parameter is a password or a login hash.
    if (pars.CmdGrp().isEmpty() && TakesSecretParam(pars.CmdCmd()))
        registerParamSecrets(pars);
    // The progress text is shown too, and a command that never returns is named by it: no
    // password on it. The text is searched once for all the lines that show it.
    m_heldCommand = pars.ShownParamsAndCmdPrepared();
    // Read before the search: a secret that comes during it moves the generation on.
    m_heldCommandGeneration = LogSecretsGeneration();
    const bool free = !ShowsLogSecret(m_heldCommand);
    m_heldCommandFree = free;
    if (!free)
        MaskLogSecrets(m_heldCommand);
    ShareCommandWithStopNet(free);
    // Held until the command closes: a stop that lets it go before ends the run.
    const QString &line = m_heldCommand;
    // Copies: a handler of the command may run another line through the same parameters.
    const QString cmdFull = pars.CmdFull();
    FireCommand(cmdFull, QString(pars.AllParamsPrepared()), cctStandard, CmdHandled,
                StopProcessing);
    if (cmdFull.isEmpty())
        CmdHandled = true;
    if (CmdHandled)
        return;
    qzPBText(line);
    ShowDisplayLine(line);
    LogLine(0, line);
    const BeforeCommands::Entry *entry =
        findProcCmd(BeforeCommands::table, cmdFull, SameText, BeforeCommands::nameSizes);
    if (!entry)
        return;
    entry->run(*this, Command, CmdResult);
    CmdHandled = true;
}
