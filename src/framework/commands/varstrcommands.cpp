/*
 * Runs script commands that ask the user for values, join data into texts, compare version numbers
 * and edit strings. Installation registers one handler per group; it passes the command to the
 * group's table, whose rows lead to small functions. These read their arguments by number, counted
 * from 1, and hand a value back through CmdResult. They keep no state of their own: variables and
 * the size limit live in the TQZCommand they are given.
 */
#include "varstrcommands.h"

#include "framework/base/fileversion.h"
#include "framework/base/messagerequests.h"
#include "framework/commands/cmdgrouptable_p.h"
#include "framework/commands/qzcommand.h"
#include "framework/formats/htmltext.h"
#include "framework/formats/joindata.h"
#include "framework/formats/textkeywords.h"
#include "framework/formats/xmltextroutines.h"
#include "framework/text/matchoptions.h"
#include "framework/text/pieces.h"
#include "framework/text/safeformat.h"
#include "framework/text/seplists.h"
#include "platform/rtlstrings.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace {

using detail::CmdGroupEntry;

constexpr int32_t kAll = std::numeric_limits<int32_t>::max();

// ---- VAR_

void input(TQZCommand *c, QVariant &CmdResult)
{
    // Parameter 4 is the starting value of the prompt, and the same string receives the answer.
    QString value = c->GetPar(4);
    // When the query returns false, neither the variable nor CmdResult is touched, so a script
    // sees the values from before.
    if (!qzInputQueryEx(c, c->GetPar(2), c->GetPar(3), value, c->GetPar(5)))
        return;
    c->SetVariableEx(c->GetPar(1), value, c->GetPar(6) == u"1"_s, CmdResult);
}

void joinData(TQZCommand *c, QVariant &CmdResult)
{
    // The name as written: a name from a variable would let data choose what is overwritten.
    const QString name = c->CmdPars()->GetCmdPar(1);
    // Without a target name nothing is joined, and the result is an empty text rather than the one
    // left by an earlier command.
    if (name.isEmpty()) {
        CmdResult = QString();
        return;
    }
    const QString options = c->GetPar(4);
    TJoinDataOptions join;
    // Option 1 turns the three usual flags off, while 2 and 3 add theirs in either case. Options
    // "2" therefore give four flags, and "1,2" gives jdoReplaceNonExistingAll alone.
    if (!ItemInSepList(u"1", options))
        join = jdoDecodeHTML | jdoReplaceNonExistingWithDefault | jdoReplaceProcOnEnd;
    if (ItemInSepList(u"2", options))
        join |= jdoReplaceNonExistingAll;
    if (ItemInSepList(u"3", options))
        join |= jdoMultiProcess;
    const QString text = c->GetPar(2);
    const QString xml = c->GetPar(3);
    // An empty parameter 3 is passed as a null pointer, meaning no XML, not as an empty XML text.
    const QString joined =
        JoinDataStrings(text, xml.isEmpty() ? nullptr : &xml, c->GetQZCmdVariablesBothList(), join);
    c->SetVariableEx(name, joined, options == u"1"_s, CmdResult);
    // Set after SetVariableEx, which also receives CmdResult, so that the command result is the
    // joined text whatever that call stored there.
    CmdResult = joined;
}

void getField(TQZCommand *c, QVariant &CmdResult)
{
    QString text;
    (void)XMLTextFieldDef(c->GetPar(1), c->GetPar(2), u"", text);
    // The return value is dropped and the default is empty, so a script gets the same result for a
    // missing field as for an empty one.
    CmdResult = text;
}

void maxVarsSize(TQZCommand *c, QVariant &)
{
    // The limit stays on the command object after this command; without a usable number it goes
    // back to the default. CmdResult is left alone.
    c->MaxVariablesize = c->GetParIntDef(1, QZCmdDefaultMaxVariablesize);
}

void versToQword(TQZCommand *c, QVariant &CmdResult)
{
    // The cast picks one QVariant constructor: where uint64_t is unsigned long, the call would be
    // ambiguous without it. Text that is no version gives 0.
    CmdResult = qulonglong(TextToVersionDef(c->GetPar(1), 0));
}

void qwordToVers(TQZCommand *c, QVariant &CmdResult)
{
    bool ok = false;
    const qulonglong value = c->GetPar(1).trimmed().toULongLong(&ok);
    // Empty text, letters or a number beyond 64 bits, such as 18446744073709551616, count as 0.
    CmdResult = VersionToText(ok ? value : 0);
}

// Parameter 1 against parameter 2 (the program's own version by default): -1, 0 or 1.
int compareVersions(TQZCommand *c)
{
    const uint64_t first = TextToVersionDef(c->GetPar(1), 0);
    // Text that cannot be read as a version counts as 0 on either side, so two such texts compare
    // as equal.
    const uint64_t second = TextToVersionDef(c->GetParDef(2, GetAppVersionText(), true, false), 0);
    return CompareUInt64(first, second);
}

void versComp(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = compareVersions(c);
}

void versFrom(TQZCommand *c, QVariant &CmdResult)
{
    // The bound is inclusive: with equal versions the comparison gives 0, and both VERSFROM and
    // VERSTO are true.
    CmdResult = compareVersions(c) >= 0;
}

void versTo(TQZCommand *c, QVariant &CmdResult)
{
    CmdResult = compareVersions(c) <= 0;
}

// Names stand here without the group prefix. A further command needs a function with this
// signature and a row.
constexpr CmdGroupEntry kVarTable[] = {
    {u"INPUT", input},
    {u"JOINDATA", joinData},
    {u"GETFIELD", getField},
    {u"MAXVARSSIZE", maxVarsSize},
    {u"VERSTOQWORD", versToQword},
    {u"QWORDTOVERS", qwordToVers},
    {u"VERSCOMP", versComp},
    {u"VERSFROM", versFrom},
    {u"VERSTO", versTo},
};

// ---- STR_

// A text result put where the result holds its text already (a variant of a text is reused).
void setText(QVariant &CmdResult, QString &&Text)
{
    CmdResult.setValue(std::move(Text));
}

void copy(TQZCommand *c, QVariant &CmdResult)
{
    // The start defaults to 1 and the count to kAll, so leaving out parameter 3 takes the rest of
    // the text.
    setText(CmdResult, Copy(c->GetPar(1), c->GetParIntDef(2, 1), c->GetParIntDef(3, kAll)));
}

void piece(TQZCommand *c, QVariant &CmdResult)
{
    setText(CmdResult,
            PieceGet(c->GetPar(1), c->GetPar(2), c->GetParIntDef(3, 1), c->GetParIntDef(4, 1)));
}

void pieceEx(TQZCommand *c, QVariant &CmdResult)
{
    setText(CmdResult,
            PiecesSigned(c->GetPar(1), c->GetPar(2), c->GetParIntDef(3, 1), c->GetParIntDef(4, 1)));
}

void pieceLen(TQZCommand *c, QVariant &CmdResult)
{
    // The number of pieces, not the length of one; it is stored as a number, so setText is not
    // used.
    CmdResult = PieceCount(c->GetPar(1), c->GetPar(2));
}

void pieceSet(TQZCommand *c, QVariant &CmdResult)
{
    // The changed text is only returned. No variable is written, so the script has to store the
    // result itself.
    setText(CmdResult, PieceSet(c->GetPar(1), c->GetPar(2), c->GetParIntDef(3, 1), c->GetPar(4)));
}

void lowerCase(TQZCommand *c, QVariant &CmdResult)
{
    setText(CmdResult, LowerCase(c->GetPar(1)));
}

void upperCase(TQZCommand *c, QVariant &CmdResult)
{
    setText(CmdResult, UpperCase(c->GetPar(1)));
}

void ansiLowerCase(TQZCommand *c, QVariant &CmdResult)
{
    setText(CmdResult, AnsiLowerCase(c->GetPar(1)));
}

void ansiUpperCase(TQZCommand *c, QVariant &CmdResult)
{
    setText(CmdResult, AnsiUpperCase(c->GetPar(1)));
}

void replace(TQZCommand *c, QVariant &CmdResult)
{
    setText(CmdResult,
            ReplaceTextByOptions(c->GetPar(1), c->GetPar(2), c->GetPar(3), c->GetPar(4)));
}

void htmlToText(TQZCommand *c, QVariant &CmdResult)
{
    setText(CmdResult, HTMLTagsToText(c->GetPar(1), c->GetPar(2)));
}

void convertText(TQZCommand *c, QVariant &CmdResult)
{
    setText(CmdResult, ConvertedText(c->GetPar(1), c->GetPar(2)));
}

constexpr CmdGroupEntry kStrTable[] = {
    {u"COPY", copy},
    {u"PIECE", piece},
    {u"PIECEEX", pieceEx},
    {u"PIECELEN", pieceLen},
    {u"PIECESET", pieceSet},
    {u"LOWERCASE", lowerCase},
    {u"UPPERCASE", upperCase},
    {u"ANSILOWERCASE", ansiLowerCase},
    {u"ANSIUPPERCASE", ansiUpperCase},
    {u"REPLACE", replace},
    {u"HTMLTOTEXT", htmlToText},
    {u"CONVERTTEXT", convertText},
};

} // namespace

void QZCmdVarGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled)
{
    detail::runCmdGroupTable(kVarTable, QZCommand, CmdResult, CmdHandled);
}

void QZCmdStrGroup(TQZCommand *QZCommand, QVariant &CmdResult, bool &CmdHandled)
{
    detail::runCmdGroupTable(kStrTable, QZCommand, CmdResult, CmdHandled);
}

// Has to run before scripts use these groups. The lambdas adapt the common handler signature: the
// sender and the last flag are not needed here and are dropped.
void InstallVarStrCmdGroups()
{
    SetQZCmdGroupHandler(u"VAR", [](TQZCommand *c, ObjectRef, QVariant &res, bool &handled,
                                    bool &) { QZCmdVarGroup(c, res, handled); });
    SetQZCmdGroupHandler(u"STR", [](TQZCommand *c, ObjectRef, QVariant &res, bool &handled,
                                    bool &) { QZCmdStrGroup(c, res, handled); });
}
