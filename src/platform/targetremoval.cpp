#include "platform/targetremoval.h"

#include "platform/ownedtempfolder.h"
#include "platform/owntempfile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool removeTargetEntry(const WriteTarget &Target, const struct stat &Expected)
{
    if (!Target.isValid()) {
        errno = EBADF;
        return false;
    }
    // The entry is held from the look to its removal, so that its inode is no other's, and goes
    // only as that entry (removeEntryHolding): never one put at the name in between.
    const int held =
        ::openat(Target.dirFd(), Target.name().constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (held < 0)
        return errno == ENOENT;
    struct stat st
    {
    };
    bool removed = false;
    if (::fstat(held, &st) != 0)
        removed = false;
    else if (!sameEntry(st, Expected))
        errno = ESTALE;
    else
        removed =
            removeEntryHolding(Target.dirFd(), Target.name().constData(), st) || errno == ENOENT;
    const int saved = errno;
    ::close(held);
    errno = saved;
    return removed;
}
