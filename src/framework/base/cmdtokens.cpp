#include "framework/base/cmdtokens.h"

#include "framework/base/appidentity.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Every switch the program reads, upper-cased: the one list that tells a switch the program
// knows from one it ignores (and an absolute path from a "/" switch). By the part reading them.
QSet<QString> programSwitchNames()
{
    constexpr QStringView groups[] = {
        u"cmd last lastnq tsc TESTSCR",                                    // sources, window
        u"debug debugstd nodebug LOGFROMZERO CLEARLOGBEFORE BAKLOGBEFORE", // the log
        u"logfilename logcachesize logsuffix savelog",                     // the log's files
        u"changesyspw startwait closewait",                                // start and stop
        u"formpos monitor noloadform nosaveform",                          // form positions
        u"ANSI2OEM OEM2ANSI paroptions params",                            // command texts
        u"USRDATDIR BASDATDIR CHANGEDB initowner noinitowner",             // the family
        u"GI SILENT NOSTOPFB CANSTOPFBDEF FILENAME",                       // Firebird tools
        u"h help ? version",                                               // help, version
        // The options Qt's application object takes with a display.
        u"platform platformpluginpath platformtheme plugin qmljsdebugger qwindowgeometry",
        u"qwindowicon qwindowtitle reverse session display geometry style stylesheet",
        u"widgetcount",
    };
    QSet<QString> upper;
    for (QStringView group : groups) {
        for (QStringView name : group.tokenize(u' ', Qt::SkipEmptyParts))
            upper.insert(name.toString().toUpper());
    }
    return upper;
}

struct CmdLineState
{
    QMutex mutex;
    QStringList args;
    // Upper-cased.
    QSet<QString> switchNames = programSwitchNames();
};

CmdLineState &state()
{
    static CmdLineState s;
    return s;
}

} // namespace

QStringList CmdLineArgs()
{
    CmdLineState &s = state();
    QMutexLocker lock(&s.mutex);
    return s.args;
}

void SetCmdLineArgs(const QStringList &Args)
{
    CmdLineState &s = state();
    QMutexLocker lock(&s.mutex);
    s.args = Args;
}

namespace {

// The token reader ends a token at any character up to code 32 and opens a quoted part at a
// double quote: a text holding one of them, or an empty one, is read back only in quotes.
bool needsCmdQuotes(QStringView Text)
{
    return Text.isEmpty() || std::any_of(Text.begin(), Text.end(),
                                         [](QChar c) { return c.unicode() <= 32 || c == u'"'; });
}

} // namespace

QString QuoteCmdArg(QStringView Arg)
{
    return QuoteCmdArgAs(Arg, Arg);
}

QString QuoteCmdArgAs(QStringView Arg, QStringView Shown)
{
    if (!needsCmdQuotes(Arg))
        return Shown.toString();
    return u'"' + Shown.toString().replace(u"\""_s, u"\"\""_s) + u'"';
}

QString CmdLineText()
{
    QStringList parts;
    for (const QString &arg : CmdLineArgs())
        parts.append(QuoteCmdArg(arg));
    return parts.join(u' ');
}

void RegisterCmdSwitchNames(const QStringList &Names)
{
    CmdLineState &s = state();
    QMutexLocker lock(&s.mutex);
    for (const QString &name : Names)
        s.switchNames.insert(name.toUpper());
}

bool IsCmdSwitchesEnd(QStringView Text)
{
    return Text == u"--";
}

int CmdSwitchesEndIndex()
{
    const QStringList args = CmdLineArgs();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (IsCmdSwitchesEnd(args[i]))
            return int(i);
    }
    return 0;
}

QStringView CmdSwitchName(QStringView Text)
{
    QStringView name = Text.mid(1);
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] == u'=' || name[i] == u':')
            return name.left(i);
    }
    return name;
}

bool IsKnownCmdSwitchName(QStringView Name)
{
    if (Name.isEmpty())
        return false;
    CmdLineState &s = state();
    QMutexLocker lock(&s.mutex);
    return s.switchNames.contains(Name.toString().toUpper());
}

bool IsCmdSwitchText(QStringView Text)
{
    if (Text.startsWith(u'-'))
        return true;
    return Text.startsWith(u'/') && IsKnownCmdSwitchName(CmdSwitchName(Text));
}

int NextCmdToken(QStringView CmdLine, int Pos, QString &Token, bool &HasToken, bool &IsSwitch)
{
    Token.clear();
    HasToken = false;
    IsSwitch = false;
    const qsizetype len = CmdLine.size();
    qsizetype i = qMax(Pos, 1) - 1;
    while (i < len && CmdLine[i].unicode() <= 32)
        ++i;
    if (i >= len)
        return int(i) + 1;
    HasToken = true;
    const qsizetype start = i;
    bool quoted = false;
    while (i < len) {
        const QChar c = CmdLine[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < len && CmdLine[i + 1] == u'"') {
                    Token += u'"';
                    i += 2;
                    continue;
                }
                quoted = false;
                ++i;
                continue;
            }
            Token += c;
            ++i;
            continue;
        }
        if (c.unicode() <= 32)
            break;
        if (c == u'"') {
            quoted = true;
            ++i;
            continue;
        }
        Token += c;
        ++i;
    }
    // A switch starts the token itself, before any quote.
    const QStringView raw = CmdLine.mid(start, i - start);
    if (!raw.startsWith(u'"')) {
        const qsizetype quote = raw.indexOf(u'"');
        IsSwitch = IsCmdSwitchText(quote < 0 ? raw : raw.left(quote));
    }
    return int(i) + 1;
}

namespace {

// The tokens after the program: the arguments as the process got them, never the command-line
// text re-read (a switch in quotes would read back as no switch).
QStringList cmdTokens(bool skipSwitches)
{
    const QStringList args = CmdLineArgs();
    QStringList tokens;
    bool switchesEnded = false;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        const bool isSwitch = !switchesEnded && IsCmdSwitchText(arg);
        if (isSwitch && IsCmdSwitchesEnd(arg))
            switchesEnded = true;
        if (skipSwitches && isSwitch)
            continue;
        tokens.append(arg);
    }
    return tokens;
}

} // namespace

int CmdParamCount(bool fSkipSwitches)
{
    return int(cmdTokens(fSkipSwitches).size());
}

void CmdParamStr(int Index, bool fSkipSwitches, QString &Param)
{
    if (Index == 0) {
        Param = AppExeName();
        return;
    }
    Param = cmdTokens(fSkipSwitches).value(Index - 1);
}

QString CmdParamStr(int Index, bool fSkipSwitches)
{
    QString param;
    CmdParamStr(Index, fSkipSwitches, param);
    return param;
}
