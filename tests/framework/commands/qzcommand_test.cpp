/*
 * Exercises the command interpreter itself: how a line is prepared, parsed and dispatched, how
 * variables are resolved and stored, and how ERROR and RESULT follow each command. Commands come
 * from a small STR group that the tests install in the shared handler table, and the fixture
 * records shown texts and unhandled names. Variables live in the interpreter's own list and, when
 * one is linked, in an external list that takes precedence. Several tests change these lists
 * behind the interpreter's back, because it keeps entry positions, a merged list and the last
 * handler between commands and must notice when they are out of date.
 */
#include "framework/commands/qzcommand.h"

#include "framework/base/errorobject.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// One interpreter as the script runner drives it: each line prepared, parsed and run.
class Interpreter : public ::testing::Test
{
protected:
    // `err` is declared ahead of `cmd`, so it already exists when its address is handed over and
    // outlives the interpreter that uses it.
    Interpreter() : cmd(&err)
    {
        cmd.OnDisplayLog = [this](const QString &text) { shown.append(text); };
        // Called after handled and unhandled commands alike, hence the test of the flag.
        cmd.OnAfterCommand = [this](ObjectRef, TQZCommand *, QVariant &, bool &handled, bool &) {
            if (!handled)
                unhandled.append(cmd.CmdPars()->CmdFull());
        };
    }

    bool run(const QString &line)
    {
        // DoCommand works on what the parser currently holds, so the prepared line has to be
        // filled in first. The local result is dropped here; tests that need a value read a
        // variable.
        cmd.CmdPars()->FillFromData(cmd.PrepareAndReplaceCustomString(line, true, true));
        QVariant result;
        bool handled = false;
        bool abort = false;
        cmd.DoCommand(nullptr, result, handled, abort, true, false, false, false);
        return handled;
    }

    // STR_UPPER answers its parameter in upper case; STR_FAIL adds error 103; STR_THROW raises.
    ScopedRestore installStrGroup()
    {
        SetQZCmdGroupHandler(
            u"STR", [this](TQZCommand *c, ObjectRef, QVariant &res, bool &handled, bool &) {
                // The handler gets the name without its group, so STR_UPPER arrives as UPPER.
                const QString name = c->CmdPars()->CmdCmd().toUpper();
                // Counted before the name is looked at, so unknown names of the group count as
                // calls too.
                ++strCalls;
                if (name == u"UPPER"_s)
                    res = c->GetPar(1).toUpper();
                else if (name == u"FAIL"_s)
                    err.AddError(103, u"x.txt", false, false);
                else if (name == u"THROW"_s)
                    throw std::runtime_error("boom");
                else
                    handled = false;
            });
        // The caller has to keep the returned guard in a variable. If it were dropped, the group
        // would be removed at once. The handler holds `this`, so it must not outlive the fixture.
        return ScopedRestore([] { SetQZCmdGroupHandler(u"STR", {}); });
    }

    TErr err;
    TQZCommand cmd;
    QStringList shown;
    QStringList unhandled;
    int strCalls = 0;
};

TEST_F(Interpreter, ResolvesValueFormsOfTheWrittenText)
{
    const auto group = installStrGroup();
    ScratchDir dir;
    const QString file = dir.filePath(u"in.txt"_s);
    writeFile(file, "obsah");
    // Each entry is cut at its first "=", so eq==1+2 stores the formula text =1+2 under eq.
    for (const QString &line : {u"x=1"_s, u"y=abc"_s, u"b1=Q"_s, u"run=@*STR_UPPER(ab)"_s,
                                u"eq==1+2"_s, u"file=@^"_s + file, u"path="_s + file})
        cmd.SetVariable(line.section(u'=', 0, 0), line.section(u'=', 1));
    // The rows give the written text, the value it resolves to and whether it asked for appending
    // with @&. A reference ends at the first character that cannot belong to a name, and what
    // follows it stays as written: @x@y gives 1@y. An unknown name is left as it is, =abc is no
    // formula and stays, and a missing file gives an empty text.
    struct Case
    {
        QString text;
        QString expected;
        bool append;
    } cases[] = {
        {u"@x"_s, u"1"_s, false},
        {u"@unknown"_s, u"@unknown"_s, false},
        {u"x@b1"_s, u"xQ"_s, false},
        {u"x@nob"_s, u"x@nob"_s, false},
        {u"@y."_s, u"abc."_s, false},
        {u"@xž@b1_"_s, u"1ž@b1_"_s, false},
        {u"@x@y"_s, u"1@y"_s, false},
        {u"@@nob"_s, u"@nob"_s, false},
        {u"@@x"_s, u"@1"_s, false},
        {u"@&abc"_s, u"abc"_s, true},
        {u"@&@y"_s, u"abc"_s, true},
        {u"@&@&=2*3"_s, u"6"_s, true},
        {u"=2*3"_s, u"6"_s, false},
        {u"=x+1"_s, u"2"_s, false},
        {u"=abc"_s, u"=abc"_s, false},
        {u"=(1+"_s, u"0"_s, false},
        {u"@*STR_UPPER(ab)"_s, u"AB"_s, false},
        {u"@*STR_UPPER(@y)"_s, u"ABC"_s, false},
        {u"@^"_s + file, u"obsah"_s, false},
        {u"@^@path"_s, u"obsah"_s, false},
        {u"@^"_s + dir.filePath(u"missing"_s), QString(), false},
        {u"@^/dev/zero"_s, QString(), false},
        // Values from variables are data: no command, no file, no formula.
        {u"@run"_s, u"@*STR_UPPER(ab)"_s, false},
        {u"@file"_s, u"@^"_s + file, false},
        {u"@eq"_s, u"=1+2"_s, false},
        {u"@&@run"_s, u"@*STR_UPPER(ab)"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const int callsBefore = strCalls;
        // Starts at the opposite of the expected value, so the call has to write the flag in both
        // cases.
        bool append = !c.append;
        EXPECT_EQ(cmd.GetDataFromParVarEx(c.text, append), c.expected);
        EXPECT_EQ(append, c.append);
        // One handler call when the written text itself starts with @*, otherwise none. This is
        // what shows that @run hands over its text without running it.
        EXPECT_EQ(strCalls - callsBefore, c.text.startsWith(u"@*"_s) ? 1 : 0);
    }
    bool append = false;
    // With gpoNoCalc the formula comes back as text, although the same input gave 6 above.
    EXPECT_EQ(cmd.GetDataFromParVarEx(u"=2*3", append, gpoNoCalc), u"=2*3"_s);
    cmd.fParsAllowVars = false;
    EXPECT_EQ(cmd.GetDataFromParVar(u"@x"), u"@x"_s);
}

TEST_F(Interpreter, AssignsVariableLinesAndSetvar)
{
    struct Step
    {
        QString line;
        QString name;
        QString expected;
    } steps[] = {
        {u"@x=1"_s, u"x"_s, u"1"_s},
        {u"@x=@&2"_s, u"x"_s, u"12"_s},
        {u"@y=z"_s, u"y"_s, u"z"_s},
        {u"@x=@&@y"_s, u"x"_s, u"12z"_s},
        {u"@x==1+2"_s, u"x"_s, u"3"_s},
        {u"@x==abc"_s, u"x"_s, u"=abc"_s},
        {u"@x=a#b"_s, u"x"_s, u"a#b"_s},
        {u"@x="_s, u"x"_s, QString()},
        {u"SETVAR(@s,5)"_s, u"s"_s, u"5"_s},
        {u"SETVAR(x,7)"_s, QString(), u"7"_s},
        {u"@result=done"_s, u"result"_s, u"done"_s},
    };
    // The steps share one interpreter and build on each other: x is 1, then 12 through @&2, then
    // 12z through @&@y. In @x==1+2 the second "=" starts a formula. SETVAR(x,7) has no @ before
    // the name, and its value is read back under the empty name.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.line.toStdString());
        EXPECT_TRUE(run(s.line));
        EXPECT_EQ(cmd.GetVariable(s.name), s.expected);
    }
    // Names are found without regard to case.
    EXPECT_TRUE(cmd.VariableExists(u"X"));
    // The entry "x=" is still there with an empty value: @x= empties a variable instead of
    // removing it, and the later SETVAR(x,7) did not touch it.
    EXPECT_EQ(cmd.QZCmdVariables()->IndexOf(u"x="), cmd.QZCmdVariables()->IndexOfName(u"x"));
}

// "@a=@b" takes the value straight from b's entry, into a list that may be b's own.
TEST_F(Interpreter, AssignsOneVariableToAnother)
{
    TStringListQZ external;
    external.AddStrings(QStringList{u"e=outer"_s});
    struct Step
    {
        QString line;
        QString name;
        QString expected;
    } steps[] = {
        {u"@a=first"_s, u"a"_s, u"first"_s},        {u"@b=@a"_s, u"b"_s, u"first"_s},
        {u"@a=@a"_s, u"a"_s, u"first"_s},           {u"@A=@a"_s, u"a"_s, u"first"_s},
        {u"@c=@B"_s, u"c"_s, u"first"_s},           {u"@b=@e"_s, u"b"_s, u"outer"_s},
        {u"@e=@c"_s, u"e"_s, u"first"_s},           {u"@d=@missing"_s, u"d"_s, u"@missing"_s},
        {u"@result=@b"_s, u"result"_s, u"outer"_s},
    };
    cmd.SetExternalParamsLink(&external);
    // The order carries the values: b takes outer from the external e before e itself is
    // overwritten with first. The assignments of a to itself must not lose the text while it is
    // both source and target.
    for (const Step &s : steps) {
        SCOPED_TRACE(s.line.toStdString());
        EXPECT_TRUE(run(s.line));
        EXPECT_EQ(cmd.GetVariable(s.name), s.expected);
    }
    // e lives in the external list, so the assignment was written there.
    EXPECT_EQ(external.GetValue(u"e"), u"first"_s);
    EXPECT_EQ(cmd.QZCmdVariables()->GetValue(u"a"), u"first"_s);
    // The external list is a local and goes before the interpreter does, so the link has to be
    // taken off first.
    cmd.SetExternalParamsLink(nullptr);
}

TEST_F(Interpreter, WritesAndAppendsFilesFromVariableLines)
{
    ScratchDir dir;
    const QString out = dir.filePath(u"out.txt"_s);
    // A name starting with @^ makes the assignment write a file. A plain value replaces the
    // content and @& appends to it, with no line end added either way.
    EXPECT_TRUE(run(u"@^"_s + out + u"=hello"_s));
    EXPECT_TRUE(run(u"@^"_s + out + u"=@&hello"_s));
    EXPECT_EQ(readFile(out), "hellohello");
    EXPECT_TRUE(run(u"@^"_s + out + u"=new"_s));
    EXPECT_EQ(readFile(out), "new");
    // SetVariable treats such a name in the same way, without a command line.
    cmd.SetVariable(u"@^"_s + out, u"set");
    EXPECT_EQ(readFile(out), "set");
}

TEST_F(Interpreter, CutsLongValues)
{
    cmd.MaxVariablesize = 5;
    EXPECT_TRUE(run(u"@x=123456789"_s));
    EXPECT_EQ(cmd.GetVariable(u"x"), u"12345"_s);
    // The limit holds for the joined text: 12345 and 9 make 123459, which is cut back to 12345.
    EXPECT_TRUE(run(u"@x=@&9"_s));
    EXPECT_EQ(cmd.GetVariable(u"x"), u"12345"_s);
    // Clear removes the variables and also takes the limit back to its default.
    cmd.Clear();
    EXPECT_EQ(cmd.MaxVariablesize, QZCmdDefaultMaxVariablesize);
    EXPECT_FALSE(cmd.VariableExists(u"x"));
    cmd.SetVariable(u"big", QString(QZCmdDefaultMaxVariablesize + 3, u'a'));
    EXPECT_EQ(cmd.GetVariable(u"big").size(), QZCmdDefaultMaxVariablesize);
}

TEST_F(Interpreter, KeepsErrorAndResultVariables)
{
    const auto group = installStrGroup();
    EXPECT_TRUE(run(u"STR_UPPER(a)"_s));
    EXPECT_EQ(cmd.GetVariable(u"ERROR"), u"0"_s);
    // A command that fails still counts as handled; the failure shows in ERROR and in
    // LastCommandError.
    EXPECT_TRUE(run(u"STR_FAIL"_s));
    EXPECT_EQ(cmd.GetVariable(u"ERROR"), u"103"_s);
    EXPECT_EQ(cmd.LastCommandError(), 103);
    EXPECT_EQ(shown.size(), 1);
    // ERROR mirrors the error object and not the last command: STR_UPPER succeeds, yet 103 stays
    // until the error is cleared.
    EXPECT_TRUE(run(u"STR_UPPER(b)"_s));
    EXPECT_EQ(cmd.GetVariable(u"ERROR"), u"103"_s);
    EXPECT_EQ(shown.size(), 1) << "an error is shown once";
    err.ClearError();
    EXPECT_TRUE(run(u"STR_UPPER(c)"_s));
    EXPECT_EQ(cmd.GetVariable(u"ERROR"), u"0"_s);
    EXPECT_EQ(cmd.LastCommandError(), 0);

    // Unknown commands reach the after-command event; ERROR is kept up to date, result not.
    cmd.SetVariable(u"result", u"before");
    // The error is put in directly, so that ERROR can have become 105 through the two unhandled
    // commands alone.
    err.AddError(105, u"f", false, false);
    EXPECT_FALSE(run(u"STR_NOSUCH(1)"_s));
    EXPECT_FALSE(run(u"SOMETHING=1"_s));
    EXPECT_EQ(unhandled, (QStringList{u"STR_NOSUCH"_s, u"SOMETHING"_s}));
    EXPECT_EQ(cmd.GetVariable(u"ERROR"), u"105"_s);
    EXPECT_EQ(cmd.GetVariable(u"result"), u"before"_s);

    QVariant result;
    bool handled = false;
    // Starts as true although the handler does not touch it, so the false checked below has to be
    // set by DoCommandEasy.
    bool abort = true;
    cmd.DoCommandEasy(nullptr, u"STR_UPPER", u"q", {}, result, handled, abort, true);
    EXPECT_TRUE(handled);
    EXPECT_FALSE(abort);
    EXPECT_EQ(cmd.GetVariable(u"result"), u"Q"_s);
}

TEST_F(Interpreter, ErrorFollowsItsEntryWhenTheListsChange)
{
    // ERROR's place is kept between commands; each change of the lists must be seen.
    const auto group = installStrGroup();
    TStringListQZ *own = cmd.QZCmdVariables();
    EXPECT_TRUE(run(u"STR_FAIL"_s));
    EXPECT_EQ(cmd.GetVariable(u"ERROR"), u"103"_s);
    // The new entry pushes the real ERROR from its place and carries the same name in lower case.
    // The next command must find the first match and write it anew, name included.
    own->Insert(0, u"error=7"_s);
    EXPECT_TRUE(run(u"STR_UPPER(a)"_s));
    EXPECT_EQ(own->Get(0), u"ERROR=103"_s) << "the first entry of the name is the one set";
    own->Delete(0);
    // Place 0 now belongs to x. Writing to a remembered place without checking it would overwrite
    // this entry.
    own->Insert(0, u"x=1"_s);
    err.ClearError();
    EXPECT_TRUE(run(u"STR_UPPER(b)"_s));
    EXPECT_EQ(own->Get(0), u"x=1"_s);
    EXPECT_EQ(cmd.GetVariable(u"ERROR"), u"0"_s);

    TStringListQZ external;
    cmd.SetExternalParamsLink(&external);
    EXPECT_TRUE(run(u"STR_FAIL"_s));
    // The external list has no ERROR yet, so the value goes to the own list, and linking alone
    // does not create an entry outside.
    EXPECT_EQ(own->GetValue(u"ERROR"), u"103"_s);
    // As soon as the external list has the name, in whatever case, that entry is the one written.
    external.Add(u"Error=old"_s);
    EXPECT_TRUE(run(u"STR_UPPER(c)"_s));
    EXPECT_EQ(external.Get(0), u"ERROR=103"_s);
    err.ClearError();
    // With the external entry gone, the own one is used again. It still holds 103 from before, so
    // the 0 below proves a fresh write.
    external.Clear();
    EXPECT_TRUE(run(u"STR_UPPER(d)"_s));
    EXPECT_EQ(own->GetValue(u"ERROR"), u"0"_s);
    EXPECT_EQ(external.Count(), 0);
    cmd.SetExternalParamsLink(nullptr);
}

TEST_F(Interpreter, ResultFollowsItsEntryWhenTheListsChange)
{
    // RESULT's place is kept between lines as ERROR's is; each change of the lists must be seen.
    TStringListQZ *own = cmd.QZCmdVariables();
    cmd.SetResultVariable(u"1");
    EXPECT_EQ(cmd.GetVariable(u"RESULT"), u"1"_s);
    // The same disturbance as for ERROR: an older spelling of the name moves in front of the
    // remembered entry.
    own->Insert(0, u"result=old"_s);
    cmd.SetResultVariable(u"2");
    EXPECT_EQ(own->Get(0), u"RESULT=2"_s) << "the first entry of the name is the one set";
    own->Delete(0);
    own->Insert(0, u"x=1"_s);
    cmd.SetResultVariable(u"3");
    EXPECT_EQ(own->Get(0), u"x=1"_s);
    EXPECT_EQ(cmd.GetVariable(u"RESULT"), u"3"_s);
    // An empty result keeps its entry, so RESULT exists and is empty instead of being unknown.
    cmd.SetResultVariable(u"");
    EXPECT_TRUE(cmd.VariableExists(u"RESULT"));
    EXPECT_EQ(cmd.GetVariable(u"RESULT"), QString());

    TStringListQZ external;
    cmd.SetExternalParamsLink(&external);
    cmd.SetResultVariable(u"4");
    EXPECT_EQ(own->GetValue(u"RESULT"), u"4"_s);
    external.Add(u"Result=ext"_s);
    cmd.SetResultVariable(u"5");
    EXPECT_EQ(external.Get(0), u"RESULT=5"_s);
    // The own entry keeps the 4, since just one of the two lists is written for each value.
    EXPECT_EQ(own->GetValue(u"RESULT"), u"4"_s);
    // Emptying the list takes the remembered external entry away, so the next value has to go back
    // to the own list.
    external.Clear();
    cmd.SetResultVariable(u"6");
    EXPECT_EQ(own->GetValue(u"RESULT"), u"6"_s);
    cmd.SetExternalParamsLink(nullptr);

    // A value past the size limit is cut as SetVariable cuts it.
    cmd.MaxVariablesize = 3;
    cmd.SetResultVariable(u"abcdef");
    EXPECT_EQ(cmd.GetVariable(u"RESULT"), u"abc"_s);
}

TEST_F(Interpreter, ErrorAndResultSetAsTheyWereComeBackAfterTheirEntryChanged)
{
    // Both are set after every command, mostly to what they hold, and then not written again:
    // a change of their entry in between must still be undone.
    const auto group = installStrGroup();
    TStringListQZ *own = cmd.QZCmdVariables();
    EXPECT_TRUE(run(u"STR_UPPER(a)"_s));
    // Written past the interpreter. The next command sets ERROR to the same 0 as before and must
    // still notice that the entry no longer holds it.
    own->SetValue(u"ERROR", u"changed");
    EXPECT_TRUE(run(u"STR_UPPER(b)"_s));
    EXPECT_EQ(own->GetValue(u"ERROR"), u"0"_s);

    const QString result = QString::number(12345);
    cmd.SetResultText(result);
    own->SetValue(u"RESULT", u"changed");
    // The very same text as in the call before, which is the case where a write could be skipped.
    // The entry was changed in between, so it must be written.
    cmd.SetResultText(result);
    EXPECT_EQ(own->GetValue(u"RESULT"), result);
    // Here RESULT is changed through the interpreter's other setter, which SetResultText has to
    // notice as well.
    cmd.SetResultVariable(u"other");
    cmd.SetResultText(result);
    EXPECT_EQ(own->GetValue(u"RESULT"), result);
}

TEST_F(Interpreter, GroupHandlerIsLookedUpAgainWhenTheTableChanges)
{
    // The handler of the last group is kept between commands: a new one must take over.
    const auto group = installStrGroup();
    // The first command makes the interpreter remember the handler, and without it the replacement
    // below would prove nothing.
    EXPECT_TRUE(run(u"STR_UPPER(a)"_s));
    EXPECT_EQ(strCalls, 1);
    int otherCalls = 0;
    // The lower-case name replaces the handler of STR instead of adding a second group, and
    // strCalls stays at 1 from here on.
    SetQZCmdGroupHandler(u"str",
                         [&otherCalls](TQZCommand *, ObjectRef, QVariant &res, bool &, bool &) {
                             ++otherCalls;
                             // The handler leaves `handled` alone and the command still counts as
                             // handled, so the flag comes in set and a handler clears it just to
                             // refuse a name.
                             res = u"other"_s;
                         });
    EXPECT_TRUE(run(u"STR_UPPER(b)"_s));
    EXPECT_EQ(strCalls, 1);
    EXPECT_EQ(otherCalls, 1);
    SetQZCmdGroupHandler(u"STR", {});
    EXPECT_FALSE(run(u"STR_UPPER(c)"_s)) << "a group without a handler leaves its commands";
    EXPECT_EQ(otherCalls, 1);
    EXPECT_EQ(unhandled, QStringList{u"STR_UPPER"_s});
}

TEST_F(Interpreter, CatchesExceptionsOfHandlers)
{
    const auto group = installStrGroup();
    // The exception ends in error 101 and the command counts as handled. The assignment further
    // down shows that the interpreter can go on afterwards.
    EXPECT_TRUE(run(u"STR_THROW"_s));
    EXPECT_EQ(err.XLastError(), 101);
    EXPECT_TRUE(err.EStr().contains(u"QZCMD"_s));
    EXPECT_EQ(cmd.GetVariable(u"ERROR"), u"101"_s);
    EXPECT_TRUE(run(u"@after=1"_s));
    EXPECT_EQ(cmd.GetVariable(u"after"), u"1"_s);
}

TEST_F(Interpreter, NestedCommandsLeaveTheCurrentOneAndStopAtADepth)
{
    const auto group = installStrGroup();
    // The outer line is parsed but not run. A nested command uses the same parser, so it has to
    // put back the name and parameters it found there, or an outer handler would read the wrong
    // ones.
    cmd.CmdPars()->FillFromData(u"OUTER(1,2)"_s);
    EXPECT_EQ(cmd.DoCommandEasy2(nullptr, u"STR_UPPER(x)").toString(), u"X"_s);
    EXPECT_EQ(cmd.CmdPars()->CmdFull(), u"OUTER"_s);
    EXPECT_EQ(cmd.CmdPars()->GetCmdPar(2), u"2"_s);

    QString nested = u"z"_s;
    // Three commands inside each other, each the parameter of the next; this depth must work
    // without an error.
    for (int i = 0; i < 3; ++i)
        nested = u"@*STR_UPPER("_s + nested + u")"_s;
    EXPECT_TRUE(run(u"@y="_s + nested));
    EXPECT_EQ(cmd.GetVariable(u"y"), u"Z"_s);
    EXPECT_EQ(err.XLastError(), 0);
    // Sixty more around the three make 63 levels, past the depth the interpreter allows. It stops
    // with error 2, and the line still counts as handled.
    for (int i = 0; i < 60; ++i)
        nested = u"@*STR_UPPER("_s + nested + u")"_s;
    EXPECT_TRUE(run(u"@y="_s + nested));
    EXPECT_EQ(err.XLastError(), 2);
}

TEST_F(Interpreter, MergesTheExternalList)
{
    TStringListQZ external;
    // The placeholder %b% is filled from the own list, so the merged a is 2-x. The name `shared`
    // is in both lists, and the external value wins.
    external.AddStrings(QStringList{u"a=%b%-x"_s, u"shared=ext"_s});
    cmd.SetVariable(u"b", u"2");
    cmd.SetVariable(u"shared", u"own");
    cmd.SetExternalParamsLink(&external);
    const TStringListQZ *both = cmd.GetQZCmdVariablesBothList();
    EXPECT_EQ(both->GetValue(u"a"), u"2-x"_s);
    EXPECT_EQ(both->GetValue(u"shared"), u"ext"_s);
    EXPECT_EQ(cmd.GetVariable(u"shared"), u"ext"_s);
    // A name that the external list has is written there, and the own entry of the same name keeps
    // its value.
    cmd.SetVariable(u"shared", u"new");
    EXPECT_EQ(external.GetValue(u"shared"), u"new"_s);
    EXPECT_EQ(cmd.QZCmdVariables()->GetValue(u"shared"), u"own"_s);
    EXPECT_EQ(cmd.GetDataFromParVar(u"@a"), u"2-x"_s);
    cmd.SetExternalParamsLink(nullptr);

    // With false the XML entries join the existing variables, so b is still there afterwards.
    cmd.AddVariablesFromXML(u"<v><i name=\"p\">1</i><i name=\"q\">2</i></v>", false);
    EXPECT_EQ(cmd.GetVariable(u"q"), u"2"_s);
    EXPECT_EQ(cmd.GetVariable(u"b"), u"2"_s);
    TStringListQZ list;
    list.AddStrings(QStringList{u"r=%s%"_s, u"s=1"_s});
    // With true the own list is emptied first. The copied r=%s% is filled from s, although s
    // stands after it in the list.
    cmd.AddVariablesFromList(&list, true);
    EXPECT_EQ(cmd.GetVariable(u"r"), u"1"_s);
    EXPECT_FALSE(cmd.VariableExists(u"p")) << "own list emptied before the copy";
}

TEST_F(Interpreter, MergedListFollowsEveryChangeOfEitherList)
{
    // The merged list is kept between reads while neither list changes.
    TStringListQZ external;
    external.AddStrings(QStringList{u"i=1"_s});
    cmd.SetVariable(u"x", u"a");
    cmd.SetExternalParamsLink(&external);
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"i"), u"1"_s);
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"x"), u"a"_s);
    // The merged list has already been read, so from here on each change has to make the kept copy
    // out of date: first one in the own list, then one in the external list, then another list
    // linked in its place.
    cmd.SetVariable(u"x", u"b");
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"x"), u"b"_s);
    external.SetValue(u"i", u"2");
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"i"), u"2"_s);
    TStringListQZ other;
    // The same single name as in the first external list, so neither the names nor the count give
    // the exchange away.
    other.AddStrings(QStringList{u"i=3"_s});
    cmd.SetExternalParamsLink(&other);
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"i"), u"3"_s);
    // A change made through the answer itself is not kept.
    cmd.GetQZCmdVariablesBothList()->SetValue(u"x", u"z");
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"x"), u"b"_s);
    // A value with a placeholder is joined again on every read.
    other.SetValue(u"j", u"%i%!");
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"j"), u"3!"_s);
    // The entry j is not touched, but its value depends on i, so the answer has to change from 3!
    // to 4!.
    other.SetValue(u"i", u"4");
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"j"), u"4!"_s);

    // Values changed alone (a loop's counter) are put where the merge put them: over a name of
    // the own list, and for a name twice the last one.
    TStringListQZ loop;
    // X meets the own x regardless of case, and k stands twice, at places 1 and 2. For a double
    // name the merge answers with the last one.
    loop.AddStrings(QStringList{u"X=1"_s, u"k=a"_s, u"k=b"_s});
    cmd.SetExternalParamsLink(&loop);
    const TStringListQZ *both = cmd.GetQZCmdVariablesBothList();
    const int count = both->Count();
    EXPECT_EQ(both->GetValue(u"x"), u"1"_s);
    EXPECT_EQ(both->GetValue(u"k"), u"b"_s);
    loop.SetValue(u"x", u"2");
    loop.SetValueFromIndex(2, u"c");
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"x"), u"2"_s);
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"k"), u"c"_s);
    // This changes the first k, which the last one covers, so the answer stays c.
    loop.SetValueFromIndex(1, u"d");
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"k"), u"c"_s);
    // Replacing values must not add entries to the merged list.
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->Count(), count);
    // By name, the first k is the one changed, so the placeholder goes into the covered entry.
    loop.SetValue(u"k", u"%x%?");
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"k"), u"c"_s) << "the last k stays";
    // Now the placeholder is in the k that counts. With x at 2 it reads 2?, and the plain value
    // set next has to replace it again.
    loop.SetValueFromIndex(2, u"%x%?");
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"k"), u"2?"_s);
    loop.SetValueFromIndex(2, u"e");
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"k"), u"e"_s);
    cmd.SetVariable(u"y", u"own");
    // Both lists have changed since the last read, and updating from one of them alone would miss
    // either y or x.
    loop.SetValue(u"x", u"3");
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"y"), u"own"_s);
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"x"), u"3"_s);
    loop.Add(u"z=1"_s);
    EXPECT_EQ(cmd.GetQZCmdVariablesBothList()->GetValue(u"z"), u"1"_s);
    cmd.SetExternalParamsLink(nullptr);
}

TEST_F(Interpreter, PreparesLinesInTwoStages)
{
    cmd.SetVariable(u"v", u"val");
    struct Case
    {
        QString line;
        QString param;
    } cases[] = {
        {u"N=$2423"_s, u"#"_s},
        {u"N=%v%"_s, u"val"_s},
        {u"N=%none%"_s, u"%none%"_s},
        {u"\"N=a$2Cb\""_s, u"a,b"_s},
    };
    // $2423 is decoded twice: $24 is the code of "$", which leaves $23, the code of "#". It ends
    // up inside the parameter and does not split it, as the comma from $2C does not either. Quotes
    // around the whole line are taken off, and an unknown %none% stays as written.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        cmd.CmdPars()->FillFromData(cmd.PrepareAndReplaceCustomString(c.line, true, true));
        EXPECT_EQ(cmd.GetPar(1), c.param);
    }
    // Option 4 turns fReplaceMissingVars on, so the same unknown name now gives an empty text.
    cmd.SetCommonParams(u"4");
    EXPECT_EQ(cmd.PrepareAndReplaceCustomString(u"N=%none%", true, true), u"N="_s);
}

TEST_F(Interpreter, ReadsTypedParameters)
{
    // The six parameters are separated by "#", so 2,5 and a,b each stay one parameter.
    cmd.CmdPars()->FillFromData(u"N=$31$32#ano#2,5#abc#a,b#=0012"_s);
    EXPECT_EQ(cmd.GetParIntDef(1, -1), -1) << "read without the \"$\" decoding";
    EXPECT_TRUE(cmd.GetParBoolDef(2, false));
    // The comma is read as a decimal sign. 2.5 has an exact binary form, so comparing for equality
    // is sound.
    EXPECT_EQ(cmd.GetParExtendedDef(3, 0), 2.5L);
    // Characters count from 1: the third of abc is c, the fourth does not exist and gives the
    // default, and place 0 gives the null character.
    EXPECT_EQ(cmd.GetParCharDef(4, 3, u'-'), u'c');
    EXPECT_EQ(cmd.GetParCharDef(4, 4, u'-'), u'-');
    EXPECT_EQ(cmd.GetParChar(4, 0), QChar(0));
    // Parameter 5 is read as a list of options, a and b, compared without regard to case.
    EXPECT_TRUE(cmd.CheckOptionPar(u"B", 5));
    EXPECT_FALSE(cmd.CheckOptionPar(u"c", 5));
    EXPECT_EQ(cmd.GetParDefStrEasy(9, u"dflt"), u"dflt"_s);
    // ano is no encoded password, so the reader gives an empty text instead of handing it over as
    // it stands.
    EXPECT_EQ(cmd.GetParGetDecodedPassword(2), QString());
    // The first "=" ends the name and the second belongs to the parameter, where it marks a
    // password written in plain text.
    cmd.CmdPars()->FillFromData(u"N==secret"_s);
    EXPECT_EQ(cmd.GetParGetDecodedPassword(1), u"secret"_s);
    // Parser option 9 lets the typed readers decode as well: $31 and $32 are the digits 1 and 2,
    // so the text that gave the default above now gives 12.
    cmd.CmdPars()->SetParOptions(u"9");
    cmd.CmdPars()->FillFromData(u"N=$31$32"_s);
    EXPECT_EQ(cmd.GetParIntDef(1, -1), 12);
}

TEST_F(Interpreter, CommonOptionsAndTheKeyWait)
{
    cmd.SetCommonParams(u" 1,6,5 ");
    EXPECT_TRUE(cmd.fProcFileProcSubFolder);
    EXPECT_TRUE(cmd.fWaitKeyAfter);
    EXPECT_TRUE(cmd.fLogCommands);
    EXPECT_FALSE(cmd.fReplaceMissingVars);
    // Unlike the LOG_LOGCOMMANDS command, this setter keeps digit 5 of the option list in step
    // with the flag.
    cmd.SetLogCommands(false);
    EXPECT_FALSE(cmd.CommonParams().contains(u'5'));
    cmd.SetLogCommands(true);
    EXPECT_TRUE(cmd.CommonParams().contains(u'5'));

    // Tests run without a display: nobody could press the key, so there is no wait.
    EXPECT_TRUE(run(u"@k=1"_s));
    EXPECT_FALSE(shown.contains(u"Stiskni klávesu"_s));

    // The folder is published as the variable CMDDIR, where command lines can read it.
    cmd.SetQZCmdDir(u"/data/cmd/");
    EXPECT_EQ(cmd.GetVariable(u"CMDDIR"), u"/data/cmd/"_s);
    cmd.fDisplayCommands = true;
    EXPECT_TRUE(run(u"@k=2"_s));
    EXPECT_TRUE(shown.contains(u"@k=2"_s));
}

} // namespace
