// The system password: an access lock for administrative actions, stored in [General]
// SECRETCODE of the application ini in the twin-letter scrambled form. The typed password
// never goes to the log.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// The fixed key of the stored form, the built-in default of SECRETCODE (12 letters) and the
// stored value of an unset password (24 letters; the empty text in the plain form).
extern const uint32_t cSystemPasswordKey;
extern const QStringView cSystemPasswordDefault;
extern const QStringView cUnsetPasswordEncoded;

// Names: the singular and the plural noun separated by ";" (defaults "heslo" and "hesla").
// True at once for the unset value; else asks for the password (hidden) and compares its
// stored form (scrambled with Key when fEncoded) with Stored; a mismatch is reported.
bool PasswordCheck(QStringView Stored, bool fEncoded, uint32_t Key, QStringView Names = {});
// Asks whether to change it, checks the current one, then asks for the new one twice until
// both agree; Stored becomes its stored form (the unset value for an empty entry).
bool PasswordChange(QString &Stored, bool fEncoded, uint32_t Key, QStringView Names = {});
bool CheckSystemPassword();
// Writes the new value to [General] SECRETCODE on success (switch "changesyspw").
bool ChangeSystemPassword();
