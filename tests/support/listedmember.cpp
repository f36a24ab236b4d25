#include "listedmember.h"

#include "platform/usergroups.h"
#include "support/unluckyrun.h"

#include <vector>

#include <pwd.h>

std::optional<ListedMember> listedGroupMember()
{
    // Read whole before the groups are looked up, which may use the database's files as well.
    std::vector<ListedMember> listed;
    ::setpwent();
    while (const struct passwd *pw = ::getpwent()) {
        if (pw->pw_uid != 0 && pw->pw_uid != kUnprivilegedUser && pw->pw_gid != 0 &&
            pw->pw_gid != kUnprivilegedUser)
            listed.push_back({pw->pw_uid, pw->pw_gid});
    }
    ::endpwent();
    for (const ListedMember &user : listed) {
        if (!isUserInGroup(kUnprivilegedUser, user.gid) && !isUserInGroup(1234, user.gid) &&
            !isUserInGroup(1235, user.gid))
            return user;
    }
    return std::nullopt;
}
