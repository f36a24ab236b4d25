#include "folderwalk.h"

#include "paths.h"

#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The name as the system takes it, without a trailing "/" (which would follow a link).
QByteArray linkName(QStringView Path)
{
    QString path = nativePath(Path);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return QFile::encodeName(path);
}

bool linkStat(QStringView Path, struct stat &St)
{
    return ::lstat(linkName(Path).constData(), &St) == 0 && S_ISLNK(St.st_mode);
}

bool isRealFolder(const FolderEntry &Entry)
{
    return (Entry.attributes & faDirectory) && !(Entry.attributes & faSymLink);
}

// False when a step stopped the walk.
bool walkOne(const QString &Dir, QStringView Mask, int Attr, bool SubFolders,
             const FolderWalkSteps &Steps)
{
    if (Steps.enter && !Steps.enter(Dir))
        return true;
    if (Steps.entry) {
        for (const FolderEntry &entry : listFolder(Dir, Mask, Attr)) {
            if (!Steps.entry(Dir, entry))
                return false;
        }
    }
    if (Steps.entriesDone)
        Steps.entriesDone(Dir);
    if (SubFolders) {
        for (const FolderEntry &entry : listFolder(Dir, u"*", faAnyFile)) {
            if (isRealFolder(entry) &&
                !walkOne(Dir + entry.name + u'/', Mask, Attr, SubFolders, Steps))
                return false;
        }
    }
    if (Steps.leave)
        Steps.leave(Dir);
    return true;
}

} // namespace

bool walkFolderTree(QStringView Dir, QStringView Mask, int Attr, bool SubFolders,
                    const FolderWalkSteps &Steps)
{
    return walkOne(IncludeTrailingPathDelimiter(nativePath(Dir)), Mask, Attr, SubFolders, Steps);
}

bool isSymbolicLink(QStringView Path)
{
    struct stat st;
    return linkStat(Path, st);
}

bool linkLastWriteMs(QStringView Path, int64_t &Ms)
{
    struct stat st;
    if (!linkStat(Path, st))
        return false;
    Ms = int64_t(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return true;
}

bool removeSymbolicLink(QStringView Path)
{
    struct stat st;
    if (!linkStat(Path, st)) {
        errno = EINVAL;
        return false;
    }
    return ::unlink(linkName(Path).constData()) == 0;
}
