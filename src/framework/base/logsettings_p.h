// Internals of the log unit's settings for the log.
#pragma once

#include "framework/base/logsettings.h"

#include <QStringView>

namespace detail {
inline constexpr QStringView cLogSectionGeneral = u"General";
inline constexpr QStringView cLogSectionDatabase = u"Database";

// Reads the unit's keys of the application's ini into Settings, whose LogDir and LogBakDir are
// already the log's: file names without a folder go into LogDir; the communication log's
// options keep their current value when the ini has none.
void readLogUnitSettings(TLogUnitSettings &Settings);
// Makes the settings' store now, so that it outlives an exit routine registered after this call.
void makeLogUnitSettings();
} // namespace detail
