#include "platform/privatefolder.h"

#include "platform/madefolders.h"
#include "platform/ownedtempfolder.h"
#include "platform/paths.h"

#include <QFile>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The folder a process makes for itself holds a lock for its life (OwnedTempFolder), so that
// the next run tells a dead run's folder, left by an end that no clean-up saw, from a live one.
struct MadeFolder
{
    std::mutex lock;
    std::unique_ptr<OwnedTempFolder> folder;
    QString path;
};

MadeFolder &madeFolder()
{
    static MadeFolder s;
    return s;
}

void removeMadeFolder()
{
    MadeFolder &s = madeFolder();
    std::lock_guard guard(s.lock);
    s.folder.reset();
    s.path.clear();
}

QString makeFolder(MadeFolder &s)
{
    const QString prefix = tempFolder() + u"tessmar-"_s;
    // Never the user's runtime folder of that folder (userRuntimeFolder), which no lock holds.
    (void)removeDeadTempFolders(prefix, QByteArray::number(::geteuid()));
    s.folder.reset();
    std::unique_ptr<OwnedTempFolder> folder = newJudgedTempFolder(prefix);
    const QString dir = folder->path() + u'/';
    if (!folder->isValid() || !isPrivateFolder(dir))
        return {};
    static const bool registered = std::atexit(removeMadeFolder) == 0;
    (void)registered;
    s.folder = std::move(folder);
    return dir;
}

// $XDG_RUNTIME_DIR when it can be used.
QString xdgRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return IncludeTrailingPathDelimiter(runtime);
    return {};
}

} // namespace

bool isPrivateFolder(QStringView Dir)
{
    if (Dir.isEmpty())
        return false;
    QString path = Dir.toString();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    struct stat st
    {
    };
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

QString privateTempFolder()
{
    if (const QString runtime = xdgRuntimeFolder(); !runtime.isEmpty())
        return runtime;

    MadeFolder &s = madeFolder();
    std::lock_guard guard(s.lock);
    // Made again when it was removed or changed hands meanwhile.
    if (s.path.isEmpty() || !isPrivateFolder(s.path))
        s.path = makeFolder(s);
    return s.path;
}

std::shared_ptr<const HeldFolderFd> privateTempFolderHandle(QStringView Folder)
{
    MadeFolder &s = madeFolder();
    std::lock_guard guard(s.lock);
    // The path ends in "/".
    if (!s.folder || s.path.isEmpty() ||
        (Folder != s.path && Folder != QStringView(s.path).chopped(1)))
        return nullptr;
    return s.folder->sharedHandle();
}

bool isInProcessTempFolder(const QByteArray &Name)
{
    MadeFolder &s = madeFolder();
    std::lock_guard guard(s.lock);
    // The path ends in "/": a sibling with a longer name is not in it.
    return !s.path.isEmpty() && Name.startsWith(QFile::encodeName(s.path));
}

QString userRuntimeFolder()
{
    if (const QString runtime = xdgRuntimeFolder(); !runtime.isEmpty())
        return runtime;
    const QString uid = QString::number(::geteuid());
    const QString runUser = u"/run/user/"_s + uid;
    if (isPrivateFolder(runUser))
        return runUser + u'/';
    const QString own = u"/tmp/tessmar-"_s + uid;
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return isPrivateFolder(own) ? own + u'/' : QString();
}
