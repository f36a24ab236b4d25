#include "usergroups.h"

#include <QByteArray>
#include <QFile>
#include <QList>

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

// Calls a reentrant database look-up with a buffer grown while it is too small: its return
// code (0, or the error).
template <typename Lookup> int withGrownBuffer(QByteArray &Buffer, Lookup &&Call)
{
    for (;;) {
        const int rc = Call(Buffer.data(), size_t(Buffer.size()));
        if (rc != ERANGE || Buffer.size() >= kLargestEntry)
            return rc;
        Buffer.resize(Buffer.size() * 4);
    }
}

// "Not found" comes as no error or as one of these.
bool isNotFound(int Rc)
{
    return Rc == 0 || Rc == ENOENT || Rc == ESRCH;
}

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
    const int rc = withGrownBuffer(buffer, [&](char *Data, size_t Size) {
        return ::getpwuid_r(uid, &pw, Data, Size, &found);
    });
    if (!found)
        return {isNotFound(rc), {}};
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

// The uids of the users whose primary group is Gid, the whole user database read; false where
// it could not be read. The database's reading position is one for the process: callers hold
// the answers' lock.
bool addPrimaryMembers(gid_t Gid, std::vector<uid_t> &Uids)
{
    QByteArray buffer(16384, '\0');
    ::setpwent();
    bool read = true;
    for (;;) {
        struct passwd pw;
        struct passwd *found = nullptr;
        const int rc = withGrownBuffer(
            buffer, [&](char *Data, size_t Size) { return ::getpwent_r(&pw, Data, Size, &found); });
        if (!found) {
            read = rc == 0 || rc == ENOENT;
            break;
        }
        if (pw.pw_gid == Gid)
            Uids.push_back(pw.pw_uid);
    }
    ::endpwent();
    return read;
}

GroupMembers askGroupDatabases(gid_t Gid)
{
    GroupMembers members;
    struct group gr;
    struct group *found = nullptr;
    QByteArray buffer(1024, '\0');
    const int rc = withGrownBuffer(buffer, [&](char *Data, size_t Size) {
        return ::getgrgid_r(Gid, &gr, Data, Size, &found);
    });
    if (!found && !isNotFound(rc))
        return members;
    if (found) {
        members.name = gr.gr_name;
        QByteArray userBuffer(1024, '\0');
        for (char **name = gr.gr_mem; *name; ++name) {
            struct passwd pw;
            struct passwd *user = nullptr;
            const int userRc = withGrownBuffer(userBuffer, [&](char *Data, size_t Size) {
                return ::getpwnam_r(*name, &pw, Data, Size, &user);
            });
            if (user)
                members.uids.push_back(pw.pw_uid);
            else if (!isNotFound(userRc))
                return members;
        }
    }
    if (!addPrimaryMembers(Gid, members.uids))
        return members;
    std::sort(members.uids.begin(), members.uids.end());
    members.uids.erase(std::unique(members.uids.begin(), members.uids.end()), members.uids.end());
    members.known = true;
    return members;
}

struct Answers
{
    std::mutex mutex;
    std::unordered_map<uid_t, UserGroups> users;
    std::unordered_map<gid_t, GroupMembers> groups;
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
    kept.groups.clear();
}

GroupMembers listedGroupMembers(gid_t Gid)
{
    Answers &kept = answers();
    std::lock_guard guard(kept.mutex);
    auto at = kept.groups.find(Gid);
    if (at == kept.groups.end())
        at = kept.groups.emplace(Gid, askGroupDatabases(Gid)).first;
    return at->second;
}

bool isSystemAccount(uid_t Uid)
{
    static const uid_t firstUser = [] {
        QFile defs(QStringLiteral("/etc/login.defs"));
        if (defs.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : defs.readAll().split('\n')) {
                const QList<QByteArray> words = line.simplified().split(' ');
                bool ok = false;
                const uint value =
                    words.size() == 2 && words[0] == "UID_MIN" ? words[1].toUInt(&ok) : 0;
                if (ok)
                    return uid_t(value);
            }
        }
        return uid_t(1000);
    }();
    return Uid != 0 && Uid < firstUser;
}

QByteArray userNameOf(uid_t Uid)
{
    struct passwd pw;
    struct passwd *found = nullptr;
    QByteArray buffer(1024, '\0');
    (void)withGrownBuffer(buffer, [&](char *Data, size_t Size) {
        return ::getpwuid_r(Uid, &pw, Data, Size, &found);
    });
    return found ? QByteArray(pw.pw_name) : QByteArray::number(Uid);
}
