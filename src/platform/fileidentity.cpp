#include "fileidentity.h"

#include "paths.h"
#include "runfolders.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <climits>

#include <sys/stat.h>
#include <unistd.h>

std::optional<FileIdentity> fileIdentity(QStringView FileName)
{
    struct stat st;
    if (reachedStat(QFile::encodeName(nativePath(FileName)), st) != 0)
        return std::nullopt;
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

bool isSameFile(QStringView A, QStringView B)
{
    const std::optional<FileIdentity> a = fileIdentity(A);
    return a && a == fileIdentity(B);
}

namespace {

// As many links as the system follows in one name before it gives up (ELOOP).
constexpr int kMaxLinksInName = 40;

QByteArray workingFolderBytes()
{
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? QByteArray(buffer) : QByteArray();
}

// The parts of a name; a name that ends in "/" names a folder, so it keeps one empty part at its
// end, which only a folder passes.
QList<QByteArray> linkNameParts(const QByteArray &Path)
{
    QList<QByteArray> parts = Path.split('/');
    parts.removeAll(QByteArray());
    if (!parts.isEmpty() && Path.endsWith('/'))
        parts.append(QByteArray());
    return parts;
}

// Nothing left to walk but the folder mark.
bool onlyFolderMarkLeft(const QList<QByteArray> &Todo)
{
    return Todo.isEmpty() || (Todo.size() == 1 && Todo.front().isEmpty());
}

} // namespace

QString resolvedFilePath(QStringView FileName)
{
    const QByteArray name = QFile::encodeName(nativePath(FileName));
    if (name.isEmpty())
        return {};
    // The folder reached so far, without links, "." or ".." ("" for the root), and the parts
    // still to walk, a link's text put in front of them when it is met.
    QByteArray folder;
    if (!name.startsWith('/')) {
        folder = workingFolderBytes();
        if (folder.isEmpty())
            return {};
        if (folder == "/")
            folder.clear();
    }
    QList<QByteArray> todo = linkNameParts(name);
    int links = 0;
    while (!todo.isEmpty()) {
        const QByteArray part = todo.takeFirst();
        // The folder mark: what was reached before it was a folder.
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            folder.truncate(std::max<qsizetype>(folder.lastIndexOf('/'), 0));
            continue;
        }
        const QByteArray next = folder + '/' + part;
        struct stat st;
        if (::lstat(next.constData(), &st) != 0) {
            // Only the last part may be missing: the name a file or folder is yet to have.
            if (errno != ENOENT || !onlyFolderMarkLeft(todo))
                return {};
            folder = next;
            break;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinksInName)
                return {};
            QByteArray text(PATH_MAX, Qt::Uninitialized);
            const ssize_t n = ::readlink(next.constData(), text.data(), size_t(text.size()));
            if (n <= 0 || n >= text.size())
                return {};
            text.truncate(n);
            if (text.startsWith('/'))
                folder.clear();
            todo = linkNameParts(text) + todo;
            continue;
        }
        if (!S_ISDIR(st.st_mode) && !todo.isEmpty())
            return {};
        folder = next;
    }
    const QByteArray resolved = folder.isEmpty() ? QByteArray("/") : folder;
    const QString text = decodedFileName(resolved);
    return QFile::encodeName(text) == resolved ? text : QString();
}
