/*
 * Replaces "%NAME%" parts of a text. The public Expand functions choose the stages by a bit mask
 * and hand the text to expandMacros, which asks the program macros, folder macros, environment and
 * parameters in that fixed order and takes the first answer. Each lookup answers nullopt for an
 * unknown name, which is different from a known but empty value. The environment list and the two
 * configured folder values are shared by all expansions; only the folder values are guarded by
 * macrosMutex. File name resolution expands first and normalises the path afterwards.
 */
#include "framework/base/textmacros.h"
#include "framework/base/textmacros_p.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/cmdtokens.h"
#include "framework/base/errorcodes.h"
#include "framework/base/fileversion.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/text/formatbase.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"

#include <QMutex>
#include <QMutexLocker>

#include <exception>
#include <functional>
#include <optional>

extern char **environ;

using namespace Qt::StringLiterals;

namespace {

QMutex macrosMutex;
QString winDirValue;
QString sysDirValue;

QStringList readEnvironment()
{
    QStringList list;
    try {
        // The loop ends at the closing null pointer, and a null environ gives an empty list.
        for (char **entry = environ; entry && *entry; ++entry) {
            const QString line = QString::fromLocal8Bit(*entry);
            if (!line.startsWith(u'='))
                list.append(line);
        }
    } catch (const std::exception &e) {
        LogException(e, u"GetENVVVAR", cErrCodeException);
    }
    return list;
}

QStringList &environmentList()
{
    // Filled by the first call and kept from then on. The reference lets ReloadEnvironmentList
    // replace the content in place, so a caller holding the list sees the new one and must not
    // keep iterators across a reload.
    static QStringList list = readEnvironment();
    return list;
}

// ---- The stages of the expansion

enum Stage { StageApp = 1, StageDir = 2, StageEnv = 4, StageParams = 8 };

// The text macros' values for one expansion: one moment for all date and time macros, the
// computer name only when asked for.
class AppMacros
{
public:
    explicit AppMacros(TDateTime now) : m_now(now) { DecodeDate(m_now, m_year, m_month, m_day); }

    std::optional<QString> value(const QString &upperName) const
    {
        using Getter = std::function<QString(const AppMacros &)>;
        // Built once and shared by all instances, which is why each getter takes the instance as
        // its argument instead of capturing one. The names are compared exactly, so the caller
        // must pass the name in upper case.
        static const QList<std::pair<QString, Getter>> table = {
            {u"APPNAME"_s, [](const AppMacros &) { return AppFileName(); }},
            {u"APPNAMENOEXT"_s, [](const AppMacros &) { return AppNameNoExt(); }},
            {u"DATEDB"_s, [](const AppMacros &m) { return m.format(u"yymmdd"); }},
            {u"DATEDB2"_s, [](const AppMacros &m) { return m.format(u"yyyymmdd"); }},
            {u"TIMEDB"_s, [](const AppMacros &m) { return m.format(u"hhnnss"); }},
            {u"TIMEDB2"_s, [](const AppMacros &m) { return m.format(u"hhnnsszzz"); }},
            {u"DATEDOW"_s, [](const AppMacros &m) { return QString::number(m.isoDayOfWeek()); }},
            {u"DATEDOWN"_s, [](const AppMacros &m) { return m.format(u"ddd"); }},
            {u"DATEDOWNL"_s, [](const AppMacros &m) { return m.format(u"dddd"); }},
            {u"DATEDOM"_s, [](const AppMacros &m) { return QString::number(m.m_day); }},
            {u"DATEDOY"_s, [](const AppMacros &m) { return QString::number(m.dayOfYear()); }},
            {u"DATEWOM"_s, [](const AppMacros &m) { return QString::number(m.weekOfMonth()); }},
            {u"DATEWOY"_s, [](const AppMacros &m) { return QString::number(m.weekOfYear()); }},
            {u"DATETIMEDB"_s, [](const AppMacros &m) { return m.format(u"yymmdd_hhnnss"); }},
            {u"DATETIMEDB2"_s, [](const AppMacros &m) { return m.format(u"yyyymmdd_hhnnss_zzz"); }},
            {u"DATESH"_s,
             [](const AppMacros &m) { return DateTimeToLocaleText(true, false, false, m.m_now); }},
            {u"DATELO"_s,
             [](const AppMacros &m) { return DateTimeToLocaleText(true, false, true, m.m_now); }},
            {u"TIMESH"_s,
             [](const AppMacros &m) {
                 return DateTimeToLocaleText(false, true, false, m.m_now, false);
             }},
            {u"TIMELO"_s,
             [](const AppMacros &m) {
                 return DateTimeToLocaleText(false, true, false, m.m_now, true);
             }},
            {u"APPVERSION"_s, [](const AppMacros &) { return GetAppVersionText(); }},
            {u"WINDIR"_s,
             [](const AppMacros &) {
                 // SetWindowsFolderMacros may write the value from another thread; the copy is
                 // made while the lock is still held.
                 QMutexLocker lock(&macrosMutex);
                 return winDirValue;
             }},
            {u"SYSDIR"_s,
             [](const AppMacros &) {
                 QMutexLocker lock(&macrosMutex);
                 return sysDirValue;
             }},
            {u"TMPDIR"_s, [](const AppMacros &) { return tempFolder(); }},
            {u"APPDATA"_s,
             [](const AppMacros &) { return specialFolderPath(SpecialFolder::AppData); }},
            {u"COMMONAPPDATA"_s,
             [](const AppMacros &) { return specialFolderPath(SpecialFolder::CommonAppData); }},
            {u"LOCALAPPDATA"_s,
             [](const AppMacros &) { return specialFolderPath(SpecialFolder::LocalAppData); }},
            {u"DESKTOPDIR"_s,
             [](const AppMacros &) { return specialFolderPath(SpecialFolder::Desktop); }},
            {u"USERDOCDIR"_s,
             [](const AppMacros &) { return specialFolderPath(SpecialFolder::Documents); }},
            {u"MYPICTURES"_s,
             [](const AppMacros &) { return specialFolderPath(SpecialFolder::Pictures); }},
            {u"APPININAME"_s, [](const AppMacros &) { return GetAppIniFile(); }},
            {u"APPININAMENOPATH"_s,
             [](const AppMacros &) { return ExtractFileName(GetAppIniFile()); }},
            {u"APPINIPATH"_s, [](const AppMacros &) { return GetAppIniDir(); }},
            {u"LOCALCOMPUTERNAME"_s,
             [](const AppMacros &) {
                 QString name;
                 GetComputerNameCached(false, name);
                 return name;
             }},
        };
        for (const auto &[name, getter] : table) {
            if (name == upperName)
                return getter(*this);
        }
        return std::nullopt;
    }

private:
    QString format(QStringView pattern) const { return FormatDateTime(pattern, m_now); }
    // 1 = Monday .. 7 = Sunday.
    int isoDayOfWeek() const { return (DayOfWeek(m_now) + 5) % 7 + 1; }
    // The difference counts from zero, so 1 January gives 0 + 1 = 1.
    int dayOfYear() const { return int(DateOf(m_now) - EncodeDate(m_year, 1, 1)) + 1; }
    // The Thursday of the date's Monday-to-Sunday week: the week belongs to its month and year.
    TDateTime weekThursday() const { return DateOf(m_now) + (4 - isoDayOfWeek()); }
    int weekOfYear() const
    {
        int year = 0, month = 0, day = 0;
        // The year must come from the Thursday, not from m_year. Friday 1 January 2021 has its
        // Thursday on 31 December 2020, day 365 counted from zero, so the result is 365 / 7 + 1 =
        // week 53 of 2020.
        const TDateTime thursday = weekThursday();
        DecodeDate(thursday, year, month, day);
        return int(thursday - EncodeDate(year, 1, 1)) / 7 + 1;
    }
    int weekOfMonth() const
    {
        int year = 0, month = 0, day = 0;
        DecodeDate(weekThursday(), year, month, day);
        // Counts the Thursdays of the month up to this one: the 7th gives 6 / 7 + 1 = 1, the 8th
        // gives 7 / 7 + 1 = 2.
        return (day - 1) / 7 + 1;
    }

    TDateTime m_now;
    int m_year = 0;
    int m_month = 0;
    int m_day = 0;
};

std::optional<QString> envValue(const QString &name)
{
    // The first matching entry wins when a name occurs twice. The split is at the first "=", so
    // "A=b=c" gives "b=c"; an entry without "=" counts as found with an empty value.
    for (const QString &line : EnvironmentList()) {
        const qsizetype eq = line.indexOf(u'=');
        const QStringView entryName = eq < 0 ? QStringView(line) : QStringView(line).left(eq);
        if (entryName.compare(name, Qt::CaseInsensitive) == 0)
            return eq < 0 ? QString() : line.mid(eq + 1);
    }
    return std::nullopt;
}

std::optional<QString> paramValue(const QString &upperName)
{
    static const QString prefix = u"PARAMSTR"_s;
    if (!upperName.startsWith(prefix) || upperName.size() == prefix.size())
        return std::nullopt;
    const QStringView digits = QStringView(upperName).mid(prefix.size());
    // Refuses PARAMSTR0 as well as padded numbers such as PARAMSTR01. The size test above
    // guarantees that there is a first character.
    if (digits.front() == u'0')
        return std::nullopt;
    // Checked by hand because toInt would also accept a sign, as in "+5".
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const int index = digits.toInt(&ok);
    // With two parameters given, PARAMSTR5 is still a known macro and is replaced, while
    // PARAMSTR10 is unknown and stays in the text. A number too large for int leaves ok false and
    // is refused too.
    const int count = qMax(CmdParamCount(false), 9);
    if (!ok || index < 1 || index > count)
        return std::nullopt;
    return CmdParamStr(index, false);
}

std::optional<QString> dirValue(const QString &name)
{
    const QString macro = u'%' + name + u'%';
    // The folder expansion reports no success of its own here, so an unchanged text is taken to
    // mean an unknown name.
    const QString expanded = ExpandDirMacrosText(macro);
    if (expanded == macro)
        return std::nullopt;
    return expanded;
}

// One left-to-right pass: each "%NAME%" is looked up in the stages in order; a value put in
// is never scanned again.
void expandMacros(QString &text, int stages, std::optional<TDateTime> moment = std::nullopt)
{
    if (!text.contains(u'%'))
        return;
    std::optional<AppMacros> app;
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (text[i] != u'%') {
            const qsizetype next = text.indexOf(u'%', i);
            const qsizetype end = next < 0 ? n : next;
            result += QStringView(text).mid(i, end - i);
            i = end;
            continue;
        }
        const qsizetype close = text.indexOf(u'%', i + 1);
        // A "%" without a partner cannot start a macro; the rest is copied as it is.
        if (close < 0) {
            result += QStringView(text).mid(i);
            break;
        }
        const QString name = text.mid(i + 1, close - i - 1);
        std::optional<QString> value;
        if (!name.isEmpty()) {
            const QString upper = name.toUpper();
            if (stages & StageApp) {
                // Created at the first name looked up and then kept, so two time macros in one
                // text cannot straddle a change of second.
                if (!app)
                    app.emplace(moment.value_or(Now()));
                value = app->value(upper);
            }
            // A later stage is asked only while there is no value, so a program macro hides an
            // environment variable of the same name.
            if (!value && (stages & StageDir))
                value = dirValue(name);
            if (!value && (stages & StageEnv))
                value = envValue(name);
            if (!value && (stages & StageParams))
                value = paramValue(upper);
        }
        if (value) {
            result += *value;
            i = close + 1;
        } else {
            // Only the opening "%" is copied, so the closing one can open the next macro. In "100%
            // of %APPNAME%" the name " of " is unknown, and the second "%" then starts APPNAME,
            // which is expanded.
            result += u'%';
            ++i;
        }
    }
    // Assigned last, so an exception from a lookup leaves the caller's text unexpanded but whole.
    text = result;
}

} // namespace

const QStringList &EnvironmentList()
{
    return environmentList();
}

void ReloadEnvironmentList()
{
    environmentList() = readEnvironment();
}

void SetWindowsFolderMacros(const QString &WinDir, const QString &SysDir)
{
    QMutexLocker lock(&macrosMutex);
    winDirValue = WinDir;
    sysDirValue = SysDir;
}

void detail::expandAppMacrosAt(QString &Text, double Moment)
{
    expandMacros(Text, StageApp, Moment);
}

void ExpandAppMacros(QString &Text)
{
    expandMacros(Text, StageApp);
}

void ExpandMacrosOf(QStringView Text, QString &Result)
{
    Result = Text.toString();
    ExpandAppMacros(Result);
}

void ExpandEnvMacros(QString &Text)
{
    try {
        expandMacros(Text, StageEnv);
    } catch (const std::exception &e) {
        LogException(e, u"RENVVAR", cErrCodeException);
    }
}

void ExpandParamStrMacros(QString &Text)
{
    expandMacros(Text, StageParams);
}

void ExpandAllMacros(QString &Text)
{
    try {
        expandMacros(Text, StageApp | StageDir | StageEnv | StageParams);
    } catch (const std::exception &e) {
        LogException(e, u"RENVVAR", cErrCodeException);
    }
}

void ResolveFileName(QStringView FileName, QStringView BaseDir, bool aEmptyIsCurrent,
                     QString &Result)
{
    QString name = FileName.toString();
    // Expanded before the default folder is added, because a macro may supply the folder:
    // "%TMPDIR%/a.txt" has one only after the expansion.
    ExpandAllMacros(name);
    if (!BaseDir.isEmpty())
        name = AddDefaultDir(name, BaseDir);
    NormalizeFilePath(name, aEmptyIsCurrent, BaseDir, Result);
}

void ResolveFileNameIn(QStringView Dir, QStringView SubPath, QStringView BaseDir,
                       bool aEmptyIsCurrent, QString &Result)
{
    // An empty folder adds nothing (a lone separator would make the name absolute).
    const QString path =
        Dir.isEmpty() ? SubPath.toString() : IncludeTrailingPathDelimiter(Dir) + SubPath.toString();
    // Folder and subpath are joined before the expansion, so both may contain macros.
    ResolveFileName(path, BaseDir, aEmptyIsCurrent, Result);
}
