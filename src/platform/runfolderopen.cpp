#include "runfolderopen.h"

#include "platform/fileops.h"
#include "platform/ownedtempfolder.h"
#include "platform/paths.h"
#include "platform/usergroups.h"

#include <QFile>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// The access list entries that decide who may write a folder.
constexpr uint16_t kAclUser = 0x02;
constexpr uint16_t kAclGroupObj = 0x04;
constexpr uint16_t kAclGroup = 0x08;
constexpr uint16_t kAclWrite = 0x02;

// Who may put an entry into a folder besides its owner: anyone, or the users and the members of
// the groups named here (the folder's own group where its group may write it, and those of its
// access list), as the user and group databases list them.
struct FolderWriters
{
    bool anyone = false;
    int unreadable = 0; // why the access list could not be read
    std::vector<uid_t> users;
    std::vector<gid_t> groups;
    bool accessList = false;
};

// The folder's access list as stored (version, then entries of tag, permissions and id, little
// endian); empty where it has none. Read through the folder where it may be opened, else by the
// name the walk reached, which must still lead to it.
bool readAccessList(int Fd, const QByteArray &Name, const struct stat &St, QByteArray &List)
{
    static constexpr char attribute[] = "system.posix_acl_access";
    List.resize(4 + 8 * 64);
    for (;;) {
        ssize_t n = -1;
        const int dir = ::openat(Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            n = ::fgetxattr(dir, attribute, List.data(), size_t(List.size()));
            ::close(dir);
        } else {
            struct stat now;
            n = ::lgetxattr(Name.isEmpty() ? "/" : Name.constData(), attribute, List.data(),
                            size_t(List.size()));
            const int reason = errno;
            if (::lstat(Name.isEmpty() ? "/" : Name.constData(), &now) != 0 || !sameEntry(now, St))
                return false;
            errno = reason;
        }
        if (n >= 0) {
            List.truncate(n);
            return true;
        }
        if (errno == ENODATA || errno == ENOTSUP) {
            List.clear();
            return true;
        }
        if (errno != ERANGE || List.size() > (1 << 20))
            return false;
        List.resize(List.size() * 4);
    }
}

FolderWriters folderWriters(int Fd, const QByteArray &Name, const struct stat &St)
{
    FolderWriters writers;
    if (St.st_mode & S_IWOTH) {
        writers.anyone = true;
        return writers;
    }
    // The group class is the access list's mask where there is one: without its write bit no
    // entry of the list may write.
    if (!(St.st_mode & S_IWGRP))
        return writers;
    QByteArray list;
    if (!readAccessList(Fd, Name, St, list)) {
        writers.unreadable = errno != 0 ? errno : EIO;
        return writers;
    }
    if (list.size() < 4) {
        writers.groups.push_back(St.st_gid);
        return writers;
    }
    writers.accessList = true;
    const auto *bytes = reinterpret_cast<const unsigned char *>(list.constData());
    const auto le16 = [&](qsizetype at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    const auto le32 = [&](qsizetype at) {
        return uint32_t(le16(at)) | uint32_t(le16(at + 2)) << 16;
    };
    for (qsizetype at = 4; at + 8 <= list.size(); at += 8) {
        const uint16_t tag = le16(at);
        if (!(le16(at + 2) & kAclWrite))
            continue;
        if (tag == kAclUser)
            writers.users.push_back(uid_t(le32(at + 4)));
        else if (tag == kAclGroup)
            writers.groups.push_back(gid_t(le32(at + 4)));
        else if (tag == kAclGroupObj)
            writers.groups.push_back(St.st_gid);
    }
    return writers;
}

// Up to a few names of Uids, for a message.
QString userNames(const std::vector<uid_t> &Uids)
{
    constexpr size_t shown = 5;
    QStringList names;
    for (size_t i = 0; i < Uids.size() && i < shown; ++i)
        names.append(QFile::decodeName(userNameOf(Uids[i])));
    if (Uids.size() > shown)
        names.append(QString::number(Uids.size() - shown) + u" more"_s);
    return names.join(u", "_s);
}

QString groupName(gid_t Gid, const QByteArray &Name)
{
    return Name.isEmpty() ? QString::number(Gid) : QFile::decodeName(Name);
}

// Who besides the trusted users may put an entry into the folder St, in words; empty where
// nobody else may. Where the databases cannot tell, that is said.
QString untrustedWriters(int Fd, const QByteArray &Name, const struct stat &St,
                         const std::vector<uid_t> &Trusted)
{
    const auto isTrusted = [&](uid_t Uid) {
        return std::find(Trusted.begin(), Trusted.end(), Uid) != Trusted.end();
    };
    const FolderWriters writers = folderWriters(Fd, Name, St);
    if (writers.anyone)
        return u"anyone (its mode lets others write)"_s;
    if (writers.unreadable)
        return u"whoever its access list names (it could not be read: "_s +
               QString::fromLocal8Bit(::strerror(writers.unreadable)) + u')';
    const QString through = writers.accessList ? u" through its access list"_s : QString();
    std::vector<uid_t> users;
    for (uid_t uid : writers.users) {
        if (!isTrusted(uid))
            users.push_back(uid);
    }
    if (!users.empty())
        return u"user "_s + userNames(users) + through;
    for (gid_t gid : writers.groups) {
        const GroupMembers members = listedGroupMembers(gid);
        if (!members.known)
            return u"the members of group "_s + groupName(gid, members.name) + through +
                   u", whom the user and group databases could not tell"_s;
        // The system's own accounts are root's to start, as a group root hands a process.
        std::vector<uid_t> others;
        for (uid_t uid : members.uids) {
            if (!isTrusted(uid) && !isSystemAccount(uid))
                others.push_back(uid);
        }
        if (!others.empty())
            return u"the members of group "_s + groupName(gid, members.name) + u" ("_s +
                   userNames(others) + u')' + through;
    }
    return {};
}

// Why an entry in the folder Parent may have been put at its name by an untrusted user; empty
// where only trusted users could have put it: the parent's owner is trusted, and nobody else
// may put an entry there, or the sticky bit keeps a trusted owner's entry his. Any other who may
// write the folder could have put his own entry there or moved another of the same owner's to
// the name.
QString placementDoubt(int ParentFd, const QByteArray &ParentName, const struct stat &Parent,
                       bool EntryOwnerTrusted, const std::vector<uid_t> &Trusted)
{
    const QString folder = QFile::decodeName(ParentName.isEmpty() ? QByteArray("/") : ParentName);
    if (std::find(Trusted.begin(), Trusted.end(), Parent.st_uid) == Trusted.end())
        return folder + u" is a folder of user "_s + QFile::decodeName(userNameOf(Parent.st_uid)) +
               u"; a folder of one's own makes it usable"_s;
    if (EntryOwnerTrusted && (Parent.st_mode & S_ISVTX))
        return {};
    const QString who = untrustedWriters(ParentFd, ParentName, Parent, Trusted);
    if (who.isEmpty())
        return {};
    return folder + u" may be written by "_s + who + u", who could have put what is there"_s +
           (EntryOwnerTrusted ? u"; the sticky bit on it (chmod +t) or a folder of one's own "_s
                              : u"; a folder of one's own "_s) +
           u"makes it usable"_s;
}

// The placement walk from the root over Name, its links followed as entries of their own: each
// entry on the way, a link too, and the folder itself was put at its name only by trusted users
// (a link another user put in a folder he may write is his, whatever it points to). The owner
// of another user's entry that passes is trusted from then on. The reason with the entry that
// failed in Refused.
int placementRefusal(const QByteArray &Name, const struct stat &St, RefusedRunFolder *Refused)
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
    QString why;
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
            why = placementDoubt(fd, reached.left(reached.lastIndexOf('/')), parent, ownerTrusted,
                                 trusted);
            if (!why.isEmpty()) {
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
        *Refused = {reached, why};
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

int runFolderRefusal(const struct stat &St, const QByteArray &Name, RefusedRunFolder *Refused)
{
    if (!S_ISDIR(St.st_mode))
        return ENOTDIR;
    // The links of the name are followed (the run named it), nothing of another user's in a
    // sticky folder on the way.
    QByteArray walked = Name;
    if (!followLinks(walked, LinkSteps::RefuseStickyPlants)) {
        const int reason = errno;
        if (Refused)
            *Refused = {walked, QFile::decodeName(walked) +
                                    u" is another user's entry in a sticky folder; a folder of "
                                    u"one's own makes it usable"_s};
        return reason;
    }
    return placementRefusal(Name, St, Refused);
}

bool holdRunFolder(RunFolderKind Kind, QStringView Folder, RefusedRunFolder *Refused)
{
    setRunFolderCheck(runFolderRefusal);
    const QByteArray name = absoluteFolder(Folder);
    if (isRunFolderHeld(Kind, QFile::decodeName(name)))
        return true;
    auto held = std::make_shared<HeldFolderFd>();
    held->fd = ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    int reason = held->fd < 0 ? errno : 0;
    RefusedRunFolder refused{name, {}};
    if (reason == 0)
        reason = ::fstat(held->fd, &held->st) == 0 ? checkRunFolderAtName(held->st, name, &refused)
                                                   : errno;
    // Held from now on whatever the outcome: a folder made at the name later is checked then.
    addRunFolder(Kind, QFile::decodeName(name), reason == 0 ? held : nullptr, refused.why);
    if (reason == 0)
        return true;
    if (Refused)
        *Refused = refused;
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

void holdJudgedRunFolder(RunFolderKind Kind, QStringView Folder,
                         std::shared_ptr<const HeldFolderFd> Held)
{
    setRunFolderCheck(runFolderRefusal);
    const QByteArray name = absoluteFolder(Folder);
    if (runFolderPrefixOf(name) > 0 || isRunFolderHeld(Kind, QFile::decodeName(name)))
        return;
    addRunFolder(Kind, QFile::decodeName(name), Held && Held->fd >= 0 ? std::move(Held) : nullptr);
}
