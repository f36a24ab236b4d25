#include "paths.h"
#include "runfolders.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString withSlash(QString Dir)
{
    if (!Dir.isEmpty() && !Dir.endsWith(u'/'))
        Dir += u'/';
    return Dir;
}

QString envFolder(const char *Name)
{
    const QByteArray value = qgetenv(Name);
    if (value.isEmpty())
        return {};
    return QString::fromLocal8Bit(value);
}

QString invokedExecutable();

QString executablePath()
{
    char buffer[PATH_MAX + 1];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
    if (n <= 0)
        return invokedExecutable();
    return QString::fromLocal8Bit(buffer, n);
}

// Where packages and installs put programs. Root may write there, but a copy there is no
// one's own: what a run writes must not land beside the executable.
bool inSystemFolder(const QString &Folder)
{
    static constexpr QStringView roots[] = {u"/usr/",   u"/opt/",    u"/bin/",
                                            u"/sbin/",  u"/lib/",    u"/lib32/",
                                            u"/lib64/", u"/libx32/", u"/snap/"};
    return std::any_of(std::begin(roots), std::end(roots),
                       [&Folder](QStringView root) { return Folder.startsWith(root); });
}

// The folder of the executable, and whether it is its user's own: the user may make files
// there and it is no system folder (an installed copy in /usr/bin is not, also for root);
// worked out once, as neither changes while the program runs.
struct ExecutableFolder
{
    QString folder;
    bool own = false;
};

const ExecutableFolder &executableFolder()
{
    static const ExecutableFolder exe = [] {
        ExecutableFolder e;
        e.folder = withSlash(QFileInfo(executablePath()).absolutePath());
        e.own = !inSystemFolder(e.folder) &&
                ::faccessat(AT_FDCWD, QFile::encodeName(e.folder).constData(), W_OK | X_OK,
                            AT_EACCESS) == 0;
        return e;
    }();
    return exe;
}

// Set when the run-folder check refused the executable's folder.
std::atomic<bool> g_executableFolderRefused{false};

bool executableFolderOwn()
{
    return executableFolder().own && !g_executableFolderRefused.load();
}

QString overriddenEnv()
{
    return nativePath(envFolder("TESSMAR_APPDIR"));
}

// TESSMAR_APPDIR as an absolute folder, a relative one taken in the start folder: a later
// CHDIR moves neither it nor the files kept there. Asked on each settings read, so the answer
// is kept while the variable stays the same.
QString overriddenFolder(const QString &Overridden)
{
    struct FolderMemo
    {
        QString source;
        QString folder;
    };
    thread_local FolderMemo memo;
    if (memo.folder.isEmpty() || memo.source != Overridden) {
        memo.folder = withSlash(ExpandFileName(Overridden, startFolder()));
        memo.source = Overridden;
    }
    return memo.folder;
}

// Creates the missing parts of Folder for the user alone (mode 0700, as the XDG folders are
// made); a failure shows when the first file is written there.
void makeOwnFolder(const QString &Folder)
{
    for (qsizetype end = Folder.indexOf(u'/', 1); end > 0; end = Folder.indexOf(u'/', end + 1))
        (void)::mkdir(QFile::encodeName(Folder.left(end)).constData(), 0700);
}

// Taken when the library is loaded, before anyone can change the current folder.
const QString g_startFolder = withSlash(QDir::currentPath());

// The file the kernel was asked to run (AT_EXECFN, a relative name from the start folder): the
// program as it was started. Only where the process itself cannot be asked (no /proc).
QString invokedExecutable()
{
    const auto *invoked = reinterpret_cast<const char *>(::getauxval(AT_EXECFN));
    if (!invoked || !*invoked)
        return {};
    // Not cleaned: a ".." after a link in the name leads where the kernel took it.
    const QString name = QFile::decodeName(invoked);
    return name.startsWith(u'/') ? name : g_startFolder + name;
}

// Index just after the last separator, 0 when there is none.
qsizetype nameStart(QStringView FileName)
{
    for (qsizetype i = FileName.size(); i > 0; --i) {
        if (isPathSeparator(FileName[i - 1]))
            return i;
    }
    return 0;
}

} // namespace

QString programFolder()
{
    const QString overridden = overriddenEnv();
    if (!overridden.isEmpty())
        return overriddenFolder(overridden);
    return executableFolderOwn() ? executableFolder().folder : userProgramFolder();
}

bool refuseExecutableFolder()
{
    if (!overriddenEnv().isEmpty() || !executableFolderOwn())
        return false;
    g_executableFolderRefused = true;
    return true;
}

QString userProgramFolder()
{
    const QString folder = userDataFolder() + u"tessmar/"_s;
    // Made once for each folder asked for; settings are read often.
    thread_local QString made;
    if (made != folder) {
        makeOwnFolder(folder);
        made = folder;
    }
    return folder;
}

QString deploymentFolder()
{
    if (executableFolderOwn() || !overriddenEnv().isEmpty())
        return {};
    return executableFolder().folder;
}

QString deployedPath(QStringView Path)
{
    const QString deployed = deploymentFolder();
    if (deployed.isEmpty() || !isAbsolutePath(Path))
        return {};
    const QString own = userProgramFolder();
    const QString full = ExpandFileName(Path);
    // The program folder itself may come without its trailing "/".
    if (!withSlash(full).startsWith(own))
        return {};
    return deployed + full.mid(own.size());
}

QString programFileForReading(QStringView Path)
{
    const QString deployed = deployedPath(Path);
    if (deployed.isEmpty() || FileExists(Path) || !FileExists(deployed))
        return Path.toString();
    return deployed;
}

QString programFilePath()
{
    const QString deployed = deploymentFolder();
    return (deployed.isEmpty() ? programFolder() : deployed) +
           QFileInfo(executablePath()).fileName();
}

QString runningProgramFile()
{
    char target[1];
    if (::readlink("/proc/self/exe", target, sizeof target) > 0)
        return u"/proc/self/exe"_s;
    return invokedExecutable();
}

QString startFolder()
{
    return g_startFolder;
}

QString currentFolder()
{
    return withSlash(QDir::currentPath());
}

bool setCurrentFolder(QStringView Dir)
{
    // A folder below a run folder is entered from the run folder's descriptor.
    const int fd =
        reachedOpen(QFile::encodeName(nativePath(Dir)), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const bool entered = fd >= 0 && ::fchdir(fd) == 0;
    if (fd >= 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return entered;
}

QString tempFolder()
{
    QString dir = envFolder("TMPDIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = u"/tmp"_s;
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    return withSlash(canonical.isEmpty() ? dir : canonical);
}

QString homeFolder()
{
    return withSlash(QDir::homePath());
}

QString userConfigFolder()
{
    const QString dir = envFolder("XDG_CONFIG_HOME");
    return dir.isEmpty() ? homeFolder() + u".config/"_s : withSlash(dir);
}

QString userDataFolder()
{
    const QString dir = envFolder("XDG_DATA_HOME");
    return dir.isEmpty() ? homeFolder() + u".local/share/"_s : withSlash(dir);
}

QString nativePath(QStringView Path)
{
    QString result = Path.toString();
    result.replace(u'\\', u'/');
    return result;
}

QString decodedFileName(QByteArrayView Bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(Bytes);
}

bool carriedFileName(QByteArrayView Bytes, QString &Name)
{
    Name = decodedFileName(Bytes);
    return !Name.contains(u'\\') && QFile::encodeName(Name) == Bytes;
}

bool isPathSeparator(QChar C)
{
    return C == u'/' || C == u'\\';
}

bool isAbsolutePath(QStringView Path)
{
    return !Path.isEmpty() && isPathSeparator(Path[0]);
}

QString ExpandFileName(QStringView FileName, QStringView BaseDir)
{
    if (FileName.isEmpty())
        return {};
    QString path = nativePath(FileName);
    if (!path.startsWith(u'/')) {
        const QString base = BaseDir.isEmpty() ? currentFolder() : nativePath(BaseDir);
        path = withSlash(base) + path;
    }
    const bool trailing = path.endsWith(u'/');
    QStringList parts;
    for (const QString &part : path.split(u'/', Qt::SkipEmptyParts)) {
        if (part == u".")
            continue;
        if (part == u"..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    QString result = u"/"_s + parts.join(u'/');
    if (trailing && !parts.isEmpty())
        result += u'/';
    return result;
}

QString ExtractFilePath(QStringView FileName)
{
    return FileName.left(nameStart(FileName)).toString();
}

QString ExtractFileDir(QStringView FileName)
{
    qsizetype end = nameStart(FileName);
    // Keep the root separator and a doubled one.
    if (end > 1 && !isPathSeparator(FileName[end - 2]))
        --end;
    return FileName.left(end).toString();
}

QString ExtractFileName(QStringView FileName)
{
    return FileName.mid(nameStart(FileName)).toString();
}

QString ExtractFileExt(QStringView FileName)
{
    const qsizetype start = nameStart(FileName);
    const qsizetype dot = FileName.lastIndexOf(u'.');
    if (dot < start)
        return {};
    return FileName.mid(dot).toString();
}

QString ChangeFileExt(QStringView FileName, QStringView Ext)
{
    const qsizetype start = nameStart(FileName);
    qsizetype dot = FileName.lastIndexOf(u'.');
    if (dot < start)
        dot = FileName.size();
    return FileName.left(dot).toString() + Ext.toString();
}

QString IncludeTrailingPathDelimiter(QStringView Path)
{
    if (!Path.isEmpty() && isPathSeparator(Path.back()))
        return Path.toString();
    return Path.toString() + u'/';
}

QString ExcludeTrailingPathDelimiter(QStringView Path)
{
    if (Path.size() > 1 && isPathSeparator(Path.back()))
        return Path.chopped(1).toString();
    return Path.toString();
}

namespace {

// The status of a name as the file layer reaches it; False for an empty name.
bool statOfName(QStringView Name, struct stat &St, bool FollowLink = true)
{
    return !Name.isEmpty() && reachedStat(QFile::encodeName(nativePath(Name)), St, FollowLink) == 0;
}

} // namespace

bool FileExists(QStringView FileName, bool FollowLink)
{
    struct stat st;
    return statOfName(FileName, st, FollowLink) && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(QStringView Dir)
{
    struct stat st;
    return statOfName(Dir, st) && S_ISDIR(st.st_mode);
}

bool RegularFileExists(QStringView FileName)
{
    struct stat st;
    return statOfName(FileName, st) && S_ISREG(st.st_mode);
}

bool FileOrDirectoryExists(QStringView Name)
{
    struct stat st;
    return statOfName(Name, st);
}

FileCaseMatch findFileAnyCase(QStringView Dir, QStringView Name)
{
    const QString dir = Dir.isEmpty() ? QString() : IncludeTrailingPathDelimiter(Dir);
    FileCaseMatch match{dir + Name.toString(), false, {}};
    QStringList names;
    // The folder read directly: only the names are compared, and only the matches are looked at.
    const QString folder = dir.isEmpty() ? u"./"_s : nativePath(dir);
    if (DIR *d = ::opendir(QFile::encodeName(folder).constData())) {
        while (const dirent *e = ::readdir(d)) {
            QString entry;
            if (!carriedFileName(e->d_name, entry))
                continue;
            if (entry.size() == Name.size() && entry.compare(Name, Qt::CaseInsensitive) == 0 &&
                FileExists(folder + entry))
                names.append(entry);
        }
        ::closedir(d);
    }
    if (names.isEmpty()) {
        // A folder that may not be listed can still hold the exact name.
        match.found = FileExists(match.path);
        return match;
    }
    std::sort(names.begin(), names.end());
    const QString taken = names.contains(Name) ? Name.toString() : names.first();
    names.removeOne(taken);
    match.path = dir + taken;
    match.found = true;
    match.others = names;
    return match;
}
