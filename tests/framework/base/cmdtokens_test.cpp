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
    // The whole argument was quoted, so the switch counts as a parameter here.
    EXPECT_EQ(CmdParamCount(true), 3);
    EXPECT_EQ(CmdParamStr(1, true), u"/tsc=C:\\a b\\x.tsc"_s);
    EXPECT_EQ(CmdParamStr(2, true), u"my file.tsc"_s);
    EXPECT_EQ(CmdParamStr(3, true), u"say \"hi\""_s);
    EXPECT_EQ(CmdParamStr(1, false), u"-DEBUG"_s);
    EXPECT_EQ(CmdParamStr(9, false), QString());
    EXPECT_EQ(CmdParamStr(0, false), AppExeName());
}

TEST(CmdTokens, SwitchSkippedBeforeQuotedFileName)
{
    SetCmdLineArgs({u"tessmar"_s, u"-debug"_s, u"C:\\my data\\run.tsc"_s});
    EXPECT_EQ(CmdParamStr(1, true), u"C:\\my data\\run.tsc"_s);
    EXPECT_EQ(CmdParamCount(true), 1);
}
