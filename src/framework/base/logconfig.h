// The log's configuration: the engine's and the unit's settings (logsettings.h) read from the
// application's ini and switches, and the external log setting codes.
#pragma once

#include <QStringView>

// The log's settings and the unit's from the application's ini and switches.
void LoadLogSettings(bool fInitLogSettings = true, bool fInitLogPreferences = true);
// False when the level was not stored in the ini.
bool SaveLogSettings();
// Codes (exact, upper case): S2/S1/S0 level 9/3/0 saved; 2/1/0 not saved; SC deletes this
// program's logs, SCA also its other logs; SCC cache off; SCW caches written.
void ChangeLogSettings(QStringView Code, bool fLogRequest);
// False when a level to be saved was not stored in the ini.
bool ChangeLogSettingsEx(QStringView Code, bool &fLevelChanged, bool fSaveToIni, bool fLogRequest);
// DeleteJustOtherLogFiles(DeleteOtherLogFilesOlderThan), then Done(False).
void StopLogging();
