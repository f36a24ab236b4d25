/*
 * Finds the program for an extension by following a chain of files: Qt turns the extension into a
 * MIME type, the association lists turn that into the id of a desktop entry, and the entry's Exec
 * line names the program. The files are read anew on every call and no state is kept, so changed
 * associations show at once. Opening a document does not use this chain but hands the target to
 * xdg-open, and the folder numbers are mapped by a fixed switch.
 */
#include "platform/desktopapps.h"

#include "platform/paths.h"
#include "platform/sysinfo.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>

#include <cerrno>

using namespace Qt::StringLiterals;

namespace {

QStringList envDirs(const char *name, const QString &fallback)
{
    QString value = qEnvironmentVariable(name);
    // A variable that is set but empty counts as unset. Empty parts are dropped as well, since the
    // callers append "/applications" or a file name and would otherwise end up at the root.
    if (value.isEmpty())
        value = fallback;
    return value.split(u':', Qt::SkipEmptyParts);
}

// The applications folders, most important first.
QStringList applicationDirs()
{
    QStringList dirs{userDataFolder() + u"applications"_s};
    for (const QString &dir : envDirs("XDG_DATA_DIRS", u"/usr/local/share:/usr/share"_s))
        dirs.append(dir + u"/applications"_s);
    return dirs;
}

// The value list of key in section of a desktop-style file.
QStringList readEntry(const QString &fileName, QStringView section, QStringView key)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    bool inSection = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(u'[')) {
            inSection = line == u'[' + section.toString() + u']';
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // The key must match exactly, so a translated "Name[de]" is not taken for "Name". The line
        // is cut at its first "=", and the value may contain more of them.
        if (!inSection || eq < 0 || QStringView(line).left(eq).trimmed() != key)
            continue;
        // The first match wins, even with an empty value. "a.desktop;b.desktop;" gives two
        // entries. An empty list can mean no file, no key or no value; callers cannot tell these
        // apart.
        return line.mid(eq + 1).split(u';', Qt::SkipEmptyParts);
    }
    return {};
}

QString desktopFile(const QString &id)
{
    // The folders come in order of importance, so a user's entry hides a system entry with the
    // same id.
    for (const QString &dir : applicationDirs()) {
        const QString path = dir + u'/' + id;
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

// The program of a desktop entry's Exec line (its first word, found on PATH).
QString programOf(const QString &desktopPath)
{
    const QStringList exec = readEntry(desktopPath, u"Desktop Entry", u"Exec");
    if (exec.isEmpty())
        return {};
    // readEntry has split the line at semicolons; the join puts them back between the parts.
    QString first = exec.join(u';').trimmed();
    // A quoted program may contain blanks: "/opt/My App/run" %f gives /opt/My App/run, where a cut
    // at the first blank would give only part of it.
    if (first.startsWith(u'"'))
        first = first.mid(1, first.indexOf(u'"', 1) - 1);
    else
        first = first.section(u' ', 0, 0);
    if (first.isEmpty())
        return {};
    // An absolute path is returned without checking that it exists; a bare name gives an empty
    // result if it is not on PATH.
    return QFileInfo(first).isAbsolute() ? first : QStandardPaths::findExecutable(first);
}

QString defaultDesktopId(const QString &mime)
{
    QStringList lists{userConfigFolder() + u"mimeapps.list"_s};
    for (const QString &dir : envDirs("XDG_CONFIG_DIRS", u"/etc/xdg"_s))
        lists.append(dir + u"/mimeapps.list"_s);
    for (const QString &dir : applicationDirs())
        lists.append(dir + u"/mimeapps.list"_s);
    // An id without a desktop file, such as that of a removed program, is skipped and the search
    // goes on. The MIME caches are consulted only after every list of defaults has failed.
    for (const QString &list : std::as_const(lists)) {
        for (const QString &id : readEntry(list, u"Default Applications", mime)) {
            if (!desktopFile(id).isEmpty())
                return id;
        }
    }
    for (const QString &dir : applicationDirs()) {
        for (const QString &id : readEntry(dir + u"/mimeinfo.cache"_s, u"MIME Cache", mime)) {
            if (!desktopFile(id).isEmpty())
                return id;
        }
    }
    return {};
}

QString withSlash(const QString &path)
{
    // An empty path means no location was found; adding a slash would turn it into the root
    // folder.
    if (path.isEmpty())
        return path;
    return path.endsWith(u'/') ? path : path + u'/';
}

} // namespace

QString defaultProgramForExtension(QStringView ext)
{
    const QString name = u"file."_s + ext.toString();
    // MatchExtension looks only at the name, so the made-up file need not exist.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    // An unknown extension gets Qt's default type, which says nothing about the file.
    if (!mime.isValid() || mime.isDefault())
        return {};
    QStringList candidates{mime.name()};
    // An association may be registered under another name of the type, so the aliases are tried
    // after the main name.
    candidates.append(mime.aliases());
    for (const QString &type : std::as_const(candidates)) {
        const QString id = defaultDesktopId(type);
        // The first type with an entry decides. If its program cannot be found the result is
        // empty, and the remaining aliases are not tried.
        if (!id.isEmpty())
            return programOf(desktopFile(id));
    }
    return {};
}

int openDocument(const QString &target, const QString &workDir, SpawnedProcess &result)
{
    const QString opener = QStandardPaths::findExecutable(u"xdg-open"_s);
    // result stays untouched on this path.
    if (opener.isEmpty())
        return ENOENT;
    return spawnProcess(opener, {target}, workDir, -1, result);
}

QString specialFolderByCsidl(int csidl)
{
    // Every path found ends with a slash: the literals carry their own, and withSlash adds it to
    // the Qt locations. The literal paths are returned without checking that they exist.
    switch (csidl) {
    case 0x00: // desktop
    case 0x10:
        return specialFolderPath(SpecialFolder::Desktop);
    case 0x05: // documents
        return specialFolderPath(SpecialFolder::Documents);
    case 0x07: // start-up programs
        return userConfigFolder() + u"autostart/"_s;
    case 0x0D:
        return withSlash(QStandardPaths::writableLocation(QStandardPaths::MusicLocation));
    case 0x0E:
        return withSlash(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    case 0x14: // fonts
        return userDataFolder() + u"fonts/"_s;
    case 0x1A:
        return specialFolderPath(SpecialFolder::AppData);
    case 0x1C:
        return specialFolderPath(SpecialFolder::LocalAppData);
    case 0x20: // internet cache
        return withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
    case 0x23:
        return specialFolderPath(SpecialFolder::CommonAppData);
    case 0x24: // the system's own folder
        return u"/usr/lib/"_s;
    case 0x25: // system programs
        return u"/usr/bin/"_s;
    case 0x26: // program files
        return u"/opt/"_s;
    case 0x27:
        return specialFolderPath(SpecialFolder::Pictures);
    case 0x28: // profile
        return homeFolder();
    case 0x29: // locally installed programs
        return u"/usr/local/bin/"_s;
    default:
        return {};
    }
}
