// Settings of the log unit that other parts read: the log folders, the communication log and the
// SQL log. LoadLogSettings (log.h) fills them from the application's ini.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// Backup size of the log files.
inline constexpr uint32_t cLogBakSize = 4000000;

struct TLogUnitSettings
{
    QString LogDir;
    QString LogBakDir;
    int32_t DeleteOtherLogFilesOlderThan = 30;
    QString CommLogFileName;
    // "1" switches the communication log on.
    QStringList CommLogDataOptions;
    // 0 ASCII, 1 ASCIICRLF, 2 ANSI, 3 ANSICRLF.
    int32_t CommLogDataFormat = 0;
    bool SQLLogScripts = false;
    bool SQLLogQueries = false;
    QString SqlLogFileName;
};
TLogUnitSettings LogUnitSettings();
void SetLogUnitSettings(const TLogUnitSettings &Settings);
bool CommLogDataEnabled();
