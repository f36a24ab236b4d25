/*
 * Tests the script engine without a command interpreter: the line event records each command line
 * it is given and marks it as handled. A test loads a text, runs it from the top or by the name of
 * a procedure, and then looks at the result, the recorded lines and the last error code. The
 * loading test at the end does without the event and compares the stored lines and the original
 * text after loading from a string and from UTF-8.
 */
#include "framework/commands/scriptqz.h"

#include "framework/base/errorobject.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The engine alone: command lines reach the line event, which records them.
class Engine : public ::testing::Test
{
protected:
    // The engine gets the address of err, which is declared before it and so is built earlier and
    // destroyed later.
    Engine() : script(&err)
    {
        err.DisableHandleClearError();
        script.OnProcessLineObj = [this](ObjectRef, TScriptQZ *, QString &line, TStringList *,
                                         bool &handled, bool &, bool &) {
            recorded.append(line);
            handled = true;
        };
    }

    void load(const QString &text) { script.LoadFromData(text, u"/tmp", u"CMDDIR"); }

    TErr err;
    TScriptQZ script;
    QStringList recorded;
};

// Running with nothing loaded gives false and error 129; the option turns the same call into a
// success without an error.
TEST_F(Engine, EmptyScriptIsAnErrorUnlessMissingFunctionsAreIgnored)
{
    EXPECT_EQ(script.ProcessScript(nullptr, u"", u""), QVariant(false));
    EXPECT_EQ(err.XLastError(), 129);
    // Cleared so that the 0 expected at the end speaks for the second run alone.
    err.ClearError();
    script.ProcessScriptOptions = psoIgnoreFunctionNotFound;
    EXPECT_EQ(script.ProcessScript(nullptr, u"", u""), QVariant(true));
    EXPECT_EQ(err.XLastError(), 0);
}

TEST_F(Engine, CallsANamedFunctionOrReportsItMissing)
{
    load(u"top\nprocedure p(a)\nbegin\nin %a%\nend"_s);
    // Only the body of the named procedure runs: "top" is not recorded, and the argument 7
    // replaces %a%.
    EXPECT_EQ(script.ProcessScript(nullptr, u"p", u"7"), QVariant(true));
    EXPECT_EQ(recorded, QStringList{u"in 7"_s});
    EXPECT_EQ(script.ProcessScript(nullptr, u"q", u""), QVariant(false));
    EXPECT_EQ(err.XLastError(), 128);
    err.ClearError();
    // The option silences error 128 but the result stays false, so a caller can still tell that
    // nothing was run.
    script.ProcessScriptOptions = psoNoMacroErrIfNotFound;
    EXPECT_EQ(script.ProcessScript(nullptr, u"q", u""), QVariant(false));
    EXPECT_EQ(err.XLastError(), 0);
}

TEST_F(Engine, LineLimitsEndTheRunWithoutAnError)
{
    // The script jumps back for ever, so only a limit can end it.
    load(u":a\ncmd\ngoto a"_s);
    script.SetMaxProcessLinesCount(5);
    script.ProcessScript(nullptr, u"", u"");
    // Labels and jumps do not use up this limit: five command lines are recorded although a goto
    // lies between each two of them.
    EXPECT_EQ(recorded.size(), 5);
    EXPECT_EQ(err.XLastError(), 0);
    recorded.clear();
    script.SetMaxProcessLinesCount(-1);
    script.SetMaxRawLinesCount(7);
    script.ProcessScript(nullptr, u"", u"");
    // The raw limit counts the label and the jumps as well, so seven lines leave room for only
    // three commands.
    EXPECT_EQ(recorded.size(), 3);
}

TEST_F(Engine, CountsTheLinesOfAProcedureInADryPass)
{
    load(
        u"procedure p\nbegin\none\nif 1=1 then two\ncall q\nend\nprocedure q\nbegin\nthree\nend"_s);
    EXPECT_EQ(script.GetScriptprocedureLineCount(u"p", 42, 100), 3);
    // An unknown name returns the second argument, here 42, as it was given.
    EXPECT_EQ(script.GetScriptprocedureLineCount(u"none", 42, 100), 42);
    // Counting must not execute anything, so the line event has seen no line.
    EXPECT_TRUE(recorded.isEmpty());
    // Commands are found regardless of case, and a macro also when its name carries parentheses. A
    // plain command word is not taken for a macro.
    EXPECT_TRUE(script.ExistsCommand(u"THREE"));
    EXPECT_FALSE(script.ExistsCommand(u"four"));
    EXPECT_TRUE(script.ExistsMacro(u"q()"));
    EXPECT_FALSE(script.ExistsMacro(u"three"));
}

} // namespace

TEST(ScriptLoading, Utf8AndTextGiveTheSameLinesAndOriginal)
{
    // The lines are those left after preprocessing, without comment lines and directives; the
    // original is expected to equal the text itself, including its own kind of line breaks.
    struct Case
    {
        QString text;
        QStringList lines;
    };
    const Case cases[] = {
        {u"a\r\nčíslo=ř\r\n\r\nb"_s, {u"a"_s, u"číslo=ř"_s, u""_s, u"b"_s}},
        {u"a\r\n  ; note\r\nb\r\n"_s, {u"a"_s, u"b"_s}},
        {u"a\n\t// note\nb"_s, {u"a"_s, u"b"_s}},
        {u"x{$UNKNOWN}y\r\nz"_s, {u"xy"_s, u"z"_s}},
        {u"a/b;c\rd"_s, {u"a/b;c"_s, u"d"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // New objects for each case, because a text added below would otherwise still be there in
        // the next one.
        TErr err;
        TScriptQZ fromText(&err);
        TScriptQZ fromUtf8(&err);
        fromText.LoadFromData(c.text, u"/tmp", u"CMDDIR");
        fromUtf8.LoadFromUtf8(c.text.toUtf8(), u"/tmp", u"CMDDIR");
        for (const TScriptQZ *script : {&fromText, &fromUtf8}) {
            QStringList lines;
            for (qsizetype i = 0; i < script->ScriptData().size(); ++i)
                lines.append(script->ScriptData()[i]);
            EXPECT_EQ(lines, c.lines);
            EXPECT_EQ(script->ScriptDataOriginal(), c.text);
        }
        // A second text joins the originals with CR LF, whether or not the first was kept
        // as the store itself.
        fromUtf8.AddFromData(u"tail"_s, u"/tmp", u"CMDDIR");
        // The joining break is added even if the first text already ends in one, as the second
        // case does, which leaves an empty line before "tail" in the original.
        EXPECT_EQ(fromUtf8.ScriptDataOriginal(), c.text + u"\r\ntail"_s);
        EXPECT_EQ(fromUtf8.ScriptData()[fromUtf8.ScriptData().size() - 1], u"tail"_s);
    }
}
