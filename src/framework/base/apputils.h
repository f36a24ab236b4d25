// Application and system routines: program identity, stop flags and waits, objects, keys and
// windows, command-line tokens and console (each in its own header, all included here), and
// the system texts and handles, shared-object procedures and resources. The log-packing start
// switch is in savelogswitch.h.
#pragma once

#include "framework/base/appconsole.h"
#include "framework/base/appidentity.h"
#include "framework/base/appkeys.h"
#include "framework/base/appobjects.h"
#include "framework/base/appwait.h"
#include "framework/base/cmdtokens.h"
#include "framework/base/systemerrors.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

// Handles are file descriptors; -1 is invalid. Closes a valid handle and sets it to -1 on
// success; answers whether it was closed.
bool CloseHandleVar(int &Handle);
bool CloseValidHandle(int Handle);

// The address of an exported procedure of a loaded shared object (hModule from dlopen).
// A null module: nullptr and ErrText "Nelze načíst %s (%s)" with the file name of DllName
// ("DLL" when empty) and ProcName. A missing procedure: nullptr and "Nelze inicializovat
// proceduru %s v %s" with ProcName and the file name of DllName, else of the module.
void *GetDllProc(void *hModule, QStringView ProcName, bool &Found, QString &ErrText,
                 QStringView DllName);
void *GetDllProcSimple(void *hModule, QStringView ProcName);

// The text of the program's own data resource ResName; Default when it is missing and fRaise
// is not set (with fRaise the text is left empty). Answers whether the resource was found.
bool LoadResText(QStringView ResName, QStringView Default, int MinVersion, bool fRaise,
                 QString &Text);
