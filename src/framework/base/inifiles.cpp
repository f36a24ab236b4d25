/*
 * Reads and writes settings as section, name and value, in ini files, in memory or in another
 * TCustomIniFile store. The IniRead and IniWrite functions resolve a file name, open an ini object
 * on it and go through IniReadValue or IniWriteValueTo, which add defaults, scrambling, quoting
 * and the whole-section names "*" and "**". TIniFile works on the file at each call, while
 * TMemIniFile changes a document that reaches the file only through UpdateFile. The application
 * ini's name is shared behind a mutex; InitAppIniName has to set it before calls without a file
 * name can reach that ini.
 */
#include "framework/base/inifiles.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/basehooks.h"
#include "framework/base/filecontents.h"
#include "framework/base/machinekey.h"
#include "framework/base/ownfiles.h"
#include "framework/text/affixes.h"
#include "framework/text/generalutils.h"
#include "framework/text/scrambler.h"
#include "framework/text/seplists.h"
#include "framework/text/textlines.h"
#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"
#include "platform/sysinfo.h"

#include <cerrno>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Ends the last line with a break too: "a=1" and "b=2" give "a=1\r\nb=2\r\n". An empty list gives
// an empty text.
QString linesText(const QStringList &lines)
{
    QString out;
    for (const QString &line : lines)
        out += line + u"\r\n"_s;
    return out;
}

// Names above this are dropped from an indexed list: a stray huge number must not make
// millions of empty lines.
constexpr int maxListIndex = 1000000;

// "**": line n holds the value of the name n; other names are dropped, gaps stay empty.
QStringList indexedLines(const QStringList &pairs)
{
    QStringList lines;
    QString name, value;
    for (const QString &pair : pairs) {
        SplitAtFirst(pair, name, value, u"=");
        int32_t index = -1;
        if (!TryStrToInt(Trim(name), index) || index < 0 || index > maxListIndex)
            continue;
        // Names may come in any order. "2=c" and then "0=a" first make three empty lines, then
        // fill them to "a", "", "c". A repeated number keeps the last value.
        while (lines.size() <= index)
            lines.append(QString());
        lines[index] = value;
    }
    return lines;
}

enum class Protection { None, Mode1, Mode2 };

// Mode 2 wins when both flags are set.
Protection protectionOf(int flags)
{
    if (flags & iniProtectMode2)
        return Protection::Mode2;
    if (flags & iniProtectMode1)
        return Protection::Mode1;
    return Protection::None;
}

uint8_t outerForm(Protection p)
{
    return p == Protection::Mode2 ? sofTwinChars : sofBase64;
}

// The scrambled text; for "*" each value of the name=value lines on its own.
QString protect(QString text, Protection p, bool perLineValues, bool encode)
{
    if (p == Protection::None)
        return text;
    // The key comes from the machine, not from the settings: a protected value can be read back
    // only where the volume serial is the same.
    const uint32_t key = uint32_t(GetVolumeSerialC());
    // Base64 breaks its lines every 76 characters, which an ini line cannot hold; the decoder
    // skips line breaks, so they are left out.
    auto oneLine = [](QString &s) {
        s.remove(u'\r');
        s.remove(u'\n');
    };
    // This branch also serves "**": its lines are scrambled together into one line, which
    // writeSectionLines then stores under the name 0.
    if (!perLineValues) {
        if (encode) {
            ScrambleTextVar(text, key, outerForm(p));
            oneLine(text);
        } else {
            UnscrambleTextVar(text, key, outerForm(p));
        }
        return text;
    }
    // Here the names stay readable and only the values are scrambled. Reading has to take the same
    // branch as writing, so both callers derive perLineValues from the name "*".
    QStringList lines = splitTextLines(text);
    if (encode) {
        // A line that cannot be scrambled stays as it is.
        (void)ScrambleListValues(&lines, key, outerForm(p), false);
        for (QString &line : lines)
            oneLine(line);
    } else {
        (void)UnscrambleListValues(&lines, key, outerForm(p), false);
    }
    return linesText(lines);
}

// "*" stands for the section's name=value lines, "**" for a list of lines stored under the names
// 0, 1, 2 and so on.
bool isSectionKey(QStringView ident)
{
    return ident == u"*" || ident == u"**";
}

// Quotes are needed only where the value becomes text in an ini file; other stores get it
// unchanged.
QString storedForm(TCustomIniFile &ini, QStringView value)
{
    return ini.IsFileBacked() ? IniQuoteValue(value) : value.toString();
}

// Writes the lines of text as the section: name=value lines for "*", numbered lines for "**".
bool writeSectionLines(TCustomIniFile &ini, QStringView section, bool indexed, QStringView text)
{
    bool ok = true;
    const QStringList lines = splitTextLines(text);
    QString name, value;
    for (int i = 0; i < lines.size(); ++i) {
        if (indexed) {
            name = QString::number(i);
            value = lines[i];
        } else {
            // An empty line has no name to store under. In the indexed form it is kept, because
            // its position is its name.
            if (lines[i].isEmpty())
                continue;
            SplitAtFirst(lines[i], name, value, u"=");
        }
        // The write stands before "&& ok", so one failed line does not keep the following ones
        // from being written.
        ok = ini.WriteString(section, name, storedForm(ini, value)) && ok;
    }
    return ok;
}

// The counterpart of writeSectionLines. For "**" the pairs "0=x" and "1=y" come back as the lines
// "x" and "y"; for "*" they stay as they are.
QString sectionText(TCustomIniFile &ini, QStringView section, bool indexed)
{
    QStringList pairs;
    ini.ReadSectionValues(section, pairs);
    return linesText(indexed ? indexedLines(pairs) : pairs);
}

// A settings file that does not exist is a normal case, so its error code must not be left behind
// for a caller who looks at the last error. Other codes stay.
void clearFileNotFound()
{
    if (lastSystemError() == ENOENT)
        setLastSystemError(0);
}

// The mutex guards both texts; the getters return copies made while it is held.
struct AppIniState
{
    std::mutex mutex;
    QString file;
    QString dir;
};
AppIniState &appIni()
{
    static AppIniState state;
    return state;
}

// The folder of a settings file, made when it is missing, never through another user's entry in
// a sticky folder on the way: the write then refuses it.
void forceSettingsFolder(const QString &FileName)
{
    const QString dir = ExtractFilePath(FileName);
    // The walk only for a folder still to be made.
    if (DirectoryExists(dir) || othersEntryOnTheWay(dir).isEmpty())
        ForceDirPath(dir);
}

} // namespace

// ---- TCustomIniFile

void TCustomIniFile::ReadSectionValues(QStringView Section, QStringList &Strings)
{
    // Works for any store through ReadSection and one ReadString per key. A store that can deliver
    // the pairs at once overrides it, as TIniFile and TMemIniFile do.
    QStringList keys;
    ReadSection(Section, keys);
    Strings.clear();
    for (const QString &key : keys)
        Strings.append(key + u'=' + ReadString(Section, key, {}));
}

// Judges by the keys: here a section without any counts as missing.
bool TCustomIniFile::SectionExists(QStringView Section)
{
    QStringList keys;
    ReadSection(Section, keys);
    return !keys.isEmpty();
}

// Looks for the name, not the value, so a name with an empty value exists. Case does not matter.
bool TCustomIniFile::ValueExists(QStringView Section, QStringView Ident)
{
    QStringList keys;
    ReadSection(Section, keys);
    for (const QString &key : keys)
        if (key.compare(Ident, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

int32_t TCustomIniFile::ReadInteger(QStringView Section, QStringView Ident, int32_t Default)
{
    // A missing value is read as an empty text, so it gives Default just as a text that is no
    // number does.
    return StrToIntDef(ReadString(Section, Ident, {}), Default);
}

bool TCustomIniFile::WriteInteger(QStringView Section, QStringView Ident, int32_t Value)
{
    return WriteString(Section, Ident, QString::number(Value));
}

// Goes through the number: any value but 0 is True, and a text such as "yes" gives Default.
bool TCustomIniFile::ReadBool(QStringView Section, QStringView Ident, bool Default)
{
    return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

bool TCustomIniFile::WriteBool(QStringView Section, QStringView Ident, bool Value)
{
    return WriteString(Section, Ident, Value ? u"1" : u"0");
}

// ---- TIniFile

QString TIniFile::ReadString(QStringView Section, QStringView Ident, QStringView Default)
{
    // These methods hold no copy of the file: each call passes the file name to ProfileFile, so a
    // write needs no UpdateFile afterwards.
    return ProfileFile::readString(FileName(), Section, Ident, Default);
}

bool TIniFile::WriteString(QStringView Section, QStringView Ident, QStringView Value)
{
    return ProfileFile::writeString(FileName(), Section, Ident, Value);
}

void TIniFile::ReadSection(QStringView Section, QStringList &Strings)
{
    Strings = ProfileFile::keyNames(FileName(), Section);
}

void TIniFile::ReadSections(QStringList &Strings)
{
    Strings = ProfileFile::sectionNames(FileName());
}

void TIniFile::ReadSectionValues(QStringView Section, QStringList &Strings)
{
    Strings = ProfileFile::sectionPairs(FileName(), Section);
}

bool TIniFile::EraseSection(QStringView Section)
{
    return ProfileFile::eraseSection(FileName(), Section);
}

bool TIniFile::DeleteKey(QStringView Section, QStringView Ident)
{
    return ProfileFile::deleteKey(FileName(), Section, Ident);
}

bool TIniFile::ValueExists(QStringView Section, QStringView Ident)
{
    return ProfileFile::keyExists(FileName(), Section, Ident);
}

bool TIniFile::StoreExists() const
{
    return FileExists(FileName());
}

// ---- TMemIniFile

TMemIniFile::TMemIniFile(const QString &FileName) : TCustomIniFile(FileName)
{
    // Without a file name the document starts empty and lives only in memory; UpdateFile then has
    // nothing to do and answers True.
    if (!FileName.isEmpty())
        m_doc = ProfileFile::load(FileName);
}

QString TMemIniFile::ReadString(QStringView Section, QStringView Ident, QStringView Default)
{
    // A stored empty value is returned as empty; Default is only for a name that is missing.
    const auto value = m_doc.value(Section, Ident, false);
    return value ? *value : Default.toString();
}

bool TMemIniFile::WriteString(QStringView Section, QStringView Ident, QStringView Value)
{
    return m_doc.setValue(Section, Ident, Value);
}

void TMemIniFile::ReadSection(QStringView Section, QStringList &Strings)
{
    Strings = m_doc.keyNames(Section);
}

void TMemIniFile::ReadSections(QStringList &Strings)
{
    Strings = m_doc.sectionNames();
}

void TMemIniFile::ReadSectionValues(QStringView Section, QStringList &Strings)
{
    Strings = m_doc.sectionPairs(Section, false);
}

bool TMemIniFile::EraseSection(QStringView Section)
{
    // True also when there was nothing to remove; the same holds for DeleteKey.
    m_doc.removeSection(Section);
    return true;
}

bool TMemIniFile::DeleteKey(QStringView Section, QStringView Ident)
{
    m_doc.removeKey(Section, Ident);
    return true;
}

bool TMemIniFile::UpdateFile()
{
    if (FileName().isEmpty())
        return true;
    // The document in memory replaces the file's whole content. It is not merged, so entries that
    // another program added after this object was loaded are gone.
    return ProfileFile::update(FileName(), [this](ProfileDocument &doc) {
        doc = m_doc;
        return true;
    });
}

bool TMemIniFile::SectionExists(QStringView Section)
{
    return m_doc.hasSection(Section);
}

void TMemIniFile::Clear()
{
    m_doc.clear();
}

void TMemIniFile::GetStrings(QStringList &List) const
{
    List = splitTextLines(m_doc.text());
}

void TMemIniFile::SetStrings(const QStringList &List)
{
    m_doc.setText(linesText(List));
}

// ---- TIniFileAutoDir, TIniFileQZ

bool TIniFileAutoDir::WriteString(QStringView Section, QStringView Ident, QStringView Value)
{
    // Only writing makes the folder; reading leaves the disk as it is.
    if (AutoCreateDir)
        forceSettingsFolder(FileName());
    return TIniFile::WriteString(Section, Ident, Value);
}

QString TIniFileQZ::ReadString(QStringView Section, QStringView Ident, QStringView Default)
{
    QString value = TIniFileAutoDir::ReadString(Section, Ident, Default);
    // The hook also gets the value when it is only the default, and what it leaves in value is the
    // result.
    BaseHooks()->IniPostRead(*this, Section, Ident, value);
    return value;
}

// ---- TDataIniFile

TDataIniFile::TDataIniFile(QStringView aData)
{
    SetData(aData);
}

void TDataIniFile::SetData(QStringView aData)
{
    LoadText(aData);
    // The backup is taken from Data(), not from aData: the document may write the same content
    // differently, and the first harmless write would then look like a change.
    fDataBackup = Data();
    DataChanged = false;
}

void TDataIniFile::SetStrings(const QStringList &List)
{
    TMemIniFile::SetStrings(List);
    fDataBackup = Data();
    DataChanged = false;
}

// Each changing method calls the base class first and then compares, so the handlers see the new
// content.
bool TDataIniFile::WriteString(QStringView Section, QStringView Ident, QStringView Value)
{
    const bool ok = TMemIniFile::WriteString(Section, Ident, Value);
    CheckDataChanged();
    return ok;
}

bool TDataIniFile::EraseSection(QStringView Section)
{
    const bool ok = TMemIniFile::EraseSection(Section);
    CheckDataChanged();
    return ok;
}

bool TDataIniFile::DeleteKey(QStringView Section, QStringView Ident)
{
    const bool ok = TMemIniFile::DeleteKey(Section, Ident);
    CheckDataChanged();
    return ok;
}

void TDataIniFile::Clear()
{
    TMemIniFile::Clear();
    CheckDataChanged();
}

// Compares the whole text, so writing a value that is already there reports nothing. Both handlers
// share the saved flag, and DataChanged stays True unless one of them leaves it set. The backup
// moves on even when nothing was saved: the next report comes only with a further change.
void TDataIniFile::CheckDataChanged()
{
    const QString data = Data();
    if (data == fDataBackup)
        return;
    DataChanged = true;
    bool saved = false;
    if (fOnDataChanged)
        fOnDataChanged(this, data, saved);
    if (fOnDataChangedObj)
        fOnDataChangedObj(this, data, saved);
    if (saved)
        DataChanged = false;
    // Set after the handlers: one that changes this ini from inside its call is called again.
    fDataBackup = data;
}

// ---- Reading and writing values

QString IniQuoteValue(QStringView Value)
{
    if (Value.isEmpty())
        return {};
    // Characters up to code 32, so tabs and other control characters as well as blanks. " a" is
    // stored in double quotes, while "a b" needs none.
    const bool blankEnds = Value.front().unicode() <= 32 || Value.back().unicode() <= 32;
    // A value that is itself quoted would lose its quotes when read back.
    const bool quotedAlready = Value.size() >= 2 && Value.front() == Value.back() &&
                               (Value.front() == u'"' || Value.front() == u'\'');
    if (blankEnds || quotedAlready)
        return u'"' + Value.toString() + u'"';
    return Value.toString();
}

void IniReadValue(TCustomIniFile &Ini, QStringView Section, QStringView Ident, QStringView Default,
                  int Flags, QString &Value)
{
    const Protection protection = protectionOf(Flags);
    const bool wholeSection = isSectionKey(Ident);
    const bool perLine = Ident == u"*";
    // The default is scrambled first so that it has the form of a stored value: it can be written
    // back as it is, and the last line unscrambles either of them in the same way.
    Value = protect(Default.toString(), protection, perLine, true);

    // iniWriteDefault stores a missing value in any case, iniWriteDefaultIfExists only in a store
    // that is already there.
    const bool writeBack =
        (Flags & iniWriteDefault) || ((Flags & iniWriteDefaultIfExists) && Ini.StoreExists());
    if (writeBack && Ini.IsFileBacked())
        forceSettingsFolder(Ini.FileName());

    // Without a name nothing is read or written, and the plain default replaces the scrambled one
    // set above.
    if (Trim(Ident).isEmpty()) {
        Value = Default.toString();
        return;
    }
    if (!wholeSection) {
        // Asks for the name first, so that a stored empty value counts as an answer and is not
        // overwritten with the default.
        if (Ini.ValueExists(Section, Ident))
            Value = Ini.ReadString(Section, Ident, Value);
        else if (writeBack)
            Ini.WriteString(Section, Ident, storedForm(Ini, Value));
    } else if (Ini.SectionExists(Section)) {
        Value = sectionText(Ini, Section, Ident == u"**");
    } else if (writeBack) {
        writeSectionLines(Ini, Section, Ident == u"**", Value);
    }
    Value = protect(Value, protection, perLine, false);
}

bool IniWriteValueTo(TCustomIniFile &Ini, QStringView Section, QStringView Ident,
                     const QVariant &Value, int Flags)
{
    const Protection protection = protectionOf(Flags);
    const bool perLine = Ident == u"*";
    QString text = VarToTextDef(Value, {});
    // Brings the line ends to the form sectionText returns; otherwise the comparison below would
    // find a difference in equal lines.
    if (isSectionKey(Ident))
        text = linesText(splitTextLines(text));
    text = protect(text, protection, perLine, true);
    // The machine key is no secret on this machine: a file with protected values stays private,
    // a registry store as well as an ini file.
    const QString storeFile = protection != Protection::None ? Ini.StoreFileName() : QString();
    const bool keepPrivate = !storeFile.isEmpty();
    // Done before the write, so that an existing file is already private when the protected value
    // goes in.
    if (keepPrivate)
        (void)KeepMachineBoundFilePrivate(storeFile);

    bool ok;
    if (!isSectionKey(Ident)) {
        // The fallback must differ from the new text, or a missing name would look up to date. For
        // an empty text "!" does this: a missing name reads as "!" and gets written, while a
        // stored empty value equals the text and is left alone.
        const QString current = Ini.ReadString(Section, Ident, text.isEmpty() ? u"!" : u"");
        if (current == text)
            return true;
        ok = Ini.WriteString(Section, Ident, storedForm(Ini, text));
    } else {
        const bool indexed = Ident == u"**";
        // An empty text goes on to the erase below, and no lines are written after it.
        if (!text.isEmpty() && sectionText(Ini, Section, indexed) == text)
            return true;
        // Erased first, because lines the new text no longer has would otherwise remain: going
        // from three lines to two would leave the name 2 behind. A failed erase does not stop the
        // writing but makes the result False.
        ok = Ini.EraseSection(Section);
        ok = writeSectionLines(Ini, Section, indexed, text) && ok;
    }
    // The write may have made the folder and the file.
    if (keepPrivate)
        (void)KeepMachineBoundFilePrivate(storeFile);
    return ok;
}

void IniReadStringDef(QStringView Section, QStringView Ident, QStringView Default, int Flags,
                      QStringView FileName, QString &Value)
{
    // The class with the read hook, so values read by the functions below pass through
    // IniPostRead.
    TIniFileQZ ini(ResolveIniFileNameDef(FileName));
    IniReadValue(ini, Section, Ident, Default, Flags, Value);
    clearFileNotFound();
}

QString IniReadStringDef(QStringView Section, QStringView Ident, QStringView Default, int Flags,
                         QStringView FileName)
{
    QString value;
    IniReadStringDef(Section, Ident, Default, Flags, FileName, value);
    return value;
}

int32_t IniReadIntegerDef(QStringView Section, QStringView Ident, int32_t Default, int Flags,
                          QStringView FileName)
{
    // The default travels as text, so with a write-back flag it is stored in the same form as a
    // written value.
    const QString text =
        IniReadStringDef(Section, Ident, QString::number(Default), Flags, FileName);
    return StrToIntDef(text, Default);
}

bool IniReadBoolDef(QStringView Section, QStringView Ident, bool Default, int Flags,
                    QStringView FileName)
{
    const QString text = IniReadStringDef(Section, Ident, BoolTo01(Default), Flags, FileName);
    bool value = false;
    // Default counts only while the value is missing; a stored text that is no truth value reads
    // as False.
    return TryTextToBool(text, value) && value;
}

TColor IniReadColorDef(QStringView Section, QStringView Ident, TColor Default, int Flags,
                       QStringView FileName)
{
    const QString text =
        IniReadStringDef(Section, Ident, ColorToText(Default, false), Flags, FileName);
    TColor color = Default;
    return TryTextToColor(text, color, Default) ? color : Default;
}

bool IniWriteValue(QStringView Section, QStringView Ident, const QVariant &Value, int Flags,
                   QStringView FileName)
{
    const QString file = ResolveIniFileNameDef(FileName);
    // Made here because the plain TIniFile below does not make folders.
    forceSettingsFolder(file);
    TIniFile ini(file);
    return IniWriteValueTo(ini, Section, Ident, Value, Flags);
}

bool IniSectionExists(QStringView FileName, QStringView Section)
{
    const QString file = ResolveIniFileNameDef(FileName);
    if (!FileExists(programFileForReading(file)))
        return false;
    TIniFile ini(file);
    return ini.SectionExists(Section);
}

// ---- File names and the application ini

QString ResolveIniFileName(QStringView FileName, QStringView DefaultDir)
{
    // Example with the DefaultDir /data: "x.ini" becomes /data/x.ini and "/etc/x.ini" stays. An
    // empty name gives the application ini, or, before that is set, /data/ with the program's name
    // and ".ini". A name that ends in a separator keeps its folder and gets the program's file
    // name.
    const QString given = Trim(FileName);
    if (given.isEmpty()) {
        const QString app = GetAppIniFile();
        if (!app.isEmpty())
            return app;
    }
    QString dir = ExtractFilePath(given);
    if (dir.isEmpty())
        dir = Trim(DefaultDir);
    if (dir.isEmpty())
        dir = AppDir();
    QString name = ExtractFileName(given);
    if (name.isEmpty())
        name = AppNameNoExt() + u".ini"_s;
    return NormalizeDirPath(dir) + name;
}

QString ResolveIniFileNameDef(QStringView FileName)
{
    // The option decides only about names without a folder: they go to the application ini's
    // folder instead of the program's.
    const bool useIniDir =
        ApplicationQZDefaults().ApplicationQZOptions.testFlag(axoDefIniDirUseDefIniLocation);
    return ResolveIniFileName(FileName, useIniDir ? GetAppIniDir() : AppDir());
}

QString ResolveIniFileNameCurDir(QStringView FileName)
{
    return ResolveIniFileName(FileName, currentFolder());
}

QString GetAppIniFile()
{
    std::lock_guard guard(appIni().mutex);
    return appIni().file;
}

QString GetAppIniDir()
{
    std::lock_guard guard(appIni().mutex);
    return appIni().dir;
}

QString FormsIniFileName()
{
    return OwnFilePath(LocalDataDir(), u"Forms.ini");
}

void InitAppIniName()
{
    const TApplicationQZDefaults &defaults = ApplicationQZDefaults();
    QString overridePath = defaults.IniFileDefaultOverride;
    // An override from the program's defaults comes first; only without one is the set.ini asked,
    // and its absence is no error.
    if (overridePath.isEmpty()) {
        TIniFileQZ setIni(AppFileNameWithExt(u"set.ini"));
        IniReadValue(setIni, u"Program", u"IniFileName", {}, 0, overridePath);
        clearFileNotFound();
    }
    // Folder and name are completed separately: "my.ini" takes the default location, "/data/"
    // takes the program's name with ".ini", and an empty override takes both.
    QString dir = ExtractFilePath(overridePath);
    if (dir.isEmpty())
        dir = ResolveCustomDirPlace(defaults.IniFileDefaultLocation, {});
    QString name = ExtractFileName(overridePath);
    if (name.isEmpty())
        name = AppNameNoExt() + u".ini"_s;
    dir = NormalizeDirPath(dir);
    SetAppIniName(OwnFilePath(dir, name), dir);
}

void SetAppIniName(const QString &File, const QString &Dir)
{
    {
        // The inner block releases the mutex before SetIniDatDir: a std::mutex cannot be locked
        // twice by one thread, so code called under it could not use GetAppIniFile or
        // GetAppIniDir.
        std::lock_guard guard(appIni().mutex);
        appIni().dir = Dir;
        appIni().file = File;
    }
    SetIniDatDir(Dir);
}

bool UpdateIniControlCode(QStringView FileName)
{
    const QString file = ResolveIniFileNameDef(FileName);
    const QString readable = programFileForReading(file);
    if (!FileExists(readable))
        return false;
    // -1 can match no code, since a 32-bit checksum is 0 or more; a missing or unreadable entry
    // therefore leads to a write. The code can exceed the int32_t range, which is why 64 bits are
    // read.
    int64_t stored = -1;
    if (!TryStrToInt64(IniReadStringDef(u"General", u"CONTROLCODE", {}, 0, file), stored))
        stored = -1;
    QString text;
    (void)LoadFileToString(readable, text); // an unreadable file counts as empty
    // The entry's own line is named in the mask, as storing the code would otherwise change the
    // sum it stands for.
    const uint32_t code = LinesCRC32(text, true, false, u"CONTROLCODE=*");
    if (stored == int64_t(code))
        return true;
    IniWriteValue(u"General", u"CONTROLCODE", QString::number(code), 0, file);
    // Success is judged by reading the entry back, not by the result of the write, so True means
    // the file now holds the code.
    if (!TryStrToInt64(IniReadStringDef(u"General", u"CONTROLCODE", {}, 0, file), stored))
        return false;
    return stored == int64_t(code);
}
