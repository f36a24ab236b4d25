/*
 * Logs users in and out against a simulated server whose accounts are given as JSON, then checks
 * the user data held by the session and the requests the simulator recorded. The server version in
 * the JSON decides which login form the session picks, so the older forms are reached by changing
 * that version alone. The last two tests need no server: they check the users recognised by hashes
 * from the process-wide settings, and the fixed record of the super user.
 */
#include "sessionfixture.h"

#include "framework/base/log.h"
#include "framework/text/generalutils.h"
#include "framework/text/hashing.h"
#include "framework/text/scrambler.h"
#include "kelvo/server/appuserdata.h"

using namespace Qt::StringLiterals;

namespace {

const QString kUsers = uR"({"users": [{"id": "7", "name": "Jana", "password": "tajne"},
                                       {"id": "8", "name": "Refused", "password": "e1",
                                        "login_result": "E1"}]})"_s;
const QString kOldUsers = uR"({"protocol_version": 2, "server_version": "2.0.0.10",
                               "users": [{"id": "7", "name": "Jana", "password": "tajne"}]})"_s;

using Login = SessionTest;

} // namespace

TEST_F(Login, RightPasswordLogsInAndWrongOneFails)
{
    SimServer sim(kUsers);
    connectOK(sim);
    QString message;
    EXPECT_FALSE(module->XLoginUserPass(u"spatne"_s, {}, message));
    EXPECT_FALSE(message.isEmpty());
    EXPECT_FALSE(module->AppUserData().UserLoggedIn());
    // A failed login leaves nothing in the error object.
    EXPECT_EQ(err.XLastError(), 0);

    // The same message variable still holds the text of the refused attempt, so the empty check
    // below proves that a successful login clears it.
    EXPECT_TRUE(module->XLoginUserPass(u"tajne"_s, {}, message));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_EQ(module->AppUserData().UserID(), u"7"_s);
    EXPECT_EQ(module->AppUserData().UserName(), u"Jana"_s);
    EXPECT_EQ(module->AppUserData().UserPassHash(), SaltedPasswordHash(u"tajne"));
    EXPECT_FALSE(module->AppUserData().IsSuperUser());

    // "E" and a digit: refused without a message.
    EXPECT_FALSE(module->XLoginUserPass(u"e1"_s, {}, message));
    EXPECT_TRUE(message.isEmpty());

    EXPECT_TRUE(module->XLoginUserPass(u"tajne"_s, {}, message));
    EXPECT_TRUE(module->XLogoutUser());
    EXPECT_FALSE(module->AppUserData().UserLoggedIn());
    bool loggedOut = false;
    // The whole record list is searched, so the check does not depend on where the logout request
    // stands among the others.
    for (const QJsonObject &r : sim.records())
        loggedOut |= r[u"inal"_s].toString() == u"USERLOGOUT";
    EXPECT_TRUE(loggedOut);
}

TEST_F(Login, PasswordNeverReachesTheLogOrTheWireInPlain)
{
    SimServer sim(kUsers);
    connectOK(sim);
    QString message;
    ASSERT_TRUE(module->XLoginUserPass(u"tajne"_s, {}, message));
    for (const QJsonObject &r : sim.records()) {
        EXPECT_FALSE(r[u"text"_s].toString().contains(u"tajne"_s));
        // The salted hash is looked for as well as the password, because a request carrying the
        // hash unchanged would also fail this test.
        EXPECT_FALSE(r[u"text"_s].toString().contains(SaltedPasswordHash(u"tajne")));
    }
}

TEST_F(Login, OlderServersGetTheOlderLoginForms)
{
    SimServer sim(kOldUsers);
    connectOK(sim);
    EXPECT_EQ(module->AppLoginStyle(), alsOldEncoded);
    QString message;
    EXPECT_TRUE(module->XLoginUserPass(u"tajne"_s, {}, message)) << message.toStdString();
    EXPECT_EQ(module->AppUserData().UserID(), u"7"_s);
}

TEST_F(Login, OldestServersGetThePasswordInARecElement)
{
    SimServer sim(uR"({"protocol_version": 2, "server_version": "2.0.0.9",
                      "users": [{"id": "7", "name": "Jana", "password": "tajne"}]})"_s);
    connectOK(sim);
    ASSERT_EQ(module->AppLoginStyle(), alsOldPassword);
    QString message;
    // The refused attempt comes first, so the user data checked below can come only from the
    // second login.
    EXPECT_FALSE(module->XLoginUserPass(u"spatne"_s, {}, message));
    EXPECT_TRUE(module->XLoginUserPass(u"tajne"_s, u"HW1"_s, message)) << message.toStdString();
    EXPECT_EQ(module->AppUserData().UserID(), u"7"_s);
    EXPECT_EQ(module->AppUserData().UserName(), u"Jana"_s);
    // The five fields separated by 0x1F, the hardware code as given.
    const QString record =
        QStringList{u"tajne"_s, u"TESSMAR"_s, u"1.2.3.4"_s, u"HW1"_s, {}}.join(QChar(0x1F));
    bool sent = false;
    // Both conditions must hold for one and the same record: a USERLOGIN whose parameter is
    // exactly the joined fields inside the rec element. The last field is empty, so the text ends
    // with a separator.
    for (const QJsonObject &r : sim.records())
        sent |= r[u"inal"_s].toString() == u"USERLOGIN" &&
                r[u"par"_s].toString() == u"<rec>"_s + record + u"</rec>"_s;
    EXPECT_TRUE(sent);
}

TEST(BuiltInUsers, AreKnownByTheirHashesFromTheSettings)
{
    // The settings are shared by the whole process. They are saved here and put back on the last
    // line, which is reached even after a failed check because only EXPECT is used.
    const TBuiltInUserSettings saved = BuiltInUserSettings();
    TBuiltInUserSettings s = DefaultBuiltInUserSettings();
    EXPECT_EQ(s.DeveloperScrambled.size(), 26);
    s.SysAdminHash = SaltedPasswordHash(u"spravce");
    s.DeveloperScrambled = ScrambleToTwinChars(u"vyvojar-heslo", cFrameworkFixedKey);
    SetBuiltInUserSettings(s);

    struct Case
    {
        QString hash;
        int32_t level;
        QString name;
    };
    // Level 0 marks the rows that must not be recognised: an unknown hash and an empty one. The
    // daily code is built at run time, so its row holds on whatever day the test runs.
    const Case cases[] = {
        {s.DeveloperHash, 64, s.DeveloperName},
        {SaltedPasswordHash(u"spravce"), 24, u"Sys Admin"_s},
        {SaltedPasswordHash(BuildDailySuperUserCode()), 16, u"SuperUser"_s},
        {SaltedPasswordHash(u"jine"), 0, QString()},
        {QString(), 0, QString()},
    };
    for (const Case &c : cases) {
        // Starting at -1 shows that the function writes level 0 itself when it finds nobody.
        int32_t level = -1;
        QString name;
        EXPECT_EQ(CheckBuiltInUser(c.hash, level, name), c.level != 0) << c.name.toStdString();
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(name, c.name);
    }
    // This lookup takes the password itself, not its hash, and finds the developer through the
    // scrambled text set above.
    EXPECT_EQ(BuiltInUserNameOfPassword(u"vyvojar-heslo"), s.DeveloperName);
    EXPECT_EQ(BuiltInUserNameOfPassword(BuildDailySuperUserCode()), u"SuperUser"_s);
    EXPECT_TRUE(BuiltInUserNameOfPassword(u"jine").isEmpty());
    SetBuiltInUserSettings(saved);
}

TEST(BuiltInUsers, SuperUserRecord)
{
    QString xml;
    DefaultSuperUserRecord(xml);
    EXPECT_EQ(xml, u"<record><I001>0</I001><I002>SuperUser</I002><I004>0</I004>"
                   u"<permits>*=+,X=+,CFG=+,SYS=+</permits></record>"_s);
}
