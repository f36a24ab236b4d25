#include "platform/targetremoval.h"

#include "platform/ownedtempfolder.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool removeTargetEntry(const WriteTarget &Target, const struct stat &Expected)
{
    struct stat st
    {
    };
    if (!Target.entry(st))
        return errno == ENOENT;
    if (!sameEntry(st, Expected)) {
        errno = ESTALE;
        return false;
    }
    return ::unlinkat(Target.dirFd(), Target.name().constData(), 0) == 0 || errno == ENOENT;
}
