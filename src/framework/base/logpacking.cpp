/*
 * Gathers the recently changed log files as paths relative to the log folder and runs 7-Zip on
 * that list.
 */
#include "logpacking.h"

#include "framework/base/appfolders.h"
#include "framework/base/log.h"
#include "platform/sevenzip.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

using namespace Qt::StringLiterals;

int PackLogFolder(const QString &ArcName, TDateTime SinceDate)
{
    // Lines still cached must be in the files before the scan reads their times and 7-Zip their
    // contents.
    LogFlush();
    const QString folder = LogDir();
    const QDateTime since = dateTimeToQDateTime(SinceDate);
    QStringList files;
    QDirIterator it(folder, {u"*.log"_s, u"*.err"_s, u"*.sql"_s}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo fi(it.next());
        if (fi.lastModified() >= since)
            files << QDir(folder).relativeFilePath(fi.filePath());
    }
    // Given no names, 7-Zip's add command would take everything in its current folder.
    if (files.isEmpty())
        return 0;
    // "--" ends the switches, so a file name beginning with "-" stays a name.
    QStringList args{u"a"_s, u"-t7z"_s, u"-y"_s, QFileInfo(ArcName).absoluteFilePath(), u"--"_s};
    args += files;
    // The listed names only resolve against folder; the archive's path is absolute, so it does not
    // depend on it.
    const SevenZipResult r = runSevenZip(args, folder);
    if (r.exitCode != 0) {
        Log(0, u"7zz: "_s + r.output.trimmed());
        return -1;
    }
    return 1;
}
