#include "filecopyreplace.h"

#include "framework/base/appfolders.h"
#include "framework/base/fileattributes.h"
#include "platform/fileidentity.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/paths.h"

#include <QFile>

QString CopyDestFileName(QStringView Source, QStringView Dest)
{
    QString dest = nativePath(Dest);
    // A file goes into the folder that a write makes (makeFolderMadeOnUse) also while it is
    // missing: it is made then.
    if (dest.endsWith(u'/') || DirectoryExists(dest) ||
        (FileExists(Source) && makeFolderMadeOnUse(QFile::encodeName(dest))))
        dest = IncludeTrailingPathDelimiter(dest) + ExtractFileName(nativePath(Source));
    return dest;
}

bool CopyFileReplacing(QStringView Source, QStringView Dest, bool aFailIfExists, bool aForceDir,
                       QString *Refused)
{
    const QString source = nativePath(Source);
    const QString dest = nativePath(Dest);
    if (!FileExists(source))
        return false;
    if (aFailIfExists && FileExists(dest, false))
        return false;
    if (isSameFile(source, dest))
        return true;
    // No folder is made through another user's entry in a sticky folder: the copy refuses it.
    const QString folder = ExtractFilePath(dest);
    if (aForceDir && !DirectoryExists(folder) && othersEntryOnTheWay(folder).isEmpty())
        ForceDirPath(folder);
    return copyFile(source, dest, aFailIfExists, SourceLinks::Follow, Refused);
}
