#include "processimage.h"

#include <QFileInfo>

QString processImagePath(int64_t pid)
{
    if (pid <= 0)
        return QString();
    // The kernel's link to the program file; " (deleted)" marks a replaced program.
    QString target = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    constexpr QStringView deleted = u" (deleted)";
    if (target.endsWith(deleted))
        target.chop(deleted.size());
    return target;
}
