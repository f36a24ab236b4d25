// Options of the log engine that the application's defaults carry (appfolders.h) before the
// log exists.
#pragma once

#include <QFlags>

enum TLogOption {
    loAutoDeleteOtherAppLogs = 0x01,
    loLogStringsNoDisplay = 0x02,
    loWriteErrFiles = 0x04,
    loLogDecodeHexTxt = 0x08,
    loLogGetLastErrorDisabled = 0x10,
    loWriteToFileDisabled = 0x20,
};
Q_DECLARE_FLAGS(TLogOptions, TLogOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLogOptions)

enum TDisplayLogLines {
    dllNever,
    dllAlways,
    dllAlwaysNoInit,
    dllIfLogToFile,
    dllIfIsConsole,
    dllErrorsOnly,
};
