/*
 * Runs complete scripts through the command engine and compares what they recorded, in order, with
 * a list. A test command group stands in for real commands: it records arguments, sets results,
 * fails or aborts on request. The usual path is to load a text, run it from the top, let its
 * commands reach the group handler, and then read the recorded list and the last error. The engine
 * and the error object live as long as one test, so variables, parser settings and errors can pass
 * from one run to the next unless they are reset.
 */
#include "framework/commands/scriptqzcmd.h"

#include "framework/base/errorobject.h"
#include "framework/base/textmacros.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"
#include "support/scratchdir.h"
#include "support/testfiles.h"

#include <gtest/gtest.h>

#include <QThread>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A runner whose STR_ group records and answers: STR_REC(x) records x, STR_RES(x) answers x,
// STR_TRUE and STR_FALSE answer a Boolean, STR_FAIL adds error 103, STR_ABORT asks to stop,
// STR_SEP(x) makes x the separator of parameters, STR_ENV(x) the value of TESSMAR_LOOP_WORD.
class Runner : public ::testing::Test
{
protected:
    // The group handler is installed while err and recorded are not yet built. That works because
    // installing only captures this; the handler first uses those members when a script runs.
    Runner() : group(installGroup()), script(&err)
    {
        script.QZCommand()->fDisplayErrors = false;
        err.DisableHandleClearError();
    }

    // The handler is registered through a free function and points into this fixture, so the
    // returned object must live as long as the fixture and then put an empty handler in its place.
    ScopedRestore installGroup()
    {
        // The command name arrives without its group prefix, so STR_REC is seen as REC. An unknown
        // name sets handled to false, and the other branches leave it as it came.
        SetQZCmdGroupHandler(
            u"STR", [this](TQZCommand *c, ObjectRef, QVariant &res, bool &handled, bool &abort) {
                const QString name = c->CmdPars()->CmdCmd().toUpper();
                if (name == u"REC"_s)
                    recorded.append(c->GetPar(1));
                else if (name == u"RES"_s)
                    res = c->GetPar(1);
                else if (name == u"TRUE"_s || name == u"FALSE"_s)
                    res = name == u"TRUE"_s;
                else if (name == u"FAIL"_s)
                    err.AddError(103, u"x.txt", false, false);
                else if (name == u"ABORT"_s)
                    abort = true;
                else if (name == u"SEP"_s)
                    c->CmdPars()->SetCmdParamsStyleEx(cpsStandard, u"=", c->GetPar(1));
                else if (name == u"ENV"_s)
                    setLoopWord(c->GetPar(1).toUtf8());
                else
                    handled = false;
            });
        return ScopedRestore([] { SetQZCmdGroupHandler(u"STR", {}); });
    }

    // The process environment and the list read from it are separate, so the list is reloaded
    // after each change; otherwise scripts would go on seeing the old value.
    static void setLoopWord(const QByteArray &Value)
    {
        qputenv("TESSMAR_LOOP_WORD", Value);
        ReloadEnvironmentList();
    }

    // Clears the recorded lines but not the error, so a test that expects a certain code after an
    // earlier failure has to clear it first. The result of the run itself is dropped.
    QStringList run(const QString &text)
    {
        recorded.clear();
        script.LoadFromData(text, dir.path(), u"CMDDIR");
        script.ProcessScript(nullptr, u"", u"");
        return recorded;
    }

    // A thousand nested levels need more stack than a sanitizer build leaves on the main thread.
    QStringList runOnLargeStack(const QString &text)
    {
        // The lambda writes to this local by reference, which is sound because wait() returns only
        // after the thread has finished.
        QStringList got;
        std::unique_ptr<QThread> thread(QThread::create([&] { got = run(text); }));
        // The size counts only if it is set before start().
        thread->setStackSize(64u * 1024 * 1024);
        thread->start();
        thread->wait();
        return got;
    }

    // Declared first and so destroyed last: the handler stays installed until the engine is gone.
    ScopedRestore group;
    ScratchDir dir;
    TErr err;
    TScriptQZCmd script;
    QStringList recorded;
};

struct Case
{
    const char *what;
    QString script;
    // The recorded arguments in the order of execution; an empty list means that no recording
    // command was reached.
    QStringList expected;
};

// All cases of a table run on the same engine, so a script sets the variables it reads before it
// reads them. The check is not fatal, and the remaining cases still run after a mismatch.
void runCases(Runner &fixture, const std::vector<Case> &cases,
              const std::function<QStringList(const QString &)> &run)
{
    for (const Case &c : cases)
        EXPECT_EQ(run(c.script), c.expected) << c.what << "\n" << c.script.toStdString();
    (void)fixture;
}

TEST_F(Runner, RunsBlocksLoopsAndConditions)
{
    // The bound of a for is tested after the body, so "5 to 1" still records 5, while a while
    // tests first and may run nothing. The step starts from what the body left: i is 1, is set to
    // 10, steps to 11 and is recorded, then becomes 110 and 111, which is past 30. An assignment
    // with "==" calculates, so @n==@n+1 takes 0 to 1, while a single "=" stores text.
    const std::vector<Case> cases = {
        {"plain lines", u"STR_REC(a)\nSTR_REC(b)"_s, {u"a"_s, u"b"_s}},
        {"for to", u"for i := 1 to 3 do begin\nSTR_REC(%i%)\nend"_s, {u"1"_s, u"2"_s, u"3"_s}},
        {"for downto leaves the variable past the bound",
         u"for i := 3 downto 1 do begin\nSTR_REC(%i%)\nend;\nSTR_REC(%i%)"_s,
         {u"3"_s, u"2"_s, u"1"_s, u"0"_s}},
        {"for runs its body once when the bounds are reversed",
         u"for i:=5 to 1 do begin\nSTR_REC(%i%)\nend"_s,
         {u"5"_s}},
        {"nested for",
         u"for i := 1 to 2 do begin\nfor j := 1 to 2 do begin\nSTR_REC(%i%%j%)\nend\nend"_s,
         {u"11"_s, u"12"_s, u"21"_s, u"22"_s}},
        {"for takes the variable as the body left it, other locals set between",
         u"for i := 1 to 30 do begin\nSTR_REC(%i%)\nset k = %i%\nset i = %i%0\nend"_s,
         {u"1"_s, u"11"_s}},
        {"for bound from a variable",
         u"@n=2\nfor total := 1 to @n do begin\nSTR_REC(%total%)\nend"_s,
         {u"1"_s, u"2"_s}},
        {"while",
         u"@n=0\nwhile @n<3 do begin\nSTR_REC(@n)\n@n==@n+1\nend\nSTR_REC(done)"_s,
         {u"0"_s, u"1"_s, u"2"_s, u"done"_s}},
        {"while false at once",
         u"while 1=2 do begin\nSTR_REC(x)\nend\nSTR_REC(after)"_s,
         {u"after"_s}},
        {"repeat until", u"@n=0\nrepeat\n@n==@n+1\nSTR_REC(@n)\nuntil @n>=2"_s, {u"1"_s, u"2"_s}},
        {"if one line",
         u"@x=5\nif @x=5 then STR_REC(yes) else STR_REC(no)\nif @x>7 then STR_REC(big)"_s,
         {u"yes"_s}},
        {"if else blocks, false",
         u"@x=1\nif @x>9 then begin\nSTR_REC(big)\nend else begin\nSTR_REC(small)\nend\nSTR_REC(after)"_s,
         {u"small"_s, u"after"_s}},
        {"if else blocks, true",
         u"@x=10\nif @x>9 then\nbegin\nSTR_REC(big)\nend\nelse\nbegin\nSTR_REC(small)\nend\nSTR_REC(after)"_s,
         {u"big"_s, u"after"_s}},
        {"if with the statement on the next line and else after it",
         u"if 1=2 then\nSTR_REC(then)\nelse STR_REC(else)\nif 1=1 then\nSTR_REC(then)\nelse STR_REC(else)"_s,
         {u"else"_s, u"then"_s}},
        {"if block inside a loop with else",
         u"for i := 1 to 3 do begin\nif %i%=2 then begin\nSTR_REC(two)\nend else begin\nSTR_REC(%i%)\nend\nend"_s,
         {u"1"_s, u"two"_s, u"3"_s}},
        {"not and parentheses",
         u"if not (1=2) then STR_REC(a)\nif not 1=1 then STR_REC(b)"_s,
         {u"a"_s}},
        {"set takes a local parameter",
         u"set who = world\nSTR_REC(hello %who%)"_s,
         {u"hello world"_s}},
    };
    runCases(*this, cases, [this](const QString &text) { return run(text); });
    EXPECT_EQ(err.XLastError(), 0) << err.EStr().toStdString();
}

// In the separator case "STR_REC=a:b#c" first splits at "#" and gives "a:b"; once the colon is the
// separator the same line gives "a" twice. That script ends by setting "#" again, since the parser
// keeps the setting for the cases that follow.
TEST_F(Runner, LinesRunAgainFollowTheirTextAndTheParserSettings)
{
    // A line run again in a loop may keep what was found of it (no statement, its parsed form)
    // only while nothing it depends on changed: its prepared text (local parameters,
    // variables), the parser's settings, the script's definitions.
    const std::vector<Case> cases = {
        {"a local parameter",
         u"for i := 1 to 3 do begin\r\nSTR_REC(%i%)\r\nend"_s,
         {u"1"_s, u"2"_s, u"3"_s}},
        {"a variable",
         u"@v=a\r\nfor i := 1 to 2 do begin\r\nSTR_REC(%v%)\r\n@v=b\r\nend"_s,
         {u"a"_s, u"b"_s}},
        {"the same text, another separator",
         u"for i := 1 to 3 do begin\r\nSTR_REC=a:b#c\r\nSTR_SEP(:)\r\nend\r\nSTR_SEP(#)"_s,
         {u"a:b"_s, u"a"_s, u"a"_s}},
        {"a then part on one line",
         u"for i := 1 to 2 do begin\r\nif %i% = 1 then STR_REC(x) else STR_REC(y)\r\nend"_s,
         {u"x"_s, u"y"_s}},
        {"a command line that becomes a statement",
         u"@cmd=STR_REC(a)\r\nfor i := 1 to 3 do begin\r\n%cmd%\r\n@cmd=break\r\nend\r\n"
         u"STR_REC(z)"_s,
         {u"a"_s, u"z"_s}},
    };
    runCases(*this, cases, [this](const QString &text) { return run(text); });
    // A script loaded anew with other lines at the same places runs its own lines.
    const QString loop = u"for i := 1 to 2 do begin\r\nSTR_REC(%1)\r\nend"_s;
    // QString::arg fills in %1 before the engine sees the text, so the two scripts differ only in
    // their second line.
    EXPECT_EQ(run(loop.arg(u"old")), (QStringList{u"old"_s, u"old"_s}));
    EXPECT_EQ(run(loop.arg(u"new")), (QStringList{u"new"_s, u"new"_s}));
    // A "%" that decoding makes (here from an escape left by the line's own preparation) may
    // name a macro whose value changes between passes.
    const ScopedRestore word([] {
        qunsetenv("TESSMAR_LOOP_WORD");
        ReloadEnvironmentList();
    });
    setLoopWord("one");
    script.QZCommand()->CmdPars()->SetParOptions(u"6");
    // Hexadecimal 24 is "$" and 25 is "%", so "$2425" first turns into "$25" and only then into
    // "%". The macro name thus appears late, and its value must be looked up on each pass, as
    // STR_ENV changes it from one to two.
    EXPECT_EQ(run(u"for i := 1 to 2 do begin\r\nSTR_REC($2425TESSMAR_LOOP_WORD$2425)\r\n"
                  u"STR_ENV(two)\r\nend"_s),
              (QStringList{u"one"_s, u"two"_s}));
    script.QZCommand()->CmdPars()->SetParOptions(u"");
    // A name that was a command line is a call once the script loaded next defines it.
    const QString calls = u"for i := 1 to 2 do begin\r\nSTR_REC(x)\r\nm\r\nend\r\nexit\r\n"_s;
    // Nothing defines m here, so the line records nothing. The script ends in exit, which lets the
    // next one append a definition of m that execution never runs into, with all earlier lines in
    // the same places.
    EXPECT_EQ(run(calls), (QStringList{u"x"_s, u"x"_s}));
    EXPECT_EQ(run(calls + u"macro m\r\nbegin\r\nSTR_REC(in)\r\nend"_s),
              (QStringList{u"x"_s, u"in"_s, u"x"_s, u"in"_s}));
}

TEST_F(Runner, JumpsToLabels)
{
    // Label names are compared without regard to case or blanks, so "goto Two" finds "label =
    // two". END needs no label in the script. In the backward loop @n grows to 3 before the
    // condition fails and the run falls through to the last line.
    const std::vector<Case> cases = {
        {"forward", u"goto b\nSTR_REC(skipped)\n:b\nSTR_REC(b)"_s, {u"b"_s}},
        {"label= form, blanks and case ignored",
         u"goto Two\nSTR_REC(x)\nlabel = two\nSTR_REC(2)"_s,
         {u"2"_s}},
        {"backward loop",
         u"@n=0\n:top\n@n==@n+1\nSTR_REC(@n)\nif @n<3 then goto top\nSTR_REC(end)"_s,
         {u"1"_s, u"2"_s, u"3"_s, u"end"_s}},
        {"out of a loop",
         u"for i := 1 to 5 do begin\nif %i%=2 then goto out\nSTR_REC(%i%)\nend\n:out\nSTR_REC(out)"_s,
         {u"1"_s, u"out"_s}},
        {"END ends the script", u"STR_REC(a)\ngoto END\nSTR_REC(b)"_s, {u"a"_s}},
    };
    runCases(*this, cases, [this](const QString &text) { return run(text); });
    EXPECT_EQ(err.XLastError(), 0);
}

TEST_F(Runner, CallsMacrosProceduresAndFunctions)
{
    // Declared parameters are separated by semicolons, call arguments by commas. A parameter
    // without an argument is empty, hence "3-", and an argument without a parameter can be read by
    // its position, hence %2%. A function's value goes to both @RESULT and @CALLRESULT, whereas a
    // macro sets only the latter and leaves the caller's @RESULT alone. Definitions are skipped
    // when execution passes them, so "top" is recorded before the macro's line.
    const std::vector<Case> cases = {
        {"macro with fewer arguments",
         u"macro m(a;b)\nbegin\nSTR_REC(%a%-%b%)\nend\ncall m(1,2)\nm(3)"_s,
         {u"1-2"_s, u"3-"_s}},
        {"surplus arguments by position",
         u"procedure p(a)\nbegin\nSTR_REC(%a%/%2%)\nend\ncall p(x,y)"_s,
         {u"x/y"_s}},
        {"body up to return",
         u"macro m(a)\nSTR_REC(in %a%)\nreturn\nSTR_REC(top)\ncall m(q)"_s,
         {u"top"_s, u"in q"_s}},
        {"quoted argument keeps its comma",
         u"macro m(a;b)\nbegin\nSTR_REC(%b%)\nend\ncall m('x,y',z)"_s,
         {u"z"_s}},
        {"local parameters are the caller's again after the call",
         u"set a=outer\nmacro m(a)\nbegin\nSTR_REC(%a%)\nend\ncall m(inner)\nSTR_REC(%a%)"_s,
         {u"inner"_s, u"outer"_s}},
        {"function hands its value back",
         u"function f(a)\nbegin\nreturn %a%\nend\ncall f(7)\nSTR_REC(@RESULT/@CALLRESULT)"_s,
         {u"7/7"_s}},
        {"macro keeps the caller's result",
         u"STR_RES(keep)\nmacro m\nbegin\nSTR_RES(inner)\nend\ncall m\nSTR_REC(@RESULT/@CALLRESULT)"_s,
         {u"keep/inner"_s}},
        {"function as a for bound",
         u"function n\nbegin\nreturn 2\nend\nfor i := 1 to n() do begin\nSTR_REC(%i%)\nend"_s,
         {u"1"_s, u"2"_s}},
        {"exit returns from the call only",
         u"macro m\nbegin\nSTR_REC(a)\nexit\nSTR_REC(b)\nend\ncall m\nSTR_REC(c)"_s,
         {u"a"_s, u"c"_s}},
        {"return without a value keeps the result, returnok sets it",
         u"function f\nbegin\nSTR_RES(x)\nreturn\nend\nfunction g\nbegin\nreturnok\nend\n"
         u"call f\nSTR_REC(@RESULT)\ncall g\nSTR_REC(@RESULT)"_s,
         {u"x"_s, u"True"_s}},
    };
    runCases(*this, cases, [this](const QString &text) { return run(text); });
    EXPECT_EQ(err.XLastError(), 0) << err.EStr().toStdString();
}

TEST_F(Runner, CallDepthStopsAboveOneThousand)
{
    // The first call raises @d to 1 and each further call adds one, so the limit put in for %1 is
    // also the number of calls open at the same time.
    const QString text =
        u"@d=0\nprocedure r\nbegin\n@d==@d+1\nif @d<%1 then call r\nend\ncall r\nSTR_REC(@d)"_s;
    const auto deep = [&](int limit) { return runOnLargeStack(text.arg(limit)); };
    // The permitted depth goes first, because the error is not cleared between the two runs and
    // the 0 below would fail after the other one.
    EXPECT_EQ(deep(1000), QStringList{u"1000"_s});
    EXPECT_EQ(err.XLastError(), 0);
    // The call numbered 1001 ends the whole run, so the last line, which would record @d, is not
    // reached.
    EXPECT_EQ(deep(1001), QStringList{});
    EXPECT_EQ(err.XLastError(), 127);
    EXPECT_TRUE(err.EStr().contains(u"Překročen Stack limit (Max. 1000)"_s));
}

// The full length is reserved in advance, as the texts get long: 20,000 copies of "if 1=1 then "
// are 240,000 characters. A count of zero gives an empty text.
QString repeated(QStringView part, int count)
{
    QString text;
    text.reserve(part.size() * count);
    for (int i = 0; i < count; ++i)
        text += part;
    return text;
}

// Long "if" chains and thousands of nested blocks run to their end on the main thread's stack,
// without copying the rest of a line for each level or searching a block's end again.
TEST_F(Runner, DeepNestingRunsWithoutNestingTheEngine)
{
    // The scripts use plain run() on purpose: on the larger stack an engine that recursed for each
    // level could still pass. Two thousand nested blocks are also twice the limit for calls, which
    // shows that blocks do not count towards it. Where 20,000 false conditions stand before a
    // single else, the first one is already false and that else answers it, giving "b".
    struct Deep
    {
        const char *what;
        QString script;
        QStringList expected;
    } cases[] = {
        {"2,000 if on one line", repeated(u"if 1=1 then ", 2000) + u"STR_REC(x)"_s, {u"x"_s}},
        {"20,000 if on one line", repeated(u"if 1=1 then ", 20000) + u"STR_REC(x)"_s, {u"x"_s}},
        {"20,000 else if on one line",
         repeated(u"if 1=2 then STR_REC(no) else ", 20000) + u"STR_REC(x)"_s,
         {u"x"_s}},
        {"20,000 if before one else, true",
         repeated(u"if 1=1 then ", 20000) + u"STR_REC(a) else STR_REC(b)"_s,
         {u"a"_s}},
        {"20,000 if before one else, false",
         repeated(u"if 1=2 then ", 20000) + u"STR_REC(a) else STR_REC(b)"_s,
         {u"b"_s}},
        {"20,000 else if lines",
         u"if 1=2 then STR_REC(no)\n"_s + repeated(u"else if 1=2 then STR_REC(no)\n", 20000) +
             u"else STR_REC(x)\nSTR_REC(after)"_s,
         {u"x"_s, u"after"_s}},
        {"2,000 nested if blocks",
         repeated(u"if 1=1 then begin\n", 2000) + u"STR_REC(x)\n"_s + repeated(u"end\n", 2000) +
             u"STR_REC(after)"_s,
         {u"x"_s, u"after"_s}},
        {"2,000 nested else blocks",
         repeated(u"if 1=2 then begin\nSTR_REC(no)\nend else begin\n", 2000) + u"STR_REC(x)\n"_s +
             repeated(u"end\n", 2000) + u"STR_REC(after)"_s,
         {u"x"_s, u"after"_s}},
        {"2,000 nested repeat loops",
         repeated(u"repeat\n", 2000) + u"STR_REC(x)\n"_s + repeated(u"until 1=1\n", 2000) +
             u"STR_REC(after)"_s,
         {u"x"_s, u"after"_s}},
        {"2,000 nested for loops",
         repeated(u"for i := 1 to 1 do begin\n", 2000) + u"STR_REC(x)\n"_s +
             repeated(u"end\n", 2000) + u"STR_REC(after)"_s,
         {u"x"_s, u"after"_s}},
    };
    for (const Deep &c : cases) {
        // The error would otherwise outlast a failing case and be blamed on the ones after it.
        err.ClearError();
        EXPECT_EQ(run(c.script), c.expected) << c.what;
        EXPECT_EQ(err.XLastError(), 0) << c.what << ": " << err.EStr().toStdString();
    }
}

// A command handler that runs a statement holding a command line nests the run as a call does,
// under the same limit.
TEST_F(Runner, CommandLinesRunByCommandLinesShareTheNestingLimit)
{
    // Each level opens two parentheses, one for internalcmd and one for if, and the tail closes
    // both. One level is one nested run, so 1,000 levels pass and one more gives the same error as
    // too many calls.
    const auto nested = [&](int depth) {
        return runOnLargeStack(repeated(u"internalcmd(if(1=1 then ", depth) + u"STR_REC(x)"_s +
                               repeated(u"))", depth));
    };
    EXPECT_EQ(nested(1000), QStringList{u"x"_s});
    EXPECT_EQ(err.XLastError(), 0);
    EXPECT_EQ(nested(1001), QStringList{});
    EXPECT_EQ(err.XLastError(), 127);
    EXPECT_TRUE(err.EStr().contains(u"Překročen Stack limit (Max. 1000)"_s));
}

TEST_F(Runner, ReportsBadScriptsAndStops)
{
    // Each script records "a" before its mistake and would record "b" after or inside it, so a
    // list of just "a" proves both that the run began and that it stopped. A while without its end
    // fails before its body runs once. The macro is refused because its parameters are separated
    // by a comma.
    struct Bad
    {
        QString script;
        // A call to an unknown macro has its own code, 128; the other mistakes share 127.
        int code;
    } cases[] = {
        {u"STR_REC(a)\ngoto nowhere\nSTR_REC(b)"_s, 127},
        {u"STR_REC(a)\ncall nowhere(1)\nSTR_REC(b)"_s, 128},
        {u"STR_REC(a)\nbegin\nSTR_REC(b)\nend"_s, 127},
        {u"STR_REC(a)\nfor i := 1 to x do begin\nSTR_REC(b)\nend"_s, 127},
        {u"STR_REC(a)\nfor i := 1 to 3 do begin\nset i=abc\nend\nSTR_REC(b)"_s, 127},
        {u"STR_REC(a)\nmacro m(a,b)\nbegin\nend\ncall m(1,2)\nSTR_REC(b)"_s, 127},
        {u"STR_REC(a)\nwhile 1=1 do begin\nSTR_REC(b)"_s, 127},
    };
    for (const Bad &c : cases) {
        err.ClearError();
        EXPECT_EQ(run(c.script), QStringList{u"a"_s}) << c.script.toStdString();
        EXPECT_EQ(err.XLastError(), c.code) << c.script.toStdString();
    }
}

TEST_F(Runner, StopOnErrorDecidesWhetherAFailedCommandEndsTheRun)
{
    // Stopping is the default: the line after the failed command is not run.
    EXPECT_EQ(run(u"STR_FAIL\nSTR_REC(a)"_s), QStringList{});
    err.ClearError();
    // The setting holds for its own script only, since the next script stops at a failure again
    // without switching it back.
    EXPECT_EQ(run(u"stoponerror=0\nSTR_FAIL\nSTR_REC(a)"_s), QStringList{u"a"_s});
    err.ClearError();
    // A failure inside a macro ends the whole run, not only the macro.
    EXPECT_EQ(run(u"macro m\nbegin\nSTR_FAIL\nSTR_REC(in)\nend\ncall m\nSTR_REC(after)"_s),
              QStringList{});
    err.ClearError();
    // An abort asked for by a command ends the run in the same way, but without any error having
    // been added.
    EXPECT_EQ(run(u"STR_REC(a)\nSTR_ABORT\nSTR_REC(b)"_s), QStringList{u"a"_s});
}

// The exit command runs after a normal end, after exit and after a failed command, each time as
// the last thing recorded.
TEST_F(Runner, RunsTheExitCommandOnceAfterTheLastLine)
{
    EXPECT_EQ(run(u"@ONEXITCMD=STR_REC(bye)\nSTR_REC(a)"_s), (QStringList{u"a"_s, u"bye"_s}));
    // Set from outside the script this time, and once for both runs below, neither of which
    // assigns it.
    script.QZCommand()->SetVariable(u"ONEXITCMD", u"STR_REC(bye)");
    EXPECT_EQ(run(u"STR_REC(a)\nexit\nSTR_REC(b)"_s), (QStringList{u"a"_s, u"bye"_s}));
    EXPECT_EQ(run(u"STR_FAIL\nSTR_REC(b)"_s), QStringList{u"bye"_s});
}

TEST_F(Runner, ConditionalScriptCommands)
{
    // This file is not created, so the !EXISTS condition on it holds.
    const QString missing = dir.filePath(u"missing.txt"_s);
    const QString present = dir.filePath(u"present.txt"_s);
    writeFile(present, "Alpha beta");
    // The jump to end finishes the script after label a; without it the run would fall through to
    // label b and record both.
    const QString jump = u"\n:a\nSTR_REC(a)\ngoto end\n:b\nSTR_REC(b)"_s;
    // ifresult picks the first label for a true result and the second otherwise; the text "1" does
    // not count as true. For internalcmd the values for a true and a false condition follow the
    // command, so "first" is recorded while the file is missing. With gamma the condition fails
    // and the second value is empty, so the command is not run at all. The quoted call form passes
    // x and y, of which STR_REC records only the first.
    const std::vector<Case> cases = {
        {"ifresult true", u"STR_TRUE\nifresult(goto,a,b)"_s + jump, {u"a"_s}},
        {"ifresult false", u"STR_FALSE\nifresult(goto,a,b)"_s + jump, {u"b"_s}},
        {"ifnotresult true", u"STR_TRUE\nifnotresult(goto,a,b)"_s + jump, {u"b"_s}},
        {"a text result is no ordinal", u"STR_RES(1)\nifresult(goto,a,b)"_s + jump, {u"b"_s}},
        {"internalcmd runs a command",
         u"internalcmd(STR_REC,first,second,!EXISTS,"_s + missing + u")"_s,
         {u"first"_s}},
        {"internalcmd call form",
         u"internalcmd('STR_REC(x,y)',,,EXISTS,"_s + present + u")"_s,
         {u"x"_s}},
        {"CONTAIN ignores case",
         u"internalcmd(STR_REC,yes,,CONTAIN,"_s + present + u",ALPHA)"_s,
         {u"yes"_s}},
        {"false condition runs nothing",
         u"internalcmd(STR_REC,yes,,CONTAIN,"_s + present + u",gamma)"_s,
         {}},
    };
    runCases(*this, cases, [this](const QString &text) { return run(text); });
}

TEST_F(Runner, ProcessLinesHandsEachLineAsAValue)
{
    // The second line holds a comma, quotes, a closing parenthesis and a macro name, which would
    // break the call if the line were pasted into its text. It has to arrive in @v unchanged.
    const QString file = dir.filePath(u"data.txt"_s);
    writeFile(file, "one\r\nx,'y')%none%\r\ndrop\r\n");
    const QString text = u"macro m(v)\nbegin\nSTR_REC(@v)\nif @line=drop then @line=\nend\n"
                         u"processlines m("_s +
                         file + u")"_s;
    EXPECT_EQ(run(text), (QStringList{u"one"_s, u"x,'y')%none%"_s, u"drop"_s}));
    // What the macro leaves in @line is written back: "drop" becomes an empty line whose break
    // stays, and the other lines keep their bytes.
    EXPECT_EQ(readFile(file), QByteArray("one\r\nx,'y')%none%\r\n\r\n"));
    writeFile(file, "a;b;");
    EXPECT_EQ(run(u"macro m(v)\nbegin\n@line=z\nend\nprocesslines m("_s + file + u",;,1)"_s),
              QStringList{});
    // With these extra arguments the file keeps its content, although the macro assigns "z" to
    // @line.
    EXPECT_EQ(readFile(file), QByteArray("a;b;"));
}

TEST_F(Runner, ProcessFilesCallsTheMacroForEachFile)
{
    // A directory of its own, so the pattern can match only the files written here. The comma and
    // the apostrophe in the names must reach the macro as part of one argument, and the .csv file
    // is left out by the pattern.
    ScratchDir files;
    writeFile(files.filePath(u"a,b.txt"_s), "1");
    writeFile(files.filePath(u"it's.txt"_s), "2");
    writeFile(files.filePath(u"other.csv"_s), "3");
    const QStringList got = run(u"macro m(f)\nbegin\nSTR_REC(@f)\nend\nprocessfiles m("_s +
                                files.path() + u"/*.txt)"_s);
    EXPECT_EQ(got, (QStringList{files.filePath(u"a,b.txt"_s), files.filePath(u"it's.txt"_s)}));
}

TEST_F(Runner, LoadsIncludesOnceOnEachPath)
{
    writeFile(dir.filePath(u"main.tsc"_s), "STR_REC(main)\n{$I part.inc}\nSTR_REC(end)\n");
    // The path has no slash after %cmddir%, so the value must bring its own. The directive leads
    // back to main.tsc, which closes a circle with the file above.
    writeFile(dir.filePath(u"part.inc"_s),
              "; a comment\nSTR_REC(part)\n{$INCLUDE %cmddir%main.tsc}\n");
    // The ignore directive discards the whole file, also the line that stands before it.
    writeFile(dir.filePath(u"skip.inc"_s), "STR_REC(never)\n{$IGNORE}\n");
    writeFile(dir.filePath(u"other.tsc"_s),
              "{$I skip.inc}{$UNKNOWN directive}STR_REC(x)\n{$I part.inc}\n");
    ASSERT_TRUE(script.LoadFromFile(dir.filePath(u"main.tsc"_s), u"CMDDIR"));
    // Loading from a file goes round run(), so the recorded lines are cleared by hand.
    recorded.clear();
    script.ProcessScript(nullptr, u"", u"");
    EXPECT_EQ(recorded, (QStringList{u"main"_s, u"part"_s, u"end"_s}));
    ASSERT_TRUE(script.LoadFromFile(dir.filePath(u"other.tsc"_s), u"CMDDIR"));
    recorded.clear();
    script.ProcessScript(nullptr, u"", u"");
    // Here part.inc is reached first and brings in main.tsc, whose own directive for part.inc is
    // then dropped. A file is left out only while it is already open further up the chain, so
    // main.tsc is included here although it was the starting file before.
    EXPECT_EQ(recorded, (QStringList{u"x"_s, u"part"_s, u"main"_s, u"end"_s}));
}

} // namespace
