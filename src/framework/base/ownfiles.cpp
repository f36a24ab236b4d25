#include "framework/base/ownfiles.h"

#include "framework/base/log.h"
#include "platform/fileops.h"
#include "platform/paths.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

// Every call would log again: the files are looked up on each read.
bool firstReport(const QString &Path)
{
    static QMutex mutex;
    static QSet<QString> reported;
    QMutexLocker lock(&mutex);
    if (reported.contains(Path))
        return false;
    reported.insert(Path);
    return true;
}

} // namespace

QString OwnFilePath(QStringView Dir, QStringView Name)
{
    // Through another user's entry in a sticky folder nothing is listed or looked at: the open
    // of the name refuses it.
    if (isOthersEntryInStickyFolder(QFile::encodeName(nativePath(Dir))))
        return IncludeTrailingPathDelimiter(Dir) + Name.toString();
    FileCaseMatch match = findFileAnyCase(Dir, Name);
    const QString own = match.path;
    bool deployed = false;
    if (!match.found) {
        // An installed copy reads what lies beside its executable where its own folder has
        // nothing; the name stays in Dir, where a write goes.
        const QString beside = deployedPath(Dir);
        if (beside.isEmpty())
            return own;
        match = findFileAnyCase(beside, Name);
        if (!match.found)
            return own;
        deployed = true;
    }
    const bool renamed = ExtractFileName(match.path) != Name;
    if ((deployed || renamed || !match.others.isEmpty()) && firstReport(match.path)) {
        QString line = u"File "_s + Name.toString() + u" read as "_s + match.path;
        if (!match.others.isEmpty())
            line += u" (not taken: "_s + match.others.join(u", "_s) + u')';
        Log(nullptr, 0, line);
    }
    return deployed ? ExtractFilePath(own) + ExtractFileName(match.path) : match.path;
}
