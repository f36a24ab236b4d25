// The registry on Linux: one text file per root in the registry editor's export format
// ("Windows Registry Editor Version 5.00", [HKEY_...\Key] sections, "Name"="text",
// "N"=dword:0000000a, hex(2): for expandable strings, hex: for binary data, @ for the default
// value). HKEY_CURRENT_USER lives in ${XDG_CONFIG_HOME:-~/.config}/kelvo/registry/HKCU.reg, the
// machine roots in /etc/kelvo/registry (HKLM.reg, HKCR.reg, HKU.reg, HKCC.reg); the environment
// variable KELVO_REGISTRY_DIR puts every file into that one folder. Key and value names match
// without regard to case; subkeys are listed in alphabetical order, values in the order they
// were added. There is one view: the 32-bit and 64-bit views are the same keys. Every change is
// one locked read-modify-write of the file (platform/lockedfile.h).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>

// Root keys, with the values the original platform gives them.
using HKEY = uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;
constexpr HKEY HKEY_DYN_DATA = 0x80000006u;

enum class RegValueKind {
    String,       // "text", or hex(1): when the text holds control characters
    ExpandString, // hex(2):
    Integer,      // dword:
    Binary,       // hex:
    Other,        // any other type (hex(7), hex(b), ...): kept as written, not readable here
};

struct RegValue
{
    RegValueKind kind = RegValueKind::String;
    QString text;        // String, ExpandString
    uint32_t number = 0; // Integer
    QByteArray bytes;    // Binary
    QString raw;         // Other: the text after "=" as the file holds it
};

class RegistryStore
{
public:
    // "HKEY_CURRENT_USER" and so on; empty for an unknown root.
    static QString rootName(HKEY root);
    // The file that holds the root; empty for a root that has no store (performance and dynamic
    // data).
    static QString rootFileName(HKEY root);

    // Key paths are relative to the root; "\" and "/" separate, empty parts are skipped, so
    // "\Software\x\" names the key Software\x. The empty path is the root key itself.
    static bool keyExists(HKEY root, QStringView key);
    // False when the key does not exist.
    static bool subKeyNames(HKEY root, QStringView key, QStringList &names);
    static bool valueNames(HKEY root, QStringView key, QStringList &names);
    // nullopt when the key or the value is missing.
    static std::optional<RegValue> readValue(HKEY root, QStringView key, QStringView name);

    // The changes. Each creates the root's folder when needed and answers false when the file
    // cannot be written (for example HKEY_LOCAL_MACHINE without the rights) or would not read
    // back as changed (a text that ends in NUL).
    [[nodiscard]] static bool createKey(HKEY root, QStringView key);
    // Creates the key when createKey is set, else fails for a missing key.
    [[nodiscard]] static bool writeValue(HKEY root, QStringView key, QStringView name,
                                         const RegValue &value, bool createKey = true);
    // Several values in one locked write of the file (keys created); all or none.
    struct ValueWrite
    {
        QString key, name;
        RegValue value;
    };
    [[nodiscard]] static bool writeValues(HKEY root, const QList<ValueWrite> &writes);
    // True when the value is gone afterwards.
    [[nodiscard]] static bool deleteValue(HKEY root, QStringView key, QStringView name);
    // Deletes the key with its subkeys; false for the root key itself.
    [[nodiscard]] static bool deleteKey(HKEY root, QStringView key);

    // Keys deeper than 512 levels or with a name longer than 255 characters are refused by
    // every call above (the limits of the original registry); sections of the file beyond them
    // cannot be read but are written back as they were. Why the last call of this thread was
    // refused; empty when it was not for the limits.
    static QString lastError();
    // Why a root's file that is there could not be read (errno) by the last read of this thread
    // that failed since clearReadError: its readers answered as for a missing key or value, which
    // it need not be (a held registry folder whose name another user's folder took, a turn on
    // the file held past the limit). 0 when none failed.
    static int readError();
    static void clearReadError();

    // The grant of full access for all local users: the root's file becomes readable and
    // writable for its group (never for others). False when the file's mode cannot be set.
    [[nodiscard]] static bool grantGroupAccess(HKEY root);
    // Only the owner and the group may change the root: the file loses write access for others
    // and is readable and writable for its group, which becomes the named group when one is
    // given. False when the file is missing or its mode or group cannot be set.
    [[nodiscard]] static bool restrictToGroup(HKEY root, QStringView group);
};
