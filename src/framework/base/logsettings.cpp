/*
 * Keeps one process-wide copy of the log settings behind a mutex and fills a settings record from
 * the ini. readLogUnitSettings works on the caller's record alone, so new values become visible to
 * readers through SetLogUnitSettings.
 */
#include "framework/base/logsettings.h"
#include "framework/base/logsettings_p.h"

#include "framework/base/inifiles.h"
#include "framework/base/lockedread.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

std::mutex unitSettingsLock;

TLogUnitSettings &unitSettings()
{
    // Built on the first call; makeLogUnitSettings makes that call early to fix the order of
    // destruction.
    static TLogUnitSettings settings;
    return settings;
}

} // namespace

TLogUnitSettings LogUnitSettings()
{
    return lockedRead(unitSettingsLock, unitSettings());
}

void SetLogUnitSettings(const TLogUnitSettings &Settings)
{
    lockedWrite(unitSettingsLock, unitSettings(), Settings);
}

bool CommLogDataEnabled()
{
    // Looks into the store under the lock instead of copying the whole record.
    std::lock_guard lock(unitSettingsLock);
    return unitSettings().CommLogDataOptions.contains(u"1"_s);
}

void detail::makeLogUnitSettings()
{
    unitSettings();
}

void detail::readLogUnitSettings(TLogUnitSettings &Settings)
{
    Settings.DeleteOtherLogFilesOlderThan =
        IniReadIntegerDef(cLogSectionGeneral, u"DeleteOtherLogFilesOlderThan", 30);
    // LogDir is joined as it stands, so it must end with a separator: "/logs/" and "CommLog.log"
    // give "/logs/CommLog.log". An empty name stays empty.
    const auto inLogDir = [&Settings](const QString &Name) {
        const QString name = nativePath(Trim(Name));
        if (name.isEmpty() || isAbsolutePath(name) || Settings.LogDir.isEmpty())
            return name;
        return Settings.LogDir + name;
    };
    Settings.CommLogFileName =
        inLogDir(IniReadStringDef(cLogSectionGeneral, u"CommLogFileName", u"CommLog.log"));
    const QString options = IniReadStringDef(cLogSectionGeneral, u"CommLogDataOptions",
                                             Settings.CommLogDataOptions.join(u','));
    // Cleared only after the read above, which uses the current list as its default.
    Settings.CommLogDataOptions.clear();
    for (const QString &item : options.split(u',', Qt::SkipEmptyParts))
        Settings.CommLogDataOptions.append(Trim(item));
    const QString format = Trim(IniReadStringDef(cLogSectionGeneral, u"CommLogDataFormat", {}));
    // An unknown or missing format keeps 0.
    Settings.CommLogDataFormat = 0;
    const QStringView formats[] = {u"ASCII", u"ASCIICRLF", u"ANSI", u"ANSICRLF"};
    for (int i = 0; i < 4; ++i) {
        if (SameText(format, formats[i]))
            Settings.CommLogDataFormat = i;
    }
    Settings.SQLLogScripts = IniReadBoolDef(cLogSectionDatabase, u"SQLLogScripts", false);
    Settings.SQLLogQueries = IniReadBoolDef(cLogSectionDatabase, u"SQLLogQueries", false);
    Settings.SqlLogFileName =
        inLogDir(IniReadStringDef(cLogSectionDatabase, u"SqlLogFileName", u"SqlLog.log"));
}
