#include "app/resultfolderlock.h"

#include "framework/base/appidentity.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// One name for every spelling of the folder: "\" as "/" (as a command file's names are read),
// links and "..", resolved where it exists.
QString lockFileOf(QStringView Folder)
{
    if (Folder.isEmpty())
        return {};
    const QFileInfo info(nativePath(Folder));
    QString real = info.canonicalFilePath();
    if (real.isEmpty())
        real = QDir::cleanPath(info.absoluteFilePath());
    const QByteArray digest =
        QCryptographicHash::hash(QFile::encodeName(real), QCryptographicHash::Sha1).toHex();
    return userLockFile(u"tessmar-results-"_s + QString::fromLatin1(digest) + u".lock"_s);
}

} // namespace

bool ResultFolderLock::use(QStringView Folder)
{
    const QString lockFile = lockFileOf(Folder);
    if (lockFile == m_lockFile)
        return false;
    release();
    if (lockFile.isEmpty() || !m_lock.acquire(lockFile, 0600))
        return false;
    m_lockFile = lockFile;
    // A gate that another user held past its time tells nothing: no warning on a guess.
    return m_lock.testedAtStart() && m_lock.heldByOthersAtStart();
}

void ResultFolderLock::release()
{
    m_lock.release();
    m_lockFile.clear();
}

void ReportSharedResultFolder(QStringView Folder)
{
    const QString line = AppFileName() + u": another run uses the result folder "_s +
                         Folder.toString() +
                         u" too; both write its Tessmar.end and Commands.log\n"_s;
    const QByteArray bytes = line.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}
