/*
 * Carries out the commands that have no group prefix. QZCmdGeneralGroup takes a name that begins
 * with "@" as an assignment, then looks in the general table, then asks QZCmdGeneralFileCommand,
 * and last looks in the file-processing table; the first that knows the name ends the search. A
 * handler reads its parameters from the TQZCommand and puts its answer into CmdResult, while one
 * without an answer leaves CmdResult untouched. InstallGeneralCmdGroup has to run before the
 * interpreter can reach any of this through its group table.
 */
#include "generalcommands.h"

#include "framework/base/appconsole.h"
#include "framework/base/appkeys.h"
#include "framework/base/clipboard.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/messagerequests.h"
#include "framework/base/owntextfile.h"
#include "framework/base/shellexec.h"
#include "framework/base/textmacros.h"
#include "framework/commands/cmdgrouptable_p.h"
#include "framework/commands/filecommands.h"
#include "framework/commands/logintcommands.h"
#include "framework/commands/qzcommand.h"
#include "framework/text/matchoptions.h"
#include "framework/text/seplists.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"

using namespace Qt::StringLiterals;

namespace {

using detail::CmdGroupEntry;

const QString kCrLf = u"\r\n"_s;

// Can be null: the handlers that call it test for that and then do nothing, or, in ERRTORESULT,
// count it as no error.
TErr *errOf(TQZCommand *c)
{
    return c->ErrLink();
}

// ---- Syntax, variables and results

void setStyle(TQZCommand *c, TCmdParsStyle style)
{
    TQZCmdPars *pars = c->CmdPars();
    QString cmdSep;
    QString parSep;
    // The style can be set only together with both separators, so the present ones are read first
    // and handed back; separators changed earlier survive the switch.
    QZCmdParsSeparators(*pars, cmdSep, parSep);
    pars->SetCmdParamsStyleEx(style, cmdSep, parSep);
}

void paramsDos(TQZCommand *c, QVariant &)
{
    setStyle(c, cpsDosParams);
}

void paramsStd(TQZCommand *c, QVariant &)
{
    setStyle(c, cpsStandard);
}

// The "@" form in QZCmdGeneralGroup ends in the same SetVarFromValueForm call, so a change to how
// values are assigned touches both spellings.
void setVar(TQZCommand *c, QVariant &CmdResult)
{
    c->SetVarFromValueForm(c->CmdPars()->GetCmdPar(1), c->CmdPars()->GetCmdPar(2), CmdResult);
}

void setResult(TQZCommand *c, QVariant &CmdResult)
{
    const QString value = c->GetPar(1);
    // The result is a text whenever a parameter is given: "0" is returned as the text "0", not as
    // False. Without a parameter it is the boolean True.
    CmdResult = value.isEmpty() ? QVariant(true) : QVariant(value);
}

void resResult(TQZCommand *, QVariant &CmdResult)
{
    CmdResult = false;
}

void errToResult(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = !errOf(c) || errOf(c)->NoError();
}

void setError(TQZCommand *c, QVariant &)
{
    if (!errOf(c))
        return;
    // A blank code falls back to the generic text code, so SETERROR with just a message in
    // parameter 2 still raises an error.
    const QString code = c->GetPar(1).trimmed();
    errOf(c)->AddError(c, code.isEmpty() ? QString::number(cErrCodeGenericText) : code,
                       c->ShownPar(2), false, true);
}

void handleError(TQZCommand *c, QVariant &)
{
    if (errOf(c))
        errOf(c)->HandleError();
}

void handleErrorOrOK(TQZCommand *c, QVariant &)
{
    if (errOf(c))
        errOf(c)->HandleErrorOrOK(QString(c->CmdPars()->AllParamsPrepared()));
}

void clrError(TQZCommand *c, QVariant &)
{
    if (errOf(c))
        errOf(c)->ClearError();
}

void posStrExist(TQZCommand *c, QVariant &CmdResult)
{
    const QString options = c->GetPar(3);
    const bool match = TextMatchesByOptions(c->GetPar(1), c->GetPar(2), options);
    // NOT sits in the same option list that steers the match and turns the answer round: a failed
    // match then gives True.
    CmdResult = ItemInSepList(u"NOT", options) ? !match : match;
}

// Case counts here and not in SAMETEXT: "Abc" and "abc" differ for SAMESTR and are equal for
// SAMETEXT.
void sameStr(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = c->GetPar(1) == c->GetPar(2);
}

void sameText(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = c->GetPar(1).compare(c->GetPar(2), Qt::CaseInsensitive) == 0;
}

// ---- Keys, display and messages

// The key as a virtual-key code: a number, else the first character (a to z as A to Z).
int keyOfPar(const QString &text)
{
    // Numbers win over characters: "13" is key 13 and "5" is key 5, not the character 5. Otherwise
    // the first character of the untrimmed text counts, so "b" gives 66 and a single blank gives
    // 32. Empty text gives 0.
    bool isNumber = false;
    const int key = text.trimmed().toInt(&isNumber);
    if (isNumber)
        return key;
    if (text.isEmpty())
        return 0;
    const char16_t first = text.front().unicode();
    return first >= u'a' && first <= u'z' ? first - u'a' + u'A' : first;
}

// Without a display nobody can press a key: the wait takes its automatic answer at once.
void waitKey(TQZCommand *c, QVariant &)
{
    const int key = keyOfPar(c->GetPar(1));
    if (key > 0)
        c->DisplayLog(u"Stiskni klávesu "_s + VirtualKeyName(key));
    // Stays 0 when there is no display or no message hooks. LASTKEY is written in either case, so
    // a key from an earlier wait never remains in it.
    int pressed = 0;
    if (graphicalDisplayAvailable() && MessageHooksInstalled())
        pressed = WaitForKeyPress(key, qMax(c->GetParIntDef(2, 0), 0), !c->CheckOptionPar(u"1", 3));
    c->SetVariable(u"LASTKEY", QString::number(pressed));
}

// WRITELN, ECHO and DISPLAY all pass on the whole parameter text and differ in where it goes: the
// console, the command's own log display, or LogDisplay.
void writeLn(TQZCommand *c, QVariant &)
{
    ConsoleWriteLn(c->ParsAll());
}

void echo(TQZCommand *c, QVariant &)
{
    c->DisplayLog(c->ParsAll());
}

void display(TQZCommand *c, QVariant &)
{
    LogDisplay(c, 0, c->ParsAll());
}

QString stampedHeader(QStringView word)
{
    QString header = word.toString() + u" %DATESH% %TIMESH% [%DATEDB%%TIMEDB%]"_s;
    // Expanded while the text is still the bare header. The callers join the user's text on
    // afterwards, so a macro name inside that text is not expanded here.
    ExpandAppMacros(header);
    return header;
}

void putToClip(TQZCommand *c, QVariant &)
{
    QString text;
    // Parameter 2 is left out because it holds the options. Each part brings its own leading line
    // break, so "a" and "b" end up on separate lines below the header.
    for (int index : {1, 3, 4, 5}) {
        const QString part = c->GetPar(index);
        if (!part.isEmpty())
            text += kCrLf + part;
    }
    // Tested before the header is put in front; after that the text could not be empty and a bare
    // header would replace the clipboard's content.
    if (text.isEmpty())
        return;
    text.prepend(stampedHeader(u"Vloženo"));
    if (!SetClipboardText(text)) {
        detail::addCmdError(c, cErrCodeBadObjectState, u"Schránka není k dispozici"_s);
        return;
    }
    if (c->CheckOptionPar(u"1", 2))
        qzMsgInfo(u"Následující text byl zkopírován do schránky:"_s + kCrLf + kCrLf + text + kCrLf +
                      kCrLf + u"Můžete použít Ctrl+V v jiném programu."_s,
                  u"Text uložen"_s);
}

// The note goes to the end of the file in the file's own encoding (a new file: ANSI).
void addTxt(TQZCommand *c, QVariant &)
{
    const QString file = c->GetPar(1);
    TOwnTextFile text;
    // A file that does not exist yet is fine and starts empty. One that exists but cannot be
    // loaded ends the command, since saving would replace its content with the note alone.
    if (!text.Load(file) && FileExists(file)) {
        detail::addCmdError(c, cErrCodeFileIO, file);
        return;
    }
    if (!text.Text.isEmpty())
        text.Text += kCrLf + kCrLf;
    text.Text += stampedHeader(u"Přidáno");
    // Unlike PUTTOCLIP, empty parameters do not stop the command: the stamped header is then added
    // alone.
    for (int index : {2, 3, 4}) {
        const QString line = c->GetPar(index);
        if (!line.isEmpty())
            text.Text += kCrLf + line;
    }
    if (!text.Save(file)) {
        detail::addCmdError(c, cErrCodeFileAccess, file);
        return;
    }
    (void)ShellOpenFile(0, file, u"open");
}

void msg(TQZCommand *c, QVariant &)
{
    qzMsgInfo(c->GetPar(1), c->GetPar(2), c->GetPar(3), c->GetPar(4));
}

void msgErrorCd(TQZCommand *c, QVariant &)
{
    // MSGERRORCD passes its parameter 1 where MSGERROR passes a fixed 0, so the parameters after
    // it stand one place later than in MSGERROR.
    qzMsgError(c, c->GetPar(1), c->GetPar(2), c->GetPar(3), false);
}

void msgError(TQZCommand *c, QVariant &)
{
    qzMsgError(c, 0, c->GetPar(1), c->GetPar(2), false, true);
}

using TQuestion = bool (*)(const QString &, bool, const QString &, const QString &,
                           const QString &);

// Shared by the four question commands, which differ just in the box they hand in. Parameter 2
// falls back to True.
void ask(TQZCommand *c, QVariant &CmdResult, TQuestion question)
{
    CmdResult =
        question(c->GetPar(1), c->GetParBoolDef(2, true), c->GetPar(3), c->GetPar(4), c->GetPar(5));
}

void msgYN(TQZCommand *c, QVariant &CmdResult)
{
    ask(c, CmdResult, qzMsgBoxYN);
}

void msgOC(TQZCommand *c, QVariant &CmdResult)
{
    ask(c, CmdResult, qzMsgBoxOC);
}

void msgYNErr(TQZCommand *c, QVariant &CmdResult)
{
    ask(c, CmdResult, qzMsgBoxYNErr);
}

void msgOCErr(TQZCommand *c, QVariant &CmdResult)
{
    ask(c, CmdResult, qzMsgBoxOCErr);
}

// Searched before the file and file-processing tables, so a name entered here hides the same name
// there.
constexpr CmdGroupEntry kGeneralTable[] = {
    {u"PARAMSDOS", paramsDos},
    {u"PARAMSSTD", paramsStd},
    {u"SETVAR", setVar},
    {u"SETRESULT", setResult},
    {u"RESRESULT", resResult},
    {u"ERRTORESULT", errToResult},
    {u"SETERROR", setError},
    {u"HANDLEERROR", handleError},
    {u"HANDLEERROROROK", handleErrorOrOK},
    {u"CLRERROR", clrError},
    {u"POSSTREXIST", posStrExist},
    {u"SAMESTR", sameStr},
    {u"SAMETEXT", sameText},
    {u"WAITKEY", waitKey},
    {u"PAUSE", waitKey},
    {u"WRITELN", writeLn},
    {u"ECHO", echo},
    {u"DISPLAY", display},
    {u"PUTTOCLIP", putToClip},
    {u"ADDTXT", addTxt},
    {u"MSG", msg},
    {u"MSGERRORCD", msgErrorCd},
    {u"MSGERROR", msgError},
    {u"MSGYN", msgYN},
    {u"MSGOC", msgOC},
    {u"MSGYNERR", msgYNErr},
    {u"MSGOCERR", msgOCErr},
};

// ---- File-processing commands

struct FileCmdEntry
{
    QStringView name;
    TProcessFilesCmds code;
    QStringView mask;
};

// An action code without a row here, such as parprocImageResize, cannot be started by a general
// command name. The mask applies when parameter 1 names a folder.
constexpr FileCmdEntry kFileCmdTable[] = {
    {u"REPLACESTR", parprocReplaceStr, u"*.txt"},
    {u"REMOVELINES", parprocRemoveLines, u"*.txt"},
    {u"REPLACELINES", parprocReplaceLinesStr, u"*.txt"},
    {u"PIECELINES", parprocPieceLines, u"*.txt"},
    {u"TEXTCONVERT", parprocTextConvert, u"*.txt"},
    {u"FORMATCSVLINES", parprocFormatCSVLines, u"*.csv"},
    {u"REPLACEVARS", parprocReplaceVars, u"*.csv"},
    {u"MERGEFILES", parprocMergeFiles, u"*.*"},
    {u"NICEXML", parprocNiceXML, u"*.xml"},
    {u"XMLOPTIONS", parprocSetXMLOptions, u"*.xml"},
    {u"XMLSETFIELD", parprocSetXMLField, u"*.xml"},
    {u"DISPVERS", parprocfileShowVers, u"*.exe"},
    {u"INISETFIELD", parprocSetINIField, u"*.ini"},
};

bool runFileCmd(TQZCommand *c, QVariant &CmdResult, bool &CmdHandled, bool &AbortWanted)
{
    const QString name = c->CmdPars()->CmdCmd();
    for (const FileCmdEntry &entry : kFileCmdTable) {
        if (name.compare(entry.name, Qt::CaseInsensitive) != 0)
            continue;
        // DISPVERS alone is allowed to run with an empty parameter 1; for the other names an empty
        // one does nothing.
        ProcessFilesCmd(c, entry.code, CmdResult, entry.code == parprocfileShowVers, entry.mask,
                        CmdHandled, AbortWanted);
        // True says that the name is known, not that the files were processed: the outcome travels
        // in CmdResult, CmdHandled and AbortWanted.
        return true;
    }
    return false;
}

} // namespace

void QZCmdGeneralGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled,
                       bool &AbortWanted)
{
    // The name is passed on with its "@", and the whole parameter text is the value, so separators
    // inside the value do not cut it.
    if (QZCommand->CmdPars()->CmdCmd().startsWith(u'@')) {
        QZCommand->SetVarFromValueForm(QZCommand->CmdPars()->CmdCmd(),
                                       QZCommand->CmdPars()->AllParamsPrepared(), CmdResult);
        return;
    }
    // A local flag, because a miss in this table is not final: the caller's CmdHandled must not
    // turn False while a later table may still know the name.
    bool handled = true;
    detail::runCmdGroupTable(kGeneralTable, QZCommand, CmdResult, handled);
    if (handled)
        return;
    if (QZCmdGeneralFileCommand(QZCommand, CmdResult))
        return;
    if (runFileCmd(QZCommand, CmdResult, CmdHandled, AbortWanted))
        return;
    CmdHandled = false;
}

void InstallGeneralCmdGroup()
{
    // The empty group name is what ties the handler to commands without a prefix.
    SetQZCmdGroupHandler(u"", [](TQZCommand *c, ObjectRef, QVariant &res, bool &handled,
                                 bool &abort) { QZCmdGeneralGroup(c, res, handled, abort); });
}
