#include "filecopyreplace.h"

#include "framework/base/appfolders.h"
#include "framework/base/fileattributes.h"
#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/tempfiletable.h"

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
    const QString temp = createTempFile(ExtractFilePath(dest), u"cpy");
    if (temp.isEmpty())
        return false;
    // Until it has Dest's name, the stop's net removes it should the run be held.
    const RegisteredTempFile noted(QFile::encodeName(temp));
    if (copyFile(source, temp, false) && MoveFileOver(temp, dest, aFailIfExists))
        return true;
    (void)DeleteFileChecked(temp, true);
    return false;
}
