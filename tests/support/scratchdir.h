// A temporary folder for one test, removed with the object.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

class ScratchDir
{
public:
    ScratchDir() : m_dir(QDir::tempPath() + QStringLiteral("/tessmar-test-XXXXXX")) {}
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

// A writable folder on another file system than the scratch folder, when the machine has one.
inline QString otherFileSystemFolder(const QString &than)
{
    struct stat a, b;
    if (::stat(QFile::encodeName(than).constData(), &a) != 0)
        return {};
    for (const char *candidate : {"/dev/shm", "/run", "/var/tmp"}) {
        if (::stat(candidate, &b) == 0 && b.st_dev != a.st_dev && ::access(candidate, W_OK) == 0)
            return QString::fromLatin1(candidate);
    }
    return {};
}

// A new scratch folder on another file system than the folder `than`; null when the machine has
// none.
inline std::unique_ptr<QTemporaryDir> otherFileSystemTempDir(const QString &than)
{
    const QString root = otherFileSystemFolder(than);
    if (root.isEmpty())
        return nullptr;
    auto dir = std::make_unique<QTemporaryDir>(root + QStringLiteral("/tessmar-move-XXXXXX"));
    return dir->isValid() ? std::move(dir) : nullptr;
}
