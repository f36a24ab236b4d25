#include "runfolderopen.h"

#include "platform/fileops.h"
#include "platform/ownedtempfolder.h"
#include "platform/paths.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Whether only Parent's owner may put an entry into it. The group class of the mode is the
// access list's mask where there is one, so a named user or group that may write shows there;
// who holds a group cannot be known (a process's own groups are listed nowhere), so a folder
// that a group may write lets anyone in.
bool onlyOwnerMayWrite(const struct stat &Parent)
{
    return !(Parent.st_mode & (S_IWGRP | S_IWOTH));
}

// Whether an entry in the folder Parent was put at its name only by trusted users: the parent's
// owner is trusted, and nobody else may put an entry there. Where others may write it, any of
// them could have put his own entry there or moved another entry of the same owner's to the
// name, unless the sticky bit keeps a trusted owner's entries his.
bool placedByTrusted(const struct stat &Parent, bool EntryOwnerTrusted,
                     const std::vector<uid_t> &Trusted)
{
    if (std::find(Trusted.begin(), Trusted.end(), Parent.st_uid) == Trusted.end())
        return false;
    return onlyOwnerMayWrite(Parent) || (EntryOwnerTrusted && (Parent.st_mode & S_ISVTX));
}

// The placement walk from the root over Name, its links followed as entries of their own: each
// entry on the way, a link too, and the folder itself was put at its name only by trusted users
// (a link another user put in a folder he may write is his, whatever it points to). The owner
// of another user's entry that passes is trusted from then on. The reason with the entry that
// failed in Refused.
int placementRefusal(const QByteArray &Name, const struct stat &St, QByteArray *Refused)
{
    std::vector<uid_t> trusted{0, ::geteuid()};
    const auto isTrusted = [&](uid_t Uid) {
        return std::find(trusted.begin(), trusted.end(), Uid) != trusted.end();
    };
    constexpr int folderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
    int fd = ::open("/", folderFlags);
    struct stat parent;
    if (fd < 0 || ::fstat(fd, &parent) != 0)
        return errno;
    QList<QByteArray> left = Name.split('/');
    std::reverse(left.begin(), left.end());
    QByteArray reached;
    int refusal = 0;
    int hops = 0;
    while (refusal == 0 && !left.isEmpty()) {
        const QByteArray part = left.takeLast();
        if (part.isEmpty() || part == ".")
            continue;
        reached += '/' + part;
        int next = ::openat(fd, part.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (next < 0 || ::fstat(next, &st) != 0) {
            refusal = errno;
            closeFile(next);
            break;
        }
        if (part != "..") {
            const bool ownerTrusted = isTrusted(st.st_uid);
            if (!placedByTrusted(parent, ownerTrusted, trusted)) {
                refusal = EPERM;
                ::close(next);
                break;
            }
            if (!ownerTrusted)
                trusted.push_back(st.st_uid);
        }
        if (S_ISLNK(st.st_mode)) {
            QByteArray target(PATH_MAX, Qt::Uninitialized);
            const ssize_t n = ::readlinkat(next, "", target.data(), size_t(target.size()));
            ::close(next);
            if (++hops > 40 || n <= 0 || n >= target.size()) {
                refusal = n < 0 ? errno : ELOOP;
                break;
            }
            target.truncate(n);
            // Shown as the walk goes on: from the link's folder, or from the root.
            reached.truncate(reached.lastIndexOf('/'));
            if (target.startsWith('/')) {
                reached.clear();
                ::close(fd);
                fd = ::open("/", folderFlags);
                if (fd < 0 || ::fstat(fd, &parent) != 0) {
                    refusal = errno;
                    break;
                }
            }
            QList<QByteArray> parts = target.split('/');
            std::reverse(parts.begin(), parts.end());
            left += parts;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            ::close(next);
            refusal = ENOTDIR;
            break;
        }
        ::close(fd);
        fd = next;
        parent = st;
    }
    // The walk ends at the folder looked at, or the name changed meanwhile.
    if (refusal == 0 && !sameEntry(parent, St))
        refusal = EAGAIN;
    closeFile(fd);
    if (refusal != 0 && Refused)
        *Refused = reached;
    return refusal;
}

QByteArray absoluteFolder(QStringView Folder)
{
    QByteArray name = QFile::encodeName(ExpandFileName(nativePath(Folder)));
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    return name;
}

} // namespace

int runFolderRefusal(const struct stat &St, const QByteArray &Name, QByteArray *Refused)
{
    if (!S_ISDIR(St.st_mode))
        return ENOTDIR;
    // The links of the name are followed (the run named it), nothing of another user's in a
    // sticky folder on the way.
    QByteArray walked = Name;
    if (!followLinks(walked, LinkSteps::RefuseStickyPlants)) {
        const int reason = errno;
        if (Refused)
            *Refused = walked;
        return reason;
    }
    return placementRefusal(Name, St, Refused);
}

bool holdRunFolder(RunFolderKind Kind, QStringView Folder, QString *Refused)
{
    setRunFolderCheck(runFolderRefusal);
    const QByteArray name = absoluteFolder(Folder);
    if (isRunFolderHeld(Kind, QFile::decodeName(name)))
        return true;
    auto held = std::make_shared<HeldFolderFd>();
    held->fd = ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int reason = held->fd < 0 ? errno : 0;
    QByteArray refused = name;
    if (reason == 0)
        reason = ::fstat(held->fd, &held->st) == 0 ? checkRunFolderAtName(held->st, name, &refused)
                                                   : errno;
    // Held from now on whatever the outcome: a folder made at the name later is checked then.
    addRunFolder(Kind, QFile::decodeName(name), reason == 0 ? held : nullptr);
    if (reason == 0)
        return true;
    if (Refused)
        *Refused = QFile::decodeName(refused);
    errno = reason;
    return false;
}

void nameRunFolder(RunFolderKind Kind, QStringView Folder)
{
    setRunFolderCheck(runFolderRefusal);
    const QByteArray name = absoluteFolder(Folder);
    // One below a run folder already is reached from that folder's descriptor.
    if (runFolderPrefixOf(name) > 0 || isRunFolderHeld(Kind, QFile::decodeName(name)))
        return;
    addRunFolder(Kind, QFile::decodeName(name), nullptr);
}

void holdJudgedRunFolder(RunFolderKind Kind, QStringView Folder, int Fd, const struct stat &St)
{
    setRunFolderCheck(runFolderRefusal);
    const QByteArray name = absoluteFolder(Folder);
    if (runFolderPrefixOf(name) > 0 || isRunFolderHeld(Kind, QFile::decodeName(name)))
        return;
    auto held = std::make_shared<HeldFolderFd>();
    held->fd = ::fcntl(Fd, F_DUPFD_CLOEXEC, 0);
    held->st = St;
    addRunFolder(Kind, QFile::decodeName(name), held->fd >= 0 ? held : nullptr);
}
