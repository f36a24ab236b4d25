// The family layer's shared procedures: the family key and its scramble wrappers, the folder
// keys that client and server name folders by, the family path macros, output and backup file
// names, the file description that decides a download, the local clock, escape-sequence rows
// and the unit initialisation (family error codes).
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

class TErr;
class TStringList;

// ---- Family key

// The built-in key until a server hello names another.
inline constexpr uint32_t cKelvoFamilyKeyDefault = 0x4B3E7A15u;
uint32_t KelvoFamilyKey();
void SetKelvoFamilyKey(uint32_t Key);

QString ScrambleTwinCharsKelvo(QStringView Text);
// Empty when the form is bad.
QString UnscrambleTwinCharsKelvo(QStringView Text);
// "=" plain, "?" asks the user, otherwise unscrambled with the family key.
QString DecodePasswordParamKelvo(QStringView Value);

// ---- Folder keys

// The family folders (SRVTSMDIR, SRVCLIDIR, ...) come from the family settings unit through
// the layer table's FamilyFolder (kelvoserverhooks.h); known once it is installed.
bool FamilyFoldersKnown();

// The key is one of the folder keys (any case).
bool IsFolderKey(QStringView Key);
// The folder of a folder key; any other key is taken as a folder itself; empty gives
// DefaultFolder. Always with a trailing "/".
QString FolderOfKey(QStringView Key, QStringView DefaultFolder);
// For folders named by the server: an empty key gives DefaultFolder, a folder key its folder,
// any other key is refused (error on Err, False) rather than used as a path.
bool FolderOfKeyChecked(QStringView Key, QStringView DefaultFolder, QString &Folder, TErr *Err);

// The family path macros (%CMNDATDIR%, %SRVDATDIR%, ...) of known folders, in place.
void FamilyPathMacros(QString &Text);

// ---- Output and backup file names

void ResolveOutputFileName(QStringView FileParam, QStringView DefaultFileName, QStringView BaseDir,
                           QString &FileName, QString &Dir, QString &FullName);
QString ResolveOutputFilePath(QStringView FileParam, QStringView DefaultFileName,
                              QStringView BaseDir);
// FileParam names the file itself, not only its folder (no default name is taken for it).
bool OutputFileParamNamesFile(QStringView FileParam);
QString BackupFileNameEx(QStringView Name, QStringView Ext, QStringView Dir, QStringView Prefix);
// "DUMMY" counts as no name; prefix "KelvoBackup_".
QString KelvoBackupFileName(QStringView Name, QStringView Ext, QStringView Dir);
QString FdbBackupFileName();

// ---- File descriptions

enum TFileInfoFlag : int32_t {
    fifSize = 1,
    fifCRC = 2,
    fifTime = 4,
    fifVersion = 8,
    fifFileName = 16,
    fifDir = 32,
    fifEmptyIfMissing = 64,
};
QString FileInfoXML(QStringView FileName, int32_t Flags);
// 95 for EXE and DLL files, 87 for others.
QString FileInfoXMLAuto(QStringView FileName);
// CRC-32 of the file's bytes; an unreadable file gives 0, or with aRaise throws.
uint32_t FileCRC32(QStringView FileName, bool aRaise);

// ---- Clock, escape sequences

// Sets the system clock (needs the right to do so). True when set.
bool SetLocalClock(double DateTime);
// Rows "id\x1Ftag\x1Fdata" (mode 1: "tag=data", id "0", ";" in data becomes 0x1E) into the
// escseq elements per id (ByID, a name=value list) and for all (Xml); either may be null.
// Rows whose tag is no element name are skipped; data characters XML cannot hold, and "$", are
// written in the "$" form, so that the "$"-decoded element text is the data.
void EscSeqRowsToXML(const QStringList &Rows, TStringList *ByID, QString *Xml, int Mode);

// ---- Framework links

void LoadAppLogSettings();
void InitKelvoErrorTexts();
TErr *GlobalErrLink();

// The unit initialisation: family error codes (FamilyPathMacros becomes the framework's
// path-macro hook with the layer tables at program start). Once; later calls return at once.
void InitKelvoFamilyBase();
