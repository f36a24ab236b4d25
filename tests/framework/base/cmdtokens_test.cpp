#include "framework/base/cmdtokens.h"

#include "framework/base/appidentity.h"
#include "support/qtprinters.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Token
{
    QString token;
    bool isSwitch;
};

QList<Token> allTokens(const QString &line)
{
    QList<Token> tokens;
    QString token;
    bool hasToken = false;
    bool isSwitch = false;
    int pos = 1;
    while (true) {
        pos = NextCmdToken(line, pos, token, hasToken, isSwitch);
        if (!hasToken)
            break;
        tokens.append({token, isSwitch});
    }
    return tokens;
}

} // namespace

TEST(CmdTokens, SplitsQuotesAndSwitches)
{
    struct Case
    {
        QString line;
        QList<Token> expected;
    };
    const Case cases[] = {
        {u"  a\tb  "_s, {{u"a"_s, false}, {u"b"_s, false}}},
        {u"\"a b\" c"_s, {{u"a b"_s, false}, {u"c"_s, false}}},
        // A quoted part may sit inside a token; doubled quotes give one.
        {u"x\"a b\"y \"say \"\"hi\"\"\""_s, {{u"xa by"_s, false}, {u"say \"hi\""_s, false}}},
        {u"-debug -tsc=\"a b.tsc\""_s, {{u"-debug"_s, true}, {u"-tsc=a b.tsc"_s, true}}},
        // A quote before the switch character: a parameter, not a switch.
        {u"\"/tsc=C:\\a b\\x.tsc\" \"-x\""_s,
         {{u"/tsc=C:\\a b\\x.tsc"_s, false}, {u"-x"_s, false}}},
        // "/" starts a switch only for a known switch name; paths stay parameters.
        {u"/DEBUG /tsc:x /home/u/a.tsc /unknown"_s,
         {{u"/DEBUG"_s, true},
          {u"/tsc:x"_s, true},
          {u"/home/u/a.tsc"_s, false},
          {u"/unknown"_s, false}}},
        {u"\"\" x"_s, {{QString(), false}, {u"x"_s, false}}},
        {u"\"open"_s, {{u"open"_s, false}}},
        {QString(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        const QList<Token> tokens = allTokens(c.line);
        ASSERT_EQ(tokens.size(), c.expected.size());
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens[i].token, c.expected[i].token);
            EXPECT_EQ(tokens[i].isSwitch, c.expected[i].isSwitch);
        }
    }
}

TEST(CmdTokens, RegisteredNamesBecomeSlashSwitches)
{
    EXPECT_FALSE(IsCmdSwitchText(u"/myswitch=1"));
    RegisterCmdSwitchNames({u"MySwitch"_s});
    EXPECT_TRUE(IsCmdSwitchText(u"/myswitch=1"));
    EXPECT_TRUE(IsCmdSwitchText(u"/MYSWITCH"));
    EXPECT_TRUE(IsCmdSwitchText(u"-anything"));
    EXPECT_FALSE(IsCmdSwitchText(u"/"));
    EXPECT_FALSE(IsCmdSwitchText(u"file"));
}

TEST(CmdTokens, ParamsOfTheRebuiltCommandLine)
{
    SetCmdLineArgs({u"/opt/t/tessmar"_s, u"-DEBUG"_s, u"/tsc=C:\\a b\\x.tsc"_s, u"my file.tsc"_s,
                    u"say \"hi\""_s});
    EXPECT_EQ(
        CmdLineText(),
        u"/opt/t/tessmar -DEBUG \"/tsc=C:\\a b\\x.tsc\" \"my file.tsc\" \"say \"\"hi\"\"\""_s);
    EXPECT_EQ(CmdParamCount(false), 4);
    // An argument is one token whatever it holds; a switch stays a switch.
    EXPECT_EQ(CmdParamCount(true), 2);
    EXPECT_EQ(CmdParamStr(1, true), u"my file.tsc"_s);
    EXPECT_EQ(CmdParamStr(2, true), u"say \"hi\""_s);
    EXPECT_EQ(CmdParamStr(1, false), u"-DEBUG"_s);
    EXPECT_EQ(CmdParamStr(2, false), u"/tsc=C:\\a b\\x.tsc"_s);
    EXPECT_EQ(CmdParamStr(9, false), QString());
    EXPECT_EQ(CmdParamStr(0, false), AppExeName());
}

// Each argument that is empty or holds a blank or a double quote is wrapped whole in double
// quotes, inner quotes doubled, and reads back from the text as one token; a quoted switch reads
// back as no switch, which is why the switch routines take the arguments.
TEST(CmdTokens, TheRebuiltTextWrapsEachArgumentWhole)
{
    struct Case
    {
        QString arg;
        QString quoted;
        bool isSwitch;
    };
    const Case cases[] = {
        {u"-cmd=WRITELINE(out.txt,a b)"_s, u"\"-cmd=WRITELINE(out.txt,a b)\""_s, true},
        {u"-logfilename=/srv/my logs/x.log"_s, u"\"-logfilename=/srv/my logs/x.log\""_s, true},
        {u"-tsc=/a b/x.tsc"_s, u"\"-tsc=/a b/x.tsc\""_s, true},
        {u"-cmd:a\tb"_s, u"\"-cmd:a\tb\""_s, true},
        {u"-cmd=say \"hi\""_s, u"\"-cmd=say \"\"hi\"\"\""_s, true},
        {u"-cmd=A\nB\r\nC"_s, u"\"-cmd=A\nB\r\nC\""_s, true},
        {u"-cmd="_s, u"-cmd="_s, true},
        {u"-my file"_s, u"\"-my file\""_s, true},
        {u"-a\"b=c"_s, u"\"-a\"\"b=c\""_s, true},
        {u"/tsc=/a b/x.tsc"_s, u"\"/tsc=/a b/x.tsc\""_s, true},
        {u"/home/my dir/a.tsc"_s, u"\"/home/my dir/a.tsc\""_s, false},
        {u"/unknown x"_s, u"\"/unknown x\""_s, false},
        {u"a\u0001b"_s, u"\"a\u0001b\""_s, false},
        {u"\"x\""_s, u"\"\"\"x\"\"\""_s, false},
        {u" "_s, u"\" \""_s, false},
        {QString(), u"\"\""_s, false},
        {u"plain"_s, u"plain"_s, false},
        {u"-debug"_s, u"-debug"_s, true},
    };
    QStringList args{u"tessmar"_s};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arg.toStdString());
        EXPECT_EQ(QuoteCmdArg(c.arg), c.quoted);
        const QList<Token> tokens = allTokens(c.quoted);
        ASSERT_EQ(tokens.size(), 1);
        EXPECT_EQ(tokens[0].token, c.arg);
        EXPECT_EQ(tokens[0].isSwitch, c.isSwitch && c.quoted == c.arg);
        EXPECT_EQ(IsCmdSwitchText(c.arg), c.isSwitch);
        args << c.arg;
    }
    // All of them in one line; the switch routines count the arguments, not the text.
    SetCmdLineArgs(args);
    const QList<Token> tokens = allTokens(CmdLineText());
    ASSERT_EQ(tokens.size(), args.size());
    for (qsizetype i = 1; i < args.size(); ++i)
        EXPECT_EQ(tokens[i].token, args[i]);
    EXPECT_EQ(CmdParamCount(false), int(args.size()) - 1);
    EXPECT_EQ(CmdParamStr(1, true), u"/home/my dir/a.tsc"_s);
}

TEST(CmdTokens, SwitchSkippedBeforeQuotedFileName)
{
    SetCmdLineArgs({u"tessmar"_s, u"-debug"_s, u"C:\\my data\\run.tsc"_s});
    EXPECT_EQ(CmdParamStr(1, true), u"C:\\my data\\run.tsc"_s);
    EXPECT_EQ(CmdParamCount(true), 1);
}
