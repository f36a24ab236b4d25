/*
 * Carries out the LOG_ and INT_ commands, most of which change a setting instead of doing work.
 * The new value goes into the TQZCommand's own flags, its parser, the program-wide GlobalLog() or
 * the stream block size, and so steers what runs later. ENCODETXT and ERRSTR are the ones that
 * answer through CmdResult. InstallLogIntCmdGroups ties each table to its group name, and
 * QZCmdParsSeparators is also used by the general group.
 */
#include "logintcommands.h"

#include "framework/base/appidentity.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "framework/base/machinekey.h"
#include "framework/commands/cmdgrouptable_p.h"
#include "framework/commands/cmdsecrets.h"
#include "framework/commands/qzcommand.h"
#include "framework/text/formatbase.h"
#include "framework/text/scrambler.h"
#include "framework/text/seplists.h"
#include "framework/text/streams.h"
#include "platform/datetime.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

using detail::CmdGroupEntry;

constexpr int32_t kDefaultStreamBlock = 128;

// Just the exact text "1" switches on; an empty parameter or any other word switches off.
bool switchOn(TQZCommand *c)
{
    return c->GetPar(1) == u"1"_s;
}

// ---- LOG_

void displayCommands(TQZCommand *c, QVariant &)
{
    c->fDisplayCommands = switchOn(c);
}

void displayErrors(TQZCommand *c, QVariant &)
{
    c->fDisplayErrors = switchOn(c);
}

void clearErrorAfterDisplay(TQZCommand *c, QVariant &)
{
    c->fClearErrorAfterDisplay = switchOn(c);
}

void logCommands(TQZCommand *c, QVariant &)
{
    // The flag alone: the common option text keeps its item 5.
    c->fLogCommands = switchOn(c);
}

void displayDateFormat(TQZCommand *c, QVariant &)
{
    // The four format commands write straight into GlobalLog(), so the format holds for the whole
    // log and not for one command. An empty parameter stores an empty format.
    GlobalLog().LogDateTimeFormatDisplay = c->GetPar(1);
}

void fileDateFormat(TQZCommand *c, QVariant &)
{
    GlobalLog().LogDateTimeFormatFile = c->GetPar(1);
}

void displayDeltaFormat(TQZCommand *c, QVariant &)
{
    GlobalLog().LogDeltaTimeFormatDisplay = c->GetPar(1);
}

void fileDeltaFormat(TQZCommand *c, QVariant &)
{
    GlobalLog().LogDeltaTimeFormatFile = c->GetPar(1);
}

// The log's clock is moved so that its lines read the given date and time from now on.
void setTime(TQZCommand *c, QVariant &)
{
    const QString text = c->GetPar(1);
    bool ok = false;
    const TDateTime value = TryCompactToDateTime(text, ok, 0, true, true, true);
    // Both tests count: a text that parses but is not exactly 17 characters long is refused too,
    // and the log's clock then stays as it was.
    if (!ok || text.size() != 17) {
        detail::addCmdError(c, cErrCodeBadSyntax, text);
        return;
    }
    // The shift is the real time minus the wanted one: asking for 10:00 at 12:00 gives plus two
    // hours, and a time still ahead gives a negative shift.
    GlobalLog().SetLogDeltaTime(Now() - value, c->CheckOptionPar(u"1", 2));
}

void setFromZero(TQZCommand *c, QVariant &)
{
    // The option stands in parameter 1 here, while SETTIME has it in parameter 2 behind the date.
    GlobalLog().SetLogTimeToZeroNow(c->CheckOptionPar(u"1", 1));
}

// The names stand without "LOG_", since the handler is registered under the group name LOG.
constexpr CmdGroupEntry kLogTable[] = {
    {u"DISPLAYCOMMANDS", displayCommands},
    {u"DISPLAYERRORS", displayErrors},
    {u"CLEARERRORAFTERDISPLAY", clearErrorAfterDisplay},
    {u"LOGCOMMANDS", logCommands},
    {u"DISPLAYDATEFORMAT", displayDateFormat},
    {u"FILEDATEFORMAT", fileDateFormat},
    {u"DISPLAYDELTAFORMAT", displayDeltaFormat},
    {u"FILEDELTAFORMAT", fileDeltaFormat},
    {u"SETTIME", setTime},
    {u"SETFROMZERO", setFromZero},
};

// ---- INT_

void commonParams(TQZCommand *c, QVariant &)
{
    c->SetCommonParams(c->GetPar(1));
}

void commonParamsChange(TQZCommand *c, QVariant &)
{
    QString options = c->CommonParams();
    // Removing comes before adding, so an item named in both parameters ends up set. From "1,3",
    // adding 5 and removing 3 leaves 1 and 5.
    RemoveItems(c->GetPar(2), options);
    AddUniqueItems(c->GetPar(1), options);
    c->SetCommonParams(options);
}

void parOptions(TQZCommand *c, QVariant &)
{
    // Replaces the whole option list, item "1" included, which the two PARSXMLTXTSTR commands
    // switch alone.
    c->CmdPars()->SetParOptions(c->GetPar(1));
}

// Item "1" (the CSV-unquote switch) of the parser's options, set or cleared.
void setParOption1(TQZCommand *c, bool include)
{
    TQZCmdPars *pars = c->CmdPars();
    QString options = pars->ParOptions();
    SetItemsIncludedInPlace(include, u"1", options);
    pars->SetParOptions(options);
}

void parsXmlTxtStr(TQZCommand *c, QVariant &)
{
    // Works on the same item as PARSXMLTXTSTRALL but the other way round: "0" sets it here and
    // clears it there. A value other than "0" or "1" clears it in both.
    setParOption1(c, c->GetPar(1) == u"0"_s);
}

void parsXmlTxtStrAll(TQZCommand *c, QVariant &)
{
    setParOption1(c, c->GetPar(1) == u"1"_s);
}

void encodeTxt(TQZCommand *c, QVariant &CmdResult)
{
    const QString text = c->GetPar(1);
    // Registered before anything else, because the error below carries the full command, plain
    // text included.
    AddQZCmdSecretValue(text);
    // A whole number in parameter 2 is the key; anything else, an empty parameter too, selects the
    // machine key. 4294967297 works as key 1, and -1 as 4294967295.
    int64_t key = 0;
    // The scrambler's key is 32 bits wide; a wider number keeps its low half.
    const QString encoded = TryStrToInt64(c->GetPar(2).trimmed(), key)
                                ? ScrambleToTwinChars(text, uint32_t(uint64_t(key)))
                                : EncodeWithMachineKey(text);
    if (encoded.isEmpty()) {
        // Nothing to encode: an empty answer must not pass for an encoded password.
        detail::addCmdError(c, cErrCodeBadSyntax, c->CmdPars()->CmdFull());
        return;
    }
    c->DisplayLog(encoded);
    CmdResult = encoded;
}

// A separator changed alone keeps the other one and the style.
void setSeparator(TQZCommand *c, bool paramsSeparator)
{
    const QString value = c->GetPar(1);
    // Nothing but an empty value is refused, and the value is not trimmed here, so a blank can
    // serve as a separator.
    if (value.isEmpty()) {
        detail::addCmdError(c, cErrCodeBadSeparator, value);
        return;
    }
    TQZCmdPars *pars = c->CmdPars();
    QString cmdSep;
    QString parSep;
    QZCmdParsSeparators(*pars, cmdSep, parSep);
    (paramsSeparator ? parSep : cmdSep) = value;
    pars->SetCmdParamsStyleEx(pars->CmdParsStyle(), cmdSep, parSep);
}

void cmdParamsSeparator(TQZCommand *c, QVariant &)
{
    setSeparator(c, false);
}

void paramsSeparator(TQZCommand *c, QVariant &)
{
    setSeparator(c, true);
}

void parsEx(TQZCommand *c, QVariant &)
{
    // Without a parameter this turns the switch off. The value is read by GetParBoolDef, not by
    // switchOn, so the rule of the exact "1" does not apply.
    c->fParsAllowVars = c->GetParBoolDef(1, false);
}

void errStr(TQZCommand *c, QVariant &CmdResult)
{
    // Read through a const pointer, so asking for the text leaves the error standing; without an
    // error object the answer is an empty text.
    const TErr *err = c->ErrLink();
    CmdResult = err ? err->EStr() : QString();
}

void streamReadCacheSize(TQZCommand *c, QVariant &)
{
    const int32_t size = c->GetParIntDef(1, kDefaultStreamBlock);
    // Zero or a negative size is ignored and the size set before stays; a missing parameter sets
    // the default of 128.
    if (size > 0)
        SetStreamReadBlockSize(size);
}

constexpr CmdGroupEntry kIntTable[] = {
    {u"COMMONPARAMS", commonParams},
    {u"COMMONPARAMSCHANGE", commonParamsChange},
    {u"PAROPTIONS", parOptions},
    {u"PARSXMLTXTSTR", parsXmlTxtStr},
    {u"PARSXMLTXTSTRALL", parsXmlTxtStrAll},
    {u"ENCODETXT", encodeTxt},
    {u"CMDPARAMSSEPARATOR", cmdParamsSeparator},
    {u"PARAMSSEPARATOR", paramsSeparator},
    {u"PARSEX", parsEx},
    {u"ERRSTR", errStr},
    {u"STREAMREADCACHESIZE", streamReadCacheSize},
};

} // namespace

// The caller's CmdHandled goes straight to the lookup: unlike the general group, there is no
// further table to try after a miss.
void QZCmdLogGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled)
{
    detail::runCmdGroupTable(kLogTable, QZCommand, CmdResult, CmdHandled);
}

void QZCmdIntGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled)
{
    detail::runCmdGroupTable(kIntTable, QZCommand, CmdResult, CmdHandled);
}

void InstallLogIntCmdGroups()
{
    // The abort flag is dropped in both handlers, so no LOG_ or INT_ command can ask for the run
    // to end through it.
    SetQZCmdGroupHandler(u"LOG", [](TQZCommand *c, ObjectRef, QVariant &res, bool &handled,
                                    bool &) { QZCmdLogGroup(c, res, handled); });
    SetQZCmdGroupHandler(u"INT", [](TQZCommand *c, ObjectRef, QVariant &res, bool &handled,
                                    bool &) { QZCmdIntGroup(c, res, handled); });
}

// SetCmdParamsStyleEx takes the style and both separators at once, so code that changes one of the
// three reads the separators here first and passes the rest back unchanged.
void QZCmdParsSeparators(const TQZCmdPars &Pars, QString &CmdParamsSeparator,
                         QString &ParamsSeparator)
{
    CmdParamsSeparator = Pars.CmdParamsSeparator();
    ParamsSeparator = Pars.ParamsSeparator();
}
