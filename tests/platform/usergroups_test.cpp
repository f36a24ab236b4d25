#include "platform/usergroups.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

TEST(UserGroups, MembershipFollowsTheDatabases)
{
    const struct passwd *root = ::getpwuid(0);
    ASSERT_NE(root, nullptr);
    struct Case
    {
        uid_t uid;
        gid_t gid;
        bool member;
    };
    const Case cases[] = {
        {0, root->pw_gid, true},          // primary group
        {::geteuid(), ::getegid(), true}, // the process's own
        {54321, root->pw_gid, false},     // a user the database does not know
        {0, 54321, false},                // a group it does not know
    };
    for (const Case &c : cases)
        EXPECT_EQ(isUserInGroup(c.uid, c.gid), c.member) << c.uid << " in " << c.gid;
}
