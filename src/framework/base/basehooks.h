// The routines through which the base layer reaches the layers above it. The program installs
// them once at start-up; an entry that is not installed keeps its default, which is what the
// base layer does on its own.
#pragma once

#include "framework/base/objectref.h"

#include <QChar>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>

class TIniFileQZ;
using HWND = uint64_t;

using TObjectLogNameHook = std::function<QString(ObjectRef Obj, TGetObjectNameOpts Options)>;
using TIniPostReadHook =
    std::function<void(TIniFileQZ &Ini, QStringView Section, QStringView Ident, QString &Value)>;
using TAmountSeparatorsRoutine =
    std::function<void(QChar ThousandSeparator, QChar DecimalSeparator)>;

struct TBaseHooks
{
    // Runs at the end of SetUsrDatDir, once the user folders are ready. Default: nothing.
    std::function<void()> UsrDirsReady;
    // Runs before the framework's own path macros (the family layer expands its %NAME% folder
    // macros there); a text without '%' never gets here. Default: nothing.
    std::function<void(QString &Path)> ExpandDirMacrosPre;
    // The first source of an object's log name (the widget layer names its action objects); an
    // empty answer passes the object on. Default: empty.
    TObjectLogNameHook ObjectLogName;
    // May change a value just read by TIniFileQZ. Default: the value stays.
    TIniPostReadHook IniPostRead;
    // The window that owns message boxes. Default: the X11 focus window while the foreground
    // window is ours, else none.
    std::function<HWND()> ActiveWindow;
    // The amount formatting's separators (thousands, decimal); InitLocale calls it with the
    // character 0 and the display decimal separator. Default: nothing.
    TAmountSeparatorsRoutine AmountSeparators;
    // Packs the log files changed since SinceDate into ArcName for the log-packing switch: 1
    // packed, 0 no file found, -1 failed. Default: -1.
    std::function<int(const QString &ArcName, double SinceDate)> PackLogFiles;
    // What the log shows of a command-line argument: the commands it holds with their secret
    // parameters as the log's mask. Default: the argument.
    std::function<QString(const QString &Arg)> ShownCmdArg;
};

// Installs the table; each empty entry gets its default.
void InstallBaseHooks(const TBaseHooks &Hooks);
// The table in force, every entry callable. Held by the caller while it calls, so a later
// installation does not pull a routine from under it.
std::shared_ptr<const TBaseHooks> BaseHooks();
