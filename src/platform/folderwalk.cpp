#include "folderwalk.h"

#include "paths.h"

#include <QFile>

#include <algorithm>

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

bool walkOne(const QString &Dir, QStringView Mask, int Attr, bool SubFolders,
             const FolderWalkSteps &Steps);

bool linkStat(QStringView Path, struct stat &St)
{
    return ::lstat(linkName(Path).constData(), &St) == 0 && S_ISLNK(St.st_mode);
}

bool sameName(const LeftOutName &Name, const QList<LeftOutName> &Names)
{
    return std::any_of(Names.begin(), Names.end(),
                       [&Name](const LeftOutName &n) { return n.bytes == Name.bytes; });
}

// The sub-folders of Dir; links to folders and left-out folders not yet handed on go to their
// steps. A left-out link to a folder goes where a carried one would be seen: to leftOut when the
// caller asks for linked folders. A folder not read whole goes to unread unless UnreadSaid.
// False when a step stopped the walk.
bool walkSubFolders(const QString &Dir, QStringView Mask, int Attr, const FolderWalkSteps &Steps,
                    const QList<LeftOutName> &HandedOn, bool UnreadSaid)
{
    QList<LeftOutName> leftOut;
    int error = 0;
    const QList<FolderEntry> entries =
        listFolder(Dir, u"*", faAnyFile, Steps.leftOut ? &leftOut : nullptr, &error);
    if (error != 0 && !UnreadSaid && Steps.unread && !Steps.unread(Dir, error))
        return false;
    for (const LeftOutName &name : std::as_const(leftOut)) {
        const bool folder = isRealFolder(name.attributes) ||
                            ((name.attributes & faDirectory) && Steps.linkedFolder);
        if (folder && !sameName(name, HandedOn) && !Steps.leftOut(Dir, name))
            return false;
    }
    for (const FolderEntry &entry : entries) {
        if (isRealFolder(entry.attributes)) {
            if (!walkOne(Dir + entry.name + u'/', Mask, Attr, true, Steps))
                return false;
        } else if ((entry.attributes & faDirectory) && Steps.linkedFolder &&
                   !Steps.linkedFolder(Dir, entry)) {
            return false;
        }
    }
    return true;
}

// False when a step stopped the walk.
bool walkOne(const QString &Dir, QStringView Mask, int Attr, bool SubFolders,
             const FolderWalkSteps &Steps)
{
    if (Steps.enter && !Steps.enter(Dir))
        return true;
    QList<LeftOutName> leftOut;
    int error = 0;
    if (Steps.entry || Steps.leftOut) {
        for (const FolderEntry &entry :
             listFolder(Dir, Mask, Attr, Steps.leftOut ? &leftOut : nullptr, &error)) {
            if (Steps.entry && !Steps.entry(Dir, entry))
                return false;
        }
    }
    if (error != 0 && Steps.unread && !Steps.unread(Dir, error))
        return false;
    for (const LeftOutName &name : std::as_const(leftOut)) {
        if (!Steps.leftOut(Dir, name))
            return false;
    }
    if (Steps.entriesDone)
        Steps.entriesDone(Dir);
    if (SubFolders && !walkSubFolders(Dir, Mask, Attr, Steps, leftOut, error != 0))
        return false;
    if (Steps.leave)
        Steps.leave(Dir);
    return true;
}

} // namespace

bool isRealFolder(int Attributes)
{
    return (Attributes & faDirectory) && !(Attributes & faSymLink);
}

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

bool isLinkToRegularFile(QStringView Path)
{
    struct stat st;
    return linkStat(Path, st) && ::stat(linkName(Path).constData(), &st) == 0 &&
           S_ISREG(st.st_mode);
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
