// Folder trees for tests: a fixture tree copied into a scratch folder, and a tree's files as
// relative name to bytes, to compare a whole tree after each action.
#pragma once

#include "simserver.h"
#include "testfiles.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QString>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

// The fixture folder below the source tree's tests folder.
inline QString testFixtureDir(const QString &relative)
{
    return SimServer::sourceDir() + QStringLiteral("/tests/") + relative;
}

inline void copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + u'/' + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir())
            QDir().mkpath(target);
        else
            writeFile(target, readFile(path));
    }
}

// Relative file name ("sub/c.txt") to content; folders show as name + "/" with no content.
using FileTree = QMap<QString, QByteArray>;

inline FileTree treeOf(const QString &root)
{
    FileTree tree;
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir())
            tree.insert(name + u'/', {});
        else
            tree.insert(name, readFile(path));
    }
    return tree;
}

// Names as bytes, for names the program cannot carry ("\\" in them, bytes that are not UTF-8):
// a folder, a file with its content, and the removal of a tree holding them (QDir cannot remove
// a name that is not UTF-8).
inline void makeFolderBytes(const QByteArray &path)
{
    ASSERT_EQ(::mkdir(path.constData(), 0755), 0) << path.constData();
}

inline void makeFileBytes(const QByteArray &path, const QByteArray &content)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    EXPECT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
    ::close(fd);
}

inline bool existsBytes(const QByteArray &path)
{
    struct stat st;
    return ::lstat(path.constData(), &st) == 0;
}

inline void removeTreeBytes(const QByteArray &root)
{
    ::nftw(
        root.constData(),
        [](const char *path, const struct stat *, int type, struct FTW *) {
            (void)(type == FTW_DP ? ::rmdir(path) : ::unlink(path));
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}
