#include "listedmember.h"

#include "platform/usergroups.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sched.h>
#include <sys/mount.h>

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
    for (const QString &name : {passwdFile(), groupFile(), m_folder + u"/nsswitch.conf"_s})
        QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                        QFile::ReadOther);
}

bool ListedMembers::enter() const
{
    if (::unshare(CLONE_NEWNS) != 0 ||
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
    QString binds = u"mount --bind \"$1\" /etc/passwd && mount --bind \"$2\" /etc/group"_s;
    if (hasNameService())
        binds += u" && mount --bind \"$3\" /etc/nsswitch.conf"_s;
    return QStringList{u"unshare"_s,
                       u"--mount"_s,
                       u"--propagation"_s,
                       u"private"_s,
                       u"sh"_s,
                       u"-c"_s,
                       binds + u" && shift 3 && exec \"$@\""_s,
                       u"sh"_s,
                       passwdFile(),
                       groupFile(),
                       m_folder + u"/nsswitch.conf"_s} +
           Command;
}
