/*
 * Finds switches and their values in the process's arguments. The value getters turn a name into a
 * prefix such as "name=" and search for it through FindCmdSwitch, which leaves the index of a hit
 * in scanPosition; the value is then cut from that argument. The index is a single global without
 * a lock, shared by all searches, so another successful lookup between two fcsContinue searches
 * moves the point where the second one starts.
 */
#include "framework/base/commandline.h"

#include "framework/base/basehooks.h"
#include "framework/base/cmdtokens.h"
#include "framework/base/textmacros.h"
#include "platform/rtlstrings.h"

using namespace Qt::StringLiterals;

namespace {

// Index into CmdLineArgs of the last hit; a search that finds nothing leaves it unchanged.
int scanPosition = 0;

// The platform's parameter: the argument as the process received it.
QString paramStr(int index)
{
    return CmdLineArgs().value(index);
}

// Only param is folded here: upperSwitch must come upper-cased unless fcsCaseSensitive is set.
// fcsPrefix wins over fcsWithValue.
bool switchMatches(QStringView param, QStringView upperSwitch, int options)
{
    const bool caseSensitive = options & fcsCaseSensitive;
    QString text = param.mid(1).toString();
    if (!caseSensitive)
        text = AnsiUpperCase(text);
    if (options & fcsPrefix)
        return QStringView(text).left(upperSwitch.size()) == upperSwitch;
    if (options & fcsWithValue) {
        QStringView name = text;
        const qsizetype eq = name.indexOf(u'=');
        if (eq >= 0)
            name = name.left(eq);
        const qsizetype colon = name.indexOf(u':');
        if (colon >= 0)
            name = name.left(colon);
        // Nothing was cut off, so there is no "=" or ":" and no value. For "-log:a=b" the two cuts
        // leave "LOG:A", then "LOG".
        if (name.size() >= text.size())
            return false;
        return name == upperSwitch;
    }
    return text == upperSwitch;
}

} // namespace

void GetCmdLineArgsText(QString &Text)
{
    // The text is rebuilt from the arguments, the program first: the rest after the program is
    // the arguments 1 to n in the same form.
    const QStringList args = CmdLineArgs();
    const auto hooks = BaseHooks();
    QStringList parts;
    // The real argument decides on the quotes, so they stay even when the shown text has no
    // blanks.
    for (qsizetype i = 1; i < args.size(); ++i)
        parts.append(QuoteCmdArgAs(args[i], hooks->ShownCmdArg(args[i])));
    Text = parts.join(u' ');
}

bool FindCmdSwitch(QStringView Switch, int Options)
{
    const QString upperSwitch =
        (Options & fcsCaseSensitive) ? Switch.toString() : AnsiUpperCase(Switch);
    const int start = (Options & fcsContinue) ? qMax(scanPosition, 1) : 1;
    const int count = CmdParamCount(false);
    const int switchesEnd = CmdSwitchesEndIndex();
    for (int i = start; i <= count; ++i) {
        // Without this skip, a search for an empty switch would take "--" itself as a parameter.
        if (i == switchesEnd)
            continue;
        const QString param = paramStr(i);
        const bool isSwitch =
            (switchesEnd == 0 || i < switchesEnd) && !param.isEmpty() && IsCmdSwitchText(param);
        // An empty Switch finds a plain parameter: in "-a -- -b" with Options 0 it stops at index
        // 3.
        const bool match =
            isSwitch ? switchMatches(param, upperSwitch, Options) : upperSwitch.isEmpty();
        if (match) {
            scanPosition = i;
            return true;
        }
    }
    return false;
}

int CmdSwitchScanPos()
{
    return scanPosition;
}

bool HasCmdSwitch(QStringView Switch)
{
    return FindCmdSwitch(Switch, 0);
}

bool CmdSwitchOrValue(QStringView Switch)
{
    return FindCmdSwitch(Switch, fcsWithValue);
}

bool GetCmdSwitchText(QStringView Prefix, int Flags, QString &Value)
{
    if (!FindCmdSwitch(Prefix, fcsPrefix))
        return false;
    // The 1 is the leading "-" or "/": "-tsc=/a" with the prefix "tsc=" gives "/a".
    Value = paramStr(scanPosition).mid(1 + Prefix.size());
    if (!(Flags & gcsKeepCase)) {
        if (Flags & gcsUpperCase)
            Value = AnsiUpperCase(Value);
        else if (Flags & gcsLowerCase)
            Value = AnsiLowerCase(Value);
    }
    // Expanded after the case change, so the inserted text keeps its own case.
    if (!(Flags & gcsNoEnvMacros))
        ExpandEnvMacros(Value);
    return true;
}

// The "=" form is searched through all arguments first: "-n:1 -n=2" gives "2".
bool GetCmdSwitchValue(QStringView Name, QString &Value)
{
    return GetCmdSwitchText(Name.toString() + u'=', 0, Value) ||
           GetCmdSwitchText(Name.toString() + u':', 0, Value);
}

void GetCmdSwitchValueDef(QStringView Name, QStringView Default, QString &Value)
{
    if (!GetCmdSwitchValue(Name, Value))
        Value = Default.toString();
}

QString GetCmdSwitchValueDef(QStringView Name, QStringView Default)
{
    QString value;
    GetCmdSwitchValueDef(Name, Default, value);
    return value;
}

int32_t GetCmdSwitchInt(QStringView Name, int32_t Default)
{
    QString value;
    if (!GetCmdSwitchValue(Name, value))
        return Default;
    return StrToIntDef(value, Default);
}

QStringList UnknownCmdSwitches()
{
    const QStringList args = CmdLineArgs();
    QStringList unknown;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (IsCmdSwitchesEnd(arg))
            break;
        // An absolute path such as "/tmp/x" is not reported, since "/" makes a switch only with a
        // known name.
        if (IsCmdSwitchText(arg) && !IsKnownCmdSwitchName(CmdSwitchName(arg)))
            unknown << arg;
    }
    return unknown;
}
