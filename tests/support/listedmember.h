// A user whom the system's user database lists, with the group it lists as that user's own: a
// member of the group as the user and group databases say (platform/usergroups.h), which a
// process given a group by setpriv --groups alone is not.
#pragma once

#include <optional>
#include <sys/types.h>

struct ListedMember
{
    uid_t uid = 0;
    gid_t gid = 0; // the user's primary group
};

// The first listed user, root and "nobody" aside, whose primary group is neither root's nor
// "nobody"'s and counts neither "nobody" nor the test users (1234, 1235) as members. None where
// the database has no such user: the caller skips.
std::optional<ListedMember> listedGroupMember();
