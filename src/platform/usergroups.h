// Users and groups as the system's user and group databases list them.
#pragma once

#include <sys/types.h>

// Whether Uid is a member of Gid: its primary group, or listed among the group's members. The
// running user counts by its own process's groups as well.
[[nodiscard]] bool isUserInGroup(uid_t Uid, gid_t Gid);

// Whether this process has Gid as its effective or a supplementary group, as the kernel's access
// checks see it.
[[nodiscard]] bool isProcessInGroup(gid_t Gid);
