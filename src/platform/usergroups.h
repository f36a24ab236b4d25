// Users and groups as the system's user and group databases list them, asked as a login asks
// (getgrouplist, through every name service module the system uses), once per user in a run.
// Another process's groups are not known: one may have been given groups that no database
// lists (setpriv --groups, a service's SupplementaryGroups=), so the answers are about the
// databases alone, alike for every process that asks.
#pragma once

#include <sys/types.h>

enum class GroupMembership {
    Member,    // the group is the user's primary group or the databases list him in it
    NotMember, // the databases list him elsewhere only, or know no such user
    Unknown,   // the databases could not be read for him
};

[[nodiscard]] GroupMembership userGroupMembership(uid_t Uid, gid_t Gid);

// Whether Uid is, or may be, a member of Gid: Member, or Unknown where the databases cannot
// tell (a check of who may write a folder then takes the careful side).
[[nodiscard]] bool isUserInGroup(uid_t Uid, gid_t Gid);

// Whether this process has Gid as its effective or a supplementary group: the kernel's view of
// it, which may hold groups no database lists.
[[nodiscard]] bool isProcessInGroup(gid_t Gid);

// Forgets the answers kept: the next question asks the databases again (a process whose view of
// them changed).
void forgetUserGroups();
