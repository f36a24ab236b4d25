#include "usergroups.h"

#include <QByteArray>

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// An entry larger than this is taken for a database that cannot be read.
constexpr qsizetype kLargestEntry = qsizetype(64) << 20;
constexpr int kMostGroups = 1 << 20;

struct UserGroups
{
    bool known = false;
    std::vector<gid_t> groups; // the primary group among them
};

// The user's groups as a login gets them: his entry (read into a buffer grown until it fits),
// then getgrouplist with his primary group. Not known where a database could not be read; a user
// no database lists has none.
UserGroups askDatabases(uid_t uid)
{
    struct passwd pw;
    struct passwd *found = nullptr;
    QByteArray buffer(1024, '\0');
    for (;;) {
        const int rc = ::getpwuid_r(uid, &pw, buffer.data(), size_t(buffer.size()), &found);
        if (rc == ERANGE && buffer.size() < kLargestEntry) {
            buffer.resize(buffer.size() * 4);
            continue;
        }
        if (found)
            break;
        // "Not found" comes as no error or as one of these.
        return {rc == 0 || rc == ENOENT || rc == ESRCH, {}};
    }
    std::vector<gid_t> groups(64);
    for (;;) {
        int count = int(groups.size());
        if (::getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) >= 0) {
            groups.resize(size_t(std::max(count, 0)));
            return {true, std::move(groups)};
        }
        const int wanted = std::max(count, int(groups.size()) * 2);
        if (wanted > kMostGroups)
            return {};
        groups.resize(size_t(wanted));
    }
}

struct Answers
{
    std::mutex mutex;
    std::unordered_map<uid_t, UserGroups> users;
};

Answers &answers()
{
    static Answers kept;
    return kept;
}

} // namespace

GroupMembership userGroupMembership(uid_t Uid, gid_t Gid)
{
    Answers &kept = answers();
    std::lock_guard guard(kept.mutex);
    auto at = kept.users.find(Uid);
    if (at == kept.users.end())
        at = kept.users.emplace(Uid, askDatabases(Uid)).first;
    const UserGroups &user = at->second;
    if (!user.known)
        return GroupMembership::Unknown;
    return std::find(user.groups.begin(), user.groups.end(), Gid) != user.groups.end()
               ? GroupMembership::Member
               : GroupMembership::NotMember;
}

bool isUserInGroup(uid_t Uid, gid_t Gid)
{
    return userGroupMembership(Uid, Gid) != GroupMembership::NotMember;
}

bool isProcessInGroup(gid_t Gid)
{
    if (::getegid() == Gid)
        return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, Gid) != groups.begin() + got;
}

void forgetUserGroups()
{
    Answers &kept = answers();
    std::lock_guard guard(kept.mutex);
    kept.users.clear();
}
