/*
 * Checks the LOG and INT command groups, which adjust the log, the interpreter's options, the
 * parser and the stream block size, and which encode passwords. Each test runs a command line and
 * then reads the setting it should have changed, mostly from a table of rows. The fixture installs
 * both groups before a test and removes them after it. The log, the block size and the remembered
 * secrets are shared by the whole process, so tests that touch them hold a guard that restores
 * them even when an assertion leaves the test early.
 */
#include "framework/commands/logintcommands.h"

#include "framework/base/appidentity.h"
#include "framework/base/log.h"
#include "framework/base/logengine.h"
#include "framework/commands/cmdsecrets.h"
#include "framework/text/formatbase.h"
#include "framework/text/scrambler.h"
#include "framework/text/seplists.h"
#include "framework/text/streams.h"
#include "platform/datetime.h"
#include "support/cmdinterpreter.h"
#include "support/qtprinters.h"
#include "support/scopedsetting.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <array>

using namespace Qt::StringLiterals;

namespace {

class LogIntCommands : public ::testing::Test
{
protected:
    LogIntCommands() { InstallLogIntCmdGroups(); }
    ~LogIntCommands() override
    {
        // An empty handler takes the group out of the shared table, so tests that run later in
        // this process do not find it.
        SetQZCmdGroupHandler(u"LOG", {});
        SetQZCmdGroupHandler(u"INT", {});
    }

    CmdInterpreter in;
    // A reference into `in`, which therefore has to be declared first.
    TQZCommand &cmd = in.cmd;
};

TEST_F(LogIntCommands, SwitchesAreOnOnlyForTheTextOne)
{
    struct Case
    {
        QString line;
        bool TQZCommand::*flag;
        bool expected;
    } cases[] = {
        {u"LOG_DISPLAYCOMMANDS(1)"_s, &TQZCommand::fDisplayCommands, true},
        {u"LOG_DISPLAYCOMMANDS(true)"_s, &TQZCommand::fDisplayCommands, false},
        {u"log_displayerrors(0)"_s, &TQZCommand::fDisplayErrors, false},
        {u"LOG_DISPLAYERRORS(1)"_s, &TQZCommand::fDisplayErrors, true},
        {u"LOG_CLEARERRORAFTERDISPLAY(1)"_s, &TQZCommand::fClearErrorAfterDisplay, true},
        {u"LOG_CLEARERRORAFTERDISPLAY(ano)"_s, &TQZCommand::fClearErrorAfterDisplay, false},
        {u"LOG_LOGCOMMANDS(1)"_s, &TQZCommand::fLogCommands, true},
        {u"LOG_LOGCOMMANDS()"_s, &TQZCommand::fLogCommands, false},
    };
    // A known list of common options, so that the check after the loop can tell whether
    // LOG_LOGCOMMANDS touched it.
    cmd.SetCommonParams(u"2");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // The flag starts at the opposite value, so a command that does nothing fails its row.
        // Just the text 1 switches on: true, ano and an empty parameter all give false.
        cmd.*c.flag = !c.expected;
        EXPECT_TRUE(in.run(c.line));
        EXPECT_EQ(cmd.*c.flag, c.expected);
    }
    // LOGCOMMANDS sets the flag alone.
    EXPECT_EQ(cmd.CommonParams(), u"2"_s);
    cmd.fDisplayCommands = false;
    // A name that an installed group does not know is still reported as not handled.
    EXPECT_FALSE(in.run(u"LOG_NOSUCH(1)"_s));
    EXPECT_FALSE(in.run(u"INT_NOSUCH(1)"_s));
}

TEST_F(LogIntCommands, SetsTheLogFormatsAndClock)
{
    TLogQZ &log = GlobalLog();
    // The four formats are copied when the guard is built, before any command runs. The array's
    // order has to match the indexes used in the restore below.
    const ScopedRestore keep(
        [&log, saved = std::array{log.LogDateTimeFormatDisplay, log.LogDateTimeFormatFile,
                                  log.LogDeltaTimeFormatDisplay, log.LogDeltaTimeFormatFile}] {
            log.LogDateTimeFormatDisplay = saved[0];
            log.LogDateTimeFormatFile = saved[1];
            log.LogDeltaTimeFormatDisplay = saved[2];
            log.LogDeltaTimeFormatFile = saved[3];
            // Takes off the shift that LOG_SETTIME and LOG_SETFROMZERO put on the log's clock.
            log.SetLogDeltaTime(0, false);
        });
    struct Case
    {
        QString line;
        QString TLogQZ::*field;
    } cases[] = {
        {u"LOG_DISPLAYDATEFORMAT(hh:nn)"_s, &TLogQZ::LogDateTimeFormatDisplay},
        {u"LOG_FILEDATEFORMAT(hh:nn)"_s, &TLogQZ::LogDateTimeFormatFile},
        {u"LOG_DISPLAYDELTAFORMAT(hh:nn)"_s, &TLogQZ::LogDeltaTimeFormatDisplay},
        {u"LOG_FILEDELTAFORMAT(hh:nn)"_s, &TLogQZ::LogDeltaTimeFormatFile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_TRUE(in.run(c.line));
        EXPECT_EQ(log.*c.field, u"hh:nn"_s);
    }

    // The log's lines read the given moment from now on.
    EXPECT_TRUE(in.run(u"LOG_SETTIME(20200102030405006)"_s));
    // The clock runs on after it is set, so the comparison stops at the hour.
    EXPECT_TRUE(DateTimeToCompactText(log.LogGetNow()).startsWith(u"2020010203"_s));
    EXPECT_EQ(in.err.XLastError(), 0);
    // Too few digits, a month 13 and no number at all. Each counts as handled but sets error 127
    // and leaves the clock where it was.
    for (const QString &bad : {u"LOG_SETTIME(202001020304)"_s, u"LOG_SETTIME(20201302030405006)"_s,
                               u"LOG_SETTIME(x)"_s}) {
        SCOPED_TRACE(bad.toStdString());
        in.err.ClearError();
        EXPECT_TRUE(in.run(bad));
        EXPECT_EQ(in.err.XLastError(), 127);
        EXPECT_TRUE(DateTimeToCompactText(log.LogGetNow()).startsWith(u"2020010203"_s));
    }
    EXPECT_TRUE(in.run(u"LOG_SETFROMZERO()"_s));
    // The time is a fraction of a day, so 1/24 is one hour: the clock has restarted at midnight.
    EXPECT_LT(TimeOf(log.LogGetNow()), 1.0 / 24);
}

TEST_F(LogIntCommands, ChangesTheCommonOptions)
{
    // The first parameter of INT_COMMONPARAMSCHANGE holds the options to add, the second those to
    // remove. Removal comes first: from "5", adding '3,5' and removing '5' gives "3,5", whereas
    // the other order would lose the 5. From "2,5", adding 3 and removing 2 gives "5,3", so new
    // options go to the end.
    struct Case
    {
        QString before;
        QString line;
        QString after;
    } cases[] = {
        {u""_s, u"INT_COMMONPARAMS('1,4')"_s, u"1,4"_s},
        {u"5"_s, u"INT_COMMONPARAMSCHANGE('3,5','5')"_s, u"3,5"_s},
        {u"2,5"_s, u"INT_COMMONPARAMSCHANGE(3,2)"_s, u"5,3"_s},
        {u"1,2"_s, u"INT_COMMONPARAMSCHANGE(,'1,2')"_s, u""_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        cmd.SetCommonParams(c.before);
        EXPECT_TRUE(in.run(c.line));
        EXPECT_EQ(cmd.CommonParams(), c.after);
        // The text list and the seven flags hold the same facts twice, so after each row every
        // digit is compared with its flag, including the digits the row did not name.
        for (int digit = 1; digit <= 7; ++digit)
            EXPECT_EQ(ItemInSepList(QString::number(digit), cmd.CommonParams()),
                      digit == 1   ? cmd.fProcFileProcSubFolder
                      : digit == 2 ? cmd.fProcFileCreateMissing
                      : digit == 3 ? cmd.fProcFileDoBackup
                      : digit == 4 ? cmd.fReplaceMissingVars
                      : digit == 5 ? cmd.fLogCommands
                      : digit == 6 ? cmd.fWaitKeyAfter
                                   : cmd.fProcFileShowAllFiles);
    }
}

TEST_F(LogIntCommands, ChangesTheParserOptions)
{
    // The two commands work on option 1 in opposite senses. INT_PARSXMLTXTSTR(0) adds it, and 1 or
    // an unreadable word removes it; INT_PARSXMLTXTSTRALL(1) adds it and 0 removes it. Other
    // options in the list stay.
    struct Case
    {
        QString before;
        QString line;
        QString after;
    } cases[] = {
        {u""_s, u"INT_PAROPTIONS('2,4')"_s, u"2,4"_s},
        {u"4"_s, u"INT_PARSXMLTXTSTR(0)"_s, u"4,1"_s},
        {u"1,4"_s, u"INT_PARSXMLTXTSTR(1)"_s, u"4"_s},
        {u"1"_s, u"INT_PARSXMLTXTSTR(x)"_s, u""_s},
        {u"2"_s, u"INT_PARSXMLTXTSTRALL(1)"_s, u"2,1"_s},
        {u"1,2"_s, u"INT_PARSXMLTXTSTRALL(0)"_s, u"2"_s},
    };
    TQZCmdPars *pars = cmd.CmdPars();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        pars->SetParOptions(c.before);
        EXPECT_TRUE(in.run(c.line));
        EXPECT_EQ(pars->ParOptions(), c.after);
    }
}

TEST_F(LogIntCommands, ChangesTheSeparatorsOfTheAssignmentForm)
{
    TQZCmdPars *pars = cmd.CmdPars();
    EXPECT_TRUE(in.run(u"INT_PARAMSSEPARATOR(;)"_s));
    // CMD is no known command, so the answer of run is not checked. What matters is how the parser
    // split the line: Count is 3 because the name is counted along with a and b.
    in.run(u"CMD=a;b"_s);
    EXPECT_EQ(pars->CmdCmd(), u"CMD"_s);
    EXPECT_EQ(pars->Count(), 3);
    EXPECT_EQ(pars->GetCmdPar(2), u"b"_s);

    EXPECT_TRUE(in.run(u"INT_CMDPARAMSSEPARATOR(::)"_s));
    // Once the separators are :: and ; the former ones are plain characters, which is why a=1 and
    // b#2 come through whole.
    in.run(u"CMD::a=1;b#2"_s);
    EXPECT_EQ(pars->CmdCmd(), u"CMD"_s);
    EXPECT_EQ(pars->GetCmdPar(1), u"a=1"_s);
    EXPECT_EQ(pars->GetCmdPar(2), u"b#2"_s);

    // An empty separator would split nothing sensibly: refused, the old one stays.
    EXPECT_TRUE(in.run(u"INT_PARAMSSEPARATOR()"_s));
    EXPECT_EQ(in.err.XLastError(), 126);
    QString cmdSep, parSep;
    // Both separators are read back, which shows that the refused command changed neither of them.
    QZCmdParsSeparators(*pars, cmdSep, parSep);
    EXPECT_EQ(cmdSep, u"::"_s);
    EXPECT_EQ(parSep, u";"_s);

    // The separators belong to one parser object: a new one still splits at = and #.
    TQZCmdPars fresh;
    QZCmdParsSeparators(fresh, cmdSep, parSep);
    EXPECT_EQ(cmdSep, u"="_s);
    EXPECT_EQ(parSep, u"#"_s);
}

TEST_F(LogIntCommands, ParsexSwitchesTheValueForms)
{
    cmd.SetVariable(u"x", u"val");
    struct Case
    {
        QString word;
        bool allow;
    } cases[] = {{u"0"_s, false}, {u"ano"_s, true}, {u"maybe"_s, false}, {u"1"_s, true}};
    // Here the word ano counts as yes, unlike in the LOG switches, and an unknown word such as
    // maybe counts as no.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.word.toStdString());
        EXPECT_TRUE(in.run(u"INT_PARSEX("_s + c.word + u')'));
        EXPECT_EQ(cmd.fParsAllowVars, c.allow);
        // The line is parsed without being run. The switch decides whether GetPar replaces @x by
        // the variable's value or hands it over as written.
        cmd.CmdPars()->FillFromData(u"X(@x)");
        EXPECT_EQ(cmd.GetPar(1), c.allow ? u"val"_s : u"@x"_s);
    }
}

TEST_F(LogIntCommands, ErrstrAnswersTheAccumulatedErrorText)
{
    EXPECT_EQ(in.runText(u"INT_ERRSTR"_s), QString());
    // Two errors are added, so that the answer has to hold the accumulated text and not just the
    // latest error.
    in.err.AddError(103, u"a.txt", false, false);
    in.err.AddError(105, u"b.txt", false, false);
    const QString text = in.runText(u"INT_ERRSTR"_s);
    EXPECT_EQ(text, in.err.EStr());
    EXPECT_TRUE(text.contains(u"a.txt"_s) && text.contains(u"b.txt"_s)) << text.toStdString();
}

TEST_F(LogIntCommands, SetsTheStreamReadBlockSize)
{
    // The block size applies to the whole process and goes back to its old value when this guard
    // is destroyed.
    const auto keep = saveSetting(StreamReadBlockSize, SetStreamReadBlockSize);
    struct Case
    {
        QString line;
        int32_t expected;
    } cases[] = {
        {u"INT_STREAMREADCACHESIZE(4096)"_s, 4096}, {u"INT_STREAMREADCACHESIZE(0)"_s, 4096},
        {u"INT_STREAMREADCACHESIZE(-5)"_s, 4096},   {u"INT_STREAMREADCACHESIZE()"_s, 128},
        {u"INT_STREAMREADCACHESIZE(abc)"_s, 128},
    };
    // The rows depend on their order. 4096 is set first, so 0 and -5 can be seen to leave it in
    // place, while an empty or unreadable size gives 128.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_TRUE(in.run(c.line));
        EXPECT_EQ(StreamReadBlockSize(), c.expected);
    }
}

TEST_F(LogIntCommands, EncodetxtGivesTheFormPasswordParametersTake)
{
    // Encoded passwords are remembered for masking later log lines. Without the clean-up, words
    // such as abc would go on being masked in the tests that follow.
    const ScopedRestore secrets([] { ClearLogSecrets(); });
    // The key used when none is given or when the given one is no number. It differs from machine
    // to machine, so the rows check by decoding and not against fixed texts.
    const uint32_t machine = uint32_t(SystemVolumeSerial());
    struct Case
    {
        QString line;
        QString text;
        uint32_t key;
    } cases[] = {
        {u"INT_ENCODETXT(heslo)"_s, u"heslo"_s, machine},
        {u"INT_ENCODETXT(Žluťoučký kůň,12345)"_s, u"Žluťoučký kůň"_s, 12345},
        {u"INT_ENCODETXT(abc,0x1F)"_s, u"abc"_s, 31},
        {u"INT_ENCODETXT(abc,nokey)"_s, u"abc"_s, machine},
        {u"INT_ENCODETXT(abc,0x100000005)"_s, u"abc"_s, 5},
    };
    // Keys may be decimal or hexadecimal, and 32 bits are kept: 0x1F is 31, and 0x100000005 loses
    // its top digit and becomes 5.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        in.shown.clear();
        const QString encoded = in.runText(c.line);
        EXPECT_FALSE(encoded.isEmpty());
        EXPECT_TRUE(QRegularExpression(u"^[A-P]+$"_s).match(encoded).hasMatch())
            << encoded.toStdString();
        EXPECT_EQ(UnscrambleTwinChars(encoded, c.key), c.text);
        // The encoded text is also shown, exactly once, which is why the list is emptied for each
        // row.
        EXPECT_EQ(in.shown, QStringList{encoded});
    }
    in.shown.clear();
    EXPECT_EQ(in.runText(u"INT_ENCODETXT(,5)"_s), QString());
    EXPECT_EQ(in.err.XLastError(), 127);
    EXPECT_EQ(in.shown.size(), 1); // the error, no encoded text
    // A parameter that takes a scrambled password gives back the text on this machine.
    const QString encoded = in.runText(u"INT_ENCODETXT(tajne)"_s);
    // Encoded without a key, the text carries this machine's key, and the password reader takes no
    // key of its own.
    cmd.CmdPars()->FillFromData(u"X("_s + encoded + u')');
    EXPECT_EQ(cmd.GetParGetDecodedPassword(1), u"tajne"_s);
}

TEST_F(LogIntCommands, EncodetxtPasswordNeverReachesTheLog)
{
    const ScopedRestore secrets([] { ClearLogSecrets(); });
    TLogQZ &log = GlobalLog();
    cmd.OnDisplayLog = nullptr;
    // Commands have to be logged at all, or the checks for absent passwords would prove nothing.
    cmd.fLogCommands = true;
    cmd.fDisplayCommands = true;
    // The second password reaches the command through a variable, so masking the written @pw would
    // not be enough: its value must be masked too.
    cmd.SetVariable(u"pw", u"zVariable9");
    EXPECT_TRUE(in.run(u"INT_ENCODETXT('tajneHeslo1',77)"_s));
    EXPECT_TRUE(in.run(u"INT_ENCODETXT(@pw,77)"_s));
    // An ordinary log line, no command. Both passwords have to be masked here as well, because
    // their values were remembered when they were encoded.
    Log(nullptr, 0, u"later tajneHeslo1 and zVariable9"_s);
    // The ring of the last lines (earlier tests' lines may fill it).
    const QStringList lines = log.LastLogLines();
    ASSERT_FALSE(lines.isEmpty());
    // Absence alone would also hold if the command had not been logged, so at least one masked
    // command line must be found.
    bool lineSeen = false;
    for (const QString &line : lines) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_FALSE(line.contains(u"tajneHeslo1"_s));
        EXPECT_FALSE(line.contains(u"zVariable9"_s));
        lineSeen = lineSeen || line.contains(u"INT_ENCODETXT=***"_s);
    }
    EXPECT_TRUE(lineSeen) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines.last().endsWith(u"later *** and ***"_s));

    // The display gets the masked line too.
    QStringList shown;
    cmd.OnDisplayLog = [&shown](const QString &text) { shown.append(text); };
    // A password not used before, so that its masking cannot come from the values remembered
    // above.
    EXPECT_TRUE(in.run(u"INT_ENCODETXT('tajneHeslo2',77)"_s));
    ASSERT_FALSE(shown.isEmpty());
    for (const QString &text : shown)
        EXPECT_FALSE(text.contains(u"tajneHeslo2"_s)) << text.toStdString();

    // Parameter 1 is listed as secret whatever the case of the names, and a command without
    // secrets gives an empty list.
    EXPECT_EQ(QZCmdSecretParams(u"int", u"encodetxt"), QList<int>{1});
    EXPECT_TRUE(QZCmdSecretParams(u"INT", u"ERRSTR").isEmpty());
}

} // namespace
