// The processor's before-command hook: the window's commands, the display of each line, and
// the processor's own run settings.
#include "app/tessmarproc.h"
#include "app/tessmarproc_p.h"

#include "framework/base/log.h"
#include "framework/base/logconfig.h"
#include "framework/base/logsecrets.h"
#include "framework/base/progress.h"
#include "framework/commands/cmdsecrets.h"
#include "framework/commands/qzcommand.h"
#include "framework/text/seplists.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;
using namespace tessmarproc;

namespace {

void registerLoginSecrets(const TQZCmdPars &Pars)
{
    if (!Pars.CmdGrp().isEmpty())
        return;
    // Processor commands whose first parameter is a password or a login hash.
    if (!SameTextAny(Pars.CmdCmd(), {u"LOGINPASS", u"LOGINPASSENC", u"LOGINHASH"}))
        return;
    for (const QString &text : {Pars.CmdParOri(1), Pars.GetCmdPar(1), Pars.AllParamsPrepared()})
        AddQZCmdSecretValue(text);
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
        void (*run)(TTessmarProc &Proc, TQZCommand *Command);
    };

    static void abort(TTessmarProc &Proc, TQZCommand *Command)
    {
        Proc.SetAbortButtonVisible(wordParam(Command, true));
    }
    static void kelvo(TTessmarProc &Proc, TQZCommand *Command)
    {
        Proc.fAllowKelvoServerCommands = wordParam(Command, true);
    }
    static void log(TTessmarProc &, TQZCommand *Command)
    {
        bool changed = false;
        ChangeLogSettingsEx(Command->GetPar(1), changed, true, true);
    }
    static void retryConnect(TTessmarProc &Proc, TQZCommand *Command)
    {
        Proc.RetryConnect = boolParam(Command);
    }
    // The marker is read when the command file is loaded.
    static void loginEncode(TTessmarProc &, TQZCommand *) {}
    static void errMessages(TTessmarProc &Proc, TQZCommand *Command)
    {
        Proc.ErrMsg = boolParam(Command);
    }
    static void result(TTessmarProc &Proc, TQZCommand *Command)
    {
        Proc.writeres = boolParam(Command);
    }
    static void clearErrors(TTessmarProc &Proc, TQZCommand *) { Proc.ClearCommandLog(); }
    static void cmdResDir(TTessmarProc &Proc, TQZCommand *Command)
    {
        Proc.SetCmdResDir(Command->GetPar(1));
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
    };
};

void TTessmarProc::BeforeCommand(TQZCommand *Command, QVariant &, bool &CmdHandled,
                                 bool &StopProcessing)
{
    const TQZCmdPars &pars = *Command->CmdPars();
    registerLoginSecrets(pars);
    FireCommand(pars.CmdFull(), pars.AllParamsPrepared(), cctStandard, CmdHandled, StopProcessing);
    if (pars.CmdFull().isEmpty())
        CmdHandled = true;
    if (CmdHandled)
        return;
    QString line = pars.AllParamsAndCmdPrepared();
    // The progress text is shown too: no password on it.
    MaskLogSecrets(line);
    qzPBText(line);
    ShowDisplayLine(line);
    LogLine(0, line);
    const BeforeCommands::Entry *entry =
        findProcCmd(BeforeCommands::table, pars.CmdFull(), SameText);
    if (!entry)
        return;
    entry->run(*this, Command);
    CmdHandled = true;
}
