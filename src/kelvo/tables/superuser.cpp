/*
 * Holds the super-user's settings and the installed account check in statics shared by the whole
 * process. DefaultSuperUserRecord builds the table row from the settings, and
 * TablesCheckBuiltInUser uses the installed check or, without one, the daily code.
 */
#include "kelvo/tables/superuser.h"

#include "framework/formats/xmltagtext.h"
#include "framework/text/generalutils.h"
#include "framework/text/hashing.h"
#include "kelvo/server/kelvoenv.h"

using namespace Qt::StringLiterals;

namespace {

TSuperUserSettings &settings()
{
    static TSuperUserSettings s;
    return s;
}

TBuiltInUserCheck &installedCheck()
{
    static TBuiltInUserCheck check;
    return check;
}

} // namespace

// The reference shows the shared settings, so a later load or set changes what the caller sees
// through it.
const TSuperUserSettings &SuperUserSettings()
{
    return settings();
}

void SetSuperUserSettings(const TSuperUserSettings &Settings)
{
    settings() = Settings;
}

void LoadSuperUserSettings()
{
    constexpr QStringView section = u"SuperUser";
    const TSuperUserSettings def;
    TSuperUserSettings s;
    s.UserID = ReadKelvoIniString(section, u"UserID", def.UserID, 0);
    s.UserName = ReadKelvoIniString(section, u"UserName", def.UserName, 0);
    s.Group = ReadKelvoIniString(section, u"Group", def.Group, 0);
    s.Permits = ReadKelvoIniString(section, u"Permits", def.Permits, 0);
    settings() = s;
    const QString digits = ReadKelvoIniString(section, u"CodeDigits", {}, 0);
    // With no digits configured, the call is skipped and the current ones stay in force.
    if (!digits.isEmpty())
        (void)setDailySuperUserCodeDigits(digits);
}

QString DefaultSuperUserRecord()
{
    const TSuperUserSettings &s = settings();
    return u"<record>"_s + XMLTagEncodedShort(u"I001", s.UserID) +
           XMLTagEncodedShort(u"I002", s.UserName) + XMLTagEncodedShort(u"I004", s.Group) +
           XMLTagEncodedShort(u"permits", s.Permits) + u"</record>"_s;
}

// Calling this without an argument stores an empty function, which brings the daily code check
// back.
void InstallTableServices(TBuiltInUserCheck Check)
{
    installedCheck() = std::move(Check);
}

bool TablesCheckBuiltInUser(QStringView passhash, QString &name)
{
    // An installed check decides alone; its refusal does not fall through to the daily code.
    if (installedCheck())
        return installedCheck()(passhash, name);
    if (passhash.isEmpty() || passhash != SaltedPasswordHash(BuildDailySuperUserCode()))
        return false;
    if (name.isEmpty())
        name = settings().UserName;
    return true;
}
