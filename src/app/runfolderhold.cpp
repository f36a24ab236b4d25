#include "app/runfolderhold.h"

#include "framework/base/appidentity.h"
#include "framework/base/fatalendfile.h"
#include "framework/base/log.h"
#include "platform/paths.h"
#include "platform/registrystore.h"
#include "platform/runfolderopen.h"

#include <QFile>

#include <cerrno>
#include <utility>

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

// Said once the program log is there.
QString &programFolderNotice()
{
    static QString text;
    return text;
}

} // namespace

bool HoldProgramFolder()
{
    setRunFolderNotice(noticeRunFolder);
    RefusedRunFolder refused;
    // A folder that is not there or no folder is said when the first file is written there.
    const QString beside = AppDir();
    if (holdRunFolder(RunFolderKind::Program, beside, &refused) ||
        (errno != EPERM && errno != EACCES))
        return true;
    const QString why =
        refused.why.isEmpty() ? u"a folder others could have put at its name"_s : refused.why;
    // The folder beside the program is not the user's to write alone: his own is taken, as
    // for an installed copy.
    if (refuseExecutableFolder()) {
        releaseRunFolders(RunFolderKind::Program);
        const bool held = HoldProgramFolder();
        if (held)
            programFolderNotice() = u"The folder beside the program, "_s + beside +
                                    u", is not used as the program folder ("_s + why + u"); "_s +
                                    AppDir() + u" is used."_s;
        return held;
    }
    ReportResultFileFailure(ResultFileAction::Write, QFile::decodeName(refused.entry),
                            why + u", never used as the program folder"_s);
    return false;
}

QString TakeProgramFolderNotice()
{
    return std::exchange(programFolderNotice(), QString());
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
