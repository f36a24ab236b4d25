// Paths on Linux: the program folder, the user's folders, and the platform's file-name routines.
// Names may come from command files, ini files and macros written for the original platform, so
// "\" counts as a path separator everywhere here and nativePath turns it into "/". Folders are
// given with a trailing "/". Drive letters are not mapped: "C:" is an ordinary name.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

// ---- Folders of the process and the user

// The program folder with a trailing "/": the folder that the environment variable
// TESSMAR_APPDIR names (packaging, tests; read on every call; a relative one is taken in the
// start folder); else the folder of the executable when it is its user's own: the user may make
// files there and it lies outside the system folders /usr, /opt, /bin, /sbin, /lib* and /snap
// (a build tree, a copy in a folder of one's own); else, for an installed copy,
// userProgramFolder(), root's too.
QString programFolder();
// The executable's folder cannot be the program folder (the run-folder check refused it): the
// user's own is taken in its place from now on, as for an installed copy. False where the
// program folder is not the executable's (TESSMAR_APPDIR, an installed copy).
bool refuseExecutableFolder();
// The user's own program folder ${XDG_DATA_HOME:-~/.local/share}/tessmar/, its missing parts
// made (mode 0700).
QString userProgramFolder();
// The folder of an installed copy's executable, whose files (settings, Tessmar.tsc, plug-ins
// an administrator put there) are still read where the program folder has none; the program
// never writes there. Empty unless programFolder() is userProgramFolder() in its place.
QString deploymentFolder();
// The same place in deploymentFolder() for a file or folder that lies in the program folder;
// empty when there is no deployment folder or Path lies elsewhere.
QString deployedPath(QStringView Path);
// Where a file of the program folder is read: Path itself when it exists; else the same file
// in the deployment folder when that exists; else Path. Anything written goes to Path.
QString programFileForReading(QStringView Path);
// The program file: the executable's file name in the deployment folder of an installed copy,
// else in programFolder().
QString programFilePath();
// The file this process runs, reached through the process itself (/proc/self/exe), never through
// a name in a folder others may write; without /proc the file it was started from, by the name
// the kernel was given.
QString runningProgramFile();
// The folder that was current when the process started (taken once, at load time).
QString startFolder();
// The current folder now, with a trailing "/".
QString currentFolder();
[[nodiscard]] bool setCurrentFolder(QStringView Dir);
// $TMPDIR when it names an existing folder, else /tmp; symbolic links resolved ("long form").
QString tempFolder();
// The user's home, ${XDG_CONFIG_HOME:-~/.config}, ${XDG_DATA_HOME:-~/.local/share},
// ${XDG_CACHE_HOME:-~/.cache}; each with a trailing "/".
QString homeFolder();
QString userConfigFolder();
QString userDataFolder();

// ---- Path text

// "\" becomes "/".
QString nativePath(QStringView Path);
// Bytes of a name as UTF-8 text; a leading byte-order mark stays U+FEFF (QFile::decodeName
// drops it, and the name would no longer lead back to its file).
QString decodedFileName(QByteArrayView Bytes);
// The name of Bytes (a name read from a folder) as the program carries it; False for a name it
// cannot carry: one holding "\", which nativePath would turn into a separator, or one whose
// bytes are not the UTF-8 text file names are made of.
bool carriedFileName(QByteArrayView Bytes, QString &Name);
bool isPathSeparator(QChar C);
// Begins with "/" or "\" (a rooted path; there are no drives).
bool isAbsolutePath(QStringView Path);
// The platform's full path: relative to the current folder (or to BaseDir when given), "\" taken
// as "/", "." and ".." resolved, repeated separators collapsed; symbolic links are not followed.
// A trailing separator is kept. Empty stays empty.
QString ExpandFileName(QStringView FileName, QStringView BaseDir = {});

// The platform's file-name splitting; both "/" and "\" separate. The folder part keeps its
// trailing separator as written; the extension is from the last "." of the last component.
QString ExtractFilePath(QStringView FileName);
QString ExtractFileDir(QStringView FileName);
QString ExtractFileName(QStringView FileName);
QString ExtractFileExt(QStringView FileName);
QString ChangeFileExt(QStringView FileName, QStringView Ext);
// Adds "/" unless the text already ends with a separator; an empty text gives "/".
QString IncludeTrailingPathDelimiter(QStringView Path);
QString ExcludeTrailingPathDelimiter(QStringView Path);

// ---- Existence

// A file that is not a folder; with FollowLink a symbolic link counts by its target, else the
// link itself counts as a file.
bool FileExists(QStringView FileName, bool FollowLink = true);
bool DirectoryExists(QStringView Dir);
// A regular file, a symbolic link counting by its target.
bool RegularFileExists(QStringView FileName);
// A file or a folder of any kind, a symbolic link counting by its target.
bool FileOrDirectoryExists(QStringView Name);

// A file of the program's own (settings, command file) in the folder Dir, named Name without
// regard to case, as files brought from the original platform differ in case. The exact name
// wins; else the one name that differs only in case; of several, the first in the order of
// their UTF-16 code units (upper case before lower case). Path is Dir + the name taken, or
// Dir + Name when no such file exists; Others holds the names that also matched but were not
// taken.
struct FileCaseMatch
{
    QString path;
    bool found = false;
    QStringList others;
};
FileCaseMatch findFileAnyCase(QStringView Dir, QStringView Name);
