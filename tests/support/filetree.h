// Folder trees for tests: a fixture tree copied into a scratch folder, and a tree's files as
// relative name to bytes, to compare a whole tree after each action.
#pragma once

#include "simserver.h"
#include "testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QString>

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
