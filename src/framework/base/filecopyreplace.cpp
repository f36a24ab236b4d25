#include "filecopyreplace.h"

#include "framework/base/appfolders.h"
#include "framework/base/fileattributes.h"
#include "platform/fileops.h"
#include "platform/owntempfile.h"
#include "platform/paths.h"

#include <QFile>
#include <QFileInfo>

QString CopyDestFileName(QStringView Source, QStringView Dest)
{
    QString dest = nativePath(Dest);
    if (dest.endsWith(u'/') || DirectoryExists(dest))
        dest = IncludeTrailingPathDelimiter(dest) + ExtractFileName(nativePath(Source));
    return dest;
}

bool CopyFileReplacing(QStringView Source, QStringView Dest, bool aFailIfExists, bool aForceDir)
{
    const QString source = nativePath(Source);
    const QString dest = nativePath(Dest);
    if (!FileExists(source))
        return false;
    if (aFailIfExists && FileExists(dest, false))
        return false;
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(dest).canonicalFilePath())
        return true;
    if (aForceDir)
        ForceDirPath(ExtractFilePath(dest));
    // Until it has Dest's name it is removed on every way out (by the stop's net should the run
    // be held, by the next run in the folder should it be killed).
    OwnTempFile temp(QFile::encodeName(ExtractFilePath(dest)), "cpy");
    if (!temp.isValid())
        return false;
    if (!copyFile(source, temp.fileName(), false) ||
        !MoveFileOver(temp.fileName(), dest, aFailIfExists))
        return false;
    temp.release();
    return true;
}
