#include "framework/base/cmdtokens.h"

#include "framework/base/appidentity.h"
#include "platform/sysinfo.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The framework's switch names, upper-cased.
QSet<QString> frameworkSwitchNames()
{
    const QStringList names = {
        u"cmd"_s,          u"last"_s,           u"lastnq"_s,       u"tsc"_s,
        u"TESTSCR"_s,      u"debug"_s,          u"debugstd"_s,     u"nodebug"_s,
        u"LOGFROMZERO"_s,  u"CLEARLOGBEFORE"_s, u"BAKLOGBEFORE"_s, u"logfilename"_s,
        u"logcachesize"_s, u"logsuffix"_s,      u"savelog"_s,      u"changesyspw"_s,
        u"startwait"_s,    u"closewait"_s,      u"formpos"_s,      u"monitor"_s,
        u"noloadform"_s,   u"nosaveform"_s,     u"ANSI2OEM"_s,     u"OEM2ANSI"_s,
        u"USRDATDIR"_s,    u"BASDATDIR"_s,
    };
    QSet<QString> upper;
    for (const QString &name : names)
        upper.insert(name.toUpper());
    return upper;
}

struct CmdLineState
{
    QMutex mutex;
    std::optional<QStringList> args;
    // Upper-cased; the switches of the framework and of the program.
    QSet<QString> switchNames = frameworkSwitchNames();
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
    if (!s.args)
        s.args = processArguments();
    return *s.args;
}

void SetCmdLineArgs(const QStringList &Args)
{
    CmdLineState &s = state();
    QMutexLocker lock(&s.mutex);
    s.args = Args;
}

QString QuoteCmdArg(QStringView Arg)
{
    const bool needsQuotes =
        Arg.isEmpty() || Arg.contains(u' ') || Arg.contains(u'"') || Arg.contains(u'\t');
    if (!needsQuotes)
        return Arg.toString();
    QString quoted = Arg.toString();
    quoted.replace(u"\""_s, u"\"\""_s);
    return u'"' + quoted + u'"';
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

bool IsCmdSwitchText(QStringView Text)
{
    if (Text.startsWith(u'-'))
        return true;
    if (!Text.startsWith(u'/'))
        return false;
    QStringView name = Text.mid(1);
    const qsizetype end = [&] {
        for (qsizetype i = 0; i < name.size(); ++i) {
            if (name[i] == u'=' || name[i] == u':')
                return i;
        }
        return name.size();
    }();
    name = name.left(end);
    if (name.isEmpty())
        return false;
    CmdLineState &s = state();
    QMutexLocker lock(&s.mutex);
    return s.switchNames.contains(name.toString().toUpper());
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

// The tokens after the program.
QStringList cmdTokens(bool skipSwitches)
{
    const QString line = CmdLineText();
    QStringList tokens;
    QString token;
    bool hasToken = false;
    bool isSwitch = false;
    bool switchesEnded = false;
    int pos = NextCmdToken(line, 1, token, hasToken, isSwitch);
    while (true) {
        pos = NextCmdToken(line, pos, token, hasToken, isSwitch);
        if (!hasToken)
            break;
        if (switchesEnded) {
            isSwitch = false;
        } else if (isSwitch && IsCmdSwitchesEnd(token)) {
            switchesEnded = true;
        }
        if (skipSwitches && isSwitch)
            continue;
        tokens.append(token);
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
