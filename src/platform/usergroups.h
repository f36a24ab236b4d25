// Users and groups as the system's user and group databases list them, asked as a login asks
// (getgrouplist, through every name service module the system uses), once per user in a run.
// Another process's groups are not known: one may have been given groups that no database
// lists (setpriv --groups, a service's SupplementaryGroups=), so the answers are about the
// databases alone, alike for every process that asks.
#pragma once

#include <QByteArray>

#include <sys/types.h>
#include <vector>

enum class GroupMembership {
    Member,    // the group is the user's primary group or the databases list him in it
    NotMember, // the databases list him elsewhere only, or know no such user
    Unknown,   // the databases could not be read for him
};

[[nodiscard]] GroupMembership userGroupMembership(uid_t Uid, gid_t Gid);

// Whether Uid is, or may be, a member of Gid: Member, or Unknown where the databases cannot
// tell (a check of who may write a folder then takes the careful side).
[[nodiscard]] bool isUserInGroup(uid_t Uid, gid_t Gid);

// The users of a group as the databases list them: those named in its entry and those whose
// primary group it is (the whole user database is read, as a login's own tools read it). Not
// known where a database could not be read; a name in the entry that no user has is left out.
struct GroupMembers
{
    bool known = false;
    QByteArray name; // the group's name, empty where it has no entry
    std::vector<uid_t> uids;
};
[[nodiscard]] GroupMembers listedGroupMembers(gid_t Gid);

// Whether Uid is one of the system's own accounts (above root, below login.defs' UID_MIN, 1000
// where it says none): no local user can become one; its processes are started by root.
[[nodiscard]] bool isSystemAccount(uid_t Uid);

// The name of user Uid in the user database, else the number.
[[nodiscard]] QByteArray userNameOf(uid_t Uid);

// Whether this process has Gid as its effective or a supplementary group: the kernel's view of
// it, which may hold groups no database lists.
[[nodiscard]] bool isProcessInGroup(gid_t Gid);

// Forgets the answers kept: the next question asks the databases again (a process whose view of
// them changed).
void forgetUserGroups();
