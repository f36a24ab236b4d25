#include "app/runfolderhold.h"

#include "framework/base/appidentity.h"
#include "framework/base/fatalendfile.h"
#include "framework/base/log.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "platform/runfolderopen.h"

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// The run's folders are held only for a run that holds its program folder: a processor made
// elsewhere (a test) works by the names.
bool programFolderHeld()
{
    return isRunFolderHeld(RunFolderKind::Program, AppDir());
}

void noticeRunFolder(const QString &Text)
{
    LogForced(nullptr, 0, Text);
}

} // namespace

bool HoldProgramFolder()
{
    setRunFolderNotice(noticeRunFolder);
    QString refused;
    // A folder that is not there or no folder is said when the first file is written there.
    if (holdRunFolder(RunFolderKind::Program, AppDir(), &refused) ||
        (errno != EPERM && errno != EACCES))
        return true;
    ReportResultFileFailure(
        ResultFileAction::Write, refused,
        u"a folder others could have put at its name, never used as the program folder"_s);
    return false;
}

void HoldRegistryFolder()
{
    if (!programFolderHeld())
        return;
    const QString registry = ExtractFilePath(RegistryStore::rootFileName(HKEY_CURRENT_USER));
    if (!registry.isEmpty())
        nameRunFolder(RunFolderKind::Registry, registry);
}

void HoldResultFolder(QStringView Dir)
{
    if (!programFolderHeld())
        return;
    releaseRunFolders(RunFolderKind::Result);
    if (!Dir.isEmpty())
        nameRunFolder(RunFolderKind::Result, Dir);
}
