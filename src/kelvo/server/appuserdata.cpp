/*
 * Holds the logged-in user's data and recognises the built-in accounts by password hash or typed
 * password. The built-in values live in two process-wide stores behind one mutex; getters hand out
 * copies and setters replace a whole set, so a reader never meets a half-made update.
 * LoadBuiltInUserSettings fills both stores from the ini file, and the checks then compare against
 * the current values and the code of the day.
 */
#include "kelvo/server/appuserdata.h"

#include "framework/formats/xmltagtext.h"
#include "framework/text/generalutils.h"
#include "framework/text/hashing.h"
#include "framework/text/scrambler.h"
#include "kelvo/server/kelvoenv.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Guards both stores below. It is not recursive, so code that holds it must not call the getters
// or setters of the settings.
std::mutex settingsLock;

TSuperUserSettings &superUserStore()
{
    static TSuperUserSettings s;
    return s;
}

TBuiltInUserSettings &settingsStore()
{
    static TBuiltInUserSettings settings = DefaultBuiltInUserSettings();
    return settings;
}

} // namespace

void TAppUserData::Clear()
{
    fUserID.clear();
    fUserName.clear();
    fUserPassHash.clear();
    fUserHWCodeHash.clear();
    Updated();
}

void TAppUserData::SetUserData(const QString &auserid, const QString &ausername,
                               const QString &aPassHash, const QString &ahwcodeHash)
{
    fUserID = auserid;
    fUserName = ausername;
    fUserPassHash = aPassHash;
    fUserHWCodeHash = ahwcodeHash;
    // Comes last, so that the callback reads the four new values together.
    Updated();
}

QString TAppUserData::UserLogText(QStringView fPrefix) const
{
    return fPrefix.toString() + fUserName + u'[' + fUserID + u']';
}

// True for the developer and the system administrator as well, since a match with any built-in
// hash counts. The hash is checked anew on each call, not remembered from the login.
bool TAppUserData::IsSuperUser() const
{
    return IsBuiltInUserHash(fUserPassHash);
}

void TAppUserData::Updated()
{
    if (intOnUpdateUser)
        intOnUpdateUser();
}

TBuiltInUserSettings DefaultBuiltInUserSettings()
{
    TBuiltInUserSettings s;
    s.DeveloperHash = u"7e1c0a95b3d24f68a0c9e17b52d3f804"_s;
    s.SysAdminHash = u"c4a9e0731f5b8d26e9a4107c3b6f2d58"_s;
    s.DeveloperScrambled = u"HABDLGKKAOJDOHEBGGJGDOJMNI"_s;
    s.DeveloperName = u"Vývoj"_s;
    return s;
}

TBuiltInUserSettings BuiltInUserSettings()
{
    std::lock_guard lock(settingsLock);
    return settingsStore();
}

void SetBuiltInUserSettings(const TBuiltInUserSettings &Settings)
{
    std::lock_guard lock(settingsLock);
    settingsStore() = Settings;
}

void LoadBuiltInUserSettings()
{
    const TBuiltInUserSettings d = DefaultBuiltInUserSettings();
    TBuiltInUserSettings s;
    s.DeveloperHash = ReadKelvoIniString(u"Users", u"DeveloperHash", d.DeveloperHash).trimmed();
    s.SysAdminHash = ReadKelvoIniString(u"Users", u"SysAdminHash", d.SysAdminHash).trimmed();
    s.DeveloperScrambled =
        ReadKelvoIniString(u"Users", u"DeveloperPassword", d.DeveloperScrambled).trimmed();
    s.DeveloperName = ReadKelvoIniString(u"Users", u"DeveloperName", d.DeveloperName);
    SetBuiltInUserSettings(s);
    // A fresh object supplies the fallbacks, so a second load does not carry over values set
    // earlier. The braces below fill the fields by position: UserID, UserName, Group, Permits.
    const TSuperUserSettings su;
    SetSuperUserSettings({ReadKelvoIniString(u"SuperUser", u"UserID", su.UserID),
                          ReadKelvoIniString(u"SuperUser", u"UserName", su.UserName),
                          ReadKelvoIniString(u"SuperUser", u"Group", su.Group),
                          ReadKelvoIniString(u"SuperUser", u"Permits", su.Permits)});
    const QString digits = ReadKelvoIniString(u"Users", u"SuperUserCodeDigits", {}).trimmed();
    // Without an entry, the digits already in force stay as they are.
    if (!digits.isEmpty())
        static_cast<void>(setDailySuperUserCodeDigits(digits));
}

// Level is 0 whenever the result is False, while Name is left as it came. The hashes are compared
// exactly, letter case included.
bool CheckBuiltInUser(QStringView PassHash, int32_t &Level, QString &Name)
{
    Level = 0;
    if (PassHash.isEmpty())
        return false;
    const TBuiltInUserSettings s = BuiltInUserSettings();
    struct Row
    {
        QString hash;
        int32_t level;
        QString name;
    };
    // The first matching row wins, so the order matters if two hashes are equal. The daily code is
    // built and hashed on each call that gets this far, which keeps no outdated code in memory.
    const Row rows[] = {
        {s.DeveloperHash, 64, s.DeveloperName},
        {s.SysAdminHash, 24, cSysAdminName.toString()},
        {SaltedPasswordHash(BuildDailySuperUserCode()), 16, cSuperUserName.toString()},
    };
    for (const Row &row : rows) {
        if (row.hash.isEmpty() || PassHash != row.hash)
            continue;
        Level = row.level;
        if (Name.isEmpty())
            Name = row.name;
        return true;
    }
    return false;
}

bool IsBuiltInUserHash(QStringView PassHash)
{
    int32_t level = 0;
    QString name;
    return CheckBuiltInUser(PassHash, level, name);
}

QString BuiltInUserNameOfPassword(QStringView Password)
{
    if (Password.isEmpty())
        return {};
    // The typed text is scrambled and compared in that form, so the stored developer password
    // never has to be turned back into clear text. The system administrator has no scrambled value
    // here, so that password gives an empty name.
    const QString scrambled = ScrambleToTwinChars(Password, cFrameworkFixedKey);
    const TBuiltInUserSettings s = BuiltInUserSettings();
    if (!s.DeveloperScrambled.isEmpty() && scrambled == s.DeveloperScrambled)
        return s.DeveloperName;
    if (scrambled == ScrambleToTwinChars(BuildDailySuperUserCode(), cFrameworkFixedKey))
        return cSuperUserName.toString();
    return {};
}

TSuperUserSettings SuperUserSettings()
{
    std::lock_guard lock(settingsLock);
    return superUserStore();
}

void SetSuperUserSettings(const TSuperUserSettings &Settings)
{
    std::lock_guard lock(settingsLock);
    superUserStore() = Settings;
}

void DefaultSuperUserRecord(QString &Xml)
{
    const TSuperUserSettings s = SuperUserSettings();
    Xml = u"<record>"_s + XMLTagEncodedShort(u"I001", s.UserID) +
          XMLTagEncodedShort(u"I002", s.UserName) + XMLTagEncodedShort(u"I004", s.Group) +
          XMLTagEncodedShort(u"permits", s.Permits) + u"</record>"_s;
}

QString DefaultSuperUserRecord()
{
    QString xml;
    DefaultSuperUserRecord(xml);
    return xml;
}
