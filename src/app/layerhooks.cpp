#include "app/layerhooks.h"

#include "framework/base/basehooks.h"
#include "framework/base/errorobject.h"
#include "framework/base/savelogswitch.h"
#include "framework/commands/cmdgroupdev.h"
#include "framework/commands/cmdgroupfil.h"
#include "framework/commands/cmdgroupftp.h"
#include "framework/commands/cmdgroupsvc.h"
#include "framework/commands/cmdgroupsys.h"
#include "framework/commands/cmdgroupwin.h"
#include "framework/commands/generalcommands.h"
#include "framework/commands/logintcommands.h"
#include "framework/commands/varstrcommands.h"
#include "framework/services/archive7z.h"
#include "kelvo/devices/kelvoprndevices.h"
#include "kelvo/server/familybase.h"
#include "kelvo/server/interactioninstall.h"
#include "kelvo/server/kelvoenv.h"
#include "kelvo/tables/wprnctxt.h"

namespace {

QString familyFolder(QStringView Key)
{
    QString dir;
    return KelvoDataDirByName(Key, dir) ? dir : QString();
}

} // namespace

// The framework start makes the user folders ready and thereby calls UsrDirsReady, so the
// table is in force before it. The family folders are known only once the program kind is set,
// so the lookup follows the identity. The text layer's password prompt is the framework start's
// own; the window that owns boxes comes with the dialogs. The printing code reads its context
// texts from the tables; the server module prints through the family's device layer.
void InstallLayerHooks()
{
    TBaseHooks base;
    base.UsrDirsReady = [] { InitKelvoDataDirs(KelvoAppKind()); };
    base.ExpandDirMacrosPre = [](QString &Text) { FamilyPathMacros(Text); };
    InstallBaseHooks(base);
    SetFamilyFolderLookup(familyFolder);
    // "savelog" packs through the archive back-end; its errors stay for the switch to show.
    TSaveLogServices saveLog;
    saveLog.PackLogFiles = [](const QString &ArcName, double SinceDate) {
        QString name = ArcName;
        return ArchiveLogFiles(0, GlobalErr(), name, SinceDate, -1, {}, cbNoInteract);
    };
    SetSaveLogServices(saveLog);
    InstallPrnCtxtLookup();
    InstallPrnDeviceKelvo();
}

// After the framework start: its own requests take their automatic answers, and the error
// object keeps the log callback that the start gave it.
void InstallLayerInteraction()
{
    InstallInteractionRoutines();
}

void InstallCommandGroups()
{
    InstallGeneralCmdGroup();
    InstallLogIntCmdGroups();
    InstallVarStrCmdGroups();
    InstallSysCmdGroup();
    InstallWinCmdGroup();
    InstallFilCmdGroup();
    InstallSvcCmdGroup();
    InstallFtpCmdGroup();
    InstallDevCmdGroup();
}
