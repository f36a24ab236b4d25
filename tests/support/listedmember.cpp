/*
 * Merges a test's users and groups into copies of the system's databases and puts them in place of
 * the files in /etc. The constructor writes the files that the other two methods depend on.
 * enter() binds them by system calls in the calling process, while wrap() builds a command line
 * that does the same for a program. Both bind nsswitch.conf only where the system has one, since a
 * bind mount needs an existing target.
 */
#include "listedmember.h"

#include "platform/usergroups.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr char kNameService[] = "passwd: files\ngroup: files\nshadow: files\ngshadow: files\n"
                                "hosts: files dns\nnetworks: files\n";

// The system's lines of an /etc database (name:x:id:...) but those of a name or id in Taken,
// then Added.
QByteArray databaseWith(const char *System, const QList<QByteArray> &Taken,
                        const QList<QByteArray> &Added)
{
    QByteArray text;
    for (const QByteArray &line : readFile(QString::fromLatin1(System), {}).split('\n')) {
        const QList<QByteArray> fields = line.split(':');
        // Taken holds names as they are and ids with a "#", so id 1000 is "#1000" and cannot be
        // mistaken for a name "1000". Either match drops the system's line.
        if (line.isEmpty() || fields.size() < 3 || Taken.contains(fields[0]) ||
            Taken.contains("#" + fields[2]))
            continue;
        text += line + '\n';
    }
    for (const QByteArray &line : Added)
        text += line + '\n';
    return text;
}

bool hasNameService()
{
    return QFileInfo::exists(u"/etc/nsswitch.conf"_s);
}

bool writeProcFile(const char *Name, const QByteArray &Text)
{
    const int fd = ::open(Name, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The text must go in one write, as the kernel accepts an id map only once and whole.
    const bool written = ::write(fd, Text.constData(), size_t(Text.size())) == Text.size();
    return ::close(fd) == 0 && written;
}

// Root already, or root of a user namespace of the process's own that maps its user alone.
bool becomeRoot()
{
    // Read before unshare: in the new namespace the ids are unmapped and would no longer be the
    // real ones.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (uid == 0)
        return true;
    // The kernel lets an unprivileged process write gid_map only after setgroups is denied. The
    // map "0 1000 1" makes outer user 1000 root inside, for a range of one id.
    return ::unshare(CLONE_NEWUSER) == 0 && writeProcFile("/proc/self/setgroups", "deny") &&
           writeProcFile("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") &&
           writeProcFile("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1");
}

} // namespace

ListedMembers::ListedMembers(const QString &Folder, const std::vector<ListedUser> &Users,
                             const std::vector<ListedGroup> &Groups)
    : m_folder(Folder)
{
    QDir().mkpath(Folder);
    QList<QByteArray> taken, added;
    for (const ListedUser &u : Users) {
        taken << u.name << "#" + QByteArray::number(u.uid);
        added << u.name + ":x:" + QByteArray::number(u.uid) + ':' + QByteArray::number(u.gid) +
                     ':' + u.gecos + ":/nonexistent:/usr/sbin/nologin";
    }
    writeFile(passwdFile(), databaseWith("/etc/passwd", taken, added));
    // User and group ids are separate: a listed user 1000 must not remove the system's group 1000.
    taken.clear();
    added.clear();
    for (const ListedGroup &g : Groups) {
        taken << g.name << "#" + QByteArray::number(g.gid);
        QByteArray members;
        for (const QByteArray &m : g.members)
            members += (members.isEmpty() ? "" : ",") + m;
        added << g.name + ":x:" + QByteArray::number(g.gid) + ':' + members;
    }
    writeFile(groupFile(), databaseWith("/etc/group", taken, added));
    writeFile(m_folder + u"/nsswitch.conf"_s, kNameService);
    // Set explicitly so that the umask does not matter: processes of other users must be able to
    // read these files, as they can those in /etc.
    for (const QString &name : {passwdFile(), groupFile(), m_folder + u"/nsswitch.conf"_s})
        QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                        QFile::ReadOther);
}

bool ListedMembers::enter() const
{
    // Root comes first because the mount calls need its rights. Mounts are then made private all
    // the way down, or the binds could spread to the machine's own namespace.
    if (!becomeRoot() || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    std::vector<std::pair<QString, const char *>> binds{{passwdFile(), "/etc/passwd"},
                                                        {groupFile(), "/etc/group"}};
    if (hasNameService())
        binds.emplace_back(m_folder + u"/nsswitch.conf"_s, "/etc/nsswitch.conf");
    for (const auto &[from, to] : binds) {
        if (::mount(QFile::encodeName(from).constData(), to, nullptr, MS_BIND, nullptr) != 0)
            return false;
    }
    forgetUserGroups();
    return true;
}

QStringList ListedMembers::wrap(const QStringList &Command) const
{
    // The files are passed as $1 to $3, so their paths need no quoting in the script. The "sh"
    // before them is $0.
    QString binds = u"mount --bind \"$1\" /etc/passwd && mount --bind \"$2\" /etc/group"_s;
    if (hasNameService())
        binds += u" && mount --bind \"$3\" /etc/nsswitch.conf"_s;
    QStringList unshare{u"unshare"_s};
    if (::geteuid() != 0)
        unshare << u"--map-root-user"_s;
    // nsswitch.conf is passed even when it is not bound, so that "shift 3" always leaves just
    // Command; {"id", "-Gn"} ends as exec id -Gn.
    return unshare + QStringList{u"--mount"_s, u"--propagation"_s,
                                 u"private"_s, u"sh"_s,
                                 u"-c"_s,      binds + u" && shift 3 && exec \"$@\""_s,
                                 u"sh"_s,      passwdFile(),
                                 groupFile(),  m_folder + u"/nsswitch.conf"_s} +
           Command;
}
