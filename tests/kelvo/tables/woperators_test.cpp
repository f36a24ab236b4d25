/*
 * Checks lookups on operator and macro tables filled with fixed XML rows. loadRows has the
 * simulator's encoder turn the rows into reload text, so the tables take the same path as a real
 * reload but need no server. The operator tests cover display names, password hashes and accounts
 * that come from settings instead of rows. The macro test covers the shortcut list that is derived
 * from the loaded rows.
 */
#include "kelvo/tables/woperators.h"

#include "simtables.h"
#include "support/scopedsetting.h"

#include "framework/text/generalutils.h"
#include "framework/text/hashing.h"
#include "kelvo/server/appuserdata.h"
#include "kelvo/tables/wmacros.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The failed assertion at the end leaves only this helper; the calling test goes on with an
// unloaded table.
void loadRows(TWObject &t, const QList<std::pair<QString, QString>> &rows)
{
    QJsonArray pairs;
    for (const auto &[id, row] : rows)
        pairs.append(QJsonArray{id, row});
    t.SetReloadData(simTableText(
        u"reload_text"_s,
        {u"CT"_s, QJsonArray{simTableText(u"keyed_line"_s, QJsonArray{QJsonValue(pairs)})}}));
    ASSERT_TRUE(t.DataLoaded());
}

} // namespace

TEST(WPrc, NamesInfoAndHashes)
{
    TWPrc prc(nullptr, false);
    loadRows(prc, {{u"3"_s, u"<r><I001>3</I001><I002>Eva</I002><I003>pw</I003></r>"_s},
                   {u"10"_s, u"<r><I001>10</I001><I002>Jan</I002><I003>pw</I003>"
                             "<I007>card</I007></r>"_s},
                   {u"X"_s, u"<r><I001>X</I001><I002>A&amp;B</I002></r>"_s},
                   {u"0"_s, u"<r><I001>0</I001><I003>pw</I003></r>"_s}});
    EXPECT_EQ(prc.GetUserName(u"3", u"-", true), u"Eva [3]"_s);
    EXPECT_EQ(prc.GetUserName(u"9", u"Nikdo", true), u"Nikdo [9]"_s);
    EXPECT_EQ(prc.GetUserInfo(u"3", uiUserIDWName, false, false), u"OK#[3] Eva"_s);
    // These flags give the bare name without "OK#" and with "&" written as a numeric entity. For
    // an unknown user the bare form is empty, where the full form says "ERR".
    EXPECT_EQ(prc.GetUserInfo(u"X", uiUserName, true, true), u"A&#38;B"_s);
    EXPECT_EQ(prc.GetUserInfo(u"9", uiUserName, false, false), u"ERR"_s);
    EXPECT_EQ(prc.GetUserInfo(u"9", uiUserName, true, false), QString());
    // The largest id is found by number, so 10 beats 3, and the id "X" does not count.
    EXPECT_EQ(prc.GetMaxUserID(), 10);
    EXPECT_EQ(prc.GetUserIDPassHash(u"3"), SaltedPasswordHash(u"pw"));
    EXPECT_EQ(prc.GetUserIDPassHash(u"X"), QString());
    // For user 0 the flag chooses between the code of the day and the password stored in the row.
    EXPECT_EQ(prc.GetUserPass(u"0", true), BuildDailySuperUserCode());
    EXPECT_EQ(prc.GetUserPass(u"0", false), u"pw"_s);

    QString id = u"keep"_s, name = u"keep"_s;
    // An empty hash must match nobody. Row X has no password and its hash is empty too, so a plain
    // comparison would find it. The outputs are left alone on failure.
    EXPECT_FALSE(prc.GetUserIDForPassHash({}, {}, id, name));
    // Same password twice: the first row in list order; row 0 is skipped.
    ASSERT_TRUE(prc.GetUserIDForPassHash(SaltedPasswordHash(u"pw"), {}, id, name));
    EXPECT_EQ(id, u"3"_s);
    // The value in I007 is accepted like a password: "card" leads to Jan.
    ASSERT_TRUE(prc.GetUserIDForPassHash(SaltedPasswordHash(u"card"), {}, id, name));
    EXPECT_EQ(name, u"Jan"_s);
    id = u"keep"_s;
    EXPECT_FALSE(prc.GetUserIDForPassHash(SaltedPasswordHash(u"nope"), {}, id, name));
    EXPECT_EQ(id, u"keep"_s);
    // Row 0 has no I002, so the name has to come from elsewhere: the built-in "SuperUser".
    name.clear();
    ASSERT_TRUE(
        prc.GetUserIDForPassHash(SaltedPasswordHash(BuildDailySuperUserCode()), {}, id, name));
    EXPECT_EQ(id, u"0"_s);
    EXPECT_EQ(name, u"SuperUser"_s);
}

TEST(WPrc, BuiltInAccountsAndSuperUserSettings)
{
    const auto keep = saveSetting(SuperUserSettings, SetSuperUserSettings);
    const auto keepUsers = saveSetting(BuiltInUserSettings, SetBuiltInUserSettings);
    TSuperUserSettings s;
    s.UserID = u"S"_s;
    SetSuperUserSettings(s);
    TBuiltInUserSettings users = BuiltInUserSettings();
    users.DeveloperHash = u"abc"_s;
    users.DeveloperName = u"Servis"_s;
    SetBuiltInUserSettings(users);
    TWPrc prc(nullptr, false);
    QString id, name;
    // No rows are loaded. The developer hash is matched from the settings and yields the super
    // user's id together with the developer's name.
    ASSERT_TRUE(prc.GetUserIDForPassHash(u"abc", {}, id, name));
    EXPECT_EQ(id, u"S"_s);
    EXPECT_EQ(name, u"Servis"_s);
}

TEST(WMacro, ShortcutsMapToTheLastMacro)
{
    TWMacro m(nullptr);
    // I003 holds shortcuts separated by ";", with or without quotes. Macro 1 claims Ctrl+A and F5,
    // then macro 3 takes F5 over, and the blank entry of macro 2 adds nothing, so two keys remain.
    loadRows(m, {{u"1"_s, u"<r><I001>1</I001><I003>Ctrl+A;\"F5\"</I003><I004>one</I004></r>"_s},
                 {u"2"_s, u"<r><I001>2</I001><I003> </I003><I004>two</I004></r>"_s},
                 {u"3"_s, u"<r><I001>3</I001><I003>F5</I003><I004>three</I004></r>"_s}});
    EXPECT_EQ(m.GetMacro(u"2"), u"two"_s);
    EXPECT_EQ(m.GetMacro(u"9"), QString());
    const TStringListQZ &keys = m.MacroShortCutList();
    EXPECT_EQ(keys.Count(), 2);
    EXPECT_EQ(keys.GetValue(u"65|C"), u"1"_s);
    EXPECT_EQ(keys.GetValue(u"116|"), u"3"_s);
    // The shortcut list is derived from the rows, so clearing the table must empty it as well.
    m.Clear();
    EXPECT_EQ(m.MacroShortCutList().Count(), 0);
}
