// The built-in super-user: its row in the user tables (id, name, group, rights) and the check of
// a built-in account's password hash. The fixed values are settings of kelvo.ini, section
// SuperUser (keys UserID, UserName, Group, Permits and CodeDigits, the fixed digits of the daily
// code); a missing key keeps its default and nothing is written back.
#pragma once

#include <QString>
#include <QStringView>

#include <functional>

struct TSuperUserSettings
{
    QString UserID = QStringLiteral("0");
    QString UserName = QStringLiteral("SuperUser");
    QString Group = QStringLiteral("0");
    QString Permits = QStringLiteral("*=+,X=+,CFG=+,SYS=+");
};

const TSuperUserSettings &SuperUserSettings();
void SetSuperUserSettings(const TSuperUserSettings &Settings);
// Reads the settings from kelvo.ini; the code digits go to the daily code and are not logged.
void LoadSuperUserSettings();

// The element "record" with I001, I002, I004 and permits of the super-user, texts encoded.
QString DefaultSuperUserRecord();

// passhash -> True with the account's display name (name set only when empty).
using TBuiltInUserCheck = std::function<bool(QStringView passhash, QString &name)>;
// The session's check of its built-in accounts; without one only the hash of today's
// super-user code is known.
void InstallTableServices(TBuiltInUserCheck Check = {});
bool TablesCheckBuiltInUser(QStringView passhash, QString &name);
