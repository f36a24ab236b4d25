#include "runfolderopen.h"

#include "platform/fileops.h"
#include "platform/paths.h"

#include <QFile>

#include <cerrno>
#include <unistd.h>

bool holdRunFolder(RunFolderKind Kind, QStringView Folder, RunFolderCheck Check, QString *Refused)
{
    const QString shown = IncludeTrailingPathDelimiter(nativePath(Folder));
    if (isRunFolderHeld(Kind, shown))
        return true;
    // The links of the name are followed (the run named it), nothing of another user's in a
    // sticky folder on the way; what the walk reached is opened without a link.
    QByteArray walked = QFile::encodeName(shown);
    if (walked.size() > 1)
        walked.chop(1);
    int reason = 0;
    int fd = -1;
    struct stat st;
    if (Check == RunFolderCheck::OwnName) {
        const qsizetype slash = walked.lastIndexOf('/');
        fd = openOwnFolderBelow(QFile::decodeName(walked.left(slash + 1)),
                                QFile::decodeName(walked.mid(slash + 1)), nullptr,
                                OwnFolderMissing::Fail, &st);
        if (fd < 0)
            reason = errno;
    } else if (!followLinks(walked, LinkSteps::RefuseStickyPlants)) {
        reason = errno;
    } else if ((fd = openWalkedFolder(walked, st)) < 0) {
        reason = errno;
    } else if (Check == RunFolderCheck::Own && st.st_uid != ::geteuid() && st.st_uid != 0 &&
               !(st.st_mode & S_ISVTX)) {
        // Root's folders and shared folders with the sticky bit are used as before: other
        // users' entries in them are refused one by one.
        reason = EPERM;
    }
    if (reason != 0) {
        if (fd >= 0)
            ::close(fd);
        if (Refused)
            *Refused = shownRunFolderName(QFile::decodeName(walked));
        errno = reason;
        return false;
    }
    addRunFolder(Kind, {fd, st, shown});
    return true;
}
