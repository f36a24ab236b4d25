#include "platform/usergroups.h"

#include "support/listedmember.h"
#include "support/scratchdir.h"
#include "support/unluckyrun.h"

#include <QFile>

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr uid_t kMember = 1234;
constexpr uid_t kWideUser = 1235; // whose own entry is larger than a megabyte
constexpr gid_t kWideGroup = 4321;
constexpr gid_t kEmptyGroup = 4322;

// A group of a megabyte of members, the member among the last of them.
ListedGroup wideGroup()
{
    ListedGroup group{"tm-wide", kWideGroup, {}};
    for (int n = 0; n < 100000; ++n)
        group.members << "tm-x" + QByteArray::number(n);
    group.members.insert(group.members.size() - 3, "tm-member");
    return group;
}

} // namespace

// As a login sees them, through the databases of the test's own: the primary group, a group
// that lists the user among a megabyte of members, a user whose own entry is larger than a
// megabyte, a user the databases do not know. The answers are kept, once per user in a run: the
// files changed meanwhile show only after forgetUserGroups. Where the databases cannot be read
// (a process without the rights to read them) membership is Unknown, and isUserInGroup counts it
// as one. Run by another user than root, in a user namespace of its own.
TEST(UserGroups, MembershipFollowsTheDatabasesAsALoginSeesThem)
{
    ScratchDir dir;
    const ListedMembers databases(dir.filePath(u"db"_s),
                                  {{"tm-member", kMember, kMember},
                                   {"tm-wide", kWideUser, kWideUser, QByteArray(2 << 20, 'g')}},
                                  {{"tm-member", kMember},
                                   {"tm-wideuser", kWideUser},
                                   wideGroup(),
                                   {"tm-empty", kEmptyGroup}});
    struct Case
    {
        uid_t uid;
        gid_t gid;
        GroupMembership expected;
    };
    const Case cases[] = {
        {0, 0, GroupMembership::Member},
        {kMember, kMember, GroupMembership::Member},
        {kMember, kWideGroup, GroupMembership::Member},
        {kMember, kEmptyGroup, GroupMembership::NotMember},
        {kWideUser, kWideUser, GroupMembership::Member},
        {kWideUser, kWideGroup, GroupMembership::NotMember},
        {54321, kWideGroup, GroupMembership::NotMember},
    };
    constexpr int kCases = int(std::size(cases));
    // The answers to the cases, then after the member left the group: kept, then asked again;
    // then the unreadable databases'.
    struct Answers
    {
        GroupMembership got[kCases];
        GroupMembership kept, askedAgain, unreadable;
        bool unreadableCounts;
    };
    void *memory =
        ::mmap(nullptr, sizeof(Answers), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    Answers *answers = static_cast<Answers *>(memory);
    const QString groupFile = databases.groupFile();
    const QString passwdFile = databases.passwdFile();
    const int result = runInChild(
        [&] {
            if (!databases.enter())
                return 3;
            for (int i = 0; i < kCases; ++i)
                answers->got[i] = userGroupMembership(cases[i].uid, cases[i].gid);
            QFile group(groupFile);
            if (!group.open(QIODevice::ReadWrite))
                return 4;
            QByteArray text = group.readAll().replace(",tm-member,", ",");
            if (!group.resize(0) || !group.seek(0) || group.write(text) != text.size())
                return 4;
            group.close();
            answers->kept = userGroupMembership(kMember, kWideGroup);
            forgetUserGroups();
            answers->askedAgain = userGroupMembership(kMember, kWideGroup);
            // Nobody may read the user database, and the process keeps no right that passes
            // over the mode (its owner is root here, or the user of the namespace).
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct none[2] = {};
            if (::chmod(QFile::encodeName(passwdFile).constData(), 0) != 0 ||
                ::syscall(SYS_capset, &header, none) != 0)
                return 5;
            forgetUserGroups();
            answers->unreadable = userGroupMembership(kMember, kMember);
            answers->unreadableCounts = isUserInGroup(kMember, kEmptyGroup);
            return 0;
        },
        {});
    if (result == 3 && ::geteuid() != 0)
        GTEST_SKIP() << "no user namespace of its own here, where a user other than root could "
                        "bind the databases over /etc's";
    ASSERT_EQ(result, 0) << "3: no mount namespace, 4: the group file not changed, 5: rights kept";
    for (int i = 0; i < kCases; ++i)
        EXPECT_EQ(answers->got[i], cases[i].expected) << cases[i].uid << " in " << cases[i].gid;
    EXPECT_EQ(answers->kept, GroupMembership::Member);
    EXPECT_EQ(answers->askedAgain, GroupMembership::NotMember);
    EXPECT_EQ(answers->unreadable, GroupMembership::Unknown);
    EXPECT_TRUE(answers->unreadableCounts);
    ::munmap(memory, sizeof(Answers));
}
