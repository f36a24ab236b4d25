/*
 * Turns the keys, macros and names that client and server exchange into folders, file paths and
 * XML pieces, and keeps the key used for scrambling. A folder key is looked up in one table and
 * answered either by a framework function or through the family hook, so family folders stay empty
 * until that hook is installed. Output and backup names are built by cutting a path into folder
 * and file part, filling in what is missing and joining the two again. The scramble wrappers share
 * one atomic key, read anew at each call, so both ends must hold the same key when a text is read
 * back.
 */
#include "kelvo/server/familybase.h"

#include "kelvo/server/kelvoerrorcodes.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/errortexts.h"
#include "framework/base/fileversion.h"
#include "framework/base/log.h"
#include "framework/base/logconfig.h"
#include "framework/base/privileges.h"
#include "framework/base/textmacros.h"
#include "framework/formats/xmldocument.h"
#include "framework/formats/xmlencoding.h"
#include "framework/formats/xmlentities.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/hashing.h"
#include "framework/text/scrambler.h"
#include "framework/text/stringlist.h"
#include "kelvo/server/kelvoserverhooks.h"
#include "kelvo/server/sessioncompat.h"
#include "platform/datetime.h"
#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/systemclock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Atomic because the key can be replaced while other threads read it; a reader gets the old or the
// new key, not a mixture.
std::atomic<uint32_t> familyKey{cKelvoFamilyKeyDefault};

struct FolderKey
{
    QStringView key;
    // A plain function pointer, called at lookup time, so a framework folder that changes later is
    // still answered correctly.
    QString (*frameworkFolder)(); // null: a family folder
};

// Framework folders first, then the family's.
const FolderKey folderKeys[] = {
    {u"APPDIR", &AppDir},       {u"LIBDIR", &LibDir},       {u"LOGDIR", &LogDir},
    {u"LOGBAKDIR", &LogBakDir}, {u"TMPDATDIR", &TmpDatDir}, {u"EXPDATDIR", &ExpDatDir},
    {u"USRDATDIR", &UsrDatDir}, {u"BAKDATDIR", &BakDatDir}, {u"SRVTSMDIR", nullptr},
    {u"SRVCLIDIR", nullptr},    {u"SNDFILDIR", nullptr},    {u"SRVDATDIR", nullptr},
    {u"CMNDATDIR", nullptr},    {u"CLIDATDIR", nullptr},    {u"CLIUPDDATDIR", nullptr},
    {u"CNFDATDIR", nullptr},    {u"CNFCLIDIR", nullptr},    {u"CNFCLIDATDIR", nullptr},
    {u"XMLBAKDATDIR", nullptr},
};

// In the order they are replaced.
const QStringView familyMacros[] = {
    u"CMNDATDIR", u"SRVDATDIR",    u"PRNDATDIR",    u"CLIDATDIR", u"SRVTSMDIR",
    u"SRVCLIDIR", u"SNDFILDIR",    u"CLIUPDDATDIR", u"BASDATDIR", u"CNFDATDIR",
    u"CNFCLIDIR", u"CNFCLIDATDIR", u"XMLBAKDATDIR",
};

// Fetches the hook at each call instead of keeping it, so folders become known as soon as it is
// installed. Without a hook the answer is empty, which callers take as "not known".
QString familyFolder(QStringView Key)
{
    const TFamilyFolderLookup lookup = KelvoServerHooks().FamilyFolder;
    return lookup ? lookup(Key) : QString();
}

// The result points into the static table and needs no release. Blanks around the key and its case
// do not matter: " logdir " finds LOGDIR.
const FolderKey *findFolderKey(QStringView Key)
{
    const QStringView key = Key.trimmed();
    for (const FolderKey &k : folderKeys) {
        if (key.compare(k.key, Qt::CaseInsensitive) == 0)
            return &k;
    }
    return nullptr;
}

// An empty Dir comes out as "/", the root, so a caller for whom empty means "unknown" has to test
// for that before the call, as FamilyPathMacros does.
QString withSlash(QString Dir)
{
    Dir.replace(u'\\', u'/');
    if (!Dir.endsWith(u'/'))
        Dir += u'/';
    return Dir;
}

QString fileNamePart(QStringView Path)
{
    // Either separator counts, whichever stands last. Without one cut is -1 and mid(0) takes the
    // whole text; for "out/list.csv" cut is 3 and the name is "list.csv"; "out/" gives an empty
    // name.
    const qsizetype cut = std::max(Path.lastIndexOf(u'/'), Path.lastIndexOf(u'\\'));
    return Path.mid(cut + 1).trimmed().toString();
}

QString dirPart(QStringView Path)
{
    // The separator stays at the end of the folder part, so this and fileNamePart together make up
    // the path again: "out/list.csv" splits into "out/" and "list.csv".
    const qsizetype cut = std::max(Path.lastIndexOf(u'/'), Path.lastIndexOf(u'\\'));
    return cut < 0 ? QString() : Path.first(cut + 1).trimmed().toString();
}

// Local time to the second, with the largest unit first, so names carrying the stamp sort by time.
// Two calls within the same second give the same stamp.
QString nowStamp()
{
    return QDateTime::currentDateTime().toString(u"yyyyMMdd_HHmmss"_s);
}

// The text is escaped but the tag is written as it comes, so callers must pass a valid element
// name.
QString xmlElement(QStringView Tag, QStringView Text)
{
    const QString tag = Tag.toString();
    return u'<' + tag + u'>' + EncodeXMLMarkup(Text) + u"</"_s + tag + u'>';
}

// Escape data as element content: the characters an XML text cannot hold (control codes such
// as the record separator between the on and off parts) go in the "$" form, which every reader
// of an escape set decodes before it splits the parts. A "$" of the data goes in that form too,
// or it would join the escape that follows it, and so does U+FEFF, which a reader may drop as a
// byte-order mark.
QString escSeqElementText(QStringView Data)
{
    const QString text = EncodeXMLMarkup(Data);
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A surrogate pair is copied whole, since its halves are no XML characters when tested one
        // by one. With a pair at 4 and 5, i++ moves to 5 and the loop to 6.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out += text.sliced(i++, 2);
            continue;
        }
        // A carriage return is a legal XML character, but a parser turns a raw one into a line
        // feed, so it is written in the "$" form as well.
        if (detail::isXmlChar(c.unicode()) && c != u'\r' && c != u'$' && c != QChar::ByteOrderMark)
            out += c;
        else
            out += EncodeDollarHexChar(QStringView(&c, 1), c.unicode());
    }
    return out;
}

} // namespace

uint32_t KelvoFamilyKey()
{
    return familyKey.load();
}

// Texts scrambled before the change are unscrambled with the new key afterwards, so the key has to
// be set before such texts are exchanged.
void SetKelvoFamilyKey(uint32_t Key)
{
    familyKey.store(Key);
}

QString ScrambleTwinCharsKelvo(QStringView Text)
{
    return ScrambleToTwinChars(Text, KelvoFamilyKey());
}

QString UnscrambleTwinCharsKelvo(QStringView Text)
{
    return UnscrambleTwinChars(Text, KelvoFamilyKey());
}

QString DecodePasswordParamKelvo(QStringView Value)
{
    return ResolvePasswordValue(Value, KelvoFamilyKey());
}

// Tells that the hook is there, not that it knows a given folder; a single lookup can still come
// back empty.
bool FamilyFoldersKnown()
{
    return KelvoServerHooks().FamilyFolder != nullptr;
}

bool IsFolderKey(QStringView Key)
{
    return findFolderKey(Key) != nullptr;
}

QString FolderOfKey(QStringView Key, QStringView DefaultFolder)
{
    // Starts from the key itself, so a text that is no folder key stays as the folder: "data/x"
    // gives "data/x/".
    QString result = Key.toString();
    if (const FolderKey *k = findFolderKey(Key))
        result = k->frameworkFolder ? k->frameworkFolder() : familyFolder(k->key);
    // Catches both an empty key and a known key whose folder is not known yet, such as SRVDATDIR
    // before the hook is installed.
    if (result.trimmed().isEmpty())
        result = DefaultFolder.toString();
    return withSlash(result);
}

bool FolderOfKeyChecked(QStringView Key, QStringView DefaultFolder, QString &Folder, TErr *Err)
{
    // Cleared first, so a refused key leaves no folder of an earlier call behind for a caller that
    // overlooks the result.
    Folder.clear();
    if (!Key.trimmed().isEmpty() && !IsFolderKey(Key)) {
        if (Err)
            Err->AddError(cErrCodeGenericText, u"Neznámý klíč složky: "_s + Key.toString(), false,
                          true);
        return false;
    }
    Folder = FolderOfKey(Key.trimmed(), DefaultFolder);
    return true;
}

void FamilyPathMacros(QString &Text)
{
    if (!FamilyFoldersKnown() || !Text.contains(u'%'))
        return;
    // The macros are replaced one after another, so a folder that itself holds a macro later in
    // the table has that one resolved too. A macro whose folder is unknown stays in the text. The
    // folder ends in "/": with CMNDATDIR as "/srv/cmn", "%CMNDATDIR%a.ini" becomes
    // "/srv/cmn/a.ini".
    for (QStringView macro : familyMacros) {
        const QString folder = familyFolder(macro);
        if (!folder.isEmpty())
            Text.replace(u'%' + macro.toString() + u'%', withSlash(folder), Qt::CaseInsensitive);
    }
}

void ResolveOutputFileName(QStringView FileParam, QStringView DefaultFileName, QStringView BaseDir,
                           QString &FileName, QString &Dir, QString &FullName)
{
    // Macros are expanded before the split, because a macro can bring in separators that decide
    // where the folder ends. For "out/" and the default "x/list.csv" the name becomes "list.csv"
    // and the folder stays "out/"; the default's own folder is dropped.
    const QString param = ExpandDirMacrosText(FileParam);
    FileName = fileNamePart(param);
    if (FileName.isEmpty())
        FileName = fileNamePart(DefaultFileName);
    if (FileName.isEmpty())
        FileName = u"result.csv"_s;
    Dir = dirPart(param);
    if (Dir.isEmpty())
        Dir = BaseDir.toString();
    // A relative folder is resolved against BaseDir. The join below adds no separator, so it
    // relies on Dir ending in one here.
    Dir = NormalizeDirPath(Dir, true, BaseDir);
    FullName = Dir + FileName;
}

QString ResolveOutputFilePath(QStringView FileParam, QStringView DefaultFileName,
                              QStringView BaseDir)
{
    QString name, dir, full;
    ResolveOutputFileName(FileParam, DefaultFileName, BaseDir, name, dir, full);
    return full;
}

bool OutputFileParamNamesFile(QStringView FileParam)
{
    // Expands the macros just as ResolveOutputFileName does, so both agree on whether the
    // parameter holds a file name.
    return !fileNamePart(ExpandDirMacrosText(FileParam)).isEmpty();
}

QString BackupFileNameEx(QStringView Name, QStringView Ext, QStringView Dir, QStringView Prefix)
{
    QString name = Name.toString();
    QString dir = Dir.toString();
    ExpandAllMacros(name);
    ExpandAllMacros(dir);
    // A text of a single NUL character counts as no folder too.
    if (dir.isEmpty() || dir == QString(QChar(0)))
        dir = BakDatDir();
    QString fileName;
    if (!name.trimmed().isEmpty()) {
        name.replace(u'\\', u'/');
        // An existing folder given without a final slash would otherwise have its last part taken
        // as the file name. With it, "d/bak" gives the folder "d/bak/" and a generated name.
        if (DirectoryExists(name) && !name.endsWith(u'/'))
            name += u'/';
        // A folder inside the name wins over Dir.
        const QString nameDir = dirPart(name);
        if (!nameDir.isEmpty())
            dir = nameDir;
        fileName = fileNamePart(name);
    }
    dir = withSlash(dir);
    // The prefix and the time stamp serve a missing name; a given name gets Ext just when it has
    // no suffix, so "night" with ".fbk" becomes "night.fbk" while "night.bak" stays.
    if (fileName.isEmpty())
        fileName = Prefix.toString() + nowStamp() + Ext.toString();
    else if (QFileInfo(fileName).suffix().isEmpty())
        fileName += Ext.toString();
    return dir + fileName;
}

QString KelvoBackupFileName(QStringView Name, QStringView Ext, QStringView Dir)
{
    const bool dummy = Name.trimmed().compare(u"DUMMY", Qt::CaseInsensitive) == 0;
    return BackupFileNameEx(dummy ? QStringView() : Name, Ext, Dir, u"KelvoBackup_");
}

QString FdbBackupFileName()
{
    return u"brantova_fdb_"_s + nowStamp() + u".fbk"_s;
}

QString FileInfoXML(QStringView FileName, int32_t Flags)
{
    const QFileInfo info(FileName.toString());
    QString elements;
    int64_t lastWriteMs = 0;
    int64_t size = 0;
    // A file whose time or size cannot be read is treated like a missing one, so no description
    // with made-up values goes out.
    if (RegularFileExists(FileName) && fileLastWriteMs(FileName, lastWriteMs) &&
        fileSizeOfName(FileName, size)) {
        if (Flags & fifVersion) {
            const QString version = GetFileVersionText(FileName);
            if (!version.isEmpty())
                elements += xmlElement(u"vers", version);
        }
        if (Flags & fifTime)
            elements += xmlElement(
                u"datetime",
                QDateTime::fromMSecsSinceEpoch(lastWriteMs).toString(u"yyyy-MM-ddTHH:mm:ss.zzz"_s));
        if (Flags & fifSize)
            elements += xmlElement(u"size", QString::number(size));
        // Called without raising, so a file that cannot be opened at this point is reported with
        // crc 0.
        if (Flags & fifCRC)
            elements += xmlElement(u"crc", QString::number(FileCRC32(FileName, false)));
    } else {
        if (Flags & fifEmptyIfMissing)
            return QString();
        elements = u"<notfound/>"_s;
    }
    QString nameValue;
    if (Flags & fifDir)
        nameValue += withSlash(info.absolutePath());
    if (Flags & fifFileName)
        nameValue += info.fileName();
    const QString nameText = (Flags & (fifDir | fifFileName))
                                 ? u"filename=\""_s + EncodeXMLAttrValue(nameValue, false) + u'"'
                                 : QString();
    if (elements.isEmpty() && nameText.isEmpty())
        return u"<fileinfo/>"_s;
    return u"<fileinfo"_s + (elements.isEmpty() ? QString() : u' ' + elements) + u'>' + nameText +
           u"</fileinfo>"_s;
}

QString FileInfoXMLAuto(QStringView FileName)
{
    const QString ext = QFileInfo(FileName.toString()).suffix();
    const bool binary = ext.compare(u"exe", Qt::CaseInsensitive) == 0 ||
                        ext.compare(u"dll", Qt::CaseInsensitive) == 0;
    // 87 is 64+16+4+2+1: size, CRC, time and file name, with an empty result for a missing file.
    // 95 adds 8, the version, which is asked of program files. The folder, 32, is in neither.
    return FileInfoXML(FileName, binary ? 95 : 87);
}

uint32_t FileCRC32(QStringView FileName, bool aRaise)
{
    QFile file;
    if (!openFileForReading(file, FileName)) {
        if (aRaise)
            throw std::runtime_error(qt_error_string(errno).toStdString());
        return 0;
    }
    // The switch reads the whole file into memory before the sum is taken, so its cost grows with
    // the file size; without it the sum runs over the open file.
    if (CompatSwitch(ccCrcOfWholeFile))
        return CRC32OfBytes(file.readAll());
    return CRC32OfStream(&file);
}

bool SetLocalClock(double DateTime)
{
    // Holds the privilege's earlier state, so that it is put back below whether or not the clock
    // could be set. The result tells of the clock alone.
    bool wasEnabled = false;
    if (!SetTokenPrivilege(u"SeSystemtimePrivilege", true, wasEnabled))
        return false;
    const bool done = SetSystemClock(dateTimeToQDateTime(DateTime));
    bool ignored = false;
    SetTokenPrivilege(u"SeSystemtimePrivilege", wasEnabled, ignored);
    return done;
}

void EscSeqRowsToXML(const QStringList &Rows, TStringList *ByID, QString *Xml, int Mode)
{
    if (ByID)
        ByID->Clear();
    if (Xml)
        Xml->clear();
    for (const QString &row : Rows) {
        QString id, tag, data;
        // Mode 1 with "BOLD=27;69" gives id "0", tag "BOLD" and the data 27 and 69 with 0x1E
        // between them. A row without "=" is a tag without data. In the other modes missing fields
        // come back empty, so a short row needs no check of its own.
        if (Mode == 1) {
            const qsizetype eq = row.indexOf(u'=');
            tag = (eq < 0 ? row : row.first(eq)).trimmed();
            data = eq < 0 ? QString() : row.mid(eq + 1).trimmed();
            data.replace(u';', QChar(0x1E));
            id = u"0"_s;
        } else {
            const QStringList fields = row.split(QChar(0x1F));
            id = fields.value(0).trimmed();
            tag = fields.value(1).trimmed();
            data = fields.value(2).trimmed();
        }
        // A row without a usable element name carries nothing a reader could find.
        if (!IsXMLName(tag))
            continue;
        const QString element =
            data.isEmpty() ? u'<' + tag + u"/>"_s
                           : u'<' + tag + u'>' + escSeqElementText(data) + u"</"_s + tag + u'>';
        // An id holding the list's separator cannot be a name of it.
        if (ByID && !id.contains(ByID->NameValueSeparator()))
            ByID->SetValue(id, ByID->Values(id) + element);
        if (Xml)
            *Xml += element;
    }
    // The wrapper is added after the last row, since elements are appended to the stored value and
    // would otherwise land behind the closing tag. Without usable rows ByID stays empty, while Xml
    // still becomes an empty escseq element.
    if (ByID) {
        for (int i = 0; i < ByID->Count(); ++i)
            ByID->SetValueFromIndex(i, u"<escseq>"_s + ByID->ValueFromIndex(i) + u"</escseq>"_s);
    }
    if (Xml)
        *Xml = u"<escseq>"_s + *Xml + u"</escseq>"_s;
}

void LoadAppLogSettings()
{
    LoadLogSettings(false, true);
}

void InitKelvoErrorTexts()
{
    LoadErrorTexts();
}

TErr *GlobalErrLink()
{
    return GlobalErr();
}

void InitKelvoFamilyBase()
{
    // Set before the registrations, so a call made from within them returns at once. It is a plain
    // bool, so the first call must not run alongside another.
    static bool done = false;
    if (done)
        return;
    done = true;
    RegisterInfoCodeStr(u"E016");
    for (int32_t code : {cErrPrint, cErrKitchenOrder, cErrCodeCannotConnect, cErrSameNodeLoggedIn})
        RegisterNoErrFileCode(code, false);
    RegisterNoErrFileCodeStr(u"E3013", false);
    RegisterNoErrFileCodeStr(u"E3012", true);
}
