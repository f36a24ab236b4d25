/*
 * Runs VAR and STR script command lines through a test interpreter and compares the returned text,
 * the raw result or the variable left behind. The fixture registers both command groups before
 * each test and hands back empty handlers afterwards. Table rows share one interpreter within a
 * test, so in the joining and input tests a row can build on the value an earlier row stored.
 * Settings outside the interpreter, such as the application version and the message hooks, are
 * restored by scope guards.
 */
#include "framework/commands/varstrcommands.h"

#include "framework/base/fileversion.h"
#include "framework/base/messagerequests.h"
#include "support/cmdinterpreter.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class VarStrCommands : public ::testing::Test
{
protected:
    VarStrCommands() { InstallVarStrCmdGroups(); }
    // Handlers are registered by group name through free functions, not on the interpreter member,
    // so destroying that member alone would not undo the registration.
    ~VarStrCommands() override
    {
        SetQZCmdGroupHandler(u"VAR", {});
        SetQZCmdGroupHandler(u"STR", {});
    }

    struct Case
    {
        QString line;
        QString expected;
    };
    // Runs each line and compares its text result; SCOPED_TRACE adds the line to a failure, since
    // all rows share the same two expectations.
    void expectResults(std::initializer_list<Case> cases)
    {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.line.toStdString());
            EXPECT_EQ(in.runText(c.line), c.expected);
            // The parsed group must come out in upper case, which the row with lower-case
            // str_uppercase depends on.
            EXPECT_TRUE(cmd.CmdPars()->CmdGrp() == u"STR"_s || cmd.CmdPars()->CmdGrp() == u"VAR"_s);
        }
    }

    CmdInterpreter in;
    // Refers into the member above, so it must stay declared after it: members are initialised in
    // declaration order.
    TQZCommand &cmd = in.cmd;
};

TEST_F(VarStrCommands, TextFunctionsAnswerTheirText)
{
    // The value holds the separator itself. STR_PIECE(@t,',',3) still answers z, so commas from a
    // variable do not split the argument list.
    cmd.SetVariable(u"t", u"x,y,z");
    // Positions count from 1: copying 3 characters from 2 in abcdef gives bcd, and start 0 acts
    // like 1. Setting piece 4 of a;b pads the gap, giving a;b;;x, while piece 0 changes nothing.
    // Plain case functions leave Č alone; the ANSI ones convert it. Replacing ignores case unless
    // the options contain C, as in RC.
    expectResults({
        {u"STR_COPY(abcdef,2,3)"_s, u"bcd"_s},
        {u"STR_COPY(abcdef,4)"_s, u"def"_s},
        {u"STR_COPY(abcdef)"_s, u"abcdef"_s},
        {u"STR_COPY(abcdef,0,2)"_s, u"ab"_s},
        {u"STR_COPY(abcdef,9)"_s, u""_s},
        {u"STR_COPY(abcdef,2,-1)"_s, u""_s},
        {u"STR_PIECE(a;b;c,;,2)"_s, u"b"_s},
        {u"STR_PIECE(a;b;c,;,2,5)"_s, u"b;c"_s},
        {u"STR_PIECE(a;b;c,;,7)"_s, u""_s},
        {u"STR_PIECE(a;b;c,;)"_s, u"a"_s},
        {u"STR_PIECE(@t,',',3)"_s, u"z"_s},
        {u"STR_PIECEEX(a;b;c,;,-1)"_s, u"c"_s},
        {u"STR_PIECEEX(a;b;c;d,;,2,-1)"_s, u"b;c;d"_s},
        {u"STR_PIECELEN(a;b;c,;)"_s, u"3"_s},
        {u"STR_PIECELEN(,;)"_s, u"0"_s},
        {u"STR_PIECELEN(abc,;)"_s, u"1"_s},
        {u"STR_PIECESET(a;b,;,4,x)"_s, u"a;b;;x"_s},
        {u"STR_PIECESET(a;b,;,1,x)"_s, u"x;b"_s},
        {u"STR_PIECESET(a;b,;,0,x)"_s, u"a;b"_s},
        {u"STR_LOWERCASE(AbČ)"_s, u"abČ"_s},
        {u"STR_UPPERCASE(abč)"_s, u"ABč"_s},
        {u"STR_ANSILOWERCASE(ŽLUŤOUČKÝ)"_s, u"žluťoučký"_s},
        {u"STR_ANSIUPPERCASE(kůň)"_s, u"KŮŇ"_s},
        {u"STR_REPLACE(aXbxc,x,-)"_s, u"a-b-c"_s},
        {u"STR_REPLACE(aXbxc,x,-,RC)"_s, u"aXb-c"_s},
        {u"STR_REPLACE(a1b22,'[0-9]+',#,RR)"_s, u"a#b#"_s},
        {u"STR_REPLACE(ab,ab,x,RNO)"_s, u"ab"_s},
        {u"STR_HTMLTOTEXT('<p>a<br>b</p><br />c','|')"_s, u"a|b|c"_s},
        {u"STR_HTMLTOTEXT(<b>x</b>)"_s, u"x"_s},
        {u"STR_CONVERTTEXT(abc,ENCODEBASE64)"_s, u"YWJj"_s},
        {u"str_uppercase(q)"_s, u"Q"_s},
    });
    // A registered group does not make every name in it valid; an unknown command must still fail.
    EXPECT_FALSE(in.run(u"STR_NOSUCH(a)"_s));
    EXPECT_FALSE(in.run(u"VAR_NOSUCH(a)"_s));
}

TEST_F(VarStrCommands, ResultReachesTheResultVariable)
{
    QVariant result;
    bool handled = false;
    bool abort = false;
    // Passes command and argument separately instead of as a line, then checks that the answer is
    // also readable as a variable.
    cmd.DoCommandEasy(nullptr, u"STR_UPPERCASE", u"ab", {}, result, handled, abort, true);
    EXPECT_TRUE(handled);
    EXPECT_EQ(cmd.GetVariable(u"result"), u"AB"_s);
    cmd.SetVariable(u"v", u"1.2.3.4");
    // A command can stand inside a value after @*, with its own argument read from a variable.
    EXPECT_EQ(cmd.GetDataFromParVar(u"@*VAR_VERSTOQWORD(@v)"), u"281483566841860"_s);
}

TEST_F(VarStrCommands, VersionsPackCompareAndUnpack)
{
    // Taken before the override is set, so the override is emptied again however the test ends.
    const auto own = ScopedRestore([] { SetAppVersionTextOverride(u""); });
    SetAppVersionTextOverride(u"2.0.5.0");
    // Each part takes 16 bits, the first one highest: 1·2^48 + 2·2^32 + 3·2^16 + 4 =
    // 281483566841860. Parts compare as numbers, so 1.2 is below 1.10, and 65535.0 must not turn
    // negative as a signed value. With one argument, the second version is the overridden 2.0.5.0.
    expectResults({
        {u"VAR_VERSTOQWORD(1.2.3.4)"_s, u"281483566841860"_s},
        {u"VAR_VERSTOQWORD(65535.65535.65535.65535)"_s, u"18446744073709551615"_s},
        {u"VAR_VERSTOQWORD(1.x)"_s, u"0"_s},
        {u"VAR_VERSTOQWORD()"_s, u"0"_s},
        {u"VAR_QWORDTOVERS(281483566841860)"_s, u"1.2.3.4"_s},
        {u"VAR_QWORDTOVERS(18446744073709551615)"_s, u"65535.65535.65535.65535"_s},
        {u"VAR_QWORDTOVERS(abc)"_s, u"0.0.0.0"_s},
        {u"VAR_VERSCOMP(1.2,1.10)"_s, u"-1"_s},
        {u"VAR_VERSCOMP(1.10,1.2)"_s, u"1"_s},
        {u"VAR_VERSCOMP(1.2,1.2.0.0)"_s, u"0"_s},
        {u"VAR_VERSCOMP(65535.0,1.0)"_s, u"1"_s},
        {u"VAR_VERSCOMP(2.0.5.0)"_s, u"0"_s},
        {u"VAR_VERSCOMP(2.1)"_s, u"1"_s},
    });
    // The first version is the left side: VERSFROM holds when it is at least the second, VERSTO
    // when it is at most the second. Equal versions satisfy both.
    struct BoolCase
    {
        QString line;
        bool expected;
    } bools[] = {
        {u"VAR_VERSFROM(2.1.0.0)"_s, true},   {u"VAR_VERSTO(2.1.0.0)"_s, false},
        {u"VAR_VERSFROM(2.0.5.0)"_s, true},   {u"VAR_VERSTO(2.0.5.0)"_s, true},
        {u"VAR_VERSFROM(1.9,1.10)"_s, false}, {u"VAR_VERSTO(1.9,1.10)"_s, true},
    };
    for (const BoolCase &c : bools) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_TRUE(in.run(c.line));
        EXPECT_EQ(in.result, QVariant(c.expected));
    }
}

TEST_F(VarStrCommands, JoindataFillsAVariable)
{
    cmd.SetVariable(u"name", u"Eva");
    // Gives the target name a value of its own, so resolving @tgt would create a variable named
    // other; the last check rules that out.
    cmd.SetVariable(u"tgt", u"other");
    // Order matters: the second row appends to the msg left by the first, yet its result is only
    // the added part. Option 2 blanks unknown placeholders. Option 3 is not 1 and 2 combined,
    // because m3 is replaced, not extended, by the row after it.
    struct Step
    {
        QString line;
        QString variable;
        QString value;
        QString result;
    } steps[] = {
        // The line's own preparation already put in the known variables.
        {u"VAR_JOINDATA(msg,'Hello %name%')"_s, u"msg"_s, u"Hello Eva"_s, u"Hello Eva"_s},
        {u"VAR_JOINDATA(msg,' and %who%',<r><who>Ann</who></r>,1)"_s, u"msg"_s,
         u"Hello Eva and Ann"_s, u" and Ann"_s},
        {u"VAR_JOINDATA(m2,'[%missing%]')"_s, u"m2"_s, u"[%missing%]"_s, u"[%missing%]"_s},
        {u"VAR_JOINDATA(m2,'[%missing%]',,2)"_s, u"m2"_s, u"[]"_s, u"[]"_s},
        // Inserted data is never joined again; a placeholder the template builds from a
        // default is, in the passes of option 3.
        {u"VAR_JOINDATA(m3,'%a%',<r><a>%b%</a><b>B</b></r>,3)"_s, u"m3"_s, u"%b%"_s, u"%b%"_s},
        {u"VAR_JOINDATA(m3,'%%%%%%X*b%%%%%%',<r><b>B</b></r>,3)"_s, u"m3"_s, u"B"_s, u"B"_s},
        {u"VAR_JOINDATA(m3,'%%%%%%X*b%%%%%%',<r><b>B</b></r>)"_s, u"m3"_s, u"%b%"_s, u"%b%"_s},
        // The name is taken as written, never from a variable.
        {u"VAR_JOINDATA(@tgt,x)"_s, u"tgt"_s, u"x"_s, u"x"_s},
        {u"VAR_JOINDATA(,x)"_s, u""_s, u""_s, u""_s},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.line.toStdString());
        EXPECT_EQ(in.runText(s.line), s.result);
        EXPECT_EQ(cmd.GetVariable(s.variable), s.value);
    }
    EXPECT_FALSE(cmd.VariableExists(u"other"));
}

TEST_F(VarStrCommands, GetfieldAndMaxvarssize)
{
    // Broken XML answers empty even where the wanted value is already readable, as in the third
    // row.
    expectResults({
        {u"VAR_GETFIELD('<r><a>1</a><b>two</b></r>',b)"_s, u"two"_s},
        {u"VAR_GETFIELD('<r><a>1</a></r>',c)"_s, u""_s},
        {u"VAR_GETFIELD('<r><a>1</a',a)"_s, u""_s},
        {u"VAR_GETFIELD(,a)"_s, u""_s},
    });
    EXPECT_TRUE(in.run(u"VAR_MAXVARSSIZE(3)"_s));
    // With the limit at 3, a longer value is cut to its first three characters, not refused.
    in.run(u"@x=abcdef"_s);
    EXPECT_EQ(cmd.GetVariable(u"x"), u"abc"_s);
    // An empty argument brings back the default limit.
    EXPECT_TRUE(in.run(u"VAR_MAXVARSSIZE()"_s));
    EXPECT_EQ(cmd.MaxVariablesize, QZCmdDefaultMaxVariablesize);
}

TEST_F(VarStrCommands, InputSetsTheVariableWhenConfirmed)
{
    const auto hooks = saveSetting(MessageHooks, SetMessageHooks);
    QStringList asked;
    QString answer;
    bool confirm = true;
    TMessageHooks input;
    // Captures by reference, so the loop can change the reply without installing the hook again.
    // The answer is written even when declining, which shows that a refused value is discarded.
    input.Input = [&](ObjectRef, const QString &caption, const QString &prompt, QString &value,
                      const QString &options) {
        asked.append(caption + u'|' + prompt + u'|' + value + u'|' + options);
        value = answer;
        return confirm;
    };
    SetMessageHooks(input);
    cmd.SetVariable(u"v", u"old");
    // The rows build on v: new, then new+more because the sixth argument is 1, then plain because
    // yes does not append, and still plain after the refusal. The command's own result stays empty
    // unless the target is the result variable itself.
    struct Step
    {
        QString line;
        QString answer;
        bool confirm;
        QString value;
        QString result;
    } steps[] = {
        {u"VAR_INPUT(v,Titulek,Zadej,init,opt)"_s, u"new"_s, true, u"new"_s, u""_s},
        {u"VAR_INPUT(v,T,P,,,1)"_s, u"+more"_s, true, u"new+more"_s, u""_s},
        {u"VAR_INPUT(v,T,P,,,yes)"_s, u"plain"_s, true, u"plain"_s, u""_s},
        {u"VAR_INPUT(v,T,P)"_s, u"ignored"_s, false, u"plain"_s, u""_s},
        {u"VAR_INPUT(result,T,P)"_s, u"R"_s, true, u"R"_s, u"R"_s},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.line.toStdString());
        answer = s.answer;
        confirm = s.confirm;
        EXPECT_EQ(in.runText(s.line), s.result);
        EXPECT_EQ(cmd.GetVariable(s.line.contains(u"result"_s) ? u"result"_s : u"v"_s), s.value);
    }
    EXPECT_EQ(asked.first(), u"Titulek|Zadej|init|opt"_s);

    // Nobody to ask: the request answers No and the variable stays.
    SetMessageHooks({});
    // The command still counts as run, and the initial text x is not stored either.
    EXPECT_TRUE(in.run(u"VAR_INPUT(v,T,P,x)"_s));
    EXPECT_EQ(cmd.GetVariable(u"v"), u"plain"_s);
}

} // namespace
