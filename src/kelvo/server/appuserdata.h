// The logged-in user of the server session, the built-in users that the program knows by their
// password hash, and the record of the built-in super user that the permissions table adds.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>

class TAppUserData
{
public:
    TAppUserData() { Clear(); }

    // Fired after every change.
    std::function<void()> intOnUpdateUser;

    void Clear();
    void SetUserData(const QString &auserid, const QString &ausername, const QString &aPassHash,
                     const QString &ahwcodeHash);
    bool UserLoggedIn() const { return !fUserID.isEmpty(); }
    QString UserLogText(QStringView fPrefix) const;
    bool IsSuperUser() const;

    QString UserID() const { return fUserID; }
    QString UserName() const { return fUserName; }
    QString UserPassHash() const { return fUserPassHash; }
    QString UserHWCodeHash() const { return fUserHWCodeHash; }

private:
    void Updated();

    QString fUserID;
    QString fUserName;
    QString fUserPassHash;
    QString fUserHWCodeHash;
};

// The fixed values of the built-in users. Kept as settings (kelvo.ini, section Users) so that an
// installation can replace them; the defaults are the program's own.
struct TBuiltInUserSettings
{
    // Password hashes of the developer (level 64) and the system administrator (level 24).
    QString DeveloperHash;
    QString SysAdminHash;
    // The developer password scrambled with the framework key in the twin-letter form.
    QString DeveloperScrambled;
    QString DeveloperName;
};
TBuiltInUserSettings DefaultBuiltInUserSettings();
TBuiltInUserSettings BuiltInUserSettings();
void SetBuiltInUserSettings(const TBuiltInUserSettings &Settings);
// Reads the section Users of kelvo.ini (DeveloperHash, SysAdminHash, DeveloperPassword,
// DeveloperName, SuperUserCodeDigits) and the section SuperUser over the defaults.
void LoadBuiltInUserSettings();

// The key of the framework's twin-letter scramble of typed passwords.
inline constexpr uint32_t cFrameworkFixedKey = 0x51A7C3E9u;
inline constexpr QStringView cSuperUserName = u"SuperUser";
inline constexpr QStringView cSysAdminName = u"Sys Admin";

// Level and (when Name is empty) display name of a built-in user's password hash.
bool CheckBuiltInUser(QStringView PassHash, int32_t &Level, QString &Name);
bool IsBuiltInUserHash(QStringView PassHash);
// The display name of a typed built-in password (developer or today's super-user code);
// empty for any other password.
QString BuiltInUserNameOfPassword(QStringView Password);

// The built-in super user's row in the user tables. Kept as settings (kelvo.ini, section
// SuperUser: UserID, UserName, Group, Permits); the defaults are the program's own.
struct TSuperUserSettings
{
    QString UserID = QStringLiteral("0");
    QString UserName = QStringLiteral("SuperUser");
    QString Group = QStringLiteral("0");
    QString Permits = QStringLiteral("*=+,X=+,CFG=+,SYS=+");
};
TSuperUserSettings SuperUserSettings();
void SetSuperUserSettings(const TSuperUserSettings &Settings);

// The element "record" with I001, I002, I004 and permits of the super user, texts encoded.
void DefaultSuperUserRecord(QString &Xml);
QString DefaultSuperUserRecord();
