/*
 * Gives registry-style access to keys and values kept in RegistryStore, which does the actual
 * reading and writing. TRegistry holds a root, an access mask and an optional open key, and
 * resolves relative key paths against that open key. TRegistryIniFile puts the ini interface on
 * top, with sections as subkeys of a base key, and the free functions split a full path into root
 * and subkey before using either class. The application functions add process-wide default paths
 * guarded by a mutex, and the run-state functions write through those. A path must therefore be
 * parsed first, then the root set, then the key opened, because setting the root closes the key.
 */
#include "framework/base/registry.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/errorcodes.h"
#include "framework/base/log.h"
#include "framework/text/compatcodes.h"
#include "framework/text/formatbase.h"
#include "platform/defaultprinter.h"
#include "platform/rtlstrings.h"
#include "platform/sysinfo.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Empty parts are dropped, so parts may be joined with "\" whatever their own ends hold.
QString normalizedKey(QStringView key)
{
    // For example "\A\\B\" becomes "A\B": leading, doubled and trailing separators all vanish, and
    // an empty key stays empty, meaning the root itself.
    QString out;
    for (const QStringView part : key.split(u'\\', Qt::SkipEmptyParts)) {
        if (!out.isEmpty())
            out += u'\\';
        out += part.toString();
    }
    return out;
}

RegValue stringValue(QStringView text, RegValueKind kind = RegValueKind::String)
{
    RegValue value;
    value.kind = kind;
    value.text = text.toString();
    return value;
}

// Strings and expandable strings as they are, integers as their decimal text; false for
// other types.
bool valueText(const RegValue &value, QString &text)
{
    // The cast to int32_t makes the text signed, so a stored 4294967295 reads as "-1". Binary and
    // other kinds leave text untouched, which lets callers preload it with a default.
    switch (value.kind) {
    case RegValueKind::String:
    case RegValueKind::ExpandString:
        text = value.text;
        return true;
    case RegValueKind::Integer:
        text = QString::number(int32_t(value.number));
        return true;
    case RegValueKind::Binary:
    case RegValueKind::Other:
        break;
    }
    return false;
}

// Turns a view code into the access bit that is or-ed into a TRegistry access mask; a code other
// than the two tested adds no bit.
uint32_t viewAccess(int aView)
{
    if (aView == regView32)
        return KEY_WOW64_32KEY;
    if (aView == regView64)
        return KEY_WOW64_64KEY;
    return 0;
}

} // namespace

// ---- TRegistry

void TRegistry::SetRootKey(HKEY Value)
{
    // The open path belongs to the old root, so it is dropped before the root changes. Callers
    // must set the root before OpenKey, not after it.
    CloseKey();
    m_root = Value;
}

// With "A\B" open, "C" resolves to "A\B\C" while "\C" resolves to "C" from the root. With no key
// open, both forms start at the root, and an empty key means the open key itself.
QString TRegistry::resolveKey(QStringView Key) const
{
    if (Key.startsWith(u'\\') || !m_open)
        return normalizedKey(Key);
    return normalizedKey(m_currentPath + u'\\' + Key.toString());
}

bool TRegistry::canWrite() const
{
    return (m_access & KEY_SET_VALUE) != 0;
}

// Keeps the text for LastError and answers false, so a failing method can return the call
// directly. Success does not clear the text, so it tells something only right after a method that
// set it.
bool TRegistry::fail(const QString &Text)
{
    m_lastError = Text;
    return false;
}

bool TRegistry::failStore(const QString &Text)
{
    // A key beyond the store's limits is reported with the store's reason.
    const QString storeError = RegistryStore::lastError();
    return fail(storeError.isEmpty() ? Text : storeError);
}

// Resolves against the key already open, so opening "A" and then "B" ends at "A\B". On failure the
// earlier key stays open, since path and flag change only once the store has agreed.
bool TRegistry::OpenKey(QStringView Key, bool CanCreate)
{
    const QString path = resolveKey(Key);
    if (CanCreate) {
        if (!RegistryStore::createKey(m_root, path))
            return failStore(u"Failed to create key %1"_s.arg(path));
    } else if (!RegistryStore::keyExists(m_root, path)) {
        return failStore(u"Key %1 does not exist"_s.arg(path));
    }
    m_currentPath = path;
    m_open = true;
    return true;
}

bool TRegistry::OpenKeyReadOnly(QStringView Key)
{
    // Only the view bits of the old mask survive. The object stays read-only afterwards, even if
    // the open fails, so later writes through putValue and DeleteValue are refused.
    m_access = KEY_READ | (m_access & (KEY_WOW64_32KEY | KEY_WOW64_64KEY));
    return OpenKey(Key, false);
}

void TRegistry::CloseKey()
{
    m_open = false;
    m_currentPath.clear();
}

bool TRegistry::KeyExists(QStringView Key)
{
    return RegistryStore::keyExists(m_root, resolveKey(Key));
}

// Creates the key without opening it; the current path stays as it was. A relative name is created
// below the open key.
bool TRegistry::CreateKey(QStringView Key)
{
    return RegistryStore::createKey(m_root, resolveKey(Key)) ||
           failStore(u"Failed to create key %1"_s.arg(Key));
}

bool TRegistry::DeleteKey(QStringView Key)
{
    return RegistryStore::deleteKey(m_root, resolveKey(Key));
}

bool TRegistry::ValueExists(QStringView Name)
{
    return m_open && RegistryStore::readValue(m_root, m_currentPath, Name).has_value();
}

// A closed key, a missing value and a value of kind Other all give rdUnknown, so this answer alone
// does not prove that the value is absent.
TRegDataType TRegistry::GetDataType(QStringView Name)
{
    const auto value =
        m_open ? RegistryStore::readValue(m_root, m_currentPath, Name) : std::nullopt;
    if (!value)
        return rdUnknown;
    switch (value->kind) {
    case RegValueKind::String:
        return rdString;
    case RegValueKind::ExpandString:
        return rdExpandString;
    case RegValueKind::Integer:
        return rdInteger;
    case RegValueKind::Binary:
        return rdBinary;
    case RegValueKind::Other:
        break;
    }
    return rdUnknown;
}

bool TRegistry::GetKeyNames(QStringList &Strings)
{
    Strings.clear();
    return m_open && RegistryStore::subKeyNames(m_root, m_currentPath, Strings);
}

bool TRegistry::GetValueNames(QStringList &Strings)
{
    Strings.clear();
    return m_open && RegistryStore::valueNames(m_root, m_currentPath, Strings);
}

// Value is emptied first, so it is an empty string after any failure. A missing value answers
// false without setting an error text, while a value of another type sets one; integers are not
// converted here, unlike in valueText.
bool TRegistry::ReadString(QStringView Name, QString &Value)
{
    Value.clear();
    const auto value =
        m_open ? RegistryStore::readValue(m_root, m_currentPath, Name) : std::nullopt;
    if (!value)
        return false;
    if (value->kind != RegValueKind::String && value->kind != RegValueKind::ExpandString)
        return fail(u"Invalid data type for '%1'"_s.arg(Name));
    Value = value->text;
    return true;
}

// Value is left alone on failure, so a caller may preset it. A missing value counts as a type
// error here and sets the error text, which ReadString does not do.
bool TRegistry::ReadInteger(QStringView Name, int32_t &Value)
{
    const auto value =
        m_open ? RegistryStore::readValue(m_root, m_currentPath, Name) : std::nullopt;
    if (!value || value->kind != RegValueKind::Integer)
        return fail(u"Invalid data type for '%1'"_s.arg(Name));
    Value = int32_t(value->number);
    return true;
}

bool TRegistry::ReadBinaryData(QStringView Name, QByteArray &Value)
{
    const auto value =
        m_open ? RegistryStore::readValue(m_root, m_currentPath, Name) : std::nullopt;
    if (!value || value->kind != RegValueKind::Binary)
        return fail(u"Invalid data type for '%1'"_s.arg(Name));
    Value = value->bytes;
    return true;
}

// The common end of the typed writers: it needs an open key and KEY_SET_VALUE in the mask before
// the store is touched. A refusal at this check reports the general text, a refusal by the store
// its own reason when it gives one.
bool TRegistry::putValue(QStringView Name, const RegValue &Value)
{
    const QString text = u"Failed to set data for '%1'"_s.arg(Name);
    if (!m_open || !canWrite())
        return fail(text);
    return RegistryStore::writeValue(m_root, m_currentPath, Name, Value, false) || failStore(text);
}

bool TRegistry::WriteString(QStringView Name, QStringView Value)
{
    return putValue(Name, stringValue(Value));
}

bool TRegistry::WriteExpandString(QStringView Name, QStringView Value)
{
    return putValue(Name, stringValue(Value, RegValueKind::ExpandString));
}

bool TRegistry::WriteInteger(QStringView Name, int32_t Value)
{
    RegValue value;
    value.kind = RegValueKind::Integer;
    // The bits are kept, not the sign: -1 goes in as 4294967295, and ReadInteger casts it back to
    // -1.
    value.number = uint32_t(Value);
    return putValue(Name, value);
}

bool TRegistry::WriteBinaryData(QStringView Name, const QByteArray &Value)
{
    RegValue value;
    value.kind = RegValueKind::Binary;
    value.bytes = Value;
    return putValue(Name, value);
}

bool TRegistry::DeleteValue(QStringView Name)
{
    // Deleting a value that is not there answers false, so false does not always mean that the
    // store failed.
    if (!m_open || !canWrite() || !ValueExists(Name))
        return false;
    return RegistryStore::deleteValue(m_root, m_currentPath, Name);
}

// ---- TRegistryIniFile

TRegistryIniFile::TRegistryIniFile(const QString &FileName, uint32_t AAccess)
    : TCustomIniFile(FileName), m_reg(AAccess)
{
    ReopenKey(HKEY_CURRENT_USER, FileName, true);
}

// Leaves the key unopened for a derived class that must first split the root off the path. Opening
// here would take a root name such as HKEY_LOCAL_MACHINE for an ordinary subkey of
// HKEY_CURRENT_USER. The derived constructor has to call ReopenKey itself.
TRegistryIniFile::TRegistryIniFile(const QString &FileName, uint32_t AAccess, DeferOpen)
    : TCustomIniFile(FileName), m_reg(AAccess)
{}

bool TRegistryIniFile::ReopenKey(HKEY Root, QStringView Key, bool CanCreate)
{
    // Setting the root closes any open key, so Key is resolved from the root and not below the
    // previous base key. The base path is then taken in its normalized form, which EraseSection
    // relies on when it compares keys.
    m_reg.SetRootKey(Root);
    const bool ok = m_reg.OpenKey(Key, CanCreate);
    m_baseKey = m_reg.CurrentPath();
    return ok;
}

// An empty section gives the base key itself, so values without a section lie directly in it. A
// section holding "\" reaches deeper: base "A" with section "B\C" gives "A\B\C".
QString TRegistryIniFile::sectionKey(QStringView Section) const
{
    return normalizedKey(m_baseKey + u'\\' + Section.toString());
}

bool TRegistryIniFile::readValueText(QStringView Section, QStringView Ident, QString &Value)
{
    if (!m_reg.HasCurrentKey())
        return false;
    // Reads straight from the store, so the section's key is never opened and the current key of
    // m_reg stays at the base. Going through valueText lets integers be read as text too.
    const auto value = RegistryStore::readValue(m_reg.RootKey(), sectionKey(Section), Ident);
    return value && valueText(*value, Value);
}

// Default stands in for a missing value, an unopened key or a value with no text form. A stored
// empty string is a real value and is returned as empty.
QString TRegistryIniFile::ReadString(QStringView Section, QStringView Ident, QStringView Default)
{
    QString value;
    return readValueText(Section, Ident, value) ? value : Default.toString();
}

bool TRegistryIniFile::WriteString(QStringView Section, QStringView Ident, QStringView Value)
{
    if (!m_reg.HasCurrentKey() || !(m_reg.Access() & KEY_SET_VALUE))
        return false;
    return RegistryStore::writeValue(m_reg.RootKey(), sectionKey(Section), Ident,
                                     stringValue(Value), true);
}

void TRegistryIniFile::ReadSection(QStringView Section, QStringList &Strings)
{
    Strings.clear();
    if (m_reg.HasCurrentKey())
        RegistryStore::valueNames(m_reg.RootKey(), sectionKey(Section), Strings);
}

void TRegistryIniFile::ReadSections(QStringList &Strings)
{
    Strings.clear();
    if (m_reg.HasCurrentKey())
        RegistryStore::subKeyNames(m_reg.RootKey(), m_baseKey, Strings);
}

// A section that does not exist counts as erased and answers true. Without write access or an open
// key the answer is false before the store is asked.
bool TRegistryIniFile::EraseSection(QStringView Section)
{
    if (!m_reg.HasCurrentKey() || !(m_reg.Access() & KEY_SET_VALUE))
        return false;
    const QString key = sectionKey(Section);
    if (!RegistryStore::keyExists(m_reg.RootKey(), key))
        return true;
    // True when the section is empty or holds nothing but separators. Deleting the key would
    // remove the base that m_reg still has open, together with the other sections below it.
    if (key == m_baseKey) {
        // The key itself stays; its values go.
        QStringList names;
        RegistryStore::valueNames(m_reg.RootKey(), key, names);
        bool ok = true;
        // The delete stands before "&& ok" so that it runs for each name even after an earlier one
        // failed; with the operands swapped, the first failure would leave the rest undeleted.
        for (const QString &name : names)
            ok = RegistryStore::deleteValue(m_reg.RootKey(), key, name) && ok;
        return ok;
    }
    return RegistryStore::deleteKey(m_reg.RootKey(), key);
}

bool TRegistryIniFile::DeleteKey(QStringView Section, QStringView Ident)
{
    if (!m_reg.HasCurrentKey() || !(m_reg.Access() & KEY_SET_VALUE))
        return false;
    return RegistryStore::deleteValue(m_reg.RootKey(), sectionKey(Section), Ident);
}

bool TRegistryIniFile::ValueExists(QStringView Section, QStringView Ident)
{
    return m_reg.HasCurrentKey() &&
           RegistryStore::readValue(m_reg.RootKey(), sectionKey(Section), Ident).has_value();
}

// The flag decides both the access mask and whether a missing key is created. Without it the
// object is read-only, and a missing key leaves nothing open, so reads fall back to their
// defaults.
TRegistryIniFileQZ::TRegistryIniFileQZ(const QString &aFullRegPath, bool aAllowCreate)
    : TRegistryIniFile(aFullRegPath, aAllowCreate ? KEY_ALL_ACCESS : KEY_READ, DeferOpen{}),
      fFullRegPath(aFullRegPath)
{
    ParseRegPath(aFullRegPath, fRootKeyQZ, fSubKeyQZ, HKEY_CURRENT_USER);
    // The leading separator marks the subkey as counted from the root in resolveKey; normalizing
    // removes it again from the stored path.
    if (!fSubKeyQZ.startsWith(u'\\'))
        fSubKeyQZ.prepend(u'\\');
    ReopenKey(fRootKeyQZ, fSubKeyQZ, aAllowCreate);
}

// ---- Paths, types and views

bool ParseRegPath(QStringView Path, HKEY &Root, QString &SubKey, HKEY DefaultRoot)
{
    static const struct
    {
        const char16_t *name;
        HKEY root;
    } names[] = {
        {u"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
        {u"HKCR", HKEY_CLASSES_ROOT},
        {u"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
        {u"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {u"HKLM", HKEY_LOCAL_MACHINE},
        {u"HKEY_USERS", HKEY_USERS},
        {u"HKU", HKEY_USERS},
        {u"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA},
        {u"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
        {u"HKCC", HKEY_CURRENT_CONFIG},
        {u"HKEY_DYN_DATA", HKEY_DYN_DATA},
    };
    QString path = Trim(Path);
    path.replace(u'/', u'\\');
    const qsizetype sep = path.indexOf(u'\\');
    // Only the whole first part is compared, so a key that merely starts with a root name is not
    // mistaken for one. A root name alone, with no separator, is accepted and gives an empty
    // subkey.
    const QStringView first = sep < 0 ? QStringView(path) : QStringView(path).first(sep);
    for (const auto &entry : names) {
        if (SameText(first, QStringView(entry.name))) {
            Root = entry.root;
            SubKey = sep < 0 ? QString() : path.sliced(sep + 1);
            return true;
        }
    }
    Root = DefaultRoot;
    SubKey = path;
    return false;
}

HKEY RegRootFromPath(QStringView Path, HKEY DefaultRoot)
{
    HKEY root = DefaultRoot;
    QString subKey;
    ParseRegPath(Path, root, subKey, DefaultRoot);
    return root;
}

QString RegStoreFileOfPath(QStringView Path)
{
    return RegistryStore::rootFileName(RegRootFromPath(Path, HKEY_CURRENT_USER));
}

QString RegSubKeyFromPath(QStringView Path, HKEY DefaultRoot)
{
    HKEY root = DefaultRoot;
    QString subKey;
    ParseRegPath(Path, root, subKey, DefaultRoot);
    return subKey;
}

// The position in the table is the answer, so "I" gives 3 and an empty text gives 0, not Default.
// Reordering the entries changes the codes; Default is left for texts outside the table.
int RegDataTypeFromText(QStringView Text, int Default)
{
    static const char16_t *const forms[] = {u"", u"S", u"E", u"I", u"B"};
    for (int i = 0; i < 5; ++i)
        if (SameText(Text, QStringView(forms[i])))
            return i;
    return Default;
}

// Works like RegDataTypeFromText: "64" gives 2 and an empty text gives 0. The positions are view
// codes, which viewAccess later tests.
int RegViewFromText(QStringView Text, int Default)
{
    static const char16_t *const forms[] = {u"", u"32", u"64"};
    for (int i = 0; i < 3; ++i)
        if (SameText(Text, QStringView(forms[i])))
            return i;
    return Default;
}

// ---- Keys and values

bool RegPathExists(QStringView Path)
{
    HKEY root = HKEY_CURRENT_USER;
    QString subKey;
    ParseRegPath(Path, root, subKey, HKEY_CURRENT_USER);
    return RegKeyExistsRO(root, subKey);
}

// Existence is tested by opening without create, so asking never makes the key.
bool RegKeyExistsRO(HKEY Root, QStringView Key)
{
    TRegistry reg(KEY_READ);
    reg.SetRootKey(Root);
    return reg.OpenKeyReadOnly(Key);
}

void RegGetKeyNames(HKEY Root, QStringView Key, QStringList &Strings)
{
    TRegistry reg(KEY_READ);
    reg.SetRootKey(Root);
    // A separate list is used because GetKeyNames clears its argument at once; Strings keeps its
    // old content when the key cannot be opened or listed.
    QStringList names;
    if (reg.OpenKeyReadOnly(Key) && reg.GetKeyNames(names))
        Strings = names;
}

bool RegReadStringRoot(HKEY Root, QStringView Key, QStringView Name, QStringView Default,
                       bool aCanCreate, int aView, QString &Value)
{
    // The default goes in first, so Value is usable even when the answer is false. With aCanCreate
    // a missing key is created, but the default is not written into it.
    Value = Default.toString();
    TRegistry reg((aCanCreate ? KEY_ALL_ACCESS : KEY_READ) | viewAccess(aView));
    reg.SetRootKey(Root);
    if (!reg.OpenKey(Key, aCanCreate))
        return false;
    // The store is read directly and not through TRegistry::ReadString, because that refuses
    // integers while valueText turns them into decimal text.
    const auto value = RegistryStore::readValue(Root, reg.CurrentPath(), Name);
    return value && valueText(*value, Value);
}

bool RegReadStringPath(QStringView Path, QStringView Name, QStringView Default, bool aCanCreate,
                       int aView, QString &Value)
{
    HKEY root = HKEY_CURRENT_USER;
    QString subKey;
    ParseRegPath(Path, root, subKey, HKEY_CURRENT_USER);
    return RegReadStringRoot(root, subKey, Name, Default, aCanCreate, aView, Value);
}

QString RegReadStringDef(HKEY Root, QStringView Key, QStringView Name, QStringView Default,
                         bool aCanCreate, int aView)
{
    QString value;
    RegReadStringRoot(Root, Key, Name, Default, aCanCreate, aView, value);
    return value;
}

namespace {

// One write; a failure text goes to error.
bool writeValueOnce(HKEY Root, QStringView Key, QStringView Name, const QVariant &Value,
                    int DataType, int aView, QString &error)
{
    TRegistry reg(KEY_ALL_ACCESS | viewAccess(aView));
    reg.SetRootKey(Root);
    if (!reg.OpenKey(Key, true)) {
        error = reg.LastError();
        return false;
    }
    int type = DataType;
    // Keeping the type needs a value that already exists with a known type. Otherwise the type
    // stays at regTypeKeep and ends in the default branch below as an error, with nothing written.
    // The key has been created by then if it was missing.
    if (type == regTypeKeep) {
        switch (reg.GetDataType(Name)) {
        case rdString:
            type = regTypeString;
            break;
        case rdExpandString:
            type = regTypeExpandString;
            break;
        case rdInteger:
            type = regTypeInteger;
            break;
        case rdBinary:
            type = regTypeBinary;
            break;
        case rdUnknown:
            break;
        }
    }
    switch (type) {
    case regTypeString:
    case regTypeExpandString:
        if (reg.WriteString(Name, VarToDataTextDef(Value, {})))
            return true;
        error = reg.LastError();
        return false;
    case regTypeInteger: {
        int32_t number = 0;
        bool ok = false;
        // Text goes through TryStrToInt and other variants through a 64-bit number, so that
        // 3000000000 is refused by the range test and not cut down to a negative value. A null
        // variant leaves ok false and is refused as well.
        if (Value.typeId() == QMetaType::QString) {
            ok = TryStrToInt(Value.toString(), number);
        } else if (!Value.isNull()) {
            const qlonglong n = Value.toLongLong(&ok);
            ok = ok && n >= INT32_MIN && n <= INT32_MAX;
            number = int32_t(n);
        }
        if (!ok) {
            error = u"Could not convert variant to integer"_s;
            return false;
        }
        if (reg.WriteInteger(Name, number))
            return true;
        error = reg.LastError();
        return false;
    }
    case regTypeBinary:
        error = u"Not Implemented"_s;
        return false;
    default:
        error = u"Uknown Registry DataType"_s;
        return false;
    }
}

} // namespace

// Tries the whole write twice, opening the key anew each time, and logs only when the second try
// has failed too. The error text logged is the one from the second try.
bool RegWriteValueRoot(HKEY Root, QStringView Key, QStringView Name, const QVariant &Value,
                       int DataType, int aView)
{
    QString error;
    if (writeValueOnce(Root, Key, Name, Value, DataType, aView, error))
        return true;
    if (writeValueOnce(Root, Key, Name, Value, DataType, aView, error))
        return true;
    // Logging may itself make system calls that change errno, so the value is saved and put back
    // for a caller that looks at it after false.
    const int reason = errno;
    LogException(std::runtime_error(error.toStdString()), u"SRSTR", cErrCodeException);
    errno = reason;
    return false;
}

bool RegWriteValuePath(QStringView Path, QStringView Name, const QVariant &Value, int DataType,
                       int aView)
{
    HKEY root = HKEY_CURRENT_USER;
    QString subKey;
    ParseRegPath(Path, root, subKey, HKEY_CURRENT_USER);
    return RegWriteValueRoot(root, subKey, Name, Value, DataType, aView);
}

bool RegWriteStringPath(QStringView Path, QStringView Name, QStringView Value, int aView)
{
    return RegWriteValuePath(Path, Name, Value.toString(), regTypeString, aView);
}

bool RegWriteStringRoot(HKEY Root, QStringView Key, QStringView Name, QStringView Value, int aView)
{
    return RegWriteValueRoot(Root, Key, Name, Value.toString(), regTypeString, aView);
}

// Searches depth first: the key itself, then each subkey with everything below it, and the first
// readable match wins. A value found under the name but with no text form makes this key answer
// false without looking into its subkeys.
bool RegSearchValue(HKEY Root, QStringView Key, QStringView Name, QString &Value,
                    QStringView Default, bool aCanCreate)
{
    Value = Default.toString();
    TRegistry reg(aCanCreate ? KEY_ALL_ACCESS : KEY_READ);
    reg.SetRootKey(Root);
    // Only the starting key may be created; the recursion passes false, since its keys come from
    // the listing and need no creating.
    if (!reg.OpenKey(Key, aCanCreate))
        return false;
    if (reg.ValueExists(Name))
        return RegReadStringRoot(Root, Key, Name, Default, false, regViewDefault, Value);
    QStringList subKeys;
    reg.GetKeyNames(subKeys);
    for (const QString &sub : subKeys) {
        if (RegSearchValue(Root, Key.toString() + u'\\' + sub, Name, Value, Default, false))
            return true;
    }
    Value = Default.toString();
    return false;
}

bool RegSearchValuePath(QStringView Path, QStringView Name, QString &Value, QStringView Default,
                        bool aCanCreate)
{
    HKEY root = HKEY_CURRENT_USER;
    QString subKey;
    ParseRegPath(Path, root, subKey, HKEY_CURRENT_USER);
    return RegSearchValue(root, subKey, Name, Value, Default, aCanCreate);
}

// The Device value holds comma-separated fields with the printer first, so "Laser,winspool,Ne00:"
// gives "Laser". Without a comma the whole text is the name, and an empty name falls back to the
// system's default printer.
void GetDefaultPrinterName(QString &Name)
{
    QString device;
    RegReadStringRoot(HKEY_CURRENT_USER,
                      u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows", u"Device", {},
                      false, regViewDefault, device);
    const qsizetype comma = device.indexOf(u',');
    Name = comma < 0 ? device : device.first(comma);
    if (Name.isEmpty())
        Name = systemDefaultPrinterName();
}

// An existing key counts as success. When access is to be granted, the result depends on that step
// too, and the grant is made for the root, not for this one key.
bool CreateRegKeyEx(HKEY Root, QStringView Key, bool aGrantAccess, int aView)
{
    try {
        TRegistry reg(KEY_ALL_ACCESS | viewAccess(aView));
        reg.SetRootKey(Root);
        const bool ok = reg.KeyExists(Key) || reg.CreateKey(Key);
        if (!ok || !aGrantAccess)
            return ok;
        // Full access for all local users: the store's file opens to its group.
        if (RegistryStore::grantGroupAccess(Root))
            return true;
        // The error text is fetched before anything is logged, because later calls could replace
        // the system's last error.
        const QString message = systemErrorMessage(lastSystemError());
        // With this switch on, a failed grant is only noted in the log and the function still
        // answers true.
        if (CompatSwitch(cc_4c)) {
            LogP(nullptr, cErrCodeInfo, u"Error in: RegSetKeySecurity");
            return true;
        }
        Log(nullptr, cErrCodeGeneric, u"SetNamedSecurityInfo failed: "_s + message);
        return false;
    } catch (const std::exception &e) {
        LogException(e, u"CRREGKEY", cErrCodeException);
        return false;
    }
}

bool CreateRegKeyPath(QStringView Path, bool aGrantAccess, int aView)
{
    HKEY root = HKEY_CURRENT_USER;
    QString subKey;
    ParseRegPath(Path, root, subKey, HKEY_CURRENT_USER);
    return CreateRegKeyEx(root, subKey, aGrantAccess, aView);
}

bool RegRestrictToGroupPath(QStringView Path, QStringView Group)
{
    HKEY root = HKEY_CURRENT_USER;
    QString subKey;
    ParseRegPath(Path, root, subKey, HKEY_CURRENT_USER);
    // Only the root taken from the path goes to the store, so the restriction reaches every key
    // under that root, whatever subkey the path names.
    if (RegistryStore::restrictToGroup(root, Group))
        return true;
    Log(nullptr, cErrCodeGeneric,
        u"RegRestrictToGroup "_s + Group.toString() + u": "_s +
            systemErrorMessage(lastSystemError()));
    return false;
}

// ---- Registry keys as ini files

void RegIniReadValue(QStringView RegPath, QStringView Section, QStringView Ident,
                     QStringView Default, int Flags, QString &Value)
{
    // Set before the try block, so a failure while opening the key leaves the caller with the
    // default. Exceptions end here and are not reported.
    Value = Default.toString();
    try {
        // The key is opened for writing, and created if missing, only when a flag may store the
        // default; a plain read leaves the registry unchanged.
        const bool canCreate = Flags & (iniWriteDefault | iniWriteDefaultIfExists);
        TRegistryIniFileQZ ini(RegPath.toString(), canCreate);
        IniReadValue(ini, Section, Ident, Default, Flags, Value);
    } catch (...) {
    }
}

// Opens with create, so the key may be made even when the value is then not written. An exception
// is answered as false.
bool RegIniWriteValue(QStringView RegPath, QStringView Section, QStringView Ident,
                      const QVariant &Value, int Flags)
{
    try {
        TRegistryIniFileQZ ini(RegPath.toString(), true);
        return ini.StoreExists() && IniWriteValueTo(ini, Section, Ident, Value, Flags);
    } catch (...) {
        return false;
    }
}

// ---- Application registry roots

namespace {

// The process-wide base paths for application and user settings. The mutex guards all the other
// members; set tells whether the paths are filled in, by SetAppRegPaths or by default on first
// use.
struct AppRegRoots
{
    std::mutex mutex;
    bool set = false;
    QString app;
    QString user;
};
AppRegRoots &appRegRoots()
{
    // A local static is built on first call, and C++ makes that safe between threads, so the paths
    // can be asked for even during the start-up of other static objects.
    static AppRegRoots roots;
    return roots;
}

void appRoots(QString &app, QString &user)
{
    AppRegRoots &roots = appRegRoots();
    std::lock_guard guard(roots.mutex);
    // The default is worked out at the first read and not at start, which leaves time for
    // SetAppRegPaths. The lock is held while AppNameNoExt runs, so that function must not ask for
    // these paths. Both texts are copied out under the lock, and callers never hold a reference to
    // the shared ones.
    if (!roots.set) {
        roots.app = u"HKEY_CURRENT_USER\\SOFTWARE\\VORARU\\"_s + AppNameNoExt() + u'\\';
        roots.user = roots.app;
        roots.set = true;
    }
    app = roots.app;
    user = roots.user;
}

QString appRoot()
{
    QString app, user;
    appRoots(app, user);
    return app;
}

QString userRoot()
{
    QString app, user;
    appRoots(app, user);
    return user;
}

// Adds the subkey and a closing separator: "X\" with "Sub" gives "X\Sub\". The root must already
// end with "\", otherwise the two names run together.
QString withSubKey(QString root, QStringView SubKey)
{
    if (!SubKey.isEmpty())
        root += SubKey.toString() + u'\\';
    return root;
}

} // namespace

// Replaces both roots at once, and the defaults are not worked out afterwards. Each path should
// end with "\", because withSubKey appends directly to it.
void SetAppRegPaths(QStringView AppPath, QStringView UserPath)
{
    AppRegRoots &roots = appRegRoots();
    std::lock_guard guard(roots.mutex);
    roots.app = AppPath.toString();
    roots.user = UserPath.toString();
    roots.set = true;
}

void GetAppRegPath(QStringView SubKey, QString &Path)
{
    Path = withSubKey(appRoot(), SubKey);
}

void GetAppUserRegPath(QStringView SubKey, QString &Path)
{
    Path = withSubKey(userRoot(), SubKey);
}

QString GetAppRegPath(QStringView SubKey)
{
    return withSubKey(appRoot(), SubKey);
}

QString GetAppUserRegPath(QStringView SubKey)
{
    return withSubKey(userRoot(), SubKey);
}

// An empty RegPath means the application's own root; any other path lets the caller read another
// application's settings.
void AppRegReadValue(QStringView Section, QStringView Ident, QStringView Default, int Flags,
                     QStringView RegPath, QString &Value)
{
    RegIniReadValue(RegPath.isEmpty() ? appRoot() : RegPath.toString(), Section, Ident, Default,
                    Flags, Value);
}

void AppUserRegReadValue(QStringView Section, QStringView Ident, QStringView Default, int Flags,
                         QString &Value)
{
    RegIniReadValue(userRoot(), Section, Ident, Default, Flags, Value);
}

bool AppRegWriteValue(QStringView Section, QStringView Ident, const QVariant &Value, int Flags)
{
    return RegIniWriteValue(appRoot(), Section, Ident, Value, Flags);
}

bool AppUserRegWriteValue(QStringView Section, QStringView Ident, QStringView Value, int Flags)
{
    return RegIniWriteValue(userRoot(), Section, Ident, Value.toString(), Flags);
}

// ---- Run state

namespace {

struct AppStateEntry
{
    const char16_t *word;
    const char16_t *text;
};
// The index into this table is the state code, so the order must agree with the appState
// constants. The word is what is stored and compared, the text is the default shown to people.
// Entry 0 is the state with no word.
constexpr AppStateEntry appStates[] = {
    {u"", u""},
    {u"INIT", u"Inicializace aplikace"},
    {u"READY", u"Aplikace je připravena"},
    {u"CLOSING", u"Ukončení aplikace"},
    {u"CLOSED", u"Aplikace byla ukončena"},
    {u"FATALEXIT", u"Fatální ukončení aplikace"},
};
constexpr int appStateCount = int(std::size(appStates));

// Set once INIT is recorded and never cleared, so one INIT is enough for the whole run; atomic
// because states may be set from several threads.
std::atomic<bool> initStateWritten{false};
std::mutex lastLogMutex;

bool appOption(TApplicationQZOption option)
{
    return ApplicationQZDefaults().ApplicationQZOptions.testFlag(option);
}

// The state word, when states are recorded and INIT has been; answers whether it was written.
bool writeStateWord(int Index)
{
    // The flag is raised before it is tested, so INIT itself passes. READY or CLOSING before any
    // INIT is dropped, which keeps the state left by an earlier run. True says that the write was
    // tried; the store's own answer is not passed on.
    if (Index == appStateInit)
        initStateWritten = true;
    if (!initStateWritten)
        return false;
    AppRegWriteValue(u"Application", u"AppState", AppStateWord(Index), 0);
    return true;
}

} // namespace

QString AppStateWord(int Index)
{
    return Index >= 0 && Index < appStateCount ? QString::fromUtf16(appStates[Index].word)
                                               : QString();
}

QString AppStateDefaultText(int Index)
{
    return Index >= 0 && Index < appStateCount ? QString::fromUtf16(appStates[Index].text)
                                               : QString();
}

// An empty word matches entry 0, so Default is answered only for a word outside the table. RegPath
// may point to another application's root to read its state.
int ReadAppState(int Default, QStringView RegPath)
{
    QString word;
    AppRegReadValue(u"Application", u"AppState", {}, 0, RegPath, word);
    for (int i = 0; i < appStateCount; ++i)
        if (SameText(word, QStringView(appStates[i].word)))
            return i;
    return Default;
}

void WriteAppStateCode(int Index)
{
    if (appOption(axoSaveRuntimeAppStateToReg))
        writeStateWord(Index);
}

void SetAppState(int Index, QStringView Text, bool aLogToReg)
{
    // The word is written first, and the text follows only when the word was let through, so a
    // state dropped before INIT leaves no text behind either.
    if (!appOption(axoSaveRuntimeAppStateToReg) || !writeStateWord(Index))
        return;
    const QString text = Text.isEmpty() ? AppStateDefaultText(Index) : Text.toString();
    AppRegWriteValue(u"Application", u"AppStateText", text, 0);
    if (aLogToReg)
        SaveLastLogToReg(text);
}

// Has its own option, so SetAppState with aLogToReg set still logs nothing when that option is
// off. Each call overwrites the same value, so only the latest line is kept.
void SaveLastLogToReg(QStringView Line)
{
    if (!appOption(axoSaveRuntimeLogToReg))
        return;
    std::lock_guard guard(lastLogMutex);
    // The cut comes before the replacement; as "<br>" has four characters and the line break two,
    // the stored text never exceeds 250.
    QString text = Line.left(250).toString();
    text.replace(u"<br>"_s, u"\r\n"_s, Qt::CaseInsensitive);
    AppRegWriteValue({}, u"Log", text, 0);
}
