/*
 * Connects the current log engine with the ini and the unit's settings, and applies short codes
 * that change logging at run time. Each function fetches the engine first and, with none
 * installed, does nothing and reports success where it has a result. Loading goes from the engine
 * to the unit settings; a level code sets the engine's level, then may store it.
 */
#include "framework/base/logconfig.h"

#include "framework/base/logengine.h"
#include "framework/base/logsettings_p.h"

using namespace Qt::StringLiterals;

void LoadLogSettings(bool fInitLogSettings, bool fInitLogPreferences)
{
    const auto log = detail::currentLogEngine();
    if (!log)
        return;
    log->LoadIniLogSettings(fInitLogSettings, fInitLogPreferences);

    // The engine has resolved its folders by now, so the unit's settings start from them; loading
    // the engine later would hand over the old folders.
    TLogUnitSettings settings = LogUnitSettings();
    settings.LogDir = log->LogDirInt();
    settings.LogBakDir = log->LogBakDirInt();
    detail::readLogUnitSettings(settings);
    SetLogUnitSettings(settings);
}

bool SaveLogSettings()
{
    const auto log = detail::currentLogEngine();
    return !log || log->SaveIniLogSettings();
}

void ChangeLogSettings(QStringView Code, bool fLogRequest)
{
    bool levelChanged = false;
    ChangeLogSettingsEx(Code, levelChanged, true, fLogRequest);
}

bool ChangeLogSettingsEx(QStringView Code, bool &fLevelChanged, bool fSaveToIni, bool fLogRequest)
{
    fLevelChanged = false;
    const auto log = detail::currentLogEngine();
    if (!log)
        return true;
    bool saved = true;
    // Both targets are forced, so the request is passed on even at level 0, and before the code
    // can change the level.
    if (fLogRequest)
        log->LogProcBase(cLogLevelNormal, true, true, nullptr, 0,
                         u"ChangeLogSettings "_s + Code.toString());
    const uint8_t before = log->LogToFileLevel();
    const struct
    {
        QStringView code;
        uint8_t level;
        bool save;
    } levels[] = {{u"S2", 9, true}, {u"S1", 3, true}, {u"S0", 0, true},
                  {u"2", 9, false}, {u"1", 3, false}, {u"0", 0, false}};
    for (const auto &entry : levels) {
        if (Code != entry.code)
            continue;
        log->SetLogToFileLevel(entry.level);
        // The level is set first because saving writes the engine's current level.
        if (entry.save && fSaveToIni)
            saved = SaveLogSettings() && saved;
    }
    if (Code == u"SC") {
        log->Log(nullptr, 0, u"External setting: Delete Just Logs");
        const int count = log->DeleteOwnLogFiles(false);
        log->LogP(nullptr, 0,
                  u"Delete Log older -1 days, "_s + QString::number(count) + u" files deleted"_s);
    } else if (Code == u"SCA") {
        log->Log(nullptr, 0, u"External setting: Delete All Logs, sql, err logfiles*.7z");
        const int count = log->DeleteOwnLogFiles(true);
        log->LogP(nullptr, 0,
                  u"Delete Log older -1 days, "_s + QString::number(count) + u" files deleted"_s);
    } else if (Code == u"SCC") {
        log->Log(nullptr, 0, u"External setting: Cache disabled");
        // Size 0 also writes out what is cached and stops the write timer.
        log->SetLogCacheSizeEx(0, true);
    } else if (Code == u"SCW") {
        log->Log(nullptr, 0, u"External setting: Cache written to disk");
    }
    LogFlush();
    // Compares levels, not codes: S1 at level 3 may save but reports no change.
    fLevelChanged = log->LogToFileLevel() != before;
    return saved;
}

void StopLogging()
{
    const auto log = detail::currentLogEngine();
    if (!log)
        return;
    // Goes before Done, whose final write then includes the lines this deletion logs.
    log->DeleteJustOtherLogFiles(LogUnitSettings().DeleteOtherLogFilesOlderThan);
    log->Done(false);
}
