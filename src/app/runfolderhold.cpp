#include "app/runfolderhold.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/fatalendfile.h"
#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "platform/runfolderopen.h"

#include <QDir>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

// The run's folders are held only for a run that holds its program folder: a processor made
// elsewhere (a test) works by the names.
bool programFolderHeld()
{
    return heldRunFolderOf(AppDir()).fd >= 0;
}

} // namespace

bool HoldProgramFolder()
{
    QString refused;
    if (holdRunFolder(RunFolderKind::Program, AppDir(), RunFolderCheck::Own, &refused) ||
        errno != EPERM)
        return true;
    ReportResultFileFailure(ResultFileAction::Write, refused,
                            u"another user's folder, never used as the program folder"_s);
    return false;
}

void HoldDataFolders()
{
    if (!programFolderHeld())
        return;
    const QString app = IncludeTrailingPathDelimiter(nativePath(AppDir()));
    const QString data = IncludeTrailingPathDelimiter(nativePath(UsrDatDir()));
    if (!data.isEmpty() && data.startsWith(app) && data.size() > app.size()) {
        // Made through the held program folder, as the log makes it.
        int fd = openOwnFolderBelow(app, data.mid(app.size()), nullptr, OwnFolderMissing::Make);
        const bool made = fd >= 0;
        closeFile(fd);
        if (made && holdRunFolder(RunFolderKind::Data, data, RunFolderCheck::OwnName)) {
            for (const QString &dir :
                 {SetDatDir(), LocalDataDir(), TemplatesDatDir(), TransformDatDir(), BakDatDir(),
                  ExpDatDir(), LogDir(), LogBakDir()}) {
                if (dir.startsWith(data) && DirectoryExists(dir))
                    (void)holdRunFolder(RunFolderKind::Data, dir, RunFolderCheck::OwnName);
            }
        }
    }
    const QString registry = ExtractFilePath(RegistryStore::rootFileName(HKEY_CURRENT_USER));
    if (!registry.isEmpty() && DirectoryExists(registry))
        (void)holdRunFolder(RunFolderKind::Registry, registry, RunFolderCheck::Usable);
}

void HoldResultFolder(QStringView Dir)
{
    if (!programFolderHeld())
        return;
    releaseRunFolders(RunFolderKind::Result);
    if (!Dir.isEmpty())
        (void)holdRunFolder(RunFolderKind::Result, Dir, RunFolderCheck::Usable);
}
