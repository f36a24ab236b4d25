// Ini files: the ini classes (file-backed, in-memory, and the framework's own), the one read
// routine every setting goes through (with a default, optionally written back), the write
// routine that writes only what changed, whole sections ("*") and indexed lists ("**"),
// protected values, the application's ini file and the ini control code.
// The registry-backed ini class is in framework/base/registry.h.
#pragma once

#include "framework/text/formatbase.h"
#include "platform/profilefile.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <cstdint>
#include <functional>

// Flags of the read and write routines (bits may be combined).
constexpr int iniProtectMode2 = 1;         // the value is protected, scrambler mode 2
constexpr int iniProtectMode1 = 2;         // the value is protected, mode 1 (without bit 0)
constexpr int iniWriteDefault = 4;         // a missing value is written back with the default
constexpr int iniWriteDefaultIfExists = 8; // the same, only when the ini already exists

// ---- Ini classes

// The platform's abstract ini: sections of keys with text values. Writes answer false when the
// storage refused them; nothing raises.
class TCustomIniFile
{
public:
    explicit TCustomIniFile(const QString &FileName) : m_fileName(FileName) {}
    virtual ~TCustomIniFile() = default;
    TCustomIniFile(const TCustomIniFile &) = delete;
    TCustomIniFile &operator=(const TCustomIniFile &) = delete;

    const QString &FileName() const { return m_fileName; }

    virtual QString ReadString(QStringView Section, QStringView Ident, QStringView Default) = 0;
    virtual bool WriteString(QStringView Section, QStringView Ident, QStringView Value) = 0;
    // The key names of the section.
    virtual void ReadSection(QStringView Section, QStringList &Strings) = 0;
    virtual void ReadSections(QStringList &Strings) = 0;
    // "name=value" for each key of the section.
    virtual void ReadSectionValues(QStringView Section, QStringList &Strings);
    virtual bool EraseSection(QStringView Section) = 0;
    virtual bool DeleteKey(QStringView Section, QStringView Ident) = 0;
    virtual bool UpdateFile() { return true; }
    // The section holds at least one key.
    virtual bool SectionExists(QStringView Section);
    virtual bool ValueExists(QStringView Section, QStringView Ident);

    int32_t ReadInteger(QStringView Section, QStringView Ident, int32_t Default);
    bool WriteInteger(QStringView Section, QStringView Ident, int32_t Value);
    bool ReadBool(QStringView Section, QStringView Ident, bool Default);
    bool WriteBool(QStringView Section, QStringView Ident, bool Value);

    // How the framework's read and write routines treat the ini: file-backed ones get values
    // quoted by IniQuoteValue and their folder created; StoreExists decides the write-back of
    // iniWriteDefaultIfExists (an in-memory ini always exists).
    virtual bool IsFileBacked() const { return false; }
    virtual bool StoreExists() const { return true; }
    // The file that holds the values (the ini file, or the registry store's); empty for none.
    virtual QString StoreFileName() const { return IsFileBacked() ? m_fileName : QString(); }

private:
    QString m_fileName;
};

// The platform's file-backed ini: every call reads or writes the file (ProfileFile).
class TIniFile : public TCustomIniFile
{
public:
    explicit TIniFile(const QString &FileName) : TCustomIniFile(FileName) {}

    QString ReadString(QStringView Section, QStringView Ident, QStringView Default) override;
    bool WriteString(QStringView Section, QStringView Ident, QStringView Value) override;
    void ReadSection(QStringView Section, QStringList &Strings) override;
    void ReadSections(QStringList &Strings) override;
    void ReadSectionValues(QStringView Section, QStringList &Strings) override;
    bool EraseSection(QStringView Section) override;
    bool DeleteKey(QStringView Section, QStringView Ident) override;
    bool ValueExists(QStringView Section, QStringView Ident) override;
    bool IsFileBacked() const override { return true; }
    bool StoreExists() const override;
};

// The platform's in-memory ini: the text is held as lines; values are read trimmed and are
// not unquoted. With a file name the file is loaded at creation and UpdateFile writes it.
class TMemIniFile : public TCustomIniFile
{
public:
    explicit TMemIniFile(const QString &FileName = {});

    QString ReadString(QStringView Section, QStringView Ident, QStringView Default) override;
    bool WriteString(QStringView Section, QStringView Ident, QStringView Value) override;
    void ReadSection(QStringView Section, QStringList &Strings) override;
    void ReadSections(QStringList &Strings) override;
    void ReadSectionValues(QStringView Section, QStringList &Strings) override;
    bool EraseSection(QStringView Section) override;
    bool DeleteKey(QStringView Section, QStringView Ident) override;
    bool UpdateFile() override;
    // The section header is present (it may hold no key).
    bool SectionExists(QStringView Section) override;

    virtual void Clear();
    // The whole ini as lines, and loading it from lines.
    void GetStrings(QStringList &List) const;
    virtual void SetStrings(const QStringList &List);
    QString Text() const { return m_doc.text(); }

protected:
    void LoadText(QStringView Text) { m_doc.setText(Text); }

private:
    ProfileDocument m_doc;
};

// A file-backed ini that can create its folder before writing.
class TIniFileAutoDir : public TIniFile
{
public:
    explicit TIniFileAutoDir(const QString &FileName) : TIniFile(FileName) {}
    bool AutoCreateDir = false;
    // With AutoCreateDir the file's folder is created first (failures ignored).
    bool WriteString(QStringView Section, QStringView Ident, QStringView Value) override;
};

// The framework's file-backed ini: every value read passes the post-read hook when one is set.
class TIniFileQZ : public TIniFileAutoDir
{
public:
    explicit TIniFileQZ(const QString &FileName) : TIniFileAutoDir(FileName) {}
    QString ReadString(QStringView Section, QStringView Ident, QStringView Default) override;
};

class TDataIniFile;
// Fired when a change altered the ini's text; a handler that stores the text sets DataSaved.
using TDataIniFileChanged =
    std::function<void(TDataIniFile *Sender, const QString &NewData, bool &DataSaved)>;
using TDataIniFileChangedObj = TDataIniFileChanged;

// An ini held as text, not bound to a file, that reports its changes.
class TDataIniFile : public TMemIniFile
{
public:
    TDataIniFile() = default;
    explicit TDataIniFile(QStringView aData);

    QString Data() const { return Text(); }
    // Loads the text; the backup is set and DataChanged cleared without firing.
    void SetData(QStringView aData);

    bool WriteString(QStringView Section, QStringView Ident, QStringView Value) override;
    bool EraseSection(QStringView Section) override;
    bool DeleteKey(QStringView Section, QStringView Ident) override;
    void Clear() override;
    void SetStrings(const QStringList &List) override;

    QString fDataBackup;
    TDataIniFileChanged fOnDataChanged;
    TDataIniFileChangedObj fOnDataChangedObj;
    bool DataChanged = false;

private:
    void CheckDataChanged();
};

// ---- Reading and writing values

// The value wrapped in double quotes when it begins or ends with a blank.
QString IniQuoteValue(QStringView Value);

// Reads from any ini object (file, registry or in-memory); see the flags above. The keys "*"
// (the whole section as name=value lines) and "**" (the section as an indexed list) read the
// section as lines, each followed by CR LF.
void IniReadValue(TCustomIniFile &Ini, QStringView Section, QStringView Ident, QStringView Default,
                  int Flags, QString &Value);
// Writes to any ini object, only when the stored value differs. False when a write failed.
bool IniWriteValueTo(TCustomIniFile &Ini, QStringView Section, QStringView Ident,
                     const QVariant &Value, int Flags);

// The central read from a file: FileName resolved by ResolveIniFileNameDef (blank: the
// application ini).
void IniReadStringDef(QStringView Section, QStringView Ident, QStringView Default, int Flags,
                      QStringView FileName, QString &Value);
QString IniReadStringDef(QStringView Section, QStringView Ident, QStringView Default, int Flags = 0,
                         QStringView FileName = {});
int32_t IniReadIntegerDef(QStringView Section, QStringView Ident, int32_t Default, int Flags = 0,
                          QStringView FileName = {});
// The default is written "1" or "0"; the text read goes through the Boolean words; any other
// word gives False.
bool IniReadBoolDef(QStringView Section, QStringView Ident, bool Default, int Flags = 0,
                    QStringView FileName = {});
TColor IniReadColorDef(QStringView Section, QStringView Ident, TColor Default, int Flags = 0,
                       QStringView FileName = {});
// Resolves FileName, creates its folder and writes through IniWriteValueTo.
bool IniWriteValue(QStringView Section, QStringView Ident, const QVariant &Value, int Flags = 0,
                   QStringView FileName = {});
// The resolved file exists and holds the section.
bool IniSectionExists(QStringView FileName, QStringView Section);

// ---- File names and the application ini

// Blank: the application ini file when one is set. Otherwise the file's folder, else DefaultDir,
// else the program folder; the name, else the program's name + ".ini"; normalised.
QString ResolveIniFileName(QStringView FileName, QStringView DefaultDir);
// With the application ini's folder (option axoDefIniDirUseDefIniLocation) or the program
// folder as the default folder.
QString ResolveIniFileNameDef(QStringView FileName);
// A name a command gives: with the current folder, where every command takes a relative name
// (the command file's folder until CHDIR).
QString ResolveIniFileNameCurDir(QStringView FileName);
QString GetAppIniFile();
QString GetAppIniDir();
// The user-data "LocalData" folder + "Forms.ini".
QString FormsIniFileName();
// Determines the application ini file and folder from the application defaults.
void InitAppIniName();
// Sets the application ini file and folder (the folder is the ini data folder too); empty for
// none.
void SetAppIniName(const QString &File, const QString &Dir);

// Recomputes the file's control code ([General] CONTROLCODE) and writes it when it differs;
// True when the stored code equals the file's code afterwards, False for a missing file.
bool UpdateIniControlCode(QStringView FileName);
