// The processor's before-command hook: the window's commands, the display of each line, and
// the processor's own run settings.
#include "app/tessmarproc.h"

#include "framework/base/log.h"
#include "framework/base/logconfig.h"
#include "framework/base/logsecrets.h"
#include "framework/base/progress.h"
#include "framework/commands/cmdsecrets.h"
#include "framework/commands/qzcommand.h"
#include "framework/text/seplists.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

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

} // namespace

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
    CmdHandled = RunLocalCommand(Command);
}

bool TTessmarProc::RunLocalCommand(TQZCommand *Command)
{
    const QString name = Command->CmdPars()->CmdFull();
    const auto is = [&name](QStringView Name) { return SameText(name, Name); };
    if (is(u"ABORT")) {
        SetAbortButtonVisible(wordParam(Command, true));
    } else if (is(u"KELVO")) {
        fAllowKelvoServerCommands = wordParam(Command, true);
    } else if (is(u"LOG")) {
        bool changed = false;
        ChangeLogSettingsEx(Command->GetPar(1), changed, true, true);
    } else if (is(u"RETRYCONNECT")) {
        RetryConnect = Command->GetParBoolDef(1, true);
    } else if (is(u"LOGINENCODE")) {
        // Used when the command file is read.
    } else if (is(u"ERRMESSAGES")) {
        ErrMsg = Command->GetParBoolDef(1, true);
    } else if (is(u"RESULT")) {
        writeres = Command->GetParBoolDef(1, true);
    } else if (is(u"CLEARERRORS")) {
        ClearCommandLog();
    } else if (is(u"CMDRESDIR")) {
        SetCmdResDir(Command->GetPar(1));
    } else {
        return false;
    }
    return true;
}
