// The application ini of one test: its defaults and its name, put back as they were when the
// scope ends (InitAppIniName and the defaults are process-wide).
#pragma once

#include "framework/base/appfolders.h"
#include "framework/base/inifiles.h"
#include "support/scopedsetting.h"

[[nodiscard]] inline ScopedRestore keepAppIni()
{
    return ScopedRestore([defaults = ApplicationQZDefaults(), file = GetAppIniFile(),
                          dir = GetAppIniDir(), iniDat = IniDatDir()] {
        ApplicationQZDefaults() = defaults;
        SetAppIniName(file, dir);
        SetIniDatDir(iniDat);
    });
}
