/*
 * Closes file descriptors, looks up procedures in loaded shared objects and reads text resources,
 * reporting failure through return values and output parameters. GetDllProc builds the error
 * texts, and GetDllProcSimple runs the same lookup and drops them.
 */
#include "framework/base/apputils.h"

#include "framework/text/formatbase.h"
#include "framework/text/generalutils.h"
#include "framework/text/textlines.h"
#include "platform/datetime.h"
#include "platform/paths.h"
#include "platform/rtlformat.h"
#include "platform/rtlstrings.h"
#include "platform/sysinfo.h"

#include <cerrno>
#include <unistd.h>

using namespace Qt::StringLiterals;

// The build marker stays in the program file.
[[gnu::used]] static const char compiledModeMarker[] = "COMPILEDMODE_RELEASE";

// ---- Handles

bool CloseHandleVar(int &Handle)
{
    if (Handle == -1)
        return false;
    // A failed close leaves Handle as it was; only success sets it to -1.
    if (::close(Handle) != 0)
        return false;
    Handle = -1;
    return true;
}

bool CloseValidHandle(int Handle)
{
    // Handle is a copy here, so the caller's variable keeps the old number after the close.
    return CloseHandleVar(Handle);
}

// ---- Shared-object procedures

namespace {

QString dllFileName(QStringView DllName, void *hModule)
{
    QString name = ExtractFileName(Trim(DllName));
    if (name.isEmpty() && hModule)
        name = ExtractFileName(sharedObjectFileName(hModule).left(127));
    return name.isEmpty() ? u"DLL"_s : name;
}

} // namespace

void *GetDllProc(void *hModule, QStringView ProcName, bool &Found, QString &ErrText,
                 QStringView DllName)
{
    Found = false;
    if (!hModule) {
        // Without a module only DllName can supply the name, so an empty one gives "DLL". ErrText
        // is written on failure only and keeps its old content on success.
        ErrText =
            Format(u"Nelze načíst %s (%s)", {dllFileName(DllName, nullptr), ProcName.toString()});
        return nullptr;
    }
    void *proc = sharedObjectSymbol(hModule, ProcName.toUtf8());
    if (!proc) {
        ErrText = Format(u"Nelze inicializovat proceduru %s v %s",
                         {ProcName.toString(), dllFileName(DllName, hModule)});
        return nullptr;
    }
    Found = true;
    return proc;
}

void *GetDllProcSimple(void *hModule, QStringView ProcName)
{
    bool found = false;
    QString errText;
    return GetDllProc(hModule, ProcName, found, errText, {});
}

// ---- Resources

bool LoadResText(QStringView ResName, QStringView Default, int, bool fRaise, QString &Text)
{
    // Loaded into a local first, so a load that throws halfway leaves nothing in Text. An
    // exception counts as not found, and a resource that is found but empty gives an empty text,
    // not Default.
    QString text;
    bool found = false;
    try {
        found = LoadRCDataText(ResName.toString(), text);
    } catch (...) {
        found = false;
    }
    if (found)
        Text = text;
    else
        Text = fRaise ? QString() : Default.toString();
    return found;
}
