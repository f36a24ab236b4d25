#include "fileidentity.h"

#include "paths.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

std::optional<FileIdentity> fileIdentity(QStringView FileName)
{
    struct stat st;
    if (::stat(QFile::encodeName(nativePath(FileName)).constData(), &st) != 0)
        return std::nullopt;
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

bool isSameFile(QStringView A, QStringView B)
{
    const std::optional<FileIdentity> a = fileIdentity(A);
    return a && a == fileIdentity(B);
}

QString resolvedFilePath(QStringView FileName)
{
    const QFileInfo info(nativePath(FileName));
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (folder.isEmpty())
        return {};
    return folder == u"/" ? folder + info.fileName() : folder + u'/' + info.fileName();
}
