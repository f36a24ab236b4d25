/*
 * Registers the user-data folder as one to be made on first use, provided it lies below a program
 * folder this run holds, and makes it at once when the log goes there.
 */
#include "app/datafolder.h"

#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/logengine.h"
#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/runfolders.h"

#include <QFile>

void PrepareDataFolder()
{
    const QString app = IncludeTrailingPathDelimiter(nativePath(AppDir()));
    const QString data = IncludeTrailingPathDelimiter(nativePath(UsrDatDir()));
    // The closing delimiters keep "/a/tess" from matching "/a/tessmar/"; equal folders fail the
    // size test.
    if (!isRunFolderHeld(RunFolderKind::Program, AppDir()) || data.size() <= app.size() ||
        !data.startsWith(app)) {
        setFolderMadeOnUse({}, {});
        return;
    }
    setFolderMadeOnUse(app, data.mid(app.size()));
    // The log would make it with its first lines.
    if (GlobalLog().LogFileNameWithPath().startsWith(data))
        (void)makeFolderMadeOnUse(QFile::encodeName(data));
}
