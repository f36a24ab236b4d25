// The registry: full paths "root name\key" (HKEY_CURRENT_USER\Software\...), reading and
// writing values, a key used as an ini file (sections are subkeys, idents are values), the two
// application registry roots, the run state and last log line kept there, and creating keys
// open to all users. The values live in the platform's registry store
// (platform/registrystore.h).
#pragma once

#include "framework/base/inifiles.h"
#include "platform/registrystore.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <cstdint>

// ---- The platform's registry object

// Access rights and view flags of an opened registry object.
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_WOW64_64KEY = 0x0100;
constexpr uint32_t KEY_WOW64_32KEY = 0x0200;
constexpr uint32_t KEY_READ = 0x20019;
constexpr uint32_t KEY_WRITE = 0x20006;
constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

// One registry object: a root, an access and at most one open key. Paths beginning with "\"
// are taken from the root, others from the open key. Nothing raises: failures answer false
// and leave a text in LastError.
class TRegistry
{
public:
    explicit TRegistry(uint32_t AAccess = KEY_ALL_ACCESS) : m_access(AAccess) {}

    HKEY RootKey() const { return m_root; }
    // Closes the open key.
    void SetRootKey(HKEY Value);
    uint32_t Access() const { return m_access; }
    void SetAccess(uint32_t Value) { m_access = Value; }
    // The open key below the root, without a leading "\"; empty when none is open.
    QString CurrentPath() const { return m_currentPath; }
    bool HasCurrentKey() const { return m_open; }
    QString LastError() const { return m_lastError; }

    // CanCreate needs write access.
    [[nodiscard]] bool OpenKey(QStringView Key, bool CanCreate);
    [[nodiscard]] bool OpenKeyReadOnly(QStringView Key);
    void CloseKey();
    bool KeyExists(QStringView Key);
    bool CreateKey(QStringView Key);
    bool DeleteKey(QStringView Key);

    // Values of the open key.
    bool ValueExists(QStringView Name);
    TRegDataType GetDataType(QStringView Name);
    bool GetKeyNames(QStringList &Strings);
    bool GetValueNames(QStringList &Strings);
    // Strings and expandable strings; false for a missing value or another type.
    [[nodiscard]] bool ReadString(QStringView Name, QString &Value);
    [[nodiscard]] bool ReadInteger(QStringView Name, int32_t &Value);
    [[nodiscard]] bool ReadBinaryData(QStringView Name, QByteArray &Value);
    bool WriteString(QStringView Name, QStringView Value);
    bool WriteExpandString(QStringView Name, QStringView Value);
    bool WriteInteger(QStringView Name, int32_t Value);
    bool WriteBinaryData(QStringView Name, const QByteArray &Value);
    bool DeleteValue(QStringView Name);

private:
    QString resolveKey(QStringView Key) const;
    bool canWrite() const;
    bool fail(const QString &Text);
    // fail after a call of the store, with the store's reason when it gave one.
    bool failStore(const QString &Text);
    // Writes into the open key; a failure leaves its text in LastError.
    bool putValue(QStringView Name, const RegValue &Value);

    HKEY m_root = HKEY_CURRENT_USER;
    uint32_t m_access = KEY_ALL_ACCESS;
    QString m_currentPath;
    bool m_open = false;
    QString m_lastError;
};

// The platform's registry-backed ini: the key FileName below HKEY_CURRENT_USER (opened, and
// created, at creation); sections are its subkeys (the empty section is the key itself), idents
// its values. Integer values read as their decimal text.
class TRegistryIniFile : public TCustomIniFile
{
public:
    explicit TRegistryIniFile(const QString &FileName, uint32_t AAccess = KEY_ALL_ACCESS);

    TRegistry &RegIniFile() { return m_reg; }

    QString ReadString(QStringView Section, QStringView Ident, QStringView Default) override;
    bool WriteString(QStringView Section, QStringView Ident, QStringView Value) override;
    void ReadSection(QStringView Section, QStringList &Strings) override;
    void ReadSections(QStringList &Strings) override;
    bool EraseSection(QStringView Section) override;
    bool DeleteKey(QStringView Section, QStringView Ident) override;
    bool ValueExists(QStringView Section, QStringView Ident) override;
    // The key is open.
    bool StoreExists() const override { return m_reg.HasCurrentKey(); }
    QString StoreFileName() const override { return RegistryStore::rootFileName(m_reg.RootKey()); }

protected:
    // For derived classes that open their own root and key.
    struct DeferOpen
    {
    };
    TRegistryIniFile(const QString &FileName, uint32_t AAccess, DeferOpen);
    // Reopens the registry object on Root and Key (created when allowed).
    bool ReopenKey(HKEY Root, QStringView Key, bool CanCreate);

private:
    bool readValueText(QStringView Section, QStringView Ident, QString &Value);
    QString sectionKey(QStringView Section) const;

    TRegistry m_reg;
    QString m_baseKey;
};

// The framework's registry ini on a full registry path (default root HKEY_CURRENT_USER).
class TRegistryIniFileQZ : public TRegistryIniFile
{
public:
    TRegistryIniFileQZ(const QString &aFullRegPath, bool aAllowCreate);

    QString fFullRegPath;
    QString fSubKeyQZ; // always begins with "\"
    HKEY fRootKeyQZ = HKEY_CURRENT_USER;
};

// ---- Paths, types and views

// The trimmed path, "/" taken as "\", split at the first "\": a known root name (HKEY_... or
// HKCR, HKLM, HKU, HKCC; any case) gives its root, the rest as SubKey and True; any other
// first part gives DefaultRoot, the whole path as SubKey and False.
bool ParseRegPath(QStringView Path, HKEY &Root, QString &SubKey, HKEY DefaultRoot);
HKEY RegRootFromPath(QStringView Path, HKEY DefaultRoot);
// The file that holds the key Path (HKEY_CURRENT_USER without a root name): its root's store.
QString RegStoreFileOfPath(QStringView Path);
QString RegSubKeyFromPath(QStringView Path, HKEY DefaultRoot);

// Data types: 0 keep the existing value's type, 1 string, 2 expandable string, 3 integer,
// 4 binary; text forms "", "S", "E", "I", "B". Views: 0 default, 1 32-bit, 2 64-bit; text forms
// "", "32", "64".
constexpr int regTypeKeep = 0;
constexpr int regTypeString = 1;
constexpr int regTypeExpandString = 2;
constexpr int regTypeInteger = 3;
constexpr int regTypeBinary = 4;
constexpr int regViewDefault = 0;
constexpr int regView32 = 1;
constexpr int regView64 = 2;
int RegDataTypeFromText(QStringView Text, int Default);
int RegViewFromText(QStringView Text, int Default);

// ---- Keys and values

bool RegPathExists(QStringView Path);
bool RegKeyExistsRO(HKEY Root, QStringView Key);
// The names of the key's subkeys; nothing when the key cannot be opened.
void RegGetKeyNames(HKEY Root, QStringView Key, QStringList &Strings);

// The value as text (strings, or an integer's decimal text); Default and False when the key or
// value is missing or cannot be read.
bool RegReadStringPath(QStringView Path, QStringView Name, QStringView Default, bool aCanCreate,
                       int aView, QString &Value);
bool RegReadStringRoot(HKEY Root, QStringView Key, QStringView Name, QStringView Default,
                       bool aCanCreate, int aView, QString &Value);
QString RegReadStringDef(HKEY Root, QStringView Key, QStringView Name, QStringView Default,
                         bool aCanCreate = false, int aView = regViewDefault);

// Writes Value with DataType (see above); one retry, which logs its failure (errno kept from
// the store). True when written.
bool RegWriteValuePath(QStringView Path, QStringView Name, const QVariant &Value, int DataType,
                       int aView = regViewDefault);
bool RegWriteValueRoot(HKEY Root, QStringView Key, QStringView Name, const QVariant &Value,
                       int DataType, int aView = regViewDefault);
bool RegWriteStringPath(QStringView Path, QStringView Name, QStringView Value,
                        int aView = regViewDefault);
bool RegWriteStringRoot(HKEY Root, QStringView Key, QStringView Name, QStringView Value,
                        int aView = regViewDefault);

// The value in the key or, when absent there, in the first subkey (depth first, in listing
// order) that holds it.
bool RegSearchValuePath(QStringView Path, QStringView Name, QString &Value, QStringView Default,
                        bool aCanCreate = false);
bool RegSearchValue(HKEY Root, QStringView Key, QStringView Name, QString &Value,
                    QStringView Default, bool aCanCreate = false);

// The user's default printer: the value "Device" of
// HKEY_CURRENT_USER\Software\Microsoft\Windows NT\CurrentVersion\Windows up to its first ",";
// when the registry has none, the system's default print queue.
void GetDefaultPrinterName(QString &Name);

// Creates the key (True when it exists afterwards); with aGrantAccess it is opened to all users
// (on Linux: the store's file becomes readable and writable for its group).
bool CreateRegKeyPath(QStringView Path, bool aGrantAccess, int aView = regViewDefault);
bool CreateRegKeyEx(HKEY Root, QStringView Key, bool aGrantAccess, int aView = regViewDefault);
// Only the owner and Group may change the root that holds Path (on Linux: the store's file);
// an empty Group keeps the file's group. False, with the reason in the log, when that fails.
bool RegRestrictToGroupPath(QStringView Path, QStringView Group);

// ---- Registry keys as ini files

// IniReadValue on the key RegPath (created when Flags allow writing back); never raises.
void RegIniReadValue(QStringView RegPath, QStringView Section, QStringView Ident,
                     QStringView Default, int Flags, QString &Value);
// IniWriteValueTo on the key RegPath (created); False when it failed.
bool RegIniWriteValue(QStringView RegPath, QStringView Section, QStringView Ident,
                      const QVariant &Value, int Flags);

// ---- Application registry roots

// Both default to HKEY_CURRENT_USER\SOFTWARE\VORARU\ + the program's name + "\".
void SetAppRegPaths(QStringView AppPath, QStringView UserPath);
// The root, followed by SubKey and "\" when SubKey is given.
void GetAppRegPath(QStringView SubKey, QString &Path);
void GetAppUserRegPath(QStringView SubKey, QString &Path);
QString GetAppRegPath(QStringView SubKey = {});
QString GetAppUserRegPath(QStringView SubKey = {});

// Under RegPath, or the application root when RegPath is empty.
void AppRegReadValue(QStringView Section, QStringView Ident, QStringView Default, int Flags,
                     QStringView RegPath, QString &Value);
void AppUserRegReadValue(QStringView Section, QStringView Ident, QStringView Default, int Flags,
                         QString &Value);
// An empty Section writes into the application root key itself.
bool AppRegWriteValue(QStringView Section, QStringView Ident, const QVariant &Value, int Flags);
bool AppUserRegWriteValue(QStringView Section, QStringView Ident, QStringView Value, int Flags);

// ---- Run state

// 0 none, 1 INIT, 2 READY, 3 CLOSING, 4 CLOSED, 5 FATALEXIT.
constexpr int appStateNone = 0;
constexpr int appStateInit = 1;
constexpr int appStateReady = 2;
constexpr int appStateClosing = 3;
constexpr int appStateClosed = 4;
constexpr int appStateFatalExit = 5;
// The stored word and the default text of a state; empty for other indexes.
QString AppStateWord(int Index);
QString AppStateDefaultText(int Index);

// The index of the word in [Application] AppState under RegPath (the application root when
// empty), Default for any other text.
int ReadAppState(int Default, QStringView RegPath = {});
// These record only with the application option axoSaveRuntimeAppStateToReg (the last log line
// with axoSaveRuntimeLogToReg); a state is recorded once INIT has been.
void WriteAppStateCode(int Index);
void SetAppState(int Index, QStringView Text, bool aLogToReg);
void SaveLastLogToReg(QStringView Line);
