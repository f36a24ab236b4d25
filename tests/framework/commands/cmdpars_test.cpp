/*
 * Checks how a command line is split into a name, a group and parameters, in the call form, the
 * "=" and "#" form and the blank-separated form. Most tests set the style and options, fill a
 * parser and compare its accessors, because a parameter is kept as processed, undecoded and
 * original text and these may differ. Further tests cover the limit on parameters, macros and
 * variables, and filling from the program's own command line. The last one sends many lines
 * through one parser and compares each with a new parser, since buffers are reused between fills.
 */
#include "framework/commands/cmdpars.h"

#include "framework/base/cmdtokens.h"
#include "framework/text/stringlists.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Entry 0 is the command's name and is included in Count, so the parameters start at 1 and a line
// without parameters gives an empty list.
QStringList params(const TQZCmdPars &pars)
{
    QStringList out;
    for (int i = 1; i < pars.Count(); ++i)
        out.append(pars.GetCmdPar(i));
    return out;
}

// The arguments are saved at the moment of the call, so it must come before SetCmdLineArgs. The
// caller has to keep the result in a variable: they are put back when it is destroyed.
ScopedRestore keepCmdLine()
{
    return ScopedRestore([saved = CmdLineArgs()] { SetCmdLineArgs(saved); });
}

TEST(CmdPars, ParsesTheThreeSyntaxes)
{
    // The bracket has to follow a name without inner blanks and close the line, apart from blanks
    // and a semicolon. So "SET VAR(x)" and "F(a)b" are names as a whole, while " X ( f(1), 2 ) ;"
    // is a call whose inner brackets belong to the first parameter.
    struct Case
    {
        TCmdParsStyle style;
        // Numbers of the options to switch on. With "1,2" the quotes and "$23" stay as written,
        // and with "8" the call form is not recognised.
        const char16_t *options;
        // A closing semicolon is dropped after a call but belongs to the value in the "=" form:
        // "NAME=p1;" gives "p1;".
        QString line;
        // For win_show the group is given in capitals and the command as written. Where no group
        // is recognised, as in LOCAL_X or AB_C, the group is empty and the command is the full
        // name.
        QString name, group, command;
        // "$" and two hexadecimal digits stand for one character: $41 is "A" and $23 is "#", which
        // allows a separator inside a value. "NAME()" has one empty parameter, "NAME=" has none.
        QStringList params;
        // The line put together again from the processed values, in the "=" form even for a call.
        // It need not parse back to the same parameters, as "a#b" loses what protected its "#".
        // The blank-separated style quotes values that are empty or hold blanks.
        QString rebuilt;
    } cases[] = {
        {cpsStandard,
         u"",
         u"COPYFILE(a.txt,'b, c.txt');"_s,
         u"COPYFILE"_s,
         {},
         u"COPYFILE"_s,
         {u"a.txt"_s, u"b, c.txt"_s},
         u"COPYFILE=a.txt#b, c.txt"_s},
        {cpsStandard,
         u"",
         u"COPYFILE(a.txt,b.txt)"_s,
         u"COPYFILE"_s,
         {},
         u"COPYFILE"_s,
         {u"a.txt"_s, u"b.txt"_s},
         u"COPYFILE=a.txt#b.txt"_s},
        {cpsStandard,
         u"",
         u"COPYFILE=a.txt#b.txt"_s,
         u"COPYFILE"_s,
         {},
         u"COPYFILE"_s,
         {u"a.txt"_s, u"b.txt"_s},
         u"COPYFILE=a.txt#b.txt"_s},
        {cpsStandard, u"", u"NAME=p1;"_s, u"NAME"_s, {}, u"NAME"_s, {u"p1;"_s}, u"NAME=p1;"_s},
        {cpsStandard, u"", u"NAME()"_s, u"NAME"_s, {}, u"NAME"_s, {u""_s}, u"NAME="_s},
        {cpsStandard, u"", u"NAME"_s, u"NAME"_s, {}, u"NAME"_s, {}, u"NAME"_s},
        {cpsStandard, u"", u"NAME="_s, u"NAME"_s, {}, u"NAME"_s, {}, u"NAME"_s},
        {cpsStandard,
         u"",
         u"SET VAR(x)"_s,
         u"SET VAR(x)"_s,
         {},
         u"SET VAR(x)"_s,
         {},
         u"SET VAR(x)"_s},
        {cpsStandard, u"", u"F(a)b"_s, u"F(a)b"_s, {}, u"F(a)b"_s, {}, u"F(a)b"_s},
        {cpsStandard,
         u"",
         u" X ( f(1), 2 ) ;"_s,
         u"X"_s,
         {},
         u"X"_s,
         {u"f(1)"_s, u" 2"_s},
         u"X=f(1)# 2"_s},
        {cpsStandard,
         u"",
         u"win_show=x"_s,
         u"win_show"_s,
         u"WIN"_s,
         u"show"_s,
         {u"x"_s},
         u"win_show=x"_s},
        {cpsStandard, u"", u"LOCAL_X"_s, u"LOCAL_X"_s, {}, u"LOCAL_X"_s, {}, u"LOCAL_X"_s},
        {cpsStandard, u"", u"ABCD_E"_s, u"ABCD_E"_s, {}, u"ABCD_E"_s, {}, u"ABCD_E"_s},
        {cpsStandard, u"", u"AB_C"_s, u"AB_C"_s, {}, u"AB_C"_s, {}, u"AB_C"_s},
        {cpsStandard,
         u"",
         u"N=a$23b#\"q\"\"x\""_s,
         u"N"_s,
         {},
         u"N"_s,
         {u"a#b"_s, u"q\"x"_s},
         u"N=a#b#q\"x"_s},
        // In the call form quotes are part of the value; "$" is still decoded.
        {cpsStandard, u"", u"N(\"a$23b\")"_s, u"N"_s, {}, u"N"_s, {u"\"a#b\""_s}, u"N=\"a#b\""_s},
        {cpsStandard,
         u"1,2",
         u"N=\"a$23b\""_s,
         u"N"_s,
         {},
         u"N"_s,
         {u"\"a$23b\""_s},
         u"N=\"a$23b\""_s},
        {cpsStandard, u"3", u"N=a#$2423"_s, u"N"_s, {}, u"N"_s, {u"a"_s, u"$23"_s}, u"N=a##"_s},
        {cpsStandard, u"8", u"N(a,b)"_s, u"N(a,b)"_s, {}, u"N(a,b)"_s, {}, u"N(a,b)"_s},
        {cpsDosParams,
         u"",
         u"sys_run  \"a b\" c$41 \"\""_s,
         u"sys_run"_s,
         u"SYS"_s,
         u"run"_s,
         {u"a b"_s, u"cA"_s, u""_s},
         u"sys_run \"a b\" cA \"\""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        TQZCmdPars pars;
        // Style and options have to be set before the fill, which splits the line by them.
        pars.SetCmdParamsStyleEx(c.style, u"=", u"#");
        pars.SetParOptions(c.options);
        pars.FillFromData(c.line);
        EXPECT_EQ(pars.CmdFull(), c.name);
        EXPECT_EQ(pars.CmdGrp(), c.group);
        EXPECT_EQ(pars.CmdCmd(), c.command);
        EXPECT_EQ(params(pars), c.params);
        EXPECT_EQ(pars.AllParamsAndCmdPrepared(), c.rebuilt);
        // A blank-separated line leaves no original text when it is filled from data.
        EXPECT_EQ(pars.OriginalDataSrc(), c.style == cpsDosParams ? QString() : c.line);
    }
}

// A line filled again from its own texts, as the accessors give them, parses as before.
TEST(CmdPars, FillsAgainFromItsOwnTexts)
{
    for (const QString &line : {u"STR_UPPERCASE(abc, def)"_s, u"A=1#2"_s}) {
        TQZCmdPars pars;
        pars.FillFromData(line);
        const QString full = pars.CmdFull();
        const QString params = pars.AllParamsPrepared();
        // The text handed in comes from the parser that is about to be refilled, so clearing the
        // old contents must not destroy it.
        pars.FillFromData(pars.OriginalDataSrc());
        EXPECT_EQ(pars.OriginalDataSrc(), line);
        EXPECT_EQ(pars.CmdFull(), full);
        EXPECT_EQ(pars.AllParamsPrepared(), params);
        pars.FillFromData(pars.CmdFull());
        EXPECT_EQ(pars.OriginalDataSrc(), full);
        pars.FillFromData(line);
        // Without a name or brackets in front, "abc, def" and "1#2" are no longer parameters: each
        // becomes the name as a whole.
        pars.FillFromData(pars.AllParamsPrepared());
        EXPECT_EQ(pars.OriginalDataSrc(), params);
        EXPECT_EQ(pars.CmdFull(), params);
    }
}

TEST(CmdPars, KeepsThirtyParametersAndWarnsAboutTheRest)
{
    QStringList many;
    for (int i = 1; i <= 35; ++i)
        many.append(QString::number(i));
    struct Case
    {
        TCmdParsStyle style;
        QString line;
        // The blank-separated style keeps one less because the name takes one of its thirty
        // places. So 5 parameters are dropped in the first two rows and 6 in the third.
        int kept;
    } cases[] = {
        {cpsStandard, u"N="_s + many.join(u'#'), 30},
        {cpsStandard, u"N("_s + many.join(u',') + u")"_s, 30},
        {cpsDosParams, u"N "_s + many.join(u' '), 29},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        TQZCmdPars pars;
        QStringList shown;
        pars.OnDisplayLog = [&](const QString &text) { shown.append(text); };
        pars.SetCmdParamsStyleEx(c.style, u"=", u"#");
        pars.FillFromData(c.line);
        EXPECT_EQ(params(pars), many.mid(0, c.kept));
        EXPECT_EQ(pars.DroppedParams(), 35 - c.kept);
        // One message for the whole line, not one for each dropped parameter.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_TRUE(shown[0].contains(u"N"_s));
        EXPECT_TRUE(shown[0].contains(QString::number(35 - c.kept)));
    }
    // The border case: thirty parameters and the name make a Count of 31, and nothing is reported.
    TQZCmdPars exact;
    QStringList shown;
    exact.OnDisplayLog = [&](const QString &text) { shown.append(text); };
    exact.FillFromData(u"N="_s + many.mid(0, 30).join(u'#'));
    EXPECT_EQ(exact.Count(), 31);
    EXPECT_TRUE(shown.isEmpty());
}

TEST(CmdPars, KeepsRawAndUndecodedForms)
{
    TQZCmdPars pars;
    // Three forms of one parameter: processed "x#", undecoded "x$23" without its quotes, and
    // original with the quotes.
    pars.FillFromData(u"N=\"x$23\"#b"_s);
    EXPECT_EQ(pars.GetCmdPar(1), u"x#"_s);
    EXPECT_EQ(pars.GetCmdParDef(1, u"d", false, true), u"x$23"_s);
    EXPECT_EQ(pars.CmdParOri(1), u"\"x$23\""_s);
    EXPECT_EQ(pars.GetCmdParDef(0, u"d", false, true), QString());
    // An index past the end gives the default, whatever the flags say about empty values.
    EXPECT_EQ(pars.GetCmdParDef(7, u"d", false, false), u"d"_s);
    EXPECT_FALSE(pars.ParExists(3, false));

    // Only two parameters exist, so setting the fifth has to fill places 3 and 4 with empty ones.
    pars.SetCmdPar(5, u"five"_s);
    EXPECT_EQ(params(pars), (QStringList{u"x#"_s, u"b"_s, {}, {}, u"five"_s}));
    // With the first flag set, an empty entry counts as missing and gives the default; without it
    // the empty text itself is returned.
    EXPECT_EQ(pars.GetCmdParDef(3, u"d", true, false), u"d"_s);
    EXPECT_EQ(pars.GetCmdParDef(3, u"d", false, false), QString());
    // A negative index is ignored: Count stays at 6, the name and five parameters.
    pars.SetCmdPar(-1, u"x"_s);
    EXPECT_EQ(pars.Count(), 6);

    TQZCmdPars copy;
    copy.Assign(pars);
    EXPECT_EQ(copy.CmdFull(), u"N"_s);
    EXPECT_EQ(copy.GetCmdPar(5), u"five"_s);
    EXPECT_EQ(copy.AllParamsPrepared(), pars.AllParamsPrepared());
}

TEST(CmdPars, SettingOneFormOfAnEntryKeepsTheOthers)
{
    // A parameter taken as written is held once for its forms, the name once for its entries.
    TQZCmdPars pars;
    pars.FillFromData(u"STR_UPPERCASE(abc)"_s);
    // Changes the processed and the original form; the undecoded one still holds "abc".
    pars.SetCmdPar(1, u"x"_s);
    EXPECT_EQ(pars.GetCmdPar(1), u"x"_s);
    EXPECT_EQ(pars.CmdParOri(1), u"x"_s);
    EXPECT_EQ(pars.GetCmdParDef(1, u"d", false, true), u"abc"_s);
    // Entry 0 can be changed like a parameter, but the parsed name in CmdFull stays that of the
    // line.
    pars.SetCmdPar(0, u"N"_s);
    EXPECT_EQ(pars.GetCmdPar(0), u"N"_s);
    EXPECT_EQ(pars.CmdParOri(0), u"N"_s);
    EXPECT_EQ(pars.CmdFull(), u"STR_UPPERCASE"_s);

    // The copy is taken before the original is filled again. It must keep "x" afterwards, so the
    // two may not go on writing to the same texts.
    TQZCmdPars copy;
    copy.Assign(pars);
    EXPECT_EQ(copy.GetCmdParDef(1, u"d", false, true), u"abc"_s);
    EXPECT_EQ(copy.GetCmdPar(0), u"N"_s);
    pars.FillFromData(u"M=y"_s);
    EXPECT_EQ(pars.CmdParOri(0), u"M"_s);
    EXPECT_EQ(pars.GetCmdParDef(1, u"d", false, true), u"y"_s);
    EXPECT_EQ(copy.GetCmdPar(1), u"x"_s);
    // Entry 2 appears only as a gap. It is empty, so ParExists with the flag set denies it.
    pars.SetCmdPar(3, u"z"_s);
    EXPECT_EQ(params(pars), (QStringList{u"y"_s, {}, u"z"_s}));
    EXPECT_FALSE(pars.ParExists(2, true));
    // A line that is no call leaves no name of the line before.
    EXPECT_FALSE(pars.FillFromPascal(u"not a call", true));
    EXPECT_EQ(pars.CmdFull(), QString());
    // Leaves a name behind on purpose, so that a failed fill which forgot to clear it would be
    // noticed.
    pars.FillFromData(u"M(y)"_s);
    EXPECT_FALSE(pars.FillFromPascal(u"N=f(x)y", true));
    EXPECT_EQ(pars.CmdFull(), QString());
    EXPECT_EQ(pars.CmdGrp(), QString());
    // Entry 0 is still there after a failed fill, only the name is empty.
    EXPECT_EQ(pars.Count(), 1);
    pars.FillFromData(u"M(\"q\")"_s);
    EXPECT_EQ(params(pars), (QStringList{u"\"q\""_s}));
    EXPECT_FALSE(pars.ParExists(2, false));
}

TEST(CmdPars, ExpandsParameterMacrosUnlessSwitchedOff)
{
    // Has to stand before the arguments are replaced, or the replaced ones would be what is put
    // back.
    const auto keep = keepCmdLine();
    SetCmdLineArgs({u"/opt/tessmar"_s, u"first"_s, u"two words"_s});
    TQZCmdPars pars;
    pars.FillFromData(u"N=%PARAMSTR1%#%PARAMSTR2%"_s);
    // The blank inside the second argument does not split it, as the parameter was already bounded
    // by "#".
    EXPECT_EQ(params(pars), (QStringList{u"first"_s, u"two words"_s}));
    // Blanks around the list do no harm. The options stay in force for later fills, which is why
    // the macro in the next line is left alone.
    pars.SetParOptions(u" 7,4 ");
    EXPECT_TRUE(pars.fParOptSkipReplaceCmdVars);
    EXPECT_TRUE(pars.fParOptSkipReplaceStdDir);
    EXPECT_FALSE(pars.fParOptReplaceEnvVar);
    pars.FillFromData(u"N=%PARAMSTR1%"_s);
    EXPECT_EQ(pars.GetCmdPar(1), u"%PARAMSTR1%"_s);
}

TEST(CmdPars, ReplacesVariablesInProcessedTextsOnly)
{
    TStringListQZ vars;
    vars.AddStrings(QStringList{u"x=5"_s, u"cmd=RUN"_s});
    TQZCmdPars pars;
    pars.FillFromData(u"%cmd%=%x%#%y%#%y*def%"_s);
    // False keeps an unknown variable as written. "%y*def%" carries its own default after the
    // star, so it becomes "def" even though y is not in the list.
    pars.ReplaceCustomVariables(&vars, false);
    EXPECT_EQ(pars.GetCmdPar(0), u"RUN"_s);
    EXPECT_EQ(params(pars), (QStringList{u"5"_s, u"%y%"_s, u"def"_s}));
    // Only the processed text changes, so the line's own wording can still be read.
    EXPECT_EQ(pars.CmdParOri(1), u"%x%"_s);
    EXPECT_EQ(pars.AllParamsPrepared(), u"5#%y%#def"_s);
    pars.FillFromData(u"N=%y%"_s);
    // With true, an unknown variable without a default becomes empty.
    pars.ReplaceCustomVariables(&vars, true);
    EXPECT_EQ(pars.GetCmdPar(1), QString());
}

TEST(CmdPars, ConvertsBlankSeparatedLinesToOemOnlyWhenAsked)
{
    const auto keep = keepCmdLine();
    SetCmdLineArgs({u"/opt/tessmar"_s, u"-ANSI2OEM"_s});
    const QString line = u"č é"_s;
    TQZCmdPars dos;
    dos.SetCmdParamsStyleEx(cpsDosParams, u"=", u"#");
    dos.FillFromData(line);
    // OEM bytes 0x9F and 0x82, held as the ANSI characters of those bytes.
    EXPECT_EQ(dos.CmdFull(), u"ź"_s);
    EXPECT_EQ(dos.GetCmdPar(1), u"‚"_s);
    TQZCmdPars standard;
    // The switch is still set here, but this style leaves the letters as they are.
    standard.FillFromData(u"N=č"_s);
    EXPECT_EQ(standard.GetCmdPar(1), u"č"_s);
}

TEST(CmdPars, FillsFromTheProgramsCommandLine)
{
    const auto keep = keepCmdLine();
    // The first argument after the program does two jobs: it is read as a switch that turns option
    // 2 on, and it becomes the command's name.
    SetCmdLineArgs({u"/opt/tessmar"_s, u"-paroptions=2"_s, u"a$41"_s, u"b c"_s, u"-t=d e"_s});
    TQZCmdPars pars;
    pars.FillFromCommandLine();
    EXPECT_EQ(pars.CmdParsStyle(), cpsDosParams);
    EXPECT_TRUE(pars.fParOptSkipFromXMLTXTStr);
    // Option 2 already applies to this very fill, which is why "a$41" below is not turned into
    // "aA".
    EXPECT_EQ(pars.CmdFull(), u"-paroptions=2"_s);
    // Each argument one parameter, a switch's value with a blank too.
    EXPECT_EQ(params(pars), (QStringList{u"a$41"_s, u"b c"_s, u"-t=d e"_s}));
    // The original text joins the arguments into one line, with quotes where a blank would
    // otherwise split one.
    EXPECT_TRUE(pars.OriginalDataSrc().contains(u"\"b c\""_s));
}

TEST(CmdPars, AcceptsTheOwnersGroups)
{
    TQZCmdPars pars;
    // Letter case does not matter in the list or in the line: "xyz" admits "Xyz_go", and the group
    // is reported as "XYZ".
    pars.UserCmdGrpsAllowed = u"ABC,xyz"_s;
    pars.FillFromData(u"Xyz_go=1"_s);
    EXPECT_EQ(pars.CmdGrp(), u"XYZ"_s);
    EXPECT_EQ(pars.CmdCmd(), u"go"_s);
    pars.Clear(false);
    // The allowed groups are the owner's setting, not part of a line, so this way of clearing
    // keeps them.
    EXPECT_EQ(pars.UserCmdGrpsAllowed, u"ABC,xyz"_s);
    EXPECT_EQ(pars.Count(), 1);
    EXPECT_EQ(pars.AllParamsAndCmdPrepared(), QString());
}

// Everything a fill leaves that a caller reads.
QStringList parsed(const TQZCmdPars &pars)
{
    // Collects the accessors' texts into one list, so that two parsers can be compared in a single
    // step.
    QStringList out{pars.CmdFull(),
                    pars.CmdGrp(),
                    pars.CmdCmd(),
                    pars.AllParamsPrepared(),
                    pars.AllParamsAndCmdPrepared(),
                    pars.OriginalDataSrc()};
    for (int i = 0; i < pars.Count(); ++i)
        out << pars.GetCmdPar(i) << pars.CmdParOri(i) << pars.GetCmdParDef(i, {}, false, true);
    // Which entries exist: a missing one gives the default, an empty one itself.
    for (int i = 0; i <= pars.Count(); ++i)
        out << pars.GetCmdParDef(i, u"-", false, false) << pars.GetCmdParDef(i, u"-", false, true);
    return out;
}

// A parser keeps buffers and names from line to line: each line must still come out as from a
// fresh parser, and the texts a caller took from the line before must keep their values.
TEST(CmdPars, ReusedParserParsesEachLineAsAFreshOne)
{
    // The order of the lines is the test. Short texts follow long ones, fewer parameters follow
    // more, and failed calls stand between good ones, so that remains of the line before would
    // show up.
    struct Line
    {
        QString text;
        // Xyz_go comes three times and is allowed as a group only the second time, so a remembered
        // name must not bring back a group found under other settings.
        QString userGroups;
    } lines[] = {
        {u"STR_UPPERCASE(abc1)"_s, {}},
        {u"@x=@result"_s, {}},
        {u"STR_UPPERCASE(abc1)"_s, {}},
        {u"@x=@result"_s, {}},
        {u"STR_UPPERCASE(a much longer parameter than before)"_s, {}},
        {u"STR_UPPERCASE(x)"_s, {}},
        {u"N=a#b#c#d"_s, {}},
        {u"N=a"_s, {}},
        {u"N"_s, {}},
        {u"N=\"q\"\"x\"#%TEMP%#a$23b"_s, {}},
        {u"COPYFILE(a.txt,'b, c.txt');"_s, {}},
        {u"Xyz_go=1"_s, {}},
        {u"Xyz_go=1"_s, u"xyz"_s},
        {u"Xyz_go=1"_s, {}},
        {u"win_show=x"_s, {}},
        {u"WIN_show=x"_s, {}},
        {u""_s, {}},
        {u"F()"_s, {}},
        {u"N=f(x)y"_s, {}},
        {u"(x"_s, {}},
        {u"F(a)"_s, {}},
        // Long texts and names are not kept for the lines that follow.
        {u"N="_s + QString(2000, u'x') + u"#y"_s, {}},
        {u"N=a#b"_s, {}},
        {QString(100, u'L'), {}},
        {QString(100, u'L') + u"=1"_s, {}},
        {u"N=a#b"_s, {}},
    };
    TQZCmdPars reused;
    QList<QStringList> taken;
    QList<QStringList> expected;
    for (const Line &line : lines) {
        SCOPED_TRACE(line.text.toStdString());
        // New for each line, so it can carry nothing over and serves as the measure for the reused
        // parser.
        TQZCmdPars fresh;
        fresh.UserCmdGrpsAllowed = line.userGroups;
        fresh.FillFromData(line.text);
        // Set before the fill, which looks the group up in it.
        reused.UserCmdGrpsAllowed = line.userGroups;
        // Half the lines as a view, which the parser cannot share.
        if (taken.size() % 2)
            reused.FillFromData(QStringView(line.text));
        else
            reused.FillFromData(line.text);
        EXPECT_EQ(parsed(reused), parsed(fresh));
        // The list grows by one with each line, so its size also decides whether the next line
        // goes in as a string or as a view.
        taken.append(parsed(reused));
        expected.append(parsed(fresh));
    }
    // Compared again after all fills: a later line that wrote into a buffer still shared with
    // these texts would have changed them by now.
    for (qsizetype i = 0; i < taken.size(); ++i)
        EXPECT_EQ(taken[i], expected[i]) << "texts taken from line " << i;
}

} // namespace
