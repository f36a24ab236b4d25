// Command lines through the parser in both styles and with varied options, then the
// preparation chain of the interpreter and its value forms. Input: line \0 options.
// A parsed command keeps at most 30 parameters and rebuilds into a line that parses again; a
// command without secret parameters is shown as its prepared line and its source.
#include "fuzzsupport.h"

#include "framework/base/errorobject.h"
#include "framework/commands/cmdsecrets.h"
#include "framework/commands/qzcommand.h"

using namespace Qt::StringLiterals;

namespace {

void checkParse(TQZCmdPars &pars, const QString &line)
{
    pars.FillFromData(line);
    fuzz::require(pars.Count() >= 1 && pars.Count() <= CmdParsMaxParams + 1,
                  "the name and at most 30 parameters");
    MarkQZCmdSecretParams(pars);
    const QString shown = pars.ShownParamsAndCmdPrepared();
    const QString source = pars.ShownOriginalDataSrc();
    fuzz::require(pars.HasSecretPars() ||
                      (shown == pars.AllParamsAndCmdPrepared() && source == pars.OriginalDataSrc()),
                  "a command without secrets is shown as it was prepared and written");
    const QString rebuilt = pars.GetPreparedLineData(true, true, true);
    (void)pars.GetPreparedLineData(false, true, false);
    TQZCmdPars again;
    again.SetCmdParamsStyleEx(pars.CmdParsStyle(), u"=", u"#");
    again.FillFromData(rebuilt);
    fuzz::require(again.Count() <= CmdParsMaxParams + 1, "a rebuilt line parses again");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::isolate();
    const QStringList parts = fuzz::partsOf(data, size, 2);
    const QString &line = parts[0];
    const QString options = parts[1].left(40);

    static TErr err;
    static TQZCommand *cmd = [] {
        auto *c = new TQZCommand(&err);
        c->fDisplayErrors = false;
        c->SetVariable(u"x", u"1");
        c->SetVariable(u"name_1", u"Novák");
        c->SetVariable(u"pct", u"%x%");
        return c;
    }();
    cmd->CmdPars()->SetParOptions(options);

    for (TCmdParsStyle style : {cpsStandard, cpsDosParams}) {
        TQZCmdPars pars;
        pars.SetParOptions(options);
        pars.SetCmdParamsStyleEx(style, u"=", u"#");
        checkParse(pars, line);
    }

    const QString prepared = cmd->PrepareAndReplaceCustomString(line, true, true);
    cmd->CmdPars()->FillFromData(prepared);
    cmd->PrepareAllPars();
    // Forms that run commands or touch files stay out of the run.
    if (!line.contains(u'*') && !line.contains(u'^')) {
        for (int i = 0; i < cmd->CmdPars()->Count(); ++i)
            (void)cmd->GetPar(i);
        (void)cmd->ParsAll();
    }
    err.ClearError();
    return 0;
}
