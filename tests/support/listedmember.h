// User and group databases of a test's own, listing the members a test needs: the system's
// entries with the test's users and groups in place of any of the same names or ids, and a name
// service that reads these files alone. They are bound over /etc's in a mount namespace of the
// process that uses them, so that the machine's own databases stay as they are.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <vector>

struct ListedUser
{
    QByteArray name;
    uid_t uid = 0;
    gid_t gid = 0; // the user's primary group
    QByteArray gecos = {};
};

struct ListedGroup
{
    QByteArray name;
    gid_t gid = 0;
    QList<QByteArray> members = {};
};

class ListedMembers
{
public:
    // Writes the databases into Folder (the test's scratch folder).
    ListedMembers(const QString &Folder, const std::vector<ListedUser> &Users,
                  const std::vector<ListedGroup> &Groups);

    // In the calling process, of one thread (a child of startInChild): a mount namespace of its
    // own with these databases, and nothing kept of what the process asked the system's before.
    // A user other than root first gets a user namespace of its own, where it is root (as
    // `unshare -r`); no other user is there. False when it cannot be had.
    bool enter() const;
    // The command (program first) that runs Command in such a namespace.
    QStringList wrap(const QStringList &Command) const;

    QString passwdFile() const { return m_folder + QStringLiteral("/passwd"); }
    QString groupFile() const { return m_folder + QStringLiteral("/group"); }

private:
    QString m_folder;
};
